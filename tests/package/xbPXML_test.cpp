// Streaming XML reader and writer: events, names, hashes, exact output bytes and bad input.
#include "package/xbPXML.h"

#include <gtest/gtest.h>

#include "PackageTestSupport.h"

namespace lds {
namespace {

// Records every event as one line.
class TRecorder : public TXbReadXML {
public:
  std::string log;
  // The reader calls this only once it has read past the start tag, so the attributes and the text
  // that directly follows the tag fit on one line. Text after a child element, such as the "t" in
  // "<b/>t<x:c>", is carried by no event.
  void BeginTag() override {
    // The hash is the byte sum of the name as read, prefix included: "x:c" gives 120 + 58 + 99 =
    // 277. Different names can share one, as "y:c" and "x:d" do with 278.
    log += "<" + GetQName() + "#" + std::to_string(QNameHash());
    for (int i = 0; i < Attributes().Count(); ++i)
      log += " " + Attributes().GetAttributes(i) + "=" + Attributes().GetValues(i);
    if (HasText()) log += " text[" + GetText() + "]";
    log += "\n";
  }
  void EndTag() override { log += "</" + GetQName() + "\n"; }
  void Comment(std::string_view text) override { log += "comment[" + std::string(text) + "]\n"; }
  void ProcessingInstruction() override {
    TXbReadXML::ProcessingInstruction();
    log += "pi " + GetQName() + "\n";
  }
};

std::string Parse(const std::string& xml, bool generic = false) {
  TMemoryStream s{xml};
  TRecorder r;
  if (generic)
    r.LoadFromStreamGeneric(s);
  else
    r.LoadFromStream(s);
  return r.log;
}

// Returns the reader's message. Another exception type passes through and fails the test, and "no
// error" matches no expected message, so input that parses after all shows up as a mismatch.
std::string ParseError(const std::string& xml) {
  try {
    Parse(xml);
  } catch (const EXbXmlError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TXbReadXML, EventsNamesAndText) {
  EXPECT_EQ(Parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a x=\"1\" "
                  "y='&lt;2&gt;'><b/>t<x:c>v&amp;w</x:c><c>z</c></a>"),
            "pi xml\n<a#97 x=1 y=<2>\n<b#98\n</b\n<x:c#277 text[v&w]\n</x:c\n<c#99 text[z]\n</c\n</a\n");
}

// Mends: tolerated endings, spacing around "=", numeric references.
TEST(TXbReadXML, AcceptsWhatWellFormedDocumentsMayHave) {
  EXPECT_EQ(Parse("<a/>\r\n\r\n   \t\r\n"), "<a#97\n</a\n");
  EXPECT_EQ(Parse("<a/><!-- done --><?pi x?>\n"), "<a#97\n</a\ncomment[ done ]\npi pi\n");
  EXPECT_EQ(Parse("<a  b = \"v\"\r\n c\t=\t'w' />"), "<a#97 b=v c=w\n</a\n");
  EXPECT_EQ(Parse("<a>x&#13;&#xD;y</a>"), "<a#97 text[x\r\ry]\n</a\n");
  EXPECT_EQ(Parse("<a b=\"1&#10;2\"/>"), "<a#97 b=1\n2\n</a\n");
}

// CDATA sections are text like any other; "<" and "&" in them are characters.
TEST(TXbReadXML, CDataSectionsAreText) {
  EXPECT_EQ(Parse("<a><![CDATA[x<y & z]]></a>"), "<a#97 text[x<y & z]\n</a\n");
  EXPECT_EQ(Parse("<a>p<![CDATA[q]]>r<![CDATA[]]>s&amp;</a>"), "<a#97 text[pqrs&]\n</a\n");
  // Three rules in one: "_x0041_" decodes to "A" even inside a section, "\r\n" folds to "\n", and
  // a section that follows a child element belongs to no event.
  EXPECT_EQ(Parse("<a b=\"1\"><c><![CDATA[_x0041_\r\n]]></c><![CDATA[mixed]]></a>"),
            "<a#97 b=1\n<c#99 text[A\n]\n</c\n</a\n");
  // A section longer than one read of the stream.
  const std::string big(100000, 'q');
  EXPECT_EQ(Parse("<a><t><![CDATA[" + big + "]]></t></a>"), "<a#97\n<t#116 text[" + big + "]\n</t\n</a\n");
}

TEST(TXbReadXML, GenericVariant) {
  // The generic entry takes an unquoted value, which the strict one rejects in
  // BadInputFailsClearly. Text made of line ends alone counts as no text, and line ends in front
  // of "x" are cut.
  EXPECT_EQ(Parse("<a b=1 c=\"2\">\r\n\r\n</a>", true), "<a#97 b=1 c=2\n</a\n");
  EXPECT_EQ(Parse("<a>\r\nx</a>", true), "<a#97 text[x]\n</a\n");
}

TEST(TXbReadXML, PrefixBoundToDefaultNamespaceReadsUnprefixed) {
  TMemoryStream s{std::string("<x:a xmlns:x=\"urn:main\"><x:b/><y:c/></x:a><x:d/>")};
  TRecorder r;
  r.SetDefaultNamespace("urn:main");
  r.LoadFromStream(s);
  // The binding ends with "</x:a>", so the later "x:d" keeps its prefix. Hashes follow the name
  // after mapping: "x:a" is logged with 97, the hash of "a".
  EXPECT_EQ(r.log, "<a#97 xmlns:x=urn:main\n<b#98\n</b\n<y:c#278\n</y:c\n</a\n<x:d#278\n</x:d\n");
}

// Namespaces are told apart by URI: a known one reads with its own prefix whatever prefix the document
// binds to it, in element and attribute names, within the scope of the declaration.
TEST(TXbReadXML, KnownNamespacesReadWithTheirOwnPrefix) {
  // On "t" the prefix "ns" is rebound to an unknown URI, and that already applies to the tag's own
  // "ns:id"; once "t" ends, "ns:v" reads as "r:v" again. "r:id" on "u" has no declaration and
  // passes unchanged, and "ns:z" lies outside "w", where nothing binds "ns".
  TMemoryStream s{
      std::string("<w xmlns=\"urn:main\" xmlns:ns=\"urn:rel\"><s ns:id=\"rId3\"/>"
                  "<t xmlns:ns=\"urn:other\" ns:id=\"1\"/><x:u xmlns:x=\"urn:main\" r:id=\"2\"/>"
                  "<ns:v/></w><ns:z/>")};
  TRecorder r;
  r.SetDefaultNamespace("urn:main");
  r.AddNamespacePrefix("urn:rel", "r");
  r.LoadFromStream(s);
  EXPECT_EQ(r.log,
            "<w#119 xmlns=urn:main xmlns:ns=urn:rel\n<s#115 r:id=rId3\n</s\n<t#116 xmlns:ns=urn:other ns:id=1\n</t\n"
            "<u#117 xmlns:x=urn:main r:id=2\n</u\n<r:v#290\n</r:v\n</w\n<ns:z#405\n</ns:z\n");
}

TEST(TXbReadXML, LongTextAndTagsAcrossChunks) {
  std::string big(300000, 'q');
  std::string attr(100000, 'v');
  std::string xml = "<r>";
  for (int i = 0; i < 2000; ++i) xml += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></c>";
  xml += "<t a=\"" + attr + "\">" + big + "</t></r>";
  TMemoryStream s{xml};
  struct TCount : TXbReadXML {
    int cells = 0;
    std::string text, attr;
    void BeginTag() override {
      if (TagIs("c")) ++cells;
      if (TagIs("t")) {
        text = GetText();
        attr = Attributes().GetValues(0);
      }
    }
  } r;
  EXPECT_EQ(r.LoadFromStream(s), static_cast<int64_t>(xml.size()));
  EXPECT_EQ(r.cells, 2000);
  EXPECT_EQ(r.text, big);
  EXPECT_EQ(r.attr, attr);
}

TEST(TXbReadXML, BadInputFailsClearly) {
  struct {
    std::string xml;
    const char* message;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "Unsupported encoding of xml: \"ISO-8859-1\". Must be utf-8"},
      {"\xFF\xFE<\0a\0/\0>\0", "Unsupported encoding of xml: \"UTF-16\". Must be utf-8"},
      {"<a/>junk", "Syntax error in XML: can not find \"<\""},
      {"<a><b>", "Unexpected end of file in XML"},
      {"<a><b x=\"1", "Unexpected end of file in XML"},
      {"<a><!-- open", "Unexpected end of file in XML"},
      {"<a b></a>", "Syntax error in XML: attribute \"b\" has no value"},
      {"<a b=c></a>", "Syntax error in XML: value of attribute \"b\" is not quoted"},
      {"<a><![CDATA[x</a>", "Unexpected end of file in XML"},
      {"<!DOCTYPE a [<!ENTITY x \"y\">]><a/>", "Syntax error in XML: document type declarations are not supported"},
      {"<a></ >", "Syntax error in XML: malformed end tag"},
      {"< a/>", "Syntax error in XML: tag without a name"},
      {std::string(5000, '<'), "Syntax error in XML: unexpected \"<\" in tag"},
      {"<a b=\"1\"<c/>", "Syntax error in XML: unexpected \"<\" in tag"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.xml), c.message) << c.xml;
  std::string deep;
  // 5000 open tags pass the limit of 4096. None is closed, so the depth error has to come before
  // the end of the input is noticed.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  EXPECT_EQ(ParseError(deep), "Syntax error in XML: elements nested deeper than 4096 levels");
  TMemoryStream huge{"<a b=\"" + std::string(3u << 20, 'x') + "\"/>"};
  TRecorder r;
  // The value is 3 MiB (3145728 bytes) against a limit lowered to 1 MiB, the 1048576 bytes quoted
  // in the message. The 300000-byte text above fits the default.
  r.MaxConstructSize = 1u << 20;
  try {
    r.LoadFromStream(huge);
    ADD_FAILURE() << "huge attribute accepted";
  } catch (const EXbXmlError& e) {
    EXPECT_STREQ(e.what(), "Syntax error in XML: a tag or text is larger than 1048576 bytes");
  }
}

// The string is taken while the writer still exists, so whatever `f` writes must have reached the
// stream without help from the writer's destructor.
std::string Written(const std::function<void(TXbWriteXML&)>& f) {
  TMemoryStream s;
  TXbWriteXML w;
  w.BeginWrite(s);
  f(w);
  return s.DataString();
}

const std::string Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r";

TEST(TXbWriteXML, ExactBytes) {
  // AddAttribute only queues: the pair appears in the next tag that takes attributes, followed by
  // a blank, hence the gap before "/>".
  EXPECT_EQ(Written([](TXbWriteXML& w) {
              w.AddAttribute("r", "A1");
              w.SimpleTag("c");
            }),
            Decl + "<c r=\"A1\" />\r");
  EXPECT_EQ(Written([](TXbWriteXML& w) {
              w.AddAttribute("a", "1");
              w.AddAttribute("b", "2");
              w.BeginTag("x");
              w.SimpleTextTag("t", "");
              // Text set while an element is open is written in front of its end tag. Empty text
              // in SimpleTextTag still gives the pair "<t></t>", not the short form.
              w.Text = "end";
              w.EndTag();
            }),
            Decl + "<x a=\"1\" b=\"2\" >\r<t></t>\rend</x>\r");
  EXPECT_EQ(Written([](TXbWriteXML& w) {
              w.AddAttribute("v", "\"<&'>");
              // EmptyTag leaves queued attributes alone, so "v" skips "e" and lands on "f".
              w.EmptyTag("e");
              w.SimpleTag("f");
            }),
            Decl + "<e/>\r<f v=\"&quot;&lt;&amp;&apos;&gt;\" />\r");
  EXPECT_EQ(Written([](TXbWriteXML& w) {
              w.Text = "x";
              w.SimpleTag("g");
            }),
            Decl + "<g>x</g>\r");
  TMemoryStream s;
  TXbWriteXML w;
  w.BeginWrite(s);
  try {
    w.EndTag();
    FAIL();
  } catch (const EXbXmlError& e) {
    EXPECT_STREQ(e.what(), "Empty stack");
  }
}

// Text of any length and any characters is written so that xmllint accepts it and we read it back.
TEST(TXbWriteXML, AnyTextIsWellFormedAndReadsBack) {
  std::string text;
  // All of ASCII but zero, including control characters that XML 1.0 forbids even as references,
  // so the writer needs an escape of its own that the reader undoes.
  for (int c = 1; c < 128; ++c) text.push_back(static_cast<char>(c));
  // Two-, three- and four-byte characters, then an "_x0041_" that must come back literally
  // although the reader decodes such runs, then a byte that is not valid UTF-8.
  text += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 _x0041_ \xFF";
  std::string big(200000, 'a');
  std::string xml = Written([&](TXbWriteXML& w) {
    w.AddAttribute("v", text);
    w.BeginTag("root");
    w.SimpleTextTag("t", text);
    w.SimpleTextTag("big", big);
    w.EndTag();
  });
  auto path = test::TempPath("anytext.xml");
  test::WriteFileBytes(path, xml);
  if (test::HaveTool("xmllint")) {
    std::string out;
    EXPECT_EQ(test::RunCommand("xmllint --noout " + path.string(), &out), 0) << out;
  }
  std::string expected = text;
  // Just the final 0xFF may change: it comes back as U+FFFD, three bytes in UTF-8. The other
  // characters must survive as they were.
  expected.replace(expected.size() - 1, 1, "\xEF\xBF\xBD");
  TMemoryStream s{xml};
  struct TGet : TXbReadXML {
    std::string attr, t, big;
    void BeginTag() override {
      if (TagIs("root")) attr = Attributes().GetValues(0);
      if (TagIs("t")) t = GetText();
      if (TagIs("big")) big = GetText();
    }
  } r;
  r.LoadFromStream(s);
  EXPECT_EQ(r.attr, expected);
  EXPECT_EQ(r.t, expected);
  EXPECT_EQ(r.big, big);
}

// An XML reader folds raw line ends and tabs in attribute values into blanks; ours must survive it.
TEST(TXbWriteXML, LineEndsAndTabsInAttributesSurviveARealReader) {
  const std::string value = "line1\nline2\tcol";
  std::string xml = Written([&](TXbWriteXML& w) {
    // With the OOXML escapes off, the line end and the tab must be written in a form a general XML
    // parser restores, such as character references.
    w.OoxmlEscapes = false;
    w.AddAttribute("v", value);
    w.SimpleTag("root");
  });
  auto path = test::TempPath("attr-lines.xml");
  test::WriteFileBytes(path, xml);
  std::string out;
  ASSERT_EQ(test::RunCommand(test::Python() +
                                 " -c \"import sys,xml.etree.ElementTree as E;"
                                 "sys.stdout.write(repr(E.parse(sys.argv[1]).getroot().get('v')))\" " +
                                 path.string(),
                             &out),
            0)
      << out;
  // Python's repr shows a line feed as a backslash and "n", so a value folded to blanks could not
  // pass.
  EXPECT_EQ(out, "'line1\\nline2\\tcol'");
  TMemoryStream s{xml};
  struct TGet : TXbReadXML {
    std::string v;
    void BeginTag() override { v = Attributes().GetValues(0); }
  } r;
  r.LoadFromStream(s);
  EXPECT_EQ(r.v, value);
}

TEST(TXbStrStack, PushPop) {
  TXbStrStack s;
  s.Push("a");
  s.Push("b");
  EXPECT_EQ(s.Pop(), "b");
  EXPECT_EQ(s.Pop(), "a");
  // An empty stack throws instead of handing back an empty string.
  EXPECT_THROW(s.Pop(), EXbXmlError);
}

}  // namespace
}  // namespace lds
