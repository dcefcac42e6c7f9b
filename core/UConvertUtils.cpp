// Conversion helpers shared by the engine, the writers and the progress display.
#include "core/UConvertUtils.h"

#include <cmath>

#include "core/SysUtils.h"
#include "core/UStringUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {
// "%.2d" of a whole number held in a double: at least two digits after an optional minus sign.
// Formatted as a double, so huge or odd values never go through an integer conversion.
std::string TwoDigitText(double v) {
  // The sign is taken off before formatting and put back after padding, so the zeros land behind
  // the minus: -5 gives "5", then "05", then "-05".
  std::string digits = Format("%.0f", std::fabs(v));
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  // A negative zero is not below 0, so it prints as "00" with no sign.
  return v < 0 ? "-" + digits : digits;
}
}  // namespace

// Hours and minutes are cut off as whole units and only the remaining seconds are rounded. 3725500
// gives 1 hour with 125500 left, 2 minutes with 5500 left, and 5.5 seconds rounded to 6:
// "01:02:06". 2500 gives "00:00:02", since the half goes to the even second.
std::string MillisecondsToTimeText(double milliseconds) {
  double t = milliseconds;
  double hours = 0, minutes = 0;
  if (t >= 3600000) {
    hours = std::trunc(t / 3600000);
    t -= hours * 3600000;
  }
  if (t >= 60000) {
    minutes = std::trunc(t / 60000);
    t -= minutes * 60000;
  }
  double seconds = std::nearbyint(t / 1000);  // the default rounding mode: halves to even
  return TwoDigitText(hours) + ":" + TwoDigitText(minutes) + ":" + TwoDigitText(seconds);
}

// Assumes the rest goes at the average speed so far: 25 of 100 done in 3000 ms makes 12000 ms in
// total, so 9000 remain.
double EstimateRemainingTime(int64_t done, int64_t all, double elapsedMilliseconds) {
  if (done == 0 || all == 0) return 0;
  // Both counts become doubles before the division; as integers 25 / 100 would be 0 and the outer
  // division would have a zero divisor.
  return elapsedMilliseconds / (static_cast<double>(done) / static_cast<double>(all)) - elapsedMilliseconds;
}

std::string ExpandDateMacros(std::string_view fileName) {
  // Names without a marker return before the clock is read.
  if (fileName.find('#') == std::string_view::npos) return std::string(fileName);
  return ExpandDateMacros(fileName, Now());
}

std::string ExpandDateMacros(std::string_view fileName, TDateTime now) {
  if (fileName.find('#') == std::string_view::npos) return std::string(fileName);
  // The time is split once, so all markers of a name show the same instant.
  TDateTimeParts p = DecodeDateTime(now);
  std::string name(fileName);
  const struct {
    const char* marker;
    std::string value;
  } markers[] = {{"#yyyy#", Format("%04d", p.Year)}, {"#mm#", Format("%02d", p.Month)},
                 {"#dd#", Format("%02d", p.Day)},    {"#hh#", Format("%02d", p.Hour)},
                 {"#mi#", Format("%02d", p.Minute)}, {"#ss#", Format("%02d", p.Second)}};
  // Each marker uses up both of its "#" signs, so neighbours cannot share one: "#yyyy##mm#"
  // becomes "202405" in May 2024, while "#yyyy#mm#" becomes "2024mm#".
  for (const auto& m : markers) name = FastStringReplace(name, m.marker, m.value, rfReplaceAll | rfIgnoreCase);
  return name;
}

