/*
 * Implements the entries and lists of a workbook's style sheet and the counting that decides which
 * of them may go. Number formats, fonts, fills and borders live in their own lists; an XF only
 * points into them, so one part can serve many XFs. TXlXFEditor counts the users of XFs and their
 * parts, and Compact removes fonts, fills, borders and XFs that are no longer needed. The part
 * lists must be filled before the XF list, whose default entry points at their first entries.
 * BeforeWrite compacts first and updates the indexes afterwards.
 */
#include "workbook/XlDataStyleSheet.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/WideText.h"

namespace lds {

namespace {

// The position is the format id, so 9 gives 0%; a null stands for an id without a text here. The
// escaped question marks keep the compiler from reading a trigraph.
const char* const BuiltInNumFmts[XLS_BUILTIN_NUMFMT_COUNT] = {nullptr,
                                                              "0",
                                                              "0.00",
                                                              "#,##0",
                                                              "#,##0.00",
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              "0%",
                                                              "0.00%",
                                                              "0.00E+00",
                                                              "# ?/?",
                                                              "# ?\?/?\?",
                                                              "m/d/yy",
                                                              "d-mmm-y",
                                                              "d-mmm",
                                                              "mmmm-yy",
                                                              "h:mm AM/PM",
                                                              "h:mm:ss AM/PM",
                                                              "h:mm",
                                                              "h:mm:SS",
                                                              "m/d/yy h:mm",
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              "_(#,##0_);(#,##0)",
                                                              "_(#,##0_);[Red](#,##0)",
                                                              "_(#,##0.00_);(#,##0.00)",
                                                              "_(#,##0.00_);[Red](#,##0.00)",
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              "mm:ss",
                                                              "[h]:mm:ss",
                                                              "mm:ss.0",
                                                              "# #0.0E+0",
                                                              "@"};

// The names follow the numeric values of PatternType, which indexes them, so their order must not
// change.
const char* const PatternNames[] = {"None",           "Solid",           "MediumGray",    "DarkGray",  "LightGray",
                                    "DarkHorizontal", "DarkVertical",    "DarkDown",      "DarkUp",    "DarkGrid",
                                    "DarkTrellis",    "LightHorizontal", "LightVertical", "LightDown", "LightUp",
                                    "LightGrid",      "LightTrellis",    "Gray125",       "Gray0625"};
const char* const BorderStyleNames[] = {
    "None",         "Thin",    "Medium",        "Dashed",     "Dotted",           "Thick",         "Double", "Hair",
    "MediumDashed", "DashDot", "MediumDashDot", "DashDotDot", "MediumDashDotDot", "SlantedDashDot"};
const char* const SideNames[] = {"Left", "Top", "Right", "Bottom", "Diagonal", "Horizontal", "Vertical"};
const char* const FontStyleNames[] = {"Bold", "Italic", "StrikeOut", "Outline", "Shadow", "Condense", "Extend"};
const char* const UnderlineNames[] = {"None", "Single", "Double", "SingleAccount", "DoubleAccount"};

uint32_t TextCRC(const std::string& s) {
  std::string bytes = Utf8ToUtf16LEBytes(s);
  return CalcCRC32(bytes.data(), int64_t(bytes.size()));
}

std::string Line(int level, const std::string& s) { return IndentText(level) + s + "\n"; }

}  // namespace

std::string BuiltInNumFmtText(int id) {
  if (id < 0 || id >= XLS_BUILTIN_NUMFMT_COUNT || !BuiltInNumFmts[id]) return {};
  return BuiltInNumFmts[id];
}

// ---- number formats

void TXlNumberFormat::CalcHash() { Hash = int32_t(TextCRC(value_)); }

bool TXlNumberFormat::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlNumberFormat*>(&other);
  return o && o->value_ == value_;
}

std::string TXlNumberFormat::DebugText(int level) const { return Line(level, value_.empty() ? "@" : value_); }

// Index serves as the format id here. At Index 9 the text 0% is built in, while 0.0% is custom; an
// empty text is never custom.
bool TXlNumberFormat::IsCustom() const {
  if (value_.empty()) return false;
  return Index >= XLS_BUILTIN_NUMFMT_COUNT || value_ != BuiltInNumFmtText(Index);
}

void TXlNumberFormat::Assign(const TXlNumberFormat& src) {
  if (!Default) SetValue(src.value_);
}

// Ids without a text get an empty entry too, because the position of an entry has to equal its id.
void TXlNumberFormats::AddDefaults() {
  for (int i = 0; i < XLS_BUILTIN_NUMFMT_COUNT; ++i) {
    auto* f = Add();
    f->SetValue(BuiltInNumFmtText(i));
    f->Default = true;
  }
}

