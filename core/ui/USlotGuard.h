// Keeps exceptions from crossing the event loop: every slot body runs through GuardSlot.
#pragma once

#include <functional>
#include <string>

namespace lds {

/// Runs body; an exception that escapes it goes to the application's handler (error log, error
/// report) instead of unwinding through Qt.
void GuardSlot(const std::function<void()>& body);

/// The handler GuardSlot uses: AppInstance's HandleException when there is one, else an error line
/// on the global logger. Tests may replace it.
using TSlotExceptionHandler = std::function<void(const std::string& message)>;
void SetSlotExceptionHandler(TSlotExceptionHandler handler);

}  // namespace lds
