#include "ui/windows/UConvertWizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextLayout>
#include <QWindow>
#include <filesystem>

#include "TempHome.h"
#include "WizardFixture.h"
#include "core/ui/UComboEdit.h"

namespace lds {
namespace {

class TConvertWizard_test : public test::TWizardFixture {
protected:
  static std::vector<std::string> Captions(TConvertWizard& w) {
    std::vector<std::string> r;
    for (auto& p : w.Pages) r.push_back(p->windowTitle().toStdString());
    return r;
  }
};

TEST_F(TConvertWizard_test, EachKindWalksItsPagesInStepOrder) {
  struct TCase {
    const char* ConvertType;
    std::vector<std::string> Captions;
    std::vector<std::string> PageClasses;
  };
  const TCase cases[] = {
      {"MongoCollectionToFile",
       {"Source - Export From Collection to CSV - Lodestrand", "Target - Export From Collection to CSV - Lodestrand",
        "Summary - Export From Collection to CSV - Lodestrand", "Convert - Export From Collection to CSV - Lodestrand"},
       {"TOpenMongoCollectionDlg", "TSaveTxtDlg", "TSimpleSummaryDlg", "TOutputDlg"}},
      {"MongoCollectionSetToFile",
       {"Open Source - Export Similar Collections to CSV - Lodestrand",
        "Target - Export Similar Collections to CSV - Lodestrand",
        "Summary - Export Similar Collections to CSV - Lodestrand",
        "Convert - Export Similar Collections to CSV - Lodestrand"},
       {"TSourceMongoCollectionListDlg", "TSaveTxtDlg", "TSimpleSummaryDlg", "TOutputAllDlg"}},
      {"MongoCollectionSetToFileSet",
       {"Open Source - Export All Collections to CSV - Lodestrand",
        "Target - Export All Collections to CSV - Lodestrand", "Map - Export All Collections to CSV - Lodestrand",
        "Summary - Export All Collections to CSV - Lodestrand", "Convert - Export All Collections to CSV - Lodestrand"},
       {"TSourceMongoCollectionListDlg", "TSaveTxtSetDlg", "TItemMapDlg", "TSimpleSummaryDlg", "TOutputAllDlg"}},
  };
  ConnectToSampleData("shop");  // the source set's Next reads a sample of the first collection
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ConvertType);
    auto w = NewWizard(c.ConvertType);
    EXPECT_EQ(Captions(*w), c.Captions);
    std::vector<std::string> classes;
    for (auto& p : w->Pages) classes.push_back(p->ClassName());
    EXPECT_EQ(classes, c.PageClasses);
    EXPECT_FALSE(test::Child<QPushButton>(w->Pages[0].get(), "btnBack")->isVisibleTo(w->Pages[0].get()));
    // A new collection list starts with every collection checked.
    if (w->ConvertTypeOptions->SourceType == "MongoCollection") ChooseCollection(w->Pages[0].get(), "customers");
    // Next through every input page up to the summary, then Back all the way.
    for (size_t i = 0; i + 2 < w->Pages.size(); ++i) {
      ASSERT_EQ(w->CurrentPage(), w->Pages[i].get());
      Click(w->Pages[i].get(), "btnNext");
    }
    EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
    if (auto* many = dynamic_cast<TNToNWizard*>(w.get())) {
      // Three chosen collections: three rows, all checked, the source item and its file shown.
      auto* grid = test::Child<QTableWidget>(many->ItemMapPage, "grdTables");
      ASSERT_EQ(grid->rowCount(), 3);
      for (int row = 0; row < 3; ++row) EXPECT_EQ(grid->item(row, 0)->checkState(), Qt::Checked);
      for (int column : {0, 3, 4, 5}) EXPECT_TRUE(grid->isColumnHidden(column)) << column;
      for (int column : {1, 2}) EXPECT_FALSE(grid->isColumnHidden(column)) << column;
    }
    for (size_t i = w->Pages.size() - 2; i > 0; --i) {
      Click(w->Pages[i].get(), "btnBack");
      EXPECT_EQ(w->CurrentPage(), w->Pages[i - 1].get());
    }
  }
}

