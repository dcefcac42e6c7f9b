// XLSX reader: parses each part through the SpreadsheetML elements and fills the workbook model.
#include "xlsx/XLSReadXLSX.h"

#include <chrono>
#include <charconv>
#include <cmath>

#include "core/WideText.h"
#include "workbook/XLSMMU.h"
#include "workbook/XlUtils.h"
#include "package/xbPUtils.h"
#include "xlsx/XLSSettingsXLSX.h"

namespace lds {

namespace {

// Column and row numbers in this reader count from zero, so a valid index lies below these limits:
// column XFD is index 16383 and the last row is index 1048575. Each test against them is therefore
// ">=", never ">".
constexpr int32_t MaxCols = 16384;
constexpr int32_t MaxRows = 1048576;

/// The entry a style part names; `who` is the naming entry ("Cell format 3"), `what` the kind named ("fill").
template <typename L>
auto* Item(L& list, int index, const std::string& who, const char* what) {
  // Three things fail here: a negative index, one past the end of the list, and a slot inside the
  // list that holds nothing. Raising for all of them lets the callers pass the result straight on
  // without a null test.
  if (index < 0 || index >= list.Count() || !list.GetItems(index))
    throw EXLSXReadError(who + " names " + what + " " + std::to_string(index) +
                         ", which the style sheet of the workbook does not hold");
  return list.GetItems(index);
}

// Numbers are read locale-free; text that is no number gives 0.
double ToNumber(const std::string& s) {
  double v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
  // hand. Text after the number is ignored ("12 pt" gives 12), and a number too large for a double
  // gives 0, as the error code is set.
  if (b < e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() ? v : 0;
}

// The text comes by value because it is lower-cased in place: "TRUE", "True" and "1" give true.
// Other texts, the empty one included, give false without an error.
bool ToBool(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s == "true" || s == "1" || s == "t";
}

// An empty text leaves the area as constructed. OnCell and the hyperlink loop test Col1 < 0
// afterwards to notice an area that was not given.
TXLSCellArea AreaOf(const std::string& text) {
  TXLSCellArea a;
  if (!text.empty()) AreaStrToCellArea(text, a);
  return a;
}

// Characters that can belong to a longer name. MoveFormula looks at both neighbours of a possible
// reference with this test, so that the "A1" inside "DATA1" or "A1_total" is not taken for a cell.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\'; }

// Formula text with its relative references moved by columns and rows; a reference moved off the sheet
// becomes #REF!. Texts in quotes, quoted sheet names and structured references are left alone.
std::string MoveFormula(const std::string& f, int32_t dc, int32_t dr) {
  // One pass from left to right: each round copies a quoted or bracketed stretch, or rewrites one
  // reference, or copies a single character. With dc = 1 and dr = 2, "A1+$B$2*C$3" becomes
  // "B3+$B$2*D$3": the parts behind a "$" stay.
  std::string out;
  size_t i = 0, n = f.size();
  while (i < n) {
    char c = f[i];
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      // Only brackets nest, as in Table1[[#All],[Price]], where the depth goes 1, 2, 1, 2, 1, 0.
      // For quotes the depth stays 1, so the first quote that is not doubled ends the stretch.
      int depth = 1;
      while (j < n) {
        if (c == '[' && f[j] == '[') ++depth;
        if (f[j] == close) {
          // A doubled quote inside a quoted text stands for one quote character and does not close
          // it. Without the step of two, the text "say ""A1""" would end early and its A1 would be
          // moved.
          if (c != '[' && j + 1 < n && f[j + 1] == close) {
            j += 2;
            continue;
          }
          if (--depth == 0) break;
        }
        ++j;
      }
      // When the closing character is absent, j equals n here: append stops at the end of the text
      // by itself, and i moves past n, which ends the loop.
      out.append(f, i, j + 1 - i);
      i = j + 1;
      continue;
    }
    // The previous character belongs to a word, so this one cannot start a reference. That is how
    // the rest of a word gets copied once its first letter was rejected: in "SUM(" the S falls
    // through to the end of the loop, and U, M and the bracket come here.
    if (i > 0 && IsNameChar(f[i - 1])) {
      out += c;
      ++i;
      continue;
    }
    // [$]letters[$]digits, [$]letters (a column of a range) or [$]digits (a row of a range).
    size_t j = i;
    // In a row reference such as "$5:$7" no letters follow the first "$", so its mark lands in
    // colAbs and not in rowAbs. This is why the code below asks colAbs when isRow is set.
    bool colAbs = j < n && f[j] == '$';
    if (colAbs) ++j;
    size_t l0 = j;
    while (j < n && std::isalpha(static_cast<unsigned char>(f[j])) && j - l0 < 3) ++j;
    size_t letters = j - l0;
    bool rowAbs = j < n && f[j] == '$';
    size_t d0 = j + (rowAbs ? 1 : 0);
    size_t k = d0;
    while (k < n && std::isdigit(static_cast<unsigned char>(f[k]))) ++k;
    size_t digits = k - d0;
    // Letters or digits alone mean a column or a row only beside a colon. In "A:C" both letters
    // qualify, the first by the colon after it and the second by the one before; the 5 in "A1*5"
    // has none and stays a number.
    bool rangeNear = (i > 0 && f[i - 1] == ':') || (k < n && f[k] == ':');
    bool isCell = letters > 0 && digits > 0;
    bool isCol = letters > 0 && digits == 0 && !rowAbs && rangeNear;
    bool isRow = letters == 0 && digits > 0 && rangeNear;
    size_t end = isCell || isRow ? k : j;
    // The character after the candidate can still rule it out: "LOG10(" is a function although
    // LOG10 has the shape of a cell, and in "Q1!B2" the Q1 is a sheet name. A name character means
    // that the word goes on.
    if ((isCell || isCol || isRow) && (end >= n || (!IsNameChar(f[end]) && f[end] != '(' && f[end] != '!'))) {
      // Letters are read as a base-26 number with A = 1, then made zero-based: "AB" gives 1 * 26 +
      // 2 = 28, so index 27. Without letters or without digits the matching index ends at -1, and
      // the tests on letters and digits keep it out of use.
      int32_t col = 0, row = 0;
      for (size_t x = l0; x < l0 + letters; ++x)
        col = col * 26 + (std::toupper(static_cast<unsigned char>(f[x])) - 'A' + 1);
      --col;
      for (size_t x = d0; x < d0 + digits; ++x) row = row * 10 + (f[x] - '0');
      --row;
      if (letters > 0 && !colAbs) col += dc;
      if (digits > 0 && !(isRow ? colAbs : rowAbs)) row += dr;
      // Only the parts that the reference has are tested. "A1" moved one column to the left gives
      // column -1 and so "#REF!", while in a row range the unused column index of -1 does no harm.
      bool off = (letters > 0 && (col < 0 || col >= MaxCols)) || (digits > 0 && (row < 0 || row >= MaxRows));
      if (off) {
        out += "#REF!";
      } else {
        if (letters > 0) out += std::string(colAbs ? "$" : "") + ColToColStr(col);
        if (digits > 0) out += std::string((isRow ? colAbs : rowAbs) ? "$" : "") + std::to_string(row + 1);
      }
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Every run of an inline string holds text; a <v> is taken as the text too.
std::string InlineText(TCT_Cell& cell) {
  // The plain text comes first, then the runs in their order. The value of the cell is used only
  // when these give nothing, so an empty inline string without a value yields an empty text.
  std::string text = cell.is.t;
  for (int i = 0; i < cell.is.r.Count(); ++i) text += cell.is.r.GetItems(i)->t;
  return text.empty() ? cell.v : text;
}

// A kept tree whose document element binds the relationships namespace to another prefix than "r" gets
// its relationship id as "r:id", which the writer looks up and renumbers.
void UseRPrefixForRelationshipId(TXbDOMNode& node) {
  // Nothing changes unless some prefix is bound to the relationships namespace and "r" is not
  // declared at all. An existing declaration of "r" ends the search at once, since a second one on
  // the same element would make the XML malformed.
  std::string prefix;
  for (int i = 0; i < node.Attributes.Count(); ++i) {
    const TXbDOMAttribute& a = node.Attributes.GetItems(i);
    if (a.Name.rfind("xmlns:", 0) != 0) continue;
    if (a.Name == "xmlns:r") return;  // "r" is taken: the tree stays as it was read
    if (a.Value == XbRelationshipsNamespace) prefix = a.Name.substr(6);
  }
  if (prefix.empty()) return;
  // With xmlns:rel bound to the namespace, "rel:id" is renamed to "r:id" and a declaration of "r"
  // joins the old one, which stays for other names using that prefix. The rename comes before
  // AddAttribute, so the pointer is not used after the list has grown.
  if (TXbDOMAttribute* id = node.Attributes.Find(prefix + ":id")) {
    id->Name = "r:id";
    node.AddAttribute("xmlns:r", XbRelationshipsNamespace);
  }
}

// Children of the parts that no model record holds (extension lists, parts' references): kept as XML.
constexpr const char* KeptSheetChildren[] = {"extLst"};
constexpr const char* KeptWorkbookChildren[] = {"extLst"};

}  // namespace

// Nothing is read here. The manager is kept as a plain pointer and used by each step of the read,
// so it has to stay valid as long as the reader works.
TXLSReadXLSX::TXLSReadXLSX(TXlManager* manager, void* formulaHandler)
    : FManager(manager), FFormulaHandler(formulaHandler) {}

// The order of the steps matters. Shared strings add and look up fonts, so styles come first;
// cells are checked against the cell formats and the string count, so sheets come after both; and
// ReadWorkbook supplies the sheet list, the date system and the pivot caches that ReadSheets
// needs. A failure closes the package and goes on to the caller, with whatever the model has
// received so far left in it.
void TXLSReadXLSX::Read(TStream& stream) {
  TXlFileData& fd = *FManager->FileData;
  fd.OpenRead(stream);
  try {
    ReadStyles();
    ReadSharedStrings();
    ReadWorkbook();
    ReadSheets();
    fd.KeepUnhandledParts();
  } catch (...) {
    fd.Package().Close();
    throw;
  }
  fd.Package().Close();
}

// ---- styles

void TXLSReadXLSX::ReadColor(TCT_Color& e, TXlColor& color) {
  // The kinds are tried in a fixed order, so an element with several attributes gets one type:
  // automatic, then theme, then palette index, then ARGB. A negative theme or index counts as not
  // given.
  color = TXlColor();
  if (e.Auto) {
    color.ColorType = xcAutomatic;
  } else if (e.theme >= 0) {
    color.ColorType = xcTheme;
    color.Index = uint8_t(e.theme);
  } else if (e.indexed < 0) {
    color.ColorType = xcARGB;
    // This branch is also reached by an element that names no colour at all. The -1 then becomes
    // 0xFFFFFFFF, which is opaque white.
    color.ARGB = uint32_t(e.RgbAssigned() ? e.rgb : -1);
  } else {
    color.ColorType = xcIndexed;
    color.Index = uint8_t(e.indexed);
  }
  color.Tint = e.tint;
  // The resolved colour is worked out last because it depends on the type, the index and the tint
  // set above.
  color.RGB = XlColorToRGB(color, FManager->StyleSheet->Palette);
}

// Used for the fonts of the style sheet, for differential formats and, through ReadRunFont, for
// text runs. Values outside the ranges known here fall back to none instead of failing the read.
void TXLSReadXLSX::ReadFont(TCT_Font& e, TXlFont& font) {
  font.SetName(e.name.val);
  font.SetCharset(e.charset.val);
  // A family of 0 is a real value when the element was there, so the element flags are asked as
  // well. Without the element, the font keeps the family it already had.
  if (e.family.FElementFlags || e.family.val) font.SetFamily(e.family.val);
  TXlFontStyles st = 0;
  if (e.b.val) st |= FontStyleBit(xfsBold);
  if (e.i.val) st |= FontStyleBit(xfsItalic);
  if (e.strike.val) st |= FontStyleBit(xfsStrikeOut);
  if (e.outline.val) st |= FontStyleBit(xfsOutline);
  if (e.shadow.val) st |= FontStyleBit(xfsShadow);
  if (e.condense.val) st |= FontStyleBit(xfsCondense);
  if (e.extend.val) st |= FontStyleBit(xfsExtend);
  font.SetStyle(st);
  // A font without a colour element gets the automatic colour explicitly. That matters when the
  // font is a default entry being overwritten, which could otherwise keep its former colour.
  TXlColor c = AutoXlColor(0);
  if (e.color.CheckAssigned()) ReadColor(e.color, c);
  font.SetColor(c);
  font.SetSize(e.sz.val);
  // The position in this table is the underline value as read, which translates it into the
  // model's own type. The table has five entries, hence the test for 4 below; anything larger
  // means no underline.
  static const TXlUnderline under[] = {xulSingle, xulDouble, xulSingleAccount, xulDoubleAccount, xulNone};
  font.SetUnderline(e.u.val <= 4 ? under[e.u.val] : xulNone);
  font.SetSubSuperscript(e.vertAlign.val <= 2 ? TXlSubSuperscript(e.vertAlign.val) : xssNone);
  if (e.scheme.val != XbEnumUnset) font.SetScheme(e.scheme.val);
}

// Run properties have an element type of their own, with the name in rFont. Copying them into a
// font element lets ReadFont do the conversion, so both sorts of font follow the same rules; a
// property added to ReadFont must be copied here too or runs will lack it.
void TXLSReadXLSX::ReadRunFont(TCT_RPrElt& e, TXlFont& font) {
  TCT_Font f(nullptr);
  f.Clear();
  f.name.val = e.rFont.val;
  f.charset.val = e.charset.val;
  f.family.val = e.family.val;
  f.family.FElementFlags = e.family.FElementFlags;
  f.b.val = e.b.val, f.i.val = e.i.val, f.strike.val = e.strike.val, f.outline.val = e.outline.val;
  f.shadow.val = e.shadow.val, f.condense.val = e.condense.val, f.extend.val = e.extend.val;
  if (e.color.CheckAssigned()) {
    f.color.Auto = e.color.Auto;
    f.color.indexed = e.color.indexed;
    f.color.theme = e.color.theme;
    f.color.tint = e.color.tint;
    // The colour is handed over only if it was given, because ReadColor asks RgbAssigned to tell a
    // missing value from a real one.
    if (e.color.RgbAssigned()) f.color.SetRgb(e.color.rgb);
  }
  f.sz.val = e.sz.val;
  f.u.val = e.u.val;
  f.vertAlign.val = e.vertAlign.val;
  f.scheme.val = e.scheme.val;
  ReadFont(f, font);
}

void TXLSReadXLSX::ReadFill(TCT_Fill& e, TXlFill& fill) {
  // A pattern wins when the element holds both sorts. The gradient branch returns early, so the
  // pattern and its two colours stay as they were in the fill.
  if (!e.patternFill.CheckAssigned() && e.gradientFill.CheckAssigned()) {
    fill.SetIsGradient(true);
    TXlGradientFill& g = *fill.Gradient;
    for (int i = 0; i < e.gradientFill.stop.Count(); ++i) {
      TCT_GradientStop* s = e.gradientFill.stop.GetItems(i);
      TXlGradientStop st;
      st.Position = s->position;
      ReadColor(s->color, st.Color);
      g.Stops.push_back(st);
    }
    g.GradientType = e.gradientFill.type;
    g.Degree = e.gradientFill.degree;
    g.SetLeft(e.gradientFill.left);
    g.SetRight(e.gradientFill.right);
    g.SetTop(e.gradientFill.top);
    g.SetBottom(e.gradientFill.bottom);
    return;
  }
  uint8_t pt = e.patternFill.patternType;
  // A missing pattern type and one beyond the last known value both become "none". The two colours
  // are read all the same, and one that is absent keeps what the fill already had.
  fill.PatternType = pt == XbEnumUnset || pt > efpGray0625 ? efpNone : TXlFillPattern(pt);
  if (e.patternFill.fgColor.CheckAssigned()) ReadColor(e.patternFill.fgColor, fill.FgColor);
  if (e.patternFill.bgColor.CheckAssigned()) ReadColor(e.patternFill.bgColor, fill.BgColor);
}

void TXLSReadXLSX::ReadBorder(TCT_Border& e, TXlBorder& border) {
  // Bit 1 is the diagonal going down, 2 the one going up and 4 the outline: a border with an
  // upward diagonal and an outline gets 6.
  border.Options = uint8_t((e.diagonalDown ? 1 : 0) | (e.diagonalUp ? 2 : 0) | (e.outline ? 4 : 0));
  // The order of this array is the index into the model's Sides, so it has to match the order used
  // there. Swapping two entries would exchange those borders without any error.
  TCT_BorderPr* sides[7] = {&e.left, &e.top, &e.right, &e.bottom, &e.diagonal, &e.horizontal, &e.vertical};
  for (int i = 0; i < 7; ++i) {
    TXlBorderPr& p = border.Sides[size_t(i)];
    p.Style = sides[i]->style <= cbsSlantedDashDot ? TXlCellBorderStyle(sides[i]->style) : cbsNone;
    if (sides[i]->color.CheckAssigned())
      ReadColor(sides[i]->color, p.Color);
    else
      p.Color.ColorType = xcUnassigned;  // written back without a colour, as read
  }
}

void TXLSReadXLSX::ReadAlignment(TCT_CellAlignment& e, TXlCellAlignment& a) {
  // An attribute that is absent arrives as the unset mark, which must not be stored as an
  // alignment: horizontal then becomes 0 and vertical becomes 2.
  a.HorizAlignment = e.horizontal == XbEnumUnset ? 0 : e.horizontal;
  a.VertAlignment = e.vertical == XbEnumUnset ? 2 : e.vertical;
  a.Rotation = e.textRotation;
  a.Indent = e.indent;
  a.RelativeIndent = e.relativeIndent;
  a.ReadingOrder = uint8_t(e.readingOrder);
  // Bits 1, 2 and 4 stand for wrapping, shrinking and justifying the last line, so a cell that
  // wraps and also shrinks gets 3.
  a.Options = uint8_t((e.wrapText ? 1 : 0) | (e.shrinkToFit ? 2 : 0) | (e.justifyLastLine ? 4 : 0));
}

// Formats name their parts by index, so the lists are filled in the order of dependence: number
// formats, fonts, fills and borders, then the style formats, the cell formats and the named
// styles, and differential formats before the table styles that use them. A workbook without a
// style part keeps the default style sheet.
void TXLSReadXLSX::ReadStyles() {
  auto stream = FManager->FileData->Package().OpenStyles();
  if (!stream) return;
  TXBDocXLSX doc;
  doc.LoadFromStream(*stream);
  TCT_Stylesheet& s = doc.StyleSheet();
  TXlDataStyleSheet& ss = *FManager->StyleSheet;
  for (int i = 0; i < s.numFmts.numFmt.Count(); ++i) {
    TCT_NumFmt* n = s.numFmts.numFmt.GetItems(i);
    // The id is the position in the NumFmts list, as the lookup for the cell formats shows.
    // Checking it first keeps a bad id from being used as a position.
    if (n->numFmtId < 0 || n->numFmtId > XLS_MAX_NUMFMT_ID)
      throw EXLSXReadError("Number format id " + std::to_string(n->numFmtId) + " is out of range");
    ss.NumFmts.SetNumFmt(n->formatCode, n->numFmtId);
  }
  // Leading defaults are overwritten by the file's first entries; a file with fewer keeps the rest.
  for (int i = 0; i < s.fonts.font.Count(); ++i) {
    // Overwriting the defaults keeps the index in the file equal to the index in the list, which
    // the cell formats rely on. With 2 defaults and 3 entries in the file, entries 0 and 1 replace
    // the defaults and entry 2 is added behind them. Fills and borders below work the same way.
    TXlFont* f = i < ss.Fonts.GetDefaultCount() && ss.Fonts.GetItems(i) ? ss.Fonts.GetItems(i) : ss.Fonts.Add();
    ReadFont(*s.fonts.font.GetItems(i), *f);
  }
  for (int i = 0; i < s.fills.fill.Count(); ++i) {
    TXlFill* f = i < ss.Fills.GetDefaultCount() && ss.Fills.GetItems(i) ? ss.Fills.GetItems(i) : ss.Fills.Add();
    ReadFill(*s.fills.fill.GetItems(i), *f);
  }
  for (int i = 0; i < s.borders.border.Count(); ++i) {
    TXlBorder* b =
        i < ss.Borders.GetDefaultCount() && ss.Borders.GetItems(i) ? ss.Borders.GetItems(i) : ss.Borders.Add();
    ReadBorder(*s.borders.border.GetItems(i), *b);
  }
  // One routine serves both format lists. It leans on the fonts, fills, borders and number formats
  // read above, and Item raises with the name of the entry when one of its ids leads nowhere.
  auto readXfs = [&](TCT_XfXbList& list, TXlXFs& xfs) {
    int defaults = xfs.GetDefaultCount();
    for (int i = 0; i < list.Count(); ++i) {
      TCT_Xf& e = *list.GetItems(i);
      TXlXF* xf = i < defaults && xfs.GetItems(i) ? xfs.GetItems(i) : xfs.Add();
      // Each "apply" attribute gets a bit of its own, from 1 for the number format to 32 for the
      // protection: a format that applies its font and its alignment gets 2 + 16 = 18.
      xf->SetApply(uint8_t((e.applyNumberFormat ? 1 : 0) | (e.applyFont ? 2 : 0) | (e.applyFill ? 4 : 0) |
                           (e.applyBorder ? 8 : 0) | (e.applyAlignment ? 16 : 0) | (e.applyProtection ? 32 : 0)));
      const std::string who = std::string(&xfs == &ss.XFs ? "Cell format " : "Cell style format ") + std::to_string(i);
      xf->SetFill(Item(ss.Fills, e.fillId, who, "fill"));
      xf->SetBorder(Item(ss.Borders, e.borderId, who, "border"));
      xf->SetFont(Item(ss.Fonts, e.fontId, who, "font"));
      // Built-in formats that depend on the locale are named by id alone: the id is kept, with no text of ours.
      if (IsLocaleBuiltInNumFmt(e.numFmtId) && (e.numFmtId >= ss.NumFmts.Count() || !ss.NumFmts.GetItems(e.numFmtId)))
        ss.NumFmts.SetNumFmt("", e.numFmtId);
      xf->SetNumFmt(Item(ss.NumFmts, e.numFmtId, who, "number format"));
      // With no style formats in the model the link is left out, as there is nothing that it could
      // name; otherwise a bad id raises like the others.
      if (ss.StyleXFs.Count() > 0) xf->SetStyleXF(Item(ss.StyleXFs, e.xfId, who, "cell style format"));
      if (e.alignment.CheckAssigned()) ReadAlignment(e.alignment, xf->GetAlignment());
      if (e.protection.CheckAssigned())
        xf->SetProtection(uint8_t((e.protection.locked ? 1 : 0) | (e.protection.hidden ? 2 : 0)));
      xf->SetQuotePrefix(e.quotePrefix);
      xf->SetPivotButton(e.pivotButton);
      // The entry may be a default one changed in place, so a hash taken from its former content
      // must not survive the setters above.
      xf->InvalidateHash();
    }
  };
  // The style formats go first, because each entry of the second list links to one of them by
  // index.
  readXfs(s.cellStyleXfs.xf, ss.StyleXFs);
  readXfs(s.cellXfs.xf, ss.XFs);
  for (int i = 0; i < s.cellStyles.cellStyle.Count(); ++i) {
    TCT_CellStyle& e = *s.cellStyles.cellStyle.GetItems(i);
    // The built-in Normal style is the list's first whatever the file calls it ("Standard", a local name).
    TXlCellStyle* cs = e.builtinId == 0 ? ss.CellStyles.FindBuiltIn(0) : nullptr;
    // A style other than Normal is matched by its name, so one that the model already has is
    // updated and not doubled. The name is set again below because the Normal style, found by its
    // id, may be called something else in this workbook.
    if (!cs) cs = ss.CellStyles.FindOrAdd(e.name);
    cs->Name = e.name;
    cs->BuiltInId = e.builtinId;
    cs->CustomBuiltIn = e.customBuiltin;
    cs->Hidden = e.hidden;
    cs->Level = e.iLevel;
    cs->XF = Item(ss.StyleXFs, e.xfId, "Cell style \"" + e.name + "\"", "cell style format");
  }
  for (int i = 0; i < s.dxfs.dxf.Count(); ++i) {
    TCT_Dxf& e = *s.dxfs.dxf.GetItems(i);
    // A differential format changes only what it mentions, so each part is created only when its
    // element was present. Creating an empty font or border here would turn "leave it alone" into
    // a setting.
    TXlDXF* d = ss.DXFs.Add();
    if (e.font.CheckAssigned()) ReadFont(e.font, *d->AddFont());
    if (e.numFmt.CheckAssigned()) d->AddNumFmt()->SetValue(e.numFmt.formatCode);
    if (e.fill.CheckAssigned()) {
      // A colour the differential fill leaves out stays unset, so that it is not written as automatic.
      TXlFill& fill = *d->AddFill();
      ReadFill(e.fill, fill);
      if (!e.fill.patternFill.fgColor.CheckAssigned()) fill.FgColor.ColorType = xcUnassigned;
      if (!e.fill.patternFill.bgColor.CheckAssigned()) fill.BgColor.ColorType = xcUnassigned;
    }
    if (e.alignment.CheckAssigned()) ReadAlignment(e.alignment, *d->AddAlignment());
    if (e.border.CheckAssigned()) ReadBorder(e.border, *d->AddBorder());
    // Bit 2 marks a protection the format sets; without it the format leaves protection alone.
    if (e.protection.Loaded() || e.protection.CheckAssigned())
      d->Protection = (e.protection.locked ? 1 : 0) | (e.protection.hidden ? 2 : 0) | 4;
  }
  ss.TableStyles.DefaultTableStyle = s.tableStyles.defaultTableStyle;
  ss.TableStyles.DefaultPivotStyle = s.tableStyles.defaultPivotStyle;
  for (int i = 0; i < s.tableStyles.tableStyle.Count(); ++i) {
    TCT_TableStyle& e = *s.tableStyles.tableStyle.GetItems(i);
    TXlTableStyle* t = ss.TableStyles.Add();
    t->Name = e.name;
    t->Pivot = e.pivot;
    t->Table = e.table;
    for (int j = 0; j < e.tableStyleElement.Count(); ++j) {
      TCT_TableStyleElement& x = *e.tableStyleElement.GetItems(j);
      TXlTableStyleElement el;
      el.ElementType = x.type;
      el.Size = x.size;
      // The element points to a differential format by its index, so the loop over the dxfs has to
      // be finished before this one.
      el.DXF = Item(ss.DXFs, x.dxfId, "Table style \"" + e.name + "\"", "differential format");
      t->Elements.push_back(el);
    }
  }
  // The palette belongs to this workbook only, and has 66 entries.
  for (int i = 0; i < s.colors.indexedColors.rgbColor.Count(); ++i) {
    int32_t argb = s.colors.indexedColors.rgbColor.GetItems(i)->rgb;
    ss.IndexColors.Add()->RGB = argb;
    // Entries beyond the palette's size are still kept in IndexColors, but they must not be
    // written into the palette, which has a fixed length.
    if (i < XLS_PALETTE_SIZE) {
      uint32_t v = uint32_t(argb);
      // The file stores ARGB, while the palette takes red in the lowest byte and no alpha:
      // 0xFF336699 becomes 0x00996633. The middle byte, green, stays where it is.
      ss.Palette.Set(i, int32_t(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16)));
    }
  }
  for (int i = 0; i < s.colors.mruColors.color.Count(); ++i) {
    TXlColor c;
    ReadColor(*s.colors.mruColors.color.GetItems(i), c);
    ss.MRUColors.AddColor(c);
  }
}

// ---- shared strings

void TXLSReadXLSX::ReadRichText(TCT_Rst& e, std::string& text, std::vector<TXlFontRun>& runs) {
  // Both results are emptied first because ReadSharedStrings passes the same string and vector for
  // one item after another.
  text.clear();
  runs.clear();
  // Plain text may stand before the runs (<si><t>plain</t><r>...</r></si>): it leads the string.
  std::u16string chars = Utf8ToUtf16(e.t);
  for (int i = 0; i < e.r.Count(); ++i) {
    TCT_RElt& r = *e.r.GetItems(i);
    // Unformatted text at the start needs no run, it just leads the string. After a formatted run
    // it does need one, without a font, or the formatting would carry on: plain "ab", bold "cd"
    // and plain "ef" give the text "abcdef" with runs at 2 and 4.
    if (runs.empty() && !r.rPr.CheckAssigned()) {
      chars += Utf8ToUtf16(r.t);
      continue;
    }
    TXlFontRun run;
    // The index counts UTF-16 units, which is why the text is gathered in that form and turned
    // into UTF-8 only at the end. After "é" the next run starts at 1, although the letter takes
    // two bytes in UTF-8.
    run.Index = int32_t(chars.size());
    if (r.rPr.CheckAssigned()) {
      TXlFont font;
      ReadRunFont(r.rPr, font);
      TXlDataStyleSheet& ss = *FManager->StyleSheet;
      // A run font that no listed font equals is added rather than failing the read.
      if (!ss.Fonts.Find(font)) {
        TXlFont* f = ss.Fonts.Add();
        f->Assign(font);
      }
      // The run takes a use of the listed font. A caller that then stores no text with these runs
      // has to give the uses back, as OnCell does with ReleaseFontRuns.
      run.Font = ss.XFEditor->UseFont(font);
    }
    runs.push_back(run);
    chars += Utf8ToUtf16(r.t);
  }
  text = Utf16ToUtf8(chars);
}

void TXLSReadXLSX::ReadSharedStrings() {
  auto stream = FManager->FileData->Package().OpenSharedStrings();
  if (!stream) return;
  TXBDocXLSX doc;
  std::string text;
  std::vector<TXlFontRun> runs;
  // Cells name a shared string by its position, so each item has to append exactly one entry, an
  // empty one too. Skipping an item would shift all later strings by one. The callback is set
  // before the load because items are handed over during parsing.
  doc.Sst().OnReadItem = [&](TCT_Rst& item) {
    if (item.r.Count() == 0) {
      FManager->SST->AppendString(item.t);
      return;
    }
    ReadRichText(item, text, runs);
    if (runs.empty())
      FManager->SST->AppendString(text);
    else
      FManager->SST->AppendRichString(text, runs);
  };
  doc.LoadFromStream(*stream);
}

// ---- workbook

void TXLSReadXLSX::OnDefinedName(TCT_DefinedName& e) {
  // This runs while the workbook part is still being parsed, before ReadWorkbook has put any sheet
  // into the model. A local sheet id is therefore stored as read and cannot be checked against the
  // sheets here.
  TXlDefinedName* n = FManager->Workbook->DefinedNames->Add(e.name, e.localSheetId);
  n->SetContent(e.Text);
  n->Comment = e.comment;
  n->CustomMenu = e.customMenu;
  n->Description = e.description;
  n->Help = e.help;
  n->StatusBar = e.statusBar;
  n->LocalSheetId = e.localSheetId;
  n->FunctionGroupId = e.functionGroupId;
  n->ShortcutKey = e.shortcutKey;
  n->Hidden = e.hidden;
  n->Function = e.function_;
  n->VbProcedure = e.vbProcedure;
  n->Xlm = e.xlm;
  n->PublishToServer = e.publishToServer;
  n->WorkbookParameter = e.workbookParameter;
}

void TXLSReadXLSX::ReadWorkbook() {
  auto stream = FManager->FileData->Package().OpenWorkbook();
  if (!stream) return;
  TXBDocXLSX doc;
  TCT_Workbook& wb = doc.Workbook();
  // Names are delivered one at a time during LoadFromStream, so the handler must be in place
  // before it. Everything else is taken from the element tree once the load is done.
  wb.definedNames.OnReadName = [this](TCT_DefinedName& n) { OnDefinedName(n); };
  doc.LoadFromStream(*stream);
  TXlDataWorkbook& w = *FManager->Workbook;
  w.FileVersion.SetAppName(wb.fileVersion.appName);
  w.FileVersion.SetLastEdited(wb.fileVersion.lastEdited);
  w.FileVersion.SetLowestEdited(wb.fileVersion.lowestEdited);
  w.FileVersion.SetRupBuild(wb.fileVersion.rupBuild);
  w.FileVersion.SetCodeName(wb.fileVersion.codeName);
  TXlWorkbookPr& pr = w.WorkbookPr;
  pr.Date1904 = wb.workbookPr.date1904;
  pr.ShowObjects = wb.workbookPr.showObjects;
  pr.ShowBorderUnselectedTables = wb.workbookPr.showBorderUnselectedTables;
  pr.FilterPrivacy = wb.workbookPr.filterPrivacy;
  pr.PromptedSolutions = wb.workbookPr.promptedSolutions;
  pr.ShowInkAnnotation = wb.workbookPr.showInkAnnotation;
  pr.BackupFile = wb.workbookPr.backupFile;
  pr.DefaultThemeVersion = wb.workbookPr.defaultThemeVersion;
  pr.SaveExternalLinkValues = wb.workbookPr.saveExternalLinkValues;
  pr.UpdateLinks = wb.workbookPr.updateLinks;
  pr.CodeName = wb.workbookPr.codeName;
  pr.HidePivotFieldList = wb.workbookPr.hidePivotFieldList;
  pr.ShowPivotChartFilter = wb.workbookPr.showPivotChartFilter;
  pr.AllowRefreshQuery = wb.workbookPr.allowRefreshQuery;
  pr.PublishItems = wb.workbookPr.publishItems;
  pr.CheckCompatibility = wb.workbookPr.checkCompatibility;
  pr.AutoCompressPictures = wb.workbookPr.autoCompressPictures;
  pr.RefreshAllConnections = wb.workbookPr.refreshAllConnections;
  if (!wb.oleSize.ref.empty()) AreaStrToCellArea(wb.oleSize.ref, w.OleSize);
  ReadWorkbookFeatures(wb, w);
  for (const char* name : KeptWorkbookChildren) {
    TXbRawElement* raw = RawChild(wb, name);
    if (raw && raw->CheckAssigned()) w.KeptXml.push_back({name, raw->Xml()});
  }
  XlKeepUnknown(wb, w.KeptXml);
  ReadPivotCaches(wb.pivotCaches);
  // The views of the file replace the ones the model began with. A workbook that lists none keeps
  // those, and so is not left without a view by this step.
  if (wb.bookViews.workbookView.Count() > 0) {
    w.BookViews.Clear();
    for (int i = 0; i < wb.bookViews.workbookView.Count(); ++i) {
      TCT_BookView& e = *wb.bookViews.workbookView.GetItems(i);
      TXlBookView& v = *w.BookViews.Add();
      v.Visibility = e.visibility;
      v.Minimized = e.minimized;
      v.ShowHorizontalScroll = e.showHorizontalScroll;
      v.ShowVerticalScroll = e.showVerticalScroll;
      v.ShowSheetTabs = e.showSheetTabs;
      v.XWindow = e.xWindow;
      v.YWindow = e.yWindow;
      v.WindowWidth = e.windowWidth;
      v.WindowHeight = e.windowHeight;
      v.TabRatio = e.tabRatio;
      v.FirstSheet = e.firstSheet;
      v.ActiveTab = e.activeTab;
      v.AutoFilterDateGrouping = e.autoFilterDateGrouping;
    }
  }
  TXlCalcPr& c = w.CalcPr;
  c.CalcId = wb.calcPr.calcId;
  c.CalcMode = wb.calcPr.calcMode;
  c.FullCalcOnLoad = wb.calcPr.fullCalcOnLoad;
  c.RefMode = wb.calcPr.refMode;
  c.Iterate = wb.calcPr.iterate;
  c.IterateCount = wb.calcPr.iterateCount;
  c.IterateDelta = wb.calcPr.iterateDelta;
  c.FullPrecision = wb.calcPr.fullPrecision;
  c.CalcCompleted = wb.calcPr.calcCompleted;
  c.CalcOnSave = wb.calcPr.calcOnSave;
  c.ConcurrentCalc = wb.calcPr.concurrentCalc;
  c.ConcurrentManualCount = wb.calcPr.concurrentManualCount;
  c.ForceFullCalc = wb.calcPr.forceFullCalc;
  // This list only carries the sheets over to ReadSheets, in the order of the file: it makes the
  // worksheets from it and then empties it. The relationship id is what later leads to the part of
  // each sheet.
  for (int i = 0; i < wb.sheets.sheet.Count(); ++i) {
    TCT_Sheet& e = *wb.sheets.sheet.GetItems(i);
    TXlSheet& s = *w.Sheets.Add();
    s.Name = e.name;
    s.SheetId = e.sheetId;
    s.State = e.state == XbEnumUnset ? 0 : e.state;
    s.RId = e.r_id;
  }
}

void TXLSReadXLSX::ReadPivotCaches(TCT_PivotCaches& caches) {
  TOPC_XLSX& p = FManager->FileData->Package();
  for (int i = 0; i < caches.pivotCache.Count(); ++i) {
    const TCT_PivotCache& e = *caches.pivotCache.GetItems(i);
    // The caches are read before any sheet, because ReadPivotTables links each table to its cache
    // by the id stored here.
    TXLSPivotCacheDefinition& d = *FManager->Workbook->PivotCacheDefinitions.Add();
    d.CacheId = e.cacheId;
    auto stream = p.OpenPivotCacheDefinition(e.r_id);
    d.Definition.LoadFromStream(*stream);
    TXbDOMNode* first = d.Definition.Root().Count() > 0 ? d.Definition.Root().GetItems(0) : nullptr;
    if (first) UseRPrefixForRelationshipId(*first);
    // The lookup works for other prefixes too, since the call above has renamed the attribute
    // where it could. A definition without the id has no records part, and its Records stay empty.
    std::string records = first ? first->Attributes.GetValue("r:id") : std::string();
    if (records.empty()) continue;
    auto r = p.OpenPivotCacheRecords(e.r_id, records);
    d.Records.CopyFrom(*r);
    // The copy leaves the position at the end of the stream; going back to 0 lets the next reader
    // start at the first byte.
    d.Records.SetPosition(0);
  }
}

// The package is asked for the tables without naming a sheet, so this has to run while the sheet
// is open there. ReadWorksheet calls it before CloseSheet for that reason.
void TXLSReadXLSX::ReadPivotTables(TXlDataWorksheet& sheet) {
  TOPC_XLSX& p = FManager->FileData->Package();
  std::vector<std::string> ids;
  if (!p.GetSheetPivotTableIds(ids)) return;
  for (const std::string& id : ids) {
    TXLSPivotTable& t = *sheet.PivotTables.Add();
    auto stream = p.OpenPivotTable(id);
    t.PivotTable.LoadFromStream(*stream);
    TXbDOMNode* first = t.PivotTable.Root().Count() > 0 ? t.PivotTable.Root().GetItems(0) : nullptr;
    int cacheId = first ? first->Attributes.GetIntValue("cacheId", -1) : -1;
    // A table without a cacheId searches for -1. When no cache is found the table is kept without
    // a link; otherwise the cache counts one more use, as several tables may share it.
    t.CacheDefinition = FManager->Workbook->PivotCacheDefinitions.FindByCacheId(cacheId);
    if (t.CacheDefinition) t.CacheDefinition->AddUse();
  }
}

// ---- sheets

void TXLSReadXLSX::ReadSheets() {
  // All worksheets are created with their names and states before the contents of the first one
  // are read. The second loop goes through the Worksheets list itself, so the kind of each sheet
  // is settled at the time it is filled.
  TXlDataWorkbook& w = *FManager->Workbook;
  for (int i = 0; i < w.Sheets.Count(); ++i) {
    const TXlSheet& s = *w.Sheets.GetItems(i);
    TXlDataWorksheet* sheet = FManager->Worksheets->Add(s.SheetId - 1);
    sheet->Name = s.Name;
    sheet->State = s.State;
    sheet->RId = s.RId;
  }
  for (int i = 0; i < FManager->Worksheets->Count(); ++i) {
    TXlDataWorksheet& sheet = *FManager->Worksheets->GetItems(i);
    FManager->FileData->AddSheet(sheet.RId);
    if (FManager->FileData->Package().IsDialogsheet(sheet.RId)) {
      sheet.IsDialogSheet = true;
      // A dialog sheet is kept as a whole part and not parsed, so none of the steps for cells or
      // settings run for it.
      sheet.DialogSheetPart = FManager->FileData->Package().ReadDialogsheet(sheet.RId);
      continue;
    }
    sheet.IsChartSheet = FManager->FileData->Package().IsChartsheet(sheet.RId);
    if (!sheet.IsChartSheet) {
      ReadWorksheet(sheet);
      continue;
    }
    // A chartsheet's drawing stays among the sheet's kept parts.
    auto stream = FManager->FileData->Package().OpenChartsheet(sheet.RId);
    TXBDocXLSX doc;
    try {
      doc.LoadFromStream(*stream);
    } catch (...) {
      // The package holds one sheet open at a time for this reader, so it is closed on failure as
      // well as on success before anything else happens.
      FManager->FileData->Package().CloseSheet();
      throw;
    }
    FManager->FileData->Package().CloseSheet();
    ReadChartsheetFeatures(*this, doc.Chartsheet(), sheet);
  }
  // The worksheets now hold the names, states and ids, so the list from ReadWorkbook has served
  // its purpose.
  w.Sheets.Clear();
}

// Columns, rows and cells send their format index through here before storing it, and get it back
// unchanged. The message names the current sheet, so FSheet must be set, which holds while
// ReadWorksheet is parsing.
int TXLSReadXLSX::CheckStyle(int32_t s, const std::string& who) const {
  if (s < 0 || s >= FManager->StyleSheet->XFs.Count() || !FManager->StyleSheet->XFs.GetItems(s))
    throw EXLSXReadError(who + " of sheet \"" + FSheet->Name + "\" names cell format " + std::to_string(s) +
                         ", which the style sheet of the workbook does not hold");
  return s;
}

void TXLSReadXLSX::OnCol(TCT_Col& e) {
  TXlXF* xf = FManager->StyleSheet->XFs.GetItems(CheckStyle(e.style, "Column " + std::to_string(e.min)));
  // The range is tested before the column is added, so a bad one leaves no entry in the sheet. The
  // file counts from 1 and the model from 0: min 2 and max 4 become First 1 and Last 3.
  if (e.min < 1 || e.max < e.min || e.max > MaxCols)
    throw EXLSXReadError("Column range " + std::to_string(e.min) + ":" + std::to_string(e.max) +
                         " is outside the sheet");
  TXlColumn* c = FSheet->Columns.Add(xf);
  FManager->StyleSheet->XFEditor->UseXF(xf);
  c->First = e.min - 1;
  c->Last = e.max - 1;
  c->Width = e.width;
  c->OutlineLevel = e.outlineLevel;
  c->Flags = uint8_t((e.hidden ? 1 : 0) | (e.bestFit ? 2 : 0) | (e.customWidth ? 4 : 0) | (e.phonetic ? 8 : 0) |
                     (e.collapsed ? 16 : 0));
}

void TXLSReadXLSX::OnRow(TCT_Row& e) {
  // The cells of a row arrive before the row itself, so OnCell has usually set FRow already. It is
  // still -1 for a row without cells, which then takes its own number or the place after the last
  // row: a row without a number after row 3 (index 2) gets index 3.
  if (FRow < 0) FRow = e.r > 0 ? e.r - 1 : FLastRow + 1;
  if (FRow >= MaxRows) throw EXLSXReadError("Row " + std::to_string(FRow + 1) + " is outside the sheet");
  int style = CheckStyle(e.s, "Row " + std::to_string(FRow + 1));
  TXLSCellMMU& cells = *FSheet->Cells;
  bool isNew = cells.SelectRow(FRow);
  auto* ed = FManager->StyleSheet->XFEditor.get();
  // Rows are addressed within blocks of 256, so row index 300 is slot 300 & 255 = 44. SelectRow
  // above has to pick the block first, or the slot would mean a row of another block.
  int slot = FRow & 255;
  // A row that exists already, for instance made by its cells, holds a use of its old format. That
  // use is given back before the record is overwritten, and the new format is counted below, so
  // the counts stay balanced.
  if (!isNew) ed->ReleaseXFIndex(MMURead16(cells.BlockManager().GetRow(slot) + 1));
  uint8_t* rec = cells.BlockManager().AddRow(slot);
  std::memcpy(rec, XLSDefaultRowRecord, XLS_MMU_ROW_RECORD_SIZE);
  MMUWrite16(rec + 1, uint16_t(style));
  ed->UseXFIndex(style);
  // Heights are stored in twentieths of a point, so 15 points become 300. A height of 0 means none
  // was given and is marked by 0xFFFF.
  MMUWrite16(rec + 4, e.ht != 0 ? uint16_t(std::nearbyint(e.ht * 20)) : uint16_t(0xFFFF));
  rec[0] = uint8_t((e.hidden ? 1 : 0) | (e.customHeight ? 2 : 0) | (e.collapsed ? 4 : 0) | (e.thickTop ? 8 : 0) |
                   (e.thickBot ? 16 : 0) | (e.ph ? 32 : 0));
  rec[3] = uint8_t(e.outlineLevel);
  FLastRow = FRow;
  // With FRow back at -1, the next cell or row finds its own row number again; FLastCol at -1
  // makes a first cell without a reference land in column 0.
  FRow = -1;
  FLastCol = -1;
}

void TXLSReadXLSX::CellPosition(TCT_Cell& cell, int32_t& col, int32_t& row) {
  // A cell without a reference follows the one before it: after C5 it becomes D5. The column is
  // remembered only after the range test, so the next cell builds on a checked position.
  if (cell.r.empty()) {
    col = FLastCol + 1;
    row = FRow;
  } else if (!RefStrToColRow(cell.r, col, row)) {
    throw EXLSXReadError("Invalid cell reference \"" + cell.r + "\"");
  }
  if (col < 0 || col >= MaxCols || row < 0 || row >= MaxRows)
    throw EXLSXReadError("Cell reference \"" + cell.r + "\" is outside the sheet");
  FLastCol = col;
}

double TXLSReadXLSX::DateToSerial(const std::string& text) const {
  int y = 0, mo = 1, d = 1, h = 0, mi = 0;
  double sec = 0;
  const char* p = text.c_str();
  int n = 0;
  // The %n tells how far the date reached and is not counted in the result, so 3 means a full
  // date. Otherwise the text is tried as a time, which gives a fraction of a day: "06:30:00" is
  // 6.5 / 24, about 0.2708. A text that is neither gives 0.
  if (std::sscanf(p, "%d-%d-%d%n", &y, &mo, &d, &n) < 3) {
    // A time only: hh:mm:ss.
    if (std::sscanf(p, "%d:%d:%n", &h, &mi, &n) < 2) return 0;
    sec = ToNumber(std::string(p + n));
    return (h * 3600 + mi * 60 + sec) / 86400.0;
  }
  p += n;
  if (*p == 'T' || *p == ' ') {
    ++p;
    int m = 0;
    if (std::sscanf(p, "%d:%d%n", &h, &mi, &m) >= 2) {
      p += m;
      if (*p == ':') {
        ++p;
        std::string s;
        while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) s += *p++;
        sec = ToNumber(s);
      }
    }
  }
  using namespace std::chrono;
  auto days = sys_days(year(y) / month(unsigned(mo)) / day(unsigned(d)));
  bool d1904 = FManager->Workbook->WorkbookPr.Date1904;
  // Counting from 1899-12-30 makes 1900-03-01 day 61, as spreadsheets have it. Earlier days are
  // lowered by one below: 1900-02-28 is 60 days away and gets 59. A later example is 2024-01-15
  // 12:00, which gives 45306.5. The 1904 system simply counts from its own first day as 0.
  auto base = d1904 ? sys_days(year(1904) / 1 / 1) : sys_days(year(1899) / 12 / 30);
  double serial = double((days - base).count());
  // The 1900 system counts a 29 February 1900 that never was.
  if (!d1904 && serial < 61 && serial > 0) serial -= 1;
  return serial + (h * 3600 + mi * 60 + sec) / 86400.0;
}

void TXLSReadXLSX::OnCell(TCT_Cell& cell) {
  // The first cell of a row arrives before OnRow, so the number comes from the row element being
  // parsed, which FDocRow points to. FRow then holds for the other cells until OnRow resets it.
  if (FRow < 0) {
    int32_t r = FDocRow ? *FDocRow : 0;
    FRow = r > 0 ? r - 1 : FLastRow + 1;
    FLastCol = -1;
  }
  int32_t col, row;
  CellPosition(cell, col, row);
  uint16_t style = uint16_t(CheckStyle(cell.s, "Cell " + ColRowToRefStr(col, row)));
  TXLSCellMMU& cells = *FSheet->Cells;
  enum { tB = 0, tN = 1, tD = 2, tE = 3, tS = 4, tStr = 5, tInline = 6 };
  uint8_t t = cell.t == XbEnumUnset ? uint8_t(tN) : cell.t;
  // Shared formulas: the master keeps its text and area; each member gets the text moved to its own cell.
  constexpr uint8_t fShared = 3;
  if (cell.f.Assigned() && cell.f.t == fShared) {
    // The index becomes a position in FShared, which is enlarged to fit it, so an unbounded value
    // would ask for any amount of memory.
    if (cell.f.si < 0 || cell.f.si > MaxRows)
      throw EXLSXReadError("Shared formula index " + std::to_string(cell.f.si) + " of cell " +
                           ColRowToRefStr(col, row) + " is out of range");
    size_t si = size_t(cell.f.si);
    if (!cell.f.Text.empty()) {
      TXLSCellArea area = AreaOf(cell.f.ref);
      // A master without a usable area covers just its own cell. The next line completes an area
      // given as a single cell, whose second corner is otherwise negative and would match no
      // member.
      if (area.Col1 < 0) area = TXLSCellArea{row, row, col, col};
      if (area.Col2 < 0) area.Col2 = area.Col1, area.Row2 = area.Row1;
      if (si >= FShared.size()) FShared.resize(si + 1);
      FShared[si] = {col, row, area, cell.f.Text, true};
    } else {
      // The master's text has to be known by now, so it must come before its members in the sheet.
      if (si >= FShared.size() || !FShared[si].Set)
        throw EXLSXReadError("Shared formula " + std::to_string(si) + " of cell " + ColRowToRefStr(col, row) +
                             " has no master");
      const TSharedFormula& m = FShared[si];
      // Each member is moved by its distance from the master: with "A2*2" in B2 over B2:B5, the
      // member B4 lies 0 columns and 2 rows away and gets "A4*2". Outside the area the text stays
      // empty, which sends the cell to the branches for plain values.
      if (col >= m.Area.Col1 && col <= m.Area.Col2 && row >= m.Area.Row1 && row <= m.Area.Row2)
        cell.f.Text = MoveFormula(m.Text, col - m.Col, row - m.Row);
    }
  }
  // Array formulas (1) and data tables (2) are stored even without a text. A shared formula has
  // its own full text by now and goes in as an ordinary one.
  if (cell.f.Assigned() && (!cell.f.Text.empty() || cell.f.t == 1 || cell.f.t == 2)) {
    TXLSFormulaHelper& f = cells.Formula();
    // The helper belongs to the cell store and is used for one formula after another. Without
    // Clear, the area or type of an earlier array formula could reach this cell. StoreFormula
    // takes no arguments and works from what is set here.
    f.Clear();
    f.Col = col;
    f.Row = row;
    f.Style = style;
    if (cell.f.t == 1 || cell.f.t == 2) {
      if (!cell.f.ref.empty()) f.SetRefText(cell.f.ref);
      f.FormulaType = cell.f.t == 1 ? xcftArray : xcftDataTable;
    }
    f.SetFormula(cell.f.Text);
    switch (t) {
      case tB: f.SetBooleanResult(ToBool(cell.v)); break;
      // No value at all (a formula nobody calculated yet) is kept as none, never as a 0.
      case tN: cell.v.empty() ? f.SetStringResult("") : f.SetFloatResult(ToNumber(cell.v)); break;
      case tE: f.SetErrorResult(ErrorStrToCellError(cell.v)); break;
      case tStr: f.SetStringResult(cell.v); break;
      case tD: f.SetFloatResult(DateToSerial(cell.v)); break;
      // Some programs store a text result as an inline string.
      case tInline: f.SetStringResult(InlineText(cell)); break;
      default: throw EXLSXReadError("Unsupported type of formula cell: " + std::to_string(t));
    }
    cells.StoreFormula();
    return;
  }
  // A shared-formula member outside its master's area has no formula body: it keeps its value.
  if (cell.v.empty() && t != tInline) {
    // A cell without a value still carries a format, so it is stored as blank and not dropped.
    // Inline strings are let through, as their text stands outside the value.
    cells.StoreBlank(col, row, style);
    return;
  }
  switch (t) {
    case tB: cells.StoreBoolean(col, row, ToBool(cell.v), style); break;
    case tN: cells.StoreFloat(col, row, ToNumber(cell.v), style); break;
    case tE: cells.StoreError(col, row, ErrorStrToCellError(cell.v), style); break;
    case tS: {
      double idx = ToNumber(cell.v);
      // The index is compared while it is still a double, so a huge number is refused here and
      // never reaches the cast to 32 bits. With 10 strings, 0 to 9 are accepted.
      if (idx < 0 || idx >= FManager->SST->Count())
        throw EXLSXReadError("Cell " + ColRowToRefStr(col, row) + " names shared string " + cell.v +
                             ", which the workbook does not hold");
      cells.StoreStringSST(col, row, int32_t(idx), style);
      break;
    }
    case tStr: cells.StoreString(col, row, cell.v, style); break;
    case tD:
      if (!cell.v.empty()) cells.StoreFloat(col, row, DateToSerial(cell.v), style);
      break;
    case tInline: {
      // Formatted runs make it a rich text, as they do a shared string.
      std::vector<TXlFontRun> runs;
      std::string text;
      if (cell.is.r.Count() > 0) ReadRichText(cell.is, text, runs);
      // Only formatted text goes into the shared strings; runs that have no characters are given
      // up below, and the cell is then stored as a plain string.
      if (!runs.empty() && !text.empty()) {
        cells.StoreStringSST(col, row, FManager->SST->AppendRichString(text, runs), style);
        break;
      }
      // ReadRichText took a use of a font for the formatted runs. As no string will hold them, the
      // uses are returned, or those fonts would count as used for good.
      if (!runs.empty()) FManager->StyleSheet->XFEditor->ReleaseFontRuns(runs);  // no text holds them
      // An empty text is a text cell still: written back, it stays one.
      text = InlineText(cell);
      cells.StoreString(col, row, text, style);
      break;
    }
    default: break;
  }
}

void TXLSReadXLSX::ReadSheetSettings(TCT_Worksheet& ws, TXlDataWorksheet& sheet) {
  // By now the sheet part is completely parsed, so the elements can be taken in any order. Where
  // an element is tested for presence and absent, the sheet keeps its default settings.
  if (ws.sheetPr.CheckAssigned()) {
    TXlSheetPr& pr = sheet.SheetPr;
    pr.SyncHorizontal = ws.sheetPr.syncHorizontal;
    pr.SyncVertical = ws.sheetPr.syncVertical;
    pr.SyncRef = AreaOf(ws.sheetPr.syncRef);
    pr.TransitionEvaluation = ws.sheetPr.transitionEvaluation;
    pr.TransitionEntry = ws.sheetPr.transitionEntry;
    pr.Published = ws.sheetPr.published;
    pr.CodeName = ws.sheetPr.codeName;
    pr.FilterMode = ws.sheetPr.filterMode;
    pr.EnableFormatConditionsCalculation = ws.sheetPr.enableFormatConditionsCalculation;
    if (ws.sheetPr.tabColor.CheckAssigned()) ReadColor(ws.sheetPr.tabColor, pr.TabColor);
    if (ws.sheetPr.outlinePr.CheckAssigned()) {
      pr.OutlinePr.ApplyStyles = ws.sheetPr.outlinePr.applyStyles;
      pr.OutlinePr.SummaryBelow = ws.sheetPr.outlinePr.summaryBelow;
      pr.OutlinePr.SummaryRight = ws.sheetPr.outlinePr.summaryRight;
      pr.OutlinePr.ShowOutlineSymbols = ws.sheetPr.outlinePr.showOutlineSymbols;
    }
    if (ws.sheetPr.pageSetUpPr.CheckAssigned()) {
      pr.PageSetupPr.AutoPageBreaks = ws.sheetPr.pageSetUpPr.autoPageBreaks;
      pr.PageSetupPr.FitToPage = ws.sheetPr.pageSetUpPr.fitToPage;
    }
  }
  // Views from the file take the place of the default one, and a sheet that lists none keeps the
  // default. The same is done for the selections inside each view, except that those are cleared
  // in any case.
  if (ws.sheetViews.sheetView.Count() > 0) {
    sheet.SheetViews.Clear();
    for (int i = 0; i < ws.sheetViews.sheetView.Count(); ++i) {
      TCT_SheetView& e = *ws.sheetViews.sheetView.GetItems(i);
      TXlSheetView& v = *sheet.SheetViews.Add();
      v.WindowProtection = e.windowProtection;
      v.ShowFormulas = e.showFormulas;
      v.ShowGridLines = e.showGridLines;
      v.ShowRowColHeaders = e.showRowColHeaders;
      v.ShowZeros = e.showZeros;
      v.RightToLeft = e.rightToLeft;
      v.TabSelected = e.tabSelected;
      v.ShowRuler = e.showRuler;
      v.ShowOutlineSymbols = e.showOutlineSymbols;
      v.DefaultGridColor = e.defaultGridColor;
      v.ShowWhiteSpace = e.showWhiteSpace;
      v.View = e.view;
      v.WorkbookViewId = e.workbookViewId;
      v.ZoomScale = e.zoomScale;
      v.TopLeftCell = AreaOf(e.topLeftCell);
      v.ColorId = e.colorId;
      v.ZoomScaleNormal = e.zoomScaleNormal;
      v.ZoomScaleSheetLayoutView = e.zoomScaleSheetLayoutView;
      v.ZoomScalePageLayoutView = e.zoomScalePageLayoutView;
      if (e.pane.CheckAssigned()) {
        v.Pane.Present = true;
        v.Pane.XSplit = e.pane.xSplit;
        v.Pane.YSplit = e.pane.ySplit;
        v.Pane.TopLeftCell = AreaOf(e.pane.topLeftCell);
        v.Pane.ActivePane = e.pane.activePane;
        v.Pane.State = e.pane.state;
      }
      v.Selections.Clear();
      for (int j = 0; j < e.selection.Count(); ++j) {
        TCT_Selection& se = *e.selection.GetItems(j);
        TXlSelection& sel = *v.Selections.Add();
        sel.Pane = se.pane;
        if (!se.activeCell.empty()) RefStrToColRow(se.activeCell, sel.ActiveCol, sel.ActiveRow);
        sel.ActiveCellId = se.activeCellId;
        sel.SelectedAreas.Clear();
        sel.SelectedAreas.SetAsText(se.sqref.GetDelimitedText());
      }
      // The model has no fields for these children of a view, so their XML is kept as text
      // together with the name it goes under.
      for (const char* name : {"pivotSelection", "extLst"}) {
        TXbRawElement* raw = e.RawChild(name);
        if (raw && raw->CheckAssigned()) v.Kept.push_back({name, raw->Xml()});
      }
    }
  }
  TXlSheetFormatPr& f = sheet.SheetFormatPr;
  f.BaseColWidth = ws.sheetFormatPr.baseColWidth;
  f.DefaultColWidth = ws.sheetFormatPr.defaultColWidth;
  // Heights are held in twentieths of a point, as in the row records: 15 becomes 300.
  f.DefaultRowHeight = ws.sheetFormatPr.defaultRowHeight * 20;
  f.CustomHeight = ws.sheetFormatPr.customHeight;
  f.ZeroHeight = ws.sheetFormatPr.zeroHeight;
  f.ThickTop = ws.sheetFormatPr.thickTop;
  f.ThickBottom = ws.sheetFormatPr.thickBottom;
  f.OutlineLevelRow = ws.sheetFormatPr.outlineLevelRow;
  f.OutlineLevelCol = ws.sheetFormatPr.outlineLevelCol;
  ReadSheetFeatures(*this, ws, sheet);
  if (ws.phoneticPr.CheckAssigned()) {
    sheet.PhoneticPr.FontId = ws.phoneticPr.fontId;
    sheet.PhoneticPr.Type = ws.phoneticPr.type;
    sheet.PhoneticPr.Alignment = ws.phoneticPr.alignment;
  }
  if (ws.printOptions.CheckAssigned()) ReadPrintOptions(ws.printOptions, sheet.PrintOptions);
  // Without a paper size the schema's letter (1) holds, not the locale's default of a new sheet.
  sheet.PageSetup.PaperSize = uint8_t(ws.pageSetup.paperSize);
  if (ws.pageSetup.CheckAssigned()) ReadPageSetup(ws.pageSetup, sheet.PageSetup);
  if (ws.headerFooter.CheckAssigned()) ReadHeaderFooter(ws.headerFooter, sheet.HeaderFooter);
  for (int i = 0; i < ws.hyperlinks.hyperlink.Count(); ++i) {
    TCT_Hyperlink& e = *ws.hyperlinks.hyperlink.GetItems(i);
    TXLSCellArea area = AreaOf(e.ref);
    // A link whose first corner is missing or off the sheet is passed over and the rest of the
    // sheet is still read, whereas a bad merged area fails the read.
    if (area.Col1 < 0 || area.Row1 < 0 || area.Col1 >= MaxCols || area.Row1 >= MaxRows) continue;
    if (area.Col2 < 0) area.Col2 = area.Col1, area.Row2 = area.Row1;
    auto* h = dynamic_cast<TXlHyperlink*>(sheet.Hyperlinks->AddArea(area.Col1, area.Row1, area.Col2, area.Row2));
    if (!h) continue;
    // With a relationship the address is its target, and the location says where inside that
    // target to go. Without one the location itself is the address. The sheet is closed in the
    // package by now, so its own id goes along with the link's id.
    bool linked = !e.r_id.empty();
    std::string target = linked ? FManager->FileData->Package().GetSheetRelTarget(sheet.RId, e.r_id) : std::string();
    h->SetAddress(linked ? target : e.location);
    h->Kind = linked ? 0 : 4;  // without a relationship it is a place inside the workbook
    h->Location = e.location;
    h->Display = e.display;
    h->Tooltip = e.tooltip;
  }
  for (const char* name : KeptSheetChildren) {
    TXbRawElement* raw = RawChild(ws, name);
    if (raw && raw->CheckAssigned()) sheet.KeptXml.push_back({name, raw->Xml()});
  }
  XlKeepUnknown(ws, sheet.KeptXml);
}

// Columns, rows and cells go into the model through callbacks during the parse, so a large sheet
// need not be held as elements. The smaller settings stay in the element tree and are handled
// afterwards.
void TXLSReadXLSX::ReadWorksheet(TXlDataWorksheet& sheet) {
  // Shared formula indexes count per sheet, so the masters of the previous sheet must go: a member
  // here could otherwise pick up a formula from there. The position fields below start afresh for
  // the same reason.
  FShared.clear();
  auto stream = FManager->FileData->Package().OpenWorksheet(sheet.RId);
  FSheet = &sheet;
  FRow = -1;
  FLastRow = -1;
  FLastCol = -1;
  TXBDocXLSX doc;
  TCT_Worksheet& ws = doc.Worksheet();
  // This points into the local document, which is gone when the method ends. It is therefore set
  // back to null on both ways out of the parse.
  FDocRow = &ws.sheetData.row.r;
  doc.OnReadCol = [this](TCT_Col& c) { OnCol(c); };
  ws.sheetData.OnReadRow = [this](TCT_Row& r) { OnRow(r); };
  ws.sheetData.row.OnReadCell = [this](TCT_Cell& c) { OnCell(c); };
  try {
    doc.LoadFromStream(*stream);
  } catch (...) {
    FManager->FileData->Package().CloseSheet();
    FDocRow = nullptr;
    throw;
  }
  FDocRow = nullptr;
  // The printer settings are a binary part of their own, kept as bytes. They and the pivot tables
  // are fetched before the sheet is closed in the package.
  if (!ws.pageSetup.r_id.empty())
    if (auto ps = FManager->FileData->Package().OpenPrinterSettings(ws.pageSetup.r_id)) {
      TMemoryStream m;
      m.CopyFrom(*ps);
      sheet.PageSetup.PrinterSettings = m.DataString();
    }
  try {
    ReadPivotTables(sheet);
  } catch (...) {
    FManager->FileData->Package().CloseSheet();
    throw;
  }
  FManager->FileData->Package().CloseSheet();
  TXLSCellArea dim{0, 0, -1, -1};
  if (!ws.dimension.ref.empty()) {
    AreaStrToCellArea(ws.dimension.ref, dim);
    sheet.SetDimension(dim);
  }
  for (int i = 0; i < ws.mergeCells.mergeCell.Count(); ++i) {
    const std::string& ref = ws.mergeCells.mergeCell.GetItems(i)->ref;
    TXLSCellArea a{0, 0, -1, -1};
    AreaStrToCellArea(ref, a);
    // Corners in the wrong order are refused along with those beyond the sheet, so MergedCells
    // receives only areas whose first corner is not after the second.
    if (a.Col1 < 0 || a.Row1 < 0 || a.Col2 >= MaxCols || a.Row2 >= MaxRows || a.Col2 < a.Col1 || a.Row2 < a.Row1)
      throw EXLSXReadError("Merged area \"" + ref + "\" is outside the sheet");
    sheet.MergedCells->AddArea(a);
  }
  ReadSheetSettings(ws, sheet);
  if (ws.pageMargins.CheckAssigned()) ReadMargins(ws.pageMargins, sheet.PageMargins);
  FSheet = nullptr;
}

}  // namespace lds
