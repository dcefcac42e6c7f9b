// Scenario: 1,000,000 records x 10 columns to XML (child elements and attributes) through the whole
// converter, against CSV from the same records (see OutputBench.h).
#include "OutputBench.h"

using namespace lds;
using namespace lds::test;

namespace {

void BM_ConvertToXmlChildElements(benchmark::State& state) {
  BenchFormatAgainstCsv(state, "Xml", "XML (child elements)", [](TFileExportOptions& o) {
    dynamic_cast<TXmlExportOptions&>(o).FieldNodeType = "Child Element";
  });
}

void BM_ConvertToXmlAttributes(benchmark::State& state) {
  BenchFormatAgainstCsv(state, "Xml", "XML (attributes)",
                        [](TFileExportOptions& o) { dynamic_cast<TXmlExportOptions&>(o).FieldNodeType = "Attribute"; });
}

}  // namespace

BENCHMARK(BM_ConvertToXmlChildElements)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToXmlAttributes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
