// libFuzzer target: parses bytes as JSON text, as objects and as a BSON document.
#include "MongoFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadJsonText(data, size);
  return 0;
}
