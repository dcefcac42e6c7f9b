// The BIFF reader: files written by xlwt and LibreOffice read with the values, fonts and formats xlrd sees;
// damaged records give clean errors or warnings; the font index layout; old BIFF versions.
#include "xls/BIFF_Reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "XlsFuzzEntries.h"
#include "XlsTestSupport.h"
#include "tests/support/WorkbookModelFixture.h"
#include "xls/XLSTemplate.h"

namespace lds {
namespace {

using namespace test::biff;

// Good for ASCII only: a zero byte after each character makes UTF-16, low byte first.
std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}
// Copies the number as it lies in memory, which matches the file's byte order on a little-endian
// machine.
std::string F64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}
std::string BOF(uint16_t type) { return Bof(0x0600, type); }
std::string Font(const std::string& name, uint16_t weight = 400) {
  // The height is in twentieths of a point, so 200 is 10 points. The name has a one-byte length
  // and flag 0 for 8-bit characters, which limits it to 255 of them.
  return Rec(0x0031,
             W(200) + W(0) + W(0x7FFF) + W(weight) + W(0) + std::string(4, '\0') + char(name.size()) + '\0' + name);
}
std::string XF(uint16_t font, uint16_t format = 0) {
  // The 20 bytes of a BIFF8 XF. The third word, 0x0001, makes it a locked cell format with parent
  // 0.
  return Rec(0x00E0, W(font) + W(format) + W(0x0001) + std::string("\x20\0\0\0", 4) + W(0) + W(0) + DW(0) + W(0x20C0));
}
std::string Boundsheet(const std::string& name, uint8_t kind = 0) {
  // The sheet's stream position is left at 0, so these workbooks read only because the reader
  // takes the substreams in the order they come. Kind 0 is a worksheet, 1 a macro sheet, 2 a
  // chart.
  return Rec(0x0085, DW(0) + char(0) + char(kind) + char(name.size()) + '\0' + name);
}
const std::string& kEOF = kEof;

// A BIFF8 workbook of one sheet "S": the globals (one font, 16 XFs, extra records), then the sheet's records.
std::string Workbook(const std::string& sheet, const std::string& globals = "") {
  std::string g = BOF(5) + Font("Arial");
  // Sixteen formats fill indexes 0 to 15, and 15 is the usual format of plain cells. Because the
  // extra globals come after them, an XF passed in there gets index 16.
  for (int i = 0; i < 16; ++i) g += XF(0);
  return g + globals + Boundsheet("S") + kEOF + BOF(0x10) + sheet + kEOF;
}

// A model with an XLS container, as the workbook component sets it up.
struct TXLSModel {
  TXLSModel() {
    // The book takes ownership, so X is valid just as long as M.
    auto c = std::make_unique<TBIFF5>(M.Manager.get());
    X = c.get();
    M.Book->SetXLSContainer(std::move(c));
  }
  // The order matters: the model is emptied and prepared before the load, then the manager
  // finishes before the book. A load that throws skips both finishing steps, which leaves the
  // model half read until the next Clear.
  void ReadBytes(const std::string& bytes) {
    M.Manager->Clear();
    M.Manager->BeforeRead();
    TMemoryStream in{bytes};
    X->LoadFromStream(&in);
    M.Manager->AfterRead();
    M.Book->AfterRead();
  }
  // Same steps as ReadBytes, but through a file name. This way also takes old files that are bare
  // records without a compound file around them.
  void ReadFile(const std::string& path) {
    M.Manager->Clear();
    M.Manager->BeforeRead();
    X->SetFilename(path);
    X->LoadFromFile();
    M.Manager->AfterRead();
    M.Book->AfterRead();
  }
  /// Error text of reading the stream, empty when it read.
  std::string ReadError(const std::string& stream) {
    // A read that works gives the text "(no exception)", and the tests compare with exactly that.
    return test::ErrorText([&] { ReadBytes(Compound(stream)); });
  }
  TXlDataWorksheet& Sheet(int i) { return *M.Manager->Worksheets->GetItems(i); }
  std::string Text(int sheet, int col, int row) {
    TXLSCellCursor c;
    return Sheet(sheet).Cells->FindCell(col, row, c) ? Sheet(sheet).Cells->GetString(c) : "<none>";
  }
  double Number(int sheet, int col, int row) {
    TXLSCellCursor c;
    EXPECT_TRUE(Sheet(sheet).Cells->FindCell(col, row, c)) << col << "," << row;
    // EXPECT_TRUE does not stop the test, so the cursor is checked again before use; -999 then
    // stands for the missing cell.
    return c.Assigned() ? Sheet(sheet).Cells->GetFloat(c) : -999;
  }
  test::TModel M;
  TBIFF5* X;
};

// Turns the model's error numbers into the codes stored in BIFF files, which are what xlrd
// reports. Any value not listed becomes 0x2A, #N/A.
uint8_t BIFFError(uint8_t e) {
  switch (TXlCellError(e)) {
    case errNull: return 0x00;
    case errDiv0: return 0x07;
    case errValue: return 0x0F;
    case errRef: return 0x17;
    case errName: return 0x1D;
    case errNum: return 0x24;
    default: return 0x2A;
  }
}

