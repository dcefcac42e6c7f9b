// What an XLSX file holds beyond the workbook's content: the package, core and extended document
// properties, the default theme, and the parts of a read file that no reader interpreted.
#include "workbook/XlFileData.h"

#include <unordered_map>

namespace lds {

namespace {

// Gives the text after the last dot, but only when that dot lies in the last path segment.
// "media/image1.png" has its slash at 5 and its dot at 12, so the result is "png".
// "../drawings/item" has its last dot at 1, before the slash at 11, so the result is empty. A name
// that ends in a dot also gives an empty result. Letter case is kept.
std::string ExtensionOf(std::string_view target) {
  size_t slash = target.rfind('/');
  size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(target.substr(dot + 1));
}

}  // namespace

// Takes over the stream and returns a pointer that the list still owns. Each record has its own
// heap allocation, so the pointer stays valid while the list grows; KeepUnhandledParts relies on
// that. The relationship id, the default content type and the children are not set here and are
// left to the caller.
TXLSSavedFileData* TXLSSavedFileDataList::Add(std::string relType, std::string target,
                                              std::unique_ptr<TMemoryStream> data, std::string contentType) {
  auto d = std::make_unique<TXLSSavedFileData>();
  d->RelType = std::move(relType);
  d->Target = std::move(target);
  d->Data = std::move(data);
  d->ContentType = std::move(contentType);
  FItems.push_back(std::move(d));
  return FItems.back().get();
}

// Compares the whole relationship type exactly and returns the first match in insertion order, or
// null. CloseWrite uses the null result to decide whether a default theme is needed.
TXLSSavedFileData* TXLSSavedFileDataList::FindByType(std::string_view relType) const {
  for (const auto& i : FItems)
    if (i->RelType == relType) return i.get();
  return nullptr;
}

TXLSPivotCacheDefinition* TXLSPivotCacheDefinitions::Add() {
  auto d = std::make_unique<TXLSPivotCacheDefinition>();
  // The raw pointer has to be taken before the move, because the unique_ptr is null once the base
  // list owns the definition.
  TXLSPivotCacheDefinition* p = d.get();
  TIndexObjectList::Add(std::move(d));
  return p;
}

// Linear search by the stored cache id, not by list position. Null entries are skipped, the first
// match wins, and null is returned when no definition has the id.
TXLSPivotCacheDefinition* TXLSPivotCacheDefinitions::FindByCacheId(int32_t cacheId) const {
  for (int i = 0; i < Count(); ++i)
    if (auto* d = GetItems(i); d && d->CacheId == cacheId) return d;
  return nullptr;
}

// A complete core properties document with empty names and fixed dates. SetDefaults loads it, so
// the creator, lastModifiedBy, created and modified elements exist even when a package that was
// read has no core properties part.
const char* TXlFileData::CorePropertiesSkeleton() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r"
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dc:creator></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy>"
         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2000-01-01T12:00:00Z</dcterms:created>"
         "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2000-01-01T12:00:00Z</dcterms:modified>"
         "</cp:coreProperties>";
}

