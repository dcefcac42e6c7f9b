// The test server's own BSON values: a tree of every BSON type with an encoder and a checked decoder.
#include "BsonValue.h"

#include <cstring>

namespace lds::mongod {

// Converts between trees of typed values and BSON bytes. Encoding appends to one string: EncodeDoc
// writes type, key and payload of each element, and EncodeValue calls it again for nested
// documents. Decoding walks the bytes with a Reader that checks each read against the end of the
// enclosing document and throws BsonError on malformed input. The type decides which field of a
// value counts: text and raw bytes are in S, integers, dates and booleans in I, children in Doc.
// An array is a document whose keys are "0", "1" and so on, as built here.
BValue BValue::Array(std::vector<BValue> items) {
  BValue v;
  v.T = tArray;
  v.Doc = std::make_shared<BDoc>();
  for (size_t i = 0; i < items.size(); ++i) v.Doc->emplace_back(std::to_string(i), std::move(items[i]));
  return v;
}

// Searches from the front, so the first of duplicate keys wins. The result points into doc and
// holds only until doc is changed or destroyed; a missing key gives null.
const BValue* Find(const BDoc& doc, std::string_view key) {
  for (const auto& [k, v] : doc)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// Copies the number as it lies in memory. BSON is little-endian, so this and the other raw copies
// need a little-endian host.
void Put32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void Put64(std::string& out, int64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
// The zero byte is the only end mark, so keys and regex parts must not contain one.
void PutCStr(std::string& out, std::string_view s) {
  out.append(s.data(), s.size());
  out += '\0';
}
void PutStr(std::string& out, std::string_view s) {
  // The length counts the terminator: "abc" is written as 4, then three letters and a zero, 8
  // bytes in all.
  Put32(out, static_cast<int32_t>(s.size() + 1));
  PutCStr(out, s);
}

// Writes the payload only; the type byte and key are already out. A document, array or scope
// without a Doc is written as an empty one.
void EncodeValue(std::string& out, const BValue& v) {
  switch (v.T) {
    case tDouble: out.append(reinterpret_cast<const char*>(&v.D), 8); break;
    case tString:
    case tCode:
    case tSymbol: PutStr(out, v.S); break;
    case tDocument:
    case tArray: EncodeDoc(out, v.Doc ? *v.Doc : BDoc()); break;
    case tBinary:
      // The old binary subtype carries a second length inside the first: 3 data bytes give 7, the
      // subtype, 3, then the data.
      if (v.Sub == 2) {
        Put32(out, static_cast<int32_t>(v.S.size() + 4));
        out += '\x02';
        Put32(out, static_cast<int32_t>(v.S.size()));
      } else {
        Put32(out, static_cast<int32_t>(v.S.size()));
        out += static_cast<char>(v.Sub);
      }
      out += v.S;
      break;
    case tObjectId:
    // No length is written for these, so S must hold exactly 12 bytes for an object id and 16 for
    // a decimal.
    case tDecimal: out += v.S; break;
    case tBool: out += v.I ? '\1' : '\0'; break;
    case tDate:
    case tTimestamp:
    case tInt64: Put64(out, v.I); break;
    case tInt32: Put32(out, static_cast<int32_t>(v.I)); break;
    case tRegex:
      PutCStr(out, v.S);
      PutCStr(out, v.S2);
      break;
    case tDbPointer:
      PutStr(out, v.S);
      out += v.S2;
      break;
    case tCodeWScope: {
      // An offset and not a pointer, because the string may move as it grows. The zero length is
      // overwritten once the end is known, and it counts its own 4 bytes.
      const size_t start = out.size();
      Put32(out, 0);
      PutStr(out, v.S);
      EncodeDoc(out, v.Doc ? *v.Doc : BDoc());
      const int32_t len = static_cast<int32_t>(out.size() - start);
      std::memcpy(out.data() + start, &len, 4);
      break;
    }
    default: break;  // null, undefined, MinKey, MaxKey: no bytes
  }
}

// A cursor over one document. pos never passes end, and the methods rely on that when they
// subtract.
struct Reader {
  const char* p;
  size_t end;  // declared end, already checked against the bytes present
  size_t pos;
  void Need(size_t n) {
    // Compares with the bytes left instead of adding n to pos, since a huge n could overflow the
    // sum.
    if (n > end - pos) throw BsonError("BSON element runs past the end of its document");
  }
  int32_t I32() {
    Need(4);
    int32_t v;
    std::memcpy(&v, p + pos, 4);
    pos += 4;
    return v;
  }
  int64_t I64() {
    Need(8);
    int64_t v;
    std::memcpy(&v, p + pos, 8);
    pos += 8;
    return v;
  }
  std::string Bytes(size_t n) {
    Need(n);
    std::string s(p + pos, n);
    pos += n;
    return s;
  }
  std::string CStr() {
    // The search stops at the document's end, so a missing terminator is not looked for in the
    // bytes after it.
    const void* z = std::memchr(p + pos, 0, end - pos);
    if (!z) throw BsonError("BSON text has no terminator");
    const size_t n = static_cast<const char*>(z) - (p + pos);
    std::string s(p + pos, n);
    pos += n + 1;
    return s;
  }
  std::string Str() {
    const int32_t n = I32();
    // Also catches negative lengths, which would turn into huge sizes in the cast below. An empty
    // string has length 1.
    if (n < 1) throw BsonError("bad BSON string length");
    std::string s = Bytes(static_cast<size_t>(n));
    if (s.back() != '\0') throw BsonError("BSON string not terminated");
    s.pop_back();
    return s;
  }
};

}  // namespace

// Appends to out, so a nested document lands in the middle of its parent. An empty document takes
// 5 bytes: the length and the closing zero.
void EncodeDoc(std::string& out, const BDoc& doc) {
  const size_t start = out.size();
  Put32(out, 0);
  for (const auto& [k, v] : doc) {
    out += static_cast<char>(v.T);
    PutCStr(out, k);
    EncodeValue(out, v);
  }
  out += '\0';
  const int32_t len = static_cast<int32_t>(out.size() - start);
  std::memcpy(out.data() + start, &len, 4);
}

std::string EncodeDoc(const BDoc& doc) {
  std::string s;
  EncodeDoc(s, doc);
  return s;
}

// Returns the number of bytes used, which callers add to their position. Elements are appended to
// out as they are read, so after an exception it may hold the first part of the document.
size_t DecodeDoc(const char* p, size_t available, BDoc& out, int depth) {
  // only a guard of the server's own stack: a query's depth is answered by the query (a message this
  // deep is taken for a broken one)
  if (depth > 1000) throw BsonError("BSON nested too deeply");
  if (available < 5) throw BsonError("BSON document too short");
  int32_t len;
  std::memcpy(&len, p, 4);
  if (len < 5 || static_cast<size_t>(len) > available) throw BsonError("bad BSON document length");
  // Reading starts after the 4 length bytes, and end leaves out the closing zero: for a length of
  // 5 both are 4 and the loop does not run.
  Reader r{p, static_cast<size_t>(len) - 1, 4};
  if (p[len - 1] != 0) throw BsonError("BSON document not terminated");
  while (r.pos < r.end) {
    const uint8_t t = static_cast<uint8_t>(p[r.pos++]);
    std::string key = r.CStr();
    BValue v;
    v.T = t;
    switch (t) {
      case tDouble: {
        const int64_t b = r.I64();
        std::memcpy(&v.D, &b, 8);
        break;
      }
      case tString:
      case tCode:
      case tSymbol: v.S = r.Str(); break;
      case tDocument:
      case tArray:
        v.Doc = std::make_shared<BDoc>();
        // The child is offered only the bytes left in its parent, so its declared length cannot
        // reach beyond it.
        r.pos += DecodeDoc(p + r.pos, r.end - r.pos, *v.Doc, depth + 1);
        break;
      case tBinary: {
        const int32_t n = r.I32();
        if (n < 0) throw BsonError("bad BSON binary length");
        v.Sub = static_cast<uint8_t>(r.Bytes(1)[0]);
        v.S = r.Bytes(static_cast<size_t>(n));
        if (v.Sub == 2) {
          if (v.S.size() < 4) throw BsonError("bad BSON old binary");
          // Drops the inner length, which EncodeValue writes anew, so S holds the data alone.
          v.S.erase(0, 4);
        }
        break;
      }
      case tObjectId: v.S = r.Bytes(12); break;
      case tDecimal: v.S = r.Bytes(16); break;
      case tBool: v.I = r.Bytes(1)[0] != 0; break;
      case tDate:
      case tTimestamp:
      case tInt64: v.I = r.I64(); break;
      case tInt32: v.I = r.I32(); break;
      case tRegex:
        v.S = r.CStr();
        v.S2 = r.CStr();
        break;
      case tDbPointer:
        v.S = r.Str();
        v.S2 = r.Bytes(12);
        break;
      case tCodeWScope: {
        const size_t start = r.pos;
        const int32_t n = r.I32();
        // The smallest value is 4 bytes of length, 5 of empty string and 5 of empty document.
        if (n < 14) throw BsonError("bad BSON code with scope length");
        r.Need(static_cast<size_t>(n) - 4);
        // The inner reader ends where the declared length says, counted from the length field
        // itself, so the code text and scope together must fill it exactly.
        Reader inner{p, start + static_cast<size_t>(n), r.pos};
        v.S = inner.Str();
        v.Doc = std::make_shared<BDoc>();
        inner.pos += DecodeDoc(p + inner.pos, inner.end - inner.pos, *v.Doc, depth + 1);
        if (inner.pos != inner.end) throw BsonError("bad BSON code with scope length");
        r.pos = inner.pos;
        break;
      }
      case tNull:
      case tUndefined:
      case tMinKey:
      case tMaxKey: break;
      default: throw BsonError("unknown BSON type " + std::to_string(t));
    }
    out.emplace_back(std::move(key), std::move(v));
  }
  if (r.pos != r.end) throw BsonError("BSON document length does not match its elements");
  return static_cast<size_t>(len);
}

}  // namespace lds::mongod
