/*
 * Checks that the detector maps a text value to the name of the first row in its format table
 * whose pattern fits. Detection is a walk through an ordered table, so several shapes can fit one
 * value and the row order decides which name comes out. The first test ties the table to a
 * parallel list of sample values, position by position. The second covers ties between rows, quote
 * stripping and values that end as "Cannot Detect".
 */
#include "core/UDateFormatDetector.h"

#include <gtest/gtest.h>

#include <set>

#include "core/SysUtils.h"

using namespace lds;

// One value per row of the table, in table order; each must land on its own row, not an earlier one.
TEST(TDateFormatDetector, EveryRowDetectsItsOwnShape) {
  // The samples are picked so that earlier rows reject them. 25/04/2014 cannot be month-first
  // because 25 is no month, 01.12.99 cannot be yy.mm.dd because 99 is no day, and 201405 cannot be
  // yymmdd because 14 is no month. A row added to the table needs a case at the same position
  // here.
  const struct {
    const char* value;
    const char* format;
  } cases[] = {
      {"06/May/2014:10:11:12 +0200", "dd/mon/yyyy:hh24:mi:ss TZR"},
      {"May 06 2014 10:11PM", "mon dd yyyy hh:miAM"},
      {"03/04/2014", "mm/dd/yyyy"},
      {"2014.05.06", "yyyy.mm.dd"},
      {"25/04/2014", "dd/mm/yyyy"},
      {"25.04.2014", "dd.mm.yyyy"},
      {"25-04-2014", "dd-mm-yyyy"},
      {"06 May 2014", "dd mon yyyy"},
      {"May 06, 2014", "mon dd, yyyy"},
      {"10:11:12", "hh24:mi:ss"},
      {"May 06 2014 10:11:12:123PM", "mon dd yyyy hh:mi:ss:fffAM"},
      {"04-25-2014", "mm-dd-yyyy"},
      {"2014/05/06", "yyyy/mm/dd"},
      {"20140506", "yyyymmdd"},
      {"20140506101112", "yyyymmddhh24miss"},
      {"06 May 2014 10:11:12:123", "dd mon yyyy hh24:mi:ss:fff"},
      {"10:11:12:123", "hh24:mi:ss:fff"},
      {"10:11:12 PM", "hh24:mi:ss AM"},
      {"2014-05-06 10:11:12", "yyyy-mm-dd hh24:mi:ss"},
      {"2014-05-06 10:11", "yyyy-mm-dd hh24:mi"},
      {"20140506 10:11:12", "yyyymmdd hh24:mi:ss"},
      {"2014-05-06 10:11:12.1", "yyyy-mm-dd hh24:mi:ss.f"},
      {"2014-05-06 10:11:12.12", "yyyy-mm-dd hh24:mi:ss.ff"},
      {"2014-05-06 10:11:12.123", "yyyy-mm-dd hh24:mi:ss.fff"},
      {"2014-05-06T10:11:12.123", "yyyy-mm-ddThh24:mi:ss.fff"},
      {"2014/05/06 10:11:12.123", "yyyy.mm.dd hh24:mi:ss.fff"},
      {"2014 05 06 10:11:12", "yyyy mm dd hh24:mi:ss"},
      {"03/04/14", "mm/dd/yy"},
      {"14.05.06", "yy.mm.dd"},
      {"25/04/14", "dd/mm/yy"},
      {"01.12.99", "dd.mm.yy"},
      {"25-04-14", "dd-mm-yy"},
      {"06 May 14", "dd mon yy"},
      {"May 06, 14", "mon dd, yy"},
      {"04-25-14", "mm-dd-yy"},
      {"99/05/06", "yy/mm/dd"},
      {"990512", "yymmdd"},
      {"201405", "yyyymm"},
      {"2014-05", "yyyy-mm"},
      {"05/06/14 10:11:12 PM", "mm/dd/yy hh:mi:ss AM"},
      {"2014-05-06", "yyyy-mm-dd"},
      {"25/04/2014 10:11:12", "dd/mm/yyyy hh24:mi:ss"},
      {"05.06.2014 10.11.12", "mm.dd.yyyy hh24.mi.ss"},
      {"2014/05/06 10:11", "yyyy/mm/dd hh24:mi"},
      {"25/04/2014 10:11", "dd/mm/yyyy hh24:mi"},
      {"06-May-14", "dd-mon-yy"},
      {"2014/05/06 PM 10:11:12", "yyyy/mm/dd AM hh:mi:ss"},
      {"2014-05-06 PM 10:11:12", "yyyy-mm-dd AM hh:mi:ss"},
      {"2014-05-06-10.11.12.123456", "yyyy-mm-dd-hh24.mi.ss.ffffff"},
      {"2014-05-06 10:11:12.123456", "yyyy-mm-dd hh24:mi:ss.ffffff"},
      {"2014-05-06 10:11:12.1234567", "yyyy-mm-dd hh24:mi:ss.fffffff"},
      {"2014-05-06 10:11:12.123456789", "yyyy-mm-dd hh24:mi:ss.fffffffff"},
      {"2014-05-06 10:11:12.1234567 +02:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR"},
      {"2014-05-06 10:11:12.123456+02:00", "yyyy-mm-dd hh24:mi:ss.ffffffTZR"},
      {"Tue, 06 May 2014", "dy, dd mon yyyy"},
      {"Tue, 06 May 2014 10:11:12 +0200", "dy, dd mon yyyy hh24:mi:ss TZR"},
      {"Tue May 06 2014 10:11:12 GMT+0200", "dy mon dd yyyy hh24:mi:ss GMTTZR"},
      {"Tue May 06 10:11:12 +0200 2014", "dy mon dd hh24:mi:ss TZR yyyy"},
      {"ISODate(\"2014-05-06T10:11:12.123Z\")", "ISODate"},
      {"2014-05-06 10:11:12+02:00", "yyyy-mm-dd hh24:mi:ssTZR"},
      {"2014-05-06 10:11:12Z", "yyyy-mm-dd hh24:mi:ssZ"},
      {"2014-05-06T10:11:12Z", "yyyy-mm-ddThh24:mi:ssZ"},
      {"2014-05-06T10:11:12.123Z", "yyyy-mm-ddThh24:mi:ss.fffZ"},
      {"2014-05-06T10:11:12.123456Z", "yyyy-mm-ddThh24:mi:ss.ffffffZ"},
      {"2014-05-06T10:11:12.123456", "yyyy-mm-ddThh24:mi:ss.ffffff"},
      {"2014-05-06T10:11:12", "yyyy-mm-ddThh24:mi:ss"},
      {"2014-05-06T10:11:12+02:00", "yyyy-mm-ddThh24:mi:ssTZR"},
      {"2014-05-06T10:11:12.123+02:00", "yyyy-mm-ddThh24:mi:ss.fffTZR"},
      {"06.05.2014.", "dd.mm.yyyy."},
      {"06.05.2014. 10:11:12", "dd.mm.yyyy. hh24:mi:ss"},
      {"06.05.2014 10:11:12", "dd.mm.yyyy hh24:mi:ss"},
      {"2014/05/06 10:11:12", "yyyy/mm/dd hh24:mi:ss"},
      {"05/06/14 10:11:12", "mm/dd/yy hh24:mi:ss"},
      {"14-05-06 10:11", "dd-mm-yy hh24:mi"},
      {"05/06/2014 10:11:12 PM", "mm/dd/yyyy hh:mi:ss AM"},
      {"25/06/2014 10:11:12 PM", "dd/mm/yyyy hh:mi:ss AM"},
      {"05/06/14 10:11 PM", "mm/dd/yy hh:mi AM"},
      {"25/06/2014 10.11", "dd/mm/yyyy hh24.mi"},
      {"2014_05_06_10:11:12", "yyyy_mm_dd_hh24:mi:ss"},
      {"2014_05_06 10:11:12", "yyyy_mm_dd hh24:mi:ss"},
      {"2014_05_06 10_11_12", "yyyy_mm_dd hh24_mi_ss"},
      {"2014:05:06", "yyyy:mm:dd"},
      {"2014:05:06 10:11:12", "yyyy:mm:dd hh24:mi:ss"},
      {"2014:05:06 10:11:12+02:00", "yyyy:mm:dd hh24:mi:ssTZR"},
      {"2014-05-06 10:11:12 UTC", "yyyy-mm-dd hh24:mi:ss UTC"},
      {"0.5", "Excel Time"},
      {"43000", "Excel Date"},
      {"43000.25", "Excel DateTime"},
  };
  TDateFormatDetector detector;
  // ASSERT rather than EXPECT: a different size ends the test here, before the loop uses one index
  // for both lists and runs past the end of the shorter one.
  ASSERT_EQ(detector.Formats().size(), std::size(cases));
  std::set<std::string> names;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The two checks fail for different reasons. This one pins the position of the row, the next
    // one shows that no earlier row takes the sample. The row number in the message counts from 1.
    EXPECT_EQ(detector.Formats()[i].FormatName, cases[i].format) << "row " << i + 1;
    EXPECT_EQ(detector.Detect(cases[i].value), cases[i].format) << cases[i].value;
    // Names are compared in lower case because the parser looks formats up without regard to case,
    // so two names differing in case alone would collide there.
    names.insert(LowerCase(cases[i].format));
  }
  EXPECT_EQ(names.size(), std::size(cases)) << "format names are unique";
}

