// The accessor that a sheet moves to one column to read or give the column's cell format.
#pragma once

#include <cstdint>
#include <functional>

#include "workbook/XLSFormattedObj.h"
#include "workbook/XlDataWorksheet.h"

namespace lds {

class TXLSColumn : public TXLSFormattedObj {
public:
  TXLSColumn(TXlDataStyleSheet* styleSheet, TXlColumns* columns) : TXLSFormattedObj(styleSheet), Columns(columns) {}
  const char* ClassName() const override { return "TXLSColumn"; }
  /// The column gets an entry of its own with the current format; neighbours keep theirs.
  void ApplyFormat() override;

  TXlColumns* Columns;
  int32_t Col = 0;
  TXlColumn* Entry = nullptr;  ///< the entry covering the column, nil when none
  std::function<void(int32_t first, int32_t last)> OnChange;
};

class TXLSColumns {
public:
  TXLSColumns(TXlDataStyleSheet* styleSheet, TXlColumns* columns)
      : StyleSheet(styleSheet), Columns(columns), col_(styleSheet, columns) {}
  virtual ~TXLSColumns() = default;
  virtual const char* ClassName() const { return "TXLSColumns"; }
  /// The one column accessor, moved to the column.
  TXLSColumn& GetItems(int32_t col);
  /// Cell format index of the column, 0 when no entry covers it.
  uint16_t ColumnStyle(int32_t col) const;

  TXlDataStyleSheet* StyleSheet;
  TXlColumns* Columns;
  std::function<void(int32_t first, int32_t last)> OnChange;

private:
  TXLSColumn col_;
};

}  // namespace lds
