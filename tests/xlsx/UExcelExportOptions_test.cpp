// The Excel options in session files, and sessions with an Excel destination run by the program against
// the test server; openpyxl, xlrd and LibreOffice judge every workbook.
#include "xlsx/UExcelExportOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/UConvertUtils.h"
#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

using test::ExcelJudge;
using test::SheetNamesOf;
using test::WriteSession;
using Names = std::vector<std::string>;

TEST(TExcelExportOptions, SessionKeys) {
  std::string session = testing::NewTempFolder("keys") + "/s.uld";
  TExcelExportOptions saved;
  saved.SheetName = "Orders";
  saved.SaveType = "Replace";
  saved.RecordLimit = 1000;
  saved.ReplaceExistFile = true;
  saved.SaveToFile(session, "Export");
  EXPECT_NE(test::ReadFile(session).find("ReplaceExistFile=-1"), std::string::npos);
  TExcelExportOptions loaded;
  loaded.LoadFromFile(session, "Export");
  EXPECT_TRUE(loaded.IsEqual(saved));
  EXPECT_EQ(loaded.GetDesc(), "Sheet: Orders");

  WriteSession(session, {"DestType=Excel"});
  loaded.LoadFromFile(session, "Export");
  EXPECT_EQ(loaded.SheetName, "");
  EXPECT_EQ(loaded.SaveType, "");
  EXPECT_EQ(loaded.RecordLimit, 65536);
  EXPECT_FALSE(loaded.ReplaceExistFile);

  const std::pair<const char*, bool> texts[] = {{"-1", true},   {"1", true},      {"0", false},
                                                {"True", true}, {"false", false}, {" 2 ", true}};
  for (const auto& [text, value] : texts) {
    WriteSession(session, {std::string("ReplaceExistFile=") + text});
    loaded.LoadFromFile(session, "Export");
    EXPECT_EQ(loaded.ReplaceExistFile, value) << text;
  }
  WriteSession(session, {"ReplaceExistFile=maybe"});
  EXPECT_EQ(test::ErrorText([&] { loaded.LoadFromFile(session, "Export"); }), "'maybe' is not a valid boolean value");
}

// The date markers are applied before the target is looked at: the expanded file gets the backup copy.
TEST(TExcelExportOptions, BackupUsesTheExpandedName) {
  std::string folder = testing::NewTempFolder("expanded");
  TExcelExportOptions options;
  options.SheetName = "Data";
  options.SaveType = "Replace";
  options.CreateWriter();
  options.Writer->SetFileName(folder + "/book_#yyyy#.xlsx");
  const std::string expanded = ExpandDateMacros(folder + "/book_#yyyy#.xlsx");
  test::WriteFile(expanded, "old workbook");
  test::WriteFile(expanded + ".bak", "older backup");
  options.ConfigureWriter();
  EXPECT_EQ(test::ReadFile(expanded + ".bak"), "old workbook");
  EXPECT_EQ(test::ReadFile(expanded), "old workbook");
  // A backup that cannot be made stops the item before anything else happens.
  std::filesystem::remove(expanded + ".bak");
  std::filesystem::create_directory(expanded + ".bak");
  EXPECT_NE(test::ErrorText([&] { options.ConfigureWriter(); }).find("Can not make the backup copy"),
            std::string::npos);
}

// Sessions of every one-file kind against the test server.
class TExcelSessions : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Source = Folder + "/people.jsonl";
    test::WriteFile(Source, test::PeopleJson(10));
    test::WriteFile(Folder + "/people2.jsonl", test::PeopleJson(3));
    Data = test::MakeDataDir({{"shop/people", test::PeopleJson(10)}, {"shop/people2", test::PeopleJson(3)}});
  }
  /// Runs the session lines with an Excel destination and with a CSV one (the reader's texts); the exit status.
  int Run(const std::string& name, const std::vector<std::string>& source, const std::vector<std::string>& excel,
          const std::string& env = "") {
    test::TTestServer server({"--data", Data});
    std::string out;
    std::vector<std::string> csv = source;
    for (const char* l : {"DestType=Csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"})
      csv.push_back(l);
    csv.push_back("DestFile=" + name + ".csv");
    WriteSession(Folder + "/" + name + "-csv" + Ext(source), csv);
    EXPECT_EQ(test::RunExcelSession(Folder, Folder + "/" + name + "-csv" + Ext(source), server.Port(), "shop", out), 0)
        << out;
    std::vector<std::string> lines = source;
    lines.push_back("DestType=Excel");
    lines.insert(lines.end(), excel.begin(), excel.end());
    WriteSession(Folder + "/" + name + Ext(source), lines);
    Output = "";
    return test::RunExcelSession(Folder, Folder + "/" + name + Ext(source), server.Port(), "shop", Output, env);
  }
  static std::string Ext(const std::vector<std::string>& source) {
    for (const auto& l : source) {
      if (l == "ConvertType=MongoQueryToFile") return ".ulq";
      if (l == "ConvertType=MongoCollectionSetToFile") return ".uls";
    }
    return ".uld";
  }
  /// The peers' verdict on a workbook against the CSV export of the same session.
  void Judge(const std::string& book, const std::string& csv, const std::string& source = "") {
    std::string verdict =
        ExcelJudge({"check", Folder + "/" + book, Folder + "/" + csv, source.empty() ? Source : source});
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  }

  std::string Folder, Source, Data, Output;
  const std::vector<std::string> kCollection = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                                "SourceCollection=people", "IncludeMongoID=1", "ErrorsToAllow=5"};
};

