// Task list window: actions, the list and its rows.
#include "scheduler/ui/TaskList.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include <QAction>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "core/ui/USlotGuard.h"
#include "scheduler/ui/AccountDetails.h"
#include "scheduler/ui/Props.h"
#include "scheduler/ui/TaskWizard.h"

namespace lds {
namespace {

// Shows the scheduler's tasks as rows of a tree and lets the user create, run, edit and delete
// them. A row keeps its task's id in the name column, and ItemOfRow turns that id back into an
// item whenever one is needed, because a scheduler refresh may free the items.
// TaskSchedulerRefresh rebuilds the rows, FillTaskItem writes the texts of one row, and FillRows
// picks between the two when the store folder changes. The commands run inside GuardSlot, and
// UpdateActions follows the selection. The enumerators are column indexes, so their order has to
// match the header labels set in the constructor.
enum TColumn { colName, colSchedule, colNext, colLast, colStatus, colCreator, colResult };

// The ts and ts2 values share texts where they mean the same state. A value without a case leaves
// the switch and reads "Unknown".
const char* StatusName(TTaskStatus status) {
  switch (status) {
    case tsReady: return "Ready";
    case tsRunning: return "Running";
    case tsDisabled: return "Disabled";
    case tsHasNotRun: return "Has not run";
    case tsNoMoreRuns: return "No more runs";
    case tsNotScheduled: return "Not scheduled";
    case tsTerminated: return "Terminated";
    case tsNoValidTriggers: return "No valid triggers";
    case ts2Unknown: return "Unknown";
    case ts2Disabled: return "Disabled";
    case ts2Queued: return "Queued";
    case ts2Ready: return "Ready";
    case ts2Running: return "Running";
  }
  return "Unknown";
}

// A value of 1.0 or less counts as no run at all, so 0 gives "Never" instead of a date at the
// start of the calendar.
std::string RunTimeText(TDateTime value) {
  return value > 1.0 ? FormatDateTime("yyyy-mm-dd hh:nn:ss", value) : std::string("Never");
}

// The hint is split at the first bar: "Run|Runs the task immediately" gives the tooltip "Run" and
// the status tip "Runs the task immediately". Without a bar the whole hint serves as both. Adding
// the action to the owner lets its shortcut work in the window even without a button for it.
QAction* NewAction(QWidget* owner, const char* name, const char* caption, const char* hint) {
  auto* action = Named(name, new QAction(caption, owner));
  std::string text = hint;
  size_t bar = text.find('|');
  action->setToolTip(QString::fromStdString(text.substr(0, bar)));
  action->setStatusTip(QString::fromStdString(bar == std::string::npos ? text : text.substr(bar + 1)));
  owner->addAction(action);
  return action;
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zero at its end survives and the name stays
  // terminated even when it is cut short.
  return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string("this computer");
}

// The last column's texts keep a margin from the list's edge, as the columns before keep one from the next.
class TEdgeMarginDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // A column sized to its contents asks the delegate for the width, so widening the hint widens
  // the column; the height is left as it was.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + EdgeMargin(option.fontMetrics), size.height()};
  }
  // Used for both the cells and the header caption, so the two keep the same margin. With an
  // average character of 7 pixels it is 14.
  static int EdgeMargin(const QFontMetrics& metrics) { return 2 * metrics.averageCharWidth(); }
};

}  // namespace

// Built on the first call and then shared: a change made through the returned reference is seen by
// windows opened later.
TSchedulerPlatform& TaskWindowsPlatform() {
  static TSchedulerPlatform platform;
  return platform;
}

