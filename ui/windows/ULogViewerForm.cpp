// The log viewer.
#include "ui/windows/ULogViewerForm.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/ui/UFormBuilder.h"

namespace lds {

TLogViewerForm::TLogViewerForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TLogViewerForm");
  setWindowTitle("Log");
  memLog = Named("memLog", new QPlainTextEdit(this));
  memLog->setReadOnly(true);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memLog);
  resize(640, 420);
}

}  // namespace lds
