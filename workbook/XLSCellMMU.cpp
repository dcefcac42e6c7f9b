/*
 * Packs the cells of a sheet into byte records held in blocks of rows, and reads them back through
 * cursors made of a type byte and a pointer. A store checks its input, selects the block through
 * SelectRow, inserts a record, then writes the optional style and the value and counts the style
 * and string used. A store may move bytes, so cursors taken earlier go stale and the changing
 * methods find their cell again. Formulas pass through the shared formula_ helper: LoadFormula
 * fills it, a setter changes it and StoreFormula writes it. Lookups, stores and iteration share
 * one block manager, which points at one block at a time.
 */
#include "workbook/XLSCellMMU.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/WideText.h"

namespace lds {

namespace {

// StoreFormula indexes this with FormulaType - xcftArrayChild, so the order has to follow the
// child types of the enum.
constexpr uint8_t ChildMarkers[] = {184, 185, 187};  // array child, array child 97, data-table child

// Compares bytes because == would also accept 0.0 for -0.0; a compact number has to give back
// exactly what was stored.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Offsets of the parts of a stored formula, relative to the address of its 16-bit length.
struct TFormulaLayout {
  uint16_t L = 0;
  uint8_t Flags = 0;
  // -1 here and in AreaOff and DTOff means that the record lacks the part.
  int32_t StyleOff = -1;
  int32_t CachedOff = 0;
  // Counts characters when the body is text and bytes when it is compiled.
  uint16_t M = 0;
  // 0 is UTF-16 text, 1 is text of one byte per character, 255 is a compiled body.
  uint8_t Kind = 0;
  int32_t BodyOff = 0;
  int32_t BodySize = 0;
  int32_t AreaOff = -1;
  int32_t DTOff = -1;
};

[[noreturn]] void InvalidStored() { throw EXLSError("Invalid stored formula"); }

// Walks the record part by part and checks that a part fits before reading it, so damaged lengths
// raise an error instead of reading past the record. It must follow the same layout that CalcSize
// measures and StoreFormula writes.
TFormulaLayout ParseFormula(const TXLSCellCursor& c) {
  if (!c.Assigned() || !(c.Type & XLS_VARIABLE)) throw EXLSError("Cell is not formula");
  TFormulaLayout f;
  const uint8_t* p = c.Ptr;
  f.L = MMURead16(p);
  // L leaves out its own two bytes. An unstyled float formula with the two-character text A1 has 1
  // flag byte, 8 for the result, 2 for M, 1 for Kind and 2 of text: L is 14 and end is 16.
  int32_t end = 2 + f.L, o = 2;
  auto need = [&](int32_t n) {
    if (o + n > end) InvalidStored();
  };
  need(1);
  f.Flags = p[o++];
  if (c.Type & XLS_STYLED) {
    need(2);
    f.StyleOff = o;
    o += 2;
  }
  f.CachedOff = o;
  switch (c.Type & XLS_TYPE_CODE) {
    case xsctFormulaFloat:
      need(8);
      o += 8;
      break;
    case xsctFormulaString:
      need(2);
      // Only the length field was checked so far; a text running past the end is caught by the
      // next need().
      o += 2 + 2 * MMURead16(p + o);
      break;
    case xsctFormulaBoolean:
    case xsctFormulaError:
      need(1);
      o += 1;
      break;
    default: throw EXLSError("Invalid XLate code");
  }
  need(3);
  f.M = MMURead16(p + o);
  o += 2;
  f.Kind = p[o++];
  f.BodyOff = o;
  f.BodySize = f.Kind == 0 ? 2 * f.M : f.M;
  need(f.BodySize);
  o += f.BodySize;
  if (f.Flags & XLS_FORMULA_REF_AREA) {
    need(12);
    f.AreaOff = o;
    o += 12;
  }
  if (f.Flags & XLS_FORMULA_DATA_TABLE) {
    need(13);
    f.DTOff = o;
    o += 13;
  }
  // Bytes left over are as invalid as missing ones: the parts have to fill the record exactly.
  if (o != end) InvalidStored();
  return f;
}

std::string Latin1ToUtf8(const uint8_t* p, size_t n) {
  std::string s;
  s.reserve(n);
  // A Latin-1 byte equals its code point, so no table is needed.
  for (size_t i = 0; i < n; ++i) AppendUtf8(s, p[i]);
  return s;
}

std::string Utf16LEToUtf8(const uint8_t* p, size_t n) {
  std::u16string u(n, u'\0');
  // Joined byte by byte, low byte first, so the source needs no alignment and the host's byte
  // order does not matter.
  for (size_t i = 0; i < n; ++i) u[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
  return Utf16ToUtf8(u);
}

// Writes 6 bytes and returns the position after them, so calls can be nested to write two
// references in a row; the inner call gives the first.
uint8_t* PutCellRef(uint8_t* p, uint16_t col, int32_t row) {
  MMUWrite16(p, col);
  MMUWrite32(p + 2, uint32_t(row));
  return p + 6;
}

}  // namespace

// ---- formula helper

void TXLSFormulaHelper::Clear() { *this = TXLSFormulaHelper(); }

void TXLSFormulaHelper::SetFloatResult(double v) {
  CachedKind = xctFloatFormula;
  Number = v;
}

void TXLSFormulaHelper::SetStringResult(const std::string& v) {
  CachedKind = xctStringFormula;
  CachedString = v;
}

void TXLSFormulaHelper::SetBooleanResult(bool v) {
  CachedKind = xctBooleanFormula;
  ResultByte = v ? 1 : 0;
}

void TXLSFormulaHelper::SetErrorResult(TXlCellError v) {
  // Checked before the assignments, so a refused value leaves the earlier result in place.
  if (v == errUnknown || v > errGettingData) throw EXLSError("Invalid error value");
  CachedKind = xctErrorFormula;
  ResultByte = v;
}

void TXLSFormulaHelper::SetFormula(const std::string& text) {
  FormulaText = text;
  Is8Bit = IsByteString(text);
}

// Borrows the tokens: the caller must keep them alive and in place until StoreFormula has run. A
// null pointer sets the length to -1.
void TXLSFormulaHelper::SetPtgs(const uint8_t* ptgs, int32_t length) {
  ownPtgs_.clear();
  ptgs_ = ptgs;
  ptgsLen_ = ptgs ? length : -1;
}

// Keeps its own copy, so the caller's buffer may go away after the call.
void TXLSFormulaHelper::SetPtgsCopy(const uint8_t* ptgs, int32_t length) {
  if (!ptgs || length < 0) return SetPtgs(nullptr, -1);
  ownPtgs_.assign(ptgs, ptgs + length);
  ptgs_ = ownPtgs_.data();
  ptgsLen_ = length;
}

void TXLSFormulaHelper::SetBIFFPtgs(const uint8_t* ptgs, int32_t length) {
  // The leading 255 is part of the stored tokens, so the length is at least 1 even when no token
  // was given.
  std::vector<uint8_t> b{255};
  if (ptgs && length > 0) b.insert(b.end(), ptgs, ptgs + length);
  ownPtgs_ = std::move(b);
  ptgs_ = ownPtgs_.data();
  ptgsLen_ = int32_t(ownPtgs_.size());
}

void TXLSFormulaHelper::SetBIFFPtgsExtra(const uint8_t* ptgs, int32_t length, const uint8_t* extra,
                                         int32_t extraLength) {
  if (extraLength < 0 || extraLength > 0xFFFF) throw EXLSError("Formula extra data is too long");
  // The length of the extra data goes in front as 16 bits, low byte first, which is why longer
  // data is refused above: 300 becomes the bytes 44 and 1. The tokens follow, then the extra data.
  std::vector<uint8_t> b{254, uint8_t(extraLength & 0xFF), uint8_t(extraLength >> 8)};
  if (ptgs && length > 0) b.insert(b.end(), ptgs, ptgs + length);
  if (extra && extraLength > 0) b.insert(b.end(), extra, extra + extraLength);
  ownPtgs_ = std::move(b);
  ptgs_ = ownPtgs_.data();
  ptgsLen_ = int32_t(ownPtgs_.size());
}

std::span<const uint8_t> TXLSFormulaHelper::GetPtgs() const {
  if (!ptgs_ || ptgsLen_ <= 0) return {};
  return {ptgs_, size_t(ptgsLen_)};
}

// Empty text, or text that yields no area, switches the area off instead of raising an error.
void TXLSFormulaHelper::SetRefText(const std::string& text) {
  if (text.empty()) {
    HasRefArea = false;
    return;
  }
  TXLSCellArea a;
  AreaStrToCellArea(text, a);
  if (!CellAreaAssigned(a)) {
    HasRefArea = false;
    return;
  }
  SetRefArea(a.Col1, a.Row1, a.Col2, a.Row2);
}

std::string TXLSFormulaHelper::GetRefText() const {
  if (!HasRefArea) return {};
  return AreaToRefStr(RefCol1, RefRow1, RefCol2, RefRow2);
}

void TXLSFormulaHelper::SetRefArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
  RefCol1 = uint16_t(col1), RefRow1 = row1, RefCol2 = uint16_t(col2), RefRow2 = row2;
  HasRefArea = true;
}

void TXLSFormulaHelper::SetR1Text(const std::string& text) {
  int32_t c = 0, r = 0;
  // Text that does not parse changes nothing. Only the first reference turns the data table on;
  // SetR2Text just fills in the second.
  if (RefStrToColRow(text, c, r)) {
    DTCol1 = uint16_t(c), DTRow1 = r;
    HasDataTable = true;
  }
}

void TXLSFormulaHelper::SetR2Text(const std::string& text) {
  int32_t c = 0, r = 0;
  if (RefStrToColRow(text, c, r)) DTCol2 = uint16_t(c), DTRow2 = r;
}

// Column 0xFFFF marks a reference that is not set.
std::string TXLSFormulaHelper::GetR1Text() const { return DTCol1 == 0xFFFF ? "" : ColRowToRefStr(DTCol1, DTRow1); }

std::string TXLSFormulaHelper::GetR2Text() const { return DTCol2 == 0xFFFF ? "" : ColRowToRefStr(DTCol2, DTRow2); }

// Size of the record without its two length bytes. It has to agree byte for byte with what
// StoreFormula writes, since the space is reserved from this number and ParseFormula rejects any
// difference.
int64_t TXLSFormulaHelper::CalcSize() const {
  int64_t n = 1 + (Style ? 2 : 0);
  switch (CachedKind) {
    case xctFloatFormula: n += 8; break;
    case xctStringFormula: n += 2 + 2 * int64_t(Utf16Length(CachedString)); break;
    default: n += 1; break;
  }
  n += 2;
  switch (FormulaType) {
    case xcftNormal:
    case xcftArray:
      if (IsCompiled())
        n += 1 + ptgsLen_;
      else
        n += 1 + int64_t(Utf16Length(FormulaText)) * (IsByteString(FormulaText) ? 1 : 2);
      break;
    // One Kind byte and a body of 14: marker, options and two references of 6 bytes. The child
    // formulas below take one Kind byte and 7: marker and one reference.
    case xcftDataTable: n += 15; break;
    default: n += 8; break;
  }
  if (HasRefArea) n += 12;
  if (HasDataTable) n += 13;
  return n;
}

// ---- cell store

TXLSCellMMU::TXLSCellMMU(int32_t sheetIndex, TXlDataStyleSheet* styleSheet, TXlDataSST* sst, TXLSErrorManager* errors)
    : sheetIndex_(sheetIndex), styleSheet_(styleSheet), sst_(sst), errors_(errors) {
  Clear();
}

TXLSCellMMU::~TXLSCellMMU() = default;

void TXLSCellMMU::Clear() {
  blocks_.clear();
  blocks_.push_back(std::make_unique<TXLSMMUBlock>());
  // The manager may still point at a block that was just destroyed, so it is detached here.
  blockManager_.SetBlock(nullptr);
  dimensions_ = TXLSCellArea{};
  iterRow_ = iterCol_ = lastRow_ = -1;
  curRowRec_ = nullptr;
  cursor_ = {};
}

size_t TXLSCellMMU::MemoryUsed() const {
  // Counts reserved room, not just the bytes in use; the shared strings and styles are not
  // included.
  size_t n = blocks_.capacity() * sizeof(void*);
  for (const auto& b : blocks_) n += sizeof(TXLSMMUBlock) + b->Data.capacity();
  return n;
}

void TXLSCellMMU::CheckCell(int32_t col, int32_t row) const {
  if (!ValidColRow(col, row)) throw EXLSError(Format("Cell column %d or row %d is outside the sheet", col, row));
}

void TXLSCellMMU::CheckStyle(uint16_t style) const {
  // An index inside the list can still have an empty slot, so both are tested.
  if (style >= styleSheet_->XFs.Count() || !styleSheet_->XFs.GetItems(style))
    throw EXLSError(Format("Cell format index %u does not exist", unsigned(style)));
}

// Makes the row's block current, adding blocks up to it where needed, and returns true when the
// row does not exist yet. With 256 rows to a block, row 600 is slot 88 of block 2. A caller about
// to insert a cell has to count the default style for a new row.
bool TXLSCellMMU::SelectRow(int32_t row) {
  if (row < 0 || row > XLS_MAXROW) throw EXLSError(Format("Row %d is outside the sheet", row));
  size_t b = size_t(row) >> XLS_MMU_BLOCK_SHIFT;
  while (blocks_.size() <= b) {
    auto block = std::make_unique<TXLSMMUBlock>();
    // Filled row by row, blocks look alike: the next one gets the room the last one took, and grows no more.
    if (b == blocks_.size() && !blocks_.empty()) {
      size_t last = blocks_.back()->Data.size();
      // An eighth is added as slack: 8000 bytes in the last block reserve 9000. Blocks made only
      // to fill a gap reserve nothing, nor does a block that follows an empty one.
      if (last > 0) block->Data.reserve(last + last / 8);
    }
    blocks_.push_back(std::move(block));
  }
  blockManager_.SetBlock(blocks_[b].get());
  return blocks_[b]->RowOffsets[size_t(row & XLS_MMU_ROW_IN_BLOCK)] < 0;
}

// Common start of the stores for fixed-size cells. The returned address takes the style, if any,
// and then the value; it must be filled before another insert, which may move the bytes.
uint8_t* TXLSCellMMU::PrepareStore(int32_t col, int32_t row, uint8_t type) {
  CheckCell(col, row);
  if (SelectRow(row)) styleSheet_->XFEditor->UseDefaultXF();
  return blockManager_.InsertCell(row & XLS_MMU_ROW_IN_BLOCK, col, type);
}

void TXLSCellMMU::StoreBlank(int32_t col, int32_t row, uint16_t style) {
  // Comes before PrepareStore, so a bad style is refused while the sheet is still unchanged.
  CheckStyle(style);
  // A blank cell carries nothing but its style, so the style bytes are written even for style 0.
  uint8_t* p = PrepareStore(col, row, xsctBlank | XLS_STYLED);
  MMUWrite16(p, style);
  styleSheet_->XFEditor->UseXFIndex(style);
}

void TXLSCellMMU::StoreBoolean(int32_t col, int32_t row, bool value, uint16_t style) {
  CheckStyle(style);
  // Style 0 takes no bytes: the flag stays off, the value comes first, and GetStyle answers 0 for
  // such a cell. Its use is counted all the same.
  uint8_t* p = PrepareStore(col, row, uint8_t(xsctBoolean | (style ? XLS_STYLED : 0)));
  if (style) MMUWrite16(p, style), p += 2;
  *p = value ? 1 : 0;
  styleSheet_->XFEditor->UseXFIndex(style);
}

void TXLSCellMMU::StoreError(int32_t col, int32_t row, TXlCellError error, uint16_t style) {
  CheckStyle(style);
  uint8_t* p = PrepareStore(col, row, uint8_t(xsctError | (style ? XLS_STYLED : 0)));
  if (style) MMUWrite16(p, style), p += 2;
  *p = error;
  styleSheet_->XFEditor->UseXFIndex(style);
}

// Chooses the smallest form that holds the number exactly and returns the stored integer in iv.
// 100 fits 8 bits and 200 needs 16; 12.5 becomes 1250 hundredths and 0.1234 becomes 1234
// ten-thousandths; 1/3 stays a double.
uint8_t TXLSCellMMU::EncodeFloat(double v, int64_t& iv) {
  iv = 0;
  if (!std::isfinite(v)) return xsctDouble;
  double intPart = std::trunc(v);
  // Zero, positive values below 1e-8 and negative values above -1 skip the compact forms.
  if (intPart == 0 && v - intPart < 1e-8) return xsctDouble;
  // Rounding to 12 decimals only proposes a candidate. 2.0000000000001 rounds to 2 and is tried as
  // an 8-bit integer, but the comparison at the end finds a difference and keeps the double.
  double r = std::fabs(v) < 1e15 ? std::round(v * 1e12) / 1e12 : v;
  uint8_t type = xsctDouble;
  if (r - std::trunc(r) == 0) {
    if (r >= -128 && r <= 127)
      type = xsctInt8;
    else if (r >= -32768 && r <= 32767)
      type = xsctInt16;
    else if (r >= -2147483646.0 && r <= 2147483647.0)
      type = xsctInt32;
    if (type != xsctDouble) iv = int64_t(r);
  } else {
    double c = v * 10000;
    if (!(std::fabs(std::round(c) - c) >= 1e-8 || v > 2147483647.0 || v < -2147483646.0)) {
      int64_t d = std::llround(c);
      if (d % 10000 == 0) {
        type = xsctInt32, iv = d / 10000;
      } else if (d % 100 == 0 && v * 100 >= -2147483646.0 && v * 100 <= 2147483647.0) {
        type = xsctInt32x100, iv = d / 100;
      } else if (d >= -2147483647 && d <= 2147483647) {
        type = xsctInt32x10000, iv = d;
      }
    }
  }
  if (type == xsctDouble) return type;
  // A compact form is kept only when it gives back the very same double.
  double back = type == xsctInt32x100 ? double(iv) / 100 : type == xsctInt32x10000 ? double(iv) / 10000 : double(iv);
  return SameBits(back, v) ? type : uint8_t(xsctDouble);
}

// Writes the cell without checking or counting the style; StoreFloat does both around it.
void TXLSCellMMU::StoreFloatRaw(int32_t col, int32_t row, double value, uint16_t style) {
  int64_t iv = 0;
  uint8_t enc = EncodeFloat(value, iv);
  // The range test relies on the number codes standing together in the enum, from xsctInt8 to
  // xsctDouble.
  if (enc < xsctInt8 || enc > xsctDouble) throw EXLSError("Invalid XLate");
  uint8_t* p = PrepareStore(col, row, uint8_t(enc | (style ? XLS_STYLED : 0)));
  if (style) MMUWrite16(p, style), p += 2;
  switch (enc) {
    // The casts keep the two's complement bits and GetFloat casts back to signed: -5 is stored as
    // 251 and read as -5.
    case xsctInt8: *p = uint8_t(int8_t(iv)); break;
    case xsctInt16: MMUWrite16(p, uint16_t(int16_t(iv))); break;
    case xsctDouble: std::memcpy(p, &value, 8); break;
    default: MMUWrite32(p, uint32_t(int32_t(iv))); break;
  }
}

void TXLSCellMMU::StoreFloat(int32_t col, int32_t row, double value, uint16_t style) {
  CheckStyle(style);
  StoreFloatRaw(col, row, value, style);
  styleSheet_->XFEditor->UseXFIndex(style);
}

void TXLSCellMMU::StoreString(int32_t col, int32_t row, std::string_view text, uint16_t style) {
  // Both checks come before AddString, so a refused cell puts no text into the string table.
  CheckCell(col, row);
  CheckStyle(style);
  StoreStringSST(col, row, sst_->AddString(text), style);
}

// Indexes up to 65535 take two bytes, larger ones four. No reference is counted here, which lets
// SetStyle rewrite a cell that keeps its string.
void TXLSCellMMU::StoreSSTIndex(int32_t col, int32_t row, int32_t index, uint16_t style) {
  uint8_t type = uint8_t((index > 0xFFFF ? xsctSST32 : xsctSST16) | (style ? XLS_STYLED : 0));
  uint8_t* p = PrepareStore(col, row, type);
  if (style) MMUWrite16(p, style), p += 2;
  if (index > 0xFFFF)
    MMUWrite32(p, uint32_t(index));
  else
    MMUWrite16(p, uint16_t(index));
}

void TXLSCellMMU::StoreStringSST(int32_t col, int32_t row, int32_t index, uint16_t style) {
  CheckCell(col, row);
  CheckStyle(style);
  sst_->AddRef(index);  // refuses indexes that do not exist before anything is stored
  try {
    StoreSSTIndex(col, row, index, style);
  } catch (...) {
    // The cell was not stored, so the reference taken above is given back.
    sst_->Release(index);
    throw;
  }
  styleSheet_->XFEditor->UseXFIndex(style);
}

// Writes the formula held in formula_. The checks of kind, position, style and length all run
// before a block is touched. The style it writes gains a use; releasing the style of a replaced
// formula is left to the caller.
void TXLSCellMMU::StoreFormula() {
  TXLSFormulaHelper& f = formula_;
  if (f.CachedKind < xctFloatFormula || f.CachedKind > xctErrorFormula) throw EXLSError("Invalid formula cell type");
  CheckCell(f.Col, f.Row);
  CheckStyle(f.Style);
  if (f.FormulaType > xcftDataTableChild) throw EXLSError("Invalid formula");
  if (f.CachedKind == xctStringFormula) {
    // The cached text is cut to what a cell holds and to what leaves the entry within its 16-bit length.
    std::string text = std::move(f.CachedString);
    // Emptied so that CalcSize measures the record without its text; a moved-from string has no
    // guaranteed content.
    f.CachedString.clear();
    // A UTF-16 unit takes two bytes: if the rest needs 1035 bytes, 32250 units fit. A negative
    // room is clamped to 0 and the length check below then refuses the formula.
    int64_t room = (0xFFFF - f.CalcSize()) / 2;
    size_t allowed = size_t(std::clamp<int64_t>(room, 0, XLS_MAX_TEXT_LENGTH));
    if (Utf16Length(text) > allowed) {
      if (errors_) errors_->Warning(ColRowToRefStr(f.Col, f.Row), XLSERR_FORMULA_RESULT_TOO_LONG);
      text = Utf16Left(text, allowed);
    }
    f.CachedString = std::move(text);
  }
  int64_t L = f.CalcSize();
  // Lengths are 16-bit fields: a formula that does not fit is refused, never wrapped.
  if (L > 0xFFFF) throw EXLSError("Formula is too long in cell " + ColRowToRefStr(f.Col, f.Row));

  // The cached kinds and the formula type codes have to run in the same order for this offset to
  // hold; the check at the top keeps the kind in range.
  uint8_t code = uint8_t(xsctFormulaFloat + (f.CachedKind - xctFloatFormula));
  uint8_t type = uint8_t(code | (f.Style ? XLS_STYLED : 0));
  if (SelectRow(f.Row)) styleSheet_->XFEditor->UseDefaultXF();
  // The record begins with its length, which InsertVarCell is given as L, so writing starts two
  // bytes further on.
  uint8_t* p = blockManager_.InsertVarCell(f.Row & XLS_MMU_ROW_IN_BLOCK, f.Col, type, uint16_t(L)) + 2;
  *p++ = uint8_t(f.FormulaType | (f.HasRefArea ? XLS_FORMULA_REF_AREA : 0) |
                 (f.HasDataTable ? XLS_FORMULA_DATA_TABLE : 0));
  if (f.Style) MMUWrite16(p, f.Style), p += 2;
  switch (f.CachedKind) {
    case xctFloatFormula:
      std::memcpy(p, &f.Number, 8);
      p += 8;
      break;
    case xctStringFormula: {
      std::u16string u = Utf8ToUtf16(f.CachedString);
      MMUWrite16(p, uint16_t(u.size()));
      p += 2;
      for (char16_t ch : u) MMUWrite16(p, uint16_t(ch)), p += 2;
      break;
    }
    default: *p++ = f.ResultByte; break;
  }
  switch (f.FormulaType) {
    case xcftNormal:
    case xcftArray:
      if (f.IsCompiled()) {
        // Borrowed tokens must not lie in this store's own blocks, because the insert above may
        // already have moved those bytes.
        auto t = f.GetPtgs();
        MMUWrite16(p, uint16_t(t.size()));
        p[2] = 255;
        std::memcpy(p + 3, t.data(), t.size());
        p += 3 + t.size();
      } else {
        std::u16string u = Utf8ToUtf16(f.FormulaText);
        bool is8 = IsByteString(f.FormulaText);
        MMUWrite16(p, uint16_t(u.size()));
        p[2] = is8 ? 1 : 0;
        p += 3;
        for (char16_t ch : u) {
          if (is8)
            *p++ = uint8_t(ch);
          else
            MMUWrite16(p, uint16_t(ch)), p += 2;
        }
      }
      break;
    case xcftDataTable:
      MMUWrite16(p, 14);
      p[2] = 255;
      p[3] = 186;
      p[4] = f.DTOptions;
      p = PutCellRef(PutCellRef(p + 5, f.DTCol1, f.DTRow1), f.DTCol2, f.DTRow2);
      break;
    default:
      MMUWrite16(p, 7);
      p[2] = 255;
      // A child formula stores no tokens of its own, only this marker and the position of its
      // parent cell.
      p[3] = ChildMarkers[f.FormulaType - xcftArrayChild];
      p = PutCellRef(p + 4, uint16_t(f.ParentCol), f.ParentRow);
      break;
  }
  if (f.HasRefArea) {
    // The area takes 12 bytes: column and row of the first corner in 2 and 4 bytes, then the same
    // for the second.
    MMUWrite16(p, f.RefCol1);
    MMUWrite32(p + 2, uint32_t(f.RefRow1));
    MMUWrite16(p + 6, f.RefCol2);
    MMUWrite32(p + 8, uint32_t(f.RefRow2));
    p += 12;
  }
  if (f.HasDataTable) {
    *p = f.DTOptions;
    p = PutCellRef(PutCellRef(p + 1, f.DTCol1, f.DTRow1), f.DTCol2, f.DTRow2);
  }
  styleSheet_->XFEditor->UseXFIndex(f.Style);
}

// Replaces whatever formula_ held with the decoded cell, so a change can be made there and stored
// again.
void TXLSCellMMU::LoadFormula(const TXLSCellCursor& c) {
  formula_.Clear();
  TFormulaLayout l = ParseFormula(c);
  const uint8_t* p = c.Ptr;
  TXLSFormulaHelper& f = formula_;
  f.Col = c.Col;
  f.Row = c.Row;
  // The low bits of the flag byte hold the formula type; the two optional parts are flagged above
  // them.
  f.FormulaType = TXLSCellFormulaType(l.Flags & XLS_TYPE_CODE);
  if (f.FormulaType > xcftDataTableChild) InvalidStored();
  if (l.StyleOff >= 0) f.Style = MMURead16(p + l.StyleOff);
  const uint8_t* q = p + l.CachedOff;
  switch (c.Type & XLS_TYPE_CODE) {
    case xsctFormulaFloat: f.CachedKind = xctFloatFormula, std::memcpy(&f.Number, q, 8); break;
    case xsctFormulaString: f.CachedKind = xctStringFormula, f.CachedString = Utf16LEToUtf8(q + 2, MMURead16(q)); break;
    case xsctFormulaBoolean: f.CachedKind = xctBooleanFormula, f.ResultByte = *q; break;
    default: f.CachedKind = xctErrorFormula, f.ResultByte = *q; break;
  }
  const uint8_t* b = p + l.BodyOff;
  if (l.Kind == 0) {
    f.SetFormula(Utf16LEToUtf8(b, l.M));
  } else if (l.Kind == 1) {
    f.SetFormula(Latin1ToUtf8(b, l.M));
  } else if (l.Kind == 255) {
    if (f.FormulaType == xcftDataTable) {
      if (l.M != 14) InvalidStored();
      // b[0] is the marker byte, so the fields start one byte in.
      f.DTOptions = b[1];
      f.DTCol1 = MMURead16(b + 2), f.DTRow1 = int32_t(MMURead32(b + 4));
      f.DTCol2 = MMURead16(b + 8), f.DTRow2 = int32_t(MMURead32(b + 10));
    } else if (f.FormulaType >= xcftArrayChild) {
      if (l.M != 7) InvalidStored();
      f.ParentCol = MMURead16(b + 1);
      f.ParentRow = int32_t(MMURead32(b + 3));
    } else {
      f.SetPtgsCopy(b, l.M);  // a copy: the next store may move the cell's bytes
    }
  } else {
    InvalidStored();
  }
  if (l.AreaOff >= 0) {
    const uint8_t* a = p + l.AreaOff;
    f.SetRefArea(MMURead16(a), int32_t(MMURead32(a + 2)), MMURead16(a + 6), int32_t(MMURead32(a + 8)));
  }
  if (l.DTOff >= 0) {
    const uint8_t* d = p + l.DTOff;
    f.DTOptions = d[0];
    f.DTCol1 = MMURead16(d + 1), f.DTRow1 = int32_t(MMURead32(d + 3));
    f.DTCol2 = MMURead16(d + 7), f.DTRow2 = int32_t(MMURead32(d + 9));
    f.HasDataTable = true;
  }
}

// ---- changing cells

void TXLSCellMMU::ReleaseCellRefs(const TXLSCellCursor& c) {
  // Has to run while the cursor still points at the old cell. An unstyled cell releases style 0,
  // which matches the use counted when it was stored.
  uint8_t code = c.Type & XLS_TYPE_CODE;
  if (!(c.Type & XLS_VARIABLE) && (code == xsctSST16 || code == xsctSST32)) sst_->Release(GetSSTIndex(c));
  styleSheet_->XFEditor->ReleaseXFIndex(GetStyle(c));
}

void TXLSCellMMU::SetFloat(int32_t col, int32_t row, uint16_t style, double value) {
  CheckCell(col, row);
  TXLSCellCursor c;
  if (FindCell(col, row, c)) {
    // A formula cell keeps its formula and only its cached result changes. A styled cell keeps its
    // own style, so the style passed in counts only for a new or unstyled cell.
    if (c.Type & XLS_VARIABLE) return SetFormulaFloat(c, value);
    if (c.Type & XLS_STYLED) style = GetStyle(c);
    // Tested before the old references are released, so a bad style throws while the old cell is
    // still counted.
    CheckStyle(style);
    ReleaseCellRefs(c);
  }
  StoreFloat(col, row, value, style);
}

void TXLSCellMMU::SetString(int32_t col, int32_t row, uint16_t style, std::string_view text) {
  CheckCell(col, row);
  TXLSCellCursor c;
  if (!FindCell(col, row, c)) return StoreString(col, row, text, style);
  if (c.Type & XLS_VARIABLE) return SetFormulaString(c, std::string(text));
  uint8_t code = c.Type & XLS_TYPE_CODE;
  if (c.Type & XLS_STYLED) style = GetStyle(c);
  CheckStyle(style);
  if (code == xsctSST16 || code == xsctSST32) {
    sst_->Release(GetSSTIndex(c));
    int32_t idx = sst_->AddString(text);
    // An index of the same width is overwritten in place and the style use stays as it is. Going
    // from index 500 to 70000 needs four bytes instead of two, so the cell is stored anew.
    if ((idx > 0xFFFF) == (code == xsctSST32)) {
      sst_->AddRef(idx);
      uint8_t* p = const_cast<uint8_t*>(ValuePtr(c));
      if (code == xsctSST32)
        MMUWrite32(p, uint32_t(idx));
      else
        MMUWrite16(p, uint16_t(idx));
      return;
    }
    // StoreStringSST counts the style again, so the old use is dropped first.
    styleSheet_->XFEditor->ReleaseXFIndex(GetStyle(c));
    return StoreStringSST(col, row, idx, style);
  }
  ReleaseCellRefs(c);
  StoreString(col, row, text, style);
}

void TXLSCellMMU::RestoreFormula(uint16_t oldStyle) {
  // The new use is counted before the old one is released, so a style that stays the same never
  // drops to zero uses in between.
  StoreFormula();
  styleSheet_->XFEditor->ReleaseXFIndex(oldStyle);
}

// c must be the cursor of this position, or unassigned when there is no cell, in which case a
// blank one is made. On return it points at the cell's current bytes.
void TXLSCellMMU::SetStyle(int32_t col, int32_t row, uint16_t style, TXLSCellCursor& c) {
  CheckStyle(style);
  if (!c.Assigned()) {
    StoreBlank(col, row, style);
    FindCell(col, row, c);
    return;
  }
  uint16_t old = GetStyle(c);
  if (old == style) return;
  auto* ed = styleSheet_->XFEditor.get();
  if (old != 0 && style != 0) {
    // Both styles are non-zero, so the two bytes already exist. In a formula they follow the
    // length and the flag byte, hence offset 3.
    MMUWrite16(c.Ptr + ((c.Type & XLS_VARIABLE) ? 3 : 0), style);
    ed->UseXFIndex(style);
  } else {
    // Going to or from style 0 adds or removes the style bytes, so the cell is stored again. Its
    // value is read from the cursor before the store moves anything.
    switch (GetCellType(c.Type)) {
      case xctBlank: StoreBlank(col, row, style); break;
      case xctBoolean: StoreBoolean(col, row, GetBoolean(c), style); break;
      case xctError: StoreError(col, row, TXlCellError(GetError(c)), style); break;
      case xctFloat: StoreFloat(col, row, GetFloat(c), style); break;
      case xctString:
        // The cell still refers to the same string, so only the style is counted.
        StoreSSTIndex(col, row, GetSSTIndex(c), style);
        ed->UseXFIndex(style);
        break;
      default:
        LoadFormula(c);
        formula_.Col = col, formula_.Row = row, formula_.Style = style;
        StoreFormula();
        break;
    }
  }
  ed->ReleaseXFIndex(old);
  FindCell(col, row, c);
}

void TXLSCellMMU::SetFormulaFloat(TXLSCellCursor& c, double value) {
  if (!c.Assigned() || !(c.Type & XLS_VARIABLE)) throw EXLSError("Cell is not formula");
  if ((c.Type & XLS_TYPE_CODE) == xsctFormulaFloat) {
    TFormulaLayout l = ParseFormula(c);
    // The result of a float formula is 8 bytes whatever its value, so it can be overwritten
    // without moving the record or c.
    std::memcpy(c.Ptr + l.CachedOff, &value, 8);
    return;
  }
  LoadFormula(c);
  formula_.SetFloatResult(value);
  // The style does not change: the store adds a use and RestoreFormula takes one away.
  RestoreFormula(formula_.Style);
  FindCell(formula_.Col, formula_.Row, c);
}

void TXLSCellMMU::SetFormulaString(TXLSCellCursor& c, const std::string& text) {
  if (!c.Assigned() || !(c.Type & XLS_VARIABLE)) throw EXLSError("Cell is not formula");
  // An unchanged text needs no rewrite, and the cursor stays good.
  if ((c.Type & XLS_TYPE_CODE) == xsctFormulaString && GetFormulaString(c) == text) return;
  LoadFormula(c);
  formula_.SetStringResult(text);
  RestoreFormula(formula_.Style);
  FindCell(formula_.Col, formula_.Row, c);
}

void TXLSCellMMU::SetFormulaPtgs(int32_t col, int32_t row, const uint8_t* ptgs, int32_t length, TXLSCellCursor& c) {
  if (!c.Assigned()) throw EXLSError("Invalid formula");
  LoadFormula(c);
  formula_.Col = col, formula_.Row = row;
  // The tokens are copied before RestoreFormula can move any cell bytes. LoadFormula has cleared
  // formula_ by now, so ptgs must not point into its buffer.
  formula_.SetPtgsCopy(ptgs, length);
  RestoreFormula(formula_.Style);
  FindCell(col, row, c);
}

void TXLSCellMMU::SetRowStyle(int32_t row, uint16_t style) {
  CheckStyle(style);
  bool isNew = SelectRow(row);
  int slot = row & XLS_MMU_ROW_IN_BLOCK;
  auto* ed = styleSheet_->XFEditor.get();
  // A new row has no counted style yet; an existing one gives up the style at offset 1 of its
  // record, where the new one is written below.
  if (!isNew) ed->ReleaseXFIndex(MMURead16(blockManager_.GetRow(slot) + 1));
  uint8_t* rec = blockManager_.AddRow(slot);
  std::memcpy(rec, XLSDefaultRowRecord, XLS_MMU_ROW_RECORD_SIZE);
  MMUWrite16(rec + 1, style);
  ed->UseXFIndex(style);
}

// ---- reading

bool TXLSCellMMU::FindCell(int32_t col, int32_t row, TXLSCellCursor& c) {
  // Positions outside the sheet or beyond the last block give false and an empty cursor rather
  // than an error. A lookup points the shared block manager at the cell's block.
  c = {};
  if (row < 0 || col < 0 || col > XLS_MAXCOL || (size_t(row) >> XLS_MMU_BLOCK_SHIFT) >= blocks_.size()) return false;
  blockManager_.SetBlock(blocks_[size_t(row) >> XLS_MMU_BLOCK_SHIFT].get());
  uint8_t type = 0;
  uint8_t* p = blockManager_.FindCell(row & XLS_MMU_ROW_IN_BLOCK, col, type);
  if (!p) return false;
  c = {type, p, col, row};
  return true;
}

TXLSCellType TXLSCellMMU::GetCellType(uint8_t type) {
  switch (type & XLS_TYPE_CODE) {
    case xsctBlank: return xctBlank;
    case xsctInt8:
    case xsctInt16:
    case xsctInt32:
    case xsctInt32x100:
    case xsctInt32x10000:
    case xsctSingle:
    case xsctDouble: return xctFloat;
    case xsctSST16:
    case xsctSST32: return xctString;
    case xsctBoolean: return xctBoolean;
    case xsctError: return xctError;
    case xsctFormulaFloat: return xctFloatFormula;
    case xsctFormulaString: return xctStringFormula;
    case xsctFormulaBoolean: return xctBooleanFormula;
    case xsctFormulaError: return xctErrorFormula;
    default: throw EXLSError("Invalid XLate code");
  }
}

// Style 0 stands both for no cell and for a cell without style bytes.
uint16_t TXLSCellMMU::GetStyle(const TXLSCellCursor& c) const {
  if (!c.Assigned() || !(c.Type & XLS_STYLED)) return 0;
  return MMURead16(c.Ptr + ((c.Type & XLS_VARIABLE) ? 3 : 0));
}

double TXLSCellMMU::GetFloat(const TXLSCellCursor& c) const {
  if (!c.Assigned()) return 0;
  // A formula answers with its cached result, or 0 when that is not a number; other cells without
  // a number also give 0.
  if (c.Type & XLS_VARIABLE) return GetFormulaFloat(c);
  const uint8_t* p = ValuePtr(c);
  switch (c.Type & XLS_TYPE_CODE) {
    case xsctInt8: return int8_t(*p);
    case xsctInt16: return int16_t(MMURead16(p));
    case xsctInt32: return int32_t(MMURead32(p));
    case xsctInt32x100: return double(int32_t(MMURead32(p))) / 100;
    case xsctInt32x10000: return double(int32_t(MMURead32(p))) / 10000;
    case xsctSingle: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case xsctDouble: {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    default: return 0;
  }
}

bool TXLSCellMMU::GetBoolean(const TXLSCellCursor& c) const {
  return c.Assigned() && !(c.Type & XLS_VARIABLE) && (c.Type & XLS_TYPE_CODE) == xsctBoolean && *ValuePtr(c) == 1;
}

uint8_t TXLSCellMMU::GetError(const TXLSCellCursor& c) const {
  return c.Assigned() && !(c.Type & XLS_VARIABLE) && (c.Type & XLS_TYPE_CODE) == xsctError ? *ValuePtr(c) : 0;
}

// -1 means that the cell holds no shared string; GetString turns that into an empty text.
int32_t TXLSCellMMU::GetSSTIndex(const TXLSCellCursor& c) const {
  if (!c.Assigned() || (c.Type & XLS_VARIABLE)) return -1;
  switch (c.Type & XLS_TYPE_CODE) {
    case xsctSST16: return MMURead16(ValuePtr(c));
    case xsctSST32: return int32_t(MMURead32(ValuePtr(c)));
    default: return -1;
  }
}

std::string TXLSCellMMU::GetString(const TXLSCellCursor& c) const {
  int32_t i = GetSSTIndex(c);
  return i < 0 ? std::string() : sst_->GetItemText(i);
}

double TXLSCellMMU::GetFormulaFloat(const TXLSCellCursor& c) const {
  // Flag and code are compared together, so a plain cell whose low bits happen to match does not
  // pass as a formula.
  if (!c.Assigned() || (c.Type & (XLS_VARIABLE | XLS_TYPE_CODE)) != (XLS_VARIABLE | xsctFormulaFloat)) return 0;
  double d;
  std::memcpy(&d, c.Ptr + ParseFormula(c).CachedOff, 8);
  return d;
}

bool TXLSCellMMU::GetFormulaBoolean(const TXLSCellCursor& c) const {
  if (!c.Assigned() || (c.Type & (XLS_VARIABLE | XLS_TYPE_CODE)) != (XLS_VARIABLE | xsctFormulaBoolean)) return false;
  return c.Ptr[ParseFormula(c).CachedOff] == 1;
}

uint8_t TXLSCellMMU::GetFormulaError(const TXLSCellCursor& c) const {
  if (!c.Assigned() || (c.Type & (XLS_VARIABLE | XLS_TYPE_CODE)) != (XLS_VARIABLE | xsctFormulaError)) return 0;
  return c.Ptr[ParseFormula(c).CachedOff];
}

std::string TXLSCellMMU::GetFormulaString(const TXLSCellCursor& c) const {
  if (!c.Assigned() || (c.Type & (XLS_VARIABLE | XLS_TYPE_CODE)) != (XLS_VARIABLE | xsctFormulaString)) return {};
  const uint8_t* q = c.Ptr + ParseFormula(c).CachedOff;
  return Utf16LEToUtf8(q + 2, MMURead16(q));
}

std::string TXLSCellMMU::GetFormulaText(const TXLSCellCursor& c) const {
  if (!c.Assigned()) return {};
  TFormulaLayout l = ParseFormula(c);
  const uint8_t* b = c.Ptr + l.BodyOff;
  switch (l.Kind) {
    case 0: return Utf16LEToUtf8(b, l.M);
    case 1: return Latin1ToUtf8(b, l.M);
    // Callers test IsFormulaCompiled first, or must be ready for this error.
    case 255: throw EXLSError("Formula is compiled");
    default: throw EXLSError("Invalid formula");
  }
}

std::span<const uint8_t> TXLSCellMMU::GetFormulaPtgs(const TXLSCellCursor& c) const {
  if (!c.Assigned()) throw EXLSError("Formula is not compiled");
  TFormulaLayout l = ParseFormula(c);
  if (l.Kind != 255) throw EXLSError("Formula is not compiled");
  // Points into the cell's own bytes, so it is valid only until the next store. Data-table and
  // child formulas are kept as Kind 255 too, so their marker and fields are returned here as well.
  return {c.Ptr + l.BodyOff, l.M};
}

bool TXLSCellMMU::IsFormulaCompiled(const TXLSCellCursor& c) const {
  return c.Assigned() && (c.Type & XLS_VARIABLE) && ParseFormula(c).Kind == 255;
}

uint8_t* TXLSCellMMU::FindRow(int32_t row) {
  // Never adds a block: a row beyond the last one gives null.
  if (row < 0 || (size_t(row) >> XLS_MMU_BLOCK_SHIFT) >= blocks_.size()) return nullptr;
  blockManager_.SetBlock(blocks_[size_t(row) >> XLS_MMU_BLOCK_SHIFT].get());
  return blockManager_.GetRow(row & XLS_MMU_ROW_IN_BLOCK);
}

// ---- iteration

int32_t TXLSCellMMU::LastRow() const {
  // Looks only at the last block, so this is an upper bound: if that block has no rows, the answer
  // is the last row number of the block before it. With two blocks of 256 and slot 9 the highest
  // in use, 246 slots trail and the result is 512 - 1 - 246 = 265.
  if (blocks_.empty()) return -1;
  const TXLSMMUBlock& last = *blocks_.back();
  int trailing = 0;
  for (int s = XLS_MMU_ROWS_PER_BLOCK - 1; s >= 0 && last.RowOffsets[size_t(s)] < 0; --s) ++trailing;
  return int32_t(XLS_MMU_ROWS_PER_BLOCK * blocks_.size()) - 1 - trailing;
}

void TXLSCellMMU::SetIterateRow(int32_t row) {
  iterRow_ = row;
  // The end is fixed here; rows added past it later are not visited by this pass.
  lastRow_ = LastRow();
}

void TXLSCellMMU::BeginIterate(int32_t row) {
  // Starting one row early lets IterateNextRow stop on the first row found at or after the one
  // asked for.
  SetIterateRow(row - 1);
  IterateNextRow();
}

bool TXLSCellMMU::IterateNextRow() {
  int32_t r = iterRow_ + 1;
  iterCol_ = -1;
  cursor_ = {};
  while (r >= 0 && r <= lastRow_ && (size_t(r) >> XLS_MMU_BLOCK_SHIFT) < blocks_.size()) {
    TXLSMMUBlock* b = blocks_[size_t(r) >> XLS_MMU_BLOCK_SHIFT].get();
    if (b->Data.empty()) {
      // Jumps to the first row of the next block: 300 | 255 is 511, so the search goes on at 512.
      r = (r | 255) + 1;
      continue;
    }
    blockManager_.SetBlock(b);
    int slot = r & XLS_MMU_ROW_IN_BLOCK;
    // slot goes in as the first slot to try and is taken afterwards as the one found.
    uint8_t* v = blockManager_.NextRowWithVector(slot);
    if (v && (r & ~255) + slot <= lastRow_) {
      iterRow_ = (r & ~255) + slot;
      curRowRec_ = v + XLS_MMU_ROW_RECORD_OFFSET;
      return true;
    }
    r = (r | 255) + 1;
  }
  // The pass is over and the position is reset, so a caller has to stop at the first false;
  // another call would begin again at row 0.
  iterRow_ = -1;
  curRowRec_ = nullptr;
  return false;
}

bool TXLSCellMMU::IterateNextInRow() {
  if (iterRow_ < 0) return false;
  TXLSMMUBlock* b = blocks_[size_t(iterRow_) >> XLS_MMU_BLOCK_SHIFT].get();
  // Another operation may have pointed the block manager elsewhere since the last step.
  if (blockManager_.Block() != b || blockManager_.SelectedSlot() != (iterRow_ & XLS_MMU_ROW_IN_BLOCK)) {
    blockManager_.SetBlock(b);
    blockManager_.SelectRow(iterRow_ & XLS_MMU_ROW_IN_BLOCK);
  }
  int32_t col = iterCol_ + 1;
  uint8_t type = 0;
  // col goes in as the first column to try and comes back as the column found. At the end of the
  // row iterRow_ stays, so IterateNextCell can move on from it.
  uint8_t* p = blockManager_.Vectors().FindCellFrom(col, type);
  if (!p) return false;
  iterCol_ = col;
  cursor_ = {type, p, col, iterRow_};
  return true;
}

bool TXLSCellMMU::IterateNextCell() {
  // The loop passes over rows in which no cell is found.
  for (;;) {
    if (iterRow_ >= 0 && IterateNextInRow()) return true;
    if (!IterateNextRow()) return false;
  }
}

const TXLSCellArea& TXLSCellMMU::CalcDimensions() {
  TXLSCellArea a;
  if (!blocks_.empty()) {
    // The bounds start inverted, so the first real value replaces them.
    a.Row1 = a.Col1 = 2147483647;
    a.Row2 = a.Col2 = -2147483646;
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (blocks_[b]->Data.empty()) continue;
      blockManager_.SetBlock(blocks_[b].get());
      int32_t r1, r2, c1, c2;
      blockManager_.CalcArea(r1, r2, c1, c2);
      // Slots count from the start of their block: slot 5 of block 2 is row 517.
      int32_t base = int32_t(b) * XLS_MMU_ROWS_PER_BLOCK;
      // A block without rows returns the start value; adding base to it would overflow.
      if (r1 != 2147483647) a.Row1 = std::min(a.Row1, base + r1);
      if (r2 != -2147483646) a.Row2 = std::max(a.Row2, base + r2);
      a.Col1 = std::min(a.Col1, c1);
      a.Col2 = std::max(a.Col2, c2);
    }
    // A start value that survived means nothing was found. The result is then all zeros, the same
    // as for a sheet whose only cell is at column 0, row 0.
    if (a.Col1 > 16384 || a.Col2 > 16384 || a.Row1 > 1048576 || a.Row2 > 1048576 || a.Col2 < 0 || a.Row2 < 0)
      a = {0, 0, 0, 0};
  }
  dimensions_ = a;
  return dimensions_;
}

}  // namespace lds
