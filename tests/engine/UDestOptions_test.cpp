/*
 * Checks how destination options are written to and read from a session's ini section, and how
 * folder options give an item its file. The field tests build a destination, save it, compare the
 * raw ini text, then load that text into a second destination and compare the two. The folder
 * tests set values on a folder options object and pass a fresh destination to ConfigItem, which
 * fills in its path and format settings. Name clashes are resolved from what the folder object has
 * already handed out, so the order of those calls matters.
 */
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
  dest->AddItem({"id", "", "", true, ""});
  dest->AddItem({"born", "yyyy-mm-dd", "", false, ""});
  dest->AddItem({"note", "", "N/A", false, ""});
  dest->SaveToFile(env.Path("f.ini"), "Export");
  TMyIniFile ini(env.Path("f.ini"));
  // A field is name#source#date format#null text, and fields are joined by "|". For "born" the
  // source and null text are empty, which gives "born##yyyy-mm-dd#". The true given for "id" has
  // no place in this text, so it reads back as false below.
  EXPECT_EQ(ini.ReadString("Export", "Fields", ""), "id###|born##yyyy-mm-dd#|note###N/A");
  auto back = NewTxtDest();
  back->LoadFromFile(env.Path("f.ini"), "Export");
  EXPECT_EQ(back->GetItemCount(), 3);
  EXPECT_EQ(back->GetItemDateFormat(1), "yyyy-mm-dd");
  EXPECT_EQ(back->GetItemNullIf(2), "N/A");
  EXPECT_FALSE(back->IsItemNumeric(0));
  // The qualified call skips virtual dispatch and runs the base class comparison. It must hold
  // even though the first item's flag was true in dest and is false in back.
  EXPECT_TRUE(back->TDestOptions::IsEqual(*dest));
}

TEST(TFileDestOptions, NamesAndNullIfTextsWithBarsAndHashesSurvive) {
  TEngineFixture env;
  auto dest = NewTxtDest();
  // The second part: the source field the column was chosen from ("" where not known).
  dest->AddItem({"a|b", "", "#none#", false, "s#1|2"});
  dest->AddItem({"100%", "", "x%7Cy", false, ""});
  dest->AddItem({"plain", "", "", false, "plain"});
  dest->SaveToFile(env.Path("f.ini"), "Export");
  TMyIniFile ini(env.Path("f.ini"));
  // Separators inside a part are escaped: "|" becomes %7C and "#" becomes %23. The percent sign in
  // "100%" stays as it is, but "x%7Cy" is written as "x%257Cy", since otherwise it would load as
  // "x|y".
  EXPECT_EQ(ini.ReadString("Export", "Fields", ""), "a%7Cb#s%231%7C2##%23none%23|100%###x%257Cy|plain#plain##");
  EXPECT_EQ(FieldsValueNames(ini.ReadString("Export", "Fields", "")),
            (std::vector<std::string>{"a|b", "100%", "plain"}));
  auto back = NewTxtDest();
  back->LoadFromFile(env.Path("f.ini"), "Export");
  ASSERT_EQ(back->GetItemCount(), 3);
  EXPECT_EQ(back->GetItemName(0), "a|b");
  EXPECT_EQ(back->GetItemNullIf(0), "#none#");
  EXPECT_EQ(back->GetItemName(1), "100%");
  EXPECT_EQ(back->GetItemNullIf(1), "x%7Cy");
  EXPECT_EQ(back->GetItemSourceField(0), "s#1|2");
  EXPECT_EQ(back->GetItemSourceField(1), "");
  EXPECT_EQ(back->GetItemSourceField(2), "plain");
  EXPECT_TRUE(back->TDestOptions::IsEqual(*dest));
}

