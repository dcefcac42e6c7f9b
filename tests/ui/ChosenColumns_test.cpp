// A choice of columns saved once (a field left out, one renamed, a date form, a NullIf) and run from
// the command line against lds-test-mongod after the changes a database goes through: each column
// holds its own field's values in every session kind and format, each file read by its format's own
// reader (tests/ui/data/uls_tables.py; SQL loaded into SQLite and PostgreSQL, stopping at the first
// error); sessions that do not name the chosen fields run or are refused, never wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "MongoTestUtil.h"
#include "RunFixture.h"

using namespace lds;
using namespace lds::test;

namespace {

struct TPerson {
  int Id;
  std::string Name, City, Joined;  // Joined: yyyy-mm-dd
  int Zip;
  std::string Score;
  std::optional<int> Age;
};

// The first document has no age, so the later ones add it as the last column.
const TPerson kPeople[] = {{1, "ann", "Oslo", "2020-03-05", 12345, "1.5", std::nullopt},
                           {2, "bob", "Rome", "2021-11-30", 20000, "2.25", 41},
                           {3, "cid", "Lima", "2019-07-14", 30001, "3.5", 29},
                           {4, "dee", "Kyiv", "2022-01-02", 40002, "4.75", 35}};

// What happens to the data after the choice was saved; "orig" is the data it was made on.
const char* const kChanges[] = {"orig", "added", "noage", "noscore", "town", "firstgone", "reversed"};

std::string People(const std::string& change) {
  std::vector<TPerson> people(std::begin(kPeople), std::end(kPeople));
  if (change == "firstgone") people.erase(people.begin());
  if (change == "reversed") std::reverse(people.begin(), people.end());
  std::string docs;
  for (const TPerson& p : people) {
    docs += "{\"_id\": " + std::to_string(p.Id) + ", \"name\": \"" + p.Name + "\", \"" +
            (change == "town" ? "town" : "city") + "\": \"" + p.City + "\", \"joined\": {\"$date\": \"" + p.Joined +
            "T00:00:00.000Z\"}, \"zip\": " + std::to_string(p.Zip);
    if (change != "noscore") docs += ", \"score\": " + p.Score;
    if (p.Age && change != "noage") docs += ", \"age\": " + std::to_string(*p.Age);
    if (change == "added") docs += ", \"email\": \"" + p.Name + "@x.org\"";
    docs += "}\n";
  }
  return docs;
}

// The destination name, date form and NullIf text of each chosen field; "city" is left out.
struct TChosen {
  std::string Field, Name, DateForm, NullIf;
};
const TChosen kChoice[] = {{"name", "full_name", "", "NULL"},
                           {"joined", "joined", "dd/mm/yyyy", "NULL"},
                           {"zip", "zip", "", "12345"},
                           {"score", "score", "", "NULL"},
                           {"age", "age", "", "NULL"}};

// One output format: the keys of a one-file session and of a file-per-collection one (empty where
// the test does not run it), the extension, its reader.
struct TFormat {
  std::string Name;
  std::vector<std::string> Keys, SetKeys;
  std::string Extension, Reader;
};

const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> kFormats = {
      {"csv",
       {"DestType=Csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"},
       {"DestType=CsvSet", "FileType=csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"},
       "csv",
       "csv"},
      {"json",
       {"DestType=Json", "Encoding=UTF-8", "JsonFormat=Array Without Name"},
       {"DestType=JsonSet", "FileType=json", "Encoding=UTF-8", "JsonFormat=Array Without Name"},
       "json",
       "json"},
      {"sqlite",
       {"DestType=Sql", "Encoding=UTF-8", "DestDBType=SQLite", "DestTable=t"},
       {"DestType=SqlSet", "FileType=sql", "Encoding=UTF-8", "DestDBType=SQLite", "DestTable=t"},
       "sql",
       "sqlite"},
      {"pgupdate",
       {"DestType=Sql", "Encoding=UTF-8", "DestDBType=PostgreSQL", "DestTable=t", "DestMode=Update",
        "DestUpdateKey=full_name"},
       {"DestType=SqlSet", "FileType=sql", "Encoding=UTF-8", "DestDBType=PostgreSQL", "DestTable=t", "DestMode=Update",
        "DestUpdateKey=full_name"},
       "sql",
       "postgres"},
      {"xlsx",
       {"DestType=Excel", "SheetName=Data", "SaveType=Replace"},
       {"DestType=ExcelSet", "FileType=Xlsx (Excel 2007)"},
       "xlsx",
       "xlsx"},
      {"append", {"DestType=Excel", "SheetName=Data", "SaveType=Append"}, {}, "xlsx", "xlsx"},
  };
  return kFormats;
}

const char* const kKinds[] = {"uld", "ulq", "uls", "ula"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = OutputLines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  size_t at = 0;
  for (;;) {
    size_t bar = line.find('|', at);
    cells.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) return cells;
    at = bar + 1;
  }
}

