// Reads JSON text into JSON values and writes values back as compact or indented JSON.
#include "mongo/UJsonParser.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Number of open containers at which Parse gives up before reading another value. A scalar can
// therefore sit inside at most 31 containers. An empty container may still be the 32nd, because
// Parse closes it without reading a value inside it.
constexpr size_t kMaxDepth = 32;

bool IsHexUnit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

unsigned HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

bool IsBlankUnit(char16_t c) { return c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Tells which units belong to a number, not whether their order makes sense: "1-2" is collected
// whole and refused later by ReadNumber.
bool IsNumberUnit(char16_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Reads one JSON text (or a member path) over UTF-16 units with an explicit level stack.
class TJsonTokenizer {
public:
  // Positions are indexes of UTF-16 units, not bytes. The text is cut at its first NUL, so a 0
  // from Cur() can mean only the end of the text.
  TJsonTokenizer(std::string_view text, bool strict) : strict_(strict) {
    text_ = Utf8ToUtf16(text);
    if (size_t nul = text_.find(char16_t(0)); nul != std::u16string::npos) text_.resize(nul);
  }

  PJsonValue Parse(bool allowTrailing);
  PJsonValue RunPath(const PJsonValue& context, unsigned options, const PJsonValue& put, TJsonValueKind kind);

private:
  // A container still open during Parse. Key keeps the member name while the member's value is
  // being read, which may take many nested levels; for an array it stays empty.
  struct TJsonTokenerSrec {
    PJsonValue Value;
    bool IsObject = false;
    std::string Key;
  };

  bool AtEnd() const { return pos_ >= text_.size(); }
  char16_t Cur() const { return AtEnd() ? char16_t(0) : text_[pos_]; }
  bool SkipBlanks();
  bool ReadQuoted(std::u16string& out);
  bool ReadEscape(std::u16string& out);
  bool ReadNumber(PJsonValue& out);
  bool ReadBareWord(std::u16string& out);
  bool ReadKey(std::string& key);
  bool ReadScalar(PJsonValue& out, bool& opened);
  bool LiteralAt(std::u16string_view word) const;

  std::u16string text_;
  size_t pos_ = 0;
  // When set, an unquoted word is refused as a value, and so is an unquoted key starting below
  // unit 256. Comments, single quotes and a comma before the closing bracket pass in both modes.
  bool strict_;
  std::vector<TJsonTokenerSrec> stack_;
};

// Blanks and comments; false on a "/" that starts no comment or an unclosed comment.
bool TJsonTokenizer::SkipBlanks() {
  while (!AtEnd()) {
    char16_t c = text_[pos_];
    if (IsBlankUnit(c)) {
      ++pos_;
    } else if (c == '/') {
      char16_t n = pos_ + 1 < text_.size() ? text_[pos_ + 1] : char16_t(0);
      if (n == '*') {
        size_t close = text_.find(u"*/", pos_ + 2);
        if (close == std::u16string::npos) return false;
        pos_ = close + 2;
      } else if (n == '/') {
        size_t lf = text_.find(char16_t(10), pos_ + 2);
        // The end of the text closes a line comment too, unlike the block form above. A carriage
        // return alone does not.
        pos_ = lf == std::u16string::npos ? text_.size() : lf + 1;
      } else {
        return false;
      }
    } else {
      break;
    }
  }
  return true;
}

// At a backslash: appends the unit the escape stands for.
bool TJsonTokenizer::ReadEscape(std::u16string& out) {
  ++pos_;
  if (AtEnd()) return false;
  char16_t c = text_[pos_++];
  switch (c) {
    case 'b': out += char16_t(8); return true;
    case 'f': out += char16_t(12); return true;
    case 'n': out += char16_t(10); return true;
    case 'r': out += char16_t(13); return true;
    case 't': out += char16_t(9); return true;
    case 'u':
    case 'x': {
      size_t digits = c == 'u' ? 4 : 2;
      // pos_ is at most the text size here, so the subtraction cannot wrap below zero.
      if (text_.size() - pos_ < digits) return false;
      unsigned v = 0;
      for (size_t i = 0; i < digits; ++i) {
        char16_t h = text_[pos_++];
        if (!IsHexUnit(h)) return false;
        // For "\x41" this gives 4, then 4 * 16 + 1 = 65, the letter A.
        v = v * 16 + HexValue(h);
      }
      // One escape gives one UTF-16 unit. A character beyond 16 bits takes two escapes, whose
      // units meet in `out` and become one character when the finished text is converted to UTF-8.
      out += static_cast<char16_t>(v);
      return true;
    }
    // Quotes, slash and backslash stand for themselves, and so does a unit with no meaning of its
    // own: "\q" gives q.
    default: out += c; return true;
  }
}

// The caller must stand on the opening quote. Only the same quote closes the text, so an
// apostrophe needs no escape between double quotes. Raw line breaks are kept, and a text that ends
// before the closing quote fails.
bool TJsonTokenizer::ReadQuoted(std::u16string& out) {
  char16_t quote = text_[pos_++];
  while (!AtEnd()) {
    char16_t c = text_[pos_];
    if (c == quote) {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!ReadEscape(out)) return false;
    } else {
      out += c;
      ++pos_;
    }
  }
  return false;
}

// Collects the whole run of number units first and picks the kind from its shape: an exponent
// makes a double, one to four decimals a currency, no point an integer. Each conversion must use
// up the run, so "1-2" fails instead of reading as 1.
bool TJsonTokenizer::ReadNumber(PJsonValue& out) {
  size_t start = pos_;
  bool hasExp = false, hasPoint = false;
  while (!AtEnd() && IsNumberUnit(text_[pos_])) {
    char16_t c = text_[pos_++];
    if (c == 'e' || c == 'E') hasExp = true;
    if (c == '.') hasPoint = true;
  }
  std::string run;
  for (size_t i = start; i < pos_; ++i) run += static_cast<char>(text_[i]);
  // These point into `run`, which must not change while the conversions below still use them.
  const char* b = run.data();
  const char* e = b + run.size();
  auto asDouble = [&]() {
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // Requiring the end of the run keeps a malformed number such as "1e999-" from getting the
    // second, wider reading.
    if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
      // Just past the double range, as the 15-digit text of the largest double is: the nearest
      // double, not a failure of the whole text.
      long double wide = 0;
      auto w = std::from_chars(b, e, wide);
      if (w.ec != std::errc() || w.ptr != e) return false;
      d = std::fabs(wide) > DBL_MAX ? std::copysign(DBL_MAX, static_cast<double>(wide)) : static_cast<double>(wide);
    } else if (r.ec != std::errc() || r.ptr != e) {
      return false;
    }
    out = TJsonValue::NewDouble(d);
    return true;
  };
  // Tested before the point, since "1.5e3" has both and is a double.
  if (hasExp) return asDouble();
  if (hasPoint) {
    size_t point = run.find('.');
    size_t decimals = run.size() - point - 1;
    // A currency holds four decimals: 0.1234 fits exactly, while 0.12345 would lose its last digit
    // and becomes a double.
    if (decimals > 4) return asDouble();
    // The digits without the point, scaled up to ten-thousandths.
    bool neg = run[0] == '-';
    // For "-12.5" the point is at 3 and there is one decimal: "12" and "5" join to "125", three
    // zeros make "125000", and the value stored is -125000. A second point stays among the digits
    // and stops the conversion early, which refuses the text.
    std::string digits = run.substr(neg ? 1 : 0, point - (neg ? 1 : 0)) + run.substr(point + 1);
    digits.append(4 - decimals, '0');
    uint64_t mag = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    // 922337203685477.5807 is the largest amount that still fits; 922337203685477.5808 turns into
    // a double.
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && mag > uint64_t(INT64_MAX)))
      return asDouble();  // too large for ten-thousandths in 64 bits
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    // The magnitude is at most INT64_MAX here, so changing its sign cannot overflow.
    out = TJsonValue::NewCurrency(neg ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag));
    return true;
  }
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  // 9223372036854775808 is one past the largest 64-bit integer and is kept as a double, with its
  // nearest value, instead of failing.
  if (r.ec == std::errc::result_out_of_range) return asDouble();
  if (r.ec != std::errc() || r.ptr != e) return false;
  out = TJsonValue::NewInteger(v);
  return true;
}

