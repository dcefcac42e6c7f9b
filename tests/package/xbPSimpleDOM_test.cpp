// Simple DOM: building, finding and writing back.
#include "package/xbPSimpleDOM.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

std::string Save(TXbSimpleDOM& d) {
  TMemoryStream s;
  d.SaveToStream(s);
  return s.DataString();
}

const std::string Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r";

TEST(TXbSimpleDOM, LoadsFindsAndWrites) {
  TXbSimpleDOM d;
  // Text made only of white space is dropped on loading. In the attribute, the line ends at both
  // edges and the tab go away, which leaves "vw".
  d.LoadFromString("<cp:x a=\"1\"><dc:creator>  \r\n </dc:creator><b c=\"\r\nv\tw\r\n\">text</b></cp:x>");
  ASSERT_FALSE(d.IsEmpty());
  // Root stands above the top element, so the path starts with that element's name. Prefixes are
  // part of the names.
  TXbDOMNode* creator = d.Root().Find("cp:x/dc:creator");
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->Text, "");
  TXbDOMNode* b = d.Root().Find("cp:x/b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Text, "text");
  EXPECT_EQ(b->Attributes.GetValue("c"), "vw");
  EXPECT_EQ(d.Root().Find("cp:x/c"), nullptr);
  try {
    // With true as second argument a missing node throws, and the message names only the step that
    // failed.
    d.Root().Find("cp:x/c", true);
    FAIL();
  } catch (const EXbXmlError& e) {
    EXPECT_STREQ(e.what(), "XML error: Can not find expected node \"c\"");
  }
  EXPECT_EQ(Save(d), Decl + "<cp:x a=\"1\" >\r<dc:creator/>\r<b c=\"vw\" >text</b>\r</cp:x>\r");
}

TEST(TXbSimpleDOM, SecondLoadReplacesAndOnlyFirstTopElementIsWritten) {
  TXbSimpleDOM d;
  d.LoadFromString("<a/>");
  TMemoryStream s{std::string("<b/>\r\n<c/>")};
  d.LoadFromStream(s);
  // Both top elements are kept in memory, and nothing is left of the first load.
  ASSERT_EQ(d.Root().Count(), 2);
  EXPECT_EQ(d.Root().GetItems(0)->Name, "b");
  EXPECT_EQ(Save(d), Decl + "<b/>\r");
}

TEST(TXbDOMNode, CloneExtractAndAttributes) {
  TXbDOMNode n("r");
  TXbDOMNode* c = n.AddChild("c");
  c->AddAttribute("n", "12");
  c->Attributes.SetIntValue("m", 3);
  // Replaces the "12" set above; no second attribute of that name is added.
  c->Attributes.SetIntValue("n", 4);
  EXPECT_EQ(c->Attributes.GetIntValue("n", 0), 4);
  EXPECT_EQ(c->Attributes.GetIntValue("zz", 7), 7);
  c->Attributes.Add("bad", "x");
  // The default is for missing attributes only: a value that is no number gives 0.
  EXPECT_EQ(c->Attributes.GetIntValue("bad", 7), 0);
  auto copy = n.Clone();
  EXPECT_EQ(copy->GetItems(0)->Attributes.GetValue("m"), "3");
  // Extract takes the child out of the list and hands it to the caller.
  auto taken = n.Extract(0);
  EXPECT_EQ(n.Count(), 0);
  EXPECT_EQ(taken->Name, "c");
}

}  // namespace
}  // namespace lds
