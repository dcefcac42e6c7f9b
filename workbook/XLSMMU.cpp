/*
 * Stores cells as packed runs in one byte buffer per block of rows, and finds, appends and inserts
 * them there. The block manager selects a row by slot, the vector manager works on that row's
 * bytes, and the iterator walks its runs. A cell past the last column is appended by Place; any
 * other sends the row through Rebuild, which unpacks and repacks it. SetBlock must come before the
 * row calls. An insert can move the buffer, so pointers from earlier calls must not be kept across
 * it.
 */
#include "workbook/XLSMMU.h"

#include "workbook/XLSUtils.h"

namespace lds {

namespace {

// Indexed by the whole type byte, so a lookup cannot leave the table. Entries left at 0 are not
// fixed types, which is what InsertCell tests.
constexpr std::array<uint8_t, 256> MakeSizes() {
  std::array<uint8_t, 256> t{};
  t[0x02] = 1, t[0x03] = 2, t[0x04] = t[0x05] = t[0x06] = t[0x07] = 4, t[0x08] = 8;
  t[0x09] = 2, t[0x0A] = 4, t[0x0B] = 1, t[0x0C] = 1;
  t[0x41] = 2, t[0x42] = 3, t[0x43] = 4, t[0x44] = t[0x45] = t[0x46] = t[0x47] = 6, t[0x48] = 10;
  t[0x49] = 4, t[0x4A] = 6, t[0x4B] = 3, t[0x4C] = 3;
  return t;
}

constexpr std::array<uint8_t, 256> TypeSizes = MakeSizes();

// Rounds up, since one skip byte spans at most 127 columns: a gap of 300 gives (300 + 126) / 127 =
// 3 bytes, and a gap of 0 gives none.
int32_t SkipBytes(int32_t gap) { return (gap + XLS_MMU_MAX_RUN - 1) / XLS_MMU_MAX_RUN; }

// Writes exactly SkipBytes(gap) bytes: 300 becomes 0xFF, 0xFF and 0xAE, for 127 + 127 + 46
// columns. Callers make room by that count, so the two must change together.
uint8_t* WriteSkips(uint8_t* p, int32_t gap) {
  for (int32_t i = 0; i < gap / XLS_MMU_MAX_RUN; ++i) *p++ = 0xFF;
  if (gap % XLS_MMU_MAX_RUN) *p++ = uint8_t(0x80 | (gap % XLS_MMU_MAX_RUN));
  return p;
}

[[noreturn]] void CorruptVector() { throw EXLSError("Corrupt cell row vector"); }

// Sums the leading skip runs. The loop needs no size check because a vector with columns ends in a
// value run, whose first byte has the top bit clear.
int32_t FirstColOf(const uint8_t* v) {
  if (MMURead16(v) == 0) return -1;
  int32_t col = 0;
  const uint8_t* p = v + XLS_MMU_VECTOR_HEADER;
  while (*p & 0x80) col += *p++ & 0x7F;
  return col;
}

}  // namespace

int32_t XLSMMUTypeSize(uint8_t type) { return TypeSizes[type]; }

// ---- iterator

bool TXLSMMUVectorIterator::Find(const uint8_t* v, int32_t col, int32_t& valueOffset, uint8_t& type,
                                 int32_t& skipLast) {
  // Stays -1 unless col falls in a skip run, which lets FindCellFrom tell a gap from the end of
  // the row.
  skipLast = -1;
  int32_t colCount = MMURead16(v);
  if (col < 0 || col >= colCount) return false;
  int32_t size = TXLSMMUBlockManager::VectorSize(v);
  // Ascending searches go on from the saved run, so reading a row takes one pass; a column left of
  // that run starts again at the header. The saved offset holds only while the row's bytes stay
  // unchanged.
  if (!started_ || col < runCol_) {
    started_ = true;
    runOffset_ = XLS_MMU_VECTOR_HEADER;
    runCol_ = 0;
  }
  while (runOffset_ < size) {
    const uint8_t* run = v + runOffset_;
    uint8_t cnt = run[0];
    if (cnt & 0x80) {
      int32_t n = cnt & 0x7F;
      if (col < runCol_ + n) {
        skipLast = runCol_ + n - 1;
        return false;
      }
      runCol_ += n;
      runOffset_ += 1;
      continue;
    }
    uint8_t t = run[1];
    if (t & 0x80) {
      if (col == runCol_) {
        valueOffset = runOffset_ + 2;
        type = t;
        return true;
      }
      runCol_ += 1;
      runOffset_ += MMURead16(run + 2) + 4;
    } else {
      int32_t s = TypeSizes[t];
      if (col < runCol_ + cnt) {
        // Column 7 in a run that starts at column 5 with 8-byte values lies 2 + 2 * 8 = 18 bytes
        // into the run.
        valueOffset = runOffset_ + 2 + (col - runCol_) * s;
        type = t;
        return true;
      }
      runCol_ += cnt;
      runOffset_ += 2 + cnt * s;
    }
  }
  return false;
}

// ---- vector manager

uint8_t* TXLSMMUVectorManager::FindCell(int32_t col, uint8_t& type) {
  uint8_t* v = owner_->CurVector();
  if (!v) return nullptr;
  int32_t off = 0, skipLast = 0;
  return iter_.Find(v, col, off, type, skipLast) ? v + off : nullptr;
}

uint8_t* TXLSMMUVectorManager::FindCellFrom(int32_t& col, uint8_t& type) {
  uint8_t* v = owner_->CurVector();
  if (!v) return nullptr;
  if (col < 0) col = 0;
  // Each pass hops over one skip run; a gap wider than 127 columns takes several, because skipLast
  // ends a run and not the gap.
  for (;;) {
    int32_t off = 0, skipLast = 0;
    if (iter_.Find(v, col, off, type, skipLast)) return v + off;
    if (skipLast < 0) return nullptr;
    col = skipLast + 1;
  }
}

int32_t TXLSMMUVectorManager::FirstCol() {
  uint8_t* v = owner_->CurVector();
  return v ? FirstColOf(v) : -1;
}

int32_t TXLSMMUVectorManager::LastCol() {
  uint8_t* v = owner_->CurVector();
  return v ? int32_t(MMURead16(v)) - 1 : -1;
}

// Makes room for a row's first run. A row without a vector gets one at the block's end with the
// default row record; a vector with no columns grows in place and keeps its record. The caller
// writes the run at the returned block offset.
int32_t TXLSMMUVectorManager::NewVector(int32_t col, int32_t runSize) {
  int32_t nskip = SkipBytes(col);
  int32_t size = XLS_MMU_VECTOR_HEADER + nskip + runSize;
  int32_t off;
  if (!owner_->CurVector()) {
    off = owner_->AppendBytes(size);
    owner_->Block()->RowOffsets[size_t(owner_->SelectedSlot())] = off;
    std::memcpy(owner_->Block()->Data.data() + off + XLS_MMU_ROW_RECORD_OFFSET, XLSDefaultRowRecord,
                XLS_MMU_ROW_RECORD_SIZE);
  } else {
    off = owner_->CurOffset();
    owner_->ResizeVector(owner_->VectorSize(owner_->CurVector()), size);
  }
  uint8_t* v = owner_->Block()->Data.data() + off;
  MMUWrite16(v, uint16_t(col + 1));
  MMUWrite32(v + 2, uint32_t(XLS_MMU_VECTOR_HEADER + nskip));
  WriteSkips(v + XLS_MMU_VECTOR_HEADER, col);
  return off + XLS_MMU_VECTOR_HEADER + nskip;
}

// Needs col at or past the column count. For a new run the caller still has to write count and
// type at the returned offset. An extended run is reported as -(at + 1), which is below zero for
// any offset, and needs only its value.
int32_t TXLSMMUVectorManager::Place(int32_t col, int32_t runSize, bool fixed, uint8_t type) {
  uint8_t* v = owner_->CurVector();
  if (!v || MMURead16(v) == 0) return NewVector(col, runSize);
  int32_t colCount = MMURead16(v);
  int32_t lastOff = int32_t(MMURead32(v + 2));
  int32_t lastSize = TXLSMMUBlockManager::RunSize(v + lastOff);
  int32_t vecOff = owner_->CurOffset();
  int32_t at = vecOff + lastOff + lastSize;
  if (col == colCount && fixed) {
    const uint8_t* last = v + lastOff;
    if (last[0] < XLS_MMU_MAX_RUN && last[1] == type) {
      // Extend the last run in place: the returned offset is that of the new value, not of a run.
      owner_->InsertBytes(at, runSize - 2);
      v = owner_->CurVector();
      v[lastOff] = uint8_t(v[lastOff] + 1);
      MMUWrite16(v, uint16_t(col + 1));
      return -(at + 1);
    }
  }
  // With 3 columns in use, col 5 leaves a gap of 2: one skip byte 0x82 goes in front of the new
  // run.
  int32_t nskip = SkipBytes(col - colCount);
  owner_->InsertBytes(at, nskip + runSize);
  v = owner_->CurVector();
  WriteSkips(owner_->Block()->Data.data() + at, col - colCount);
  MMUWrite16(v, uint16_t(col + 1));
  MMUWrite32(v + 2, uint32_t(lastOff + lastSize + nskip));
  return at + nskip;
}

uint8_t* TXLSMMUVectorManager::InsertCell(int32_t col, uint8_t type) {
  int32_t s = TypeSizes[type];
  if (s == 0 || (type & 0x80)) throw EXLSError("Invalid XLate code");
  if (col < 0 || col >= XLS_MMU_MAX_COLUMNS) throw EXLSError("Cell column out of range");
  // Bytes are about to shift, so the iterator's saved offset would no longer match a run.
  iter_.Reset();
  uint8_t* v = owner_->CurVector();
  if (v && col < int32_t(MMURead16(v))) {
    int32_t at = Rebuild(col, type, s, false);
    return owner_->Block()->Data.data() + at;
  }
  int32_t at = Place(col, 2 + s, true, type);
  uint8_t* data = owner_->Block()->Data.data();
  if (at < 0) return data + (-at - 1);
  data[at] = 1;
  data[at + 1] = type;
  return data + at + 2;
}

uint8_t* TXLSMMUVectorManager::InsertVarCell(int32_t col, uint8_t type, uint16_t length) {
  if (col < 0 || col >= XLS_MMU_MAX_COLUMNS) throw EXLSError("Cell column out of range");
  iter_.Reset();
  uint8_t t = uint8_t(type | 0x80);
  uint8_t* v = owner_->CurVector();
  int32_t at;
  if (v && col < int32_t(MMURead16(v))) {
    at = Rebuild(col, t, length, true);
  } else {
    at = Place(col, length + 4, false, t);
    uint8_t* data = owner_->Block()->Data.data();
    data[at] = 1;
    data[at + 1] = t;
    at += 2;
  }
  uint8_t* p = owner_->Block()->Data.data() + at;
  MMUWrite16(p, length);
  return p;
}

// The order is fixed: Prepare copies the row out and predicts its packed size, ResizeVector fits
// the room to it, and Write packs into that room. Prediction and packing must split runs alike, or
// the sizes differ and this throws.
int32_t TXLSMMUVectorManager::Rebuild(int32_t col, uint8_t type, int32_t valueSize, bool var) {
  TXLSMMURebuildVector rb;
  uint8_t* v = owner_->CurVector();
  int32_t oldSize = TXLSMMUBlockManager::VectorSize(v);
  int32_t newSize = rb.Prepare(v, col, type, valueSize, var);
  owner_->ResizeVector(oldSize, newSize);
  v = owner_->CurVector();
  int32_t valueOffset = rb.Write(v);
  if (rb.WrittenSize() != newSize) throw EXLSError("Rebuild ex mem error");
  return owner_->CurOffset() + valueOffset;
}

// ---- rebuild

int32_t TXLSMMURebuildVector::Prepare(const uint8_t* v, int32_t col, uint8_t type, int32_t valueSize, bool var) {
  int32_t colCount = MMURead16(v);
  int32_t size = TXLSMMUBlockManager::VectorSize(v);
  // Maps each column to the offset of its copy in work_, or to XLS_MMU_NO_POS when empty. A copy
  // is the type byte and the value, with the length before the data for variable cells.
  pos_.assign(size_t(std::max(colCount, col + 1)), XLS_MMU_NO_POS);
  work_.clear();
  work_.reserve(size_t(size) + size_t(colCount) + size_t(valueSize) + 4);
  int32_t c = 0, o = XLS_MMU_VECTOR_HEADER;
  while (o < size && c < colCount) {
    uint8_t cnt = v[o];
    if (cnt & 0x80) {
      c += cnt & 0x7F;
      o += 1;
      continue;
    }
    uint8_t t = v[o + 1];
    if (t & 0x80) {
      int32_t len = MMURead16(v + o + 2);
      pos_[size_t(c)] = int32_t(work_.size());
      work_.insert(work_.end(), v + o + 1, v + o + 4 + len);
      c += 1;
      o += len + 4;
    } else {
      int32_t s = TypeSizes[t];
      if (c + cnt > colCount) CorruptVector();
      for (int k = 0; k < cnt; ++k) {
        pos_[size_t(c + k)] = int32_t(work_.size());
        work_.push_back(t);
        work_.insert(work_.end(), v + o + 2 + k * s, v + o + 2 + (k + 1) * s);
      }
      c += cnt;
      o += 2 + cnt * s;
    }
  }
  if (c > colCount) CorruptVector();
  newCol_ = col;
  // A cell already in this column is replaced: its old copy stays in work_, but no column refers
  // to it, so it is not packed.
  pos_[size_t(col)] = int32_t(work_.size());
  work_.push_back(type);
  if (var) {
    work_.push_back(uint8_t(valueSize & 0xFF));
    work_.push_back(uint8_t(valueSize >> 8));
  }
  work_.insert(work_.end(), size_t(valueSize), 0);

  // Predict the packed size.
  int32_t n = int32_t(pos_.size());
  int32_t predicted = XLS_MMU_VECTOR_HEADER;
  for (int32_t i = 0; i < n;) {
    if (pos_[size_t(i)] == XLS_MMU_NO_POS) {
      int32_t e = 0;
      while (i < n && pos_[size_t(i)] == XLS_MMU_NO_POS) ++e, ++i;
      predicted += SkipBytes(e);
      continue;
    }
    uint8_t t = work_[size_t(pos_[size_t(i)])];
    if (t & 0x80) {
      predicted += MMURead16(&work_[size_t(pos_[size_t(i)]) + 1]) + 4;
      ++i;
      continue;
    }
    // A stretch of 300 cells of a 4-byte type makes two runs of 127 * 4 + 2 = 510 bytes and one of
    // 46 * 4 + 2 = 186, in all 1206.
    int32_t d = 0, s = TypeSizes[t];
    while (i < n && pos_[size_t(i)] != XLS_MMU_NO_POS && work_[size_t(pos_[size_t(i)])] == t) ++d, ++i;
    predicted +=
        (d / XLS_MMU_MAX_RUN) * (XLS_MMU_MAX_RUN * s + 2) + (d % XLS_MMU_MAX_RUN ? (d % XLS_MMU_MAX_RUN) * s + 2 : 0);
  }
  return predicted;
}

int32_t TXLSMMURebuildVector::Write(uint8_t* v) {
  int32_t n = int32_t(pos_.size());
  int32_t o = XLS_MMU_VECTOR_HEADER, lastRun = XLS_MMU_VECTOR_HEADER, newValue = -1;
  for (int32_t i = 0; i < n;) {
    if (pos_[size_t(i)] == XLS_MMU_NO_POS) {
      int32_t e = 0;
      while (i < n && pos_[size_t(i)] == XLS_MMU_NO_POS) ++e, ++i;
      o = int32_t(WriteSkips(v + o, e) - v);
      continue;
    }
    const uint8_t* cell = &work_[size_t(pos_[size_t(i)])];
    uint8_t t = cell[0];
    lastRun = o;
    if (t & 0x80) {
      int32_t len = MMURead16(cell + 1);
      v[o] = 1;
      std::memcpy(v + o + 1, cell, size_t(len) + 3);
      if (i == newCol_) newValue = o + 2;
      o += len + 4;
      ++i;
      continue;
    }
    int32_t s = TypeSizes[t];
    int32_t start = i, cnt = 0;
    uint8_t* dst = v + o + 2;
    // A run ends at 127 cells, an empty column or another type, the same cuts that Prepare
    // counted.
    while (i < n && cnt < XLS_MMU_MAX_RUN && pos_[size_t(i)] != XLS_MMU_NO_POS && work_[size_t(pos_[size_t(i)])] == t) {
      std::memcpy(dst, &work_[size_t(pos_[size_t(i)]) + 1], size_t(s));
      if (i == newCol_) newValue = o + 2 + (i - start) * s;
      dst += s;
      ++cnt, ++i;
    }
    v[o] = uint8_t(cnt);
    v[o + 1] = t;
    o += 2 + cnt * s;
  }
  MMUWrite16(v, uint16_t(n));
  MMUWrite32(v + 2, uint32_t(lastRun));
  written_ = o;
  return newValue;
}

// ---- block manager

int32_t TXLSMMUBlockManager::RunSize(const uint8_t* run) {
  if (run[0] & 0x80) return 1;
  if (run[1] & 0x80) return MMURead16(run + 2) + 4;
  return run[0] * TypeSizes[run[1]] + 2;
}

// The size is not stored but follows from the last run, so the header's last-run offset must be
// right before a row is resized.
int32_t TXLSMMUBlockManager::VectorSize(const uint8_t* v) {
  if (MMURead16(v) == 0) return XLS_MMU_VECTOR_HEADER;
  int32_t last = int32_t(MMURead32(v + 2));
  return last + RunSize(v + last);
}

void TXLSMMUBlockManager::SetBlock(TXLSMMUBlock* block) {
  block_ = block;
  slot_ = -1;
  vectors_.iter_.Reset();
}

void TXLSMMUBlockManager::SelectRow(int slot) {
  if (slot < 0 || slot >= XLS_MMU_ROWS_PER_BLOCK) throw EXLSError("Row slot out of range");
  if (slot != slot_) vectors_.iter_.Reset();
  slot_ = slot;
}

uint8_t* TXLSMMUBlockManager::CurVector() const {
  if (!block_ || slot_ < 0) return nullptr;
  int32_t off = block_->RowOffsets[size_t(slot_)];
  return off < 0 ? nullptr : block_->Data.data() + off;
}

uint8_t* TXLSMMUBlockManager::GetVector(int slot) {
  SelectRow(slot);
  return CurVector();
}

uint8_t* TXLSMMUBlockManager::GetRow(int slot) {
  uint8_t* v = GetVector(slot);
  return v ? v + XLS_MMU_ROW_RECORD_OFFSET : nullptr;
}

// Gives the slot a vector without cells, or leaves an existing one as it is. Column count 0 marks
// the vector that NewVector later grows.
uint8_t* TXLSMMUBlockManager::AddRow(int slot) {
  SelectRow(slot);
  if (!CurVector()) {
    int32_t off = AppendBytes(XLS_MMU_VECTOR_HEADER);
    block_->RowOffsets[size_t(slot)] = off;
    uint8_t* v = block_->Data.data() + off;
    MMUWrite16(v, 0);
    MMUWrite32(v + 2, XLS_MMU_VECTOR_HEADER);
    std::memcpy(v + XLS_MMU_ROW_RECORD_OFFSET, XLSDefaultRowRecord, XLS_MMU_ROW_RECORD_SIZE);
  }
  return CurVector() + XLS_MMU_ROW_RECORD_OFFSET;
}

uint8_t* TXLSMMUBlockManager::FindCell(int slot, int32_t col, uint8_t& type) {
  SelectRow(slot);
  return vectors_.FindCell(col, type);
}

uint8_t* TXLSMMUBlockManager::InsertCell(int slot, int32_t col, uint8_t type) {
  SelectRow(slot);
  return vectors_.InsertCell(col, type);
}

uint8_t* TXLSMMUBlockManager::InsertVarCell(int slot, int32_t col, uint8_t type, uint16_t length) {
  SelectRow(slot);
  return vectors_.InsertVarCell(col, type, length);
}

// Rows are slots within the block. A row without cells widens the row range but not the column
// range; if the block has no cells, col1 stays above col2.
void TXLSMMUBlockManager::CalcArea(int32_t& row1, int32_t& row2, int32_t& col1, int32_t& col2) {
  row1 = col1 = 2147483647;
  row2 = col2 = -2147483646;
  for (int s = 0; s < XLS_MMU_ROWS_PER_BLOCK; ++s) {
    int32_t off = block_->RowOffsets[size_t(s)];
    if (off < 0) continue;
    row1 = std::min(row1, s);
    row2 = std::max(row2, s);
    const uint8_t* v = block_->Data.data() + off;
    int32_t cc = MMURead16(v);
    if (cc == 0) continue;
    col1 = std::min(col1, FirstColOf(v));
    col2 = std::max(col2, cc - 1);
  }
}

uint8_t* TXLSMMUBlockManager::NextRowWithVector(int& slot) {
  for (int s = std::max(slot, 0); s < XLS_MMU_ROWS_PER_BLOCK; ++s) {
    if (block_->RowOffsets[size_t(s)] >= 0) {
      SelectRow(s);
      slot = s;
      return CurVector();
    }
  }
  slot = -1;
  return nullptr;
}

// Opens room in the selected row's vector. Vectors lie in the order they were added, not by slot,
// so the rows to shift are those with a larger offset; slots without a vector hold -1 and stay
// untouched.
void TXLSMMUBlockManager::InsertBytes(int32_t at, int32_t n) {
  if (at == block_->UsedSize()) {
    // Growing the vector at the end of the block (the common case of filling row by row) moves nothing.
    block_->Data.resize(size_t(at) + size_t(n));
    return;
  }
  int32_t sel = CurOffset();
  block_->Data.insert(block_->Data.begin() + at, size_t(n), uint8_t(0));
  for (auto& off : block_->RowOffsets)
    if (off > sel) off += n;
}

void TXLSMMUBlockManager::ResizeVector(int32_t oldSize, int32_t newSize) {
  int32_t o = CurOffset();
  int32_t d = newSize - oldSize;
  if (d == 0) return;
  if (d > 0)
    block_->Data.insert(block_->Data.begin() + o + oldSize, size_t(d), uint8_t(0));
  else
    block_->Data.erase(block_->Data.begin() + o + newSize, block_->Data.begin() + o + oldSize);
  for (auto& off : block_->RowOffsets)
    if (off > o) off += d;
}

// Returns an offset and not a pointer, as a resize may move the buffer. The first call reserves
// 4096 bytes to spare early reallocations.
int32_t TXLSMMUBlockManager::AppendBytes(int32_t n) {
  int32_t old = block_->UsedSize();
  if (block_->Data.capacity() == 0) block_->Data.reserve(4096);
  block_->Data.resize(size_t(old) + size_t(n));
  return old;
}

}  // namespace lds
