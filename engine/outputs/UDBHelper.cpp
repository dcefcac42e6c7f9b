// Dialect helper base: the answers every dialect shares unless it says otherwise.
#include "engine/outputs/UDBHelper.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "core/SysUtils.h"
#include "core/WideText.h"
#include "engine/UTableStruct.h"

namespace lds {

namespace {
// Supplies the SQL text pieces that dialects share: quoted and fitted names, escaped literals, row
// limits and the check of a UTC date's shape. Dialects override the virtual methods and build
// their own answers from the protected helpers, such as Enclose and JoinList. FitName and
// GetFullTableName go through the virtual NameLimits and QuoteName, so an override there changes
// their results as well. Nothing is stored between calls.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}
// The year, month and day of a date: four digits at least, a year before 1 as its BC year.
std::string DayText(int year, int month, int day) {
  // There is no year 0 in BC counting: 0 is shown as 1 BC and -4713 as 4714 BC. The subtraction is
  // done in long long because the lowest int would overflow.
  const long long shown = year < 1 ? 1LL - year : year;
  std::string y = std::to_string(shown);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  char md[8];
  std::snprintf(md, sizeof md, "-%02d-%02d", month, day);
  return y + md + (year < 1 ? " BC" : "");
}
// The length of a text in the unit of a name limit.
size_t LengthIn(TNameLimits::TUnit unit, std::string_view text) {
  if (unit == TNameLimits::Bytes) return text.size();
  size_t n = 0, pos = 0;
  while (pos < text.size()) {
    const char32_t cp = NextCodePoint(text, pos);
    // A character beyond U+FFFF is a surrogate pair in UTF-16 and counts as two units.
    n += unit == TNameLimits::Utf16Units && cp > 0xFFFF ? 2 : 1;
  }
  return n;
}
}  // namespace

std::string TDateSpan::Text() const {
  return DayText(FirstYear, FirstMonth, FirstDay) + " to " + DayText(LastYear, 12, 31);
}

std::string TDBHelper::QuoteName(std::string_view name) const {
  // Dialects without quotes of their own: a name that is no plain identifier could end the
  // statement, so it goes between standard double quotes.
  if (IsPlainIdentifier(name)) return std::string(name);
  return Enclose(name, '"', '"');
}

std::string TDBHelper::EscapeString(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    // "O'Brien" becomes "O''Brien"; a backslash passes unchanged, so a dialect that reads it as an
    // escape needs its own override.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

std::string TDBHelper::GetTypedParam(const std::string& name, const std::string&) const { return ":" + name; }
std::string TDBHelper::GetBlobParam(const std::string& name, const std::string&) const { return ":" + name; }

std::string TDBHelper::GetStringToDateFunction(TFieldType) const {
  // Reached when a dialect asks for a function but does not override this method; the mistake
  // shows at run time, not when compiling.
  if (NeedStringToDateFunction())
    throw Exception(std::string("Class: ") + ClassName() + " Should implement GetStringToDateFunction");
  return "";
}

std::string TDBHelper::LineBreaksInLiteral(std::string_view, std::string_view) const { return ""; }

std::string TDBHelper::JoinedCharacters(std::string_view breaks, const char* join, const char* function,
                                        std::string_view opening) {
  std::string out = "'";
  // With "||", "chr" and "'" as opening, CR LF gives '||chr(13)||chr(10)||' where the first quote
  // ends the running literal. Any character other than CR and LF is written as 0, so callers pass
  // only line breaks and U+0000.
  for (char c : breaks) out += std::string(join) + function + (c == '\r' ? "(13)" : c == '\n' ? "(10)" : "(0)");
  return out + join + std::string(opening);
}

std::string TDBHelper::GetLimitSql(const std::string& query, int) const { return query; }
std::string TDBHelper::GetDateSelectColumn(const std::string& name, const std::string&) const {
  return QuoteName(name);
}
std::string TDBHelper::GetTrimmedSelectColumn(const std::string& name, const std::string&) const {
  return QuoteName(name);
}

std::string TDBHelper::ColumnNameKey(std::string_view name) const { return FoldedName(name); }

std::string TDBHelper::FoldedName(std::string_view name) {
  return FoldEachCodePoint(name, [](char32_t cp) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
  });
}

std::string TDBHelper::AsciiFoldedName(std::string_view name) {
  return FoldEachCodePoint(name, [](char32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp; });
}

std::string TDBHelper::SameNamesText(const std::string& dialect) const {
  return dialect + " does not tell column names apart by letter case";
}

// The order matters: refused characters are replaced first, then leading blanks go, then the name
// is cut, and trailing blanks go last because the cut can leave a new one at the end.
std::string TDBHelper::FitName(std::string_view name, std::string_view suffix) const {
  const TNameLimits limits = NameLimits();
  std::string out;
  out.reserve(name.size() + suffix.size());
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t start = pos;
    const char32_t cp = NextCodePoint(name, pos);
    // The test for below 0x80 guards the cast to char, which could otherwise make U+015B look like
    // "[" (0x5B).
    const bool refused = cp == 0 || (limits.BmpOnly && cp > 0xFFFF) || (limits.NoControls && cp < 0x20) ||
                         (cp < 0x80 && limits.Refused.find(static_cast<char>(cp)) != std::string_view::npos);
    if (refused)
      out += '_';
    else
      out.append(name, start, pos - start);
  }
  // A name of blanks alone is emptied here and may become "_" below.
  if (limits.NoLeadingBlanks) out.erase(0, std::min(out.find_first_not_of(' '), out.size()));
  if (limits.MaxLength) {
    // The suffix is never cut, the name makes room for it: a limit of 64 and "_2" leave 62. The
    // comparison keeps the unsigned subtraction from wrapping when the suffix fills the limit.
    const size_t room =
        limits.MaxLength > LengthIn(limits.Unit, suffix) ? limits.MaxLength - LengthIn(limits.Unit, suffix) : 0;
    size_t used = 0, end = 0;
    pos = 0;
    while (pos < out.size()) {
      const size_t start = pos;
      const char32_t cp = NextCodePoint(out, pos);
      used += limits.Unit == TNameLimits::Bytes                       ? pos - start
              : limits.Unit == TNameLimits::Utf16Units && cp > 0xFFFF ? 2
                                                                      : 1;
      if (used > room) break;
      // The end advances only past a whole character that fits: with room for 10 bytes, a
      // four-byte character starting at byte 8 is dropped entirely.
      end = pos;
    }
    out.resize(end);
  }
  if (limits.NoTrailingBlanks)
    while (!out.empty() && out.back() == ' ') out.pop_back();
  // With a suffix, an emptied name needs no filler, as the suffix alone is the name.
  if (out.empty() && suffix.empty()) out = "_";
  return out + std::string(suffix);
}

