// Workbooks written by us, judged by openpyxl, xlrd, LibreOffice, xmllint and unzip.
#include "xlsx/XLSWriteXLSX.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "tests/xlsx/XlsxModelSupport.h"

namespace lds {
namespace {

using test::Quote;

// A non-zero exit status is a non-fatal failure, so the test goes on with whatever output came
// back; the command and its output appear in the message.
std::string Shell(const std::string& cmd) {
  std::string out;
  EXPECT_EQ(test::RunCommand(cmd, &out), 0) << cmd << ": " << out;
  return out;
}

// unzip takes names as patterns: brackets are escaped.
std::string Pattern(const std::string& part) {
  std::string p;
  // For example "[Content_Types].xml" becomes "\[Content_Types\].xml", while a name without
  // brackets comes back unchanged.
  for (char c : part) p += c == '[' || c == ']' ? std::string("\\") + c : std::string(1, c);
  return p;
}

// The name is escaped for unzip first and quoted for the shell second, so the backslashes reach
// unzip intact.
std::string Part(const std::string& file, const std::string& part) {
  return Shell("unzip -p " + Quote(file) + " " + Quote(Pattern(part)));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so the caller's comparison is what reports it.
std::string FileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A cell format with its own font, fill, border and number format.
uint16_t AddStyle(TXlDataStyleSheet& ss, bool bold, TXlFillPattern pattern, TXlCellBorderStyle left,
                  const std::string& numFmt) {
  TXlFont* font = ss.Fonts.Add();
  // Starting from a copy of font 0 means that the new font differs from the default only where it
  // is changed below.
  font->Assign(*ss.Fonts.GetItems(0));
  if (bold) font->SetStyle(FontStyleBit(xfsBold));
  TXlFill* fill = ss.Fills.Add();
  fill->PatternType = pattern;
  fill->FgColor.ColorType = xcARGB;
  // The colour is set for each pattern, but the openpyxl dump shows it only for the solid one: B1
  // has FFFFFF00, the other cells a dash.
  fill->FgColor.ARGB = 0xFFFFFF00;
  TXlBorder* border = ss.Borders.Add();
  border->Sides[xbsLeft].Style = left;
  auto xf = std::make_unique<TXlXF>();
  // The copy of format 0 comes before the setters, because a later Assign would put the default
  // font, fill and border back.
  xf->Assign(*ss.XFs.GetItems(0));
  xf->SetFont(font);
  xf->SetFill(fill);
  xf->SetBorder(border);
  // An empty format text selects number format 0, which openpyxl reports as General.
  xf->SetNumFmt(numFmt.empty() ? ss.NumFmts.GetItems(0) : ss.NumFmts.AddNumFmt(numFmt, false));
  xf->SetApply(0x0F);
  // The style sheet takes ownership of the format; the index returned is what the Store calls take
  // as a cell's style.
  return uint16_t(ss.XFs.AddXF(std::move(xf)));
}

// The workbook most tests write: every kind of cell, styles, a wide column, merged cells, two sheets.
void Fill(test::TBook& b) {
  // The expected texts of several tests are spelled out from these values, so a change here must
  // be carried into the openpyxl, xlrd, LibreOffice and part checks.
  TXlDataStyleSheet& ss = *b.Manager->StyleSheet;
  uint16_t bold = AddStyle(ss, true, efpNone, cbsNone, "");
  uint16_t filled = AddStyle(ss, false, efpSolid, cbsThin, "0.000");
  uint16_t date = AddStyle(ss, false, efpNone, cbsNone, "yyyy-mm-dd");
  TXLSWorksheet& ws = *b.Book->GetItems(0);
  ws.SetName("Data");
  // Cell positions are column first, then row, both counted from zero: (1, 0) is B1 and (3, 1) is
  // D2.
  TXLSCellMMU& c = b.Cells();
  c.StoreString(0, 0, "a", bold);
  c.StoreFloat(1, 0, 2.5, filled);
  c.StoreBoolean(2, 0, true, 0);
  c.StoreError(3, 0, errDiv0, 0);
  c.StoreFloat(0, 1, 0.1, 0);
  // The very small and the very large number test the number text: they must read back as 1e-07
  // and 1.2345678901234568e+17.
  c.StoreFloat(1, 1, 1e-7, 0);
  c.StoreFloat(2, 1, 123456789012345678.0, 0);
  // Day 45351 is 2024-02-29 and the fraction .5 is noon, so with the date format the peers see
  // 2024-02-29T12:00:00.
  c.StoreFloat(3, 1, 45351.5, date);
  // NaN here and infinity in the next cell have no numeric form in a sheet; both are expected back
  // as the error #NUM!.
  ws.SetAsFloat(0, 2, std::numeric_limits<double>::quiet_NaN());
  c.StoreFloat(1, 2, std::numeric_limits<double>::infinity(), 0);
  // The same text as in A1, so that three text cells need only two shared strings.
  c.StoreString(2, 2, "a", 0);
  c.StoreString(3, 2, "x < y & \"z\"", 0);
  TXlColumn* col = b.Sheet().Columns.Add(ss.XFs.GetItems(0));
  // Columns count from zero here too: 1 is column B, which openpyxl reports as "col B 30.0".
  col->First = col->Last = 1;
  col->Width = 30;
  col->Flags = 4;
  // An area is given as first row, last row, first column, last column, so this is A5:B6. It lies
  // below the stored cells on purpose: the sheet's dimension must not grow to cover it.
  b.Sheet().MergedCells->AddArea(TXLSCellArea{4, 5, 0, 1});
  b.Book->Add()->SetName("Two");
  b.Cells(1).StoreFloat(2, 2, 7, 0);
}

class TXLSWriteXLSXTest : public ::testing::Test {
protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a missing tool is reported once
  // by name and not as a string of odd mismatches.
  void SetUp() override {
    ASSERT_TRUE(test::HaveTool("xmllint")) << "xmllint is missing (tools/setup.sh installs libxml2-utils)";
    ASSERT_TRUE(test::HaveTool("unzip")) << "unzip is missing (tools/setup.sh installs unzip)";
    folder = testing::NewTempFolder("xlsx-write");
    file = folder + "/book.xlsx";
  }
  std::string folder, file;
};

TEST_F(TXLSWriteXLSXTest, PartsComeInOrderAndAreWellFormed) {
  test::TBook b;
  Fill(b);
  b.Save(file);
  // The -Z1 option lists bare names in archive order, so comparing the whole text checks the order
  // of the parts as well as their presence.
  std::string names = Shell("unzip -Z1 " + Quote(file));
  EXPECT_EQ(names,
            "docProps/core.xml\ndocProps/app.xml\nxl/styles.xml\nxl/worksheets/sheet1.xml\nxl/worksheets/sheet2.xml\n"
            "xl/sharedStrings.xml\nxl/workbook.xml\nxl/theme/theme1.xml\n[Content_Types].xml\n_rels/.rels\n"
            "xl/_rels/workbook.xml.rels\n");
  std::istringstream list(names);
  for (std::string part; std::getline(list, part);) {
    std::string out;
    // The status of the pipeline is that of xmllint, its last command, so a part that is not well
    // formed gives a non-zero result.
    EXPECT_EQ(test::RunCommand("unzip -p " + Quote(file) + " " + Quote(Pattern(part)) + " | xmllint --noout -", &out),
              0)
        << part << ": " << out;
  }
  std::string rels = Part(file, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(rels.find("relationships/styles\" Id=\"rId1\""), std::string::npos) << rels;
  EXPECT_NE(
      rels.find("worksheets/sheet1.xml\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Id=\"rId2\""),
      std::string::npos);
  // Relationship ids run on through the parts: styles take the first, the two sheets follow, and
  // shared strings get rId4. Adding a sheet to Fill would shift this number.
  EXPECT_NE(rels.find("relationships/sharedStrings\" Id=\"rId4\""), std::string::npos) << rels;
  std::string root = Part(file, "_rels/.rels");
  EXPECT_NE(root.find("relationships/officeDocument\" Id=\"rId2\""), std::string::npos) << root;
  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  // Only cells count for the dimension: D3 is the last one, although the merged area reaches B6.
  EXPECT_NE(sheet.find("<dimension ref=\"A1:D3\" />"), std::string::npos) << sheet;
  // These searches cover the whole sheet part, so no text or name that Fill puts into it may
  // contain "nan" or "inf".
  EXPECT_EQ(sheet.find("nan"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("inf"), std::string::npos) << sheet;
  // Three cells hold text but "a" occurs twice, and the expected count is that of the distinct
  // strings.
  std::string sst = Part(file, "xl/sharedStrings.xml");
  EXPECT_NE(sst.find("count=\"2\""), std::string::npos) << sst;
  // The built-in Normal style says it is built in; readers expand named styles by that id.
  std::string styles = Part(file, "xl/styles.xml");
  EXPECT_NE(styles.find("<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\""), std::string::npos) << styles;
}

// After type and value, each cell line gives number format, bold, fill colour and border style,
// with a dash where there is none. Errors arrive from openpyxl as strings, and the whole number 7
// as an int.
TEST_F(TXLSWriteXLSXTest, OpenpyxlSeesValuesTypesAndStyles) {
  test::TBook b;
  Fill(b);
  b.Save(file);
  EXPECT_EQ(test::Peers("dump", file),
            "sheet Data\n"
            "A1 str 'a' General True - -\n"
            "B1 float 2.5 0.000 False FFFFFF00 thin\n"
            "C1 bool True General False - -\n"
            "D1 str '#DIV/0!' General False - -\n"
            "A2 float 0.1 General False - -\n"
            "B2 float 1e-07 General False - -\n"
            "C2 float 1.2345678901234568e+17 General False - -\n"
            "D2 str '2024-02-29T12:00:00' yyyy-mm-dd False - -\n"
            "A3 str '#NUM!' General False - -\n"
            "B3 str '#NUM!' General False - -\n"
            "C3 str 'a' General False - -\n"
            "D3 str 'x < y & \"z\"' General False - -\n"
            "merged A5:B6\n"
            "col B 30.0\n"
            "sheet Two\n"
            "C3 int 7 General False - -\n");
}

// Unlike openpyxl, xlrd keeps errors as codes, 7 for #DIV/0! and 36 for #NUM!. It calls D2 a date
// because of its number format, yet leaves the value as the serial number 45351.5.
TEST_F(TXLSWriteXLSXTest, XlrdSeesValuesAndTypes) {
  test::TBook b;
  Fill(b);
  b.Save(file);
  EXPECT_EQ(test::Peers("xlrd", file),
            "sheet Data\n"
            "A1 text 'a'\n"
            "B1 number 2.5\n"
            "C1 bool 1\n"
            "D1 error 7\n"
            "A2 number 0.1\n"
            "B2 number 1e-07\n"
            "C2 number 1.2345678901234568e+17\n"
            "D2 date 45351.5\n"
            "A3 error 36\n"
            "B3 error 36\n"
            "C3 text 'a'\n"
            "D3 text 'x < y & \"z\"'\n"
            "sheet Two\n"
            "C3 number 7.0\n");
}

TEST_F(TXLSWriteXLSXTest, LibreOfficeShowsTheValues) {
  ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  test::TBook b;
  Fill(b);
  b.Save(file);
  std::string out;
  // A profile inside the test's own folder keeps the run apart from the user's LibreOffice
  // settings and from an instance that is already open.
  ASSERT_EQ(test::RunCommand("cd " + Quote(folder) + " && soffice --headless -env:UserInstallation=file://" + folder +
                                 "/lo-profile --convert-to csv --outdir " + Quote(folder) + " book.xlsx",
                             &out),
            0)
      << out;
  std::string csv = FileText(folder + "/book.csv");
  // The expected text holds values and not their display formats: B1 is 2.5 despite its format
  // 0.000, and the date below carries its time.
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "a,2.5,TRUE,#DIV/0!") << csv;
  EXPECT_NE(csv.find("0.1,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",2024-02-29 12:00:00\n"), std::string::npos) << csv;
  // CSV puts a field that contains quotes in quotes and doubles those inside, hence the run of
  // quotes at the end.
  EXPECT_NE(csv.find("#NUM!,#NUM!,a,\"x < y & \"\"z\"\"\""), std::string::npos) << csv;
}

TEST_F(TXLSWriteXLSXTest, NumbersDoNotFollowTheLocale) {
  test::TBook b;
  Fill(b);
  b.Save(file);
  std::string plain = Part(file, "xl/worksheets/sheet1.xml");
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // The text is copied because a later setlocale call may overwrite the buffer behind the returned
  // pointer.
  std::string before = saved ? saved : "C";
  // If this locale is missing, setlocale changes nothing, so leaving the test here needs no
  // restoring.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "locale de_DE.UTF-8 is missing (tools/setup.sh makes it)";
  std::string german = folder + "/german.xlsx";
  b.Save(german);
  std::setlocale(LC_ALL, before.c_str());
  // German uses a decimal comma, so a number printed through the locale would turn 0.1 into 0,1
  // and the two sheet parts would differ.
  EXPECT_EQ(Part(german, "xl/worksheets/sheet1.xml"), plain);
  EXPECT_NE(plain.find("<v>0.1</v>"), std::string::npos) << plain;
  // Peers running under the locale read the same numbers.
  EXPECT_NE(test::Peers("dump", german, "LC_ALL=de_DE.UTF-8 ").find("A2 float 0.1 "), std::string::npos);
}

TEST_F(TXLSWriteXLSXTest, WorkbookWithoutTextHasNoSharedStrings) {
  test::TBook b;
  b.Cells().StoreFloat(0, 0, 1, 0);
  b.Save(file);
  std::string names = Shell("unzip -Z1 " + Quote(file));
  // The part, its relationship and its content type must be absent together; an entry that names
  // an absent part would make the package inconsistent.
  EXPECT_EQ(names.find("sharedStrings"), std::string::npos) << names;
  EXPECT_EQ(Part(file, "xl/_rels/workbook.xml.rels").find("sharedStrings"), std::string::npos);
  EXPECT_EQ(Part(file, "[Content_Types].xml").find("sharedStrings"), std::string::npos);
  EXPECT_EQ(test::Peers("dump", file), "sheet Sheet1\nA1 int 1 General False - -\n");
}

TEST_F(TXLSWriteXLSXTest, FailedWriteLeavesTheOldFile) {
  { std::ofstream(file) << "old"; }
  test::TBook b;
  b.Cells().StoreFloat(0, 0, 1, 0);
  // Direct-write mode with the position inside the area makes the writer raise the cell event, so
  // the exception strikes in the middle of the save and not before it.
  b.Manager->DirectWrite = true;
  b.Manager->EventCell.InArea = true;
  b.Manager->OnWriteCell = [](TXLSEventCell&) { throw Exception("disk full"); };
  EXPECT_THROW(b.Save(file), Exception);
  EXPECT_EQ(FileText(file), "old");
  // Only the old book may remain in the folder; a second regular file would be a leftover of the
  // broken save.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(TXLSWriteXLSXTest, KeptSettingsAreWrittenBack) {
  test::TBook b;
  b.Cells().StoreFloat(0, 0, 1, 0);
  TXlDataStyleSheet& ss = *b.Manager->StyleSheet;
  // More colours are added than the writer keeps: of these 70, the styles part is expected to hold
  // 66.
  for (int i = 0; i < 70; ++i) ss.IndexColors.Add()->RGB = int32_t(0xFF000000u + uint32_t(i));
  TXlDXF* dxf = ss.DXFs.Add();
  dxf->AddBorder()->Sides[xbsLeft].Style = cbsThin;
  TXlDefinedName* name = b.Manager->Workbook->DefinedNames->Add("Total", -1);
  name->SetContent("Sheet1!$A$1");
  name->FunctionGroupId = 3;
  name->ShortcutKey = "k";
  b.Sheet().CellRefs.Add("B2");
  b.Save(file);
  std::string styles = Part(file, "xl/styles.xml");
  size_t colours = 0;
  // Stepping one past each match lets the next search find a new one; without it the loop would
  // never end.
  for (size_t p = 0; (p = styles.find("<rgbColor ", p)) != std::string::npos; ++p) ++colours;
  EXPECT_EQ(colours, 66u);
  size_t dxfAt = styles.find("<dxf>");
  ASSERT_NE(dxfAt, std::string::npos) << styles;
  // The search starts at the dxf element, so a thin border in the ordinary border list before it
  // cannot satisfy the check.
  EXPECT_NE(styles.find("<left style=\"thin\"", dxfAt), std::string::npos) << styles;
  std::string wb = Part(file, "xl/workbook.xml");
  EXPECT_NE(wb.find("functionGroupId=\"3\""), std::string::npos) << wb;
  EXPECT_NE(wb.find("shortcutKey=\"k\""), std::string::npos) << wb;
  EXPECT_NE(wb.find(">Sheet1!$A$1</definedName>"), std::string::npos) << wb;
  EXPECT_NE(Part(file, "xl/worksheets/sheet1.xml").find("<cellWatch r=\"B2\" />"), std::string::npos);
  // The output is not compared; the call fails the test if the peer script cannot read the file
  // with these settings in it.
  test::Peers("dump", file);
}

// Sheet settings set in the model reach the part and are read back as set.
TEST_F(TXLSWriteXLSXTest, SheetSettingsRoundTrip) {
  test::TBook b;
  b.Cells().StoreFloat(0, 0, 1, 0);
  TXlDataWorksheet& s = b.Sheet();
  s.SheetPr.CodeName = "Main";
  // The model holds the height in twentieths of a point: 300 / 20 = 15, the value expected in the
  // part.
  s.SheetFormatPr.DefaultRowHeight = 300;
  // One manual and one automatic break make the two counters differ: count is 2 and
  // manualBreakCount is 1.
  for (auto [id, man] : {std::pair{3, true}, std::pair{7, false}}) {
    TXlBreak* brk = s.RowBreaks.Add();
    brk->Id = id;
    brk->Man = man;
  }
  s.SheetProtection.Sheet = true;
  s.SheetProtection.Password = 0xCC1A;
  s.PageSetup.Orientation = 2;  // landscape
  // The leading &C selects the centre section, while the later ampersand is plain text, so
  // openpyxl must report Top & "more".
  s.HeaderFooter.OddHeader = "&CTop & \"more\"";
  b.Manager->Workbook->WorkbookProtection.LockStructure = true;
  auto* web = dynamic_cast<TXlHyperlink*>(s.Hyperlinks->AddCell(0, 0));
  ASSERT_NE(web, nullptr);
  web->SetAddress("https://example.com/?a=1&b=2");
  web->Tooltip = "tip";
  auto* inside = dynamic_cast<TXlHyperlink*>(s.Hyperlinks->AddCell(1, 0));
  // With this kind the address is a place in the workbook: openpyxl shows it as the location and
  // finds no external target.
  inside->Kind = 4;
  inside->SetAddress("Sheet1!C3");
  b.Save(file);
  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<sheetPr codeName=\"Main\" />"), std::string::npos) << sheet;
  // No tab colour was set, so none may be written, and the model read back must still have it
  // unassigned.
  EXPECT_EQ(sheet.find("tabColor"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("defaultRowHeight=\"15\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<rowBreaks count=\"2\" manualBreakCount=\"1\" >\r<brk id=\"3\" man=\"1\" />\r"
                       "<brk id=\"7\" man=\"0\" />\r</rowBreaks>"),
            std::string::npos)
      << sheet;
  Shell("cd " + Quote(folder) + " && unzip -o -q book.xlsx -d parts && xmllint --noout parts/xl/worksheets/sheet1.xml");
  // The web address is stored as an external relationship of the sheet, outside the sheet part
  // itself.
  EXPECT_NE(Part(file, "xl/worksheets/_rels/sheet1.xml.rels").find("TargetMode=\"External\""), std::string::npos);
  std::string seen = test::Peers("settings", file);
  EXPECT_NE(seen.find(" protection True CC1A"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" pageSetup landscape"), std::string::npos) << seen;
  EXPECT_NE(seen.find("locked True"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" link A1 https://example.com/?a=1&b=2 None tip"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" link B1 None Sheet1!C3 None"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" headerFooter Top & \"more\" None False"), std::string::npos) << seen;
  test::TBook back;
  // Loading into a second model ensures that the values checked below come from the file and not
  // from the model that wrote it.
  back.Load(file);
  TXlDataWorksheet& r = back.Sheet();
  EXPECT_EQ(r.SheetPr.CodeName, "Main");
  EXPECT_TRUE(back.Manager->Workbook->WorkbookProtection.LockStructure);
  EXPECT_EQ(r.SheetPr.TabColor.ColorType, xcUnassigned);
  EXPECT_EQ(r.SheetFormatPr.DefaultRowHeight, 300);
  ASSERT_EQ(r.RowBreaks.Count(), 2);
  EXPECT_EQ(r.RowBreaks.GetItems(1)->Id, 7);
  EXPECT_EQ(r.SheetProtection.Password, 0xCC1A);
  EXPECT_EQ(r.HeaderFooter.OddHeader, "&CTop & \"more\"");
  ASSERT_EQ(r.Hyperlinks->Count(), 2);
  auto* h = dynamic_cast<TXlHyperlink*>(r.Hyperlinks->GetItems(0));
  EXPECT_EQ(h->GetAddress(), "https://example.com/?a=1&b=2");
  EXPECT_EQ(dynamic_cast<TXlHyperlink*>(r.Hyperlinks->GetItems(1))->Kind, 4);
}

}  // namespace
}  // namespace lds
