// How command-line runs end when not everything goes well, with real processes of the program
// against lds-test-mongod: a failed item, a stop by signal, two runs on one file, a collection
// that does not exist, a query that is not understood.
#include "ui/shell/UConvertSessionCmdHandler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "core/UFileUtils.h"
#include "core/UProcessMark.h"
#include "ShellTestSupport.h"
#include "SmallDisk.h"
#include "TempHome.h"
#include "TestWait.h"

using namespace lds;
using namespace lds::test;

namespace {

// {_id, name, qty} for 1..n; with `badLast` the last document's qty is a Decimal128, a type the
// reader refuses.
std::string Documents(int n, bool badLast = false) {
  std::string json;
  for (int i = 1; i <= n; ++i) {
    std::string qty = badLast && i == n ? "{\"$numberDecimal\": \"1.5\"}" : std::to_string(i);
    json += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\", \"qty\": " + qty + "}\n";
  }
  return json;
}

class TRunEndingsTest : public TRunFixture {
protected:
  // Workbooks a person has, a sheet "Data" holding "old": old.xlsx (openpyxl's) and old.xls (xlwt's).
  void MakeOldWorkbooks() {
    std::string made;
    ASSERT_EQ(RunPython({"-c",
                         "import sys, openpyxl, xlwt\n"
                         "wb = openpyxl.Workbook(); wb.active.title = 'Data'; wb.active['A1'] = 'old'\n"
                         "wb.save(sys.argv[1])\n"
                         "wb = xlwt.Workbook(); wb.add_sheet('Data').write(0, 0, 'old'); wb.save(sys.argv[2])",
                         Path("old.xlsx"), Path("old.xls")},
                        made),
              0)
        << made;
  }

  // Waits until the run has a temporary file beside `file`: it is on its way through the records.
  bool WaitForTempFile(const std::string& file) {
    std::filesystem::path target(file);
    std::string prefix = "." + target.filename().string() + ".tmp";
    return WaitUntil([&] {
      for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
};

}  // namespace

TEST_F(TRunEndingsTest, AFailedItemLeavesAFileItsReaderOpensWithTheRecordsBeforeTheFailure) {
  std::string data = MakeDataDir({{"shop/docs", Documents(500, true)}});
  TTestServer server({"--data", data});
  struct Case {
    std::string name, reader;
    std::vector<std::string> keys;
  } cases[] = {
      {"docs.csv", "csv", {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"}},
      {"docs.tsv", "tsv", {"DestType=Tsv", "DestDelimiter=TAB", "DestQuotedBy=None", "DestHeader=1"}},
      {"child.xml", "xml", {"DestType=Xml", "FieldNodeType=Child Element"}},
      {"attr.xml", "xml", {"DestType=Xml", "FieldNodeType=Attribute"}},
      {"named.json", "json", {"DestType=Json", "JsonFormat=Array With Name"}},
      {"array.json", "json", {"DestType=Json", "JsonFormat=Array Without Name"}},
      {"objects.json", "jsonobjects", {"DestType=Json", "JsonFormat=One By One"}},
      {"lines.json", "jsonlines", {"DestType=Json", "JsonFormat=MongoDB Export Format"}},
      {"docs.html", "html", {"DestType=Html"}},
      {"docs.sql", "sqlite", {"DestType=Sql", "DestDBType=SQLite", "DestTable=docs"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "SourceCollection=docs",
                                      "IncludeMongoID=1",
                                      "DestFile=" + Path(c.name),
                                      "Encoding=UTF-8"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    std::string session = Session(c.name + ".uld", lines);
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << c.name;
    EXPECT_EQ(ReadIds(c.reader, Path(c.name), "docs"), Ids(1, 499)) << c.name;
    std::string held =
        "The item failed; the file \"" + Path(c.name) + "\" holds the 499 records written before the failure";
    EXPECT_NE(err.find("lodestrand: Collection \"docs\", document 500"), std::string::npos) << err;
    EXPECT_NE(err.find("lodestrand: " + held + "\n"), std::string::npos) << err;
    auto log = LogTexts(session + ".log");
    EXPECT_NE(std::find(log.begin(), log.end(), held), log.end()) << ::testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "Total Convert Records: 499"), log.end()) << c.name;
  }
  // Nothing but the outputs, the sessions and their logs: no temporary or lock file is left.
  for (const std::string& name : Entries(Folder))
    EXPECT_TRUE(name.ends_with(".uld") || name.ends_with(".log") || !name.starts_with(".")) << name;
}

TEST_F(TRunEndingsTest, ASignalStopsTheRunAtARecordAndLeavesThePreviousFile) {
  // Small batches that come slowly: the run is half-way for long enough to be stopped.
  std::string data = MakeDataDir({{"shop/docs", Documents(4000)}});
  TTestServer server({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "20"});
  std::string out = Path("out.csv");
  std::string session =
      Session("slow.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
                           "DestType=Csv", "DestFile=" + out, "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    WriteFile(out, "previous");
    std::filesystem::remove(session + ".log");
    int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
    ASSERT_TRUE(WaitForTempFile(out)) << name;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, signal);
    EXPECT_EQ(WaitLodestrand(pid), 1) << name;
    EXPECT_EQ(ReadText(out), "previous") << name;
    EXPECT_EQ(Entries(Folder), (std::vector<std::string>{"err.txt", "out.csv", "slow.uld", "slow.uld.log"})) << name;
    auto log = LogTexts(session + ".log");
    auto stopped = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind("The run was stopped by " + name + " after ", 0) == 0 &&
             line.ends_with(" records; \"" + out + "\" was not written");
    });
    EXPECT_NE(stopped, log.end()) << name << ::testing::PrintToString(log);
    std::string err = ReadText(Path("err.txt"));
    EXPECT_NE(err.find("lodestrand: The run was stopped by " + name), std::string::npos) << err;
  }
}

TEST_F(TRunEndingsTest, ASecondRunOfTheSameFileFailsAtOnceAndTheFirstFinishes) {
  std::string data = MakeDataDir({{"shop/docs", Documents(3000)}});
  // Slow enough that the first run is still writing when the second starts, on a loaded machine too.
  TTestServer server({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "100"});
  std::string out = Path("out.json");
  WriteFile(out, "previous");
  std::string session =
      Session("race.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
                           "IncludeMongoID=1", "DestType=Json", "DestFile=" + out, "Encoding=UTF-8"});
  std::string second = Session("second.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                              "SourceCollection=docs", "DestType=Csv", "DestFile=out.json"});
  int first = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
  ASSERT_TRUE(WaitForTempFile(out));
  // Held half-way while the second run starts: on a loaded machine it could otherwise end first.
  ::kill(first, SIGSTOP);
  std::string err;
  EXPECT_EQ(RunLodestrand(Args(second, server.Port()), Folder, nullptr, &err), 1);
  std::string refused = "The file \"" + out + "\" is being written by another run (process " + std::to_string(first) +
                        "); this run does not write it";
  EXPECT_NE(err.find("lodestrand: " + refused + "\n"), std::string::npos) << err;
  auto log = LogTexts(second + ".log");
  EXPECT_NE(std::find(log.begin(), log.end(), refused), log.end()) << ::testing::PrintToString(log);
  // The first run is untouched by the second: it ends well and its file replaces the previous one.
  EXPECT_EQ(ReadText(out), "previous");
  ::kill(first, SIGCONT);
  EXPECT_EQ(WaitLodestrand(first), 0) << ReadText(Path("err.txt"));
  EXPECT_EQ(ReadIds("json", out), Ids(1, 3000));
  EXPECT_EQ(ReadText(out + ".bak"), "previous");
  for (const std::string& name : Entries(Folder)) EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(TRunEndingsTest, ACollectionOrDatabaseThatDoesNotExistFailsTheItem) {
  std::string data = MakeDataDir({{"shop/docs", Documents(3)}, {"shop/empty", ""}});
  TTestServer server({"--data", data});
  struct Case {
    std::string name, collection, database;
    int status;
    std::string message;  // on stderr; "" for none
  } cases[] = {
      {"typo", "dosc", "shop", 1, "Collection \"dosc\" does not exist in database \"shop\""},
      {"nodb", "docs", "shpo", 1,
       "Collection \"docs\" does not exist: database \"shpo\" does not exist or holds no collection"},
      {"empty", "empty", "shop", 0, ""},
  };
  for (const Case& c : cases) {
    std::string file = Path(c.name + ".csv");
    for (const char* kind : {"uld", "ulq"}) {
      std::string session =
          kind == std::string("uld")
              ? Session(c.name + ".uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                          "SourceCollection=" + c.collection, "DestType=Csv", "DestDelimiter=,",
                                          "DestFile=" + file, "DestHeader=1"})
              : Session(c.name + ".ulq", {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery",
                                          "Query=db." + c.collection + ".find({})", "DestType=Csv", "DestDelimiter=,",
                                          "DestFile=" + file, "DestHeader=1"});
      std::string err;
      EXPECT_EQ(RunLodestrand(Args(session, server.Port(), c.database), Folder, nullptr, &err), c.status)
          << c.name << " " << kind;
      if (c.message.empty()) {
        EXPECT_EQ(err, "") << c.name;
        EXPECT_TRUE(FileExists(file)) << c.name;
        auto log = LogTexts(session + ".log");
        EXPECT_NE(std::find(log.begin(), log.end(), "Total Convert Records: 0"), log.end());
      } else {
        EXPECT_NE(err.find("lodestrand: " + c.message + "\n"), std::string::npos) << err;
        EXPECT_FALSE(FileExists(file)) << c.name;
      }
      std::filesystem::remove(file);
    }
  }
}

TEST_F(TRunEndingsTest, AQueryIsExportedExactlyAsWrittenOrRefused) {
  std::string data = MakeDataDir({{"shop/docs", Documents(10)}});
  TTestServer server({"--data", data});
  struct Case {
    std::string query;
    std::string ids;  // "" when refused
    std::string message;
  } cases[] = {
      {"db.docs.find({qty: {$gt: 2}}, {name: 1}).sort({qty: -1}).skip(2).limit(3)", "n8,n7,n6", ""},
      {"db.docs.find({name: {$regex: \"^n1\"}}).sort({_id: -1})", "n10,n1", ""},
      {"db.docs.find({qty: {$in: [2, 4,],},}, {name: 1,})", "n2,n4", ""},
      {"db.docs.find({qty: {$gt: 2}})garbage", "", "at position 30, \"garbage\" follows the find call"},
      {"db.docs.find({qty: {$gt: 2}}", "", "at position 13, the \"(\" of find is never closed"},
      // A shell helper written otherwise than a query writes it: the reader's complaint points at it.
      {"db.docs.find({_id: ObjectId(5ca4bbcea2dd94ee58162a6a)})", "",
       "at position 20, JSON ObjectId takes 24 hex digits in double quotes"},
      // A wrapper is the value it stands for; one of a kind a query cannot send is refused where it stands.
      {"db.docs.find({qty: {$gt: {\"$numberLong\": \"8\"}}}, {name: 1}).limit(1000000000)", "n9,n10", ""},
      {"db.docs.find({qty: {\"$numberDecimal\": \"1\"}})", "",
       "at position 20, JSON \"$numberDecimal\" stands for a value of a kind a query cannot send"},
      {"db.docs.find().limit(2147483648)", "",
       "at position 22, limit takes a count of at most 2147483647, not 2147483648"},
      // Nothing missing or broken is read as an empty value, an empty name or 0.
      {"db.docs.find({qty: })", "", "at position 20, JSON value expected at \"}\""},
      {"db.docs.find(,)", "", "at position 14, a query document such as {} comes before the \",\""},
      {"db.docs.find({}, )", "", "at position 18, a projection document such as {name: 1} follows the \",\""},
      {"db.docs.find({: \"x\"})", "", "at position 15, JSON name expected at \": \"x\"}\""},
      {"db.docs.find({qty: {$gt: }})", "", "at position 26, JSON value expected at \"}}\""},
      {"db.docs.find({qty: -})", "", "at position 21, JSON number misspelled at \"}\""},
      {"db.docs.find({qty: 2, qty: 3})", "", "at position 23, JSON name \"qty\" given twice"},
      {"db.docs.find({}, {name: })", "", "at position 25, JSON value expected at \"}\""},
      {"db.docs.find({}, {name 1})", "", "at position 24, JSON key, value not separated by colon at \"1}\""},
      {"db.docs.find().sort({qty: })", "", "at position 27, JSON value expected at \"}\""},
      {"db.docs.find().sort(qty: -1)", "", "at position 21, JSON doesn't define an object"},
      {"db.docs.find().sort({qty: \"desc\"})", "", "at position 27, sort takes 1 (ascending) or -1 (descending)"},
      {"db.docs.find().sort({qty: 1}).skip(-1)", "", "at position 36, skip takes a count of documents (digits)"},
      {"db.docs.find().limit(x)", "", "at position 22, limit takes a count of documents (digits), not \"x\""},
      {"db.docs.find({d: {$lt: new Date(2024, 12, 1)}})", "", "at position 39, JSON Date month must be from 0 to 11"},
      // A date finer than a millisecond would be cut, and the range would find other documents.
      {"db.docs.find({qty: {$lt: ISODate(\"2010-06-02T12:30:15.123456Z\")}})", "",
       "at position 58, JSON date \"2010-06-02T12:30:15.123456Z\" is finer than a millisecond"},
      {"db.docs.find({qty: {$gte: {\"$date\": \"2010-06-02T12:30:15.1235Z\"}}})", "",
       "at position 61, JSON date \"2010-06-02T12:30:15.1235Z\" is finer than a millisecond"},
      {"db.docs.find({qty: {$ne: ISODate(\"2010-06-02T12:30:15.123000Z\")}}, {name: 1}).limit(2)", "n1,n2", ""},
  };
  std::filesystem::create_directories(Path("out"));
  const std::string file = Path("out/q.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    WriteLines(file, {"old content"});
    std::string session = Session("q.ulq", {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=" + c.query,
                                            "DestType=Csv", "DestFile=" + file, "DestHeader=1", "DestDelimiter=,"});
    std::string err;
    int status = RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err);
    if (c.ids.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.find("The query is not understood: " + c.message), std::string::npos) << err;
      // Refused before anything was written: the previous file as it was, and nothing beside it.
      EXPECT_EQ(ReadText(file), "old content\r\n");
      EXPECT_EQ(Entries(Path("out")), std::vector<std::string>{"q.csv"});
    } else {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(ReadIds("csv", file), c.ids);
    }
    for (const std::string& name : Entries(Path("out")))
      if (name != "q.csv") std::filesystem::remove(Path("out/" + name));
  }
}

