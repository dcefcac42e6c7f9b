// Where a command-line run writes and what it says about it, with real processes of the program
// against lds-test-mongod: rejected rows without a usable Documents folder, a destination that is a
// symbolic link, a .ula naming a collection twice, a several-collections file whose second item
// fails or lacks fields, a query that matches nothing, and a text file named as a workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "SmallDisk.h"
#include "ShellTestSupport.h"
#include "TempHome.h"
#include "core/UFileUtils.h"

using namespace lds;
using namespace lds::test;

namespace fs = std::filesystem;

namespace {

// {_id, name, qty} for first..last, with `more` added to each document; with `badLast` the last
// document's qty is a Decimal128, a type the reader refuses, so the item fails there.
std::string Documents(int first, int last, const std::string& more = "", bool badLast = false) {
  std::string json;
  for (int i = first; i <= last; ++i) {
    std::string qty = badLast && i == last ? "{\"$numberDecimal\": \"1.5\"}" : std::to_string(i);
    json +=
        "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\", \"qty\": " + qty + more + "}\n";
  }
  return json;
}

class TRunWhereTest : public TRunFixture {};

}  // namespace

// SQL has no literal for an infinity: the 2nd and 4th of 5 documents are rejected rows. They go to
// ~/Documents/Lodestrand, made when missing; where that cannot be made, beside the destination, under
// the next free name when a folder has taken the name; where nothing can hold them (a collection
// name too long for a file name), the log and stderr say so and why, and no file is named.
TEST_F(TRunWhereTest, RejectedRowsGoToAFileTheNoteNamesOrTheRunSaysWhyNot) {
  std::string docs;
  for (int i = 1; i <= 5; ++i)
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) +
            "\", \"qty\": " + (i % 2 ? std::to_string(i) + ".5" : std::string("{\"$numberDouble\": \"Infinity\"}")) +
            "}\n";
  const std::string longName(248, 'r');  // with "_bad.csv" one more than a file name holds
  TTestServer server({"--data", MakeDataDir({{"shop/rejects", docs}, {"shop/" + longName, docs}})});
  struct Case {
    std::string name;
    std::vector<std::string> files;    // made in the case's home before the run ("/" at the end: a folder)
    std::vector<std::string> outside;  // made beside the destination before the run
    std::string badFile;               // where the rows go, below the case's folder; "" nowhere
    std::string failure;               // without a file: why, after kRejectedRowsNotWritten
    std::string collection = "rejects";
    bool fullDocuments = false;  // the Documents folder on a disk with no room left
  } cases[] = {
      // a service account run from cron: the folders are made
      {"no Documents", {}, {}, "home/Documents/Lodestrand/rejects_bad.csv", ""},
      {"Documents is a file", {"Documents"}, {}, "out/rejects_bad.csv", ""},
      {"Documents/Lodestrand is a file", {"Documents/", "Documents/Lodestrand"}, {}, "out/rejects_bad.csv", ""},
      {"a folder has the name", {"Documents"}, {"rejects_bad.csv/"}, "out/rejects_bad_2.csv", ""},
      {"nothing can hold them",
       {"Documents"},
       {},
       "",
       "no file can be made in the folder \"<out>\": File name too long",
       longName},
      // the file made in the Documents folder cannot hold the rows: it goes, and they go beside the destination
      {"Documents is on a full disk", {}, {}, "out/rejects_bad.csv", "", "rejects", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = Path("case" + std::to_string(++n));
    const std::string home = root + "/home", out = root + "/out";
    fs::create_directories(home);
    fs::create_directories(out);
    for (const std::string& f : c.files)
      if (f.ends_with("/"))
        fs::create_directories(home + "/" + f);
      else
        WriteFile(home + "/" + f, "not a folder");
    for (const std::string& f : c.outside) fs::create_directories(out + "/" + f);
    std::optional<TSmallDisk> full;
    if (c.fullDocuments) {
      full.emplace(home + "/Documents", 64 * 1024);
      ASSERT_TRUE(full->Mounted) << "a full disk is a tmpfs, which the tests mount as root";
      std::FILE* filler = std::fopen((full->Folder + "/filler").c_str(), "wb");
      ASSERT_NE(filler, nullptr);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
      }
      std::fclose(filler);
    }
    std::string session = Session("rejects" + std::to_string(n) + ".uld",
                                  {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                   "SourceCollection=" + c.collection, "IncludeMongoID=1", "DestType=Sql",
                                   "DestDBType=SQLite", "DestTable=docs", "DestFile=" + out + "/rejects.sql"});
    std::string err;
    EXPECT_EQ(RunAtHome(session, server.Port(), home, err), 1) << err;
    EXPECT_EQ(ReadIds("sqlite", out + "/rejects.sql", "docs"), "1,3,5");
    auto log = LogTexts(session + ".log");
    std::string note;
    if (!c.badFile.empty()) {
      const std::string bad = root + "/" + c.badFile;
      note = "On record index 2, Please see the Bad File: " + bad + ".";
      // python's csv finds the refused records (no header: a MongoDB source's)
      EXPECT_EQ(RejectedRecords(bad), "2,INF,n2;4,INF,n4");
    } else {
      std::string failure = c.failure;
      failure.replace(failure.find("<out>"), 5, out);
      note = "On record index 2, " + std::string("The rejected rows could not be written: ") + failure;
      EXPECT_EQ(err.find("Bad File"), std::string::npos) << err;
      EXPECT_EQ(Entries(out), (std::vector<std::string>{"rejects.sql"}));
    }
    EXPECT_NE(err.find("lodestrand: " + note + "\n"), std::string::npos) << err;
    EXPECT_TRUE(Contains(log, note)) << ::testing::PrintToString(log);
    if (full) {
      // no file the rows are not in, empty or part-written, stays in the full folder
      EXPECT_EQ(Entries(full->Folder), (std::vector<std::string>{"Lodestrand", "filler"}));
      EXPECT_EQ(Entries(full->Folder + "/Lodestrand"), std::vector<std::string>{});
    }
  }
}

