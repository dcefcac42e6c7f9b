// SQL scripts judged by real databases, exact texts where no engine is at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "SqlTestSupport.h"
#include "TempHome.h"
#include "core/SysUtils.h"

namespace lds {
namespace {

using test::TJudgeCase;
using test::TRows;
using test::TSqlScriptSpec;

std::string TempFolder(const std::string& name) { return lds::testing::NewTempFolder("sql_" + name); }

// Names that break out of every dialect's quotes, parameter names that clash or are prefixes of
// each other, and a non-ASCII name.
const std::vector<std::string> kColumns = {"id",        "name",   "a b", "a-b",   "ab",   "ab_0",    "q\"uote",
                                           "tick`it's", "br]ack", "big", "price", "born", "zo\u00eb"};
// One kind for each entry of kColumns, by position: "big" is int, "price" float, "born" date. A
// column added to one list needs its partner here and a value in each row of HostileRows and
// OldRows, since Pick uses the same indexes on all of them.
const std::vector<std::string> kKinds = {"int",  "text", "text", "text",  "text", "text", "text",
                                         "text", "text", "int",  "float", "date", "text"};

// Values that are SQL, quotes, tokens of other columns, extremes and NULLs.
TRows HostileRows() {
  // "big" holds the greatest and the least 64-bit integer in rows 1 and 2, which a detour through
  // a double would round. Row 4 leaves "big", "price" and "born" empty and puts the word NULL into
  // a text column, so a missing value and a text that merely looks like one stand side by side.
  return {
      {"1", "O'Neil", ":p_a_b_0", ":p_a_b_1", ":p_ab_0_0", ":p_ab_0", "say \"hi\"", "it's `x`", "[br]",
       "9223372036854775807", "1.5", "2020-01-02T00:00:00.000", "Zo\u00eb \u6771\u4eac \U0001F680"},
      {"2", "back\\slash\\", "'; DROP TABLE t; --", "/* open", "*/", "--", "\\'", "''", "]]", "-9223372036854775808",
       "-0.25", "2020-06-15T12:00:00.000", "\u00e9\u00e8"},
      {"3", "semi;colon", ":p_name_0", "x", "y", "z", "\"", "`", "]", "1234567890123456789", "3.14159",
       "2021-12-31T23:59:59.999", "a"},
      {"4", "line\r\nbreak", "tab\there", "Tom'&Jerry", "", "NULL", "null ", "\\", "\\\\", "", "", "", "b"},
      {"5", "", ":p_big_0", ":p_zo_0", "p_id_0", ":p_price_0", ":p_born_0", "'", "N'x'", "0", "1e-05",
       "1999-12-31T23:59:59.000", "c"},
      {"6", "\U0001F600", "x", "y", "z", "w", "v", "u", "t", "42", "12345678.875", "2000-02-29T12:00:00.500", "d"},
  };
}

// Rows already in the table: the same keys with other values, and one key the script never names.
TRows OldRows(size_t count) {
  TRows rows;
  // Keys count up from 1 as they do in HostileRows, so these rows meet the script's rows of the
  // same key. OldRows(3) gives four rows: 1, 2, 3 and 100.
  for (size_t i = 1; i <= count; ++i)
    rows.push_back(
        {std::to_string(i), "old", "o", "o", "o", "o", "o", "o", "o", "7", "7.5", "1990-01-01T00:00:00.000", "o"});
  rows.push_back({"100", "keep", "k", "k", "k", "k", "k", "k", "k", "8", "8.5", "1991-01-01T00:00:00.000", "k"});
  return rows;
}

// Keeps the order of `at`, not that of `v`, and does not check the range: an index past the end is
// undefined behaviour.
std::vector<std::string> Pick(const std::vector<std::string>& v, const std::vector<size_t>& at) {
  std::vector<std::string> out;
  for (size_t i : at) out.push_back(v[i]);
  return out;
}

// Cuts each row to the same columns, so rows, names and kinds picked with one index list stay
// aligned.
TRows Pick(const TRows& rows, const std::vector<size_t>& at) {
  TRows out;
  for (const auto& r : rows) out.push_back(Pick(r, at));
  return out;
}

// A case of every mode for a dialect; `columns` picks the columns the dialect's quoting can carry
// in the judging engine.
std::vector<TJudgeCase> ModeCases(const std::string& folder, const std::string& dialect,
                                  const std::vector<std::string>& modes, const std::vector<size_t>& columns,
                                  const std::string& precision = "ms") {
  // Each script is written to disk in here. A caller that later changes a case's Spec or Script
  // has to call WriteSqlScript again, or the file will not match the case.
  std::vector<TJudgeCase> cases;
  for (const std::string& mode : modes) {
    TJudgeCase c;
    // The tag names the case, its table and its file, which keeps cases that share a folder apart.
    // Blanks become underscores and the empty mode is spelled out: "SQL Server" with "" gives
    // SQL_Server_Replace and the table t_SQL_Server_Replace.
    std::string tag = dialect + "_" + (mode.empty() ? "Replace" : mode);
    for (char& ch : tag)
      if (ch == ' ') ch = '_';
    c.Name = tag;
    c.Spec.Dialect = dialect;
    c.Spec.Mode = mode;
    c.Spec.Key = "id";
    c.Spec.Table = "t_" + tag;
    c.Spec.Columns = Pick(kColumns, columns);
    c.Spec.Rows = Pick(HostileRows(), columns);
    c.Kinds = Pick(kKinds, columns);
    c.DatePrecision = precision;
    const std::string lower = LowerCase(mode);
    // An update statement adds no rows, so all six keys of the script must be there beforehand.
    // Insert matches none of these branches and gets no old rows, whose keys would clash with its
    // own.
    if (lower == "update") c.Before = Pick(OldRows(6), columns);
    // Only half of the keys exist beforehand: rows 1 to 3 take the update path, rows 4 to 6 the
    // insert path, and row 100 is touched by neither.
    if (lower == "upsert") c.Before = Pick(OldRows(3), columns);
    if (lower.empty()) {
      c.Before = Pick(OldRows(2), columns);
      // A replace script starts by deleting the whole table, so the old rows, key 100 among them,
      // are not to be found afterwards.
      c.KeepBefore = false;
    }
    // A name the dialect's database cannot hold is written as one it can: the table is made of those.
    const std::pair<const char*, const char*> refused[] = {{"Access", "tick`it's"}, {"Oracle", "q\"uote"}};
    // TableColumns is filled for these two dialects alone and stays empty for the others. It lists
    // every column in order, not just the renamed one, as it has to line up with Spec.Columns.
    for (const auto& [name, field] : refused)
      if (dialect == name)
        for (const std::string& column : c.Spec.Columns) {
          std::string written = column;
          // Only the refused character changes: Access gets tick_it's with its apostrophe kept,
          // and Oracle gets q_uote.
          if (column == field) std::replace(written.begin(), written.end(), column == "q\"uote" ? '"' : '`', '_');
          c.TableColumns.push_back(written);
        }
    c.Script = folder + "/" + tag + ".sql";
    test::WriteSqlScript(c.Spec, c.Script);
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<size_t> AllColumns() {
  std::vector<size_t> v;
  for (size_t i = 0; i < kColumns.size(); ++i) v.push_back(i);
  return v;
}

// Without "br]ack": bracket quoting of the SQL Server and Access dialects is not SQLite's.
std::vector<size_t> ColumnsWithoutBracket() {
  std::vector<size_t> v;
  for (size_t i = 0; i < kColumns.size(); ++i)
    if (kColumns[i] != "br]ack") v.push_back(i);
  return v;
}

// A result other than 0 fails the test and shows the text left in `out`. EXPECT does not end the
// test, so a loop over several engines goes on to the next one.
void ExpectJudged(const std::string& engine, const std::vector<TJudgeCase>& cases, const std::string& folder) {
  std::string out;
  int rc = test::RunSqlJudge(engine, cases, folder, out);
  EXPECT_EQ(rc, 0) << out;
}

// The empty text is the replace mode, given here as an unset option would give it.
const std::vector<std::string> kAllModes = {"Insert", "", "Update", "Upsert"};

TEST(TSqlWriter, SqliteLoadsEveryModeAndEncoding) {
  const std::string folder = TempFolder("sqlite");
  std::vector<TJudgeCase> cases = ModeCases(folder, "SQLite", kAllModes, AllColumns());
  for (const char* enc : {"UTF-8 + BOM", "Unicode", "Unicode Big Endian"}) {
    // The mode is in lower case here, unlike in kAllModes, so its spelling is tested along the
    // way. ModeCases also writes a script under its own tag, but that one is not judged: the case
    // is renamed and written again below.
    std::vector<TJudgeCase> more = ModeCases(folder, "SQLite", {"insert"}, AllColumns());
    // "UTF-8 + BOM" is shortened to "bom", which keeps the plus sign out of the table and file
    // names. The second letter tells it from the two names that start with "Un".
    more[0].Name = more[0].Spec.Table = std::string("t_sqlite_") + (enc[0] == 'U' && enc[1] == 'T' ? "bom" : enc);
    for (char& ch : more[0].Name)
      if (ch == ' ') ch = '_';
    // The table was given the name with its blanks, so it is set once more now that they are
    // replaced: "Unicode Big Endian" ends as t_sqlite_Unicode_Big_Endian in both places.
    more[0].Spec.Table = more[0].Name;
    more[0].Spec.Encoding = enc;
    more[0].Script = folder + "/" + more[0].Name + ".sql";
    // Written only after the encoding, table and path are final, since the script's text and bytes
    // depend on all three.
    test::WriteSqlScript(more[0].Spec, more[0].Script);
    cases.push_back(more[0]);
  }
  // Same bracket quoting: the SQL Server and Access scripts run in SQLite too.
  for (auto& c : ModeCases(folder, "SQL Server", {"Insert", "", "Update"}, ColumnsWithoutBracket())) cases.push_back(c);
  // Access dates are compared to the second, so the .999 and .500 in the rows do not count. Upsert
  // is left out for this dialect and for SQL Server.
  for (auto& c : ModeCases(folder, "Access", {"Insert", "", "Update"}, ColumnsWithoutBracket(), "s"))
    cases.push_back(c);
  ExpectJudged("sqlite", cases, folder);
}

TEST(TSqlWriter, PostgresLoadsEveryMode) {
  const std::string folder = TempFolder("postgres");
  std::vector<TJudgeCase> cases = ModeCases(folder, "PostgreSQL", kAllModes, AllColumns());
  // The Oracle dialect's MERGE and date expressions, smoke-run: its TO_DATE keeps the day only.
  for (auto& c : ModeCases(folder, "Oracle", {"Insert", "Upsert"}, AllColumns(), "day")) {
    // PostgreSQL has no table named dual of its own. Both statements can be run again for the
    // second case without adding a row, which matters because a second row in dual would double
    // whatever a script selects from it.
    c.Prelude = {"CREATE TABLE IF NOT EXISTS dual (dummy int)",
                 "INSERT INTO dual SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM dual)"};
    cases.push_back(c);
  }
  ExpectJudged("postgres", cases, folder);
}

TEST(TSqlWriter, MariadbLoadsEveryMode) {
  // The MySQL dialect is judged by a MariaDB server, hence the two different names in this call.
  const std::string folder = TempFolder("mariadb");
  ExpectJudged("mariadb", ModeCases(folder, "MySQL", kAllModes, AllColumns()), folder);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Gives back the whole script, so the tests that use it compare complete texts, CRLF line ends and
// trailing blanks included.
std::string Script(const TSqlScriptSpec& spec, const std::string& name) {
  return test::WriteSqlScript(spec, TempFolder("text") + "/" + name + ".sql");
}

// Row 1 has a quote to double and a date to convert. Row 2 has an empty date, which the tests
// expect as an unquoted null.
TSqlScriptSpec Items(const std::string& dialect, const std::string& mode) {
  TSqlScriptSpec s;
  s.Dialect = dialect;
  s.Mode = mode;
  s.Key = "id";
  s.Table = "items";
  s.Columns = {"id", "name", "born"};
  s.Rows = {{"1", "O'Neil", "2020-01-02T03:04:05.000"}, {"2", "x", ""}};
  return s;
}

TEST(TSqlWriter, WritesTheSqlServerInsertExample) {
  TSqlScriptSpec s;
  s.Dialect = "SQL Server";
  s.Mode = "Insert";
  s.Table = "items";
  s.Columns = {"id", "name"};
  s.Rows = {{"1", "red"}, {"2", "O'Neil"}};
  // No key is set at this point: insert does without one. The id is written bare while the names
  // are quoted, and the quote in O'Neil is doubled.
  EXPECT_EQ(Script(s, "example"),
            "insert into [items] ([id],[name]) \r\n  values (1,'red') ;\r\n"
            "insert into [items] ([id],[name]) \r\n  values (2,'O''Neil') ;\r\n");
  s.Mode = "Update";
  // Update needs the key. The key column goes into the where clause and is left out of the set
  // list, so only [name] is assigned.
  s.Key = "id";
  s.Rows.resize(1);
  EXPECT_EQ(Script(s, "example_update"), "update [items] set [name]='red'\r\nwhere [id]=1 ;\r\n");
  // The key is still set from the step before, yet it leaves no trace in a replace script: one
  // delete for the table, then the inserts.
  s.Mode = "";
  EXPECT_EQ(Script(s, "example_replace"),
            "delete from [items];\r\ninsert into [items] ([id],[name]) \r\n  values (1,'red') ;\r\n");
}

TEST(TSqlWriter, WritesDB2ScriptsOfEveryMode) {
  const std::string born = "TIMESTAMP_FORMAT('2020-01-02 03:04:05.000','YYYY-MM-DD HH24:MI:SS.FF3')";
  TSqlScriptSpec s = Items("DB2", "Insert");
  // The blanks around the schema are deliberate: the expected texts have "app" without them.
  s.Schema = " app ";
  const std::string insert1 =
      "insert into \"app\".\"items\" (\"id\",\"name\",\"born\") \r\n  values (1,'O''Neil'," + born + ") ;\r\n";
  const std::string insert2 =
      "insert into \"app\".\"items\" (\"id\",\"name\",\"born\") \r\n  values (2,'x',null) ;\r\n";
  EXPECT_EQ(Script(s, "db2_insert"), insert1 + insert2);
  s.Mode = "";
  EXPECT_EQ(Script(s, "db2_replace"), "delete from \"app\".\"items\";\r\n" + insert1 + insert2);
  s.Mode = "update";
  EXPECT_EQ(Script(s, "db2_update"),
            "update \"app\".\"items\" set \"name\"='O''Neil',\"born\"=" + born + "\r\nwhere \"id\"=1 ;\r\n" +
                "update \"app\".\"items\" set \"name\"='x',\"born\"=null\r\nwhere \"id\"=2 ;\r\n");
  // Merge assigns the key column too, where update leaves it out. The key is compared in the ON
  // line, and the inserted row takes its values from the same list. With a single row left, that
  // list holds a single tuple.
  s.Mode = "UPSERT";
  s.Rows.resize(1);
  EXPECT_EQ(Script(s, "db2_upsert"),
            "MERGE INTO \"app\".\"items\" AS tab\r\n"
            "USING (VALUES\r\n"
            "\t(1,'O''Neil'," +
                born +
                ")\r\n"
                ") AS merge (\"id\",\"name\",\"born\")\r\n"
                "ON tab.\"id\" = merge.\"id\"\r\n"
                "WHEN MATCHED THEN\r\n"
                "\tUPDATE SET tab.\"id\"=merge.\"id\",tab.\"name\"=merge.\"name\",tab.\"born\"=merge.\"born\"\r\n"
                "WHEN NOT MATCHED THEN\r\n"
                "\tINSERT (\"id\",\"name\",\"born\")\r\n"
                "\tVALUES (merge.\"id\",merge.\"name\",merge.\"born\");\r\n");
}

// Plain names such as id stand bare in this dialect, the table's included, and dates are written
// to the second as quoted text: the .000 of the sample is dropped.
TEST(TSqlWriter, WritesDBFScriptsOfEveryMode) {
  TSqlScriptSpec s = Items("DBF", "Insert");
  s.Columns[1] = "full name";  // no plain identifier: quoted in the standard way
  const std::string insert1 =
      "insert into items (id,\"full name\",born) \r\n  values (1,'O''Neil','2020-01-02 03:04:05') ;\r\n";
  const std::string insert2 = "insert into items (id,\"full name\",born) \r\n  values (2,'x',null) ;\r\n";
  EXPECT_EQ(Script(s, "dbf_insert"), insert1 + insert2);
  // The mode is spelled out here, while the other tests pass "" for it. Both lead to the delete
  // followed by the inserts.
  s.Mode = "Replace";
  EXPECT_EQ(Script(s, "dbf_replace"), "delete from items;\r\n" + insert1 + insert2);
  s.Mode = "Update";
  EXPECT_EQ(Script(s, "dbf_update"),
            "update items set \"full name\"='O''Neil',born='2020-01-02 03:04:05'\r\nwhere id=1 ;\r\n"
            "update items set \"full name\"='x',born=null\r\nwhere id=2 ;\r\n");
  s.Mode = "Upsert";
  // This dialect has no upsert, and the export must fail with a message that says so rather than
  // fall back to another mode.
  try {
    Script(s, "dbf_upsert");
    FAIL() << "DBF has no upsert";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Abstract Error: TDBFDBHelper has no upsert statement");
  }
}

TEST(TSqlWriter, ZeroRecordsGiveAnEmptyScriptOrTheDeleteAlone) {
  TSqlScriptSpec s = Items("SQLite", "Insert");
  s.Rows.clear();
  const std::string folder = TempFolder("zero");
  {
    // The old text shows that the writer truncates the file instead of writing over its start. The
    // braces close this stream before the writer opens the same path.
    std::ofstream old(folder + "/z.sql");
    old << "an older and longer text";
  }
  EXPECT_EQ(test::WriteSqlScript(s, folder + "/z.sql"), "");
  // Replacing with no records still empties the table: the delete does not depend on there being a
  // row to insert.
  s.Mode = "";
  EXPECT_EQ(test::WriteSqlScript(s, folder + "/z.sql"), "delete from [items];\r\n");
}

// Names of one column under the dialect's rules: letter case aside (SQLite's A to Z only, the others'
// beyond), and a renamed column's name already taken by another field.
TEST(TSqlWriter, NamesOfOneColumnUnderTheDialectsRulesAreMadeDistinctAndSaid) {
  const std::vector<std::string> fields = {"id", "name", "Name", "NAME", "name_2", "\u00c9t\u00e9", "\u00e9T\u00c9"};
  // The first of several equal names keeps its spelling and later ones get the first free number.
  // "Name" cannot become Name_2, as the field "name_2" already owns that name when case is
  // ignored, so it takes _3 and "NAME" takes _4. The last field equals the one before it only if
  // accented letters fold as well, and then gets _2.
  const std::vector<std::string> distinct = {"id",     "name",          "Name_3",         "NAME_4",
                                             "name_2", "\u00c9t\u00e9", "\u00e9T\u00c9_2"};
  // With A to Z folded alone, the two accented names differ and both stay as they are.
  const std::vector<std::string> asciiDistinct = {"id",     "name",          "Name_3",       "NAME_4",
                                                  "name_2", "\u00c9t\u00e9", "\u00e9T\u00c9"};
  const std::string said = "\"Name\" as \"Name_3\", \"NAME\" as \"NAME_4\", \"\u00e9T\u00c9\" as \"\u00e9T\u00c9_2\"";
  const std::string asciiSaid = "\"Name\" as \"Name_3\", \"NAME\" as \"NAME_4\"";
  struct TCase {
    const char* dialect;
    const char* engine;  ///< the database that loads the script; "" where none is at hand
    // Decides both what is expected of the names and whether a warning is due: dialects that tell
    // case apart must write the fields untouched and say nothing.
    bool ignoresCase;
    bool asciiOnly = false;  ///< only A to Z are one with a to z
  };
  const TCase cases[] = {
      {"SQLite", "sqlite", true, true},
      {"MySQL", "mariadb", true},
      {"PostgreSQL", "postgres", false},
      {"SQL Server", "", true},
      {"Access", "", true},
      {"DBF", "", true},
      {"Oracle", "", false},
      {"DB2", "", false},
  };
  const std::string folder = TempFolder("case");
  for (const TCase& c : cases) {
    TJudgeCase j;
    j.Name = std::string("case_") + c.engine;
    j.Spec.Dialect = c.dialect;
    j.Spec.Mode = "Insert";
    j.Spec.Table = "t";
    j.Spec.Columns = fields;
    // Each column of a row has its own value, so a value that lands under the wrong one of the
    // similar names is noticed.
    j.Spec.Rows = {{"1", "lower", "upper", "caps", "under", "E", "e"}, {"2", "a", "b", "c", "d", "f", "g"}};
    j.Kinds = {"int", "text", "text", "text", "text", "text", "text"};
    j.Script = folder + "/" + LowerCase(c.dialect) + ".sql";
    std::vector<std::string> warnings;
    const std::string script = test::WriteSqlScript(j.Spec, j.Script, &warnings);
    const std::vector<std::string>& written = !c.ignoresCase ? fields : c.asciiOnly ? asciiDistinct : distinct;
    // The script is the one of fields named as its columns are.
    TSqlScriptSpec named = j.Spec;
    // Names that are already distinct need no renaming, so writing them must give the very same
    // text. This checks the renamed script whole, in each dialect's own quoting, without spelling
    // it out.
    named.Columns = written;
    EXPECT_EQ(script, test::WriteSqlScript(named, folder + "/named.sql")) << c.dialect;
    if (c.ignoresCase) {
      // One warning covers all renamed fields of a script. ASSERT ends the test here if there is
      // none, since the next line reads the first entry.
      ASSERT_EQ(warnings.size(), 1u) << c.dialect;
      EXPECT_EQ(warnings[0],
                "Fields renamed in \"" + j.Script + "\", since " + c.dialect +
                    (c.asciiOnly ? " does not tell column names apart by the letter case of A to Z: " + asciiSaid
                                 : " does not tell column names apart by letter case: " + said));
    } else {
      EXPECT_TRUE(warnings.empty()) << c.dialect << ": " << (warnings.empty() ? "" : warnings[0]);
    }
    // An empty engine name means that only the text checks above apply. Otherwise the table is
    // made with the written names, not with the fields' own.
    if (*c.engine) {
      j.TableColumns = written;
      ExpectJudged(c.engine, {j}, folder);
    }
  }
}

// Names as each engine reads them: letters MariaDB's name collation takes for one (beyond Latin-1,
// fullwidth, Armenian, Greek with accents, the Kelvin sign), a trailing blank, names beyond 64
// characters or 63 bytes (one cut inside a two-byte letter), two names alike in their first 63
// bytes and a character beyond the Basic Multilingual Plane. Each script loads into its engine with
// every value in its own column: into a table made of the script's names and, where the engine
// takes the fields' own names as the table's, into that table.
TEST(TSqlWriter, NamesReachEachEngineAsItReadsNames) {
  // The lengths sit right at the limits. The accented letter takes two bytes in UTF-8, so x61 plus
  // it is exactly 63 bytes and one more letter makes 64, while z62 plus it is 64 bytes with the
  // cut falling inside the letter.
  const std::string x61 = std::string(61, 'x'), y70 = std::string(70, 'y'), z62 = std::string(62, 'z');
  const std::string e = "\u00e9";
  const std::vector<std::string> fields = {"id",          "\u01cd", "\u01ce", "\uff21",         "\uff41",
                                           "\u0531",      "\u0561", "\u0386", "\u03ac",         "\u00c4",
                                           "\u00e4",      "\u212a", "k",      "trail ",         x61 + e + "a",
                                           x61 + e + "b", y70,      z62 + e,  "emoji\U0001F600"};
  // MySQL counts characters, not bytes: the two x names have 63 and stay whole, and the 70 y's are
  // cut to 64. Of each pair of equal letters the second is numbered, which is why the Kelvin sign
  // keeps its name and the plain "k" becomes "k_2".
  const std::vector<std::string> mysql = {
      "id",       "\u01cd", "\u01ce_2",    "\uff21",      "\uff41_2",           "\u0531",
      "\u0561_2", "\u0386", "\u03ac_2",    "\u00c4",      "\u00e4_2",           "\u212a",
      "k_2",      "trail",  x61 + e + "a", x61 + e + "b", std::string(64, 'y'), z62 + e,
      "emoji_"};
  std::vector<std::string> postgres = fields;
  // Both x names shrink to the same 63 bytes. The first keeps that form; the second gives up its
  // accented letter to make room for the suffix, 61 + 2 = 63 bytes.
  postgres[14] = x61 + e;
  postgres[15] = x61 + "_2";
  postgres[16] = std::string(63, 'y');
  // Byte 63 would be the first half of the accented letter, so the whole letter goes and 62 bytes
  // remain.
  postgres[17] = z62;
  const std::string q = "\"";
  const struct {
    const char* dialect;
    const char* engine;
    const std::vector<std::string>* written;
    // Expected warnings in order, without the opening they share, which is added below. Names the
    // engine cannot take come first and names it takes for one come second, each kind in a warning
    // of its own.
    std::vector<std::string> said;
  } cases[] = {
      {"SQLite", "sqlite", &fields, {}},
      {"MySQL",
       "mariadb",
       &mysql,
       {"MySQL takes no column name that ends in a blank, is longer than 64 characters or holds U+0000 or a "
        "character beyond the Basic Multilingual Plane: \"trail \" as \"trail\", " +
            q + y70 + q + " as " + q + mysql[16] + q + ", \"emoji\U0001F600\" as \"emoji_\"",
        "MySQL does not tell column names apart by letter case: \"\u01ce\" as \"\u01ce_2\", \"\uff41\" as "
        "\"\uff41_2\", \"\u0561\" as \"\u0561_2\", \"\u03ac\" as \"\u03ac_2\", \"\u00e4\" as \"\u00e4_2\", \"k\" as "
        "\"k_2\""}},
      {"PostgreSQL",
       "postgres",
       &postgres,
       {"PostgreSQL keeps the first 63 bytes of a column name and takes none that holds U+0000: " + q + fields[14] + q +
        " as " + q + postgres[14] + q + ", " + q + fields[15] + q + " as " + q + postgres[15] + q + ", " + q + y70 + q +
        " as " + q + postgres[16] + q + ", " + q + fields[17] + q + " as " + q + z62 + q}},
  };
  const std::string folder = TempFolder("engine_names");
  for (const auto& c : cases) {
    TJudgeCase j;
    j.Name = std::string("names_") + c.engine;
    j.Spec.Dialect = c.dialect;
    j.Spec.Mode = "Insert";
    j.Spec.Table = "t";
    j.Spec.Columns = fields;
    for (int r = 1; r <= 2; ++r) {
      std::vector<std::string> row = {std::to_string(r)};
      // A value tells its row and column, as in "v2_13", so a misplaced one shows where it came
      // from.
      for (size_t k = 1; k < fields.size(); ++k) row.push_back("v" + std::to_string(r) + "_" + std::to_string(k));
      j.Spec.Rows.push_back(row);
    }
    j.Kinds.assign(fields.size(), "text");
    j.Kinds[0] = "int";
    j.Script = folder + "/" + c.engine + ".sql";
    std::vector<std::string> warnings;
    test::WriteSqlScript(j.Spec, j.Script, &warnings);
    std::vector<std::string> want;
    for (const std::string& s : c.said) want.push_back("Fields renamed in \"" + j.Script + "\", since " + s);
    EXPECT_EQ(warnings, want) << c.dialect;
    j.TableColumns = *c.written;
    std::vector<TJudgeCase> judged = {j};
    // The user's own table of the fields' names: SQLite keeps them all apart, PostgreSQL cuts them
    // as the script does (all but the second of two names alike in their first 63 bytes).
    if (std::string(c.engine) != "mariadb") {
      TJudgeCase own = j;
      own.Name += "_own";
      own.Spec.Table = "own";
      own.TableColumns = fields;
      if (std::string(c.engine) == "postgres") {
        // Position 15 is the second x name, which would collide with position 14 once PostgreSQL
        // has cut both. It has to leave the table columns, fields, kinds and every row together,
        // or all later values would shift by one column.
        own.TableColumns.erase(own.TableColumns.begin() + 15);
        own.Spec.Columns.erase(own.Spec.Columns.begin() + 15);
        own.Kinds.erase(own.Kinds.begin() + 15);
        for (auto& row : own.Spec.Rows) row.erase(row.begin() + 15);
      }
      own.Script = folder + "/" + c.engine + "_own.sql";
      test::WriteSqlScript(own.Spec, own.Script);
      judged.push_back(own);
    }
    ExpectJudged(c.engine, judged, folder);
  }
}

// The key is checked before the output is opened, so a mistyped key costs the user no earlier
// export. The loop runs this for both modes that depend on a key.
TEST(TSqlWriter, AKeyThatNamesNoColumnFailsBeforeTheFileIsTouched) {
  const std::string folder = TempFolder("nokey");
  for (const char* dialect : {"SQLite", "PostgreSQL", "SQL Server", "Oracle", "DB2"}) {
    for (const char* mode : {"Update", "Upsert"}) {
      if (std::string(dialect) == "SQLite" && std::string(mode) == "Upsert") continue;  // no key in its statement
      TSqlScriptSpec s = Items(dialect, mode);
      s.Key = "nope";
      const std::string path = folder + "/keep.sql";
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // the writer is called.
      std::ofstream(path) << "old";
      try {
        test::WriteSqlScript(s, path);
        ADD_FAILURE() << dialect << " " << mode << " wrote a script without its key";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Update key column not found among the columns: \"nope\"") << dialect << " " << mode;
      }
      // Read back after the failure: an opened and truncated file would give an empty text here,
      // even if nothing had been written to it.
      std::ifstream in(path);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "old") << dialect << " " << mode;
    }
  }
}

}  // namespace
}  // namespace lds
