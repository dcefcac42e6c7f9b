// SQL Server date rewrites.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

// Four-digit years come out year first, but dd/mm/yy yields month first with 20 put before the
// year: 31/12/20 becomes 12-31-2020. A year and month alone gain day 01, and a trailing UTC goes
// while the blank before it stays.
TEST(TMsSqlDateFormatParser, RewritesDayFirstAndShortYears) {
  RegisterDialectClasses();
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("SQL Server");
  const struct {
    const char* Value;
    const char* Format;
    const char* Rewritten;
  } cases[] = {
      {"31/12/2020", "dd/mm/yyyy", "2020-12-31"},
      {"31-12-2020", "dd-mm-yyyy", "2020-12-31"},
      {"1-12-2020", "dd-mm-yyyy", "1-12-2020"},  // not 10 characters: left to the cleaning steps
      {"31/12/20", "dd/mm/yy", "12-31-2020"},
      {"20201231235958", "yyyymmddhh24miss", "2020-12-31 23:59:58"},
      {"2020-12", "yyyy-mm", "2020-12-01"},
      {"2020-12-31 10:00:00 UTC", "yyyy-mm-dd hh24:mi:ss UTC", "2020-12-31 10:00:00 "},
  };
  for (const auto& c : cases) EXPECT_EQ(p->ConvertDateText(c.Value, c.Format), c.Rewritten) << c.Value;
  // Only the hour and the fraction change: hh24 loses its 24 and fff becomes nnn.
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss.fff"), "yyyy-mm-dd hh:mi:ss.nnn");
}

}  // namespace
}  // namespace lds
