// The product's registrations: session kinds, file settings, part classes and wizard pages.
#include "ui/shell/ULodestrandSessionObjectFactory.h"

#include <gtest/gtest.h>

#include "mongo/UMongoCollectionItemMapSourceColumnOptions.h"
#include "mongo/UMongoCollectionSourceOptions.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UMongoQuerySourceOptions.h"

using namespace lds;

namespace {

// Publishes a fresh factory and reader factory for each test. Both globals point at members of the
// fixture and own nothing.
class TLodestrandSessionObjectFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    Factory.Init();
    GlobalSessionObjectFactory = &Factory;
    SourceMongoConvertObjectFactory = &Readers;
  }
  // TearDown runs before the members are destroyed, so resetting the globals here keeps them from
  // pointing at dead objects between tests.
  void TearDown() override {
    GlobalSessionObjectFactory = nullptr;
    SourceMongoConvertObjectFactory = nullptr;
  }
  TLodestrandSessionObjectFactory Factory;
  TMongoConvertObjectFactory Readers;
};

}  // namespace

// The order of the pairs is part of the expectation, since the whole list is compared. A session
// kind added to the factory has to be added here at the same position.
TEST_F(TLodestrandSessionObjectFactoryTest, SessionKindsAndSettings) {
  EXPECT_EQ(Factory.SessionKinds.Items(),
            (std::vector<std::string>{".uld=MongoCollectionToFile", ".ulq=MongoQueryToFile",
                                      ".uls=MongoCollectionSetToFile", ".ula=MongoCollectionSetToFileSet"}));
  auto s = Factory.GetSessionFileSetting("MongoCollectionSetToFileSet");
  EXPECT_EQ(s.RegSubKey, "AllSessions");
  EXPECT_EQ(s.Filter, "Batch Export Collections Session(*.ula)|*.ula");
  EXPECT_EQ(s.Extension, "ula");
  EXPECT_EQ(s.Category, "Export");
  EXPECT_EQ(Factory.GetSessionFileSetting("MongoQueryToFile").RegSubKey, "QuerySessions");
  EXPECT_TRUE(Factory.IsSessionFile("/a/b.uls"));
  // As a file name, ".ULS" is refused, yet the lookup of the kind by extension finds it regardless
  // of letter case.
  EXPECT_FALSE(Factory.IsSessionFile("/a/b.ULS"));
  EXPECT_EQ(Factory.GetSessionKind(".ULS"), "MongoCollectionSetToFile");
}

