// The dialog that renames a tab of the main window's tab strip.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace lds {

class TTabRenameDlg : public QDialog {
  Q_OBJECT
public:
  explicit TTabRenameDlg(QWidget* parent = nullptr);

  QLabel* lblCurrentName = nullptr;
  QLineEdit* edtNewName = nullptr;
  bool Accepted = false;
};

}  // namespace lds
