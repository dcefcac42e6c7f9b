// What each way an item ends does to its file, with real processes of the program against
// lds-test-mongod: the error limit, a choice of columns none of whose fields any document holds and
// an item whose every record the writer refused, in a file of its own (CSV, SQL, .xlsx) and a set's file, over a
// previous file and its backup or none; judged by the files' bytes and their readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "ShellTestSupport.h"
#include "TempHome.h"
#include "core/UFileUtils.h"

using namespace lds;
using namespace lds::test;

namespace {

// {_id, name, qty} for first..last; from `nanFrom` on qty is NaN, which no SQL dialect but
// PostgreSQL writes: those records are refused rows.
std::string Documents(int first, int last, int nanFrom = 0) {
  std::string json;
  for (int i = first; i <= last; ++i) {
    const std::string qty = nanFrom && i >= nanFrom ? "{\"$numberDouble\": \"NaN\"}" : std::to_string(i);
    json += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\", \"qty\": " + qty + "}\n";
  }
  return json;
}

class TRunFatesTest : public TRunFixture {};

}  // namespace

TEST_F(TRunFatesTest, OnlyAnItemReadWholeReplacesThePreviousFile) {
  // Every record of "allnan" holds a NaN: the writer refuses them all.
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(1, 300)},
                                             {"shop/nan", Documents(1001, 1300, 1101)},
                                             {"shop/allnan", Documents(2001, 2010, 2001)}})});
  std::string made;
  ASSERT_EQ(
      RunPython({"-c",
                 "import sys, openpyxl\n"
                 "wb = openpyxl.Workbook(); wb.active.title = 'Data'; wb.active['A1'] = 'old'; wb.save(sys.argv[1])",
                 Path("old.xlsx")},
                made),
      0)
      << made;
  enum TEnding { ErrorLimit, NothingChosen, NoneWritten };
  struct Case {
    std::string file;
    TEnding ending;
    bool set;  ///< a .uls of docs, then the collection that ends so
    bool previous;
  } cases[] = {
      {"out.sql", ErrorLimit, false, true},       {"out.sql", ErrorLimit, false, false},
      {"out.csv", NothingChosen, false, true},    {"out.csv", NothingChosen, false, false},
      {"out.sql", NothingChosen, false, true},    {"book.xlsx", NothingChosen, false, true},
      {"book.xlsx", NothingChosen, false, false}, {"all.sql", ErrorLimit, true, true},
      {"all.sql", ErrorLimit, true, false},       {"out.sql", NoneWritten, false, true},
      {"out.sql", NoneWritten, false, false},     {"all.sql", NoneWritten, true, true},
  };
  for (const Case& c : cases) {
    const bool sql = c.file.ends_with(".sql"), book = c.file.ends_with(".xlsx");
    SCOPED_TRACE(c.file +
                 (c.ending == ErrorLimit      ? ", the error limit"
                  : c.ending == NothingChosen ? ", nothing chosen held"
                                              : ", every record refused") +
                 (c.set ? ", a set's file" : "") + (c.previous ? ", over a previous file" : ", no previous file"));
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path("files/" + c.file);
    const std::string previous = book ? ReadFileBytes(Path("old.xlsx")) : std::string("the previous file\n");
    const std::string backup = "the last good backup\n";
    if (c.previous) {
      WriteFile(out, previous);
      WriteFile(out + ".bak", backup);
    }
    const std::string source = c.ending == ErrorLimit ? "nan" : c.ending == NoneWritten ? "allnan" : "docs";
    std::vector<std::string> keys = {"DestFile=" + out, "Encoding=UTF-8", "ErrorsToAllow=50"};
    if (c.ending != NothingChosen) keys.push_back("IncludeMongoID=1");
    if (c.set)
      keys.insert(keys.end(), {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                               "SelectedItems=docs," + source});
    else
      keys.insert(keys.end(),
                  {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=" + source});
    if (sql) keys.insert(keys.end(), {"DestType=Sql", "DestDBType=SQLite", "DestTable=docs"});
    if (book) keys.insert(keys.end(), {"DestType=Excel", "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=1"});
    if (c.file.ends_with(".csv"))
      keys.insert(keys.end(), {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
    if (c.ending == NothingChosen) keys.insert(keys.end(), {"MapColumns=1", "Fields=Customer#nosuch##"});
    const std::string session = Session(c.set ? "run.uls" : "run.uld", keys);
    std::filesystem::remove(session + ".log");
    // Twice, as a task runs: the second run must not push the last good copy out of the backup.
    for (int run = 0; run < (c.previous ? 2 : 1); ++run) {
      std::string err;
      EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
      if (run == 0 && c.previous) {
        const std::string kept = "the previous file \"" + out + "\" was left as it was, and its \".bak\" too";
        EXPECT_NE(err.find(kept), std::string::npos) << err;
        if (c.ending == NoneWritten && !c.set) {
          EXPECT_NE(err.find("The item wrote no record: every record it read was refused; " + kept +
                             ", as an item that wrote no record never replaces a file"),
                    std::string::npos)
              << err;
        }
      }
    }
    const auto log = LogTexts(session + ".log");
    std::string said;
    for (const std::string& line : log) said += line + "\n";
    if (c.previous) {
      EXPECT_TRUE(ReadFileBytes(out) == previous) << "the previous file changed";
      EXPECT_TRUE(ReadFileBytes(out + ".bak") == backup) << "the backup changed";
      EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << said;
      if (c.set && c.ending == NoneWritten) {
        EXPECT_NE(said.find("The collection \"allnan\" failed; the previous file"), std::string::npos) << said;
        EXPECT_TRUE(Contains(log, "Succeeded 0 collections")) << said;
      } else if (c.set) {
        // The collection stopped at the limit with its first 100 records in the file: never "none of" it.
        EXPECT_NE(said.find("The collection \"nan\" failed part-way; the previous file"), std::string::npos) << said;
        EXPECT_TRUE(Contains(log, "Succeeded 0 collections")) << said;
      }
    } else {
      EXPECT_FALSE(std::filesystem::exists(out + ".bak"));
      if (c.ending == NoneWritten) {
        // A script without a statement where there was none: there, and said.
        EXPECT_EQ(ReadIds("sqlite", out, "docs"), "");
        EXPECT_TRUE(Contains(log, "The item wrote no record: every record it read was refused; the file \"" + out +
                                      "\" holds the 0 records written"))
            << said;
      } else if (c.ending == ErrorLimit) {
        // The first 100 documents of "nan" hold numbers; the limit stops the item after 51 refused rows.
        const std::string ids = c.set ? Ids(1, 300) + "," + Ids(1001, 1100) : Ids(1001, 1100);
        EXPECT_EQ(ReadIds("sqlite", out, "docs"), ids);
        EXPECT_TRUE(Contains(log, std::string("Total Convert Records: ") + (c.set ? "400" : "100"))) << said;
        if (c.set) {
          EXPECT_TRUE(Contains(log, "The collection \"nan\" failed part-way; the file \"" + out +
                                        "\" holds 400 records, of \"nan\" only those written before the failure"))
              << said;
          EXPECT_TRUE(Contains(log, "Succeeded 1 collection")) << said;
          EXPECT_TRUE(Contains(log, "Failed (partly) collections:")) << said;
        } else {
          EXPECT_TRUE(Contains(log, "The item stopped at the error limit; the file \"" + out +
                                        "\" holds the 100 records written before it stopped"))
              << said;
        }
      } else if (book) {
        std::string header;
        EXPECT_EQ(RunPython({"-c",
                             "import sys, openpyxl\n"
                             "print(openpyxl.load_workbook(sys.argv[1]).worksheets[0]['A1'].value)",
                             out},
                            header),
                  0)
            << header;
        EXPECT_EQ(header, "Customer\n");
      } else {
        // A file of nulls where there was none: there, and said.
        EXPECT_TRUE(std::filesystem::exists(out));
        EXPECT_NE(said.find("held none of its chosen fields; the file"), std::string::npos) << said;
      }
    }
    if (c.ending == NothingChosen) {
      EXPECT_NE(said.find("none of its fields reached the file"), std::string::npos) << said;
    }
    // No temporary or lock file is left beside them.
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

// A .ula that names a collection twice exports it twice, and the summary counts each.
TEST_F(TRunFatesTest, ACollectionListedTwiceIsCountedTwice) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(1, 3)}, {"shop/other", Documents(4, 5)}})});
  std::filesystem::create_directories(Path("out"));
  const std::string list = "docs,other,docs";
  const std::string session =
      Session("twice.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                            "DestType=JsonSet", "SelectedItems=" + list, "Collections=" + list, "IncludeMongoID=1",
                            "DestFolder=" + Path("out"), "FileType=json", "Encoding=UTF-8"});
  std::string err;
  EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
  const auto log = LogTexts(session + ".log");
  for (const char* line : {"Total Convert Records: 8", "Total 3 collections", "Converted 3 collections",
                           "Succeeded 3 collections", "Failed (partly) 0 collections"})
    EXPECT_TRUE(Contains(log, line)) << line << "\n" << ::testing::PrintToString(log);
}
