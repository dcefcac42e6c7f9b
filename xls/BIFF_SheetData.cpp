// XLS-side sheets: options over WINDOW2 and WSBOOL, the used area from DIMENSIONS, unique names.
#include "xls/BIFF_SheetData.h"

#include "core/ByteReader.h"
#include "xls/BIFF5.h"

namespace lds {

namespace {

// Treats a sheet's raw records as its settings: options, zoom and workspace flags are decoded from
// WINDOW2 and WSBOOL on each get and encoded back on each set, with no second copy to keep in
// step. The used area is different: CopyDimensions copies it out of DIMENSIONS and has to be
// called once the records are read. TSheets owns the sheets in order, and each sheet points back
// to it, so that a new name can be checked against the whole list. Inserting and deleting also
// make the workbook object shift its own sheet indexes.
constexpr uint16_t kWindow2Bits[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010};
// Entry i belongs to OptionBit(i), so the order must follow TWorkspaceOption: woFitToPage is 4 and
// maps to 0x0100.
constexpr uint16_t kWsBoolBits[] = {0x0001, 0x0020, 0x0040, 0x0080, 0x0100, 0x0400};

}  // namespace

// ---- TPane, TSelectedAreas ----

void TPane::Clear() {
  PaneType = 0;
  SplitColX = SplitRowY = 0;
  ActivePane = 3;
  Selections.Clear();
}

TSelectedAreas::TSelectedAreas() { Reset(); }

void TSelectedAreas::Reset() {
  TBaseCellAreas::Clear();
  AddCell(0, 0);
  ActiveCol = ActiveRow = 0;
}

// ---- TBasicSheet ----

TBasicSheet::TBasicSheet(TSheets* owner) : owner_(owner) {}

// Looked up on each call, so it stays right after inserts and deletes; a sheet without an owner
// gives -1.
int TBasicSheet::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

void TBasicSheet::SetName(const std::string& name) {
  if (SameText(name, name_)) return;
  if (owner_) {
    int other = owner_->FindByName(name);
    // Thrown before name_ changes, so a refused sheet keeps its old name.
    if (other >= 0 && owner_->GetSheet(other) != this) throw EXLSError("Sheet name \"" + name + "\" allready exists");
  }
  name_ = name;
}

// ---- TSheet ----

TSheet::TSheet(TSheets* owner)
    : TBasicSheet(owner),
      Records(std::make_unique<TRecordStorageSheet>()),
      AreaRecords(std::make_unique<TBaseRecordStorage>()) {}

void TSheet::Clear() {
  Records->SetDefaultData();
  AreaRecords->Clear();
  DataTables.clear();
  Filled = false;
  FirstRow = LastRow = 0;
  FirstCol = LastCol = 0;
  Pane.Clear();
  SelectedAreas.Reset();
}

void TSheet::Assign(const TBasicSheet& source) {
  const auto* s = dynamic_cast<const TSheet*>(&source);
  if (!s) throw EXLSError("Object is not TSheet");
  // Going through the setters writes the values into this sheet's own records, so the two sheets
  // share none.
  SetDefaultColWidth(s->GetDefaultColWidth());
  SetOptions(s->GetOptions());
  SetWorkspaceOptions(s->GetWorkspaceOptions());
  ProtectionOptions = s->ProtectionOptions;
  SetZoom(s->GetZoom());
  SetZoomPreview(s->GetZoomPreview());
  Hidden = s->Hidden;
}

uint16_t TSheet::WINDOW2Word(size_t offset) const {
  PRecordData r = Records->GetWINDOW2();
  // A record too short for the field reads as 0: the zoom at offset 12 needs at least 14 bytes.
  return r && r->Data.size() >= offset + 2 ? ReadLE16(r->Data, offset) : 0;
}

void TSheet::SetWINDOW2Word(size_t offset, uint16_t value) {
  PRecordData r = Records->GetWINDOW2();
  // An absent or short record is left as it is and the value is dropped; the record is not
  // lengthened.
  if (!r || !FitsIn(r->Data.size(), offset, 2)) return;
  PutLE16(r->Data, offset, value);
}

TSheetOptions TSheet::GetOptions() const {
  uint16_t w = WINDOW2Word(0);
  TSheetOptions o = 0;
  for (uint8_t i = 0; i < 5; ++i)
    if (w & kWindow2Bits[i]) o |= OptionBit(i);
  return o;
}

void TSheet::SetOptions(TSheetOptions options) {
  // The word is built anew from a fixed base, so earlier WINDOW2 flags do not carry over.
  // Gridlines plus headings give 0x04A0 | 0x0002 | 0x0004 = 0x04A6. Options from soProtected on
  // have no bit here and are ignored.
  uint16_t w = 0x04A0;
  for (uint8_t i = 0; i < 5; ++i)
    if (options & OptionBit(i)) w |= kWindow2Bits[i];
  SetWINDOW2Word(0, w);
}

TWorkspaceOptions TSheet::GetWorkspaceOptions() const {
  uint16_t w = Records->GetWSBOOL();
  TWorkspaceOptions o = 0;
  for (uint8_t i = 0; i < 6; ++i)
    if (w & kWsBoolBits[i]) o |= OptionBit(i);
  return o;
}

void TSheet::SetWorkspaceOptions(TWorkspaceOptions options) {
  // Starts from the stored word so that bits outside the table survive. With only woFitToPage set,
  // 0x04C1 becomes 0x0100.
  uint16_t w = Records->GetWSBOOL();
  for (uint8_t i = 0; i < 6; ++i) w = uint16_t(options & OptionBit(i) ? w | kWsBoolBits[i] : w & ~kWsBoolBits[i]);
  Records->SetWSBOOL(w);
}

void TSheet::CopyDimensions() {
  PRecordData r = Records->GetDIMENSIONS();
  if (!r) return;
  const std::string& d = r->Data;
  if (d.size() >= 14) {  // BIFF8: 32-bit rows
    FirstRow = ReadLE32(d, 0);
    // The record holds the row after the last one, so 10 gives LastRow 9; 0 stays 0 instead of
    // wrapping round to the largest value.
    LastRow = ReadLE32(d, 4) ? ReadLE32(d, 4) - 1 : 0;
    FirstCol = ReadLE16(d, 8);
    LastCol = ReadLE16(d, 10) ? uint16_t(ReadLE16(d, 10) - 1) : 0;
  } else if (d.size() >= 8) {  // older versions: 16-bit rows
    FirstRow = ReadLE16(d, 0);
    LastRow = ReadLE16(d, 2) ? ReadLE16(d, 2) - 1u : 0;
    FirstCol = ReadLE16(d, 4);
    LastCol = ReadLE16(d, 6) ? uint16_t(ReadLE16(d, 6) - 1) : 0;
  }
}

// ---- TSheets ----

TSheet* TSheets::Add(uint8_t kind) {
  auto s = std::make_unique<TSheet>(this);
  s->Kind = kind;
  items_.push_back(std::move(s));
  // Named after it joins the list, so Count() already includes it and the third sheet tries
  // "Sheet3" first.
  items_.back()->SetName(UniqueName(Count()));
  return items_.back().get();
}

TSheet* TSheets::Insert(int index) {
  if (index < 0 || index > Count()) throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
  auto s = std::make_unique<TSheet>(this);
  TSheet* sheet = s.get();
  items_.insert(items_.begin() + index, std::move(s));
  // At index 1 this tries "Sheet2", then "Sheet3" and so on while the name is taken.
  sheet->SetName(UniqueName(index + 1));
  if (owner_) owner_->AdjustSheetIndexes(index, 1);
  return sheet;
}

void TSheets::Delete(int index, bool keepOne) {
  if (index < 0 || index >= Count()) throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  // The fresh sheet takes over index 0, so in this case no indexes are shifted.
  if (items_.empty() && keepOne)
    Add(0);
  else if (owner_)
    owner_->AdjustSheetIndexes(index, -1);
}

TSheet* TSheets::Replace(int index) {
  if (index < 0 || index >= Count()) throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
  // A copy is needed: GetName returns a reference into the sheet that the next assignment
  // destroys.
  const std::string name = items_[size_t(index)]->GetName();
  // Named once in the list, so the old sheet's name is not taken for another sheet's.
  items_[size_t(index)] = std::make_unique<TSheet>(this);
  items_[size_t(index)]->SetName(name);
  return items_[size_t(index)].get();
}

void TSheets::ClearAll() {
  for (auto& s : items_) s->Clear();
  items_.clear();
}

void TSheets::Reset() {
  ClearAll();
  Add(0);
}

std::string TSheets::UniqueName(int number) const {
  // "Sheet" and the sheet's number, or the next number no other sheet uses
  for (;; ++number)
    if (FindByName("Sheet" + std::to_string(number)) < 0) return "Sheet" + std::to_string(number);
}

int TSheets::FindByName(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i]->GetName(), name)) return int(i);
  return -1;
}

int TSheets::IndexOf(const TBasicSheet* sheet) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == sheet) return int(i);
  return -1;
}

}  // namespace lds
