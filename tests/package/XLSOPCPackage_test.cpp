// OPC package: written packages judged by python's zipfile and xmllint, relationship trees read back.
#include "package/XLSOPCPackage.h"

#include <gtest/gtest.h>

#include "PackageTestSupport.h"

namespace lds {
namespace {

using test::Rel;
using test::Rels;
using test::Slurp;

// Writes core properties, workbook, a sheet with a drawing, a hyperlink and app properties.
std::string WritePackage(TOPC_XLSX& p) {
  TMemoryStream out;
  // Each reuse of a package object here calls Clear before it is opened again, for writing as well
  // as for reading.
  p.Clear();
  p.OpenWrite(out);
  // The order of these calls is what the tests compare with. Under the root, core becomes rId1,
  // the workbook rId2 and the app properties rId3, and each part becomes a zip entry when its
  // content is written.
  TMemoryStream core{std::string("<cp:coreProperties xmlns:cp=\"urn:cp\"/>")};
  p.CreateDocPropsCore(core);
  TOPCItem* wb = p.CreateWorkbook();
  test::WritePartText(p, wb, "<workbook/>");
  TOPCItem* sheet = p.CreateWorksheet(1);
  p.CreateHyperlink(sheet, "http://example.com/?a=1&b=2");
  TOPCItem* drawing = p.CreateDrawing(sheet, 1);
  test::WritePartText(p, drawing, "<drawing/>");
  // CreateChart takes no parent: the chart lands under the drawing just created, as the read test
  // confirms. The drawing's own text is already written by then, which works because relationships
  // go into separate entries at the end.
  TOPCItem* chart = p.CreateChart();
  test::WritePartText(p, chart, "<chart/>");
  TOPCItem* table = p.CreateTable(sheet);
  test::WritePartText(p, table, "<table/>");
  TMemoryStream ps{std::string("binary")};
  // Ids count per parent. The hyperlink, drawing and table took rId1 to rId3 of the sheet, while
  // the chart counts under the drawing, so the printer settings get rId4.
  EXPECT_EQ(p.WritePrinterSettings(sheet, ps), "rId4");
  test::WritePartText(p, sheet, "<worksheet/>");
  TOPCItem* styles = p.CreateStyles();
  EXPECT_EQ(p.CreateStyles(), styles);  // same target: same item, no second Override
  test::WritePartText(p, styles, "<styleSheet/>");
  TMemoryStream app{std::string("<Properties/>")};
  p.CreateDocPropsApp(app);
  // The content types and the relationship parts follow docProps/app.xml in the entry list, so the
  // bytes are taken from the stream only after Close.
  p.Close();
  return out.DataString();
}

// Checks the bytes with independent tools instead of the package's own reader, so an error made
// alike in writing and reading can't hide. The script prints the entry names on one line and then
// three parts, which the checks below search as text.
TEST(TOPC_XLSX, WrittenPackageIsValid) {
  TOPC_XLSX p;
  std::string bytes = WritePackage(p);
  auto path = test::TempPath("pkg.xlsx");
  test::WriteFileBytes(path, bytes);
  std::string out;
  // Every XML part is well-formed; names and order of the entries as written.
  const char* script =
      "import zipfile,sys,subprocess\n"
      "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
      "print(' '.join(z.namelist()))\n"
      "for n in z.namelist():\n"
      "  if n.endswith('.xml') or n.endswith('.rels'):\n"
      "    r=subprocess.run(['xmllint','--noout','-'],input=z.read(n)); assert r.returncode==0, n\n"
      "print(z.read('_rels/.rels').decode())\n"
      "print(z.read('[Content_Types].xml').decode())\n"
      "print(z.read('xl/worksheets/_rels/sheet1.xml.rels').decode())\n";
  test::WriteFileBytes(test::TempPath("pkg.py"), script);
  // Exit code 0 means that all the script's assertions held: the CRC test of the zip and xmllint
  // on each XML and relationship entry. On failure the captured output is shown.
  ASSERT_EQ(test::RunCommand(test::Python() + " " + test::TempPath("pkg.py").string() + " " + path.string(), &out), 0)
      << out;
  std::string names = out.substr(0, out.find('\n'));
  // The sheet comes after its drawing, chart, table and printer settings because its text is
  // written last, although its item was created before theirs.
  EXPECT_EQ(names,
            "docProps/core.xml xl/workbook.xml xl/drawings/drawing1.xml xl/charts/chart1.xml xl/tables/table1.xml "
            "xl/printerSettings/printerSettings1.bin xl/worksheets/sheet1.xml xl/styles.xml docProps/app.xml "
            "[Content_Types].xml _rels/.rels xl/_rels/workbook.xml.rels xl/worksheets/_rels/sheet1.xml.rels "
            "xl/drawings/_rels/drawing1.xml.rels");
  // The root relationships are compared byte for byte, including the bare carriage returns between
  // elements and the mixed line ends of the header. A change of layout in the writer fails here
  // even if the XML stays equivalent.
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\" \r\n>\r"
      "<Relationship Target=\"docProps/core.xml\" Type=\"" +
      opc::RelCore +
      "\" Id=\"rId1\" />\r"
      "<Relationship Target=\"xl/workbook.xml\" Type=\"" +
      opc::RelOfficeDocument +
      "\" Id=\"rId2\" />\r"
      "<Relationship Target=\"docProps/app.xml\" Type=\"" +
      opc::R +
      "extended-properties\" Id=\"rId3\" />\r"
      "</Relationships>\r\n";
  EXPECT_NE(out.find(rels), std::string::npos) << out;
  EXPECT_NE(out.find("<Override ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\" "
                     "PartName=\"/xl/styles.xml\" />"),
            std::string::npos);
  // CreateStyles ran twice, so this looks for a second styles Override directly behind the first.
  EXPECT_EQ(out.find("PartName=\"/xl/styles.xml\" />\r<Override ContentType=\"application/vnd.openxmlformats-"
                     "officedocument.spreadsheetml.styles+xml\""),
            std::string::npos);
  // The ampersand of the address must be escaped in the attribute. The read test gets it back as a
  // plain one.
  EXPECT_NE(out.find("<Relationship TargetMode=\"External\" Target=\"http://example.com/?a=1&amp;b=2\""),
            std::string::npos);
  // Targets are relative to the folder of the part that owns the relationship: from xl/worksheets,
  // the drawing is one level up.
  EXPECT_NE(out.find("Target=\"../drawings/drawing1.xml\""), std::string::npos);
}

TEST(TOPC_XLSX, ReadsTreeAndOpensParts) {
  TOPC_XLSX p;
  std::string bytes = WritePackage(p);
  TMemoryStream in{bytes};
  p.Clear();
  p.OpenRead(in);
  TOPCItem* wb = p.Workbook();
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->GetPartName(), "xl/workbook.xml");
  EXPECT_EQ(wb->GetRelsName(), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(p.Root().GetRelsName(), "_rels/.rels");
  EXPECT_EQ(Slurp(*p.OpenWorkbook()), "<workbook/>");
  EXPECT_EQ(Slurp(*p.OpenStyles()), "<styleSheet/>");
  // Opening a sheet also settles which item CurrentSheet() returns, so the checks below depend on
  // this call.
  auto sheet = p.OpenWorksheet("RID1");  // ids ignore letter case
  EXPECT_EQ(Slurp(*sheet), "<worksheet/>");
  std::vector<TOPCItem*> drawings;
  ASSERT_TRUE(p.CurrentSheet()->FindByType(opc::R + "drawing", drawings));
  EXPECT_EQ(drawings[0]->GetPartName(), "xl/drawings/drawing1.xml");
  EXPECT_EQ(drawings[0]->GetRelsName(), "xl/drawings/_rels/drawing1.xml.rels");
  ASSERT_EQ(drawings[0]->Count(), 1);
  EXPECT_EQ(drawings[0]->GetItems(0)->GetPartName(), "xl/charts/chart1.xml");
  // The external hyperlink is never read as a part.
  std::vector<TOPCItem*> links;
  ASSERT_TRUE(p.CurrentSheet()->FindByType(opc::R + "hyperlink", links));
  EXPECT_TRUE(links[0]->IsExternal());
  EXPECT_EQ(links[0]->GetTarget(), "http://example.com/?a=1&b=2");
  try {
    // The id exists under the workbook, so the lookup succeeds and it is the type check that
    // throws. The unknown rId99 further down throws as well.
    p.OpenWorksheet("rId2");  // the styles relationship
    FAIL();
  } catch (const EOPCError& e) {
    EXPECT_EQ(std::string(e.what()), "OPC Item is not of excpected type \"" + opc::RelWorksheet + "\"");
  }
  EXPECT_THROW(p.OpenWorksheet("rId99"), EOPCError);
  std::vector<TOPCItem*> unhandled;
  // Workbook, sheet and styles are absent because they were opened above. The rest comes depth
  // first in relationship order, so the chart stands right behind its drawing and the app
  // properties come last.
  p.GetUnhandledItems(unhandled);
  std::vector<std::string> names;
  for (auto* i : unhandled) names.push_back(i->IsExternal() ? "external " + i->GetTarget() : i->GetPartName());
  EXPECT_EQ(names, (std::vector<std::string>{"docProps/core.xml", "external http://example.com/?a=1&b=2",
                                             "xl/drawings/drawing1.xml", "xl/charts/chart1.xml", "xl/tables/table1.xml",
                                             "xl/printerSettings/printerSettings1.bin", "docProps/app.xml"}));
  try {
    // A second OpenRead without a Close in between is refused.
    p.OpenRead(in);
    FAIL();
  } catch (const EOPCError& e) {
    EXPECT_STREQ(e.what(), "OPC is allready open");
  }
  p.Close();
}

// The first package used table1 and printerSettings1. After Clear, the same object goes on with
// table2 but starts again at printerSettings1.
TEST(TOPC_XLSX, CountersGoOnAcrossWritesButPrinterSettingsRestart) {
  TOPC_XLSX p;
  WritePackage(p);
  TMemoryStream out;
  p.Clear();
  p.OpenWrite(out);
  p.CreateWorkbook();
  TOPCItem* sheet = p.CreateWorksheet(1);
  EXPECT_EQ(p.CreateTable(sheet)->GetPartName(), "xl/tables/table2.xml");
  TMemoryStream ps{std::string("x")};
  p.WritePrinterSettings(sheet, ps);
  // Only the return value matters here. The list is an out parameter taken by reference, so the
  // throwaway vector is dereferenced from a pointer to give an lvalue that lives until the
  // statement ends.
  EXPECT_EQ(sheet->FindByType(opc::RelPrinterSettings, *std::make_unique<std::vector<TOPCItem*>>()), true);
  std::vector<TOPCItem*> l;
  sheet->FindByType(opc::RelPrinterSettings, l);
  EXPECT_EQ(l[0]->GetPartName(), "xl/printerSettings/printerSettings1.bin");
}

// A sheet with tens of thousands of hyperlink relationships: ids stay unique and are found by id,
// written and read back (lookups by id must not scan every sibling).
TEST(TOPC_XLSX, ManyRelationshipsUnderOnePart) {
  constexpr int kLinks = 30000;
  TOPC_XLSX p;
  TMemoryStream out;
  p.OpenWrite(out);
  TOPCItem* wb = p.CreateWorkbook();
  test::WritePartText(p, wb, "<workbook/>");
  TOPCItem* sheet = p.CreateWorksheet(1);
  for (int i = 0; i < kLinks; ++i) {
    TOPCItem* link = p.CreateHyperlink(sheet, "http://example.com/" + std::to_string(i));
    // Ids start at 1, so link 0 is rId1 and the last one is rId30000.
    ASSERT_EQ(link->GetRId(), "rId" + std::to_string(i + 1));
  }
  test::WritePartText(p, sheet, "<worksheet/>");
  p.Close();
  TMemoryStream in{out.DataString()};
  p.Clear();
  p.OpenRead(in);
  auto s = p.OpenWorksheet("rId1");
  ASSERT_EQ(p.CurrentSheet()->Count(), kLinks);
  // Looks up every link by id, in upper case to cover the case-insensitive match. With a scan of
  // the siblings this loop would cost about 30000 * 30000 / 2 = 450 million comparisons.
  for (int i = 0; i < kLinks; ++i)
    ASSERT_EQ(p.GetSheetRelTarget("rId1", "RID" + std::to_string(i + 1)), "http://example.com/" + std::to_string(i));
  EXPECT_EQ(p.CurrentSheet()->GetItems(kLinks - 1)->GetRId(), "rId" + std::to_string(kLinks));
  // FindByRId reports an unknown id with a null pointer, where OpenWorksheet throws.
  EXPECT_EQ(p.CurrentSheet()->FindByRId("rId" + std::to_string(kLinks + 1)), nullptr);
  p.Close();
}

// A part name is the target resolved against the folder of the parent part. For the drawing,
// xl/worksheets/ plus ../drawings/drawing1.xml gives xl/drawings/drawing1.xml. The targets need no
// existing parts, as only names are computed.
TEST(TOPCItem, PartNames) {
  TOPCContainer c;
  TOPCItem* wb = c.Root().CreateChild("t", "xl/workbook.xml");
  TOPCItem* sh = wb->CreateChild("t", "worksheets/sheet1.xml");
  TOPCItem* dr = sh->CreateChild("t", "../drawings/drawing1.xml");
  TOPCItem* im = dr->CreateChild("t", "../media/image1.png");
  // A leading slash counts from the package root, so the sheet's folder plays no part.
  TOPCItem* abs = sh->CreateChild("t", "/xl/media/x.png");
  // There is no folder above the root to remove, so the two dots stay in the name.
  TOPCItem* out = c.Root().CreateChild("t", "../outside.xml");
  EXPECT_EQ(sh->GetPartName(), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(dr->GetPartName(), "xl/drawings/drawing1.xml");
  EXPECT_EQ(im->GetPartName(), "xl/media/image1.png");
  EXPECT_EQ(abs->GetPartName(), "xl/media/x.png");
  EXPECT_EQ(out->GetPartName(), "../outside.xml");
  EXPECT_EQ(sh->GetRId(), "rId1");
  EXPECT_EQ(c.Root().GetItems(0)->GetTarget(), "xl/workbook.xml");
}

using test::MakeZip;

// A content types part with no entries. Reading gets past it to the relationships, so each test
// below can fail, or succeed, on those alone.
const std::string CT = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";

// Opens the bytes in a fresh package and returns the error text. Success gives a text too, so a
// package that opens unexpectedly shows up in the comparison. The base exception is caught because
// zip, package and XML errors all end here.
std::string OpenError(const std::string& bytes) {
  TMemoryStream in{bytes};
  TOPC_XLSX p;
  try {
    p.OpenRead(in);
  } catch (const Exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(TOPC_XLSX, BrokenPackagesFailClearly) {
  // Bytes that are no zip are reported through the first entry that is sought and not found.
  EXPECT_EQ(OpenError("not a zip"), "Can not find file [Content_Types].xml in ZIP");
  // A missing _rels/.rels is no error of its own; it leaves the root without a workbook
  // relationship.
  EXPECT_EQ(OpenError(MakeZip({{"[Content_Types].xml", CT}})), "Can not find workbook in OPC");
  // Neither a.xml nor b.xml is in the zip, yet the error is about the two relationships.
  EXPECT_EQ(OpenError(MakeZip({{"[Content_Types].xml", CT},
                               {"_rels/.rels", Rels(Rel("rId1", opc::RelOfficeDocument, "a.xml") +
                                                    Rel("rId2", opc::RelOfficeDocument, "b.xml"))}})),
            "More than one workbook in OPC");
  EXPECT_EQ(OpenError(MakeZip({{"[Content_Types].xml", CT}, {"_rels/.rels", "<Relationships><Relationship Id="}})),
            "Unexpected end of file in XML");
}

// A part that relates back to its ancestor must not make reading recurse without end.
TEST(TOPC_XLSX, RelationshipCyclesAreCut) {
  // a.xml points back to the workbook and also to itself. Both relationships stay in the tree as
  // items, hence the count of 2, but neither is followed, and each gives one warning.
  std::string bytes =
      MakeZip({{"[Content_Types].xml", CT},
               {"_rels/.rels", Rels(Rel("rId1", opc::RelOfficeDocument, "xl/workbook.xml"))},
               {"xl/workbook.xml", "<workbook/>"},
               {"xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "urn:a", "a.xml"))},
               {"xl/_rels/a.xml.rels", Rels(Rel("rId1", "urn:b", "workbook.xml") + Rel("rId2", "urn:c", "a.xml"))}});
  TMemoryStream in{bytes};
  TOPC_XLSX p;
  std::vector<std::string> warnings;
  // Set before OpenRead, since the warnings arise while the tree is read.
  p.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
  p.OpenRead(in);
  ASSERT_EQ(p.Workbook()->Count(), 1);
  EXPECT_EQ(p.Workbook()->GetItems(0)->Count(), 2);
  EXPECT_EQ(warnings.size(), 2u);
}

TEST(TOPC_ContentTypes, DefaultsAndOverrides) {
  TOPC_ContentTypes ct;
  EXPECT_EQ(ct.Count(), 8);
  EXPECT_EQ(ct.GetItems(0).Key, "rels");
  // The first entry for a key wins: xml is already among the 8 initial defaults, so this changes
  // neither its type nor the count.
  ct.AddDefault("xml", "other");
  EXPECT_EQ(ct.FindDefault("xml"), "application/xml");
  ct.AddOverride("xl/a.xml", "t1");
  // Names with and without the leading slash are the same part. The second call adds nothing, so
  // the count is 8 + 1 = 9 and t1 stays.
  ct.AddOverride("/xl/a.xml", "t2");
  EXPECT_EQ(ct.Count(), 9);
  EXPECT_EQ(ct.FindOverride("xl/a.xml"), "t1");
  // Passing false starts with a different set of defaults. An extension without an entry yields an
  // empty string.
  TOPC_ContentTypes plain(false);
  EXPECT_EQ(plain.FindDefault("bmp"), "image/bmp");
  EXPECT_EQ(plain.FindDefault("vml"), "");
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// A chain from p0.xml to p80.xml in which no part repeats, so the cutting of cycles never applies
// and only the depth limit can stop the recursion.
TEST(TOPC_XLSX, RelationshipDepthIsCapped) {
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", CT}, {"_rels/.rels", Rels(Rel("rId1", opc::RelOfficeDocument, "p0.xml"))}};
  for (int i = 0; i < 80; ++i)
    parts.push_back({"_rels/p" + std::to_string(i) + ".xml.rels",
                     Rels(Rel("rId1", "urn:x", "p" + std::to_string(i + 1) + ".xml"))});
  EXPECT_EQ(OpenError(MakeZip(parts)), "OPC relationships are nested deeper than 64 levels");
}

}  // namespace
}  // namespace lds
