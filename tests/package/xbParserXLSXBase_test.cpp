// Binding framework: dispatch by name, enumeration tables, leaf elements and the document.
#include "package/xbParserXLSXBase.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

// A small document element with a colour, a font name, an underline and an extension list.
class TCT_Sample : public TXBBase {
public:
  explicit TCT_Sample(TXBDocBase* doc) : TXBBase(doc), color(doc), name(doc), u(doc), b(doc), extLst(doc) {}
  const char* ClassName() const override { return "TCT_Sample"; }
  int CheckAssigned() override {
    return SetFlags(
        color.CheckAssigned() + name.CheckAssigned() + u.CheckAssigned() + b.CheckAssigned() + extLst.CheckAssigned(),
        count != 0 ? 1 : 0);
  }
  TXBBase* HandleElement(TXbReadXML& r) override {
    switch (XbMatchElement(r, {"color", "name", "u", "b", "extLst"})) {
      case 0: return Enter(&color);
      case 1: return Enter(&name);
      case 2: u.BeginRead(); return Enter(&u);
      case 3:
        b.Clear();
        b.val = true;
        return Enter(&b);
      case 4: return Enter(&extLst);
      default: ReportElement(r); return this;
    }
  }
  void HandleAttributes(TXbXMLAttributeList& a) override {
    for (int i = 0; i < a.Count(); ++i) {
      if (XbMatchAttribute(a, i, {"count"}) == 0)
        count = XbAttrToInt(a.GetValues(i));
      else
        ReportAttribute(a.GetAttributes(i));
    }
  }
  void WriteAttributes(TXbWriteXML& w) override {
    if (count != 0) w.AddAttribute("count", XmlIntToStr(count));
  }
  void WriteElements(TXbWriteXML& w) override {
    XbWriteElement(w, name, "name");
    XbWriteElement(w, b, "b");
    XbWriteElement(w, u, "u");
    XbWriteElement(w, color, "color");
    XbWriteElement(w, extLst, "extLst");
  }
  TCT_Color color;
  TCT_FontName name;
  TCT_UnderlineProperty u;
  TCT_BooleanProperty b;
  TCT_ExtensionList extLst;
  int32_t count = 0;
};

struct TDoc {
  TXBDocXLSXBase doc;
  TCT_Sample* sample;
  std::vector<std::string> errors;
  TDoc() {
    sample = static_cast<TCT_Sample*>(doc.Root().AddDocumentElement("sample", std::make_unique<TCT_Sample>(&doc)));
    doc.Errors().SetOnError([this](TXbPErrors& e) { errors.push_back(e.LastError); });
  }
  void Load(const std::string& xml) {
    TMemoryStream s{xml};
    doc.LoadFromStream(s);
  }
  std::string Save() {
    TMemoryStream s;
    doc.SaveToStream(s, "TCT_Sample");
    std::string x = s.DataString();
    return x.substr(x.find('\r') + 1);
  }
};

TEST(TXBDocXLSXBase, ReadsAndWritesInFixedOrder) {
  TDoc d;
  d.Load(
      "<sample xmlns=\"urn:m\" count=\"3\"><extLst><ext uri=\"{X}\"><inner a=\"1\"/></ext></extLst>"
      "<color rgb=\"FFFFFFFF\" theme=\"0\" indexed=\"0\"/><u/><b val=\"yes\"/><name val=\"Calibri\" "
      "extra=\"1\"/></sample>");
  EXPECT_TRUE(d.sample->Loaded());
  EXPECT_EQ(d.sample->count, 3);
  EXPECT_TRUE(d.sample->color.RgbAssigned());
  EXPECT_EQ(d.sample->u.val, TCT_UnderlineProperty::stuvSingle);
  EXPECT_TRUE(d.sample->b.val);
  EXPECT_EQ(d.sample->name.val, "Calibri");
  ASSERT_EQ(d.sample->extLst.ext.Count(), 1);
  // xmlns is foreign to the sample's own attributes; "a" of the swallowed inner element is reported by ext.
  EXPECT_EQ(d.errors,
            (std::vector<std::string>{"Row 0: Unknown Attribute \"xmlns\"", "Row 0: Unknown Attribute \"a\""}));
  d.doc.Root().Namespaces.Clear();
  d.doc.Root().Namespaces.AddAttribute("xmlns", "urn:m");
  // Opaque white survives; indexed 0 counts but is not written; theme 0 is written.
  EXPECT_EQ(d.Save(),
            "<sample xmlns=\"urn:m\" \r\ncount=\"3\" >\r<name val=\"Calibri\" />\r<b/>\r<u/>\r"
            "<color rgb=\"FFFFFFFF\" theme=\"0\" />\r<extLst>\r<ext uri=\"{X}\" />\r</extLst>\r</sample>\r");
}