void TXlNumberFormats::SetNumFmt(const std::string& text, int32_t id) {
  if (id < 0 || id > XLS_MAX_NUMFMT_ID) {
    // A damaged file must not make us allocate a table of billions of entries.
    if (owner_ && owner_->Errors) owner_->Errors->Warning(std::to_string(id), XLSERR_NUMFMT_ID_RANGE);
    return;
  }
  if (id < XLS_BUILTIN_NUMFMT_COUNT) {
    while (Count() <= id) Add();
    auto* f = GetItems(id);
    f->SetValue(text);
    f->BuiltInReplaced = true;
    return;
  }
  // The list is filled up to one entry past the id: with 50 entries and id 164, n is 116 and the
  // last position is 165. Setting id 165 next adds a single entry.
  if (id >= Count() - 1) {
    int n = id - Count() + 2;
    for (int i = 0; i < n; ++i) Add();
  }
  GetItems(id)->SetValue(text);
}

TXlNumberFormat* TXlNumberFormats::AddNumFmt(const std::string& text, bool isDefault) {
  auto* f = Add();
  f->SetValue(text);
  f->Default = isDefault;
  return f;
}

// ---- fonts

void TXlFont::SetSize(double v) {
  size_ = v;
  InvalidateHash();
  // The metrics kept by the font list come from font 0, so they are measured again once its new
  // size is stored. A font outside a list has no Owner and is left out. The cast needs the owning
  // list to be a TXlFonts.
  if (Index == 0 && Owner && v > 0) static_cast<TXlFonts*>(Owner)->MeasureDefaultFont();
}

// The fields are added up, so bold without underline and plain with a single underline, each
// adding 1, share a hash; only Equal tells such fonts apart. A size of 10.5 goes in as 1050.
void TXlFont::CalcHash() {
  uint32_t h = 0;
  for (char16_t u : Utf8ToUtf16(name_)) h += u;
  h += uint32_t(charset_) + uint32_t(family_) + style_ + underline_ + subSuper_ + uint32_t(XlColorHash(color_)) +
       uint32_t(std::llround(size_ * 100)) + scheme_;
  Hash = int32_t(h);
}

bool TXlFont::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlFont*>(&other);
  if (!o) return false;
  return SameText(name_, o->name_) && charset_ == o->charset_ && family_ == o->family_ && style_ == o->style_ &&
         underline_ == o->underline_ && subSuper_ == o->subSuper_ && XlColorEqual(color_, o->color_) &&
         size_ == o->size_ && scheme_ == o->scheme_;
}

// Index, Owner, Usage and Default describe the place in a list, not the look of the font, so they
// stay as they are.
void TXlFont::Assign(const TXlFont& s) {
  name_ = s.name_, charset_ = s.charset_, family_ = s.family_, style_ = s.style_, underline_ = s.underline_;
  subSuper_ = s.subSuper_, color_ = s.color_, size_ = s.size_, scheme_ = s.scheme_;
  InvalidateHash();
}

std::string TXlFont::DebugText(int level) const {
  std::string s = Line(level, "Name   : " + name_) + Line(level, "Size   : " + FloatToStrGeneral(size_)) +
                  Line(level, "CharSet: " + std::to_string(charset_)) +
                  Line(level, "Family : " + std::to_string(family_));
  std::string st = "Style  :";
  for (int i = 0; i < 7; ++i)
    if (style_ & (1u << i)) st += std::string(" ") + FontStyleNames[i];
  s += Line(level, st);
  if (underline_ != xulNone) s += Line(level, std::string("Underline: ") + UnderlineNames[underline_]);
  if (subSuper_ == xssSuperscript) s += Line(level, "SubSuperscript: Superscript");
  if (subSuper_ == xssSubscript) s += Line(level, "SubSuperscript: Subscript");
  if (scheme_ == 1) s += Line(level, "Scheme : Major");
  if (scheme_ == 2) s += Line(level, "Scheme : Minor");
  s += Line(level, "Color  :" + XlColorDebugText(color_));
  return s;
}

void TXlFont::CopyToLogFont(TXlLogFont& lf, int32_t& rgb, const TXlPalette& palette) const {
  lf = TXlLogFont{};
  // Heights are in twentieths of a point, so 11 points become 220.
  lf.Height = int32_t(std::lround(size_ * 20));
  lf.Weight = (style_ & FontStyleBit(xfsBold)) ? 700 : 400;
  lf.Italic = style_ & FontStyleBit(xfsItalic);
  lf.StrikeOut = style_ & FontStyleBit(xfsStrikeOut);
  lf.Underline = underline_ == xulSingle;
  lf.CharSet = uint8_t(charset_);
  std::u16string n = Utf8ToUtf16(name_);
  // A Windows face name holds 31 units and a closing zero, and the zero comes from the
  // value-initialised structure.
  for (size_t i = 0; i < n.size() && i < 31; ++i) lf.FaceName[i] = n[i];
  rgb = CalcXlColorRGB(color_, palette);
}

