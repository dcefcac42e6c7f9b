// Every workbook and sheet feature of a user's workbook: held by the model after reading, written back so that
// the peers see the same, changed through the model, and what no record holds kept byte for byte.
#include "xlsx/XLSSettingsXLSX.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/xlsx/XlsxModelSupport.h"
#include "tests/xlsx/XlsxTestSupport.h"

namespace lds {
namespace {

using test::Quote;

// Builds the shared fixture folder on the first call; later calls in the same process get the same
// path. A failing script is recorded with ADD_FAILURE, because a fatal assertion needs a function
// returning void and this lambda returns a string. The path comes back even then, so the calling
// test goes on and reports the missing workbook in its own way.
const std::string& Fixtures() {
  static std::string folder = [] {
    std::string f = testing::NewTempFolder("xlsx-features");
    std::string out;
    // The script's output is captured so that it can be shown with the failure; on success it is
    // dropped.
    if (test::RunCommand(test::Python() + " " + test::kXlsxData + "/xlsx_peers.py fixtures " + Quote(f), &out) != 0)
      ADD_FAILURE() << "xlsx_peers.py fixtures failed: " << out;
    return f;
  }();
  return folder;
}

// The tests share this workbook, so they read it and save their results to folders of their own.
// Writing to it in place would change what later tests see.
std::string Features() { return Fixtures() + "/features.xlsx"; }

// unzip -p sends the bare bytes of one entry to standard output, which is what lets callers
// compare parts byte for byte. A failing unzip is a non-fatal failure, so callers still get
// whatever was captured.
std::string Part(const std::string& file, const std::string& part) {
  std::string out;
  EXPECT_EQ(test::RunCommand("unzip -p " + Quote(file) + " " + Quote(part), &out), 0) << file << " " << part;
  return out;
}

// Turns an area into reference text so that expectations read like ranges. One cell comes out
// without a colon, as "B2", and a block as "A1:D20".
std::string Area(const TXLSCellArea& a) { return CellAreaToAreaStr(a); }

// ---- the model after reading: one row per element of the settings tables

struct TRow {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores. This is why the rows for the chart sheet carry a prefix:
  // plain "sheetPr" is already taken.
  const char* Element;
  // Runs on a book shared with the other rows, so a check may read but must not change the model,
  // although the reference is not const.
  std::function<void(TXlManager&)> Check;
};

// Sheets are counted from zero and the item is dereferenced at once, so a book without sheets
// would crash here instead of failing an expectation.
TXlDataWorksheet& Report(TXlManager& m) { return *m.Worksheets->GetItems(0); }
TXlDataWorksheet& Chart(TXlManager& m) { return *m.Worksheets->GetItems(2); }

// The rows do not depend on each other and may stand in any order. An ASSERT inside a lambda
// leaves just that lambda, which ends the row; it is used for counts, so that a short list fails
// cleanly before it is indexed.
const TRow kRows[] = {
    {"fileVersion",
     [](TXlManager& m) {
       const TXlFileVersion& v = m.Workbook->FileVersion;
       EXPECT_EQ(v.GetAppName(), "xl");
       EXPECT_EQ(v.GetLastEdited(), "7");
       EXPECT_EQ(v.GetLowestEdited(), "6");
       EXPECT_EQ(v.GetRupBuild(), "22228");
       EXPECT_EQ(v.GetCodeName(), "{C0DE0000-0000-0000-0000-000000000000}");
     }},
    {"fileSharing",
     [](TXlManager& m) {
       const TXlFileSharing& f = m.Workbook->FileSharing;
       EXPECT_TRUE(f.ReadOnlyRecommended);
       EXPECT_EQ(f.UserName, "Ann");
       EXPECT_EQ(f.ReservationPassword, 0xCC1A);
     }},
    {"workbookPr", [](TXlManager& m) { EXPECT_FALSE(m.Workbook->WorkbookPr.Date1904); }},
    {"workbookProtection",
     [](TXlManager& m) {
       const TXlWorkbookProtection& p = m.Workbook->WorkbookProtection;
       EXPECT_TRUE(p.LockStructure);
       EXPECT_TRUE(p.LockWindows);
       EXPECT_FALSE(p.LockRevision);
       EXPECT_EQ(p.WorkbookHash.AlgorithmName, "SHA-512");
       EXPECT_EQ(p.WorkbookHash.HashValue, "aGFzaA==");
       EXPECT_EQ(p.WorkbookHash.SaltValue, "c2FsdA==");
       EXPECT_EQ(p.WorkbookHash.SpinCount, 100000);
       // The hash read for the workbook must not turn up as the revisions' hash as well.
       EXPECT_TRUE(p.RevisionsHash.Empty());
     }},
    {"bookViews",
     [](TXlManager& m) {
       ASSERT_EQ(m.Workbook->BookViews.Count(), 1);
       EXPECT_EQ(m.Workbook->BookViews[0]->TabRatio, 600);
     }},
    {"functionGroups",
     [](TXlManager& m) {
       const TXlFunctionGroups& g = m.Workbook->FunctionGroups;
       // The number of built-in groups is an attribute of its own. GetCount covers the named
       // groups alone, hence 17 here and 1 below.
       EXPECT_EQ(g.BuiltInGroupCount, 17);
       ASSERT_EQ(g.GetCount(), 1);
       EXPECT_EQ(g.GetItems(0), "Mine");
     }},
    {"calcPr",
     [](TXlManager& m) {
       EXPECT_EQ(m.Workbook->CalcPr.CalcId, 124519);
       EXPECT_TRUE(m.Workbook->CalcPr.FullCalcOnLoad);
     }},
    {"oleSize", [](TXlManager& m) { EXPECT_EQ(Area(m.Workbook->OleSize), "A1:D20"); }},
    {"customWorkbookViews",
     [](TXlManager& m) {
       ASSERT_EQ(m.Workbook->CustomWorkbookViews.Count(), 1);
       const TXlCustomWorkbookView& v = *m.Workbook->CustomWorkbookViews[0];
       EXPECT_EQ(v.Name, "Mine");
       EXPECT_EQ(v.Guid, "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
       EXPECT_TRUE(v.Maximized);
       EXPECT_EQ(v.WindowWidth, 800);
       EXPECT_EQ(v.WindowHeight, 600);
       EXPECT_EQ(v.TabRatio, 500);
       EXPECT_EQ(v.ActiveSheetId, 1);
       EXPECT_EQ(v.ShowComments, 0);  // commNone
       EXPECT_TRUE(v.ShowFormulaBar);
     }},
    {"smartTagPr",
     [](TXlManager& m) {
       EXPECT_TRUE(m.Workbook->SmartTagPr.Embed);
       // Named choices are held as their place in the schema's list, counted from zero: all, none,
       // noIndicator gives 2. The same counting gives the other numbers in this table that have a
       // name beside them.
       EXPECT_EQ(m.Workbook->SmartTagPr.Show, 2);  // noIndicator
     }},
    {"smartTagTypes",
     [](TXlManager& m) {
       ASSERT_EQ(m.Workbook->SmartTagTypes.Count(), 1);
       EXPECT_EQ(m.Workbook->SmartTagTypes[0]->Name, "PersonName");
       EXPECT_EQ(m.Workbook->SmartTagTypes[0]->Url, "http://example.com/tags");
     }},
    {"webPublishing",
     [](TXlManager& m) {
       const TXlWebPublishing& w = m.Workbook->WebPublishing;
       EXPECT_FALSE(w.Css);
       EXPECT_TRUE(w.Thicket);
       EXPECT_EQ(w.TargetScreenSize, 4);  // 1024x768
       EXPECT_EQ(w.Dpi, 120);
       EXPECT_EQ(w.CodePage, 1252);
     }},
    {"fileRecoveryPr",
     [](TXlManager& m) {
       // The element may occur more than once in a workbook, so the model holds a list. The two
       // records set different flags, which would show if they were merged or swapped.
       ASSERT_EQ(m.Workbook->FileRecoveryPrs.Count(), 2);
       EXPECT_FALSE(m.Workbook->FileRecoveryPrs[0]->AutoRecover);
       EXPECT_TRUE(m.Workbook->FileRecoveryPrs[0]->CrashSave);
       EXPECT_TRUE(m.Workbook->FileRecoveryPrs[1]->AutoRecover);
       EXPECT_TRUE(m.Workbook->FileRecoveryPrs[1]->RepairLoad);
     }},
    {"webPublishObjects",
     [](TXlManager& m) {
       ASSERT_EQ(m.Workbook->WebPublishObjects.Count(), 1);
       const TXlWebPublishObject& o = *m.Workbook->WebPublishObjects[0];
       EXPECT_EQ(o.Id, 7);
       EXPECT_EQ(o.DivId, "Book_7");
       EXPECT_EQ(o.SourceObject, "Report");
       EXPECT_EQ(o.DestinationFile, "book.htm");
       EXPECT_EQ(o.Title, "T");
     }},
    {"sheetPr",
     [](TXlManager& m) {
       const TXlSheetPr& p = Report(m).SheetPr;
       EXPECT_EQ(p.CodeName, "ReportCode");
       EXPECT_EQ(p.TabColor.ColorType, xcARGB);
       // The alpha byte comes first: FF is opaque, then red 10, green 72 and blue BA.
       EXPECT_EQ(p.TabColor.ARGB, 0xFF1072BAu);
       EXPECT_TRUE(p.PageSetupPr.FitToPage);
     }},
    // The used area is that of the cells (the merged area reaching column I holds none there).
    {"dimension", [](TXlManager& m) { EXPECT_EQ(Area(Report(m).GetDimension()), "A1:H11"); }},
    {"sheetViews",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).SheetViews.Count(), 1);
       const TXlSheetView& v = *Report(m).SheetViews[0];
       EXPECT_FALSE(v.ShowGridLines);
       EXPECT_EQ(v.ZoomScale, 85);
       EXPECT_TRUE(v.Pane.Present);
       EXPECT_EQ(Area(v.Pane.TopLeftCell), "B2");
       EXPECT_EQ(v.Pane.State, 1);  // frozen
       // A view with panes can have a selection for each pane, so the view holds a list and not a
       // single selection.
       EXPECT_EQ(v.Selections.Count(), 3);
     }},
    {"sheetFormatPr",
     [](TXlManager& m) {
       EXPECT_EQ(Report(m).SheetFormatPr.DefaultRowHeight, 360);
       EXPECT_TRUE(Report(m).SheetFormatPr.CustomHeight);
     }},
    {"sheetCalcPr", [](TXlManager& m) { EXPECT_TRUE(Report(m).SheetCalcPr.FullCalcOnLoad); }},
    {"sheetProtection",
     [](TXlManager& m) {
       const TXlSheetProtection& p = Report(m).SheetProtection;
       EXPECT_TRUE(p.Sheet);
       EXPECT_EQ(p.Password, 0xDAA7);
       EXPECT_FALSE(p.FormatCells);
       EXPECT_FALSE(p.Sort);
       EXPECT_TRUE(p.SelectLockedCells);
       EXPECT_TRUE(p.InsertRows);
     }},
    {"protectedRanges",
     [](TXlManager& m) {
       const TXlProtectedRanges& r = Report(m).ProtectedRanges;
       // The two ranges cover both forms of protection: the first has the short numeric password,
       // the second a named hash algorithm with a spin count.
       ASSERT_EQ(r.Count(), 2);
       EXPECT_EQ(r[0]->Name, "Editable");
       EXPECT_EQ(r[0]->Password, 0xCC1A);
       // A list of areas reads as the file's sqref text does, with a space between the areas and
       // their order kept.
       EXPECT_EQ(r[0]->Areas.GetAsText(), "A2:B5 D2");
       EXPECT_EQ(r[1]->Hash.AlgorithmName, "SHA-512");
       EXPECT_EQ(r[1]->Hash.SpinCount, 100000);
     }},
    {"scenarios",
     [](TXlManager& m) {
       const TXlScenarios& s = Report(m).Scenarios;
       ASSERT_EQ(s.Count(), 2);
       EXPECT_EQ(s.Current, 0);
       EXPECT_EQ(s.Sqref.GetAsText(), "B2");
       EXPECT_EQ(s[0]->Name, "High");
       EXPECT_TRUE(s[0]->Locked);
       EXPECT_EQ(s[0]->User, "Ann");
       EXPECT_EQ(s[0]->Comment, "best case");
       ASSERT_EQ(s[1]->InputCells.Count(), 1);
       // The input value is held as text, so it is compared with a string although it looks like a
       // number.
       EXPECT_EQ(s[1]->InputCells[0]->Value, "1");
       EXPECT_EQ(s[1]->InputCells[0]->NumFmtId, 2);
       EXPECT_TRUE(s[1]->Hidden);
     }},
    {"autoFilter",
     [](TXlManager& m) {
       // The six columns use six kinds of criteria, in order: value list, custom comparison, top
       // ten, dynamic, colour and icon. A fault in reading one kind therefore shows at its own
       // column.
       const TXLSAutofilter& f = *Report(m).Autofilter;
       EXPECT_EQ(Area(f.Ref), "A1:F11");
       ASSERT_EQ(f.Columns.Count(), 6);
       // A value list can ask for blanks, for plain values and for date groups at once, so the
       // three are held side by side.
       EXPECT_TRUE(f.Columns[0]->Filters.Blank);
       EXPECT_EQ(f.Columns[0]->Filters.Values, (std::vector<std::string>{"item1", "item2"}));
       ASSERT_EQ(f.Columns[0]->Filters.DateGroupItems.size(), 1u);
       EXPECT_EQ(f.Columns[0]->Filters.DateGroupItems[0].Year, 2024);
       EXPECT_FALSE(f.Columns[1]->ShowButton);
       EXPECT_TRUE(f.Columns[1]->CustomFilters.And);
       ASSERT_EQ(f.Columns[1]->CustomFilters.Items.size(), 2u);
       EXPECT_EQ(f.Columns[1]->CustomFilters.Items[1].Val, "9");
       EXPECT_TRUE(f.Columns[2]->Top10.Present);
       // Top is false, so the criterion picks from the bottom end of the column.
       EXPECT_FALSE(f.Columns[2]->Top10.Top);
       EXPECT_EQ(f.Columns[2]->Top10.Val, 20);
       EXPECT_EQ(f.Columns[3]->DynamicFilter.Type, 1);  // aboveAverage
       EXPECT_EQ(f.Columns[4]->ColorFilter.DxfId, 0);
       // False means that the filter goes by the font colour and not by the fill. DxfId 0 above is
       // a real index to the first differential format, not a sign of absence.
       EXPECT_FALSE(f.Columns[4]->ColorFilter.CellColor);
       EXPECT_EQ(f.Columns[5]->IconFilter.IconId, 1);
       // This sort state sits inside the filter and is separate from the sheet's own one, which
       // the next row checks.
       ASSERT_EQ(f.SortState.Conditions.Count(), 1);
       EXPECT_TRUE(f.SortState.Conditions[0]->Descending);
     }},
    {"sortState",
     [](TXlManager& m) {
       const TXlSortState& s = Report(m).SortState;
       EXPECT_TRUE(s.CaseSensitive);
       EXPECT_EQ(Area(s.Ref), "A2:C11");
       ASSERT_EQ(s.Conditions.Count(), 3);
       EXPECT_EQ(s.Conditions[1]->SortBy, 3);  // icon
       EXPECT_EQ(s.Conditions[1]->IconId, 2);
       // The custom order is one string with commas between its entries, not a list.
       EXPECT_EQ(s.Conditions[2]->CustomList, "item1,item2");
     }},
    {"dataConsolidate",
     [](TXlManager& m) {
       const TXlDataConsolidate& d = Report(m).DataConsolidate;
       EXPECT_EQ(d.Function, 0);  // average
       EXPECT_TRUE(d.LeftLabels);
       EXPECT_TRUE(d.TopLabels);
       ASSERT_EQ(d.DataRefs.Count(), 1);
       EXPECT_EQ(d.DataRefs[0]->Sheet, "Data");
       EXPECT_EQ(Area(d.DataRefs[0]->Ref), "A1:C11");
     }},
    {"customSheetViews",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).CustomSheetViews.Count(), 1);
       // A custom view carries its own copy of many sheet settings. The values differ from the
       // sheet's on purpose where it matters: the header is "&CView" against "&CReport", the
       // filter A1:C11 against A1:F11, so reading one into the other would be noticed.
       const TXlCustomSheetView& v = *Report(m).CustomSheetViews[0];
       EXPECT_EQ(v.Guid, "{11111111-2222-3333-4444-555555555555}");
       EXPECT_EQ(v.Scale, 85);
       EXPECT_FALSE(v.ShowGridLines);
       EXPECT_TRUE(v.FitToPage);
       EXPECT_EQ(v.State, 1);
       EXPECT_EQ(Area(v.TopLeftCell), "B3");
       EXPECT_EQ(v.Pane.State, 1);
       EXPECT_EQ(v.Selection.ActiveCol, 2);
       ASSERT_EQ(v.RowBreaks.Count(), 1);
       EXPECT_EQ(v.RowBreaks[0]->Id, 4);
       EXPECT_EQ(v.PageMargins.Header, 0.4);
       EXPECT_TRUE(v.PrintOptions.GridLines);
       EXPECT_EQ(v.PageSetup.Orientation, 2);
       EXPECT_EQ(v.HeaderFooter.OddHeader, "&CView");
       EXPECT_EQ(Area(v.AutoFilter.Ref), "A1:C11");
     }},
    {"mergeCells", [](TXlManager& m) { EXPECT_EQ(Report(m).MergedCells->GetAsText(), "H3:I4"); }},
    {"phoneticPr",
     [](TXlManager& m) {
       EXPECT_EQ(Report(m).PhoneticPr.FontId, 1);
       EXPECT_EQ(Report(m).PhoneticPr.Type, 3);  // noConversion
     }},
    {"conditionalFormatting",
     [](TXlManager& m) {
       const TXLSConditionalFormats& c = *Report(m).ConditionalFormats;
       // The indexes below follow the order of the formats in the file, so a format added to the
       // fixture before the others would shift them.
       ASSERT_EQ(c.Count(), 7);
       const TXlCfRule& cellIs = *c[0]->Rules[0];
       EXPECT_EQ(c[0]->Areas.GetAsText(), "C2:C11");
       EXPECT_EQ(cellIs.Kind, 1);
       EXPECT_EQ(cellIs.Operator, 6);  // between
       EXPECT_TRUE(cellIs.StopIfTrue);
       // Formulas are counted from zero, so this is the upper bound of the "between" rule. The
       // lower bound, at index 0, is 2, as the text expected in the ChangedThroughTheModel test
       // shows.
       EXPECT_EQ(cellIs.GetFormulas(1), "10");
       EXPECT_EQ(cellIs.DxfId, 0);
       // Two rules on the same range stay together under one format, each with settings of its own
       // kind.
       ASSERT_EQ(c[1]->Rules.Count(), 2);
       EXPECT_EQ(c[1]->Rules[0]->ColorScale.Values.size(), 3u);
       EXPECT_EQ(c[1]->Rules[0]->ColorScale.Colors[1].ARGB, 0xFFFFEB84u);
       EXPECT_FALSE(c[1]->Rules[1]->AboveAverage);
       // Together with the line above this means "at or below the average"; StdDev then moves the
       // limit by one standard deviation.
       EXPECT_TRUE(c[1]->Rules[1]->EqualAverage);
       EXPECT_EQ(c[1]->Rules[1]->StdDev, 1);
       EXPECT_EQ(c[2]->Rules[0]->DataBar.MinLength, 5);
       EXPECT_FALSE(c[2]->Rules[0]->DataBar.ShowValue);
       EXPECT_EQ(c[2]->Rules[0]->DataBar.Values[0].Value, "1");
       EXPECT_EQ(c[3]->Rules[0]->IconSet.IconSet, 13);  // 5Arrows
       EXPECT_TRUE(c[3]->Rules[0]->IconSet.Reverse);
       // A set of five icons needs five thresholds, one for each icon.
       EXPECT_EQ(c[3]->Rules[0]->IconSet.Values.size(), 5u);
       // The areas keep the order of the file: A2 stays behind F2:F11 and is not sorted to the
       // front.
       EXPECT_EQ(c[4]->Areas.GetAsText(), "F2:F11 A2");
       EXPECT_EQ(c[4]->Rules[0]->Rank, 3);
       EXPECT_TRUE(c[4]->Rules[0]->Bottom);
       EXPECT_TRUE(c[4]->Rules[0]->Percent);
       EXPECT_EQ(c[5]->Rules[0]->Text, "item1");
       EXPECT_EQ(c[6]->Rules[0]->TimePeriod, 8);  // lastWeek
     }},
    {"dataValidations",
     [](TXlManager& m) {
       const TXLSDataValidations& d = *Report(m).DataValidations;
       // The prompt switch and the window position belong to the collection itself, not to a
       // single validation.
       EXPECT_TRUE(d.DisablePrompts);
       EXPECT_EQ(d.XWindow, 10);
       EXPECT_EQ(d.YWindow, 20);
       ASSERT_EQ(d.Count(), 2);
       EXPECT_EQ(d[0]->Type, 1);        // whole
       EXPECT_EQ(d[0]->ErrorStyle, 1);  // warning
       EXPECT_TRUE(d[0]->AllowBlank);
       // The upper bound of a "between" check; Formula1 holds the lower one.
       EXPECT_EQ(d[0]->Formula2, "100");
       EXPECT_EQ(d[0]->ErrorTitle, "Range");
       EXPECT_EQ(d[0]->Error, "1 to 100");
       EXPECT_EQ(d[0]->PromptTitle, "Qty");
       EXPECT_EQ(d[0]->Prompt, "Quantity");
       EXPECT_EQ(d[1]->Areas.GetAsText(), "F2:F11 H1");
       EXPECT_TRUE(d[1]->ShowDropDown);
       EXPECT_EQ(d[1]->ImeMode, 4);  // hiragana
       // A literal list is a formula in the form of a string constant, so its quotes are part of
       // the text. Without them it would read as a reference or a name.
       EXPECT_EQ(d[1]->Formula1, "\"a,b,c\"");
     }},
    {"hyperlinks", [](TXlManager& m) { EXPECT_EQ(Report(m).Hyperlinks->Count(), 1); }},
    {"printOptions", [](TXlManager& m) { EXPECT_TRUE(Report(m).PrintOptions.GridLines); }},
    {"pageMargins", [](TXlManager& m) { EXPECT_EQ(Report(m).PageMargins.Left, 0.25); }},
    {"pageSetup",
     [](TXlManager& m) {
       EXPECT_EQ(Report(m).PageSetup.PaperSize, 9);
       EXPECT_EQ(Report(m).PageSetup.Orientation, 2);
     }},
    {"headerFooter", [](TXlManager& m) { EXPECT_EQ(Report(m).HeaderFooter.OddHeader, "&CReport"); }},
    {"rowBreaks",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).RowBreaks.Count(), 2);
       EXPECT_TRUE(Report(m).RowBreaks[0]->Man);
       EXPECT_FALSE(Report(m).RowBreaks[1]->Man);
       EXPECT_EQ(Report(m).RowBreaks[1]->Id, 8);
     }},
    {"colBreaks",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).ColBreaks.Count(), 1);
       EXPECT_EQ(Report(m).ColBreaks[0]->Id, 2);
     }},
    {"cellWatches",
     [](TXlManager& m) {
       // The watched cells are held under the name CellRefs, which differs from the name of the
       // element.
       ASSERT_EQ(Report(m).CellRefs.Count(), 1);
       EXPECT_EQ(Report(m).CellRefs.GetItems(0)->GetAsText(), "C5");
     }},
    {"ignoredErrors",
     [](TXlManager& m) {
       const TXlIgnoredErrors& e = Report(m).IgnoredErrors;
       ASSERT_EQ(e.Count(), 2);
       EXPECT_EQ(e[0]->Areas.GetAsText(), "A2:A11");
       // Flags follows the order of the attributes in the schema: evalError, twoDigitTextYear,
       // numberStoredAsText, formula. Index 2 is therefore the number stored as text.
       EXPECT_TRUE(e[0]->Flags[2]);  // number stored as text
       EXPECT_TRUE(e[1]->Flags[0]);  // evaluation error
       EXPECT_TRUE(e[1]->Flags[3]);  // formula
       // Index 1 lies between two flags that are set, so a mapping shifted by one place would fail
       // here.
       EXPECT_FALSE(e[1]->Flags[1]);
     }},
    {"smartTags",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).SmartTags.Count(), 1);
       // Three levels are checked: the cell, the tags on it, and the properties of a tag, which
       // hold the value.
       const TXlCellSmartTags& t = *Report(m).SmartTags[0];
       EXPECT_EQ(t.Ref.GetAsText(), "A3");
       ASSERT_EQ(t.Tags.Count(), 1);
       ASSERT_EQ(t.Tags[0]->Properties.Count(), 1);
       EXPECT_EQ(t.Tags[0]->Properties[0]->Value, "item2");
     }},
    {"oleObjects",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).OleObjects.Count(), 1);
       const TXlOleObject& o = *Report(m).OleObjects[0];
       EXPECT_EQ(o.ProgId, "Paint.Picture");
       EXPECT_EQ(o.DvAspect, 1);   // icon
       EXPECT_EQ(o.OleUpdate, 1);  // on call
       EXPECT_EQ(o.Link, "pic.bmp");
       EXPECT_TRUE(o.AutoLoad);
       EXPECT_EQ(o.ShapeId, 1025);
     }},
    {"webPublishItems",
     [](TXlManager& m) {
       ASSERT_EQ(Report(m).WebPublishItems.Count(), 1);
       const TXlWebPublishItem& w = *Report(m).WebPublishItems[0];
       EXPECT_EQ(w.Id, 5);
       EXPECT_EQ(w.SourceType, 3);  // range
       EXPECT_EQ(Area(w.SourceRef), "A1:C11");
       EXPECT_TRUE(w.AutoRepublish);
     }},
    // The chartsheet table.
    {"chartsheetSheetPr",
     [](TXlManager& m) {
       // A chart sheet has the same type as a data sheet and is told apart by this flag. The check
       // is fatal because the settings below mean little if the third sheet is of another kind.
       ASSERT_TRUE(Chart(m).IsChartSheet);
       EXPECT_EQ(Chart(m).SheetPr.CodeName, "ChartCode");
       EXPECT_EQ(Chart(m).SheetPr.TabColor.ARGB, 0xFF00FF00u);
     }},
    {"chartsheetSheetViews",
     [](TXlManager& m) {
       ASSERT_EQ(Chart(m).SheetViews.Count(), 1);
       EXPECT_EQ(Chart(m).SheetViews[0]->ZoomScale, 80);
       // Fitting to the window does not replace the stored zoom; both are held, so the scale of 80
       // above is still there.
       EXPECT_TRUE(Chart(m).SheetViews[0]->ZoomToFit);
     }},
    {"chartsheetSheetProtection",
     [](TXlManager& m) {
       EXPECT_TRUE(Chart(m).SheetProtection.Sheet);
       EXPECT_TRUE(Chart(m).SheetProtection.Objects);
       EXPECT_EQ(Chart(m).SheetProtection.Password, 0xCF75);
     }},
    {"chartsheetPageMargins", [](TXlManager& m) { EXPECT_EQ(Chart(m).PageMargins.Left, 0.4); }},
    {"chartsheetHeaderFooter", [](TXlManager& m) { EXPECT_EQ(Chart(m).HeaderFooter.OddHeader, "&CChart head"); }},
    {"chartsheetWebPublishItems",
     [](TXlManager& m) {
       ASSERT_EQ(Chart(m).WebPublishItems.Count(), 1);
       EXPECT_EQ(Chart(m).WebPublishItems[0]->SourceType, 4);  // chart
       EXPECT_EQ(Chart(m).WebPublishItems[0]->SourceObject, "Chart 1");
     }},
};