// Activating the scheduler happens outside GuardSlot, so an error there leaves the constructor and
// no window appears. The widgets are built next, then the signals are connected, and the first
// listing comes last because it writes into the labels and the list.
TTaskListForm::TTaskListForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TaskListForm");
  setWindowTitle("Task Scheduler");
  Scheduler = std::make_unique<TTaskScheduler>(TaskWindowsPlatform());
  Scheduler->SetActive(true);

  acRefresh = NewAction(this, "acRefresh", "Refresh", "Refresh|Refreshes the task list");
  acProperties = NewAction(this, "acProperties", "Properties", "Properties|Displays Properties Dialog");
  acNew = NewAction(this, "acNew", "New Task", "New|Creates a new task");
  acRun = NewAction(this, "acRun", "Run", "Run|Runs the task immediately");
  acDelete = NewAction(this, "acDelete", "Delete", "Delete|Deletes the selected task(s)");
  // The key works without a menu being open because NewAction has added the action to the form
  // itself.
  acDelete->setShortcut(QKeySequence::Delete);
  acClose = NewAction(this, "acClose", "Close", "Close|Closes the application");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  ToolBar = Named("ToolBar", new QToolBar(this));
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar->setIconSize(QSize(24, 24));
  ToolBar->addAction(acNew);
  ToolBar->addSeparator();
  ToolBar->addAction(acRun);
  ToolBar->addSeparator();
  ToolBar->addAction(acDelete);
  ToolBar->addAction(acProperties);
  ToolBar->addSeparator();
  ToolBar->addAction(acRefresh);
  outer->addWidget(ToolBar);
  pnlTarget = NewLabel(this, "pnlTarget");
  pnlTarget->setAutoFillBackground(true);
  pnlTarget->setBackgroundRole(QPalette::Mid);
  QFont bold = pnlTarget->font();
  bold.setBold(true);
  pnlTarget->setFont(bold);
  outer->addWidget(pnlTarget);
  lblCronWarning = NewLabel(this, "lblCronWarning");
  lblCronWarning->setWordWrap(true);
  lblCronWarning->setContentsMargins(6, 4, 6, 4);
  lblCronWarning->hide();
  outer->addWidget(lblCronWarning);
  ListView = Named("ListView", new QTreeWidget(this));
  ListView->setRootIsDecorated(false);
  // Several rows can be selected at once, which Run and Delete work through; ShowProperties turns
  // away anything but one.
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With this policy the list emits customContextMenuRequested, which is where the menu to show is
  // chosen below.
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView->setHeaderLabels({"Name", "Schedule", "Next Run Time", "Last Run Time", "Status", "Creator", "Last Result"});
  // Times, states and results are shown whole; the name takes what is left and is elided.
  QHeaderView* header = ListView->header();
  // A stretched last section would override the content width given to the result column and take
  // room from the name.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(colName, QHeaderView::Stretch);
  ListView->setColumnWidth(colSchedule, 200);
  for (int column : {colNext, colLast, colStatus, colCreator, colResult})
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // A view does not own its delegate, so the list is made the delegate's parent and frees it.
  ListView->setItemDelegateForColumn(colResult, new TEdgeMarginDelegate(ListView));
  const QFontMetrics captionMetrics(header->font());
  // The caption needs the same edge margin as the cells, or a column of short results would be
  // sized tightly to the caption. A caption of 70 pixels with a header margin of 4 and an edge
  // margin of 14 asks for 70 + 8 + 14 = 92.
  ListView->headerItem()->setSizeHint(
      colResult, QSize(captionMetrics.horizontalAdvance(ListView->headerItem()->text(colResult)) +
                           2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                           TEdgeMarginDelegate::EdgeMargin(captionMetrics),
                       header->sizeHint().height()));
  outer->addWidget(ListView, 1);
  StatusBar1 = Named("StatusBar1", new QStatusBar(this));
  outer->addWidget(StatusBar1);

  popSelected = Named("popSelected", new QMenu(this));
  popSelected->addAction(acRun);
  popSelected->addSeparator();
  popSelected->addAction(acDelete);
  popSelected->addAction(acProperties);
  popView = Named("popView", new QMenu(this));
  popView->addAction(acNew);
  popView->addSeparator();
  popView->addAction(acRefresh);
  resize(980, 420);

  // Wraps a member function so that an exception it throws ends in GuardSlot and does not travel
  // through Qt's signal code. The action and the function pointer are small values, and the inner
  // lambda copies the pointer because it outlives this constructor.
  auto guarded = [this](QAction* action, void (TTaskListForm::*body)()) {
    connect(action, &QAction::triggered, this, [this, body] { GuardSlot([this, body] { (this->*body)(); }); });
  };
  guarded(acRefresh, &TTaskListForm::TaskSchedulerRefresh);
  guarded(acProperties, &TTaskListForm::ShowProperties);
  guarded(acRun, &TTaskListForm::RunSelected);
  guarded(acDelete, &TTaskListForm::DeleteSelected);
  connect(acNew, &QAction::triggered, this, [this] { GuardSlot([this] { NewTaskForApplication(""); }); });
  // Closing a visible dialog rejects it, which emits finished, so the runs are marked as seen on
  // this way out too.
  connect(acClose, &QAction::triggered, this, &QDialog::close);
  connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TTaskListForm::UpdateActions);
  // A double click with Ctrl held can leave no row or several rows selected. The actions are
  // brought up to date first, and Properties then opens only if it is enabled.
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
    UpdateActions();
    if (acProperties->isEnabled()) acProperties->trigger();
  });
  connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdateActions();
    // With no row selected the menu offers New and Refresh, otherwise the commands that act on
    // tasks.
    QMenu* menu = ListView->selectedItems().isEmpty() ? popView : popSelected;
    // The position is given in the viewport's coordinates; mapping it from the list itself would
    // shift the menu by the header's height.
    menu->popup(ListView->viewport()->mapToGlobal(pos));
  });
  connect(this, &QDialog::finished, this, [this] { GuardSlot([this] { MarkRunsSeen(); }); });
  // The window opens even when the first listing fails; the error is reported.
  GuardSlot([this] {
    // If the listing throws, WatchRuns is not reached. RunSelected calls it again, so watching can
    // still begin later.
    TaskSchedulerRefresh();
    WatchRuns();
  });
  UpdateActions();
}

