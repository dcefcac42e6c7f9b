// Binding of the extended document properties part (docProps/app.xml); written, never read.
#pragma once

#include <array>
#include <memory>

#include "package/xbParserXLSXBase.h"

namespace lds {

// Models the extended properties as a tree of objects that can be filled and written as XML. The
// document owns the root, the root holds the properties, and these hold plain fields, two vectors
// of variants, a vector of texts and a signature blob. A variant can own a nested variant, a
// vector or an array, each made on demand. In the properties, a field left at its initial value
// counts as absent. CheckAssigned has to run before WriteElements, because writing depends on the
// flags it sets.
inline constexpr const char* XbExtendedPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* XbDocPropsVTypesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";

/// Value texts of ST_VectorBaseType and ST_ArrayBaseType.
enum TXbVectorBaseType : uint8_t {
  // The ordinals index the value texts in the source file, so the order must match them there.
  stvbtVariant,
  stvbtI1,
  stvbtI2,
  stvbtI4,
  stvbtI8,
  stvbtUi1,
  stvbtUi2,
  stvbtUi4,
  stvbtUi8,
  stvbtR4,
  stvbtR8,
  stvbtLpstr,
  stvbtLpwstr,
  stvbtBstr,
  stvbtDate,
  stvbtFiletime,
  stvbtBool,
  stvbtCy,
  stvbtError,
  stvbtClsid,
  stvbtCf
};
// Numbered apart from the vector types: ordinal 4 is int here but i8 there, so the two cannot
// stand in for each other.
enum TXbArrayBaseType : uint8_t {
  stabtVariant,
  stabtI1,
  stabtI2,
  stabtI4,
  stabtInt,
  stabtUi1,
  stabtUi2,
  stabtUi4,
  stabtUint,
  stabtR4,
  stabtR8,
  stabtDecimal,
  stabtBstr,
  stabtDate,
  stabtBool,
  stabtCy,
  stabtError
};
// The view points into a static table and stays valid; an ordinal out of range gives an empty one.
std::string_view XbDocPropsEnumText(bool arrayType, int ordinal);

// Declared ahead because vectors and arrays hold lists of variants while a variant owns vectors
// and arrays.
class TCT_Variant;
using TCT_VariantXbList = TXbList<TCT_Variant>;

/// "vt:vstream" and "vt:cf": one string attribute and an integer content.
class TCT_Vstream : public TXBBase {
public:
  // Keeps the pointer, not a copy, so attrName must outlive the object, as a string literal does.
  explicit TCT_Vstream(TXBDocBase* doc, const char* attrName = "version") : TXBBase(doc), FAttrName(attrName) {}
  const char* ClassName() const override { return "TCT_Vstream"; }
  int CheckAssigned() override;
  void WriteAttributes(TXbWriteXML& writer) override;
  std::string Attr;
  int32_t Content = 0;

private:
  const char* FAttrName;
};

// Writes its attribute as format in place of version.
class TCT_Cf : public TCT_Vstream {
public:
  explicit TCT_Cf(TXBDocBase* doc) : TCT_Vstream(doc, "format") {}
  const char* ClassName() const override { return "TCT_Cf"; }
};
using TCT_CfXbList = TXbList<TCT_Cf>;

class TCT_Empty : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_Empty"; }
  int CheckAssigned() override { return SetFlags(0, 0); }
};

class TCT_Null : public TCT_Empty {
public:
  using TCT_Empty::TCT_Empty;
  const char* ClassName() const override { return "TCT_Null"; }
};

/// Lists of a vector or array, written as text elements in a fixed order.
class TXbVtLists {
public:
  // FLists takes its size from FNames, which works because FNames is declared first and so is
  // initialized first.
  explicit TXbVtLists(std::vector<const char*> names) : FNames(std::move(names)), FLists(FNames.size()) {}
  // Throws std::out_of_range for a bad index.
  TStringXbList& List(size_t i) { return FLists.at(i); }
  int CountItems() const;
  void Write(TXbWriteXML& writer) const;
  void Clear();

private:
  std::vector<const char*> FNames;
  std::vector<TStringXbList> FLists;
};

