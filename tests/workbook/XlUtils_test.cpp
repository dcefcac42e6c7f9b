/*
 * Checks the helpers that turn cell references, areas, error codes and colours into text or
 * numbers and back. Indexes are zero-based in code and one-based in reference texts, and the
 * limits are 16384 columns and 1048576 rows. Many tests run a table of cases, and the reference
 * test sends each case both ways.
 */
#include "workbook/XlUtils.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

TEST(XlUtils, ColRowToRefStr) {
  struct {
    int32_t col, row;
    const char* text;
  } cases[] = {{0, 0, "A1"},    {25, 0, "Z1"},    {26, 0, "AA1"},
               {701, 0, "ZZ1"}, {702, 0, "AAA1"}, {16383, 1048575, "XFD1048576"},
               {27, 9, "AB10"}};
  // Column letters have no zero digit: 26 one-letter and 676 two-letter names fill 0 to 701, so ZZ
  // is 701 and AAA is 702.
  for (const auto& c : cases) {
    EXPECT_EQ(ColRowToRefStr(c.col, c.row), c.text);
    int32_t col = -1, row = -1;
    EXPECT_TRUE(RefStrToColRow(c.text, col, row)) << c.text;
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, c.row);
  }
  EXPECT_EQ(ColRowToRefStrAbs(2, 4, true, true), "$C$5");
  // The top bit of a packed value marks it absolute: bit 15 for the column, bit 31 for the row.
  // The rest is the index, so 0x8000 | 1 is $B.
  EXPECT_EQ(AreaToRefStrPacked(0x8000 | 1, 0x80000000u | 1, 2, 3), "$B$2:C4");
}

TEST(XlUtils, RefStrToColRowAbs) {
  int32_t col = 0, row = 0;
  bool ca = false, ra = false;
  ASSERT_TRUE(RefStrToColRowAbs("$A$1", col, row, ca, ra));
  EXPECT_TRUE(ca && ra);
  EXPECT_EQ(col, 0);
  ASSERT_TRUE(RefStrToColRowAbs("B$3", col, row, ca, ra));
  EXPECT_FALSE(ca);
  EXPECT_TRUE(ra);
  // Bad text is rejected without an exception, also when it has no digits.
  EXPECT_FALSE(RefStrToColRowAbs("AB", col, row, ca, ra));
}

TEST(XlUtils, BadReferencesAreRejected) {
  // XFE1 and A1048577 lie one step past the last column and row. The long texts would overflow a
  // 32-bit index if it were built up unchecked.
  const char* bad[] = {"a1",
                       "xA1",
                       "XFE1",
                       "A1048577",
                       "A0",
                       "",
                       "1",
                       "$",
                       "A$$1",
                       "A-1",
                       "1A",
                       " A1",
                       "ZZZZZZZZZZZZZZZZZZZZZZZZZZ1",
                       "A99999999999999999999"};
  for (const char* t : bad) {
    // 77 is a marker: it shows that a rejected text leaves col as it was.
    int32_t col = 77, row = 77;
    EXPECT_FALSE(RefStrToColRow(t, col, row)) << t;
    EXPECT_EQ(col, 77) << t;
  }
}

TEST(XlUtils, AreaTexts) {
  int32_t c1, r1, c2, r2;
  // Whole columns are given the full row range, and whole rows below get the full column range.
  ASSERT_TRUE(AreaStrToColRows("A:C", c1, r1, c2, r2));
  EXPECT_EQ(c1, 0);
  EXPECT_EQ(c2, 2);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(r2, 1048575);
  ASSERT_TRUE(AreaStrToColRows("3:5", c1, r1, c2, r2));
  EXPECT_EQ(r1, 2);
  EXPECT_EQ(r2, 4);
  EXPECT_EQ(c1, 0);
  EXPECT_EQ(c2, 16383);
  EXPECT_FALSE(AreaStrToColRows("C:A", c1, r1, c2, r2));
  EXPECT_FALSE(AreaStrToColRows("5:3", c1, r1, c2, r2));
  ASSERT_TRUE(AreaStrToColRows("Sheet1!B2:$C$3", c1, r1, c2, r2));
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(r2, 2);
  ASSERT_TRUE(AreaStrToColRows("D4", c1, r1, c2, r2));
  EXPECT_EQ(c1, 3);
  EXPECT_EQ(c2, 3);
  EXPECT_FALSE(AreaStrToColRows("A1:", c1, r1, c2, r2));

  bool a, b, c, d;
  // Unlike AreaStrToColRows, which took "D4" above, this variant insists on both corners.
  EXPECT_FALSE(AreaStrToColRowsAbs("A1", c1, r1, c2, r2, a, b, c, d));
  ASSERT_TRUE(AreaStrToColRowsAbs("$A1:B$2", c1, r1, c2, r2, a, b, c, d));
  // The flags come in the order column, row, column, row, so $A1:B$2 sets the first and the last.
  EXPECT_TRUE(a && !b && !c && d);

  TXLSCellArea area;
  AreaStrToCellArea("", area);
  EXPECT_EQ(area, TXLSCellArea{});
  AreaStrToCellArea("B3", area);
  EXPECT_EQ(area, CellAreaFromCoords(1, 2, 1, 2));
  EXPECT_EQ(CellAreaToAreaStr(area), "B3");
  EXPECT_EQ(CellAreaToAreaStr(CellAreaFromCoords(0, 0, 1, 1)), "A1:B2");
  EXPECT_EQ(CellAreaToAreaStr(TXLSCellArea{}), "");
  EXPECT_TRUE(ValidArea(0, 0, 16383, 1048575));
  EXPECT_FALSE(ValidColRow(16384, 0));
}

