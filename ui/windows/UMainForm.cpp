// The main window of a window run.
#include "ui/windows/UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "core/UApp.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/ui/UDesktopOpen.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UWindowOpening.h"
#include "core/ui/USlotGuard.h"
#include "engine/UConvertTypeOptions.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UShellQuery.h"
#include "scheduler/ui/TaskList.h"
#include "scheduler/ui/ULogonBatchFileCreator.h"
#include "ui/shell/UConvertApp.h"
#include "ui/shell/UConvertSessionObjectFactory.h"
#include "ui/shell/ULodestrand.h"
#include "ui/windows/UConvertWizard.h"
#include "ui/windows/UDialogFactory.h"
#include "ui/windows/UMongoConvertFormManager.h"
#include "ui/windows/USessionManager.h"
#include "mongo/ui/UMongoInfoDlg.h"
#include "mongo/ui/UMongoObjectView.h"
#include "mongo/ui/UMongoQueryForm.h"
#include "mongo/ui/UMongoShellFetch.h"
#include "ui/windows/USelectDestFileTypeDlg.h"
#include "ui/windows/UStartTaskDlg.h"
#include "ui/windows/UWorkspace.h"

namespace lds {
namespace {

// Runs the application object and builds its main window: a collection tree on the left, tabbed
// child windows on the right, and menus and a tool bar that share the same QAction objects. The
// logon state decides which commands work: DoLogon enables them and fills the tree, DoLogoff
// disables them, clears the tree and closes the child windows. New exports and session files
// follow one path: get the convert options, ask for the target type where it is needed, make a
// wizard and hand it to RunWizard, which tracks it while it runs.
constexpr const char* kTitle = "Lodestrand";
constexpr const char* kTitleLoggedOff = "Lodestrand -- Not Logged On";

// A dynamic_cast of a null pointer gives null, so a factory that was never set and one of another
// class both end in the exception.
TConvertSessionObjectFactory& ConvertSessionFactory() {
  auto* factory = dynamic_cast<TConvertSessionObjectFactory*>(GlobalSessionObjectFactory);
  if (!factory) throw Exception("No session object factory");
  return *factory;
}

// What the program's main window is to the application object.
class TMainFormRun : public IMainFormRun {
public:
  const char* ClassName() const override { return "TMainForm"; }
  // Returns when the event loop ends. The locals depend on each other in order: the QApplication
  // comes before any pixmap or widget, and batchFiles before the form whose callback refers to it,
  // so the form is destroyed first.
  void RunApplication(const std::string& title) override {
    // QApplication keeps references to argc and argv for its whole life, so they are static. Only
    // the program name is passed on; Qt sees none of the other command line arguments.
    static int argc = 1;
    static std::string program = ParamStr(0).empty() ? std::string("lodestrand") : ParamStr(0);
    static char* argv[] = {program.data(), nullptr};
    QApplication app(argc, argv);
    InstallWindowOpening();
    QApplication::setApplicationName(QString::fromStdString(title));
    QApplication::setWindowIcon(ProgramIcon());
    // Batch files from the main window and after "Save && Make Batch File" carry the source logon.
    TLogonBatchFileCreator batchFiles;
    // With an application object of another class, SourceLogonOption keeps its default.
    if (auto* convertApp = dynamic_cast<TConvertApp*>(AppInstance))
      batchFiles.SourceLogonOption = convertApp->GetSourceLogonOption();
    AppSessionManager().BatchFileCreator = &batchFiles;
    TMainForm form;
    form.BatchFileDialog = [&batchFiles](QWidget* over) { batchFiles.ShowDialog(over); };
    form.show();
    app.exec();
    // The session manager holds a plain pointer to a local of this function, so it is cleared
    // before that local goes.
    AppSessionManager().BatchFileCreator = nullptr;
  }
};

}  // namespace

// Needs a running QApplication, as pixmaps do. Each size is drawn afresh instead of scaled from
// one picture, so lines stay sharp at 16 pixels as well as at 64.
QIcon ProgramIcon() {
  // Drawn, so no picture file has to be found at run time: a blue tile with an arrow out of a tray.
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a grid of 16 by 16 units. At 32 pixels a unit is 2, so the corner
    // radius of 3 units becomes 6 pixels and the pen of 1.6 units becomes 3.2.
    const qreal unit = size / 16.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0x9f));
    painter.drawRoundedRect(QRectF(0, 0, size, size), 3 * unit, 3 * unit);
    QPen white(Qt::white, 1.6 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(white);
    painter.setBrush(Qt::NoBrush);
    // y grows downwards, so the shaft runs down from 3 to 9.5 and the head drawn next has its tip
    // at (8, 10). At 48 pixels that tip lies at (24, 30).
    painter.drawLine(QPointF(8 * unit, 3 * unit), QPointF(8 * unit, 9.5 * unit));
    painter.drawPolyline(
        QPolygonF({QPointF(5 * unit, 7 * unit), QPointF(8 * unit, 10 * unit), QPointF(11 * unit, 7 * unit)}));
    painter.drawPolyline(QPolygonF({QPointF(3.5 * unit, 10 * unit), QPointF(3.5 * unit, 12.5 * unit),
                                    QPointF(12.5 * unit, 12.5 * unit), QPointF(12.5 * unit, 10 * unit)}));
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
}

