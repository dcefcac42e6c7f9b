/*
 * Exercises a source's options from loading a session file to preparing a run: the column
 * selection, the sample of rows and the comparison of two sources. The tests start from a fixture,
 * and those that read rows put a table into the shared MemoryTables() under the name their source
 * is given. A selection is held as zero-based numbers but saved as one-based ones. Loading does
 * not check it; PrepareConvert does, and then settles which reader the run gets.
 */
#include "engine/USourceOptions.h"

#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "core/UMyIniFile.h"

using namespace lds;
using namespace lds::test;

namespace {

// The table need not exist yet: the tests that only load, save or compare options name one that
// was never registered.
std::unique_ptr<TSourceOptions> MemorySource(const std::string& table) {
  auto s = SessionFactory().NewSourceOptions("MemoryCollection");
  s->SetSourceName(table);
  return s;
}

// The rows are alike and always five wide, so valid selections are 0 to 4 and only the record
// count varies.
TMemoryTable Wide(int records) {
  TMemoryTable t;
  t.Columns = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < records; ++i) t.Rows.push_back({"1", "2", "3", "4", "5"});
  return t;
}

}  // namespace

TEST(TSourceOptions, ColumnsKeySavesAndLoadsOneBasedNumbers) {
  TEngineFixture env;
  WriteFile(env.Path("s.ini"), "[Export]\nColumns=1|3\n");
  auto s = MemorySource("t");
  s->LoadFromFile(env.Path("s.ini"), "Export");
  EXPECT_EQ(s->SelectedColumns.Items(), (std::vector<std::string>{"0", "2"}));
  s->SaveToFile(env.Path("o.ini"), "Export");
  EXPECT_EQ(TMyIniFile(env.Path("o.ini")).ReadString("Export", "Columns", ""), "1|3");
  // A file without "Columns" leaves the selection as it is.
  WriteFile(env.Path("s.ini"), "[Export]\nMapColumns=1\n");
  s->LoadFromFile(env.Path("s.ini"), "Export");
  // Still the two columns of the first load, since the second file names none.
  EXPECT_EQ(s->SelectedColumnCount(), 2);
  EXPECT_TRUE(s->MapColumns);
}

