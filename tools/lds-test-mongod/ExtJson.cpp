// Reads MongoDB Extended JSON v2 (canonical and relaxed) into the test server's BSON values.
#include "ExtJson.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace lds::mongod {

namespace {

// A plain JSON tree that keeps each number's text, so integers and doubles stay apart.
struct JNode {
  enum Kind { Null, Bool, Number, String, Array, Object } K = Null;
  bool B = false;
  std::string S;  // string value or number text
  std::vector<JNode> A;
  std::vector<std::pair<std::string, JNode>> O;
  // Scans the members in order, so with duplicate names the first one wins. A node of another kind
  // has no members and gives null, which callers pass straight to Text or IntOf to raise the
  // error.
  const JNode* Get(std::string_view key) const {
    for (const auto& [k, v] : O)
      if (k == key) return &v;
    return nullptr;
  }
};

// Recursive-descent reader whose whole state is the text and the position p_. A successful Value
// call leaves p_ just past what it read, so several documents can be read one after another. The
// text is held as a view and must outlive the parser.
class JParser {
public:
  explicit JParser(std::string_view s) : s_(s) {}

  // Skips whitespace before testing, so a newline after the last document does not lead to one
  // more Value call that would fail.
  bool AtEnd() {
    Ws();
    return p_ >= s_.size();
  }

  JNode Value(int depth = 0) {
    // The outermost value has depth 0. The limit bounds the recursion here and also in Convert,
    // which descends the same tree.
    if (depth > 150) Fail("nested too deeply");
    Ws();
    if (p_ >= s_.size()) Fail("unexpected end");
    JNode n;
    const char c = s_[p_];
    if (c == '{') {
      n.K = JNode::Object;
      ++p_;
      // The empty object is settled before the loop because each pass of the loop demands a member
      // name; for the same reason a comma right before the closing brace is an error.
      if (Peek() == '}') {
        ++p_;
        return n;
      }
      for (;;) {
        Ws();
        if (Peek() != '"') Fail("expected a member name");
        std::string key = String();
        Ws();
        if (Peek() != ':') Fail("expected ':'");
        ++p_;
        // Members are appended in text order and duplicates are kept, as the order of fields
        // matters in BSON.
        n.O.emplace_back(std::move(key), Value(depth + 1));
        Ws();
        if (Peek() == ',') {
          ++p_;
          continue;
        }
        if (Peek() == '}') {
          ++p_;
          return n;
        }
        Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      n.K = JNode::Array;
      ++p_;
      if (Peek() == ']') {
        ++p_;
        return n;
      }
      for (;;) {
        n.A.push_back(Value(depth + 1));
        Ws();
        if (Peek() == ',') {
          ++p_;
          continue;
        }
        if (Peek() == ']') {
          ++p_;
          return n;
        }
        Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      n.K = JNode::String;
      n.S = String();
      return n;
    }
    if (Word("true")) {
      n.K = JNode::Bool;
      n.B = true;
      return n;
    }
    if (Word("false")) {
      n.K = JNode::Bool;
      return n;
    }
    if (Word("null")) return n;
    // Takes the longest run of number characters without checking the grammar; the text is judged
    // when it is converted. For example 1-2 passes here as one number and is rejected by
    // ParseDouble.
    const size_t start = p_;
    while (p_ < s_.size() && std::strchr("+-0123456789.eE", s_[p_])) ++p_;
    if (p_ == start) Fail("unexpected character");
    n.K = JNode::Number;
    n.S = std::string(s_.substr(start, p_ - start));
    return n;
  }

private:
  [[noreturn]] void Fail(const char* what) {
    throw BsonError(std::string("JSON: ") + what + " at byte " + std::to_string(p_));
  }
  void Ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n')) ++p_;
  }
  // Gives a zero character at the end of the text, so the comparisons in Value fail and end in an
  // error. It skips whitespace first, so it is no use inside a string, where blanks are data.
  char Peek() {
    Ws();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  // Moves p_ only on a match, so Value can try each literal in turn from the same position.
  bool Word(std::string_view w) {
    if (s_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  unsigned Hex4() {
    if (s_.size() - p_ < 4) Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        Fail("bad \\u escape");
    }
    return v;
  }
  // The size of the code point picks one to four bytes: the lead byte holds the top bits and each
  // further byte six more. For example 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80)
      out += static_cast<char>(cp);
    else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 63));
      out += static_cast<char>(0x80 | (cp & 63));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 63));
      out += static_cast<char>(0x80 | ((cp >> 6) & 63));
      out += static_cast<char>(0x80 | (cp & 63));
    }
  }
  // Expects p_ on the opening quote and leaves it after the closing one. Bytes outside escapes are
  // copied as they are, so UTF-8 text passes through undecoded.
  std::string String() {
    ++p_;
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) Fail("unterminated string");
      const char c = s_[p_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) Fail("unterminated string");
      const char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(p_, 2) == "\\u") {
            p_ += 2;
            const unsigned lo = Hex4();
            // Joins a surrogate pair into one code point: D83D and DE00 give 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  std::string_view s_;
  size_t p_ = 0;
};

