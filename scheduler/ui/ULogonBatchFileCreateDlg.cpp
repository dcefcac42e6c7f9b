// Batch-file dialog: layout, the logon summary and the OK step.
#include "scheduler/ui/ULogonBatchFileCreateDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/UFileUtils.h"
#include "core/ui/UDesktopOpen.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "core/ui/USlotGuard.h"
#include "scheduler/ui/TaskList.h"

namespace lds {
namespace {

// Hands the caption label back only when asked. The session file row needs it, as SetFileKind
// changes that caption later.
TFileNameEdit* AddFileRow(QDialog* dialog, QGridLayout* grid, int row, const char* labelName, const char* caption,
                          const char* editName, QLabel** label = nullptr) {
  auto* edit = Named(editName, new TFileNameEdit(dialog));
  QLabel* l = AddLabelledRow(grid, row, caption, edit, labelName);
  if (label) *label = l;
  return edit;
}

// The two labels are returned through the reference parameters, so the dialog can refill them each
// time it is executed.
QGroupBox* AddLogonPanel(QDialog* dialog, const char* panelName, const char* typeName, const char* optionName,
                         QLabel*& type, QLabel*& options) {
  auto* panel = Named(panelName, new QGroupBox(dialog));
  auto* column = new QVBoxLayout(panel);
  type = NewLabel(panel, typeName);
  options = NewLabel(panel, optionName);
  options->setWordWrap(true);
  options->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(type);
  column->addWidget(options);
  return panel;
}

}  // namespace

// Fills the control pointers the base class declares as null. SetSessionFile and ApplyAndWrite use
// them unchecked, so all three file rows must exist before either is called.
TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(QWidget* parent) : TBatchFileCreateDlg(parent) {
  setObjectName("LogonBatchFileCreateDlg");
  setWindowTitle("Create Batch File");
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  SessionFileEdit = AddFileRow(this, grid, 0, "lblSessionFile", "Session File", "edtSessionFile", &SessionFileLabel);
  LogFileEdit = AddFileRow(this, grid, 1, "lblLogFile", "Log File", "edtLogFile");
  BatchFileEdit = AddFileRow(this, grid, 2, "lblBatchFile", "Batch File", "edtBatchFile");
  SessionFileEdit->SaveDialog = false;
  SessionFileEdit->Filter = "Session files (*.uld;*.ulq;*.uls;*.ula)|*.uld;*.ulq;*.uls;*.ula";
  LogFileEdit->Filter = "Log files (*.log)|*.log";
  // The same extensions as DeriveFileNames gives, so a name typed by hand and a derived one end
  // alike.
  LogFileEdit->DefaultExt = "log";
  BatchFileEdit->Filter = "Shell scripts (*.sh)|*.sh";
  BatchFileEdit->DefaultExt = "sh";
  grid->setColumnStretch(1, 1);
  outer->addLayout(grid);
  outer->addWidget(AddLogonPanel(this, "pnlSourceDB", "lblSourceDBType", "lblSourceDBOptionString", lblSourceDBType,
                                 lblSourceDBOptionString));
  outer->addWidget(
      AddLogonPanel(this, "pnlDestDB", "lblDestDBType", "lblDestDBOptionString", lblDestDBType, lblDestDBOptionString));
  lblPasswordNote = NewLabel(this, "lblPasswordNote",
                             "The session file will keep the password, so that the batch file can log on without "
                             "you. It is encrypted with a key that every copy of this program holds, so the file "
                             "is made readable by you only.");
  lblPasswordNote->setWordWrap(true);
  outer->addWidget(lblPasswordNote);
  outer->addStretch(1);
  btnOK = NewButton(this, "btnOK", "OK");
  btnOK->setDefault(true);
  btnScheduleTask = NewButton(this, "btnScheduleTask", "Create && Schedule Task");
  btnCancel = NewButton(this, "btnCancel", "Cancel");
  outer->addLayout(NewButtonRow({btnOK, btnScheduleTask, btnCancel}));
  resize(520, 300);

  // The base writes through this pointer into the dialog's own options, so after ApplyAndWrite the
  // slots below read the trimmed names and the warning straight from BatchOptions.
  Options = &BatchOptions;
  // Kept as a replaceable function: OKClicked calls whatever is set here, and skips opening the
  // file when it is empty.
  OpenBatchFile = [this](const std::string& file) { OpenWithDesktopOrTell(this, file); };
  connect(btnOK, &QPushButton::clicked, this, [this] { GuardSlot([this] { OKClicked(); }); });
  connect(btnScheduleTask, &QPushButton::clicked, this, [this] { GuardSlot([this] { ScheduleTaskClicked(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Accepted = false;
    reject();
  });
}

// Copies the logon settings into the labels just before showing, so BatchOptions must be filled by
// then. A source type "abc" reads "abc (Source DB)". The result is the flag the button slots set,
// not the dialog's own result code.
bool TLogonBatchFileCreateDlg::Execute() {
  std::string source = BatchOptions.GetSourceDBType();
  std::string target = BatchOptions.GetTargetDBType();
  lblSourceDBType->setText(source.empty() ? QString() : QString::fromStdString(source + " (Source DB)"));
  lblDestDBType->setText(target.empty() ? QString() : QString::fromStdString(target + " (Target DB)"));
  lblSourceDBOptionString->setText(QString::fromStdString(BatchOptions.GetSourceOptionString()));
  lblDestDBOptionString->setText(QString::fromStdString(BatchOptions.GetTargetOptionString()));
  // A side without logon settings shows no empty panel.
  findChild<QWidget*>("pnlSourceDB")->setVisible(!source.empty());
  // Found by the object name given in the constructor, as no member keeps the panel. Changing the
  // name in one place only would make this lookup return null.
  findChild<QWidget*>("pnlDestDB")->setVisible(!target.empty());
  // "Save Password" of the logon does not hold here: the run without a window needs the password.
  auto holds = [](const TLogonOption* option) { return option && !option->Password.empty(); };
  // One side with a password is enough to show the note; a side with no logon option counts as
  // having none.
  lblPasswordNote->setVisible(holds(BatchOptions.SourceLogonOption) || holds(BatchOptions.TargetLogonOption));
  ExecModal(*this);
  return Accepted;
}

void TLogonBatchFileCreateDlg::OKClicked() {
  if (!ApplyAndWrite()) return;
  // A warning does not stop the step: the script is already written by now.
  if (!BatchOptions.WarningText.empty()) DialogService().ShowMessage(this, BatchOptions.WarningText);
  DialogService().ShowMessage(this, "File " + BatchOptions.BatchFile + " Created.");
  Accepted = true;
  // Opened while the dialog is still up, because it serves as the parent for a message if opening
  // fails.
  if (OpenBatchFile) OpenBatchFile(BatchOptions.BatchFile);
  accept();
}

void TLogonBatchFileCreateDlg::ScheduleTaskClicked() {
  if (!ApplyAndWrite()) return;
  if (!BatchOptions.WarningText.empty()) DialogService().ShowMessage(this, BatchOptions.WarningText);
  // Made here rather than with the form: a task store that can not be opened is reported on this
  // click, and the script stays written.
  TTaskListForm tasks(this);
  // The script must exist before this, since it becomes the program of the new task.
  tasks.NewTaskForApplication(BatchOptions.BatchFile);
  ExecModal(tasks);
  // Set whatever the user did in the task list: the script was created even if no task was
  // scheduled.
  Accepted = true;
  accept();
}

}  // namespace lds