TEST_F(TConvertWizard_test, StepCommentsFollowTheKind) {
  auto one = NewWizard("MongoCollectionToFile");
  EXPECT_EQ(
      one->StepCaptions,
      (std::vector<std::pair<std::string, std::string>>{
          {"Source", "Open Source"}, {"Target", "Set Target"}, {"Summary", "Summary"}, {"Convert", "Convert Data"}}));
  auto many = NewWizard("MongoCollectionSetToFileSet");
  EXPECT_EQ(many->StepCaptions, (std::vector<std::pair<std::string, std::string>>{{"Open Source", "Open Source Set"},
                                                                                  {"Target", "Set Target Set"},
                                                                                  {"Map", "Map Items"},
                                                                                  {"Summary", "Summary"},
                                                                                  {"Convert", "Convert Data"}}));
  EXPECT_EQ(test::Child<QPushButton>(many->ConvertPage, "btnView")->text().toStdString(), "&View Last");
}

// The step list as it reads: one entry a step, the current one alone highlighted, a comment only where
// it says more than the name; clicking another step does not move it.
TEST_F(TConvertWizard_test, StepListShowsOneEntryAStepAndTheCurrentOne) {
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionToFile");
  auto entries = [](TWizardDlg* page) {
    std::vector<std::string> r;
    for (int i = 0; i < page->StepImage->count(); ++i) {
      QListWidgetItem* item = page->StepImage->item(i);
      r.push_back(item->text().toStdString() + "|" + item->data(Qt::UserRole + 1).toString().toStdString() +
                  (item->isSelected() ? "|current" : ""));
    }
    return r;
  };
  TWizardDlg* source = w->Pages[0].get();
  EXPECT_EQ(entries(source), (std::vector<std::string>{"Source|Open Source|current", "Target|Set Target", "Summary|",
                                                       "Convert|Convert Data"}));
  ChooseCollection(source, "customers");
  Click(source, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  QListWidget* steps = w->DestPage->StepImage;
  EXPECT_EQ(entries(w->DestPage), (std::vector<std::string>{"Source|Open Source", "Target|Set Target|current",
                                                            "Summary|", "Convert|Convert Data"}));
  // Each entry is drawn as one block: the name and its comment in one highlighted row.
  EXPECT_GT(steps->visualItemRect(steps->item(1)).height(), steps->visualItemRect(steps->item(2)).height());
  // Clicked where the window shows it.
  QPoint at = steps->viewport()->mapTo(w->DestPage, steps->visualItemRect(steps->item(3)).center());
  QTest::mouseClick(w->DestPage->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(steps->selectedItems(), QList<QListWidgetItem*>{steps->item(1)});
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
}

// Every page opens as large as the one before it; the field map shows its columns whole and a fair
// number of fields, and takes the room of a larger window.
TEST_F(TConvertWizard_test, PagesKeepTheWindowSizeAndTheFieldMapTakesTheRoom) {
  ConnectToSampleData("shop");
  for (const char* dest : {"Csv", "Excel", "Xml", "Json", "Html", "Sql"}) {
    SCOPED_TRACE(dest);
    Options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFile");
    Options->DestType = dest;
    auto w = Windows.NewWizard(Options.get());
    w->Start();
    TWizardDlg* source = w->Pages[0].get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(source, test::kWaitBoundMs));
    ChooseCollection(source, "customers");
    Click(source, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    auto* grid = test::Child<QTableWidget>(w->DestPage, "grdFields");
    ASSERT_GT(grid->rowCount(), 8);
    QHeaderView* header = grid->horizontalHeader();
    EXPECT_GE(grid->viewport()->height(), 8 * grid->rowHeight(0))
        << "rows shown: " << grid->viewport()->height() / grid->rowHeight(0);
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (grid->isColumnHidden(c)) continue;
      std::string caption = grid->horizontalHeaderItem(c)->text().toStdString();
      EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << caption << " is cut";
      EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), grid->viewport()->width())
          << caption << " is out of sight";
    }
    // Back to the source page, made larger by the user: the destination page follows, the grid takes the room.
    int rowsHeight = grid->viewport()->height();
    QSize opened = w->DestPage->size();
    Click(w->DestPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), source);
    // A window is held on the screen: a page wider than the test screen comes back as wide as it.
    QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    if (opened.width() + 50 <= room.width()) {
      EXPECT_EQ(source->size(), opened);
    } else {
      EXPECT_EQ(source->size().height(), opened.height());
    }
    source->resize(opened + QSize(150, 200));
    QSize taken = source->size();  // no larger than the screen holds
    if (opened.height() + 250 <= room.height()) {
      EXPECT_EQ(taken.height(), opened.height() + 200);
    }
    Click(source, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    EXPECT_EQ(w->DestPage->size(), taken.expandedTo(w->DestPage->minimumSizeHint()));
    EXPECT_GE(grid->viewport()->height(), rowsHeight + (taken.height() - opened.height()) - 10);
  }
}

