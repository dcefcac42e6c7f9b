// Workbook elements: the defined names stream through one reused name object.
#include "xlsx/xbParserXLSX.h"

namespace lds {

void TCT_Workbook::AfterTag() {
  if (definedNames.FElementFlags != 0 && OnReadDefinedNames) OnReadDefinedNames(definedNames);
  // Zeroed so that the end of a later sibling element does not report the same names again.
  definedNames.FElementFlags = 0;
}

void TCT_Workbook::WriteDefinedNames(TXbWriteXML& writer) {
  if (!OnWriteDefinedNames) return;
  for (;;) {
    bool more = false;
    OnWriteDefinedNames(definedNames, more);
    if (!more) break;
    XbWriteElement(writer, definedNames, "definedNames");
  }
}

int TCT_DefinedNames::CheckAssigned() {
  // The names are known only once the write event supplies them, so there is nothing to count here
  // and the element reports itself as assigned.
  FElementFlags = 1;
  return 1;
}

TXBBase* TCT_DefinedNames::HandleElement(TXbReadXML& reader) {
  if (reader.TagIs("definedName") && reader.QNameHash() == XmlByteSum("definedName")) {
    // The one object serves every name, so values from the previous one must go first.
    definedName.Clear();
    if (reader.HasText()) definedName.Text = reader.GetText();
    return Enter(&definedName);
  }
  ReportElement(reader);
  return this;
}

void TCT_DefinedNames::AfterTag() {
  if (definedName.FElementFlags != 0 && OnReadName) OnReadName(definedName);
  definedName.FElementFlags = 0;
}

void TCT_DefinedNames::WriteElements(TXbWriteXML& writer) {
  if (!OnWriteName) return;
  for (;;) {
    bool more = false;
    OnWriteName(definedName, more);
    if (!more) break;
    // An empty name is skipped without ending the loop; only a handler that leaves more false does
    // that.
    if (definedName.CheckAssigned() == 0) continue;
    writer.Text = definedName.Text;
    definedName.WriteAttributes(writer);
    writer.SimpleTag("definedName");
  }
}

}  // namespace lds
