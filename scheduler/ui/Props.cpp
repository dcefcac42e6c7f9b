// Task properties dialog: pages, loading the task, and saving it on OK.
#include "scheduler/ui/Props.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/StringList.h"
#include "core/SysUtils.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "core/ui/USlotGuard.h"
#include "scheduler/ui/AccountDetails.h"
#include "scheduler/ui/TaskTriggerPanels.h"

namespace lds {
namespace {

// The flags of a task. Those this system can not carry are shown clear and can not be checked; the
// tool tip says why (see the scheduler README).
const char* const kFlags[] = {"Allow task to be run on demand",
                              "Force stop running task",
                              "Start if the computer is on AC power",
                              "Stop if switches to battery power",
                              "Enabled",
                              "Hidden",
                              "Start if the computer is idle",
                              "Stop on idle end",
                              "Restart when the computer is idle again",
                              "Start if the connection is available",
                              "Start as soon as possible",
                              "Wake the computer to run task",
                              "Start only while the user is logged on"};
// Runs parallel to kFlags: the text at index 2 is the tool tip of the AC power flag. Whether a row
// is greyed comes from kCarriedVistaFlags and not from this table, so a change there needs a
// matching change here.
const char* const kNotCarriedWhy[] = {"",
                                      "",
                                      "cron does not know the power source.",
                                      "cron does not know the power source.",
                                      "",
                                      "Every task of yours is listed.",
                                      "Nothing watches for an idle computer here.",
                                      "Nothing watches for an idle computer here.",
                                      "Nothing watches for an idle computer here.",
                                      "cron does not know the network state.",
                                      "",
                                      "cron can not wake a sleeping computer.",
                                      ""};
constexpr int kNeedLogonFlag = tfvNeedLogon;

// ListTextToDuration reads these texts back, so they must keep the form number, one blank, unit.
// Ticking the check box picks index 3, here 8 hours and in the restart list 15 minutes, so an
// entry inserted earlier changes that default.
const std::vector<const char*> kStopEntries = {"1 hour",   "2 hours", "4 hours", "8 hours",
                                               "12 hours", "1 day",   "3 days"};
const std::vector<const char*> kRestartEntries = {"1 minute",   "5 minutes",  "10 minutes",
                                                  "15 minutes", "30 minutes", "1 hour"};

// Dates are day counts, and a value of 1.0 or less stands for no date: 0 gives "Never".
std::string DateTimeText(TDateTime value) {
  return value > 1.0 ? FormatDateTime("hh:nn:ss, yyyy-mm-dd", value) : std::string("Never");
}

// A list entry that stands for a duration no entry holds, so saving keeps it.
std::string EntryTextOf(const std::string& duration) {
  int64_t minutes = DurationToMinutes(duration);
  // Candidates go from the largest unit to the smallest, and the first that converts back to the
  // same string wins. PT36H is 2160 minutes, not whole days, so "36 hours" is tried and gives
  // PT36H. PT1440M passes over "1 day" (P1D) and "24 hours" (PT24H) and ends at "1440 minutes".
  std::vector<std::string> candidates;
  if (minutes % 1440 == 0) candidates.push_back(std::to_string(minutes / 1440) + (minutes == 1440 ? " day" : " days"));
  if (minutes % 60 == 0) candidates.push_back(std::to_string(minutes / 60) + (minutes == 60 ? " hour" : " hours"));
  candidates.push_back(std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes"));
  for (const std::string& text : candidates)
    if (TPropsDlg::ListTextToDuration(text) == duration) return text;
  // A duration that no candidate reproduces falls back to minutes: PT1H30M becomes "90 minutes",
  // which is saved as PT90M.
  return candidates.back();
}

// Selects the entry of the duration; a duration no entry holds gets an entry of its own, so OK keeps it.
void SelectDuration(QComboBox& list, const std::string& duration) {
  int index = TPropsDlg::GetTimeIndex(list, duration);
  // A zero duration such as PT0S gets no entry; the index stays -1, which RefreshStates shows as a
  // cleared check box.
  if (index < 0 && DurationToSeconds(duration) > 0) {
    list.addItem(QString::fromStdString(EntryTextOf(duration)));
    index = list.count() - 1;
  }
  list.setCurrentIndex(index);
}

std::string SelectedDuration(const QComboBox& list) {
  return list.currentIndex() >= 0 ? TPropsDlg::ListTextToDuration(list.currentText().toStdString()) : std::string();
}

}  // namespace

// The page builders set the control pointers, so the connects must come after them; this also
// keeps the building itself from running the handlers. The task's own values are shown later, by
// Load.
TPropsDlg::TPropsDlg(TTaskItem& task, QWidget* parent) : QDialog(parent), Task(task) {
  setObjectName("PropsDlg");
  auto* outer = new QVBoxLayout(this);
  PageControl = Named("PageControl", new QTabWidget(this));
  outer->addWidget(PageControl, 1);
  PageControl->addTab(NewTaskTab(), "Task");
  PageControl->addTab(NewScheduleTab(), "Schedule");
  PageControl->addTab(NewSettingsTab(), "Settings");
  PageControl->addTab(NewCustomTab(), "Custom");
  AddOkCancelRow(this, outer, btnOK, btnCancel);
  resize(560, 520);

  // Entry numbers are used directly as trigger numbers, so the texts that RefreshSchedule adds
  // must stand in trigger order.
  connect(cbSchedule, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < Task.Triggers().Count())
      Panels->Load(Task.Triggers().Items(index));
    else
      Panels->ShowKind(ttUnknown);  // "<Task not scheduled>" stands for no trigger
  });
  for (auto [box, list] : {std::pair{CheckStopRuning, EditStopRuning}, std::pair{CheckTaskFails, EditRestartTime}})
    connect(box, &QCheckBox::toggled, this, [this, list = list](bool on) {
      // RefreshStates changes the boxes too; without this test its setChecked would come back here
      // and replace a loaded duration with entry 3.
      if (loading_) return;
      list->setCurrentIndex(on ? 3 : -1);
      RefreshStates();
    });
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // The dialog is accepted after Save and Deactivate have both returned. When one of them
    // refuses, the setters Save has already called have taken effect, and the next OK calls them
    // all again. Other exceptions pass through SchedulerRefused to GuardSlot and skip accept too.
    GuardSlot([this] {
      // A refused entry (program, working folder, the runner gone) is said; the dialog stays to mend it.
      if (!SchedulerRefused(this, [this] {
            Save();
            Task.Deactivate(true);
          }))
        accept();
    });
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TPropsDlg::NewTaskTab() {
  auto* page = Named("PanelVistaTasks", new QWidget(PageControl));
  auto* column = new QVBoxLayout(page);
  StringGrid1 = Named("StringGrid1", new QTableWidget(1, 2, page));
  StringGrid1->setHorizontalHeaderLabels({"Action", "Details"});
  StringGrid1->setColumnWidth(0, 100);
  StringGrid1->setColumnWidth(1, 180);
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setMaximumHeight(80);
  column->addWidget(StringGrid1);
  auto* exec = Named("PanelExec", new QWidget(page));
  auto* grid = new QGridLayout(exec);
  LabeledEditName = Named("LabeledEditName", new TFileNameEdit(exec));
  LabeledEditName->SaveDialog = false;
  LabeledEditName->Filter = "Programs and scripts (*)|*";
  LabeledEditParameters = NewEdit(exec, "LabeledEditParameters");
  LabeledEditWorkDir = NewEdit(exec, "LabeledEditWorkDir");
  AddLabelledRow(grid, 0, "&Program:", LabeledEditName);
  AddLabelledRow(grid, 1, "&Parameters:", LabeledEditParameters);
  AddLabelledRow(grid, 2, "&Start in:", LabeledEditWorkDir);
  column->addWidget(exec);
  column->addStretch(1);
  return page;
}

QWidget* TPropsDlg::NewScheduleTab() {
  auto* page = Named("tsSchedule", new QWidget(PageControl));
  auto* column = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  lblNextRunTime = NewLabel(page, "lblNextRunTime");
  lblLastRunTime = NewLabel(page, "lblLastRunTime");
  grid->addWidget(NewLabel(page, nullptr, "Next Run Time:"), 0, 0);
  grid->addWidget(lblNextRunTime, 0, 1);
  grid->addWidget(NewLabel(page, nullptr, "Last Run Time:"), 1, 0);
  grid->addWidget(lblLastRunTime, 1, 1);
  cbSchedule = NewCombo(page, "cbSchedule");
  AddLabelledRow(grid, 2, "&Schedule:", cbSchedule);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  Panels = new TTriggerPanels(page, true, Task.TaskScheduler().Zone());
  column->addWidget(Panels);
  column->addStretch(1);
  return page;
}

QWidget* TPropsDlg::NewSettingsTab() {
  auto* page = Named("PanelVistaSettings", new QWidget(PageControl));
  auto* column = new QVBoxLayout(page);
  column->addWidget(NewLabel(page, nullptr, "Flags"));
  ListVistaFlags = Named("ListVistaFlags", new QListWidget(page));
  // One row per bit, in bit order, so the row number is the bit number. Load and Save rely on
  // this: row 4, "Enabled", stands for 1u << 4, which is 16.
  for (int bit = 0; bit <= tfvNeedLogon; ++bit) {
    auto* item = new QListWidgetItem(kFlags[bit], ListVistaFlags);
    bool carried = kCarriedVistaFlags & (1u << bit);
    item->setFlags(Qt::ItemIsUserCheckable | (carried ? Qt::ItemIsEnabled : Qt::NoItemFlags));
    item->setCheckState(Qt::Unchecked);
    item->setToolTip(kNotCarriedWhy[bit]);
  }
  column->addWidget(ListVistaFlags, 1);
  auto* stop = new QHBoxLayout;
  CheckStopRuning = NewCheck(page, "CheckStopRuning", "Stop the task, if it runs longer than");
  EditStopRuning = NewCombo(page, "EditStopRuning", kStopEntries);
  stop->addWidget(CheckStopRuning);
  stop->addWidget(EditStopRuning);
  stop->addStretch(1);
  column->addLayout(stop);
  auto* restart = new QHBoxLayout;
  CheckTaskFails = NewCheck(page, "CheckTaskFails", "If task fails, restart every");
  EditRestartTime = NewCombo(page, "EditRestartTime", kRestartEntries);
  EditRestartCount = NewSpin(page, "EditRestartCount", 0, 1000);
  restart->addWidget(CheckTaskFails);
  restart->addWidget(EditRestartTime);
  restart->addWidget(NewLabel(page, nullptr, "Attempt to restart up to"));
  restart->addWidget(EditRestartCount);
  restart->addStretch(1);
  column->addLayout(restart);
  auto* priority = new QHBoxLayout;
  cbPriority = NewCombo(page, "cbPriority", {"Idle", "Normal"});
  priority->addWidget(NewLabel(page, nullptr, "P&riority:", cbPriority));
  priority->addWidget(cbPriority);
  priority->addStretch(1);
  column->addLayout(priority);
  lblNotCarried =
      NewLabel(page, "lblNotCarried",
               "Not available here: idle conditions, power and network conditions, waking the computer, hidden tasks, "
               "deleting an expired task, higher priorities, other accounts and running with highest privileges.");
  lblNotCarried->setWordWrap(true);
  column->addWidget(lblNotCarried);
  return page;
}

QWidget* TPropsDlg::NewCustomTab() {
  auto* page = Named("tsCustom", new QWidget(PageControl));
  auto* column = new QVBoxLayout(page);
  memComments = Named("memComments", new QPlainTextEdit(page));
  column->addWidget(NewLabel(page, nullptr, "&Comments:", memComments));
  column->addWidget(memComments, 1);
  return page;
}

// The first letter of the unit decides: "1 day" gives P1D, "4 hours" PT4H and "30 minutes" PT30M,
// and any other letter counts as minutes. Text without a blank is returned unchanged, so a
// duration string passes through as it is.
std::string TPropsDlg::ListTextToDuration(const std::string& text) {
  if (text.empty()) return text;
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return text;
  std::string number = text.substr(0, blank);
  char unit = blank + 1 < text.size() ? text[blank + 1] : ' ';
  if (unit == 'd') return "P" + number + "D";
  if (unit == 'h') return "PT" + number + "H";
  return "PT" + number + "M";
}

// Compares strings, not lengths of time: PT60M does not match the entry "1 hour", which converts
// to PT1H. An empty duration and a missing one both give -1, which setCurrentIndex takes as no
// selection.
int TPropsDlg::GetTimeIndex(const QComboBox& list, const std::string& duration) {
  if (duration.empty()) return -1;
  for (int i = 0; i < list.count(); ++i)
    if (ListTextToDuration(list.itemText(i).toStdString()) == duration) return i;
  return -1;
}

// Fills the controls that Save reads back, so a property added here needs its counterpart there.
// ShowTaskProperties activates the task before this call. RefreshStates comes last because it
// derives the check boxes from the lists set here.
void TPropsDlg::Load() {
  loading_ = true;
  setWindowTitle(QString::fromStdString(Task.Name() + " Properties"));
  // The name "Empty" is taken as no program and shown as a blank field, so that OK does not save
  // the word as a program.
  std::string program = Task.ApplicationName() == "Empty" ? std::string() : Task.ApplicationName();
  StringGrid1->setItem(0, 0, new QTableWidgetItem("Start a program"));
  StringGrid1->setItem(0, 1, new QTableWidgetItem(QString::fromStdString(program)));
  // The action shows on one line, whatever the font.
  StringGrid1->resizeColumnToContents(0);
  StringGrid1->selectRow(0);
  LabeledEditName->SetFileName(program);
  LabeledEditParameters->setText(QString::fromStdString(Task.Parameters()));
  LabeledEditWorkDir->setText(QString::fromStdString(Task.WorkingDirectory()));
  TTaskVistaFlags flags = Task.GetVistaFlags();
  for (int bit = 0; bit <= tfvNeedLogon; ++bit)
    ListVistaFlags->item(bit)->setCheckState(flags & (1u << bit) ? Qt::Checked : Qt::Unchecked);
  std::vector<std::string> times;
  Task.GetTimeProperties(times);
  // Makes times[0] to times[2] valid even if fewer values came back; the added ones are empty and
  // read as not set.
  times.resize(6);
  SelectDuration(*EditStopRuning, times[0]);
  SelectDuration(*EditRestartTime, times[1]);
  if (!times[2].empty()) EditRestartCount->setValue(TryStrToInt(times[2]).value_or(0));
  cbPriority->setCurrentIndex(Task.GetPriority() == tpIdle ? 0 : 1);
  memComments->setPlainText(QString::fromStdString(Task.Comment()));
  RefreshSchedule();
  loading_ = false;
  RefreshStates();
}

void TPropsDlg::RefreshSchedule() {
  lblLastRunTime->setText(QString::fromStdString(DateTimeText(Task.MostRecentRunTime())));
  lblNextRunTime->setText(QString::fromStdString(DateTimeText(Task.NextRunTime())));
  TStringList texts;
  Task.Triggers().GetTriggerStrings(texts);
  // Without the block, clearing and refilling the list would fire currentIndexChanged and load the
  // panels in passing. The first trigger is loaded explicitly below instead.
  QSignalBlocker block(cbSchedule);
  cbSchedule->clear();
  for (const std::string& text : texts) cbSchedule->addItem(QString::fromStdString(text));
  cbSchedule->setCurrentIndex(0);
  if (Task.Triggers().Count() > 0)
    Panels->Load(Task.Triggers().Items(0));
  else
    Panels->ShowKind(ttUnknown);
}

// The lists hold the real state: index -1 means off, so the box is cleared and the list greyed.
// The old loading_ value is put back rather than false, so a call made during loading does not end
// that state early.
void TPropsDlg::RefreshStates() {
  bool was = loading_;
  loading_ = true;
  for (auto [box, list] : {std::pair{CheckStopRuning, EditStopRuning}, std::pair{CheckTaskFails, EditRestartTime}}) {
    box->setChecked(list->currentIndex() >= 0);
    list->setEnabled(list->currentIndex() >= 0);
  }
  EditRestartCount->setEnabled(EditRestartTime->currentIndex() >= 0);
  loading_ = was;
}

void TPropsDlg::Save() {
  Task.SetComment(memComments->toPlainText().toStdString());
  std::string limit = SelectedDuration(*EditStopRuning);
  // The order matches times[0] to times[2] in Load. No limit is written as an explicit PT0S, which
  // SelectDuration reads back as no selection, while the restart interval may stay empty.
  Task.SetTimeProperties({limit.empty() ? std::string("PT0S") : limit, SelectedDuration(*EditRestartTime),
                          std::to_string(EditRestartCount->value())});
  Task.SetApplicationName(LabeledEditName->FileName());
  Task.SetParameters(LabeledEditParameters->text().toStdString());
  Task.SetWorkingDirectory(LabeledEditWorkDir->text().toStdString());
  Task.SetPriority(cbPriority->currentIndex() == 0 ? tpIdle : tpNormal);
  // Tasks run as the user's own account, whatever is asked: there is no account to choose.
  if (ListVistaFlags->item(kNeedLogonFlag)->checkState() != Qt::Checked) Task.SetAccountInformation(TaskUserName(), "");
  // Starts from zero, so a cleared row clears its bit: rows 0 and 4 checked alone give 1 + 16 =
  // 17.
  TTaskVistaFlags flags = 0;
  for (int bit = 0; bit <= tfvNeedLogon; ++bit)
    if (ListVistaFlags->item(bit)->checkState() == Qt::Checked) flags |= 1u << bit;
  Task.SetVistaFlags(flags);
  int entry = cbSchedule->currentIndex();
  // Without triggers the count is 0, so the placeholder entry at index 0 fails this test and
  // nothing is stored.
  if (entry >= 0 && entry < Task.Triggers().Count()) {
    TTrigger& trigger = Task.Triggers().Items(entry);
    TTriggerType kind = trigger.GetTriggerType();
    // The choice between the two monthly kinds is made in the panels, so it is taken from there;
    // any other trigger keeps its kind.
    if (kind == ttMonthlyDate || kind == ttMonthlyDow) kind = Panels->MonthlyKind();
    Panels->Store(trigger, kind);
  }
}

// Activates the task before Load reads it; if either throws, the exception leaves before the
// dialog is shown. True means that Save and Deactivate went through, since the OK handler accepts
// after nothing less.
bool ShowTaskProperties(TTaskItem& task, QWidget* parent) {
  TPropsDlg dialog(task, parent);
  task.Activate();
  dialog.Load();
  return ExecModal(dialog) == QDialog::Accepted;
}

}  // namespace lds
