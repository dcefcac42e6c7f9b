// Scheduler, task items and triggers over the task store.
#include "scheduler/TaskSched.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/UFileUtils.h"
#include "scheduler/TaskCron.h"

namespace lds {

namespace {

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The cast matters: std::tolower takes an unsigned char value or EOF, so a negative char from a
// UTF-8 byte would be undefined behaviour.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Case decides only between names that are otherwise equal, so the sorted list stays searchable.
bool NameLess(const std::string& a, const std::string& b) {
  // Names that differ in lower case are ordered by that form alone, and a tie falls back to the
  // raw bytes. "Beta" therefore sorts directly before "beta", and two names compare as equal only
  // when they are identical.
  std::string la = Lower(a), lb = Lower(b);
  return la != lb ? la < lb : a < b;
}

std::string CurrentUser() { return TaskUserName(); }

std::string NotActivated(const std::string& name) { return "Task \"" + name + "\" is not activated."; }

// Bit i, counted from the lowest, selects text(i), and bits at or above count are ignored. With
// day names, the mask 5 (bits 0 and 2) gives "Sunday, Tuesday". A mask without set bits gives an
// empty text.
std::string JoinBits(uint32_t bits, int count, const std::function<std::string(int)>& text) {
  std::string out;
  for (int i = 0; i < count; ++i)
    if (bits & (1u << i)) out += (out.empty() ? "" : ", ") + text(i);
  return out;
}

std::string DaysOfWeekToText(uint16_t days) {
  return JoinBits(days, 7, [](int i) { return std::string(kDayNames[i]); });
}
std::string MonthsToText(uint16_t months) {
  return JoinBits(months, 12, [](int i) { return std::to_string(i + 1); });
}

// Zero means "no time" and stays zero instead of becoming a date in 1970. Otherwise the zone's
// offset at that very moment is added before the conversion, so the result carries wall clock
// digits and is no longer a point in UTC.
TDateTime LocalDateTimeOf(time_t t, const TTaskZone& zone) {
  if (!t) return 0;
  return UnixMsToDateTime((int64_t(t) + WallClockOf(t, zone).Offset) * 1000);
}

// Year, month and day that form no valid date, such as the zeros of an end date that was never
// set, come back as 0 rather than as an error.
TDateTime DateOf(int y, int m, int d) {
  TDateTime v = 0;
  return TryEncodeDate(y, m, d, v) ? v : 0;
}

}  // namespace

TDateTime TaskLocalTime(time_t at, const TTaskZone& zone) { return LocalDateTimeOf(at, zone); }

// Adding 60 seconds before cutting to the minute gives a minute that still lies ahead: both
// 10:00:00 and 10:00:59 lead to 10:01:00.
TDateTime NextStartMinute(const TTaskZone& zone) {
  time_t next = ::time(nullptr) + 60;
  return LocalDateTimeOf(next - next % 60, zone);
}

TDateTime TaskNow(const TTaskZone& zone) { return LocalDateTimeOf(::time(nullptr), zone); }

std::string TaskUserName() {
  struct passwd* pw = ::getpwuid(::getuid());
  return pw ? pw->pw_name : std::string();
}

std::string AddJobExtension(const std::string& name) {
  return Lower(ExtractFileExt(name)) == ".job" ? name : name + ".job";
}

// The test ignores case, so "Backup.JOB" becomes "Backup". Four is the length of ".job" in any
// case; other extensions belong to the name and stay.
std::string RemoveJobExtension(const std::string& name) {
  return Lower(ExtractFileExt(name)) == ".job" ? name.substr(0, name.size() - 4) : name;
}

// ---- TTrigger ----

TDateTime TTrigger::GetBeginDate() const {
  return DateOf(FTaskTrigger.BeginYear, FTaskTrigger.BeginMonth, FTaskTrigger.BeginDay);
}

void TTrigger::SetBeginDate(TDateTime value) {
  DecodeDate(value, FTaskTrigger.BeginYear, FTaskTrigger.BeginMonth, FTaskTrigger.BeginDay);
}

TDateTime TTrigger::GetStartTime() const {
  TDateTime v = 0;
  return TryEncodeTime(FTaskTrigger.StartHour, FTaskTrigger.StartMinute, 0, 0, v) ? v : 0;
}

// A trigger has minute precision: seconds and milliseconds are dropped, so 10:15:40 is kept as
// 10:15 and GetStartTime returns 10:15:00.
void TTrigger::SetStartTime(TDateTime value) {
  int h, m, s, ms;
  DecodeTime(value, h, m, s, ms);
  FTaskTrigger.StartHour = h;
  FTaskTrigger.StartMinute = m;
}

TDateTime TTrigger::GetEndDate() const {
  return DateOf(FTaskTrigger.EndYear, FTaskTrigger.EndMonth, FTaskTrigger.EndDay);
}

void TTrigger::SetEndDate(TDateTime value) {
  DecodeDate(value, FTaskTrigger.EndYear, FTaskTrigger.EndMonth, FTaskTrigger.EndDay);
}

std::string TTrigger::AsString() const {
  std::string text = KindText();
  const TTaskTriggerRecord& t = FTaskTrigger;
  // This comparison relies on the order of the TTriggerType enumerators: kinds declared after
  // ttMonthlyDow never get the repetition text. Interval and duration must both be positive, since
  // one without the other describes no repetition.
  if (t.TriggerType <= ttMonthlyDow && t.MinutesInterval > 0 && t.MinutesDuration > 0)
    text += ", every " + std::to_string(t.MinutesInterval) + " minutes for " + std::to_string(t.MinutesDuration) +
            " minutes";
  return text;
}

std::string TTrigger::KindText() const {
  const TTaskTriggerRecord& t = FTaskTrigger;
  TDateTime x = GetBeginDate() + GetStartTime();
  std::string time = FormatDateTime("hh:nn:ss", x), date = FormatDateTime("yyyy-mm-dd", x);
  switch (t.TriggerType) {
    case ttOnce: return "At " + time + " on " + date;
    case ttDaily:
      // An interval of 0 reads like 1, so a record whose interval was left unset is described as
      // running every day. The weekly case treats its interval the same way.
      return t.DaysInterval < 2 ? "At " + time + " every day"
                                : "At " + time + " every " + std::to_string(t.DaysInterval) + " days";
    case ttWeekly:
      return t.WeeksInterval < 2
                 ? "At " + time + " every " + DaysOfWeekToText(t.DaysOfTheWeek) + " of every week, starting " + date
                 : "At " + time + " every " + DaysOfWeekToText(t.DaysOfTheWeek) + " of every " +
                       std::to_string(t.WeeksInterval) + " weeks, starting " + date;
    case ttMonthlyDate:
      // Bit 0 of Days is day 1, hence the i + 1: the mask 0x4001 has bits 0 and 14 set and reads
      // "1, 15". Months are numbered the same way.
      return "At " + time + " on day " + JoinBits(t.Days, 31, [](int i) { return std::to_string(i + 1); }) +
             " of month " + MonthsToText(t.Months) + ", starting " + date;
    case ttMonthlyDow: {
      static const char* const names[] = {"First", "Second", "Third", "Fourth", "Last"};
      unsigned weeks = t.VistaWeeks;
      // The week mask wins when it has any bit set. Otherwise the single WhichWeek is turned into
      // a mask: 3 becomes 1 << 2 = 4, which prints as "Third". The range check keeps the shift
      // valid for a value outside 1 to 5.
      if (!weeks && t.WhichWeek >= 1 && t.WhichWeek <= 5) weeks = 1u << (t.WhichWeek - 1);
      return "Runs at " + time + " on the " + JoinBits(weeks, 5, [](int i) { return std::string(names[i]); }) + " " +
             DaysOfWeekToText(t.DaysOfTheWeek) + " of month " + MonthsToText(t.Months) + ", starting " + date;
    }
    case ttOnIdle: return "When computer is idle";
    case ttAtStartup: return "On system startup";
    case ttAtLogon: return "At logon";
    case ttOnConnect: return "At connect to user session";
    case ttOnDisconnect: return "At disconnect from user session";
    case ttOnLock: return "At session lock";
    case ttOnUnlock: return "At session unlock";
    default: return "Trigger " + std::to_string(static_cast<int>(t.TriggerType));
  }
}

// ---- TTriggers ----

TTrigger* TTriggers::Add(TTriggerType type) {
  if (type == ttUnknown) return nullptr;
  std::string refused = UnsupportedTriggerText(type);
  if (!refused.empty()) throw ETriggerError(refused);
  auto trigger = std::make_unique<TTrigger>();
  trigger->SetTriggerType(type);
  items_.push_back(std::move(trigger));
  return items_.back().get();
}

TTrigger& TTriggers::Items(int index) {
  if (index < 0 || index >= Count()) throw ETriggerError("Trigger index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

void TTriggers::GetTriggerStrings(TStringList& list) const {
  list.Clear();
  if (items_.empty()) {
    list.Add("<Task not scheduled>");
  } else if (items_.size() == 1) {
    list.Add(items_[0]->AsString());
  } else {
    // Numbers appear only with two or more triggers and start at 1, while Items counts from 0.
    for (size_t i = 0; i < items_.size(); ++i) list.Add(std::to_string(i + 1) + ". " + items_[i]->AsString());
  }
}

// ---- TTaskItem ----

TTaskItem::TTaskItem(TTaskScheduler& scheduler, std::string name, std::string id)
    : FTaskManager(scheduler), FTaskName(std::move(name)), id_(std::move(id)) {
  // An item with an empty id exists in memory only, until Deactivate(true) gives it one. With an
  // id, Load replaces the whole definition, yet FTaskName keeps the name passed in.
  def_.Name = FTaskName;
  if (!id_.empty()) Load();
}

void TTaskItem::Load() {
  // A file that can not be read must not hide the other tasks: the item stands for it, disabled.
  loadError_.clear();
  try {
    def_ = FTaskManager.Store().LoadDefinition(id_);
    state_ = FTaskManager.Store().LoadState(id_);
    SeenRun = FTaskManager.Store().LoadSeen(id_);
    KeptRuns.clear();
    try {
      KeptRuns = FTaskManager.Store().LoadRuns(id_);
    } catch (const Exception&) {
      // A damaged record of runs does not hide the task.
    }
  } catch (const Exception& e) {
    loadError_ = e.what();
    // Whatever was read before the failure is thrown away, so no half-filled definition is shown.
    // The id serves as the name, and loadError_ makes Deactivate and Run refuse the item.
    def_ = TTaskDefinition{};
    def_.Name = id_;
    def_.Enabled = false;
    state_ = TTaskState{};
  }
  // The trigger list is a working copy of def_.Triggers. Callers edit the copy, and Deactivate
  // writes it back, so a change made directly in def_.Triggers would be lost on saving.
  triggers_.Clear();
  for (auto& record : def_.Triggers) {
    triggers_.items_.push_back(std::make_unique<TTrigger>());
    triggers_.items_.back()->Details() = record;
  }
}

// Reading the files again discards edits that were not saved. An item without an id, or one whose
// task is gone from the store, keeps what it has in memory.
void TTaskItem::Activate() {
  if (!FTaskManager.Active()) throw ESchedulerError("Task Scheduler service is not running.");
  if (!id_.empty() && FTaskManager.Store().Exists(id_)) Load();
}

// Every check comes before the first write, so a refused save leaves the stored files and the
// crontab as they were. Without saveChanges nothing happens at all: the edits stay in the item
// until Activate or a refresh drops them.
void TTaskItem::Deactivate(bool saveChanges) {
  if (!saveChanges) return;
  if (!FTaskManager.Active()) throw ETaskError(NotActivated(Name()));
  // Saving would write the defaults over what the user wrote in the file.
  if (!loadError_.empty())
    throw ETaskError("Task \"" + Name() + "\" is not saved, its file can not be read: " + loadError_);
  TTaskScheduler::CheckTaskName(FTaskName);
  std::string user = CurrentUser();
  def_.Triggers.clear();
  for (auto& trigger : triggers_.items_) {
    const TTaskTriggerRecord& t = trigger->Details();
    std::string refused = UnsupportedTriggerText(t.TriggerType);
    if (!refused.empty()) throw ETriggerError(refused);
    if (t.TriggerType == ttUnknown) throw ETriggerError("A trigger of an unknown kind can not be saved.");
    if (t.TriggerType == ttAtLogon && !t.UserName.empty() && t.UserName != user)
      throw ETriggerError("Logon triggers of other users (" + t.UserName + ") are not supported on this system.");
    def_.Triggers.push_back(t);
  }
  if (!def_.ApplicationName.empty()) CheckTaskProgram(def_.ApplicationName);
  // Every run would fail at its start, where nobody reads why.
  CheckTaskWorkingFolder(def_.WorkingDirectory);
  FTaskManager.CheckRunner();
  TTaskStore& store = FTaskManager.Store();
  // The id is taken only after all checks have passed, so a refused new task uses none up. Once
  // set it stays, and later saves write to the same task, even under a changed name.
  if (id_.empty()) id_ = store.NewId();
  def_.Name = FTaskName;
  store.SaveDefinition(id_, def_);
  // The state is read afresh because the runner may have recorded runs since this item was loaded;
  // saving the older copy would put those records back. PrepareTaskState then works out the next
  // start from the new triggers.
  state_ = store.LoadState(id_);
  PrepareTaskState(def_, state_, FTaskManager.Platform().Runner);
  store.SaveState(id_, state_);
  FTaskManager.UpdateCrontab();
}

// Starts the runner detached and returns once its program is loaded or has failed to load; it does
// not wait for the task. The runner reads the task from the store, so edits that were not saved
// have no effect on this run.
void TTaskItem::Run() {
  if (id_.empty()) throw ETaskError(NotActivated(Name()));
  // The runner would only fail on the same file, with nobody watching.
  if (!loadError_.empty())
    throw ETaskError("Task \"" + Name() + "\" can not run, its file can not be read: " + loadError_);
  if (!def_.AllowDemandStart) throw ETaskError("Task \"" + Name() + "\" may not be run on demand.");
  std::string runner = FTaskManager.Platform().RunnerProgram;
  std::string folder = FTaskManager.Store().Folder();
  // The runner reads the crontab the window writes, for the variables the task gets from it.
  std::vector<std::string> env;
  // An inherited value of the variable is left out first, so the runner finds exactly one entry
  // and can not pick up an old one.
  for (char** v = environ; *v; ++v)
    if (!std::string(*v).starts_with("LODESTRAND_TASKS_CRONTAB=")) env.emplace_back(*v);
  env.push_back("LODESTRAND_TASKS_CRONTAB=" + FTaskManager.Platform().CrontabProgram);
  std::vector<char*> envp;
  // The pointers are taken only when env is complete: a later push_back could move the strings and
  // leave them dangling. Everything execve needs is built before the fork, which keeps work in the
  // child small.
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  auto cannotStart = [&](int err) {
    return ETaskError("Task \"" + Name() + "\" could not be started: " + runner + ": " + std::strerror(err));
  };
  // The runner's own start is heard here: its failure comes back through the pipe, which a
  // successful execve closes.
  int heard[2];
  if (::pipe2(heard, O_CLOEXEC) != 0) throw cannotStart(errno);
  pid_t pid = ::fork();
  if (pid < 0) {
    // The error number is saved first, since the two close calls may overwrite errno.
    int err = errno;
    ::close(heard[0]);
    ::close(heard[1]);
    throw cannotStart(err);
  }
  if (pid == 0) {
    ::close(heard[0]);
    // Twice forked, so the task outlives its caller and leaves no zombie.
    pid_t runnerPid = ::fork();
    if (runnerPid == 0) {
      ::setsid();
      char* argv[] = {runner.data(), const_cast<char*>("run"), folder.data(), id_.data(), nullptr};
      ::execve(runner.c_str(), argv, envp.data());
    }
    // Three cases meet here: the second fork failed (-1), execve returned in the grandchild (0),
    // or this is the middle process after a good fork (a positive id). Only the first two have an
    // error to report.
    int err = runnerPid < 0 || runnerPid == 0 ? errno : 0;
    if (err) {
      ssize_t written = ::write(heard[1], &err, sizeof err);
      (void)written;
    }
    ::_exit(0);
  }
  ::close(heard[1]);
  // The caller's own writing end had to be closed before this point, or the read below would never
  // see the end of the pipe. The middle process exits right after its fork, so this wait is short
  // and collects it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(heard[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(heard[0]);
  // No bytes means every writing end closed without a report, which is how a successful execve
  // shows itself. A complete int is the error number from the child.
  if (n == static_cast<ssize_t>(sizeof err) && err) throw cannotStart(err);
}

std::string TTaskItem::ApplicationName() const { return def_.ApplicationName.empty() ? "Empty" : def_.ApplicationName; }

// 0xFFFFFFFF stands for no limit and is written as a zero duration. Other values are cut to whole
// minutes: 90000 ms becomes 1 minute.
void TTaskItem::SetMaxRunTime(uint32_t ms) {
  def_.ExecutionTimeLimit = ms == 0xFFFFFFFFu ? "PT0S" : MinutesToDuration(ms / 60000);
}

// A definition file may hold any number here. 0, 1 and 3 are passed on as they are, and everything
// else reads as tipIgnoreNew; the setter accepts only that last policy.
TTaskInstancesPolicy TTaskItem::GetTaskInstancesPolicy() const {
  int v = def_.MultipleInstances;
  return v == 0 || v == 1 || v == 3 ? static_cast<TTaskInstancesPolicy>(v) : tipIgnoreNew;
}

void TTaskItem::SetTaskInstancesPolicy(TTaskInstancesPolicy v) {
  if (v != tipIgnoreNew)
    throw ETaskError(
        "A task runs once at a time on this system: a start while it runs is skipped; other instance policies are not "
        "supported.");
  def_.MultipleInstances = v;
}

void TTaskItem::GetTimeProperties(std::vector<std::string>& texts) const {
  // The order must match SetTimeProperties, which takes the same six texts. The last three are
  // settings that are not carried here, and as empty texts they pass its check, so a list can be
  // read, edited and given back.
  texts = {def_.ExecutionTimeLimit, def_.RestartInterval, std::to_string(def_.RestartCount), "", "", ""};
}

void TTaskItem::SetTimeProperties(const std::vector<std::string>& texts) {
  static const char* const notCarried[] = {"deleting an expired task", "waiting for an idle computer",
                                           "an idle duration"};
  // Unsupported entries are refused before any field changes. Index 3 maps to the first text of
  // notCarried, and entries beyond the sixth are not looked at.
  for (size_t i = 3; i < texts.size() && i < 6; ++i)
    if (!texts[i].empty())
      throw ETaskError(std::string("Task \"") + Name() + "\": " + notCarried[i - 3] +
                       " is not supported on this system.");
  if (texts.size() > 0) def_.ExecutionTimeLimit = texts[0];
  if (texts.size() > 1) def_.RestartInterval = texts[1];
  if (texts.size() > 2) {
    // An empty text means no restarts. "3" is taken, while "-1" and "x" are refused.
    std::optional<int32_t> count = texts[2].empty() ? std::optional<int32_t>(0) : TryStrToInt(texts[2]);
    if (!count || *count < 0)
      throw ETaskError("Task \"" + Name() + "\": the restart count is not a number of times: " + texts[2]);
    def_.RestartCount = *count;
  }
}

TTaskVistaFlags TTaskItem::GetVistaFlags() const {
  TTaskVistaFlags flags = 0;
  if (def_.AllowDemandStart) flags |= 1u << tfvAllowDemandStart;
  if (def_.AllowHardTerminate) flags |= 1u << tfvAllowHardTerminate;
  if (def_.Enabled) flags |= 1u << tfvEnabled;
  if (def_.StartWhenAvailable) flags |= 1u << tfvStartWhenAvailable;
  if (def_.NeedLogon) flags |= 1u << tfvNeedLogon;
  return flags;
}

void TTaskItem::SetVistaFlags(TTaskVistaFlags flags) {
  // The position in this table is the bit number, so its order has to follow the flag enumerators;
  // a shifted entry would name the wrong setting in the error.
  static const char* const names[] = {"AllowDemandStart",
                                      "AllowHardTerminate",
                                      "DisallowStartIfOnBatteries",
                                      "StopIfGoingOnBatteries",
                                      "Enabled",
                                      "Hidden",
                                      "RunOnlyIfIdle",
                                      "StopOnIdleEnd",
                                      "RestartOnIdle",
                                      "RunOnlyIfNetworkAvailable",
                                      "StartWhenAvailable",
                                      "WakeToRun",
                                      "NeedLogon"};
  std::string refused;
  for (int bit = 0; bit <= tfvNeedLogon; ++bit)
    if ((flags & ~kCarriedVistaFlags) & (1u << bit)) refused += (refused.empty() ? "" : ", ") + std::string(names[bit]);
  if (!refused.empty())
    throw ETaskError("Task \"" + Name() + "\": these settings are not supported on this system: " + refused);
  // The flags replace all five settings, and a bit that is not set turns its setting off. To
  // change one, start from GetVistaFlags.
  def_.AllowDemandStart = flags & (1u << tfvAllowDemandStart);
  def_.AllowHardTerminate = flags & (1u << tfvAllowHardTerminate);
  def_.Enabled = flags & (1u << tfvEnabled);
  def_.StartWhenAvailable = flags & (1u << tfvStartWhenAvailable);
  def_.NeedLogon = flags & (1u << tfvNeedLogon);
}

void TTaskItem::SetAccountInformation(const std::string& account, const std::string& password) {
  std::string user = CurrentUser();
  if (!password.empty() || (!account.empty() && account != user))
    throw ETaskError("Tasks run under your own account only (" + user +
                     "); other accounts and passwords are not supported on this system.");
  def_.AccountName = user;
}

// Disabled comes first, even when the stored state says the task is running. States 0 to 4 map to
// the status values 8 to 12, so the two enumerations must keep the same order.
TTaskStatus TTaskItem::Status() const {
  if (!def_.Enabled) return ts2Disabled;
  int s = state_.State;
  return s >= 0 && s <= 4 ? static_cast<TTaskStatus>(s + 8) : ts2Unknown;
}

// A disabled task has no next run, whatever its triggers say.
TDateTime TTaskItem::NextRunTime() const {
  if (!def_.Enabled) return 0;
  const TRunnerOptions& runner = FTaskManager.Platform().Runner;
  time_t now = runner.Now ? runner.Now : ::time(nullptr);
  const TTaskZone zone = FTaskManager.Zone();
  // While a task runs, its state can still hold the start that led to this run. A task due at
  // 03:00 and still running at 03:05 would show 03:00 as its next run, so the first start after
  // now is computed instead.
  if (state_.State == trsRunning && state_.NextRunTime > 0 && state_.NextRunTime <= now)
    return LocalDateTimeOf(NextTaskRun(def_, now, zone).At, zone);
  // Read in another zone: shown as the next tick in the machine's zone will take it.
  return LocalDateTimeOf(TickNextRun(def_, state_, zone, now), zone);
}

std::vector<TTaskRunRecord> TTaskItem::FailedRunsNotSeen() const {
  std::vector<TTaskRunRecord> failed;
  // SeenRun is the start time of the newest run already seen, and the comparison is strict: with
  // SeenRun at 100, failures at 100 and 200 yield only the one at 200.
  for (const TTaskRunRecord& run : KeptRuns)
    if (run.At > SeenRun && run.ExitCode != 0) failed.push_back(run);
  return failed;
}

void TTaskItem::MarkRunsSeen() {
  // The mark only moves forward, and nothing is written when there is no newer run. It goes as far
  // as the state this item loaded, so a run recorded since then still counts as not seen.
  if (id_.empty() || !loadError_.empty() || state_.LastRunTime <= SeenRun) return;
  FTaskManager.Store().SaveSeen(id_, state_.LastRunTime);
  SeenRun = state_.LastRunTime;
}
TDateTime TTaskItem::MostRecentRunTime() const { return LocalDateTimeOf(state_.LastRunTime, FTaskManager.Zone()); }

void TTaskItem::SetPriority(TTaskPriority v) {
  if (v != tpIdle && v != tpNormal)
    throw ETaskError(
        "Tasks run at normal or idle priority on this system; a higher priority needs administrator rights.");
  def_.Priority = v == tpIdle ? 0 : 1;
}

std::string TTaskItem::TriggerString() const {
  if (!loadError_.empty()) return loadError_;
  int n = triggers_.Count();
  if (n == 0) return "Task not scheduled";
  if (n == 1) return triggers_.items_[0]->AsString();
  return "Multiple schedule times";
}

// ---- TTaskScheduler ----

TTaskScheduler::TTaskScheduler(TSchedulerPlatform platform) : platform_(std::move(platform)) {
  // Without a configured runner, the one in the folder of the running program is used. The full
  // path goes into the crontab line as well, so moving the program calls for a new save.
  if (platform_.RunnerProgram.empty()) platform_.RunnerProgram = ExtractFilePath(GetExeName()) + "lodestrand-tasks";
}

TTaskScheduler::~TTaskScheduler() { Clear(); }

void TTaskScheduler::Open() {
  Close();
  try {
    store_ = std::make_unique<TTaskStore>(platform_.StoreFolder.empty() ? TTaskStore::DefaultFolder()
                                                                        : platform_.StoreFolder);
  } catch (const Exception& e) {
    // The system's text, then why the store could not be opened.
    throw ESchedulerError(std::string("Task Scheduler service is not running. ") + e.what());
  }
}

// Items go before the store, because they reach it through this scheduler. Pointers to items
// handed out earlier are invalid afterwards.
void TTaskScheduler::Close() {
  Clear();
  store_.reset();
}

TTaskStore& TTaskScheduler::Store() {
  if (!store_) throw ESchedulerError("Task Scheduler service is not running.");
  return *store_;
}

// Rebuilds the list from the store, so pointers from earlier calls die and items that were never
// saved vanish. It runs inside ActivateTask and CreateNewItem too when AutoRefresh is set.
void TTaskScheduler::Refresh() {
  Clear();
  TTaskStore& store = Store();
  for (const std::string& id : store.Ids()) {
    // The item starts without a name because that is known only once its file is read. For a file
    // that can not be read, Load supplies the id as the name, so the task still appears in the
    // list.
    auto item = std::make_unique<TTaskItem>(*this, std::string(), std::string());
    item->id_ = id;
    item->Load();
    item->FTaskName = item->def_.Name;
    bool canAdd = true;
    if (OnBeforeTaskAdded) OnBeforeTaskAdded(*this, *item, canAdd);
    if (canAdd) FItems.push_back(std::move(item));
  }
  // FindTask searches by halves and needs this very order; any other comparison here would make it
  // miss tasks that are present.
  std::sort(FItems.begin(), FItems.end(), [](auto& a, auto& b) { return NameLess(a->FTaskName, b->FTaskName); });
}

// On a miss, index is the place where the name belongs, which callers use to insert without
// sorting again. In the list "Alpha", "beta", looking for "Beta" gives false and index 1.
bool TTaskScheduler::FindTask(const std::string& name, int& index) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                             [](auto& item, const std::string& n) { return NameLess(item->FTaskName, n); });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && (*it)->FTaskName == name;
}

// Finds tasks the list does not show, such as one saved by another process since the last refresh
// or one turned away by OnBeforeTaskAdded. It reads each definition until a name matches and
// passes over unreadable ones. An empty text means not found.
std::string TTaskScheduler::FindStoredId(const std::string& name) {
  TTaskStore& store = Store();
  for (const std::string& id : store.Ids()) {
    try {
      if (store.LoadDefinition(id).Name == name) return id;
    } catch (const Exception&) {
    }
  }
  return std::string();
}

TTaskItem* TTaskScheduler::ActivateTask(const std::string& name) {
  if (AutoRefresh) Refresh();
  int index = 0;
  if (FindTask(name, index)) return FItems[static_cast<size_t>(index)].get();
  std::string id = FindStoredId(name);
  if (id.empty()) return nullptr;
  auto item = std::make_unique<TTaskItem>(*this, name, id);
  return FItems.insert(FItems.begin() + index, std::move(item))->get();
}

TTaskItem* TTaskScheduler::CreateNewItem(const std::string& name) {
  CheckTaskName(name);
  if (AutoRefresh) Refresh();
  int index = 0;
  bool listed = FindTask(name, index);
  std::string stored = listed ? std::string() : FindStoredId(name);
  // Both the list and the store are asked, since a name missing from the list may still be taken
  // by a stored task. Unless Duplicate is tdError, the existing task is returned in place of a new
  // one.
  if (listed || !stored.empty()) {
    if (Duplicate == tdError) throw ETaskError("Task with the name \"" + name + "\" already exists.");
    return listed ? FItems[static_cast<size_t>(index)].get() : ActivateTask(name);
  }
  auto item = std::make_unique<TTaskItem>(*this, name, std::string());
  item->def_.AccountName = CurrentUser();
  // Nothing is stored yet: the new item has no id until it is saved with Deactivate(true).
  return FItems.insert(FItems.begin() + index, std::move(item))->get();
}

void TTaskScheduler::DeleteTask(const std::string& name) {
  int index = 0;
  bool listed = FindTask(name, index);
  // A listed item that was never saved has an empty id, so only its entry goes. The error is
  // raised only when the name is in neither place.
  std::string id = listed ? FItems[static_cast<size_t>(index)]->id_ : FindStoredId(name);
  if (!id.empty()) Store().Delete(id);  // the task goes first; a failure keeps its entry
  if (listed) FItems.erase(FItems.begin() + index);
  if (!listed && id.empty()) throw ETaskError("Task \"" + name + "\" does not exist.");
  UpdateCrontab();
}

TTaskItem& TTaskScheduler::Items(int index) {
  if (index < 0 || index >= Count()) throw ESchedulerError("Task index out of bounds (" + std::to_string(index) + ")");
  return *FItems[static_cast<size_t>(index)];
}

void TTaskScheduler::UpdateCrontab() {
  // The line depends only on whether the store holds any task, so this must run after a save or a
  // deletion, not before. Removing the last task takes the folder's line out.
  TCrontab crontab(platform_.CrontabProgram);
  // Each task folder has its own line: a folder's tasks never stop those of another.
  if (Store().Ids().empty())
    crontab.Remove(Store().Folder());
  else
    crontab.Install(TCrontab::RunnerLine(platform_.RunnerProgram, Store().Folder()));
}

// Returns the first obstacle found, from the broadest to the narrowest: no daemon, an unreadable
// crontab, no line for this folder, a runner that can not be executed. An empty text means none
// was found, or that there are no tasks to start.
std::string TTaskScheduler::CronWarning() {
  bool cron = platform_.CronRunning ? platform_.CronRunning() : IsCronDaemonRunning();
  if (!cron)
    return "No cron daemon is running on this computer: no task starts at its time until one runs (Run starts a "
           "task at once).";
  if (Store().Ids().empty()) return std::string();
  std::string runner;
  try {
    // The path is taken from the crontab and not from platform_, because cron starts what the line
    // names, and that may be an older location.
    runner = TCrontab::BlockRunner(TCrontab(platform_.CrontabProgram).Read(), Store().Folder());
  } catch (const Exception& e) {
    return std::string("The crontab can not be read, so whether cron starts the tasks is not known: ") + e.what();
  }
  if (runner.empty())
    return "Your crontab has no line that starts the tasks of this task folder (" + Store().Folder() +
           "): none of them starts at its time until a task is saved (which writes the line).";
  if (::access(runner.c_str(), X_OK) != 0)
    return "Your crontab starts the tasks with " + runner +
           ", which is not there (moved or removed): no task starts at its time until a task is saved (which "
           "writes the line anew).";
  return std::string();
}

bool IsCronDaemonRunning() {
  static const char* const kCronNames[] = {"cron", "crond", "cronie", "fcron", "dcron"};
  // The error code keeps a /proc that can not be opened from throwing: the loop then has no
  // entries and the answer is false.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string pid = entry.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string comm;
    // A process may end between the listing and this read, so a failure just moves on to the next
    // one.
    if (!ReadFileBytes(entry.path().string() + "/comm", comm)) continue;
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    for (const char* name : kCronNames)
      if (comm == name) return true;
  }
  return false;
}

