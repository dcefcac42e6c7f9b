// Cell store: fills one sheet cell by cell with 1,000,000 rows x 10 cells (numbers and short texts
// with repeats) through the cell store and the shared strings, then walks every cell in row order.
// Reports cells per second and bytes of memory per cell.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "workbook/XLSCellMMU.h"

namespace {

using namespace lds;

constexpr int kRows = 1000000;
constexpr int kCols = 10;

// Texts with repeats: 1000 distinct short texts.
std::vector<std::string> MakeTexts() {
  std::vector<std::string> t;
  for (int i = 0; i < 1000; ++i) t.push_back("item-" + std::to_string(i));
  return t;
}

void Fill(TXLSCellMMU& store, const std::vector<std::string>& texts) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      switch (c % 5) {
        case 0: store.StoreFloat(c, r, double(r), 0); break;           // whole numbers
        case 1: store.StoreFloat(c, r, r * 0.25, 0); break;            // two decimals
        case 2: store.StoreFloat(c, r, r * 1.000123456789, 0); break;  // full doubles
        default: store.StoreString(c, r, texts[size_t((r * 7 + c) % 1000)], 0); break;
      }
    }
  }
}

void BM_FillSheet(benchmark::State& state) {
  auto texts = MakeTexts();
  size_t bytes = 0;
  for (auto _ : state) {
    TXlDataStyleSheet styles;
    TXlDataSST sst(&styles);
    TXLSCellMMU store(0, &styles, &sst);
    Fill(store, texts);
    bytes = store.MemoryUsed();
    benchmark::DoNotOptimize(bytes);
  }
  double cells = double(kRows) * kCols;
  state.counters["cells/s"] = benchmark::Counter(cells * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes/cell"] = double(bytes) / cells;
}
BENCHMARK(BM_FillSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WalkSheet(benchmark::State& state) {
  auto texts = MakeTexts();
  TXlDataStyleSheet styles;
  TXlDataSST sst(&styles);
  TXLSCellMMU store(0, &styles, &sst);
  Fill(store, texts);
  for (auto _ : state) {
    double sum = 0;
    size_t chars = 0;
    int64_t n = 0;
    store.BeginIterate(0);
    while (store.IterateNextCell()) {
      const TXLSCellCursor& c = store.IterCursor();
      if (TXLSCellMMU::GetCellType(c) == xctString)
        chars += store.GetString(c).size();
      else
        sum += store.GetFloat(c);
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    if (n != int64_t(kRows) * kCols) state.SkipWithError("cell count differs");
  }
  state.counters["cells/s"] =
      benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
