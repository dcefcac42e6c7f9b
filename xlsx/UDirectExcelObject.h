// The sheets of an existing workbook read through the workbook component.
#pragma once

#include <memory>

#include "xlsx/UExcelObject.h"
#include "xlsx/XLSWorkbookFile.h"

namespace lds {

class TDirectExcelObject : public TExcelObject {
public:
  TDirectExcelObject();
  ~TDirectExcelObject() override;
  const char* ClassName() const override { return "TDirectExcelObject"; }

  /// Reads the file; any failure raises "Can not read file "<name>" as Excel file: <reason>".
  void Open() override;
  bool IsEmptySheet(int index) override { return TExcelObject::IsEmptySheet(index); }
  void LoadSheetNames() override;
  int32_t GetSheetRowCount(int index) override;
  std::unique_ptr<TStringList> GetSheetHeader(int index) override;
  void SetActiveSheet(int index) override { TExcelObject::SetActiveSheet(index); }
  Variant GetCellValue(int32_t row, int32_t column) override;
  std::string GetCellString(int32_t row, int32_t column) override;
  std::string GetCellFmtString(int32_t row, int32_t column) override;

  std::unique_ptr<TXLSWorkbookFile> Workbook;

private:
  TXLSWorksheet& ActiveSheet() const { return *Workbook->GetItems(ActiveSheetIndex); }
};

}  // namespace lds
