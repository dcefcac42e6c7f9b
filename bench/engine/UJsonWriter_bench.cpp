// Scenario: 1,000,000 records x 10 columns to JSON ("Array With Name" and "MongoDB Export Format")
// through the whole converter, against CSV from the same records (see OutputBench.h).
#include "OutputBench.h"

using namespace lds;
using namespace lds::test;

namespace {

void BM_ConvertToJsonArrayWithName(benchmark::State& state) {
  BenchFormatAgainstCsv(state, "Json", "JSON (Array With Name)", [](TFileExportOptions& o) {
    dynamic_cast<TJsonExportOptions&>(o).JsonFormat = "Array With Name";
  });
}

void BM_ConvertToJsonLines(benchmark::State& state) {
  BenchFormatAgainstCsv(state, "Json", "JSON (MongoDB Export Format)", [](TFileExportOptions& o) {
    dynamic_cast<TJsonExportOptions&>(o).JsonFormat = "MongoDB Export Format";
  });
}

}  // namespace

BENCHMARK(BM_ConvertToJsonArrayWithName)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToJsonLines)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
