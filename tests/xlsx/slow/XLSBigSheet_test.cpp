// A sheet of a million rows written and counted by openpyxl in read-only mode.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lds
