/*
 * Tests the store that keeps a sheet's cells in compact encodings, along with the style sheet and
 * string table whose use counts it maintains. A test writes a cell with a Store or Set call, looks
 * it up to get a cursor, and reads type, value and style through that cursor. Formulas pass
 * through one helper object reached from the store: its fields are filled, StoreFormula writes
 * them at its Col and Row, and LoadFormula fills them again. The last test runs random operations
 * against a plain map and compares the two.
 */
#include "workbook/XLSCellMMU.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <variant>

#include "core/WideText.h"

namespace lds {
namespace {

class TXLSCellMMUTest : public ::testing::Test {
protected:
  // Styles 1 to 3 are copies of style 0, told apart by index and usage count; an index without a
  // style, such as 99, is refused.
  TXLSCellMMUTest() {
    for (int i = 0; i < 3; ++i) styles.XFs.Add()->Assign(*styles.XFs[0]);  // XFs 1..3
  }
  TXLSCellCursor Find(int col, int row) {
    TXLSCellCursor c;
    store.FindCell(col, row, c);
    return c;
  }
  // The declaration order matters: members are built from top to bottom and destroyed in reverse,
  // so the store goes before the tables it points to.
  TXLSErrorManager errors;
  TXlDataStyleSheet styles{&errors};
  TXlDataSST sst{&styles, &errors};
  TXLSCellMMU store{0, &styles, &sst, &errors};
};

// Comparing bits tells -0.0 from 0 and lets a NaN equal itself, which == on doubles cannot do.
uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

TEST_F(TXLSCellMMUTest, NumberEncodings) {
  // A number is packed only when it reads back exactly: 1.5 is kept as 150 with a scale of 100,
  // and 3.1416 as 31416 with a scale of 10000. 25000000.5 times 100 is 2500000050, above the
  // signed 32-bit limit, and 0.00005 times 10000 is 0.5, no whole number, so both stay doubles.
  // Zero and -0.5 stay doubles too.
  struct {
    double v;
    uint8_t type;
    int64_t stored;
  } cases[] = {{0, xsctDouble, 0},
               {-0.5, xsctDouble, 0},
               {1e-9, xsctDouble, 0},
               {127, xsctInt8, 127},
               {-128, xsctInt8, -128},
               {128, xsctInt16, 128},
               {32768, xsctInt32, 32768},
               {-2147483646, xsctInt32, -2147483646},
               {-2147483647, xsctDouble, 0},
               {1.5, xsctInt32x100, 150},
               {1.25, xsctInt32x100, 125},
               {2.5, xsctInt32x100, 250},
               {100000.25, xsctInt32x100, 10000025},
               {3.1416, xsctInt32x10000, 31416},
               {0.00005, xsctDouble, 0},
               {25000000.5, xsctDouble, 0},
               {-0.0, xsctDouble, 0},
               {0.1 + 0.2, xsctDouble, 0},
               {1 + 1e-13, xsctDouble, 0},
               {std::numeric_limits<double>::quiet_NaN(), xsctDouble, 0},
               {std::numeric_limits<double>::infinity(), xsctDouble, 0},
               {-std::numeric_limits<double>::infinity(), xsctDouble, 0},
               {1e300, xsctDouble, 0},
               {5e-324, xsctDouble, 0}};
  int row = 0;
  for (const auto& c : cases) {
    int64_t iv = 0;
    EXPECT_EQ(TXLSCellMMU::EncodeFloat(c.v, iv), c.type) << c.v;
    if (c.type != xsctDouble) {
      EXPECT_EQ(iv, c.stored) << c.v;
    }
    store.StoreFloat(0, row, c.v, 0);
    TXLSCellCursor cur = Find(0, row);
    ASSERT_TRUE(cur.Assigned());
    EXPECT_EQ(cur.Type, c.type);
    EXPECT_EQ(TXLSCellMMU::GetCellType(cur), xctFloat);
    // Every number reads back bit for bit.
    EXPECT_EQ(Bits(store.GetFloat(cur)), Bits(c.v)) << c.v;
    ++row;
  }
}

TEST_F(TXLSCellMMUTest, EveryCellTypeReadsBack) {
  store.StoreBlank(0, 0, 2);
  store.StoreBoolean(1, 0, true, 0);
  store.StoreBoolean(2, 0, false, 3);
  store.StoreError(3, 0, errDiv0, 1);
  store.StoreString(4, 0, "text", 0);
  store.StoreFloat(5, 0, 42.125, 2);
  TXLSCellCursor c = Find(0, 0);
  EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctBlank);
  EXPECT_EQ(store.GetStyle(c), 2);
  c = Find(1, 0);
  EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctBoolean);
  EXPECT_TRUE(store.GetBoolean(c));
  c = Find(2, 0);
  EXPECT_FALSE(store.GetBoolean(c));
  EXPECT_EQ(store.GetStyle(c), 3);
  c = Find(3, 0);
  EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctError);
  EXPECT_EQ(store.GetError(c), errDiv0);
  c = Find(4, 0);
  EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctString);
  EXPECT_EQ(store.GetString(c), "text");
  EXPECT_EQ(store.GetSSTIndex(c), 0);
  c = Find(5, 0);
  EXPECT_EQ(store.GetFloat(c), 42.125);
  EXPECT_EQ(store.GetStyle(c), 2);
  EXPECT_EQ(store.GetSSTIndex(c), -1);
  EXPECT_FALSE(Find(6, 0).Assigned());
  // Looking up an empty place, a row far below the data or a negative row is no error; an unknown
  // type code is one and throws.
  EXPECT_EQ(TXLSCellMMU::GetCellType(Find(6, 0)), xctNone);
  EXPECT_FALSE(Find(0, 5000).Assigned());
  EXPECT_FALSE(Find(0, -1).Assigned());
  EXPECT_THROW(TXLSCellMMU::GetCellType(uint8_t(13)), EXLSError);
}

