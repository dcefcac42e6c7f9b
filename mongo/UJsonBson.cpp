// Converts BSON documents to compact JSON text and JSON text (with the shell's unquoted keys and
// date forms) to BSON documents.
#include "mongo/UJsonBson.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/UConvertUtils.h"
#include "core/WideText.h"
#include "mongo/UJsonParser.h"

namespace lds {

namespace {

// ---- encoder ----

// One container being written: the live entries of a document (walked in place, or copied when
// the document is not ours) or the items of an array.
struct TEncodeFrame {
  const TBSONDocument* Doc = nullptr;
  TBSONItems Rows;  // a document of another implementation
  const Variant* Array = nullptr;
  size_t Next = 0;  // cursor into the document's entries or the array's items
  size_t End = 0;
  size_t Index = 0;                  // items written so far (for messages)
  const std::string* Key = nullptr;  // key of the document entry being written
  int LowBound = 0;
  bool IsDocument = false;
};

// Flags a word that may hold a byte JSON text escapes (a control, '"', '\\' or '/'); a word
// without a flag holds none.
inline uint64_t MayNeedEscape(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const uint64_t quote = x ^ (kOnes * '"'), backslash = x ^ (kOnes * '\\'), slash = x ^ (kOnes * '/');
  return (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
          ((slash - kOnes) & ~slash)) &
         kHighs;
}

inline bool NeedsEscape(unsigned char u) { return u < 32 || u == '"' || u == '\\' || u == '/'; }

void AppendEscaped(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // the run that goes as it is, a word at a time, then byte by byte up to the one to escape
    size_t j = i;
    for (uint64_t w; j + 8 <= n; j += 8) {
      std::memcpy(&w, p + j, 8);
      if (MayNeedEscape(w)) break;
    }
    while (j < n && !NeedsEscape(static_cast<unsigned char>(p[j]))) ++j;
    out.append(p + i, j - i);
    if (j == n) break;
    i = j + 1;
    const char c = p[j];
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (u < 32) {
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
}

void AppendInteger(std::string& out, int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The element being written, outermost container first.
std::string ErrorPath(const std::vector<TEncodeFrame>& stack) {
  std::string path;
  for (const TEncodeFrame& f : stack) {
    if (f.IsDocument)
      path += " \"" + (f.Key ? *f.Key : std::string()) + "\"";
    else
      path += " #" + std::to_string(f.LowBound + static_cast<int64_t>(f.Index == 0 ? 0 : f.Index - 1));
  }
  return path;
}

[[noreturn]] void ThrowEncode(const std::string& message, const std::vector<TEncodeFrame>& stack) {
  throw EJsonEncodeException(message + ErrorPath(stack));
}

// Writes a scalar, or opens the frame of a container.
void EncodeValue(const Variant& v, std::string& out, std::vector<TEncodeFrame>& stack, bool& first) {
  uint16_t vt = v.VarType();
  if (vt & varByRef) ThrowEncode("VarByRef: not implemented", stack);
  if (v.IsByteArray()) {  // straight from the bytes, without an item per byte
    out += '[';
    const std::string_view bytes = v.ArrayBytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) out += ',';
      AppendInteger(out, static_cast<uint8_t>(bytes[i]));
    }
    out += ']';
    return;
  }
  if (vt & varArray) {
    TEncodeFrame f;
    f.Array = &v;
    f.LowBound = v.ArrayLowBound();
    f.End = v.ArrayCount();
    stack.push_back(std::move(f));
    out += '[';
    first = true;
    return;
  }
  switch (vt) {
    case varNull: out += "null"; return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: AppendInteger(out, v.AsInt64Raw()); return;
    case varSingle:
    case varDouble: AppendJsonNumber(out, v.AsDoubleRaw()); return;
    case varCurrency: AppendJsonNumber(out, static_cast<double>(v.AsInt64Raw()) / 10000.0); return;
    case varDate:
      out += '"';
      AppendIsoDateText(out, v.AsDoubleRaw());
      out += '"';
      return;
    case varOleStr:
      out += '"';
      AppendEscaped(out, v.AsStringRaw());
      out += '"';
      return;
    case varBoolean: out += v.AsInt64Raw() ? "true" : "false"; return;
    case varDispatch:
    case varUnknown: {
      const std::shared_ptr<IInterface>& intf = v.AsInterface();
      if (!intf) {
        out += "null";
        return;
      }
      TEncodeFrame f;
      f.IsDocument = true;
      if (auto* ours = dynamic_cast<const TBSONDocument*>(intf.get())) {
        f.Doc = ours;
      } else {
        auto doc = std::dynamic_pointer_cast<IBSONDocument>(intf);
        if (!doc) ThrowEncode("No supported interface found on object", stack);
        f.Rows = doc->ToVarArray();
        f.End = f.Rows.size();
      }
      stack.push_back(std::move(f));
      out += '{';
      first = true;
      return;
    }
    default: ThrowEncode("Unsupported variant type " + IntToHex(vt, 4), stack);
  }
}

// The next item of the innermost frame, with the key of a document entry; false at its end.
bool NextItem(TEncodeFrame& f, const std::string*& key, const Variant*& value) {
  if (f.Doc) {
    if (!f.Doc->NextLive(f.Next, key, value)) return false;
  } else if (f.IsDocument) {
    if (f.Next >= f.End) return false;
    key = &f.Rows[f.Next].first;
    value = &f.Rows[f.Next].second;
    ++f.Next;
  } else {
    if (f.Next >= f.End) return false;
    value = &f.Array->ArrayItems()[f.Next++];
  }
  f.Key = key;
  ++f.Index;
  return true;
}

// Frame stacks kept for the next call: a record's subdocument must not cost an allocation.
thread_local std::vector<TEncodeFrame> tFreeStack;
thread_local bool tFreeStackInUse = false;

// ---- decoder ----

// Deeper documents could not be saved as BSON anyway, and freeing them would recurse that deep.
constexpr size_t kMaxNesting = 200;

bool IsHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool TypedArrayElement(uint16_t vt) {
  return (vt >= varSmallint && vt <= varOleStr) || vt == varDispatch || vt == varBoolean || vt == varUnknown ||
         (vt >= varShortInt && vt <= varLongWord);
}

// An open container: a document with its key in the enclosing one, or an array whose elements
// start at `PendingStart` in the shared pending list.
struct TDecodeFrame {
  bool IsDocument = false;
  std::shared_ptr<IBSONDocument> Doc;
  size_t KeyStart = 0, KeyLen = 0;  // the key under which an array is stored when it closes
  size_t PendingStart = 0;
  bool Started = false;
};

class TJsonDecoder {
public:
  TJsonDecoder(std::string_view text) : t_(Utf8ToUtf16(text)) {}
  size_t Decode(const std::shared_ptr<IBSONDocument>& doc);
  size_t SkipBlanksFrom(size_t pos) const {
    while (pos < t_.size() && t_[pos] < 33) ++pos;
    return pos;
  }
  size_t Length() const { return t_.size(); }

private:
  char16_t Cur() const { return pos_ < t_.size() ? t_[pos_] : char16_t(0); }
  void SkipBlanks() { pos_ = SkipBlanksFrom(pos_); }
  [[noreturn]] void Fail(const std::string& message) const;
  void Expect(char16_t c, const char* message);
  std::string Unescape(size_t start, size_t len) const;
  size_t QuotedEnd(size_t start) const;
  Variant ReadNumber();
  std::string ReadCallText(std::u16string_view letters, char16_t stop, const char* message);
  Variant ReadIsoDate();
  Variant ReadNewDate();
  void Store(Variant v);
  std::string CurrentKey() const { return Unescape(keyStart_, keyLen_); }

