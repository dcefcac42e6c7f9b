// Converts BSON documents to compact JSON text and JSON text (with the shell's unquoted keys and
// date forms) to BSON documents.
#include "mongo/UJsonBson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/UConvertUtils.h"
#include "core/WideText.h"
#include "engine/UDataReader.h"
#include "mongo/UJsonParser.h"
#include "mongo/UMongoAuth.h"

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

inline bool NeedsEscape(unsigned char u);

// A writer's sink with the string operations the encoder uses.
struct TSinkOut {
  TTextSink& Sink;
  [[gnu::always_inline]] void operator+=(char c) { Sink.Put(c); }
  [[gnu::always_inline]] void operator+=(const char* text) { Sink.Append(text, std::strlen(text)); }
  [[gnu::always_inline]] void append(const char* p, size_t n) { Sink.Append(p, n); }
  [[gnu::always_inline]] void append(const char* p, const char* end) { Sink.Append(p, static_cast<size_t>(end - p)); }
  // Escaped text between escapes holds no '"', '\\', '/' or control: as it is when the quote is one of them.
  [[gnu::always_inline]] void AppendRun(const char* p, size_t n) {
    if (RunsFree)
      Sink.AppendFree(p, n);
    else
      Sink.Append(p, n);
  }
  [[gnu::always_inline]] void AppendRunWord(uint64_t word, const char* p, size_t n) {
    if (RunsFree)
      Sink.AppendFreeWord(word, n);
    else
      Sink.Append(p, n);
  }
  const bool RunsFree = !Sink.Doubles || NeedsEscape(static_cast<unsigned char>(Sink.Quote));
};

void AppendRun(std::string& out, const char* p, size_t n) { out.append(p, n); }
void AppendRun(TSinkOut& out, const char* p, size_t n) { out.AppendRun(p, n); }
void AppendRunWord(std::string& out, uint64_t, const char* p, size_t n) { out.append(p, n); }
void AppendRunWord(TSinkOut& out, uint64_t word, const char* p, size_t n) { out.AppendRunWord(word, p, n); }

using lds::AppendIsoDateText;
using lds::AppendJsonNumber;

void AppendJsonNumber(TSinkOut& out, double v) {
  thread_local std::string text;
  text.clear();
  AppendJsonNumber(text, v);
  out.append(text.data(), text.size());
}

// With `keepPoint` a double keeps its point where its text has none, or a reader of the JSON takes
// it for an integer.
template <class Out>
void AppendJsonDouble(Out& out, double v, bool keepPoint) {
  char text[FloatGeneralBufferSize];
  if (!keepPoint || !std::isfinite(v)) return AppendJsonNumber(out, v);
  size_t n = FormatFloatShortest(text, v);
  if (FloatTextReadsAsInteger(std::string_view(text, n))) {
    text[n++] = '.';
    text[n++] = '0';
  }
  out.append(text, n);
}

void AppendIsoDateText(TSinkOut& out, TDateTime dt) {
  char text[IsoDateTextBufferSize];
  out.append(text, FormatIsoDateText(text, dt));
}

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

