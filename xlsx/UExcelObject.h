// The sheets of an existing workbook, with each sheet's row count and header row, as the Excel page offers
// them; sheets without rows are left out. Cells are addressed from 1 here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/StringList.h"
#include "core/Variant.h"

namespace lds {

class TExcelObject {
public:
  virtual ~TExcelObject() = default;
  virtual const char* ClassName() const { return "TExcelObject"; }

  /// Reads the file and fills the sheet names, row counts and header rows.
  void LoadFromFile(const std::string& fileName);
  /// The steps of LoadFromFile after the file is open.
  void Analyze();

  virtual void Open() = 0;
  virtual bool IsEmptySheet(int index);
  virtual void LoadSheetNames() = 0;
  virtual void SheetNamesLoaded() {}
  virtual int32_t GetSheetRowCount(int index) = 0;
  /// A new list the caller owns.
  virtual std::unique_ptr<TStringList> GetSheetHeader(int index) = 0;
  virtual void SetActiveSheet(int index) { ActiveSheetIndex = index; }
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual Variant GetCellValue(int32_t row, int32_t column) = 0;
  virtual std::string GetCellString(int32_t row, int32_t column) = 0;
  virtual std::string GetCellFmtString(int32_t row, int32_t column) = 0;

  std::string FileName;
  int ActiveSheetIndex = 0;
  TStringList SheetNames;
  int64_t TotalRows = 0;
  std::map<std::string, int32_t> RowCounts;
  std::map<std::string, std::unique_ptr<TStringList>> HeaderRows;
};

}  // namespace lds
