// SpreadsheetML binding framework: element objects, lists, the reader that drives them, the root and
// document, the enumeration tables and the small leaf elements shared by the element classes.
#include "package/xbParserXLSXBase.h"

#include <unordered_map>

namespace lds {

namespace {

// Binds XML parts to trees of element objects. While loading, the reader keeps a current object
// and a stack: a start tag asks the current object's HandleElement for the object that takes over
// and gives it the attributes, and an end tag returns to the parent. While saving, CheckAssigned
// runs down the tree and sets bits in FElementFlags, and the write methods then emit what those
// bits call for. Enumeration attributes go through one table of value texts that serves both
// directions. Unknown names and enumeration values are reported to the document's error list and
// reading goes on.
struct TEnumDef {
  const char* Prefix;
  std::vector<std::string_view> Values;
};

// The position in this table is the TXbEnumType value and the position in Values is the ordinal,
// so entries can be neither moved nor dropped without changing the enums. The prefix does not
// identify a type: stpt and sto each occur twice. Built once, on the first call.
const std::vector<TEnumDef>& EnumDefs() {
  static const std::vector<TEnumDef> defs = {
      {"stuv", {"single", "double", "singleAccounting", "doubleAccounting", "none"}},
      {"stvar", {"baseline", "superscript", "subscript"}},
      {"stva", {"top", "center", "bottom", "justify", "distributed"}},
      {"stbs",
       {"none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed", "dashDot",
        "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"}},
      {"stpt",
       {"none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical", "darkDown", "darkUp",
        "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown", "lightUp", "lightGrid",
        "lightTrellis", "gray125", "gray0625"}},
      {"stfs", {"none", "major", "minor"}},
      {"stgt", {"linear", "path"}},
      {"sttst",
       {"wholeTable",
        "headerRow",
        "totalRow",
        "firstColumn",
        "lastColumn",
        "firstRowStripe",
        "secondRowStripe",
        "firstColumnStripe",
        "secondColumnStripe",
        "firstHeaderCell",
        "lastHeaderCell",
        "firstTotalCell",
        "lastTotalCell",
        "firstSubtotalColumn",
        "secondSubtotalColumn",
        "thirdSubtotalColumn",
        "firstSubtotalRow",
        "secondSubtotalRow",
        "thirdSubtotalRow",
        "blankRow",
        "firstColumnSubheading",
        "secondColumnSubheading",
        "thirdColumnSubheading",
        "firstRowSubheading",
        "secondRowSubheading",
        "thirdRowSubheading",
        "pageFieldLabels",
        "pageFieldValues"}},
      {"stha", {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"}},
      {"stpa", {"noControl", "left", "center", "distributed"}},
      {"stpt", {"halfwidthKatakana", "fullwidthKatakana", "Hiragana", "noConversion"}},
      {"stdtg", {"year", "month", "day", "hour", "minute", "second"}},
      {"stsm", {"stroke", "pinYin", "none"}},
      {"stct",
       {"none", "gregorian", "gregorianUs", "japan", "taiwan", "korea", "hijri", "thai", "hebrew", "gregorianMeFrench",
        "gregorianArabic", "gregorianXlitEnglish", "gregorianXlitFrench"}},
      {"stsb", {"value", "cellColor", "fontColor", "icon"}},
      {"stist",
       {"3Arrows", "3ArrowsGray", "3Flags", "3TrafficLights1", "3TrafficLights2", "3Signs", "3Symbols", "3Symbols2",
        "4Arrows", "4ArrowsGray", "4RedToBlack", "4Rating", "4TrafficLights", "5Arrows", "5ArrowsGray", "5Rating",
        "5Quarters"}},
      {"stdft", {"null",        "aboveAverage", "belowAverage", "tomorrow",  "today",      "yesterday",   "nextWeek",
                 "thisWeek",    "lastWeek",     "nextMonth",    "thisMonth", "lastMonth",  "nextQuarter", "thisQuarter",
                 "lastQuarter", "nextYear",     "thisYear",     "lastYear",  "yearToDate", "Q1",          "Q2",
                 "Q3",          "Q4",           "M1",           "M2",        "M3",         "M4",          "M5",
                 "M6",          "M7",           "M8",           "M9",        "M10",        "M11",         "M12"}},
      {"stfo", {"equal", "lessThan", "lessThanOrEqual", "notEqual", "greaterThanOrEqual", "greaterThan"}},
      {"sta", {"axisRow", "axisCol", "axisPage", "axisValues"}},
      {"stpat", {"none", "normal", "data", "all", "origin", "button", "topRight"}},
      {"stv", {"visible", "hidden", "veryHidden"}},
      {"stcm", {"manual", "auto", "autoNoTable"}},
      {"stul", {"userSet", "never", "always"}},
      {"sttss",
       {"544x376", "640x480", "720x512", "800x600", "1024x768", "1152x882", "1152x900", "1280x1024", "1600x1200",
        "1800x1440", "1920x1200"}},
      {"stc", {"commNone", "commIndicator", "commIndAndComment"}},
      {"sto", {"all", "placeholders", "none"}},
      {"ststs", {"all", "none", "noIndicator"}},
      {"strm", {"A1", "R1C1"}},
      {"stss", {"visible", "hidden", "veryHidden"}},
      {"stda", {"DVASPECT_CONTENT", "DVASPECT_ICON"}},
      {"stct", {"num", "percent", "max", "min", "formula", "percentile"}},
      {"stpo", {"downThenOver", "overThenDown"}},
      {"stct", {"b", "n", "d", "e", "s", "str", "inlineStr"}},
      {"stps", {"split", "frozen", "frozenSplit"}},
      {"stcft", {"normal", "array", "dataTable", "shared"}},
      {"stcc", {"none", "asDisplayed", "atEnd"}},
      {"stdvo",
       {"between", "notBetween", "equal", "notEqual", "lessThan", "lessThanOrEqual", "greaterThan",
        "greaterThanOrEqual"}},
      {"stct",
       {"expression", "cellIs", "colorScale", "dataBar", "iconSet", "top10", "uniqueValues", "duplicateValues",
        "containsText", "notContainsText", "beginsWith", "endsWith", "containsBlanks", "notContainsBlanks",
        "containsErrors", "notContainsErrors", "timePeriod", "aboveAverage"}},
      {"stpe", {"displayed", "blank", "dash", "NA"}},
      {"stou", {"OLEUPDATE_ALWAYS", "OLEUPDATE_ONCALL"}},
      {"stwst", {"sheet", "printArea", "autoFilter", "range", "chart", "pivotTable", "query", "label"}},
      {"stdves", {"stop", "warning", "information"}},
      {"sttp",
       {"today", "yesterday", "tomorrow", "last7Days", "thisMonth", "lastMonth", "nextMonth", "thisWeek", "lastWeek",
        "nextWeek"}},
      {"stp", {"bottomRight", "topRight", "bottomLeft", "topLeft"}},
      {"stcfo",
       {"lessThan", "lessThanOrEqual", "equal", "notEqual", "greaterThanOrEqual", "greaterThan", "between",
        "notBetween", "containsText", "notContains", "beginsWith", "endsWith"}},
      {"stdvim",
       {"noControl", "off", "on", "disabled", "hiragana", "fullKatakana", "halfKatakana", "fullAlpha", "halfAlpha",
        "fullHangul", "halfHangul"}},
      {"stsvt", {"normal", "pageBreakPreview", "pageLayout"}},
      {"stdcf", {"average", "count", "countNums", "max", "min", "product", "stdDev", "stdDevp", "sum", "var", "varp"}},
      {"stdvt", {"none", "whole", "decimal", "list", "date", "time", "textLength", "custom"}},
      {"sto", {"default", "portrait", "landscape"}},
      {"sttt", {"worksheet", "xml", "queryTable"}},
      {"sttrf", {"none", "sum", "min", "max", "average", "count", "countNums", "stdDev", "var", "custom"}},
      {"stxdt",
       {"string",
        "normalizedString",
        "token",
        "byte",
        "unsignedByte",
        "base64Binary",
        "hexBinary",
        "integer",
        "positiveInteger",
        "negativeInteger",
        "nonPositiveInteger",
        "nonNegativeInteger",
        "int",
        "unsignedInt",
        "long",
        "unsignedLong",
        "short",
        "unsignedShort",
        "decimal",
        "float",
        "double",
        "boolean",
        "time",
        "dateTime",
        "duration",
        "date",
        "gMonth",
        "gYear",
        "gYearMonth",
        "gDay",
        "gMonthDay",
        "Name",
        "QName",
        "NCName",
        "anyURI",
        "language",
        "ID",
        "IDREF",
        "IDREFS",
        "ENTITY",
        "ENTITIES",
        "NOTATION",
        "NMTOKEN",
        "NMTOKENS",
        "anyType"}},
  };
  return defs;
}

// Per type: lower-case value text -> ordinal.
const std::vector<std::unordered_map<std::string, int>>& EnumTables() {
  // Built once from EnumDefs and kept in the same order, so one type value indexes both.
  static const auto tables = [] {
    std::vector<std::unordered_map<std::string, int>> t;
    for (const auto& d : EnumDefs()) {
      std::unordered_map<std::string, int> m;
      // Keys are lower case so that lookups ignore case. Should two texts differ only by case,
      // emplace keeps the first ordinal.
      for (size_t i = 0; i < d.Values.size(); ++i) m.emplace(LowerCase(d.Values[i]), static_cast<int>(i));
      t.push_back(std::move(m));
    }
    return t;
  }();
  return tables;
}

}  // namespace

// Leaves ordinal untouched when it returns false, so a caller's default survives. SINGLE finds
// single, ordinal 0 of the first type.
bool XbTryStrToEnum(TXbEnumType type, std::string_view text, int& ordinal) {
  if (type < 0 || type >= xbeCount) return false;
  const auto& m = EnumTables()[static_cast<size_t>(type)];
  auto it = m.find(LowerCase(text));
  if (it == m.end()) return false;
  ordinal = it->second;
  return true;
}

// Unknown text gives 0, which is also the first value of the type; XbTryStrToEnum tells the two
// apart.
int XbStrToEnum(TXbEnumType type, std::string_view text) {
  int v = 0;
  return XbTryStrToEnum(type, text, v) ? v : 0;
}

std::string_view XbEnumText(TXbEnumType type, int ordinal) {
  if (type < 0 || type >= xbeCount) return {};
  const auto& v = EnumDefs()[static_cast<size_t>(type)].Values;
  // XbEnumUnset lies beyond the end of each list and so gives an empty text.
  return ordinal >= 0 && static_cast<size_t>(ordinal) < v.size() ? v[static_cast<size_t>(ordinal)] : std::string_view();
}

int XbEnumCount(TXbEnumType type) {
  return type >= 0 && type < xbeCount ? static_cast<int>(EnumDefs()[static_cast<size_t>(type)].Values.size()) : 0;
}

// Joins the prefix and the value with its first letter raised: stuv and single give stuvSingle. An
// ordinal out of range gives the bare prefix. The type itself must be in range.
std::string XbEnumName(TXbEnumType type, int ordinal) {
  std::string v(XbEnumText(type, ordinal));
  if (!v.empty()) v[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  return std::string() + EnumDefs()[static_cast<size_t>(type)].Prefix + v;
}

// ---- element base

void TXBBase::ReportElement(TXbReadXML& reader) {
  // The first argument tells the kinds of error apart: 1 an element, 0 an attribute, 2 an
  // enumeration value. An object without a document reports nothing.
  if (FDoc) FDoc->Errors().Error(1, reader.GetQName(), 0);
}

void TXBBase::ReportAttribute(std::string_view name) {
  if (FDoc) FDoc->Errors().Error(0, name, 0);
}

// On unknown text the field keeps its earlier value, and the report quotes name and text, as in
// val="foo".
void TXBBase::ReadEnum(TXbEnumType type, std::string_view name, std::string_view text, uint8_t& field) {
  int v = 0;
  if (XbTryStrToEnum(type, text, v))
    field = static_cast<uint8_t>(v);
  else if (FDoc)
    FDoc->Errors().Error(2, std::string(name) + "=\"" + std::string(text) + "\"", 0);
}

void XbWriteElement(TXbWriteXML& writer, TXBBase& x, std::string_view name) {
  // Here an unassigned element vanishes, while the list version below writes it as an empty tag.
  if (!x.Assigned()) return;
  // Attributes are queued in the writer and go to the next tag, so this has to precede BeginTag
  // and SimpleTag.
  x.WriteAttributes(writer);
  // Bit 1 means child elements: flags of 3 open a tag around them, flags of 2 give a single empty
  // tag with attributes.
  if (x.FElementFlags & 1) {
    writer.BeginTag(name);
    x.WriteElements(writer);
    writer.EndTag();
  } else {
    writer.SimpleTag(name);
  }
}

int TXBBaseObjectList::CheckAssigned() {
  int sum = 0;
  // Visits each item even after the sum is positive, because the call also sets the flags that
  // Write tests.
  for (int i = 0; i < Count(); ++i) sum += GetBase(i)->CheckAssigned();
  return sum;
}

void TXBBaseObjectList::Write(TXbWriteXML& writer, std::string_view name) {
  // Each item gets an element, even one with nothing assigned: SpreadsheetML refers to some
  // entries by their position, and leaving one out would shift those after it.
  for (int i = 0; i < Count(); ++i) {
    TXBBase* item = GetBase(i);
    if (item->FElementFlags & 2) item->WriteAttributes(writer);
    if (item->FElementFlags & 1) {
      writer.BeginTag(name);
      item->WriteElements(writer);
      writer.EndTag();
    } else {
      writer.SimpleTag(name);
    }
  }
}

// ---- reader

void TXBReader::Clear() {
  TXbReadXML::Clear();
  // A load that stopped halfway may have left the reader deep in the tree, so it is put back to
  // the root.
  FCurrent = &FRoot;
  FStack.clear();
}

void TXBReader::BeginTag() {
  // The parent is pushed for unknown elements too, so each end tag has one entry to pop. For a
  // Types element with one Default inside, the stack holds the root, then the root and Types, and
  // unwinds the same way.
  FStack.push_back(FCurrent);
  FCurrent = FCurrent->HandleElement(*this);
  // The attributes go to the object HandleElement returned, so they are read after the element was
  // chosen and before its children.
  if (Attributes().Count() > 0) FCurrent->HandleAttributes(Attributes());
}

void TXBReader::EndTag() {
  if (FStack.empty()) return;  // an end tag without its start tag
  FCurrent = FStack.back();
  FStack.pop_back();
  // AfterTag runs on the parent, once per finished child, as FCurrent has already moved back.
  FCurrent->AfterTag();
}

// ---- dispatch and kinds

int XbMatchElement(const TXbReadXML& reader, std::initializer_list<std::string_view> names) {
  uint32_t h = reader.QNameHash();
  int i = 0;
  for (std::string_view n : names) {
    // The hash is a quick filter; since different names can share one, the names are compared as
    // well.
    if (XmlByteSum(n) == h && reader.GetQName() == n) return i;
    ++i;
  }
  return -1;
}

// Returns the position in names, which callers use as case labels, or -1 for their default branch;
// the order of the list is therefore part of the switch.
int XbMatchAttribute(const TXbXMLAttributeList& attributes, int index, std::initializer_list<std::string_view> names) {
  uint32_t h = attributes.GetHashA(index);
  int i = 0;
  for (std::string_view n : names) {
    if (XmlByteSum(n) == h && attributes.GetAttributes(index) == n) return i;
    ++i;
  }
  return -1;
}

int32_t XbAttrToInt(std::string_view text) {
  int32_t v = 0;
  // Text that does not parse gives 0, the same as a written 0.
  return TryXmlStrToInt(text, v) ? v : 0;
}

// The attribute text comes without a hash sign, so one is put in front for the parser; unreadable
// text gives 0.
int32_t XbAttrToRgb(std::string_view text) { return XmlStrToIntDef("#" + std::string(text), 0); }

double XbAttrToFloat(std::string_view text) { return XmlStrToFloat(text); }

bool XbAttrToBool(std::string_view text) {
  std::string t = LowerCase(text);
  return t == "true" || t == "1" || t == "t";
}

// ---- leaf elements

namespace {

// Single-attribute classes look at the first attribute only.
const std::string* FirstAttribute(TXbXMLAttributeList& a, std::string_view name, TXBBase& self,
                                  const std::function<void(std::string_view)>& report) {
  (void)self;
  if (a.Count() == 0) return nullptr;
  // The pointer leads into the attribute list, so the caller copies or converts the value at once.
  if (a.GetAttributes(0) == name) return &a.GetValues(0);
  report(a.GetAttributes(0));
  return nullptr;
}

}  // namespace

// Works only inside members of TXBBase classes, as it uses this. It yields null when there is
// nothing to read, and the field then keeps its default.
#define XB_FIRST_ATTR(attrs, name) \
  FirstAttribute(attrs, name, *this, [this](std::string_view n) { ReportAttribute(n); })

void TCT_FontName::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) val = *v;
}

void TCT_IntProperty::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) val = XbAttrToInt(*v);
}

