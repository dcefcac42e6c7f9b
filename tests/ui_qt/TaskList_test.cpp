// The scheduled-task windows driven as a user drives them: a saved session becomes a daily task
// through "Save && Make Batch File" and "Create && Schedule Task", the runner runs it headless at its
// time, the list shows the run, the properties dialog moves the schedule and deleting the last task
// removes the crontab block. Once against a crontab stub, once against Debian's crontab.
#include "scheduler/ui/TaskList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "CrontabStub.h"
#include "TempHome.h"
#include "DialogTestSupport.h"
#include "WizardFixture.h"
#include "core/UFileUtils.h"
#include "core/ui/USlotGuard.h"
#include "mongo/UMongoLogon.h"
#include "scheduler/TaskCron.h"
#include "scheduler/ui/AccountDetails.h"
#include "scheduler/ULogonBatchOptions.h"
#include "scheduler/ui/Props.h"
#include "scheduler/ui/TaskTriggerPanels.h"
#include "scheduler/ui/TaskWizard.h"
#include "scheduler/ui/ULogonBatchFileCreateDlg.h"
#include "scheduler/ui/ULogonBatchFileCreator.h"

namespace lds {
namespace {

namespace fs = std::filesystem;
using test::Child;

// The columns of a row as the user reads them.
struct TRow {
  std::string Name, Schedule, Next, Last, Status, Creator, Result;
};

std::vector<TRow> Rows(TTaskListForm& form) {
  std::vector<TRow> rows;
  for (int i = 0; i < form.ListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* r = form.ListView->topLevelItem(i);
    auto t = [r](int c) { return r->text(c).toStdString(); };
    rows.push_back({t(0), t(1), t(2), t(3), t(4), t(5), t(6)});
  }
  return rows;
}

void ClickButton(QWidget* w, const char* name) {
  auto* button = Child<QPushButton>(w, name);
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
  QTest::mouseClick(button, Qt::LeftButton);
}

void ChooseEntry(QComboBox* box, const QString& text) {
  int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Selects the rows of the names by clicking them, Ctrl held after the first.
void SelectRows(TTaskListForm& form, const std::vector<std::string>& names) {
  form.ListView->clearSelection();
  bool first = true;
  for (const std::string& name : names) {
    auto found = form.ListView->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    QRect rect = form.ListView->visualItemRect(found[0]);
    QTest::mouseClick(form.ListView->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                      rect.center());
    first = false;
  }
}

// A task of /bin/true saved through the scheduler, with triggers at 03:00 (weekly ones on Mondays).
void Save(TTaskScheduler& s, const std::string& name, const std::vector<TTriggerType>& kinds, bool enabled) {
  TTaskItem* item = s.CreateNewItem(name);
  item->SetApplicationName("/bin/true");
  item->SetCreator("ana");
  item->SetEnabled(enabled);
  for (TTriggerType kind : kinds) {
    TTrigger* t = item->Triggers().Add(kind);
    t->SetBeginDate(EncodeDate(2024, 1, 1));
    t->SetStartTime(EncodeTime(3, 0, 0, 0));
    t->Details().DaysOfTheWeek = 2;
  }
  item->Deactivate(true);
}

QString HhMm(const QTime& t) { return t.toString("HH:mm:00"); }

// The instant of a wall-clock time in the machine's zone, where schedules are read.
time_t MachineTime(int year, int month, int day, int hour, int minute) {
  return LocalTimeToInstant(year, month, day, hour, minute, TTaskZone::Machine());
}

class TTaskWindows_test : public test::TWizardFixture {
protected:
  TTaskWindows_test() : Folder(lds::testing::NewTestFolder()) {
    Home = Folder + "/home";
    fs::create_directories(Home);
    Stub = test::MakeCrontabStub(Folder);
    test::WriteFileBytes(Stub.Store, test::ForeignCrontab());
    TSchedulerPlatform& platform = TaskWindowsPlatform();
    platform.StoreFolder = Folder + "/tasks";
    platform.CrontabProgram = Stub.Program;
    platform.RunnerProgram = test::BinDir() + "/lodestrand-tasks";
    platform.CronRunning = [] { return true; };
    SetSlotExceptionHandler([this](const std::string& message) { Errors.push_back(message); });
  }
  ~TTaskWindows_test() override {
    TaskWindowsPlatform() = TSchedulerPlatform();
    SetSlotExceptionHandler(nullptr);
  }

  // Fills the wizard for a daily task at the time and finishes it; a time of the day already passed
  // today (or within the minute) starts tomorrow, as a person would choose it.
  static void FillDailyWizard(QDialog& d, const std::string& name, const QTime& at) {
    auto& w = dynamic_cast<TNewTaskWizard&>(d);
    ClickButton(&w, "btnNext");  // program page, as proposed
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsTaskName);
    QTest::keyClicks(w.edtTaskName, QString::fromStdString(name));
    ChooseEntry(w.ComboBox1, "Daily");
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsTriggerDetails);
    ASSERT_TRUE(w.Panels->pnlDaily->isVisibleTo(&w));
    w.Panels->dtStartTimeDaily->setTime(at);
    QDateEdit* day = w.Panels->dtStartDateDaily;
    if (QDateTime(day->date(), at) <= QDateTime::currentDateTime().addSecs(60)) day->setDate(day->date().addDays(1));
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsAccountInfo);
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsFinished);
    EXPECT_EQ(w.btnNext->text().toStdString(), "&Finish");
    EXPECT_EQ(w.lblTaskResult->text().toStdString(), name);
    EXPECT_EQ(w.lblTaskNextTime->text(), "At " + HhMm(at) + " every day");
    ClickButton(&w, "btnNext");
  }

  // The task list window, with `act` run on it while it is shown.
  void WithList(const std::function<void(TTaskListForm&)>& act) {
    Modals.Then([act](QDialog& d) {
      // Shown, so that rows can be clicked where they are drawn.
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, test::kWaitBoundMs));
      act(dynamic_cast<TTaskListForm&>(d));
      d.reject();
    });
    ShowTaskListWindow(nullptr);
  }

  // A scheduler of its own on the windows' store, as a second program would see it.
  std::unique_ptr<TTaskScheduler> Store() {
    auto s = std::make_unique<TTaskScheduler>(TaskWindowsPlatform());
    s->SetActive(true);
    s->Refresh();
    return s;
  }

  // "lodestrand-tasks tick" as cron starts it, its clock set to `now`.
  int Tick(time_t now) {
    std::string out;
    const TSchedulerPlatform& p = TaskWindowsPlatform();
    std::string cmd = "cd / && env -i HOME=" + ShellQuote(Home) +
                      " PATH=/usr/bin:/bin LODESTRAND_TASKS_CRONTAB=" + ShellQuote(p.CrontabProgram) +
                      " LODESTRAND_TASKS_NOW=" + std::to_string(now) + " " + ShellQuote(p.RunnerProgram) + " tick " +
                      ShellQuote(p.StoreFolder) + " </dev/null";
    int rc = test::RunCommand(cmd, &out);
    EXPECT_EQ(out, "") << cmd;
    return rc;
  }

  // The whole road from a saved session to a run task and back to an empty crontab; `crontab` reads
  // the crontab the scheduler writes to.
  void ScheduleRunChangeDelete(const std::function<std::string()>& crontab, const std::string& userCrontab);

  std::string Folder, Home;
  test::TCrontabStub Stub;
  std::vector<std::string> Errors;
};