// A word without quotes, up to the end of the value; trailing blanks 32, 13 and 10 are dropped.
bool TJsonTokenizer::ReadBareWord(std::u16string& out) {
  // Inside a container the word ends at a comma or at that container's own closing bracket; at the
  // top level it runs to the end of the text. An escaped comma does not end it. In {a: hello world
  // } the value is "hello world", and in {a: } it is an empty string.
  char16_t stop = 0;
  if (!stack_.empty()) stop = stack_.back().IsObject ? u'}' : u']';
  while (!AtEnd()) {
    char16_t c = text_[pos_];
    if (stop && (c == ',' || c == stop)) break;
    if (c == '\\') {
      if (!ReadEscape(out)) return false;
    } else {
      out += c;
      ++pos_;
    }
  }
  // Inside a container, running out of text means that the closing bracket is missing.
  if (stop && AtEnd()) return false;
  while (!out.empty() && (out.back() == 32 || out.back() == 13 || out.back() == 10)) out.pop_back();
  return true;
}

// Leaves pos_ on the colon after an unquoted key, but just behind the closing quote of a quoted
// one. The caller skips blanks and checks for the colon in both cases.
bool TJsonTokenizer::ReadKey(std::string& key) {
  std::u16string k;
  char16_t c = Cur();
  if (AtEnd()) return false;
  if (c == '"' || c == '\'') {
    if (!ReadQuoted(k)) return false;
  } else {
    if (strict_ && c < 256) return false;
    // These units are refused only as the first of an unquoted key; further on, everything up to
    // the colon belongs to the name, blanks included.
    if (c == '(' || c == ')' || c == ',' || c == '.' || c == ':' || c == '[' || c == ']' || c == '{') return false;
    while (!AtEnd() && text_[pos_] != ':') {
      if (text_[pos_] == '\\') {
        if (!ReadEscape(k)) return false;
      } else {
        k += text_[pos_++];
      }
    }
    if (AtEnd()) return false;
  }
  key = Utf16ToUtf8(k);
  return true;
}

