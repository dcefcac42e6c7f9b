// TDateFormatDetector: names the date format of a text by an ordered table of regular expressions.
#include "core/UDateFormatDetector.h"

#include <initializer_list>

#include "core/UStringUtils.h"
#include "core/SysUtils.h"

namespace lds {

namespace {

// Building blocks of the patterns; the parser maps several of them back to date parts by their text.
constexpr std::string_view Y4 = R"((\d{4}))";
// Two digits of a year; the row ending in ".ff" also uses it for its fraction.
constexpr std::string_view Y2 = R"((\d{2}))";
// One to five digits for the Excel rows, which stand last in the table: a bare "2024" fits no
// earlier row and is reported as "Excel Date".
constexpr std::string_view X5 = R"((\d{1,5}))";
// The fixed-length fractions keep rows apart that differ only in precision: three digits after the
// point select ".fff", six select ".ffffff".
constexpr std::string_view F1 = R"((\d))";
constexpr std::string_view F3 = R"((\d{3}))";
constexpr std::string_view F6 = R"((\d{6}))";
constexpr std::string_view F7 = R"((\d{7}))";
constexpr std::string_view F9 = R"((\d{9}))";
// Any number of digits, none included.
constexpr std::string_view F = R"((\d*))";
// The leading zero is optional because a separator or the end of the text shows where the number
// stops.
constexpr std::string_view M = R"((1[0-2]|0?[0-9]))";
// Both digits are required, here and in D2, because rows such as "yyyymmdd" have no separators to
// show where one field ends and the next begins.
constexpr std::string_view M2 = R"((1[0-2]|0[0-9]))";
// A month name in any language: everything but digits, blanks, hyphens and backslashes. It may
// also match nothing, and the month is not checked against a list.
constexpr std::string_view MW = R"(([^\d\s\-\\]*))";
constexpr std::string_view D = R"(([1|2][0-9]|3[0-1]|0?[0-9]))";
constexpr std::string_view D2 = R"(([1|2][0-9]|3[0-1]|0[0-9]))";
// Accepts 24 as well as 0 to 23.
constexpr std::string_view H = R"((2[0-4]|1[0-9]|0?[0-9]))";
constexpr std::string_view MI = R"(([0-5]?[0-9]))";
constexpr std::string_view S = R"((0?[0-9]|[1-5][0-9]))";
// May be empty, so "JAN 05 2024 10:30" matches the row "mon dd yyyy hh:miAM" without any AM or PM.
constexpr std::string_view AP = R"(([^\d\s]*))";
// Sign, colon and minutes are all optional, so "+02:00", "+0200" and "2" fit. A plain "07:08:45"
// can thus also be read as second 4 with zone 5, which is why a row without a zone must stand
// before its twin ending in "TZR".
constexpr std::string_view TZ = R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?)";
constexpr std::string_view WS = R"(\s+)";
constexpr std::string_view DY = R"(\w{3})";
// Accepts any character as separator, so the row "yyyy.mm.dd hh24:mi:ss.fff" also takes dates
// written with slashes.
constexpr std::string_view ANY = ".";
constexpr std::string_view GMT = "(GMT)";
constexpr std::string_view UTC = "(UTC)";
// Literal characters.
constexpr std::string_view SL = "/";
// Needs its own escape, since parts enter the pattern as regex text; an unescaped point would
// match any character.
constexpr std::string_view PT = R"(\.)";
constexpr std::string_view CO = ":";
constexpr std::string_view HY = "-";
constexpr std::string_view CM = ",";
constexpr std::string_view US = "_";
// Upper case is enough for this and the other letter literals, because Detect raises the value to
// upper case first.
constexpr std::string_view T = "T";
constexpr std::string_view Z = "Z";

// Separators a row requires; a value lacking one of them cannot match the row, so its regex is skipped.
uint32_t SeparatorBit(char c) {
  // One bit for each separator. All blanks share a bit because WS accepts each of them; a separate
  // bit for tabs would make the filter drop rows whose regex matches.
  switch (c) {
    case '/': return 1u << 0;
    case '.': return 1u << 1;
    case ':': return 1u << 2;
    case '-': return 1u << 3;
    case ',': return 1u << 4;
    case '_': return 1u << 5;
    case 'T': return 1u << 6;
    case 'Z': return 1u << 7;
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return 1u << 8;
    default: return 0;
  }
}

// "2024-05-06T07:08:09Z" has a hyphen (8), T (64), colons (4) and Z (128), which gives 204. A T
// inside a month name such as OCT sets its bit too; that only lets more rows through to their
// regex.
uint32_t SeparatorsOf(std::string_view text) {
  uint32_t mask = 0;
  for (char c : text) mask |= SeparatorBit(c);
  return mask;
}

// Gives the bit a value must have for this part to match. A part that yields 0 only costs a regex
// attempt, whereas a bit demanded wrongly would hide a matching row, so optional or unknown
// characters must yield 0.
uint32_t RequiredSeparators(std::string_view part) {
  if (part == WS) return SeparatorBit(' ');
  if (part == PT) return SeparatorBit('.');
  // Must come before the length test, which would take this one-character pattern for a literal
  // point.
  if (part == ANY) return 0;
  if (part.size() == 1) return SeparatorBit(part[0]);  // a literal character
  return 0;
}

// One row before compilation: the name to report and the parts that are joined into its regex.
struct TRowSpec {
  const char* Name;
  std::initializer_list<std::string_view> Parts;
  bool EndAnchor = true;
};

std::vector<TDateFormatRow> BuildFormats() {
  // Order decides between ambiguous rows, as the first match wins. "03/04/2024" is reported as
  // "mm/dd/yyyy", and "25/12/2024" reaches "dd/mm/yyyy" only because 25 is no month. "200112" is
  // "yymmdd", while "202012" fails there on month 20 and falls to "yyyymm". A new row belongs
  // after the narrower ones it overlaps.
  const TRowSpec specs[] = {
      {"dd/mon/yyyy:hh24:mi:ss TZR", {D, SL, MW, SL, Y4, CO, H, CO, MI, CO, S, WS, TZ}},
      {"mon dd yyyy hh:miAM", {MW, WS, D, WS, Y4, WS, H, CO, MI, AP}},
      {"mm/dd/yyyy", {M, SL, D, SL, Y4}},
      {"yyyy.mm.dd", {Y4, PT, M, PT, D}},
      {"dd/mm/yyyy", {D, SL, M, SL, Y4}},
      {"dd.mm.yyyy", {D, PT, M, PT, Y4}},
      {"dd-mm-yyyy", {D, HY, M, HY, Y4}},
      {"dd mon yyyy", {D, WS, MW, WS, Y4}},
      {"mon dd, yyyy", {MW, WS, D, CM, WS, Y4}},
      {"hh24:mi:ss", {H, CO, MI, CO, S}},
      {"mon dd yyyy hh:mi:ss:fffAM", {MW, WS, D, WS, Y4, WS, H, CO, MI, CO, S, CO, F3, AP}},
      {"mm-dd-yyyy", {M, HY, D, HY, Y4}},
      {"yyyy/mm/dd", {Y4, SL, M, SL, D}},
      {"yyyymmdd", {Y4, M2, D2}},
      {"yyyymmddhh24miss", {Y4, M2, D2, H, MI, S}},
      {"dd mon yyyy hh24:mi:ss:fff", {D, WS, MW, WS, Y4, WS, H, CO, MI, CO, S, CO, F3}},
      {"hh24:mi:ss:fff", {H, CO, MI, CO, S, CO, F3}},
      {"hh24:mi:ss AM", {H, CO, MI, CO, S, WS, AP}},
      {"yyyy-mm-dd hh24:mi:ss", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S}},
      {"yyyy-mm-dd hh24:mi", {Y4, HY, M, HY, D, WS, H, CO, MI}},
      {"yyyymmdd hh24:mi:ss", {Y4, M2, D2, WS, H, CO, MI, CO, S}},
      {"yyyy-mm-dd hh24:mi:ss.f", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F1}},
      {"yyyy-mm-dd hh24:mi:ss.ff", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, Y2}},
      {"yyyy-mm-dd hh24:mi:ss.fff", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F3}},
      {"yyyy-mm-ddThh24:mi:ss.fff", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, PT, F3}},
      {"yyyy.mm.dd hh24:mi:ss.fff", {Y4, ANY, M, ANY, D, WS, H, CO, MI, CO, S, PT, F3}},
      {"yyyy mm dd hh24:mi:ss", {Y4, WS, M, WS, D, WS, H, CO, MI, CO, S}},
      {"mm/dd/yy", {M, SL, D, SL, Y2}},
      {"yy.mm.dd", {Y2, PT, M, PT, D}},
      {"dd/mm/yy", {D, SL, M, SL, Y2}},
      {"dd.mm.yy", {D, PT, M, PT, Y2}},
      {"dd-mm-yy", {D, HY, M, HY, Y2}},
      {"dd mon yy", {D, WS, MW, WS, Y2}},
      {"mon dd, yy", {MW, WS, D, CM, WS, Y2}},
      {"mm-dd-yy", {M, HY, D, HY, Y2}},
      {"yy/mm/dd", {Y2, SL, M, SL, D}},
      {"yymmdd", {Y2, M2, D2}},
      {"yyyymm", {Y4, M2}},
      {"yyyy-mm", {Y4, HY, M2}},
      {"mm/dd/yy hh:mi:ss AM", {M, SL, D, SL, Y2, WS, H, CO, MI, CO, S, WS, AP}},
      {"yyyy-mm-dd", {Y4, HY, M, HY, D}},
      {"dd/mm/yyyy hh24:mi:ss", {D, SL, M, SL, Y4, WS, H, CO, MI, CO, S}},
      {"mm.dd.yyyy hh24.mi.ss", {M, PT, D, PT, Y4, WS, H, PT, MI, PT, S}},
      {"yyyy/mm/dd hh24:mi", {Y4, SL, M, SL, D, WS, H, CO, MI}},
      {"dd/mm/yyyy hh24:mi", {D, SL, M, SL, Y4, WS, H, CO, MI}},
      {"dd-mon-yy", {D, HY, MW, HY, Y2}},
      {"yyyy/mm/dd AM hh:mi:ss", {Y4, SL, M, SL, D, WS, AP, WS, H, CO, MI, CO, S}},
      {"yyyy-mm-dd AM hh:mi:ss", {Y4, HY, M, HY, D, WS, AP, WS, H, CO, MI, CO, S}},
      {"yyyy-mm-dd-hh24.mi.ss.ffffff", {Y4, HY, M, HY, D, HY, H, PT, MI, PT, S, PT, F6}},
      {"yyyy-mm-dd hh24:mi:ss.ffffff", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F6}},
      {"yyyy-mm-dd hh24:mi:ss.fffffff", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F7}},
      {"yyyy-mm-dd hh24:mi:ss.fffffffff", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F9}},
      {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F7, WS, TZ}},
      {"yyyy-mm-dd hh24:mi:ss.ffffffTZR", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, PT, F6, TZ}},
      {"dy, dd mon yyyy", {DY, CM, WS, D, WS, MW, WS, Y4}},
      {"dy, dd mon yyyy hh24:mi:ss TZR", {DY, CM, WS, D, WS, MW, WS, Y4, WS, H, CO, MI, CO, S, WS, TZ}},
      {"dy mon dd yyyy hh24:mi:ss GMTTZR", {DY, WS, MW, WS, D, WS, Y4, WS, H, CO, MI, CO, S, WS, GMT, TZ}},
      {"dy mon dd hh24:mi:ss TZR yyyy", {DY, WS, MW, WS, D, WS, H, CO, MI, CO, S, WS, TZ, WS, Y4}},
      {"ISODate", {"ISODATE"}, false},
      {"yyyy-mm-dd hh24:mi:ssTZR", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, TZ}},
      {"yyyy-mm-dd hh24:mi:ssZ", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, Z}},
      {"yyyy-mm-ddThh24:mi:ssZ", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, Z}},
      {"yyyy-mm-ddThh24:mi:ss.fffZ", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, PT, F3, Z}},
      {"yyyy-mm-ddThh24:mi:ss.ffffffZ", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, PT, F6, Z}},
      {"yyyy-mm-ddThh24:mi:ss.ffffff", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, PT, F6}},
      {"yyyy-mm-ddThh24:mi:ss", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S}},
      {"yyyy-mm-ddThh24:mi:ssTZR", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, TZ}},
      {"yyyy-mm-ddThh24:mi:ss.fffTZR", {Y4, HY, M, HY, D, T, H, CO, MI, CO, S, PT, F3, TZ}},
      {"dd.mm.yyyy.", {D, PT, M, PT, Y4, PT}},
      {"dd.mm.yyyy. hh24:mi:ss", {D, PT, M, PT, Y4, PT, WS, H, CO, MI, CO, S}},
      {"dd.mm.yyyy hh24:mi:ss", {D, PT, M, PT, Y4, WS, H, CO, MI, CO, S}},
      {"yyyy/mm/dd hh24:mi:ss", {Y4, SL, M, SL, D, WS, H, CO, MI, CO, S}},
      {"mm/dd/yy hh24:mi:ss", {M, SL, D, SL, Y2, WS, H, CO, MI, CO, S}},
      {"dd-mm-yy hh24:mi", {Y2, HY, M, HY, D, WS, H, CO, MI}},
      {"mm/dd/yyyy hh:mi:ss AM", {M, SL, D, SL, Y4, WS, H, CO, MI, CO, S, WS, AP}},
      {"dd/mm/yyyy hh:mi:ss AM", {D, SL, M, SL, Y4, WS, H, CO, MI, CO, S, WS, AP}},
      {"mm/dd/yy hh:mi AM", {M, SL, D, SL, Y2, WS, H, CO, MI, WS, AP}},
      {"dd/mm/yyyy hh24.mi", {D, SL, M, SL, Y4, WS, H, PT, MI}},
      {"yyyy_mm_dd_hh24:mi:ss", {Y4, US, M, US, D, US, H, CO, MI, CO, S}},
      {"yyyy_mm_dd hh24:mi:ss", {Y4, US, M, US, D, WS, H, CO, MI, CO, S}},
      {"yyyy_mm_dd hh24_mi_ss", {Y4, US, M, US, D, WS, H, US, MI, US, S}},
      {"yyyy:mm:dd", {Y4, CO, M, CO, D}},
      {"yyyy:mm:dd hh24:mi:ss", {Y4, CO, M, CO, D, WS, H, CO, MI, CO, S}},
      {"yyyy:mm:dd hh24:mi:ssTZR", {Y4, CO, M, CO, D, WS, H, CO, MI, CO, S, TZ}},
      {"yyyy-mm-dd hh24:mi:ss UTC", {Y4, HY, M, HY, D, WS, H, CO, MI, CO, S, WS, UTC}},
      {"Excel Time", {"0", PT, F}},
      {"Excel Date", {X5}},
      {"Excel DateTime", {X5, PT, F}},
  };
  std::vector<TDateFormatRow> rows;
  rows.reserve(std::size(specs));
  for (const auto& spec : specs) {
    // The parts are joined as they are: Y4 and M2 give "^(\d{4})(1[0-2]|0[0-9])$" for "yyyymm".
    std::string pattern = "^";
    uint32_t required = 0;
    for (std::string_view part : spec.Parts) {
      pattern += part;
      required |= RequiredSeparators(part);
    }
    // Only the ISODate row goes without the end anchor, so that the bracket and date after the
    // word are accepted unread.
    if (spec.EndAnchor) pattern += "$";
    rows.push_back({spec.Name, TRegex(pattern), required});
  }
  return rows;
}

}  // namespace

TDateFormatDetector::TDateFormatDetector() {
  // Built when the first detector is constructed and shared by all later ones, so the regexes are
  // compiled once. The table lives until the program ends, which keeps the stored pointer valid.
  static const std::vector<TDateFormatRow> formats = BuildFormats();
  formats_ = &formats;
}

std::string TDateFormatDetector::Detect(std::string_view value) const {
  // The double quotes are handled before the single ones, so a single-quoted text inside double
  // quotes goes through both steps.
  const std::string text = DequotedText(DequotedText(UpperCase(Trim(value)), '"'), '\'');
  const uint32_t present = SeparatorsOf(text);
  // A row is skipped when it needs a separator the value lacks. "12:30:45" has only the colon bit,
  // so "mm/dd/yyyy" is passed over without running its regex, and "hh24:mi:ss" is the first to
  // match.
  for (const auto& row : *formats_)
    if ((row.RequiredSeparators & ~present) == 0 && row.Regex.IsMatch(text)) return row.FormatName;
  // Reached when no row fits, as with an empty value: each pattern needs at least one character.
  return CannotDetect;
}

}  // namespace lds