TEST_F(TRunEndingsTest, DocumentsThatGiveNoColumnFailTheItemAndKeepThePreviousFile) {
  std::string ids;
  for (int i = 1; i <= 30; ++i) ids += "{\"_id\": " + std::to_string(i) + "}\n";
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(30)}, {"shop/ids", ids}})});
  const std::string onlyId = ": no column to export: its documents hold only \"_id\", which ";
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::string message;  // "" when the item succeeds
  } cases[] = {
      {"a query keeping only _id",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.docs.find({}, {_id: 1})"},
       "Query \"db.docs.find({}, {_id: 1})\"" + onlyId + "is never a column of a query"},
      {"a query keeping no field",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.docs.find({}, {_id: 0, none: 1})"},
       // a field the projection names is a column, though no document holds it
       "Query \"db.docs.find({}, {_id: 0, none: 1})\": no document holds the chosen field \"none\"; its column is "
       "empty"},
      {"a collection of bare _ids",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=ids"},
       "Collection \"ids\"" + onlyId + "the session leaves out (IncludeMongoID)"},
      {"a collection of bare _ids, _id included",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=ids", "IncludeMongoID=1"},
       ""},
  };
  std::filesystem::create_directories(Path("out"));
  const std::string file = Path("out/q.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLines(file, {"old content"});
    std::vector<std::string> keys = c.keys;
    keys.insert(keys.end(), {"DestType=Csv", "DestFile=" + file, "DestHeader=1", "DestDelimiter=,"});
    std::string session = Session(c.keys[0] == "ConvertType=MongoQueryToFile" ? "s.ulq" : "s.uld", keys);
    std::filesystem::remove(session + ".log");
    std::string err;
    int status = RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err);
    if (c.message.empty()) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(ReadIds("csv", file), Ids(1, 30));
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.find("lodestrand: " + c.message + "\n"), std::string::npos) << err;
      auto log = LogTexts(session + ".log");
      EXPECT_NE(std::find(log.begin(), log.end(), c.message), log.end()) << ::testing::PrintToString(log);
      // Nothing was written: the previous file as it was, and nothing beside it.
      EXPECT_EQ(ReadText(file), "old content\r\n");
      EXPECT_EQ(Entries(Path("out")), std::vector<std::string>{"q.csv"});
    }
    for (const std::string& name : Entries(Path("out")))
      if (name != "q.csv") std::filesystem::remove(Path("out/" + name));
  }
}

