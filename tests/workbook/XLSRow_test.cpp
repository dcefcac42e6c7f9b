/*
 * Applies formats to a row and to a cell and checks where they land. A row's format is kept in its
 * row record and counted as a use of the format, whereas a cell's format changes the style of a
 * stored cell and leaves its value alone.
 */
#include "workbook/XLSRow.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

TEST(TXLSRow, RowFormatGoesIntoTheRowRecord) {
  TXlDataStyleSheet ss;
  TXlDataSST sst(&ss);
  TXLSCellMMU cells(0, &ss, &sst);
  TXLSRows rows(&ss, &cells);
  TXlXF* xf = ss.XFs.GetItems(ss.XFs.AddXF(std::make_unique<TXlXF>()));
  EXPECT_EQ(rows.GetItems(7).Format, ss.XFs.GetDefaultXF());
  TXLSRow& r = rows.GetItems(7);
  r.Format = xf;
  r.ApplyFormat();
  EXPECT_EQ(RowStyle(cells, 7), xf->Index);
  EXPECT_EQ(RowStyle(cells, 6), 0);
  EXPECT_EQ(rows.GetItems(7).Format, xf);
  EXPECT_EQ(xf->Usage, 1);
  // A row outside the store has no record and no format.
  EXPECT_EQ(RowStyle(cells, 5000), 0);
}

TEST(TXLSCell, ApplyFormatStylesAnExistingCellOnly) {
  TXlDataStyleSheet ss;
  TXlDataSST sst(&ss);
  TXLSCellMMU cells(0, &ss, &sst);
  TXlXF* xf = ss.XFs.GetItems(ss.XFs.AddXF(std::make_unique<TXlXF>()));
  cells.StoreFloat(1, 1, 2.5, 0);
  TXLSCell cell(&ss, &cells);
  cell.Format = xf;
  EXPECT_FALSE(cell.Locate(0, 0));
  // Locate found nothing at this position, so applying must not create a cell there; the lookup
  // below confirms it.
  cell.ApplyFormat();
  EXPECT_FALSE(cells.FindCell(0, 0, cell.Cell));
  EXPECT_TRUE(cell.Locate(1, 1));
  cell.ApplyFormat();
  TXLSCellCursor c;
  cells.FindCell(1, 1, c);
  EXPECT_EQ(cells.GetStyle(c), xf->Index);
  EXPECT_EQ(cells.GetFloat(c), 2.5);
}

}  // namespace
}  // namespace lds
