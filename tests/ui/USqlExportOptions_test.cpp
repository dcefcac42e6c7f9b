// SQL sessions of every kind and mode run from the command line against lds-test-mongod; SQLite
// loads the SQLite scripts and compares every row with the documents.
#include "engine/outputs/USqlExportOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ShellTestSupport.h"
#include "TempHome.h"
#include "SqlTestSupport.h"
#include "MongoTestUtil.h"

using namespace lds;
using namespace lds::test;

namespace {

// A null in the middle: the last sample value of every column still tells its kind.
const char* kPeople =
    R"({"_id": 1, "name": "O'Neil; --", "n": {"$numberLong": "9223372036854775807"}, "born": {"$date": "2020-01-02T00:00:00Z"}, "price": 1.5})"
    "\n"
    R"({"_id": 2, "name": "back\\slash :p_name_0 `x` [y] \"z\"", "n": {"$numberLong": "-5"}, "born": {"$date": "2021-12-31T23:59:59.999Z"}, "price": 0.25})"
    "\n"
    R"({"_id": 3, "name": null, "n": null, "born": null, "price": null})"
    "\n"
    R"({"_id": 4, "name": "Zo\u00eb \ud83d\ude80", "n": 7, "born": {"$date": "2020-06-15T12:00:00Z"}, "price": -2})"
    "\n";

// The documents as the reader hands them to the writer, in the judge's column order.
const std::vector<std::string> kColumns = {"_id", "name", "n", "born", "price"};
// Runs parallel to kColumns, one kind for each column in the same order; a column added to one
// list needs its entry in the other and in each row below.
const std::vector<std::string> kKinds = {"int", "text", "int", "date", "float"};
// Values are compared as text: a null is the word "null", and a date carries three digits of
// milliseconds and no zone, so 2020-01-02T00:00:00Z becomes "2020-01-02T00:00:00.000". The first
// number is the largest signed 64-bit value, which a detour through a double would change.
const TRows kRows = {
    {"1", "O'Neil; --", "9223372036854775807", "2020-01-02T00:00:00.000", "1.5"},
    {"2", "back\\slash :p_name_0 `x` [y] \"z\"", "-5", "2021-12-31T23:59:59.999", "0.25"},
    {"3", "null", "null", "null", "null"},
    {"4", "Zo\u00eb \U0001F680", "7", "2020-06-15T12:00:00.000", "-2"},
};
// Rows to place in a table before a script runs. Keys 1 to 4 match the documents but hold other
// values, so a row that was not updated shows up; key 100 matches no document, so it shows whether
// a script touches rows it does not own.
const TRows kOld = {{"1", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"2", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"3", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"4", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"100", "keep", "0", "1990-01-01T00:00:00.000", "0"}};

// One date column with its null (or missing field) at each place of the sample, and one of nulls only.
const std::string kShippedA = R"({"_id": 1, "shipped": {"$date": "2021-11-17T15:43:06.751Z"}, "item": "a"})";
// Has no milliseconds, unlike the document before it, so a collection with both holds exactly one
// date that loses something when cut to whole seconds.
const std::string kShippedB = R"({"_id": 2, "shipped": {"$date": "2020-02-29T00:00:00Z"}, "item": "b"})";
const std::string kShippedNull = R"({"_id": 3, "shipped": null, "item": "c"})";
// Same _id and item as kShippedNull, with the field left out, so both must end up as the same row.
const std::string kShippedMissing = R"({"_id": 3, "item": "c"})";
const std::string kNullsOnly = R"({"_id": 1, "shipped": null, "item": "a"})"
                               "\n"
                               R"({"_id": 2, "shipped": null, "item": "b"})";

// A field without a name beside one named "_" (the name an empty one would take first).
const char* kBlank = R"({"_id": 1, "": "nameless", "_": "under", "name": "x"})"
                     "\n"
                     R"({"_id": 2, "": "it's \"2\"", "_": "u2", "name": "y"})"
                     "\n";

// Ends each document with a newline, the last one included, so the result can serve as a whole
// collection file.
std::string Lines(std::initializer_list<std::string> docs) {
  std::string out;
  for (const std::string& d : docs) out += d + "\n";
  return out;
}

