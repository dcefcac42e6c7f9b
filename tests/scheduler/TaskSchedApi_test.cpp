// Durations, boundary date-times and task-name extensions.
#include "scheduler/TaskSchedApi.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "scheduler/TaskSched.h"

using namespace lds;

// The two directions are not mirror images: writing keeps the zero parts below the largest unit,
// while reading also takes forms that are never written here, such as "PT72H" for three days.
TEST(TaskSchedApi, Durations) {
  struct {
    // Days appear from 1440 minutes on: 1500 is one day plus 60 minutes, so "P1DT1H0M".
    int64_t minutes;
    const char* text;
  } out[] = {{0, "PT0M"},        {59, "PT59M"},      {60, "PT1H0M"},    {90, "PT1H30M"},
             {1439, "PT23H59M"}, {1440, "P1DT0H0M"}, {1500, "P1DT1H0M"}};
  for (auto& c : out) EXPECT_EQ(MinutesToDuration(c.minutes), c.text) << c.minutes;
  // Minutes are whole and rounded down: "PT2M5S" is 125 seconds but 2 minutes. Years and months
  // count as zero.
  struct {
    const char* text;
    int64_t minutes, seconds;
  } in[] = {{"PT1H30M", 90, 5400},
            {"P1DT2H", 1560, 93600},
            {"P3D", 4320, 259200},
            {"PT30S", 0, 30},
            {"PT72H", 4320, 259200},
            {"P1D", 1440, 86400},
            {"", 0, 0},
            {"PT0S", 0, 0},
            {"P1Y2M", 0, 0},
            {"PT2M5S", 2, 125}};
  for (auto& c : in) {
    EXPECT_EQ(DurationToMinutes(c.text), c.minutes) << c.text;
    EXPECT_EQ(DurationToSeconds(c.text), c.seconds) << c.text;
  }
}

TEST(TaskSchedApi, IsoDateTimes) {
  EXPECT_EQ(IsoDateTimeToDateTime(""), 0);
  EXPECT_EQ(IsoDateTimeToDateTime("2024-02-29T13:45:10"), EncodeDateTime(2024, 2, 29, 13, 45, 10, 0));
  // The zone offset is dropped, not applied.
  EXPECT_EQ(IsoDateTimeToDateTime("2024-02-29T13:45:10+01:00"), EncodeDateTime(2024, 2, 29, 13, 45, 10, 0));
  // The first has the right form but 2023 has no 29 February.
  for (const char* bad : {"2023-02-29T00:00:00", "2024-02-29", "2024/02/29T00:00:00", "garbage"})
    EXPECT_EQ(test::ErrorText([&] { IsoDateTimeToDateTime(bad); }),
              std::string("'") + bad + "' is not a valid date and time");
}

TEST(TaskSchedApi, JobExtension) {
  // The extension is matched without regard to case.
  EXPECT_EQ(AddJobExtension("Backup.JOB"), "Backup.JOB");
  EXPECT_EQ(AddJobExtension("Backup"), "Backup.job");
  EXPECT_EQ(RemoveJobExtension("Backup.Job"), "Backup");
  EXPECT_EQ(RemoveJobExtension("Backup"), "Backup");
}
