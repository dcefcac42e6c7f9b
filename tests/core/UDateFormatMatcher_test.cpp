/*
 * Checks when a matcher offers a date format for a column: it must be enabled, accept the column
 * name and have a parser to ask.
 */
#include "core/UDateFormatMatcher.h"

#include <gtest/gtest.h>

using namespace lds;

namespace {
// Switches the matcher on and accepts names containing "date" in lower case, so "birthdate" passes
// and "name" does not.
class TDateColumnMatcher : public TDateFormatMatcher {
public:
  using TDateFormatMatcher::TDateFormatMatcher;
  bool IsEnabled() override { return true; }
  bool IsDateColumn(const std::string& name) override { return name.find("date") != std::string::npos; }
};
}  // namespace

TEST(TDateFormatMatcher, OffersFormatsOnlyForEnabledDateColumns) {
  TDateFormatParser parser;
  parser.Init();
  TSampleRows rows;
  rows.emplace_back(std::vector<std::string>{"x", "25/04/2014"});
  rows.emplace_back(std::vector<std::string>{"y", "N/A"});

  TDateFormatMatcher base(&parser);
  EXPECT_EQ(base.GetColumnFormat("birthdate", 1, rows), "");  // the base is never enabled
  // Direct detection works even though the matcher is disabled. The closing N/A is skipped and
  // 25/04/2014 decides.
  EXPECT_EQ(base.DetectColumnFormat(1, rows), "dd/mm/yyyy");

  TDateColumnMatcher matcher(&parser);
  EXPECT_EQ(matcher.GetColumnFormat("birthdate", 1, rows), "dd/mm/yyyy");
  // Column 0 holds just "x" and "y", so the parser's default format comes back instead of an empty
  // text.
  EXPECT_EQ(matcher.GetColumnFormat("birthdate", 0, rows), "yyyy-mm-dd hh24:mi:ss");
  EXPECT_EQ(matcher.GetColumnFormat("name", 1, rows), "");
  EXPECT_EQ(matcher.GetFormatNames().Count(), 89);
  EXPECT_EQ(matcher.GetFormatNames()[0], "Auto Detect");

  // Without a parser the result is empty even for an enabled matcher and an accepted name.
  TDateColumnMatcher noParser;
  EXPECT_EQ(noParser.GetColumnFormat("birthdate", 1, rows), "");
  EXPECT_TRUE(noParser.GetFormatNames().Empty());
}