TTaskListForm::~TTaskListForm() = default;

// Empties the list before the scheduler re-reads its tasks, so if the refresh throws, no rows are
// left over from the old state. Items and rows fetched before this call must not be used after it.
// The selection is lost as well; callers that need it keep ids and select again.
void TTaskListForm::TaskSchedulerRefresh() {
  ListView->clear();
  pnlTarget->setText(QString::fromStdString(" Scheduled tasks on " + HostName()));
  Scheduler->Refresh();
  UpdateCronWarning();
  for (int i = 0; i < Scheduler->Count(); ++i) {
    TTaskItem& item = Scheduler->Items(i);
    auto* row = new QTreeWidgetItem(ListView);
    row->setText(colName, QString::fromStdString(item.Name()));
    // The id has to be in place before FillTaskItem, which finds the task through it.
    row->setData(colName, Qt::UserRole, QString::fromStdString(item.Id()));
    FillTaskItem(row);
  }
  UpdateActions();
}

void TTaskListForm::UpdateCronWarning() {
  std::string warning = Scheduler->CronWarning();
  lblCronWarning->setText(QString::fromStdString(warning));
  lblCronWarning->setVisible(!warning.empty());
}

// Searches the scheduler's items one after another and returns the first with the row's id. The
// pointer holds until the next scheduler refresh, so callers fetch it anew and must be ready for
// null.
TTaskItem* TTaskListForm::ItemOfRow(QTreeWidgetItem* row) {
  std::string id = row->data(colName, Qt::UserRole).toString().toStdString();
  for (int i = 0; i < Scheduler->Count(); ++i)
    if (Scheduler->Items(i).Id() == id) return &Scheduler->Items(i);
  return nullptr;
}

std::string TTaskListForm::StatusText(const TTaskItem& item) {
  std::string text = StatusName(item.Status());
  // A task in this state gets no remark about failures, as the exit code would speak of a run
  // before the present one.
  if (item.Status() == ts2Running) return text;
  // The exit code counts only when a run time is recorded. A last run with code 3 gives "Ready
  // (last run failed)"; if the last run succeeded but an earlier unseen one failed, the second
  // remark is used instead.
  if (item.MostRecentRunTime() > 1.0 && item.ExitCode() != 0)
    text += " (last run failed)";
  else if (!item.FailedRunsNotSeen().empty())
    text += " (a run failed since you last looked)";
  return text;
}

// Goes by the rows, not by the scheduler's items, so a task whose row is not in the list keeps its
// unseen failures.
void TTaskListForm::MarkRunsSeen() {
  for (int i = 0; i < ListView->topLevelItemCount(); ++i)
    if (TTaskItem* item = ItemOfRow(ListView->topLevelItem(i))) item->MarkRunsSeen();
}

