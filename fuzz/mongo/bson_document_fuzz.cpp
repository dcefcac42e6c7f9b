// libFuzzer target: loads bytes as a BSON document; what loads must save back to the same bytes.
#include "MongoFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadBsonDocument(data, size);
  return 0;
}
