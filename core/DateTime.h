// TDateTime: days since 1899-12-30 with the time of day as the fraction, and its calendar conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lds {

/// Days since 1899-12-30; the fraction is the time of day. Before 1899-12-30 the integral part is
/// negative and the fraction still counts the time of day (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr int64_t UnixDateDelta = 25569;  ///< day number of 1970-01-01

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  ///< raises EConvertError on an invalid date
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  int DayOfWeek = 7;  ///< 1 = Sunday .. 7 = Saturday
};
/// Splits a date-time; milliseconds are rounded half away from zero and carry into the day.
TDateTimeParts DecodeDateTime(TDateTime dt);
/// Appends "yyyy-mm-ddThh:nn:ss.zzz" of dt, whatever the locale.
void AppendIsoDateText(std::string& out, TDateTime dt);
/// AppendIsoDateText's text into `buf` (IsoDateTextBufferSize chars); gives the length.
size_t FormatIsoDateText(char* buf, TDateTime dt);
inline constexpr size_t IsoDateTextBufferSize = 48;
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);

/// Day number and milliseconds in the day <-> date-time.
TDateTime ComposeDateTime(int64_t dayNumber, int64_t msInDay);
void SplitDateTime(TDateTime dt, int64_t& dayNumber, int64_t& msInDay);

/// Milliseconds since 1970-01-01 UTC (BSON dates) <-> date-time of the same clock reading.
TDateTime UnixMsToDateTime(int64_t ms);
int64_t DateTimeToUnixMs(TDateTime dt);

TDateTime Now();  ///< current local date-time
TDateTime Date();

/// Formats with the date-time pattern letters (y, m, d, h, n, s, z, am/pm, a/p, ampm, quoted text,
/// "/" and ":" as the date and time separators); "m" right after an "h" token means minutes.
std::string FormatDateTime(std::string_view pattern, TDateTime dt);
/// Short date, a blank and long time; the time is left out when it is midnight.
std::string DateTimeToStr(TDateTime dt);

}  // namespace lds
