// The product's application object.
#include "ui/shell/ULodestrand.h"

#include <cstdlib>

#include "core/ULog.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"

namespace lds {

// Creates the single application object on first use, decides whether a window can be shown and
// gives the application its session factory.
TApp* TLodestrand::GetInstance() {
  if (!AppInstance) TConvertApp::Create(std::make_unique<TLodestrand>());
  return AppInstance;
}

bool TLodestrand::CanShowWindow() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value && *value;
  };
  return TRttiUtil::IsClassRegistered(MainFormClassName) && (set("DISPLAY") || set("WAYLAND_DISPLAY"));
}

void TLodestrand::RunGui() {
  if (!TRttiUtil::IsClassRegistered(MainFormClassName)) {
    TLog::GetGlobalLogger()->Info("No window in this build; nothing to show.");
    return;
  }
  TRttiUtil::CreateObjectAs<IMainFormRun>(MainFormClassName)->RunApplication("Lodestrand");
}

void TLodestrand::CreateSessionObjectFactory() {
  auto factory = std::make_unique<TLodestrandSessionObjectFactory>();
  // Init fills the tables through virtual calls, so it follows construction; the factory is stored
  // only once it is complete.
  factory->Init();
  SessionObjectFactory = std::move(factory);
}

}  // namespace lds
