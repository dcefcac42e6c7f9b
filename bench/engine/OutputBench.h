// Shared scenario of the format writer benchmarks: 1,000,000 records x 10 columns (short texts and
// numbers) from an in-memory source through the whole session executor and converter, into one
// format and into CSV from the same records; prints records per second and the ratio to CSV.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

#include "BenchTable.h"
#include "EngineTestSupport.h"
#include "engine/outputs/UHtmlExportOptions.h"
#include "engine/outputs/UJsonExportOptions.h"
#include "engine/outputs/UXmlExportOptions.h"

namespace lds::test {

inline TMemoryTable MakeBenchTable() {
  static const char* const kWords[] = {"alpha", "beta, gamma", "delta \"d\"", "epsilon", "zeta <z>"};
  return MakeBenchTable(kWords);
}

/// The engine test factory with the XML, JSON and HTML destinations added.
class TOutputBenchFactory : public TTestSessionObjectFactory {
public:
  static bool IsOurs(const std::string& t) { return t == "Xml" || t == "Json" || t == "Html"; }
  std::unique_ptr<TDestOptions> NewDestOptions(const std::string& itemType) override {
    if (!IsOurs(itemType)) return TTestSessionObjectFactory::NewDestOptions(itemType);
    auto d = std::make_unique<TFileDestOptions>(itemType);
    d->Init();
    return d;
  }
  std::unique_ptr<TFileExportOptions> NewFileExportOptions(const std::string& itemType) override {
    std::unique_ptr<TFileExportOptions> o;
    if (itemType == "Xml")
      o = std::make_unique<TXmlExportOptions>();
    else if (itemType == "Json")
      o = std::make_unique<TJsonExportOptions>();
    else if (itemType == "Html")
      o = std::make_unique<THtmlExportOptions>();
    else
      return TTestSessionObjectFactory::NewFileExportOptions(itemType);
    o->Init();
    return o;
  }
};

/// CPU seconds of one run of a one-item session from the memory table "bench" to the file.
inline double RunBenchSession(const std::string& destType, const std::string& file,
                              const std::function<void(TFileExportOptions&)>& configure) {
  auto session =
      SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionTo" + destType));
  session->SourceSetOptions->SourceOptions->SetSourceName("bench");
  TFileDestOptions& dest = FileDest(*session);
  dest.DestFileOptions->DestFile = file;
  dest.DestFileOptions->Encoding = "UTF-8";
  session->MiscOptions->ErrorsToAllow = 50;
  configure(*dest.ExportOptions);
  double t0 = BenchThreadSeconds();
  RunSession(*session);
  return BenchThreadSeconds() - t0;
}

/// Runs the format and CSV on the same records; reports records/s and the ratio to CSV.
inline void BenchFormatAgainstCsv(benchmark::State& state, const std::string& destType, const std::string& label,
                                  const std::function<void(TFileExportOptions&)>& configure) {
  TEngineFixture env;
  TLog::DetachAppender(&env.Capture);
  TOutputBenchFactory factory;
  GlobalSessionObjectFactory = &factory;
  MemoryTables()["bench"] = MakeBenchTable();
  double ours = 0, csv = 0;
  uintmax_t size = 0, csvSize = 0;
  for (auto _ : state) {
    std::string out = env.Path("bench.out"), csvOut = env.Path("bench.csv");
    ours = RunBenchSession(destType, out, configure);
    size = std::filesystem::file_size(out);
    csv = RunBenchSession("Txt", csvOut, [](TFileExportOptions& o) {
      auto& txt = dynamic_cast<TTxtExportOptions&>(o);
      txt.Delimiter = ",";
      txt.QuotedBy = "\"";
      txt.QuotedNumber = true;
      txt.ReplaceCRLF = true;
      txt.Header = true;
    });
    csvSize = std::filesystem::file_size(csvOut);
    std::filesystem::remove(out);
    std::filesystem::remove(csvOut);
    state.SetIterationTime(ours);
  }
  GlobalSessionObjectFactory = env.Factory.get();
  state.counters["records_per_s"] = kBenchRecords / ours;
  state.counters["csv_records_per_s"] = kBenchRecords / csv;
  state.counters["ratio_to_csv"] = ours / csv;
  std::printf("CPU time: %s %.3f s (%.0f records/s, %ju bytes), CSV %.3f s (%.0f records/s, %ju bytes), ratio %.2f\n",
              label.c_str(), ours, kBenchRecords / ours, size, csv, kBenchRecords / csv, csvSize, ours / csv);
}

}  // namespace lds::test
