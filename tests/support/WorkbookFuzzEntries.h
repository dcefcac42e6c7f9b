// Shared entries of the fuzz targets and of the tests that replay kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SysUtils.h"
#include "workbook/XlFileData.h"
#include "workbook/xbParseContentType.h"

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

/// Parses bytes as XML through the reader, the DOM and the relationship and content-type documents.
inline void ReadXml(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    TMemoryStream in{bytes};
    TXbSimpleDOM dom;
    dom.LoadFromStream(in);
    TMemoryStream out;
    dom.SaveToStream(out);
  } catch (const Exception&) {
  }
  try {
    TMemoryStream in{bytes};
    TXbSimpleDOM dom;
    dom.LoadFromStreamGeneric(in);
  } catch (const Exception&) {
  }
  try {
    TMemoryStream in{bytes};
    TXBDocOPC doc;
    doc.LoadFromStream(in);
    TMemoryStream out;
    doc.SaveToStream(out);
  } catch (const Exception&) {
  }
  try {
    TMemoryStream in{bytes};
    TXBDocContentType doc;
    doc.LoadFromStream(in);
  } catch (const Exception&) {
  }
}

}  // namespace lds::fuzz
