// BIFF8 writer: walks the globals and sheet record lists, copying kept records and building the others from
// the workbook model in one scratch buffer.
#include "xls/BIFF_Writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ByteReader.h"
#include "core/UStringUtils.h"
#include "core/WideText.h"
#include "xls/BIFF5.h"
#include "workbook/XlManager.h"

namespace lds {

namespace {

// XF index that cells, rows and columns without a format of their own refer to. XFIndex returns it
// for style 0 and below, WriteROWs compares against it to see whether a row has its own format,
// and WriteXFs pads the XF table to at least 16 records so that index 15 exists.
constexpr uint16_t kXFStyle15 = 15;
// BIFF8 limits of a sheet.
constexpr int32_t kMaxCol = 255;
// Both limits are zero-based: 256 columns and 65536 rows. Rows and cells past them are counted for
// one warning per sheet, single positions are clamped, and merged areas that cross them are left
// out.
constexpr int32_t kMaxRow = 65535;
// The most strings one SST piece takes before a CONTINUE starts.
constexpr int32_t kSSTPieceSize = int32_t(MAXRECSZ_97);
// One area takes 8 bytes and the count word 2, so 1027 areas make 8218 bytes. One more would give
// 8226 and pass the 8224 bytes a record may carry.
constexpr size_t kMergedPerRecord = 1027;
// A run of neighbouring columns from 0 to 255 has at most 256 entries, so a full row fits either
// cache in WriteCells.
constexpr size_t kCacheSize = 256;

// Keeps the low 16 bits without a range check, so -1 becomes 0xFFFF and 65536 becomes 0. Use
// Clamp16 where a value past the limit has to stop at the limit instead.
uint16_t Word(int64_t v) { return uint16_t(v); }

/// The bytes of UTF-16LE text that fit in `room` without cutting a character: no half unit and no
/// surrogate pair split over two records, which readers refuse.
size_t WholeUnits(const uint8_t* units, size_t count, size_t room) {
  // Text that fits is returned whole, even if its length is odd. Otherwise the room is first
  // rounded down to an even number: 8221 bytes of room become 8220, which is 4110 UTF-16 units.
  if (count <= room) return count;
  room &= ~size_t(1);
  // The text is little-endian, so the byte at room - 1 is the high byte of the last unit that
  // fits. Values 0xD8 to 0xDB mark the first half of a surrogate pair; that unit is then left for
  // the next record together with its second half.
  if (room >= 2 && (units[room - 1] & 0xFC) == 0xD8) room -= 2;
  return room;
}
// Pins the value to 0..hi, so a negative position becomes 0 and, with kMaxCol, column 300 becomes
// 255.
uint16_t Clamp16(int64_t v, int64_t hi) { return uint16_t(std::clamp<int64_t>(v, 0, hi)); }
uint16_t Round16(double v) { return uint16_t(int64_t(std::llround(v))); }

// The upper half of a double holds the sign, the exponent and the top 20 mantissa bits. Copying
// through memcpy reads the bits without breaking the aliasing rules.
uint32_t HighBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return uint32_t(bits >> 32);
}
uint32_t LowBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return uint32_t(bits);
}
// Compares representations instead of values: 0.0 and -0.0 differ here although == calls them
// equal, and a NaN matches a NaN with the same bits. NumberToRK relies on this to accept only an
// exact round trip.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

// BIFF8 error codes of the model's cell errors; 0xFF for errUnknown.
uint8_t ErrorCode(uint8_t error) {
  switch (error) {
    case errNull: return 0x00;
    case errDiv0: return 0x07;
    case errValue: return 0x0F;
    case errRef: return 0x17;
    case errName: return 0x1D;
    case errNum: return 0x24;
    case errNA:
    // BIFF8 has no separate code for this error in the table used here, so it shares the code of
    // errNA.
    case errGettingData: return 0x2A;
    // 0xFF is a signal to the caller, not a code to store. WriteCells raises an error on it, while
    // WriteFormulaCell replaces it with 0x2A for a cached result.
    default: return 0xFF;
  }
}

std::string Utf16Bytes(std::string_view text) { return Utf8ToUtf16LEBytes(text); }

std::string MessageOf(const std::exception& e) { return e.what(); }

}  // namespace

// ---- sheet entries

TBoundsheetData* TBoundsheetList::Add() {
  // Entries are held through unique_ptr, so the returned pointer stays valid while later calls
  // grow the vector. It ends with the list's Clear.
  items_.push_back(std::make_unique<TBoundsheetData>());
  return items_.back().get();
}

// Looks the entry up by the model's sheet index and returns nullptr if no entry has it. WriteSheet
// uses the result to find the BOUNDSHEET field it has to patch.
TBoundsheetData* TBoundsheetList::FindSheet(int sheetIndex) const {
  for (const auto& e : items_)
    if (e->Index == sheetIndex) return e.get();
  return nullptr;
}

// ---- fonts and colours

void TBIFFFontMap::Build(const TXlManager& manager, std::vector<int>& written) {
  const TXlFonts& fonts = manager.StyleSheet->Fonts;
  int n = fonts.Count();
  // Entries start at 0, so a font that gets no record of its own, such as a null one, falls back
  // to BIFF font 0. The max keeps one entry even for a model with no fonts at all.
  toBIFF_.assign(size_t(std::max(n, 1)), 0);
  written.clear();
  if (n <= 1) {
    // a model without fonts of its own: its default font becomes BIFF font 0
    written.push_back(0);
    return;
  }
  // Model font 0 is not written when the model has further fonts; it maps to BIFF font 0 like the
  // skipped ones. The written list keeps model indexes in record order, which is the order
  // WriteStyleRecords must follow for the indexes in the map to be right.
  for (int k = 1; k < n; ++k) {
    const TXlFont* f = fonts.GetItems(k);
    if (!f) continue;
    if (k == 4 && f->GetName().empty()) continue;  // the placeholder a BIFF read leaves at model font 4
    size_t pos = written.size();
    // The index jumps over 4 while the records stay contiguous. With a placeholder at model font
    // 4, fonts 1, 2 and 3 get 0, 1 and 2, font 5 gets 3, and font 6, the fifth record, gets 5.
    toBIFF_[size_t(k)] = uint16_t(pos < 4 ? pos : pos + 1);  // BIFF font index 4 does not exist
    written.push_back(k);
  }
}

// An index outside the map, negative or too large, gives font 0 instead of failing.
uint16_t TBIFFFontMap::ToBIFF(int modelFont) const {
  return modelFont >= 0 && size_t(modelFont) < toBIFF_.size() ? toBIFF_[size_t(modelFont)] : 0;
}

// An untinted indexed colour passes through unchanged, and an automatic one becomes 64. Any other
// colour is resolved to RGB and matched to a palette entry, so a tinted or true colour may shift
// to its nearest neighbour.
uint16_t XlColorToPaletteIndex(const TXlColor& color, const TXlPalette& palette) {
  if (color.ColorType == xcIndexed && color.Tint == 0) return color.Index;
  if (color.ColorType == xcAutomatic) return 64;
  int32_t rgb = XlColorToRGB(color, palette);
  int best = 8, bestDist = 1 << 30;
  // Searches the 56 entries of the palette proper, 8 to 63, by the sum of the differences of the
  // three colour channels. The comparison is strict, so among equally near entries the lowest
  // index wins.
  for (int i = 8; i <= 63; ++i) {
    int32_t p = palette.Get(i);
    int d = std::abs((rgb & 0xFF) - (p & 0xFF)) + std::abs(((rgb >> 8) & 0xFF) - ((p >> 8) & 0xFF)) +
            std::abs(((rgb >> 16) & 0xFF) - ((p >> 16) & 0xFF));
    if (d < bestDist) best = i, bestDist = d;
  }
  return uint16_t(best);
}

// Tries to pack a number into the 4-byte RK form, first as it is and then multiplied by 100. On
// false, rk is left untouched and the caller has to write a full 8-byte NUMBER.
bool NumberToRK(double value, uint32_t& rk) {
  for (int m : {1, 100}) {
    double y = value * m;
    uint32_t div = m == 100 ? 1 : 0;
    uint32_t candidate;
    // An RK has 30 value bits and two flags: bit 0 means divided by 100, bit 1 an integer. A
    // double qualifies directly if its low 34 bits are zero, as with 1.5, whose high half is
    // 0x3FF80000. For 0.01 the second pass finds 1.0 and gives 0x3FF00001. 1234567 has too many
    // mantissa bits for that and becomes the integer form, 1234567 * 4 + 2 = 0x4B5A1E.
    if (LowBits(y) == 0 && (HighBits(y) & 3) == 0)
      candidate = HighBits(y) | div;
    else if (y >= -536870912.0 && y <= 536870911.0 && y == std::floor(y))
      candidate = (uint32_t(int32_t(y)) << 2) | 2 | div;
    else
      continue;
    // x * 100 can land on a whole number that divides back to a neighbour of x: such numbers stay exact
    if (!SameBits(RKToDouble(candidate), value)) continue;
    rk = candidate;
    return true;
  }
  return false;
}

// ---- XF records

void THelperWriteXF::Write(const TXlXF& xf, uint16_t typeWord) {
  // The record is built in the writer's scratch buffer, with the 4 header bytes first and the 20
  // data bytes after them. The buffer address was taken when the helper was constructed, so
  // nothing may enlarge that buffer while the helper is in use.
  uint8_t* d = buffer_ + 4;
  auto put16 = [&](size_t o, uint16_t v) { StoreLE16(d + o, v); };
  auto put32 = [&](size_t o, uint32_t v) { StoreLE32(d + o, v); };
  const TXlCellAlignment& a = xf.GetAlignment();
  uint16_t font = xf.GetFont() ? fonts_.ToBIFF(xf.GetFont()->Index) : 0;
  uint16_t format = xf.GetNumFmt() ? uint16_t(xf.GetNumFmt()->Index) : 0;
  // The low two bits of the type word are the protection flags and come from the model. The
  // remaining bits come from typeWord: bit 2 marks a style XF and the upper 12 bits hold the
  // parent index.
  uint16_t type = uint16_t((typeWord & ~3u) | (xf.GetProtection() & 3u));
  uint16_t align = uint16_t((a.HorizAlignment & 7) | ((a.Options & 1) << 3) | ((a.VertAlignment & 7) << 4) |
                            (uint16_t(uint8_t(a.Rotation)) << 8));
  uint16_t align2 = uint16_t((a.Indent & 15) | (((a.Options >> 1) & 1) << 4));
  // Values for an XF without a border or fill object. 0x2040 is colour 64 for left and right (64 +
  // 64 * 128), 0x00102040 is 64 for top, bottom and diagonal, and 0x20C0 is pattern colours 64 and
  // 65.
  uint16_t styles = 0, colours = 0x2040, fillWord = 0x20C0;
  uint32_t border32 = 0x00102040;
  bool anyBorder = false;
  if (const TXlBorder* b = xf.GetBorder()) {
    // Returns the line style of one side in 4 bits and its colour, cut to 7 bits, through the
    // parameter. As a side effect it notes whether some side has a line at all, which decides the
    // border flag further down.
    auto side = [&](TXlBorderSide s, uint16_t& colour) {
      const TXlBorderPr& p = b->Sides[s];
      colour = uint16_t(XlColorToPaletteIndex(p.Color, palette_) & 0x7F);
      anyBorder |= p.Style != cbsNone;
      return uint16_t(p.Style & 15);
    };
    uint16_t cl, cr, ct, cb, cd;
    uint16_t l = side(xbsLeft, cl), r = side(xbsRight, cr), t = side(xbsTop, ct);
    uint16_t bo = side(xbsBottom, cb), dg = side(xbsDiagonal, cd);
    // Four styles of 4 bits each share the word, left in the lowest bits. Left 1 and bottom 2 with
    // nothing between give 0x2001.
    styles = uint16_t(l | r << 4 | t << 8 | bo << 12);
    colours = uint16_t(cl | cr << 7 | (b->Options & 1) << 14 | ((b->Options >> 1) & 1) << 15);
    border32 = uint32_t(ct) | uint32_t(cb) << 7 | uint32_t(cd) << 14 | uint32_t(dg) << 21;
  }
  if (const TXlFill* f = xf.GetFill()) {
    // The fill pattern shares the top 6 bits of the same 32-bit field with the border, so it has
    // to be added after the border branch, which assigns the field as a whole.
    border32 |= uint32_t(f->PatternType & 0x3F) << 26;
    uint16_t fg = XlColorToPaletteIndex(f->FgColor, palette_) & 0x7F;
    uint16_t bg = XlColorToPaletteIndex(f->BgColor, palette_) & 0x7F;
    fillWord = uint16_t(fg | bg << 7);
  }
  // a cell format with a number format of its own says so (fAtrNum), else readers may take the style's
  if (format != 0 && !(type & 4)) align2 |= 0x0400;
  if ((align & 0x7F) != 0) align2 |= 0x1000;
  if (anyBorder) align2 |= 0x2000;
  if (fillWord != (64 | 64 << 7)) align2 |= 0x4000;
  put16(0, font);
  put16(2, format);
  put16(4, type);
  put16(6, align);
  put16(8, align2);
  put16(10, styles);
  put16(12, colours);
  put32(14, border32);
  put16(18, fillWord);
  // The header is record id 0x00E0 and length 20, little-endian. WriteData then sends header and
  // data together, 24 bytes.
  buffer_[0] = 0xE0, buffer_[1] = 0, buffer_[2] = 20, buffer_[3] = 0;
  stream_->WriteData(buffer_, 24);
}

