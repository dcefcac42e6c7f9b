// The style sheet of a workbook: number formats, fonts, fills, borders, cell formats (XFs), cell styles,
// differential formats, table styles, colours, and the editor that counts usage and compacts the lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workbook/XLSUtils.h"
#include "workbook/XlCommon.h"
#include "workbook/XlUtils.h"

namespace lds {

class TXlDataStyleSheet;
class TXlXF;

constexpr int XLS_BUILTIN_NUMFMT_COUNT = 50;
constexpr int32_t XLS_MAX_NUMFMT_ID = 65535;

/// Text of a built-in number format id (0..49), empty for ids without text.
std::string BuiltInNumFmtText(int id);
/// Built-in formats whose text depends on the user's locale (East Asian dates and numbers): files refer to
/// them by id without storing them.
constexpr bool IsLocaleBuiltInNumFmt(int id) { return (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

/// A number format; its Index is the format id. An empty text means General.
class TXlNumberFormat : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlNumberFormat"; }
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;
  std::string DebugText(int level) const override;

  const std::string& GetValue() const { return value_; }
  void SetValue(std::string v) {
    value_ = std::move(v);
    InvalidateHash();
  }
  bool HasValue() const { return !value_.empty(); }
  bool IsCustom() const;
  void Assign(const TXlNumberFormat& src);

  bool BuiltInReplaced = false;

private:
  std::string value_;
};

enum TXlFontStyle : uint8_t { xfsBold, xfsItalic, xfsStrikeOut, xfsOutline, xfsShadow, xfsCondense, xfsExtend };
/// A set of TXlFontStyle, bit 0 = bold.
using TXlFontStyles = uint8_t;
constexpr TXlFontStyles FontStyleBit(TXlFontStyle s) { return TXlFontStyles(1u << s); }
enum TXlUnderline : uint8_t { xulNone, xulSingle, xulDouble, xulSingleAccount, xulDoubleAccount };
enum TXlSubSuperscript : uint8_t { xssNone, xssSuperscript, xssSubscript };

/// The font record handed to text measuring (height in twentieths of a point).
struct TXlLogFont {
  int32_t Height = 0;
  int32_t Weight = 0;
  bool Italic = false;
  bool StrikeOut = false;
  bool Underline = false;
  uint8_t CharSet = 0;
  std::array<char16_t, 32> FaceName{};
};

class TXlFont : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlFont"; }
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;
  std::string DebugText(int level) const override;
  void Assign(const TXlFont& src);

  const std::string& GetName() const { return name_; }
  void SetName(std::string v) { name_ = std::move(v), InvalidateHash(); }
  int32_t GetCharset() const { return charset_; }
  void SetCharset(int32_t v) { charset_ = v, InvalidateHash(); }
  int32_t GetFamily() const { return family_; }
  void SetFamily(int32_t v) { family_ = v, InvalidateHash(); }
  TXlFontStyles GetStyle() const { return style_; }
  void SetStyle(TXlFontStyles v) { style_ = v, InvalidateHash(); }
  TXlUnderline GetUnderline() const { return underline_; }
  void SetUnderline(TXlUnderline v) { underline_ = v, InvalidateHash(); }
  TXlSubSuperscript GetSubSuperscript() const { return subSuper_; }
  void SetSubSuperscript(TXlSubSuperscript v) { subSuper_ = v, InvalidateHash(); }
  const TXlColor& GetColor() const { return color_; }
  TXlColor& ColorRef() { return color_; }
  void SetColor(const TXlColor& v) { color_ = v, InvalidateHash(); }
  double GetSize() const { return size_; }
  void SetSize(double v);
  uint8_t GetScheme() const { return scheme_; }
  void SetScheme(uint8_t v) { scheme_ = v, InvalidateHash(); }

  /// Fills the font record; the resolved RGB of the colour goes to `rgb`.
  void CopyToLogFont(TXlLogFont& lf, int32_t& rgb, const TXlPalette& palette) const;

private:
  std::string name_;
  int32_t charset_ = 0;
  int32_t family_ = 0;
  TXlFontStyles style_ = 0;
  TXlUnderline underline_ = xulNone;
  TXlSubSuperscript subSuper_ = xssNone;
  TXlColor color_;
  double size_ = 0;
  uint8_t scheme_ = 0;
};

enum TXlFillPattern : uint8_t {
  efpNone,
  efpSolid,
  efpMediumGray,
  efpDarkGray,
  efpLightGray,
  efpDarkHorizontal,
  efpDarkVertical,
  efpDarkDown,
  efpDarkUp,
  efpDarkGrid,
  efpDarkTrellis,
  efpLightHorizontal,
  efpLightVertical,
  efpLightDown,
  efpLightUp,
  efpLightGrid,
  efpLightTrellis,
  efpGray125,
  efpGray0625
};

struct TXlGradientStop {
  TXlColor Color;
  double Position = 0;
};

class TXlGradientFill : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlGradientFill"; }
  bool Equal(const TXLSStyleObject& other) const override;
  void Assign(const TXlGradientFill& src);
  void SetLeft(double v) { Left = v, LeftAssigned = true; }
  void SetRight(double v) { Right = v, RightAssigned = true; }
  void SetTop(double v) { Top = v, TopAssigned = true; }
  void SetBottom(double v) { Bottom = v, BottomAssigned = true; }

