// The BSON document: an insertion-ordered map from key to Variant with its BSON codec.
#include "mongo/UBSONDocument.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/DateTime.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Turns BSON bytes into a keyed document and back, reusing the same object for record after
// record. A load raises the document's generation and the reader fills existing entries in place,
// marking those it meets with the new number. Lookups, sets and loads share one cursor and one key
// index, and a new entry relies on the insert position that the missed lookup before it left
// behind. Saving gathers the live entries and hands them to the writer, which reaches nested
// documents through their own save, with the depth carried along.
constexpr int kMaxDepth = 200;  // nesting deeper than this is refused rather than recursed into
constexpr size_t kEntryGrowth = 32;
constexpr size_t kArrayGrowth = 256;
constexpr size_t kSmallIndex = 1024;  // keys a document indexes in a sorted array before it takes a tree

// Grows in steps of `step` while small and by half the size beyond, so that huge documents and
// arrays are not copied over and over.
template <class T>
void MakeRoom(std::vector<T>& v, size_t step) {
  if (v.size() == v.capacity()) v.reserve(v.size() + std::max(step, v.size() / 2));
}
constexpr int64_t kMaxDateMs = int64_t(1) << 53;
// The save limit is wider than the load limit: 2^53 milliseconds are about 104.2 million days, so
// a date that loaded also passes the check on saving.
constexpr double kMaxDateDays = 110000000.0;

std::string Quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  q.append(s);
  q += '"';
  return q;
}

std::string IndexKey(size_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  return std::string(buf, r.ptr);
}

// Whether `key` is the decimal text of `i`, without making that text.
bool IsIndexKey(std::string_view key, size_t i) {
  if (i < 10) return key.size() == 1 && key[0] == static_cast<char>('0' + i);  // most arrays are short
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  return key == std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexBytes(std::string_view hex, uint8_t* out) {
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    const int h = HexValue(hex[2 * i]), l = HexValue(hex[2 * i + 1]);
    if (h < 0 || l < 0) return false;
    out[i] = static_cast<uint8_t>(h * 16 + l);
  }
  return true;
}

void AppendHex(std::string& out, const uint8_t* p, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const size_t at = out.size();
  out.resize(at + 2 * n);
  char* d = out.data() + at;
  for (size_t i = 0; i < n; ++i) {
    d[2 * i] = digits[p[i] >> 4];
    d[2 * i + 1] = digits[p[i] & 15];
  }
}

// GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" <-> its 16 bytes in memory layout.
std::string GuidBytesToText(const uint8_t* b) {
  // The first three groups are stored with their low byte first: bytes 00 11 22 33 give the text
  // 33221100. The dashes fall before bytes 4, 6, 8 and 10 of the text order.
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    AppendHex(s, &b[order[i]], 1, true);
  }
  return s + "}";
}

// Checks just the length, braces and dashes; whether the rest is hex is left to GuidTextToBytes,
// so both must pass before text is taken for a GUID.
bool LooksLikeGuid(std::string_view s) {
  return s.size() == 38 && s.front() == '{' && s.back() == '}' && s[9] == '-' && s[14] == '-' && s[19] == '-' &&
         s[24] == '-';
}

// Needs text that passed LooksLikeGuid, since it cuts out the 36 characters between the braces. A
// dash in a digit's place leaves fewer than 32 characters and gives false, as does a character
// that is not hex.
bool GuidTextToBytes(std::string_view s, uint8_t* b) {
  std::string hex;
  for (char c : s.substr(1, 36))
    if (c != '-') hex += c;
  uint8_t plain[16];
  if (hex.size() != 32 || !ParseHexBytes(hex, plain)) return false;
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) b[order[i]] = plain[i];
  return true;
}

constexpr std::string_view kObjectIdPrefix = "ObjectID(\"";

// Plain ASCII needs no further check; anything else goes through the full UTF-8 check.
bool IsValidText(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t high = 0;
  if (n >= 8) {
    // whole words, then the last eight bytes again instead of a loop over the rest
    for (size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      high |= w;
    }
    uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    high |= w;
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    high = a | b;
  } else {
    for (size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  }
  return !(high & 0x8080808080808080ULL) || IsValidUtf8(s);
}

bool IsTypedArrayElement(uint16_t vt) {
  return (vt >= varSmallint && vt <= varUnknown && vt != varVariant && vt != varError) ||
         (vt >= varShortInt && vt <= varLongWord);
}

// The element type a loaded array gets: the shared type when typed arrays hold it, else variant.
uint16_t ArrayElementTypeOf(const std::vector<Variant>& items) {
  if (items.empty()) return varVariant;
  const uint16_t vt = items.front().VarType();
  if (!IsTypedArrayElement(vt)) return varVariant;
  for (const auto& v : items)
    if (v.VarType() != vt) return varVariant;
  return vt;
}

}  // namespace

