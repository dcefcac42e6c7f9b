/*
 * Checks how the text export options pass between an INI section, the options object and the
 * writer it configures. Load puts the given keys under [Export] in the fixture's folder and reads
 * them into fresh options, so a test names just the keys it needs and the rest keep their
 * defaults. The saving tests go the other way and compare the file's text or the options loaded
 * back.
 */
#include "engine/outputs/UTxtExportOptions.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

namespace {
TTxtExportOptions Load(TEngineFixture& env, const std::string& section) {
  WriteFile(env.Path("s.ini"), "[Export]\n" + section);
  TTxtExportOptions o;
  o.LoadFromFile(env.Path("s.ini"), "Export");
  return o;
}
}  // namespace

TEST(TTxtExportOptions, NewAndOldKeys) {
  TEngineFixture env;
  TTxtExportOptions n = Load(env,
                             "DestDelimiter=,\nDestQuotedBy=\"\nDestQuotedNumber=0\nDestHeader=-1\n"
                             "DestTrailing=-1\nDestReplaceCRLF=0\n");
  TTxtExportOptions o = Load(env, "Delimiter=,\nQuotedBy=\"\nQuotedNumber=0\nHeader=1\nTrailing=-1\nReplaceCRLF=0\n");
  EXPECT_TRUE(n.IsEqual(o));
  EXPECT_EQ(n.Delimiter, ",");
  EXPECT_EQ(n.QuotedBy, "\"");
  EXPECT_FALSE(n.QuotedNumber);
  EXPECT_TRUE(n.Header);
  EXPECT_TRUE(n.Trailing);
  EXPECT_FALSE(n.ReplaceCRLF);
  // With both spellings present the two keys differ: Header is true here through the Dest key,
  // while QuotedNumber on the next line is false through the old one.
  EXPECT_TRUE(Load(env, "DestHeader=-1\nHeader=0\n").Header);
  EXPECT_FALSE(Load(env, "DestQuotedNumber=-1\nQuotedNumber=0\n").QuotedNumber);
  EXPECT_TRUE(Load(env, "DestQuotedNumber=yes\n").QuotedNumber);
}

TEST(TTxtExportOptions, FileTypeAndDefaultExtension) {
  TEngineFixture env;
  EXPECT_EQ(Load(env, "DestType=TsvSet\n").GetDefaultExt(), "tsv");
  // Only the full name TsvSet selects tsv; Tsv falls back to txt, as an empty section does.
  EXPECT_EQ(Load(env, "DestType=Tsv\n").GetDefaultExt(), "txt");
  EXPECT_EQ(Load(env, "FileType=CSV\n").GetDefaultExt(), "csv");
  EXPECT_EQ(Load(env, "").GetDefaultExt(), "txt");
}

TEST(TTxtExportOptions, SaveAssignAndConfigure) {
  TEngineFixture env;
  TTxtExportOptions o;
  o.Delimiter = "TAB";
  o.QuotedBy = "None";
  o.Header = true;
  o.ReplaceCRLF = true;
  o.FileType = "tsv";
  o.SaveToFile(env.Path("o.ini"), "Export");
  // True is saved as -1 and false as 0. FileType is set to tsv above but has no line in the saved
  // text.
  EXPECT_EQ(ReadFile(env.Path("o.ini")),
            "[Export]\r\nDestDelimiter=TAB\r\nDestQuotedBy=None\r\nDestQuotedNumber=0\r\nDestHeader=-1\r\n"
            "DestTrailing=0\r\nDestReplaceCRLF=-1\r\n");
  TTxtExportOptions copy;
  copy.Assign(o);
  EXPECT_TRUE(copy.IsEqual(o));
  // Assign leaves FileType behind, and IsEqual above still holds, so the file type takes no part
  // in the comparison.
  EXPECT_EQ(copy.FileType, "");
  copy.CreateWriter();
  copy.ConfigureWriter();
  // Writer owns the object and TxtWriter points to the same one, so it must not outlive Writer.
  ASSERT_EQ(copy.Writer.get(), copy.TxtWriter);
  EXPECT_EQ(copy.TxtWriter->Delimiter, "\t");
  EXPECT_EQ(copy.TxtWriter->Quote, "");
  EXPECT_TRUE(copy.TxtWriter->Header);
  // Only the exact spelling "None" means no quote; "none" is taken as a quote of four letters.
  copy.QuotedBy = "none";
  copy.ConfigureWriter();
  EXPECT_EQ(copy.TxtWriter->Quote, "none");
}

// A delimiter typed in the window with blanks around it (" | ", "; ") exports the same after the
// session is saved and loaded again.
TEST(TTxtExportOptions, TypedDelimiterKeepsItsBlanks) {
  TEngineFixture env;
  // The last delimiter begins and ends with a quote itself, so stripping an outer pair of quotes
  // on loading would change it just as trimming would change the others.
  for (const char* delimiter : {" | ", "; ", " ", "\"|\""}) {
    TTxtExportOptions o;
    o.Delimiter = delimiter;
    o.QuotedBy = "'";
    o.SaveToFile(env.Path("typed.ini"), "Export");
    TTxtExportOptions back;
    back.LoadFromFile(env.Path("typed.ini"), "Export");
    EXPECT_EQ(back.Delimiter, delimiter);
    EXPECT_TRUE(back.IsEqual(o)) << delimiter;
  }
}
