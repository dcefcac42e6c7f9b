// Destination sets.
#include "engine/UDestSetOptions.h"

#include "engine/USessionObjectFactory.h"

namespace lds {

void TDestSetOptions::Init() { DestOptions = SessionFactory().NewDestOptions(DestType); }

bool T1ItemDestSetOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<T1ItemDestSetOptions>(other, "T1ItemDestSetOptions");
  return DestOptions->IsEqual(*o.DestOptions);
}

void TNItemDestSetOptions::Init() {
  TDestSetOptions::Init();
  ContainOptions = SessionFactory().NewDestSetContainOptions(DestType);
}

bool TNItemDestSetOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TNItemDestSetOptions>(other, "TNItemDestSetOptions");
  return ContainOptions->IsEqual(*o.ContainOptions);
}

}  // namespace lds
