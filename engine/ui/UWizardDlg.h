// The wizard page forms: the common frame (step list, work area, Back/Next/Cancel),
// the summary pages and the convert pages.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/URttiUtil.h"
#include "engine/UWizardPageSetup.h"

class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QFrame;
class QHBoxLayout;
class QTableWidget;
class QTableWidgetItem;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace lds {

class TConvertSession;

/// The row of the buttons "btnSelectAll" ("Select All") and "btnSelectNone" ("Select None") under a
/// page's check box grid, stretched at its end.
QHBoxLayout* NewSelectButtonsRow(QWidget* page);
/// A checked "Include" cell in column 0 and the name, not editable, in column 1; gives the name's item.
QTableWidgetItem* SetIncludedNameRow(QTableWidget* grid, int row, const std::string& name);

/// Every page is created by its name from the session object factory's table of pages.
class TWizardDlg : public QWidget, public TObject, public IWizardPageSetup {
  Q_OBJECT
public:
  /// withNext: input pages have Back, Next and Cancel; the convert page builds its own buttons.
  explicit TWizardDlg(bool withNext = true);
  const char* ClassName() const override { return "TWizardDlg"; }

  /// Fills the step list with (name, comment) lines, one entry a step, selects index and takes its
  /// name, followed by the wizard's title when given, as caption.
  void DrawSteps(const std::vector<std::pair<std::string, std::string>>& steps, int index,
                 const std::string& wizardTitle = "");
  void HideBackButton() override;
  void SetFileType(const std::string&) override {}
  void DoBack();
  /// Next: OnNext runs under the page's window wait, so that an exchange with the server it makes
  /// (the check that the server answers, a read) is said on the page and ends with Stop or Escape.
  void DoNext();
  /// Runs `exchange` under the page's wait; a wait the person stopped is said on the page, and false.
  bool WhileWaiting(const std::function<void()>& exchange);

  std::function<void(TWizardDlg*)> OnBack, OnNext;
  std::function<void(TWizardDlg*)> OnClose;
  QListWidget* StepImage = nullptr;

  /// Tab order: the work area's controls in their layout order, then the buttons.
  void FixTabOrder();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  /// The page's work area.
  QVBoxLayout* WorkArea = nullptr;
  QWidget* ButtonPanel = nullptr;
  QPushButton* AddButton(const char* name, const char* caption);
  QWidget* Work = nullptr;
  /// The pages with Next: what a wait awaits ("lblWait") and its Stop ("btnStopWait"), shown for it.
  QLabel* WaitLabel = nullptr;
  QPushButton* StopWaitButton = nullptr;
  bool TabOrderFixed = false;
};

class TSummaryDlg : public TWizardDlg {
  Q_OBJECT
public:
  TSummaryDlg();
  const char* ClassName() const override { return "TSummaryDlg"; }
  virtual void ShowSession(TConvertSession& session);
};

class TSimpleSummaryDlg : public TSummaryDlg {
  Q_OBJECT
public:
  const char* ClassName() const override { return "TSimpleSummaryDlg"; }
};

class TPreviewSummaryDlg : public TSummaryDlg {
  Q_OBJECT
public:
  TPreviewSummaryDlg();
  const char* ClassName() const override { return "TPreviewSummaryDlg"; }
};

class TConvertDlg : public TWizardDlg {
  Q_OBJECT
public:
  TConvertDlg();
  const char* ClassName() const override { return "TConvertDlg"; }
  virtual void BeginConvert();
  virtual void EndConvert();
  /// True while a run is on the stack: closing waits for it to unwind.
  bool Running = false;
  bool CloseAfterRun = false;

  std::function<void()> OnStop, OnSaveSession, OnView;
  std::function<void(bool& canClose)> OnCloseQuery;

protected:
  void closeEvent(QCloseEvent* event) override;
  /// Escape closes the wizard as Close does; during a run closing asks first.
  void keyPressEvent(QKeyEvent* event) override;
  void Stop();
  void CloseClicked();
  QVBoxLayout* ProgressArea = nullptr;
};

class TOutputDlg : public TConvertDlg {
  Q_OBJECT
public:
  const char* ClassName() const override { return "TOutputDlg"; }
};

class TOutputAllDlg : public TConvertDlg {
  Q_OBJECT
public:
  TOutputAllDlg();
  const char* ClassName() const override { return "TOutputAllDlg"; }
};

/// Makes the framework's summary and convert pages creatable by their qualified names.
void RegisterWizardPageClasses();

/// Item map page of many-to-many conversions (its grid arrives with the item map pages).
class TItemMapDlg : public TWizardDlg {
  Q_OBJECT
public:
  TItemMapDlg();
  const char* ClassName() const override { return "TItemMapDlg"; }
};

}  // namespace lds
