// SQL sessions of every kind and mode run from the command line against lds-test-mongod; SQLite
// loads the SQLite scripts and compares every row with the documents.
#include "engine/outputs/USqlExportOptions.h"

#include <gtest/gtest.h>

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
const std::vector<std::string> kKinds = {"int", "text", "int", "date", "float"};
const TRows kRows = {
    {"1", "O'Neil; --", "9223372036854775807", "2020-01-02T00:00:00.000", "1.5"},
    {"2", "back\\slash :p_name_0 `x` [y] \"z\"", "-5", "2021-12-31T23:59:59.999", "0.25"},
    {"3", "null", "null", "null", "null"},
    {"4", "Zo\u00eb \U0001F680", "7", "2020-06-15T12:00:00.000", "-2"},
};
const TRows kOld = {{"1", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"2", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"3", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"4", "old", "0", "1990-01-01T00:00:00.000", "0"},
                    {"100", "keep", "0", "1990-01-01T00:00:00.000", "0"}};

class TSqlSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Data = MakeDataDir({{"shop/people", kPeople}, {"shop/other", kPeople}, {"shop/empty", ""}});
    Server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", Data});
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // Writes the session (kind by extension) with the lines and runs it; the exit status.
  int Run(const std::string& name, const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"[Export]", "ErrorsToAllow=50"};
    all.insert(all.end(), lines.begin(), lines.end());
    WriteLines(Path(name), all);
    return RunLodestrand({"session=" + Path(name), "logfile=" + Path(name + ".log"), "Host=127.0.0.1",
                          "Port=" + std::to_string(Server->Port()), "Database=shop"},
                         Folder);
  }
  int RunPeople(const std::string& name, const std::string& dialect, const std::string& mode, const std::string& table,
                const std::string& encoding = "UTF-8", const std::string& key = "_id") {
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Sql",
                                      "SourceCollection=people",
                                      "IncludeMongoID=1",
                                      "DestFile=" + Path(name + ".sql"),
                                      "Encoding=" + encoding,
                                      "DestDBType=" + dialect,
                                      "DestTable=" + table,
                                      "DestUpdateKey=" + key};
    if (!mode.empty()) lines.push_back("DestMode=" + mode);
    return Run(name + ".uld", lines);
  }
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
    const std::string table = std::string("t_") + r.Name;
    ASSERT_EQ(RunPeople(r.Name, "SQLite", r.Mode, table, r.Encoding), 0)
        << ReadText(Path(std::string(r.Name) + ".uld.log"));
    cases.push_back(Case(r.Name, table, r.Before, r.Keep));
  }
  std::string out;
  EXPECT_EQ(RunSqlJudge("sqlite", cases, Folder, out), 0) << out;
}

TEST_F(TSqlSessionTest, EveryDialectWritesEveryMode) {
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
      {"SQLite", "insert into [people]", "update [people] set", "INSERT OR REPLACE INTO [people]"},
  };
  int n = 0;
  for (const auto& d : dialects) {
    const std::string tag = "d" + std::to_string(n++);
    EXPECT_EQ(RunPeople(tag + "i", d.Dialect, "Insert", "people"), 0) << d.Dialect;
    EXPECT_EQ(ReadText(Path(tag + "i.sql")).rfind(d.Insert, 0), 0u) << d.Dialect;
    EXPECT_EQ(RunPeople(tag + "u", d.Dialect, "Update", "people"), 0) << d.Dialect;
    EXPECT_EQ(ReadText(Path(tag + "u.sql")).rfind(d.Update, 0), 0u) << d.Dialect;
    EXPECT_EQ(RunPeople(tag + "r", d.Dialect, "", "people"), 0) << d.Dialect;
    std::string replaced = ReadText(Path(tag + "r.sql"));
    EXPECT_EQ(replaced.rfind("delete from ", 0), 0u) << d.Dialect;
    EXPECT_NE(replaced.find(d.Insert), std::string::npos) << d.Dialect;
    const int upsert = RunPeople(tag + "s", d.Dialect, "Upsert", "people");
    if (d.Upsert) {
      EXPECT_EQ(upsert, 0) << d.Dialect;
      EXPECT_EQ(ReadText(Path(tag + "s.sql")).rfind(d.Upsert, 0), 0u) << d.Dialect;
    } else {
      EXPECT_EQ(upsert, 1) << d.Dialect;
      EXPECT_NE(ReadText(Path(tag + "s.uld.log")).find("Abstract Error"), std::string::npos) << d.Dialect;
      EXPECT_FALSE(std::filesystem::exists(Path(tag + "s.sql"))) << d.Dialect;
    }
  }
}

TEST_F(TSqlSessionTest, AnUpdateWithoutItsKeyColumnFailsTheItem) {
  EXPECT_EQ(RunPeople("nokey", "PostgreSQL", "Update", "people", "UTF-8", "nope"), 1);
  EXPECT_NE(ReadText(Path("nokey.uld.log")).find("Update key column not found among the columns: \"nope\""),
            std::string::npos)
      << ReadText(Path("nokey.uld.log"));
  EXPECT_FALSE(std::filesystem::exists(Path("nokey.sql")));
}

TEST_F(TSqlSessionTest, AnExistingScriptBecomesTheBackup) {
  ASSERT_EQ(RunPeople("again", "SQLite", "Insert", "first"), 0);
  const std::string first = ReadText(Path("again.sql"));
  ASSERT_EQ(RunPeople("again", "SQLite", "Insert", "second"), 0);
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
  EXPECT_EQ(statements, 8u) << many;

  ASSERT_EQ(Run("each.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                             "DestType=SqlSet", "SelectedItems=people,other,empty", "Collections=people,other,empty",
                             "DestFolder=" + Path("each"), "Encoding=UTF-8", "DestDBType=MySQL", "DestMode=Insert"}),
            0)
      << ReadText(Path("each.ula.log"));
  EXPECT_EQ(ReadText(Path("each/people.sql")).rfind("insert into `people` ", 0), 0u);
  EXPECT_EQ(ReadText(Path("each/other.sql")).rfind("insert into `other` ", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(Path("each/empty.sql")));
  EXPECT_EQ(ReadText(Path("each/empty.sql")), "");
}

}  // namespace
