// Every destination form, set up through its pages on the test server's data: the run from the
// convert page writes what the command line writes for the session the wizard saved, and that
// session loads back into the same page state.
#include "engine/ui/USaveFileDlgs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <functional>
#include <memory>

#include "core/URttiUtil.h"
#include "engine/ui/UWizardDlg.h"
#include "ui/shell/UConvertSessionObjectFactory.h"

#include "DestPageTestSupport.h"

namespace lds {
namespace {

using TFill = std::function<void(QWidget* page, const std::string& out)>;

// One destination form to run: the convert type and destination type that open it, the page class
// expected, where it writes and how its fields are filled.
struct TFormCase {
  const char* ConvertType;
  const char* DestType;
  const char* PageClass;
  const char* Output;  ///< file, or folder for a folder form
  // Called with the destination page and the full path made from Output; it must put that path
  // into the page itself, or the run writes somewhere the test does not look.
  TFill Fill;
};

const char* const kOne = "MongoCollectionToFile";
const char* const kManyToOne = "MongoCollectionSetToFile";
const char* const kManyToMany = "MongoCollectionSetToFileSet";

using F = test::TDestPageFixture;

// Maps a convert type to the extension of its session file. The parameter is a std::string, so the
// comparisons are by text and not by pointer. Whatever is neither of the first two types gets
// ".ula".
std::string SessionExtension(const std::string& convertType) {
  return convertType == kOne ? ".uld" : convertType == kManyToOne ? ".uls" : ".ula";
}

// The table behind the run test. One page class can serve several types: TSaveTxtDlg appears for
// Txt, Csv and Tsv, and TSaveTxtSetDlg for their folder forms. Between them the cases use each of
// the five encodings the pages offer. A new case needs an Output of its own and a pair of DestType
// and convert type not used yet, because files and sessions are named from these.
std::vector<TFormCase> FormCases() {
  return {
      {kOne, "Txt", "TSaveTxtDlg", "out.txt",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::TypeInto(p, "cbbDelimiter", "#");
         F::Choose(p, "cbbQuote", "\"");
         F::Choose(p, "cbbEncoding", "UTF-8");
         F::SetChecked(p, "chkAppendTrailing", true);
       }},
      {kManyToOne, "Csv", "TSaveTxtDlg", "out.csv",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::Choose(p, "cbbEncoding", "UTF-8 + BOM");
         F::SetChecked(p, "chkQuotedNumber", false);
       }},
      {kOne, "Tsv", "TSaveTxtDlg", "out.tsv",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::Choose(p, "cbbEncoding", "Unicode");
         F::SetChecked(p, "chkReplaceCRLF", false);
       }},
      {kOne, "Xml", "TSaveXmlDlg", "out.xml",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::TypeInto(p, "edtRootName", "Shop");
         F::TypeInto(p, "edtRecordName", "Client");
         F::Choose(p, "cbbFieldNodeType", "Attribute");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kManyToOne, "Json", "TSaveJsonDlg", "out.json",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::Choose(p, "cbbJsonFormat", "Array With Name");
         F::TypeInto(p, "edtArrayName", "people");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kOne, "Html", "TSaveHtmlDlg", "out.html",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         // The end of the run test depends on this choice: it looks for the encoding's name in
         // Html.uld and for its byte order mark in out.html.
         F::Choose(p, "cbbEncoding", "Unicode Big Endian");
       }},
      {kOne, "Sql", "TSaveSqlDlg", "out.sql",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::Choose(p, "cbbDBType", "PostgreSQL");
         F::TypeInto(p, "edtTable", "clients");
         F::TypeInto(p, "edtSchema", "shop");
         F::Choose(p, "cbbMode", "Upsert");
         F::TypeInto(p, "edtUpdateKey", "name");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kOne, "Excel", "TSaveExcelDlg", "out.xlsx",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFile", out);
         F::TypeInto(p, "cbbSheetName", "Clients");
         F::SetSpin(p, "edtRecordsPerSheet", 4);
       }},
      {kManyToOne, "Excel", "TSaveExcelDlg", "out.xls",
       [](QWidget* p, const std::string& out) { F::TypeInto(p, "edtDataFile", out); }},
      {kManyToMany, "ExcelSet", "TSaveExcelSetDlg", "excel",
       [](QWidget* p, const std::string& out) {
         // This case makes its folder before typing it; the other folder cases only type the path.
         std::filesystem::create_directories(out);
         F::TypeInto(p, "edtDataFolder", out);
         F::ChooseRadio(p, "rgFileType", "Xlsx (Excel 2007)");
         // Three records per sheet is fewer than the five products of the sample data, so that
         // collection does not fit on one sheet.
         F::SetSpin(p, "edtRecordsPerSheet", 3);
       }},
      {kManyToMany, "TxtSet", "TSaveTxtSetDlg", "txt",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::Choose(p, "cbbQuote", "None");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kManyToMany, "CsvSet", "TSaveTxtSetDlg", "csv",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::SetChecked(p, "chkHeader", false);
         F::Choose(p, "cbbEncoding", "ANSI");
       }},
      {kManyToMany, "TsvSet", "TSaveTxtSetDlg", "tsv",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::Choose(p, "cbbEncoding", "Unicode Big Endian");
       }},
      {kManyToMany, "XmlSet", "TSaveXmlSetDlg", "xml",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::Choose(p, "cbbFieldNodeType", "Attribute");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kManyToMany, "JsonSet", "TSaveJsonSetDlg", "json",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::Choose(p, "cbbJsonFormat", "MongoDB Export Format");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kManyToMany, "HtmlSet", "TSaveFileSetDlg", "html",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
      {kManyToMany, "SqlSet", "TSaveSqlSetDlg", "sql",
       [](QWidget* p, const std::string& out) {
         F::TypeInto(p, "edtDataFolder", out);
         F::Choose(p, "cbbDBType", "MySQL");
         F::TypeInto(p, "edtSchema", "crm");
         F::Choose(p, "cbbEncoding", "UTF-8");
       }},
  };
}

