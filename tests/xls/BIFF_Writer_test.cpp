// The BIFF8 writer: the files it makes as xlrd, LibreOffice and olefile read them, and its number and font
// mappings.
#include "xls/BIFF_Writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "XlsTestSupport.h"
#include "core/WideText.h"
#include "tests/support/WorkbookModelFixture.h"
#include "xls/BIFF5.h"
#include "workbook/XLSSheetData.h"
#include "xls/XLSTemplate.h"

namespace lds {
namespace {

// Fills workbooks in memory, saves them through TBIFF5 and compares what outside readers print
// about the files with expected text. Most tests start from TXLSBook, whose constructor brings the
// record lists, the styles and the model to the state of an opened empty workbook; the test then
// changes cells or settings and calls Save. Judge runs the Python script named here on the saved
// file, and Lines cuts its output down to the records or cells in question. A few tests skip the
// files and check the number and font mappings directly.
const std::string kJudge = std::string(LDS_TEST_DATA_DIR) + "/xls_writer_judge.py";

// Low byte first: Words({0x0600}) gives 00 06. DWord builds on this with the low word first, so
// 0xC1 becomes C1 00 00 00.
std::string Words(std::initializer_list<uint16_t> words) {
  std::string s;
  for (uint16_t w : words) s += std::string{char(w & 0xFF), char(w >> 8)};
  return s;
}
std::string DWord(uint32_t v) { return Words({uint16_t(v), uint16_t(v >> 16)}); }
// Copies the host's own bytes, so using the result inside a record presumes a little-endian
// machine with 8-byte IEEE doubles.
std::string Double(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
// The bytes of a double as python's struct.pack("<d") shows them.
std::string DoubleHex(double v) {
  // ToHex gives capitals and Python's hex is lower case, so the digits are lowered before
  // comparing; 12.5 becomes 0000000000002940.
  std::string h = test::ToHex(Double(v));
  for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
  return h;
}

// A workbook in XLS mode holding the empty workbook every new XLS file starts from, put into the model and
// the record lists the way reading that workbook leaves them.
struct TXLSBook : test::TModel {
  // Not an owner: the container is moved into Book in the constructor, and this pointer is good
  // only as long as Book keeps it.
  TBIFF5* X;

  TXLSBook() {
    auto container = std::make_unique<TBIFF5>(Manager.get());
    X = container.get();
    X->Sheets->ClearAll();
    Book->SetXLSContainer(std::move(container));
    // The first sheet has to exist before the three loaders run, since they reach for
    // X->GetSheet(0) and Data(0).
    Book->Add();
    LoadTemplateRecords();
    LoadTemplateStyles();
    LoadTemplateModel();
  }

  TXLSWorksheet& Sheet(int i = 0) { return *Book->GetItems(i); }
  TXlDataWorksheet& Data(int i = 0) { return *Manager->Worksheets->GetItems(i); }
  // Goes straight to the cell store, where a test can give each cell a style number. Column comes
  // before row in its calls, as in those of Sheet.
  TXLSCellMMU& Cells(int i = 0) { return *Data(i).Cells; }

  std::string Save(const std::string& name) {
    X->FileName = test::TempPath(name).string();
    X->SaveToFile();
    return X->FileName;
  }

  // A record read from the file: placed in its template position, handed to a placeholder, kept raw or
  // dropped, as the reader's handlers do.
  enum TRead { Placed, Raw, Dropped };
  // Calls must follow the order of the file, because a placed record pulls in the defaults that
  // stand before it, while a raw one is simply added. Dropped stores no data; a nonzero
  // placeholder is then all that marks the spot, as for 0x0085 with 0x8002.
  static void Read(TRecordStorageDefault& list, uint16_t id, const std::string& data, TRead how,
                   uint16_t placeholder = 0) {
    if (placeholder) list.AddPlaceholder(placeholder);
    if (how == Placed) list.AddDefaultRecord(RecordHeader(id, uint16_t(data.size())), data.data());
    if (how == Raw) list.AddData(id, data);
  }

  void LoadTemplateRecords() {
    TRecordStorageGlobals& g = *X->Globals;
    g.Clear();
    // Has to follow Clear: a cleared list has no template left, and placing a known record in it
    // fails with an error.
    g.SetDefaultData();
    // An empty user name padded to the template's length for 0x005C: 2 bytes of count, 1 flag byte
    // and 109 spaces make 112.
    std::string writeAccess = Words({0}) + std::string(1, '\0') + std::string(109, ' ');
    Read(g, 0x0809, Words({0x0600, 5, 6319, 1996}) + DWord(0xC1) + DWord(6), Placed);
    Read(g, 0x00E1, Words({1200}), Raw);
    Read(g, 0x00C1, Words({0}), Raw);
    Read(g, 0x00E2, "", Raw);
    Read(g, 0x005C, writeAccess, Placed);
    Read(g, 0x0042, Words({1200}), Placed);
    Read(g, 0x0161, Words({0}), Placed);
    // Kept raw, so placing 0x009C next also pulls in the template's own empty 0x013D. The saved
    // file is still expected to show a single TABID.
    Read(g, 0x013D, Words({1}), Raw);
    Read(g, 0x009C, Words({14}), Placed);
    Read(g, 0x0019, Words({0}), Placed);
    Read(g, 0x0012, Words({0}), Placed);
    Read(g, 0x0013, Words({0}), Placed);
    Read(g, 0x01AF, Words({0}), Placed);
    Read(g, 0x01BC, Words({0}), Raw);
    Read(g, 0x003D, Words({360, 135, 27795, 12840, 0x38, 0, 0, 1, 600}), Placed);
    Read(g, 0x0040, Words({0}), Placed);
    Read(g, 0x008D, Words({0}), Placed);
    Read(g, 0x0022, Words({0}), Placed);
    Read(g, 0x000E, Words({1}), Placed);
    Read(g, 0x01B7, Words({0}), Placed);
    Read(g, 0x00DA, Words({0}), Placed);
    // Marks where the style tables go: in ExampleRecords the FONT, FORMAT, XF and STYLE records
    // stand between BOOKBOOL, placed just above, and USESELFS, read just below.
    g.AddPlaceholder(0x8001);
    Read(g, 0x0160, Words({1}), Raw);
    Read(g, 0x0085, "", Dropped, 0x8002);
    Read(g, 0x008C, Words({1, 46}), Placed);
    // Placing the EOF also pulls in the defaults not yet placed, among them the markers 0x8003 to
    // 0x8005, so it has to be the last record read.
    Read(g, 0x000A, "", Placed);

    ReadSheetTemplate(*X->GetSheet(0));
  }

  // The sheet of the empty workbook; `more` reads further records before its DIMENSIONS.
  static void ReadSheetTemplate(TSheet& s, const std::function<void(TRecordStorageSheet&)>& more = {}) {
    s.Filled = true;
    TRecordStorageSheet& r = *s.Records;
    r.SetDefaultData();
    Read(r, 0x0809, Words({0x0600, 0x10, 4307, 1996}) + DWord(0xC1) + DWord(6), Placed);
    Read(r, 0x000D, Words({1}), Placed);
    Read(r, 0x000C, Words({100}), Placed);
    Read(r, 0x000F, Words({1}), Placed);
    Read(r, 0x0011, Words({0}), Placed);
    Read(r, 0x0010, Double(0.001), Placed);
    Read(r, 0x005F, Words({1}), Placed);
    Read(r, 0x002A, Words({0}), Placed);
    Read(r, 0x002B, Words({0}), Placed);
    Read(r, 0x0082, Words({1}), Placed);
    Read(r, 0x0080, Words({0, 0, 0, 0}), Placed);
    // Not copied whole into the file: ExampleRecords expects WSBOOL 00C1, without the 0x0400 bit.
    Read(r, 0x0081, Words({0x04C1}), Placed);
    // Header and footer ask for the same marker, 0x8102. The saved sheet still has one HEADER and
    // one FOOTER after WSBOOL, followed by the margins.
    Read(r, 0x0014, "", Dropped, 0x8102);
    Read(r, 0x0015, "", Dropped, 0x8102);
    Read(r, 0x0083, Words({0}), Placed);
    Read(r, 0x0084, Words({0}), Placed);
    // 34 bytes: eight words, two doubles and a word. The paper size 0 and scale 255 given here do
    // not reach the file, which shows SETUP 9 100; the 9 is the PaperSize that LoadTemplateModel
    // sets.
    Read(r, 0x00A1, Words({0, 255, 1, 1, 1, 4, 0, 0}) + Double(0.5) + Double(0.5) + Words({0}), Placed);
    // Runs after SETUP and before DIMENSIONS, so records a test adds here take their places
    // between those two.
    if (more) more(r);
    // The zeros are only a stand for the record's place; the range is worked out from the cells
    // when saving, giving 0 1 0 2 for A1:B1.
    Read(r, 0x0200, std::string(14, '\0'), Placed);
    Read(r, 0x023E, Words({0x06B6, 0, 0, 64, 0, 0, 0, 0, 0}), Placed);
    Read(r, 0x000A, "", Placed);
  }

  void LoadTemplateStyles() {
    TXlDataStyleSheet& ss = *Manager->StyleSheet;
    // Fonts already holds an item 0, so these five become items 1 to 5 and the empty one, i = 3,
    // is item 4. The file gets the other four as FONT records, with size 10 written as 200
    // twentieths of a point.
    for (int i = 0; i < 5; ++i) {
      auto f = std::make_unique<TXlFont>();
      if (i != 3) {  // BIFF has no font 4: the model keeps an empty one in its place
        f->SetName("Arial");
        f->SetSize(10);
        f->SetColor(IndexToXlColor(0, X->Palette));
      }
      ss.Fonts.AddFont(std::move(f));
    }
    const std::pair<int, const char*> formats[] = {
        {5, "#,##0\\ \"kr\";\\-#,##0\\ \"kr\""},
        {6, "#,##0\\ \"kr\";[Red]\\-#,##0\\ \"kr\""},
        {7, "#,##0.00\\ \"kr\";\\-#,##0.00\\ \"kr\""},
        {8, "#,##0.00\\ \"kr\";[Red]\\-#,##0.00\\ \"kr\""},
        {42, "_-* #,##0\\ \"kr\"_-;\\-* #,##0\\ \"kr\"_-;_-* \"-\"\\ \"kr\"_-;_-@_-"},
        {41, "_-* #,##0\\ _k_r_-;\\-* #,##0\\ _k_r_-;_-* \"-\"\\ _k_r_-;_-@_-"},
        {44, "_-* #,##0.00\\ \"kr\"_-;\\-* #,##0.00\\ \"kr\"_-;_-* \"-\"??\\ \"kr\"_-;_-@_-"},
        {43, "_-* #,##0.00\\ _k_r_-;\\-* #,##0.00\\ _k_r_-;_-* \"-\"??\\ _k_r_-;_-@_-"}};
    // The id is given and not assigned, because the XFs below look up formats 41 to 44 by it. The
    // file lists them in rising order even though 42 is set before 41.
    for (const auto& [id, text] : formats) ss.NumFmts.SetNumFmt(text, id);
    // One fill and one border serve all 21 XFs, which are given plain pointers to them.
    TXlFill* fill = ss.Fills.Add();
    fill->FgColor = IndexToXlColor(64, X->Palette);
    fill->BgColor = IndexToXlColor(64, X->Palette);
    TXlBorder* border = ss.Borders.Add();
    // BIFF font index and format id of the 21 XFs, with their type-and-protection words
    const int xfs[21][3] = {{0, 0, 0xFFF5}, {1, 0, 0xFFF5},  {1, 0, 0xFFF5},  {2, 0, 0xFFF5},  {2, 0, 0xFFF5},
                            {0, 0, 0xFFF5}, {0, 0, 0xFFF5},  {0, 0, 0xFFF5},  {0, 0, 0xFFF5},  {0, 0, 0xFFF5},
                            {0, 0, 0xFFF5}, {0, 0, 0xFFF5},  {0, 0, 0xFFF5},  {0, 0, 0xFFF5},  {0, 0, 0xFFF5},
                            {0, 0, 0x0001}, {1, 43, 0xFFF5}, {1, 41, 0xFFF5}, {1, 44, 0xFFF5}, {1, 42, 0xFFF5},
                            {1, 9, 0xFFF5}};
    for (const auto& x : xfs) {
      auto xf = std::make_unique<TXlXF>();
      // BIFF fonts 0 to 2 are items 1 to 3 of the model. The row {1, 43, 0xFFF5} takes item 2 and
      // comes out as "XF font 1 format 43".
      xf->SetFont(ss.Fonts.GetItems(x[0] + 1));
      xf->SetNumFmt(ss.NumFmts.GetItems(x[1]));
      xf->SetFill(fill);
      xf->SetBorder(border);
      // Only the row at index 15 has 0x0001 and not 0xFFF5. It is the XF that cells without a
      // style get, which is why the tests expect xf=15 for them.
      xf->BIFFTypeProt = uint16_t(x[2]);
      ss.XFs.AddXF(std::move(xf));
    }
    // Turned off so that the file carries the six STYLE records added below, which ExampleRecords
    // lists in the same order.
    X->WriteDefaultStyles = false;
    for (const char* style : {"108003FF", "118006FF", "128004FF", "138007FF", "008000FF", "148005FF"}) {
      std::string data = test::FromHex(style);
      X->Styles->Add(data.data(), data.size());
    }
  }

  void LoadTemplateModel() {
    TXlDataWorkbook& wb = *Manager->Workbook;
    // Uses the view the workbook already has and adds one only when there is none, so the settings
    // land on the first view. The numbers repeat those of the WINDOW1 record, 0x003D.
    TXlBookView* v = wb.BookViews.Count() > 0 ? wb.BookViews[0] : wb.BookViews.Add();
    v->XWindow = 360, v->YWindow = 135, v->WindowWidth = 27795, v->WindowHeight = 12840;
    TXlDataWorksheet& s = Data();
    s.SheetFormatPr.DefaultRowHeight = 255;
    s.SheetFormatPr.BaseColWidth = 8;
    s.PageSetup.PaperSize = 9;
    s.PageSetup.Orientation = 1;
    s.PageMargins.Header = s.PageMargins.Footer = 0.5;
    TXlSheetView* view = s.SheetViews.Count() > 0 ? s.SheetViews[0] : s.AddSheetView();
    view->TabSelected = true;
    // The expected sheet has one SELECTION record, so the view needs a selection to write.
    if (view->Selections.Count() == 0) view->Selections.Add();
  }
};

std::string Judge(const std::string& command, const std::string& file) {
  std::string out;
  // A nonzero exit code fails the test here and shows the script's output, but the text is still
  // returned and compared by the caller.
  EXPECT_EQ(test::RunPython({kJudge, command, file}, out), 0) << command << " " << file << ": " << out;
  return out;
}

// The lines of the text that start with one of the prefixes.
std::string Lines(const std::string& text, std::initializer_list<std::string> prefixes) {
  // A prefix has to fit at the start of a line: "RK" takes "RK 1 6 15" but not "MULRK 0 0 3". The
  // lines keep the order of the text, whatever the order of the prefixes.
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    for (const auto& p : prefixes)
      if (line.rfind(p, 0) == 0) {
        out += line + "\n";
        // Without this a line that fits two prefixes would be added twice.
        break;
      }
  return out;
}

// The records of the empty workbook with "Name" in A1 and 12.5 in B1, both without a style.
std::string ExampleRecords() {
  // The font numbers in these lines are those of the file, which are not the item numbers of the
  // model.
  std::string xfs;
  const char* xfList[21] = {"0 format 0 type FFF5",  "1 format 0 type FFF5",  "1 format 0 type FFF5",
                            "2 format 0 type FFF5",  "2 format 0 type FFF5",  "0 format 0 type FFF5",
                            "0 format 0 type FFF5",  "0 format 0 type FFF5",  "0 format 0 type FFF5",
                            "0 format 0 type FFF5",  "0 format 0 type FFF5",  "0 format 0 type FFF5",
                            "0 format 0 type FFF5",  "0 format 0 type FFF5",  "0 format 0 type FFF5",
                            "0 format 0 type 0001",  "1 format 43 type FFF5", "1 format 41 type FFF5",
                            "1 format 44 type FFF5", "1 format 42 type FFF5", "1 format 9 type FFF5"};
  for (const char* x : xfList) xfs += std::string("XF font ") + x + "\n";
  // DIMENSIONS has exclusive ends, so 0 1 0 2 means one row and two columns. RK 40290000 is the
  // upper half of 12.5 as a double, 4029000000000000, whose lower half is zero. EXTSST 8 12 has a
  // bucket size of 8 and one entry for the single string.
  return "BOF 0600 5 6319\nINTERFACEHDR 1200\nMMS 0\nINTERFACEEND\nWRITEACCESS ''\nCODEPAGE 1200\nDSF 0\n"
         "TABID 1\nFNGROUPCOUNT 14\nWINDOWPROTECT 0\nPROTECT 0\nPROTECT 0\nPASSWORD 0\nPROT4REV 0\n"
         "PROT4REVPASS 0\nWINDOW1 360 135 27795 12840 56 0 0 1 600\nBACKUP 0\nHIDEOBJ 0\nDATEMODE 0\n"
         "PRECISION 1\nREFRESHALL 0\nBOOKBOOL 0\n"
         "FONT Arial 200\nFONT Arial 200\nFONT Arial 200\nFONT Arial 200\n"
         "FORMAT 5\nFORMAT 6\nFORMAT 7\nFORMAT 8\nFORMAT 41\nFORMAT 42\nFORMAT 43\nFORMAT 44\n" +
         xfs +
         "STYLE 108003ff\nSTYLE 118006ff\nSTYLE 128004ff\nSTYLE 138007ff\nSTYLE 008000ff\nSTYLE 148005ff\n"
         "USESELFS 1\nBOUNDSHEET 'Sheet1'\nCOUNTRY 1 46\nSST 1 1\nEXTSST 8 12\nEOF\n"
         "BOF 0600 16 4307\nCALCMODE 1\nCALCCOUNT 100\nREFMODE 1\nITERATION 0\nDELTA 0.001\nSAVERECALC 1\n"
         "PRINTGRIDLINES 0\nPRINTHEADERS 0\nGRIDSET 1\nGUTS 0 0 0 0\nDEFAULTROWHEIGHT 1 255\nWSBOOL 00C1\n"
         "HEADER\nFOOTER\nLEFTMARGIN 0.7\nTOPMARGIN 0.75\nRIGHTMARGIN 0.7\nBOTTOMMARGIN 0.75\nHCENTER 0\n"
         "VCENTER 0\nSETUP 9 100 1 1 1 2 600 600 0.5 0.5 1\nDEFCOLWIDTH 8\nDIMENSIONS 0 1 0 2\nROW 0 0 1 300 0 "
         "0 256 15\n"
         "LABELSST 0 0 15 0\nRK 0 1 15 40290000\nWINDOW2 06B6\nSELECTION 030000000000000100000000000000\n"
         "EOF\n";
}

TEST(TXLSWriteII, NewWorkbookWithNameAnd12Point5) {
  TXLSBook b;
  b.Sheet().SetAsString(0, 0, "Name");
  // Column 1, row 0 is B1.
  b.Sheet().SetAsFloat(1, 0, 12.5);
  std::string file = b.Save("example.xls");
  EXPECT_EQ(Judge("records", file), ExampleRecords());
  EXPECT_EQ(Judge("cells", file),
            "sheet Sheet1 1 2\nA1 text 'Name' xf=15\nB1 number 12.5 " + DoubleHex(12.5) + " xf=15\n");
}

// The built-in empty workbook, loaded as a new XLS workbook loads it, gives the same records.
TEST(TXLSWriteII, BuiltInTemplateGivesTheExample) {
  test::TModel m;
  // Built directly on the manager without going through Book. Being declared after m, it is
  // destroyed before the manager it was given.
  TBIFF5 x(m.Manager.get());
  LoadXLSTemplate(x);
  TXLSCellMMU& c = *m.Manager->Worksheets->GetItems(0)->Cells;
  c.StoreString(0, 0, "Name", 0);
  c.StoreFloat(1, 0, 12.5, 0);
  x.FileName = test::TempPath("template.xls").string();
  x.SaveToFile();
  EXPECT_EQ(Judge("records", x.FileName), ExampleRecords());
}

TEST(TXLSWriteII, NewWorkbookWithoutCells) {
  TXLSBook b;
  std::string records = Judge("records", b.Save("empty.xls"));
  // Both string table records are written even without strings, and DIMENSIONS still spans one row
  // and one column. "ROW" is among the prefixes to show that no row record appears.
  EXPECT_EQ(Lines(records, {"SST", "EXTSST", "DIMENSIONS", "ROW", "COUNTRY"}),
            "COUNTRY 1 46\nSST 0 0\nEXTSST 8 \nDIMENSIONS 0 1 0 1\n");
}

// Numbers keep every bit whatever record carries them, and runs of numbers and blanks are packed.
TEST(TXLSWriteII, NumbersAndBlanksReadBackBitExact) {
  TXLSBook b;
  TXLSCellMMU& c = b.Cells();
  const double row0[] = {12.34, 0.1, 536870911, 536870912, 536870913, 1e10, std::nextafter(0.1, 0.0), -1, 0.5};
  // 536870913, 1e10 and the double just below 0.1 have no exact RK form. They become NUMBER
  // records and cut the row into two packed runs, columns 0 to 3 and 7 to 8.
  for (int i = 0; i < 9; ++i) c.StoreFloat(i, 0, row0[i], 0);
  // The gap at columns 3 and 4 ends a run: columns 0 to 2 are packed into one record, and the
  // cells after the gap get records of their own. The same holds for the blanks in the next row.
  for (int col : {0, 1, 2, 5, 6}) c.StoreFloat(col, 1, col + 0.5, 0);
  for (int col : {0, 1, 2, 5, 6}) c.StoreBlank(col, 2, 0);
  c.StoreBlank(0, 3, 0);
  // A number between two blanks: cells of different kinds are not packed together, so this row
  // gives three single records.
  c.StoreFloat(1, 3, 7, 0);
  c.StoreBlank(2, 3, 0);
  std::string file = b.Save("numbers.xls");
  EXPECT_EQ(Lines(Judge("records", file), {"RK", "MULRK", "NUMBER", "BLANK", "MULBLANK"}),
            "MULRK 0 0 3\nNUMBER 0 4\nNUMBER 0 5\nNUMBER 0 6\nMULRK 0 7 8\n"
            "MULRK 1 0 2\nNUMBER 1 5\nRK 1 6 15 401A0000\n"
            "MULBLANK 2 0 2\nBLANK 2 5 15\nBLANK 2 6 15\n"
            "BLANK 3 0 15\nRK 3 1 15 401C0000\nBLANK 3 2 15\n");
  std::string cells = Judge("cells", file);
  for (int i = 0; i < 9; ++i)
    EXPECT_NE(cells.find(DoubleHex(row0[i]) + " xf=15\n"), std::string::npos) << row0[i] << "\n" << cells;
  // D3 lies in the gap of the blank row; that it is absent shows the packed blanks stop at C3.
  EXPECT_EQ(Lines(cells, {"C3", "D3"}), "C3 blank '' xf=15\n");
}

TEST(TXLSWriteII, RKFormsThatReadBackExactly) {
  struct TCase {
    double Value;
    bool HasRK;
    uint32_t RK;
  };
  // Bit 0 of an RK says the value was multiplied by 100, bit 1 that it is an integer held in the
  // upper 30 bits. 12.34 becomes 1234, whose double starts with 40934800, and bit 0 makes it
  // 40934801. 536870911 is the largest such integer: shifted left by 2 with bit 1 set it is
  // 7FFFFFFE. 536870912 no longer fits, but the lower half of its double is zero. The double just
  // below 0.1 also gives 10 when multiplied by 100, yet 10 / 100 reads back as 0.1, so it is
  // refused.
  const TCase cases[] = {{0.5, true, 0x3FE00000},
                         {12.5, true, 0x40290000},
                         {-1, true, 0xBFF00000},
                         {12.34, true, 0x40934801},
                         {0.1, true, 0x40240001},
                         {536870911, true, 0x7FFFFFFE},
                         {536870912, true, 0x41C00000},
                         {536870913, false, 0},
                         {1e10, false, 0},
                         {std::nextafter(0.1, 0.0), false, 0}};
  for (const TCase& t : cases) {
    uint32_t rk = 0;
    EXPECT_EQ(NumberToRK(t.Value, rk), t.HasRK) << t.Value;
    // The output value is compared only where a form is expected; for refused numbers the return
    // value alone counts.
    if (t.HasRK) {
      EXPECT_EQ(rk, t.RK) << t.Value;
    }
  }
}

TEST(TXLSWriteII, TextsErrorsAndBooleans) {
  TXLSBook b;
  TXLSCellMMU& c = b.Cells();
  c.StoreString(0, 0, "plain", 0);
  c.StoreString(1, 0, "Grüße €", 0);
  c.StoreBoolean(2, 0, true, 0);
  // The model's error values come out as BIFF codes: errDiv0 as 7 and errNA as 42.
  c.StoreError(3, 0, errDiv0, 0);
  c.StoreError(4, 0, errNA, 0);
  c.StoreString(0, 1, "plain", 0);
  EXPECT_EQ(Judge("cells", b.Save("texts.xls")),
            "sheet Sheet1 2 5\nA1 text 'plain' xf=15\nB1 text 'Grüße €' xf=15\nC1 bool 1 xf=15\n"
            "D1 error 7 xf=15\nE1 error 42 xf=15\nA2 text 'plain' xf=15\n");
}

// EXTSST names the start of every eighth (or later every n-th) string, also across CONTINUE records.
TEST(TXLSWriteII, ManyStringsGetExtSSTBuckets) {
  for (auto [count, want] : {std::pair{2000, "strings 2000 2000 longest 10 pieces 3 bucket 8 entries 250\n"},
                             std::pair{10000, "strings 10000 10000 longest 10 pieces 16 bucket 10 entries 1000\n"}}) {
    TXLSBook b;
    // Two of every three texts end in é, which mixes both sorts in one table. The longest has 10
    // characters, as in "text 1999é". With 2,000 strings a bucket of 8 gives 250 entries; 10,000
    // strings use a bucket of 10 and 1,000 entries.
    for (int i = 0; i < count; ++i) b.Sheet().SetAsString(0, i, "text " + std::to_string(i) + (i % 3 ? "é" : ""));
    std::string file = b.Save("strings.xls");
    EXPECT_EQ(Judge("sst", file), want);
    std::string out;
    EXPECT_EQ(test::RunPython({test::SourceDir() + "/tests/xls/ole_judge.py", "records", file}, out), 0) << out;
    std::string cells = Judge("cells", file);
    std::string last = "A" + std::to_string(count) + " text 'text " + std::to_string(count - 1) +
                       ((count - 1) % 3 ? "é" : "") + "' xf=15\n";
    EXPECT_NE(cells.find(last), std::string::npos) << last;
  }
}

TEST(TXLSWriteII, LongTextsGoOnInContinueRecords) {
  TXLSBook b;
  std::string wide, narrow(9000, 'a');
  for (int i = 0; i < 4500; ++i) wide += "€x";
  // The fillers come first, so the long texts start well inside the string table and not at its
  // head. With them there are 702 strings, and 702 / 8 rounded up gives the 88 entries expected
  // below.
  for (int i = 0; i < 700; ++i) b.Sheet().SetAsString(0, i, "filler " + std::to_string(i));
  b.Sheet().SetAsString(1, 0, wide);
  b.Sheet().SetAsString(2, 0, narrow);
  std::string file = b.Save("long.xls");
  EXPECT_EQ(Judge("sst", file), "strings 702 702 longest 9000 pieces 5 bucket 8 entries 88\n");
  EXPECT_EQ(Lines(Judge("cells", file), {"B1 ", "C1 "}),
            "B1 text 9000 chars '€x€x€x€x€x'...'€x€x€x€x€x' xf=15\n"
            "C1 text 9000 chars 'aaaaaaaaaa'...'aaaaaaaaaa' xf=15\n");
}

// A character outside the BMP is a surrogate pair in BIFF8; a CONTINUE never starts between its halves, wherever
// the first SST piece ends (after 4106 characters of the first string).
TEST(TXLSWriteII, EmojiAtAContinueBoundaryStaysWhole) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The first piece has 8,224 bytes; 8 go to the two counts and 3 to the string's header, leaving
  // room for 4,106 two-byte characters. After 4,104 x's the pair just fits, after 4,106 it starts
  // in the next piece, and after 4,105 the limit falls between its halves.
  for (size_t before : {4104u, 4105u, 4106u}) {
    SCOPED_TRACE(before);
    TXLSBook b;
    const std::string text = std::string(before, 'x') + emoji + "y";
    b.Sheet().SetAsString(0, 0, text);
    b.Sheet().SetAsString(0, 1, "after");
    std::string file = b.Save("emoji.xls");
    std::string out;
    // Python counts a joined pair as one character, so the length is before + 2 with the final y.
    // The count of x's shows that nothing was lost at the border, and A2 that the next string is
    // still found.
    ASSERT_EQ(test::RunPython({"-c",
                               "import sys, xlrd\n"
                               "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                               "v = s.cell_value(0, 0)\n"
                               "print(len(v), v[-2:] == '\\U0001F600y', v.count('x'), s.cell_value(1, 0))",
                               file},
                              out),
              0)
        << out;
    EXPECT_EQ(out, std::to_string(before + 2) + " True " + std::to_string(before) + " after\n");
  }
}

// The model holds up to 1048576 rows and 16384 columns; an XLS sheet ends at 65536 and 256.
TEST(TXLSWriteII, CellsBeyondTheSheetAreReported) {
  TXLSBook b;
  TXLSCellMMU& c = b.Cells();
  for (int r = 0; r < 70000; ++r) c.StoreFloat(0, r, r, 0);
  // Column 256 is the first one beyond the sheet, as columns run from 0 to 255. Together with
  // column 300 in the next row it makes the 2 cells of the message.
  c.StoreFloat(256, 5, 1, 0);
  c.StoreFloat(300, 6, 1, 0);
  std::string file = b.Save("big.xls");
  std::string records = Judge("records", file);
  EXPECT_NE(records.find("DIMENSIONS 0 65536 0 256\n"), std::string::npos);
  EXPECT_NE(records.find("ROW 65535 "), std::string::npos);
  EXPECT_EQ(Lines(records, {"ROW 4464 "}), "ROW 4464 0 255 300 0 0 256 15\n");  // once: row 69999 does not wrap
  std::string cells = Judge("cells", file);
  EXPECT_EQ(cells.substr(0, cells.find('\n')), "sheet Sheet1 65536 1");
  EXPECT_NE(cells.find("A65536 number 65535.0 "), std::string::npos);
  // The lost cells are reported once through the error list, in a single message for rows and
  // columns, and the save itself still goes through.
  EXPECT_EQ(b.Codes(), std::vector<int>{XLSERR_CELLS_BEYOND_XLS_LIMITS});
  ASSERT_EQ(b.Errors.List().size(), 1u);
  EXPECT_NE(
      b.Errors.List()[0].first.find("Sheet1: 4464 cells and 4464 rows beyond row 65536, 2 cells beyond column 256"),
      std::string::npos)
      << b.Errors.List()[0].first;
}

TEST(TXLSWriteII, FontsAndFormatsAsXlrdSeesThem) {
  TXLSBook b;
  TXlDataStyleSheet& ss = *b.Manager->StyleSheet;
  ss.Fonts.GetItems(5)->SetName("Courier New");  // the fourth font record
  auto bold = std::make_unique<TXlFont>();
  bold->SetName("Verdana");
  bold->SetSize(12);
  bold->SetStyle(FontStyleBit(xfsBold) | FontStyleBit(xfsItalic));
  bold->SetUnderline(xulDouble);
  bold->SetSubSuperscript(xssSuperscript);
  // Red is in the low byte, so 0x0080FF reads back as (255, 128, 0). The entry is changed before
  // the next line looks up colour 10.
  b.X->Palette.Set(10, 0x0080FF);  // orange instead of red
  bold->SetColor(IndexToXlColor(10, b.X->Palette));
  TXlFont* verdana = ss.Fonts.AddFont(std::move(bold));
  TXlNumberFormat* fmt = ss.NumFmts.AddNumFmt("0.000", false);
  auto makeXF = [&](TXlFont* font, TXlNumberFormat* format) {
    auto xf = std::make_unique<TXlXF>();
    // Starts from item 16, the model's counterpart of the file's XF 15, and then replaces font,
    // format and type. AddXF returns the index that cells use as their style number.
    xf->Assign(*ss.XFs.GetItems(16));
    xf->SetFont(font);
    xf->SetNumFmt(format);
    xf->BIFFTypeProt = 0;
    return uint16_t(ss.XFs.AddXF(std::move(xf)));
  };
  uint16_t s1 = makeXF(verdana, fmt);
  uint16_t s2 = makeXF(ss.Fonts.GetItems(5), ss.NumFmts.GetItems(7));
  b.Cells().StoreFloat(0, 0, 1.5, s1);
  b.Cells().StoreFloat(1, 0, 2.5, s2);
  b.Cells().StoreFloat(2, 0, 3.5, 0);
  std::string styles = Judge("styles", b.Save("styles.xls"));
  // Verdana is the fifth FONT record but has number 5, since number 4 is left out. Courier New,
  // item 5 of the model, is number 3.
  EXPECT_EQ(Lines(styles, {"font 3", "font 5", "palette", "format 50", "A1", "B1", "C1"}),
            "font 3 Courier New 200 bold=0 weight=400 italic=0 underline=0 colour=32767 escapement=0\n"
            "font 5 Verdana 240 bold=1 weight=700 italic=1 underline=2 colour=10 escapement=1\n"
            "palette 10 (255, 128, 0)\n"
            "format 50 '0.000'\nA1 font=5 format=50\nB1 font=3 format=7\nC1 font=0 format=0\n")
      << styles;
}

TEST(TXLSWriteII, LibreOfficeReadsTheFile) {
  // A missing LibreOffice fails this test; it is not skipped.
  ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  TXLSBook b;
  b.Sheet().SetAsString(0, 0, "Name");
  b.Sheet().SetAsFloat(1, 0, 12.5);
  b.Sheet().SetAsString(0, 1, "Grüße");
  b.Sheet().SetAsFloat(1, 1, 0.1);
  b.Cells().StoreBoolean(2, 1, true, 0);
  std::string file = b.Save("lo.xls");
  std::string folder = std::filesystem::path(file).parent_path().string();
  std::string out;
  // A profile inside the test's own folder keeps the run apart from the user's LibreOffice
  // settings. In the filter options 44 is the comma, 34 the quote and 76 UTF-8.
  ASSERT_EQ(test::RunCommand("cd '" + folder + "' && soffice --headless -env:UserInstallation=file://" + folder +
                                 "/lo-profile --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                                 folder + "' lo.xls",
                             &out),
            0)
      << out;
  EXPECT_EQ(test::ReadText(folder + "/lo.csv"), "Name,12.5,\nGrüße,0.1,1\n");
}

TEST(TXLSWriteII, SheetsBeyondOneTABIDRecord) {
  TXLSBook b;
  // The book already has one sheet, so this makes 4,200. At 2 bytes each TABID needs 8,400 bytes,
  // which is 8,224 and a CONTINUE of 176.
  for (int i = 1; i < 4200; ++i) b.Book->Add();
  b.Sheet(4199).SetAsFloat(0, 0, 42);
  std::string file = b.Save("sheets.xls");
  std::string records = Judge("records", file);
  EXPECT_NE(records.find("TABID 8224 bytes\nCONTINUE 176 bytes\n"), std::string::npos);
  std::string cells = Judge("cells", file);
  EXPECT_NE(cells.find("sheet Sheet4200 1 1\nA1 number 42.0 "), std::string::npos);
}

TEST(TXLSWriteII, FailedWriteKeepsTheOldFile) {
  TXLSBook b;
  b.Sheet().SetAsString(0, 0, "text");
  std::string file = test::TempPath("old.xls").string();
  test::WriteFile(file, "old");
  // a string kind the writer cannot write
  const_cast<TXlSSTEntry*>(b.Manager->SST->GetItems(0))->Kind = 2;
  b.X->FileName = file;
  EXPECT_EQ(test::ErrorText([&] { b.X->SaveToFile(); }),
            "Error on writing record # 29\rSTT: Unhandled string type in Write (02) # 0");
  EXPECT_EQ(test::ReadText(file), "old");
}

TEST(TXLSWriteII, SheetSettingsAsXlrdSeesThem) {
  TXLSBook b;
  b.Book->Add();
  b.X->GetSheet(1)->Hidden = 1;
  TXlDataWorksheet& d = b.Data();
  TXLSCellMMU& c = b.Cells();
  for (int r = 0; r < 5; ++r) c.StoreFloat(0, r, r, 0);
  // Points straight at the row's own bytes in the cell store: flags at 0, outline level at 3 and a
  // 16-bit height at 4.
  uint8_t* rec = c.FindRow(3);
  rec[0] = 1 | 2;  // hidden, custom height
  rec[3] = 2;      // outline level
  MMUWrite16(rec + 4, 600);
  // For styles other than 0 the model's number is one above the file's here: 17 comes out as xf
  // 16.
  c.SetRowStyle(4, 17);
  TXlColumn* col = d.Columns.Add(nullptr);
  // One model entry covers two columns, and the reader lists both. Width 20 comes out as 5100,
  // which is 20 times 255.
  col->First = 1, col->Last = 2, col->Width = 20, col->Flags = 1;
  TXlColumn* far = d.Columns.Add(nullptr);
  far->First = 300, far->Last = 310, far->Width = 5;  // beyond column IV: not written
  // The order is first row, last row, first column, last column, as the expected "rows 1-2 cols
  // 3-4" shows.
  d.MergedCells->AddArea({1, 2, 3, 4});
  d.MergedCells->AddArea({70000, 70001, 0, 1});  // beyond row 65536: not written
  TXlBreak* rowBreak = d.RowBreaks.Add();
  rowBreak->Id = 10, rowBreak->Max = 255;
  TXlBreak* colBreak = d.ColBreaks.Add();
  colBreak->Id = 3, colBreak->Max = 65535;
  TXlPane& pane = d.SheetViews[0]->Pane;
  // State 1 reads back as frozen. The splits count columns and rows, so the first cell past them
  // is row 2, column 1, which is what TopLeftCell gets.
  pane.Present = true, pane.State = 1, pane.XSplit = 1, pane.YSplit = 2, pane.ActivePane = 0;
  pane.TopLeftCell.Row1 = 2, pane.TopLeftCell.Col1 = 1;
  std::string file = b.Save("settings.xls");
  EXPECT_EQ(Judge("sheet", file),
            "sheet Sheet1 visibility 0\nmerged rows 1-2 cols 3-4\n"
            "col 1 width 5100 hidden 1 xf 15 level 0\ncol 2 width 5100 hidden 1 xf 15 level 0\n"
            "row 3 height 600 hidden 1 level 2 xf -1\nrow 4 height 300 hidden 0 level 0 xf 16\n"
            "row breaks [(10, 0, 255)]\ncol breaks [(3, 0, 65535)]\npanes frozen 1 split 1 2\n"
            "sheet Sheet2 visibility 1\nrow breaks []\ncol breaks []\npanes frozen 0 split 0 0\n");
  // The 3 is the deepest row outline level plus one: row 3 has level 2.
  EXPECT_NE(Judge("records", file).find("GUTS 0 0 3 0\n"), std::string::npos);
}

// Formula cells of a re-opened workbook keep their tokens; without a formula engine a formula held as text
// keeps its value.
TEST(TXLSWriteII, FormulasKeepTokensAndResults) {
  TXLSBook b;
  TXLSCellMMU& c = b.Cells();
  auto store = [&](int col, int row, std::string tokens, auto setResult) {
    TXLSFormulaHelper& f = c.Formula();
    // The helper belongs to the cell store and serves one formula after another, so whatever the
    // last one left has to be cleared before the new position, result and tokens go in.
    f.Clear();
    f.Col = col, f.Row = row;
    setResult(f);
    if (!tokens.empty()) f.SetBIFFPtgs(reinterpret_cast<const uint8_t*>(tokens.data()), int32_t(tokens.size()));
    c.StoreFormula();
  };
  std::string onePlusTwo = test::FromHex("1E01001E020003");  // 1+2
  std::string text = test::FromHex("1702006162");            // "ab"
  store(0, 0, onePlusTwo, [](TXLSFormulaHelper& f) { f.SetFloatResult(3); });
  store(1, 0, text, [](TXLSFormulaHelper& f) { f.SetStringResult("ab"); });
  store(2, 0, "", [](TXLSFormulaHelper& f) {
    f.SetFormula("A1*2");
    f.SetFloatResult(6);
  });
  store(3, 0, test::FromHex("1D01"), [](TXLSFormulaHelper& f) { f.SetBooleanResult(true); });  // TRUE
  std::string file = b.Save("formulas.xls");
  // A FORMULA body is 22 bytes plus its tokens: 7, 5 and 2 bytes give 29, 27 and 24. A text result
  // follows in a STRING record. C1 has text but no tokens, so only its value 6 is written, as a
  // NUMBER.
  EXPECT_EQ(Lines(Judge("records", file), {"FORMULA", "STRING", "NUMBER"}),
            "FORMULA 29 bytes\nFORMULA 27 bytes\nSTRING 'ab'\nNUMBER 0 2\nFORMULA 24 bytes\n");
  EXPECT_EQ(Judge("cells", file), "sheet Sheet1 1 4\nA1 number 3.0 " + DoubleHex(3) +
                                      " xf=15\nB1 text 'ab' xf=15\nC1 number 6.0 " + DoubleHex(6) +
                                      " xf=15\nD1 bool 1 xf=15\n");
}

// PROTECT, SCENPROTECT and OBJPROTECT come back once, with PASSWORD, keeping the values read.
TEST(TXLSWriteII, SheetProtectionIsWrittenOnce) {
  TXLSBook b;
  TXLSBook::ReadSheetTemplate(*b.X->GetSheet(0), [](TRecordStorageSheet& r) {
    TXLSBook::Read(r, 0x0012, Words({1}), TXLSBook::Placed);
    TXLSBook::Read(r, 0x00DD, Words({1}), TXLSBook::Raw);
    TXLSBook::Read(r, 0x0063, Words({1}), TXLSBook::Raw);
    TXLSBook::Read(r, 0x0013, Words({0xCC3D}), TXLSBook::Raw);
  });
  // The same password is in the raw 0x0013 record and in the model, yet the file must hold it
  // once; 0xCC3D is the 52285 expected below.
  b.Data().SheetProtection.Password = 0xCC3D;
  std::string records = Judge("records", b.Save("protected.xls"));
  // The workbook's own part has PROTECT and PASSWORD records too, so the text is cut at the
  // sheet's BOF, whose type is 16.
  std::string sheet = records.substr(records.find("BOF 0600 16"));
  EXPECT_EQ(Lines(sheet, {"PROTECT", "SCENPROTECT", "OBJPROTECT", "PASSWORD"}),
            "PROTECT 1\nSCENPROTECT 1\nOBJPROTECT 1\nPASSWORD 52285\n");
}

TEST(TXLSWriteII, KeptStreamsGoIntoTheFile) {
  TXLSBook b;
  auto kept = std::make_unique<TCompoundFile>();
  kept->Root().CreateStream("\x05SummaryInformation")->Data = std::string(4096, 'S');
  // The literal is split after \x05 because D is a hex digit and would otherwise be read as part
  // of the escape. The S in the name above is not one.
  kept->Root()
      .CreateStream(
          "\x05"
          "DocumentSummaryInformation")
      ->Data = std::string(4096, 'D');
  b.X->ExtraObjects->SetStorage(std::move(kept));
  EXPECT_EQ(Judge("streams", b.Save("streams.xls")),
            "^EDocumentSummaryInformation 4096\n^ESummaryInformation 4096\nWorkbook\n");
}

// A model that never held the template still makes a file readers take: a font of its own, the 21 XFs
// that cells and the fixed STYLE records name.
TEST(TXLSWriteII, WorkbookWithoutTemplate) {
  test::TModel m;
  auto container = std::make_unique<TBIFF5>(m.Manager.get());
  TBIFF5* x = container.get();
  x->Sheets->ClearAll();
  m.Book->SetXLSContainer(std::move(container));
  m.Book->Add()->SetAsString(0, 0, "bare");
  x->FileName = test::TempPath("bare.xls").string();
  x->SaveToFile();
  std::string records = Judge("records", x->FileName);
  // Without a template the one font written is Calibri at 220 twentieths, or 11 points.
  EXPECT_EQ(Lines(records, {"FONT", "STYLE 00"}), "FONT Calibri 220\nSTYLE 008000ff\n");
  size_t xfs = 0;
  // The leading newline ties the match to the start of a line, so each XF record is counted once.
  for (size_t p = records.find("\nXF "); p != std::string::npos; p = records.find("\nXF ", p + 1)) ++xfs;
  EXPECT_EQ(xfs, 21u);
  EXPECT_EQ(Judge("cells", x->FileName), "sheet Sheet1 1 1\nA1 text 'bare' xf=15\n");
}

TEST(TBIFFFontMap, SkipsTheMissingFontFour) {
  TXLSBook b;
  TXlFonts& fonts = b.Manager->StyleSheet->Fonts;
  auto more = std::make_unique<TXlFont>();
  more->SetName("Tahoma");
  fonts.AddFont(std::move(more));
  TBIFFFontMap map;
  std::vector<int> written;
  map.Build(*b.Manager, written);
  // Lists model items in the order of their FONT records. Item 0 and the empty item 4 get none.
  EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 5, 6}));
  std::vector<int> biff;
  for (int k = 0; k < 7; ++k) biff.push_back(map.ToBIFF(k));
  // Items 0 and 4, which have no record of their own, fall back to font 0. Item 5 becomes 3, and
  // item 6 becomes 5 because the file's numbering jumps over 4.
  EXPECT_EQ(biff, (std::vector<int>{0, 0, 1, 2, 0, 3, 5}));
}

}  // namespace
}  // namespace lds
