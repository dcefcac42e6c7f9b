/*
 * Checks how a table structure judges columns from sample rows and how it takes on a SQL dialect.
 * Rows of texts go in by position next to ColumnNames; one reader fills FieldTypes, the other
 * fills NumericColumns and DateFormats. Types declared by the source come before anything the
 * texts suggest. The last tests call the number checks and a destination's date matcher directly,
 * on the same kind of rows.
 */
#include "engine/UTableStruct.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

namespace {

// Rows keep the length they are given and are not padded, which the test of index errors relies on
// to get a row that is too short.
TSampleRows Rows(std::initializer_list<std::initializer_list<const char*>> rows) {
  TSampleRows r;
  for (auto row : rows) {
    TStringList l;
    for (const char* v : row) l.Add(v);
    r.push_back(l);
  }
  return r;
}

}  // namespace

TEST(TTableStruct, FieldTypesFromSamples) {
  TTableStruct ts;
  for (const char* n : {"count", "empty", "long", "price", "born", "name"}) ts.ColumnNames.Add(n);
  // A single text of 256 characters makes the column a memo, although its other values are plain
  // numbers.
  std::string longText(256, 'x');
  // Empty cells and N/A in either letter case say nothing about a type: "count" is an integer by
  // 12 and 7 alone, and "empty", with no other values, falls back to string. In "price" whole
  // numbers mix with 3.5 and 1e3, so it is a float.
  TSampleRows rows = Rows({{"12", "", longText.c_str(), "3.5", "2024-01-31", "a"},
                           {"", "N/A", "1", "35", "2023-12-01", "b"},
                           {"N/A", "", "2", "1e3", "2022-02-02", "c"},
                           {"7", "n/a", "3", "4", "2021-03-03", "d"}});
  ts.ReadSourceSampleForFieldTypes(rows);
  EXPECT_EQ(ts.FieldTypes["count"], ftInteger);
  EXPECT_EQ(ts.FieldTypes["empty"], ftString);
  EXPECT_EQ(ts.FieldTypes["long"], ftMemo);
  EXPECT_EQ(ts.FieldTypes["price"], ftFloat);
  EXPECT_EQ(ts.FieldTypes["born"], ftDateTime);
  EXPECT_EQ(ts.FieldTypes["name"], ftString);
  // The same rows through the other reader, which sorts columns into numeric ones and ones with a
  // date format. A name without a format gives an empty text.
  ts.ReadSourceSampleForToFile(rows);
  EXPECT_TRUE(ts.NumericColumns.Contains("count"));
  EXPECT_FALSE(ts.NumericColumns.Contains("empty"));
  EXPECT_FALSE(ts.NumericColumns.Contains("born"));
  EXPECT_NE(ts.DateFormats.Values("born"), "");
  EXPECT_EQ(ts.DateFormats.Values("count"), "");
}

// A typed source's columns take their kinds from its types, whatever their texts look like; a column
// the source leaves untyped is judged by its texts.
TEST(TTableStruct, SourceTypesDecideTheKinds) {
  TTableStruct ts;
  for (const char* n : {"id", "zip", "stamp", "when", "ratio", "guess"}) ts.ColumnNames.Add(n);
  // "guess" is left out on purpose. Its texts 7 and 8 make it an integer, while "zip" looks just
  // as numeric but stays a string because the source says so, and with it the leading zeros of
  // 00007.
  ts.SourceTypes = {
      {"id", ftLargeint}, {"zip", ftString}, {"stamp", ftString}, {"when", ftDateTime}, {"ratio", ftFloat}};
  TSampleRows rows = Rows({{"1000000000001", "00007", "20240101120000", "2020-01-02T03:04:05.678", "0.5", "7"},
                           {"1000000000002", "00014", "20240101120001", "0001-01-01T00:00:00.000", "2", "8"}});
  ts.ReadSourceSampleForToFile(rows);
  EXPECT_EQ(ts.NumericColumns.Items(), (std::vector<std::string>{"id", "ratio", "guess"}));
  EXPECT_EQ(ts.DateFormats.Count(), 1) << ts.DateFormats.Text();
  EXPECT_EQ(ts.DateFormats.Names(0), "when");
  ts.ReadSourceSampleForFieldTypes(rows);
  EXPECT_EQ(ts.FieldTypes["id"], ftLargeint);
  EXPECT_EQ(ts.FieldTypes["zip"], ftString);
  EXPECT_EQ(ts.FieldTypes["stamp"], ftString);
  EXPECT_EQ(ts.FieldTypes["when"], ftDateTime);
  EXPECT_EQ(ts.FieldTypes["guess"], ftInteger);
}