// Rewrites the texts of an existing row and leaves its selection alone, which lets FillRows call
// it while the user works in the list. When the task is gone the row keeps its old texts.
void TTaskListForm::FillTaskItem(QTreeWidgetItem* row) {
  TTaskItem* item = ItemOfRow(row);
  if (!item) return;
  item->Activate();
  row->setIcon(colName, QFileIconProvider().icon(QFileIconProvider::File));
  row->setText(colSchedule, QString::fromStdString(item->TriggerString()));
  row->setText(colNext, QString::fromStdString(RunTimeText(item->NextRunTime())));
  row->setText(colLast, QString::fromStdString(RunTimeText(item->MostRecentRunTime())));
  row->setText(colStatus, QString::fromStdString(StatusText(*item)));
  row->setText(colCreator, QString::fromStdString(item->Creator()));
  std::string result;
  // The result stays empty for a task that has never run or is running now. Otherwise a code of 2
  // reads "Exit code 2", or the recorded result followed by "(exit code 2)".
  if (item->MostRecentRunTime() > 1.0 && item->Status() != ts2Running) {
    result = "Exit code " + std::to_string(item->ExitCode());
    if (!item->LastResult().empty())
      result = item->LastResult() + " (exit code " + std::to_string(item->ExitCode()) + ")";
  }
  // Failures before the last run that the person has not seen yet: a success does not hide them.
  std::vector<TTaskRunRecord> failed = item->FailedRunsNotSeen();
  // When the last run failed, it is the newest of these records and its exit code already stands
  // in the result, so it is taken off. Failures at 10:00 and 11:00, with 11:00 the last run, leave
  // one earlier failure to report. The emptiness test comes first because pop_back needs an
  // element.
  if (!failed.empty() && item->ExitCode() != 0 && item->Status() != ts2Running) failed.pop_back();
  if (!failed.empty()) {
    // The separator is added only after an existing text. The run's recorded time is converted to
    // the scheduler's zone, and the runs file is named so that the user can look up the details.
    result += std::string(result.empty() ? "" : "; ") +
              (failed.size() == 1 ? std::string("an earlier run failed")
                                  : std::to_string(failed.size()) + " earlier runs failed") +
              " since you last looked (the last at " + RunTimeText(TaskLocalTime(failed.back().At, Scheduler->Zone())) +
              ", exit code " + std::to_string(failed.back().ExitCode) + "): see " +
              Scheduler->Store().RunsFile(item->Id());
  }
  // The reason for a skip goes first, since it is newer news than the run; the earlier text
  // follows after "last run:" if there is one.
  if (!item->Skipped().empty()) result = item->Skipped() + (result.empty() ? "" : "; last run: " + result);
  row->setText(colResult, QString::fromStdString(result));
  row->setToolTip(colResult, QString::fromStdString(result));  // a skip's reason is longer than the column
  item->Deactivate(false);
}

void TTaskListForm::NewTaskForApplication(const std::string& programFile) {
  TTaskItem* added = nullptr;
  try {
    added = ExecuteNewTaskWizard(*Scheduler, programFile, this);
  } catch (...) {
    // The list is rebuilt even when the wizard fails, as it may have changed the scheduler by
    // then. The exception then goes on to the caller.
    TaskSchedulerRefresh();
    throw;
  }
  // The wizard may have refreshed the scheduler, freeing the items: the rows are rebuilt in any case,
  // and the new task's row is the one selected, so Run, Delete and Properties act on it at once.
  std::string id = added ? added->Id() : std::string();
  // The id was copied beforehand, because this call may free the item that the wizard returned.
  TaskSchedulerRefresh();
  if (!id.empty()) SelectTask(id);
}

// Finds the row by id, makes it current and scrolls to it. An id without a row leaves nothing
// selected, and the actions are then disabled.
void TTaskListForm::SelectTask(const std::string& id) {
  ListView->clearSelection();
  for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListView->topLevelItem(i);
    if (row->data(colName, Qt::UserRole).toString().toStdString() != id) continue;
    ListView->setCurrentItem(row);
    row->setSelected(true);
    ListView->scrollToItem(row);
  }
  UpdateActions();
}

void TTaskListForm::RunSelected() {
  // Watching starts before the first task does, so that the store changes made by these runs are
  // noticed.
  WatchRuns();
  for (QTreeWidgetItem* row : ListView->selectedItems()) {
    TTaskItem* item = ItemOfRow(row);
    if (!item) continue;
    item->Activate();
    // A runner moved away is a plain refusal, said with its reason; the other tasks still run.
    SchedulerRefused(this, [item] { item->Run(); });
    item->Deactivate(false);
    // The row is refilled at once, after a refusal as well, without waiting for the folder
    // watcher.
    FillTaskItem(row);
  }
}

