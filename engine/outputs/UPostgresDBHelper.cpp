// The PostgreSQL dialect helper.
#include "engine/outputs/UPostgresDBHelper.h"

#include <charconv>
#include <cmath>

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

std::string TPostgresDBHelper::GetUpsertSql(const std::string& schema, const std::string& table,
                                            const TStringList& tokens, const TStringList& columns,
                                            const std::string& updateKey) const {
  const int k = KeyColumnIndex(columns, updateKey);
  const std::string t = GetFullTableName(schema, table);
  std::string cols, sets;
  for (int i = 0; i < columns.Count(); ++i) {
    if (i) cols += ',';
    cols += QuoteName(columns[i]);
    if (columns[i] == columns[k]) continue;
    if (!sets.empty()) sets += ',';
    sets += QuoteName(columns[i]) + "=" + tokens[i];
  }
  return "WITH upsert AS (UPDATE " + t + " SET " + sets + " WHERE " + QuoteName(columns[k]) + "=" + tokens[k] +
         " RETURNING *)\r\nINSERT INTO " + t + " (" + cols + ") SELECT " + JoinList(tokens) +
         " WHERE NOT EXISTS (SELECT * FROM upsert)";
}

bool TPostgresDBHelper::AppendUtcDateLiteral(std::string_view isoDate, std::string& out) const {
  // An untyped literal with the zone: a timestamp column reads its wall time and ignores the zone, a
  // timestamptz column its instant, whatever the session's TimeZone (to_timestamp reads local time).
  // A year after 9999 keeps its digits; year 0 and before are written as BC years (year 0 is 1 BC).
  const size_t yearEnd = IsoDateYearEnd(isoDate);
  if (yearEnd == std::string_view::npos) return false;
  out += '\'';
  int year = 0;
  std::from_chars(isoDate.data() + (isoDate[0] == '-'), isoDate.data() + yearEnd, year);
  const bool bc = isoDate[0] == '-' || year == 0;
  if (bc) {
    const std::string digits = std::to_string(isoDate[0] == '-' ? year + 1 : 1);
    if (digits.size() < 4) out.append(4 - digits.size(), '0');
    out += digits;
  } else {
    out.append(isoDate.data(), yearEnd);
  }
  out.append(isoDate.data() + yearEnd, 6);
  out += ' ';
  out.append(isoDate.data() + yearEnd + 7, 12);
  out += bc ? "+00 BC'" : "+00'";
  return true;
}

std::string TPostgresDBHelper::SpecialDoubleLiteral(double value) const {
  // Typed: a bare -0.0 is a numeric constant, which has no negative zero.
  if (std::isnan(value)) return "'NaN'::float8";
  if (std::isinf(value)) return value > 0 ? "'Infinity'::float8" : "'-Infinity'::float8";
  if (value == 0 && std::signbit(value)) return "'-0'::float8";
  return "";
}

}  // namespace lds