// TMainFormRun is local to this file, so other code can reach it only through the name registered
// here.
void RegisterMainFormClasses() { TRttiUtil::RegisterClassType<TMainFormRun>(MainFormClassName); }

// The order matters. BuildActions comes first because the other Build methods place its actions;
// BuildPanels makes the MDI area, strip and tree that the form manager and the object view
// receive; SetLogonCommands needs the menus and tool buttons to exist.
TMainForm::TMainForm() {
  setObjectName("MainForm");
  setWindowIcon(ProgramIcon());
  BuildActions();
  BuildPanels();
  BuildMenus();
  BuildToolBar();
  // The creation order of the form's objects.
  DialogFactory = std::make_unique<TDialogFactory>();
  // Stays null without a source factory. The window still opens then, but FormShow does nothing
  // and DoLogon throws.
  Logon = SourceMongoObjectFactory ? SourceMongoObjectFactory->GetLogon() : nullptr;
  FormManager = std::make_unique<TMongoConvertFormManager>(mdiClient, pgcChild);
  FormManager->TaskListWindow = [](QWidget* parent) { ShowTaskListWindow(parent); };
  Workspace = std::make_unique<TWorkspace>(FormManager.get());
  ObjectView = std::make_unique<TMongoObjectView>(tvDB, pmObjectTree);
  ObjectView->OnViewCollection = [this] { ViewCollection(); };
  // Replaces the plain caption that BuildMenus gave the item.
  miAbout->setText(QString("&About ") + kTitle);
  setWindowTitle(kTitle);
  DestFileTypeDlg = std::make_unique<TSelectDestFileTypeDlg>(this);
  // Returns false and leaves fileType untouched when the choice is not confirmed. The dialog is
  // kept between calls, so Confirmed is reset before each showing.
  ChooseDestFileType = [this](QWidget*, std::string& fileType) {
    DestFileTypeDlg->Confirmed = false;
    DestFileTypeDlg->ShowModal();
    if (!DestFileTypeDlg->Confirmed) return false;
    fileType = DestFileTypeDlg->GetFileType();
    return true;
  };
  // The start window is made anew for each showing, and the keys are taken back once it has
  // closed.
  DialogFactory->StartTaskWindow = [this](QWidget* parent) {
    TStartTaskDlg start(StartTaskCommands(), parent);
    start.ShowModal();
    TakeKeysBack();
  };
  // Starts in the logged-off state; the commands that need a database are enabled by a successful
  // DoLogon.
  SetLogonCommands(false);
  // F10 opens the menu bar at its first menu; the arrow keys go on from there.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  menuKey->setObjectName("scMenuBar");
  connect(menuKey, &QShortcut::activated, this, [this] {
    if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().first());
  });
  resize(900, 600);
}

