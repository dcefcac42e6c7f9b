// ISO 8601 durations and the date-time texts of scheduled-task boundaries.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateTime.h"
#include "core/SysUtils.h"

namespace lds {

/// Scheduler-level failures ("Task Scheduler service is not running.").
class ESchedulerError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESchedulerError"; }
};
/// Task-level failures ("Task "%s" is not activated.").
class ETaskError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ETaskError"; }
};
/// Trigger failures ("Trigger index out of bounds (%d)", trigger kinds this system cannot honour).
class ETriggerError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ETriggerError"; }
};

/// "P%dDT%dH%dM", "PT%dH%dM" or "PT%dM": 0 -> PT0M, 90 -> PT1H30M, 1500 -> P1DT1H0M.
std::string MinutesToDuration(int64_t minutes);
/// Days, hours and minutes of an ISO 8601 duration; years, months, weeks and seconds are ignored.
int64_t DurationToMinutes(const std::string& text);
/// Like DurationToMinutes, in seconds, with the seconds of the time part counted too.
int64_t DurationToSeconds(const std::string& text);
/// "yyyy-mm-ddThh:mm:ss" (any ending) as a date-time; 0 for an empty text; EConvertError otherwise.
TDateTime IsoDateTimeToDateTime(const std::string& text);

}  // namespace lds
