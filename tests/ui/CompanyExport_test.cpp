// A company-like data set (tests/ui/data/company_data.py) exported from the command line against
// lds-test-mongod into every text format and Excel; each file is read by its real reader
// (company_judge.py: python's csv and json, xmllint, html.parser, openpyxl, sqlite3, PostgreSQL and
// MariaDB with typed tables), which checks every value of every document.
#include "ui/shell/UConvertSessionCmdHandler.h"

#include <gtest/gtest.h>

#include "RunFixture.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kData = LDS_TEST_DATA_DIR;

class TCompanyExportTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    ServeDataSet({kData + "/company_data.py"});
  }

  // Runs a session of the lines (its [Export] section); the exit status, stderr in Err.
  int Run(const std::string& name, const std::vector<std::string>& lines) {
    return RunSession(Session(name, lines), "company");
  }
  // The customers into one file of the type, with the extra lines.
  int RunCustomers(const std::string& name, const std::string& destType, std::vector<std::string> extra,
                   const std::string& encoding = "UTF-8") {
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                      "DestType=" + destType, "SourceCollection=customers", "Encoding=" + encoding};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return Run(name, lines);
  }
  // The reader's verdict on a file.
  void ExpectJudged(const std::string& format, const std::string& file, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {kData + "/company_judge.py", format, Path(file)});
    std::string out;
    EXPECT_EQ(RunPython(args, out), 0) << file << ":\n" << out;
  }
  // The log of the session and stderr both say the text.
  void ExpectReported(const std::string& session, const std::string& text) {
    EXPECT_NE(ReadText(Path(session + ".log")).find(text), std::string::npos) << ReadText(Path(session + ".log"));
    EXPECT_NE(Err.find("lodestrand: " + text), std::string::npos) << Err;
  }
};

// Line breaks stay in the values: the reader gets them back from between the quotes.
const std::vector<std::string> kCsv = {"DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1", "DestReplaceCRLF=0"};

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

}  // namespace

// 64-bit ids of 13 and 14 digits stay numbers (never dates), digit strings stay text, Booleans and
// nulls are the format's own, dates are dates (with their milliseconds), a string "null" is a
// string, line breaks and "'&" stay as they are, -0.0 keeps its sign: in JSON, in SQL loaded into
// typed tables (boolean, timestamp(3) and text columns), in Excel (.xlsx and .xls).
TEST_F(TCompanyExportTest, ValueKindsFollowTheBsonTypes) {
  ASSERT_EQ(RunCustomers("kinds.uld", "Json", {"IncludeMongoID=1", "DestFile=kinds.json"}), 0) << Err;
  ExpectJudged("json", "kinds.json", {"--include-id"});
  const struct {
    const char* Dialect;
    const char* Engine;
  } dialects[] = {{"SQLite", "sqlite"}, {"PostgreSQL", "postgres"}, {"MySQL", "mariadb"}};
  for (const auto& d : dialects) {
    const std::string script = std::string("kinds_") + d.Engine + ".sql";
    ASSERT_EQ(RunCustomers(script + ".uld", "Sql",
                           {"IncludeMongoID=1", "DestFile=" + script, "DestDBType=" + std::string(d.Dialect),
                            "DestTable=customers", "DestMode=Insert"}),
              0)
        << Err;
    ExpectJudged(d.Engine, script, {"--include-id"});
  }
  // A workbook holds every character, whatever the session's encoding says.
  for (const char* format : {"xlsx", "xls"}) {
    const std::string file = std::string("kinds.") + format;
    ASSERT_EQ(RunCustomers(file + ".uld", "Excel", {"IncludeMongoID=1", "DestFile=" + file}, "ANSI"), 0) << Err;
    ExpectJudged(format, file, {"--include-id"});
    EXPECT_EQ(ReadText(Path(file + ".uld.log")).find("cannot hold"), std::string::npos);
    EXPECT_EQ(Err.find("cannot hold"), std::string::npos) << Err;
  }
}

