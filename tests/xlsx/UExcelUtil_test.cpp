// One format decision for workbook files: extension in any letter case, else the content.
#include "xlsx/UExcelUtil.h"

#include <gtest/gtest.h>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

// Extensions are tried first and the content settles only names that say nothing; .xlsb is refused
// with an exception instead of falling back to a format.
TEST(ExcelFileFormat, ExtensionThenContent) {
  std::string folder = testing::NewTempFolder("formats");
  // Four signature bytes are enough to tell the formats apart: "PK\3\4" opens a zip package, D0 CF
  // 11 E0 a compound file.
  test::WriteFile(folder + "/zip", std::string("PK\3\4rest", 8));
  test::WriteFile(folder + "/compound.dat", std::string("\xD0\xCF\x11\xE0rest", 8));
  test::WriteFile(folder + "/zip.xls", std::string("PK\3\4rest", 8));
  test::WriteFile(folder + "/other", "plain text");
  struct TCase {
    std::string name;
    // "write" is the answer expected of ExcelFileFormat, "read" that of ExcelContentFormat.
    TExcelFileFormat write, read;
  };
  const auto X = TExcelFileFormat::Xlsx, L = TExcelFileFormat::Xls;
  // Names such as new.xlsx and noext have no file behind them, so the extension decides for both
  // functions, and without one the answer is XLS.
  const TCase cases[] = {
      {"new.xlsx", X, X},     {"OUT.XLSX", X, X}, {"macro.XlsM", X, X}, {"new.xls", L, L},
      {"NEW.XLS", L, L},      {"t.xlt", L, L},    {"noext", L, L},      {"zip", X, X},
      {"compound.dat", L, L}, {"other", L, L},    {"zip.xls", L, X},  // the name says XLS; what is read follows the
                                                                      // content
  };
  for (const TCase& c : cases) {
    std::string path = folder + "/" + c.name;
    EXPECT_EQ(ExcelFileFormat(path), c.write) << c.name;
    EXPECT_EQ(ExcelContentFormat(path), c.read) << c.name;
    // IsXlsx follows the name like ExcelFileFormat, so it is false for zip.xls despite its zip
    // content.
    EXPECT_EQ(IsXlsx(path), c.write == X) << c.name;
  }
  EXPECT_TRUE(IsXlsm("a.XLSM"));
  EXPECT_FALSE(IsXlsm("a.xlsx"));
  for (const char* name : {"b.xlsb", "B.XLSB"})
    EXPECT_EQ(test::ErrorText([&] { ExcelFileFormat(name); }),
              std::string("Can not write \"") + name +
                  "\": binary workbooks (.xlsb) are not supported, please use .xlsx or .xls");
}

}  // namespace
}  // namespace lds
