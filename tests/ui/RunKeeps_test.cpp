// What a command-line run keeps and says, with real processes of the program against lds-test-mongod:
// the rejected rows of every run and item in a file its note names, the other items of a .ula whose
// one collection cannot be read, the collections of a .ula whose names differ in letter case alone,
// the collection and server of a connection that drops during the sample, the fields left out
// counted over the records exported, and file names in local time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "ShellTestSupport.h"
#include "TempHome.h"
#include "core/UFileUtils.h"

using namespace lds;
using namespace lds::test;

namespace fs = std::filesystem;

namespace {

class TRunKeepsTest : public TRunFixture {};

}  // namespace

// MySQL has no literal for NaN: each run of a .ulq rejects the one record its query finds. Three runs
// leave three files, each holding the record of the run whose note names it; the first is the name the
// README gives a query's rows. A .ula naming the collection twice: each item's note names a file of
// its own holding that item's rows.
TEST_F(TRunKeepsTest, EveryRunAndItemKeepsItsRejectedRowsInTheFileItsNoteNames) {
  std::string docs;
  for (int i = 1; i <= 3; ++i)
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"r" + std::to_string(i) +
            "\", \"v\": {\"$numberDouble\": \"NaN\"}}\n";
  docs += "{\"_id\": 4, \"name\": \"r4\", \"v\": 1.5}\n";
  TTestServer server({"--data", MakeDataDir({{"shop/nums", docs}})});
  const std::string home = Path("home"), bad = home + "/Documents/Lodestrand/";
  fs::create_directories(home);
  std::vector<std::string> named;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string session = Session("nums.ulq", {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery",
                                               "Query=db.nums.find({_id: " + std::to_string(run) + "})", "DestType=Sql",
                                               "DestDBType=MySQL", "DestTable=t", "DestFile=" + Path("nums.sql")});
    std::string err;
    EXPECT_EQ(RunAtHome(session, server.Port(), home, err), 1) << err;
    std::vector<std::string> files = BadFilesNamed(err);
    ASSERT_EQ(files.size(), 1u) << err;
    named.push_back(files[0]);
    EXPECT_TRUE(Contains(LogTexts(session + ".log"), "On record index 1, Please see the Bad File: " + files[0] + "."));
  }
  EXPECT_EQ(named,
            (std::vector<std::string>{bad + "db.nums_bad.csv", bad + "db.nums_bad_2.csv", bad + "db.nums_bad_3.csv"}));
  for (int run = 1; run <= 3; ++run) EXPECT_EQ(RejectedRecords(named[run - 1]), "NAN,r" + std::to_string(run)) << run;

  std::string session =
      Session("twice.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                            "DestType=SqlSet", "SelectedItems=nums,nums", "Collections=nums,nums", "IncludeMongoID=1",
                            "DestFolder=" + Path("out"), "FileType=sql", "DestDBType=MySQL", "DestTable=t"});
  std::string err;
  EXPECT_EQ(RunAtHome(session, server.Port(), home, err), 1) << err;
  std::vector<std::string> files = BadFilesNamed(err);
  EXPECT_EQ(files, (std::vector<std::string>{bad + "nums_bad.csv", bad + "nums_bad_2.csv"})) << err;
  for (const std::string& file : files) EXPECT_EQ(RejectedRecords(file), "1,NAN,r1;2,NAN,r2;3,NAN,r3") << file;
  // The runs before are untouched.
  for (int run = 1; run <= 3; ++run) EXPECT_EQ(RejectedRecords(named[run - 1]), "NAN,r" + std::to_string(run)) << run;
}

