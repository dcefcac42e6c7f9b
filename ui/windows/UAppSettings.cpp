// The start window setting.
#include "ui/windows/UAppSettings.h"

#include <exception>

#include "core/URegistry.h"
#include "core/SysUtils.h"

namespace lds {
namespace {
constexpr const char* kSettingsKey = "Software\\Korvell\\Lodestrand";
constexpr const char* kNotShowLaunch = "NotShowLaunch";
}  // namespace

bool ShowLaunch = true;

void LoadAppSettings() {
  ShowLaunch = true;
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey) || !reg.ValueExists(kNotShowLaunch)) return;
    // A Boolean text: "-1" (or "True") means the start window is off.
    std::string value = Trim(reg.ReadString(kNotShowLaunch));
    ShowLaunch = !(value == "-1" || SameText(value, "True"));
  } catch (const std::exception&) {
    ShowLaunch = true;  // an unreadable value means "show"
  }
}

void SaveShowLaunch(bool show) {
  ShowLaunch = show;
  TRegistry reg;
  if (reg.OpenKey(kSettingsKey, true)) reg.WriteString(kNotShowLaunch, show ? "0" : "-1");
}

}  // namespace lds
