// Sheet interface: fills one sheet of a workbook model through SetAsFloat and SetAsString with
// 1,000,000 rows x 10 cells (4 numbers, 3 short texts with repeats, 3 dates), as the Excel export
// does. Reports cells per second, the cell store's bytes per cell and the heap's bytes per cell
// (cell store, shared strings and everything else the fill allocated).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "workbook/XLSClassFactory.h"
#include "workbook/XLSSheetData.h"

namespace {

using namespace lds;

constexpr int kRows = 1000000;
constexpr int kCols = 10;

struct TTexts {
  std::vector<std::string> Names, Cities, States;
  TTexts() {
    for (int i = 0; i < 5000; ++i) Names.push_back("customer " + std::to_string(i));
    for (int i = 0; i < 50; ++i) Cities.push_back("City" + std::to_string(i * 37));
    for (const char* s : {"new", "open", "paid", "shipped", "closed"}) States.push_back(s);
  }
};

void FillRow(TXLSWorksheet& sheet, const TTexts& t, int r) {
  sheet.SetAsFloat(0, r, double(r + 1));        // id
  sheet.SetAsFloat(1, r, (r % 100000) * 0.01);  // amount with cents
  sheet.SetAsFloat(2, r, r * 1.000123456789);   // full double
  sheet.SetAsFloat(3, r, double(r % 7));        // small count
  sheet.SetAsString(4, r, t.Names[size_t(r % 5000)]);
  sheet.SetAsString(5, r, t.Cities[size_t((r * 7) % 50)]);
  sheet.SetAsString(6, r, t.States[size_t(r % 5)]);
  sheet.SetAsFloat(7, r, 43831.0 + r % 3650);                          // date
  sheet.SetAsFloat(8, r, 43831.0 + (r % 3650) + (r % 1440) / 1440.0);  // date and time
  sheet.SetAsFloat(9, r, (r % 86400) / 86400.0);                       // time of day
}

void BM_FillSheetThroughInterface(benchmark::State& state) {
  TTexts texts;
  size_t storeBytes = 0, heapBytes = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    {
      TXLSErrorManager errors;
      TXLSClassFactoryImpl factory;
      TXlManager manager(&factory, &errors);
      manager.CreateData();
      TXLSWorkbook book(&manager);
      book.InitMembers();
      TXLSWorksheet* sheet = book.Add();
      for (int r = 0; r < kRows; ++r) FillRow(*sheet, texts, r);
      storeBytes = sheet->Cells->MemoryUsed();
      heapBytes = mallinfo2().uordblks - before;
      benchmark::DoNotOptimize(sheet);
      state.PauseTiming();  // freeing the model is not part of the fill
    }
    state.ResumeTiming();
  }
  double cells = double(kRows) * kCols;
  state.counters["cells/s"] = benchmark::Counter(cells * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["store bytes/cell"] = double(storeBytes) / cells;
  state.counters["heap bytes/cell"] = double(heapBytes) / cells;
}
BENCHMARK(BM_FillSheetThroughInterface)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