TEST_F(TXLSCellMMUTest, StyleAndStringCountsStayExact) {
  store.StoreString(0, 0, "a", 1);
  store.StoreString(1, 0, "a", 1);
  EXPECT_EQ(sst.GetItems(0)->RefCount, 2);
  // XF 0 once for the new row record, XF 1 twice for the cells.
  EXPECT_EQ(styles.XFs[0]->Usage, 1);
  EXPECT_EQ(styles.XFs[1]->Usage, 2);
  // Set calls take the style before the value and Store calls after it; a style of 0 in a Set call
  // leaves the cell's present style alone.
  store.SetFloat(0, 0, 0, 7);  // keeps style 1, drops the string reference
  EXPECT_EQ(sst.GetItems(0)->RefCount, 1);
  EXPECT_EQ(styles.XFs[1]->Usage, 2);
  store.SetString(1, 0, 0, "b");
  EXPECT_EQ(sst.Count(), 1);  // "a" was freed, "b" took slot 0
  EXPECT_EQ(store.GetString(Find(1, 0)), "b");
  EXPECT_EQ(store.GetStyle(Find(1, 0)), 1);
  EXPECT_EQ(styles.XFs[1]->Usage, 2);
  TXLSCellCursor c = Find(1, 0);
  store.SetStyle(1, 0, 2, c);  // non-zero to non-zero: in place
  EXPECT_EQ(store.GetStyle(c), 2);
  EXPECT_EQ(styles.XFs[1]->Usage, 1);
  EXPECT_EQ(styles.XFs[2]->Usage, 1);
  // Style 0 is shown by the absence of the XLS_STYLED flag, so the entry changes its form; the
  // string's count must still be 1 after the rewrite.
  store.SetStyle(1, 0, 0, c);  // to zero: stored anew without the style flag
  EXPECT_EQ(c.Type & XLS_STYLED, 0);
  EXPECT_EQ(store.GetString(c), "b");
  EXPECT_EQ(sst.GetItems(0)->RefCount, 1);
  EXPECT_EQ(styles.XFs[2]->Usage, 0);
  EXPECT_THROW(store.StoreFloat(0, 1, 1, 99), EXLSError);  // no such format
}

TEST_F(TXLSCellMMUTest, StringIndexAbove16Bits) {
  // 65537 strings fill indexes 0 to 65536, and the last index is the first that needs more than 16
  // bits.
  for (int i = 0; i < 65537; ++i) sst.AppendString("s" + std::to_string(i));
  store.StoreStringSST(0, 0, 65536, 0);
  TXLSCellCursor c = Find(0, 0);
  EXPECT_EQ(c.Type, xsctSST32);
  EXPECT_EQ(store.GetString(c), "s65536");
  sst.RebuildHash();
  store.SetString(0, 0, 0, "s5");
  c = Find(0, 0);
  EXPECT_EQ(c.Type, xsctSST16);
  EXPECT_EQ(store.GetSSTIndex(c), 5);
  EXPECT_THROW(store.StoreStringSST(1, 0, 70000, 0), EXLSError);
  EXPECT_FALSE(Find(1, 0).Assigned());
}

