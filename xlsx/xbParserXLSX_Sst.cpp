// Shared-string elements: the items of "sst" stream through one reused item object.
#include "xlsx/xbParserXLSX.h"

namespace lds {

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// CT_Rst / CT_RElt "t": blanks at either end are kept with xml:space.
void WriteTextElement(TXbWriteXML& writer, const std::string& text) {
  if (text.empty()) {
    writer.SimpleTag("t");
    return;
  }
  if (IsXmlBlank(text.front()) || IsXmlBlank(text.back())) writer.AddAttribute("xml:space", "preserve");
  writer.SimpleTextTag("t", text);
}

}  // namespace

int TCT_Sst::CheckAssigned() {
  int children = si.CheckAssigned() + extLst.CheckAssigned();
  int attributes = (count != 0 ? 1 : 0) + (uniqueCount != 0 ? 1 : 0);
  FElementFlags = 0;
  if (children + attributes == 0) return 0;
  // The items come from the write event, so without one "sst" is an empty element.
  FElementFlags = static_cast<uint8_t>((OnWriteItem ? 1 : 0) | (attributes > 0 ? 2 : 0));
  return children + attributes;
}

TXBBase* TCT_Sst::HandleElement(TXbReadXML& reader) {
  if (reader.TagIs("si") && reader.QNameHash() == XmlByteSum("si")) {
    si.Clear();
    return Enter(&si);
  }
  if (reader.TagIs("extLst") && reader.QNameHash() == XmlByteSum("extLst")) return Enter(&extLst);
  ReportElement(reader);
  return this;
}

void TCT_Sst::AfterTag() {
  if (si.FElementFlags != 0 && OnReadItem) OnReadItem(si);
  si.FElementFlags = 0;
}

void TCT_Sst::WriteElements(TXbWriteXML& writer) {
  if (OnWriteItem) {
    for (;;) {
      bool more = false;
      OnWriteItem(si, more);
      if (!more) break;
      si.CheckAssigned();
      writer.BeginTag("si");
      si.WriteElements(writer);
      writer.EndTag();
      si.Clear();
    }
  }
  XbWriteElement(writer, extLst, "extLst");
}

void TCT_Rst::WriteElements(TXbWriteXML& writer) {
  WriteTextElement(writer, t);
  r.Write(writer, "r");
  rPh.Write(writer, "rPh");
  XbWriteElement(writer, phoneticPr, "phoneticPr");
}

void TCT_RElt::WriteElements(TXbWriteXML& writer) {
  XbWriteElement(writer, rPr, "rPr");
  WriteTextElement(writer, t);
}

// "sb" and "eb" go together.
void TCT_PhoneticRun::WriteAttributes(TXbWriteXML& writer) {
  if (sb == 0 && eb == 0) return;
  writer.AddAttribute("sb", XmlIntToStr(sb));
  writer.AddAttribute("eb", XmlIntToStr(eb));
}

}  // namespace lds
