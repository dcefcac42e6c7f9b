// The XML writer: the document's exact text, escaping, CDATA, names, encodings, and real readers
// (xmllint, python's xml.etree) on hostile names and values.
#include "engine/outputs/UXmlWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "OutputTestSupport.h"
#include "engine/outputs/UXmlExportOptions.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

class TXmlWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder carries the name of the running test, so the files of different tests are not
    // mixed up.
    Folder = lds::testing::NewTempFolder(std::string("xml_") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  std::string Folder;
};

TEST_F(TXmlWriterTest, WorkedExamples) {
  TRecords records{{"id", "name"}, {{"1", "A&B"}, {"2", "<x>"}}};
  TXmlExportOptions child;
  WriteRecords(child, Path("child.xml"), "UTF-8", records);
  EXPECT_EQ(ReadText(Path("child.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DataSet>\r\n"
            "  <Record>\r\n    <id>1</id>\r\n    <name>A&amp;B</name>\r\n  </Record>\r\n"
            "  <Record>\r\n    <id>2</id>\r\n    <name>&lt;x&gt;</name>\r\n  </Record>\r\n"
            "</DataSet>");

  TXmlExportOptions attr;
  // Fields become attributes of a Record element that closes itself. In both forms no line break
  // follows the closing root tag.
  attr.FieldNodeType = "Attribute";
  WriteRecords(attr, Path("attr.xml"), "UTF-8", TRecords{{"id", "name"}, {{"1", "red"}, {"2", "blue"}}});
  EXPECT_EQ(ReadText(Path("attr.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DataSet>\r\n"
            "  <Record id=\"1\" name=\"red\" />\r\n  <Record id=\"2\" name=\"blue\" />\r\n</DataSet>");

  // Zero records: prolog, root start and end tag. The writer's names were set by the options.
  TXmlExportOptions empty;
  empty.RootName = "Users";
  empty.RecordName = "User";
  WriteRecords(empty, Path("empty.xml"), "UTF-8", TRecords{{"id"}, {}});
  EXPECT_EQ(ReadText(Path("empty.xml")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Users>\r\n</Users>");
}

TEST_F(TXmlWriterTest, EscapesValuesAndDropsWhatXmlForbids) {
  struct Case {
    // Text and Attribute differ where a parser would alter an attribute: it reads a raw tab or LF
    // there as a blank, so both are written as references. CR is a reference in both, because
    // parsers turn a raw CR LF into LF.
    std::string In, Text, Attribute;
  } cases[] = {
      {"&lt;", "&amp;lt;", "&amp;lt;"},
      {"a<b>c", "a&lt;b&gt;c", "a&lt;b&gt;c"},
      {"'\"", "&apos;&quot;", "&apos;&quot;"},
      {"a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
      {"t\tx", "t\tx", "t&#9;x"},
      {std::string("c\x01\x08\x0b\x1f"
                   "d",
                   6),
       "cd", "cd"},
      {std::string("nul\0x", 5), "nulx", "nulx"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF"
       "ok",
       "ok", "ok"},                                          // U+FFFE and U+FFFF
      {"bad\xC3(", "bad\xEF\xBF\xBD(", "bad\xEF\xBF\xBD("},  // invalid UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TXmlWriter::EscapeText(c.In), c.Text) << c.In;
    // The second argument selects the escaping for attribute values.
    EXPECT_EQ(TXmlWriter::EscapeText(c.In, true), c.Attribute) << c.In;
  }
}

TEST_F(TXmlWriterTest, CDataSectionsStayValid) {
  EXPECT_EQ(TXmlWriter::WrapCData(""), "");
  EXPECT_EQ(TXmlWriter::WrapCData("a<b"), "\r\n<![CDATA[\r\na<b\r\n]]>\r\n    ");
  // The text "]]>" would end the section early, so the section is closed after "]]" and a new one
  // opened before ">".
  EXPECT_EQ(TXmlWriter::WrapCData("x]]>y"), "\r\n<![CDATA[\r\nx]]]]><![CDATA[>y\r\n]]>\r\n    ");
  // The forbidden control character is dropped before the "]]>" that follows it is split.
  EXPECT_EQ(TXmlWriter::WrapCData(std::string("a\x02]]>", 5)), "\r\n<![CDATA[\r\na]]]]><![CDATA[>\r\n]]>\r\n    ");
  // Parsers turn a raw CR into LF inside a section too.
  EXPECT_EQ(TXmlWriter::WrapCData("a\r\nb"), "\r\n<![CDATA[\r\na]]>&#13;<![CDATA[\nb\r\n]]>\r\n    ");
  // The opening with its line breaks takes 13 bytes and the closing with its indent 11. Each CR
  // grows to 17: 3 to close the section, 5 for the reference and 9 to open the next.
  EXPECT_EQ(TXmlWriter::WrapCData(std::string(200, '\r')).size(), 13 + 200 * 17 + 11) << "room for every CR";
  std::string ends;
  for (int i = 0; i < 100; ++i) ends += "]]>";
  // Each "]]>" of 3 bytes grows to 15, by the 12 bytes that close one section and open another.
  EXPECT_EQ(TXmlWriter::WrapCData(ends).size(), 13 + 100 * 15 + 11) << "room for every split";

  // Blob fields are CDATA; xml.etree reads every value back.
  TRecords records{{"memo", "id"},
                   {{"x]]>y <&>", "1"}, {"", "2"}, {"]]>]]>", "3"}, {"a\r\nb\rc\n\r", "4"}, {"\r", "5"}}};
  TXmlExportOptions options;
  // Only the memo field is typed as a blob, so id is written as ordinary text. The values cover a
  // split, an empty blob, two splits in a row and CR in several places.
  WriteRecords(options, Path("blob.xml"), "UTF-8", records, {}, {{"memo", ftMemo}, {"id", ftInteger}});
  std::string text = ReadText(Path("blob.xml"));
  EXPECT_NE(text.find("    <memo></memo>\r\n"), std::string::npos) << "an empty blob has no CDATA section";
  // Judge returns an empty text when the reader finds the expected records, and otherwise
  // something the failure shows.
  EXPECT_EQ(Judge("xml", Path("blob.xml"), "UTF-8", records, {"--cdata"}), "");
}

TEST_F(TXmlWriterTest, NamesBecomeValidXmlNames) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"id", "id"},
      {"with blank", "with_blank"},
      {"1digit", "_1digit"},
      {"$dollar", "_dollar"},
      {"dot.name", "dot.name"},
      {"-dash", "_-dash"},
      {"", "_"},
      {"a:b", "a_b"},
      {"<tag>", "_tag_"},
      {"gr\xC3\xB6\xC3\x9F"
       "e",
       "gr\xC3\xB6\xC3\x9F"
       "e"},
      {"\xE5\x90\x8D", "\xE5\x90\x8D"},
      {"\xF0\x9F\x98\x80x", "_x"},
  };
  // A character that is allowed but cannot come first is kept behind an underscore, so 1digit
  // becomes _1digit. One that is not allowed is replaced, so $dollar becomes _dollar. The four
  // bytes of an emoji count as one character and give one underscore.
  for (const Case& c : cases) EXPECT_EQ(TXmlWriter::MakeXmlName(c.In), c.Out) << c.In;
  EXPECT_EQ(TXmlWriter::MakeXmlName("\xE5\x90\x8D", true), "_") << "Windows-1252 holds no such letter";

  // The same field keeps one name in every record; names that collide are told apart, and the field
  // whose own name is valid keeps it.
  TXmlExportOptions options;
  options.FieldNodeType = "Attribute";
  // Both fields named "a b" would become a_b, which the second field holds by right. They take
  // a_b_2 and a_b_3 in field order, and the second record must repeat the same names.
  WriteRecords(options, Path("names.xml"), "UTF-8",
               TRecords{{"a b", "a_b", "a b"}, {{"1", "2", "3"}, {"4", "5", "6"}}});
  std::string text = ReadText(Path("names.xml"));
  EXPECT_NE(
      text.find("  <Record a_b_2=\"1\" a_b=\"2\" a_b_3=\"3\" />\r\n  <Record a_b_2=\"4\" a_b=\"5\" a_b_3=\"6\" />"),
      std::string::npos)
      << text;
}

// Names a namespace-aware reader takes for declarations or prefixes are renamed and said; an
// element may be named "xmlns", an attribute may not.
TEST_F(TXmlWriterTest, NamespaceNamesAreRenamedAndSaid) {
  // The field xmlns_ is valid as it stands and must keep its name, so the attribute renamed from
  // xmlns has to become xmlns_2.
  const TRecords records{{"id", "xmlns", "xmlns_", "xmlns:p", "xml:lang"}, {{"1", "urn:x", "b", "c", "d"}}};
  const std::string characters =
      R"(, since an XML name holds only letters, digits, "_", "-" and "." and begins with a letter or "_": )";
  const std::string prefixes = R"("xmlns:p" as "xmlns_p", "xml:lang" as "xml_lang")";
  struct Case {
    std::string nodeType, names;
    std::vector<std::string> said;  ///< after "Fields renamed in <file>"
  } cases[] = {
      {"Attribute",
       R"(["id", "xmlns_2", "xmlns_", "xmlns_p", "xml_lang"])",
       {R"(, since an attribute named xmlns declares a namespace: "xmlns" as "xmlns_2")", characters + prefixes}},
      {"Child Element", R"(["id", "xmlns", "xmlns_", "xmlns_p", "xml_lang"])", {characters + prefixes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodeType);
    TXmlExportOptions options;
    options.FieldNodeType = c.nodeType;
    const std::string path = Path("ns.xml");
    WriteRecords(options, path, "UTF-8", records);
    std::vector<std::string> said;
    for (const std::string& s : c.said) said.push_back("Fields renamed in \"" + path + "\"" + s);
    // The two reasons for renaming give separate warnings, with the one about xmlns first and only
    // for attributes.
    EXPECT_EQ(options.Writer->TakeWarnings(), said);
    // The expected names go to the reader as a list in field order, so it checks the renamed
    // fields and not just the values.
    EXPECT_EQ(Judge("xml", path, "UTF-8", records,
                    {"--node-type", c.nodeType, "--record-name", "Record", "--field-names", c.names}),
              "");
  }
}

TEST_F(TXmlWriterTest, HostileRecordsInEveryEncodingAndNodeType) {
  // Encodings that write a byte order mark are declared as plain UTF-16, since the mark tells the
  // byte order. Without a mark the declaration has to name it, as UTF-16LE.
  const std::pair<std::string, std::string> declared[] = {
      {"UTF-8", "UTF-8"},       {"UTF-8 + BOM", "UTF-8"},
      {"Unicode", "UTF-16"},    {"Unicode Big Endian", "UTF-16"},
      {"ANSI", "windows-1252"}, {"UTF-16 without mark", "UTF-16LE"}};
  for (const auto& [encoding, name] : declared) EXPECT_EQ(TXmlWriter::DeclaredEncoding(encoding), name);
  for (const std::string nodeType : {"Child Element", "Attribute"}) {
    for (const std::string& encoding : AllEncodings()) {
      SCOPED_TRACE(nodeType + " / " + encoding);
      TXmlExportOptions options;
      options.FieldNodeType = nodeType;
      // Neither name is valid in XML. By the rules of MakeXmlName they become root_name and
      // _1st_record.
      options.RootName = "root name";
      options.RecordName = "1st record";
      std::string path = Path("hostile.xml");
      WriteRecords(options, path, encoding, HostileRecords());
      EXPECT_EQ(Judge("xml", path, encoding, HostileRecords(), {"--node-type", nodeType}), "");
    }
  }
}

TEST_F(TXmlWriterTest, ExistingTargetMovesToBakAndTheNewFileHoldsOnlyItsOwnText) {
  std::string path = Path("out.xml");
  // The old file is much longer than the new one, so any of its text left behind the new document
  // would show in the comparison.
  std::string old(5000, 'o');
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  // An earlier backup is already there and has to give way to the file being replaced now.
  std::FILE* f = std::fopen((path + ".bak").c_str(), "wb");
  std::fputs("older", f);
  std::fclose(f);
  TXmlExportOptions options;
  WriteRecords(options, path, "UTF-8", TRecords{{"id"}, {}});
  EXPECT_EQ(ReadText(path + ".bak"), old);
  EXPECT_EQ(ReadText(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DataSet>\r\n</DataSet>");
}

TEST(TXmlExportOptions, ItemNamesKeysAndComparison) {
  struct Case {
    std::string Item, Root, Record;
  } cases[] = {
      {"Categories", "Categories", "category"},
      {"Users", "Users", "User"},
      {"Category", "Categories", "Category"},
      {"ORDER", "ORDERS", "ORDER"},
      {"Address", "Address", "Addres"},
      {"STATUS", "STATUS", "STATU"},
      {"2019", "2019S", "2019"},
      {"", "S", ""},
  };
  // A name ending in s is kept as the root and loses its last letter for the record, so Address
  // gives Addres. Other names stay as the record and gain an ending for the root, as Category
  // gives Categories. Without lower-case letters the added S is a capital, as in ORDERS, 2019S and
  // the lone S for an empty name. Categories has a record name of its own, in lower case.
  for (const Case& c : cases) {
    TXmlExportOptions o;
    o.SetItemName(c.Item);
    EXPECT_EQ(o.RootName, c.Root) << c.Item;
    EXPECT_EQ(o.RecordName, c.Record) << c.Item;
  }

  std::string folder = lds::testing::NewTempFolder("xml_options");
  TXmlExportOptions a, b;
  a.RootName = "R";
  a.RecordName = "r";
  a.FieldNodeType = "Attribute";
  a.SaveToFile(folder + "/s.uld", "Export");
  b.LoadFromFile(folder + "/s.uld", "Export");
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(b.FieldNodeType, "Attribute");
  TXmlExportOptions c;
  c.Assign(a);
  EXPECT_TRUE(c.IsEqual(a));
  // Changing only the record name is enough to make the options unequal.
  c.RecordName = "x";
  EXPECT_FALSE(c.IsEqual(a));
  EXPECT_EQ(a.GetDefaultExt(), "xml");
}

}  // namespace