void TCT_BooleanProperty::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) {
    std::string t = LowerCase(*v);
    // Differs from XbAttrToBool on other words: here only these three give false, so yes counts as
    // true, while there it counts as false.
    val = !(t == "false" || t == "0" || t == "f");
  }
}

void TCT_FontSize::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) val = XbAttrToFloat(*v);
}

void TCT_UnderlineProperty::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) ReadEnum(xbeUnderlineValues, "val", *v, val);
}

void TCT_UnderlineProperty::WriteAttributes(TXbWriteXML& writer) {
  if (val != stuvSingle && val != stuvNone) writer.AddAttribute("val", XbEnumText(xbeUnderlineValues, val));
}

void TCT_VerticalAlignFontProperty::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) ReadEnum(xbeVerticalAlignRun, "val", *v, val);
}

void TCT_VerticalAlignFontProperty::WriteAttributes(TXbWriteXML& writer) {
  if (val != XbEnumUnset) writer.AddAttribute("val", XbEnumText(xbeVerticalAlignRun, val));
}

void TCT_FontScheme::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "val")) ReadEnum(xbeFontScheme, "val", *v, val);
}

void TCT_FontScheme::WriteAttributes(TXbWriteXML& writer) {
  if (val != XbEnumUnset) writer.AddAttribute("val", XbEnumText(xbeFontScheme, val));
}

