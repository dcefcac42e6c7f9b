// TDateTime: days since 1899-12-30 with the time of day as the fraction, and its calendar conversions.
#include "core/DateTime.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/SysUtils.h"

namespace lds {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the previous year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to get the floor: year -1
  // falls in era -1 as year 399 of it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The month term gives the days before a month counted from March: 0 for March, 31 for April.
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, and the result is 584388 +
  // 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same March-based years and 146097-day eras.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The leap days passed so far are taken out before dividing by 365. Without the last term, the
  // final day of an era, 146096, would land in year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March, so 10 and 11 are January and February, which belong to the next calendar
  // year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Rounds toward negative infinity where plain division truncates: FloorDiv(-1, 1000) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An invalid month has 0 days, and the test also guards the table index.
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Accepts years 1 to 9999 and leaves out untouched on failure. The delta moves the epoch from 1970
// to 1899-12-30, so 1900-01-01 becomes 2.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                            UnixDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // The sum is built in milliseconds as a double and scaled to a fraction of a day: 06:00 is
  // 21600000 / 86400000 = 0.25.
  out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  // On negative days the time is subtracted, since the fraction grows away from zero: day -1 at
  // 18:00 is -1.75. Both parts are checked before out is written.
  out = d < 0 ? d - t : d + t;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime dt;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, dt))
    throw EConvertError("Invalid argument to date encode");
  return dt;
}

// Splits the magnitude and puts the sign back on the day number alone, so msInDay stays within
// 0..86399999. For -1.25 that gives day -1 and 21600000 ms. The range test is written as a negated
// comparison so that NaN is refused too.
void SplitDateTime(TDateTime dt, int64_t& dayNumber, int64_t& msInDay) {
  const double a = std::fabs(dt);
  // Far beyond any calendar; also keeps the integer conversions below defined.
  if (!(a < 1e15)) throw EConvertError("Invalid date-time value " + FloatToStrGeneral(dt));
  const double whole = std::floor(a);
  dayNumber = static_cast<int64_t>(whole);
  msInDay = std::llround((a - whole) * MSecsPerDay);
  // Rounding can reach a full day: 1.9999999999 rounds to 86400000 ms and becomes day 2 at
  // midnight.
  if (msInDay >= kMsPerDay) {
    ++dayNumber;
    msInDay -= kMsPerDay;
  }
  if (dt < 0) dayNumber = -dayNumber;
}

TDateTime ComposeDateTime(int64_t dayNumber, int64_t msInDay) {
  const double t = static_cast<double>(msInDay) / MSecsPerDay;
  return dayNumber < 0 ? static_cast<double>(dayNumber) - t : static_cast<double>(dayNumber) + t;
}

TDateTimeParts DecodeDateTime(TDateTime dt) {
  TDateTimeParts p;
  int64_t day, ms;
  SplitDateTime(dt, day, ms);
  CivilFromDays(day - UnixDateDelta, p.Year, p.Month, p.Day);
  // For example, 45296789 ms gives 12 hours, 34 minutes, 56 seconds and 789 milliseconds.
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  // 1899-12-30 was a Saturday (7).
  p.DayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
  return p;
}

// Goes through the full decode, so a time that rounds up to midnight gives the next date:
// 1.9999999999 yields 1900-01-01.
void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  auto p = DecodeDateTime(dt);
  year = p.Year, month = p.Month, day = p.Day;
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  auto p = DecodeDateTime(dt);
  hour = p.Hour, min = p.Minute, sec = p.Second, msec = p.MilliSecond;
}

TDateTime UnixMsToDateTime(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // The remainder takes the sign of ms, so times before 1970 borrow a day: -1 becomes day 25568
  // with 86399999 ms.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  return ComposeDateTime(days + UnixDateDelta, rest);
}