  std::u16string t_;
  size_t pos_ = 0;  // 0-based; messages count from 1
  std::vector<TDecodeFrame> stack_;
  std::vector<Variant> pending_;
  size_t keyStart_ = 0, keyLen_ = 0;
};

// The message followed by the text around the current position.
void TJsonDecoder::Fail(const std::string& message) const {
  size_t p = pos_ + 1;
  std::u16string before = p > 8 ? u"..." + t_.substr(pos_ - 8, 8) : t_.substr(0, pos_);
  std::u16string at = pos_ < t_.size() ? t_.substr(pos_, 1) : u"";  // nothing shown at the end
  std::u16string after = pos_ + 1 < t_.size() ? t_.substr(pos_ + 1, 8) : u"";
  throw EJsonDecodeException(message + "\r\n(#" + std::to_string(p) + ")\"" + Utf16ToUtf8(before) + " >>> " +
                             Utf16ToUtf8(at) + " <<< " + Utf16ToUtf8(after) + "\"");
}

void TJsonDecoder::Expect(char16_t c, const char* message) {
  SkipBlanks();
  if (Cur() != c || pos_ >= t_.size()) Fail(message);
  ++pos_;
}

std::string TJsonDecoder::Unescape(size_t start, size_t len) const {
  std::u16string out;
  size_t end = start + len;
  for (size_t i = start; i < end; ++i) {
    char16_t c = t_[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char16_t n = i + 1 < end ? t_[i + 1] : char16_t(0);
    ++i;
    switch (n) {
      case '"':
      case '/':
      case '\\': out += n; break;
      case 'b': out += char16_t(8); break;
      case 'f': out += char16_t(12); break;
      case 'n': out += char16_t(10); break;
      case 'r': out += char16_t(13); break;
      case 't': out += char16_t(9); break;
      case 'u': {
        if (end - i - 1 < 4) Fail("JSON Invalid espace sequence");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
          char16_t h = t_[++i];
          if (!IsHexDigit(h)) Fail("JSON Invalid espace sequence");
          v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        out += static_cast<char16_t>(v);
        break;
      }
      default: Fail("JSON Unknown escape sequence");
    }
  }
  return Utf16ToUtf8(out);
}

// Index of the next double quote at or after `start` that no escape covers (or the end); an
// escaped backslash just before the closing quote does not escape the quote.
size_t TJsonDecoder::QuotedEnd(size_t start) const {
  size_t i = start;
  while (i < t_.size() && t_[i] != '"') i += t_[i] == '\\' ? 2 : 1;
  return std::min(i, t_.size());
}

Variant TJsonDecoder::ReadNumber() {
  size_t start = pos_;
  bool neg = Cur() == '-';
  if (neg) ++pos_;
  uint64_t mag = 0;
  bool overflow = false;
  while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') {
    unsigned d = t_[pos_] - '0';
    if (mag > (UINT64_MAX - d) / 10) overflow = true;
    mag = mag * 10 + d;
    ++pos_;
  }
  char16_t c = Cur();
  if (pos_ < t_.size() && (c == '.' || c == 'E' || c == 'e')) {
    bool point = false;
    while (pos_ < t_.size()) {
      c = t_[pos_];
      if (c == '.') {
        if (point) break;
        point = true;
      } else if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'E' || c == 'e')) {
        break;
      }
      ++pos_;
    }
    return Variant::FromDouble(StrToFloat(Utf16ToUtf8(t_.substr(start, pos_ - start))));
  }
  if (overflow || mag > (neg ? uint64_t(1) << 63 : uint64_t(INT64_MAX)))  // beyond 64 bits: keep it as a double
    return Variant::FromDouble(StrToFloat(Utf16ToUtf8(t_.substr(start, pos_ - start))));
  if (mag < (uint64_t(1) << 31)) return Variant::FromInt(static_cast<int32_t>(neg ? -int64_t(mag) : int64_t(mag)));
  return Variant::FromInt64(neg ? static_cast<int64_t>(uint64_t(0) - mag) : static_cast<int64_t>(mag));
}