void TTaskWindows_test::ScheduleRunChangeDelete(const std::function<std::string()>& crontab,
                                                const std::string& userCrontab) {
  ConnectToSampleData("shop");
  std::string session = Folder + "/customers.uld", csv = Folder + "/out/customers.csv";
  fs::create_directories(Folder + "/out");
  test::WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                             "DestType=Csv", "SourceCollection=customers", "IncludeMongoID=1", "DestFile=" + csv,
                             "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(session);

  // Save && Make Batch File, then Create && Schedule Task, then the wizard, then the list.
  TLogonBatchFileCreator creator;
  creator.SourceLogonOption = Source->GetLogon()->GetLogonOption();
  AppSessionManager().BatchFileCreator = &creator;
  SaveDialogAnswers(Folder + "/nightly", "btnBatch");
  Modals.Then([](QDialog& d) {
    auto& batch = dynamic_cast<TLogonBatchFileCreateDlg&>(d);
    batch.BatchOptions.ProgramFile = test::BinDir() + "/lodestrand";
    ClickButton(&batch, "btnScheduleTask");
  });
  QTime at = QTime::currentTime().addSecs(2 * 3600);
  at = QTime(at.hour(), at.minute());
  std::string program;
  Modals.Then([&](QDialog& d) {
    program = dynamic_cast<TNewTaskWizard&>(d).edtApplicationName->FileName();
    FillDailyWizard(d, "Nightly customers", at);
  });
  std::vector<TRow> shown;
  Modals.Then([&](QDialog& d) {
    shown = Rows(dynamic_cast<TTaskListForm&>(d));
    d.reject();
  });
  bool saved = AppSessionManager().SaveAs(*w->Session);
  AppSessionManager().BatchFileCreator = nullptr;
  w->Closing = true;
  ASSERT_TRUE(saved);
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_EQ(Modals.Shown,
            (std::vector<std::string>{"SessionSaveDlg", "LogonBatchFileCreateDlg", "NewTaskWizard", "TaskListForm"}));
  EXPECT_EQ(program, Folder + "/nightly.sh");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Name, "Nightly customers");
  EXPECT_EQ(shown[0].Schedule, "At " + HhMm(at).toStdString() + " every day");
  EXPECT_EQ(shown[0].Last, "Never");
  EXPECT_EQ(shown[0].Status, "Ready");
  EXPECT_EQ(shown[0].Result, "");
  EXPECT_EQ(shown[0].Next.substr(11), HhMm(at).toStdString());

  // The store and the crontab block hold it.
  auto store = Store();
  ASSERT_EQ(store->Count(), 1);
  TTaskItem& task = store->Items(0);
  EXPECT_EQ(task.ApplicationName(), Folder + "/nightly.sh");
  EXPECT_EQ(task.Parameters(), "");
  EXPECT_EQ(task.AccountName(), TaskUserName());
  EXPECT_EQ(crontab(), TCrontab::WithBlock(userCrontab, TCrontab::RunnerLine(TaskWindowsPlatform().RunnerProgram,
                                                                             TaskWindowsPlatform().StoreFolder)));

  // Due: the runner runs the export headless and records the run.
  time_t due = store->Store().LoadState(task.Id()).NextRunTime;
  ASSERT_GT(due, ::time(nullptr));
  EXPECT_EQ(Tick(due - 60), 0);
  EXPECT_FALSE(fs::exists(csv)) << "not due a minute early";
  EXPECT_EQ(Tick(due), 0);
  std::string out = test::ReadText(csv);
  EXPECT_NE(out.find("ana.mueller@example.com"), std::string::npos) << out;
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 2) << out;
  std::string lastRun = QDateTime::fromSecsSinceEpoch(due).toString("yyyy-MM-dd HH:mm:ss").toStdString();
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Last, lastRun);
    EXPECT_EQ(rows[0].Status, "Ready");
    EXPECT_EQ(rows[0].Result, "Exit code 0");
  });

  // A failed run shows in the list with its exit code.
  Server.reset();
  time_t next = Store()->Store().LoadState(task.Id()).NextRunTime;
  EXPECT_EQ(next, due + 24 * 3600);
  EXPECT_EQ(Tick(next), 0);
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, "Ready (last run failed)");
    EXPECT_EQ(rows[0].Result, "Exit code 1");
  });

  // Properties: a new start time, and the next run time follows.
  QTime later = at.addSecs(-3600);
  WithList([&](TTaskListForm& list) {
    Modals.Then([&](QDialog& d) {
      auto& props = dynamic_cast<TPropsDlg&>(d);
      EXPECT_EQ(props.windowTitle().toStdString(), "Nightly customers Properties");
      props.PageControl->setCurrentIndex(1);
      EXPECT_EQ(props.lblLastRunTime->text().toStdString().substr(0, 8),
                QDateTime::fromSecsSinceEpoch(next).toString("HH:mm:ss").toStdString());
      props.Panels->dtStartTimeDaily->setTime(later);
      ClickButton(&props, "btnOK");
    });
    SelectRows(list, {"Nightly customers"});
    ASSERT_TRUE(list.acProperties->isEnabled());
    list.acProperties->trigger();
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Schedule, "At " + HhMm(later).toStdString() + " every day");
    EXPECT_EQ(rows[0].Next.substr(11), HhMm(later).toStdString());
  });
  EXPECT_EQ(Modals.Shown.back(), "PropsDlg") << "no account dialog: there is no account to choose";
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  time_t moved = Store()->Store().LoadState(task.Id()).NextRunTime;
  EXPECT_EQ(QDateTime::fromSecsSinceEpoch(moved).time(), later);
  EXPECT_GT(moved, ::time(nullptr));

  // Deleting the last task removes the block; the user's own lines stay byte for byte.
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Nightly customers"});
    list.acDelete->trigger();
    EXPECT_TRUE(Rows(list).empty());
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_EQ(Store()->Count(), 0);
  EXPECT_EQ(crontab(), userCrontab);
}

TEST_F(TTaskWindows_test, SavedSessionScheduledRunChangedAndDeletedWithTheCrontabStub) {
  ScheduleRunChangeDelete([this] { return test::ReadFileBytes(Stub.Store); }, test::ForeignCrontab());
}

// The same with Debian's crontab for the user running the test; the user's crontab is put back byte
// for byte (or removed when there was none).
TEST_F(TTaskWindows_test, SavedSessionScheduledRunChangedAndDeletedWithDebiansCrontab) {
  std::string before, err;
  int listed = test::RunCommand("{ crontab -l 2>" + ShellQuote(Folder + "/err") + "; }", &before);
  err = fs::exists(Folder + "/err") ? test::ReadText(Folder + "/err") : "";
  ASSERT_TRUE(listed == 0 || err.find("no crontab for") != std::string::npos)
      << "Debian's crontab is needed (package cron): crontab -l failed: " << err;
  bool had = listed == 0;
  struct TRestore {
    std::string Bytes, Folder;
    bool Had;
    ~TRestore() {
      if (Had) {
        test::WriteFileBytes(Folder + "/restore", Bytes);
        test::RunCommand("crontab - <" + ShellQuote(Folder + "/restore"));
      } else {
        test::RunCommand("crontab -r 2>/dev/null");
      }
    }
  } restore{before, Folder, had};
  // The user's own lines while the test runs: what was there, or lines of our making.
  std::string user = had ? before : test::ForeignCrontab();
  if (!had) {
    test::WriteFileBytes(Folder + "/mine", user);
    std::string said;
    ASSERT_EQ(test::RunCommand("crontab - <" + ShellQuote(Folder + "/mine"), &said), 0) << said;
  }
  TaskWindowsPlatform().CrontabProgram = "crontab";
  ScheduleRunChangeDelete(
      [] {
        std::string text;
        test::RunCommand("{ crontab -l 2>/dev/null; }", &text);
        return text;
      },
      user);
  std::string after;
  test::RunCommand("{ crontab -l 2>/dev/null; }", &after);
  EXPECT_EQ(after, user);
}

