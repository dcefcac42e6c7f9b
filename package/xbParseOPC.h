// Binding of package relationship parts (".rels").
#pragma once

#include "package/xbParserXLSXBase.h"

namespace lds {

/// One relationship: Id, Type, Target, TargetMode (0 External, 1 Internal, 255 unset), text.
class TCT_Relationship : public TXBBase {
public:
  enum : uint8_t { sttmExternal = 0, sttmInternal = 1 };
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_Relationship"; }
  int CheckAssigned() override;
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override;
  std::string Id, Type, Target;
  // Starts unset, so an entry that named no mode is written back without the attribute.
  uint8_t TargetMode = XbEnumUnset;
  // Text inside the element; it counts as assigned on its own, but under its own flag bit, 4,
  // apart from the attributes.
  std::string Content;
};

using TCT_RelationshipXbList = TXbList<TCT_Relationship>;

// Collects the entries in the order read and writes them in the same order, duplicates of an Id
// included.
class TCT_Relationships : public TXBBase {
public:
  explicit TCT_Relationships(TXBDocBase* doc) : TXBBase(doc), Relationship(doc) {}
  const char* ClassName() const override { return "TCT_Relationships"; }
  int CheckAssigned() override { return SetFlags(Relationship.CheckAssigned(), 0); }
  TXBBase* HandleElement(TXbReadXML& reader) override;
  // Relies on the flags from CheckAssigned, which has to run first.
  void WriteElements(TXbWriteXML& writer) override { Relationship.Write(writer, "Relationship"); }
  void Clear() override {
    FElementFlags = 0;
    Relationship.Clear();
  }
  TCT_RelationshipXbList Relationship;
};

namespace xbParseOPC {

class T__ROOT__ : public TXBBase {
public:
  explicit T__ROOT__(TXBDocBase* doc) : TXBBase(doc), Relationships(doc), Relationship(doc) {}
  const char* ClassName() const override { return "T__ROOT__"; }
  int CheckAssigned() override;
  TXBBase* HandleElement(TXbReadXML& reader) override;
  void WriteElements(TXbWriteXML& writer) override;
  void Clear() override;
  TStringXbList Namespaces;
  TCT_Relationships Relationships;
  // Takes a Relationship element that stands at the top of the document by itself; entries inside
  // Relationships go to the list there.
  TCT_Relationship Relationship;
};

}  // namespace xbParseOPC

/// A relationship part: root, reader, writer and error list.
class TXBDocOPC : public TXBDocBase {
public:
  TXBDocOPC();
  const char* ClassName() const override { return "TXBDocOPC"; }
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  // Refers into the root; entries added here appear in the next SaveToStream.
  TCT_Relationships& Relationships() { return FRoot->Relationships; }
  xbParseOPC::T__ROOT__& Root() { return *FRoot; }

private:
  std::unique_ptr<xbParseOPC::T__ROOT__> FRoot;
};

}  // namespace lds
