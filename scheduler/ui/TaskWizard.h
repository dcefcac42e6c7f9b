// The new-task wizard: program, name and kind, trigger details, account, finish.
#pragma once

#include <string>

#include <QDialog>

#include "scheduler/TaskSched.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace lds {

class TFileNameEdit;
class TTriggerPanels;

class TNewTaskWizard : public QDialog {
  Q_OBJECT
public:
  TNewTaskWizard(TTaskScheduler& scheduler, QWidget* parent = nullptr);
  ~TNewTaskWizard() override;

  /// Back and Next as the page allows; "&Finish" on the last page.
  void UpdateButtons();
  /// Whether Next may go on from the page shown.
  bool NextAllowed() const;
  void NextClicked();
  void BackClicked();
  /// Forgets the unsaved task: the scheduler is refreshed, which frees every item it listed.
  void Discard();
  /// The trigger kind of the kind list's entry (monthly by the details page).
  TTriggerType KindOfEntry(int index) const;

  TTaskScheduler& Scheduler;
  TTaskItem* Task = nullptr;  ///< created or opened when the task name page is left
  TTriggerType Kind = ttOnce;
  bool Saved = false;

  QStackedWidget* PageControl;
  QWidget *tsCustomData, *tsTaskName, *tsTriggerDetails, *tsAccountInfo, *tsFinished;
  TFileNameEdit* edtApplicationName;
  QLineEdit *edtParameters, *edtWorkDir, *edtCreator, *edtTaskName, *edUser, *edtAccount;
  QPlainTextEdit* memComments;
  QComboBox* ComboBox1;
  QGroupBox* GroupBox1;
  QRadioButton *RadioButton7, *RadioButton8;
  TTriggerPanels* Panels;
  QLabel *lblTaskResult, *lblTaskNextTime;
  QPushButton *btnBack, *btnNext, *btnCancel;

private:
  // One builder a page, in the order the wizard walks them.
  QWidget* NewCustomDataPage();
  QWidget* NewTaskNamePage();
  QWidget* NewTriggerDetailsPage();
  QWidget* NewAccountInfoPage();
  QWidget* NewFinishedPage();
  void SaveTask();
  void LeaveTaskName();
  void LeaveDetails();
  void LeaveAccount();
  void RefreshFinish();
  /// Whether the triggers' first start is still ahead, or the person chose to keep a start that passed.
  bool StartStillAhead();
  void Show(QWidget* page);
  bool IsEventKind(int entry) const { return entry >= 4; }
};

/// Runs the wizard on the scheduler, the program preset when given (else this program's own file);
/// the saved task, or nothing when the wizard was cancelled.
TTaskItem* ExecuteNewTaskWizard(TTaskScheduler& scheduler, const std::string& programFile, QWidget* parent = nullptr);

}  // namespace lds
