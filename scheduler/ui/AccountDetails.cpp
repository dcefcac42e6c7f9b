// Account dialog: the own account shown, the password and system account switched off.
#include "scheduler/ui/AccountDetails.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/UModalForm.h"
#include "scheduler/TaskSched.h"

namespace lds {

TfrmTaskAccount::TfrmTaskAccount(QWidget* parent) : QDialog(parent) {
  setObjectName("frmTaskAccount");
  setWindowTitle("Task Account Details");
  auto* outer = new QVBoxLayout(this);
  std::string user = TaskUserName();
  lblOwnAccount = new QLabel(QString::fromStdString("Tasks run under your own account (" + user +
                                                    "), started by cron from your crontab. No password is needed, "
                                                    "and other accounts can not be chosen."),
                             this);
  lblOwnAccount->setObjectName("lblOwnAccount");
  lblOwnAccount->setWordWrap(true);
  outer->addWidget(lblOwnAccount);
  auto* grid = new QGridLayout;
  edUserName = new QLineEdit(this);
  edUserName->setObjectName("edUserName");
  ShowReadOnly(edUserName);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setEnabled(false);
  auto* userLabel = new QLabel("The task runs as &user:", this);
  userLabel->setBuddy(edUserName);
  auto* passwordLabel = new QLabel("&Password:", this);
  passwordLabel->setBuddy(edPassword);
  passwordLabel->setEnabled(false);
  grid->addWidget(userLabel, 0, 0);
  grid->addWidget(edUserName, 0, 1);
  grid->addWidget(passwordLabel, 1, 0);
  grid->addWidget(edPassword, 1, 1);
  outer->addLayout(grid);
  ckbShowPassword = new QCheckBox("&Show password", this);
  ckbShowPassword->setObjectName("ckbShowPassword");
  ckbShowPassword->setEnabled(false);
  // A user's crontab can not start anything as the system account.
  ckbUseSystem = new QCheckBox("Use SYSTEM &account (admin rights required!)", this);
  ckbUseSystem->setObjectName("ckbUseSystem");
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
}

void AddOkCancelRow(QDialog* dialog, QBoxLayout* outer, QPushButton*& ok, QPushButton*& cancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok = new QPushButton("OK", dialog);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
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
