// The destination file and folder parts: default names from the source, the recently used names, the
// checks of Next (nothing written when it refuses), and the format parts' behaviour on the page.
#include "ui/windows/UDestFilePages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTableWidget>

#include "DestPageTestSupport.h"
#include "core/URegistry.h"
#include "core/UFileUtils.h"

namespace lds {
namespace {

class TDestFilePages_test : public test::TDestPageFixture {
protected:
  /// The destination page of a one-collection wizard whose collection is chosen on its source page.
  std::unique_ptr<TConvertWizard> DestPageFor(const std::string& destType, const std::string& collection) {
    auto w = NewDestWizard("MongoCollectionToFile", destType);
    ChooseSource(*w, {collection});
    return w;
  }
  static std::string FileName(QWidget* page) {
    return test::Child<TFilenameComboEdit>(page, "edtDataFile")->FileName();
  }
  static std::string Text(QWidget* page, const char* combo) {
    return test::Child<QComboBox>(page, combo)->currentText().toStdString();
  }
};

TEST_F(TDestFilePages_test, DefaultNamesComeFromTheSourceInTheFolderOfTheFile) {
  auto w = NewDestWizard("MongoCollectionToFile", "Txt");
  // Before a source is chosen: query in the Documents folder with the form's extension.
  EXPECT_EQ(FileName(w->DestPage), GetMyDocumentsFolder() + "/query.txt");
  PickSourceName(*w, "Sales/2018*Q1 \"x\"");
  EXPECT_EQ(FileName(w->DestPage), GetMyDocumentsFolder() + "/sales_2018_q1 x.txt");
  // The model follows the page at once.
  EXPECT_EQ(dynamic_cast<TFileDestOptions&>(*w->Session->DestSetOptions->DestOptions).GetDestFileName(),
            GetMyDocumentsFolder() + "/sales_2018_q1 x.txt");
  // A name the person typed stays when the source changes; a name cleared takes the default again, in
  // the Documents folder.
  TypeInto(w->DestPage, "edtDataFile", Path("old.txt"));
  PickSourceName(*w, "orders");
  EXPECT_EQ(FileName(w->DestPage), Path("old.txt"));
  TypeInto(w->DestPage, "edtDataFile", "");
  PickSourceName(*w, "customers");
  EXPECT_EQ(FileName(w->DestPage), GetMyDocumentsFolder() + "/customers.txt");
  // A Csv page has its own extension.
  auto csv = DestPageFor("Csv", "orders");
  EXPECT_EQ(FileName(csv->DestPage), GetMyDocumentsFolder() + "/orders.csv");
  EXPECT_EQ(Text(csv->DestPage, "cbbDelimiter"), ",");
  EXPECT_TRUE(test::Child<QCheckBox>(csv->DestPage, "chkHeader")->isChecked());
}

TEST_F(TDestFilePages_test, NextRefusesWhatTheRunWouldRefuseAndWritesNothing) {
  test::WriteFileBytes(Path("plain"), "x");
  std::filesystem::create_directories(Path("folder"));
  struct TCase {
    std::string Name, Reason;
  };
  const TCase cases[] = {
      {"", "Type a data file name."},
      {Path("plain/out.txt"),
       "Can not create data file \"" + Path("plain/out.txt") + "\" : \"" + Path("plain") + "\" is not a folder"},
      {Path("plain/sub/out.txt"),
       "Can not create data file \"" + Path("plain/sub/out.txt") + "\" : \"" + Path("plain") + "\" is not a folder"},
      {Path("folder"), "Can not create data file \"" + Path("folder") + "\" : it is a folder"},
      {Path(std::string(300, 'n') + ".txt"), "Can not create data file \"" + Path(std::string(300, 'n') + ".txt") +
                                                 "\" : the name \"" + std::string(300, 'n') +
                                                 ".txt\" is longer than the file system allows"},
  };
  auto w = DestPageFor("Txt", "customers");
  for (const TCase& c : cases) ExpectNextRefuses(*w, "edtDataFile", c.Name, c.Reason);
  EXPECT_EQ(test::ReadFileBytes(Path("plain")), "x");
  // A missing folder is made by the run: Next lets it pass without making it.
  TypeInto(w->DestPage, "edtDataFile", Path("new/deeper/out.txt"));
  Click(w->DestPage, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
}

TEST_F(TDestFilePages_test, FolderPageRefusesAFolderTheRunCanNotMake) {
  test::WriteFileBytes(Path("plain"), "x");
  auto w = NewDestWizard("MongoCollectionSetToFileSet", "CsvSet");
  ChooseSource(*w, {"customers"});
  ExpectNextRefuses(*w, "edtDataFolder", "", "Choose a folder for the data files.");
  ExpectNextRefuses(
      *w, "edtDataFolder", Path("plain/out"),
      "Can not create data folder \"" + Path("plain/out") + "\" : \"" + Path("plain") + "\" is not a folder");
  EXPECT_EQ(test::ReadFileBytes(Path("plain")), "x");
  // A folder that does not exist yet is made by the run.
  TypeInto(w->DestPage, "edtDataFolder", Path("new/out"));
  Click(w->DestPage, "btnNext");
  EXPECT_NE(w->CurrentPage(), w->DestPage);
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
}

// The map page names each collection's file as the run writes it: with its format's extension, even
// when nothing on the folder page was changed.
TEST_F(TDestFilePages_test, MapPageNamesTheFilesWithTheirFormatsExtension) {
  const std::pair<const char*, const char*> cases[] = {{"CsvSet", ".csv"}, {"TsvSet", ".tsv"}, {"TxtSet", ".txt"}};
  for (auto [destType, extension] : cases) {
    SCOPED_TRACE(destType);
    auto w = NewDestWizard("MongoCollectionSetToFileSet", destType);
    ChooseSource(*w, {"customers", "orders"});
    TypeInto(w->DestPage, "edtDataFolder", Path("out"));
    Click(w->DestPage, "btnNext");
    auto* map = dynamic_cast<TNToNWizard&>(*w).ItemMapPage;
    ASSERT_EQ(w->CurrentPage(), map);
    auto* grid = test::Child<QTableWidget>(map, "grdTables");
    std::vector<std::string> files;
    for (int row = 0; row < grid->rowCount(); ++row) files.push_back(grid->item(row, 2)->text().toStdString());
    EXPECT_EQ(files,
              (std::vector<std::string>{std::string("customers") + extension, std::string("orders") + extension}));
  }
}

TEST_F(TDestFilePages_test, NextRefusesTheSessionAndLogFiles) {
  ConnectToSampleData("shop");  // loading a session reads a sample of its collection
  std::string session = Path("s.uld");
  test::WriteLines(
      session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Txt",
                "SourceCollection=customers", "DestFile=" + session, "Encoding=UTF-8", "LogFile=" + Path("run.log")});
  std::string before = test::ReadFileBytes(session);
  auto w = NewDestWizard("MongoCollectionToFile", "Txt", false);
  w->StartLoadedSession(session);
  w->SummaryPage->hide();
  w->DestPage->show();
  struct TCase {
    std::string Name, Reason;
  };
  const TCase cases[] = {
      {session, "it is the session file"},
      {Path("./run.log"), "it is the log file"},
  };
  for (const TCase& c : cases)
    ExpectNextRefuses(*w, "edtDataFile", c.Name, "Can not create data file \"" + c.Name + "\" : " + c.Reason);
  EXPECT_EQ(test::ReadFileBytes(session), before);
  EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
  // A session's "Unicode Big Endian" loads as chosen.
  test::WriteLines(session,
                   {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Txt",
                    "SourceCollection=customers", "DestFile=" + Path("o.txt"), "Encoding=Unicode Big Endian"});
  auto again = NewDestWizard("MongoCollectionToFile", "Txt", false);
  again->StartLoadedSession(session);
  EXPECT_EQ(Text(again->DestPage, "cbbEncoding"), "Unicode Big Endian");
}

// A name is recent once a run wrote it; a page offers the recent names of its own format only.
TEST_F(TDestFilePages_test, RecentNamesAreKeptAndOfferedAgain) {
  const struct {
    const char* destType;
    const char* name;
    bool run;
  } steps[] = {{"Txt", "first.txt", true},  {"Csv", "other.csv", true},  {"Excel", "book.xlsx", true},
               {"Txt", "second.txt", true}, {"Txt", "shown.txt", false}, {"Html", "page.html", false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto w = DestPageFor(step.destType, "customers");
    TypeInto(w->DestPage, "edtDataFile", Path(step.name));
    if (step.run) RunFromPages(*w);
    w->Closing = true;
  }
  auto offeredOn = [this](const char* destType) {
    auto w = DestPageFor(destType, "customers");
    auto* edit = test::Child<TFilenameComboEdit>(w->DestPage, "edtDataFile");
    std::vector<std::string> offered;
    for (int i = 0; i < edit->Combo()->count(); ++i) offered.push_back(edit->Combo()->itemText(i).toStdString());
    w->Closing = true;
    return offered;
  };
  // Newest first; no name a page only showed, no other format's.
  EXPECT_EQ(offeredOn("Txt"), (std::vector<std::string>{Path("second.txt"), Path("first.txt")}));
  EXPECT_EQ(offeredOn("Excel"), (std::vector<std::string>{Path("book.xlsx")}));
  EXPECT_EQ(offeredOn("Csv"), (std::vector<std::string>{Path("other.csv")}));
  auto w = DestPageFor("Txt", "customers");
  auto* edit = test::Child<TFilenameComboEdit>(w->DestPage, "edtDataFile");
  Dialogs->Records.clear();
  // Picking an entry sets the file name.
  int i = edit->Combo()->findText(QString::fromStdString(Path("first.txt")));
  edit->Combo()->setCurrentIndex(i);
  emit edit->Combo()->activated(i);
  EXPECT_EQ(edit->FileName(), Path("first.txt"));
  // The browse button asks the dialog service with the form's filter.
  Dialogs->FileNames.push_back(Path("browsed"));
  edit->Browse();
  EXPECT_EQ(edit->FileName(), Path("browsed.txt"));
  EXPECT_EQ(Messages(), "Save: Text file (*.txt)|*.txt\n");
}

TEST_F(TDestFilePages_test, TextPagesOfferTheLastDelimiterAndQuoteAgain) {
  {
    auto w = DestPageFor("Txt", "customers");
    EXPECT_EQ(Text(w->DestPage, "cbbDelimiter"), "|");
    EXPECT_EQ(Text(w->DestPage, "cbbQuote"), "'");
    Dialogs->Inputs.push_back(";");
    Click(w->DestPage, "btnDelimiterCustom");
    Choose(w->DestPage, "cbbQuote", "None");
    EXPECT_EQ(Text(w->DestPage, "cbbDelimiter"), ";");
  }
  EXPECT_EQ(ReadRegString("Software\\Korvell\\Lodestrand", "Delimiter"), ";");
  auto txt = DestPageFor("Txt", "customers");
  EXPECT_EQ(Text(txt->DestPage, "cbbDelimiter"), ";");
  EXPECT_EQ(Text(txt->DestPage, "cbbQuote"), "None");
  auto tsv = DestPageFor("Tsv", "customers");
  EXPECT_EQ(Text(tsv->DestPage, "cbbDelimiter"), "TAB");
  EXPECT_EQ(Text(tsv->DestPage, "cbbQuote"), "\"");  // a TSV page remembers its own quote
  auto set = NewDestWizard("MongoCollectionSetToFileSet", "TsvSet");
  EXPECT_EQ(Text(set->DestPage, "cbbDelimiter"), "TAB");
  EXPECT_EQ(test::Child<TDirectoryComboEdit>(set->DestPage, "edtDataFolder")->Directory(),
            GetMyDocumentsFolder() + "/export_tables");
  EXPECT_TRUE(std::filesystem::is_directory(GetMyDocumentsFolder() + "/export_tables"));
}

// A new page writes UTF-8, which holds every character (ANSI loses all beyond Western European
// letters); ANSI stays on offer, and a session without "Encoding" still means ANSI.
TEST_F(TDestFilePages_test, EveryPageStartsOnUtf8AndASessionWithoutAnEncodingStaysAnsi) {
  struct TCase {
    const char* convertType;
    std::vector<const char*> destTypes;
  };
  const TCase cases[] = {
      {"MongoCollectionToFile", {"Txt", "Csv", "Tsv", "Xml", "Json", "Html", "Sql"}},
      {"MongoQueryToFile", {"Csv", "Json"}},
      {"MongoCollectionSetToFile", {"Tsv", "Xml", "Json", "Html", "Sql"}},
      {"MongoCollectionSetToFileSet", {"TxtSet", "CsvSet", "TsvSet", "XmlSet", "JsonSet", "HtmlSet", "SqlSet"}},
  };
  for (const TCase& c : cases)
    for (const char* destType : c.destTypes) {
      SCOPED_TRACE(std::string(c.convertType) + " " + destType);
      auto w = NewDestWizard(c.convertType, destType);
      auto* box = test::Child<QComboBox>(w->DestPage, "cbbEncoding");
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isVisibleTo(w->DestPage));
      EXPECT_EQ(box->currentText().toStdString(), "UTF-8");
      EXPECT_GE(box->findText("ANSI"), 0);
    }
  test::WriteLines(Path("old.uld"), {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                     "DestType=Json", "SourceCollection=customers", "DestFile=" + Path("old.json")});
  auto loaded = NewDestWizard("MongoCollectionToFile", "Json", false);
  loaded->StartLoadedSession(Path("old.uld"));
  EXPECT_EQ(Text(loaded->DestPage, "cbbEncoding"), "ANSI");
}

TEST_F(TDestFilePages_test, SqlModesAndKeysFollowTheDatabaseType) {
  auto w = DestPageFor("Sql", "orders");
  QWidget* p = w->DestPage;
  EXPECT_EQ(test::Child<QLineEdit>(p, "edtTable")->text().toStdString(), "orders");
  auto* modes = test::Child<QComboBox>(p, "cbbMode");
  auto* key = test::Child<QLineEdit>(p, "edtUpdateKey");
  EXPECT_FALSE(key->isVisibleTo(p));
  // Next says in plain words what is still missing.
  Dialogs->Records.clear();
  Click(p, "btnNext");
  EXPECT_EQ(Messages(), "Message: Choose a DB type.\n");
  Choose(p, "cbbDBType", "MySQL");
  TypeInto(p, "edtTable", "");
  Dialogs->Records.clear();
  Click(p, "btnNext");
  EXPECT_EQ(Messages(), "Message: Type a table name.\n");
  TypeInto(p, "edtTable", "orders");
  Choose(p, "cbbMode", "Upsert");
  TypeInto(p, "edtUpdateKey", "");
  Dialogs->Records.clear();
  Click(p, "btnNext");
  EXPECT_EQ(Messages(), "Message: Type an update key.\n");
  EXPECT_EQ(w->CurrentPage(), p);
  EXPECT_TRUE(key->isVisibleTo(p));
  EXPECT_TRUE(test::Child<QLabel>(p, "lblUpdateKey")->isVisibleTo(p));
  Choose(p, "cbbDBType", "Access");
  EXPECT_EQ(modes->findText("Upsert"), -1);
  EXPECT_FALSE(key->isVisibleTo(p));
  Choose(p, "cbbDBType", "MySQL");
  EXPECT_EQ(modes->findText("Upsert"), modes->count() - 1);
  // Update with a key that is no checked destination column of the field map.
  Choose(p, "cbbMode", "Update");
  TypeInto(p, "edtUpdateKey", "id");
  auto* grid = test::Child<QTableWidget>(p, "grdFields");
  grid->setRowCount(2);
  for (int r = 0; r < 2; ++r) {
    auto* include = new QTableWidgetItem;
    include->setCheckState(r == 0 ? Qt::Checked : Qt::Unchecked);
    grid->setItem(r, 0, include);
    grid->setItem(r, 2, new QTableWidgetItem(r == 0 ? "ID" : "id"));
  }
  Dialogs->Records.clear();
  Click(p, "btnNext");
  EXPECT_EQ(w->CurrentPage(), p);
  EXPECT_EQ(Messages(), "Message: The update key must be one of the selected destination columns.\n");
  TypeInto(p, "edtUpdateKey", "ID");
  Click(p, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
}

// The JSON and SQL pages, which have no Date Format column, say why in one line under the field map
// (the whole line shown); the pages that have the column say nothing of it.
TEST_F(TDestFilePages_test, PagesWithoutADateFormatColumnSayWhyInOneLine) {
  ConnectToSampleData("shop");
  struct TCase {
    const char* convertType;
    const char* destType;
    const char* said;  ///< empty: the page has the column and no such line
  };
  const std::string json = "No Date Format column: JSON writes a date in its one form, ISO text in UTC.";
  const std::string sql =
      "No Date Format column: SQL writes a date as the dialect's literal, which its database reads.";
  const TCase cases[] = {
      {"MongoCollectionToFile", "Json", json.c_str()},
      {"MongoCollectionToFile", "Sql", sql.c_str()},
      {"MongoCollectionSetToFileSet", "JsonSet", json.c_str()},
      {"MongoCollectionSetToFileSet", "SqlSet", sql.c_str()},
      {"MongoCollectionToFile", "Csv", ""},
      {"MongoCollectionToFile", "Html", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.destType);
    auto w = NewDestWizard(c.convertType, c.destType);
    ChooseSource(*w, {"orders"});
    QWidget* page = w->DestPage;
    if (auto* map = page->findChild<QCheckBox*>("cbMapColumns")) map->setChecked(true);
    QApplication::processEvents();
    auto* grid = test::Child<QTableWidget>(page, "grdFields");
    auto* note = page->findChild<QLabel*>("lblDateFormats");
    if (!*c.said) {
      EXPECT_EQ(note, nullptr);
      EXPECT_FALSE(grid->isColumnHidden(3));
      continue;
    }
    EXPECT_TRUE(grid->isColumnHidden(3)) << "the page has a Date Format column";
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(), c.said);
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(note->wordWrap());
    EXPECT_GE(note->width(), note->fontMetrics().horizontalAdvance(note->text())) << "the line is cut";
  }
}

TEST_F(TDestFilePages_test, JsonAndXmlPagesFollowTheirChoices) {
  ConnectToSampleData("shop");
  auto json = DestPageFor("Json", "orders");
  auto* name = test::Child<QLineEdit>(json->DestPage, "edtArrayName");
  EXPECT_EQ(name->text().toStdString(), "orders");
  Choose(json->DestPage, "cbbJsonFormat", "One By One");
  EXPECT_FALSE(name->isVisibleTo(json->DestPage));
  Choose(json->DestPage, "cbbJsonFormat", "Array With Name");
  EXPECT_TRUE(name->isVisibleTo(json->DestPage));
  auto set = NewDestWizard("MongoCollectionSetToFileSet", "JsonSet");
  Choose(set->DestPage, "cbbJsonFormat", "Array With Name");
  EXPECT_FALSE(test::Child<QLineEdit>(set->DestPage, "edtArrayName")->isVisibleTo(set->DestPage));

  // A collection named in the plural, as a typed name the server does not list.
  auto xml = NewDestWizard("MongoCollectionToFile", "Xml");
  PickSourceName(*xml, "Orders");
  Click(xml->Pages.front().get(), "btnNext");
  ASSERT_EQ(xml->CurrentPage(), xml->DestPage) << Messages();
  EXPECT_EQ(test::Child<QLineEdit>(xml->DestPage, "edtRootName")->text().toStdString(), "Orders");
  EXPECT_EQ(test::Child<QLineEdit>(xml->DestPage, "edtRecordName")->text().toStdString(), "Order");
  TypeInto(xml->DestPage, "edtRecordName", "");
  Click(xml->DestPage, "btnNext");
  EXPECT_EQ(xml->CurrentPage(), xml->DestPage);
  EXPECT_EQ(Messages(), "Message: Type a record name.\n");
  // A saved node type that is no entry says so while loading and keeps the choice.
  std::string session = Path("x.uld");
  test::WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                             "DestType=Xml", "SourceCollection=orders", "DestFile=" + Path("o.xml"), "Encoding=UTF-8",
                             "FieldNodeType=Text", "RootName=R", "RecordName=C"});
  Dialogs->Records.clear();
  auto loaded = NewDestWizard("MongoCollectionToFile", "Xml", false);
  loaded->StartLoadedSession(session);
  EXPECT_EQ(Messages(), "Message: Can not set Node Type to \"Text\".\n");
  EXPECT_EQ(Text(loaded->DestPage, "cbbFieldNodeType"), "Child Element");
  EXPECT_EQ(test::Child<QLineEdit>(loaded->DestPage, "edtRootName")->text().toStdString(), "R");
}