  std::vector<TXlGradientStop> Stops;
  uint8_t GradientType = 0;
  double Degree = 0, Left = 0, Right = 0, Top = 0, Bottom = 0;
  bool LeftAssigned = false, RightAssigned = false, TopAssigned = false, BottomAssigned = false;
};

class TXlFill : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlFill"; }
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;
  std::string DebugText(int level) const override;
  void Assign(const TXlFill& src);
  void SetIsGradient(bool v);
  bool IsGradient() const { return Gradient != nullptr; }

  std::unique_ptr<TXlGradientFill> Gradient;
  TXlFillPattern PatternType = efpNone;
  TXlColor FgColor;
  TXlColor BgColor;
};

enum TXlCellBorderStyle : uint8_t {
  cbsNone,
  cbsThin,
  cbsMedium,
  cbsDashed,
  cbsDotted,
  cbsThick,
  cbsDouble,
  cbsHair,
  cbsMediumDashed,
  cbsDashDot,
  cbsMediumDashDot,
  cbsDashDotDot,
  cbsMediumDashDotDot,
  cbsSlantedDashDot
};

struct TXlBorderPr {
  TXlCellBorderStyle Style = cbsNone;
  TXlColor Color;
};

enum TXlBorderSide : uint8_t { xbsLeft, xbsTop, xbsRight, xbsBottom, xbsDiagonal, xbsHorizontal, xbsVertical };

class TXlBorder : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlBorder"; }
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;
  std::string DebugText(int level) const override;
  void Assign(const TXlBorder& src);

  uint8_t Options = 0;  ///< bit 0 diagonal down, bit 1 diagonal up, bit 2 outline
  std::array<TXlBorderPr, 7> Sides;
};

class TXlCellAlignment {
public:
  virtual ~TXlCellAlignment() = default;
  virtual const char* ClassName() const { return "TXlCellAlignment"; }
  int32_t GetHash() const;
  bool Equal(const TXlCellAlignment& o) const;
  void Assign(const TXlCellAlignment& src);

  uint8_t HorizAlignment = 0;
  uint8_t VertAlignment = 2;
  int32_t Rotation = 0;
  uint8_t Options = 0;  ///< bit 0 wrap text, bit 1 shrink to fit, bit 2 justify last line
  int32_t Indent = 0;
  int32_t RelativeIndent = 0;
  uint8_t ReadingOrder = 0;
};

