// How dialogs and wizard pages open: the focus on their first control, placed over their parent.
#include "core/ui/UWindowOpening.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <memory>

#include "QtTestSupport.h"
#include "WizardFixture.h"
#include "mongo/ui/UMongoLogonForm.h"
#include "scheduler/ui/ULogonBatchFileCreateDlg.h"
#include "ui/windows/UAboutBoxDialog.h"
#include "ui/windows/UMainForm.h"
#include "mongo/ui/UMongoInfoDlg.h"
#include "ui/windows/USelectDestFileTypeDlg.h"
#include "ui/windows/USessionSaveDlg.h"
#include "ui/windows/UStartTaskDlg.h"
#include "ui/windows/UTabRenameDlg.h"

namespace lds {
namespace {

class TWindowOpeningTest : public test::TWizardFixture {};

// The control that has the window's focus: a spin box or tab widget rather than the part inside it
// that takes the keys for it.
QWidget* Owner(QWidget* w) {
  while (w && !w->isWindow() && w->parentWidget() && w->parentWidget()->focusProxy() == w) w = w->parentWidget();
  return w;
}
QWidget* Typed(QWidget* window) { return Owner(window->focusWidget()); }

}  // namespace

TEST_F(TWindowOpeningTest, TheLogonDialogTakesWhatIsTypedAtOnce) {
  TMongoLogonForm logon;
  logon.show();
  // With no saved logon to choose, the server is the first field, as it stands first on the form.
  auto* server = test::Child<QLineEdit>(&logon, "edServer");
  auto* port = test::Child<QSpinBox>(&logon, "edtPort");
  EXPECT_EQ(Typed(&logon), server) << "the first control of its tab order, before the window is active";
  // Typed into the window as a user would once it is up: "db1", Tab, "9", Tab, "8", down the form.
  QApplication::processEvents();
  for (char c : std::string("db1")) QTest::keyClick(logon.windowHandle(), c);
  QTest::keyClick(logon.windowHandle(), Qt::Key_Tab);
  QTest::keyClick(logon.windowHandle(), '9');
  QTest::keyClick(logon.windowHandle(), Qt::Key_Tab);
  QTest::keyClick(logon.windowHandle(), '8');
  EXPECT_EQ(server->text(), "db1");
  EXPECT_EQ(port->value(), 9);
  EXPECT_EQ(test::Child<QLineEdit>(&logon, "edUsername")->text(), "8");
  logon.hide();
  // Shown again, it opens on its first control again.
  logon.show();
  EXPECT_EQ(Typed(&logon), server);
}

TEST_F(TWindowOpeningTest, EveryDialogOpensOnItsFirstControl) {
  test::TRecordingDialogs dialogs;
  std::vector<std::unique_ptr<QWidget>> windows;
  windows.push_back(std::make_unique<TSessionSaveDlg>());
  windows.push_back(std::make_unique<TSelectDestFileTypeDlg>());
  windows.push_back(std::make_unique<TTabRenameDlg>());
  windows.push_back(std::make_unique<TAboutBox>());
  windows.push_back(std::make_unique<TMongoInfoDlg>());
  windows.push_back(std::make_unique<TLogonBatchFileCreateDlg>());
  windows.push_back(std::make_unique<TStartTaskDlg>(TStartTaskCommands{}));
  for (auto& w : windows) {
    std::string name = w->objectName().toStdString();
    w->show();
    QWidget* first = FirstInTabOrder(w.get());
    ASSERT_NE(first, nullptr) << name;
    EXPECT_EQ(Typed(w.get()), Owner(first))
        << name << " opened on " << (Typed(w.get()) ? Typed(w.get())->objectName().toStdString() : "nothing");
    // The first control is the one a Tab from the window itself reaches.
    EXPECT_TRUE(w->isAncestorOf(first)) << name;
    w->hide();
  }
}

TEST_F(TWindowOpeningTest, WizardPagesOpenOnTheirFirstControlNotOnTheFrameButtons) {
  auto wizard = NewWizard("MongoCollectionToFile", false);
  TWizardDlg* summary = wizard->SummaryPage;
  summary->show();
  EXPECT_EQ(Typed(summary), summary->findChild<QWidget*>("memSummary"))
      << "opened on " << (Typed(summary) ? Typed(summary)->objectName().toStdString() : "nothing");
  summary->hide();
  for (auto& page : wizard->Pages) {
    page->show();
    EXPECT_EQ(Typed(page.get()), Owner(FirstInTabOrder(page.get()))) << page->ClassName();
    page->hide();
  }
  wizard->Closing = true;
}

TEST_F(TWindowOpeningTest, EveryPageOpensOnItsFirstVisibleEnabledField) {
  // The query page's first control is the hidden "IncludeMongoID" box: the focus went to the frame's
  // Next, and a query typed at once pressed it at its first blank.
  for (const char* kind :
       {"MongoCollectionToFile", "MongoQueryToFile", "MongoCollectionSetToFile", "MongoCollectionSetToFileSet"}) {
    auto wizard = NewWizard(kind, false);
    for (auto& page : wizard->Pages) {
      page->show();
      QWidget* typed = Typed(page.get());
      std::string where =
          std::string(kind) + " " + page->ClassName() + " opened on " +
          (typed ? typed->objectName().toStdString() + " " + typed->metaObject()->className() : "nothing");
      ASSERT_NE(typed, nullptr) << where;
      EXPECT_TRUE(page->findChild<QWidget*>("pnlWork")->isAncestorOf(typed)) << where;
      EXPECT_TRUE(typed->isVisible() && typed->isEnabled()) << where;
      page->hide();
    }
    if (std::string(kind) == "MongoQueryToFile") {
      wizard->Pages.front()->show();
      EXPECT_EQ(Typed(wizard->Pages.front().get())->objectName(), "edtQuery");
      wizard->Pages.front()->hide();
    }
    wizard->Closing = true;
  }
}

TEST_F(TWindowOpeningTest, DialogsOpenCentredOnTheirParentAndTheStartWindowBelowTheToolBar) {
  QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  // A plain parent window: the dialog's centre is the parent's.
  QWidget parent;
  parent.setGeometry(room.left() + 40, room.top() + 30, 600, 420);
  parent.show();
  TTabRenameDlg rename(&parent);
  rename.show();
  EXPECT_LE((rename.frameGeometry().center() - parent.frameGeometry().center()).manhattanLength(), 2)
      << "dialog at " << rename.frameGeometry().x() << "," << rename.frameGeometry().y();
  rename.hide();

  // The main window: the start window is centred on the work area and leaves the bars free.
  TMainForm form;
  form.setGeometry(room.left(), room.top(), std::min(900, room.width()), std::min(700, room.height()));
  form.show();
  TStartTaskDlg start(TStartTaskCommands{}, &form);
  start.show();
  QRect shown = start.frameGeometry();
  int barsBottom = form.tlbMain->mapToGlobal(QPoint(0, form.tlbMain->height())).y();
  QRect work(form.centralWidget()->mapToGlobal(QPoint(0, 0)), form.centralWidget()->size());
  ASSERT_LE(shown.height(), room.bottom() - barsBottom) << "the screen has room below the tool bar";
  EXPECT_GE(shown.top(), barsBottom) << "over the tool bar";
  EXPECT_LE(std::abs(shown.center().x() - work.center().x()), 1);
  EXPECT_TRUE(room.contains(shown)) << "on the screen";
}

// The Save Session dialog opens over the wizard page whose button asked for it, even while another
// window (the main window behind the wizard) is the active one.
TEST_F(TWindowOpeningTest, TheSaveSessionDialogOpensOverTheWizard) {
  QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  TMainForm form;
  form.setGeometry(room.left(), room.top(), room.width() / 2, room.height() / 2);
  form.show();
  ConnectToSampleData("shop");
  const std::string folder = lds::testing::NewTestFolder();
  const std::string session = folder + "/customers.uld";
  test::WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                             "DestType=Csv", "SourceCollection=customers", "DestFile=" + folder + "/customers.csv",
                             "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"});
  auto wizard = NewWizard("MongoCollectionToFile", false);
  wizard->StartLoadedSession(session);
  Click(wizard->SummaryPage, "btnNext");
  ASSERT_EQ(wizard->CurrentPage(), wizard->ConvertPage);
  QWidget* page = wizard->ConvertPage;
  page->move(room.right() + 1 - page->frameGeometry().width(), room.bottom() + 1 - page->frameGeometry().height());
  form.activateWindow();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &form; }));
  QRect shown;
  Modals.Then([&](QDialog& dialog) {
    dialog.show();
    shown = dialog.frameGeometry();
    dialog.reject();
  });
  Click(page, "btnSaveConfig");
  ASSERT_EQ(Modals.Shown, std::vector<std::string>{"SessionSaveDlg"});
  QPoint offset = shown.center() - page->frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 2) << "the dialog at " << shown.x() << "," << shown.y() << ", the page at "
                                         << page->frameGeometry().x() << "," << page->frameGeometry().y();
  wizard->Closing = true;
}

