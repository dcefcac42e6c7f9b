// Program entry: runs the modules' start-up, creates the application object, runs it and ends.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/ULog.h"
#include "core/ui/UExceptionReportDlg.h"
#include "core/ui/UNotifyUpdateDlg.h"
#include "ui/shell/UCmdLineProcessor.h"
#include "ui/shell/ULodestrand.h"
#include "ui/windows/UAppSettings.h"
#include "ui/windows/UStartupClasses.h"

namespace lds {
namespace {

// Start-up of the modules, in the order the program depends on: the logger registry and the debug
// memory log first, then the classes that are created by name (the logon dialog, the SQL dialects, the
// main window and its query window), the error report and update check of window runs, and last the
// user's start window setting.
void RunModuleStartup() {
  TLog::GetGlobalLogger();
  RegisterStartupClasses();
  InstallExceptionReport();
  InstallUpdateCheck();
  LoadShowLaunch();
}

constexpr const char* kNoDisplay =
    "lodestrand: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "Start it from a desktop session, or export from the command line:\n\n";

}  // namespace
}  // namespace lds

int main(int argc, char** argv) {
  // A command-line run stopped by a signal ends at a record boundary, leaving no half-written file;
  // taken first, so a stop during the start-up is said too.
  if (argc > 1) lds::InstallStopSignals();
  // Past a file size limit a write fails (EFBIG) and is reported as any failed write, naming the
  // file; the signal's default would end the program silently, leaving its lock and temporary files.
  std::signal(SIGXFSZ, SIG_IGN);
  lds::SetCommandLine(argc, argv);
  lds::RunModuleStartup();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(lds::CmdLineUsageText().c_str(), stdout);
      return 0;
    }
  }
  // Without parameters the window runs; where none can be shown, the user learns why and how to export.
  if (argc <= 1 && !lds::TLodestrand::CanShowWindow()) {
    std::fputs(lds::kNoDisplay, stderr);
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
