// Exports into an existing .xls keep the notes, pictures and charts of the sheets they do not replace.
#include <gtest/gtest.h>

#include <sstream>

#include "XlsTestSupport.h"
#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

using TXLSWorkbookFileSessions = test::TExcelSessionFixture;

using test::Drawings;

// The lines of `text` that name one of the sheets ("sheet A: ...", "comment A A1 ...", "drawing B ...").
std::string LinesOf(const std::string& text, const std::vector<std::string>& sheets) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    for (const auto& s : sheets) {
      size_t space = line.find(' ');
      if (space != std::string::npos && (line.compare(space + 1, s.size() + 1, s + " ") == 0 ||
                                         line.compare(space + 1, s.size() + 1, s + ":") == 0)) {
        out += line + "\n";
        break;
      }
    }
  }
  return out;
}

TEST_F(TXLSWorkbookFileSessions, ReplaceAndAppendKeepNotesPicturesAndCharts) {
  const std::string book = Folder + "/drawings.xls";
  ASSERT_EQ(Drawings({"make", book}), "ok\n");
  const std::string records = Drawings({"records", book}), peers = Drawings({"peers", book});
  ASSERT_NE(LinesOf(peers, {"A"}).find("comment A A1 'first note'"), std::string::npos) << peers;
  ASSERT_NE(LinesOf(peers, {"B"}).find("drawing B pictures 1 charts 1"), std::string::npos) << peers;
  ASSERT_NE(LinesOf(peers, {"Data"}).find("note of the old data"), std::string::npos) << peers;

  ASSERT_EQ(Run("replace", kCollection, {"DestFile=drawings.xls", "SheetName=Data", "SaveType=Replace"}), 0) << Output;
  EXPECT_EQ(test::SheetNamesOf(book), (std::vector<std::string>{"A", "Data", "B"}));
  std::string after = Drawings({"records", book});
  EXPECT_EQ(LinesOf(after, {"A", "B"}), LinesOf(records, {"A", "B"}));
  EXPECT_EQ(LinesOf(after, {"Data"}), "sheet Data: MSODRAWING 0 OBJ 0 TXO 0 NOTE 0 chart 0 DV 0 CONDFMT 0\n");
  EXPECT_EQ(after.substr(0, 9), "groups 1\n");
  EXPECT_EQ(Drawings({"same", book + ".bak", book, "Data"}), "ok\n");
  std::string seen = Drawings({"peers", book});
  EXPECT_EQ(LinesOf(seen, {"A", "B"}), LinesOf(peers, {"A", "B"}));
  EXPECT_EQ(LinesOf(seen, {"Data"}), "drawing Data pictures 0 charts 0\n");
  const std::string data = test::ExcelJudge({"dump", book, "Data"});
  EXPECT_NE(data.find("1 '_id'\n"), std::string::npos) << data;
  EXPECT_NE(data.find("\nA11 "), std::string::npos) << data;  // the header and ten records

  // appending to A: its rows go on below the old ones under its header's name, its notes stay
  const std::string before = test::ExcelJudge({"dump", book, "A"});
  ASSERT_EQ(Run("append", kCollection, {"DestFile=drawings.xls", "SheetName=A", "Fields=left#name##"}), 0) << Output;
  std::string grown = test::ExcelJudge({"dump", book, "A"});
  EXPECT_EQ(grown.rfind(before, 0), 0u) << grown;
  EXPECT_GT(grown.size(), before.size());
  after = Drawings({"records", book});
  EXPECT_EQ(LinesOf(after, {"A", "B"}), LinesOf(records, {"A", "B"}));
  EXPECT_EQ(Drawings({"same", book + ".bak", book}), "ok\n");
  seen = Drawings({"peers", book});
  EXPECT_EQ(LinesOf(seen, {"A", "B"}), LinesOf(peers, {"A", "B"}));

  // a split puts sheets in before B: its chart still shows B's cells
  ASSERT_EQ(Run("split", kCollection, {"DestFile=drawings.xls", "SheetName=Data", "SaveType=Replace", "RecordLimit=4"}),
            0)
      << Output;
  EXPECT_EQ(test::SheetNamesOf(book), (std::vector<std::string>{"A", "Data", "Data_2", "Data_3", "Data_4", "B"}));
  after = Drawings({"records", book});
  EXPECT_EQ(LinesOf(after, {"A", "B"}), LinesOf(records, {"A", "B"}));
  EXPECT_NE(after.find("\nreferences B\n"), std::string::npos) << after;
  seen = Drawings({"peers", book});
  EXPECT_EQ(LinesOf(seen, {"A", "B"}), LinesOf(peers, {"A", "B"}));
}

}  // namespace
}  // namespace lds
