/*
 * Checks version texts, binary architecture and platform details, partly against the running test
 * program itself. Values that differ between machines are matched by pattern or compared with a
 * second function, while fallbacks are compared exactly. The registry is pointed at a file in a
 * new temporary folder before the lookups that use it.
 */
#include "core/UVersionInfo.h"

#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/Regex.h"
#include "core/UFileUtils.h"
#include "core/URegistry.h"

using namespace lds;

TEST(UVersionInfo, SplitVersionText) {
  // The first part is the major version and the last one the build, so "1.6" gives 1 and 6 with
  // "x" between them. Empty parts also turn into "x", except for the build of an empty text, which
  // stays empty.
  struct Case {
    const char *text, *major, *minor, *release, *build;
  } cases[] = {{"2.3.1.45", "2", "3", "1", "45"}, {"10.2.0.7", "10", "2", "0", "7"}, {"x.x.x.x", "x", "x", "x", "x"},
               {"1.6", "1", "x", "x", "6"},       {"..1.2", "x", "x", "1", "2"},     {"", "x", "x", "x", ""}};
  for (const auto& c : cases) {
    TVersionParts v = SplitVersionText(c.text);
    EXPECT_EQ(v.Major, c.major) << c.text;
    EXPECT_EQ(v.Minor, c.minor) << c.text;
    EXPECT_EQ(v.Release, c.release) << c.text;
    EXPECT_EQ(v.Build, c.build) << c.text;
  }
}

TEST(UVersionInfo, ProgramAndOtherFiles) {
  std::string exe = GetExeName();
  EXPECT_TRUE(TRegex("^\\d+\\.\\d+\\.\\d+\\.\\d+$").IsMatch(GetProgramVersion())) << GetProgramVersion();
  EXPECT_EQ(GetFileVersionText(exe), GetProgramVersion());
  EXPECT_TRUE(TRegex("^v\\d+\\.\\d+\\.\\d+ build \\d+$").IsMatch(GetFileVersionDetail(exe)));
  EXPECT_EQ(GetAppVersionText(), GetProgramVersion() + " (" + GetAppArch() + ")");
  EXPECT_EQ(GetBinaryArch(exe), sizeof(void*) == 8 ? "x64" : "x86");

  std::string other = lds::testing::NewTempFolder("version") + "/plain.txt";
  WriteTextFile("text", other);
  EXPECT_EQ(GetFileVersionText(other), "x.x.x.x");
  EXPECT_EQ(GetExeMajorMinorVersion(other), "x.x");
  EXPECT_EQ(GetFileVersionDetail(other), "");
  // A file without version data gives an empty detail, but a file that does not exist gives the
  // system's error text.
  EXPECT_EQ(GetFileVersionDetail(other + ".missing"), "GetFileVersionInfo failed: (2) No such file or directory");
  // "x86" is also the answer for a file that is no program and for an empty path.
  EXPECT_EQ(GetBinaryArch(other), "x86");
  EXPECT_EQ(GetBinaryArch(""), "x86");
}

TEST(UVersionInfo, PlatformTexts) {
  std::string os = GetOSVersionText();
  EXPECT_TRUE(TRegex("^.+ \\(Version \\d+\\.\\d+, Build \\d+, (32|64)-bit Edition\\)$").IsMatch(os)) << os;
  EXPECT_EQ(GetOSArch(), IsOS64Bit() ? "x64" : "x86");
  EXPECT_EQ(GetDecimalSeparator(), '.');
  EXPECT_FALSE(GetSystemLanguage().empty());

  TRegistryStore::SetDefaultFile(lds::testing::NewTempFolder("version-reg") + "/registry.dat");
  EXPECT_EQ(GetAccessPath(), "");
  EXPECT_EQ(GetAccessVersion(), "");
  EXPECT_EQ(GetExcelArch(), "x86");
  // The lookups above must leave a value behind even though nothing was found, so it is the
  // presence of AccessPath that is tested, not its content.
  EXPECT_TRUE(TRegistryStore::Default().GetValue("Software\\Korvell\\core_tests", "AccessPath").has_value());
}
