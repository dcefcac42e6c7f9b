// Workbooks made by openpyxl, xlsxwriter, LibreOffice and by hand, read and written back.
#include "xlsx/XLSReadXLSX.h"

#include <gtest/gtest.h>

#include "tests/xlsx/XlsxModelSupport.h"

namespace lds {
namespace {

using test::Quote;

// The fixtures of one process, made once.
const std::string& Fixtures() {
  static std::string folder = [] {
    std::string f = testing::NewTempFolder("xlsx-fixtures");
    std::string out;
    if (test::RunCommand(test::Python() + " " + test::kXlsxData + "/xlsx_peers.py fixtures " + Quote(f), &out) != 0)
      ADD_FAILURE() << "xlsx_peers.py fixtures failed: " << out;
    return f;
  }();
  return folder;
}

std::string LibreOfficeCopy(const std::string& name) {
  std::string folder = testing::NewTempFolder("lo-" + name);
  std::string out;
  int rc = test::RunCommand("soffice --headless -env:UserInstallation=file://" + folder +
                                "/lo-profile --convert-to xlsx --outdir " + Quote(folder) + " " +
                                Quote(Fixtures() + "/" + name + ".xlsx"),
                            &out);
  EXPECT_EQ(rc, 0) << out;
  return folder + "/" + name + ".xlsx";
}

class TXLSReadXLSXPeers : public ::testing::TestWithParam<const char*> {};

TEST_P(TXLSReadXLSXPeers, WrittenBackTheSame) {
  std::string name = GetParam();
  std::string in = Fixtures() + "/" + name + ".xlsx";
  if (name.rfind("libreoffice-", 0) == 0) {
    ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
    in = LibreOfficeCopy(name.substr(12));
  }
  ASSERT_TRUE(std::filesystem::exists(in)) << in;
  test::TBook b;
  b.Load(in);
  std::string out = testing::NewTempFolder("xlsx-back") + "/back.xlsx";
  b.Save(out);
  EXPECT_EQ(test::Peers("dump", out), test::Peers("dump", in));
}

INSTANTIATE_TEST_SUITE_P(Makers, TXLSReadXLSXPeers,
                         ::testing::Values("openpyxl", "xlsxwriter", "libreoffice-openpyxl", "libreoffice-xlsxwriter"));

// Sheet settings, links, comments, tables and charts of a user's workbook survive a read and a write.
class TXLSReadXLSXSettings : public ::testing::TestWithParam<const char*> {};

TEST_P(TXLSReadXLSXSettings, Kept) {
  std::string name = GetParam();
  std::string in = Fixtures() + "/settings.xlsx";
  if (name.rfind("libreoffice-", 0) == 0) {
    ASSERT_TRUE(test::HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
    in = LibreOfficeCopy("settings");
  }
  test::TBook b;
  b.Load(in);
  std::string out = testing::NewTempFolder("xlsx-settings") + "/back.xlsx";
  b.Save(out);
  std::string want = test::Peers("settings", in);
  EXPECT_NE(want.find("validation"), std::string::npos) << want;
  EXPECT_EQ(test::Peers("settings", out), want);
  EXPECT_EQ(test::Peers("dump", out), test::Peers("dump", in));
  // Every XML part, the kept ones with their namespaces, is well formed.
  std::string parts = std::filesystem::path(out).parent_path().string() + "/parts", log;
  EXPECT_EQ(test::RunCommand("unzip -q -o " + Quote(out) + " -d " + Quote(parts) + " && cd " + Quote(parts) +
                                 " && find . -name '*.xml' -o -name '*.rels' -o -name '*.vml' | xargs xmllint --noout",
                             &log),
            0)
      << log;
  // Written again from what was read back: nothing drifts on a second round.
  test::TBook again;
  again.Load(out);
  std::string out2 = testing::NewTempFolder("xlsx-settings2") + "/again.xlsx";
  again.Save(out2);
  EXPECT_EQ(test::Peers("settings", out2), want);
}

INSTANTIATE_TEST_SUITE_P(Makers, TXLSReadXLSXSettings, ::testing::Values("openpyxl", "libreoffice-openpyxl"));

// Parts kept with a sheet (its table, its chart) stay with it when a sheet before it is removed.
TEST(TXLSReadXLSX, KeptPartsFollowTheirSheet) {
  test::TBook b;
  b.Load(Fixtures() + "/settings.xlsx");
  b.Book->Delete(0, 1);
  std::string out = testing::NewTempFolder("xlsx-moved") + "/moved.xlsx";
  b.Save(out);
  std::string seen = test::Peers("settings", out);
  EXPECT_EQ(seen.find("sheet Report"), std::string::npos) << seen;
  EXPECT_NE(seen.find("sheet Data Worksheet hidden\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" table Squares A1:B6 TableStyleMedium9 ['k', 'v']\n images 0 charts 1\n"), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("sheet Chart Chartsheet visible\n charts 1\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("comment"), std::string::npos) << seen;
}

// A link to another workbook (a kept part with a relationship out of the package) and workbook protection are
// written back; the formula using the link keeps its cached value.
TEST(TXLSReadXLSX, ExternalLinksKept) {
  std::string in = Fixtures() + "/external.xlsx";
  test::TBook b;
  b.Load(in);
  std::string out = testing::NewTempFolder("xlsx-external") + "/back.xlsx";
  b.Save(out);
  std::string want = test::Peers("settings", in);
  EXPECT_NE(want.find("external prices.xlsx External ['Prices']"), std::string::npos) << want;
  EXPECT_EQ(test::Peers("settings", out), want);
  EXPECT_EQ(test::Peers("dump", out), test::Peers("dump", in));
}

// Members of a shared formula are written back with the master's formula moved to their cell, as openpyxl
// moves it; a member outside the master's area keeps only its value.
TEST(TXLSReadXLSX, SharedFormulasKeepTheirFormulas) {
  std::string in = Fixtures() + "/shared.xlsx";
  test::TBook b;
  b.Load(in);
  std::string out = testing::NewTempFolder("xlsx-shared") + "/back.xlsx";
  b.Save(out);
  std::string want = test::Peers("formulas", in);
  size_t outside = want.find("S B6 ");
  ASSERT_NE(outside, std::string::npos) << want;
  want.erase(outside, want.find('\n', outside) + 1 - outside);
  EXPECT_EQ(test::Peers("formulas", out), want);
  EXPECT_NE(test::Peers("dump", out).find("B6 int 6 "), std::string::npos);
}

TEST(TXLSReadXLSX, HandMadeCells) {
  struct TCase {
    const char* file;
    const char* ref;
    const char* text;  // expected text, or nullptr for a number
    double number;
  };
  const TCase cases[] = {
      {"inline", "A1", "abcd", 0},                                         // every run of an inline string
      {"inline", "B1", "from v", 0},                                       // an inline string given as <v>
      {"inline", "C1", "plain", 0},    {"dates", "A1", nullptr, 45351.5},  // t="d" becomes a serial
      {"dates", "B1", nullptr, 61},    {"dates1904", "A1", nullptr, 43889.5},
      {"nor", "A1", nullptr, 1},  // rows and cells without r follow the previous one
      {"nor", "B1", nullptr, 2},       {"nor", "A2", nullptr, 3},
      {"nor", "B5", nullptr, 4},       {"nor", "C5", nullptr, 5},
      {"runfont", "A1", "ab", 0},       // a run font missing from the fonts is added
      {"fewstyles", "A1", nullptr, 1},  // fewer fills and borders than the defaults
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.ref);
    test::TBook b;
    ASSERT_NO_THROW(b.Load(Fixtures() + "/" + c.file + ".xlsx"));
    int32_t col, row;
    ASSERT_TRUE(RefStrToColRow(c.ref, col, row));
    TXLSWorksheet& ws = *b.Book->GetItems(0);
    if (c.text)
      EXPECT_EQ(ws.GetAsString(col, row), c.text);
    else
      EXPECT_DOUBLE_EQ(ws.GetAsVariant(col, row).ToDouble(), c.number);
    std::string out = testing::NewTempFolder("hand-back") + "/back.xlsx";
    b.Save(out);
    test::Peers("dump", out);
  }
}

TEST(TXLSReadXLSX, DefaultStylesStayWhenTheFileHasFewer) {
  test::TBook b;
  b.Load(Fixtures() + "/fewstyles.xlsx");
  EXPECT_EQ(b.Manager->StyleSheet->Fills.Count(), 2);
  EXPECT_EQ(b.Manager->StyleSheet->Borders.Count(), 1);
  EXPECT_EQ(b.Manager->StyleSheet->Fonts.GetItems(0)->GetName(), "Arial");
}

TEST(TXLSReadXLSX, BadReferencesFailClearly) {
  const std::pair<const char*, const char*> cases[] = {
      {"badref", "XFE1"},
      {"badrow", "outside the sheet"},
      {"badstyle", "names cell format 7, which the style sheet of the workbook does not hold"},
      {"badsst", "names shared string 3, which the workbook does not hold"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    test::TBook b;
    try {
      b.Load(Fixtures() + "/" + file + ".xlsx");
      ADD_FAILURE() << "read without error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(TXLSReadXLSX, PaletteBelongsToOneWorkbook) {
  test::TBook first;
  first.Load(Fixtures() + "/openpyxl.xlsx");
  first.Manager->StyleSheet->Palette.Set(10, 0x123456);
  test::TBook second;
  EXPECT_NE(second.Manager->StyleSheet->Palette.Get(10), 0x123456);
}

}  // namespace
}  // namespace lds