// ---- SST and EXTSST

void THelperWriteExtSST::Write(TXLSStream& stream, std::vector<uint8_t>& buffer) const {
  // Each bucket takes 8 bytes after the bucket size word. The bucket size chosen in
  // THelperWriteSST::Write keeps the number of entries at 1027 or below, so the record stays
  // within 8218 bytes and needs no CONTINUE.
  size_t size = items_.size() * 8 + 2;
  if (buffer.size() < size + 4) buffer.resize(size + 4);
  uint8_t* d = buffer.data();
  auto put16 = [&](size_t o, uint16_t v) { StoreLE16(d + o, v); };
  put16(0, BIFFRECID_EXTSST);
  put16(2, uint16_t(size));
  put16(4, BucketSize);
  size_t o = 6;
  for (const TEntry& e : items_) {
    // An entry holds the absolute stream position of a string, low word first, its distance from
    // the start of the SST or CONTINUE record it is in, and a zero word.
    put16(o, uint16_t(e.Pos)), put16(o + 2, uint16_t(e.Pos >> 16)), put16(o + 4, e.Offset), put16(o + 6, 0);
    o += 8;
  }
  stream.WriteData(d, size + 4);
}

// Each data byte of an SST piece has to pass through here, as bytesLeft_ is what decides on the
// piece breaks and on the size patched in later. Headers are written directly and do not count.
void THelperWriteSST::WriteBytes(const void* data, size_t count) {
  stream_->WriteData(data, count);
  bytesLeft_ -= int32_t(count);
}

// The size of a piece is known only after its last byte, so its header was written with size 0 and
// is patched now. The stream goes back to its end afterwards; without that the next piece would
// overwrite this one.
void THelperWriteSST::EndPiece() {
  int64_t end = stream_->Position();
  stream_->Seek(sizePos_, TSeekOrigin::soBeginning);
  stream_->WriteWord(uint16_t(kSSTPieceSize - bytesLeft_));
  stream_->Seek(end, TSeekOrigin::soBeginning);
}

// Opens the next piece. Call EndPiece before it, because the position of the size field is
// replaced here and the old header could no longer be patched. The size field lies 2 bytes into
// the header, after the record id.
void THelperWriteSST::StartContinue() {
  piecePos_ = stream_->Position();
  stream_->WriteHeader(BIFFRECID_CONTINUE, 0);
  sizePos_ = piecePos_ + 2;
  bytesLeft_ = kSSTPieceSize;
}

// Writes the characters of one string over as many pieces as it takes. Text that crosses a border
// needs a fresh flag byte at the start of the CONTINUE, telling whether 1 or 2 bytes per character
// follow; that byte counts against the room of the new piece.
void THelperWriteSST::WriteCharacters(const uint8_t* chars, size_t count, bool wide) {
  for (;;) {
    size_t room = size_t(std::max(bytesLeft_, 0));
    if (wide) room = WholeUnits(chars, count, room);
    if (count <= room) {
      WriteBytes(chars, count);
      return;
    }
    WriteBytes(chars, room);
    chars += room, count -= room;
    EndPiece();
    StartContinue();
    uint8_t option = wide ? 1 : 0;
    WriteBytes(&option, 1);
  }
}

void THelperWriteSST::Write() {
  const TXlDataSST& sst = *manager_->SST;
  count_ = sst.Count();
  written_ = 0;
  // Keeps the EXTSST within one record by letting buckets grow with the table. Up to 8215 strings
  // a bucket has 8 of them, at most 1027 buckets; 20000 strings give 20000 / 1027 + 1 = 20 per
  // bucket and 1000 buckets.
  extSST_.BucketSize = uint16_t(std::max(8, count_ / 1027 + 1));
  int64_t sstPos = piecePos_ = stream_->Position();
  stream_->WriteHeader(BIFFRECID_SST, 0);
  sizePos_ = piecePos_ + 2;
  bytesLeft_ = kSSTPieceSize;
  uint8_t counts[8] = {};
  // Fills both counts, the total number of references and the number of distinct strings, with the
  // table's size. The second one is patched after the loop with the number of strings really
  // written.
  for (int i = 0; i < 4; ++i) counts[i] = counts[4 + i] = uint8_t(uint32_t(count_) >> (8 * i));
  WriteBytes(counts, 8);
  for (int32_t i = 0; i < count_; ++i) {
    // The fixed part of a string, up to 5 bytes, may not be split over two records. Breaking at 15
    // bytes or less leaves room for it and for the first characters, and it comes before the
    // bucket entry so that the entry names the position in the new piece.
    if (bytesLeft_ <= 15) {
      EndPiece();
      StartContinue();
    }
    if (i % extSST_.BucketSize == 0) {
      int64_t pos = stream_->Position();
      extSST_.Add(uint32_t(pos), uint16_t(pos - piecePos_));
    }
    const TXlSSTEntry* e = sst.GetItems(i);
    if (!e) {
      // A hole in the table is written as an empty string of 3 bytes. Skipping it would shift the
      // strings after it, and LABELSST cells refer to them by index.
      const uint8_t empty[3] = {0, 0, 0};
      WriteBytes(empty, 3);
      ++written_;
      continue;
    }
    // the model keeps no phonetic data, so none is announced
    uint8_t option = uint8_t(e->Kind & ~4u);
    // After the phonetic bit is masked out, four kinds remain valid: plain or rich, each with 1 or
    // 2 bytes per character. Another value means the layout of the entry is unknown, and the write
    // stops.
    if (option != xsskPlain8 && option != xsskPlain16 && option != xsskRich8 && option != xsskRich16) {
      char text[80];
      std::snprintf(text, sizeof text, "STT: Unhandled string type in Write (%.2X) # %d", e->Kind, int(i));
      throw EXLSError(text);
    }
    bool wide = option & 1;
    // the table keeps characters as BIFF8 wants them: Latin-1 bytes or UTF-16LE, at most 32767
    std::string_view chars = sst.GetItemBytes(*e);
    uint16_t length = e->Length;
    std::vector<uint8_t> runs;
    // Formatting runs are collected before the head because the head announces their number. Runs
    // that start outside the text are dropped. If none remain, the string is still written as rich
    // with a count of 0, so the flag and the 5-byte head stay in agreement.
    if (option & 8) {
      if (const std::vector<TXlFontRun>* fontRuns = sst.GetItemData(i)) {
        for (const TXlFontRun& r : *fontRuns) {
          if (r.Index < 0 || r.Index >= length) continue;
          uint16_t font = r.Font ? fonts_.ToBIFF(r.Font->Index) : 0;
          runs.insert(runs.end(), {uint8_t(r.Index), uint8_t(r.Index >> 8), uint8_t(font), uint8_t(font >> 8)});
        }
      }
    }
    uint8_t head[5] = {uint8_t(length), uint8_t(length >> 8), option};
    size_t headSize = 3;
    if (option & 8) {
      uint16_t n = uint16_t(runs.size() / 4);
      head[3] = uint8_t(n), head[4] = uint8_t(n >> 8);
      headSize = 5;
    }
    WriteBytes(head, headSize);
    WriteCharacters(reinterpret_cast<const uint8_t*>(chars.data()), chars.size(), wide);
    for (size_t r = 0; r < runs.size(); r += 4) {
      // A run of 4 bytes is not split over two records. Unlike a break within the characters, a
      // CONTINUE that begins with runs carries no flag byte, so none is written here.
      if (bytesLeft_ < 4) {
        EndPiece();
        StartContinue();
      }
      WriteBytes(runs.data() + r, 4);
    }
    ++written_;
  }
  EndPiece();
  int64_t end = stream_->Position();
  // Skips the 4-byte header and the 4-byte total count to reach the count of distinct strings. The
  // position of the first piece was remembered in sstPos, as piecePos_ has moved on with each
  // CONTINUE.
  stream_->Seek(sstPos + 8, TSeekOrigin::soBeginning);
  stream_->WriteDWord(uint32_t(written_));
  stream_->Seek(end, TSeekOrigin::soBeginning);
  extSST_.Write(*stream_, buffer_);
}

// ---- the writer

TXLSWriteII::TXLSWriteII(TBIFF5& container)
    : container_(container),
      manager_(container.Manager),
      buffer_(MAXRECSZ_97 + 4),
      stream_(std::make_unique<TXLSStream>()),
      boundsheets_(std::make_unique<TBoundsheetList>()) {}

TXLSWriteII::~TXLSWriteII() = default;