// The day number carries the sign and the time is added forward from its midnight: 25570.5 gives
// 86400000 + 43200000 = 129600000.
int64_t DateTimeToUnixMs(TDateTime dt) {
  int64_t day, ms;
  SplitDateTime(dt, day, ms);
  // Beyond this the milliseconds since 1970 leave the 64-bit range.
  constexpr int64_t kMaxDays = INT64_MAX / kMsPerDay - UnixDateDelta - 1;
  if (day > kMaxDays || day < -kMaxDays) throw EConvertError("Date-time value out of range: " + FloatToStrGeneral(dt));
  return (day - UnixDateDelta) * kMsPerDay + ms;
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Flooring keeps an instant before 1970 in the second that contains it, so the offset is looked
  // up for the right moment.
  const std::time_t secs = static_cast<std::time_t>(FloorDiv(ms, 1000));
  std::tm local{};
  localtime_r(&secs, &local);
  // Adding the zone's offset from UTC, in milliseconds, makes the result read as the local clock.
  return UnixMsToDateTime(ms + static_cast<int64_t>(local.tm_gmtoff) * 1000);
}

TDateTime Date() { return std::floor(Now()); }

std::string FormatDateTime(std::string_view f, TDateTime dt) {
  const auto& fs = FormatSettings();
  const auto p = DecodeDateTime(dt);
  // The whole pattern is searched first because the hour usually comes before the marker that
  // makes it a 12-hour one.
  const bool twelveHour = FindText(f, "am/pm") != std::string_view::npos ||
                          FindText(f, "a/p") != std::string_view::npos || FindText(f, "ampm") != std::string_view::npos;
  std::string out;
  // Last pattern letter handled. Separators don't reset it, so the mm in "hh:mm" still follows an
  // H and means minutes.
  char lastLetter = 0;
  size_t i = 0;
  // Measures the run of one letter at i, ignoring case by clearing the case bit. It doesn't
  // advance i; each caller must.
  auto count = [&](char up) {
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] & ~0x20) == up) ++n;
    return n;
  };
  // Pads with zeros up to width but never cuts: year 5 at width 4 is "0005".
  auto num = [&](int v, size_t width) {
    std::string s = IntToStr(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    out += s;
  };
  while (i < f.size()) {
    char c = f[i];
    char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (up >= 'A' && up <= 'Z') {
      if (up == 'M' && lastLetter == 'H') up = 'N';
      lastLetter = up;
    }
    switch (up) {
      case 'Y': {
        size_t n = count('Y');
        i += n;
        if (n <= 2)
          num(p.Year % 100, 2);
        else
          num(p.Year, 4);
        break;
      }
      case 'M': {
        size_t n = count('M');
        i += n;
        if (n == 1)
          num(p.Month, 1);
        else if (n == 2)
          num(p.Month, 2);
        else if (n == 3)
          out += fs.ShortMonthNames[p.Month - 1];
        else
          out += fs.LongMonthNames[p.Month - 1];
        break;
      }
      case 'D': {
        size_t n = count('D');
        i += n;
        if (n == 1)
          num(p.Day, 1);
        else if (n == 2)
          num(p.Day, 2);
        else if (n == 3)
          out += fs.ShortDayNames[p.DayOfWeek - 1];
        else if (n == 4)
          out += fs.LongDayNames[p.DayOfWeek - 1];
        else if (n == 5)
          out += FormatDateTime(fs.ShortDateFormat, dt);
        else
          out += FormatDateTime(fs.LongDateFormat, dt);
        break;
      }
      case 'H': {
        size_t n = count('H');
        i += n;
        int h = p.Hour;
        if (twelveHour) {
          // Hour 0 shows as 12 and hour 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        num(h, n >= 2 ? 2 : 1);
        break;
      }
      case 'N': {
        // up may have been rewritten from M to N, so the run is counted by the letter really in
        // the pattern. Counting N over an "mm" would give 0 and the loop would never advance.
        size_t n = (f[i] & ~0x20) == 'M' ? count('M') : count('N');
        i += n;
        num(p.Minute, n >= 2 ? 2 : 1);
        break;
      }
      case 'S': {
        size_t n = count('S');
        i += n;
        num(p.Second, n >= 2 ? 2 : 1);
        break;
      }
      case 'Z': {
        size_t n = count('Z');
        i += n;
        num(p.MilliSecond, n >= 3 ? 3 : 1);
        break;
      }
      case 'A': {
        std::string_view rest = f.substr(i);
        bool pm = p.Hour >= 12;
        // Each marker is skipped by its own length. "a/p" follows the case of the pattern's first
        // letter, the other two take their text from the settings, and any other "a" is copied as
        // it stands.
        if (StartsText("am/pm", rest)) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 5;
        } else if (StartsText("a/p", rest)) {
          out += pm ? (rest[0] == 'a' ? "p" : "P") : (rest[0] == 'a' ? "a" : "A");
          i += 3;
        } else if (StartsText("ampm", rest)) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        break;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        size_t end = f.find(c, i + 1);
        // An unclosed quote runs to the end of the pattern; i then passes the size by one, which
        // still ends the loop.
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        i = end + 1;
        break;
      }
      default: out += c; ++i;
    }
  }
  return out;
}

