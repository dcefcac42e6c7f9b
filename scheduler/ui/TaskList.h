// The task list window: the user's scheduled tasks with their schedule, run times and status, and
// the commands to create, run, delete and edit them.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "scheduler/TaskSched.h"

class QAction;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace lds {

/// Where the task windows keep their tasks (the user's store and crontab unless a test points them
/// elsewhere).
TSchedulerPlatform& TaskWindowsPlatform();

class TTaskListForm : public QDialog {
  Q_OBJECT
public:
  /// Connects to the task store and lists its tasks; raises when the store can not be opened.
  explicit TTaskListForm(QWidget* parent = nullptr);
  ~TTaskListForm() override;

  void TaskSchedulerRefresh();
  void FillTaskItem(QTreeWidgetItem* row);
  /// The new-task wizard with the program preset; the list is rebuilt afterwards in any case, with
  /// the new task selected.
  void NewTaskForApplication(const std::string& programFile);
  /// Runs the selected tasks; their rows follow each run's start and end.
  void RunSelected();
  void DeleteSelected();
  void ShowProperties();
  /// Properties needs exactly one selected row; Run and Delete at least one.
  void UpdateActions();
  /// The task of the row, looked up afresh (nothing when it is gone): rows keep the task's id,
  /// never an item that a refresh may have freed.
  TTaskItem* ItemOfRow(QTreeWidgetItem* row);
  /// The text of the Status column: the state, and whether the last run, or one since the person
  /// last looked, failed.
  static std::string StatusText(const TTaskItem& item);

  std::unique_ptr<TTaskScheduler> Scheduler;
  QToolBar* ToolBar;
  QLabel* pnlTarget;
  /// Why no task would start at its time (no cron daemon, a runner gone); hidden when nothing stands in the way.
  QLabel* lblCronWarning;
  QTreeWidget* ListView;
  QStatusBar* StatusBar1;
  QMenu *popSelected, *popView;
  QAction *acRefresh, *acProperties, *acNew, *acRun, *acDelete, *acClose;
  /// Watches the task store, so the runs cron starts show as they start and end, and tasks written
  /// while the list is open (another window, another program, by hand) are listed at once.
  QFileSystemWatcher* RunWatcher = nullptr;
  /// Looks again, every few seconds, at what stands in the way of the tasks' starts (the cron daemon
  /// stopped or started, the crontab changed).
  QTimer* CronWatch = nullptr;
  /// Shows what stands in the way of the tasks' starts now; hides the warning when nothing does.
  void UpdateCronWarning();

private:
  void WatchRuns();
  /// Refills every row from its task's files, keeping the rows and the selection; a task added or
  /// removed since lists the tasks anew, keeping the selection.
  void FillRows();
  /// Makes the task's row the current and only selected one.
  void SelectTask(const std::string& id);
  /// The runs the rows show are seen: a failure among them is not announced again.
  void MarkRunsSeen();
};

/// The task list window, shown modally (the main window's "Scheduled Tasks").
void ShowTaskListWindow(QWidget* parent);

}  // namespace lds
