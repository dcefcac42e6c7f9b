// Loads 1,000,000 BSON documents of 10 mixed fields into one reused TBSONDocument and reads every
// value; prints documents per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "mongo/UBSONDocument.h"


namespace {

constexpr int kDocuments = 1000000;
const char* const kKeys[10] = {"_id", "name", "qty", "total", "price", "active", "created", "note", "missing", "code"};

// Every document is the same shape with varying values; built once with our own codec.
const std::string& Buffer() {
  static const std::string buffer = [] {
    std::string out;
    out.reserve(static_cast<size_t>(kDocuments) * 160);
    lds::TBSONDocument doc;
    char oid[64];
    for (int i = 0; i < kDocuments; ++i) {
      std::snprintf(oid, sizeof oid, "ObjectID(\"5f%022x\")", i);
      doc.Set_Item("_id", lds::Variant::FromString(oid));
      doc.Set_Item("name", lds::Variant::FromString("customer " + std::to_string(i)));
      doc.Set_Item("qty", lds::Variant::FromInt(i % 1000));
      doc.Set_Item("total", lds::Variant::FromInt64(int64_t(i) * 1000003));
      doc.Set_Item("price", lds::Variant::FromDouble(i * 0.25));
      doc.Set_Item("active", lds::Variant::FromBool(i % 2 == 0));
      doc.Set_Item("created", lds::Variant::FromDate(40000.0 + i / 1440.0));
      doc.Set_Item("note", lds::Variant::FromString("a longer text value that does not fit a short string buffer"));
      doc.Set_Item("missing", lds::Variant::Null());
      doc.Set_Item("code", lds::Variant::FromInt(-i));
      doc.SaveToBytes(out);
    }
    return out;
  }();
  return buffer;
}

void BM_TBSONDocumentLoad(benchmark::State& state) {
  const std::string& buf = Buffer();
  for (auto _ : state) {
    lds::TBSONDocument doc;
    size_t pos = 0;
    int64_t sink = 0;
    for (int i = 0; i < kDocuments; ++i) {
      doc.Clear();
      pos += doc.LoadFromBuffer(buf.data() + pos, buf.size() - pos);
      for (const char* key : kKeys) {
        const lds::Variant& v = doc.Get_Item(key);
        sink += v.IsString() ? static_cast<int64_t>(v.AsStringRaw().size()) : v.AsInt64Raw();
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["docs/s"] = benchmark::Counter(double(kDocuments) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_TBSONDocumentLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
