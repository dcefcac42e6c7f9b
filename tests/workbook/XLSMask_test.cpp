#include "workbook/XLSMask.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/SysUtils.h"

namespace lds {
namespace {

struct TMaskCase {
  std::string Format;
  double Value = 0;
  std::string Expected;
};

/// The (format, value, shown text) table that LibreOffice made (tests/workbook/data/make_mask_cases.py).
std::vector<TMaskCase> LoadLibreOfficeCases() {
  std::ifstream in(std::string(LDS_TEST_DATA_DIR) + "/mask_cases_libreoffice.tsv");
  std::vector<TMaskCase> cases;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    TMaskCase c;
    c.Format = line.substr(0, t1);
    std::string v = line.substr(t1 + 1, t2 - t1 - 1);
    std::from_chars(v.data(), v.data() + v.size(), c.Value);
    c.Expected = line.substr(t2 + 1);
    cases.push_back(c);
  }
  return cases;
}

std::string Fmt(const std::string& format, double value) {
  TExcelMask m;
  m.SetMask(format);
  return m.Format(value);
}

TEST(TExcelMask, MatchesLibreOfficeExceptWhereOurRulesDiffer) {
  // Where our formatting rules give another text than LibreOffice, ours is listed with the reason.
  const std::map<std::pair<std::string, double>, std::string> ours = {
      // Any comma switches thousands separators on, also a trailing scaling comma.
      {{"0,", 1234567}, "1,235"},
      // "#" after the point is counted as a decimal place and takes its digit.
      {{"0.0#", 1.5}, "1.50"},
      // The integer rest takes the "0" of zero, even before a lone "#".
      {{"#", 0}, "0"},
      // An empty third section leaves zero to the first section.
      {{"0;-0;", 0}, "0"},
      // No engineering grouping: the mantissa has one integer digit.
      {{"##0.0E+0", 12345}, "1.2E+4"},
      // "/" in a date is the program's date separator "-".
      {{"dd/mm/yyyy", 45000.5}, "15-03-2023"},
      {{"m/d/yy h:mm", 45000.25}, "3-15-23 6:00"},
      // Serials without a calendar date show the fallback.
      {{"yyyy-mm-dd", -1}, "####"},
      {{"yyyy-mm-dd", 3000000}, "####"},
  };
  std::vector<TMaskCase> cases = LoadLibreOfficeCases();
  ASSERT_GE(cases.size(), 50u) << "fixture mask_cases_libreoffice.tsv missing or short";
  for (const auto& c : cases) {
    auto it = ours.find({c.Format, c.Value});
    std::string expected = it != ours.end() ? it->second : c.Expected;
    EXPECT_EQ(Fmt(c.Format, c.Value), expected) << "format " << c.Format << " value " << c.Value;
  }
}

TEST(TExcelMask, SectionsAndColours) {
  TExcelMask m;
  m.SetMask("[Black]0.00;[Red]-0.00");
  EXPECT_EQ(m.Format(-2), "-2.00");
  EXPECT_EQ(m.Color(), 0x0000FF);
  EXPECT_EQ(m.Format(2), "2.00");
  EXPECT_EQ(m.Color(), 0x000000);
  // A colour at the very start of the text is the section's colour, not dropped with a locale tag.
  m.SetMask("[Red]0.00");
  EXPECT_EQ(m.Format(7), "7.00");
  EXPECT_EQ(m.Color(), 0x0000FF);
  m.SetMask("[$-409][Blue]0");
  EXPECT_EQ(m.Format(7), "7");
  EXPECT_EQ(m.Color(), 0xFF0000);
  // Negative values take the second section; NaN has no digits to show and gives its text, not a crash.
  m.SetMask("0;\\n\\e\\g");
  EXPECT_EQ(m.Format(-1), "neg");
  EXPECT_EQ(m.Format(std::nan("")), "NAN");
}

TEST(TExcelMask, TextSectionsAndGeneral) {
  for (const char* f : {"General", "general", "GENERAL"}) {
    EXPECT_EQ(Fmt(f, 1.5), "1.5") << f;
    EXPECT_EQ(Fmt(f, 0.1 + 0.2), "0.3") << f;
  }
  EXPECT_EQ(Fmt("\\a\\b@", 2), "ab2");
  // A fourth section is never used for numbers; text after a fourth ";" is ignored.
  EXPECT_EQ(Fmt("0;-0;0;@;0.00", -1), "-1");
  // Without a format text the number is shown in general form.
  EXPECT_EQ(Fmt("", 1234.5), "1234.5");
}

TEST(TExcelMask, FormatLength) {
  TExcelMask m;
  m.SetMask("0.00");
  EXPECT_NO_THROW(m.SetMask(std::string(255, '0')));
  m.SetMask("0.00");
  try {
    m.SetMask(std::string(256, '0'));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Format string more than 255 characthers");
  }
  EXPECT_EQ(m.Format(1), "1.00");  // the former sections stay
  // Characters are counted as UTF-16 units, not bytes.
  EXPECT_NO_THROW(m.SetMask(std::string(127, '0') + std::string(64, 'x') + "\u00e9"));
  std::string accented;
  for (int i = 0; i < 255; ++i) accented += "\xc3\xa9";
  EXPECT_NO_THROW(m.SetMask(accented));
}

TEST(TExcelMask, ExponentWidthComesFromTheDigitsAfterTheE) {
  EXPECT_EQ(Fmt("0.00E+00", 12345.678), "1.23E+04");
  EXPECT_EQ(Fmt("0.00E+000", 12345.678), "1.23E+004");
  EXPECT_EQ(Fmt("0.0E+0", 12345.678), "1.2E+4");
  EXPECT_EQ(Fmt("#0.0E+00", 12345.678), "1.2E+04");
  EXPECT_EQ(Fmt("0.00E-00", 12345.678), "1.23E04");
  EXPECT_EQ(Fmt("0.00E-00", 0.00012345), "1.23E-04");
  EXPECT_EQ(Fmt("0.00E+00", 0), "0.00E+00");
  EXPECT_EQ(Fmt("0.000E+00", 1e308), "1.000E+308");
}

TEST(TExcelMask, HugeNumbersAndDatesNeverOverflow) {
  // 15 significant digits, then zeros, with separators for the whole length.
  std::string big = Fmt("#,##0.00", 1e308);
  EXPECT_EQ(big.substr(0, 8), "100,000,");
  EXPECT_EQ(big.size(), 309u + 102u + 3u);
  EXPECT_EQ(Fmt("0", -1e300).size(), 302u);
  EXPECT_EQ(Fmt("0%", 1e308), "INF");
  EXPECT_EQ(Fmt("0." + std::string(200, '0'), 1.5).size(), 202u);
  for (const char* f : {"yyyy-mm-dd", "[h]:mm:ss", "hh:mm AM/PM", "dddd mmmm"}) {
    EXPECT_EQ(Fmt(f, -0.5), "####") << f;
    EXPECT_EQ(Fmt(f, 1e300), "####") << f;
    EXPECT_EQ(Fmt(f, std::numeric_limits<double>::infinity()), "INF") << f;
  }
  EXPECT_EQ(Fmt("yyyy-mm-dd", 2958465), "9999-12-31");
}

TEST(TExcelMask, DatesAndTimes) {
  const std::vector<std::tuple<const char*, double, const char*>> cases = {
      {"[h]:mm:ss", 0.8125, "19:30:00"},  // elapsed hours of 19:30 are 19, not rounded up
      {"[h]:mm:ss", 1.0 + 0.5 / 24, "24:30:00"},
      {"[h]:mm", 1.5, "36:00"},  // minutes after elapsed hours, not the month
      {"[mm]:ss", 1.0 / 24 + 30.0 / 86400, "60:30"},
      {"[ss]", 1.0 / 1440, "60"},
      {"hh:mm:ss.000", 0.5 + 0.25 / 86400, "12:00:00.250"},
      {"hh:mm:ss.", 0.5, "12:00:00"},
      {"h AM/PM", 0, "12 AM"},
      {"h am/pm", 13.0 / 24, "1 pm"},
      {"h a/p", 23.0 / 24, "11 p"},
      {"mmm-yy", 45000, "Mar-23"},
      {"dddd, d mmmm yyyy", 45000, "Wednesday, 15 March 2023"},
      {"yyyy\\\\mm", 45000, "2023\\03"},
      {"\"week\" d", 45000, "week 15"},
  };
  for (const auto& [f, v, want] : cases) EXPECT_EQ(Fmt(f, v), want) << f;
}

TEST(TExcelMask, DigitPlaceholders) {
  const std::vector<std::tuple<const char*, double, const char*>> cases = {
      {"0.00", 0.125, "0.13"},  // halves round away from zero
      {"0", -0.5, "-1"},       {"??0.0", 1.5, "  1.5"},       {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"0.0%", 0.5, "50.0%"},  {"#,##0,,", 123456789, "123"}, {"(000) 000-0000", 5551234567, "(555) 123-4567"},
  };
  for (const auto& [f, v, want] : cases) EXPECT_EQ(Fmt(f, v), want) << f;
}

}  // namespace
}  // namespace lds
