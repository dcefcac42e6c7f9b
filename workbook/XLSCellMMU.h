// The cells of one worksheet in compact form: storage type choice, usage counts of formats and shared
// strings, formulas with their cached results, and walking the cells in row order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "workbook/XLSMMU.h"
#include "workbook/XLSUtils.h"
#include "workbook/XlDataSST.h"
#include "workbook/XlDataStyleSheet.h"
#include "workbook/XlUtils.h"

namespace lds {

enum TXLSCellFormulaType : uint8_t {
  xcftNormal,
  xcftArray,
  xcftDataTable,
  xcftArrayChild,
  xcftArrayChild97,
  xcftDataTableChild
};

// Storage type codes (low five bits of a cell's type byte).
enum : uint8_t {
  xsctBlank = 1,
  xsctInt8 = 2,
  xsctInt16 = 3,
  xsctInt32 = 4,
  xsctInt32x100 = 5,
  xsctInt32x10000 = 6,
  xsctSingle = 7,
  xsctDouble = 8,
  xsctSST16 = 9,
  xsctSST32 = 10,
  xsctBoolean = 11,
  xsctError = 12,
  xsctFormulaFloat = 20,
  xsctFormulaString = 21,
  xsctFormulaBoolean = 22,
  xsctFormulaError = 23
};
constexpr uint8_t XLS_TYPE_CODE = 0x1F;  ///< the TXLSCellType bits of a stored type byte
constexpr uint8_t XLS_STYLED = 0x40;
constexpr uint8_t XLS_VARIABLE = 0x80;
/// Flag bits beside the formula type in a stored formula's first byte.
constexpr uint8_t XLS_FORMULA_REF_AREA = 0x40;
constexpr uint8_t XLS_FORMULA_DATA_TABLE = 0x80;
/// A row's block is row >> XLS_MMU_BLOCK_SHIFT, its slot in the block row & XLS_MMU_ROW_IN_BLOCK.
constexpr int XLS_MMU_BLOCK_SHIFT = 8;
constexpr int XLS_MMU_ROW_IN_BLOCK = XLS_MMU_ROWS_PER_BLOCK - 1;
static_assert(XLS_MMU_ROWS_PER_BLOCK == 1 << XLS_MMU_BLOCK_SHIFT);

/// A found cell: its type byte as stored and the address of its value (or of a formula's 16-bit length).
/// Valid until the next store or set in the same block.
struct TXLSCellCursor {
  uint8_t Type = 0;
  uint8_t* Ptr = nullptr;
  int32_t Col = -1;
  int32_t Row = -1;
  bool Assigned() const { return Ptr != nullptr; }
};

/// The one formula cell in transit between the store and its callers.
class TXLSFormulaHelper {
public:
  virtual ~TXLSFormulaHelper() = default;
  virtual const char* ClassName() const { return "TXLSFormulaHelper"; }

  void Clear();
  void SetFloatResult(double v);
  void SetStringResult(const std::string& v);
  void SetBooleanResult(bool v);
  /// Raises "Invalid error value" for errUnknown.
  void SetErrorResult(TXlCellError v);
  void SetFormula(const std::string& text);
  /// Attaches tokens the caller keeps alive.
  void SetPtgs(const uint8_t* ptgs, int32_t length);
  void SetPtgsCopy(const uint8_t* ptgs, int32_t length);
  /// Tokens of an XLS file: marker 255 then the tokens.
  void SetBIFFPtgs(const uint8_t* ptgs, int32_t length);
  /// Marker 254, 16-bit length of the extra data, the tokens, the extra data.
  void SetBIFFPtgsExtra(const uint8_t* ptgs, int32_t length, const uint8_t* extra, int32_t extraLength);
  std::span<const uint8_t> GetPtgs() const;
  bool IsCompiled() const { return ptgsLen_ > 0; }

