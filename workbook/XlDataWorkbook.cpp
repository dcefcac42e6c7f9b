/*
 * Keeps the workbook-level records, chiefly the defined names, and adjusts names and book views
 * when sheets are inserted or deleted. A name freed by a sheet deletion keeps its slot for reuse,
 * so the other names keep their positions. Lookup by text tries one sheet's names first, then a
 * lazily built index of the workbook-wide ones, which adding, moving and clearing mark as stale.
 */
#include "workbook/XlDataWorkbook.h"

#include <algorithm>

namespace lds {

// ---- defined names

void TXlDefinedName::Clear() {
  TXlDefinedName fresh;
  fresh.FreeEntry = false;
  *this = fresh;
}

void TXlDefinedName::SetName(const std::string& text) {
  name_ = text;
  if (text.compare(0, 6, "_xlnm.") != 0) {
    // The kind is reset as well, since the entry may have held a built-in name before.
    BuiltIn = bnNone;
    return;
  }
  static const std::pair<const char*, uint8_t> builtIns[] = {
      {"_xlnm.Print_Area", bnPrintArea}, {"_xlnm.Print_Titles", bnPrintTitles},
      {"_xlnm.Criteria", bnCriteria},    {"_xlnm._FilterDatabase", bnFilterDatabase},
      {"_xlnm.Extract", bnExtract},      {"_xlnm.Consolidate_Area", bnConsolidateArea},
      {"_xlnm.Database", bnDatabase},    {"_xlnm.Sheet_Title", bnSheetTitle}};
  for (const auto& [n, kind] : builtIns)
    if (text == n) BuiltIn = kind;
  // A built-in name is known by its kind alone.
  name_.clear();
}

TXlDefinedName* TXlDefinedNames::GetItems(int index) const {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)].get();
}

TXlDefinedName* TXlDefinedNames::TakeItem() {
  // A freed slot comes back with its old contents and its FreeEntry mark, so the caller must call
  // Clear on it; otherwise the next call would hand out the same slot again.
  for (auto& item : items_)
    if (item->FreeEntry) return item.get();
  items_.push_back(factory_ ? factory_->Create<TXlDefinedName>(xckName, nullptr, "TXlDefinedName")
                            : std::make_unique<TXlDefinedName>());
  return items_.back().get();
}

TXlDefinedName* TXlDefinedNames::Add(const std::string& name, int32_t localSheetId) {
  TXlDefinedName* item = TakeItem();
  item->Clear();
  item->SetName(name);
  item->LocalSheetId = localSheetId;
  indexValid_ = false;
  return item;
}

TXlDefinedName* TXlDefinedNames::AddBuiltIn(uint8_t kind, int32_t localSheetId) {
  TXlDefinedName* item = TakeItem();
  item->Clear();
  item->BuiltIn = kind;
  item->LocalSheetId = localSheetId;
  indexValid_ = false;
  return item;
}

int TXlDefinedNames::FindLocal(const std::string& name, int32_t sheetId) const {
  std::string key = UpperCase(name);
  for (int i = 0; i < Count(); ++i) {
    const TXlDefinedName& n = *items_[size_t(i)];
    if (!n.FreeEntry && n.LocalSheetId == sheetId && UpperCase(n.GetName()) == key) return i;
  }
  return -1;
}

int TXlDefinedNames::Find(const std::string& name, int32_t sheetId) {
  // A name scoped to the sheet hides a workbook-wide one of the same text; a negative sheetId goes
  // straight to the index.
  if (sheetId >= 0) {
    int i = FindLocal(name, sheetId);
    if (i >= 0) return i;
  }
  if (!indexValid_) RebuildIndex();
  auto it = index_.find(UpperCase(name));
  return it == index_.end() ? -1 : it->second;
}

void TXlDefinedNames::RebuildIndex() {
  index_.clear();
  for (int i = 0; i < Count(); ++i) {
    const TXlDefinedName& n = *items_[size_t(i)];
    // An existing key is left alone by emplace, so among equal names the lowest position wins.
    if (n.LocalSheetId == -1 && !n.FreeEntry) index_.emplace(UpperCase(n.GetName()), i);
  }
  indexValid_ = true;
}

void TXlDefinedNames::MoveSheets(int index, int delta) {
  for (auto& item : items_) {
    TXlDefinedName& n = *item;
    // Workbook-wide names carry -1 and so stay below a valid index. Deleting two sheets from index
    // 2 means delta -2 and a limit of 4: names of sheets 2 and 3 are freed, one of sheet 5 moves
    // to 3.
    if (n.FreeEntry || n.LocalSheetId < index) continue;
    if (delta < 0 && n.LocalSheetId < index - delta)
      n.FreeEntry = true;
    else
      n.LocalSheetId += delta;
  }
  indexValid_ = false;
}

void TXlDefinedNames::Clear() {
  items_.clear();
  index_.clear();
  indexValid_ = false;
}

// ---- workbook data

void TXlBookViews::MoveSheets(int index, int delta, int count) {
  auto move = [&](int32_t& tab) {
    if (tab < index) return;
    if (delta < 0 && tab < index - delta)
      tab = index;
    else
      tab += delta;
    // If the last of four sheets is deleted, index and tab are 3 and count is 3, so the tab falls
    // back to 2. The outer max yields 0 when no sheet remains.
    tab = std::max(0, std::min(tab, count - 1));
  };
  for (int i = 0; i < Count(); ++i) {
    TXlBookView& v = *GetItems(i);
    move(v.FirstSheet);
    move(v.ActiveTab);
  }
}

TXlDataWorkbook::TXlDataWorkbook(TXLSClassFactory* factory) : ClassFactory(factory) {
  DefinedNames = factory ? factory->Create<TXlDefinedNames>(xckNames, nullptr, "TXlDefinedNames")
                         : std::make_unique<TXlDefinedNames>(nullptr);
  BookViews.Reset(true);
}

TXlDataWorkbook::~TXlDataWorkbook() = default;

void TXlDataWorkbook::Clear() {
  WriteAccessUserName.clear();
  FileVersion.Clear();
  FileSharing.Clear();
  WorkbookPr.Clear();
  WorkbookProtection.Clear();
  BookViews.Reset(true);
  Sheets.Clear();
  FunctionGroups.Clear();
  DefinedNames->Clear();
  CustomWorkbookViews.Clear();
  PivotCacheDefinitions.Clear();
  SmartTagTypes.Clear();
  FileRecoveryPrs.Clear();
  WebPublishObjects.Clear();
  CalcPr.Clear();
  OleSize = TXLSCellArea();
  SmartTagPr.Clear();
  WebPublishing.Clear();
  Connections.Clear();
  ExternalReferenceRIds.clear();
  KeptXml.clear();
}

// The result points into the list itself, so it must not be kept across changes to that vector.
const TXlKeptXml* FindKeptXml(const TXlKeptXmls& list, std::string_view name) {
  for (const TXlKeptXml& k : list)
    if (k.Name == name) return &k;
  return nullptr;
}

}  // namespace lds