// A .ula of three collections, one of which holds a MinKey in its document 2: that item fails alone,
// naming the collection, the document, the field and the type, wherever it stands in the list; the
// other two are written and the run exits 1, naming the failed item.
TEST_F(TRunKeepsTest, ACollectionThatCannotBeReadFailsItsItemAlone) {
  TTestServer server(
      {"--data", MakeDataDir({{"shop/broken",
                               "{\"_id\": 1, \"v\": 1}\n{\"_id\": 2, \"v\": {\"$minKey\": 1}}\n"
                               "{\"_id\": 3, \"v\": 3}\n"},
                              {"shop/people", "{\"_id\": 4, \"name\": \"n4\"}\n{\"_id\": 5, \"name\": \"n5\"}\n"},
                              {"shop/small", "{\"_id\": 6, \"name\": \"n6\"}\n"}})});
  const std::string problem =
      "Collection \"broken\", document 2 (_id 2): field \"v\" holds a MinKey value (BSON type 255), which cannot be "
      "read";
  for (const std::string list : {"broken,people,small", "people,broken,small"}) {
    SCOPED_TRACE(list);
    const std::string out = Path("out-" + list.substr(0, 6));
    fs::create_directories(out);
    std::string session =
        Session(list.substr(0, 6) + ".ula",
                {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=CsvSet",
                 "SelectedItems=" + list, "Collections=" + list, "IncludeMongoID=1", "DestFolder=" + out,
                 "FileType=csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
    EXPECT_EQ(Entries(out), (std::vector<std::string>{"people.csv", "small.csv"}));
    EXPECT_EQ(ReadIds("csv", out + "/people.csv"), "4,5");
    EXPECT_EQ(ReadIds("csv", out + "/small.csv"), "6");
    EXPECT_NE(err.find("lodestrand: " + problem + "\n"), std::string::npos) << err;
    auto log = LogTexts(session + ".log");
    EXPECT_TRUE(Contains(log, problem)) << ::testing::PrintToString(log);
    auto failed = std::find(log.begin(), log.end(), "Failed collections:");  // nothing of them written
    ASSERT_NE(failed, log.end()) << ::testing::PrintToString(log);
    ASSERT_LT(failed + 1, log.end());
    EXPECT_EQ(*(failed + 1), "broken");
    EXPECT_TRUE(Contains(log, "Succeeded 2 collections")) << ::testing::PrintToString(log);
  }
}

// Collection names are case-sensitive: "setA" and "SetA" are two collections, each exported into
// its own file from its own documents, in both orders of the list, into text and JSON.
TEST_F(TRunKeepsTest, CollectionsWhoseNamesDifferInLetterCaseAloneAreEachExported) {
  TTestServer server(
      {"--data", MakeDataDir({{"shop/setA", "{\"_id\": 1, \"a\": \"a1\"}\n{\"_id\": 2, \"a\": \"a2\"}\n"},
                              {"shop/SetA",
                               "{\"_id\": 3, \"b\": \"b3\"}\n{\"_id\": 4, \"b\": \"b4\"}\n"
                               "{\"_id\": 5, \"b\": \"b5\"}\n"}})});
  const struct {
    const char* name;
    const char* selected;
    const char* listed;
    std::vector<std::string> keys;
    const char* extension;
    const char* reader;
  } cases[] = {
      {"csv",
       "setA,SetA",
       "SetA,setA",
       {"DestType=CsvSet", "FileType=csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"},
       "csv",
       "csv"},
      {"csv listed as selected",
       "setA,SetA",
       "setA,SetA",
       {"DestType=CsvSet", "FileType=csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"},
       "csv",
       "csv"},
      {"json", "SetA,setA", "SetA,setA", {"DestType=JsonSet", "FileType=json"}, "json", "json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path(std::string("out-") + c.name);
    std::vector<std::string> lines = {"ConvertType=MongoCollectionSetToFileSet",
                                      "SourceType=MongoCollectionSet",
                                      "SelectedItems=" + std::string(c.selected),
                                      "Collections=" + std::string(c.listed),
                                      "IncludeMongoID=1",
                                      "DestFolder=" + out,
                                      "Encoding=UTF-8"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    const std::string session = Session(std::string(c.name) + ".ula", lines);
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
    const std::string ext = std::string(".") + c.extension;
    EXPECT_EQ(Entries(out), (std::vector<std::string>{"SetA" + ext, "setA" + ext}));
    EXPECT_EQ(ReadIds(c.reader, out + "/setA" + ext), "1,2");
    EXPECT_EQ(ReadIds(c.reader, out + "/SetA" + ext), "3,4,5");
    EXPECT_TRUE(Contains(LogTexts(session + ".log"), "Succeeded 2 collections"));
  }
}

// Names reach the server as the session writes them: a query's collection without the blanks and
// line breaks around its dots (a previous file is replaced by the records, never by an empty file);
// a collection whose name holds a quote, a leading blank, a comma or ".find(" read whole, alone or
// in a hand-written list of quoted names.
TEST_F(TRunKeepsTest, NamesReachTheServerAsTheSessionWritesThem) {
  auto docs = [](int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i)
      text += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) +
              "\", \"idx\": " + std::to_string(i % 2) + "}\n";
    return text;
  };
  TTestServer server({"--data", MakeDataDir({{"shop/people", docs(1, 5)},
                                             {"shop/quo\"te", docs(10, 2)},
                                             {"shop/ lead", docs(20, 3)},
                                             {"shop/comma,coll", docs(30, 2)},
                                             {"shop/logs.find(", docs(40, 1)}})});
  const std::vector<std::string> csv = {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"",
                                        "DestHeader=1", "Encoding=UTF-8",  "IncludeMongoID=1"};
  const struct {
    const char* name;
    std::vector<std::string> keys;
    const char* ids;
  } cases[] = {
      {"blank.ulq",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.people .find({idx: 1})"},
       "n1,n3,n5"},
      {"tab.ulq",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.people\t.find({idx: 0})"},
       "n2,n4"},
      {"break.ulq",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db{<br>}.people{<br>}.find({idx: 1})"},
       "n1,n3,n5"},
      {"quote.uld",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=quo\"te"},
       "10,11"},
      {"lead.uld",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=\" lead\""},
       "20,21,22"},
      {"find.uld",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=logs.find("},
       "40"},
      {"comma.uls",
       {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "SelectedItems=\"comma,coll\""},
       "30,31"},
      {"list.uls",
       {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
        "SelectedItems=\" lead\",\"quo\"\"te\""},
       "20,21,22,10,11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string(c.name) + ".csv");
    WriteFile(file, "_id\r\n99\r\n");  // the user's previous file
    std::vector<std::string> lines = c.keys;
    lines.insert(lines.end(), csv.begin(), csv.end());
    lines.push_back("DestFile=" + file);
    const std::string session = Session(c.name, lines);
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
    EXPECT_EQ(ReadIds("csv", file), c.ids);
  }
}

// The server closes the connection in its reply to the third get-more, while the first collection's
// sample is read: each item says its collection and the server, and why the connection ended.
TEST_F(TRunKeepsTest, AConnectionThatDropsDuringTheSampleIsNamed) {
  std::string big, small;
  const std::string filler(1000, 'x');
  for (int i = 1; i <= 300; ++i) big += "{\"_id\": " + std::to_string(i) + ", \"text\": \"" + filler + "\"}\n";
  small = "{\"_id\": 1, \"name\": \"n1\"}\n";
  TTestServer server({"--data", MakeDataDir({{"shop/big", big}, {"shop/small", small}}), "--batch-bytes", "20000",
                      "--close-in-get-more", "3"});
  const std::string peer = "127.0.0.1:" + std::to_string(server.Port());
  std::string session =
      Session("drop.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                           "DestType=CsvSet", "SelectedItems=big,small", "Collections=big,small", "IncludeMongoID=1",
                           "DestFolder=" + Path("out"), "FileType=csv", "Encoding=UTF-8", "DestDelimiter=,"});
  std::string err;
  EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
  auto log = LogTexts(session + ".log");
  for (const char* collection : {"big", "small"}) {
    const std::string said = "Collection \"" + std::string(collection) + "\": not connected to the server " + peer +
                             " (the connection ended earlier: the server closed the connection in the middle of a "
                             "reply)";
    EXPECT_TRUE(Contains(log, said)) << said << "\n" << ::testing::PrintToString(log);
    EXPECT_NE(err.find("lodestrand: " + said + "\n"), std::string::npos) << err;
  }
  auto failed = std::find(log.begin(), log.end(), "Failed collections:");  // nothing of them written
  ASSERT_NE(failed, log.end()) << ::testing::PrintToString(log);
  ASSERT_LT(failed + 2, log.end());
  EXPECT_EQ(*(failed + 1), "big");
  EXPECT_EQ(*(failed + 2), "small");
}

// A field first met after the sample is counted over the records the export took: not over those
// skipped, nor over the one read past the last record taken.
TEST_F(TRunKeepsTest, FieldsLeftOutAreCountedOverTheRecordsExported) {
  std::string docs;
  for (int i = 1; i <= 300; ++i)
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\"" +
            (i > 150 ? ", \"late\": " + std::to_string(i) : std::string()) + "}\n";
  TTestServer server({"--data", MakeDataDir({{"shop/later", docs}})});
  const std::string lead =
      "Collection \"later\": fields first met after the first 100 documents, which make the columns, are not "
      "exported: ";
  struct Case {
    std::vector<std::string> rows;
    std::string ids;   // what the file holds
    std::string said;  // the count said, "" nothing
  } cases[] = {
      {{"LoadRowsType=Part", "SkipRows=250", "LoadRows=10"}, Ids(251, 260), "\"late\" (10 documents)"},
      {{"LoadRowsType=Part", "SkipRows=140", "LoadRows=10"}, Ids(141, 150), ""},
      {{"LoadRowsType=All"}, Ids(1, 300), "\"late\" (150 documents)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[0] + (c.rows.size() > 1 ? " " + c.rows[1] : ""));
    const std::string csv = Path("later" + std::to_string(++n) + ".csv");
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "SourceCollection=later",
                                      "IncludeMongoID=1",
                                      "DestType=Csv",
                                      "DestFile=" + csv,
                                      "Encoding=UTF-8",
                                      "DestDelimiter=,",
                                      "DestHeader=1"};
    lines.insert(lines.end(), c.rows.begin(), c.rows.end());
    std::string session = Session("later" + std::to_string(n) + ".uld", lines);
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 0) << err;
    EXPECT_EQ(ReadIds("csv", csv), c.ids);
    auto log = LogTexts(session + ".log");
    if (c.said.empty()) {
      EXPECT_EQ(err.find(lead), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find("lodestrand: " + lead + c.said + "\n"), std::string::npos) << err;
      EXPECT_TRUE(Contains(log, lead + c.said)) << ::testing::PrintToString(log);
    }
  }
}

