// SpreadsheetML binding framework: element objects, lists, the reader that drives them, the root and
// document, the enumeration tables and the small leaf elements shared by the element classes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/xbPLists.h"
#include "package/xbPUtils.h"
#include "package/xbPXML.h"

namespace lds {

inline constexpr const char* XbSpreadsheetMLNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* XbRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* XbPackageRelsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* XbContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";

// ---- enumerations: one table per schema type

enum TXbEnumType : int {
  xbeUnderlineValues = 0,                 // ST_UnderlineValues
  xbeVerticalAlignRun = 1,                // ST_VerticalAlignRun
  xbeVerticalAlignment = 2,               // ST_VerticalAlignment
  xbeBorderStyle = 3,                     // ST_BorderStyle
  xbePatternType = 4,                     // ST_PatternType
  xbeFontScheme = 5,                      // ST_FontScheme
  xbeGradientType = 6,                    // ST_GradientType
  xbeTableStyleType = 7,                  // ST_TableStyleType
  xbeHorizontalAlignment = 8,             // ST_HorizontalAlignment
  xbePhoneticAlignment = 9,               // ST_PhoneticAlignment
  xbePhoneticType = 10,                   // ST_PhoneticType
  xbeDateTimeGrouping = 11,               // ST_DateTimeGrouping
  xbeSortMethod = 12,                     // ST_SortMethod
  xbeCalendarType = 13,                   // ST_CalendarType
  xbeSortBy = 14,                         // ST_SortBy
  xbeIconSetType = 15,                    // ST_IconSetType
  xbeDynamicFilterType = 16,              // ST_DynamicFilterType
  xbeFilterOperator = 17,                 // ST_FilterOperator
  xbeAxis = 18,                           // ST_Axis
  xbePivotAreaType = 19,                  // ST_PivotAreaType
  xbeVisibility = 20,                     // ST_Visibility
  xbeCalcMode = 21,                       // ST_CalcMode
  xbeUpdateLinks = 22,                    // ST_UpdateLinks
  xbeTargetScreenSize = 23,               // ST_TargetScreenSize
  xbeComments = 24,                       // ST_Comments
  xbeObjects = 25,                        // ST_Objects
  xbeSmartTagShow = 26,                   // ST_SmartTagShow
  xbeRefMode = 27,                        // ST_RefMode
  xbeSheetState = 28,                     // ST_SheetState
  xbeDvAspect = 29,                       // ST_DvAspect
  xbeCfvoType = 30,                       // ST_CfvoType
  xbePageOrder = 31,                      // ST_PageOrder
  xbeCellType = 32,                       // ST_CellType
  xbePaneState = 33,                      // ST_PaneState
  xbeCellFormulaType = 34,                // ST_CellFormulaType
  xbeCellComments = 35,                   // ST_CellComments
  xbeDataValidationOperator = 36,         // ST_DataValidationOperator
  xbeCfType = 37,                         // ST_CfType
  xbePrintError = 38,                     // ST_PrintError
  xbeOleUpdate = 39,                      // ST_OleUpdate
  xbeWebSourceType = 40,                  // ST_WebSourceType
  xbeDataValidationErrorStyle = 41,       // ST_DataValidationErrorStyle
  xbeTimePeriod = 42,                     // ST_TimePeriod
  xbePane = 43,                           // ST_Pane
  xbeConditionalFormattingOperator = 44,  // ST_ConditionalFormattingOperator
  xbeDataValidationImeMode = 45,          // ST_DataValidationImeMode
  xbeSheetViewType = 46,                  // ST_SheetViewType
  xbeDataConsolidateFunction = 47,        // ST_DataConsolidateFunction
  xbeDataValidationType = 48,             // ST_DataValidationType
  xbeOrientation = 49,                    // ST_Orientation
  xbeTableType = 50,                      // ST_TableType
  xbeTotalsRowFunction = 51,              // ST_TotalsRowFunction
  xbeXmlDataType = 52,                    // ST_XmlDataType
  xbeCount
};

/// Ordinal of a value text within its type (letter case ignored); 0 when the type has no such value.
int XbStrToEnum(TXbEnumType type, std::string_view text);
/// Whether the type has the value text.
bool XbTryStrToEnum(TXbEnumType type, std::string_view text, int& ordinal);
/// Value text of an ordinal of a type (empty when out of range).
std::string_view XbEnumText(TXbEnumType type, int ordinal);
/// Number of values of a type.
int XbEnumCount(TXbEnumType type);
/// The "st" + prefix + value name of an entry (as the name table lists it).
std::string XbEnumName(TXbEnumType type, int ordinal);

inline constexpr uint8_t XbEnumUnset = 255;

class TXBDocBase;
class TXBReader;

/// Base of every element class.
class TXBBase {
public:
  explicit TXBBase(TXBDocBase* doc) : FDoc(doc) {}
  virtual ~TXBBase() = default;
  TXBBase(const TXBBase&) = delete;
  TXBBase& operator=(const TXBBase&) = delete;
  virtual const char* ClassName() const { return "TXBBase"; }

