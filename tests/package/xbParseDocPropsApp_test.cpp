// Extended document properties part as the workbook writer fills it.
#include "package/xbParseDocPropsApp.h"

#include <gtest/gtest.h>

#include "PackageTestSupport.h"

namespace lds {
namespace {

std::string Save(TXBDocDocPropsApp& d, const std::vector<std::string>& sheets) {
  // Cleared first because the tests save one document twice; declarations from the first pass
  // would otherwise still be there for the second.
  d.Root().Namespaces.Clear();
  d.Root().Namespaces.AddAttribute("xmlns", XbExtendedPropertiesNamespace);
  d.Root().Namespaces.AddAttribute("xmlns:vt", XbDocPropsVTypesNamespace);
  d.SetWorkbookProperties(sheets);
  TMemoryStream s;
  d.SaveToStream(s);
  return s.DataString();
}

TEST(TXBDocDocPropsApp, ThreeSheets) {
  TXBDocDocPropsApp d;
  std::string xml = Save(d, {"Data", "Data_2", "Data_3"});
  // HeadingPairs holds two variants, a label and the sheet count, and its size of 2 counts those,
  // not sheets. TitlesOfParts grows with the list: three names, size 3.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r"
            "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" \r\n"
            "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\" \r\n>\r"
            "<HeadingPairs>\r<vt:vector baseType=\"variant\" size=\"2\" >\r"
            "<vt:variant>\r<vt:lpstr>Worksheets</vt:lpstr>\r</vt:variant>\r"
            "<vt:variant>\r<vt:i4>3</vt:i4>\r</vt:variant>\r</vt:vector>\r</HeadingPairs>\r"
            "<TitlesOfParts>\r<vt:vector baseType=\"lpstr\" size=\"3\" >\r<vt:lpstr>Data</vt:lpstr>\r"
            "<vt:lpstr>Data_2</vt:lpstr>\r<vt:lpstr>Data_3</vt:lpstr>\r</vt:vector>\r</TitlesOfParts>\r"
            "<Application>Microsoft Excel</Application>\r<AppVersion>12.000</AppVersion>\r</Properties>\r");
  EXPECT_EQ(Save(d, {"Data", "Data_2", "Data_3"}), xml);  // nothing accumulates
}

TEST(TXBDocDocPropsApp, NoSheetsAndEscapedNames) {
  TXBDocDocPropsApp d;
  std::string none = Save(d, {});
  // With no sheets the count variant is written empty, not as 0, while the titles vector still
  // states size 0 and closes itself.
  EXPECT_NE(none.find("<vt:variant/>\r</vt:vector>"), std::string::npos);
  EXPECT_NE(none.find("<TitlesOfParts>\r<vt:vector baseType=\"lpstr\" size=\"0\" />\r</TitlesOfParts>"),
            std::string::npos);
  // Saved again on the same document, so the empty list before must leave nothing behind.
  std::string xml = Save(d, {"A&B", "<x>"});
  EXPECT_NE(xml.find("<vt:lpstr>A&amp;B</vt:lpstr>\r<vt:lpstr>&lt;x&gt;</vt:lpstr>"), std::string::npos);
  auto path = test::TempPath("app.xml");
  test::WriteFileBytes(path, xml);
  if (test::HaveTool("xmllint")) {
    std::string out;
    EXPECT_EQ(test::RunCommand("xmllint --noout " + path.string(), &out), 0) << out;
  }
}

TEST(TCT_Properties, ClearKeepsTexts) {
  TXBDocDocPropsApp d;
  auto& p = d.GetProperties();
  p.Company = "C";
  p.Pages = 3;
  p.ScaleCrop = true;
  // Clear resets numbers and flags but leaves texts, so code that refills the same object must
  // overwrite or empty each text it does not want carried over.
  p.Clear();
  EXPECT_EQ(p.Company, "C");
  EXPECT_EQ(p.Pages, 0);
  EXPECT_FALSE(p.ScaleCrop);
}

}  // namespace
}  // namespace lds
