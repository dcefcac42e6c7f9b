// Next run times of task triggers.
#include "scheduler/TaskTrigger.h"

#include <date/tz.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/DateTime.h"
#include "core/UFileUtils.h"
#include "scheduler/TaskSchedApi.h"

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

// The rule for the years past a zone file's table: its last line (files of version 2 on).
std::string FooterOf(const std::string& bytes) {
  if (bytes.size() < 6 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2' || bytes.back() != '\n') return {};
  size_t start = bytes.rfind('\n', bytes.size() - 2);
  return start == std::string::npos ? std::string() : bytes.substr(start + 1, bytes.size() - start - 2);
}

// A file mounted over a name of the database holds another zone than its name says.
bool IsMountedOver(const std::string& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &st) != 0) return false;
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The zone files of the database by name, in name order; aliases (links) and the copies for other
// clocks left out.
std::vector<std::string> DatabaseZones(const std::string& database) {
  std::vector<std::string> names;
  std::error_code ec;
  auto it = std::filesystem::recursive_directory_iterator(database, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = std::filesystem::relative(it->path(), database, ec).generic_string();
    if (it->is_symlink(ec)) continue;
    if (it->is_directory(ec)) {
      if (name == "posix" || name == "right") it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec) && name != "localtime" && name != "posixrules") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name the link `localtime` gives, as a name of the database; empty when it is no link into one.
std::string LinkedZoneName(const std::string& localtime) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(localtime, ec);
  if (ec) return {};
  std::string text = target.lexically_normal().generic_string();
  size_t at = text.rfind("zoneinfo/");
  return at == std::string::npos ? std::string() : text.substr(at + 9);
}

std::string TimezoneFileName(const std::string& timezoneFile) {
  std::string text;
  if (!ReadFileBytes(timezoneFile, text)) return {};
  size_t end = text.find_first_of("\r\n");
  text = text.substr(0, end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  return text;
}

}  // namespace

std::string MachineZoneName(const std::string& localtime, const std::string& timezoneFile,
                            const std::string& database) {
  std::string held;
  std::vector<std::string> named;
  for (const std::string& name : {LinkedZoneName(localtime), TimezoneFileName(timezoneFile)})
    if (!name.empty() && name.find("..") == std::string::npos &&
        std::find(named.begin(), named.end(), name) == named.end())
      named.push_back(name);
  if (!ReadFileBytes(localtime, held) || held.compare(0, 4, "TZif") != 0)
    return named.empty() ? std::string() : named.front();
  // The file's own name or the one written beside it, when the database's file of that name holds it.
  auto holds = [&](const std::string& name, const std::string& bytes) {
    return bytes == held && !IsMountedOver(database + "/" + name);
  };
  for (const std::string& name : named) {
    std::string bytes;
    if (ReadFileBytes(database + "/" + name, bytes) && holds(name, bytes)) return name;
  }
  // A copy: the database is searched once for each content of the file the process meets.
  static std::mutex lock;
  static std::vector<std::pair<std::string, std::string>> found;  // bytes, name
  std::lock_guard<std::mutex> guard(lock);
  for (auto& [bytes, name] : found)
    if (bytes == held) return name;
  // Else a zone of the same rule for the years ahead (a copy from another version of the table), the
  // names given first.
  const std::string footer = FooterOf(held);
  std::string sameRule;
  auto noteSameRule = [&](const std::string& name, const std::string& bytes) {
    if (sameRule.empty() && !footer.empty() && FooterOf(bytes) == footer && !IsMountedOver(database + "/" + name))
      sameRule = name;
  };
  for (const std::string& name : named) {
    std::string bytes;
    if (ReadFileBytes(database + "/" + name, bytes)) noteSameRule(name, bytes);
  }
  std::string result;
  for (const std::string& name : DatabaseZones(database)) {
    std::string bytes;
    if (!ReadFileBytes(database + "/" + name, bytes)) continue;
    if (holds(name, bytes)) {
      result = name;
      break;
    }
    noteSameRule(name, bytes);
  }
  if (result.empty()) result = !sameRule.empty() ? sameRule : named.empty() ? std::string() : named.front();
  found.emplace_back(held, result);
  return result;
}

