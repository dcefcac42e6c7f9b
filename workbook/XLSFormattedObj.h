// The accessor that a sheet moves to one cell to give it a cell format, and its formatted-cell and
// range companions.
#pragma once

#include <cstdint>

#include "workbook/XLSCellMMU.h"
#include "workbook/XlDataStyleSheet.h"

namespace lds {

/// A row, column or cell accessor with the style sheet and the cell format it applies.
class TXLSFormattedObj {
public:
  explicit TXLSFormattedObj(TXlDataStyleSheet* styleSheet) : StyleSheet(styleSheet) {}
  virtual ~TXLSFormattedObj() = default;
  virtual const char* ClassName() const { return "TXLSFormattedObj"; }
  /// Gives the object the current format.
  virtual void ApplyFormat() {}

  TXlDataStyleSheet* StyleSheet;
  TXlXF* Format = nullptr;  ///< not owned
};

/// The one cell accessor of a sheet.
class TXLSCell : public TXLSFormattedObj {
public:
  TXLSCell(TXlDataStyleSheet* styleSheet, TXLSCellMMU* cells) : TXLSFormattedObj(styleSheet), Cells(cells) {}
  const char* ClassName() const override { return "TXLSCell"; }
  /// Moves to the cell; false when it holds nothing.
  bool Locate(int32_t col, int32_t row);
  /// The located cell takes the current format's index.
  void ApplyFormat() override;

  TXLSCellMMU* Cells;
  int32_t Col = -1;
  int32_t Row = -1;
  TXLSCellCursor Cell;
};

/// Formatting of a cell through its format parts; the plain-data roads never use it.
class TXLSFormattedCell : public TXLSFormattedObj {
public:
  using TXLSFormattedObj::TXLSFormattedObj;
  const char* ClassName() const override { return "TXLSFormattedCell"; }
};

/// A rectangular range of one sheet.
class TXLSRange : public TXLSFormattedObj {
public:
  using TXLSFormattedObj::TXLSFormattedObj;
  const char* ClassName() const override { return "TXLSRange"; }
  TXLSCellArea Area;
};

}  // namespace lds
