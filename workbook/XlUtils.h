// Cell reference text, cell error texts, colours with their palette, and the model's shared enumerations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lds {

constexpr int32_t XLS_MAXCOL = 16383;
constexpr int32_t XLS_MAXROW = 1048575;

/// A cell area, 0-based; all -1 = no area.
struct TXLSCellArea {
  int32_t Row1 = -1;
  int32_t Row2 = -1;
  int32_t Col1 = -1;
  int32_t Col2 = -1;
  bool operator==(const TXLSCellArea&) const = default;
};

enum TExcelVersion : uint8_t {
  xvNone,
  xvExcelUnknown,
  xvExcel21,
  xvExcel30,
  xvExcel40,
  xvExcel50,
  xvExcel97,
  xvExcel2007
};

enum TXLSCellType : uint8_t {
  xctNone,
  xctBlank,
  xctBoolean,
  xctError,
  xctString,
  xctFloat,
  xctFloatFormula,
  xctStringFormula,
  xctBooleanFormula,
  xctErrorFormula
};

enum TXlCellError : uint8_t { errUnknown, errNull, errDiv0, errValue, errRef, errName, errNum, errNA, errGettingData };

enum TXlClrSchemeColor : uint8_t {
  cscLt1,
  cscDk1,
  cscLt2,
  cscDk2,
  cscAccent1,
  cscAccent2,
  cscAccent3,
  cscAccent4,
  cscAccent5,
  cscAccent6,
  cscHLink,
  cscFolHLink,
  cscExtList
};

/// Low 7 bits of a colour's type byte.
enum TXlColorType : uint8_t { xcAutomatic, xcIndexed, xcARGB, xcTheme, xcUnassigned };

/// A colour value: resolved RGB (0x00BBGGRR), tint, type, palette or theme index, ARGB (0xAARRGGBB).
struct TXlColor {
  int32_t RGB = 0;
  double Tint = 0;
  uint8_t ColorType = xcAutomatic;
  uint8_t Index = 0;
  uint32_t ARGB = 0;
};

constexpr int XLS_PALETTE_SIZE = 66;
constexpr int32_t XLS_PALETTE_NOCOLOR = int32_t(0xF0000000u);

/// The indexed-colour table of one workbook (0x00BBGGRR, indexes 0..65), starting from the defaults.
class TXlPalette {
public:
  TXlPalette() { Reset(); }
  void Reset();
  int32_t Get(int index) const { return index >= 0 && index < XLS_PALETTE_SIZE ? entries_[size_t(index)] : 0; }
  void Set(int index, int32_t rgb) {
    if (index >= 0 && index < XLS_PALETTE_SIZE) entries_[size_t(index)] = rgb;
  }
  static int32_t DefaultEntry(int index);

private:
  std::array<int32_t, XLS_PALETTE_SIZE> entries_{};
};

/// Texts of boolean cells.
constexpr const char* XlBooleanTrueText = "TRUE";
constexpr const char* XlBooleanFalseText = "FALSE";

/// Theme colour table entry (0x00BBGGRR) of a scheme colour.
int32_t ThemeColorRGB(int index);

// Reference text. None of these raise; malformed text or values outside the sheet give false.
bool RefStrToColRow(std::string_view text, int32_t& col, int32_t& row);
bool RefStrToColRowAbs(std::string_view text, int32_t& col, int32_t& row, bool& colAbs, bool& rowAbs);
bool ColStrToCol(std::string_view text, int32_t& col);
bool RowStrToRow(std::string_view text, int32_t& row);
bool AreaStrToColRows(std::string_view text, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2);
bool AreaStrToColRowsAbs(std::string_view text, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2,
                         bool& col1Abs, bool& row1Abs, bool& col2Abs, bool& row2Abs);
/// Empty text gives all -1; the parse result is not reported.
void AreaStrToCellArea(std::string_view text, TXLSCellArea& area);
std::string ColToColStr(int32_t col);
std::string ColRowToRefStr(int32_t col, int32_t row);
std::string ColRowToRefStrAbs(int32_t col, int32_t row, bool colAbs, bool rowAbs);
std::string AreaToRefStr(int32_t col1, int32_t row1, int32_t col2, int32_t row2);
std::string AreaToRefStrAbs(int32_t col1, int32_t row1, int32_t col2, int32_t row2, bool col1Abs, bool row1Abs,
                            bool col2Abs, bool row2Abs);
/// Absolute flags in bit 15 of each column and bit 31 of each row.
std::string AreaToRefStrPacked(uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2);
std::string CellAreaToAreaStr(const TXLSCellArea& area);

void ClearCellArea(TXLSCellArea& area);
void SetCellAreaCell(TXLSCellArea& area, int32_t col, int32_t row);
void SetCellArea(TXLSCellArea& area, int32_t col1, int32_t row1, int32_t col2, int32_t row2);
TXLSCellArea CellAreaFromCell(int32_t col, int32_t row);
TXLSCellArea CellAreaFromCoords(int32_t col1, int32_t row1, int32_t col2, int32_t row2);
bool CellAreaAssigned(const TXLSCellArea& area);
bool ValidColRow(int32_t col, int32_t row);
bool ValidArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2);
bool ValidAreaRef(int32_t col1, int32_t row1, int32_t col2, int32_t row2);

// Cell errors.
TXlCellError ErrorStrToCellError(std::string_view text);
std::string CellErrorToErrorStr(uint8_t value);

// Colours.
int32_t CalcXlColorRGB(const TXlColor& color, const TXlPalette& palette);
int32_t XlColorToRGB(const TXlColor& color, const TXlPalette& palette);
TXlColor IndexToXlColor(int index, const TXlPalette& palette);
TXlColor RGBToXlColor(uint32_t value);
TXlColor AutoXlColor(int32_t rgb);
TXlColor ThemeXlColor(TXlClrSchemeColor scheme, double tint);
bool XlColorEqual(const TXlColor& a, const TXlColor& b);
int32_t XlColorHash(const TXlColor& color);
void RGBToHLS(int32_t rgb, int& h, int& l, int& s);
int32_t HLSToRGB(int h, int l, int s);
int LightenByTint(int l, double tint);
int DarkenByTint(int l, double tint);
int MaxOf3(int a, int b, int c);
int MinOf3(int a, int b, int c);
/// Diagnostic text of a colour.
std::string XlColorDebugText(const TXlColor& color);

/// Value- and array-class formula token ids become reference-class ids.
uint8_t PtgToRefClass(uint8_t id);

}  // namespace lds