// After Finish the new task's row is the selected one, so Run, Delete and Properties act on it at once;
// the task wizard opens centred on the window it is started from: the task list, or, through a task
// list not shown yet ("Create && Schedule Task"), the dialog that starts it.
TEST_F(TTaskWindows_test, TheNewTaskIsSelectedAndTheWizardOpensCentredOnItsParent) {
  QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  auto offCentre = [](QWidget& window, QWidget& over) {
    return (window.frameGeometry().center() - over.frameGeometry().center()).manhattanLength();
  };
  auto selected = [](TTaskListForm& list) {
    std::vector<std::string> names;
    for (QTreeWidgetItem* row : list.ListView->selectedItems()) names.push_back(row->text(0).toStdString());
    return names;
  };
  auto actionsOn = [](TTaskListForm& list) {
    return list.acRun->isEnabled() && list.acDelete->isEnabled() && list.acProperties->isEnabled();
  };
  Save(*Store(), "Already there", {ttDaily}, true);
  WithList([&](TTaskListForm& list) {
    list.move(room.topLeft() + QPoint(10, 10));  // the wizard's centre is the list's, not the screen's
    Modals.Then([&](QDialog& d) {
      d.show();
      EXPECT_LE(offCentre(d, list), 2) << "the wizard at " << d.frameGeometry().x() << "," << d.frameGeometry().y();
      FillDailyWizard(d, "Made in the list", QTime(4, 30));
    });
    QTest::mouseClick(list.ToolBar->widgetForAction(list.acNew), Qt::LeftButton);
    EXPECT_EQ(selected(list), std::vector<std::string>{"Made in the list"});
    ASSERT_NE(list.ListView->currentItem(), nullptr);
    EXPECT_EQ(list.ListView->currentItem()->text(0).toStdString(), "Made in the list");
    EXPECT_TRUE(actionsOn(list));
  });
  ASSERT_TRUE(Errors.empty()) << Errors[0];

  QDialog starter;  // stands for the batch-file dialog
  starter.setObjectName("Starter");
  // Larger than the wizard, off the screen's centre: the wizard's centre is the dialog's.
  QSize big(std::min(700, room.width() - 40), std::min(520, room.height() - 40));
  starter.resize(big);
  starter.move(room.left() + room.width() - big.width() - 10, room.top() + room.height() - big.height() - 10);
  starter.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&starter));
  TTaskListForm list(&starter);
  Modals.Then([&](QDialog& d) {
    d.show();
    EXPECT_LE(offCentre(d, starter), 2) << "the wizard at " << d.frameGeometry().x() << "," << d.frameGeometry().y()
                                        << " over a dialog at " << starter.frameGeometry().x() << ","
                                        << starter.frameGeometry().y();
    EXPECT_TRUE(room.contains(d.frameGeometry()));
    FillDailyWizard(d, "Made for a batch file", QTime(5, 0));
  });
  list.NewTaskForApplication("/bin/true");
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_EQ(selected(list), std::vector<std::string>{"Made for a batch file"});
  EXPECT_TRUE(actionsOn(list));
}

// Three tasks as the list shows them: never run, two triggers, none; selections and deleting.
class TTaskListEdges_test : public TTaskWindows_test {
protected:
  TTaskListEdges_test() {
    auto s = Store();
    Save(*s, "Backup", {ttDaily}, true);
    Save(*s, "Twice", {ttDaily, ttWeekly}, true);
    Save(*s, "Unscheduled", {}, false);
  }
};

TEST_F(TTaskListEdges_test, ColumnsSelectionsAndMenus) {
  WithList([&](TTaskListForm& list) {
    EXPECT_EQ(list.windowTitle().toStdString(), "Task Scheduler");
    EXPECT_EQ(list.pnlTarget->text().toStdString().rfind(" Scheduled tasks on ", 0), 0u);
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Name, "Backup");
    EXPECT_EQ(rows[0].Schedule, "At 03:00:00 every day");
    EXPECT_EQ(rows[0].Last, "Never");
    EXPECT_EQ(rows[0].Next.substr(11), "03:00:00");
    EXPECT_EQ(rows[0].Creator, "ana");
    EXPECT_EQ(rows[1].Schedule, "Multiple schedule times");
    EXPECT_EQ(rows[2].Schedule, "Task not scheduled");
    EXPECT_EQ(rows[2].Next, "Never");
    EXPECT_EQ(rows[2].Status, "Disabled");
    EXPECT_FALSE(list.acProperties->isEnabled());
    EXPECT_FALSE(list.acRun->isEnabled());
    SelectRows(list, {"Backup"});
    EXPECT_TRUE(list.acProperties->isEnabled());
    SelectRows(list, {"Backup", "Twice"});
    EXPECT_FALSE(list.acProperties->isEnabled()) << "two rows selected";
    EXPECT_TRUE(list.acRun->isEnabled());
    EXPECT_TRUE(list.acDelete->isEnabled());
    emit list.ListView->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(list.popSelected->isVisible());
    list.popSelected->hide();
    list.ListView->clearSelection();
    emit list.ListView->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(list.popView->isVisible());
    list.popView->hide();
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

TEST_F(TTaskListEdges_test, DeletingThreeAsksOnceAndReportsEachFailure) {
  Dialogs->Answers.push_back(TDialogAnswer::No);
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Backup", "Twice", "Unscheduled"});
    list.acDelete->trigger();
    EXPECT_EQ(Rows(list).size(), 3u) << "answered No";
  });
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  // The crontab can not be read: every task is tried, and each failure is named.
  test::MakeCrontabStub(Folder, true);
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Backup", "Twice"});
    list.acDelete->trigger();
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u) << "the list shows what is left";
    EXPECT_EQ(rows[0].Name, "Unscheduled");
  });
  ASSERT_EQ(Dialogs->Records.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(Dialogs->Records[i].Kind, "Confirm");
    EXPECT_EQ(Dialogs->Records[i].Text, "Are you sure you want to delete the selected task(s)?");
  }
  EXPECT_EQ(Dialogs->Records[2].Kind, "Error");
  const std::string& error = Dialogs->Records[2].Text;
  EXPECT_EQ(error.rfind("These tasks could not be deleted:\n", 0), 0u) << error;
  EXPECT_NE(error.find("\nTwice: Can not read the crontab"), std::string::npos) << error;
  EXPECT_NE(error.find("\nBackup: Can not read the crontab"), std::string::npos) << error;

  Dialogs->Records.clear();
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  test::MakeCrontabStub(Folder);
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Unscheduled"});
    list.acDelete->trigger();
    EXPECT_TRUE(Rows(list).empty());
  });
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Store()->Count(), 0);
  EXPECT_EQ(test::ReadFileBytes(Stub.Store), test::ForeignCrontab());
}