// The string is built on the first call and lives until the program ends, so callers may hold the
// reference. It is written only when no theme was kept from a read file. In its format lists phClr
// is the DrawingML placeholder colour, replaced by the colour of the object that uses the style,
// so it must not be swapped for a fixed colour.
const std::string& TXlFileData::DefaultTheme() {
  static const std::string theme =
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">\r"
      "\t<a:themeElements>\r"
      "\t\t<a:clrScheme name=\"Office\">\r"
      "\t\t\t<a:dk1>\r"
      "\t\t\t\t<a:sysClr val=\"windowText\" lastClr=\"000000\"/>\r"
      "\t\t\t</a:dk1>\r"
      "\t\t\t<a:lt1>\r"
      "\t\t\t\t<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/>\r"
      "\t\t\t</a:lt1>\r"
      "\t\t\t<a:dk2>\r"
      "\t\t\t\t<a:srgbClr val=\"1F497D\"/>\r"
      "\t\t\t</a:dk2>\r"
      "\t\t\t<a:lt2>\r"
      "\t\t\t\t<a:srgbClr val=\"EEECE1\"/>\r"
      "\t\t\t</a:lt2>\r"
      "\t\t\t<a:accent1>\r"
      "\t\t\t\t<a:srgbClr val=\"4F81BD\"/>\r"
      "\t\t\t</a:accent1>\r"
      "\t\t\t<a:accent2>\r"
      "\t\t\t\t<a:srgbClr val=\"C0504D\"/>\r"
      "\t\t\t</a:accent2>\r"
      "\t\t\t<a:accent3>\r"
      "\t\t\t\t<a:srgbClr val=\"9BBB59\"/>\r"
      "\t\t\t</a:accent3>\r"
      "\t\t\t<a:accent4>\r"
      "\t\t\t\t<a:srgbClr val=\"8064A2\"/>\r"
      "\t\t\t</a:accent4>\r"
      "\t\t\t<a:accent5>\r"
      "\t\t\t\t<a:srgbClr val=\"4BACC6\"/>\r"
      "\t\t\t</a:accent5>\r"
      "\t\t\t<a:accent6>\r"
      "\t\t\t\t<a:srgbClr val=\"F79646\"/>\r"
      "\t\t\t</a:accent6>\r"
      "\t\t\t<a:hlink>\r"
      "\t\t\t\t<a:srgbClr val=\"0000FF\"/>\r"
      "\t\t\t</a:hlink>\r"
      "\t\t\t<a:folHlink>\r"
      "\t\t\t\t<a:srgbClr val=\"800080\"/>\r"
      "\t\t\t</a:folHlink>\r"
      "\t\t</a:clrScheme>\r"
      "\t\t<a:fontScheme name=\"Office\">\r"
      "\t\t\t<a:majorFont>\r"
      "\t\t\t\t<a:latin typeface=\"Cambria\"/>\r"
      "\t\t\t\t<a:ea typeface=\"\"/>\r"
      "\t\t\t\t<a:cs typeface=\"\"/>\r"
      "\t\t\t\t<a:font script=\"Arab\" typeface=\"Times New Roman\"/>\r"
      "\t\t\t\t<a:font script=\"Hebr\" typeface=\"Times New Roman\"/>\r"
      "\t\t\t\t<a:font script=\"Thai\" typeface=\"Tahoma\"/>\r"
      "\t\t\t\t<a:font script=\"Ethi\" typeface=\"Nyala\"/>\r"
      "\t\t\t\t<a:font script=\"Beng\" typeface=\"Vrinda\"/>\r"
      "\t\t\t\t<a:font script=\"Gujr\" typeface=\"Shruti\"/>\r"
      "\t\t\t\t<a:font script=\"Khmr\" typeface=\"MoolBoran\"/>\r"
      "\t\t\t\t<a:font script=\"Knda\" typeface=\"Tunga\"/>\r"
      "\t\t\t\t<a:font script=\"Guru\" typeface=\"Raavi\"/>\r"
      "\t\t\t\t<a:font script=\"Cans\" typeface=\"Euphemia\"/>\r"
      "\t\t\t\t<a:font script=\"Cher\" typeface=\"Plantagenet Cherokee\"/>\r"
      "\t\t\t\t<a:font script=\"Yiii\" typeface=\"Microsoft Yi Baiti\"/>\r"
      "\t\t\t\t<a:font script=\"Tibt\" typeface=\"Microsoft Himalaya\"/>\r"
      "\t\t\t\t<a:font script=\"Thaa\" typeface=\"MV Boli\"/>\r"
      "\t\t\t\t<a:font script=\"Deva\" typeface=\"Mangal\"/>\r"
      "\t\t\t\t<a:font script=\"Telu\" typeface=\"Gautami\"/>\r"
      "\t\t\t\t<a:font script=\"Taml\" typeface=\"Latha\"/>\r"
      "\t\t\t\t<a:font script=\"Syrc\" typeface=\"Estrangelo Edessa\"/>\r"
      "\t\t\t\t<a:font script=\"Orya\" typeface=\"Kalinga\"/>\r"
      "\t\t\t\t<a:font script=\"Mlym\" typeface=\"Kartika\"/>\r"
      "\t\t\t\t<a:font script=\"Laoo\" typeface=\"DokChampa\"/>\r"
      "\t\t\t\t<a:font script=\"Sinh\" typeface=\"Iskoola Pota\"/>\r"
      "\t\t\t\t<a:font script=\"Mong\" typeface=\"Mongolian Baiti\"/>\r"
      "\t\t\t\t<a:font script=\"Viet\" typeface=\"Times New Roman\"/>\r"
      "\t\t\t\t<a:font script=\"Uigh\" typeface=\"Microsoft Uighur\"/>\r"
      "\t\t\t</a:majorFont>\r"
      "\t\t\t<a:minorFont>\r"
      "\t\t\t\t<a:latin typeface=\"Calibri\"/>\r"
      "\t\t\t\t<a:ea typeface=\"\"/>\r"
      "\t\t\t\t<a:cs typeface=\"\"/>\r"
      "\t\t\t\t<a:font script=\"Arab\" typeface=\"Arial\"/>\r"
      "\t\t\t\t<a:font script=\"Hebr\" typeface=\"Arial\"/>\r"
      "\t\t\t\t<a:font script=\"Thai\" typeface=\"Tahoma\"/>\r"
      "\t\t\t\t<a:font script=\"Ethi\" typeface=\"Nyala\"/>\r"
      "\t\t\t\t<a:font script=\"Beng\" typeface=\"Vrinda\"/>\r"
      "\t\t\t\t<a:font script=\"Gujr\" typeface=\"Shruti\"/>\r"
      "\t\t\t\t<a:font script=\"Khmr\" typeface=\"DaunPenh\"/>\r"
      "\t\t\t\t<a:font script=\"Knda\" typeface=\"Tunga\"/>\r"
      "\t\t\t\t<a:font script=\"Guru\" typeface=\"Raavi\"/>\r"
      "\t\t\t\t<a:font script=\"Cans\" typeface=\"Euphemia\"/>\r"
      "\t\t\t\t<a:font script=\"Cher\" typeface=\"Plantagenet Cherokee\"/>\r"
      "\t\t\t\t<a:font script=\"Yiii\" typeface=\"Microsoft Yi Baiti\"/>\r"
      "\t\t\t\t<a:font script=\"Tibt\" typeface=\"Microsoft Himalaya\"/>\r"
      "\t\t\t\t<a:font script=\"Thaa\" typeface=\"MV Boli\"/>\r"
      "\t\t\t\t<a:font script=\"Deva\" typeface=\"Mangal\"/>\r"
      "\t\t\t\t<a:font script=\"Telu\" typeface=\"Gautami\"/>\r"
      "\t\t\t\t<a:font script=\"Taml\" typeface=\"Latha\"/>\r"
      "\t\t\t\t<a:font script=\"Syrc\" typeface=\"Estrangelo Edessa\"/>\r"
      "\t\t\t\t<a:font script=\"Orya\" typeface=\"Kalinga\"/>\r"
      "\t\t\t\t<a:font script=\"Mlym\" typeface=\"Kartika\"/>\r"
      "\t\t\t\t<a:font script=\"Laoo\" typeface=\"DokChampa\"/>\r"
      "\t\t\t\t<a:font script=\"Sinh\" typeface=\"Iskoola Pota\"/>\r"
      "\t\t\t\t<a:font script=\"Mong\" typeface=\"Mongolian Baiti\"/>\r"
      "\t\t\t\t<a:font script=\"Viet\" typeface=\"Arial\"/>\r"
      "\t\t\t\t<a:font script=\"Uigh\" typeface=\"Microsoft Uighur\"/>\r"
      "\t\t\t</a:minorFont>\r"
      "\t\t</a:fontScheme>\r"
      "\t\t<a:fmtScheme name=\"Office\">\r"
      "\t\t\t<a:fillStyleLst>\r"
      "\t\t\t\t<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>\r"
      "\t\t\t\t<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint "
      "val=\"50000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs><a:gs pos=\"35000\"><a:schemeClr "
      "val=\"phClr\"><a:tint val=\"37000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs><a:gs "
      "pos=\"100000\"><a:schemeClr val=\"phClr\"><a:tint val=\"15000\"/><a:satMod "
      "val=\"350000\"/></a:schemeClr></a:gs></a:gsLst><a:lin ang=\"16200000\" scaled=\"1\"/></a:gradFill>\r"
      "\t\t\t\t<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:shade "
      "val=\"51000\"/><a:satMod val=\"130000\"/></a:schemeClr></a:gs><a:gs pos=\"80000\"><a:schemeClr "
      "val=\"phClr\"><a:shade val=\"93000\"/><a:satMod val=\"130000\"/></a:schemeClr></a:gs><a:gs "
      "pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade val=\"94000\"/><a:satMod "
      "val=\"135000\"/></a:schemeClr></a:gs></a:gsLst><a:lin ang=\"16200000\" scaled=\"0\"/></a:gradFill>\r"
      "\t\t\t</a:fillStyleLst>\r"
      "\t\t\t<a:lnStyleLst>\r"
      "\t\t\t\t<a:ln w=\"9525\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr "
      "val=\"phClr\"><a:shade val=\"95000\"/><a:satMod val=\"105000\"/></a:schemeClr></a:solidFill><a:prstDash "
      "val=\"solid\"/></a:ln>\r"
      "\t\t\t\t<a:ln w=\"25400\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr "
      "val=\"phClr\"/></a:solidFill><a:prstDash val=\"solid\"/></a:ln>\r"
      "\t\t\t\t<a:ln w=\"38100\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr "
      "val=\"phClr\"/></a:solidFill><a:prstDash val=\"solid\"/></a:ln>\r"
      "\t\t\t</a:lnStyleLst>\r"
      "\t\t\t<a:effectStyleLst>\r"
      "\t\t\t\t<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"20000\" dir=\"5400000\" "
      "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha "
      "val=\"38000\"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle>\r"
      "\t\t\t\t<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" "
      "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha "
      "val=\"35000\"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle>\r"
      "\t\t\t\t<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" "
      "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha "
      "val=\"35000\"/></a:srgbClr></a:outerShdw></a:effectLst><a:scene3d><a:camera prst=\"orthographicFront\"><a:rot "
      "lat=\"0\" lon=\"0\" rev=\"0\"/></a:camera><a:lightRig rig=\"threePt\" dir=\"t\"><a:rot lat=\"0\" lon=\"0\" "
      "rev=\"1200000\"/></a:lightRig></a:scene3d><a:sp3d><a:bevelT w=\"63500\" h=\"25400\"/></a:sp3d></a:effectStyle>\r"
      "\t\t\t</a:effectStyleLst>\r"
      "\t\t\t<a:bgFillStyleLst>\r"
      "\t\t\t\t<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>\r"
      "\t\t\t\t<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint "
      "val=\"40000\"/><a:satMod val=\"350000\"/></a:schemeClr></a:gs><a:gs pos=\"40000\"><a:schemeClr "
      "val=\"phClr\"><a:tint val=\"45000\"/><a:shade val=\"99000\"/><a:satMod "
      "val=\"350000\"/></a:schemeClr></a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade "
      "val=\"20000\"/><a:satMod val=\"255000\"/></a:schemeClr></a:gs></a:gsLst><a:path path=\"circle\"><a:fillToRect "
      "l=\"50000\" t=\"-80000\" r=\"50000\" b=\"180000\"/></a:path></a:gradFill>\r"
      "\t\t\t\t<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint "
      "val=\"80000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs><a:gs pos=\"100000\"><a:schemeClr "
      "val=\"phClr\"><a:shade val=\"30000\"/><a:satMod val=\"200000\"/></a:schemeClr></a:gs></a:gsLst><a:path "
      "path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path></a:gradFill>\r"
      "\t\t\t</a:bgFillStyleLst>\r"
      "\t\t</a:fmtScheme>\r"
      "\t</a:themeElements>\r"
      "\t<a:objectDefaults/>\r"
      "\t<a:extraClrSchemeLst/>\r"
      "</a:theme>";
  return theme;
}

