/*
 * Runs conversions from tables in memory to text files and checks the counts, error texts, log
 * lines and files they leave. A test puts its table in the shared MemoryTables() map, builds a
 * one-item session that reads it by name, sets options and hands the session to Convert, which
 * gathers what the converter reports through its status events. Cells such as "!read", "!set" or
 * "!write" make that step fail for their record. One test calls the item's steps itself, to reach
 * the column check with a writer changed by hand.
 */
#include "engine/UGridDataConverter.h"

#include <gtest/gtest.h>

#include <limits>

#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

namespace {

struct TRunResult {
  std::vector<std::string> errors;
  std::vector<std::string> messages;
  int rowsConverted = 0, errorCount = 0, totalRows = 0;
  bool ended = false;
};

// Runs the session's single item through a converter and collects its events.
TRunResult Convert(TConvertSession& session, const std::function<void(TGridDataConverter&)>& setup = nullptr) {
  TRunResult r;
  TGridDataConverter c;
  c.Item = session.Item.get();
  session.ConfigOne(0);
  c.Status->OnError = [&](TConvertStatus& s) { r.errors.push_back(s.ErrorText); };
  c.Status->OnMessage = [&](TConvertStatus& s) { r.messages.push_back(s.Message); };
  c.Status->OnEnd = [&](TConvertStatus&) { r.ended = true; };
  // Runs after the handlers above are in place and before Execute, so a test can add its own, such
  // as OnProgress.
  if (setup) setup(c);
  c.Execute();
  r.rowsConverted = c.Status->RowsConverted;
  r.errorCount = c.Status->ErrorCount;
  r.totalRows = c.Status->TotalRows;
  return r;
}

TMemoryTable AllRefused(int records) {
  TMemoryTable t = PeopleTable(records);
  for (auto& row : t.Rows) row[1] = "!set";
  return t;
}

}  // namespace

TEST(TGridDataConverter, ErrorLimitStopsAfterTheRecordThatExceedsIt) {
  TEngineFixture env;
  MemoryTables()["people"] = AllRefused(120);
  auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
  TRunResult r = Convert(*session);
  // The limit is 50 and the 51st error is the one that exceeds it: that record is still counted,
  // and the other 69 of the 120 are left.
  EXPECT_EQ(r.errorCount, 51);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], "Maximum error count (50) exceeded. ");
  EXPECT_TRUE(r.ended);
  // At most five record errors reach the log, as warnings: a refused value is no fault of the program,
  // so none opens the error report of a window run.
  int logged = 0;
  for (const auto& line : env.Logged(llWarn)) logged += line == "Global|refused value !set";
  EXPECT_EQ(logged, 5);
  EXPECT_TRUE(env.Logged(llError).empty()) << env.Logged(llError).front();
  EXPECT_NE(std::find(env.Lines.begin(), env.Lines.end(),
                      std::make_pair(llInfo, std::string("Global|Maximum error count (50) exceeded. "))),
            env.Lines.end());
}

TEST(TGridDataConverter, ZeroErrorLimitMeansNoLimit) {
  TEngineFixture env;
  MemoryTables()["people"] = AllRefused(120);
  auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
  // Without this the run would end at the 51st error, as in the test above; with 0 all 120 records
  // are tried and refused.
  session->MiscOptions->ErrorsToAllow = 0;
  TRunResult r = Convert(*session);
  EXPECT_EQ(r.errorCount, 120);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.rowsConverted, 0);
}