const char* BsonTypeName(int type) {
  switch (type) {
    case bsonDouble: return "Double";
    case bsonString: return "String";
    case bsonDocument: return "Document";
    case bsonArray: return "Array";
    case bsonBinary: return "Binary";
    case bsonUndefined: return "Undefined";
    case bsonObjectId: return "ObjectId";
    case bsonBoolean: return "Boolean";
    case bsonDateTime: return "Date";
    case bsonNull: return "Null";
    case bsonRegEx: return "Regular expression";
    case bsonDbPointer: return "DBPointer";
    case bsonJavaScriptCode: return "JavaScript code";
    case bsonSymbol: return "Symbol";
    case bsonCodeWithScope: return "JavaScript code with scope";
    case bsonInt32: return "Int32";
    case bsonTimestamp: return "Timestamp";
    case bsonInt64: return "Int64";
    case bsonDecimal128: return "Decimal128";
    case bsonMaxKey: return "MaxKey";
    case bsonMinKey: return "MinKey";
    default: return "unknown";
  }
}

namespace {
template <class T>
inline T LoadWord(const char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Short keys compare as two words that may overlap, never reading outside either key.
inline bool SameKey(const std::string& a, std::string_view b) {
  const size_t n = b.size();
  if (a.size() != n) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    // An 11-byte key is compared as bytes 0 to 7 and 3 to 10. XOR leaves zero just for equal
    // words, and joining both by OR needs one branch.
    return ((LoadWord<uint64_t>(p) ^ LoadWord<uint64_t>(q)) |
            (LoadWord<uint64_t>(p + n - 8) ^ LoadWord<uint64_t>(q + n - 8))) == 0;
  }
  if (n >= 4)
    return ((LoadWord<uint32_t>(p) ^ LoadWord<uint32_t>(q)) |
            (LoadWord<uint32_t>(p + n - 4) ^ LoadWord<uint32_t>(q + n - 4))) == 0;
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}
}  // namespace

// Documents reloaded with the same shape (and readers walking them) ask for the keys in order:
// the entry after the last one found is tried first, inline.
inline int TBSONDocument::Lookup(std::string_view key) {
  const int count = static_cast<int>(entries_.size());
  // The cursor wraps to the first entry after the last one, and from its cleared value of -1 it
  // also starts there.
  const int next = lastFound_ + 1 < count ? lastFound_ + 1 : 0;
  if (count > 0 && SameKey(entries_[static_cast<size_t>(next)].Key, key)) [[likely]]
    return lastFound_ = next;
  return LookupAfterMiss(key);
}