// Holds the cases where the order of rows, the quotes or the range of a number changes the answer,
// so moving a table row or loosening a pattern shows up here.
TEST(TDateFormatDetector, OrderAndQuotingDecideTies) {
  // Six digits can fit two rows: 991512 fails as yymmdd on month 15 and then reads as year 9915,
  // month 12. 123456 fails both ways, on month 34 and on month 56. A lone opening quote is not
  // stripped, so that value matches nothing, and text after a line break spoils a value whose
  // first line is a full date-time.
  const struct {
    const char* value;
    const char* format;
  } cases[] = {
      {"03/04/2014", "mm/dd/yyyy"},  // month-first row comes before day-first
      {"25/04/2014", "dd/mm/yyyy"},
      {"991512", "yyyymm"},  // 15 is no month, so not yymmdd
      {"20140506", "yyyymmdd"},
      {"0.5", "Excel Time"},
      {"isodate(\"2014-05-06T10:11:12Z\")", "ISODate"},
      {"  '2014-05-06'  ", "yyyy-mm-dd"},
      {"\"2014-05-06\"", "yyyy-mm-dd"},
      {"\"'2014-05-06'\"", "yyyy-mm-dd"},  // double quotes first, then single
      {"'2014-05-06", "Cannot Detect"},
      {"2014-05-06t10:11:12z", "yyyy-mm-ddThh24:mi:ssZ"},  // the value is upper-cased
      {"", "Cannot Detect"},
      {"   ", "Cannot Detect"},
      {"N/A", "Cannot Detect"},
      {"2014-13-06", "Cannot Detect"},
      {"123456", "Cannot Detect"},
      {"2014-05-06 10:11:12\nx", "Cannot Detect"},
  };
  TDateFormatDetector detector;
  for (const auto& c : cases) EXPECT_EQ(detector.Detect(c.value), c.format) << c.value;
}
