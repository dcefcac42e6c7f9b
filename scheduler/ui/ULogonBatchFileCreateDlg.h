// The batch-file dialog of a saved session: the logon settings it stores into the session file, and
// the session, log and script names.
#pragma once

#include <functional>
#include <string>

#include "scheduler/ULogonBatchOptions.h"
#include "scheduler/ui/UBatchFileCreateDlg.h"

class QPushButton;

namespace lds {

class TLogonBatchFileCreateDlg : public TBatchFileCreateDlg {
  Q_OBJECT
public:
  explicit TLogonBatchFileCreateDlg(QWidget* parent = nullptr);
  const char* ClassName() const override { return "TLogonBatchFileCreateDlg"; }

  /// Shows the logon kinds and their settings (password masked), then the dialog modally.
  bool Execute() override;
  /// OK: writes the logon settings and the script, says so and opens the script; a refused name
  /// keeps the dialog open with the user's entries.
  void OKClicked();
  /// "Create && Schedule Task": writes like OK, then runs the new-task wizard for the script and
  /// shows the task list.
  void ScheduleTaskClicked();

  TLogonBatchOptions BatchOptions;
  /// Opens the written script for reading (the desktop's program unless replaced).
  std::function<void(const std::string& file)> OpenBatchFile;

  QLabel* lblSourceDBType = nullptr;
  QLabel* lblSourceDBOptionString = nullptr;
  QLabel* lblDestDBType = nullptr;
  QLabel* lblDestDBOptionString = nullptr;
  QLabel* lblPasswordNote = nullptr;  ///< says that the session file keeps the password
  QPushButton* btnOK = nullptr;
  QPushButton* btnScheduleTask = nullptr;
  QPushButton* btnCancel = nullptr;
};

}  // namespace lds