// Tries the entry found last, for a caller that asks twice for a key, then the index in use. A
// miss leaves lastFound_ alone, so the next lookup still starts from the same place.
int TBSONDocument::LookupAfterMiss(std::string_view key) {
  if (lastFound_ >= 0 && SameKey(entries_[static_cast<size_t>(lastFound_)].Key, key)) return lastFound_;
  if (!bigIndex_.empty()) {
    const auto it = bigIndex_.find(key);
    if (it == bigIndex_.end()) return -1;
    return lastFound_ = it->second;
  }
  // keyIndex_ holds entry numbers sorted by key, while entries_ keeps the order of insertion.
  size_t lo = 0, hi = keyIndex_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = entries_[static_cast<size_t>(keyIndex_[mid])].Key.compare(key);
    if (c == 0) return lastFound_ = keyIndex_[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // NewEntry inserts at this place, so it must follow the missed lookup with no other lookup
  // between.
  insertPos_ = lo;
  return -1;
}

int TBSONDocument::EntryNumber(std::string_view key) { return Lookup(key); }

inline void TBSONDocument::MarkLive(int n) {
  TEntry& e = entries_[static_cast<size_t>(n)];
  // The comparison must come before the generation is set: it lets an entry into order_ once a
  // load, at its first appearance.
  if (loadOrder_ && e.Generation != generation_) order_.push_back(n);
  e.Generation = generation_;
}

// Serves Set_Item: a key set twice just takes the new value, and no repeat is noted. The reference
// holds until another entry is added, since entries_ may then move.
inline TBSONDocument::TEntry& TBSONDocument::EntryFor(std::string_view key) {
  const int n = Lookup(key);
  if (n < 0) [[unlikely]]
    return NewEntry(key);
  MarkLive(n);
  dirty_ = true;
  return entries_[static_cast<size_t>(n)];
}

inline TBSONDocument::TEntry& TBSONDocument::LoadedEntry(std::string_view key) {
  const int n = Lookup(key);
  if (n < 0) [[unlikely]]
    return NewEntry(key);
  // Must run before MarkLive, which would make the generations equal for a first appearance too.
  if (entries_[static_cast<size_t>(n)].Generation == generation_) [[unlikely]]
    NoteRepeat(n);
  MarkLive(n);
  dirty_ = true;
  return entries_[static_cast<size_t>(n)];
}

void TBSONDocument::NoteRepeat(int n) {
  if (std::find(RepeatedEntries_.begin(), RepeatedEntries_.end(), n) == RepeatedEntries_.end())
    RepeatedEntries_.push_back(n);
}

TBSONDocument::TEntry& TBSONDocument::NewEntry(std::string_view key) {
  MakeRoom(entries_, kEntryGrowth);
  TEntry& e = entries_.emplace_back();
  e.Key = key;
  // An older generation makes MarkLive see the entry as new, so that it is also put in order_ when
  // load order is kept.
  e.Generation = generation_ - 1;  // made live below
  const int n = static_cast<int>(entries_.size() - 1);
  if (!bigIndex_.empty()) {
    bigIndex_.emplace(std::string(key), n);
  } else if (keyIndex_.size() < kSmallIndex) {
    keyIndex_.insert(keyIndex_.begin() + static_cast<std::ptrdiff_t>(insertPos_), n);
  } else {
    // This is the 1025th key: the sorted array is full at 1024, so the entries, the new one
    // included, go into the tree once and the array is dropped. From then on a non-empty bigIndex_
    // tells which index is in force.
    for (int i = 0; i <= n; ++i) bigIndex_.emplace(entries_[static_cast<size_t>(i)].Key, i);
    keyIndex_ = {};
  }
  lastFound_ = n;
  MarkLive(n);
  dirty_ = true;
  return entries_[static_cast<size_t>(n)];
}

// Reads one document from a buffer; every read is checked against the declared length and the
// bytes present before it happens.
class TBSONReader {
public:
  // The buffer must outlive the reader, whose key and text views point into it. Offsets in
  // messages count from this document's own start, so a nested document begins again at 0.
  TBSONReader(TBSONDocument& doc, const char* p, size_t avail, int depth)
      : doc_(doc), p_(p), avail_(avail), depth_(depth) {}

  size_t Run() {
    if (depth_ > kMaxDepth) Fail("BSON documents nested too deeply", 0);
    Need(4, 0);
    // The length is signed and counts itself: a negative value, or any below 5, fails at a later
    // Need, as even an empty document takes 4 length bytes and 1 end byte.
    declared_ = static_cast<int32_t>(LoadLE32(p_));
    pos_ = 4;
    for (;;) {
      const size_t offset = pos_;
      Need(1, offset);
      const uint8_t type = static_cast<uint8_t>(p_[pos_++]);
      if (type == bsonEndOfDocument) {
        if (static_cast<int64_t>(pos_) != declared_) Fail("Less BSON data than declared", offset);
        break;
      }
      const std::string_view key = ReadCString(offset);
      try {
        // Documents go apart because an existing nested one is refilled where it is, while other
        // values need their entry first.
        if (type == bsonDocument) {
          ReadDocumentInPlace(key);
          continue;
        }
        ReadValueInto(doc_.LoadedEntry(key).Value, type, offset, 0);
      } catch (TBSONFailurePlace& place) {
        NoteField(place, key, type);
        throw;
      }
    }
    return pos_;
  }

  // The innermost reader names the type; each one around it puts its key in front of the path.
  static void NoteField(TBSONFailurePlace& place, std::string_view key, uint8_t type) {
    if (place.ElementType < 0) place.ElementType = type;
    // A failure in field b of element 2 of array a builds up as b, 2.b and then a.2.b.
    place.Field = place.Field.empty() ? std::string(key) : std::string(key) + "." + place.Field;
  }

private:
  [[noreturn]] void Fail(const std::string& message, size_t offset) {
    throw EBSONException(message + " at offset " + IntToHex(offset, 8), static_cast<int64_t>(offset));
  }

  // Called for every value: the check stays inline, the failure out of line.
  [[gnu::always_inline]] void Need(size_t n, size_t offset) {
    // Relies on pos_ not passing avail_, or the unsigned difference would wrap. The declared side
    // is signed because a bad length can be smaller than pos_.
    if (static_cast<int64_t>(n) > declared_ - static_cast<int64_t>(pos_) || n > avail_ - pos_) [[unlikely]]
      FailNeed(n, offset);
  }

  [[noreturn, gnu::noinline, gnu::cold]] void FailNeed(size_t n, size_t offset) {
    if (static_cast<int64_t>(n) > declared_ - static_cast<int64_t>(pos_)) Fail("More BSON data than declared", offset);
    Fail("Unexpected end of stream", offset);
  }

  std::string_view ReadCString(size_t offset) {
    // The search ends at the nearer of the declared end and the real end, and clamping to pos_
    // keeps the room from going negative when the declared length is too small.
    const size_t limit =
        static_cast<size_t>(std::clamp<int64_t>(declared_, static_cast<int64_t>(pos_), static_cast<int64_t>(avail_)));
    // Keys are short: eight bytes at a time, the terminator is found and the text seen to be
    // plain ASCII in one pass; the library and the full UTF-8 check only run for the rest.
    const char* start = p_ + pos_;
    const size_t room = limit - pos_;
    size_t len = 0;
    uint64_t high = 0;  // the top bits of the bytes before the terminator
    bool found = false;
    if constexpr (std::endian::native == std::endian::little) {
      for (; room - len >= 8 && len < 64; len += 8) {
        uint64_t w;
        std::memcpy(&w, start + len, 8);
        // the lowest flagged byte is the first zero byte; flags above it may be false
        const uint64_t zero = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
        if (zero) {
          // In the word for "ab" and a zero byte the flag is bit 23, so bits is 16: two text bytes
          // are counted and the mask keeps their 16 bits. A zero byte in front gives 0 and an
          // empty key.
          const int bits = std::countr_zero(zero) - 7;  // bits below the zero byte
          high |= w & ((uint64_t(1) << bits) - 1);
          len += static_cast<size_t>(bits / 8);
          found = true;
          break;
        }
        high |= w;
      }
    }
    if (!found) {
      const void* z = std::memchr(start + len, 0, room - len);
      // One byte more than the room breaks whichever limit set it, so this call does not return
      // and a null z is not used below.
      if (!z) Need(room + 1, offset);  // raises: the terminator lies beyond the data
      for (const char* c = start + len; c != z; ++c) high |= static_cast<unsigned char>(*c);
      len = static_cast<size_t>(static_cast<const char*>(z) - start);
    }
    std::string_view s(start, len);
    pos_ += len + 1;
    if ((high & 0x8080808080808080ULL) && !IsValidUtf8(s)) Fail("Invalid UTF-8 in BSON text", offset);
    return s;
  }

  int32_t ReadInt32(size_t offset) {
    Need(4, offset);
    const int32_t v = static_cast<int32_t>(LoadLE32(p_ + pos_));
    pos_ += 4;
    return v;
  }

  int64_t ReadInt64(size_t offset) {
    Need(8, offset);
    const int64_t v = static_cast<int64_t>(LoadLE64(p_ + pos_));
    pos_ += 8;
    return v;
  }

  std::string_view ReadBytes(size_t n, size_t offset) {
    Need(n, offset);
    std::string_view s(p_ + pos_, n);
    pos_ += n;
    return s;
  }

  std::string_view ReadString(size_t offset) {
    const int32_t len = ReadInt32(offset);
    // The length counts the end byte, so "hi" has 3. Zero and negative lengths must be refused
    // before 1 is taken off and the result turned unsigned.
    if (len < 1) Fail("Invalid BSON string length " + IntToStr(len), offset);
    std::string_view s = ReadBytes(static_cast<size_t>(len) - 1, offset);
    if (ReadBytes(1, offset)[0] != 0) Fail("BSON string incorrectly terminated", offset);
    if (!IsValidText(s)) Fail("Invalid UTF-8 in BSON string", offset);
    return s;
  }

  // Reads a value into the place that held the previous record's value, reusing its text buffer
  // and array storage; `arrayDepth` as for ReadNewDocument.
  void ReadValueInto(Variant& target, uint8_t type, size_t offset, int arrayDepth) {
    switch (type) {
      case bsonDouble: {
        const int64_t bits = ReadInt64(offset);
        double d;
        std::memcpy(&d, &bits, 8);
        target.AssignFloat(varDouble, d);
        return;
      }
      case bsonBoolean: {
        const uint8_t b = static_cast<uint8_t>(ReadBytes(1, offset)[0]);
        if (b > 1) Fail("Invalid BSON Boolean value " + IntToHex(b, 2), offset);
        target.AssignOrdinal(varBoolean, b);
        return;
      }
      case bsonDateTime: {
        const int64_t ms = ReadInt64(offset);
        if (ms < -kMaxDateMs || ms > kMaxDateMs) Fail("BSON date out of range", offset);
        target.AssignFloat(varDate, UnixMsToDateTime(ms));
        return;
      }
      case bsonNull: target.AssignOrdinal(varNull, 0); return;
      case bsonInt32: target.AssignOrdinal(varInteger, ReadInt32(offset)); return;
      // A timestamp and an int64 both become varInt64, so saving writes an Int64 for either.
      case bsonTimestamp:
      case bsonInt64: target.AssignOrdinal(varInt64, ReadInt64(offset)); return;
      case bsonString:
      case bsonSymbol: target.ResetToString().append(ReadString(offset)); return;
      case bsonJavaScriptCode: {
        std::string& s = target.ResetToString();
        s.append(BsonJavaScriptCodeMarker);
        s.append(ReadString(offset));
        return;
      }
      case bsonObjectId: {
        std::string_view b = ReadBytes(12, offset);
        std::string& s = target.ResetToString();
        // Ten characters of prefix, 24 digits and two at the end make the 36 that WriteText looks
        // for when it turns the text back into an id.
        s.append(kObjectIdPrefix);
        AppendHex(s, reinterpret_cast<const uint8_t*>(b.data()), 12, false);
        s.append("\")");
        return;
      }
      case bsonDocument: target = ReadNewDocument(arrayDepth); return;
      case bsonArray: ReadArrayInto(target, offset, arrayDepth + 1); return;
      default: target = ReadValue(type, offset);
    }
  }

  void ReadDocumentInPlace(std::string_view key) {
    const int n = doc_.Lookup(key);
    // the entry's value keeps the document alive while it loads: no reference taken per record
    TBSONDocument* sub = n >= 0 ? TBSONDocument::SubDocument(doc_.entries_[n]) : nullptr;
    if (sub) {
      if (doc_.IsLive(n)) [[unlikely]]
        doc_.NoteRepeat(n);
      doc_.MarkLive(n);
      // reloaded in place: its fields then come in this record's order, not the first one's
      sub->loadOrder_ = true;
      // The child returns its size for the parent to step over. If it ran past the parent's
      // declared length, the parent's next read fails.
      pos_ += sub->LoadAt(p_ + pos_, avail_ - pos_, depth_ + 1);
      return;
    }
    auto fresh = std::make_shared<TBSONDocument>();
    pos_ += fresh->LoadAt(p_ + pos_, avail_ - pos_, depth_ + 1);
    // The entry is looked up or made after the nested load succeeds, so a failure inside adds no
    // entry for this key.
    doc_.LoadedEntry(key).Value = Variant::FromInterface(std::move(fresh));
  }

  // `arrayDepth`: the arrays between this document and the new one, which count as levels too
  Variant ReadNewDocument(int arrayDepth) {
    auto sub = std::make_shared<TBSONDocument>();
    pos_ += sub->LoadAt(p_ + pos_, avail_ - pos_, depth_ + arrayDepth + 1);
    return Variant::FromInterface(sub);
  }

  // `arrayDepth`: the arrays open so far, this one included
  void ReadArrayInto(Variant& target, size_t offset, int arrayDepth) {
    // An array has no reader of its own, so its levels are added to depth_ here. At depth 199 one
    // array is accepted and an array inside it refused.
    if (depth_ + arrayDepth > kMaxDepth) Fail("BSON documents nested too deeply", offset);
    const size_t lengthPos = pos_;
    const int32_t declared = ReadInt32(offset);
    std::vector<Variant>& items = target.ResetToArray();
    size_t count = 0;
    for (;;) {
      const size_t elemOffset = pos_;
      Need(1, elemOffset);
      const uint8_t type = static_cast<uint8_t>(p_[pos_++]);
      if (type == bsonEndOfDocument) {
        // The array's length is compared after reading: [7] as an int32 takes 4 length bytes, 1
        // type byte, 2 for the key "0", 4 of value and 1 end byte, so 12.
        const int64_t read = static_cast<int64_t>(pos_ - lengthPos);
        if (declared < read) Fail("More BSON array data than declared", elemOffset);
        if (declared > read) Fail("Less BSON array data than declared", elemOffset);
        break;
      }
      const std::string_view key = ReadCString(elemOffset);
      // Keys must run 0, 1, 2 without gaps, because the position in items is the sole index kept.
      if (!IsIndexKey(key, count))
        Fail("Unexpected BSON array index key: " + Quoted(key) + "<>" + Quoted(IndexKey(count)), elemOffset);
      // Elements left from the previous record are filled again first, and new ones are added
      // after those run out.
      if (count == items.size()) {
        MakeRoom(items, kArrayGrowth);
        items.emplace_back();
      }
      try {
        ReadValueInto(items[count++], type, elemOffset, arrayDepth);
      } catch (TBSONFailurePlace& place) {
        NoteField(place, key, type);
        throw;
      }
    }
    items.resize(count);
    target.SetArrayElementType(ArrayElementTypeOf(items));
  }

  Variant ReadBinary(size_t offset) {
    const int32_t len = ReadInt32(offset);
    if (len < 0) Fail("Invalid BSON binary length " + IntToStr(len), offset);
    const uint8_t subtype = static_cast<uint8_t>(ReadBytes(1, offset)[0]);
    if (subtype > bsonBinaryLastKnown) Fail("Unknown BSON binary type " + IntToHex(subtype, 2), offset);
    if (subtype == bsonBinaryFunction || subtype == bsonBinaryMd5) throw EInvalidOperation("Not Implemented");
    const bool uuid = subtype == bsonBinaryUuidOld || subtype == bsonBinaryUuid;
    if (uuid && len != 16) Fail("Unexpected UUID length (" + IntToStr(len) + ")", offset);
    std::string_view bytes = ReadBytes(static_cast<size_t>(len), offset);
    // Both UUID subtypes are read in the same byte order, and saving writes bsonBinaryUuid for
    // either.
    if (uuid) return Variant::FromString(GuidBytesToText(reinterpret_cast<const uint8_t*>(bytes.data())));
    if (subtype == bsonBinaryOld) {  // old binary: its own length, then the bytes
      // An outer length of 9 must hold an inner length of 5; those 4 bytes are dropped and the 5
      // bytes of data kept.
      if (bytes.size() < 4 || static_cast<int32_t>(LoadLE32(bytes.data())) != len - 4)
        Fail("Invalid BSON old binary length", offset);
      bytes.remove_prefix(4);
    }
    return Variant::FromBytes(std::string(bytes));
  }

  // The kinds ReadValueInto does not fill in place.
  Variant ReadValue(uint8_t type, size_t offset) {
    switch (type) {
      case bsonBinary: return ReadBinary(offset);
      case bsonRegEx: {
        std::string s(BsonRegExMarker);
        // Builds marker, slash, pattern, slash, options, with the two strings read in that order
        // from the data. WriteText splits at the last slash.
        s += '/';
        s += ReadCString(offset);
        s += '/';
        s += ReadCString(offset);
        return Variant::FromString(std::move(s));
      }
      case bsonCodeWithScope: throw EInvalidOperation("Not Implemented");
      default: Fail("Unknown BSON element type " + IntToHex(type, 2), offset);
    }
  }

  TBSONDocument& doc_;
  const char* p_;
  size_t avail_;
  int depth_;
  int64_t declared_ = INT64_MAX;
  size_t pos_ = 0;
};

// Writes documents and values into a byte buffer.
class TBSONWriter {
public:
  TBSONWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

  void WriteDocument(const std::vector<std::pair<const std::string*, const Variant*>>& items) {
    const size_t start = out_.size();
    // A placeholder, as the length is known after the elements. PatchLength then counts from
    // start, so it includes these 4 bytes and the end byte: 5 for an empty document.
    PutInt32(0);
    for (const auto& [key, value] : items) WriteElement(*key, *value, false);
    out_ += '\0';
    PatchLength(start);
  }

  void WriteElement(std::string_view key, const Variant& v, bool inArray) {
    const uint16_t vt = v.VarType();
    if (vt & varByRef) throw EInvalidOperation("VarByRef: not implemented");
    if (vt & varArray) {
      if (v.ArrayElementType() == varByte) {
        const std::string_view bytes = v.ArrayBytes();
        WriteBinaryHeader(key, bytes.size(), bsonBinaryGeneric);
        out_.append(bytes);
        return;
      }
      Header(bsonArray, key);
      Deeper(key);
      const size_t start = out_.size();
      PutInt32(0);
      size_t i = 0;
      for (const auto& item : v.ArrayItems()) WriteElement(IndexKey(i++), item, true);
      out_ += '\0';
      PatchLength(start);
      --depth_;
      return;
    }
    switch (vt) {
      case varNull: Header(bsonNull, key); return;
      case varSingle:
      case varDouble:
      case varCurrency: {
        Header(bsonDouble, key);
        // Currency is an integer in ten-thousandths: 125000 becomes 12.5.
        const double d = vt == varCurrency ? static_cast<double>(v.AsInt64Raw()) / 10000.0 : v.AsDoubleRaw();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        PutInt64(static_cast<int64_t>(bits));
        return;
      }
      case varDate:
        // Written as a negated comparison so that NaN, for which the comparison is false, is
        // refused too.
        if (!(std::fabs(v.AsDoubleRaw()) <= kMaxDateDays))
          throw EBSONException("BSON date out of range " + Quoted(key));
        Header(bsonDateTime, key);
        PutInt64(DateTimeToUnixMs(v.AsDoubleRaw()));
        return;
      case varOleStr: WriteText(key, v.AsStringRaw()); return;
      case varBoolean:
        Header(bsonBoolean, key);
        out_ += v.AsInt64Raw() ? '\1' : '\0';
        return;
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
        Header(bsonInt32, key);
        PutInt32(static_cast<int32_t>(v.AsInt64Raw()));
        return;
      case varLongWord:
        // values beyond the int32 range keep their value as a 64-bit integer
        if (v.AsInt64Raw() > INT32_MAX) {
          Header(bsonInt64, key);
          PutInt64(v.AsInt64Raw());
        } else {
          Header(bsonInt32, key);
          PutInt32(static_cast<int32_t>(v.AsInt64Raw()));
        }
        return;
      case varInt64:
        Header(bsonInt64, key);
        PutInt64(v.AsInt64Raw());
        return;
      case varDispatch:
      case varUnknown: WriteInterface(key, v.AsInterface(), inArray); return;
      default: throw EBSONException("Unsupported variant type " + IntToHex(vt, 4) + " " + Quoted(key));
    }
  }

private:
  void PutInt32(int32_t v) { AppendLE32(out_, static_cast<uint32_t>(v)); }
  void PutInt64(int64_t v) { AppendLE64(out_, static_cast<uint64_t>(v)); }
  void PatchLength(size_t start) { PutLE32(out_, start, static_cast<uint32_t>(out_.size() - start)); }
  void PutCString(std::string_view s, std::string_view what) {
    // A zero byte would end the text early and shift what follows for a reader, so it is refused,
    // unlike in string values, whose length is stored.
    if (s.find('\0') != std::string_view::npos)
      throw EBSONException(std::string(what) + " contains a zero byte: " + Quoted(s));
    out_.append(s);
    out_ += '\0';
  }
  void Header(uint8_t type, std::string_view key) {
    out_ += static_cast<char>(type);
    PutCString(key, "BSON key");
  }
  void WriteBinaryHeader(std::string_view key, size_t len, uint8_t subtype) {
    Header(bsonBinary, key);
    PutInt32(static_cast<int32_t>(len));
    out_ += static_cast<char>(subtype);
  }
  void WriteStringValue(uint8_t type, std::string_view key, std::string_view s) {
    Header(type, key);
    PutInt32(static_cast<int32_t>(s.size() + 1));
    out_.append(s);
    out_ += '\0';
  }

  // Text carries types that the loader turned into strings, so its shape decides the type written.
  // A GUID or id form with a bad digit falls through to the tests below it.
  void WriteText(std::string_view key, const std::string& s) {
    uint8_t bytes[16];
    if (LooksLikeGuid(s) && GuidTextToBytes(s, bytes)) {
      WriteBinaryHeader(key, 16, bsonBinaryUuid);
      out_.append(reinterpret_cast<const char*>(bytes), 16);
      return;
    }
    if (s.size() == 36 && s.starts_with(kObjectIdPrefix) &&
        ParseHexBytes(std::string_view(s).substr(kObjectIdPrefix.size(), 24), bytes)) {
      Header(bsonObjectId, key);
      out_.append(reinterpret_cast<const char*>(bytes), 12);
      return;
    }
    if (s.starts_with(BsonJavaScriptCodeMarker)) {
      WriteStringValue(bsonJavaScriptCode, key, std::string_view(s).substr(BsonJavaScriptCodeMarker.size()));
      return;
    }
    if (s.starts_with(BsonRegExMarker)) {
      std::string_view rest = std::string_view(s).substr(BsonRegExMarker.size());
      if (rest.starts_with('/')) rest.remove_prefix(1);
      // the options follow the last "/", so a pattern may hold slashes
      const size_t slash = rest.rfind('/');
      // From a/b/i the last slash gives the pattern a/b and the options i; without a slash the
      // whole rest is the pattern.
      const std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(0, slash);
      const std::string_view options = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      Header(bsonRegEx, key);
      PutCString(pattern, "BSON regular expression");
      PutCString(options, "BSON regular expression options");
      return;
    }
    WriteStringValue(bsonString, key, s);
  }

  void WriteInterface(std::string_view key, const std::shared_ptr<IInterface>& intf, bool inArray) {
    // A null interface as a field writes nothing, so the key is absent from the saved bytes.
    if (!intf) {
      if (inArray) Header(bsonNull, key);  // keeps the array's indexes in sequence
      return;
    }
    if (auto doc = std::dynamic_pointer_cast<TBSONDocument>(intf)) {
      Header(bsonDocument, key);
      Deeper(key);
      // The nested document makes its own writer, so the depth is handed on to keep one count
      // across the levels.
      doc->SaveAt(out_, depth_);
      --depth_;
      return;
    }
    if (auto stream = std::dynamic_pointer_cast<TStream>(intf)) {
      // Seeking to the end gives the size, and going back makes the copy start at the first byte
      // wherever the stream stood. The length is written ahead of the data, so a stream that ends
      // sooner must raise.
      const int64_t size = stream->Seek(0, TSeekOrigin::soEnd);
      stream->Seek(0, TSeekOrigin::soBeginning);
      WriteBinaryHeader(key, static_cast<size_t>(size), bsonBinaryGeneric);
      std::vector<char> buf(65536);  // on the heap: this function recurses with nested documents
      for (int64_t done = 0; done < size;) {
        const size_t n = stream->Read(buf.data(), static_cast<size_t>(std::min<int64_t>(buf.size(), size - done)));
        if (n == 0) throw EBSONException("Failed to read from IStream");
        out_.append(buf.data(), n);
        done += static_cast<int64_t>(n);
      }
      return;
    }
    if (auto persist = std::dynamic_pointer_cast<IPersistStream>(intf)) {
      TMemoryStream ms;
      persist->Save(ms, false);
      WriteBinaryHeader(key, ms.Size(), bsonBinaryGeneric);
      out_.append(ms.DataString());
      return;
    }
    throw EBSONException("No supported interface found on object " + Quoted(key));
  }

  void Deeper(std::string_view key) {
    // also stops a document that holds itself
    if (depth_ >= kMaxDepth) throw EBSONException("BSON documents nested too deeply at " + Quoted(key));
    ++depth_;
  }

  std::string& out_;
  int depth_;
};

TBSONDocument::~TBSONDocument() = default;

const Variant& TBSONDocument::NullValue() {
  static const Variant null = Variant::Null();
  return null;
}

const Variant& TBSONDocument::Get_Item(std::string_view key) {
  const int n = Lookup(key);
  if (n < 0) return NullValue();
  return ItemAt(n);
}

void TBSONDocument::Set_Item(std::string_view key, const Variant& value) { EntryFor(key).Value = value; }

TBSONItems TBSONDocument::ToVarArray() {
  TBSONItems items;
  ForEachLive([&](const std::string& key, const Variant& value) { items.emplace_back(key, value); });
  return items;
}

// Gives the entry's value as a TBSONDocument, or null when it holds no interface or an object of
// another class. The cast is kept, a null result too, so reloading many records does not repeat
// it.
TBSONDocument* TBSONDocument::SubDocument(TEntry& e) {
  const std::shared_ptr<IInterface>& intf = e.Value.AsInterface();
  if (!intf) return nullptr;
  // The pointer alone is not enough: after the old object is gone a new one can have its address,
  // which the expired weak reference shows.
  if (intf.get() != e.CastRaw || e.CastOf.expired()) {
    e.CastOf = intf;
    e.CastRaw = intf.get();
    e.Cast = dynamic_cast<TBSONDocument*>(intf.get());
  }
  return e.Cast;
}

// Empties the values but keeps the entries, keys and index, so a following load of the same shape
// finds its places ready.
void TBSONDocument::Clear() {
  if (clearing_) return;  // a document that holds itself is cleared once
  clearing_ = true;
  for (auto& e : entries_) {
    if (TBSONDocument* sub = SubDocument(e)) {
      // A nested document is cleared where it is and stays in its entry, so other holders of it
      // see it emptied.
      sub->Clear();
      continue;
    }
    if (!e.Value.IsArray() && (e.Value.VarType() == varUnknown || e.Value.VarType() == varDispatch)) {
      if (auto doc = std::dynamic_pointer_cast<IBSONDocument>(e.Value.AsInterface())) {
        doc->Clear();
        continue;
      }
    }
    e.Value.ClearKeepStorage();  // the next load fills the same buffers
  }
  dirty_ = false;
  lastFound_ = -1;
  insertPos_ = 0;
  clearing_ = false;
}

uint64_t TBSONDocument::GetSizeMax() { throw EInvalidOperation("Not implemented"); }

// Returns the bytes used, which may be fewer than available; what follows the document is not
// looked at.
size_t TBSONDocument::LoadAt(const char* bytes, size_t available, int depth) {
  // A new generation makes the entries of the last record stale at once, with no pass over them;
  // those that occur again are marked live as they are read.
  ++generation_;
  order_.clear();
  RepeatedEntries_.clear();
  TBSONReader reader(*this, bytes, available, depth);
  const size_t n = reader.Run();
  // Reached just when the reading succeeded; after an exception the entries read so far stay
  // changed.
  dirty_ = false;
  return n;
}

size_t TBSONDocument::LoadFromBuffer(const char* bytes, size_t available) { return LoadAt(bytes, available, 0); }

void TBSONDocument::Load(TStream& stream) {
  size_t available = 0;
  // A stream that shows its memory is read without gathering it first, and is then moved on by the
  // document's size.
  if (const char* view = stream.DirectView(available)) {
    const size_t n = LoadAt(view, available, 0);
    stream.Seek(static_cast<int64_t>(n), TSeekOrigin::soCurrent);
    return;
  }
  // Other streams: gather the declared length in pieces, never allocating from the length field.
  std::string buf(4, '\0');
  buf.resize(stream.Read(buf.data(), 4));
  if (buf.size() == 4) {
    const int64_t declared = static_cast<int32_t>(LoadLE32(buf.data()));
    char chunk[65536];
    // Stops at the declared end, so bytes of a following document stay in the stream. A stream
    // that ends early leaves the buffer short for LoadAt to refuse.
    while (static_cast<int64_t>(buf.size()) < declared) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(sizeof chunk, declared - static_cast<int64_t>(buf.size())));
      const size_t got = stream.Read(chunk, want);
      if (got == 0) break;
      buf.append(chunk, got);
    }
  }
  LoadAt(buf.data(), buf.size(), 0);
}

