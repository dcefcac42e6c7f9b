// Next run times of triggers in a named time zone, cross-checked with systemd's calendar where it
// can say the same rule.
#include "scheduler/TaskTrigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "scheduler/TaskSchedApi.h"
#include "scheduler/ULogonBatchOptions.h"

using namespace lds;

namespace {

// The cases are read in Europe/Berlin, passed to each computation; the process's TZ is left alone.
class TTaskTriggerTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so a machine without zone data
  // reports that one cause instead of a list of wrong times.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"))
        << "the time zone data (tzdata) is missing";
  }
};

TTaskZone Berlin() { return TTaskZone::Named("Europe/Berlin"); }

// "yyyy-mm-dd hh:mm" in the zone.
time_t Local(const std::string& text, const TTaskZone& zone = Berlin()) {
  // EXPECT_EQ needs all five fields, so a mistyped time in a table shows up under its own text.
  int y, mo, d, h, mi;
  EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi), 5) << text;
  return LocalTimeToInstant(y, mo, d, h, mi, zone);
}

// "yyyy-mm-dd hh:mm +hhmm" in the zone.
std::string Show(time_t t, const TTaskZone& zone = Berlin()) {
  // Zero is how NextTriggerRun says there is no further run, so the tables can write it as "none".
  if (t == 0) return "none";
  TWallClock c = WallClockOf(t, zone);
  char buf[64];
  // The sign is printed on its own, so hours and minutes are taken from the absolute offset:
  // -14400 seconds gives "-", 04 and 00, hence "-0400".
  int64_t off = c.Offset < 0 ? -c.Offset : c.Offset;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d %c%02d%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                c.Offset < 0 ? '-' : '+', static_cast<int>(off / 3600), static_cast<int>(off % 3600 / 60));
  return buf;
}