std::string DateTimeToStr(TDateTime dt) {
  const auto& fs = FormatSettings();
  int64_t day, ms;
  SplitDateTime(dt, day, ms);
  // The split rounds to milliseconds, so a time within half a millisecond after midnight also
  // prints as a date only.
  if (ms == 0) return FormatDateTime(fs.ShortDateFormat, dt);
  return FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, dt);
}

}  // namespace lds

namespace lds {
namespace {

// v as "%0*d" writes it: zero-padded to `width` characters, a minus sign counted in the width.
char* PutZeroPadded(char* out, int v, int width) {
  char digits[16];
  // Negating as unsigned keeps the lowest int defined. With width 4, -5 becomes "-005".
  const unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  if (v < 0) {
    *out++ = '-';
    --width;
  }
  for (; width > n; --width) *out++ = '0';
  std::memcpy(out, digits, static_cast<size_t>(n));
  return out + n;
}

// Two digits of 0..99 at once.
inline char* PutTwoDigits(char* out, int v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // The pair for v starts at 2 * v, so 7 copies "07" from offset 14. No terminator is written.
  std::memcpy(out, kPairs + 2 * v, 2);
  return out + 2;
}

}  // namespace

// The text isn't null-terminated, so callers must use the returned length, 23 for a four-digit
// year.
size_t FormatIsoDateText(char* buf, TDateTime dt) {
  TDateTimeParts p = DecodeDateTime(dt);
  char* out = buf;
  // The usual years have four digits, written two at a time like every other part.
  if (p.Year >= 0 && p.Year <= 9999)
    out = PutTwoDigits(PutTwoDigits(out, p.Year / 100), p.Year % 100);
  else
    out = PutZeroPadded(out, p.Year, 4);
  *out++ = '-';
  out = PutTwoDigits(out, p.Month);
  *out++ = '-';
  out = PutTwoDigits(out, p.Day);
  *out++ = 'T';
  out = PutTwoDigits(out, p.Hour);
  *out++ = ':';
  out = PutTwoDigits(out, p.Minute);
  *out++ = ':';
  out = PutTwoDigits(out, p.Second);
  *out++ = '.';
  *out++ = static_cast<char>('0' + p.MilliSecond / 100);
  // The hundreds digit is already out, so 45 ms ends as "0" followed by "45".
  out = PutTwoDigits(out, p.MilliSecond % 100);
  return static_cast<size_t>(out - buf);
}

void AppendIsoDateText(std::string& out, TDateTime dt) {
  char text[IsoDateTextBufferSize];
  out.append(text, FormatIsoDateText(text, dt));
}

}  // namespace lds