// A destination that is a symbolic link is written through: the file it leads to is replaced in its
// own folder (its previous content in ".bak" beside it), and the link stays as it was. A dangling link
// gets its file made.
TEST_F(TRunWhereTest, ADestinationThatIsALinkIsWrittenThrough) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(1, 5)}})});
  fs::create_directories(Path("real"));
  fs::create_directories(Path("links"));
  for (const char* ext : {"csv", "json", "xlsx", "xls"}) {
    SCOPED_TRACE(ext);
    const std::string name = std::string("out.") + ext;
    const std::string target = Path("real/" + name), link = Path("links/" + name);
    fs::create_symlink("../real/" + name, link);
    const bool excel = std::string(ext).starts_with("xls");
    const std::string type = excel ? "Excel" : std::string(ext) == "csv" ? "Csv" : "Json";
    std::string session =
        Session(name + ".uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                "SourceCollection=docs", "IncludeMongoID=1", "DestType=" + type, "DestFile=" + link,
                                "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1", "SaveType=Replace"});
    // The first run makes the file the dangling link leads to, the second replaces it.
    for (int run = 1; run <= 2; ++run) {
      std::string before = run == 2 ? ReadFileBytes(target) : "";
      std::string err;
      EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
      EXPECT_TRUE(fs::is_symlink(link)) << run;
      EXPECT_EQ(fs::read_symlink(link).string(), "../real/" + name) << run;
      EXPECT_TRUE(fs::is_regular_file(target)) << run;
      if (!excel) {
        EXPECT_EQ(ReadIds(ext, target), Ids(1, 5)) << run;
      }
      for (const std::string& entry : Entries(Path("links")))
        EXPECT_TRUE(fs::is_symlink(Path("links/" + entry))) << entry;
      if (run == 2) {
        EXPECT_EQ(ReadFileBytes(target + ".bak"), before);
      }
    }
  }
  // Nothing hidden is left in either folder: no lock, no temporary file.
  for (const char* folder : {"real", "links"})
    for (const std::string& entry : Entries(Path(folder))) EXPECT_FALSE(entry.starts_with(".")) << entry;
}