// The format matches the UTC date and time that systemd-analyze prints, down to the seconds, so
// the two can be compared as plain strings.
std::string ShowUtc(time_t t) {
  struct tm tm {};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Builds a trigger from its begin date and start time. Whatever the arguments don't cover keeps
// the record's defaults until `more` runs; it runs last, so it can also override what was set
// here.
TTaskTriggerRecord Make(TTriggerType type, const std::string& begin, int hour, int minute,
                        const std::function<void(TTaskTriggerRecord&)>& more = nullptr) {
  TTaskTriggerRecord t;
  t.TriggerType = type;
  std::sscanf(begin.c_str(), "%d-%d-%d", &t.BeginYear, &t.BeginMonth, &t.BeginDay);
  t.StartHour = hour;
  t.StartMinute = minute;
  if (more) more(t);
  return t;
}

// Bit 0 is January and bit 11 December, so 2 is February, 1u << 2 is March and 1u << 9 is October.
// The Days mask works alike from day 1: 1u << 30 is the 31st.
const uint16_t kAllMonths = 0xFFF;
// One bit per weekday with Sunday lowest, so a rule for several days ORs them: Monday and Friday
// give 34.
const uint16_t kSunday = 1, kMonday = 2, kFriday = 32, kSaturday = 64;

// One row serves two tests: `next` is checked against the first computed run, and a row with a
// calendar rule is also compared with systemd over several runs.
struct TCase {
  const char* name;
  TTaskTriggerRecord trigger;
  // Berlin wall time, "yyyy-mm-dd hh:mm". A run must fall strictly after it: a single start at
  // 09:00 asked about at 09:00 gives "none".
  const char* now;
  const char* next;           // local time with offset, or "none"
  // Left empty, the row is skipped by the systemd comparison. "~01..07" counts back from the
  // month's end, so with a weekday it means the last such day of the month.
  const char* calendar = "";  // the same rule for systemd-analyze calendar, when it can say it
};

// Intervals count from the begin date. Every 3 days from 1 January gives the 1st, 4th and 7th, so
// asking on the 5th yields the 7th. Every second week from Monday 1 January leaves out the week of
// the 8th, so asking on the 6th yields the 15th. Start times are wall time: 02:30 on 31 March 2024
// does not exist and becomes 03:30 +0200, while 02:30 on 27 October occurs twice and the first,
// +0200, is taken.
std::vector<TCase> Cases() {
  // Repetitions run in elapsed minutes from a start, and the duration's end is excluded: 15
  // minutes over 60 from 09:00 gives 09:00, 09:15, 09:30 and 09:45, so asking at 09:50 yields the
  // next day. They may cross midnight: 23:30 plus four steps of 20 minutes is 00:50. In the
  // repeated hour, 01:00 plus two steps of 60 minutes is the second 02:00, now at +0100. When
  // durations overlap, the earliest start of any day wins: at 07:00 on 2 January the new day's
  // 09:00 comes before the first day's 13:00.
  return {
      {"once ahead", Make(ttOnce, "2024-03-10", 9, 0), "2024-03-01 00:00", "2024-03-10 09:00 +0100"},
      {"once passed", Make(ttOnce, "2024-03-10", 9, 0), "2024-03-10 09:00", "none"},
      {"daily onto a leap day", Make(ttDaily, "2024-01-01", 9, 0), "2024-02-28 10:00", "2024-02-29 09:00 +0100",
       "*-*-* 09:00:00"},
      {"daily every 3 days", Make(ttDaily, "2024-01-01", 6, 0, [](auto& t) { t.DaysInterval = 3; }), "2024-01-05 00:00",
       "2024-01-07 06:00 +0100"},
      {"begin date ahead", Make(ttDaily, "2024-05-01", 7, 15), "2024-01-01 00:00", "2024-05-01 07:15 +0200"},
      {"end date is exclusive",
       Make(ttDaily, "2024-01-01", 9, 0,
            [](auto& t) { t.HasEndDate = true, t.EndYear = 2024, t.EndMonth = 1, t.EndDay = 10; }),
       "2024-01-09 10:00", "none"},
      {"before the end date",
       Make(ttDaily, "2024-01-01", 9, 0,
            [](auto& t) { t.HasEndDate = true, t.EndYear = 2024, t.EndMonth = 1, t.EndDay = 10; }),
       "2024-01-08 10:00", "2024-01-09 09:00 +0100"},
      {"weekly Monday and Friday",
       Make(ttWeekly, "2024-01-01", 8, 0, [](auto& t) { t.WeeksInterval = 1, t.DaysOfTheWeek = kMonday | kFriday; }),
       "2024-01-02 00:00", "2024-01-05 08:00 +0100", "Mon,Fri *-*-* 08:00:00"},
      {"every second week",
       Make(ttWeekly, "2024-01-01", 8, 0, [](auto& t) { t.WeeksInterval = 2, t.DaysOfTheWeek = kMonday | kFriday; }),
       "2024-01-06 00:00", "2024-01-15 08:00 +0100"},
      {"day 31 skips short months",
       Make(ttMonthlyDate, "2024-01-01", 12, 0, [](auto& t) { t.Days = 1u << 30, t.Months = kAllMonths; }),
       "2024-04-01 00:00", "2024-05-31 12:00 +0200", "*-*-31 12:00:00"},
      {"29 February waits for a leap year",
       Make(ttMonthlyDate, "2024-01-01", 12, 0, [](auto& t) { t.Days = 1u << 28, t.Months = 2; }), "2024-03-01 00:00",
       "2028-02-29 12:00 +0100", "*-02-29 12:00:00"},
      {"day 30 passes February",
       Make(ttMonthlyDate, "2024-01-01", 12, 0, [](auto& t) { t.Days = 1u << 29, t.Months = 2 | 4; }),
       "2024-02-01 00:00", "2024-03-30 12:00 +0100", "*-02,03-30 12:00:00"},
      {"first and fifteenth",
       Make(ttMonthlyDate, "2024-01-01", 0, 5, [](auto& t) { t.Days = 1 | (1u << 14), t.Months = kAllMonths; }),
       "2024-12-20 00:00", "2025-01-01 00:05 +0100", "*-*-01,15 00:05:00"},
      {"last Sunday, ambiguous hour: the first",
       Make(ttMonthlyDow, "2024-01-01", 2, 30,
            [](auto& t) { t.WhichWeek = 5, t.DaysOfTheWeek = kSunday, t.Months = 1u << 9; }),
       "2024-04-01 00:00", "2024-10-27 02:30 +0200", "Sun *-10~01..07 02:30:00"},
      {"last Sunday, skipped hour: after the shift",
       Make(ttMonthlyDow, "2024-01-01", 2, 30,
            [](auto& t) { t.WhichWeek = 5, t.DaysOfTheWeek = kSunday, t.Months = 1u << 2; }),
       "2024-03-01 00:00", "2024-03-31 03:30 +0200"},
      {"second and last Sunday",
       Make(
           ttMonthlyDow, "2024-01-01", 10, 0,
           [](auto& t) { t.VistaWeeks = tvmdowSecond | tvmdowLast, t.DaysOfTheWeek = kSunday, t.Months = kAllMonths; }),
       "2024-06-10 00:00", "2024-06-30 10:00 +0200"},
      {"last Friday of February",
       Make(ttMonthlyDow, "2024-01-01", 18, 0,
            [](auto& t) { t.WhichWeek = 5, t.DaysOfTheWeek = kFriday, t.Months = 2; }),
       "2024-02-01 00:00", "2024-02-23 18:00 +0100", "Fri *-02~01..07 18:00:00"},
      {"fourth Saturday is not the last",
       Make(ttMonthlyDow, "2024-01-01", 9, 0,
            [](auto& t) { t.WhichWeek = 4, t.DaysOfTheWeek = kSaturday, t.Months = kAllMonths; }),
       "2024-03-01 00:00", "2024-03-23 09:00 +0100", "Sat *-*-22..28 09:00:00"},
      {"every 15 minutes for an hour",
       Make(ttDaily, "2024-01-01", 9, 0, [](auto& t) { t.MinutesInterval = 15, t.MinutesDuration = 60; }),
       "2024-01-03 09:20", "2024-01-03 09:30 +0100"},
      {"the duration's end is not a start",
       Make(ttDaily, "2024-01-01", 9, 0, [](auto& t) { t.MinutesInterval = 15, t.MinutesDuration = 60; }),
       "2024-01-03 09:50", "2024-01-04 09:00 +0100"},
      {"a later day's start comes before an earlier day's repetition",
       Make(ttDaily, "2024-01-01", 9, 0, [](auto& t) { t.MinutesInterval = 420, t.MinutesDuration = 2880; }),
       "2024-01-02 07:00", "2024-01-02 09:00 +0100"},
      {"repetition past midnight",
       Make(ttDaily, "2024-01-01", 23, 30, [](auto& t) { t.MinutesInterval = 20, t.MinutesDuration = 120; }),
       "2024-01-04 00:45", "2024-01-04 00:50 +0100"},
      {"repetition over the hour that repeats",
       Make(ttOnce, "2024-10-27", 1, 0, [](auto& t) { t.MinutesInterval = 60, t.MinutesDuration = 180; }),
       "2024-10-27 02:00", "2024-10-27 02:00 +0100"},
      {"daily over the skipped hour", Make(ttDaily, "2024-03-01", 2, 30), "2024-03-30 03:00", "2024-03-31 03:30 +0200"},
      {"daily after the skipped hour", Make(ttDaily, "2024-03-01", 2, 30), "2024-03-31 04:00", "2024-04-01 02:30 +0200",
       "*-*-* 02:30:00"},
      {"disabled", Make(ttDaily, "2024-01-01", 9, 0, [](auto& t) { t.Disabled = true; }), "2024-01-01 00:00", "none"},
      {"at boot has no time", Make(ttAtStartup, "2024-01-01", 0, 0), "2024-01-01 00:00", "none"},
      {"at logon has no time", Make(ttAtLogon, "2024-01-01", 0, 0), "2024-01-01 00:00", "none"},
  };
}

}  // namespace