void TXlFonts::AddDefaults() {
  auto* f = Add();
  f->SetName("Calibri");
  // After Clear the entry already sits at position 0 of its list, so this call also measures the
  // default font.
  f->SetSize(11);
  f->SetColor(ThemeXlColor(cscDk1, 0));
  f->SetFamily(2);
  f->SetScheme(2);
  f->Default = true;
}

void TXlFonts::MeasureDefaultFont() {
  digitWidth_ = 7;
  // Height of font 0 at 96 dpi: -MulDiv(points, 96, 72).
  double pts = Count() > 0 && GetItems(0) ? double(std::lround(GetItems(0)->GetSize() * 20) / 20) : 11;
  // The size was first rounded to a twentieth of a point. 11 points give 14.67 pixels, rounded to
  // 15 and kept as -15; the digit width stays 7 for any font.
  fontHeight_ = -int32_t(std::lround(pts * 96 / 72));
}

TXlFont* TXlFonts::AddFont(std::unique_ptr<TXlFont> font) { return static_cast<TXlFont*>(AddObj(std::move(font))); }

TXlFont* TXlFonts::Find(const TXlFont& font) const {
  for (int i = 0; i < Count(); ++i) {
    auto* f = GetItems(i);
    if (f && f->Equal(font)) return f;
  }
  return nullptr;
}

TXlFont* TXlFonts::AddCommentFont(bool bold) {
  auto f = std::make_unique<TXlFont>();
  f->SetName("Tahoma");
  f->SetSize(8);
  f->SetColor(RGBToXlColor(0));
  f->SetFamily(2);
  if (bold) f->SetStyle(FontStyleBit(xfsBold));
  TXlFont* r = Find(*f);
  if (!r) r = AddFont(std::move(f));
  // Marking the font as default protects it from Compact and ReleaseRunFont, as no usage is
  // counted for it here. When an equal font exists, that one is marked and returned, and the new
  // one is freed.
  r->Default = true;
  return r;
}

// ---- fills

bool TXlGradientFill::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlGradientFill*>(&other);
  // Stops are compared in order, and positions and measures may differ by up to 1e-6. The four
  // Assigned flags are not compared.
  if (!o || o->Stops.size() != Stops.size() || o->GradientType != GradientType) return false;
  for (size_t i = 0; i < Stops.size(); ++i)
    if (!XlColorEqual(Stops[i].Color, o->Stops[i].Color) || std::fabs(Stops[i].Position - o->Stops[i].Position) > 1e-6)
      return false;
  auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
  return near(Degree, o->Degree) && near(Left, o->Left) && near(Right, o->Right) && near(Top, o->Top) &&
         near(Bottom, o->Bottom);
}

void TXlGradientFill::Assign(const TXlGradientFill& s) {
  Stops = s.Stops;
  Degree = s.Degree;
  Left = s.Left, Right = s.Right, Top = s.Top, Bottom = s.Bottom;
  LeftAssigned = s.LeftAssigned, RightAssigned = s.RightAssigned, TopAssigned = s.TopAssigned;
  BottomAssigned = s.BottomAssigned;
}

void TXlFill::CalcHash() {
  if (Gradient)
    Hash = Gradient->GetHash();
  else
    Hash = int32_t(uint32_t(PatternType) + uint32_t(XlColorHash(FgColor)) + uint32_t(XlColorHash(BgColor)));
}

bool TXlFill::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlFill*>(&other);
  if (!o) return false;
  // A gradient fill never equals a pattern fill, even when the pattern fields agree.
  if (Gradient || o->Gradient) return Gradient && o->Gradient && Gradient->Equal(*o->Gradient);
  return PatternType == o->PatternType && XlColorEqual(FgColor, o->FgColor) && XlColorEqual(BgColor, o->BgColor);
}

void TXlFill::Assign(const TXlFill& s) {
  if (s.Gradient) {
    SetIsGradient(true);
    Gradient->Assign(*s.Gradient);
  } else {
    PatternType = s.PatternType;
    FgColor = s.FgColor;
    BgColor = s.BgColor;
  }
  InvalidateHash();
}

// Switching on keeps a gradient that exists, with its stops; switching off frees it, so pointers
// to it end there.
void TXlFill::SetIsGradient(bool v) {
  if (v && !Gradient) Gradient = std::make_unique<TXlGradientFill>();
  if (!v) Gradient.reset();
  InvalidateHash();
}

