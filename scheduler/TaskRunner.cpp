// Task runner.
#include "scheduler/TaskRunner.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>

#include "core/UApp.h"
#include "core/UFileUtils.h"
#include "core/UProcessMark.h"
#include "scheduler/TaskCron.h"
#include "scheduler/TaskSchedApi.h"

namespace lds {

namespace {

// LODESTRAND_TASKS_NOW (seconds since 1970) sets the clock, so tests can tick at a task's due time.
time_t NowOf(const TRunnerOptions& o) {
  if (o.Now) return o.Now;
  const char* fixed = std::getenv("LODESTRAND_TASKS_NOW");
  if (fixed && *fixed) {
    char* end = nullptr;
    long long v = std::strtoll(fixed, &end, 10);
    if (end && !*end && v > 0) return static_cast<time_t>(v);
  }
  return ::time(nullptr);
}

bool HasTrigger(const TTaskDefinition& def, TTriggerType type) {
  for (auto& t : def.Triggers)
    if (t.TriggerType == type && !t.Disabled) return true;
  return false;
}

time_t LogonOf(const TRunnerOptions& o) { return o.LastLogon ? o.LastLogon() : LastUserLogon(); }

// Whether the task is due now: its time has come, the machine booted or the user logged on since.
bool IsDue(const TTaskDefinition& def, const TTaskState& state, const TRunnerOptions& o, time_t now) {
  if (!def.Enabled) return false;
  if (state.NextRunTime > 0 && state.NextRunTime <= now) return true;
  if (HasTrigger(def, ttAtStartup) && !state.BootId.empty() && CurrentBootId(o) != state.BootId) return true;
  if (HasTrigger(def, ttAtLogon) && LogonOf(o) > state.LogonSeen) return true;
  return false;
}

// Why a task has no start ahead of `after`; empty when it has one, or a start-up or logon trigger.
std::string NeverStartsText(const TTaskDefinition& def, time_t nextRun, time_t after, const TTaskZone& zone) {
  if (nextRun > 0 || HasTrigger(def, ttAtStartup) || HasTrigger(def, ttAtLogon)) return {};
  if (def.Triggers.empty()) return "Never started: the task has no trigger";
  for (auto& t : def.Triggers) {
    std::string refused = UnsupportedTriggerText(t.TriggerType);
    if (!t.Disabled && !refused.empty()) return "Never started: " + refused;
    if (!t.Disabled && t.TriggerType == ttUnknown) return "Never started: a trigger of the task is of an unknown Type";
  }
  return "Never started: no trigger of the task starts it after " + WallClockText(after, zone);
}

// Sets up the state from the triggers' first start after `after`.
void PrepareStateAfter(const TTaskDefinition& def, TTaskState& state, const TRunnerOptions& o, time_t after) {
  const TTaskZone zone = ScheduleZone(o);
  ScheduleNextRun(def, state, after, zone);
  state.Skipped = def.Enabled ? NeverStartsText(def, state.NextRunTime, after, zone) : std::string();
  state.BootId = CurrentBootId(o);
  state.LogonSeen = std::max(state.LogonSeen, LogonOf(o));
  if (state.State != trsRunning) state.State = def.Enabled ? trsReady : trsDisabled;
}

// A task written by hand has no state, and one edited by hand a state of its old triggers: the first
// tick that meets it sets it up, counting its own minute, so a trigger of this very minute starts it
// now. Under the lock, so two ticks agree and a running task is left alone.
void PrepareHandWrittenTask(TTaskStore& store, const std::string& id, const TRunnerOptions& o, time_t now) {
  auto lock = store.TryLock(id);
  if (!lock || (store.HasState(id) && !store.EditedSinceState(id))) return;
  TTaskState state = store.LoadState(id);
  state.RetryAt = 0;
  PrepareStateAfter(store.LoadDefinition(id), state, o, now - now % 60 - 1);
  store.SaveState(id, state);
}

// The machine's zone changed since the next run was read: the next run becomes the one a tick in
// the zone of this moment goes by. Under the lock.
void FollowZoneChange(TTaskStore& store, const std::string& id, const TTaskZone& zone, time_t now) {
  auto lock = store.TryLock(id);
  if (!lock) return;
  TTaskState state = store.LoadState(id);
  if (!NextRunOfOtherZone(state, zone, now)) return;
  const TTaskDefinition def = store.LoadDefinition(id);
  state.NextRunTime = TickNextRun(def, state, zone, now);
  state.NextRunZone = zone.Name();
  if (state.Skipped.starts_with("Never started: ") && def.Enabled)
    state.Skipped = NeverStartsText(def, state.NextRunTime, now - now % 60 - 1, zone);
  store.SaveState(id, state);
}

// When a run must stop, and whether that is the end of its repetition, which its trigger asks for.
struct TRunStop {
  time_t At = 0;  ///< 0: never
  bool RepetitionEnd = false;
};

// The zone the state's next run was read in; `zone` when it is not known.
TTaskZone ZoneOfNextRun(const TTaskState& state, const TTaskZone& zone) {
  try {
    if (!state.NextRunZone.empty()) return TTaskZone::Named(state.NextRunZone);
  } catch (const Exception&) {
  }
  return zone;
}

// The stop of the start that is due: the time limit, and the end of a repetition duration, read in
// the zone its start was read in.
TRunStop StopTime(const TTaskDefinition& def, const TTaskState& state, time_t now, const TTaskZone& zone) {
  int64_t limit = DurationToSeconds(def.ExecutionTimeLimit);
  TRunStop stop{limit > 0 ? now + static_cast<time_t>(limit) : 0, false};
  if (state.NextRunTime > 0 && state.NextRunTime <= now) {
    TTriggerRun run = NextTaskRun(def, state.NextRunTime - 1, ZoneOfNextRun(state, zone));
    if (run.At == state.NextRunTime && run.StopAt > 0 && (stop.At == 0 || run.StopAt < stop.At))
      stop = {run.StopAt, true};
  }
  return stop;
}

// The time limit's clock.
time_t ClockOf(const TRunnerOptions& o) { return o.Clock ? o.Clock() : ::time(nullptr); }

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

constexpr const char* kStoppedAtRepetitionEnd = "Stopped at the end of its repetition, as its trigger asks";

// A stop asked of the runner (SIGTERM, SIGINT, SIGHUP): the runner passes it on to its task and
// waits for the task's end, so that its record says how the run ended.
volatile sig_atomic_t runnerStop = 0;

void NoteRunnerStop(int signal) { runnerStop = signal; }

// The runner's handlers for the length of a run.
class TRunnerStopSignals {
public:
  TRunnerStopSignals() {
    runnerStop = 0;
    struct sigaction sa {};
    sa.sa_handler = NoteRunnerStop;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &sa, &Saved[i]);
  }
  ~TRunnerStopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &Saved[i], nullptr);
    runnerStop = 0;
  }
  TRunnerStopSignals(const TRunnerStopSignals&) = delete;
  TRunnerStopSignals& operator=(const TRunnerStopSignals&) = delete;