TEST_F(TTaskTriggerTest, NextRunTimes) {
  for (const TCase& c : Cases()) {
    // "now" of the repeated-hour case is its first 02:00 (summer time).
    time_t now = Local(c.now);
    // Comparing the text with its offset tells the two passes of a repeated hour apart, which the
    // wall time alone could not.
    EXPECT_EQ(Show(NextTriggerRun(c.trigger, now, Berlin()).At), c.next) << c.name;
  }
}

// The stop time is measured from the day's first start, not from the repetition found: 09:00 plus
// 30 minutes is 09:30, although the run itself is at 09:10.
TEST_F(TTaskTriggerTest, StopAtDurationEnd) {
  TTaskTriggerRecord t = Make(ttDaily, "2024-01-01", 9, 0, [](auto& r) {
    r.MinutesInterval = 10, r.MinutesDuration = 30, r.KillAtDurationEnd = true;
  });
  TTriggerRun run = NextTriggerRun(t, Local("2024-01-02 09:05"), Berlin());
  EXPECT_EQ(Show(run.At), "2024-01-02 09:10 +0100");
  EXPECT_EQ(Show(run.StopAt), "2024-01-02 09:30 +0100");
  t.KillAtDurationEnd = false;
  // Without the flag the same run carries 0, meaning no stop time.
  EXPECT_EQ(NextTriggerRun(t, Local("2024-01-02 09:05"), Berlin()).StopAt, 0);
}

