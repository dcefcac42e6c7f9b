// Dates of the Excel export become date cells in .xlsx and .xls; openpyxl, xlrd and LibreOffice judge them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

using test::ExcelJudge;
using TExcelDateSessions = test::TExcelSessionFixture;

/// Writes a CSV of the header and rows, each value quoted, as the judge expects the reader's texts.
void WriteCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) text += (i ? ",\"" : "\"") + row[i] + "\"";
    text += "\n";
  }
  test::WriteFile(path, text);
}

// Values of a date column: what reads as a date from 1900-03-01 to 9999-12-31 becomes a date cell, the rest
// stays the reader's text.
const std::vector<std::vector<std::string>> kDateValues = {
    {"2020-05-06T07:08:09.123", "milliseconds"},
    {"2021-01-02T00:00:00.000", "midnight"},
    {"1999-12-31T23:59:59.000", "whole seconds"},
    {"1900-03-01T00:00:00.000", "first day every reader shows alike"},
    {"9999-12-31T23:59:59.999", "last instant"},
    {"1900-02-28T00:00:00.000", "the 1900 leap-year convention differs between readers"},
    {"1899-12-31T00:00:00.000", "before 1900"},
    {"1066-10-14T09:00:00.000", "long before 1900"},
    {"2020-02-30T00:00:00.000", "no such day"},
    {"2020-05-06T24:00:00.000", "no such hour"},
    {"2020-05-06 07:08:09+02:00", "a zone offset would be lost"},
    {"2020-05-06T07:08:09.123456", "microseconds would be lost"},
    {"06/05/20", "a two-digit year"},
    {"not a date", "text"},
};

TEST(TDirectExcelWriter, DateFieldValuesBecomeDateCellsOrStayText) {
  const std::string source = testing::NewTempFolder("date-source") + "/source.jsonl";
  test::WriteFile(source, "{\"when\": {\"$date\": \"2020-01-01T00:00:00Z\"}, \"why\": \"-\"}\n");
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    const std::string folder = testing::NewTempFolder("date-values");
    test::TWriterRun run(folder + "/out" + ext, {"when", "why"}, {{"when", ftDateTime}, {"why", ftString}});
    run.Run(kDateValues);
    std::vector<std::vector<std::string>> csv = {{"when", "why"}};
    csv.insert(csv.end(), kDateValues.begin(), kDateValues.end());
    WriteCsv(folder + "/out.csv", csv);
    std::string verdict = ExcelJudge({"check", folder + "/out" + ext, folder + "/out.csv", source});
    EXPECT_EQ(verdict.rfind("ok 14 rows, 0 numeric fields, 1 date fields", 0), 0u) << verdict;
  }
}

// Only date columns hold dates: a text field keeps a date text as text, a time alone is a time of day.
TEST(TDirectExcelWriter, DateCellsOnlyInDateColumns) {
  const std::string book = testing::NewTempFolder("date-columns") + "/out.xlsx";
  test::TWriterRun run(book, {"text", "time", "date"}, {{"text", ftString}, {"time", ftTime}, {"date", ftDate}});
  run.Run({{"2020-05-06T07:08:09.123", "12:30:15", "2020-05-06"}, {"x", "07:08:09:250", "06.05.2020"}});
  EXPECT_EQ(ExcelJudge({"dump", book, "Data"}),
            "A1 'text'\nB1 'time'\nC1 'date'\n"
            "A2 '2020-05-06T07:08:09.123'\nB2 datetime.time(12, 30, 15)\nC2 datetime.datetime(2020, 5, 6, 0, 0)\n"
            "A3 'x'\nB3 datetime.time(7, 8, 9, 250000)\nC3 datetime.datetime(2020, 5, 6, 0, 0)\n");
}

TSampleRows SampleOf(const std::vector<std::vector<std::string>>& records) {
  TSampleRows rows;
  for (const auto& r : records) {
    TStringList row;
    for (const auto& v : r) row.Add(v);
    rows.push_back(row);
  }
  return rows;
}

