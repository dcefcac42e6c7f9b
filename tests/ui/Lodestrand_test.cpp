// Runs the program itself, as a user or a scheduled task would, with a temporary HOME.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "core/Regex.h"
#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "tests/core/TempHome.h"

using namespace lds;

namespace {

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new lds::testing::TempHomeEnvironment);

// Runs build/bin/lodestrand with the arguments and no display; returns its exit status.
int RunProgram(std::vector<std::string> args) {
  std::string program = std::string(LDS_BIN_DIR) + "/lodestrand";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Lodestrand, CommandLineRunLogsAndEnds) {
  std::string dir = lds::testing::NewTempFolder("cmdline");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* logPattern;  // empty: no log file is expected
  } cases[] = {
      {{"x=1", "logfile=" + dir + "/ok.log"}, 0,
       R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[info\]\tCommand line: x=1 logfile=.*ok\.log\r\n)"
       R"(\[[^\]]+\] \[info\]\tNothing to run\.\r\n\z)"},
      {{"x=1"}, 0, ""},
      {{"just-a-word"}, 0, ""},
      {{"session=" + dir + "/none.uld", "logfile= " + dir + "/session.log "}, 1,
       R"(\[error\]\tCan not run session .*none\.uld: session runs are not available yet\.\r\n\z)"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(RunProgram(c.args), c.exitCode) << c.args[0];
    if (*c.logPattern) {
      std::string logFile = Trim(c.args.back().substr(8));
      std::string log;
      ASSERT_TRUE(ReadFileBytes(logFile, log)) << logFile;
      EXPECT_TRUE(TRegex(c.logPattern).IsMatch(log)) << log;
    }
  }
  // A command-line run writes nothing into the application-data folder.
  EXPECT_FALSE(DirectoryExists(GetAppDataFolder() + "/lodestrand"));
}

TEST(Lodestrand, RunWithoutParametersEndsWithoutAWindow) {
  EXPECT_EQ(RunProgram({}), 0);
  EXPECT_TRUE(DirectoryExists(GetAppDataFolder() + "/lodestrand"));
}
