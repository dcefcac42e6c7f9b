// The main window against the test server on the sample data: logon and logoff with the commands
// they switch, the tree, query tabs, the export and session commands and the information dialog.
#include "ui/windows/UMainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <set>
#include <sstream>

#include "DialogTestSupport.h"
#include "MainWindowTestSupport.h"
#include "TempHome.h"
#include "engine/UConvertTypeOptions.h"
#include "ui/windows/UAppSettings.h"
#include "ui/windows/UConvertWizard.h"
#include "ui/windows/UDialogFactory.h"
#include "ui/windows/UMongoConvertFormManager.h"
#include "mongo/ui/UMongoInfoDlg.h"
#include "mongo/ui/UMongoObjectView.h"
#include "mongo/ui/UMongoQueryForm.h"
#include "ui/windows/USelectDestFileTypeDlg.h"

namespace lds {
namespace {

// Runs the real main window against a test server, with the logon dialog, message boxes and file
// dialogs answered by test doubles. The constructor builds the form but doesn't show it, so a test
// can still change the logon answer or a stored setting before ShowForm triggers the logon. After
// that the tests trigger actions and read back the tree, the tabs, the titles and the recorded
// dialogs. Commands that open a modal window block, so the code that answers it is queued before
// the command is triggered.
class TMainForm_test : public ::testing::Test {
protected:
  TMainForm_test() {
    // ShowLaunch lives outside the fixture and keeps its value between tests, so it is set again
    // before the form is built.
    ShowLaunch = true;
    Form = std::make_unique<TMainForm>();
    RealStartWindow = Form->DialogFactory->StartTaskWindow;
    // The start window is replaced by a counter, so a logon can finish without a modal window
    // waiting for an answer. The real function is kept for the test that walks through it.
    Form->DialogFactory->StartTaskWindow = [this](QWidget*) { ++StartWindows; };
  }
  // The form goes first, while StartWindows and RealStartWindow, which are declared after it,
  // still exist; the counter function installed in the form refers to this fixture.
  ~TMainForm_test() override { Form.reset(); }

  /// Shows the window and lets its first show run (the logon dialog answers at once).
  void ShowForm() {
    Form->show();
    QApplication::processEvents();
  }
  // The commands that ExpectLoggedOn compares with the logon state. A new command that depends on
  // the logon belongs here too, or its switching goes unchecked.
  std::vector<QAction*> LogonDependentActions() const {
    return {Form->actLogoff,
            Form->actQuery,
            Form->actExportCollection,
            Form->actExportQuery,
            Form->actExportSimilarCollections,
            Form->actExportAllCollections,
            Form->actOpenCollectionSession,
            Form->actOpenQuerySession,
            Form->actOpenSimilarCollectionsSession,
            Form->actOpenAllCollectionsSession,
            Form->actCreateBatchFile,
            Form->miOpenSession,
            Form->miMongoInfo};
  }
  // The commands listed above and three toolbar buttons must follow the state, and Logon must be
  // its opposite. View Collection and Save Session are expected to be off in both states, so this
  // suits the moment right after a logon or logoff.
  void ExpectLoggedOn(bool on) {
    for (QAction* a : LogonDependentActions()) EXPECT_EQ(a->isEnabled(), on) << a->text().toStdString();
    for (QToolButton* b : {Form->btnExport, Form->btnSessions, Form->btnTaskList})
      EXPECT_EQ(b->isEnabled(), on) << b->objectName().toStdString();
    EXPECT_EQ(Form->actLogon->isEnabled(), !on);
    EXPECT_TRUE(Form->actExit->isEnabled());
    EXPECT_FALSE(Form->actViewCollection->isEnabled());
    EXPECT_FALSE(Form->miSaveSession->isEnabled());
  }
  std::vector<std::string> Tabs() const {
    std::vector<std::string> r;
    for (int i = 0; i < Form->pgcChild->count(); ++i) r.push_back(Form->pgcChild->tabText(i).toStdString());
    return r;
  }
  /// Runs the command; once the wizard is up, notes its convert type and cancels it.
  std::unique_ptr<TConvertTypeOptions> WizardOf(const std::function<void()>& command) {
    std::unique_ptr<TConvertTypeOptions> seen;
    // The timer fires in the wizard's event loop, once the command has opened it. A failed ASSERT
    // leaves just this function, not the test: the result then stays null, which is why callers
    // check it before reading it.
    QTimer::singleShot(0, Form.get(), [&] {
      ASSERT_NE(Form->CurrentWizard, nullptr);
      // A copy is taken because the wizard, and its options with it, is gone by the time the
      // command returns.
      seen = TConvertTypeOptions::CreateCopy(*Form->CurrentWizard->ConvertTypeOptions);
      TWizardDlg* page = Form->CurrentWizard->CurrentPage();
      ASSERT_NE(page, nullptr);
      test::Child<QPushButton>(page, "btnCancel")->click();
    });
    command();
    EXPECT_EQ(Form->CurrentWizard, nullptr);
    return seen;
  }

