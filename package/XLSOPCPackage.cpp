// Open Packaging Conventions package over the zip back end: the relationship tree, content types,
// and the part kinds of a SpreadsheetML workbook.
#include "package/XLSOPCPackage.h"

#include <algorithm>

#include "package/xbParseContentType.h"

namespace lds {

namespace {

// Every failure in this unit leaves through here as EOPCError; `[[noreturn]]` lets callers
// dereference a pointer right after a null check that calls it.
[[noreturn]] void Fail(const std::string& msg) { throw EOPCError(msg); }

// Strips at most one slash from each end. The second test looks at the already shortened view, so
// "/" becomes empty without reading past it.
std::string_view TrimSlashes(std::string_view s) {
  if (!s.empty() && s.front() == '/') s.remove_prefix(1);
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Removes every "folder/.." pair; a ".." at the very start stays.
std::string ResolveDotDot(const std::string& s) {
  // Works on the "/"-separated segments as a stack: "xl/worksheets/../drawings/drawing1.xml"
  // pushes "xl" and "worksheets", ".." pops "worksheets", and the result is
  // "xl/drawings/drawing1.xml".
  std::vector<std::string> segs;
  size_t start = 0;
  for (;;) {
    size_t e = s.find('/', start);
    std::string seg = s.substr(start, e == std::string::npos ? std::string::npos : e - start);
    // A ".." pops only a real folder. It is kept after another ".." (so "../../x" is unchanged)
    // and after the empty segment that a leading slash produces. "." segments are dropped.
    if (seg == ".." && !segs.empty() && segs.back() != ".." && !segs.back().empty())
      segs.pop_back();
    else if (seg != ".")
      segs.push_back(seg);
    if (e == std::string::npos) break;
    start = e + 1;
  }
  std::string out;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += segs[i];
  }
  return out;
}

std::string Extension(std::string_view partName) {
  size_t slash = partName.rfind('/');
  size_t dot = partName.rfind('.');
  // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension. The result
  // keeps its case; callers lower it or compare without case.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(partName.substr(dot + 1));
}

}  // namespace

// ---- items

TOPCItem* TOPCItem::FindByRId(std::string_view id) const {
  // FIdIndex maps the lower-cased id to a position in FChildren, so ids match without regard to
  // case and the two containers must change together.
  auto it = FIdIndex.find(LowerCase(id));
  return it == FIdIndex.end() ? nullptr : FChildren[it->second].Item.get();
}

// Appends to the list without clearing it; the result tells whether this call added something, not
// whether the list has entries.
bool TOPCItem::FindByType(std::string_view type, std::vector<TOPCItem*>& list) const {
  bool any = false;
  for (const auto& c : FChildren)
    if (c.Item->FRelType == type) {
      list.push_back(c.Item.get());
      any = true;
    }
  return any;
}

TOPCItem* TOPCItem::FindSingleByType(std::string_view type) const {
  for (const auto& c : FChildren)
    if (c.Item->FRelType == type) return c.Item.get();
  return nullptr;
}

// Compares the target as the relationship spells it, such as "../drawings/drawing1.xml", not the
// resolved part name.
TOPCItem* TOPCItem::FindByTarget(std::string_view target) const {
  for (const auto& c : FChildren)
    if (c.Item->GetTarget() == target) return c.Item.get();
  return nullptr;
}

std::string TOPCItem::GetTargetByRId(std::string_view id) const {
  TOPCItem* i = FindByRId(id);
  return i ? i->GetTarget() : std::string();
}

// The id is stored in the parent's child entry, not in the item, so it is fetched through FIndex.
// The root has no parent and gives an empty id.
std::string TOPCItem::GetRId() const {
  if (!FParent) return {};
  const auto& siblings = FParent->FChildren;
  if (FIndex >= 0 && static_cast<size_t>(FIndex) < siblings.size() &&
      siblings[static_cast<size_t>(FIndex)].Item.get() == this)
    return siblings[static_cast<size_t>(FIndex)].Id;
  return {};
}

std::string TOPCItem::NewRId() const {
  // Ids read from a file may already use the next number.
  for (size_t n = FChildren.size() + 1;; ++n) {
    std::string id = "rId" + std::to_string(n);
    if (!FindByRId(id)) return id;
  }
}

std::string TOPCItem::GetTarget() const { return FPath.empty() ? FName : FPath + "/" + FName; }

// Builds the zip name by putting each ancestor's folder in front. A sheet targeting
// "../drawings/drawing1.xml" under workbook "xl/workbook.xml" gives
// "xl/worksheets/../drawings/drawing1.xml", which resolves to "xl/drawings/drawing1.xml". The
// result has no leading slash.
std::string TOPCItem::GetPartName() const {
  // A target with an absolute folder needs no ancestors: "/xl/worksheets/sheet1.xml" is already
  // the full name once the slash is gone.
  if (!FPath.empty() && FPath.front() == '/') return std::string(TrimSlashes(FPath)) + "/" + FName;
  std::string s = FName;
  // The walk ends at the root, whose name is empty; for the root itself the result is an empty
  // string.
  for (const TOPCItem* i = this; i && !i->FName.empty(); i = i->FParent) {
    std::string_view p = TrimSlashes(i->FPath);
    if (!p.empty()) s = std::string(p) + "/" + s;
    // An absolute target starts from the package root.
    if (!i->FPath.empty() && i->FPath.front() == '/') break;
  }
  s = ResolveDotDot(s);
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
  return s;
}

// The folder without a trailing slash, or empty for a part at the package root.
std::string TOPCItem::GetPath() const {
  std::string n = GetPartName();
  size_t p = n.rfind('/');
  return p == std::string::npos ? std::string() : n.substr(0, p);
}

std::string TOPCItem::GetRelsName() const {
  // For "xl/workbook.xml" this gives "xl/_rels/workbook.xml.rels". The root has neither path nor
  // name, so it yields "/_rels/.rels", and the next line removes the slash.
  std::string s = GetPath() + "/_rels/" + FName + ".rels";
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
  return s;
}

// FTargetMode must be set before this call, because it decides whether the target is split.
void TOPCItem::SetTarget(std::string_view target) {
  // An external target is kept whole in FName, so GetTarget returns it unchanged, whatever slashes
  // it contains.
  if (FTargetMode == 0) {
    FPath.clear();
    FName.assign(target);
    return;
  }
  size_t p = target.rfind('/');
  if (p == std::string_view::npos) {
    FPath.clear();
    FName.assign(target);
  } else {
    FPath.assign(target.substr(0, p));
    FName.assign(target.substr(p + 1));
  }
}

TOPCItem* TOPCItem::AddChild(std::string id) {
  // FItemCount is shared by the whole container, so the limit bounds the entire tree and not one
  // parent. Clear sets it back to zero.
  if (FContainer && ++FContainer->FItemCount > opc::MaxItems)
    Fail("OPC package has more than " + std::to_string(opc::MaxItems) + " relationships");
  // The index is taken before the push, so it is the position the new child will get. With a
  // duplicate id, emplace keeps the earlier entry and FindByRId goes on returning the first child.
  FIdIndex.emplace(LowerCase(id), FChildren.size());
  // Children are held by unique_ptr, so TOPCItem pointers handed out earlier stay valid when the
  // vector grows.
  FChildren.push_back(
      {std::move(id), std::make_unique<TOPCItem>(FContainer, this, static_cast<int>(FChildren.size()))});
  return FChildren.back().Item.get();
}

// Asking again for an internal target that this parent already has reopens the existing child for
// writing. The first relationship type stays, and no second id is made.
TOPCItem* TOPCItem::CreateChild(std::string_view type, std::string_view target) {
  for (const auto& c : FChildren)
    if (c.Item->FTargetMode != 0 && c.Item->GetTarget() == target) {
      c.Item->FState = 2;
      return c.Item.get();
    }
  TOPCItem* i = AddChild(NewRId());
  i->FRelType = type;
  i->SetTarget(target);
  i->FState = 2;
  return i;
}

// Unlike CreateChild, this does not look for an equal target: two links to the same address get
// two relationships and two ids.
TOPCItem* TOPCItem::CreateExternalChild(std::string_view type, std::string_view target) {
  TOPCItem* i = AddChild(NewRId());
  i->FRelType = type;
  i->FTargetMode = 0;
  i->SetTarget(target);
  i->FState = 2;
  return i;
}

// Takes a relationship read from a file with its own id. The state is left alone, since the part
// becomes open only when FindItem or FindSingleItem selects it.
TOPCItem* TOPCItem::AddRelationship(const TCT_Relationship& rel) {
  TOPCItem* i = AddChild(rel.Id);
  i->FTargetMode = rel.TargetMode == TCT_Relationship::sttmExternal ? 0 : 1;
  i->FRelType = rel.Type;
  i->SetTarget(rel.Target);
  return i;
}

// Loads the tree below this item depth first. `path` holds the lower-cased part names from the
// root down to the current part and serves both the depth limit and the cycle test; the outermost
// call passes none and uses its own.
void TOPCItem::ReadRels(std::vector<std::string>* path) {
  std::vector<std::string> own;
  if (!path) path = &own;
  if (static_cast<int>(path->size()) >= opc::MaxRelationshipDepth)
    Fail("OPC relationships are nested deeper than " + std::to_string(opc::MaxRelationshipDepth) + " levels");
  TXLSZipArchiveIntf* zip = FContainer->Zip();
  std::string relsName = GetRelsName();
  // A part without a relationships part is simply a leaf.
  if (zip->IndexOf(relsName) < 0) return;
  TXBDocOPC doc;
  {
    auto s = zip->OpenFile(relsName);
    doc.LoadFromStream(*s);
  }
  // Pushed here and popped at the end, so only ancestors count as a cycle. A part reached through
  // two separate branches is legal and gets an item, with its own subtree, in each.
  path->push_back(LowerCase(GetPartName()));
  auto& list = doc.Relationships().Relationship;
  for (int k = 0; k < list.Count(); ++k) {
    TOPCItem* child = AddRelationship(*list.GetItems(k));
    if (child->IsExternal()) continue;
    std::string part = LowerCase(child->GetPartName());
    // The child that closes a cycle stays in the tree, so its id can still be found, but its
    // relationships are not followed.
    if (std::find(path->begin(), path->end(), part) != path->end()) {
      FContainer->Warning("Relationship cycle at part \"" + child->GetPartName() + "\" ignored");
      continue;
    }
    child->ReadRels(path);
  }
  path->pop_back();
}

// Writes this item's relationships part, then those of its children. It needs the complete tree,
// which is why Close calls it after the items have been created.
void TOPCItem::WriteRels() {
  if (FChildren.empty()) return;
  TXLSZipArchiveIntf* zip = FContainer->Zip();
  // A part related from two places (a pivot cache from the workbook and from its pivot table) is one part
  // with one relationships part: the first writing is the one.
  if (zip->IndexOf(GetRelsName()) >= 0) return;
  TXBDocOPC doc;
  doc.Root().Namespaces.AddAttribute("xmlns", opc::PackageRelsNs);
  for (const auto& c : FChildren) {
    TCT_Relationship* r = doc.Relationships().Relationship.Add();
    r->Id = c.Id;
    r->Type = c.Item->FRelType;
    if (c.Item->IsExternal()) r->TargetMode = TCT_Relationship::sttmExternal;
    r->Target = c.Item->GetTarget();
  }
  TStream* s = zip->BeginWriteFile(GetRelsName());
  doc.SaveToStream(*s);
  // The entry is ended before the recursion, as each child may begin an entry of its own.
  zip->EndWriteFile(s);
  for (const auto& c : FChildren) c.Item->WriteRels();
}

// Marks the item and everything below it, so GetUnhandledItems reports none of them.
void TOPCItem::MarkTreeHandled() {
  FHandled = true;
  for (const auto& c : FChildren) c.Item->MarkTreeHandled();
}

// Destroys the whole subtree, so item pointers into it become invalid. The index is emptied too,
// because its positions refer to FChildren.
void TOPCItem::ClearChildren() {
  FChildren.clear();
  FIdIndex.clear();
}

// ---- content types

void TOPC_ContentTypes::SetDefaults() {
  FItems.clear();
  AddDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
  AddDefault("xml", "application/xml");
  if (FXLSX) {
    AddDefault("vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
    AddDefault("bin", "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings");
  }
  AddDefault("jpeg", "image/jpeg");
  AddDefault("png", "image/png");
  if (!FXLSX) AddDefault("bmp", "image/bmp");
  AddDefault("wmf", "image/x-wmf");
  AddDefault("emf", "image/x-emf");
}

void TOPC_ContentTypes::AddDefault(std::string_view extension, std::string_view contentType) {
  for (const auto& i : FItems)
    if (i.IsDefault && i.Key == extension) return;
  FItems.push_back({true, std::string(extension), std::string(contentType)});
}

void TOPC_ContentTypes::AddOverride(std::string_view partName, std::string_view contentType) {
  // Keys are stored with a leading slash, while GetPartName returns none: "xl/styles.xml" is kept
  // as "/xl/styles.xml". FindOverride builds its key the same way, so both spellings find the
  // entry.
  std::string key = !partName.empty() && partName.front() == '/' ? std::string(partName) : "/" + std::string(partName);
  for (const auto& i : FItems)
    if (!i.IsDefault && SameText(i.Key, key)) return;
  FItems.push_back({false, key, std::string(contentType)});
}

std::string TOPC_ContentTypes::FindOverride(std::string_view partName) const {
  std::string key = !partName.empty() && partName.front() == '/' ? std::string(partName) : "/" + std::string(partName);
  for (const auto& i : FItems)
    if (!i.IsDefault && SameText(i.Key, key)) return i.ContentType;
  return {};
}

std::string TOPC_ContentTypes::FindDefault(std::string_view extension) const {
  for (const auto& i : FItems)
    if (i.IsDefault && SameText(i.Key, extension)) return i.ContentType;
  return {};
}

// ---- container

TOPCContainer::TOPCContainer() : FRoot(std::make_unique<TOPCItem>(this, nullptr, 0)) { FRoot->FRelType = "__ROOT__"; }

TOPCContainer::~TOPCContainer() = default;

void TOPCContainer::Warning(const std::string& text) {
  if (OnWarning) OnWarning(text);
}

// Loads the content types and the full relationship tree at once; part contents are read later, on
// demand. The zip layer keeps working on the stream, so the parts are opened through FZip.
void TOPCContainer::OpenRead(TStream& stream) {
  if (FMode != 0) Fail("OPC is allready open");
  FZip = std::make_unique<TXLSZipArchiveIntfXLS>();
  // Drops the previous package's tree, which invalidates item pointers obtained from it.
  Clear();
  FMode = 1;
  try {
    FZip->OpenRead(stream);
    ReadContentTypes();
    FRoot->ReadRels();
  } catch (...) {
    // Going back to mode 0 lets a caller try OpenRead again after a broken package.
    FMode = 0;
    throw;
  }
}

// Unlike OpenRead, this leaves the tree and content types as they are; whatever they hold goes
// into the new package at Close.
void TOPCContainer::OpenWrite(TStream& stream) {
  FZip = std::make_unique<TXLSZipArchiveIntfXLS>();
  FMode = 2;
  FZip->OpenWrite(stream);
}

void TOPCContainer::Close() {
  // Content types and relationships are written last because creating items adds to both until
  // this point. In read mode there is only the zip to close.
  if (FMode == 2) {
    WriteContentTypes();
    FRoot->WriteRels();
  }
  if (FZip) FZip->Close();
  FMode = 0;
}

void TOPCContainer::Clear() {
  // The root item itself survives; only what is below it goes.
  FRoot->ClearChildren();
  FItemCount = 0;
  FContentTypes.Clear();
  FFileDefaults.clear();
}

TOPCItem* TOPCContainer::CreateItem(TOPCItem* parent, std::string_view relType, std::string_view contentType,
                                    std::string_view target) {
  TOPCItem* i = parent->CreateChild(relType, target);
  i->FState = 2;
  // An empty content type means no override, so the type then comes from the default for the
  // part's extension, as with "bin" and "vml".
  if (!contentType.empty()) FContentTypes.AddOverride(i->GetPartName(), contentType);
  return i;
}

TOPCItem* TOPCContainer::CreateExternalItem(TOPCItem* parent, std::string_view relType, std::string_view target) {
  TOPCItem* i = parent->CreateExternalChild(relType, target);
  i->FState = 2;
  return i;
}

// Writes the complete part in one call. The item must have been created for writing, and it stays
// in that state until CloseItem.
void TOPCContainer::WriteItem(TOPCItem* item, TStream& stream) {
  if (!item || item->FState != 2 || FMode != 2) Fail("OPC Item is not opened for writing.");
  FZip->WriteFile(item->GetPartName(), stream);
}

// For parts written piece by piece: the returned stream has to go back to EndWriteItem to finish
// the entry.
TStream* TOPCContainer::BeginWriteItem(TOPCItem* item) {
  if (!item || item->FState != 2 || FMode != 2) Fail("OPC Item is not opened for writing.");
  return FZip->BeginWriteFile(item->GetPartName());
}

void TOPCContainer::EndWriteItem(TStream* stream) { FZip->EndWriteFile(stream); }

// Changes only the state: 1 is open for reading, 2 open for writing, 0 closed. Children can still
// be added to a closed item, and closing twice throws.
void TOPCContainer::CloseItem(TOPCItem* item) {
  if (!item || (item->FState != 1 && item->FState != 2)) Fail("Close on not open OPC Item.");
  item->FState = 0;
}

// A null parent or an unknown id gives null, which callers turn into their own message or accept.
// An id that exists with another type throws here. A found item is left open for reading.
TOPCItem* TOPCContainer::FindItem(TOPCItem* parent, std::string_view relType, std::string_view id) {
  if (!parent) return nullptr;
  TOPCItem* i = parent->FindByRId(id);
  if (!i) return nullptr;
  if (i->FRelType != relType) Fail("OPC Item is not of excpected type \"" + std::string(relType) + "\"");
  i->FState = 1;
  return i;
}

// For parts that may occur once at most: none gives null, one is opened for reading, more than one
// throws.
TOPCItem* TOPCContainer::FindSingleItem(TOPCItem* parent, std::string_view relType) {
  if (!parent) return nullptr;
  std::vector<TOPCItem*> list;
  parent->FindByType(relType, list);
  if (list.size() > 1) Fail(Format("OPC: only one item of type %s excpected", std::string(relType).c_str()));
  if (list.empty()) return nullptr;
  list[0]->FState = 1;
  return list[0];
}

std::unique_ptr<TStream> TOPCContainer::OpenItemStream(TOPCItem* item) {
  // An external target lives outside the package, so there is no zip entry to open.
  if (item->IsExternal()) Fail("OPC Item \"" + item->GetTarget() + "\" is external");
  auto s = FZip->OpenFile(item->GetPartName());
  // Set after the open has succeeded. ReadUnhandledItems later keeps the parts that never got this
  // mark.
  if (FMarkHandled) item->MarkHandled();
  return s;
}

// Returns null when the part is missing, whereas ReadContentTypes lets the zip layer throw.
std::unique_ptr<TStream> TOPCContainer::OpenContentTypes() {
  if (FZip->IndexOf("[Content_Types].xml") < 0) return nullptr;
  return FZip->OpenFile("[Content_Types].xml");
}

void TOPCContainer::ReadContentTypes() {
  // A package without the part fails with the zip layer's "not found" error.
  auto s = FZip->OpenFile("[Content_Types].xml");
  TXBDocContentType doc;
  doc.LoadFromStream(*s);
  auto& t = doc.Types();
  for (int i = 0; i < t.Default.Count(); ++i) {
    FContentTypes.AddDefault(t.Default.GetItems(i)->Extension, t.Default.GetItems(i)->ContentType);
    // FFileDefaults records just what the file itself declares, keyed in lower case, so
    // ReadItemData can prefer it over the general list.
    FFileDefaults.emplace(LowerCase(t.Default.GetItems(i)->Extension), t.Default.GetItems(i)->ContentType);
  }
  for (int i = 0; i < t.Override.Count(); ++i)
    FContentTypes.AddOverride(t.Override.GetItems(i)->PartName, t.Override.GetItems(i)->ContentType);
}

void TOPCContainer::WriteContentTypes() {
  TXBDocContentType doc;
  doc.Root().Namespaces.AddAttribute("xmlns", opc::ContentTypesNs);
  for (int i = 0; i < FContentTypes.Count(); ++i) {
    const auto& e = FContentTypes.GetItems(i);
    if (e.IsDefault) {
      auto* d = doc.Types().Default.Add();
      d->Extension = e.Key;
      d->ContentType = e.ContentType;
    } else {
      auto* o = doc.Types().Override.Add();
      o->PartName = e.Key;
      o->ContentType = e.ContentType;
    }
  }
  TStream* s = FZip->BeginWriteFile("[Content_Types].xml");
  doc.SaveToStream(*s);
  FZip->EndWriteFile(s);
}

// Walks the tree with an explicit stack. Children are pushed last to first, so they come off in
// file order and each parent precedes its children. A handled item is left out, but its children
// are still visited.
void TOPCContainer::GetUnhandledItems(std::vector<TOPCItem*>& list) {
  std::vector<TOPCItem*> stack;
  for (int i = FRoot->Count() - 1; i >= 0; --i) stack.push_back(FRoot->GetItems(i));
  while (!stack.empty()) {
    TOPCItem* it = stack.back();
    stack.pop_back();
    if (!it->Handled() && !it->FName.empty()) list.push_back(it);
    for (int i = it->Count() - 1; i >= 0; --i) stack.push_back(it->GetItems(i));
  }
}

void TOPCContainer::ReadUnhandledItems(std::vector<TOPCItem*>& list) {
  // The items are appended, and the loop then loads every internal item in the list, including
  // entries the caller passed in.
  GetUnhandledItems(list);
  for (TOPCItem* it : list)
    if (!it->IsExternal()) ReadItemData(it);
}

// Loads the raw bytes and content types of one part into the item. A part that is missing, too
// large or unreadable costs a warning and is left without data, so it does not stop the rest.
void TOPCContainer::ReadItemData(TOPCItem* item) {
  std::string part = item->GetPartName();
  int64_t size = FZip->FileSize(part);
  if (size < 0) {
    Warning("Part \"" + part + "\" of the package is missing and is not kept");
    return;
  }
  // The cast cannot turn a negative size into a huge one, since negative sizes returned above.
  if (static_cast<uint64_t>(size) > opc::MaxKeptPartSize) {
    Warning("Part \"" + part + "\" is larger than 256 MiB and is not kept");
    return;
  }
  try {
    auto data = std::make_unique<TMemoryStream>();
    auto s = FZip->OpenFile(part);
    data->CopyFrom(*s, size);
    // The copy leaves the position at the end; it is rewound so that the next reader starts at the
    // first byte.
    data->SetPosition(0);
    item->FKeptData = std::move(data);
    // A part can be typed by an override or by its extension, so both are kept. The override is
    // empty when the file has none for this part.
    item->FKeptContentType = FContentTypes.FindOverride(part);
    auto d = FFileDefaults.find(LowerCase(Extension(part)));
    item->FKeptDefaultType = d != FFileDefaults.end() ? d->second : FContentTypes.FindDefault(Extension(part));
  } catch (const Exception& e) {
    // Data may already be attached when a later statement throws, so it is dropped to match the
    // warning.
    item->FKeptData.reset();
    Warning("Part \"" + part + "\" could not be read and is not kept: " + e.what());
  }
}

// ---- XLSX package

TOPC_XLSX::TOPC_XLSX() {
  // Must come before SetDefaults, which adds the "vml" and "bin" defaults only for XLSX.
  FContentTypes.SetXLSX(true);
  FContentTypes.SetDefaults();
  FMarkHandled = true;
  FRelsNamespace = opc::PackageRelsNs;
}

std::string TOPC_XLSX::DefaultWorkbookContentType() { return opc::S + "sheet.main+xml"; }

void TOPC_XLSX::Clear() {
  TOPCContainer::Clear();
  // These point into the tree that was just destroyed, so they must not outlive it.
  FWorkbook = FSheet = FDrawing = FTable = nullptr;
}

// Guards the Create methods that hang parts under the workbook. CreateWorkbook, OpenWorkbook and
// OpenRead set FWorkbook, and Close resets it.
void TOPC_XLSX::CheckWorkbookOpen() const {
  if (!FWorkbook) Fail("OPC Workbook is not open.");
}

void TOPC_XLSX::OpenRead(TStream& stream) {
  // The base call frees the old items, so the pointers to them are dropped first; they stay null
  // if reading fails.
  FWorkbook = FSheet = FDrawing = FTable = nullptr;
  TOPCContainer::OpenRead(stream);
  std::vector<TOPCItem*> list;
  FRoot->FindByType(opc::RelOfficeDocument, list);
  if (list.empty()) {
    // Strict files use another relationship type for the workbook. Testing for it allows a message
    // that says what to do, not merely that no workbook was found.
    const bool strict = FRoot->FindSingleByType(opc::RelStrictOfficeDocument) != nullptr;
    TOPCContainer::Close();
    if (strict)
      Fail(
          "The file is a Strict Open XML workbook, which is not supported: save it as an Excel Workbook "
          "(.xlsx) and export again");
    Fail("Can not find workbook in OPC");
  }
  if (list.size() > 1) {
    // Closing before the throw puts the mode back to 0, so the same object can open another file.
    TOPCContainer::Close();
    Fail("More than one workbook in OPC");
  }
  FWorkbook = list[0];
}

void TOPC_XLSX::OpenWrite(TStream& stream) {
  TOPCContainer::OpenWrite(stream);
  // Restarts the numbering, so the first printer settings part of the new package is
  // printerSettings1.bin.
  FPrinterSettingsCount = 0;
}

void TOPC_XLSX::Close() {
  TOPCContainer::Close();
  FWorkbook = nullptr;
}

TOPCItem* TOPC_XLSX::Create(TOPCItem* parent, const std::string& relType, const std::string& contentType,
                            const std::string& target) {
  return CreateItem(parent, relType, contentType, target);
}

TOPCItem* TOPC_XLSX::CreateDocPropsCore(TStream& stream) {
  TOPCItem* i = Create(FRoot.get(), opc::RelCore, "application/vnd.openxmlformats-package.core-properties+xml",
                       "docProps/core.xml");
  WriteItem(i, stream);
  return i;
}

TOPCItem* TOPC_XLSX::CreateDocPropsApp(TStream& stream) {
  TOPCItem* i = Create(FRoot.get(), opc::R + "extended-properties",
                       "application/vnd.openxmlformats-officedocument.extended-properties+xml", "docProps/app.xml");
  WriteItem(i, stream);
  return i;
}

// Has to come before the sheets, styles and other workbook parts: their targets are relative to
// "xl", the folder set here.
TOPCItem* TOPC_XLSX::CreateWorkbook() {
  if (FWorkbook) Fail("OPC workbook is open");
  FWorkbook = Create(FRoot.get(), opc::RelOfficeDocument, WorkbookContentType, "xl/workbook.xml");
  return FWorkbook;
}

TOPCItem* TOPC_XLSX::CreateTheme(TStream& stream, int n) {
  CheckWorkbookOpen();
  // Relative to the workbook: n = 1 gives the part "xl/theme/theme1.xml".
  TOPCItem* i = Create(FWorkbook, opc::RelTheme, "application/vnd.openxmlformats-officedocument.theme+xml",
                       Format("theme/theme%d.xml", n));
  WriteItem(i, stream);
  return i;
}

TOPCItem* TOPC_XLSX::CreateStyles() {
  CheckWorkbookOpen();
  return Create(FWorkbook, opc::R + "styles", opc::S + "styles+xml", "styles.xml");
}

TOPCItem* TOPC_XLSX::CreateSharedStrings() {
  CheckWorkbookOpen();
  return Create(FWorkbook, opc::R + "sharedStrings", opc::S + "sharedStrings+xml", "sharedStrings.xml");
}

TOPCItem* TOPC_XLSX::CreateConnections() {
  CheckWorkbookOpen();
  return Create(FWorkbook, opc::R + "connections", opc::S + "connections+xml", "connections.xml");
}

TOPCItem* TOPC_XLSX::CreateWorksheet(int n) {
  CheckWorkbookOpen();
  // The new sheet becomes the current one, under which CreatePivotTable places its parts. Chart
  // sheets and dialog sheets replace it in the same way.
  FSheet = Create(FWorkbook, opc::RelWorksheet, opc::S + "worksheet+xml", Format("worksheets/sheet%d.xml", n));
  return FSheet;
}

TOPCItem* TOPC_XLSX::CreateChartsheet(int n) {
  CheckWorkbookOpen();
  FSheet = Create(FWorkbook, opc::RelChartsheet, opc::S + "chartsheet+xml", Format("chartsheets/sheet%d.xml", n));
  return FSheet;
}

TOPCItem* TOPC_XLSX::CreateDialogsheet(int n) {
  CheckWorkbookOpen();
  FSheet = Create(FWorkbook, opc::RelDialogsheet, opc::S + "dialogsheet+xml", Format("dialogsheets/sheet%d.xml", n));
  return FSheet;
}

TOPCItem* TOPC_XLSX::CreateExternalLink(int n) {
  CheckWorkbookOpen();
  return Create(FWorkbook, opc::R + "externalLink", opc::S + "externalLink+xml",
                Format("externalLinks/externalLink%d.xml", n));
}

// Without an item the part hangs under the workbook, with one under that pivot table. For n = 1
// both targets resolve to "xl/pivotCache/pivotCacheDefinition1.xml", so there are two
// relationships but one content type entry and one relationships part.
TOPCItem* TOPC_XLSX::CreatePivotCacheDefinition(TOPCItem* item, int n) {
  if (!item) CheckWorkbookOpen();
  // From a pivot table (in xl/pivotTables) the same part is one folder up.
  return Create(item ? item : FWorkbook, opc::R + "pivotCacheDefinition", opc::S + "pivotCacheDefinition+xml",
                Format(item ? "../pivotCache/pivotCacheDefinition%d.xml" : "pivotCache/pivotCacheDefinition%d.xml", n));
}

// The target has no folder, so the records land beside the definition passed as the item, in
// "xl/pivotCache".
TOPCItem* TOPC_XLSX::CreatePivotCacheRecords(TOPCItem* item, int n) {
  return Create(item, opc::R + "pivotCacheRecords", opc::S + "pivotCacheRecords+xml",
                Format("pivotCacheRecords%d.xml", n));
}

TOPCItem* TOPC_XLSX::CreateComments(TOPCItem* item, int n) {
  // From a sheet in "xl/worksheets", "../comments1.xml" resolves to "xl/comments1.xml".
  return Create(item, opc::R + "comments", opc::S + "comments+xml", Format("../comments%d.xml", n));
}

TOPCItem* TOPC_XLSX::CreateDrawing(TOPCItem* item, int n) {
  // Becomes the current drawing, which CreateChart and CreateImage need as their parent.
  FDrawing = Create(item, opc::R + "drawing", "application/vnd.openxmlformats-officedocument.drawing+xml",
                    Format("../drawings/drawing%d.xml", n));
  return FDrawing;
}

TOPCItem* TOPC_XLSX::CreateVmlDrawing(TOPCItem* item, int n) {
  return Create(item, opc::R + "vmlDrawing", "", Format("../drawings/vmlDrawing%d.vml", n));
}

TOPCItem* TOPC_XLSX::CreateTable(TOPCItem* item) {
  // The counter runs on across sheets, because part names must be unique in the package; raised
  // before use, it starts at table1.xml.
  return Create(item, opc::RelTable, opc::S + "table+xml", Format("../tables/table%d.xml", ++FTablesCount));
}

TOPCItem* TOPC_XLSX::CreateQueryTable(TOPCItem* item) {
  return Create(item, opc::R + "queryTable", opc::S + "queryTable+xml",
                Format("../queryTables/queryTable%d.xml", ++FQueryTablesCount));
}

TOPCItem* TOPC_XLSX::CreatePivotTable() {
  if (!FSheet) Fail("OPC sheet is not open.");
  return Create(FSheet, opc::R + "pivotTable", opc::S + "pivotTable+xml",
                Format("../pivotTables/pivotTable%d.xml", ++FPivotTablesCount));
}

TOPCItem* TOPC_XLSX::CreateChart() {
  if (!FDrawing) Fail("OPC drawing is not open.");
  return Create(FDrawing, opc::R + "chart", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
                Format("../charts/chart%d.xml", ++FChartsCount));
}

// Uses FChartsCount without raising it, so it must be called after CreateChart for that chart and
// before the next one: the third chart gets style3.xml. CreateChartColors follows the same rule.
TOPCItem* TOPC_XLSX::CreateChartStyle(TOPCItem* item) {
  return Create(item, opc::RelChartStyle, "application/vnd.ms-office.chartstyle+xml",
                Format("style%d.xml", FChartsCount));
}

TOPCItem* TOPC_XLSX::CreateChartColors(TOPCItem* item) {
  return Create(item, opc::RelChartColors, "application/vnd.ms-office.chartcolorstyle+xml",
                Format("colors%d.xml", FChartsCount));
}

// The number comes from the caller. Using the same number and extension again in one drawing
// returns the existing relationship. No override is written, so the type comes from the default
// for the extension.
TOPCItem* TOPC_XLSX::CreateImage(int n, std::string_view extension) {
  if (!FDrawing) Fail("OPC drawing is not open.");
  return Create(FDrawing, opc::R + "image", "", Format("../media/image%d.%s", n, std::string(extension).c_str()));
}

TOPCItem* TOPC_XLSX::CreateHyperlink(TOPCItem* item, std::string_view address) {
  return CreateExternalItem(item, opc::R + "hyperlink", address);
}

TOPCItem* TOPC_XLSX::CreateExternalLinkPath(TOPCItem* item, std::string_view path) {
  return CreateExternalItem(item, opc::R + "externalLinkPath", path);
}

// Creates, writes and closes the part in one go and returns the relationship id by which the
// item's own XML can refer to it.
std::string TOPC_XLSX::WritePrinterSettings(TOPCItem* item, TStream& stream) {
  TOPCItem* i = Create(item, opc::RelPrinterSettings, "",
                       Format("../printerSettings/printerSettings%d.bin", ++FPrinterSettingsCount));
  WriteItem(i, stream);
  CloseItem(i);
  return i->GetRId();
}

// Closing resets only the item's state; the returned stream remains the caller's to read. A null
// item passes through as null, which makes optional parts easy to open.
std::unique_ptr<TStream> TOPC_XLSX::OpenAndClose(TOPCItem* item) {
  if (!item) return nullptr;
  auto s = OpenItemStream(item);
  CloseItem(item);
  return s;
}

std::unique_ptr<TStream> TOPC_XLSX::OpenWorkbook() {
  TOPCItem* i = FindSingleItem(FRoot.get(), opc::RelOfficeDocument);
  if (!i) return nullptr;
  FWorkbook = i;
  return OpenAndClose(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenStyles() {
  TOPCItem* i = FindSingleItem(FWorkbook, opc::R + "styles");
  // A relationship to a styles part the package lacks reads as a workbook without styles.
  if (i && !i->IsExternal() && FZip->IndexOf(i->GetPartName()) < 0) {
    // Marked as handled so that ReadUnhandledItems does not warn about the absent part.
    i->MarkHandled();
    CloseItem(i);
    return nullptr;
  }
  return OpenAndClose(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenSharedStrings() {
  // A workbook without shared strings gives null, not an error.
  return OpenAndClose(FindSingleItem(FWorkbook, opc::R + "sharedStrings"));
}

std::unique_ptr<TStream> TOPC_XLSX::OpenConnections() {
  return OpenAndClose(FindSingleItem(FWorkbook, opc::R + "connections"));
}

std::unique_ptr<TStream> TOPC_XLSX::OpenDocPropsCore() {
  return OpenAndClose(FindSingleItem(FRoot.get(), opc::RelCore));
}

// The sheet stays open and current until CloseSheet. Drawings, tables, printer settings and pivot
// tables are looked up among its relationships.
std::unique_ptr<TStream> TOPC_XLSX::OpenWorksheet(std::string_view id) {
  TOPCItem* i = FindItem(FWorkbook, opc::RelWorksheet, id);
  if (!i) Fail("Can not find worksheet in OPC");
  FSheet = i;
  return OpenItemStream(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenChartsheet(std::string_view id) {
  TOPCItem* i = FindItem(FWorkbook, opc::RelChartsheet, id);
  if (!i) Fail("Can not find worksheet in OPC");
  FSheet = i;
  return OpenItemStream(i);
}

// Only looks, without opening the item. Callers can ask this first, since OpenWorksheet throws for
// an id that belongs to another kind of sheet.
bool TOPC_XLSX::IsChartsheet(std::string_view id) const {
  TOPCItem* i = FWorkbook ? FWorkbook->FindByRId(id) : nullptr;
  return i && i->FRelType == opc::RelChartsheet;
}

bool TOPC_XLSX::IsDialogsheet(std::string_view id) const {
  TOPCItem* i = FWorkbook ? FWorkbook->FindByRId(id) : nullptr;
  return i && i->FRelType == opc::RelDialogsheet;
}

std::string TOPC_XLSX::ReadDialogsheet(std::string_view id) {
  TOPCItem* i = FindItem(FWorkbook, opc::RelDialogsheet, id);
  if (!i) Fail("Can not find dialog sheet in OPC");
  // The size is checked before the buffer is allocated, so an oversized part fails with a message
  // and not by exhausting memory.
  int64_t size = FZip->FileSize(i->GetPartName());
  if (size < 0) Fail("Part \"" + i->GetPartName() + "\" of the package is missing");
  if (static_cast<uint64_t>(size) > opc::MaxKeptPartSize)
    Fail("Part \"" + i->GetPartName() + "\" is larger than 256 MiB");
  auto s = OpenAndClose(i);
  std::string bytes(static_cast<size_t>(size), '\0');
  s->ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// Finds the sheet by its own id, so it need not be the current one. A missing sheet or a sheet
// without comments gives null.
std::unique_ptr<TStream> TOPC_XLSX::OpenComments(std::string_view id) {
  TOPCItem* sheet = FindItem(FWorkbook, opc::RelWorksheet, id);
  if (!sheet) return nullptr;
  TOPCItem* c = FindSingleItem(sheet, opc::R + "comments");
  // If this is also the current sheet, its state is now 0; CloseSheet tests for that before
  // closing it.
  CloseItem(sheet);
  return OpenAndClose(c);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenDrawing(std::string_view id) {
  TOPCItem* i = FindItem(FSheet, opc::R + "drawing", id);
  if (!i) Fail("Can not find Drawing in OPC");
  // Stays current until CloseDrawing, as image and chart ids are resolved among this drawing's
  // relationships.
  FDrawing = i;
  return OpenItemStream(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenVmlDrawing(std::string_view id) {
  TOPCItem* i = FindItem(FSheet, opc::R + "vmlDrawing", id);
  if (!i) Fail(Format("Can not find VmlDrawing %s in OPC", std::string(id).c_str()));
  return OpenAndClose(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenImage(std::string_view id, std::string& target) {
  TOPCItem* i = FindItem(FDrawing, opc::R + "image", id);
  if (!i) Fail("Can not find Image in OPC");
  // The target as written in the relationship, such as "../media/image1.png", from which the
  // caller can take the file name or extension.
  target = i->GetTarget();
  return OpenAndClose(i);
}

// Gives the chart's item, which OpenChartStyle and OpenChartColors take as the parent for their
// ids.
TOPCItem* TOPC_XLSX::FindChart(std::string_view id) {
  TOPCItem* i = FindItem(FDrawing, opc::R + "chart", id);
  if (!i) Fail("Can not find Chart in OPC");
  return i;
}

std::unique_ptr<TStream> TOPC_XLSX::OpenChart(std::string_view id) { return OpenAndClose(FindChart(id)); }

std::unique_ptr<TStream> TOPC_XLSX::OpenChartStyle(TOPCItem* item, std::string_view id) {
  TOPCItem* i = FindItem(item, opc::RelChartStyle, id);
  if (!i) Fail(Format("Can not find chart style %s in OPC", std::string(id).c_str()));
  return OpenAndClose(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenChartColors(TOPCItem* item, std::string_view id) {
  TOPCItem* i = FindItem(item, opc::RelChartColors, id);
  if (!i) Fail(Format("Can not find chart colors %s in OPC", std::string(id).c_str()));
  return OpenAndClose(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenTable(std::string_view id) {
  TOPCItem* i = FindItem(FSheet, opc::RelTable, id);
  if (!i) Fail("Can not find Table in OPC");
  // Remembered so that OpenQueryTable can find the query table below it, until CloseTable.
  FTable = i;
  return OpenItemStream(i);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenQueryTable() {
  if (!FTable) return nullptr;
  // The query table of a table is its single query-table child.
  return OpenAndClose(FindSingleItem(FTable, opc::R + "queryTable"));
}

std::unique_ptr<TStream> TOPC_XLSX::OpenPrinterSettings(std::string_view id) {
  // An unknown id gives null here, where most of the other lookups by id throw.
  return OpenAndClose(FindItem(FSheet, opc::RelPrinterSettings, id));
}

std::unique_ptr<TStream> TOPC_XLSX::OpenPivotCacheDefinition(std::string_view id) {
  TOPCItem* i = FindItem(FWorkbook, opc::R + "pivotCacheDefinition", id);
  if (!i) Fail(Format("Can not find pivotCacheDefintion %s in OPC", std::string(id).c_str()));
  return OpenAndClose(i);
}

// Relationship ids are unique only within their parent, so the definition is found first and the
// records id is looked up among its children.
std::unique_ptr<TStream> TOPC_XLSX::OpenPivotCacheRecords(std::string_view definitionId, std::string_view id) {
  TOPCItem* d = FindItem(FWorkbook, opc::R + "pivotCacheDefinition", definitionId);
  if (!d) Fail(Format("Can not find pivotCacheDefintion %s in OPC", std::string(definitionId).c_str()));
  TOPCItem* r = FindItem(d, opc::R + "pivotCacheRecords", id);
  if (!r) Fail(Format("Can not find pivotCacheRecords %s in OPC", std::string(id).c_str()));
  return OpenAndClose(r);
}

std::unique_ptr<TStream> TOPC_XLSX::OpenPivotTable(std::string_view id) {
  TOPCItem* i = FindItem(FSheet, opc::R + "pivotTable", id);
  if (!i) Fail(Format("Can not find pivotTable %s in OPC", std::string(id).c_str()));
  auto s = OpenItemStream(i);
  // Parts below the pivot table, such as its link to the cache definition, count as handled too
  // and are not reported again as unhandled.
  i->MarkTreeHandled();
  CloseItem(i);
  return s;
}

std::unique_ptr<TStream> TOPC_XLSX::OpenExternalLink(std::string_view id) {
  TOPCItem* i = FindItem(FWorkbook, opc::R + "externalLink", id);
  if (!i) Fail("Can not find ExternalLink in OPC");
  return OpenAndClose(i);
}

// Reads the tree without changing the state of an item. An unknown sheet throws, while an unknown
// id within the sheet gives an empty string.
std::string TOPC_XLSX::GetSheetRelTarget(std::string_view sheetId, std::string_view id) const {
  TOPCItem* sheet = FWorkbook ? FWorkbook->FindByRId(sheetId) : nullptr;
  if (!sheet) Fail("Can not find worksheet in OPC");
  return sheet->GetTargetByRId(id);
}

// Appends the ids in relationship order. False means that no drawing is current or that it has no
// images.
bool TOPC_XLSX::GetDrawingImageIds(std::vector<std::string>& list) const {
  if (!FDrawing) return false;
  std::vector<TOPCItem*> items;
  FDrawing->FindByType(opc::R + "image", items);
  for (auto* i : items) list.push_back(i->GetRId());
  return !items.empty();
}

bool TOPC_XLSX::GetSheetPivotTableIds(std::vector<std::string>& list) const {
  if (!FSheet) return false;
  std::vector<TOPCItem*> items;
  FSheet->FindByType(opc::R + "pivotTable", items);
  for (auto* i : items) list.push_back(i->GetRId());
  return !items.empty();
}

void TOPC_XLSX::CloseSheet() {
  // The state test matters because CloseItem throws for a closed item, and OpenComments may have
  // closed this one. Calling it with no current sheet does nothing.
  if (FSheet && FSheet->FState != 0) CloseItem(FSheet);
  FSheet = nullptr;
}

void TOPC_XLSX::CloseDrawing() {
  if (FDrawing && FDrawing->FState != 0) CloseItem(FDrawing);
  FDrawing = nullptr;
}

void TOPC_XLSX::CloseTable() {
  if (FTable && FTable->FState != 0) CloseItem(FTable);
  FTable = nullptr;
}

}  // namespace lds