// A deleted child gets no close event, so OnClosed is not called and the pager leaves its tabs
// alone. The loop walks a list returned by value, so deleting from the area does not disturb it.
TMainForm::~TMainForm() {
  // Child windows go before the pager that tracks them.
  for (QMdiSubWindow* child : mdiClient->subWindowList()) delete child;
}

// The form owns the action. The command is wrapped in GuardSlot here, so the callers pass bare
// lambdas that may throw.
QAction* TMainForm::NewAction(const char* name, const char* caption, std::function<void()> execute) {
  auto* action = new QAction(QString::fromUtf8(caption), this);
  action->setObjectName(QString::fromUtf8(name));
  connect(action, &QAction::triggered, this, [execute = std::move(execute)] { GuardSlot(execute); });
  return action;
}

// The text given to StartExport is the convert type that selects the options. A session command
// instead passes an extension and a file filter in the form "description|pattern".
void TMainForm::BuildActions() {
  actLogon = NewAction("actLogon", "&Logon", [this] { DoLogon(); });
  actLogoff = NewAction("actLogoff", "Log&off", [this] { DoLogoff(); });
  actQuery = NewAction("actQuery", "Mongo &Query", [this] { FormManager->NewQueryForm(""); });
  actExit = NewAction("actExit", "E&xit", [this] { close(); });
  actExportCollection =
      NewAction("actExportCollection", "Export From &Collection", [this] { StartExport("MongoCollectionToFile"); });
  actExportQuery = NewAction("actExportQuery", "&Export From Query", [this] { StartExport("MongoQueryToFile"); });
  actExportSimilarCollections = NewAction("actExportSimilarCollections", "Export &Similar Collections",
                                          [this] { StartExport("MongoCollectionSetToFile"); });
  actExportAllCollections = NewAction("actExportAllCollections", "Export &All Collections",
                                      [this] { StartExport("MongoCollectionSetToFileSet"); });
  actOpenCollectionSession = NewAction("actOpenCollectionSession", "Export From &Collection Session",
                                       [this] { OpenSessionOfKind("uld", "Export Collection Session (*.uld)|*.uld"); });
  actOpenQuerySession = NewAction("actOpenQuerySession", "Export From &Query Session",
                                  [this] { OpenSessionOfKind("ulq", "Export Query Session (*.ulq)|*.ulq"); });
  actOpenSimilarCollectionsSession =
      NewAction("actOpenSimilarCollectionsSession", "Export &Similar Collections Session",
                [this] { OpenSessionOfKind("uls", "Export Similar Collections Session (*.uls)|*.uls"); });
  actOpenAllCollectionsSession = NewAction("actOpenAllCollectionsSession", "Export &All Collections Session", [this] {
    OpenSessionOfKind("ula", "Batch Export Collections Session (*.ula)|*.ula");
  });
  actCreateBatchFile = NewAction("actCreateBatchFile", "Create &Batch File", [this] {
    // Tested on each trigger, not while building, because RunApplication sets BatchFileDialog only
    // after the form is constructed.
    if (BatchFileDialog)
      BatchFileDialog(this);
    else
      DialogService().ShowMessage(this, "Batch files can not be created in this build.");
  });
  actViewCollection = NewAction("actViewCollection", "&View Collection Data", [this] { ViewCollection(); });
  actViewCollection->setEnabled(false);
}

