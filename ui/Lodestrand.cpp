// Program entry: runs the modules' start-up, creates the application object, runs it and ends.
#include <cstdio>
#include <exception>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/ULog.h"
#include "engine/UTableStruct.h"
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
  try {
    return lds::TLodestrand::GetInstance()->Run();
  } catch (const lds::EAbort&) {
    return 1;  // a start-up that was abandoned; its reason is logged
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lodestrand: %s\n", e.what());
    return 1;
  }
}