/// "vt:vector".
class TCT_Vector : public TXBBase {
public:
  /// Scalar lists in write order, after the variant list.
  enum TList {
    // Positions in the constructor's name list, not base type ordinals: vLpstr is 10 while
    // stvbtLpstr is 11.
    vI1,
    vI2,
    vI4,
    vI8,
    vUi1,
    vUi2,
    vUi4,
    vUi8,
    vR4,
    vR8,
    vLpstr,
    vLpwstr,
    vBstr,
    vDate,
    vFiletime,
    vBool,
    vCy,
    vError,
    vClsid
  };
  explicit TCT_Vector(TXBDocBase* doc);
  ~TCT_Vector() override;
  const char* ClassName() const override { return "TCT_Vector"; }
  int CheckAssigned() override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void WriteElements(TXbWriteXML& writer) override;
  void Clear() override;
  /// Replaces the variant list by a new empty one.
  TCT_VariantXbList& CreateVariantList();
  // Null until CreateVariantList has been called.
  TCT_VariantXbList* VariantList() { return FVariant.get(); }
  TStringXbList& List(TList l) { return FLists.List(l); }
  TStringXbList& lpstr() { return FLists.List(vLpstr); }
  // Holds a TXbVectorBaseType ordinal; while unset, the attribute is left out. It is not checked
  // against the lists that are filled.
  uint8_t baseType = XbEnumUnset;
  // The caller keeps this equal to the number of items.
  int32_t size = 0;
  TCT_CfXbList cf;

private:
  std::unique_ptr<TCT_VariantXbList> FVariant;
  TXbVtLists FLists;
};

/// "vt:array".
class TCT_Array : public TXBBase {
public:
  explicit TCT_Array(TXBDocBase* doc);
  ~TCT_Array() override;
  const char* ClassName() const override { return "TCT_Array"; }
  int CheckAssigned() override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void WriteElements(TXbWriteXML& writer) override;
  TCT_VariantXbList& CreateVariantList();
  // The index follows the constructor's names, not TXbArrayBaseType: vt:i1 is 0, vt:error 14 and
  // vt:cy 15.
  TStringXbList& List(size_t i) { return FLists.List(i); }
  int32_t lBounds = 0;
  int32_t uBounds = 0;
  uint8_t baseType = XbEnumUnset;

private:
  std::unique_ptr<TCT_VariantXbList> FVariant;
  TXbVtLists FLists;
};

/// "vt:variant": one field per alternative of the variant type.
class TCT_Variant : public TXBBase {
public:
  /// Scalar alternatives in write order (after vt:variant, vt:vector and vt:array).
  enum TAlt {
    // The enum values index Values and the table of element names, so all three change together.
    vtBlob,
    vtOblob,
    vtEmpty,
    vtNull,
    vtI1,
    vtI2,
    vtI4,
    vtI8,
    vtInt,
    vtUi1,
    vtUi2,
    vtUi4,
    vtUi8,
    vtUint,
    vtR4,
    vtR8,
    vtDecimal,
    vtLpstr,
    vtLpwstr,
    vtBstr,
    vtDate,
    vtFiletime,
    vtBool,
    vtCy,
    vtError,
    vtStream,
    vtOstream,
    vtStorage,
    vtOstorage,
    // Holds the place of vstream in the write order; its data is in the member vstream, and the
    // slot in Values is not used. The same goes for vtCf.
    vtVstream,
    vtClsid,
    vtCf,
    vtCount
  };
  struct TValue {
    // Str serves the text kinds, including vt:cy, vt:error and vt:clsid; Num serves integers,
    // floats, dates and booleans.
    std::string Str;
    double Num = 0;
  };
  explicit TCT_Variant(TXBDocBase* doc);
  ~TCT_Variant() override;
  const char* ClassName() const override { return "TCT_Variant"; }
  int CheckAssigned() override;
  void WriteElements(TXbWriteXML& writer) override;
  TCT_Variant& CreateVariant();
  TCT_Vector& CreateVector();
  TCT_Array& CreateArray();
  std::array<TValue, vtCount> Values;
  TCT_Vstream vstream;
  TCT_Cf cf;

private:
  // Null until the matching Create method runs; later calls return the same object.
  std::unique_ptr<TCT_Variant> FVariant;
  std::unique_ptr<TCT_Vector> FVector;
  std::unique_ptr<TCT_Array> FArray;
};