// The sample rows of texts find the date and number columns past a final empty value (no cell in a
// number or date column), no dates in digits that are numbers, no numbers in codes with leading zeros, and with
// field types dates only where the field has a date type. A text "null" is a text like any other.
TEST(TDirectExcelWriter, SampleRowsFindDateColumns) {
  const std::vector<std::vector<std::string>> records = {
      {"2020-05-06T07:08:09.123", "20200506", "2020-05-06", "1.5", "01067"},
      {"", "20200507", "2020-05-07", "", "null"}};
  const struct {
    const char* what;
    std::map<std::string, TFieldType> types;
    const char* cells;
  } cases[] = {
      {"untyped",
       {},
       "A1 'when'\nB1 'digits'\nC1 'day'\nD1 'n'\nE1 'zip'\n"
       "A2 datetime.datetime(2020, 5, 6, 7, 8, 9, 123000)\nB2 20200506\nC2 datetime.datetime(2020, 5, 6, 0, 0)\n"
       "D2 1.5\nE2 '01067'\nB3 20200507\nC3 datetime.datetime(2020, 5, 7, 0, 0)\nE3 'null'\n"},
      {"typed",
       {{"when", ftString}, {"digits", ftString}, {"day", ftTimeStamp}, {"n", ftFloat}, {"zip", ftString}},
       "A1 'when'\nB1 'digits'\nC1 'day'\nD1 'n'\nE1 'zip'\nA2 '2020-05-06T07:08:09.123'\nB2 '20200506'\n"
       "C2 datetime.datetime(2020, 5, 6, 0, 0)\nD2 1.5\nE2 '01067'\nA3 ''\nB3 '20200507'\n"
       "C3 datetime.datetime(2020, 5, 7, 0, 0)\nE3 'null'\n"},
  };
  for (const auto& c : cases) {
    const std::string book = testing::NewTempFolder(std::string("date-sample-") + c.what) + "/out.xlsx";
    test::TWriterRun run(book, {"when", "digits", "day", "n", "zip"}, c.types);
    run.Writer.ReadSourceSample(SampleOf(records));
    run.Run(records);
    EXPECT_EQ(ExcelJudge({"dump", book, "Data"}), c.cells) << c.what;
  }
}

// The date formats are added to the workbook once, and found again when a run appends to it.
TEST(TDirectExcelWriter, DateFormatsAreAddedOncePerWorkbook) {
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    const std::string book = testing::NewTempFolder("date-formats") + "/out" + ext;
    for (int run = 0; run < 3; ++run) {
      test::TWriterRun(book, {"when"}, {{"when", ftDateTime}}, "Data", 65536, "Append")
          .Run({{"2020-05-06T07:08:09.123"}, {"2020-05-07T07:08:09.456"}});
      EXPECT_EQ(ExcelJudge({"numfmt-count", book, "yyyy-mm-dd hh:mm:ss.000"}), "1 1\n") << "run " << run;
    }
    // An XLS cell format says that its number format is its own, not its style's.
    const std::string shown = std::string(ext) == ".xls" ? " own\n" : "\n";
    std::string want;
    for (int row = 2; row <= 7; ++row) want += "A" + std::to_string(row) + " yyyy-mm-dd hh:mm:ss.000" + shown;
    EXPECT_EQ(ExcelJudge({"formats", book, "Data"}), want);
  }
}

/// Documents with dates of every shape: `when` has times and milliseconds and is missing from every tenth
/// document (no cell there), `mixed` holds dates and texts (each a cell of its own kind), `old` dates
/// before 1900.
std::string DatesJson(int count) {
  std::string json;
  for (int i = 1; i <= count; ++i) {
    const std::string day = (i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1);
    const std::string ms = std::to_string(100 + i % 900);
    json += "{\"_id\": " + std::to_string(i);
    if (i % 10)
      json += ", \"when\": {\"$date\": \"20" + std::to_string(10 + i % 15) + "-03-" + day + "T" +
              (i % 4 ? "13:45:07." + ms : "00:00:00.000") + "Z\"}";
    json += ", \"mixed\": " +
            (i % 3 == 2 ? "\"later, " + std::to_string(i) + "\"" : "{\"$date\": \"1987-06-" + day + "T08:00:00Z\"}") +
            ", \"old\": {\"$date\": \"18" + std::to_string(10 + i % 80) + "-01-" + day +
            "T00:00:00Z\"}, \"n\": " + std::to_string(i) + "}\n";
  }
  return json;
}