  // Declared before Form and so destroyed after it: the server is there for the form's whole life.
  test::TAppOnServer App;
  test::TRecordingDialogs Dialogs;
  std::unique_ptr<TMainForm> Form;
  int StartWindows = 0;
  std::function<void(QWidget*)> RealStartWindow;
};

TEST_F(TMainForm_test, AFreshStartWithTheLogonCancelledStaysLoggedOff) {
  // Set before ShowForm, because the logon dialog is answered during the first show.
  test::TAnsweringLogonForm::Answer().Cancel = true;
  EXPECT_EQ(Form->windowTitle(), "Lodestrand");
  EXPECT_EQ(Form->miAbout->text(), "&About Lodestrand");
  ShowForm();
  EXPECT_EQ(test::TAnsweringLogonForm::Answer().Shown, 1);
  EXPECT_EQ(Form->windowTitle(), "Lodestrand");
  ExpectLoggedOn(false);
  EXPECT_EQ(StartWindows, 0);
  EXPECT_EQ(Form->tvDB->topLevelItemCount(), 0);
  EXPECT_FALSE(Form->pgcChild->isVisible());
}

TEST_F(TMainForm_test, LogonEnablesTheCommandsFillsTheTreeAndShowsTheStartWindowOnce) {
  ShowForm();
  ExpectLoggedOn(true);
  EXPECT_EQ(StartWindows, 1);
  ASSERT_EQ(Form->tvDB->topLevelItemCount(), 1);
  QTreeWidgetItem* root = Form->tvDB->topLevelItem(0);
  EXPECT_EQ(root->text(0), "shop");
  QStringList collections;
  // The collections hang one level down, under the first child of the database node. They are
  // sorted before the comparison, so their order in the tree is not part of the check.
  for (int i = 0; i < root->child(0)->childCount(); ++i) collections << root->child(0)->child(i)->text(0);
  collections.sort();
  EXPECT_EQ(collections, QStringList({"customers", "orders", "products"}));

  // Logging on again (the toolbar's Logon after a logoff) shows no second start window.
  Form->actLogoff->trigger();
  Form->actLogon->trigger();
  ExpectLoggedOn(true);
  EXPECT_EQ(Form->windowTitle(), "Lodestrand");
  EXPECT_EQ(StartWindows, 1);
  // The toolbar's "Select Task" shows it whenever asked.
  Form->btnTaskList->click();
  EXPECT_EQ(StartWindows, 2);
}

TEST_F(TMainForm_test, TheStartWindowTurnedOffStaysAwayAtFirstShow) {
  SaveShowLaunch(false);
  // Set to the opposite of the stored value, so the false found after loading can have come from
  // the store alone.
  ShowLaunch = true;
  LoadShowLaunch();
  EXPECT_FALSE(ShowLaunch);
  ShowForm();
  ExpectLoggedOn(true);
  EXPECT_EQ(StartWindows, 0);
  // Puts the stored setting back for later tests. The checks above are EXPECTs, which don't leave
  // the test, so this line is reached even when one of them fails.
  SaveShowLaunch(true);
}

TEST_F(TMainForm_test, LogoffClosesEveryTabAndSaysNotLoggedOn) {
  ShowForm();
  for (int i = 0; i < 3; ++i) Form->actQuery->trigger();
  // A new query has no name: its tab and the window's title say only "Query".
  EXPECT_EQ(Tabs(), std::vector<std::string>({"Query", "Query", "Query"}));
  EXPECT_EQ(Form->windowTitle(), "Lodestrand - [Query]");
  EXPECT_TRUE(Form->pgcChild->isVisible());
  Form->actLogoff->trigger();
  EXPECT_EQ(Form->windowTitle(), "Lodestrand -- Not Logged On");
  EXPECT_EQ(Form->FormManager->GetFormCount(), 0);
  EXPECT_FALSE(Form->pgcChild->isVisible());
  EXPECT_EQ(Form->tvDB->topLevelItemCount(), 0);
  ExpectLoggedOn(false);
  EXPECT_FALSE(App.Server.Port() == 0);
  EXPECT_FALSE(SourceMongoObjectFactory->GetConnection()->IsConnected());
}

TEST_F(TMainForm_test, ViewCollectionOpensAQueryTabOnTheSelectedCollection) {
  ShowForm();
  // With nothing selected in the tree, the command reports a message instead of opening a tab.
  Form->ViewCollection();
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Please select a collection.");
  // The search is recursive because the collections lie below the top level. On an empty result
  // value(0) gives null, which the next check catches.
  QTreeWidgetItem* customers = Form->tvDB->findItems("customers", Qt::MatchExactly | Qt::MatchRecursive).value(0);
  ASSERT_NE(customers, nullptr);
  Form->tvDB->setCurrentItem(customers);
  Form->ObjectView->ViewItem->trigger();
  EXPECT_EQ(Tabs(), std::vector<std::string>({"db.customers.find().limit(20)"}));
  auto* query = Form->findChild<TMongoQueryForm*>();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetQueryText(), "db.customers.find().limit(20)");
  EXPECT_EQ(query->ObjectFactory, SourceMongoObjectFactory);
  // Its title bar shows the program's icon, as the main window does, not the toolkit's.
  auto* child = Form->mdiClient->subWindowList().value(0);
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(Form->windowIcon().isNull());
  // QIcon has no equality operator, so the cache keys are compared. A null icon has the key 0, and
  // two null icons would match; the check for a null icon above rules that out.
  EXPECT_EQ(child->windowIcon().cacheKey(), Form->windowIcon().cacheKey());
}

TEST_F(TMainForm_test, ExportCommandsOpenTheWizardOfTheirKindWithTheChosenType) {
  struct TCase {
    // A pointer to a member, so the table names the action and the loop applies it to this test's
    // form.
    QAction* TMainForm::*Action;
    const char* Chosen;
    const char* ConvertType;
    const char* SourceType;
    const char* DestType;
  };
  // The last two rows choose the same "Txt" from the same source type. The export to one file
  // keeps "Txt", while the export to a file set turns it into "TxtSet".
  const TCase cases[] = {
      {&TMainForm::actExportCollection, "Csv", "MongoCollectionToFile", "MongoCollection", "Csv"},
      {&TMainForm::actExportQuery, "Json", "MongoQueryToFile", "MongoQuery", "Json"},
      {&TMainForm::actExportSimilarCollections, "Txt", "MongoCollectionSetToFile", "MongoCollectionSet", "Txt"},
      {&TMainForm::actExportAllCollections, "Txt", "MongoCollectionSetToFileSet", "MongoCollectionSet", "TxtSet"},
  };
  ShowForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ConvertType);
    // Stands in for the type dialog. It holds a reference to the current row, so it is replaced on
    // the next pass and once more after the loop.
    Form->ChooseDestFileType = [&](QWidget*, std::string& type) {
      type = c.Chosen;
      return true;
    };
    auto options = WizardOf([&] { (Form.get()->*c.Action)->trigger(); });
    ASSERT_TRUE(options);
    EXPECT_EQ(options->ConvertType, c.ConvertType);
    EXPECT_EQ(options->SourceType, c.SourceType);
    EXPECT_EQ(options->DestType, c.DestType);
  }
  // Cancelling the type question starts no wizard.
  Form->ChooseDestFileType = [](QWidget*, std::string&) { return false; };
  Form->actExportQuery->trigger();
  EXPECT_EQ(Form->CurrentWizard, nullptr);
}

