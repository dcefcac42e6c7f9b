// Exports into workbooks other programs made (foreign_books.py builds them at test time): the run ends well,
// every sheet it does not write is as it was for openpyxl and xlrd, and the backup is the user's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/xlsx/ExcelTestSupport.h"
#include "xlsx/UDirectExcelObject.h"

namespace lds {
namespace {

const std::string kForeignBooks = std::string(LDS_TEST_DATA_DIR) + "/foreign_books.py";

struct TForeignBook {
  std::string File, Sheet;
};

/// A group of workbooks (foreign_books.py's groups) in a new folder, as the generator lists it.
std::vector<TForeignBook> MakeForeignBooks(const std::string& folder, const std::string& group = "corpus") {
  std::string out;
  EXPECT_EQ(test::RunPython({kForeignBooks, "make", folder, group}, out), 0) << out;
  std::vector<TForeignBook> books;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t space = line.rfind(' ');
    if (space != std::string::npos) books.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  EXPECT_FALSE(books.empty()) << out;
  return books;
}

/// The columns an export appends to the sheet: the first two names of its header row as the workbook's
/// reader finds them (rows go under the cells of their columns' names); "name" and "n" for a sheet
/// without rows, or a workbook lacking it.
std::vector<std::string> ColumnsFor(const std::string& book, const std::string& sheet) {
  TDirectExcelObject reader;
  reader.LoadFromFile(book);
  std::vector<std::string> names;
  if (auto it = reader.HeaderRows.find(sheet); it != reader.HeaderRows.end())
    for (int i = 0; i < it->second->Count() && names.size() < 2; ++i) {
      const std::string& cell = (*it->second)[i];
      if (!cell.empty() && std::find(names.begin(), names.end(), cell) == names.end()) names.push_back(cell);
    }
  return names.empty() ? std::vector<std::string>{"name", "n"} : names;
}

/// Replace and Append of two records into a copy of each book: the run ends well and the peers find
/// everything else as it was (foreign_books.py's verdict `kept`, and `also` where given).
void ExportIntoEach(const std::string& group, size_t atLeast, const std::string& also = "") {
  const std::string folder = testing::NewTempFolder("foreign");
  const std::vector<TForeignBook> books = MakeForeignBooks(folder + "/made", group);
  EXPECT_GE(books.size(), atLeast);
  for (const TForeignBook& b : books) {
    for (const char* mode : {"replace", "append"}) {
      SCOPED_TRACE(b.File + ", " + mode);
      const std::string original = folder + "/made/" + b.File;
      const std::string book = folder + "/" + mode + "-" + b.File;
      std::filesystem::copy_file(original, book);
      const std::string bytes = test::ReadFile(book);
      const bool append = std::string(mode) == "append";
      const std::vector<std::string> names = append ? ColumnsFor(book, b.Sheet) : std::vector<std::string>{"name", "n"};
      std::vector<std::vector<std::string>> records = {{"pen", "1"}, {"ink", "2"}};
      for (auto& record : records) record.resize(names.size());
      test::TWriterRun run(book, names, {{names[0], ftString}, {names.back(), ftInteger}}, b.Sheet, 65536,
                           append ? "Append" : "Replace");
      std::string error = test::ErrorText([&] {
        run.Writer.BackupFile(false);
        run.Run(records);
      });
      EXPECT_EQ(error, "(no exception)");
      std::vector<std::string> warnings = run.Writer.TakeWarnings();
      // A header with cells the rows do not fill says so.
      if (append)
        std::erase_if(warnings, [](const std::string& w) { return w.ends_with("the appended rows leave them empty"); });
      EXPECT_EQ(warnings, std::vector<std::string>{});
      EXPECT_EQ(test::ReadFile(book + ".bak"), bytes) << "the backup is not the user's file";
      std::string verdict;
      EXPECT_EQ(test::RunPython({kForeignBooks, "kept", original, book, b.Sheet, mode}, verdict), 0) << verdict;
      if (!also.empty()) {
        EXPECT_EQ(test::RunPython({kForeignBooks, also, original, book, b.Sheet, mode}, verdict), 0) << verdict;
      }
      const std::string written = test::ExcelJudge({"dump", book, b.Sheet});
      EXPECT_NE(written.find("'pen'"), std::string::npos) << written;
      EXPECT_NE(written.find("'ink'"), std::string::npos) << written;
    }
  }
}

TEST(TForeignWorkbooks, ReplaceAndAppendKeepEverythingElse) { ExportIntoEach("corpus", 10); }

// Kinds of .xlsx content that were changed or refused: sheet-scoped names on a sheet whose position changes,
// plain text before rich-text runs, _x0000_, formula results as inline strings, CDATA, the relationships
// namespace under another prefix, a dialog sheet, a missing styles part, backslashes in entry names.
TEST(TForeignWorkbooks, XlsxKindsKeepWhatTheyHold) { ExportIntoEach("xlsx-kinds", 9); }

// Rich text in inline strings keeps its runs, in the sheet appended to and in the sheets kept: the package's
// runs as python's XML reader finds them, and LibreOffice's.
TEST(TForeignWorkbooks, InlineRichTextKeepsItsRuns) { ExportIntoEach("inline-rich", 1, "libreoffice-runs"); }

// The sheet replaced keeps its place among the others, and what refers to sheets by position (names, print
// areas, the active sheet) stays, in workbooks openpyxl, xlsxwriter, xlwt and LibreOffice made: the sheet written
// last, in the middle, or after one other.
TEST(TForeignWorkbooks, ASheetReplacedKeepsItsPlace) { ExportIntoEach("sheet-places", 9, "places"); }

// An export that can not go where it was sent (a Strict Open XML workbook, rows appended to a dialog sheet)
// is refused with its reason, and the user's file stays as it was.
TEST(TForeignWorkbooks, XlsxRefusedWithTheirReason) {
  const std::string folder = testing::NewTempFolder("refused");
  const std::map<std::string, std::string> reasons = {
      {"strict.xlsx", "is a Strict Open XML workbook, which is not supported"},
      {"append-to-dialog.xlsx", "Can not append to the sheet \"Dialog\""}};
  for (const TForeignBook& b : MakeForeignBooks(folder, "xlsx-refused")) {
    SCOPED_TRACE(b.File);
    const std::string book = folder + "/" + b.File;
    const std::string bytes = test::ReadFile(book);
    test::TWriterRun run(book, {"name"}, {{"name", ftString}}, b.Sheet, 65536, "Append");
    const std::string error = test::ErrorText([&] { run.Run({{"pen"}}); });
    ASSERT_TRUE(reasons.count(b.File)) << b.File;
    EXPECT_NE(error.find(reasons.at(b.File)), std::string::npos) << error;
    EXPECT_NE(error.find(b.File), std::string::npos) << error;
    EXPECT_EQ(test::ReadFile(book), bytes);
  }
}

}  // namespace
}  // namespace lds