  void SetRefText(const std::string& text);
  std::string GetRefText() const;
  void SetRefArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2);
  void SetR1Text(const std::string& text);
  void SetR2Text(const std::string& text);
  std::string GetR1Text() const;
  std::string GetR2Text() const;

  double GetFloatResult() const { return Number; }
  const std::string& GetStringResult() const { return CachedString; }
  bool GetBooleanResult() const { return ResultByte != 0; }
  TXlCellError GetErrorResult() const { return TXlCellError(ResultByte); }
  std::string GetErrorText() const { return CellErrorToErrorStr(ResultByte); }
  /// Size of the stored entry (the variable run's data length).
  int64_t CalcSize() const;

  int32_t Col = -1;
  int32_t Row = -1;
  int32_t ParentCol = 0;
  int32_t ParentRow = 0;
  uint16_t Style = 0;
  std::string FormulaText;
  bool Is8Bit = false;
  TXLSCellType CachedKind = xctFloatFormula;
  TXLSCellFormulaType FormulaType = xcftNormal;
  uint16_t RefCol1 = 0, RefCol2 = 0;
  int32_t RefRow1 = 0, RefRow2 = 0;
  bool HasRefArea = false;
  double Number = 0;
  uint8_t ResultByte = 0;
  std::string CachedString;
  uint16_t DTCol1 = 0xFFFF, DTCol2 = 0xFFFF;
  int32_t DTRow1 = 0, DTRow2 = 0;
  bool HasDataTable = false;
  uint8_t DTOptions = 0;

private:
  const uint8_t* ptgs_ = nullptr;
  int32_t ptgsLen_ = -1;
  std::vector<uint8_t> ownPtgs_;
};

class TXLSCellMMU {
public:
  TXLSCellMMU(int32_t sheetIndex, TXlDataStyleSheet* styleSheet, TXlDataSST* sst, TXLSErrorManager* errors = nullptr);
  virtual ~TXLSCellMMU();
  virtual const char* ClassName() const { return "TXLSCellMMU"; }

  // Storing; a cell already in the column is replaced.
  void StoreBlank(int32_t col, int32_t row, uint16_t style);
  void StoreBoolean(int32_t col, int32_t row, bool value, uint16_t style);
  void StoreError(int32_t col, int32_t row, TXlCellError error, uint16_t style);
  void StoreFloat(int32_t col, int32_t row, double value, uint16_t style);
  void StoreString(int32_t col, int32_t row, std::string_view text, uint16_t style);
  void StoreStringSST(int32_t col, int32_t row, int32_t index, uint16_t style);
  /// Stores the cell held in Formula().
  void StoreFormula();

  // Changing one cell.
  void SetFloat(int32_t col, int32_t row, uint16_t style, double value);
  void SetString(int32_t col, int32_t row, uint16_t style, std::string_view text);
  void SetStyle(int32_t col, int32_t row, uint16_t style, TXLSCellCursor& cursor);
  void SetFormulaFloat(TXLSCellCursor& cursor, double value);
  void SetFormulaString(TXLSCellCursor& cursor, const std::string& text);
  void SetFormulaPtgs(int32_t col, int32_t row, const uint8_t* ptgs, int32_t length, TXLSCellCursor& cursor);
  void SetRowStyle(int32_t row, uint16_t style);
  /// Makes the row's block current (growing the block array); true when the row has no vector yet.
  bool SelectRow(int32_t row);

