// The field map's date format of a column, exported from the command line against lds-test-mongod
// into delimited text, HTML, XML and JSON and read back by python's csv, html.parser and xml.etree
// (tests/ui/data/date_forms.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "MongoTestUtil.h"
#include "RunFixture.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kJudge = std::string(LDS_TEST_DATA_DIR) + "/date_forms.py";

// `stamp` ends its sample with a text, `day` holds dates only, `note` begins with a date and ends
// with texts that read as "dd/mm/yyyy".
const char* const kEvents =
    "{\"_id\": 1, \"stamp\": {\"$date\": \"2023-01-05T14:30:00.000Z\"}, \"day\": {\"$date\": "
    "\"2022-09-06T05:06:08.968Z\"}, \"note\": {\"$date\": \"2021-02-03T04:05:06.007Z\"}}\n"
    "{\"_id\": 2, \"stamp\": {\"$date\": \"1999-12-31T23:59:59.999Z\"}, \"day\": {\"$date\": "
    "\"1970-01-01T00:00:00.000Z\"}, \"note\": \"x\"}\n"
    "{\"_id\": 3, \"stamp\": \"not a date\", \"day\": {\"$date\": \"2024-02-29T12:00:00.500Z\"}, \"note\": "
    "\"31/12/1999\"}\n";

const std::vector<std::string> kIsoStamps = {"2023-01-05T14:30:00.000", "1999-12-31T23:59:59.999", "not a date"};
const std::vector<std::string> kIsoDays = {"2022-09-06T05:06:08.968", "1970-01-01T00:00:00.000",
                                           "2024-02-29T12:00:00.500"};
const std::vector<std::string> kIsoNotes = {"2021-02-03T04:05:06.007", "x", "31/12/1999"};

class TDateFormsExportTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    Server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", MakeDataDir({{"shop/events", kEvents}})});
  }

  // Exports the collection into the file with the format's lines; `fields` is the session's Fields
  // value ("" for none); against `port` where given, else the fixture's server. The exit status, stderr
  // in Err.
  int Export(const std::string& file, std::vector<std::string> lines, const std::string& fields, int port = 0) {
    lines.insert(lines.end(),
                 {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=events",
                  "IncludeMongoID=1", "Encoding=UTF-8", "DestFile=" + Path(file)});
    if (!fields.empty()) lines.push_back("Fields=" + fields);
    const std::string session = Session(file + ".uld", lines);
    if (!port) return RunSession(session, "shop");
    Err.clear();
    return RunLodestrand(Args(session, port), Folder, nullptr, &Err);
  }

  std::vector<std::string> Column(const std::string& kind, const std::string& file, const std::string& column) {
    std::string out;
    EXPECT_EQ(RunPython({kJudge, kind, Path(file), column}, out), 0) << out;
    return OutputLines(out);
  }

  // The Fields value the field map saves: every column in the order of the file's header, named by its
  // field, with its format.
  std::string Fields(const std::string& stamp, const std::string& day, const std::string& note) {
    if (Names.empty()) {
      EXPECT_EQ(Export("order.csv", {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"}, ""), 0)
          << Err;
      std::string header = ReadFile(Path("order.csv"));
      header = header.substr(0, header.find_first_of("\r\n"));
      for (size_t at = 0; at < header.size();) {
        size_t end = header.find(',', at);
        if (end == std::string::npos) end = header.size();
        Names.push_back(header.substr(at + 1, end - at - 2));  // without its quotes
        at = end + 1;
      }
    }
    const std::map<std::string, std::string> formats = {{"stamp", stamp}, {"day", day}, {"note", note}};
    std::string fields;
    for (const std::string& name : Names) {
      auto it = formats.find(name);
      fields +=
          (fields.empty() ? "" : "|") + name + "#" + name + "#" + (it == formats.end() ? "" : it->second) + "#NULL";
    }
    return fields;
  }
  std::vector<std::string> Names;  ///< the columns in the file's order

  // Exports the events of `moments` with each pair of forms (the stamp's, the day's) into <prefix><k>.csv
  // and into the workbooks <prefix><k><book> of `books`, whose paths go to `judged`.
  void ExportForms(const char* moments, const std::vector<std::pair<const char*, const char*>>& forms,
                   const std::string& prefix, const std::vector<std::string>& books, std::vector<std::string>& judged) {
    TTestServer server({"--data", MakeDataDir({{"shop/events", moments}})});
    for (size_t k = 0; k < forms.size(); ++k) {
      const auto& [stampForm, dayForm] = forms[k];
      const std::string name = prefix + std::to_string(k + 1);
      ASSERT_EQ(Export(name + ".csv", {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"},
                       Fields(stampForm, dayForm, ""), server.Port()),
                0)
          << stampForm << ", " << dayForm << ": " << Err;
      for (const std::string& book : books) {
        ASSERT_EQ(Export(name + book, {"DestType=Excel", "SheetName=Data", "SaveType=Replace"},
                         Fields(stampForm, dayForm, ""), server.Port()),
                  0)
            << stampForm << ", " << dayForm << ", " << book << ": " << Err;
        judged.push_back(Path(name + book));
      }
    }
  }
};

}  // namespace

// A date format chosen in the field map (from the list or typed) writes each date of its column in
// that form, UTC; texts stay as they are. The formats that sessions saved so far hold (what the
// field map found in the sample), "Auto Detect" and no format write the file byte for byte as a
// session without fields does.
TEST_F(TDateFormsExportTest, EachDateOfTheColumnIsWrittenInItsChosenForm) {
  const struct {
    const char* what;
    std::string fields;
    std::vector<std::string> stamps, days, notes;
    bool sameAsWithoutFields;
  } cases[] = {
      {"chosen from the list",
       Fields("dd/mm/yyyy hh24:mi:ss", "", ""),
       {"05/01/2023 14:30:00", "31/12/1999 23:59:59", "not a date"},
       kIsoDays,
       kIsoNotes,
       false},
      {"typed by hand",
       Fields("dy dd mon yy hh:mi AM", "yyyymmdd", "mm/dd/yyyy"),
       {"Thu 05 Jan 23 02:30 PM", "Fri 31 Dec 99 11:59 PM", "not a date"},
       {"20220906", "19700101", "20240229"},
       {"02/03/2021", "x", "31/12/1999"},
       false},
      {"the formats the field map found, as saved so far", Fields("", "yyyy-mm-ddThh24:mi:ss.fff", "dd/mm/yyyy"),
       kIsoStamps, kIsoDays, kIsoNotes, true},
      {"Auto Detect", Fields("Auto Detect", "", ""), kIsoStamps, kIsoDays, kIsoNotes, true},
      {"no format", Fields("", "", ""), kIsoStamps, kIsoDays, kIsoNotes, true},
  };
  const struct {
    const char* kind;
    std::vector<std::string> lines;
  } formats[] = {
      {"csv", {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"}},
      {"html", {"DestType=Html"}},
      {"xml", {"DestType=Xml"}},
  };
  for (const auto& format : formats) {
    const std::string plain = std::string("plain.") + format.kind;
    ASSERT_EQ(Export(plain, format.lines, ""), 0) << Err;
    int n = 0;
    for (const auto& c : cases) {
      const std::string where = std::string(format.kind) + ", " + c.what;
      const std::string file = "case" + std::to_string(++n) + "." + format.kind;
      ASSERT_EQ(Export(file, format.lines, c.fields), 0) << where << ": " << Err;
      EXPECT_EQ(Column(format.kind, file, "stamp"), c.stamps) << where;
      EXPECT_EQ(Column(format.kind, file, "day"), c.days) << where;
      EXPECT_EQ(Column(format.kind, file, "note"), c.notes) << where;
      if (c.sameAsWithoutFields) {
        EXPECT_EQ(ReadFile(Path(file)), ReadFile(Path(plain))) << where;
      }
    }
  }
}

// JSON writes its dates in its one form: a session's date format changes nothing there.
TEST_F(TDateFormsExportTest, JsonKeepsItsOneDateForm) {
  ASSERT_EQ(Export("dates.json", {"DestType=Json"}, ""), 0) << Err;
  const std::string plain = ReadFile(Path("dates.json"));
  ASSERT_EQ(Export("dates.json", {"DestType=Json"}, Fields("dd/mm/yyyy hh24:mi:ss", "yyyymmdd", "mm/dd/yyyy")), 0)
      << Err;
  EXPECT_EQ(ReadFile(Path("dates.json")), plain);
}

// A format that names no date is refused when the session is loaded, naming the column and the
// format; nothing is written.
TEST_F(TDateFormsExportTest, FormatNotUnderstoodIsRefused) {
  EXPECT_NE(Export("refused.csv", {"DestType=Csv", "DestDelimiter=,"}, Fields("qq/mm/yyyy", "", "")), 0);
  EXPECT_NE(Err.find("The date format \"qq/mm/yyyy\" of the column \"stamp\" is not understood: \"qq\" names no "
                     "part of a date"),
            std::string::npos)
      << Err;
  EXPECT_FALSE(std::filesystem::exists(Path("refused.csv")));
}

// A form that a sheet would show otherwise than the text, or that names no date, is refused before
// the logon (no server listens on the port given), naming the column and the form; nothing is written.
TEST_F(TDateFormsExportTest, FormsAreRefusedBeforeTheLogon) {
  const struct {
    const char* form;
    const char* why;
  } cases[] = {
      {"hh:mm", "\"mm\" after the hour is the month, where the minutes are meant"},
      {"mm/dd/yyyy hh:mm", "it names the month twice"},
      {"yyyy-mm-dd qq", "\"qq\" names no part of a date"},
      {"mm:ss", "\"mm\" before the seconds is the month"},
      {"dd/mm/yyyy mi", "\"mi\" stands with no hour before it and no seconds after it"},
      {"yyyy-mm-dd hh:mi:ss", "\"hh\" is the hour 01-12 and needs \"AM\""},
  };
  const struct {
    const char* ext;
    std::vector<std::string> lines;
  } formats[] = {
      {".csv", {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"}},
      {".xlsx", {"DestType=Excel", "SheetName=Data", "SaveType=Replace"}},
  };
  Fields("", "", "");  // the columns' order, from the fixture's server
  int n = 0;
  for (const auto& format : formats)
    for (const auto& c : cases) {
      const std::string where = std::string(c.form) + format.ext;
      const std::string file = "refused" + std::to_string(++n) + format.ext;
      EXPECT_EQ(Export(file, format.lines, Fields("", c.form, ""), 1), 1) << where;
      EXPECT_NE(
          Err.find("The date format \"" + std::string(c.form) + "\" of the column \"day\" is not understood: " + c.why),
          std::string::npos)
          << where << ": " << Err;
      EXPECT_EQ(Err.find("log on"), std::string::npos) << where << ": " << Err;
      EXPECT_FALSE(std::filesystem::exists(Path(file))) << where;
    }
}

// Every accepted form shows in a sheet as the text writes it: the delimited text read by python's
// csv, the workbook's date cells (openpyxl: dates with the form's number format) as LibreOffice shows
// them. The milliseconds of the dates do not round up at the digits shown: a sheet rounds, the text cuts.
TEST_F(TDateFormsExportTest, ASheetShowsEachAcceptedFormAsTheTextDoes) {
  ASSERT_TRUE(HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  Fields("", "", "");  // the columns' order, from the fixture's server
  const char* const moments =
      "{\"_id\": 1, \"stamp\": {\"$date\": \"2023-01-05T14:30:00.250Z\"}, \"day\": {\"$date\": "
      "\"1970-01-01T12:00:00.000Z\"}, \"note\": \"a\"}\n"
      "{\"_id\": 2, \"stamp\": {\"$date\": \"1999-12-31T23:59:59.125Z\"}, \"day\": {\"$date\": "
      "\"2024-02-29T00:05:09.400Z\"}, \"note\": \"b\"}\n"
      "{\"_id\": 3, \"stamp\": \"not a date\", \"day\": {\"$date\": \"2001-07-04T09:08:07.006Z\"}, \"note\": \"c\"}\n";
  const std::vector<std::pair<const char*, const char*>> forms = {
      {"dd/mm/yyyy hh24:mi:ss", "mon dd yyyy hh:miAM"},
      {"dy, dd mon yyyy hh24:mi:ss TZR", "yyyy-mm-dd hh24:mi:ss.ffffff"},
      {"yyyymmddhh24miss", "yyyy/mm/dd AM hh:mi:ss"},
      {"hh24:mi", "mi:ss"},
      {"hh24mi dd.mm.yy", "mm/dd/yy hh:mi:ss AM"},
      {"yyyy_mm_dd hh24_mi_ss", "yyyy-mm-ddThh24:mi:ssZ"},
      {"dd-mon-yy", "yyyy-mm-dd hh24:mi:ss.f UTC"},
  };
  std::vector<std::string> books = {kJudge, "shown"};
  ASSERT_NO_FATAL_FAILURE(ExportForms(moments, forms, "shown", {".xlsx"}, books));
  std::string out;
  ASSERT_EQ(RunPython(books, out), 0) << out;  // LibreOffice shows every workbook in one run
  for (size_t k = 0; k < forms.size(); ++k) {
    const std::string where = std::string(forms[k].first) + ", " + forms[k].second;
    const std::string name = "shown" + std::to_string(k + 1);
    for (const char* column : {"stamp", "day"}) {
      const std::vector<std::string> text = Column("csv", name + ".csv", column);
      ASSERT_EQ(text.size(), 3u) << where;
      EXPECT_EQ(Column("sheet", name + ".xlsx", column), text) << where << ", " << column;
      for (const std::string& cell : Column("cells", name + ".xlsx", column))
        EXPECT_TRUE(cell.starts_with("datetime ") || cell == "str") << where << ", " << column << ": " << cell;
    }
    EXPECT_NE(Column("csv", name + ".csv", "stamp")[0], "2023-01-05T14:30:00.250") << where;  // the form was taken
  }
}

// "Excel DateTime", "Excel Date" and "Excel Time" show in a sheet what the text writes: the serial
// number, its whole days, the fraction of its day. The workbooks' cells are numbers in "General"
// (.xlsx read by openpyxl, .xls by xlrd) holding the text's value, and LibreOffice shows them as the
// text is, to the 15 significant digits a sheet shows; a text in the column stays a text.
TEST_F(TDateFormsExportTest, TheExcelSerialFormsShowInASheetAsTheTextDoes) {
  ASSERT_TRUE(HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  Fields("", "", "");  // the columns' order, from the fixture's server
  const char* const moments =
      "{\"_id\": 1, \"stamp\": {\"$date\": \"2023-01-05T14:30:00.250Z\"}, \"day\": {\"$date\": "
      "\"1970-01-01T12:00:00.000Z\"}, \"note\": \"a\"}\n"
      "{\"_id\": 2, \"stamp\": {\"$date\": \"1999-12-31T23:59:59.125Z\"}, \"day\": {\"$date\": "
      "\"2024-02-29T00:05:09.400Z\"}, \"note\": \"b\"}\n"
      "{\"_id\": 3, \"stamp\": \"not a date\", \"day\": {\"$date\": \"2001-07-04T18:00:00.000Z\"}, \"note\": \"c\"}\n";
  const std::vector<std::pair<const char*, const char*>> forms = {
      {"Excel Date", "Excel Time"},
      {"Excel Time", "Excel DateTime"},
      {"Excel DateTime", "Excel Date"},
  };
  std::vector<std::string> books = {kJudge, "shown"};
  // The two kinds' books are named apart: LibreOffice names its output after the book's stem.
  ASSERT_NO_FATAL_FAILURE(ExportForms(moments, forms, "serial", {".xlsx", "b.xls"}, books));
  std::string out;
  ASSERT_EQ(RunPython(books, out), 0) << out;  // LibreOffice shows every workbook in one run
  for (size_t k = 0; k < forms.size(); ++k) {
    const std::string name = "serial" + std::to_string(k + 1);
    for (const char* column : {"stamp", "day"}) {
      const std::string where = std::string(column == std::string("stamp") ? forms[k].first : forms[k].second);
      const std::vector<std::string> text = Column("csv", name + ".csv", column);
      ASSERT_EQ(text.size(), 3u) << where;
      // A sheet shows at most 15 significant digits of a number; the cell holds them all.
      std::vector<std::string> shown;
      for (const std::string& t : text) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.15g", std::strtod(t.c_str(), nullptr));
        shown.push_back(t == "not a date" ? t : digits);
      }
      for (const std::string& book : {name + ".xlsx", name + "b.xls"}) {
        EXPECT_EQ(Column("sheet", book, column), shown) << where << ", " << book;
        const std::vector<std::string> cells = Column("numbers", book, column);
        ASSERT_EQ(cells.size(), 3u) << where << ", " << book;
        for (size_t r = 0; r < 3; ++r)
          EXPECT_EQ(cells[r], text[r] == "not a date" ? "text" : "number General " + text[r])
              << where << ", " << book << ", record " << r + 1;
      }
    }
  }
}