std::string Join(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? "|" : "") + cells[i];
  return line;
}

// A table's header and its rows sorted: the order of the documents is not what is judged.
std::string Sorted(const std::string& table) {
  std::vector<std::string> lines = Lines(table);
  if (lines.empty()) return table;
  std::sort(lines.begin() + 1, lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class TChosenColumnsTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    std::vector<std::pair<std::string, std::string>> data;
    for (const char* change : kChanges) data.push_back({std::string(change) + "/people", People(change)});
    data.push_back({"orig/people2", People("orig")});
    // Collections of different fields and orders: a choice made on setA goes to the others by name.
    data.push_back({"sets/setA",
                    "{\"name\": \"a1\", \"note\": \"x\", \"qty\": 1}\n"
                    "{\"name\": \"a2\", \"note\": \"y\", \"qty\": 2}\n"});
    data.push_back({"sets/setD", "{\"qty\": 7, \"zeta\": \"z\", \"note\": \"n\", \"name\": \"d1\"}\n"});
    data.push_back({"sets/setE", "{\"qty\": 9, \"note\": \"m\"}\n"});
    // An empty collection first, then two that share no field.
    data.push_back({"sets/a_empty", ""});
    data.push_back({"sets/b_people",
                    "{\"first\": \"ann\", \"age\": 41, \"joined\": \"2020\"}\n"
                    "{\"first\": \"bob\", \"age\": 29, \"joined\": \"2021\"}\n"});
    data.push_back({"sets/c_items",
                    "{\"sku\": \"k1\", \"price\": 1.5, \"stock\": 3}\n"
                    "{\"sku\": \"k2\", \"price\": 2.5, \"stock\": 4}\n"});
    // Fields whose names differ by case alone, and one holding "=", each a date.
    data.push_back({"forms/docs",
                    "{\"_id\": 1, \"Date\": {\"$date\": \"2020-03-05T00:00:00.000Z\"}, \"date\": {\"$date\": "
                    "\"2021-11-30T00:00:00.000Z\"}, \"a=b\": {\"$date\": \"2019-07-14T00:00:00.000Z\"}}\n"});
    // 2,100 documents, 124 of which lack "name": sorted by name, the first hundred have none.
    std::string docs;
    for (int i = 0; i < 2100; ++i)
      docs += "{\"_id\": " + std::to_string(i) + ", \"idx\": " + std::to_string(i) +
              (i % 17 == 0 && i < 17 * 124 ? std::string() : ", \"name\": \"n" + std::to_string(10000 + i) + "\"") +
              ", \"other\": 1}\n";
    data.push_back({"proj/docs", docs});
    Server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", MakeDataDir(data)});
    // The order the data it was made on gives its fields, as the field map showed them.
    const std::string session =
        Session("order.uld",
                {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=people",
                 "DestType=Csv", "Encoding=UTF-8", "DestHeader=1", "DestDelimiter=,", "DestFile=" + Path("order.csv")});
    EXPECT_EQ(RunSession(session, "orig"), 0) << Err;
    std::vector<std::string> csv = Lines(ReadTables({{"order", "csv", Path("order.csv"), "", {}, "t"}})["order"]);
    Order = Cells(csv.at(0));
    ASSERT_EQ(Order.size(), 6u) << csv.at(0);
  }

  // The session's choice as the field map saves it: the columns' numbers in the data it was made
  // on, in that order, and per column its name, its source field (`withFields`), form and NullIf.
  std::vector<std::string> Choice(bool withFields, bool renamed = true) const {
    std::string columns, fields;
    for (size_t i = 0; i < Order.size(); ++i) {
      auto c =
          std::find_if(std::begin(kChoice), std::end(kChoice), [&](const TChosen& c) { return c.Field == Order[i]; });
      if (c == std::end(kChoice)) continue;
      columns += (columns.empty() ? "" : "|") + std::to_string(i + 1);
      fields += (fields.empty() ? "" : "|") + (renamed ? c->Name : c->Field) + "#" + (withFields ? c->Field : "") +
                "#" + c->DateForm + "#" + c->NullIf;
    }
    return {"MapColumns=1", "Columns=" + columns, "Fields=" + fields};
  }
  // The destination names in the file's order.
  std::vector<std::string> Header() const {
    std::vector<std::string> names;
    for (const std::string& field : Order)
      for (const TChosen& c : kChoice)
        if (c.Field == field) names.push_back(c.Name);
    return names;
  }
  // Runs a session of the kind into <name>.<ext> (a .ula into the folder <name>); the output file.
  std::string Export(const std::string& kind, const TFormat& format, const std::string& name,
                     const std::string& database, std::vector<std::string> choice, int& status,
                     const std::string& collections = "people") {
    std::vector<std::string> lines;
    std::string out = Path(name + "." + format.Extension);
    if (kind == "uld")
      lines = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=" + collections};
    else if (kind == "ulq")
      lines = {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db." + collections + ".find()"};
    else if (kind == "uls")
      lines = {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "SelectedItems=" + collections};
    else
      lines = {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
               "SelectedItems=" + collections, "Collections=" + collections};
    const bool set = kind == "ula";
    const std::vector<std::string>& keys = set ? format.SetKeys : format.Keys;
    lines.insert(lines.end(), keys.begin(), keys.end());
    if (set) {
      std::filesystem::create_directories(Path(name));
      lines.push_back("DestFolder=" + Path(name));
      out = Path(name + "/" + collections.substr(0, collections.find(',')) + "." + format.Extension);
    } else {
      lines.push_back("DestFile=" + out);
    }
    lines.insert(lines.end(), choice.begin(), choice.end());
    status = RunSession(Session(name + "." + kind, lines), database);
    return out;
  }

  std::vector<std::string> Order;  ///< the fields of "people" as the data they were chosen on gives them
};

}  // namespace

