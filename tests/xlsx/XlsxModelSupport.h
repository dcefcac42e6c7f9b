// Workbook models for the reader and writer tests, and the peers that judge the files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempHome.h"
#include "TestSupport.h"
#include "tests/support/WorkbookModelFixture.h"
#include "xlsx/XLSReadXLSX.h"
#include "xlsx/XLSWriteXLSX.h"

namespace lds::test {

inline const std::string kXlsxData = LDS_TEST_DATA_DIR;

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

/// Output of tests/xlsx/data/xlsx_peers.py; fails the test when the script fails.
inline std::string Peers(const std::string& command, const std::string& file, const std::string& env = "") {
  std::string out;
  int rc = RunCommand(env + Python() + " " + kXlsxData + "/xlsx_peers.py " + command + " " + Quote(file), &out);
  EXPECT_EQ(rc, 0) << command << " " << file << ": " << out;
  return out;
}

/// A model with one sheet and no cells.
struct TBook : TModel {
  TBook() {
    if (Book->GetCount() == 0) Book->Add();
  }
  TXlDataWorksheet& Sheet(int i = 0) { return *Manager->Worksheets->GetItems(i); }
  TXLSCellMMU& Cells(int i = 0) { return *Sheet(i).Cells; }
  /// Writes the book as the component does: used areas recomputed, styles compacted.
  void Save(const std::string& file) {
    Book->CalcDimensions();
    Manager->BeforeWrite();
    WriteXLSXFile(*Manager, file);
  }
  void Load(const std::string& file) {
    TFileStream in(file, TFileMode::fmOpenRead);
    Book->Clear();
    Manager->Clear();
    Manager->BeforeRead();
    TXLSReadXLSX reader(Manager.get());
    reader.Read(in);
    Manager->AfterRead();
    Book->AfterRead();
  }
};

}  // namespace lds::test
