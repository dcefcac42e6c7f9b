// The SQLite dialect helper.
#include "engine/outputs/USqliteDBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

std::string TSqliteDBHelper::GetUpsertSql(const std::string& schema, const std::string& table,
                                          const TStringList& tokens, const TStringList& columns,
                                          const std::string& updateKey) const {
  // The row of the key is updated in place: a replace would delete it (and any row clashing on
  // another unique key) and lose the columns the script does not write.
  const int k = KeyColumnIndex(columns, updateKey);
  std::string cols, sets;
  for (int i = 0; i < columns.Count(); ++i) {
    const std::string q = QuoteName(columns[i]);
    if (i) cols += ',';
    cols += q;
    if (i == k) continue;
    if (!sets.empty()) sets += ',';
    sets += q + "=excluded." + q;
  }
  return "INSERT INTO " + GetFullTableName(schema, table) + " (" + cols + ")\r\nVALUES (" + JoinList(tokens) +
         ")\r\nON CONFLICT (" + QuoteName(columns[k]) + ") DO UPDATE SET " + sets;
}

bool TSqliteDBHelper::AppendUtcDateLiteral(std::string_view isoDate, std::string& out) const {
  // A text in the form its date functions read, a blank before the time; a year before 1 or after
  // 9999 keeps its sign and digits, which the text holds as they are.
  const size_t yearEnd = IsoDateYearEnd(isoDate);
  if (yearEnd == std::string_view::npos) return false;
  out += '\'';
  out.append(isoDate.data(), yearEnd + 6);
  out += ' ';
  out.append(isoDate.data() + yearEnd + 7, 12);
  out += '\'';
  return true;
}

}  // namespace lds