TEST_F(TDestFilePages_test, AManyToOneSessionSavedAfterTheRunKeepsTheChosenColumns) {
  // The collection read last has fewer columns than the first one, whose columns are chosen.
  Database = "test";
  Connect(test::MakeDataDir({{"test/wide", "{\"_id\": 1, \"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4, \"e\": 5}\n"},
                             {"test/xnarrow", "{\"_id\": 1, \"a\": 6, \"b\": 7}\n"}}),
          Database);
  auto w = NewDestWizard("MongoCollectionSetToFile", "Csv");
  ChooseSource(*w, {"wide", "xnarrow"});
  TypeInto(w->DestPage, "edtDataFile", Path("all.csv"));
  auto* grid = test::Child<QTableWidget>(w->DestPage, "grdFields");
  ASSERT_EQ(grid->rowCount(), 5);
  grid->item(0, 0)->setCheckState(Qt::Unchecked);
  std::string chosen;
  for (int row = 1; row < grid->rowCount(); ++row) chosen += (row > 1 ? "|" : "") + std::to_string(row + 1);
  RunFromPages(*w);
  std::string session = Path("all.uls");
  SaveFromConvertPage(*w, session);
  std::string byWizard = test::ReadFileBytes(Path("all.csv"));
  EXPECT_NE(test::ReadFileBytes(session).find("Columns=" + chosen + "\r\n"), std::string::npos)
      << test::ReadFileBytes(session);
  std::filesystem::remove(Path("all.csv"));
  ASSERT_EQ(RunCommandLine(session), 0);
  EXPECT_EQ(test::ReadFileBytes(Path("all.csv")), byWizard);
}

