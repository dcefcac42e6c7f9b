// XML value text: conversions, escapes and the parse-error list.
#include "package/xbPUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <cmath>
#include <limits>

namespace lds {
namespace {

TEST(xbPUtils, Booleans) {
  EXPECT_TRUE(XmlStrToBool("T"));
  EXPECT_TRUE(XmlStrToBool("1"));
  EXPECT_FALSE(XmlStrToBool("False"));
  try {
    XmlStrToBool("yes");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid boolean value \"yes\"");
  }
  bool b = false;
  // The Try form is stricter: it takes the words in any case but not "1", which XmlStrToBool
  // accepts above.
  EXPECT_FALSE(TryXmlStrToBool("1", b));
  EXPECT_TRUE(TryXmlStrToBool("TRUE", b));
  EXPECT_TRUE(b);
  EXPECT_EQ(XmlBoolToStr(true), "1");
}

TEST(xbPUtils, Integers) {
  // A leading "#" marks a hexadecimal number. Text with trailing letters or a value beyond the
  // integer range gives the default, with no clamping: 99999999999 comes back as 7.
  EXPECT_EQ(XmlStrToIntDef("#FF", 7), 255);
  EXPECT_EQ(XmlStrToIntDef("12x", 7), 7);
  EXPECT_EQ(XmlStrToIntDef("-12", 7), -12);
  EXPECT_EQ(XmlStrToIntDef("99999999999", 7), 7);
  // Pads to six digits and grows to eight when the value needs them; no "#" is written.
  EXPECT_EQ(XmlIntToHexStr(255), "0000FF");
  EXPECT_EQ(XmlIntToHexStr(0xFF112233u), "FF112233");
  EXPECT_EQ(XmlIntToHexStrN(10, 2), "0A");
}

// Numbers are written as the shortest text that reads back to the same double.
TEST(xbPUtils, FloatsRoundTripExactly) {
  // Includes the smallest positive and the largest finite double, where a shortened text would
  // most easily read back as zero or overflow.
  for (double v : {0.5, 0.1, 1.0 / 3.0, 123456789012345678.0, 1e-300, -2.5e-7, 5e-324, 1.7976931348623157e308}) {
    std::string s = XmlFloatToStr(v);
    EXPECT_EQ(s.find(','), std::string::npos);
    double back = 0;
    ASSERT_TRUE(TryXmlStrToFloat(s, back)) << s;
    EXPECT_EQ(back, v) << s;
  }
  // Fixed notation from 0.00001 up to 15 integer digits, scientific outside.
  const std::pair<double, const char*> texts[] = {{0.5, "0.5"},
                                                  {100, "100"},
                                                  {5000000, "5000000"},
                                                  {1e14, "100000000000000"},
                                                  {1e-5, "0.00001"},
                                                  {-0.000123, "-0.000123"},
                                                  {123.456, "123.456"},
                                                  {999999999999999.9, "999999999999999.9"},
                                                  {1e15, "1E+15"},
                                                  {123456789012345678.0, "1.2345678901234568E+17"},
                                                  {-2.5e-7, "-2.5E-07"},
                                                  {0, "0"},
                                                  {0.1 + 0.2, "0.30000000000000004"}};
  // The borders are tested from both sides: 999999999999999.9 has 15 integer digits and stays
  // fixed, while 1e15 has 16 and turns to 1E+15. Exponents carry a sign and at least two digits.
  for (const auto& [v, t] : texts) EXPECT_EQ(XmlFloatToStr(v), t) << v;
  // The fixed seed repeats the same 20,000 values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double v = 0;
    // Random bit patterns reach all exponents, including NaN and infinity, which are skipped
    // because they have no text form here.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    // Shifting by 12 leaves 52 bits, which a double holds exactly. The exponent runs from -40 to
    // 39, so these values cross both ends of the fixed notation.
    if (i % 2) v = std::ldexp(double(bits >> 12), int(bits % 80) - 40);  // magnitudes around the fixed range
    double back = 0;
    ASSERT_TRUE(TryXmlStrToFloat(XmlFloatToStr(v), back)) << XmlFloatToStr(v);
    // Compares bits, since == would take -0.0 and 0.0 as equal and hide a lost sign.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << XmlFloatToStr(v);
  }
  EXPECT_THROW(XmlFloatToStr(std::numeric_limits<double>::quiet_NaN()), EXbXmlError);
  EXPECT_THROW(XmlFloatToStr(std::numeric_limits<double>::infinity()), EXbXmlError);
  // Unreadable text gives 0 without an exception. That includes infinity, NaN and numbers too
  // large for a double.
  EXPECT_EQ(XmlStrToFloat("1,5"), 0);  // no locale separators
  EXPECT_EQ(XmlStrToFloat("1.5E3"), 1500);
  EXPECT_EQ(XmlStrToFloat("inf"), 0);
  EXPECT_EQ(XmlStrToFloat("NaN"), 0);
  EXPECT_EQ(XmlStrToFloat("1e999"), 0);
}

