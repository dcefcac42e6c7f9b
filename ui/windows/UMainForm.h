// The main window of a window run: toolbar, menus, the database tree, the tab strip of child
// windows; logon and logoff, the export commands and the saved sessions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>

class QAction;
class QIcon;
class QMdiArea;
class QMenu;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace lds {

class TConvertTypeOptions;
class TConvertWizard;
class TDialogFactory;
class TMongoConvertFormManager;
class TMongoLogon;
class TMongoObjectView;
class TWorkspace;
class TSelectDestFileTypeDlg;
struct TStartTaskCommands;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  TMainForm();
  ~TMainForm() override;

  /// Asks for the destination type, then runs the export wizard of the convert type.
  void StartExport(const std::string& convertType);
  /// Runs the wizard of a saved session file.
  void OpenSessionFile(const std::string& fileName);
  /// The tree's view command: a query window on the selected collection's first documents.
  void ViewCollection();
  void DoLogon();
  void DoLogoff();
  /// The modal server information dialog.
  void ShowMongoInfo();

  QAction *actLogon, *actLogoff, *actQuery, *actExit;
  QAction *actExportCollection, *actExportQuery, *actExportSimilarCollections, *actExportAllCollections;
  QAction *actOpenCollectionSession, *actOpenQuerySession, *actOpenSimilarCollectionsSession,
      *actOpenAllCollectionsSession;
  QAction *actCreateBatchFile, *actViewCollection;
  QAction *miOpenSession, *miSaveSession, *miMongoInfo, *miScheduledTasks, *miAbout;
  /// Tools > Select Task: the tool bar's start window from the menus.
  QAction* actSelectTask = nullptr;
  QToolBar* tlbMain;
  QToolButton *btnLogon, *btnLogoff, *btnExport, *btnSessions, *btnQuery, *btnTaskList;
  QWidget* pnlBg;
  QTreeWidget* tvDB;
  QMenu *pmObjectTree, *pmExport, *pmSession;
  QTabBar* pgcChild;
  QMdiArea* mdiClient;

  TMongoLogon* Logon = nullptr;  ///< not owned
  std::unique_ptr<TMongoObjectView> ObjectView;
  std::unique_ptr<TDialogFactory> DialogFactory;
  std::unique_ptr<TMongoConvertFormManager> FormManager;
  std::unique_ptr<TWorkspace> Workspace;
  /// Made once, so each export starts with the type chosen last.
  std::unique_ptr<TSelectDestFileTypeDlg> DestFileTypeDlg;
  /// The wizard that runs now, or null.
  TConvertWizard* CurrentWizard = nullptr;

  /// The destination file type of an export ("Txt", "Csv", ...) from DestFileTypeDlg; false when the
  /// user cancelled.
  std::function<bool(QWidget* parent, std::string& fileType)> ChooseDestFileType;
  /// The batch-file dialog of the application's batch-file creator, where the program has one.
  std::function<void(QWidget* parent)> BatchFileDialog;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildPanels();
  void FormShow();
  /// What the start window runs here.
  TStartTaskCommands StartTaskCommands();
  void SetLogonCommands(bool loggedOn);
  /// The convert type a session file names, else its extension's kind; null when the user cancelled.
  std::unique_ptr<TConvertTypeOptions> SessionConvertType(const std::string& fileName);
  void OpenSessionOfKind(const char* extension, const char* filter);
  void RunWizard(TConvertWizard& wizard, const std::function<void()>& run);
  /// Makes the main window the active one again after a window opened from it closed.
  void TakeKeysBack();
  QAction* NewAction(const char* name, const char* caption, std::function<void()> execute);
  bool Shown = false;
};

/// The program's icon, of its main window and the windows in it.
QIcon ProgramIcon();

/// Makes TMainForm the program's main window (created by name) and registers the query window.
void RegisterMainFormClasses();

}  // namespace lds
