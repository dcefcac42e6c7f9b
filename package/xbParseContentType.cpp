// Binding of the content-type part "[Content_Types].xml".
#include "package/xbParseContentType.h"

namespace lds {

// Maps the content-type part to objects and back. On reading, an element's name selects the object
// that is entered for it, and attributes are stored by the index of the matching name; unknown
// names are reported and reading goes on. On saving, CheckAssigned must run before WriteElements,
// which relies on the element flags.
void TCT_Default::HandleAttributes(TXbXMLAttributeList& attributes) {
  for (int i = 0; i < attributes.Count(); ++i) {
    switch (XbMatchAttribute(attributes, i, {"Extension", "ContentType"})) {
      case 0: Extension = attributes.GetValues(i); break;
      case 1: ContentType = attributes.GetValues(i); break;
      default: ReportAttribute(attributes.GetAttributes(i));
    }
  }
}

void TCT_Default::WriteAttributes(TXbWriteXML& writer) {
  writer.AddAttribute("Extension", Extension);
  writer.AddAttribute("ContentType", ContentType);
}

void TCT_Override::HandleAttributes(TXbXMLAttributeList& attributes) {
  for (int i = 0; i < attributes.Count(); ++i) {
    switch (XbMatchAttribute(attributes, i, {"PartName", "ContentType"})) {
      case 0: PartName = attributes.GetValues(i); break;
      case 1: ContentType = attributes.GetValues(i); break;
      default: ReportAttribute(attributes.GetAttributes(i));
    }
  }
}

void TCT_Override::WriteAttributes(TXbWriteXML& writer) {
  writer.AddAttribute("ContentType", ContentType);
  writer.AddAttribute("PartName", PartName);
}

// Add is called for each element, repeated ones included.
TXBBase* TCT_Types::HandleElement(TXbReadXML& reader) {
  switch (XbMatchElement(reader, {"Default", "Override"})) {
    case 0: return Enter(Default.Add());
    case 1: return Enter(Override.Add());
    default: ReportElement(reader); return this;
  }
}

namespace xbParseContentType {

// Calls CheckAssigned on all three members, with no early exit.
int T__ROOT__::CheckAssigned() {
  int sum = Default.CheckAssigned() + Override.CheckAssigned() + Types.CheckAssigned();
  FElementFlags = sum > 0 ? 1 : 0;
  return sum;
}

TXBBase* T__ROOT__::HandleElement(TXbReadXML& reader) {
  auto& a = reader.Attributes();
  // Keeps the document element's attributes, namespace declarations among them, for WriteElements
  // to put back.
  for (int i = 0; i < a.Count(); ++i) Namespaces.Add(a.GetPairText(i));
  switch (XbMatchElement(reader, {"Types", "Default", "Override"})) {
    case 0: return Enter(&Types);
    case 1: return Enter(&Default);
    case 2: return Enter(&Override);
    default: ReportElement(reader); return this;
  }
}

void T__ROOT__::WriteElements(TXbWriteXML& writer) {
  // These wait in the writer for the next start tag, which is Types in both branches below.
  writer.AddRawAttributes(Namespaces.GetText());
  if (Types.FElementFlags & 1) {
    writer.BeginTag("Types");
    Types.WriteElements(writer);
    writer.EndTag();
  } else {
    writer.SimpleTag("Types");
  }
  // Document-element forms the schema allows; the package never fills them.
  XbWriteElement(writer, Default, "Default");
  XbWriteElement(writer, Override, "Override");
}

void T__ROOT__::Clear() {
  FElementFlags = 0;
  Namespaces.Clear();
  Default.Clear();
  Override.Clear();
  Types.Clear();
}

}  // namespace xbParseContentType

TXBDocContentType::TXBDocContentType() : FRoot(std::make_unique<xbParseContentType::T__ROOT__>(this)) {
  // Creates FReader, so it has to come before the namespace is registered.
  CreateReader(*FRoot);
  SetPlainXml();
  // Other programs may name the elements with a prefix bound to the namespace (<ns0:Relationship>).
  FReader->SetDefaultNamespace(XbContentTypesNamespace);
}

void TXBDocContentType::LoadFromStream(TStream& stream) {
  // TXbReadXML::Clear keeps registered namespaces, so the constructor's registration serves
  // repeated loads.
  FReader->Clear();
  FReader->LoadFromStream(stream);
}

void TXBDocContentType::SaveToStream(TStream& stream) {
  FWriter.BeginWrite(stream);
  // Brings the flags up to date; WriteElements tests them to choose between a full and an empty
  // Types element.
  FRoot->CheckAssigned();
  FRoot->WriteElements(FWriter);
}

}  // namespace lds
