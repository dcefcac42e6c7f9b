// SQL format options: session keys, copies, and what they hand the writer.
#include "engine/outputs/USqlExportOptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lds {
namespace {

// Round trip through a real file: options saved by one object and loaded by another compare equal,
// and Assign gives an equal copy as well. The process id in the file name keeps runs in parallel
// from sharing it.
TEST(TSqlExportOptions, SavesAndLoadsItsFiveKeys) {
  RegisterDialectClasses();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("lds_sqlopts_" + std::to_string(::getpid()) + ".uld")).string();
  std::ofstream(file) << "[Export]\r\nDestType=Sql\r\n";
  TSqlExportOptions a;
  a.DestDBType = "PostgreSQL";
  a.DestSchema = "app";
  a.DestTable = "people";
  a.DestMode = "Upsert";
  a.DestUpdateKey = "_id";
  a.SaveToFile(file, "Export");
  TSqlExportOptions b;
  b.LoadFromFile(file, "Export");
  EXPECT_TRUE(a.IsEqual(b));
  b.DestMode = "upsert";  // texts compare exactly
  EXPECT_FALSE(a.IsEqual(b));
  TSqlExportOptions c;
  c.Assign(a);
  EXPECT_TRUE(c.IsEqual(a));
  // The test sets DestDBType alone, so this shows that the dialect has reached the copy's
  // TableStruct by the time Assign returns.
  EXPECT_EQ(c.TableStruct.ProviderName, "PostgreSQL");
  TSqlExportOptions empty;
  // Opening the file again truncates it, so the section stays but holds none of the five keys. The
  // joined text below is empty only if each of them loads as empty.
  std::ofstream(file) << "[Export]\r\n";
  empty.LoadFromFile(file, "Export");
  EXPECT_EQ(empty.DestDBType + empty.DestSchema + empty.DestTable + empty.DestMode + empty.DestUpdateKey, "");
  std::filesystem::remove(file);
}

TEST(TSqlExportOptions, HandsTheWriterItsDialectTableAndMode) {
  RegisterDialectClasses();
  // Letter case does not matter for the three named modes, so "INSERT" gives "Insert". Empty text
  // and an unknown word such as "merge" both fall back to "Replace".
  const std::pair<const char*, const char*> modes[] = {
      {"Update", "Update"}, {"INSERT", "Insert"}, {"upsert", "Upsert"}, {"", "Replace"}, {"merge", "Replace"}};
  for (const auto& [given, mode] : modes) {
    TSqlExportOptions o;
    o.DestDBType = "MySQL";
    o.DestSchema = "s";
    o.DestTable = "t";
    o.DestMode = given;
    o.DestUpdateKey = "k";
    o.CreateWriter();
    // SqlWriter is a second pointer to the object that Writer holds, not a writer of its own.
    ASSERT_EQ(o.Writer.get(), o.SqlWriter);
    o.SetWriterColumns(TStringList({"k", "v"}), {}, {}, {});
    o.ConfigureWriter();
    EXPECT_EQ(o.TableStruct.WriteMode, mode) << given;
    EXPECT_EQ(o.TableStruct.ProviderName, "MySQL");
    EXPECT_STREQ(o.TableStruct.DateFormatParser->ClassName(), "TMysqlDateFormatParser");
    EXPECT_EQ(o.TableStruct.Schema + "." + o.TableStruct.TableName + "." + o.TableStruct.UpdateKey, "s.t.k");
    EXPECT_EQ(o.SqlWriter->GetFieldNames().CommaText(), "k,v");
  }
  TSqlExportOptions o;
  o.SetItemName("orders");
  EXPECT_EQ(o.DestTable, "orders");
  EXPECT_EQ(o.GetDefaultExt(), "sql");
}

}  // namespace
}  // namespace lds