// Makes a test of each table row, so that one wrong setting is reported under its own element and
// the others still run.
class TXLSSettingsModel : public ::testing::TestWithParam<TRow> {};

TEST_P(TXLSSettingsModel, HoldsTheSettingAfterReading) {
  // Loaded once, by whichever row runs first, so a filtered run of a single row works as well. The
  // book is not deleted and stays valid until the process ends.
  static test::TBook* book = [] {
    auto* b = new test::TBook;
    b->Load(Features());
    return b;
  }();
  GetParam().Check(*book->Manager);
}

INSTANTIATE_TEST_SUITE_P(Elements, TXLSSettingsModel, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<TRow>& i) { return std::string(i.param.Element); });

// ---- read, written, read and written again: the peers see the same settings and cells

std::string LibreOfficeCopy(const std::string& file) {
  // A fresh folder for each call holds both the profile and the result. The result has the same
  // file name as the input, so it could not go into the input's folder without replacing it.
  std::string folder = testing::NewTempFolder("lo-features");
  std::string out;
  // The private profile keeps the run apart from an office session that may be open under the
  // user's own profile. It is given as a file URL, so the folder has to be an absolute path.
  int rc = test::RunCommand("soffice --headless -env:UserInstallation=file://" + folder +
                                "/lo-profile --convert-to xlsx --outdir " + Quote(folder) + " " + Quote(file),
                            &out);
  // Not fatal, because the function returns a string. The path is returned after a failed
  // conversion too, so a caller has to check that the file is there.
  EXPECT_EQ(rc, 0) << out;
  return folder + "/" + std::filesystem::path(file).filename().string();
}