std::string Escaped(const std::string& s) {
  std::string out;
  // Keeps a cell on one line and in one column of the dump. Backslashes are doubled so that a
  // typed \n differs from a real line break.
  for (char ch : s) out += ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : ch == '\t' ? "\\t" : std::string(1, ch);
  return out;
}

std::string Shortest(double d) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, so 0.1 stays "0.1",
  // whatever the locale. It writes no terminating zero, hence the end pointer.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Alignment, borders, fill and protection in the judge's form.
std::string XFText(const TXlXF& xf) {
  const TXlCellAlignment& a = xf.GetAlignment();
  const TXlBorder& b = *xf.GetBorder();
  const TXlFill& f = *xf.GetFill();
  auto n = [](int v) { return std::to_string(v); };
  return n(a.HorizAlignment) + "," + n(a.VertAlignment) + "," + n(a.Rotation) + "," + n(a.Options & 1) + "," +
         n(a.Indent) + "," + n((a.Options >> 1) & 1) + "|" + n(b.Sides[xbsLeft].Style) + "," +
         n(b.Sides[xbsRight].Style) + "," + n(b.Sides[xbsTop].Style) + "," + n(b.Sides[xbsBottom].Style) + "|" +
         n(b.Sides[xbsLeft].Color.Index) + "," + n(b.Sides[xbsRight].Color.Index) + "," +
         n(b.Sides[xbsTop].Color.Index) + "," + n(b.Sides[xbsBottom].Color.Index) + "|" + n(f.PatternType) + "," +
         n(f.FgColor.Index) + "," + n(f.BgColor.Index) + "|" + n(xf.GetProtection() & 1) + "," +
         n((xf.GetProtection() >> 1) & 1);
}

// Our reader's view of every cell, in the judge's line format.
std::string DumpCells(TXLSModel& m) {
  std::string out;
  TXlDataWorksheets& sheets = *m.M.Manager->Worksheets;
  for (int s = 0; s < sheets.Count(); ++s) {
    TXLSCellMMU& cells = *sheets[s]->Cells;
    // The cursor belongs to the cell store and moves with each IterateNextCell, so everything
    // about a cell is read before the next step.
    cells.BeginIterate(0);
    while (cells.IterateNextCell()) {
      const TXLSCellCursor& c = cells.IterCursor();
      std::string kind, value;
      switch (TXLSCellMMU::GetCellType(c)) {
        case xctBlank: kind = "blank"; break;
        case xctBoolean: kind = "bool", value = cells.GetBoolean(c) ? "1" : "0"; break;
        case xctError: kind = "error", value = std::to_string(BIFFError(cells.GetError(c))); break;
        case xctString: kind = "text", value = Escaped(cells.GetString(c)); break;
        case xctFloat: kind = "number", value = Shortest(cells.GetFloat(c)); break;
        case xctFloatFormula: kind = "number", value = Shortest(cells.GetFormulaFloat(c)); break;
        case xctStringFormula: kind = "text", value = Escaped(cells.GetFormulaString(c)); break;
        case xctBooleanFormula: kind = "bool", value = cells.GetFormulaBoolean(c) ? "1" : "0"; break;
        case xctErrorFormula: kind = "error", value = std::to_string(BIFFError(cells.GetFormulaError(c))); break;
        // Leaves the switch and goes on with the next cell, so a cell of another kind gets no line
        // at all.
        default: continue;
      }
      const TXlXF* xf = m.M.Manager->StyleSheet->XFs.GetItems(cells.GetStyle(c));
      const TXlFont* font = xf->GetFont();
      // Sheet, row, column, kind and value come first; RecordsTheFormatAllowsAreRead relies on
      // that when it cuts lines after the fifth column. Font sizes are written in twentieths of a
      // point and rounded, so 10 points give 200.
      out += sheets[s]->Name + "\t" + std::to_string(c.Row) + "\t" + std::to_string(c.Col) + "\t" + kind + "\t" +
             value + "\t" + font->GetName() + "\t" + std::to_string(std::lround(font->GetSize() * 20)) + "\t" +
             ((font->GetStyle() & FontStyleBit(xfsBold)) ? "1" : "0") + "\t" +
             ((font->GetStyle() & FontStyleBit(xfsItalic)) ? "1" : "0") + "\t" +
             (xf->GetNumFmt() ? xf->GetNumFmt()->GetValue() : "") + "\t" + XFText(*xf) + "\n";
    }
  }
  return out;
}

std::string Judge(const std::vector<std::string>& args) {
  std::string out;
  std::vector<std::string> all{test::SourceDir() + "/tests/xls/xls_judge.py"};
  all.insert(all.end(), args.begin(), args.end());
  int rc = test::RunPython(all, out);
  // On success only the leading "ok" is returned, without the line end or further output. On
  // failure the full output comes back, so the failed comparison prints what the script said.
  return rc == 0 ? out.substr(0, 2) : out;
}

// Reads a file and lets xlrd judge every cell: kind, value, font and number format.
void ExpectSameCellsAsXlrd(const std::string& path) {
  TXLSModel m;
  m.ReadFile(path);
  const std::string dump = test::TempPath("cells.tsv").string();
  test::WriteFileBytes(dump, DumpCells(m));
  EXPECT_EQ(Judge({"cells", path, dump}), "ok") << path;
}