std::string TXlFill::DebugText(int level) const {
  if (Gradient) return Line(level, "[Gradient - not shown]");
  return Line(level, std::string("Pattern:") + PatternNames[PatternType]) +
         Line(level, "Foreground color:" + XlColorDebugText(FgColor)) +
         Line(level, "Background color:" + XlColorDebugText(BgColor));
}

// Excel reserves fill 0 for none and fill 1 for gray125, so both entries must stay first and in
// this order.
void TXlFills::AddDefaults() {
  Add()->Default = true;
  auto* f = Add();
  f->PatternType = efpGray125;
  f->Default = true;
}

// ---- borders

void TXlBorder::CalcHash() {
  uint32_t h = Options;
  for (const auto& s : Sides) h ^= uint32_t(XlColorHash(s.Color)) + s.Style;
  Hash = int32_t(h);
}

bool TXlBorder::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlBorder*>(&other);
  if (!o || o->Options != Options) return false;
  for (size_t i = 0; i < Sides.size(); ++i)
    if (Sides[i].Style != o->Sides[i].Style || !XlColorEqual(Sides[i].Color, o->Sides[i].Color)) return false;
  return true;
}

void TXlBorder::Assign(const TXlBorder& s) {
  Options = s.Options;
  Sides = s.Sides;
  InvalidateHash();
}

std::string TXlBorder::DebugText(int level) const {
  std::string opt = "Options: ";
  if (Options & 1) opt += "DiagonalDown ";
  if (Options & 2) opt += "DiagonalUp ";
  if (Options & 4) opt += "Outline ";
  std::string s = Line(level, opt);
  for (size_t i = 0; i < Sides.size(); ++i) {
    if (Sides[i].Style == cbsNone) continue;
    s += Line(level, std::string(SideNames[i]) + ": ");
    s += Line(level + 1, std::string("Style: ") + BorderStyleNames[Sides[i].Style]);
    s += Line(level + 1, "Color: " + XlColorDebugText(Sides[i].Color));
  }
  return s;
}

void TXlBorders::AddDefaults() { Add()->Default = true; }

// ---- alignment and XFs

int32_t TXlCellAlignment::GetHash() const {
  return int32_t(uint32_t(HorizAlignment) + VertAlignment + uint32_t(Rotation) + Options + uint32_t(Indent) +
                 uint32_t(RelativeIndent) + ReadingOrder);
}

bool TXlCellAlignment::Equal(const TXlCellAlignment& o) const {
  return HorizAlignment == o.HorizAlignment && VertAlignment == o.VertAlignment && Rotation == o.Rotation &&
         Options == o.Options && Indent == o.Indent && RelativeIndent == o.RelativeIndent &&
         ReadingOrder == o.ReadingOrder;
}

void TXlCellAlignment::Assign(const TXlCellAlignment& s) {
  HorizAlignment = s.HorizAlignment, VertAlignment = s.VertAlignment, Rotation = s.Rotation, Options = s.Options;
  Indent = s.Indent, RelativeIndent = s.RelativeIndent, ReadingOrder = s.ReadingOrder;
}

// The hash is built from the hashes the parts have at this moment. Changing a font later clears
// only the font's own flag, so an XF that points at it needs its own InvalidateHash before its
// hash is used again.
void TXlXF::CalcHash() {
  uint32_t h = uint32_t(alignment_.GetHash()) ^ protection_;
  if (numFmt_) h ^= uint32_t(numFmt_->GetHash());
  if (font_) h ^= uint32_t(font_->GetHash());
  if (fill_) h ^= uint32_t(fill_->GetHash());
  if (border_) h ^= uint32_t(border_->GetHash());
  if (styleXF_) h ^= uint32_t(styleXF_->GetHash());
  h += quotePrefix_;
  h += pivotButton_;
  Hash = int32_t(h);
}

bool TXlXF::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlXF*>(&other);
  if (!o) return false;
  // Parts match when they are the same object, both null, or equal in content, so two XFs may
  // match without sharing parts.
  auto eq = [](const TXLSStyleObject* a, const TXLSStyleObject* b) { return a == b || (a && b && a->Equal(*b)); };
  if (!alignment_.Equal(o->alignment_) || protection_ != o->protection_ || !eq(numFmt_, o->numFmt_) ||
      !eq(font_, o->font_) || !eq(fill_, o->fill_) || !eq(border_, o->border_) || quotePrefix_ != o->quotePrefix_ ||
      pivotButton_ != o->pivotButton_)
    return false;
  // Style XFs are compared by position, so two with equal content at different positions make the
  // XFs differ.
  if (styleXF_ && o->styleXF_ && styleXF_->Index != o->styleXF_->Index) return false;
  return true;
}

