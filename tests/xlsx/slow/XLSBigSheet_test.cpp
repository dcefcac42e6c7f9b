// Sheets of many rows, from the cell store and streamed in direct-write mode, counted by openpyxl in read-only
// mode and shown by LibreOffice.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/xlsx/XlsxModelSupport.h"

namespace lds {
namespace {

TEST(TXLSWriteXLSX, MillionRowsAreAllThere) {
  constexpr int Rows = 1000000, Cols = 10;
  test::TBook b;
  TXLSCellMMU& cells = b.Cells();
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Cols; ++c) {
      if (c % 3 == 1)
        cells.StoreString(c, r, "t" + std::to_string(r % 1000), 0);
      else
        cells.StoreFloat(c, r, r * 0.5 + c, 0);
    }
  std::string file = testing::NewTempFolder("big") + "/big.xlsx";
  b.Save(file);
  EXPECT_EQ(test::Peers("count", file), "1000000 10000000\n");
}

// Every cell comes from the write-cell event while the part is written; nothing is stored in the model.
TEST(TXLSWriteXLSX, DirectWriteStreamsEveryCell) {
  constexpr int Rows = 300000, Cols = 10;
  test::TBook b;
  b.Manager->DirectWrite = true;
  TXLSEventCell& ec = b.Manager->EventCell;
  ec.Area = TXLSCellArea{0, Rows - 1, 0, Cols - 1};
  ec.InArea = true;
  b.Manager->OnWriteCell = [](TXLSEventCell& c) {
    switch (c.Col % 4) {
      case 0: c.SetAsFloat(c.Row * 0.25 + c.Col); break;
      case 1: c.SetAsString("t" + std::to_string(c.Row % 977) + " & <x>"); break;
      case 2: c.SetAsBoolean(c.Row % 2 == 0); break;
      default: c.SetAsFloat(-c.Row); break;
    }
  };
  std::string folder = testing::NewTempFolder("direct");
  std::string file = folder + "/direct.xlsx";
  b.Save(file);
  EXPECT_EQ(test::Peers("count", file), "300000 3000000\n");
  ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  std::string out;
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(folder) + " && soffice --headless -env:UserInstallation=file://" +
                                 folder + "/lo-profile --convert-to csv direct.xlsx",
                             &out),
            0)
      << out;
  std::ifstream csv(folder + "/direct.csv");
  std::string line, last;
  int lines = 0;
  while (std::getline(csv, line)) {
    if (lines == 1) {
      EXPECT_EQ(line, "0.25,t1 & <x>,FALSE,-1,4.25,t1 & <x>,FALSE,-1,8.25,t1 & <x>");
    }
    last = line;
    ++lines;
  }
  EXPECT_EQ(lines, Rows);
  EXPECT_EQ(last, "74999.75,t60 & <x>,FALSE,-299999,75003.75,t60 & <x>,FALSE,-299999,75007.75,t60 & <x>") << last;
}

}  // namespace
}  // namespace lds
