// The DBF dialect helper.
#include "engine/outputs/UDBFDBHelper.h"

#include "core/SysUtils.h"
#include "core/UStringUtils.h"

namespace lds {

// Refuses an upsert for DBF: whatever the arguments, RaiseNoUpsert throws with the class name in
// its message.
std::string TDBFDBHelper::GetUpsertSql(const std::string&, const std::string&, const TStringList&, const TStringList&,
                                       const std::string&) const {
  RaiseNoUpsert(ClassName());
}

}  // namespace lds
