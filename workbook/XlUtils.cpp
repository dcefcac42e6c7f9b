/*
 * Translates between A1 reference text and zero-based column and row numbers, and works out the
 * colours and error texts of cells. Text is parsed from small digit and letter scanners up to
 * whole areas, and the formatters build areas from single references in the same way. The parsers
 * return false on bad text and set column and row results only on success. Colours are held with
 * red in the lowest byte; a tinted theme colour goes through hue, lightness and saturation, each
 * on a scale of 0 to 255, and back.
 */
#include "workbook/XlUtils.h"

#include <algorithm>
#include <cmath>

#include "core/SysUtils.h"

namespace lds {

namespace {

// 0x00BBGGRR.
constexpr int32_t DefaultPalette[XLS_PALETTE_SIZE] = {
    0x000000,   0xFFFFFF,  0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,  // 0..7
    0x000000,   0xFFFFFF,  0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,  // 8..15
    0x000080,   0x008000,  0x800000, 0x008080, 0x800080, 0x808000, 0xC0C0C0, 0x808080,  // 16..23
    0xFF9999,   0x663399,  0xCCFFFF, 0xFFFFCC, 0x660066, 0x8080FF, 0xCC6600, 0xFFCCCC,  // 24..31
    0x800000,   0xFF00FF,  0x00FFFF, 0xFFFF00, 0x800080, 0x000080, 0x808000, 0xFF0000,  // 32..39
    0xFFCC00,   0xFFFFCC,  0xCCFFCC, 0x99FFFF, 0xFFCC99, 0xCC99FF, 0xFF99CC, 0x99CCFF,  // 40..47
    0xFF6633,   0xCCCC33,  0x00CC99, 0x00CCFF, 0x0099FF, 0x0066FF, 0x996666, 0x969696,  // 48..55
    0x663300,   0x669933,  0x003300, 0x003333, 0x003399, 0x663399, 0x993333, 0x333333,  // 56..63
    0x0F000000, 0x0F000000};

// Red is in the lowest byte, as RGBToHLS expects. ThemeColorRGB checks the index against the
// length 13, so both must change together.
constexpr int32_t ThemeColors[13] = {0xFFFFFF, 0x000000, 0xE1ECEE, 0x7D491F, 0xBD814F, 0x4D50C0, 0x59BB9B,
                                     0xA26480, 0xC6AC4B, 0x4696F7, 0xFF0000, 0x800080, 0x7F7F7F};

// The position is the error code: ErrorStrToCellError casts the index and CellErrorToErrorStr
// looks it up, so the order must follow TXlCellError. Entry 0 also serves codes out of range.
constexpr const char* ErrorTexts[9] = {"_ERROR_ERROR_", "#NULL!", "#DIV/0!", "#VALUE!",      "#REF!",
                                       "#NAME?",        "#NUM!",  "#N/A",    "#GETTING_DATA"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Decimal digits to a value, false when empty or beyond limit.
bool ParseDigits(std::string_view s, int64_t limit, int64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
    // Tested after each digit, so a long run of digits stops before the 64-bit value can overflow.
    // Leading zeros pass: 007 gives 7.
    if (value > limit) return false;
  }
  return true;
}

// Letters to a 0-based column, false for anything but A..Z or past the last column.
bool ParseLetters(std::string_view s, int32_t& col) {
  if (s.empty()) return false;
  int64_t sum = 0;
  for (char c : s) {
    if (!IsUpper(c)) return false;
    // Letters count from 1, not 0, so that A and AA differ: AB is 1 * 26 + 2 = 28, which becomes
    // column 27.
    sum = sum * 26 + (c - 'A' + 1);
    if (sum > XLS_MAXCOL + 1) return false;  // stop before the number can grow without bound
  }
  col = static_cast<int32_t>(sum - 1);
  return true;
}

// Halves round away from zero.
int RoundInt(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

void TXlPalette::Reset() {
  for (int i = 0; i < XLS_PALETTE_SIZE; ++i) entries_[size_t(i)] = DefaultPalette[i];
}

int32_t TXlPalette::DefaultEntry(int index) {
  return index >= 0 && index < XLS_PALETTE_SIZE ? DefaultPalette[index] : 0;
}

int32_t ThemeColorRGB(int index) { return index >= 0 && index < 13 ? ThemeColors[index] : 0; }

// Scans from the right end: digits, an optional dollar sign, letters, another optional dollar
// sign. For $B$12 it finds 12, sets rowAbs, finds B and sets colAbs, giving column 1 and row 11.
// The two flags are written even when the text is refused.
bool RefStrToColRowAbs(std::string_view text, int32_t& col, int32_t& row, bool& colAbs, bool& rowAbs) {
  colAbs = rowAbs = false;
  size_t end = text.size();
  size_t p = end;
  while (p > 0 && IsDigit(text[p - 1])) --p;
  std::string_view digits = text.substr(p, end - p);
  if (p > 0 && text[p - 1] == '$') {
    rowAbs = true;
    --p;
  }
  size_t letEnd = p;
  while (p > 0 && IsUpper(text[p - 1])) --p;
  std::string_view letters = text.substr(p, letEnd - p);
  if (p > 0 && text[p - 1] == '$') {
    colAbs = true;
    --p;
  }
  // Anything left over, such as a sheet name or a lower-case letter, makes the text invalid.
  if (p != 0) return false;
  int64_t r = 0;
  int32_t c = 0;
  // The limit is one above XLS_MAXROW because the text counts rows from 1; row 0 is refused for
  // the same reason.
  if (!ParseLetters(letters, c) || !ParseDigits(digits, int64_t(XLS_MAXROW) + 1, r) || r < 1) return false;
  col = c;
  row = static_cast<int32_t>(r - 1);
  return true;
}

bool RefStrToColRow(std::string_view text, int32_t& col, int32_t& row) {
  bool ca = false, ra = false;
  return RefStrToColRowAbs(text, col, row, ca, ra);
}

bool ColStrToCol(std::string_view text, int32_t& col) {
  // The dollar sign is optional and its presence is not reported: $C and C both give 2.
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  return ParseLetters(text, col);
}

bool RowStrToRow(std::string_view text, int32_t& row) {
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  int64_t r = 0;
  if (!ParseDigits(text, int64_t(XLS_MAXROW) + 1, r) || r < 1) return false;
  row = static_cast<int32_t>(r - 1);
  return true;
}

bool AreaStrToColRows(std::string_view text, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) {
  size_t bang = text.rfind('!');
  // Cuts at the last exclamation mark, so one inside the sheet name does no harm. Text that starts
  // with its only mark keeps it and then fails to parse.
  if (bang != std::string_view::npos && bang > 0) text.remove_prefix(bang + 1);
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    int32_t c = 0, r = 0;
    if (!RefStrToColRow(text, c, r)) return false;
    col1 = col2 = c;
    row1 = row2 = r;
    return true;
  }
  std::string_view a = text.substr(0, colon), b = text.substr(colon + 1);
  int32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  // Corners are passed on as written, without sorting: C4:B2 gives col1 = 2 and col2 = 1. The
  // column and row forms below refuse a reversed pair instead.
  if (RefStrToColRow(a, c1, r1) && RefStrToColRow(b, c2, r2)) {
    col1 = c1, row1 = r1, col2 = c2, row2 = r2;
    return true;
  }
  // Whole columns: B:D gives columns 1 to 3 and every row.
  if (ColStrToCol(a, c1) && ColStrToCol(b, c2)) {
    if (c2 < c1) return false;
    col1 = c1, col2 = c2, row1 = 0, row2 = XLS_MAXROW;
    return true;
  }
  // Whole rows: 2:5 gives rows 1 to 4 and every column. A mixed pair such as A:5 matches no form.
  if (RowStrToRow(a, r1) && RowStrToRow(b, r2)) {
    if (r2 < r1) return false;
    row1 = r1, row2 = r2, col1 = 0, col2 = XLS_MAXCOL;
    return true;
  }
  return false;
}

bool AreaStrToColRowsAbs(std::string_view text, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2,
                         bool& col1Abs, bool& row1Abs, bool& col2Abs, bool& row2Abs) {
  size_t colon = text.find(':');
  // Stricter than AreaStrToColRows: a colon is required, and sheet prefixes, whole columns and
  // whole rows are refused.
  if (colon == std::string_view::npos) return false;
  int32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  bool a1 = false, b1 = false, a2 = false, b2 = false;
  if (!RefStrToColRowAbs(text.substr(0, colon), c1, r1, a1, b1) ||
      !RefStrToColRowAbs(text.substr(colon + 1), c2, r2, a2, b2))
    return false;
  // Results are copied only once both corners have parsed, so a bad second corner leaves the
  // caller's values and flags alone.
  col1 = c1, row1 = r1, col2 = c2, row2 = r2;
  col1Abs = a1, row1Abs = b1, col2Abs = a2, row2Abs = b2;
  return true;
}

void AreaStrToCellArea(std::string_view text, TXLSCellArea& area) {
  // Cleared first, so empty or invalid text leaves the default area rather than the old one.
  ClearCellArea(area);
  if (text.empty()) return;
  if (text.find(':') != std::string_view::npos) {
    AreaStrToColRows(text, area.Col1, area.Row1, area.Col2, area.Row2);
  } else if (RefStrToColRow(text, area.Col1, area.Row1)) {
    area.Col2 = area.Col1;
    area.Row2 = area.Row1;
  }
}

std::string ColToColStr(int32_t col) {
  std::string s;
  if (col < 0) return s;
  if (col < 26) {
    s += char('A' + col);
  } else if (col < 702) {
    // The first letter has no zero, hence the - 1: column 26 gives AA and column 701 gives ZZ.
    s += char('A' + col / 26 - 1);
    s += char('A' + col % 26);
  } else {
    // 702 columns have one or two letters (26 + 676), and each first letter then covers 676.
    // Column 16383 leaves 15681, so b = 23 and a = 133, which gives XFD. Three letters reach up to
    // column 18277, ZZZ.
    int32_t b = (col - 702) / 676;
    int32_t a = col - 702 - 676 * b;
    s += char('A' + b);
    s += char('A' + a / 26);
    s += char('A' + a % 26);
  }
  return s;
}

// Widened before adding 1, so the largest 32-bit row cannot overflow.
std::string ColRowToRefStr(int32_t col, int32_t row) { return ColToColStr(col) + std::to_string(int64_t(row) + 1); }

std::string ColRowToRefStrAbs(int32_t col, int32_t row, bool colAbs, bool rowAbs) {
  std::string s;
  if (colAbs) s += '$';
  s += ColToColStr(col);
  if (rowAbs) s += '$';
  s += std::to_string(int64_t(row) + 1);
  return s;
}

std::string AreaToRefStr(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
  return ColRowToRefStr(col1, row1) + ":" + ColRowToRefStr(col2, row2);
}

std::string AreaToRefStrAbs(int32_t col1, int32_t row1, int32_t col2, int32_t row2, bool col1Abs, bool row1Abs,
                            bool col2Abs, bool row2Abs) {
  return ColRowToRefStrAbs(col1, row1, col1Abs, row1Abs) + ":" + ColRowToRefStrAbs(col2, row2, col2Abs, row2Abs);
}

std::string AreaToRefStrPacked(uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2) {
  // The top bit of each 16-bit column and 32-bit row is its absolute flag, and the masks strip it
  // from the number: column 0x8002 with row 0x80000004 gives $C$5.
  return AreaToRefStrAbs(int32_t(col1 & 0x7FFF), int32_t(row1 & 0x7FFFFFFF), int32_t(col2 & 0x7FFF),
                         int32_t(row2 & 0x7FFFFFFF), col1 & 0x8000, row1 & 0x80000000u, col2 & 0x8000,
                         row2 & 0x80000000u);
}

std::string CellAreaToAreaStr(const TXLSCellArea& a) {
  if (!CellAreaAssigned(a)) return {};
  // A negative second corner counts as a single cell, and so does an area whose corners are equal;
  // both are written without a colon.
  if (a.Col2 < 0 || a.Row2 < 0 || (a.Col1 == a.Col2 && a.Row1 == a.Row2)) return ColRowToRefStr(a.Col1, a.Row1);
  return AreaToRefStr(a.Col1, a.Row1, a.Col2, a.Row2);
}

void ClearCellArea(TXLSCellArea& area) { area = TXLSCellArea{}; }

void SetCellAreaCell(TXLSCellArea& area, int32_t col, int32_t row) { SetCellArea(area, col, row, col, row); }

void SetCellArea(TXLSCellArea& area, int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
  area.Col1 = col1;
  area.Row1 = row1;
  area.Col2 = col2;
  area.Row2 = row2;
}

TXLSCellArea CellAreaFromCell(int32_t col, int32_t row) { return CellAreaFromCoords(col, row, col, row); }

TXLSCellArea CellAreaFromCoords(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
  TXLSCellArea a;
  SetCellArea(a, col1, row1, col2, row2);
  return a;
}

// Only the first corner decides; the second may be negative, which CellAreaToAreaStr allows for.
bool CellAreaAssigned(const TXLSCellArea& area) { return area.Col1 >= 0 && area.Row1 >= 0; }

bool ValidColRow(int32_t col, int32_t row) { return col >= 0 && col <= XLS_MAXCOL && row >= 0 && row <= XLS_MAXROW; }

bool ValidArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
  // Each corner is checked by itself, so a reversed area still counts as valid.
  return ValidColRow(col1, row1) && ValidColRow(col2, row2);
}

bool ValidAreaRef(int32_t col1, int32_t row1, int32_t col2, int32_t row2) { return ValidArea(col1, row1, col2, row2); }

TXlCellError ErrorStrToCellError(std::string_view text) {
  for (int i = 0; i < 9; ++i)
    if (text == ErrorTexts[i]) return TXlCellError(i);
  return errUnknown;
}

std::string CellErrorToErrorStr(uint8_t value) {
  // Drops the top bit before the lookup: 0x82 and 0x02 both give #DIV/0!.
  value &= 0x7F;
  return ErrorTexts[value > errGettingData ? 0 : value];
}

int MaxOf3(int a, int b, int c) { return std::max(a, std::max(b, c)); }
int MinOf3(int a, int b, int c) { return std::min(a, std::min(b, c)); }

void RGBToHLS(int32_t rgb, int& h, int& l, int& s) {
  int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  int mx = MaxOf3(r, g, b), mn = MinOf3(r, g, b);
  l = (mx + mn) / 2;
  // Greys have no hue, and leaving here keeps d from being 0 in the divisions below.
  if (mx == mn) {
    h = 0;
    s = 0;
    return;
  }
  int d = mx - mn;
  // The divisor cannot be 0, as the channels differ here. The cap is needed because full
  // saturation comes out as 256: for pure green, 255 * 256 / 255.
  s = std::min(255, d * 256 / (l >= 128 ? 512 - (mx + mn) : mx + mn));
  int hh;
  if (r == mx)
    hh = ((g - b) * 256) / d;
  else if (g == mx)
    hh = ((b - r) * 256) / d + 512;
  else
    hh = ((r - g) * 256) / d + 1024;
  // Six sectors of 256 are scaled to one circle of 256, so pure green, 512, becomes 85. The mask
  // wraps negative hues of reds that lean to blue: -21 becomes 235.
  h = (hh / 6) & 0xFF;
}

int32_t HLSToRGB(int h, int l, int s) {
  if (s == 0) return l | (l << 8) | (l << 16);
  // m2 is the level of the strongest channel and m1 that of the weakest; both lie equally far from
  // l.
  int m2 = l >= 128 ? l + s - l * s / 256 : l * (s + 256) / 256;
  int m1 = 2 * l - m2;
  // One sixth of the hue circle carries a channel from m1 to m2, hence the factor 6 before the
  // division by 256.
  int g = (m2 - m1) * 6;
  // Level of one channel at its hue: rising up to 42, full up to 127, falling up to 170, then
  // lowest.
  auto v = [&](int hh) {
    int r;
    if (hh <= 42)
      r = m1 + (g * hh) / 256;
    else if (hh < 128)
      r = m2;
    else if (hh <= 170)
      r = m1 + ((170 - hh) * g) / 256;
    else
      r = m1;
    return std::clamp(r, 0, 255);
  };
  // Red and blue are read a third of the circle, 85 steps, to either side of green, wrapping at
  // the ends.
  int rh = h >= 172 ? h + 85 - 256 : h + 85;
  int bh = h <= 84 ? h - 85 + 256 : h - 85;
  return v(rh) | (v(h) << 8) | (v(bh) << 16);
}

// Moves the lightness towards 255: 100 with tint 0.4 gives 60 + 102 = 162.
int LightenByTint(int l, double tint) { return RoundInt(l * (1 - tint) + 255 * tint); }
// The tint is negative here: 100 with -0.25 gives 75.
int DarkenByTint(int l, double tint) { return RoundInt(l * (1 + tint)); }

int32_t CalcXlColorRGB(const TXlColor& color, const TXlPalette& palette) {
  if (color.ColorType & 0x80) return 0;
  switch (color.ColorType) {
    case xcIndexed: return palette.Get(color.Index);
    // Swaps red and blue and drops alpha: 0xFF112233 becomes 0x332211.
    case xcARGB: return int32_t(((color.ARGB & 0xFF) << 16) | (color.ARGB & 0xFF00) | ((color.ARGB >> 16) & 0xFF));
    case xcTheme: {
      int32_t rgb = ThemeColorRGB(color.Index);
      // An untinted colour skips the round trip, whose integer steps lose precision: 0x00FF00
      // would come back as 0x01FD01.
      if (color.Tint == 0) return rgb;
      int h = 0, l = 0, s = 0;
      RGBToHLS(rgb, h, l, s);
      l = color.Tint > 0 ? LightenByTint(l, color.Tint) : DarkenByTint(l, color.Tint);
      // A tint beyond -1 or 1 would push the lightness out of range, so it is clamped first.
      return HLSToRGB(h, std::clamp(l, 0, 255), s);
    }
    default: return 0;
  }
}

int32_t XlColorToRGB(const TXlColor& color, const TXlPalette& palette) { return CalcXlColorRGB(color, palette); }

TXlColor IndexToXlColor(int index, const TXlPalette& palette) {
  TXlColor c;
  c.ColorType = xcIndexed;
  if (index >= 0 && index <= 64) {
    c.Index = uint8_t(index);
    c.RGB = palette.Get(index);
  } else {
    // An index outside 0 to 64 is stored as 64 with no colour; the range check also keeps the cast
    // to one byte from cutting the number.
    c.Index = 64;
    c.RGB = XLS_PALETTE_NOCOLOR;
  }
  return c;
}

TXlColor RGBToXlColor(uint32_t value) {
  TXlColor c;
  c.ColorType = xcARGB;
  c.ARGB = value;
  c.RGB = int32_t(value);
  return c;
}

TXlColor AutoXlColor(int32_t rgb) {
  TXlColor c;
  c.ColorType = xcAutomatic;
  c.RGB = rgb;
  return c;
}

TXlColor ThemeXlColor(TXlClrSchemeColor scheme, double tint) {
  TXlColor c;
  c.ColorType = xcTheme;
  c.Index = scheme;
  c.Tint = tint;
  c.RGB = ThemeColorRGB(scheme);
  return c;
}

bool XlColorEqual(const TXlColor& a, const TXlColor& b) {
  // Compares the full type, top bit included. Below, only the fields that define each type count;
  // the stored RGB is ignored.
  if (a.ColorType != b.ColorType) return false;
  switch (a.ColorType & 0x7F) {
    case xcAutomatic: return true;
    case xcIndexed: return a.Index == b.Index;
    case xcARGB: return a.ARGB == b.ARGB;
    case xcTheme: return a.Index == b.Index && std::fabs(a.Tint - b.Tint) < 1e-4;
    default: return false;
  }
}

int32_t XlColorHash(const TXlColor& c) {
  // Unsigned, so that a large ARGB value or a negative tint wraps instead of overflowing.
  uint32_t t = c.ColorType;
  switch (c.ColorType & 0x7F) {
    case xcAutomatic: return 1;
    case xcIndexed: return int32_t(t + c.Index);
    case xcARGB: return int32_t(t + c.ARGB);
    case xcTheme: return int32_t(t + c.Index + uint32_t(std::lround(c.Tint * 10000)));
    default: return int32_t(t);
  }
}

std::string XlColorDebugText(const TXlColor& c) {
  switch (c.ColorType & 0x7F) {
    case xcAutomatic: return "Color type: Auto";
    case xcIndexed: return "Color type: Indexed: " + std::to_string(c.Index);
    case xcARGB: return "Color type: RGB: ARGB: " + Format("%.8X", c.ARGB);
    case xcTheme: return "Color type: Theme: " + std::to_string(c.Index) + " Tint: " + FormatFixed(c.Tint, 2);
    default: return "Color type: !UNASSIGNED!";
  }
}

uint8_t PtgToRefClass(uint8_t id) {
  // Ids from 0x80 up have no class bits to change and are returned as they are.
  if (id >= 0x80) return id;
  // Replaces the class bits with 0x20: 0x44 and 0x64 both become 0x24. Ids without the 0x40 bit,
  // such as 0x24 or 0x04, come back unchanged.
  if (id & 0x40) return uint8_t((id & 0x3F) | 0x20);
  return uint8_t(id & 0x3F);
}

}  // namespace lds
