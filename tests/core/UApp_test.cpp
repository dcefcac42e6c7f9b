/*
 * Runs the application base class through a small subclass whose two run methods call replaceable
 * functions, so a test supplies its own command-line or window body. The arguments set beforehand
 * decide which body Run() calls: with the program name alone it is the window one. The tests then
 * look at the exit code, the log, the number of log appenders and the calls of the report and
 * update handlers. The command line, the handlers, the environment and the current application
 * belong to the whole process, so they are set before Run().
 */
#include "core/UApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempHome.h"
#include "core/UExceptionReport.h"
#include "core/UFileUtils.h"
#include "core/UNotifyUpdate.h"

using namespace lds;

namespace {

// The default bodies do nothing and succeed, so a test replaces just the one it looks at.
class TTestApp : public TApp {
public:
  // Registering itself is what lets GetInstance() find this object; a second one alive at the same
  // time would take its place.
  TTestApp() { AppInstance = this; }
  const char* ClassName() const override { return "TTestApp"; }
  std::function<bool()> OnCommandLine = [] { return true; };
  std::function<void()> OnGui = [] {};
  bool RunCommandLine() override { return OnCommandLine(); }
  void RunGui() override { OnGui(); }
};

void SetArgs(std::vector<const char*> args) { SetCommandLine(static_cast<int>(args.size()), args.data()); }

// Counts reports and update checks while it lives. The handlers capture this object, so it is
// declared ahead of the application in the tests and the destructor unhooks both.
struct TCounters {
  int Reports = 0, Updates = 0;
  TCounters() {
    SetExceptionReportHandler([this](const std::string&) { ++Reports; });
    SetUpdateCheckHandlers([this] { ++Updates; }, nullptr);
  }
  ~TCounters() {
    SetExceptionReportHandler(nullptr);
    SetUpdateCheckHandlers(nullptr, nullptr);
  }
};

}  // namespace

TEST(TApp, ExeBaseName) {
  // One lower-case .exe is cut from the end of the last path part: a.exe.exe keeps a.exe, .EXE
  // stays, and a folder named x.exe does not matter.
  struct Case {
    const char *path, *base;
  } cases[] = {{"/opt/Lodestrand.exe", "Lodestrand"},
               {"/opt/Lodestrand.EXE", "Lodestrand.EXE"},
               {"/usr/bin/lodestrand", "lodestrand"},
               {"a.exe.exe", "a.exe"},
               {"/x.exe/prog", "prog"}};
  for (const auto& c : cases) EXPECT_EQ(TApp::ExeBaseNameOf(c.path), c.base) << c.path;
}

TEST(TApp, GetInstanceNeedsAnObject) {
  try {
    TApp::GetInstance();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TApp not create.");
  }
  {
    // The inner scope ends the application's life, after which AppInstance must be null and not
    // point to a dead object.
    TTestApp app;
    EXPECT_EQ(TApp::GetInstance(), &app);
    EXPECT_FALSE(TApp::IsGuiRun());
  }
  EXPECT_EQ(AppInstance, nullptr);
}

TEST(TApp, CommandLineRun) {
  TCounters counters;
  const size_t globalAppenders = TLog::GetGlobalLogger()->Appenders().size();
  // True gives exit code 0 and false gives 1; an exception does not leave Run() but gives 1 and a
  // debug line with its message.
  struct Case {
    std::vector<const char*> args;
    std::function<bool()> body;
    int exitCode;
    const char* debugLine;
  } cases[] = {
      {{"prog", "x=1"}, [] { return true; }, 0, nullptr},
      {{"prog", "not-a-pair"}, [] { return false; }, 1, nullptr},
      {{"prog", "session=a.uld"},
       []() -> bool { throw Exception("cmd went wrong"); },
       1,
       "\t[debug]\tcmd went wrong\r\n"},
  };
  for (auto& c : cases) {
    SetArgs(c.args);
    TTestApp app;
    app.OnCommandLine = c.body;
    app.OnGui = [] { FAIL() << "no window in a command-line run"; };
    EXPECT_TRUE(app.IsCommandLine());
    EXPECT_EQ(app.Run(), c.exitCode);
    EXPECT_FALSE(app.IsGui);
    if (c.debugLine) {
      EXPECT_NE(TDebugHelper::GetLogText().find(c.debugLine), std::string::npos);
    }
  }
  EXPECT_NE(TDebugHelper::GetLogText().find("\t[debug]\tStart core_tests\r\n"), std::string::npos);
  EXPECT_EQ(counters.Updates, 0);
  EXPECT_EQ(counters.Reports, 0);
  EXPECT_EQ(TLog::GetGlobalLogger()->Appenders().size(), globalAppenders);
  // The window run in the next test makes this very file, so that test has to come after this one.
  EXPECT_FALSE(FileExists(GetAppDataFolder() + "/core_tests/exception.log"));
}