TEST_F(TMainForm_test, TheStartWindowAndTheTypeDialogLeadToTheWizard) {
  ShowForm();
  // Restored after ShowForm, so the first show was still just counted and didn't block on the real
  // window.
  Form->DialogFactory->StartTaskWindow = RealStartWindow;
  std::unique_ptr<TConvertTypeOptions> seen;
  bool startShown = false;
  // Start window: "Export All Collections"; type dialog: "TXT"; the wizard: noted and cancelled.
  test::OnNextModal([&](QWidget* start) {
    startShown = start->objectName() == "StartTaskDlg";
    // Registered before the click below, because that click opens the type dialog and doesn't
    // return until the dialog has been answered.
    test::OnNextModal([&](QWidget* types) {
      auto* dialog = qobject_cast<TSelectDestFileTypeDlg*>(types);
      ASSERT_NE(dialog, nullptr);
      dialog->SelectItem("TXT");
      // OK is clicked further down in this same handler, before control goes back to an event
      // loop. The timer therefore fires in the wizard's loop, when CurrentWizard is set.
      QTimer::singleShot(0, Form.get(), [&] {
        ASSERT_NE(Form->CurrentWizard, nullptr);
        seen = TConvertTypeOptions::CreateCopy(*Form->CurrentWizard->ConvertTypeOptions);
        test::Child<QPushButton>(Form->CurrentWizard->CurrentPage(), "btnCancel")->click();
      });
      test::Child<QPushButton>(dialog, "btnOK")->click();
    });
    test::Child<QToolButton>(start, "imgNewAllCollections")->click();
  });
  // Returns when the whole chain of windows has closed, so the captured variables are filled in by
  // the next line.
  Form->btnTaskList->click();
  EXPECT_TRUE(startShown);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->ConvertType, "MongoCollectionSetToFileSet");
  EXPECT_EQ(seen->DestType, "TxtSet");
  EXPECT_EQ(Form->DestFileTypeDlg->SelectedItem(), "TXT");  // the next export starts with it

  // Closing the type dialog without "OK" starts nothing.
  test::OnNextModal([](QWidget* types) { types->close(); });
  Form->actExportCollection->trigger();
  EXPECT_EQ(Form->CurrentWizard, nullptr);
  // An OK was given earlier in this test, and closing the dialog now must not leave that answer
  // standing.
  EXPECT_FALSE(Form->DestFileTypeDlg->Confirmed);
}