TEST_F(TTaskWindows_test, DeletingThreeSelectedTasksAsksOnce) {
  {
    auto s = Store();
    for (const char* name : {"A", "B", "C"}) Save(*s, name, {ttDaily}, true);
  }
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"A", "B", "C"});
    list.acDelete->trigger();
    EXPECT_TRUE(Rows(list).empty());
  });
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Confirm");
  EXPECT_EQ(Store()->Count(), 0);
  EXPECT_EQ(test::ReadFileBytes(Stub.Store), test::ForeignCrontab());
}

TEST_F(TTaskWindows_test, ReturnOrEscapeAtTheDeleteQuestionKeepsTheTasks) {
  {
    auto s = Store();
    for (const char* name : {"A", "B"}) Save(*s, name, {ttDaily}, true);
  }
  auto recording = SetDialogService(nullptr);  // the real question box
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    WithList([&](TTaskListForm& list) {
      SelectRows(list, {"A", "B"});
      auto shownDefault = test::KeyOnNextModal(key);
      list.acDelete->trigger();
      EXPECT_EQ(shownDefault->toStdString(), "&No") << key;
      EXPECT_EQ(Rows(list).size(), 2u) << key;
    });
    EXPECT_EQ(Store()->Count(), 2) << key;
  }
  SetDialogService(std::move(recording));
}

TEST_F(TTaskWindows_test, WizardKindsNamesAndDiscarding) {
  auto s = Store();
  Save(*s, "Taken", {ttDaily}, true);
  s->Refresh();
  Modals.Then([&](QDialog& d) {
    auto& w = dynamic_cast<TNewTaskWizard&>(d);
    // The program proposed is this program; its parameters stay as typed (its command line takes no
    // task name: a name added there made every run of it fail).
    EXPECT_EQ(w.edtApplicationName->FileName(), GetExeName());
    QTest::keyClicks(w.edtParameters, "a=1");
    // The hint in the comment box is no comment.
    EXPECT_EQ(w.memComments->toPlainText().toStdString(), "");
    EXPECT_EQ(w.memComments->placeholderText().toStdString(), "Type your comments here...");
    ClickButton(&w, "btnNext");
    // Kinds without meaning here (idle, session changes) are not offered.
    QStringList kinds;
    for (int i = 0; i < w.ComboBox1->count(); ++i) kinds << w.ComboBox1->itemText(i);
    EXPECT_EQ(kinds,
              (QStringList{"One time only", "Daily", "Weekly", "Monthly", "When my computer starts", "When I log on"}));
    EXPECT_FALSE(w.btnNext->isEnabled()) << "no name yet";
    QTest::keyClicks(w.edtTaskName, "Taken");
    Dialogs->Answers.push_back(TDialogAnswer::No);
    ClickButton(&w, "btnNext");
    EXPECT_EQ(w.PageControl->currentWidget(), w.tsTaskName) << "declined to replace";
    EXPECT_EQ(w.Task, nullptr);
    w.edtTaskName->clear();
    QTest::keyClicks(w.edtTaskName, "Nightly");
    ChooseEntry(w.ComboBox1, "Weekly");
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsTriggerDetails);
    EXPECT_FALSE(w.btnNext->isEnabled()) << "no week day";
    QTest::mouseClick(w.Panels->DayBoxes[1], Qt::LeftButton);
    EXPECT_TRUE(w.btnNext->isEnabled());
    // Back from the details forgets the unsaved task.
    ClickButton(&w, "btnBack");
    EXPECT_EQ(w.Task, nullptr);
    ChooseEntry(w.ComboBox1, "When I log on");
    EXPECT_TRUE(w.GroupBox1->isVisibleTo(&w));
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsAccountInfo) << "event kinds have no details";
    EXPECT_EQ(w.edtAccount->text().toStdString(), TaskUserName());
    ClickButton(&w, "btnNext");
    EXPECT_EQ(w.lblTaskNextTime->text().toStdString(), "At logon");
    ClickButton(&w, "btnNext");
  });
  TTaskItem* added = ExecuteNewTaskWizard(*s, "");
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  auto again = Store();
  ASSERT_EQ(again->Count(), 2);
  TTaskItem* nightly = again->ActivateTask("Nightly");
  ASSERT_NE(nightly, nullptr);
  EXPECT_EQ(nightly->Parameters(), "a=1");
  EXPECT_EQ(nightly->Comment(), "") << "the comment box was not touched";
  ASSERT_EQ(nightly->Triggers().Count(), 1);
  EXPECT_EQ(nightly->Triggers().Items(0).GetTriggerType(), ttAtLogon);

  // Cancel keeps nothing.
  Modals.Then([&](QDialog& d) {
    auto& w = dynamic_cast<TNewTaskWizard&>(d);
    ClickButton(&w, "btnNext");
    QTest::keyClicks(w.edtTaskName, "Dropped");
    ClickButton(&w, "btnNext");
    ClickButton(&w, "btnCancel");
  });
  EXPECT_EQ(ExecuteNewTaskWizard(*s, "/bin/true"), nullptr);
  EXPECT_EQ(Store()->Count(), 2);
}

TEST_F(TTaskWindows_test, PropertiesKeepALimitNoEntryHoldsAndSetPriority) {
  {
    auto s = Store();
    Save(*s, "Long", {ttDaily}, true);
  }
  EXPECT_EQ(TPropsDlg::ListTextToDuration("12 hours"), "PT12H");
  EXPECT_EQ(TPropsDlg::ListTextToDuration("1 day"), "P1D");
  EXPECT_EQ(TPropsDlg::ListTextToDuration("0 minutes"), "PT0M");
  Modals.Then([&](QDialog& d) {
    auto& props = dynamic_cast<TPropsDlg&>(d);
    // The default limit of 72 hours is no entry of the list: it gets its own, so OK keeps it.
    EXPECT_TRUE(props.CheckStopRuning->isChecked());
    EXPECT_EQ(props.EditStopRuning->currentText().toStdString(), "72 hours");
    EXPECT_EQ(props.cbPriority->currentText().toStdString(), "Normal");
    ChooseEntry(props.cbPriority, "Idle");
    QTest::keyClicks(props.memComments, "nightly");
    // Restart after a failure: checking the box proposes 15 minutes and opens the count.
    EXPECT_FALSE(props.EditRestartCount->isEnabled());
    props.CheckTaskFails->click();
    EXPECT_EQ(props.EditRestartTime->currentText().toStdString(), "15 minutes");
    EXPECT_TRUE(props.EditRestartCount->isEnabled());
    props.EditRestartCount->setValue(3);
    // Only the settings this system carries can be changed.
    QListWidgetItem* late = props.ListVistaFlags->item(tfvStartWhenAvailable);
    EXPECT_EQ(late->text().toStdString(), "Start as soon as possible");
    EXPECT_EQ(late->checkState(), Qt::Checked);
    late->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(props.ListVistaFlags->item(tfvRunOnlyIfIdle)->flags() & Qt::ItemIsEnabled);
    ClickButton(&props, "btnOK");
  });
  // OK offers no account: the task runs as the user's own, and nothing else could be chosen.
  auto s = Store();
  ASSERT_TRUE(ShowTaskProperties(s->Items(0)));
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"PropsDlg"}) << "no account dialog";
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  auto again = Store();
  std::vector<std::string> times;
  again->Items(0).GetTimeProperties(times);
  EXPECT_EQ(times[0], "PT72H");
  EXPECT_EQ(times[1], "PT15M");
  EXPECT_EQ(times[2], "3");
  EXPECT_EQ(again->Items(0).GetVistaFlags(),
            kCarriedVistaFlags & ~(1u << tfvStartWhenAvailable) & ~(1u << tfvNeedLogon));

  // "Start only while the user is logged on" checked: saved without asking for an account.
  Modals.Then([&](QDialog& d) {
    auto& props = dynamic_cast<TPropsDlg&>(d);
    props.ListVistaFlags->item(tfvNeedLogon)->setCheckState(Qt::Checked);
    ClickButton(&props, "btnOK");
  });
  size_t shown = Modals.Shown.size();
  ASSERT_TRUE(ShowTaskProperties(again->Items(0)));
  EXPECT_EQ(Modals.Shown.size(), shown + 1) << "no account dialog";
  EXPECT_TRUE(Store()->Items(0).GetVistaFlags() & (1u << tfvNeedLogon));
  EXPECT_EQ(again->Items(0).GetPriority(), tpIdle);
  EXPECT_EQ(again->Items(0).Comment(), "nightly");
}