// Copies pointers, so both XFs then share the same parts, and no usage count changes; UseXF does
// the counting. The apply flags are not copied.
void TXlXF::Assign(const TXlXF& s) {
  alignment_.Assign(s.alignment_);
  protection_ = s.protection_;
  numFmt_ = s.numFmt_, font_ = s.font_, fill_ = s.fill_, border_ = s.border_;
  SetStyleXF(s.styleXF_);
  quotePrefix_ = s.quotePrefix_, pivotButton_ = s.pivotButton_;
  BIFFTypeProt = s.BIFFTypeProt;
  InvalidateHash();
}

std::string TXlXF::DebugText(int level) const {
  std::string s = Line(level, "XF " + std::to_string(Index) + " Usage: " + std::to_string(Usage));
  if (numFmt_) s += Line(level, "NumFmt:") + numFmt_->DebugText(level + 1);
  if (font_) s += Line(level, "Font:") + font_->DebugText(level + 1);
  if (fill_) s += Line(level, "Fill:") + fill_->DebugText(level + 1);
  if (border_) s += Line(level, "Border:") + border_->DebugText(level + 1);
  return s;
}

void TXlXFs::AddDefaults() {
  Add()->Default = true;
  // Points the new XF at the first entry of each part list, so those lists need their defaults by
  // now.
  if (styleSheet_) styleSheet_->ResetXF(*this);
}

int TXlXFs::AddXF(std::unique_ptr<TXlXF> xf) { return AddObj(std::move(xf))->Index; }

void TXlXFs::ClearSlot(TXlXF* xf) {
  int i = IndexOf(xf);
  if (i >= 0) ClearSlotAt(i);
}

// ---- cell styles, DXFs, table styles, colours

void TXlCellStyle::CalcHash() {
  uint32_t h = TextCRC(Name) + uint32_t(BuiltInId) + CustomBuiltIn + Hidden + uint32_t(Level);
  if (XF) h ^= uint32_t(XF->GetHash());
  Hash = int32_t(h);
}

bool TXlCellStyle::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlCellStyle*>(&other);
  if (!o || BuiltInId != o->BuiltInId || CustomBuiltIn != o->CustomBuiltIn || Hidden != o->Hidden ||
      Level != o->Level || Name != o->Name)
    return false;
  return XF == o->XF || (XF && o->XF && XF->Equal(*o->XF));
}

void TXlCellStyles::AddDefaults() {
  auto* s = Add();
  s->Name = "Normal";
  s->BuiltInId = 0;
  s->Default = true;
}

TXlCellStyle* TXlCellStyles::Find(const std::string& name) const {
  std::string n = LowerCase(name);
  for (int i = 0; i < Count(); ++i) {
    auto* s = GetItems(i);
    if (s && LowerCase(s->Name) == n) return s;
  }
  return nullptr;
}

TXlCellStyle* TXlCellStyles::FindBuiltIn(int32_t id) const {
  for (int i = 0; i < Count(); ++i) {
    auto* s = GetItems(i);
    if (s && s->BuiltInId == id) return s;
  }
  return nullptr;
}

// An existing style keeps its spelling, as Find ignores case: asking for normal returns Normal. A
// new style gets only its name, so the caller fills in the rest.
TXlCellStyle* TXlCellStyles::FindOrAdd(const std::string& name) {
  if (auto* s = Find(name)) return s;
  auto* s = Add();
  s->Name = name;
  return s;
}

void TXlDXF::CalcHash() {
  uint32_t h = 0;
  if (Font) h ^= uint32_t(Font->GetHash());
  if (NumFmt) h ^= uint32_t(NumFmt->GetHash());
  if (Fill) h ^= uint32_t(Fill->GetHash());
  if (Border) h ^= uint32_t(Border->GetHash());
  if (Alignment) h ^= uint32_t(Alignment->GetHash());
  Hash = int32_t(h + uint32_t(Protection));
}

namespace {

// Throwing on a second call protects the pointer handed out by the first, since replacing the part
// would free the object behind it.
template <class T>
T* CreatePartOnce(std::unique_ptr<T>& part, const char* name) {
  if (part) throw Exception(std::string("DXF->") + name + " is allready set");
  part = std::make_unique<T>();
  return part.get();
}

}  // namespace

// The base class leaves Equal pure virtual, so an override must exist; as it throws, DXFs cannot
// be searched or merged by content.
bool TXlDXF::Equal(const TXLSStyleObject&) const { throw Exception("TXlDXF.Equal is not supported"); }

TXlFont* TXlDXF::AddFont() { return CreatePartOnce(Font, "Font"); }

TXlNumberFormat* TXlDXF::AddNumFmt() { return CreatePartOnce(NumFmt, "NumFmt"); }

TXlFill* TXlDXF::AddFill() { return CreatePartOnce(Fill, "Fill"); }

