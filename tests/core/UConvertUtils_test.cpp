/*
 * Checks the conversion helpers: duration texts and time estimates, date markers in file names,
 * shell dates, field type classes, dialect names and parameter names. The tests run a table of
 * inputs and expected results through the function, with the input in the failure message, and add
 * single checks for errors and special calls. The helpers are called directly, and the tests share
 * no state.
 */
#include "core/UConvertUtils.h"

#include <gtest/gtest.h>

#include "core/SysUtils.h"

using namespace lds;

TEST(UConvertUtils, TimeTexts) {
  // Seconds are rounded after the minutes are split off, with halves going to the even number:
  // 59500 ms shows 60 without a carry into the minutes, and 58500 ms shows 58. Hours may take more
  // than two digits.
  struct Case {
    double ms;
    const char* text;
  } cases[] = {{0, "00:00:00"},
               {3725000, "01:02:05"},
               {59500, "00:00:60"},
               {58500, "00:00:58"},
               {360000000, "100:00:00"},
               {1499, "00:00:01"},
               {61000, "00:01:01"},
               // A negative estimate keeps its sign on the seconds; huge ones stay whole numbers.
               {-1500, "00:00:-02"},
               {-400, "00:00:00"},
               {3.6e24, "1000000000000000000:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(MillisecondsToTimeText(c.ms), c.text) << c.ms;
  // 25 of 100 took 30000 ms, so the other 75 take three times as long. With nothing done or a
  // total of zero there is no rate to go by, and the estimate is 0.
  EXPECT_DOUBLE_EQ(EstimateRemainingTime(25, 100, 30000), 90000);
  EXPECT_DOUBLE_EQ(EstimateRemainingTime(0, 100, 30000), 0);
  EXPECT_DOUBLE_EQ(EstimateRemainingTime(5, 0, 30000), 0);
}

TEST(UConvertUtils, ExpandDateMacros) {
  TDateTime at = EncodeDateTime(2024, 3, 7, 9, 5, 4, 0);
  // A marker stands between two # signs of its own, in either case, so neighbours show a double #.
  // Minutes are mi, as mm is the month, and a single # stays in the name.
  struct Case {
    const char *name, *expected;
  } cases[] = {
      {"out_#yyyy##mm##dd#_#hh##mi##ss#.csv", "out_20240307_090504.csv"},
      {"#YYYY#-#MM#.txt", "2024-03.txt"},
      {"a#b.txt", "a#b.txt"},
      {"plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandDateMacros(c.name, at), c.expected) << c.name;
  EXPECT_EQ(ExpandDateMacros("no markers"), "no markers");
}

TEST(UConvertUtils, ShellDates) {
  // The offset is subtracted to reach UTC: 10:11:12+02:00 becomes 08:11:12, and 23:30 at -0130
  // passes midnight to 01:00 on the 7th. A text without a zone keeps its time, .5 means 500 ms,
  // and the date may stand inside other text.
  struct Case {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"ISODate(\"2014-05-06T10:11:12.123Z\")", EncodeDateTime(2014, 5, 6, 10, 11, 12, 123)},
      {"ISODate(\"2014-05-06T10:11:12+02:00\")", EncodeDateTime(2014, 5, 6, 8, 11, 12, 0)},
      {"ISODate(\"2014-05-06T23:30:00.9870-0130\")", EncodeDateTime(2014, 5, 7, 1, 0, 0, 987)},
      {"ISODate(\"2014-05-06T10:11:12.5Z\")", EncodeDateTime(2014, 5, 6, 10, 11, 12, 500)},
      {"ISODate(\"2014-05-06T10:11:12\")", EncodeDateTime(2014, 5, 6, 10, 11, 12, 0)},
      {"ISODate(\"2014-05-06\")", EncodeDate(2014, 5, 6)},
      {"{d: ISODate(\"2014-05-06T10:11:12Z\")}", EncodeDateTime(2014, 5, 6, 10, 11, 12, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIsoDateText(c.text), c.expected) << c.text;
  EXPECT_THROW(ParseIsoDateText("ISODate(\"yyyy-05-06\")"), EConvertError);
  EXPECT_THROW(ParseIsoDateText("ISODate(\"2014-02-30\")"), EConvertError);
  EXPECT_THROW(ParseIsoDateText("ISODate(\"2014-05-06T10:11:12+25:00\")"), EConvertError);
  // A date holds milliseconds: digits past them are refused, not cut, and the first is found.
  size_t finerAt = 0;
  EXPECT_THROW(ParseIsoDateText("ISODate(\"2014-05-06T10:11:12.12305Z\")", &finerAt), EConvertError);
  // The date starts at 9 and the point is at 28, so 29 to 31 are the milliseconds and 32 is the
  // first digit past them. The extra digits 05 are not all zero, unlike the accepted .9870 above.
  EXPECT_EQ(finerAt, 32u);
  EXPECT_EQ(ParseIsoDateText("ISODate(\"2014-05-06T10:11:12.123Z\")", &finerAt),
            EncodeDateTime(2014, 5, 6, 10, 11, 12, 123));
  // Success overwrites the position left by the refused call, so one variable serves several
  // calls.
  EXPECT_EQ(finerAt, std::string_view::npos);
}

TEST(UConvertUtils, FieldTypeClasses) {
  // A type may belong to no class at all: ftString does not, nor do ftFMTBcd, ftLongWord, ftByte,
  // ftExtended and ftSingle, so a caller cannot take "not numeric" to mean text.
  struct Case {
    TFieldType type;
    bool binary, textBlob, dateTime, numeric;
  } cases[] = {
      {ftString, false, false, false, false},   {ftInteger, false, false, false, true},
      {ftSmallint, false, false, false, true},  {ftWord, false, false, false, true},
      {ftFloat, false, false, false, true},     {ftCurrency, false, false, false, true},
      {ftBCD, false, false, false, true},       {ftAutoInc, false, false, false, true},
      {ftLargeint, false, false, false, true},  {ftShortint, false, false, false, true},
      {ftFMTBcd, false, false, false, false},   {ftLongWord, false, false, false, false},
      {ftByte, false, false, false, false},     {ftExtended, false, false, false, false},
      {ftSingle, false, false, false, false},   {ftVarBytes, true, false, false, false},
      {ftBlob, true, false, false, false},      {ftGraphic, true, false, false, false},
      {ftOraBlob, true, false, false, false},   {ftMemo, false, true, false, false},
      {ftFmtMemo, false, true, false, false},   {ftOraClob, false, true, false, false},
      {ftWideMemo, false, true, false, false},  {ftDate, false, false, true, false},
      {ftTime, false, false, true, false},      {ftDateTime, false, false, true, false},
      {ftTimeStamp, false, false, true, false}, {ftTimeStampOffset, false, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBinaryFieldType(c.type), c.binary) << int(c.type);
    EXPECT_EQ(IsTextBlobFieldType(c.type), c.textBlob) << int(c.type);
    // Blob has no column of its own because it is the union of the binary and text blob classes.
    EXPECT_EQ(IsBlobFieldType(c.type), c.binary || c.textBlob) << int(c.type);
    EXPECT_EQ(IsDateTimeFieldType(c.type), c.dateTime) << int(c.type);
    EXPECT_EQ(IsNumericFieldType(c.type), c.numeric) << int(c.type);
  }
  // The numbering the session and workbook layers rely on.
  EXPECT_EQ(int(ftString), 1);
  EXPECT_EQ(int(ftDateTime), 11);
  EXPECT_EQ(int(ftMemo), 16);
  EXPECT_EQ(int(ftTimeStamp), 36);
}

TEST(UConvertUtils, DialectNames) {
  // Known names are found in any case and with text around them, as in "sql SERVER 2012"; Oracle,
  // Access and DB2 come out as they went in.
  struct Case {
    const char *provider, *prefix;
  } cases[] = {{"PostgreSQL", "Postgres"}, {"Microsoft SQL Server", "MsSql"},
               {"MYSQL", "Mysql"},         {"SQLite3", "Sqlite"},
               {"dBase DBF", "DBF"},       {"Oracle", "Oracle"},
               {"Access", "Access"},       {"DB2", "DB2"}};
  for (const auto& c : cases) EXPECT_EQ(GetDialectPrefix(c.provider), c.prefix) << c.provider;
  // The result is a unit and a class name joined by a point, U and T each followed by the same
  // prefix and suffix.
  EXPECT_EQ(GetDialectClassName("sql SERVER 2012", "DBHelper"), "UMsSqlDBHelper.TMsSqlDBHelper");
  EXPECT_EQ(GetDialectClassName("Oracle", "DateFormatParser"), "UOracleDateFormatParser.TOracleDateFormatParser");
}

TEST(UConvertUtils, ColumnToParamName) {
  std::string letters40(40, 'q');
  // The result is p_, at most 26 characters of the column name, and _0, so 30 characters at the
  // most. Spaces and special characters become one underscore each, line breaks are dropped, and a
  // slash ends the name: "order date/time" keeps order_date, and "/x" keeps nothing.
  struct Case {
    std::string column, param;
  } cases[] = {
      {"order date/time", "p_order_date_0"},
      {letters40, "p_" + std::string(26, 'q') + "_0"},
      {"a.b-c:d\"e\\f?g|h`i~j!k@l#m$n%o^p&q*r(s)t[u]v<w>x'y", "p_a_b_c_d_e_f_g_h_i_j_k_l_m__0"},
      {"x .-:\"\\?|`~!@#$%^&*()[]<>'", "p_x" + std::string(25, '_') + "_0"},
      {"line\r\nbreak", "p_linebreak_0"},
      {"", "p__0"},
      {"/x", "p__0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnToParamName(c.column), c.param) << c.column;
}
