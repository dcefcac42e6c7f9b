// The tab rename dialog.
#include "ui/windows/UTabRenameDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lds {

TTabRenameDlg::TTabRenameDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TTabRenameDlg");
  setWindowTitle("Rename Tab Name");
  lblCurrentName = new QLabel(this);
  lblCurrentName->setObjectName("lblCurrentName");
  edtNewName = new QLineEdit(this);
  edtNewName->setObjectName("edtNewName");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btnCancel");
  connect(ok, &QPushButton::clicked, this, [this] {
    Accepted = true;
    done(QDialog::Accepted);
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    Accepted = false;
    done(QDialog::Rejected);
  });
  auto* form = new QFormLayout;
  form->addRow("Current Tab name: ", lblCurrentName);
  form->addRow("New Tab name: ", edtNewName);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

}  // namespace lds
