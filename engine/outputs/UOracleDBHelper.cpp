// The Oracle dialect helper.
#include "engine/outputs/UOracleDBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

// Builds a MERGE that finds the row by the key column, then updates or inserts it. Tokens and
// columns pair by index, and with distinct column names each token stands in the text twice, so a
// caller must fill both places.
std::string TOracleDBHelper::GetUpsertSql(const std::string& schema, const std::string& table,
                                          const TStringList& tokens, const TStringList& columns,
                                          const std::string& updateKey) const {
  const int k = KeyColumnIndex(columns, updateKey);
  std::string cols, sets;
  for (int i = 0; i < columns.Count(); ++i) {
    if (i) cols += ',';
    cols += QuoteName(columns[i]);
    // Oracle refuses to update a column used in the ON clause, so the key is inserted but not set.
    if (columns[i] == columns[k]) continue;
    if (!sets.empty()) sets += ',';
    sets += QuoteName(columns[i]) + "=" + tokens[i];
  }
  // dual gives one row, so each statement merges one record.
  return "MERGE INTO " + GetFullTableName(schema, table) + " USING dual ON (" + QuoteName(columns[k]) + "=" +
         tokens[k] + ")\r\nWHEN MATCHED THEN UPDATE SET " + sets + "\r\nWHEN NOT MATCHED THEN INSERT (" + cols +
         ")\r\nVALUES (" + JoinList(tokens) + ")";
}

std::string TOracleDBHelper::GetStringToDateFunction(TFieldType fieldType) const {
  switch (fieldType) {
    case ftDate:
    case ftTime:
    case ftDateTime: return "to_date";
    // to_date takes no fractions of a second, so timestamps need a function of their own.
    case ftTimeStamp: return "to_timestamp";
    case ftTimeStampOffset: return "to_timestamp_tz";
    default: return "";
  }
}

std::string TOracleDBHelper::GetLimitSql(const std::string& query, int count) const {
  std::string sql = query;
  if (LowerCase(query).find("where") == std::string::npos) sql += " where";
  return sql + " ROWNUM <= " + std::to_string(count);
}

// The column's own name follows as the alias, so the result column is named alike with or without
// a format.
std::string TOracleDBHelper::GetDateSelectColumn(const std::string& name, const std::string& format) const {
  if (format.empty() || LowerCase(format) == "default") return QuoteName(name);
  return "to_char(" + QuoteName(name) + ",'" + EscapeString(format) + "') " + QuoteName(name);
}

std::string TOracleDBHelper::GetTrimmedSelectColumn(const std::string& name, const std::string& format) const {
  if (format.empty()) return QuoteName(name);
  // to_char puts a blank before a non-negative number in place of the sign; ltrim removes it.
  return "ltrim(to_char(" + QuoteName(name) + ",'" + EscapeString(format) + "')) " + QuoteName(name);
}

bool TOracleDBHelper::CheckFeature(const std::string& query) const {
  std::string q = LowerCase(query);
  // The blanks keep names such as pivot_id from counting. They also make the second search
  // necessary, since " unpivot " does not contain " pivot ".
  return q.find(" pivot ") == std::string::npos && q.find(" unpivot ") == std::string::npos;
}

}  // namespace lds
