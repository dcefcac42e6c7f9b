// Shared strings: 1,000,000 rows of an export, each with two texts of its own (a name and an e-mail
// address) and four texts from a few hundred repeats, found or added as the cell store does; then the
// table is walked as the XLSX writer does. Reports texts per second and bytes of memory per distinct text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "workbook/XlDataSST.h"

namespace {

using namespace lds;

constexpr int kRows = 1000000;

std::vector<std::string> Repeats() {
  std::vector<std::string> t{"true", "false", "Stuttgart", "[\"a\",\"b\"]"};
  for (int d = 1; d <= 28; ++d) t.push_back("2023-01-" + std::to_string(100 + d).substr(1) + "T10:00:00.000");
  for (int i = 0; i < 300; ++i) t.push_back("{\"street\":\"Main " + std::to_string(i) + "\"}");
  return t;
}

void Fill(TXlDataSST& sst, const std::vector<std::string>& repeats) {
  std::string name, mail;
  for (int r = 0; r < kRows; ++r) {
    name = "customer " + std::to_string(r);
    mail = "c" + std::to_string(r) + "@example.com";
    sst.AddRef(sst.AddString(name));
    sst.AddRef(sst.AddString(mail));
    for (int k = 0; k < 4; ++k) sst.AddRef(sst.AddString(repeats[size_t(r * 7 + k * 13) % repeats.size()]));
  }
}

void BM_FindOrAdd(benchmark::State& state) {
  auto repeats = Repeats();
  size_t bytes = 0;
  int32_t count = 0;
  for (auto _ : state) {
    TXlDataSST sst(nullptr);
    Fill(sst, repeats);
    bytes = sst.MemoryUsed();
    count = sst.Count();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["texts/s"] =
      benchmark::Counter(double(kRows) * 6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes/text"] = double(bytes) / count;
}
BENCHMARK(BM_FindOrAdd)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WalkTexts(benchmark::State& state) {
  auto repeats = Repeats();
  TXlDataSST sst(nullptr);
  Fill(sst, repeats);
  std::string text;
  for (auto _ : state) {
    size_t chars = 0;
    for (int32_t i = 0; i < sst.Count(); ++i) {
      sst.GetItemText(i, text);
      chars += text.size();
    }
    benchmark::DoNotOptimize(chars);
  }
  state.counters["texts/s"] =
      benchmark::Counter(double(sst.Count()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkTexts)->Unit(benchmark::kMillisecond);

// Release of every other text and adding as many new ones: freed slots, lookup removal, compaction.
void BM_ReleaseAndReuse(benchmark::State& state) {
  auto repeats = Repeats();
  for (auto _ : state) {
    state.PauseTiming();
    TXlDataSST sst(nullptr);
    Fill(sst, repeats);
    state.ResumeTiming();
    for (int32_t i = 0; i < sst.Count(); i += 2)
      if (const TXlSSTEntry* e = sst.GetItems(i); e && e->RefCount == 1) sst.Release(i);
    for (int r = 0; r < kRows; ++r) sst.AddRef(sst.AddString("again " + std::to_string(r)));
    benchmark::DoNotOptimize(sst.Count());
  }
}
BENCHMARK(BM_ReleaseAndReuse)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
