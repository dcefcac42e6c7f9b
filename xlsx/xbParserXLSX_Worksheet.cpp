// Worksheet elements: the column ranges stream through the document's column events.
#include "xlsx/xbParserXLSX.h"

namespace lds {

namespace {

TXBDocXLSX& XlsxDoc(TXBDocBase* doc) { return *static_cast<TXBDocXLSX*>(doc); }

// Writes one "cols" with the ranges the event gives; none at all when it gives none ("cols" needs a "col").
void WriteColsElement(TXbWriteXML& writer, TXBDocXLSX& doc, TCT_Col& col) {
  if (!doc.OnWriteCol) return;
  bool more = false;
  doc.OnWriteCol(col, more);
  if (!more) return;
  writer.BeginTag("cols");
  while (more) {
    col.WriteAttributes(writer);
    writer.SimpleTag("col");
    more = false;
    doc.OnWriteCol(col, more);
  }
  writer.EndTag();
}

}  // namespace

int TCT_Cols::CheckAssigned() {
  FElementFlags = XlsxDoc(FDoc).OnWriteCol ? 1 : 0;
  return FElementFlags;
}

TXBBase* TCT_Cols::HandleElement(TXbReadXML& reader) {
  if (reader.TagIs("col") && reader.QNameHash() == XmlByteSum("col")) {
    col.Clear();
    return Enter(&col);
  }
  ReportElement(reader);
  return this;
}

void TCT_Cols::AfterTag() {
  TXBDocXLSX& doc = XlsxDoc(FDoc);
  if (col.FElementFlags != 0 && doc.OnReadCol) doc.OnReadCol(col);
  col.FElementFlags = 0;
}

void TCT_Cols::WriteElements(TXbWriteXML& writer) {
  TXBDocXLSX& doc = XlsxDoc(FDoc);
  if (!doc.OnWriteCol) return;
  for (;;) {
    bool more = false;
    doc.OnWriteCol(col, more);
    if (!more) break;
    col.WriteAttributes(writer);
    writer.SimpleTag("col");
  }
}

void TCT_Worksheet::WriteCols(TXbWriteXML& writer) {
  for (int i = 0; i < cols.Count(); ++i) WriteColsElement(writer, XlsxDoc(FDoc), cols.GetItems(i)->col);
}

}  // namespace lds
