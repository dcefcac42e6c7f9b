// The built-in empty workbook: as olefile and xlrd see it, and what reading it leaves in the model and
// the record lists.
#include "xls/XLSTemplate.h"

#include <gtest/gtest.h>

#include "XlsTestSupport.h"
#include "tests/support/WorkbookModelFixture.h"
#include "xls/BIFF5.h"

namespace lds {
namespace {

// Null items are skipped, so a position in the result equals the list index only as long as no
// null comes before it.
std::vector<uint16_t> Ids(const TBaseRecordStorage& list) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < list.Count(); ++i)
    if (PRecordData r = list.GetItems(i)) ids.push_back(r->RecId);
  return ids;
}

struct TTemplateModel {
  TTemplateModel() {
    // The raw pointer is taken before the move, which leaves c empty. X does not own the object
    // and is usable only while M.Book keeps the container.
    auto c = std::make_unique<TBIFF5>(M.Manager.get());
    X = c.get();
    M.Book->SetXLSContainer(std::move(c));
    // The container is attached to the book before the template is loaded, and AfterRead runs
    // last, once the records are in.
    LoadXLSTemplate(*X);
    M.Book->AfterRead();
  }
  test::TModel M;
  TBIFF5* X;
};

TEST(LoadXLSTemplate, OlefileAndXlrdSeeTheEmptyWorkbook) {
  const std::string path = test::TempPath("template.xls").string();
  test::WriteFileBytes(path, XLSTemplateFile());
  std::string out;
  int rc = test::RunPython({test::SourceDir() + "/tests/xls/xls_judge.py", "template", path}, out);
  EXPECT_EQ(rc, 0) << out;
  // The same file is then opened with our own reader, so the outside script and our code judge the
  // same bytes.
  TCompoundFile f;
  f.LoadFromFile(path);
  for (const char* name : {"Workbook", "\x05SummaryInformation",
                           "\x05"
                           "DocumentSummaryInformation"}) {
    ASSERT_NE(f.Root().Find(name), nullptr) << name;
    // 4096 is the mini stream cutoff, so streams of this size sit in regular sectors.
    EXPECT_EQ(f.Root().Find(name)->Data.size(), 4096u) << name;
  }
  // The record data is shorter than the 4096-byte stream in the file, by 1399 bytes.
  EXPECT_EQ(XLSTemplateWorkbookStream().size(), 2697u);
}

TEST(LoadXLSTemplate, RecordListsHoldTheTemplatesPlaces) {
  TTemplateModel t;
  // The comparison covers order as well as content: the list must open with BOF (0x0809) and close
  // with EOF (0x000A).
  EXPECT_EQ(Ids(*t.X->Globals), (std::vector<uint16_t>{0x0809, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x0042, 0x0161, 0x013D,
                                                       0x013D, 0x009C, 0x0019, 0x0012, 0x0013, 0x01AF, 0x01BC, 0x003D,
                                                       0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x8001, 0x0160,
                                                       0x8002, 0x008C, 0x01C1, 0x8003, 0x8004, 0x8005, 0x000A}));
  // The build number is little-endian, so the bytes AF 18 are 0x18AF, which is 6319.
  EXPECT_EQ(test::ToHex(t.X->Globals->GetBOF()->Data.substr(4, 2)), "AF18");  // build 6319
  // the template's TABID stays raw ahead of the empty default the writer fills
  EXPECT_EQ(t.X->Globals->GetItems(7)->Data.size(), 2u);
  EXPECT_EQ(t.X->Globals->GetItems(8)->Data.size(), 0u);
  ASSERT_EQ(t.X->Sheets->Count(), 1);
  TSheet* sheet = t.X->GetSheet(0);
  EXPECT_EQ(sheet->GetName(), "Sheet1");
  EXPECT_EQ(Ids(*sheet->Records),
            (std::vector<uint16_t>{0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002B, 0x002A,
                                   0x0082, 0x0080, 0x0225, 0x0081, 0x8101, 0x8102, 0x8103, 0x0083, 0x0084,
                                   0x00A1, 0x0012, 0x0055, 0x0200, 0x8104, 0x8105, 0x023E, 0x8106, 0x000A}));
  EXPECT_EQ(t.X->Styles->Count(), 6);
  EXPECT_EQ(test::ToHex(t.X->Styles->GetItems(4)), "008000FF");
  EXPECT_FALSE(t.X->WriteDefaultStyles);
  // the summary streams go into every file written from the template
  const TCompoundFile* kept = t.X->ExtraObjects->Storage();
  ASSERT_NE(kept, nullptr);
  // Only the leading bytes are compared, because the stream kept from the file is 4096 bytes long
  // and may extend past the summary data.
  EXPECT_EQ(kept->Root().Find("\x05SummaryInformation")->Data.substr(0, XLSTemplateSummaryStream().size()),
            XLSTemplateSummaryStream());
  EXPECT_NE(kept->Root().Find("\x05"
                              "DocumentSummaryInformation"),
            nullptr);
  // Workbook was read into the record lists, so it must not also be among the kept streams.
  EXPECT_EQ(kept->Root().Find("Workbook"), nullptr);
}

