// The user setting that turns the start window off, read once at start-up.
#pragma once

namespace lds {

/// Whether the start window shows at the main window's first show.
extern bool ShowLaunch;

/// Reads "NotShowLaunch": "-1" turns the start window off; anything else (or nothing) leaves it on.
void LoadAppSettings();
/// Sets ShowLaunch and writes "NotShowLaunch" at once ("-1" off, "0" on).
void SaveShowLaunch(bool show);

}  // namespace lds
