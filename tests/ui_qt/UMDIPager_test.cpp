// The tab strip: tabs follow their child windows, the selection after a close, renaming rules.
#include "ui/windows/UMDIPager.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "QtTestSupport.h"
#include "ui/windows/UTabRenameDlg.h"

namespace lds {
namespace {

// Runs a TMDIPager over a real QMdiArea and QTabBar in a shown main window and checks that tabs,
// child windows and selection stay in step. The tests add labels as child forms through Add, act
// on the pager's menu items or on a child window, and read the strip back through Tabs and
// Selected. The menu items act on the tab found by the last TabContextPopup, so a right click has
// to come before a rename or a close through the menu.
class TMDIPager_test : public ::testing::Test {
protected:
  TMDIPager_test() {
    auto* central = new QWidget(&Frame);
    Strip = new QTabBar(central);
    Area = new QMdiArea(central);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(Strip);
    layout->addWidget(Area);
    Frame.setCentralWidget(central);
    Strip->setExpanding(false);
    Strip->setVisible(false);
    Pager = std::make_unique<TMDIPager>(Area, Strip);
    Frame.resize(600, 400);
    Frame.show();
  }
  ~TMDIPager_test() override {
    // The body runs before the members are destroyed, so Pager still exists while its windows are
    // deleted. The list is returned by value, so the deletions don't disturb the loop.
    for (QMdiSubWindow* w : Area->subWindowList()) delete w;
  }

  QWidget* Add(const std::string& caption) {
    return Pager->AddForm([] { return new QLabel("child"); }, caption);
  }
  std::vector<std::string> Tabs() const {
    std::vector<std::string> r;
    for (int i = 0; i < Strip->count(); ++i) r.push_back(Strip->tabText(i).toStdString());
    return r;
  }
  std::string Selected() const { return Strip->tabText(Strip->currentIndex()).toStdString(); }
  void RightClickTab(int index) { Pager->TabContextPopup(Strip->tabRect(index).center()); }
  /// Renames the right-clicked tab through the dialog, pressing the button.
  void Rename(const QString& text, const char* button) {
    // Queued before the trigger because the dialog blocks there: the timer fires inside the
    // dialog's own event loop, fills in the name and presses the button, which lets trigger
    // return.
    QTimer::singleShot(0, [&, text, button] {
      Pager->RenameDlg->edtNewName->setText(text);
      test::Child<QPushButton>(Pager->RenameDlg.get(), button)->click();
    });
    Pager->RenameItem->trigger();
  }

  QApplication& Ready = test::TestApp();  // before the first widget
  QMainWindow Frame;
  QTabBar* Strip;
  QMdiArea* Area;
  // Declared after Frame, so it is destroyed first, while the strip and area owned by Frame's
  // widgets still exist.
  std::unique_ptr<TMDIPager> Pager;
  test::TRecordingDialogs Dialogs;
};

TEST_F(TMDIPager_test, ClosingSelectsTheTabBeforeOrTheLastAndHidesTheEmptyStrip) {
  Add(" Query");
  EXPECT_TRUE(Strip->isVisible());
  Add("second");
  Add("third");
  EXPECT_EQ(Tabs(), std::vector<std::string>({" Query", "second", "third"}));
  EXPECT_EQ(Selected(), "third");
  EXPECT_EQ(Area->subWindowList().size(), 3);
  EXPECT_TRUE(Pager->ChildOfTab(2)->isMaximized());

  // Closing the first tab selects the last one.
  Pager->ChildOfTab(0)->close();
  EXPECT_EQ(Tabs(), std::vector<std::string>({"second", "third"}));
  EXPECT_EQ(Selected(), "third");
  // With the first tab gone, "third" has moved from index 2 to 1, and the area's active window
  // must be the one that tab stands for.
  EXPECT_EQ(Area->activeSubWindow(), Pager->ChildOfTab(1));
  // Closing another tab selects the one before it.
  Add("fourth");
  // The strip holds second, third, fourth. Closing index 1 selects index 0, although "fourth" was
  // the selected tab.
  Pager->ChildOfTab(1)->close();
  EXPECT_EQ(Tabs(), std::vector<std::string>({"second", "fourth"}));
  EXPECT_EQ(Selected(), "second");
  // Closing through the strip's menu closes the right-clicked tab's window.
  RightClickTab(1);
  Pager->CloseItem->trigger();
  EXPECT_EQ(Tabs(), std::vector<std::string>({"second"}));
  Pager->CloseAll();
  EXPECT_EQ(Pager->GetTabCount(), 0);
  EXPECT_FALSE(Strip->isVisible());
}

TEST_F(TMDIPager_test, RenameChangesTabAndWindowButNotToBlanks) {
  Add("first");
  Add("second");
  RightClickTab(0);
  EXPECT_EQ(Selected(), "first");
  Rename("renamed", "btnOK");
  EXPECT_EQ(Pager->RenameDlg->lblCurrentName->text(), "first");
  EXPECT_EQ(Tabs(), std::vector<std::string>({"renamed", "second"}));
  EXPECT_EQ(Pager->ChildOfTab(0)->windowTitle(), "renamed");
  EXPECT_EQ(Pager->ChildOfTab(0)->widget()->windowTitle(), "renamed");

  // No new right click is needed: the pager still holds index 0 from the one above.
  Rename("   ", "btnOK");
  Rename("cancelled", "btnCancel");
  EXPECT_EQ(Tabs(), std::vector<std::string>({"renamed", "second"}));
  Rename(" spaced ", "btnOK");  // kept as typed
  EXPECT_EQ(Tabs(), std::vector<std::string>({" spaced ", "second"}));
}

TEST_F(TMDIPager_test, ARightClickBesideTheTabsActsOnNoTab) {
  Add("only");
  // The strip doesn't expand its tabs, so its last pixel column lies to the right of the single
  // short tab.
  Pager->TabContextPopup(QPoint(Strip->width() - 1, Strip->height() / 2));
  EXPECT_EQ(Pager->PopupTabIndex, -1);
  Pager->RenameItem->trigger();  // no dialog: it would wait for an answer
  Pager->CloseItem->trigger();
  EXPECT_EQ(Tabs(), std::vector<std::string>({"only"}));
}

TEST_F(TMDIPager_test, AFormThatCannotBeMadeGetsNoTab) {
  Add("kept");
  QWidget* form = Pager->AddForm([]() -> QWidget* { throw std::runtime_error("no memory for the editor"); }, "lost");
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(Tabs(), std::vector<std::string>({"kept"}));
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Error");
  EXPECT_NE(Dialogs->Records[0].Text.find("no memory for the editor"), std::string::npos);
}

}  // namespace
}  // namespace lds
