// The Excel pages: the sheet list of workbooks other programs made, a workbook that can not be read,
// replace and append as the command line does them, and the record limits of the two formats.
#include "xlsx/ui/UExcelExportController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <functional>
#include <sstream>

#include "DestPageTestSupport.h"

namespace lds {
namespace {

class TExcelExportController_test : public test::TDestPageFixture {
protected:
  /// The Excel page of a one-collection wizard with the file typed in.
  std::unique_ptr<TConvertWizard> PageFor(const std::string& file) {
    auto w = NewDestWizard("MongoCollectionToFile", "Excel");
    ChooseSource(*w, {"customers"});
    TypeInto(w->DestPage, "edtDataFile", file);
    return w;
  }
  static std::vector<std::string> SheetList(QWidget* page) {
    std::vector<std::string> names;
    auto* box = test::Child<QComboBox>(page, "cbbSheetName");
    for (int i = 0; i < box->count(); ++i) names.push_back(box->itemText(i).toStdString());
    return names;
  }
};

TEST_F(TExcelExportController_test, SheetListOfWorkbooksOtherProgramsMade) {
  struct TCase {
    const char* Maker;
    const char* File;
  };
  const TCase cases[] = {
      {"openpyxl", "openpyxl.xlsx"},
      {"lo-xlsx", "libreoffice.xlsx"},
      {"lo-xls", "libreoffice.xls"},
      {"xlwt", "xlwt.xls"},
  };
  // Each book holds "Orders", "Empty" (no cell) and "Summary"; the sheet without rows is not offered.
  const std::vector<std::string> offered = {"Orders", "Summary"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Maker);
    std::string book = Path(c.File);
    Judge({"make", c.Maker, book});
    std::string before = test::ReadFileBytes(book);
    auto w = PageFor(book);
    // Every sheet the peer reader sees that holds rows is offered, in workbook order.
    std::string peer = Judge({"sheets", book});
    EXPECT_EQ(peer, "Orders\nEmpty\nSummary\n");
    EXPECT_EQ(SheetList(w->DestPage), offered);
    // No sheet "Data": the first one is chosen.
    EXPECT_EQ(test::Child<QComboBox>(w->DestPage, "cbbSheetName")->currentText().toStdString(), "Orders");
    EXPECT_TRUE(test::Child<QCheckBox>(w->DestPage, "chkNewFile")->isEnabled());
    EXPECT_EQ(test::ReadFileBytes(book), before);
  }
  EXPECT_EQ(Messages(), "");
}

TEST_F(TExcelExportController_test, AWorkbookThatCanNotBeReadIsNamedAndLeftAlone) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Workbook;  ///< a workbook the reader fails on keeps the reader's words; another file is named plainly
  };
  const TCase cases[] = {
      {"damaged.xlsx", std::string("PK\x03\x04", 4) + std::string(200, '\x7f'), true},
      {"text.xls", "id,name\r\n1,pen\r\n", false},
      {"cut.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0'), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dialogs->Records.clear();
    std::string book = Path(c.Name);
    test::WriteFileBytes(book, c.Bytes);
    auto w = PageFor(book);
    auto* said = test::Child<QLabel>(w->DestPage, "lblReadError");
    std::string reason = said->text().toStdString();
    if (c.Workbook)
      EXPECT_EQ(reason.rfind("Can not read file \"" + book + "\" as Excel file: ", 0), 0u) << reason;
    else
      EXPECT_EQ(reason, "\"" + book + "\" is not an Excel workbook (.xls or .xlsx).");
    EXPECT_TRUE(said->isVisibleTo(w->DestPage));
    EXPECT_EQ(Messages(), "") << "said in the page: a message would take the keys of the person typing";
    EXPECT_TRUE(SheetList(w->DestPage).empty());
    // Keeping its sheets (what the page offers first) is impossible: Next names the file and the page stays.
    ASSERT_FALSE(test::Child<QCheckBox>(w->DestPage, "chkNewFile")->isChecked());
    TypeInto(w->DestPage, "cbbSheetName", "Data");
    Dialogs->Records.clear();
    Click(w->DestPage, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->DestPage);
    EXPECT_EQ(Messages(), "Message: " + reason + "\n");
    // Replacing it is possible: the run moves it to its ".bak" name first.
    test::Child<QCheckBox>(w->DestPage, "chkNewFile")->click();
    Click(w->DestPage, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
    EXPECT_EQ(test::ReadFileBytes(book), c.Bytes);
  }
}

TEST_F(TExcelExportController_test, ANameIsReadOnceItIsCompleteNotWhileItIsTyped) {
  std::string csv = Path("people.csv"), book = Path("people.xls");
  test::WriteFileBytes(csv, "name,city\r\nAda,London\r\n");
  Judge({"make", "xlwt", book});
  auto w = NewDestWizard("MongoCollectionToFile", "Excel");
  ChooseSource(*w, {"customers"});
  QWidget* page = w->DestPage;
  auto* file = test::Child<TFilenameComboEdit>(page, "edtDataFile");
  auto* said = test::Child<QLabel>(page, "lblReadError");
  // The file dialog offers only what the run writes.
  EXPECT_EQ(file->Filter, "Excel files (*.xls,*.xlsx)|*.xls;*.xlsx");
  // The person is in the field and types: a name on the way (here the .csv) is not read.
  QApplication::setActiveWindow(page);
  file->Edit()->setFocus();
  ASSERT_TRUE(file->Combo()->hasFocus() || file->Edit()->hasFocus());
  auto type = [&](const std::string& name) {
    file->Edit()->selectAll();
    QTest::keyClick(file->Edit(), Qt::Key_Delete);
    QTest::keyClicks(file->Edit(), QString::fromStdString(name));
  };
  type(csv);
  EXPECT_EQ(Messages(), "");
  EXPECT_FALSE(said->isVisibleTo(page));
  // Complete (the focus leaves, or Return): now it is read, and said plainly to be no workbook.
  emit file->Edit()->editingFinished();
  EXPECT_EQ(said->text().toStdString(), "\"" + csv + "\" is not an Excel workbook (.xls or .xlsx).");
  EXPECT_TRUE(said->isVisibleTo(page));
  // Typing another name takes back what was said of the old one; the workbook is read when complete.
  type(book);
  EXPECT_FALSE(said->isVisibleTo(page));
  EXPECT_TRUE(SheetList(page).empty());
  emit file->Edit()->editingFinished();
  EXPECT_EQ(SheetList(page), (std::vector<std::string>{"Orders", "Summary"}));
  EXPECT_FALSE(said->isVisibleTo(page));
  EXPECT_EQ(Messages(), "");
}

TEST_F(TExcelExportController_test, ReplaceAndAppendReachTheFileAsFromTheCommandLine) {
  ConnectToSampleData("shop");
  for (const char* saveType : {"Replace", "Append"}) {
    SCOPED_TRACE(saveType);
    std::string book = Path(std::string(saveType) + ".xlsx"), session = Path(std::string(saveType) + ".uld");
    Judge({"make", "customers", book});
    std::string original = test::ReadFileBytes(book);
    {
      auto w = NewDestWizard("MongoCollectionToFile", "Excel");
      ChooseSource(*w, {"customers"});
      TypeInto(w->DestPage, "edtDataFile", book);
      auto* sheets = test::Child<QComboBox>(w->DestPage, "cbbSheetName");
      sheets->setCurrentIndex(sheets->findText("Orders"));
      ChooseRadio(w->DestPage, "rgSaveType", saveType);
      SaveBeforeRun(*w, session);
      RunFromPages(*w);
    }
    std::string byWizard = Content(book);
    EXPECT_EQ(test::ReadFileBytes(book + ".bak"), original);
    // The command line on the same workbook as it was.
    test::WriteFileBytes(book, original);
    std::filesystem::remove(book + ".bak");
    ASSERT_EQ(RunCommandLine(session), 0);
    EXPECT_EQ(Content(book), byWizard);
    EXPECT_EQ(test::ReadFileBytes(book + ".bak"), original);
    // The other sheets stay; "Orders" holds the customers after (or instead of) its own rows.
    std::string cells = Judge({"cells", book});
    EXPECT_NE(cells.find("\"Summary\", [[\"total\"], [3]]"), std::string::npos) << cells;
    bool kept = cells.find("\"Old Name\"") != std::string::npos;
    EXPECT_EQ(kept, std::string(saveType) == "Append") << cells;
    EXPECT_NE(cells.find("Ana M\xC3\xBCller"), std::string::npos) << cells;
  }
}

// A person who names an existing workbook and picks one of its sheets means that workbook: with the
// page's defaults the run replaces that sheet and keeps the others as they were, formulas and all;
// replacing the whole file is an explicit tick. The summary says which will happen.
TEST_F(TExcelExportController_test, AnExistingWorkbookKeepsItsOtherSheetsWithThePagesDefaults) {
  ConnectToSampleData("shop");
  const std::string book = Path("three.xlsx");
  Judge({"make", "formula", book});
  const std::string original = test::ReadFileBytes(book);
  auto sheetLines = [](const std::string& judged) {
    std::map<std::string, std::string> sheets;
    std::istringstream in(judged);
    for (std::string line; std::getline(in, line);) sheets[line.substr(0, line.find('\t'))] = line;
    return sheets;
  };
  const auto before = sheetLines(Judge({"formulas", book}));
  ASSERT_EQ(before.size(), 3u);
  ASSERT_NE(before.at("Summary").find("=SUM(Orders!A2:A3)"), std::string::npos);
  struct TCase {
    const char* Name;
    bool TickReplace;
    std::string Said;                     ///< the summary's words on the existing file
    std::vector<std::string> SheetsKept;  ///< sheets the run leaves as they were
  };
  const TCase cases[] = {
      {"defaults",
       false,
       "The sheet \"Orders\" of the existing workbook \"" + book +
           "\" will be replaced (added when the workbook has no such sheet); its other sheets are kept, and the "
           "old file is kept as \"" +
           book + ".bak\".",
       {"Summary", "Notes"}},
      {"replace the whole file",
       true,
       "The existing file \"" + book + "\" will be replaced; the old one is kept as \"" + book + ".bak\".",
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFileBytes(book, original);
    auto w = PageFor(book);
    auto* replace = test::Child<QCheckBox>(w->DestPage, "chkNewFile");
    EXPECT_TRUE(replace->isEnabled());
    EXPECT_FALSE(replace->isChecked());
    EXPECT_EQ(PageState(w->DestPage)["rgSaveType"], "Replace");
    Choose(w->DestPage, "cbbSheetName", "Orders");
    if (c.TickReplace) replace->click();
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
    const std::string summary = test::Child<QPlainTextEdit>(w->SummaryPage, "memSummary")->toPlainText().toStdString();
    EXPECT_NE(summary.find(c.Said), std::string::npos) << summary;
    // Next here starts the export that writes the file: it says so.
    EXPECT_EQ(test::Child<QPushButton>(w->SummaryPage, "btnNext")->text().toStdString(), "&Run");
    Click(w->SummaryPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
    const auto after = sheetLines(Judge({"formulas", book}));
    for (const std::string& kept : c.SheetsKept) {
      ASSERT_TRUE(after.count(kept)) << kept;
      EXPECT_EQ(after.at(kept), before.at(kept));
    }
    EXPECT_EQ(after.size(), c.SheetsKept.size() + 1);
    ASSERT_TRUE(after.count("Orders"));
    EXPECT_NE(after.at("Orders").find("Ana M\xC3\xBCller"), std::string::npos) << after.at("Orders");
    EXPECT_EQ(test::ReadFileBytes(book + ".bak"), original);
  }
}

// A session saved by the page for a workbook that does not exist yet: the box shows the new file
// written whole, but the session does not keep "replace the whole file". A sheet the person adds to
// the workbook afterwards stays when the command line runs the session again.
TEST_F(TExcelExportController_test, ASessionSavedForANewWorkbookKeepsSheetsAddedLater) {
  ConnectToSampleData("shop");
  const std::string book = Path("new.xlsx"), session = Path("new.uld");
  {
    auto w = PageFor(book);
    auto* replace = test::Child<QCheckBox>(w->DestPage, "chkNewFile");
    EXPECT_TRUE(replace->isChecked());
    EXPECT_FALSE(replace->isEnabled());
    SaveBeforeRun(*w, session);
    RunFromPages(*w);
  }
  const std::string saved = test::ReadText(session);
  EXPECT_NE(saved.find("ReplaceExistFile=0"), std::string::npos) << saved;
  Judge({"add-sheet", book, "Mine", "keep me"});
  const std::string before = Judge({"cells", book});
  ASSERT_NE(before.find("[\"Mine\", [[\"keep me\"]]]"), std::string::npos) << before;
  ASSERT_EQ(RunCommandLine(session), 0) << test::ReadText(session + ".log");
  // The run wrote its own sheet again and left the person's as it was.
  EXPECT_EQ(Judge({"cells", book}), before);
  EXPECT_EQ(Judge({"sheets", book}), Judge({"sheets", book + ".bak"}));
  // Loaded into the window while the file is gone, the session shows the new file's box again.
  std::filesystem::remove(book);
  auto w = NewDestWizard("MongoCollectionToFile", "Excel", false);
  w->StartLoadedSession(session);
  Click(w->Pages.front().get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
  auto* replace = test::Child<QCheckBox>(w->DestPage, "chkNewFile");
  EXPECT_TRUE(replace->isChecked());
  EXPECT_FALSE(replace->isEnabled());
}

// A run made the workbook: Back to the Excel page shows the file as it now is, the box free and not
// greyed, the sheet the run wrote listed and still chosen; the next run writes into the workbook and
// keeps a sheet added to it meanwhile.
TEST_F(TExcelExportController_test, BackAfterTheRunThatMadeTheWorkbookShowsItAsItIs) {
  ConnectToSampleData("shop");
  const std::string book = Path("made.xlsx");
  auto w = PageFor(book);
  auto* replace = test::Child<QCheckBox>(w->DestPage, "chkNewFile");
  auto* sheet = test::Child<QComboBox>(w->DestPage, "cbbSheetName");
  ASSERT_TRUE(replace->isChecked());
  ASSERT_FALSE(replace->isEnabled());
  TypeInto(w->DestPage, "cbbSheetName", "Buyers");
  RunFromPages(*w);
  ASSERT_TRUE(std::filesystem::exists(book)) << Messages();
  Click(w->ConvertPage, "btnBack");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
  Click(w->SummaryPage, "btnBack");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  EXPECT_TRUE(replace->isEnabled());
  EXPECT_FALSE(replace->isChecked());
  EXPECT_EQ(SheetList(w->DestPage), std::vector<std::string>{"Buyers"});
  EXPECT_EQ(sheet->currentText().toStdString(), "Buyers");
  // Shown again with nothing changed, the page keeps what the person set.
  replace->click();
  Click(w->DestPage, "btnBack");
  Click(w->Pages.front().get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  EXPECT_TRUE(replace->isChecked());
  replace->click();
  Judge({"add-sheet", book, "Mine", "keep me"});
  RunFromPages(*w);
  const std::string cells = Judge({"cells", book});
  EXPECT_NE(cells.find("[\"Mine\", [[\"keep me\"]]]"), std::string::npos) << cells;
  EXPECT_NE(cells.find("\"Buyers\""), std::string::npos) << cells;
  w->Closing = true;
}

// "Replace Existing File" is ticked for one file: each name typed afterwards shows the default of
// the file it names, and the session keeps a tick only when it was given for its own file.
TEST_F(TExcelExportController_test, ATickForOneFileIsNotCarriedToAnother) {
  const std::string first = Path("first.xlsx"), second = Path("second.xlsx"), fresh = Path("fresh.xlsx");
  Judge({"make", "openpyxl", first});
  Judge({"make", "openpyxl", second});
  struct TCase {
    std::string file;
    bool tick;  ///< the person ticks the box after typing the name
    bool checked, enabled, saved;
  };
  const TCase steps[] = {
      {first, true, true, true, true},     {second, false, false, true, false}, {fresh, false, true, false, false},
      {first, false, false, true, false},  {second, true, true, true, true},    {fresh, false, true, false, false},
      {second, false, false, true, false},
  };
  auto w = PageFor(first);
  auto* replace = test::Child<QCheckBox>(w->DestPage, "chkNewFile");
  int n = 0;
  for (const TCase& c : steps) {
    SCOPED_TRACE("step " + std::to_string(++n) + ": " + c.file);
    TypeInto(w->DestPage, "edtDataFile", c.file);
    TypeInto(w->DestPage, "cbbSheetName", "Data");  // a new file lists no sheets
    if (c.tick) replace->click();
    EXPECT_EQ(replace->isChecked(), c.checked);
    EXPECT_EQ(replace->isEnabled(), c.enabled);
    const std::string session = Path("step" + std::to_string(n) + ".uld");
    SaveBeforeRun(*w, session);
    const std::string saved = test::ReadText(session);
    EXPECT_NE(saved.find(c.saved ? "ReplaceExistFile=-1" : "ReplaceExistFile=0"), std::string::npos) << saved;
  }
}

// Columns renamed on the field map: every customer reaches the sheet under the typed names, each
// value with its kind (numbers, Booleans, dates), from the pages and from the saved session alike.
TEST_F(TExcelExportController_test, RenamedColumnsKeepEveryRowAndKind) {
  ConnectToSampleData("shop");
  const std::string book = Path("renamed.xlsx"), session = Path("renamed.uld");
  {
    auto w = PageFor(book);
    auto* grid = test::Child<QTableWidget>(w->DestPage, "grdFields");
    ASSERT_NE(grid, nullptr);
    test::TypeDestName(grid, test::RowOf(grid, 1, "name"), "Kunde");
    test::TypeDestName(grid, test::RowOf(grid, 1, "credit"), "Guthaben");
    test::TypeDestName(grid, test::RowOf(grid, 1, "vip"), "VIP");
    SaveBeforeRun(*w, session);
    RunFromPages(*w);
  }
  const std::string byWizard = Content(book);
  std::string out;
  ASSERT_EQ(test::RunPython({"-c",
                             "import json, sys\n"
                             "rows = json.loads(sys.argv[1])[0][1]\n"
                             "head = rows[0]\n"
                             "people = [json.loads(l) for l in open(sys.argv[2], encoding='utf-8') if l.strip()]\n"
                             "assert len(rows) - 1 == len(people), (len(rows), len(people))\n"
                             "for r, p in zip(rows[1:], people):\n"
                             "  cell = dict(zip(head, r))\n"
                             "  assert cell['Kunde'] == p['name'], (cell, p)\n"
                             "  assert cell['VIP'] is p.get('vip'), (cell, p)\n"
                             "  assert p.get('credit') is None or cell['Guthaben'] == p['credit'], (cell, p)\n",
                             byWizard, test::SourceDir() + "/tools/sample-data/shop/customers.json"},
                            out),
            0)
      << out << byWizard;
  EXPECT_EQ(test::ReadText(session).find("Encoding="), std::string::npos) << test::ReadText(session);
  std::filesystem::remove(book);
  ASSERT_EQ(RunCommandLine(session), 0);
  EXPECT_EQ(Content(book), byWizard);
}

TEST_F(TExcelExportController_test, RecordLimitsFollowTheFormatOfTheName) {
  auto w = PageFor(Path("book.xls"));
  auto* spin = test::Child<QSpinBox>(w->DestPage, "edtRecordsPerSheet");
  EXPECT_EQ(spin->value(), 65536);
  SetSpin(w->DestPage, "edtRecordsPerSheet", 70000);
  EXPECT_EQ(spin->value(), 65536);
  EXPECT_EQ(Messages(), "Message: An .xls sheet holds at most 65536 records.\n");
  TypeInto(w->DestPage, "edtDataFile", Path("book.xlsx"));
  EXPECT_EQ(spin->value(), 1048576);
  Dialogs->Records.clear();
  SetSpin(w->DestPage, "edtRecordsPerSheet", 2000000);
  EXPECT_EQ(spin->value(), 1048576);
  EXPECT_EQ(Messages(), "Message: An .xlsx sheet holds at most 1048576 records.\n");
  // A name that does not exist: nothing to replace, no sheets; "New Sheet" adds one and chooses it.
  EXPECT_FALSE(test::Child<QCheckBox>(w->DestPage, "chkNewFile")->isEnabled());
  Dialogs->Inputs.push_back("Totals");
  Click(w->DestPage, "btnNewSheet");
  EXPECT_EQ(SheetList(w->DestPage), std::vector<std::string>{"Totals"});
  EXPECT_EQ(test::Child<QComboBox>(w->DestPage, "cbbSheetName")->currentText().toStdString(), "Totals");
  // An empty sheet name keeps the page.
  TypeInto(w->DestPage, "cbbSheetName", "");
  Dialogs->Records.clear();
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  EXPECT_EQ(Messages(), "Message: Choose or type a sheet name.\n");
}

TEST_F(TExcelExportController_test, FolderPageChecksItsFolderAndFileType) {
  auto w = NewDestWizard("MongoCollectionSetToFileSet", "ExcelSet");
  ChooseSource(*w, {"customers"});
  auto* spin = test::Child<QSpinBox>(w->DestPage, "edtRecordsPerSheet");
  EXPECT_EQ(spin->value(), 65536);
  ChooseRadio(w->DestPage, "rgFileType", "Xlsx (Excel 2007)");
  EXPECT_EQ(spin->value(), 1048576);
  ChooseRadio(w->DestPage, "rgFileType", "Xls (Excel)");
  EXPECT_EQ(spin->value(), 65536);
  struct TCase {
    std::string Folder, Message;
  };
  test::WriteFileBytes(Path("plain"), "x");
  const TCase cases[] = {
      {"", "Choose a folder for the data files."},
      {Path("plain"), "\"" + Path("plain") + "\" is a file, not a folder."},
  };
  for (const TCase& c : cases) ExpectNextRefuses(*w, "edtDataFolder", c.Folder, c.Message);
}

// The All Collections page as a person finds it: the file type that Next writes is the one chosen,
// a folder that does not exist yet is made by the run (as on the command line), and the Map page
// names each collection's file.
TEST_F(TExcelExportController_test, AllCollectionsPageShowsItsChoicesAndMakesItsFolder) {
  auto w = NewDestWizard("MongoCollectionSetToFileSet", "ExcelSet");
  ChooseSource(*w, {"customers", "orders"});
  EXPECT_EQ(PageState(w->DestPage)["rgFileType"], "Xls (Excel)");
  const std::string folder = Path("new/books");
  TypeInto(w->DestPage, "edtDataFolder", folder);
  Click(w->DestPage, "btnNext");
  auto& many = dynamic_cast<TNToNWizard&>(*w);
  ASSERT_EQ(w->CurrentPage(), many.ItemMapPage) << Messages();
  auto* grid = test::Child<QTableWidget>(many.ItemMapPage, "grdTables");
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->isColumnHidden(2));
  std::vector<std::pair<std::string, std::string>> rows;
  for (int row = 0; row < grid->rowCount(); ++row)
    rows.emplace_back(grid->item(row, 1)->text().toStdString(),
                      grid->item(row, 2) ? grid->item(row, 2)->text().toStdString() : "");
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"customers", "customers.xls"},
                                                                    {"orders", "orders.xls"}}));
  Click(many.ItemMapPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
  Click(w->SummaryPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
  EXPECT_EQ(Judge({"sheets", folder + "/customers.xls"}), "customers\n");
  EXPECT_EQ(Judge({"sheets", folder + "/orders.xls"}), "orders\n");
}

// What the person set in the field map (date forms chosen and typed, a column left out)
// stays while a sheet name is typed and while the file named switches between a new and an existing
// workbook, or names the same one again; the run writes it, as openpyxl reads the sheet.
TEST_F(TExcelExportController_test, FieldMapChoicesStayWhenTheSheetOrFileChanges) {
  Database = "test";
  Connect(test::MakeDataDir({{"test/visits",
                              "{\"_id\": 1, \"who\": \"Ada\", \"made\": {\"$date\": \"2023-01-05T14:30:00Z\"}, "
                              "\"seen\": {\"$date\": \"2023-02-01T08:05:00Z\"}, \"note\": \"none\", \"extra\": 1}\n"
                              "{\"_id\": 2, \"who\": \"Nils\", \"made\": {\"$date\": \"1999-12-31T23:59:00Z\"}, "
                              "\"seen\": {\"$date\": \"2000-01-01T00:00:00Z\"}, \"note\": \"kept\", \"extra\": 2}\n"}}),
          Database);
  const std::string book = Path("book.xlsx"), fresh = Path("fresh.xlsx");
  Judge({"make", "openpyxl", book});
  auto w = NewDestWizard("MongoCollectionToFile", "Excel");
  ChooseSource(*w, {"visits"});
  QWidget* page = w->DestPage;
  TypeInto(page, "edtDataFile", fresh);
  auto* grid = test::Child<QTableWidget>(page, "grdFields");
  ASSERT_NE(grid, nullptr);
  const int made = test::RowOf(grid, 1, "made"), seen = test::RowOf(grid, 1, "seen"),
            note = test::RowOf(grid, 1, "note"), extra = test::RowOf(grid, 1, "extra");
  ASSERT_TRUE(made >= 0 && seen >= 0 && note >= 0 && extra >= 0);
  test::SetDateFormatCell(grid, made, "dd/mm/yyyy", false);
  test::SetDateFormatCell(grid, seen, "yyyy-mm-dd hh24:mi", true);
  test::TypeDestName(grid, test::RowOf(grid, 1, "who"), "Name");
  grid->item(extra, 0)->setCheckState(Qt::Unchecked);
  auto shown = [grid] {
    std::string all;
    for (int row = 0; row < grid->rowCount(); ++row) {
      all += grid->item(row, 0)->checkState() == Qt::Checked ? "[x]" : "[ ]";
      for (int column = 1; column <= 4; ++column) all += " | " + grid->item(row, column)->text().toStdString();
      all += "\n";
    }
    return all;
  };
  const std::string set = shown();
  ASSERT_NE(set.find("| made | made | dd/mm/yyyy | NULL"), std::string::npos) << set;
  ASSERT_NE(set.find("| seen | seen | yyyy-mm-dd hh24:mi | NULL"), std::string::npos) << set;
  ASSERT_NE(set.find("| note | note |  | NULL"), std::string::npos) << set;
  ASSERT_NE(set.find("[ ] | extra |"), std::string::npos) << set;
  const struct {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"a sheet name typed", [&] { TypeInto(page, "cbbSheetName", "Visits"); }},
      {"an existing workbook named", [&] { TypeInto(page, "edtDataFile", book); }},
      {"the same workbook named again", [&] { TypeInto(page, "edtDataFile", book); }},
      {"a new workbook named", [&] { TypeInto(page, "edtDataFile", fresh); }},
      {"the existing workbook named once more", [&] { TypeInto(page, "edtDataFile", book); }},
      {"a sheet of its own typed", [&] { TypeInto(page, "cbbSheetName", "Visits"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(shown(), set);
  }
  RunFromPages(*w);
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(Judge({"datecells", book, "made", "Visits"}), "datetime dd/mm/yyyy\ndatetime dd/mm/yyyy\n");
  EXPECT_EQ(Judge({"datecells", book, "seen", "Visits"}), "datetime yyyy-mm-dd hh:mm\ndatetime yyyy-mm-dd hh:mm\n");
  // The renamed column is there, the column left out is not, and the workbook's own sheets stay.
  const std::string cells = Judge({"cells", book});
  std::string out;
  ASSERT_EQ(test::RunPython({"-c",
                             "import json, sys\n"
                             "sheets = dict(json.loads(sys.argv[1]))\n"
                             "print(sorted(sheets), sorted(sheets['Visits'][0]), len(sheets['Visits']))\n",
                             cells},
                            out),
            0)
      << out;
  EXPECT_EQ(out, "['Empty', 'Orders', 'Summary', 'Visits'] ['Name', 'made', 'note', 'seen'] 3\n") << cells;
  w->Closing = true;
}

// A sheet name the person typed stays when the file named is an existing workbook, and again when it
// is a new one; a name the page gave follows the file. The run writes the typed sheet beside the
// workbook's own, as the peer reader sees.
TEST_F(TExcelExportController_test, ATypedSheetNameStaysWhateverFileIsNamed) {
  ConnectToSampleData("shop");
  const std::string book = Path("book.xlsx");
  Judge({"make", "openpyxl", book});
  auto w = PageFor(Path("new.xlsx"));
  QWidget* page = w->DestPage;
  auto* sheet = test::Child<QComboBox>(page, "cbbSheetName");
  EXPECT_EQ(sheet->currentText().toStdString(), "customers");  // given by the page
  TypeInto(page, "edtDataFile", book);
  EXPECT_EQ(sheet->currentText().toStdString(), "Orders");  // the given name follows the file
  TypeInto(page, "edtDataFile", Path("other.xlsx"));
  EXPECT_EQ(sheet->currentText().toStdString(), "customers");
  TypeInto(page, "cbbSheetName", "Mine");
  for (const std::string& file : {book, Path("other.xlsx"), book}) {
    SCOPED_TRACE(file);
    TypeInto(page, "edtDataFile", file);
    EXPECT_EQ(sheet->currentText().toStdString(), "Mine");
  }
  Click(page, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
  const std::string summary = test::Child<QPlainTextEdit>(w->SummaryPage, "memSummary")->toPlainText().toStdString();
  EXPECT_NE(summary.find("\"Mine\""), std::string::npos) << summary;
  Click(w->SummaryPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
  std::vector<std::string> sheets;
  std::istringstream lines(Judge({"sheets", book}));
  for (std::string line; std::getline(lines, line);) sheets.push_back(line);
  std::sort(sheets.begin(), sheets.end());
  EXPECT_EQ(sheets, (std::vector<std::string>{"Empty", "Mine", "Orders", "Summary"}));
  EXPECT_EQ(Messages(), "");
  w->Closing = true;
}

}  // namespace
}  // namespace lds
