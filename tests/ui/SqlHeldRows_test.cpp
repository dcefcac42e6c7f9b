// Update and upsert scripts change rows a table holds already: a collection none of whose documents
// holds a chosen field ("city", renamed "town" in the data) is refused, and its destination keeps the
// previous script and its backup byte for byte, so loading it into PostgreSQL or SQLite leaves every
// row's city as it was (tests/ui/data/sql_held.py); a document lacking a field the others hold still
// writes its null. Sessions that no table could take are refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "MongoTestUtil.h"
#include "RunFixture.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kJudge = std::string(LDS_TEST_DATA_DIR) + "/sql_held.py";
const std::string kPrevious = "update t set name='earlier' where code=1;\r\n";
const std::string kBackup = "-- the last good backup\r\n";

class TSqlHeldRowsTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    ServeDataSet({kJudge, "data"});
  }
  std::vector<std::string> UpdateKeys(const std::string& dialect, const std::string& mode) {
    return {"Encoding=UTF-8",     "DestDBType=" + dialect, "DestMode=" + mode,
            "DestUpdateKey=code", "MapColumns=1",          "Fields=code#code##|name#name##|city#city##"};
  }
};

std::string Refusal(const std::string& collection, const std::string& mode) {
  return "\"" + collection + "\": no document holds the chosen field \"city\" (the column \"city\"), so each " + mode +
         " would set that column to null in every row it finds: the item is refused and its file not written";
}

}  // namespace

// Run twice over a previous script, as a task runs: the script and its backup stay byte for byte,
// also where the update key itself was renamed and every record is refused.
// Loaded afterwards, the table's rows keep their cities. A collection of 12 documents learns that no
// document holds the field only after the sample of 10; one of 3 within it: both are refused.
TEST_F(TSqlHeldRowsTest, AnUpdateOfAFieldNoDocumentHoldsIsRefused) {
  const struct {
    const char* dialect;
    const char* mode;
    const char* collection;
    bool previous;     ///< a previous script and backup stand at the destination
    const char* want;  ///< what the table holds once the destination's script is loaded
  } cases[] = {
      {"PostgreSQL", "Update", "people", true, "kept"},  {"PostgreSQL", "Upsert", "people", false, ""},
      {"PostgreSQL", "Update", "few", true, "kept"},     {"SQLite", "Update", "people", true, "kept"},
      {"SQLite", "Upsert", "few", true, "kept"},         {"SQLite", "Update", "people", false, ""},
      {"PostgreSQL", "Update", "gaps", false, "update"}, {"SQLite", "Upsert", "gaps", true, "upsert"},
      {"PostgreSQL", "Update", "rekeyed", true, "kept"}, {"SQLite", "Upsert", "rekeyed", true, "kept"},
  };
  std::map<std::string, std::vector<std::string>> judged;
  int n = 0;
  for (const auto& c : cases) {
    const std::string where = std::string(c.dialect) + " " + c.mode + " of " + c.collection +
                              (c.previous ? ", over a previous script" : ", no previous script");
    SCOPED_TRACE(where);
    const std::string name = "held" + std::to_string(++n);
    const std::string out = Path(name + ".sql");
    if (c.previous) {
      WriteFile(out, kPrevious);
      WriteFile(out + ".bak", kBackup);
    }
    std::vector<std::string> keys = {"ConvertType=MongoCollectionToFile",
                                     "SourceType=MongoCollection",
                                     "SourceCollection=" + std::string(c.collection),
                                     "DestType=Sql",
                                     "DestTable=t",
                                     "DestFile=" + out};
    const std::vector<std::string> update = UpdateKeys(c.dialect, c.mode);
    keys.insert(keys.end(), update.begin(), update.end());
    const std::string session = Session(name + ".uld", keys);
    const bool refused = std::string(c.want) != "update" && std::string(c.want) != "upsert";
    for (int run = 0; run < (refused && c.previous ? 2 : 1); ++run) {
      EXPECT_EQ(RunSession(session, "held"), refused ? 1 : 0) << Err;
      if (refused && std::string(c.collection) == "rekeyed") {
        // The key no document holds refuses every record: no record written, the previous script kept.
        EXPECT_NE(Err.find("The item wrote no record: every record it read was refused; the previous file \"" + out +
                           "\" was left as it was, and its \".bak\" too"),
                  std::string::npos)
            << Err;
      } else if (refused) {
        EXPECT_NE(Err.find(Refusal(c.collection, c.mode)), std::string::npos) << Err;
        EXPECT_NE(Err.find(c.previous ? "The item was refused; the previous file \"" + out +
                                            "\" was left as it was, and its \".bak\" too"
                                      : "The item was refused; no file \"" + out + "\" was made"),
                  std::string::npos)
            << Err;
      } else {
        // A document that lacks the field while others hold it: its null, said as before, no refusal.
        EXPECT_EQ(Err.find("no document holds"), std::string::npos) << Err;
      }
    }
    if (refused && c.previous) {
      EXPECT_EQ(ReadFileBytes(out), kPrevious);
      EXPECT_EQ(ReadFileBytes(out + ".bak"), kBackup);
    }
    if (!c.previous) {
      EXPECT_EQ(std::filesystem::exists(out), !refused);
    } else if (!refused) {
      EXPECT_EQ(ReadFileBytes(out + ".bak"), kPrevious);
    }
    for (const std::string& entry : Entries(Folder)) EXPECT_FALSE(entry.starts_with(".")) << entry;
    if (std::filesystem::exists(out))
      judged[std::string(c.dialect) == "SQLite" ? "sqlite" : "postgres"].push_back(out + "|" + c.want);
  }
  for (const auto& [engine, scripts] : judged) {
    std::vector<std::string> args = {kJudge, "judge", engine};
    args.insert(args.end(), scripts.begin(), scripts.end());
    std::string said;
    EXPECT_EQ(RunPython(args, said), 0) << said;
  }
}

