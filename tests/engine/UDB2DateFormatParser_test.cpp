// DB2 date formats in TIMESTAMP_FORMAT's notation.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

TEST(TDB2DateFormatParser, TranslatesFormats) {
  RegisterDialectClasses();
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("DB2");
  // Six "f" become FF6: the count of letters turns into the number of fraction digits.
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss.ffffff"), "YYYY-MM-DD HH24:MI:SS.FF6");
  EXPECT_EQ(p->GetSqlDateFormat(p->TranslateFormat("Excel Date"), ftDateTime), "YYYY-MM-DD");
  // The "T" becomes a blank and the "Z" is dropped, here in the format and below in the value, so
  // the two keep matching.
  EXPECT_EQ(p->GetSqlDateFormat("YYYY-MM-DDTHH24:MI:SS.FF3Z", ftDateTime), "YYYY-MM-DD HH24:MI:SS.FF3");
  EXPECT_EQ(p->ConvertDateText("2020-01-02T03:04:05Z", "yyyy-mm-ddThh24:mi:ssZ"), "2020-01-02 03:04:05");
}

}  // namespace
}  // namespace lds