TEST_F(TTaskListEdges_test, RunStartsTheTaskAndTheListShowsItsRun) {
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Backup"});
    list.acRun->trigger();
    ASSERT_TRUE(test::WaitFor([&] {
      list.acRefresh->trigger();
      return Rows(list)[0].Result == "Exit code 0";
    }));
    EXPECT_NE(Rows(list)[0].Last, "Never");
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// A task written by hand that no trigger starts: the first tick says so, and the list shows it.
TEST_F(TTaskListEdges_test, AHandWrittenTaskThatNeverStartsSaysWhyInTheList) {
  test::WriteFileBytes(TaskWindowsPlatform().StoreFolder + "/byhand.task",
                       "[Task]\nName=By hand\nApplicationName=/bin/true\n");
  EXPECT_EQ(Tick(::time(nullptr)), 0);
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].Name, "By hand");
    EXPECT_EQ(rows[1].Result, "Never started: the task has no trigger");
    EXPECT_EQ(rows[1].Status, "Ready");
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// Run refills the task's row when the run starts and when it ends: no Refresh is pressed, so the
// selection stays too.
TEST_F(TTaskListEdges_test, RunShowsTheRunInItsRowWithoutARefresh) {
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Backup"});
    list.acRun->trigger();
    EXPECT_TRUE(test::WaitFor([&] { return Rows(list)[0].Result == "Exit code 0"; })) << Rows(list)[0].Status;
    EXPECT_NE(Rows(list)[0].Last, "Never");
    EXPECT_EQ(Rows(list)[0].Status, "Ready");
    ASSERT_EQ(list.ListView->selectedItems().size(), 1);
    EXPECT_EQ(list.ListView->selectedItems()[0]->text(0).toStdString(), "Backup");
    EXPECT_TRUE(list.acRun->isEnabled());
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// Cancel in the properties dialog leaves the task selected: Run, Delete and Properties stay enabled.
TEST_F(TTaskListEdges_test, CancelInPropertiesKeepsTheSelection) {
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Twice"});
    Modals.Then([](QDialog& d) { ClickButton(&d, "btnCancel"); });
    list.acProperties->trigger();
    ASSERT_EQ(list.ListView->selectedItems().size(), 1);
    EXPECT_EQ(list.ListView->selectedItems()[0]->text(0).toStdString(), "Twice");
    EXPECT_TRUE(list.acRun->isEnabled());
    EXPECT_TRUE(list.acDelete->isEnabled());
    EXPECT_TRUE(list.acProperties->isEnabled());
  });
  EXPECT_EQ(Modals.Shown, (std::vector<std::string>{"TaskListForm", "PropsDlg"}));
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// A task store that can not be opened stops "Create && Schedule Task" with the reason; the script is
// written and the dialog stays open.
TEST_F(TTaskWindows_test, ScheduleWithoutATaskStoreSaysWhyAndKeepsTheDialog) {
  test::WriteFileBytes(Folder + "/not-a-folder", "");
  TaskWindowsPlatform().StoreFolder = Folder + "/not-a-folder/tasks";
  std::string session = Folder + "/s.uld";
  test::WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile"});
  TLogonBatchFileCreator creator;
  bool open = false;
  Modals.Then([&](QDialog& d) {
    ClickButton(&d, "btnScheduleTask");
    open = d.result() != QDialog::Accepted;
  });
  creator.ShowDialogFor(session);
  EXPECT_TRUE(open);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0],
            "Task Scheduler service is not running. Can not create the task folder " + Folder + "/not-a-folder/tasks");
  EXPECT_TRUE(fs::exists(Folder + "/s.sh"));
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"LogonBatchFileCreateDlg"});
}

// What the user types as comment is saved; the account is shown as the one the task runs as, read
// only, in the wizard and in the account dialog alike; the last page says what Finish will do.
// Each Alt letter the window shows leads to one control: on every page of the wizard, whatever the
// schedule, Alt+N is Next's alone.
TEST_F(TTaskWindows_test, EveryPageOfTheWizardGivesEachAltLetterOnce) {
  auto s = Store();
  for (const char* kind : {"One time only", "Daily", "Monthly"}) {
    SCOPED_TRACE(kind);
    Modals.Then([&](QDialog& d) {
      auto& w = dynamic_cast<TNewTaskWizard&>(d);
      for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(w.PageControl->currentWidget()->objectName().toStdString());
        if (w.PageControl->currentWidget() == w.tsTaskName) {
          QTest::keyClicks(w.edtTaskName, "Letters");
          ChooseEntry(w.ComboBox1, kind);
        }
        std::map<QChar, std::vector<std::string>> letters = test::AltLetters(&w);
        for (const auto& [letter, owners] : letters)
          EXPECT_EQ(owners.size(), 1u) << "Alt+" << QString(letter).toStdString() << " leads to "
                                       << ::testing::PrintToString(owners);
        // (Next waits for a day on a monthly schedule: then no control leads to Alt+N.)
        if (w.btnNext->isEnabled()) {
          EXPECT_EQ(letters[QChar('n')], std::vector<std::string>{"&Next >"});
        } else {
          EXPECT_TRUE(letters[QChar('n')].empty()) << ::testing::PrintToString(letters[QChar('n')]);
          break;
        }
        ClickButton(&w, "btnNext");
      }
      w.reject();
    });
    EXPECT_EQ(ExecuteNewTaskWizard(*s, "/bin/true"), nullptr);
  }
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

