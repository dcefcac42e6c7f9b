// Base exception, locale-free format settings and the number/text routines every layer shares.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lds {

/// Base of every exception of the system; carries the message text exactly.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
  virtual const char* ClassName() const { return "Exception"; }
};

/// A text that is not a valid number or date.
class EConvertError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EConvertError"; }
};

/// A file could not be opened, written or closed.
class EInOutError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EInOutError"; }
};

/// The one set of separators and names every text of the program uses, whatever the process locale.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char TimeSeparator = ':';
  char DateSeparator = '-';
  char ListSeparator = ',';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  const char* ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  const char* ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

/// The program's format settings ("." decimal, ":" time, "-" date, English names).
const TFormatSettings& FormatSettings();

// Text helpers over UTF-8 bytes; letter case is ASCII only.
std::string Trim(std::string_view s);  ///< drops leading and trailing characters <= ' '
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);  ///< <0, 0, >0 ignoring ASCII case
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
/// Position of the first occurrence ignoring ASCII case, or npos.
size_t FindText(std::string_view s, std::string_view sub, size_t from = 0);
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Integer text as the original StrToInt reads it: leading blanks skipped, trailing rejected,
// optional sign, decimal or "$"/"0x"/"x" hexadecimal.
std::optional<int64_t> TryStrToInt64(std::string_view s);
std::optional<int32_t> TryStrToInt(std::string_view s);
int32_t StrToInt(std::string_view s);  ///< raises EConvertError "'<s>' is not a valid integer value"
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);  ///< upper-case, zero-padded to at least digits

// Float text with "." as separator.
std::optional<double> TryStrToFloat(std::string_view s);  ///< blanks around allowed, no thousands
double StrToFloat(std::string_view s);                    ///< raises EConvertError
/// General form: at most `precision` significant digits, trailing zeros dropped, fixed-point for
/// 1e-4 <= |x| < 10^precision (and 0), else mantissa "E" exponent ("1E20", "1.5E-5").
std::string FloatToStrGeneral(double v, int precision = 15);
/// Room FormatFloatGeneral needs.
inline constexpr size_t FloatGeneralBufferSize = 64;
/// FloatToStrGeneral into `buf` (FloatGeneralBufferSize chars); gives the length. No allocation.
size_t FormatFloatGeneral(char* buf, double v, int precision = 15);
/// Appends FloatToStrGeneral's text to `out`.
void AppendFloatGeneral(std::string& out, double v, int precision = 15);
/// Shortest text that reads back to the same double.
std::string FloatToStrRoundTrip(double v);
/// The general form with the fewest significant digits that read back as the same double: fixed-point
/// for 1e-4 <= |x| < 1e15, else mantissa "E" exponent ("1.7976931348623157E308", "48.100010000000005");
/// a negative zero is "-0.0".
std::string FloatToStrShortest(double v);
/// FloatToStrShortest into `buf` (FloatGeneralBufferSize chars); gives the length. No allocation.
size_t FormatFloatShortest(char* buf, double v);
void AppendFloatShortest(std::string& out, double v);
/// Whether a double's text holds only digits (and a leading "-"): a JSON or SQL reader takes such a
/// text for an integer, so a double written there gains ".0". An exponent or a point already reads
/// as a floating-point number.
inline bool FloatTextReadsAsInteger(std::string_view text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}
/// "%.Nf" with halves rounded away from zero.
std::string FormatFixed(double v, int decimals);
/// Rounds halves away from zero.
double RoundHalfAway(double v);

/// printf-style formatting into a std::string; numbers always with "." whatever the process locale.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lds
