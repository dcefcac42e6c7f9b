// Parameters and the log file of a command-line run, in the process itself.
#include "ui/shell/UCmdLineProcessor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ShellTestSupport.h"
#include "core/UApp.h"
#include "TempHome.h"

using namespace lds;

TEST(TCmdLineProcessor, ParametersAndTheLogAppender) {
  std::string log = lds::testing::NewTempFolder("processor") + "/run.log";
  std::vector<std::string> args = {"lodestrand", "LOGFILE= " + log + " ", "logfile=" + log, "word", "Session=s.uld"};
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  TLogger* cmdline = TLog::GetLogger("cmdline");
  {
    TCmdLineProcessor processor;
    EXPECT_FALSE(processor.Execute());  // the base processes nothing
    EXPECT_EQ(processor.Params.Items(), std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_EQ(processor.LogFile, log);  // trimmed; the same value twice is one parameter
    EXPECT_EQ(processor.GetParam("session"), "s.uld");
    EXPECT_EQ(processor.GetParam("missing"), "");
    EXPECT_EQ(cmdline->Appenders().size(), 2u);  // the log file and stderr
    cmdline->Info("line");
  }
  // The appenders left the logger with the processor.
  EXPECT_TRUE(cmdline->Appenders().empty());
  cmdline->Info("after");
  auto lines = test::LogTexts(log);
  EXPECT_EQ(lines, std::vector<std::string>{"[info]\tline"});

  // Without parameters there is nothing to do.
  SetCommandLine(1, argv.data());
  TCmdLineProcessor none;
  EXPECT_FALSE(none.Execute());
  EXPECT_TRUE(cmdline->Appenders().empty());
}
