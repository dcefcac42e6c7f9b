// Scenario: 65,000 rows x 10 cells (numbers, short texts, whole numbers) stored through the sheet interface
// of an XLS-mode workbook and written to .xls by our BIFF8 writer. Counters: seconds to fill the model,
// seconds to write the file, rows/s of both together. bench/xls/xls_side_by_side.py runs this beside
// python's xlwt on the same rows and prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xls/BIFF5.h"
#include "workbook/XLSClassFactory.h"
#include "workbook/XLSSheetData.h"
#include "workbook/XlManager.h"

namespace {

using namespace lds;

constexpr int Rows = 65000, Cols = 10;

std::string BenchFile(const char* name) {
  const char* dir = std::getenv("LDS_BENCH_DIR");
  return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name).string();
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OurXLSWriter(benchmark::State& state) {
  std::string file = BenchFile("lds_bench_ours.xls");
  double fill = 0, write = 0;
  for (auto _ : state) {
    TXLSErrorManager errors;
    TXLSClassFactoryImpl factory;
    TXlManager manager(&factory, &errors);
    manager.CreateData();
    TXLSWorkbook book(&manager);
    book.InitMembers();
    auto container = std::make_unique<TBIFF5>(&manager);
    TBIFF5* xls = container.get();
    xls->Sheets->ClearAll();
    book.SetXLSContainer(std::move(container));
    TXLSWorksheet* sheet = book.Add();
    sheet->SetName("Data");
    auto start = std::chrono::steady_clock::now();
    std::string text;
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Cols; ++c) {
        if (c < 4) {
          sheet->SetAsFloat(c, r, r * 1.25 + c);
        } else if (c < 7) {
          text = "txt" + std::to_string((r * 7 + c) % 5000);
          sheet->SetAsString(c, r, text);
        } else {
          sheet->SetAsFloat(c, r, 40000 + (r % 3650));
        }
      }
    fill = Since(start);
    start = std::chrono::steady_clock::now();
    xls->FileName = file;
    xls->SaveToFile();
    write = Since(start);
  }
  state.counters["fill_s"] = fill;
  state.counters["write_s"] = write;
  state.counters["rows/s"] = double(Rows) / (fill + write);
  state.counters["MB"] = double(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_OurXLSWriter)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
