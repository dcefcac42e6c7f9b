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

  // Exports the collection into a script of the dialect; the exit status, stderr in Err.
  int Export(const std::string& collection, const std::string& dialect, const std::string& script) {
    WriteLines(script + ".uld", {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                 "DestType=Sql", "SourceCollection=" + collection, "IncludeMongoID=1", "Encoding=UTF-8",
                                 "DestFile=" + script, "DestDBType=" + dialect, "DestTable=t", "DestMode=Insert"});
    return RunSession(script + ".uld", "values", script + ".log");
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
      if (refuses) {
        // NaN and both infinities, each record named in the rejected-rows file.
        const std::string bad =
            lds::testing::TempHomeEnvironment::Root() + "/home/Documents/Lodestrand/doubles_bad.csv";
        std::string ids;
        EXPECT_EQ(RunPython({"-c",
                             "import csv,sys; print(','.join(r[0] for r in csv.reader(open(sys.argv[1], newline='', "
                             "encoding='utf-8-sig'))))",
                             bad},
                            ids),
                  0)
            << ids;
        EXPECT_EQ(ids, "3,4,5\n") << key;
        std::filesystem::remove(bad);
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
