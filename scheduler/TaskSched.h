// Scheduled tasks as the windows see them: the scheduler with its sorted task list, task items and
// their triggers, kept in our own task store and started by the runner that cron calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/StringList.h"
#include "scheduler/TaskRunner.h"
#include "scheduler/TaskSchedApi.h"
#include "scheduler/TaskStore.h"

namespace lds {

/// The name unchanged when it ends in ".job" (any case), else the name + ".job".
std::string AddJobExtension(const std::string& name);
/// The name without a final ".job" (any case).
std::string RemoveJobExtension(const std::string& name);

/// The wall-clock time of an instant in the zone the triggers are read in; 0 stays 0.
TDateTime TaskLocalTime(time_t at, const TTaskZone& zone);
/// The start of the next minute in the zone: the first start a new trigger can still have.
TDateTime NextStartMinute(const TTaskZone& zone);
/// The wall-clock time of this moment in the zone the triggers are read in.
TDateTime TaskNow(const TTaskZone& zone);
/// Raises ETaskError when the program is not given with its full path, or is no file that can be run.
void CheckTaskProgram(const std::string& program);
/// Raises ETaskError when a working folder is given that is no full path of a folder the task can
/// enter; an empty one is the account's home.
void CheckTaskWorkingFolder(const std::string& folder);

/// The account tasks run as: the user running this program.
std::string TaskUserName();

class TTaskItem;
class TTaskScheduler;

enum TTaskStatus {
  tsReady,
  tsRunning,
  tsDisabled,
  tsHasNotRun,
  tsNoMoreRuns,
  tsNotScheduled,
  tsTerminated,
  tsNoValidTriggers,
  ts2Unknown,
  ts2Disabled,
  ts2Queued,
  ts2Ready,
  ts2Running
};
enum TTaskPriority { tpIdle, tpNormal, tpHigh, tpRealTime };
enum TTaskInstancesPolicy { tipParallel, tipQueue, tipIgnoreNew, tipStopExisting };
enum TTaskDuplicate { tdError, tdActivateFirst };
/// Task settings as flags, bit by bit in this order.
enum TTaskVistaFlag {
  tfvAllowDemandStart,
  tfvAllowHardTerminate,
  tfvDisallowStartIfOnBatteries,
  tfvStopIfGoingOnBatteries,
  tfvEnabled,
  tfvHidden,
  tfvRunOnlyIfIdle,
  tfvStopOnIdleEnd,
  tfvRestartOnIdle,
  tfvRunOnlyIfNetworkAvailable,
  tfvStartWhenAvailable,
  tfvWakeToRun,
  tfvNeedLogon
};
using TTaskVistaFlags = uint32_t;  ///< bit (1 << TTaskVistaFlag)
/// The flags this system can carry; the others are always clear.
constexpr TTaskVistaFlags kCarriedVistaFlags = 1u << tfvAllowDemandStart | 1u << tfvAllowHardTerminate |
                                               1u << tfvEnabled | 1u << tfvStartWhenAvailable | 1u << tfvNeedLogon;

/// One trigger of a task.
class TTrigger {
public:
  TTriggerType GetTriggerType() const { return FTaskTrigger.TriggerType; }
  void SetTriggerType(TTriggerType type) { FTaskTrigger.TriggerType = type; }
  TDateTime GetBeginDate() const;
  void SetBeginDate(TDateTime value);
  TDateTime GetStartTime() const;
  void SetStartTime(TDateTime value);  ///< seconds dropped
  TDateTime GetEndDate() const;
  void SetEndDate(TDateTime value);
  bool HasEndDate() const { return FTaskTrigger.HasEndDate; }
  void SetHasEndDate(bool v) { FTaskTrigger.HasEndDate = v; }
  bool KillAtDurationEnd() const { return FTaskTrigger.KillAtDurationEnd; }
  void SetKillAtDurationEnd(bool v) { FTaskTrigger.KillAtDurationEnd = v; }
  bool Enabled() const { return !FTaskTrigger.Disabled; }
  void SetEnabled(bool v) { FTaskTrigger.Disabled = !v; }
  uint32_t Duration() const { return FTaskTrigger.MinutesDuration; }
  void SetDuration(uint32_t minutes) { FTaskTrigger.MinutesDuration = minutes; }
  uint32_t Interval() const { return FTaskTrigger.MinutesInterval; }
  void SetInterval(uint32_t minutes) { FTaskTrigger.MinutesInterval = minutes; }
  /// The user of a logon trigger; only the current user (or empty) can be saved.
  std::string UserName() const { return FTaskTrigger.UserName; }
  void SetUserName(const std::string& v) { FTaskTrigger.UserName = v; }
  uint8_t VistaMonthlyDOWWeeks() const { return FTaskTrigger.VistaWeeks; }
  void SetVistaMonthlyDOWWeeks(uint8_t weeks) { FTaskTrigger.VistaWeeks = weeks; }
  /// The kind's details (intervals, days, months, week number).
  TTaskTriggerRecord& Details() { return FTaskTrigger; }
  const TTaskTriggerRecord& Details() const { return FTaskTrigger; }
  /// The schedule text of the task list, with the repetition when the trigger repeats.
  std::string AsString() const;

private:
  std::string KindText() const;
  TTaskTriggerRecord FTaskTrigger;
};

class TTriggers {
public:
  explicit TTriggers(TTaskItem* item) : FTaskItem(item) {}
  /// A new trigger of that kind; nothing for ttUnknown; ETriggerError for kinds this system cannot run.
  TTrigger* Add(TTriggerType type);
  void Clear() { items_.clear(); }
  TTrigger& Items(int index);  ///< "Trigger index out of bounds (%d)"
  int Count() const { return static_cast<int>(items_.size()); }
  /// "<Task not scheduled>", the one trigger's text, or "%d. %s" per trigger.
  void GetTriggerStrings(TStringList& list) const;

private:
  friend class TTaskItem;
  TTaskItem* FTaskItem;
  std::vector<std::unique_ptr<TTrigger>> items_;
};

/// One task of the scheduler's list.
class TTaskItem {
public:
  TTaskItem(TTaskScheduler& scheduler, std::string name, std::string id);