// After the first letter of a shell call: the remaining letters (each after blanks), then the
// text up to `stop`.
std::string TJsonDecoder::ReadCallText(std::u16string_view letters, char16_t stop, const char* message) {
  ++pos_;
  for (char16_t c : letters) Expect(c, message);
  size_t start = pos_;
  while (pos_ < t_.size() && t_[pos_] != stop) ++pos_;
  return Utf16ToUtf8(t_.substr(start, pos_ - start));
}

Variant TJsonDecoder::ReadIsoDate() {
  std::string inner = ReadCallText(u"SODate(\"", '"', "JSON ISODate misspelled");
  Expect('"', "JSON ISODate misspelled");
  Expect(')', "JSON ISODate misspelled");
  return Variant::FromDate(ParseIsoDateText("ISODate(\"" + inner + "\")"));
}

Variant TJsonDecoder::ReadNewDate() {
  std::string args = ReadCallText(u"ewDate(", ')', "JSON Date misspelled");
  Expect(')', "JSON Date misspelled");
  return Variant::FromDate(ParseDateTuple(args));
}

void TJsonDecoder::Store(Variant v) {
  TDecodeFrame& top = stack_.back();
  if (top.IsDocument)
    top.Doc->Set_Item(CurrentKey(), v);
  else
    pending_.push_back(std::move(v));
}

