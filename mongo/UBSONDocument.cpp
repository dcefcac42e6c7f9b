// The BSON document: an insertion-ordered map from key to Variant with its BSON codec.
#include "mongo/UBSONDocument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/DateTime.h"
#include "core/WideText.h"

namespace lds {

namespace {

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

int32_t ReadInt32LE(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}

int64_t ReadInt64LE(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return static_cast<int64_t>(v);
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
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    AppendHex(s, &b[order[i]], 1, true);
  }
  return s + "}";
}

bool LooksLikeGuid(std::string_view s) {
  return s.size() == 38 && s.front() == '{' && s.back() == '}' && s[9] == '-' && s[14] == '-' &&
         s[19] == '-' && s[24] == '-';
}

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
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return IsValidUtf8(s);
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return IsValidUtf8(s);
  return true;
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
    case 0x01: return "Double";
    case 0x02: return "String";
    case 0x03: return "Document";
    case 0x04: return "Array";
    case 0x05: return "Binary";
    case 0x06: return "Undefined";
    case 0x07: return "ObjectId";
    case 0x08: return "Boolean";
    case 0x09: return "Date";
    case 0x0A: return "Null";
    case 0x0B: return "Regular expression";
    case 0x0C: return "DBPointer";
    case 0x0D: return "JavaScript code";
    case 0x0E: return "Symbol";
    case 0x0F: return "JavaScript code with scope";
    case 0x10: return "Int32";
    case 0x11: return "Timestamp";
    case 0x12: return "Int64";
    case 0x13: return "Decimal128";
    case 0x7F: return "MaxKey";
    case 0xFF: return "MinKey";
    default: return "unknown";
  }
}

// Reads one document from a buffer; every read is checked against the declared length and the
// bytes present before it happens.
class TBSONReader {
public:
  TBSONReader(TBSONDocument& doc, const char* p, size_t avail, int depth)
      : doc_(doc), p_(p), avail_(avail), depth_(depth) {}

