/*
 * Turns message codes into numbered texts, reports them through an error manager, and adds small
 * string, checksum, list and stream helpers. Error and Warning both build their text from the
 * message table through ErrorCodeText; the manager's settings then decide whether it is listed,
 * handed to OnError or, for errors, thrown. The index list owns its objects, and Insert, Delete
 * and Extract renumber them from the first changed position on. The memory stream reads directly
 * from the caller's buffer, which must outlive its use.
 */
#include "workbook/XLSUtils.h"

#include <array>
#include <cmath>

namespace lds {

namespace {

// The built-in default password of encrypted workbooks.
constexpr const char* PurpleHandbooks = "PurpleHandbooks";

struct TMessage {
  int Code;
  const char* Text;
};

// A text holds at most one %s, because MessageText fills in only the first. The search is linear,
// so the order is free, but of two entries with the same code only the upper one would be found.
constexpr TMessage Messages[] = {
    {1002, "Unknown type of encryption"},
    {1004, "File is encrypted, password is wrong."},
    {1005, "Direct write: Cell columna and row can not be the same as previous"},
    {2001, "XML read error: \"%s\""},
    {3001, "Can not find Defined Name \"%s\""},
    {3002, "Circular formula \"%s\""},
    {3003, "There is already a sheet with name \"%s\""},
    {3004, "Invalid cell reference \"%s\""},
    {3005, "Invalid cell value"},
    {3006, "Unknown image type \"%s\""},
    {3007, "Unsupported image type \"%s\" Use JPEG or PNG images"},
    {3008, "Image error"},
    {3009, "Can not change part of a merged cell"},
    {XLSERR_TEXT_TOO_LONG, "Text is longer than 32767 characters and was cut \"%s\""},
    {XLSERR_NUMFMT_ID_RANGE, "Number format id is out of range \"%s\""},
    {XLSERR_FORMULA_RESULT_TOO_LONG, "Formula result text is too long and was cut \"%s\""},
    {XLSERR_SHEET_NAME_EMPTY, "Sheet name is empty after removing characters a sheet name can not hold \"%s\""},
    {XLSERR_RECORD_SKIPPED, "Bad record in file was skipped \"%s\""},
    {XLSERR_CELLS_BEYOND_XLS_LIMITS,
     "Cells beyond column 256 or row 65536 do not fit an XLS file and were left out \"%s\""},
    {XLSERR_DRAWINGS_LEFT_OUT, "Notes, pictures or charts that can not be written to an XLS file were left out \"%s\""},
    {3101, "Can not edit this shape as Text box"},
    {3102, "Can not edit this shape"},
    {4001, "Unknown error constant \"%s\""},
    {4002, "Invalid exponent value"},
    {4003, "Invalid fractional number"},
    {4004, "Missing end quote character"},
    {4005, "Invalid array constant"},
    {4006, "Error in formula"},
    {4007, "Missing right paranthesis"},
    {4008, "Invalid use of \"%s\""},
    {4009, "Missing expression after \"%s\""},
    {4010, "Invalid cell reference"},
    {4011, "Invalid sheet name"},
    {4012, "Invalid workbook name"},
    {4013, "Missing \"%s\""},
    {4014, "Invalid R1C1 reference"},
    {4015, "Missing operand"},
    {4016, "Uknown sheet name \"%s\""},
    {4017, "Uknown external sheet \"%s\""},
    {4018, "Invalid use of operator"},
    {4019, "Uknown name \"%s\""},
    {4020, "Missing argument for function \"%s\""},
    {4021, "To many arguments for function \"%s\""},
    {4022, "Array constant columns not the same on each row"},
    {4023, "Error in table \"%s\""},
    {4024, "Unknown table \"%s\""},
    {4025, "Unknown table columns \"%s\""},
    {4026, "Unknown table special \"%s\""},
    {4027, "Table \"%s\" is missing end bracket\""},
    {4028, "Invalid use of operator in table"},
    {4029, "Invalid combination if table specials"},
    {4030, "Table specials must be first in expression"},
    {4031, "Name text is empty"},
    {4032, "Name \"%s\" is allready defined"},
    {4033, "Invalid reference \"%s\" in hyperlink"},
    {5001, "Unknown built in name \"%s\""},
    {5002, "Can not find built in name \"%s\""},
    {6001, "Filename is missing in %s"},
    {6002, "No workbook file defined"},
    {6003, "Workbook not empty. Data will be discarded when changing filetype."},
    {6005, "Invalid simple tag \"%s\""},
    {7001, "Formula result in cell \"%s\" do not match."},
};

// The argument goes in literally, so a percent sign inside it does no harm. Code 1003 ignores the
// argument and 6004 starts with it; both are handled ahead of the table. An unknown code gives an
// empty text, so ErrorCodeText returns just "9999: " for 9999.
std::string MessageText(std::string_view argument, int code) {
  if (code == 1003)
    return std::string("File is encrypted, password missing. If you think the file is unencrypted, try \"") +
           PurpleHandbooks + "\"";
  if (code == 6004) return std::string(argument) + " can not be performed on multiple selected areas";
  for (const auto& m : Messages) {
    if (m.Code != code) continue;
    std::string s = m.Text;
    size_t p = s.find("%s");
    if (p != std::string::npos) s.replace(p, 2, argument);
    return s;
  }
  return {};
}

// Entry i is what remains of byte i after eight shift steps, with the polynomial mixed in whenever
// a 1 bit drops out. For i = 128 seven shifts leave 1, and the eighth gives 0xEDB88320.
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

const std::array<uint32_t, 256> CrcTable = MakeCrcTable();

}  // namespace

std::string TXLSErrorManager::ErrorCodeText(std::string_view argument, int code) {
  return std::to_string(code) + ": " + MessageText(argument, code);
}

void TXLSErrorManager::Error(std::string_view argument, int code) {
  // Set before the suppression test, so LastError reports a suppressed error too, although it is
  // neither counted nor listed.
  lastError_ = code;
  if (SuppressErrors) return;
  ++errors_;
  std::string text = "E" + ErrorCodeText(argument, code);
  if (SaveToList) list_.emplace_back(text, code);
  // Filtering out xelError only bypasses the handler: without SaveToList the error is then thrown.
  // When it is handled or listed, Error returns, and the caller must be ready to go on.
  if (OnError && !Filter.Contains(xelError))
    OnError(this, xelError, text);
  else if (!SaveToList)
    throw EXLSError(text);
}

void TXLSErrorManager::Warning(std::string_view argument, int code) {
  // A skipped 2001 is not even counted. Warnings leave LastError alone and do not heed
  // SuppressErrors.
  if (SkipXMLReadWarnings && code == 2001) return;
  ++warnings_;
  std::string text = "W" + ErrorCodeText(argument, code);
  if (SaveToList) list_.emplace_back(text, code);
  if (OnError && !Filter.Contains(xelWarning)) OnError(this, xelWarning, text);
}

int CPos(char c, std::string_view text) {
  size_t p = text.find(c);
  return p == std::string_view::npos ? -1 : static_cast<int>(p) + 1;
}

int RCPos(char c, std::string_view text) {
  size_t p = text.rfind(c);
  return p == std::string_view::npos ? -1 : static_cast<int>(p) + 1;
}

// Splitting "a;b;c" at ';' gives head "a" and text "b;c", so repeated calls walk through the
// fields. "a;" and "a" both end with an empty text, so a trailing empty field can't be told apart.
void SplitAtChar(char c, std::string& text, std::string& head) {
  size_t p = text.find(c);
  if (p == std::string::npos) {
    head = std::move(text);
    text.clear();
    return;
  }
  head = text.substr(0, p);
  text.erase(0, p + 1);
}

// A length of zero or less returns 0xFFFFFFFF without reading the bytes. For "123456789" the
// result is 0x340BC6D9; inverting it gives the usual CRC-32, 0xCBF43926.
uint32_t CalcCRC32(const void* bytes, int64_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (int64_t i = 0; i < length; ++i) crc = CrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

double EmuToCm(int64_t value) { return static_cast<double>(value) / 360000.0; }

// Rounds to the nearest unit, so a product just below a whole number is not cut down: 2.54 cm
// gives 914400.
int64_t CmToEmu(double value) { return std::llround(value * 360000.0); }

// Needs valid UTF-8. U+00FF is C3 BF and passes, U+0100 is C4 80 and fails; continuation bytes
// stay below C0 and never trip the test.
bool IsByteString(std::string_view text) {
  for (unsigned char c : text) {
    // Code points up to U+00FF take at most the lead bytes C2/C3.
    if (c >= 0xC4) return false;
  }
  return true;
}

int32_t ClampInt(int32_t value, int32_t min, int32_t max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

// The test keeps a negative level from becoming a huge unsigned length.
std::string IndentText(int level) { return std::string(level > 0 ? size_t(2 * level) : 0, ' '); }

bool IsZipStream(std::istream& stream) {
  char sig[4] = {};
  auto start = stream.tellg();
  stream.read(sig, 4);
  bool ok = stream.gcount() == 4 && sig[0] == 'P' && sig[1] == 'K' && sig[2] == 3 && sig[3] == 4;
  // A stream shorter than four bytes sets failbit, which would make seekg fail, so the state is
  // cleared first. The stream must be seekable.
  stream.clear();
  stream.seekg(start);
  return ok;
}

int32_t TIntegerList::GetItems(int index) const {
  if (index < 0 || index >= Count()) throw Exception(Format("List index out of bounds (%d)", index));
  return items_[size_t(index)];
}

int32_t TIntegerList::Pop() {
  if (items_.empty()) throw Exception("List index out of bounds (-1)");
  int32_t v = items_.back();
  items_.pop_back();
  return v;
}

TIndexObject* TIndexObjectList::Get(int index) const {
  if (index < 0 || index >= Count()) throw Exception(Format("List index out of bounds (%d)", index));
  return items_[size_t(index)].get();
}

int TIndexObjectList::Add(std::unique_ptr<TIndexObject> item) {
  items_.push_back(std::move(item));
  int idx = Count() - 1;
  // Nothing else moves on an append, so only the new item is numbered, unless the slot is empty.
  if (items_.back()) items_.back()->Index = idx;
  return idx;
}

void TIndexObjectList::Insert(int index, std::unique_ptr<TIndexObject> item) {
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) throw Exception(Format("List index out of bounds (%d)", index));
  items_.insert(items_.begin() + index, std::move(item));
  UpdateIndexes(index);
}

void TIndexObjectList::Delete(int index) {
  // Called only for its bounds check, which raises before erase could get a bad position.
  Get(index);
  items_.erase(items_.begin() + index);
  UpdateIndexes(index);
}

// Ownership passes to the caller. The item keeps its old Index, while those behind it move down by
// one.
std::unique_ptr<TIndexObject> TIndexObjectList::Extract(TIndexObject* item) {
  int i = IndexOf(item);
  if (i < 0) return nullptr;
  auto p = std::move(items_[size_t(i)]);
  items_.erase(items_.begin() + i);
  UpdateIndexes(i);
  return p;
}

void TIndexObjectList::ClearSlotAt(int index) {
  Get(index);
  items_[size_t(index)].reset();
}

int TIndexObjectList::IndexOf(const TIndexObject* item) const {
  // Without this test, nil would match the first empty slot.
  if (!item) return -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

void TIndexObjectList::UpdateIndexes(int from) {
  for (size_t i = size_t(std::max(from, 0)); i < items_.size(); ++i)
    if (items_[i]) items_[i]->Index = static_cast<int32_t>(i);
}

void TPointerMemoryStream::SetMemory(const void* buffer, size_t size) {
  data_ = static_cast<const uint8_t*>(buffer);
  // A null buffer counts as empty whatever size is passed.
  size_ = buffer ? size : 0;
  // The stream only reads; the cast serves the streambuf interface.
  buf_.Set(const_cast<char*>(static_cast<const char*>(buffer)), size_);
  // Drops an end-of-file or failure state left from reading the previous buffer.
  clear();
}

// Only the read position can move. With 100 bytes, -4 from the end lands on 96; the end itself,
// 100, is a valid target, but anything beyond it or below 0 returns -1 and leaves the position as
// it was.
std::streambuf::pos_type TPointerMemoryStream::TBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                             std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
  off_type target = base + off;
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

// An absolute seekg arrives here, while tellg and relative seeks use seekoff; forwarding gives
// both the same bounds.
std::streambuf::pos_type TPointerMemoryStream::TBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace lds