private:
  struct sigaction Saved[std::size(kStopSignals)]{};
};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// In a child just forked: it gets SIGTERM when its parent ends, and ends at once when the parent
// ended before that was asked.
void EndWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(128 + SIGTERM);
}

[[noreturn]] void ExecTask(const TTaskDefinition& def, const std::string& outFile, std::vector<std::string> env) {
  ::setpgid(0, 0);
  if (def.Priority == 0) ::setpriority(PRIO_PROCESS, 0, 19);  // an idle task yields to everything else
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  std::string home;
  for (const std::string& v : env)
    if (v.starts_with("HOME=")) home = v.substr(5);
  std::string dir = !def.WorkingDirectory.empty() ? def.WorkingDirectory : !home.empty() ? home : "/";
  if (::chdir(dir.c_str()) != 0) {
    dprintf(2, "Can not change to the working folder %s: %s\n", dir.c_str(), std::strerror(errno));
    ::_exit(126);
  }
  env.push_back("PWD=" + dir);
  std::vector<std::string> args = SplitParameters(def.Parameters);
  args.insert(args.begin(), def.ApplicationName);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  ::execve(def.ApplicationName.c_str(), argv.data(), envp.data());
  dprintf(2, "Can not start %s: %s\n", def.ApplicationName.c_str(), std::strerror(errno));
  ::_exit(errno == ENOENT ? 127 : 126);
}