// Can be called repeatedly: once the watcher exists, later calls return at once and no second
// timer is made. Both objects belong to the form and end with it.
void TTaskListForm::WatchRuns() {
  // The runner records a run's start and end in the store; each write there refills the rows, so
  // "Last Run Time" and the result follow the run without a Refresh (and the selection stays).
  if (RunWatcher) return;
  RunWatcher = new QFileSystemWatcher(this);
  RunWatcher->setObjectName("RunWatcher");
  // The folder is watched, not single files, so tasks that are added or removed are noticed too.
  RunWatcher->addPath(QString::fromStdString(Scheduler->Store().Folder()));
  connect(RunWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { GuardSlot([this] { FillRows(); }); });
  CronWatch = new QTimer(this);
  CronWatch->setObjectName("CronWatch");
  // The cron daemon can stop without a change in the store folder, which the watcher would miss,
  // so the warning is also renewed every 5000 milliseconds.
  CronWatch->setInterval(5000);
  connect(CronWatch, &QTimer::timeout, this, [this] { GuardSlot([this] { UpdateCronWarning(); }); });
  CronWatch->start();
}

void TTaskListForm::FillRows() {
  std::vector<std::string> stored = Scheduler->Store().Ids();
  // Ids are collected before anything is rebuilt, because a refresh deletes the rows and their
  // selection with them.
  std::set<std::string> listed, selected;
  for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListView->topLevelItem(i);
    std::string id = row->data(colName, Qt::UserRole).toString().toStdString();
    listed.insert(id);
    if (row->isSelected()) selected.insert(id);
  }
  // Comparing sets ignores order. With rows a and b and the same two ids stored, the rows are
  // refilled in place; once c is stored as well, the list is rebuilt.
  if (std::set<std::string>(stored.begin(), stored.end()) == listed) {
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) FillTaskItem(ListView->topLevelItem(i));
    return;
  }
  TaskSchedulerRefresh();
  for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListView->topLevelItem(i);
    // An id that was selected but has since been removed matches no row and simply drops out.
    row->setSelected(selected.count(row->data(colName, Qt::UserRole).toString().toStdString()) > 0);
  }
  UpdateActions();
}

void TTaskListForm::DeleteSelected() {
  if (ListView->selectedItems().isEmpty()) return;
  // Any answer other than Yes, closing the question included, leaves the tasks alone.
  if (DialogService().Confirm(this, "Are you sure you want to delete the selected task(s)?", false) !=
      TDialogAnswer::Yes)
    return;
  std::string failures;
  // Runs from the bottom up because deleting a row moves the later ones up: with row 2 deleted,
  // row 3 becomes row 2, and that index has been dealt with already.
  for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* row = ListView->topLevelItem(i);
    if (!row->isSelected()) continue;
    TTaskItem* item = ItemOfRow(row);
    std::string name = row->text(colName).toStdString();
    try {
      // A task that is already gone needs no deleting, and just its row is removed. If DeleteTask
      // throws, the row stays, the error is noted and the loop goes on with the next row.
      if (item) Scheduler->DeleteTask(item->Name());
      delete row;
    } catch (const std::exception& e) {
      failures += "\n" + name + ": " + e.what();
    }
  }
  if (failures.empty()) return;
  // What is really left is listed again before the failures are reported.
  GuardSlot([this] { TaskSchedulerRefresh(); });
  DialogService().ShowError(this, "These tasks could not be deleted:" + failures);
}

// On OK the one row is refilled in place, so the selection is kept. On any other outcome the list
// is rebuilt.
void TTaskListForm::ShowProperties() {
  QList<QTreeWidgetItem*> rows = ListView->selectedItems();
  if (rows.size() != 1) return;
  TTaskItem* item = ItemOfRow(rows[0]);
  if (!item) return;
  if (ShowTaskProperties(*item, this)) {
    FillTaskItem(rows[0]);
    return;
  }
  // The dialog may have re-read the task: the list is read afresh, and the task stays selected.
  std::string id = rows[0]->data(colName, Qt::UserRole).toString().toStdString();
  // The id was read from the row before this call, which deletes the row.
  TaskSchedulerRefresh();
  SelectTask(id);
}

// New, Refresh and Close do not depend on the selection and are not touched here.
void TTaskListForm::UpdateActions() {
  int selected = static_cast<int>(ListView->selectedItems().size());
  acProperties->setEnabled(selected == 1);
  acRun->setEnabled(selected > 0);
  acDelete->setEnabled(selected > 0);
}

// The form lives on the stack, so its scheduler, watcher and timer are gone when the modal run
// returns.
void ShowTaskListWindow(QWidget* parent) {
  TTaskListForm form(parent);
  ExecModal(form);
}

}  // namespace lds
