// The field map page filling its grid from a source of 5,000 distinct fields (one sample row), as
// when a collection with that many keys is chosen: the time of one fill.
#include <benchmark/benchmark.h>

#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "UiBench.h"
#include "engine/USourceOptions.h"
#include "engine/ui/UFieldMapController.h"

namespace {

constexpr int kFields = 5000;

// A source whose column names and sample row are given.
class TFixedSourceOptions : public lds::TSourceOptions {
public:
  void CreateDataReader() override {}
  void ConfigDataReader() override {}
  std::string GetSourceDesc() const override { return "fixed"; }
  std::string GetItemName() const override { return "fixed"; }
  void SetSourceName(const std::string&) override {}
  void SetParam(const std::string&, const std::string&) override {}
  std::string GetParam(const std::string&) const override { return ""; }
};

void BM_TFileColumnMapControllerFill(benchmark::State& state) {
  lds::bench::BenchApp();
  TFixedSourceOptions source;
  lds::TStringList row;
  for (int i = 0; i < kFields; ++i) {
    source.SourceColumnNames.Add("field." + std::to_string(i));
    row.Add(std::to_string(i));
  }
  source.SampleRows.push_back(row);
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  lds::AddFieldMapControls(&page, layout, true, false);
  lds::TFieldMapUIPackage package;
  package.Bind(&page);
  lds::TFileColumnMapController controller;
  controller.SetSourceOptions(&source);
  controller.SetUIPackage(&package);
  page.resize(760, 440);
  page.show();
  for (auto _ : state) {
    controller.SourceChanged();
    QApplication::processEvents();
  }
  state.counters["rows"] = double(package.grdFields->rowCount());
}

}  // namespace

BENCHMARK(BM_TFileColumnMapControllerFill)->Unit(benchmark::kMillisecond)->Iterations(5);
