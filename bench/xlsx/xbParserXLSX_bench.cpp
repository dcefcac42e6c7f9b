// Scenario: 1,000,000 rows of 10 cells (numbers, shared-string indexes, styled numbers) streamed through
// the sheet data elements (one reused row and cell object) into a zip entry in a file, and read back
// through them from the entry. Rows/s each way; the resident memory a run adds, sampled every 10,000
// rows, shows memory flat in the row count (compare the 100,000 and the 1,000,000 row runs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "package/XLSZipBackend.h"
#include "xlsx/xbParserXLSX.h"

namespace {

// Both benchmarks write and read this one path, so each WriteSheet call replaces the archive left
// by the one before. LDS_BENCH_DIR overrides the directory, and the system temporary directory is
// looked up only when it is unset.
std::string ZipPath() {
  const char* dir = std::getenv("LDS_BENCH_DIR");
  return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / "lds_bench_elements.zip")
      .string();
}

// Resident set size now, in bytes.
double Rss() {
  // The second field of statm counts resident pages, hence the page-size factor. If the file can't
  // be opened or parsed, resident is 0 and so is the result.
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Start must stay declared before Peak, which copies it. Sample only raises Peak, so GrowthMB is
// never negative.
struct TRssWatch {
  double Start = Rss();
  double Peak = Start;
  void Sample() { Peak = std::max(Peak, Rss()); }
  double GrowthMB() const { return (Peak - Start) / 1e6; }
};

void WriteSheet(const std::string& path, int rows, TRssWatch& watch) {
  lds::TFileStream file(path, lds::TFileMode::fmCreate);
  lds::TXLSZipArchiveIntfXLS zip;
  zip.OpenWrite(file);
  lds::TStream* entry = zip.BeginWriteFile("xl/worksheets/sheet1.xml");
  lds::TXBDocXLSX doc;
  doc.Root().Namespaces.AddAttribute("xmlns", lds::XbSpreadsheetMLNamespace);
  lds::TCT_Worksheet& ws = doc.Worksheet();
  const uint8_t shared = static_cast<uint8_t>(lds::XbStrToEnum(lds::xbeCellType, "s"));
  // Both callbacks share these by reference: row is the one-based number of the current row, col
  // the next cell in it.
  int row = 0, col = 0;
  char ref[16];
  ws.sheetData.OnWriteRow = [&](lds::TCT_Row& r, bool& more) {
    // Returning without setting more is how the source signals its end; the cell callback does the
    // same after ten cells.
    if (row == rows) return;
    r.Clear();
    r.r = ++row;
    col = 0;
    if (row % 10000 == 0) watch.Sample();
    more = true;
  };
  // Columns cycle through plain number, shared index and styled number. Row 1 starts with A1 =
  // 1.25, B1 = shared index 2 and C1 = 3.25 with style 1.
  ws.sheetData.row.OnWriteCell = [&](lds::TCT_Cell& c, bool& more) {
    if (col == 10) return;
    // One letter is enough because col stays in 0..9, giving A to J.
    ref[0] = static_cast<char>('A' + col);
    char* end = std::to_chars(ref + 1, ref + sizeof ref, row).ptr;
    c.r.assign(ref, end);
    char num[32];
    if (col % 3 == 1) {
      c.t = shared;
      c.v.assign(num, std::to_chars(num, num + sizeof num, (row + col) % 5000).ptr);
    } else {
      c.s = col % 3 == 2 ? 1 : 0;
      c.v = lds::XmlFloatToStr(row * 1.25 + col);
    }
    ++col;
    more = true;
  };
  // This call drives the callbacks above. The entry must be ended before the archive closes, and
  // the archive before its file.
  doc.SaveToStream(*entry, "TCT_Worksheet");
  zip.EndWriteFile(entry);
  zip.Close();
  file.Close();
}

void BM_WriteRowsThroughElements(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TRssWatch watch;
  for (auto _ : state) WriteSheet(ZipPath(), rows, watch);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_growth_MB"] = watch.GrowthMB();
  state.counters["zip_MB"] = static_cast<double>(std::filesystem::file_size(ZipPath())) / 1e6;
}
BENCHMARK(BM_WriteRowsThroughElements)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadRowsThroughElements(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TRssWatch watch;
  // The input is written outside the timed loop, and the watch is then restarted so that memory
  // added by writing isn't charged to reading.
  WriteSheet(ZipPath(), rows, watch);
  watch = TRssWatch();
  int64_t readRows = 0, cells = 0;
  for (auto _ : state) {
    lds::TFileStream file(ZipPath(), lds::TFileMode::fmOpenRead);
    lds::TXLSZipArchiveIntfXLS zip;
    zip.OpenRead(file);
    auto part = zip.OpenFile("xl/worksheets/sheet1.xml");
    lds::TXBDocXLSX doc;
    lds::TCT_SheetData& sd = doc.Worksheet().sheetData;
    sd.OnReadRow = [&](lds::TCT_Row&) {
      if (++readRows % 10000 == 0) watch.Sample();
    };
    sd.row.OnReadCell = [&](lds::TCT_Cell& c) { cells += c.v.empty() ? 0 : 1; };
    doc.LoadFromStream(*part);
  }
  // Each written cell has a value, so 1,000,000 rows must give 10,000,000 non-empty cells per
  // iteration.
  if (readRows != rows * state.iterations() || cells != readRows * 10) state.SkipWithError("rows or cells lost");
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_growth_MB"] = watch.GrowthMB();
}
BENCHMARK(BM_ReadRowsThroughElements)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
