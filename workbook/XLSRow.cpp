/*
 * Reads and writes the format index in a sheet's row records through one shared accessor, so each
 * GetItems call also moves the references returned earlier.
 */
#include "workbook/XLSRow.h"

namespace lds {

void TXLSRow::ApplyFormat() {
  if (Format) Cells->SetRowStyle(Row, uint16_t(Format->Index));
}

TXLSRow& TXLSRows::GetItems(int32_t row) {
  row_.Row = row;
  row_.Format = StyleSheet->XFs.GetItems(RowStyle(*Cells, row));
  return row_;
}

uint16_t RowStyle(TXLSCellMMU& cells, int32_t row) {
  const uint8_t* rec = cells.FindRow(row);
  return rec ? MMURead16(rec + 1) : 0;
}

}  // namespace lds
