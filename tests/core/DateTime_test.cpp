/*
 * Checks the date value, a double that counts days from 1899-12-30 with the time of day as its
 * fraction, through encoding, Unix milliseconds, patterns and ISO text. The last two tests turn to
 * the variant, whose array copies must be independent, and to the string list with its line, name
 * and comma forms. The tests build their own values and share no state.
 */
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/SysUtils.h"
#include "core/StringList.h"
#include "core/Variant.h"

using namespace lds;

// Before day 0 the time still counts away from zero: 1899-12-29 06:00 is day -1 and a quarter, so
// -1.25 and not -0.75.
TEST(TDateTime, EncodesAndDecodesAroundTheEpochs) {
  struct Case {
    int y, m, d, h, n, s, ms;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},     {1899, 12, 29, 6, 0, 0, 0, -1.25}, {1970, 1, 1, 0, 0, 0, 0, 25569.0},
      {2000, 2, 29, 12, 0, 0, 0, 36585.5}, {1900, 1, 1, 0, 0, 0, 0, 2.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.value);
    auto p = DecodeDateTime(c.value);
    EXPECT_EQ(p.Year, c.y);
    EXPECT_EQ(p.Month, c.m);
    EXPECT_EQ(p.Day, c.d);
    EXPECT_EQ(p.Hour, c.h);
  }
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  // Thursday is 5 because the count starts with Sunday as 1.
  EXPECT_EQ(DecodeDateTime(25569.0).DayOfWeek, 5);  // Thursday
}

TEST(TDateTime, UnixMillisecondsRoundTrip) {
  for (int64_t ms : {0LL, 1LL, -1LL, 86399999LL, -86400001LL, -2208988800000LL - 123, 1700000000123LL})
    EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(ms)), ms) << ms;
  for (int64_t ms : {INT64_MIN, INT64_MAX}) {
    TDateTime dt = UnixMsToDateTime(ms);  // far out, but defined
    EXPECT_TRUE(std::isfinite(dt));
  }
  // 1e14 days are 8.64e21 milliseconds, more than 64 bits hold, so the call must throw and not
  // wrap.
  EXPECT_THROW(DateTimeToUnixMs(1e14), EConvertError);
  EXPECT_THROW(DecodeDateTime(1e300), EConvertError);
  auto p = DecodeDateTime(UnixMsToDateTime(-1));  // 1969-12-31 23:59:59.999
  EXPECT_EQ(p.Year, 1969);
  EXPECT_EQ(p.MilliSecond, 999);
}

TEST(TDateTime, FormatsPatterns) {
  TDateTime dt = EncodeDateTime(2014, 5, 6, 13, 7, 9, 45);
  // The same mm is the month after yyyy and the minutes after hh.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss:zzz", dt), "2014-05-06 13:07:09:045");
  // The slash stands for the date separator, written as a dash, and am/pm turns hour 13 into 1.
  EXPECT_EQ(FormatDateTime("d/m/yy h:nn am/pm", dt), "6-5-14 1:07 PM");
  EXPECT_EQ(FormatDateTime("dddd mmm 'mm'", dt), "Tuesday May mm");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2014, 5, 6)), "2014-05-06");
}

TEST(TDateTime, IsoTextOfDatesInsideAndOutsideTheFourDigitYears) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {EncodeDateTime(2014, 5, 6, 13, 7, 9, 45), "2014-05-06T13:07:09.045"},
      {EncodeDateTime(1, 1, 1, 0, 0, 0, 0), "0001-01-01T00:00:00.000"},
      {EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999"},
      {UnixMsToDateTime(-1), "1969-12-31T23:59:59.999"},
      {UnixMsToDateTime(int64_t(1) << 53), "287396-10-12T08:59:00.992"},
      {UnixMsToDateTime(-(int64_t(1) << 53)), "-283457-03-21T15:00:59.008"},
      {UnixMsToDateTime(-62167219200000), "0000-01-01T00:00:00.000"},
      {UnixMsToDateTime(-62167219200001), "-001-12-31T23:59:59.999"},
      {UnixMsToDateTime(253402300800000), "10000-01-01T00:00:00.000"},
  };
  // The year is padded to four characters, sign included, so year -1 is -001; longer years widen
  // the text.
  for (const auto& c : cases) {
    std::string text = "at ";
    AppendIsoDateText(text, c.value);
    EXPECT_EQ(text, std::string("at ") + c.text);
    char buf[IsoDateTextBufferSize];
    EXPECT_EQ(std::string(buf, FormatIsoDateText(buf, c.value)), c.text);
  }
}

TEST(Variant, ConvertsAndCopiesArrays) {
  EXPECT_EQ(Variant::FromBool(true).ToString(), "True");
  EXPECT_EQ(Variant::FromDouble(0.5).ToString(), "0.5");
  EXPECT_EQ(Variant::Null().ToString(), "");
  EXPECT_EQ(Variant::FromString("12").ToInt64(), 12);
  EXPECT_EQ(Variant::FromString("2.5E3").ToInt64(), 2500);
  for (const char* text : {"1e30", "-1e19", "nan"})  // beyond 64 bits: no integer, no wrapped value
    EXPECT_THROW(Variant::FromString(text).ToInt64(), EConvertError) << text;
  EXPECT_THROW(Variant::FromString("x").ToDouble(), EConvertError);
  // The bounds arguments are the low bound and the count: 0 and 2 give the high bound 1 checked
  // below.
  Variant a = Variant::CreateArray(varVariant, 0, 2);
  a.ArrayItemsMut()[0] = Variant::FromInt(1);
  Variant b = a;
  b.ArrayItemsMut()[0] = Variant::FromInt(2);
  EXPECT_EQ(a.ArrayItems()[0].ToInt64(), 1);
  EXPECT_EQ(b.ArrayHighBound(), 1);
}

TEST(TStringList, NameValuesTextAndDelimited) {
  TStringList l;
  // CRLF, LF and a lone CR each end a line, and the final break adds no empty fourth line.
  l.SetText("a=1\r\nB=2\nc\r");
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Values("b"), "2");
  l.SetValue("A", "9");
  EXPECT_EQ(l[0], "A=9");
  EXPECT_EQ(l.Text(), "A=9\r\nB=2\r\nc\r\n");
  TStringList d;
  // A doubled quote stands for one quote, and the trailing comma yields an empty fourth item.
  d.SetCommaText("x, \"y z\",\"q\"\"\",");
  ASSERT_EQ(d.Count(), 4);
  EXPECT_EQ(d[1], "y z");
  EXPECT_EQ(d[2], "q\"");
  EXPECT_EQ(d[3], "");
  EXPECT_EQ(d.CommaText(), "x,\"y z\",\"q\"\"\",");
  TStringList s;
  // Sorting ignores case and drops duplicates: "a" equals "A", which leaves A and b.
  s.SetSorted(true);
  s.Add("b");
  s.Add("A");
  s.Add("a");
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s.IndexOf("B"), 1);
}
