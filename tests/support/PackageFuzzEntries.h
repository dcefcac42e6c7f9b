// Shared entries of the XML fuzz target and of the tests that replay kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SysUtils.h"
#include "package/xbPSimpleDOM.h"
#include "package/xbParseContentType.h"
#include "package/xbParseOPC.h"

namespace lds::fuzz {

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
