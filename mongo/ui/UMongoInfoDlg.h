// The server information dialog: the system lines and the server's build information, with Copy.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QShowEvent;

namespace lds {

class TMongoInfoDlg : public QDialog {
  Q_OBJECT
public:
  explicit TMongoInfoDlg(QWidget* parent = nullptr);
  void btnCloseClick();
  /// Puts the whole text on the clipboard.
  void btnCopyClick();

  QPlainTextEdit* memInfo = nullptr;
  QPushButton* btnStop = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FormShow();
};

}  // namespace lds
