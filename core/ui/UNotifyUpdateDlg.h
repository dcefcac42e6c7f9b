// The update notice and the checks behind it: the request runs on a worker thread, the notice shows
// on the window thread.
#pragma once

#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace lds {

class THyperLink;

/// What one check finds; made and used on the worker thread (registry, request, decision).
class TUpdateCheck {
public:
  bool IsNewVersionAvailable();
  void ReadCurrentVersion();
  void FetchLatestVersion();
  /// Raises for a stored date that is no date.
  bool IsCheckDue();
  void SaveCheckDate();

  std::string CurrentVersion, LatestVersion;
};

class TNotifyUpdateDlg : public QDialog {
  Q_OBJECT
public:
  explicit TNotifyUpdateDlg(QWidget* parent = nullptr);

  /// The automatic check (at most once a day, unless turned off); returns at once. It may start
  /// before the application object exists: the notice waits for it.
  static void NotifyUpdate();
  /// The manual check; always reports its outcome; returns at once.
  static void CheckUpdate();
  /// Checks still running (for a window run's end and for tests).
  static int RunningChecks();

  /// Worker bodies: the check, then the notice handed to the window thread.
  static void DoNotifyUpdate();
  static void DoCheckUpdate();

  /// Fill the labels and show the form modally (window thread only).
  void ShowUpdateAvailable();
  void ShowLatestVersion();

  std::string CurrentVersion, LatestVersion;
  QLabel* lblHeader = nullptr;
  QLabel* lblNotify = nullptr;
  THyperLink* lblLink = nullptr;
  QCheckBox* chkNotShow = nullptr;
  QPushButton* btnClose = nullptr;

private:
  void chkNotShowClick();
  static void Start(bool manual);
};

/// The address the version request goes to ("UpdateURL" under the program's key); empty: no check.
std::string GetUpdateURL();
/// Makes NotifyUpdate and CheckUpdate of core run the checks above.
void InstallUpdateCheck();

}  // namespace lds