void TCT_Extension::HandleAttributes(TXbXMLAttributeList& attributes) {
  if (auto* v = XB_FIRST_ATTR(attributes, "uri")) uri = *v;
}

#undef XB_FIRST_ATTR

int TCT_Color::CheckAssigned() {
  // Each attribute has its own unset value: -1 for indexed and theme, 0 for tint and false for
  // auto.
  int n =
      (Auto ? 1 : 0) + (indexed != -1 ? 1 : 0) + (RgbAssigned() ? 1 : 0) + (theme != -1 ? 1 : 0) + (tint != 0 ? 1 : 0);
  return SetFlags(0, n);
}

void TCT_Color::HandleAttributes(TXbXMLAttributeList& attributes) {
  for (int i = 0; i < attributes.Count(); ++i) {
    const std::string& v = attributes.GetValues(i);
    switch (XbMatchAttribute(attributes, i, {"auto", "indexed", "rgb", "theme", "tint"})) {
      case 0: Auto = XbAttrToBool(v); break;
      case 1: indexed = XbAttrToInt(v); break;
      case 2: SetRgb(XbAttrToRgb(v)); break;
      case 3: theme = XbAttrToInt(v); break;
      case 4: tint = XbAttrToFloat(v); break;
      default: ReportAttribute(attributes.GetAttributes(i));
    }
  }
}

