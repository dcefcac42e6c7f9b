// libFuzzer target: serves bytes as the server's reply to a query and reads the cursor to its end.
#include "MongoFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadWireReply(data, size);
  return 0;
}
