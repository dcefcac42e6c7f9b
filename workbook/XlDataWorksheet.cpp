/*
 * Builds worksheets and the ordered list that holds them, along with lookups and edits on their
 * columns, merged cells, rules and scenarios. The list hands the same factory, style sheet and
 * string table to each sheet it makes, so clearing the list clears those two tables too. Parts of
 * a sheet come from the class factory when there is one and are constructed directly otherwise.
 */
#include "workbook/XlDataWorksheet.h"

#include <algorithm>

namespace lds {

// ---- columns

int TXlColumns::FindCol(int32_t col) const {
  // The binary search needs ranges ordered by First that do not overlap, so Sort has to run after
  // columns were added out of order. With ranges 1-3 and 5-9, column 4 lies above the first and
  // below the second, lo passes hi, and the result is -1.
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const TXlColumn& c = *items_[size_t(mid)];
    if (col < c.First)
      hi = mid - 1;
    else if (col > c.Last)
      lo = mid + 1;
    else
      return mid;
  }
  return -1;
}

void TXlColumns::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->First < b->First; });
}

// ---- feature lists

TXlMergedCell* TXLSMergedCells::AddArea(const TXLSCellArea& area) {
  std::unique_ptr<TXlMergedCell> item = factory_
                                            ? factory_->Create<TXlMergedCell>(xckMergedCell, nullptr, "TXlMergedCell")
                                            : std::make_unique<TXlMergedCell>();
  item->Area = area;
  TXlMergedCell* raw = item.get();
  items_.push_back(std::move(item));
  return raw;
}

std::unique_ptr<TCellArea> TXLSHyperlinks::CreateArea() {
  if (factory_) return factory_->Create<TXlHyperlink>(xckHyperlink, nullptr, "TXlHyperlink");
  return std::make_unique<TXlHyperlink>();
}

const std::string& TXlCfRule::GetFormulas(int index) const {
  if (index < 0 || index > 2) throw Exception("Index out of range");
  return formulas_[size_t(index)];
}

void TXlCfRule::SerFormulas(int index, const std::string& text) {
  if (index < 0 || index > 2) throw Exception("Index out of range");
  formulas_[size_t(index)] = text;
  // The compiled form belongs to the replaced text and would no longer match it.
  compiled_[size_t(index)].clear();
}

TXlInputCell* TXlScenario::AddInputCell(const std::string& ref) {
  int32_t col, row;
  // Parsing comes before Add, so a reference that cannot be read leaves no empty cell in the
  // scenario.
  if (!RefStrToColRow(ref, col, row)) return nullptr;
  TXlInputCell* c = InputCells.Add();
  c->Col = col, c->Row = row;
  return c;
}

// ---- worksheet

namespace {

// Without a factory the owner is dropped and T is default-constructed, so this suits only types
// that can do without an owner.
template <class T>
std::unique_ptr<T> MakeByKind(TXLSClassFactory* factory, int kind, TIndexObject* owner, const char* name) {
  if (factory) return factory->Create<T>(kind, owner, name);
  return std::make_unique<T>();
}

}  // namespace

TXlDataWorksheet::TXlDataWorksheet(TXLSClassFactory* factory, TXlDataStyleSheet* styleSheet, TXlDataSST* sst,
                                   int32_t index, TXLSErrorManager* errors)
    : ClassFactory(factory),
      SST(sst),
      StyleSheet(styleSheet),
      Cells(std::make_unique<TXLSCellMMU>(index, styleSheet, sst, errors)),
      Comments(styleSheet) {
  Index = index;
  Hyperlinks = MakeByKind<TXLSHyperlinks>(factory, xckHyperlinks, this, "TXLSHyperlinks");
  MergedCells = MakeByKind<TXLSMergedCells>(factory, xckMergedCells, this, "TXLSMergedCells");
  // The direct construction here passes the sheet as owner, which MakeByKind would not do; the
  // same holds for ConditionalFormats.
  Autofilter = factory ? factory->Create<TXLSAutofilter>(xckAutofilter, this, "TXLSAutofilter")
                       : std::make_unique<TXLSAutofilter>(this);
  ConditionalFormats =
      factory ? factory->Create<TXLSConditionalFormats>(xckConditionalFormats, this, "TXLSConditionalFormats")
              : std::make_unique<TXLSConditionalFormats>(this);
  DataValidations = MakeByKind<TXLSDataValidations>(factory, xckDataValidations, this, "TXLSDataValidations");
  Drawing = MakeByKind<TXLSDrawingDoc>(factory, xckDrawing, this, "TXLSDrawingDoc");
  SheetViews.Add();
}

TXlDataWorksheet::~TXlDataWorksheet() = default;

// Anything beyond ASCII letters and digits, even a space or an underscore, brings quotes: Bob's
// becomes 'Bob''s'.
std::string TXlDataWorksheet::GetQuotedName() const {
  bool plain = std::all_of(Name.begin(), Name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  if (plain) return Name;
  // Inside a quoted sheet name of a formula an apostrophe is written twice.
  return "'" + StringReplaceAll(Name, "'", "''") + "'";
}

// ---- worksheet list

TXlDataWorksheets::TXlDataWorksheets(TXLSClassFactory* factory, TXlDataStyleSheet* styleSheet, TXlDataSST* sst,
                                     TXLSErrorManager* errors)
    : factory_(factory), styleSheet_(styleSheet), sst_(sst), errors_(errors) {}

std::unique_ptr<TXlDataWorksheet> TXlDataWorksheets::Make(int32_t index) {
  return std::make_unique<TXlDataWorksheet>(factory_, styleSheet_, sst_, index, errors_);
}

TXlDataWorksheet* TXlDataWorksheets::Add(int32_t sheetId) {
  // Count() is read before the sheet joins the list, so it equals the new position. With two
  // sheets present and a negative sheetId, the new one gets index 2 and SheetId 3.
  auto sheet = Make(Count());
  sheet->SheetId = sheetId < 0 ? Count() + 1 : sheetId;
  TXlDataWorksheet* raw = sheet.get();
  list_.Add(std::move(sheet));
  return raw;
}

TXlDataWorksheet* TXlDataWorksheets::Insert(int index) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  auto sheet = Make(index);
  sheet->SheetId = Count() + 1;
  TXlDataWorksheet* raw = sheet.get();
  list_.Insert(index, std::move(sheet));
  // Sheets behind the insertion point have shifted, so the indexes stored in them need renewing;
  // Add skips this because appending shifts nothing.
  list_.UpdateIndexes();
  return raw;
}

void TXlDataWorksheets::Delete(int index) {
  list_.Delete(index);
  list_.UpdateIndexes();
}

int TXlDataWorksheets::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameSheetName(GetItems(i)->Name, name)) return i;
  return -1;
}

// Both tables are dereferenced unchecked, so the list must have been given non-null ones. Other
// holders of the same tables see them emptied as well.
void TXlDataWorksheets::Clear() {
  list_.Clear();
  sst_->Clear();
  styleSheet_->Clear();
}

bool SameSheetName(std::string_view a, std::string_view b) { return SameText(a, b); }

}  // namespace lds
