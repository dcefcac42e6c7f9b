#include "core/WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace lds;

// U+1F600 is one character, two UTF-16 units, four UTF-8 bytes.
static const std::string kSmile = "\xF0\x9F\x98\x80";

TEST(WideText, CountsAndCutsInUtf16Units) {
  const std::string s = "a\xC3\xA9" + kSmile + "z";  // a é 😀 z
  EXPECT_EQ(Utf16Length(s), 5u);
  EXPECT_EQ(Utf16Left(s, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf16Left(s, 3), "a\xC3\xA9");  // never half a pair
  EXPECT_EQ(Utf16Left(s, 4), "a\xC3\xA9" + kSmile);
  EXPECT_EQ(Utf16Right(s, 3), kSmile + "z");
  EXPECT_EQ(Utf16Right(s, 2), "z");
  EXPECT_EQ(Utf16Copy(s, 1, 1), "\xC3\xA9");
  // Plain text is counted a word at a time: other characters at every place of longer texts.
  for (size_t len = 0; len <= 20; ++len)
    for (size_t pos = 0; pos <= len; ++pos)
      for (const std::string& other : {std::string("\xC3\xA9"), kSmile}) {
        const std::string text = std::string(pos, 'x') + other + std::string(len - pos, 'y');
        EXPECT_EQ(Utf16Length(text), len + (other == kSmile ? 2 : 1)) << len << " " << pos;
      }
}

TEST(WideText, ConvertsBetweenEncodings) {
  const std::string s = "A\xE2\x82\xAC" + kSmile;  // A € 😀
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf16LEBytesToUtf8(Utf8ToUtf16LEBytes(s)), s);
  EXPECT_EQ(Utf16BEBytesToUtf8(Utf8ToUtf16BEBytes(s)), s);
  EXPECT_EQ(Utf8ToUtf16LEBytes("A"), std::string("A\0", 2));
  EXPECT_EQ(Utf8ToAnsi(s), "A\x80?");
  EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(WideText, DecodesFileBytesByMark) {
  EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(DecodeTextBytes(std::string("\xFF\xFEx\0", 4)), "x");
  EXPECT_EQ(DecodeTextBytes(std::string("\xFE\xFF\0x", 4)), "x");
  EXPECT_EQ(DecodeTextBytes("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeTextBytes("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
}

// Whether Windows-1252 holds a text agrees with the conversion writing no "?" for it.
TEST(WideText, AnsiHoldsAllAgreesWithTheConversion) {
  for (const char* text : {"plain", "Zürich", "€ 5 – “quoted”", "Иван", "a 🎉", "ß\xC5\xA0", "what?", ""}) {
    std::string ansi = Utf8ToAnsi(text);
    bool lost = std::count(ansi.begin(), ansi.end(), '?') != std::count(text, text + std::strlen(text), '?');
    EXPECT_EQ(AnsiHoldsAll(text), !lost) << text;
  }
}