TEST_F(TDestFilePages_test, ViewShowsATextOutputInTheViewer) {
  ConnectToSampleData("shop");
  auto w = NewDestWizard("MongoCollectionToFile", "Json");
  ChooseSource(*w, {"products"});
  TypeInto(w->DestPage, "edtDataFile", Path("p.json"));
  RunFromPages(*w);
  std::string title, highlighter, text;
  bool coloured = false;
  Modals.Then([&](QDialog& viewer) {
    title = viewer.windowTitle().toStdString();
    auto* editor = test::Child<QPlainTextEdit>(&viewer, "edtFile");
    highlighter = editor->property("highlighter").toString().toStdString();
    text = editor->toPlainText().toStdString();
    // JSON strings and numbers are coloured.
    for (auto block = editor->document()->firstBlock(); block.isValid(); block = block.next())
      coloured = coloured || !block.layout()->formats().isEmpty();
    viewer.reject();
  });
  Click(w->ConvertPage, "btnView");
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"FileViewerForm"});
  EXPECT_EQ(title, Path("p.json"));
  EXPECT_EQ(highlighter, "JavaScript");
  EXPECT_TRUE(coloured);
  EXPECT_NE(text.find("Milk frother"), std::string::npos);
}

// A file name with a history is what the person types: typing a name that a longer recent entry
// begins with (".xls" while ".xlsx" is in the list) keeps it as typed at Tab and at Return, on every
// page whose file or folder name keeps recent entries, and in the sheet name's list too.
TEST_F(TDestFilePages_test, ATypedNameIsNotCompletedFromTheList) {
  const std::string book = Path("mixed.xlsx");
  Judge({"make", "openpyxl", book});
  const struct {
    const char* convertType;
    const char* destType;
    const char* edit;     // the field typed into
    const char* listKey;  // its recent entries; "" for the sheet names the workbook gives
    std::string listed, typed;
  } cases[] = {
      {"MongoCollectionToFile", "Excel", "edtDataFile", "FileList", book, Path("mixed.xls")},
      {"MongoCollectionToFile", "Csv", "edtDataFile", "FileList", Path("mixed.csv.csv"), Path("mixed.csv")},
      {"MongoCollectionSetToFileSet", "CsvSet", "edtDataFolder", "FileFolderList", Path("outside"), Path("out")},
      {"MongoCollectionSetToFileSet", "ExcelSet", "edtDataFolder", "ExcelFolderList", Path("books2"), Path("books")},
      {"MongoCollectionToFile", "Excel", "cbbSheetName", "", "Summary", "Sum"},
  };
  int n = 0;
  for (Qt::Key done : {Qt::Key_Tab, Qt::Key_Return}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.destType) + " " + c.edit + (done == Qt::Key_Tab ? " Tab" : " Return"));
      if (*c.listKey) WriteRegString(std::string("Software\\Korvell\\Lodestrand\\") + c.listKey, "Item0", c.listed);
      auto w = NewDestWizard(c.convertType, c.destType);
      ChooseSource(*w, {"customers"});
      if (!*c.listKey) TypeInto(w->DestPage, "edtDataFile", book);
      QWidget* page = w->DestPage;
      auto* combo = test::Child<TComboEdit>(page, c.edit);
      QComboBox* box = combo ? combo->Combo() : test::Child<QComboBox>(page, c.edit);
      ASSERT_NE(box, nullptr);
      ASSERT_GE(box->findText(QString::fromStdString(c.listed), Qt::MatchExactly), 0) << "the list offers it";
      QApplication::setActiveWindow(page);
      box->lineEdit()->setFocus();
      box->lineEdit()->selectAll();
      QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
      QTest::keyClicks(box->lineEdit(), QString::fromStdString(c.typed));
      EXPECT_EQ(box->lineEdit()->selectedText().toStdString(), "") << "nothing is offered inline";
      QTest::keyClick(box->lineEdit(), done);
      EXPECT_EQ(box->currentText().toStdString(), c.typed);
      // The session keeps the name as typed.
      const bool one = std::string(c.convertType) == "MongoCollectionToFile";
      const std::string saved = Path("typed" + std::to_string(++n) + (one ? ".uld" : ".ula"));
      SaveBeforeRun(*w, saved);
      EXPECT_NE(test::ReadText(saved).find("=" + c.typed + "\r\n"), std::string::npos) << test::ReadText(saved);
      w->Closing = true;
    }
  }
}

