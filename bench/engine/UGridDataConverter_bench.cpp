// Scenario: 1,000,000 records x 10 columns (short texts and numbers) from an in-memory source
// exported to CSV through the whole session executor and converter, against a plain buffered
// write of the same bytes. Reports records per second and the ratio ours / plain write.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <filesystem>

#include "BenchTable.h"
#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

namespace {

constexpr int kRecords = kBenchRecords;
constexpr int kColumns = kBenchColumns;

TMemoryTable MakeTable() {
  static const char* const kWords[] = {"alpha", "beta, gamma", "delta \"d\"", "epsilon", "zeta"};
  return MakeBenchTable(kWords);
}

double ThreadSeconds() { return BenchThreadSeconds(); }

// Writes the bytes in 256 KiB blocks, as any buffered writer would.
void PlainWrite(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (size_t pos = 0; pos < bytes.size(); pos += 1 << 18) {
    size_t n = std::min<size_t>(1 << 18, bytes.size() - pos);
    std::fwrite(bytes.data() + pos, 1, n, f);
  }
  std::fclose(f);
}

// Writes the bytes line by line through a buffered stream, as a record loop without any
// conversion would.
void PlainWriteByLine(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t eol = bytes.find("\r\n", pos);
    size_t end = eol == std::string::npos ? bytes.size() : eol + 2;
    std::fwrite(bytes.data() + pos, 1, end - pos, f);
    pos = end;
  }
  std::fclose(f);
}

// CPU seconds of the faster of two runs: the first may meet a disk cache still busy with the
// converter's file.
template <class F>
double FasterOfTwo(F write) {
  double best = 1e9;
  for (int k = 0; k < 2; ++k) {
    double t = ThreadSeconds();
    write();
    best = std::min(best, ThreadSeconds() - t);
  }
  return best;
}

void BM_ConvertToCsv(benchmark::State& state) {
  TEngineFixture env;
  TLog::DetachAppender(&env.Capture);
  MemoryTables()["bench"] = MakeTable();
  std::string out = env.Path("bench.csv");
  double ours = 0, plain = 0, lineByLine = 0;
  size_t size = 0;
  for (auto _ : state) {
    auto session = NewOneItemSession("bench", out);
    TxtOptions(*session).Header = true;
    double t0 = ThreadSeconds();
    RunSession(*session);
    ours = ThreadSeconds() - t0;
    std::string bytes = ReadFile(out);
    size = bytes.size();
    std::filesystem::remove(out);
    plain = FasterOfTwo([&] { PlainWrite(env.Path("plain.csv"), bytes); });
    lineByLine = FasterOfTwo([&] { PlainWriteByLine(env.Path("plain.csv"), bytes); });
    state.SetIterationTime(ours);
  }
  state.counters["records_per_s"] = kRecords / ours;
  state.counters["plain_write_s"] = plain;
  state.counters["ratio"] = ours / plain;
  state.counters["ratio_line_by_line"] = ours / lineByLine;
  std::printf(
      "CPU time: converter %.3f s (%.0f records/s), plain buffered write of the same %zu bytes %.3f s, "
      "ratio %.2f\n",
      ours, kRecords / ours, size, plain, ours / plain);
  std::printf("CPU time: the same bytes written line by line through a buffered stream %.3f s, ratio %.2f\n",
              lineByLine, ours / lineByLine);
}

}  // namespace

BENCHMARK(BM_ConvertToCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