TXlBorder* TXlDXF::AddBorder() { return CreatePartOnce(Border, "Border"); }

TXlCellAlignment* TXlDXF::AddAlignment() { return CreatePartOnce(Alignment, "Alignment"); }

// GetHash calls this, so asking a table style for its hash throws as well.
void TXlTableStyle::CalcHash() { throw Exception("TXlTableStyle.CalcHash is not supported"); }

bool TXlTableStyle::Equal(const TXLSStyleObject&) const { throw Exception("TXlTableStyle.Equal is not supported"); }

bool TXlColorObj::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlColorObj*>(&other);
  return o && XlColorEqual(Color, o->Color);
}

TXlColorObj* TXlColorObjs::AddColor(const TXlColor& color) {
  auto* c = Add();
  c->Color = color;
  return c;
}

bool TXlIndexColorObj::Equal(const TXLSStyleObject& other) const {
  auto* o = dynamic_cast<const TXlIndexColorObj*>(&other);
  return o && o->RGB == RGB;
}

// ---- XF editor

TXlXFEditor::TXlXFEditor(TXlDataStyleSheet* styleSheet)
    : styleSheet_(styleSheet),
      workXF_(std::make_unique<TXlXF>()),
      workNumFmt_(std::make_unique<TXlNumberFormat>()),
      workFont_(std::make_unique<TXlFont>()),
      workFill_(std::make_unique<TXlFill>()),
      workBorder_(std::make_unique<TXlBorder>()) {
  // The work XF points at parts the editor owns itself. They belong to no list, so Compact never
  // meets them.
  workXF_->SetNumFmt(workNumFmt_.get());
  workXF_->SetFont(workFont_.get());
  workXF_->SetFill(workFill_.get());
  workXF_->SetBorder(workBorder_.get());
}

TXlXFEditor::~TXlXFEditor() = default;

// Counts one more user for the XF and for each of its parts. A later ReleaseXF lowers the counts
// of the parts the XF has by then, so parts must not be exchanged between the two calls.
void TXlXFEditor::UseXF(TXlXF* xf) {
  if (!xf) return;
  xf->IncUsage();
  if (xf->GetNumFmt()) xf->GetNumFmt()->IncUsage();
  if (xf->GetFont()) xf->GetFont()->IncUsage();
  if (xf->GetFill()) xf->GetFill()->IncUsage();
  if (xf->GetBorder()) xf->GetBorder()->IncUsage();
}

void TXlXFEditor::UseXFIndex(int index) { UseXF(styleSheet_->XFs.GetItems(index)); }

TXlXF* TXlXFEditor::UseDefaultXF() {
  TXlXF* xf = styleSheet_->XFs.GetDefaultXF();
  UseXF(xf);
  return xf;
}

// Only the counts go down here; entries that reach zero stay in their lists for Compact to deal
// with.
void TXlXFEditor::ReleaseXF(TXlXF* xf) {
  if (!xf) return;
  if (xf->GetNumFmt()) xf->GetNumFmt()->DecUsage();
  if (xf->GetFont()) xf->GetFont()->DecUsage();
  if (xf->GetFill()) xf->GetFill()->DecUsage();
  if (xf->GetBorder()) xf->GetBorder()->DecUsage();
  xf->DecUsage();
}

void TXlXFEditor::ReleaseXFIndex(int index) { ReleaseXF(styleSheet_->XFs.GetItems(index)); }

// Looks for an equal font in the list and counts that one, not the argument, so callers must keep
// the returned pointer.
TXlFont* TXlXFEditor::UseFont(const TXlFont& font) {
  TXlFont* f = styleSheet_->Fonts.Find(font);
  if (!f) throw Exception("Can not find font");
  f->IncUsage();
  return f;
}

void TXlXFEditor::UseFontRuns(const std::vector<TXlFontRun>& runs) {
  for (const auto& r : runs)
    if (r.Font) r.Font->IncUsage();
}

void TXlXFEditor::ReleaseRunFont(TXlFont* font) {
  if (!font) return;
  font->DecUsage();
  // Fonts owned by another list are left alone: their Index is a position there, and deleting by
  // it here would remove an unrelated font.
  if (font->Usage > 0 || font->Default || font->Owner != &styleSheet_->Fonts) return;
  // An XF may still point at the font although no counted user is left.
  if (IsReferencedByXF(font, false)) return;
  // The list keeps Index equal to the position, so it can be used for the deletion; pointers to
  // the font are invalid afterwards.
  styleSheet_->Fonts.Delete(font->Index);
}

// Every run must have been counted before. With two runs on one font the count goes from 2 to 1 to
// 0, and the font can be deleted only at its last run; uncounted, the second run could touch a
// freed font.
void TXlXFEditor::ReleaseFontRuns(const std::vector<TXlFontRun>& runs) {
  for (const auto& r : runs) ReleaseRunFont(r.Font);
}

