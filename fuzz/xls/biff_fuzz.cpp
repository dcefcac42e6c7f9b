// libFuzzer target: opens bytes as an XLS workbook, walks its BIFF records and reads it into a model.
#include "XlsFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadBIFFStream(data, size);
  return 0;
}
