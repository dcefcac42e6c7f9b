// The process-wide session object factory reference.
#include "engine/USessionObjectFactory.h"

#include "core/SysUtils.h"

namespace lds {

TSessionObjectFactory* GlobalSessionObjectFactory = nullptr;

TSessionObjectFactory& SessionFactory() {
  if (!GlobalSessionObjectFactory) throw Exception("No session object factory is set");
  return *GlobalSessionObjectFactory;
}

}  // namespace lds