size_t TJsonDecoder::Decode(const std::shared_ptr<IBSONDocument>& doc) {
  SkipBlanks();
  if (Cur() != '{' || pos_ >= t_.size()) Fail("JSON doesn't define an object, \"{\" expected.");
  ++pos_;
  stack_.push_back({true, doc, 0, 0, 0, false});
  while (pos_ < t_.size() && !stack_.empty()) {
    if (stack_.back().Started) {
      SkipBlanks();
      if (Cur() != ',' || pos_ >= t_.size()) Fail("JSON element not delimited by comma");
      ++pos_;
    }
    stack_.back().Started = true;
    if (stack_.back().IsDocument) {
      SkipBlanks();
      if (Cur() != '}' || pos_ >= t_.size()) {
        if (Cur() == '"' && pos_ < t_.size()) {
          keyStart_ = pos_ + 1;
          size_t end = QuotedEnd(keyStart_);
          keyLen_ = end - keyStart_;
          pos_ = end < t_.size() ? end + 1 : end;
        } else {
          keyStart_ = pos_;
          while (pos_ < t_.size() && t_[pos_] >= 33 && t_[pos_] != ':' && t_[pos_] != '"') ++pos_;
          keyLen_ = pos_ - keyStart_;
        }
        Expect(':', "JSON key, value not separated by colon");
      }
    }
    SkipBlanks();
    char16_t c = Cur();
    bool atEnd = pos_ >= t_.size();
    bool hasValue = true;
    Variant value;
    if (atEnd) {
      Fail("JSON Unrecognized value type");
    } else if (c == '"') {
      size_t start = pos_ + 1;
      size_t end = QuotedEnd(start);
      pos_ = end < t_.size() ? end + 1 : end;
      value = Variant::FromString(Unescape(start, end - start));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value = ReadNumber();
    } else if (c == 'I') {
      value = ReadIsoDate();
    } else if (c == 'n' && pos_ + 1 < t_.size() && t_[pos_ + 1] == 'u') {
      pos_ += 2;
      Expect('l', "JSON null misspelled");
      Expect('l', "JSON null misspelled");
      value = Variant::Null();
    } else if (c == 'n' && pos_ + 1 < t_.size() && t_[pos_ + 1] == 'e') {
      value = ReadNewDate();
    } else if (c == 't') {
      ++pos_;
      for (char16_t l : std::u16string_view(u"rue")) Expect(l, "JSON true misspelled");
      value = Variant::FromBool(true);
    } else if (c == 'f') {
      ++pos_;
      for (char16_t l : std::u16string_view(u"alse")) Expect(l, "JSON false misspelled");
      value = Variant::FromBool(false);
    } else if ((c == '{' || c == '[') && stack_.size() > kMaxNesting) {
      Fail("JSON nested too deeply");
    } else if (c == '{') {
      std::shared_ptr<IBSONDocument> inner;
      TDecodeFrame& top = stack_.back();
      if (top.IsDocument) {
        std::string key = CurrentKey();
        Variant old = top.Doc->Get_Item(key);
        if (old.BaseType() == varUnknown || old.BaseType() == varDispatch)
          if (!old.IsArray()) inner = std::dynamic_pointer_cast<IBSONDocument>(old.AsInterface());
        if (!inner) {
          inner = NewBsonDocument();
          top.Doc->Set_Item(key, BsonDocumentVariant(inner));
        }
      } else {
        inner = NewBsonDocument();
        pending_.push_back(BsonDocumentVariant(inner));
      }
      ++pos_;
      stack_.push_back({true, inner, 0, 0, 0, false});
      continue;
    } else if (c == '[') {
      ++pos_;
      stack_.push_back({false, nullptr, keyStart_, keyLen_, pending_.size(), false});
      continue;
    } else if (c == '}' || c == ']') {
      hasValue = false;
    } else {
      Fail("JSON Unrecognized value type");
    }
    if (hasValue) Store(std::move(value));
    // Close every container that ends here.
    for (;;) {
      SkipBlanks();
      if (pos_ >= t_.size()) break;
      TDecodeFrame& top = stack_.back();
      if (top.IsDocument && t_[pos_] == '}') {
        ++pos_;
        stack_.pop_back();
        if (stack_.empty()) return pos_ + 1;
      } else if (!top.IsDocument && t_[pos_] == ']') {
        ++pos_;
        size_t n = pending_.size() - top.PendingStart;
        uint16_t type = n ? pending_[top.PendingStart].VarType() : uint16_t(varVariant);
        for (size_t i = top.PendingStart; i < pending_.size(); ++i)
          if (pending_[i].VarType() != type) type = varVariant;
        if (!TypedArrayElement(type)) type = varVariant;
        Variant arr = Variant::CreateArray(type, 0, n);
        std::move(pending_.begin() + static_cast<ptrdiff_t>(top.PendingStart), pending_.end(),
                  arr.ArrayItemsMut().begin());
        pending_.resize(top.PendingStart);
        keyStart_ = top.KeyStart;
        keyLen_ = top.KeyLen;
        stack_.pop_back();
        Store(std::move(arr));
      } else {
        break;
      }
    }
  }
  throw EJsonDecodeException("JSON with " + std::to_string(stack_.size()) + " objects or arrays not closed");
}

}  // namespace

