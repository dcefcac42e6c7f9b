// The headless runner: started by cron every minute, it runs the tasks that are due, one process
// per task, under the task's lock, with its time limit, and records state and exit code.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scheduler/TaskStore.h"

namespace lds {

struct TRunnerOptions {
  time_t Now = 0;  ///< 0: the clock
  std::string BootIdFile = "/proc/sys/kernel/random/boot_id";
  /// The newest logon of the current user (0: none known); default: the login records.
  std::function<time_t()> LastLogon;
  int KillGraceSeconds = 5;
  /// The clock a task's time limit is measured on; default: the system's.
  std::function<time_t()> Clock;
  /// Whether the current user is logged on now; default: the login records.
  std::function<bool()> UserLoggedOn;
  /// The crontab program whose variables a task gets; empty: $LODESTRAND_TASKS_CRONTAB, else "crontab".
  std::string CrontabProgram;
  /// The files whose variables cron's session set-up gives every job, the later one winning.
  std::vector<std::string> SystemEnvironmentFiles = {"/etc/environment", "/etc/default/locale"};
  /// The zone schedules are read in (a name of the zone database); empty: the machine's, read anew
  /// for each computation.
  std::string Zone;
};

/// The zone the options read schedules in at this moment.
TTaskZone ScheduleZone(const TRunnerOptions& options);

/// The current boot's id; empty when unknown.
std::string CurrentBootId(const TRunnerOptions& options);
/// The newest logon of the current user in the login records; 0 when none.
time_t LastUserLogon();
/// Whether the login records hold a session of the current user.
bool IsUserLoggedOn();
/// The environment every task starts with, whoever started the runner: what cron gives a job (HOME
/// from the password database, LOGNAME, SHELL=/bin/sh, PATH=/usr/bin:/bin), then the variables the
/// user's crontab sets (its HOME= line included), then those of the system's files its session
/// set-up reads (SystemEnvironmentFiles) that neither of these sets; as "NAME=value" texts.
std::vector<std::string> TaskEnvironment(const TRunnerOptions& options);
/// The variables of a file of "NAME=value" lines as the session set-up reads them: blank lines and
/// lines starting with "#" skipped, "export " before a name allowed, one pair of quotes round a value
/// taken off, a line without a valid name left out; nothing when the file can not be read.
std::vector<std::pair<std::string, std::string>> ReadEnvironmentFile(const std::string& fileName);
/// The earliest start of the task's time-based triggers after `after`, read in `zone`.
TTriggerRun NextTaskRun(const TTaskDefinition& def, time_t after, const TTaskZone& zone);
/// Sets the state's next run to the triggers' first start after `after` in `zone`, and notes the zone.
void ScheduleNextRun(const TTaskDefinition& def, TTaskState& state, time_t after, const TTaskZone& zone);
/// Whether the state's next run was read in another zone than `zone`, and is neither a start missed
/// before the change (it stays due: it runs late or is recorded as skipped) nor a restart.
bool NextRunOfOtherZone(const TTaskState& state, const TTaskZone& zone, time_t now);
/// The next run a tick at `now` in `zone` goes by: the state's, or when that was read in another zone
/// (NextRunOfOtherZone), the triggers' first start in `zone` from `now`'s minute on.
time_t TickNextRun(const TTaskDefinition& def, const TTaskState& state, const TTaskZone& zone, time_t now);
/// Sets up a saved task's state: next run time, and the boot and logon already seen.
void PrepareTaskState(const TTaskDefinition& def, TTaskState& state, const TRunnerOptions& options);
/// Starts every due task in a process of its own and waits for them; the number started.
int TickTasks(TTaskStore& store, const TRunnerOptions& options = {});
/// Runs one task now under its lock (due or not); its exit code, or -1 when it already runs. SIGTERM,
/// SIGINT or SIGHUP given to the runner meanwhile go on to the task, and the runner records how the
/// task then ended; the task gets SIGTERM when its runner ends without that (killed outright).
int RunTaskNow(TTaskStore& store, const std::string& id, const TRunnerOptions& options = {});
/// The runner program: "tick [task folder]" runs the due tasks (cron starts it every minute),
/// "run <task folder> <id>" runs one task at once; the exit status.
int RunTasksCommand(int argc, char** argv);
/// What --help prints: the commands, what a task folder is, the default one and the crontab line.
std::string TasksUsageText();
/// The program's arguments from a parameters text: blanks separate, quotes group, nothing expands.
std::vector<std::string> SplitParameters(const std::string& text);

}  // namespace lds