// The wizard is one window to the person: every page opens at one size, with its buttons in one place,
// the convert page too, and the Excel page's red message takes no more room than the page has.
TEST_F(TConvertWizard_test, EveryPageHasTheOneSizeAndTheButtonsStayPut) {
  ConnectToSampleData("shop");
  std::string folder = lds::testing::NewTestFolder();
  test::WriteFileBytes(folder + "/notes.xls", "id,name\r\n1,pen\r\n");
  for (const char* dest : {"Csv", "Excel"}) {
    SCOPED_TRACE(dest);
    Options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFile");
    Options->DestType = dest;
    auto w = Windows.NewWizard(Options.get());
    w->Start();
    TWizardDlg* source = w->Pages[0].get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(source, test::kWaitBoundMs));
    QSize size = source->size();
    auto nextAt = [](QWidget* page) {
      auto* next = page->findChild<QPushButton*>("btnNext");
      if (!next || !next->isVisible()) next = page->findChild<QPushButton*>("btnClose");
      return next->mapTo(page, QPoint(next->width(), next->height())) - QPoint(page->width(), page->height());
    };
    QPoint corner = nextAt(source);  // from the window's lower right corner
    auto typeName = [&w](const std::string& name) {
      QLineEdit* edit = test::Child<TComboEdit>(w->DestPage, "edtDataFile")->Edit();
      edit->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Delete);
      QTest::keyClicks(edit, QString::fromStdString(name));
      emit edit->editingFinished();
      QApplication::processEvents();
    };
    for (auto& page : w->Pages) EXPECT_EQ(page->size(), size) << page->objectName().toStdString();
    ChooseCollection(source, "customers");
    Click(source, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    QApplication::processEvents();
    EXPECT_EQ(w->DestPage->size(), size);
    EXPECT_EQ(nextAt(w->DestPage), corner);
    if (std::string(dest) == "Excel") {
      typeName(folder + "/notes.xls");
      auto* said = test::Child<QLabel>(w->DestPage, "lblReadError");
      ASSERT_TRUE(said->isVisible()) << "no red message to make room for";
      EXPECT_FALSE(said->text().isEmpty());
      QApplication::processEvents();
      EXPECT_EQ(w->DestPage->size(), size) << "the page grew for its message";
      EXPECT_EQ(nextAt(w->DestPage), corner);
      typeName(folder + "/new.xls");
    } else {
      typeName(folder + "/out.csv");
    }
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
    EXPECT_EQ(w->SummaryPage->size(), size);
    EXPECT_EQ(nextAt(w->SummaryPage), corner);
    Click(w->SummaryPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
    EXPECT_EQ(w->ConvertPage->size(), size);
    EXPECT_EQ(w->ConvertPage->pos(), w->SummaryPage->pos());
    w->Closing = true;
  }
}

