// A log file that takes no further line is noted once, naming the first line it lacks.
#include "engine/UOutputer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "SmallDisk.h"

using namespace lds;
using namespace lds::test;

TEST(TOutputer, ALogFileCutShortIsNotedWithTheFirstLineItLacks) {
  TEngineFixture env;
  TSmallDisk disk(env.Path("disk"), 16 * 1024);
  TLogConvertOutputer out;
  out.LogFile = disk.Folder + "/run.log";
  int lines = 0;
  for (; lines < 1000 && out.LogFailure.empty(); ++lines)
    out.Output("line " + std::to_string(lines) + " " + std::string(100, 'x'));
  ASSERT_FALSE(out.LogFailure.empty());
  EXPECT_GT(lines, 10);
  const std::string lacked = "line " + std::to_string(lines - 1) + " ";
  EXPECT_EQ(out.LogFailure.rfind("The log file \"" + out.LogFile + "\" takes no further line (" +
                                     std::strerror(disk.Errno) + "); the lines from \"" + lacked,
                                 0),
            0u)
      << out.LogFailure;
  // Said once: later lines leave the note as it was.
  const std::string note = out.LogFailure;
  out.Output("later");
  EXPECT_EQ(out.LogFailure, note);
}