// Runs the program to its end or its stop time; the exit code and why it was stopped. `started` is
// told the program's process as soon as it exists.
int RunProgram(TTaskStore& store, const std::string& id, const TTaskDefinition& def, const TRunStop& stop,
               const TRunnerOptions& o, const std::function<void(pid_t)>& started, std::string& result) {
  // Held back over the fork: a stop that comes meanwhile reaches the program once it has its group.
  std::vector<std::string> env = TaskEnvironment(o);
  const sigset_t stops = StopSignalSet();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &stops, &before);
  if (int signal = runnerStop) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    result = "Not started: the runner was stopped by " + SignalName(signal);
    return 128 + signal;
  }
  const pid_t runner = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    result = std::string("Can not start the task: ") + std::strerror(err);
    return 126;
  }
  if (pid == 0) {
    for (int signal : kStopSignals) ::signal(signal, SIG_DFL);
    EndWithParent(runner);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ExecTask(def, store.OutputFile(id), env);
  }
  ::setpgid(pid, pid);  // both sides, so the group exists before any stop
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) started(pid);
  int status = 0;
  bool stopped = false;
  int passedOn = 0;
  time_t killAt = 0;
  auto passedOnAt = std::chrono::steady_clock::now();
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (int signal = runnerStop; signal && !passedOn) {
      ::kill(-pid, signal);
      passedOn = signal;
      passedOnAt = std::chrono::steady_clock::now();
      if (!stopped) result = "Stopped: the runner was stopped by " + SignalName(signal);
    } else if (passedOn && def.AllowHardTerminate &&
               std::chrono::steady_clock::now() - passedOnAt >= std::chrono::seconds(o.KillGraceSeconds)) {
      ::kill(-pid, SIGKILL);
    }
    time_t now = ClockOf(o);
    if (stop.At > 0 && !stopped && !passedOn && now >= stop.At) {
      ::kill(-pid, SIGTERM);
      stopped = true;
      killAt = now + o.KillGraceSeconds;
      result = stop.RepetitionEnd ? kStoppedAtRepetitionEnd : "Stopped: the time limit was reached";
    } else if (stopped && def.AllowHardTerminate && now >= killAt) {
      ::kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // What the task left running in its group.
  if ((stopped || passedOn) && def.AllowHardTerminate) ::kill(-pid, SIGKILL);
  // Stopped as its trigger asks: the run did what it was meant to, however the program took the stop.
  if (stopped && stop.RepetitionEnd && !passedOn) return 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// The end of what the last run wrote, as much as the record of runs keeps.
std::string OutputTail(const std::string& file) {
  std::string tail;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tail;
  off_t size = ::lseek(fd, 0, SEEK_END);
  off_t from = std::max<off_t>(0, size - static_cast<off_t>(TTaskStore::kRunOutputBytes));
  if (size > 0 && ::lseek(fd, from, SEEK_SET) == from) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) tail.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return tail;
}

// The starts of the triggers after `from` up to `to`, which a run lasting that long passed over;
// empty when there were none.
std::string StartsMissedWhileRunning(const TTaskDefinition& def, time_t from, time_t to, const TTaskZone& zone) {
  time_t first = 0, last = 0;
  long count = 0;
  for (time_t at = NextTaskRun(def, from, zone).At; at > 0 && at <= to && count < 1000000;
       at = NextTaskRun(def, at, zone).At) {
    if (!first) first = at;
    last = at;
    ++count;
  }
  if (count == 0) return std::string();
  if (count == 1) return "Skipped the start of " + WallClockText(first, zone) + ": the task was still running";
  return "Skipped " + std::to_string(count) + " starts, from " + WallClockText(first, zone) + " to " +
         WallClockText(last, zone) + ": the task was still running";
}