TEST_F(TTaskWindows_test, WizardSavesTheTypedCommentAndItsCaptionsSayWhatHappens) {
  auto s = Store();
  auto buddyText = [](QWidget* page, QWidget* field) {
    for (auto* label : page->findChildren<QLabel*>())
      if (label->buddy() == field) return label->text().toStdString();
    return std::string("(no caption)");
  };
  Modals.Then([&](QDialog& d) {
    auto& w = dynamic_cast<TNewTaskWizard&>(d);
    w.memComments->setFocus();
    QTest::keyClicks(w.memComments, "Nightly export of the customers");
    ClickButton(&w, "btnNext");
    QTest::keyClicks(w.edtTaskName, "Commented");
    ChooseEntry(w.ComboBox1, "When my computer starts");
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsAccountInfo);
    EXPECT_EQ(buddyText(w.tsAccountInfo, w.edtAccount), "The task runs as user:");
    QTest::keyClicks(w.edtAccount, "someone");
    EXPECT_EQ(w.edtAccount->text().toStdString(), TaskUserName()) << "no other account can be typed";
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsFinished);
    std::vector<std::string> captions;
    for (auto* label : w.tsFinished->findChildren<QLabel*>()) captions.push_back(label->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"The following task will be scheduled:", "Commented",
                                                  "Your computer will perform this task:", "On system startup",
                                                  "Click Finish to add this task to your schedule."}));
    ClickButton(&w, "btnNext");
  });
  ASSERT_NE(ExecuteNewTaskWizard(*s, "/bin/true"), nullptr);
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  auto again = Store();
  TTaskItem* saved = again->ActivateTask("Commented");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Comment(), "Nightly export of the customers");

  Modals.Then([&](QDialog& d) {
    auto* user = Child<QLineEdit>(&d, "edUserName");
    EXPECT_EQ(buddyText(&d, user), "The task runs as user:");
    // It reads as a line of the window: no box, and the dialog does not open in it with its text selected.
    EXPECT_FALSE(user->hasFrame());
    EXPECT_NE(d.focusWidget(), user);
    EXPECT_FALSE(user->hasSelectedText());
    user->setFocus();
    QTest::keyClicks(user, "someone");
    EXPECT_EQ(user->text().toStdString(), TaskUserName()) << "no other account can be typed";
    ClickButton(&d, "btnOK");
  });
  std::string account = TaskUserName(), password;
  ASSERT_TRUE(ExecuteTaskAccountDialog(account, password));
  EXPECT_EQ(account, TaskUserName());
}

// Every text the task windows show, as the user reads it.
std::vector<std::string> TextsOf(QWidget* window) {
  std::vector<std::string> texts{window->windowTitle().toStdString()};
  auto add = [&](const QString& text) {
    if (!text.isEmpty()) texts.push_back(text.toStdString());
  };
  for (auto* w : window->findChildren<QLabel*>()) add(w->text());
  for (auto* w : window->findChildren<QAbstractButton*>()) add(w->text());
  for (auto* w : window->findChildren<QGroupBox*>()) add(w->title());
  for (auto* w : window->findChildren<QComboBox*>())
    for (int i = 0; i < w->count(); ++i) add(w->itemText(i));
  for (auto* w : window->findChildren<QListWidget*>())
    for (int i = 0; i < w->count(); ++i) add(w->item(i)->text());
  for (auto* w : window->findChildren<QTableWidget*>())
    for (int r = 0; r < w->rowCount(); ++r)
      for (int c = 0; c < w->columnCount(); ++c)
        if (w->item(r, c)) add(w->item(r, c)->text());
  for (auto* w : window->findChildren<QTabWidget*>())
    for (int i = 0; i < w->count(); ++i) add(w->tabText(i));
  for (auto* a : window->findChildren<QAction*>()) {
    add(a->text());
    add(a->toolTip());
    add(a->statusTip());
  }
  return texts;
}

TEST_F(TTaskListEdges_test, TheTaskWindowsSpellWhatTheyShow) {
  std::vector<std::string> texts;
  auto take = [&](QWidget* window) {
    auto more = TextsOf(window);
    texts.insert(texts.end(), more.begin(), more.end());
  };
  {
    TTaskListForm list;
    take(&list);
    TNewTaskWizard wizard(*list.Scheduler);
    take(&wizard);
    TTaskItem& task = list.Scheduler->Items(0);
    task.Activate();
    TPropsDlg props(task);
    props.Load();
    take(&props);
    task.Deactivate(false);
  }
  TfrmTaskAccount account;
  take(&account);
  for (const char* typo : {"Wen ", "programm", "runing", "Hiden", "Avaible", "seleceted"})
    for (const std::string& text : texts) EXPECT_EQ(text.find(typo), std::string::npos) << text;
  for (const char* text :
       {"When my computer starts", "Start a program", "Force stop running task", "Hidden",
        "Start if the connection is available", "Deletes the selected task(s)",
        "Restart when the computer is idle again", "Start only while the user is logged on", "&Program:"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  // Sentences a person reads as such; the program's path is no name.
  for (const char* text : {"Restart if the idle resume", "Start Only when user logged on", "&Name:"})
    EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}

// The task's Properties show its action and its end date whole.
TEST_F(TTaskListEdges_test, PropertiesShowTheActionAndTheEndDateWhole) {
  auto s = Store();
  TTaskItem* backup = s->ActivateTask("Backup");
  ASSERT_NE(backup, nullptr);
  TPropsDlg props(*backup);
  props.Load();
  props.show();
  QApplication::processEvents();
  QTableWidget* actions = props.StringGrid1;
  int margins = 2 * (actions->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, actions) + 1);
  QString action = actions->item(0, 0)->text();
  EXPECT_EQ(action, "Start a program");
  EXPECT_GE(actions->columnWidth(0), actions->fontMetrics().horizontalAdvance(action) + margins) << "the action is cut";
  props.PageControl->setCurrentIndex(1);
  QApplication::processEvents();
  auto* end = props.findChild<QDateEdit*>("dtEndDate");
  ASSERT_NE(end, nullptr);
  ASSERT_TRUE(end->isVisible());
  // The date's own box inside the edit holds its whole text.
  auto* text = end->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(end->text()) + 2 * margins)
      << end->text().toStdString() << " is cut";
  props.hide();
  backup->Deactivate(false);
}

// The list shows whole times and states and its last column in the window's own width; Delete
// deletes the selected tasks as the tool bar's button does.
TEST_F(TTaskListEdges_test, ColumnsShowWholeTimesAndDeleteKeyDeletes) {
  {
    // A run that failed: the longest state and a result.
    auto s = Store();
    TTaskItem* twice = s->ActivateTask("Twice");
    ASSERT_NE(twice, nullptr);
    TTaskState state = s->Store().LoadState(twice->Id());
    state.LastRunTime = 1767576600;
    state.LastExitCode = 1;
    s->Store().SaveState(twice->Id(), state);
  }
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  WithList([&](TTaskListForm& list) {
    QTreeWidget* view = list.ListView;
    QHeaderView* header = view->header();
    ASSERT_EQ(Rows(list)[1].Status, "Ready (last run failed)");
    // The room a cell's text needs: the text and the style's margin on both sides.
    int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int column : {2, 3, 4, 6}) {
      std::string caption = view->headerItem()->text(column).toStdString();
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << caption << " is cut";
      for (int row = 0; row < view->topLevelItemCount(); ++row) {
        QString text = view->topLevelItem(row)->text(column);
        EXPECT_GE(header->sectionSize(column), view->fontMetrics().horizontalAdvance(text) + margins)
            << caption << ": " << text.toStdString() << " is cut";
      }
    }
    EXPECT_LE(header->sectionViewportPosition(6) + header->sectionSize(6), view->viewport()->width())
        << "\"Last Result\" is out of sight";
    // Its caption and texts end a margin before the list's edge.
    const int roomLeft = header->sectionSize(6) - view->fontMetrics().horizontalAdvance("Last Result") - margins;
    EXPECT_GE(roomLeft, view->fontMetrics().averageCharWidth()) << "\"Last Result\" touches the edge";
    for (int row = 0; row < view->topLevelItemCount(); ++row)
      EXPECT_GE(
          header->sectionSize(6) - view->fontMetrics().horizontalAdvance(view->topLevelItem(row)->text(6)) - margins,
          view->fontMetrics().averageCharWidth())
          << view->topLevelItem(row)->text(6).toStdString() << " touches the edge";
    SelectRows(list, {"Backup", "Twice"});
    QTest::keyClick(view, Qt::Key_Delete);
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, "Unscheduled");
  });
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Are you sure you want to delete the selected task(s)?");
  EXPECT_EQ(Store()->Count(), 1);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Runs that failed while nobody looked stay in the list after a later run succeeds, until the list
