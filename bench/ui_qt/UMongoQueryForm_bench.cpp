// The query window running "db.big.find()" over 1,000,000 documents of lds-test-mongod: how long the
// window's event loop waits at most between two turns while the result fills in (a 1 ms timer's
// largest gap), how many documents it shows before its result bound stops the fill, and how much the
// process's memory grew.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "MongoTestUtil.h"
#include "TempHome.h"
#include "UiBench.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace {

constexpr int kDocuments = 1000000;

std::string Documents() {
  std::string json;
  json.reserve(size_t(kDocuments) * 60);
  for (int i = 1; i <= kDocuments; ++i)
    json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + ", \"name\": \"customer " +
            std::to_string(i) + "\"}\n";
  return json;
}

void BM_TMongoQueryFormFill(benchmark::State& state) {
  lds::bench::BenchApp();
  lds::test::TTestServer server({"--data", lds::test::MakeDataDir({{"bench/big", Documents()}})});
  lds::TMongoObjectFactory source;
  lds::TStringList params;
  params.Add("Host=127.0.0.1");
  params.Add("Port=" + std::to_string(server.Port()));
  params.Add("Database=bench");
  if (!source.GetLogon()->LogonFromParams(params)) {
    state.SkipWithError("no logon to lds-test-mongod");
    return;
  }
  double maxGap = 0, shown = 0, growth = 0, seconds = 0;
  std::vector<double> gaps;
  for (auto _ : state) {
    lds::TMongoQueryForm form;
    form.SetObjectFactory(&source);
    form.SetQueryText("db.big.find()");
    form.resize(800, 600);
    form.show();
    double before = lds::bench::StatusMiB("VmRSS");
    QElapsedTimer clock, gap;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      gaps.push_back(double(gap.nsecsElapsed()) / 1e6);
      gap.restart();
    });
    clock.start();
    form.RunQuery();
    gap.start();
    tick.start();
    while (form.IsFetching()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    seconds = double(clock.elapsed()) / 1000.0;
    growth = lds::bench::StatusMiB("VmRSS") - before;
    shown = double(form.memJson->toPlainText().count("\"_id\""));
  }
  std::sort(gaps.begin(), gaps.end());
  maxGap = gaps.empty() ? 0 : gaps.back();
  state.counters["loop-gap-max-ms"] = maxGap;
  state.counters["loop-gap-p99-ms"] = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  state.counters["docs-shown"] = shown;
  state.counters["fill-s"] = seconds;
  state.counters["rss-growth-MiB"] = growth;
  state.counters["bound-MiB"] = double(lds::TMongoQueryForm::MaxResultBytes) / (1024 * 1024);
}

}  // namespace

BENCHMARK(BM_TMongoQueryFormFill)->Unit(benchmark::kMillisecond)->Iterations(1);