TEST(TGridDataConverter, RecordErrorTexts) {
  TEngineFixture env;
  TMemoryTable t = PeopleTable(4);
  // The texts number rows from 1 and columns from 0, so Rows[1] is reported as Row 2 and the name
  // column as Col: 1.
  t.Rows[1][0] = "!read";
  t.Rows[2][1] = "!setme";
  // The blanks show where the value is trimmed: the error text gives x!write with length 7, while
  // the rejected-rows file keeps all nine characters.
  t.Rows[3][1] = " x!write ";
  MemoryTables()["people"] = t;
  auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
  TRunResult r = Convert(*session);
  std::string bad = env.Path("people_bad.csv");
  std::vector<std::string> expected = {
      "Read Data Error, at:  Row 2\r\ncannot read value",
      "Set Value Error, at  Row 3, Col: 1 [name], Value: !setme\r\nrefused value !setme",
      "Write Data Error, at:  Row 4\r\nCol: 0  Value: 4  Length: 1\r\nCol: 1  Value: x!write  Length: 7\r\n\r\n"
      "refused record",
      "On record index 3, Please see the Bad File: " + bad + ".",
  };
  EXPECT_EQ(r.errors, expected);
  EXPECT_EQ(r.rowsConverted, 1);
  EXPECT_EQ(r.totalRows, 4);
  // The read error does not go to the rejected-rows file; the other two do, with raw values.
  EXPECT_EQ(ReadFile(bad), "\"3\",\"!setme\"\r\n\"4\",\" x!write \"\r\n");
  EXPECT_EQ(ReadFile(env.Path("out.csv")), "\"1\",\"n1\"\r\n");
}

TEST(TGridDataConverter, WriteErrorLengthCountsCharactersNotBytes) {
  TEngineFixture env;
  struct Case {
    std::string value;
    int length;
  } cases[] = {{"ab!write", 8}, {"\xC3\xA9!write", 7}, {"\xE2\x82\xAC!write", 7}, {"\xF0\x9F\x98\x80!write", 8}};
  // The length counts UTF-16 units: a character of two or three bytes counts as one, giving 7 for
  // values of 8 and 9 bytes, while the four-byte one needs a surrogate pair and counts as two,
  // giving 8 for 10 bytes.
  for (const Case& c : cases) {
    TMemoryTable t = PeopleTable(1);
    t.Rows[0][1] = c.value;
    MemoryTables()["people"] = t;
    auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
    TRunResult r = Convert(*session);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], "Write Data Error, at:  Row 1\r\nCol: 0  Value: 1  Length: 1\r\nCol: 1  Value: " + c.value +
                               "  Length: " + std::to_string(c.length) + "\r\n\r\nrefused record")
        << c.value;
  }
}

TEST(TGridDataConverter, WriteErrorLogLinesStopAfterTwenty) {
  TEngineFixture env;
  TMemoryTable t = PeopleTable(25);
  for (auto& row : t.Rows) row[1] = "!write";
  MemoryTables()["people"] = t;
  auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
  Convert(*session);
  int perRecord = 0, capped = 0;
  for (const auto& line : env.Logged(llDebug)) {
    // The two spaces before Row keep this prefix apart from the capped line. Of 25 failures the
    // first 20 get a line each and the other five share one; 25 is below the error limit of 50, so
    // the run is not cut short.
    perRecord += line.rfind("Global|TGridDataConverter.ConvertOneRecord DataWriter.Write  Row", 0) == 0;
    capped += line == "Global|TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20";
  }
  EXPECT_EQ(perRecord, 20);
  EXPECT_EQ(capped, 1);
}

TEST(TGridDataConverter, UnknownCountReadsToTheEndAndFixesTheTotal) {
  TEngineFixture env;
  TMemoryTable t = PeopleTable(7);
  t.CountUnknown = true;
  MemoryTables()["people"] = t;
  auto session = NewOneItemSession("people", env.Path("out.csv"));
  TRunResult r = Convert(*session);
  EXPECT_EQ(r.rowsConverted, 7);
  EXPECT_EQ(r.totalRows, 7);
}