void TBSONDocument::SaveToBytes(std::string& out) { SaveAt(out, 0); }

void TBSONDocument::SaveAt(std::string& out, int depth) {
  std::vector<std::pair<const std::string*, const Variant*>> live;
  live.reserve(entries_.size());
  ForEachLive([&](const std::string& key, const Variant& value) { live.emplace_back(&key, &value); });
  TBSONWriter(out, depth).WriteDocument(live);
}

void TBSONDocument::Save(TStream& stream, bool clearDirty) {
  // The document is built in memory first, so one that cannot be encoded leaves the stream
  // untouched.
  std::string out;
  SaveToBytes(out);
  if (stream.Write(out.data(), out.size()) != out.size()) throw EBSONException("Failed to write data to stream");
  if (clearDirty) dirty_ = false;
}

std::shared_ptr<IBSONDocument> NewBsonDocument() { return std::make_shared<TBSONDocument>(); }

Variant BsonDocumentVariant(std::shared_ptr<IBSONDocument> doc) {
  return Variant::FromInterface(std::static_pointer_cast<IInterface>(std::move(doc)));
}

// Raises EIntfCastError for anything but a document, a null interface included, so the result is
// not null.
std::shared_ptr<IBSONDocument> AsBsonDocument(const Variant& v) {
  if (!v.IsArray() && (v.VarType() == varUnknown || v.VarType() == varDispatch))
    if (auto doc = std::dynamic_pointer_cast<IBSONDocument>(v.AsInterface())) return doc;
  throw EIntfCastError();
}

