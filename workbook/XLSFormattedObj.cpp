/*
 * Formats an existing cell: Locate stores the position, and ApplyFormat searches there again
 * before writing the format index.
 */
#include "workbook/XLSFormattedObj.h"

namespace lds {

bool TXLSCell::Locate(int32_t col, int32_t row) {
  Col = col, Row = row;
  return Cells->FindCell(col, row, Cell);
}

void TXLSCell::ApplyFormat() {
  if (!Format || !Cells->FindCell(Col, Row, Cell)) return;
  Cells->SetStyle(Col, Row, uint16_t(Format->Index), Cell);
}

}  // namespace lds