// Every other dialect loads what it can and says what it could not keep: Oracle keeps the
// milliseconds in a timestamp; Access and DBF keep whole seconds and have no way to write a line
// break, and both are reported once per item with the first value. Access's dates begin with year
// 100: the records of year 1 go to the rejected-rows file.
TEST_F(TCompanyExportTest, DialectsSayWhatTheyCouldNotKeep) {
  for (const char* dialect : {"Oracle", "SQL Server", "DB2", "Access", "DBF"}) {
    const std::string file = "dialect_" + std::to_string(std::string(dialect).size()) + ".sql";
    const bool access = std::string(dialect) == "Access";
    ASSERT_EQ(RunCustomers(
                  file + ".uld", "Sql",
                  {"DestFile=" + file, "DestDBType=" + std::string(dialect), "DestTable=customers", "DestMode=Insert"}),
              access ? 1 : 0)
        << dialect << ": " << Err;
    if (access) {
      const std::string why =
          "The date 0001-01-28T00:00:00.000 of the column \"since\" is outside the dates Access holds (0100-01-01 to "
          "9999-12-31): the record is not written";
      EXPECT_NE(ReadText(Path(file + ".uld.log")).find(why), std::string::npos) << ReadText(Path(file + ".uld.log"));
      EXPECT_NE(Err.find("111 records written, 19 rows could not be converted"), std::string::npos) << Err;
      EXPECT_NE(Err.find(why), std::string::npos) << Err;
    }
    const std::string script = ReadText(Path(file));
    const bool lossy = std::string(dialect) == "Access" || std::string(dialect) == "DBF";
    EXPECT_NE(script.find("'null'"), std::string::npos) << dialect;
    if (std::string(dialect) == "Oracle") {
      EXPECT_NE(script.find("to_timestamp('2000-"), std::string::npos);
    }
    if (!lossy) {
      EXPECT_EQ(Err.find("milliseconds"), std::string::npos) << dialect << ": " << Err;
      EXPECT_EQ(Err.find("line break"), std::string::npos) << dialect << ": " << Err;
      continue;
    }
    // Access: only the records it writes.
    ExpectReported(file + ".uld", std::string(access ? "111" : "129") +
                                      " values lost their milliseconds: the destination's dates keep whole seconds; "
                                      "the first: column \"since\", record 2");
    ExpectReported(file + ".uld", std::string(access ? "38" : "57") +
                                      " values had each line break written as one blank: the destination has no way "
                                      "to write one; the first: column \"memo\", record " +
                                      (access ? "2" : "1"));
  }
}

// XML and HTML keep every character they can hold; the control characters they cannot are left
// out and reported.
TEST_F(TCompanyExportTest, CharactersAFormatCannotHoldAreReported) {
  ASSERT_EQ(RunCustomers("controls.xml.uld", "Xml", {"DestFile=controls.xml"}), 0) << Err;
  ExpectJudged("xml", "controls.xml");
  ExpectReported("controls.xml.uld",
                 "18 values lost control characters that the format cannot hold; the first: column \"memo\", record 5");
  ASSERT_EQ(RunCustomers("controls.html.uld", "Html", {"DestFile=controls.html"}), 0) << Err;
  ExpectJudged("html", "controls.html");
  ExpectReported("controls.html.uld",
                 "36 values lost control characters that the format cannot hold; the first: column \"memo\", record 5");
}

// Without quotes a value holding the delimiter breaks its record: such values are counted and the
// first named.
TEST_F(TCompanyExportTest, UnquotedValuesThatBreakTheirRecordAreReported) {
  ASSERT_EQ(RunCustomers("plain.tsv.uld", "Tsv",
                         {"DestFile=plain.tsv", "DestDelimiter=TAB", "DestQuotedBy=None", "DestHeader=1"}),
            0)
      << Err;
  ExpectReported("plain.tsv.uld",
                 "19 values hold the delimiter or a line break and are written without quotes, so a reader of the "
                 "file finds more fields in their records; the first: column \"memo\", record 4");
  // The fourth document alone, the run's first record, holds one: the message speaks of one.
  ASSERT_EQ(RunCustomers("one.tsv.uld", "Tsv",
                         {"DestFile=one.tsv", "DestDelimiter=TAB", "DestQuotedBy=None", "DestHeader=1",
                          "LoadRowsType=Part", "SkipRows=3", "LoadRows=1"}),
            0)
      << Err;
  ExpectReported("one.tsv.uld",
                 "1 value holds the delimiter or a line break and is written without quotes, so a reader of the "
                 "file finds more fields in its record; the first: column \"memo\", record 1");
}

// A field map that renames columns, and a document key that is the empty string: every row reaches
// the workbook under the chosen names, each value with its kind.
TEST_F(TCompanyExportTest, ExcelWritesRenamedColumnsAndAnEmptyKey) {
  const std::string rename = "name=Customer name,vip=VIP,since=Since,balance=Balance \xE2\x82\xAC";
  std::string fields;
  ASSERT_EQ(RunPython({kData + "/company_judge.py", "fields", "-", "--rename", rename}, fields), 0) << fields;
  std::vector<std::string> lines;
  for (size_t at = 0; at < fields.size();) {
    size_t end = fields.find('\n', at);
    if (end == std::string::npos) end = fields.size();
    if (end > at) lines.push_back(fields.substr(at, end - at));
    at = end + 1;
  }
  for (const char* format : {"xlsx", "xls"}) {
    const std::string file = std::string("renamed.") + format;
    ASSERT_EQ(RunCustomers(file + ".uld", "Excel", With(lines, {"DestFile=" + file})), 0) << Err;
    ExpectJudged(format, file, {"--rename", rename});
    const std::string odd = std::string("odd.") + format;
    ASSERT_EQ(Run(odd + ".uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Excel",
                                 "SourceCollection=odd", "DestFile=" + odd}),
              0)
        << Err;
    ExpectJudged(format, odd, {"--collections", "odd"});
  }
}