void TXLSWriteII::Write(TStream* target) {
  // These checks come before the stream is opened or the sheet list is touched.
  if (!manager_) throw EXLSError("The XLS workbook has no model");
  version_ = container_.GetVersion();
  if (version_ != xvExcel97) throw EXLSError("Writing Excel 5.0 files is not available");
  // Clears the sheet entries on each way out, including an exception, so no entries of a failed
  // write remain in the object.
  struct TEmptyList {
    TBoundsheetList& List;
    ~TEmptyList() { List.Clear(); }
  } emptyList{*boundsheets_};
  TXlDataWorksheets& worksheets = *manager_->Worksheets;
  // the XLS side follows the model's sheets; a sheet it lacks starts from its defaults
  while (container_.Sheets->Count() < worksheets.Count()) container_.Sheets->Add(0);
  boundsheets_->Clear();
  for (int i = 0; i < worksheets.Count(); ++i) {
    TBoundsheetData* e = boundsheets_->Add();
    const TSheet* xs = container_.GetSheet(i);
    // Maps the container's sheet kinds to the order of kSheetKind in WriteBOUNDSHEETs. Both steps
    // belong together: container kind 1 becomes 2 and is stored as type 6, 2 becomes 3 and type 1,
    // 3 becomes 1 and type 2, and anything else is type 0.
    e->Kind = xs->Kind == 1 ? 2 : xs->Kind == 2 ? 3 : xs->Kind == 3 ? 1 : 0;
    e->Index = i;
    e->Name = worksheets[i]->Name;
    e->Hidden = xs->Hidden;
  }
  // Must come before the globals are written: the FONT records, the XFs and the rich text runs in
  // the SST take their font indexes from this map.
  fonts_.Build(*manager_, writtenFonts_);
  cellsBeyondCols_ = cellsBeyondRows_ = rowsBeyond_ = 0;

  // The stream reads these settings when it opens or closes, so they are set before OpenWrite. The
  // target stream and the extra objects are passed as plain pointers and have to live until Close.
  stream_->ExtraObjects = container_.ExtraObjects.get();
  stream_->TargetStream = target;
  stream_->SaveVBA = container_.SaveVBA;
  stream_->OpenWrite(container_.FileName, version_);
  // cell records take about the room of the cell store; strings their UTF-16 units and headers
  size_t estimate = 65536 + size_t(manager_->SST->Count()) * 16;
  for (int i = 0; i < worksheets.Count(); ++i) estimate += worksheets[i]->Cells->MemoryUsed();
  stream_->Reserve(estimate);

  TRecordStorageGlobals& globals = *container_.Globals;
  if (globals.Count() == 0) globals.UseDefaults();
  namesWritten_ = false;
  // Decides which records belong to drawings before the loop starts, because the loop below asks
  // groupMember_ about each globals record. It also has to see the sheets' record lists before
  // unfilled sheets receive their defaults.
  PrepareDrawings();
  for (int i = 0; i < globals.Count(); ++i) {
    const TRecordData* r = globals.GetItems(i);
    if (!r) continue;
    try {
      // The first record of the drawing group writes the whole group at its place, and the others
      // write nothing more.
      if (groupMember_[size_t(i)]) {
        WriteDrawingGroup();
        continue;
      }
      WriteGlobalsRecord(*r);
    } catch (const std::exception& e) {
      // Adds the index of the failing record to the message; the exception's own text follows
      // after a carriage return. Errors from the sheets are passed on without it.
      throw EXLSError("Error on writing record # " + std::to_string(i) + "\r" + MessageOf(e));
    }
  }
  // Sheets follow the globals, because each one patches its position into a BOUNDSHEET record that
  // has to be in the stream by then.
  for (int i = 0; i < worksheets.Count(); ++i) WriteSheet(i);
  // a failure before this point leaves the target untouched: an unclosed stream stores nothing
  stream_->Close();
}

// ---- globals

void TXLSWriteII::WriteGlobalsRecord(const TRecordData& r) {
  const TXlDataWorkbook& wb = *manager_->Workbook;
  // Model-driven records ignore the data held in the list and take their values from the model, so
  // the list supplies their place and order. Records without a case are copied byte for byte.
  switch (r.RecId) {
    case BIFFRECID_WRITEACCESS: WriteWRITEACCESS(); return;
    case BIFFRECID_TABID:
      // A TABID entry without data asks for generated ids; one that has data writes nothing at
      // all.
      if (r.Data.empty()) WriteTABID();  // a TABID read from a file is replaced by the default one
      return;
    case BIFFRECID_PASSWORD: WriteWorkbookPASSWORD(); return;
    case BIFFRECID_WINDOW1: WriteWINDOW1(); return;
    case BIFFRECID_BACKUP: WriteWord(BIFFRECID_BACKUP, wb.WorkbookPr.BackupFile); return;
    case BIFFRECID_DATEMODE: WriteWord(BIFFRECID_DATEMODE, wb.WorkbookPr.Date1904); return;
    case BIFFRECID_PRECISION: WriteWord(BIFFRECID_PRECISION, wb.CalcPr.FullPrecision); return;
    case BIFFRECID_REFRESHALL: WriteWord(BIFFRECID_REFRESHALL, wb.WorkbookPr.RefreshAllConnections); return;
    case BIFFRECID_BOOKBOOL: WriteBOOKBOOL(); return;
    case BIFFRECID_OBPROJ:
      if (container_.SaveVBA) WriteRecord(BIFFRECID_OBPROJ, 0);
      return;
    case BIFFRECID_RECALCID: return;
    case BIFFRECID_PH_STYLES: WriteStyleRecords(); return;
    case BIFFRECID_PH_BOUNDSHEETS: WriteBOUNDSHEETs(); return;
    case BIFFRECID_PH_NAMES: namesWritten_ = true; return;  // the model of a plain-data workbook holds no names
    case BIFFRECID_PH_DRAWINGGROUP: return;                 // nor a drawing group
    case BIFFRECID_PH_SST: WriteSST(); return;
    default:
      // Ids with the top bit set mark places in the list and are no records of the format, so they
      // must not reach the stream.
      if (r.RecId & 0x8000) return;  // a placeholder of another list
      stream_->WriteRecordContinued(r.RecId, r.Data.data(), r.Data.size());
  }
}

void TXLSWriteII::WriteWRITEACCESS() {
  uint8_t* d = Begin(112);
  // The user name field has a fixed size and is padded with spaces. At most 54 UTF-16 units, 108
  // bytes, follow the 3 bytes of count and flag, so 111 of the 112 bytes can be used.
  std::memset(d, ' ', 112);
  std::string units = Utf16Bytes(Utf16Left(manager_->Workbook->WriteAccessUserName, 54));
  Put16(0, uint16_t(units.size() / 2));
  d[2] = 1;
  std::memcpy(d + 3, units.data(), units.size());
  WriteRecord(BIFFRECID_WRITEACCESS, 112);
}

void TXLSWriteII::WriteTABID() {
  int n = container_.Sheets->Count();
  std::string data(size_t(n) * 2, '\0');
  // Ids run from 1 in sheet order, each as a little-endian word: three sheets give 01 00 02 00 03
  // 00.
  for (int i = 0; i < n; ++i) data[size_t(i) * 2] = char(uint8_t(i + 1)), data[size_t(i) * 2 + 1] = char((i + 1) >> 8);
  // more than 4112 sheets do not fit one record
  stream_->WriteRecordContinued(BIFFRECID_TABID, data.data(), data.size());
}

void TXLSWriteII::WriteWorkbookPASSWORD() {
  // PROTECT and PASSWORD are written as a pair at the place of the PASSWORD entry, with the
  // structure lock first.
  WriteWord(BIFFRECID_PROTECT, manager_->Workbook->WorkbookProtection.LockStructure);
  WriteWord(BIFFRECID_PASSWORD, manager_->Workbook->WorkbookProtection.WorkbookPassword);
}

void TXLSWriteII::WriteWINDOW1() {
  const TXlBookViews& views = manager_->Workbook->BookViews;
  // Used when the workbook has no view: window position, size, option flags, active and first tab,
  // one selected tab, and a tab bar of 600 thousandths. With views, the first one supplies the
  // values and the rest are not written.
  uint16_t w[9] = {100, 100, 10000, 7000, 0x38, 0, 0, 1, 600};
  if (views.Count() > 0) {
    const TXlBookView& v = *views[0];
    uint16_t flags = uint16_t((v.Visibility != 0 ? 0x01 : 0) | (v.Minimized ? 0x02 : 0) |
                              (v.ShowHorizontalScroll ? 0x08 : 0) | (v.ShowVerticalScroll ? 0x10 : 0) |
                              (v.ShowSheetTabs ? 0x20 : 0) | (v.AutoFilterDateGrouping ? 0 : 0x40));
    uint16_t values[9] = {Word(v.XWindow), Word(v.YWindow),   Word(v.WindowWidth), Word(v.WindowHeight),
                          flags,           Word(v.ActiveTab), Word(v.FirstSheet),  1,
                          Word(v.TabRatio)};
    std::copy(values, values + 9, w);
  }
  Begin(18);
  for (size_t i = 0; i < 9; ++i) Put16(2 * i, w[i]);
  WriteRecord(BIFFRECID_WINDOW1, 18);
}

void TXLSWriteII::WriteBOOKBOOL() {
  const TXlWorkbookPr& p = manager_->Workbook->WorkbookPr;
  WriteWord(BIFFRECID_BOOKBOOL, uint16_t((p.SaveExternalLinkValues ? 0 : 1) | (p.UpdateLinks & 3) << 5));
}

void TXLSWriteII::WriteStyleRecords() {
  // The order fonts, formats, XFs, styles, palette matters, as XF records refer to fonts and
  // formats by number and STYLE records refer to XFs.
  for (int k : writtenFonts_) WriteFONT(*manager_->StyleSheet->Fonts.GetItems(k));
  WriteFORMATs();
  WriteXFs();
  WriteSTYLEs();
  WritePALETTE();
}

void TXLSWriteII::WriteFONT(const TXlFont& font) {
  // The length is stored in one byte as a count of UTF-16 units, so the name is cut at 255.
  std::string name = Utf16Bytes(Utf16Left(font.GetName(), 255));
  size_t size = 16 + name.size();
  uint8_t* d = Begin(size);
  TXlFontStyles st = font.GetStyle();
  uint16_t colour = XlColorToPaletteIndex(font.GetColor(), container_.Palette);
  // 0x7FFF is the index for the automatic font colour. Palette index 0 is turned into it as well,
  // so such a font follows the system's text colour.
  if (colour == 0 || font.GetColor().ColorType == xcAutomatic) colour = 0x7FFF;
  static constexpr uint8_t kUnderline[] = {0, 1, 2, 0x21, 0x22};
  // Font height is in twentieths of a point: 11 points become 220.
  Put16(0, Round16(font.GetSize() * 20));
  // bit 0 repeats the weight's bold for readers that take bold from the flags
  Put16(2, uint16_t((st & FontStyleBit(xfsBold) ? 0x01 : 0) | (st & FontStyleBit(xfsItalic) ? 0x02 : 0) |
                    (st & FontStyleBit(xfsStrikeOut) ? 0x08 : 0)));
  Put16(4, colour);
  Put16(6, st & FontStyleBit(xfsBold) ? 700 : 400);
  Put16(8, font.GetSubSuperscript());
  d[10] = font.GetUnderline() < 5 ? kUnderline[font.GetUnderline()] : 0;
  d[11] = uint8_t(font.GetFamily());
  d[12] = uint8_t(font.GetCharset());
  d[13] = 0;
  d[14] = uint8_t(name.size() / 2);
  d[15] = 1;
  std::memcpy(d + 16, name.data(), name.size());
  WriteRecord(BIFFRECID_FONT, size);
}

void TXLSWriteII::WriteFORMATs() {
  const TXlNumberFormats& formats = manager_->StyleSheet->NumFmts;
  for (int id = 0; id < formats.Count() && id <= 0xFFFF; ++id) {
    const TXlNumberFormat* f = formats.GetItems(id);
    // A built-in number format is known to readers by its id and is written only if the model has
    // replaced it. Formats beyond the built-in range are written whenever they have a value.
    if (!f || !f->HasValue() || (id < XLS_BUILTIN_NUMFMT_COUNT && !f->BuiltInReplaced)) continue;
    // A record has 8219 bytes left after the 5 bytes of id, count and flag, which is 4109 UTF-16
    // units. Longer format codes are cut there, so the record needs no CONTINUE.
    std::string text = Utf16Bytes(Utf16Left(f->GetValue(), (MAXRECSZ_97 - 5) / 2));
    size_t size = text.size() + 5;
    uint8_t* d = Begin(size);
    Put16(0, uint16_t(id));
    Put16(2, uint16_t(text.size() / 2));
    d[4] = 1;
    std::memcpy(d + 5, text.data(), text.size());
    WriteRecord(BIFFRECID_FORMAT, size);
  }
}