// A run recorded as running while no runner holds the task's lock lost its runner: killed outright,
// or the computer stopped. The program got SIGTERM as its runner ended; one still going (its record
// names it, with its start) is stopped as a time limit stops it, so that no run outlives its record.
// False when it is still going (the task may not be killed): the record stays as it is.
bool EndRunOfLostRunner(TTaskStore& store, const std::string& id, const TTaskDefinition& def, TTaskState& state,
                        const TRunnerOptions& o) {
  std::optional<TProcessMark> mark = TProcessMark::Parse(state.RunProcess);
  // Only a mark with its start names one process for sure; a bare id may be another's by now.
  auto going = [&] { return mark && mark->StartTicks && !ProcessEnded(*mark, timespec{}); };
  bool stoppedIt = false;
  if (going()) {
    const auto pid = static_cast<pid_t>(mark->Pid);
    auto waitEnd = [&](int seconds) {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (going() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return !going();
    };
    stoppedIt = true;
    ::kill(-pid, SIGTERM);  // the program leads its own group
    ::kill(pid, SIGTERM);
    if (!waitEnd(o.KillGraceSeconds)) {
      if (!def.AllowHardTerminate) return false;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      if (!waitEnd(60)) return false;
    }
  }
  state.State = def.Enabled ? trsReady : trsDisabled;
  state.LastExitCode = -1;
  state.LastResult = std::string("Ended with its runner, which ended while the task ran (killed, or the computer ") +
                     "stopped); " +
                     (stoppedIt ? "it was still going, and was stopped when the task was next looked at"
                                : "its exit code is not known");
  state.RunProcess.clear();
  store.SaveState(id, state);
  TTaskRunRecord run;
  run.At = state.LastRunTime;
  run.ExitCode = state.LastExitCode;
  run.Result = state.LastResult;
  run.Output = OutputTail(store.OutputFile(id));
  store.AddRun(id, run);
  return true;
}

// Under the task's lock: re-reads the task, checks it is (still) due, runs it and records the run.
int RunLocked(TTaskStore& store, const std::string& id, const TRunnerOptions& o, bool force) {
  TRunnerStopSignals stops;
  auto lock = store.TryLock(id);
  if (!lock) return -1;
  if (!store.Exists(id)) return -1;
  TTaskDefinition def = store.LoadDefinition(id);
  TTaskState state = store.LoadState(id);
  if (state.State == trsRunning && !EndRunOfLostRunner(store, id, def, state, o)) return -1;
  time_t now = NowOf(o);
  TTaskZone zone = ScheduleZone(o);
  if (!force && !IsDue(def, state, o, now)) return -1;
  // A start missed by more than a minute (the computer was off) is skipped unless it may run late.
  if (!force && !def.StartWhenAvailable && state.NextRunTime > 0 && now - state.NextRunTime >= 60) {
    state.Skipped = "Skipped the start of " + WallClockText(state.NextRunTime, ZoneOfNextRun(state, zone)) +
                    ": it was missed by more than a minute, and the task may not start late";
    ScheduleNextRun(def, state, now, zone);
    store.SaveState(id, state);
    if (!IsDue(def, state, o, now)) return -1;
  }
  // A task that needs the user logged on skips the starts made while nobody is.
  if (!force && def.NeedLogon && !(o.UserLoggedOn ? o.UserLoggedOn() : IsUserLoggedOn())) {
    state.Skipped = "Skipped a start at " + WallClockText(now, zone) + ": the task runs only while you are logged on";
    ScheduleNextRun(def, state, now, zone);
    state.BootId = CurrentBootId(o);
    if (HasTrigger(def, ttAtLogon)) state.LogonSeen = std::max(state.LogonSeen, LogonOf(o));
    store.SaveState(id, state);
    return -1;
  }
  bool restart = state.RetryAt > 0 && state.NextRunTime == state.RetryAt;
  if (!restart) state.Restarts = 0;
  state.RetryAt = 0;
  const TRunStop stop = StopTime(def, state, now, zone);
  // Recorded before the run: a tick that takes the lock later sees the task not due.
  state.State = trsRunning;
  state.LastRunTime = now;
  state.LastResult.clear();
  state.Skipped.clear();
  ScheduleNextRun(def, state, now, zone);
  state.BootId = CurrentBootId(o);
  if (HasTrigger(def, ttAtLogon)) state.LogonSeen = std::max(state.LogonSeen, LogonOf(o));
  store.SaveState(id, state);
  std::string result;
  auto started = [&](pid_t pid) {
    state.RunProcess = TProcessMark::Of(pid).Text();
    store.SaveState(id, state);
  };
  const auto startedAt = std::chrono::steady_clock::now();
  int code = RunProgram(store, id, def, stop, o, started, result);
  // The run's end on the clock its start was read on (the tests' clock runs on with the real one).
  const time_t end = o.Clock ? std::max(now, o.Clock())
                             : now + static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                             std::chrono::steady_clock::now() - startedAt)
                                                             .count());
  TTaskState after = store.LoadState(id);
  after.RunProcess.clear();
  after.State = def.Enabled ? trsReady : trsDisabled;
  after.LastExitCode = code;
  after.LastResult = result;
  after.Restarts = state.Restarts;
  // Starts met while the task ran are passed over: the next is the triggers' first after the run, in
  // the zone of the run's end (the machine's may have changed meanwhile).
  zone = ScheduleZone(o);
  after.Skipped = StartsMissedWhileRunning(def, now, end, zone);
  ScheduleNextRun(def, after, end, zone);
  int64_t interval = DurationToSeconds(def.RestartInterval);
  if (code != 0 && interval > 0 && state.Restarts < def.RestartCount) {
    // A failed run starts again an interval after its own start, at a tick's minute, and never before
    // it has ended; unless the schedule starts it sooner.
    ++after.Restarts;
    const time_t endMinute = end % 60 ? end - end % 60 + 60 : end;
    after.RetryAt = std::max(now - now % 60 + static_cast<time_t>(interval), endMinute);
    if (after.NextRunTime == 0 || after.RetryAt < after.NextRunTime) after.NextRunTime = after.RetryAt;
  }
  if (store.Exists(id)) {
    store.SaveState(id, after);
    TTaskRunRecord run;
    run.At = now;
    run.EndedAt = end;
    run.ExitCode = code;
    run.Result = result;
    run.Skipped = after.Skipped;
    run.Output = OutputTail(store.OutputFile(id));
    store.AddRun(id, run);
  }
  return code;
}

}  // namespace

