// Binding of the extended document properties part (docProps/app.xml); written, never read.
#include "package/xbParseDocPropsApp.h"

namespace lds {

namespace {

// Builds the extended properties of a workbook and writes them as XML. SetWorkbookProperties fills
// the application texts, the heading pairs and the sheet titles; SaveToStream then runs
// CheckAssigned through the tree and WriteElements after it. CheckAssigned counts what is filled
// and leaves flags that the write step relies on. In the properties, empty texts, zero numbers and
// false booleans count as absent. Vectors, arrays and variants can nest, and their tables of
// element names run parallel to the enums in the header.
const std::vector<std::string_view>& DocPropsEnumTexts() {
  // ST_ArrayBaseType first, then ST_VectorBaseType.
  static const std::vector<std::string_view> texts = {
      "variant", "i1",      "i2",       "i4",   "int",  "ui1",   "ui2",   "ui4",     "uint",  "r4",
      "r8",      "decimal", "bstr",     "date", "bool", "cy",    "error", "variant", "i1",    "i2",
      "i4",      "i8",      "ui1",      "ui2",  "ui4",  "ui8",   "r4",    "r8",      "lpstr", "lpwstr",
      "bstr",    "date",    "filetime", "bool", "cy",   "error", "clsid", "cf"};
  return texts;
}

// Kind picks the field of TValue that carries the data: Str for s, Num for i, f, d and b.
struct TAltDef {
  const char* Name;
  char Kind;  // i integer, f float, s string, d date, b boolean, n never written, o object
};

// Indexed by TCT_Variant::TAlt, so a new alternative needs its entry at the same position in both.
// The two o entries only hold the place of vstream and cf, whose data sits in members of their
// own.
const TAltDef AltDefs[TCT_Variant::vtCount] = {
    {"vt:blob", 'i'},   {"vt:oblob", 'i'},    {"vt:empty", 'n'},   {"vt:null", 'n'},     {"vt:i1", 'i'},
    {"vt:i2", 'i'},     {"vt:i4", 'i'},       {"vt:i8", 'i'},      {"vt:int", 'i'},      {"vt:ui1", 'i'},
    {"vt:ui2", 'i'},    {"vt:ui4", 'i'},      {"vt:ui8", 'i'},     {"vt:uint", 'i'},     {"vt:r4", 'f'},
    {"vt:r8", 'f'},     {"vt:decimal", 'f'},  {"vt:lpstr", 's'},   {"vt:lpwstr", 's'},   {"vt:bstr", 's'},
    {"vt:date", 'd'},   {"vt:filetime", 'd'}, {"vt:bool", 'b'},    {"vt:cy", 's'},       {"vt:error", 's'},
    {"vt:stream", 'i'}, {"vt:ostream", 'i'},  {"vt:storage", 'i'}, {"vt:ostorage", 'i'}, {"vt:vstream", 'o'},
    {"vt:clsid", 's'},  {"vt:cf", 'o'}};

// Absence is told from the value itself: a vt:i4 of 0 or a false vt:bool counts as unassigned and
// gets no element. Kinds n and o fall to the default and never count here.
bool AltAssigned(const TAltDef& d, const TCT_Variant::TValue& v) {
  switch (d.Kind) {
    case 's': return !v.Str.empty();
    case 'i':
    case 'f':
    case 'd':
    case 'b': return v.Num != 0;
    default: return false;
  }
}

// Meant for a value that AltAssigned accepted, which is why a boolean is plainly 1. Integers
// travel in a double, so they are exact up to 2^53 in magnitude, and a fraction is cut off.
std::string AltText(const TAltDef& d, const TCT_Variant::TValue& v) {
  switch (d.Kind) {
    case 's': return v.Str;
    case 'i': return XmlIntToStr(static_cast<int64_t>(v.Num));
    case 'f': return XmlFloatToStr(v.Num);
    case 'd': return XmlDateTimeToStr(v.Num);
    case 'b': return "1";
    default: return {};
  }
}

}  // namespace

// Both types share one table: the 17 array texts come first, so vector ordinals start at index 17.
// Vector ordinal 11 reads index 28, lpstr. XbEnumUnset and other ordinals out of range give an
// empty text.
std::string_view XbDocPropsEnumText(bool arrayType, int ordinal) {
  int first = arrayType ? 0 : 17, count = arrayType ? 17 : 21;
  if (ordinal < 0 || ordinal >= count) return {};
  return DocPropsEnumTexts()[static_cast<size_t>(first + ordinal)];
}

// ---- vstream and cf

int TCT_Vstream::CheckAssigned() {
  int a = Attr.empty() ? 0 : 1, c = Content != 0 ? 1 : 0;
  FElementFlags = static_cast<uint8_t>((a ? 2 : 0) | (c ? 4 : 0));
  return a + c;
}

void TCT_Vstream::WriteAttributes(TXbWriteXML& writer) {
  if (!Attr.empty()) writer.AddAttribute(FAttrName, Attr);
  // Text is handed to the writer ahead of the tag, as attributes are, and the SimpleTag call that
  // follows uses both.
  if (Content != 0) writer.Text = XmlIntToStr(Content);
}

// ---- lists of vectors and arrays

int TXbVtLists::CountItems() const {
  int n = 0;
  for (const auto& l : FLists) n += l.Count();
  return n;
}

void TXbVtLists::Write(TXbWriteXML& writer) const {
  for (size_t i = 0; i < FLists.size(); ++i) FLists[i].WriteElements(writer, FNames[i]);
}

void TXbVtLists::Clear() {
  for (auto& l : FLists) l.Clear();
}

namespace {

int VariantListCount(TCT_VariantXbList* list) {
  if (!list) return 0;
  int n = 0;
  // CheckAssigned also sets the flags of each variant, which the list needs for writing, so the
  // loop must visit them all. Empty variants do not count here, though they are written once the
  // vector itself is.
  for (int i = 0; i < list->Count(); ++i) n += list->GetItems(i)->CheckAssigned() > 0 ? 1 : 0;
  return n;
}

// Writes a variant list by the list rule, so a variant with nothing assigned is an empty element.
void WriteVariantList(TXbWriteXML& writer, TCT_VariantXbList* list) {
  if (list) list->Write(writer, "vt:variant");
}

}  // namespace

// These names must stay in the order of TList, since List() uses the enum value as the index.
TCT_Vector::TCT_Vector(TXBDocBase* doc)
    : TXBBase(doc),
      cf(doc),
      FLists({"vt:i1", "vt:i2", "vt:i4", "vt:i8", "vt:ui1", "vt:ui2", "vt:ui4", "vt:ui8", "vt:r4", "vt:r8", "vt:lpstr",
              "vt:lpwstr", "vt:bstr", "vt:date", "vt:filetime", "vt:bool", "vt:cy", "vt:error", "vt:clsid"}) {}

// Defined here, where TCT_Variant is complete; the header declares this class before it.
TCT_Vector::~TCT_Vector() = default;

TCT_VariantXbList& TCT_Vector::CreateVariantList() {
  // Assigning frees the earlier list, so a reference from a previous call dangles.
  FVariant = std::make_unique<TCT_VariantXbList>(FDoc);
  return *FVariant;
}

int TCT_Vector::CheckAssigned() {
  int children = VariantListCount(FVariant.get()) + FLists.CountItems() + cf.CheckAssigned();
  int attrs = (baseType != XbEnumUnset ? 1 : 0) + (size != 0 ? 1 : 0);
  return SetFlags(children, attrs);
}

void TCT_Vector::WriteAttributes(TXbWriteXML& writer) {
  if (baseType != XbEnumUnset) writer.AddAttribute("baseType", XbDocPropsEnumText(false, baseType));
  // Written even when 0, although a size of 0 does not by itself make the vector count as
  // assigned.
  writer.AddAttribute("size", XmlIntToStr(size));
}

void TCT_Vector::WriteElements(TXbWriteXML& writer) {
  WriteVariantList(writer, FVariant.get());
  FLists.Write(writer);
  cf.Write(writer, "vt:cf");
}

void TCT_Vector::Clear() {
  FElementFlags = 0;
  if (FVariant) FVariant->Clear();
  FLists.Clear();
  cf.Clear();
  baseType = XbEnumUnset;
  size = 0;
}

TCT_Array::TCT_Array(TXBDocBase* doc)
    : TXBBase(doc),
      FLists({"vt:i1", "vt:i2", "vt:i4", "vt:int", "vt:ui1", "vt:ui2", "vt:ui4", "vt:uint", "vt:r4", "vt:r8",
              "vt:decimal", "vt:bstr", "vt:date", "vt:bool", "vt:error", "vt:cy"}) {}

TCT_Array::~TCT_Array() = default;

TCT_VariantXbList& TCT_Array::CreateVariantList() {
  FVariant = std::make_unique<TCT_VariantXbList>(FDoc);
  return *FVariant;
}

// An array that exists counts at least 2, so it is written even with no items and no base type.
int TCT_Array::CheckAssigned() {
  int children = VariantListCount(FVariant.get()) + FLists.CountItems();
  // lBounds and uBounds are always written.
  return SetFlags(children, 2 + (baseType != XbEnumUnset ? 1 : 0));
}

void TCT_Array::WriteAttributes(TXbWriteXML& writer) {
  writer.AddAttribute("lBounds", XmlIntToStr(lBounds));
  writer.AddAttribute("uBounds", XmlIntToStr(uBounds));
  if (baseType != XbEnumUnset) writer.AddAttribute("baseType", XbDocPropsEnumText(true, baseType));
}

void TCT_Array::WriteElements(TXbWriteXML& writer) {
  WriteVariantList(writer, FVariant.get());
  FLists.Write(writer);
}

// ---- variant

TCT_Variant::TCT_Variant(TXBDocBase* doc) : TXBBase(doc), vstream(doc), cf(doc) {}

TCT_Variant::~TCT_Variant() = default;

TCT_Variant& TCT_Variant::CreateVariant() {
  // Later calls return the same object. Creating it on demand also matters because a variant that
  // built its nested variant at once would recurse without end.
  if (!FVariant) FVariant = std::make_unique<TCT_Variant>(FDoc);
  return *FVariant;
}

TCT_Vector& TCT_Variant::CreateVector() {
  if (!FVector) FVector = std::make_unique<TCT_Vector>(FDoc);
  return *FVector;
}

TCT_Array& TCT_Variant::CreateArray() {
  if (!FArray) FArray = std::make_unique<TCT_Array>(FDoc);
  return *FArray;
}

// Counts filled alternatives, not the values inside them, and each filled one is written. A caller
// that wants a single value fills a single alternative.
int TCT_Variant::CheckAssigned() {
  int n = 0;
  if (FVariant && FVariant->CheckAssigned() > 0) ++n;
  if (FVector && FVector->CheckAssigned() > 0) ++n;
  if (FArray && FArray->CheckAssigned() > 0) ++n;
  // vstream and cf have kind o, so this loop passes over them and the two lines after it count
  // each once.
  for (int i = 0; i < vtCount; ++i)
    if (AltAssigned(AltDefs[i], Values[static_cast<size_t>(i)])) ++n;
  if (vstream.CheckAssigned() > 0) ++n;
  if (cf.CheckAssigned() > 0) ++n;
  return SetFlags(n, 0);
}

void TCT_Variant::WriteElements(TXbWriteXML& writer) {
  if (FVariant) XbWriteElement(writer, *FVariant, "vt:variant");
  if (FVector) XbWriteElement(writer, *FVector, "vt:vector");
  if (FArray) XbWriteElement(writer, *FArray, "vt:array");
  for (int i = 0; i < vtCount; ++i) {
    const TAltDef& d = AltDefs[i];
    if (i == vtVstream) {
      if (vstream.Assigned()) {
        vstream.WriteAttributes(writer);
        writer.SimpleTag(d.Name);
      }
    } else if (i == vtCf) {
      if (cf.Assigned()) {
        cf.WriteAttributes(writer);
        writer.SimpleTag(d.Name);
      }
    } else if (AltAssigned(d, Values[static_cast<size_t>(i)])) {
      writer.SimpleTextTag(d.Name, AltText(d, Values[static_cast<size_t>(i)]));
    }
  }
}

// ---- properties

namespace {

void WriteStr(TXbWriteXML& w, const char* name, const std::string& v) {
  if (!v.empty()) w.SimpleTextTag(name, v);
}
void WriteInt(TXbWriteXML& w, const char* name, int32_t v) {
  if (v != 0) w.SimpleTextTag(name, XmlIntToStr(v));
}
void WriteBool(TXbWriteXML& w, const char* name, bool v) {
  if (v) w.SimpleTextTag(name, "1");
}

}  // namespace

// Must count each field that WriteElements can emit: a total of 0 makes the root leave out the
// whole Properties element, even if a field missed here was set.
int TCT_Properties::CheckAssigned() {
  int n = 0;
  for (const std::string* s :
       {&Template, &Manager, &Company, &PresentationFormat, &HyperlinkBase, &Application, &AppVersion})
    n += s->empty() ? 0 : 1;
  for (int32_t v : {Pages, Words, Characters, Lines, Paragraphs, Slides, Notes, TotalTime, HiddenSlides, MMClips,
                    CharactersWithSpaces, DocSecurity})
    n += v != 0 ? 1 : 0;
  for (bool b : {ScaleCrop, LinksUpToDate, SharedDoc, HyperlinksChanged}) n += b ? 1 : 0;
  // Plain addition calls all four, which also refreshes the flags that XbWriteElement tests.
  n += HeadingPairs.CheckAssigned() + TitlesOfParts.CheckAssigned() + HLinks.CheckAssigned() + DigSig.CheckAssigned();
  return SetFlags(n, 0);
}

void TCT_Properties::WriteElements(TXbWriteXML& w) {
  WriteStr(w, "Template", Template);
  WriteStr(w, "Manager", Manager);
  WriteStr(w, "Company", Company);
  WriteInt(w, "Pages", Pages);
  WriteInt(w, "Words", Words);
  WriteInt(w, "Characters", Characters);
  WriteStr(w, "PresentationFormat", PresentationFormat);
  WriteInt(w, "Lines", Lines);
  WriteInt(w, "Paragraphs", Paragraphs);
  WriteInt(w, "Slides", Slides);
  WriteInt(w, "Notes", Notes);
  WriteInt(w, "TotalTime", TotalTime);
  WriteInt(w, "HiddenSlides", HiddenSlides);
  WriteInt(w, "MMClips", MMClips);
  WriteBool(w, "ScaleCrop", ScaleCrop);
  XbWriteElement(w, HeadingPairs, "HeadingPairs");
  XbWriteElement(w, TitlesOfParts, "TitlesOfParts");
  WriteBool(w, "LinksUpToDate", LinksUpToDate);
  WriteInt(w, "CharactersWithSpaces", CharactersWithSpaces);
  WriteBool(w, "SharedDoc", SharedDoc);
  WriteStr(w, "HyperlinkBase", HyperlinkBase);
  XbWriteElement(w, HLinks, "HLinks");
  WriteBool(w, "HyperlinksChanged", HyperlinksChanged);
  XbWriteElement(w, DigSig, "DigSig");
  WriteStr(w, "Application", Application);
  WriteStr(w, "AppVersion", AppVersion);
  WriteInt(w, "DocSecurity", DocSecurity);
}

void TCT_Properties::Clear() {
  FElementFlags = 0;
  Pages = Words = Characters = Lines = Paragraphs = Slides = Notes = TotalTime = HiddenSlides = MMClips =
      CharactersWithSpaces = DocSecurity = 0;
  ScaleCrop = LinksUpToDate = SharedDoc = HyperlinksChanged = false;
  HeadingPairs.Clear();
  TitlesOfParts.Clear();
  HLinks.Clear();
  DigSig.Clear();
}

// ---- document

TXBDocDocPropsApp::TXBDocDocPropsApp() : FRoot(std::make_unique<xbParseDocPropsApp::T__ROOT__>(this)) {
  CreateReader(*FRoot);
  SetPlainXml();
}

void TXBDocDocPropsApp::SaveToStream(TStream& stream) {
  FWriter.BeginWrite(stream);
  // Refreshes the flags for the values as they are now; WriteElements relies on them.
  FRoot->CheckAssigned();
  FRoot->WriteElements(FWriter);
}

void TXBDocDocPropsApp::SetWorkbookProperties(const std::vector<std::string>& sheetNames) {
  TCT_Properties& p = GetProperties();
  p.Application = "Microsoft Excel";
  p.AppVersion = "12.000";
  TCT_Vector& h = p.HeadingPairs.vector;
  // One heading pair is two variants, the heading and its count: for three sheets, Worksheets and
  // 3.
  h.size = 2;
  h.baseType = stvbtVariant;
  // A new list each time, so that a second save does not add a second pair.
  TCT_VariantXbList& vars = h.CreateVariantList();
  vars.Add()->Values[TCT_Variant::vtLpstr].Str = "Worksheets";
  vars.Add()->Values[TCT_Variant::vtI4].Num = static_cast<double>(sheetNames.size());
  TCT_Vector& t = p.TitlesOfParts.vector;
  // Set by hand, as size is not derived from the list; it has to equal the number of titles added
  // below.
  t.size = static_cast<int32_t>(sheetNames.size());
  t.baseType = stvbtLpstr;
  // Without this a repeated call would append the titles to those of the last one.
  t.lpstr().Clear();
  for (const auto& n : sheetNames) t.lpstr().Add(n);
}

}  // namespace lds
