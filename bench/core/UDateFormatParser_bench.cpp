// Scenario: detect and rewrite 1,000,000 date texts per record, a third each of
// "yyyy-mm-dd hh24:mi:ss.fff", "dy, dd mon yyyy hh24:mi:ss TZR" and "Excel DateTime"
// (the last is tried against every row of the detection table). Reports values per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/SysUtils.h"
#include "core/UDateFormatParser.h"

namespace {

using namespace lds;

constexpr int kValues = 1000000;

// Rewrites with the cleaning steps of the dialects that take dates as quoted text.
class TTextDateFormatParser : public TDateFormatParser {
public:
  void NormalizeValue() override {
    TranslateMonthNames();
    TranslateAmPm();
    UnwrapIsoDate();
    StripTimeZone();
    RemoveTrailingZ();
    StripFraction();
    ReplaceTWithSpace();
    StripWeekday();
  }
};

std::vector<std::string> MakeValues() {
  static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  std::vector<std::string> values;
  values.reserve(kValues);
  for (int i = 0; i < kValues; ++i) {
    const int day = 1 + i % 28, month = 1 + i % 12, hour = i % 24, minute = i % 60;
    switch (i % 3) {
      case 0:
        values.push_back(
            Format("20%02d-%02d-%02d %02d:%02d:%02d.%03d", i % 30, month, day, hour, minute, i % 59, i % 1000));
        break;
      case 1:
        values.push_back(Format("%s, %02d %s 2014 %02d:%02d:%02d +0%d00", weekdays[i % 7], day,
                                FormatSettings().ShortMonthNames[month - 1], hour, minute, i % 59, i % 9));
        break;
      default: values.push_back(Format("%d.%d", 40000 + i % 5000, i % 100)); break;
    }
  }
  return values;
}

void BM_DetectAndRewriteDates(benchmark::State& state) {
  const std::vector<std::string> values = MakeValues();
  TTextDateFormatParser parser;
  parser.Init();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& v : values) {
      const std::string out = parser.ConvertDateText(v, "detect per record");
      bytes += out.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}

BENCHMARK(BM_DetectAndRewriteDates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
