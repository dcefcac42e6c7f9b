// SQL scripts exported from the command line against lds-test-mongod and loaded by the real
// databases (tests/ui/data/sql_values.py) into typed tables, in the loading session's time zone:
// every value arrives as it is, or as the README says for what a database cannot hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kData = LDS_TEST_DATA_DIR;

class TSqlValuesExportTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    ServeDataSet({kData + "/sql_values.py", "data"});
  }

  // Exports the collection into a script of the dialect (inserts, or the mode's statements keyed by
  // _id); the exit status, stderr in Err.
  int Export(const std::string& collection, const std::string& dialect, const std::string& script,
             const std::string& mode = "Insert") {
    WriteLines(script + ".uld",
               {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Sql",
                "SourceCollection=" + collection, "IncludeMongoID=1", "Encoding=UTF-8", "DestFile=" + script,
                "DestDBType=" + dialect, "DestTable=t", "DestMode=" + mode, "DestUpdateKey=_id"});
    return RunSession(script + ".uld", "values", script + ".log");
  }

  // The first column of each row of the collection's rejected-rows file (which it removes), joined by
  // ","; "" when there is none.
  static std::string RejectedIds(const std::string& collection) {
    const std::string bad =
        lds::testing::TempHomeEnvironment::Root() + "/home/Documents/Lodestrand/" + collection + "_bad.csv";
    if (!std::filesystem::exists(bad)) return "";
    std::string ids;
    EXPECT_EQ(RunPython({"-c",
                         "import csv,sys; print(','.join(r[0] for r in csv.reader(open(sys.argv[1], newline='', "
                         "encoding='utf-8-sig'))))",
                         bad},
                        ids),
              0)
        << ids;
    std::filesystem::remove(bad);
    return ids.empty() ? ids : ids.substr(0, ids.size() - 1);
  }
};

}  // namespace

// Dates are UTC: PostgreSQL loads the same wall time into timestamp and the same instant into
// timestamptz whatever the session's TimeZone, inside Berlin's spring-forward and fall-back hours
// too. PostgreSQL writes NaN, the infinities and a negative zero as typed literals; SQLite and
// MariaDB hold none of them: a negative zero loads as 0, and NaN and the infinities send their
// records to the rejected-rows file. U+0000 is written the dialect's way, and left out of
// PostgreSQL's texts, which cannot hold it, with the loss reported.
TEST_F(TSqlValuesExportTest, EveryValueLoadsAsItIsWhateverTheSessionTimeZone) {
  const struct {
    const char* Collection;
    const char* Dialect;
    const char* Engine;
    const char* ColumnType;
    const char* TimeZone;
  } cases[] = {
      {"dates", "PostgreSQL", "postgres", "TIMESTAMP(3)", "Europe/Berlin"},
      {"dates", "PostgreSQL", "postgres", "TIMESTAMPTZ(3)", "Europe/Berlin"},
      {"dates", "PostgreSQL", "postgres", "TIMESTAMP(3)", "UTC"},
      {"dates", "PostgreSQL", "postgres", "TIMESTAMPTZ(3)", "UTC"},
      {"dates", "PostgreSQL", "postgres", "TIMESTAMPTZ(3)", "America/St_Johns"},
      {"dates", "SQLite", "sqlite", "TEXT", ""},
      {"dates", "MySQL", "mariadb", "DATETIME(3)", ""},
      {"doubles", "PostgreSQL", "postgres", "DOUBLE PRECISION", "Europe/Berlin"},
      {"doubles", "SQLite", "sqlite", "REAL", ""},
      {"doubles", "MySQL", "mariadb", "DOUBLE", ""},
      {"nuls", "PostgreSQL", "postgres", "TEXT", "Europe/Berlin"},
      {"nuls", "SQLite", "sqlite", "TEXT", ""},
      {"nuls", "MySQL", "mariadb", "LONGTEXT", ""},
  };
  std::map<std::string, std::vector<std::string>> judged;  // engine -> its cases
  std::map<std::string, std::string> scripts;              // collection and dialect -> script
  for (const auto& c : cases) {
    const std::string key = std::string(c.Collection) + "_" + c.Engine;
    std::string& script = scripts[key];
    if (script.empty()) {
      script = Path(key + ".sql");
      const bool refuses = std::string(c.Collection) == "doubles" && std::string(c.Engine) != "postgres";
      EXPECT_EQ(Export(c.Collection, c.Dialect, script), refuses ? 1 : 0) << key << ": " << Err;
      // NaN and both infinities, each record named in the rejected-rows file.
      if (refuses) {
        EXPECT_EQ(RejectedIds("doubles"), "3,4,5") << key;
      }
      if (key == "nuls_postgres") {
        const std::string report =
            "6 values lost control characters that the format cannot hold; the first: column \"v\", record 1";
        EXPECT_NE(ReadText(script + ".log").find(report), std::string::npos) << ReadText(script + ".log");
        EXPECT_NE(Err.find("lodestrand: " + report), std::string::npos) << Err;
      } else {
        EXPECT_EQ(Err.find("control characters"), std::string::npos) << key << ": " << Err;
      }
    }
    judged[c.Engine].push_back(script + "," + c.Collection + "," + c.ColumnType + "," + c.TimeZone);
  }
  for (const auto& [engine, list] : judged) {
    std::vector<std::string> args = {kData + "/sql_values.py", "judge", engine};
    args.insert(args.end(), list.begin(), list.end());
    std::string out;
    EXPECT_EQ(RunPython(args, out), 0) << out;
  }
}

