// The item map grid of many-to-many conversions: rows from the chosen collections or a loaded
// session, the check, and the columns a collection set hides.
#include "ui/windows/UItemMapController.h"

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "TempHome.h"
#include "WizardFixture.h"

namespace lds {
namespace {

TStringList Names(std::initializer_list<const char*> names) {
  TStringList list;
  for (const char* n : names) list.Add(n);
  return list;
}

// Folds each row into one string, the name from column 1 plus "+" or "-" for the check box in
// column 0, so a single vector comparison covers names, order and checks. Column 0 is read through
// its item, so this also works while that column is hidden. Both items must exist in every row,
// since they are dereferenced without a test.
std::vector<std::string> Rows(QTableWidget* grid) {
  std::vector<std::string> rows;
  for (int row = 0; row < grid->rowCount(); ++row)
    rows.push_back(grid->item(row, 1)->text().toStdString() +
                   (grid->item(row, 0)->checkState() == Qt::Checked ? "+" : "-"));
  return rows;
}

class TItemMapController_test : public test::TWizardFixture {
protected:
  void SetUp() override { Build(); }
  // Kept apart from SetUp so that a test can build the wizard again once a connection exists. A
  // second call replaces Wizard and looks up Page, Grid and View afresh, because the earlier
  // pointers belong to the wizard that was replaced.
  void Build() {
    Wizard = NewWizard("MongoCollectionSetToFileSet", false);
    Page = dynamic_cast<TNToNWizard&>(*Wizard).ItemMapPage;
    Grid = test::Child<QTableWidget>(Page, "grdTables");
    // The pointer form of dynamic_cast gives null on a mismatch, which the assertion turns into a
    // test failure. A fatal failure during SetUp also keeps the test body from running with View
    // unset.
    auto* controller = dynamic_cast<TNToNItemMapController*>(Wizard->ViewConfiguration->ItemMapController);
    ASSERT_NE(controller, nullptr);
    View = controller->SourceColumnController->SourceView;
  }
  // The only owner here; the three pointers below are borrowed from what this wizard holds and
  // must not be used after it is replaced.
  std::unique_ptr<TConvertWizard> Wizard;
  TWizardDlg* Page = nullptr;
  QTableWidget* Grid = nullptr;
  TItemMapSourceColumnView* View = nullptr;
};

TEST_F(TItemMapController_test, CheckedRowsFollowTheNames) {
  View->FillRows(Names({"customers", "orders", "products"}));
  EXPECT_EQ(Rows(Grid), (std::vector<std::string>{"customers+", "orders+", "products+"}));
  // The list replaces the checks instead of adding to them: "orders" is not named, so it loses its
  // check. Rows keep the order in which they were filled, whatever the order of the names passed.
  View->SetChecked(Names({"products", "customers"}));
  EXPECT_EQ(Rows(Grid), (std::vector<std::string>{"customers+", "orders-", "products+"}));
  EXPECT_EQ(View->GetCheckedNames().Count(), 2);
  View->SetAllChecked(false);
  // Shows that clearing the checks raises no message by itself, so the single record counted below
  // comes from Validate.
  EXPECT_TRUE(Dialogs->Records.empty());
  EXPECT_FALSE(Wizard->ViewConfiguration->ItemMapController->Validate());
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Select the items to export.");
  test::Child<QPushButton>(Page, "btnSelectAll")->click();
  EXPECT_TRUE(Wizard->ViewConfiguration->ItemMapController->Validate());
}

TEST_F(TItemMapController_test, SourceItemButtonOpensTheCollectionsView) {
  std::vector<std::string> queries;
  std::vector<QWidget*> overs;
  TShowItemView window = ShowItemViewWindow;
  ShowItemViewWindow = [&](const std::string& text, QWidget* over) {
    queries.push_back(text);
    overs.push_back(over);
  };
  View->FillRows(Names({"customers", "orders"}));
  // Row 1 is the second row, so its button has to report "orders"; a handler that always used the
  // first row would fail here.
  auto* cell = Grid->cellWidget(1, 1);
  ASSERT_NE(cell, nullptr);
  test::Child<QToolButton>(cell, "btnSourceItem")->click();
  ShowItemViewWindow = window;
  EXPECT_EQ(queries, std::vector<std::string>{"orders"});
  // The query window opens over the window of the page, not on its own.
  EXPECT_EQ(overs, std::vector<QWidget*>{Grid->window()});
}

// On the Map page Enter is Next, as on every page: with a row focused the wizard goes on to the summary
// and no query window opens. The row's "..." button takes its own press: Space on the row, or a click.
TEST_F(TItemMapController_test, EnterOnARowIsNextAndSpacePressesItsButton) {
  ConnectToSampleData("shop");
  std::vector<std::string> queries;
  // Puts the global hook back on every way out, including the early return of a failed ASSERT. It
  // is declared after queries and so destroyed before it, which means the hook never outlives the
  // vector its lambda refers to.
  struct TRestore {
    TShowItemView Saved;
    ~TRestore() { ShowItemViewWindow = Saved; }
  } restore{ShowItemViewWindow};
  ShowItemViewWindow = [&](const std::string& text, QWidget*) { queries.push_back(text); };
  auto w = NewWizard("MongoCollectionSetToFileSet");
  auto* map = dynamic_cast<TNToNWizard&>(*w).ItemMapPage;
  Click(w->Pages.front().get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  Click(w->DestPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), map);
  auto* grid = test::Child<QTableWidget>(map, "grdTables");
  ASSERT_GE(grid->rowCount(), 2);
  // The person clicks the second collection's name (left of its button) and presses the keys.
  auto focusRow = [&](int row) {
    QRect name = grid->visualItemRect(grid->item(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(name.left() + 10, name.center().y()));
    ASSERT_EQ(grid->currentRow(), row);
  };
  const std::string second = grid->item(1, 1)->text().toStdString();
  focusRow(1);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(queries, std::vector<std::string>{second});
  EXPECT_EQ(w->CurrentPage(), map);
  // From here on the count must stay at 1: the one query came from Space, and neither Enter key
  // may add another.
  focusRow(1);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(queries.size(), 1u) << "Enter opened a query window on " << queries.back();
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
  Click(w->SummaryPage, "btnBack");
  ASSERT_EQ(w->CurrentPage(), map);
  focusRow(0);
  QTest::keyClick(grid, Qt::Key_Enter);  // the keypad's
  EXPECT_EQ(queries.size(), 1u);
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
  w->Closing = true;
}

TEST_F(TItemMapController_test, CollectionSetShowsTheSourceItemsAndTheirFiles) {
  // Together with the column numbers checked at the end, this means that the status (4) and
  // records (5) columns are hidden, while the source (1) and extra (2) columns stay, the latter
  // headed as the destination file.
  for (int column : {0, 3, 4, 5}) EXPECT_TRUE(Grid->isColumnHidden(column)) << column;
  for (int column : {1, 2}) EXPECT_FALSE(Grid->isColumnHidden(column)) << column;
  EXPECT_EQ(Grid->horizontalHeaderItem(2)->text().toStdString(), "Destination File");
  // isVisibleTo asks whether the button would show if Page were shown, so the check does not
  // depend on the page being on screen.
  EXPECT_FALSE(test::Child<QPushButton>(Page, "btnSelectAll")->isVisibleTo(Page));
  EXPECT_FALSE(test::Child<QPushButton>(Page, "btnSelectNone")->isVisibleTo(Page));
  auto& config = dynamic_cast<TItemMapUIPackage&>(*Wizard->UIPackage->ItemMap).ColumnConfig;
  EXPECT_EQ((std::vector<int>{config.SourceColumn, config.StatusColumn, config.RecordsColumn, config.ExtraColumn}),
            (std::vector<int>{1, 4, 5, 2}));
}

TEST_F(TItemMapController_test, HiddenColumnsGiveTheirWidthToTheirNeighbours) {
  QTableWidget grid(0, 6);
  // An odd width makes the rounding visible: half of 101 counts as 51. The first call brings
  // columns 1 and 3 to 152, the second hands 76, half of 152, to columns 1 and 4, and they end at
  // 228 and 177.
  for (int column = 0; column < 6; ++column) grid.setColumnWidth(column, 101);
  TFileItemMapDestColumnView view(&grid);
  view.HideDestColumn();
  view.HideFieldsColumn();
  // Column 3 was widened by 51 before its own width was halved.
  EXPECT_EQ((std::vector<int>{grid.columnWidth(1), grid.columnWidth(4)}), (std::vector<int>{101 + 51 + 76, 101 + 76}));
}

TEST_F(TItemMapController_test, LoadedSessionShowsExactlyItsCollections) {
  ConnectToSampleData("shop");  // the readers bind the connection when the session is made
  Build();
  std::string file = lds::testing::NewTestFolder() + "/two.ula";
  test::WriteLines(file, {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                          "DestType=CsvSet", "SelectedItems=orders,products", "Collections=orders,products",
                          "DestFolder=" + lds::testing::NewTestFolder()});
  Wizard->StartLoadedSession(file);
  EXPECT_EQ(Rows(Grid), (std::vector<std::string>{"orders+", "products+"}));
  // The count is read after saving, so it covers what the page writes back to the session: two
  // checked rows must still make two items.
  Wizard->ViewConfiguration->SaveAll();
  EXPECT_EQ(Wizard->Session->GetItemCount(), 2);
}

}  // namespace
}  // namespace lds
