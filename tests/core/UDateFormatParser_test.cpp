/*
 * Tests the parser that detects formats, cleans date texts for a database dialect and turns them
 * into date-time values. Init() must run after construction, because it fills the lookup tables
 * through virtual methods of the final class. The cleaning steps take no arguments: they read
 * CurrentFormat and rewrite Value, so their order matters and a test has to set both fields first.
 * ConvertDateText drives those steps for a dialect, while StrToDateTimeByFormat reads a value
 * directly by a format's pattern. Most tests use either the small dialect below or the plain base
 * class.
 */
#include "core/UDateFormatParser.h"

#include <gtest/gtest.h>

#include "core/SysUtils.h"

using namespace lds;

namespace {

// A small dialect: runs of "f" become "FF", it rewrites "yyyymmdd" itself, and its cleaning steps
// are those of the text-literal dialects.
class TTestDateFormatParser : public TDateFormatParser {
public:
  // Counts calls of NormalizeValue, so that a test can tell whether a value reached the dialect at
  // all.
  int NormalizeCalls = 0;
  const char* ClassName() const override { return "TTestDateFormatParser"; }
  void InitConvertibleFormats() override { convertibleFormats_.Add("yyyymmdd"); }
  void ConvertByKnownFormat() override {
    // The length check keeps substr from cutting up a value that does not have the shape of its
    // format. 20140506 is split at 4 and 6 into 2014-05-06.
    if (CurrentFormat == "yyyymmdd" && Value.size() == 8)
      Value = Value.substr(0, 4) + "-" + Value.substr(4, 2) + "-" + Value.substr(6, 2);
  }
  // Each step works on what the previous one left in Value. ISODate("2014-05-06T10:11:12.123Z") is
  // first unwrapped, because until then the text ends in a quote and a bracket rather than in Z.
  // Then the Z goes, then .123, and last the T becomes a blank, which gives 2014-05-06 10:11:12.
  void NormalizeValue() override {
    ++NormalizeCalls;
    TranslateMonthNames();
    TranslateAmPm();
    UnwrapIsoDate();
    StripTimeZone();
    RemoveTrailingZ();
    StripFraction();
    ReplaceTWithSpace();
    StripWeekday();
  }
  // The inner loop moves i to the last "f" of a run, so a run of any length yields one "FF": both
  // ss.f and ss.fffffffff become ss.FF. Several table formats therefore end up with the same
  // dialect name.
  std::string TranslateFormat(const std::string& format) override {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
      if (format[i] != 'f') {
        out += format[i];
        continue;
      }
      out += "FF";
      while (i + 1 < format.size() && format[i + 1] == 'f') ++i;
    }
    return out;
  }
  // Replaces the parser's own translator, so tests can use other locale words without touching the
  // locale of the machine.
  void UseTranslator(TDateLocaleTranslator t) { translator_ = std::make_unique<TDateLocaleTranslator>(std::move(t)); }
};

// Init() is a separate call because a virtual call made inside a base constructor would not reach
// the overrides of this subclass.
std::unique_ptr<TTestDateFormatParser> NewTestParser() {
  auto p = std::make_unique<TTestDateFormatParser>();
  p->Init();
  return p;
}

// The base class leaves format names as they are, so its dialect names equal the table names and
// none of them merge.
std::unique_ptr<TDateFormatParser> NewBaseParser() {
  auto p = std::make_unique<TDateFormatParser>();
  p->Init();
  return p;
}

TSampleRows Rows(std::initializer_list<std::vector<std::string>> rows) {
  TSampleRows out;
  for (const auto& r : rows) out.emplace_back(r);
  return out;
}

}  // namespace

