// A file-name edit with a browse button that opens the file dialog (through the dialog service).
#pragma once

#include <string>

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace lds {

class TFileNameEdit : public QWidget {
  Q_OBJECT
public:
  explicit TFileNameEdit(QWidget* parent = nullptr);

  std::string FileName() const;
  /// Sets the text; fires fileNameChanged when it differs.
  void SetFileName(const std::string& fileName);
  /// Off: the text can only be chosen with the browse button.
  void SetTypingAllowed(bool allowed);
  /// Runs the browse button: the file dialog preset with the current name.
  void Browse();

  QLineEdit* Edit() const { return Edit_; }
  QToolButton* Button() const { return Button_; }

  std::string Filter;      ///< "Name (*.ext)|*.ext" pairs
  std::string DefaultExt;  ///< without the dot
  bool SaveDialog = true;  ///< a save dialog (the file may not exist yet), else an open dialog

signals:
  void fileNameChanged(const QString& fileName);

private:
  QLineEdit* Edit_;
  QToolButton* Button_;
};

}  // namespace lds
