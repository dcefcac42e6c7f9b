// Workbooks made by openpyxl, xlsxwriter and LibreOffice, read and written back through the element
// classes, judged by xmllint, openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TempHome.h"
#include "TestSupport.h"
#include "tests/xlsx/XlsxTestSupport.h"

namespace lds {
namespace {

const std::string kData = LDS_TEST_DATA_DIR;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// LibreOffice converts with a profile of its own, so parallel tests and the user's profile stay apart.
int LibreOffice(const std::string& folder, const std::string& filter, const std::string& file, std::string* out) {
  return test::RunCommand("soffice --headless -env:UserInstallation=file://" + folder + "/lo-profile --convert-to " +
                              Quote(filter) + " --outdir " + Quote(folder) + " " + Quote(file),
                          out);
}

// The workbook a test needs: made by openpyxl or xlsxwriter, or by LibreOffice from one of those.
std::string Fixture(const std::string& name) {
  std::string folder = testing::NewTempFolder("fixtures");
  std::string out;
  if (test::RunCommand(test::Python() + " " + kData + "/make_fixtures.py " + folder, &out) != 0) {
    ADD_FAILURE() << "make_fixtures.py failed: " << out;
    return {};
  }
  const std::string lo = "libreoffice-";
  if (name.rfind(lo, 0) != 0) return folder + "/" + name + ".xlsx";
  std::string maker = name.substr(lo.size());
  std::string converted = folder + "/libreoffice";
  if (LibreOffice(converted, "xlsx", folder + "/" + maker + ".xlsx", &out) != 0 ||
      !std::filesystem::exists(converted + "/" + maker + ".xlsx")) {
    ADD_FAILURE() << "soffice failed: " << out;
    return {};
  }
  return converted + "/" + maker + ".xlsx";
}

class TXBDocXLSXPackages : public ::testing::TestWithParam<const char*> {};

TEST_P(TXBDocXLSXPackages, WrittenBackKeepsEverything) {
  ASSERT_TRUE(test::HaveTool("xmllint")) << "xmllint is missing (tools/setup.sh installs libxml2-utils)";
  ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  std::string in = Fixture(GetParam());
  ASSERT_TRUE(std::filesystem::exists(in)) << in;
  std::string folder = testing::NewTempFolder(std::string("out-") + GetParam());
  std::string out = folder + "/book.xlsx";
  auto parts = test::RoundTripPackage(in, out);
  ASSERT_FALSE(parts.empty());

  // Every part written is well-formed XML.
  std::vector<std::string> kinds;
  for (const auto& [name, xml] : parts) {
    std::string file = folder + "/part.xml";
    test::WriteFileBytes(file, xml);
    std::string msg;
    EXPECT_EQ(test::RunCommand("xmllint --noout " + Quote(file), &msg), 0) << name << ": " << msg;
    EXPECT_EQ(msg, "") << name;  // namespace errors too
    kinds.push_back(name.substr(0, name.rfind('/') + 1));
  }
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "xl/worksheets/"), kinds.end());

  // openpyxl sees the same workbook; nothing unmodelled is lost and the schema order holds.
  std::string msg;
  EXPECT_EQ(
      test::RunCommand(test::Python() + " " + kData + "/check_roundtrip.py " + Quote(in) + " " + Quote(out), &msg), 0)
      << msg;
  // The awkward strings come back exactly, through openpyxl and through LibreOffice.
  std::string maker = std::string(GetParam()).find("openpyxl") != std::string::npos ? "openpyxl " : "xlsxwriter ";
  EXPECT_EQ(
      test::RunCommand(test::Python() + " " + kData + "/check_strings.py " + maker + "openpyxl " + Quote(out), &msg), 0)
      << msg;
  ASSERT_EQ(
      LibreOffice(folder, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,1", out, &msg), 0)
      << msg;
  EXPECT_EQ(test::RunCommand(test::Python() + " " + kData + "/check_strings.py " + maker + "csv " +
                                 Quote(folder + "/book-Strings.csv"),
                             &msg),
            0)
      << msg;
}

INSTANTIATE_TEST_SUITE_P(Peers, TXBDocXLSXPackages,
                         ::testing::Values("openpyxl", "xlsxwriter", "libreoffice-openpyxl", "libreoffice-xlsxwriter"),
                         [](const auto& i) {
                           std::string s = i.param;
                           std::replace(s.begin(), s.end(), '-', '_');
                           return s;
                         });

}  // namespace
}  // namespace lds