// The package's warnings are passed on to this object's own handler. That handler is looked up at
// the time of each warning, so it may be set or changed after construction. The lambda holds this,
// so the object must stay at its address for as long as the package can raise warnings.
TXlFileData::TXlFileData() {
  FPackage.OnWarning = [this](const std::string& w) {
    if (OnWarning) OnWarning(w);
  };
  SetDefaults();
}

void TXlFileData::Clear() {
  FExtendedProperties.Root().Clear();
  FCoreProperties.Clear();
  FKeptPackageParts.Clear();
  FKeptWorkbookParts.Clear();
  FSheets.clear();
  FPackage.Clear();
  // Must come last: it refills the namespaces and the core properties that the lines above
  // emptied, so a cleared object starts out like a newly built one.
  SetDefaults();
}

// Shared by the constructor and Clear. The namespace list is emptied before the two declarations
// are added, so a repeated call does not pile them up. Core properties are replaced by the
// skeleton, which discards values set earlier.
void TXlFileData::SetDefaults() {
  auto& ns = FExtendedProperties.Root().Namespaces;
  ns.Clear();
  ns.AddAttribute("xmlns", XbExtendedPropertiesNamespace);
  ns.AddAttribute("xmlns:vt", XbDocPropsVTypesNamespace);
  FCoreProperties.LoadFromString(CorePropertiesSkeleton());
}

