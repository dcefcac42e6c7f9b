// The JSON writer: the four layouts' exact text, which values go bare, dates, and real readers
// (python's json, jq) on hostile names and values in every encoding.
#include "engine/outputs/UJsonWriter.h"

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "engine/outputs/UJsonExportOptions.h"
#include "engine/outputs/UJsonUtil.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

class TJsonWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(std::string("json_") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // Writes the records through fresh options and returns the raw bytes of the file. The numeric
  // list and the type map are two separate ways to tell the writer which columns may hold bare
  // values. Each call replaces the same out.json.
  std::string Write(const std::string& layout, const TRecords& records, const std::vector<std::string>& numeric = {},
                    const std::map<std::string, TFieldType>& types = {}, const std::string& encoding = "UTF-8") {
    TJsonExportOptions options;
    options.JsonFormat = layout;
    options.ArrayName = "items";
    WriteRecords(options, Path("out.json"), encoding, records, numeric, types);
    return ReadText(Path("out.json"));
  }
  std::string Folder;
};

const TRecords kTwo{{"id", "name"}, {{"1", "red"}, {"2", "blue"}}};
const TRecords kNone{{"id", "name"}, {}};

TEST_F(TJsonWriterTest, LayoutsWithRecordsAndWithout) {
  struct Case {
    // Expected text for kTwo and for kNone. Without records, the array layouts keep an empty line
    // between their brackets, "One By One" leaves a single line break, and the line layout leaves
    // an empty file.
    std::string Layout, Two, None;
  } cases[] = {
      {"Array With Name",
       "{\r\n\t\"items\":\r\n\t[\r\n"
       "\t\t{\r\n\t\t\t\"id\":1,\r\n\t\t\t\"name\":\"red\"\r\n\t\t},\r\n"
       "\t\t{\r\n\t\t\t\"id\":2,\r\n\t\t\t\"name\":\"blue\"\r\n\t\t}\r\n"
       "\t]\r\n}",
       "{\r\n\t\"items\":\r\n\t[\r\n\r\n\t]\r\n}"},
      {"Array Without Name",
       "[\r\n\t{\r\n\t\t\"id\":1,\r\n\t\t\"name\":\"red\"\r\n\t},\r\n\t{\r\n\t\t\"id\":2,\r\n\t\t\"name\":"
       "\"blue\"\r\n\t}\r\n]",
       "[\r\n\r\n]"},
      {"One By One", "{\r\n\t\"id\":1,\r\n\t\"name\":\"red\"\r\n},\r\n{\r\n\t\"id\":2,\r\n\t\"name\":\"blue\"\r\n}\r\n",
       "\r\n"},
      {"MongoDB Export Format", "{\"id\":1,\"name\":\"red\"}\r\n{\"id\":2,\"name\":\"blue\"}\r\n", ""},
      // Any other text, letter case included, is the line layout.
      {"array with name", "{\"id\":1,\"name\":\"red\"}\r\n{\"id\":2,\"name\":\"blue\"}\r\n", ""},
  };
  for (const Case& c : cases) {
    // The id column is named as numeric, so its values appear bare while the names are quoted.
    EXPECT_EQ(Write(c.Layout, kTwo, {"id"}), c.Two) << c.Layout;
    EXPECT_EQ(Write(c.Layout, kNone, {"id"}), c.None) << c.Layout;
  }
  // UTF-16 output ends the same way: the closing is whole characters, nothing cut in the middle.
  std::string utf16 = Write("Array Without Name", kTwo, {"id"}, {}, "Unicode");
  // The last ten bytes are five UTF-16LE characters: tab, closing brace, CR, LF and closing
  // bracket. The lengths 8 and 2 are given because the zero bytes would otherwise end the literals
  // early.
  EXPECT_EQ(utf16.substr(utf16.size() - 10), std::string("}\0\r\0\n\0]\0", 8).insert(0, "\t\0", 2));
}