// true, false or null: lower case, followed by a unit below 256 that continues no word.
bool TJsonTokenizer::LiteralAt(std::u16string_view word) const {
  // compare throws when pos_ is beyond the text, but accepts pos_ equal to its size, so this can
  // be asked at the end of the text.
  if (text_.compare(pos_, word.size(), word) != 0) return false;
  size_t next = pos_ + word.size();
  if (next >= text_.size()) return true;
  char16_t c = text_[next];
  if (c >= 256) return false;
  return !(c == '.' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// A value that is not a container; `opened` tells that a container was pushed instead.
bool TJsonTokenizer::ReadScalar(PJsonValue& out, bool& opened) {
  opened = false;
  char16_t c = Cur();
  if (!AtEnd() && (c == '{' || c == '[')) {
    ++pos_;
    // The container is pushed empty, with pos_ behind its bracket. Parse has to find out whether
    // it closes at once or a first key or item follows.
    stack_.push_back({TJsonValue::New(c == '{' ? jvObject : jvArray), c == '{', {}});
    opened = true;
    return true;
  }
  if (!AtEnd() && (c == '"' || c == '\'')) {
    std::u16string s;
    if (!ReadQuoted(s)) return false;
    out = TJsonValue::NewString(Utf16ToUtf8(s));
    return true;
  }
  // No way back to a bare word from here: a value that starts like a number but does not convert
  // fails the whole text, in lenient mode too.
  if (!AtEnd() && (c == '-' || (c >= '0' && c <= '9'))) return ReadNumber(out);
  if (LiteralAt(u"true")) {
    pos_ += 4;
    out = TJsonValue::NewBoolean(true);
    return true;
  }
  if (LiteralAt(u"false")) {
    pos_ += 5;
    out = TJsonValue::NewBoolean(false);
    return true;
  }
  if (LiteralAt(u"null")) {
    pos_ += 4;
    out = TJsonValue::New(jvNull);
    return true;
  }
  // Bare words come last because they accept nearly anything; tried earlier, they would swallow
  // numbers and literals.
  if (strict_) return false;
  std::u16string word;
  if (!ReadBareWord(word)) return false;
  out = TJsonValue::NewString(Utf16ToUtf8(word));
  return true;
}

// Walks nested containers with stack_ instead of recursion. While `done` is null a value has to be
// read; once it is set, that value goes into the innermost open container. For {"a":[1]} the 1
// goes into the array, the closed array becomes `done` and goes into the object under "a", and the
// closed object is the result.
PJsonValue TJsonTokenizer::Parse(bool allowTrailing) {
  if (!SkipBlanks()) return nullptr;
  PJsonValue done;  // the value just completed
  for (;;) {
    if (!done) {
      // Read a value at depth stack_.size().
      if (stack_.size() >= kMaxDepth) return nullptr;
      // A container cut off by the end of the text fails. In lenient mode a text of nothing but
      // blanks and comments passes on and reads as an empty string.
      if (AtEnd() && (strict_ || !stack_.empty())) return nullptr;
      bool opened = false;
      if (!ReadScalar(done, opened)) return nullptr;
      if (opened) {
        if (!SkipBlanks()) return nullptr;
        char16_t close = stack_.back().IsObject ? u'}' : u']';
        // An empty container is complete at once and falls through to be stored in its parent, or
        // returned if it has none.
        if (Cur() == close && !AtEnd()) {
          ++pos_;
          done = stack_.back().Value;
          stack_.pop_back();
        } else if (stack_.back().IsObject) {
          // The key is kept in the container's own stack entry, so containers nested in its value
          // cannot overwrite it.
          if (!ReadKey(stack_.back().Key) || !SkipBlanks() || Cur() != ':' || AtEnd()) return nullptr;
          ++pos_;
          if (!SkipBlanks()) return nullptr;
          continue;
        } else {
          continue;
        }
      }
    }
    // A value is complete: store it and find what follows.
    if (stack_.empty()) break;
    // This reference dies with pop_back. The branches below that pop take the Value out first and
    // go straight to the next round.
    TJsonTokenerSrec& top = stack_.back();
    // PutO replaces an existing member, so of two equal keys the later one wins.
    if (top.IsObject)
      top.Value->MemberTable()->PutO(top.Key, std::move(done));
    else
      top.Value->ArrayItems()->Add(std::move(done));
    done = nullptr;
    if (!SkipBlanks() || AtEnd()) return nullptr;
    char16_t close = top.IsObject ? u'}' : u']';
    char16_t c = Cur();
    if (c == ',') {
      ++pos_;
      if (!SkipBlanks()) return nullptr;
      // One comma before the closing bracket is accepted: [1,] has a single item.
      if (Cur() == close && !AtEnd()) {
        ++pos_;
        done = top.Value;
        stack_.pop_back();
        continue;
      }
    } else if (c == close) {
      ++pos_;
      done = top.Value;
      stack_.pop_back();
      continue;
    } else {
      return nullptr;
    }
    if (top.IsObject) {
      if (!ReadKey(top.Key) || !SkipBlanks() || AtEnd() || Cur() != ':') return nullptr;
      ++pos_;
      if (!SkipBlanks()) return nullptr;
    }
  }
  // With trailing text allowed, whatever follows the value is not looked at, not even for an
  // unclosed comment.
  if (!allowTrailing && (!SkipBlanks() || !AtEnd())) return nullptr;
  return done;
}

// A chain of member names, "." and "[index]" applied to the context value.
PJsonValue TJsonTokenizer::RunPath(const PJsonValue& context, unsigned options, const PJsonValue& put,
                                   TJsonValueKind kind) {
  // One part of the path. "items[2].name" gives three steps: the name "items", the index 2 and the
  // name "name"; "[]" sets Append.
  struct Step {
    bool IsIndex = false;
    bool Append = false;
    std::string Name;
    int Index = 0;
  };
  std::vector<Step> steps;
  auto isStop = [](char16_t c) {
    return c == ' ' || c == '"' || c == '(' || c == ')' || c == ',' || c == '.' || c == ':' || c == '[' || c == ']' ||
           c == '{' || c == '}';
  };
  // The whole path is split before a value is touched, so a malformed path changes nothing.
  while (!AtEnd()) {
    Step s;
    if (text_[pos_] == '[') {
      size_t close = text_.find(u']', pos_);
      if (close == std::u16string::npos) return nullptr;
      std::string digits = Utf16ToUtf8(std::u16string_view(text_).substr(pos_ + 1, close - pos_ - 1));
      s.IsIndex = true;
      if (digits.empty()) {
        s.Append = true;
      } else {
        auto n = TryStrToInt(digits);
        if (!n || *n < 0) return nullptr;
        s.Index = *n;
      }
      pos_ = close + 1;
    } else {
      size_t start = pos_;
      while (!AtEnd() && !isStop(text_[pos_])) ++pos_;
      // An empty name, as in "a..b", makes the path invalid.
      if (pos_ == start) return nullptr;
      s.Name = Utf16ToUtf8(std::u16string_view(text_).substr(start, pos_ - start));
    }
    steps.push_back(std::move(s));
    // A step is followed by a point, by an opening bracket or by the end; a point at the very end
    // is refused.
    if (!AtEnd() && text_[pos_] == '.') {
      ++pos_;
      if (AtEnd()) return nullptr;
    } else if (!AtEnd() && text_[pos_] != '[') {
      return nullptr;
    }
  }
  if (steps.empty()) return nullptr;
  // Putting implies creating the missing values on the way to the last step.
  bool create = (options & (jpoCreate | jpoPut)) != 0;
  PJsonValue cur = context;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    bool last = i + 1 == steps.size();
    TJsonTableString* table = cur->MemberTable();
    TJsonArray* array = cur->ArrayItems();
    int index = s.Index;
    if (!s.IsIndex && array && !table) {
      // A numeric name on an array addresses an element.
      auto n = TryStrToInt(s.Name);
      if (!n || *n < 0) return nullptr;
      // Lets "list.0" reach the same element as "list[0]".
      index = *n;
    }
    bool byIndex = array && !table;
    if (s.IsIndex && !byIndex) return nullptr;
    if (!byIndex && !table) return nullptr;
    // "[]" names no existing element, so it makes sense only as the place where a new value is
    // put.
    if (s.Append && !((options & jpoPut) && last)) return nullptr;
    if (last) {
      // Gives back the removed value, or null if there was none.
      if (options & jpoDelete) return byIndex ? array->Delete(index) : table->Delete(s.Name);
      if (options & jpoPut) {
        if (s.Append)
          array->Add(put);
        else if (byIndex)
          array->PutO(index, put);
        else
          table->PutO(s.Name, put);
        return put;
      }
    }
    // An absent member and one stored as a null pointer look the same here, and both count as
    // missing.
    PJsonValue next = byIndex ? array->GetO(index) : table->GetO(s.Name);
    if (!next) {
      if (!create) return nullptr;
      // Steps before the last are created as objects; the requested kind applies to the last one
      // only. Forcing "a.b" as an array in an empty object creates object a holding array b.
      next = TJsonValue::New(last ? kind : jvObject);
      if (byIndex)
        array->PutO(index, next);
      else
        table->PutO(s.Name, next);
    }
    cur = next;
  }
  return cur;
}

// Starts a new line before indenting, so level 0 gives a bare line break.
void AppendTabs(std::string& out, int level) {
  out += "\r\n";
  if (level > 0) out.append(static_cast<size_t>(level), '\t');
}

const char kHex[] = "0123456789abcdef";

}  // namespace

