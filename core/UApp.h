// TApp: base of the application object; chooses between a command-line run and a window run,
// keeps the window run's error logs and describes the system for error reports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/SysUtils.h"
#include "core/ULog.h"
#include "core/URttiUtil.h"

namespace lds {

/// The process's command line (set once by the program entry).
void SetCommandLine(int argc, const char* const* argv);
/// Number of parameters after the program path.
int ParamCount();
/// Parameter i (0 is the program path); empty beyond the last.
std::string ParamStr(int index);

/// From now on SIGINT, SIGTERM and SIGHUP do not end the process: they ask the run to stop at the
/// next record boundary (command-line runs, so that no half-written file is left behind).
void InstallStopSignals();
/// The signal that asked the run to stop, 0 when none did.
int StopSignal();
/// Forgets a stop request (a new run in the same process).
void ClearStopSignal();
/// "SIGINT", "SIGTERM", "SIGHUP" or "signal <n>".
std::string SignalName(int signal);

/// Lets a window live while a call of this thread waits for a server: called every few milliseconds
/// of a wait that lasts, with what is awaited, and once with "" when that wait is over; true asks the
/// wait to end. A window run sets it while it runs an export; a command-line run never does.
using TWaitHook = std::function<bool(const std::string& awaited)>;
/// Sets this thread's hook (an empty one: none); gives the one it replaces.
TWaitHook SetWaitHook(TWaitHook hook);
/// This thread's hook; empty when none is set, and inside the hook's own call.
const TWaitHook& WaitHook();

/// What this thread's calls are doing for the person, for the text of a wait (`reading the sample of
/// collection "people"`); set for the length of a scope, the text kept by the caller meanwhile.
class TWaitActivity {
public:
  explicit TWaitActivity(const std::string& text);
  ~TWaitActivity();
  TWaitActivity(const TWaitActivity&) = delete;
  TWaitActivity& operator=(const TWaitActivity&) = delete;
  /// The innermost activity of this thread; empty when none is set.
  static std::string Current();

private:
  const std::string* Previous;
};

/// A wait that the person ended (Stop during an export waiting for its server).
class EWaitStopped : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EWaitStopped"; }
};

class TApp : public TObject {
public:
  /// Sets ExeBaseName from the program file. The concrete class publishes itself in AppInstance.
  TApp();
  ~TApp() override;
  const char* ClassName() const override { return "TApp"; }

  bool IsGui = false;                              ///< set when the window run begins
  std::unique_ptr<TFileLogAppender> FileAppender;  ///< "exception.log" while the window run logs
  std::string ExeBaseName;                         ///< program file name without folder and ".exe"
  /// The folder under application data that holds the program's settings and "exception.log";
  /// ExeBaseName unless the program names its own.
  std::string SettingsFolderName;

  /// At least one command-line parameter.
  virtual bool IsCommandLine();
  /// The registered application object; raises "TApp not create." when there is none.
  static TApp* GetInstance();
  /// Logs "Start " + ExeBaseName, then the command-line run or the window run. Returns the exit
  /// status: 1 when the command-line run failed or raised, else 0.
  virtual int Run();
  /// Returns success; false here.
  virtual bool RunCommandLine();
  /// Creates the main window and runs the message loop until it ends.
  virtual void RunGui() = 0;
  /// Operating system, "System Language: ..." and "System Decimal Separator: ..." joined by CR LF.
  virtual std::string GetSystemInfo();

  /// The application object exists and runs the window run.
  static bool IsGuiRun();
  /// The handler of unhandled exceptions: logs the message at error level on "Global", shows the
  /// error report in window runs and clears the error memory log. The window layer routes every
  /// exception that escapes an event here.
  void HandleException(const std::string& message);
  /// Opens the error report in window runs; nothing otherwise.
  void ShowErrorReport(const std::string& message);
  /// Attaches "exception.log" (folder SettingsFolderName under application data) and the error memory
  /// log. A log an earlier version kept in the folder ExeBaseName is taken in first, once.
  void StartLogging();
  /// Takes both error logs off "Global" and destroys them.
  void StopLogging();
  /// Starts the automatic update check.
  void NotifyUpdate();

  /// File name of the path with its first ".exe" removed (letter case counts).
  static std::string ExeBaseNameOf(std::string_view programPath);
};

/// The application object, set by the concrete application class; empty before and after it lives.
extern TApp* AppInstance;

}  // namespace lds
