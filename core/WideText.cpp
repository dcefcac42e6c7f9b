// UTF-8 <-> UTF-16 and Windows-1252 conversions, and text measured in UTF-16 units.
#include "core/WideText.h"

#include <cstdint>
#include <cstring>

namespace lds {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes (read as the C1 control).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives the Windows-1252 byte, or -1 when there is none. U+20AC gives 0x80 through the table, and
// U+0081 gives 0x81 because that byte is undefined; U+0080 gives -1, since its byte already means
// U+20AC.
int Cp1252FromCodePoint(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return 0x80 + i;
  if (cp >= 0x80 && cp <= 0x9F && kCp1252High[cp - 0x80] == 0) return static_cast<int>(cp);
  return -1;
}

template <typename PutUnit>
void ForEachUtf16Unit(std::string_view s, PutUnit put) {
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = NextCodePoint(s, pos);
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two halves: U+1F600 leaves 0xF600 and
      // becomes 0xD83D, 0xDE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
}

template <typename GetUnit>
void AppendUtf16UnitsAsUtf8(std::string& out, size_t count, GetUnit get) {
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    char32_t u = get(i);
    // A high surrogate is joined only with a low one right after it, and the bound is tested
    // before that unit is fetched. 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      char32_t lo = get(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // The low half has been used, so it must not be visited again as a lone surrogate.
        ++i;
        continue;
      }
    }
    // A surrogate without its partner has no valid UTF-8 form and is written as U+FFFD.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendUtf8(out, u);
  }
}

template <typename GetUnit>
std::string Utf16UnitsToUtf8(size_t count, GetUnit get) {
  std::string out;
  AppendUtf16UnitsAsUtf8(out, count, get);
  return out;
}

}  // namespace

// Requires pos < s.size(). A valid sequence moves pos past all its bytes; anything malformed gives
// U+FFFD and moves it by one byte, so callers' loops always advance and decoding resumes at the
// very next byte.
char32_t NextCodePoint(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // Must precede the loop below, which reads the continuation bytes without a bounds check. A text
  // ending in E2 82 gives U+FFFD twice, once per byte.
  if (s.size() - pos < static_cast<size_t>(len)) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

// Encodes whatever it is given, surrogates included, so the caller must rule those out; the value
// must not exceed 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t before = pos;
    char32_t cp = NextCodePoint(s, pos);
    // NextCodePoint gives U+FFFD both for an error and for a real U+FFFD in the text. The real one
    // takes three bytes, EF BF BD, while an error advances by one.
    if (cp == 0xFFFD && !(pos - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes: four bytes give
  // two units, shorter ones a single unit.
  out.reserve(s.size());
  ForEachUtf16Unit(s, [&](char16_t u) { out += u; });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  return Utf16UnitsToUtf8(s.size(), [&](size_t i) { return static_cast<char32_t>(s[i]); });
}

size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    uint64_t word;
    // Looks at eight bytes at once: the mask picks the top bit of each, which is clear for ASCII.
    // The length test must come first, and memcpy allows any alignment.
    if (pos + 8 <= s.size() && (std::memcpy(&word, s.data() + pos, 8), !(word & 0x8080808080808080ULL))) {
      pos += 8, n += 8;  // eight ASCII characters
      continue;
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos, ++n;
      continue;
    }
    // A malformed byte counts as one unit, matching the U+FFFD that Utf8ToUtf16 writes for it.
    n += NextCodePoint(s, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

size_t Utf16UnitsToByteOffset(std::string_view s, size_t units) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size() && n < units) {
    size_t before = pos;
    size_t w = NextCodePoint(s, pos) >= 0x10000 ? 2 : 1;
    // A limit inside a surrogate pair stops before the whole character: for "a" followed by
    // U+1F600, two units give offset 1.
    if (n + w > units) return before;
    n += w;
  }
  return pos;
}

// A start inside a surrogate pair falls back to the beginning of that character, and count is
// measured from there. A start past the end gives empty text.
std::string Utf16Copy(std::string_view s, size_t start, size_t count) {
  size_t b = Utf16UnitsToByteOffset(s, start);
  // Here npos means everything to the end, which saves scanning the rest.
  if (count == std::string::npos) return std::string(s.substr(b));
  std::string_view rest = s.substr(b);
  return std::string(rest.substr(0, Utf16UnitsToByteOffset(rest, count)));
}

std::string Utf16Left(std::string_view s, size_t count) { return Utf16Copy(s, 0, count); }

// A cut inside a surrogate pair drops that character, so the result never exceeds count units: for
// U+1F600 followed by "b", a count of 2 gives just "b".
std::string Utf16Right(std::string_view s, size_t count) {
  size_t len = Utf16Length(s);
  if (count >= len) return std::string(s);
  // Start at the first whole character at or after the cut.
  size_t skip = len - count;
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size() && n < skip) n += NextCodePoint(s, pos) >= 0x10000 ? 2 : 1;
  return std::string(s.substr(pos));
}

