/*
 * Tests the translator that finds AM/PM words and month names of a locale in a date text and
 * replaces them with English words or month numbers. The two Has methods search for the locale's
 * own words, while the other methods return a changed copy of the text.
 */
#include "core/UDateLocaleTranslator.h"

#include <gtest/gtest.h>

using namespace lds;

namespace {
TDateLocaleTranslator GermanTranslator() {
  return TDateLocaleTranslator({"vorm.", "nachm."},
                               {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"});
}
}  // namespace

TEST(TDateLocaleTranslator, EnglishSettings) {
  TDateLocaleTranslator t;
  EXPECT_EQ(t.AmPmStrings[0], "AM");
  EXPECT_EQ(t.AmPmStrings[1], "PM");
  EXPECT_EQ(t.LocaleMonthNames[0], "Jan");
  EXPECT_EQ(t.LocaleMonthNames[11], "Dec");
  EXPECT_EQ(t.MonthNamesToNumbers("12 Jan 2014"), "12 1 2014");
  // MonthNamesToNumbers also lower-cases the rest of the text, so PM comes back as pm. The number
  // has no leading zero.
  EXPECT_EQ(t.MonthNamesToNumbers("May 06, 2014 10:11 PM"), "5 06, 2014 10:11 pm");
  EXPECT_EQ(t.TranslateMonthNames("06 May 2014"), "06 may 2014");
  EXPECT_TRUE(t.HasLocaleMonthName("06 Dec 2014"));
  EXPECT_FALSE(t.HasLocaleMonthName("06 DEC 2014"));  // case-sensitive
  EXPECT_TRUE(t.HasLocaleAmPm("10:11 PM"));
  EXPECT_FALSE(t.HasLocaleAmPm("10:11 pm"));
}

TEST(TDateLocaleTranslator, LocaleWordsBecomeEnglish) {
  const TDateLocaleTranslator t = GermanTranslator();
  const struct {
    const char* value;
    const char* amPm;
    const char* months;
    const char* numbers;
  } cases[] = {
      {"06 Mai 2014 10:11 nachm.", "06 Mai 2014 10:11 PM", "06 may 2014 10:11 nachm.", "06 5 2014 10:11 nachm."},
      {"01 Mär 2014 vorm.", "01 Mär 2014 AM", "01 mar 2014 vorm.", "01 3 2014 vorm."},
      {"Dez Dez", "Dez Dez", "dec Dez", "12 dez"},  // first occurrence only
      {"2014-05-06", "2014-05-06", "2014-05-06", "2014-05-06"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.TranslateAmPm(c.value), c.amPm) << c.value;
    EXPECT_EQ(t.TranslateMonthNames(c.value), c.months) << c.value;
    EXPECT_EQ(t.MonthNamesToNumbers(c.value), c.numbers) << c.value;
  }
  EXPECT_TRUE(t.HasLocaleAmPm("10:11 vorm."));
  // English PM is not one of this locale's words.
  EXPECT_FALSE(t.HasLocaleAmPm("10:11 PM"));
  EXPECT_TRUE(t.HasLocaleMonthName("06 Okt 2014"));
}

// An empty search text would be found at the start of any string, so empty locale words must be
// skipped. English month names still become numbers without any locale names.
TEST(TDateLocaleTranslator, EmptyLocaleTextsOccurNowhere) {
  const TDateLocaleTranslator t({"", ""}, {"", "", "", "", "", "", "", "", "", "", "", ""});
  EXPECT_FALSE(t.HasLocaleAmPm("10:11"));
  EXPECT_FALSE(t.HasLocaleMonthName("06 May 2014"));
  EXPECT_EQ(t.TranslateAmPm("10:11"), "10:11");
  EXPECT_EQ(t.MonthNamesToNumbers("06 May 2014"), "06 5 2014");
}