// The tree panel has a fixed width and the right side takes the rest through its stretch of 1.
// Within the right side the tab strip sits directly on top of the MDI area, without a gap.
void TMainForm::BuildPanels() {
  pnlBg = Named("pnlBg", new QWidget(this));
  pnlBg->setFixedWidth(233);
  tvDB = Named("tvDB", new QTreeWidget(pnlBg));
  tvDB->setHeaderHidden(true);
  tvDB->setContextMenuPolicy(Qt::CustomContextMenu);
  pmObjectTree = Named("pmObjectTree", new QMenu(tvDB));
  // These are the same action objects as in the menu bar, so their enabled state needs no separate
  // upkeep here.
  pmObjectTree->addActions({actExportCollection, actExportQuery, actExportAllCollections});
  // For a scrolling widget such as the tree the position is relative to its viewport, so it is
  // mapped from there and not from tvDB.
  connect(tvDB, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { pmObjectTree->popup(tvDB->viewport()->mapToGlobal(pos)); });
  auto* left = new QVBoxLayout(pnlBg);
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(tvDB);

  auto* right = new QWidget(this);
  pgcChild = Named("pgcChild", new QTabBar(right));
  pgcChild->setFixedHeight(25);
  pgcChild->setExpanding(false);
  // The strip stays hidden while it has no tabs; the pager shows it with the first one and hides
  // it after the last.
  pgcChild->setVisible(false);
  mdiClient = Named("mdiClient", new QMdiArea(right));
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  rightLayout->addWidget(pgcChild);
  rightLayout->addWidget(mdiClient);

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlBg);
  layout->addWidget(right, 1);
  setCentralWidget(central);
}

// Actions made by BuildActions are only placed here. Items created on the spot are kept in members
// where other methods change them later.
void TMainForm::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("miFile");
  file->addActions({actExportCollection, actExportQuery, actExportSimilarCollections, actExportAllCollections});
  file->addAction(actQuery);
  QMenu* sessions = file->addMenu("&Open Session");
  sessions->addActions(
      {actOpenCollectionSession, actOpenQuerySession, actOpenSimilarCollectionsSession, actOpenAllCollectionsSession});
  // The submenu's own action is kept so that SetLogonCommands can disable the whole submenu at
  // once.
  miOpenSession = sessions->menuAction();
  miOpenSession->setObjectName("miOpenSession");
  miSaveSession = file->addAction("Sa&ve Session");
  miSaveSession->setObjectName("miSaveSession");
  miSaveSession->setEnabled(false);
  file->addAction(actExit);

  QMenu* database = menuBar()->addMenu("&Database");
  database->setObjectName("miDatabase");
  database->addActions({actLogon, actLogoff});
  miMongoInfo = database->addAction("MongoDB &Information");
  miMongoInfo->setObjectName("miMongoInfo");
  connect(miMongoInfo, &QAction::triggered, this, [this] { GuardSlot([this] { ShowMongoInfo(); }); });

  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->setObjectName("miTools");
  tools->addAction(actCreateBatchFile);
  miScheduledTasks = tools->addAction("&Scheduled Tasks");
  miScheduledTasks->setObjectName("miScheduledTasks");
  connect(miScheduledTasks, &QAction::triggered, this, [this] {
    GuardSlot([this] {
      FormManager->ShowTaskList();
      TakeKeysBack();
    });
  });
  // The tool bar's start window, for the keyboard too.
  actSelectTask = tools->addAction("Select &Task");
  actSelectTask->setObjectName("actSelectTask");
  connect(actSelectTask, &QAction::triggered, this,
          [this] { GuardSlot([this] { DialogFactory->ShowStartTask(this); }); });

  QMenu* window = menuBar()->addMenu("&Window");
  window->setObjectName("miWindow");
  // Each entry pairs a caption with its command, so the loop below can connect and disable them
  // all alike.
  const std::pair<const char*, std::function<void()>> windowCommands[] = {
      {"&Arrange", [this] { mdiClient->tileSubWindows(); }},
      {"&Cascade", [this] { mdiClient->cascadeSubWindows(); }},
      {"C&lose", [this] { mdiClient->closeActiveSubWindow(); }},
      {"&Minimize All",
       [this] {
         for (QMdiSubWindow* w : mdiClient->subWindowList()) w->showMinimized();
       }},
      {"Tile &Horizontally", [this] { mdiClient->tileSubWindows(); }},
      {"&Tile Vertically", [this] { mdiClient->tileSubWindows(); }},
  };
  QList<QAction*> windowActions;
  for (const auto& [caption, run] : windowCommands) {
    QAction* action = window->addAction(caption);
    // The command is captured by copy, since the table is gone when this method returns.
    connect(action, &QAction::triggered, this, [run] { GuardSlot(run); });
    action->setEnabled(false);
    windowActions << action;
  }
  // The window commands work while child windows exist.
  connect(mdiClient, &QMdiArea::subWindowActivated, this, [this, windowActions] {
    for (QAction* a : windowActions) a->setEnabled(!mdiClient->subWindowList().isEmpty());
  });

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("miHelp");
  QAction* content = help->addAction("&Content");
  content->setObjectName("miHelpContent");
  connect(content, &QAction::triggered, this, [this] { GuardSlot([this] { OpenHelp(this, ""); }); });
  help->addSeparator();
  connect(help->addAction("Show &Log"), &QAction::triggered, this,
          [this] { GuardSlot([this] { FormManager->ShowLog(); }); });
  connect(help->addAction("Open &Exception File"), &QAction::triggered, this, [this] {
    // Without an application object the log file is looked up under a fixed settings folder name.
    OpenWithDesktopOrTell(this, GetExceptionLogFile(AppInstance ? AppInstance->SettingsFolderName : "Lodestrand"));
  });
  help->addSeparator();
  connect(help->addAction("Home&page"), &QAction::triggered, this,
          [this] { OpenWithDesktopOrTell(this, ProductHomePage); });
  connect(help->addAction("Support E&mail"), &QAction::triggered, this,
          [this] { OpenWithDesktopOrTell(this, std::string("mailto:") + ProductSupportEmail); });
  help->addSeparator();
  connect(help->addAction("Check &Update"), &QAction::triggered, this,
          [this] { GuardSlot([this] { DialogFactory->CheckUpdate(); }); });
  miAbout = help->addAction("About");
  miAbout->setObjectName("miAbout");
  connect(miAbout, &QAction::triggered, this, [this] { GuardSlot([this] { DialogFactory->ShowAbout(this); }); });
}

