// Bases of the batch-file dialog and of its creator: a subclass form brings its controls and its
// options, a subclass creator makes the dialog.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

class QLabel;

namespace lds {

class TBatchOptions;
class TFileNameEdit;

class TBatchFileCreateDlg : public QDialog {
  Q_OBJECT
public:
  explicit TBatchFileCreateDlg(QWidget* parent = nullptr) : QDialog(parent) {}
  virtual const char* ClassName() const { return "TBatchFileCreateDlg"; }

  /// Shows the dialog modally; Accepted.
  virtual bool Execute() = 0;
  /// "task" in any letter case: the label reads "Task File" and the options' kind is "task".
  void SetFileKind(const std::string& kind);
  /// Presets the session file and derives the log and batch file names from it.
  void SetSessionFile(const std::string& fileName);
  /// Log file ".log" and batch file ".sh" in place of the session file's extension (appended when
  /// it has none).
  void DeriveFileNames();

  QLabel* SessionFileLabel = nullptr;  ///< the subclass form's
  TFileNameEdit* SessionFileEdit = nullptr;
  TFileNameEdit* LogFileEdit = nullptr;
  TFileNameEdit* BatchFileEdit = nullptr;
  bool Accepted = false;
  TBatchOptions* Options = nullptr;  ///< the subclass's

protected:
  /// The OK step: copies the three names into Options, validates and writes the batch file. On a
  /// failed check or write shows why and keeps the dialog and the user's entries; false then.
  bool ApplyAndWrite();
};

/// The same name with its extension (of the last path element only) replaced by ext; appended
/// when the name has none.
std::string ReplaceFileExt(const std::string& fileName, const std::string& ext);

class TBatchFileCreator {
public:
  virtual ~TBatchFileCreator() = default;
  virtual const char* ClassName() const { return "TBatchFileCreator"; }

  virtual std::unique_ptr<TBatchFileCreateDlg> NewDialog() = 0;
  /// The dialog with nothing preset (the main window's "Create Batch File"), over `over`.
  void ShowDialog(QWidget* over = nullptr);
  /// The dialog preset with a saved session file and the names derived from it, over `over`.
  void ShowDialogFor(const std::string& sessionFile, QWidget* over = nullptr);

  std::string FileKind;
};

}  // namespace lds