TEST(TXLSReadII, ReadsWhatXlrdSeesInFilesOfPeers) {
  const std::string xlwt = test::TempPath("xlwt_many.xls").string();
  // This workbook is made anew by the script on each run, while the others in the list are stored
  // test data.
  ASSERT_EQ(Judge({"make-xlwt", xlwt}), "ok");
  for (const std::string& path :
       {xlwt, std::string(LDS_TEST_DATA_DIR "/xls/xlwt.xls"), std::string(LDS_TEST_DATA_DIR "/xls/libreoffice.xls"),
        std::string(LDS_TEST_DATA_DIR "/xls/libreoffice_formulas.xls")})
    ExpectSameCellsAsXlrd(path);
}

// Read, then written back by the XLS writer: xlrd sees the same sheets, values, fonts, formats and XFs.
TEST(TXLSReadII, FilesOfPeersWrittenBackKeepTheirCells) {
  const std::string xlwt = test::TempPath("xlwt_round.xls").string();
  ASSERT_EQ(Judge({"make-xlwt", xlwt}), "ok");
  int n = 0;
  for (const std::string& path :
       {xlwt, std::string(LDS_TEST_DATA_DIR "/xls/xlwt.xls"), std::string(LDS_TEST_DATA_DIR "/xls/libreoffice.xls"),
        std::string(LDS_TEST_DATA_DIR "/xls/libreoffice_formulas.xls")}) {
    TXLSModel m;
    m.ReadFile(path);
    const std::string copy = test::TempPath("round" + std::to_string(n++) + ".xls").string();
    // The new name keeps the save away from the source file, which the judge still needs for
    // comparing the two.
    m.X->SetFilename(copy);
    m.X->SaveToFile();
    EXPECT_EQ(Judge({"same", path, copy}), "ok") << path;
  }
}

// The built-in empty workbook with a few cells, written and read back by xlrd and by our reader.
TEST(TXLSReadII, TemplateWorkbookWrittenAndReadBack) {
  TXLSModel m;
  LoadXLSTemplate(*m.X);
  m.M.Book->AfterRead();
  // The column comes before the row: 12.5 goes to column 1, row 0, which is B1.
  m.M.Book->GetItems(0)->SetAsString(0, 0, "Name");
  m.M.Book->GetItems(0)->SetAsFloat(1, 0, 12.5);
  const std::string path = test::TempPath("from_template.xls").string();
  m.X->SetFilename(path);
  m.X->SaveToFile();
  TXLSModel back;
  back.ReadFile(path);
  EXPECT_EQ(back.M.Names(), (std::vector<std::string>{"Sheet1"}));
  EXPECT_EQ(back.Text(0, 0, 0), "Name");
  EXPECT_EQ(back.Number(0, 1, 0), 12.5);
  // A fixed count makes the test notice when writing and reading back adds or loses cell formats.
  EXPECT_EQ(back.M.Manager->StyleSheet->XFs.Count(), 22);
  const std::string dump = test::TempPath("from_template.tsv").string();
  test::WriteFileBytes(dump, DumpCells(back));
  EXPECT_EQ(Judge({"cells", path, dump}), "ok");
}

TEST(TXLSReadII, XlwtWorkbookInTheModel) {
  const std::string xlwt = test::TempPath("xlwt_model.xls").string();
  ASSERT_EQ(Judge({"make-xlwt", xlwt}), "ok");
  TXLSModel m;
  m.ReadFile(xlwt);
  EXPECT_EQ(m.M.Names(), (std::vector<std::string>{"Strings", "Empty"}));
  ASSERT_EQ(m.X->Sheets->Count(), 2);
  EXPECT_EQ(m.X->GetSheet(1)->GetName(), "Empty");
  EXPECT_EQ(m.Text(0, 0, 19999), "string number 19999");
  EXPECT_EQ(m.Text(0, 2, 0), std::string(9000, 'x'));  // across CONTINUE records of the SST
  std::string wide;
  // Five bytes of UTF-8 but two UTF-16 characters, so 4,500 rounds give 9,000 characters or 18,000
  // bytes. A BIFF8 record holds at most 8,224 bytes, so the string has to be split.
  for (int i = 0; i < 4500; ++i) wide += "\xe4\xb8\xad\xc3\xa9";
  EXPECT_EQ(m.Text(0, 2, 9), wide);  // 9,000 UTF-16 characters across CONTINUE records
  EXPECT_EQ(m.M.Book->GetItems(0)->GetLastRow(), 19999);
  // RK, NUMBER values bit for bit
  const double values[] = {12.34, 0.1, 536870911, 536870912, 536870913, 1e10, -1.5, 1099511627776.0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.Number(0, 2, 10 + i), values[i]) << i;
  EXPECT_TRUE(m.M.Errors.List().empty());
}

