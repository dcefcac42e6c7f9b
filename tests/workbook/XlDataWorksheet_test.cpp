/*
 * Checks the sheet model in memory: what a newly added sheet contains, how the sheet list assigns
 * ids and indexes, and how columns, merged areas, conditional format rules and scenarios answer
 * lookups and bad input. The sheet tests run on one fixture that wires a factory, a style sheet
 * and a shared string table into a sheet list, so the effect of a list call such as Clear can be
 * seen in the other objects. The remaining tests build their object directly.
 */
#include "workbook/XlDataWorksheet.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

// The declaration order matters: SST and Sheets take the addresses of members above them, and
// destruction runs in reverse, so Sheets goes before the objects it points to.
struct TSheetsFixture {
  TXLSClassFactoryImpl Factory;
  TXlDataStyleSheet StyleSheet;
  TXlDataSST SST{&StyleSheet};
  TXlDataWorksheets Sheets{&Factory, &StyleSheet, &SST};
};

TEST(TXlDataWorksheet, NewSheetHasTheSchemaDefaults) {
  TSheetsFixture f;
  TXlDataWorksheet* ws = f.Sheets.Add(-1);
  ASSERT_EQ(ws->SheetViews.Count(), 1);
  const TXlSheetView& v = *ws->SheetViews[0];
  EXPECT_TRUE(v.ShowGridLines);
  EXPECT_TRUE(v.ShowRowColHeaders);
  EXPECT_TRUE(v.ShowZeros);
  EXPECT_EQ(v.ZoomScale, 100);
  EXPECT_EQ(v.ColorId, 64);
  EXPECT_EQ(v.Pane.State, 0);
  EXPECT_EQ(v.Pane.ActivePane, 3);
  EXPECT_FALSE(CellAreaAssigned(v.TopLeftCell));
  const TXlPageMargins& m = ws->PageMargins;
  EXPECT_EQ(std::vector<double>({m.Left, m.Right, m.Top, m.Bottom, m.Header, m.Footer}),
            std::vector<double>({0.7, 0.7, 0.75, 0.75, 0.3, 0.3}));
  const TXlPrintOptions& po = ws->PrintOptions;
  EXPECT_FALSE(po.HorizontalCentered || po.VerticalCentered || po.Headings || po.GridLines);
  EXPECT_TRUE(po.GridLinesSet);
  EXPECT_EQ(ws->PageSetup.PaperSize, 0);
  EXPECT_EQ(ws->PageSetup.HorizontalDpi, 600);
  EXPECT_TRUE(ws->SheetProtection.FormatCells);
  EXPECT_FALSE(ws->SheetProtection.SelectLockedCells);
  EXPECT_EQ(ws->SheetPr.TabColor.ColorType, xcUnassigned);
  EXPECT_EQ(ws->SheetFormatPr.BaseColWidth, 8);
  EXPECT_EQ(ws->DataConsolidate.Function, 8);
  EXPECT_EQ(ws->PhoneticPr.Type, 1);
  EXPECT_EQ(ws->MergedCells->Count(), 0);
  EXPECT_EQ(ws->Hyperlinks->Count(), 0);
  EXPECT_EQ(ws->ConditionalFormats->Count(), 0);
  // A new sheet's used area is not set.
  EXPECT_EQ(ws->GetDimension(), TXLSCellArea());
}

TEST(TXlDataWorksheet, QuotedNamesForFormulas) {
  TSheetsFixture f;
  TXlDataWorksheet* ws = f.Sheets.Add(-1);
  // "Sheet1" stays bare, while a space, an underscore, a non-ASCII letter or an apostrophe brings
  // quotes. In the last case two inner apostrophes become four.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Sheet1", "Sheet1"},
      {"My Data", "'My Data'"},
      {"Daten_2", "'Daten_2'"},
      {"Zo\xc3\xab", "'Zo\xc3\xab'"},
      // An apostrophe inside a quoted name is doubled, or the formula would end the name there.
      {"Bob's", "'Bob''s'"},
      {"a''b", "'a''''b'"},
  };
  for (const auto& [name, quoted] : cases) {
    ws->Name = name;
    EXPECT_EQ(ws->GetQuotedName(), quoted) << name;
  }
}

