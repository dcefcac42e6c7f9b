// The update check's text routines: version comparison, query values and address file names.
#include "core/UNotifyUpdate.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

TEST(UNotifyUpdate, VersionsCompareNumericallyMajorThenMinor) {
  struct TCase {
    const char* Latest;
    const char* Current;
    bool Newer;
  };
  // Parts compare as numbers, so 1.10 is newer than 1.9 and 1.06 equals 1.6. Blanks and breaks
  // around the text are ignored. Anything else that is not two plain numbers, such as a sign, a
  // third part or a value too large for a long, counts as not newer, so a bad answer announces no
  // update.
  const TCase cases[] = {
      {"1.7", "1.6", true},   {"1.6", "1.6", false},  {"1.06", "1.6", false},
      {"1.5", "1.6", false},  {"1.10", "1.9", true},  {"1.9", "1.10", false},
      {"2.0", "1.99", true},  {"0.99", "1.0", false}, {" 1.7\r\n", "1.6", true},
      {"1,7", "1.6", false},  {"", "1.6", false},     {"abc", "1.6", false},
      {"1.", "1.6", false},   {".7", "1.6", false},   {"1.7.2", "1.6", false},
      {"-2.0", "1.6", false}, {"+2.0", "1.6", false}, {"99999999999999999999.0", "1.6", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsNewerVersion(c.Latest, c.Current), c.Newer) << c.Latest << " vs " << c.Current;
  long major = 0, minor = 0;
  ASSERT_TRUE(ParseMajorMinorVersion("12.34", major, minor));
  EXPECT_EQ(major, 12);
  EXPECT_EQ(minor, 34);
}

// Encoding works on UTF-8 bytes, so "ü" becomes two escapes, %C3%BC, while letters, digits and "."
// "-" "_" "~" stay.
TEST(UNotifyUpdate, QueryValuesArePercentEncoded) {
  EXPECT_EQ(PercentEncode("1.0.0.1"), "1.0.0.1");
  EXPECT_EQ(PercentEncode("a b&c=d/e?f#g%"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25");
  EXPECT_EQ(PercentEncode("Jürgen~_-"), "J%C3%BCrgen~_-");
}

// An address ending in a slash has no file name; a text without a slash is one as a whole.
TEST(UNotifyUpdate, UrlFileNameIsThePartAfterTheLastSlash) {
  EXPECT_EQ(GetUrlFileName("http://h/a/b/file.csv"), "file.csv");
  EXPECT_EQ(GetUrlFileName("http://h/a/"), "");
  EXPECT_EQ(GetUrlFileName("file.csv"), "file.csv");
}

}  // namespace
}  // namespace lds