TEST_F(TLodestrandSessionObjectFactoryTest, PartClasses) {
  // One declaration defines the struct and two arrays of it, so source and destination rows share
  // a layout but go through different lookups. The destination rows show both sharing and
  // exceptions: Json uses the general FolderContainOptions, while Excel has a folder controller of
  // its own.
  struct Case {
    const char* itemType;
    const char* role;
    const char* className;
  } source[] =
      {
          {"MongoCollection", "SourceOptions", "MongoCollectionSourceOptions"},
          {"MongoQuery", "SourceController", "MongoQuerySourceController"},
          {"MongoCollection", "SourceSetChoiceUIPackage", "MongoCollectionsChoiceUIPackage"},
      },
    dest[] = {
        {"Csv", "FileExportOptions", "TxtExportOptions"},
        {"Tsv", "DestOptions", "FileDestOptions"},
        {"Excel", "DestSetContainController", "ExcelFolderContainController"},
        {"Json", "DestSetContainOptions", "FolderContainOptions"},
        {"Sql", "FileExportUIPackage", "SqlExportUIPackage"},
    };
  for (const auto& c : source) EXPECT_EQ(Factory.GetSourceTypeClass(c.itemType, c.role), c.className);
  for (const auto& c : dest) EXPECT_EQ(Factory.GetDestTypeClass(c.itemType, c.role), c.className);
  try {
    Factory.GetDestTypeClass("csv", "DestOptions");
    // FAIL returns from the test function instead of throwing, so it is not caught by the handler
    // below. It is reached when the lower-case "csv" is wrongly accepted.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: csv/DestOptions");
  }
  EXPECT_THROW(Factory.GetDestTypeClass("Table", "DestOptions"), Exception);

  // The option classes are made by name.
  EXPECT_STREQ(Factory.NewSourceOptions("MongoCollection")->ClassName(), "TMongoCollectionSourceOptions");
  // Creating the object goes further than comparing names: a class that is in the table but not in
  // the RTTI registry would pass the loops above and throw here.
  EXPECT_STREQ(Factory.NewSourceOptions("MongoQuery")->ClassName(), "TMongoQuerySourceOptions");
  EXPECT_STREQ(Factory.NewSourceSetChoiceOptions("MongoCollection")->ClassName(), "TMongoCollectionsChoiceOptions");
  EXPECT_STREQ(Factory.NewFileExportOptions("Tsv")->ClassName(), "TTxtExportOptions");
  EXPECT_STREQ(Factory.NewFileExportOptions("Xml")->ClassName(), "TXmlExportOptions");
  EXPECT_STREQ(Factory.NewFileExportOptions("Json")->ClassName(), "TJsonExportOptions");
  EXPECT_STREQ(Factory.NewFileExportOptions("Html")->ClassName(), "THtmlExportOptions");
  // A set type is accepted as well: "MongoCollectionSet" yields the column options of a single
  // collection, and "CsvSet" those of a file.
  EXPECT_STREQ(Factory.NewItemMapSourceColumnOptions("MongoCollectionSet")->ClassName(),
               "TMongoCollectionItemMapSourceColumnOptions");
  EXPECT_STREQ(Factory.NewItemMapDestColumnOptions("CsvSet")->ClassName(), "TFileItemMapDestColumnOptions");
  EXPECT_STREQ(Factory.NewFileExportOptions("Excel")->ClassName(), "TExcelExportOptions");
  EXPECT_STREQ(Factory.NewDestSetContainOptions("Excel")->ClassName(), "TExcelFolderContainOptions");
}

TEST_F(TLodestrandSessionObjectFactoryTest, WizardPages) {
  // The page depends on item type and kind together. Csv and Tsv share the Txt pages, HtmlSet
  // falls to the general file set page, and the Convert page differs between a set (OutputAllDlg)
  // and a single query (OutputDlg). "Table" has a summary page here although its destination
  // options are refused in the test above.
  struct Case {
    const char* itemType;
    const char* kind;
    const char* className;
  } cases[] = {
      {"MongoCollection", "Source", "OpenMongoCollectionDlg"},
      {"MongoQuery", "Source", "OpenMongoQueryDlg"},
      {"MongoCollectionSet", "SourceSet", "SourceMongoCollectionListDlg"},
      {"Tsv", "Dest", "SaveTxtDlg"},
      {"Excel", "Dest", "SaveExcelDlg"},
      {"CsvSet", "DestSet", "SaveTxtSetDlg"},
      {"HtmlSet", "DestSet", "SaveFileSetDlg"},
      {"Table", "Summary", "PreviewSummaryDlg"},
      {"Csv", "Summary", "SimpleSummaryDlg"},
      {"MongoCollectionSet", "Convert", "OutputAllDlg"},
      {"MongoQuery", "Convert", "OutputDlg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TLodestrandSessionObjectFactory::GetDlgClassName(c.itemType, c.kind), c.className) << c.itemType;
  // Each pair deduces to two const char pointers, which gives the braced list a single element
  // type. The first pair has an unknown page kind, the second an item type in the wrong letter
  // case, and both must be named in the error.
  for (auto [itemType, kind] : {std::pair{"MongoCollection", "SourceFirst"}, std::pair{"csv", "Dest"}}) {
    try {
      TLodestrandSessionObjectFactory::GetDlgClassName(itemType, kind);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Error ItemType/DlgType: ") + itemType + "/" + kind);
    }
  }
}
