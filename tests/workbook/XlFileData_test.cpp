// File-level data: new packages, and parts of a read package kept and written back.
#include "workbook/XlFileData.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "PackageTestSupport.h"
#include "WorkbookFuzzEntries.h"

namespace lds {
namespace {

using test::Rel;
using test::Rels;
using test::Slurp;

// What the workbook writer does around the file-level data.
std::string WriteWorkbook(TXlFileData& fd, int sheets) {
  // The stream is declared here and read only after CloseWrite, because the theme, the content
  // types and the relationships are still added at that point.
  TMemoryStream out;
  fd.OpenWrite(out);
  TOPC_XLSX& p = fd.Package();
  // The workbook item is created before its sheets, but its text is written after theirs, which is
  // why xl/workbook.xml follows the sheets in the archive.
  TOPCItem* wb = p.CreateWorkbook();
  std::string sheetXml;
  for (int i = 1; i <= sheets; ++i) {
    TOPCItem* sh = p.CreateWorksheet(i);
    // Sheet part names count from 1 and the kept sheet data from 0, hence i - 1. For a new
    // workbook no sheet was registered, and the call must cope with that.
    fd.WriteSheetParts(i - 1, sh);
    test::WritePartText(p, sh, "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
  }
  test::WritePartText(p, wb, "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
  fd.CloseWrite();
  return out.DataString();
}

// Returns the names in archive order and keeps duplicates, so callers can check the order of the
// parts and whether one was written twice.
std::vector<std::string> Names(const std::string& zipBytes) {
  TMemoryStream in{zipBytes};
  TXLSZipArchive z;
  z.OpenRead(in);
  std::vector<std::string> n;
  for (int i = 0; i < z.Count(); ++i) n.push_back(z.GetItems(i).Name());
  return n;
}

// Opens the archive afresh for each call and returns the unpacked content of one entry.
std::string Entry(const std::string& zipBytes, const std::string& name) {
  TMemoryStream in{zipBytes};
  TXLSZipArchiveIntfXLS z;
  z.OpenRead(in);
  return Slurp(*z.OpenFile(name));
}

TEST(TXlFileData, NewWorkbookHasCorePropertiesFirstAndTheBuiltInTheme) {
  TXlFileData fd;
  std::string bytes = WriteWorkbook(fd, 1);
  // The order is part of the check: core properties lead, and the content types and relationships
  // close the archive, as they describe the parts written before them.
  EXPECT_EQ(Names(bytes), (std::vector<std::string>{"docProps/core.xml", "xl/worksheets/sheet1.xml", "xl/workbook.xml",
                                                    "xl/theme/theme1.xml", "[Content_Types].xml", "_rels/.rels",
                                                    "xl/_rels/workbook.xml.rels"}));
  // Compared byte for byte, including the bare carriage returns. The dates are the built-in ones
  // because nothing here sets them; putting in the writing time is done by the manager's
  // BeforeWrite.
  EXPECT_EQ(
      Entry(bytes, "docProps/core.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r"
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" >\r"
      "<dc:creator/>\r<cp:lastModifiedBy/>\r"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\" >2000-01-01T12:00:00Z</dcterms:created>\r"
      "<dcterms:modified xsi:type=\"dcterms:W3CDTF\" >2000-01-01T12:00:00Z</dcterms:modified>\r"
      "</cp:coreProperties>\r");
  std::string theme = Entry(bytes, "xl/theme/theme1.xml");
  EXPECT_EQ(theme, TXlFileData::DefaultTheme());
  // Finding no question mark at all also means that the theme text carries no XML declaration.
  EXPECT_EQ(theme.find('?'), std::string::npos);  // no placeholder font names
  auto path = test::TempPath("new.xlsx");
  test::WriteFileBytes(path, bytes);
  std::string out;
  // testzip returns the name of the first entry with a bad checksum, or None. Each entry is then
  // piped through xmllint, which works for the whole package because a new workbook contains
  // nothing but XML. A failed assertion ends the script with a nonzero status and names the entry.
  const char* script =
      "import zipfile,sys,subprocess\n"
      "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
      "for n in z.namelist():\n"
      "  r=subprocess.run(['xmllint','--noout','-'],input=z.read(n)); assert r.returncode==0, n\n";
  test::WriteFileBytes(test::TempPath("lint.py"), script);
  EXPECT_EQ(test::RunCommand(test::Python() + " " + test::TempPath("lint.py").string() + " " + path.string(), &out), 0)
      << out;
}

// Common start of the relationship types: a short name such as "calcChain" is appended to get the
// full type.
const std::string R = opc::R;

// A package as another producer writes it, with parts the model does not interpret.
std::string ForeignPackage() {
  // The parts hang at four levels, below the package, the workbook, the sheet and a drawing, so
  // one read exercises the keeping of parts at each. The gif and bin types come from Default
  // entries alone, while the theme and the drawing have Overrides. The hyperlink is an external
  // target and has no part in the archive.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
       "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
           opc::S +
           "sheet.main+xml\"/>"
           "<Override PartName=\"/xl/theme/theme1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
           "<Override PartName=\"/xl/drawings/drawing1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>"
           "</Types>"},
      {"_rels/.rels",
       Rels(Rel("rId1", opc::RelOfficeDocument, "xl/workbook.xml") +
            Rel("rId2", R + "extended-properties", "docProps/app.xml") +
            Rel("rId3", opc::RelCore, "docProps/core.xml") + Rel("rId4", R + "customXml", "customXml/item1.xml"))},
      {"docProps/app.xml", "<Properties/>"},
      {"docProps/core.xml",
       "<cp:coreProperties xmlns:cp=\"urn:cp\"><dc:creator>Someone</dc:creator></cp:coreProperties>"},
      {"customXml/item1.xml", "<custom/>"},
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", opc::RelWorksheet, "worksheets/sheet1.xml") + Rel("rId2", opc::RelTheme, "theme/theme1.xml") +
            Rel("rId3", R + "calcChain", "calcChain.xml") + Rel("rId4", R + "vbaProject", "vbaProject.bin"))},
      {"xl/theme/theme1.xml", "<a:theme xmlns:a=\"urn:a\" name=\"Mine\"/>"},
      {"xl/calcChain.xml", "<calcChain/>"},
      {"xl/vbaProject.bin", "VBA"},
      {"xl/worksheets/sheet1.xml", "<worksheet/>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", R + "drawing", "../drawings/drawing1.xml") +
            Rel("rId2", opc::RelPrinterSettings, "../printerSettings/printerSettings1.bin") +
            Rel("rId3", R + "hyperlink", "http://example.com/", true) +
            Rel("rId4", opc::RelTable, "../tables/table1.xml"))},
      {"xl/tables/table1.xml", "<table/>"},
      {"xl/printerSettings/printerSettings1.bin", "PS"},
      {"xl/drawings/drawing1.xml", "<drawing/>"},
      {"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", R + "image", "../media/image1.gif"))},
      {"xl/media/image1.gif", "GIF89a"},
  };
  return test::MakeZip(parts);
}