TTaskZone TTaskScheduler::Zone() const { return ScheduleZone(platform_.Runner); }

void CheckTaskProgram(const std::string& program) {
  if (program.empty() || program[0] != '/')
    throw ETaskError("The program of a task must be given with its full path: " + program);
  // stat follows symbolic links, so a link to a program is accepted and it is the target that must
  // be a regular file. The separate tests let the message say whether the file is absent, of the
  // wrong kind or not executable.
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0)
    throw ETaskError("The program " + program + " does not exist: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw ETaskError("The program " + program + " is no file that can be run.");
  if (::access(program.c_str(), X_OK) != 0)
    throw ETaskError("The program " + program + " can not be run: " + std::strerror(errno));
}

void CheckTaskWorkingFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (folder[0] != '/') throw ETaskError("The working folder of a task must be given with its full path: " + folder);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    throw ETaskError("The working folder " + folder + " does not exist: " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) throw ETaskError("The working folder " + folder + " is no folder.");
  // For a folder the execute permission is the right to enter it, which is what changing into it
  // needs; read permission is not asked for.
  if (::access(folder.c_str(), X_OK) != 0)
    throw ETaskError("The working folder " + folder + " can not be entered: " + std::strerror(errno));
}

void TTaskScheduler::CheckRunner() const {
  const std::string& runner = platform_.RunnerProgram;
  if (::access(runner.c_str(), X_OK) != 0)
    throw ETaskError("The task runner " + runner + " can not be started (" + std::strerror(errno) +
                     "): it was moved or removed, and no task can run until it is back (reinstalling Lodestrand "
                     "puts it back).");
}

void TTaskScheduler::CheckTaskName(const std::string& name) {
  if (name.empty()) throw ETaskError("A task name must not be empty.");
  size_t chars = 0;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) throw ETaskError("A task name must not contain control characters.");
    if (c == '/') throw ETaskError("A task name must not contain \"/\".");
    // UTF-8 continuation bytes (10xxxxxx) add nothing, so each character counts at its first byte.
    // Four-byte characters, with a first byte from 0xF0, count as 2: 127 of them make 254 and
    // pass, 128 make 256 and are refused.
    if ((c & 0xC0) != 0x80) chars += c >= 0xF0 ? 2 : 1;  // UTF-16 units
  }
  if (chars > 255) throw ETaskError("A task name must not be longer than 255 characters.");
}

}  // namespace lds