// Export Similar Collections: Back to the source page and Next again keeps the typed file name and
// what was set in the field map; a name the page gave follows a new choice of collections.
TEST_F(TDestFilePages_test, BackAndNextKeepTheTypedFileName) {
  auto w = NewDestWizard("MongoCollectionSetToFile", "Csv");
  ChooseSource(*w, {"customers", "orders"});
  QWidget* source = w->Pages.front().get();
  EXPECT_EQ(FileName(w->DestPage), GetMyDocumentsFolder() + "/customers.csv");
  // Untouched, the name follows the first chosen collection.
  Click(w->DestPage, "btnBack");
  ChooseSource(*w, {"orders", "products"});
  EXPECT_EQ(FileName(w->DestPage), GetMyDocumentsFolder() + "/orders.csv");
  TypeInto(w->DestPage, "edtDataFile", Path("all of them.csv"));
  auto* grid = test::Child<QTableWidget>(w->DestPage, "grdFields");
  const int row = test::RowOf(grid, 1, "status");
  ASSERT_GE(row, 0);
  test::TypeDestName(grid, row, "state");
  struct TCase {
    const char* how;
    std::vector<std::string> chosen;  // empty: Next with the choice as it is
  };
  const TCase steps[] = {{"Back and Next", {}},
                         {"the same collections chosen again", {"orders", "products"}},
                         {"another collection added", {"orders", "products", "customers"}}};
  for (const TCase& c : steps) {
    SCOPED_TRACE(c.how);
    Click(w->DestPage, "btnBack");
    ASSERT_EQ(w->CurrentPage(), source);
    if (c.chosen.empty()) {
      Click(source, "btnNext");
      ASSERT_EQ(w->CurrentPage(), w->DestPage) << Messages();
    } else {
      ChooseSource(*w, c.chosen);
    }
    EXPECT_EQ(FileName(w->DestPage), Path("all of them.csv"));
    if (c.chosen.size() < 3) {
      EXPECT_EQ(grid->item(row, 2)->text().toStdString(), "state");
    }
  }
  Click(w->DestPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Messages();
  EXPECT_EQ(dynamic_cast<TFileDestOptions&>(*w->Session->DestSetOptions->DestOptions).GetDestFileName(),
            Path("all of them.csv"));
}

}  // namespace
}  // namespace lds