// has shown them once.
TEST_F(TTaskWindows_test, AFailedRunStaysInTheListUntilLookedAt) {
  const std::string down = Folder + "/down", program = Folder + "/export.sh";
  test::WriteFileBytes(program, "#!/bin/sh\nif [ -e " + ShellQuote(down) +
                                    " ]; then echo 'server down' >&2; exit 1; fi\necho written\n");
  fs::permissions(program, fs::perms::owner_all);
  {
    auto s = Store();
    TTaskItem* item = s->CreateNewItem("Every minute");
    item->SetApplicationName(program);
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2030, 6, 15));
    t->SetStartTime(EncodeTime(12, 34, 0, 0));
    t->SetInterval(1);
    t->SetDuration(10);
    item->Deactivate(true);
  }
  const time_t at1234 = MachineTime(2030, 6, 15, 12, 34);
  test::WriteFileBytes(down, "");
  EXPECT_EQ(Tick(at1234 + 1), 0);
  EXPECT_EQ(Tick(at1234 + 61), 0);
  fs::remove(down);
  EXPECT_EQ(Tick(at1234 + 121), 0);
  const std::string runs = Store()->Store().RunsFile(Store()->Items(0).Id());
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, "Ready (a run failed since you last looked)");
    EXPECT_EQ(rows[0].Result,
              "Exit code 0; 2 earlier runs failed since you last looked (the last at 2030-06-15 "
              "12:35:01, exit code 1): see " +
                  runs);
  });
  // Seen once, they are not announced again; the last run's own failure still is.
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, "Ready");
    EXPECT_EQ(rows[0].Result, "Exit code 0");
  });
  test::WriteFileBytes(down, "");
  EXPECT_EQ(Tick(at1234 + 181), 0);
  EXPECT_EQ(Tick(at1234 + 241), 0);
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, "Ready (last run failed)");
    EXPECT_EQ(rows[0].Result,
              "Exit code 1; an earlier run failed since you last looked (the last at 2030-06-15 "
              "12:37:01, exit code 1): see " +
                  runs);
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// The list says when no task would start at its time: no cron daemon runs.
TEST_F(TTaskListEdges_test, TheListSaysWhenNoCronDaemonRuns) {
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    TaskWindowsPlatform().CronRunning = [running] { return running; };
    WithList([&](TTaskListForm& list) {
      EXPECT_EQ(list.lblCronWarning->isVisible(), !running);
      EXPECT_EQ(list.lblCronWarning->text().toStdString(),
                running ? ""
                        : "No cron daemon is running on this computer: no task starts at its time until one runs (Run "
                          "starts a task at once).");
    });
  }
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// The runs cron starts show in their rows as they come, without Refresh.
TEST_F(TTaskListEdges_test, CronsRunsShowWithoutARefresh) {
  WithList([&](TTaskListForm& list) {
    auto rows = Rows(list);
    ASSERT_EQ(rows[0].Name, "Backup");
    ASSERT_EQ(rows[0].Last, "Never");
    time_t due = Store()->Store().LoadState(Store()->Items(0).Id()).NextRunTime;
    EXPECT_EQ(Tick(due), 0);
    EXPECT_TRUE(test::WaitFor([&] { return Rows(list)[0].Result == "Exit code 0"; })) << Rows(list)[0].Result;
    EXPECT_NE(Rows(list)[0].Last, "Never");
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// The wizard offers the next minute: a daily task kept as offered first runs today, not tomorrow.
TEST_F(TTaskListEdges_test, TheWizardOffersTheNextMinute) {
  auto nextMinute = [] {
    QTime t = QTime::currentTime().addSecs(60);
    return QTime(t.hour(), t.minute());
  };
  QTime before = nextMinute();
  TTaskListForm list;
  TNewTaskWizard wizard(*list.Scheduler);
  QTime offered = wizard.Panels->dtStartTimeDaily->time();
  QTime after = nextMinute();
  EXPECT_TRUE(offered == before || offered == after) << offered.toString("HH:mm:ss").toStdString();
}

// What changes while the list is open shows without Refresh: a task another window or program
// writes into the folder, and the cron daemon stopping and starting again.
TEST_F(TTaskListEdges_test, TasksWrittenAndCronsStateShowWhileTheListIsOpen) {
  bool running = true;
  TaskWindowsPlatform().CronRunning = [&running] { return running; };
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Backup"});
    Save(*Store(), "Written meanwhile", {ttDaily}, true);
    EXPECT_TRUE(test::WaitFor([&] { return Rows(list).size() == 4; })) << Rows(list).size();
    ASSERT_EQ(Rows(list).size(), 4u);
    EXPECT_EQ(Rows(list)[3].Name, "Written meanwhile");
    EXPECT_EQ(Rows(list)[3].Schedule, "At 03:00:00 every day");
    ASSERT_EQ(list.ListView->selectedItems().size(), 1) << "the selection stays";
    EXPECT_EQ(list.ListView->selectedItems()[0]->text(0).toStdString(), "Backup");
    ASSERT_NE(list.CronWatch, nullptr);
    list.CronWatch->start(50);
    running = false;
    EXPECT_TRUE(test::WaitFor([&] { return list.lblCronWarning->isVisible(); }));
    running = true;
    EXPECT_TRUE(test::WaitFor([&] { return !list.lblCronWarning->isVisible(); }));
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// What no run could start from is refused on the wizard's first page with a plain message (no error
// report), not heard at the first run: a program or a working folder that is not there, the runner
// moved away. Properties' OK refuses the same, and Run says the runner's absence the same way.
TEST_F(TTaskWindows_test, TheTaskWindowsRefuseWhatNoRunCouldStartFrom) {
  const std::string notRunnable = Folder + "/not-runnable";
  test::WriteFileBytes(notRunnable, "#!/bin/sh\n");
  const std::string runner = TaskWindowsPlatform().RunnerProgram, gone = Folder + "/moved away/lodestrand-tasks";
  struct TCase {
    std::string program, workDir, runner, error;
  } cases[] = {
      {Folder + "/nowhere/program", "", runner,
       "The program " + Folder + "/nowhere/program does not exist: No such file or directory"},
      {Folder, "", runner, "The program " + Folder + " is no file that can be run."},
      {notRunnable, "", runner, "The program " + notRunnable + " can not be run: Permission denied"},
      {"relative/program", "", runner, "The program of a task must be given with its full path: relative/program"},
      {"/bin/true", Folder + "/no such folder", runner,
       "The working folder " + Folder + "/no such folder does not exist: No such file or directory"},
      {"/bin/true", notRunnable, runner, "The working folder " + notRunnable + " is no folder."},
      {"/bin/true", "work", runner, "The working folder of a task must be given with its full path: work"},
      {"/bin/true", "", gone,
       "The task runner " + gone +
           " can not be started (No such file or directory): it was moved or removed, and no task can run until it "
           "is back (reinstalling Lodestrand puts it back)."},
  };
  {
    auto s = Store();
    Save(*s, "Saved", {ttDaily}, true);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.program + " in " + c.workDir + " by " + c.runner);
    TaskWindowsPlatform().RunnerProgram = c.runner;
    auto s = Store();
    Dialogs->Records.clear();
    Modals.Shown.clear();
    Modals.Then([&](QDialog& d) {
      auto& w = dynamic_cast<TNewTaskWizard&>(d);
      w.edtWorkDir->setText(QString::fromStdString(c.workDir));
      ClickButton(&w, "btnNext");
      EXPECT_EQ(w.PageControl->currentWidget(), w.tsCustomData) << "the wizard stays on its page";
      EXPECT_EQ(w.edtWorkDir->text().toStdString(), c.workDir) << "what was typed stays";
      ClickButton(&w, "btnCancel");
    });
    EXPECT_EQ(ExecuteNewTaskWizard(*s, c.program), nullptr);
    ASSERT_EQ(Dialogs->Records.size(), 1u);
    EXPECT_EQ(Dialogs->Records[0].Kind, "Error");
    EXPECT_EQ(Dialogs->Records[0].Text, c.error);
    // The properties of a saved task refuse it on OK, and stay open to mend it.
    Dialogs->Records.clear();
    bool stayed = false;
    Modals.Then([&](QDialog& d) {
      auto& props = dynamic_cast<TPropsDlg&>(d);
      props.LabeledEditName->SetFileName(c.program);
      props.LabeledEditWorkDir->setText(QString::fromStdString(c.workDir));
      ClickButton(&props, "btnOK");
      stayed = props.result() != QDialog::Accepted;
      ClickButton(&props, "btnCancel");
    });
    EXPECT_FALSE(ShowTaskProperties(s->Items(0)));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(Dialogs->Records.size(), 1u);
    EXPECT_EQ(Dialogs->Records[0].Text, c.error);
    EXPECT_EQ(Modals.Shown, (std::vector<std::string>{"NewTaskWizard", "PropsDlg"}));
  }
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_EQ(Store()->Count(), 1);
  EXPECT_EQ(Store()->Items(0).ApplicationName(), "/bin/true") << "nothing refused was saved";

  // Run with the runner moved away: said plainly, with the reason.
  TaskWindowsPlatform().RunnerProgram = gone;
  Dialogs->Records.clear();
  WithList([&](TTaskListForm& list) {
    SelectRows(list, {"Saved"});
    list.acRun->trigger();
  });
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Error");
  EXPECT_EQ(Dialogs->Records[0].Text, "Task \"Saved\" could not be started: " + gone + ": No such file or directory");
}

// Each page of the wizard opens with the focus in its first box: a name typed with a blank right
// after Next goes into the name, never to Cancel.
TEST_F(TTaskWindows_test, EachWizardPageOpensInItsFirstBox) {
  auto s = Store();
  Modals.Then([&](QDialog& d) {
    auto& w = dynamic_cast<TNewTaskWizard&>(d);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, test::kWaitBoundMs));
    d.activateWindow();
    EXPECT_EQ(w.focusWidget(), w.edtApplicationName->Edit());
    QTest::keyClicks(w.edtParameters, "--quiet");
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsTaskName);
    EXPECT_EQ(w.focusWidget(), w.edtTaskName);
    // Typed where the focus is, as a person types.
    QTest::keyClicks(w.focusWidget(), "Nightly export");
    EXPECT_EQ(w.edtTaskName->text().toStdString(), "Nightly export");
    ChooseEntry(w.ComboBox1, "Daily");
    ClickButton(&w, "btnNext");
    ASSERT_EQ(w.PageControl->currentWidget(), w.tsTriggerDetails);
    EXPECT_EQ(w.focusWidget(), w.Panels->dtStartTimeDaily);
    w.reject();
  });
  EXPECT_EQ(ExecuteNewTaskWizard(*s, "/bin/true"), nullptr);
  EXPECT_TRUE(Errors.empty()) << Errors[0];
}

