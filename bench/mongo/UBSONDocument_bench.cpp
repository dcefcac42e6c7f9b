// Loads 1,000,000 BSON documents of 10 mixed fields into one reused TBSONDocument and reads every
// value; prints documents per second. Then our decoding against libbson on the export's documents
// (ratio printed), and the heap a 1 MB and a 16 MB binary value take.
#include <benchmark/benchmark.h>

#include <bson/bson.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mongo/UBSONDocument.h"

namespace {

constexpr int kDocuments = 1000000;

size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }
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
  state.counters["docs/s"] =
      benchmark::Counter(double(kDocuments) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TBSONDocumentLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- our decoding against libbson on the export's documents ----
// 1,000,000 documents of 10 fields with a subdocument and an array; both decoders check the UTF-8
// of every text and read every value, libbson through its iterator, ours into one reused document.

constexpr int kExportDocuments = 1000000;

const std::string& ExportBuffer() {
  static const std::string buffer = [] {
    std::string out;
    out.reserve(static_cast<size_t>(kExportDocuments) * 200);
    lds::TBSONDocument doc;
    auto address = lds::NewBsonDocument();
    lds::Variant tags = lds::Variant::CreateArray(lds::varOleStr, 0, 0);
    tags.ArrayItemsMut() = {lds::Variant::FromString("a"), lds::Variant::FromString("b")};
    char text[64];
    for (int i = 1; i <= kExportDocuments; ++i) {
      std::snprintf(text, sizeof text, "ObjectID(\"%024x\")", i);
      doc.Set_Item("_id", lds::Variant::FromString(text));
      doc.Set_Item("n", lds::Variant::FromInt(i));
      doc.Set_Item("name", lds::Variant::FromString("customer " + std::to_string(i)));
      doc.Set_Item("email", lds::Variant::FromString("c" + std::to_string(i) + "@example.com"));
      doc.Set_Item("city", lds::Variant::FromString("Stuttgart"));
      doc.Set_Item("amount", lds::Variant::FromDouble(i % 1000 + 0.25));
      doc.Set_Item("vip", lds::Variant::FromBool(i % 2 != 0));
      doc.Set_Item("joined", lds::Variant::FromDate(44927.0 + i % 28 + 10.0 / 24));
      doc.Set_Item("tags", tags);
      address->Set_Item("street", lds::Variant::FromString("Main " + std::to_string(i % 100)));
      std::snprintf(text, sizeof text, "%05d", i % 100000);
      address->Set_Item("zip", lds::Variant::FromString(text));
      doc.Set_Item("address", lds::BsonDocumentVariant(address));
      doc.SaveToBytes(out);
    }
    return out;
  }();
  return buffer;
}

int64_t SumValue(const lds::Variant& v);

int64_t SumDocument(const lds::Variant& v) {
  int64_t sink = 0;
  const auto* doc = dynamic_cast<const lds::TBSONDocument*>(v.AsInterface().get());
  doc->ForEachLive([&](const std::string& key, const lds::Variant& value) {
    sink += static_cast<int64_t>(key.size()) + SumValue(value);
  });
  return sink;
}

int64_t SumValue(const lds::Variant& v) {
  if (v.IsString()) return static_cast<int64_t>(v.AsStringRaw().size());
  if (v.IsArray()) return static_cast<int64_t>(v.ArrayCount());
  if (v.VarType() == lds::varUnknown) return 1;
  return v.AsInt64Raw();
}

// A slice of the buffer: whole documents from `begin` to `end`, `count` of them.
struct Slice {
  size_t begin, end;
  int count;
};

// The buffer cut into slices of 50,000 documents, so that the two decoders can take turns and a
// burst of load on a shared machine hits both alike.
std::vector<Slice> Slices(const std::string& buf) {
  std::vector<Slice> out;
  size_t pos = 0;
  while (pos < buf.size()) {
    Slice s{pos, pos, 0};
    while (s.end < buf.size() && s.count < 50000) {
      int32_t len;
      std::memcpy(&len, buf.data() + s.end, 4);
      s.end += static_cast<size_t>(len);
      ++s.count;
    }
    out.push_back(s);
    pos = s.end;
  }
  return out;
}

double DecodeOurs(lds::TBSONDocument& doc, const std::string& buf, const Slice& slice, int64_t& sink) {
  const auto start = std::chrono::steady_clock::now();
  size_t pos = slice.begin;
  for (int i = 0; i < slice.count; ++i) {
    // as the reader loads: a load leaves nothing of the document before it
    pos += doc.LoadFromBuffer(buf.data() + pos, slice.end - pos);
    for (const char* key : {"_id", "n", "name", "email", "city", "amount", "vip", "joined", "tags"})
      sink += SumValue(doc.Get_Item(key));
    sink += SumDocument(doc.Get_Item("address"));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every value read; the texts of values checked as UTF-8, and the keys too when `keys`.
int64_t WalkLibbson(bson_iter_t& it, bool keys) {
  int64_t sink = 0;
  while (bson_iter_next(&it)) {
    const uint32_t keyLen = bson_iter_key_len(&it);
    if (keys && !bson_utf8_validate(bson_iter_key(&it), keyLen, false)) return -1;
    sink += static_cast<int64_t>(keyLen);
    switch (bson_iter_type(&it)) {
      case BSON_TYPE_UTF8: {
        uint32_t len = 0;
        const char* s = bson_iter_utf8(&it, &len);
        if (!bson_utf8_validate(s, len, false)) return -1;
        sink += len;
        break;
      }
      case BSON_TYPE_INT32: sink += bson_iter_int32(&it); break;
      case BSON_TYPE_INT64: sink += bson_iter_int64(&it); break;
      case BSON_TYPE_DOUBLE: sink += static_cast<int64_t>(bson_iter_double(&it)); break;
      case BSON_TYPE_BOOL: sink += bson_iter_bool(&it); break;
      case BSON_TYPE_DATE_TIME: sink += bson_iter_date_time(&it); break;
      case BSON_TYPE_OID: sink += bson_iter_oid(&it)->bytes[0]; break;
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY: {
        bson_iter_t child;
        if (bson_iter_recurse(&it, &child)) sink += WalkLibbson(child, keys);
        break;
      }
      default: break;
    }
  }
  return sink;
}

double DecodeLibbson(const std::string& buf, const Slice& slice, bool keys, int64_t& sink) {
  const auto start = std::chrono::steady_clock::now();
  bson_reader_t* reader =
      bson_reader_new_from_data(reinterpret_cast<const uint8_t*>(buf.data() + slice.begin), slice.end - slice.begin);
  bool eof = false;
  while (const bson_t* doc = bson_reader_read(reader, &eof)) {
    bson_iter_t it;
    if (bson_iter_init(&it, doc)) sink += WalkLibbson(it, keys);
  }
  bson_reader_destroy(reader);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours checks the UTF-8 of keys as well as of values; libbson's iterator checks neither, so it is
// timed with the values' texts checked (as the aim counts it) and with the keys' texts checked too.
void BM_DecodeOursAgainstLibbson(benchmark::State& state) {
  const std::string& buf = ExportBuffer();
  const std::vector<Slice> slices = Slices(buf);
  double ours = 0, theirs = 0, theirsKeys = 0;
  int64_t sink = 0;
  lds::TBSONDocument doc;
  for (auto _ : state) {
    for (const Slice& slice : slices) {
      ours += DecodeOurs(doc, buf, slice, sink);
      theirs += DecodeLibbson(buf, slice, false, sink);
      theirsKeys += DecodeLibbson(buf, slice, true, sink);
    }
  }
  benchmark::DoNotOptimize(sink);
  const double docs = double(kExportDocuments) * double(state.iterations());
  state.counters["ours ns/doc"] = ours / docs * 1e9;
  state.counters["libbson ns/doc"] = theirs / docs * 1e9;
  state.counters["ours/libbson"] = ours / theirs;
  state.counters["ours/libbson+keys"] = ours / theirsKeys;
}
BENCHMARK(BM_DecodeOursAgainstLibbson)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- binary values held as bytes ----
// A 1 MB and a 16 MB binary value loaded and saved again: bytes of heap per binary byte.

void BM_BinaryValueMemory(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131);
  lds::TBSONDocument source;
  source.Set_Item("bin", lds::Variant::FromBytes(bytes));
  std::string bson;
  source.SaveToBytes(bson);
  double loaded = 0, saved = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    lds::TBSONDocument doc;
    doc.LoadFromBuffer(bson.data(), bson.size());
    const size_t afterLoad = HeapInUse();
    std::string again;
    again.reserve(bson.size());  // as the wire client's request buffer, sized once
    doc.SaveToBytes(again);
    const size_t afterSave = HeapInUse();
    loaded = std::max(loaded, double(afterLoad - before) / double(size));
    saved = std::max(saved, double(afterSave - afterLoad) / double(size));
    if (again != bson) state.SkipWithError("binary value changed");
  }
  state.counters["loaded bytes/byte"] = loaded;
  state.counters["saved bytes/byte"] = saved;
}
BENCHMARK(BM_BinaryValueMemory)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