class TXLSSettingsPeers : public ::testing::TestWithParam<const char*> {};

// The reference is what the peers see in the input, not what the model holds. A setting that is
// both misread and miswritten in a way that cancels out in the model is still caught.
TEST_P(TXLSSettingsPeers, WrittenBackTheSame) {
  std::string in = Features();
  // For "openpyxl" the fixture is taken as it stands. The other maker first converts it, which
  // puts the same features into differently written XML.
  if (std::string(GetParam()) == "libreoffice") {
    // A missing tool fails the test instead of skipping it, so the peer check cannot drop out
    // unnoticed.
    ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
    in = LibreOfficeCopy(in);
  }
  ASSERT_TRUE(std::filesystem::exists(in)) << in;
  std::string folder = testing::NewTempFolder("xlsx-features-back");
  test::TBook first;
  first.Load(in);
  first.Save(folder + "/once.xlsx");
  // The second round reads the writer's own output. It catches what one round would not show, such
  // as an element written in a form that the reader does not take back.
  test::TBook second;
  second.Load(folder + "/once.xlsx");
  second.Save(folder + "/twice.xlsx");
  std::string want = test::Peers("features", in);
  // Guards the comparisons below: two empty or broken listings would be equal as well. Finding
  // "validation" shows that the peer did list the features.
  EXPECT_NE(want.find("validation"), std::string::npos) << want;
  for (const char* out : {"/once.xlsx", "/twice.xlsx"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(test::Peers("features", folder + out), want);
    // The same pair of files is also compared through two more listings of the peers, so a loss
    // outside the "features" listing shows too.
    EXPECT_EQ(test::Peers("settings", folder + out), test::Peers("settings", in));
    EXPECT_EQ(test::Peers("dump", folder + out), test::Peers("dump", in));
  }
  std::string log;
  // The peers may accept XML that is slightly off, so the parts are also checked for being well
  // formed. The cd comes first because the glob for the worksheets is expanded by the shell in the
  // current folder.
  EXPECT_EQ(test::RunCommand("cd " + Quote(folder) + " && unzip -q -o twice.xlsx -d parts && xmllint --noout " +
                                 "parts/xl/workbook.xml parts/xl/worksheets/*.xml",
                             &log),
            0)
      << log;
}

// There is no name generator here, so the two cases appear as /0 and /1 in the test names.
INSTANTIATE_TEST_SUITE_P(Makers, TXLSSettingsPeers, ::testing::Values("openpyxl", "libreoffice"));

// ---- a setting changed through the model reaches the file

TEST(TXLSSettings, ChangedThroughTheModel) {
  // Changes a few kinds of record in different ways: a range replaced, one of two formulas set, a
  // flag cleared, an item added, a value inside a nested list edited.
  test::TBook b;
  b.Load(Features());
  TXlDataWorksheet& s = b.Sheet();
  s.ConditionalFormats->GetItems(0)->Areas.SetAsText("C3:C9");
  // Formula2 is left alone on purpose. The expected text "5 100" shows the new lower bound next to
  // the upper one from the file.
  s.DataValidations->GetItems(0)->Formula1 = "5";
  s.SortState.Conditions[0]->Descending = false;
  // The order is first row, last row, first column, last column, counted from zero. Rows 1 to 10
  // are therefore 2 to 11 in the file, and column 3 is D.
  s.SortState.Conditions[0]->Ref = TXLSCellArea{1, 10, 3, 3};  // D2:D11
  // Add gives back the new item already in the list, so filling it in afterwards is enough.
  TXlProtectedRange& r = *s.ProtectedRanges.Add();
  r.Name = "Added";
  r.Areas.SetAsText("E2:E5");
  r.Password = 0x1234;
  s.Autofilter->Columns[1]->CustomFilters.Items[0].Val = "3";
  std::string out = testing::NewTempFolder("xlsx-features-changed") + "/changed.xlsx";
  b.Save(out);
  std::string seen = test::Peers("features", out);
  EXPECT_NE(seen.find(" cf C3:C9 cellIs between ['2', '10']"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" validation whole between 5 100 B2:B11"), std::string::npos) << seen;
  // No descending attribute may follow the reference, so this text also proves that the cleared
  // flag reached the file.
  EXPECT_NE(seen.find("<sortCondition ref=D2:D11></>"), std::string::npos) << seen;
  // The password is written as hexadecimal digits: 0x1234 becomes 1234, not its decimal value
  // 4660.
  EXPECT_NE(seen.find("<protectedRange name=Added password=1234 sqref=E2:E5></>"), std::string::npos) << seen;
  // The model holds the text "3". The peer turns it into a number, hence 3.0 in its listing.
  EXPECT_NE(seen.find("<customFilter operator=greaterThan val=3.0></>"), std::string::npos) << seen;
  test::TBook back;
  back.Load(out);
  // Two ranges came from the fixture and one was added.
  EXPECT_EQ(back.Sheet().ProtectedRanges.Count(), 3);
  EXPECT_EQ(back.Sheet().DataValidations->GetItems(0)->Formula1, "5");
}

// ---- what no record holds comes back byte for byte

TEST(TXLSSettings, UnknownElementsAndExtensionListsKeptByteForByte) {
  test::TBook b;
  b.Load(Features());
  std::string out = testing::NewTempFolder("xlsx-features-kept") + "/kept.xlsx";
  b.Save(out);
  const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  // Looks at the raw part and not at a peer's listing, since a peer may drop or rewrite elements
  // that it does not know.
  std::string sheet = Part(out, "xl/worksheets/sheet1.xml");
  // Three pieces are looked for: an element of a foreign namespace, the sheet's extension list and
  // a rule's extension list. Each carries its own namespace declarations, and the escaped "&amp;2"
  // must not come back unescaped.
  for (const std::string& kept :
       {std::string("<t:kept xmlns:t=\"urn:lodestrand:test\" a=\"1\"><t:inner b=\"&amp;2\">text</t:inner></t:kept>"),
        "<extLst><ext xmlns:x14=\"" + x14 + "\" uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\">" +
            "<x14:sparklineGroups xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"/></ext></extLst>",
        "<extLst><ext xmlns:x14=\"" + x14 + "\" uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\">" +
            "<x14:id>{00000000-0000-0000-0000-000000000001}</x14:id></ext></extLst>"})
    EXPECT_NE(sheet.find(kept), std::string::npos) << kept << "\n" << sheet;
  // A view's pivot selection and extension list stay in the view.
  EXPECT_NE(sheet.find("<pivotSelection pane=\"bottomRight\" showHeader=\"1\" activeRow=\"2\" activeCol=\"1\">"
                       "<pivotArea type=\"all\" dataOnly=\"0\"/></pivotSelection><extLst><ext "
                       "uri=\"{0A1B2C3D-0000-0000-0000-000000000000}\"><t:v xmlns:t=\"urn:lodestrand:test\"/></ext>"
                       "</extLst></sheetView>"),
            std::string::npos)
      << sheet;
  // The unknown element stays after the hyperlinks, the rule's list inside its rule.
  EXPECT_LT(sheet.find("</hyperlinks>"), sheet.find("<t:kept"));
  // The second search starts behind the hyperlinks because the custom sheet view has print options
  // of its own earlier in the part. A search from the beginning would find those.
  EXPECT_LT(sheet.find("<t:kept"), sheet.find("<printOptions", sheet.find("</hyperlinks>")));
  // The search gives the first closing tag in the part, so the rule that carries the extension
  // list has to be the first one written.
  EXPECT_LT(sheet.find("<x14:id>"), sheet.find("</cfRule>"));
  std::string book = Part(out, "xl/workbook.xml");
  EXPECT_NE(book.find("<extLst><ext xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\" "
                      "uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\"><x15:workbookPr chartTrackingRefBase=\"1\"/>"
                      "</ext></extLst>"),
            std::string::npos)
      << book;
}

// Objects, controls and validations keep the elements inside them (their properties) through the model.
TEST(TXLSSettings, ObjectsControlsAndValidationsKeepTheirInnerElements) {
  // Works on a worksheet in memory and calls the feature functions directly. No package is
  // involved, so the relationship ids need not lead to real parts. The r prefix is bound to a
  // made-up namespace, so the test also relies on the reader not asking for the official one.
  test::TTestDoc in;
  in.Load(
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"urn:r\"><sheetData/>"
      "<oleObjects><oleObject progId=\"P\" shapeId=\"7\" r:id=\"rId3\"><objectPr defaultSize=\"0\" r:id=\"rId4\">"
      "<anchor moveWithCells=\"1\"/></objectPr></oleObject></oleObjects><controls><control shapeId=\"9\" "
      "r:id=\"rId5\" name=\"B\"><controlPr locked=\"0\" r:id=\"rId6\"/></control></controls>"
      "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"><formula1>1</formula1><t:x xmlns:t=\"urn:t\"/>"
      "</dataValidation></dataValidations></worksheet>");
  test::TBook b;
  TXLSReadXLSX reader(b.Manager.get());
  ReadSheetFeatures(reader, in.Doc.Worksheet(), b.Sheet());
  ASSERT_EQ(b.Sheet().OleObjects.Count(), 1);
  EXPECT_EQ(b.Sheet().OleObjects[0]->ShapeId, 7);
  EXPECT_EQ(b.Sheet().OleObjects[0]->RId, "rId3");
  // What is kept is counted by direct children: objectPr with the anchor inside it is one entry.
  EXPECT_EQ(b.Sheet().OleObjects[0]->Kept.size(), 1u);
  ASSERT_EQ(b.Sheet().Controls.Count(), 1);
  EXPECT_EQ(b.Sheet().Controls[0]->Name, "B");
  EXPECT_EQ(b.Sheet().Controls[0]->Kept.size(), 1u);
  TXLSWriteXLSX writer(b.Manager.get());
  // The output starts from an empty document, so whatever is found in it came through the model
  // and not from the input text.
  test::TTestDoc out;
  WriteSheetFeatures(writer, b.Sheet(), out.Doc.Worksheet());
  std::string xml = out.Save("TCT_Worksheet");
  // The search text fixes the order of the attributes and the space before the bracket, so a
  // change in how the writer lays out a start tag fails here although the XML would mean the same.
  EXPECT_NE(xml.find("<oleObject progId=\"P\" shapeId=\"7\" r:id=\"rId3\" >"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<anchor moveWithCells=\"1\"/></objectPr></oleObject>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<control shapeId=\"9\" r:id=\"rId5\" name=\"B\" >"), std::string::npos) << xml;
  EXPECT_NE(xml.find("locked=\"0\" r:id=\"rId6\"/></control>"), std::string::npos) << xml;
  // The carriage return is put in by the writer after its own element, while the kept element runs
  // straight into the closing tag. It also shows that kept elements come after the formulas.
  EXPECT_NE(xml.find("<formula1>1</formula1>\r<t:x xmlns:t=\"urn:t\"/></dataValidation>"), std::string::npos) << xml;
}

// Extension lists inside a rule's value objects and beside the ignored errors survive the model.
TEST(TXLSSettings, ValueObjectAndIgnoredErrorsExtensionListsKept) {
  // The two lists sit in places that are easy to lose: one inside a single value object of a
  // colour scale, the other next to the ignored errors and not inside one of them.
  test::TTestDoc in;
  in.Load(
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>"
      "<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"colorScale\" priority=\"1\"><colorScale>"
      "<cfvo type=\"min\"><extLst><ext uri=\"{C0}\"><t:c xmlns:t=\"urn:t\"/></ext></extLst></cfvo>"
      "<cfvo type=\"max\"/><color rgb=\"FF0000FF\"/><color rgb=\"FFFF0000\"/></colorScale></cfRule>"
      "</conditionalFormatting><ignoredErrors><ignoredError sqref=\"B2\" numberStoredAsText=\"1\"/>"
      "<extLst><ext uri=\"{E1}\"><t:e xmlns:t=\"urn:t\"/></ext></extLst></ignoredErrors></worksheet>");
  test::TBook b;
  TXLSReadXLSX reader(b.Manager.get());
  ReadSheetFeatures(reader, in.Doc.Worksheet(), b.Sheet());
  TXLSWriteXLSX writer(b.Manager.get());
  test::TTestDoc out;
  WriteSheetFeatures(writer, b.Sheet(), out.Doc.Worksheet());
  std::string xml = out.Save("TCT_Worksheet");
  // The closing tag is part of the search text because it proves the place: the list is still
  // inside its value object and has not moved up to the rule.
  EXPECT_NE(xml.find("<ext uri=\"{C0}\"><t:c xmlns:t=\"urn:t\"/></ext></extLst></cfvo>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ext uri=\"{E1}\"><t:e xmlns:t=\"urn:t\"/></ext></extLst></ignoredErrors>"), std::string::npos)
      << xml;
}

// The references to a sheet's parts go through the model and point at the parts as written.
TEST(TXLSSettings, PartReferencesThroughTheModel) {
  // Uses the other workbook of the fixture folder, which has a drawing and a table on its second
  // sheet.
  test::TBook b;
  b.Load(Fixtures() + "/settings.xlsx");
  EXPECT_FALSE(b.Sheet(0).PartRIds.LegacyDrawing.empty());  // the comments' shapes
  EXPECT_FALSE(b.Sheet(1).PartRIds.Drawing.empty());        // the chart
  ASSERT_EQ(b.Sheet(1).PartRIds.TableParts.size(), 1u);
  std::string out = testing::NewTempFolder("xlsx-features-parts") + "/parts.xlsx";
  b.Save(out);
  std::string data = Part(out, "xl/worksheets/sheet2.xml");
  std::string rels = Part(out, "xl/worksheets/_rels/sheet2.xml.rels");
  // Ids may be given out anew when the book is saved. The id is therefore taken from the written
  // sheet and looked up in the written relationships, not compared with the one that was read.
  for (const char* element : {"<drawing r:id=\"", "<tablePart r:id=\""}) {
    size_t at = data.find(element);
    ASSERT_NE(at, std::string::npos) << element << "\n" << data;
    // Moves from the start of the element to the first character of the id. For <drawing
    // r:id="rId2"/> the text up to the next quote is then rId2.
    at += std::string(element).size();
    std::string id = data.substr(at, data.find('"', at) - at);
    // The closing quote belongs to the search text, so that rId1 is not found in rId12.
    EXPECT_NE(rels.find("Id=\"" + id + "\""), std::string::npos) << id << "\n" << rels;
  }
}

// ---- pivot caches: the workbook's caches and the sheets' pivot tables through the model

std::string PivotBook() {
  // Made once and shared by both makers. The folder and the target go to Python as arguments, not
  // as part of the code, so their characters need no escaping inside Python strings. With -c the
  // first argument is sys.argv[1].
  static std::string file = [] {
    std::string f = testing::NewTempFolder("xlsx-pivot") + "/pivot.xlsx";
    std::string out;
    std::string code =
        "import sys; sys.path.insert(0, sys.argv[1]); import foreign_books; "
        "foreign_books.pivot_xlsx(sys.argv[2])";
    if (test::RunCommand(test::Python() + " -c " + Quote(code) + " " + Quote(test::kXlsxData) + " " + Quote(f), &out) !=
        0)
      ADD_FAILURE() << "pivot fixture failed: " << out;
    return f;
  }();
  return file;
}

// Reads an attribute of the first such element by plain text search. A missing element gives a
// marker naming it and a missing attribute an empty string, so a failed comparison tells which of
// the two happened.
std::string Attribute(const std::string& xml, const std::string& element, const std::string& name) {
  // The space after the name keeps "pivotCache" from matching "pivotCaches" or
  // "pivotCacheDefinition". It also means that an element without attributes is not found.
  size_t at = xml.find("<" + element + " ");
  if (at == std::string::npos) return "<no " + element + ">";
  size_t end = xml.find('>', at);
  // With the space in front, a search for "id" does not stop at "r:id".
  size_t a = xml.find(" " + name + "=\"", at);
  // A match behind the closing bracket belongs to a later element and counts as missing.
  if (a == std::string::npos || a > end) return {};
  // Skips the space, the name, the equals sign and the quote: for "r:id" that is 4 + 3 = 7
  // characters.
  a += name.size() + 3;
  return xml.substr(a, xml.find('"', a) - a);
}

// Gives the target of a relationship as it is written, relative to the folder of the part that
// owns it. An unknown id gives a marker with its name, a relationship without a target an empty
// string.
std::string RelTarget(const std::string& rels, const std::string& id) {
  size_t at = rels.find("Id=\"" + id + "\"");
  if (at == std::string::npos) return "<no " + id + ">";
  // Goes back to the start of the element, because attributes may stand in any order and the
  // target may come before the id.
  size_t start = rels.rfind('<', at);
  std::string rel = rels.substr(start, rels.find('>', at) - start);
  size_t t = rel.find("Target=\"");
  // The 8 is the length of Target=" with its quote.
  return t == std::string::npos ? std::string() : rel.substr(t + 8, rel.find('"', t + 8) - t - 8);
}

struct TPivotMaker {
  const char* Name;
  // A function and not a path, so that the file is made when the test runs and not while the tests
  // are being registered.
  std::function<std::string()> File;
  int32_t CacheId;  ///< as the maker numbered the cache
};

// Read, written, read and written again: the model holds the cache and the table linked by cache id, and the
// written parts agree on ids and relationships; the records come back byte for byte.
class TXLSPivotCaches : public ::testing::TestWithParam<TPivotMaker> {};

TEST_P(TXLSPivotCaches, ThroughTheModel) {
  std::string file = GetParam().File();
  // Taken from the maker's file before the loop, so both rounds are compared with the original
  // records and not with the previous output.
  const std::string records = Part(file, "xl/pivotCache/pivotCacheRecords1.xml");
  // Without this, two failed extractions would both give an empty string and pass as equal.
  ASSERT_FALSE(records.empty());
  std::string folder = testing::NewTempFolder("xlsx-pivot-out");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TBook b;
    b.Load(file);
    TXLSPivotCacheDefinitions& caches = b.Manager->Workbook->PivotCacheDefinitions;
    ASSERT_EQ(caches.Count(), 1);
    TXLSPivotCacheDefinition& cache = *caches.GetItems(0);
    // The writer numbers caches from 1, so the maker's own number can be seen in the first round
    // alone. For the handmade book that is 5, then 1.
    EXPECT_EQ(cache.CacheId, round == 1 ? GetParam().CacheId : 1);
    ASSERT_GT(cache.Definition.Root().Count(), 0);
    EXPECT_EQ(cache.Definition.Root().GetItems(0)->Name, "pivotCacheDefinition");
    EXPECT_EQ(cache.Records.DataString(), records);
    ASSERT_EQ(b.Sheet(2).PivotTables.Count(), 1);
    // Compares addresses: the table has to point at the very object in the workbook's list, not at
    // an equal copy.
    EXPECT_EQ(b.Sheet(2).PivotTables.GetItems(0)->CacheDefinition, &cache);
    // One table uses the cache, so the count is one after loading.
    EXPECT_EQ(cache.UseCount, 1);
    EXPECT_EQ(b.Sheet(0).PivotTables.Count(), 0);
    // The next round loads this file, which makes round 2 a test of the writer's own output.
    file = folder + "/pivot" + std::to_string(round) + ".xlsx";
    b.Save(file);

    const std::string book = Part(file, "xl/workbook.xml");
    // Follows the links as a reader of the file would: workbook to definition, definition to
    // records, then table to definition. Each step takes the id from the XML where there is one
    // and resolves it in the relationships of that same part.
    const std::string cacheRId = Attribute(book, "pivotCache", "r:id");
    EXPECT_EQ(Attribute(book, "pivotCache", "cacheId"), "1") << book;
    EXPECT_EQ(RelTarget(Part(file, "xl/_rels/workbook.xml.rels"), cacheRId), "pivotCache/pivotCacheDefinition1.xml");
    const std::string definition = Part(file, "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_EQ(RelTarget(Part(file, "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"),
                        Attribute(definition, "pivotCacheDefinition", "r:id")),
              "pivotCacheRecords1.xml");
    EXPECT_EQ(Part(file, "xl/pivotCache/pivotCacheRecords1.xml"), records);
    // This number ties the table to its cache, so it has to change together with the one in the
    // workbook.
    EXPECT_EQ(Attribute(Part(file, "xl/pivotTables/pivotTable1.xml"), "pivotTableDefinition", "cacheId"), "1");
    // The table's XML does not name the relationship to its cache, so there is no id to look up
    // and the writer's first one is expected. The target climbs out of pivotTables because it is
    // relative to the table's part.
    EXPECT_EQ(RelTarget(Part(file, "xl/pivotTables/_rels/pivotTable1.xml.rels"), "rId1"),
              "../pivotCache/pivotCacheDefinition1.xml");
    EXPECT_NE(RelTarget(Part(file, "xl/worksheets/_rels/sheet3.xml.rels"), "rId1").find("pivotTable1.xml"),
              std::string::npos);
    // The peer opens it and finds the table on its cache.
    std::string out;
    // Goes through openpyxl's private _pivots list. The printed values are the number of tables,
    // the name, the cache id, the record count as declared, the records really loaded, and the
    // field names.
    std::string code =
        "import sys; from openpyxl import load_workbook; wb = load_workbook(sys.argv[1]); "
        "p = wb['Pivot']._pivots; print(len(p), p[0].name, p[0].cacheId, p[0].cache.recordCount, "
        "len(p[0].cache.records.r), [f.name for f in p[0].cache.cacheFields])";
    ASSERT_EQ(test::RunCommand(test::Python() + " -c " + Quote(code) + " " + Quote(file), &out), 0) << out;
    // The declared count and the loaded records must both be 2; the line break at the end comes
    // from print.
    EXPECT_EQ(out, "1 PivotTable1 1 2 2 ['fruit', 'qty']\n");
  }
}