TEST(TApp, WindowRunLogsErrorsAndReportsOnce) {
  TCounters counters;
  SetArgs({"prog"});
  const size_t globalAppenders = TLog::GetGlobalLogger()->Appenders().size();
  TTestApp app;
  app.OnGui = [&] {
    EXPECT_TRUE(TApp::IsGuiRun());
    // A window run adds two appenders to the global logger for its duration; the count after Run()
    // shows that both are gone again.
    EXPECT_EQ(TLog::GetGlobalLogger()->Appenders().size(), globalAppenders + 2);
    app.HandleException("unhandled failure");
    TExceptionStat::ReportIfAny("Convert Has Exception.");  // already reported
  };
  EXPECT_FALSE(app.IsCommandLine());
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(counters.Updates, 1);
  EXPECT_EQ(counters.Reports, 1);
  EXPECT_EQ(TLog::GetGlobalLogger()->Appenders().size(), globalAppenders);
  std::string log;
  ASSERT_TRUE(ReadFileBytes(GetAppDataFolder() + "/core_tests/exception.log", log));
  EXPECT_NE(log.find("] [error]\tunhandled failure\r\n"), std::string::npos) << log;
  EXPECT_NE(TDebugHelper::GetLogText().find("\t[error]\tunhandled failure\r\n"), std::string::npos);
}

// The program keeps its settings and log in one folder: a log an earlier version kept in a folder named
// after the program file is taken in, once, before the log's own lines, and its folder goes.
TEST(TApp, WindowRunTakesInTheLogOfTheOldFolderOnce) {
  TCounters counters;
  SetArgs({"prog"});
  const std::string folder = GetAppDataFolder() + "/TestSettings", old = GetAppDataFolder() + "/core_tests";
  struct TCase {
    const char* what;
    bool withCurrent;  ///< the settings folder already has a log
  };
  for (const TCase& c : {TCase{"an old log only", false}, TCase{"an old log and a new one", true}}) {
    SCOPED_TRACE(c.what);
    // Both folders are cleared on each turn, as the first case leaves a log in the settings folder
    // that the second would otherwise start with.
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(old);
    std::filesystem::create_directories(old);
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before Run() looks for it.
    std::ofstream(old + "/exception.log", std::ios::binary) << "old line\r\n";
    if (c.withCurrent) {
      std::filesystem::create_directories(folder);
      std::ofstream(folder + "/exception.log", std::ios::binary) << "new line\r\n";
    }
    TTestApp app;
    app.SettingsFolderName = "TestSettings";
    app.OnGui = [&] { app.HandleException("after the move"); };
    app.Run();
    std::string log;
    ASSERT_TRUE(ReadFileBytes(folder + "/exception.log", log));
    // Searching backwards from position 0 tests for a prefix: the old lines open the log, ahead of
    // those already in the settings folder.
    EXPECT_EQ(log.rfind(c.withCurrent ? "old line\r\nnew line\r\n" : "old line\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("after the move"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(old)) << "the old folder stays";
  }
  std::filesystem::remove_all(folder);
}

TEST(TApp, WindowRunStopsWhenTheLogFolderCannotBeMade) {
  SetArgs({"prog"});
  // A plain file takes the place of a parent folder, so no folder can be made below it, whatever
  // rights the user has.
  std::string blocker = lds::testing::NewTempFolder("blocked-config") + "/file";
  WriteTextFile("", blocker);
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Kept as a copy, because changing the variable may invalidate the text getenv returned.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (blocker + "/config").c_str(), 1);
  ::setenv("HOME", blocker.c_str(), 1);
  TTestApp app;
  bool ranGui = false;
  app.OnGui = [&] { ranGui = true; };
  try {
    app.Run();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create \"", 0), 0u) << e.what();
  }
  EXPECT_FALSE(ranGui);
  ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  ::setenv("HOME", (lds::testing::TempHomeEnvironment::Root() + "/home").c_str(), 1);
}

TEST(TApp, SystemInfo) {
  TTestApp app;
  std::string info = app.GetSystemInfo();
  size_t first = info.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  // The first line is left unchecked; 17 is the length of the label compared here.
  EXPECT_EQ(info.substr(first + 2, 17), "System Language: ");
  EXPECT_NE(info.find("\r\nSystem Decimal Separator: .", first), std::string::npos);
}
