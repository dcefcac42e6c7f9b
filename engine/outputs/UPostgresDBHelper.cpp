// The PostgreSQL dialect helper.
#include "engine/outputs/UPostgresDBHelper.h"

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
    if (columns[i] == updateKey) continue;
    if (!sets.empty()) sets += ',';
    sets += QuoteName(columns[i]) + "=" + tokens[i];
  }
  return "WITH upsert AS (UPDATE " + t + " SET " + sets + " WHERE " + QuoteName(updateKey) + "=" + tokens[k] +
         " RETURNING *)\r\nINSERT INTO " + t + " (" + cols + ") SELECT " + JoinList(tokens) +
         " WHERE NOT EXISTS (SELECT * FROM upsert)";
}

}  // namespace lds
