// XLSX writer: copies the workbook model into the SpreadsheetML elements one part at a time.
#include "xlsx/XLSWriteXLSX.h"

#include <algorithm>
#include <cmath>

#include "core/UFileUtils.h"
#include "core/WideText.h"
#include "package/XLSZip.h"
#include "workbook/XLSMMU.h"
#include "package/xbPUtils.h"
#include "xlsx/XLSSettingsXLSX.h"

namespace lds {

namespace {

// Turns the workbook model into an XLSX package, one part at a time: properties, styles, the
// sheets, shared strings if there are any, then the workbook part. Most parts are built as an
// element tree in the shared document FDoc, whose root is cleared after each use. Cells, columns,
// shared strings and defined names are not put in the tree beforehand: callbacks hand them over
// one by one during the save, using counters and iterators that must be set up first. FKeptIds
// maps relationship ids as read to those newly written, and has to be filled before kept XML is
// copied.
constexpr const char* RelNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The document is reused from part to part, so the namespaces of the part before are dropped
// first. The r prefix is declared for parts that hold relationship ids.
void SetNamespaces(TXBDocXLSX& doc, bool withRels) {
  doc.Root().Namespaces.Clear();
  doc.Root().Namespaces.AddAttribute("xmlns", XbSpreadsheetMLNamespace);
  if (withRels) doc.Root().Namespaces.AddAttribute("xmlns:r", RelNamespace);
}

// Relationship ids in XML kept from a read file, changed to the ids their parts were written under.
std::string RemapRIds(const std::string& xml, const TXlFileData::TRIdMap& ids) {
  if (ids.empty()) return xml;
  std::string out;
  out.reserve(xml.size());
  size_t p = 0;
  // The leading space ties the match to a whole attribute name, so a longer name that merely ends
  // in "r:id" is left alone.
  const std::string key = " r:id=\"";
  for (size_t at; (at = xml.find(key, p)) != std::string::npos;) {
    size_t from = at + key.size();
    size_t to = xml.find('"', from);
    // An id without a closing quote ends the search; the rest of the text is then copied unchanged
    // by the last append.
    if (to == std::string::npos) break;
    std::string id = xml.substr(from, to - from);
    // An id missing from the map is kept. Each id is looked up once, so a map that swaps rId1 and
    // rId2 works, where replacing over the whole text in turn would turn both into the same id.
    for (const auto& [read, written] : ids)
      if (read == id) {
        id = written;
        break;
      }
    // Copies up to and including the opening quote. With rId3 mapped to rId7, the new id follows,
    // and p is left on the closing quote, which the next append copies.
    out.append(xml, p, from - p);
    out += id;
    p = to;
  }
  out.append(xml, p, std::string::npos);
  return out;
}

// A chartsheet is written back as read; one without its part (none is ever made here) becomes a worksheet.
bool IsKeptChartsheet(const TXlDataWorksheet& sheet) {
  return sheet.IsChartSheet && FindKeptXml(sheet.KeptXml, "drawing") != nullptr;
}

// Model numbers that peers cannot read back (NaN, infinities) never become a <v>.
std::string NumberText(double v) { return std::isfinite(v) ? XmlFloatToStr(v) : std::string(); }

// Indexed by a defined name's BuiltIn number, 0 to 7, so the order is fixed: 4 gives the print
// area and 5 the print titles.
constexpr const char* BuiltInNames[] = {"_xlnm.Consolidate_Area", "_xlnm.Extract",        "_xlnm.Database",
                                        "_xlnm.Criteria",         "_xlnm.Print_Area",     "_xlnm.Print_Titles",
                                        "_xlnm.Sheet_Title",      "_xlnm._FilterDatabase"};

}  // namespace

// ---- sheet data

TXLSWriteSheetData::TXLSWriteSheetData(TXLSWriteXLSX* writer, TCT_SheetData* sheetData, TXlDataWorksheet* sheet)
    : FWriter(writer), FManager(writer->Manager()), FSheet(sheet), FSheetData(sheetData) {}

// Chooses where rows and cells come from, the program's write event or the cell store, and sets
// the matching pair of callbacks. It must run before the sheet is saved, since the save pulls the
// rows through them.
void TXLSWriteSheetData::Prepare() {
  FColumnCounter = 0;
  if (FManager->DirectWrite && FManager->EventCell.InArea) {
    FManager->EventCell.Reset();
    FSheetData->OnWriteRow = [this](TCT_Row& r, bool& m) { NextEventRow(r, m); };
    FSheetData->row.OnWriteCell = [this](TCT_Cell& c, bool& m) { NextEventCell(c, m); };
    return;
  }
  // NextRow advances before it reads, so the iteration starts one before row 0.
  FSheet->Cells->SetIterateRow(-1);
  FSheetData->OnWriteRow = [this](TCT_Row& r, bool& m) { NextRow(r, m); };
  FSheetData->row.OnWriteCell = [this](TCT_Cell& c, bool& m) { NextCell(c, m); };
}

// Hands over the next stored row and sets more; when no row is left, more stays as the caller
// passed it.
void TXLSWriteSheetData::NextRow(TCT_Row& row, bool& more) {
  TXLSCellMMU& cells = *FSheet->Cells;
  if (!cells.IterateNextRow()) return;
  row.Clear();
  // Rows count from 0 in the model and from 1 in the file.
  row.r = cells.IterRow() + 1;
  // The row record holds flags in byte 0, the style in bytes 1 and 2, the outline level in byte 3
  // and the height from byte 4. A row without a record is written with its number alone.
  if (const uint8_t* rec = cells.IterRowRecord()) {
    uint8_t flags = rec[0];
    uint16_t style = MMURead16(rec + 1);
    uint16_t height = MMURead16(rec + 4);
    // Heights are stored in twentieths of a point, so 300 becomes 15. The value 0xFFFF stands for
    // no height of its own and leaves the attribute out.
    if (height != 0xFFFF) row.ht = height / 20.0;
    if (style != 0) {
      row.s = style;
      row.customFormat = true;
    }
    row.hidden = flags & 1;
    row.customHeight = flags & 2;
    row.collapsed = flags & 4;
    row.thickTop = flags & 8;
    row.thickBot = flags & 16;
    row.ph = flags & 32;
    row.outlineLevel = rec[3];
  }
  // Starts the column iteration over for this row; NextCell walks on from here.
  cells.ResetIterateCol();
  more = true;
}

// Hands over the next stored cell of the current row. The reference and style come first, then the
// value by cell type; a cell of no listed type, such as one with just a style, goes out without a
// value.
void TXLSWriteSheetData::NextCell(TCT_Cell& cell, bool& more) {
  TXLSCellMMU& cells = *FSheet->Cells;
  if (!cells.IterateNextInRow()) return;
  const TXLSCellCursor& c = cells.IterCursor();
  cell.r = ColRowToRefStr(c.Col, c.Row);
  uint16_t style = cells.GetStyle(c);
  if (style != 0) cell.s = style;
  // These are the numbers cell.t takes for the cell types. A finite number sets no type at all.
  enum { tB = 0, tN = 1, tE = 3, tS = 4, tStr = 5 };
  // The low six bits hold how the value is stored; the upper two are masked off before the storage
  // checks below.
  uint8_t type = c.Type & 0x3F;
  switch (TXLSCellMMU::GetCellType(c)) {
    case xctBoolean:
      cell.t = tB;
      cell.v = cells.GetBoolean(c) ? "1" : "0";
      break;
    case xctError:
      cell.t = tE;
      cell.v = CellErrorToErrorStr(cells.GetError(c));
      break;
    case xctString:
      // Text cells are written as an index into the shared strings, so a storage form that has no
      // such index cannot be written here.
      if (type != xsctSST16 && type != xsctSST32) throw EXbXmlError("Invalid string XLate");
      cell.t = tS;
      cell.v = XmlIntToStr(cells.GetSSTIndex(c));
      break;
    case xctFloat:
      if (type < xsctInt8 || type > xsctDouble) throw EXbXmlError("Invalid float XLate");
      cell.v = NumberText(cells.GetFloat(c));
      // NumberText returns an empty text for NaN and infinities; the cell then becomes the error
      // #NUM! instead of a number.
      if (cell.v.empty()) {
        cell.t = tE;
        cell.v = "#NUM!";
      }
      break;
    case xctFloatFormula:
      // The formula is written first and its last computed result goes into the value.
      // WriteFormula may add nothing, and the cell then keeps the result alone.
      WriteFormula(cell);
      cell.v = NumberText(cells.GetFormulaFloat(c));
      if (cell.v.empty()) {
        cell.t = tE;
        cell.v = "#NUM!";
      }
      break;
    case xctStringFormula:
      WriteFormula(cell);
      cell.v = cells.GetFormulaString(c);
      // An empty result is written as no value: readers take an empty "str" value for a text cell.
      if (!cell.v.empty()) cell.t = tStr;
      break;
    case xctBooleanFormula:
      WriteFormula(cell);
      cell.t = tB;
      cell.v = cells.GetFormulaBoolean(c) ? "1" : "0";
      break;
    case xctErrorFormula:
      WriteFormula(cell);
      cell.t = tE;
      cell.v = CellErrorToErrorStr(cells.GetFormulaError(c));
      break;
    default: break;
  }
  more = true;
}

// Loads the formula of the cell the iterator stands on into the store's shared helper and copies
// it to the element. It relies on NextCell having just moved the iterator there.
void TXLSWriteSheetData::WriteFormula(TCT_Cell& cell) {
  TXLSCellMMU& cells = *FSheet->Cells;
  cells.LoadIteratedFormula();
  TXLSFormulaHelper& f = cells.Formula();
  // Cells inside an array or data table write just their values, because the formula belongs to
  // the cell that holds the whole range.
  if (f.FormulaType == xcftArrayChild || f.FormulaType == xcftDataTableChild || f.FormulaType == xcftArrayChild97)
    return;
  TCT_CellFormula& e = cell.f;
  if (f.FormulaType == xcftArray) e.t = 1;
  if (f.FormulaType == xcftDataTable) e.t = 2;
  if (f.HasRefArea) e.ref = f.GetRefText();
  if (f.FormulaType == xcftDataTable) {
    e.r1 = f.GetR1Text();
    // A second column of 0xFFFF means there is no second input cell, so r2 is left out.
    if (f.DTCol2 != 0xFFFF) e.r2 = f.GetR2Text();
    // The options are bits: 1 and 2 mark deleted input cells, 4 a table with two inputs, 8 a row
    // input. A value of 12 sets dt2D and dtr and leaves del1 and del2 off.
    e.dt2D = f.DTOptions & 4;
    e.dtr = f.DTOptions & 8;
    e.del1 = f.DTOptions & 1;
    e.del2 = f.DTOptions & 2;
    e.FElementFlags |= 2;
    return;
  }
  // Without a formula engine compiled tokens cannot be turned back into text: only the value is kept.
  if (f.FormulaText.empty()) return;
  e.Text = f.FormulaText;
}

// Hands over one column range per call and moves FColumnCounter on, which Prepare set to 0.
// Columns count from 0 in the model: First 0 and Last 2 become min 1 and max 3.
void TXLSWriteSheetData::NextColumn(TCT_Col& col, bool& more) {
  if (FColumnCounter >= FSheet->Columns.Count()) return;
  const TXlColumn& c = *FSheet->Columns.GetItems(FColumnCounter++);
  col.Clear();
  col.min = c.First + 1;
  col.max = c.Last + 1;
  col.width = c.Width;
  // Columns without a format of their own get style 0.
  col.style = c.Format ? c.Format->Index : 0;
  col.hidden = c.Flags & 1;
  col.bestFit = c.Flags & 2;
  col.customWidth = c.Flags & 4;
  col.phonetic = c.Flags & 8;
  col.collapsed = c.Flags & 16;
  col.outlineLevel = c.OutlineLevel;
  more = true;
}

void TXLSWriteSheetData::NextEventRow(TCT_Row& row, bool& more) {
  // In direct write the cells come from the program through EventCell, not from the cell store.
  // The event has to run before MoreCells is asked, as it may be what ends the data.
  FManager->DoWriteCell(true);
  TXLSEventCell& ec = FManager->EventCell;
  if (!ec.MoreCells()) return;
  // The row is filled in after the manager has accepted the position the event gave.
  if (FManager->CheckDirectWritePos()) {
    row.Clear();
    row.r = ec.Row + 1;
  }
  more = true;
}

void TXLSWriteSheetData::NextEventCell(TCT_Cell& cell, bool& more) {
  TXLSEventCell& ec = FManager->EventCell;
  // The waiting cell belongs to another row than the last one written, so this row ends here
  // without taking it. With row 4 written and row 5 waiting, the call returns and NextEventRow
  // opens the next row. A negative LastWrittenRow means nothing was written yet.
  if (ec.LastWrittenRow >= 0 && ec.Row != ec.LastWrittenRow) return;
  FManager->DoWriteCell(false);
  if (!ec.MoreCells()) return;
  if (FManager->CheckDirectWritePos()) {
    cell.r = ColRowToRefStr(ec.Col, ec.Row);
    if (ec.Style != 0) cell.s = ec.Style;
    if (ec.IsFormula) cell.f.Text = ec.FormulaText;
    switch (ec.Kind) {
      case xctBoolean:
      case xctBooleanFormula:
        cell.t = 0;
        cell.v = ec.BoolValue ? "1" : "0";
        break;
      case xctError:
      case xctErrorFormula:
        cell.t = 3;
        cell.v = CellErrorToErrorStr(ec.ErrorValue);
        break;
      case xctString:
      case xctStringFormula:
        // Text given by the event is stored in the cell itself under type 5, which NextCell calls
        // tStr, and does not pass through the shared string table.
        cell.t = 5;
        cell.v = ec.StringValue;
        break;
      case xctFloat:
      case xctFloatFormula:
        cell.v = NumberText(ec.NumberValue);
        if (cell.v.empty()) cell.t = 3, cell.v = "#NUM!";
        break;
      default: break;
    }
  }
  // Empties the event cell so that a value or style of this cell is not carried into the next one.
  ec.Clear();
  more = true;
}

// ---- writer

TXLSWriteXLSX::TXLSWriteXLSX(TXlManager* manager, void* formulaHandler)
    : FManager(manager), FFormulaHandler(formulaHandler), FDoc(std::make_unique<TXBDocXLSX>()) {}

TXLSWriteXLSX::~TXLSWriteXLSX() = default;

// Writes the whole package to the stream. Styles go before the sheets, so the number format ids
// are settled by then, and the workbook part goes last, when the parts it refers to by
// relationship id have been written.
void TXLSWriteXLSX::Write(TStream& stream) {
  // Numbers are written by XmlFloatToStr, which never consults the locale: no process-wide separator switch.
  TXlFileData& fd = *FManager->FileData;
  fd.OpenWrite(stream);
  fd.Package().CreateWorkbook();
  WriteDocPropsApp();
  WriteStyles();
  for (int i = 0; i < FManager->Worksheets->Count(); ++i) {
    if (FManager->Worksheets->GetItems(i)->IsDialogSheet)
      WriteDialogsheet(i);
    else if (IsKeptChartsheet(*FManager->Worksheets->GetItems(i)))
      WriteChartsheet(i);
    else
      WriteWorksheet(i);
  }
  // An empty string table gets no part at all.
  if (FManager->SST->Count() > 0) WriteSharedStrings();
  WriteWorkbook();
  fd.CloseWrite();
}

void TXLSWriteXLSX::WriteDocPropsApp() {
  std::vector<std::string> names;
  for (int i = 0; i < FManager->Worksheets->Count(); ++i) names.push_back(FManager->Worksheets->GetItems(i)->Name);
  TXBDocDocPropsApp& app = FManager->FileData->ExtendedProperties();
  app.SetWorkbookProperties(names);
  TMemoryStream s;
  app.SaveToStream(s);
  // Saving leaves the position at the end of the stream, so it is rewound before the package reads
  // it. The other parts saved to memory do the same.
  s.SetPosition(0);
  FManager->FileData->Package().CreateDocPropsApp(s);
}

// ---- styles

void TXLSWriteXLSX::WriteColor(const TXlColor& color, TCT_Color& e) {
  // The low seven bits give the kind of colour, and each kind fills one attribute. An unlisted
  // kind returns before the tint is set, which leaves the element as it was.
  switch (color.ColorType & 0x7F) {
    case xcAutomatic: e.Auto = true; break;
    case xcTheme: e.theme = color.Index; break;
    case xcARGB: e.SetRgb(int32_t(color.ARGB)); break;
    case xcIndexed: e.indexed = color.Index; break;
    default: return;
  }
  e.tint = color.Tint;
}

void TXLSWriteXLSX::WriteFont(const TXlFont& font, TCT_Font& e) {
  e.name.val = font.GetName();
  e.charset.val = font.GetCharset();
  e.family.val = font.GetFamily();
  TXlFontStyles st = font.GetStyle();
  e.b.val = st & FontStyleBit(xfsBold);
  e.i.val = st & FontStyleBit(xfsItalic);
  e.strike.val = st & FontStyleBit(xfsStrikeOut);
  e.outline.val = st & FontStyleBit(xfsOutline);
  e.shadow.val = st & FontStyleBit(xfsShadow);
  e.condense.val = st & FontStyleBit(xfsCondense);
  e.extend.val = st & FontStyleBit(xfsExtend);
  // An automatic colour without a tint is the default and is left out. With a tint it is written,
  // because the tint would be lost otherwise.
  if ((font.GetColor().ColorType & 0x7F) != xcAutomatic || font.GetColor().Tint != 0)
    WriteColor(font.GetColor(), e.color);
  e.sz.val = font.GetSize();
  static const uint8_t under[] = {TCT_UnderlineProperty::stuvNone, TCT_UnderlineProperty::stuvSingle,
                                  TCT_UnderlineProperty::stuvDouble, TCT_UnderlineProperty::stuvSingleAccounting,
                                  TCT_UnderlineProperty::stuvDoubleAccounting};
  // The table turns the model's underline number into the file's value, so its order must follow
  // the model's enumeration. A number past the last entry falls back to no underline.
  e.u.val = under[font.GetUnderline() <= xulDoubleAccount ? font.GetUnderline() : 0];
  if (font.GetSubSuperscript() != xssNone) e.vertAlign.val = font.GetSubSuperscript();  // 1 super, 2 sub
  if (font.GetScheme() != 0) e.scheme.val = font.GetScheme();
}

// Text runs use another element class than the style fonts, with the name under rFont. The font is
// therefore written to a temporary TCT_Font first and its values copied, so the style and
// underline mapping lives in WriteFont alone; the colour is written straight to the run.
void TXLSWriteXLSX::WriteRunFont(const TXlFont& font, TCT_RPrElt& e) {
  TCT_Font f(FDoc.get());
  f.Clear();
  WriteFont(font, f);
  e.rFont.val = f.name.val;
  e.charset.val = f.charset.val;
  e.family.val = f.family.val;
  e.b.val = f.b.val, e.i.val = f.i.val, e.strike.val = f.strike.val, e.outline.val = f.outline.val;
  e.shadow.val = f.shadow.val, e.condense.val = f.condense.val, e.extend.val = f.extend.val;
  if ((font.GetColor().ColorType & 0x7F) != xcAutomatic || font.GetColor().Tint != 0)
    WriteColor(font.GetColor(), e.color);
  e.sz.val = f.sz.val;
  e.u.val = f.u.val;
  e.vertAlign.val = f.vertAlign.val;
  e.scheme.val = f.scheme.val;
}

void TXLSWriteXLSX::WriteFill(const TXlFill& fill, TCT_Fill& e) {
  // A fill is either a gradient or a pattern: a gradient returns early and leaves the pattern
  // element untouched.
  if (fill.IsGradient()) {
    const TXlGradientFill& g = *fill.Gradient;
    for (const TXlGradientStop& s : g.Stops) {
      TCT_GradientStop* st = e.gradientFill.stop.Add();
      st->position = s.Position;
      WriteColor(s.Color, st->color);
    }
    e.gradientFill.type = g.GradientType;
    e.gradientFill.degree = g.Degree;
    e.gradientFill.left = g.Left;
    e.gradientFill.right = g.Right;
    e.gradientFill.top = g.Top;
    e.gradientFill.bottom = g.Bottom;
    return;
  }
  e.patternFill.patternType = fill.PatternType == efpNone ? XbEnumUnset : uint8_t(fill.PatternType);
  if (fill.PatternType == efpNone) e.patternFill.patternType = 0;  // "none" keeps the element present
  // Colours belong to a real pattern; with "none" they are not written, even if the model holds
  // some.
  if (fill.PatternType != efpNone) {
    WriteColor(fill.FgColor, e.patternFill.fgColor);
    WriteColor(fill.BgColor, e.patternFill.bgColor);
  }
}

void TXLSWriteXLSX::WriteBorder(const TXlBorder& border, TCT_Border& e) {
  // The option bits are 1 for the falling diagonal, 2 for the rising one and 4 for the outline.
  // Options 5 thus sets diagonalDown and outline.
  e.diagonalUp = border.Options & 2;
  e.diagonalDown = border.Options & 1;
  e.outline = border.Options & 4;
  // This order must match the order of Sides in the model, as the loop pairs them by position.
  // Changed on one side alone, top and right could trade places.
  TCT_BorderPr* sides[7] = {&e.left, &e.top, &e.right, &e.bottom, &e.diagonal, &e.horizontal, &e.vertical};
  for (int i = 0; i < 7; ++i) {
    const TXlBorderPr& p = border.Sides[size_t(i)];
    sides[i]->style = p.Style;
    // A side without a line style gets no colour.
    if (p.Style != cbsNone) WriteColor(p.Color, sides[i]->color);
  }
}

void TXLSWriteXLSX::WriteAlignment(const TXlCellAlignment& a, TCT_CellAlignment& e) {
  // Horizontal 0 and vertical 2 are the defaults and stay unset, so a plain cell format does not
  // get these attributes.
  if (a.HorizAlignment != 0) e.horizontal = a.HorizAlignment;
  if (a.VertAlignment != 2) e.vertical = a.VertAlignment;
  e.textRotation = a.Rotation;
  e.indent = a.Indent;
  e.relativeIndent = a.RelativeIndent;
  e.readingOrder = a.ReadingOrder & 0x7F;
  // The options are bits: 1 wraps the text, 2 shrinks it to fit, 4 justifies the last line.
  e.wrapText = a.Options & 1;
  e.shrinkToFit = a.Options & 2;
  e.justifyLastLine = a.Options & 4;
}

// Turns a format's place in the model into the id written for it. WriteNumFmts must have filled
// the map first. No format gives 0, and an index outside the map is returned as it is.
int TXLSWriteXLSX::NumFmtId(const TXlNumberFormat* f) const {
  if (!f) return 0;
  return f->Index >= 0 && size_t(f->Index) < FNumFmtIds.size() ? FNumFmtIds[size_t(f->Index)] : f->Index;
}

void TXLSWriteXLSX::WriteNumFmts(TCT_Stylesheet& s) {
  TXlNumberFormats& l = FManager->StyleSheet->NumFmts;
  // Ids 50 to 163 are reserved for built-in formats that readers know by id (and ignore the text of):
  // custom formats there move to the first free id from 164 on.
  constexpr int FirstCustomId = 164;
  FNumFmtIds.assign(size_t(l.Count()), 0);
  // New ids start past both 164 and the list itself, so a moved format cannot take the id of one
  // that stays. With 100 formats, a custom one at index 60 beyond the built-in ones gets 164 and
  // the next gets 165; with 200 formats the new ids start at 200.
  int next = std::max(FirstCustomId, l.Count());
  for (int i = 0; i < l.Count(); ++i) {
    TXlNumberFormat* f = l.GetItems(i);
    FNumFmtIds[size_t(i)] = i;
    if (f && f->IsCustom() && i >= XLS_BUILTIN_NUMFMT_COUNT && i < FirstCustomId) FNumFmtIds[size_t(i)] = next++;
  }
  // This is a second pass because NumFmtId looks a format up by its own Index, which needs the
  // finished map.
  for (int i = 0; i < l.Count(); ++i) {
    TXlNumberFormat* f = l.GetItems(i);
    if (!f || !f->IsCustom()) continue;
    TCT_NumFmt* e = s.numFmts.numFmt.Add();
    e->numFmtId = NumFmtId(f);
    e->formatCode = f->GetValue();
  }
  s.numFmts.count = s.numFmts.numFmt.Count();
}

void TXLSWriteXLSX::WriteFonts(TCT_Stylesheet& s) {
  TXlFonts& l = FManager->StyleSheet->Fonts;
  for (int i = 0; i < l.Count(); ++i) {
    TCT_Font* e = s.fonts.font.Add();
    // An empty slot still gets its element. Cell formats refer to fonts by position, and leaving
    // one out would shift the fonts after it. Borders below follow the same rule.
    if (TXlFont* f = l.GetItems(i)) WriteFont(*f, *e);
  }
  s.fonts.count = l.Count();
}

void TXLSWriteXLSX::WriteFills(TCT_Stylesheet& s) {
  TXlFills& l = FManager->StyleSheet->Fills;
  for (int i = 0; i < l.Count(); ++i) {
    TCT_Fill* e = s.fills.fill.Add();
    // An empty slot is written as a fill with pattern "none", which keeps the positions of the
    // fills after it.
    if (TXlFill* f = l.GetItems(i))
      WriteFill(*f, *e);
    else
      e->patternFill.patternType = 0;
  }
  s.fills.count = l.Count();
}

void TXLSWriteXLSX::WriteBorders(TCT_Stylesheet& s) {
  TXlBorders& l = FManager->StyleSheet->Borders;
  for (int i = 0; i < l.Count(); ++i) {
    TCT_Border* e = s.borders.border.Add();
    if (TXlBorder* b = l.GetItems(i)) WriteBorder(*b, *e);
  }
  s.borders.count = l.Count();
}

// Serves both the style formats and the cell formats. Empty slots keep an element, since cells and
// styles refer to these lists by position.
void TXLSWriteXLSX::WriteXfs(TXlXFs& xfs, TCT_XfXbList& list) {
  for (int i = 0; i < xfs.Count(); ++i) {
    TCT_Xf* e = list.Add();
    TXlXF* xf = xfs.GetItems(i);
    if (!xf) continue;
    // Each apply bit says that one group of settings counts: 1 number format, 2 font, 4 fill, 8
    // border, 16 alignment, 32 protection. A value of 5 applies the number format and the fill.
    uint8_t apply = xf->GetApply();
    e->applyNumberFormat = apply & 1;
    e->applyFont = apply & 2;
    e->applyFill = apply & 4;
    e->applyBorder = apply & 8;
    e->applyAlignment = apply & 16;
    e->applyProtection = apply & 32;
    // Number formats may have been given new ids and go through the map. Fonts, fills and borders
    // are written slot by slot, so their model index is already right; a missing one falls back to
    // 0.
    e->numFmtId = NumFmtId(xf->GetNumFmt());
    e->fontId = xf->GetFont() ? xf->GetFont()->Index : 0;
    e->fillId = xf->GetFill() ? xf->GetFill()->Index : 0;
    e->borderId = xf->GetBorder() ? xf->GetBorder()->Index : 0;
    e->xfId = xf->GetStyleXF() ? xf->GetStyleXF()->Index : 0;
    WriteAlignment(xf->GetAlignment(), e->alignment);
    e->protection.locked = xf->GetProtection() & 1;
    e->protection.hidden = xf->GetProtection() & 2;
    e->quotePrefix = xf->GetQuotePrefix();
    e->pivotButton = xf->GetPivotButton();
  }
}

void TXLSWriteXLSX::WriteCellStyles(TCT_Stylesheet& s) {
  TXlCellStyles& l = FManager->StyleSheet->CellStyles;
  for (int i = 0; i < l.Count(); ++i) {
    TXlCellStyle* cs = l.GetItems(i);
    // Empty styles are skipped here, so the count below is taken from the elements written and not
    // from the model's list.
    if (!cs) continue;
    TCT_CellStyle* e = s.cellStyles.cellStyle.Add();
    e->name = cs->Name;
    e->xfId = cs->XF ? cs->XF->Index : 0;
    e->builtinId = cs->BuiltInId;
    e->iLevel = cs->Level;
    e->hidden = cs->Hidden;
    e->customBuiltin = cs->CustomBuiltIn;
  }
  s.cellStyles.count = s.cellStyles.cellStyle.Count();
}

void TXLSWriteXLSX::WriteDxfs(TCT_Stylesheet& s) {
  TXlDXFs& l = FManager->StyleSheet->DXFs;
  for (int i = 0; i < l.Count(); ++i) {
    TCT_Dxf* e = s.dxfs.dxf.Add();
    TXlDXF* d = l.GetItems(i);
    // An empty entry keeps its place, because table styles refer to these formats by index.
    if (!d) continue;
    // A differential format holds just what it changes, so each group is written if the model has
    // it and is left out otherwise.
    if (d->Font) WriteFont(*d->Font, e->font);
    if (d->NumFmt && d->NumFmt->HasValue()) {
      e->numFmt.numFmtId = NumFmtId(d->NumFmt.get());
      e->numFmt.formatCode = d->NumFmt->GetValue();
    }
    if (d->Fill) WriteFill(*d->Fill, e->fill);
    if (d->Alignment) WriteAlignment(*d->Alignment, e->alignment);
    // Borders of conditional formats were read but dropped on write before.
    if (d->Border) WriteBorder(*d->Border, e->border);
    // A protection of 0 is taken as not given. Otherwise bit 1 means locked and bit 2 hidden.
    if (d->Protection != 0) {
      e->protection.locked = d->Protection & 1;
      e->protection.hidden = d->Protection & 2;
    }
  }
  s.dxfs.count = l.Count();
}

void TXLSWriteXLSX::WriteTableStyles(TCT_Stylesheet& s) {
  TXlTableStyles& l = FManager->StyleSheet->TableStyles;
  s.tableStyles.defaultTableStyle = l.DefaultTableStyle;
  s.tableStyles.defaultPivotStyle = l.DefaultPivotStyle;
  for (int i = 0; i < l.Count(); ++i) {
    TXlTableStyle* t = l.GetItems(i);
    if (!t) continue;
    TCT_TableStyle* e = s.tableStyles.tableStyle.Add();
    e->name = t->Name;
    e->pivot = t->Pivot;
    e->table = t->Table;
    for (const TXlTableStyleElement& el : t->Elements) {
      TCT_TableStyleElement* x = e->tableStyleElement.Add();
      x->type = el.ElementType;
      x->size = el.Size;
      // An element without a format of its own is written with index 0.
      x->dxfId = el.DXF ? el.DXF->Index : 0;
    }
    e->count = e->tableStyleElement.Count();
  }
  s.tableStyles.count = s.tableStyles.tableStyle.Count();
}

void TXLSWriteXLSX::WriteColors(TCT_Stylesheet& s) {
  TXlIndexColorObjs& ic = FManager->StyleSheet->IndexColors;
  // The palette has 66 entries: a longer list from a file is not written past them.
  for (int i = 0; i < ic.Count() && i < XLS_PALETTE_SIZE; ++i) {
    TCT_RgbColor* e = s.colors.indexedColors.rgbColor.Add();
    // An empty palette entry is written as 0 to hold its place, since colours refer to the palette
    // by index. The recently used colours below skip empty entries instead.
    e->rgb = ic.GetItems(i) ? ic.GetItems(i)->RGB : 0;
  }
  TXlColorObjs& mru = FManager->StyleSheet->MRUColors;
  for (int i = 0; i < mru.Count(); ++i)
    if (mru.GetItems(i)) WriteColor(mru.GetItems(i)->Color, *s.colors.mruColors.color.Add());
}

// Builds the styles part in the shared document. WriteNumFmts has to come first, because the cell
// formats and the differential formats look their ids up in the map it fills.
void TXLSWriteXLSX::WriteStyles() {
  TOPC_XLSX& p = FManager->FileData->Package();
  TOPCItem* item = p.CreateStyles();
  SetNamespaces(*FDoc, false);
  TCT_Stylesheet& s = FDoc->StyleSheet();
  WriteNumFmts(s);
  WriteFonts(s);
  WriteFills(s);
  WriteBorders(s);
  WriteXfs(FManager->StyleSheet->StyleXFs, s.cellStyleXfs.xf);
  s.cellStyleXfs.count = s.cellStyleXfs.xf.Count();
  WriteXfs(FManager->StyleSheet->XFs, s.cellXfs.xf);
  s.cellXfs.count = s.cellXfs.xf.Count();
  WriteCellStyles(s);
  WriteDxfs(s);
  WriteTableStyles(s);
  WriteColors(s);
  TMemoryStream m;
  FDoc->SaveToStream(m, "TCT_Stylesheet");
  m.SetPosition(0);
  p.WriteItem(item, m);
  p.CloseItem(item);
  // The document serves the next part too; without this the styles would stay in its tree.
  FDoc->Root().Clear();
}

// ---- worksheets

void TXLSWriteXLSX::WriteSheetSettings(TXlDataWorksheet& sheet, TCT_Worksheet& ws) {
  // Fills the parts of the sheet element around the cells. WriteWorksheet must have set FSheetItem
  // and FKeptIds before, as the printer settings, hyperlinks and kept XML below use them.
  const TXlSheetPr& pr = sheet.SheetPr;
  ws.sheetPr.syncHorizontal = pr.SyncHorizontal;
  ws.sheetPr.syncVertical = pr.SyncVertical;
  ws.sheetPr.syncRef = CellAreaToAreaStr(pr.SyncRef);
  ws.sheetPr.transitionEvaluation = pr.TransitionEvaluation;
  ws.sheetPr.transitionEntry = pr.TransitionEntry;
  ws.sheetPr.published = pr.Published;
  ws.sheetPr.codeName = pr.CodeName;
  ws.sheetPr.filterMode = pr.FilterMode;
  ws.sheetPr.enableFormatConditionsCalculation = pr.EnableFormatConditionsCalculation;
  // A tab colour that was not assigned is left out, so the tab keeps its default look.
  if ((pr.TabColor.ColorType & 0x7F) != xcUnassigned) WriteColor(pr.TabColor, ws.sheetPr.tabColor);
  ws.sheetPr.outlinePr.applyStyles = pr.OutlinePr.ApplyStyles;
  ws.sheetPr.outlinePr.summaryBelow = pr.OutlinePr.SummaryBelow;
  ws.sheetPr.outlinePr.summaryRight = pr.OutlinePr.SummaryRight;
  ws.sheetPr.outlinePr.showOutlineSymbols = pr.OutlinePr.ShowOutlineSymbols;
  ws.sheetPr.pageSetUpPr.autoPageBreaks = pr.PageSetupPr.AutoPageBreaks;
  ws.sheetPr.pageSetUpPr.fitToPage = pr.PageSetupPr.FitToPage;
  for (int i = 0; i < sheet.SheetViews.Count(); ++i) {
    const TXlSheetView& v = *sheet.SheetViews.GetItems(i);
    TCT_SheetView* e = ws.sheetViews.sheetView.Add();
    e->windowProtection = v.WindowProtection;
    e->showFormulas = v.ShowFormulas;
    e->showGridLines = v.ShowGridLines;
    e->showRowColHeaders = v.ShowRowColHeaders;
    e->showZeros = v.ShowZeros;
    e->rightToLeft = v.RightToLeft;
    e->tabSelected = v.TabSelected;
    e->showRuler = v.ShowRuler;
    e->showOutlineSymbols = v.ShowOutlineSymbols;
    e->defaultGridColor = v.DefaultGridColor;
    e->showWhiteSpace = v.ShowWhiteSpace;
    e->view = v.View;
    e->workbookViewId = v.WorkbookViewId;
    e->zoomScale = v.ZoomScale;
    e->topLeftCell = CellAreaToAreaStr(v.TopLeftCell);
    e->colorId = v.ColorId;
    e->zoomScaleNormal = v.ZoomScaleNormal;
    e->zoomScaleSheetLayoutView = v.ZoomScaleSheetLayoutView;
    e->zoomScalePageLayoutView = v.ZoomScalePageLayoutView;
    // Without this test a sheet with no split would get a pane element filled from unused model
    // values.
    if (v.Pane.Present) {
      e->pane.xSplit = v.Pane.XSplit;
      e->pane.ySplit = v.Pane.YSplit;
      e->pane.topLeftCell = CellAreaToAreaStr(v.Pane.TopLeftCell);
      e->pane.activePane = v.Pane.ActivePane;
      e->pane.state = v.Pane.State;
    }
    for (int j = 0; j < v.Selections.Count(); ++j) {
      const TXlSelection& sel = *v.Selections.GetItems(j);
      TCT_Selection* se = e->selection.Add();
      se->pane = sel.Pane;
      // Converts the position, counted from 0, to a reference: column 0, row 0 gives A1.
      se->activeCell = ColRowToRefStr(sel.ActiveCol, sel.ActiveRow);
      se->activeCellId = sel.ActiveCellId;
      // A selection may cover several areas, so the model's text is split into a list; with none,
      // sqref stays unset.
      if (sel.SelectedAreas.Count() > 0) se->sqref.SetDelimitedText(sel.SelectedAreas.GetAsText());
    }
    // Extra XML is kept for each view by itself, and here it returns to the view it was read with.
    WriteKeptXml(v.Kept, *e);
  }
  const TXlSheetFormatPr& f = sheet.SheetFormatPr;
  ws.sheetFormatPr.baseColWidth = f.BaseColWidth;
  ws.sheetFormatPr.defaultColWidth = f.DefaultColWidth;
  // The model holds twentieths of a point, as it does for single rows: 300 becomes 15.
  ws.sheetFormatPr.defaultRowHeight = f.DefaultRowHeight / 20.0;
  ws.sheetFormatPr.customHeight = f.CustomHeight;
  ws.sheetFormatPr.zeroHeight = f.ZeroHeight;
  ws.sheetFormatPr.thickTop = f.ThickTop;
  ws.sheetFormatPr.thickBottom = f.ThickBottom;
  ws.sheetFormatPr.outlineLevelRow = f.OutlineLevelRow;
  ws.sheetFormatPr.outlineLevelCol = f.OutlineLevelCol;
  if (sheet.MergedCells && sheet.MergedCells->Count() > 0) {
    for (int i = 0; i < sheet.MergedCells->Count(); ++i) {
      TCellArea* a = sheet.MergedCells->GetItems(i);
      TXLSCellArea r;
      // The merged area is copied into a plain area record, the type CellAreaToAreaStr takes.
      r.Row1 = a->GetRow1(), r.Row2 = a->GetRow2(), r.Col1 = a->GetCol1(), r.Col2 = a->GetCol2();
      ws.mergeCells.mergeCell.Add()->ref = CellAreaToAreaStr(r);
    }
    ws.mergeCells.count = sheet.MergedCells->Count();
  }
  WriteSheetFeatures(*this, sheet, ws);
  // The relationship ids in this XML are changed through FKeptIds, which WriteWorksheet filled
  // from the parts written for this sheet.
  WriteKeptXml(sheet.KeptXml, ws);
  if (sheet.PhoneticPr.FontId != 0) {
    ws.phoneticPr.fontId = sheet.PhoneticPr.FontId;
    ws.phoneticPr.type = sheet.PhoneticPr.Type;
    ws.phoneticPr.alignment = sheet.PhoneticPr.Alignment;
  }
  WritePrintOptions(sheet.PrintOptions, ws.printOptions);
  const TXlPageSetup& ps = sheet.PageSetup;
  WritePageSetup(ps, ws.pageSetup);
  // Printer settings are a binary part of their own. The sheet holds just the relationship id,
  // which exists once the part has been written.
  if (!ps.PrinterSettings.empty()) {
    TMemoryStream data{ps.PrinterSettings};
    ws.pageSetup.r_id = FManager->FileData->Package().WritePrinterSettings(FSheetItem, data);
  }
  WriteHeaderFooter(sheet.HeaderFooter, ws.headerFooter);
  WriteHyperlinks(sheet, ws);
  WriteMargins(sheet.PageMargins, ws.pageMargins);
}

void TXLSWriteXLSX::WriteHyperlinks(TXlDataWorksheet& sheet, TCT_Worksheet& ws) {
  if (!sheet.Hyperlinks || sheet.Hyperlinks->Count() == 0) return;
  for (int i = 0; i < sheet.Hyperlinks->Count(); ++i) {
    // The list's items have a more general type; one that is not a TXlHyperlink is passed over.
    auto* h = dynamic_cast<TXlHyperlink*>(sheet.Hyperlinks->GetItems(i));
    if (!h) continue;
    TCT_Hyperlink& e = *ws.hyperlinks.hyperlink.Add();
    e.ref = CellAreaToAreaStr(TXLSCellArea{h->GetRow1(), h->GetRow2(), h->GetCol1(), h->GetCol2()});
    // Kind 4 is a target inside the workbook. Its address goes to location and no relationship is
    // made.
    if (h->Kind == 4) {
      e.location = h->GetAddress();
    } else {
      // Other targets are stored as a relationship of the sheet, and the element holds its id.
      // With an empty address no relationship is made and the location alone remains.
      if (!h->GetAddress().empty())
        e.r_id = FManager->FileData->Package().CreateHyperlink(FSheetItem, h->GetAddress())->GetRId();
      e.location = h->Location;
    }
    e.display = h->Display;
    e.tooltip = h->Tooltip;
  }
}

// Writes a chartsheet back from its settings and its kept XML, the drawing reference included. It
// holds no cells, so the part is small enough to be saved to memory first.
void TXLSWriteXLSX::WriteChartsheet(int index) {
  TXlDataWorksheet& sheet = *FManager->Worksheets->GetItems(index);
  TOPC_XLSX& p = FManager->FileData->Package();
  TOPCItem* item = p.CreateChartsheet(index + 1);
  FKeptIds.clear();
  // The parts go out before the XML that names them, since writing them fills FKeptIds. The map
  // was cleared just before because relationship ids are local to one part: rId1 of the previous
  // sheet means something else here.
  FManager->FileData->WriteSheetParts(FManager->FileData->SheetIndexOf(sheet.RId), item, &FKeptIds);
  SetNamespaces(*FDoc, true);
  TCT_Chartsheet& cs = FDoc->Chartsheet();
  WriteChartsheetFeatures(*this, sheet, cs);
  WriteKeptXml(sheet.KeptXml, cs);
  TMemoryStream data;
  FDoc->SaveToStream(data, "TCT_Chartsheet");
  FDoc->Root().Clear();
  data.SetPosition(0);
  p.WriteItem(item, data);
  p.CloseItem(item);
}

// The dialog sheet's XML is kept whole in the model and copied out unchanged. No map of changed
// ids is asked for, as nothing in the XML is rewritten.
void TXLSWriteXLSX::WriteDialogsheet(int index) {
  TXlDataWorksheet& sheet = *FManager->Worksheets->GetItems(index);
  TOPC_XLSX& p = FManager->FileData->Package();
  TOPCItem* item = p.CreateDialogsheet(index + 1);
  FManager->FileData->WriteSheetParts(FManager->FileData->SheetIndexOf(sheet.RId), item, nullptr, true);
  TMemoryStream data{sheet.DialogSheetPart};
  p.WriteItem(item, data);
  p.CloseItem(item);
}

// Writes one worksheet part: first the kept parts and pivot tables it refers to, then the settings
// into the element tree, and last the save, during which rows, cells and columns are pulled
// through callbacks.
void TXLSWriteXLSX::WriteWorksheet(int index) {
  TXlDataWorksheet& sheet = *FManager->Worksheets->GetItems(index);
  TOPC_XLSX& p = FManager->FileData->Package();
  FSheet = &sheet;
  FSheetItem = p.CreateWorksheet(index + 1);
  FKeptIds.clear();
  // Kept parts follow the sheet they were read with, wherever it now stands in the list.
  FManager->FileData->WriteSheetParts(FManager->FileData->SheetIndexOf(sheet.RId), FSheetItem, &FKeptIds);
  WritePivotTables(sheet);
  SetNamespaces(*FDoc, true);
  TCT_Worksheet& ws = FDoc->Worksheet();
  // Rows compressed earlier are no longer in the cell store, so their recorded dimension is used
  // in place of the computed one.
  TXLSCellArea dim = sheet.WrittenRows ? sheet.WrittenRows->Dimension : sheet.GetDimension();
  // An empty or reversed area, such as one with -1 as its first column, writes no dimension.
  if (dim.Col1 >= 0 && dim.Row1 >= 0 && dim.Col2 >= dim.Col1 && dim.Row2 >= dim.Row1)
    ws.dimension.ref = CellAreaToAreaStr(dim);
  WriteSheetSettings(sheet, ws);
  TXLSWriteSheetData data(this, &ws.sheetData, &sheet);
  FDoc->OnWriteCol = [&data](TCT_Col& c, bool& m) { data.NextColumn(c, m); };
  // Adds the one cols element whose entries NextColumn supplies during the save. A sheet without
  // columns gets none.
  if (sheet.Columns.Count() > 0) ws.cols.Add();
  data.Prepare();
  // The sheet is written straight into its package entry and not through memory, as the other
  // sheet kinds are, because the cells can be many.
  TStream* entry = p.BeginWriteItem(FSheetItem);
  try {
    if (sheet.WrittenRows)
      WriteWithRows(*sheet.WrittenRows, *entry);
    else
      FDoc->SaveToStream(*entry, "TCT_Worksheet");
  } catch (...) {
    // The entry must be closed on failure too. The column callback refers to the local data
    // object, which is destroyed when the exception leaves this method.
    p.EndWriteItem(entry);
    FDoc->Root().Clear();
    FDoc->OnWriteCol = nullptr;
    throw;
  }
  p.EndWriteItem(entry);
  p.CloseItem(FSheetItem);
  // The callbacks refer to data, a local object, while the document lives on; they are dropped
  // before this method returns.
  FDoc->OnWriteCol = nullptr;
  ws.sheetData.OnWriteRow = nullptr;
  ws.sheetData.row.OnWriteCell = nullptr;
  FDoc->Root().Clear();
  FSheet = nullptr;
}

// Builds the sheet part around rows that were compressed earlier: the text before the rows, the
// compressed rows as they are, then the text after them. The rows are thus not unpacked and
// compressed again.
void TXLSWriteXLSX::WriteWithRows(TXlDataWorksheet::TWrittenRows& rows, TStream& entry) {
  // The part without cells, its empty sheetData then filled with the rows compressed before.
  TMemoryStream part;
  FDoc->SaveToStream(part, "TCT_Worksheet");
  const std::string xml(static_cast<const char*>(part.Memory()), static_cast<size_t>(part.Size()));
  const size_t at = xml.find("<sheetData");
  const size_t close = at == std::string::npos ? at : xml.find('>', at);
  if (close == std::string::npos) throw EXbXmlError("The sheet part has no sheetData");
  // Empty, it is either "<sheetData/>" or a start and an end tag.
  const bool single = xml[close - 1] == '/';
  // Finds where the text after the rows starts. If "<sheetData/>" begins at 100, its closing
  // bracket is at 111 and the rest starts at 112; with two tags the rest starts at the end tag
  // itself.
  const size_t tail = single ? close + 1 : xml.find("</sheetData>", close);
  if (tail == std::string::npos) throw EXbXmlError("The sheet part has no end of sheetData");
  static constexpr std::string_view open = "<sheetData>", end = "</sheetData>";
  // The short form is replaced by a start tag of its own, so the text is cut before it. Otherwise
  // the start tag already present is copied along.
  if (single) {
    entry.Write(xml.data(), at);
    entry.Write(open.data(), open.size());
  } else {
    entry.Write(xml.data(), close + 1);
  }
  // Taking over data that is already compressed is something only the compressing stream offers,
  // hence the cast.
  auto* zip = dynamic_cast<TCompressionStream*>(&entry);
  if (!zip) throw EXbXmlError("The sheet part is not a zip entry");
  rows.Deflated->SetPosition(0);
  // The sizes and the checksum go along because the stream does not see the plain bytes of these
  // rows.
  zip->WriteDeflated(*rows.Deflated, rows.Size, rows.Crc, rows.InSize);
  // The end tag is added for the short form. In the other case the remaining text begins with it,
  // and a second one would break the XML.
  if (single) entry.Write(end.data(), end.size());
  entry.Write(xml.data() + tail, xml.size() - tail);
}

// ---- shared strings

void TXLSWriteXLSX::WriteRichText(int32_t index, const TXlSSTEntry& entry, TCT_Rst& e) {
  const TXlDataSST& sst = *FManager->SST;
  const std::vector<TXlFontRun>* runs = sst.GetItemData(index);
  // A string without formatting runs is written as plain text, with no run elements.
  if (!runs) {
    sst.GetItemText(index, e.t);
    return;
  }
  // Run starts are UTF-16 positions; the text is UTF-8.
  std::u16string chars = sst.GetItemChars(entry);
  // Cuts a piece by UTF-16 positions and converts it afterwards. Cutting the UTF-8 text at those
  // positions would go wrong as soon as a character takes more than one byte. Starts that do not
  // rise give an empty piece instead of a wrapped length.
  auto piece = [&](size_t from, size_t to) {
    std::u16string part = chars.substr(from, to > from ? to - from : 0);
    return Utf16ToUtf8(part);
  };
  // Text before the first run has no font of its own and becomes a run without properties. For
  // "Hello World" with one run at 6, "Hello " is written plain and "World" with the font.
  if (runs->front().Index > 0) e.r.Add()->t = piece(0, size_t(runs->front().Index));
  for (size_t i = 0; i < runs->size(); ++i) {
    size_t from = size_t((*runs)[i].Index);
    // A run reaches to the start of the next one, and the last run to the end of the text.
    size_t to = i + 1 < runs->size() ? size_t((*runs)[i + 1].Index) : chars.size();
    TCT_RElt* r = e.r.Add();
    r->t = piece(from, to);
    if ((*runs)[i].Font) WriteRunFont(*(*runs)[i].Font, r->rPr);
  }
}

// Hands over one string per call while FItemCounter is below FItemLimit; both must be set before
// the save starts.
void TXLSWriteXLSX::NextSharedString(TCT_Rst& item, bool& more) {
  if (FItemCounter >= FItemLimit) return;
  item.Clear();
  // An empty slot still gives an empty item: cells refer to strings by index, and leaving it out
  // would shift the later ones.
  if (const TXlSSTEntry* entry = FManager->SST->GetItems(FItemCounter)) WriteRichText(FItemCounter, *entry, item);
  ++FItemCounter;
  more = true;
}

void TXLSWriteXLSX::WriteSharedStrings() {
  TOPC_XLSX& p = FManager->FileData->Package();
  TOPCItem* item = p.CreateSharedStrings();
  SetNamespaces(*FDoc, false);
  TCT_Sst& sst = FDoc->Sst();
  // The limit and the counter are shared with the defined names of the workbook part, so both are
  // set anew before each use.
  FItemLimit = FManager->SST->Count();
  FItemCounter = 0;
  sst.count = FItemLimit;
  sst.OnWriteItem = [this](TCT_Rst& i, bool& m) { NextSharedString(i, m); };
  TStream* entry = p.BeginWriteItem(item);
  try {
    FDoc->SaveToStream(*entry, "TCT_Sst");
  } catch (...) {
    // Closes the entry and removes the callback before the exception goes on, as the normal path
    // below does.
    p.EndWriteItem(entry);
    sst.OnWriteItem = nullptr;
    FDoc->Root().Clear();
    throw;
  }
  p.EndWriteItem(entry);
  p.CloseItem(item);
  sst.OnWriteItem = nullptr;
  FDoc->Root().Clear();
}

// ---- workbook

void TXLSWriteXLSX::WriteWorkbookSettings(TCT_Workbook& wb) {
  // Copies the plain settings, views and calculation options field by field. Sheets, names, pivot
  // caches and kept XML are added by WriteWorkbook.
  TXlDataWorkbook& w = *FManager->Workbook;
  wb.fileVersion.appName = w.FileVersion.GetAppName();
  wb.fileVersion.lastEdited = w.FileVersion.GetLastEdited();
  wb.fileVersion.lowestEdited = w.FileVersion.GetLowestEdited();
  wb.fileVersion.rupBuild = w.FileVersion.GetRupBuild();
  wb.fileVersion.codeName = w.FileVersion.GetCodeName();
  const TXlWorkbookPr& pr = w.WorkbookPr;
  wb.workbookPr.date1904 = pr.Date1904;
  wb.workbookPr.showObjects = pr.ShowObjects;
  wb.workbookPr.showBorderUnselectedTables = pr.ShowBorderUnselectedTables;
  wb.workbookPr.filterPrivacy = pr.FilterPrivacy;
  wb.workbookPr.promptedSolutions = pr.PromptedSolutions;
  wb.workbookPr.showInkAnnotation = pr.ShowInkAnnotation;
  wb.workbookPr.backupFile = pr.BackupFile;
  wb.workbookPr.defaultThemeVersion = pr.DefaultThemeVersion;
  wb.workbookPr.saveExternalLinkValues = pr.SaveExternalLinkValues;
  wb.workbookPr.updateLinks = pr.UpdateLinks;
  wb.workbookPr.codeName = pr.CodeName;
  wb.workbookPr.hidePivotFieldList = pr.HidePivotFieldList;
  wb.workbookPr.showPivotChartFilter = pr.ShowPivotChartFilter;
  wb.workbookPr.allowRefreshQuery = pr.AllowRefreshQuery;
  wb.workbookPr.publishItems = pr.PublishItems;
  wb.workbookPr.checkCompatibility = pr.CheckCompatibility;
  wb.workbookPr.autoCompressPictures = pr.AutoCompressPictures;
  wb.workbookPr.refreshAllConnections = pr.RefreshAllConnections;
  for (int i = 0; i < w.BookViews.Count(); ++i) {
    const TXlBookView& v = *w.BookViews.GetItems(i);
    TCT_BookView* e = wb.bookViews.workbookView.Add();
    e->visibility = v.Visibility;
    e->minimized = v.Minimized;
    e->showHorizontalScroll = v.ShowHorizontalScroll;
    e->showVerticalScroll = v.ShowVerticalScroll;
    e->showSheetTabs = v.ShowSheetTabs;
    e->xWindow = v.XWindow;
    e->yWindow = v.YWindow;
    e->windowWidth = v.WindowWidth;
    e->windowHeight = v.WindowHeight;
    e->tabRatio = v.TabRatio;
    e->firstSheet = v.FirstSheet;
    e->activeTab = v.ActiveTab;
    e->autoFilterDateGrouping = v.AutoFilterDateGrouping;
  }
  const TXlCalcPr& c = w.CalcPr;
  wb.calcPr.calcId = c.CalcId;
  wb.calcPr.calcMode = c.CalcMode;
  wb.calcPr.fullCalcOnLoad = c.FullCalcOnLoad;
  wb.calcPr.refMode = c.RefMode;
  wb.calcPr.iterate = c.Iterate;
  wb.calcPr.iterateCount = c.IterateCount;
  wb.calcPr.iterateDelta = c.IterateDelta;
  wb.calcPr.fullPrecision = c.FullPrecision;
  wb.calcPr.calcCompleted = c.CalcCompleted;
  wb.calcPr.calcOnSave = c.CalcOnSave;
  wb.calcPr.concurrentCalc = c.ConcurrentCalc;
  wb.calcPr.concurrentManualCount = c.ConcurrentManualCount;
  wb.calcPr.forceFullCalc = c.ForceFullCalc;
}

// Hands over the next name that can be written. One call may pass several free, reserved or empty
// entries, and more is set when a usable one was found.
void TXLSWriteXLSX::NextDefinedName(TCT_DefinedName& e, bool& more) {
  TXlDefinedNames& names = *FManager->Workbook->DefinedNames;
  while (FItemCounter < FItemLimit) {
    TXlDefinedName* n = names.GetItems(FItemCounter++);
    if (!n || n->FreeEntry || n->Reserved) continue;
    e.Clear();
    // Built-in names are written with their fixed prefixed names and others with their own:
    // BuiltIn 4 gives "_xlnm.Print_Area", while any number from 8 on uses GetName.
    e.name = n->BuiltIn < 8 ? BuiltInNames[n->BuiltIn] : n->GetName();
    e.hidden = n->Hidden;
    e.function_ = n->Function;
    e.vbProcedure = n->VbProcedure;
    e.xlm = n->Xlm;
    e.publishToServer = n->PublishToServer;
    e.workbookParameter = n->WorkbookParameter;
    e.comment = n->Comment;
    e.customMenu = n->CustomMenu;
    e.description = n->Description;
    e.help = n->Help;
    e.statusBar = n->StatusBar;
    // Kept on read, so written back too.
    e.functionGroupId = n->FunctionGroupId;
    e.shortcutKey = n->ShortcutKey;
    // A sheet number from 0 to 65534 limits the name to that sheet. A negative one or 65535 leaves
    // the attribute out, which makes the name valid in the whole workbook.
    if (n->LocalSheetId >= 0 && n->LocalSheetId <= 65534) e.localSheetId = n->LocalSheetId;
    // GetContent builds its text with the manager's list separator, but the file format needs a
    // comma whatever the user has set. The setting is put back right after.
    char saved = FManager->ListSeparator;
    FManager->ListSeparator = ',';
    e.Text = n->GetContent();
    FManager->ListSeparator = saved;
    more = true;
    return;
  }
}

// Builds the workbook part, which lists the sheets, names and pivot caches. It runs after the
// sheets, and the relationship ids it stores come from the items of those parts.
void TXLSWriteXLSX::WriteWorkbook() {
  TOPC_XLSX& p = FManager->FileData->Package();
  SetNamespaces(*FDoc, true);
  TCT_Workbook& wb = FDoc->Workbook();
  WriteWorkbookSettings(wb);
  for (int i = 0; i < FManager->Worksheets->Count(); ++i) {
    TXlDataWorksheet& sheet = *FManager->Worksheets->GetItems(i);
    // These are the same tests in the same order as in Write. If they differed, a sheet could be
    // listed under another kind of part than the one written for it.
    TOPCItem* item = sheet.IsDialogSheet       ? p.CreateDialogsheet(i + 1)
                     : IsKeptChartsheet(sheet) ? p.CreateChartsheet(i + 1)
                                               : p.CreateWorksheet(i + 1);
    TCT_Sheet* e = wb.sheets.sheet.Add();
    e->name = sheet.Name;
    // Sheet ids are given anew by position, so a sheet that was moved or added gets the number of
    // its present place.
    e->sheetId = i + 1;
    e->state = sheet.State;
    e->r_id = item->GetRId();
  }
  TXlDefinedNames* names = FManager->Workbook->DefinedNames.get();
  bool first = true;
  // Without names no callback is set, so no empty definedNames element is asked for.
  if (names && names->Count() > 0) {
    FItemLimit = names->Count();
    FItemCounter = 0;
    wb.definedNames.OnWriteName = [this](TCT_DefinedName& n, bool& m) { NextDefinedName(n, m); };
    // The container is wanted once: the first call answers true and the next false, while
    // NextDefinedName supplies the names inside it.
    wb.OnWriteDefinedNames = [&first](TCT_DefinedNames&, bool& m) {
      m = first;
      first = false;
    };
  }
  WritePivotCaches(wb.pivotCaches);
  // Parts kept from a read file are written first, so that the kept XML refers to their new ids.
  FKeptIds.clear();
  FManager->FileData->WriteKeptWorkbookParts(&FKeptIds);
  WriteKeptXml(FManager->Workbook->KeptXml, wb);
  const TXlDataWorkbook& w = *FManager->Workbook;
  wb.oleSize.ref = CellAreaToAreaStr(w.OleSize);
  WriteWorkbookFeatures(*this, w, wb);
  TMemoryStream m;
  FDoc->SaveToStream(m, "TCT_Workbook");
  // One of these callbacks refers to the local variable first, so both are dropped before the
  // method returns and the document is used again.
  wb.definedNames.OnWriteName = nullptr;
  wb.OnWriteDefinedNames = nullptr;
  m.SetPosition(0);
  TOPCItem* item = p.Workbook();
  p.WriteItem(item, m);
  p.CloseItem(item);
  FDoc->Root().Clear();
}

// ---- pivot caches and tables

void TXLSWriteXLSX::WritePivotCaches(TCT_PivotCaches& caches) {
  TOPC_XLSX& p = FManager->FileData->Package();
  TXLSPivotCacheDefinitions& defs = FManager->Workbook->PivotCacheDefinitions;
  for (int i = 0; i < defs.Count(); ++i) {
    TXLSPivotCacheDefinition& d = *defs.GetItems(i);
    TOPCItem* item = p.CreatePivotCacheDefinition(nullptr, i + 1);
    TXbDOMNode* first = d.Definition.Root().Count() > 0 ? d.Definition.Root().GetItems(0) : nullptr;
    // A records part is written if there is data, or if the definition already names one; in the
    // second case the reference would otherwise point to nothing.
    if (first && (d.Records.Size() > 0 || first->Attributes.Find("r:id"))) {
      TOPCItem* records = p.CreatePivotCacheRecords(item, i + 1);
      d.Records.SetPosition(0);
      p.WriteItem(records, d.Records);
      p.CloseItem(records);
      // The definition names its records by the id they now have.
      if (TXbDOMAttribute* a = first->Attributes.Find("r:id")) {
        a->Value = records->GetRId();
      } else {
        // The prefix is declared if the definition does not do so yet; the same attribute twice
        // would make the XML invalid.
        if (!first->Attributes.Find("xmlns:r")) first->AddAttribute("xmlns:r", RelNamespace);
        first->AddAttribute("r:id", records->GetRId());
      }
    }
    TMemoryStream m;
    d.Definition.SaveToStream(m);
    m.SetPosition(0);
    p.WriteItem(item, m);
    p.CloseItem(item);
    TCT_PivotCache& e = *caches.pivotCache.Add();
    // The cache's number is its position plus one, the same rule WritePivotTables uses; changing
    // one alone would part tables from their caches.
    e.cacheId = i + 1;
    e.r_id = item->GetRId();
  }
}

// Writes the sheet's pivot tables, each stored as a whole XML document. Just the cache number is
// changed on the way.
void TXLSWriteXLSX::WritePivotTables(TXlDataWorksheet& sheet) {
  TOPC_XLSX& p = FManager->FileData->Package();
  const TXLSPivotCacheDefinitions& defs = FManager->Workbook->PivotCacheDefinitions;
  for (int i = 0; i < sheet.PivotTables.Count(); ++i) {
    TXLSPivotTable& t = *sheet.PivotTables.GetItems(i);
    TOPCItem* item = p.CreatePivotTable();
    TXbDOMNode* first = t.PivotTable.Root().Count() > 0 ? t.PivotTable.Root().GetItems(0) : nullptr;
    // Gives -1 for a table without a cache or with one no longer in the list; its XML is then
    // written as it stands.
    int index = t.CacheDefinition ? defs.IndexOf(t.CacheDefinition) : -1;
    if (first && index >= 0) {
      // Caches are numbered by position when written: the table follows its cache's new number.
      first->Attributes.SetIntValue("cacheId", index + 1);
      // Asks for the cache part with the table as its owner, which relates the two. Nothing is
      // written into it here: the sheets come before the workbook, and WritePivotCaches supplies
      // the content.
      TOPCItem* cache = p.CreatePivotCacheDefinition(item, index + 1);
      p.CloseItem(cache);
    }
    TMemoryStream m;
    t.PivotTable.SaveToStream(m);
    m.SetPosition(0);
    p.WriteItem(item, m);
    p.CloseItem(item);
  }
}

// ---- kept XML

std::string TXLSWriteXLSX::KeptRId(const std::string& id) const {
  // An id without an entry in the map is returned unchanged, the same rule RemapRIds follows.
  for (const auto& [read, written] : FKeptIds)
    if (read == id) return written;
  return id;
}

// Puts kept XML back into an element. A name that stands for a place among the known children goes
// to Unknown at that slot; any other goes to the raw child of that name, and one that fits neither
// is passed over. The requires tests are settled at compile time, so one template serves element
// classes that have just one of the two. FKeptIds must be filled before the call.
template <typename E>
void TXLSWriteXLSX::WriteKeptXml(const TXlKeptXmls& kept, E& e) {
  for (const TXlKeptXml& k : kept) {
    if constexpr (requires { e.Unknown; }) {
      // A slot of -2 means the name is no slot name, and the raw children are tried next.
      if (int slot = XlUnknownSlot(k.Name); slot != -2) {
        e.Unknown.Add(slot, RemapRIds(k.Xml, FKeptIds), FDoc.get());
        continue;
      }
    }
    if constexpr (requires { e.RawChild(k.Name); }) {
      if (TXbRawElement* raw = e.RawChild(k.Name)) raw->SetXml(RemapRIds(k.Xml, FKeptIds));
    }
  }
}

// The template's body is in this file, so code elsewhere can link just to the versions
// instantiated here. Another element class used from outside needs its own line.
template void TXLSWriteXLSX::WriteKeptXml(const TXlKeptXmls&, TCT_OleObject&);
template void TXLSWriteXLSX::WriteKeptXml(const TXlKeptXmls&, TCT_Control&);
template void TXLSWriteXLSX::WriteKeptXml(const TXlKeptXmls&, TCT_DataValidation&);
template void TXLSWriteXLSX::WriteKeptXml(const TXlKeptXmls&, TCT_ProtectedRange&);

// ---- files

void WriteXLSXFile(TXlManager& manager, const std::string& fileName) {
  // Writes through a temporary file, and the target is replaced by Commit at the end. An exception
  // on the way skips Commit, so the existing file is not replaced.
  TFileReplace replace(fileName);
  {
    TFileStream out(replace.Fd(), fileName, TFileMode::fmCreate);
    TXLSWriteXLSX writer(&manager);
    writer.Write(out);
    // The stream is closed, and it and the writer are gone, before Commit puts the file in place;
    // an error on closing thus still prevents the replacement.
    out.Close();
  }
  replace.Commit();
}

}  // namespace lds
