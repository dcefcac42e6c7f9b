#include "engine/UDestOptions.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "core/UMyIniFile.h"

using namespace lds;
using namespace lds::test;

namespace {

std::unique_ptr<TDestOptions> NewTxtDest() { return SessionFactory().NewDestOptions("Csv"); }

}  // namespace

TEST(TFileDestOptions, FieldsSaveAndLoad) {
  TEngineFixture env;
  auto dest = NewTxtDest();
  dest->AddItem({"id", "", "", true});
  dest->AddItem({"born", "yyyy-mm-dd", "", false});
  dest->AddItem({"note", "", "N/A", false});
  dest->SaveToFile(env.Path("f.ini"), "Export");
  TMyIniFile ini(env.Path("f.ini"));
  EXPECT_EQ(ini.ReadString("Export", "Fields", ""), "id###|born##yyyy-mm-dd#|note###N/A");
  auto back = NewTxtDest();
  back->LoadFromFile(env.Path("f.ini"), "Export");
  EXPECT_EQ(back->GetItemCount(), 3);
  EXPECT_EQ(back->GetItemDateFormat(1), "yyyy-mm-dd");
  EXPECT_EQ(back->GetItemNullIf(2), "N/A");
  EXPECT_FALSE(back->IsItemNumeric(0));
  EXPECT_TRUE(back->TDestOptions::IsEqual(*dest));
}

TEST(TFileDestOptions, NamesAndNullIfTextsWithBarsAndHashesSurvive) {
  TEngineFixture env;
  auto dest = NewTxtDest();
  dest->AddItem({"a|b", "", "#none#", false});
  dest->AddItem({"100%", "", "x%7Cy", false});
  dest->AddItem({"plain", "", "", false});
  dest->SaveToFile(env.Path("f.ini"), "Export");
  TMyIniFile ini(env.Path("f.ini"));
  EXPECT_EQ(ini.ReadString("Export", "Fields", ""), "a%7Cb###%23none%23|100%###x%257Cy|plain###");
  auto back = NewTxtDest();
  back->LoadFromFile(env.Path("f.ini"), "Export");
  ASSERT_EQ(back->GetItemCount(), 3);
  EXPECT_EQ(back->GetItemName(0), "a|b");
  EXPECT_EQ(back->GetItemNullIf(0), "#none#");
  EXPECT_EQ(back->GetItemName(1), "100%");
  EXPECT_EQ(back->GetItemNullIf(1), "x%7Cy");
}

TEST(TFileDestOptions, ParseErrorAndEncodingFallbacks) {
  TEngineFixture env;
  struct Case {
    std::string section;
    const char* encoding;
    const char* error;
  } cases[] = {
      {"Fields=id##x\n", "ANSI", "TFileDestOptions.LoadFromFile, Parse Fields Error."},
      {"UseUnicode=1\n", "Unicode", nullptr},
      {"UseUnicode=true\n", "Unicode", nullptr},
      {"", "ANSI", nullptr},
      {"Encoding=UTF-8\nUseUnicode=1\n", "UTF-8", nullptr},
      {"UseUnicode=maybe\n", "", "'maybe' is not a valid boolean value"},
  };
  for (const Case& c : cases) {
    WriteFile(env.Path("e.ini"), "[Export]\n" + c.section);
    auto dest = NewTxtDest();
    auto& file = dynamic_cast<TFileDestOptions&>(*dest);
    try {
      dest->LoadFromFile(env.Path("e.ini"), "Export");
      EXPECT_EQ(c.error, nullptr) << c.section;
      EXPECT_EQ(file.DestFileOptions->Encoding, c.encoding) << c.section;
    } catch (const Exception& e) {
      ASSERT_NE(c.error, nullptr) << c.section;
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(TFolderContainOptions, ConfiguresEachItemsFile) {
  TEngineFixture env;
  auto contain = SessionFactory().NewDestSetContainOptions("Txt");
  auto& folder = dynamic_cast<TFolderContainOptions&>(*contain);
  EXPECT_EQ(folder.DestFolderOptions->DestFolder, env.Path("Documents/export_tables"));
  folder.DestFolderOptions->DestFolder = "/out";
  folder.DestFolderOptions->Encoding = "UTF-8";
  dynamic_cast<TTxtExportOptions&>(*folder.ExportOptions).FileType = "csv";
  dynamic_cast<TTxtExportOptions&>(*folder.ExportOptions).Delimiter = ";";
  auto dest = NewTxtDest();
  folder.ConfigItem(*dest, {"orders/2024", "orders"});
  auto& file = dynamic_cast<TFileDestOptions&>(*dest);
  EXPECT_EQ(file.DestFileOptions->DestFile, "/out/orders_2024.csv");
  EXPECT_EQ(file.DestFileOptions->Encoding, "UTF-8");
  EXPECT_EQ(dynamic_cast<TTxtExportOptions&>(*file.ExportOptions).Delimiter, ";");
  EXPECT_EQ(folder.GetItemFileName("a\\b/c"), "a_b_c");
  EXPECT_EQ(folder.GetItemFileName(std::string("..\0/x", 5)), "..__x");
  EXPECT_EQ(file.GetDestItemName(), "orders_2024.csv");
}
