// Every name of an output is one name to its reader: fields named alike, names the encoding cannot
// hold, names a format or dialect changes and the names that change meets, in every format, dialect
// and encoding, each file read back by the reader that would lose a field; a set's tables loaded
// script after script into one database.
#include "engine/outputs/UNamer.h"

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "SqlTestSupport.h"
#include "TempHome.h"
#include "engine/outputs/UHtmlExportOptions.h"
#include "engine/outputs/UJsonExportOptions.h"
#include "engine/outputs/UTxtExportOptions.h"
#include "engine/outputs/UXmlExportOptions.h"

using namespace lds;
using namespace lds::test;

namespace {

std::string JsonNames(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + JsonString(names[i]);
  return out + "]";
}

// Each renamed name is said with its new name, and each text expected is said.
void ExpectSaid(const std::vector<std::string>& warnings, const std::vector<std::string>& names,
                const std::vector<std::string>& read, const std::vector<std::string>& texts) {
  auto said = [&](const std::string& text) {
    for (const std::string& w : warnings)
      if (w.find(text) != std::string::npos) return true;
    return false;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != read[i]) {
      EXPECT_TRUE(said("\"" + names[i] + "\" as \"" + read[i] + "\"")) << names[i] << " as " << read[i];
    }
  }
  for (const std::string& text : texts) EXPECT_TRUE(said(text)) << text;
  for (const std::string& w : warnings) EXPECT_EQ(w.find(" more"), std::string::npos) << w;
}

const std::string kAnsiReason = "since the encoding \"ANSI\" cannot hold every character of them";

// Greek, Armenian and full-width names, none of which Windows-1252 holds.
const std::vector<std::string> kForeign = {"\u03b1", "\u03b2", "\u03b3", "\u0561", "\u0562", "\uff41", "\uff42"};

TEST(TNamer, EachReaderFindsEveryFieldUnderItsOwnName) {
  struct TCase {
    std::string format;  ///< csv, json, xml, xml-attr, html
    std::string encoding;
    std::vector<std::string> names;
    std::vector<std::string> read;  ///< the names the reader finds the fields under
    std::vector<std::string> said;  ///< texts the warnings hold beside each rename
  };
  std::vector<std::string> nineteen, nineteenRead;
  for (int i = 0; i < 19; ++i) {
    nineteen.push_back("f " + std::to_string(i));
    nineteenRead.push_back("f_" + std::to_string(i));
  }
  std::vector<std::string> foreignAnsiCsv = {"?", "?_2", "?_3", "?_4", "?_5", "?_6", "?_7"};
  std::vector<std::string> foreignAnsiXml = {"_", "__2", "__3", "__4", "__5", "__6", "__7"};
  const TCase cases[] = {
      // Two columns given one name beside a letter-case twin.
      {"json", "UTF-8", {"X", "X", "x"}, {"X", "X_2", "x"}, {"since two columns are given one name"}},
      {"csv", "UTF-8", {"X", "X", "x"}, {"X", "X_2", "x"}, {"since two columns are given one name"}},
      {"html", "UTF-8", {"X", "X", "x"}, {"X", "X_2", "x"}, {}},
      {"xml", "UTF-8", {"X", "X", "x"}, {"X", "X_2", "x"}, {"since two fields are given one name"}},
      // Names the encoding cannot hold: kept exactly where the format has escapes, else told apart.
      {"json", "ANSI", kForeign, kForeign, {}},
      {"html", "ANSI", kForeign, kForeign, {}},
      {"csv", "ANSI", kForeign, foreignAnsiCsv, {kAnsiReason}},
      {"xml", "ANSI", kForeign, foreignAnsiXml, {kAnsiReason}},
      {"json", "UTF-8", kForeign, kForeign, {}},
      // A changed name meets a name a field holds: the field keeps it.
      {"csv", "UTF-8", {"a\nb", "a b"}, {"a b_2", "a b"}, {"whose header writes each line break in a name as a blank"}},
      {"xml", "UTF-8", {"a\U0001F601", "a_"}, {"a__2", "a_"}, {}},
      {"xml-attr", "UTF-8", {"xmlns", "xmlns_"}, {"xmlns_2", "xmlns_"}, {"declares a namespace"}},
      {"html", "UTF-8", {"x\x01y", "x\x02y", "xy"}, {"xy_2", "xy_3", "xy"}, {"holds no control character"}},
      // Every rename named, however many.
      {"xml", "UTF-8", nineteen, nineteenRead, {}},
  };
  const std::string folder = lds::testing::NewTempFolder("namer_formats");
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.format + " / " + c.encoding + " / " + JsonNames(c.names));
    std::unique_ptr<TFileExportOptions> options;
    if (c.format == "csv") {
      auto csv = std::make_unique<TTxtExportOptions>();
      csv->Delimiter = ",";
      csv->QuotedBy = "\"";
      csv->Header = true;
      csv->ReplaceCRLF = true;
      options = std::move(csv);
    } else if (c.format == "json") {
      auto json = std::make_unique<TJsonExportOptions>();
      json->JsonFormat = "Array Without Name";
      options = std::move(json);
    } else if (c.format == "html") {
      options = std::make_unique<THtmlExportOptions>();
    } else {
      auto xml = std::make_unique<TXmlExportOptions>();
      xml->FieldNodeType = c.format == "xml" ? "Child Element" : "Attribute";
      options = std::move(xml);
    }
    TRecords records{c.names, {{}}};
    for (size_t i = 0; i < c.names.size(); ++i) records.Rows[0].push_back("v" + std::to_string(i));
    const std::string path = folder + "/f" + std::to_string(n++) + "." + c.format;
    WriteRecords(*options, path, c.encoding, records);
    std::string out;
    const int rc = RunPython(
        {std::string(LDS_TEST_DATA_DIR) + "/read_names.py", c.format, path, c.encoding, JsonNames(c.read)}, out);
    EXPECT_EQ(rc, 0) << out;
    ExpectSaid(options->Writer->TakeWarnings(), c.names, c.read, c.said);
  }
}

