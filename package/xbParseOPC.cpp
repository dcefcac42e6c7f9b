// Binding of package relationship parts (".rels").
#include "package/xbParseOPC.h"

namespace lds {

// Reads and writes relationship entries, each an id, a type, a target and an optional target mode.
// On loading, the reader passes each start tag to the current object's HandleElement, which
// returns the object that then gets the attributes; unknown names go to the document's error list.
// On saving, CheckAssigned walks the tree first and sets flags, and WriteElements uses them to
// choose between an empty tag and one with children.
int TCT_Relationship::CheckAssigned() {
  int n =
      (!Id.empty() ? 1 : 0) + (!Type.empty() ? 1 : 0) + (!Target.empty() ? 1 : 0) + (TargetMode != XbEnumUnset ? 1 : 0);
  FElementFlags = static_cast<uint8_t>((n > 0 ? 2 : 0) | (!Content.empty() ? 4 : 0));
  return n + (Content.empty() ? 0 : 1);
}

void TCT_Relationship::HandleAttributes(TXbXMLAttributeList& attributes) {
  for (int i = 0; i < attributes.Count(); ++i) {
    const std::string& v = attributes.GetValues(i);
    // The result is the position in this name list, so list and case labels must change together.
    switch (XbMatchAttribute(attributes, i, {"Id", "Type", "Target", "TargetMode"})) {
      case 0: Id = v; break;
      case 1: Type = v; break;
      case 2: Target = v; break;
      // A mode other than Internal is taken as external.
      case 3: TargetMode = SameText(v, "Internal") ? sttmInternal : sttmExternal; break;
      default: ReportAttribute(attributes.GetAttributes(i));
    }
  }
}

void TCT_Relationship::WriteAttributes(TXbWriteXML& writer) {
  if (TargetMode != XbEnumUnset)
    writer.AddAttribute("TargetMode", TargetMode == sttmExternal ? "External" : "Internal");
  // Target, Type and Id are written even when empty; TargetMode only when it was set.
  writer.AddAttribute("Target", Target);
  writer.AddAttribute("Type", Type);
  writer.AddAttribute("Id", Id);
  if (!Content.empty()) writer.Text = Content;
}

void TCT_Relationship::Clear() {
  FElementFlags = 0;
  Id.clear();
  Type.clear();
  Target.clear();
  TargetMode = XbEnumUnset;
  Content.clear();
}

TXBBase* TCT_Relationships::HandleElement(TXbReadXML& reader) {
  if (reader.GetQName() == "Relationship") {
    TCT_Relationship* r = Relationship.Add();
    if (reader.HasText()) r->Content = reader.GetText();
    return Enter(r);
  }
  ReportElement(reader);
  return this;
}

namespace xbParseOPC {

int T__ROOT__::CheckAssigned() {
  int sum = Relationships.CheckAssigned() + Relationship.CheckAssigned();
  FElementFlags = sum > 0 ? 1 : 0;
  return sum;
}

TXBBase* T__ROOT__::HandleElement(TXbReadXML& reader) {
  auto& a = reader.Attributes();
  // Keeps the attributes of the document element as raw pairs, so that saving can repeat its
  // namespace declarations.
  for (int i = 0; i < a.Count(); ++i) Namespaces.Add(a.GetPairText(i));
  switch (XbMatchElement(reader, {"Relationships", "Relationship"})) {
    case 0: return Enter(&Relationships);
    case 1:
      if (reader.HasText()) Relationship.Content = reader.GetText();
      return Enter(&Relationship);
    default: ReportElement(reader); return this;
  }
}

void T__ROOT__::WriteElements(TXbWriteXML& writer) {
  writer.AddRawAttributes(Namespaces.GetText());
  // The element is written even with no entries, since the part needs a document element.
  if (Relationships.FElementFlags & 1) {
    writer.BeginTag("Relationships");
    Relationships.WriteElements(writer);
    writer.EndTag();
  } else {
    writer.SimpleTag("Relationships");
  }
  XbWriteElement(writer, Relationship, "Relationship");
}

void T__ROOT__::Clear() {
  FElementFlags = 0;
  Namespaces.Clear();
  Relationships.Clear();
  Relationship.Clear();
}

}  // namespace xbParseOPC

TXBDocOPC::TXBDocOPC() : FRoot(std::make_unique<xbParseOPC::T__ROOT__>(this)) {
  CreateReader(*FRoot);
  SetPlainXml();
  // Other programs may name the elements with a prefix bound to the namespace (<ns0:Relationship>).
  FReader->SetDefaultNamespace(XbPackageRelsNamespace);
}

void TXBDocOPC::LoadFromStream(TStream& stream) {
  // Puts the reader back at the root with an empty stack, so that a load that stopped halfway does
  // not affect this one's position.
  FReader->Clear();
  FReader->LoadFromStream(stream);
}

void TXBDocOPC::SaveToStream(TStream& stream) {
  FWriter.BeginWrite(stream);
  FRoot->CheckAssigned();
  FRoot->WriteElements(FWriter);
}

}  // namespace lds