// Dates at and beyond the years each dialect's dates hold (tests/ui/data/sql_values.py, far_dates):
// 4714-11-23 23:59:59.999 BC, 4714-11-24 BC, 44 BC, the last instant of year 0 (1 BC), 0001-01-01,
// 0099-12-31 23:59:59.999, 0100-01-01, 9999-12-31 23:59:59.999, 10000-01-01, 287396-10-12 (the
// last day the reader takes) and a date of 2021. PostgreSQL loads every date its timestamps hold (BC years, years
// after 9999) as the same instant under Tokyo's zone and UTC; SQLite keeps every date as its text;
// MariaDB (strict) holds 0001 to 9999. A date a dialect cannot hold sends its record to the
// rejected-rows file, and the run reports it as every rejected row, the log naming the column and
// the date; the script holds the other records and loads without an error.
TEST_F(TSqlValuesExportTest, DatesBeyondTheYearsADialectHoldsLoadExactlyOrAreRejected) {
  const std::string firstRefused = "-4713-11-23T23:59:59.999";
  const struct {
    const char* Dialect;
    const char* Engine;  // "" where no database here loads the script
    const char* Rejected;
  } cases[] = {
      {"SQLite", "sqlite", ""},           {"PostgreSQL", "postgres", "1"},    {"MySQL", "mariadb", "1,2,3,4,9,10"},
      {"Oracle", "", "1,2,3,4,9,10"},     {"SQL Server", "", "1,2,3,4,9,10"}, {"DB2", "", "1,2,3,4,9,10"},
      {"Access", "", "1,2,3,4,5,6,9,10"}, {"DBF", "", "1,2,3,4,9,10"},
  };
  std::map<std::string, std::vector<std::string>> judged;  // engine -> its cases
  for (const auto& c : cases) {
    const std::string script = Path("far_" + std::to_string(&c - cases) + ".sql");
    const bool rejects = *c.Rejected != 0;
    EXPECT_EQ(Export("far_dates", c.Dialect, script), rejects ? 1 : 0) << c.Dialect << ": " << Err;
    EXPECT_EQ(RejectedIds("far_dates"), c.Rejected) << c.Dialect;
    const std::string log = ReadText(script + ".log");
    if (rejects) {
      const std::string why =
          "The date " + firstRefused + " of the column \"v\" is outside the dates " + c.Dialect + " holds (";
      EXPECT_NE(log.find(why), std::string::npos) << c.Dialect << ": " << log;
      EXPECT_NE(Err.find("far_dates_bad.csv"), std::string::npos) << c.Dialect << ": " << Err;
    } else {
      EXPECT_EQ(log.find("is outside the dates"), std::string::npos) << c.Dialect << ": " << log;
    }
    const std::string engine = c.Engine;
    if (engine == "postgres") {
      for (const char* type : {"TIMESTAMP(3)", "TIMESTAMPTZ(3)"})
        for (const char* zone : {"Asia/Tokyo", "UTC"})
          judged[engine].push_back(script + ",far_dates," + type + "," + zone);
    } else if (!engine.empty()) {
      judged[engine].push_back(script + ",far_dates," + (engine == "sqlite" ? "TEXT" : "DATETIME(3)") + ",");
    }
  }
  for (const auto& [engine, list] : judged) {
    std::vector<std::string> args = {kData + "/sql_values.py", "judge", engine};
    args.insert(args.end(), list.begin(), list.end());
    std::string out;
    EXPECT_EQ(RunPython(args, out), 0) << out;
  }
}

// An upsert loaded twice into a table that holds rows and a column the script does not write: the
// rows of the keys are updated in place, that column kept, and no row is there twice. SQLite's
// statement needs a unique key on the key column: without one the script stops at its first
// statement, the table as it was.
TEST_F(TSqlValuesExportTest, AnUpsertUpdatesTheRowOfItsKeyInPlace) {
  const struct {
    const char* Dialect;
    const char* Engine;
  } cases[] = {{"SQLite", "sqlite"}, {"PostgreSQL", "postgres"}, {"MySQL", "mariadb"}};
  for (const auto& c : cases) {
    const std::string script = Path(std::string("upsert_") + c.Engine + ".sql");
    ASSERT_EQ(Export("people", c.Dialect, script, "Upsert"), 0) << c.Dialect << ": " << Err;
    std::string out;
    EXPECT_EQ(RunPython({kData + "/sql_values.py", "upsert", c.Engine, script}, out), 0) << c.Dialect << ": " << out;
  }
}