TEST_F(TRunEndingsTest, TheRejectedRowsNoteNamesTheFirstRejectedRecord) {
  // SQL has no literal for an infinity: the 2nd and 4th of 5 documents are refused.
  std::string docs;
  for (int i = 1; i <= 5; ++i)
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) +
            "\", \"qty\": " + (i % 2 ? std::to_string(i) + ".5" : std::string("{\"$numberDouble\": \"Infinity\"}")) +
            "}\n";
  TTestServer server({"--data", MakeDataDir({{"shop/rejects", docs}})});
  std::string session =
      Session("rejects.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                              "SourceCollection=rejects", "IncludeMongoID=1", "DestType=Sql", "DestDBType=SQLite",
                              "DestTable=docs", "DestFile=" + Path("rejects.sql")});
  std::string err;
  EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
  const std::string bad = lds::testing::TempHomeEnvironment::Root() + "/home/Documents/Lodestrand/rejects_bad.csv";
  const std::string note = "On record index 2, Please see the Bad File: " + bad + ".";
  EXPECT_NE(err.find("lodestrand: " + note + "\n"), std::string::npos) << err;
  auto log = LogTexts(session + ".log");
  EXPECT_NE(std::find(log.begin(), log.end(), note), log.end()) << ::testing::PrintToString(log);
  // sqlite3 finds the accepted records, python's csv the refused ones (no header: a MongoDB source's).
  EXPECT_EQ(ReadIds("sqlite", Path("rejects.sql"), "docs"), "1,3,5");
  EXPECT_EQ(RejectedRecords(bad), "2,INF,n2;4,INF,n4");
  // A later run in this home would take the next free name.
  std::filesystem::remove(bad);
}

TEST_F(TRunEndingsTest, WithoutALogFileEveryFailureIsSaidOnStderrInTheUsersTerms) {
  std::string data = MakeDataDir({{"shop/docs", Documents(3)}});
  TTestServer server({"--data", data});
  std::string port = "Port=" + std::to_string(server.Port());
  auto session = [&](const std::string& name, const std::string& destType, const std::string& collection) {
    return Session(name,
                   {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=" + collection,
                    "DestType=" + destType, "DestFile=" + name + ".out", "DestHeader=1", "DestDelimiter=,"});
  };
  auto typed = [&](const std::string& name, const std::string& convertType, const std::string& sourceType) {
    return Session(name, {"ConvertType=" + convertType, "SourceType=" + sourceType, "SourceCollection=docs",
                          "DestType=Csv", "DestFile=" + name + ".out", "DestHeader=1", "DestDelimiter=,"});
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a failed item",
       {"session=" + session("typo.uld", "Csv", "dosc")},
       1,
       "lodestrand: Collection \"dosc\" does not exist in database \"shop\"\n"
       "lodestrand: the session \"" +
           Path("typo.uld") + "\" did not succeed in full (no logfile= was given)\n"},
      {"a missing session file",
       {"session=" + Path("nothere.uld")},
       1,
       "lodestrand: session file: " + Path("nothere.uld") + " does not exist.\n"},
      {"DestType in lower case", {"session=" + session("lower.uld", "csv", "docs")}, 0, ""},
      {"DestType in capitals", {"session=" + session("upper.uld", "CSV", "docs")}, 0, ""},
      {"DestType unknown",
       {"session=" + session("cvs.uld", "Cvs", "docs")},
       1,
       "lodestrand: The session's DestType \"Cvs\" is not known: it is one of "},
      // Without its registered name the session's keys were read from no section: an empty query.
      {"ConvertType in lower case",
       {"session=" + typed("lowkind.uld", "mongocollectiontofile", "MongoCollection")},
       0,
       ""},
      {"ConvertType unknown",
       {"session=" + typed("kind.uld", "MongoCollectionToFiles", "MongoCollection")},
       1,
       "lodestrand: The session's ConvertType \"MongoCollectionToFiles\" is not known: it is one of "
       "MongoCollectionSetToFile, MongoCollectionSetToFileSet, MongoCollectionToFile, MongoQueryToFile (letter case "
       "does not matter)\n"},
      // "Csv" names a destination only.
      {"SourceType Csv",
       {"session=" + typed("csvsource.uld", "MongoCollectionToFile", "Csv")},
       1,
       "lodestrand: The session's SourceType \"Csv\" is not known: it is one of MongoCollection, MongoQuery, with "
       "\"Set\" appended for a .ula session (letter case does not matter)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (const std::string& a : {std::string("Host=127.0.0.1"), port, std::string("Database=shop")})
      if (c.name != "a missing session file") args.push_back(a);
    std::string err;
    EXPECT_EQ(RunLodestrand(args, Folder, nullptr, &err), c.status) << c.name;
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  EXPECT_EQ(ReadIds("csv", Path("lower.uld.out")), "n1,n2,n3");
  EXPECT_EQ(ReadIds("csv", Path("lowkind.uld.out")), "n1,n2,n3");
}

// A session path that is no regular file this user can read is refused at once, saying what it is: a
// named pipe would hold the run for ever, and an unreadable file is no file without sections. A
// section name with a blank around it is read as every other read of the file reads it.
TEST_F(TRunEndingsTest, ASessionFileIsOpenedOnlyWhenItIsARegularFileThatCanBeRead) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(3)}})});
  const std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                          "SourceType=MongoCollection",
                                          "SourceCollection=docs",
                                          "DestType=Csv",
                                          "DestHeader=1",
                                          "DestDelimiter=,",
                                          "Encoding=UTF-8"};
  // Run as nobody when this is root, whom no mode keeps from reading.
  const bool root = ::geteuid() == 0;
  struct passwd* nobody = root ? ::getpwnam("nobody") : nullptr;
  ASSERT_TRUE(!root || nobody) << "no user nobody to run the unreadable case as";
  ::chmod(lds::testing::TempHomeEnvironment::Root().c_str(), 0711);
  ::chmod(Folder.c_str(), 0777);
  const std::string home = Path("home");
  std::filesystem::create_directories(home);
  ::chmod(home.c_str(), 0777);
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the session's path
    bool asNobody;
    int status;
    std::string err;  // with PATH for the session's path
  } cases[] = {
      {"a named pipe",
       [&] {
         EXPECT_EQ(::mkfifo(Path("pipe.uld").c_str(), 0666), 0);
         return Path("pipe.uld");
       },
       false, 1, "lodestrand: session file: PATH is a named pipe, not a session file.\n"},
      {"a file this user cannot read",
       [&] {
         const std::string path = Session("secret.uld", lines);
         ::chmod(path.c_str(), 0);
         return path;
       },
       root, 1, std::string("lodestrand: session file: PATH cannot be read: ") + std::strerror(EACCES) + ".\n"},
      {"a section named with a blank after it",
       [&] {
         std::vector<std::string> all = {"[Export ]"};
         all.insert(all.end(), lines.begin(), lines.end());
         all.push_back("DestFile=" + Path("blank.csv"));
         WriteLines(Path("blank.uld"), all);
         return Path("blank.uld");
       },
       false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = c.make();
    std::vector<std::string> args = {"session=" + session, "Host=127.0.0.1", "Port=" + std::to_string(server.Port()),
                                     "Database=shop"};
    const std::string errFile = Path("err" + std::to_string(&c - cases) + ".txt");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (c.asNobody &&
          (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
        ::_exit(100);
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_CONFIG_HOME");
      ::unsetenv("XDG_DOCUMENTS_DIR");
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) ::dup2(fd, 2);
      if (::chdir(Folder.c_str()) != 0) ::_exit(101);
      std::vector<char*> argv;
      std::string program = BinDir() + "/lodestrand";
      argv.push_back(program.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(102);
    }
    // A run held by the path is ended after a while, and fails the case.
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 20000 && !ended; waited += 20) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the run did not end within 20 s";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
    std::string want = c.err;
    if (size_t at = want.find("PATH"); at != std::string::npos) want.replace(at, 4, session);
    EXPECT_EQ(ReadText(errFile), want);
  }
  EXPECT_EQ(ReadIds("csv", Path("blank.csv")), "n1,n2,n3");
}

