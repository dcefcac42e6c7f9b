// The Excel options in session files, and sessions with an Excel destination run by the program against
// the test server; openpyxl, xlrd and LibreOffice judge every workbook.
#include "xlsx/UExcelExportOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/UConvertUtils.h"
#include "XlsTestSupport.h"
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

// The date markers are applied before the target is looked at: the expanded file is the one kept as ".bak", and
// only when the new workbook takes its place.
TEST(TExcelExportOptions, BackupUsesTheExpandedName) {
  std::string folder = testing::NewTempFolder("expanded");
  const std::string expanded = ExpandDateMacros(folder + "/book_#yyyy#.xlsx");
  test::TWriterRun(expanded, {"name"}, {{"name", ftString}}).Run({{"old"}});
  const std::string old = test::ReadFile(expanded);
  test::WriteFile(expanded + ".bak", "older backup");
  auto run = [&] {
    TExcelExportOptions options;
    options.SheetName = "Data";
    options.SaveType = "Replace";
    options.CreateWriter();
    options.Writer->SetFileName(folder + "/book_#yyyy#.xlsx");
    options.ConfigureWriter();
    // Nothing is moved or copied before the workbook is saved.
    EXPECT_EQ(test::ReadFile(expanded), old);
    TExcelWriter& writer = *options.ExcelWriter;
    TStringList names;
    names.Add("name");
    writer.SetFieldNames(names);
    writer.FieldTypes = {{"name", ftString}};
    writer.BeforeWork();
    writer.BeginRecord();
    writer.SetValue(0, "new");
    writer.Write();
    writer.AfterWork();
  };
  // A backup that cannot be made fails the item, and the file stays as it was.
  std::filesystem::remove(expanded + ".bak");
  std::filesystem::create_directory(expanded + ".bak");
  test::WriteFile(expanded + ".bak/older", "older backup");
  EXPECT_NE(test::ErrorText([&] { run(); }).find("Can not move the existing file \"" + expanded + "\" to \""),
            std::string::npos);
  EXPECT_EQ(test::ReadFile(expanded), old);
  EXPECT_EQ(test::ReadFile(expanded + ".bak/older"), "older backup");
  std::filesystem::remove_all(expanded + ".bak");
  test::WriteFile(expanded + ".bak", "older backup");
  run();
  EXPECT_EQ(test::ReadFile(expanded + ".bak"), old);
  EXPECT_NE(test::ExcelJudge({"dump", expanded, "Data"}).find("'new'"), std::string::npos);
}

using TExcelSessions = test::TExcelSessionFixture;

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
  EXPECT_EQ(SheetNamesOf(Folder + "/similar.xlsx"), (Names{"People", "People_2"}));
  test::WriteFile(Folder + "/both.jsonl", test::PeopleJson(10) + test::PeopleJson(3));
  Judge("similar.xlsx", "similar.csv", Folder + "/both.jsonl");
}

TEST_F(TExcelSessions, TenRecordsFourPerSheet) {
  ASSERT_EQ(Run("split", kCollection, {"DestFile=split.xlsx", "SheetName=Data", "RecordLimit=4"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/split.xlsx"), (Names{"Data", "Data_2", "Data_3", "Data_4"}));
  Judge("split.xlsx", "split.csv");
  // The log names the sheets added.
  const std::string log = test::ReadFile(Folder + "/split.uld.log");
  EXPECT_NE(log.find("\"" + Folder +
                     "/split.xlsx\": the sheet \"Data\" took 4 rows, the most this export writes to a "
                     "sheet; the further records went to the sheets \"Data_2\", \"Data_3\", \"Data_4\" added after it"),
            std::string::npos)
      << log;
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

// Values and merged areas of the other sheets; their conditional formats in the last test of this file.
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

// What the workbook could not keep is said in the run's log: a cell beyond column IV of an .xls is left out when
// its workbook is written again (the old file stays as ".bak").
TEST_F(TExcelSessions, WorkbookWarningsReachTheLog) {
  using namespace test::biff;
  const std::string book = Folder + "/charted.xls";
  const std::string cell = Rec(0x0203, W(0) + W(0) + W(15) + std::string(8, '\0'));
  const std::string far = Rec(0x0203, W(0) + W(300) + W(15) + std::string(8, '\0'));
  test::WriteFile(book, Compound(Globals(0x0600, {{"One", 0}}) + Bof(0x0600, 0x10) + cell + far + kEof));
  ASSERT_EQ(Run("charted", kCollection, {"DestFile=charted.xls", "SheetName=Data", "SaveType=Replace"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(book), (Names{"Data", "One"}));
  std::string log = test::ReadFile(Folder + "/charted.uld.log");
  EXPECT_NE(
      log.find("\"" + book + "\": W3014: Bad record in file was skipped \"1 cell beyond column IV in sheet One\""),
      std::string::npos)
      << log;
  std::string data = ExcelJudge({"dump", book, "Data"});
  EXPECT_NE(data.find("'Name 10, \"q\"'"), std::string::npos) << data;
}

// The sample sessions run by ./run.sh, judged against the CSV sessions beside them.
TEST(TExcelSampleSessions, AsShipped) {
  const std::string sessions = test::SourceDir() + "/tools/sample-sessions/";
  const std::string data = test::SourceDir() + "/tools/sample-data/";
  std::string folder = testing::NewTempFolder("samples");
  test::TTestServer server({"--data", data});
  std::string out;
  for (const char* s : {"customers.uld", "customers.xlsx.uld"})
    ASSERT_EQ(test::RunExcelSession(folder, sessions + s, server.Port(), "shop", out), 0) << s << out;
  for (const char* s : {"visits.uls", "visits.xlsx.uls"})
    ASSERT_EQ(test::RunExcelSession(folder, sessions + s, server.Port(), "archive", out), 0) << s << out;
  EXPECT_EQ(SheetNamesOf(folder + "/customers.xlsx"), (Names{"Customers"}));
  // Similar collections, three and two records, four rows a sheet: one sheet each.
  EXPECT_EQ(SheetNamesOf(folder + "/visits.xlsx"), (Names{"Visits", "Visits_2"}));
  test::WriteFile(folder + "/visits.jsonl", test::ReadFile(data + "archive/visits_2023.json") +
                                                test::ReadFile(data + "archive/visits_2024.json"));
  const std::pair<std::string, std::string> judged[] = {{"customers", data + "shop/customers.json"},
                                                        {"visits", folder + "/visits.jsonl"}};
  for (const auto& [name, source] : judged) {
    std::string verdict = ExcelJudge({"check", folder + "/" + name + ".xlsx", folder + "/" + name + ".csv", source});
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  }
}

// The other sheets keep their conditional formats (kept as XML by the reader and written back).
TEST_F(TExcelSessions, ReplaceKeepsConditionalFormatsOfTheOtherSheets) {
  const std::string book = Folder + "/around.xlsx";
  ExcelJudge({"make", "around", book});
  const std::string a = ExcelJudge({"dump", book, "A"}), b = ExcelJudge({"dump", book, "B"});
  ASSERT_EQ(Run("around", kCollection, {"DestFile=around.xlsx", "SheetName=Data", "SaveType=Replace"}), 0) << Output;
  EXPECT_EQ(ExcelJudge({"dump", book, "A"}), a);
  EXPECT_EQ(ExcelJudge({"dump", book, "B"}), b);
}

}  // namespace
}  // namespace lds
