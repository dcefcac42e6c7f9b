// SpreadsheetML element classes: defaults, write conditions, schema order, streaming and kept XML.
#include "xlsx/xbParserXLSX.h"

#include <gtest/gtest.h>

#include "tests/xlsx/XlsxTestSupport.h"

namespace lds {
namespace {

using test::TTestDoc;

// Loads SpreadsheetML text into a TTestDoc, saves it again by class name, and compares the output
// and the reported errors with exact strings. A table drives the cases where a whole part is read
// and saved by one document with no events assigned. The single tests that follow assign read and
// write events, through which items, rows, cells, columns and names pass one at a time. Those
// callbacks have to be in place before Load or Save, since they run during the call. A write
// callback offers an element by setting its bool argument and ends the sequence by leaving it
// false.
struct TPartCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* Name;
  // Goes to Save only and picks the element to write; Load works out the part from the input's own
  // document element.
  const char* ClassName;
  // Often out of schema order on purpose: WorksheetSettings starts with pageMargins and ends with
  // dimension, yet the output must have dimension near the top and pageMargins last.
  const char* Input;
  // Compared character by character, so the layout counts too: a carriage return after a tag, a
  // space before the closing bracket when there are attributes ("<sz val="11" />"), none when
  // there are none ("<b/>").
  const char* Written;  // without the XML declaration
  std::vector<std::string> Errors;
};

// Parts read and written back by one document, without streaming events.
const TPartCase kPartCases[] = {
    {"XfWithoutAttributesKeepsItsIds",
     "TCT_Stylesheet",
     "<styleSheet><cellXfs count=\"1\"><xf/></cellXfs></styleSheet>",
     "<styleSheet>\r<cellXfs count=\"1\" >\r<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" />\r"
     "</cellXfs>\r</styleSheet>\r",
     {}},
    {"XfWithOnlyAlignmentWritesItsIds",
     "TCT_Stylesheet",
     "<styleSheet><cellXfs><xf><alignment wrapText=\"true\"/></xf></cellXfs></styleSheet>",
     "<styleSheet>\r<cellXfs>\r<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" >\r"
     "<alignment wrapText=\"1\" />\r</xf>\r</cellXfs>\r</styleSheet>\r",
     {}},
    // builtinId 0 is Normal, not the absence of an id: it is written back
    {"CellStyleKeepsBuiltinIdZero",
     "TCT_Stylesheet",
     "<styleSheet><cellStyles count=\"2\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/><cellStyle "
     "xfId=\"0\"/>"
     "</cellStyles></styleSheet>",
     "<styleSheet>\r<cellStyles count=\"2\" >\r<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\" />\r<cellStyle/>\r"
     "</cellStyles>\r"
     "</styleSheet>\r",
     {}},
    {"ProtectionKeepsLockedDefault",
     "TCT_Stylesheet",
     "<styleSheet><cellXfs><xf><protection hidden=\"1\"/></xf><xf><protection "
     "locked=\"0\"/></xf></cellXfs></styleSheet>",
     "<styleSheet>\r<cellXfs>\r<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" >\r"
     "<protection hidden=\"1\" />\r</xf>\r<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" >\r"
     "<protection locked=\"0\" />\r</xf>\r</cellXfs>\r</styleSheet>\r",
     {}},
    {"FillsGradientTypeAndInvalidPattern",
     "TCT_Stylesheet",
     "<styleSheet><fills count=\"3\"><fill><gradientFill type=\"linear\" degree=\"90\"><stop position=\"0\"><color "
     "theme=\"0\"/></stop></gradientFill></fill><fill><gradientFill type=\"path\"/></fill>"
     "<fill><patternFill patternType=\"bogus\"><fgColor "
     "rgb=\"FFFFFFFF\"/></patternFill></fill><fill><patternFill/></fill>"
     "</fills></styleSheet>",
     "<styleSheet>\r<fills count=\"3\" >\r<fill>\r<gradientFill degree=\"90\" >\r<stop position=\"0\" >\r"
     "<color theme=\"0\" />\r</stop>\r</gradientFill>\r</fill>\r<fill>\r<gradientFill type=\"path\" />\r</fill>\r"
     "<fill>\r<patternFill>\r<fgColor rgb=\"FFFFFFFF\" />\r</patternFill>\r</fill>\r<fill>\r<patternFill/>\r</fill>\r"
     "</fills>\r</styleSheet>\r",
     {"Row 0: Invalid Value patternType=\"bogus\""}},
    {"BordersKeepEmptyItemsAndDropStartSides",
     "TCT_Stylesheet",
     "<styleSheet><borders count=\"2\"><border><start style=\"thin\"/></border><border diagonalUp=\"1\">"
     "<left style=\"thin\"><color indexed=\"64\"/></left><bottom style=\"double\"/></border></borders></styleSheet>",
     "<styleSheet>\r<borders count=\"2\" >\r<border/>\r<border diagonalUp=\"1\" >\r<left style=\"thin\" >\r"
     "<color indexed=\"64\" />\r</left>\r<bottom style=\"double\" />\r</border>\r</borders>\r</styleSheet>\r",
     {"Row 0: Unknown Element \"start\"", "Row 0: Unknown Attribute \"style\""}},
    {"FontChildrenInFixedOrder",
     "TCT_Stylesheet",
     "<styleSheet><fonts count=\"1\"><font><u val=\"double\"/><sz val=\"11\"/><b val=\"yes\"/><i val=\"0\"/>"
     "<color rgb=\"FF0000FF\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font></fonts>"
     "</styleSheet>",
     "<styleSheet>\r<fonts count=\"1\" >\r<font>\r<name val=\"Calibri\" />\r<family val=\"2\" />\r<b/>\r"
     "<color rgb=\"FF0000FF\" />\r<sz val=\"11\" />\r<u val=\"double\" />\r<scheme val=\"minor\" />\r</font>\r"
     "</fonts>\r</styleSheet>\r",
     {}},
    {"SingleAttributeClassReadsTheFirstOnly",
     "TCT_Stylesheet",
     "<styleSheet><fonts x14ac:knownFonts=\"1\" count=\"1\"><font><u/></font></fonts></styleSheet>",
     "<styleSheet>\r<fonts>\r<font>\r<u/>\r</font>\r</fonts>\r</styleSheet>\r",
     {"Row 0: Unknown Attribute \"x14ac:knownFonts\""}},
    {"NumFmtWithNothingSetIsEmptyPaletteEntriesKeepTheirColour",
     "TCT_Stylesheet",
     "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"0\" formatCode=\"\"/><numFmt numFmtId=\"164\" "
     "formatCode=\"0.00%\"/></numFmts><colors><indexedColors><rgbColor rgb=\"00000000\"/><rgbColor "
     "rgb=\"FF000000\"/></indexedColors></colors>"
     "</styleSheet>",
     "<styleSheet>\r<numFmts count=\"2\" >\r<numFmt/>\r<numFmt numFmtId=\"164\" formatCode=\"0.00%\" />\r</numFmts>\r"
     "<colors>\r<indexedColors>\r<rgbColor rgb=\"00000000\" />\r<rgbColor rgb=\"FF000000\" "
     "/>\r</indexedColors>\r</colors>\r</styleSheet>\r",
     {}},
    {"TableStyleAlwaysNamed",
     "TCT_Stylesheet",
     "<styleSheet><tableStyles count=\"1\" defaultTableStyle=\"T\"><tableStyle pivot=\"0\"><tableStyleElement "
     "type=\"headerRow\" dxfId=\"1\"/></tableStyle></tableStyles></styleSheet>",
     "<styleSheet>\r<tableStyles count=\"1\" defaultTableStyle=\"T\" >\r<tableStyle name=\"\" pivot=\"0\" >\r"
     "<tableStyleElement type=\"headerRow\" dxfId=\"1\" />\r</tableStyle>\r</tableStyles>\r</styleSheet>\r",
     {}},
    {"WorkbookDefaultsAreNotWritten",
     "TCT_Workbook",
     "<workbook><calcPr calcId=\"0\" iterateDelta=\"0.001\"/><bookViews><workbookView tabRatio=\"600\"/>"
     "<workbookView tabRatio=\"500\"/></bookViews><sheets><sheet name=\"A\" sheetId=\"1\" state=\"visible\" "
     "r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/></sheets>"
     "<workbookPr date1904=\"1\" showObjects=\"sideways\"/></workbook>",
     "<workbook>\r<workbookPr date1904=\"1\" />\r<bookViews>\r<workbookView/>\r<workbookView tabRatio=\"500\" />\r"
     "</bookViews>\r<sheets>\r<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\" />\r<sheet name=\"B\" sheetId=\"2\" "
     "state=\"hidden\" r:id=\"rId2\" />\r</sheets>\r</workbook>\r",
     {"Row 0: Invalid Value showObjects=\"sideways\""}},
    {"WorkbookCalcIdWrittenAtItsDefault",
     "TCT_Workbook",
     "<workbook><calcPr iterateDelta=\"0.0001\" calcMode=\"foo\"/></workbook>",
     "<workbook>\r<calcPr calcId=\"125725\" iterateDelta=\"0.0001\" />\r</workbook>\r",
     {"Row 0: Invalid Value calcMode=\"foo\""}},
    {"WorkbookKeepsItsChildrenInSchemaOrder",
     "TCT_Workbook",
     "<workbook xmlns:xr=\"urn:xr\"><extLst><ext uri=\"{A}\"><x:y xmlns:x=\"urn:x\" a=\"1\"/></ext></extLst>"
     "<workbookPr codeName=\"C\"/><xr:revisionPtr documentId=\"7\"/><fileVersion appName=\"xl\"/>"
     "<workbookProtection lockStructure=\"1\"/><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId9\"/></pivotCaches>"
     "</workbook>",
     "<workbook xmlns:xr=\"urn:xr\"\r\n>\r<fileVersion appName=\"xl\" />\r<workbookPr codeName=\"C\" />\r"
     "<xr:revisionPtr xmlns:xr=\"urn:xr\" documentId=\"7\"/><workbookProtection lockStructure=\"1\" />\r"
     "<calcPr calcId=\"125725\" />\r<pivotCaches>\r<pivotCache cacheId=\"1\" r:id=\"rId9\" />\r</pivotCaches>\r"
     "<extLst><ext uri=\"{A}\"><x:y xmlns:x=\"urn:x\" a=\"1\"/></ext></extLst></workbook>\r",
     {"Row 0: Unknown Element \"xr:revisionPtr\""}},
    {"NamespaceDeclaredBelowTheDocumentElementStaysDeclared",
     "TCT_Workbook",
     "<workbook><sheets><sheet xmlns:r=\"urn:r\" name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
     "<workbook xmlns:r=\"urn:r\"\r\n>\r<sheets>\r<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\" />\r</sheets>\r"
     "<calcPr calcId=\"125725\" />\r</workbook>\r",
     {}},
    {"SstCountsAreNotRepeated",
     "TCT_Sst",
     "<sst xmlns=\"urn:m\" count=\"2\" uniqueCount=\"1\"/>",
     "<sst xmlns=\"urn:m\"\r\ncount=\"2\" uniqueCount=\"1\" />\r",
     {"Row 0: Unknown Attribute \"xmlns\""}},
    {"EmptyWorksheetHasSheetData",
     "TCT_Worksheet",
     "<worksheet/>",
     "<worksheet>\r<sheetData>\r</sheetData>\r</worksheet>\r",
     {}},
    {"WorksheetSettings",
     "TCT_Worksheet",
     "<worksheet><pageMargins left=\"0.5\"/><sheetFormatPr baseColWidth=\"10\"/><sheetViews><sheetView "
     "tabSelected=\"1\"><pane activePane=\"foo\" state=\"frozen\"/><selection/></sheetView><sheetView/></sheetViews>"
     "<sheetPr published=\"0\"><tabColor rgb=\"FFFF0000\"/></sheetPr><headerFooter differentFirst=\"0\"/>"
     "<dimension ref=\"A1:B2\"/></worksheet>",
     "<worksheet>\r<sheetPr published=\"0\" >\r<tabColor rgb=\"FFFF0000\" />\r</sheetPr>\r<dimension ref=\"A1:B2\" />\r"
     "<sheetViews>\r<sheetView tabSelected=\"1\" workbookViewId=\"0\" >\r<pane state=\"frozen\" />\r"
     "<selection sqref=\"A1\" />\r</sheetView>\r<sheetView workbookViewId=\"0\" />\r</sheetViews>\r"
     "<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"0\" />\r<sheetData>\r</sheetData>\r"
     "<pageMargins left=\"0.5\" right=\"0\" top=\"0\" bottom=\"0\" header=\"0\" footer=\"0\" />\r</worksheet>\r",
     {"Row 0: Invalid Value activePane=\"foo\""}},
    {"WorksheetKeepsItsChildrenInSchemaOrder",
     "TCT_Worksheet",
     "<worksheet xmlns:r=\"urn:r\" xmlns:mc=\"urn:mc\"><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>"
     "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells><cols><col min=\"1\" max=\"1\" "
     "width=\"9\"/></cols>"
     "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" priority=\"1\" operator=\"greaterThan\">"
     "<formula>&quot;a&lt;b&quot;</formula></cfRule></conditionalFormatting><sheetData/>"
     "<mc:AlternateContent><mc:Choice Requires=\"x14\"><x/></mc:Choice></mc:AlternateContent>"
     "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B1\"><formula1>'a_x0041_'</formula1>"
     "</dataValidation></dataValidations><conditionalFormatting sqref=\"B2\"><cfRule type=\"expression\" "
     "priority=\"2\"/></conditionalFormatting></worksheet>",
     "<worksheet xmlns:r=\"urn:r\"\r\nxmlns:mc=\"urn:mc\"\r\n>\r<sheetData>\r</sheetData>\r"
     "<mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice Requires=\"x14\"><x/></mc:Choice></mc:AlternateContent>"
     "<mergeCells count=\"1\" >\r<mergeCell ref=\"A1:B1\" />\r</mergeCells>\r"
     "<conditionalFormatting sqref=\"A1\" >\r<cfRule type=\"cellIs\" priority=\"1\" operator=\"greaterThan\" >\r"
     "<formula>&quot;a&lt;b&quot;</formula>\r</cfRule>\r</conditionalFormatting>\r<conditionalFormatting sqref=\"B2\" "
     ">\r"
     "<cfRule type=\"expression\" priority=\"2\" />\r</conditionalFormatting>\r<dataValidations count=\"1\" >\r"
     "<dataValidation type=\"list\" sqref=\"B1\" >\r<formula1>&apos;aA&apos;</formula1>\r</dataValidation>\r"
     "</dataValidations>\r<hyperlinks>\r<hyperlink ref=\"A1\" r:id=\"rId1\" />\r</hyperlinks>\r</worksheet>\r",
     {"Row 0: Unknown Element \"mc:AlternateContent\""}},
    {"PrefixedMainNamespaceReadsAndWritesBack",
     "TCT_Worksheet",
     "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:dimension ref=\"A1\"/>"
     "<x:sheetData/><x:mergeCells><x:mergeCell ref=\"A1:B1\"/></x:mergeCells></x:worksheet>",
     "<worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"\r\n"
     "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" \r\n>\r<dimension ref=\"A1\" />\r"
     "<sheetData>\r</sheetData>\r<mergeCells>\r<mergeCell ref=\"A1:B1\" />\r</mergeCells>\r</worksheet>\r",
     {}},
};

// Holds no state; the test body builds a new document for each case, so neither values nor errors
// carry over from one to the next.
class TPartRoundTrip : public testing::TestWithParam<TPartCase> {};

TEST_P(TPartRoundTrip, WritesBackInSchemaOrder) {
  const TPartCase& c = GetParam();
  TTestDoc d;
  // No event is assigned before this, so streamed content has nowhere to go: the "cols" in
  // WorksheetKeepsItsChildrenInSchemaOrder is read without an error and is absent from the
  // expected output.
  d.Load(c.Input);
  // Values equal to their defaults drop out, and an element left with nothing may go with them:
  // calcPr with calcId 0 and iterateDelta 0.001 disappears, while calcPr without a calcId comes
  // back with calcId 125725.
  EXPECT_EQ(d.Save(c.ClassName), c.Written);
  // Number and order of the messages matter as well. The dropped "start" border gives two, first
  // for the element and then for its style attribute. An empty list demands a silent read.
  EXPECT_EQ(d.Errors, c.Errors);
}

// Without this name function GoogleTest would number the cases, and a failure would have to be
// looked up by its position in the table.
INSTANTIATE_TEST_SUITE_P(TXBDocXLSX, TPartRoundTrip, testing::ValuesIn(kPartCases),
                         [](const testing::TestParamInfo<TPartCase>& i) { return std::string(i.param.Name); });

// Covers what the table can't see: values reached through the document's accessors, and whether
// those accessors and the lookup by tag name lead to the same objects.
TEST(TXBDocXLSX, DocumentElementsAndTheirAccessors) {
  TTestDoc d;
  d.Load("<sst count=\"1\" uniqueCount=\"1\" xmlns=\"urn:m\"><si><t>a</t></si></sst>");
  // Both numbers come from the attributes, not from counting "si" elements; the table case
  // SstCountsAreNotRepeated has count 2 with no items at all.
  EXPECT_EQ(d.Doc.Sst().count, 1);
  EXPECT_EQ(d.Doc.Sst().uniqueCount, 1);
  // The default namespace on "sst" is reported as an unknown attribute, but that doesn't stop the
  // counts and the item from being read.
  EXPECT_EQ(d.Errors, (std::vector<std::string>{"Row 0: Unknown Attribute \"xmlns\""}));
  // Elements without content of their own read silently and write the declaration only.
  d.Load("<comments><authors/></comments>");
  // Loaded and "has something to write" are separate questions: the part was read, so this is
  // true, although the save that follows gives an empty string.
  EXPECT_TRUE(d.Doc.Comments().Loaded());
  EXPECT_EQ(d.Save("TCT_Comments"), "");
  // Addresses are compared, not contents, so a lookup that returned a copy or a second instance
  // would fail. Neither of these two parts has been loaded here.
  EXPECT_EQ(&d.Doc.Worksheet(), d.Doc.Root().DocumentElement("worksheet"));
  EXPECT_EQ(&d.Doc.StyleSheet(), d.Doc.Root().DocumentElement("styleSheet"));
}

// ---- shared strings

TEST(TCT_Sst, ItemsStreamThroughOneObject) {
  TTestDoc d;
  std::vector<std::string> items;
  // The item is turned into text inside the callback, which fixes its state at that moment
  // whatever the next "si" does to the object.
  d.Doc.Sst().OnReadItem = [&](TCT_Rst& item) { items.push_back(test::ElementXml(item, "si")); };
  // The four items are plain text with a leading space, formatted runs, text with phonetic data,
  // and an empty one. Run properties arrive as b, u, sz and are expected back as b, sz, u.
  d.Load(
      "<sst count=\"4\"><si><t xml:space=\"preserve\"> abc</t></si><si><r><rPr><b/><u/><sz val=\"11\"/></rPr>"
      "<t>bold</t></r><r><t>line\n</t></r></si><si><t>x</t><rPh sb=\"0\" eb=\"0\"><t>ph</t></rPh>"
      "<phoneticPr type=\"Hiragana\"/></si><si/></sst>");
  // Nothing may leak between items: the third shows no runs from the second, and the fourth is
  // empty although the third had text. The fourth entry also shows that the event fires for an
  // empty "si". A phoneticPr read without a fontId is written with -1.
  EXPECT_EQ(items,
            (std::vector<std::string>{
                "<si>\r<t xml:space=\"preserve\" > abc</t>\r</si>\r",
                "<si>\r<t/>\r<r>\r<rPr>\r<b/>\r<sz val=\"11\" />\r<u/>\r</rPr>\r<t>bold</t>\r</r>\r<r>\r"
                "<t xml:space=\"preserve\" >line\n</t>\r</r>\r</si>\r",
                "<si>\r<t>x</t>\r<rPh>\r<t>ph</t>\r</rPh>\r<phoneticPr fontId=\"-1\" type=\"Hiragana\" />\r</si>\r",
                ""}));  // an empty item has nothing to write
}

TEST(TCT_Sst, WritesItemsFromItsEvent) {
  TTestDoc d;
  // Each awkward text has its own reason: outer spaces and line breaks need xml:space, "_x0041_"
  // looks like an escape but is literal, and character 1 isn't allowed in XML 1.0. The literal is
  // split after \x01 because the "c" of "ctl" would otherwise be read as another hex digit.
  const std::vector<std::string> texts = {" abc",
                                          "abc ",
                                          "line\n",
                                          "a_x0041_b",
                                          "\x01"
                                          "ctl",
                                          "plain"};
  // Shared by the callback's calls and by both saves, so it must return to 0 before the second
  // save.
  size_t next = 0;
  // The count attribute in the output comes from this assignment; uniqueCount is not set and
  // therefore not written.
  d.Doc.Sst().count = 6;
  // Returning with "more" untouched ends the list, which relies on it being false on entry. The
  // item isn't cleared here; that is enough only because t is the one field this callback sets.
  d.Doc.Sst().OnWriteItem = [&](TCT_Rst& item, bool& more) {
    if (next == texts.size()) return;
    item.t = texts[next++];
    more = true;
  };
  // The literal "a_x0041_b" has its first underscore escaped and becomes "a_x005F_x0041_b";
  // unescaped, it would read back as "aAb". Character 1 becomes "_x0001_".
  EXPECT_EQ(d.Save("TCT_Sst"),
            "<sst count=\"6\" >\r<si>\r<t xml:space=\"preserve\" > abc</t>\r</si>\r<si>\r<t xml:space=\"preserve\" "
            ">abc </t>\r</si>\r<si>\r<t xml:space=\"preserve\" >line\n</t>\r</si>\r<si>\r<t>a_x005F_x0041_b</t>\r"
            "</si>\r<si>\r<t>_x0001_ctl</t>\r</si>\r<si>\r<t>plain</t>\r</si>\r</sst>\r");
  // Read back, the texts are the same.
  next = 0;
  // The first save left next at 6, so without the reset this one would offer no items and there
  // would be nothing to read back.
  std::string written = d.Save("TCT_Sst");
  std::vector<std::string> back;
  // A second document does the reading, so the texts can only have come from the written XML and
  // not from state left in the first.
  TTestDoc r;
  r.Doc.Sst().OnReadItem = [&](TCT_Rst& item) { back.push_back(item.t); };
  r.Load(written);
  EXPECT_EQ(back, texts);
}

TEST(TCT_Sst, NothingToWriteGivesTheDeclarationOnly) {
  TTestDoc d;
  // With neither counts nor items, even the "sst" element is left out.
  EXPECT_EQ(d.Save("TCT_Sst"), "");
  d.Doc.Sst().uniqueCount = 2;
  // One count is enough to bring the element back, and the unset count stays out of it.
  EXPECT_EQ(d.Save("TCT_Sst"), "<sst uniqueCount=\"2\" />\r");
}

// ---- sheet data

TEST(TCT_SheetData, CellsReachTheirEventBeforeTheirRow) {
  TTestDoc d;
  std::vector<std::string> events;
  // Has to be a reference: events assigned to a copy would never be reached by the document's
  // Load.
  TCT_SheetData& sd = d.Doc.Worksheet().sheetData;
  // Runs at the end of the row. By then row.cell has been emptied, which is why "row 1 1:3 " ends
  // in a space with no cell name after it.
  sd.OnReadRow = [&](TCT_Row& row) {
    events.push_back("row " + std::to_string(row.r) + " " + row.spans.GetDelimitedText() + " " + row.cell.r);
  };
  // The cell event belongs to the single row object inside the sheet data, so one assignment
  // serves all rows.
  sd.row.OnReadCell = [&](TCT_Cell& c) {
    events.push_back(c.r + " t=" + std::string(XbEnumText(xbeCellType, c.t)) + " v=" + c.v + " f=" + c.f.Text +
                     " is=" + c.is.t);
  };
  // The fourth cell is a "cx" element and must arrive like a "c". The unknown extLst after it must
  // not keep the row's own event from firing.
  d.Load(
      "<worksheet><sheetData><row r=\"1\" spans=\"1:3\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\" s=\"2\"/><c r=\"C1\" t=\"x\"><f t=\"shared\" ref=\"C1:C2\" si=\"0\">A1+1</f><v>2</v></c>"
      "<cx r=\"D1\" t=\"inlineStr\"><is><t>in</t></is></cx><extLst/></row><row r=\"2\"/></sheetData></worksheet>");
  // B1 has no type and C1 has an invalid one; both are expected as "n", so a bad type costs an
  // error message but not the cell, whose formula and value still arrive.
  EXPECT_EQ(events, (std::vector<std::string>{"A1 t=s v=0 f= is=", "B1 t=n v= f= is=", "C1 t=n v=2 f=A1+1 is=",
                                              "D1 t=inlineStr v= f= is=in", "row 1 1:3 ", "row 2  "}));
  // Messages follow document order: the row's attribute, the type in C1, then the element after
  // the cells. The "cx" cell causes none.
  EXPECT_EQ(d.Errors, (std::vector<std::string>{"Row 0: Unknown Attribute \"x14ac:dyDescent\"",
                                                "Row 0: Invalid Value t=\"x\"", "Row 0: Unknown Element \"extLst\""}));
}

TEST(TCT_SheetData, RowsAndCellsComeFromTheirEvents) {
  TTestDoc d;
  TCT_SheetData& sd = d.Doc.Worksheet().sheetData;
  // Counts calls of the row event, including the fifth, which ends the sheet; the cell event reads
  // it to know which row it is filling.
  int rows = 0;
  int cells = 0;
  sd.OnWriteRow = [&](TCT_Row& row, bool& more) {
    // The same row object comes back on each call, so without this row 2 would still carry r=1 and
    // no longer count as untouched. The cell event survives the clearing.
    row.Clear();
    ++rows;
    // Starts the next row's cells from 1 again; this works because the row event runs before the
    // cells of that row are asked for.
    cells = 0;
    if (rows > 4) return;
    more = true;
    if (rows != 2) row.r = rows;  // row 2 stays untouched and is skipped without asking for cells
  };
  sd.row.OnWriteCell = [&](TCT_Cell& c, bool& more) {
    ++cells;
    // Calls 1 to 4 offer a cell and call 5 ends the row. Row 3 ends on its first call, yet it is
    // still written, as an open and a close tag, because its r is set.
    if (rows == 3 || cells % 5 == 0) return;  // row 3 has no cells
    more = true;
    // Cells aren't cleared here, unlike rows. The expected C1 has no trace of the 1.5 given to A1,
    // so a cell must arrive empty on each call.
    switch (cells % 5) {
      case 1:
        c.r = "A" + std::to_string(rows);
        c.v = "1.5";
        break;
      case 2: break;  // nothing assigned: not written
      case 3:
        c.r = "C1";
        c.s = 3;
        break;
      case 4:
        c.t = XbStrToEnum(xbeCellType, "str");
        c.f.Text = "A1&\"x\"";
        c.f.t = XbStrToEnum(xbeCellFormulaType, "shared");
        c.f.ref = "D1:D2";
        // Zero is a real shared formula index, so it must appear as si="0" and not be taken for
        // unset.
        c.f.si = 0;
        c.v = "\x01";
        break;
    }
  };
  EXPECT_EQ(d.Save("TCT_Worksheet"),
            "<worksheet>\r<sheetData>\r<row r=\"1\" >\r<c r=\"A1\" >\r<v>1.5</v>\r</c>\r<c r=\"C1\" s=\"3\" />\r"
            "<c t=\"str\" >\r<f t=\"shared\" ref=\"D1:D2\" si=\"0\" >A1&amp;&quot;x&quot;</f>\r<v>_x0001_</v>\r</c>\r"
            "</row>\r<row r=\"3\" >\r</row>\r<row r=\"4\" >\r<c r=\"A4\" >\r<v>1.5</v>\r</c>\r<c r=\"C1\" s=\"3\" />\r"
            "<c t=\"str\" >\r<f t=\"shared\" ref=\"D1:D2\" si=\"0\" >A1&amp;&quot;x&quot;</f>\r<v>_x0001_</v>\r</c>\r"
            "</row>\r</sheetData>\r</worksheet>\r");
}

// ---- columns and defined names

TEST(TCT_Cols, ColumnsStreamThroughTheDocumentEvents) {
  TTestDoc d;
  std::vector<std::string> read;
  // Column events sit on the document and not on a "cols" element, so one callback receives the
  // ranges of both "cols" in the input.
  d.Doc.OnReadCol = [&](TCT_Col& c) { read.push_back(test::ElementXml(c, "col")); };
  d.Load(
      "<worksheet><cols><col max=\"2\" min=\"1\" width=\"9.5\" customWidth=\"1\"/></cols><cols><col min=\"3\" "
      "max=\"3\" hidden=\"true\"/></cols></worksheet>");
  // Attributes come out in a fixed order whatever the input had (max before min here), and "true"
  // is normalised to "1".
  EXPECT_EQ(read, (std::vector<std::string>{"<col min=\"1\" max=\"2\" width=\"9.5\" customWidth=\"1\" />\r",
                                            "<col min=\"3\" max=\"3\" hidden=\"1\" />\r"}));
  EXPECT_EQ(d.Doc.Worksheet().cols.Count(), 2);
  // Without ranges to write, no "cols" at all; with them, one "cols" holds them all.
  d.Doc.OnReadCol = nullptr;
  // The two entries still counted from reading are not written back; columns reach the output only
  // through OnWriteCol.
  EXPECT_EQ(d.Save("TCT_Worksheet"), "<worksheet>\r<sheetData>\r</sheetData>\r</worksheet>\r");
  // An event that offers nothing must give the same text as no event, so no empty "cols" may
  // appear.
  d.Doc.OnWriteCol = [](TCT_Col&, bool&) {};
  EXPECT_EQ(d.Save("TCT_Worksheet"), "<worksheet>\r<sheetData>\r</sheetData>\r</worksheet>\r");
  size_t next = 0;
  d.Doc.OnWriteCol = [&](TCT_Col& c, bool& more) {
    if (next == read.size()) return;
    // Without clearing, the second range could inherit width 9.5 and customWidth from the first.
    c.Clear();
    test::LoadElementXml(&d.Doc, read[next++], c);
    more = true;
  };
  EXPECT_EQ(d.Save("TCT_Worksheet"),
            "<worksheet>\r<cols>\r<col min=\"1\" max=\"2\" width=\"9.5\" customWidth=\"1\" />\r"
            "<col min=\"3\" max=\"3\" hidden=\"1\" />\r</cols>\r<sheetData>\r</sheetData>\r</worksheet>\r");
}

TEST(TCT_DefinedNames, NamesStreamThroughOneObject) {
  TTestDoc d;
  std::vector<std::pair<std::string, std::string>> names;
  TCT_Workbook& wb = d.Doc.Workbook();
  // Markup and text are kept apart, so that the text can be checked by itself and put back
  // explicitly when writing.
  wb.definedNames.OnReadName = [&](TCT_DefinedName& n) {
    names.emplace_back(test::ElementXml(n, "definedName"), n.Text);
  };
  d.Load(
      "<workbook><definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet1!$A$1:$B$2"
      "</definedName><definedName name=\"empty\"/><definedName name=\"g\" localSheetId=\"-1\">1</definedName>"
      "</definedNames></workbook>");
  // Stops the test on a wrong count, since the entries are indexed below.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].second, "Sheet1!$A$1:$B$2");
  EXPECT_EQ(names[1].second, "");
  size_t next = 0;
  bool once = true;
  // Asked again after the element is written, so it says yes once and then no; a constant true
  // would never end the sequence.
  wb.OnWriteDefinedNames = [&](TCT_DefinedNames&, bool& more) {
    more = once;
    once = false;
  };
  wb.definedNames.OnWriteName = [&](TCT_DefinedName& n, bool& more) {
    if (next == names.size()) return;
    n.Clear();
    test::LoadElementXml(&d.Doc, names[next].first, n);
    n.Text = names[next++].second;
    more = true;
  };
  // localSheetId 0 names a real sheet and stays, while -1 means none and is dropped. calcPr
  // appears with its default id although the input had none.
  EXPECT_EQ(d.Save("TCT_Workbook"),
            "<workbook>\r<definedNames>\r<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\" >Sheet1!$A$1:$B$2"
            "</definedName>\r<definedName name=\"empty\" />\r<definedName name=\"g\" >1</definedName>\r"
            "</definedNames>\r<calcPr calcId=\"125725\" />\r</workbook>\r");
}

// ---- kept XML

TEST(TXbRawElement, KeepsMarkupAsWritten) {
  TTestDoc d;
  d.Load(
      "<worksheet xmlns:x14=\"urn:x14\"><extLst><ext uri=\"{7}\" xmlns:x14=\"urn:x14\"><x14:a v='\"q\"' "
      "w=\"a&amp;b\">t&lt;<x14:b/></x14:a></ext></extLst></worksheet>");
  // The prefix declared on "worksheet" is copied onto extLst so the fragment stands on its own,
  // and the declaration already on "ext" stays. The single-quoted value comes back in double
  // quotes, with its inner quotes escaped.
  EXPECT_EQ(d.Doc.Worksheet().extLst.Xml(),
            "<extLst xmlns:x14=\"urn:x14\"><ext uri=\"{7}\" xmlns:x14=\"urn:x14\"><x14:a v=\"&quot;q&quot;\" "
            "w=\"a&amp;b\">t&lt;<x14:b/>"
            "</x14:a></ext></extLst>");
  // Clearing the worksheet must reach its kept XML too, or an extension list would carry over into
  // the next sheet.
  d.Doc.Worksheet().Clear();
  EXPECT_EQ(d.Doc.Worksheet().extLst.Xml(), "");
}

}  // namespace
}  // namespace lds