TEST_F(TXLSCellMMUTest, FormulaRoundTrip) {
  TXLSFormulaHelper& f = store.Formula();
  f.Clear();
  f.Col = 3, f.Row = 2, f.Style = 1;
  // The literal is split because a hex escape takes in all hex digits that follow it, so the 1
  // would otherwise become part of the escape before it.
  f.SetFormula(
      "SUM(\xE2\x82\xAC"
      "1)");  // UTF-16 body
  f.SetStringResult("r\xC3\xA9sult");
  f.SetRefText("A1:B2");
  store.StoreFormula();
  TXLSCellCursor c = Find(3, 2);
  EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctStringFormula);
  EXPECT_EQ(store.GetFormulaText(c),
            "SUM(\xE2\x82\xAC"
            "1)");
  EXPECT_EQ(store.GetFormulaString(c), "r\xC3\xA9sult");
  EXPECT_EQ(store.GetStyle(c), 1);
  EXPECT_FALSE(store.IsFormulaCompiled(c));
  EXPECT_THROW(store.GetFormulaPtgs(c), EXLSError);
  store.LoadFormula(c);
  EXPECT_EQ(f.GetRefText(), "A1:B2");
  EXPECT_EQ(f.Col, 3);

  // The cached result changes kind from string to number, so the call also updates c to describe
  // the rewritten entry.
  store.SetFormulaFloat(c, 4.5);
  EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctFloatFormula);
  EXPECT_EQ(store.GetFormulaFloat(c), 4.5);
  EXPECT_EQ(store.GetFloat(c), 4.5);
  store.SetFormulaFloat(c, 5.5);  // in place
  EXPECT_EQ(store.GetFormulaFloat(Find(3, 2)), 5.5);
  EXPECT_EQ(styles.XFs[1]->Usage, 1);

  const uint8_t tokens[] = {0x1E, 0x05, 0x00};
  // Tokens replace the text; the formula then holds one form, and asking for the other throws.
  store.SetFormulaPtgs(3, 2, tokens, 3, c);
  EXPECT_TRUE(store.IsFormulaCompiled(c));
  auto t = store.GetFormulaPtgs(c);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], 0x1E);
  EXPECT_THROW(store.GetFormulaText(c), EXLSError);

  TXLSCellCursor plain = Find(9, 9);
  store.StoreFloat(0, 0, 1, 0);
  plain = Find(0, 0);
  EXPECT_THROW(store.SetFormulaFloat(plain, 1), EXLSError);
}

TEST_F(TXLSCellMMUTest, FormulaKindsAndChildren) {
  TXLSFormulaHelper& f = store.Formula();
  f.Clear();
  f.Col = 0, f.Row = 0;
  f.FormulaType = xcftArrayChild;
  f.ParentCol = 7, f.ParentRow = 70000;
  f.SetBooleanResult(true);
  store.StoreFormula();
  f.Clear();
  f.Col = 1, f.Row = 0;
  f.FormulaType = xcftDataTable;
  f.SetR1Text("C3");
  f.SetR2Text("D4");
  f.DTOptions = 3;
  f.SetErrorResult(errNA);
  store.StoreFormula();
  EXPECT_THROW(f.SetErrorResult(errUnknown), EXLSError);
  f.CachedKind = xctString;
  EXPECT_THROW(store.StoreFormula(), EXLSError);

  TXLSCellCursor c = Find(0, 0);
  EXPECT_TRUE(store.GetFormulaBoolean(c));
  // The helper still holds the second formula's fields, so the values checked next can only come
  // from the stored cell.
  store.LoadFormula(c);
  EXPECT_EQ(f.FormulaType, xcftArrayChild);
  EXPECT_EQ(f.ParentRow, 70000);
  c = Find(1, 0);
  EXPECT_EQ(store.GetFormulaError(c), errNA);
  store.LoadFormula(c);
  EXPECT_EQ(f.GetR1Text(), "C3");
  EXPECT_EQ(f.GetR2Text(), "D4");
  EXPECT_EQ(f.DTOptions, 3);
  EXPECT_EQ(f.GetErrorText(), "#N/A");
}

