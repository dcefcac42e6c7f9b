// Elements kept as the XML they were read as.
#include "xlsx/xbRawElement.h"

namespace lds {

int TXbRawElement::CheckAssigned() {
  Close();
  return SetFlags(FXml.empty() ? 0 : 1, 0);
}

TXBBase* TXbRawElement::HandleElement(TXbReadXML& reader) {
  if (FOpen.empty()) {  // content reached without Begin: take it as an element of its own
    Begin(reader);
    return this;
  }
  if (FStartOpen) FXml.push_back('>');
  FStartOpen = false;
  AppendStartTag(reader);
  return this;
}

void TXbRawElement::AfterTag() {
  if (FOpen.size() <= 1) return;  // the outermost element's end is not seen here; Close writes it
  if (FStartOpen) {
    FXml.append("/>");
    FStartOpen = false;
  } else {
    FXml.append("</").append(FOpen.back()).push_back('>');
  }
  FOpen.pop_back();
}

void TXbRawElement::Clear() {
  FElementFlags = 0;
  FXml.clear();
  FOpen.clear();
  FStartOpen = false;
  FDeclared.clear();
}

void TXbRawElement::Begin(TXbReadXML& reader) {
  Close();
  FDeclared.clear();
  const auto& a = reader.Attributes();
  for (int i = 0; i < a.Count(); ++i)
    if (a.GetAttributes(i).rfind("xmlns:", 0) == 0) FDeclared.push_back(a.GetAttributes(i).substr(6));
  FDeclareAt = FXml.size() + 1 + reader.GetQName().size();
  AppendStartTag(reader);
}

void TXbRawElement::WriteRaw(TXbWriteXML& writer) {
  Close();
  if (!FXml.empty()) writer.WriteText(FXml);
}

const std::string& TXbRawElement::Xml() {
  Close();
  return FXml;
}

void TXbRawElement::SetXml(std::string xml) {
  Clear();
  FXml = std::move(xml);
}

void TXbRawElement::AppendStartTag(TXbReadXML& reader) {
  std::string name = reader.GetQName();
  FXml.push_back('<');
  FXml.append(name);
  Declare(name);
  const auto& a = reader.Attributes();
  for (int i = 0; i < a.Count(); ++i) {
    const std::string& n = a.GetAttributes(i);
    Declare(n);
    FXml.push_back(' ');
    FXml.append(n).append("=\"");
    // The value as it stands in the markup, so that nothing is decoded and re-encoded differently.
    for (char c : a.GetRawValue(i)) {
      if (c == '"')
        FXml.append("&quot;");
      else
        FXml.push_back(c);
    }
    FXml.push_back('"');
  }
  FOpen.push_back(std::move(name));
  std::string_view text = reader.RawText();
  if (text.empty()) {
    FStartOpen = true;
  } else {
    FXml.push_back('>');
    FXml.append(text);
    FStartOpen = false;
  }
}

// A prefix used inside the element gets the declaration the document element gave it, so the kept XML
// stays well-formed wherever it is written.
void TXbRawElement::Declare(std::string_view qname) {
  size_t colon = qname.find(':');
  if (colon == std::string_view::npos) return;
  std::string prefix(qname.substr(0, colon));
  if (prefix == "xml" || prefix == "xmlns") return;
  for (const auto& d : FDeclared)
    if (d == prefix) return;
  FDeclared.push_back(prefix);
  auto* doc = dynamic_cast<TXBDocXLSXBase*>(FDoc);
  if (!doc) return;
  const TStringXbList& ns = doc->Root().Namespaces;
  std::string key = "xmlns:" + prefix + "=";
  for (int i = 0; i < ns.Count(); ++i) {
    const std::string& item = ns.GetItems(i);
    if (item.rfind(key, 0) != 0) continue;
    std::string decl = " xmlns:" + prefix + "=\"";
    XmlEscapeTextTo(std::string_view(item).substr(key.size() + 1, item.size() - key.size() - 2), decl, false);
    decl.push_back('"');
    FXml.insert(FDeclareAt, decl);
    return;
  }
  // The reader gives relationship ids the prefix "r" whatever prefix the part bound to their namespace.
  if (prefix == "r") FXml.insert(FDeclareAt, std::string(" xmlns:r=\"") + XbRelationshipsNamespace + "\"");
}

void TXbRawElement::Close() {
  while (!FOpen.empty()) {
    if (FStartOpen) {
      FXml.append("/>");
      FStartOpen = false;
    } else {
      FXml.append("</").append(FOpen.back()).push_back('>');
    }
    FOpen.pop_back();
  }
}

bool XbKeepNamespace(TXBDocBase* doc, std::string_view name, std::string_view value) {
  if (name.substr(0, 6) != "xmlns:") return false;
  auto* d = dynamic_cast<TXBDocXLSXBase*>(doc);
  if (!d) return true;
  TStringXbList& ns = d->Root().Namespaces;
  std::string key = std::string(name) + "=";
  for (int i = 0; i < ns.Count(); ++i)
    if (ns.GetItems(i).rfind(key, 0) == 0) return true;  // a prefix bound twice keeps its first binding
  std::string escaped;
  XmlEscapeTextTo(value, escaped, false);
  ns.Add(key + "\"" + escaped + "\"");
  return true;
}

TXBBase* TXbUnknownElements::Keep(TXbReadXML& reader, TXBDocBase* doc) {
  auto raw = std::make_unique<TXbRawElement>(doc);
  raw->Begin(reader);
  raw->FElementFlags = 8;
  FItems.emplace_back(LastSlot, std::move(raw));
  return FItems.back().second.get();
}

void TXbUnknownElements::Write(TXbWriteXML& writer, int slot) {
  for (auto& [s, raw] : FItems)
    if (s == slot) raw->WriteRaw(writer);
}

void TXbUnknownElements::Add(int slot, std::string xml, TXBDocBase* doc) {
  auto raw = std::make_unique<TXbRawElement>(doc);
  raw->SetXml(std::move(xml));
  FItems.emplace_back(slot, std::move(raw));
}

std::string XlUnknownSlotName(int slot) { return "?" + std::to_string(slot); }

int XlUnknownSlot(std::string_view name) {
  if (name.size() < 2 || name[0] != '?') return -2;
  int slot = 0;
  bool negative = name[1] == '-';
  for (size_t i = negative ? 2 : 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -2;
    slot = slot * 10 + (name[i] - '0');
  }
  return negative ? -slot : slot;
}

int TXbUnknownElements::CheckAssigned() {
  int n = 0;
  for (auto& item : FItems) n += item.second->CheckAssigned();
  return n;
}

}  // namespace lds