TEST(TTableStruct, FieldIndexErrors) {
  TTableStruct ts;
  ts.ColumnNames.Add("a");
  ts.ColumnNames.Add("b");
  // One cell for two columns: "a" at index 0 is found, "b" at index 1 is not. Both readers must
  // raise an error that names the column and the reader, not skip it.
  TSampleRows rows = Rows({{"1"}});
  try {
    ts.ReadSourceSampleForFieldTypes(rows);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "TTableStruct.ReadSourceSampleForFieldTypes, FieldName: b FieldIndex: 1 >  Source Column Count: 1 - 1");
  }
  try {
    ts.ReadSourceSampleForToFile(rows);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "TTableStruct.ReadSourceSampleForToFile, FieldName: b FieldIndex: 1 >  Source Column Count: 1 - 1");
  }
}

// Field names differ by letter case alone: each column is judged by its own values.
TEST(TTableStruct, ANameInAnotherLetterCaseIsAColumnOfItsOwn) {
  TTableStruct ts;
  ts.ColumnNames.Add("Qty");
  ts.ColumnNames.Add("qty");
  // Were the names matched without regard to case, both columns would share one entry and the "x"
  // could not be told from the 5.
  ts.ReadSourceSampleForToFile(Rows({{"5", "x"}}));
  EXPECT_EQ(ts.NumericColumns.Items(), std::vector<std::string>{"Qty"});
}

TEST(TTableStruct, ProviderNameAndClear) {
  TEngineFixture env;
  TTableStruct ts;
  // Kept to compare by address: an empty dialect name and a failed change must both leave this
  // very parser in place, not an equal new one.
  TDateFormatParser* base = ts.DateFormatParser.get();
  ts.SetProviderName("");
  EXPECT_EQ(ts.DateFormatParser.get(), base);
  try {
    ts.SetProviderName("Nowhere");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "The SQL dialect \"Nowhere\" is not known (DestDBType): it is one of Access, DB2, DBF, MySQL, Oracle, "
                 "PostgreSQL, SQL Server, SQLite");
  }
  // The failed change leaves a working structure, and asking again fails again.
  EXPECT_EQ(ts.ProviderName, "");
  EXPECT_EQ(ts.DateFormatParser.get(), base);
  EXPECT_THROW(ts.SetProviderName("Nowhere"), Exception);
  ts.ColumnNames.Add("n");
  ts.ReadSourceSampleForToFile(Rows({{"12"}, {"7"}}));
  EXPECT_EQ(ts.NumericColumns.Items(), (std::vector<std::string>{"n"}));
  ts.ColumnNames.Clear();
  // A new structure has no write mode until Clear sets "Replace", so the two states are not the
  // same.
  EXPECT_EQ(ts.WriteMode, "");
  ts.Clear();
  EXPECT_EQ(ts.WriteMode, "Replace");
}

TEST(TDBConvertObjectFactory, NumberTests) {
  EXPECT_TRUE(TDBConvertObjectFactory::IsNumberText("3.5"));
  EXPECT_FALSE(TDBConvertObjectFactory::IsNumberText("3,5"));
  // No rows, or a column index beyond the row, answers false instead of raising an error, unlike
  // the readers of TTableStruct.
  EXPECT_FALSE(TDBConvertObjectFactory::IsNumericColumn({}, 0));
  EXPECT_FALSE(TDBConvertObjectFactory::IsNumericColumn(Rows({{"1"}}), 1));
  // One fraction decides for the whole column: 35 and 3.5 together are float and no longer
  // integer.
  EXPECT_TRUE(TDBConvertObjectFactory::IsFloatColumn(Rows({{"35"}, {"3.5"}}), 0));
  EXPECT_FALSE(TDBConvertObjectFactory::IsIntegerColumn(Rows({{"35"}, {"3.5"}}), 0));
  EXPECT_FALSE(TDBConvertObjectFactory::HasLongValue(Rows({{"short"}}), 0));
}

TEST(TFileDateFormatMatcher, DetectsDatesInTheStructuresNotation) {
  TEngineFixture env;
  auto dest = SessionFactory().NewDestOptions("Txt");
  // A reference into the destination options, so `dest` has to stay alive as long as `m` is used.
  TDateFormatMatcher& m = *dest->DateFormatMatcher;
  EXPECT_STREQ(m.ClassName(), "TFileDateFormatMatcher");
  EXPECT_TRUE(m.IsEnabled());
  // This matcher accepts any column name, so the values alone decide: a format for the date, an
  // empty text for "hello".
  EXPECT_TRUE(m.IsDateColumn("anything"));
  EXPECT_NE(m.DetectColumnFormat(0, Rows({{"2024-01-31"}})), "");
  EXPECT_EQ(m.DetectColumnFormat(0, Rows({{"hello"}})), "");
}
