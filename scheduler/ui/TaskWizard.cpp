// New-task wizard: pages, the task it creates or opens, and the steps of Next and Back.
#include "scheduler/ui/TaskWizard.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <ctime>
#include <utility>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "core/ui/USlotGuard.h"
#include "scheduler/ui/AccountDetails.h"
#include "scheduler/ui/TaskTriggerPanels.h"

namespace lds {
namespace {

// The kinds this system can start; idle and session kinds have nothing to watch them here.
struct TKindEntry {
  const char* Text;
  TTriggerType Kind;
};
// The list box shows these in table order, so its index is also the index here. IsEventKind takes
// every entry from 4 on as a kind without details, so the two event kinds must stay last, behind
// the four calendar kinds.
const TKindEntry kKinds[] = {{"One time only", ttOnce},
                             {"Daily", ttDaily},
                             {"Weekly", ttWeekly},
                             {"Monthly", ttMonthlyDate},
                             {"When my computer starts", ttAtStartup},
                             {"When I log on", ttAtLogon}};

// A page of the wizard with its column of rows.
std::pair<QWidget*, QVBoxLayout*> NewPage(QStackedWidget* stack, const char* name, const char* caption) {
  // The stack's index is the order of the calls: BackClicked steps to index - 1, so pages must be
  // made in the order the wizard walks them.
  auto* page = Named(name, new QWidget(stack));
  page->setWindowTitle(caption);
  auto* column = new QVBoxLayout(page);
  stack->addWidget(page);
  return {page, column};
}

}  // namespace

// Builds every page and button before connecting signals, because UpdateButtons reads the boxes of
// the pages as well as the three buttons. Show comes last for the same reason.
TNewTaskWizard::TNewTaskWizard(TTaskScheduler& scheduler, QWidget* parent) : QDialog(parent), Scheduler(scheduler) {
  setObjectName("NewTaskWizard");
  setWindowTitle("Scheduled task wizard");
  auto* outer = new QVBoxLayout(this);
  PageControl = Named("PageControl", new QStackedWidget(this));
  outer->addWidget(PageControl, 1);
  tsCustomData = NewCustomDataPage();
  tsTaskName = NewTaskNamePage();
  tsTriggerDetails = NewTriggerDetailsPage();
  tsAccountInfo = NewAccountInfoPage();
  tsFinished = NewFinishedPage();

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  outer->addWidget(line);
  btnBack = NewButton(this, "btnBack", "< &Back");
  btnNext = NewButton(this, "btnNext", "&Next >");
  btnNext->setDefault(true);
  btnCancel = NewButton(this, "btnCancel", "Cancel");
  outer->addLayout(NewButtonRow({btnBack, btnNext, btnCancel}));
  resize(520, 380);

  // The pickers start at the moment the wizard opens; the account is the user's own.
  std::string user = TaskUserName();
  edtAccount->setText(QString::fromStdString(user));
  edtCreator->setText(QString::fromStdString(user));
  // A default only: ExecuteNewTaskWizard overwrites it when it is given a program file.
  edtApplicationName->SetFileName(GetExeName());

  auto update = [this] { UpdateButtons(); };
  connect(edtTaskName, &QLineEdit::textChanged, this, update);
  connect(edtAccount, &QLineEdit::textChanged, this, update);
  connect(Panels, &TTriggerPanels::changed, this, update);
  // Qt sends activated only for a choice by the user, not for an index set from code, so code that
  // changes the index must update the group box and the buttons itself.
  connect(ComboBox1, &QComboBox::activated, this, [this] {
    GroupBox1->setVisible(KindOfEntry(ComboBox1->currentIndex()) == ttAtLogon);
    UpdateButtons();
  });
  connect(RadioButton8, &QRadioButton::toggled, edUser, &QLineEdit::setEnabled);
  connect(btnNext, &QPushButton::clicked, this, [this] { GuardSlot([this] { NextClicked(); }); });
  connect(btnBack, &QPushButton::clicked, this, [this] { GuardSlot([this] { BackClicked(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Cancel, Escape and closing the window all end in reject(), so this one connection drops the
  // unsaved task for each of them. accept() does not send it, and the saved task survives.
  connect(this, &QDialog::rejected, this, [this] { GuardSlot([this] { Discard(); }); });
  Show(tsCustomData);
}

QWidget* TNewTaskWizard::NewCustomDataPage() {
  auto [page, column] = NewPage(PageControl, "tsCustomData", "Custom Data");
  auto* grid = new QGridLayout;
  edtApplicationName = Named("edtApplicationName", new TFileNameEdit(page));
  edtApplicationName->SaveDialog = false;
  edtApplicationName->Filter = "Programs and scripts (*)|*";
  edtApplicationName->Button()->setObjectName("btnBrowse");
  edtApplicationName->Button()->setToolTip("&Browse...");
  grid->addWidget(NewLabel(page, nullptr, "&Application:", edtApplicationName->Edit()), 0, 0);
  grid->addWidget(edtApplicationName, 0, 1);
  edtParameters = NewEdit(page, "edtParameters");
  AddLabelledRow(grid, 1, "&Parameters:", edtParameters);
  edtWorkDir = NewEdit(page, "edtWorkDir");
  AddLabelledRow(grid, 2, "&Work Dir:", edtWorkDir);
  edtCreator = NewEdit(page, "edtCreator");
  AddLabelledRow(grid, 3, "&Creator:", edtCreator);
  memComments = Named("memComments", new QPlainTextEdit(page));
  // A hint only: an untouched box saves no comment.
  memComments->setPlaceholderText("Type your comments here...");
  AddLabelledRow(grid, 4, "C&omments:", memComments, nullptr, Qt::AlignTop);
  column->addLayout(grid);
  return page;
}

QWidget* TNewTaskWizard::NewTaskNamePage() {
  auto [page, column] = NewPage(PageControl, "tsTaskName", "Task Name");
  auto* nameLabel =
      NewLabel(page, nullptr, "&Type a name for this task.  The task name can be the same name as the program name.");
  nameLabel->setWordWrap(true);
  edtTaskName = NewEdit(page, "edtTaskName");
  nameLabel->setBuddy(edtTaskName);
  column->addWidget(nameLabel);
  column->addWidget(edtTaskName);
  column->addWidget(NewLabel(page, nullptr, "Perform this task:"));
  ComboBox1 = NewCombo(page, "ComboBox1");
  // Added in table order, which lets KindOfEntry use the list's index directly.
  for (const TKindEntry& e : kKinds) ComboBox1->addItem(e.Text);
  column->addWidget(ComboBox1);
  GroupBox1 = Named("GroupBox1", new QGroupBox(page));
  auto* users = new QGridLayout(GroupBox1);
  RadioButton7 = Named("RadioButton7", new QRadioButton("Any User", GroupBox1));
  RadioButton7->setChecked(true);
  RadioButton8 = Named("RadioButton8", new QRadioButton("Specific User", GroupBox1));
  edUser = NewEdit(GroupBox1, "edUser");
  // Matches the checked "Any User": toggled is sent only on a change, so the starting state has to
  // be set by hand.
  edUser->setEnabled(false);
  users->addWidget(RadioButton7, 0, 0);
  users->addWidget(RadioButton8, 1, 0);
  users->addWidget(edUser, 1, 1);
  GroupBox1->hide();
  column->addWidget(GroupBox1);
  column->addStretch(1);
  return page;
}

QWidget* TNewTaskWizard::NewTriggerDetailsPage() {
  auto [page, column] = NewPage(PageControl, "tsTriggerDetails", "Trigger Details");
  Panels = new TTriggerPanels(page, false, Scheduler.Zone());
  column->addWidget(Panels);
  return page;
}

QWidget* TNewTaskWizard::NewAccountInfoPage() {
  auto [page, column] = NewPage(PageControl, "tsAccountInfo", "Account Info");
  auto* accountNote = NewLabel(page, "lblAccountNote",
                               "The task runs under your own account, started by cron from your crontab, as if you "
                               "had started it yourself. No password is needed.");
  accountNote->setWordWrap(true);
  column->addWidget(accountNote);
  auto* accountLabel = NewLabel(page, nullptr, "The task runs as user:");
  edtAccount = NewEdit(page, "edtAccount");
  ShowReadOnly(edtAccount);
  accountLabel->setBuddy(edtAccount);
  column->addWidget(accountLabel);
  column->addWidget(edtAccount);
  column->addStretch(1);
  return page;
}

QWidget* TNewTaskWizard::NewFinishedPage() {
  auto [page, column] = NewPage(PageControl, "tsFinished", "Finish");
  column->addWidget(NewLabel(page, nullptr, "The following task will be scheduled:"));
  lblTaskResult = NewLabel(page, "lblTaskResult");
  column->addWidget(lblTaskResult);
  column->addWidget(NewLabel(page, nullptr, "Your computer will perform this task:"));
  lblTaskNextTime = NewLabel(page, "lblTaskNextTime");
  lblTaskNextTime->setWordWrap(true);
  column->addWidget(lblTaskNextTime);
  column->addWidget(NewLabel(page, nullptr, "Click Finish to add this task to your schedule."));
  column->addStretch(1);
  return page;
}

TNewTaskWizard::~TNewTaskWizard() = default;

// Turns a list index into a kind. No selection (-1) or an index past the table gives ttUnknown.
// Entry 3 holds ttMonthlyDate but stands for both monthly kinds, so the details page decides
// between them, and the answer can change while that page is open.
TTriggerType TNewTaskWizard::KindOfEntry(int index) const {
  if (index < 0 || index >= static_cast<int>(std::size(kKinds))) return ttUnknown;
  TTriggerType kind = kKinds[index].Kind;
  return kind == ttMonthlyDate ? Panels->MonthlyKind() : kind;
}

void TNewTaskWizard::Show(QWidget* page) {
  // The page is switched first because UpdateButtons judges the current page.
  PageControl->setCurrentWidget(page);
  UpdateButtons();
  // Each page opens in its first box: the focus left on a button a page disabled would pass to
  // Cancel, and a blank typed there would close the wizard.
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
    if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page)) {
      // The tab reason makes a line edit select its whole text, so typing replaces a preset value.
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  // Reached when the page has no enabled box that takes the focus. The focus chain is a ring, so
  // the loop above ends once it comes round to the page itself.
  btnNext->setFocus(Qt::TabFocusReason);
}

// Covers only what can be told from the entries while typing. The first page always passes here,
// and its program and folder are checked when Next is clicked.
bool TNewTaskWizard::NextAllowed() const {
  QWidget* page = PageControl->currentWidget();
  if (page == tsTaskName) return ComboBox1->currentIndex() >= 0 && !edtTaskName->text().isEmpty();
  if (page == tsTriggerDetails) return Panels->Complete(KindOfEntry(ComboBox1->currentIndex()));
  if (page == tsAccountInfo) return !edtAccount->text().trimmed().isEmpty();
  return true;
}

void TNewTaskWizard::UpdateButtons() {
  bool last = PageControl->currentWidget() == tsFinished;
  btnBack->setEnabled(PageControl->currentIndex() > 0);
  btnNext->setText(last ? "&Finish" : "&Next >");
  btnNext->setEnabled(NextAllowed());
}

// Each step shows the following page itself, and only if it succeeds; returning early leaves the
// user on the same page with the entries kept.
void TNewTaskWizard::NextClicked() {
  if (!NextAllowed()) return;
  QWidget* page = PageControl->currentWidget();
  if (page == tsCustomData) {
    // Heard now rather than at the first run, a day later for a daily task.
    if (SchedulerRefused(this, [this] {
          CheckTaskProgram(edtApplicationName->FileName());
          CheckTaskWorkingFolder(edtWorkDir->text().toStdString());
          Scheduler.CheckRunner();
        }))
      return;
    Show(tsTaskName);
  } else if (page == tsTaskName) {
    LeaveTaskName();
  } else if (page == tsTriggerDetails) {
    LeaveDetails();
  } else if (page == tsAccountInfo) {
    LeaveAccount();
  } else {
    if (!StartStillAhead()) return;
    // Saved before the wizard closes, so a refused save keeps the wizard and its entries.
    if (SchedulerRefused(this, [this] { Task->Deactivate(true); })) return;
    // Set only after the save went through, since ExecuteNewTaskWizard discards the task unless it
    // finds this set.
    Saved = true;
    accept();
  }
}

// Compares the first run the trigger was meant to have with the first run it would have from now.
// A daily 09:00 task finished at 09:05 was meant for today and would run tomorrow, so the user is
// asked; a single run at 09:00 has no next run and is refused.
bool TNewTaskWizard::StartStillAhead() {
  // The start the page offered may have passed while the wizard stood open: its first run is then
  // a day (or a week, a month) later, or never for a single run; said before it is saved.
  const TTaskZone zone = Scheduler.Zone();
  const time_t now = ::time(nullptr);
  // A scratch definition with the calendar triggers only. The test relies on the calendar kinds
  // standing up to ttMonthlyDow in the enumeration; a startup or logon task leaves the list empty
  // and passes.
  TTaskDefinition def;
  for (int i = 0; i < Task->Triggers().Count(); ++i) {
    const TTaskTriggerRecord& t = Task->Triggers().Items(i).Details();
    if (t.TriggerType <= ttMonthlyDow) def.Triggers.push_back(t);
  }
  if (def.Triggers.empty()) return true;
  const TTaskTriggerRecord& first = def.Triggers.front();
  const time_t beginDay = LocalTimeToInstant(first.BeginYear, first.BeginMonth, first.BeginDay, 0, 0, zone);
  // The search begins one second before midnight of the first day, so that a start at 00:00 on
  // that day is found too.
  const time_t meant = NextTaskRun(def, beginDay - 1, zone).At;
  // Zero means no run was found at all, which is not a start that has passed, so no question is
  // asked.
  if (meant == 0 || meant > now) return true;
  const time_t next = NextTaskRun(def, now, zone).At;
  const std::string passed = "The start time " + WallClockText(meant, zone) + " has already passed";
  if (next == 0) {
    DialogService().ShowError(this, passed + ": the task would never run. Go back and choose a later start.");
    return false;
  }
  return DialogService().Confirm(
             this, passed + ": the task's first run is " + WallClockText(next, zone) + ". Schedule it anyway?",
             false) == TDialogAnswer::Yes;
}

// Leaving the details page drops the task, and Next on the name page then makes or opens it again.
// Event kinds skipped the details on the way forward and skip them on the way back. Other steps
// back keep the task, which SaveTask reuses if the name is the same.
void TNewTaskWizard::BackClicked() {
  QWidget* page = PageControl->currentWidget();
  if (page == tsTriggerDetails) {
    Discard();
    Show(tsTaskName);
  } else if (page == tsAccountInfo && IsEventKind(ComboBox1->currentIndex())) {
    Show(tsTaskName);
  } else if (PageControl->currentIndex() > 0) {
    Show(PageControl->widget(PageControl->currentIndex() - 1));
  }
}

void TNewTaskWizard::Discard() {
  if (!Task) return;
  // Cleared before the refresh, which frees the item it points to. A second call finds it null and
  // does nothing, so cancelling and then ExecuteNewTaskWizard may both call this.
  Task = nullptr;
  Scheduler.Refresh();
}

// Fills the task in memory; it is written when Finish deactivates it. If the user declines to
// replace a task of the same name, Task stays null, and LeaveTaskName takes that as the sign to
// stay on the page.
void TNewTaskWizard::SaveTask() {
  std::string name = edtTaskName->text().toStdString();
  // A name changed after going back is a new task.
  if (Task && Task->Name() != name) Discard();
  if (!Task) {
    TTaskItem* existing = Scheduler.ActivateTask(name);
    if (existing) {
      if (DialogService().Confirm(this, "A task with the name " + name + " already exists.  Do you want to replace it?",
                                  false) != TDialogAnswer::Yes)
        return;
      existing->Activate();
      // The replaced task's own triggers go, so that the one added below is the only one.
      existing->Triggers().Clear();
      Task = existing;
    } else {
      Task = Scheduler.CreateNewItem(name);
    }
    Task->Triggers().Add(Kind);
  }
  std::string program = edtApplicationName->FileName();
  // Written on each pass, also for a task kept from an earlier one, so that changes made after
  // going back to the first page reach it.
  Task->SetApplicationName(program);
  // As typed: the program's own command line takes no task name.
  Task->SetParameters(edtParameters->text().toStdString());
  Task->SetWorkingDirectory(edtWorkDir->text().toStdString());
  Task->SetComment(memComments->toPlainText().toStdString());
  Task->SetCreator(edtCreator->text().toStdString());
}

void TNewTaskWizard::LeaveTaskName() {
  int entry = ComboBox1->currentIndex();
  // Must be set before SaveTask, which adds the new task's trigger with this kind.
  Kind = KindOfEntry(entry);
  SaveTask();
  if (!Task) return;
  if (Task->Triggers().Count() == 0) Task->Triggers().Add(Kind);
  TTrigger& trigger = Task->Triggers().Items(0);
  // A task kept after going back still has the kind chosen earlier, so the trigger is set again.
  trigger.SetTriggerType(Kind);
  trigger.SetBeginDate(NextStartMinute(Scheduler.Zone()));
  Panels->ShowKind(Kind);
  if (IsEventKind(entry)) {
    trigger.SetStartTime(TaskNow(Scheduler.Zone()));
    // The name counts only for a logon task with "Specific User" checked. Otherwise it is emptied,
    // which also clears a name set on an earlier pass.
    trigger.SetUserName(Kind == ttAtLogon && RadioButton8->isChecked() ? edUser->text().toStdString() : "");
    Show(tsAccountInfo);
  } else {
    Show(tsTriggerDetails);
  }
  RefreshFinish();
}

void TNewTaskWizard::LeaveDetails() {
  // Read again because the choice between monthly by date and by weekday is made on the page being
  // left, after LeaveTaskName set the kind.
  Kind = KindOfEntry(ComboBox1->currentIndex());
  // Rebuilt from nothing, so passing this page repeatedly still leaves one trigger, with no
  // settings from an earlier kind.
  Task->Triggers().Clear();
  TTrigger* trigger = Task->Triggers().Add(Kind);
  // The floor drops the time of day: 45000.75 (18:00) becomes 45000. It comes before Store so that
  // a begin date written by the panel takes its place.
  trigger->SetBeginDate(std::floor(TaskNow(Scheduler.Zone())));
  Panels->Store(*trigger, Kind);
  Show(tsAccountInfo);
  RefreshFinish();
}

void TNewTaskWizard::LeaveAccount() {
  std::string account = edtAccount->text().trimmed().toStdString();
  if (account.empty()) return;
  // The password is empty because cron starts the task from the user's own crontab and needs none.
  Task->SetAccountInformation(account, "");
  Show(tsFinished);
  RefreshFinish();
}

void TNewTaskWizard::RefreshFinish() {
  if (!Task) return;
  lblTaskResult->setText(QString::fromStdString(Task->Name()));
  lblTaskNextTime->setText(QString::fromStdString(Task->TriggerString()));
}

// The wizard lives only for this call, but the returned task belongs to the scheduler, whose next
// refresh frees it; callers should not keep the pointer beyond that.
TTaskItem* ExecuteNewTaskWizard(TTaskScheduler& scheduler, const std::string& programFile, QWidget* parent) {
  TNewTaskWizard wizard(scheduler, parent);
  if (!programFile.empty()) wizard.edtApplicationName->SetFileName(programFile);
  ExecModal(wizard);
  if (!wizard.Saved) {
    wizard.Discard();
    return nullptr;
  }
  return wizard.Task;
}

}  // namespace lds