// Records whose fields do not fit end the read with a message naming the record.
TEST(TXLSReadII, DamagedRecordsGiveCleanErrors) {
  // Row 0, column 0, XF 0: the six bytes that open each cell record here.
  const std::string cell = W(0) + W(0) + W(0);
  struct TCase {
    const char* Name;
    std::string Stream;
    std::string Message;  ///< after "Error on reading record # n, ID Offs: OFFSET\r"
  };
  const std::string bad = "Bad record in file: ";
  // The numbers in the messages follow from the bytes. The first MULRK has 18 bytes, and (18 - 6)
  // / 6 = 2 cells cannot fill columns 0 to 5. The LABEL has 6 + 2 + 1 bytes before its text, so 40
  // characters are wanted at byte 9 of 12. The PALETTE wants 56 * 4 = 224 bytes after its count.
  const TCase cases[] = {
      {"id with bit 15", Workbook(Rec(0x8001, "")), "Bad record in file"},
      {"MULRK span", Workbook(Rec(0x00BD, W(0) + W(0) + W(0) + DW(2) + W(0) + DW(2) + W(5))),
       bad + "MULRK of 2 cells names columns 0 to 5"},
      {"MULRK size", Workbook(Rec(0x00BD, W(0) + W(0) + W(0) + DW(2) + '\0')), bad + "MULRK of 11 bytes"},
      {"MULBLANK span", Workbook(Rec(0x00BE, W(0) + W(3) + W(0) + W(0) + W(3))),
       bad + "MULBLANK of 2 cells names columns 3 to 3"},
      {"LABEL count", Workbook(Rec(0x0204, cell + W(40) + '\0' + "abc")),
       bad + "LABEL of 12 bytes ends before its field at byte 9 (40 bytes)"},
      {"short NUMBER", Workbook(Rec(0x0203, cell + "1234")),
       bad + "NUMBER of 10 bytes ends before its field at byte 6 (8 bytes)"},
      {"SST without CONTINUE", Workbook("", Rec(0x00FC, DW(2) + DW(2) + W(3) + '\0' + "abc" + W(5) + '\0' + "ab")),
       "CONTINUE record is missing in SST"},
      {"SST string kind", Workbook("", Rec(0x00FC, DW(1) + DW(1) + W(3) + '\x20' + "abc")),
       "STT: Unhandled string type in Read (20)"},
      {"SST count", Workbook("", Rec(0x00FC, DW(1) + DW(900) + W(3) + '\0' + "abc")),
       bad + "SST claims 900 strings in 14 bytes"},
      {"PALETTE count", Workbook("", Rec(0x0092, W(56) + DW(0xFF))),
       bad + "PALETTE of 6 bytes ends before its field at byte 2 (224 bytes)"},
      {"sheet BOF without BOUNDSHEET", BOF(5) + BOF(0x10), bad + "worksheet 1 has no BOUNDSHEET record (0 sheets)"},
      {"BOF inside a sheet", Workbook(BOF(0x10)), bad + "a worksheet begins inside another sheet"},
      {"globals BOF too long", Rec(0x0809, W(0x600) + W(5) + std::string(300, '\0')), "Invalid BOF size"},
      {"module substream", BOF(5) + Boundsheet("M", 1) + kEOF + BOF(0x06), "Invalid sheet type in file"},
      {"macro sheet cut short", BOF(5) + Boundsheet("M", 1) + kEOF + BOF(0x40),
       bad + "the stream ends inside an Excel 4 macro sheet"},
      {"BIFF4 workbook", BOF(0x100), "BIFF4 Workbook unhandled"},
      {"record cut short", Workbook(W(0x0203) + W(14) + "12"), bad + "the stream ends inside a record of 14 bytes"},
      {"shared formula without SHRFMLA",
       Workbook(Rec(0x0006, cell + F64(1) + W(8) + DW(0) + W(5) + '\x01' + W(0) + W(0))),
       "Fixup error in shared formula at C=0,R=0 (A1)"},
      {"SHRFMLA alone", Workbook(Rec(0x04BC, std::string(10, '\0'))), "Unxepected SHRFMLA"},
      {"encrypted", BOF(5) + Rec(0x002F, W(1) + W(1) + std::string(48, '\0')),
       "E1003: File is encrypted, password missing. If you think the file is unencrypted, try \"PurpleHandbooks\""},
  };
  for (const auto& c : cases) {
    TXLSModel m;
    std::string error = m.ReadError(c.Stream);
    // Record number and offset come before the carriage return and would change with any edit of
    // the helper records, so only the prefix and the text after it are compared. Without a return
    // the whole error is compared and shown.
    size_t cr = error.find('\r');
    EXPECT_EQ(error.rfind("Error on reading record # ", 0), 0u) << c.Name << ": " << error;
    EXPECT_EQ(cr == std::string::npos ? error : error.substr(cr + 1), c.Message) << c.Name;
  }
}