class TSaveFileDlgs_test : public test::TDestPageFixture {};

// Each form's fields line up: the encoding box as wide as the file or folder box above it, the field
// map's caption at the left edge of the captions above it.
TEST_F(TSaveFileDlgs_test, EachFormLinesUpItsFieldsAndOffersEveryEncoding) {
  for (const char* page :
       {"TSaveTxtDlg", "TSaveXmlDlg", "TSaveJsonDlg", "TSaveHtmlDlg", "TSaveSqlDlg", "TSaveExcelDlg", "TSaveTxtSetDlg",
        "TSaveXmlSetDlg", "TSaveJsonSetDlg", "TSaveFileSetDlg", "TSaveSqlSetDlg", "TSaveExcelSetDlg"}) {
    SCOPED_TRACE(page);
    std::unique_ptr<TWizardDlg> form = TRttiUtil::CreateObjectAs<TWizardDlg>(
        TConvertSessionObjectFactory::GetQualifiedClassName(page + 1));  // without its "T"
    form->resize(760, 560);
    form->show();
    // Lets the pending layout and show events run, so that the positions measured below are final.
    QApplication::processEvents();
    // File forms have edtDataFile and folder forms edtDataFolder; whichever is found is the box
    // the others are measured against.
    QWidget* target = test::Child<QWidget>(form.get(), "edtDataFile");
    if (!target) target = test::Child<QWidget>(form.get(), "edtDataFolder");
    ASSERT_NE(target, nullptr);
    auto* encoding = test::Child<QComboBox>(form.get(), "cbbEncoding");
    ASSERT_NE(encoding, nullptr);
    // Edges are taken in the form's coordinates because the widgets may sit in different parents.
    // The right edge is the left one plus the width: a box at 120 that is 300 wide gives 420.
    auto right = [&](QWidget* w) { return w->mapTo(form.get(), QPoint(w->width(), 0)).x(); };
    auto left = [&](QWidget* w) { return w->mapTo(form.get(), QPoint(0, 0)).x(); };
    // Each form must have the encoding box, but one that keeps it hidden is spared the checks of
    // width and list.
    if (encoding->isVisible()) {
      EXPECT_EQ(right(encoding), right(target)) << "the encoding box is narrower than the box above it";
      std::vector<std::string> offered;
      // Collected in display order, so a changed order fails the comparison as well as a missing
      // entry.
      for (int i = 0; i < encoding->count(); ++i) offered.push_back(encoding->itemText(i).toStdString());
      EXPECT_EQ(offered, (std::vector<std::string>{"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode", "Unicode Big Endian"}));
    }
    QLabel *mapCaption = nullptr, *targetCaption = nullptr;
    for (auto* label : form->findChildren<QLabel*>()) {
      // The caption of the target is found through its buddy, which also demands that the label is
      // tied to the box.
      if (label->buddy() == target) targetCaption = label;
      // Matched with the blanks trimmed, so a caption padded with spaces is still found here and
      // then fails the exact comparison below with its text shown.
      if (label->text().trimmed() == "Columns Map") mapCaption = label;
    }
    ASSERT_NE(mapCaption, nullptr);
    ASSERT_NE(targetCaption, nullptr);
    EXPECT_EQ(mapCaption->text(), "Columns Map");
    if (mapCaption->isVisible()) {
      EXPECT_EQ(left(mapCaption), left(targetCaption));
    }
  }
}