TEST(TXBDocXLSXBase, PrefixedSpreadsheetMLIsRead) {
  TDoc d;
  d.Load(
      "<x:sample xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:name val=\"A\"/></x:sample>");
  EXPECT_EQ(d.sample->name.val, "A");
  EXPECT_EQ(d.errors, (std::vector<std::string>{"Row 0: Unknown Attribute \"xmlns:x\""}));
  // A prefix bound elsewhere stays foreign.
  TDoc e;
  e.Load("<y:sample xmlns:y=\"urn:other\"><y:name val=\"A\"/></y:sample>");
  EXPECT_EQ(e.sample->name.val, "");
  EXPECT_EQ(e.errors.size(), 2u);
}

TEST(TXBDocXLSXBase, SameByteSumIsNotTakenForAKnownName) {
  TDoc d;
  d.Load("<sample><nmae val=\"A\"/><u val=\"nonsense\"/></sample>");  // "nmae" has the byte sum of "name"
  EXPECT_EQ(d.sample->name.val, "");
  // The foreign element's attributes reach the sample's own attribute handling.
  // An underline value the type does not have is reported and leaves the single underline "u" stands for.
  EXPECT_EQ(d.errors, (std::vector<std::string>{"Row 0: Unknown Element \"nmae\"", "Row 0: Unknown Attribute \"val\"",
                                                "Row 0: Invalid Value val=\"nonsense\""}));
  EXPECT_EQ(d.sample->u.val, TCT_UnderlineProperty::stuvSingle);
}

TEST(TXBDocXLSXBase, ClassWithoutElementWritesDeclarationOnly) {
  TDoc d;
  TMemoryStream s;
  d.doc.SaveToStream(s, "TCT_Nothing");
  EXPECT_EQ(s.DataString(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r");
}

TEST(TXbList, ItemsWithNothingAssignedAreEmptyElements) {
  TXBDocXLSXBase doc;
  TCT_ExtensionXbList l(&doc);
  l.Add();
  l.Add()->uri = "u";
  l.CheckAssigned();
  TMemoryStream s;
  TXbWriteXML w;
  w.BeginWrite(s);
  l.Write(w, "ext");
  EXPECT_EQ(s.DataString().substr(s.DataString().find('\r') + 1), "<ext/>\r<ext uri=\"u\" />\r");
}

TEST(XbEnum, EachTypeHasItsOwnTable) {
  EXPECT_EQ(XbStrToEnum(xbeBorderStyle, "thin"), 1);
  EXPECT_EQ(XbStrToEnum(xbePatternType, "gray125"), 17);
  EXPECT_EQ(XbStrToEnum(xbeTargetScreenSize, "1024x768"), 4);
  EXPECT_EQ(XbStrToEnum(xbeRefMode, "R1C1"), 1);
  // "none" is ordinal 0 of ST_CalendarType but not a value of ST_CellType, which shares its prefix.
  int v = -1;
  EXPECT_FALSE(XbTryStrToEnum(xbeCellType, "none", v));
  EXPECT_EQ(XbStrToEnum(xbeCellType, "inlineStr"), 6);
  EXPECT_EQ(XbStrToEnum(xbePatternType, "bogus"), 0);
  EXPECT_EQ(XbEnumText(xbeDvAspect, 1), "DVASPECT_ICON");
  EXPECT_EQ(XbEnumName(xbeBorderStyle, 1), "stbsThin");
  int total = 0;
  for (int t = 0; t < xbeCount; ++t) total += XbEnumCount(static_cast<TXbEnumType>(t));
  EXPECT_EQ(total, 414);
}

TEST(XbAttr, KindConversions) {
  EXPECT_EQ(XbAttrToRgb("FF000000"), static_cast<int32_t>(0xFF000000u));
  EXPECT_EQ(XbAttrToRgb("zz"), 0);
  EXPECT_EQ(XbAttrToInt("12a"), 0);
  EXPECT_FALSE(XbAttrToBool("yes"));
  EXPECT_TRUE(XbAttrToBool("T"));
  EXPECT_EQ(XbAttrToFloat("1.25"), 1.25);
}

}  // namespace
}  // namespace lds
