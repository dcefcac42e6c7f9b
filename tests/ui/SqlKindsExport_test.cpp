// SQL scripts of columns whose later values have other kinds than the sample saw, exported from the
// command line against lds-test-mongod and loaded by the real databases (tests/ui/data/sql_kinds.py):
// each value arrives by its own kind, and the log and stderr name each column whose kinds differ.
#include <gtest/gtest.h>

#include <map>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kData = LDS_TEST_DATA_DIR;

class TSqlKindsExportTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    ServeDataSet({kData + "/sql_kinds.py", "data"});
  }

  // Exports the collections (joined by "+"; several make a .uls into one script) into a script of
  // the dialect; the exit status, stderr in Err.
  int Export(const std::string& collections, const std::string& dialect, const std::string& script) {
    const bool many = collections.find('+') != std::string::npos;
    std::string list = collections;
    for (char& c : list) c = c == '+' ? ',' : c;
    const std::string session = script + (many ? ".uls" : ".uld");
    std::vector<std::string> lines = {
        "[Export]",
        many ? "ConvertType=MongoCollectionSetToFile" : "ConvertType=MongoCollectionToFile",
        many ? "SourceType=MongoCollectionSet" : "SourceType=MongoCollection",
        "DestType=Sql",
        many ? "SelectedItems=" + list : "SourceCollection=" + list,
        "IncludeMongoID=1",
        "Encoding=UTF-8",
        "DestFile=" + script,
        "DestDBType=" + dialect,
        "DestTable=t",
        "DestMode=Insert"};
    WriteLines(session, lines);
    return RunSession(session, "kinds", script + ".log");
  }
};

}  // namespace

