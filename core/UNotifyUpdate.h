// Entry points of the update check; the window layer installs the real checks, until then they do nothing.
#pragma once

#include <functional>

namespace lds {

/// The automatic check at the start of a window run; returns at once.
void NotifyUpdate();
/// The manual check of the help menu; returns at once.
void CheckUpdate();
/// Installs the routines behind NotifyUpdate and CheckUpdate; empty functions restore the no-ops.
void SetUpdateCheckHandlers(std::function<void()> notifyUpdate, std::function<void()> checkUpdate);

}  // namespace lds