TEST_F(TTaskTriggerTest, RefusedKinds) {
  EXPECT_EQ(UnsupportedTriggerText(ttOnIdle), "The trigger \"When computer is idle\" is not supported on this system.");
  EXPECT_EQ(UnsupportedTriggerText(ttOnLock), "The trigger \"At session lock\" is not supported on this system.");
  EXPECT_EQ(UnsupportedTriggerText(ttOnUnlock), "The trigger \"At session unlock\" is not supported on this system.");
  EXPECT_EQ(UnsupportedTriggerText(ttOnConnect),
            "The trigger \"At connect to user session\" is not supported on this system.");
  EXPECT_EQ(UnsupportedTriggerText(ttOnDisconnect),
            "The trigger \"At disconnect from user session\" is not supported on this system.");
  // An empty text is the sign that a kind is supported, so these must give exactly "".
  for (TTriggerType ok : {ttOnce, ttDaily, ttWeekly, ttMonthlyDate, ttMonthlyDow, ttAtStartup, ttAtLogon})
    EXPECT_EQ(UnsupportedTriggerText(ok), "") << ok;
}

// Six starts in a row agree with systemd's calendar for every rule it can express.
TEST_F(TTaskTriggerTest, AgreesWithSystemdCalendar) {
  // A missing tool fails the test rather than skipping it, so the cross-check can't drop out
  // unnoticed.
  ASSERT_TRUE(test::HaveTool("systemd-analyze")) << "systemd-analyze is needed to cross-check the evaluator";
  const int iterations = 6;
  for (const TCase& c : Cases()) {
    if (!*c.calendar) continue;
    time_t now = Local(c.now);
    std::vector<std::string> ours;
    // Each run found becomes the next "now". This moves forward only because a run is strictly
    // later than the time asked about; daily at 09:00 from 28 February 10:00 gives 29 February, 1
    // March and so on.
    for (time_t at = now; ours.size() < static_cast<size_t>(iterations);) {
      at = NextTriggerRun(c.trigger, at, Berlin()).At;
      // Zero must end the test here, since feeding it back would restart the search from 1970.
      ASSERT_NE(at, 0) << c.name;
      ours.push_back(ShowUtc(at));
    }
    std::string out;
    // TZ is set for the child command alone. The base time goes in as "@" and epoch seconds, which
    // leaves no doubt in a repeated hour, and quoting keeps the shell from expanding the asterisks
    // in the rule.
    std::string cmd = "TZ=Europe/Berlin systemd-analyze calendar --iterations=" + std::to_string(iterations) +
                      " --base-time=" + ShellQuote("@" + std::to_string(now)) + " " + ShellQuote(c.calendar);
    ASSERT_EQ(test::RunCommand(cmd, &out), 0) << cmd << "\n" << out;
    std::vector<std::string> theirs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find("(in UTC): ");
      // The marker is 10 characters and a weekday such as "Thu " takes 4, hence 14; the next 19
      // are "yyyy-mm-dd hh:mm:ss", the form ShowUtc gives.
      if (at != std::string::npos) theirs.push_back(line.substr(at + 14, 19));  // skip the weekday
    }
    // Comparing whole vectors also catches a differing number of runs, such as output with no UTC
    // lines.
    EXPECT_EQ(ours, theirs) << c.name << ": " << c.calendar;
  }
}

// Each computation reads its own zone: two threads computing in two zones at once never see the
// other's, and the process's TZ stays as it was (other threads read it for log stamps and file names).
TEST_F(TTaskTriggerTest, TwoZonesFromTwoThreadsAtOnce) {
  const char* tzBefore = std::getenv("TZ");
  // A copy of the text, because getenv's pointer may not outlive a change to the environment;
  // "(unset)" stands for a null result.
  const std::string tzText = tzBefore ? tzBefore : "(unset)";
  TTaskTriggerRecord daily = Make(ttDaily, "2024-01-01", 18, 25);
  struct TZoneCase {
    const char* zone;
    const char* next;
  };
  // Both zones expect the same wall time and differ in offset, so a computation that picked up the
  // other thread's zone would show it.
  const TZoneCase cases[] = {{"Europe/Berlin", "2024-06-03 18:25 +0200"},
                             {"America/New_York", "2024-06-03 18:25 -0400"}};
  // The threads only count mismatches; the total is checked once, after the joins.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const TZoneCase& c : cases)
    threads.emplace_back([&, c] {
      const TTaskZone zone = TTaskZone::Named(c.zone);
      for (int i = 0; i < 2000; ++i)
        if (Show(NextTriggerRun(daily, Local("2024-06-03 12:00", zone), zone).At, zone) != c.next) ++wrong;
    });
  // The threads hold references to `daily` and `wrong`, so they must finish before the count is
  // read and before these locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const char* tzAfter = std::getenv("TZ");
  EXPECT_EQ(tzAfter ? std::string(tzAfter) : std::string("(unset)"), tzText);
  // An unknown name throws instead of quietly falling back to some other zone.
  EXPECT_THROW(TTaskZone::Named("Nowhere/Atlantis"), Exception);
}

