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
  EXPECT_EQ(sst.GetItemChars(*sst.GetItems(b8)), u"\u00E9t\u00E9");  // bytes above 0x7F are Latin-1, not negative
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

// Texts of every kind: ASCII, Latin-1 beyond ASCII, and UTF-16 (with a surrogate pair now and then).
std::string ManyText(int i) {
  std::string t = "text " + std::to_string(i);
  if (i % 3 == 1) t += "\xC3\xA9";            // still 8-bit
  if (i % 7 == 2) t += "\xE4\xB8\xAD";        // UTF-16
  if (i % 101 == 5) t += "\xF0\x9F\x98\x80";  // a pair
  return t;
}

TEST_F(TXlDataSSTTest, ManyTextsSurviveEveryGrowth) {
  // Enough texts to grow the entry blocks, the text store and the lookup several times over.
  const int n = 150000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(sst.AddString(ManyText(i)), i);
  ASSERT_EQ(sst.Count(), n);
  for (int i = 0; i < n; i += 7) {
    ASSERT_EQ(sst.AddString(ManyText(i)), i);
    ASSERT_EQ(sst.GetItemText(i), ManyText(i));
    ASSERT_EQ(sst.GetItems(i)->Kind, i % 7 == 2 || i % 101 == 5 ? xsskPlain16 : xsskPlain8);
  }
  EXPECT_EQ(sst.Count(), n);
}

TEST_F(TXlDataSSTTest, ReleasedTextsLeaveTheLookupWhole) {
  // Removing from the middle of crowded lookup runs must keep every other text findable.
  const int n = 20000;
  for (int i = 0; i < n; ++i) sst.AddRef(sst.AddString(ManyText(i)));
  for (int i = 0; i < n; i += 3) sst.Release(i);
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      ASSERT_EQ(sst.GetItems(i), nullptr);
    } else {
      ASSERT_EQ(sst.AddString(ManyText(i)), i);
    }
  }
  const int freed = (n + 2) / 3;  // the last slot was not released, so every freed slot counts as free
  EXPECT_EQ(sst.FreeSlots(), freed);
  // A released text comes back into the lowest free slot; its old slot was that one.
  EXPECT_EQ(sst.AddString(ManyText(3)), 0);
  EXPECT_EQ(sst.AddString(ManyText(0)), 3);
  EXPECT_EQ(sst.AddString("new"), 6);
  EXPECT_EQ(sst.GetItemText(0), ManyText(3));
  EXPECT_EQ(sst.FreeSlots(), freed - 3);
}

TEST_F(TXlDataSSTTest, TextStoreIsCompactedAfterReleases) {
  // Long texts freed in between short live ones leave holes; adding later moves the live texts together.
  std::vector<int32_t> live;
  for (int i = 0; i < 400; ++i) {
    int32_t big = sst.AddString(std::string(30000, char('a' + i % 26)) + std::to_string(i));
    sst.AddRef(big);
    int32_t small = sst.AddString(ManyText(i));
    sst.AddRef(small);
    live.push_back(small);
  }
  size_t before = sst.MemoryUsed();
  for (int i = 0; i < 400; ++i) sst.Release(2 * i);
  int32_t added = sst.AddString("after");
  EXPECT_LT(sst.MemoryUsed(), before / 4);
  EXPECT_EQ(sst.GetItemText(added), "after");
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(sst.GetItemText(live[size_t(i)]), ManyText(i));
    ASSERT_EQ(sst.AddString(ManyText(i)), live[size_t(i)]);
  }
}

TEST_F(TXlDataSSTTest, LongestTextsOfBothKinds) {
  std::string latin, wide;
  for (int i = 0; i < XLS_MAX_TEXT_LENGTH; ++i) latin += "\xC3\xA9", wide += "\xE4\xB8\xAD";
  const std::pair<std::string, uint8_t> cases[] = {
      {latin, xsskPlain8}, {wide, xsskPlain16}, {std::string(XLS_MAX_TEXT_LENGTH, 'q'), xsskPlain8}};
  for (const auto& [t, kind] : cases) {
    int32_t i = sst.AddString(t);
    EXPECT_EQ(sst.GetItems(i)->Length, XLS_MAX_TEXT_LENGTH);
    EXPECT_EQ(sst.GetItems(i)->Kind, kind);
    EXPECT_EQ(sst.GetItemText(i), t);
    EXPECT_EQ(sst.AddString(t), i);
  }
  EXPECT_EQ(errors.WarningCount(), 0);
  EXPECT_EQ(sst.GetItemBytes(*sst.GetItems(1)).size(), 2u * XLS_MAX_TEXT_LENGTH);
}

TEST_F(TXlDataSSTTest, KindsKeepEqualBytesApart) {
  // "-N" as 8-bit characters has the same bytes as U+4E2D in UTF-16LE.
  int32_t narrow = sst.AddString("-N");
  int32_t wide = sst.AddString("\xE4\xB8\xAD");
  EXPECT_NE(narrow, wide);
  EXPECT_EQ(sst.GetItemBytes(*sst.GetItems(narrow)), sst.GetItemBytes(*sst.GetItems(wide)));
  EXPECT_EQ(sst.AddString("-N"), narrow);
  EXPECT_EQ(sst.AddString("\xE4\xB8\xAD"), wide);
  // A 16-bit text from a file whose characters all fit in 8 bits is found as an 8-bit one.
  int32_t c16 = sst.AppendChars16(u"caf\u00E9");
  sst.RebuildHash();
  EXPECT_EQ(sst.GetItems(c16)->Kind, xsskPlain8);
  EXPECT_EQ(sst.AddString("caf\xC3\xA9"), c16);
}

TEST_F(TXlDataSSTTest, RichAndPlainOfOneText) {
  std::vector<TXlFontRun> runs{{1, styles.Fonts[0]}};
  int32_t rich = sst.AppendRichString("\xE2\x82\xAC rich", runs);
  sst.AddRef(rich);
  int32_t plain = sst.AddString("\xE2\x82\xAC rich");
  sst.AddRef(plain);
  EXPECT_NE(rich, plain);
  EXPECT_EQ(sst.GetItems(rich)->Kind, xsskRich16);
  ASSERT_NE(sst.GetItemData(rich), nullptr);
  EXPECT_EQ(sst.GetItemData(rich)->at(0).Index, 1);
  EXPECT_EQ(sst.GetItemData(plain), nullptr);
  // Freeing the rich entry leaves the plain one findable, and the reverse.
  sst.Release(rich);
  EXPECT_EQ(sst.AddString("\xE2\x82\xAC rich"), plain);
  sst.Release(plain);
  EXPECT_EQ(sst.Count(), 1);
  EXPECT_EQ(sst.GetItems(0), nullptr);
  EXPECT_EQ(sst.AddString("\xE2\x82\xAC rich"), 0);
  EXPECT_EQ(sst.GetItemData(0), nullptr);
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
