// Shared entries of the zip fuzz target and of the tests that replay kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PackageFuzzEntries.h"
#include "core/SysUtils.h"
#include "package/XLSZip.h"
#include "workbook/XlFileData.h"

namespace lds::fuzz {

/// Reads bytes as a zip archive and as an XLSX package; only our own exceptions may escape (and are caught).
inline void ReadZip(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    TMemoryStream in{bytes};
    TXLSZipArchive zip;
    zip.OpenRead(in);
    char buf[4096];
    for (int i = 0; i < zip.Count() && i < 64; ++i) {
      try {
        auto s = zip.GetItems(i).OpenStream();
        size_t total = 0;
        while (size_t n = s->Read(buf, sizeof buf)) {
          total += n;
          if (total > (64u << 20)) break;
        }
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
  }
  try {
    TMemoryStream in{bytes};
    TXlFileData fd;
    fd.OpenRead(in);
    fd.KeepUnhandledParts();
  } catch (const Exception&) {
  }
}

}  // namespace lds::fuzz