// What the workbook reader does: open the parts it interprets, register the sheets, keep the rest.
void ReadWorkbook(TXlFileData& fd, const std::string& bytes) {
  // The stream ends with this function, yet the tests write the kept parts out later.
  // KeepUnhandledParts therefore has to load their content before the package is closed.
  TMemoryStream in{bytes};
  // Clear drops data but not the OnWarning handler: tests set it before calling this function and
  // still receive the warnings.
  fd.Clear();
  fd.OpenRead(in);
  TOPC_XLSX& p = fd.Package();
  p.OpenWorkbook();
  // Registers the sheet under its relationship id and must come before KeepUnhandledParts, which
  // throws for a sheet id it does not know. The order of these calls gives the index used by
  // SheetHolder and WriteSheetParts.
  fd.AddSheet("rId1");
  p.OpenWorksheet("rId1");
  p.CloseSheet();
  fd.KeepUnhandledParts();
  p.Close();
}

TEST(TXlFileData, KeepsUninterpretedPartsAndWritesThemBack) {
  TXlFileData fd;
  std::vector<std::string> warnings;
  fd.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
  ReadWorkbook(fd, ForeignPackage());
  EXPECT_EQ(fd.CoreProperties().Root().Find("cp:coreProperties/dc:creator")->Text, "Someone");
  // Of the four package relationships only the custom XML is kept as a part. The workbook is
  // opened as such, the core properties went into the DOM checked above, and docProps/app.xml is
  // left out.
  ASSERT_EQ(fd.KeptPackageParts().Count(), 1);
  EXPECT_EQ(fd.KeptPackageParts().GetItems(0)->Target, "customXml/item1.xml");
  ASSERT_EQ(fd.KeptWorkbookParts().Count(), 2);  // theme and VBA project; no calculation chain
  EXPECT_EQ(fd.KeptWorkbookParts().GetItems(0)->Target, "theme/theme1.xml");
  ASSERT_NE(fd.SheetHolder(0), nullptr);
  ASSERT_EQ(fd.SheetHolder(0)->Parts.Count(), 1);  // the drawing; no printer settings, no external link
  // Tables are held in a list of their own, apart from Parts, and still have to reach the output
  // as xl/tables/table1.xml.
  EXPECT_EQ(fd.SheetHolder(0)->Tables.Count(), 1);
  ASSERT_EQ(fd.SheetHolder(0)->Parts.GetItems(0)->Children.size(), 1u);  // the image stays below its drawing
  EXPECT_TRUE(warnings.empty());

  // The source stream is gone by now, so whatever appears in this package comes from the data held
  // in fd.
  std::string bytes = WriteWorkbook(fd, 1);
  auto names = Names(bytes);
  auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("customXml/item1.xml"));
  EXPECT_TRUE(has("xl/vbaProject.bin"));
  EXPECT_TRUE(has("xl/drawings/drawing1.xml"));
  EXPECT_TRUE(has("xl/media/image1.gif"));
  EXPECT_TRUE(has("xl/tables/table1.xml"));
  EXPECT_TRUE(has("xl/drawings/_rels/drawing1.xml.rels"));
  EXPECT_FALSE(has("xl/calcChain.xml"));
  EXPECT_FALSE(has("xl/printerSettings/printerSettings1.bin"));
  // A theme kept from the source takes the place of the built-in one under the same name.
  EXPECT_EQ(Entry(bytes, "xl/theme/theme1.xml"), "<a:theme xmlns:a=\"urn:a\" name=\"Mine\"/>");
  // The target is relative to the drawing's folder: from xl/drawings one level up and into media.
  EXPECT_EQ(
      Entry(bytes, "xl/drawings/_rels/drawing1.xml.rels").find("Target=\"../media/image1.gif\"") != std::string::npos,
      true);
  std::string ct = Entry(bytes, "[Content_Types].xml");
  // gif only had a Default: it is registered; the VBA project's "bin" differs from ours: an Override.
  EXPECT_NE(ct.find("<Default Extension=\"gif\" ContentType=\"image/gif\" />"), std::string::npos) << ct;
  EXPECT_NE(
      ct.find("<Override ContentType=\"application/vnd.ms-office.vbaProject\" PartName=\"/xl/vbaProject.bin\" />"),
      std::string::npos)
      << ct;
  // The xml extension is shared by parts of many types, so the drawing's own type can only be
  // recorded in an Override.
  EXPECT_NE(ct.find("PartName=\"/xl/drawings/drawing1.xml\""), std::string::npos);

  // Read back what we wrote: the same parts are kept again.
  TXlFileData again;
  // ReadWorkbook looks for the sheet under "rId1", so this also relies on the written sheet
  // getting that id again.
  ReadWorkbook(again, bytes);
  EXPECT_EQ(again.KeptWorkbookParts().Count(), 2);
  EXPECT_EQ(again.SheetHolder(0)->Parts.GetItems(0)->Children.size(), 1u);
}

