/*
 * Checks the style sheet model: its defaults, the growth of the number format list, comparison of
 * fonts and fills, and the removal of unused entries. The removal tests fill the lists, count uses
 * through XFEditor, call BeforeWrite and then look at what is left. XFs point at their fonts and
 * fills directly, while entries also carry an Index, so both have to agree with the lists after
 * entries go. Uses must be counted before BeforeWrite, because it decides by them which XFs stay.
 */
#include "workbook/XlDataStyleSheet.h"

#include <gtest/gtest.h>

#include "workbook/XlDataSST.h"

namespace lds {
namespace {

TEST(TXlDataStyleSheet, NewSheetDefaults) {
  TXlDataStyleSheet ss;
  EXPECT_EQ(ss.NumFmts.Count(), 50);
  EXPECT_EQ(ss.NumFmts[0]->GetValue(), "");
  EXPECT_EQ(ss.NumFmts[15]->GetValue(), "d-mmm-y");
  EXPECT_EQ(ss.NumFmts[21]->GetValue(), "h:mm:SS");
  EXPECT_EQ(ss.NumFmts[48]->GetValue(), "# #0.0E+0");
  EXPECT_EQ(ss.NumFmts[13]->GetValue(), "# ?\?/?\?");
  EXPECT_EQ(ss.NumFmts.GetDefaultCount(), 50);
  ASSERT_EQ(ss.Fonts.Count(), 1);
  TXlFont* f = ss.Fonts.GetDefaultFont();
  EXPECT_EQ(f->GetName(), "Calibri");
  EXPECT_EQ(f->GetSize(), 11);
  EXPECT_EQ(f->GetScheme(), 2);
  EXPECT_EQ(f->GetColor().ColorType, xcTheme);
  EXPECT_EQ(f->GetColor().Index, cscDk1);
  ASSERT_EQ(ss.Fills.Count(), 2);
  EXPECT_EQ(ss.Fills[1]->PatternType, efpGray125);
  EXPECT_EQ(ss.Borders.Count(), 1);
  ASSERT_EQ(ss.XFs.Count(), 1);
  EXPECT_EQ(ss.XFs[0]->GetFont(), f);
  EXPECT_EQ(ss.XFs[0]->GetFill(), ss.Fills[0]);
  EXPECT_EQ(ss.XFs[0]->GetProtection(), 1);
  EXPECT_EQ(ss.StyleXFs.Count(), 1);
  ASSERT_EQ(ss.CellStyles.Count(), 1);
  EXPECT_EQ(ss.CellStyles[0]->Name, "Normal");
  EXPECT_EQ(ss.DXFs.Count(), 0);
  EXPECT_EQ(ss.TableStyles.Count(), 0);
  EXPECT_EQ(ss.MRUColors.Count(), 0);
  EXPECT_EQ(ss.Fonts.DefaultDigitWidth(), 7);
}

TEST(TXlNumberFormats, SetNumFmtGrowsWithTrailingEmptyEntry) {
  TXlDataStyleSheet ss;
  ss.NumFmts.SetNumFmt("0.000", 50);
  // Writing id 50 fills slot 50 and leaves an empty entry at 51, so the count is the id plus 2. Id
  // 60 gives 62 in the same way.
  EXPECT_EQ(ss.NumFmts.Count(), 52);
  EXPECT_EQ(ss.NumFmts[50]->GetValue(), "0.000");
  EXPECT_EQ(ss.NumFmts[51]->GetValue(), "");
  EXPECT_TRUE(ss.NumFmts[50]->IsCustom());
  TXlDataStyleSheet s2;
  s2.NumFmts.SetNumFmt("x", 60);
  EXPECT_EQ(s2.NumFmts.Count(), 62);
}

TEST(TXlNumberFormats, HugeIdIsRefusedWithWarning) {
  TXLSErrorManager errors;
  TXlDataStyleSheet ss(&errors);
  ss.NumFmts.SetNumFmt("0.0", 65536);
  ss.NumFmts.SetNumFmt("0.0", -1);
  EXPECT_EQ(ss.NumFmts.Count(), 50);
  EXPECT_EQ(errors.WarningCount(), 2);
  // The highest accepted id is 65535, which with the trailing empty entry makes 65537. The two
  // refused ids leave the list at 50 and cost one warning apiece.
  ss.NumFmts.SetNumFmt("0.0", 65535);
  EXPECT_EQ(ss.NumFmts.Count(), 65537);
}

TEST(TXlNumberFormat, IsCustom) {
  TXlDataStyleSheet ss;
  ss.NumFmts.SetNumFmt("m/d/yy", 14);
  EXPECT_FALSE(ss.NumFmts[14]->IsCustom());
  // Setting the entry marks the built-in as replaced even though m/d/yy does not make it custom; a
  // different text such as yyyy-mm-dd does.
  EXPECT_TRUE(ss.NumFmts[14]->BuiltInReplaced);
  ss.NumFmts.SetNumFmt("yyyy-mm-dd", 14);
  EXPECT_TRUE(ss.NumFmts[14]->IsCustom());
  EXPECT_FALSE(ss.NumFmts[5]->IsCustom());
}

TEST(TXlFont, EqualityAndHash) {
  TXlFont a, b;
  a.SetName("Arial");
  b.SetName("ARIAL");
  a.SetSize(11);
  b.SetSize(11);
  // Font names compare without regard to case, but a size difference of 0.0001 is enough to make
  // two fonts unequal.
  EXPECT_TRUE(a.Equal(b));
  b.SetSize(11.0001);
  EXPECT_FALSE(a.Equal(b));
  int32_t h = a.GetHash();
  a.SetCharset(1);
  // The hash is cached, so a setter has to mark it invalid or GetHash would return the old value.
  // Here the charset going to 1 raises the hash by 1.
  EXPECT_FALSE(a.HashValid);
  EXPECT_EQ(a.GetHash(), h + 1);
}

TEST(TXlFonts, CommentFontIsFoundAgain) {
  TXlDataStyleSheet ss;
  TXlFont* f1 = ss.Fonts.AddCommentFont(false);
  TXlFont* f2 = ss.Fonts.AddCommentFont(false);
  EXPECT_EQ(f1, f2);
  EXPECT_TRUE(f1->Default);
  // The second call returned the font added by the first, so only one joins the default font.
  EXPECT_EQ(ss.Fonts.Count(), 2);
  EXPECT_NE(ss.Fonts.AddCommentFont(true), f1);
}

TEST(TXlFont, LogFontFaceNameIsCut) {
  TXlFont f;
  f.SetName(std::string(40, 'N'));
  f.SetSize(10.5);
  f.SetStyle(FontStyleBit(xfsBold) | FontStyleBit(xfsItalic));
  f.SetUnderline(xulSingle);
  f.SetColor(RGBToXlColor(0xFF0000FFu));
  TXlLogFont lf;
  int32_t rgb = 0;
  TXlPalette pal;
  f.CopyToLogFont(lf, rgb, pal);
  // Height is in twentieths of a point: 10.5 * 20 = 210.
  EXPECT_EQ(lf.Height, 210);
  EXPECT_EQ(lf.Weight, 700);
  EXPECT_TRUE(lf.Italic);
  EXPECT_TRUE(lf.Underline);
  EXPECT_EQ(lf.FaceName[30], u'N');
  // The face name has room for 32 characters, so 31 of the 40 are kept and the last place holds
  // the terminator.
  EXPECT_EQ(lf.FaceName[31], 0);
  EXPECT_EQ(rgb, 0xFF0000);
}

TEST(TXlDXF, PartsAreSetOnce) {
  TXlDXF d;
  d.AddFont();
  EXPECT_THROW(d.AddFont(), Exception);
  d.AddFill();
  EXPECT_THROW(d.AddFill(), Exception);
  // DXFs do not support comparison: Equal throws even when given the object itself.
  EXPECT_THROW(d.Equal(d), Exception);
}

TEST(TXlXF, OwnParentIsDropped) {
  TXlDataStyleSheet ss;
  TXlXF* xf = ss.XFs.Add();
  // An XF that was its own parent would make a walk up the parents endless, so the setter stores
  // null instead.
  xf->SetStyleXF(xf);
  EXPECT_EQ(xf->GetStyleXF(), nullptr);
  xf->SetStyleXF(ss.StyleXFs[0]);
  EXPECT_EQ(xf->GetStyleXF(), ss.StyleXFs[0]);
}

TEST(TXlCellStyles, FindIgnoresCase) {
  TXlDataStyleSheet ss;
  EXPECT_EQ(ss.CellStyles.Find("normal"), ss.CellStyles[0]);
  TXlCellStyle* s = ss.CellStyles.FindOrAdd("Good");
  EXPECT_EQ(ss.CellStyles.FindOrAdd("GOOD"), s);
  EXPECT_EQ(ss.CellStyles.Count(), 2);
}

// Adds an XF with its own font, based on XF 0.
TXlXF* AddXFWithFont(TXlDataStyleSheet& ss, const char* fontName) {
  TXlXF* xf = ss.XFs.Add();
  // Assign comes before SetFont so that nothing copied from XF 0 can replace the new font.
  xf->Assign(*ss.XFs[0]);
  TXlFont* f = ss.Fonts.Add();
  f->SetName(fontName);
  xf->SetFont(f);
  return xf;
}

TEST(TXlXFEditor, DefaultsSurviveCompaction) {
  TXlDataStyleSheet ss;
  for (int i = 0; i < 1000; ++i) ss.XFEditor->UseXFIndex(0);
  ss.BeforeWrite();
  EXPECT_EQ(ss.XFs.Count(), 1);
  EXPECT_EQ(ss.Fonts.Count(), 1);
  // The second default fill stays although XF 0 points at the first.
  EXPECT_EQ(ss.Fills.Count(), 2);
  EXPECT_EQ(ss.Borders.Count(), 1);
  EXPECT_EQ(ss.XFs[0]->Usage, 1000);
  // The 1000 uses of the XF are counted for its font as well.
  EXPECT_EQ(ss.Fonts[0]->Usage, 1000);
}

TEST(TXlXFEditor, CompactionDropsTrailingAndClearsInnerSlots) {
  TXlDataStyleSheet ss;
  ss.XFs.Add()->Assign(*ss.XFs[0]);
  ss.XFs.Add()->Assign(*ss.XFs[0]);
  ss.XFEditor->UseXFIndex(1);
  ss.BeforeWrite();
  // Of XFs 0 to 2 only 1 is used: the unused one at the end is dropped, while XF 0 stays without
  // any use.
  EXPECT_EQ(ss.XFs.Count(), 2);

  TXlDataStyleSheet s2;
  for (int i = 0; i < 3; ++i) s2.XFs.Add()->Assign(*s2.XFs[0]);
  s2.XFEditor->UseXFIndex(3);
  s2.BeforeWrite();
  ASSERT_EQ(s2.XFs.Count(), 4);
  // Unused XFs before a used one become null instead of closing the gap, so XF 3 keeps its number
  // and indexes held elsewhere stay right. Code that walks the list must expect null entries.
  EXPECT_EQ(s2.XFs[1], nullptr);
  EXPECT_EQ(s2.XFs[2], nullptr);
  EXPECT_EQ(s2.XFs[3]->Index, 3);
}

TEST(TXlXFEditor, UnusedFontGoesUnlessLast) {
  TXlDataStyleSheet ss;
  AddXFWithFont(ss, "Unused");  // XF 1, never used
  TXlXF* used = AddXFWithFont(ss, "Used");
  ss.XFEditor->UseXF(used);
  ss.BeforeWrite();
  ASSERT_EQ(ss.Fonts.Count(), 2);
  // Unlike XFs, fonts move up: "Used" goes from 2 to 1, its Index follows, and the XF still
  // reaches it by pointer.
  EXPECT_EQ(ss.Fonts[1]->GetName(), "Used");
  EXPECT_EQ(ss.Fonts[1]->Index, 1);
  EXPECT_EQ(ss.XFs[2]->GetFont(), ss.Fonts[1]);

  TXlDataStyleSheet s2;
  AddXFWithFont(s2, "OnlyUnused");
  s2.BeforeWrite();
  EXPECT_EQ(s2.Fonts.Count(), 2);  // the last font of the list always stays
  EXPECT_EQ(s2.XFs.Count(), 1);
}

TEST(TXlXFEditor, FontOfStyleXFIsNotCompactedAway) {
  TXlDataStyleSheet ss;
  TXlFont* f = ss.Fonts.Add();
  f->SetName("StyleFont");
  ss.StyleXFs[0]->SetFont(f);
  ss.Fonts.Add()->SetName("Spare");
  ss.Fonts.Add()->SetName("Last");
  ss.BeforeWrite();
  EXPECT_EQ(ss.StyleXFs[0]->GetFont(), f);
  // Of four fonts only "Spare" goes. "StyleFont" is held by a style XF and "Last" by being at the
  // end.
  EXPECT_EQ(ss.Fonts.Count(), 3);
  EXPECT_EQ(ss.Fonts[1], f);
}

TEST(TXlXFEditor, ReleasingRichStringRemovesItsFont) {
  TXlDataStyleSheet ss;
  TXlDataSST sst(&ss);
  TXlFont* f = ss.Fonts.Add();
  f->SetName("Run font");
  std::vector<TXlFontRun> runs{{0, f}};
  // The runs are counted as users first; releasing the last reference to the string gives that use
  // back, and the font goes at once, without BeforeWrite.
  ss.XFEditor->UseFontRuns(runs);
  int32_t i = sst.AppendRichString("rich", runs);
  sst.AddRef(i);
  sst.Release(i);
  EXPECT_EQ(ss.Fonts.Count(), 1);
}

TEST(TXlXFEditor, FontStillUsedByXFIsNotFreed) {
  TXlDataStyleSheet ss;
  TXlXF* xf = AddXFWithFont(ss, "Shared");
  TXlFont* f = xf->GetFont();
  std::vector<TXlFontRun> runs{{0, f}};
  ss.XFEditor->UseFontRuns(runs);
  ss.XFEditor->ReleaseFontRuns(runs);
  // The runs have given back their use, but the XF still points at the font, so freeing it would
  // leave a dangling pointer.
  EXPECT_EQ(ss.Fonts.Count(), 2);
  EXPECT_EQ(xf->GetFont()->GetName(), "Shared");
}

TEST(TXlXFEditor, UseFontNeedsAListedFont) {
  TXlDataStyleSheet ss;
  TXlFont probe;
  probe.Assign(*ss.Fonts[0]);
  // The probe only describes the font: UseFont returns the equal one from the list, and throws
  // instead of adding when there is none.
  EXPECT_EQ(ss.XFEditor->UseFont(probe), ss.Fonts[0]);
  probe.SetName("Nowhere");
  EXPECT_THROW(ss.XFEditor->UseFont(probe), Exception);
}

TEST(TXlDataStyleSheet, UpdateIndexColorsFollowsPalette) {
  TXlDataStyleSheet ss;
  TXlFill* f = ss.Fills[0];
  f->FgColor = IndexToXlColor(10, ss.Palette);
  ss.Palette.Set(10, 0x010203);
  // The fill colour holds its own RGB value beside the palette index, so a palette change needs
  // this call to reach it.
  ss.UpdateIndexColors();
  EXPECT_EQ(f->FgColor.RGB, 0x010203);
}

TEST(TXlFill, EqualityAndAssign) {
  TXlFill a, b;
  a.PatternType = efpSolid;
  a.FgColor = RGBToXlColor(0xFF00FF00u);
  b.Assign(a);
  EXPECT_TRUE(a.Equal(b));
  b.SetIsGradient(true);
  EXPECT_FALSE(a.Equal(b));
  a.SetIsGradient(true);
  // Both fills are gradients by now, so this single stop is what sets them apart until Assign
  // copies it.
  a.Gradient->Stops.push_back({AutoXlColor(0), 0.5});
  EXPECT_FALSE(a.Equal(b));
  b.Assign(a);
  EXPECT_TRUE(a.Equal(b));
}

}  // namespace
}  // namespace lds
