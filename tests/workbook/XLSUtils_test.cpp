/*
 * Checks the error manager, the text and checksum helpers, the zip signature test and two list
 * classes. The error manager tests follow a numeric code into the text built for it and on to
 * where the message goes: an exception, a callback, a stored list or only the recorded code.
 * Character positions in strings count from 1 here, while list positions count from 0.
 */
#include "workbook/XLSUtils.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lds {
namespace {

TEST(TXLSErrorManager, ErrorRaisesWithCodeText) {
  TXLSErrorManager m;
  try {
    m.Error("Sheet1", 3003);
    FAIL() << "no exception";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "E3003: There is already a sheet with name \"Sheet1\"");
  }
  EXPECT_EQ(m.LastError(), 3003);
  EXPECT_EQ(m.ErrorCount(), 1);
  // No hint was asked for, so the one counted comes from the Error call itself.
  EXPECT_EQ(m.HintCount(), 1);
}

TEST(TXLSErrorManager, OnErrorAndFilter) {
  TXLSErrorManager m;
  std::vector<std::string> seen;
  m.OnError = [&](TXLSErrorManager*, TXLSErrorLevel level, const std::string& text) {
    seen.push_back(std::to_string(level) + text);
  };
  EXPECT_NO_THROW(m.Error("B7", 3004));
  ASSERT_EQ(seen.size(), 1u);
  // The leading 3 is the numeric level, which the callback puts before the text.
  EXPECT_EQ(seen[0], "3E3004: Invalid cell reference \"B7\"");
  // With a handler set, an error throws only once the filter includes its level.
  m.Filter.Include(xelError);
  EXPECT_THROW(m.Error("", 3005), EXLSError);
}

TEST(TXLSErrorManager, WarningsNeverRaise) {
  TXLSErrorManager m;
  m.Warning("x", 2001);  // skipped while XML read warnings are skipped
  EXPECT_EQ(m.WarningCount(), 0);
  m.Warning("", 3008);
  EXPECT_EQ(m.WarningCount(), 1);
  EXPECT_EQ(m.HintCount(), 1);
  EXPECT_EQ(m.ErrorCount(), 0);
  m.SkipXMLReadWarnings = false;
  m.Warning("bad", 2001);
  EXPECT_EQ(m.WarningCount(), 2);
}

TEST(TXLSErrorManager, SaveToListKeepsMessagesAndDoesNotRaise) {
  TXLSErrorManager m;
  m.SaveToList = true;
  EXPECT_NO_THROW(m.Error("", 6002));
  m.Warning("A", 6004);
  ASSERT_EQ(m.List().size(), 2u);
  EXPECT_EQ(m.List()[0].first, "E6002: No workbook file defined");
  EXPECT_EQ(m.List()[1].first, "W6004: A can not be performed on multiple selected areas");
  EXPECT_EQ(m.List()[1].second, 6004);
}

TEST(TXLSErrorManager, SuppressedErrorOnlyRecordsCode) {
  TXLSErrorManager m;
  m.SuppressErrors = true;
  EXPECT_NO_THROW(m.Error("", 4006));
  EXPECT_EQ(m.LastError(), 4006);
  EXPECT_EQ(m.ErrorCount(), 0);
}

TEST(TXLSErrorManager, CodeTexts) {
  // An unknown code still yields its number and a colon, with nothing after them.
  EXPECT_EQ(TXLSErrorManager::ErrorCodeText("", 9999), "9999: ");
  EXPECT_EQ(TXLSErrorManager::ErrorCodeText("x", 6001), "6001: Filename is missing in x");
  EXPECT_EQ(TXLSErrorManager::ErrorCodeText("", 1003),
            "1003: File is encrypted, password missing. If you think the file is unencrypted, try "
            "\"PurpleHandbooks\"");
}

TEST(XLSUtils, CalcCRC32WithoutFinalInversion) {
  // The usual CRC-32 of "abc" is 0x352441C2. Without the closing inversion the result is its
  // complement, 0xCADBBE3D, and a zero or negative length gives back the starting value.
  EXPECT_EQ(CalcCRC32("abc", 3), 0xCADBBE3Du);
  EXPECT_EQ(CalcCRC32("abc", 0), 0xFFFFFFFFu);
  EXPECT_EQ(CalcCRC32("abc", -1), 0xFFFFFFFFu);
}

TEST(XLSUtils, CharacterRoutines) {
  EXPECT_EQ(CPos('z', "abc"), -1);
  EXPECT_EQ(CPos('a', "abca"), 1);
  EXPECT_EQ(RCPos('a', "abca"), 4);
  std::string text = "A1 B2:C3", head;
  SplitAtChar(' ', text, head);
  EXPECT_EQ(head, "A1");
  EXPECT_EQ(text, "B2:C3");
  // With no separator left, the whole rest moves to head and text becomes empty, so a caller can
  // split until text is empty.
  SplitAtChar(' ', text, head);
  EXPECT_EQ(head, "B2:C3");
  EXPECT_EQ(text, "");
  // C3 BF is U+00FF, the last character that fits in one byte; C4 80 is U+0100, the first that
  // does not.
  EXPECT_TRUE(IsByteString("caf\xC3\xA9 \xC3\xBF"));
  EXPECT_FALSE(IsByteString("\xC4\x80"));
  EXPECT_EQ(IndentText(2), "    ");
  EXPECT_EQ(ClampInt(5, 0, 3), 3);
  EXPECT_EQ(ClampInt(-5, 0, 3), 0);
  // One centimetre is 360000 EMU, so 1.5 cm gives 540000.
  EXPECT_EQ(CmToEmu(1.5), 540000);
  EXPECT_DOUBLE_EQ(EmuToCm(360000), 1.0);
}

TEST(XLSUtils, IsZipStreamKeepsPosition) {
  std::istringstream zip(std::string("PK\x03\x04rest", 8));
  EXPECT_TRUE(IsZipStream(zip));
  EXPECT_EQ(zip.tellg(), 0);
  std::istringstream shortStream("PK");
  EXPECT_FALSE(IsZipStream(shortStream));
  const char buf[] = "\xD0\xCF\x11\xE0";
  TPointerMemoryStream mem(buf, 4);
  EXPECT_FALSE(IsZipStream(mem));
  EXPECT_EQ(mem.tellg(), 0);
}

TEST(TIntegerList, AddGetPop) {
  TIntegerList l;
  EXPECT_EQ(l.Add(7), 0);
  EXPECT_EQ(l.Add(9), 1);
  EXPECT_EQ(l.GetItems(1), 9);
  EXPECT_EQ(l.Pop(), 9);
  EXPECT_EQ(l.Pop(), 7);
  EXPECT_THROW(l.Pop(), Exception);
  EXPECT_THROW(l.GetItems(0), Exception);
}

TEST(TIndexObjectList, KeepsIndexEqualToPosition) {
  TIndexObjectList l;
  for (int i = 0; i < 4; ++i) l.Add(std::make_unique<TIndexObject>());
  TIndexObject* third = l.Get(2);
  l.Delete(0);
  // Deleting position 0 moves this object from 2 to 1, and extracting the new first entry moves it
  // to 0.
  EXPECT_EQ(third->Index, 1);
  auto taken = l.Extract(l.Get(0));
  EXPECT_EQ(third->Index, 0);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_THROW(l.Get(5), Exception);
}

}  // namespace
}  // namespace lds