TEST(TFileDestOptions, ParseErrorAndEncodingFallbacks) {
  TEngineFixture env;
  struct Case {
    std::string section;
    const char* encoding;
    // Null means the load must succeed and encoding is compared; otherwise this is the exact
    // exception text and encoding is not looked at.
    const char* error;
  } cases[] = {
      {"Fields=id##x\n", "ANSI",
       "The session's Fields value is not understood: \"id##x\" is not a field's four parts joined by \"#\""},
      {"UseUnicode=1\n", "Unicode", nullptr},
      {"UseUnicode=true\n", "Unicode", nullptr},
      {"", "ANSI", nullptr},
      {"Encoding=UTF-8\nUseUnicode=1\n", "UTF-8", nullptr},
      {"UseUnicode=maybe\n", "", "'maybe' is not a valid boolean value"},
      {"Encoding=utf-8 + bom\n", "UTF-8 + BOM", nullptr},
      {"Encoding=Latin1\n", "",
       "Unknown encoding \"Latin1\"; the encodings are \"ANSI\", \"UTF-8\", \"UTF-8 + BOM\", \"Unicode\", "
       "\"Unicode Big Endian\""},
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
  // The file name comes from the first string: "orders/2024" turns into "orders_2024", then the
  // FileType "csv" supplies the extension.
  folder.ConfigItem(*dest, {"orders/2024", "orders"});
  auto& file = dynamic_cast<TFileDestOptions&>(*dest);
  EXPECT_EQ(file.DestFileOptions->DestFile, "/out/orders_2024.csv");
  EXPECT_EQ(file.DestFileOptions->Encoding, "UTF-8");
  EXPECT_EQ(dynamic_cast<TTxtExportOptions&>(*file.ExportOptions).Delimiter, ";");
  EXPECT_EQ(folder.GetItemFileName("a\\b/c"), "a_b_c");
  // The explicit length 5 keeps the embedded zero byte, where a plain literal would end after the
  // two dots. Zero and slash each become "_", and the leading dots stay because the name is more
  // than dots.
  EXPECT_EQ(folder.GetItemFileName(std::string("..\0/x", 5)), "..__x");
  EXPECT_EQ(file.GetDestItemName(), "orders_2024.csv");
}

TEST(TFolderContainOptions, FileNamesThatCannotLeaveTheFolderOrHideInIt) {
  TEngineFixture env;
  auto contain = SessionFactory().NewDestSetContainOptions("Txt");
  // Only the exact names "." and ".." have their dots replaced; "..." is kept. An empty name
  // becomes "_", control characters including 0x7F become one "_" each, and UTF-8 bytes pass
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {".", "_"}, {"..", "__"}, {"", "_"}, {"...", "..."}, {"a\tb\x7F\r\n", "a_b___"}, {"caf\xC3\xA9", "caf\xC3\xA9"}};
  for (const auto& [name, file] : cases) EXPECT_EQ(contain->GetItemFileName(name), file) << name;
}

TEST(TFolderContainOptions, ItemsKeepTheirOwnFileWhenNamesCollide) {
  TEngineFixture env;
  auto contain = SessionFactory().NewDestSetContainOptions("Txt");
  auto& folder = dynamic_cast<TFolderContainOptions&>(*contain);
  folder.DestFolderOptions->DestFolder = "/out";
  // Each call configures a new destination, so any memory of names already given out has to live
  // in folder.
  auto fileOf = [&](const std::string& item) {
    auto dest = NewTxtDest();
    folder.ConfigItem(*dest, {item, item});
    return dynamic_cast<TFileDestOptions&>(*dest).DestFileOptions->DestFile;
  };
  // All three items clean to "x_y", so the first takes the plain name and later ones get _2 and _3
  // in order of arrival.
  EXPECT_EQ(fileOf("x\\y"), "/out/x_y.txt");
  EXPECT_EQ(fileOf("x_y"), "/out/x_y_2.txt");
  EXPECT_EQ(fileOf("x/y"), "/out/x_y_3.txt");
  EXPECT_EQ(fileOf("x_y"), "/out/x_y_2.txt");  // configured again: the same file
  // Another folder: the names start over.
  folder.DestFolderOptions->DestFolder = "/other";
  EXPECT_EQ(fileOf("x_y"), "/other/x_y.txt");
  EXPECT_EQ(fileOf("x\\y"), "/other/x_y_2.txt");
}

TEST(TFolderContainOptions, AnEmptyFolderIsAnErrorNeverTheRoot) {
  TEngineFixture env;
  const char* message = "The session names no destination folder (\"DestFolder\" is empty)";
  // The value is only blanks, which must count as empty.
  WriteFile(env.Path("s.ula"), "[Export]\r\nEncoding=UTF-8\r\nDestFolder=  \r\n");
  auto contain = SessionFactory().NewDestSetContainOptions("Txt");
  try {
    contain->LoadFromFile(env.Path("s.ula"), "Export");
    ADD_FAILURE() << "loaded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
  auto& folder = dynamic_cast<TFolderContainOptions&>(*contain);
  // Setting the field directly bypasses the check made on loading, so ConfigItem has to refuse an
  // empty folder itself.
  folder.DestFolderOptions->DestFolder = "";
  auto dest = NewTxtDest();
  try {
    folder.ConfigItem(*dest, {"x", "x"});
    ADD_FAILURE() << "configured";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}
