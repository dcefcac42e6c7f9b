// The task list with four tasks (one never run, one with two triggers, one disabled, one whose start was skipped), each
// page of the new-task wizard, the pages of the properties dialog and the account dialog. The tasks live in a scratch
// store, and /bin/true stands in for crontab, so no user's crontab changes.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "Shots.h"
#include "core/ui/UFileNameEdit.h"
#include "scheduler/ui/AccountDetails.h"
#include "scheduler/ui/Props.h"
#include "scheduler/ui/TaskList.h"
#include "scheduler/ui/TaskTriggerPanels.h"
#include "scheduler/ui/TaskWizard.h"

namespace lds {

namespace {

// A program of the scratch folder for a task to run: a task's program must be there when it is saved.
std::string SampleProgram(const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name + ".sh";
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before its permissions change. It holds only the interpreter line and does nothing
  // when run.
  std::ofstream(path) << "#!/bin/sh\n";
  // A new file has no execute bit; this replaces its mode with read, write and execute for the
  // owner alone.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Builds one task with a trigger for each kind, then writes its run history straight into the
// store, as no task really runs here.
void SaveSampleTask(TTaskScheduler& s, const std::string& programs, const std::string& name,
                    const std::vector<TTriggerType>& kinds, bool enabled, time_t lastRun, int exitCode,
                    const std::string& skipped = "") {
  TTaskItem* item = s.CreateNewItem(name);
  item->SetApplicationName(SampleProgram(programs, name));
  item->SetCreator("analyst");
  item->SetEnabled(enabled);
  for (TTriggerType kind : kinds) {
    TTrigger* t = item->Triggers().Add(kind);
    t->SetBeginDate(EncodeDate(2026, 1, 5));
    // Weekly triggers start at 06:30 and the others at 02:30, so a task with both kinds shows two
    // different times.
    t->SetStartTime(EncodeTime(kind == ttWeekly ? 6 : 2, 30, 0, 0));
    // Two bits are set, 2 + 32 = 34, and every trigger gets them whatever its kind.
    t->Details().DaysOfTheWeek = 2 | 32;
    t->Details().WeeksInterval = 1;
  }
  item->Deactivate(true);
  // With lastRun 0 and no skipped text nothing is written, which leaves the task as one that has
  // never run.
  if (lastRun || !skipped.empty()) {
    // The state is loaded first so that fields not set here keep their values when it is saved.
    TTaskState state = s.Store().LoadState(item->Id());
    state.LastRunTime = lastRun;
    state.LastExitCode = exitCode;
    state.Skipped = skipped;
    s.Store().SaveState(item->Id(), state);
  }
}

}  // namespace

bool ShootTaskWindows(const QString& folder) {
  QTemporaryDir scratch;
  TSchedulerPlatform& platform = TaskWindowsPlatform();
  platform.StoreFolder = (scratch.path() + "/tasks").toStdString();
  platform.CrontabProgram = "/bin/true";
  const std::string programs = (scratch.path() + "/Documents/Lodestrand").toStdString();
  bool ok = true;
  {
    // The block ends this scheduler before the list window opens its own on the same store.
    TTaskScheduler s(platform);
    s.SetActive(true);
    // Last runs are Unix seconds: 1767576600 is 2026-01-05 01:30 UTC, and 1767335400 below is
    // 2026-01-02 06:30 UTC.
    SaveSampleTask(s, programs, "customers nightly", {ttDaily}, true, 1767576600, 0);
    SaveSampleTask(s, programs, "orders twice a week", {ttDaily, ttWeekly}, true, 0, 0);
    SaveSampleTask(s, programs, "products archive", {ttWeekly}, false, 1767335400, 1);
    SaveSampleTask(s, programs, "stock check", {ttDaily}, true, 1767576600, 0,
                   "Skipped the start of 2026-01-06 02:30: it was missed by more than a minute, and the task may "
                   "not start late");
  }
  {
    TTaskListForm list;
    ok &= SaveShot(&list, folder, "TTaskListForm", QSize(900, 300));

    TNewTaskWizard wizard(*list.Scheduler);
    // The fields and result labels are filled directly instead of stepping through the wizard, so
    // the texts here must agree with each other by hand.
    wizard.edtApplicationName->SetFileName(SampleProgram(programs, "customers"));
    wizard.edtTaskName->setText("customers nightly");
    wizard.ComboBox1->setCurrentIndex(1);
    wizard.Panels->ShowKind(ttDaily);
    wizard.lblTaskResult->setText("customers nightly");
    wizard.lblTaskNextTime->setText("At 02:30:00 every day");
    for (int i = 0; i < wizard.PageControl->count(); ++i) {
      QWidget* page = wizard.PageControl->widget(i);
      wizard.PageControl->setCurrentIndex(i);
      wizard.UpdateButtons();
      ok &= SaveShot(&wizard, folder, "TNewTaskWizard-" + QString::number(i + 1) + "-" + page->objectName(),
                     QSize(520, 400));
    }

    // Indexes start at 0, so this is the second task of the list, and at least two must have been
    // saved.
    TTaskItem& task = list.Scheduler->Items(1);
    TPropsDlg props(task);
    task.Activate();
    props.Load();
    for (int i = 0; i < props.PageControl->count(); ++i) {
      props.PageControl->setCurrentIndex(i);
      ok &= SaveShot(&props, folder, "TPropsDlg-" + QString::number(i + 1) + "-" + props.PageControl->tabText(i),
                     QSize(560, 540));
    }
  }
  TfrmTaskAccount account;
  account.edUserName->setText(QString::fromStdString(TaskUserName()));
  ok &= SaveShot(&account, folder, "TfrmTaskAccount", QSize(420, 220));
  // Puts default settings back, since the scratch folder they point to is deleted when this
  // function returns.
  platform = TSchedulerPlatform();
  return ok;
}

}  // namespace lds
