// Sheet data elements: rows and cells stream through one reused row and one reused cell object.
#include "xlsx/xbParserXLSX.h"

namespace lds {

namespace {

// Streams sheet rows and cells through callbacks instead of collecting them. On reading,
// HandleElement clears and enters the reused child, and AfterTag hands it to OnReadRow or
// OnReadCell, so a handler must copy what it wants to keep. On writing, WriteElements calls
// OnWriteRow or OnWriteCell for one item at a time until More stays false.
bool IsTag(const TXbReadXML& reader, std::string_view name) {
  return reader.TagIs(name) && reader.QNameHash() == XmlByteSum(name);
}

}  // namespace

// "sheetData" is written even when no row follows.
int TCT_SheetData::CheckAssigned() {
  FElementFlags = 1;
  return 1;
}

TXBBase* TCT_SheetData::HandleElement(TXbReadXML& reader) {
  if (IsTag(reader, "row")) {
    row.Clear();
    return Enter(&row);
  }
  ReportElement(reader);
  return this;
}

void TCT_SheetData::AfterTag() {
  if (row.FElementFlags != 0 && OnReadRow) OnReadRow(row);
  // A nonzero flag marks a row still to be reported; zeroing it keeps a later AfterTag from
  // reporting it twice.
  row.FElementFlags = 0;
}

void TCT_SheetData::WriteElements(TXbWriteXML& writer) {
  if (!OnWriteRow) return;
  for (;;) {
    bool more = false;
    OnWriteRow(row, more);
    if (!more) break;
    // An empty row is skipped without ending the loop. The row isn't cleared between calls, unlike
    // the cell, so values from the previous row are still in it.
    if (row.CheckAssigned() == 0) continue;
    row.WriteAttributes(writer);
    writer.BeginTag("row");
    row.WriteElements(writer);
    writer.EndTag();
  }
}

TXBBase* TCT_Row::HandleElement(TXbReadXML& reader) {
  if (reader.TagIsC()) {
    cell.Clear();
    return Enter(&cell);
  }
  ReportElement(reader);
  return this;
}

void TCT_Row::AfterTag() {
  if (cell.FElementFlags != 0 && OnReadCell) {
    OnReadCell(cell);
    cell.Clear();
  }
  cell.FElementFlags = 0;
}

void TCT_Row::WriteElements(TXbWriteXML& writer) {
  if (OnWriteCell) {
    for (;;) {
      bool more = false;
      OnWriteCell(cell, more);
      if (!more) break;
      if (cell.CheckAssigned() == 0) continue;
      cell.WriteAttributes(writer);
      if (cell.FElementFlags & 1) {
        writer.BeginTag("c");
        cell.WriteElements(writer);
        writer.EndTag();
      } else {
        writer.SimpleTag("c");
      }
      cell.Clear();
    }
  }
  XbWriteElement(writer, extLst, "extLst");
}

TXBBase* TCT_Cell::HandleElement(TXbReadXML& reader) {
  if (reader.TagIsV()) {
    v.clear();
    XmlDecodeTextTo(reader.RawText(), v);  // reuses the value's buffer
    return this;
  }
  if (IsTag(reader, "f")) {
    // The formula's text is taken here, before f is entered.
    if (reader.HasText()) f.Text = reader.GetText();
    return Enter(&f);
  }
  if (IsTag(reader, "is")) return Enter(&is);
  ReportElement(reader);
  return this;
}

void TCT_Cell::WriteElements(TXbWriteXML& writer) {
  // SpreadsheetML fixes the order of a cell's children: f, then v, then is.
  if (f.Assigned()) {
    writer.Text = f.Text;
    f.WriteAttributes(writer);
    writer.SimpleTag("f");
  }
  if (!v.empty()) writer.SimpleTextTag("v", v);
  XbWriteElement(writer, is, "is");
}

}  // namespace lds
