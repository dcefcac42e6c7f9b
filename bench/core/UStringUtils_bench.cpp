// Scenario: FastStringReplace over a 1,000,000-byte SQL text with 50,000 parameter markers, every
// occurrence replaced, case-sensitive and ignoring case; 100,000 lines logged into the debug
// memory log at its cap; and 20,000 indented documents of 22 lines each logged at the cap (the reader
// logs such a document for each record it cannot read). Reports bytes or lines per second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ULog.h"
#include "core/UStringUtils.h"

namespace {

using namespace lds;

std::string MakeSqlText() {
  std::string text;
  while (text.size() < 1000000) text += "insert into t values (:p_name_0, 'some text value');\r\n";
  return text;
}

void BM_FastStringReplace(benchmark::State& state) {
  const std::string text = MakeSqlText();
  const unsigned flags = static_cast<unsigned>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(FastStringReplace(text, ":p_name_0", "'value'", flags));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FastStringReplace)->Arg(rfReplaceAll)->Arg(rfReplaceAll | rfIgnoreCase);

void BM_DebugMemoryLogAtCap(benchmark::State& state) {
  TLogger* logger = TLog::GetLogger("bench");
  TMemoryLogAppender log;
  log.MaxLength = TDebugHelper::MaxLogLength;
  logger->AddAppender(&log);
  const std::string line(120, 'x');
  for (auto _ : state)
    for (int i = 0; i < 100000; ++i) logger->Debug(line);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_DebugMemoryLogAtCap)->Unit(benchmark::kMillisecond);

void BM_DebugMemoryLogMultiLineAtCap(benchmark::State& state) {
  TLogger* logger = TLog::GetLogger("bench");
  TMemoryLogAppender log;
  log.MaxLength = TDebugHelper::MaxLogLength;
  logger->AddAppender(&log);
  std::string doc = "CurrentDoc: {\r\n";
  for (int i = 0; i < 20; ++i) doc += "\t\"field" + std::to_string(i) + "\": 12345,\r\n";
  doc += "}";
  for (auto _ : state)
    for (int i = 0; i < 20000; ++i) logger->Debug(doc);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_DebugMemoryLogMultiLineAtCap)->Unit(benchmark::kMillisecond);

}  // namespace