TEST(TGridDataConverter, RowWindows) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(200);
  struct Case {
    const char* type;
    int skip, rows;
    std::string first, last;
    int count;
  } cases[] = {{"Part", 10, 100, "\"11\"", "\"110\"", 100},
               {"PART", 195, 10, "\"196\"", "\"200\"", 5},
               {"All", 10, 5, "\"1\"", "\"200\"", 200},
               {"part", 0, 5, "\"1\"", "\"5\"", 5}};
  // Part takes LoadRows records after SkipRows: 10 and 100 give ids 11 to 110, while 195 and 10
  // run into the end and give the five from 196 to 200. All ignores both numbers, and the type is
  // matched in any letter case.
  for (const Case& c : cases) {
    auto session = NewOneItemSession("people", env.Path("w.csv"));
    session->RowsSelectOptions->LoadRowsType = c.type;
    session->RowsSelectOptions->SkipRows = c.skip;
    session->RowsSelectOptions->LoadRows = c.rows;
    TRunResult r = Convert(*session);
    EXPECT_EQ(r.rowsConverted, c.count) << c.type << c.skip;
    std::string text = ReadFile(env.Path("w.csv"));
    EXPECT_EQ(text.substr(0, c.first.size()), c.first);
    // The text ends with a line end at size - 2. Searching back from size - 3 passes over it and
    // finds the one before the last line; adding 2 then steps to that line's first character.
    size_t lastLine = text.rfind("\r\n", text.size() - 3);
    lastLine = lastLine == std::string::npos ? 0 : lastLine + 2;
    EXPECT_EQ(text.substr(lastLine, c.last.size()), c.last) << c.type << c.skip;
  }
}

TEST(TGridDataConverter, SkipBeyondTheEndFailsTheItem) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(100);
  auto session = NewOneItemSession("people", env.Path("w.csv"));
  session->RowsSelectOptions->LoadRowsType = "part";
  // Skipping exactly as many records as there are already fails, as the comparison is >=: nothing
  // would be left to convert.
  session->RowsSelectOptions->SkipRows = 100;
  session->RowsSelectOptions->LoadRows = 5;
  try {
    Convert(*session);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error: Skip rows (100) >= Total rows (100)");
  }
}

TEST(TGridDataConverter, SkipCountsAtTheEndsOfTheIntegerRange) {
  TEngineFixture env;
  struct Case {
    int skip;
    bool countUnknown;
    int converted;  ///< -1: the item fails with the skip error
    std::string error;
  } cases[] = {{-3, false, 5, ""},
               {std::numeric_limits<int>::min(), true, 5, ""},
               {std::numeric_limits<int>::max(), false, -1, "Error: Skip rows (2147483647) >= Total rows (20)"},
               {std::numeric_limits<int>::max(), true, 0, ""}};
  // Negative skips count as 0, so the five records start at id 1. The largest int plus the five
  // rows would not fit an int. With a known count it is an error; with an unknown one the records
  // run out before the window starts, and the item converts 0 without failing.
  for (const Case& c : cases) {
    TMemoryTable t = PeopleTable(20);
    t.CountUnknown = c.countUnknown;
    MemoryTables()["people"] = t;
    auto session = NewOneItemSession("people", env.Path("w.csv"));
    session->RowsSelectOptions->LoadRowsType = "part";
    session->RowsSelectOptions->SkipRows = c.skip;
    session->RowsSelectOptions->LoadRows = 5;
    if (c.converted < 0) {
      try {
        Convert(*session);
        ADD_FAILURE() << c.skip;
      } catch (const Exception& e) {
        EXPECT_EQ(e.what(), c.error);
      }
      continue;
    }
    TRunResult r = Convert(*session);
    EXPECT_EQ(r.rowsConverted, c.converted) << c.skip;
    if (c.converted > 0) {
      EXPECT_EQ(ReadFile(env.Path("w.csv")).substr(0, 4), "\"1\",") << c.skip;
    }
  }
}