// A number past the source's columns says the data changed since the choice: which field a column
// held cannot be known, and the run is refused rather than export every column.
TEST(TSourceOptions, ColumnsOutsideTheSourceAreRefusedNamingTheSessionFile) {
  TEngineFixture env;
  MemoryTables()["five"] = Wide(2);
  // With five columns the file may say 1 to 5. One bad number beside a good one is enough to
  // refuse, and the two int limits show that the shift by one survives the round trip.
  for (const char* columns : {"1|9", "0|2", "-2147483648|1", "2147483647"}) {
    WriteFile(env.Path("s.ini"), std::string("[Export]\nColumns=") + columns + "\n");
    auto s = MemorySource("five");
    s->LoadFromFile(env.Path("s.ini"), "Export");
    // Saved before a run, the selection is written back as it was read.
    s->SaveToFile(env.Path("o.ini"), "Export");
    EXPECT_EQ(TMyIniFile(env.Path("o.ini")).ReadString("Export", "Columns", ""), columns);
    try {
      s->PrepareConvert();
      ADD_FAILURE() << columns << " ran";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("The session file \"" + env.Path("s.ini") +
                                           "\" cannot run its chosen columns as saved: the field of column "),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(TSourceOptions, SecondSampleReadLeftOutOnlyWhileTheFirstHolds) {
  TEngineFixture env;
  MemoryTables()["four"] = Wide(4);
  MemoryTables()["many"] = Wide(30);
  struct Case {
    const char* name;
    bool keeps;
    std::function<void(TSourceOptions&)> between;
    // The log expected from two refreshes after the change: empty if both reuse the sample, "o" if
    // only the first reads, "oo" if both do.
    const char* reads;
  } cases[] = {
      {"the reader keeps the sample", true, [](TSourceOptions&) {}, ""},
      {"a reader that keeps none", false, [](TSourceOptions&) {}, "oo"},
      {"another item chosen", true, [](TSourceOptions& s) { s.SetSourceName("many"); }, "o"},
      {"the table structure touched", true, [](TSourceOptions& s) { s.TableStruct->TableName = "x"; }, "o"},
      {"types touched", true, [](TSourceOptions& s) { s.TableStruct->SourceTypes["a"] = ftString; }, "o"},
      {"the reader opened", true,
       [](TSourceOptions& s) {
         // No row is fetched here; opening and closing the reader is enough to make the held
         // sample stale.
         s.DataReader->Open();
         s.DataReader->Close();
       },
       "o"},
  };
  for (const Case& c : cases) {
    auto s = MemorySource("four");
    auto& reader = dynamic_cast<TMemoryDataReader&>(*s->DataReader);
    reader.KeepsSample = c.keeps;
    s->Refresh();
    c.between(*s);
    // Drops what the first refresh and the change itself logged, so only the next two refreshes
    // count.
    reader.Reads.clear();
    s->Refresh();
    s->Refresh();
    // a read after a change, then none while it holds
    EXPECT_EQ(reader.Reads, c.reads) << c.name;
    auto texts = [](const TSampleRows& rows) {
      std::vector<std::vector<std::string>> out;
      for (const TStringList& row : rows) out.push_back(row.Items());
      return out;
    };
    // Copied out before the last refresh, which fills the same members again.
    const auto rows = texts(s->SampleRows);
    const auto columns = s->SourceColumnNames.Items();
    // what a read afresh makes
    reader.KeepsSample = false;
    s->Refresh();
    EXPECT_EQ(texts(s->SampleRows), rows) << c.name;
    EXPECT_EQ(s->SourceColumnNames.Items(), columns) << c.name;
  }
}

TEST(TSourceOptions, SampleSizeAndSelectionChecks) {
  TEngineFixture env;
  MemoryTables()["four"] = Wide(4);
  MemoryTables()["many"] = Wide(1000);
  auto s = MemorySource("four");
  s->Refresh();
  EXPECT_EQ(s->SampleRows.size(), 4u);
  s->SetSourceName("many");
  // Accepted here although the last column is 4; the refusal comes from PrepareConvert.
  s->AddSelectedColumn(7);
  EXPECT_THROW(s->PrepareConvert(), Exception);
  s->ClearSelectedColumns();
  s->PrepareConvert();
  // The sample stops at 10 of the 1000 records, while the shorter table above gave all 4.
  EXPECT_EQ(s->SampleRows.size(), 10u);
  // An empty selection means every column, and preparing fills it in. All five chosen need no
  // wrapper, so the source's own reader is used.
  EXPECT_EQ(s->SelectedColumnCount(), 5);
  EXPECT_EQ(s->GetDataReader(), s->DataReader.get());
  // Needed because the run before left all five columns selected.
  s->ClearSelectedColumns();
  for (int i : {0, 2, 4}) s->AddSelectedColumn(i);
  s->PrepareConvert();
  EXPECT_STREQ(s->GetDataReader()->ClassName(), "TPartColumnDataReader");
  EXPECT_EQ(s->TableStruct->ColumnNames.Items(), (std::vector<std::string>{"a", "c", "e"}));
  // The result is the place within the selection 0, 2, 4, not the source's column number.
  EXPECT_EQ(s->IndexOfSelectedColumn(4), 2);
  EXPECT_FALSE(s->IsColumnSelected(1));
  s->MapColumns = false;
  s->ClearSelectionUnlessMapped();
  EXPECT_EQ(s->SelectedColumnCount(), 0);
}

TEST(TSourceOptions, DescribeAndCompare) {
  TEngineFixture env;
  auto a = MemorySource("t");
  auto b = MemorySource("u");
  // The sources name different items, "t" and "u", yet count as equal; the selection does make a
  // difference.
  EXPECT_TRUE(a->IsEqual(*b));
  b->AddSelectedColumn(1);
  EXPECT_FALSE(a->IsEqual(*b));
  EXPECT_EQ(a->Describe(), "DataConvertModel class TMemorySourceOptions\r\nSource:t");
  TConvertMiscOptions misc;
  // Options of another class are an error, not merely unequal.
  EXPECT_THROW(a->IsEqual(misc), Exception);
}
