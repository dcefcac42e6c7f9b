// Reads workbook parts through the element classes and writes them back, as the tests' harness.
#include "tests/xlsx/XlsxTestSupport.h"

#include "package/XLSZip.h"

namespace lds::test {

namespace {

std::string ReadAll(TStream& s) {
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = s.Read(buf, sizeof buf)) > 0) out.append(buf, n);
  return out;
}

// The class name chooses which root element is written. The XML declaration stays in the result,
// since the text goes back into a package as a whole part.
std::string Save(TXBDocXLSX& doc, const char* className) {
  TMemoryStream s;
  doc.SaveToStream(s, className);
  return s.DataString();
}

// Hands out stored element texts one per call, loading each into the reused element.
template <typename T>
auto Replay(TXBDocXLSX& doc, const std::vector<std::string>& items, size_t& next) {
  // The callback holds references, so the document, the list and the counter must outlive the
  // write. At the end of the list it leaves more untouched, which stops the writer only if more
  // arrives as false. An empty stored text still counts as an item and gives a cleared element.
  return [&doc, &items, &next](T& e, bool& more) {
    if (next == items.size()) return;
    e.Clear();
    if (!items[next].empty()) LoadElementXml(&doc, items[next], e);
    ++next;
    more = true;
  };
}

std::string SharedStrings(const std::string& xml) {
  TXBDocXLSX doc;
  TMemoryStream in{xml};
  std::vector<std::string> items;
  // Handlers are set before loading because items are handed over during the parse; each is kept
  // as text, since the element object is reused.
  doc.Sst().OnReadItem = [&](TCT_Rst& item) { items.push_back(ElementXml(item, "si")); };
  doc.LoadFromStream(in);
  size_t next = 0;
  doc.Sst().OnWriteItem = Replay<TCT_Rst>(doc, items, next);
  return Save(doc, "TCT_Sst");
}

std::string Workbook(const std::string& xml) {
  TXBDocXLSX doc;
  TMemoryStream in{xml};
  std::vector<std::string> names, formulas;
  doc.Workbook().definedNames.OnReadName = [&](TCT_DefinedName& n) {
    names.push_back(ElementXml(n, "definedName"));
    // The formula is kept beside the element's XML and put back after the replay, so the written
    // text does not depend on that extra pass.
    formulas.push_back(n.Text);
  };
  doc.LoadFromStream(in);
  bool first = true;
  doc.Workbook().OnWriteDefinedNames = [&](TCT_DefinedNames&, bool& more) {
    // The container is offered once, and only if names were read, so a workbook without names gets
    // no empty element.
    more = first && !names.empty();
    first = false;
  };
  size_t next = 0;
  auto replay = Replay<TCT_DefinedName>(doc, names, next);
  doc.Workbook().definedNames.OnWriteName = [&](TCT_DefinedName& n, bool& more) {
    // The index is taken before the replay moves next on: for the first name i is 0 while next
    // becomes 1, so formulas[i] still belongs to that name.
    size_t i = next;
    replay(n, more);
    if (more) n.Text = formulas[i];
  };
  return Save(doc, "TCT_Workbook");
}

std::string Worksheet(const std::string& xml) {
  TXBDocXLSX doc;
  TMemoryStream in{xml};
  std::vector<std::string> cols, rows;
  // It starts with one list because a row's cells arrive before its row event. That event opens
  // the list for the following row, so after reading there is one empty list more than there are
  // rows.
  std::vector<std::vector<std::string>> cells(1);
  TCT_SheetData& sd = doc.Worksheet().sheetData;
  doc.OnReadCol = [&](TCT_Col& c) { cols.push_back(ElementXml(c, "col")); };
  sd.row.OnReadCell = [&](TCT_Cell& c) { cells.back().push_back(ElementXml(c, "c")); };
  sd.OnReadRow = [&](TCT_Row& r) {
    rows.push_back(ElementXml(r, "row"));
    cells.emplace_back();
  };
  doc.LoadFromStream(in);
  size_t nextCol = 0, nextRow = 0, nextCell = 0;
  doc.OnWriteCol = Replay<TCT_Col>(doc, cols, nextCol);
  auto replayRow = Replay<TCT_Row>(doc, rows, nextRow);
  sd.OnWriteRow = [&](TCT_Row& r, bool& more) {
    nextCell = 0;
    replayRow(r, more);
  };
  sd.row.OnWriteCell = [&](TCT_Cell& c, bool& more) {
    // The row callback has already advanced nextRow, so the current row is one less: during the
    // first row nextRow is 1 and the cells come from cells[0].
    auto& rowCells = cells[nextRow - 1];
    if (nextCell == rowCells.size()) return;
    c.Clear();
    LoadElementXml(&doc, rowCells[nextCell++], c);
    more = true;
  };
  return Save(doc, "TCT_Worksheet");
}

}  // namespace

std::string RoundTripPart(const std::string& partName, const std::string& xml) {
  if (partName == "xl/styles.xml") {
    TXBDocXLSX doc;
    TMemoryStream in{xml};
    doc.LoadFromStream(in);
    return Save(doc, "TCT_Stylesheet");
  }
  if (partName == "xl/sharedStrings.xml") return SharedStrings(xml);
  if (partName == "xl/workbook.xml") return Workbook(xml);
  // The prefix is 14 characters long, so the search for another slash starts right after it and
  // turns away names in subfolders such as xl/worksheets/_rels/sheet1.xml.rels.
  if (partName.rfind("xl/worksheets/", 0) == 0 && partName.find('/', 14) == std::string::npos && partName.size() > 4 &&
      partName.compare(partName.size() - 4, 4, ".xml") == 0)
    return Worksheet(xml);
  // An empty result means that the part is not handled here, and RoundTripPackage then copies the
  // original bytes.
  return {};
}

std::vector<std::pair<std::string, std::string>> RoundTripPackage(const std::string& inPath,
                                                                  const std::string& outPath) {
  std::vector<std::pair<std::string, std::string>> written;
  TFileStream in(inPath, TFileMode::fmOpenRead);
  TXLSZipArchive zin;
  zin.OpenRead(in);
  TFileStream out(outPath, TFileMode::fmCreate);
  TXLSZipArchive zout;
  zout.OpenWrite(out);
  for (int i = 0; i < zin.Count(); ++i) {
    TXLSZipFile& f = zin.GetItems(i);
    auto s = f.OpenStream();
    std::string bytes = ReadAll(*s);
    std::string part = RoundTripPart(f.Name(), bytes);
    if (!part.empty()) {
      written.emplace_back(f.Name(), part);
      bytes = part;
    }
    TMemoryStream m{bytes};
    zout.AddFile(f.Name(), m);
  }
  // The archive is closed before its stream because a zip file ends with its directory, which must
  // still be written to the open file.
  zout.Close();
  out.Close();
  return written;
}

}  // namespace lds::test