TEST_F(TMainForm_test, ASessionFileThatIsGoneIsReportedAndOpensNothing) {
  ShowForm();
  // The folder is new and no file is written to it, so the path is valid but names nothing.
  const std::string gone = lds::testing::NewTestFolder() + "/recent.uld";
  Dialogs->FileNames = {gone};
  Form->actOpenCollectionSession->trigger();
  // The first record is the file dialog with its filter, the second the message about the missing
  // file. The order shows that the file is checked after it was chosen.
  ASSERT_EQ(Dialogs->Records.size(), 2u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Open");
  EXPECT_EQ(Dialogs->Records[0].Text, "Export Collection Session (*.uld)|*.uld");
  EXPECT_EQ(Dialogs->Records[1].Kind, "Message");
  EXPECT_EQ(Dialogs->Records[1].Text, "File " + gone + " does not exist.");
  EXPECT_EQ(Form->CurrentWizard, nullptr);
}

// Open Session opens where the person last took a session from, whatever the current folder.
TEST_F(TMainForm_test, OpenSessionOpensWhereTheLastSessionWas) {
  ShowForm();
  const std::string folder = lds::testing::NewTestFolder();
  Dialogs->FileNames = {folder + "/recent.uld"};
  Form->actOpenCollectionSession->trigger();
  // A command for another kind of session, which shows that the remembered folder is shared
  // between the two kinds. The file chosen first doesn't exist, so the folder is remembered even
  // when opening fails.
  Form->actOpenAllCollectionsSession->trigger();
  ASSERT_EQ(Dialogs->Presets.size(), 2u);
  EXPECT_EQ(Dialogs->Presets[1], folder);
}

TEST_F(TMainForm_test, ASessionWithoutTypeNamesTakesItsExtensionsKind) {
  ShowForm();
  const std::string folder = lds::testing::NewTestFolder();
  struct TCase {
    const char* Sample;
    std::vector<std::string> Dropped;  ///< type keys taken out of the sample session
    const char* ConvertType;
    const char* DestType;
  };
  // The equals sign is part of the key, so a line is matched on its full key name.
  const std::vector<std::string> all = {"ConvertType=", "SourceType=", "DestType=", "SourceStoreType="};
  // The first two rows lose their target type, so the "Xml" chosen below is used, as "XmlSet" for
  // the file set. The customers row loses just its convert type and keeps its own "Csv". The last
  // row loses nothing and shows that a complete session opens unchanged.
  const TCase cases[] = {
      {"shipped-orders.ulq", all, "MongoQueryToFile", "Xml"},
      {"all-collections.ula", all, "MongoCollectionSetToFileSet", "XmlSet"},
      {"customers.uld", {"ConvertType="}, "MongoCollectionToFile", "Csv"},
      {"visits.uls", {}, "MongoCollectionSetToFile", "Csv"},
  };
  // A session that names no target type asks for it as a new export does.
  Form->ChooseDestFileType = [](QWidget*, std::string& type) {
    type = "Xml";
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sample);
    std::string text;
    std::istringstream lines(test::ReadFile(test::SourceDir() + "/tools/sample-sessions/" + c.Sample));
    for (std::string line; std::getline(lines, line);) {
      bool dropped = false;
      // rfind with start position 0 can match at the beginning of the line alone, so a key that
      // turns up inside a value doesn't remove the line.
      for (const std::string& key : c.Dropped) dropped |= line.rfind(key, 0) == 0;
      if (!dropped) text += line + "\n";
    }
    // The sample's file name is kept because its extension has to supply the kind once the type
    // names are gone.
    const std::string file = folder + "/" + c.Sample;
    test::WriteFile(file, text);
    auto options = WizardOf([&] { Form->OpenSessionFile(file); });
    ASSERT_TRUE(options);
    EXPECT_EQ(options->ConvertType, c.ConvertType);
    EXPECT_EQ(options->DestType, c.DestType);
  }
}

