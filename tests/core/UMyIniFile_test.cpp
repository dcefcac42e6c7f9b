/*
 * Checks reading and writing of INI files by comparing returned values and, after writes, the
 * exact bytes on disk. The reading tests put raw bytes in a temporary file and query it through
 * TMyIniFile, with defaults chosen so that a fallback can be told from a stored value. The writing
 * tests change a file through TIniFile and expect untouched lines, encoding and line ends to stay
 * as they were. Round trips join the two sides: what the writer quotes, the reader has to unquote
 * to the same text.
 */
#include "core/UMyIniFile.h"

#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"

using namespace lds;

namespace {

std::string WriteBytes(const std::string& name, const std::string& bytes) {
  std::string file = lds::testing::NewTempFolder("ini-" + name) + "/" + name + ".ini";
  WriteFileAtomic(file, bytes);
  return file;
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a string.
std::string ReadBytes(const std::string& file) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(file, bytes));
  return bytes;
}

const char* kSession =
    "; comment line\r\n"
    "[Export]\r\n"
    "Plain=value\r\n"
    "  Spaced  =   padded value   \r\n"
    "Quoted=\"  inside  \"\r\n"
    "Single='single'\r\n"
    "LoneQuote=\"\r\n"
    "Mixed=\"open'\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "Hex=0x1F\r\n"
    "Dollar=$10\r\n"
    "Neg= -12\r\n"
    "Garbage=12abc\r\n"
    "TrueText=True\r\n"
    "One=1\r\n"
    "Zero=0\r\n"
    "Float=2.5\r\n"
    "Eq=a=b\r\n"
    "[export]\r\n"
    "Later=hidden\r\n"
    "[SourceDB]\r\n"
    "Host=localhost\r\n";

}  // namespace