void TCT_Color::WriteAttributes(TXbWriteXML& writer) {
  if (Auto) writer.AddAttribute("auto", "1");
  if (indexed > 0) writer.AddAttribute("indexed", XmlIntToStr(indexed));
  // The unsigned cast keeps the bit pattern: -16777216 becomes FF000000.
  if (RgbAssigned()) writer.AddAttribute("rgb", XmlIntToHexStrN(static_cast<uint32_t>(rgb), 8));
  // 0 is a valid theme index, so it is written; negative values mean unset.
  if (theme >= 0) writer.AddAttribute("theme", XmlIntToStr(theme));
  if (tint != 0) writer.AddAttribute("tint", XmlFloatToStr(tint));
}

void TCT_Color::Clear() {
  FElementFlags = 0;
  Auto = false;
  indexed = -1;
  // As bits, -1 is FFFFFFFF, which is also a colour, so the separate flag below records whether
  // one was set.
  rgb = -1;
  rgbAssigned = false;
  theme = -1;
  tint = 0;
}

TXBBase* TCT_ExtensionList::HandleElement(TXbReadXML& reader) {
  if (reader.GetQName() == "ext") return Enter(ext.Add());
  ReportElement(reader);
  return this;
}

// ---- root and document

TXBBase* T__ROOT__::AddDocumentElement(std::string name, std::unique_ptr<TXBBase> element) {
  FElements.push_back({std::move(name), std::move(element)});
  // The object sits on the heap, so this pointer stays valid when FElements grows. The root keeps
  // ownership.
  return FElements.back().Element.get();
}