// Buttons come in two kinds. Those with a default action take its text and enabled state by
// themselves; the menu buttons and btnTaskList have none, so SetLogonCommands has to switch them
// one by one.
void TMainForm::BuildToolBar() {
  tlbMain = addToolBar("Main");
  tlbMain->setObjectName("tlbMain");
  tlbMain->setMovable(false);
  tlbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto addButton = [this](const char* name, QAction* action) {
    auto* button = Named(name, new QToolButton(tlbMain));
    button->setDefaultAction(action);
    tlbMain->addWidget(button);
    return button;
  };
  auto addMenuButton = [this](const char* name, const char* hint, QMenu* menu) {
    auto* button = Named(name, new QToolButton(tlbMain));
    button->setText(hint);
    button->setToolTip(hint);
    button->setMenu(menu);
    // A press opens the menu at once, as the button has no command of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    tlbMain->addWidget(button);
    return button;
  };
  pmExport = Named("pmExport", new QMenu(this));
  pmExport->addActions({actExportCollection, actExportQuery, actExportSimilarCollections, actExportAllCollections});
  pmSession = Named("pmSession", new QMenu(this));
  pmSession->addActions(
      {actOpenCollectionSession, actOpenQuerySession, actOpenSimilarCollectionsSession, actOpenAllCollectionsSession});
  btnLogon = addButton("btnLogon", actLogon);
  btnLogoff = addButton("btnLogoff", actLogoff);
  btnExport = addMenuButton("btnExport", "Export", pmExport);
  btnSessions = addMenuButton("btnSessions", "Open Session", pmSession);
  btnQuery = addButton("btnQuery", actQuery);
  // Opens the start window, just as actSelectTask does, and not the list of scheduled tasks, which
  // has its own item in the Tools menu.
  btnTaskList = Named("btnTaskList", new QToolButton(tlbMain));
  btnTaskList->setText("Select Task");
  btnTaskList->setToolTip("Select Task");
  tlbMain->addWidget(btnTaskList);
  connect(btnTaskList, &QToolButton::clicked, this,
          [this] { GuardSlot([this] { DialogFactory->ShowStartTask(this); }); });
}

