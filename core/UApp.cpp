// Application base: the choice of run, the window run's error logs and the system description.
#include "core/UApp.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/UExceptionReport.h"
#include "core/UFileUtils.h"
#include "core/UNotifyUpdate.h"
#include "core/UVersionInfo.h"

namespace lds {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void NoteStopSignal(int signal) { g_stopSignal = signal; }

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes go on; the record loop looks at the flag
  // A signal ignored when the process started stays ignored: a script's "cmd &" ignores SIGINT, and
  // nohup SIGHUP, for the whole run.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was {};
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int StopSignal() { return g_stopSignal; }

void ClearStopSignal() { g_stopSignal = 0; }

namespace {

thread_local TWaitHook t_waitHook;
thread_local const std::string* t_waitActivity = nullptr;

}  // namespace

TWaitHook SetWaitHook(TWaitHook hook) {
  std::swap(t_waitHook, hook);
  return hook;
}

const TWaitHook& WaitHook() { return t_waitHook; }

TWaitActivity::TWaitActivity(const std::string& text) : Previous(t_waitActivity) { t_waitActivity = &text; }

TWaitActivity::~TWaitActivity() { t_waitActivity = Previous; }

std::string TWaitActivity::Current() { return t_waitActivity ? *t_waitActivity : std::string(); }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

TApp* AppInstance = nullptr;

namespace {
std::vector<std::string>& CommandLine() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  auto& args = CommandLine();
  args.clear();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

int ParamCount() {
  const auto& args = CommandLine();
  return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

std::string ParamStr(int index) {
  const auto& args = CommandLine();
  if (index == 0) return args.empty() ? GetExeName() : args[0];
  return index > 0 && static_cast<size_t>(index) < args.size() ? args[static_cast<size_t>(index)] : std::string();
}

namespace {

// An earlier version kept the log in a folder named after the program file: its lines go before the
// log's own, and the old file (and its folder, when that is left empty) goes, so it is done once.
void TakeInOldLog(const std::string& oldFolder, const std::string& logFile) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path oldLog = fs::path(oldFolder) / "exception.log";
  if (!fs::is_regular_file(oldLog, ec) || fs::equivalent(oldLog, logFile, ec)) return;
  std::string old, current;
  if (!ReadFileBytes(oldLog.string(), old)) return;
  ReadFileBytes(logFile, current);
  // The old log goes only once the joined one is on the disk.
  try {
    WriteFileAtomic(logFile, old + current);
  } catch (const Exception&) {
    return;
  }
  fs::remove(oldLog, ec);
  fs::remove(oldFolder, ec);  // only when empty
}

}  // namespace

TApp::TApp() : ExeBaseName(ExeBaseNameOf(GetExeName())), SettingsFolderName(ExeBaseName) {}

TApp::~TApp() {
  if (FileAppender) StopLogging();
  if (AppInstance == this) AppInstance = nullptr;
}

std::string TApp::ExeBaseNameOf(std::string_view programPath) {
  std::string name = ExtractFileName(programPath);
  size_t pos = name.find(".exe");
  if (pos != std::string::npos) name.erase(pos, 4);
  return name;
}

bool TApp::IsCommandLine() { return ParamCount() > 0; }

TApp* TApp::GetInstance() {
  if (!AppInstance) throw Exception("TApp not create.");
  return AppInstance;
}

namespace {

// A run of many files holds two descriptors for each file waiting to go into place (its lock and
// its data) and keeps a lock for each next one; the usual soft limit of 1,024 is too near for that.
void RaiseOpenFilesLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? 8192 : std::min<rlim_t>(limit.rlim_max, 8192);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int TApp::Run() {
  RaiseOpenFilesLimit();
  TLogger* global = TLog::GetGlobalLogger();
  global->Debug("Start " + ExeBaseName);
  if (IsCommandLine()) {
    bool ok = false;
    try {
      ok = RunCommandLine();
    } catch (const std::exception& e) {
      global->Debug(e.what());
    } catch (...) {
      global->Debug("Unknown exception");
    }
    return ok ? 0 : 1;
  }
  NotifyUpdate();
  IsGui = true;
  StartLogging();
  try {
    RunGui();
  } catch (...) {
    StopLogging();
    throw;
  }
  StopLogging();
  return 0;
}

bool TApp::RunCommandLine() { return false; }

std::string TApp::GetSystemInfo() {
  return GetOSVersionText() + "\r\n" + "System Language: " + GetSystemLanguage() + "\r\n" +
         "System Decimal Separator: " + std::string(1, GetDecimalSeparator());
}

bool TApp::IsGuiRun() { return AppInstance != nullptr && AppInstance->IsGui; }

void TApp::HandleException(const std::string& message) {
  TLog::GetGlobalLogger()->Error(message);
  ShowErrorReport(message);
  TExceptionStat::Clear();
}

void TApp::ShowErrorReport(const std::string& message) {
  if (IsGui) ShowExceptionReport(message);
}

void TApp::StartLogging() {
  std::string logFile = GetExceptionLogFile(SettingsFolderName);
  if (SettingsFolderName != ExeBaseName) TakeInOldLog(GetAppDataFolder() + "/" + ExeBaseName, logFile);
  auto appender = std::make_unique<TFileLogAppender>(logFile);
  appender->SetErrorLevel();
  FileAppender = std::move(appender);
  TLog::GetGlobalLogger()->AddAppender(FileAppender.get());
  TExceptionStat::StartErrorLog();
}

void TApp::StopLogging() {
  if (FileAppender) {
    TLog::GetGlobalLogger()->RemoveAppender(FileAppender.get());
    FileAppender.reset();
  }
  TExceptionStat::StopErrorLog();
}

void TApp::NotifyUpdate() { lds::NotifyUpdate(); }

}  // namespace lds