TEST(xbPUtils, DatesAreIso8601) {
  TDateTime d = EncodeDateTime(2018, 1, 2, 3, 4, 5, 600);
  // The 600 milliseconds are cut off, not rounded up to second 6.
  EXPECT_EQ(XmlDateTimeToStr(d), "2018-01-02T03:04:05Z");
  EXPECT_EQ(XmlStrToDateTime("2000-01-01T12:00:00Z"), EncodeDateTime(2000, 1, 1, 12, 0, 0, 0));
  EXPECT_EQ(XmlStrToDateTime("2000-01-01"), EncodeDate(2000, 1, 1));
  // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00, and below, 01:00 at -02:30 is
  // 03:30.
  EXPECT_EQ(XmlStrToDateTime("2000-01-01T12:00:00+02:00"), EncodeDateTime(2000, 1, 1, 10, 0, 0, 0));
  EXPECT_EQ(XmlStrToDateTime("2000-01-01T01:00:00-02:30"), EncodeDateTime(2000, 1, 1, 3, 30, 0, 0));
  // Date values count in days, so the tolerance of 1e-9 is about 86 microseconds, well below the
  // quarter second being tested.
  EXPECT_NEAR(XmlStrToDateTime("2000-01-01T12:00:00.250Z"), EncodeDateTime(2000, 1, 1, 12, 0, 0, 250), 1e-9);
  // Impossible dates such as February 30 are refused, not carried over into March.
  for (const char* bad : {"", "2000-13-01", "01.01.2000", "2000-01-01T25:00:00Z", "2000-01-01Tx", "2000-02-30"}) {
    TDateTime v = 0;
    EXPECT_FALSE(TryXmlStrToDateTime(bad, v)) << bad;
    EXPECT_EQ(XmlStrToDateTime(bad), 0) << bad;
  }
}

TEST(xbPUtils, NameHashes) {
  // For ASCII the hash is the plain sum of the character codes: "Id" is 73 + 100 = 173, and the
  // final "s" of the next name adds 115 to 1266. Names with the same letters in another order
  // therefore collide.
  EXPECT_EQ(XmlNameHash("Relationship"), 1266u);
  EXPECT_EQ(XmlNameHash("Relationships"), 1381u);
  EXPECT_EQ(XmlNameHash("Id"), 173u);
  EXPECT_EQ(XmlNameHash("TargetMode"), 1004u);
  // Non-ASCII: both bytes of the UTF-16 unit (U+00E4 -> 0xE4; U+0101 -> 0x01 + 0x01).
  EXPECT_EQ(XmlNameHash("\xC3\xA4"), 0xE4u);
  EXPECT_EQ(XmlNameHash("\xC4\x81"), 2u);
  EXPECT_EQ(XmlNameHashRS("ab"), XmlByteHashRS("ab"));
  EXPECT_EQ(XmlLocalName("x:c"), "c");
  EXPECT_EQ(XmlLocalName("c"), "c");
}

TEST(xbPUtils, NormalizeAttrValue) {
  // Line ends at both edges and the tab vanish, while the inner CR LF becomes one space.
  EXPECT_EQ(XmlNormalizeAttrValue("\r\na\tb\r\nc\n"), "ab c");
  // LF CR also counts as a single line end, but two CRs are two and give two spaces.
  EXPECT_EQ(XmlNormalizeAttrValue("a\n\rb\r\rc"), "a b  c");
}

TEST(xbPUtils, SplitAndPositions) {
  std::string h, r;
  XbSplitAt("a/b/c", '/', h, r);
  EXPECT_EQ(h, "a");
  EXPECT_EQ(r, "b/c");
  // Without a separator the whole text is the head, and the rest is cleared, so the "b/c" of the
  // call before does not survive.
  XbSplitAt("abc", '/', h, r);
  EXPECT_EQ(h, "abc");
  EXPECT_EQ(r, "");
  EXPECT_EQ(XbCharPos("abca", 'a'), 0);
  EXPECT_EQ(XbCharLastPos("abca", 'a'), 3);
  EXPECT_EQ(XbCharPos("abc", 'x'), -1);
}