TEST_F(TMainForm_test, TheInformationDialogAddsTheServerOnlyWhenConnected) {
  {
    // Made before ShowForm, while there is no logon yet, so the server part has to be missing from
    // the text.
    TMongoInfoDlg offline;
    offline.show();
    // The text is complete when Reading turns false; read earlier, it could lack lines and make
    // the check for a missing server line pass for the wrong reason.
    ASSERT_TRUE(test::WaitFor([&] { return !offline.Reading; }));
    std::string text = offline.memInfo->toPlainText().toStdString();
    EXPECT_NE(text.find("System Language: "), std::string::npos);
    EXPECT_EQ(text.find("Source DB Version: "), std::string::npos);
  }
  ShowForm();
  TMongoInfoDlg online;
  EXPECT_EQ(online.windowTitle(), "Database Information");
  online.show();
  ASSERT_TRUE(test::WaitFor([&] { return !online.Reading; }));
  std::string text = online.memInfo->toPlainText().toStdString();
  EXPECT_NE(text.find("System Language: "), std::string::npos);
  EXPECT_NE(text.find("\nSource DB Version: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Source DB Version: {"), std::string::npos) << "the build information as one line: " << text;
  // The build information must start on a line of its own as an indented block, where the check
  // above rules out the same data squeezed into the version line.
  EXPECT_NE(text.find("\nSource DB Build Information:\n{\n\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\t\"version\": "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 1), "\n");
}

TEST_F(TMainForm_test, ScheduledTasksOpensTheTaskList) {
  test::TModalScript modals;
  std::string title;
  // Registered before the trigger, which blocks until the dialog closes. The title is copied
  // first, and reject then lets the trigger return.
  modals.Then([&](QDialog& d) {
    title = d.windowTitle().toStdString();
    d.reject();
  });
  Form->miScheduledTasks->trigger();
  EXPECT_EQ(modals.Shown, std::vector<std::string>{"TaskListForm"});
  EXPECT_EQ(title, "Task Scheduler");
  EXPECT_TRUE(Dialogs->Records.empty());
}