void TXlXFEditor::ReleaseFontRunArray(const TXlFontRun* runs, int count) {
  for (int i = 0; runs && i < count; ++i) ReleaseRunFont(runs[i].Font);
}

void TXlXFEditor::MarkDefault(TXLSStyleObjectList& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (auto* o = list.GetObj(i)) o->Default = true;
}

// Marks the entries present now; later ones stay removable. Marked entries survive Compact and
// ReleaseRunFont at any usage. XFs are not marked.
void TXlXFEditor::MarkAllDefault() {
  MarkDefault(styleSheet_->NumFmts);
  MarkDefault(styleSheet_->Fonts);
  MarkDefault(styleSheet_->Fills);
  MarkDefault(styleSheet_->Borders);
}

// Compares addresses, never contents. With survivorsOnly, cell XFs that Compact is about to remove
// do not count, so a part used only by them can go in the same run. Style XFs count in both modes.
bool TXlXFEditor::IsReferencedByXF(const TXLSStyleObject* part, bool survivorsOnly) const {
  auto refers = [part](const TXlXF* xf) {
    return xf && (xf->GetFont() == part || xf->GetFill() == part || xf->GetBorder() == part || xf->GetNumFmt() == part);
  };
  const TXlXFs& cells = styleSheet_->XFs;
  for (int i = 0; i < cells.Count(); ++i) {
    const TXlXF* xf = cells.GetItems(i);
    if (!xf || (survivorsOnly && !xf->Default && xf->Usage <= 0)) continue;
    if (refers(xf)) return true;
  }
  const TXlXFs& styles = styleSheet_->StyleXFs;
  for (int i = 0; i < styles.Count(); ++i)
    if (refers(styles.GetItems(i))) return true;
  return false;
}

void TXlXFEditor::CompactList(TXLSStyleObjectList& list) {
  int i = 0;
  while (i < list.Count() - 1) {
    TXLSStyleObject* o = list.GetObj(i);
    // Entries that a remaining XF points at stay, so no XF is left with a dangling part.
    if (!o || o->Default || o->Usage > 0 || IsReferencedByXF(o, true)) {
      ++i;
      continue;
    }
    // The next entry moves into position i, so i is not advanced.
    list.Delete(i);
  }
}

void TXlXFEditor::Compact() {
  // Calls 1 to 24 return at once and call 25 does the work, as each part tested may need a scan of
  // every XF.
  if (++CallCounter < 25) return;
  CallCounter = 0;
  // Parts go before XFs. An unused XF may point at a deleted part for a moment, but only its
  // Default flag and Usage are read here before it goes too. Number formats are left out, since
  // their position is their id.
  CompactList(styleSheet_->Fonts);
  CompactList(styleSheet_->Fills);
  CompactList(styleSheet_->Borders);
  TXlXFs& xfs = styleSheet_->XFs;
  auto unused = [](const TXlXF* xf) { return xf && !xf->Default && xf->Usage <= 0; };
  while (xfs.Count() > 0 && unused(xfs.GetItems(xfs.Count() - 1))) xfs.Delete(xfs.Count() - 1);
  // Unused XFs at the end were deleted above; those further forward are cleared in place, because
  // deleting them would shift the indexes of the XFs after them.
  for (int i = 0; i < xfs.Count(); ++i)
    if (unused(xfs.GetItems(i))) xfs.ClearSlotAt(i);
}

// ---- style sheet

TXlDataStyleSheet::TXlDataStyleSheet(TXLSErrorManager* errors)
    : XFEditor(std::make_unique<TXlXFEditor>(this)), Errors(errors) {
  Clear();
}

// The calls name the base class to bypass TXLSStyleObjectList::Clear, which would add new default
// XFs pointing into lists about to be destroyed.
TXlDataStyleSheet::~TXlDataStyleSheet() {
  // XFs point into the part lists; free them first.
  XFs.TXLSIndexObjectList::Clear();
  StyleXFs.TXLSIndexObjectList::Clear();
}

// The order matters: XFs.Clear adds a default XF, and ResetXF gives it entry 0 of each part list,
// so those lists must have their defaults first.
void TXlDataStyleSheet::Clear() {
  NumFmts.Clear();
  Fonts.Clear();
  Fills.Clear();
  Borders.Clear();
  CellStyles.Clear();
  TableStyles.Clear();
  MRUColors.Clear();
  IndexColors.Clear();
  XFs.Clear();
  StyleXFs.Clear();
  DXFs.Clear();
}