TEST(TXlDataWorksheets, IdsIndexesAndFind) {
  TSheetsFixture f;
  f.Sheets.Add(-1)->Name = "A";
  f.Sheets.Add(7)->Name = "B";
  EXPECT_EQ(f.Sheets[0]->SheetId, 1);
  EXPECT_EQ(f.Sheets[1]->SheetId, 7);
  TXlDataWorksheet* c = f.Sheets.Insert(0);
  c->Name = "C";
  // The id is 3 although 7 is taken: it matches the sheet count including the new one, not the
  // highest id plus one.
  EXPECT_EQ(c->SheetId, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Sheets[i]->Index, i);
  // The lookup ignores case, and "B" has moved from 1 to 2 because of the insert at the front.
  EXPECT_EQ(f.Sheets.Find("b"), 2);
  EXPECT_EQ(f.Sheets.Find("D"), -1);
  f.Sheets.Delete(0);
  EXPECT_EQ(f.Sheets[0]->Name, "A");
  EXPECT_EQ(f.Sheets[1]->Index, 1);
  // After a delete two sheets can share an id.
  EXPECT_EQ(f.Sheets.Add(-1)->SheetId, 3);
  EXPECT_THROW(f.Sheets.Insert(9), Exception);
}

TEST(TXlDataWorksheets, ClearAlsoEmptiesSharedStringsAndStyles) {
  TSheetsFixture f;
  TXlDataWorksheet* ws = f.Sheets.Add(-1);
  ws->Cells->StoreString(0, 0, "text", 0);
  f.StyleSheet.NumFmts.AddNumFmt("0.000", false);
  // Counted with the added format in place. The check after Clear asks for fewer formats, not for
  // none.
  int formats = f.StyleSheet.NumFmts.Count();
  ASSERT_EQ(f.SST.Count(), 1);
  f.Sheets.Clear();
  EXPECT_EQ(f.Sheets.Count(), 0);
  EXPECT_EQ(f.SST.Count(), 0);
  EXPECT_LT(f.StyleSheet.NumFmts.Count(), formats);
}

TEST(TXlColumns, FindsTheEntryCoveringAColumn) {
  TXlColumns cols;
  for (auto [a, b] : {std::pair{0, 2}, {5, 5}, {10, 20}}) {
    TXlColumn* c = cols.Add(nullptr);
    c->First = a, c->Last = b;
  }
  // The result is the entry's position, not a column: 15 lies in 10 to 20, the third entry, so 2.
  // Columns in a gap, such as 3, give -1.
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {2, 0}, {3, -1}, {5, 1}, {9, -1}, {15, 2}, {21, -1}};
  for (auto [col, want] : cases) EXPECT_EQ(cols.FindCol(col), want) << col;
}

TEST(TXlCfRule, FormulaIndexIsChecked) {
  TXlCfRule rule;
  rule.SerFormulas(2, "A1>0");
  EXPECT_EQ(rule.GetFormulas(2), "A1>0");
  EXPECT_EQ(rule.DataBar.MinLength, 10);
  EXPECT_EQ(rule.IconSet.IconSet, 3);
  for (int bad : {-1, 3}) {
    EXPECT_THROW(rule.GetFormulas(bad), Exception);
    EXPECT_THROW(rule.SerFormulas(bad, "x"), Exception);
  }
}

TEST(TXLSMergedCells, AddAreaTakesItsItemFromTheFactory) {
  TXLSClassFactoryImpl factory;
  TXLSMergedCells merged(&factory);
  // The arguments are zero-based column, row, column, row, so 1, 2, 3, 4 reads as B3:D5.
  TXlMergedCell* m = merged.AddArea(CellAreaFromCoords(1, 2, 3, 4));
  EXPECT_EQ(merged.Count(), 1);
  EXPECT_EQ(m->GetCol1(), 1);
  EXPECT_EQ(m->GetRow2(), 4);
  EXPECT_EQ(merged.GetAsText(), "B3:D5");
}

TEST(TXlScenario, InputCellsFromReferences) {
  TXlScenario s;
  ASSERT_NE(s.AddInputCell("C7"), nullptr);
  EXPECT_EQ(s.InputCells[0]->Col, 2);
  EXPECT_EQ(s.InputCells[0]->Row, 6);
  EXPECT_EQ(s.AddInputCell("not a cell"), nullptr);
}

}  // namespace
}  // namespace lds
