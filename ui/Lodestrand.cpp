// Program entry: runs the modules' start-up, creates the application object, runs it and ends.
#include <cstdio>
#include <exception>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/ULog.h"
#include "engine/UEngineLog.h"
#include "ui/shell/ULodestrand.h"

namespace lds {
namespace {

// Start-up of the modules, in the order the program depends on: the logger registry and the debug
// memory log first, then the engine's log lines routed into the named loggers.
void RunModuleStartup() {
  TLog::GetGlobalLogger();
  SetEngineLogSink([](std::string_view logger, TEngineLogLevel level, std::string_view text) {
    TLog::GetLogger(logger)->Log(static_cast<uint8_t>(level), text);
  });
}

}  // namespace
}  // namespace lds

int main(int argc, char** argv) {
  lds::SetCommandLine(argc, argv);
  lds::RunModuleStartup();
  try {
    return lds::TLodestrand::GetInstance()->Run();
  } catch (const lds::EAbort&) {
    return 1;  // a start-up that was abandoned; its reason is logged
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lodestrand: %s\n", e.what());
    return 1;
  }
}
