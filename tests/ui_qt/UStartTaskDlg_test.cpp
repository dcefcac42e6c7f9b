// The start window: its commands, the recent sessions of each kind and the start-up switch.
#include "ui/windows/UStartTaskDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <tuple>

#include "QtTestSupport.h"
#include "TestSupport.h"
#include "core/URegistry.h"
#include "ui/windows/UAppSettings.h"

namespace lds {
namespace {

// Exercises the start window with commands that only write their names to a list, so a test can
// tell which one ran and how often. Each test builds the window from such a set, activates an
// entry by link, click, key or menu, and then checks the list and that the window has gone. Recent
// sessions and the start-up switch go through the registry store: values are written first, then a
// window is built or LoadShowLaunch is called. ShowLaunch is a global that the window's check box
// changes too, which is why the fixture sets it before each test.
class TStartTaskDlg_test : public test::TFolderTest {
protected:
  void SetUp() override {
    TFolderTest::SetUp();
    ShowLaunch = true;
  }
  /// Commands that record their names.
  TStartTaskCommands Recording() {
    TStartTaskCommands c;
    // Builds a closure for each command that keeps only the pointer to its name; the names are
    // string literals, so the pointers stay valid. The closures also hold the fixture, which must
    // outlive the window.
    auto rec = [this](const char* name) { return [this, name] { Ran.push_back(name); }; };
    c.ExportCollection = rec("ExportCollection");
    c.ExportQuery = rec("ExportQuery");
    c.ExportAllCollections = rec("ExportAllCollections");
    c.ExportSimilarCollections = rec("ExportSimilarCollections");
    c.OpenCollectionSession = rec("OpenCollectionSession");
    c.OpenQuerySession = rec("OpenQuerySession");
    c.OpenAllCollectionsSession = rec("OpenAllCollectionsSession");
    c.OpenSimilarCollectionsSession = rec("OpenSimilarCollectionsSession");
    // The path goes into the record as well, so a test can see which file the window handed over.
    c.OpenSessionFile = [this](const std::string& file) { Ran.push_back("OpenSessionFile " + file); };
    return c;
  }
  static std::vector<std::string> Entries(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
    return out;
  }
  // Initialised with the fixture, so the application object exists before a test creates its first
  // widget, as Qt requires.
  QApplication& App = test::TestApp();
  std::vector<std::string> Ran;
};

TEST_F(TStartTaskDlg_test, EveryCommandRunsItsActionAndClosesTheWindow) {
  const std::pair<const char*, const char*> cases[] = {
      {"lblNewCollection", "ExportCollection"},
      {"imgNewQuery", "ExportQuery"},
      {"lblNewAllCollections", "ExportAllCollections"},
      {"imgNewSimilarCollections", "ExportSimilarCollections"},
      {"lblOpenCollection", "OpenCollectionSession"},
      {"btnOpenQuery", "OpenQuerySession"},
      {"imgOpenAllCollections", "OpenAllCollectionsSession"},
      {"btnOpenSimilarCollections", "OpenSimilarCollectionsSession"},
  };
  for (auto [control, command] : cases) {
    SCOPED_TRACE(control);
    Ran.clear();
    TStartTaskDlg dlg(Recording());
    dlg.show();
    // The typed lookup tells the two sorts of control apart: for a name that belongs to no QLabel
    // it gives null, and the control is then clicked as a tool button.
    if (auto* label = test::Child<QLabel>(&dlg, control))
      emit label->linkActivated("run");
    else
      test::Child<QToolButton>(&dlg, control)->click();
    // Comparing with a list of one name also catches a command that ran twice, or a second one
    // that ran along with it.
    EXPECT_EQ(Ran, std::vector<std::string>{command});
    EXPECT_FALSE(dlg.isVisible());
  }
}

// Return on an entry the keys reached (a picture, a link, a "..." button) opens that entry, as a click
// does; it does not press the window's Close.
TEST_F(TStartTaskDlg_test, ReturnOnAFocusedEntryOpensIt) {
  const std::tuple<const char*, Qt::Key, const char*> cases[] = {
      {"imgNewQuery", Qt::Key_Return, "ExportQuery"},
      {"lblNewAllCollections", Qt::Key_Return, "ExportAllCollections"},
      {"imgOpenCollection", Qt::Key_Enter, "OpenCollectionSession"},
      {"lblOpenSimilarCollections", Qt::Key_Return, "OpenSimilarCollectionsSession"},
      {"btnOpenQuery", Qt::Key_Return, "OpenQuerySession"},
  };
  for (auto [control, key, command] : cases) {
    SCOPED_TRACE(control);
    Ran.clear();
    TStartTaskDlg dlg(Recording());
    dlg.show();
    // Keyboard focus is only given in an active window, so without this wait setFocus might not
    // take effect in time for the key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* entry = test::Child<QWidget>(&dlg, control);
    ASSERT_TRUE(entry->focusPolicy() & Qt::TabFocus) << "the keys cannot reach it";
    entry->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(dlg.focusWidget(), entry);
    // The Enter key of the number pad arrives with the keypad modifier, so it is sent that way to
    // match a real key press.
    QTest::keyClick(entry, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(Ran, std::vector<std::string>{command});
    EXPECT_FALSE(dlg.isVisible());
    // A window that has gone would look the same after Close, so the dialog result is checked to
    // tell the two apart.
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << "Close took the key";
  }
}

TEST_F(TStartTaskDlg_test, TheWindowIsClosedBeforeItsCommandRunsSoTheWizardTakesKeysAndClicks) {
  // Shown modally after logon: a command run while it stayed up left the wizard blocked behind it.
  std::unique_ptr<TStartTaskDlg> dlg;
  // Starts with the failing value, so the test does not pass if the command never runs.
  bool visible = true;
  QWidget* modal = nullptr;
  TStartTaskCommands c = Recording();
  // Replaced before the window receives the set. dlg is still null at this point and is captured
  // by reference, so the command sees the window created below.
  c.ExportCollection = [&] {
    visible = dlg->isVisible();
    modal = QApplication::activeModalWidget();
  };
  dlg = std::make_unique<TStartTaskDlg>(c);
  // A zero timer fires once ShowModal runs its event loop, which is the way to activate a link
  // while that call blocks. Tied to dlg, it cannot fire after the window is destroyed.
  QTimer::singleShot(0, dlg.get(),
                     [&] { emit test::Child<QLabel>(dlg.get(), "lblNewCollection")->linkActivated("run"); });
  dlg->ShowModal();
  EXPECT_FALSE(visible);
  EXPECT_EQ(modal, nullptr) << modal->objectName().toStdString();
}

TEST_F(TStartTaskDlg_test, ShowsItsCaptionsAndTheRecentSessionsOfEachKind) {
  WriteRegString("Software\\Korvell\\Lodestrand\\CollectionSessions", "File0", "/data/a&b.uld");
  WriteRegString("Software\\Korvell\\Lodestrand\\CollectionSessions", "File1", "/data/old.uld");
  WriteRegString("Software\\Korvell\\Lodestrand\\AllSessions", "File0", "/data/all.ula");
  TStartTaskDlg dlg(Recording());
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Start a task - Lodestrand");
  EXPECT_NE(test::Child<QLabel>(&dlg, "lblOpenAllCollections")->text().toStdString().find("Export All  Collections"),
            std::string::npos);
  EXPECT_EQ(test::Child<QToolButton>(&dlg, "btnOpenCollection")->text().toStdString(), "...");
  // "&" is doubled so the path shows unaltered.
  EXPECT_EQ(Entries(dlg.pmTableSessions), (std::vector<std::string>{"/data/a&&b.uld", "/data/old.uld"}));
  // No sessions were stored for this kind, so its menu must stay empty and not borrow entries from
  // the others.
  EXPECT_TRUE(Entries(dlg.pmQuerySessions).empty());
  EXPECT_EQ(Entries(dlg.pmAllSessions), std::vector<std::string>{"/data/all.ula"});
  EXPECT_TRUE(Entries(dlg.pmSimilarSessions).empty());
  dlg.show();
  dlg.pmTableSessions->actions()[0]->trigger();
  // The recorded path has a single ampersand, so the action passes the stored path and not its
  // doubled menu text.
  EXPECT_EQ(Ran, std::vector<std::string>{"OpenSessionFile /data/a&b.uld"});
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(TStartTaskDlg_test, DoNotShowOnStartIsKeptInTheStore) {
  LoadShowLaunch();
  EXPECT_TRUE(ShowLaunch) << "no value means on";
  {
    TStartTaskDlg dlg(Recording());
    EXPECT_FALSE(dlg.chkNotShow->isChecked());
    dlg.chkNotShow->click();
    EXPECT_EQ(ReadRegString("Software\\Korvell\\Lodestrand", "NotShowLaunch"), "-1");
  }
  // Set to the opposite of what the store says, so the false below can only come from
  // LoadShowLaunch reading it.
  ShowLaunch = true;
  LoadShowLaunch();
  EXPECT_FALSE(ShowLaunch);
  {
    TStartTaskDlg dlg(Recording());
    EXPECT_TRUE(dlg.chkNotShow->isChecked()) << "the box shows the setting when opened from the toolbar";
    dlg.chkNotShow->click();
    EXPECT_EQ(ReadRegString("Software\\Korvell\\Lodestrand", "NotShowLaunch"), "0");
    EXPECT_TRUE(ShowLaunch);
  }
  // What the store may hold, and what it means.
  const std::pair<const char*, bool> values[] = {{"-1", false},   {"0", true}, {"1", false},    {"True", false},
                                                 {"False", true}, {"", true},  {"maybe", true}, {"12abc", true}};
  // The stored flag means "do not show", so the result is inverted: -1, 1 and True hide the
  // window, while 0 and False show it. Empty or unreadable text counts as not set, and so does
  // 12abc, whose leading digits are not taken as a number.
  for (auto [text, show] : values) {
    WriteRegString("Software\\Korvell\\Lodestrand", "NotShowLaunch", text);
    LoadShowLaunch();
    EXPECT_EQ(ShowLaunch, show) << text;
  }
  TRegistry reg;
  reg.OpenKey("Software\\Korvell\\Lodestrand", true);
  // Replaces the text with an integer value. The text "1" hid the window above, but the number 1
  // must not, since only text is accepted.
  reg.WriteInteger("NotShowLaunch", 1);
  LoadShowLaunch();
  EXPECT_TRUE(ShowLaunch) << "a value that is no text means on";
}

}  // namespace
}  // namespace lds
