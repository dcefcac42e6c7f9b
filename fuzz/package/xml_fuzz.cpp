// libFuzzer target: parses bytes with the XML reader, the simple DOM and the binding documents.
#include "PackageFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadXml(data, size);
  return 0;
}
