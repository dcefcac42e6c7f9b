// Scenario: a 200 MB worksheet XML part (about 2.6 million cells in rows of 10) written through the
// streaming XML writer straight into a zip entry (raw deflate, level 1) in a file, then read back
// through the zip reader and the streaming XML reader. bench/package/compare_zip.sh sets the
// figures beside `zip -1` and `unzip` of the same part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "package/XLSZipBackend.h"
#include "package/xbPXML.h"

namespace {

constexpr int64_t TargetBytes = 200ll << 20;

std::string ZipPath() {
  const char* dir = std::getenv("LDS_BENCH_DIR");
  return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / "lds_bench_sheet.zip")
      .string();
}

// Writes rows of ten cells (numbers and short texts) until the part reaches TargetBytes.
int64_t WriteSheet(const std::string& path) {
  lds::TFileStream file(path, lds::TFileMode::fmCreate);
  lds::TXLSZipArchiveIntfXLS zip;
  zip.OpenWrite(file);
  lds::TStream* entry = zip.BeginWriteFile("xl/worksheets/sheet1.xml");
  int64_t written = 0;
  {
    struct TCounting : lds::TStream {
      lds::TStream& inner;
      int64_t& n;
      TCounting(lds::TStream& i, int64_t& c) : inner(i), n(c) {}
      size_t Read(void*, size_t) override { return 0; }
      size_t Write(const void* b, size_t c) override {
        inner.Write(b, c);
        n += static_cast<int64_t>(c);
        return c;
      }
      int64_t Seek(int64_t, lds::TSeekOrigin) override { return n; }
    } counting(*entry, written);
    lds::TXbWriteXML w;
    w.BeginWrite(counting);
    w.AddAttribute("xmlns", "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    w.BeginTag("worksheet");
    w.BeginTag("sheetData");
    char ref[32];
    for (int row = 1; written < TargetBytes; ++row) {
      w.AddAttribute("r", std::to_string(row));
      w.BeginTag("row");
      for (int col = 0; col < 10; ++col) {
        std::snprintf(ref, sizeof ref, "%c%d", 'A' + col, row);
        w.AddAttribute("r", ref);
        if (col % 3 == 2) {
          w.AddAttribute("t", "inlineStr");
          w.BeginTag("c");
          w.BeginTag("is");
          w.SimpleTextTag("t", "text & more <" + std::to_string(row));
          w.EndTag();
          w.EndTag();
        } else {
          w.BeginTag("c");
          w.SimpleTextTag("v", lds::XmlFloatToStr(row * 1.25 + col));
          w.EndTag();
        }
      }
      w.EndTag();
    }
    w.EndTag();
    w.EndTag();
  }
  zip.EndWriteFile(entry);
  zip.Close();
  file.Close();
  return written;
}

void BM_WriteSheetXmlToZip(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) bytes += WriteSheet(ZipPath());
  state.SetBytesProcessed(bytes);
  state.counters["part_MB"] = static_cast<double>(bytes) / state.iterations() / 1e6;
  state.counters["zip_MB"] = static_cast<double>(std::filesystem::file_size(ZipPath())) / 1e6;
}
BENCHMARK(BM_WriteSheetXmlToZip)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadSheetXmlFromZip(benchmark::State& state) {
  if (!std::filesystem::exists(ZipPath())) WriteSheet(ZipPath());
  int64_t bytes = 0, cells = 0;
  for (auto _ : state) {
    lds::TFileStream file(ZipPath(), lds::TFileMode::fmOpenRead);
    lds::TXLSZipArchiveIntfXLS zip;
    zip.OpenRead(file);
    auto part = zip.OpenFile("xl/worksheets/sheet1.xml");
    struct TCells : lds::TXbReadXML {
      int64_t n = 0;
      void BeginTag() override {
        if (TagIsC() && TagIs("c")) ++n;
      }
    } reader;
    bytes += reader.LoadFromStream(*part);
    cells += reader.n;
  }
  state.SetBytesProcessed(bytes);
  state.counters["cells"] = static_cast<double>(cells) / state.iterations();
}
BENCHMARK(BM_ReadSheetXmlFromZip)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