std::string CurrentBootId(const TRunnerOptions& options) {
  std::string bytes;
  if (!ReadFileBytes(options.BootIdFile, bytes)) return std::string();
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == ' ')) bytes.pop_back();
  return bytes;
}

time_t LastUserLogon() {
  struct passwd* pw = ::getpwuid(::getuid());
  if (!pw) return 0;
  std::string user = pw->pw_name;
  time_t newest = 0;
  ::setutxent();
  while (struct utmpx* u = ::getutxent()) {
    if (u->ut_type != USER_PROCESS) continue;
    if (std::string(u->ut_user, strnlen(u->ut_user, sizeof u->ut_user)) != user) continue;
    newest = std::max<time_t>(newest, u->ut_tv.tv_sec);
  }
  ::endutxent();
  return newest;
}

bool IsUserLoggedOn() {
  struct passwd* pw = ::getpwuid(::getuid());
  if (!pw) return false;
  std::string user = pw->pw_name;
  bool found = false;
  ::setutxent();
  while (struct utmpx* u = ::getutxent())
    if (u->ut_type == USER_PROCESS && std::string(u->ut_user, strnlen(u->ut_user, sizeof u->ut_user)) == user)
      found = true;
  ::endutxent();
  return found;
}

std::vector<std::string> TaskEnvironment(const TRunnerOptions& o) {
  // The account's home, as cron gives it, whoever started the runner with whatever HOME.
  struct passwd* pw = ::getpwuid(::getuid());
  std::vector<std::pair<std::string, std::string>> vars = {
      {"HOME", pw && *pw->pw_dir ? std::string(pw->pw_dir) : std::string("/")},
      {"LOGNAME", pw ? std::string(pw->pw_name) : std::string()},
      {"PATH", "/usr/bin:/bin"},
      {"SHELL", "/bin/sh"}};
  std::string program = o.CrontabProgram;
  if (program.empty()) {
    const char* set = std::getenv("LODESTRAND_TASKS_CRONTAB");
    program = set && *set ? set : "crontab";
  }
  std::vector<std::pair<std::string, std::string>> crontab;
  try {
    crontab = TCrontab::Variables(TCrontab(program).Read());
  } catch (const Exception&) {
    // No crontab to read (none installed, or not readable): cron would give no more than the above.
  }
  for (auto& [name, value] : crontab) {
    if (name == "LOGNAME") continue;  // cron keeps the user's own
    auto it = std::find_if(vars.begin(), vars.end(), [&](auto& v) { return v.first == name; });
    if (it != vars.end())
      it->second = value;
    else
      vars.emplace_back(name, value);
  }
  // What the session set-up gives every job; cron's own variables and the crontab's win over it.
  const size_t own = vars.size();
  for (const std::string& file : o.SystemEnvironmentFiles)
    for (auto& [name, value] : ReadEnvironmentFile(file)) {
      auto it = std::find_if(vars.begin(), vars.end(), [&](auto& v) { return v.first == name; });
      if (it == vars.end())
        vars.emplace_back(name, value);
      else if (static_cast<size_t>(it - vars.begin()) >= own)
        it->second = value;  // a later file of the set-up wins over an earlier one
    }
  std::vector<std::string> env;
  for (auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

std::vector<std::pair<std::string, std::string>> ReadEnvironmentFile(const std::string& fileName) {
  std::vector<std::pair<std::string, std::string>> vars;
  std::string text;
  if (!ReadFileBytes(fileName, text)) return vars;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    if (line.starts_with("export ") || line.starts_with("export\t")) line.erase(0, line.find_first_not_of(" \t", 6));
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    bool valid = !(name[0] >= '0' && name[0] <= '9');
    for (char c : name)
      valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!valid) continue;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    auto it = std::find_if(vars.begin(), vars.end(), [&](auto& v) { return v.first == name; });
    if (it != vars.end())
      it->second = value;
    else
      vars.emplace_back(name, value);
  }
  return vars;
}