// Gives each test a folder named after it and its own server over the sample collections. The
// helpers write a session file, run it against that server and describe the expected table to the
// judge; scripts and logs lie in the folder under the name the test passed.
class TSqlSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The null_ and missing_ collections hold the same three records, with the one lacking a date
    // at a different place. Users and users differ only in letter case and hold one different
    // document each, so mixing them up shows in the rows.
    Data = MakeDataDir({{"shop/people", kPeople},
                        {"shop/other", kPeople},
                        {"shop/empty", ""},
                        {"shop/null_first", Lines({kShippedNull, kShippedA, kShippedB})},
                        {"shop/null_middle", Lines({kShippedA, kShippedNull, kShippedB})},
                        {"shop/null_last", Lines({kShippedA, kShippedB, kShippedNull})},
                        {"shop/missing_last", Lines({kShippedA, kShippedB, kShippedMissing})},
                        {"shop/nulls_only", kNullsOnly + "\n"},
                        {"shop/blank", kBlank},
                        {"shop/Users", R"({"_id": 1, "name": "upper"})"
                                       "\n"},
                        {"shop/users", R"({"_id": 2, "name": "lower"})"
                                       "\n"}});
    Server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", Data});
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // Writes the session (kind by extension) with the lines and runs it; the exit status.
  int Run(const std::string& name, const std::vector<std::string>& lines) {
    // The caller's lines follow in the same Export section. Logon and log path are given on the
    // command line instead, since the port is known only once the server runs. The log takes the
    // full session name: "again.uld" writes "again.uld.log".
    std::vector<std::string> all = {"[Export]", "ErrorsToAllow=50"};
    all.insert(all.end(), lines.begin(), lines.end());
    WriteLines(Path(name), all);
    return RunLodestrand({"session=" + Path(name), "logfile=" + Path(name + ".log"), "Host=127.0.0.1",
                          "Port=" + std::to_string(Server->Port()), "Database=shop"},
                         Folder);
  }
  // Exports one collection to one script. The name comes without an extension: "bom" gives
  // bom.uld, bom.sql and bom.uld.log. Table and collection are separate, so one collection can
  // fill differently named tables.
  int RunPeople(const std::string& name, const std::string& dialect, const std::string& mode, const std::string& table,
                const std::string& encoding = "UTF-8", const std::string& key = "_id",
                const std::string& collection = "people") {
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Sql",
                                      "SourceCollection=" + collection,
                                      "IncludeMongoID=1",
                                      "DestFile=" + Path(name + ".sql"),
                                      "Encoding=" + encoding,
                                      "DestDBType=" + dialect,
                                      "DestTable=" + table,
                                      "DestUpdateKey=" + key};
    // An empty mode leaves the key out of the session, which is how the tests reach the default: a
    // script that begins with a delete and then inserts.
    if (!mode.empty()) lines.push_back("DestMode=" + mode);
    return Run(name + ".uld", lines);
  }
  // Expects the people documents in the given table. The name must be the one passed to RunPeople,
  // as the script path is built from it. Before lists the rows present ahead of the script, and
  // keep tells whether those it does not overwrite should survive.
  TJudgeCase Case(const std::string& name, const std::string& table, TRows before = {}, bool keep = true) {
    TJudgeCase c;
    c.Name = name;
    c.Script = Path(name + ".sql");
    c.Spec.Table = table;
    c.Spec.Columns = kColumns;
    c.Spec.Rows = kRows;
    c.Kinds = kKinds;
    c.Before = std::move(before);
    c.KeepBefore = keep;
    return c;
  }

  std::string Folder, Data;
  std::unique_ptr<TTestServer> Server;
};

TEST_F(TSqlSessionTest, SqliteScriptsOfEveryModeAndEncodingLoadTheDocuments) {
  std::vector<TJudgeCase> cases;
  // Before fits each mode. Update needs keys 1 to 4 present, as it adds no rows. Upsert starts
  // with key 1 only, so one document updates and three insert. Replace starts with key 100 and
  // Keep false, because its delete must clear that row. Mode names vary in letter case on purpose
  // of the reading: "update" and "UPSERT" must work like "Update" and "Upsert".
  struct {
    const char* Name;
    const char* Mode;
    const char* Encoding;
    TRows Before;
    bool Keep;
  } runs[] = {
      {"insert", "Insert", "UTF-8", {}, true},
      {"replace", "", "UTF-8", {kOld[4]}, false},
      {"update", "update", "UTF-8", kOld, true},
      {"upsert", "UPSERT", "UTF-8", {kOld[0], kOld[4]}, true},
      {"bom", "Insert", "UTF-8 + BOM", {}, true},
      {"utf16", "Insert", "Unicode", {}, true},
      {"utf16be", "Insert", "Unicode Big Endian", {}, true},
  };
  for (auto& r : runs) {
    // All scripts are judged in one call, so each run gets its own table, such as t_insert or
    // t_bom, and cannot disturb another's rows.
    const std::string table = std::string("t_") + r.Name;
    ASSERT_EQ(RunPeople(r.Name, "SQLite", r.Mode, table, r.Encoding), 0)
        << ReadText(Path(std::string(r.Name) + ".uld.log"));
    cases.push_back(Case(r.Name, table, r.Before, r.Keep));
  }
  std::string out;
  EXPECT_EQ(RunSqlJudge("sqlite", cases, Folder, out), 0) << out;
}

