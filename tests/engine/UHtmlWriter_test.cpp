// The HTML writer: the page's exact text, escaping, and real readers (python's html.parser,
// xmllint --html) on hostile names and values in every encoding.
#include "engine/outputs/UHtmlWriter.h"

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "engine/outputs/UHtmlExportOptions.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

// The fixed text the page tests expect before the first row, compared byte for byte, so the CR LF
// line ends and the spacing inside the style rules count. It declares utf-8, so it only fits pages
// written with the default encoding of Write.
const std::string kHead =
    "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n</head>\r\n"
    "<style type=\"text/css\">\r\n"
    "body { padding:0px; margin: 0px auto; text-align: center; background-color: #DEE3E7;}\r\n"
    "body,td { font-size: 12px; line-height:22px; color: #000000;}\r\n"
    "table { width: 90%; border-collapse: collapse; }\r\n"
    "td { border: 1px outset #D1D7DC;}\r\n"
    "</style>\r\n<body>\r\n<br />\r\n<table>\r\n";
// The page ends right after the closing html tag, with no line break behind it.
const std::string kTail = "</table>\r\n</body>\r\n</html>";

class THtmlWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(std::string("html_") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Every call writes the same out.html, so a later call replaces the page of an earlier one. The
  // result is the raw bytes of the file in the chosen encoding, not text converted back to UTF-8.
  std::string Write(const TRecords& records, const std::string& encoding = "UTF-8") {
    THtmlExportOptions options;
    WriteRecords(options, Folder + "/out.html", encoding, records);
    return ReadText(Folder + "/out.html");
  }
  std::string Folder;
};

TEST_F(THtmlWriterTest, PageText) {
  EXPECT_EQ(
      Write(TRecords{{"id", "name"}, {{"1", ""}}}),
      kHead + "<tr>\r\n<td>id</td>\r\n<td>name</td>\r\n</tr>\r\n<tr>\r\n<td>1</td>\r\n<td></td>\r\n</tr>\r\n" + kTail);
  EXPECT_EQ(Write(TRecords{{"id"}, {}}), kHead + "<tr>\r\n<td>id</td>\r\n</tr>\r\n" + kTail) << "zero records";
  // The header row and each of the two records still get their row tags when there are no fields,
  // hence three empty rows.
  EXPECT_EQ(Write(TRecords{{}, {{}, {}}}), kHead + "<tr>\r\n</tr>\r\n<tr>\r\n</tr>\r\n<tr>\r\n</tr>\r\n" + kTail)
      << "zero fields";
}

TEST_F(THtmlWriterTest, EscapesEveryCellAndHeader) {
  EXPECT_EQ(Write(TRecords{{"<b>&"}, {{"</td></tr><script>x('\"')</script>"}}}),
            kHead +
                "<tr>\r\n<td>&lt;b&gt;&amp;</td>\r\n</tr>\r\n"
                "<tr>\r\n<td>&lt;/td&gt;&lt;/tr&gt;&lt;script&gt;x(&#39;&quot;&#39;)&lt;/script&gt;</td>\r\n</tr>\r\n" +
                kTail);
  // The length 13 takes in the literal's terminating NUL, which is dropped together with \x01,
  // \x7f and U+0085 (bytes C2 85). CR becomes a character reference while LF and tab stay raw. The
  // lone C3 lead byte turns into U+FFFD, and the bracket after it survives.
  EXPECT_EQ(THtmlWriter::EscapeText(std::string("a\x01\x7f\xC2\x85z\r\n\tb\xC3(", 13)), "az&#13;\n\tb\xEF\xBF\xBD(");
}

TEST_F(THtmlWriterTest, HostileRecordsInEveryEncoding) {
  for (const std::string& encoding : AllEncodings()) {
    SCOPED_TRACE(encoding);
    Write(HostileRecords(), encoding);
    // An empty string from Judge is the pass result, so a failure prints whatever Judge returned.
    // It reads the file, not the string that Write returned.
    EXPECT_EQ(Judge("html", Folder + "/out.html", encoding, HostileRecords()), "");
  }
}

// A reader that parses as a browser does turns CR and CR LF into LF before it sees the markup: every
// line break of a name or a value reads back as it was.
TEST_F(THtmlWriterTest, LineBreaksReadBackExactly) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", "one\ntwo"},           {"CR LF", "one\r\ntwo"},      {"CR", "one\rtwo"},
      {"CR at the end", "one\r"},   {"CR at the start", "\rone"}, {"CR alone", "\r"},
      {"CR CR LF", "one\r\r\ntwo"}, {"LF CR", "one\n\rtwo"},      {"all of them", "a\r\nb\nc\rd\r"},
  };
  TRecords records;
  for (const auto& c : cases) {
    records.Names.push_back(std::string(c.name) + ":" + c.text);
    // Each case adds one column, whose name holds the line break, and one row with the same text
    // in every cell. The row width is taken from the case list, so that it matches the names once
    // the loop is done: nine by nine here.
    records.Rows.push_back(std::vector<std::string>(std::size(cases), c.text));
  }
  for (const std::string& encoding : AllEncodings()) {
    SCOPED_TRACE(encoding);
    Write(records, encoding);
    EXPECT_EQ(Judge("html", Folder + "/out.html", encoding, records), "");
  }
  // Written again in UTF-8 because the searches below look for single-byte text, which a page in
  // UTF-16 would not contain.
  const std::string page = Write(records);
  EXPECT_NE(page.find("<td>a&#13;\nb\nc&#13;d&#13;</td>"), std::string::npos) << page;
  // In the table the only raw CRs are the line ends after its tags.
  for (size_t at = page.find('\r', page.find("<table>")); at != std::string::npos; at = page.find('\r', at + 1))
    ASSERT_EQ(page[at - 1], '>') << page.substr(at - 20, 40);
}

// The page names the encoding its bytes are in.
TEST_F(THtmlWriterTest, DeclaresTheEncodingOfTheFile) {
  // An empty encoding name is declared as utf-16le, just like "Unicode", and the BOM variant of
  // UTF-8 has the same charset as the plain one.
  const struct {
    const char* Encoding;
    const char* Charset;
  } cases[] = {{"UTF-8", "utf-8"},      {"UTF-8 + BOM", "utf-8"},           {"ANSI", "windows-1252"},
               {"Unicode", "utf-16le"}, {"Unicode Big Endian", "utf-16be"}, {"", "utf-16le"}};
  for (const auto& c : cases) {
    Write(TRecords{{"id"}, {}}, c.Encoding);
    const std::string bytes = ReadText(Folder + "/out.html");
    // The searched text is put into the file's own encoding first, so the UTF-16 pages are matched
    // in their own bytes. The closing quote keeps a longer charset name from matching.
    EXPECT_NE(bytes.find(EncodeText(c.Encoding, std::string("charset=") + c.Charset + "\"")), std::string::npos)
        << c.Encoding;
  }
}

TEST(THtmlExportOptions, NoSettings) {
  THtmlExportOptions a, b;
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(a.GetDefaultExt(), "html");
}

}  // namespace