TEST(XlUtils, CellErrorTexts) {
  EXPECT_EQ(ErrorStrToCellError("#DIV/0!"), errDiv0);
  EXPECT_EQ(ErrorStrToCellError("#div/0!"), errUnknown);
  EXPECT_EQ(CellErrorToErrorStr(errNA), "#N/A");
  // The 0x80 bit is ignored when the text is looked up.
  EXPECT_EQ(CellErrorToErrorStr(0x80 | errRef), "#REF!");
  EXPECT_EQ(CellErrorToErrorStr(9), "_ERROR_ERROR_");
}

TEST(XlUtils, ColourResolution) {
  TXlPalette pal;
  // Each workbook's palette starts with every default entry.
  const int32_t basics[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CalcXlColorRGB(IndexToXlColor(i, pal), pal), basics[i]) << i;
  EXPECT_EQ(pal.Get(22), 0xC0C0C0);
  TXlColor c65 = IndexToXlColor(65, pal);
  EXPECT_EQ(c65.Index, 64);
  EXPECT_EQ(c65.RGB, XLS_PALETTE_NOCOLOR);
  pal.Set(2, 0x123456);
  EXPECT_EQ(CalcXlColorRGB(IndexToXlColor(2, pal), pal), 0x123456);

  // The source has red in the high byte and the result has it in the low one. The top byte is
  // dropped and 112233 turns into 332211.
  EXPECT_EQ(CalcXlColorRGB(RGBToXlColor(0xFF112233u), pal), 0x332211);
  EXPECT_EQ(CalcXlColorRGB(AutoXlColor(0x777777), pal), 0);

  int32_t plain = CalcXlColorRGB(ThemeXlColor(cscAccent1, 0), pal);
  EXPECT_EQ(plain, 0xBD814F);
  auto lum = [](int32_t rgb) {
    int h, l, s;
    RGBToHLS(rgb, h, l, s);
    return l;
  };
  // Lightness is compared and not exact colours: a positive tint must lighten, a negative one
  // darken.
  EXPECT_GT(lum(CalcXlColorRGB(ThemeXlColor(cscAccent1, 0.4), pal)), lum(plain));
  EXPECT_LT(lum(CalcXlColorRGB(ThemeXlColor(cscAccent1, -0.25), pal)), lum(plain));
}

TEST(XlUtils, HLSRoundTripOfGreys) {
  int h, l, s;
  RGBToHLS(0x808080, h, l, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(HLSToRGB(h, l, s), 0x808080);
  RGBToHLS(0x0000FF, h, l, s);  // pure red
  EXPECT_EQ(h, 0);
  // The HLS values are integers, so rounding is allowed for with bounds instead of equality.
  EXPECT_GE(HLSToRGB(h, l, s) & 0xFF, 0xF0);
  EXPECT_LE((HLSToRGB(h, l, s) >> 8) & 0xFF, 0x08);
}

TEST(XlUtils, ColourEqualityAndHash) {
  // The tints differ by 0.00005, which counts as equal; a difference of 0.1 does not.
  TXlColor a = ThemeXlColor(cscDk1, 0.5), b = ThemeXlColor(cscDk1, 0.50005);
  EXPECT_TRUE(XlColorEqual(a, b));
  EXPECT_FALSE(XlColorEqual(a, ThemeXlColor(cscDk1, 0.6)));
  TXlColor u;
  u.ColorType = xcUnassigned;
  // An unassigned colour does not even equal itself.
  EXPECT_FALSE(XlColorEqual(u, u));
  EXPECT_TRUE(XlColorEqual(AutoXlColor(1), AutoXlColor(2)));
  // Automatic colours are equal whatever their value, so the hash must not depend on it: 5 still
  // gives 1.
  EXPECT_EQ(XlColorHash(AutoXlColor(5)), 1);
  EXPECT_EQ(XlColorHash(RGBToXlColor(10)), 12);
}

TEST(XlUtils, PtgToRefClass) {
  // Bits 5 and 6 hold the class. 0x44 and 0x64 share the low part 0x04 and both become 0x24, while
  // 0x90 passes through unchanged.
  EXPECT_EQ(PtgToRefClass(0x44), 0x24);
  EXPECT_EQ(PtgToRefClass(0x64), 0x24);
  EXPECT_EQ(PtgToRefClass(0x24), 0x24);
  EXPECT_EQ(PtgToRefClass(0x90), 0x90);
}

}  // namespace
}  // namespace lds
