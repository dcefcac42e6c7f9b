/*
 * Pins down the text helpers by example: splitting, cutting, searching, replacing, numbering names
 * and printing variants. Most tests run a table of inputs with expected results through one
 * function and print the input when a case fails. The cases lean towards the edges, such as empty
 * texts, missing separators, negative counts and characters longer than one byte. The tests share
 * no state, so a case can be added to one without touching the others.
 */
#include "core/UStringUtils.h"

#include <gtest/gtest.h>

using namespace lds;

TEST(UStringUtils, SplitToStrings) {
  struct Case {
    const char* text;
    char sep;
    const char* joined;  // entries joined by "/"
    int count;
  } cases[] = {
      {"  a|b  ", '|', "a/b", 2}, {"a||b", '|', "a//b", 3},           {"a|", '|', "a/", 2},
      {"", '|', "", 1},           {"\t x | y \r\n", '|', "x / y", 2}, {"C:\\a\\b", '\\', "C:/a/b", 3},
  };
  for (const auto& c : cases) {
    TStringList list;
    // The list starts with an entry so that the count also proves the split replaces old content
    // instead of adding to it.
    list.Add("stale");
    SplitToStrings(c.text, c.sep, list);
    std::string joined;
    // Joining with "/" keeps empty entries visible: "a||b" becomes "a//b". The count is checked as
    // well, because an empty list and a list with one empty entry would both join to "".
    for (int i = 0; i < list.Count(); ++i) joined += (i ? "/" : "") + list[i];
    EXPECT_EQ(joined, c.joined) << c.text;
    EXPECT_EQ(list.Count(), c.count) << c.text;
  }
}

TEST(UStringUtils, CuttingAndFinding) {
  // Both cuts work at the first separator, so the second "=" stays in the text after it. Without a
  // separator in the text, or with an empty one, the result is empty and not the whole text.
  EXPECT_EQ(GetTextAfter("key=value=x", "="), "value=x");
  EXPECT_EQ(GetTextBefore("key=value=x", "="), "key");
  EXPECT_EQ(GetTextAfter("key", "="), "");
  EXPECT_EQ(GetTextBefore("key", "="), "");
  EXPECT_EQ(GetTextAfter("key=v", ""), "");
  EXPECT_EQ(GetTextBetween("ISODate(\"2014-05-06\")", "ISODate(\"", "\")"), "2014-05-06");
  // An opening mark without its closing mark gives an empty text, not the rest of the string.
  EXPECT_EQ(GetTextBetween("a[b", "[", "]"), "");
  // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, and the one at 1 is not counted.
  EXPECT_EQ(CountSubStr("aa", "aaaa"), 2);
  EXPECT_EQ(CountSubStr("", "aaaa"), 0);
  EXPECT_EQ(CountSubStr("x", "axbxc"), 2);
  EXPECT_EQ(LastIndexOfChar('.', "a.b.c"), 3);
  EXPECT_EQ(LastIndexOfChar('.', "\xF0\x9F\x98\x80.x"), 2);  // the emoji counts two units
  EXPECT_EQ(LastIndexOfChar('.', ""), -1);
  EXPECT_EQ(LastIndexOfChar('z', "abc"), -1);
  EXPECT_EQ(GetRegexMatch("id: 12345 and 6", "\\d+"), "12345");
  EXPECT_EQ(GetRegexMatch("abc", "\\d+"), "");

  // GetRightChars and DropRightChars split a text at the same place, so right and dropped together
  // give the whole text in each case. A count beyond the length takes everything, and zero or less
  // takes nothing. The count is in characters, not bytes: the last case takes one character of two
  // bytes.
  struct RightCase {
    const char* text;
    int count;
    const char *right, *dropped;
  } rights[] = {{"abc", 5, "abc", ""}, {"abc", 3, "abc", ""},  {"abc", 1, "c", "ab"},
                {"abc", 0, "", "abc"}, {"abc", -1, "", "abc"}, {"a\xC3\xA9", 1, "\xC3\xA9", "a"}};
  for (const auto& c : rights) {
    EXPECT_EQ(GetRightChars(c.text, c.count), c.right) << c.text << c.count;
    EXPECT_EQ(DropRightChars(c.text, c.count), c.dropped) << c.text << c.count;
  }
  // One trailing character is removed at most, so "a,," keeps its first comma.
  EXPECT_EQ(RemoveTrailingChar("a,,", ','), "a,");
  EXPECT_EQ(RemoveTrailingChar("", ','), "");
  EXPECT_EQ(RemoveTrailingChar("ab", ','), "ab");

  TStringList list(std::vector<std::string>{"a", "B", "a", "b"});
  EXPECT_EQ(LastIndexOfText("a", list), 2);
  // The search respects case: ignoring it would find "b" at 3 instead of "B" at 1.
  EXPECT_EQ(LastIndexOfText("B", list), 1);
  EXPECT_EQ(LastIndexOfText("c", list), -1);
}

