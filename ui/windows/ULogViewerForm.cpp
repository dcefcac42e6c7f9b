// The log viewer.
#include "ui/windows/ULogViewerForm.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/UFormBuilder.h"

namespace lds {

// Builds the dialog with memLog taking all the spare height above the Close button; memLog starts
// empty and its text is set through the public member. Tab moves on from memLog, so the keyboard
// can reach Close.
TLogViewerForm::TLogViewerForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TLogViewerForm");
  setWindowTitle("Log");
  memLog = Named("memLog", new QPlainTextEdit(this));
  memLog->setReadOnly(true);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memLog->setTabChangesFocus(true);
  btnClose = NewButton(this, "btnClose", "Close");
  btnClose->setDefault(true);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memLog, 1);
  layout->addLayout(NewButtonRow({btnClose}));
  resize(640, 420);
}

}  // namespace lds