// 1.7976931348623157E308 and 48.100010000000005 keep every digit, at the top, in arrays and in
// embedded documents.
TEST_F(TCompanyExportTest, DoublesKeepTheDigitsThatReadBackTheSameDouble) {
  const struct {
    const char* Type;
    const char* File;
    const char* Format;
  } outputs[] = {{"Csv", "digits.csv", "csv"}, {"Xml", "digits.xml", "xml"}, {"Html", "digits.html", "html"}};
  for (const auto& o : outputs) {
    ASSERT_EQ(RunCustomers(std::string(o.File) + ".uld", o.Type, With(kCsv, {"DestFile=" + std::string(o.File)})), 0)
        << Err;
    ExpectJudged(o.Format, o.File);
  }
  EXPECT_NE(ReadText(Path("digits.csv")).find("\"1.7976931348623157E308\""), std::string::npos);
}

// A field of a later document of the sample is a column; one first met after the sample is
// reported with its document count, and the run succeeds.
TEST_F(TCompanyExportTest, FieldsOfLaterDocuments) {
  ASSERT_EQ(RunCustomers("later.uld", "Csv", With(kCsv, {"DestFile=later.csv"})), 0) << Err;
  ExpectJudged("csv", "later.csv");
  EXPECT_NE(ReadText(Path("later.csv")).find("\"note\""), std::string::npos);
  ExpectReported("later.uld",
                 "Collection \"customers\": fields first met after the first 100 documents, which make the "
                 "columns, are not exported: \"late\" (10 documents)");
}

// Several collections into one file: each row goes under the header by column name, and what the
// header lacks is reported.
TEST_F(TCompanyExportTest, RowsOfEveryCollectionGoUnderTheHeaderByName) {
  ASSERT_EQ(Run("shared.uls",
                With(kCsv, {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Csv",
                            "SelectedItems=customers,products", "Encoding=UTF-8", "DestFile=shared.csv"})),
            0)
      << Err;
  ExpectJudged("csv", "shared.csv", {"--collections", "customers,products"});
  ExpectReported("shared.uls",
                 "\"products\": fields that the file's header (made by the first item) lacks are not exported: "
                 "\"sku\" (12 documents), \"stock\" (12 documents), \"price\" (12 documents)");
}

// IncludeMongoID=1 is kept by a many-to-one session without a MapColumns line.
TEST_F(TCompanyExportTest, SharedFileKeepsTheIdItWasAskedFor) {
  ASSERT_EQ(Run("ids.uls", With(kCsv, {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                                       "DestType=Csv", "SelectedItems=customers,products", "Encoding=UTF-8",
                                       "IncludeMongoID=1", "DestFile=ids.csv"})),
            0)
      << Err;
  ExpectJudged("csv", "ids.csv", {"--collections", "customers,products", "--include-id"});
}

// Characters Windows-1252 lacks become "?" as before, and the run says how many values lost some and
// where the first was. 8 of the 10 names (in "name" and in the address) hold such characters.
TEST_F(TCompanyExportTest, CharactersTheEncodingCannotHoldAreReported) {
  ASSERT_EQ(RunCustomers("ansi.uld", "Csv", With(kCsv, {"DestFile=ansi.csv"}), "ANSI"), 0) << Err;
  EXPECT_NE(ReadFileBytes(Path("ansi.csv")).find("\"Ann O'Brien\""), std::string::npos);
  ExpectReported("ansi.uld",
                 "The encoding \"ANSI\" cannot hold every character of 208 values, whose missing characters were "
                 "written as \"?\"; the first: column \"address\", record 1");
  ASSERT_EQ(RunCustomers("utf8.uld", "Csv", With(kCsv, {"DestFile=utf8.csv"})), 0) << Err;
  EXPECT_EQ(ReadText(Path("utf8.uld.log")).find("cannot hold"), std::string::npos);
}

// The page names the encoding its bytes are in, so a browser reading it from disk shows the names.
TEST_F(TCompanyExportTest, HtmlDeclaresItsEncoding) {
  for (const char* encoding : {"UTF-8", "UTF-8 + BOM", "ANSI"}) {
    const std::string file = "page_" + std::to_string(std::string(encoding).size()) + ".html";
    ASSERT_EQ(RunCustomers(file + ".uld", "Html", {"DestFile=" + file}, encoding), 0) << Err;
    ExpectJudged("html", file, {"--encoding", encoding});
  }
}
