// The task properties dialog: program, schedule, the settings this system can carry, comment.
#pragma once

#include <string>

#include <QDialog>

#include "scheduler/TaskSched.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace lds {

class TFileNameEdit;
class TTriggerPanels;

class TPropsDlg : public QDialog {
  Q_OBJECT
public:
  TPropsDlg(TTaskItem& task, QWidget* parent = nullptr);

  void Load();
  void Save();
  /// Last and next run time and the trigger texts; the first entry shown.
  void RefreshSchedule();
  /// Enables each duration list exactly when its box is checked.
  void RefreshStates();

  /// "12 hours" -> "PT12H", "1 day" -> "P1D", "30 minutes" -> "PT30M"; empty stays empty.
  static std::string ListTextToDuration(const std::string& text);
  /// The entry whose duration is the text; -1 when none (an empty text too).
  static int GetTimeIndex(const QComboBox& list, const std::string& duration);

  TTaskItem& Task;
  QTabWidget* PageControl;
  QTableWidget* StringGrid1;
  TFileNameEdit* LabeledEditName;
  QLineEdit *LabeledEditParameters, *LabeledEditWorkDir;
  QLabel *lblNextRunTime, *lblLastRunTime, *lblNotCarried;
  QComboBox *cbSchedule, *cbPriority, *EditStopRuning;
  TTriggerPanels* Panels;
  QListWidget* ListVistaFlags;
  QCheckBox *CheckStopRuning, *CheckTaskFails;
  QComboBox* EditRestartTime;
  QSpinBox* EditRestartCount;
  QPlainTextEdit* memComments;
  QPushButton *btnOK, *btnCancel;

private:
  // One builder a tab, in tab order.
  QWidget* NewTaskTab();
  QWidget* NewScheduleTab();
  QWidget* NewSettingsTab();
  QWidget* NewCustomTab();
  bool loading_ = false;
};

/// The properties dialog for the task: loads it, shows it modally and saves it on OK; OK.
bool ShowTaskProperties(TTaskItem& task, QWidget* parent = nullptr);

}  // namespace lds