// Exact match on the name; null if no such element was added, and the first one if a name was
// added twice.
TXBBase* T__ROOT__::DocumentElement(std::string_view name) const {
  for (const auto& e : FElements)
    if (e.Name == name) return e.Element.get();
  return nullptr;
}

int T__ROOT__::CheckAssigned() {
  FElementFlags = 0;
  int sum = 0;
  // Elements of other classes keep the flags of an earlier check, which WriteElements does not
  // test, as it filters by the same class name.
  for (auto& e : FElements)
    if (ClassToWrite == e.Element->ClassName()) sum += e.Element->CheckAssigned();
  if (sum > 0) FElementFlags = 1;
  return sum;
}

TXBBase* T__ROOT__::HandleElement(TXbReadXML& reader) {
  // Namespace declarations and prefixed attributes (mc:Ignorable) go with the document element; the
  // element's own attributes (the counts of "sst") stay its own, or writing back would repeat them.
  auto& a = reader.Attributes();
  // xmlns, xmlns:r and mc:Ignorable pass this test; count does not.
  for (int i = 0; i < a.Count(); ++i)
    if (a.GetAttributes(i).find(':') != std::string::npos || a.GetAttributes(i) == "xmlns")
      Namespaces.Add(a.GetPairText(i));
  uint32_t h = reader.QNameHash();
  for (auto& e : FElements)
    if (XmlByteSum(e.Name) == h && reader.GetQName() == e.Name) return Enter(e.Element.get());
  ReportElement(reader);
  return this;
}