// Records other programs write that the format allows are read; what is truly cut short still fails, naming
// the record.
TEST(TXLSReadII, RecordsTheFormatAllowsAreRead) {
  const std::string cell = W(0) + W(0) + W(15);
  // The bytes FF FF at the end of a formula result say that it is not a number, and the leading 0
  // says that it is a text, which follows in a STRING record.
  const std::string textResult = std::string(6, '\0') + "\xff\xff";
  auto formula = [&](uint16_t row, const std::string& tokens) {
    return Rec(0x0006, W(row) + W(1) + W(15) + textResult + W(0) + DW(0) + W(uint16_t(tokens.size())) + tokens);
  };
  const std::string longText(300, 'z');
  // Token 0x02 points to the data table whose first cell is row 1, column 1. Both formulas of that
  // case carry it, though one sits in row 2.
  const std::string tbl = std::string("\x02") + W(1) + W(1);
  struct TCase {
    const char* Name;
    std::string Sheet, Globals;
    std::string Cells;  ///< our reader's cells, empty when it must fail
    // The default lets the cases that read leave the message out.
    std::string Error = "";
  };
  // The continued STRING counts characters, not bytes: 100 narrow, then 150 wide in 300 bytes,
  // then 50 narrow make 300. Each CONTINUE starts with its own flag byte, so the width can change
  // in mid-text. The short FEATHDR has 19 bytes and promises protection data after them, hence the
  // missing field at byte 19.
  const TCase cases[] = {
      {"empty HEADER and FOOTER", Rec(0x0014, "") + Rec(0x0015, W(0)) + Rec(0x0203, cell + F64(1)), "",
       "S\t0\t0\tnumber\t1"},
      {"FEATHDR without protection data",
       Rec(0x0867, W(0x0867) + W(0) + std::string(8, '\0') + W(2) + '\x01' + DW(0)) + Rec(0x0203, cell + F64(2)), "",
       "S\t0\t0\tnumber\t2"},
      {"FEATHDR cut short", Rec(0x0867, W(0x0867) + W(0) + std::string(8, '\0') + W(2) + '\x01' + DW(0xFFFFFFFF)), "",
       "", "Bad record in file: FEATHDR of 19 bytes ends before its field at byte 19 (2 bytes)"},
      {"FORMAT without text", Rec(0x0203, cell + F64(3)), Rec(0x041E, W(170) + W(0)), "S\t0\t0\tnumber\t3"},
      {"FORMAT without id", Rec(0x0203, cell + F64(3)), Rec(0x041E, "\x01"), "",
       "Bad record in file: FORMAT of 1 bytes ends before its field at byte 0 (2 bytes)"},
      {"STRING continued",
       formula(0, "\x17\x01\x00z") + Rec(0x0207, W(300) + '\0' + longText.substr(0, 100)) +
           Rec(0x003C, '\x01' + Wide(longText.substr(100, 150))) + Rec(0x003C, '\0' + longText.substr(250)),
       "", "S\t0\t1\ttext\t" + longText},
      {"STRING cut short", formula(0, "\x17\x01\x00z") + Rec(0x0207, W(300) + '\0' + longText.substr(0, 100)), "", "",
       "Bad record in file: STRING of 300 characters ends after 100"},
      {"PROTECT of 4 bytes", Rec(0x0012, W(1) + W(0)) + Rec(0x0203, cell + F64(4)), Rec(0x0012, W(1) + W(0)),
       "S\t0\t0\tnumber\t4"},
      {"PROTECT without its flag", Rec(0x0012, ""), "", "",
       "Bad record in file: PROTECT of 0 bytes ends before its field at byte 0 (2 bytes)"},
      {"what-if table",
       formula(1, tbl) + Rec(0x0236, W(1) + W(2) + '\x01' + '\x01' + W(4) + W(0) + W(1) + DW(0xFFFFFFFF)) +
           Rec(0x0207, W(5) + '\0' + "small") + formula(2, tbl) + Rec(0x0207, W(3) + '\0' + "big"),
       "", "S\t1\t1\ttext\tsmall\nS\t2\t1\ttext\tbig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXLSModel m;
    std::string error = m.ReadError(Workbook(c.Sheet, c.Globals));
    // No expected cells means that the read must fail; only the message is compared and the model
    // is left alone.
    if (c.Cells.empty()) {
      size_t cr = error.find('\r');
      EXPECT_EQ(cr == std::string::npos ? error : error.substr(cr + 1), c.Error);
      continue;
    }
    ASSERT_EQ(error, "(no exception)");
    std::string cells, line;
    std::istringstream dump(DumpCells(m));
    while (std::getline(dump, line)) {
      size_t cut = 0;
      // Finds the fifth tab, which ends the value, so fonts and formats drop out of the
      // comparison. The search begins at the second character, which works because the sheet name
      // is not empty.
      for (int k = 0; k < 5 && cut != std::string::npos; ++k) cut = line.find('\t', cut + 1);
      cells += (cells.empty() ? "" : "\n") + line.substr(0, cut);
    }
    EXPECT_EQ(cells, c.Cells);
  }
}

// Fields that name something the file does not hold are skipped or defaulted with a warning.
TEST(TXLSReadII, BadReferencesAreSkippedWithWarnings) {
  TXLSModel m;
  // The extra XF follows the helper's sixteen and so has index 16. It names font 7 while the file
  // has a single font.
  std::string globals = XF(7) + Rec(0x00FC, DW(1) + DW(1) + W(2) + '\0' + "hi");
  std::string sheet = Rec(0x00FD, W(0) + W(0) + W(0) + DW(5)) +                 // string 5 of 1
                      Rec(0x00FD, W(1) + W(0) + W(0) + DW(0)) +                 // good
                      Rec(0x0203, W(2) + W(300) + W(0) + F64(1)) +              // column 300
                      Rec(0x0203, W(3) + W(0) + W(999) + F64(2)) +              // XF 999
                      Rec(0x007D, W(9) + W(4) + W(2550) + W(0) + W(0) + W(0));  // columns 9 to 4
  // None of the bad fields ends the read; each one costs its own record or falls back to a
  // default.
  EXPECT_EQ(m.ReadError(Workbook(sheet, globals)), "(no exception)");
  EXPECT_EQ(m.Text(0, 0, 0), "<none>");
  EXPECT_EQ(m.Text(0, 0, 1), "hi");
  EXPECT_EQ(m.Number(0, 0, 3), 2);
  TXLSCellCursor c;
  m.Sheet(0).Cells->FindCell(0, 3, c);
  // The cell with XF 999 keeps its value and gets style 0, the model's default format.
  EXPECT_EQ(m.Sheet(0).Cells->GetStyle(c), 0);
  // The first three warnings come in file order, one for each bad record. Cells beyond the last
  // column or with an unknown format are counted and reported once per sheet after its records,
  // which is why they follow COLINFO although their cells come earlier.
  const std::vector<std::string> want = {
      "W3014: Bad record in file was skipped \"XF 16 names font 7 of 1\"",
      "W3014: Bad record in file was skipped \"LABELSST at A1 names string 5 of 1\"",
      "W3014: Bad record in file was skipped \"COLINFO of columns 9 to 4\"",
      "W3014: Bad record in file was skipped \"1 cell beyond column IV in sheet S\"",
      "W3014: Bad record in file was skipped \"1 cell of sheet S names a cell format the file does not hold; it got "
      "the default format\""};
  std::vector<std::string> have;
  for (const auto& [text, code] : m.M.Errors.List()) have.push_back(text);
  EXPECT_EQ(have, want);
}

// BIFF font index 4 does not exist: the fourth FONT is index 3, the fifth index 5.
TEST(TXLSReadII, FontIndexesGoThroughTheTable) {
  TXLSModel m;
  std::string globals = BOF(5);
  for (const char* name : {"F0", "F1", "F2", "F3", "F5"}) globals += Font(name);
  // The fifth font is addressed as 5; no XF names 4.
  for (uint16_t f : {0, 1, 2, 3, 5}) globals += XF(f);
  globals += Boundsheet("S") + kEOF + BOF(0x10);
  // Five BLANK cells, one per row, using XF 0 to 4 in turn.
  for (uint16_t i = 0; i < 5; ++i) globals += Rec(0x0201, W(i) + W(0) + W(i));
  EXPECT_EQ(m.ReadError(globals + kEOF), "(no exception)");
  const TXlFonts& fonts = m.M.Manager->StyleSheet->Fonts;
  // Five fonts from the file and two entries of the model's own. One of these is the empty font at
  // 4, which pushes F3 on to 5.
  ASSERT_EQ(fonts.Count(), 7);
  EXPECT_EQ(fonts[4]->GetName(), "");  // the empty placeholder
  EXPECT_EQ(fonts[5]->GetName(), "F3");
  const TXlXFs& xfs = m.M.Manager->StyleSheet->XFs;
  const char* names[] = {"F0", "F1", "F2", "F3", "F5"};
  // The model keeps its default format at 0, so format i of the file is found at i + 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(xfs[i + 1]->GetFont()->GetName(), names[i]) << i;
  // The two conversions must undo each other for each valid index, or fonts would shift when a
  // workbook is read and written back.
  for (int b : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(ModelFontToBIFFFont(BIFFFontToModelFont(b)), b);
  EXPECT_EQ(BIFFFontToModelFont(4), -1);
  // fewer than 16 XFs are padded with default ones, so that XF 15 exists for cells without a format
  EXPECT_EQ(xfs.Count(), 17);
  // Seventeen is the default format plus sixteen, of which the file supplied five. The last one is
  // therefore padding: a locked cell format that shares the default's font object.
  EXPECT_EQ(xfs[16]->BIFFTypeProt, 0x0001);
  EXPECT_EQ(xfs[16]->GetFont(), xfs[0]->GetFont());
}

// A shared formula becomes each cell's own expression: relative references move with the cell.
TEST(TXLSReadII, SharedFormulasBecomeOwnExpressions) {
  TXLSModel m;
  auto formula = [](uint16_t row, double value) {
    // The five-byte token 0x01 holds no expression, just the position of the shared formula's
    // first cell, row 0 and column 1. The word 8 is the flag for a shared formula.
    return Rec(0x0006, W(row) + W(1) + W(0) + F64(value) + W(8) + DW(0) + W(5) + '\x01' + W(0) + W(1));
  };
  // =A{row}*2 as RefN (row offset 0, column offset -1, both relative) times 2
  std::string rgce = std::string("\x4C", 1) + W(0) + W(0xC0FF) + '\x1E' + W(2) + '\x05';
  std::string shrfmla = Rec(0x04BC, W(0) + W(2) + char(1) + char(1) + '\0' + char(3) + W(uint16_t(rgce.size())) + rgce);
  // SHRFMLA comes right after the first formula that uses it, so that cell is read before its
  // expression is known.
  std::string sheet = formula(0, 2) + shrfmla + formula(1, 4) + formula(2, 6);
  EXPECT_EQ(m.ReadError(Workbook(sheet)), "(no exception)");
  for (uint16_t row = 0; row < 3; ++row) {
    TXLSCellCursor c;
    ASSERT_TRUE(m.Sheet(0).Cells->FindCell(1, row, c));
    EXPECT_EQ(m.Sheet(0).Cells->GetFormulaFloat(c), 2.0 * (row + 1));
    auto t = m.Sheet(0).Cells->GetFormulaPtgs(c);
    std::string tokens(t.begin(), t.end());
    // Only the last nine bytes are compared. The relative token 0x4C has become the plain
    // reference 0x44 with the cell's own row: for row 2 it names row 2, column 0, which is A3.
    EXPECT_EQ(test::ToHex(tokens.substr(tokens.size() - 9)),
              test::ToHex(std::string("\x44", 1) + W(row) + W(0xC000) + '\x1E' + W(2) + '\x05'))
        << row;
  }
}

// BIFF2 files hold one sheet of cells without styles.
TEST(TXLSReadII, ReadsBIFF2Cells) {
  const std::string attr(3, '\0');
  // BIFF2 cells carry three attribute bytes where later versions have an XF index. INTEGER holds a
  // 16-bit value, and LABEL has a one-byte length.
  std::string file = Rec(0x0009, W(2) + W(0x10)) + Rec(0x0002, W(0) + W(0) + attr + W(42)) +
                     Rec(0x0003, W(1) + W(0) + attr + F64(0.25)) + Rec(0x0004, W(2) + W(1) + attr + '\x03' + "abc") +
                     kEOF;
  const std::string path = test::TempPath("biff2.xls").string();
  // The records go to disk as they are, because files this old have no compound file around them.
  test::WriteFileBytes(path, file);
  TXLSModel m;
  m.ReadFile(path);
  // The file holds no sheet name, so the reader supplies one.
  EXPECT_EQ(m.M.Names(), (std::vector<std::string>{"Sheet1"}));
  EXPECT_EQ(m.Number(0, 0, 0), 42);
  EXPECT_EQ(m.Number(0, 0, 1), 0.25);
  EXPECT_EQ(m.Text(0, 1, 2), "abc");
}

// BIFF4 files of one sheet: old fonts, formats and XFs, and cells with styles.
TEST(TXLSReadII, ReadsBIFF4Workbooks) {
  // The first two bytes of each 12-byte XF are font and format index. The first XF uses format 0
  // and the second 0x0E, which is 14. The font is 240 / 20 = 12 points, and its option bit 1 means
  // bold. The NUMBER after EOF must be ignored.
  std::string file = Rec(0x0409, W(0) + W(0x10) + W(0)) + Rec(0x0231, W(240) + W(1) + W(0x7FFF) + '\x07' + "Courier") +
                     Rec(0x041E, W(0) + '\x04' + "0.0%") + Rec(0x0443, std::string("\0\0\1\0\x20\0\0\0\0\0\0\0", 12)) +
                     Rec(0x0443, std::string("\0\x0E\1\0\x20\0\0\0\0\0\0\0", 12)) +
                     Rec(0x0203, W(0) + W(0) + W(1) + F64(0.5)) + Rec(0x0204, W(1) + W(0) + W(0) + W(2) + "hi") + kEOF +
                     Rec(0x0203, W(5) + W(0) + W(0) + F64(9));
  const std::string path = test::TempPath("biff4.xls").string();
  test::WriteFileBytes(path, file);
  TXLSModel m;
  m.ReadFile(path);
  EXPECT_EQ(m.M.Names(), (std::vector<std::string>{"Sheet1"}));
  EXPECT_EQ(m.Number(0, 0, 0), 0.5);
  EXPECT_EQ(m.Text(0, 0, 1), "hi");
  EXPECT_EQ(m.Text(0, 0, 5), "<none>");  // after EOF
  TXLSCellCursor c;
  m.Sheet(0).Cells->FindCell(0, 0, c);
  const TXlXF* xf = m.M.Manager->StyleSheet->XFs[m.Sheet(0).Cells->GetStyle(c)];
  EXPECT_EQ(xf->GetFont()->GetName(), "Courier");
  EXPECT_TRUE(xf->GetFont()->GetStyle() & FontStyleBit(xfsBold));
  // Old versions number the built-in formats differently: from BIFF5 on, 14 is a date. Using the
  // newer table would show 0.5 as a day.
  EXPECT_EQ(xf->GetNumFmt()->GetValue(), "0.00%");                              // old built-in format 14
  EXPECT_EQ(m.M.Manager->StyleSheet->XFs[1]->GetNumFmt()->GetValue(), "0.0%");  // format 0 replaced by the file
}

// BIFF5 files: 8-bit strings in BOUNDSHEET and LABEL, a "Book" stream.
TEST(TXLSReadII, ReadsBIFF5Cells) {
  // Strings have a length byte and no flag byte in this version, so the font name follows its
  // length directly.
  std::string g = Rec(0x0809, W(0x0500) + W(5) + W(0) + W(0)) + Rec(0x0031, std::string(14, '\0') + '\x01' + "A");
  for (int i = 0; i < 16; ++i) g += Rec(0x00E0, W(0) + W(0) + W(1) + std::string(10, '\0'));
  // a FORMAT that ends after its id: an old file's way of an empty text
  g += Rec(0x041E, W(170)) + Rec(0x0085, DW(0) + char(0) + char(0) + char(4) + "F\xfcnf") + kEOF;
  std::string s = Rec(0x0809, W(0x0500) + W(0x10) + W(0) + W(0)) +
                  Rec(0x0204, W(0) + W(0) + W(15) + W(4) + "d\xe9j\xe0") +
                  Rec(0x027E, W(1) + W(0) + W(15) + DW(0x3FF00000)) + kEOF;
  TCompoundFile f;
  f.Root().CreateStream("Book")->Data = g + s;
  TXLSModel m;
  m.ReadBytes(f.SaveToBytes());
  EXPECT_EQ(m.M.Names(), (std::vector<std::string>{"F\xc3\xbcnf"}));
  EXPECT_EQ(m.Text(0, 0, 0), "d\xc3\xa9j\xc3\xa0");
  EXPECT_EQ(m.Number(0, 0, 1), 1.0);
}

std::vector<uint16_t> Ids(const TBaseRecordStorage& list) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < list.Count(); ++i)
    if (PRecordData r = list.GetItems(i)) ids.push_back(r->RecId);
  return ids;
}

