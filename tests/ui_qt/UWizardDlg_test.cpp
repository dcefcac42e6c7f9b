// Keyboard use of the wizard pages: Tab walks each page's controls in their layout order and then
// the buttons; Return is Next and Escape is Cancel on the input pages.
#include "engine/ui/UWizardDlg.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "WizardFixture.h"
#include "ui/windows/UOpenUrlDlg.h"

namespace lds {
namespace {

class TWizardDlg_test : public test::TWizardFixture {};

// The object names (or class names) of the controls Tab reaches from the first one, once round.
std::vector<std::string> TabChain(TWizardDlg* page) {
  std::vector<std::string> chain;
  QWidget* first = page->nextInFocusChain();
  QWidget* w = first;
  do {
    if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
        page->isAncestorOf(w))
      chain.push_back(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString());
    w = w->nextInFocusChain();
  } while (w != first && chain.size() < 100);
  // The chain is a ring: start it at the page's first control.
  auto start = std::find_if(chain.begin(), chain.end(), [](const std::string& n) { return n.rfind("btn", 0) != 0; });
  std::rotate(chain.begin(), start, chain.end());
  return chain;
}

TEST_F(TWizardDlg_test, TabReachesTheWorkAreaBeforeTheButtons) {
  auto w = NewWizard("MongoCollectionSetToFileSet");
  auto* convert = w->ConvertPage;
  convert->show();
  EXPECT_EQ(TabChain(convert), (std::vector<std::string>{"memOutput", "btnBack", "btnClose", "btnSaveConfig"}));
  auto* summary = w->SummaryPage;
  summary->show();
  EXPECT_EQ(TabChain(summary),
            (std::vector<std::string>{"memSummary", "cbbConvertRows", "edtErrorsToAllow", "QLineEdit", "QToolButton",
                                      "btnBack", "btnNext", "btnCancel"}));

  TOpenUrlDlg url;
  url.show();
  EXPECT_EQ(TabChain(&url), (std::vector<std::string>{"edtUrl", "QLineEdit", "QToolButton", "btnSaveFile", "btnBack",
                                                      "btnNext", "btnCancel"}));
}

TEST_F(TWizardDlg_test, ReturnIsNextAndEscapeIsCancel) {
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionToFile");
  TWizardDlg* first = w->Pages.front().get();
  ChooseCollection(first, "customers");
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  QTest::keyClick(w->DestPage, Qt::Key_Escape);
  EXPECT_TRUE(w->IsClosed());
}

}  // namespace
}  // namespace lds