TEST_F(TJsonWriterTest, ValuesGoBareOnlyWhenTheyAreJson) {
  struct Case {
    // A numeric column takes numbers, true, false and null bare and turns an empty value into
    // null; "01" and "1." are no JSON numbers and get quotes. A valid object or array goes bare
    // even in a text column, but only when the bracket is its very first character: the value with
    // a leading space is quoted.
    std::string Value, Numeric, Text;  ///< the member's value in a numeric and in a text column
  } cases[] = {
      {"12", "12", "\"12\""},
      {"-1.5e3", "-1.5e3", "\"-1.5e3\""},
      {"", "null", "\"\""},
      {"null", "null", "\"null\""},
      {"true", "true", "\"true\""},
      {"abc", "\"abc\"", "\"abc\""},
      {"01", "\"01\"", "\"01\""},
      {"1.", "\"1.\"", "\"1.\""},
      {"NaN", "\"NaN\"", "\"NaN\""},
      {"1,5", "\"1,5\"", "\"1,5\""},
      {"{\"a\":[1,{\"b\":null}]}", "{\"a\":[1,{\"b\":null}]}", "{\"a\":[1,{\"b\":null}]}"},
      {"[1,\"x\"]", "[1,\"x\"]", "[1,\"x\"]"},
      {" {\"a\":1}", "\" {\\\"a\\\":1}\"", "\" {\\\"a\\\":1}\""},
      {"{not json}", "\"{not json}\"", "\"{not json}\""},
      {"[1,2", "\"[1,2\"", "\"[1,2\""},
      {"{\"a\":ObjectId(\"x\")}", "\"{\\\"a\\\":ObjectId(\\\"x\\\")}\"", "\"{\\\"a\\\":ObjectId(\\\"x\\\")}\""},
      {"a\"b\\c\r\n\t\x01", "\"a\\\"b\\\\c\\r\\n\\t\\u0001\"", "\"a\\\"b\\\\c\\r\\n\\t\\u0001\""},
      {"bad\xC3(", "\"bad\\ufffd(\"", "\"bad\\ufffd(\""},
  };
  for (const Case& c : cases) {
    // The same value goes into both columns of one record, with only n named as numeric, so one
    // line shows both treatments.
    EXPECT_EQ(Write("MongoDB Export Format", TRecords{{"n", "s"}, {{c.Value, c.Value}}}, {"n"}),
              "{\"n\":" + c.Numeric + ",\"s\":" + c.Text + "}\r\n")
        << c.Value;
  }
  // With field types: numbers and Booleans bare when they are, a field without a type is text.
  EXPECT_EQ(Write("MongoDB Export Format", TRecords{{"i", "b", "x"}, {{"5", "true", "7"}, {"five", "yes", "8"}}}, {},
                  {{"i", ftInteger}, {"b", ftBoolean}}),
            "{\"i\":5,\"b\":true,\"x\":\"7\"}\r\n{\"i\":\"five\",\"b\":\"yes\",\"x\":\"8\"}\r\n");
  // Field names and the array name are escaped too.
  TJsonExportOptions options;
  options.JsonFormat = "Array With Name";
  options.ArrayName = "a\"b";
  WriteRecords(options, Path("names.json"), "UTF-8", TRecords{{"q\"\\\n"}, {{"v"}}});
  EXPECT_EQ(ReadText(Path("names.json")),
            "{\r\n\t\"a\\\"b\":\r\n\t[\r\n\t\t{\r\n\t\t\t\"q\\\"\\\\\\n\":\"v\"\r\n\t\t}\r\n\t]\r\n}");
}

TEST_F(TJsonWriterTest, DatesFollowTheirFormatOrKeepTheirText) {
  TJsonExportOptions options;
  options.JsonFormat = "MongoDB Export Format";
  TRecords records{{"d"}, {{"2014-05-06 10:11:12"}, {"soon"}, {"2014-02-30 00:00:00"}}};
  TStringList names, formats, none;
  names.Add("d");
  // Each entry is a field name, an equals sign and the date mask for that field.
  formats.Add("d=yyyy-mm-dd hh24:mi:ss");
  // The writer is driven step by step here so that the date format can be passed in with the
  // columns. CreateWriter has to come first, since the calls on Writer need the object; the name,
  // encoding and columns are set before BeforeWork, and the file is read only after AfterWork.
  options.CreateWriter();
  options.Writer->SetFileName(Path("dates.json"));
  options.Writer->SetEncoding("UTF-8");
  options.SetWriterColumns(names, formats, none, none);
  options.ConfigureWriter();
  options.Writer->SetFieldNames(names);
  options.Writer->BeforeWork();
  for (const auto& row : records.Rows) {
    options.Writer->BeginRecord();
    options.Writer->SetValue(0, row[0]);
    options.Writer->Write();
  }
  options.Writer->AfterWork();
  // The first value fits the mask and is rewritten with a T and milliseconds. "soon" does not fit,
  // and February 30 fits the mask but is no real date, so both keep their text.
  EXPECT_EQ(ReadText(Path("dates.json")),
            "{\"d\":\"2014-05-06T10:11:12.000\"}\r\n{\"d\":\"soon\"}\r\n{\"d\":\"2014-02-30 00:00:00\"}\r\n");
}

