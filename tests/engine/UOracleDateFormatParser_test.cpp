// Oracle date formats and the conversion expressions around fractions.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

TEST(TOracleDateFormatParser, TranslatesFormatsAndBuildsExpressions) {
  RegisterDialectClasses();
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("Oracle");
  // A bare T must be quoted to count as literal text in an Oracle format, and the number of f
  // letters becomes the digit in FF3.
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-ddThh24:mi:ss.fff"), "YYYY-MM-DD\"T\"HH24:MI:SS.FF3");
  // Translating a translated format keeps one pair of quotes.
  EXPECT_EQ(p->TranslateFormat("YYYY-MM-DD\"T\"HH24:MI:SS.FF3"), "YYYY-MM-DD\"T\"HH24:MI:SS.FF3");
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss TZR"), "YYYY-MM-DD HH24:MI:SS TZH:TZM");
  // An Oracle DATE holds no fraction or zone, so for ftDateTime the value is read as a timestamp,
  // written as text down to the second and read again by TO_DATE; ftTimeStamp keeps the plain
  // format.
  EXPECT_EQ(p->GetSqlDateFormat("YYYY-MM-DD HH24:MI:SS.FF3", ftDateTime),
            "TO_DATE(to_char(TO_TIMESTAMP(ParamName,'YYYY-MM-DD HH24:MI:SS.FF3'),'YYYY-MM-DD HH24:MI:SS'),"
            "'YYYY-MM-DD HH24:MI:SS')");
  EXPECT_EQ(p->GetSqlDateFormat("YYYY-MM-DD HH24:MI:SS.FF3", ftTimeStamp), "YYYY-MM-DD HH24:MI:SS.FF3");
  EXPECT_EQ(p->GetSqlDateFormat("YYYY-MM-DD HH24:MI:SS TZH:TZM", ftDateTime),
            "TO_DATE(to_char(TO_TIMESTAMP_TZ(ParamName,'YYYY-MM-DD HH24:MI:SS TZH:TZM'),'YYYY-MM-DD HH24:MI:SS'),"
            "'YYYY-MM-DD HH24:MI:SS')");
  EXPECT_EQ(p->GetSqlDateFormat(p->TranslateFormat("Excel Date"), ftDateTime), "YYYY-MM-DD");
  // The fraction is cut from seven digits to six inside the value, and the offset after it stays.
  EXPECT_EQ(p->ConvertDateText("2020-01-02 03:04:05.1234567 +02:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR"),
            "2020-01-02 03:04:05.123456 +02:00");
}

}  // namespace
}  // namespace lds
