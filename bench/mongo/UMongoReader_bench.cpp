// The export's path from the socket to the file: 100,000 documents of 10 mixed fields with a
// subdocument and an array, served by lds-test-mongod, read by TMongoReader, every value turned
// into text and written as comma-separated lines to a file. Prints the heap allocations per
// document and the documents per second of this process's CPU time (the server's time is not ours).
// Run with the read-ahead of one batch off (0) and on (1): the wall times side by side.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "mongo/UMongoConnection.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UMongoReader.h"
#include "MongoTestUtil.h"
#include "TempHome.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

// Counts every heap allocation of the process. The replaced operators pair malloc with free, which
// the compiler cannot see through the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kDocuments = 100000;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The documents of the export benchmark: 10 fields, a subdocument and an array.
std::string Documents() {
  std::string json;
  char line[512];
  for (int i = 1; i <= kDocuments; ++i) {
    std::snprintf(
        line, sizeof line,
        "{\"_id\": {\"$oid\": \"%024x\"}, \"n\": %d, \"name\": \"customer %d\", \"email\": \"c%d@example.com\", "
        "\"city\": \"Stuttgart\", \"amount\": %d.25, \"vip\": %s, \"joined\": {\"$date\": "
        "\"2023-01-%02dT10:00:00Z\"}, \"tags\": [\"a\", \"b\"], \"address\": {\"street\": \"Main %d\", "
        "\"zip\": \"%05d\"}}\n",
        i, i, i, i, i % 1000, i % 2 ? "true" : "false", i % 28 + 1, i % 100, i % 100000);
    json += line;
  }
  return json;
}

void BM_TMongoReaderToFile(benchmark::State& state) {
  const std::filesystem::path dir = lds::testing::NewTempFolder("reader-bench");
  lds::test::TTestServer server({"--data", lds::test::MakeDataDir({{"bench/docs", Documents()}})});
  lds::TMongoConnection connection;
  connection.Host = "127.0.0.1";
  connection.Port = server.Port();
  connection.Database = "bench";
  connection.Open();
  lds::TMongoConvertObjectFactory factory;
  factory.SetConnection(&connection);
  uint64_t allocations = 0;
  double cpu = 0;
  int64_t documents = 0;
  for (auto _ : state) {
    auto reader = factory.NewReader();
    reader->Kind = "Table";
    reader->QueryText = "docs.find()";
    reader->ReadAhead = state.range(0) != 0;
    reader->Open();
    FILE* out = std::fopen((dir / "out.csv").c_str(), "wb");
    std::string line, value;
    line.reserve(1 << 16);
    const double cpuStart = CpuSeconds();
    const uint64_t allocStart = gAllocations.load();
    for (; reader->HasNext(); reader->Next()) {
      for (int i = 0; i < reader->ColumnCount(); ++i) {
        reader->FilteredValueTo(i, value);
        if (i) line += ',';
        line += value;
      }
      line += "\r\n";
      if (line.size() > 60000) {
        std::fwrite(line.data(), 1, line.size(), out);
        line.clear();
      }
      ++documents;
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
    allocations += gAllocations.load() - allocStart;
    cpu += CpuSeconds() - cpuStart;
    reader->Close();
  }
  state.counters["allocs/doc"] = double(allocations) / double(documents);
  state.counters["docs/cpu-s"] = double(documents) / cpu;
}

}  // namespace

BENCHMARK(BM_TMongoReaderToFile)
    ->ArgName("readAhead")
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