TEST(TNamer, EachDatabaseLoadsEveryFieldIntoItsOwnColumn) {
  struct TCase {
    std::string dialect, engine, encoding;
    std::vector<std::string> names;
    std::vector<std::string> read;  ///< the table's columns
    std::vector<std::string> said;
    std::vector<std::string> unsaid;  ///< texts no warning holds
  };
  const TCase cases[] = {
      // A name the dialect changes meets a field's own name: the field keeps it, the reason is true.
      {"MySQL",
       "mariadb",
       "UTF-8",
       {"id", "trail ", "trail", "a\U0001F601", "a_"},
       {"id", "trail_2", "trail", "a__2", "a_"},
       {"ends in a blank"},
       {"letter case"}},
      {"SQLite", "sqlite", "UTF-8", {"id", "X", "X", "x"}, {"id", "X", "X_2", "x_3"}, {"given one name"}, {}},
      {"PostgreSQL", "postgres", "UTF-8", {"id", "X", "X", "x"}, {"id", "X", "X_2", "x"}, {"given one name"}, {}},
      {"MySQL", "mariadb", "UTF-8", {"id", "X", "X"}, {"id", "X", "X_2"}, {"given one name"}, {}},
      // Names the encoding cannot hold are told apart and said.
      {"SQLite",
       "sqlite",
       "ANSI",
       {"id", "\u03b1", "\u03b2", "\u0561", "\uff41"},
       {"id", "?", "?_2", "?_3", "?_4"},
       {kAnsiReason},
       {}},
      {"PostgreSQL",
       "postgres",
       "ANSI",
       {"id", "\u03b1\u03b2", "\u03b3\u03b4"},
       {"id", "??", "??_2"},
       {kAnsiReason},
       {}},
      {"MySQL", "mariadb", "ANSI", {"id", "\u03b1", "\u03b2"}, {"id", "?", "?_2"}, {kAnsiReason}, {}},
  };
  const std::string folder = lds::testing::NewTempFolder("namer_sql");
  std::map<std::string, std::vector<TJudgeCase>> judged;
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.dialect + " / " + c.encoding + " / " + JsonNames(c.names));
    TJudgeCase j;
    j.Name = "names_" + std::to_string(n);
    j.Spec.Dialect = c.dialect;
    j.Spec.Mode = "Insert";
    j.Spec.Table = "t" + std::to_string(n);
    j.Spec.Encoding = c.encoding;
    j.Spec.Columns = c.names;
    for (int r = 1; r <= 2; ++r) {
      std::vector<std::string> row = {std::to_string(r)};
      for (size_t k = 1; k < c.names.size(); ++k) row.push_back("v" + std::to_string(r) + "_" + std::to_string(k));
      j.Spec.Rows.push_back(row);
    }
    j.Kinds.assign(c.names.size(), "text");
    j.Kinds[0] = "int";
    j.TableColumns = c.read;
    j.Script = folder + "/" + j.Name + ".sql";
    std::vector<std::string> warnings;
    WriteSqlScript(j.Spec, j.Script, &warnings);
    ExpectSaid(warnings, c.names, c.read, c.said);
    for (const std::string& text : c.unsaid)
      for (const std::string& w : warnings) EXPECT_EQ(w.find(text), std::string::npos) << w;
    judged[c.engine].push_back(j);
    ++n;
  }
  for (const auto& [engine, cases] : judged) {
    std::string out;
    EXPECT_EQ(RunSqlJudge(engine, cases, folder, out), 0) << engine << ": " << out;
  }
}