// For each case the wizard runs first, then the command line runs the session saved from that
// wizard, and the two outputs are compared. At the end a second wizard loads the same session and
// its page state is compared with the one noted before the run.
TEST_F(TSaveFileDlgs_test, EachFormRunsLikeTheCommandLineAndLoadsBack) {
  ConnectToSampleData("shop");
  for (const TFormCase& c : FormCases()) {
    SCOPED_TRACE(std::string(c.ConvertType) + " / " + c.DestType);
    // The session is named after the destination type and the convert type's extension, so the two
    // Excel cases do not collide: Excel.uld and Excel.uls.
    std::string out = Path(c.Output), session = Path(std::string(c.DestType) + SessionExtension(c.ConvertType));
    std::map<std::string, std::string> shown;
    {
      // The wizard lives only in this block; it is gone before its output is moved and the session
      // is run again.
      auto w = NewDestWizard(c.ConvertType, c.DestType);
      ASSERT_STREQ(w->DestPage->ClassName(), c.PageClass);
      ChooseSource(*w, {"customers", "products"});
      c.Fill(w->DestPage, out);
      // Noted after Fill and before the run, so it holds exactly what was set up on the page.
      shown = PageState(w->DestPage);
      // Saved before the run: a many-collection run leaves the last collection's columns chosen.
      SaveBeforeRun(*w, session);
      RunFromPages(*w);
    }
    ASSERT_TRUE(std::filesystem::exists(out)) << Messages();
    std::string wizardOut = Path(std::string("wizard-") + c.Output);  // the extension tells the judge the format
    // The session names the original path, so the wizard's result is moved aside. Otherwise the
    // command line would meet an existing file, and there would be no second output to compare
    // with.
    std::filesystem::rename(out, wizardOut);
    // Into one file, the products share no field with the header the customers made: that collection
    // is only partly done, by the window and by the command line alike.
    const bool oneFile = std::string(c.ConvertType) == kManyToOne;
    // The exit code is 1 for a run that is only partly done and 0 for a complete one, so the
    // many-to-one cases expect 1.
    ASSERT_EQ(RunCommandLine(session), oneFile ? 1 : 0) << test::ReadText(session + ".log");
    if (oneFile) {
      EXPECT_NE(test::ReadText(session + ".log").find("\"products\": none of its fields reached the file"),
                std::string::npos)
          << test::ReadText(session + ".log");
    }
    if (std::filesystem::is_directory(out)) {
      auto byWizard = FilesBelow(wizardOut), byCommandLine = FilesBelow(out);
      // Two collections were chosen, so a folder form must leave two files; this also keeps two
      // empty folders from passing as equal.
      EXPECT_EQ(byWizard.size(), 2u);
      EXPECT_EQ(byWizard, byCommandLine);
    } else {
      std::string content = Content(wizardOut);
      // Equality alone would accept two empty results, so some real content is required first.
      EXPECT_GT(content.size(), 100u);
      EXPECT_EQ(content, Content(out));
    }

    auto again = NewDestWizard(c.ConvertType, c.DestType, false);
    again->StartLoadedSession(session);
    // The workbook was new when the session was saved, so its greyed tick was not saved: now that the
    // file exists, the loaded session writes its sheet into it rather than replacing it.
    if (auto it = shown.find("chkNewFile"); it != shown.end()) it->second = "unchecked";
    EXPECT_EQ(PageState(again->DestPage), shown);
  }
  // The encoding the command line takes as "Unicode Big Endian" is offered on the pages and saved by that name.
  EXPECT_NE(test::ReadText(Path("Html.uld")).find("Encoding=Unicode Big Endian"), std::string::npos);
  // FE FF is the UTF-16 big-endian byte order mark. The file read here is the command line's, as
  // the wizard's was renamed to wizard-out.html.
  EXPECT_EQ(test::ReadFileBytes(Path("out.html")).substr(0, 2), "\xFE\xFF");
  EXPECT_EQ(Messages(), "");
}

}  // namespace
}  // namespace lds
