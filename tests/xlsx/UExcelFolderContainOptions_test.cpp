// The Excel folder destination: one workbook per collection, run by the program against the test server.
#include "xlsx/UExcelFolderContainOptions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/xlsx/ExcelTestSupport.h"
#include "xlsx/UExcelExportOptions.h"

namespace lds {
namespace {

using test::WriteSession;
using Names = std::vector<std::string>;

// The destination options of one item as the engine hands them over.
struct TItemDest {
  // ConfigItem is handed a destination that already owns both option objects; the tests then read
  // the file name from one and the sheet settings from the other.
  TItemDest() : Dest("Excel") {
    Dest.DestFileOptions = std::make_unique<TDestFileOptions>();
    Dest.ExportOptions = std::make_unique<TExcelExportOptions>();
  }
  // The cast holds because the constructor puts a TExcelExportOptions there and nothing in these
  // tests replaces it.
  TExcelExportOptions& Excel() { return static_cast<TExcelExportOptions&>(*Dest.ExportOptions); }
  TFileDestOptions Dest;
};

// ConfigItem turns an item name into a file name by putting "_" for "/", "\" and a tab, and adds a
// number when an earlier item already took the result.
TEST(TExcelFolderContainOptions, OneWorkbookPerItemNamedAfterIt) {
  // One object serves all the cases, since it remembers the names given out. The order of the
  // cases therefore matters: "db/orders" takes db_orders.xlsx first, so the item really called
  // "db_orders" gets "_2" and "db\orders" gets "_3".
  TExcelFolderContainOptions options;
  options.DestFolder = "/out";
  options.FileType = "Xlsx (Excel 2007)";
  options.RecordLimit = 1000;
  struct TCase {
    const char* item;
    const char* file;
  };
  // Names that map to one file within a run get "_2", "_3"; "." and ".." never become file names.
  const TCase cases[] = {{"db/orders", "/out/db_orders.xlsx"},
                         {"db_orders", "/out/db_orders_2.xlsx"},
                         {"db\\orders", "/out/db_orders_3.xlsx"},
                         {"a\\b", "/out/a_b.xlsx"},
                         {"..", "/out/__.xlsx"},
                         {"tab\there", "/out/tab_here.xlsx"}};
  for (const TCase& c : cases) {
    TItemDest item;
    options.ConfigItem(item.Dest, {c.item, c.item});
    EXPECT_EQ(item.Dest.DestFileOptions->DestFile, c.file) << c.item;
    // The sheet name is the item name unchanged, even where the file name had characters replaced
    // or a number added.
    EXPECT_EQ(item.Excel().SheetName, c.item);
    // Neither this nor ReplaceExistFile is set on the folder options: ConfigItem chooses both for
    // each item, while the record limit is carried over from the folder options.
    EXPECT_EQ(item.Excel().SaveType, "Replace");
    EXPECT_TRUE(item.Excel().ReplaceExistFile);
    EXPECT_EQ(item.Excel().RecordLimit, 1000);
  }
  // The writer makes an XLS workbook of any other type: the name says so, never a bare "x.".
  const std::pair<const char*, const char*> types[] = {{"Xls (Excel)", "/out/x.xls"},
                                                       {"Xlsx (Excel 2007)", "/out/x.xlsx"},
                                                       {"xlsx (excel 2007)", "/out/x.xlsx"},
                                                       {"", "/out/x.xls"}};
  for (const auto& [type, file] : types) {
    // A new object for each type, or the second "x" would come out as x_2.
    TExcelFolderContainOptions o;
    o.DestFolder = "/out";
    o.FileType = type;
    TItemDest item;
    o.ConfigItem(item.Dest, {"x", "x"});
    EXPECT_EQ(item.Dest.DestFileOptions->DestFile, file) << type;
  }
}

TEST(TExcelFolderContainOptions, SessionKeys) {
  std::string session = testing::NewTempFolder("folder-keys") + "/s.ula";
  TExcelFolderContainOptions saved;
  saved.DestFolder = "/data/out";
  saved.FileType = "Xls (Excel)";
  saved.RecordLimit = 300;
  saved.SaveToFile(session, "Export");
  TExcelFolderContainOptions loaded;
  loaded.LoadFromFile(session, "Export");
  EXPECT_TRUE(loaded.IsEqual(saved));
  EXPECT_EQ(loaded.GetDesc(), "/data/out");
  // DataFolder is accepted as the folder when DestFolder is absent. The limit of 300 from the load
  // before must not linger: a missing key gives its default, here 65536.
  WriteSession(session, {"DataFolder=/old/place"});
  loaded.LoadFromFile(session, "Export");
  EXPECT_EQ(loaded.DestFolder, "/old/place");
  EXPECT_EQ(loaded.FileType, "Xls (Excel)");
  EXPECT_EQ(loaded.RecordLimit, 65536);
  // A known type matches in any letter case and is stored in its standard spelling.
  WriteSession(session, {"DestFolder=/out", "FileType=XLSX (EXCEL 2007)"});
  loaded.LoadFromFile(session, "Export");
  EXPECT_EQ(loaded.FileType, "Xlsx (Excel 2007)");
  // A type it does not know would write XLS workbooks under whatever name: refused, naming key and value.
  for (const char* type : {"xlsx", "Xlsx", "Excel 2007"}) {
    WriteSession(session, {"DestFolder=/out", std::string("FileType=") + type});
    try {
      loaded.LoadFromFile(session, "Export");
      // Reached only when the load returned without an exception.
      ADD_FAILURE() << type;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("\"FileType=" + std::string(type) + "\": it is \"Xls (Excel)\" or"),
                std::string::npos)
          << e.what();
    }
  }
}

// The same collections are exported twice, to CSV and to Excel, and each workbook is then judged
// against its CSV file and the source records.
TEST(TExcelFolderContainOptions, AllCollectionsEachToItsWorkbook) {
  std::string folder = testing::NewTempFolder("all-collections");
  test::WriteFile(folder + "/people.jsonl", test::PeopleJson(10));
  test::WriteFile(folder + "/few.jsonl", test::PeopleJson(3));
  test::TTestServer server(
      {"--data", test::MakeDataDir({{"shop/people", test::PeopleJson(10)}, {"shop/few", test::PeopleJson(3)}})});
  // Both sessions start from these lines, so they differ only in their destination.
  const std::vector<std::string> source = {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                           "SelectedItems=people,few", "Collections=people,few", "ErrorsToAllow=5"};
  std::vector<std::string> csv = source;
  for (const char* l :
       {"DestType=CsvSet", "DestFolder=csv", "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"})
    csv.push_back(l);
  WriteSession(folder + "/csv.ula", csv);
  std::string out;
  // The CSV files have to exist before the check at the end, which reads them as the reference.
  ASSERT_EQ(test::RunExcelSession(folder, folder + "/csv.ula", server.Port(), "shop", out), 0) << out;
  std::vector<std::string> excel = source;
  for (const char* l : {"DestType=ExcelSet", "DestFolder=books", "FileType=Xlsx (Excel 2007)", "RecordLimit=5"})
    excel.push_back(l);
  WriteSession(folder + "/books.ula", excel);
  // Made ahead of the run so that an older few.xlsx can already lie in it.
  std::filesystem::create_directory(folder + "/books");
  test::WriteFile(folder + "/books/few.xlsx", "an older file of that name");
  ASSERT_EQ(test::RunExcelSession(folder, folder + "/books.ula", server.Port(), "shop", out), 0) << out;
  // The header row counts towards the limit and is repeated on each sheet, so RecordLimit=5 leaves
  // room for 4 records: 10 records fill sheets of 4, 4 and 2. The 3 records of "few" and their
  // header take 4 rows and fit on one sheet.
  EXPECT_EQ(test::SheetNamesOf(folder + "/books/people.xlsx"), (Names{"people", "people_2", "people_3"}));
  EXPECT_EQ(test::SheetNamesOf(folder + "/books/few.xlsx"), (Names{"few"}));
  // The older file was no workbook at all, yet the run succeeds and keeps its bytes as the backup.
  EXPECT_EQ(test::ReadFile(folder + "/books/few.xlsx.bak"), "an older file of that name");
  for (const char* name : {"people", "few"}) {
    std::string verdict = test::ExcelJudge({"check", folder + "/books/" + name + ".xlsx",
                                            folder + "/csv/" + name + ".csv", folder + "/" + name + ".jsonl"});
    // rfind with position 0 only looks at the start, so this asks whether the verdict begins with
    // "ok ".
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  }
}

}  // namespace
}  // namespace lds