// The commands trigger the actions instead of calling the methods, because trigger does nothing on
// a disabled action; the logon rules thus hold in the start window too. OpenSessionFile has no
// action and is called directly. The lambdas capture the form, so the commands must not outlive
// it.
TStartTaskCommands TMainForm::StartTaskCommands() {
  TStartTaskCommands c;
  c.ExportCollection = [this] { actExportCollection->trigger(); };
  c.ExportQuery = [this] { actExportQuery->trigger(); };
  c.ExportAllCollections = [this] { actExportAllCollections->trigger(); };
  c.ExportSimilarCollections = [this] { actExportSimilarCollections->trigger(); };
  c.OpenCollectionSession = [this] { actOpenCollectionSession->trigger(); };
  c.OpenQuerySession = [this] { actOpenQuerySession->trigger(); };
  c.OpenAllCollectionsSession = [this] { actOpenAllCollectionsSession->trigger(); };
  c.OpenSimilarCollectionsSession = [this] { actOpenSimilarCollectionsSession->trigger(); };
  c.OpenSessionFile = [this](const std::string& fileName) { OpenSessionFile(fileName); };
  return c;
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again whenever the window is hidden and shown, but the startup steps run only
  // once.
  if (Shown) return;
  Shown = true;
  // After the window is on screen, so the logon dialog has it as its parent.
  QTimer::singleShot(0, this, [this] { GuardSlot([this] { FormShow(); }); });
}

// The connection is tested again after the logon command, because the user can cancel the dialog;
// the start window is offered only to a connected user.
void TMainForm::FormShow() {
  if (!Logon) return;
  if (!Logon->IsConnected()) actLogon->trigger();
  if (Logon->IsConnected()) DialogFactory->ShowStartTaskOnce(this);
}

// Logon is enabled exactly when the others are disabled. Since menus, tool bar and tree menu share
// the actions, a new command that needs the database has to be added only to this list.
void TMainForm::SetLogonCommands(bool loggedOn) {
  for (QAction* a :
       {actLogoff, actQuery, actExportCollection, actExportQuery, actExportSimilarCollections, actExportAllCollections,
        actOpenCollectionSession, actOpenQuerySession, actOpenSimilarCollectionsSession, actOpenAllCollectionsSession,
        actCreateBatchFile, miOpenSession, miMongoInfo})
    a->setEnabled(loggedOn);
  // These buttons have no default action to follow.
  for (QToolButton* b : {btnExport, btnSessions, btnTaskList}) b->setEnabled(loggedOn);
  actSelectTask->setEnabled(loggedOn);
  actLogon->setEnabled(!loggedOn);
}

void TMainForm::DoLogon() {
  if (!Logon) throw Exception("No source database in this program");
  // Running shell fetches use this connection's wire, so they are stopped before the logoff.
  if (Logon->GetConnection()) StopShellFetches(Logon->GetConnection()->Wire(), "Logged on again; the fetch stopped. ");
  if (Logon->IsConnected()) Logon->Logoff();
  // A cancelled dialog leaves the commands, the tree and the title as they are.
  if (!Logon->LogonByDialog()) return;
  SetLogonCommands(true);
  ObjectView->Attach(SourceMongoObjectFactory);
  setWindowTitle(kTitle);
}

// Fetches stop first, then the connection ends, and only then does the window change. Without a
// Logon object the window still goes to its logged-off state.
void TMainForm::DoLogoff() {
  if (Logon && Logon->GetConnection())
    StopShellFetches(Logon->GetConnection()->Wire(), "Logged off; the fetch stopped. ");
  if (Logon && Logon->IsConnected()) Logon->Logoff();
  // If the connection is still there after Logoff, the window keeps its logged-on state and its
  // child windows.
  if (Logon && Logon->IsConnected()) return;
  SetLogonCommands(false);
  ObjectView->Clear();
  setWindowTitle(kTitleLoggedOff);
  FormManager->CloseAllForms();
}

// Reached both from the action and from the object tree's OnViewCollection. The find text for the
// selected collection is opened in a query window.
void TMainForm::ViewCollection() {
  std::string name = ObjectView->GetSelectedCollection();
  if (name.empty()) {
    DialogService().ShowMessage(this, "Please select a collection.");
    return;
  }
  FormManager->OpenQuery(CollectionFindText(name, 20), "");
}

