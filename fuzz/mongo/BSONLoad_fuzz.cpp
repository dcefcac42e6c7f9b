// libFuzzer target: loads arbitrary bytes as a BSON document; when the loaded document saves, its
// saved form must load and save back to the same bytes. Only the codec's own exceptions may escape Load.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mongo/UBSONDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::TBSONDocument doc;
  try {
    doc.LoadFromBuffer(reinterpret_cast<const char*>(data), size);
  } catch (const lds::EBSONException&) {
    return 0;
  } catch (const lds::EInvalidOperation&) {
    return 0;
  }
  std::string once, twice;
  try {
    doc.SaveToBytes(once);
  } catch (const lds::EBSONException&) {
    return 0;  // a text shaped like a special form that cannot be written as one (a zero byte in a pattern)
  }
  lds::TBSONDocument again;
  again.LoadFromBuffer(once.data(), once.size());
  again.SaveToBytes(twice);
  if (once != twice) std::abort();
  return 0;
}
