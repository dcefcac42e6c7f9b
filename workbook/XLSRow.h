// The accessor that a sheet moves to one row to give the row a cell format.
#pragma once

#include <cstdint>

#include "workbook/XLSFormattedObj.h"

namespace lds {

class TXLSRow : public TXLSFormattedObj {
public:
  TXLSRow(TXlDataStyleSheet* styleSheet, TXLSCellMMU* cells) : TXLSFormattedObj(styleSheet), Cells(cells) {}
  const char* ClassName() const override { return "TXLSRow"; }
  /// The row record of the row takes the current format's index.
  void ApplyFormat() override;

  TXLSCellMMU* Cells;
  int32_t Row = 0;
};

class TXLSRows {
public:
  TXLSRows(TXlDataStyleSheet* styleSheet, TXLSCellMMU* cells)
      : StyleSheet(styleSheet), Cells(cells), row_(styleSheet, cells) {}
  virtual ~TXLSRows() = default;
  virtual const char* ClassName() const { return "TXLSRows"; }
  /// The one row accessor, moved to the row with the row's format.
  TXLSRow& GetItems(int32_t row);

  TXlDataStyleSheet* StyleSheet;
  TXLSCellMMU* Cells;

private:
  TXLSRow row_;
};

/// Cell format index of a row's record; 0 when the row has none.
uint16_t RowStyle(TXLSCellMMU& cells, int32_t row);

}  // namespace lds