TTaskZone ScheduleZone(const TRunnerOptions& o) {
  return o.Zone.empty() ? TTaskZone::Machine() : TTaskZone::Named(o.Zone);
}

bool NextRunOfOtherZone(const TTaskState& state, const TTaskZone& zone, time_t now) {
  if (state.State == trsRunning || state.NextRunZone == zone.Name()) return false;
  if (state.NextRunTime > 0 && now - state.NextRunTime >= 60) return false;
  return !(state.RetryAt > 0 && state.NextRunTime == state.RetryAt);
}

time_t TickNextRun(const TTaskDefinition& def, const TTaskState& state, const TTaskZone& zone, time_t now) {
  // As if the triggers had always been read in this zone, counting this tick's own minute.
  return NextRunOfOtherZone(state, zone, now) ? NextTaskRun(def, now - now % 60 - 1, zone).At : state.NextRunTime;
}

TTriggerRun NextTaskRun(const TTaskDefinition& def, time_t after, const TTaskZone& zone) {
  TTriggerRun best;
  for (auto& t : def.Triggers) {
    TTriggerRun run = NextTriggerRun(t, after, zone);
    if (run.At > 0 && (best.At == 0 || run.At < best.At)) best = run;
  }
  return best;
}

void ScheduleNextRun(const TTaskDefinition& def, TTaskState& state, time_t after, const TTaskZone& zone) {
  state.NextRunTime = NextTaskRun(def, after, zone).At;
  state.NextRunZone = zone.Name();
}

void PrepareTaskState(const TTaskDefinition& def, TTaskState& state, const TRunnerOptions& o) {
  PrepareStateAfter(def, state, o, NowOf(o));
}

