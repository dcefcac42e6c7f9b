// The "Save Session" dialog: a session file name, checked before the dialog closes, and the choice
// to make a batch file for it.
#pragma once

#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

namespace lds {

class TFileNameEdit;

class TSessionSaveDlg : public QDialog {
  Q_OBJECT
public:
  explicit TSessionSaveDlg(QWidget* parent = nullptr);
  virtual const char* ClassName() const { return "TSessionSaveDlg"; }

  /// Shows the dialog modally; Accepted.
  bool Execute();
  /// The file-name check of OK and the batch button; the checked name is written back into the edit.
  /// False with the message shown and the edit focused.
  bool CheckFileName();

  QLabel* lblSessionFile = nullptr;
  QLabel* lblSessionDesc = nullptr;
  TFileNameEdit* edtSessionFile = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnBatch = nullptr;
  bool Accepted = false;
  bool MakeBatch = false;

protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace lds