TTaskZone TTaskZone::Machine() {
  // Read anew each time: a tick follows a change of /etc/localtime made since the last one.
  try {
    std::string name = MachineZoneName();
    if (!name.empty()) return TTaskZone(date::locate_zone(name));
  } catch (const std::exception&) {
  }
  return TTaskZone(date::locate_zone("Etc/UTC"));  // the C library's reading of a machine without one
}

TTaskZone TTaskZone::Named(const std::string& name) {
  try {
    return TTaskZone(date::locate_zone(name));
  } catch (const std::exception&) {
    throw ETriggerError("The time zone \"" + name + "\" is not known to this computer.");
  }
}

std::string TTaskZone::Name() const { return std::string(zone_->name()); }

TWallClock WallClockOf(time_t at, const TTaskZone& zone) {
  using namespace std::chrono;
  const sys_seconds sys{seconds(at)};
  const date::sys_info info = zone.Zone()->get_info(sys);
  const auto local = date::local_seconds{(sys + info.offset).time_since_epoch()};
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<seconds> time{local - day};
  TWallClock clock;
  clock.Year = static_cast<int>(ymd.year());
  clock.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  clock.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  clock.Hour = static_cast<int>(time.hours().count());
  clock.Minute = static_cast<int>(time.minutes().count());
  clock.Second = static_cast<int>(time.seconds().count());
  clock.Offset = info.offset.count();
  return clock;
}

std::string WallClockText(time_t at, const TTaskZone& zone) {
  TWallClock c = WallClockOf(at, zone);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute);
  return text;
}

time_t LocalTimeToInstant(int year, int month, int day, int hour, int minute, const TTaskZone& zone) {
  using namespace std::chrono;
  const date::local_seconds local = date::local_days{date::year{year} / month / day} + hours{hour} + minutes{minute};
  const date::local_info info = zone.Zone()->get_info(local);
  // Ambiguous: the first; skipped: read in the offset before the shift, so it lands as far past it.
  return static_cast<time_t>((local.time_since_epoch() - info.first.offset).count());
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

TTriggerRun NextTriggerRun(const TTaskTriggerRecord& t, time_t after, const TTaskZone& zone) {
  TTriggerRun none;
  if (t.Disabled || t.TriggerType > ttMonthlyDow) return none;
  if (t.BeginYear <= 0 || t.BeginMonth < 1 || t.BeginMonth > 12 || t.BeginDay < 1 ||
      t.BeginDay > DaysInMonth(t.BeginYear, t.BeginMonth))
    return none;
  int64_t begin = DayNumber(t.BeginYear, t.BeginMonth, t.BeginDay);
  bool hasEnd = t.HasEndDate && t.EndYear > 0 && t.EndMonth >= 1 && t.EndMonth <= 12 && t.EndDay >= 1;
  time_t end = hasEnd ? LocalTimeToInstant(t.EndYear, t.EndMonth, t.EndDay, 0, 0, zone) : 0;
  uint32_t interval = t.MinutesInterval, duration = t.MinutesDuration;
  bool repeats = interval > 0 && duration > 0;
  const TWallClock now = WallClockOf(after, zone);
  int64_t today = DayNumber(now.Year, now.Month, now.Day);
  // Repetitions of a start on an earlier day may still run after `after`.
  int64_t back = repeats ? duration / 1440 + 1 : 1;
  int64_t first = std::max(begin, today - back);
  TTriggerRun best;
  for (int64_t day = first; day <= today + 366 * 9; ++day) {
    if (!MatchesDay(t, day, begin)) continue;
    int y, m, d;
    CivilFromDays(day, y, m, d);
    time_t base = LocalTimeToInstant(y, m, d, t.StartHour, t.StartMinute, zone);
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