int TickTasks(TTaskStore& store, const TRunnerOptions& o) {
  time_t now = NowOf(o);
  // The zone of this tick: a change of the machine's since the last one is followed now.
  const TTaskZone zone = ScheduleZone(o);
  std::vector<pid_t> children;
  int due = 0;
  const pid_t tick = ::getpid();
  for (const std::string& id : store.Ids()) {
    bool isDue = false;
    try {
      if (!store.HasState(id) || store.EditedSinceState(id)) PrepareHandWrittenTask(store, id, o, now);
      if (NextRunOfOtherZone(store.LoadState(id), zone, now)) FollowZoneChange(store, id, zone, now);
      TTaskState state = store.LoadState(id);
      isDue = IsDue(store.LoadDefinition(id), state, o, now);
      // A task recorded as running is looked at too: its runner may have ended without recording.
      if (!isDue && state.State != trsRunning) continue;
    } catch (const Exception&) {
      continue;  // a damaged task file must not stop the other tasks
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      EndWithParent(tick);
      int code = 1;
      try {
        RunLocked(store, id, o, false);
        code = 0;
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    if (pid > 0) children.push_back(pid);
    if (pid > 0 && isDue) ++due;
  }
  for (pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return due;
}

int RunTaskNow(TTaskStore& store, const std::string& id, const TRunnerOptions& o) {
  return RunLocked(store, id, o, true);
}

std::string TasksUsageText() {
  std::string folder, line;
  try {
    folder = TTaskStore::DefaultFolder();
    line = TCrontab::RunnerLine(GetExeName(), folder);
  } catch (const std::exception& e) {
    folder = "(unknown: " + std::string(e.what()) + ")";
    line = "* * * * * '<path of lodestrand-tasks>' tick '<task folder>'";
  }
  return "Usage: lodestrand-tasks tick [TASK-FOLDER]\n"
         "       lodestrand-tasks run TASK-FOLDER TASK-ID\n"
         "       lodestrand-tasks --help\n"
         "\n"
         "Runs Lodestrand's scheduled tasks. A task folder holds one file per task: the program it\n"
         "starts (usually lodestrand with a session file), its triggers (when it runs) and the state of\n"
         "its last run. Lodestrand writes them when a task is saved. The default task folder is\n"
         "  " +
         folder +
         "\n"
         "($XDG_DATA_HOME/lodestrand/tasks, else ~/.local/share/lodestrand/tasks).\n"
         "\n"
         "  tick   runs every task of the folder that is due now and records its exit status. The\n"
         "         user's crontab starts it every minute with this line (Lodestrand writes it when\n"
         "         the scheduler is switched on):\n"
         "           " +
         line +
         "\n"
         "  run    runs the task with that id now, due or not, and waits for it.\n"
         "\n"
         "Exit status: tick 0 when the folder was read; run the task's own status; 1 a failure (said\n"
         "on stderr); 2 a command line that is not understood.\n";
}

int RunTasksCommand(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(TasksUsageText().c_str(), stdout);
    return 0;
  }
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "lodestrand-tasks: %s\n", why.c_str());
    return 1;
  };
  // A folder that is not there is never made here: a mistyped path would look like a folder without tasks.
  auto existingFolder = [](const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      throw ESchedulerError("the task folder \"" + folder + "\" does not exist" +
                            (std::filesystem::exists(folder, ec) ? " (it is no folder)" : ""));
    return folder;
  };
  std::string wrong;
  try {
    if (command == "tick" && argc <= 3) {
      std::string folder = argc == 3 ? argv[2] : TTaskStore::DefaultFolder();
      std::error_code ec;
      if (argc == 2 && !std::filesystem::exists(folder, ec)) return 0;  // no task was ever saved
      TTaskStore store(existingFolder(folder));
      TickTasks(store);
      return 0;
    }
    if (command == "run" && argc == 4) {
      TTaskStore store(existingFolder(argv[2]));
      std::string id = argv[3];
      if (!store.Exists(id)) {
        std::vector<std::string> ids = store.Ids();
        std::sort(ids.begin(), ids.end());
        std::string known;
        for (const std::string& k : ids) known += (known.empty() ? "" : ", ") + k;
        return fail("there is no task \"" + id + "\" in the task folder \"" + std::string(argv[2]) + "\" (" +
                    (known.empty() ? std::string("it holds no task") : "its tasks: " + known) + ")");
      }
      int code = RunTaskNow(store, id);
      if (code < 0) return fail("the task \"" + id + "\" is running already; it was not started again");
      return code;
    }
    if (command.empty())
      wrong = "no command given";
    else if (command == "tick")
      wrong = "tick takes at most one task folder";
    else if (command == "run")
      wrong = "run takes a task folder and a task id";
    else
      wrong = "unknown command \"" + command + "\"";
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::fprintf(stderr, "lodestrand-tasks: %s\n\n%s", wrong.c_str(), TasksUsageText().c_str());
  return 2;
}

std::vector<std::string> SplitParameters(const std::string& text) {
  std::vector<std::string> args;
  std::string cur;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        cur += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) args.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (inWord) args.push_back(cur);
  return args;
}

}  // namespace lds