void TXLSWriteII::WriteXFs() {
  const TXlXFs& xfs = manager_->StyleSheet->XFs;
  THelperWriteXF helper(manager_, buffer_.data(), stream_.get(), container_.Palette, fonts_);
  const TXlXF& def = *xfs.GetDefaultXF();
  int written = 0;
  // Model XF k becomes BIFF XF k - 1, the same shift XFIndex applies. For that reason an empty
  // slot is written as the default XF instead of being skipped; otherwise later XFs would move up
  // and cells would change their format.
  for (int k = 1; k < xfs.Count(); ++k, ++written) {
    const TXlXF* xf = xfs.GetItems(k);
    helper.Write(xf ? *xf : def, xf ? xf->BIFFTypeProt : def.BIFFTypeProt);
  }
  // cells without a format name XF 15, and the fixed STYLE records XFs up to 20: a model that never held
  // the template's XFs gets default ones in their place
  int needed = container_.WriteDefaultStyles ? 21 : 16;
  // Padding makes index 15 a cell XF (type word 1) and the others style XFs without a parent
  // (0xFFF5). A model with 10 XFs thus gets records 10 to 15, or 10 to 20 if the default styles
  // are written.
  for (; written < needed; ++written) helper.Write(def, written == kXFStyle15 ? 0x0001 : 0xFFF5);
}

void TXLSWriteII::WriteSTYLEs() {
  if (container_.WriteDefaultStyles) {
    // Each row is the data of a built-in STYLE: a little-endian XF index whose top bit marks it as
    // built in, the style number, and the outline level. The first row's 0x8010 points to XF 16,
    // and the highest index used is 20, which is why WriteXFs pads to 21.
    static constexpr uint8_t kFixed[6][4] = {{0x10, 0x80, 0x03, 0xFF}, {0x11, 0x80, 0x06, 0xFF},
                                             {0x12, 0x80, 0x04, 0xFF}, {0x13, 0x80, 0x07, 0xFF},
                                             {0x00, 0x80, 0x00, 0xFF}, {0x14, 0x80, 0x05, 0xFF}};
    for (const auto& s : kFixed) {
      std::memcpy(Begin(4), s, 4);
      WriteRecord(BIFFRECID_STYLE, 4);
    }
    return;
  }
  const TStyles& styles = *container_.Styles;
  for (int i = 0; i < styles.Count(); ++i) {
    const std::string& s = styles.GetItems(i);
    stream_->WriteRecordContinued(BIFFRECID_STYLE, s.data(), s.size());
  }
}

void TXLSWriteII::WritePALETTE() {
  const TXlPalette& p = container_.Palette;
  bool changed = false;
  // The palette record is left out while the 56 colours equal the defaults, since readers assume
  // those without it. If one differs, the full set is written: 2 bytes of count and 56 * 4 bytes
  // of colour make 226.
  for (int i = 8; i < XLS_PALETTE_SIZE; ++i) changed |= p.Get(i) != TXlPalette::DefaultEntry(i);
  if (!changed) return;
  Begin(226);
  Put16(0, 56);
  for (int i = 0; i < 56; ++i) Put32(2 + 4 * size_t(i), uint32_t(p.Get(8 + i)));
  WriteRecord(BIFFRECID_PALETTE, 226);
}

void TXLSWriteII::WriteBOUNDSHEETs() {
  static constexpr uint8_t kSheetKind[] = {0, 2, 6, 1};
  for (int i = 0; i < boundsheets_->Count(); ++i) {
    TBoundsheetData& e = *boundsheets_->GetItems(i);
    std::string name = Utf16Bytes(Utf16Left(e.Name, 31));
    size_t size = name.size() + 8;
    uint8_t* d = Begin(size);
    Put32(0, 0);  // the sheet's BOF position, patched when the sheet is written
    d[4] = e.Hidden;
    d[5] = kSheetKind[e.Kind & 3];
    d[6] = uint8_t(name.size() / 2);
    d[7] = 1;
    std::memcpy(d + 8, name.data(), name.size());
    // Taken before the record goes out, so adding the 4 header bytes gives the position of the
    // data's first field. WriteSheet puts the sheet's start there.
    e.StreamPos = stream_->Position() + 4;
    WriteRecord(BIFFRECID_BOUNDSHEET, size);
  }
}

void TXLSWriteII::WriteSST() {
  THelperWriteSST helper(manager_, buffer_, stream_.get(), fonts_);
  helper.Write();
}

// ---- sheets

void TXLSWriteII::WriteSheet(int index) {
  sheetIndex_ = index;
  sheet_ = (*manager_->Worksheets)[index];
  xlsSheet_ = container_.GetSheet(index);
  // A sheet not yet filled has no record list to walk, so the default list is loaded once and the
  // flag stops a second load from replacing it.
  if (!xlsSheet_->Filled) {
    xlsSheet_->Records->UseDefaults();
    xlsSheet_->Filled = true;
  }
  // Has to run before the records are written: DIMENSIONS and the ROW records read the computed
  // extent.
  sheet_->Cells->CalcDimensions();
  cellsBeyondCols_ = cellsBeyondRows_ = rowsBeyond_ = 0;
  if (TBoundsheetData* e = boundsheets_->FindSheet(index)) {
    // The current end of the stream is where this sheet's first record will land. The value goes
    // into the BOUNDSHEET entry, and the stream must return to the end before anything else is
    // written.
    int64_t pos = stream_->Position();
    stream_->Seek(e->StreamPos, TSeekOrigin::soBeginning);
    stream_->WriteDWord(uint32_t(pos));
    stream_->Seek(pos, TSeekOrigin::soBeginning);
  }
  TRecordStorageSheet& records = *xlsSheet_->Records;
  // A sheet marked as kept whole is copied record by record and the model is not consulted. Its
  // drawing stays in the list as well, so the drawing steps below do not apply.
  if (!sheet_->KeptWhole.empty()) {
    for (int i = 0; i < records.Count(); ++i)
      if (const TRecordData* r = records.GetItems(i))
        stream_->WriteRecordContinued(r->RecId, r->Data.data(), r->Data.size());
    return;
  }
  drawingWritten_ = false;
  const std::vector<char>& member = drawings_[size_t(index)].Member;
  for (int i = 0; i < records.Count(); ++i) {
    const TRecordData* r = records.GetItems(i);
    // Drawing records are passed over here and come out together in WriteSheetDrawing. The size
    // test covers sheets that had no records when PrepareDrawings ran: their Member list is empty
    // although the defaults have been loaded since.
    if (!r || (size_t(i) < member.size() && member[size_t(i)])) continue;
    // the drawing goes before the sheet's view records, or at the latest before its EOF
    if (r->RecId == BIFFRECID_WINDOW2 || r->RecId == BIFFRECID_PH_VIEW || r->RecId == BIFFRECID_EOF)
      WriteSheetDrawing();
    WriteSheetRecord(*r);
  }
  // One warning per sheet sums up what the format could not hold; the write itself goes on without
  // those rows and cells.
  if ((cellsBeyondCols_ || cellsBeyondRows_ || rowsBeyond_) && manager_->Errors) {
    manager_->Errors->Warning(sheet_->Name + ": " + CountText(cellsBeyondRows_, "cell", "cells") + " and " +
                                  CountText(rowsBeyond_, "row", "rows") + " beyond row 65536, " +
                                  CountText(cellsBeyondCols_, "cell", "cells") + " beyond column 256",
                              XLSERR_CELLS_BEYOND_XLS_LIMITS);
  }
}

void TXLSWriteII::WriteSheetRecord(const TRecordData& r) {
  const TXlCalcPr& calc = manager_->Workbook->CalcPr;
  const TXlPrintOptions& print = sheet_->PrintOptions;
  switch (r.RecId) {
    case BIFFRECID_CALCCOUNT: WriteWord(BIFFRECID_CALCCOUNT, Word(calc.IterateCount)); return;
    case BIFFRECID_CALCMODE:
      // Mode 2 is stored as 0xFFFF, modes 0 and 1 as they are. For a larger value no record is
      // written.
      if (calc.CalcMode <= 2) WriteWord(BIFFRECID_CALCMODE, calc.CalcMode == 2 ? 0xFFFF : calc.CalcMode);
      return;
    // The record's meaning is the reverse of the model's: mode 0 is stored as 1, any other as 0.
    case BIFFRECID_REFMODE: WriteWord(BIFFRECID_REFMODE, calc.RefMode == 0 ? 1 : 0); return;
    case BIFFRECID_DELTA: WriteDoubleRecord(BIFFRECID_DELTA, calc.IterateDelta); return;
    case BIFFRECID_ITERATION: WriteWord(BIFFRECID_ITERATION, calc.Iterate); return;
    case BIFFRECID_PROTECT:
      // PROTECT comes with PASSWORD; a sheet protected without one keeps its PROTECT
      if (sheet_->SheetProtection.Sheet && xlsSheet_->Records->IndexOf(BIFFRECID_PASSWORD) < 0)
        WriteWord(BIFFRECID_PROTECT, 1);
      return;
    case BIFFRECID_PASSWORD: WriteSheetPASSWORD(); return;
    case BIFFRECID_OBJPROTECT:
    case BIFFRECID_SCENPROTECT:
      if (sheet_->SheetProtection.Password != 0 && xlsSheet_->Records->IndexOf(BIFFRECID_PASSWORD) >= 0)
        return;  // with PASSWORD
      stream_->WriteRecordContinued(r.RecId, r.Data.data(), r.Data.size());
      return;
    case BIFFRECID_PRINTHEADERS: WriteWord(BIFFRECID_PRINTHEADERS, print.Headings); return;
    case BIFFRECID_PRINTGRIDLINES: WriteWord(BIFFRECID_PRINTGRIDLINES, print.GridLines); return;
    case BIFFRECID_DEFCOLWIDTH: WriteDEFCOLWIDTH(); return;
    case BIFFRECID_SAVERECALC: WriteWord(BIFFRECID_SAVERECALC, calc.CalcOnSave); return;
    case BIFFRECID_GUTS: WriteGUTS(); return;
    case BIFFRECID_WSBOOL: WriteWSBOOL(); return;
    case BIFFRECID_GRIDSET: WriteWord(BIFFRECID_GRIDSET, print.GridLinesSet); return;
    case BIFFRECID_HCENTER: WriteWord(BIFFRECID_HCENTER, print.HorizontalCentered); return;
    case BIFFRECID_VCENTER: WriteWord(BIFFRECID_VCENTER, print.VerticalCentered); return;
    case BIFFRECID_SETUP: WriteSETUP(); return;
    case BIFFRECID_DIMENSIONS: WriteDIMENSIONS(); return;
    // An INDEX holds stream positions of rows and cells, and those of the file read do not fit the
    // stream being written. The record is therefore dropped.
    case BIFFRECID_INDEX: return;
    case BIFFRECID_DEFAULTROWHEIGHT: WriteDEFAULTROWHEIGHT(); return;
    case BIFFRECID_WINDOW2: WriteWINDOW2(); return;
    case BIFFRECID_PH_PAGEBREAKS: WritePageBreaks(); return;
    case BIFFRECID_PH_HEADERFOOTER: WriteHeaderFooter(); return;
    case BIFFRECID_PH_MARGINS: WriteMargins(); return;
    case BIFFRECID_PH_COLINFOS: WriteCOLINFOs(); return;
    case BIFFRECID_PH_CELLS:
      // Row records come before the cells they describe, and the records for cell areas come after
      // both.
      WriteROWs();
      WriteCells();
      xlsSheet_->AreaRecords->WriteRecords(*stream_);
      return;
    case BIFFRECID_PH_VIEW: WriteViewRecords(); return;
    default:
      if (r.RecId & 0x8000) return;
      stream_->WriteRecordContinued(r.RecId, r.Data.data(), r.Data.size());
  }
}

