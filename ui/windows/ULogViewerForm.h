// The log viewer: the debug memory log in a read-only text box, and a Close button.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace lds {

class TLogViewerForm : public QDialog {
  Q_OBJECT
public:
  explicit TLogViewerForm(QWidget* parent = nullptr);
  QPlainTextEdit* memLog = nullptr;
  QPushButton* btnClose = nullptr;
};

}  // namespace lds
