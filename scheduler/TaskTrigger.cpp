// Next run times of task triggers.
#include "scheduler/TaskTrigger.h"

#include <algorithm>
#include <cstdlib>

#include "core/DateTime.h"

namespace lds {

namespace {

// Days since 1970-01-01 of a civil date.
int64_t DayNumber(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int WeekDay(int64_t dayNumber) { return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7); }  // 0 Sunday

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool MatchesDay(const TTaskTriggerRecord& t, int64_t day, int64_t begin) {
  int y, m, d;
  CivilFromDays(day, y, m, d);
  switch (t.TriggerType) {
    case ttOnce: return day == begin;
    case ttDaily: return (day - begin) % std::max<int>(1, t.DaysInterval) == 0;
    case ttWeekly: {
      if (!(t.DaysOfTheWeek & (1u << WeekDay(day)))) return false;
      int64_t weeks = FloorDiv(day - WeekDay(day), 7) - FloorDiv(begin - WeekDay(begin), 7);
      return weeks % std::max<int>(1, t.WeeksInterval) == 0;
    }
    case ttMonthlyDate: return (t.Months & (1u << (m - 1))) && (t.Days & (1u << (d - 1)));
    case ttMonthlyDow: {
      if (!(t.Months & (1u << (m - 1))) || !(t.DaysOfTheWeek & (1u << WeekDay(day)))) return false;
      unsigned weeks = t.VistaWeeks;
      if (!weeks && t.WhichWeek >= 1 && t.WhichWeek <= 5) weeks = 1u << (t.WhichWeek - 1);
      int nth = (d - 1) / 7 + 1;
      bool last = d + 7 > DaysInMonth(y, m);
      return (nth <= 4 && (weeks & (1u << (nth - 1)))) || ((weeks & tvmdowLast) && last);
    }
    default: return false;
  }
}

}  // namespace

TMachineTimeZone::TMachineTimeZone() {
  const char* tz = std::getenv("TZ");
  HadTz = tz != nullptr;
  if (!HadTz) return;
  SavedTz = tz;
  ::unsetenv("TZ");
  ::tzset();
}

TMachineTimeZone::~TMachineTimeZone() {
  if (!HadTz) return;
  ::setenv("TZ", SavedTz.c_str(), 1);
  ::tzset();
}

time_t LocalTimeToInstant(int year, int month, int day, int hour, int minute) {
  time_t found = 0;
  bool have = false;
  time_t guesses[2];
  for (int dst = 0; dst < 2; ++dst) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = dst;
    time_t t = ::mktime(&tm);
    guesses[dst] = t;
    struct tm back {};
    ::localtime_r(&t, &back);
    bool exact = back.tm_year == year - 1900 && back.tm_mon == month - 1 && back.tm_mday == day &&
                 back.tm_hour == hour && back.tm_min == minute;
    if (exact && (!have || t < found)) {
      found = t;
      have = true;
    }
  }
  // A skipped hour: the guess read in the offset before the shift lands past it.
  return have ? found : std::max(guesses[0], guesses[1]);
}

std::string UnsupportedTriggerText(TTriggerType type) {
  const char* what = nullptr;
  switch (type) {
    case ttOnIdle: what = "When computer is idle"; break;
    case ttOnConnect: what = "At connect to user session"; break;
    case ttOnDisconnect: what = "At disconnect from user session"; break;
    case ttOnLock: what = "At session lock"; break;
    case ttOnUnlock: what = "At session unlock"; break;
    default: return std::string();
  }
  return std::string("The trigger \"") + what + "\" is not supported on this system.";
}

TTriggerRun NextTriggerRun(const TTaskTriggerRecord& t, time_t after) {
  TTriggerRun none;
  if (t.Disabled || t.TriggerType > ttMonthlyDow) return none;
  if (t.BeginYear <= 0 || t.BeginMonth < 1 || t.BeginMonth > 12 || t.BeginDay < 1 ||
      t.BeginDay > DaysInMonth(t.BeginYear, t.BeginMonth))
    return none;
  int64_t begin = DayNumber(t.BeginYear, t.BeginMonth, t.BeginDay);
  bool hasEnd = t.HasEndDate && t.EndYear > 0 && t.EndMonth >= 1 && t.EndMonth <= 12 && t.EndDay >= 1;
  time_t end = hasEnd ? LocalTimeToInstant(t.EndYear, t.EndMonth, t.EndDay, 0, 0) : 0;
  uint32_t interval = t.MinutesInterval, duration = t.MinutesDuration;
  bool repeats = interval > 0 && duration > 0;
  struct tm now {};
  ::localtime_r(&after, &now);
  int64_t today = DayNumber(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  // Repetitions of a start on an earlier day may still run after `after`.
  int64_t back = repeats ? duration / 1440 + 1 : 1;
  int64_t first = std::max(begin, today - back);
  TTriggerRun best;
  for (int64_t day = first; day <= today + 366 * 9; ++day) {
    if (!MatchesDay(t, day, begin)) continue;
    int y, m, d;
    CivilFromDays(day, y, m, d);
    time_t base = LocalTimeToInstant(y, m, d, t.StartHour, t.StartMinute);
    // Starts only grow from here on.
    if ((hasEnd && base >= end) || (best.At && base >= best.At)) break;
    time_t stop = t.KillAtDurationEnd && duration > 0 ? base + static_cast<time_t>(duration) * 60 : 0;
    time_t at = 0;
    if (base > after) {
      at = base;
    } else if (repeats) {
      // The first repetition after `after`, still inside the duration.
      time_t step = static_cast<time_t>(interval) * 60;
      time_t next = base + ((after - base) / step + 1) * step;
      if (next < base + static_cast<time_t>(duration) * 60 && (!hasEnd || next < end)) at = next;
    }
    if (at && (!best.At || at < best.At)) best = {at, stop};
    if (t.TriggerType == ttOnce) break;
  }
  return best;
}

}  // namespace lds
