// Process-wide user settings of the window run: whether the start window opens at the first show.
#pragma once

namespace lds {

/// The start window opens at the main window's first show; mirrors "NotShowLaunch" ("-1" off, "0" on).
extern bool ShowLaunch;
/// Reads "NotShowLaunch" into ShowLaunch (a missing or unreadable value means on).
void LoadShowLaunch();
/// Sets ShowLaunch and writes "NotShowLaunch" at once.
void SaveShowLaunch(bool show);

}  // namespace lds
