/*
 * Writes cells into the rows of one block and checks both the bytes produced and what is read
 * back. A row is a byte vector: a fixed head of 12 bytes, then runs of neighbouring cells of one
 * type, with skip bytes for empty columns. InsertCell returns the place for the value and the
 * caller fills it in; FindCell walks to it again and reports the type. Appending at the right
 * extends the vector, while a write further left must rebuild it without losing the cells behind.
 */
#include "workbook/XLSMMU.h"

#include <gtest/gtest.h>

#include <vector>

namespace lds {
namespace {

class TXLSMMUBlockManagerTest : public ::testing::Test {
protected:
  void SetUp() override { bm.SetBlock(&block); }
  std::vector<uint8_t> Vector(int slot) {
    uint8_t* v = bm.GetVector(slot);
    if (!v) return {};
    return std::vector<uint8_t>(v, v + TXLSMMUBlockManager::VectorSize(v));
  }
  void PutInt8(int slot, int col, int8_t value) { *bm.InsertCell(slot, col, 0x02) = uint8_t(value); }
  // The result -999 lies outside the int8_t range of -128 to 127, so it can stand for a missing
  // cell.
  int ReadInt8(int slot, int col) {
    uint8_t t = 0;
    uint8_t* p = bm.FindCell(slot, col, t);
    return p ? int8_t(*p) : -999;
  }
  TXLSMMUBlock block;
  TXLSMMUBlockManager bm;
};

TEST_F(TXLSMMUBlockManagerTest, ExampleRowLayout) {
  PutInt8(0, 0, 5);
  PutInt8(0, 1, 7);
  double d = 2.5;
  std::memcpy(bm.InsertCell(0, 3, 0x08), &d, 8);
  std::vector<uint8_t> v = Vector(0);
  ASSERT_EQ(v.size(), 27u);
  std::vector<uint8_t> head(v.begin(), v.begin() + 22);
  // From byte 12 on, columns 0 and 1 share a run (2 cells, type 2, values 5 and 7), 0x81 skips
  // column 2, and the double opens its own run. That gives 12 + 4 + 1 + 2 + 8 = 27 bytes.
  std::vector<uint8_t> expected = {4, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 2, 2, 5, 7, 0x81, 1, 8};
  EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 19), expected);
  double back;
  std::memcpy(&back, &v[19], 8);
  EXPECT_EQ(back, 2.5);
}

TEST_F(TXLSMMUBlockManagerTest, RunsHoldAtMost127Cells) {
  for (int c = 0; c < 128; ++c) PutInt8(0, c, int8_t(c % 100));
  std::vector<uint8_t> v = Vector(0);
  EXPECT_EQ(v[12], 127);
  EXPECT_EQ(v[12 + 2 + 127], 1);  // new run header for the 128th cell
  EXPECT_EQ(v.size(), size_t(12 + 129 + 3));
  for (int c = 0; c < 128; ++c) EXPECT_EQ(ReadInt8(0, c), c % 100);
}

TEST_F(TXLSMMUBlockManagerTest, SkipBytesBeforeFirstCell) {
  struct {
    int col;
    // A set high bit marks a skip byte and the low seven bits hold the number of empty columns, at
    // most 127. Column 128 therefore needs 127 + 1, written 0xFF, 0x81.
    std::vector<uint8_t> skips;
  } cases[] = {{127, {0xFF}}, {254, {0xFF, 0xFF}}, {128, {0xFF, 0x81}}, {1, {0x81}}};
  int slot = 0;
  for (const auto& c : cases) {
    PutInt8(slot, c.col, 1);
    std::vector<uint8_t> v = Vector(slot);
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 12, v.begin() + 12 + long(c.skips.size())), c.skips) << c.col;
    EXPECT_EQ(v[12 + c.skips.size()], 1);
    EXPECT_EQ(ReadInt8(slot, c.col), 1);
    EXPECT_EQ(ReadInt8(slot, c.col - 1), -999);
    ++slot;
  }
}

TEST_F(TXLSMMUBlockManagerTest, WritingBeforeLastColumnRebuilds) {
  PutInt8(0, 2, 22);
  PutInt8(0, 0, 10);
  EXPECT_EQ(ReadInt8(0, 0), 10);
  EXPECT_EQ(ReadInt8(0, 1), -999);
  EXPECT_EQ(ReadInt8(0, 2), 22);
  EXPECT_EQ(Vector(0), (std::vector<uint8_t>{3, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 1, 2, 10, 0x81, 1, 2, 22}));
  // Replacing keeps one cell per column.
  PutInt8(0, 2, 33);
  PutInt8(0, 0, 11);
  EXPECT_EQ(ReadInt8(0, 0), 11);
  EXPECT_EQ(ReadInt8(0, 2), 33);
  EXPECT_EQ(MMURead16(bm.GetVector(0)), 3);
  PutInt8(0, 1, 12);
  // Filling column 1 removes the skip byte and joins the neighbours: two header bytes and three
  // values.
  EXPECT_EQ(Vector(0).size(), size_t(12 + 2 + 3));  // one run of three
}