// One size for the whole wizard, whatever its format: every page of a CSV, an SQL, an Excel and an
// Export All wizard shows at the size the first wizard opened with, the field map filled with dates, after
// a run and back; and that size lies on the screen.
TEST_F(TConvertWizard_test, EveryPageOfEveryFormatHasTheOneSize) {
  ConnectToSampleData("shop");
  std::string folder = lds::testing::NewTestFolder();
  QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  struct TCase {
    const char* ConvertType;
    const char* DestType;
    const char* Target;  ///< the file, or the folder of the files
  };
  const TCase cases[] = {{"MongoCollectionToFile", "Csv", "orders.csv"},
                         {"MongoCollectionToFile", "Sql", "orders.sql"},
                         {"MongoCollectionToFile", "Excel", "orders.xlsx"},
                         {"MongoCollectionSetToFileSet", "CsvSet", "all"}};
  QSize one;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.ConvertType) + " to " + c.DestType);
    Options = TConvertTypeOptions::CreateFromConvertType(c.ConvertType);
    Options->DestType = c.DestType;
    auto w = Windows.NewWizard(Options.get());
    w->Start();
    TWizardDlg* first = w->Pages.front().get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    if (!one.isValid()) one = first->size();
    EXPECT_TRUE(room.contains(first->frameGeometry()))
        << first->frameGeometry().width() << "x" << first->frameGeometry().height() << " on a screen of "
        << room.width() << "x" << room.height();
    std::string changed;
    auto look = [&](const char* step) {
      QApplication::processEvents();
      TWizardDlg* page = w->CurrentPage();
      if (page && page->size() != one)
        changed +=
            std::string(" ") + step + " " + std::to_string(page->width()) + "x" + std::to_string(page->height()) + ";";
    };
    look("source");
    bool many = dynamic_cast<TNToNWizard*>(w.get()) != nullptr;
    if (!many) ChooseCollection(first, "orders");  // a date column: the field map shows its format
    Click(first, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    look("target");
    QLineEdit* edit = test::Child<TComboEdit>(w->DestPage, many ? "edtDataFolder" : "edtDataFile")->Edit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(folder + "/" + c.Target));
    emit edit->editingFinished();
    if (auto* dbType = test::Child<QComboBox>(w->DestPage, "cbbDBType")) {
      dbType->setCurrentIndex(dbType->findText("SQLite"));
      emit dbType->activated(dbType->currentIndex());
    }
    look("target named");
    Click(w->DestPage, "btnNext");
    if (many) {
      look("map");
      Click(w->CurrentPage(), "btnNext");
    }
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage)
        << (Dialogs->Records.empty() ? std::string("no message") : Dialogs->Records.back().Text);
    look("summary");
    Click(w->SummaryPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
    look("convert, after the run");
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + c.Target));
    Click(w->ConvertPage, "btnBack");
    look("summary again");
    Click(w->SummaryPage, "btnBack");
    look("back from the summary");
    EXPECT_TRUE(changed.empty()) << "the wizard opened at " << one.width() << "x" << one.height() << ";" << changed;
    w->Closing = true;
  }
}

