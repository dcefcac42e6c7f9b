// Relationship and content-type bindings: reading, unknown content, exact output.
#include "package/xbParseOPC.h"

#include <gtest/gtest.h>

#include "package/xbParseContentType.h"

namespace lds {
namespace {

const std::string Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r";

TEST(TXBDocOPC, ReadsAndWritesRelationships) {
  TXBDocOPC doc;
  std::vector<std::string> errors;
  // Set before loading, because errors are reported while the document is read, and unknown
  // content does not stop the reading.
  doc.Errors().SetOnError([&](TXbPErrors& e) { errors.push_back(e.LastError); });
  TMemoryStream in{std::string(
      "<Relationships xmlns=\"urn:r\" extra=\"1\"><Relationship Id=\"rId1\" Type=\"t\" Target=\"http://x/?a=1&amp;b\" "
      "TargetMode=\"External\"/><Relationship Id=\"rId2\" Type=\"u\" Target=\"a.xml\" TargetMode=\"Bogus\" Odd=\"1\"/>"
      "<Other/></Relationships>")};
  doc.LoadFromStream(in);
  auto& list = doc.Relationships().Relationship;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItems(0)->TargetMode, TCT_Relationship::sttmExternal);
  EXPECT_EQ(list.GetItems(0)->Target, "http://x/?a=1&b");
  // "Bogus" reads as External and adds nothing to the error list, unlike the unknown attribute and
  // element; saving then writes it as a plain External.
  EXPECT_EQ(list.GetItems(1)->TargetMode, TCT_Relationship::sttmExternal);
  EXPECT_EQ(errors, (std::vector<std::string>{"Row 0: Unknown Attribute \"Odd\"", "Row 0: Unknown Element \"Other\""}));
  // Both attributes of the root land in Namespaces, so "extra" is kept and written back rather
  // than reported.
  EXPECT_EQ(doc.Root().Namespaces.Count(), 2);
  TMemoryStream out;
  doc.SaveToStream(out);
  // Attributes come out in the binding's own order, whatever the input had, and "Odd" and "Other"
  // are gone. Root attributes read from a document are followed by "\r\n" alone; those added by
  // code get a blank before it, as the next test shows.
  EXPECT_EQ(out.DataString(),
            Decl +
                "<Relationships xmlns=\"urn:r\"\r\nextra=\"1\"\r\n>\r"
                "<Relationship TargetMode=\"External\" Target=\"http://x/?a=1&amp;b\" Type=\"t\" Id=\"rId1\" />\r"
                "<Relationship TargetMode=\"External\" Target=\"a.xml\" Type=\"u\" Id=\"rId2\" />\r"
                "</Relationships>\r");
}

TEST(TXBDocOPC, EmptyRelationshipsIsAnEmptyElement) {
  TXBDocOPC doc;
  doc.Root().Namespaces.AddAttribute("xmlns", "urn:r");
  TMemoryStream out;
  doc.SaveToStream(out);
  EXPECT_EQ(out.DataString(), Decl + "<Relationships xmlns=\"urn:r\" \r\n/>\r");
}

TEST(TXBDocContentType, ReadsAndWritesTypes) {
  TXBDocContentType doc;
  std::vector<std::string> errors;
  doc.Errors().SetOnError([&](TXbPErrors& e) { errors.push_back(e.LastError); });
  TMemoryStream in{std::string(
      "<Types xmlns=\"urn:c\"><Override PartName=\"/a.xml\" Foo=\"1\" ContentType=\"x\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/></Types>")};
  doc.LoadFromStream(in);
  ASSERT_EQ(doc.Types().Override.Count(), 1);
  EXPECT_EQ(doc.Types().Override.GetItems(0)->PartName, "/a.xml");
  EXPECT_EQ(doc.Types().Override.GetItems(0)->ContentType, "x");
  // The unknown "Foo" sits before ContentType, which is still read: reporting does not end the
  // attribute loop.
  EXPECT_EQ(errors, (std::vector<std::string>{"Row 0: Unknown Attribute \"Foo\""}));
  doc.Root().Namespaces.Clear();
  doc.Root().Namespaces.AddAttribute("xmlns", "urn:c");
  TMemoryStream out;
  doc.SaveToStream(out);
  // Default entries go first although the input had the Override in front.
  EXPECT_EQ(out.DataString(),
            Decl +
                "<Types xmlns=\"urn:c\" \r\n>\r<Default Extension=\"xml\" ContentType=\"application/xml\" />\r"
                "<Override ContentType=\"x\" PartName=\"/a.xml\" />\r</Types>\r");
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

TEST(TXBDocOPC, TargetsKeepUnderscoreRuns) {
  TXBDocOPC doc;
  TCT_Relationship* r = doc.Relationships().Relationship.Add();
  r->Id = "rId1";
  r->Type = "t";
  // Looks like the escape for "A", which the reader decodes in element text; a target must be
  // written and read back as the same characters.
  r->Target = "http://x/_x0041_";
  TMemoryStream out;
  doc.SaveToStream(out);
  EXPECT_NE(out.DataString().find("Target=\"http://x/_x0041_\""), std::string::npos);
  TXBDocOPC back;
  // Saving has moved the stream's position, so it is rewound before reading.
  out.SetPosition(0);
  back.LoadFromStream(out);
  EXPECT_EQ(back.Relationships().Relationship.GetItems(0)->Target, "http://x/_x0041_");
}

}  // namespace
}  // namespace lds