TEST_F(TXLSMMUBlockManagerTest, VariableCellBeforeLongGapRebuilds) {
  PutInt8(0, 0, 1);
  PutInt8(0, 128, 2);  // empty stretch of exactly 127 columns
  // Column 64 cuts the gap of columns 1 to 127 into two gaps of 63. The returned pointer starts
  // with the 16-bit length, so the text goes two bytes further on.
  uint8_t* p = bm.InsertVarCell(0, 64, 20, 5);
  EXPECT_EQ(MMURead16(p), 5);
  std::memcpy(p + 2, "hello", 5);
  uint8_t t = 0;
  uint8_t* f = bm.FindCell(0, 64, t);
  ASSERT_NE(f, nullptr);
  // The type of a variable cell comes back with the high bit set.
  EXPECT_EQ(t, 20 | 0x80);
  EXPECT_EQ(std::memcmp(f + 2, "hello", 5), 0);
  EXPECT_EQ(ReadInt8(0, 128), 2);
  EXPECT_EQ(ReadInt8(0, 0), 1);
  EXPECT_EQ(ReadInt8(0, 63), -999);
  EXPECT_EQ(ReadInt8(0, 65), -999);
}

TEST_F(TXLSMMUBlockManagerTest, RowRecordWithoutCells) {
  uint8_t* rec = bm.AddRow(5);
  rec[0] = 1;  // hidden
  uint8_t* v = bm.GetVector(5);
  EXPECT_EQ(MMURead16(v), 0);
  EXPECT_EQ(TXLSMMUBlockManager::VectorSize(v), 12);
  EXPECT_EQ(bm.Vectors().FirstCol(), -1);
  PutInt8(5, 3, 9);
  // The record byte was written before the row had cells, so inserting must carry the record
  // along.
  EXPECT_EQ(bm.GetRow(5)[0], 1);
  EXPECT_EQ(ReadInt8(5, 3), 9);
  EXPECT_EQ(bm.GetRow(6), nullptr);
}

TEST_F(TXLSMMUBlockManagerTest, RowsKeepTheirCellsInAnyOrder) {
  const int slots[] = {7, 3, 200, 0, 3, 7, 255, 0};
  for (int round = 0; round < 20; ++round)
    for (int k = 0; k < 8; ++k) PutInt8(slots[k], round * 3 + (k % 2), int8_t(slots[k] % 100 + round));
  for (int round = 0; round < 20; ++round)
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ReadInt8(slots[k], round * 3 + (k % 2)), slots[k] % 100 + round);
  int32_t r1, r2, c1, c2;
  bm.CalcArea(r1, r2, c1, c2);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(r2, 255);
  EXPECT_EQ(c1, 0);
  // The last round writes column 19 * 3 + 1 = 58.
  EXPECT_EQ(c2, 58);
  int slot = 4;
  // The slot is both start and result: the search from 4 moves it to 7.
  ASSERT_NE(bm.NextRowWithVector(slot), nullptr);
  EXPECT_EQ(slot, 7);
  slot = 201;
  bm.NextRowWithVector(slot);
  EXPECT_EQ(slot, 255);
}

TEST_F(TXLSMMUBlockManagerTest, FindCellFromSkipsGaps) {
  PutInt8(0, 2, 1);
  PutInt8(0, 300, 2);
  // Vectors() works on the selected row, so the row is chosen first.
  bm.SelectRow(0);
  int32_t col = 3;
  uint8_t t = 0;
  ASSERT_NE(bm.Vectors().FindCellFrom(col, t), nullptr);
  EXPECT_EQ(col, 300);
  col = 301;
  EXPECT_EQ(bm.Vectors().FindCellFrom(col, t), nullptr);
  EXPECT_EQ(bm.Vectors().FirstCol(), 2);
  EXPECT_EQ(bm.Vectors().LastCol(), 300);
}

TEST_F(TXLSMMUBlockManagerTest, ColumnsOutsideStoreAreRefused) {
  EXPECT_THROW(bm.InsertCell(0, -1, 2), std::exception);
  EXPECT_THROW(bm.InsertCell(0, XLS_MMU_MAX_COLUMNS, 2), std::exception);
  EXPECT_THROW(bm.InsertCell(0, 0, 0x55), std::exception);
  EXPECT_THROW(bm.SelectRow(256), std::exception);
}

}  // namespace
}  // namespace lds
