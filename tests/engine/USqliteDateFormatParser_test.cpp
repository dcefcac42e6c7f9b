// SQLite date rewrite: one "yyyy-mm-dd hh:mi:ss.fff" shape for every recognised format.
#include <gtest/gtest.h>

#include "engine/UTableStruct.h"

namespace lds {
namespace {

TEST(TSqliteDateFormatParser, RewritesValuesIntoOneShape) {
  RegisterDialectClasses();
  // The dialect classes are registered first, as the factory looks up the parser by the dialect's
  // name.
  auto p = TDBConvertObjectFactory::CreateDateFormatParser("SQLite");
  // The output has only the parts that the format names: a date without a time stays a date, and a
  // time alone stays a time. One-digit parts are padded to two. Text that does not fit its format
  // is handed back trimmed instead of raising an error.
  const struct {
    const char* Value;
    const char* Format;
    const char* Rewritten;
  } cases[] = {
      {"2020-01-02T03:04:05.123", "yyyy-mm-ddThh24:mi:ss.fff", "2020-01-02 03:04:05.123"},
      {"1/2/2020", "mm/dd/yyyy", "2020-01-02"},
      {"3/4/19", "mm/dd/yy", "2019-03-04"},  // two-digit years are this century's
      {"1/2/2020 03:04:05 PM", "mm/dd/yyyy hh:mi:ss AM", "2020-01-02 15:04:05"},
      {"1/2/2020 12:30:00 PM", "mm/dd/yyyy hh:mi:ss AM", "2020-01-02 12:30:00"},  // noon stays 12
      {"1/2/2020 12:30:00 AM", "mm/dd/yyyy hh:mi:ss AM", "2020-01-02 00:30:00"},  // midnight is 0
      {"1/2/2020 9:05:07 AM", "mm/dd/yyyy hh:mi:ss AM", "2020-01-02 09:05:07"},
      {"7:08:09", "hh24:mi:ss", "07:08:09"},
      {"  not a date  ", "mm/dd/yyyy", "not a date"},
  };
  for (const auto& c : cases) EXPECT_EQ(p->ConvertDateText(c.Value, c.Format), c.Rewritten) << c.Value;
  // A format already in the target shape passes through unchanged.
  EXPECT_EQ(p->TranslateFormat("yyyy-mm-dd hh24:mi:ss"), "yyyy-mm-dd hh24:mi:ss");
}

}  // namespace
}  // namespace lds
