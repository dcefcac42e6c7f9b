// Scenario: 1,000,000 rows x 10 cells (numbers, short texts, dates) written to .xlsx by our writer from
// the workbook model and by libxlsxwriter in constant_memory mode, then read back by our reader.
// Counters: seconds per run, cells/s, and bytes of resident memory per cell that a run adds at its peak
// (model filled and written). bench/xlsx/xlsx_side_by_side.py runs this with openpyxl and prints ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "workbook/XLSClassFactory.h"
#include "xlsx/XLSReadXLSX.h"
#include "xlsx/XLSWriteXLSX.h"

namespace {

using namespace lds;

// One million rows fits the 1,048,576-row limit of an .xlsx sheet, and Rows * Cols is 10,000,000
// cells, the figure behind every cells/s counter below.
constexpr int Rows = 1000000, Cols = 10;

// LDS_BENCH_DIR picks the folder, with the system temp folder as fallback. BM_OurReader finds the
// workbook of BM_OurWriter only if both resolve to the same folder.
std::string BenchFile(const char* name) {
  const char* dir = std::getenv("LDS_BENCH_DIR");
  return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name).string();
}

// Resident memory in bytes: the second field of statm counts pages, hence the multiplication by
// the page size. Gives 0 if the file can't be opened or parsed.
double Rss() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Cell (c, r) of the scenario: columns 0-3 numbers, 4-6 short texts, 7-9 dates.
struct TModelBook {
  TXLSErrorManager Errors;
  TXLSClassFactoryImpl Factory;
  // Holds pointers to Errors and Factory, so it stays declared after them: members are built in
  // this order and destroyed in reverse.
  TXlManager Manager{&Factory, &Errors};
  TModelBook() {
    Manager.CreateData();
    TXlDataStyleSheet& ss = *Manager.StyleSheet;
    // The date style is a copy of format 0 with only the number format changed; the index AddXF
    // returns is what Fill passes for columns 7 to 9.
    auto xf = std::make_unique<TXlXF>();
    xf->Assign(*ss.XFs.GetItems(0));
    xf->SetNumFmt(ss.NumFmts.AddNumFmt("yyyy-mm-dd", false));
    DateStyle = uint16_t(ss.XFs.AddXF(std::move(xf)));
    TXlDataWorksheet* sheet = Manager.Worksheets->Add(-1);
    sheet->Name = "Data";
  }
  void Fill() {
    TXLSCellMMU& cells = *Manager.Worksheets->GetItems(0)->Cells;
    std::string text;
    // Same values as the libxlsxwriter loop, so keep the two in step. Row 1 gives 1.25 in column
    // 0, "txt11" in column 4 (1 * 7 + 4) and 40001 in column 7. The texts repeat every 5,000 rows,
    // the dates every 3,650.
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Cols; ++c) {
        if (c < 4) {
          cells.StoreFloat(c, r, r * 1.25 + c, 0);
        } else if (c < 7) {
          text = "txt" + std::to_string((r * 7 + c) % 5000);
          cells.StoreString(c, r, text, 0);
        } else {
          cells.StoreFloat(c, r, 40000 + (r % 3650), DateStyle);
        }
      }
    cells.CalcDimensions();
  }
  // This initializer runs before the constructor body, so the index assigned there stays.
  uint16_t DateStyle = 0;
};

void BM_OurWriter(benchmark::State& state) {
  std::string file = BenchFile("lds_bench_ours.xlsx");
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Taken before the model exists, so the difference below includes the filled model although
    // filling it is not timed.
    double start = Rss();
    auto book = std::make_unique<TModelBook>();
    book->Fill();
    state.ResumeTiming();
    book->Manager.BeforeWrite();
    WriteXLSXFile(book->Manager, file);
    // Sampled while the book is still alive; after the reset its memory could already be returned.
    peak = std::max(peak, Rss() - start);
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
  state.counters["cells/s"] = benchmark::Counter(double(Rows) * Cols, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/cell"] = peak / (double(Rows) * Cols);
  state.counters["MB"] = double(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_OurWriter)->Unit(benchmark::kSecond)->Iterations(1);

void BM_LibXlsxWriterConstantMemory(benchmark::State& state) {
  std::string file = BenchFile("lds_bench_peer.xlsx");
  for (auto _ : state) {
    // In constant_memory mode a row is flushed once a later one starts, so rows must be written in
    // ascending order. Generating the cells is timed here, whereas BM_OurWriter times only
    // BeforeWrite and WriteXLSXFile.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    std::string text;
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Cols; ++c) {
        if (c < 4) {
          worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), r * 1.25 + c, nullptr);
        } else if (c < 7) {
          text = "txt" + std::to_string((r * 7 + c) % 5000);
          worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.c_str(), nullptr);
        } else {
          worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), 40000 + (r % 3650), date);
        }
      }
    // Closing assembles the file and frees the workbook with its sheet and format, so none of them
    // may be used afterwards.
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
  }
  state.counters["cells/s"] = benchmark::Counter(double(Rows) * Cols, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = double(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_LibXlsxWriterConstantMemory)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OurReader(benchmark::State& state) {
  std::string file = BenchFile("lds_bench_ours.xlsx");
  // Needs the file BM_OurWriter leaves behind; a run filtered to this benchmark works only if an
  // earlier one wrote it.
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("run BM_OurWriter first");
    return;
  }
  // Each pass reads into a new, empty model, and building and destroying that model counts towards
  // the time.
  for (auto _ : state) {
    TXLSErrorManager errors;
    TXLSClassFactoryImpl factory;
    TXlManager manager(&factory, &errors);
    manager.CreateData();
    TFileStream in(file, TFileMode::fmOpenRead);
    TXLSReadXLSX reader(&manager);
    reader.Read(in);
  }
  state.counters["cells/s"] = benchmark::Counter(double(Rows) * Cols, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OurReader)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