// A cursor, pos, moves once through the quoted text; digits() and expect() advance it and throw on
// the first character that does not fit. Fields must therefore be read in text order, and what is
// left over at the end makes the text invalid.
TDateTime ParseIsoDateText(std::string_view text, size_t* finerAt) {
  // The quoted text after "ISODate(": a date, optionally "T" (or a blank) and hh:mi[:ss[.fraction]],
  // then optionally "Z" or an offset +hh[:mi] / -hh[:mi]. The result is the instant in UTC.
  if (finerAt) *finerAt = std::string_view::npos;
  // The view s below points into this copy, so it must outlive the parsing; offsets in it equal
  // offsets in text.
  const std::string whole(text);
  auto invalid = [&]() { return EConvertError("'" + whole + "' is not a valid date"); };
  // The 9 added below is the length of this opening, quote included. The search is case-sensitive
  // and accepts text before the opening; text after the closing quote is not examined.
  const size_t open = whole.find("ISODate(\"");
  const size_t close = open == std::string::npos ? open : whole.find('"', open + 9);
  if (close == std::string::npos) throw invalid();
  const std::string_view s = std::string_view(whole).substr(open + 9, close - open - 9);
  size_t pos = 0;
  // Reads exactly count digits: "2024-5-06" fails because the month's second character is "-".
  auto digits = [&](size_t count) {
    int v = 0;
    for (size_t i = 0; i < count; ++i, ++pos) {
      if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') throw invalid();
      v = v * 10 + (s[pos] - '0');
    }
    return v;
  };
  auto expect = [&](char c) {
    if (pos >= s.size() || s[pos] != c) throw invalid();
    ++pos;
  };
  const int year = digits(4);
  expect('-');
  const int month = digits(2);
  expect('-');
  const int day = digits(2);
  int hour = 0, minute = 0, second = 0, msec = 0, offsetMinutes = 0;
  // The time may be missing, but once its separator is there, hours and minutes are required. A
  // zone is read only after a time, so a date directly followed by "Z" is refused at the end.
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
    ++pos;
    hour = digits(2);
    expect(':');
    minute = digits(2);
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      second = digits(2);
      if (pos < s.size() && s[pos] == '.') {
        const size_t start = ++pos;
        bool finer = false;  // digits past the milliseconds that cutting would lose
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          // Three digits make the milliseconds; later zeros lose nothing and pass. ".1230" is 123
          // ms, while ".1234" is refused.
          if (pos - start < 3)
            msec = msec * 10 + (s[pos] - '0');
          else if (s[pos] != '0')
            finer = true;
          ++pos;
        }
        if (pos == start) throw invalid();
        if (finer) {
          // Converts the position within s to one in text. For ISODate("2024-01-02T03:04:05.1234")
          // start is 20, so the result is 0 + 9 + 20 + 3 = 32, where the 4 stands.
          if (finerAt) *finerAt = open + 9 + start + 3;
          throw EConvertError("'" + whole +
                              "' is finer than a millisecond: a date holds milliseconds, 3 digits after the "
                              "seconds' point");
        }
        // Scales a short fraction to milliseconds: ".5" has one digit, so 5 is multiplied by 10
        // twice and gives 500.
        for (size_t n = pos - start; n < 3; ++n) msec *= 10;
      }
    }
    if (pos < s.size() && s[pos] == 'Z') {
      ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      const int sign = s[pos++] == '-' ? -1 : 1;
      const int offsetHours = digits(2);
      int offsetMins = 0;
      // The colon is optional, so "+05:30" and "+0530" both give 330 minutes, and "+05" gives 300.
      if (pos < s.size() && s[pos] == ':') ++pos;
      if (pos < s.size()) offsetMins = digits(2);
      if (offsetHours > 23 || offsetMins > 59) throw invalid();
      // The sign covers hours and minutes together: "-03:30" is -210.
      offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    }
  }
  if (pos != s.size()) throw invalid();
  TDateTime clock;
  // digits() checks only the width of a field, so a month of 13 gets this far and is left to this
  // call.
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, msec, clock)) throw invalid();
  // The offset is how far the written clock is ahead of UTC, so it is subtracted: 10:00+02:00
  // becomes 08:00 UTC. With "Z" or no zone it is 0 and the clock is taken as UTC.
  return UnixMsToDateTime(DateTimeToUnixMs(clock) - int64_t(offsetMinutes) * 60000);
}

bool IsBinaryFieldType(TFieldType type) {
  return type == ftVarBytes || type == ftBlob || type == ftGraphic || type == ftOraBlob;
}

bool IsTextBlobFieldType(TFieldType type) {
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo;
}

// The union of both classes, so ftVarBytes counts as a blob here too.
bool IsBlobFieldType(TFieldType type) { return IsBinaryFieldType(type) || IsTextBlobFieldType(type); }

bool IsDateTimeFieldType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp || type == ftTimeStampOffset;
}

bool IsNumericFieldType(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftShortint: return true;
    default: return false;
  }
}

// The first five tests look for a part of the name, so "PostgreSQL" gives "Postgres"; the last
// three need the whole name, ignoring case. Any other name comes back unchanged, its letter case
// included.
std::string GetDialectPrefix(std::string_view providerName) {
  std::string lower = LowerCase(providerName);
  if (lower.find("postgres") != std::string::npos) return "Postgres";
  if (lower.find("sql server") != std::string::npos) return "MsSql";
  if (lower.find("mysql") != std::string::npos) return "Mysql";
  if (lower.find("sqlite") != std::string::npos) return "Sqlite";
  if (lower.find("dbf") != std::string::npos) return "DBF";
  if (lower == "oracle") return "Oracle";
  if (lower == "db2") return "DB2";
  if (lower == "access") return "Access";
  return std::string(providerName);
}

// "PostgreSQL" with kind "Writer" gives "UPostgresWriter.TPostgresWriter".
std::string GetDialectClassName(std::string_view providerName, std::string_view kind) {
  std::string stem = GetDialectPrefix(providerName) + std::string(kind);
  return "U" + stem + ".T" + stem;
}

// "unit price/EUR" becomes "unit_price/EUR", is cut at the slash to "unit_price", and ends as
// "p_unit_price_0".
std::string ColumnToParamName(std::string_view columnName) {
  std::string name;
  name.reserve(columnName.size());
  for (char c : columnName) {
    switch (c) {
      case ' ':
      case '.':
      case '-':
      case ':':
      case '"':
      case '\\':
      case '?':
      case '|':
      case '`':
      case '~':
      case '!':
      case '@':
      case '#':
      case '$':
      case '%':
      case '^':
      case '&':
      case '*':
      case '(':
      case ')':
      case '[':
      case ']':
      case '<':
      case '>':
      case '\'': name += '_'; break;
      case '\n':
      case '\r': break;
      default: name += c;
    }
  }
  // A slash is not replaced above, so it is still there to mark the cut; it and everything after
  // it go.
  size_t slash = name.find('/');
  if (slash != std::string::npos) name.resize(slash);
  // The prefix counts toward the 28, while "_0" is added after the cut and so is never lost.
  name = Utf16Left("p_" + name, 28);
  return name + "_0";
}

}  // namespace lds