std::string TDBHelper::GetFullTableName(const std::string& schema, const std::string& table) const {
  std::string t = QuoteName(Trim(table));
  std::string s = Trim(schema);
  return s.empty() ? t : QuoteName(s) + "." + t;
}

std::string TDBHelper::Enclose(std::string_view name, char open, char close) {
  std::string out;
  out.reserve(name.size() + 2);
  out += open;
  for (char c : name) {
    // Doubling the closing quote keeps it from ending the name early: "a]b" between brackets gives
    // "[a]]b]". An opening bracket inside needs no doubling.
    if (c == close) out += close;
    out += c;
  }
  out += close;
  return out;
}

int TDBHelper::KeyColumnIndex(const TStringList& columns, const std::string& updateKey) {
  const int k = FindKeyColumn(columns, updateKey);
  if (k < 0) RaiseKeyColumnNotFound(updateKey);
  return k;
}

std::string TDBHelper::JoinList(const TStringList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    if (i) out += ',';
    out += list[i];
  }
  return out;
}

std::string TDBHelper::SelectTopSql(const std::string& query, int count) {
  size_t at = FindText(query, "select");
  // Skips the six letters of "select" and keeps the blank after them: "select a from t" with 10
  // gives "select top 10 a from t".
  std::string rest = at == std::string::npos ? std::string() : query.substr(at + 6);
  return "select top " + std::to_string(count) + rest;
}

size_t TDBHelper::IsoDateYearEnd(std::string_view isoDate) {
  // The search starts at 1 so that the sign of a negative year is not taken for the separator; an
  // empty text finds nothing and leaves before its first character is read.
  const size_t end = isoDate.find('-', 1);
  // The part from the first separator on is 19 characters long: "2024-01-02T03:04:05.678" has its
  // year end at 4 and a size of 23.
  if (end == std::string_view::npos || end < 4 || isoDate.size() != end + 19) return std::string_view::npos;
  for (size_t i = isoDate[0] == '-' ? 1 : 0; i < end; ++i)
    if (isoDate[i] < '0' || isoDate[i] > '9') return std::string_view::npos;
  static constexpr std::string_view kShape = "-dd-ddTdd:dd:dd.ddd";
  for (size_t i = 0; i < kShape.size(); ++i) {
    const char c = isoDate[end + i];
    // A "d" in the shape stands for any digit, everything else for itself. Only the form is
    // checked, so month 13 passes.
    if (kShape[i] == 'd' ? c < '0' || c > '9' : c != kShape[i]) return std::string_view::npos;
  }
  return end;
}

// Being declared noreturn, it lets the overrides of GetUpsertSql end without a return value.
void TDBHelper::RaiseNoUpsert(const char* className) {
  throw Exception(std::string("Abstract Error: ") + className + " has no upsert statement");
}

void RaiseKeyColumnNotFound(const std::string& updateKey) {
  throw Exception("Update key column not found among the columns: \"" + updateKey + "\"");
}

void RaiseOnlyKeyColumn(const std::string& updateKey, const char* statement) {
  throw Exception("The update key \"" + updateKey + "\" is the only column: an " + statement +
                  " sets at least one column beside its key");
}

}  // namespace lds