void TMainForm::ShowMongoInfo() {
  TMongoInfoDlg dialog(this);
  dialog.exec();
}

// CurrentWizard points to an object owned by the caller, so it is cleared on both ways out, and an
// exception passes on to the caller. The wizard must live until this method returns.
void TMainForm::RunWizard(TConvertWizard& wizard, const std::function<void()>& run) {
  CurrentWizard = &wizard;
  try {
    run();
  } catch (...) {
    CurrentWizard = nullptr;
    throw;
  }
  CurrentWizard = nullptr;
  TakeKeysBack();
}

void TMainForm::TakeKeysBack() {
  // Without a window manager nothing else gives the keys back to the main window when a window
  // opened from it closes: Alt and F10 would reach no menu.
  if (!isVisible()) return;
  raise();
  activateWindow();
}

// Nothing is started when the type choice is cancelled. The options are declared before the
// wizard, which is made from a plain pointer to them, so they are destroyed after it.
void TMainForm::StartExport(const std::string& convertType) {
  std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::CreateFromConvertType(convertType);
  std::string fileType;
  if (!ChooseDestFileType(this, fileType)) return;
  options->DestType = fileType;
  // Only the export of a collection set to a file set needs the set form of the target: a chosen
  // type X becomes XSet.
  if (convertType == "MongoCollectionSetToFileSet") options->DestType += "Set";
  TConvertSessionWindowFactory windows(ConvertSessionFactory());
  std::unique_ptr<TConvertWizard> wizard = windows.NewWizard(options.get());
  RunWizard(*wizard, [&] { wizard->Execute(); });
}

void TMainForm::OpenSessionOfKind(const char* extension, const char* filter) {
  (void)extension;  // the filter carries the extension
  // Opened where sessions were last saved or opened.
  std::string fileName = DialogService().OpenFileName(this, filter, LastSessionFolder());
  if (fileName.empty()) return;
  // The folder is noted before the file is loaded, so it is remembered even if the loading fails.
  NoteSessionFolder(fileName);
  OpenSessionFile(fileName);
}

// Returns null when the user cancels the type choice, and throws when neither the file's content
// nor its extension tells the kind of session.
std::unique_ptr<TConvertTypeOptions> TMainForm::SessionConvertType(const std::string& fileName) {
  std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::CreateFromSessionFile(fileName);
  // The extension is passed with its dot, so "a.uld" gives ".uld".
  std::string kind = ConvertSessionFactory().GetSessionKind(std::filesystem::path(fileName).extension().string());
  if (options) {
    // The file's own convert type wins; the kind from the extension only fills a gap.
    if (options->ConvertType.empty()) options->ConvertType = kind;
    return options;
  }
  // Without its type names the file still is a session of its extension's kind; only the target
  // type is unknown, so it is asked as for a new export.
  if (kind.empty()) throw Exception("Unknown session file type: " + fileName);
  options = TConvertTypeOptions::CreateFromConvertType(kind);
  std::string fileType;
  if (!ChooseDestFileType(this, fileType)) return nullptr;
  // The fresh options show by a target of "FileSet" that a set is wanted, so a chosen type X
  // becomes XSet there and stays X otherwise, in line with StartExport.
  options->DestType = options->DestType == "FileSet" ? fileType + "Set" : fileType;
  return options;
}

void TMainForm::OpenSessionFile(const std::string& fileName) {
  // A recent session can be gone since it was listed.
  if (!FileExists(fileName)) {
    DialogService().ShowMessage(this, "File " + fileName + " does not exist.");
    return;
  }
  std::unique_ptr<TConvertTypeOptions> options = SessionConvertType(fileName);
  // Null means the type choice was cancelled, which needs no message.
  if (!options) return;
  TConvertSessionWindowFactory windows(ConvertSessionFactory());
  std::unique_ptr<TConvertWizard> wizard = windows.NewWizard(options.get());
  // Same path as StartExport, except that the wizard loads the session file instead of starting
  // with Execute.
  RunWizard(*wizard, [&] { wizard->LoadSessionFile(fileName); });
}

}  // namespace lds
