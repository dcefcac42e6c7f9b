// The slot guard and its exception handler.
#include "core/ui/USlotGuard.h"

#include <exception>

#include "core/UApp.h"
#include "core/ULog.h"

namespace lds {
namespace {

// Runs a slot's body and passes the message of whatever it throws to the first taker: the handler
// set here, the application object, or the global log.
TSlotExceptionHandler& Handler() {
  static TSlotExceptionHandler handler;
  return handler;
}

void HandleSlotException(const std::string& message) {
  // Setting an empty handler brings the default route back.
  if (Handler()) {
    Handler()(message);
  } else if (AppInstance) {
    AppInstance->HandleException(message);
  } else {
    TLog::GetGlobalLogger()->Error(message);
  }
}

}  // namespace

void SetSlotExceptionHandler(TSlotExceptionHandler handler) { Handler() = std::move(handler); }

void GuardSlot(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    HandleSlotException(e.what());
  } catch (...) {
    HandleSlotException("Unknown exception");
  }
}

}  // namespace lds
