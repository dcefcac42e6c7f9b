// Workbooks exported from the command line against lds-test-mongod and read by openpyxl (.xlsx) and
// xlrd (.xls) (tests/ui/data/excel_kinds.py): every value is the cell of its own kind, whatever the
// sample of its column held: nulls, missing fields, mixed kinds, texts, dates or numbers, or, in a
// .uls, a first collection that holds the field only as null.
#include <gtest/gtest.h>

#include "MongoTestUtil.h"
#include "RunFixture.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kKinds = std::string(LDS_TEST_DATA_DIR) + "/excel_kinds.py";

class TExcelValueKindsTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    ServeDataSet({kKinds, "data"});
  }
};

TEST_F(TExcelValueKindsTest, EveryValueIsTheCellOfItsOwnKind) {
  const struct {
    const char* name;
    std::vector<std::string> collections;  ///< one: a .uld; two: a .uls into one sheet
  } cases[] = {
      {"a sample of nulls and missing fields", {"nulls"}},
      {"a sample of mixed kinds", {"mixed"}},
      {"a sample of texts", {"texts"}},
      {"a sample of dates", {"dates"}},
      {"a sample of numbers", {"numbers"}},
      {"a .uls whose first collection holds the field only as null", {"uls_first", "uls_second"}},
  };
  for (const auto& c : cases)
    for (const char* ext : {".xlsx", ".xls"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + ext);
      const std::string base = c.collections.front() + ext, book = Path(base);
      std::vector<std::string> lines = {"DestType=Excel", "IncludeMongoID=1", "DestFile=" + book, "SheetName=Data"};
      if (c.collections.size() == 1) {
        lines.insert(lines.end(), {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                   "SourceCollection=" + c.collections.front()});
      } else {
        lines.insert(lines.end(), {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                                   "SelectedItems=" + c.collections[0] + "," + c.collections[1]});
      }
      const std::string session = Session(base + (c.collections.size() == 1 ? ".uld" : ".uls"), lines);
      ASSERT_EQ(RunSession(session, "kinds"), 0) << Err;
      std::vector<std::string> judge = {kKinds, "judge", book, "Data"};
      judge.insert(judge.end(), c.collections.begin(), c.collections.end());
      std::string out;
      EXPECT_EQ(RunPython(judge, out), 0) << out;
    }
}

}  // namespace