// "#hh#" and "#mi#" of DestFile are the local time of the run's start: Tokyo's, nine hours after UTC.
TEST_F(TRunKeepsTest, DateMarkersOfTheDestinationAreTheLocalTime) {
  ASSERT_TRUE(fs::exists("/usr/share/zoneinfo/Asia/Tokyo")) << "the time zone data of Asia/Tokyo is missing";
  TTestServer server({"--data", MakeDataDir({{"shop/docs", "{\"_id\": 1, \"name\": \"n1\"}\n"}})});
  auto tokyoName = [](std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at) + 9 * 3600;  // Tokyo has no summer time
    std::tm tm{};
    gmtime_r(&t, &tm);
    char name[40];
    std::strftime(name, sizeof name, "t-%Y%m%d-%H%M.csv", &tm);
    return std::string(name);
  };
  fs::create_directories(Path("out"));
  std::string session =
      Session("t.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
                        "IncludeMongoID=1", "DestType=Csv", "DestFile=" + Path("out/t-#yyyy##mm##dd#-#hh##mi#.csv"),
                        "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
  fs::create_directories(Path("home"));
  const std::string before = tokyoName(std::chrono::system_clock::now());
  std::string err;
  EXPECT_EQ(RunAtHome(session, server.Port(), Path("home"), err, {{"TZ", "Asia/Tokyo"}}), 0) << err;
  const std::string after = tokyoName(std::chrono::system_clock::now());
  std::vector<std::string> names = Entries(Path("out"));
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0] == before || names[0] == after) << names[0] << " is neither " << before << " nor " << after;
}
