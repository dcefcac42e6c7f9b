// TNumberFormatParser: names the written form of a number text and rewrites it as a plain SQL number.
#include "core/UNumberFormatParser.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"
#include "core/UVersionInfo.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Sorts a number text into one of several written forms and turns it into plain text for SQL.
// Detect tries the Is tests in a fixed order and returns the first form that holds. Normalize
// hands the text and a form to NormalizeForSql, which picks the matching Convert method, then
// removes quotes and outer blanks. The form is taken as given and not detected again, so a caller
// normally passes what Detect returned for the same text.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hexadecimal digit, which ConvertHex takes as its sign to
// stop.
int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// [sign] digits [. digits] [E [sign] digits], with at least one mantissa digit.
bool IsDecimalNumberText(std::string_view s) {
  size_t i = 0;
  // Moves the shared position past a run of digits and returns its length, so a caller can tell an
  // empty run from a real one.
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    // Digits on both sides of the point count together: "5." and ".5" pass, "." alone does not.
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark needs digits after it, so "1E" and "1E+" are not decimal numbers.
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The text after the first marker with a final ")" dropped; a text without the marker stays.
std::string TextInsideCall(std::string_view text, std::string_view marker) {
  // With the marker "NumberInt(", the text "NumberInt(42)" gives "42".
  const size_t pos = text.find(marker);
  if (pos == std::string_view::npos) return std::string(text);
  std::string_view inner = text.substr(pos + marker.size());
  if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
  return std::string(inner);
}

// substr shortens the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

const char* NumberFormatName(TNumberFormat form) {
  // Indexed by the enumeration's value, so the names must keep its order; a new form needs its
  // name here and the bound below adjusted.
  static const char* const names[] = {"nfUndefined", "nfNethedland", "nfBoolean",    "nfHex",
                                      "nfDollar",    "nfNumberInt",  "nfNumberLong", "nfNormal"};
  return form <= nfNormal ? names[form] : "nfUndefined";
}

// The separator is read once, here; a later change of the setting does not reach an existing
// parser unless the field is assigned.
TNumberFormatParser::TNumberFormatParser() : DecimalSeparator(GetDecimalSeparator()) {}

// ---- detection

TNumberFormat TNumberFormatParser::Detect(std::string_view text) const {
  if (IsNethedland(text)) return nfNethedland;
  if (IsBoolean(text)) return nfBoolean;
  if (IsHex(text)) return nfHex;
  if (IsDollar(text)) return nfDollar;
  if (IsNumberInt(text)) return nfNumberInt;
  if (IsNumberLong(text)) return nfNumberLong;
  return nfNormal;
}

bool TNumberFormatParser::IsNethedland(std::string_view text) const {
  if (!text.empty() && text.back() == '-') return true;
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma + 1 == text.size()) return false;
  const std::string_view after = text.substr(comma + 1);
  // Three digits after a lone comma are grouping unless the number starts with 0 or the locale
  // writes decimals with a comma.
  if (Utf16Length(after) == 3) return text.substr(0, comma) == "0" || DecimalSeparator == ',';
  // A second comma means grouping: in "1,234,567" the rest is "234,567", so the answer is no,
  // while "1.234,56" leaves "56" and counts as a decimal comma.
  return after.find(',') == std::string_view::npos;
}

bool TNumberFormatParser::IsBoolean(std::string_view text) const {
  const std::string t = LowerCase(Trim(text));
  for (const char* word : {"true", "false", "y", "n", "yes", "no", "是", "否"})
    if (t == word) return true;
  return false;
}

bool TNumberFormatParser::IsHex(std::string_view text) const {
  return IsHexNumberText(text) && !IsDecimalNumberText(text);
}

bool TNumberFormatParser::IsDollar(std::string_view text) const { return StartsWith(Trim(text), "$"); }
bool TNumberFormatParser::IsNumberInt(std::string_view text) const { return StartsWith(Trim(text), "NumberInt"); }
bool TNumberFormatParser::IsNumberLong(std::string_view text) const { return StartsWith(Trim(text), "NumberLong"); }

// ---- rewriting

std::string TNumberFormatParser::Normalize(std::string_view text, TNumberFormat form, std::string_view target) const {
  if (SameText(target, "SQL")) return NormalizeForSql(text, form);
  return std::string(text);
}

std::string TNumberFormatParser::NormalizeForSql(std::string_view text, TNumberFormat form) const {
  std::string out;
  switch (form) {
    case nfNethedland: out = ConvertNethedland(text); break;
    case nfBoolean: out = ConvertBoolean(text); break;
    case nfHex: out = ConvertHex(text); break;
    case nfDollar: out = ConvertDollar(text); break;
    case nfNumberInt: out = ConvertNumberInt(text); break;
    case nfNumberLong: out = ConvertNumberLong(text); break;
    case nfUndefined:
    // Commas are taken as grouping here, so "1,234" becomes "1234".
    case nfNormal: out = StringReplaceAll(text, ",", ""); break;
  }
  // Applies to every form's result. Trim comes last, so that blanks uncovered by removing the
  // quotes go too.
  return Trim(DequotedText(DequotedText(out, '\''), '"'));
}

std::string TNumberFormatParser::ConvertNethedland(std::string_view text) const {
  std::string result;
  result.reserve(text.size() + 1);
  std::string_view number = text;
  if (!text.empty() && text.back() == '-') {  // trailing sign: "123-" is -123
    result += '-';
    number = text.substr(0, text.find('-'));
  }
  // Points are dropped and the comma becomes the point in one pass over the source, so the new
  // point is not dropped in turn: "1.234,56" gives "1234.56".
  for (char c : number) {
    if (c == '.') continue;
    result += c == ',' ? '.' : c;
  }
  return result;
}

std::string TNumberFormatParser::ConvertBoolean(std::string_view text) const {
  const std::string t = LowerCase(Trim(text));
  // Anything but the four words for yes gives "0", also an empty or unknown text, so the form has
  // to be established beforehand.
  return t == "true" || t == "y" || t == "yes" || t == "是" ? "1" : "0";
}

std::string TNumberFormatParser::ConvertHex(std::string_view text) const {
  // Must come before the hexadecimal reading: "10" stays "10" instead of becoming 16.
  if (IsDecimalNumberText(text)) return std::string(text);
  // At most 16 digits, so the value fits 64 bits unsigned.
  uint64_t value = 0;
  // Nothing is trimmed or skipped: a blank, a sign or a "0x" prefix ends in the exception, as does
  // an empty text.
  bool ok = !text.empty() && text.size() <= 16;
  for (size_t i = 0; ok && i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    ok = digit >= 0;
    // Each digit shifts the earlier ones up by one place: "1F" goes from 1 to 1 * 16 + 15 = 31.
    value = value * 16 + static_cast<uint64_t>(ok ? digit : 0);
  }
  if (!ok) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return FloatToStrGeneral(static_cast<double>(value));
}

std::string TNumberFormatParser::ConvertDollar(std::string_view text) const {
  const size_t pos = text.find('$');
  // Whatever stands before the sign goes with it; blanks after it stay, and NormalizeForSql trims
  // them.
  return std::string(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

std::string TNumberFormatParser::ConvertNumberInt(std::string_view text) const {
  return TextInsideCall(text, "NumberInt(");
}

std::string TNumberFormatParser::ConvertNumberLong(std::string_view text) const {
  return TextInsideCall(text, "NumberLong(");
}

}  // namespace lds