TEST(TMyIniFile, ReadsValuesAsTheOriginalClass) {
  TMyIniFile ini(WriteBytes("session", kSession));
  // The default "d" tells a missing key from an empty one: Empty gives "", Missing gives "d".
  // Quotes are dropped just as a matching pair, so a lone quote and the mixed "open' stay, and
  // blanks inside a pair survive. A line is split at its first "=", which makes Eq read as "a=b".
  struct Case {
    const char *section, *key, *def, *expected;
  } cases[] = {
      {"Export", "Plain", "d", "value"},
      {"EXPORT", "plain", "d", "value"},
      {"Export", "Spaced", "d", "padded value"},
      {"Export", "Quoted", "d", "  inside  "},
      {"Export", "Single", "d", "single"},
      {"Export", "LoneQuote", "d", "\""},
      {"Export", "Mixed", "d", "\"open'"},
      {"Export", "Empty", "d", ""},
      {"Export", "Dup", "d", "first"},
      {"Export", "Eq", "d", "a=b"},
      {"Export", "Later", "d", "d"},  // only the first section of a name counts
      {"Export", "Missing", "d", "d"},
      {"Nowhere", "Plain", "d", "d"},
      {"SourceDB", "Host", "d", "localhost"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;

  // Both 0x and $ mark hexadecimal, so 0x1F is 31 and $10 is 16. A text that is not wholly a
  // number gives the default: "12abc" reads as 5, not 12, and an empty value counts as no number.
  struct IntCase {
    const char* key;
    int32_t def, expected;
  } ints[] = {{"Hex", 5, 31},     {"Dollar", 5, 16}, {"Neg", 5, -12}, {"Garbage", 5, 5},
              {"TrueText", 5, 5}, {"Missing", 7, 7}, {"Empty", 9, 9}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("Export", c.key, c.def), c.expected) << c.key;

  // A bool is read as a number, nonzero being true. The text "True" is no number, so it follows
  // the default, which the two rows with opposite defaults show.
  struct BoolCase {
    const char* key;
    bool def, expected;
  } bools[] = {{"One", false, true},     {"Zero", true, false}, {"TrueText", false, false},
               {"TrueText", true, true}, {"Hex", false, true},  {"Missing", true, true}};
  for (const auto& c : bools) EXPECT_EQ(ini.ReadBool("Export", c.key, c.def), c.expected) << c.key;

  EXPECT_DOUBLE_EQ(ini.ReadFloat("Export", "Float", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Export", "Garbage", 1.5), 1.5);

  EXPECT_TRUE(ini.SectionExists("sourcedb"));
  EXPECT_FALSE(ini.SectionExists("TargetDB"));
  EXPECT_TRUE(ini.ValueExists("Export", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("Export", "Missing"));
  TStringList sections;
  ini.ReadSections(sections);
  // The listing shows both spellings of the section, although lookups stop at the first.
  EXPECT_EQ(sections.CommaText(), "Export,export,SourceDB");
  TStringList keys;
  ini.ReadSection("SourceDB", keys);
  EXPECT_EQ(keys.CommaText(), "Host");
}

TEST(TMyIniFile, LongValuesAreCutAt307200Units) {
  std::string v307200(307200, 'v'), v400000(400000, 'w');
  // An "é" is two UTF-8 bytes but one unit; an emoji is two units and never split.
  std::string accents = std::string(307199, 'e') + "\xC3\xA9" + "tail";
  // 307199 units plus the two of the emoji make 307201, one too many, so the whole emoji goes and
  // 307199 remain. In the accents case the one-unit letter is number 307200 and stays, while
  // "tail" is cut.
  std::string emoji = std::string(307199, 'e') + "\xF0\x9F\x98\x80";
  TMyIniFile ini(WriteBytes("long", "[S]\nExact=" + v307200 + "\nOver=" + v307200 + "x\nHuge=" + v400000 +
                                        "\nAccents=" + accents + "\nEmoji=" + emoji + "\n"));
  EXPECT_EQ(ini.ReadString("S", "Exact", ""), v307200);
  EXPECT_EQ(ini.ReadString("S", "Over", ""), v307200);
  EXPECT_EQ(ini.ReadString("S", "Huge", ""), std::string(307200, 'w'));
  EXPECT_EQ(ini.ReadString("S", "Accents", ""), std::string(307199, 'e') + "\xC3\xA9");
  EXPECT_EQ(ini.ReadString("S", "Emoji", ""), std::string(307199, 'e'));

  // The base class has a far lower limit on the same file: 2047 characters.
  TIniFile plain(ini.FileName());
  EXPECT_EQ(plain.ReadString("S", "Huge", "").size(), 2047u);
}

TEST(TMyIniFile, ReadsWindowsFiles) {
  // The final "e" of the name is written \x65 because a hex escape takes all hex digits that
  // follow; "\x9Fe" would be one escape.
  std::string text = "[Export]\r\nName=Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80\r\nRecordLimit=0x10\r\n";
  TMyIniFile utf16(WriteBytes("utf16", "\xFF\xFE" + Utf8ToUtf16LEBytes(text)));
  EXPECT_EQ(utf16.ReadString("export", "name", ""), "Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80");
  EXPECT_EQ(utf16.ReadInteger("Export", "RecordLimit", 0), 16);

  // Without a byte order mark, and with bytes FC and DF that are not valid UTF-8, the text is read
  // as single-byte ANSI and returned as UTF-8.
  TMyIniFile ansi(WriteBytes("ansi", "[Export]\r\nName=Gr\xFC\xDF\x65\r\n"));
  EXPECT_EQ(ansi.ReadString("Export", "Name", ""), "Gr\xC3\xBC\xC3\x9F\x65");

  // A file that cannot be found reads as an empty one, without an exception.
  TMyIniFile missing("/nonexistent/folder/none.ini");
  EXPECT_EQ(missing.ReadString("A", "B", "def"), "def");
}

TEST(TIniFile, WritingKeepsEveryOtherLine) {
  const std::string before =
      "; saved by hand\r\n"
      "[Export]\r\n"
      "RecordLimit=10\r\n"
      "OldKey=keep me\r\n"
      "\r\n"
      "[SourceDB]\r\n"
      "Host=localhost\r\n";
  std::string file = WriteBytes("write", before);
  TIniFile ini(file);
  ini.WriteInteger("export", "recordlimit", 20);  // replaced in place, the given spelling
  ini.WriteString("Export", "NewKey", "x y");     // end of its section, before the blank line
  ini.WriteBool("TargetDB", "Flag", true);        // new section at the end
  // The writer is still alive here, so its changes have to be on disk when each write call
  // returns.
  EXPECT_EQ(ReadBytes(file),
            "; saved by hand\r\n"
            "[Export]\r\n"
            "recordlimit=20\r\n"
            "OldKey=keep me\r\n"
            "NewKey=x y\r\n"
            "\r\n"
            "[SourceDB]\r\n"
            "Host=localhost\r\n"
            "[TargetDB]\r\n"
            "Flag=1\r\n");
  // A second object on the same file sees the writes of the first.
  TMyIniFile reader(file);
  EXPECT_EQ(reader.ReadInteger("Export", "RecordLimit", 0), 20);
  // The reader has already answered a query before these deletions, so it may not go on answering
  // from what it read then.
  ini.DeleteKey("Export", "OldKey");
  EXPECT_FALSE(reader.ValueExists("Export", "OldKey"));
  ini.EraseSection("SourceDB");
  EXPECT_FALSE(reader.SectionExists("SourceDB"));
  EXPECT_TRUE(reader.SectionExists("TargetDB"));
}

TEST(TIniFile, WritingKeepsEncodingAndLineEnds) {
  std::string file = WriteBytes("keep16", "\xFF\xFE" + Utf8ToUtf16LEBytes("[A]\r\nk=\xC3\xA9\r\n"));
  TIniFile(file).WriteString("A", "n", "\xE2\x82\xAC");
  EXPECT_EQ(ReadBytes(file), "\xFF\xFE" + Utf8ToUtf16LEBytes("[A]\r\nk=\xC3\xA9\r\nn=\xE2\x82\xAC\r\n"));

  std::string lf = WriteBytes("keeplf", "[A]\nk=1\n");
  // The new line takes over the file's bare LF; the file created below has no line ends to copy
  // and gets CRLF, with no byte order mark.
  TIniFile(lf).WriteString("A", "k", "2");
  EXPECT_EQ(ReadBytes(lf), "[A]\nk=2\n");

  std::string fresh = lds::testing::NewTempFolder("fresh") + "/new.ini";
  TIniFile(fresh).WriteString("Export", "Key", "v");
  EXPECT_EQ(ReadBytes(fresh), "[Export]\r\nKey=v\r\n");
}

TEST(TIniFile, RefusesTextThatWouldBreakTheFile) {
  std::string file = WriteBytes("refuse", "[A]\r\nk=1\r\n");
  TIniFile ini(file);
  // Each text would read back as something else: a break in a value starts a new line, which might
  // be a section such as "[B]", "k=x" would split at its "=", and a key starting with "[" would
  // look like a section.
  struct Case {
    const char *section, *key, *value;
  } cases[] = {{"A", "k", "two\r\nlines"}, {"A", "k", "lf\n[B]"}, {"A", "k=x", "v"}, {"A", "", "v"},
               {"A]", "k", "v"},           {"A\n", "k", "v"},     {"A", "[k", "v"}};
  for (const auto& c : cases) EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException) << c.key;
  // All the refusals together leave the bytes as they were, so the check comes before the file is
  // touched.
  EXPECT_EQ(ReadBytes(file), "[A]\r\nk=1\r\n");
}

// Reading drops blanks around a value and one pair of enclosing quotes, so a value that has them is
// written inside quotes: a name with a leading blank or a text in quotes comes back as it was.
TEST(TIniFile, ValuesReadBackAsWritten) {
  std::string file = WriteBytes("roundtrip", "[A]\r\n");
  TIniFile ini(file);
  const char* values[] = {"plain", " lead", "trail ", " ",       "\"both\"", "'single'",
                          "\"",    "'",     "a\"b",   "\"open'", "",         "x = y"};
  for (const char* v : values) {
    ini.WriteString("A", "k", v);
    EXPECT_EQ(TMyIniFile(file).ReadString("A", "k", "<none>"), v) << "[" << v << "]";
  }
  ini.WriteString("A", "k", "plain value");
  EXPECT_EQ(ReadBytes(file), "[A]\r\nk=plain value\r\n") << "a value that reads back as written stays bare";
}

// A list's own quotes are no INI quotes: a hand-written list of one quoted entry keeps them, and a list
// the writer quoted (because it began and ended with a quote) comes back as it was written.
TEST(TIniFile, ListValuesKeepTheirQuotes) {
  // Outer blanks go, but quotes stay unless they enclose a text that is itself in quotes: ""x,y""
  // loses one pair and gives "x,y", and "'a,b'" gives 'a,b'. The row "a","b" starts and ends with
  // a quote too, yet those belong to two entries and are kept.
  const std::pair<const char*, const char*> read[] = {
      {"\"comma,coll\"", "\"comma,coll\""}, {"  \" lead\",b  ", "\" lead\",b"}, {"\"a\",\"b\"", "\"a\",\"b\""},
      {"plain,list", "plain,list"},         {"\"\"x,y\"\"", "\"x,y\""},         {"\"'a,b'\"", "'a,b'"},
  };
  for (const auto& [line, value] : read) {
    std::string file = WriteBytes("list", std::string("[A]\r\nk=") + line + "\r\n");
    EXPECT_EQ(TMyIniFile(file).ReadListString("A", "k", "<none>"), value) << line;
  }
  std::string file = WriteBytes("lists", "[A]\r\n");
  TIniFile ini(file);
  // Lists that start and end with a quote are the hard ones here; the last two have a quote at one
  // end only.
  for (const char* list : {"\"x,y\"", "'a,b'", "\" lead\"", "\"a\",b", "a,\"b\""}) {
    ini.WriteString("A", "k", list);
    EXPECT_EQ(TMyIniFile(file).ReadListString("A", "k", "<none>"), list) << list;
  }
  EXPECT_EQ(TMyIniFile(file).ReadListString("A", "none", "<none>"), "<none>");
}