TEST_F(TExcelDateSessions, CollectionDatesAsDatesAndAppendedRunsKeepThem) {
  test::WriteFile(Source, DatesJson(40));
  Data = test::MakeDataDir({{"shop/people", DatesJson(40)}});
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    const std::string name = std::string(ext) == ".xlsx" ? "datesx" : "dates";
    auto judge = [&](const std::string& csv, int rows) {
      std::string verdict = ExcelJudge({"check", Folder + "/" + name + ext, Folder + "/" + csv, Source});
      EXPECT_EQ(verdict.rfind("ok " + std::to_string(rows) + " rows, 2 numeric fields, 2 date fields", 0), 0u)
          << verdict;
    };
    ASSERT_EQ(Run(name, kCollection, {"DestFile=" + name + ext, "SheetName=Dates", "SaveType=Replace"}), 0) << Output;
    judge(name + ".csv", 40);
    // Appending (the default) to the workbook: the new rows hold dates as dates too.
    ASSERT_EQ(Run(name, kCollection, {"DestFile=" + name + ext, "SheetName=Dates"}), 0) << Output;
    std::string csv = test::ReadFile(Folder + "/" + name + ".csv");
    test::WriteFile(Folder + "/" + name + "-twice.csv", csv + csv.substr(csv.find('\n') + 1));
    judge(name + "-twice.csv", 80);
  }
}

// `stamp` ends its sample with a text, `day` holds dates only.
const char* const kEvents =
    "{\"_id\": 1, \"stamp\": {\"$date\": \"2023-01-05T14:30:00.000Z\"}, \"day\": {\"$date\": "
    "\"2022-09-06T05:06:08.968Z\"}}\n"
    "{\"_id\": 2, \"stamp\": {\"$date\": \"1999-12-31T23:59:59.999Z\"}, \"day\": {\"$date\": "
    "\"1970-01-01T00:00:00.000Z\"}}\n"
    "{\"_id\": 3, \"stamp\": \"not a date\", \"day\": {\"$date\": \"2024-02-29T12:00:00.500Z\"}}\n";

/// The judge's lines of the cells in the column (a letter), in row order.
std::string ColumnLines(const std::string& judged, char column) {
  std::string lines;
  for (size_t at = 0; at < judged.size();) {
    size_t end = judged.find('\n', at);
    end = end == std::string::npos ? judged.size() : end + 1;
    if (judged[at] == column) lines += judged.substr(at, end - at);
    at = end;
  }
  return lines;
}

