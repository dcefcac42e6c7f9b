// Binding of the content-type part "[Content_Types].xml".
#pragma once

#include "package/xbParserXLSXBase.h"

namespace lds {

// Holds the content types of a package's parts, one set keyed by file extension and one by part
// name. The document owns a root, the root holds the types element, and that holds a list of each
// kind. When a part is read, HandleElement gives the object for a child element and
// HandleAttributes fills it. Before writing, CheckAssigned has to run from the root down, because
// it leaves in FElementFlags what the writing code uses to choose between an empty tag and one
// with children.
class TCT_Default : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_Default"; }
  int CheckAssigned() override { return SetFlags(0, (Extension.empty() ? 0 : 1) + (ContentType.empty() ? 0 : 1)); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override {
    FElementFlags = 0;
    Extension.clear();
    ContentType.clear();
  }
  std::string Extension, ContentType;
};

class TCT_Override : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_Override"; }
  // The count runs from 0 to 2: a PartName with an empty ContentType gives 1.
  int CheckAssigned() override { return SetFlags(0, (PartName.empty() ? 0 : 1) + (ContentType.empty() ? 0 : 1)); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override {
    FElementFlags = 0;
    PartName.clear();
    ContentType.clear();
  }
  std::string ContentType, PartName;
};

using TCT_DefaultXbList = TXbList<TCT_Default>;
using TCT_OverrideXbList = TXbList<TCT_Override>;

class TCT_Types : public TXBBase {
public:
  explicit TCT_Types(TXBDocBase* doc) : TXBBase(doc), Default(doc), Override(doc) {}
  const char* ClassName() const override { return "TCT_Types"; }
  int CheckAssigned() override { return SetFlags(Default.CheckAssigned() + Override.CheckAssigned(), 0); }
  TXBBase* HandleElement(TXbReadXML& reader) override;
  // Writes the defaults as one group before the overrides, so a mixed order in the part that was
  // read is not kept.
  void WriteElements(TXbWriteXML& writer) override {
    Default.Write(writer, "Default");
    Override.Write(writer, "Override");
  }
  void Clear() override {
    FElementFlags = 0;
    Default.Clear();
    Override.Clear();
  }
  TCT_DefaultXbList Default;
  TCT_OverrideXbList Override;
};

namespace xbParseContentType {

class T__ROOT__ : public TXBBase {
public:
  // The members share one document pointer, through which they report to its error list.
  explicit T__ROOT__(TXBDocBase* doc) : TXBBase(doc), Default(doc), Override(doc), Types(doc) {}
  const char* ClassName() const override { return "T__ROOT__"; }
  int CheckAssigned() override;
  TXBBase* HandleElement(TXbReadXML& reader) override;
  void WriteElements(TXbWriteXML& writer) override;
  void Clear() override;
  TStringXbList Namespaces;
  TCT_Default Default;
  TCT_Override Override;
  TCT_Types Types;
};

}  // namespace xbParseContentType

/// The content-type part: root, reader, writer and error list.
class TXBDocContentType : public TXBDocBase {
public:
  TXBDocContentType();
  const char* ClassName() const override { return "TXBDocContentType"; }
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  // Refers into the root, so it must not outlive this document.
  TCT_Types& Types() { return FRoot->Types; }
  xbParseContentType::T__ROOT__& Root() { return *FRoot; }

private:
  std::unique_ptr<xbParseContentType::T__ROOT__> FRoot;
};

}  // namespace lds
