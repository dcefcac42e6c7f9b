// Exports into workbooks other programs made (foreign_books.py builds them at test time): the run ends well,
// every sheet it does not write is as it was for openpyxl and xlrd, and the backup is the user's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

const std::string kForeignBooks = std::string(LDS_TEST_DATA_DIR) + "/foreign_books.py";

struct TForeignBook {
  std::string File, Sheet;
};

/// The corpus in a new folder, as the generator lists it.
std::vector<TForeignBook> MakeForeignBooks(const std::string& folder) {
  std::string out;
  EXPECT_EQ(test::RunPython({kForeignBooks, "make", folder}, out), 0) << out;
  std::vector<TForeignBook> books;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t space = line.rfind(' ');
    if (space != std::string::npos) books.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  EXPECT_GE(books.size(), 10u) << out;
  return books;
}

TEST(TForeignWorkbooks, ReplaceAndAppendKeepEverythingElse) {
  const std::string folder = testing::NewTempFolder("foreign");
  const std::vector<TForeignBook> books = MakeForeignBooks(folder + "/made");
  for (const TForeignBook& b : books) {
    for (const char* mode : {"replace", "append"}) {
      SCOPED_TRACE(b.File + ", " + mode);
      const std::string original = folder + "/made/" + b.File;
      const std::string book = folder + "/" + mode + "-" + b.File;
      std::filesystem::copy_file(original, book);
      const std::string bytes = test::ReadFile(book);
      test::TWriterRun run(book, {"name", "n"}, {{"name", ftString}, {"n", ftInteger}}, b.Sheet, 65536,
                           std::string(mode) == "replace" ? "Replace" : "Append");
      std::string error = test::ErrorText([&] {
        run.Writer.BackupFile(false);
        run.Run({{"pen", "1"}, {"ink", "2"}});
      });
      EXPECT_EQ(error, "(no exception)");
      EXPECT_EQ(run.Writer.TakeWarnings(), std::vector<std::string>{});
      EXPECT_EQ(test::ReadFile(book + ".bak"), bytes) << "the backup is not the user's file";
      std::string verdict;
      EXPECT_EQ(test::RunPython({kForeignBooks, "kept", original, book, b.Sheet, mode}, verdict), 0) << verdict;
      const std::string written = test::ExcelJudge({"dump", book, b.Sheet});
      EXPECT_NE(written.find("'pen'"), std::string::npos) << written;
      EXPECT_NE(written.find("'ink'"), std::string::npos) << written;
    }
  }
}

}  // namespace
}  // namespace lds