// The field map's date format of a column becomes the number format of its date cells, whose values
// stay dates (openpyxl reads datetimes, xlrd date cells); a text in the column stays text. The formats
// that sessions saved so far hold, "Auto Detect" and no format leave the cells as a session without
// fields writes them.
TEST_F(TExcelDateSessions, ChosenDateFormatIsTheNumberFormatOfTheColumnsDateCells) {
  Data = test::MakeDataDir({{"shop/events", kEvents}});
  const std::vector<std::string> source = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                           "SourceCollection=events", "IncludeMongoID=1"};
  ASSERT_EQ(Run("plain", source, {"DestFile=plain.xlsx", "SaveType=Replace"}), 0) << Output;
  // The fields in the order of the file's columns, each named by its field, as the field map saves them.
  std::string header = test::ReadFile(Folder + "/plain.csv");
  header = header.substr(0, header.find_first_of("\r\n"));
  std::vector<std::string> names;
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find(',', at);
    if (end == std::string::npos) end = header.size();
    names.push_back(header.substr(at + 1, end - at - 2));  // without its quotes
    at = end + 1;
  }
  auto letter = [&names](const std::string& name) {
    return char('A' + (std::find(names.begin(), names.end(), name) - names.begin()));
  };
  const char stamp = letter("stamp"), day = letter("day");
  ASSERT_LT(stamp, 'D');
  ASSERT_LT(day, 'D');
  auto fields = [&names](const std::string& stampFormat, const std::string& dayFormat) {
    std::string line = "Fields=";
    for (const std::string& name : names)
      line += (line.size() > 7 ? "|" : "") + name + "#" + name + "#" +
              (name == "stamp" ? stampFormat
               : name == "day" ? dayFormat
                               : "") +
              "#NULL";
    return line;
  };
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    const bool xls = std::string(ext) == ".xls";
    const std::string own = xls ? " own\n" : "\n";
    ASSERT_EQ(Run("plain", source, {"DestFile=plain" + std::string(ext), "SaveType=Replace"}), 0) << Output;
    const std::string plainFormats = ExcelJudge({"formats", Folder + "/plain" + ext, "Data"});
    const std::string plainValues = ExcelJudge({"dump", Folder + "/plain" + ext, "Data"});
    const std::string s(1, stamp), d(1, day);
    const struct {
      const char* what;
      std::string fields;
      std::string stampFormats, dayFormats;  // "" for the cells of a session without fields
    } cases[] = {
        {"chosen from the list and typed", fields("dd/mm/yyyy hh24:mi:ss", "dy dd mon yy hh:mi AM"),
         s + "2 dd/mm/yyyy hh:mm:ss" + own + s + "3 dd/mm/yyyy hh:mm:ss" + own,
         d + "2 ddd dd mmm yy hh:mm AM/PM" + own + d + "3 ddd dd mmm yy hh:mm AM/PM" + own + d +
             "4 ddd dd mmm yy hh:mm AM/PM" + own},
        {"the formats the field map found, as saved so far", fields("", "yyyy-mm-ddThh24:mi:ss.fff"), "", ""},
        {"Auto Detect", fields("Auto Detect", ""), "", ""},
        {"no format", fields("", ""), "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string book = "case" + std::to_string(++n) + ext;
      std::vector<std::string> lines = source;
      lines.push_back(c.fields);
      ASSERT_EQ(Run("case" + std::to_string(n), lines, {"DestFile=" + book, "SaveType=Replace"}), 0) << Output;
      const std::string formats = ExcelJudge({"formats", Folder + "/" + book, "Data"});
      const std::string values = ExcelJudge({"dump", Folder + "/" + book, "Data"});
      if (c.stampFormats.empty()) {
        EXPECT_EQ(formats, plainFormats);
      } else {
        EXPECT_EQ(ColumnLines(formats, stamp), c.stampFormats);
        EXPECT_EQ(ColumnLines(formats, day), c.dayFormats);
      }
      // The values are those of a session without fields: dates stay dates.
      EXPECT_EQ(values, plainValues);
    }
    if (xls) continue;
    EXPECT_EQ(ColumnLines(plainValues, stamp), s + "1 'stamp'\n" + s + "2 datetime.datetime(2023, 1, 5, 14, 30)\n" + s +
                                                   "3 datetime.datetime(1999, 12, 31, 23, 59, 59, 999000)\n" + s +
                                                   "4 'not a date'\n");
    EXPECT_EQ(ColumnLines(plainValues, day), d + "1 'day'\n" + d +
                                                 "2 datetime.datetime(2022, 9, 6, 5, 6, 8, 968000)\n" + d +
                                                 "3 datetime.datetime(1970, 1, 1, 0, 0)\n" + d +
                                                 "4 datetime.datetime(2024, 2, 29, 12, 0, 0, 500000)\n");
  }
}

}  // namespace
}  // namespace lds
