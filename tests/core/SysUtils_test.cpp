/*
 * Checks the number and text helpers: reading integers and floats, writing doubles in the general,
 * fixed, round-trip and shortest forms, and small string and regex functions. Tables pin down
 * known texts; large random runs then compare the formatters with a second way to the same text,
 * snprintf through OracleFloatGeneral for the general form and std::to_chars for the shortest. The
 * random seeds are constants, so a failing value comes back on the next run. One test switches the
 * locale of the whole process and has to put it back for the tests after it.
 */
#include "core/SysUtils.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

#include "TempHome.h"

using namespace lds;

// Leading spaces are skipped but trailing ones refused. Hex digits after $ or 0x fill the bits of
// the type, so $FFFFFFFF is -1, while the decimal 2147483648 is one past the largest value and
// gives no result.
TEST(SysUtils, StrToIntFollowsTheOriginalReader) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"42", 42},
      {"  42", 42},
      {"42 ", std::nullopt},
      {"-7", -7},
      {"+7", 7},
      {"$1F", 31},
      {"0x1f", 31},
      {"$FFFFFFFF", -1},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
  // Negating the bit pattern $8000000000000000 gives the same pattern, the smallest value; a
  // seventeenth hex digit no longer fits.
  struct Case64 {
    const char* text;
    std::optional<int64_t> value;
  } cases64[] = {
      {"-9223372036854775808", INT64_MIN},  {"9223372036854775808", std::nullopt}, {"$FFFFFFFFFFFFFFFF", -1},
      {"-$8000000000000000", INT64_MIN},  // hex wraps, never overflows
      {"$10000000000000000", std::nullopt},
  };
  for (const auto& c : cases64) EXPECT_EQ(TryStrToInt64(c.text), c.value) << c.text;
  EXPECT_THROW(StrToInt("1x"), EConvertError);
  try {
    StrToInt("abc");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

// Decimal exponents from -4 to 14 are written plainly and others with E, without a plus sign or
// padding: 0.0001 stays as it is, 1e15 becomes 1E15.
TEST(SysUtils, FloatToStrGeneralUsesFifteenDigits) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},           {1.5, "1.5"},
      {-2.25, "-2.25"},   {0.1, "0.1"},
      {1e20, "1E20"},     {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"}, {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},     {1.0 / 3, "0.333333333333333"},
      {100, "100"},       {-1e-7, "-1E-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.v), c.text) << c.v;
}

namespace {

// The general form as it was first written, through snprintf: the oracle the formatter must match
// bit for bit, so that no exported number text changes.
std::string OracleFloatGeneral(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Minus zero compares equal to zero too, so it loses its sign here.
  if (v == 0) return "0";
  char buf[64];
  // %e puts one digit before the point, so precision - 1 decimals give precision significant
  // digits. The exponent is read from the rounded text because rounding can raise it: with
  // precision 7, 9.99999999 becomes 1.000000e+01 and counts as exponent 1.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
  std::string str(buf);
  size_t epos = str.find('e');
  int exp = std::atoi(str.c_str() + epos + 1);
  std::string mant = str.substr(0, epos);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // The layout depends on the exponent after rounding; with 15 digits the plain form covers -4 to
  // 14.
  if (exp >= -4 && exp < precision) {
    if (exp < 0) {
      out += "0.";
      // 0.0015 has exponent -3 and digits 15, so two zeros go between the point and the digits.
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      // The digits end at or before the units place and zeros fill the rest: 1200 has digits 12
      // and exponent 3, so two zeros follow.
      out += digits;
      out.append(static_cast<size_t>(exp + 1) - digits.size(), '0');
    } else {
      // exp + 1 digits stand before the point: 1234.5 has exponent 3, so 1234 comes first and 5
      // after the point.
      out += digits.substr(0, static_cast<size_t>(exp + 1));
      out += '.';
      out += digits.substr(static_cast<size_t>(exp + 1));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "E" + std::to_string(exp);
  return out;
}

}  // namespace

TEST(SysUtils, FloatToStrGeneralMatchesTheFormerTextBitForBit) {
  // Values where the last kept digit or the layout can tip: near 0.0001 and 1e15, halves such as
  // 0.125, subnormals, the largest double and the non-finite ones.
  std::vector<double> hard = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      0.1,
      0.5,
      1.5,
      2.5,
      1.0 / 3,
      2.0 / 3,
      0.0001,
      0.00009999999999999999,
      0.000099999999999999995,
      9.999999999999995,
      9.9999999999999995,
      99999999999999.95,
      999999999999999.5,
      999999999999999.4,
      999999999999999.0,
      1e15,
      1e15 - 1,
      1e16,
      123456789012345.6,
      0.30000000000000004,
      1e-5,
      1.5e-5,
      1e20,
      1e21,
      1e22,
      1e23,
      1.7976931348623157e308,
      -1.7976931348623157e308,
      2.2250738585072014e-308,
      4.9406564584124654e-324,
      2.225073858507201e-308,
      5e-324,
      1e-310,
      9.5,
      0.95,
      0.095,
      0.0095,
      0.00095,
      94.5,
      1234.5,
      0.125,
      0.375,
      std::nan(""),
      INFINITY,
      -INFINITY,
      4503599627370496.0,
      9007199254740993.0,
      3.14159265358979,
      2.718281828459045,
  };
  // The exponents run past both ends of the double range, so pow also yields zero and infinity.
  // The neighbours one step away from each power test rounding up into the next decade.
  for (int e = -330; e <= 310; ++e) {
    const double p = std::pow(10.0, e);
    hard.insert(hard.end(), {p, -p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 9.99999999999999951 * p});
  }
  for (double v : hard)
    for (int precision : {15, 7}) ASSERT_EQ(FloatToStrGeneral(v, precision), OracleFloatGeneral(v, precision)) << v;

  // random bit patterns cover subnormals and every exponent; random decimals cover the usual values
  std::mt19937_64 random(20261212);
  std::uniform_real_distribution<double> plain(-1e6, 1e6);
  char buf[FloatGeneralBufferSize];
  for (int i = 0; i < 1000000; ++i) {
    uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, 8);
    // Every fourth value is replaced by a decimal with at most two places.
    if (i % 4 == 0) v = std::round(plain(random) * 100) / 100;
    // Precision 7 falls on multiples of 16, which are also multiples of 4, so in this loop it
    // meets just the two-place decimals.
    const int precision = i % 16 == 0 ? 7 : 15;
    const std::string expected = OracleFloatGeneral(v, precision);
    ASSERT_EQ(std::string_view(buf, FormatFloatGeneral(buf, v, precision)), expected) << bits;
  }
}

TEST(SysUtils, FloatTextRoundTripsAndRoundsHalfAway) {
  EXPECT_EQ(FloatToStrRoundTrip(0.1), "0.1");
  // Fifteen digits would not do here: 0.333333333333333 reads back as a different double than 1/3.
  EXPECT_EQ(*TryStrToFloat(FloatToStrRoundTrip(1.0 / 3)), 1.0 / 3);
  // Exact halves go away from zero, where rounding to even would give 0, 2 and -2 for these three.
  EXPECT_EQ(FormatFixed(0.5, 0), "1");
  EXPECT_EQ(FormatFixed(2.5, 0), "3");
  EXPECT_EQ(FormatFixed(-2.5, 0), "-3");
  EXPECT_EQ(FormatFixed(0.125, 2), "0.13");
  EXPECT_EQ(FormatFixed(2.675, 2), "2.67");  // the double lies below the tie
  EXPECT_FALSE(TryStrToFloat("1,5"));
  EXPECT_FALSE(TryStrToFloat("1e999"));
  EXPECT_EQ(*TryStrToFloat(" 1e3 "), 1000);
  EXPECT_EQ(*TryStrToFloat("+2.5"), 2.5);
  EXPECT_FALSE(TryStrToFloat("+-5"));  // one sign only
  EXPECT_FALSE(TryStrToFloat("+"));
}

TEST(SysUtils, TextHelpers) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_TRUE(SameText("Global", "gLOBAL"));
  EXPECT_EQ(FindText("abcDEF", "cd"), 2u);
  EXPECT_EQ(StringReplaceAll("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(Format("%s-%03d", "x", 7), "x-007");
}

#include "core/Regex.h"

TEST(TRegex, MatchesGroupsAndDollarBeforeFinalBreak) {
  TRegex r("^(\\d{4})-(\\d{2})(x)?$");
  TRegexMatch m;
  // The dollar sign also matches ahead of one final line break, but not ahead of two.
  ASSERT_TRUE(r.Match("2014-05\n", m));
  EXPECT_EQ(m.Group(1), "2014");
  EXPECT_FALSE(m.Matched(3));
  EXPECT_FALSE(r.IsMatch("2014-05\n\n"));
  // The braces have no repeat count to belong to, so the pattern takes them as plain characters.
  EXPECT_EQ(TRegex("}\\s*,\\s*{").FirstMatch("{a:1} , {b:2}"), "} , {");
  EXPECT_THROW(TRegex("(unclosed"), Exception);
  // More groups than the shared match block holds.
  std::string many, text;
  // Each turn adds one group and one letter, so group n captures the nth letter; the letters start
  // again at a after z.
  for (int i = 0; i < 70; ++i) many += "(\\w)", text += static_cast<char>('a' + i % 26);
  TRegex wide(many);
  ASSERT_TRUE(wide.Match(text, m));
  EXPECT_EQ(m.Group(0), text);
  EXPECT_EQ(m.Group(70), std::string(1, text.back()));
  // The leftmost match wins: it starts at x and takes 70 characters, which leaves the last letter
  // out.
  EXPECT_EQ(wide.FirstMatch("x" + text), "x" + text.substr(0, 69));
}

TEST(SysUtils, NumberTextIgnoresTheProcessLocale) {
  // A window toolkit sets the process locale from the environment; a German one writes "1,5".
  const std::string folder = lds::testing::NewTempFolder("locales");
  // The locale is compiled into a temporary folder, so the test does not depend on which locales
  // are installed; where that fails, it is skipped.
  const std::string build = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no German locale can be built here";
  ::setenv("LOCPATH", folder.c_str(), 1);
  // The C library looks for locales under LOCPATH, so the variable has to be set before this call.
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  char probe[16];
  // The probe shows whether the C library now writes a decimal comma. Without one, the checks
  // below would pass and prove nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  if (german && std::string(probe) == "1,5") {
    EXPECT_EQ(FloatToStrGeneral(1.5), "1.5");
    EXPECT_EQ(FloatToStrGeneral(-1.25e-7), "-1.25E-7");
    EXPECT_EQ(FormatFixed(2.25, 1), "2.3");
    EXPECT_EQ(FormatFixed(1e20, 2), "100000000000000000000.00");
    EXPECT_EQ(Format("%.2f|%g", 1.25, 0.5), "1.25|0.5");
    EXPECT_EQ(*TryStrToFloat("1.5e-400"), 0.0);  // underflow goes through the C library
  }
  // The locale belongs to the whole process, so it goes back before the skip below can leave the
  // test.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  if (!german || std::string(probe) != "1,5") GTEST_SKIP() << "the German locale did not take effect";
}

// The fewest digits that read back as the same double, in the general form's layout.
TEST(SysUtils, FloatToStrShortestKeepsEveryDouble) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {48.100010000000005, "48.100010000000005"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
      {-1.7976931348623157e308, "-1.7976931348623157E308"},
      {5e-324, "5E-324"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {-2.5e-7, "-2.5E-7"},
      {1e15, "1E15"},
      {123456789012345.6, "123456789012345.6"},
      {0.0001, "0.0001"},
      {0, "0"},
      {1.5, "1.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrShortest(c.v), c.text) << c.text;
    // Reads the expected text back too, so the table cannot hold a text that belongs to another
    // double.
    EXPECT_EQ(std::strtod(c.text, nullptr), c.v) << c.text;
  }
}

// Values with few decimals take a short way to their text: it must give the digits the full
// conversion gives, laid out the same, for those and for the values around them.
TEST(SysUtils, FloatToStrShortestGivesTheShortestDigitsOfEveryValue) {
  std::mt19937_64 random(20261213);
  std::vector<double> values = {1e-4,
                                9.999999999999999e-5,
                                1e15,
                                999999999999999.9,
                                999999999999999.875,
                                9007199254740991.0,
                                4503599627370495.5,
                                0.1 + 0.2,
                                1.005,
                                2.675,
                                1e-3 * 3};
  const double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  for (int n = 0; n < 200000; ++n) {
    const int k = static_cast<int>(random() % std::size(powers));
    // The limit is a random power of two up to 2^53, so small and large integers both occur and
    // each is exact as a double. Divided by a power of ten, it has at most nine decimals.
    const uint64_t limit = uint64_t(1) << (1 + random() % 53);
    const double v = static_cast<double>(random() % limit) / powers[k];
    values.push_back(v);
    values.push_back(-v);
    // The neighbours differ in the last bit and mostly need far more digits, so the short way must
    // not take them for the round value.
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(std::nextafter(v, 0.0));
  }
  for (int n = 0; n < 100000; ++n) {  // any bits between 1e-5 and 1e16
    const double v = std::exp(std::uniform_real_distribution<double>(std::log(1e-5), std::log(1e16))(random));
    values.push_back(v);
  }
  // Reduces a text to its significant digits, without sign, point, exponent and outer zeros:
  // -0.0025 and 2.5e-3 both give 25.
  auto significant = [](std::string_view text) {
    std::string digits;
    for (char c : text) {
      if (c == 'e' || c == 'E') break;
      if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
  };
  for (double v : values) {
    if (v == 0) continue;
    const std::string text = FloatToStrShortest(v);
    char sci[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double. It
    // adds no terminating zero, so the text is cut at r.ptr.
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const std::string full(sci, r.ptr);
    const int exponent = std::atoi(full.c_str() + full.find('e') + 1);
    ASSERT_EQ(significant(text), significant(full)) << full;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << full;
    // The text has no E exactly when the exponent lies from -4 to 14: 999999999999999.9 stays
    // plain, 1e15 does not.
    ASSERT_EQ(text.find('E') == std::string::npos, exponent >= -4 && exponent < 15) << full;
  }
}