// Starts a new output. Only the package is cleared: the sheet list and the kept parts stay, so
// that what was read can be written out again. The core properties are written at once, so changes
// to them have to be made before this call.
void TXlFileData::OpenWrite(TStream& stream) {
  FPackage.Clear();
  // Without this reset a second save from the same object would take the kept workbook parts as
  // already written and leave them out.
  FWorkbookPartsWritten = false;
  FPackage.OpenWrite(stream);
  WriteDocPropsCore();
}

void TXlFileData::WriteDocPropsCore() {
  TMemoryStream s;
  FCoreProperties.SaveToStream(s);
  // Saving leaves the position behind the written bytes; the package has to read from the start.
  s.SetPosition(0);
  FPackage.CreateDocPropsCore(s);
}

// Writes one kept part below the parent, then its children by recursion, and returns the
// relationship id the part has in the output. That id can differ from the read one, so callers
// that rewrite the parent's XML need the result. The read id is given up when it is empty or when
// the parent already has a relationship with it.
std::string TXlFileData::WriteKeptPart(TOPCItem* parent, const TXLSSavedFileData& part, bool keepId) {
  // Below a kept part the ids are those its unchanged XML refers to.
  keepId = keepId && !part.RId.empty() && !parent->FindByRId(part.RId);
  // A link out of the package has no bytes and no content type. KeepUnhandledParts stores such
  // records without a stream, so this branch has to return before the code below uses part.Data.
  if (part.External) {
    TOPCItem* ext = nullptr;
    if (keepId) {
      TCT_Relationship rel(nullptr);
      rel.Id = part.RId;
      rel.Type = part.RelType;
      rel.Target = part.Target;
      rel.TargetMode = TCT_Relationship::sttmExternal;
      ext = parent->AddRelationship(rel);
      ext->FState = 2;
    } else {
      ext = FPackage.CreateExternalItem(parent, part.RelType, part.Target);
    }
    FPackage.CloseItem(ext);
    return ext->GetRId();
  }
  std::string contentType = part.ContentType;
  if (contentType.empty()) {
    // Every kept part needs a content type: reuse the package's Default, or register the read one.
    std::string ext = ExtensionOf(part.Target);
    // An empty result means that the output has no Default for this extension yet.
    std::string have = ext.empty() ? std::string() : FPackage.ContentTypes().FindDefault(ext);
    // A part whose read type is unknown is declared as generic binary data.
    std::string wanted = part.DefaultContentType.empty() ? "application/octet-stream" : part.DefaultContentType;
    // Say image1.png was read with the default type image/png. If the output has no Default for
    // png, one is added and contentType stays empty; the next png of that type finds it and adds
    // nothing. If png is already registered with another type, contentType is set, so this part
    // gets a type of its own and the shared Default stays as it is. A part with no read type
    // accepts whatever Default exists.
    if (ext.empty() || (!have.empty() && have != wanted && !part.DefaultContentType.empty()))
      contentType = wanted;
    else if (have.empty())
      FPackage.ContentTypes().AddDefault(ext, wanted);
  }
  TOPCItem* item = nullptr;
  // The relationship is built by hand here so that it carries the read id. When the id is not to
  // be kept, or the parent already relates to this target, CreateItem makes the item and the id
  // may be a new one.
  if (keepId && !parent->FindByTarget(part.Target)) {
    TCT_Relationship rel(nullptr);
    rel.Id = part.RId;
    rel.Type = part.RelType;
    rel.Target = part.Target;
    rel.TargetMode = TCT_Relationship::sttmInternal;
    item = parent->AddRelationship(rel);
    item->FState = 2;
    // CreateItem receives the content type as an argument, but this route has to register it
    // itself. It needs the part name, so it can only run once the relationship has produced the
    // item. An empty type means that the Default for the extension applies.
    if (!contentType.empty()) FPackage.ContentTypes().AddOverride(item->GetPartName(), contentType);
  } else {
    item = FPackage.CreateItem(parent, part.RelType, contentType, part.Target);
  }
  // A part related from several kept parts (an image in two drawings) is stored once.
  if (FPackage.Zip()->IndexOf(item->GetPartName()) < 0) {
    // The stream stays with the kept part and may have been read to its end by an earlier save, so
    // it is rewound before each use.
    part.Data->SetPosition(0);
    FPackage.WriteItem(item, *part.Data);
  }
  FPackage.CloseItem(item);
  // The children's new ids are not reported, and need not be: this part's bytes are copied
  // unchanged and go on using the ids they were read with.
  for (const auto& c : part.Children) WriteKeptPart(item, *c, true);
  return item->GetRId();
}

