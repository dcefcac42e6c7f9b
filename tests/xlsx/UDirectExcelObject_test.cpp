// The sheets of an existing workbook that the Excel page offers.
#include "xlsx/UDirectExcelObject.h"

#include <gtest/gtest.h>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

TEST(TDirectExcelObject, ListsSheetsWithRowsAndTheirHeaders) {
  std::string book = testing::NewTempFolder("listing") + "/listing.xlsx";
  test::ExcelJudge({"make", "listing", book});
  TDirectExcelObject reader;
  reader.LoadFromFile(book);
  EXPECT_EQ(reader.SheetNames.CommaText(), "Data,Summary");  // the empty Sheet3 is left out
  EXPECT_EQ(reader.RowCounts.at("Data"), 3);
  // An empty sheet still has its entry in the maps: at() would throw if the name were missing.
  EXPECT_EQ(reader.RowCounts.at("Sheet3"), 0);
  // 3 rows of Data and 0 of Sheet3 leave 1 for Summary.
  EXPECT_EQ(reader.TotalRows, 4);
  // The blank third header keeps its place, so "price" stays at column 4, where its value is read
  // below.
  EXPECT_EQ(reader.HeaderRows.at("Data")->CommaText(), "id,name,,price");
  EXPECT_EQ(reader.HeaderRows.at("Sheet3")->Count(), 0);
  reader.SetActiveSheet(0);
  // Rows and columns count from 1, sheets from 0.
  EXPECT_EQ(reader.GetCellString(1, 1), "id");
  EXPECT_EQ(reader.GetCellString(2, 4), "1.5");
  EXPECT_EQ(reader.GetCellValue(2, 4).ToDouble(), 1.5);
  reader.SetActiveSheet(1);
  EXPECT_EQ(reader.GetCellString(1, 1), "total");
}

TEST(TDirectExcelObject, UnreadableFileNamesItself) {
  std::string file = testing::NewTempFolder("unreadable") + "/bad.xlsx";
  test::WriteFile(file, "no workbook at all");
  TDirectExcelObject reader;
  std::string message = test::ErrorText([&] { reader.LoadFromFile(file); });
  // rfind from position 0 matches only at the start, which leaves the reason after the colon open.
  EXPECT_EQ(message.rfind("Can not read file \"" + file + "\" as Excel file: ", 0), 0u) << message;
  EXPECT_EQ(reader.SheetNames.Count(), 0);
}

}  // namespace
}  // namespace lds