void T__ROOT__::WriteElements(TXbWriteXML& writer) {
  // Queued first, so the declarations land on the document element's tag.
  writer.AddRawAttributes(Namespaces.GetText());
  for (auto& e : FElements)
    if (ClassToWrite == e.Element->ClassName()) XbWriteElement(writer, *e.Element, e.Name);
}

void T__ROOT__::Clear() {
  FElementFlags = 0;
  Namespaces.Clear();
  // Clears the elements in place and does not remove them, so pointers from AddDocumentElement
  // stay valid.
  for (auto& e : FElements) e.Element->Clear();
}

TXBDocXLSXBase::TXBDocXLSXBase() : FRoot(std::make_unique<T__ROOT__>(this)) {
  CreateReader(*FRoot);
  // Lets a part that binds this namespace to a prefix be matched by the bare element names.
  FReader->SetDefaultNamespace(XbSpreadsheetMLNamespace);
  // Relationship ids read as "r:id" whatever prefix the part binds to their namespace.
  FReader->AddNamespacePrefix(XbRelationshipsNamespace, "r");
}

void TXBDocXLSXBase::LoadFromStream(TStream& stream) {
  // Resets the reader and not the root, so elements from an earlier load are not cleared here.
  FReader->Clear();
  FReader->LoadFromStream(stream);
}

void TXBDocXLSXBase::SaveToStream(TStream& stream, std::string_view className) {
  FWriter.BeginWrite(stream);
  // Set before CheckAssigned, since both it and WriteElements compare it with ClassName. A name
  // that matches no element writes none.
  FRoot->ClassToWrite = className;
  FRoot->CheckAssigned();
  FRoot->WriteElements(FWriter);
}

}  // namespace lds