/// A cell format; cells store its Index.
class TXlXF : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlXF"; }
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;
  std::string DebugText(int level) const override;
  void Assign(const TXlXF& src);

  TXlCellAlignment& GetAlignment() { return alignment_; }
  const TXlCellAlignment& GetAlignment() const { return alignment_; }
  uint8_t GetProtection() const { return protection_; }
  void SetProtection(uint8_t v) { protection_ = v, InvalidateHash(); }
  TXlNumberFormat* GetNumFmt() const { return numFmt_; }
  void SetNumFmt(TXlNumberFormat* v) { numFmt_ = v; }
  TXlFont* GetFont() const { return font_; }
  void SetFont(TXlFont* v) { font_ = v; }
  TXlFill* GetFill() const { return fill_; }
  void SetFill(TXlFill* v) { fill_ = v; }
  TXlBorder* GetBorder() const { return border_; }
  void SetBorder(TXlBorder* v) { border_ = v; }
  TXlXF* GetStyleXF() const { return styleXF_; }
  void SetStyleXF(TXlXF* v) { styleXF_ = v == this ? nullptr : v; }
  uint8_t GetApply() const { return apply_; }
  void SetApply(uint8_t v) { apply_ = v; }
  bool GetQuotePrefix() const { return quotePrefix_; }
  void SetQuotePrefix(bool v) { quotePrefix_ = v, InvalidateHash(); }
  bool GetPivotButton() const { return pivotButton_; }
  void SetPivotButton(bool v) { pivotButton_ = v, InvalidateHash(); }
  bool IsDefault() const { return Index == 0; }

  /// Type-and-protection word of an XF read from an XLS file, written back as read (0: made here).
  uint16_t BIFFTypeProt = 0;

private:
  TXlCellAlignment alignment_;
  uint8_t protection_ = 1;
  TXlNumberFormat* numFmt_ = nullptr;
  TXlFont* font_ = nullptr;
  TXlBorder* border_ = nullptr;
  TXlFill* fill_ = nullptr;
  TXlXF* styleXF_ = nullptr;
  uint8_t apply_ = 0;
  bool quotePrefix_ = false;
  bool pivotButton_ = false;
};

class TXlCellStyle : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlCellStyle"; }
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;

  int32_t BuiltInId = -1;  ///< -1: a style of the workbook's own, 0: Normal
  bool CustomBuiltIn = false;
  bool Hidden = false;
  int32_t Level = 0;
  std::string Name;
  TXlXF* XF = nullptr;  ///< its cell-style XF, not owned
};

class TXlDXF : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlDXF"; }
  void CalcHash() override;
  /// Comparing differential formats is not supported; raises.
  bool Equal(const TXLSStyleObject& other) const override;
  TXlFont* AddFont();
  TXlNumberFormat* AddNumFmt();
  TXlFill* AddFill();
  TXlBorder* AddBorder();
  TXlCellAlignment* AddAlignment();

  std::unique_ptr<TXlFont> Font;
  std::unique_ptr<TXlNumberFormat> NumFmt;
  std::unique_ptr<TXlFill> Fill;
  std::unique_ptr<TXlBorder> Border;
  std::unique_ptr<TXlCellAlignment> Alignment;
  int32_t Protection = 0;  ///< bit 0 locked, bit 1 hidden, bit 2 set by the format (0: protection left alone)
};

struct TXlTableStyleElement {
  uint8_t ElementType = 255;
  int32_t Size = 1;
  TXlDXF* DXF = nullptr;  ///< not owned
};

class TXlTableStyle : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlTableStyle"; }
  /// Hashing and comparing table styles are not supported; raise.
  void CalcHash() override;
  bool Equal(const TXLSStyleObject& other) const override;

  std::string Name;
  bool Pivot = true;
  bool Table = true;
  std::vector<TXlTableStyleElement> Elements;
};

class TXlColorObj : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlColorObj"; }
  void CalcHash() override { Hash = XlColorHash(Color); }
  bool Equal(const TXLSStyleObject& other) const override;
  TXlColor Color;
};