  /// Refreshes the flags of the element and its subtree; 0 means nothing to write.
  virtual int CheckAssigned() { return 1; }
  /// The object that receives the content of a child start tag.
  virtual TXBBase* HandleElement(TXbReadXML& reader) {
    (void)reader;
    return this;
  }
  virtual void HandleAttributes(TXbXMLAttributeList& attributes) { (void)attributes; }
  /// Called each time a child element closes.
  virtual void AfterTag() {}
  virtual void WriteAttributes(TXbWriteXML& writer) { (void)writer; }
  virtual void WriteElements(TXbWriteXML& writer) { (void)writer; }
  virtual void Clear() { FElementFlags = 0; }

  bool Assigned() const { return FElementFlags != 0; }
  bool Loaded() const { return (FElementFlags & 8) != 0; }
  TXBDocBase* Doc() const { return FDoc; }

  /// Bits: 1 children to write, 2 attributes to write, 4 text content, 8 met while reading.
  uint8_t FElementFlags = 0;

protected:
  /// A child entered while reading: flags := 8.
  static TXBBase* Enter(TXBBase* child) {
    child->FElementFlags = 8;
    return child;
  }
  void ReportElement(TXbReadXML& reader);
  void ReportAttribute(std::string_view name);
  /// Stores an enumeration value read as text; a text the type does not have is reported and not stored.
  void ReadEnum(TXbEnumType type, std::string_view name, std::string_view text, uint8_t& field);
  /// Flags from the children's sum and the attribute count; returns their sum.
  int SetFlags(int children, int attributes) {
    FElementFlags = static_cast<uint8_t>((children > 0 ? 1 : 0) | (attributes > 0 ? 2 : 0));
    return children + attributes;
  }