TEST_F(TWindowOpeningTest, WizardPagesOpenOverTheMainWindowAndABiggerPageStaysOnTheScreen) {
  QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  TMainForm form;
  form.setGeometry(room.left() + 20, room.top() + 20, room.width() * 3 / 4, room.height() * 3 / 4);
  form.show();
  form.activateWindow();
  ConnectToSampleData("shop");
  auto wizard = NewWizard("MongoCollectionToFile");
  TWizardDlg* source = wizard->Pages.front().get();
  ASSERT_TRUE(source->isVisible());
  QRect work(form.centralWidget()->mapToGlobal(QPoint(0, 0)), form.centralWidget()->size());
  // Centred on the work area, as far as the screen's edges let it.
  int width = source->frameGeometry().width();
  int centred = std::clamp(work.center().x() - width / 2, room.left(), room.right() + 1 - width);
  EXPECT_LE(std::abs(source->frameGeometry().x() - centred), 1)
      << "the first page at " << source->frameGeometry().x() << "," << source->frameGeometry().y();
  EXPECT_TRUE(room.contains(source->frameGeometry()));

  // Moved by the user into the screen's corner, the page is followed by the next, of the one size.
  source->move(room.right() + 1 - source->frameGeometry().width(),
               room.bottom() + 1 - source->frameGeometry().height());
  ChooseCollection(source, "customers");
  Click(source, "btnNext");
  ASSERT_EQ(wizard->CurrentPage(), wizard->DestPage);
  QRect dest = wizard->DestPage->frameGeometry();
  EXPECT_EQ(wizard->DestPage->size(), source->size());
  EXPECT_TRUE(room.contains(dest)) << "the next page at " << dest.x() << "," << dest.y() << " size " << dest.width()
                                   << "x" << dest.height() << " on a screen of " << room.width() << "x"
                                   << room.height();

  // A page that grows while shown stays on the screen too.
  wizard->DestPage->resize(dest.width() + 60, dest.height() + 40);
  dest = wizard->DestPage->frameGeometry();
  EXPECT_TRUE(room.contains(dest)) << "grown to " << dest.x() << "," << dest.y() << " size " << dest.width() << "x"
                                   << dest.height();
  wizard->Closing = true;
}