TEST_F(TJsonWriterTest, HostileRecordsInEveryLayoutAndEncoding) {
  for (const std::string layout : {"Array With Name", "Array Without Name", "One By One", "MongoDB Export Format"}) {
    for (const std::string& encoding : AllEncodings()) {
      SCOPED_TRACE(layout + " / " + encoding);
      TJsonExportOptions options;
      options.JsonFormat = layout;
      // The quotes in the array name make the reader check its escaping too in the layout that
      // writes it.
      options.ArrayName = "hostile \"items\"";
      std::string path = Path("hostile.json");
      WriteRecords(options, path, encoding, HostileRecords(), {"plain"});
      // One letter per column for the reader: n for the first, s for each of the others. This
      // agrees with the numeric list above only while "plain" is the first column of the hostile
      // records.
      std::string kinds = "n" + std::string(HostileRecords().Names.size() - 1, 's');
      EXPECT_EQ(Judge("json", path, encoding, HostileRecords(), {"--layout", layout, "--kinds", kinds}), "");
    }
  }
}

TEST(TJsonUtil, ObjectAndArrayTexts) {
  // These two helpers look only at the outermost characters: "[x]" passes although x is not JSON,
  // and a single space outside the brackets fails. IsJsonText does the full check and does allow
  // spaces around the value.
  EXPECT_TRUE(IsJsonObjectText("{}"));
  EXPECT_FALSE(IsJsonObjectText(" {}"));
  EXPECT_FALSE(IsJsonObjectText("{"));
  EXPECT_TRUE(IsJsonArrayText("[x]"));
  EXPECT_FALSE(IsJsonArrayText("[1] "));
  for (const char* ok : {"{}", "[]", "{\"a\":[1,-2.5e+3,true,false,null,\"\\u00e9\\n\"]}", " [ 1 , 2 ] "})
    EXPECT_TRUE(IsJsonText(ok)) << ok;
  for (const char* bad : {"{a:1}", "[1,]", "{\"a\":1,}", "[01]", "[\"\x01\"]", "[\"\\x\"]", "[1] [2]", "[NaN]",
                          "[\"\xC3\"]", "[\"\\u12\"]"})
    EXPECT_FALSE(IsJsonText(bad)) << bad;
  // An unclosed array is no JSON at any depth; what matters is that 100000 levels come back as
  // false instead of exhausting the stack.
  EXPECT_FALSE(IsJsonText(std::string(100000, '['))) << "deep nesting is refused, not recursed into";
}

TEST(TJsonExportOptions, KeysAndComparison) {
  std::string folder = lds::testing::NewTempFolder("json_options");
  TJsonExportOptions a, b;
  // The folder is new and has no such file, so this load yields the default values.
  b.LoadFromFile(folder + "/none.uld", "Export");
  EXPECT_EQ(b.JsonFormat, "Array With Name");
  EXPECT_EQ(b.ArrayName, "");
  a.JsonFormat = "One By One";
  a.ArrayName = "x";
  a.SaveToFile(folder + "/s.uld", "Export");
  b.LoadFromFile(folder + "/s.uld", "Export");
  EXPECT_EQ(b.JsonFormat, "One By One");
  EXPECT_EQ(b.ArrayName, "x");
  b.ArrayName = "other";
  EXPECT_TRUE(a.IsEqual(b)) << "the array name is not compared";
  b.SetItemName("users");
  // SetItemName overwrites an array name that was already set, here "other".
  EXPECT_EQ(b.ArrayName, "users");
  EXPECT_EQ(a.GetDefaultExt(), "json");
}

}  // namespace