// Writes the parts kept for one sheet below its item in the output. For each part, ids receives
// the read id and the written id as a pair, with which the caller can correct references in the
// sheet's XML; it may be null. The index counts sheets in the order of the AddSheet calls.
void TXlFileData::WriteSheetParts(int sheetIndex, TOPCItem* sheetItem, TRIdMap* ids, bool keepIds) {
  // A sheet without an entry, such as one added after reading, and a sheet for which nothing was
  // kept are both normal cases, not errors.
  if (sheetIndex < 0 || sheetIndex >= SheetCount() || !FSheets[static_cast<size_t>(sheetIndex)].Holder) return;
  auto& h = *FSheets[static_cast<size_t>(sheetIndex)].Holder;
  // Parts go out before tables, and the pairs in ids follow the same order.
  for (auto* list : {&h.Parts, &h.Tables})
    for (int i = 0; i < list->Count(); ++i) {
      std::string id = WriteKeptPart(sheetItem, *list->GetItems(i), keepIds);
      if (ids) ids->emplace_back(list->GetItems(i)->RId, id);
    }
}

// Can be called early by a caller that needs the id pairs, and is called again by WriteKeptParts
// at the end. The flag turns the later call into a no-op that adds nothing to ids, so whoever
// needs the pairs has to call first.
void TXlFileData::WriteKeptWorkbookParts(TRIdMap* ids) {
  if (FWorkbookPartsWritten || FKeptWorkbookParts.Count() == 0) return;
  // Comes after the early return, so an output with no kept workbook parts is not held to this
  // check here.
  FPackage.CheckWorkbookOpen();
  for (int i = 0; i < FKeptWorkbookParts.Count(); ++i) {
    std::string id = WriteKeptPart(FPackage.Workbook(), *FKeptWorkbookParts.GetItems(i));
    if (ids) ids->emplace_back(FKeptWorkbookParts.GetItems(i)->RId, id);
  }
  // Set only after the whole loop, so an exception on the way does not mark the parts as written.
  FWorkbookPartsWritten = true;
}

