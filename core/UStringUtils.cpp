// Free routines on texts, string lists and variant values.
#include "core/UStringUtils.h"

#include <charconv>
#include <vector>

#include "core/DateTime.h"
#include "core/Regex.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

// Splits, searches, cuts and replaces UTF-8 text, and renders variants as readable text. The
// routines keep no state between calls; an absent marker or an empty search text gives an empty or
// unchanged result, not an error. Positions and lengths that callers see as int count UTF-16
// units, while the searching inside works on bytes. VariantToText and VarArrayToText call each
// other, so array elements are rendered by the same rules as single values.
void SplitToStrings(std::string_view text, char separator, TStringList& list) {
  list.Clear();
  std::string rest = Trim(text);
  std::string_view view = rest;
  size_t pos;
  while ((pos = view.find(separator)) != std::string_view::npos) {
    list.Add(std::string(view.substr(0, pos)));
    view.remove_prefix(pos + 1);
  }
  list.Add(std::string(view));
}

// Matches do not overlap: "aa" occurs once in "aaa".
int CountSubStr(std::string_view subStr, std::string_view text) {
  if (subStr.empty()) return 0;
  int count = 0;
  for (size_t pos = text.find(subStr); pos != std::string_view::npos; pos = text.find(subStr, pos + subStr.size()))
    ++count;
  return count;
}

int LastIndexOfChar(char32_t ch, std::string_view text) {
  std::string utf8;
  AppendUtf8(utf8, ch);
  size_t pos = text.rfind(utf8);
  if (pos == std::string_view::npos) return -1;
  // Turns the byte offset into UTF-16 units: in "éa" the "a" is at byte 2, but the result is 1.
  return static_cast<int>(Utf16Length(text.substr(0, pos)));
}

std::string GetTextAfter(std::string_view text, std::string_view marker) {
  if (marker.empty()) return {};
  size_t pos = text.find(marker);
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(pos + marker.size()));
}

std::string GetTextBefore(std::string_view text, std::string_view marker) {
  if (marker.empty()) return {};
  size_t pos = text.find(marker);
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(0, pos));
}

// The stop marker is looked for only behind the start marker, so "a]b[c]d" with "[" and "]" gives
// "c". If either is missing, the result is empty.
std::string GetTextBetween(std::string_view text, std::string_view startMarker, std::string_view stopMarker) {
  return GetTextBefore(GetTextAfter(text, startMarker), stopMarker);
}

std::string GetRegexMatch(std::string_view text, std::string_view pattern) { return TRegex(pattern).FirstMatch(text); }

std::string GetRightChars(std::string_view text, int count) {
  if (count <= 0) return {};
  return Utf16Right(text, static_cast<size_t>(count));
}

std::string DropRightChars(std::string_view text, int count) {
  if (count <= 0) return std::string(text);
  size_t len = Utf16Length(text);
  // Tested before the subtraction, which is unsigned and would wrap round for a count above the
  // length.
  if (static_cast<size_t>(count) >= len) return {};
  return Utf16Left(text, len - static_cast<size_t>(count));
}

// Takes off one character at most: "a//" becomes "a/".
std::string RemoveTrailingChar(std::string_view text, char ch) {
  if (!text.empty() && text.back() == ch) text.remove_suffix(1);
  return std::string(text);
}

int LastIndexOfText(std::string_view text, const TStringList& list) {
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list[i] == text) return i;
  return -1;
}

std::string FastStringReplace(std::string_view text, std::string_view oldPattern, std::string_view newText,
                              unsigned flags) {
  if (text.empty()) return {};
  const bool all = (flags & rfReplaceAll) != 0;
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  // All matches are found first, so the result can be sized once and then joined from the pieces
  // between them.
  std::vector<size_t> positions;
  positions.reserve(32);
  if (!oldPattern.empty()) {
    size_t from = 0;
    while (true) {
      size_t pos = ignoreCase ? FindText(text, oldPattern, from) : text.find(oldPattern, from);
      if (pos == std::string_view::npos) break;
      positions.push_back(pos);
      if (!all) break;
      // Goes on behind the match, so matches do not overlap and inserted text is not searched.
      from = pos + oldPattern.size();
    }
  }
  if (positions.empty()) return std::string(text);
  std::string result;
  // The exact final size: 10 bytes with two matches of 3 replaced by 1 give 10 + 2 - 6 = 6.
  result.reserve(text.size() + positions.size() * newText.size() - positions.size() * oldPattern.size());
  size_t last = 0;
  for (size_t pos : positions) {
    result.append(text.substr(last, pos - last));
    result.append(newText);
    last = pos + oldPattern.size();
  }
  result.append(text.substr(last));
  return result;
}