// Every collection a .ula names gets its own file: a name already taken in the run gets "_2".
TEST_F(TRunWhereTest, ACollectionNamedTwiceInAUlaGetsASecondFile) {
  TTestServer server({"--data", MakeDataDir({{"shop/customers", Documents(1, 3)},
                                             {"shop/orders", Documents(4, 5)},
                                             {"shop/products", Documents(6, 9)}})});
  fs::create_directories(Path("out"));
  const std::string list = "customers,orders,products,customers";
  std::string session =
      Session("twice.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                            "DestType=JsonSet", "SelectedItems=" + list, "Collections=" + list, "IncludeMongoID=1",
                            "DestFolder=" + Path("out"), "FileType=json", "Encoding=UTF-8"});
  std::string err;
  EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
  EXPECT_EQ(Entries(Path("out")),
            (std::vector<std::string>{"customers.json", "customers_2.json", "orders.json", "products.json"}));
  EXPECT_EQ(ReadIds("json", Path("out/customers.json")), Ids(1, 3));
  EXPECT_EQ(ReadIds("json", Path("out/customers_2.json")), Ids(1, 3));
  EXPECT_EQ(ReadIds("json", Path("out/orders.json")), Ids(4, 5));
  EXPECT_EQ(ReadIds("json", Path("out/products.json")), Ids(6, 9));
}

// Several collections into one file: a second collection that fails after 15 records leaves them in the
// new file, and the run says once how many the file holds, which the log's total counts too; fields the
// first collection's header lacks are named, every one of them.
TEST_F(TRunWhereTest, ASharedFileSaysWhatItHoldsAndWhatItLeftOut) {
  std::string extra;
  for (int f = 1; f <= 12; ++f)
    extra += ", \"x" + std::string(f < 10 ? "0" : "") + std::to_string(f) + "\": " + std::to_string(f);
  // fields of a later document of the sample: columns of the collection, not of the file
  std::string wide = Documents(101, 110, extra) + Documents(111, 120, extra + ", \"late1\": 1, \"late2\": 2");
  TTestServer server({"--data", MakeDataDir({{"shop/first", Documents(1, 20)},
                                             {"shop/failing", Documents(21, 36, "", true)},
                                             {"shop/wide", wide}})});
  auto run = [&](const std::string& name, const std::string& collections, int status, std::string& err) {
    std::string session =
        Session(name + ".uls", {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Csv",
                                "SelectedItems=" + collections, "IncludeMongoID=1", "Encoding=UTF-8", "DestDelimiter=,",
                                "DestQuotedBy=\"", "DestHeader=1", "DestFile=" + Path(name + ".csv")});
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), status) << err;
    return LogTexts(session + ".log");
  };
  {
    SCOPED_TRACE("a failing second collection");
    std::string err;
    auto log = run("failing", "first,failing", 1, err);
    EXPECT_EQ(ReadIds("csv", Path("failing.csv")), Ids(1, 35));
    const std::string held = "The collection \"failing\" failed part-way; the file \"" + Path("failing.csv") +
                             "\" holds 35 records, of \"failing\" only those written before the failure";
    EXPECT_TRUE(Contains(log, held)) << ::testing::PrintToString(log);
    EXPECT_NE(err.find("lodestrand: " + held + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("records", err.find("records") + 1), std::string::npos) << "said more than once:\n" << err;
    EXPECT_TRUE(Contains(log, "Total Convert Records: 35")) << ::testing::PrintToString(log);
  }
  {
    SCOPED_TRACE("a second collection with fields the header lacks");
    std::string err;
    auto log = run("wide", "first,wide", 0, err);
    EXPECT_EQ(ReadIds("csv", Path("wide.csv")), Ids(1, 20) + "," + Ids(101, 120));
    std::string list;
    for (int f = 12; f >= 1; --f)  // in the columns' order
      list +=
          std::string(list.empty() ? "" : ", ") + "\"x" + (f < 10 ? "0" : "") + std::to_string(f) + "\" (20 documents)";
    list += ", \"late1\" (10 documents), \"late2\" (10 documents)";
    const std::string lacks =
        "\"wide\": fields that the file's header (made by the first item) lacks are not exported: " + list;
    EXPECT_TRUE(Contains(log, lacks)) << ::testing::PrintToString(log);
    EXPECT_NE(err.find("lodestrand: " + lacks + "\n"), std::string::npos) << err;
  }
}

