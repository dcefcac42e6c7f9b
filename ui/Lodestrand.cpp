// Program entry: runs the modules' start-up, creates the application object, runs it and ends.
#include <cstdio>
#include <exception>
#include <memory>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UStringUtils.h"

namespace lds {
namespace {

// Until the conversion application arrives: a command-line run logs its parameters and ends; a
// window run logs that there is no window yet.
class TStartupApp : public TApp {
public:
  TStartupApp() { AppInstance = this; }
  const char* ClassName() const override { return "TStartupApp"; }

  bool RunCommandLine() override {
    std::string logFile, session, params;
    for (int i = 1; i <= ParamCount(); ++i) {
      std::string param = ParamStr(i);
      std::string name = Trim(GetTextBefore(param, "="));
      if (SameText(name, "logfile")) logFile = Trim(GetTextAfter(param, "="));
      if (SameText(name, "session")) session = Trim(GetTextAfter(param, "="));
      params += (i > 1 ? " " : "") + param;
    }
    TLogger* log = TLog::GetLogger("cmdline");
    TFileLogAppender fileLog(logFile);
    fileLog.SetInfoLevel();
    log->AddAppender(&fileLog);
    log->Info("Command line: " + params);
    if (!session.empty()) {
      log->Error("Can not run session " + session + ": session runs are not available yet.");
      return false;
    }
    log->Info("Nothing to run.");
    return true;
  }

  void RunGui() override { TLog::GetGlobalLogger()->Info("No window in this build; nothing to show."); }
};

// Start-up of the modules, in the order the program depends on: the logger registry and the debug
// memory log first; the class registrations of later modules (dialect helpers, date parsers) and
// the application settings follow here as they arrive.
void RunModuleStartup() { TLog::GetGlobalLogger(); }

}  // namespace
}  // namespace lds

int main(int argc, char** argv) {
  lds::SetCommandLine(argc, argv);
  lds::RunModuleStartup();
  try {
    auto app = std::make_unique<lds::TStartupApp>();
    return app->Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lodestrand: %s\n", e.what());
    return 1;
  }
}