  // Reading.
  bool FindCell(int32_t col, int32_t row, TXLSCellCursor& cursor);
  void LocateCell(int32_t col, int32_t row, TXLSCellCursor& cursor) { FindCell(col, row, cursor); }
  static TXLSCellType GetCellType(uint8_t type);
  static TXLSCellType GetCellType(const TXLSCellCursor& c) { return c.Assigned() ? GetCellType(c.Type) : xctNone; }
  uint16_t GetStyle(const TXLSCellCursor& c) const;
  double GetFloat(const TXLSCellCursor& c) const;
  bool GetBoolean(const TXLSCellCursor& c) const;
  uint8_t GetError(const TXLSCellCursor& c) const;
  std::string GetString(const TXLSCellCursor& c) const;
  int32_t GetSSTIndex(const TXLSCellCursor& c) const;
  double GetFormulaFloat(const TXLSCellCursor& c) const;
  bool GetFormulaBoolean(const TXLSCellCursor& c) const;
  uint8_t GetFormulaError(const TXLSCellCursor& c) const;
  std::string GetFormulaString(const TXLSCellCursor& c) const;
  std::string GetFormulaText(const TXLSCellCursor& c) const;
  std::span<const uint8_t> GetFormulaPtgs(const TXLSCellCursor& c) const;
  bool IsFormulaCompiled(const TXLSCellCursor& c) const;
  /// The 6-byte row record, nil when the row has none; never grows the store.
  uint8_t* FindRow(int32_t row);
  /// Clears Formula() and fills it from the cell.
  void LoadFormula(const TXLSCellCursor& c);

  // Iteration (one at a time per store).
  void BeginIterate(int32_t row);
  void SetIterateRow(int32_t row);
  void ResetIterateCol() { iterCol_ = -1; }
  bool IterateNextRow();
  bool IterateNextInRow();
  bool IterateNextCell();
  void LoadIteratedFormula() { LoadFormula(cursor_); }
  std::span<const uint8_t> GetIteratedFormulaPtgs() const { return GetFormulaPtgs(cursor_); }
  const TXLSCellCursor& IterCursor() const { return cursor_; }
  int32_t IterRow() const { return iterRow_; }
  int32_t IterCol() const { return iterCol_; }
  uint8_t* IterRowRecord() const { return curRowRec_; }
  int32_t LastRow() const;

  void Clear();
  /// Recomputes and returns the used area.
  const TXLSCellArea& CalcDimensions();
  const TXLSCellArea& Dimensions() const { return dimensions_; }
  /// Replaces the used area (a reader's dimension record; the sheet layer recomputes it).
  void SetDimensions(const TXLSCellArea& area) { dimensions_ = area; }

  /// Storage type and bytes of a number: exact encodings only; NaN and infinities stay doubles.
  static uint8_t EncodeFloat(double v, int64_t& intValue);
  TXLSFormulaHelper& Formula() { return formula_; }
  TXLSMMUBlockManager& BlockManager() { return blockManager_; }
  int32_t BlockCount() const { return int32_t(blocks_.size()); }
  /// Bytes held by the blocks (capacity included).
  size_t MemoryUsed() const;
  int32_t SheetIndex() const { return sheetIndex_; }

private:
  void CheckCell(int32_t col, int32_t row) const;
  void CheckStyle(uint16_t style) const;
  uint8_t* PrepareStore(int32_t col, int32_t row, uint8_t type);
  void StoreSSTIndex(int32_t col, int32_t row, int32_t index, uint16_t style);
  void StoreFloatRaw(int32_t col, int32_t row, double value, uint16_t style);
  const uint8_t* ValuePtr(const TXLSCellCursor& c) const { return c.Ptr + ((c.Type & XLS_STYLED) ? 2 : 0); }
  void ReleaseCellRefs(const TXLSCellCursor& c);
  /// Re-stores a formula cell loaded into Formula() and releases the style usage it held.
  void RestoreFormula(uint16_t oldStyle);

  int32_t sheetIndex_;
  TXlDataStyleSheet* styleSheet_;
  TXlDataSST* sst_;
  TXLSErrorManager* errors_;
  std::vector<std::unique_ptr<TXLSMMUBlock>> blocks_;
  TXLSMMUBlockManager blockManager_;
  TXLSCellArea dimensions_;
  TXLSFormulaHelper formula_;
  int32_t iterCol_ = -1;
  int32_t iterRow_ = -1;
  int32_t lastRow_ = -1;
  uint8_t* curRowRec_ = nullptr;
  TXLSCellCursor cursor_;
};

}  // namespace lds