// A query that matches nothing has no column: a delimited text file then holds no line at all, as an
// empty collection's does; the formats with a frame of their own keep it.
TEST_F(TRunWhereTest, AQueryThatMatchesNothingWritesNoEmptyLine) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(1, 5)}, {"shop/empty", ""}})});
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::string bytes;  // the file after the run
  } cases[] = {
      {"query.csv",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.docs.find({qty: {$gt: 99}})", "DestType=Csv",
        "DestHeader=1", "Encoding=UTF-8"},
       ""},
      {"bom.csv",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.docs.find({qty: {$gt: 99}})", "DestType=Csv",
        "DestHeader=1", "Encoding=UTF-8 + BOM"},
       "\xEF\xBB\xBF"},
      {"empty.csv",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=empty", "DestType=Csv",
        "DestHeader=1", "Encoding=UTF-8"},
       ""},
      {"query.json",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.docs.find({qty: {$gt: 99}})",
        "DestType=Json", "JsonFormat=Array Without Name", "Encoding=UTF-8"},
       "[\r\n\r\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = c.keys;
    keys.push_back("DestFile=" + Path(c.name));
    keys.push_back("DestDelimiter=,");
    std::string session = Session(c.name + (c.keys[0].ends_with("QueryToFile") ? ".ulq" : ".uld"), keys);
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
    EXPECT_EQ(ReadFileBytes(Path(c.name)), c.bytes);
    EXPECT_TRUE(Contains(LogTexts(session + ".log"), "Total Convert Records: 0"));
  }
}

// A text file named as a workbook is said to be none, with its name; the file stays as it was.
TEST_F(TRunWhereTest, ATextFileNamedAsAWorkbookIsSaidToBeNone) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(1, 5)}})});
  for (const char* name : {"notes.xlsx", "notes.xls"}) {
    SCOPED_TRACE(name);
    const std::string file = Path(name);
    WriteFile(file, "name,qty\r\nn1,1\r\n");
    std::string session =
        Session(std::string(name) + ".uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                             "SourceCollection=docs", "DestType=Excel", "DestFile=" + file});
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1);
    EXPECT_NE(err.find("The file \"" + file + "\" is not a workbook"), std::string::npos) << err;
    EXPECT_EQ(err.find("ompound file is damaged"), std::string::npos) << err;
    EXPECT_EQ(ReadFileBytes(file), "name,qty\r\nn1,1\r\n");
  }
}

// The test server explains itself: the README sends a newcomer to its --help for the data folder.
TEST_F(TRunWhereTest, TheTestServerPrintsItsUsageWithTheDataFolder) {
  std::string out, err;
  EXPECT_EQ(RunProgram("lds-test-mongod", {"--help"}, Folder, {}, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  for (const char* words : {"usage: lds-test-mongod", "--data DIR", "one folder per database", "<collection>.json",
                            "Extended JSON", "--port N"})
    EXPECT_NE(out.find(words), std::string::npos) << words << "\n" << out;
  EXPECT_EQ(RunProgram("lds-test-mongod", {"--nonsense"}, Folder, {}, &out, &err), 2);
  EXPECT_NE(err.find("unknown argument --nonsense"), std::string::npos) << err;
}