// A .ula writes a file per collection: the one that lacks the field is refused alone, the other's
// file is written with its one null; the run ends non-zero. A .uls's one file is not put in place.
TEST_F(TSqlHeldRowsTest, EachFileOfASetIsRefusedAlone) {
  std::filesystem::create_directories(Path("out"));
  std::vector<std::string> keys = {"ConvertType=MongoCollectionSetToFileSet",
                                   "SourceType=MongoCollectionSet",
                                   "DestType=SqlSet",
                                   "SelectedItems=people,gaps",
                                   "Collections=people,gaps",
                                   "DestFolder=" + Path("out"),
                                   "FileType=sql"};
  const std::vector<std::string> update = UpdateKeys("SQLite", "Update");
  keys.insert(keys.end(), update.begin(), update.end());
  EXPECT_EQ(RunSession(Session("set.ula", keys), "held"), 1) << Err;
  EXPECT_NE(Err.find(Refusal("people", "Update")), std::string::npos) << Err;
  EXPECT_EQ(Entries(Path("out")), std::vector<std::string>{"gaps.sql"});
  // SQLite loads the script over rows of every code: only the document lacking the field nulls its row's city.
  std::string rows;
  EXPECT_EQ(RunPython({"-c",
                       "import sqlite3, sys\n"
                       "db = sqlite3.connect(':memory:')\n"
                       "db.execute('create table gaps (code integer primary key, name text, city text)')\n"
                       "db.executemany('insert into gaps values (?, ?, ?)', [(1, 'a', 'x'), (2, 'b', 'y'), (3, 'c', "
                       "'z'), (4, 'd', 'w')])\n"
                       "db.executescript(open(sys.argv[1], encoding='utf-8').read())\n"
                       "print(sorted(db.execute('select * from gaps').fetchall()))",
                       Path("out/gaps.sql")},
                      rows),
            0)
      << rows;
  EXPECT_EQ(rows, "[(1, 'Ann2', 'Oslo2'), (2, 'Bob2', None), (3, 'Cy', 'Lima'), (4, 'd', 'w')]\n");
  // A .uls writes one file: the collection that lacks the field keeps it from its place, over a
  // previous script or none.
  for (const bool previous : {true, false}) {
    SCOPED_TRACE(previous ? "a .uls over a previous script" : "a .uls, no previous script");
    const std::string out = Path(previous ? "one.sql" : "none.sql");
    if (previous) {
      WriteFile(out, kPrevious);
      WriteFile(out + ".bak", kBackup);
    }
    keys = {"ConvertType=MongoCollectionSetToFile",
            "SourceType=MongoCollectionSet",
            "DestType=Sql",
            "SelectedItems=gaps,people",
            "DestTable=t",
            "DestFile=" + out};
    keys.insert(keys.end(), update.begin(), update.end());
    EXPECT_EQ(RunSession(Session("one.uls", keys), "held"), 1) << Err;
    EXPECT_NE(Err.find(Refusal("people", "Update")), std::string::npos) << Err;
    if (previous) {
      EXPECT_EQ(ReadFileBytes(out), kPrevious);
      EXPECT_EQ(ReadFileBytes(out + ".bak"), kBackup);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    for (const std::string& entry : Entries(Folder)) EXPECT_FALSE(entry.starts_with(".")) << entry;
  }
}

// Before the logon: a script of one file without "DestTable" (its statements would name a table of
// no name); after the columns are known and before the file is touched: more columns than the
// dialect's tables hold. The previous script stays.
TEST_F(TSqlHeldRowsTest, WhatNoTableTakesIsRefusedBeforeWriting) {
  const struct {
    const char* dialect;
    const char* table;  ///< "" for no DestTable line
    const char* said;
  } cases[] = {
      {"SQLite", "", "has no \"DestTable\" (the table the script's statements name)"},
      {"PostgreSQL", "", "has no \"DestTable\" (the table the script's statements name)"},
      {"SQLite", "t", "Field count (2001) is more than the SQLite table max column count 2000"},
      {"PostgreSQL", "t", "Field count (2001) is more than the PostgreSQL table max column count 1600"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialect) + (*c.table ? "" : ", no DestTable"));
    const std::string name = "wide" + std::to_string(++n);
    const std::string out = Path(name + ".sql");
    WriteFile(out, kPrevious);
    std::vector<std::string> keys = {"ConvertType=MongoCollectionToFile",
                                     "SourceType=MongoCollection",
                                     "SourceCollection=wide",
                                     "DestType=Sql",
                                     "IncludeMongoID=1",
                                     "Encoding=UTF-8",
                                     "DestDBType=" + std::string(c.dialect),
                                     "DestFile=" + out};
    if (*c.table) keys.push_back("DestTable=" + std::string(c.table));
    EXPECT_EQ(RunSession(Session(name + ".uld", keys), "held"), 1) << Err;
    EXPECT_NE(Err.find(c.said), std::string::npos) << Err;
    EXPECT_EQ(ReadFileBytes(out), kPrevious);
    EXPECT_FALSE(std::filesystem::exists(out + ".bak"));
    for (const std::string& entry : Entries(Folder)) EXPECT_FALSE(entry.starts_with(".")) << entry;
  }
}