TEST(TGridDataConverter, WriterWithFewerFieldsThanColumnsEndsTheItemBeforeAnyRecord) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(3);
  auto session = NewOneItemSession("people", env.Path("w.csv"));
  session->ConfigOne(0);
  TGridDataConverter c;
  c.Item = session->Item.get();
  session->Item->Prepare();
  session->Item->DataReader->Open();
  TStringList one;
  one.Add("id");
  // Set after Prepare and Open, right before the check, so that the writer has one field against
  // the reader's two when the counts are compared.
  dynamic_cast<TFileWriter&>(*session->Item->DataWriter).SetFieldNames(one);
  try {
    session->Item->CheckColumnCount();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "ReadColumnCount: 2 > WriteColumnCount: 1, SourceOptions.SelectedColumnCount: 2, "
                 "SourceOptions.OriginColumnCount: 2. ");
  }
}

TEST(TGridDataConverter, SelectionInAnotherOrderKeepsValuesUnderTheirHeaders) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(2);
  auto session = NewOneItemSession("people", env.Path("o.csv"));
  TxtOptions(*session).Header = true;
  auto& source = *session->SourceSetOptions->SourceOptions;
  // Column 1 is chosen before column 0, and the list given to SetColumns follows the same order,
  // so name comes first in the header and in both records.
  source.AddSelectedColumn(1);
  source.AddSelectedColumn(0);
  // The field map keeps each chosen column's field beside its number.
  session->DestSetOptions->DestOptions->SetColumns({{"name", "name", "", "", false}, {"id", "id", "", "", false}});
  Convert(*session);
  EXPECT_EQ(ReadFile(env.Path("o.csv")), "\"name\",\"id\"\r\n\"n1\",\"1\"\r\n\"n2\",\"2\"\r\n");
}

TEST(TGridDataConverter, WindowOverAnUnknownCountConvertsItsRecords) {
  TEngineFixture env;
  TMemoryTable t = PeopleTable(30);
  t.CountUnknown = true;
  MemoryTables()["people"] = t;
  auto session = NewOneItemSession("people", env.Path("w.csv"));
  session->RowsSelectOptions->LoadRowsType = "part";
  session->RowsSelectOptions->SkipRows = 10;
  session->RowsSelectOptions->LoadRows = 5;
  TRunResult r = Convert(*session);
  EXPECT_EQ(r.rowsConverted, 5);
  // The total becomes the size of the window, not the 30 records of the table nor the 15 passed
  // over to fill it.
  EXPECT_EQ(r.totalRows, 5);
  EXPECT_EQ(ReadFile(env.Path("w.csv")),
            "\"11\",\"n11\"\r\n\"12\",\"n12\"\r\n\"13\",\"n13\"\r\n\"14\",\"n14\"\r\n\"15\",\"n15\"\r\n");
}

TEST(TGridDataConverter, StopDuringARecordLeavesTheTotalAsItWas) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(5);
  auto session = NewOneItemSession("people", env.Path("s.csv"));
  TRunResult r = Convert(*session, [](TGridDataConverter& c) {
    c.Status->OnProgress = [&c](TConvertStatus& s) {
      // The second record is already counted when its progress is reported, so it stays converted.
      // Stopping does not cut the total to 2, and OnEnd still comes.
      if (s.RowsConverted == 2) c.Stop();
    };
  });
  EXPECT_EQ(r.rowsConverted, 2);
  EXPECT_EQ(r.totalRows, 5);
  EXPECT_TRUE(r.ended);
}

// A destination that fails as it finishes keeps its own error type on the way out (a full disk).
TEST(TGridDataConverter, WriterFailingAtTheEndKeepsItsErrorType) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(2);
  auto session = NewOneItemSession("people", env.Path("end.csv"), "Bad");
  // A static flag, so it outlives this session and must be cleared below. EXPECT_THROW catches the
  // exception, so the clearing line is reached and later tests do not inherit the failure.
  TFailingTxtWriter::FailAfterWork = true;
  EXPECT_THROW(Convert(*session), EInOutError);
  TFailingTxtWriter::FailAfterWork = false;
}