class TXlIndexColorObj : public TXLSStyleObject {
public:
  const char* ClassName() const override { return "TXlIndexColorObj"; }
  void CalcHash() override { Hash = RGB; }
  bool Equal(const TXLSStyleObject& other) const override;
  int32_t RGB = 0;
};

class TXlNumberFormats : public TXLSStyleList<TXlNumberFormat> {
public:
  explicit TXlNumberFormats(TXlDataStyleSheet* owner) : owner_(owner) {}
  const char* ClassName() const override { return "TXlNumberFormats"; }
  void AddDefaults() override;
  /// Sets the text of a format id; ids above 65535 (or negative) are refused with a warning.
  void SetNumFmt(const std::string& text, int32_t id);
  TXlNumberFormat* AddNumFmt(const std::string& text, bool isDefault);
  TXlNumberFormat* GetDefaultNumFmt() const { return GetItems(0); }

private:
  TXlDataStyleSheet* owner_;
};

class TXlFonts : public TXLSStyleList<TXlFont> {
public:
  const char* ClassName() const override { return "TXlFonts"; }
  void AddDefaults() override;
  TXlFont* AddFont(std::unique_ptr<TXlFont> font);
  TXlFont* Find(const TXlFont& font) const;
  TXlFont* AddCommentFont(bool bold);
  TXlFont* GetDefaultFont() const { return GetItems(0); }
  /// Font metrics are fixed: 96 dpi, widest digit 7 px for the default font.
  void MeasureDefaultFont();
  int32_t DefaultDigitWidth() const { return digitWidth_; }
  int32_t DefaultFontHeight() const { return fontHeight_; }

private:
  int32_t digitWidth_ = 7;
  int32_t fontHeight_ = -15;
};

class TXlFills : public TXLSStyleList<TXlFill> {
public:
  const char* ClassName() const override { return "TXlFills"; }
  void AddDefaults() override;
  TXlFill* GetDefaultFill() const { return GetItems(0); }
};

class TXlBorders : public TXLSStyleList<TXlBorder> {
public:
  const char* ClassName() const override { return "TXlBorders"; }
  void AddDefaults() override;
  TXlBorder* GetDefaultBorder() const { return GetItems(0); }
};

class TXlCellStyles : public TXLSStyleList<TXlCellStyle> {
public:
  const char* ClassName() const override { return "TXlCellStyles"; }
  void AddDefaults() override;
  TXlCellStyle* Find(const std::string& name) const;
  /// The style of that built-in id, else nullptr.
  TXlCellStyle* FindBuiltIn(int32_t id) const;
  TXlCellStyle* FindOrAdd(const std::string& name);
};

class TXlDXFs : public TXLSStyleList<TXlDXF> {
public:
  const char* ClassName() const override { return "TXlDXFs"; }
};

class TXlTableStyles : public TXLSStyleList<TXlTableStyle> {
public:
  const char* ClassName() const override { return "TXlTableStyles"; }
  void Clear() override {
    items_.clear();
    DefaultTableStyle.clear();
    DefaultPivotStyle.clear();
  }
  std::string DefaultTableStyle;
  std::string DefaultPivotStyle;
};

class TXlColorObjs : public TXLSStyleList<TXlColorObj> {
public:
  const char* ClassName() const override { return "TXlColorObjs"; }
  TXlColorObj* AddColor(const TXlColor& color);
};

class TXlIndexColorObjs : public TXLSStyleList<TXlIndexColorObj> {
public:
  const char* ClassName() const override { return "TXlIndexColorObjs"; }
};

class TXlXFs : public TXLSStyleList<TXlXF> {
public:
  explicit TXlXFs(TXlDataStyleSheet* styleSheet) : styleSheet_(styleSheet) {}
  const char* ClassName() const override { return "TXlXFs"; }
  void AddDefaults() override;
  int AddXF(std::unique_ptr<TXlXF> xf);
  TXlXF* GetDefaultXF() const { return GetItems(0); }
  /// Frees the XF and leaves nil in its slot.
  void ClearSlot(TXlXF* xf);

private:
  TXlDataStyleSheet* styleSheet_;
};

