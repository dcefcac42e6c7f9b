// The XLS container: sheets, options, STYLE copies, palette per workbook, and cross-sheet references kept
// right when sheets come and go.
#include "xls/BIFF5.h"
#include "xls/XLSTemplate.h"

#include <gtest/gtest.h>

#include "XlsTestSupport.h"
#include "tests/support/WorkbookModelFixture.h"

namespace lds {
namespace {

// Each word goes out low byte first, as BIFF stores its numbers: 0x0401 becomes the bytes 01 04.
// The tests below build whole record bodies from such lists.
std::string Words(std::initializer_list<uint16_t> words) {
  std::string s;
  for (uint16_t w : words) s += std::string{char(w & 0xFF), char(w >> 8)};
  return s;
}

TEST(TSheet, RenameRules) {
  // A new container already holds one sheet, so the single Add makes the second.
  TBIFF5 x(nullptr);
  x.Sheets->Add(0);
  TSheet* s1 = x.GetSheet(0);
  EXPECT_EQ(s1->GetName(), "Sheet1");
  EXPECT_EQ(x.GetSheet(1)->GetName(), "Sheet2");
  // A name that differs from the sheet's own only in case changes nothing, but the same kind of
  // match with another sheet is an error. Both comparisons ignore case, as FindSheet does.
  s1->SetName("SHEET1");
  EXPECT_EQ(s1->GetName(), "Sheet1");
  EXPECT_EQ(test::ErrorText([&] { s1->SetName("sheet2"); }), "Sheet name \"sheet2\" allready exists");
  int count;
  EXPECT_EQ(x.FindSheet("SHEET2", count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(x.FindSheet("none", count), -1);
  EXPECT_EQ(count, 0);
}

TEST(TSheet, OptionsAreViewsOfWINDOW2AndWSBOOL) {
  TBIFF5 x(nullptr);
  TSheet* s = x.GetSheet(0);
  s->Records->UseDefaults();
  EXPECT_EQ(s->GetOptions(), OptionBit(soGridlines) | OptionBit(soRowColHeadings) | OptionBit(soShowZeros));
  // Setting options replaces the whole set, so gridlines, headings and zeros go off. soProtected
  // has no place in WINDOW2 and does not come back from GetOptions.
  s->SetOptions(OptionBit(soProtected) | OptionBit(soFrozenPanes) | OptionBit(soShowFormulas));
  EXPECT_EQ(s->GetOptions(), OptionBit(soFrozenPanes) | OptionBit(soShowFormulas));
  // The bytes A9 04 are the word 0x04A9. Bits 0x0001 (formulas) and 0x0008 (frozen) are on and
  // 0x0002, 0x0004 and 0x0010 (gridlines, headings, zeros) are off; the remaining 0x04A0 belongs
  // to flags that GetOptions does not report here.
  EXPECT_EQ(test::ToHex(s->Records->GetWINDOW2()->Data.substr(0, 2)), "A904");
  EXPECT_EQ(s->GetWorkspaceOptions(), OptionBit(woShowAutoBreaks) | OptionBit(woRowSumsBelow) |
                                          OptionBit(woColSumsRight) | OptionBit(woOutlineSymbols));
  s->SetWorkspaceOptions(OptionBit(woFitToPage));
  EXPECT_EQ(s->GetWorkspaceOptions(), OptionBit(woFitToPage));
  s->SetZoom(150);
  s->SetZoomPreview(60);
  s->SetDefaultColWidth(11);
  // The value 2 shows that Assign carries the number itself and does not reduce it to a yes or no.
  s->Hidden = 2;
  TSheet* t = x.Sheets->Add(0);
  t->Records->UseDefaults();
  t->Assign(*s);
  EXPECT_EQ(t->GetZoom(), 150);
  EXPECT_EQ(t->GetZoomPreview(), 60);
  EXPECT_EQ(t->GetDefaultColWidth(), 11);
  EXPECT_EQ(t->GetOptions(), s->GetOptions());
  EXPECT_EQ(t->Hidden, 2);
  // A plain TBasicSheet lacks what Assign copies, so the call must throw instead of copying a
  // part.
  TBasicSheet other(nullptr);
  EXPECT_EQ(test::ErrorText([&] { t->Assign(other); }), "Object is not TSheet");
}

TEST(TSheet, UsedAreaFromDIMENSIONS) {
  TBIFF5 x(nullptr);
  TSheet* s = x.GetSheet(0);
  // DIMENSIONS holds 32-bit row bounds, then 16-bit column bounds, and each upper bound is one
  // past the end. Rows 2 to 10 therefore give LastRow 9, and columns 1 to 5 give LastCol 4.
  std::string dim = Words({2, 0, 10, 0, 1, 5, 0});
  s->Records->AddDefaultRecord(RecordHeader(0x0200, 14), dim.data());
  s->CopyDimensions();
  EXPECT_EQ(s->FirstRow, 2u);
  EXPECT_EQ(s->LastRow, 9u);
  EXPECT_EQ(s->FirstCol, 1);
  EXPECT_EQ(s->LastCol, 4);
  s->Clear();
  s->Records->UseDefaults();
  // With default records the area is computed afresh, so the 9 from the earlier record must not
  // linger.
  s->CopyDimensions();
  EXPECT_EQ(s->LastRow, 0u);
}

TEST(TStyles, KeepsTheRecordsSize) {
  TStyles st;
  // Bit 15 marks a built-in style, which has no name: 4 bytes are kept and whatever follows is
  // dropped.
  std::string builtin = Words({0x8010, 0x0300}) + "extra bytes";
  st.Add(builtin.data(), builtin.size());
  EXPECT_EQ(st.GetItems(0).size(), 4u);
  // The size comes from the name's own count: 4 bytes of head, 1 flag byte and 3 characters make
  // 8, so the trailing XX is cut off.
  std::string narrow = Words({0x0011, 3}) + std::string("\0abcXX", 6);
  st.Add(narrow.data(), narrow.size());
  EXPECT_EQ(st.GetItems(1), narrow.substr(0, 8));
  // Flag 1 means two bytes a character: 4 + 1 + 2 * 2 = 9.
  std::string wide = Words({0x0012, 2}) + std::string("\1a\0b\0", 5);
  st.Add(wide.data(), wide.size());
  EXPECT_EQ(st.GetItems(2).size(), 9u);
  // An empty name may lack even its flag byte, so 4 bytes are a complete record.
  std::string empty = Words({0x0013, 0});
  st.Add(empty.data(), empty.size());
  EXPECT_EQ(st.GetItems(3).size(), 4u);
  // The name needs 40 characters and a flag byte, 41 in all, but only 3 bytes follow the head. The
  // failed Add leaves no item behind, which is why the next good one is item 4.
  std::string cut = Words({0x0014, 40}) + std::string("\0ab", 3);
  EXPECT_EQ(test::ErrorText([&] { st.Add(cut.data(), cut.size()); }),
            "STYLE record of 7 bytes is shorter than its name of 41 bytes");
  // Excel 5.0: a length byte, then 8-bit characters
  std::string biff5 = Words({0x0015}) + std::string("\6AccentXX", 9);
  st.Add(biff5.data(), biff5.size(), false);
  EXPECT_EQ(st.GetItems(4), biff5.substr(0, 9));
  std::string biff5Cut = Words({0x0016}) + std::string("\6Acc", 4);
  EXPECT_EQ(test::ErrorText([&] { st.Add(biff5Cut.data(), biff5Cut.size(), false); }),
            "STYLE record of 6 bytes is shorter than its name of 6 bytes");
}

TEST(TBIFF5, PaletteBelongsToOneWorkbook) {
  // Two workbooks live side by side so that a palette shared between them would show up in b.
  TBIFF5 a(nullptr), b(nullptr);
  a.Palette.Set(8, 0x123456);
  EXPECT_EQ(a.Palette.Get(8), 0x123456);
  EXPECT_EQ(b.Palette.Get(8), TXlPalette::DefaultEntry(8));
  a.Clear();
  EXPECT_EQ(a.Palette.Get(8), TXlPalette::DefaultEntry(8));
}

TEST(TBIFF5, ReadAndWriteNeedTheirLayers) {
  TBIFF5 x(nullptr);
  x.SetVersion(xvExcel30);
  // The version is refused before the stream is touched, so a null stream is enough here.
  EXPECT_EQ(test::ErrorText([&] { x.SaveToStream(nullptr); }), "Can not write Excel 2.1/3.0 files");
  x.SetVersion(xvExcel50);
  EXPECT_EQ(x.MaxRecSize, 2080u);
  // a read that fails leaves one sheet behind
  x.FileName = (test::TempPath("missing.xls")).string();
  // The one-byte Workbook stream is not valid BIFF, yet the error is about the model: x was made
  // without a manager, and that is found out first.
  TCompoundFile f;
  f.Root().CreateStream("Workbook")->Data = "x";
  f.Root().CreateStream("\x05SummaryInformation")->Data = "kept";
  f.SaveToFile(x.FileName);
  EXPECT_EQ(test::ErrorText([&] { x.LoadFromFile(); }), "Reading an XLS workbook needs its model");
  EXPECT_EQ(x.Sheets->Count(), 1);
  // The same compound file is saved again with a real workbook in place of the one byte; the
  // summary stream stays as it was.
  f.Root().CreateStream("Workbook")->Data = XLSTemplateWorkbookStream();
  f.SaveToFile(x.FileName);
  test::TModel m;
  TBIFF5 y(m.Manager.get());
  y.FileName = x.FileName;
  y.LoadFromFile();
  EXPECT_EQ(y.VersionRead, xvExcel97);
  EXPECT_EQ(y.Sheets->Count(), 1);
  // a read that works keeps the other streams for the next write
  y.FileName = test::TempPath("written.xls").string();
  std::vector<int> progress;
  y.OnProgress = [&](TBIFF5*, int p) { progress.push_back(p); };
  y.SaveToFile();
  EXPECT_EQ(progress, (std::vector<int>{0, 100}));
  TCompoundFile back;
  back.LoadFromFile(y.FileName);
  ASSERT_NE(back.Root().Find("\x05SummaryInformation"), nullptr);
  EXPECT_EQ(back.Root().Find("\x05SummaryInformation")->Data, "kept");
  // Record id 0x0809 and length 16, both low byte first.
  EXPECT_EQ(test::ToHex(back.Root().Find("Workbook")->Data.substr(0, 4)), "09081000");  // the globals' BOF
}

// Globals of a workbook of four sheets with a reference to each sheet, a 3D range over sheets 1 to 2
// and a name local to sheet 3.
void AddReferences(TBIFF5& x) {
  // SUPBOOK gives the sheet count and the marker 0x0401 for the workbook itself. EXTERNSHEET has a
  // count and then triples of book, first sheet and last sheet; 0xFFFE stands for no particular
  // sheet. The name's owner is the word at byte 8 and counts from one, so 3 is the sheet with
  // index 2.
  x.Globals->AddData(0x01AE, Words({4, 0x0401}));
  x.Globals->AddData(0x0017, Words({6, 0, 0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0, 1, 2, 0, 0xFFFE, 0xFFFE}));
  x.Globals->AddData(0x0018, Words({0, 0, 0, 0, 3}) + "n");
}

// Skips the two-byte entry count, so the text starts at the first triple.
std::string XTIs(TBIFF5& x) { return test::ToHex(x.Globals->GetItems(x.Globals->IndexOf(0x0017))->Data.substr(2)); }

TEST(TBIFF5, InsertAndDeleteKeepCrossSheetReferences) {
  TBIFF5 x(nullptr);
  for (int i = 0; i < 3; ++i) x.Sheets->Add(0);
  AddReferences(x);
  x.Sheets->Insert(1);  // sheets 1.. move one on
  EXPECT_EQ(XTIs(x), test::ToHex(Words({0, 0, 0, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0, 2, 3, 0, 0xFFFE, 0xFFFE})));
  EXPECT_EQ(test::ToHex(x.Globals->GetItems(0)->Data), test::ToHex(Words({5, 0x0401})));
  EXPECT_EQ(uint8_t(x.Globals->GetItems(2)->Data[8]), 4);
  x.Sheets->Delete(1, true);  // and back
  EXPECT_EQ(XTIs(x), test::ToHex(Words({0, 0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0, 1, 2, 0, 0xFFFE, 0xFFFE})));
  // The dead entry stays in place as 0xFFFF because formulas name EXTERNSHEET entries by position;
  // removing it would shift the others. The range 1 to 2 becomes 1 to 1.
  x.Sheets->Delete(1, true);  // sheet 1 goes: its reference is invalid, the range shrinks
  EXPECT_EQ(XTIs(x), test::ToHex(Words({0, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 1, 1, 0, 2, 2, 0, 1, 1, 0, 0xFFFE, 0xFFFE})));
  EXPECT_EQ(uint8_t(x.Globals->GetItems(2)->Data[8]), 2);
  x.Sheets->Delete(1, true);  // the name's own sheet goes: the name stays, hidden
  // The owner becomes 0, meaning the whole workbook, and the first word gets its hidden bit.
  EXPECT_EQ(test::ToHex(x.Globals->GetItems(2)->Data.substr(0, 10)), test::ToHex(Words({1, 0, 0, 0, 0})));
}

// In XLS mode the container's sheets follow the sheet list of the workbook.
TEST(TBIFF5, FollowsTheSheetListInXLSMode) {
  test::TModel m;
  auto container = std::make_unique<TBIFF5>(m.Manager.get());
  TBIFF5* x = container.get();
  // The container's initial sheet has to go before the handover, or it would count on top of those
  // the book adds. The book owns the container from then on, and x only borrows it.
  x->Sheets->ClearAll();
  m.Book->SetXLSContainer(std::move(container));
  m.Book->Add()->SetName("A");
  m.Book->Add()->SetName("B");
  m.Book->Insert(1, 1);
  ASSERT_EQ(x->Sheets->Count(), 3);
  EXPECT_EQ(x->GetSheet(0)->GetName(), "A");
  EXPECT_EQ(x->GetSheet(2)->GetName(), "B");
  m.Book->GetItems(1)->SetName("Middle");
  EXPECT_EQ(x->GetSheet(1)->GetName(), "Middle");
  m.Book->Delete(0, 1);
  ASSERT_EQ(x->Sheets->Count(), 2);
  EXPECT_EQ(x->GetSheet(0)->GetName(), "Middle");
}

}  // namespace
}  // namespace lds
