/*
 * Checks two decorators over an in-memory reader: one shows chosen columns in a chosen order, the
 * other a window of rows. Both wrap the fixture's single reader and move its position, so opening
 * or positioning a decorator affects whatever else uses that reader. Column choices are texts of
 * zero-based indexes, while records are counted from 1.
 */
#include "engine/UDataReader.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

namespace {

// Each cell holds its column letter and record number, so a value such as "a11" shows exactly
// which source cell was read.
TMemoryTable Numbered(int records) {
  TMemoryTable t;
  t.Columns = {"a", "b", "c"};
  for (int i = 1; i <= records; ++i)
    t.Rows.push_back({"a" + std::to_string(i), "b" + std::to_string(i), "c" + std::to_string(i)});
  return t;
}

struct ReaderFixture : ::testing::Test {
  TEngineFixture env;
  TMemoryDataReader reader;
  // Replaces the shared table "t", which lets one test go through several table sizes with the
  // same reader.
  void Use(TMemoryTable t) {
    MemoryTables()["t"] = std::move(t);
    reader.TableName = "t";
  }
};

}  // namespace

using TPartColumnDataReaderTest = ReaderFixture;

TEST_F(TPartColumnDataReaderTest, ShowsSelectedColumnsInSelectedOrder) {
  // The choice "2", "0" makes source column c the first and a the second; b is not shown.
  Use(Numbered(3));
  TStringList columns;
  columns.Add("2");
  columns.Add("0");
  TPartColumnDataReaderAdapter adapter;
  TPartColumnDataReader* r = adapter.CreateReader(&reader, &columns);
  r->Open();
  r->GotoIndex(2);
  EXPECT_EQ(r->ColumnCount(), 2);
  EXPECT_EQ(r->ColumnName(0), "c");
  EXPECT_EQ(r->ColumnName(1), "a");
  EXPECT_EQ(r->ColumnValue(0), "c2");
  std::string v;
  r->FilteredValueTo(1, v);
  EXPECT_EQ(v, "a2");
  EXPECT_EQ(r->GetPositionText(), " Row 2");
  EXPECT_EQ(r->Describe(),
            "FilterDataReader class TPartColumnDataReader\r\n DataReader class TMemoryDataReader\r\n Desc: Memory: t");
  // Asking again replaces the decorator.
  EXPECT_NE(adapter.CreateReader(&reader, &columns), nullptr);
}

TEST_F(TPartColumnDataReaderTest, ForwardsAnUnknownRecordCount) {
  TMemoryTable t = Numbered(2);
  t.CountUnknown = true;
  Use(t);
  TStringList columns;
  columns.Add("1");
  TPartColumnDataReader r(&reader, &columns);
  EXPECT_TRUE(reader.IsRecordCountUnknown());
  EXPECT_TRUE(r.IsRecordCountUnknown());
}

// The text "x" is turned into an index only when a value is read: building and opening the reader
// must still succeed.
TEST_F(TPartColumnDataReaderTest, NonNumericEntryFailsWhenRead) {
  Use(Numbered(1));
  TStringList columns;
  columns.Add("x");
  TPartColumnDataReader r(&reader, &columns);
  r.Open();
  EXPECT_THROW(r.ColumnValue(0), EConvertError);
}

using TPartRowDataReaderTest = ReaderFixture;

// The count is the smaller of the limit and the rows left from firstRow: 30 records from row 11
// leave 20, below the limit of 50. A start past the end gives 0 and not a negative count, and a
// limit of 0 means no rows.
TEST_F(TPartRowDataReaderTest, WindowCounts) {
  struct Case {
    int records, firstRow, limit, expected;
  } cases[] = {{100, 11, 5, 5}, {30, 11, 50, 20}, {8, 11, 50, 0}, {100, 1, 0, 0}};
  for (const Case& c : cases) {
    Use(Numbered(c.records));
    TPartRowDataReader w(&reader, c.firstRow, c.limit);
    EXPECT_EQ(w.RecordCount(), c.expected) << c.records << " " << c.firstRow << " " << c.limit;
  }
}

TEST_F(TPartRowDataReaderTest, RecordOneIsTheFirstRowOfTheWindow) {
  Use(Numbered(100));
  TPartRowDataReader w(&reader, 11, 5);
  w.Open();
  w.GotoIndex(1);
  // Window record 1 is source record 11 + 1 - 1 = 11.
  EXPECT_EQ(reader.GetCurrentIndex(), 11);
  EXPECT_EQ(w.GetCurrentIndex(), 1);
  EXPECT_EQ(w.ColumnValue(0), "a11");
  // Error texts name the record by its number in the source.
  EXPECT_EQ(w.GetPositionText(), " Row 11");
}

// Without a source count the window cannot work out its own and reports -1, so the loop must rely
// on HasNext. It stops after 5 rows at the limit; a window from row 28 of 30 stops after 3.
TEST_F(TPartRowDataReaderTest, UnknownSourceCountGivesUnknownWindowThatEndsWhenFull) {
  TMemoryTable t = Numbered(30);
  t.CountUnknown = true;
  Use(t);
  TPartRowDataReader w(&reader, 11, 5);
  EXPECT_EQ(w.RecordCount(), -1);
  EXPECT_TRUE(w.IsRecordCountUnknown());
  w.Open();
  w.GotoIndex(1);
  int n = 0;
  while (w.HasNext()) {
    ++n;
    w.Next();
  }
  EXPECT_EQ(n, 5);
  // A window running past the source ends with the source.
  TPartRowDataReader tail(&reader, 28, 50);
  tail.Open();
  tail.GotoIndex(1);
  n = 0;
  while (tail.HasNext()) {
    ++n;
    tail.Next();
  }
  EXPECT_EQ(n, 3);
}
