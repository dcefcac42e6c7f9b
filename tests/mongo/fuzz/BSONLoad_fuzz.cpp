// libFuzzer target: loads arbitrary bytes as a BSON document; a loaded document must save, and its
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
  doc.SaveToBytes(once);
  lds::TBSONDocument again;
  again.LoadFromBuffer(once.data(), once.size());
  again.SaveToBytes(twice);
  if (once != twice) std::abort();
  return 0;
}