// A box a page shows before it opens (the collection list it could not read) opens over the main
// window, not at the screen's corner; the logon dialog, a window of its own, opens centred on the main
// window and gives it the keys back when it closes (without a window manager nothing else would).
TEST_F(TWindowOpeningTest, ABoxOverAPageNotShownAndTheLogonDialogOpenOverTheMainWindow) {
  QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  TMainForm form;
  form.setGeometry(room.left() + 30, room.top() + 40, room.width() * 3 / 4, room.height() * 3 / 4);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &form; }));
  QRect work(form.centralWidget()->mapToGlobal(QPoint(0, 0)), form.centralWidget()->size());
  auto centredOnWork = [&](QWidget& w) {
    QPoint offset = w.frameGeometry().center() - work.center();
    return std::abs(offset.x()) <= 2 && (std::abs(offset.y()) <= 2 || w.frameGeometry().top() == work.top());
  };

  QWidget page;  // a wizard page: a window of its own, not shown yet
  QMessageBox box(QMessageBox::Critical, "Lodestrand",
                  "The collections of MongoDB server 127.0.0.1:27017 could not be read: Connection refused. Once the "
                  "server answers, open the Collection list or press Next: the program logs on again and lists them.",
                  QMessageBox::Ok, &page);
  box.show();
  EXPECT_TRUE(centredOnWork(box)) << "the box at " << box.frameGeometry().x() << "," << box.frameGeometry().y();
  box.hide();

  TMongoLogonForm logon;
  logon.open();
  EXPECT_TRUE(centredOnWork(logon)) << "the logon dialog at " << logon.frameGeometry().x() << ","
                                    << logon.frameGeometry().y();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &logon; }));
  logon.accept();
  EXPECT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &form; }))
      << "the main window did not get the keys back";
}

}  // namespace lds