// A run started with SIGINT ignored (a script's "cmd &") keeps it ignored and ends whole; one that
// was not started so is stopped by it.
TEST_F(TRunEndingsTest, ASigintIgnoredWhenTheRunStartedStaysIgnored) {
  TTestServer server(
      {"--data", MakeDataDir({{"shop/docs", Documents(3000)}}), "--batch-bytes", "2000", "--get-more-delay-ms", "5"});
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "ignored" : "not ignored");
    const std::string out = Path(ignored ? "ignored.csv" : "stopped.csv");
    const std::string session = Session(
        ignored ? "ignored.uld" : "stopped.uld",
        {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs", "IncludeMongoID=1",
         "DestType=Csv", "DestFile=" + out, "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
    struct sigaction ignore {
    }, was{};
    ignore.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &was);
    const int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
    ::sigaction(SIGINT, &was, nullptr);
    // Once the run writes its records.
    for (int waited = 0; waited < 20000 && TFileReplace::Leftovers(out).empty(); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGINT);
    const int status = WaitLodestrand(pid);
    if (ignored) {
      EXPECT_EQ(status, 0) << ReadText(Path("err.txt"));
      const std::string text = ReadText(out);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3001);
    } else {
      EXPECT_NE(status, 0);
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

TEST_F(TRunEndingsTest, TheNextRunRemovesTheTemporaryFileOfAKilledRunButNotOneOfALiveOwner) {
  std::string data = MakeDataDir({{"shop/docs", Documents(3000)}});
  TTestServer server({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "10"});
  std::string out = Path("out.csv");
  std::string session = Session("kill.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                             "SourceCollection=docs", "IncludeMongoID=1", "DestType=Csv",
                                             "DestFile=" + out, "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
  WriteFile(out, "previous");
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const std::string& name : Entries(Folder))
      if (name.starts_with(".")) names.push_back(name);
    return names;
  };

  // A lock naming a process that lives (this test), or a run of another machine, is held though no
  // flock is: the run is refused at once, naming the lock and whose it is, and touches nothing.
  const std::string lock = Path(".out.csv.lock");
  for (const auto& [mark, holder] : std::vector<std::pair<std::string, std::string>>{
           {std::to_string(::getpid()), "process " + std::to_string(::getpid())},
           {"999999 start=5 boot=another-boot host=othermachine", "process 999999 on othermachine"}}) {
    WriteFile(lock, mark + "\n");
    WriteFile(Path(".out.csv.tmpLive01"), "a live run's records");
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
    EXPECT_NE(err.find("lodestrand: The file \"" + out + "\" is being written by another run (" + holder +
                       "), as its lock file \"" + lock + "\" says; this run does not write it. When that run is " +
                       "surely gone, remove the lock file (rm \"" + lock + "\") and run again\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(hidden(), (std::vector<std::string>{".out.csv.lock", ".out.csv.tmpLive01"}));
    EXPECT_EQ(ReadText(lock), mark + "\n");
    EXPECT_EQ(ReadText(Path(".out.csv.tmpLive01")), "a live run's records");
    EXPECT_EQ(ReadText(out), "previous");
    EXPECT_FALSE(std::filesystem::exists(out + ".bak"));
    std::filesystem::remove(lock);
    std::filesystem::remove(Path(".out.csv.tmpLive01"));
  }

  // SIGKILL gives the run no chance to clean up: its lock and temporary file stay behind.
  WriteFile(out, "previous");
  int killed = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
  ASSERT_TRUE(WaitForTempFile(out));
  ::kill(killed, SIGKILL);
  EXPECT_EQ(WaitLodestrand(killed), -1);
  std::vector<std::string> left = hidden();
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0], ".out.csv.lock");
  EXPECT_TRUE(left[1].starts_with(".out.csv.tmp")) << left[1];
  std::optional<TProcessMark> holder = TProcessMark::Parse(ReadText(Path(".out.csv.lock")));
  ASSERT_TRUE(holder.has_value()) << ReadText(Path(".out.csv.lock"));
  EXPECT_EQ(holder->Pid, killed);
  EXPECT_NE(holder->StartTicks, 0u) << "the lock tells the killed run from a later process of its id";
  EXPECT_EQ(ReadText(out), "previous");

  // The next run to the same file finds the lock's process gone and removes what it left.
  EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder), 0);
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  EXPECT_EQ(ReadIds("csv", out), Ids(1, 3000));
  EXPECT_EQ(ReadText(out + ".bak"), "previous");
}

TEST_F(TRunEndingsTest, AStopSignalEndsARunWaitingForAServerThatDoesNotAnswer) {
  std::string data = MakeDataDir({{"shop/docs", Documents(4000)}});
  TTestServer server({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "20"});
  std::string out = Path("out.csv");
  std::string session =
      Session("hung.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
                           "DestType=Csv", "DestFile=" + out, "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
  WriteFile(out, "previous");
  int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
  ASSERT_TRUE(WaitForTempFile(out));
  // The server stops answering; the run has converted what it had and waits for the next batch.
  ::kill(server.Pid(), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGTERM);
  int status = -2;
  WaitUntil([&] {
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
  });
  if (status == -2) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::kill(server.Pid(), SIGCONT);
  // The bound is half the run's own 10-minute wait for a reply: the signal ended the wait, no time-out.
  ASSERT_NE(status, -2) << "the run still waited for the server " << kWaitBound.count() << " s after SIGTERM";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadText(out), "previous");
  EXPECT_EQ(Entries(Folder), (std::vector<std::string>{"err.txt", "hung.uld", "hung.uld.log", "out.csv"}));
  auto log = LogTexts(session + ".log");
  auto stopped = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.rfind("The run was stopped by SIGTERM after ", 0) == 0 &&
           line.ends_with(" records; \"" + out + "\" was not written");
  });
  EXPECT_NE(stopped, log.end()) << ::testing::PrintToString(log);
  EXPECT_NE(ReadText(Path("err.txt")).find("lodestrand: The run was stopped by SIGTERM"), std::string::npos);
}

TEST_F(TRunEndingsTest, AServerThatGoesAwayMidRunIsSaidToHaveClosedTheConnection) {
  std::string data = MakeDataDir({{"shop/docs", Documents(4000)}});
  auto server = std::make_unique<TTestServer>(
      std::vector<std::string>{"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "50"});
  const int port = server->Port();
  std::string out = Path("out.csv");
  std::string session =
      Session("gone.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
                           "DestType=Csv", "DestFile=" + out, "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
  int pid = StartLodestrand(Args(session, port), Folder, Path("err.txt"));
  ASSERT_TRUE(WaitForTempFile(out));
  // Killed while it waits to send the next batch: the connection closes between two replies.
  ::kill(server->Pid(), SIGKILL);
  server.reset();
  EXPECT_EQ(WaitLodestrand(pid), 1);
  std::string err = ReadText(Path("err.txt"));
  EXPECT_NE(err.find("the server closed the connection (127.0.0.1:" + std::to_string(port) + ")"), std::string::npos)
      << err;
}

// A workbook export that fails (the file is damaged or no workbook at all) or is stopped by SIGTERM in the middle
// leaves the file and its last good backup byte for byte as they were: the backup is made only when a new
// workbook takes the file's place.
TEST_F(TRunEndingsTest, AFailedOrStoppedWorkbookExportLeavesTheFileAndItsBackupAsTheyWere) {
  // Small batches that come slowly: a stop comes while the records go into the workbook.
  std::string data = MakeDataDir({{"shop/docs", Documents(4000)}});
  TTestServer server({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "20"});
  // Workbooks a person has (openpyxl's and xlwt's, sheets Keep and Data), and what is left of them when damaged.
  std::string made;
  ASSERT_EQ(RunPython({"-c",
                       "import sys, openpyxl, xlwt\n"
                       "wb = openpyxl.Workbook(); wb.active.title = 'Keep'; wb.active['A1'] = 'kept'\n"
                       "wb.create_sheet('Data')['A1'] = 'old'; wb.save(sys.argv[1])\n"
                       "wb = xlwt.Workbook(); wb.add_sheet('Keep').write(0, 0, 'kept')\n"
                       "wb.add_sheet('Data').write(0, 0, 'old'); wb.save(sys.argv[2])",
                       Path("good.xlsx"), Path("good.xls")},
                      made),
            0)
      << made;
  const std::string xlsx = ReadFileBytes(Path("good.xlsx")), xls = ReadFileBytes(Path("good.xls"));
  const std::string backup = "the last good backup";
  struct Case {
    const char* name;
    std::string file, bytes;
    bool stop;
  } cases[] = {
      {"a damaged .xlsx", "book.xlsx", xlsx.substr(0, xlsx.size() / 2), false},
      {"a text file named .xlsx", "book.xlsx", "_id,name\n1,n1\n", false},
      {"a text file named .xls", "book.xls", "no workbook\n", false},
      {"a damaged .xls", "book.xls", xls.substr(0, xls.size() / 2), false},
      {"an .xlsx stopped by SIGTERM", "book.xlsx", xlsx, true},
      {"an .xls stopped by SIGTERM", "book.xls", xls, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path(c.file);
    WriteFile(out, c.bytes);
    WriteFile(out + ".bak", backup);
    std::string session = Session(
        "book.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
                     "DestType=Excel", "DestFile=" + out, "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=0"});
    std::filesystem::remove(session + ".log");
    if (!c.stop) {
      std::string err;
      EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1);
      EXPECT_NE(err.find(out), std::string::npos) << err;
    } else {
      int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
      // The run holds the file's lock once it has begun the workbook; the records follow.
      bool locked = false;
      for (int i = 0; i < 6000 && !locked; ++i) {
        locked = std::filesystem::exists(Path("." + c.file + ".lock"));
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(locked);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, SIGTERM);
      EXPECT_EQ(WaitLodestrand(pid), 1);
      auto log = LogTexts(session + ".log");
      auto stopped = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind("The run was stopped by SIGTERM after ", 0) == 0 &&
               line.ends_with(" records; \"" + out + "\" was not written");
      });
      EXPECT_NE(stopped, log.end()) << ::testing::PrintToString(log);
      std::filesystem::remove(Path("err.txt"));
    }
    EXPECT_EQ(ReadFileBytes(out), c.bytes);
    EXPECT_EQ(ReadFileBytes(out + ".bak"), backup);
    // No temporary, rows or lock file is left beside them.
    for (const std::string& name : Entries(Folder)) EXPECT_FALSE(name.starts_with(".")) << name;
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".bak");
  }
}