TEST_F(TSqlSessionTest, EveryDialectWritesEveryMode) {
  // Each text is the expected opening of a script and shows how the dialect quotes a name:
  // brackets, double quotes, backticks, or nothing for DBF.
  const struct {
    const char* Dialect;
    const char* Insert;
    const char* Update;
    const char* Upsert;  ///< nullptr: the dialect has none
  } dialects[] = {
      {"Access", "insert into [people]", "update [people] set", nullptr},
      {"DB2", "insert into \"people\"", "update \"people\" set", "MERGE INTO \"people\" AS tab"},
      {"DBF", "insert into people", "update people set", nullptr},
      {"MySQL", "insert into `people`", "update `people` set", "INSERT INTO `people`"},
      {"Oracle", "insert into \"people\"", "update \"people\" set", "MERGE INTO \"people\" USING dual"},
      {"PostgreSQL", "insert into \"people\"", "update \"people\" set", "WITH upsert AS (UPDATE \"people\""},
      {"SQL Server", "insert into [people]", "update [people] set", "if not exists (select 1 from [people]"},
      {"SQLite", "insert into [people]", "update [people] set", "INSERT INTO [people]"},
  };
  int n = 0;
  for (const auto& d : dialects) {
    // The number keeps the dialects' files apart, and the letter added below the modes: d0i, d0u,
    // d0r and d0s all belong to Access.
    const std::string tag = "d" + std::to_string(n++);
    EXPECT_EQ(RunPeople(tag + "i", d.Dialect, "Insert", "people"), 0) << d.Dialect;
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix; a match further on gives npos and fails.
    EXPECT_EQ(ReadText(Path(tag + "i.sql")).rfind(d.Insert, 0), 0u) << d.Dialect;
    EXPECT_EQ(RunPeople(tag + "u", d.Dialect, "Update", "people"), 0) << d.Dialect;
    EXPECT_EQ(ReadText(Path(tag + "u.sql")).rfind(d.Update, 0), 0u) << d.Dialect;
    EXPECT_EQ(RunPeople(tag + "r", d.Dialect, "", "people"), 0) << d.Dialect;
    std::string replaced = ReadText(Path(tag + "r.sql"));
    EXPECT_EQ(replaced.rfind("delete from ", 0), 0u) << d.Dialect;
    // The insert is looked for anywhere, since the delete stands before it.
    EXPECT_NE(replaced.find(d.Insert), std::string::npos) << d.Dialect;
    // The status is kept rather than checked at once, because the right value depends on the
    // dialect: 0 with an upsert statement, 1 without.
    const int upsert = RunPeople(tag + "s", d.Dialect, "Upsert", "people");
    if (d.Upsert) {
      EXPECT_EQ(upsert, 0) << d.Dialect;
      EXPECT_EQ(ReadText(Path(tag + "s.sql")).rfind(d.Upsert, 0), 0u) << d.Dialect;
    } else {
      EXPECT_EQ(upsert, 1) << d.Dialect;
      // Refused before the logon: the dialect has no upsert statement.
      EXPECT_NE(ReadText(Path(tag + "s.uld.log"))
                    .find("\"DestMode=Upsert\": the SQL dialect \"" + std::string(d.Dialect) +
                          "\" (DestDBType) has no upsert statement"),
                std::string::npos)
          << d.Dialect;
      // A refused run must not leave even an empty script behind.
      EXPECT_FALSE(std::filesystem::exists(Path(tag + "s.sql"))) << d.Dialect;
    }
  }
}

TEST_F(TSqlSessionTest, AnUpdateWithoutItsKeyColumnFailsTheItem) {
  // "nope" is no field of the people documents, so an update would have nothing to match its rows
  // by. The run ends with status 1, names the key in its log and leaves no script.
  EXPECT_EQ(RunPeople("nokey", "PostgreSQL", "Update", "people", "UTF-8", "nope"), 1);
  EXPECT_NE(ReadText(Path("nokey.uld.log")).find("Update key column not found among the columns: \"nope\""),
            std::string::npos)
      << ReadText(Path("nokey.uld.log"));
  EXPECT_FALSE(std::filesystem::exists(Path("nokey.sql")));
}

