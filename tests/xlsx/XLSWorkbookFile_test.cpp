// The workbook component: a fresh workbook, reads that follow the content, writes that keep the user's file.
#include "xlsx/XLSWorkbookFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

using Names = std::vector<std::string>;

Names SheetNames(const TXLSWorkbookFile& book) {
  Names names;
  for (int i = 0; i < book.GetCount(); ++i) names.push_back(book.GetItems(i)->GetName());
  return names;
}

TEST(TXLSWorkbookFile, StartsAsOneEmptyXlsxSheet) {
  TXLSWorkbookFile book;
  EXPECT_EQ(book.GetComponentVersion(), "5.20.46");
  EXPECT_EQ(book.GetVersion(), xvExcel2007);
  EXPECT_EQ(SheetNames(book), (Names{"Sheet1"}));
  book.SetVersion(TExcelVersion(5));  // anything but XLS is XLSX
  EXPECT_EQ(book.GetVersion(), xvExcel2007);
  book.ClearSheets(300);
  EXPECT_EQ(book.GetCount(), 255);
  book.ClearSheets(-1);
  EXPECT_EQ(book.GetCount(), 0);
}

TEST(TXLSWorkbookFile, ReadFollowsTheContentAndWritesBackItsFormat) {
  std::string folder = testing::NewTempFolder("component");
  {
    TXLSWorkbookFile book;
    book.GetItems(0)->SetName("Prices");
    book.GetItems(0)->SetAsString(0, 0, "pen");
    book.GetItems(0)->SetAsFloat(1, 0, 1.5);
    book.WriteFile(folder + "/named.xls");  // XLSX mode: a package, whatever the name says
  }
  EXPECT_EQ(test::ExcelJudge({"dump", folder + "/named.xls", "Prices"}), "A1 'pen'\nB1 1.5\n");
  TXLSWorkbookFile again;
  again.SetFilename(folder + "/named.xls");
  again.Read();
  EXPECT_EQ(again.GetVersion(), xvExcel2007);
  EXPECT_EQ(SheetNames(again), (Names{"Prices"}));
  EXPECT_EQ(again.GetItems(0)->GetAsString(0, 0), "pen");
  again.Add()->SetName("More");
  again.Write();
  EXPECT_EQ(test::SheetNamesOf(folder + "/named.xls"), (Names{"Prices", "More"}));
}

// A model whose read failed is never written over anything.
TEST(TXLSWorkbookFile, FailedReadWritesNothing) {
  std::string folder = testing::NewTempFolder("failed-read");
  const std::string damaged = folder + "/damaged.xlsx";
  test::WriteFile(damaged, std::string("PK\3\4 cut short", 15));
  TXLSWorkbookFile book;
  EXPECT_THROW(book.ReadFile(damaged), Exception);
  EXPECT_EQ(test::ErrorText([&] { book.WriteFile(folder + "/other.xlsx"); }),
            "The workbook was not read completely; \"" + folder + "/other.xlsx\" is not written");
  EXPECT_FALSE(std::filesystem::exists(folder + "/other.xlsx"));
  book.ClearSheets(1);  // a fresh model may be written again
  book.WriteFile(folder + "/other.xlsx");
  EXPECT_EQ(test::SheetNamesOf(folder + "/other.xlsx"), (Names{"Sheet1"}));
  EXPECT_THROW(book.ReadFile(folder + "/missing.xlsx"), Exception);
  EXPECT_THROW(book.ReadFile(folder + "/book.xlsb"), Exception);
}

}  // namespace
}  // namespace lds
