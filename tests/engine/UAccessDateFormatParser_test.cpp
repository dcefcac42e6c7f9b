// Access and DBF date rewrites.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

// Each case pairs a value with its format mask; separators become dashes, a "T" becomes a blank
// and fractions are cut, so 2020-12-31T10:11:12.345 gives 2020-12-31 10:11:12.
TEST(TAccessDateFormatParser, RewritesIntoYearFirstShapes) {
  RegisterDialectClasses();
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("Access");
  const struct {
    const char* Value;
    const char* Format;
    const char* Rewritten;
  } cases[] = {
      {"2020.12.31", "yyyy.mm.dd", "2020-12-31"},
      {"20201231", "yyyymmdd", "2020-12-31"},
      {"31.12.2020 10:11:12", "dd.mm.yyyy hh24:mi:ss", "2020-12-31 10:11:12"},
      {"2020-12-31T10:11:12.345", "yyyy-mm-ddThh24:mi:ss.fff", "2020-12-31 10:11:12"},
      {"2020_12_31 10:11:12", "yyyy_mm_dd hh24:mi:ss", "2020-12-31 10:11:12"},
  };
  // One parser serves all cases, and a mismatch does not stop the loop; the printed value tells
  // which case failed.
  for (const auto& c : cases) EXPECT_EQ(p->ConvertDateText(c.Value, c.Format), c.Rewritten) << c.Value;
}

// The underscore format that Access rewrites above must be absent here (index -1), while the
// dotted one stays listed and converts alike.
TEST(TDBFDateFormatParser, LeavesOutFourAccessFormats) {
  RegisterDialectClasses();
  auto dbf = TDBConvertObjectFactory::CreateDateFormatParser("DBF");
  EXPECT_STREQ(dbf->ClassName(), "TDBFDateFormatParser");
  EXPECT_EQ(dbf->ConvertibleFormats().IndexOf("yyyy_mm_dd hh24:mi:ss"), -1);
  EXPECT_GE(dbf->ConvertibleFormats().IndexOf("yyyy.mm.dd"), 0);
  EXPECT_EQ(dbf->ConvertDateText("2020.12.31", "yyyy.mm.dd"), "2020-12-31");
}

}  // namespace
}  // namespace lds
