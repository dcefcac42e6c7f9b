// Program entry: runs the modules' start-up, creates the application object, runs it and ends.
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/ULog.h"
#include "engine/UTableStruct.h"
#include "ui/shell/UCmdLineProcessor.h"
#include "ui/shell/ULodestrand.h"

namespace lds {
namespace {

// Start-up of the modules, in the order the program depends on: the logger registry and the debug
// memory log first, then the SQL dialect classes that are created by name.
void RunModuleStartup() {
  TLog::GetGlobalLogger();
  RegisterDialectClasses();
}

}  // namespace
}  // namespace lds

int main(int argc, char** argv) {
  lds::SetCommandLine(argc, argv);
  lds::RunModuleStartup();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(lds::CmdLineUsageText().c_str(), stdout);
      return 0;
    }
  }
  // Without parameters the window runs; where none can be shown, the user learns how to run it.
  if (argc <= 1 && !lds::TLodestrand::CanShowWindow()) {
    std::fputs(lds::CmdLineUsageText().c_str(), stderr);
    return 2;
  }
  try {
    return lds::TLodestrand::GetInstance()->Run();
  } catch (const lds::EAbort&) {
    return 1;  // a start-up that was abandoned; its reason is logged
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lodestrand: %s\n", e.what());
    return 1;
  }
}
