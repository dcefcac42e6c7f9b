// The Access dialect helper.
#include "engine/outputs/UAccessDBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

// Answers for Access with the base's helpers: an upsert ends in the exception of RaiseNoUpsert,
// and a row limit is put in as "select top".
std::string TAccessDBHelper::GetUpsertSql(const std::string&, const std::string&, const TStringList&,
                                          const TStringList&, const std::string&) const {
  RaiseNoUpsert(ClassName());
}

std::string TAccessDBHelper::GetLimitSql(const std::string& query, int count) const {
  return SelectTopSql(query, count);
}

}  // namespace lds
