// The start window's on/off setting, kept in the registry.
#include "ui/windows/UAppSettings.h"

#include "core/URegistry.h"
#include "core/SysUtils.h"

namespace lds {

bool ShowLaunch = true;

namespace {
constexpr const char* kAppKey = "Software\\Korvell\\Lodestrand";
constexpr const char* kNotShowLaunch = "NotShowLaunch";
}  // namespace

void LoadShowLaunch() {
  ShowLaunch = true;
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(kAppKey) || !reg.ValueExists(kNotShowLaunch)) return;
    std::string text = Trim(reg.ReadString(kNotShowLaunch));
    // A Boolean text: "True"/"False" or a number, non-zero meaning the window is off.
    if (SameText(text, "True")) {
      ShowLaunch = false;
    } else if (!text.empty() && !SameText(text, "False")) {
      size_t pos = 0;
      long value = std::stol(text, &pos);
      if (pos == text.size()) ShowLaunch = value == 0;
    }
  } catch (const std::exception&) {
    ShowLaunch = true;  // anything unreadable means "show"
  }
}

void SaveShowLaunch(bool show) {
  ShowLaunch = show;
  WriteRegString(kAppKey, kNotShowLaunch, show ? "0" : "-1");
}

}  // namespace lds
