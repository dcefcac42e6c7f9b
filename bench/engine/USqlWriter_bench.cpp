// Scenario: 1,000,000 records x 10 columns (short texts and numbers) from an in-memory source
// exported through the whole session executor and converter to a SQLite insert script, against the
// delimited writer on the same records. Reports records per second, the ratio SQL / CSV, and how long
// the sqlite3 shell takes to load the script (in one transaction), for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "BenchTable.h"
#include "EngineTestSupport.h"
#include "engine/outputs/USqlExportOptions.h"

using namespace lds;
using namespace lds::test;

namespace {

constexpr int kRecords = kBenchRecords;
constexpr int kColumns = kBenchColumns;

TMemoryTable MakeTable() {
  static const char* const kWords[] = {"alpha", "beta, gamma", "delta 'd'", "epsilon", "zeta"};
  return MakeBenchTable(kWords);
}

double ThreadSeconds() { return BenchThreadSeconds(); }

// The one-item session with the SQL options in place of the delimited ones.
void UseSqlOptions(TConvertSession& session) {
  TFileDestOptions& dest = FileDest(session);
  auto sql = std::make_unique<TSqlExportOptions>();
  sql->DestDBType = "SQLite";
  sql->DestTable = "bench";
  sql->DestMode = "Insert";
  dest.ExportOptions = std::move(sql);
  dest.FileDateFormatMatcher = dest.ExportOptions->CreateDateFormatMatcher();
  dest.DateFormatMatcher = dest.FileDateFormatMatcher.get();
}

void BM_ConvertToSqliteScript(benchmark::State& state) {
  RegisterDialectClasses();
  TEngineFixture env;
  TLog::DetachAppender(&env.Capture);
  MemoryTables()["bench"] = MakeTable();
  const std::string sqlPath = env.Path("bench.sql"), csvPath = env.Path("bench.csv");
  double sql = 0, csv = 0, load = 0;
  size_t sqlSize = 0;
  for (auto _ : state) {
    auto csvSession = NewOneItemSession("bench", csvPath);
    double t0 = ThreadSeconds();
    RunSession(*csvSession);
    csv = ThreadSeconds() - t0;

    auto sqlSession = NewOneItemSession("bench", sqlPath);
    UseSqlOptions(*sqlSession);
    t0 = ThreadSeconds();
    RunSession(*sqlSession);
    sql = ThreadSeconds() - t0;
    sqlSize = std::filesystem::file_size(sqlPath);
    state.SetIterationTime(sql);

    std::string columns;
    for (int c = 0; c < kColumns; ++c) columns += std::string(c ? "," : "") + "col" + std::to_string(c);
    const std::string db = env.Path("bench.db");
    std::filesystem::remove(db);
    const std::string command = "(echo 'PRAGMA synchronous=OFF; CREATE TABLE bench (" + columns + "); BEGIN;'; cat '" +
                                sqlPath + "'; echo 'COMMIT;') | sqlite3 -bail '" + db + "'";
    auto w0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    load = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    if (rc != 0) state.SkipWithError("sqlite3 could not load the script");
  }
  state.counters["records_per_s"] = kRecords / sql;
  state.counters["csv_records_per_s"] = kRecords / csv;
  state.counters["ratio_sql_csv"] = sql / csv;
  state.counters["sqlite3_load_s"] = load;
  std::printf(
      "CPU time: SQLite insert script %.3f s (%.0f records/s, %zu bytes), delimited text %.3f s "
      "(%.0f records/s), ratio %.2f\n",
      sql, kRecords / sql, sqlSize, csv, kRecords / csv, sql / csv);
  std::printf("Wall time: sqlite3 loads the script in one transaction in %.2f s (%.0f records/s)\n", load,
              kRecords / load);
}

}  // namespace

BENCHMARK(BM_ConvertToSqliteScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