// Finishes the output. A kept theme goes out with the other workbook parts, so the default one is
// written only when there is none; otherwise the workbook would have two. The package is closed
// last, because both earlier steps still add parts to it.
void TXlFileData::CloseWrite() {
  if (!FKeptWorkbookParts.FindByType(opc::RelTheme)) WriteDefaultTheme();
  WriteKeptParts();
  FPackage.Close();
}

void TXlFileData::WriteDefaultTheme() {
  TMemoryStream s{DefaultTheme()};
  FPackage.CreateTheme(s, 1);
}

// Parts below the package root are written first. The workbook parts follow unless they were
// already written during this save.
void TXlFileData::WriteKeptParts() {
  for (int i = 0; i < FKeptPackageParts.Count(); ++i) WriteKeptPart(&FPackage.Root(), *FKeptPackageParts.GetItems(i));
  WriteKeptWorkbookParts();
}

// Opens the package and loads the core properties. The sheet list and the kept parts are not reset
// here, so an object that is used again needs Clear first.
void TXlFileData::OpenRead(TStream& stream) {
  FPackage.OpenRead(stream);
  try {
    // A package may lack this part; the core properties then keep the values they had before the
    // call.
    if (auto s = FPackage.OpenDocPropsCore()) FCoreProperties.LoadFromStream(*s);
  } catch (...) {
    // Core properties that cannot be loaded fail the whole open, and the package is closed first
    // so that it does not stay open after the exception.
    FPackage.Close();
    throw;
  }
}

// Registers a sheet under its relationship id from the workbook. The order of calls fixes the
// index that WriteSheetParts takes. Every sheet that has unhandled parts must be registered before
// KeepUnhandledParts runs, since an unknown id raises an exception there. The holder stays null
// until a part is kept.
void TXlFileData::AddSheet(std::string_view relationshipId) {
  FSheets.push_back({std::string(relationshipId), nullptr});
}

