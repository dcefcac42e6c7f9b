// Account dialog: the own account shown, the password and system account switched off.
#include "scheduler/ui/AccountDetails.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
  edPassword = NewEdit(this, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setEnabled(false);
  AddLabelledRow(grid, 0, "The task runs as user:", edUserName);
  AddLabelledRow(grid, 1, "&Password:", edPassword)->setEnabled(false);
  outer->addLayout(grid);
  ckbShowPassword = NewCheck(this, "ckbShowPassword", "&Show password");
  ckbShowPassword->setEnabled(false);
  // A user's crontab can not start anything as the system account.
  ckbUseSystem = NewCheck(this, "ckbUseSystem", "Use SYSTEM &account (admin rights required!)");
  ckbUseSystem->setEnabled(false);
  outer->addWidget(ckbShowPassword);
  outer->addWidget(ckbUseSystem);
  AddOkCancelRow(this, outer, btnOK, btnCancel);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, 200);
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

bool ExecuteTaskAccountDialog(std::string& account, std::string& password, QWidget* parent) {
  TfrmTaskAccount dialog(parent);
  dialog.edUserName->setText(QString::fromStdString(TaskUserName()));
  dialog.ckbUseSystem->setChecked((account.empty() && password.empty()) ||
                                  QString::fromStdString(account).compare("system", Qt::CaseInsensitive) == 0);
  if (ExecModal(dialog) != QDialog::Accepted) return false;
  account = dialog.ckbUseSystem->isChecked() ? std::string() : dialog.edUserName->text().toStdString();
  password.clear();
  return true;
}

}  // namespace lds