// Errors of the conversion stage carry no byte position, because a JNode does not record where it
// was read.
[[noreturn]] void Bad(const std::string& what) { throw BsonError("Extended JSON: " + what); }

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, high half first: "4a" gives 4 * 16 + 10 = 74. Empty text gives an
// empty string, so callers that need a certain length check it themselves.
std::string HexBytes(std::string_view hex) {
  if (hex.size() % 2) Bad("odd hex digit count");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int h = HexNibble(hex[i]), l = HexNibble(hex[i + 1]);
    if (h < 0 || l < 0) Bad("bad hex digit");
    out += static_cast<char>(h * 16 + l);
  }
  return out;
}

// Collects six bits per character and emits a byte whenever eight are there; bits that already
// went out are shifted off the top of acc. For "TQ==" the values 19 and 16 give 1232 in 12 bits,
// so 1232 >> 4 = 77 goes out and the last four bits are dropped.
std::string Base64Bytes(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      Bad("bad base64");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// The number must fill the whole text: from_chars stops at the first foreign character, so the
// pointer check is what rejects "12x". A leading plus, blanks and values outside 64 bits fail too.
int64_t ParseInt64(std::string_view s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad("bad integer '" + std::string(s) + "'");
  return v;
}

// The three names are the Extended JSON spellings and are matched before from_chars, which like
// ParseInt64 has to use up the whole text.
double ParseDouble(std::string_view s) {
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad("bad number '" + std::string(s) + "'");
  return v;
}

// Decimal128 in its binary integer form: sign, 14-bit biased exponent, 113-bit coefficient.
std::string EncodeDecimal128(std::string_view s) {
  unsigned __int128 coef = 0;
  uint64_t hi = 0, lo = 0;
  bool neg = false;
  size_t p = 0;
  if (p < s.size() && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
  const std::string_view rest = s.substr(p);
  if (rest == "Infinity" || rest == "Inf") {
    hi = (neg ? 0xF800000000000000ULL : 0x7800000000000000ULL);
  } else if (rest == "NaN") {
    hi = 0x7C00000000000000ULL;
  } else {
    int exp = 0, digits = 0;
    bool seenDot = false, any = false;
    for (; p < s.size(); ++p) {
      const char c = s[p];
      if (c == '.') {
        if (seenDot) Bad("bad decimal");
        seenDot = true;
      } else if (c >= '0' && c <= '9') {
        any = true;
        // Leading zeros do not count towards the 34 digits, so "0.001" has one digit.
        if (digits || c != '0') ++digits;
        // The largest 34-digit number is below 2^113, so the coefficient cannot run into the
        // exponent, which starts at bit 49 of the high word.
        if (digits > 34) Bad("decimal has more than 34 digits");
        coef = coef * 10 + static_cast<unsigned>(c - '0');
        // Each digit after the point lowers the exponent instead of scaling the coefficient:
        // "1.50" becomes 150 with exponent -2, which keeps the trailing zero.
        if (seenDot) --exp;
      } else if (c == 'e' || c == 'E') {
        std::string_view e = s.substr(p + 1);
        if (e.starts_with('+')) e.remove_prefix(1);
        const int64_t shift = ParseInt64(e);
        // Bounds the shift before it is narrowed to int and added; the real range is checked on
        // the biased exponent below.
        if (shift < -100000 || shift > 100000) Bad("decimal exponent out of range");
        exp += static_cast<int>(shift);
        p = s.size();
        break;
      } else {
        Bad("bad decimal");
      }
    }
    // Catches text without a digit, such as "", "-" or ".".
    if (!any) Bad("bad decimal");
    const int biased = exp + 6176;
    if (biased < 0 || biased > 12287) Bad("decimal exponent out of range");
    lo = static_cast<uint64_t>(coef);
    hi = static_cast<uint64_t>(coef >> 64) | (static_cast<uint64_t>(biased) << 49);
    if (neg) hi |= 0x8000000000000000ULL;
  }
  // The low word goes first, which on a little-endian host is the byte order of BSON. NumberOf in
  // Query.cpp reads the same layout back.
  std::string out(16, '\0');
  std::memcpy(out.data(), &lo, 8);
  std::memcpy(out.data() + 8, &hi, 8);
  return out;
}

BValue Convert(const JNode& n);

// Does not look for the special forms itself; Convert does that for nested objects. A top-level
// object is therefore always taken as a document, even if its first key is "$oid".
BDoc ConvertObject(const JNode& n) {
  BDoc d;
  for (const auto& [k, v] : n.O) d.emplace_back(k, Convert(v));
  return d;
}

// Accepts null so that the result of Get can be passed unchecked. The reference points into the
// tree and lives as long as the node.
const std::string& Text(const JNode* n, const char* what) {
  if (!n || n->K != JNode::String) Bad(std::string(what) + " needs a string");
  return n->S;
}

int64_t IntOf(const JNode* n, const char* what) {
  if (!n || n->K != JNode::Number) Bad(std::string(what) + " needs a number");
  return ParseInt64(n->S);
}

// The special forms: an object whose first key begins with "$" and names a type.
bool ConvertSpecial(const JNode& n, BValue& v) {
  // Only the first key decides, so {"a": 1, "$oid": "..."} stays an ordinary document. When the
  // answer is false, v has not been touched.
  if (n.O.empty() || n.O.front().first.empty() || n.O.front().first[0] != '$') return false;
  const std::string& k = n.O.front().first;
  const JNode& x = n.O.front().second;
  if (k == "$oid") {
    v.T = tObjectId;
    v.S = HexBytes(Text(&x, "$oid"));
    if (v.S.size() != 12) Bad("$oid needs 24 hex digits");
  } else if (k == "$numberInt") {
    v = BValue::Int32(static_cast<int32_t>(ParseInt64(Text(&x, "$numberInt"))));
  } else if (k == "$numberLong") {
    v = BValue::Int64(ParseInt64(Text(&x, "$numberLong")));
  } else if (k == "$numberDouble") {
    v = BValue::Double(ParseDouble(Text(&x, "$numberDouble")));
  } else if (k == "$numberDecimal") {
    v.T = tDecimal;
    v.S = EncodeDecimal128(Text(&x, "$numberDecimal"));
  } else if (k == "$date") {
    // Three shapes are accepted: an object with $numberLong, an ISO text, and a bare number of
    // milliseconds.
    if (x.K == JNode::Object)
      v = BValue::Date(ParseInt64(Text(x.Get("$numberLong"), "$date")));
    else if (x.K == JNode::String)
      v = BValue::Date(ParseIsoDate(x.S));
    else if (x.K == JNode::Number)
      v = BValue::Date(ParseInt64(x.S));
    else
      Bad("bad $date");
  } else if (k == "$binary") {
    if (x.K == JNode::Object) {
      v = BValue::Binary(Base64Bytes(Text(x.Get("base64"), "$binary.base64")),
                         static_cast<uint8_t>(HexBytes(Text(x.Get("subType"), "$binary.subType")).back()));
    } else {  // legacy {"$binary": "...", "$type": "00"}
      const JNode* t = n.Get("$type");
      std::string sub = HexBytes(Text(t, "$type"));
      v = BValue::Binary(Base64Bytes(Text(&x, "$binary")), sub.empty() ? 0 : static_cast<uint8_t>(sub.back()));
    }
  } else if (k == "$uuid") {
    // The dashes are only punctuation and are dropped; subtype 4 marks the bytes as a UUID.
    std::string hex;
    for (char c : Text(&x, "$uuid"))
      if (c != '-') hex += c;
    v = BValue::Binary(HexBytes(hex), 4);
  } else if (k == "$regularExpression") {
    v.T = tRegex;
    v.S = Text(x.Get("pattern"), "pattern");
    v.S2 = Text(x.Get("options"), "options");
  } else if (k == "$regex") {
    v.T = tRegex;
    v.S = Text(&x, "$regex");
    const JNode* o = n.Get("$options");
    v.S2 = o ? Text(o, "$options") : "";
  } else if (k == "$code") {
    v.T = tCode;
    v.S = Text(&x, "$code");
    if (const JNode* scope = n.Get("$scope")) {
      v.T = tCodeWScope;
      v.Doc = std::make_shared<BDoc>(ConvertObject(*scope));
    }
  } else if (k == "$symbol") {
    v.T = tSymbol;
    v.S = Text(&x, "$symbol");
  } else if (k == "$timestamp") {
    v.T = tTimestamp;
    // Seconds go into the high half and the counter into the low half, so t = 1 and i = 2 give
    // 4294967298.
    v.I = static_cast<int64_t>((static_cast<uint64_t>(IntOf(x.Get("t"), "t")) << 32) |
                               static_cast<uint32_t>(IntOf(x.Get("i"), "i")));
  } else if (k == "$minKey") {
    v.T = tMinKey;
  } else if (k == "$maxKey") {
    v.T = tMaxKey;
  } else if (k == "$undefined") {
    v.T = tUndefined;
  } else if (k == "$dbPointer") {
    v.T = tDbPointer;
    v.S = Text(x.Get("$ref"), "$ref");
    const JNode* id = x.Get("$id");
    if (!id || id->K != JNode::Object) Bad("$dbPointer needs $id");
    v.S2 = HexBytes(Text(id->Get("$oid"), "$oid"));
  } else {
    return false;  // an ordinary document whose key begins with "$" (such as a query operator)
  }
  return true;
}

BValue Convert(const JNode& n) {
  switch (n.K) {
    case JNode::Null: return BValue();
    case JNode::Bool: return BValue::Bool(n.B);
    case JNode::String: return BValue::Str(n.S);
    case JNode::Number: {
      // A point or an exponent makes a double, so 1.0 does not become an integer. Otherwise the
      // smallest fitting type is used: 5 is an int32 and 3000000000 an int64, while
      // 9223372036854775808 overflows and falls through to double.
      if (n.S.find_first_of(".eE") == std::string::npos) {
        int64_t v = 0;
        auto r = std::from_chars(n.S.data(), n.S.data() + n.S.size(), v);
        if (r.ec == std::errc() && r.ptr == n.S.data() + n.S.size())
          return v >= INT32_MIN && v <= INT32_MAX ? BValue::Int32(static_cast<int32_t>(v)) : BValue::Int64(v);
      }
      return BValue::Double(ParseDouble(n.S));
    }
    case JNode::Array: {
      std::vector<BValue> items;
      for (const auto& a : n.A) items.push_back(Convert(a));
      return BValue::Array(std::move(items));
    }
    case JNode::Object: {
      BValue v;
      if (ConvertSpecial(n, v)) return v;
      return BValue::Document(ConvertObject(n));
    }
  }
  return BValue();
}

// Reads exactly `count` digits and moves p past them. Signs and blanks are rejected, which keeps
// each field at its fixed width.
int Digits(std::string_view s, size_t& p, int count) {
  if (s.size() - p < static_cast<size_t>(count)) Bad("bad date '" + std::string(s) + "'");
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char c = s[p++];
    if (c < '0' || c > '9') Bad("bad date '" + std::string(s) + "'");
    v = v * 10 + (c - '0');
  }
  return v;
}

void Expect(std::string_view s, size_t& p, char c) {
  if (p >= s.size() || s[p] != c) Bad("bad date '" + std::string(s) + "'");
  ++p;
}

// Counts years from March, so the leap day comes last and month lengths follow one formula. For
// 1970-01-01 the year becomes 1969: era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int64_t ParseIsoDate(std::string_view s) {
  size_t p = 0;
  const int year = Digits(s, p, 4);
  Expect(s, p, '-');
  const int month = Digits(s, p, 2);
  Expect(s, p, '-');
  const int day = Digits(s, p, 2);
  Expect(s, p, 'T');
  const int hour = Digits(s, p, 2);
  Expect(s, p, ':');
  const int minute = Digits(s, p, 2);
  Expect(s, p, ':');
  const int second = Digits(s, p, 2);
  int ms = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    // The scale falls to 0 after three digits, so ".5" is 500 ms and ".1239" is cut to 123.
    int scale = 100;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      ms += (s[p++] - '0') * scale;
      scale /= 10;
    }
  }
  int offsetMin = 0;
  if (p < s.size() && s[p] == 'Z') {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    const int sign = s[p++] == '-' ? -1 : 1;
    const int oh = Digits(s, p, 2);
    if (p < s.size() && s[p] == ':') ++p;
    const int om = Digits(s, p, 2);
    // The offset is how far local time is ahead of UTC, so it is subtracted below: 12:00+02:00 is
    // 10:00 UTC.
    offsetMin = sign * (oh * 60 + om);
  } else {
    Bad("date needs a time zone '" + std::string(s) + "'");
  }
  // Second 60 is let through for leap seconds and simply runs into the next minute. Text left over
  // after the time zone is an error.
  if (p != s.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    Bad("bad date '" + std::string(s) + "'");
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + minute - offsetMin) * 60000 + second * 1000 + ms;
}

// Documents are handed over as they are converted, so when a later one is malformed the earlier
// ones have already reached `take`.
void ParseExtJsonDocuments(std::string_view text, const std::function<void(BDoc&&)>& take) {
  // Skips a UTF-8 byte order mark, which the parser would reject as an unexpected character.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  JParser parser(text);
  while (!parser.AtEnd()) {
    JNode n = parser.Value();
    if (n.K == JNode::Array) {
      for (const auto& item : n.A) {
        if (item.K != JNode::Object) Bad("an array of data holds documents only");
        take(ConvertObject(item));
      }
    } else if (n.K == JNode::Object) {
      take(ConvertObject(n));
    } else {
      Bad("data files hold documents");
    }
  }
}

}  // namespace lds::mongod
