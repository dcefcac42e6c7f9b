// The log viewer: the debug memory log in a read-only text box.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace lds {

class TLogViewerForm : public QDialog {
  Q_OBJECT
public:
  explicit TLogViewerForm(QWidget* parent = nullptr);
  QPlainTextEdit* memLog = nullptr;
};

}  // namespace lds