// A set's collections, each its own script and table, loaded one after the other into one database:
// no script's delete or inserts reach another collection's table.
TEST(TNamer, ASetsTablesStayApartInOneDatabase) {
  const std::string s63(63, 's');
  struct TCase {
    std::string dialect, engine;
    std::vector<std::string> collections;
    std::vector<std::string> tables;
  };
  const TCase cases[] = {
      {"SQLite", "sqlite", {"Users", "users", "USERS_2"}, {"Users", "users_3", "USERS_2"}},
      {"PostgreSQL", "postgres", {s63 + "a", s63 + "b"}, {s63, std::string(61, 's') + "_2"}},
      {"MySQL", "mariadb", {"Users", "users"}, {"Users", "users_2"}},
  };
  const std::string folder = lds::testing::NewTempFolder("namer_set");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.dialect);
    std::vector<TJudgeCase> scripts;
    for (size_t i = 0; i < c.collections.size(); ++i) {
      TJudgeCase j;
      j.Name = c.engine + "_set_" + std::to_string(i);
      j.Spec.Dialect = c.dialect;
      j.Spec.Mode = "";  // each script deletes its table's rows first
      j.Spec.Table = c.collections[i];
      j.Spec.SetNames = c.collections;
      j.Spec.Columns = {"id", "name"};
      j.Spec.Rows = {{std::to_string(10 * i + 1), "a" + std::to_string(i)}, {std::to_string(10 * i + 2), "b"}};
      j.Kinds = {"int", "text"};
      j.Script = folder + "/" + j.Name + ".sql";
      std::vector<std::string> warnings;
      WriteSqlScript(j.Spec, j.Script, &warnings);
      if (c.tables[i] != c.collections[i]) {
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings[0].find("Table name renamed in \"" + j.Script + "\", since "), std::string::npos)
            << warnings[0];
        EXPECT_NE(warnings[0].find("\"" + c.collections[i] + "\" as \"" + c.tables[i] + "\""), std::string::npos)
            << warnings[0];
      } else {
        EXPECT_TRUE(warnings.empty()) << warnings[0];
      }
      j.Spec.Table = c.tables[i];  // the table the database holds
      scripts.push_back(j);
    }
    std::string out;
    EXPECT_EQ(RunSqlJudge(c.engine, scripts, folder, out), 0) << out;
  }
}

}  // namespace