  /// Re-reads the task and its triggers from the store (a new task keeps what it holds).
  void Activate();
  /// With SaveChanges: checks and stores the task, sets up its next run and the runner's crontab line.
  void Deactivate(bool saveChanges);
  /// Starts the task now in the background; ETaskError when it has not been saved, or the runner could
  /// not be started (and why).
  void Run();

  std::string Name() const { return FTaskName; }
  std::string ApplicationName() const;  ///< "Empty" when there is no program
  void SetApplicationName(const std::string& v) { def_.ApplicationName = v; }
  std::string Parameters() const { return def_.Parameters; }
  void SetParameters(const std::string& v) { def_.Parameters = v; }
  std::string WorkingDirectory() const { return def_.WorkingDirectory; }
  void SetWorkingDirectory(const std::string& v) { def_.WorkingDirectory = v; }
  std::string Comment() const { return def_.Comment; }
  void SetComment(const std::string& v) { def_.Comment = v; }
  std::string Creator() const { return def_.Creator; }
  void SetCreator(const std::string& v) { def_.Creator = v; }
  std::string AccountName() const { return def_.AccountName; }
  bool Enabled() const { return def_.Enabled; }
  void SetEnabled(bool v) { def_.Enabled = v; }
  /// Milliseconds; 0xFFFFFFFF: no limit.
  void SetMaxRunTime(uint32_t ms);
  TTaskInstancesPolicy GetTaskInstancesPolicy() const;
  /// Only tipIgnoreNew: a task never runs twice at once here.
  void SetTaskInstancesPolicy(TTaskInstancesPolicy v);
  TTaskVistaFlags GetVistaFlags() const;
  /// ETaskError naming the flags this system can not carry when any of them is set.
  void SetVistaFlags(TTaskVistaFlags flags);
  TTaskPriority GetPriority() const { return def_.Priority == 0 ? tpIdle : tpNormal; }
  /// Idle runs the task at nice 19; High and Real Time need rights a user's crontab does not have.
  void SetPriority(TTaskPriority v);
  /// ExecutionTimeLimit, RestartInterval, RestartCount, then three texts this system keeps empty
  /// (delete-expired delay, idle wait timeout, idle duration); setting those raises ETaskError.
  void GetTimeProperties(std::vector<std::string>& texts) const;
  void SetTimeProperties(const std::vector<std::string>& texts);
  /// Only the current user's own account, without a password.
  void SetAccountInformation(const std::string& account, const std::string& password);