// A text item that fails part-way (a document the reader refuses, the server gone, a full disk, a file size
// limit) never takes the place of a previous file: that file and its backup stay byte for byte, and the run
// says the records written were not kept. With no previous file the records that reached the file are put in
// place, whole, for the format's reader. A workbook whose save fails names the last record, not one past it.
TEST_F(TRunEndingsTest, AFailedTextItemKeepsThePreviousFileAndItsBackupOrPutsANewFileInPlace) {
  enum TFailure { BadDocument, ServerGone, FullDisk, SizeLimit };
  const std::string data = MakeDataDir({{"shop/docs", Documents(4000)}, {"shop/bad", Documents(500, true)}});
  TTestServer fast({"--data", data});
  TSmallDisk disk(Path("disk"), 16 * 1024);
  ASSERT_NO_FATAL_FAILURE(MakeOldWorkbooks());
  struct Case {
    std::string file, reader;
    TFailure failure;
    bool previous;
  } cases[] = {
      {"out.csv", "csv", BadDocument, true},    {"out.json", "json", BadDocument, true},
      {"out.sql", "sqlite", BadDocument, true}, {"out.csv", "csv", ServerGone, true},
      {"out.json", "json", ServerGone, true},   {"out.sql", "sqlite", ServerGone, true},
      {"out.csv", "csv", FullDisk, true},       {"out.json", "json", FullDisk, true},
      {"out.sql", "sqlite", FullDisk, true},    {"out.csv", "csv", SizeLimit, true},
      {"out.sql", "sqlite", SizeLimit, true},   {"out.json", "json", ServerGone, false},
      {"out.csv", "csv", FullDisk, false},      {"out.sql", "sqlite", SizeLimit, false},
      {"book.xlsx", "", FullDisk, true},        {"book.xls", "", FullDisk, true},
  };
  const char* kFailures[] = {"a document the reader refuses", "the server gone", "a full disk", "a file size limit"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ", " + kFailures[c.failure] + (c.previous ? ", a previous file" : ", a new file"));
    const bool book = c.reader.empty();
    const std::string folder = c.failure == FullDisk ? disk.Folder : Path("files");
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    const std::string out = folder + "/" + c.file;
    const std::string previous = book ? ReadFileBytes(Path(c.file.ends_with(".xlsx") ? "old.xlsx" : "old.xls"))
                                      : std::string("the previous file\n");
    const std::string backup = "the last good backup\n";
    if (c.previous) {
      WriteFile(out, previous);
      WriteFile(out + ".bak", backup);
    }
    std::vector<std::string> keys = {"ConvertType=MongoCollectionToFile",
                                     "SourceType=MongoCollection",
                                     "SourceCollection=" + std::string(c.failure == BadDocument ? "bad" : "docs"),
                                     "IncludeMongoID=1",
                                     "DestFile=" + out,
                                     "Encoding=UTF-8"};
    if (c.reader == "csv")
      keys.insert(keys.end(), {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
    if (c.reader == "json") keys.insert(keys.end(), {"DestType=Json", "JsonFormat=Array Without Name"});
    if (c.reader == "sqlite") keys.insert(keys.end(), {"DestType=Sql", "DestDBType=SQLite", "DestTable=docs"});
    if (book) keys.insert(keys.end(), {"DestType=Excel", "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=0"});
    const std::string session = Session("fail.uld", keys);
    std::filesystem::remove(session + ".log");
    std::string err;
    int status = -2;
    if (c.failure == ServerGone) {
      // Small batches that come slowly: the server is killed while the run is on its way through them.
      TTestServer slow({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "20"});
      int pid = StartLodestrand(Args(session, slow.Port()), Folder, Path("err.txt"));
      EXPECT_TRUE(WaitForTempFile(out));
      ::kill(slow.Pid(), SIGKILL);
      status = WaitLodestrand(pid);
      err = ReadText(Path("err.txt"));
    } else {
      // 16 KB of file: the run's log is smaller, the output larger.
      status = RunProgramWith("lodestrand", Args(session, fast.Port()), Folder, {},
                              c.failure == SizeLimit ? 16 * 1024 : 0, nullptr, &err);
    }
    // The program's own message, never the end by SIGXFSZ.
    EXPECT_EQ(status, 1) << err;
    if (!book && (c.failure == FullDisk || c.failure == SizeLimit)) {
      EXPECT_NE(err.find("lodestrand: Can not write file \"" + out +
                         "\": " + std::strerror(c.failure == SizeLimit ? EFBIG : disk.Errno)),
                std::string::npos)
          << err;
    }
    if (book) {
      // The save failed after the last record, which the log names, with the system's reason.
      auto log = LogTexts(session + ".log");
      const std::string failed =
          "On record index 4000, Can not write file \"" + out + "\": " + std::strerror(disk.Errno);
      EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(failed); }),
                log.end())
          << ::testing::PrintToString(log);
    } else if (c.previous) {
      const std::string kept = "lodestrand: The item failed; the previous file \"" + out +
                               "\" was left as it was, and its \".bak\" too: the ";
      const size_t at = err.find(kept);
      EXPECT_NE(at, std::string::npos) << err;
      if (at != std::string::npos) {
        EXPECT_EQ(
            err.substr(err.find(" records", at))
                .rfind(" records written before the failure were not kept, as a failed item never replaces a file\n",
                       0),
            0u)
            << err;
      }
      if (c.failure == BadDocument) {
        EXPECT_NE(err.find(kept + "499 records"), std::string::npos) << err;
      }
      auto log = LogTexts(session + ".log");
      EXPECT_NE(std::find(log.begin(), log.end(), "Total Convert Records: 0"), log.end())
          << ::testing::PrintToString(log);
    } else {
      // A new file holds the records written before the failure, each whole, as its reader finds them.
      const std::string held = "The item failed; the file \"" + out + "\" holds the ";
      const size_t at = err.find(held);
      ASSERT_NE(at, std::string::npos) << err;
      const int records = std::stoi(err.substr(at + held.size()));
      EXPECT_GT(records, 0);
      EXPECT_LT(records, 4000);
      EXPECT_EQ(ReadIds(c.reader, out, "docs"), Ids(1, records));
    }
    if (c.previous) {
      EXPECT_TRUE(ReadFileBytes(out) == previous) << "the previous file changed";
      EXPECT_TRUE(ReadFileBytes(out + ".bak") == backup) << "the backup changed";
    } else {
      EXPECT_FALSE(std::filesystem::exists(out + ".bak"));
    }
    // No temporary, rows or lock file is left beside them.
    for (const std::string& name : Entries(folder)) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