void TXlDataStyleSheet::ResetXF(TXlXFs& xfs) {
  for (int i = 0; i < xfs.Count(); ++i) {
    TXlXF* xf = xfs.GetItems(i);
    if (!xf) continue;
    xf->SetBorder(Borders.Count() ? Borders.GetItems(0) : nullptr);
    xf->SetFill(Fills.Count() ? Fills.GetItems(0) : nullptr);
    xf->SetFont(Fonts.Count() ? Fonts.GetItems(0) : nullptr);
    xf->SetNumFmt(NumFmts.Count() ? NumFmts.GetItems(0) : nullptr);
    xf->SetStyleXF(nullptr);
  }
}

int TXlDataStyleSheet::FindOrAddNumFmtXF(const std::string& text, int baseIndex) {
  constexpr int kFirstCustomId = 164;
  TXlNumberFormat* format = nullptr;
  // The search starts after the built-in ids, so a text equal to a built-in format gets an id of
  // its own.
  for (int i = XLS_BUILTIN_NUMFMT_COUNT; i < NumFmts.Count() && !format; ++i)
    if (TXlNumberFormat* f = NumFmts.GetItems(i); f && f->GetValue() == text) format = f;
  if (!format) {
    // SetNumFmt leaves one empty entry after the id it sets: the next format takes that one.
    int id = std::max(kFirstCustomId, NumFmts.Count());
    const TXlNumberFormat* last = NumFmts.Count() ? NumFmts.GetItems(NumFmts.Count() - 1) : nullptr;
    // In a list of 50 entries the first format gets id 164 and leaves 165 empty; the second then
    // takes 165, which is last and has no text, instead of 166.
    if (NumFmts.Count() - 1 >= kFirstCustomId && last && !last->HasValue()) id = NumFmts.Count() - 1;
    NumFmts.SetNumFmt(text, id);
    format = NumFmts.GetItems(id);
  }
  auto xf = std::make_unique<TXlXF>();
  const TXlXF* base = baseIndex > 0 && baseIndex < XFs.Count() ? XFs.GetItems(baseIndex) : nullptr;
  if (!base) base = XFs.GetDefaultXF();
  xf->Assign(*base);
  xf->BIFFTypeProt &= uint16_t(~4u);  // a cell format, never a style
  xf->SetNumFmt(format);
  xf->SetApply(uint8_t(base->GetApply() | 1));
  for (int i = 0; i < XFs.Count(); ++i) {
    const TXlXF* x = XFs.GetItems(i);
    // Style formats of an XLS file (type bit 2) are no cell formats.
    if (x && !(x->BIFFTypeProt & 4) && x->Equal(*xf)) return i;
  }
  // No usage is counted for a found or a new XF: without a following UseXFIndex, Compact may
  // remove it.
  return XFs.AddXF(std::move(xf));
}

void TXlDataStyleSheet::UpdateIndexColors() {
  auto upd = [this](TXlColor& c) {
    // The low 7 bits hold the colour type; a set top bit keeps the stored RGB as it is.
    if ((c.ColorType & 0x7F) == xcIndexed && !(c.ColorType & 0x80)) c.RGB = Palette.Get(c.Index);
  };
  for (int i = 0; i < Fills.Count(); ++i) {
    TXlFill* f = Fills.GetItems(i);
    if (!f) continue;
    upd(f->FgColor);
    upd(f->BgColor);
    if (f->Gradient)
      for (auto& s : f->Gradient->Stops) upd(s.Color);
  }
  for (int i = 0; i < MRUColors.Count(); ++i)
    if (auto* c = MRUColors.GetItems(i)) upd(c->Color);
  for (int i = 0; i < Fonts.Count(); ++i)
    if (auto* f = Fonts.GetItems(i)) upd(f->ColorRef());
}

void TXlDataStyleSheet::BeforeWrite() {
  // Compact raises the counter to 26, which is not below 25, so it runs now whatever the number of
  // earlier calls.
  XFEditor->CallCounter = 25;
  XFEditor->Compact();
  // Only after compaction are the positions final, so the indexes are updated last.
  NumFmts.UpdateIndexes(0);
  Fonts.UpdateIndexes(0);
  Fills.UpdateIndexes(0);
  Borders.UpdateIndexes(0);
  CellStyles.UpdateIndexes(0);
  TableStyles.UpdateIndexes(0);
  MRUColors.UpdateIndexes(0);
  IndexColors.UpdateIndexes(0);
  XFs.UpdateIndexes(0);
  StyleXFs.UpdateIndexes(0);
  DXFs.UpdateIndexes(0);
}

// Both values start at 96, so a callback may change just one of them or be absent.
void TXlDataStyleSheet::GetPixelsPerInch(int& horizontal, int& vertical) const {
  horizontal = vertical = 96;
  if (OnPixelsPerInch) OnPixelsPerInch(horizontal, vertical);
}

}  // namespace lds