/// A rich-text run: first character (0-based) and a font of the style sheet (not owned).
struct TXlFontRun {
  int32_t Index = 0;
  TXlFont* Font = nullptr;
};

/// Counts the users of every XF and its parts and removes unused entries before a write.
class TXlXFEditor {
public:
  explicit TXlXFEditor(TXlDataStyleSheet* styleSheet);
  virtual ~TXlXFEditor();
  virtual const char* ClassName() const { return "TXlXFEditor"; }

  void UseXF(TXlXF* xf);
  void UseXFIndex(int index);
  TXlXF* UseDefaultXF();
  void ReleaseXF(TXlXF* xf);
  void ReleaseXFIndex(int index);
  TXlFont* UseFont(const TXlFont& font);
  void UseFontRuns(const std::vector<TXlFontRun>& runs);
  void ReleaseFontRuns(const std::vector<TXlFontRun>& runs);
  void ReleaseFontRunArray(const TXlFontRun* runs, int count);
  void MarkDefault(TXLSStyleObjectList& list);
  void MarkAllDefault();
  void Compact();
  void CompactList(TXLSStyleObjectList& list);

  int CallCounter = 0;
  TXlXF& WorkXF() { return *workXF_; }

private:
  /// True when a cell or style XF that stays still points at the entry.
  bool IsReferencedByXF(const TXLSStyleObject* part, bool survivorsOnly) const;
  void ReleaseRunFont(TXlFont* font);

  TXlDataStyleSheet* styleSheet_;
  std::unique_ptr<TXlXF> workXF_;
  std::unique_ptr<TXlNumberFormat> workNumFmt_;
  std::unique_ptr<TXlFont> workFont_;
  std::unique_ptr<TXlFill> workFill_;
  std::unique_ptr<TXlBorder> workBorder_;
};

/// Every formatting entry of a workbook, and its indexed-colour palette.
class TXlDataStyleSheet {
public:
  explicit TXlDataStyleSheet(TXLSErrorManager* errors = nullptr);
  virtual ~TXlDataStyleSheet();
  virtual const char* ClassName() const { return "TXlDataStyleSheet"; }

  void Clear();
  /// Resolves indexed colours of fills, recent colours and fonts through the palette again.
  void UpdateIndexColors();
  /// Compacts the lists and renumbers them so that every Index is a position.
  void BeforeWrite();
  /// Points every XF of the list at part 0 of each list, without parent.
  void ResetXF(TXlXFs& xfs);
  /// Index of a cell XF that is XF `baseIndex` (XF 0 when there is none) with the number format `text`: an
  /// equal one when the list has it, else a new one; a new format text gets an id from 164 on, which no
  /// reader takes for a built-in format.
  int FindOrAddNumFmtXF(const std::string& text, int baseIndex = 0);
  /// 96 dpi unless the owner's event answers.
  void GetPixelsPerInch(int& horizontal, int& vertical) const;

  TXlXFs XFs{this};
  TXlDXFs DXFs;
  TXlXFs StyleXFs{this};
  TXlNumberFormats NumFmts{this};
  TXlFonts Fonts;
  TXlFills Fills;
  TXlBorders Borders;
  TXlCellStyles CellStyles;
  TXlTableStyles TableStyles;
  TXlColorObjs MRUColors;
  TXlIndexColorObjs IndexColors;
  std::unique_ptr<TXlXFEditor> XFEditor;

  TXlPalette Palette;
  TXLSErrorManager* Errors = nullptr;  ///< not owned; may be nil
  std::function<void(int& horizontal, int& vertical)> OnPixelsPerInch;
};

}  // namespace lds