// Sorts the parts no reader took into four places: the sheet they belong to, the workbook, another
// kept part, or the package root. The place decides which write method puts them out again. Their
// bytes are moved out of the package's items, not copied.
void TXlFileData::KeepUnhandledParts() {
  std::vector<TOPCItem*> items;
  FPackage.ReadUnhandledItems(items);
  // Leads from a package item to the record made for it, so that items further on can be hung
  // below it. An item nests only if its parent came earlier in the list; otherwise it is filed as
  // a package part.
  std::unordered_map<const TOPCItem*, TXLSSavedFileData*> kept;
  for (TOPCItem* it : items) {
    TOPCItem* parent = it->Parent();
    auto parentKept = kept.find(parent);
    // A kept part's links out of the package go with it.
    if (it->IsExternal() && parentKept != kept.end()) {
      auto d = std::make_unique<TXLSSavedFileData>();
      d->RelType = it->FRelType;
      d->Target = it->GetTarget();
      // The id is stored because the parent's unchanged XML refers to the link by it.
      d->RId = it->GetRId();
      d->External = true;
      parentKept->second->Children.push_back(std::move(d));
      continue;
    }
    // A dialog sheet is written back untouched, so its printer settings go with it.
    const bool underDialog = parent && parent->FRelType == opc::RelDialogsheet;
    // Left out are links whose parent is not kept, the calculation chain, app.xml, printer
    // settings outside dialog sheets, and items without bytes. The name test is a prefix match on
    // the 15 letters of "printerSettings", so printerSettings1.bin and printerSettings12.bin both
    // match.
    if (it->IsExternal() || it->FName == "calcChain.xml" || it->FName == "app.xml" ||
        (it->FName.compare(0, 15, "printerSettings") == 0 && !underDialog) || !it->FKeptData)
      continue;
    std::string target = it->GetTarget();
    // From here on the item no longer holds its bytes. The move comes after the tests above, so
    // skipped items keep theirs.
    std::unique_ptr<TMemoryStream> data = std::move(it->FKeptData);
    TXLSSavedFileData* saved = nullptr;
    if (parent && (parent->FRelType == opc::RelWorksheet || parent->FRelType == opc::RelChartsheet || underDialog)) {
      // This is the id by which the workbook refers to the sheet, the same value that AddSheet was
      // given.
      std::string id = parent->GetRId();
      TSheet* sheet = nullptr;
      for (auto& s : FSheets)
        if (s.Id == id) sheet = &s;
      // Reading stops here, because without a known sheet the part would have no place in the
      // output.
      if (!sheet) throw EOPCError("Unknown OPC sheet id \"" + id + "\"");
      // Created with the first kept part, so a null holder means that the sheet has none;
      // WriteSheetParts tests for that.
      if (!sheet->Holder) sheet->Holder = std::make_unique<TXLSSavedFileDataSheet>();
      auto& list = it->FRelType == opc::RelTable ? sheet->Holder->Tables : sheet->Holder->Parts;
      saved = list.Add(it->FRelType, target, std::move(data), it->FKeptContentType);
    } else if (parent && parent->FRelType == opc::RelOfficeDocument) {
      // The parent is the workbook itself. A theme that is kept lands in this list, which is where
      // CloseWrite looks for one.
      saved = FKeptWorkbookParts.Add(it->FRelType, target, std::move(data), it->FKeptContentType);
    } else if (parentKept != kept.end()) {
      // Nested under another kept part: stays below it with its own relative target.
      auto d = std::make_unique<TXLSSavedFileData>();
      d->RelType = it->FRelType;
      d->Target = target;
      d->Data = std::move(data);
      d->ContentType = it->FKeptContentType;
      parentKept->second->Children.push_back(std::move(d));
      saved = parentKept->second->Children.back().get();
    } else {
      // Below the root, or below a part the model rewrites: the full part name is valid from the root.
      std::string name = parent && parent->Parent() ? it->GetPartName() : target;
      saved = FKeptPackageParts.Add(it->FRelType, name, std::move(data), it->FKeptContentType);
    }
    // Set here for all the branches above. WriteKeptPart falls back on this type when the part has
    // no content type of its own.
    saved->DefaultContentType = it->FKeptDefaultType;
    saved->RId = it->GetRId();
    // Recorded last, so that later items with this one as parent become its children.
    kept[it] = saved;
  }
}

}  // namespace lds
