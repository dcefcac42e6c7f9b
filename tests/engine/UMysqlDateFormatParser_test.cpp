// MySQL date formats in str_to_date's notation.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

TEST(TMysqlDateFormatParser, TranslatesFormatsAndRewritesValues) {
  RegisterDialectClasses();
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("MySQL");
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss"), "%Y-%m-%d %H:%i:%s");
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss.fff"), "%Y-%m-%d %H:%i:%s.%f");
  // The name Excel DateTime stands for a whole format, while a format already in % notation passes
  // unchanged.
  EXPECT_EQ(p->GetSqlDateFormat("Excel DateTime", ftDateTime), "%Y-%m-%d %H:%i:%s");
  EXPECT_EQ(p->GetSqlDateFormat("%Y-%m-%d %H:%i:%s.%f", ftDateTime), "%Y-%m-%d %H:%i:%s.%f");
  // The seventh fraction digit is cut, not rounded, since %f takes at most six: .1234567 gives
  // .123456 and not .123457.
  EXPECT_EQ(p->ConvertDateText("2020-01-02 03:04:05.1234567", "yyyy-mm-dd hh24:mi:ss.fffffff"),
            "2020-01-02 03:04:05.123456");
  // The marker moves behind the time.
  EXPECT_EQ(p->ConvertDateText("2020-01-02 PM 03:04:05", "yyyy-mm-dd AM hh:mi:ss"), "2020-01-02 03:04:05 PM");
}

}  // namespace
}  // namespace lds
