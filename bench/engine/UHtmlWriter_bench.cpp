// Scenario: 1,000,000 records x 10 columns to an HTML table through the whole converter, against
// CSV from the same records (see OutputBench.h).
#include "OutputBench.h"

using namespace lds;
using namespace lds::test;

namespace {

void BM_ConvertToHtml(benchmark::State& state) {
  BenchFormatAgainstCsv(state, "Html", "HTML", [](TFileExportOptions&) {});
}

}  // namespace

BENCHMARK(BM_ConvertToHtml)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
