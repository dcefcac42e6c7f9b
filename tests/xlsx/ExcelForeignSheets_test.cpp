// Exports into workbooks whose sheets need more than the plain road (foreign_sheets.py builds them at test time,
// hand-made records build the rest): a full sheet continues right after itself and says so, macro, dialog and
// chart sheets and 4-byte PROTECT records come back as they were, an Excel 5.0 workbook is refused for what it is.
#include <gtest/gtest.h>

#include <filesystem>

#include "XlsTestSupport.h"
#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

const std::string kForeignSheets = std::string(LDS_TEST_DATA_DIR) + "/foreign_sheets.py";
const std::string kForeignBooks = std::string(LDS_TEST_DATA_DIR) + "/foreign_books.py";
using Names = std::vector<std::string>;

class TForeignSheets : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Folder = testing::NewTempFolder("foreign-sheets");
    std::string out;
    ASSERT_EQ(test::RunPython({kForeignSheets, "make", Folder + "/made"}, out), 0) << out;
  }

  /// A copy of the made workbook for one run.
  static std::string Copy(const std::string& file, const std::string& mode) {
    const std::string book = Folder + "/" + mode + "-" + file;
    std::filesystem::copy_file(Folder + "/made/" + file, book, std::filesystem::copy_options::overwrite_existing);
    return book;
  }

  /// Writes the records "pen" and "ink" into the sheet; the error text ("(no exception)") and the warnings.
  static std::string Export(const std::string& book, const std::string& sheet, const std::string& mode,
                            std::vector<std::string>& warnings) {
    // "old" is the one cell of each book's sheet Data: appended rows go under the header cell of their name.
    test::TWriterRun run(book, {"old"}, {{"old", ftString}}, sheet, 1048576, mode == "replace" ? "Replace" : "Append");
    std::string error = test::ErrorText([&] {
      run.Writer.BackupFile(false);
      run.Run({{"pen"}, {"ink"}});
    });
    warnings = run.Writer.TakeWarnings();
    return error;
  }

  /// The peers' verdicts: cells of every other sheet (foreign_books.py), records of .xls sheets (ours).
  static void ExpectKept(const std::string& file, const std::string& book, const std::string& sheet,
                         const std::string& mode) {
    const std::string original = Folder + "/made/" + file;
    std::string verdict;
    EXPECT_EQ(test::RunPython({kForeignBooks, "kept", original, book, sheet, mode}, verdict), 0) << verdict;
    if (file.ends_with(".xls")) {
      EXPECT_EQ(test::RunPython({kForeignSheets, "kept", original, book, sheet}, verdict), 0) << verdict;
    }
  }

  /// Appending to a sheet whose last row (`rows`) is used goes on in "<name>_2" right after it, and the log says
  /// why; Replace of that sheet is the plain road.
  static void ExpectFullSheetContinuesRightAfterIt(const std::string& file, int rows) {
    const std::string book = Copy(file, "append");
    std::vector<std::string> warnings;
    EXPECT_EQ(Export(book, "Data", "append", warnings), "(no exception)");
    EXPECT_EQ(warnings, Names{"\"" + book + "\": the sheet \"Data\" is full, its last row (" + std::to_string(rows) +
                              ") is used: the appended rows go on in the new sheet \"Data_2\""});
    std::string part;
    EXPECT_EQ(test::RunPython({kForeignSheets, "sheet", book, "Data_2"}, part), 0) << part;
    EXPECT_EQ(part.substr(0, part.find('\n')), "First,Data,Data_2,Mid,Last");
    for (const char* text : {"'old'", "'pen'", "'ink'"}) EXPECT_NE(part.find(text), std::string::npos) << part;
    ExpectKept(file, book, "Data", "append");

    const std::string replaced = Copy(file, "replace");
    EXPECT_EQ(Export(replaced, "Data", "replace", warnings), "(no exception)");
    EXPECT_EQ(warnings, Names{});
    ExpectKept(file, replaced, "Data", "replace");
  }

  static inline std::string Folder;
};

TEST_F(TForeignSheets, FullXlsxSheetContinuesRightAfterIt) {
  ExpectFullSheetContinuesRightAfterIt("full-last-row.xlsx", 1048576);
}

TEST_F(TForeignSheets, FullXlsSheetContinuesRightAfterIt) {
  ExpectFullSheetContinuesRightAfterIt("full-last-row.xls", 65536);
}