// Every menu and every entry has its underlined letter, one per letter within its menu; Alt and the
// letter open a menu, F10 the menu bar; the tool bar's commands are in the menus.
TEST_F(TMainForm_test, TheMenusAreReachedByKeys) {
  ShowForm();
  // A std::function, because the check calls itself for submenus. The set of letters is local to
  // one call, so a letter may come again in a submenu but not twice in the same menu.
  std::function<void(QMenu*)> checkMenu = [&](QMenu* menu) {
    std::set<QChar> letters;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      // For a text such as "&File" the mnemonic is "Alt+F", and the part after the last plus sign
      // is "F". A text without an ampersand gives an empty string.
      QString letter = QKeySequence::mnemonic(a->text()).toString().section('+', -1);
      EXPECT_FALSE(letter.isEmpty()) << menu->title().toStdString() << ": " << a->text().toStdString();
      if (!letter.isEmpty()) {
        // insert reports false in second when the letter is already in the set, which means two
        // entries share it.
        EXPECT_TRUE(letters.insert(letter[0]).second)
            << menu->title().toStdString() << ": " << a->text().toStdString() << " repeats " << letter.toStdString();
      }
      if (a->menu()) checkMenu(a->menu());
    }
  };
  // Holds the actions themselves, not their texts, so a toolbar command passes if the menus
  // contain the very same QAction. A separate action with an equal text would fail.
  std::set<QAction*> inMenus;
  std::function<void(QMenu*)> collect = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      inMenus.insert(a);
      if (a->menu()) collect(a->menu());
    }
  };
  QMenu* file = nullptr;
  for (QAction* top : Form->menuBar()->actions()) {
    EXPECT_FALSE(QKeySequence::mnemonic(top->text()).isEmpty()) << top->text().toStdString();
    checkMenu(top->menu());
    collect(top->menu());
    if (top->menu()->objectName() == "miFile") file = top->menu();
  }
  ASSERT_NE(file, nullptr);
  // The tool bar's commands, its drop-downs' entries and its start window among them.
  for (QToolButton* b : Form->tlbMain->findChildren<QToolButton*>()) {
    // A button can carry a command of its own, a drop-down menu or both, so both sources are
    // gathered.
    std::vector<QAction*> commands;
    if (b->defaultAction()) commands.push_back(b->defaultAction());
    if (b->menu())
      for (QAction* a : b->menu()->actions()) commands.push_back(a);
    for (QAction* a : commands)
      EXPECT_TRUE(inMenus.count(a)) << b->objectName().toStdString() << ": " << a->text().toStdString();
  }
  // The first show has already counted one start window, so the check is made against the count at
  // this point.
  int shown = StartWindows;
  Form->actSelectTask->trigger();
  EXPECT_EQ(StartWindows, shown + 1) << "Tools > Select Task is the tool bar's Select Task";

  // The keys are sent to the tree, not to the menu bar, so the menus must open while the focus is
  // elsewhere in the active window.
  QApplication::setActiveWindow(Form.get());
  Form->tvDB->setFocus();
  QTest::keyClick(Form->tvDB, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(QApplication::activePopupWidget(), file) << "Alt+F";
  // The open menu is closed so that the F10 check below can't pass on the popup left by Alt+F.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QTest::keyClick(Form->tvDB, Qt::Key_F10);
  EXPECT_EQ(QApplication::activePopupWidget(), file) << "F10";
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

TEST_F(TMainForm_test, TheLogViewerClosesWithItsButton) {
  test::TModalScript modals;
  bool hadClose = false, atNewest = false;
  modals.Then([&](QDialog& d) {
    auto* close = test::Child<QPushButton>(&d, "btnClose");
    hadClose = close && close->isVisibleTo(&d) && close->text() == "Close";
    // It opens at the newest line.
    atNewest = test::Child<QPlainTextEdit>(&d, "memLog")->textCursor().atEnd();
    if (close) close->click();
    // If the button is missing or doesn't close the dialog, this ends it, so the test goes on to
    // its checks instead of waiting without end.
    if (d.isVisible()) d.reject();
  });
  // The entry is looked up by its text with the ampersand removed, so the search doesn't depend on
  // which letter is underlined.
  QAction* showLog = nullptr;
  for (QAction* top : Form->menuBar()->actions())
    for (QAction* a : top->menu()->actions())
      if (a->text().remove('&') == "Show Log") showLog = a;
  ASSERT_NE(showLog, nullptr);
  showLog->trigger();
  EXPECT_EQ(modals.Shown, std::vector<std::string>{"TLogViewerForm"});
  EXPECT_TRUE(hadClose);
  EXPECT_TRUE(atNewest);
}

}  // namespace
}  // namespace lds
