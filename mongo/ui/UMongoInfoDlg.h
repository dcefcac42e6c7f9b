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
  /// From the show until the server's lines are in (or said why not).
  bool Reading = false;

protected:
  void showEvent(QShowEvent* event) override;

private:
  /// The system lines, and with `askServer` the server's after them.
  void FormShow(bool askServer);
};

}  // namespace lds