  TTaskStatus Status() const;
  int ExitCode() const { return state_.LastExitCode; }
  std::string LastResult() const { return state_.LastResult; }
  /// Why the runner passed over the last start, or never starts the task; empty when it did not.
  std::string Skipped() const { return state_.Skipped; }
  /// Local time (the machine's zone); 0 when none. While the task runs past it, the triggers' next
  /// start from now.
  TDateTime NextRunTime() const;
  /// The kept runs that failed after the newest run the person has seen in the list, oldest first.
  std::vector<TTaskRunRecord> FailedRunsNotSeen() const;
  /// Notes the runs as shown now as seen by the person.
  void MarkRunsSeen();
  TDateTime MostRecentRunTime() const;  ///< local time; 0 when it never ran
  TTriggers& Triggers() { return triggers_; }
  /// "Task not scheduled", the trigger's text, or "Multiple schedule times".
  std::string TriggerString() const;
  const std::string& Id() const { return id_; }
  /// Why the task's files could not be read; empty when they were.
  const std::string& LoadError() const { return loadError_; }
  TTaskScheduler& TaskScheduler() { return FTaskManager; }

private:
  friend class TTaskScheduler;
  void Load();
  TTaskScheduler& FTaskManager;
  std::string FTaskName;
  std::string id_;  ///< empty until first saved
  TTaskDefinition def_;
  TTaskState state_;
  std::vector<TTaskRunRecord> KeptRuns;
  time_t SeenRun = 0;
  TTriggers triggers_{this};
  std::string loadError_;
};

/// Where the scheduler keeps its tasks and how cron reaches the runner.
struct TSchedulerPlatform {
  std::string StoreFolder;  ///< empty: TTaskStore::DefaultFolder()
  std::string CrontabProgram = "crontab";
  std::string RunnerProgram;  ///< empty: lodestrand-tasks beside the running program
  TRunnerOptions Runner;
  /// Whether a cron daemon runs; default: a look at the running processes.
  std::function<bool()> CronRunning;
};

/// Whether a cron daemon is among the running processes.
bool IsCronDaemonRunning();

class TTaskScheduler {
public:
  explicit TTaskScheduler(TSchedulerPlatform platform = {});
  ~TTaskScheduler();

  bool Active() const { return store_ != nullptr; }
  void SetActive(bool v) { v ? Open() : Close(); }
  void Open();
  void Close();
  /// All tasks of the store, sorted by name.
  void Refresh();
  void Clear() { FItems.clear(); }
  /// Exact-name search of the sorted list: (found, index or insertion point).
  bool FindTask(const std::string& name, int& index) const;
  /// The listed or stored task of that name; nothing when there is none.
  TTaskItem* ActivateTask(const std::string& name);
  /// A new task (saved by its Deactivate(true)); "Task with the name "%s" already exists." with tdError.
  TTaskItem* CreateNewItem(const std::string& name);
  /// Removes the task from the store, then from the list (and the crontab line with the last task).
  void DeleteTask(const std::string& name);
  TTaskItem& Items(int index);  ///< "Task index out of bounds (%d)"
  int Count() const { return static_cast<int>(FItems.size()); }
  std::string Version() const { return "2.0.9"; }

  bool AutoRefresh = false;
  TTaskDuplicate Duplicate = tdError;
  std::function<void(TTaskScheduler&, TTaskItem&, bool& canAdd)> OnBeforeTaskAdded;

  TTaskStore& Store();
  const TSchedulerPlatform& Platform() const { return platform_; }
  /// The zone the tasks' schedules are read in now (the machine's unless a test names one).
  TTaskZone Zone() const;
  /// Adds the runner's line for this task folder to the crontab when it holds tasks, removes that
  /// line when none is left.
  void UpdateCrontab();
  /// Why no task would start at its time (no cron daemon, a crontab line whose runner is gone);
  /// empty when nothing stands in the way.
  std::string CronWarning();
  /// Raises ETaskError when the name cannot be a task name.
  static void CheckTaskName(const std::string& name);
  /// Raises ETaskError when the runner that starts the tasks (RunnerProgram) is not there to be run.
  void CheckRunner() const;

private:
  std::string FindStoredId(const std::string& name);
  TSchedulerPlatform platform_;
  std::unique_ptr<TTaskStore> store_;
  std::vector<std::unique_ptr<TTaskItem>> FItems;
};

}  // namespace lds
