// The settings of one task trigger and the evaluator that computes its next run time in a time zone
// passed in (the machine's for every real schedule).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace date {
class time_zone;
}

namespace lds {

enum TTriggerType {
  ttOnce,
  ttDaily,
  ttWeekly,
  ttMonthlyDate,
  ttMonthlyDow,
  ttOnIdle,
  ttAtStartup,
  ttAtLogon,
  ttOnConnect,
  ttOnDisconnect,
  ttOnLock,
  ttOnUnlock,
  ttUnknown
};

/// Weeks of a monthly day-of-week trigger as set bits.
enum TVistaMDOWWeek : uint8_t {
  tvmdowFirst = 0x1,
  tvmdowSecond = 0x2,
  tvmdowThird = 0x4,
  tvmdowFourth = 0x8,
  tvmdowLast = 0x10
};

/// One trigger's settings: the fields of the classic trigger record plus the user of a logon trigger.
struct TTaskTriggerRecord {
  TTriggerType TriggerType = ttOnce;
  int BeginYear = 0, BeginMonth = 0, BeginDay = 0;
  int EndYear = 0, EndMonth = 0, EndDay = 0;
  int StartHour = 0, StartMinute = 0;
  uint32_t MinutesDuration = 0, MinutesInterval = 0;
  bool HasEndDate = false, KillAtDurationEnd = false, Disabled = false;
  uint16_t DaysInterval = 0;   ///< daily
  uint16_t WeeksInterval = 0;  ///< weekly
  uint16_t DaysOfTheWeek = 0;  ///< weekly and monthly day-of-week; bit 0 Sunday
  uint32_t Days = 0;           ///< monthly date; bit 0 day 1
  uint16_t Months = 0;         ///< monthly kinds; bit 0 January
  uint16_t WhichWeek = 0;      ///< monthly day-of-week: 1 first ... 4 fourth, 5 last
  uint8_t VistaWeeks = 0;      ///< TVistaMDOWWeek bits; when set they decide instead of WhichWeek
  std::string UserName;        ///< logon trigger: empty means the current user
};

/// A start found by the evaluator: when, and when the run must stop (0: no stop at duration end).
struct TTriggerRun {
  time_t At = 0;
  time_t StopAt = 0;
};

/// The text that refuses a trigger kind this system cannot honour; empty when it is supported.
std::string UnsupportedTriggerText(TTriggerType type);
/// A time zone of the system's zone database. Passed to every schedule computation, so that no
/// computation reads or changes the process environment (TZ) that other threads use.
class TTaskZone {
public:
  /// The zone whose rules /etc/localtime holds at this moment (MachineZoneName; UTC when there is
  /// none), whatever TZ says: a task's schedule is read in that one zone by whoever computes it (the
  /// window, a tick from a shell, cron's tick under a crontab that sets TZ for the user's own jobs).
  static TTaskZone Machine();
  /// The zone of that name ("Europe/Berlin"); ETriggerError when the database has none.
  static TTaskZone Named(const std::string& name);
  /// Its name in the zone database.
  std::string Name() const;
  const date::time_zone* Zone() const { return zone_; }

private:
  explicit TTaskZone(const date::time_zone* zone) : zone_(zone) {}
  const date::time_zone* zone_;
};

/// The name in the zone database of the zone whose rules the file `localtime` holds, a link into the
/// database or a copy of one of its files: the link's name or the one `timezoneFile` gives when the
/// database's file of that name holds the same bytes and is not another file mounted over it, else
/// the first file of the database with the same bytes, else one with the same rule for the years
/// ahead, else the link's or `timezoneFile`'s name; empty when there is none of these.
std::string MachineZoneName(const std::string& localtime = "/etc/localtime",
                            const std::string& timezoneFile = "/etc/timezone",
                            const std::string& database = "/usr/share/zoneinfo");

/// The wall clock of an instant in a zone.
struct TWallClock {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  int64_t Offset = 0;  ///< seconds east of UTC
};
TWallClock WallClockOf(time_t at, const TTaskZone& zone);
/// "yyyy-mm-dd hh:mm" of an instant in the zone, for the texts of the runner and the task list.
std::string WallClockText(time_t at, const TTaskZone& zone);

/// The first start of a time-based trigger strictly after `after`, read in `zone`; At 0 when there is
/// none (event kinds, disabled triggers, an end date passed, no matching day within nine years).
TTriggerRun NextTriggerRun(const TTaskTriggerRecord& trigger, time_t after, const TTaskZone& zone);

/// The instant of a wall-clock time in the zone: the first of two on an ambiguous hour, the time as
/// far past the shift as it was meant to be into it on a skipped hour.
time_t LocalTimeToInstant(int year, int month, int day, int hour, int minute, const TTaskZone& zone);

}  // namespace lds