// Reads a flat list of keys and values, where "[" as a value opens a nested document and "]" in a
// key's place closes it: a, 1, b, [, c, 2, ] gives b holding c = 2 beside a = 1.
std::shared_ptr<IBSONDocument> BuildBsonDocument(const std::vector<Variant>& items) {
  std::vector<std::shared_ptr<IBSONDocument>> stack{NewBsonDocument()};
  stack.reserve(8);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string key = items[i].ToString();
    if (key == "]") {
      if (stack.size() < 2) throw Exception("BSON builder: no embedded document to close at index " + IntToStr(i));
      stack.pop_back();
      continue;
    }
    if (key == "[") throw Exception("BSON builder: embedded document needs key at index " + IntToStr(i));
    if (i + 1 >= items.size()) throw Exception("BSON builder: last key is missing value");
    // Steps onto the value, so the loop's own step goes to the next key. A "]" here is plain text.
    const Variant& value = items[++i];
    if (value.IsString() && value.AsStringRaw() == "[") {
      auto sub = NewBsonDocument();
      // Attached before it is filled: the pairs that follow reach it through the shared pointer on
      // the stack.
      stack.back()->Set_Item(key, BsonDocumentVariant(sub));
      stack.push_back(sub);
    } else {
      stack.back()->Set_Item(key, value);
    }
  }
  return stack.front();
}

}  // namespace lds
