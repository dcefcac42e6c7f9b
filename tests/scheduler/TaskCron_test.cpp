// The runner's crontab line: only our block changes, every other byte stays.
#include "scheduler/TaskCron.h"

#include <gtest/gtest.h>

#include "SchedulerTestSupport.h"
#include "TempHome.h"
#include "scheduler/TaskSchedApi.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kBlockHead = std::string(TCrontab::BlockBegin) + "\n";
const std::string kBlockTail = std::string(TCrontab::BlockEnd) + "\n";

}  // namespace

TEST(TCrontab, ForeignLinesSurviveInstallChangeAndRemove) {
  std::string folder = lds::testing::NewTestFolder();
  TCrontabStub stub = MakeCrontabStub(folder);
  std::string seed = ForeignCrontab();
  WriteFileBytes(stub.Store, seed);
  TCrontab crontab(stub.Program);
  std::string line = TCrontab::RunnerLine("/opt/lode strand/lodestrand-tasks", "/home/u/.local/share/lodestrand/tasks");
  EXPECT_EQ(line, "* * * * * '/opt/lode strand/lodestrand-tasks' tick '/home/u/.local/share/lodestrand/tasks'");
  const std::string folder1 = "/home/u/.local/share/lodestrand/tasks";
  EXPECT_EQ(TCrontab::BlockRunner(TCrontab::WithBlock(seed, line), folder1), "/opt/lode strand/lodestrand-tasks");
  EXPECT_EQ(TCrontab::BlockRunner(TCrontab::WithBlock(seed, TCrontab::RunnerLine("/opt/it's/runner", "/srv")), "/srv"),
            "/opt/it's/runner");
  EXPECT_EQ(TCrontab::BlockRunner(TCrontab::WithBlock(seed, line), "/srv"), "") << "no line ticks that folder";
  EXPECT_EQ(TCrontab::BlockRunner(seed, folder1), "");
  EXPECT_EQ(TCrontab::LineFolder(TCrontab::RunnerLine("/opt/it's/runner", "/srv/it's tasks")), "/srv/it's tasks");

  crontab.Install(line);
  EXPECT_EQ(ReadFileBytes(stub.Store), seed + kBlockHead + line + "\n" + kBlockTail);
  // The user adds a line after our block; the folder's line with another runner replaces ours in place.
  WriteFileBytes(stub.Store, ReadFileBytes(stub.Store) + "30 1 * * * later-line\n");
  std::string other = TCrontab::RunnerLine("/usr/bin/lodestrand-tasks", folder1);
  crontab.Install(other);
  EXPECT_EQ(ReadFileBytes(stub.Store), seed + kBlockHead + other + "\n" + kBlockTail + "30 1 * * * later-line\n");
  // Another folder's line goes beside it, and each goes on its own.
  std::string second = TCrontab::RunnerLine("/usr/bin/lodestrand-tasks", "/srv/tasks");
  crontab.Install(second);
  EXPECT_EQ(ReadFileBytes(stub.Store),
            seed + kBlockHead + other + "\n" + second + "\n" + kBlockTail + "30 1 * * * later-line\n");
  crontab.Remove(folder1);
  EXPECT_EQ(ReadFileBytes(stub.Store), seed + kBlockHead + second + "\n" + kBlockTail + "30 1 * * * later-line\n");
  crontab.Remove("/srv/tasks");
  EXPECT_EQ(ReadFileBytes(stub.Store), seed + "30 1 * * * later-line\n");

  // Nothing to change: no write.
  std::string calls = ReadText(stub.Calls);
  crontab.Remove("/srv/tasks");
  EXPECT_EQ(ReadText(stub.Calls), calls + "-l\n");
}

// The variables a crontab sets, as cron hands them to every job of it.
TEST(TCrontab, VariablesOfACrontab) {
  std::string text =
      "# a comment=1\nSHELL=/bin/bash\n  MAILTO = \"me@example.com\"\nEMPTY=\nQUOTED='a b'\n"
      "0 1 * * * job A=1\n@daily job B=2\n*/5 * * * * job C=3\nnot a name=1\nTZ=Asia/Tokyo";
  std::vector<std::pair<std::string, std::string>> expected = {
      {"SHELL", "/bin/bash"}, {"MAILTO", "me@example.com"}, {"EMPTY", ""}, {"QUOTED", "a b"}, {"TZ", "Asia/Tokyo"}};
  EXPECT_EQ(TCrontab::Variables(text), expected);
  EXPECT_TRUE(TCrontab::Variables("").empty());
}

TEST(TCrontab, NoCrontabYetAndFailures) {
  std::string folder = lds::testing::NewTestFolder();
  TCrontabStub stub = MakeCrontabStub(folder);
  TCrontab crontab(stub.Program);
  EXPECT_EQ(crontab.Read(), "");
  crontab.Install("* * * * * x");
  EXPECT_EQ(ReadFileBytes(stub.Store), kBlockHead + "* * * * * x\n" + kBlockTail);
  crontab.Remove("");
  EXPECT_EQ(ReadFileBytes(stub.Store), "");

  // A crontab without a final line feed gets one before our block (cron needs it); the block's first
  // line says so, and the line feed goes with the block, also after the line was changed in place.
  const std::string marked = std::string(TCrontab::BlockBeginAfterAddedBreak) + "\n";
  EXPECT_EQ(TCrontab::WithBlock("0 1 * * * a", "L"), "0 1 * * * a\n" + marked + "L\n" + kBlockTail);
  EXPECT_EQ(TCrontab::WithBlock("0 1 * * * a\n" + marked + "L\n" + kBlockTail, "M"),
            "0 1 * * * a\n" + marked + "M\n" + kBlockTail);
  EXPECT_EQ(TCrontab::WithoutBlock("0 1 * * * a\n" + marked + "M\n" + kBlockTail), "0 1 * * * a");

  // A listing that fails for another reason is an error, never an empty crontab to overwrite.
  TCrontabStub broken = MakeCrontabStub(folder + "/b", true);
  std::string error = ErrorText([&] { TCrontab(broken.Program).Install("* * * * * x"); });
  EXPECT_EQ(error, "Can not read the crontab (" + broken.Program + " -l, exit status 1): crontab: cannot open spool");
  EXPECT_EQ(ReadText(broken.Calls), "-l\n") << "nothing written";

  for (const char* bad : {"/opt/100%/runner", "relative/runner", "/opt/line\nbreak"})
    EXPECT_THROW(TCrontab::RunnerLine(bad, "/srv/tasks"), ESchedulerError) << bad;
}
