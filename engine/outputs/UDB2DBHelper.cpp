// The DB2 dialect helper.
#include "engine/outputs/UDB2DBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

// Builds DB2's upsert as a MERGE: the tokens form a one-row table named merge, matched with the
// target on the key column alone. Tokens and columns have to agree in number and order, since they
// are paired by position.
std::string TDB2DBHelper::GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                                       const TStringList& columns, const std::string& updateKey) const {
  const std::string key = QuoteName(columns[KeyColumnIndex(columns, updateKey)]);
  std::string cols, sets, merged;
  for (int i = 0; i < columns.Count(); ++i) {
    const std::string q = QuoteName(columns[i]);
    if (i) {
      cols += ',';
      sets += ',';
      merged += ',';
    }
    cols += q;
    // The key is set too, to the value it was matched on, so the SET list is not empty even when
    // the key is the only column.
    sets += "tab." + q + "=merge." + q;
    merged += "merge." + q;
  }
  return "MERGE INTO " + GetFullTableName(schema, table) + " AS tab\r\nUSING (VALUES\r\n\t(" + JoinList(tokens) +
         ")\r\n) AS merge (" + cols + ")\r\nON tab." + key + " = merge." + key +
         "\r\nWHEN MATCHED THEN\r\n\tUPDATE SET " + sets + "\r\nWHEN NOT MATCHED THEN\r\n\tINSERT (" + cols +
         ")\r\n\tVALUES (" + merged + ")";
}

}  // namespace lds
