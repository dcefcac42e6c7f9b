// Typed value lists and the namespace string list.
#include "package/xbPLists.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

TEST(TBooleanXbList, DelimitedTextSkipsBadPieces) {
  TBooleanXbList l;
  int errors = 0;
  // Runs once for each piece that SetDelimitedText cannot read; the good pieces around it are
  // kept. "1" counts as bad in this list.
  l.OnError = [&](TBaseXbList&) { ++errors; };
  l.SetDelimitedText("true false 1");
  ASSERT_EQ(l.Count(), 2);
  EXPECT_TRUE(l.GetItems(0));
  EXPECT_FALSE(l.GetItems(1));
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(l.GetDelimitedText(), "true false");
  // Two spaces enclose an empty piece, which raises the count from 1 to 2.
  l.SetDelimitedText("true  false");  // the empty piece fails
  EXPECT_EQ(errors, 2);
  // AddText throws on bad text, whereas the delimited form reports it to the handler.
  EXPECT_THROW(l.AddText("maybe"), EConvertError);
}

TEST(TExtendedXbList, NumbersRoundTrip) {
  TExtendedXbList l;
  l.SetDelimitedText("0.1 2.5E3 x");
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetItems(1), 2500);
  EXPECT_EQ(l.GetDelimitedText(), "0.1 2500");
}

TEST(TLongwordXbList, Parses) {
  TLongwordXbList l;
  // Only 0 to 4294967295 fits: -1 and 4294967296 are each one step outside and are skipped. With
  // no handler set, nothing is reported.
  l.SetDelimitedText("1 4294967295 -1 4294967296");
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetAsText(1), "4294967295");
  EXPECT_THROW(l.AddText("x"), EConvertError);
}

TEST(TTDateTimeXbList, IsoDates) {
  TTDateTimeXbList l;
  l.SetDelimitedText("2000-01-01T12:00:00Z 2001-02-03");
  ASSERT_EQ(l.Count(), 2);
  // A date without a time is read as midnight, and writing always adds the time and the Z.
  EXPECT_EQ(l.GetDelimitedText(), "2000-01-01T12:00:00Z 2001-02-03T00:00:00Z");
}

TEST(TStringXbList, QuotingAndNamespaceText) {
  TStringXbList l;
  l.Add("a");
  l.Add("b c");
  l.Add("d\"e");
  // Items with a space or a quote are put in quotes, and inner quotes are doubled.
  EXPECT_EQ(l.GetDelimitedText(), "a \"b c\" \"d\"\"e\"");
  TStringXbList back;
  back.SetDelimitedText(l.GetDelimitedText());
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.GetItems(1), "b c");
  EXPECT_EQ(back.GetItems(2), "d\"e");
  TStringXbList one;
  one.Add("");
  EXPECT_EQ(one.GetDelimitedText(), "\"\"");
  TStringXbList ns;
  ns.AddAttribute("xmlns", "urn:x");
  EXPECT_EQ(ns.GetText(), "xmlns=\"urn:x\" \r\n");
}

TEST(TBaseXbList, WriteElements) {
  TMemoryStream s;
  TXbWriteXML w;
  w.BeginWrite(s);
  TStringXbList l;
  l.Add("x&y");
  l.WriteElements(w, "vt:lpstr");
  // The XML declaration ends with the first carriage return, so the comparison starts right after
  // it.
  EXPECT_EQ(s.DataString().substr(s.DataString().find('\r') + 1), "<vt:lpstr>x&amp;y</vt:lpstr>\r");
}

}  // namespace
}  // namespace lds
