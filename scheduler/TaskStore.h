// The task store: one definition file and one state file per task under
// $XDG_DATA_HOME/lodestrand/tasks (mode 0700), named by ids of our own, never by task names.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "scheduler/TaskTrigger.h"

namespace lds {

/// What a task runs and when; written by the windows and the code that edits tasks.
struct TTaskDefinition {
  std::string Name;
  std::string ApplicationName;
  std::string Parameters;
  std::string WorkingDirectory;
  std::string Comment;
  std::string Creator;
  std::string AccountName;
  bool Enabled = true;
  std::string ExecutionTimeLimit = "PT72H";  ///< "PT0S": no limit
  int MultipleInstances = 2;                 ///< ignore a new start while one runs
  int Priority = 1;                          ///< TTaskPriority: 0 idle (runs at nice 19), 1 normal
  std::string RestartInterval;               ///< a failed run starts again after this; empty: never
  int RestartCount = 0;                      ///< at most this many times in a row
  bool AllowDemandStart = true;              ///< Run may start the task at once
  bool AllowHardTerminate = true;            ///< a task past its limit is killed after the grace time
  bool StartWhenAvailable = true;            ///< a start missed while the computer was off runs late
  bool NeedLogon = false;                    ///< starts only while the user is logged on
  std::vector<TTaskTriggerRecord> Triggers;
};

/// Task states as the windows show them.
enum TTaskRunState { trsUnknown = 0, trsDisabled = 1, trsQueued = 2, trsReady = 3, trsRunning = 4 };

/// What the runner records; written by the runner only (and set up when a task is saved).
struct TTaskState {
  int State = trsReady;
  time_t LastRunTime = 0;   ///< 0: never ran
  time_t NextRunTime = 0;   ///< 0: no time-based start ahead
  std::string NextRunZone;  ///< the zone NextRunTime was read in; a tick in another zone reads it anew
  int LastExitCode = 0;
  std::string LastResult;  ///< why a run ended when it did not end by itself
  std::string BootId;      ///< the boot a start-up trigger last saw
  time_t LogonSeen = 0;    ///< the newest logon a logon trigger has seen
  time_t RetryAt = 0;      ///< the start that restarts a failed run; 0: none
  int Restarts = 0;        ///< restarts since the last run that was not one
  std::string Skipped;     ///< why the runner passed over the task's last start, or starts it never; empty after a run
  std::string RunProcess;  ///< while it runs, the program's process (TProcessMark's text); empty otherwise
};

/// One run as the task's record of runs keeps it.
struct TTaskRunRecord {
  time_t At = 0;       ///< its start
  time_t EndedAt = 0;  ///< 0: not known (its runner was gone)
  int ExitCode = 0;
  std::string Result;   ///< why it ended when it did not end by itself
  std::string Skipped;  ///< the starts passed over while it ran
  std::string Output;   ///< the end of what it wrote (at most kRunOutputBytes)
};

/// Held while a task runs; the same task is never run twice at once.
class TTaskLock {
public:
  explicit TTaskLock(int fd) : fd_(fd) {}
  ~TTaskLock();
  TTaskLock(const TTaskLock&) = delete;
  TTaskLock& operator=(const TTaskLock&) = delete;

private:
  int fd_;
};

class TTaskStore {
public:
  /// The folder; created with mode 0700 when missing.
  explicit TTaskStore(std::string folder = DefaultFolder());
  /// $XDG_DATA_HOME (else ~/.local/share) + "/lodestrand/tasks".
  static std::string DefaultFolder();
  const std::string& Folder() const { return folder_; }

  /// Ids of the stored tasks, in no particular order.
  std::vector<std::string> Ids() const;
  std::string NewId() const;
  bool Exists(const std::string& id) const;
  TTaskDefinition LoadDefinition(const std::string& id) const;
  void SaveDefinition(const std::string& id, const TTaskDefinition& def);
  TTaskState LoadState(const std::string& id) const;
  /// Whether the runner or the window has set up the task's state (a task written by hand has none).
  bool HasState(const std::string& id) const;
  /// Whether the task file was changed after its state was written (edited by hand since).
  bool EditedSinceState(const std::string& id) const;
  void SaveState(const std::string& id, const TTaskState& state);
  /// Removes the task's files; raises when the definition cannot be removed.
  void Delete(const std::string& id);
  /// The task's lock, or nothing when another process holds it.
  std::unique_ptr<TTaskLock> TryLock(const std::string& id);
  /// The file that keeps the output of the task's last run.
  std::string OutputFile(const std::string& id) const;
  /// The file that keeps the task's last runs, each with its time, exit code and output.
  std::string RunsFile(const std::string& id) const;
  /// Adds a run to the task's record of runs, which keeps the newest kKeptRuns.
  void AddRun(const std::string& id, const TTaskRunRecord& run);
  /// The kept runs, oldest first; none when the task never ran.
  std::vector<TTaskRunRecord> LoadRuns(const std::string& id) const;
  /// The start of the newest run the person has seen in the task list; 0 when none.
  time_t LoadSeen(const std::string& id) const;
  void SaveSeen(const std::string& id, time_t lastRun);

  static constexpr size_t kKeptRuns = 50;
  static constexpr size_t kRunOutputBytes = 4096;

private:
  std::string PathOf(const std::string& id, const char* ext) const;
  std::string folder_;
};

}  // namespace lds