// The start the details page offered has passed when Finish comes: said, with the first run it
// leaves; a single run whose time passed would never run and is not saved.
TEST_F(TTaskWindows_test, AStartThatPassedIsSaidAtFinish) {
  const TTaskZone zone = TTaskZone::Machine();
  const time_t passed = ::time(nullptr) - 3600 * 3;
  const time_t meant = passed - passed % 60;
  const TWallClock at = WallClockOf(passed, zone);
  struct TCase {
    std::string kind;
    TDialogAnswer answer;
    bool saved;
  } cases[] = {{"Daily", TDialogAnswer::No, false},
               {"Daily", TDialogAnswer::Yes, true},
               {"One time only", TDialogAnswer::Yes, false}};
  auto s = Store();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Dialogs->Records.clear();
    Dialogs->Answers = {c.answer};
    bool stayed = false;
    Modals.Then([&](QDialog& d) {
      auto& w = dynamic_cast<TNewTaskWizard&>(d);
      ClickButton(&w, "btnNext");
      QTest::keyClicks(w.edtTaskName, QString::fromStdString("Passed " + c.kind));
      ChooseEntry(w.ComboBox1, QString::fromStdString(c.kind));
      ClickButton(&w, "btnNext");
      bool daily = c.kind == "Daily";
      (daily ? w.Panels->dtStartDateDaily : w.Panels->dtStartDateOnce)->setDate(QDate(at.Year, at.Month, at.Day));
      (daily ? w.Panels->dtStartTimeDaily : w.Panels->dtStartTimeOnce)->setTime(QTime(at.Hour, at.Minute));
      ClickButton(&w, "btnNext");
      ClickButton(&w, "btnNext");
      ASSERT_EQ(w.PageControl->currentWidget(), w.tsFinished);
      ClickButton(&w, "btnNext");
      stayed = w.result() != QDialog::Accepted;
      if (stayed) w.reject();
    });
    TTaskItem* added = ExecuteNewTaskWizard(*s, "/bin/true");
    EXPECT_EQ(added != nullptr, c.saved);
    EXPECT_EQ(stayed, !c.saved);
    ASSERT_EQ(Dialogs->Records.size(), 1u);
    const std::string start = "The start time " + WallClockText(meant, zone) + " has already passed";
    if (c.kind == "Daily") {
      EXPECT_EQ(Dialogs->Records[0].Kind, "Confirm");
      EXPECT_EQ(Dialogs->Records[0].Text,
                start + ": the task's first run is " + WallClockText(meant + 86400, zone) + ". Schedule it anyway?");
    } else {
      EXPECT_EQ(Dialogs->Records[0].Kind, "Error");
      EXPECT_EQ(Dialogs->Records[0].Text, start + ": the task would never run. Go back and choose a later start.");
    }
  }
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_EQ(Store()->Count(), 1);
}

}  // namespace
}  // namespace lds
