// Columns whose later values are of another kind than their sample's (the first 100 documents),
// exported from the command line against lds-test-mongod into delimited text and JSON and read by
// python's csv and json (tests/ui/data/text_kinds.py).
#include <gtest/gtest.h>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kJudge = std::string(LDS_TEST_DATA_DIR) + "/text_kinds.py";

class TTextKindsExportTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    ServeDataSet({kJudge, "data"});
  }

  // Exports the collections (a .uls run when several) into the file; the exit status, stderr in Err.
  int Export(const std::string& collections, const std::string& file, std::vector<std::string> lines) {
    const bool many = collections.find(',') != std::string::npos;
    if (many)
      lines.insert(lines.end(), {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                                 "SelectedItems=" + collections});
    else
      lines.insert(lines.end(), {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                 "SourceCollection=" + collections});
    lines.insert(lines.end(), {"IncludeMongoID=1", "Encoding=UTF-8", "DestFile=" + Path(file)});
    return RunSession(Session(file + (many ? ".uls" : ".uld"), lines), "kinds");
  }
};

}  // namespace

// Each value is written by its own kind, whatever its column's sample held. Delimited text with
// DestQuotedNumber=0 quotes every text as texts are and leaves every number bare, so a delimiter, a
// quote, a tab or a kept line break in a text after a sample of numbers never splits its record;
// JSON writes numbers, Booleans, documents and arrays after a sample of texts or of nulls as
// themselves, in every layout. In a .uls run whose first collection holds the field only as null,
// the second collection's values keep their kinds.
TEST_F(TTextKindsExportTest, EveryValueIsWrittenByItsOwnKind) {
  const struct {
    const char* collections;
    const char* destType;
    const char* form;  // Csv and Tsv: the delimiter; Json: the layout
    const char* quotedNumber;
    const char* replaceCrlf;
  } cases[] = {
      {"numbers_then_texts", "Csv", ",", "0", "0"},
      {"numbers_then_texts", "Csv", ",", "0", "1"},
      {"numbers_then_texts", "Tsv", "TAB", "0", "0"},
      {"numbers_then_texts", "Csv", ";", "1", "0"},
      {"texts_then_others", "Csv", ",", "0", "0"},
      {"nulls_then_others", "Tsv", "TAB", "0", "0"},
      {"nulls_then_others", "Csv", ",", "1", "1"},
      {"only_nulls,later_kinds", "Csv", ",", "0", "0"},
      {"only_nulls,later_kinds", "Tsv", "TAB", "0", "1"},
      {"texts_then_others", "Json", "Array With Name", "", ""},
      {"texts_then_others", "Json", "Array Without Name", "", ""},
      {"texts_then_others", "Json", "One By One", "", ""},
      {"texts_then_others", "Json", "MongoDB Export Format", "", ""},
      {"nulls_then_others", "Json", "Array With Name", "", ""},
      {"nulls_then_others", "Json", "Array Without Name", "", ""},
      {"nulls_then_others", "Json", "One By One", "", ""},
      {"nulls_then_others", "Json", "MongoDB Export Format", "", ""},
      {"only_nulls,later_kinds", "Json", "Array Without Name", "", ""},
      {"only_nulls,later_kinds", "Json", "MongoDB Export Format", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const bool json = std::string(c.destType) == "Json";
    const std::string file = "kinds_" + std::to_string(++n) + (json ? ".json" : ".txt");
    const std::string where = std::string(c.collections) + " " + c.destType + " " + c.form;
    std::vector<std::string> lines = {"DestType=" + std::string(c.destType)};
    std::vector<std::string> judge = {kJudge, json ? "json" : "csv", Path(file), c.collections, c.form};
    if (json) {
      lines.push_back("JsonFormat=" + std::string(c.form));
    } else {
      lines.insert(lines.end(), {"DestDelimiter=" + std::string(c.form), "DestQuotedBy=\"", "DestHeader=1",
                                 "DestQuotedNumber=" + std::string(c.quotedNumber),
                                 "DestReplaceCRLF=" + std::string(c.replaceCrlf)});
      judge.insert(judge.end(), {c.quotedNumber, c.replaceCrlf});
    }
    ASSERT_EQ(Export(c.collections, file, lines), 0) << where << ": " << Err;
    // Quoted texts break no record: nothing to report.
    EXPECT_EQ(Err, "") << where;
    std::string out;
    EXPECT_EQ(RunPython(judge, out), 0) << where << ": " << out;
  }
}