TEST(TDateFormatParser, InitBuildsTablesThroughTheFinalClass) {
  TTestDateFormatParser parser;
  // Using the parser before Init() raises an exception instead of working with empty tables.
  EXPECT_THROW(parser.ConvertDateText("20140506", "yyyymmdd"), Exception);  // constructor alone is not enough
  parser.Init();
  EXPECT_EQ(parser.TokenRegexes().Count(), 14);
  EXPECT_EQ(parser.FormatRegexes().Count(), 88);
  // The lookup ignores case. Each token of the name became one capture group between literal
  // dashes, anchored at both ends. Month 13 fits no alternative of the middle group, which is why
  // 2014-13-06 goes undetected.
  EXPECT_EQ(*parser.FormatRegexes().Find("YYYY-MM-DD"), R"(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])$)");
  // This pattern is an upper-case prefix with no end anchor. It relies on the detector
  // upper-casing the value first.
  EXPECT_EQ(*parser.FormatRegexes().Find("ISODate"), "^ISODATE");
  // The subclass's TranslateFormat made the keys and InitConvertibleFormats its list.
  EXPECT_EQ(*parser.DialectFormats().Find("yyyy-mm-dd hh24:mi:ss.FFTZR"), "yyyy-mm-dd hh24:mi:ss.ffffffTZR");
  EXPECT_EQ(parser.ConvertibleFormats().Items(), std::vector<std::string>{"yyyymmdd"});
  // Formats written alike share one key: the first one's place, the last one's value.
  const int shared = parser.DialectFormats().IndexOf("yyyy-mm-dd hh24:mi:ss.FF");
  EXPECT_EQ(shared, parser.DialectFormats().IndexOf("yyyy-mm-dd hh24:mi:ss") + 3);  // rows 19, 20, 21, then 22
  // Six table formats, with 1, 2, 3, 6, 7 and 9 fraction digits, collapse into this key, and the
  // nine-digit one comes last in the table.
  EXPECT_EQ(parser.DialectFormats().Value(shared), "yyyy-mm-dd hh24:mi:ss.fffffffff");
  EXPECT_LT(parser.DialectFormats().Count(), 88);
  ASSERT_EQ(parser.FormatNames().Count(), parser.DialectFormats().Count() + 1);
  EXPECT_EQ(parser.FormatNames()[0], "Auto Detect");
  EXPECT_EQ(parser.FormatNames()[1], "dd/mon/yyyy:hh24:mi:ss TZR");
  EXPECT_EQ(parser.ConvertDateText("20140506", "yyyymmdd"), "2014-05-06");

  auto base = NewBaseParser();
  EXPECT_EQ(base->DialectFormats().Count(), 88);
  EXPECT_TRUE(base->ConvertibleFormats().Empty());
  EXPECT_EQ(base->FormatNames().Count(), 89);
}

TEST(TDateFormatParser, DetectsValuesAndDefaults) {
  auto parser = NewTestParser();
  EXPECT_EQ(parser->GetDefaultFormat(), "yyyy-mm-dd hh24:mi:ss");
  EXPECT_EQ(parser->DetectFormat("2014-05-06 10:11:12.123"), "yyyy-mm-dd hh24:mi:ss.FF");
  // DetectFormat falls back to the default format, while DetectValueFormat below reports the
  // failure to its caller.
  EXPECT_EQ(parser->DetectFormat("not a date"), "yyyy-mm-dd hh24:mi:ss");
  EXPECT_EQ(parser->DetectValueFormat("not a date"), "Cannot Detect");
  // ISODate names a wrapper rather than a layout, so it is replaced by the full ISO layout in the
  // dialect's spelling. Other names pass through unchanged.
  EXPECT_EQ(parser->GetIsoAwareDialectFormat("isodate"), "yyyy-mm-ddThh24:mi:ss.FFTZR");
  EXPECT_EQ(parser->GetIsoAwareDialectFormat("yyyy-mm-dd"), "yyyy-mm-dd");
  EXPECT_EQ(parser->GetSqlDateFormat("yyyy-mm-dd", ftDateTime), "yyyy-mm-dd");
}

