/*
 * Checks the object that ties a workbook's parts together: its settings, progress reports,
 * clearing, the calls that bracket reading and writing, table lookup and cell-by-cell direct
 * writing. The tests use a fixture whose manager has already created its data, then change parts
 * through the manager and watch the effect in other parts or in callbacks. The last two tests
 * cover the event cell, first alone and then as the position that the manager moves through an
 * area.
 */
#include "workbook/XlManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "package/xbPUtils.h"

namespace lds {
namespace {

// Manager is declared last because it takes the addresses of the two members above it. CreateData
// runs in the constructor body, since the tests reach straight into parts such as FileData and
// Worksheets.
struct TManagerFixture {
  TManagerFixture() { Manager.CreateData(); }
  TXLSErrorManager Errors;
  TXLSClassFactoryImpl Factory;
  TXlManager Manager{&Factory, &Errors};

  // Puts texts into the core properties as if they had been read from a package. The result of
  // Find is used unchecked, which relies on a new workbook already having both nodes.
  void SetCoreDates(const std::string& created, const std::string& modified) {
    TXbSimpleDOM& core = Manager.FileData->CoreProperties();
    core.Root().Find("cp:coreProperties/dcterms:created")->Text = created;
    core.Root().Find("cp:coreProperties/dcterms:modified")->Text = modified;
  }
  std::string CoreDate(const char* node) {
    return Manager.FileData->CoreProperties().Root().Find(std::string("cp:coreProperties/dcterms:") + node)->Text;
  }
};

TEST(TXlManager, SeparatorsComeFromTheProgramSettings) {
  TManagerFixture f;
  EXPECT_EQ(f.Manager.ArrayColSeparator, ',');
  EXPECT_EQ(f.Manager.ListSeparator, ',');
  EXPECT_EQ(f.Manager.DefaultSeriesName, "Series");
}

TEST(TXlManager, PaperSizeOfTheLocale) {
  // Each row is height, width and expected code. A size that is not recognised, such as 0 by 0,
  // gives 9, the same as 297 by 210.
  const std::vector<std::tuple<int, int, int>> cases = {
      {279, 216, 1}, {356, 216, 5}, {420, 297, 8}, {297, 210, 9}, {0, 0, 9}};
  for (auto [h, w, code] : cases) EXPECT_EQ(TXlManager::PaperSizeFromMillimetres(h, w), code) << h << "x" << w;
  TManagerFixture f;
  EXPECT_NE(f.Manager.DefaultPaperSize, 0);  // the C library always knows a paper size
}

TEST(TXlManager, ProgressIsNotReportedWhileTheMaximumIsZero) {
  TManagerFixture f;
  std::vector<std::tuple<TXLSProgressType, TXLSProgressState, double>> seen;
  f.Manager.OnProgress = [&](TXLSProgressType t, TXLSProgressState s, double v) { seen.emplace_back(t, s, v); };
  f.Manager.BeginProgress(xptCompileFormulas, 0);
  f.Manager.WorkProgress(1);
  f.Manager.EndProgress();
  f.Manager.BeginProgress(xptWriteFile, 4);
  f.Manager.WorkProgress(1);
  // With a maximum of zero only the work step is silent; begin and end still arrive. That makes
  // two events, and the second run adds its begin and one step of 1 / 4 = 0.25.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_tuple(xptCompileFormulas, xpsBegin, 0.0));
  EXPECT_EQ(seen[1], std::make_tuple(xptCompileFormulas, xpsEnd, 1.0));
  EXPECT_EQ(seen[3], std::make_tuple(xptWriteFile, xpsWork, 0.25));
}

TEST(TXlManager, ClearEmptiesThePartsAndKeepsTheSettings) {
  TManagerFixture f;
  f.Manager.FileName = "book.xlsx";
  f.Manager.SetVersion(xvExcel97);
  f.Manager.Worksheets->Add(-1)->Cells->StoreString(0, 0, "x", 0);
  f.Manager.Workbook->WorkbookPr.Date1904 = true;
  f.Manager.XLinks->FileNames.push_back("other.xlsx");
  f.Manager.Clear();
  EXPECT_EQ(f.Manager.Worksheets->Count(), 0);
  EXPECT_EQ(f.Manager.SST->Count(), 0);
  EXPECT_FALSE(f.Manager.Workbook->WorkbookPr.Date1904);
  EXPECT_EQ(f.Manager.XLinks->Count(), 0);
  EXPECT_EQ(f.Manager.FileName, "book.xlsx");
  EXPECT_EQ(f.Manager.Version, xvExcel97);
}

TEST(TXlManager, ReadingFlagBracketsARead) {
  TManagerFixture f;
  bool notified = false;
  f.Manager.OnAfterRead = [&](TXlManager&) { notified = true; };
  f.Manager.BeforeRead();
  EXPECT_TRUE(f.Manager.Reading);
  int idx = f.Manager.SST->AppendString("read text");
  f.Manager.AfterRead();
  EXPECT_FALSE(f.Manager.Reading);
  EXPECT_TRUE(notified);
  EXPECT_EQ(f.Manager.SST->AddString("read text"), idx);  // the lookup knows what the reader appended
}

TEST(TXlManager, NewWorkbookGetsTheWritingTimeAsBothDates) {
  TManagerFixture f;
  TDateTime before = NowUTC();
  f.Manager.BeforeWrite();
  TDateTime created = XmlStrToDateTime(f.CoreDate("created"));
  TDateTime modified = XmlStrToDateTime(f.CoreDate("modified"));
  // TDateTime counts days, so 2.0 / 86400 allows two seconds for the run time and for fractions
  // lost in the text.
  EXPECT_NEAR(created, before, 2.0 / 86400);
  EXPECT_EQ(created, modified);
}

TEST(TXlManager, ReopenedWorkbookKeepsItsCreatedDate) {
  // W3CDTF texts as other programs write them, read without the locale.
  for (const char* text : {"2019-06-01T10:20:30Z", "2019-06-01T10:20:30.123Z", "2019-06-01T12:20:30+02:00",
                           "2019-06-01", " 2001-01-01T00:00:00Z "}) {
    TManagerFixture f;
    f.SetCoreDates(text, "2020-01-01T00:00:00Z");
    f.Manager.BeforeWrite();
    // The text must survive unchanged, with its offset, fraction or blanks, and not merely denote
    // the same time.
    EXPECT_EQ(f.CoreDate("created"), text);
    EXPECT_NE(f.CoreDate("modified"), "2020-01-01T00:00:00Z");
  }
  // A year of 2000 or earlier, or text that is not a date, is replaced.
  for (const char* text : {"2000-12-31T23:59:59Z", "1999-01-01T00:00:00Z", "01.06.2019 10:20", ""}) {
    TManagerFixture f;
    f.SetCoreDates(text, "2020-01-01T00:00:00Z");
    f.Manager.BeforeWrite();
    // Both nodes receive the same writing time, so equality shows the replacement without knowing
    // the clock.
    EXPECT_EQ(f.CoreDate("created"), f.CoreDate("modified")) << text;
  }
  TManagerFixture f;
  f.SetCoreDates("2019-06-01T10:20:30Z", "2019-06-01T10:20:30Z");
  f.Manager.DocProps->Update = false;
  f.Manager.BeforeWrite();
  EXPECT_EQ(f.CoreDate("modified"), "2019-06-01T10:20:30Z");
}

TEST(TXlManager, FindTableLooksThroughTheSheetsInOrder) {
  TManagerFixture f;
  f.Manager.Worksheets->Add(-1);
  TXlDataWorksheet* second = f.Manager.Worksheets->Add(-1);
  second->Tables.Add()->LoadFromString("<table name=\"Other\" ref=\"A1:B2\"/>");
  second->Tables.Add()->LoadFromString("<table name=\"Sales\" ref=\"A1:B2\"/>");
  TXlTables* tables = nullptr;
  int sheet = 0;
  // The name is matched without regard to case. The return value is the position within the
  // sheet's tables, and the sheet's index comes back separately; both are -1 when nothing matches.
  EXPECT_EQ(f.Manager.FindTable("SALES", tables, sheet), 1);
  EXPECT_EQ(tables, &second->Tables);
  EXPECT_EQ(sheet, 1);
  EXPECT_EQ(f.Manager.FindTable("Missing", tables, sheet), -1);
  EXPECT_EQ(sheet, -1);
}

TEST(TXLSEventCell, KindsFollowTheFormulaFlag) {
  TXLSEventCell c;
  EXPECT_EQ(c.Area, (TXLSCellArea{0, 65535, 0, 255}));
  c.SetAsFloat(1.5);
  EXPECT_EQ(c.GetCellType(), xctFloat);
  c.SetFormula("A1+1");
  c.SetAsFloat(2.5);
  EXPECT_EQ(c.GetCellType(), xctFloatFormula);
  c.SetAsString("s");
  EXPECT_EQ(c.GetCellType(), xctStringFormula);
  c.SetAsBoolean(true);
  EXPECT_EQ(c.GetCellType(), xctBooleanFormula);
  c.SetAsError(errNA);
  EXPECT_EQ(c.GetCellType(), xctErrorFormula);
  c.Clear();
  EXPECT_EQ(c.GetCellType(), xctNone);
  EXPECT_FALSE(c.IsFormula);
  EXPECT_EQ(c.GetFormula(), "");
  EXPECT_TRUE(c.SetCellRef("C5"));
  EXPECT_EQ(c.Col, 2);
  EXPECT_EQ(c.Row, 4);
  EXPECT_FALSE(c.SetCellRef("5C"));
  // The area lists rows before columns: rows 2 to 3, columns 1 to 2. Reset goes to the first row
  // but one column before the first, 1 - 1 = 0, so that the next advance lands on the first cell.
  c.Area = {2, 3, 1, 2};
  c.Reset();
  EXPECT_EQ(c.Col, 0);
  EXPECT_EQ(c.Row, 2);
  EXPECT_EQ(c.LastWrittenCol, -1);
}

TEST(TXlManager, DirectWriteWalksTheAreaRowByRow) {
  TManagerFixture f;
  std::vector<std::pair<int, int>> cells;
  f.Manager.OnWriteCell = [&](TXLSEventCell& c) { cells.emplace_back(c.Col, c.Row); };
  TXLSEventCell& ev = f.Manager.EventCell;
  ev.Area = {0, 1, 0, 1};
  ev.Reset();
  // Eight calls for four cells: those past the end of the area must not report a cell.
  for (int i = 0; i < 8; ++i) f.Manager.DoWriteCell(false);
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  ev.Reset();
  // Column 3, row 2 lies outside the area and still passes, so this check is not about bounds. The
  // first call records the position, which makes the second fail.
  ev.Col = 3, ev.Row = 2;
  EXPECT_TRUE(f.Manager.CheckDirectWritePos());
  EXPECT_FALSE(f.Manager.CheckDirectWritePos());  // the same cell again
}

}  // namespace
}  // namespace lds
