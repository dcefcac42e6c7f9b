// Test equipment of the package tests: zip archives, packages and relationship parts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "package/XLSOPCPackage.h"

namespace lds::test {

/// A zip archive holding name -> text pairs, written by our own archive.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  for (const auto& [name, text] : parts) {
    TMemoryStream s{text};
    zip.AddFile(name, s);
  }
  zip.Close();
  return out.DataString();
}

/// All that a stream still has to give.
inline std::string Slurp(TStream& s) {
  std::string out;
  char buf[777];
  size_t n;
  while ((n = s.Read(buf, sizeof buf)) > 0) out.append(buf, n);
  return out;
}

/// Streams a part's text into the package and closes its item.
inline void WritePartText(TOPC_XLSX& p, TOPCItem* item, const std::string& text) {
  TStream* s = p.BeginWriteItem(item);
  s->WriteString(text);
  p.EndWriteItem(s);
  p.CloseItem(item);
}

/// A relationships part with the given Relationship elements.
inline std::string Rels(const std::string& body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
         "</Relationships>";
}

inline std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                       bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

}  // namespace lds::test