TEST_F(TSqlSessionTest, AnExistingScriptBecomesTheBackup) {
  ASSERT_EQ(RunPeople("again", "SQLite", "Insert", "first"), 0);
  // Has to be read before the second run, which writes to the same path.
  const std::string first = ReadText(Path("again.sql"));
  ASSERT_EQ(RunPeople("again", "SQLite", "Insert", "second"), 0);
  // The backup must equal the first script in full, while the new script names the second table,
  // which shows that the two were not swapped or joined.
  EXPECT_EQ(ReadText(Path("again.sql.bak")), first);
  EXPECT_NE(ReadText(Path("again.sql")).find("[second]"), std::string::npos);
}

TEST_F(TSqlSessionTest, ManyCollectionsGoIntoOneScriptOrOneScriptEach) {
  ASSERT_EQ(Run("many.uls", {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Sql",
                             "SelectedItems=people,other", "DestFile=" + Path("many.sql"), "Encoding=UTF-8",
                             "DestDBType=SQLite", "DestTable=all_people", "DestMode=Insert"}),
            0)
      << ReadText(Path("many.uls.log"));
  const std::string many = ReadText(Path("many.sql"));
  size_t statements = 0;
  for (size_t at = many.find("insert into [all_people]"); at != std::string::npos;
       at = many.find("insert into [all_people]", at + 1))
    ++statements;
  // Two collections of four documents each, one insert per document: 2 x 4 = 8. Both go into the
  // single table named by DestTable.
  EXPECT_EQ(statements, 8u) << many;

  // No DestTable is given here, so each table takes the name of its collection, as the openings
  // checked below show.
  ASSERT_EQ(Run("each.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                             "DestType=SqlSet", "SelectedItems=people,other,empty", "Collections=people,other,empty",
                             "DestFolder=" + Path("each"), "Encoding=UTF-8", "DestDBType=MySQL", "DestMode=Insert"}),
            0)
      << ReadText(Path("each.ula.log"));
  EXPECT_EQ(ReadText(Path("each/people.sql")).rfind("insert into `people` ", 0), 0u);
  EXPECT_EQ(ReadText(Path("each/other.sql")).rfind("insert into `other` ", 0), 0u);
  // A collection without documents still gets its file, with nothing in it. Existence is checked
  // apart from the content, so that a missing file cannot pass for an empty one.
  EXPECT_TRUE(std::filesystem::exists(Path("each/empty.sql")));
  EXPECT_EQ(ReadText(Path("each/empty.sql")), "");
}

// Collections alike but for letter case, one script each, load one after the other into one SQLite
// database: each into its own table, the renamed one said.
TEST_F(TSqlSessionTest, ASetsTablesStayApartInOneDatabase) {
  // DestMode is left out, so each script starts with a delete. If both wrote to one table, the
  // second script would remove the row of the first, and the judge would miss "upper".
  ASSERT_EQ(
      Run("twins.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=SqlSet",
                        "SelectedItems=Users,users", "Collections=Users,users", "IncludeMongoID=1",
                        "DestFolder=" + Path("twins"), "Encoding=UTF-8", "DestDBType=SQLite"}),
      0)
      << ReadText(Path("twins.ula.log"));
  EXPECT_NE(ReadText(Path("twins.ula.log"))
                .find("Table name renamed in \"" + Path("twins/users.sql") +
                      "\", since SQLite does not tell table names apart by the letter case of A to Z: \"users\" as "
                      "\"users_2\""),
            std::string::npos)
      << ReadText(Path("twins.ula.log"));
  std::vector<TJudgeCase> cases;
  // Only the table is renamed, not the file: users.sql fills users_2. File and table are therefore
  // listed separately.
  const struct {
    const char* File;
    const char* Table;
    TRows Rows;
  } scripts[] = {{"Users", "Users", {{"1", "upper"}}}, {"users", "users_2", {{"2", "lower"}}}};
  for (const auto& s : scripts) {
    TJudgeCase c;
    c.Name = std::string("twin_") + s.Table;
    c.Script = Path("twins/" + std::string(s.File) + ".sql");
    c.Spec.Table = s.Table;
    c.Spec.Columns = {"_id", "name"};
    c.Spec.Rows = s.Rows;
    c.Kinds = {"int", "text"};
    cases.push_back(c);
  }
  std::string out;
  EXPECT_EQ(RunSqlJudge("sqlite", cases, Folder, out), 0) << out;
}

