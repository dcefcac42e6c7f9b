// How a finished file takes its place, said alike by every writer: a file that cannot take its place
// (its ".bak" name is a folder of the user's) fails its item, the previous file kept; a folder that
// could not be synced is one line on stderr; a finished file is in place within a second of its item's
// end whatever the next item does, and an item is logged as written only once its file is there; a
// low limit of open files fails nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "ShellTestSupport.h"
#include "TempHome.h"
#include "TestWait.h"
#include "core/UApp.h"
#include "core/UFileReplaceSteps.h"
#include "core/UFileUtils.h"
#include "engine/UTableStruct.h"
#include "ui/shell/ULodestrand.h"

using namespace lds;
using namespace lds::test;

namespace {

std::string Documents(int n) {
  std::string json;
  for (int i = 1; i <= n; ++i)
    json += "{\"_id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\"}\n";
  return json;
}

// The session keys of each writer kind, by the destination's extension.
std::vector<std::string> KindKeys(const std::string& file) {
  const std::string ext = std::filesystem::path(file).extension().string();
  if (ext == ".csv") return {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"};
  if (ext == ".json") return {"DestType=Json"};
  if (ext == ".xml") return {"DestType=Xml"};
  if (ext == ".html") return {"DestType=Html"};
  if (ext == ".sql") return {"DestType=Sql", "DestDBType=SQLite", "DestTable=docs"};
  return {"DestType=Excel", "SheetName=Data", "SaveType=Replace", "ReplaceExistFile=1"};
}

const char* const kKinds[] = {"out.csv", "out.json", "out.xml", "out.html", "out.sql", "out.xls", "out.xlsx"};

class TRunPlacementTest : public TRunFixture {
protected:
  std::string OneCollection(const std::string& out) {
    std::vector<std::string> keys = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                     "SourceCollection=docs", "DestFile=" + out, "Encoding=UTF-8"};
    for (const std::string& k : KindKeys(out)) keys.push_back(k);
    return Session("run.uld", keys);
  }
  // A .ula of the collections into the folder "files", one CSV file each.
  std::string UlaSession(const std::vector<std::string>& collections) {
    std::string names;
    for (const std::string& c : collections) names += (names.empty() ? "" : ",") + c;
    return Session("run.ula",
                   {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=CsvSet",
                    "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1", "IncludeMongoID=1",
                    "SelectedItems=" + names, "Collections=" + names, "DestFolder=" + Path("files")});
  }
};

}  // namespace

// The previous file's ".bak" name is a folder of the user's: every writer ends its item "Failed" with
// the same words, its 3 records not kept, the previous file and the folder as they were, and the log
// never says the records were written.
TEST_F(TRunPlacementTest, AFileThatCannotTakeItsPlaceIsSaidAlikeByEveryWriter) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(3)}})});
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files/" + std::string(kind) + ".bak"));
    const std::string out = Path("files/" + std::string(kind));
    WriteFile(out, "the previous file\n");
    WriteFile(out + ".bak/inside", "the user's own");
    const std::string session = OneCollection(out);
    std::filesystem::remove(session + ".log");
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), 1) << err;
    const std::string said = "The item failed; the previous file \"" + out +
                             "\" was left as it was, and its \".bak\" too: the 3 records written were not kept";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_NE(err.find("Can not move the existing file \"" + out + "\" to \"" + out + ".bak\""), std::string::npos)
        << err;
    const std::vector<std::string> log = LogTexts(session + ".log");
    std::string logged;
    for (const std::string& line : log) logged += line + "\n";
    EXPECT_TRUE(Contains(log, "The item's file could not be put in place:")) << logged;
    EXPECT_TRUE(Contains(log, said)) << logged;
    EXPECT_TRUE(Contains(log, "Total Convert Records: 0")) << logged;
    EXPECT_EQ(logged.find("records    Elapsed"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("written before the failure"), std::string::npos) << logged;
    EXPECT_EQ(ReadFile(out), "the previous file\n");
    EXPECT_EQ(ReadFile(out + ".bak/inside"), "the user's own");
    for (const std::string& name : Entries(Path("files"))) EXPECT_FALSE(name.starts_with(".")) << name;
  }
}

