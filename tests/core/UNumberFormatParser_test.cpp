#include "core/UNumberFormatParser.h"

#include <gtest/gtest.h>

#include "core/SysUtils.h"

using namespace lds;

TEST(TNumberFormatParser, DetectsAndRewritesForSql) {
  const struct {
    const char* text;
    TNumberFormat form;
    const char* sql;
  } cases[] = {
      {"1,5", nfNethedland, "1.5"},
      {"1.234,56", nfNethedland, "1234.56"},
      {"123-", nfNethedland, "-123"},
      {"0,123", nfNethedland, "0.123"},
      {"1,234", nfNormal, "1234"},  // three digits after a lone comma are grouping
      {"7,654,321", nfNormal, "7654321"},
      {"1,", nfNormal, "1"},
      {"Y", nfBoolean, "1"},
      {" TRUE ", nfBoolean, "1"},
      {"No", nfBoolean, "0"},
      {"false", nfBoolean, "0"},
      {"是", nfBoolean, "1"},
      {"否", nfBoolean, "0"},
      {"1F", nfHex, "31"},
      {"FF", nfHex, "255"},
      {"1E", nfHex, "30"},
      {"FFFFFFFFFFFFFFFF", nfHex, "1.84467440737096E19"},
      {"1f", nfNormal, "1f"},
      {"12", nfNormal, "12"},
      // A decimal number with an exponent is never hexadecimal.
      {"1E5", nfNormal, "1E5"},
      {"1E20", nfNormal, "1E20"},
      {"$1,234", nfDollar, "1,234"},            // grouping commas stay
      {"$1,234.50", nfNethedland, "$1.23450"},  // the decimal comma test comes first
      {" $12", nfDollar, "12"},
      {"NumberInt(7)", nfNumberInt, "7"},
      {"NumberLong(42)", nfNumberLong, "42"},
      {"NumberLong(\"42\")", nfNumberLong, "42"},
      {"numberlong(42)", nfNormal, "numberlong(42)"},
      {"", nfNormal, ""},
      {"'12'", nfNormal, "12"},
      {"\"1\"\"2\"", nfNormal, "1\"2"},
      {" 3.5 ", nfNormal, "3.5"},
  };
  TNumberFormatParser parser;
  EXPECT_EQ(parser.DecimalSeparator, '.');
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFormatName(parser.Detect(c.text)), std::string(NumberFormatName(c.form))) << c.text;
    EXPECT_EQ(parser.Normalize(c.text, c.form, "SQL"), c.sql) << c.text;
  }
  EXPECT_EQ(parser.Normalize("1,5", nfNethedland, "XML"), "1,5");
  EXPECT_EQ(parser.NormalizeForSql("1,234", nfUndefined), "1234");
}

TEST(TNumberFormatParser, CommaLocaleReadsThreeDigitsAsDecimals) {
  TNumberFormatParser parser;
  parser.DecimalSeparator = ',';
  EXPECT_EQ(parser.Detect("1,234"), nfNethedland);
  EXPECT_EQ(parser.Normalize("1,234", nfNethedland, "SQL"), "1.234");
  EXPECT_EQ(parser.Detect("7,654,321"), nfNormal);
}

// The first value of a column decides its form; later values go through the same rewrite.
TEST(TNumberFormatParser, LaterValuesOfAColumn) {
  TNumberFormatParser parser;
  const struct {
    TNumberFormat form;
    const char* text;
    const char* sql;
  } cases[] = {
      {nfHex, "12", "12"},                                // digits alone read as decimal
      {nfHex, "1E20", "1E20"},                            // so does a decimal exponent
      {nfHex, "-5.25", "-5.25"}, {nfDollar, "12", "12"},  // a value without the sign keeps its digits
      {nfNumberInt, "7", "7"},   {nfNumberLong, "42", "42"}, {nfBoolean, "maybe", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(parser.NormalizeForSql(c.text, c.form), c.sql) << c.text;
  for (const char* text : {"XYZ", "1G", "'1F'", "", "11111111111111111F"})
    EXPECT_THROW(parser.NormalizeForSql(text, nfHex), EConvertError) << text;
}