// Needs at least one letter A to F: "1F" passes, while "12", "1f" and an empty text do not.
bool IsHexNumberText(std::string_view text) {
  bool letter = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'F')
      letter = true;
    else if (c < '0' || c > '9')
      return false;
  }
  return letter;
}

std::string IncNameSuffix(std::string_view name, int maxLength, int suffixRoom) {
  // The part of the name that is kept when a suffix has to fit. With 10 and 3 it is 7 units: "ABC"
  // becomes "ABC_1", "ABCDEFGHIJ" becomes "ABCDEFG_1" and "ABCDEFG_4" becomes "ABCDEFG_5".
  const int keep = maxLength - suffixRoom;
  if (keep < 0 || Utf16Length(name) <= static_cast<size_t>(keep)) return std::string(name) + "_1";
  std::string head = Utf16Left(name, static_cast<size_t>(keep));
  std::string_view tail = name.substr(head.size());
  if (!tail.empty() && tail[0] == '_') {
    // The largest int32 is not counted up, as adding 1 would overflow; such a name starts again at
    // "_1".
    if (auto n = TryStrToInt(tail.substr(1)); n && *n < INT32_MAX) return head + "_" + IntToStr(*n + 1);
  }
  return head + "_1";
}

std::string VariantToText(const Variant& value) {
  if (value.IsArray()) return VarArrayToText(value, ',', '\r');
  switch (value.VarType()) {
    case varEmpty: return "#EMPTY";
    case varNull: return "#NULL";
    case varDate: {
      const auto& fs = FormatSettings();
      return FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat + ".zzz", value.AsDoubleRaw());
    }
    case varError: {
      // The cast to 32 unsigned bits shows a negative code as its bit pattern: -1 gives
      // "Error($ffffffff)".
      std::string hex = LowerCase(IntToHex(static_cast<uint32_t>(value.AsInt64Raw()), 1));
      return "Error($" + hex + ")";
    }
    case varOleStr: return "\"" + value.AsStringRaw() + "\"";
    default: return value.ToString();
  }
}

std::string VarArrayToText(const Variant& value, char elementSeparator, [[maybe_unused]] char rowSeparator) {
  // Our variant arrays have one dimension, so the row separator never comes into play.
  if (!value.IsArray()) return value.ToString();
  std::string text;
  if (value.IsByteArray()) {  // straight from the bytes: a binary value may be megabytes long
    const std::string_view bytes = value.ArrayBytes();
    // A byte takes up to three digits and a separator, and the brackets add two.
    text.reserve(bytes.size() * 4 + 2);
    text += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) text += elementSeparator;
      char digits[4];
      const auto r =
          std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(static_cast<uint8_t>(bytes[i])));
      text.append(digits, r.ptr);
    }
    return text + ']';
  }
  // Strings inside an array come out quoted, and empty or null elements as their markers.
  for (const auto& item : value.ArrayItems()) {
    text += VariantToText(item);
    text += elementSeparator;
  }
  // Removes the separator after the last element; an array without elements has none and gives
  // "[]".
  if (!text.empty()) text.pop_back();
  return "[" + text + "]";
}

std::string DequotedText(std::string_view s, char quote) {
  // Text that is not enclosed on both sides, or is a single quote character, comes back unchanged.
  if (s.size() < 2 || s.front() != quote || s.back() != quote) return std::string(s);
  const std::string_view inner = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Skips the second of a doubled quote, so 'it''s' becomes it's; a lone quote inside is kept.
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

// Only exactly 1 takes the singular; 0 and negative counts take the plural.
std::string CountText(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace lds