TEST_F(TExcelSessions, CollectionQueryAndSimilarCollections) {
  ASSERT_EQ(Run("people", kCollection, {"DestFile=people.xlsx", "SheetName=People"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/people.xlsx"), (Names{"People"}));
  Judge("people.xlsx", "people.csv");

  const std::vector<std::string> query = {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery",
                                          "Query=db.people.find({}, {name: 1, score: 1})", "ErrorsToAllow=5"};
  ASSERT_EQ(Run("query", query, {"DestFile=query.xlsx", "SheetName=Query"}), 0) << Output;
  Judge("query.xlsx", "query.csv");

  // Similar collections continue one sheet under the first one's header.
  const std::vector<std::string> similar = {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                                            "SelectedItems=people,people2", "ErrorsToAllow=5"};
  ASSERT_EQ(Run("similar", similar, {"DestFile=similar.xlsx", "SheetName=People", "RecordLimit=8"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/similar.xlsx"), (Names{"People_2", "People"}));
  test::WriteFile(Folder + "/both.jsonl", test::PeopleJson(10) + test::PeopleJson(3));
  Judge("similar.xlsx", "similar.csv", Folder + "/both.jsonl");
}

TEST_F(TExcelSessions, TenRecordsFourPerSheet) {
  ASSERT_EQ(Run("split", kCollection, {"DestFile=split.xlsx", "SheetName=Data", "RecordLimit=4"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/split.xlsx"), (Names{"Data_2", "Data_3", "Data_4", "Data"}));
  Judge("split.xlsx", "split.csv");
}

// "1.5" is the number 1.5 whatever the locale's decimal separator.
TEST_F(TExcelSessions, NumbersDoNotFollowTheLocale) {
  for (std::string locale : {"de_DE.UTF-8", "C.UTF-8"}) {
    std::string name = locale.substr(0, 5);
    ASSERT_EQ(Run(name, kCollection, {"DestFile=" + name + ".xlsx"}, "LC_ALL=" + locale), 0) << Output;
    EXPECT_NE(ExcelJudge({"dump", Folder + "/" + name + ".xlsx", "Data"}).find(" 1.5\n"), std::string::npos) << locale;
    Judge(name + ".xlsx", name + ".csv");
  }
}

// Values and merged areas of the other sheets; their conditional formats in the test after this one.
std::string WithoutConditionalFormats(const std::string& dump) {
  std::string out, line;
  for (char c : dump) {
    line += c;
    if (c != '\n') continue;
    if (line.rfind("conditional ", 0) != 0) out += line;
    line.clear();
  }
  return out;
}

TEST_F(TExcelSessions, ReplaceKeepsTheOtherSheetsAndBacksUp) {
  const std::string book = Folder + "/around.xlsx";
  ExcelJudge({"make", "around", book});
  const std::string original = test::ReadFile(book);
  const std::string a = WithoutConditionalFormats(ExcelJudge({"dump", book, "A"}));
  const std::string b = WithoutConditionalFormats(ExcelJudge({"dump", book, "B"}));
  ASSERT_EQ(Run("around", kCollection, {"DestFile=around.xlsx", "SheetName=Data", "SaveType=Replace"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(book), (Names{"A", "Data", "B"}));
  EXPECT_EQ(WithoutConditionalFormats(ExcelJudge({"dump", book, "A"})), a);
  EXPECT_EQ(WithoutConditionalFormats(ExcelJudge({"dump", book, "B"})), b);
  EXPECT_EQ(test::ReadFile(book + ".bak"), original);
  std::string data = ExcelJudge({"dump", book, "Data"});
  EXPECT_EQ(data.find("old"), std::string::npos) << data;

  // A read-only target fails the item and stays as it was.
  const std::string before = test::ReadFile(book);
  ::chmod(book.c_str(), 0444);
  EXPECT_NE(Run("around", kCollection, {"DestFile=around.xlsx", "SheetName=Data", "SaveType=Replace"}), 0);
  std::string log = test::ReadFile(Folder + "/around.uld.log");
  EXPECT_NE(log.find("Can not write file \"" + book + "\": the file is read-only"), std::string::npos) << log;
  EXPECT_EQ(test::ReadFile(book), before);
}

// Conditional formats pass through the model once the XLSX reader and writer carry a sheet's kept settings
// (their branch "xlsx2"); enabled when that is merged.
TEST_F(TExcelSessions, DISABLED_ReplaceKeepsConditionalFormatsOfTheOtherSheets) {
  const std::string book = Folder + "/around.xlsx";
  ExcelJudge({"make", "around", book});
  const std::string a = ExcelJudge({"dump", book, "A"}), b = ExcelJudge({"dump", book, "B"});
  ASSERT_EQ(Run("around", kCollection, {"DestFile=around.xlsx", "SheetName=Data", "SaveType=Replace"}), 0) << Output;
  EXPECT_EQ(ExcelJudge({"dump", book, "A"}), a);
  EXPECT_EQ(ExcelJudge({"dump", book, "B"}), b);
}

}  // namespace
}  // namespace lds
