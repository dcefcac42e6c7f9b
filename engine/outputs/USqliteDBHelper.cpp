// The SQLite dialect helper.
#include "engine/outputs/USqliteDBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

std::string TSqliteDBHelper::GetUpsertSql(const std::string& schema, const std::string& table,
                                          const TStringList& tokens, const TStringList& columns,
                                          const std::string&) const {
  std::string cols;
  for (int i = 0; i < columns.Count(); ++i) {
    if (i) cols += ',';
    cols += QuoteName(columns[i]);
  }
  return "INSERT OR REPLACE INTO " + GetFullTableName(schema, table) + " (" + cols + ")\r\nVALUES (" +
         JoinList(tokens) + ")";
}

}  // namespace lds
