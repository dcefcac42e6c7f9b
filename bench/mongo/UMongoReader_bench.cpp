// The export's path from the socket to the file: 100,000 documents of 10 mixed fields with a
// subdocument and an array, served by lds-test-mongod, read by TMongoReader, every value turned
// into text and written as comma-separated lines to a file. Prints the heap allocations per
// document and the documents per second of this process's CPU time (the server's time is not ours).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "mongo/UMongoConnection.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UMongoReader.h"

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
std::string WriteDocuments(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "bench");
  std::ofstream f(dir / "bench" / "docs.json");
  char line[512];
  for (int i = 1; i <= kDocuments; ++i) {
    std::snprintf(line, sizeof line,
                  "{\"_id\": {\"$oid\": \"%024x\"}, \"n\": %d, \"name\": \"customer %d\", \"email\": \"c%d@example.com\", "
                  "\"city\": \"Stuttgart\", \"amount\": %d.25, \"vip\": %s, \"joined\": {\"$date\": "
                  "\"2023-01-%02dT10:00:00Z\"}, \"tags\": [\"a\", \"b\"], \"address\": {\"street\": \"Main %d\", "
                  "\"zip\": \"%05d\"}}\n",
                  i, i, i, i, i % 1000, i % 2 ? "true" : "false", i % 28 + 1, i % 100, i % 100000);
    f << line;
  }
  return dir.string();
}

// lds-test-mongod on a free loopback port for the life of the object.
struct TServer {
  int Pid = -1;
  int Port = 0;
  explicit TServer(const std::string& data) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const std::string exe = std::string(LDS_BIN_DIR) + "/lds-test-mongod";
    Pid = fork();
    if (Pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl(exe.c_str(), exe.c_str(), "--port", "0", "--data", data.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string port;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') port += c;
    close(fds[0]);
    Port = std::atoi(port.c_str());
  }
  ~TServer() {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
};

void BM_TMongoReaderToFile(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lds-reader-bench-" + std::to_string(getpid()));
  TServer server(WriteDocuments(dir / "data"));
  if (server.Port <= 0) {
    state.SkipWithError("lds-test-mongod did not start");
    return;
  }
  lds::TMongoConnection connection;
  connection.Host = "127.0.0.1";
  connection.Port = server.Port;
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
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_TMongoReaderToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