TEST(UStringUtils, FastStringReplace) {
  // The flags are bits: 1 replaces every match and 2 ignores case. For "aXbxc" this means 3
  // changes both letters, 2 only the first "X", 1 every lower-case "x" and 0 just the first of
  // those. An empty pattern leaves the text as it is.
  struct Case {
    const char *text, *pattern, *with;
    unsigned flags;
    const char* expected;
  } cases[] = {
      {"aXbxc", "x", "--", 3, "a--b--c"},
      {"aXbxc", "x", "--", 2, "a--bxc"},
      {"aXbxc", "x", "--", 1, "aXb--c"},
      {"aXbxc", "x", "--", 0, "aXb--c"},
      {"", "x", "y", 3, ""},
      {"abc", "", "y", 3, "abc"},
      {"aaaa", "aa", "b", 1, "bb"},
      {"select :P1, :p1", ":P1", "'x'", 3, "select 'x', 'x'"},
      {"Stra\xC3\x9F\x65 x", "x", "yy", 3, "Stra\xC3\x9F\x65 yy"},
      {"abcabc", "b", "B", 1, "aBcaBc"},
      {"abc", "zz", "y", 3, "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FastStringReplace(c.text, c.pattern, c.with, c.flags), c.expected) << c.text << " " << c.flags;
}

TEST(UStringUtils, IsHexNumberText) {
  // Only digits and upper-case A to F pass, and at least one letter is needed: "123" is refused
  // although its digits are valid hex.
  struct Case {
    const char* text;
    bool hex;
  } cases[] = {{"123", false},   {"1F", true},  {"1f", false}, {"", false},
               {"ABCDEF", true}, {"1G", false}, {" 1F", false}};
  for (const auto& c : cases) EXPECT_EQ(IsHexNumberText(c.text), c.hex) << c.text;
}

TEST(UStringUtils, IncNameSuffix) {
  // With a limit of 30 and 4 places kept for the suffix, a name has 26 characters left for itself.
  // This one has 28, so it loses "12" before "_1" is added.
  std::string name28 = "abcdefghijklmnopqrstuvwxyz12";
  std::string first = IncNameSuffix(name28, 30, 4);
  EXPECT_EQ(first, name28.substr(0, 26) + "_1");
  EXPECT_EQ(IncNameSuffix(first, 30, 4), name28.substr(0, 26) + "_2");
  // Going from 9 to 10 makes the suffix longer, and the result of 29 characters still fits the
  // limit of 30.
  EXPECT_EQ(IncNameSuffix(name28.substr(0, 26) + "_9", 30, 4), name28.substr(0, 26) + "_10");
  EXPECT_EQ(IncNameSuffix("p_id_0", 30, 4), "p_id_0_1");
  // A short name gets a new suffix even if it already ends in a number. The number is raised only
  // in the cases where it follows a stem of the full 26 characters.
  EXPECT_EQ(IncNameSuffix("p_id_0_1", 30, 4), "p_id_0_1_1");
  EXPECT_EQ(IncNameSuffix(name28.substr(0, 26) + "xy", 30, 4), name28.substr(0, 26) + "_1");
}

TEST(UStringUtils, VariantToText) {
  struct Case {
    // The large Int64 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would show up as a different last digit. Error codes are written in lower-case hex without
    // leading zeros. Quotes inside a string are not escaped.
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(), "#EMPTY"},
      {Variant::Null(), "#NULL"},
      {Variant::FromString("say \"hi\""), "\"say \"hi\"\""},
      {Variant::FromInt(-42), "-42"},
      {Variant::FromInt64(9007199254740993LL), "9007199254740993"},
      {Variant::FromDouble(1.5), "1.5"},
      {Variant::FromBool(true), "True"},
      {Variant::FromBool(false), "False"},
      {Variant::FromError(0x80020004u), "Error($80020004)"},
      {Variant::FromError(0xABu), "Error($ab)"},
      {Variant::FromDate(EncodeDateTime(2014, 5, 6, 10, 11, 12, 123)), "2014-05-06 10:11:12.123"},
  };
  for (const auto& c : cases) EXPECT_EQ(VariantToText(c.value), c.text) << c.text;

  Variant strings = Variant::CreateArray(varVariant, 0, 2);
  strings.ArrayItemsMut()[0] = Variant::FromString("a");
  strings.ArrayItemsMut()[1] = Variant::FromString("b");
  EXPECT_EQ(VariantToText(strings), "[\"a\",\"b\"]");
  EXPECT_EQ(VariantToText(Variant::CreateArray(varVariant, 0, 0)), "[]");
  // The lower bound is 1 here, yet ArrayItemsMut is still indexed from 0.
  Variant nested = Variant::CreateArray(varVariant, 1, 2);
  nested.ArrayItemsMut()[0] = Variant::FromInt(1);
  nested.ArrayItemsMut()[1] = strings;
  EXPECT_EQ(VarArrayToText(nested, ',', '\r'), "[1,[\"a\",\"b\"]]");
  // The separator passed in applies to the outer array, while the inner one keeps its comma.
  EXPECT_EQ(VarArrayToText(nested, ';', '\r'), "[1;[\"a\",\"b\"]]");
  EXPECT_EQ(VarArrayToText(Variant::FromInt(7), ',', '\r'), "7");
}