// The encoder's output: a string, or a writer's sink (TSinkOut). A query's text needs no "/" escaped.
template <bool kEscapeSlash = true, class Out>
void AppendEscaped(Out& out, std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  const char* p = text.data();
  const size_t n = text.size();
  if (n < 8) {
    // a short text (most keys) is one word, padded with a byte that needs no escape
    uint64_t w = 0x6161616161616161ULL;
    std::memcpy(&w, p, n);
    if (!MayNeedEscape(w)) {
      AppendRunWord(out, w, p, n);
      return;
    }
  }
  size_t i = 0;
  while (i < n) {
    // the run that goes as it is, a word at a time, then byte by byte up to the one to escape
    size_t j = i;
    for (uint64_t w; j + 8 <= n; j += 8) {
      std::memcpy(&w, p + j, 8);
      if (MayNeedEscape(w)) break;
    }
    while (j < n && !NeedsEscape(static_cast<unsigned char>(p[j]))) ++j;
    AppendRun(out, p + i, j - i);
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
      case '/':
        if constexpr (kEscapeSlash)
          out += "\\/";
        else
          out += c;
        break;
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

template <class Out>
void AppendInteger(Out& out, int64_t v) {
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
template <class Out>
void EncodeValue(const Variant& v, Out& out, std::vector<TEncodeFrame>& stack, bool& first, bool keepPoint) {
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
    case varDouble: AppendJsonDouble(out, v.AsDoubleRaw(), keepPoint); return;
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

// The frame stack of one encoding: the thread's kept one, unless an encoding up the call stack holds it.
class TEncodeStack {
public:
  TEncodeStack() : Borrowed(!tFreeStackInUse), Stack(Borrowed ? tFreeStack : Own) {
    tFreeStackInUse = true;
    Stack.clear();
    Stack.reserve(32);
  }
  ~TEncodeStack() {
    Stack.clear();
    if (Borrowed) tFreeStackInUse = false;
  }
  TEncodeStack(const TEncodeStack&) = delete;
  TEncodeStack& operator=(const TEncodeStack&) = delete;

  // Writes the open containers to their ends.
  template <class Out>
  void Run(Out& out, bool first, bool keepPoint) {
    while (!Stack.empty()) {
      const std::string* key = nullptr;
      const Variant* value = nullptr;
      TEncodeFrame& f = Stack.back();
      if (!NextItem(f, key, value)) {
        out += f.IsDocument ? '}' : ']';
        Stack.pop_back();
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
      EncodeValue(*value, out, Stack, first, keepPoint);
    }
  }

  std::vector<TEncodeFrame> Own;
  bool Borrowed;
  std::vector<TEncodeFrame>& Stack;
};

// ---- decoder ----

// Objects and arrays inside a document; deeper ones could not be saved as BSON anyway, and
// freeing them would recurse that deep.
constexpr size_t kMaxNesting = 200;

bool IsHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> WrappedInteger(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (!IsDigits(digits)) return std::nullopt;
  return TryStrToInt64(text);
}
// Letters, digits, "_" and "$" make the shell's words and unquoted names.
bool IsWordChar(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '$' || c >= 0x80;
}

bool TypedArrayElement(uint16_t vt) {
  return (vt >= varSmallint && vt <= varOleStr) || vt == varDispatch || vt == varBoolean || vt == varUnknown ||
         (vt >= varShortInt && vt <= varLongWord);
}

const char kSingleQuoted[] = "JSON single-quoted text is not understood (use double quotes)";
const char kDateArguments[] =
    "JSON Date takes numbers: year, month (0 to 11, 0 is January), then optionally day, hours, minutes, seconds "
    "and milliseconds";

// An open container: a document with its key in the enclosing one, or an array whose elements
// start at `PendingStart` in the shared pending list.
struct TDecodeFrame {
  TDecodeFrame(bool isDocument, std::shared_ptr<IBSONDocument> doc, size_t keyStart, size_t keyLen, size_t pendingStart)
      : IsDocument(isDocument), Doc(std::move(doc)), KeyStart(keyStart), KeyLen(keyLen), PendingStart(pendingStart) {}
  bool IsDocument = false;
  std::shared_ptr<IBSONDocument> Doc;
  size_t KeyStart = 0, KeyLen = 0;  // the key under which an array is stored when it closes
  size_t PendingStart = 0;
  bool Started = false;
  std::set<std::string> Names;  // the names this text gave the document so far
  // Where a document was opened and where its value sits in the enclosing container: a wrapper of
  // one value ({"$date": ...}) is put back there as the value it stands for.
  size_t OpenAt = 0;
  std::string Key;          // in an enclosing document
  size_t PendingIndex = 0;  // in an enclosing array
  bool InArray = false;
  size_t ValueAt = 0;  // where the last value read into this container starts
};

class TJsonDecoder {
public:
  TJsonDecoder(std::string_view text, const TJsonTopValueCheck* check = nullptr, const TJsonDepthLimit* limit = nullptr)
      : t_(Utf8ToUtf16(text)), check_(check && *check ? check : nullptr) {
    if (limit && limit->Levels && limit->Levels <= kMaxNesting) {
      maxNesting_ = limit->Levels - 1;
      limitText_ = limit->Text;
    }
  }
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
  [[noreturn]] void FailAtIndex(size_t index, const std::string& message) const;
  [[noreturn]] void FailAt(size_t at, const std::string& message) {
    pos_ = at;
    Fail(message);
  }
  void Expect(char16_t c, const char* message);
  std::string Unescape(size_t start, size_t len) const;
  size_t QuotedEnd(size_t start) const;
  size_t NestingReached() const;
  std::u16string_view ReadWord();
  void ReadName();
  Variant ReadNumber();
  Variant ReadWordValue();
  Variant ReadIsoDate();
  Variant ReadNewDate();
  TDateTime QueryDate(const std::string& text, size_t textAt, size_t otherwiseAt);
  Variant ReadNumberCall(bool isLong);
  std::string ReadQuotedArgument(const std::string& takes, size_t at, char16_t open = '(');
  Variant ReadObjectId(size_t at);
  Variant ReadBinData(size_t at);
  Variant ReadCode(size_t at);
  Variant ReadRegEx();
  void CheckTopValue(const Variant* value, size_t at);
  void Store(Variant v);
  bool Unwrap(const TDecodeFrame& frame, Variant& value);
  void UnwrapClosing();
  std::string CurrentKey() const { return Unescape(keyStart_, keyLen_); }

  std::u16string t_;
  const TJsonTopValueCheck* check_;
  size_t maxNesting_ = kMaxNesting;
  std::string limitText_ = "a document holds at most " + std::to_string(kMaxNesting + 1);
  size_t pos_ = 0;  // 0-based; messages count from 1
  std::vector<TDecodeFrame> stack_;
  std::vector<Variant> pending_;
  size_t keyStart_ = 0, keyLen_ = 0;
};

// The message followed by the text around the current position.
void TJsonDecoder::Fail(const std::string& message) const { FailAtIndex(pos_, message); }

void TJsonDecoder::FailAtIndex(size_t index, const std::string& message) const {
  size_t p = index + 1;
  std::u16string before = p > 8 ? u"..." + t_.substr(index - 8, 8) : t_.substr(0, index);
  std::u16string at = index < t_.size() ? t_.substr(index, 1) : u"";  // nothing shown at the end
  std::u16string after = index + 1 < t_.size() ? t_.substr(index + 1, 8) : u"";
  throw EJsonDecodeException(message + "\r\n(#" + std::to_string(p) + ")\"" + Utf16ToUtf8(before) + " >>> " +
                                 Utf16ToUtf8(at) + " <<< " + Utf16ToUtf8(after) + "\"",
                             message, p);
}

// How deep the containers of the text go from the one opening at the current position, counted as
// a person counts the brackets open (the document itself is level 1), for the message that refuses them.
size_t TJsonDecoder::NestingReached() const {
  size_t depth = stack_.size(), deepest = depth;
  for (size_t i = pos_; i < t_.size(); ++i) {
    char16_t c = t_[i];
    if (c == '"') {
      i = QuotedEnd(i + 1);
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth-- == 0) {
      break;
    }
  }
  return deepest;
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
  // Half of a character would become U+FFFD on its way to UTF-8: the server would look for another text.
  for (size_t k = 0; k < out.size(); ++k) {
    const char16_t c = out[k];
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < out.size() && out[k + 1] >= 0xDC00 && out[k + 1] <= 0xDFFF) {
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(c));
      FailAtIndex(start > 0 ? start - 1 : 0, std::string("JSON \\u") + hex +
                                                 " is half of a character (a surrogate without its pair): no text "
                                                 "holds it alone");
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

std::u16string_view TJsonDecoder::ReadWord() {
  size_t start = pos_;
  while (pos_ < t_.size() && IsWordChar(t_[pos_])) ++pos_;
  return std::u16string_view(t_).substr(start, pos_ - start);
}

// A member's name: in double quotes, or unquoted of letters, digits, "_", "$" and "." (a dotted
// path as the server reads it). Each name comes once: the shell would keep only the last.
void TJsonDecoder::ReadName() {
  size_t at = pos_;
  if (Cur() == '"') {
    keyStart_ = pos_ + 1;
    size_t end = QuotedEnd(keyStart_);
    if (end >= t_.size()) Fail("JSON text not closed");
    keyLen_ = end - keyStart_;
    pos_ = end + 1;
  } else {
    if (Cur() == '\'') Fail(kSingleQuoted);
    if (!IsWordChar(Cur())) Fail("JSON name expected");
    keyStart_ = pos_;
    while (pos_ < t_.size() && (IsWordChar(t_[pos_]) || t_[pos_] == '.')) ++pos_;
    keyLen_ = pos_ - keyStart_;
  }
  std::string name = CurrentKey();
  if (!stack_.back().Names.insert(name).second)
    FailAt(at, "JSON name \"" + name + "\" given twice (the shell keeps only the last)");
}

Variant TJsonDecoder::ReadNumber() {
  size_t start = pos_;
  bool neg = Cur() == '-';
  if (neg) ++pos_;
  size_t digits = pos_;
  uint64_t mag = 0;
  bool overflow = false;
  while (IsDigit(Cur())) {
    unsigned d = t_[pos_] - '0';
    if (mag > (UINT64_MAX - d) / 10) overflow = true;
    mag = mag * 10 + d;
    ++pos_;
  }
  size_t intDigits = pos_ - digits;
  // The shell reads 010 as octal: no number of ours starts with a 0 followed by digits.
  if (intDigits > 1 && t_[digits] == '0') FailAt(start, "JSON number with a leading 0 (the shell reads it as octal)");
  bool fraction = false;
  if (Cur() == '.') {
    fraction = true;
    ++pos_;
    size_t from = pos_;
    while (IsDigit(Cur())) ++pos_;
    if (intDigits == 0 && pos_ == from) FailAt(start, "JSON number misspelled");
  } else if (intDigits == 0) {
    Fail("JSON number misspelled");
  }
  if (Cur() == 'e' || Cur() == 'E') {
    fraction = true;
    ++pos_;
    if (Cur() == '+' || Cur() == '-') ++pos_;
    if (!IsDigit(Cur())) Fail("JSON number misspelled");
    while (IsDigit(Cur())) ++pos_;
  }
  if (fraction || overflow || mag > (neg ? uint64_t(1) << 63 : uint64_t(INT64_MAX))) {
    // beyond 64 bits an integer is kept as a double, as the shell keeps every number
    const std::string digitsText = Utf16ToUtf8(t_.substr(start, pos_ - start));
    std::optional<double> v = TryStrToFloat(digitsText);
    if (!v) FailAt(start, "JSON number out of range");
    // A number too small for a double would be sent as 0.
    const std::string mantissa = digitsText.substr(0, digitsText.find_first_of("eE"));
    if (*v == 0 && mantissa.find_first_of("123456789") != std::string::npos)
      FailAt(start, "JSON number " + digitsText + " is too small for a double (it would be sent as 0)");
    return Variant::FromDouble(*v);
  }
  if (mag < (uint64_t(1) << 31)) return Variant::FromInt(static_cast<int32_t>(neg ? -int64_t(mag) : int64_t(mag)));
  return Variant::FromInt64(neg ? static_cast<int64_t>(uint64_t(0) - mag) : static_cast<int64_t>(mag));
}

// true, false, null, new Date(...), ISODate("..."); a word that is none of them is refused with the
// name of the one it is closest to.
Variant TJsonDecoder::ReadWordValue() {
  size_t start = pos_;
  std::u16string_view word = ReadWord();
  if (word == u"true") return Variant::FromBool(true);
  if (word == u"false") return Variant::FromBool(false);
  if (word == u"null") return Variant::Null();
  if (word == u"ISODate") return ReadIsoDate();
  if (word == u"new") return ReadNewDate();
  if (word == u"NumberLong" || word == u"NumberInt") return ReadNumberCall(word == u"NumberLong");
  if (word == u"ObjectId") return ReadObjectId(start);
  if (word == u"Infinity") return Variant::FromDouble(HUGE_VAL);
  if (word == u"NaN") return Variant::FromDouble(std::nan(""));
  if (word == u"BinData") return ReadBinData(start);
  if (word == u"Code") return ReadCode(start);
  const std::pair<std::u16string_view, const char*> close[] = {{u"tr", "JSON true misspelled"},
                                                               {u"fa", "JSON false misspelled"},
                                                               {u"nu", "JSON null misspelled"},
                                                               {u"ne", "JSON Date misspelled"},
                                                               {u"IS", "JSON ISODate misspelled"}};
  for (const auto& [head, message] : close)
    if (word.starts_with(head)) FailAt(start, message);
  FailAt(start, "JSON Unrecognized value type");
}

// The text in double quotes that is the last argument of a call; `open` is the "(" or the "," before
// it. What is not so is refused at `at`, where the call starts.
std::string TJsonDecoder::ReadQuotedArgument(const std::string& takes, size_t at, char16_t open) {
  SkipBlanks();
  if (Cur() != open) FailAt(at, takes);
  ++pos_;
  SkipBlanks();
  if (Cur() != '"') FailAt(at, takes);
  const size_t quote = pos_;
  const size_t end = QuotedEnd(pos_ + 1);
  if (end >= t_.size()) FailAt(quote, "JSON text not closed");
  std::string text = Unescape(pos_ + 1, end - pos_ - 1);
  pos_ = end + 1;
  SkipBlanks();
  if (Cur() != ')') FailAt(at, takes);
  ++pos_;
  return text;
}

// ObjectId("<24 hex digits>"), as the result panes write an ObjectId.
Variant TJsonDecoder::ReadObjectId(size_t at) {
  const char* takes = "JSON ObjectId takes 24 hex digits in double quotes, as ObjectId(\"5ca4bbcea2dd94ee58162a6a\")";
  std::string hex = ReadQuotedArgument(takes, at);
  if (hex.size() != 24 || !std::all_of(hex.begin(), hex.end(), [](char c) { return IsHexDigit(c); })) FailAt(at, takes);
  return Variant::FromString("ObjectID(\"" + LowerCase(hex) + "\")");
}

// BinData(0, "<base64>"): binary data of the generic subtype, the one a query sends.
Variant TJsonDecoder::ReadBinData(size_t at) {
  const char* takes = "JSON BinData takes subtype 0 and the bytes in base64, as BinData(0, \"AAEC\")";
  Expect('(', takes);
  SkipBlanks();
  if (Cur() != '0') FailAt(at, takes);
  ++pos_;
  std::string base64 = ReadQuotedArgument(takes, at, ',');
  std::string bytes = Base64Decode(base64);
  if (Base64Encode(bytes) != base64) FailAt(at, takes);
  return Variant::FromBytes(std::move(bytes));
}

// Code("..."): JavaScript code.
Variant TJsonDecoder::ReadCode(size_t at) {
  return Variant::FromString(std::string(BsonJavaScriptCodeMarker) +
                             ReadQuotedArgument("JSON Code takes its text in double quotes, as Code(\"x\")", at));
}

// /pattern/flags: the pattern as written up to the "/" no backslash escapes, on one line.
Variant TJsonDecoder::ReadRegEx() {
  const size_t start = pos_;
  size_t i = pos_ + 1;
  while (i < t_.size() && t_[i] != '/' && t_[i] != '\n' && t_[i] != '\r') i += t_[i] == '\\' ? 2 : 1;
  if (i >= t_.size() || t_[i] != '/') FailAt(start, "JSON regular expression not closed by \"/\" on its line");
  const std::string pattern = Utf16ToUtf8(t_.substr(start + 1, i - start - 1));
  pos_ = i + 1;
  const size_t flagsAt = pos_;
  while (Cur() >= 'a' && Cur() <= 'z') {
    if (std::u16string_view(u"imxslu").find(Cur()) == std::u16string_view::npos)
      Fail("JSON regular expression flags are of i, m, x, s, l and u");
    ++pos_;
  }
  std::string flags = Utf16ToUtf8(t_.substr(flagsAt, pos_ - flagsAt));
  std::sort(flags.begin(), flags.end());
  return Variant::FromString(std::string(BsonRegExMarker) + "/" + pattern + "/" + flags);
}

// NumberLong(...) and NumberInt(...) as the shell reads them: the digits of the integer, bare or in
// double quotes; NumberInt holds 32 bits, NumberLong 64.
Variant TJsonDecoder::ReadNumberCall(bool isLong) {
  const std::string call = isLong ? "NumberLong" : "NumberInt";
  const std::string takes = "JSON " + call + " takes the digits of a " + (isLong ? "64" : "32") +
                            "-bit integer, bare or in double quotes, as " + call + "(\"42\")";
  Expect('(', takes.c_str());
  SkipBlanks();
  const size_t at = pos_;
  std::string digits;
  if (Cur() == '"') {
    const size_t end = QuotedEnd(pos_ + 1);
    if (end >= t_.size()) Fail("JSON text not closed");
    digits = Utf16ToUtf8(t_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
  } else {
    const size_t from = pos_;
    while (pos_ < t_.size() && (IsWordChar(t_[pos_]) || t_[pos_] == '-' || t_[pos_] == '+' || t_[pos_] == '.')) ++pos_;
    digits = Utf16ToUtf8(t_.substr(from, pos_ - from));
  }
  Expect(')', takes.c_str());
  std::optional<int64_t> n = WrappedInteger(digits);
  if (!n || (!isLong && (*n < INT32_MIN || *n > INT32_MAX)))
    FailAt(at, takes + ", not " + (digits.empty() ? "this" : digits));
  return isLong ? Variant::FromInt64(*n) : Variant::FromInt(static_cast<int32_t>(*n));
}

Variant TJsonDecoder::ReadIsoDate() {
  Expect('(', "JSON ISODate misspelled");
  Expect('"', "JSON ISODate misspelled");
  size_t quote = pos_ - 1;
  size_t end = QuotedEnd(pos_);
  if (end >= t_.size()) FailAt(quote, "JSON text not closed");
  std::string inner = Utf16ToUtf8(t_.substr(pos_, end - pos_));
  pos_ = end + 1;
  Expect(')', "JSON ISODate misspelled");
  try {
    return Variant::FromDate(QueryDate(inner, quote + 1, quote));
  } catch (const EConvertError& e) {
    FailAt(quote, e.what());
  }
}

// The date of a date text in the query (ISODate's or {"$date": ...}'s), whose first character stands
// at `textAt` (npos when escapes moved its characters: then at `otherwiseAt`). A date holds
// milliseconds: digits past them would be cut, and a range would match other documents, so they are
// refused where they stand. Any other fault of the text raises EConvertError, for the caller to place.
TDateTime TJsonDecoder::QueryDate(const std::string& text, size_t textAt, size_t otherwiseAt) {
  const std::string open = "ISODate(\"";
  size_t finerAt = std::string::npos;
  try {
    return ParseIsoDateText(open + text + "\")", &finerAt);
  } catch (const EConvertError&) {
    if (finerAt == std::string::npos) throw;
  }
  FailAtIndex(textAt == std::string::npos ? otherwiseAt : textAt + finerAt - open.size(),
              "JSON date \"" + text +
                  "\" is finer than a millisecond: a date holds milliseconds, 3 digits after "
                  "the seconds' point");
}

// new Date(year, month, ...) as the shell reads it: months count from 0, and missing parts are the
// first day and midnight; the time is UTC. What the shell would roll over into another date (month
// 12, 31 June) is refused, as are two-digit years, which the shell moves to the 1900s.
Variant TJsonDecoder::ReadNewDate() {
  size_t after = pos_;
  SkipBlanks();
  size_t at = pos_;
  std::u16string_view word = ReadWord();
  if (at == after || (word != u"Date" && word != u"ISODate")) FailAt(at, "JSON Date misspelled");
  if (word == u"ISODate") return ReadIsoDate();
  Expect('(', "JSON Date misspelled");
  struct TPart {
    const char* Name;
    int Low, High;
  };
  static const TPart parts[] = {{"year", 100, 9999}, {"month", 0, 11},   {"day", 1, 31},          {"hours", 0, 23},
                                {"minutes", 0, 59},  {"seconds", 0, 59}, {"milliseconds", 0, 999}};
  int value[7] = {0, 0, 1, 0, 0, 0, 0};
  size_t where[7] = {};
  size_t n = 0;
  for (;;) {
    SkipBlanks();
    if (!IsDigit(Cur()) || n == 7) Fail(kDateArguments);
    where[n] = pos_;
    int64_t v = 0;
    while (IsDigit(Cur())) {
      v = std::min<int64_t>(v * 10 + (t_[pos_] - '0'), INT32_MAX);
      ++pos_;
    }
    const TPart& p = parts[n];
    if (v < p.Low || v > p.High)
      FailAt(where[n], std::string("JSON Date ") + p.Name + " must be from " + std::to_string(p.Low) + " to " +
                           std::to_string(p.High) + (n == 1 ? " (0 is January)" : ""));
    value[n++] = static_cast<int>(v);
    SkipBlanks();
    if (Cur() == ')') break;
    if (Cur() != ',') Fail(kDateArguments);
    ++pos_;
  }
  if (n < 2) Fail(kDateArguments);
  ++pos_;
  TDateTime date;
  if (!TryEncodeDateTime(value[0], value[1] + 1, value[2], value[3], value[4], value[5], value[6], date))
    FailAt(where[2], "JSON Date day must be from 1 to " + std::to_string(DaysInMonth(value[0], value[1] + 1)));
  return Variant::FromDate(date);
}

namespace {

// The Extended JSON wrappers of a value this program sends as the value itself.
constexpr std::string_view kReadWrappers[] = {"$oid", "$date", "$numberLong", "$numberInt", "$numberDouble"};
// Those of kinds it cannot send: the server would compare them as documents and match nothing.
constexpr std::string_view kUnsentWrappers[] = {"$numberDecimal", "$binary", "$uuid",      "$regularExpression",
                                                "$timestamp",     "$minKey", "$maxKey",    "$symbol",
                                                "$code",          "$scope",  "$dbPointer", "$undefined"};

const char kReadWrapperList[] = "\"$oid\", \"$date\", \"$numberLong\", \"$numberInt\" and \"$numberDouble\"";

}  // namespace

// A document of one member whose name is a wrapper: the value it stands for. A wrapper this program
// cannot send is refused where it stands.
bool TJsonDecoder::Unwrap(const TDecodeFrame& frame, Variant& value) {
  if (frame.Names.empty() || frame.Names.size() > 3 || !frame.Names.begin()->starts_with('$')) return false;
  for (const std::string& name : frame.Names) {
    for (std::string_view unsent : kUnsentWrappers)
      if (name == unsent)
        FailAt(frame.OpenAt, "JSON \"" + name + "\" stands for a value of a kind a query cannot send (it reads " +
                                 kReadWrapperList + ")");
  }
  const std::string& name = *frame.Names.begin();
  if (std::find(std::begin(kReadWrappers), std::end(kReadWrappers), name) == std::end(kReadWrappers)) return false;
  if (frame.Names.size() != 1)
    FailAt(frame.OpenAt, "JSON \"" + name + "\" stands for a value and is the only member of its document");
  const Variant& inner = frame.Doc->Get_Item(name);
  const uint16_t vt = inner.VarType();
  const bool text = vt == varOleStr;
  const std::string s = text ? inner.AsStringRaw() : std::string();
  auto refuse = [&](const std::string& takes) { FailAt(frame.OpenAt, "JSON \"" + name + "\" takes " + takes); };
  if (name == "$oid") {
    if (!text || s.size() != 24 || !std::all_of(s.begin(), s.end(), [](char c) { return IsHexDigit(c); }))
      refuse("a text of 24 hex digits, as {\"$oid\": \"5ca4bbcea2dd94ee58162a6a\"}");
    value = Variant::FromString("ObjectID(\"" + s + "\")");
  } else if (name == "$date") {
    const char* takes =
        "a date text (\"2025-01-01T00:00:00Z\"), or milliseconds since 1970 as a number or {\"$numberLong\": "
        "\"...\"}";
    if (text) {
      // The text's characters are where it was written unless escapes stand among them.
      const size_t quote = frame.ValueAt, end = QuotedEnd(quote + 1);
      const bool plain =
          std::u16string_view(t_).substr(quote + 1, end - quote - 1).find('\\') == std::u16string_view::npos;
      try {
        value = Variant::FromDate(QueryDate(s, plain ? quote + 1 : std::string::npos, frame.OpenAt));
      } catch (const EConvertError& e) {
        refuse(std::string(takes) + ", not \"" + s + "\": " + e.what());
      }
    } else if (vt == varInteger || vt == varInt64) {
      value = Variant::FromDate(UnixMsToDateTime(inner.AsInt64Raw()));
    } else if (vt == varDouble && std::trunc(inner.AsDoubleRaw()) == inner.AsDoubleRaw() &&
               std::fabs(inner.AsDoubleRaw()) < 9.2e18) {
      value = Variant::FromDate(UnixMsToDateTime(static_cast<int64_t>(inner.AsDoubleRaw())));
    } else {
      refuse(takes);
    }
  } else if (name == "$numberLong") {
    std::optional<int64_t> n = text ? WrappedInteger(s) : std::nullopt;
    if (!n) refuse("the digits of a 64-bit integer in a text, as {\"$numberLong\": \"9007199254741090\"}");
    value = Variant::FromInt64(*n);
  } else if (name == "$numberInt") {
    std::optional<int64_t> n = text ? WrappedInteger(s) : std::nullopt;
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
      refuse("the digits of a 32-bit integer in a text, as {\"$numberInt\": \"42\"}");
    value = Variant::FromInt(static_cast<int32_t>(*n));
  } else {
    std::optional<double> d;
    if (s == "Infinity" || s == "-Infinity")
      d = s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    else if (s == "NaN")
      d = std::nan("");
    else if (text && !s.empty() && s.find_first_not_of("0123456789+-.eE") == std::string::npos)
      d = TryStrToFloat(s);
    if (!d) refuse("a number in a text, as {\"$numberDouble\": \"1.5\"}, or \"Infinity\", \"-Infinity\" or \"NaN\"");
    value = Variant::FromDouble(*d);
  }
  return true;
}

// The document closing at the top of the stack, when it is a wrapper, becomes its value.
void TJsonDecoder::UnwrapClosing() {
  if (stack_.size() < 2) return;
  const TDecodeFrame& frame = stack_.back();
  Variant value;
  if (!Unwrap(frame, value)) return;
  const TDecodeFrame& parent = stack_[stack_.size() - 2];
  if (frame.InArray)
    pending_[frame.PendingIndex] = std::move(value);
  else
    parent.Doc->Set_Item(frame.Key, value);
}

void TJsonDecoder::CheckTopValue(const Variant* value, size_t at) {
  if (!check_ || stack_.size() != 1) return;
  std::string why = (*check_)(value);
  if (!why.empty()) FailAt(at, why);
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
  stack_.emplace_back(true, doc, 0, 0, 0);
  while (pos_ < t_.size() && !stack_.empty()) {
    if (stack_.back().Started) {
      SkipBlanks();
      if (Cur() != ',' || pos_ >= t_.size()) Fail("JSON element not delimited by comma");
      ++pos_;
    }
    stack_.back().Started = true;
    bool named = false;
    if (stack_.back().IsDocument) {
      SkipBlanks();
      if (Cur() != '}' || pos_ >= t_.size()) {
        ReadName();
        named = true;
        Expect(':', "JSON key, value not separated by colon");
      }
    }
    SkipBlanks();
    char16_t c = Cur();
    size_t start = pos_;
    bool hasValue = true;
    Variant value;
    if (pos_ >= t_.size()) {
      Fail("JSON Unrecognized value type");
    } else if (c == '"') {
      size_t end = QuotedEnd(start + 1);
      if (end >= t_.size()) Fail("JSON text not closed");
      pos_ = end + 1;
      value = Variant::FromString(Unescape(start + 1, end - start - 1));
    } else if (c == '-' && pos_ + 1 < t_.size() && t_[pos_ + 1] == 'I') {
      ++pos_;
      if (ReadWord() != u"Infinity") FailAt(start, "JSON number misspelled");
      value = Variant::FromDouble(-HUGE_VAL);
    } else if (c == '-' || c == '.' || IsDigit(c)) {
      value = ReadNumber();
    } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] != '/' && t_[pos_ + 1] != '*') {
      value = ReadRegEx();
    } else if (c == '\'') {
      Fail(kSingleQuoted);
    } else if (IsWordChar(c)) {
      value = ReadWordValue();
    } else if ((c == '{' || c == '[') && stack_.size() > maxNesting_) {
      Fail("JSON nested too deeply (" + std::to_string(NestingReached()) +
           " levels of objects and arrays, the document counted; " + limitText_ + ")");
    } else if (c == '{') {
      CheckTopValue(nullptr, start);
      std::shared_ptr<IBSONDocument> inner;
      TDecodeFrame& top = stack_.back();
      std::string key;
      size_t pendingIndex = pending_.size();
      const bool inArray = !top.IsDocument;
      if (top.IsDocument) {
        key = CurrentKey();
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
      TDecodeFrame& opened = stack_.emplace_back(true, inner, 0, 0, 0);
      opened.OpenAt = start;
      opened.Key = std::move(key);
      opened.PendingIndex = pendingIndex;
      opened.InArray = inArray;
      continue;
    } else if (c == '[') {
      CheckTopValue(nullptr, start);
      ++pos_;
      stack_.emplace_back(false, nullptr, keyStart_, keyLen_, pending_.size());
      continue;
    } else if (!named && (c == '}') == stack_.back().IsDocument && (c == '}' || c == ']')) {
      // no value: an empty container, or a trailing comma as the shell allows
      hasValue = false;
    } else if (c == '}' || c == ']' || c == ',') {
      Fail("JSON value expected");
    } else {
      Fail("JSON Unrecognized value type");
    }
    if (hasValue) {
      CheckTopValue(&value, start);
      stack_.back().ValueAt = start;
      Store(std::move(value));
    }
    // Close every container that ends here.
    for (;;) {
      SkipBlanks();
      if (pos_ >= t_.size()) break;
      TDecodeFrame& top = stack_.back();
      if (top.IsDocument && t_[pos_] == '}') {
        ++pos_;
        UnwrapClosing();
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
  const std::string message = "JSON with " + std::to_string(stack_.size()) + " objects or arrays not closed";
  throw EJsonDecodeException(message, message, t_.size() + 1);
}

template <class Out>
void EncodeDocument(Out& out, IBSONDocument& doc, const TBSONDocument* ours, bool keepPoint) {
  TEncodeStack encode;
  TEncodeFrame root;
  root.IsDocument = true;
  root.Doc = ours;
  if (!root.Doc) {
    root.Rows = doc.ToVarArray();
    root.End = root.Rows.size();
  }
  encode.Stack.push_back(std::move(root));
  out += '{';
  encode.Run(out, true, keepPoint);
}

template <class Out>
void EncodeValueJson(Out& out, const Variant& value, bool keepPoint) {
  TEncodeStack encode;
  bool first = false;
  EncodeValue(value, out, encode.Stack, first, keepPoint);
  encode.Run(out, first, keepPoint);
}

// ---- the query's own notation ----

constexpr std::string_view kObjectIdText = "ObjectID(\"";  // the text a loaded ObjectId is
constexpr int64_t kExactInDouble = int64_t(1) << 53;

void AppendShellString(std::string& out, std::string_view text) {
  out += '"';
  AppendEscaped<false>(out, text);
  out += '"';
}

void ShellLineBreak(std::string& out, int level) {
  if (level < 0) return;
  out += "\r\n";
  out.append(static_cast<size_t>(level), '\t');
}

// A loaded regular expression "/pattern/flags" as the literal a query writes: a "/" of the pattern
// is escaped, or it would end the literal.
void AppendShellRegEx(std::string& out, std::string_view marked) {
  const size_t flagsAt = marked.rfind('/');
  const std::string_view pattern = marked.substr(1, flagsAt > 0 ? flagsAt - 1 : 0);
  out += '/';
  bool escaped = false;
  for (char c : pattern) {
    if (c == '/' && !escaped) out += '\\';
    out += c;
    escaped = !escaped && c == '\\';
  }
  out += '/';
  out.append(marked.substr(flagsAt + 1));
}

void AppendShellDouble(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "Infinity" : "-Infinity";
  } else {
    AppendJsonDouble(out, v, true);
  }
}

}  // namespace

void AppendShellValue(std::string& out, const Variant& v, int level) {
  const int inner = level < 0 ? -1 : level + 1;
  if (v.IsByteArray()) {
    out += "BinData(0, \"" + Base64Encode(v.ArrayBytes()) + "\")";
    return;
  }
  if (v.IsArray()) {
    const std::vector<Variant>& items = v.ArrayItems();
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    ShellLineBreak(out, inner);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += level < 0 ? ", " : ",";
      AppendShellValue(out, items[i], inner);
    }
    out += ']';
    return;
  }
  switch (v.VarType()) {
    case varEmpty:
    case varNull: out += "null"; return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      // bare, the reader takes the lowest 32-bit integer for a 64-bit one
      if (v.AsInt64Raw() == INT32_MIN) {
        out += "NumberInt(-2147483648)";
        return;
      }
      AppendInteger(out, v.AsInt64Raw());
      return;
    case varLongWord:
    case varInt64: {
      // NumberLong's digits in quotes beyond what a double holds exactly, as the shell writes them
      const int64_t n = v.AsInt64Raw();
      const bool exact = n >= -kExactInDouble && n <= kExactInDouble;
      out += exact ? "NumberLong(" : "NumberLong(\"";
      AppendInteger(out, n);
      out += exact ? ")" : "\")";
      return;
    }
    case varSingle:
    case varDouble: AppendShellDouble(out, v.AsDoubleRaw()); return;
    case varCurrency: AppendShellDouble(out, static_cast<double>(v.AsInt64Raw()) / 10000.0); return;
    case varDate: {
      const TDateTimeParts parts = DecodeDateTime(v.AsDoubleRaw());
      if (parts.Year < 1 || parts.Year > 9999) {  // beyond ISODate's four digits: its milliseconds
        out += "{\"$date\": NumberLong(\"";
        AppendInteger(out, DateTimeToUnixMs(v.AsDoubleRaw()));
        out += "\")}";
        return;
      }
      out += "ISODate(\"";
      AppendIsoDateText(out, v.AsDoubleRaw());
      out += "Z\")";
      return;
    }
    case varOleStr: {
      const std::string& s = v.AsStringRaw();
      if (s.size() == kObjectIdText.size() + 26 && s.starts_with(kObjectIdText) && s.ends_with("\")")) {
        out += "ObjectId";
        out.append(s, kObjectIdText.size() - 2);
      } else if (s.starts_with(BsonRegExMarker)) {
        AppendShellRegEx(out, std::string_view(s).substr(BsonRegExMarker.size()));
      } else if (s.starts_with(BsonJavaScriptCodeMarker)) {
        out += "Code(";
        AppendShellString(out, std::string_view(s).substr(BsonJavaScriptCodeMarker.size()));
        out += ')';
      } else {
        AppendShellString(out, s);
      }
      return;
    }
    case varBoolean: out += v.AsInt64Raw() ? "true" : "false"; return;
    case varDispatch:
    case varUnknown: {
      auto doc = v.AsInterface() ? std::dynamic_pointer_cast<IBSONDocument>(v.AsInterface()) : nullptr;
      if (!v.AsInterface()) {
        out += "null";
        return;
      }
      if (!doc) throw EJsonEncodeException("No supported interface found on object");
      const TBSONItems items = doc->ToVarArray();
      if (items.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : items) {
        if (!first) out += level < 0 ? ", " : ",";
        first = false;
        ShellLineBreak(out, inner);
        AppendShellString(out, key);
        out += ": ";
        AppendShellValue(out, value, inner);
      }
      ShellLineBreak(out, level);
      out += '}';
      return;
    }
    default: throw EJsonEncodeException("Unsupported variant type " + IntToHex(v.VarType(), 4));
  }
}

std::string BsonDocToShellText(const std::shared_ptr<IBSONDocument>& doc) {
  std::string out;
  AppendShellValue(out, BsonDocumentVariant(doc), 0);
  return out;
}

// ---- public ----

std::string JsonEscape(const Variant& v) {
  std::string out;
  AppendEscaped(out, v.ToString());
  return out;
}

void AppendBsonDocJson(std::string& out, const std::shared_ptr<IBSONDocument>& doc) {
  AppendBsonDocJson(out, *doc, dynamic_cast<const TBSONDocument*>(doc.get()));
}

void AppendBsonDocJson(std::string& out, IBSONDocument& doc, const TBSONDocument* ours, bool keepPoint) {
  EncodeDocument(out, doc, ours, keepPoint);
}

void AppendBsonDocJson(TTextSink& sink, IBSONDocument& doc, const TBSONDocument* ours, bool keepPoint) {
  TSinkOut out{sink};
  EncodeDocument(out, doc, ours, keepPoint);
}

void AppendValueJson(std::string& out, const Variant& value, bool keepPoint) { EncodeValueJson(out, value, keepPoint); }

void AppendValueJson(TTextSink& sink, const Variant& value, bool keepPoint) {
  TSinkOut out{sink};
  EncodeValueJson(out, value, keepPoint);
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

std::shared_ptr<IBSONDocument> JsonToBsonDoc(std::string_view text, const TJsonTopValueCheck& check,
                                             const TJsonDepthLimit& limit) {
  auto doc = NewBsonDocument();
  TJsonDecoder decoder(text, &check, &limit);
  size_t end = decoder.Decode(doc);  // 1-based position after the closing brace
  size_t rest = decoder.SkipBlanksFrom(end - 1);
  if (rest < decoder.Length()) {
    const std::string message = "JSON with unexpected data past end #" + std::to_string(rest + 1);
    EJsonDecodeException pastEnd(message, message, rest + 1);
    pastEnd.PastEnd = true;
    throw pastEnd;
  }
  return doc;
}

}  // namespace lds