// The handmade book uses cache id 5 so that the renumbering to 1 is visible. The other maker
// converts that same book, which gives the same table in another program's XML.
INSTANTIATE_TEST_SUITE_P(Makers, TXLSPivotCaches,
                         ::testing::Values(TPivotMaker{"handmade", PivotBook, 5},
                                           TPivotMaker{"libreoffice", [] { return LibreOfficeCopy(PivotBook()); }, 1}),
                         [](const ::testing::TestParamInfo<TPivotMaker>& i) { return std::string(i.param.Name); });

// ---- edge cases of the mapping

TEST(TXLSSettings, PasswordsAndFlags) {
  // Digits are read in either letter case but written in capitals. Zero stands for no password and
  // gives an empty string, not "0".
  EXPECT_EQ(XlPasswordFromHex("DAA7"), 0xDAA7);
  EXPECT_EQ(XlPasswordFromHex("daa7"), 0xDAA7);
  EXPECT_EQ(XlPasswordToHex(0xCC1A), "CC1A");
  EXPECT_EQ(XlPasswordToHex(0), "");
  // A sheet of defaults writes none of the feature elements.
  test::TBook b;
  // One plain number gives the sheet some content while its settings stay at their defaults.
  b.Cells().StoreFloat(0, 0, 1, 0);
  std::string out = testing::NewTempFolder("xlsx-features-plain") + "/plain.xlsx";
  b.Save(out);
  std::string sheet = Part(out, "xl/worksheets/sheet1.xml");
  // Writing a default setting would add elements that the user's book never had. The bracket in
  // front limits the search to start tags, so a name inside a value or a closing tag does not
  // count.
  for (const char* none : {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState",
                           "dataConsolidate", "customSheetViews", "conditionalFormatting", "dataValidations",
                           "rowBreaks", "cellWatches", "ignoredErrors", "smartTags", "webPublishItems"})
    EXPECT_EQ(sheet.find(std::string("<") + none), std::string::npos) << none << "\n" << sheet;
  // The same holds for the workbook part, whose optional elements must also stay out while they
  // are at their defaults.
  std::string book = Part(out, "xl/workbook.xml");
  for (const char* none : {"fileSharing", "workbookProtection", "functionGroups", "customWorkbookViews", "smartTagPr",
                           "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects"})
    EXPECT_EQ(book.find(std::string("<") + none), std::string::npos) << none << "\n" << book;
}

}  // namespace
}  // namespace lds