void TXLSWriteII::WriteSheetPASSWORD() {
  const TXlSheetProtection& p = sheet_->SheetProtection;
  if (p.Password != 0) {
    // SCENPROTECT and OBJPROTECT read with the password keep their values and are written once, here
    auto kept = [&](uint16_t id, bool model) {
      int i = xlsSheet_->Records->IndexOf(id);
      const TRecordData* r = i >= 0 ? xlsSheet_->Records->GetItems(i) : nullptr;
      return r && r->Data.size() >= 2 ? uint16_t(uint8_t(r->Data[0]) | uint8_t(r->Data[1]) << 8) : uint16_t(model);
    };
    WriteWord(BIFFRECID_PROTECT, 1);
    WriteWord(BIFFRECID_SCENPROTECT, kept(BIFFRECID_SCENPROTECT, p.Scenarios));
    WriteWord(BIFFRECID_OBJPROTECT, kept(BIFFRECID_OBJPROTECT, p.Objects));
    WriteWord(BIFFRECID_PASSWORD, p.Password);
  } else {
    // Without a password the PROTECT word repeats the model's setting, and a zero PASSWORD
    // follows. SCENPROTECT and OBJPROTECT are then copied at their own places in the list.
    WriteWord(BIFFRECID_PROTECT, p.Sheet);
    WriteWord(BIFFRECID_PASSWORD, 0);
  }
}

void TXLSWriteII::WriteDEFCOLWIDTH() {
  if (sheet_->SheetFormatPr.BaseColWidth > 0)
    WriteWord(BIFFRECID_DEFCOLWIDTH, Word(sheet_->SheetFormatPr.BaseColWidth));
}

void TXLSWriteII::WriteGUTS() {
  int rowLevel = 0, colLevel = 0;
  TXLSCellMMU& cells = *sheet_->Cells;
  // The cell store has a single row cursor that GUTS, ROW and cell writing share. Each pass sets
  // it to -1 first, so the walk starts before row 0 wherever the last one ended.
  cells.SetIterateRow(-1);
  while (cells.IterateNextRow())
    if (const uint8_t* rec = cells.IterRowRecord()) rowLevel = std::max<int>(rowLevel, rec[3]);
  for (int i = 0; i < sheet_->Columns.Count(); ++i) colLevel = std::max(colLevel, sheet_->Columns[i]->OutlineLevel);
  rowLevel = std::min(rowLevel, 7), colLevel = std::min(colLevel, 7);
  Begin(8);
  Put16(0, 0);
  Put16(2, 0);
  // The record stores the number of outline buttons, one more than the deepest level: level 2
  // gives 3. Without grouping it is 0, not 1.
  Put16(4, uint16_t(rowLevel ? rowLevel + 1 : 0));
  Put16(6, uint16_t(colLevel ? colLevel + 1 : 0));
  WriteRecord(BIFFRECID_GUTS, 8);
}

void TXLSWriteII::WriteWSBOOL() {
  const TXlSheetPr& p = sheet_->SheetPr;
  WriteWord(BIFFRECID_WSBOOL,
            uint16_t((p.PageSetupPr.AutoPageBreaks ? 0x0001 : 0) | (p.OutlinePr.ApplyStyles ? 0x0020 : 0) |
                     (p.OutlinePr.SummaryBelow ? 0x0040 : 0) | (p.OutlinePr.SummaryRight ? 0x0080 : 0) |
                     (p.PageSetupPr.FitToPage ? 0x0100 : 0)));
}

void TXLSWriteII::WriteSETUP() {
  const TXlPageSetup& s = sheet_->PageSetup;
  const TXlPageMargins& m = sheet_->PageMargins;
  uint16_t flags = 0;
  if (s.PageOrder == 1) flags |= 0x0001;    // over then down
  if (s.Orientation != 2) flags |= 0x0002;  // portrait (also when the orientation is left to the default)
  if (s.BlackAndWhite) flags |= 0x0008;
  if (s.Draft) flags |= 0x0010;
  // Comment mode 1 sets one bit, and mode 2 adds bit 0x0200 to it. Other modes leave both clear,
  // so comments are not printed.
  if (s.CellComments == 1) flags |= 0x0020;
  if (s.CellComments == 2) flags |= 0x0220;
  flags |= uint16_t((s.Errors & 3) << 10);
  Begin(34);
  Put16(0, s.PaperSize);
  Put16(2, Word(s.Scale));
  Put16(4, Word(s.FirstPageNumber));
  Put16(6, Word(s.FitToWidth));
  Put16(8, Word(s.FitToHeight));
  Put16(10, flags);
  Put16(12, Word(s.HorizontalDpi));
  Put16(14, Word(s.VerticalDpi));
  PutDouble(16, m.Header);
  PutDouble(24, m.Footer);
  Put16(32, Word(s.Copies));
  WriteRecord(BIFFRECID_SETUP, 34);
}

void TXLSWriteII::WriteDIMENSIONS() {
  TXLSCellArea a = sheet_->Cells->Dimensions();
  Begin(14);
  Put32(0, uint32_t(std::clamp(a.Row1, 0, kMaxRow)));
  // First row and column are inclusive, the last ones are one past the end. A last row of 9 is
  // stored as 10, and row 65535 or beyond as 0x10000, which is why rows need 32 bits here. An
  // empty extent with a negative end becomes 1.
  Put32(4, a.Row2 > kMaxRow ? 0x10000u : uint32_t(std::max(a.Row2, 0) + 1));
  Put16(8, Clamp16(a.Col1, kMaxCol));
  Put16(10, a.Col2 > kMaxCol ? 256 : uint16_t(std::max(a.Col2, 0) + 1));
  Put16(12, 0);
  WriteRecord(BIFFRECID_DIMENSIONS, 14);
}

void TXLSWriteII::WriteDEFAULTROWHEIGHT() {
  double h = sheet_->SheetFormatPr.DefaultRowHeight;
  Begin(4);
  // A positive height is written with flag 1. Otherwise 255 is written, 12.75 points in
  // twentieths, with the flag clear.
  Put16(0, h > 0 ? 1 : 0);
  Put16(2, h > 0 ? Round16(h) : 255);
  WriteRecord(BIFFRECID_DEFAULTROWHEIGHT, 4);
}

void TXLSWriteII::WriteWINDOW2() {
  static const TXlSheetView kDefaultView;
  const TXlSheetView& v = sheet_->SheetViews.Count() > 0 ? *sheet_->SheetViews[0] : kDefaultView;
  uint16_t flags = 0x04A0;
  if (v.ShowFormulas) flags |= 0x0001;
  if (v.ShowGridLines) flags |= 0x0002;
  if (v.ShowRowColHeaders) flags |= 0x0004;
  if (v.ShowZeros) flags |= 0x0010;
  if (v.DefaultGridColor) flags |= 0x0020;
  if (v.RightToLeft) flags |= 0x0040;
  if (v.ShowOutlineSymbols) flags |= 0x0080;
  if (v.TabSelected) flags |= 0x0200;
  // Two bits go together for a pane whose state is not 0: the panes are frozen, and they were
  // frozen without a split before.
  if (v.Pane.Present && v.Pane.State != 0) flags |= 0x0108;
  if (sheet_->CustomSheetViews.Count() > 0 && sheet_->CustomSheetViews[0]->View == 1) flags |= 0x0800;
  Begin(18);
  Put16(0, flags);
  Put16(2, 0);
  Put16(4, 0);
  Put32(6, uint32_t(v.ColorId));
  Put16(10, Word(v.ZoomScaleSheetLayoutView));
  Put16(12, Word(v.ZoomScaleNormal));
  Put32(14, 0);
  WriteRecord(BIFFRECID_WINDOW2, 18);
}

void TXLSWriteII::WritePageBreaks() {
  auto breaks = [&](uint16_t id, const TXlPageBreaks& list) {
    // A record holds (8224 - 2) / 6 = 1370 breaks of 6 bytes. Breaks after that are not written,
    // and a sheet without breaks gets no record.
    size_t n = std::min<size_t>(size_t(list.Count()), (MAXRECSZ_97 - 2) / 6);
    if (n == 0) return;
    Begin(2 + 6 * n);
    Put16(0, uint16_t(n));
    for (size_t i = 0; i < n; ++i) {
      const TXlBreak& b = *list[int(i)];
      Put16(2 + 6 * i, Word(b.Id));
      Put16(4 + 6 * i, Word(b.Min));
      Put16(6 + 6 * i, Word(b.Max));
    }
    WriteRecord(id, 2 + 6 * n);
  };
  breaks(BIFFRECID_HORIZONTALPAGEBREAKS, sheet_->RowBreaks);
  breaks(BIFFRECID_VERTICALPAGEBREAKS, sheet_->ColBreaks);
}

void TXLSWriteII::WriteHeaderFooter() {
  WriteText(BIFFRECID_HEADER, sheet_->HeaderFooter.OddHeader);
  WriteText(BIFFRECID_FOOTER, sheet_->HeaderFooter.OddFooter);
}

void TXLSWriteII::WriteMargins() {
  const TXlPageMargins& m = sheet_->PageMargins;
  // A margin of 0 or less is left to the reader's default by writing no record for it.
  if (m.Left > 0) WriteDoubleRecord(BIFFRECID_LEFTMARGIN, m.Left);
  if (m.Top > 0) WriteDoubleRecord(BIFFRECID_TOPMARGIN, m.Top);
  if (m.Right > 0) WriteDoubleRecord(BIFFRECID_RIGHTMARGIN, m.Right);
  if (m.Bottom > 0) WriteDoubleRecord(BIFFRECID_BOTTOMMARGIN, m.Bottom);
}

void TXLSWriteII::WriteCOLINFOs() {
  for (int i = 0; i < sheet_->Columns.Count(); ++i) {
    const TXlColumn& c = *sheet_->Columns[i];
    if (c.First > kMaxCol) continue;  // clamped it would take over the format of column IV
    Begin(12);
    Put16(0, Clamp16(c.First, kMaxCol));
    // The first column is within the limit here, so clamping the end shortens the range without
    // turning it around: columns 250 to 300 become 250 to 255.
    Put16(2, Clamp16(c.Last, kMaxCol));
    Put16(4, Round16(c.Width * 255));
    Put16(6, XFIndex(c.Format ? c.Format->Index : 0));
    Put16(8, uint16_t((c.Flags & 1 ? 0x01 : 0) | (c.Flags & 2 ? 0x02 : 0) | (c.Flags & 8 ? 0x10 : 0) |
                      (std::min(c.OutlineLevel, 7) & 7) << 8));
    Put16(10, 0);
    WriteRecord(BIFFRECID_COLINFO, 12);
  }
}

