// Loads 1,000,000 BSON documents of 10 mixed fields into one reused TBSONDocument and reads every
// value, against libbson iterating the same buffers; prints documents per second and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "mongo/UBSONDocument.h"

#ifdef LDS_HAVE_LIBBSON
#include <bson/bson.h>
#endif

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

double g_oursPerSecond = 0, g_peerPerSecond = 0;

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

#ifdef LDS_HAVE_LIBBSON
void BM_LibbsonIterate(benchmark::State& state) {
  const std::string& buf = Buffer();
  for (auto _ : state) {
    size_t pos = 0;
    int64_t sink = 0;
    for (int i = 0; i < kDocuments; ++i) {
      int32_t len;
      std::memcpy(&len, buf.data() + pos, 4);
      bson_t b;
      bson_init_static(&b, reinterpret_cast<const uint8_t*>(buf.data() + pos), static_cast<size_t>(len));
      pos += static_cast<size_t>(len);
      bson_iter_t it;
      if (!bson_iter_init(&it, &b)) continue;
      while (bson_iter_next(&it)) {
        switch (bson_iter_type(&it)) {
          case BSON_TYPE_UTF8: {
            uint32_t n;
            bson_iter_utf8(&it, &n);
            sink += n;
            break;
          }
          case BSON_TYPE_INT32: sink += bson_iter_int32(&it); break;
          case BSON_TYPE_INT64: sink += bson_iter_int64(&it); break;
          case BSON_TYPE_DOUBLE: sink += static_cast<int64_t>(bson_iter_double(&it)); break;
          case BSON_TYPE_BOOL: sink += bson_iter_bool(&it); break;
          case BSON_TYPE_DATE_TIME: sink += bson_iter_date_time(&it); break;
          case BSON_TYPE_OID: sink += bson_iter_oid(&it)->bytes[11]; break;
          default: break;
        }
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["docs/s"] = benchmark::Counter(double(kDocuments) * double(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

// Keeps each run's documents per second for the closing ratio.
class TRateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto c = r.counters.find("docs/s");
      if (c == r.counters.end()) continue;
      const double rate = c->second.value;
      if (r.benchmark_name().find("TBSONDocument") != std::string::npos) g_oursPerSecond = rate;
      if (r.benchmark_name().find("Libbson") != std::string::npos) g_peerPerSecond = rate;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_TBSONDocumentLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef LDS_HAVE_LIBBSON
BENCHMARK(BM_LibbsonIterate)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("TBSONDocument: %.0f documents/s\n", g_oursPerSecond);
  if (g_peerPerSecond > 0 && g_oursPerSecond > 0)
    std::printf("libbson: %.0f documents/s; libbson / TBSONDocument = %.2f\n", g_peerPerSecond,
                g_peerPerSecond / g_oursPerSecond);
  benchmark::Shutdown();
  return 0;
}