// Every date format in the field map shows whole, the one the destination found in the data and the
// longest a person can choose, and the grid asks for the room of its last column; JSON and SQL pages
// offer none.
TEST_F(TConvertWizard_test, TheFieldMapShowsEveryDateFormatWhole) {
  ConnectToSampleData("shop");
  for (const char* dest : {"Csv", "Excel", "Xml", "Html", "Json", "Sql"}) {
    SCOPED_TRACE(dest);
    Options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFile");
    Options->DestType = dest;
    auto w = Windows.NewWizard(Options.get());
    w->Start();
    TWizardDlg* source = w->Pages[0].get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(source, test::kWaitBoundMs));
    ChooseCollection(source, "orders");
    Click(source, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    auto* grid = test::Child<QTableWidget>(w->DestPage, "grdFields");
    ASSERT_GT(grid->rowCount(), 0);
    const int column = 3;
    ASSERT_EQ(grid->horizontalHeaderItem(column)->text(), "Date Format");
    // JSON and SQL write their dates in their own one form: no date format is offered there.
    const bool ownForm = std::string(dest) == "Json" || std::string(dest) == "Sql";
    EXPECT_EQ(grid->isColumnHidden(column), ownForm);
    if (ownForm) {
      w->Closing = true;
      continue;
    }
    // The longest format of the cell's list, chosen in the cell as a person does.
    grid->setCurrentCell(0, column);
    grid->editItem(grid->item(0, column));
    QComboBox* editor = nullptr;
    for (auto* box : grid->viewport()->findChildren<QComboBox*>())
      if (box->isVisible()) editor = box;
    ASSERT_NE(editor, nullptr);
    int longest = 0;
    for (int i = 0; i < editor->count(); ++i)
      if (editor->itemText(i).size() > editor->itemText(longest).size()) longest = i;
    ASSERT_GT(editor->itemText(longest).size(), 15);
    // Its list drops down showing every format whole.
    EXPECT_GE(editor->view()->minimumWidth(),
              editor->view()->fontMetrics().horizontalAdvance(editor->itemText(longest)))
        << editor->itemText(longest).toStdString() << " is cut in the list";
    editor->setCurrentIndex(longest);
    QAbstractItemDelegate* delegate = grid->itemDelegateForColumn(column);
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor);
    ASSERT_EQ(grid->item(0, column)->text(), editor->itemText(longest));
    QApplication::processEvents();
    QHeaderView* header = grid->horizontalHeader();
    int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    for (int row = 0; row < grid->rowCount(); ++row) {
      QString text = grid->item(row, column)->text();
      // Laid out in the room the drawn cell (its column less the grid line) leaves within its margins, the
      // text takes one line; else it wraps and the cell shows its first part.
      QTextLayout layout(text, grid->font());
      layout.beginLayout();
      QTextLine line = layout.createLine();
      line.setLineWidth(grid->visualRect(grid->model()->index(row, column)).width() - margins);
      layout.endLayout();
      EXPECT_EQ(line.textLength(), text.size()) << text.toStdString() << " is cut";
    }
    // The grid asks for the room to show its last column too; where the screen has less room than that
    // (the tests' screen is 800 pixels wide), it scrolls to it and the wizard stays on the screen.
    int last = grid->columnCount() - 1;
    int whole = header->sectionPosition(last) + header->sectionSize(last) + grid->verticalHeader()->width() +
                2 * grid->frameWidth();
    EXPECT_GE(grid->sizeHint().width(), whole)
        << grid->horizontalHeaderItem(last)->text().toStdString() << " is given no room";
    EXPECT_TRUE(w->DestPage->screen()->availableGeometry().contains(w->DestPage->frameGeometry()))
        << w->DestPage->frameGeometry().width() << " pixels wide";
    w->Closing = true;
  }
}

// Back, Next and Run are pressed with Alt and their letter too, which leads to nothing else on the page.
TEST_F(TConvertWizard_test, BackNextAndRunHaveAnAltLetterOfTheirOwn) {
  ConnectToSampleData("shop");
  for (const char* convertType :
       {"MongoCollectionToFile", "MongoQueryToFile", "MongoCollectionSetToFile", "MongoCollectionSetToFileSet"}) {
    SCOPED_TRACE(convertType);
    auto w = NewWizard(convertType);
    for (auto& page : w->Pages) {
      SCOPED_TRACE(page->windowTitle().toStdString());
      std::map<QChar, std::vector<std::string>> letters = test::AltLetters(page.get());
      for (const auto& [letter, owners] : letters)
        EXPECT_EQ(owners.size(), 1u) << "Alt+" << QString(letter).toStdString() << " leads to "
                                     << ::testing::PrintToString(owners);
      for (const char* name : {"btnBack", "btnNext"}) {
        auto* button = test::Child<QPushButton>(page.get(), name);
        if (!button || !button->isVisibleTo(page.get())) continue;
        const std::string caption = button->text().toStdString();
        EXPECT_NE(caption.find('&'), std::string::npos) << name << " \"" << caption << "\" has no Alt letter";
      }
    }
    EXPECT_EQ(test::Child<QPushButton>(w->SummaryPage, "btnNext")->text().toStdString(), "&Run");
    w->Closing = true;
  }
}