  TXBDocBase* FDoc;
};

/// Writes x under name by the element rule: skipped unless assigned; start/end tags when it has children.
void XbWriteElement(TXbWriteXML& writer, TXBBase& x, std::string_view name);

/// Base of the element lists.
class TXBBaseObjectList {
public:
  explicit TXBBaseObjectList(TXBDocBase* doc) : FDoc(doc) {}
  virtual ~TXBBaseObjectList() = default;
  virtual const char* ClassName() const { return "TXBBaseObjectList"; }
  virtual int Count() const = 0;
  virtual TXBBase* GetBase(int index) const = 0;
  virtual void Clear() = 0;
  int CheckAssigned();
  /// Every item in list order, also items with nothing assigned (as empty elements).
  void Write(TXbWriteXML& writer, std::string_view name);

protected:
  TXBDocBase* FDoc;
};

/// Owning list of element objects of one class.
template <typename T>
class TXbList : public TXBBaseObjectList {
public:
  using TXBBaseObjectList::TXBBaseObjectList;
  T* Add() {
    items_.push_back(std::make_unique<T>(FDoc));
    return items_.back().get();
  }
  T* GetItems(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  TXBBase* GetBase(int index) const override { return GetItems(index); }
  int Count() const override { return static_cast<int>(items_.size()); }
  void Clear() override { items_.clear(); }

private:
  std::vector<std::unique_ptr<T>> items_;
};

/// Drives the element objects from the streaming reader's events.
class TXBReader : public TXbReadXML {
public:
  TXBReader(TXbPErrors& errors, TXBBase& root) : FErrors(errors), FRoot(root), FCurrent(&root) {}
  const char* ClassName() const override { return "TXBReader"; }
  void Clear() override;
  void BeginTag() override;
  void EndTag() override;
  TXbPErrors& Errors() { return FErrors; }

private:
  TXbPErrors& FErrors;
  TXBBase& FRoot;
  TXBBase* FCurrent;
  std::vector<TXBBase*> FStack;
};

/// Base of the binding documents: error list, reader and writer.
class TXBDocBase {
public:
  TXBDocBase() = default;
  virtual ~TXBDocBase() = default;
  TXBDocBase(const TXBDocBase&) = delete;
  TXBDocBase& operator=(const TXBDocBase&) = delete;
  virtual const char* ClassName() const { return "TXBDocBase"; }
  TXbPErrors& Errors() { return FErrors; }
  TXBReader& Reader() { return *FReader; }
  TXbWriteXML& Writer() { return FWriter; }

protected:
  void CreateReader(TXBBase& root) { FReader = std::make_unique<TXBReader>(FErrors, root); }
  /// Parts in plain XML (package parts, document properties) do not use the _xHHHH_ escapes.
  void SetPlainXml() {
    FReader->SetOoxmlEscapes(false);
    FWriter.OoxmlEscapes = false;
  }
  TXbPErrors FErrors;
  std::unique_ptr<TXBReader> FReader;
  TXbWriteXML FWriter;
};

// ---- name dispatch

/// Index of the name that the current tag has (byte sum first, then the name itself), or -1.
int XbMatchElement(const TXbReadXML& reader, std::initializer_list<std::string_view> names);
/// Index of the name that attribute i has, or -1.
int XbMatchAttribute(const TXbXMLAttributeList& attributes, int i, std::initializer_list<std::string_view> names);

// ---- attribute kinds

int32_t XbAttrToInt(std::string_view text);   ///< 0 for invalid text
int32_t XbAttrToRgb(std::string_view text);   ///< hexadecimal ARGB; 0 for invalid text
double XbAttrToFloat(std::string_view text);  ///< "." decimal separator; 0 for invalid text
bool XbAttrToBool(std::string_view text);     ///< true/1/t; anything else false

// ---- leaf elements shared by the element classes

/// "name" / "rFont": val string.
class TCT_FontName : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_FontName"; }
  int CheckAssigned() override { return SetFlags(0, val.empty() ? 0 : 1); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override { writer.AddAttribute("val", val); }
  void Clear() override {
    FElementFlags = 0;
    val.clear();
  }
  std::string val;
};

/// "charset", "family": val integer.
class TCT_IntProperty : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_IntProperty"; }
  int CheckAssigned() override { return SetFlags(0, val != 0 ? 1 : 0); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override { writer.AddAttribute("val", XmlIntToStr(val)); }
  void Clear() override {
    FElementFlags = 0;
    val = 0;
  }
  int32_t val = 0;
};

/// "b", "i", "strike"...: val boolean; any text but false/0/f reads as true.
class TCT_BooleanProperty : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_BooleanProperty"; }
  int CheckAssigned() override { return SetFlags(0, val ? 1 : 0); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override {
    if (!val) writer.AddAttribute("val", "0");
  }
  void Clear() override {
    FElementFlags = 0;
    val = false;
  }
  bool val = false;
};

/// "sz": val float.
class TCT_FontSize : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_FontSize"; }
  int CheckAssigned() override { return SetFlags(0, val != 0 ? 1 : 0); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override { writer.AddAttribute("val", XmlFloatToStr(val)); }
  void Clear() override {
    FElementFlags = 0;
    val = 0;
  }
  double val = 0;
};

/// "u": val ST_UnderlineValues, "none" at creation; written only for double and the accounting kinds.
class TCT_UnderlineProperty : public TXBBase {
public:
  enum : uint8_t { stuvSingle = 0, stuvDouble, stuvSingleAccounting, stuvDoubleAccounting, stuvNone };
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_UnderlineProperty"; }
  int CheckAssigned() override { return SetFlags(0, val != stuvNone ? 1 : 0); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override {
    FElementFlags = 0;
    val = stuvNone;
  }
  /// What a parent does on meeting "u": cleared and single, so "u" without attributes reads as single.
  void BeginRead() {
    Clear();
    val = stuvSingle;
  }
  uint8_t val = stuvNone;
};

/// "vertAlign": val ST_VerticalAlignRun, unset at creation.
class TCT_VerticalAlignFontProperty : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_VerticalAlignFontProperty"; }
  int CheckAssigned() override { return SetFlags(0, val != XbEnumUnset ? 1 : 0); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override {
    FElementFlags = 0;
    val = XbEnumUnset;
  }
  uint8_t val = XbEnumUnset;
};

/// "scheme": val ST_FontScheme, unset at creation.
class TCT_FontScheme : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_FontScheme"; }
  int CheckAssigned() override { return SetFlags(0, val != XbEnumUnset ? 1 : 0); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override {
    FElementFlags = 0;
    val = XbEnumUnset;
  }
  uint8_t val = XbEnumUnset;
};

/// "color", "fgColor", "bgColor", "tabColor".
class TCT_Color : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_Color"; }
  int CheckAssigned() override;
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override;
  void Clear() override;
  /// Sets an ARGB colour; FFFFFFFF (opaque white) stays assigned although it equals the unset value.
  void SetRgb(int32_t argb) {
    rgb = argb;
    rgbAssigned = true;
  }
  bool RgbAssigned() const { return rgbAssigned || rgb != -1; }
  bool Auto = false;
  int32_t indexed = -1;
  int32_t rgb = -1;
  int32_t theme = -1;
  double tint = 0;

private:
  bool rgbAssigned = false;
};

/// "ext": keeps only its "uri"; inner content is swallowed.
class TCT_Extension : public TXBBase {
public:
  using TXBBase::TXBBase;
  const char* ClassName() const override { return "TCT_Extension"; }
  int CheckAssigned() override { return SetFlags(0, uri.empty() ? 0 : 1); }
  void HandleAttributes(TXbXMLAttributeList& attributes) override;
  void WriteAttributes(TXbWriteXML& writer) override {
    if (!uri.empty()) writer.AddAttribute("uri", uri);
  }
  void Clear() override {
    FElementFlags = 0;
    uri.clear();
  }
  std::string uri;
};

using TCT_ExtensionXbList = TXbList<TCT_Extension>;

/// "extLst": a list of "ext".
class TCT_ExtensionList : public TXBBase {
public:
  explicit TCT_ExtensionList(TXBDocBase* doc) : TXBBase(doc), ext(doc) {}
  const char* ClassName() const override { return "TCT_ExtensionList"; }
  int CheckAssigned() override { return SetFlags(ext.CheckAssigned(), 0); }
  TXBBase* HandleElement(TXbReadXML& reader) override;
  void WriteElements(TXbWriteXML& writer) override { ext.Write(writer, "ext"); }
  void Clear() override {
    FElementFlags = 0;
    ext.Clear();
  }
  TCT_ExtensionXbList ext;
};

// ---- root and document

/// Holds the possible document elements of a part and the document element's attributes.
class T__ROOT__ : public TXBBase {
public:
  explicit T__ROOT__(TXBDocBase* doc) : TXBBase(doc) {}
  const char* ClassName() const override { return "T__ROOT__"; }
  /// Adds a document element (in write order) under its element name; the root owns it.
  TXBBase* AddDocumentElement(std::string name, std::unique_ptr<TXBBase> element);
  TXBBase* DocumentElement(std::string_view name) const;
  int CheckAssigned() override;
  TXBBase* HandleElement(TXbReadXML& reader) override;
  void WriteElements(TXbWriteXML& writer) override;
  void Clear() override;
  TStringXbList Namespaces;
  std::string ClassToWrite;

private:
  struct TDocElement {
    std::string Name;
    std::unique_ptr<TXBBase> Element;
  };
  std::vector<TDocElement> FElements;
};

/// The SpreadsheetML document of the framework; the element classes add their document elements to its root.
class TXBDocXLSXBase : public TXBDocBase {
public:
  TXBDocXLSXBase();
  const char* ClassName() const override { return "TXBDocXLSXBase"; }
  /// Parses one part into the root's elements (nothing is cleared first).
  void LoadFromStream(TStream& stream);
  /// Writes the document element of the given class.
  void SaveToStream(TStream& stream, std::string_view className);
  T__ROOT__& Root() { return *FRoot; }

private:
  std::unique_ptr<T__ROOT__> FRoot;
};

}  // namespace lds