void TXLSWriteII::WriteROWs() {
  TXLSCellMMU& cells = *sheet_->Cells;
  uint16_t lastCol = Clamp16(cells.Dimensions().Col2, kMaxCol);
  cells.SetIterateRow(-1);
  while (cells.IterateNextRow()) {
    int32_t row = cells.IterRow();
    if (row > kMaxRow) {
      ++rowsBeyond_;
      continue;
    }
    const uint8_t* rec = cells.IterRowRecord();
    // A row can be present in the cell store without a row record of its own. Its cells are still
    // written by WriteCells, but there is nothing to say about the row itself.
    if (!rec) continue;
    uint16_t style = MMURead16(rec + 1);
    uint16_t xf = XFIndex(style);
    // Translates the packed row flags into BIFF8 bits: level in bits 0 to 2, then 0x10, 0x20 and
    // 0x40 from bits 2, 0 and 1 of the first byte. 0x80 says that the row's XF applies and is set
    // when it differs from XF 15.
    uint16_t flags = uint16_t((rec[3] & 7) | (rec[0] & 4 ? 0x10 : 0) | (rec[0] & 1 ? 0x20 : 0) |
                              (rec[0] & 2 ? 0x40 : 0) | (xf != kXFStyle15 ? 0x80 : 0) | 0x100);
    Begin(16);
    Put16(0, uint16_t(row));
    Put16(2, 0);
    Put16(4, lastCol);
    Put16(6, MMURead16(rec + 4));
    Put16(8, 0);
    Put16(10, 0);
    Put16(12, flags);
    Put16(14, xf);
    WriteRecord(BIFFRECID_ROW, 16);
  }
}

void TXLSWriteII::WriteCells() {
  TXLSCellMMU& cells = *sheet_->Cells;
  // Consecutive numbers and consecutive blanks are gathered here and written as one record per
  // run. At most one of the two caches is filled at a time, because each kind of cell flushes the
  // other cache before it adds to its own.
  rkCache_.clear(), blankCache_.clear();
  rkFirst_ = rkLast_ = blankFirst_ = blankLast_ = -1;
  cells.SetIterateRow(-1);
  while (cells.IterateNextRow()) {
    int32_t row = cells.IterRow();
    // Prepares the walk over the current row's cells, including rows past the limit, whose cells
    // are walked to be counted.
    cells.ResetIterateCol();
    if (row > kMaxRow) {
      while (cells.IterateNextInRow()) ++cellsBeyondRows_;
      continue;
    }
    while (cells.IterateNextInRow()) {
      const TXLSCellCursor& c = cells.IterCursor();
      if (c.Col > kMaxCol) {
        ++cellsBeyondCols_;
        continue;
      }
      uint16_t xf = XFIndex(cells.GetStyle(c));
      uint8_t type = c.Type & XLS_TYPE_CODE;
      TXLSCellType kind = TXLSCellMMU::GetCellType(c);
      if (kind == xctBlank) {
        // records of a row keep column order: pending numbers go first
        FlushRK(row);
        // A blank joins the run only if it touches the last one. With blanks in A, B, D and E, A
        // and B are cached; D ends that run, which is written as one MULBLANK, and D gets a BLANK
        // of its own. The cache is then empty, so E starts a new run.
        if (blankCache_.empty() || c.Col == blankLast_ + 1) {
          if (blankCache_.size() >= kCacheSize) throw EXLSError("Mulblank Cache overflow");
          if (blankCache_.empty()) blankFirst_ = c.Col;
          blankCache_.push_back(xf);
          blankLast_ = c.Col;
        } else {
          FlushBlank(row);
          Begin(6);
          Put16(0, uint16_t(row)), Put16(2, uint16_t(c.Col)), Put16(4, xf);
          WriteRecord(BIFFRECID_BLANK, 6);
        }
        continue;
      }
      FlushBlank(row);
      if (kind == xctFloat) {
        if (type < xsctInt8 || type > xsctDouble) throw EXLSError("Invalid float XLate");
        double v = cells.GetFloat(c);
        uint32_t rk;
        // A number goes into the cache if it has an RK form and touches the run. If either fails,
        // the pending run is written first and the number follows as a full NUMBER, which loses no
        // precision even when an RK form exists.
        if (NumberToRK(v, rk) && (rkCache_.empty() || c.Col == rkLast_ + 1)) {
          if (rkCache_.size() >= kCacheSize) throw EXLSError("RK Cache overflow");
          if (rkCache_.empty()) rkFirst_ = c.Col;
          rkCache_.push_back({xf, rk});
          rkLast_ = c.Col;
        } else {
          FlushRK(row);
          Begin(14);
          Put16(0, uint16_t(row)), Put16(2, uint16_t(c.Col)), Put16(4, xf);
          PutDouble(6, v);
          WriteRecord(BIFFRECID_NUMBER, 14);
        }
        continue;
      }
      // By now the cell is neither blank nor a plain number, and the blank cache was flushed
      // above. Emptying the RK cache too puts everything to its left into the stream first.
      FlushRK(row);
      switch (kind) {
        case xctString:
          if (type != xsctSST16 && type != xsctSST32) throw EXLSError("Invalid string XLate");
          Begin(10);
          Put16(0, uint16_t(row)), Put16(2, uint16_t(c.Col)), Put16(4, xf);
          // The model's string index is stored directly. It is valid because WriteSST writes the
          // table in index order with a string for each slot.
          Put32(6, uint32_t(cells.GetSSTIndex(c)));
          WriteRecord(BIFFRECID_LABELSST, 10);
          break;
        case xctBoolean:
        case xctError: {
          uint8_t value = 0, isError = 0;
          if (kind == xctBoolean) {
            value = cells.GetBoolean(c) ? 1 : 0;
          } else {
            value = ErrorCode(cells.GetError(c));
            isError = 1;
            // A constant error cell has no other value to fall back on, so an unknown error stops
            // the write and names the cell.
            if (value == 0xFF) {
              char text[64];
              std::snprintf(text, sizeof text, "Invalid error value in cell %d:%d", int(row), int(c.Col));
              throw EXLSError(text);
            }
          }
          uint8_t* d = Begin(8);
          Put16(0, uint16_t(row)), Put16(2, uint16_t(c.Col)), Put16(4, xf);
          d[6] = value, d[7] = isError;
          WriteRecord(BIFFRECID_BOOLERR, 8);
          break;
        }
        default: WriteFormulaCell(c.Col, row, xf); break;
      }
    }
    // Runs never cross rows: the records hold one row number and the cached columns say nothing
    // about the row they came from.
    FlushRK(row);
    FlushBlank(row);
  }
}