TEST_F(TXLSCellMMUTest, LongFormulaTextsNeverWrap) {
  TXLSFormulaHelper& f = store.Formula();
  f.Clear();
  f.Col = 0, f.Row = 0;
  f.SetFormula("A1");
  // 40000 characters are over the limit: the cached text is cut to more than 32700 but less than
  // XLS_MAX_TEXT_LENGTH, with a warning instead of an exception.
  f.SetStringResult(std::string(40000, 'x'));
  store.StoreFormula();
  EXPECT_EQ(errors.WarningCount(), 1);
  std::string cached = store.GetFormulaString(Find(0, 0));
  EXPECT_LT(cached.size(), size_t(XLS_MAX_TEXT_LENGTH));
  EXPECT_GT(cached.size(), 32700u);

  f.Clear();
  f.Col = 1, f.Row = 0;
  f.SetFormula(std::string(30000, 'y'));
  f.SetStringResult(Utf16Left(std::string(32000 * 3, 'z'), 32000));
  store.StoreFormula();  // cut further so the whole entry fits its 16-bit length
  TXLSCellCursor c = Find(1, 0);
  // When formula and result together are too long, the result gives way and the formula text stays
  // whole; a formula too long by itself throws, as the 70000 characters below do.
  EXPECT_EQ(store.GetFormulaText(c), std::string(30000, 'y'));
  EXPECT_LT(store.GetFormulaString(c).size(), 32000u);
  EXPECT_EQ(errors.WarningCount(), 2);

  f.Clear();
  f.Col = 2, f.Row = 0;
  f.SetFormula(std::string(70000, 'q'));
  EXPECT_THROW(store.StoreFormula(), EXLSError);
  EXPECT_FALSE(Find(2, 0).Assigned());
}

TEST_F(TXLSCellMMUTest, UsedArea) {
  EXPECT_EQ(store.CalcDimensions(), (TXLSCellArea{0, 0, 0, 0}));
  store.StoreFloat(4, 300, 1, 0);
  // The initialiser lists first row, last row, first column, last column, so column 4, row 300
  // gives 300, 300, 4, 4.
  EXPECT_EQ(store.CalcDimensions(), (TXLSCellArea{300, 300, 4, 4}));
  store.SetRowStyle(10, 1);
  store.StoreFloat(2, 700, 1, 0);
  // The styled row 10 has no cells, yet it extends the rows; the columns come from the cells and
  // stay 2 to 4.
  EXPECT_EQ(store.CalcDimensions(), (TXLSCellArea{10, 700, 2, 4}));
  EXPECT_EQ(store.LastRow(), 700);
  store.Clear();
  EXPECT_EQ(store.CalcDimensions(), (TXLSCellArea{0, 0, 0, 0}));
  EXPECT_EQ(store.LastRow(), -1);
}

TEST_F(TXLSCellMMUTest, RowRecords) {
  EXPECT_EQ(store.FindRow(5), nullptr);
  store.SetRowStyle(5, 2);
  uint8_t* rec = store.FindRow(5);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(MMURead16(rec + 1), 2);
  EXPECT_EQ(MMURead16(rec + 4), 300);
  EXPECT_EQ(styles.XFs[2]->Usage, 1);
  store.SetRowStyle(5, 3);
  EXPECT_EQ(styles.XFs[2]->Usage, 0);
  EXPECT_EQ(store.FindRow(100000), nullptr);
  // Asking for row 100000 returned null without adding a block for it.
  EXPECT_EQ(store.BlockCount(), 1);
}

TEST_F(TXLSCellMMUTest, IterationInRowOrder) {
  store.StoreFloat(7, 0, 2, 0);
  store.StoreFloat(0, 513, 3, 0);
  store.StoreFloat(5, 0, 1, 0);
  store.SetRowStyle(300, 1);  // a row record without cells
  store.BeginIterate(0);
  std::vector<std::pair<int, int>> seen;
  while (store.IterateNextCell()) {
    seen.emplace_back(store.IterRow(), store.IterCol());
    // The values 1, 2, 3 follow the expected reading order, not the storing order, so each must
    // equal the number of cells seen so far.
    EXPECT_EQ(store.GetFloat(store.IterCursor()), double(seen.size()));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 5}, {0, 7}, {513, 0}}));
  std::vector<int> rows;
  store.BeginIterate(0);
  // BeginIterate already stands on the first row, so a row is read before stepping, while cells
  // need a step first. Row 300 turns up here though it has no cells.
  do rows.push_back(store.IterRow());
  while (store.IterateNextRow());
  EXPECT_EQ(rows, (std::vector<int>{0, 300, 513}));
}

