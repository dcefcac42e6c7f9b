// Compact byte storage of a sheet's cells: blocks of 256 rows, each row a packed vector of cell runs.
//
// Row vector: u16 column count, u32 offset of the last run, 6-byte row record, then runs in column order.
// Runs: skip run (0x80 | n empty columns), fixed run (count, type, count values of the type's size),
// variable run (1, type | 0x80, u16 length, data). All fields little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace lds {

constexpr int XLS_MMU_ROWS_PER_BLOCK = 256;
constexpr int XLS_MMU_VECTOR_HEADER = 12;
constexpr int XLS_MMU_ROW_RECORD_SIZE = 6;
constexpr int XLS_MMU_ROW_RECORD_OFFSET = 6;
constexpr int XLS_MMU_MAX_RUN = 127;
constexpr int XLS_MMU_MAX_COLUMNS = 16386;
constexpr int32_t XLS_MMU_NO_POS = 2147483647;

/// Default row record: flags 0, style 0, outline level 0, height 300 twips.
constexpr uint8_t XLSDefaultRowRecord[XLS_MMU_ROW_RECORD_SIZE] = {0, 0, 0, 0, 0x2C, 0x01};

/// Value size of each storage type byte (0 = not a fixed type).
int32_t XLSMMUTypeSize(uint8_t type);

inline uint16_t MMURead16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t MMURead32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void MMUWrite16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void MMUWrite32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

/// The rows of 256 consecutive row indexes.
struct TXLSMMUBlock {
  TXLSMMUBlock() { RowOffsets.fill(-1); }
  int32_t UsedSize() const { return int32_t(Data.size()); }
  std::vector<uint8_t> Data;  ///< row vectors back to back; grows geometrically
  std::array<int32_t, XLS_MMU_ROWS_PER_BLOCK> RowOffsets;
};

class TXLSMMUBlockManager;

/// A cursor over the runs of one vector; keeps its place between searches.
class TXLSMMUVectorIterator {
public:
  void Reset() { started_ = false; }
  /// Finds the cell of `col` in the vector; false when empty. In a skip run `skipLast` is the run's last column.
  bool Find(const uint8_t* vector, int32_t col, int32_t& valueOffset, uint8_t& type, int32_t& skipLast);

private:
  bool started_ = false;
  int32_t runOffset_ = 0;
  int32_t runCol_ = 0;
};

/// Works on the selected row's vector.
class TXLSMMUVectorManager {
public:
  explicit TXLSMMUVectorManager(TXLSMMUBlockManager* owner) : owner_(owner) {}
  virtual ~TXLSMMUVectorManager() = default;
  virtual const char* ClassName() const { return "TXLSMMUVectorManager"; }

  uint8_t* InsertCell(int32_t col, uint8_t type);
  uint8_t* InsertVarCell(int32_t col, uint8_t type, uint16_t length);
  uint8_t* FindCell(int32_t col, uint8_t& type);
  /// The first cell at or after `col`; `col` is updated to its column.
  uint8_t* FindCellFrom(int32_t& col, uint8_t& type);
  int32_t FirstCol();
  int32_t LastCol();
  TXLSMMUVectorIterator& Iterator() { return iter_; }

private:
  friend class TXLSMMUBlockManager;
  /// Writes a new run of `runSize` bytes at column c; returns the block offset of the run.
  int32_t Place(int32_t col, int32_t runSize, bool fixed, uint8_t type);
  int32_t NewVector(int32_t col, int32_t runSize);
  int32_t Rebuild(int32_t col, uint8_t type, int32_t valueSize, bool var);

  TXLSMMUBlockManager* owner_;
  TXLSMMUVectorIterator iter_;
};

/// Rebuilds a row when a cell goes into or before its last column.
class TXLSMMURebuildVector {
public:
  /// Unpacks `vector`, puts a new cell at `col` and returns the predicted new size.
  int32_t Prepare(const uint8_t* vector, int32_t col, uint8_t type, int32_t valueSize, bool var);
  /// Writes the packed runs after the header into `vector`; returns the offset of the new cell's value.
  int32_t Write(uint8_t* vector);
  int32_t WrittenSize() const { return written_; }

private:
  std::vector<uint8_t> work_;
  std::vector<int32_t> pos_;
  int32_t newCol_ = 0;
  int32_t written_ = 0;
};

/// Addresses the rows of the current block by slot.
class TXLSMMUBlockManager {
public:
  TXLSMMUBlockManager() : vectors_(this) {}
  virtual ~TXLSMMUBlockManager() = default;
  virtual const char* ClassName() const { return "TXLSMMUBlockManager"; }

  void SetBlock(TXLSMMUBlock* block);
  TXLSMMUBlock* Block() const { return block_; }
  void SelectRow(int slot);
  uint8_t* GetVector(int slot);
  uint8_t* GetRow(int slot);
  uint8_t* AddRow(int slot);
  uint8_t* FindCell(int slot, int32_t col, uint8_t& type);
  uint8_t* InsertCell(int slot, int32_t col, uint8_t type);
  uint8_t* InsertVarCell(int slot, int32_t col, uint8_t type, uint16_t length);
  void CalcArea(int32_t& row1, int32_t& row2, int32_t& col1, int32_t& col2);
  /// First slot at or after `slot` with a vector; selects it. Nil and slot -1 when none.
  uint8_t* NextRowWithVector(int& slot);
  int SelectedSlot() const { return slot_; }
  TXLSMMUVectorManager& Vectors() { return vectors_; }

  /// Vector of the selected slot, nil when it has none.
  uint8_t* CurVector() const;
  int32_t CurOffset() const { return block_->RowOffsets[size_t(slot_)]; }
  static int32_t VectorSize(const uint8_t* v);
  static int32_t RunSize(const uint8_t* run);

  // Moving bytes inside the block (offsets are block offsets).
  void InsertBytes(int32_t at, int32_t n);
  void ResizeVector(int32_t oldSize, int32_t newSize);
  int32_t AppendBytes(int32_t n);

private:
  TXLSMMUBlock* block_ = nullptr;
  int slot_ = -1;
  TXLSMMUVectorManager vectors_;
};

}  // namespace lds