// The last non-empty cell of the column decides, and rows too short to have the column are
// skipped. DetectColumnFormat answers "CANNOT DETECT" in capitals when it finds no value to look
// at and "Cannot Detect" when the value fits no format. DetectColumnFormatOrDefault also skips
// N/A, returns the dialect's name and uses the default where nothing is found. It does not go back
// to an earlier date when the last value is "soon".
TEST(TDateFormatParser, DetectsColumns) {
  auto parser = NewTestParser();
  const struct {
    const char* name;
    TSampleRows rows;
    int index;
    const char* column;     // DetectColumnFormat
    const char* orDefault;  // DetectColumnFormatOrDefault
  } cases[] = {
      {"no rows", {}, 0, "CANNOT DETECT", "yyyy-mm-dd hh24:mi:ss"},
      {"no such column", Rows({{"2014-05-06"}}), 1, "CANNOT DETECT", "yyyy-mm-dd hh24:mi:ss"},
      {"negative index", Rows({{"2014-05-06"}}), -1, "CANNOT DETECT", "yyyy-mm-dd hh24:mi:ss"},
      {"all empty", Rows({{""}, {""}}), 0, "CANNOT DETECT", "yyyy-mm-dd hh24:mi:ss"},
      {"all N/A", Rows({{"N/A"}, {"n/a"}}), 0, "Cannot Detect", "yyyy-mm-dd hh24:mi:ss"},
      {"last value decides", Rows({{"03/04/2014"}, {""}, {"25/04/2014"}, {""}}), 0, "dd/mm/yyyy", "dd/mm/yyyy"},
      {"N/A after a date", Rows({{"2014-05-06"}, {"N/A"}}), 0, "Cannot Detect", "yyyy-mm-dd"},
      {"last matches nothing", Rows({{"2014-05-06"}, {"soon"}}), 0, "Cannot Detect", "yyyy-mm-dd hh24:mi:ss"},
      {"translated", Rows({{"x", "2014-05-06 10:11:12.5"}}), 1, "yyyy-mm-dd hh24:mi:ss.f", "yyyy-mm-dd hh24:mi:ss.FF"},
      {"short later row", Rows({{"a", "2014-05-06"}, {"b"}}), 1, "yyyy-mm-dd", "yyyy-mm-dd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parser->DetectColumnFormat(c.rows, c.index), c.column) << c.name;
    EXPECT_EQ(parser->DetectColumnFormatOrDefault(c.rows, c.index), c.orDefault) << c.name;
  }
}

// Runs each step alone through a member pointer. Steps driven by a format marker must leave the
// value untouched when CurrentFormat lacks that marker, which the "not in format" cases check.
// Excel serials count days from 1899-12-30, so 43000.25 is 2017-09-22 plus a quarter of a day,
// 06:00:00.
TEST(TDateFormatParser, ValueSteps) {
  using Step = void (TDateFormatParser::*)();
  const struct {
    const char* name;
    Step step;
    const char* format;
    const char* value;
    const char* expected;
  } cases[] = {
      {"fraction", &TDateFormatParser::StripFraction, "yyyy-mm-dd hh24:mi:ss.fff", "2014-05-06 10:11:12.123",
       "2014-05-06 10:11:12"},
      {"fraction before AM", &TDateFormatParser::StripFraction, "mon dd yyyy hh:mi:ss:fffAM",
       "May 06 2014 10:11:12:123PM", "May 06 2014 10:11:12PM"},
      // Removed where it matched, not at an equal text earlier in the value.
      {"fraction equal to a date part", &TDateFormatParser::StripFraction, "yyyy-mm-dd hh24:mi:ss.ff",
       "2014.05.06 10:11:12.05", "2014.05.06 10:11:12"},
      {"fraction not in format", &TDateFormatParser::StripFraction, "yyyy-mm-dd hh24:mi:ss", "2014-05-06 10:11:12",
       "2014-05-06 10:11:12"},
      {"zone", &TDateFormatParser::StripTimeZone, "yyyy-mm-dd hh24:mi:ssTZR", "2014-05-06 10:11:12+02:00",
       "2014-05-06 10:11:12"},
      {"zone after GMT", &TDateFormatParser::StripTimeZone, "dy mon dd yyyy hh24:mi:ss GMTTZR",
       "Tue May 06 2014 10:11:12 GMT+0200", "Tue May 06 2014 10:11:12 "},
      {"zone not in format", &TDateFormatParser::StripTimeZone, "yyyy-mm-dd hh24:mi:ss", "2014-05-06 10:11:12+02",
       "2014-05-06 10:11:12+02"},
      {"iso date", &TDateFormatParser::UnwrapIsoDate, "ISODate", "ISODate(\"2014-05-06T10:11:12.123Z\")",
       "2014-05-06T10:11:12.123Z"},
      {"iso date any case", &TDateFormatParser::UnwrapIsoDate, "ISODate", "isodate(\"2014-05-06T10:11:12Z\")",
       "2014-05-06T10:11:12Z"},
      {"iso date without wrapper", &TDateFormatParser::UnwrapIsoDate, "ISODate", "2014-05-06", "2014-05-06"},
      {"T", &TDateFormatParser::ReplaceTWithSpace, "yyyy-mm-ddThh24:mi:ss", "2014-05-06T10:11:12T",
       "2014-05-06 10:11:12T"},
      {"Z", &TDateFormatParser::RemoveTrailingZ, "yyyy-mm-ddThh24:mi:ssZ", "2014-05-06T10:11:12Z",
       "2014-05-06T10:11:12"},
      {"no Z", &TDateFormatParser::RemoveTrailingZ, "yyyy-mm-dd", "2014-05-06", "2014-05-06"},
      {"weekday with comma", &TDateFormatParser::StripWeekday, "dy, dd mon yyyy", "Tue, 06 May 2014", "06 May 2014"},
      {"weekday with blank", &TDateFormatParser::StripWeekday, "dy mon dd hh24:mi:ss TZR yyyy",
       "Tue May 06 10:11:12 +0200 2014", "May 06 10:11:12 +0200 2014"},
      {"weekday marker missing", &TDateFormatParser::StripWeekday, "dy, dd mon yyyy", "06 May 2014", "06 May 2014"},
      {"month numbers", &TDateFormatParser::MonthNamesToNumbers, "dd mon yyyy", "06 May 2014", "06 5 2014"},
      {"month numbers not in format", &TDateFormatParser::MonthNamesToNumbers, "dd mm yyyy", "06 May 2014",
       "06 May 2014"},
      {"excel time", &TDateFormatParser::ConvertExcelSerial, "Excel Time", "0.5", "12:00:00"},
      {"excel zero", &TDateFormatParser::ConvertExcelSerial, "Excel Time", "0", "00:00:00"},
      {"excel date", &TDateFormatParser::ConvertExcelSerial, "Excel Date", "43000", "2017-09-22"},
      {"excel date-time", &TDateFormatParser::ConvertExcelSerial, "Excel DateTime", "43000.25", "2017-09-22 06:00:00"},
      {"excel whole with point", &TDateFormatParser::ConvertExcelSerial, "Excel DateTime", "43000.0",
       "2017-09-22 00:00:00"},
      {"excel not a number", &TDateFormatParser::ConvertExcelSerial, "Excel Date", "soon", "soon"},
  };
  auto parser = NewBaseParser();
  for (const auto& c : cases) {
    // One parser serves the whole table, so both fields are set anew to remove what the previous
    // step left.
    parser->CurrentFormat = c.format;
    parser->Value = c.value;
    (parser.get()->*c.step)();
    EXPECT_EQ(parser->Value, c.expected) << c.name;
  }
}

// The valid days run from -693593, which is 0001-01-01, to 2958465, which is 9999-12-31. Values
// outside that range, and "nan", must raise an error that quotes the value.
TEST(TDateFormatParser, ExcelSerialOutOfRangeRaises) {
  const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {"3000000", "'3000000' is not a valid date and time"},
      {"-700000", "'-700000' is not a valid date and time"},
      {"1E20", "'1E20' is not a valid date and time"},
      {"2958466", "'2958466' is not a valid date and time"},  // the day after 9999-12-31
      {"nan", "'NAN' is not a valid date and time"},
  };
  auto parser = NewBaseParser();
  for (const auto& c : cases) {
    parser->Value = c.value;
    // Stays empty if nothing is thrown, so a missing exception fails the comparison below.
    std::string message;
    try {
      parser->ConvertExcelSerial();
    } catch (const EConvertError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.value;
  }
  // The upper limit applies to the day: noon on the last day is still accepted.
  parser->Value = "2958465.5";
  parser->ConvertExcelSerial();
  EXPECT_EQ(parser->Value, "9999-12-31 12:00:00");
  parser->Value = "-693593";
  parser->ConvertExcelSerial();
  EXPECT_EQ(parser->Value, "00:00:00");  // below 1: the time of day
}

// Once a locale word has been found, its format goes on a list, and later values in that format
// count as carrying such words without being searched again.
TEST(TDateFormatParser, LocaleWordsAreTranslatedAndRemembered) {
  auto parser = NewTestParser();
  parser->UseTranslator(TDateLocaleTranslator(
      {"vorm.", "nachm."}, {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"}));
  parser->CurrentFormat = "mm/dd/yyyy hh:mi:ss AM";
  parser->Value = "05/06/2014 10:11:12 nachm.";
  parser->TranslateAmPm();
  EXPECT_EQ(parser->Value, "05/06/2014 10:11:12 PM");
  EXPECT_EQ(parser->AmPmFormats().Count(), 1);
  parser->Value = "05/06/2014 10:11:12";  // the format is known to carry locale words now
  EXPECT_TRUE(parser->IsAmPmFormat());
  parser->CurrentFormat = "dd mon yyyy";
  parser->Value = "06 Mai 2014";
  parser->TranslateMonthNames();
  EXPECT_EQ(parser->Value, "06 may 2014");
  EXPECT_EQ(parser->MonthNameFormats().Count(), 1);
  parser->DetectValueFormat("2014-05-06");  // empties both lists
  EXPECT_TRUE(parser->AmPmFormats().Empty());
  EXPECT_TRUE(parser->MonthNameFormats().Empty());
  parser->CurrentFormat = "yyyy-mm-dd";  // no AM in the format: nothing to translate
  parser->Value = "2014-05-06 nachm.";
  EXPECT_FALSE(parser->IsAmPmFormat());
}

TEST(TDateFormatParser, ConvertDateText) {
  auto parser = NewTestParser();
  EXPECT_EQ(parser->ConvertDateText("", "detect per record"), "");
  EXPECT_EQ(parser->NormalizeCalls, 0);  // an empty value never reaches the dialect

  // Covers the ways a format is resolved: detected from the value, looked up by its dialect name,
  // or kept as given when unknown. The dialect name with "FF" resolves to the nine-digit table
  // format, since that one holds the shared key, and .123 is still stripped under it. In the first
  // case the month is translated, then the zone and the weekday are removed.
  const struct {
    const char* value;
    const char* format;
    const char* current;
    const char* expected;
  } cases[] = {
      {"Tue, 06 May 2014 10:11:12 +0200", "Detect Per Record", "dy, dd mon yyyy hh24:mi:ss TZR",
       "06 may 2014 10:11:12"},
      {"ISODate(\"2014-05-06T10:11:12.123Z\")", "detect per record", "ISODate", "2014-05-06 10:11:12"},
      {"2014-05-06 10:11:12.123", "yyyy-mm-dd hh24:mi:ss.FF", "yyyy-mm-dd hh24:mi:ss.fffffffff", "2014-05-06 10:11:12"},
      {"20140506", "detect per record", "yyyymmdd", "2014-05-06"},
      {"43000.25", "Excel DateTime", "Excel DateTime", "2017-09-22 06:00:00"},
      {"0.5", "detect per record", "Excel Time", "12:00:00"},
      {"06/05/2014", "my own format", "my own format", "06/05/2014"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parser->ConvertDateText(c.value, c.format), c.expected) << c.value;
    EXPECT_EQ(parser->CurrentFormat, c.current) << c.value;
    // GivenFormat keeps the caller's text, even where CurrentFormat holds the resolved name.
    EXPECT_EQ(parser->GivenFormat, c.format) << c.value;
  }
  // One call for each case, including the Excel values and the unknown format.
  EXPECT_EQ(parser->NormalizeCalls, static_cast<int>(std::size(cases)));
}

// Parts missing from the format get defaults: a time alone falls on 1900-01-01 and a month alone
// on day 1. Two-digit years belong to the 2000s, so 99 is 2099. With a PM marker 01 becomes 13 and
// 12 stays 12, while 12 AM becomes 0. Fractions are filled up or cut to three digits without
// rounding: .5 is 500 ms and .987654321 is 987 ms. An Excel time is a serial below 1 and so keeps
// day zero, 1899-12-30.
TEST(TDateFormatParser, StrToDateTimeByFormat) {
  const struct {
    const char* value;
    const char* format;
    int y, m, d, h, n, s, ms;
  } cases[] = {
      {"2014-05-06 10:11:12", "yyyy-mm-dd hh24:mi:ss", 2014, 5, 6, 10, 11, 12, 0},
      {"03/04/2014", "mm/dd/yyyy", 2014, 3, 4, 0, 0, 0, 0},
      {"2014-05-06\n", "yyyy-mm-dd", 2014, 5, 6, 0, 0, 0, 0},  // "$" accepts a final line break
      {"2014-05-06 10:11:12+02:00", "yyyy-mm-dd hh24:mi:ssTZR", 2014, 5, 6, 10, 11, 12, 0},  // offset not applied
      {"Tue May 06 10:11:12 +0200 2014", "dy mon dd hh24:mi:ss TZR yyyy", 2014, 5, 6, 10, 11, 12, 0},
      {"06 May 2014", "dd mon yyyy", 2014, 5, 6, 0, 0, 0, 0},
      {"06-May-14", "dd-mon-yy", 2014, 5, 6, 0, 0, 0, 0},
      {"990512", "yymmdd", 2099, 5, 12, 0, 0, 0, 0},
      {"201405", "yyyymm", 2014, 5, 1, 0, 0, 0, 0},
      {"10:11:12", "hh24:mi:ss", 1900, 1, 1, 10, 11, 12, 0},
      {"14-05-06 10:11", "dd-mm-yy hh24:mi", 2014, 5, 6, 10, 11, 0, 0},
      // Twelve-hour clock.
      {"05/06/2014 01:11:12 PM", "mm/dd/yyyy hh:mi:ss AM", 2014, 5, 6, 13, 11, 12, 0},
      {"05/06/2014 12:11:12 PM", "mm/dd/yyyy hh:mi:ss AM", 2014, 5, 6, 12, 11, 12, 0},
      {"05/06/2014 12:11:12 AM", "mm/dd/yyyy hh:mi:ss AM", 2014, 5, 6, 0, 11, 12, 0},
      {"05/06/2014 11:11:12 AM", "mm/dd/yyyy hh:mi:ss AM", 2014, 5, 6, 11, 11, 12, 0},
      {"2014-05-06 PM 03:04:05", "yyyy-mm-dd AM hh:mi:ss", 2014, 5, 6, 15, 4, 5, 0},
      // Fraction digits: the first three as milliseconds, whatever their count.
      {"2014-05-06 10:11:12.5", "yyyy-mm-dd hh24:mi:ss.f", 2014, 5, 6, 10, 11, 12, 500},
      {"2014-05-06 10:11:12.12", "yyyy-mm-dd hh24:mi:ss.ff", 2014, 5, 6, 10, 11, 12, 120},
      {"2014-05-06 10:11:12.123", "yyyy-mm-dd hh24:mi:ss.fff", 2014, 5, 6, 10, 11, 12, 123},
      {"2014-05-06 10:11:12.123456", "yyyy-mm-dd hh24:mi:ss.ffffff", 2014, 5, 6, 10, 11, 12, 123},
      {"2014-05-06 10:11:12.1234567", "yyyy-mm-dd hh24:mi:ss.fffffff", 2014, 5, 6, 10, 11, 12, 123},
      {"2014-05-06 10:11:12.987654321", "yyyy-mm-dd hh24:mi:ss.fffffffff", 2014, 5, 6, 10, 11, 12, 987},
      {"2014-05-06 10:11:12.1234567 +02:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR", 2014, 5, 6, 10, 11, 12, 123},
      {"May 06 2014 10:11:12:045PM", "mon dd yyyy hh:mi:ss:fffAM", 2014, 5, 6, 22, 11, 12, 45},
      // Excel serial numbers are read as such.
      {"43000.25", "Excel DateTime", 2017, 9, 22, 6, 0, 0, 0},
      {"43000", "Excel Date", 2017, 9, 22, 0, 0, 0, 0},
      {"0.5", "Excel Time", 1899, 12, 30, 12, 0, 0, 0},
  };
  auto parser = NewBaseParser();
  for (const auto& c : cases) {
    const auto dt = parser->StrToDateTimeByFormat(c.value, c.format);
    // Must stop the test on failure, because the next statement dereferences the optional.
    ASSERT_TRUE(dt.has_value()) << c.value;
    // Comparing one formatted text checks seven parts at once. In this mask "nn" stands for
    // minutes, as "mm" is the month.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", *dt),
              Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", c.y, c.m, c.d, c.h, c.n, c.s, c.ms))
        << c.value;
  }
}

// Two kinds of failure are kept apart: a value that does not fit the pattern gives an empty
// result, while one that fits but names an impossible date or time raises EConvertError.
TEST(TDateFormatParser, StrToDateTimeByFormatReportsMismatchAndRaisesOnBadParts) {
  auto parser = NewBaseParser();
  const struct {
    const char* value;
    const char* format;
  } mismatches[] = {
      {"2014-05-06 10:11:12", "yyyy-mm-dd"},
      {" 2014-05-06", "yyyy-mm-dd"},  // the value is not trimmed
      {"2014-05-06", "no such format"},
      {"", "yyyy-mm-dd"},
      {"soon", "Excel Date"},
      {"3000000", "Excel Date"},                         // more digits than a serial date has
      {"ISODate(\"2014-05-06T10:11:12Z\")", "ISODate"},  // the pattern is upper case, the value is not
  };
  for (const auto& c : mismatches)
    EXPECT_FALSE(parser->StrToDateTimeByFormat(c.value, c.format).has_value()) << c.value;

  // The patterns check each part alone, so day 30 passes although February has no such day, and
  // hour 24 passes as two digits.
  const struct {
    const char* value;
    const char* format;
  } bad[] = {
      {"2014-02-30", "yyyy-mm-dd"},
      {"2014-05-06 24:00:00", "yyyy-mm-dd hh24:mi:ss"},
      {"13:00:00 PM", "hh24:mi:ss AM"},
  };
  for (const auto& c : bad) EXPECT_THROW(parser->StrToDateTimeByFormat(c.value, c.format), EConvertError) << c.value;
}

TEST(TDateFormatParser, ReadsDateTextParts) {
  auto parser = NewBaseParser();
  TDateTextParts parts;
  ASSERT_TRUE(parser->ReadDateTextParts("Tue, 06 May 2014 10:11:12 +0230", "dy, dd mon yyyy hh24:mi:ss TZR", parts));
  EXPECT_EQ(parts.Year, "2014");
  // The month name was turned into a number without a leading zero, whereas the day keeps its
  // digits as written.
  EXPECT_EQ(parts.Month, "5");
  EXPECT_EQ(parts.Day, "06");
  EXPECT_EQ(parts.Hour, "10");  // the zone's hour and minutes are not the time
  EXPECT_EQ(parts.Minute, "11");
  EXPECT_EQ(parts.Second, "12");
  EXPECT_EQ(parts.Fraction, "");
  // The pattern has to cover the format as a whole: a date without the required time is refused.
  EXPECT_FALSE(parser->ReadDateTextParts("2014-05-06", "yyyy-mm-dd hh24:mi", parts));
}

// Creation by registered name must hand back a parser that is ready for use. The test does not
// call Init() itself, yet the subclass's list of convertible formats is filled and a conversion
// works.
TEST(TDateFormatParser, CreatedByNameIsReady) {
  TRttiUtil::RegisterClassType<TTestDateFormatParser>("UTestDateFormatParser.TTestDateFormatParser");
  auto parser = TRttiUtil::CreateObjectAs<TDateFormatParser>("UTestDateFormatParser.TTestDateFormatParser");
  ASSERT_TRUE(parser->Initialized());
  EXPECT_STREQ(parser->ClassName(), "TTestDateFormatParser");
  EXPECT_EQ(parser->ConvertibleFormats().Items(), std::vector<std::string>{"yyyymmdd"});
  EXPECT_EQ(parser->ConvertDateText("20140506", "detect per record"), "2014-05-06");
}