void TXLSWriteII::WriteFormulaCell(int32_t col, int32_t row, uint16_t xf) {
  TXLSCellMMU& cells = *sheet_->Cells;
  // Loads the formula at the cell cursor into the store's formula helper, which the reference
  // below then reads.
  cells.LoadIteratedFormula();
  const TXLSFormulaHelper& f = cells.Formula();
  // expression: tokens as held (marker 255, or 254 with extra data), or a reference to the array's first cell
  std::vector<uint8_t> tokens, extra;
  std::span<const uint8_t> ptgs = f.GetPtgs();
  if (f.FormulaType == xcftArrayChild || f.FormulaType == xcftArrayChild97) {
    // A child cell of an array formula stores a 5-byte token that points to the row and column of
    // the array's first cell. The formula itself is written once, with that first cell.
    tokens = {0x01, uint8_t(f.ParentRow), uint8_t(f.ParentRow >> 8), uint8_t(f.ParentCol), uint8_t(f.ParentCol >> 8)};
  } else if (!ptgs.empty() && ptgs[0] == 255) {
    tokens.assign(ptgs.begin() + 1, ptgs.end());
  } else if (ptgs.size() >= 3 && ptgs[0] == 254) {
    // Marker 254 is followed by the length of the extra data in 2 bytes, the tokens, and the extra
    // data at the end. From 254, 3, 0, a, b, x, y, z come tokens a, b and extra x, y, z. The min
    // keeps a length larger than the data from reaching before the tokens.
    size_t extraLen = std::min<size_t>(size_t(ptgs[1] | ptgs[2] << 8), ptgs.size() - 3);
    tokens.assign(ptgs.begin() + 3, ptgs.end() - std::ptrdiff_t(extraLen));
    extra.assign(ptgs.end() - std::ptrdiff_t(extraLen), ptgs.end());
  }
  bool array = f.FormulaType == xcftArray && !tokens.empty();
  if (tokens.empty() || f.FormulaType == xcftDataTable || f.FormulaType == xcftDataTableChild) {
    // without a formula engine a formula held as text cannot be encoded: its cached value is kept
    switch (f.CachedKind) {
      case xctFloatFormula: {
        Begin(14);
        Put16(0, uint16_t(row)), Put16(2, uint16_t(col)), Put16(4, xf);
        PutDouble(6, f.GetFloatResult());
        WriteRecord(BIFFRECID_NUMBER, 14);
        return;
      }
      case xctStringFormula: {
        // The text goes into the cell itself as a LABEL record and not into the shared table,
        // which is already in the stream. It is cut at 255 UTF-16 units.
        std::string text = Utf16Bytes(Utf16Left(f.GetStringResult(), 255));
        size_t size = 9 + text.size();
        uint8_t* d = Begin(size);
        Put16(0, uint16_t(row)), Put16(2, uint16_t(col)), Put16(4, xf), Put16(6, uint16_t(text.size() / 2));
        d[8] = 1;
        std::memcpy(d + 9, text.data(), text.size());
        WriteRecord(BIFFRECID_LABEL, size);
        return;
      }
      default: {
        uint8_t value = f.CachedKind == xctBooleanFormula ? uint8_t(f.GetBooleanResult()) : ErrorCode(f.ResultByte);
        uint8_t* d = Begin(8);
        Put16(0, uint16_t(row)), Put16(2, uint16_t(col)), Put16(4, xf);
        d[6] = value == 0xFF ? 0x2A : value, d[7] = f.CachedKind == xctBooleanFormula ? 0 : 1;
        WriteRecord(BIFFRECID_BOOLERR, 8);
        return;
      }
    }
  }
  std::vector<uint8_t> body =
      array ? std::vector<uint8_t>{0x01, uint8_t(row), uint8_t(row >> 8), uint8_t(col), uint8_t(col >> 8)} : tokens;
  if (!array) body.insert(body.end(), extra.begin(), extra.end());
  // The expression length counts tokens only. Extra data lies behind it and is not part of the
  // count, so readers find it by the end of the tokens.
  size_t expr = array ? 5 : tokens.size();
  size_t size = 22 + body.size();
  if (size > MAXRECSZ_97) throw EXLSError("Formula in cell " + ColRowToRefStr(col, row) + " is too long");
  uint8_t* d = Begin(size);
  Put16(0, uint16_t(row)), Put16(2, uint16_t(col)), Put16(4, xf);
  // The last two bytes 0xFF mark a result that is not a number; byte 0 then gives its kind: 0
  // text, 1 boolean, 2 error, 3 empty text. A numeric result overwrites all eight bytes.
  uint8_t result[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  switch (f.CachedKind) {
    case xctFloatFormula: std::memcpy(result, &f.Number, 8); break;
    case xctStringFormula: result[0] = f.GetStringResult().empty() ? 3 : 0; break;
    case xctBooleanFormula: result[0] = 1, result[2] = f.GetBooleanResult() ? 1 : 0; break;
    default: result[0] = 2, result[2] = ErrorCode(f.ResultByte) == 0xFF ? 0x2A : ErrorCode(f.ResultByte); break;
  }
  std::memcpy(d + 6, result, 8);
  // Bit 1 asks the reader to calculate the formula on loading; it is set when the workbook demands
  // a full calculation.
  Put16(14, manager_->Workbook->CalcPr.FullCalcOnLoad ? 2 : 0);
  Put32(16, 0);
  Put16(20, uint16_t(expr));
  std::memcpy(d + 22, body.data(), body.size());
  WriteRecord(BIFFRECID_FORMULA, size);
  const auto& tables = container_.GetSheet(sheetIndex_)->DataTables;
  // A kept TABLE record is written only if the formula consists of the token 0x02 that refers to
  // it, and it has to follow its FORMULA directly.
  if (auto t = tables.find(TSheet::CellKey(col, row)); t != tables.end() && !tokens.empty() && tokens[0] == 0x02) {
    std::memcpy(Begin(t->second.size()), t->second.data(), t->second.size());
    WriteRecord(BIFFRECID_TABLE, t->second.size());
  }
  // The ARRAY record carries the tokens and the range they cover. It has its own header size of 14
  // bytes, so its length is checked again: tokens that were not part of the FORMULA record above
  // may be too long here.
  if (array) {
    size_t asize = 14 + tokens.size() + extra.size();
    if (asize > MAXRECSZ_97) throw EXLSError("Formula in cell " + ColRowToRefStr(col, row) + " is too long");
    uint8_t* a = Begin(asize);
    Put16(0, Clamp16(f.RefRow1, kMaxRow)), Put16(2, Clamp16(f.RefRow2, kMaxRow));
    a[4] = uint8_t(std::min<int>(f.RefCol1, kMaxCol)), a[5] = uint8_t(std::min<int>(f.RefCol2, kMaxCol));
    Put16(6, 0), Put32(8, 0), Put16(12, uint16_t(tokens.size()));
    std::memcpy(a + 14, tokens.data(), tokens.size());
    if (!extra.empty()) std::memcpy(a + 14 + tokens.size(), extra.data(), extra.size());
    WriteRecord(BIFFRECID_ARRAY, asize);
  }
  // The FORMULA record has no room for text and only announces it, so the STRING record follows,
  // after a TABLE or ARRAY. Empty text was already expressed by kind 3 and gets no record.
  if (f.CachedKind == xctStringFormula && !f.GetStringResult().empty())
    WriteLongText(BIFFRECID_STRING, f.GetStringResult());
}

void TXLSWriteII::FlushRK(int32_t row) {
  if (rkCache_.empty()) return;
  // A multiple record needs at least two cells, so a run of one is written as a plain RK. In a
  // longer run the last column closes the record, and readers derive the number of entries from
  // the size: 3 entries give 3 * 6 + 6 = 24 bytes.
  if (rkCache_.size() == 1) {
    Begin(10);
    Put16(0, uint16_t(row)), Put16(2, uint16_t(rkFirst_)), Put16(4, rkCache_[0].XF), Put32(6, rkCache_[0].RK);
    WriteRecord(BIFFRECID_RK, 10);
  } else {
    size_t size = rkCache_.size() * 6 + 6;
    Begin(size);
    Put16(0, uint16_t(row)), Put16(2, uint16_t(rkFirst_));
    size_t o = 4;
    for (const TRKEntry& e : rkCache_) Put16(o, e.XF), Put32(o + 2, e.RK), o += 6;
    Put16(o, uint16_t(rkLast_));
    WriteRecord(BIFFRECID_MULRK, size);
  }
  rkCache_.clear();
  rkFirst_ = rkLast_ = -1;
}

void TXLSWriteII::FlushBlank(int32_t row) {
  if (blankCache_.empty()) return;
  // Works like FlushRK with 2 bytes per cell, as a blank has a format and no value. Clearing the
  // cache at the end is what lets the next blank start a run at any column.
  if (blankCache_.size() == 1) {
    Begin(6);
    Put16(0, uint16_t(row)), Put16(2, uint16_t(blankFirst_)), Put16(4, blankCache_[0]);
    WriteRecord(BIFFRECID_BLANK, 6);
  } else {
    size_t size = blankCache_.size() * 2 + 6;
    Begin(size);
    Put16(0, uint16_t(row)), Put16(2, uint16_t(blankFirst_));
    size_t o = 4;
    for (uint16_t xf : blankCache_) Put16(o, xf), o += 2;
    Put16(o, uint16_t(blankLast_));
    WriteRecord(BIFFRECID_MULBLANK, size);
  }
  blankCache_.clear();
  blankFirst_ = blankLast_ = -1;
}

void TXLSWriteII::WriteViewRecords() {
  // These follow WINDOW2 in the order pane, selections, merged cells.
  WritePANE();
  WriteSELECTIONs();
  WriteMERGEDCELLs();
}

void TXLSWriteII::WritePANE() {
  if (sheet_->SheetViews.Count() == 0) return;
  const TXlPane& p = sheet_->SheetViews[0]->Pane;
  if (!p.Present) return;
  // For state 0 the split is multiplied by 20; in other states it is written as it stands, as a
  // number of columns or rows. A frozen split after 3 columns is stored as 3.
  double scale = p.State == 0 ? 20 : 1;
  Begin(10);
  Put16(0, Round16(p.XSplit * scale));
  Put16(2, Round16(p.YSplit * scale));
  Put16(4, Clamp16(p.TopLeftCell.Row1, kMaxRow));
  Put16(6, Clamp16(p.TopLeftCell.Col1, kMaxCol));
  Put16(8, p.ActivePane);
  WriteRecord(BIFFRECID_PANE, 10);
}

void TXLSWriteII::WriteSELECTIONs() {
  const TXlSelections* list = sheet_->SheetViews.Count() > 0 ? &sheet_->SheetViews[0]->Selections : nullptr;
  if (!list || list->Count() == 0) {
    uint8_t* d = Begin(15);
    std::memset(d, 0, 15);
    // Without a selection in the model, cell A1 is selected in pane 3: the zeroed bytes are the
    // active cell and one range that covers row 0 and column 0.
    d[0] = 3;
    Put16(7, 1);
    WriteRecord(BIFFRECID_SELECTION, 15);
    return;
  }
  for (int i = 0; i < list->Count(); ++i) {
    const TXlSelection& s = *(*list)[i];
    // At most (8224 - 9) / 6 = 1369 areas fit beside the 9 fixed bytes; those after them are left
    // out. Rows take 2 bytes in an area and columns 1, so an area has 6 bytes.
    size_t n = std::min<size_t>(size_t(s.SelectedAreas.Count()), (MAXRECSZ_97 - 9) / 6);
    size_t size = 9 + 6 * n;
    uint8_t* d = Begin(size);
    d[0] = s.Pane;
    Put16(1, Clamp16(s.ActiveRow, kMaxRow));
    Put16(3, Clamp16(s.ActiveCol, kMaxCol));
    Put16(5, Word(s.ActiveCellId));
    Put16(7, uint16_t(n));
    for (size_t k = 0; k < n; ++k) {
      const TCellArea& a = *s.SelectedAreas[int(k)];
      Put16(9 + 6 * k, Clamp16(a.GetRow1(), kMaxRow));
      Put16(11 + 6 * k, Clamp16(a.GetRow2(), kMaxRow));
      d[13 + 6 * k] = uint8_t(Clamp16(a.GetCol1(), kMaxCol));
      d[14 + 6 * k] = uint8_t(Clamp16(a.GetCol2(), kMaxCol));
    }
    WriteRecord(BIFFRECID_SELECTION, size);
  }
}

void TXLSWriteII::WriteMERGEDCELLs() {
  const TXLSMergedCells& merged = *sheet_->MergedCells;
  std::vector<const TCellArea*> areas;
  for (int i = 0; i < merged.Count(); ++i) {
    const TCellArea* a = merged[i];
    // An area that reaches past the limits is dropped as a whole, not cut, so no merge of a
    // different shape appears.
    if (a->GetCol2() <= kMaxCol && a->GetRow2() <= kMaxRow) areas.push_back(a);
  }
  // Filtering first lets the records be filled to the brim: 1500 areas give one record of 1027 and
  // one of 473. With no area left the loop does not run and no record is written.
  for (size_t start = 0; start < areas.size(); start += kMergedPerRecord) {
    size_t n = std::min(kMergedPerRecord, areas.size() - start);
    Begin(2 + 8 * n);
    Put16(0, uint16_t(n));
    for (size_t k = 0; k < n; ++k) {
      const TCellArea& a = *areas[start + k];
      Put16(2 + 8 * k, uint16_t(a.GetRow1())), Put16(4 + 8 * k, uint16_t(a.GetRow2()));
      Put16(6 + 8 * k, uint16_t(a.GetCol1())), Put16(8 + 8 * k, uint16_t(a.GetCol2()));
    }
    WriteRecord(BIFFRECID_MERGEDCELLS, 2 + 8 * n);
  }
}

// ---- records from the scratch buffer: 4 bytes of header, then the data

uint8_t* TXLSWriteII::Begin(size_t size) {
  // Enlarging may move the buffer, so a pointer from an earlier Begin is invalid after the next
  // one. The old contents are not cleared: a caller has to set each byte up to the size it passes
  // to WriteRecord, or data of an earlier record goes out.
  if (buffer_.size() < size + 4) buffer_.resize(size + 4);  // the buffer grows with the longest record
  return buffer_.data() + 4;
}

// Offsets in the Put methods count from the start of the data, after the header. They do not check
// the size, so Begin must have made room for the highest offset.
void TXLSWriteII::Put16(size_t offset, uint16_t v) { StoreLE16(buffer_.data() + 4 + offset, v); }

void TXLSWriteII::Put32(size_t offset, uint32_t v) { StoreLE32(buffer_.data() + 4 + offset, v); }

void TXLSWriteII::PutDouble(size_t offset, double v) { StoreLEDouble(buffer_.data() + 4 + offset, v); }

void TXLSWriteII::WriteRecord(uint16_t id, size_t size) {
  // Data too long for one record is handed over without the header bytes, because the stream
  // writes the headers of the pieces itself. A shorter record gets its header in the 4 bytes in
  // front of the data and goes out in one call.
  if (size > MAXRECSZ_97) {
    stream_->WriteRecordContinued(id, buffer_.data() + 4, size);
    return;
  }
  uint8_t* h = buffer_.data();
  h[0] = uint8_t(id), h[1] = uint8_t(id >> 8), h[2] = uint8_t(size), h[3] = uint8_t(size >> 8);
  stream_->WriteData(h, size + 4);
}

void TXLSWriteII::WriteWord(uint16_t id, uint16_t value) {
  Begin(2);
  Put16(0, value);
  WriteRecord(id, 2);
}

void TXLSWriteII::WriteDoubleRecord(uint16_t id, double value) {
  Begin(8);
  PutDouble(0, value);
  WriteRecord(id, 8);
}

void TXLSWriteII::WriteText(uint16_t id, const std::string& text) {
  if (text.empty()) {
    // An empty header or footer is written as a record without data, which needs no call to Begin.
    WriteRecord(id, 0);
    return;
  }
  // Texts are cut at 255 UTF-16 units, which keeps header and footer within one record.
  std::string units = Utf16Bytes(Utf16Left(text, 255));
  size_t size = units.size() + 3;
  uint8_t* d = Begin(size);
  Put16(0, uint16_t(units.size() / 2));
  d[2] = 1;
  std::memcpy(d + 3, units.data(), units.size());
  WriteRecord(id, size);
}

void TXLSWriteII::WriteLongText(uint16_t id, const std::string& text) {
  std::string units = Utf16Bytes(Utf16Left(text, XLS_MAX_TEXT_LENGTH));
  // pieces end on whole characters; every CONTINUE starts with the flag byte of its characters
  const uint8_t* u = reinterpret_cast<const uint8_t*>(units.data());
  // The STRING record is split here and not by WriteRecord, since a plain split would lack the
  // flag byte of each piece. 5000 two-byte characters take 10000 bytes: 8220 go into the first
  // record, and a CONTINUE takes the other 1780.
  size_t first = WholeUnits(u, units.size(), MAXRECSZ_97 - 3);
  uint8_t* d = Begin(3 + first);
  // The count is that of the whole text, not of this piece; readers use it to know how far to read
  // into the CONTINUE records.
  Put16(0, uint16_t(units.size() / 2));
  d[2] = 1;
  std::memcpy(d + 3, units.data(), first);
  WriteRecord(id, 3 + first);
  for (size_t off = first; off < units.size();) {
    size_t n = WholeUnits(u + off, units.size() - off, MAXRECSZ_97 - 1);
    d = Begin(1 + n);
    d[0] = 1;
    std::memcpy(d + 1, units.data() + off, n);
    WriteRecord(BIFFRECID_CONTINUE, 1 + n);
    off += n;
  }
}

// ---- drawing records kept raw from the file read

namespace {

// Accepts the BOF ids of the different format versions, such as 0x0009, 0x0209, 0x0409 and 0x0809:
// the low byte is the same and the high byte varies.
bool IsBOFId(uint16_t id) { return (id & 0xFF) == 0x09 && (id >> 8) <= 8; }
bool IsChartBOF(const TRecordData& r) {
  // The second word of a BOF gives the kind of substream, and 0x0020 is a chart. The size is
  // tested first so that a shortened record is not read past its end.
  return IsBOFId(r.RecId) && r.Data.size() >= 4 && ReadLE16(r.Data, 2) == 0x0020;
}
// MSODRAWING, OBJ, TXO and MSODRAWINGSELECTION; CONTINUE records after them belong to them.
bool IsDrawingObject(uint16_t id) {
  return id == BIFFRECID_MSODRAWING || id == BIFFRECID_OBJ || id == BIFFRECID_TXO ||
         id == BIFFRECID_MSODRAWINGSELECTION;
}

// The drawing id and shape count of an MSODRAWING that opens a sheet's drawing container (its FDG follows the
// container header); false for the other pieces of a drawing.
bool DrawingOf(const TRecordData& r, uint32_t& id, uint32_t& shapes) {
  // Two nested headers of 8 bytes are tested: the container's type 0xF002 at offset 2 and the
  // FDG's type 0xF008 at offset 10. The 24 bytes cover both headers and the FDG's 8 data bytes.
  if (r.RecId != BIFFRECID_MSODRAWING || r.Data.size() < 24 || ReadLE16(r.Data, 2) != 0xF002 ||
      ReadLE16(r.Data, 10) != 0xF008)
    return false;
  // The drawing id sits in the upper 12 bits of the FDG's first header word, so 0x0030 means
  // drawing 3. The shape count is the first field of its data.
  id = ReadLE16(r.Data, 8) >> 4;
  shapes = ReadLE32(r.Data, 16);
  return true;
}

// The offset of the group's FDGG (drawing and shape counts, then the id clusters), or npos.
size_t FindFDGG(const std::string& g) {
  if (g.size() < 8 || ReadLE16(g, 2) != 0xF000) return std::string::npos;
  // The container's stated length is limited to the bytes at hand, so the scan cannot run past the
  // end of the string.
  size_t end = std::min<size_t>(g.size(), 8 + size_t(ReadLE32(g, 4)));
  for (size_t off = 8; off + 8 <= end; off += 8 + size_t(ReadLE32(g, off + 4))) {
    size_t len = ReadLE32(g, off + 4);
    // The block is accepted only if its 16 fixed bytes are inside and it ends within the data;
    // PrepareDrawings later reads and patches at fixed offsets from here.
    if (ReadLE16(g, off + 2) == 0xF006) return len >= 16 && off + 8 + len <= g.size() ? off : std::string::npos;
    if (len > end - off - 8) break;
  }
  return std::string::npos;
}

}  // namespace

// Finds the drawing group and every sheet's drawing, drops what the written file could not hold together, and
// counts the group down to the drawings of the sheets written (a replaced sheet takes its drawing along).
void TXLSWriteII::PrepareDrawings() {
  groupWritten_ = false;
  group_.clear();
  const TRecordStorageGlobals& globals = *container_.Globals;
  groupMember_.assign(size_t(globals.Count()), 0);
  std::string group;
  bool cont = false;
  for (int i = 0; i < globals.Count(); ++i) {
    const TRecordData* r = globals.GetItems(i);
    if (!r) continue;
    // A CONTINUE belongs to the group only if it directly follows a group record or another such
    // CONTINUE; each other record resets the flag.
    cont = r->RecId == BIFFRECID_MSODRAWINGGROUP || (r->RecId == BIFFRECID_CONTINUE && cont);
    if (!cont) continue;
    groupMember_[size_t(i)] = 1;
    // The group is kept twice: as separate records, to be written with the same borders, and
    // joined into one string, as its structures may run over a record border and could not be
    // searched piece by piece.
    group_.emplace_back(r->RecId, r->Data);
    group += r->Data;
  }

  const int sheets = manager_->Worksheets->Count();
  drawings_.assign(size_t(sheets), {});
  std::vector<std::pair<uint32_t, uint32_t>> present;  // drawing id, shapes
  auto warn = [&](int sheet, const std::string& why) {
    if (manager_->Errors)
      manager_->Errors->Warning((*manager_->Worksheets)[sheet]->Name + ": " + why, XLSERR_DRAWINGS_LEFT_OUT);
  };
  for (int s = 0; s < sheets; ++s) {
    TSheetDrawing& d = drawings_[size_t(s)];
    const TSheet* xs = container_.GetSheet(s);
    // A sheet that is not filled has no records yet. The defaults it gets in WriteSheet come later
    // and are not searched for drawings.
    if (!xs->Filled) continue;
    const TRecordStorageSheet& records = *xs->Records;
    if (!(*manager_->Worksheets)[s]->KeptWhole.empty()) {  // written as read: its drawing counts in the group
      for (int i = 0; i < records.Count(); ++i) {
        uint32_t id, shapes;
        if (const TRecordData* r = records.GetItems(i); r && DrawingOf(*r, id, shapes))
          present.emplace_back(id, shapes);
      }
      continue;
    }
    d.Member.assign(size_t(records.Count()), 0);
    int depth = 0;
    bool objectCont = false;
    std::vector<std::pair<uint32_t, uint32_t>> own;
    for (int i = 1; i < records.Count(); ++i) {  // entry 0 is the sheet's own BOF
      const TRecordData* r = records.GetItems(i);
      if (!r) continue;
      bool object;
      // Inside an embedded chart each record belongs to the object, up to the EOF that matches its
      // BOF. The depth counts nested BOFs, so an inner EOF does not end the chart too early.
      if (depth > 0) {
        object = true;
        if (IsBOFId(r->RecId)) ++depth;
        if (r->RecId == BIFFRECID_EOF) --depth;
      } else if (IsChartBOF(*r)) {
        object = true;
        depth = 1;
      } else {
        object = IsDrawingObject(r->RecId) || (r->RecId == BIFFRECID_CONTINUE && objectCont);
      }
      // Lets a CONTINUE after a drawing object join it. Within a chart the flag is not needed, as
      // the depth already claims the records.
      objectCont = depth == 0 && object;
      if (object) {
        // Plain pointers into the sheet's record list: the list must not change between this point
        // and WriteSheetDrawing.
        d.Objects.push_back(r);
      } else if (r->RecId == BIFFRECID_NOTE) {
        d.Notes.push_back(r);
      } else {
        continue;
      }
      d.Member[size_t(i)] = 1;
      uint32_t id, shapes;
      if (DrawingOf(*r, id, shapes)) own.emplace_back(id, shapes);
    }
    if (d.Objects.empty() && d.Notes.empty()) continue;
    // Objects or notes without a drawing container, or a drawing without a group in the workbook,
    // would refer to something not in the file. They are left out with a warning, and their Member
    // marks keep the normal loop from writing them.
    if (own.empty()) {
      d.Dropped = true;
      warn(s, "its drawing objects have no drawing");
    } else if (group.empty()) {
      d.Dropped = true;
      warn(s, "the workbook has no drawing group for its drawing");
    } else {
      present.insert(present.end(), own.begin(), own.end());
    }
  }
  if (present.empty()) {  // the drawings the group served went with their sheets
    // The marks in groupMember_ stay set, so the group's records are still recognised in the
    // globals loop, but nothing is written for them.
    group_.clear();
    return;
  }
  size_t fdgg = FindFDGG(group);
  if (fdgg == std::string::npos) return;  // a group we can not count is written as read
  // The id clusters name every drawing of the file read; when one is gone, the counts follow the drawings left.
  // The clusters stay, so no shape id of the drawings left is handed out again.
  const uint32_t clusters = ReadLE32(group, fdgg + 12);
  bool gone = false;
  // The stored cluster count is one higher than the number of entries, hence the start at 1.
  // Entries of 8 bytes begin 24 bytes after the FDGG header's start, each with its drawing id
  // first. With entries for drawings 1 and 2 and only 1 present, 2 is gone and the counts are
  // redone.
  for (uint32_t k = 1; k < clusters && fdgg + 24 + 8 * size_t(k) <= group.size(); ++k) {
    uint32_t id = ReadLE32(group, fdgg + 24 + 8 * size_t(k - 1));
    gone = gone || std::none_of(present.begin(), present.end(), [&](const auto& p) { return p.first == id; });
  }
  if (!gone) return;
  uint32_t shapes = 0;
  for (const auto& p : present) shapes += p.second;
  PutLE32(group, fdgg + 16, shapes);
  PutLE32(group, fdgg + 20, uint32_t(present.size()));
  size_t off = 0;
  // Cuts the patched string back into records of the same lengths as before. The patch replaces
  // bytes and does not change the length, so the pieces add up exactly.
  for (auto& [id, data] : group_) {
    data = group.substr(off, data.size());
    off += data.size();
  }
}

void TXLSWriteII::WriteDrawingGroup() {
  // Called for each record of the group in the globals list; the flag lets the first call write
  // everything and makes the others do nothing.
  if (groupWritten_) return;
  groupWritten_ = true;
  for (const auto& [id, data] : group_) stream_->WriteRecordContinued(id, data.data(), data.size());
}

// The sheet's drawing objects (embedded charts among them), then its notes, as the file read had them.
void TXLSWriteII::WriteSheetDrawing() {
  // WriteSheet calls this before each view record and before the EOF, and the first of them wins.
  // The flag is reset at the start of each sheet.
  if (drawingWritten_) return;
  drawingWritten_ = true;
  const TSheetDrawing& d = drawings_[size_t(sheetIndex_)];
  if (d.Dropped) return;
  for (const TRecordData* r : d.Objects) stream_->WriteRecordContinued(r->RecId, r->Data.data(), r->Data.size());
  for (const TRecordData* r : d.Notes) stream_->WriteRecordContinued(r->RecId, r->Data.data(), r->Data.size());
}

// Model style 0 means no format and maps to XF 15. Style 1 is XF 0 and so on, in step with the
// order in which WriteXFs writes the records.
uint16_t TXLSWriteII::XFIndex(int style) const { return style <= 0 ? kXFStyle15 : uint16_t(style - 1); }

}  // namespace lds
