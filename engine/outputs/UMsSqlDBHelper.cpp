// The SQL Server dialect helper.
#include "engine/outputs/UMsSqlDBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

// Builds the SQL Server insert-or-update as a single if/else batch: the row is looked up by its
// key, inserted when absent and updated otherwise. tokens and columns run in parallel, one index
// serving both. The key's token occurs four times in the text, each other token twice.
std::string TMsSqlDBHelper::GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                                         const TStringList& columns, const std::string& updateKey) const {
  const int k = KeyColumnIndex(columns, updateKey);
  const std::string t = GetFullTableName(schema, table);
  const std::string where = QuoteName(columns[k]) + "=" + tokens[k];
  std::string cols, sets;
  for (int i = 0; i < columns.Count(); ++i) {
    if (i) {
      cols += ',';
      sets += ',';
    }
    cols += QuoteName(columns[i]);
    // The key column is set too, to the same token the where clause compares it with.
    sets += QuoteName(columns[i]) + "=" + tokens[i];
  }
  return "if not exists (select 1 from " + t + " where " + where + ")\r\n\tinsert into " + t + " (" + cols +
         ") values (" + JoinList(tokens) + ")\r\nelse\r\n\tupdate " + t + " set " + sets + " where " + where;
}

}  // namespace lds