TEST(LoadXLSTemplate, ModelHoldsItsStylesAndSheet) {
  TTemplateModel t;
  const TXlDataStyleSheet& ss = *t.M.Manager->StyleSheet;
  ASSERT_EQ(ss.Fonts.Count(), 6);
  // Model indexes run one ahead of BIFF here, as the XF checks below also show. Slot 4 is left out
  // of the loop because it has an empty name: BIFF files never use font index 4.
  for (int i : {1, 2, 3, 5}) {
    EXPECT_EQ(ss.Fonts[i]->GetName(), "Arial") << i;
    EXPECT_EQ(ss.Fonts[i]->GetSize(), 10) << i;
  }
  EXPECT_EQ(ss.Fonts[4]->GetName(), "");
  ASSERT_EQ(ss.XFs.Count(), 22);
  // The 22 formats are model slot 0 and BIFF XFs 0 to 20.
  for (int i = 0; i < 22; ++i) EXPECT_TRUE(ss.XFs[i]->Default) << i;
  EXPECT_EQ(ss.XFs[16]->BIFFTypeProt, 0x0001);  // BIFF XF 15, the default cell format
  EXPECT_EQ(ss.XFs[17]->GetNumFmt()->Index, 43);
  EXPECT_EQ(ss.XFs[21]->GetNumFmt()->Index, 9);
  // This compares pointers, so the XF must share the font object and not hold an equal copy.
  EXPECT_EQ(ss.XFs[2]->GetFont(), ss.Fonts[2]);  // BIFF XF 1 names BIFF font 1
  // The template brings its own text for these built-in ids, and BuiltInReplaced marks that.
  for (int id : {5, 6, 7, 8, 41, 42, 43, 44}) {
    EXPECT_TRUE(ss.NumFmts[id]->BuiltInReplaced) << id;
    EXPECT_NE(ss.NumFmts[id]->GetValue().find("k"), std::string::npos) << id;
  }
  EXPECT_EQ(ss.NumFmts[5]->GetValue(), "#,##0\\ \"kr\";\\-#,##0\\ \"kr\"");
  EXPECT_EQ(t.M.Names(), (std::vector<std::string>{"Sheet1"}));
  const TXlDataWorkbook& wb = *t.M.Manager->Workbook;
  EXPECT_EQ(wb.WriteAccessUserName, "");
  EXPECT_EQ(wb.CalcPr.CalcMode, 1);
  // 100 iterations and a delta of 0.001 are Excel's usual defaults.
  EXPECT_EQ(wb.CalcPr.IterateCount, 100);
  EXPECT_EQ(wb.CalcPr.IterateDelta, 0.001);
  EXPECT_TRUE(wb.CalcPr.CalcOnSave);
  ASSERT_EQ(wb.BookViews.Count(), 1);
  // Window positions and sizes are in twips, twentieths of a point, so 360 is 18 points.
  EXPECT_EQ(wb.BookViews[0]->XWindow, 360);
  EXPECT_EQ(wb.BookViews[0]->YWindow, 135);
  EXPECT_EQ(wb.BookViews[0]->WindowWidth, 27795);
  EXPECT_EQ(wb.BookViews[0]->WindowHeight, 12840);
  const TXlDataWorksheet& ws = *t.M.Manager->Worksheets->GetItems(0);
  // Also in twips: 255 / 20 = 12.75 points.
  EXPECT_EQ(ws.SheetFormatPr.DefaultRowHeight, 255);
  EXPECT_EQ(ws.SheetFormatPr.BaseColWidth, 8);
  // Paper size 9 is A4.
  EXPECT_EQ(ws.PageSetup.PaperSize, 9);
  EXPECT_EQ(ws.PageSetup.Scale, 100);
  EXPECT_EQ(ws.PageSetup.HorizontalDpi, 600);
  EXPECT_EQ(ws.PageSetup.Copies, 1);
  EXPECT_EQ(ws.PageSetup.Orientation, 1);  // portrait
  EXPECT_EQ(ws.PageMargins.Header, 0.5);
  EXPECT_EQ(ws.PageMargins.Footer, 0.5);
  // The sheet's record list has no left margin record, so the value must equal that of a newly
  // built TXlPageMargins.
  EXPECT_EQ(ws.PageMargins.Left, TXlPageMargins().Left);
  ASSERT_EQ(ws.SheetViews.Count(), 1);
  const TXlSheetView& v = *ws.SheetViews[0];
  EXPECT_TRUE(v.ShowGridLines && v.ShowRowColHeaders && v.ShowZeros && v.DefaultGridColor && v.ShowOutlineSymbols &&
              v.TabSelected);
  EXPECT_FALSE(v.ShowFormulas || v.RightToLeft);
  // Colour index 64 is the automatic foreground colour, not a palette slot.
  EXPECT_EQ(v.ColorId, 64);
  ASSERT_EQ(v.Selections.Count(), 1);
  // Pane 3 is the top left one, which is also the number used when the window is not split.
  EXPECT_EQ(v.Selections[0]->Pane, 3);
  EXPECT_EQ(v.Selections[0]->SelectedAreas.GetAsText(), "A1");
  EXPECT_EQ(t.M.Manager->SST->Count(), 0);
  // Reading the template must not have logged any error along the way.
  EXPECT_TRUE(t.M.Errors.List().empty());
}

}  // namespace
}  // namespace lds