// The machine's zone is the one whose rules /etc/localtime holds, however it is held: a link, a copy
// (containers and some installers), a copy beside a stale /etc/timezone, a copy of an older table.
TEST_F(TTaskTriggerTest, TheMachinesZoneIsTheOneItsZoneFileHolds) {
  const std::string db = "/usr/share/zoneinfo";
  ASSERT_TRUE(std::filesystem::exists(db + "/Asia/Tokyo")) << "the time zone data (tzdata) is missing";
  const std::string folder = lds::testing::NewTestFolder();
  const std::string newYork = lds::test::ReadFileBytes(db + "/America/New_York");
  // A zone file's header takes 44 bytes, so a longer file surely has the byte changed below.
  ASSERT_GT(newYork.size(), 44u);
  // The same rules in other bytes, as a copy from another version of the table has them.
  std::string altered = newYork;
  // XOR with a non-zero value always changes the byte, so the copy can't match the database file
  // byte for byte, yet its rules stay the same.
  altered[10] = static_cast<char>(altered[10] ^ 0x5a);  // in the header's reserved bytes
  struct TCase {
    std::string name;
    // At most one of `link`, `copy` and `bytes` is filled in a row; with all three empty there is
    // no localtime at all.
    std::string link, copy, bytes, timezone;  // how /etc/localtime is held; /etc/timezone ("": none)
    std::string expected;                     // "" with `like`: any zone of those rules
    // For altered bytes with no /etc/timezone, several names may share the rules, so the answer is
    // judged by its offsets, not its name.
    std::string like;
  } cases[] = {
      {"a copy, no /etc/timezone", "", db + "/Asia/Tokyo", "", "", "Asia/Tokyo", ""},
      {"a copy beside a stale /etc/timezone", "", db + "/Asia/Tokyo", "", "Etc/UTC\n", "Asia/Tokyo", ""},
      {"a link", db + "/America/New_York", "", "", "Europe/Berlin\n", "America/New_York", ""},
      {"a link of a relative path", "../usr/share/zoneinfo/Europe/Berlin", "", "", "", "Europe/Berlin", ""},
      {"a copy of other bytes, /etc/timezone of its rules", "", "", altered, "America/New_York", "America/New_York",
       ""},
      {"a copy of other bytes alone", "", "", altered, "", "", "America/New_York"},
      {"nothing", "", "", "", "", "", ""},
      {"/etc/timezone alone", "", "", "", "Europe/Berlin\n", "Europe/Berlin", ""},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so no file from an earlier row can influence the next.
    const std::string etc = folder + "/etc" + std::to_string(++n);
    std::filesystem::create_directories(etc);
    const std::string localtime = etc + "/localtime", timezone = etc + "/timezone";
    // The link's target need not exist. The relative one leads nowhere from this test folder, so
    // the name has to come from the link's text.
    if (!c.link.empty()) std::filesystem::create_symlink(c.link, localtime);
    if (!c.copy.empty()) std::filesystem::copy_file(c.copy, localtime);
    if (!c.bytes.empty()) lds::test::WriteFileBytes(localtime, c.bytes);
    // Some rows end the name with a newline and one does not; the zone name returned must come
    // without it.
    if (!c.timezone.empty()) lds::test::WriteFileBytes(timezone, c.timezone);
    const std::string found = MachineZoneName(localtime, timezone, db);
    if (c.like.empty()) {
      EXPECT_EQ(found, c.expected);
      continue;
    }
    // Stops before an empty name reaches TTaskZone::Named.
    ASSERT_FALSE(found.empty());
    const TTaskZone zone = TTaskZone::Named(found), like = TTaskZone::Named(c.like);
    // A winter and a summer day, then the two days in 2031 on which New York changes its clocks.
    // The times are read in Berlin, so noon is 11:00 UTC, a few hours after each change; a zone
    // with equal offsets but other change dates would differ there.
    for (const char* at : {"2030-01-15 12:00", "2030-07-15 12:00", "2031-03-09 12:00", "2031-11-02 12:00"})
      EXPECT_EQ(WallClockOf(Local(at), zone).Offset, WallClockOf(Local(at), like).Offset) << found << " at " << at;
  }
}