TEST_F(TConvertWizard_test, CancelClosesEveryPageWithoutAsking) {
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "customers");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnCancel");
  EXPECT_TRUE(w->IsClosed());
  EXPECT_EQ(w->CurrentPage(), nullptr);
  EXPECT_TRUE(Dialogs->Records.empty());
}

TEST_F(TConvertWizard_test, BackAndNextKeepWhatWasEntered) {
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "customers");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnNext");
  test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->setValue(1000);
  Click(w->SummaryPage, "btnBack");
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->value(), 1000);
  w->ViewConfiguration->SaveAll();
  EXPECT_EQ(w->Session->MiscOptions->ErrorsToAllow, 1000);
}

TEST_F(TConvertWizard_test, DestroyingTheWizardClearsTheCurrentConvertType) {
  auto w = NewWizard("MongoCollectionToFile");
  EXPECT_EQ(CurrentConvertTypeOptions, Options.get());
  w.reset();
  EXPECT_EQ(CurrentConvertTypeOptions, nullptr);
}

TEST_F(TConvertWizard_test, NoneOfTheseConvertTypeNamesTheOptions) {
  auto options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFileSet");
  options->SourceType = "MongoCollection";
  options->DestType = "CsvSet";
  try {
    Windows.NewItemMapController(*options);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("TConvertSessionObjectFactory.NewItemMapController Error ConvertTypeOptions: "
                                          "ConvertType: ",
                                          0),
              0u);
  }
}

TEST_F(TConvertWizard_test, SavedSessionHoldsTheWizardsValues) {
  auto dir = test::TempPath("wizard_save");
  std::filesystem::create_directories(dir);
  std::string file = (dir / "export.uld").string();
  ConnectToSampleData("shop");
  {
    auto w = NewWizard("MongoCollectionToFile");
    ChooseCollection(w->Pages[0].get(), "customers");
    Click(w->Pages[0].get(), "btnNext");
    Click(w->DestPage, "btnNext");
    test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->setValue(7);
    SaveDialogAnswers(file);
    Click(w->SummaryPage, "btnNext");  // the run fails without a destination file; the page stays usable
    Click(w->ConvertPage, "btnSaveConfig");
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  std::string out;
  test::RunCommand(
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
      "c.optionxform=str; c.read(sys.argv[1]); s=c['Export']; "
      "print(s['ConvertType'], s['ErrorsToAllow'])\" " +
          file,
      &out);
  EXPECT_EQ(out, "MongoCollectionToFile 7\n");
}

TEST_F(TConvertWizard_test, FailedSaveAfterYesKeepsTheWizardOpen) {
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "customers");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnNext");
  Click(w->SummaryPage, "btnNext");
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  auto dir = test::TempPath("wizard_failed_save");
  std::filesystem::create_directories(dir / "taken.uld");  // passes the name check, can not be written
  SaveDialogAnswers((dir / "taken.uld").string());
  Click(w->ConvertPage, "btnClose");
  ASSERT_FALSE(Dialogs->Records.empty());
  EXPECT_EQ(Dialogs->Records.front().Text.rfind("Save changed session now?\n", 0), 0u);
  EXPECT_EQ(Dialogs->Records.back().Kind, "Error");
  // The question and the failure are said over the wizard, not on their own.
  for (const auto& asked : Dialogs->Records) {
    ASSERT_NE(asked.Over, nullptr) << asked.Text;
    EXPECT_EQ(asked.Over->window(), w->ConvertPage->window()) << asked.Text;
  }
  EXPECT_FALSE(w->IsClosed());
}

}  // namespace
}  // namespace lds