// Excel 4 macro sheets, dialog sheets and chart sheets stay as they were, byte for byte in their place, with the
// texts their cells name; every chart, on a chart sheet or embedded in a sheet, names the same fonts, formats and
// sheets and shows the same ranges in LibreOffice; PROTECT records of 4 bytes keep their flags; Replace and
// Append of another sheet go through.
TEST_F(TForeignSheets, MacroDialogAndChartSheetsAndLongPROTECTAreKept) {
  for (const char* file : {"macro-sheet.xls", "dialog-sheet.xls", "chart-sheet.xls", "protect4.xls"}) {
    for (const char* mode : {"replace", "append"}) {
      SCOPED_TRACE(std::string(file) + ", " + mode);
      const std::string book = Copy(file, mode);
      const std::string bytes = test::ReadFile(book);
      std::vector<std::string> warnings;
      EXPECT_EQ(Export(book, "Data", mode, warnings), "(no exception)");
      EXPECT_EQ(warnings, Names{});
      EXPECT_EQ(test::ReadFile(book + ".bak"), bytes) << "the backup is not the user's file";
      ExpectKept(file, book, "Data", mode);
      const std::string data = test::ExcelJudge({"dump", book, "Data"});
      EXPECT_NE(data.find("'pen'"), std::string::npos) << data;
      if (std::string(file) != "protect4.xls") {  // xlrd passes macro sheets by: LibreOffice shows them
        std::string verdict;
        EXPECT_EQ(test::RunPython({kForeignSheets, "libreoffice", Folder + "/made/" + file, book, "Data"}, verdict), 0)
            << verdict;
      }
    }
  }
}

// Rows appended to a sheet kept as it is would be lost: the export says so and leaves the file alone.
TEST_F(TForeignSheets, NothingIsAppendedToAKeptSheet) {
  using TCase = std::tuple<std::string, std::string, std::string>;
  for (const auto& [file, sheet, what] :
       {TCase{"macro-sheet.xls", "Macro1", "an Excel 4 macro sheet, which is kept as it was read"},
        TCase{"dialog-sheet.xls", "Dialog1", "a dialog sheet, which is kept as it was read"},
        TCase{"chart-sheet.xls", "Chart1", "a chart sheet, which holds no rows"}}) {
    SCOPED_TRACE(file);
    const std::string book = Copy(file, "append-to-" + sheet);
    const std::string bytes = test::ReadFile(book);
    std::vector<std::string> warnings;
    EXPECT_EQ(Export(book, sheet, "append", warnings),
              "Can not append to the sheet \"" + sheet + "\" of \"" + book + "\": it is " + what);
    EXPECT_EQ(test::ReadFile(book), bytes);
  }
}

// An Excel 5.0 workbook with a style of its own (STYLE with an 8-bit name) reads; writing it is what is refused.
TEST_F(TForeignSheets, Excel5IsRefusedForWhatItIs) {
  using namespace test::biff;
  const std::string style = Rec(0x0293, W(0x0010) + char(6) + "Accent");
  const std::string cell = Rec(0x0204, W(0) + W(0) + W(15) + W(3) + "old");
  std::string globals = Globals(0x0500, {{"Data", 0}}, style);
  globals.insert(Bof(0x0500, 5).size(), Rec(0x0042, W(1252)));  // CODEPAGE, before the first text
  const size_t boundsheet = globals.find(W(0x0085) + W(11));    // its sheet's BOF follows the globals
  ASSERT_NE(boundsheet, std::string::npos);
  globals.replace(boundsheet + 4, 4, DW(uint32_t(globals.size())));
  const std::string file = Compound(globals + Bof(0x0500, 0x10) + cell + kEof, "Book");
  for (const char* mode : {"replace", "append"}) {
    SCOPED_TRACE(mode);
    const std::string book = Folder + "/excel5-" + mode + ".xls";
    test::WriteFile(book, file);
    EXPECT_EQ(test::SheetNamesOf(book), Names{"Data"});  // a workbook xlrd reads
    std::vector<std::string> warnings;
    EXPECT_EQ(Export(book, "Data", mode, warnings),
              "Can not write file \"" + book + "\": Writing Excel 5.0 files is not available");
    EXPECT_EQ(test::ReadFile(book), file);
  }
}

}  // namespace
}  // namespace lds
