// Test equipment of the XLS tests: hand-made BIFF records and compound files, the drawing-record judge.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PackageTestSupport.h"
#include "TestSupport.h"
#include "xls/CompoundFile.h"

namespace lds::test {

/// The .xls drawing-record judge (tests/xls/xls_drawings.py) run with the arguments: its output.
inline std::string Drawings(const std::vector<std::string>& args) {
  std::vector<std::string> all{SourceDir() + "/tests/xls/xls_drawings.py"};
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(RunPython(all, out), 0) << out;
  return out;
}

// Hand-made BIFF records and workbooks, for damaged and unusual files no peer writes.
namespace biff {

inline std::string W(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string DW(uint32_t v) { return W(uint16_t(v)) + W(uint16_t(v >> 16)); }
inline std::string Rec(uint16_t id, const std::string& data) { return W(id) + W(uint16_t(data.size())) + data; }
inline std::string Bof(uint16_t version, uint16_t type) {
  return Rec(0x0809, W(version) + W(type) + std::string(12, '\0'));
}
inline const std::string kEof = Rec(0x000A, "");

/// Globals with one font, 16 XFs and the sheets (name, kind) at `version` (0x0600 or 0x0500).
inline std::string Globals(uint16_t version, const std::vector<std::pair<std::string, uint8_t>>& sheets,
                           const std::string& extra = "") {
  std::string g =
      Bof(version, 5) + Rec(0x0031, std::string(14, '\0') + '\x01' + (version == 0x0600 ? std::string("\0A", 2) : "A"));
  for (int i = 0; i < 16; ++i) g += Rec(0x00E0, W(0) + W(0) + W(1) + std::string(version == 0x0600 ? 14 : 10, '\0'));
  for (const auto& [name, kind] : sheets)
    g += Rec(0x0085,
             DW(0) + char(0) + char(kind) + char(name.size()) + (version == 0x0600 ? std::string(1, '\0') : "") + name);
  return g + extra + kEof;
}

/// A compound file holding the workbook stream under `name` ("Book" for Excel 5.0 files).
inline std::string Compound(const std::string& stream, const char* name = "Workbook") {
  TCompoundFile f;
  f.Root().CreateStream(name)->Data = stream;
  return f.SaveToBytes();
}

}  // namespace biff

}  // namespace lds::test