// The statements of a script, in the order of their text.
std::vector<std::string> SortedStatements(const std::string& script) {
  std::vector<std::string> statements;
  // A statement ends with a semicolon and CR LF, three characters, hence the step of 3. Text after
  // the last terminator is dropped, so a script without one gives an empty list. A value holding
  // that same sequence would be split.
  for (size_t at = 0, end; (end = script.find(";\r\n", at)) != std::string::npos; at = end + 3)
    statements.push_back(script.substr(at, end - at));
  // The collections hold the same records in different orders; sorting makes their statements
  // comparable one by one.
  std::sort(statements.begin(), statements.end());
  return statements;
}

TEST_F(TSqlSessionTest, ADateColumnStaysADateWhereverItsNullsAre) {
  const TRows dates = {{"1", "2021-11-17T15:43:06.751", "a"}, {"2", "2020-02-29T00:00:00.000", "b"}};
  // The same three rows are expected for a null and for a missing field, in whatever order the
  // collection holds them.
  const TRows withNull = {dates[0], dates[1], {"3", "null", "c"}};
  // Each collection loads into a table of its name.
  const struct {
    const char* Collection;
    TRows Rows;
  } collections[] = {
      {"null_first", withNull},
      {"null_middle", withNull},
      {"null_last", withNull},
      {"missing_last", withNull},
      {"nulls_only", {{"1", "null", "a"}, {"2", "null", "b"}}},
  };
  const char* kDialects[] = {"Access", "DB2", "DBF", "MySQL", "Oracle", "PostgreSQL", "SQL Server", "SQLite"};
  for (size_t d = 0; d < std::size(kDialects); ++d) {
    const std::string dialect = kDialects[d];
    // Starts empty for each dialect and takes the statements of null_first, the first collection
    // in the list. The later collections are compared with it, so that entry has to stay first.
    std::vector<std::string> control;
    for (const auto& c : collections) {
      // Collection plus dialect index, such as null_last7 for SQLite. The judging loop further
      // down rebuilds the same names to find the scripts.
      const std::string name = c.Collection + std::to_string(d);
      ASSERT_EQ(RunPeople(name, dialect, "Insert", c.Collection, "UTF-8", "_id", c.Collection), 0)
          << ReadText(Path(name + ".uld.log"));
      // This collection has other records, so its statements cannot match the control. Its script
      // is still written, for the databases to load below.
      if (std::string(c.Collection) == "nulls_only") continue;
      std::string script = ReadText(Path(name + ".sql"));
      // The table name is the one intended difference between the scripts, so it is replaced by
      // "t" before comparing. The position need not move on after a replacement: the "t" put there
      // cannot match again, and the text gets shorter each time.
      for (size_t at = 0; (at = script.find(c.Collection, at)) != std::string::npos;)
        script.replace(at, std::strlen(c.Collection), "t");
      // Wherever the null is, each record's date is written as with the null first.
      const std::vector<std::string> statements = SortedStatements(script);
      ASSERT_EQ(statements.size(), 3u) << name;
      if (control.empty()) control = statements;
      EXPECT_EQ(statements, control) << name;
      // Dialects whose dates keep whole seconds say so, as for any date column.
      if (dialect == "Access" || dialect == "DBF") {
        // Of the two dates only 15:43:06.751 has milliseconds to lose; the other is midnight
        // exactly. The count is therefore 1 in each of the compared collections.
        EXPECT_NE(ReadText(Path(name + ".uld.log")).find("1 value lost its milliseconds"), std::string::npos)
            << name << ": " << ReadText(Path(name + ".uld.log"));
      }
    }
  }
  // The databases load every date into a typed column; a column of nulls only stays nulls.
  const struct {
    const char* Engine;
    // Index into kDialects: 7 is SQLite, 5 PostgreSQL and 3 MySQL, whose script MariaDB loads.
    // Reordering that list would hand an engine the scripts of another dialect.
    size_t Dialect;
  } engines[] = {{"sqlite", 7}, {"postgres", 5}, {"mariadb", 3}};
  for (const auto& e : engines) {
    std::vector<TJudgeCase> cases;
    for (const auto& c : collections) {
      TJudgeCase judged;
      // Nothing is exported here; the scripts come from the loop above, which must have run for
      // each dialect first.
      judged.Name = c.Collection + std::to_string(e.Dialect);
      judged.Script = Path(judged.Name + ".sql");
      judged.Spec.Table = c.Collection;
      judged.Spec.Columns = {"_id", "shipped", "item"};
      judged.Spec.Rows = c.Rows;
      judged.Kinds = {"int", "date", "text"};
      cases.push_back(judged);
    }
    std::string out;
    EXPECT_EQ(RunSqlJudge(e.Engine, cases, Folder, out), 0) << e.Engine << ":\n" << out;
  }
}