TEST_F(TXLSCellMMUTest, CellsOutsideTheSheetAreRefused) {
  EXPECT_THROW(store.StoreFloat(16384, 0, 1, 0), EXLSError);
  EXPECT_THROW(store.StoreFloat(0, 1048576, 1, 0), EXLSError);
  EXPECT_THROW(store.StoreString(-1, 0, "x", 0), EXLSError);
  EXPECT_EQ(sst.Count(), 0);
  store.StoreFloat(16383, 1048575, 1, 0);
  EXPECT_EQ(store.GetFloat(Find(16383, 1048575)), 1);
}

// A reference model of the sheet: every operation is applied to both and the store must agree.
using TModelValue = std::variant<double, std::string, bool, uint8_t>;

TEST_F(TXLSCellMMUTest, RandomOperationsAgreeWithReferenceModel) {
  std::mt19937 rng(12345);
  // The key is row then column, so the map's own order is the row-major order that iteration is
  // checked against.
  std::map<std::pair<int, int>, TModelValue> model;
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const double numbers[] = {0, 1, -1, 127, 128, 1.5, 3.1416, 0.1, 1e20, -2147483647, 65535.25, 1e-9};
  for (int op = 0; op < 20000; ++op) {
    // About three quarters of the rows fall in 0 to 39 and two thirds of the columns in 0 to 19,
    // so cells are often overwritten while others lie far apart.
    int row = pick(4) == 0 ? pick(2000) : pick(40);
    int col = pick(3) == 0 ? pick(600) : pick(20);
    auto key = std::make_pair(row, col);
    switch (pick(5)) {
      case 0: {
        double v = numbers[pick(12)] * (pick(2) ? 1 : 3.7);
        store.SetFloat(col, row, 0, v);
        model[key] = v;
        break;
      }
      case 1: {
        std::string s = "t" + std::to_string(pick(50));
        store.SetString(col, row, 0, s);
        model[key] = s;
        break;
      }
      case 2: {
        // The count is tested first because operator[] would add a missing key to the model.
        if (model.count(key) && std::holds_alternative<std::string>(model[key])) break;  // keep counts simple
        bool b = pick(2);
        store.StoreBoolean(col, row, b, 0);
        model[key] = b;
        break;
      }
      case 3: {
        if (model.count(key) && std::holds_alternative<std::string>(model[key])) break;
        uint8_t e = uint8_t(1 + pick(8));
        store.StoreError(col, row, TXlCellError(e), 0);
        model[key] = e;
        break;
      }
      default: {
        TXLSCellCursor c;
        bool found = store.FindCell(col, row, c);
        ASSERT_EQ(found, model.count(key) == 1) << row << "," << col;
      }
    }
  }
  // Every modelled cell reads back, and iteration sees exactly the model in row-major order.
  auto it = model.begin();
  store.BeginIterate(0);
  while (store.IterateNextCell()) {
    // Extra cells in the store end the test here, before the iterator is read; missing ones show
    // up after the loop.
    ASSERT_NE(it, model.end());
    ASSERT_EQ(store.IterRow(), it->first.first);
    ASSERT_EQ(store.IterCol(), it->first.second);
    const TXLSCellCursor& c = store.IterCursor();
    if (auto* d = std::get_if<double>(&it->second))
      ASSERT_EQ(Bits(store.GetFloat(c)), Bits(*d));
    else if (auto* s = std::get_if<std::string>(&it->second))
      ASSERT_EQ(store.GetString(c), *s);
    else if (auto* b = std::get_if<bool>(&it->second))
      ASSERT_EQ(store.GetBoolean(c), *b);
    else
      ASSERT_EQ(store.GetError(c), std::get<uint8_t>(it->second));
    ++it;
  }
  EXPECT_EQ(it, model.end());
  // String references equal the number of string cells.
  std::map<std::string, int> refs;
  for (const auto& [k, v] : model)
    if (auto* s = std::get_if<std::string>(&v)) ++refs[*s];
  for (int32_t i = 0; i < sst.Count(); ++i) {
    const TXlSSTEntry* e = sst.GetItems(i);
    if (e) {
      // For a text the model no longer has, refs gives 0, so a leftover count fails here.
      EXPECT_EQ(e->RefCount, refs[sst.GetItemText(i)]) << sst.GetItemText(i);
    }
  }
}

}  // namespace
}  // namespace lds
