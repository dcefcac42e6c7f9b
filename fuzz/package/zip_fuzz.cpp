// libFuzzer target: opens bytes as a zip archive, then as an XLSX package, reading every entry.
#include "WorkbookFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lds::fuzz::ReadZip(data, size);
  return 0;
}