// A stop that comes while the file is put in place is reported as what happened: either it came before the
// file took the previous one's place (the file and its backup as they were, the run stopped), or the file is
// in place, its backup the previous file, and the run says the stop cut nothing short. A workbook is stopped
// while it is saved (its temporary file is there only then); a text file at times across its end.
TEST_F(TRunEndingsTest, AStopWhileTheFileIsPutInPlaceIsReportedAsWhatHappened) {
  const std::string data = MakeDataDir({{"shop/docs", Documents(20000)}});
  TTestServer server({"--data", data});
  ASSERT_NO_FATAL_FAILURE(MakeOldWorkbooks());
  struct Case {
    std::string file;
    int delayMs;  ///< after the temporary file appeared
  } cases[] = {{"book.xlsx", 0}, {"book.xls", 0},  {"out.csv", 0},   {"out.csv", 100},
               {"out.csv", 200}, {"out.csv", 300}, {"out.csv", 400}, {"out.csv", 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " stopped " + std::to_string(c.delayMs) + " ms after its temporary file appeared");
    const bool book = !c.file.ends_with(".csv");
    const std::string out = Path("files/" + c.file);
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string previous =
        book ? ReadFileBytes(Path(c.file.ends_with(".xlsx") ? "old.xlsx" : "old.xls")) : std::string("previous\n");
    const std::string backup = "the last good backup\n";
    WriteFile(out, previous);
    WriteFile(out + ".bak", backup);
    std::vector<std::string> keys = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                     "SourceCollection=docs", "IncludeMongoID=1", "DestFile=" + out};
    if (book)
      keys.insert(keys.end(), {"DestType=Excel", "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=0"});
    else
      keys.insert(keys.end(), {"DestType=Csv", "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
    const std::string session = Session("stop.uld", keys);
    std::filesystem::remove(session + ".log");
    int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
    // A workbook's temporary file is made when the records are in and the save begins; a run that ended
    // before it was seen is not stopped.
    const std::string prefix = "." + c.file + ".tmp";
    int status = -2;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (const auto& entry : std::filesystem::directory_iterator(Path("files")))
            if (entry.path().filename().string().starts_with(prefix)) return true;
          int raw = 0;
          if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
          return true;
        },
        std::chrono::milliseconds(1)));
    if (status == -2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      ::kill(pid, SIGTERM);
      status = WaitLodestrand(pid);
    }
    const std::string err = ReadText(Path("err.txt"));
    if (status == 1) {
      EXPECT_TRUE(ReadFileBytes(out) == previous) << "the previous file changed";
      EXPECT_TRUE(ReadFileBytes(out + ".bak") == backup) << "the backup changed";
      EXPECT_NE(err.find("lodestrand: The run was stopped by SIGTERM after "), std::string::npos) << err;
      EXPECT_NE(err.find("; \"" + out + "\" was not written"), std::string::npos) << err;
    } else {
      EXPECT_EQ(status, 0) << err;
      EXPECT_TRUE(ReadFileBytes(out + ".bak") == previous) << "the backup is not the previous file";
      EXPECT_EQ(err.find("left as it was"), std::string::npos) << err;
      if (!book) {
        EXPECT_EQ(ReadIds("csv", out), Ids(1, 20000));
      } else {
        std::string rows;
        EXPECT_EQ(RunPython({"-c",
                             "import sys, openpyxl, xlrd\n"
                             "p = sys.argv[1]\n"
                             "n = openpyxl.load_workbook(p)['Data'].max_row if p.endswith('x') else "
                             "xlrd.open_workbook(p).sheet_by_name('Data').nrows\n"
                             "print(n)",
                             out},
                            rows),
                  0)
            << rows;
        EXPECT_EQ(rows, "20001\n");
      }
    }
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

namespace {

// {_id, name, qty} for first..last; the document `bad` (an _id) holds a Decimal128, which the reader refuses.
std::string DocumentsFrom(int first, int last, int bad = 0) {
  std::string json;
  for (int i = first; i <= last; ++i) {
    std::string qty = i == bad ? "{\"$numberDecimal\": \"1.5\"}" : std::to_string(i);
    json += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\", \"qty\": " + qty + "}\n";
  }
  return json;
}

// The _ids of the first sheet of a workbook as openpyxl reads them, or its complaint.
std::string WorkbookIds(const std::string& file) {
  std::string out;
  if (RunPython({"-c",
                 "import sys, openpyxl\n"
                 "rows = list(openpyxl.load_workbook(sys.argv[1]).worksheets[0].iter_rows(values_only=True))\n"
                 "c = list(rows[0]).index('_id')\n"
                 "print(','.join(str(int(r[c])) for r in rows[1:]))",
                 file},
                out) != 0)
    return "reader failed: " + out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The number after `lead` in the text, -1 when the lead is not there.
long long NumberAfter(const std::string& text, const std::string& lead) {
  const size_t at = text.find(lead);
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + lead.size()));
}

}  // namespace

// Several collections into one file, one of them failing part-way (a connection cut in its get-more, or a
// document the reader refuses) in the first, second or last place: the file that holds part of a collection
// never replaces a previous file, whose bytes and ".bak" stay as they were; without one, the file is put in
// place with every record that reached it, whole for its reader. Either way the run says it once, and the
// log's total counts the records in the file. A collection that fails before any record (it does not exist,
// or the connection is gone) leaves a file lacking it, which never replaces a previous file either.
TEST_F(TRunEndingsTest, ASharedFileHoldingPartOfACollectionNeverReplacesThePreviousFile) {
  enum TFailure { Cut, Refused, Missing };
  // Small collections come whole in the find's reply; "big" needs get-mores of about 50 documents each, the
  // fourth of which (after the sample of 100) the cut server closes. "bad" refuses its document 150, after
  // the sample.
  const std::string data = MakeDataDir({{"shop/big", DocumentsFrom(1, 300)},
                                        {"shop/bad", DocumentsFrom(1, 300, 150)},
                                        {"shop/s1", DocumentsFrom(1001, 1005)},
                                        {"shop/s2", DocumentsFrom(2001, 2005)}});
  TTestServer cut({"--data", data, "--batch-bytes", "2000", "--close-in-get-more", "4"});
  TTestServer fine({"--data", data});
  struct Case {
    TFailure failure;
    int place;  ///< of the failing collection among three, from 0
    bool previous;
    std::string file = "out.csv";
  } cases[] = {
      {Cut, 0, true},
      {Cut, 1, true},
      {Cut, 2, true},
      {Cut, 0, false},
      {Cut, 1, false},
      {Cut, 2, false},
      {Refused, 0, true},
      {Refused, 1, true},
      {Refused, 2, true},
      {Refused, 0, false},
      {Refused, 1, false},
      {Refused, 2, false},
      {Missing, 1, true},
      {Missing, 1, false},
      {Refused, 1, true, "book.xlsx"},
      {Refused, 1, false, "book.xlsx"},
  };
  ASSERT_NO_FATAL_FAILURE(MakeOldWorkbooks());
  const char* kFailures[] = {"a connection cut", "a document refused", "a collection that does not exist"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ", " + kFailures[c.failure] + " in place " + std::to_string(c.place) +
                 (c.previous ? ", a previous file" : ", a new file"));
    const bool book = c.file.ends_with(".xlsx");
    const std::string failing = c.failure == Cut ? "big" : c.failure == Refused ? "bad" : "nothere";
    std::vector<std::string> list = {"s1", "s2"};
    list.insert(list.begin() + c.place, failing);
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path("files/" + c.file);
    const std::string previous = book ? ReadFileBytes(Path("old.xlsx")) : std::string("the previous file\n");
    const std::string backup = "the last good backup\n";
    if (c.previous) {
      WriteFile(out, previous);
      WriteFile(out + ".bak", backup);
    }
    std::vector<std::string> keys = {"ConvertType=MongoCollectionSetToFile",
                                     "SourceType=MongoCollectionSet",
                                     "SelectedItems=" + list[0] + "," + list[1] + "," + list[2],
                                     "IncludeMongoID=1",
                                     "DestFile=" + out,
                                     "Encoding=UTF-8"};
    if (book)
      keys.insert(keys.end(), {"DestType=Excel", "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=1"});
    else
      keys.insert(keys.end(), {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
    const std::string session = Session("set.uls", keys);
    std::filesystem::remove(session + ".log");
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, (c.failure == Cut ? cut : fine).Port()), Folder, nullptr, &err), 1) << err;
    auto log = LogTexts(session + ".log");
    // A collection of which nothing was written failed; one whose records reached the file failed partly.
    auto failedList = std::find(log.begin(), log.end(),
                                c.failure == Missing ? "Failed collections:" : "Failed (partly) collections:");
    ASSERT_NE(failedList, log.end()) << ::testing::PrintToString(log);
    ASSERT_LT(failedList + 1, log.end());
    EXPECT_EQ(*(failedList + 1), failing);
    // The records the file holds, in order: those of the collections before the failing one, the failing
    // one's before the failure, and (when the connection stays) the collections after it.
    auto idsOf = [](const std::string& collection) {
      return collection == "s1" ? Ids(1001, 1005) : collection == "s2" ? Ids(2001, 2005) : Ids(1, 149);
    };
    // Each collection the file lacks is named: the failing one, and after a cut connection those after it,
    // which failed before any of their records reached the file.
    std::vector<std::string> lacking;
    if (c.failure == Missing) lacking.push_back(failing);
    for (int k = c.place + 1; c.failure == Cut && k < 3; ++k) lacking.push_back(list[static_cast<size_t>(k)]);
    std::string names;
    for (const std::string& name : lacking) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    std::string lead = c.failure == Missing ? "" : "The collection \"" + failing + "\" failed part-way";
    if (!lacking.empty())
      lead += (lead.empty() ? "The " : " and the ") +
              std::string(lacking.size() == 1 ? "collection " : "collections ") + names + " failed";
    lead += "; ";
    if (c.previous) {
      const std::string kept =
          lead + "the previous file \"" + out + "\" was left as it was, and its \".bak\" too: the ";
      const long long records = NumberAfter(err, "lodestrand: " + kept);
      ASSERT_GT(records, 0) << err;
      const std::string line = kept + std::to_string(records) + " records written were not kept, as a file " +
                               (lacking.empty() ? "holding part of a collection" : "lacking a whole collection") +
                               " never replaces a file";
      EXPECT_NE(err.find("lodestrand: " + line + "\n"), std::string::npos) << err;
      EXPECT_TRUE(Contains(log, line)) << ::testing::PrintToString(log);
      EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << ::testing::PrintToString(log);
      EXPECT_TRUE(Contains(log, "Succeeded 0 collections")) << ::testing::PrintToString(log);
      EXPECT_TRUE(ReadFileBytes(out) == previous) << "the previous file changed";
      EXPECT_TRUE(ReadFileBytes(out + ".bak") == backup) << "the backup changed";
    } else {
      const std::string held = lead + "the file \"" + out + "\" holds ";
      const long long records = NumberAfter(err, "lodestrand: " + held);
      ASSERT_GT(records, 0) << err;
      const std::string line =
          held + std::to_string(records) + " records" +
          (c.failure == Missing ? "" : ", of \"" + failing + "\" only those written before the failure") +
          (lacking.empty() ? "" : ", none of " + names);
      EXPECT_NE(err.find("lodestrand: " + line + "\n"), std::string::npos) << err;
      EXPECT_TRUE(Contains(log, line)) << ::testing::PrintToString(log);
      EXPECT_TRUE(Contains(log, "Total Convert Records: " + std::to_string(records))) << ::testing::PrintToString(log);
      std::string expected;
      for (int k = 0; k < 3; ++k) {
        if (c.failure == Cut && k > c.place) break;  // the connection is gone: the collections after fail
        if (c.failure == Missing && k == c.place) continue;
        if (k == c.place && c.failure == Cut) {
          // cut at a batch's end: as many of big's records as the file holds after those before it
          const long long before = 5LL * c.place;
          expected += (expected.empty() ? "" : ",") + Ids(1, static_cast<int>(records - before));
          continue;
        }
        expected += (expected.empty() ? "" : ",") + idsOf(list[static_cast<size_t>(k)]);
      }
      EXPECT_EQ(book ? WorkbookIds(out) : ReadIds("csv", out), expected);
      EXPECT_FALSE(std::filesystem::exists(out + ".bak"));
    }
    // No temporary or lock file is left beside them.
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

