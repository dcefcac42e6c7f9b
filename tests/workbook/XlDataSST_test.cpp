#include "workbook/XlDataSST.h"

#include <gtest/gtest.h>

#include "core/WideText.h"

namespace lds {
namespace {

class TXlDataSSTTest : public ::testing::Test {
protected:
  TXLSErrorManager errors;
  TXlDataStyleSheet styles{&errors};
  TXlDataSST sst{&styles, &errors};
};

TEST_F(TXlDataSSTTest, SameTextSameIndexWithCounts) {
  int32_t a = sst.AddString("alpha");
  sst.AddRef(a);
  int32_t b = sst.AddString("alpha");
  sst.AddRef(b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(sst.GetItems(a)->RefCount, 2);
  EXPECT_NE(sst.AddString("Alpha"), a);  // case-sensitive
}

TEST_F(TXlDataSSTTest, ReleasedMiddleSlotIsReused) {
  int32_t i0 = sst.AddString("a"), i1 = sst.AddString("b"), i2 = sst.AddString("c");
  for (int32_t i : {i0, i1, i2}) sst.AddRef(i);
  sst.Release(i1);
  EXPECT_EQ(sst.GetItems(i1), nullptr);
  EXPECT_EQ(sst.Count(), 3);
  EXPECT_EQ(sst.FreeSlots(), 1);
  EXPECT_EQ(sst.AddString("d"), i1);
  EXPECT_EQ(sst.Count(), 3);
  EXPECT_EQ(sst.FreeSlots(), 0);
  // Releasing the last entry shortens the table.
  sst.Release(i2);
  EXPECT_EQ(sst.Count(), 2);
  EXPECT_EQ(sst.FreeSlots(), 0);
  // The released text is no longer found.
  EXPECT_EQ(sst.AddString("c"), 2);
}

TEST_F(TXlDataSSTTest, IndexesAndCountsOutOfRangeFail) {
  int32_t i = sst.AddString("x");
  EXPECT_THROW(sst.AddRef(-1), EXLSError);
  EXPECT_THROW(sst.AddRef(5), EXLSError);
  EXPECT_THROW(sst.Release(5), EXLSError);
  EXPECT_THROW(sst.GetItemText(1), EXLSError);
  EXPECT_THROW(sst.Release(i), EXLSError);  // no reference was ever added
  sst.AddRef(i);
  sst.Release(i);
  EXPECT_EQ(sst.Count(), 0);
  EXPECT_THROW(sst.AddRef(i), EXLSError);
}

TEST_F(TXlDataSSTTest, FreedSlotRefusesReferences) {
  int32_t a = sst.AddString("a"), b = sst.AddString("b");
  sst.AddRef(a);
  sst.AddRef(b);
  sst.Release(a);
  try {
    sst.AddRef(a);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "SST String is Nil");
  }
  EXPECT_NO_THROW(sst.Release(a));  // a nil slot is ignored
}

TEST_F(TXlDataSSTTest, TextsStayUnescaped) {
  for (const char* t : {"_x0041_", "_x0041__x0042_", "_X0041_", "a_b"}) {
    int32_t i = sst.AddString(t);
    EXPECT_EQ(sst.GetItemText(i), t);
  }
}

TEST_F(TXlDataSSTTest, EntryKindsAndRoundTrip) {
  int32_t latin = sst.AddString(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xC3\xA9");
  EXPECT_EQ(sst.GetItems(latin)->Kind, xsskPlain8);
  EXPECT_EQ(sst.GetItemText(latin),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xC3\xA9");
  int32_t wide = sst.AddString("\xE2\x82\xAC 5");
  EXPECT_EQ(sst.GetItems(wide)->Kind, xsskPlain16);
  EXPECT_EQ(sst.GetItems(wide)->Length, 3);
  int32_t empty = sst.AddString("");
  EXPECT_EQ(sst.GetItems(empty)->Kind, xsskPlain8);
  EXPECT_EQ(sst.GetItems(empty)->Length, 0);
  EXPECT_EQ(sst.GetItemChars(*sst.GetItems(wide)), u"\u20AC 5");
  EXPECT_EQ(sst.GetItemData(wide), nullptr);
  int32_t b8 = sst.AppendBytes8(std::string("\xE9t\xE9", 3));
  EXPECT_EQ(sst.GetItemText(b8), "\xC3\xA9t\xC3\xA9");
  int32_t c16 = sst.AppendChars16(u"\u4E2D");
  EXPECT_EQ(sst.GetItemText(c16), "\xE4\xB8\xAD");
  TXlSSTEntry bad;
  bad.Kind = 2;
  EXPECT_THROW(sst.GetItemChars(bad), EXLSError);
}

TEST_F(TXlDataSSTTest, LongTextIsCutWithWarning) {
  std::string longText(40000, 'a');
  int32_t i = sst.AddString(longText);
  EXPECT_EQ(sst.GetItems(i)->Length, XLS_MAX_TEXT_LENGTH);
  EXPECT_EQ(sst.GetItemText(i).size(), size_t(XLS_MAX_TEXT_LENGTH));
  EXPECT_EQ(errors.WarningCount(), 1);
  // A surrogate pair at the cut is not split.
  std::string pairs = std::string(32766, 'b') + "\xF0\x9F\x98\x80";
  int32_t j = sst.AddString(pairs);
  EXPECT_EQ(Utf16Length(sst.GetItemText(j)), 32766u);
  EXPECT_EQ(sst.AppendString(std::string(70000, 'c')), j + 1);
  EXPECT_EQ(sst.GetItems(j + 1)->Length, XLS_MAX_TEXT_LENGTH);
}

TEST_F(TXlDataSSTTest, RichEntriesAreNotFound) {
  std::vector<TXlFontRun> runs{{0, styles.Fonts[0]}, {2, styles.Fonts[0]}, {99, styles.Fonts[0]}};
  int32_t r = sst.AppendRichString("rich", runs);
  EXPECT_EQ(sst.GetItems(r)->Kind, xsskRich8);
  EXPECT_EQ(sst.GetRunCount(r), 2);  // the run past the text is dropped
  EXPECT_NE(sst.AddString("rich"), r);
}

TEST_F(TXlDataSSTTest, AppendedEntriesAreFoundAfterRebuild) {
  int32_t a = sst.AppendString("from file");
  sst.RebuildHash();
  EXPECT_EQ(sst.AddString("from file"), a);
  sst.Clear();
  EXPECT_EQ(sst.Count(), 0);
  EXPECT_EQ(sst.AddString("new"), 0);
}

}  // namespace
}  // namespace lds
