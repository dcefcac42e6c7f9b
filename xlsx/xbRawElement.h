// Elements kept as the XML they were read as: the worksheet and workbook children that no element class
// models, and unknown elements, so that a workbook written back loses none of them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package/xbParserXLSXBase.h"

namespace lds {

/// Zero or more elements held as XML text; every start tag met while it is current is captured.
class TXbRawElement : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TXbRawElement"; }
  int CheckAssigned() override;
  TXBBase* HandleElement(TXbReadXML& reader) override;
  void AfterTag() override;
  void Clear() override;
  /// Starts capturing a further element at the reader's current start tag.
  void Begin(TXbReadXML& reader);
  /// Writes the captured elements as they were read.
  void WriteRaw(TXbWriteXML& writer);
  /// The captured elements as XML text; each declares the namespace prefixes it uses.
  const std::string& Xml();
  void SetXml(std::string xml);

private:
  void AppendStartTag(TXbReadXML& reader);
  void Declare(std::string_view qname);
  void Close();

  std::string FXml;
  std::vector<std::string> FOpen;      // open elements, outermost first
  bool FStartOpen = false;             // the last start tag still lacks its '>'
  size_t FDeclareAt = 0;               // where the outermost start tag takes namespace declarations
  std::vector<std::string> FDeclared;  // prefixes the outermost start tag declares
};

/// A namespace declaration ("xmlns:p") met on an element below the document element moves to the document
/// element's declarations, so that the prefix stays declared when the part is written back; false for
/// any other attribute.
bool XbKeepNamespace(TXBDocBase* doc, std::string_view name, std::string_view value);

/// Elements a class does not know, each kept after the known child that preceded it.
class TXbUnknownElements {
public:
  /// Index of the last known child read (-1: none yet).
  int LastSlot = -1;
  /// Captures the element at the reader's start tag in the current slot; returns its holder.
  TXBBase* Keep(TXbReadXML& reader, TXBDocBase* doc);
  /// Writes the elements kept after child `slot`.
  void Write(TXbWriteXML& writer, int slot);
  int CheckAssigned();
  int Count() const { return static_cast<int>(FItems.size()); }
  TXbRawElement& GetItems(int index) const { return *FItems.at(static_cast<size_t>(index)).second; }
  /// The slot an element was kept in.
  int SlotOf(int index) const { return FItems.at(static_cast<size_t>(index)).first; }
  /// Adds an element given as XML text in a slot.
  void Add(int slot, std::string xml, TXBDocBase* doc);
  void Clear() {
    FItems.clear();
    LastSlot = -1;
  }

private:
  std::vector<std::pair<int, std::unique_ptr<TXbRawElement>>> FItems;
};

/// The name under which the model keeps an unknown element of a slot ("?" and the slot), and back (-2 when
/// the name is no such name).
std::string XlUnknownSlotName(int slot);
int XlUnknownSlot(std::string_view name);

}  // namespace lds