// A finished file whose previous one cannot be moved to its ".bak" (a folder has that name) does not take
// its place: the file and its ".bak" stay as they were, and the run says the records were not kept, never
// that the file holds them; the log's total is 0, and a set's log names the file as failed, no collection.
TEST_F(TRunEndingsTest, AFileWhoseBackupCannotBeMadeLeavesThePreviousFileAndSaysTheRecordsWereNotKept) {
  TTestServer server(
      {"--data", MakeDataDir({{"shop/docs", DocumentsFrom(1, 3000)}, {"shop/more", DocumentsFrom(3001, 3005)}})});
  for (const char* kind : {"uld", "uls"}) {
    SCOPED_TRACE(kind);
    const bool set = std::string(kind) == "uls";
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files/out.csv.bak"));
    const std::string out = Path("files/out.csv");
    WriteFile(out, "the previous file\n");
    WriteFile(out + ".bak/inside", "the user's own\n");
    std::vector<std::string> keys = {"IncludeMongoID=1", "DestFile=" + out, "Encoding=UTF-8",
                                     "DestType=Csv",     "DestDelimiter=,", "DestHeader=1"};
    if (set)
      keys.insert(keys.begin(),
                  {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "SelectedItems=docs,more"});
    else
      keys.insert(keys.begin(),
                  {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs"});
    const std::string session = Session(std::string("bak.") + kind, keys);
    std::filesystem::remove(session + ".log");
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
    const std::string records = set ? "3005" : "3000";
    const std::string line = "The item failed; the previous file \"" + out +
                             "\" was left as it was, and its \".bak\" too: the " + records +
                             " records written were not kept";
    EXPECT_NE(err.find("lodestrand: Can not move the existing file \"" + out + "\" to \"" + out + ".bak\""),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("lodestrand: " + line + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(" holds "), std::string::npos) << err;
    auto log = LogTexts(session + ".log");
    EXPECT_TRUE(Contains(log, line)) << ::testing::PrintToString(log);
    EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << ::testing::PrintToString(log);
    if (set) {
      // The file failed, not the collections read whole into it.
      auto failedFile = std::find(log.begin(), log.end(), "Failed file:");
      ASSERT_NE(failedFile, log.end()) << ::testing::PrintToString(log);
      ASSERT_LT(failedFile + 1, log.end());
      EXPECT_EQ(*(failedFile + 1), out);
      EXPECT_TRUE(Contains(log, "Succeeded 0 collections")) << ::testing::PrintToString(log);
      for (const char* blamed : {"Failed collections:", "Failed (partly) collections:"})
        EXPECT_FALSE(Contains(log, blamed)) << ::testing::PrintToString(log);
    }
    EXPECT_EQ(ReadText(out), "the previous file\n");
    EXPECT_EQ(ReadText(out + ".bak/inside"), "the user's own\n");
    EXPECT_EQ(Entries(out + ".bak"), std::vector<std::string>{"inside"});
  }
}

// Several collections into one file under a file size limit: the set stops at the first write that fails,
// no further collection is read, and the run says the failure and what the file holds once each.
TEST_F(TRunEndingsTest, ASharedFileUnderAFileSizeLimitStopsTheSetAtTheFirstFailedWrite) {
  TTestServer server({"--data", MakeDataDir({{"shop/a", DocumentsFrom(1, 3000)},
                                             {"shop/b", DocumentsFrom(3001, 6000)},
                                             {"shop/c", DocumentsFrom(6001, 9000)}})});
  for (bool previous : {true, false}) {
    SCOPED_TRACE(previous ? "a previous file" : "a new file");
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path("files/out.csv");
    if (previous) {
      WriteFile(out, "the previous file\n");
      WriteFile(out + ".bak", "the last good backup\n");
    }
    const std::string session =
        Session("limit.uls", {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                              "SelectedItems=a,b,c", "IncludeMongoID=1", "DestFile=" + out, "Encoding=UTF-8",
                              "DestType=Csv", "DestDelimiter=,", "DestHeader=1"});
    std::filesystem::remove(session + ".log");
    std::string err;
    // 40 KB: the first collection's 3000 records need more, the run's log less.
    EXPECT_EQ(RunProgramWith("lodestrand", Args(session, server.Port()), Folder, {}, 40 * 1024, nullptr, &err), 1)
        << err;
    const std::string failure = "lodestrand: Can not write file \"" + out + "\": " + std::strerror(EFBIG);
    const size_t first = err.find(failure);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(failure, first + 1), std::string::npos) << "said more than once:\n" << err;
    const std::string lead = "lodestrand: The item failed; ";
    EXPECT_EQ(err.find(lead, err.find(lead) + 1), std::string::npos) << "said more than once:\n" << err;
    auto log = LogTexts(session + ".log");
    std::string line;
    if (previous) {
      const std::string kept =
          "The item failed; the previous file \"" + out + "\" was left as it was, and its \".bak\" too: the ";
      const long long records = NumberAfter(err, "lodestrand: " + kept);
      ASSERT_GT(records, 0) << err;
      line = kept + std::to_string(records) +
             " records written before the failure were not kept, as a failed item never replaces a file; no "
             "further collection was begun";
      EXPECT_EQ(ReadText(out), "the previous file\n");
      EXPECT_EQ(ReadText(out + ".bak"), "the last good backup\n");
      EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << ::testing::PrintToString(log);
    } else {
      const std::string held = "The item failed; the file \"" + out + "\" holds the ";
      const long long records = NumberAfter(err, "lodestrand: " + held);
      ASSERT_GT(records, 0) << err;
      ASSERT_LT(records, 3000) << err;
      line = held + std::to_string(records) + " records written before the failure; no further collection was begun";
      EXPECT_EQ(ReadIds("csv", out), Ids(1, static_cast<int>(records)));
      EXPECT_TRUE(Contains(log, "Total Convert Records: " + std::to_string(records))) << ::testing::PrintToString(log);
    }
    EXPECT_NE(err.find("lodestrand: " + line + "\n"), std::string::npos) << err;
    EXPECT_TRUE(Contains(log, line)) << ::testing::PrintToString(log);
    // Neither later collection was begun.
    EXPECT_TRUE(Contains(log, "Converted 1 collection")) << ::testing::PrintToString(log);
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

namespace {

// The keys of a set of collections into `out` in the format its extension names.
std::vector<std::string> SetKeys(const std::string& collections, const std::string& out) {
  std::vector<std::string> keys = {"ConvertType=MongoCollectionSetToFile",
                                   "SourceType=MongoCollectionSet",
                                   "SelectedItems=" + collections,
                                   "IncludeMongoID=1",
                                   "DestFile=" + out,
                                   "Encoding=UTF-8"};
  if (out.ends_with(".xlsx"))
    keys.insert(keys.end(), {"DestType=Excel", "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=1"});
  else if (out.ends_with(".json"))
    keys.insert(keys.end(), {"DestType=Json"});
  else
    keys.insert(keys.end(), {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
  return keys;
}

}  // namespace

// A set whose server goes away at a later collection's first reply (c2's or c3's find): the collections
// after the first are lost whole, so the file lacks them and never replaces a previous file, whose bytes
// and ".bak" stay as they were; the run names each failed collection, says the file was kept and counts no
// record and no collection as done. Without a previous file the file read so far is put in place, said so.
TEST_F(TRunEndingsTest, ASetThatLosesItsServerAtALaterCollectionNeverReplacesThePreviousFile) {
  const std::string data = MakeDataDir({{"shop/c1", DocumentsFrom(1, 200)},
                                        {"shop/c2", DocumentsFrom(1001, 1200)},
                                        {"shop/c3", DocumentsFrom(2001, 2200)}});
  ASSERT_NO_FATAL_FAILURE(MakeOldWorkbooks());
  struct Case {
    int cutAt;  ///< the collection whose first reply the server cuts: 2 or 3
    bool previous;
    std::string file;
  } cases[] = {
      {2, true, "out.csv"},  {3, true, "out.csv"},   {2, false, "out.csv"},  {3, false, "out.csv"},
      {2, true, "out.json"}, {3, false, "out.json"}, {2, true, "book.xlsx"}, {3, false, "book.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ", cut at c" + std::to_string(c.cutAt) + (c.previous ? ", a previous file" : ""));
    // c1's first reply answers the connection's second find, c2's its third.
    TTestServer server({"--data", data, "--close-in-find", std::to_string(c.cutAt + 1)});
    const bool book = c.file.ends_with(".xlsx");
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path("files/" + c.file);
    const std::string previous = book ? ReadFileBytes(Path("old.xlsx")) : std::string("the previous file\n");
    const std::string backup = "the last good backup\n";
    if (c.previous) {
      WriteFile(out, previous);
      WriteFile(out + ".bak", backup);
    }
    const std::string session = Session("set.uls", SetKeys("c1,c2,c3", out));
    std::filesystem::remove(session + ".log");
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
    EXPECT_NE(err.find("the server closed the connection in the middle of a reply"), std::string::npos) << err;
    const std::string lost = c.cutAt == 2 ? "The collections \"c2\", \"c3\" failed" : "The collection \"c3\" failed";
    const long long read = 200LL * (c.cutAt - 1);
    auto log = LogTexts(session + ".log");
    std::string line;
    if (c.previous) {
      line = lost + "; the previous file \"" + out + "\" was left as it was, and its \".bak\" too: the " +
             std::to_string(read) + " records written were not kept, as a file lacking a whole collection never " +
             "replaces a file";
      EXPECT_TRUE(ReadFileBytes(out) == previous) << "the previous file changed";
      EXPECT_TRUE(ReadFileBytes(out + ".bak") == backup) << "the backup changed";
      EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << ::testing::PrintToString(log);
      EXPECT_TRUE(Contains(log, "Succeeded 0 collections")) << ::testing::PrintToString(log);
    } else {
      line = lost + "; the file \"" + out + "\" holds " + std::to_string(read) + " records, none of " +
             (c.cutAt == 2 ? "\"c2\", \"c3\"" : "\"c3\"");
      const std::string ids = c.cutAt == 2 ? Ids(1, 200) : Ids(1, 200) + "," + Ids(1001, 1200);
      EXPECT_EQ(book ? WorkbookIds(out) : ReadIds(c.file.ends_with(".json") ? "json" : "csv", out), ids);
      EXPECT_FALSE(std::filesystem::exists(out + ".bak"));
      EXPECT_TRUE(Contains(log, "Total Convert Records: " + std::to_string(read))) << ::testing::PrintToString(log);
    }
    EXPECT_NE(err.find("lodestrand: " + line + "\n"), std::string::npos) << err;
    EXPECT_TRUE(Contains(log, line)) << ::testing::PrintToString(log);
    auto failedList = std::find(log.begin(), log.end(), "Failed collections:");
    ASSERT_NE(failedList, log.end()) << ::testing::PrintToString(log);
    const std::vector<std::string> failedNames =
        c.cutAt == 2 ? std::vector<std::string>{"c2", "c3"} : std::vector<std::string>{"c3"};
    const auto listEnd = log.end() - failedList > static_cast<long>(failedNames.size())
                             ? failedList + 1 + static_cast<long>(failedNames.size())
                             : log.end();
    EXPECT_EQ(std::vector<std::string>(failedList + 1, listEnd), failedNames) << ::testing::PrintToString(log);
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

// The endings of a set that is stopped or refused as a whole: a stop in its second collection keeps the
// previous file and counts no record and no collection as done; a file another run holds is refused once,
// for the file, and no collection is read or blamed.
TEST_F(TRunEndingsTest, ASetStoppedOrRefusedCountsNothingAndSaysItOnceForTheFile) {
  // c1 comes whole in its first reply; c2 in small batches that come slowly.
  TTestServer server({"--data",
                      MakeDataDir({{"shop/c1", DocumentsFrom(1, 5)},
                                   {"shop/c2", DocumentsFrom(1001, 5000)},
                                   {"shop/c3", DocumentsFrom(6001, 6005)}}),
                      "--batch-bytes", "2000", "--get-more-delay-ms", "20"});
  for (const char* file : {"out.csv", "out.json"}) {
    SCOPED_TRACE(std::string("SIGTERM in c2, ") + file);
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path(std::string("files/") + file);
    WriteFile(out, "the previous file\n");
    WriteFile(out + ".bak", "the last good backup\n");
    const std::string session = Session("stop.uls", SetKeys("c1,c2,c3", out));
    std::filesystem::remove(session + ".log");
    int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
    // c1's records reach the temporary file when c1 ends; c2 then takes seconds.
    ASSERT_TRUE(WaitUntil([&] {
      for (const std::string& temp : TFileReplace::Leftovers(out)) {
        std::error_code gone;
        if (std::filesystem::file_size(temp, gone) > 0 && !gone) return true;
      }
      return false;
    }));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitLodestrand(pid), 1);
    EXPECT_EQ(ReadText(out), "the previous file\n");
    EXPECT_EQ(ReadText(out + ".bak"), "the last good backup\n");
    auto log = LogTexts(session + ".log");
    EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << ::testing::PrintToString(log);
    EXPECT_TRUE(Contains(log, "Succeeded 0 collections")) << ::testing::PrintToString(log);
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
  {
    SCOPED_TRACE("a file another run holds");
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path("files/out.csv");
    WriteFile(out, "the previous file\n");
    const std::string lockName = Path("files/.out.csv.lock");
    int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const std::string mark = TProcessMark::Current().Text() + "\n";
    ASSERT_EQ(::write(lock, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
    const std::string session = Session("refused.uls", SetKeys("c1,c2,c3", out));
    std::filesystem::remove(session + ".log");
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
    ::close(lock);
    const std::string refused = "The file \"" + out + "\" is being written by another run (process " +
                                std::to_string(::getpid()) + "); this run does not write it";
    const size_t first = err.find("lodestrand: " + refused + "\n");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("lodestrand: " + refused, first + 1), std::string::npos) << "said more than once:\n" << err;
    auto log = LogTexts(session + ".log");
    EXPECT_EQ(std::count(log.begin(), log.end(), refused), 1) << ::testing::PrintToString(log);
    auto failedFile = std::find(log.begin(), log.end(), "Failed file:");
    ASSERT_NE(failedFile, log.end()) << ::testing::PrintToString(log);
    ASSERT_LT(failedFile + 1, log.end());
    EXPECT_EQ(*(failedFile + 1), out);
    EXPECT_TRUE(Contains(log, "Converted 0 collections")) << ::testing::PrintToString(log);
    for (const char* blamed : {"Failed collections:", "Failed (partly) collections:"})
      EXPECT_FALSE(Contains(log, blamed)) << ::testing::PrintToString(log);
    EXPECT_EQ(ReadText(out), "the previous file\n");
  }
}