TEST_F(TSqlSessionTest, AFieldWithoutANameGetsOneOfItsOwnAndTheRunSaysSo) {
  // The databases that judge take an upsert over a row that is there already.
  const struct {
    const char* Dialect;
    const char* Mode;
    const char* Engine;  ///< nullptr: no database judges the script
  } dialects[] = {
      {"Access", "Insert", nullptr},     {"DB2", "Upsert", nullptr},     {"DBF", "Insert", nullptr},
      {"MySQL", "Upsert", "mariadb"},    {"Oracle", "Upsert", nullptr},  {"PostgreSQL", "Upsert", "postgres"},
      {"SQL Server", "Update", nullptr}, {"SQLite", "Upsert", "sqlite"},
  };
  for (size_t d = 0; d < std::size(dialects); ++d) {
    const auto& dialect = dialects[d];
    SCOPED_TRACE(dialect.Dialect);
    const std::string name = "blank" + std::to_string(d);
    // Written without the Run helper, which allows 50 errors and does not hand back stderr. Here
    // no error is allowed, and the message on stderr is checked too. The log is name + ".log",
    // without the session's extension.
    WriteLines(Path(name + ".uld"),
               {"[Export]", "ErrorsToAllow=0", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                "DestType=Sql", "SourceCollection=blank", "IncludeMongoID=1", "DestFile=" + Path(name + ".sql"),
                "Encoding=UTF-8", "DestDBType=" + std::string(dialect.Dialect), "DestTable=blank",
                "DestMode=" + std::string(dialect.Mode), "DestUpdateKey=_id"});
    std::string err;
    ASSERT_EQ(RunLodestrand({"session=" + Path(name + ".uld"), "logfile=" + Path(name + ".log"), "Host=127.0.0.1",
                             "Port=" + std::to_string(Server->Port()), "Database=shop"},
                            Folder, nullptr, &err),
              0)
        << ReadText(Path(name + ".log"));
    const std::string script = ReadText(Path(name + ".sql"));
    // Traces a nameless column would leave: an empty pair of quotes in each style, or, where names
    // are unquoted, a gap next to a comma, bracket or equals sign.
    for (const char* empty : {"\"\"", "``", "[]", "(,", ",,", ",)", "set ,", "(=", ",="})
      EXPECT_EQ(script.find(empty), std::string::npos) << empty << " in\n" << script;
    // The empty name would become "_", but the next field already has that name, so "_2" is added
    // to it: "_" + "_2" = "__2".
    EXPECT_NE(script.find("__2"), std::string::npos) << script;
    // Said once, in the log and on stderr.
    const std::string said =
        "Fields renamed in \"" + Path(name + ".sql") + "\", since no SQL column can be nameless: \"\" as \"__2\"";
    const std::string log = ReadText(Path(name + ".log"));
    EXPECT_NE(log.find(said), std::string::npos) << log;
    // First and last occurrence being the same means the message stands there once. The check
    // before it is needed, because with no occurrence both searches give npos and would also be
    // equal.
    EXPECT_EQ(log.find(said), log.rfind(said)) << log;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << err;
    if (!dialect.Engine) continue;
    // The database takes the script, each value in its column.
    TJudgeCase c;
    c.Name = name;
    c.Script = Path(name + ".sql");
    c.Spec.Table = "blank";
    // The renamed column keeps the place of the nameless field, between _id and "_". The distinct
    // values in each row show whether the two columns were swapped.
    c.Spec.Columns = {"_id", "__2", "_", "name"};
    c.Spec.Rows = {{"1", "nameless", "under", "x"}, {"2", "it's \"2\"", "u2", "y"}};
    c.Kinds = {"int", "text", "text", "text"};
    // Key 2 is there already and key 1 is not, so the upsert has to update one row and insert the
    // other, and no "old" may remain.
    c.Before = {{"2", "old", "old", "old"}};
    std::string out;
    EXPECT_EQ(RunSqlJudge(dialect.Engine, {c}, Folder, out), 0) << out;
  }
}

}  // namespace