// (a) a sample of nulls and missing fields, then dates, Booleans, 64-bit integers, doubles and texts;
// (c) a sample of dates, then a text; (d) a sample of texts, then numbers, Booleans and a date; (e) a
// .uls whose first collection holds the fields only as null. PostgreSQL loads under St. John's time
// zone, whose offset is a half hour, into timestamp(3) and timestamptz(3); MariaDB in strict mode
// into BOOLEAN, BIGINT and DOUBLE; SQLite into columns without a type, which keep each value's own
// storage class. SQL Server's scripts are read as text.
TEST_F(TSqlKindsExportTest, EveryValueLoadsByItsOwnKindWhateverTheSample) {
  const std::string stJohns = "America/St_Johns";
  auto columns = [](const char* date, const char* dbl, const char* text) {
    return std::string("d=") + date + ";b=BOOLEAN;i=BIGINT;f=" + dbl + ";s=" + text;
  };
  const struct {
    const char* Name;
    const char* Collections;
    const char* Dialect;
    const char* Engine;  // "" for SQL Server: its script is read as text
    std::string Columns;
    std::string Zone;
    const char* Report;  // the column's kinds report after "holds values of several kinds, ..."; "" for none
  } cases[] = {
      {"a_pg", "nulls_then_kinds", "PostgreSQL", "postgres", columns("TIMESTAMP(3)", "DOUBLE PRECISION", "TEXT"),
       stJohns, ""},
      {"a_pg", "nulls_then_kinds", "PostgreSQL", "postgres", columns("TIMESTAMPTZ(3)", "DOUBLE PRECISION", "TEXT"),
       stJohns, ""},
      {"a_my", "nulls_then_kinds", "MySQL", "mariadb", columns("DATETIME(3)", "DOUBLE", "LONGTEXT"), "", ""},
      {"a_lite", "nulls_then_kinds", "SQLite", "sqlite", "d;b;i;f;s", "", ""},
      {"a_ms", "nulls_then_kinds", "SQL Server", "", "", "", ""},
      {"c_pg", "dates_then_text", "PostgreSQL", "postgres", "v=TEXT", stJohns,
       "the first is a date, record 101 holds a string (kinds: date, string)"},
      {"c_my", "dates_then_text", "MySQL", "mariadb", "v=LONGTEXT", "", "the first is a date, record 101"},
      {"c_lite", "dates_then_text", "SQLite", "sqlite", "v", "", "the first is a date, record 101"},
      {"c_ms", "dates_then_text", "SQL Server", "", "", "", "the first is a date, record 101"},
      {"d_pg", "texts_then_kinds", "PostgreSQL", "postgres", "v=TEXT", stJohns,
       "the first is a string, record 101 holds a number (kinds: string, number, date, Boolean)"},
      {"d_my", "texts_then_kinds", "MySQL", "mariadb", "v=LONGTEXT", "", "the first is a string, record 101"},
      {"d_lite", "texts_then_kinds", "SQLite", "sqlite", "v", "", "the first is a string, record 101"},
      {"e_pg", "only_nulls+second_holds_kinds", "PostgreSQL", "postgres",
       columns("TIMESTAMPTZ(3)", "DOUBLE PRECISION", "TEXT"), stJohns, ""},
      {"e_my", "only_nulls+second_holds_kinds", "MySQL", "mariadb", columns("DATETIME(3)", "DOUBLE", "LONGTEXT"), "",
       ""},
      {"e_lite", "only_nulls+second_holds_kinds", "SQLite", "sqlite", "d;b;i;f;s", "", ""},
      {"e_ms", "only_nulls+second_holds_kinds", "SQL Server", "", "", "", ""},
  };
  std::map<std::string, std::vector<std::string>> judged;  // engine -> its cases
  std::map<std::string, std::string> exported;             // case name -> script
  for (const auto& c : cases) {
    const std::string script = Path(std::string(c.Name) + ".sql");
    if (exported.emplace(c.Name, script).second) {
      ASSERT_EQ(Export(c.Collections, c.Dialect, script), 0) << c.Name << ": " << Err;
      const std::string log = ReadText(script + ".log");
      const std::string kinds = "holds values of several kinds, while a table column holds one: ";
      if (*c.Report) {
        const std::string report = "The column \"v\" in \"" + script + "\" " + kinds + c.Report;
        EXPECT_NE(log.find(report), std::string::npos) << c.Name << ": " << log;
        EXPECT_NE(Err.find("lodestrand: " + report), std::string::npos) << c.Name << ": " << Err;
        // once per column
        EXPECT_EQ(Err.find(kinds, Err.find(kinds) + 1), std::string::npos) << c.Name << ": " << Err;
      } else {
        EXPECT_EQ(Err.find(kinds), std::string::npos) << c.Name << ": " << Err;
      }
    }
    if (*c.Engine) judged[c.Engine].push_back(script + "|" + c.Collections + "|" + c.Columns + "|" + c.Zone);
  }

  // SQL Server: the date's UTC text, Booleans 1 and 0, numbers with every digit, a text beyond ASCII
  // as N'...' and an ASCII text as it was.
  for (const char* name : {"a_ms", "e_ms"}) {
    const std::string script = ReadText(Path(std::string(name) + ".sql"));
    // the columns s, i, f, d, b
    for (const char* literal :
         {",'a''b',4611686018427387905,0.1,'2021-03-28T01:30:00.123',1)",
          ",N'李伟',-9223372036854775808,-2.5E-7,'2021-03-14T05:30:00.000',0)", ",null,null,null,null,null)"})
      EXPECT_NE(script.find(literal), std::string::npos) << name << " lacks " << literal << ":\n" << script;
  }
  const std::string c = ReadText(Path("c_ms.sql"));
  EXPECT_NE(c.find("  values (101,'n/a') ;"), std::string::npos) << c;
  EXPECT_NE(c.find("  values (102,'2021-03-28T01:30:00.250') ;"), std::string::npos) << c;

  for (const auto& [engine, list] : judged) {
    std::vector<std::string> args = {kData + "/sql_kinds.py", "judge", engine};
    args.insert(args.end(), list.begin(), list.end());
    std::string out;
    EXPECT_EQ(RunPython(args, out), 0) << out;
  }
}