  size_t Run() {
    if (depth_ > kMaxDepth) Fail("BSON documents nested too deeply", 0);
    Need(4, 0);
    declared_ = ReadInt32LE(p_);
    pos_ = 4;
    for (;;) {
      const size_t offset = pos_;
      Need(1, offset);
      const uint8_t type = static_cast<uint8_t>(p_[pos_++]);
      if (type == 0) {
        if (static_cast<int64_t>(pos_) != declared_) Fail("Less BSON data than declared", offset);
        break;
      }
      const std::string_view key = ReadCString(offset);
      try {
        if (type == 0x03) {
          ReadDocumentInPlace(key);
          continue;
        }
        TBSONDocument::TEntry& e = doc_.EntryFor(key);
        e.Value = ReadValue(type, offset);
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
    place.Field = place.Field.empty() ? std::string(key) : std::string(key) + "." + place.Field;
  }

private:
  [[noreturn]] void Fail(const std::string& message, size_t offset) {
    throw EBSONException(message + " at offset " + IntToHex(offset, 8), static_cast<int64_t>(offset));
  }

  void Need(size_t n, size_t offset) {
    if (static_cast<int64_t>(n) > declared_ - static_cast<int64_t>(pos_)) Fail("More BSON data than declared", offset);
    if (n > avail_ - pos_) Fail("Unexpected end of stream", offset);
  }

  std::string_view ReadCString(size_t offset) {
    const size_t limit = static_cast<size_t>(std::clamp<int64_t>(declared_, static_cast<int64_t>(pos_),
                                                                 static_cast<int64_t>(avail_)));
    // keys are short: look for the terminator inline before calling the library
    const char* start = p_ + pos_;
    const size_t room = limit - pos_;
    size_t len = 0;
    while (len < room && len < 32 && start[len] != 0) ++len;
    if (len == room || start[len] != 0) {
      const void* z = len == room ? nullptr : std::memchr(start + len, 0, room - len);
      if (!z) Need(room + 1, offset);  // raises: the terminator lies beyond the data
      len = static_cast<size_t>(static_cast<const char*>(z) - start);
    }
    std::string_view s(p_ + pos_, len);
    pos_ += len + 1;
    if (!IsValidText(s)) Fail("Invalid UTF-8 in BSON text", offset);
    return s;
  }

  int32_t ReadInt32(size_t offset) {
    Need(4, offset);
    const int32_t v = ReadInt32LE(p_ + pos_);
    pos_ += 4;
    return v;
  }

  int64_t ReadInt64(size_t offset) {
    Need(8, offset);
    const int64_t v = ReadInt64LE(p_ + pos_);
    pos_ += 8;
    return v;
  }

  std::string_view ReadBytes(size_t n, size_t offset) {
    Need(n, offset);
    std::string_view s(p_ + pos_, n);
    pos_ += n;
    return s;
  }

  std::string ReadString(size_t offset) {
    const int32_t len = ReadInt32(offset);
    if (len < 1) Fail("Invalid BSON string length " + IntToStr(len), offset);
    std::string_view s = ReadBytes(static_cast<size_t>(len) - 1, offset);
    if (ReadBytes(1, offset)[0] != 0) Fail("BSON string incorrectly terminated", offset);
    if (!IsValidText(s)) Fail("Invalid UTF-8 in BSON string", offset);
    return std::string(s);
  }

  void ReadDocumentInPlace(std::string_view key) {
    int n = doc_.Lookup(key);
    std::shared_ptr<TBSONDocument> sub;
    if (n >= 0) {
      auto& e = doc_.entries_[n];
      if (e.Value.BaseType() == varUnknown || e.Value.BaseType() == varDispatch)
        if (!e.Value.IsArray()) sub = std::dynamic_pointer_cast<TBSONDocument>(e.Value.AsInterface());
    }
    if (sub) {
      doc_.entries_[n].Generation = doc_.generation_;
      pos_ += sub->LoadAt(p_ + pos_, avail_ - pos_, depth_ + 1);
      return;
    }
    sub = std::make_shared<TBSONDocument>();
    pos_ += sub->LoadAt(p_ + pos_, avail_ - pos_, depth_ + 1);
    doc_.EntryFor(key).Value = Variant::FromInterface(sub);
  }

  // `arrayDepth`: the arrays between this document and the new one, which count as levels too
  Variant ReadNewDocument(int arrayDepth) {
    auto sub = std::make_shared<TBSONDocument>();
    pos_ += sub->LoadAt(p_ + pos_, avail_ - pos_, depth_ + arrayDepth + 1);
    return Variant::FromInterface(sub);
  }

  Variant ReadArray(size_t offset, int arrayDepth) {
    if (depth_ + arrayDepth > kMaxDepth) Fail("BSON documents nested too deeply", offset);
    const size_t lengthPos = pos_;
    const int32_t declared = ReadInt32(offset);
    std::vector<Variant> items;
    for (;;) {
      const size_t elemOffset = pos_;
      Need(1, elemOffset);
      const uint8_t type = static_cast<uint8_t>(p_[pos_++]);
      if (type == 0) {
        const int64_t read = static_cast<int64_t>(pos_ - lengthPos);
        if (declared < read) Fail("More BSON array data than declared", elemOffset);
        if (declared > read) Fail("Less BSON array data than declared", elemOffset);
        break;
      }
      const std::string_view key = ReadCString(elemOffset);
      const std::string expected = IndexKey(items.size());
      if (key != expected)
        Fail("Unexpected BSON array index key: " + Quoted(key) + "<>" + Quoted(expected), elemOffset);
      MakeRoom(items, kArrayGrowth);
      try {
        if (type == 0x03)
          items.push_back(ReadNewDocument(arrayDepth));
        else if (type == 0x04)
          items.push_back(ReadArray(elemOffset, arrayDepth + 1));
        else
          items.push_back(ReadValue(type, elemOffset));
      } catch (TBSONFailurePlace& place) {
        NoteField(place, key, type);
        throw;
      }
    }
    const uint16_t et = ArrayElementTypeOf(items);
    Variant arr = Variant::CreateArray(et, 0, 0);
    arr.ArrayItemsMut() = std::move(items);
    return arr;
  }

  Variant ReadBinary(size_t offset) {
    const int32_t len = ReadInt32(offset);
    if (len < 0) Fail("Invalid BSON binary length " + IntToStr(len), offset);
    const uint8_t subtype = static_cast<uint8_t>(ReadBytes(1, offset)[0]);
    if (subtype > 6) Fail("Unknown BSON binary type " + IntToHex(subtype, 2), offset);
    if (subtype == 1 || subtype == 5) throw EInvalidOperation("Not Implemented");
    if ((subtype == 3 || subtype == 4) && len != 16)
      Fail("Unexpected UUID length (" + IntToStr(len) + ")", offset);
    std::string_view bytes = ReadBytes(static_cast<size_t>(len), offset);
    if (subtype == 3 || subtype == 4)
      return Variant::FromString(GuidBytesToText(reinterpret_cast<const uint8_t*>(bytes.data())));
    if (subtype == 2) {  // old binary: its own length, then the bytes
      if (bytes.size() < 4 || ReadInt32LE(bytes.data()) != len - 4)
        Fail("Invalid BSON old binary length", offset);
      bytes.remove_prefix(4);
    }
    Variant arr = Variant::CreateArray(varByte, 0, 0);
    auto& items = arr.ArrayItemsMut();
    items.reserve(bytes.size());
    for (char c : bytes) items.push_back(Variant::FromTyped(varByte, static_cast<uint8_t>(c)));
    return arr;
  }

  Variant ReadValue(uint8_t type, size_t offset) {
    switch (type) {
      case 0x01: {
        const int64_t bits = ReadInt64(offset);
        double d;
        std::memcpy(&d, &bits, 8);
        return Variant::FromDouble(d);
      }
      case 0x02:
      case 0x0E:
        return Variant::FromString(ReadString(offset));
      case 0x0D:
        return Variant::FromString(std::string(BsonJavaScriptCodeMarker) + ReadString(offset));
      case 0x03:
        return ReadNewDocument(0);
      case 0x04:
        return ReadArray(offset, 1);
      case 0x05:
        return ReadBinary(offset);
      case 0x07: {
        std::string_view b = ReadBytes(12, offset);
        std::string s;
        s.reserve(36);
        s += kObjectIdPrefix;
        AppendHex(s, reinterpret_cast<const uint8_t*>(b.data()), 12, false);
        s += "\")";
        return Variant::FromString(std::move(s));
      }
      case 0x08: {
        const uint8_t b = static_cast<uint8_t>(ReadBytes(1, offset)[0]);
        if (b > 1) Fail("Invalid BSON Boolean value " + IntToHex(b, 2), offset);
        return Variant::FromBool(b != 0);
      }
      case 0x09: {
        // beyond some 285,000 years a day number no longer holds the milliseconds
        const int64_t ms = ReadInt64(offset);
        if (ms < -kMaxDateMs || ms > kMaxDateMs) Fail("BSON date out of range", offset);
        return Variant::FromDate(UnixMsToDateTime(ms));
      }
      case 0x0A:
        return Variant::Null();
      case 0x0B: {
        std::string s(BsonRegExMarker);
        s += '/';
        s += ReadCString(offset);
        s += '/';
        s += ReadCString(offset);
        return Variant::FromString(std::move(s));
      }
      case 0x0F:
        throw EInvalidOperation("Not Implemented");
      case 0x10:
        return Variant::FromInt(ReadInt32(offset));
      case 0x11:
      case 0x12:
        return Variant::FromInt64(ReadInt64(offset));
      default:
        Fail("Unknown BSON element type " + IntToHex(type, 2), offset);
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
        WriteBinaryHeader(key, v.ArrayItems().size(), 0x00);
        for (const auto& b : v.ArrayItems()) out_ += static_cast<char>(b.AsInt64Raw());
        return;
      }
      Header(0x04, key);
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
      case varNull:
        Header(0x0A, key);
        return;
      case varSingle:
      case varDouble:
      case varCurrency: {
        Header(0x01, key);
        const double d = vt == varCurrency ? static_cast<double>(v.AsInt64Raw()) / 10000.0 : v.AsDoubleRaw();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        PutInt64(static_cast<int64_t>(bits));
        return;
      }
      case varDate:
        if (!(std::fabs(v.AsDoubleRaw()) <= kMaxDateDays)) throw EBSONException("BSON date out of range " + Quoted(key));
        Header(0x09, key);
        PutInt64(DateTimeToUnixMs(v.AsDoubleRaw()));
        return;
      case varOleStr:
        WriteText(key, v.AsStringRaw());
        return;
      case varBoolean:
        Header(0x08, key);
        out_ += v.AsInt64Raw() ? '\1' : '\0';
        return;
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
        Header(0x10, key);
        PutInt32(static_cast<int32_t>(v.AsInt64Raw()));
        return;
      case varLongWord:
        // values beyond the int32 range keep their value as a 64-bit integer
        if (v.AsInt64Raw() > INT32_MAX) {
          Header(0x12, key);
          PutInt64(v.AsInt64Raw());
        } else {
          Header(0x10, key);
          PutInt32(static_cast<int32_t>(v.AsInt64Raw()));
        }
        return;
      case varInt64:
        Header(0x12, key);
        PutInt64(v.AsInt64Raw());
        return;
      case varDispatch:
      case varUnknown:
        WriteInterface(key, v.AsInterface(), inArray);
        return;
      default:
        throw EBSONException("Unsupported variant type " + IntToHex(vt, 4) + " " + Quoted(key));
    }
  }

private:
  void PutInt32(int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out_.append(b, 4);
  }
  void PutInt64(int64_t v) {
    char b[8];
    std::memcpy(b, &v, 8);
    out_.append(b, 8);
  }
  void PatchLength(size_t start) {
    const int32_t len = static_cast<int32_t>(out_.size() - start);
    std::memcpy(out_.data() + start, &len, 4);
  }
  void PutCString(std::string_view s, std::string_view what) {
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
    Header(0x05, key);
    PutInt32(static_cast<int32_t>(len));
    out_ += static_cast<char>(subtype);
  }
  void WriteStringValue(uint8_t type, std::string_view key, std::string_view s) {
    Header(type, key);
    PutInt32(static_cast<int32_t>(s.size() + 1));
    out_.append(s);
    out_ += '\0';
  }

  void WriteText(std::string_view key, const std::string& s) {
    uint8_t bytes[16];
    if (LooksLikeGuid(s) && GuidTextToBytes(s, bytes)) {
      WriteBinaryHeader(key, 16, 0x04);
      out_.append(reinterpret_cast<const char*>(bytes), 16);
      return;
    }
    if (s.size() == 36 && s.starts_with(kObjectIdPrefix) &&
        ParseHexBytes(std::string_view(s).substr(kObjectIdPrefix.size(), 24), bytes)) {
      Header(0x07, key);
      out_.append(reinterpret_cast<const char*>(bytes), 12);
      return;
    }
    if (s.starts_with(BsonJavaScriptCodeMarker)) {
      WriteStringValue(0x0D, key, std::string_view(s).substr(BsonJavaScriptCodeMarker.size()));
      return;
    }
    if (s.starts_with(BsonRegExMarker)) {
      std::string_view rest = std::string_view(s).substr(BsonRegExMarker.size());
      if (rest.starts_with('/')) rest.remove_prefix(1);
      // the options follow the last "/", so a pattern may hold slashes
      const size_t slash = rest.rfind('/');
      const std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(0, slash);
      const std::string_view options = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      Header(0x0B, key);
      PutCString(pattern, "BSON regular expression");
      PutCString(options, "BSON regular expression options");
      return;
    }
    WriteStringValue(0x02, key, s);
  }

  void WriteInterface(std::string_view key, const std::shared_ptr<IInterface>& intf, bool inArray) {
    if (!intf) {
      if (inArray) Header(0x0A, key);  // keeps the array's indexes in sequence
      return;
    }
    if (auto doc = std::dynamic_pointer_cast<TBSONDocument>(intf)) {
      Header(0x03, key);
      Deeper(key);
      doc->SaveAt(out_, depth_);
      --depth_;
      return;
    }
    if (auto stream = std::dynamic_pointer_cast<TStream>(intf)) {
      const int64_t size = stream->Seek(0, TSeekOrigin::soEnd);
      stream->Seek(0, TSeekOrigin::soBeginning);
      WriteBinaryHeader(key, static_cast<size_t>(size), 0x00);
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
      WriteBinaryHeader(key, ms.Size(), 0x00);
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


namespace {
inline bool SameKey(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (b.size() > 16) return std::memcmp(a.data(), b.data(), b.size()) == 0;
  for (size_t i = 0; i < b.size(); ++i)  // short keys: no library call
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

TBSONDocument::~TBSONDocument() = default;

int TBSONDocument::Lookup(std::string_view key) {
  // documents reloaded with the same shape (and readers walking them) ask for the keys in order
  const int count = static_cast<int>(entries_.size());
  const int next = lastFound_ + 1 < count ? lastFound_ + 1 : 0;
  if (count > 0 && SameKey(entries_[next].Key, key)) return lastFound_ = next;
  if (lastFound_ >= 0 && SameKey(entries_[lastFound_].Key, key)) return lastFound_;
  if (!bigIndex_.empty()) {
    const auto it = bigIndex_.find(key);
    if (it == bigIndex_.end()) return -1;
    return lastFound_ = it->second;
  }
  size_t lo = 0, hi = keyIndex_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = entries_[keyIndex_[mid]].Key.compare(key);
    if (c == 0) return lastFound_ = keyIndex_[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  insertPos_ = lo;
  return -1;
}

TBSONDocument::TEntry& TBSONDocument::EntryFor(std::string_view key) {
  int n = Lookup(key);
  if (n < 0) {
    MakeRoom(entries_, kEntryGrowth);
    entries_.push_back(TEntry{std::string(key), generation_, Variant()});
    n = static_cast<int>(entries_.size() - 1);
    if (!bigIndex_.empty()) {
      bigIndex_.emplace(std::string(key), n);
    } else if (keyIndex_.size() < kSmallIndex) {
      keyIndex_.insert(keyIndex_.begin() + static_cast<std::ptrdiff_t>(insertPos_), n);
    } else {
      for (int i = 0; i <= n; ++i) bigIndex_.emplace(entries_[static_cast<size_t>(i)].Key, i);
      keyIndex_ = {};
    }
    lastFound_ = n;
  }
  entries_[n].Generation = generation_;
  dirty_ = true;
  return entries_[n];
}

const Variant& TBSONDocument::Get_Item(std::string_view key) {
  static const Variant null = Variant::Null();
  const int n = Lookup(key);
  if (n < 0 || entries_[n].Generation != generation_) return null;
  return entries_[n].Value;
}

void TBSONDocument::Set_Item(std::string_view key, const Variant& value) { EntryFor(key).Value = value; }

TBSONItems TBSONDocument::ToVarArray() {
  TBSONItems items;
  for (const auto& e : entries_)
    if (e.Generation == generation_) items.emplace_back(e.Key, e.Value);
  return items;
}

void TBSONDocument::Clear() {
  if (clearing_) return;  // a document that holds itself is cleared once
  clearing_ = true;
  for (auto& e : entries_) {
    if (!e.Value.IsArray() && (e.Value.VarType() == varUnknown || e.Value.VarType() == varDispatch)) {
      if (auto doc = std::dynamic_pointer_cast<IBSONDocument>(e.Value.AsInterface())) {
        doc->Clear();
        continue;
      }
    }
    e.Value = Variant();
  }
  dirty_ = false;
  lastFound_ = -1;
  insertPos_ = 0;
  clearing_ = false;
}

uint64_t TBSONDocument::GetSizeMax() { throw EInvalidOperation("Not implemented"); }

size_t TBSONDocument::LoadAt(const char* bytes, size_t available, int depth) {
  ++generation_;
  TBSONReader reader(*this, bytes, available, depth);
  const size_t n = reader.Run();
  dirty_ = false;
  return n;
}

size_t TBSONDocument::LoadFromBuffer(const char* bytes, size_t available) { return LoadAt(bytes, available, 0); }

void TBSONDocument::Load(TStream& stream) {
  size_t available = 0;
  if (const char* view = stream.DirectView(available)) {
    const size_t n = LoadAt(view, available, 0);
    stream.Seek(static_cast<int64_t>(n), TSeekOrigin::soCurrent);
    return;
  }
  // Other streams: gather the declared length in pieces, never allocating from the length field.
  std::string buf(4, '\0');
  buf.resize(stream.Read(buf.data(), 4));
  if (buf.size() == 4) {
    const int64_t declared = ReadInt32LE(buf.data());
    char chunk[65536];
    while (static_cast<int64_t>(buf.size()) < declared) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, declared - static_cast<int64_t>(buf.size())));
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
  for (const auto& e : entries_)
    if (e.Generation == generation_) live.emplace_back(&e.Key, &e.Value);
  TBSONWriter(out, depth).WriteDocument(live);
}

void TBSONDocument::Save(TStream& stream, bool clearDirty) {
  std::string out;
  SaveToBytes(out);
  if (stream.Write(out.data(), out.size()) != out.size()) throw EBSONException("Failed to write data to stream");
  if (clearDirty) dirty_ = false;
}

std::shared_ptr<IBSONDocument> NewBsonDocument() { return std::make_shared<TBSONDocument>(); }

Variant BsonDocumentVariant(std::shared_ptr<IBSONDocument> doc) {
  return Variant::FromInterface(std::static_pointer_cast<IInterface>(std::move(doc)));
}

std::shared_ptr<IBSONDocument> AsBsonDocument(const Variant& v) {
  if (!v.IsArray() && (v.VarType() == varUnknown || v.VarType() == varDispatch))
    if (auto doc = std::dynamic_pointer_cast<IBSONDocument>(v.AsInterface())) return doc;
  throw EIntfCastError();
}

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
    const Variant& value = items[++i];
    if (value.IsString() && value.AsStringRaw() == "[") {
      auto sub = NewBsonDocument();
      stack.back()->Set_Item(key, BsonDocumentVariant(sub));
      stack.push_back(sub);
    } else {
      stack.back()->Set_Item(key, value);
    }
  }
  return stack.front();
}

}  // namespace lds