TEST(TXlFileData, KeptPartOfAnUnregisteredSheetFails) {
  TXlFileData fd;
  TMemoryStream in{ForeignPackage()};
  fd.OpenRead(in);
  // The steps of ReadWorkbook without AddSheet: the drawing and the table below sheet rId1 then
  // have no holder to go to.
  fd.Package().OpenWorkbook();
  try {
    fd.KeepUnhandledParts();
    // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown OPC sheet id \"rId1\"");
  }
}

TEST(TXlFileData, UnreadablePartIsReportedNotDroppedSilently) {
  std::string bytes = ForeignPackage();
  // Damage the custom XML part's data: its CRC no longer matches.
  size_t at = bytes.find("<custom/>");
  ASSERT_EQ(at, std::string::npos) << "stored data would be visible; the part is deflated";
  // This second archive object serves only to locate the entry's compressed data in the byte
  // string.
  TMemoryStream probe{bytes};
  TXLSZipArchive z;
  z.OpenRead(probe);
  int i = z.IndexOf("customXml/item1.xml");
  // Flips one bit in the first compressed byte, above the three bits that hold the deflate block
  // header. Sizes and directory stay intact, so the archive still opens and the failure shows only
  // when this part is read.
  bytes[z.GetItems(i).LocalHeader.DataOffset] ^= 0x40;
  TXlFileData fd;
  std::vector<std::string> warnings;
  fd.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
  ReadWorkbook(fd, bytes);
  // One unreadable part costs that part alone: the read runs to its end and raises a single
  // warning.
  EXPECT_EQ(fd.KeptPackageParts().Count(), 0);
  ASSERT_EQ(warnings.size(), 1u);
  // Matched as a substring, so the message may carry further detail about the cause.
  EXPECT_NE(warnings[0].find("Part \"customXml/item1.xml\" could not be read and is not kept"), std::string::npos)
      << warnings[0];
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// A workbook that LibreOffice writes opens, its sheet reads through the XML reader, and what is
// not interpreted is kept and written back into a package that python's zipfile accepts.
TEST(TXlFileData, ReadsWorkbooksOfLibreOffice) {
  if (!test::HaveTool("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  auto dir = test::TempPath("lo");
  std::filesystem::create_directories(dir);
  std::string csv;
  // Each row has three fields, so 200 rows give the 600 cells expected below. The ampersand and
  // the less-than sign need escaping in XML, and the doubled quotes stand for one quote in CSV.
  for (int r = 1; r <= 200; ++r) csv += std::to_string(r) + ",text " + std::to_string(r) + "&<,\"x\"\"y\"\n";
  test::WriteFileBytes(dir / "data.csv", csv);
  std::string out;
  // HOME points into the test's folder so that LibreOffice keeps its profile there and not in the
  // user's home. The timeout ends a conversion that hangs.
  ASSERT_EQ(
      test::RunCommand("cd " + dir.string() + " && HOME=" + dir.string() +
                           " timeout 300 soffice --headless --convert-to xlsx --outdir " + dir.string() + " data.csv",
                       &out),
      0)
      << out;
  std::string bytes = test::ReadFileBytes(dir / "data.xlsx");
  // The exit status alone does not prove that a file was written; the captured output then serves
  // as the message.
  ASSERT_FALSE(bytes.empty()) << out;
  TXlFileData fd;
  TMemoryStream in{bytes};
  fd.OpenRead(in);
  TOPC_XLSX& p = fd.Package();
  ASSERT_NE(p.OpenWorkbook(), nullptr);
  std::vector<TOPCItem*> sheets;
  // The sheet is found by relationship type, because LibreOffice picks the relationship ids
  // itself.
  ASSERT_TRUE(p.Workbook()->FindByType(opc::RelWorksheet, sheets));
  struct TCells : TXbReadXML {
    int cells = 0;
    void BeginTag() override {
      if (TagIs("c")) ++cells;
    }
  } reader;
  // Set before loading, as BeginTag already runs during LoadFromStream.
  reader.SetDefaultNamespace(XbSpreadsheetMLNamespace);
  auto sheet = p.OpenWorksheet(sheets[0]->GetRId());
  reader.LoadFromStream(*sheet);
  EXPECT_EQ(reader.cells, 600);
  // Registering after the sheet was read is fine as well; what counts is that it happens before
  // KeepUnhandledParts.
  fd.AddSheet(sheets[0]->GetRId());
  p.CloseSheet();
  fd.KeepUnhandledParts();
  p.Close();
  // Nothing in this test opens the styles part, so it counts as not interpreted and is kept.
  EXPECT_NE(fd.KeptWorkbookParts().FindByType(opc::R + "styles"), nullptr);
  // WriteWorkbook puts out an empty stub for the sheet, so the check below concerns the package
  // and its kept parts, not the cells.
  std::string again = WriteWorkbook(fd, 1);
  auto path = test::TempPath("lo_again.xlsx");
  test::WriteFileBytes(path, again);
  EXPECT_EQ(test::RunCommand(test::Python() +
                                 " -c \"import zipfile,sys; assert zipfile.ZipFile(sys.argv[1]).testzip() is None\" " +
                                 path.string(),
                             &out),
            0)
      << out;
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

TEST(TXLSPivotCacheDefinitions, FindByCacheId) {
  TXLSPivotCacheDefinitions defs;
  defs.Add()->CacheId = 3;
  TXLSPivotCacheDefinition* second = defs.Add();
  second->CacheId = 7;
  second->AddUse();
  // The search goes by CacheId and not by position: id 7 sits at index 1. Looking a definition up
  // is not a use, as UseCount stays at the 1 that AddUse gave it.
  EXPECT_EQ(defs.FindByCacheId(7), second);
  EXPECT_EQ(second->Index, 1);
  EXPECT_EQ(second->UseCount, 1);
  EXPECT_EQ(defs.FindByCacheId(9), nullptr);
  TXLSPivotTables tables;
  // The table refers to the definition that defs owns, so its cache id is read through that
  // pointer.
  tables.Add()->CacheDefinition = second;
  EXPECT_EQ(tables.GetItems(0)->CacheDefinition->CacheId, 7);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

TEST(TXlFileData, KeptPartOver256MiBIsRefusedWithAWarning) {
  std::string bytes = ForeignPackage();
  const std::string name = "customXml/item1.xml";
  // The name occurs first in the entry's local header and then in the central directory, where 46
  // fixed bytes precede it. The signature check on the next line catches a wrong hit.
  size_t cd = bytes.find(name, bytes.find(name) + 1) - 46;  // its central directory header
  ASSERT_EQ(bytes.substr(cd, 4), std::string("PK\x01\x02", 4));
  uint32_t big = 300u << 20;
  // The uncompressed size is at offset 24 of that header, four bytes with the lowest first. 300
  // MiB is 0x12C00000, so the bytes become 00 00 C0 12. The data itself stays tiny, so only the
  // declared size can trigger the refusal.
  for (int i = 0; i < 4; ++i) bytes[cd + 24 + i] = static_cast<char>((big >> (8 * i)) & 0xFF);
  TXlFileData fd;
  std::vector<std::string> warnings;
  fd.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
  ReadWorkbook(fd, bytes);
  EXPECT_EQ(fd.KeptPackageParts().Count(), 0);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Part \"customXml/item1.xml\" is larger than 256 MiB and is not kept"}));
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Two sheets whose drawings share one image part (as producers write a picture used twice): the
// kept parts are written back with the image once and both drawings related to it.
TEST(TXlFileData, PartSharedByTwoKeptPartsIsWrittenOnce) {
  const std::string drawingType = "application/vnd.openxmlformats-officedocument.drawing+xml";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"" +
           drawingType +
           "\"/>"
           "<Override PartName=\"/xl/drawings/drawing2.xml\" ContentType=\"" +
           drawingType +
           "\"/>"
           "</Types>"},
      {"_rels/.rels", Rels(Rel("rId1", opc::RelOfficeDocument, "xl/workbook.xml"))},
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/_rels/workbook.xml.rels", Rels(Rel("rId1", opc::RelWorksheet, "worksheets/sheet1.xml") +
                                          Rel("rId2", opc::RelWorksheet, "worksheets/sheet2.xml"))},
      {"xl/worksheets/sheet1.xml", "<worksheet/>"},
      {"xl/worksheets/sheet2.xml", "<worksheet/>"},
      {"xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", R + "drawing", "../drawings/drawing1.xml"))},
      {"xl/worksheets/_rels/sheet2.xml.rels", Rels(Rel("rId1", R + "drawing", "../drawings/drawing2.xml"))},
      {"xl/drawings/drawing1.xml", "<drawing1/>"},
      {"xl/drawings/drawing2.xml", "<drawing2/>"},
      {"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", R + "image", "../media/image1.png"))},
      {"xl/drawings/_rels/drawing2.xml.rels", Rels(Rel("rId1", R + "image", "../media/image1.png"))},
      {"xl/media/image1.png", "PNGDATA"},
  };
  // Declared outside the block below, so that the input stream is destroyed before the package is
  // written.
  TXlFileData fd;
  {
    TMemoryStream in{test::MakeZip(parts)};
    fd.OpenRead(in);
    TOPC_XLSX& p = fd.Package();
    p.OpenWorkbook();
    // The order of the ids makes the sheets 0 and 1, the indexes that WriteWorkbook uses for two
    // sheets.
    for (const char* id : {"rId1", "rId2"}) {
      fd.AddSheet(id);
      p.OpenWorksheet(id);
      p.CloseSheet();
    }
    fd.KeepUnhandledParts();
    p.Close();
  }
  std::string bytes = WriteWorkbook(fd, 2);
  auto names = Names(bytes);
  // Names keeps duplicates, so a second copy of the image would be counted here.
  EXPECT_EQ(std::count(names.begin(), names.end(), "xl/media/image1.png"), 1);
  EXPECT_EQ(Entry(bytes, "xl/media/image1.png"), "PNGDATA");
  EXPECT_EQ(Entry(bytes, "xl/drawings/drawing2.xml"), "<drawing2/>");
  for (const char* rels : {"xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/_rels/drawing2.xml.rels"})
    EXPECT_NE(Entry(bytes, rels).find("Target=\"../media/image1.png\""), std::string::npos) << rels;
  auto path = test::TempPath("shared_image.xlsx");
  test::WriteFileBytes(path, bytes);
  std::string out;
  // testzip does not object to repeated names, hence the extra comparison of the name list with
  // its set.
  EXPECT_EQ(test::RunCommand(test::Python() +
                                 " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                 "assert z.testzip() is None; n=z.namelist(); assert len(n)==len(set(n))\" " +
                                 path.string(),
                             &out),
            0)
      << out;
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Broken zip and XML inputs kept in tests/package/data/fuzz fail with our own exceptions only, and with
// the errors they show.
TEST(TXLSZipArchive, ReplaysKeptBadInputs) {
  // Each file goes through both readers, whichever folder it is in. There is no expectation in the
  // loop: an exception that escapes the two functions fails the test.
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::SourceDir() + "/tests/package/data/fuzz")) {
    if (!e.is_regular_file()) continue;
    std::string bytes = test::ReadFileBytes(e.path());
    lds::fuzz::ReadZip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    lds::fuzz::ReadXml(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Returns the error text so that it can be compared whole. Only our own Exception is caught;
  // another type would leave the lambda and fail the test.
  auto openError = [](const std::string& file) -> std::string {
    TFileStream in(test::SourceDir() + "/tests/package/data/fuzz/zip/" + file, TFileMode::fmOpenRead);
    TXLSZipArchive zip;
    try {
      zip.OpenRead(in);
    } catch (const Exception& e) {
      return e.what();
    }
    return "no error";
  };
  // Both errors come from OpenRead itself, before an entry is opened.
  EXPECT_EQ(openError("escaping_entry_name.zip"), "Unsafe file name \"../evil.txt\" in ZIP");
  EXPECT_EQ(openError("truncated_package.xlsx"), "ZIP entry \"[Content_Types].xml\" lies outside the archive");
}

}  // namespace
}  // namespace lds
