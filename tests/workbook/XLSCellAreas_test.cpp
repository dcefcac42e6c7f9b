/*
 * Checks lists of cell areas and references by building them from text, changing them and
 * comparing the text they give back. TCellAreas may cut its areas into pieces, while
 * TSolidCellAreas, used for merged cells, refuses a change that would split one. Text is one-based
 * like A1, but numeric arguments are zero-based, with the column before the row.
 */
#include "workbook/XLSCellAreas.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

TXLSCellArea R(const char* text) {
  TXLSCellArea a;
  AreaStrToCellArea(text, a);
  return a;
}

TEST(TCellAreas, DeleteCutsIntoFourPieces) {
  TCellAreas l;
  l.AddRefText("A1:D4");
  // The strips above and below keep the full width A to D and the side pieces cover just rows 2
  // and 3, so no cell is listed twice.
  l.DeleteArea(R("B2:C3"));
  EXPECT_EQ(l.GetAsText(), "A1:D1 A4:D4 A2:A3 D2:D3");
}

TEST(TCellAreas, TextRoundTrip) {
  TCellAreas l;
  l.AddCell(0, 0);
  l.AddArea(1, 1, 2, 2);
  EXPECT_EQ(l.GetAsText(), "A1 B2:C3");
  TCellAreas m;
  // The double space, the word without a row number and Z0, which names no row, add nothing; the
  // dollar signs are dropped, leaving three areas.
  m.SetAsText("A1 B2:C3  bad Z0 $D$4");
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.GetAsText(), "A1 B2:C3 D4");
  EXPECT_EQ(m.IndexOfArea(1, 1, 2, 2), 1);
  EXPECT_EQ(m.IndexOfCell(2, 1), 1);
  EXPECT_EQ(m.IndexOfCell(9, 9), -1);
  EXPECT_TRUE(m.Intersects(0, 0, 1, 1));
  EXPECT_FALSE(m.Intersects(5, 5, 6, 6));
  EXPECT_EQ(m.AddRefText("Sheet1!A:B")->GetRow2(), 1048575);
}

TEST(TCellAreas, ClipMoveAndCopy) {
  TCellAreas l;
  l.AddRefText("A1:C3");
  l.AddRefText("E5:F6");
  l.AddRefText("Z1");
  TCellArea* last = l.ClipToArea(R("B2:E5"));
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetAsText(), "B2:C3 E5");
  EXPECT_EQ(last, l.Last());

  l.Move(-2, 0);  // B2:C3 becomes A2:A3 after clipping, E5 becomes C5
  EXPECT_EQ(l.GetAsText(), "A2:A3 C5");
  l.Move(-10, 0);
  EXPECT_EQ(l.Count(), 0);

  TCellAreas c;
  c.AddRefText("A1:A2");
  c.CopyArea(R("A1:A2"), 0, 2);  // touches below: absorbed by extending
  EXPECT_EQ(c.GetAsText(), "A1:A4");
  c.CopyArea(R("A1:A1"), 0, 1);  // already covered
  EXPECT_EQ(c.GetAsText(), "A1:A4");
  c.CopyArea(R("A1:A1"), 3, 0);
  EXPECT_EQ(c.GetAsText(), "A1:A4 D1");
}

TEST(TCellAreas, ShiftMovesThePartInsideTheSource) {
  TCellAreas l;
  l.AddRefText("A1:A4");
  l.ShiftArea(R("A3:A4"), 2, 0);
  EXPECT_EQ(l.GetAsText(), "A1:A2 C3:C4");
}

TEST(TSolidCellAreas, MergedAreasAreNeverSplit) {
  TSolidCellAreas l;
  l.AddRefText("A1:D4");
  try {
    l.DeleteArea(R("B2:C3"));
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not change part of a merged cell");
  }
  // Removing the full-width top rows leaves one rectangle, so this is allowed.
  l.DeleteArea(R("A1:D2"));
  EXPECT_EQ(l.GetAsText(), "A3:D4");
  l.DeleteArea(R("A1:Z100"));
  EXPECT_EQ(l.Count(), 0);
}

TEST(TSolidCellAreas, AddingOverlappingAreaMerges) {
  TSolidCellAreas l;
  l.AddRefText("B2:C3");
  // On a solid list ClipToArea joins instead of cutting: B2:C3 and A1:B2 share B2, so both become
  // their bounding area A1:C3.
  l.ClipToArea(R("A1:B2"));
  EXPECT_EQ(l.GetAsText(), "A1:C3");
  l.ClipToArea(R("E5"));
  EXPECT_EQ(l.GetAsText(), "A1:C3 E5");
}

TEST(TSolidCellAreas, RowsBeyond65535AreKept) {
  TSolidCellAreas l;
  l.AddArea(0, 70000, 3, 80000);
  l.DeleteArea(CellAreaFromCoords(0, 70000, 3, 70010));
  EXPECT_EQ(l[0]->GetRow1(), 70011);
  EXPECT_EQ(l[0]->GetRow2(), 80000);
}

TEST(TSolidCellAreas, CopyAndShift) {
  TSolidCellAreas l;
  l.AddRefText("A1:B2");
  l.CopyArea(R("A1:B2"), 0, 1);  // would overlap the source
  EXPECT_TRUE(l.CopyFailed);
  EXPECT_EQ(l.Count(), 1);
  l.CopyArea(R("A1:B2"), 0, 5);
  EXPECT_FALSE(l.CopyFailed);
  EXPECT_EQ(l.GetAsText(), "A1:B2 A6:B7");
  EXPECT_THROW(l.Move(1, 1), EXLSError);
  // Inserting two rows at row 4 moves the lower area down and leaves the upper one.
  l.ShiftArea(CellAreaFromCoords(0, 3, XLS_MAXCOL, XLS_MAXROW - 2), 0, 2);
  // Zero-based rows 5 and 6 became 7 and 8; a source starting at row 8 would take just the lower
  // half of that area.
  EXPECT_EQ(l.GetAsText(), "A1:B2 A8:B9");
  // Inserting rows inside a merged area would split it.
  EXPECT_THROW(l.ShiftArea(CellAreaFromCoords(0, 8, XLS_MAXCOL, XLS_MAXROW - 2), 0, 1), EXLSError);
}

TEST(TCellRefs, ReferencesFromText) {
  TCellRefs refs;
  TCellRef* r = refs.Add("C7");
  EXPECT_EQ(r->Col, 2);
  EXPECT_EQ(r->Row, 6);
  EXPECT_EQ(r->GetAsText(), "C7");
  // Unreadable text still adds an entry, so indexes 0 and 1 exist and 2 throws.
  TCellRef* bad = refs.Add("??");
  EXPECT_EQ(bad->Col, 0);
  EXPECT_EQ(refs.Count(), 2);
  EXPECT_THROW(refs.GetItems(2), Exception);
}

}  // namespace
}  // namespace lds
