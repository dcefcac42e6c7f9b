// libFuzzer target: opens bytes as an XLS workbook and walks its BIFF records into record lists.
#include "WorkbookFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadBIFFStream(data, size);
  return 0;
}
