// The tab rename dialog.
#include "ui/windows/UTabRenameDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/ui/UFormBuilder.h"

namespace lds {

TTabRenameDlg::TTabRenameDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TTabRenameDlg");
  setWindowTitle("Rename Tab Name");
  lblCurrentName = NewLabel(this, "lblCurrentName");
  edtNewName = NewEdit(this, "edtNewName");
  auto* ok = NewButton(this, "btnOK", "OK");
  // As the default button, OK also answers Return pressed in the name edit.
  ok->setDefault(true);
  auto* cancel = NewButton(this, "btnCancel", "Cancel");
  // Inside this class the name Accepted means the bool member, which hides the enum value of
  // QDialog, so the result code for done() has to be written QDialog::Accepted.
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
  // Built with the dialog as parent, this layout becomes the dialog's own, and the two layouts
  // nested in it pass into its ownership.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

}  // namespace lds
