// Column field types (numbered as the data-access layer numbers them) and their numeric class.
#pragma once

namespace lds {

enum TFieldType : int {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5, ftFloat = 6,
  ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11, ftBytes = 12, ftVarBytes = 13,
  ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17, ftFmtMemo = 18, ftLargeint = 25,
  ftOraBlob = 30, ftOraClob = 31, ftTimeStamp = 36, ftFMTBcd = 37, ftWideMemo = 39, ftLongWord = 42,
  ftShortint = 43, ftByte = 44, ftExtended = 45, ftTimeStampOffset = 49, ftSingle = 51,
};

/// Small integer, integer, word, float, currency, BCD, auto-increment, large integer, short integer.
inline bool IsNumericFieldType(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftShortint:
      return true;
    default:
      return false;
  }
}

}  // namespace lds
