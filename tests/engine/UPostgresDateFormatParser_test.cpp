// PostgreSQL date formats in to_timestamp's notation.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

TEST(TPostgresDateFormatParser, TranslatesFractionsAndLiterals) {
  RegisterDialectClasses();
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("PostgreSQL");
  // Three fraction letters become MS, milliseconds, and six become US, microseconds.
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss.fff"), "YYYY-MM-DD HH24:MI:SS.MS");
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss.ffffff"), "YYYY-MM-DD HH24:MI:SS.US");
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-ddThh24:mi:ss"), "YYYY-MM-DD\"T\"HH24:MI:SS");
  // A format already in PostgreSQL notation keeps its quoted T and its fraction for ftDateTime,
  // where the Oracle parser wraps the value in a conversion.
  EXPECT_EQ(p->GetSqlDateFormat("YYYY-MM-DD\"T\"HH24:MI:SS.MS", ftDateTime), "YYYY-MM-DD\"T\"HH24:MI:SS.MS");
  EXPECT_EQ(p->GetSqlDateFormat("EXCEL DATETIME", ftDateTime), "YYYY-MM-DD HH24:MI:SS");
}

}  // namespace
}  // namespace lds