TEST(TXLSReadII, PlacesKeepsAndDropsRecords) {
  TXLSModel m;
  std::string globals = BOF(5) + Font("Arial") + Rec(0x005C, W(3) + '\0' + "Bob") + Rec(0x0012, W(1));
  for (int i = 0; i < 16; ++i) globals += XF(0);
  // Kind 2 makes the middle sheet a chart. Its substream still has to be read past, or the third
  // sheet would be matched with the wrong records.
  globals += Boundsheet("One") + Boundsheet("Chart", 2) + Boundsheet("Three") + kEOF;
  // Records 0x01AA and 0x01AB enclose a custom view, and the NUMBER between them belongs to that
  // view rather than to the sheet. The unknown 0x0999 comes after it and must be kept.
  std::string one = BOF(0x10) + Rec(0x0013, W(0xCBEB)) + Rec(0x01AA, std::string(40, '\0')) +
                    Rec(0x0203, W(0) + W(0) + W(0) + F64(7)) + Rec(0x01AB, "") + Rec(0x0999, "raw") + kEOF;
  std::string chart = BOF(0x20) + Rec(0x1001, W(1)) + kEOF;
  std::string three = BOF(0x10) + Rec(0x0203, W(0) + W(0) + W(15) + F64(3)) + kEOF;
  std::vector<int> progress;
  m.X->OnProgress = [&](TBIFF5*, int p) { progress.push_back(p); };
  EXPECT_EQ(m.ReadError(globals + one + chart + three + "bytes after the last sheet are not read"), "(no exception)");
  EXPECT_EQ(m.M.Names(), (std::vector<std::string>{"One", "Three"}));
  // The third sheet of the file is worksheet 1 in the model, because the chart does not count.
  EXPECT_EQ(m.Number(1, 0, 0), 3);
  // WINDOWPROTECT is pulled in ahead of PROTECT; the user name comes from the padded WRITEACCESS
  const std::vector<uint16_t> head = {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012};
  std::vector<uint16_t> ids = Ids(*m.X->Globals);
  EXPECT_EQ(std::vector<uint16_t>(ids.begin(), ids.begin() + 8), head);
  // BIFF8 gives the user name a fixed field of 112 bytes, so the short record from the file is
  // filled up.
  EXPECT_EQ(m.X->Globals->GetItems(1)->Data.size(), 112u);
  EXPECT_EQ(m.M.Manager->Workbook->WriteAccessUserName, "Bob");
  // a sheet's PASSWORD stays raw; the custom view block is skipped with the cell inside it
  TRecordStorageSheet& records = *m.X->GetSheet(0)->Records;
  EXPECT_GE(records.IndexOf(0x0013), 0);
  EXPECT_GE(records.IndexOf(0x0999), 0);
  EXPECT_EQ(records.IndexOf(0x01AA), -1);
  EXPECT_EQ(m.Sheet(0).SheetProtection.Password, 0xCBEB);
  EXPECT_EQ(m.Text(0, 0, 0), "<none>");
  // Stops here if fewer than two values were reported, since front and back need a filled list.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // Equal values may repeat, but progress must not step back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// 1,000 workbooks with flipped bytes inside their records read or fail with our own errors only.
TEST(TXLSReadII, ByteFlippedWorkbooksFailCleanly) {
  std::vector<std::string> streams;
  for (const char* name : {"xlwt.xls", "libreoffice.xls", "libreoffice_formulas.xls"}) {
    TCompoundFile f;
    f.LoadFromBytes(test::ReadFileBytes(LDS_TEST_DATA_DIR "/xls/" + std::string(name)));
    streams.push_back(f.Root().Find("Workbook")->Data);
  }
  // The fixed start value gives the same damage on each run, so a failure can be repeated.
  uint32_t x = 7;
  // The product wraps at 32 bits on purpose. The low bits of such a generator repeat after short
  // periods, so the lowest eight are dropped.
  auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
  for (int n = 0; n < 1000; ++n) {
    std::string b = streams[size_t(n) % streams.size()];
    int flips = 1 + int(next() % 6);
    for (int k = 0; k < flips; ++k) {
      size_t where = next() % b.size();
      // Turns over a single bit, so a byte hit twice may come back to its old value.
      b[where] = char(b[where] ^ (1 << (next() % 8)));
    }
    // The compound file is built after the damage, so the container itself stays whole and the
    // changed bytes reach the BIFF reader.
    std::string file = Compound(b);
    // Nothing is compared, because reading and failing are both fine; an exception that escapes
    // this call, or a crash, fails the test.
    fuzz::ReadBIFFStream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  }
}

}  // namespace
}  // namespace lds
