// Base exception, locale-free format settings and the number/text routines every layer shares.
#include "core/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <vector>

namespace lds {

// Turns numbers into text and back, and trims, compares and searches text, all independently of
// the process locale. The Try functions report bad input as an empty optional; StrToInt,
// StrToInt64 and StrToFloat wrap them and raise EConvertError. Float output first handles values
// without digits, then takes decimal digits from to_chars and has LayOutFloatGeneral place the
// point or exponent, with a quicker path for short decimals. The Format functions for floats fill
// a caller's buffer without a terminator and return the length, which the string versions use. The
// settings object here is built once, on first use, and is shared read-only.
const TFormatSettings& FormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

namespace {
// The printf and strtod families read the decimal point from the process locale, which a window
// toolkit may set from the user's environment; number texts are made under the "C" locale instead.
class TCLocaleScope {
public:
  // uselocale acts on the calling thread only and returns what was in force, which the destructor
  // puts back. If the "C" locale could not be made, old_ is null and nothing is switched either
  // way.
  TCLocaleScope() : old_(CLocale() ? uselocale(CLocale()) : nullptr) {}
  ~TCLocaleScope() {
    if (old_) uselocale(old_);
  }
  // A copy would restore the old locale twice, the first time too early.
  TCLocaleScope(const TCLocaleScope&) = delete;
  TCLocaleScope& operator=(const TCLocaleScope&) = delete;

private:
  static locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t old_;
};

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative where char is
// signed and being trimmed as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Only ASCII letters change; the bytes of UTF-8 sequences pass through, so accented letters keep
// their case.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Folding to upper case fixes where the signs between "Z" and "a" sort: "_" (95) comes after
    // "B" (66), so "a_" follows "ab". When one text is the start of the other, the shorter sorts
    // first.
    auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The length test comes first because the subtraction would wrap for a suffix longer than the
  // text.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

size_t FindText(std::string_view s, std::string_view sub, size_t from) {
  if (sub.empty()) return from <= s.size() ? from : std::string_view::npos;
  // Adding on the left, not subtracting on the right, keeps the test right when sub is longer than
  // s.
  for (size_t i = from; i + sub.size() <= s.size(); ++i)
    if (SameText(s.substr(i, sub.size()), sub)) return i;
  return std::string_view::npos;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would be found again at the same place without end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  // The search resumes after the replaced part and never looks at inserted text, so replacing "a"
  // by "aa" in "aa" gives "aaaa" and stops.
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

std::optional<int64_t> TryStrToInt64(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true, ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true, i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true, ++i;
  }
  // A sign or prefix with no digit after it, such as "-" or "$", is no number.
  if (i >= s.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    if (hex) {
      // A set bit in the top four would be shifted out by the next digit. Leading zeros leave them
      // clear, so a text may have more than 16 hex digits.
      if (v >> 60) return std::nullopt;
      v = (v << 4) | static_cast<uint64_t>(d);
    } else {
      // Tests before multiplying, because v * 10 + d would wrap silently. The signed limits are
      // checked after the sign is known.
      if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / 10) return std::nullopt;
      v = v * 10 + static_cast<uint64_t>(d);
    }
  }
  if (hex) return static_cast<int64_t>(neg ? 0 - v : v);  // 64-bit hex wraps, as the original did
  if (neg) {
    // The negative range reaches one further: 9223372036854775808 is allowed after a minus sign.
    // Negating as unsigned avoids signed overflow for that value.
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - v);
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<int32_t> TryStrToInt(std::string_view s) {
  auto v = TryStrToInt64(s);
  if (!v) return std::nullopt;
  // Hexadecimal texts of up to 32 bits wrap as the original did ("$FFFFFFFF" is -1).
  std::string_view t = s.substr(s.find_first_not_of(' ') == std::string_view::npos ? 0 : s.find_first_not_of(' '));
  // The text has already parsed, so one of these characters can only be its hex prefix.
  bool hex = t.find_first_of("$xX") != std::string_view::npos;
  if (hex && *v >= 0 && *v <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(*v));
  // Hex texts with all 64 bits set arrive here as -1 and pass; a decimal 3000000000 does not fit
  // and is refused.
  if (*v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

int32_t StrToInt(std::string_view s) {
  auto v = TryStrToInt(s);
  if (!v) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return *v;
}

int64_t StrToInt64(std::string_view s) {
  auto v = TryStrToInt64(s);
  if (!v) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return *v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) { return TryStrToInt(s).value_or(def); }

std::string IntToStr(int64_t v) {
  char buf[24];
  // to_chars writes no terminator, so r.ptr marks the end. The longest value, INT64_MIN, takes 20
  // characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string IntToHex(uint64_t v, int digits) {
  char buf[24];
  // digits is a minimum width: 255 at 4 gives "00FF", while a longer value is not cut to 4.
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::optional<double> TryStrToFloat(std::string_view s) {
  std::string t = Trim(s);
  if (t.empty()) return std::nullopt;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (*b == '+') ++b;
  if (b == e || (b != t.data() && *b == '-')) return std::nullopt;  // "+-5" is no number
  double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as 0, overflow is no number.
    TCLocaleScope cLocale;
    // from_chars leaves v unchanged when out of range, so strtod tells the cases apart: "1e400"
    // gives infinity and is refused, "1e-400" gives 0.
    double probe = std::strtod(std::string(b, e).c_str(), nullptr);
    if (std::isinf(probe)) return std::nullopt;
    return probe;
  }
  // The whole text must be used up: "1,5" stops at the comma and is no number.
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

double StrToFloat(std::string_view s) {
  auto v = TryStrToFloat(s);
  if (!v) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return *v;
}

namespace {

// Lays out the significant digits of a finite non-zero value in the general form: fixed-point
// for 1e-4 <= |x| < 10^fixedLimit, else mantissa "E" exponent. `sci` is to_chars' scientific text.
size_t LayOutFloatGeneral(char* buf, const char* sci, const char* sciEnd, int fixedLimit) {
  // Collects the digits without the point, then the exponent: "1.2345e+03" becomes digits 12345
  // and exp 3, so exp + 1 = 4 digits go before the point, giving "1234.5".
  const char* p = sci;
  const bool neg = *p == '-';
  if (neg) ++p;
  char digits[48];
  int nd = 0;
  for (; p < sciEnd && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  ++p;  // 'e'
  const bool negExp = *p == '-';
  ++p;  // the exponent's sign
  int exp = 0;
  for (; p < sciEnd; ++p) exp = exp * 10 + (*p - '0');
  if (negExp) exp = -exp;
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  char* out = buf;
  if (neg) *out++ = '-';
  if (exp >= -4 && exp < fixedLimit) {
    if (exp < 0) {
      *out++ = '0';
      *out++ = '.';
      // For 0.00012 the digits are 12 and exp is -4, so three zeros follow the point.
      for (int i = 0; i < -exp - 1; ++i) *out++ = '0';
      std::memcpy(out, digits, static_cast<size_t>(nd));
      out += nd;
    } else if (nd <= exp + 1) {
      std::memcpy(out, digits, static_cast<size_t>(nd));
      out += nd;
      // Zeros dropped from the end of the digits return where they hold the place: 1500 has digits
      // 15 and exp 3, so two are added.
      for (int i = nd; i < exp + 1; ++i) *out++ = '0';
    } else {
      std::memcpy(out, digits, static_cast<size_t>(exp + 1));
      out += exp + 1;
      *out++ = '.';
      std::memcpy(out, digits + exp + 1, static_cast<size_t>(nd - exp - 1));
      out += nd - exp - 1;
    }
    return static_cast<size_t>(out - buf);
  }
  *out++ = digits[0];
  if (nd > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, static_cast<size_t>(nd - 1));
    out += nd - 1;
  }
  *out++ = 'E';
  // The limit is counted from buf, so buf must be the start of a buffer of FloatGeneralBufferSize
  // bytes. The exponent gets no plus sign or padding: "1E20", "1.5E-7".
  out = std::to_chars(out, buf + FloatGeneralBufferSize, exp).ptr;
  return static_cast<size_t>(out - buf);
}

// The texts of the values that have no digits; 0 when v has digits.
size_t PutSpecialFloat(char* buf, double v) {
  auto put = [&](const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(buf, text, n);
    return n;
  };
  if (std::isnan(v)) return put("NAN");
  if (std::isinf(v)) return put(v > 0 ? "INF" : "-INF");
  // Negative zero also compares equal to 0 and loses its sign here; FormatFloatShortest deals with
  // it beforehand.
  if (v == 0) return put("0");
  return 0;
}

}  // namespace

size_t FormatFloatGeneral(char* buf, double v, int precision) {
  if (size_t n = PutSpecialFloat(buf, v)) return n;
  if (precision < 1) precision = 7;  // as "%.*e" does with a negative precision
  precision = std::min(precision, 40);
  // The digits as "%.*e" gives them (correctly rounded, no locale): [-]d.ddd e[+-]xx
  char sci[96];
  // One digit stands before the point, hence precision - 1. Rounding comes before the layout is
  // chosen: 9999999.9 at precision 7 becomes 1.000000e+07 and is written "1E7".
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, precision - 1);
  return LayOutFloatGeneral(buf, sci, r.ptr, precision);
}

namespace {

// The shortest text of a value with at most six decimals between 1e-4 and 1e15 (most values
// in data): the first k whose nearest k-decimal number reads back as the value gives the fewest
// digits, since at fewer decimals not even the nearest number did. 0 when v is not one of them.
size_t PutShortDecimal(char* buf, double v) {
  static constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  const double magnitude = std::fabs(v);
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return 0;
  for (int k = 0; k < static_cast<int>(std::size(kPowers)); ++k) {
    const double scaled = std::nearbyint(magnitude * kPowers[k]);
    if (scaled >= 9007199254740992.0) return 0;  // 2^53: past it not every integer is exact
    // Both operands are exact here, so the division rounds as reading the decimal text would. For
    // 12.5, k = 0 tries 12 and fails; k = 1 tries 125 / 10 and matches.
    if (scaled / kPowers[k] != magnitude) continue;
    char digits[24];
    const int nd =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(scaled)).ptr - digits);
    char* out = buf;
    if (v < 0) *out++ = '-';
    if (nd <= k) {  // below 1: "0." and the zeros before the digits
      *out++ = '0';
      *out++ = '.';
      // For 0.05 the match is 5 at k = 2, so one zero goes between the point and the 5.
      for (int i = nd; i < k; ++i) *out++ = '0';
      std::memcpy(out, digits, static_cast<size_t>(nd));
      out += nd;
    } else {
      std::memcpy(out, digits, static_cast<size_t>(nd - k));
      out += nd - k;
      if (k > 0) {
        *out++ = '.';
        std::memcpy(out, digits + nd - k, static_cast<size_t>(k));
        out += k;
      }
    }
    return static_cast<size_t>(out - buf);
  }
  return 0;
}

}  // namespace

size_t FormatFloatShortest(char* buf, double v) {
  // A negative zero keeps its sign, and its point: "-0" reads back as the integer 0 in JSON.
  if (v == 0 && std::signbit(v)) {
    std::memcpy(buf, "-0.0", 4);
    return 4;
  }
  if (size_t n = PutSpecialFloat(buf, v)) return n;
  if (size_t n = PutShortDecimal(buf, v)) return n;
  char sci[96];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  // Without a precision to_chars gives the fewest digits that read back as v. The limit of 15
  // switches to an exponent from 1e15 on.
  return LayOutFloatGeneral(buf, sci, r.ptr, 15);
}

void AppendFloatShortest(std::string& out, double v) {
  char buf[FloatGeneralBufferSize];
  out.append(buf, FormatFloatShortest(buf, v));
}

std::string FloatToStrShortest(double v) {
  char buf[FloatGeneralBufferSize];
  return std::string(buf, FormatFloatShortest(buf, v));
}

void AppendFloatGeneral(std::string& out, double v, int precision) {
  char buf[FloatGeneralBufferSize];
  out.append(buf, FormatFloatGeneral(buf, v, precision));
}

std::string FloatToStrGeneral(double v, int precision) {
  char buf[FloatGeneralBufferSize];
  return std::string(buf, FormatFloatGeneral(buf, v, precision));
}

std::string FloatToStrRoundTrip(double v) {
  char buf[64];
  // Uses to_chars' own layout, so 1e20 is "1e+20" here but "1E20" from FloatToStrShortest.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

double RoundHalfAway(double v) { return std::round(v); }

std::string FormatFixed(double v, int decimals) {
  // Values without digits, very large ones and more than 15 decimals go to printf and follow its
  // rounding.
  if (!std::isfinite(v) || std::fabs(v) >= 1e15 || decimals > 15) return Format("%.*f", decimals, v);
  // Decide the tie on the decimal text of the value, not on its binary neighbour.
  TCLocaleScope cLocale;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", decimals + 20, v);
  long double scaled = std::strtold(buf, nullptr) * std::pow(10.0L, decimals);
  // Rounds halves away from zero, where printf rounds an exact half to even: 2.5 at 0 decimals
  // becomes floor(3.0), "3", and -2.5 becomes "-3".
  long double r = scaled < 0 ? -std::floor(-scaled + 0.5L) : std::floor(scaled + 0.5L);
  std::snprintf(buf, sizeof buf, "%.*Lf", decimals, r / std::pow(10.0L, decimals));
  std::string out(buf);
  // A negative value rounded to nothing loses its sign: -0.004 at two decimals gives "0.00".
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string Format(const char* fmt, ...) {
  TCLocaleScope cLocale;
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // A formatting error gives a negative n and so an empty string.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

}  // namespace lds