// ---- parsing ----

PJsonValue TJsonValue::ParseText(std::string_view text, bool strict, bool allowTrailing, const PJsonValue& context,
                                 unsigned options, const PJsonValue& put, TJsonValueKind kind) {
  TJsonTokenizer tokenizer(text, strict);
  // With a context the text is a member path applied to that value, and `allowTrailing` plays no
  // part; without one it is JSON.
  if (context) return tokenizer.RunPath(context, options, put, kind);
  return tokenizer.Parse(allowTrailing);
}

PJsonValue ParseJson(std::string_view text) { return TJsonValue::ParseText(text, false, true); }

// ---- writing ----

void TJsonTextWriterFake::Append(std::string_view text) { size_ += Utf16Length(text); }

std::string JsonNumberText(double v) {
  std::string out;
  AppendJsonNumber(out, v);
  return out;
}

void AppendJsonNumber(std::string& out, double v) {
  if (std::isnan(v))
    out += "\"NaN\"";
  else if (std::isinf(v))
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  else
    AppendFloatShortest(out, v);
}

std::string JsonCurrencyText(int64_t c) {
  bool neg = c < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
  // counterpart does not fit in int64_t.
  uint64_t mag = neg ? uint64_t(0) - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string out = neg ? "-" : "";
  out += std::to_string(mag / 10000);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  if (frac) {
    char buf[5];
    // Filled from the right so that leading zeros survive: 10500 has the rest 500, which becomes
    // "0500" and, without its trailing zeros, gives "1.05".
    for (int i = 3; i >= 0; --i) {
      buf[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    int n = 4;
    while (buf[n - 1] == '0') --n;
    out += '.';
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void AppendJsonEscaped(std::string& out, std::string_view text, bool escape) {
  // Without `escape`, UTF-8 bytes pass through, and so do control characters such as line breaks;
  // NUL, the quote and the backslash are still escaped.
  if (!escape) {
    for (char c : text) {
      if (c == 0)
        out += "\\u0000";
      else if (c == '"')
        out += "\\\"";
      else if (c == '\\')
        out += "\\\\";
      else
        out += c;
    }
    return;
  }
  for (char16_t c : Utf8ToUtf16(text)) {
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 32 && c < 128) {
          out += static_cast<char>(c);
        } else {
          out += "\\u";
          out += kHex[(c >> 12) & 15];
          out += kHex[(c >> 8) & 15];
          out += kHex[(c >> 4) & 15];
          out += kHex[c & 15];
        }
    }
  }
}

void TJsonValue::WriteTo(TJsonTextWriter& writer, bool indent, bool escape, int level) {
  // Set while this value is being written further up the call chain, so a value that contains
  // itself cannot recurse forever.
  if (processing_) {
    writer.Append("null");
    return;
  }
  processing_ = true;
  // Clears the flag on every way out, including an exception from the writer; a flag left set
  // would make later writes give "null".
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{processing_};
  std::string out;
  switch (kind_) {
    case jvNull: writer.Append("null"); break;
    case jvBoolean: writer.Append(b_ ? "true" : "false"); break;
    case jvInteger: writer.Append(std::to_string(i_)); break;
    case jvDouble: writer.Append(JsonNumberText(d_)); break;
    case jvCurrency: writer.Append(JsonCurrencyText(i_)); break;
    case jvString:
      out += '"';
      AppendJsonEscaped(out, text_, escape);
      out += '"';
      writer.Append(out);
      break;
    case jvObject: {
      if (table_->Count() == 0) {
        writer.Append("{}");
        break;
      }
      writer.Append("{");
      if (indent) ++level;
      bool first = true;
      for (auto& [key, entry] : *table_) {
        const PJsonValue& v = entry.Value;
        // Skipped before the comma is chosen, so a left-out member leaves no stray comma behind.
        if (v && (v->Kind() == jvMethod || v->Processing())) continue;
        out.clear();
        if (!first) out += ',';
        first = false;
        if (indent) AppendTabs(out, level);
        out += '"';
        AppendJsonEscaped(out, entry.Name, escape);
        out += indent ? "\": " : "\":";
        writer.Append(out);
        if (v)
          v->WriteTo(writer, indent, escape, level);
        else
          writer.Append("null");
      }
      out.clear();
      // Puts the closing brace back at the indentation of the line that opened the object.
      if (indent) AppendTabs(out, --level);
      out += '}';
      writer.Append(out);
      break;
    }
    case jvArray: {
      if (array_->Length() == 0) {
        writer.Append("[]");
        break;
      }
      // Indenting breaks the line once, before the first item. The items and the closing bracket
      // then share that line unless an item breaks it: [1,2] comes out as "[", a line break, a tab
      // and "1,2]".
      out = "[";
      if (indent) AppendTabs(out, ++level);
      writer.Append(out);
      bool first = true;
      for (int i = 0; i < array_->Length(); ++i) {
        PJsonValue v = array_->GetO(i);
        if (v && (v->Kind() == jvMethod || v->Processing())) continue;
        if (!first) writer.Append(",");
        first = false;
        if (v)
          v->WriteTo(writer, indent, escape, level);
        else
          writer.Append("null");
      }
      writer.Append("]");
      break;
    }
    // A method has no JSON form, so asking for its text directly gives an empty string.
    case jvMethod: break;
  }
}

std::string TJsonValue::ToJsonText(bool indent, bool escape) {
  TJsonTextWriterString writer;
  WriteTo(writer, indent, escape, 0);
  return writer.Text();
}

// Runs the same writing code as ToJsonText, so the result is the length of that text in UTF-16
// units, without building the whole text.
size_t TJsonValue::CalcSize(bool indent, bool escape) {
  TJsonTextWriterFake writer;
  WriteTo(writer, indent, escape, 0);
  return writer.Size();
}

}  // namespace lds