// A folder that could not be synced after the file was put in place: every writer says it in one
// line on stderr, the item done and the run's status 0.
TEST_F(TRunPlacementTest, AFolderThatCouldNotBeSyncedIsSaidAlikeByEveryWriter) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", Documents(3)}})});
  RegisterDialectClasses();  // as the program's start does
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(Path("files"));
    std::filesystem::create_directories(Path("files"));
    const std::string out = Path("files/" + std::string(kind));
    WriteFile(out, "the previous file\n");
    const std::string session = OneCollection(out);
    const std::vector<std::string> args = Args(session, server.Port());
    std::vector<const char*> argv = {"/usr/bin/lodestrand"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    FileReplaceFailSeam = [](TFileReplaceCall call) { return call == TFileReplaceCall::SyncFolder ? EIO : 0; };
    ::testing::internal::CaptureStderr();
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    const int status = TLodestrand::GetInstance()->Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    FileReplaceFailSeam = nullptr;
    EXPECT_EQ(status, 0) << err;
    const std::string note = "\"" + out + "\" was put in place, but its folder could not be synced (" +
                             std::strerror(EIO) + "): a power cut may still take the new file away";
    EXPECT_EQ(err, "lodestrand: " + note + "\n");
    EXPECT_EQ(ReadFile(out + ".bak"), "the previous file\n");
  }
}

// A run killed while a slow later collection is read: the earlier collection's file was put in place
// while the later one was read (within a second of its item's end), and the log never named it as
// written before it was there.
TEST_F(TRunPlacementTest, AFinishedFileIsInPlaceWhileALaterCollectionIsRead) {
  // "b" comes in small batches, each two seconds late: it is read for minutes.
  TTestServer server({"--data", MakeDataDir({{"shop/a", Documents(2)}, {"shop/b", Documents(400)}}), "--batch-bytes",
                      "200", "--get-more-delay-ms", "2000"});
  std::filesystem::create_directories(Path("files"));
  WriteFile(Path("files/a.csv"), "previous a\n");
  WriteFile(Path("files/b.csv"), "previous b\n");
  const std::string session = UlaSession({"a", "b"});
  const int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"));
  ASSERT_GT(pid, 0);
  const std::string a = Path("files/a.csv");
  bool named = false;
  const bool placed = WaitUntil([&] {
    // The log first: a line said before the file is looked at was said before it was in place.
    std::string logged;
    if (std::filesystem::exists(session + ".log"))
      for (const std::string& line : LogTexts(session + ".log")) logged += line + "\n";
    const bool inPlace = ReadFile(a) != "previous a\n";
    const bool saysWritten = logged.find("2 records") != std::string::npos;
    if (saysWritten && !inPlace)
      ADD_FAILURE() << "the log says a.csv was written while it is not in place:\n" << logged;
    named = named || saysWritten;
    return inPlace;
  });
  ::kill(pid, SIGKILL);
  WaitLodestrand(pid);
  ASSERT_TRUE(placed) << "a.csv was not put in place while b was read";
  EXPECT_EQ(ReadIds("csv", a), "1,2");
  EXPECT_EQ(ReadFile(a + ".bak"), "previous a\n");
  EXPECT_EQ(ReadFile(Path("files/b.csv")), "previous b\n");
}

// Under a limit of 64 open files (soft and hard, as "ulimit -n 64" sets it), a .ula of 1,000
// collections puts every file in place.
TEST_F(TRunPlacementTest, ALowLimitOfOpenFilesFailsNoItem) {
  std::vector<std::pair<std::string, std::string>> data;
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("c" + std::to_string(i));
    data.emplace_back("shop/" + names.back(), Documents(2));
  }
  TTestServer server({"--data", MakeDataDir(data)});
  std::filesystem::create_directories(Path("files"));
  const std::string session = UlaSession(names);
  const int pid = StartLodestrand(Args(session, server.Port()), Folder, Path("err.txt"), 64);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitLodestrand(pid), 0) << ReadFile(Path("err.txt"));
  const std::vector<std::string> log = LogTexts(session + ".log");
  EXPECT_TRUE(Contains(log, "Succeeded 1000 collections")) << ReadFile(Path("err.txt"));
  // Every collection holds the same documents: each file is the first one's bytes, which its reader reads.
  const std::string first = Path("files/c0.csv");
  EXPECT_EQ(ReadIds("csv", first), "1,2");
  const std::string bytes = ReadFile(first);
  for (const std::string& n : names) {
    const std::string file = Path("files/" + n + ".csv");
    if (!std::filesystem::exists(file) || ReadFile(file) != bytes) {
      ADD_FAILURE() << file << " does not hold its records";
      break;
    }
  }
}