void AppendUtf8AsUtf16LEBytes(std::string& out, std::string_view s) {
  // An upper bound: at most one unit per input byte, two bytes per unit.
  out.reserve(out.size() + s.size() * 2);
  ForEachUtf16Unit(s, [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  });
}

std::string Utf8ToUtf16LEBytes(std::string_view s) {
  std::string out;
  AppendUtf8AsUtf16LEBytes(out, s);
  return out;
}

std::string Utf8ToUtf16BEBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  ForEachUtf16Unit(s, [&](char16_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  });
  return out;
}

void AppendUtf16LEBytesAsUtf8(std::string& out, std::string_view b) {
  // Halving the size ignores an odd last byte.
  AppendUtf16UnitsAsUtf8(out, b.size() / 2, [&](size_t i) {
    // The unsigned casts keep bytes from 0x80 up from being sign-extended over the other half of
    // the unit.
    return static_cast<char32_t>(static_cast<unsigned char>(b[2 * i]) |
                                 (static_cast<unsigned char>(b[2 * i + 1]) << 8));
  });
}

std::string Utf16LEBytesToUtf8(std::string_view b) {
  std::string out;
  AppendUtf16LEBytesAsUtf8(out, b);
  return out;
}

std::string Utf16BEBytesToUtf8(std::string_view b) {
  return Utf16UnitsToUtf8(b.size() / 2, [&](size_t i) {
    return static_cast<char32_t>((static_cast<unsigned char>(b[2 * i]) << 8) |
                                 static_cast<unsigned char>(b[2 * i + 1]));
  });
}

std::string Utf8ToAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    int c = Cp1252FromCodePoint(NextCodePoint(s, pos));
    // Characters without a Windows-1252 byte become '?', and so does each malformed byte, since
    // U+FFFD has none either.
    out += c < 0 ? '?' : static_cast<char>(c);
  }
  return out;
}

// Tells beforehand whether Utf8ToAnsi would keep everything; false means at least one character
// would be replaced by '?'.
bool AnsiHoldsAll(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size())
    if (Cp1252FromCodePoint(NextCodePoint(s, pos)) < 0) return false;
  return true;
}

bool AnsiHolds(char32_t cp) { return Cp1252FromCodePoint(cp) >= 0; }

// Each byte becomes the code point of the same number, so 0x80 gives U+0080, where AnsiToUtf8
// gives U+20AC.
void AppendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      AppendUtf8(out, b);
  }
}

std::string AnsiToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    // The five undefined bytes fail this test and keep their own number, as Cp1252FromCodePoint
    // expects on the way back.
    if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
      AppendUtf8(out, kCp1252High[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::string DecodeTextBytes(std::string_view bytes) {
  // Byte order marks are tested first and removed. FF FE and FE FF are not valid UTF-8, so such
  // texts would otherwise end up read as Windows-1252.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return Utf16LEBytesToUtf8(bytes.substr(2));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return Utf16BEBytesToUtf8(bytes.substr(2));
  // Must precede the fallback, which accepts any bytes. "caf" followed by E9 alone is an
  // incomplete UTF-8 sequence, so it goes on to AnsiToUtf8 and ends in U+00E9.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

}  // namespace lds
