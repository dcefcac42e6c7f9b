// Account dialog: the own account shown; nothing else can be chosen, so nothing else is offered.
#include "scheduler/ui/AccountDetails.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "scheduler/TaskSched.h"

namespace lds {

TfrmTaskAccount::TfrmTaskAccount(QWidget* parent) : QDialog(parent) {
  setObjectName("frmTaskAccount");
  setWindowTitle("Task Account Details");
  auto* outer = new QVBoxLayout(this);
  std::string user = TaskUserName();
  std::string own =
      "Tasks run under your own account (" + user +
      "), started by cron from your crontab. No password is needed, and other accounts can not be chosen.";
  lblOwnAccount = NewLabel(this, "lblOwnAccount", own.c_str());
  lblOwnAccount->setWordWrap(true);
  outer->addWidget(lblOwnAccount);
  auto* grid = new QGridLayout;
  edUserName = NewEdit(this, "edUserName");
  ShowReadOnly(edUserName);
  AddLabelledRow(grid, 0, "The task runs as user:", edUserName);
  outer->addLayout(grid);
  AddOkCancelRow(this, outer, btnOK, btnCancel);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, 140);
}

void ShowReadOnly(QLineEdit* edit) {
  edit->setReadOnly(true);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  edit->setPalette(palette);
  // No box round it, and not opened focused with its text selected as a field to type into: it reads
  // as a line of the window (a click still selects the text to copy it).
  edit->setFrame(false);
  edit->setFocusPolicy(Qt::ClickFocus);
}

void AddOkCancelRow(QDialog* dialog, QBoxLayout* outer, QPushButton*& ok, QPushButton*& cancel) {
  ok = NewButton(dialog, "btnOK", "OK");
  ok->setDefault(true);
  cancel = NewButton(dialog, "btnCancel", "Cancel");
  outer->addLayout(NewButtonRow({ok, cancel}));
}

bool SchedulerRefused(QWidget* window, const std::function<void()>& body) {
  std::string why;
  try {
    body();
    return false;
  } catch (const ETaskError& e) {
    why = e.what();
  } catch (const ETriggerError& e) {
    why = e.what();
  } catch (const ESchedulerError& e) {
    why = e.what();
  }
  DialogService().ShowError(window, why);
  return true;
}

bool ExecuteTaskAccountDialog(std::string& account, std::string& password, QWidget* parent) {
  TfrmTaskAccount dialog(parent);
  dialog.edUserName->setText(QString::fromStdString(TaskUserName()));
  if (ExecModal(dialog) != QDialog::Accepted) return false;
  account = dialog.edUserName->text().toStdString();
  password.clear();
  return true;
}

}  // namespace lds