/// "HeadingPairs", "HLinks" (and "TitlesOfParts" as TCT_VectorLpstr): one "vt:vector".
class TCT_VectorVariant : public TXBBase {
public:
  explicit TCT_VectorVariant(TXBDocBase* doc) : TXBBase(doc), vector(doc) {}
  const char* ClassName() const override { return "TCT_VectorVariant"; }
  // Hands the vector's count up as the number of children, so an empty vector leaves the wrapper
  // element out as well.
  int CheckAssigned() override { return SetFlags(vector.CheckAssigned(), 0); }
  void WriteElements(TXbWriteXML& writer) override { XbWriteElement(writer, vector, "vt:vector"); }
  void Clear() override {
    FElementFlags = 0;
    vector.Clear();
  }
  TCT_Vector vector;
};

class TCT_VectorLpstr : public TCT_VectorVariant {
public:
  using TCT_VectorVariant::TCT_VectorVariant;
  const char* ClassName() const override { return "TCT_VectorLpstr"; }
};

/// "DigSig": one "vt:blob".
class TCT_DigSigBlob : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_DigSigBlob"; }
  int CheckAssigned() override { return SetFlags(blob != 0 ? 1 : 0, 0); }
  void WriteElements(TXbWriteXML& writer) override {
    if (blob != 0) writer.SimpleTextTag("vt:blob", XmlIntToStr(blob));
  }
  void Clear() override {
    FElementFlags = 0;
    blob = 0;
  }
  int32_t blob = 0;
};

/// "Properties".
class TCT_Properties : public TXBBase {
public:
  explicit TCT_Properties(TXBDocBase* doc)
      : TXBBase(doc), HeadingPairs(doc), TitlesOfParts(doc), HLinks(doc), DigSig(doc) {}
  const char* ClassName() const override { return "TCT_Properties"; }
  int CheckAssigned() override;
  void WriteElements(TXbWriteXML& writer) override;
  /// Numbers, booleans and the vectors back to their creation values; texts are kept.
  void Clear() override;
  std::string Template, Manager, Company, PresentationFormat, HyperlinkBase, Application, AppVersion;
  // A 0 here is the same as not set and produces no element.
  int32_t Pages = 0, Words = 0, Characters = 0, Lines = 0, Paragraphs = 0, Slides = 0, Notes = 0, TotalTime = 0,
          HiddenSlides = 0, MMClips = 0, CharactersWithSpaces = 0, DocSecurity = 0;
  bool ScaleCrop = false, LinksUpToDate = false, SharedDoc = false, HyperlinksChanged = false;
  TCT_VectorVariant HeadingPairs;
  TCT_VectorLpstr TitlesOfParts;
  TCT_VectorVariant HLinks;
  TCT_DigSigBlob DigSig;
};

namespace xbParseDocPropsApp {

class T__ROOT__ : public TXBBase {
public:
  explicit T__ROOT__(TXBDocBase* doc) : TXBBase(doc), Properties(doc) {}
  const char* ClassName() const override { return "T__ROOT__"; }
  int CheckAssigned() override {
    int n = Properties.CheckAssigned();
    // Only the child bit is set: namespaces alone do not make the root count as assigned.
    FElementFlags = n > 0 ? 1 : 0;
    return n;
  }
  void WriteElements(TXbWriteXML& writer) override {
    // Queued before the Properties tag is opened so that the declarations land on it.
    writer.AddRawAttributes(Namespaces.GetText());
    XbWriteElement(writer, Properties, "Properties");
  }
  void Clear() override {
    FElementFlags = 0;
    Namespaces.Clear();
    Properties.Clear();
  }
  TStringXbList Namespaces;
  TCT_Properties Properties;
};

}  // namespace xbParseDocPropsApp

/// The extended-properties document.
class TXBDocDocPropsApp : public TXBDocBase {
public:
  TXBDocDocPropsApp();
  const char* ClassName() const override { return "TXBDocDocPropsApp"; }
  TCT_Properties& GetProperties() { return FRoot->Properties; }
  xbParseDocPropsApp::T__ROOT__& Root() { return *FRoot; }
  void SaveToStream(TStream& stream);
  /// What the workbook writer puts in before each save: application, heading pairs and sheet titles.
  void SetWorkbookProperties(const std::vector<std::string>& sheetNames);

private:
  std::unique_ptr<xbParseDocPropsApp::T__ROOT__> FRoot;
};

}  // namespace lds
