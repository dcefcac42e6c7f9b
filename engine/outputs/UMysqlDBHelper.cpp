// The MySQL dialect helper.
#include "engine/outputs/UMysqlDBHelper.h"

#include <algorithm>
#include <iterator>

#include "core/SysUtils.h"
#include "core/WideText.h"
#include "engine/UTableStruct.h"
#include "core/UStringUtils.h"

namespace lds {

namespace {
// Spells names, string literals and upserts as MySQL reads them. Names are compared by a key that
// folds each code point through a generated table of these pairs. The table is searched by halves,
// so it must stay sorted by From.
struct TCasePair {
  char16_t From, To;
};
// The server's own table (tools/gen-mysql-name-case.py), in code point order.
constexpr TCasePair kNameCase[] = {
#include "engine/outputs/UMysqlNameCase.inc"
};
}  // namespace

std::string TMysqlDBHelper::ColumnNameKey(std::string_view name) const {
  return FoldEachCodePoint(name, [](char32_t cp) {
    const TCasePair* end = std::end(kNameCase);
    // The table holds 16-bit characters, so a code point above 0xFFFF skips the search and folds
    // to itself.
    const TCasePair* at = cp > 0xFFFF ? end
                                      : std::lower_bound(std::begin(kNameCase), end, cp,
                                                         [](const TCasePair& p, char32_t c) { return p.From < c; });
    return at != end && at->From == cp ? static_cast<char32_t>(at->To) : cp;
  });
}

// The escapes stand inside the literal, so the opening is not needed. Any character other than CR
// or LF is written as \0.
std::string TMysqlDBHelper::LineBreaksInLiteral(std::string_view breaks, std::string_view) const {
  std::string out;
  for (char c : breaks) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\0";
  return out;
}

// MySQL by default reads a backslash in a literal as an escape, so it is escaped along with the
// quote: it's becomes it\'s.
std::string TMysqlDBHelper::EscapeString(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

std::string TMysqlDBHelper::GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                                         const TStringList& columns, const std::string& updateKey) const {
  // The table's own unique key finds the row: a key that is no column leaves every column to set.
  const int k = FindKeyColumn(columns, updateKey);
  std::string cols, sets;
  for (int i = 0; i < columns.Count(); ++i) {
    if (i) cols += ',';
    cols += QuoteName(columns[i]);
    // The key column is inserted but not set again on a duplicate.
    if (k >= 0 && columns[i] == columns[k]) continue;
    // Tests sets and not i, since the skipped key may be the first column.
    if (!sets.empty()) sets += ',';
    sets += QuoteName(columns[i]) + "=" + tokens[i];
  }
  return "INSERT INTO " + GetFullTableName(schema, table) + " (" + cols + ")\r\nVALUES (" + JoinList(tokens) +
         ")\r\nON DUPLICATE KEY UPDATE " + sets;
}

// Passes a query with at most one "select" in any letter case; a subquery makes it two.
bool TMysqlDBHelper::CheckFeature(const std::string& query) const {
  return CountSubStr("select", LowerCase(query)) < 2;
}

}  // namespace lds