// ---- public ----

std::string JsonEscape(const Variant& v) {
  std::string out;
  AppendEscaped(out, v.ToString());
  return out;
}

void AppendBsonDocJson(std::string& out, const std::shared_ptr<IBSONDocument>& doc) {
  AppendBsonDocJson(out, *doc, dynamic_cast<const TBSONDocument*>(doc.get()));
}

void AppendBsonDocJson(std::string& out, IBSONDocument& doc, const TBSONDocument* ours) {
  std::vector<TEncodeFrame> own;
  const bool borrowed = !tFreeStackInUse;
  std::vector<TEncodeFrame>& stack = borrowed ? tFreeStack : own;
  tFreeStackInUse = true;
  struct TRelease {
    std::vector<TEncodeFrame>& Stack;
    bool Borrowed;
    ~TRelease() {
      Stack.clear();
      if (Borrowed) tFreeStackInUse = false;
    }
  } release{stack, borrowed};
  stack.clear();
  stack.reserve(32);
  TEncodeFrame root;
  root.IsDocument = true;
  root.Doc = ours;
  if (!root.Doc) {
    root.Rows = doc.ToVarArray();
    root.End = root.Rows.size();
  }
  stack.push_back(std::move(root));
  out += '{';
  bool first = true;
  while (!stack.empty()) {
    const std::string* key = nullptr;
    const Variant* value = nullptr;
    TEncodeFrame& f = stack.back();
    if (!NextItem(f, key, value)) {
      out += f.IsDocument ? '}' : ']';
      stack.pop_back();
      first = false;
      continue;
    }
    if (!first) out += ',';
    first = false;
    if (f.IsDocument) {
      out += '"';
      AppendEscaped(out, *key);
      out += "\":";
    }
    // the value lives in its document or array, which outlives the frames: no copy
    EncodeValue(*value, out, stack, first);
  }
}

std::string BsonDocToJson(const std::shared_ptr<IBSONDocument>& doc) {
  std::string out;
  AppendBsonDocJson(out, doc);
  return out;
}

void DecodeJsonInto(std::string_view text, const std::shared_ptr<IBSONDocument>& doc, size_t& endPos) {
  TJsonDecoder decoder(text);
  endPos = decoder.Decode(doc);
}

std::shared_ptr<IBSONDocument> JsonToBsonDoc(std::string_view text) {
  auto doc = NewBsonDocument();
  TJsonDecoder decoder(text);
  size_t end = decoder.Decode(doc);  // 1-based position after the closing brace
  size_t rest = decoder.SkipBlanksFrom(end - 1);
  if (rest < decoder.Length())
    throw EJsonDecodeException("JSON with unexpected data past end #" + std::to_string(rest + 1));
  return doc;
}

}  // namespace lds
