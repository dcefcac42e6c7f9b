// Excel exports to .xls workbooks, judged by xlrd and LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/xlsx/ExcelTestSupport.h"
#include "xlsx/XLSWorkbookFile.h"

namespace lds {
namespace {

using test::ExcelJudge;
using test::SheetNamesOf;
using Names = std::vector<std::string>;
using TExcelXlsSessions = test::TExcelSessionFixture;

// SetVersion on a fresh workbook leaves one empty sheet, Sheet1, ready to fill; the second half
// calls it on a workbook that already holds a cell, where the content is dropped and a warning is
// listed.
TEST(TXLSWorkbookFileXls, NewXlsStartsFromTheBuiltInWorkbook) {
  std::string folder = testing::NewTempFolder("template");
  TXLSWorkbookFile book;
  book.SetVersion(xvExcel97);
  EXPECT_EQ(book.GetVersion(), xvExcel97);
  ASSERT_EQ(book.GetCount(), 1);
  EXPECT_EQ(book.GetItems(0)->GetName(), "Sheet1");
  EXPECT_EQ(book.Errors().WarningCount(), 0);  // an empty workbook has nothing to lose
  // Cells are addressed column first, then row, both from zero: (1, 0) is B1, as the dump below
  // shows.
  book.GetItems(0)->SetAsString(0, 0, "pen");
  book.GetItems(0)->SetAsFloat(1, 0, 1.5);
  book.WriteFile(folder + "/new.xls");
  EXPECT_EQ(ExcelJudge({"dump", folder + "/new.xls", "Sheet1"}), "A1 'pen'\nB1 1.5\n");
  // Leaving XLSX data for XLS warns and starts over.
  TXLSWorkbookFile full;
  // One filled cell is what makes the switch lose something; an empty workbook changes version
  // without a warning.
  full.GetItems(0)->SetAsString(0, 0, "lost");
  // Set before SetVersion, so that the warning it raises is kept in List() for the checks below.
  full.Errors().SaveToList = true;
  full.SetVersion(xvExcel97);
  ASSERT_FALSE(full.Errors().List().empty());
  EXPECT_EQ(full.Errors().List()[0].second, 6003);
  EXPECT_TRUE(full.GetItems(0)->IsEmpty());
}

TEST_F(TExcelXlsSessions, CollectionAndQueryToXls) {
  ASSERT_EQ(Run("people", kCollection, {"DestFile=people.xls", "SheetName=People"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/people.xls"), (Names{"People"}));
  Judge("people.xls", "people.csv");
  const std::vector<std::string> query = {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery",
                                          "Query=db.people.find({}, {name: 1, score: 1})", "ErrorsToAllow=5"};
  // The header takes one row of each sheet's limit: 4 rows hold 3 records, so ten records split
  // 3+3+3+1 over four sheets. The capital extension has to select the XLS format too, as no
  // session line names it.
  ASSERT_EQ(Run("query", query, {"DestFile=QUERY.XLS", "SheetName=Query", "RecordLimit=4"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/QUERY.XLS"), (Names{"Query", "Query_2", "Query_3", "Query_4"}));
  Judge("QUERY.XLS", "query.csv");
}

TEST_F(TExcelXlsSessions, SeventyThousandRecordsSplitAtTheRowLimit) {
  // Source is what Judge compares with and Data is what the server started by Run serves, so both
  // must be replaced before Run.
  test::WriteFile(Source, test::PeopleJson(70000));
  Data = test::MakeDataDir({{"shop/people", test::PeopleJson(70000)}});
  // The limit asked for is above the 65536 rows an .xls sheet can have, so the sheet's own limit
  // decides: 65535 records under the header in Data, the other 4465 in Data_2.
  ASSERT_EQ(Run("many", kCollection, {"DestFile=many.xls", "SheetName=Data", "RecordLimit=100000"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(Folder + "/many.xls"), (Names{"Data", "Data_2"}));
  Judge("many.xls", "many.csv");
}

TEST_F(TExcelXlsSessions, ReplaceInAnExistingXlsKeepsTheOtherSheets) {
  const std::string book = Folder + "/around.xls";
  ExcelJudge({"make", "around-xls", book});
  // The bytes and both dumps are taken before the export, which writes over this same file.
  const std::string original = test::ReadFile(book);
  const std::string a = ExcelJudge({"dump", book, "A"}), b = ExcelJudge({"dump", book, "B"});
  ASSERT_EQ(Run("around", kCollection, {"DestFile=around.xls", "SheetName=Data", "SaveType=Replace"}), 0) << Output;
  EXPECT_EQ(SheetNamesOf(book), (Names{"A", "Data", "B"}));
  EXPECT_EQ(ExcelJudge({"dump", book, "A"}), a);
  EXPECT_EQ(ExcelJudge({"dump", book, "B"}), b);
  EXPECT_EQ(test::ReadFile(book + ".bak"), original);
  // Appending (the default) past the sheet: the rows go on below.
  ASSERT_EQ(Run("around", kCollection, {"DestFile=around.xls", "SheetName=Data"}), 0) << Output;
  // Row 1 is the header, rows 2 to 11 come from the Replace run and rows 12 to 21 from this one.
  EXPECT_NE(ExcelJudge({"dump", book, "Data"}).find("A21 "), std::string::npos);
}

TEST_F(TExcelXlsSessions, AllCollectionsEachToAnXlsWorkbook) {
  const std::vector<std::string> source = {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                           "SelectedItems=people,people2", "Collections=people,people2",
                                           "ErrorsToAllow=5"};
  // Run writes sessions for a single file only, so this test writes its own pair and runs both
  // against one server.
  test::TTestServer server({"--data", Data});
  std::vector<std::string> csv = source, excel = source;
  for (const char* l :
       {"DestType=CsvSet", "DestFolder=csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"})
    csv.push_back(l);
  // The destination is a folder, with no file name to tell the format, so FileType states it; each
  // workbook is named after its collection.
  for (const char* l : {"DestType=ExcelSet", "DestFolder=books", "FileType=Xls (Excel)"}) excel.push_back(l);
  test::WriteSession(Folder + "/csv.ula", csv);
  test::WriteSession(Folder + "/books.ula", excel);
  std::string out;
  ASSERT_EQ(test::RunExcelSession(Folder, Folder + "/csv.ula", server.Port(), "shop", out), 0) << out;
  ASSERT_EQ(test::RunExcelSession(Folder, Folder + "/books.ula", server.Port(), "shop", out), 0) << out;
  Judge("books/people.xls", "csv/people.csv");
  // people2 holds three documents of its own, so the default Source, with ten, would not match.
  Judge("books/people2.xls", "csv/people2.csv", Folder + "/people2.jsonl");
}

// Drives the writer directly, without a session or server.
TEST_F(TExcelXlsSessions, TwoHundredFiftyFiveFieldsFit) {
  std::vector<std::string> fields;
  std::vector<std::string> values;
  for (int i = 0; i < 255; ++i) fields.push_back("f" + std::to_string(i)), values.push_back(std::to_string(i));
  test::TWriterRun run(Folder + "/wide.xls", fields);
  run.Run({values});
  // Column IU is 9 * 26 + 21 = 255, the last field, and row 2 is the record under the header. The
  // value is quoted because no field types were given, so it is written as text.
  EXPECT_NE(ExcelJudge({"dump", Folder + "/wide.xls", "Data"}).find("IU2 '254'"), std::string::npos);
}

TEST(TExcelSampleSessionsXls, AllCollectionsAsShipped) {
  const std::string data = test::SourceDir() + "/tools/sample-data/";
  std::string folder = testing::NewTempFolder("samples-xls");
  // The server serves the repository's sample data, while the sessions run from the temporary
  // folder, where their output is then looked for.
  test::TTestServer server({"--data", data});
  std::string out;
  for (const char* s : {"all-collections.ula", "all-collections.xls.ula"})
    ASSERT_EQ(
        test::RunExcelSession(folder, test::SourceDir() + "/tools/sample-sessions/" + s, server.Port(), "shop", out), 0)
        << s << out;
  for (const char* name : {"customers", "orders", "products"}) {
    // The CSV files of the first session are the reference for the workbooks of the second, so
    // both runs must have succeeded.
    std::string verdict = ExcelJudge({"check", folder + "/all-collections-xls/" + std::string(name) + ".xls",
                                      folder + "/all-collections/" + std::string(name) + ".csv", "-"});
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  }
}

}  // namespace
}  // namespace lds
