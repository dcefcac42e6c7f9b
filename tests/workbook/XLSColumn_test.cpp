/*
 * Sets formats on single columns through an accessor and checks how the list of column entries,
 * each spanning First to Last, is changed by it. Every test builds a fixture that joins a style
 * sheet, the entry list and the accessor, calls Apply, and then compares the entries. Usage
 * counters of the formats are checked beside them, since adding or splitting entries has to keep
 * those counts right.
 */
#include "workbook/XLSColumn.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

struct TColumnsFixture {
  TColumnsFixture() {
    X = StyleSheet.XFs.GetItems(StyleSheet.XFs.AddXF(std::make_unique<TXlXF>()));
    Y = StyleSheet.XFs.GetItems(StyleSheet.XFs.AddXF(std::make_unique<TXlXF>()));
    Accessor.OnChange = [this](int32_t a, int32_t b) { Changes.emplace_back(a, b); };
  }
  /// Entries as (first, last, format index).
  std::vector<std::tuple<int, int, int>> Entries() const {
    std::vector<std::tuple<int, int, int>> out;
    for (int i = 0; i < Columns.Count(); ++i)
      out.emplace_back(Columns[i]->First, Columns[i]->Last, Columns[i]->Format ? Columns[i]->Format->Index : -1);
    return out;
  }
  void Apply(int col, TXlXF* xf) {
    TXLSColumn& c = Accessor.GetItems(col);
    c.Format = xf;
    c.ApplyFormat();
  }
  // Accessor holds pointers to the two members above it; reverse destruction order ends it first.
  TXlDataStyleSheet StyleSheet;
  TXlColumns Columns;
  TXLSColumns Accessor{&StyleSheet, &Columns};
  TXlXF* X;
  TXlXF* Y;
  std::vector<std::pair<int, int>> Changes;
};

TEST(TXLSColumn, FormatOfAColumnWithoutEntry) {
  TColumnsFixture f;
  f.Apply(3, f.StyleSheet.XFs.GetDefaultXF());
  // Setting the default format where no entry exists adds none and reports no change.
  EXPECT_TRUE(f.Entries().empty());
  f.Apply(3, f.X);
  f.Apply(1, f.Y);
  EXPECT_EQ(f.Entries(), (std::vector<std::tuple<int, int, int>>{{1, 1, f.Y->Index}, {3, 3, f.X->Index}}));
  EXPECT_DOUBLE_EQ(f.Columns[1]->Width, 9.140625);
  EXPECT_EQ(f.X->Usage, 1);
  EXPECT_EQ(f.Accessor.ColumnStyle(3), f.X->Index);
  EXPECT_EQ(f.Accessor.ColumnStyle(2), 0);
  EXPECT_EQ(f.Changes, (std::vector<std::pair<int, int>>{{3, 3}, {1, 1}}));
  f.Apply(3, f.X);  // already so
  EXPECT_EQ(f.X->Usage, 1);
}

TEST(TXLSColumn, SplittingAnEntryKeepsTheNeighboursFormat) {
  TColumnsFixture f;
  TXlColumn* e = f.Columns.Add(f.X);
  e->First = 2, e->Last = 6, e->Width = 20;
  // Counts the entry made by hand, so X starts at 1; cutting 2..6 at column 4 leaves X in 2..3 and
  // 5..6, hence 2 below.
  f.StyleSheet.XFEditor->UseXF(f.X);
  EXPECT_EQ(f.Accessor.GetItems(4).Format, f.X);
  f.Apply(4, f.Y);
  EXPECT_EQ(f.Entries(),
            (std::vector<std::tuple<int, int, int>>{{2, 3, f.X->Index}, {4, 4, f.Y->Index}, {5, 6, f.X->Index}}));
  EXPECT_DOUBLE_EQ(f.Columns[2]->Width, 20);
  EXPECT_EQ(f.X->Usage, 2);
  EXPECT_EQ(f.Y->Usage, 1);
  f.Apply(2, f.Y);
  EXPECT_EQ(f.Entries(), (std::vector<std::tuple<int, int, int>>{
                             {2, 2, f.Y->Index}, {3, 3, f.X->Index}, {4, 4, f.Y->Index}, {5, 6, f.X->Index}}));
  f.Apply(6, f.Y);
  f.Apply(3, f.Y);
  EXPECT_EQ(f.X->Usage, 1);
  EXPECT_EQ(f.Y->Usage, 4);
  for (int col = 2; col <= 6; ++col) EXPECT_EQ(f.Accessor.ColumnStyle(col), col == 5 ? f.X->Index : f.Y->Index);
}

}  // namespace
}  // namespace lds
