// Scenario: 40,000 rejected records of 2 kB each through the rejected-rows file, against the same
// records written as a CSV destination's records; each in a process of its own. Reports the rows per
// second and each side's peak memory growth (MiB) over its start: the rejected rows go to their file as
// they come, so the two stay alike whatever the number of rows.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "BenchTable.h"
#include "EngineTestSupport.h"
#include "engine/UBadFileCreator.h"
#include "engine/outputs/UTxtWriter.h"

using namespace lds;
using namespace lds::test;

namespace {

constexpr int kRows = 40000;
constexpr size_t kRowBytes = 2000;

// Peak resident memory of this process, in KiB.
long PeakKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `work` in a child process: the growth of the child's peak memory over its start, in KiB.
template <class F>
long PeakGrowthInChild(F work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    const long before = PeakKiB();
    work();
    const long growth = PeakKiB() - before;
    (void)!::write(pipeFds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  long growth = -1;
  if (::read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(pipeFds[0]);
  ::waitpid(pid, nullptr, 0);
  return growth;
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = std::filesystem::temp_directory_path().string() + "/lds-bad-bench";
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// One source row of 2 kB, rejected again and again: the source holds nothing that grows.
void RejectedRows() {
  TMemoryTable table;
  table.Columns = {"id", "text"};
  table.Rows = {{"1", std::string(kRowBytes, 'r')}};
  MemoryTables()["rejects"] = table;
  TMemoryDataReader reader;
  reader.TableName = "rejects";
  reader.BadFolder = Folder();
  reader.Open();
  reader.GotoIndex(1);
  TBadFileCreator bad;
  bad.SetReader(&reader);
  bad.StartCreate();
  for (int i = 0; i < kRows; ++i) bad.WriteRecord();
  bad.Close();
  std::filesystem::remove(bad.BadFileName);
}

// The same rows as a CSV destination's records.
void DestinationRows() {
  TTxtWriter writer;
  writer.SetEncoding("UTF-8 + BOM");
  writer.SetDelimiter(",");
  writer.SetQuoteChar('"');
  TStringList names;
  names.Add("id");
  names.Add("text");
  writer.SetFieldNames(names);
  writer.SetFileName(Folder() + "/rows.csv");
  writer.BeforeWork();
  const std::string text(kRowBytes, 'r');
  for (int i = 0; i < kRows; ++i) {
    writer.BeginRecord();
    writer.SetValue(0, "1");
    writer.SetValue(1, text);
    writer.Write();
  }
  writer.AfterWork();
  std::filesystem::remove(Folder() + "/rows.csv");
  std::filesystem::remove(Folder() + "/rows.csv.bak");
}

void BM_RejectedRowsPeakMemory(benchmark::State& state) {
  long rejected = 0, written = 0;
  for (auto _ : state) {
    rejected = PeakGrowthInChild(RejectedRows);
    written = PeakGrowthInChild(DestinationRows);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(2.0 * kRows * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rejected_peak_MiB"] = double(rejected) / 1024.0;
  state.counters["written_peak_MiB"] = double(written) / 1024.0;
}
BENCHMARK(BM_RejectedRowsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
