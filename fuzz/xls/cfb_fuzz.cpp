// libFuzzer target: reads bytes as a compound file, writes what was read and reads it again.
#include "XlsFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadCompoundFile(data, size);
  return 0;
}