// An Update script of data from which a chosen field is gone.
static bool Refused(const TFormat& format, const std::string& change) {
  return format.Name == "pgupdate" && (change == "noage" || change == "noscore");
}

// The saved choice in every kind and format, on the data it was made for and after each change: each
// column holds its field's values; a chosen field no document holds is an empty column, and said (an
// Update of it is refused).
class TChosenColumnsKindTest : public TChosenColumnsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TChosenColumnsKindTest, AChosenColumnHoldsItsFieldWhateverTheDataBecame) {
  const char* const kind = GetParam();
  std::vector<TTableFile> files;
  std::string columns = "full_name:text";  // the key first: the Update script's rows are there before it
  for (const std::string& name : Header())
    if (name != "full_name") columns += "," + name + ":text";
  std::vector<std::string> keys;
  for (const TPerson& p : kPeople) keys.push_back(p.Name);
  for (const TFormat& format : Formats()) {
    if (kind == std::string("ula") && format.SetKeys.empty()) continue;
    for (const char* change : kChanges) {
      const std::string name = std::string(kind) + "-" + format.Name + "-" + change;
      SCOPED_TRACE(name);
      if (format.Name == "append")  // the workbook the run appends to: what the first run wrote
        std::filesystem::copy_file(Path(std::string(kind) + "-xlsx-orig.xlsx"), Path(name + ".xlsx"));
      int status = 0;
      const std::string out = Export(kind, format, name, change, Choice(true), status);
      // An Update whose chosen field no document holds would set that column to null in every row:
      // refused, nothing written.
      if (Refused(format, change)) {
        EXPECT_EQ(status, 1) << Err;
        EXPECT_NE(Err.find("so each Update would set that column to null in every row it finds: the item is refused"),
                  std::string::npos)
            << Err;
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      EXPECT_EQ(status, 0) << Err;
      for (const char* field : {"age", "score"}) {
        const bool gone = change == "no" + std::string(field);
        EXPECT_EQ(Err.find("no document holds the chosen field \"" + std::string(field) + "\"") != std::string::npos,
                  gone)
            << Err;
      }
      EXPECT_EQ(Err.find("not exported"), std::string::npos) << Err;
      EXPECT_EQ(Err.find("is not the export's columns"), std::string::npos) << Err;
      const bool sql = format.Reader == "postgres" || format.Reader == "sqlite";
      // A file per collection names its SQL table after the collection.
      files.push_back({name, format.Reader, out, sql ? columns : "",
                       format.Name == "pgupdate" ? keys : std::vector<std::string>{},
                       kind == std::string("ula") ? "people" : "t"});
    }
  }
  std::map<std::string, std::string> tables = ReadTables(files);

  // On the data it was made on: the header of the chosen names, each record's chosen values.
  std::string want = Join(Header()) + "\n";
  for (const TPerson& p : kPeople) {
    std::vector<std::string> row;
    for (const std::string& field : Order) {
      if (field == "name") row.push_back(p.Name);
      if (field == "joined")
        row.push_back(p.Joined.substr(8, 2) + "/" + p.Joined.substr(5, 2) + "/" + p.Joined.substr(0, 4));
      if (field == "zip") row.push_back(std::to_string(p.Zip));
      if (field == "score") row.push_back(p.Score);
      if (field == "age") row.push_back(p.Age ? std::to_string(*p.Age) : "null");
    }
    want += Join(row) + "\n";
  }
  EXPECT_EQ(tables[std::string(kind) + "-csv-orig"], want) << kind;

  // After a change each format's reader finds what it found before, less what the change took away.
  for (const TFormat& format : Formats()) {
    if (kind == std::string("ula") && format.SetKeys.empty()) continue;
    const std::string prefix = std::string(kind) + "-" + format.Name + "-";
    const std::string first = (format.Name == "append" ? std::string(kind) + "-xlsx-" : prefix) + "orig";
    std::vector<std::string> made = Lines(tables[first]);
    ASSERT_GT(made.size(), 1u) << first << ": " << tables[first];
    const std::vector<std::string> header = Cells(made[0]);
    auto column = [&](const std::string& name) {
      return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    // ann's age: how the format's reader shows a missing field
    std::string missing;
    for (size_t r = 1; r < made.size(); ++r)
      if (Cells(made[r])[column("full_name")] == "ann") missing = Cells(made[r])[column("age")];
    for (const char* change : kChanges) {
      SCOPED_TRACE(prefix + change);
      if (Refused(format, change)) continue;
      std::string expected = made[0] + "\n";
      if (format.Name == "append")  // the rows the workbook held, then the run's
        for (size_t r = 1; r < made.size(); ++r) expected += made[r] + "\n";
      for (size_t r = 1; r < made.size(); ++r) {
        std::vector<std::string> row = Cells(made[r]);
        const bool ann = row[column("full_name")] == "ann";
        if (change == std::string("noage")) row[column("age")] = missing;
        if (change == std::string("noscore")) row[column("score")] = missing;
        if (change == std::string("firstgone") && ann) {
          if (format.Name != "pgupdate") continue;
          for (size_t c = 0; c < row.size(); ++c)  // the Update script leaves ann's row as it was
            if (c != column("full_name")) row[c] = "";
        }
        expected += Join(row) + "\n";
      }
      EXPECT_EQ(Sorted(tables[prefix + change]), Sorted(expected));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TChosenColumnsKindTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A session saved before the fields were kept: an entry is its field where its number still holds the
// field of its name; a renamed column, or one whose number holds another field now, cannot be known, and
// the run is refused before anything is written, naming the session file, the column and the mend.
TEST_F(TChosenColumnsTest, AnOlderSessionRunsRightOrIsRefused) {
  const TFormat& csv = Formats()[0];
  std::set<std::string> all(std::begin(kChanges), std::end(kChanges));
  struct TCase {
    std::string Name;
    std::vector<std::string> Choice;
    std::set<std::string> Runs, Refused;  // changes that must run or be refused; the others may do either
  } cases[] = {
      // Renamed name: its field is never taken by its number, whatever the data.
      {"renamed", Choice(false), {}, all},
      // Named as the source's fields: each runs where its number still holds it; age's number is past
      // the last column once no document has it, and score's goes with it.
      {"unrenamed", Choice(false, false), {"orig"}, {"noage", "noscore"}},
  };
  for (const TCase& c : cases)
    for (const char* change : kChanges) {
      const std::string name = c.Name + "-" + change;
      SCOPED_TRACE(name);
      int status = 0;
      const std::string out = Export("uld", csv, name, change, c.Choice, status);
      const std::string err = Err;
      int namedStatus = 0;
      const std::string named =
          Export("uld", csv, name + "-named", change, Choice(true, c.Name == "renamed"), namedStatus);
      ASSERT_EQ(namedStatus, 0) << Err;
      if (status == 0) {
        EXPECT_FALSE(c.Refused.contains(change)) << "ran";
        // Run: each column is its own field, exactly what the session that names its fields writes.
        EXPECT_EQ(err.find("The session file"), std::string::npos) << err;
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(named));
        continue;
      }
      EXPECT_NE(err.find("The session file \"" + Path(name + ".uld") +
                         "\" cannot run its chosen columns as saved: the field"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find(". To mend it, write Fields="), std::string::npos) << err;
      EXPECT_NE(err.find("on the destination page and save the session."), std::string::npos) << err;
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_FALSE(c.Runs.contains(change)) << err;
    }
}

// An older session whose five columns all moved: the refusal names each column once with its saved
// values and the shortest mend, said once for a set of collections too; the mend written runs.
TEST_F(TChosenColumnsTest, TheRefusalOfMovedColumnsNamesEachOnceAndItsMendRuns) {
  const TFormat& csv = Formats()[0];
  // Each chosen field at the number of the field after it in the data: every one moved.
  std::string columns, fields;
  std::vector<std::string> names;
  for (size_t i = 0; i < Order.size(); ++i) {
    auto c =
        std::find_if(std::begin(kChoice), std::end(kChoice), [&](const TChosen& c) { return c.Field == Order[i]; });
    if (c == std::end(kChoice)) continue;
    columns += (columns.empty() ? "" : "|") + std::to_string((i + 1) % Order.size() + 1);
    fields += (fields.empty() ? "" : "|") + c->Field + "##" + c->DateForm + "#" + c->NullIf;
    names.push_back(c->Field);
  }
  ASSERT_EQ(names.size(), 5u);
  for (const char* kind : {"uld", "uls"}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("moved-") + kind;
    int status = 0;
    // A .uls of two collections: the second is refused in a word, the refusal said once.
    const std::string out = Export(kind, csv, name, "orig", {"MapColumns=1", "Columns=" + columns, "Fields=" + fields},
                                   status, kind == std::string("uls") ? "people,people2" : "people");
    EXPECT_EQ(status, 1) << Err;
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::string refusal = "The session file \"" + Path(name + "." + kind) +
                                "\" cannot run its chosen columns as saved: the fields of 5 of its 5 columns cannot "
                                "be known: ";
    const size_t at = Err.find(refusal);
    ASSERT_NE(at, std::string::npos) << Err;
    EXPECT_EQ(Err.find(refusal, at + 1), std::string::npos) << "said twice:\n" << Err;
    const std::string said = Err.substr(at, Err.find('\n', at) - at);
    for (const std::string& field : names) {
      const std::string column = "the column \"" + field + "\" (its number, ";
      const size_t named = said.find(column);
      EXPECT_NE(named, std::string::npos) << field << ": " << said;
      EXPECT_EQ(said.find(column, named + 1), std::string::npos) << field << ": " << said;
    }
    // The saved values, not placeholders; where no column was renamed, "Fields" alone is the mend.
    EXPECT_EQ(said.find("<date format>"), std::string::npos) << said;
    EXPECT_EQ(said.find("<field>"), std::string::npos) << said;
    const std::string mendAt = ". To mend it, write Fields=";
    ASSERT_NE(said.find(mendAt), std::string::npos) << said;
    std::string mend = said.substr(said.find(mendAt) + mendAt.size());
    mend = mend.substr(0, mend.find(" in the session file"));
    EXPECT_NE(mend.find("joined#joined#dd/mm/yyyy#NULL"), std::string::npos) << mend;
    EXPECT_NE(mend.find("zip#zip##12345"), std::string::npos) << mend;
    // The mend written, the session runs: every column its own field.
    const std::string mended = Export(kind, csv, name + "-mended", "orig",
                                      {"MapColumns=1", "Columns=" + columns, "Fields=" + mend}, status, "people");
    ASSERT_EQ(status, 0) << Err;
    std::vector<std::string> table = Lines(ReadTables({{"t", "csv", mended, "", {}, "t"}})["t"]);
    ASSERT_FALSE(table.empty());
    std::vector<std::string> header;
    for (const std::string& field : Order)
      if (std::find(names.begin(), names.end(), field) != names.end()) header.push_back(field);
    EXPECT_EQ(table[0], Join(header));
  }
}

// The column choice keys alone, or in the older form with a name or a number that no longer fits:
// each is taken by its fields' names, or refused before anything is written, or run with a word
// saying which field each column took; never a file of other columns with nothing said.
TEST_F(TChosenColumnsTest, TheChoiceKeysAloneAreTakenByNameOrRefused) {
  auto number = [&](const std::string& field) {
    return std::to_string(std::find(Order.begin(), Order.end(), field) - Order.begin() + 1);
  };
  // The number of a field other than name and zip, which the older form renames to "zip".
  std::string other;
  for (const std::string& field : Order)
    if (other.empty() && field != "name" && field != "zip") other = field;
  const std::string columns = "Columns=" + number("name") + "|" + number(other);
  const std::string sessionIs = "The session file \"";
  struct TCase {
    std::string Name, Kind;
    std::vector<std::string> Choice;
    std::string Refusal;                 // after "The session file "<file>" ", "" when it runs
    std::vector<std::string> Said = {};  // on stderr and in the log
    std::string Header = "", Ann = "";   // the file's header and ann's row, as its reader shows them
    std::vector<std::string> Formats = {"csv"};
    std::string Data = "orig";
  } cases[] = {
      // Fields that name their fields are the choice, in their order, wherever the data puts them.
      {"fields alone",
       "uld",
       {"MapColumns=1", "Fields=full_name#name##|zip#zip##"},
       "",
       {},
       "full_name|zip",
       "ann|12345",
       {"csv", "xlsx"}},
      {"fields alone, reversed data",
       "ulq",
       {"MapColumns=1", "Fields=zip#zip##|full_name#name##"},
       "",
       {},
       "zip|full_name",
       "12345|ann",
       {"csv", "xlsx"},
       "reversed"},
      // Older entries without numbers: a name that is a field is that field; one that is none is refused.
      {"fields without their fields",
       "uld",
       {"MapColumns=1", "Fields=full_name###|zip###"},
       "cannot run its chosen columns as saved: the field of the column \"full_name\" cannot be known (it names no "
       "field it is taken from, and the data of \"people\" has no field \"full_name\")"},
      {"fields partly without their fields",
       "uls",
       {"MapColumns=1", "Fields=full_name#name##|zip###"},
       "",
       {},
       "full_name|zip",
       "ann|12345"},
      // The sample session of earlier versions: every name a field of the data.
      {"older fields alone, all fields", "ulq", {"Fields=name###|zip###"}, "", {}, "name|zip", "ann|12345"},
      // Blanks typed around a part are not part of it.
      {"fields with blanks", "uld", {"Fields= full_name # name ## | zip#zip##"}, "", {}, "full_name|zip", "ann|12345"},
      // A path into a document is no column.
      {"nested path",
       "uld",
       {"Fields=City#addr.city##"},
       "has \"addr.city\" in entry 1 of \"Fields\", a path into a document"},
      // Columns and Fields of different lengths.
      {"lengths differ",
       "uld",
       {"MapColumns=1", "Columns=" + number("name") + "|" + number("zip"), "Fields=full_name#name##"},
       "has 2 numbers in \"Columns\" and 1 entry in \"Fields\""},
      // Numbers alone say nothing of their fields, in every kind.
      {"numbers alone",
       "uld",
       {"MapColumns=1", columns},
       "has \"Columns\" without \"Fields\": numbers alone say nothing of the fields they stand for, which "
       "move as the data changes; choose the columns on the destination page"},
      {"numbers alone, query", "ulq", {columns}, "has \"Columns\" without \"Fields\""},
      {"numbers alone, one file", "uls", {"MapColumns=1", columns}, "has \"Columns\" without \"Fields\""},
      {"numbers alone, older file per collection",
       "ula",
       {"MapColumns=1", columns},
       "has \"Columns\" without \"Fields\""},
      // One reader of "Columns" before the logon and at the load: blanks around a number are no part of it.
      {"numbers with blanks",
       "uld",
       {"MapColumns=1", "Columns=" + number("name") + " |" + number("zip") + " ", "Fields=full_name#name##|zip#zip##"},
       "",
       {},
       "full_name|zip",
       "ann|12345"},
      {"a part that is no number",
       "uls",
       {"MapColumns=1", "Columns=" + number("name") + "|x", "Fields=full_name#name##|zip#zip##"},
       "has \"Columns=" + number("name") +
           "|x\", in which \"x\" is no column's number: each part is a whole number, "
           "the first column 1; the run does not start"},
      // A .uls reads no numbers without MapColumns: they are no choice, and every field is exported.
      {"numbers a set never reads", "uls", {columns}, "", {}, "", ""},
      // The older form's column bears another field's name than its number's: not known.
      {"older name of another field",
       "uld",
       {"MapColumns=1", columns, "Fields=name###NULL|zip###NULL"},
       "cannot run its chosen columns as saved: the field of the column \"zip\" cannot be known (its number, " +
           number(other) + ", holds the field \"" + other + "\" in the data of \"people\" now)"},
      // A number past the last column.
      {"number past the last",
       "uld",
       {"MapColumns=1", "Columns=" + number("name") + "|9", "Fields=name###NULL|extra###NULL"},
       "cannot run its chosen columns as saved: the field of the column \"extra\" cannot be known (its number, 9, is "
       "past the last column of the data of \"people\", which has 6 columns)"},
  };
  for (const TCase& c : cases)
    for (const std::string& formatName : c.Formats) {
      const TFormat& format =
          *std::find_if(Formats().begin(), Formats().end(), [&](const TFormat& f) { return f.Name == formatName; });
      std::string name = c.Name + "-" + formatName;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), ',', '_');
      SCOPED_TRACE(name);
      int status = 0;
      const std::string out = Export(c.Kind, format, name, c.Data, c.Choice, status);
      const std::string session = Path(name + "." + c.Kind);
      const std::string log = ReadText(session + ".log");
      if (!c.Refusal.empty()) {
        EXPECT_EQ(status, 1);
        EXPECT_NE(Err.find(sessionIs + session + "\" " + c.Refusal), std::string::npos) << Err;
        EXPECT_NE(log.find(sessionIs + session + "\" " + c.Refusal), std::string::npos) << log;
        EXPECT_EQ(Err.find("has changed"), std::string::npos) << Err;
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      EXPECT_EQ(status, 0) << Err;
      for (const std::string& said : c.Said) {
        EXPECT_NE(Err.find(sessionIs + session + "\" " + said), std::string::npos) << Err;
        EXPECT_NE(log.find(sessionIs + session + "\" " + said), std::string::npos) << log;
      }
      if (c.Said.empty()) {
        EXPECT_EQ(Err.find("The session file"), std::string::npos) << Err;
      }
      std::vector<std::string> table = Lines(ReadTables({{"t", format.Reader, out, "", {}, "t"}})["t"]);
      ASSERT_EQ(table.size(), std::size(kPeople) + 1) << Join(table);
      if (!c.Header.empty()) {
        EXPECT_EQ(table[0], c.Header);
      }
      if (!c.Ann.empty() && formatName == "csv") {
        EXPECT_NE(std::find(table.begin(), table.end(), c.Ann), table.end()) << Join(table);
      }
    }
}

// Collections of different fields and orders, one file or a file each: the choice made on the first
// (name renamed, qty, note left out) goes to each by name; each says which chosen fields it lacks and
// which of its fields the choice does not hold, never one left out on purpose.
TEST_F(TChosenColumnsTest, TheFirstCollectionsChoiceGoesToEachCollectionByName) {
  const TFormat& csv = Formats()[0];
  // setA's fields in the data model's order.
  int status = 0;
  const std::string order = Export("uld", csv, "setA-order", "sets", {}, status, "setA");
  ASSERT_EQ(status, 0) << Err;
  const std::vector<std::string> fields = Cells(Lines(ReadTables({{"t", "csv", order, "", {}, "t"}})["t"]).at(0));
  std::string columns, named;
  std::vector<std::string> labels;  // the file's header
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "note") continue;
    columns += (columns.empty() ? "" : "|") + std::to_string(i + 1);
    labels.push_back(fields[i] == "name" ? "label" : fields[i]);
    named += (named.empty() ? "" : "|") + labels.back() + "#" + fields[i] + "##NULL";
  }
  const bool nameFirst = fields.at(0) == "name" || (fields.at(0) == "note" && fields.at(1) == "name");
  auto row = [&](const std::string& label, const std::string& qty) {
    return nameFirst ? label + "|" + qty + "\n" : qty + "|" + label + "\n";
  };
  const std::string lacks = "Collection \"setE\": no document holds the chosen field \"name\"; its column is empty";
  auto zeta = [](const std::string& kind) {
    return "\"setD\": fields that " +
           std::string(kind == "uls" ? "the file's header (made by the first item) lacks"
                                     : "the chosen columns (chosen on the first item) do not hold") +
           " are not exported: \"zeta\" (1 document)";
  };
  struct TCase {
    std::string Kind;
    std::vector<std::string> Choice;
    std::string Header;
  } cases[] = {
      {"uls", {"MapColumns=1", "Columns=" + columns, "Fields=" + named}, Join(labels)},
      {"ula", {"MapColumns=1", "Columns=" + columns, "Fields=" + named}, Join(labels)},
      // Fields alone, written by hand without MapColumns, is the choice of a file per collection too.
      {"ula", {"Fields=" + named}, Join(labels)},
  };
  std::vector<TTableFile> files;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    const std::string name = c.Kind + std::to_string(k);
    SCOPED_TRACE(name);
    Export(c.Kind, csv, name, "sets", c.Choice, status, "setA,setD,setE");
    EXPECT_EQ(status, 0) << Err;
    EXPECT_NE(Err.find(lacks), std::string::npos) << Err;
    EXPECT_NE(Err.find(zeta(c.Kind)), std::string::npos) << Err;
    EXPECT_EQ(Err.find("\"note\""), std::string::npos) << Err;  // left out on purpose
    EXPECT_EQ(Err.find("\"setA\""), std::string::npos) << Err;
    if (c.Kind == "uls") {
      EXPECT_EQ(ReadTables({{"t", "csv", Path(name + ".csv"), "", {}, "t"}})["t"],
                c.Header + "\n" + row("a1", "1") + row("a2", "2") + row("d1", "7") + row("null", "9"));
      continue;
    }
    EXPECT_EQ(Entries(Path(name)), (std::vector<std::string>{"setA.csv", "setD.csv", "setE.csv"}));
    std::map<std::string, std::string> t = ReadTables({{"A", "csv", Path(name + "/setA.csv"), "", {}, "t"},
                                                       {"D", "csv", Path(name + "/setD.csv"), "", {}, "t"},
                                                       {"E", "csv", Path(name + "/setE.csv"), "", {}, "t"}});
    EXPECT_EQ(t["A"], c.Header + "\n" + row("a1", "1") + row("a2", "2"));
    EXPECT_EQ(t["D"], c.Header + "\n" + row("d1", "7"));
    EXPECT_EQ(t["E"], c.Header + "\n" + row("null", "9"));
  }
}

// A set whose first collection is empty: the columns come from the first collection that has
// documents, which the messages name; a field left out of the choice on purpose is never reported;
// a collection none of whose fields reached the file (its rows hold no value) is partly done, and said.
TEST_F(TChosenColumnsTest, AfterAnEmptyFirstCollectionTheColumnsComeFromTheNextAndAnItemOfNoFieldIsPartlyDone) {
  const TFormat& csv = Formats()[0];
  int status = 0;
  const std::string order = Export("uld", csv, "setA-order-2", "sets", {}, status, "setA");
  ASSERT_EQ(status, 0) << Err;
  const std::vector<std::string> fields = Cells(Lines(ReadTables({{"t", "csv", order, "", {}, "t"}})["t"]).at(0));
  std::string columns, named;  // setA's choice: note left out
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "note") continue;
    columns += (columns.empty() ? "" : "|") + std::to_string(i + 1);
    named += (named.empty() ? "" : "|") + fields[i] + "#" + fields[i] + "##NULL";
  }
  const std::vector<std::string> setAChoice = {"MapColumns=1", "Columns=" + columns, "Fields=" + named};
  const std::vector<std::string> peopleChoice = {"MapColumns=1", "Columns=1|2|3",
                                                 "Fields=first#first##NULL|age#age##NULL|joined#joined##NULL"};
  const std::string noField = "\"c_items\": none of its fields reached the file: ";
  const std::string rowsWithout = " none of them, so its 2 records were written without a value";
  struct TCase {
    std::string Kind, Collections;
    std::vector<std::string> Choice;
    std::vector<std::string> Said;
    int Status;
  } cases[] = {
      {"ula",
       "a_empty,setA,setD",
       setAChoice,
       {"\"setD\": fields that the chosen columns (chosen on \"setA\") do not hold are not exported: \"zeta\" (1 "
        "document)"},
       0},
      {"uls",
       "a_empty,setA,setD",
       setAChoice,
       {"\"setD\": fields that the file's header (made by \"setA\") lacks are not exported: \"zeta\" (1 document)"},
       0},
      // The hand-written form, Fields alone without MapColumns: the choice by name all the same.
      {"ula",
       "a_empty,setA,setD",
       {"Fields=" + named},
       {"\"setD\": fields that the chosen columns (chosen on \"setA\") do not hold are not exported: \"zeta\" (1 "
        "document)"},
       0},
      {"uls",
       "a_empty,setA,setD",
       {"Fields=" + named},
       {"\"setD\": fields that the file's header (made by \"setA\") lacks are not exported: \"zeta\" (1 document)"},
       0},
      {"uls",
       "a_empty,b_people,c_items",
       {},
       {noField + "the file's header (made by \"b_people\") holds" + rowsWithout},
       1},
      {"uls",
       "a_empty,b_people,c_items",
       peopleChoice,
       {noField + "the file's header (made by \"b_people\") holds" + rowsWithout},
       1},
      {"ula",
       "a_empty,b_people,c_items",
       peopleChoice,
       {"\"c_items\": fields that the chosen columns (chosen on \"b_people\") do not hold are not exported: ",
        noField + "the chosen columns (chosen on \"b_people\") hold" + rowsWithout},
       1},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    const std::string name = "empty-first-" + c.Kind + std::to_string(k);
    SCOPED_TRACE(name + " " + c.Collections);
    Export(c.Kind, csv, name, "sets", c.Choice, status, c.Collections);
    EXPECT_EQ(status, c.Status) << Err;
    for (const std::string& said : c.Said) EXPECT_NE(Err.find(said), std::string::npos) << said << "\n" << Err;
    EXPECT_EQ(Err.find("\"note\""), std::string::npos) << Err;  // left out on purpose
    EXPECT_EQ(Err.find("the first item"), std::string::npos) << Err;
    const std::string log = ReadText(Path(name + "." + c.Kind + ".log"));
    if (c.Status == 0) {
      EXPECT_NE(log.find("Succeeded 3 collections"), std::string::npos) << log;
      continue;
    }
    EXPECT_NE(log.find(c.Said.back()), std::string::npos) << log;
    EXPECT_NE(log.find("Succeeded 2 collections"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed (partly) collections:"), std::string::npos) << log;
  }
}

// Date forms, NullIfs and numeric flags belong to their column: "date" keeps no form of "Date"'s,
// and "a=b" keeps its own.
TEST_F(TChosenColumnsTest, EachColumnKeepsItsOwnDateForm) {
  const std::string out = Path("forms.csv");
  EXPECT_EQ(
      RunSession(Session("forms.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                       "SourceCollection=docs", "IncludeMongoID=1", "DestType=Csv", "Encoding=UTF-8",
                                       "DestHeader=1", "DestDelimiter=,", "DestQuotedBy=\"", "DestFile=" + out,
                                       "Fields=_id#_id##|Date#Date#dd/mm/yyyy#|date#date##|a=b#a=b#dd/mm/yyyy#"}),
                 "forms"),
      0)
      << Err;
  EXPECT_EQ(ReadTables({{"t", "csv", out, "", {}, "t"}})["t"],
            "_id|Date|date|a=b\n1|05/03/2020|2021-11-30T00:00:00.000|14/07/2019\n");
}

// A query's projection names its columns: each is a column, filled where documents hold it, however
// few of the first documents do.
TEST_F(TChosenColumnsTest, AProjectionsFieldsAreColumns) {
  const std::string out = Path("proj.csv");
  EXPECT_EQ(RunSession(Session("proj.ulq", {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery",
                                            "Query=db.docs.find({}, {idx: 1, name: 1}).sort({name: 1})", "DestType=Csv",
                                            "Encoding=UTF-8", "DestHeader=1", "DestDelimiter=,", "DestQuotedBy=\"",
                                            "DestFile=" + out}),
                       "proj"),
            0)
      << Err;
  const std::vector<std::string> table = Lines(ReadTables({{"t", "csv", out, "", {}, "t"}})["t"]);
  ASSERT_EQ(table.size(), 2101u);
  const std::vector<std::string> header = Cells(table[0]);
  ASSERT_EQ(header.size(), 2u) << table[0];
  const size_t name = header[0] == "name" ? 0 : 1;
  EXPECT_EQ(header[1 - name], "idx");
  size_t named = 0;
  for (size_t r = 1; r < table.size(); ++r) named += Cells(table[r])[name].starts_with("n1") ? 1 : 0;
  EXPECT_EQ(named, 2100u - 124u);
}
