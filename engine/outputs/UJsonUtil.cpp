// JSON value tests.
#include "engine/outputs/UJsonUtil.h"

#include <cstddef>

#include "core/WideText.h"

namespace lds {

namespace {

// Tests whether text is JSON without building values. The scanner makes one recursive pass over a
// shared position: a parsing method starts at the first character of its construct and, on
// success, leaves the position just past it. A failure ends the whole scan, so nothing backtracks.
// The bracket tests look only at the two end characters, while IsJsonText runs the full scan.
constexpr int kMaxDepth = 512;

class TJsonScanner {
public:
  explicit TJsonScanner(std::string_view text) : S(text) {}

  bool Document() {
    SkipBlanks();
    if (!Value(0)) return false;
    SkipBlanks();
    // Only blanks may follow the value: "1 2" stops at the 2 and fails.
    return Pos == S.size();
  }

private:
  bool AtEnd() const { return Pos >= S.size(); }
  char Peek() const { return S[Pos]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++Pos;
  }

  bool Literal(std::string_view word) {
    // substr shortens near the end of the text, so a cut-off "tru" compares unequal instead of
    // reading past it.
    if (S.substr(Pos, word.size()) != word) return false;
    Pos += word.size();
    return true;
  }

  bool Value(int depth) {
    if (AtEnd()) return false;
    switch (Peek()) {
      // The depth check bounds the recursion: 512 nested brackets pass and the 513th fails.
      case '{': return depth < kMaxDepth && Object(depth + 1);
      case '[': return depth < kMaxDepth && Array(depth + 1);
      case '"': return String();
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: return Number();
    }
  }

  bool Object(int depth) {
    ++Pos;
    SkipBlanks();
    // The empty object is accepted only here; the loop requires a key after each comma, so
    // {"a":1,} fails.
    if (!AtEnd() && Peek() == '}') return ++Pos, true;
    for (;;) {
      SkipBlanks();
      if (AtEnd() || Peek() != '"' || !String()) return false;
      SkipBlanks();
      if (AtEnd() || Peek() != ':') return false;
      ++Pos;
      SkipBlanks();
      if (!Value(depth)) return false;
      SkipBlanks();
      if (AtEnd()) return false;
      if (Peek() == '}') return ++Pos, true;
      if (Peek() != ',') return false;
      ++Pos;
    }
  }

  bool Array(int depth) {
    ++Pos;
    SkipBlanks();
    if (!AtEnd() && Peek() == ']') return ++Pos, true;
    for (;;) {
      SkipBlanks();
      // After a comma a "]" falls through to Number, which finds no digits, so [1,] fails.
      if (!Value(depth)) return false;
      SkipBlanks();
      if (AtEnd()) return false;
      if (Peek() == ']') return ++Pos, true;
      if (Peek() != ',') return false;
      ++Pos;
    }
  }

  static bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  bool String() {
    ++Pos;
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(S[Pos]);
      if (c == '"') return ++Pos, true;
      // Control characters must be escaped; bytes from 0x80 up pass because IsJsonText has already
      // checked the UTF-8.
      if (c < 0x20) return false;
      if (c != '\\') {
        ++Pos;
        continue;
      }
      if (S.size() - Pos < 2) return false;
      char e = S[Pos + 1];
      if (e == 'u') {
        if (S.size() - Pos < 6) return false;
        for (size_t k = 2; k < 6; ++k)
          if (!IsHex(S[Pos + k])) return false;
        Pos += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        Pos += 2;
      } else {
        return false;
      }
    }
    return false;
  }

  bool Number() {
    size_t n = NumberLength(S.substr(Pos));
    Pos += n;
    return n > 0;
  }

public:
  /// Length of the JSON number at the start of s, 0 when there is none.
  static size_t NumberLength(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
      size_t from = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return i > from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    // A leading zero stands alone: "012" gives length 1, which IsJsonNumberText rejects against
    // size 3.
    if (i < s.size() && s[i] == '0')
      ++i;
    else if (!digits())
      return 0;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // A point without digits voids the whole number: "1." gives 0, not 1.
      if (!digits()) return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digits()) return 0;
    }
    return i;
  }

private:
  std::string_view S;
  size_t Pos = 0;
};

}  // namespace

bool IsJsonArrayText(std::string_view text) { return !text.empty() && text.front() == '[' && text.back() == ']'; }

bool IsJsonObjectText(std::string_view text) { return !text.empty() && text.front() == '{' && text.back() == '}'; }

bool IsJsonText(std::string_view text) { return IsValidUtf8(text) && TJsonScanner(text).Document(); }

bool IsJsonNumberText(std::string_view text) {
  return !text.empty() && TJsonScanner::NumberLength(text) == text.size();
}

}  // namespace lds