TEST(xbPUtils, DecodesReferencesAndEscapes) {
  struct {
    const char* raw;
    const char* text;
  } cases[] = {
      {"&lt;&amp;", "<&"},
      {"a&gt;b&apos;&quot;", "a>b'\""},
      {"x&#13;y&#xD;z", "x\ry\rz"},
      {"&#x41;&#66;", "AB"},
      {"&#0;&#xD800;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a&nbsp;b", "ab"},          // unknown name removed
      {"a & b", "a & b"},          // no reference
      {"Tom&Jerry", "Tom&Jerry"},  // no ';'
      {"_x000D_", "\r"},
      {"a_x0001_b",
       "a\x01"
       "b"},
      {"_x005F_x0041_", "_x0041_"},
      {"_xZZZZ_", "_xZZZZ_"},
      {"\xC3\xA4\xFF", "\xC3\xA4\xEF\xBF\xBD"},  // invalid UTF-8 repaired
      // line ends as XML reads them: a literal CR LF or CR is one LF; only a reference or escape is a CR
      {"one\r\ntwo", "one\ntwo"},
      {"a\rb\r\r\nc\n", "a\nb\n\nc\n"},
      {"\"a\"&amp;\r\n\"b\"", "\"a\"&\n\"b\""},
      {"x&#13;\r\n_x000D_", "x\r\n\r"},
  };
  // Decoding makes a single pass: "_x005F_" yields an underscore that is not read again as the
  // start of an escape, so "_x005F_x0041_" ends as "_x0041_" and not as "A".
  for (const auto& c : cases) EXPECT_EQ(XmlDecodeText(c.raw), c.text) << c.raw;
  // U+0000 written as its escape is a character of the text, and goes back as the escape.
  const std::string nul("a\0b", 3);
  EXPECT_EQ(XmlDecodeText("a_x0000_b"), nul);
  std::string out;
  XmlEscapeTextTo(nul, out);
  EXPECT_EQ(out, "a_x0000_b");
}

TEST(xbPUtils, EscapesTextThatXmlForbids) {
  struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"\"<&'>", "&quot;&lt;&amp;&apos;&gt;"},
      {"a\rb", "a&#13;b"},
      {"a\nb\tc", "a\nb\tc"},
      {"\x01\x1F", "_x0001__x001F_"},
      {"_x0041_", "_x005F_x0041_"},
      {"_x", "_x"},
      {"\xEF\xBF\xBE", "_xFFFE_"},
      {"\xC3\xA4", "\xC3\xA4"},
  };
  for (const auto& c : cases) {
    std::string out;
    XmlEscapeTextTo(c.text, out);
    EXPECT_EQ(out, c.escaped) << c.text;
    // An underscore that would start a valid escape is itself escaped, or "_x0041_" would come
    // back as "A". "_x" alone needs nothing.
    EXPECT_EQ(XmlDecodeText(out), c.text) << c.text;  // and back
  }
}

TEST(TXbPErrors, ReportsWithRowPrefix) {
  TXbPErrors e;
  int calls = 0;
  e.SetOnError([&](TXbPErrors&) { ++calls; });
  // The first argument selects the wording, 1 for an element and 0 for an attribute; the last one
  // is the row.
  e.Error(1, "foo", 0);
  EXPECT_EQ(e.LastError, "Row 0: Unknown Element \"foo\"");
  e.Error(0, "bar", 0);
  EXPECT_EQ(e.LastError, "Row 0: Unknown Attribute \"bar\"");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Plain XML parts (relationships, properties) keep "_x...": only SpreadsheetML text uses the escapes.
TEST(xbPUtils, PlainXmlHasNoOoxmlEscapes) {
  std::string out;
  // With false, the control character 0x01 has no way to be written and is dropped, so this text
  // does not round-trip fully. The carriage return survives as a character reference.
  XmlEscapeTextTo("a_x0041_\rb\x01", out, false);
  EXPECT_EQ(out, "a_x0041_&#13;b");
  EXPECT_EQ(XmlDecodeText(out, false), "a_x0041_\rb");
  // The reference &#95; is still decoded to an underscore, while the escape before it stays as
  // literal text.
  EXPECT_EQ(XmlDecodeText("_x000D_&#95;", false), "_x000D__");
}

}  // namespace
}  // namespace lds
