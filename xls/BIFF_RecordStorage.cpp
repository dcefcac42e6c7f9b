// Record lists of the workbook globals and sheets, and the default templates they are laid out from.
#include "xls/BIFF_RecordStorage.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/WideText.h"

namespace lds {

namespace {

// The template id under which a record of that id is kept: every BOF (low byte 9) is the BIFF5-8 BOF.
uint16_t TemplateKey(uint16_t id) { return (id & 0xFF) == 0x09 ? uint16_t(BIFFRECID_BOF) : id; }

std::string SizeMismatchText(uint16_t id) { return "Size missmatch on default record " + IntToHex(id, 4); }
std::string DefaultMissingText(uint16_t id) { return "Excpected default record " + IntToHex(id, 4) + " not found."; }

}  // namespace

// ---- TBaseRecordStorage ----

void TBaseRecordStorage::Clear() { items_.clear(); }

// The header packs the id in its low 16 bits and the data size in its high 16, so 0x0002000D means
// id 0x000D with 2 bytes. Null data gives a zero-filled block of that size. The returned pointer
// survives later additions, because the vector owns separately allocated blocks and moves just
// their owners when it grows; known_ relies on this.
PRecordData TBaseRecordStorage::Add(uint32_t header, const void* data) {
  auto block = std::make_unique<TRecordData>();
  block->RecId = uint16_t(header & 0xFFFF);
  uint16_t size = uint16_t(header >> 16);
  if (data)
    block->Data.assign(static_cast<const char*>(data), size);
  else
    block->Data.assign(size, '\0');
  items_.push_back(std::move(block));
  return items_.back().get();
}

// The data must not exceed 65535 bytes, since its length has to fit the high half of the header.
PRecordData TBaseRecordStorage::AddData(uint16_t id, std::string_view data) {
  return Add(RecordHeader(id, uint16_t(data.size())), data.data());
}

// Finds the first match and steps over slots emptied by SetItems; -1 when there is none.
int TBaseRecordStorage::IndexOf(uint16_t id) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] && items_[i]->RecId == id) return int(i);
  return -1;
}

// Hands the previous block to the caller, who now owns it; dropping the result frees the block.
// Passing null leaves an empty slot, so the indexes of the other records don't shift. An index
// outside the list throws.
std::unique_ptr<TRecordData> TBaseRecordStorage::SetItems(int index, std::unique_ptr<TRecordData> block) {
  std::swap(items_.at(size_t(index)), block);
  return block;
}

void TBaseRecordStorage::WriteRecord(int index, TXLSStream& stream) {
  const TRecordData* r = GetItems(index);
  if (!r) return;
  // Id and length go out low byte first, whatever the byte order of the machine: id 0x0809 with 16
  // bytes becomes 09 08 10 00.
  uint8_t h[4] = {uint8_t(r->RecId), uint8_t(r->RecId >> 8), uint8_t(r->Length()), uint8_t(r->Length() >> 8)};
  stream.WriteData(h, 4);
  stream.WriteData(r->Data.data(), r->Data.size());
}

void TBaseRecordStorage::WriteRecords(TXLSStream& stream) {
  for (int i = 0; i < Count(); ++i) WriteRecord(i, stream);
}

// Counts 4 header bytes per record plus its data and nothing for empty slots, which matches what
// WriteRecord puts out.
int64_t TBaseRecordStorage::TotalSize() const {
  int64_t total = 0;
  for (const auto& r : items_)
    if (r) total += int64_t(r->Data.size()) + 4;
  return total;
}

// Changes the contents inside the existing block, so pointers to it, such as those in known_, stay
// valid. The id is kept, and null data zero-fills the new size.
void TBaseRecordStorage::ReplaceData(int index, uint16_t size, const void* data) {
  TRecordData* r = items_.at(size_t(index)).get();
  if (!r) return;
  if (data)
    r->Data.assign(static_cast<const char*>(data), size);
  else
    r->Data.assign(size, '\0');
}

// Appends deep copies to the other list. Empty slots are dropped, so indexes there can differ from
// those here.
void TBaseRecordStorage::CopyTo(TBaseRecordStorage& other) const {
  for (const auto& r : items_)
    if (r) other.AddData(r->RecId, r->Data);
}

// ---- TRecordStorageDefault ----

TRecordStorageDefault::TRecordStorageDefault() : defaults_(std::make_unique<TBaseRecordStorage>()) {}

// known_ points at blocks owned by the live list, so it has to be emptied together with that list
// or its pointers would dangle.
void TRecordStorageDefault::Clear() {
  TRecordStorage::Clear();
  defaults_->Clear();
  known_.clear();
}

void TRecordStorageDefault::SetKnownRecord(uint16_t key, PRecordData block) { known_[key] = block; }

PRecordData TRecordStorageDefault::AddDefault(uint16_t id, uint16_t size) {
  return defaults_->Add(RecordHeader(id, size), nullptr);
}

PRecordData TRecordStorageDefault::AddDefaultWord(uint16_t id, uint16_t value) {
  PRecordData r = AddDefault(id, 2);
  PutLE16(r->Data, 0, value);
  return r;
}

// Rebuilds the live list as a copy of the templates and registers the copies, so a record placed
// later overwrites its copy instead of being appended. The templates stay in defaults_. Those
// already consumed by PlaceKnownRecord are empty slots and are not restored here; SetDefaultData
// has to refill them first.
void TRecordStorageDefault::UseDefaults() {
  TRecordStorage::Clear();
  known_.clear();
  for (int i = 0; i < defaults_->Count(); ++i)
    if (PRecordData d = defaults_->GetItems(i)) SetKnownRecord(TemplateKey(d->RecId), AddData(d->RecId, d->Data));
}

// Merges an incoming record into template order. A key already live is overwritten in place;
// otherwise the templates before it are moved over first. With templates BOF, CALCMODE, CALCCOUNT,
// REFMODE and BOF already placed, an incoming REFMODE first appends the default CALCMODE and
// CALCCOUNT, then itself. A CALCMODE arriving after that replaces its default where it stands.
void TRecordStorageDefault::PlaceKnownRecord(uint16_t key, uint32_t header, const void* data) {
  uint16_t id = uint16_t(header & 0xFFFF);
  uint16_t size = uint16_t(header >> 16);
  if (auto it = known_.find(key); it != known_.end()) {
    // Only a repeated key is held to the size of the live record. A first placement may differ
    // from its template, which is how TABID, with an empty template, can take data.
    if (it->second->Length() != size) throw EXLSError(SizeMismatchText(key));
    // Null data on a repeat leaves the contents alone, so placing a placeholder twice changes
    // nothing.
    if (data) it->second->Data.assign(static_cast<const char*>(data), size);
    return;
  }
  int found = -1;
  for (int i = 0; i < defaults_->Count() && found < 0; ++i)
    if (PRecordData d = defaults_->GetItems(i); d && TemplateKey(d->RecId) == key) found = i;
  if (found < 0) throw EXLSError(DefaultMissingText(key));
  // Runs from the start because earlier placements have left empty slots there; what remains up to
  // the match is still due.
  for (int i = 0; i <= found; ++i) {
    PRecordData d = defaults_->GetItems(i);
    if (!d) continue;
    PRecordData placed = i == found ? Add(RecordHeader(id, size), data) : AddData(d->RecId, d->Data);
    SetKnownRecord(TemplateKey(d->RecId), placed);
    // Emptying the slot frees the template, so d must not be used after this. It also keeps the
    // template from being placed a second time.
    defaults_->SetItems(i, nullptr);
  }
}

// BOF variants such as 0x0209 and 0x0809 share one key, so they compete for the same template. Ids
// that IsKnownId rejects are ignored without an error.
void TRecordStorageDefault::AddDefaultRecord(uint32_t header, const void* data) {
  uint16_t id = uint16_t(header & 0xFFFF);
  if ((id & 0xFF) == 0x09) {
    PlaceKnownRecord(BIFFRECID_BOF, RecordHeader(BOFId(id), uint16_t(header >> 16)), data);
  } else if (IsKnownId(id)) {
    PlaceKnownRecord(id, header, data);
  }
}

// Appends the templates due before the marker and then the empty marker itself, so records added
// next follow it in the list.
void TRecordStorageDefault::AddPlaceholder(uint16_t id) {
  if (IsPlaceholderId(id)) PlaceKnownRecord(id, RecordHeader(id, 0), nullptr);
}

// Prefers the live record and falls back to a template not yet placed. A change made through a
// template pointer reaches the live list only if that template is later copied as a default; an
// incoming record of the same key replaces it.
PRecordData TRecordStorageDefault::Known(uint16_t key) const {
  if (auto it = known_.find(key); it != known_.end()) return it->second;
  for (int i = 0; i < defaults_->Count(); ++i)
    if (PRecordData d = defaults_->GetItems(i); d && TemplateKey(d->RecId) == key) return d;
  return nullptr;
}

// Gives def both when the record is missing and when it is too short to hold the word.
uint16_t TRecordStorageDefault::WordOf(uint16_t key, size_t offset, uint16_t def) const {
  PRecordData r = Known(key);
  if (!r || !FitsIn(r->Data.size(), offset, 2)) return def;
  return LoadLE16(r->Data.data() + offset);
}

// Does nothing when the record is missing or too short; the record is not extended.
void TRecordStorageDefault::SetWordOf(uint16_t key, size_t offset, uint16_t value) {
  PRecordData r = Known(key);
  if (r && r->Data.size() >= offset + 2) PutLE16(r->Data, offset, value);
}

// ---- globals ----

bool TRecordStorageGlobals::IsKnownId(uint16_t id) const {
  // The ids listed here need a template in SetDefaultData. One without it would pass this test and
  // then make PlaceKnownRecord throw.
  switch (id) {
    case BIFFRECID_BOF:
    case BIFFRECID_WRITEACCESS:
    case BIFFRECID_CODEPAGE:
    case BIFFRECID_DSF:
    case BIFFRECID_TABID:
    case BIFFRECID_FNGROUPCOUNT:
    case BIFFRECID_WINDOWPROTECT:
    case BIFFRECID_PROTECT:
    case BIFFRECID_PASSWORD:
    case BIFFRECID_PROT4REV:
    case BIFFRECID_WINDOW1:
    case BIFFRECID_BACKUP:
    case BIFFRECID_HIDEOBJ:
    case BIFFRECID_DATEMODE:
    case BIFFRECID_PRECISION:
    case BIFFRECID_REFRESHALL:
    case BIFFRECID_BOOKBOOL:
    case BIFFRECID_COUNTRY:
    case BIFFRECID_RECALCID:
    case BIFFRECID_EOF: return true;
    default: return IsPlaceholderId(id);
  }
}

namespace {

// WRITEACCESS: spaces, the character count, flag 1 (UTF-16), the name, and "5246" at the end.
std::string WriteAccessData(const std::string& name) {
  std::string d(112, ' ');
  std::memcpy(d.data() + 107, "5246\0", 5);
  std::u16string units = Utf8ToUtf16(name);
  // The cap keeps the name within the fixed 112 bytes: 3 + 2 * 54 = 111.
  if (units.size() > 54) units.resize(54);
  PutLE16(d, 0, uint16_t(units.size()));
  d[2] = 1;
  for (size_t i = 0; i < units.size(); ++i) PutLE16(d, 3 + 2 * i, units[i]);
  return d;
}

std::string BOFData(uint16_t type) {
  std::string d(16, '\0');
  PutLE16(d, 0, 0x0600);
  PutLE16(d, 2, type);
  PutLE16(d, 4, 6319);
  PutLE16(d, 6, 1997);
  PutLE32(d, 8, 0x80C9);
  PutLE32(d, 12, 0x106);
  return d;
}

void Fill(PRecordData r, const std::string& data) { r->Data = data; }

}  // namespace

// The order of these calls is the order of the records in the finished list. Zero-size PH_ entries
// mark where variable groups belong. EOF comes last, so placing it brings over the templates still
// waiting. The live list stays empty until UseDefaults or the first placement.
void TRecordStorageGlobals::SetDefaultData() {
  Clear();
  Fill(AddDefault(BIFFRECID_BOF, 16), BOFData(0x0005));
  Fill(AddDefault(BIFFRECID_WRITEACCESS, 112), WriteAccessData(""));
  AddDefaultWord(BIFFRECID_CODEPAGE, 1200);
  AddDefaultWord(BIFFRECID_DSF, 0);
  AddDefault(BIFFRECID_TABID, 0);
  AddDefaultWord(BIFFRECID_FNGROUPCOUNT, 14);
  AddDefaultWord(BIFFRECID_WINDOWPROTECT, 0);
  AddDefaultWord(BIFFRECID_PROTECT, 0);
  AddDefaultWord(BIFFRECID_PASSWORD, 0);
  AddDefaultWord(BIFFRECID_PROT4REV, 0);
  PRecordData w1 = AddDefault(BIFFRECID_WINDOW1, 18);
  const uint16_t window1[9] = {100, 100, 10000, 7000, 0x38, 0, 0, 1, 600};
  for (int i = 0; i < 9; ++i) PutLE16(w1->Data, 2 * i, window1[i]);
  AddDefaultWord(BIFFRECID_BACKUP, 0);
  AddDefaultWord(BIFFRECID_HIDEOBJ, 0);
  AddDefaultWord(BIFFRECID_DATEMODE, 0);
  AddDefaultWord(BIFFRECID_PRECISION, 1);
  AddDefaultWord(BIFFRECID_REFRESHALL, 0);
  AddDefaultWord(BIFFRECID_BOOKBOOL, 0);
  AddDefault(BIFFRECID_PH_STYLES, 0);
  AddDefault(BIFFRECID_PH_BOUNDSHEETS, 0);
  PRecordData country = AddDefault(BIFFRECID_COUNTRY, 4);
  PutLE16(country->Data, 0, 1);
  PutLE16(country->Data, 2, 46);
  PRecordData recalc = AddDefault(BIFFRECID_RECALCID, 8);
  PutLE16(recalc->Data, 0, BIFFRECID_RECALCID);  // the record repeats its id
  PutLE32(recalc->Data, 4, 0xFFFFFF);
  AddDefault(BIFFRECID_PH_NAMES, 0);
  AddDefault(BIFFRECID_PH_DRAWINGGROUP, 0);
  AddDefault(BIFFRECID_PH_SST, 0);
  AddDefault(BIFFRECID_EOF, 0);
}

void TRecordStorageGlobals::SetWriteAccessName(const std::string& name) {
  if (PRecordData r = Known(BIFFRECID_WRITEACCESS)) r->Data = WriteAccessData(name);
}

// ---- sheet ----

bool TRecordStorageSheet::IsKnownId(uint16_t id) const {
  // As with the globals, the ids listed here must match the templates below. PASSWORD has no
  // template in a sheet and is not listed.
  switch (id) {
    case BIFFRECID_BOF:
    case BIFFRECID_CALCMODE:
    case BIFFRECID_CALCCOUNT:
    case BIFFRECID_REFMODE:
    case BIFFRECID_ITERATION:
    case BIFFRECID_DELTA:
    case BIFFRECID_SAVERECALC:
    case BIFFRECID_PRINTGRIDLINES:
    case BIFFRECID_PRINTHEADERS:
    case BIFFRECID_GRIDSET:
    case BIFFRECID_GUTS:
    case BIFFRECID_DEFAULTROWHEIGHT:
    case BIFFRECID_WSBOOL:
    case BIFFRECID_HCENTER:
    case BIFFRECID_VCENTER:
    case BIFFRECID_SETUP:
    case BIFFRECID_PROTECT:
    case BIFFRECID_DEFCOLWIDTH:
    case BIFFRECID_DIMENSIONS:
    case BIFFRECID_WINDOW2:
    case BIFFRECID_EOF: return true;
    default: return IsPlaceholderId(id);
  }
}

// Lays out the sheet templates in their final order; cells and column records get zero-size
// markers between DIMENSIONS and WINDOW2.
void TRecordStorageSheet::SetDefaultData() {
  Clear();
  Fill(AddDefault(BIFFRECID_BOF, 16), BOFData(0x0010));
  AddDefaultWord(BIFFRECID_CALCMODE, 1);
  AddDefaultWord(BIFFRECID_CALCCOUNT, 100);
  AddDefaultWord(BIFFRECID_REFMODE, 1);
  AddDefaultWord(BIFFRECID_ITERATION, 0);
  PutLEDouble(AddDefault(BIFFRECID_DELTA, 8)->Data, 0, 0.001);
  AddDefaultWord(BIFFRECID_SAVERECALC, 1);
  AddDefaultWord(BIFFRECID_PRINTGRIDLINES, 0);
  AddDefaultWord(BIFFRECID_PRINTHEADERS, 0);
  AddDefaultWord(BIFFRECID_GRIDSET, 1);
  AddDefault(BIFFRECID_GUTS, 8);
  PRecordData rowHeight = AddDefault(BIFFRECID_DEFAULTROWHEIGHT, 4);
  PutLE16(rowHeight->Data, 2, 255);
  AddDefaultWord(BIFFRECID_WSBOOL, 0x04C1);
  AddDefault(BIFFRECID_PH_PAGEBREAKS, 0);
  AddDefault(BIFFRECID_PH_HEADERFOOTER, 0);
  AddDefault(BIFFRECID_PH_MARGINS, 0);
  AddDefaultWord(BIFFRECID_HCENTER, 0);
  AddDefaultWord(BIFFRECID_VCENTER, 0);
  PRecordData setup = AddDefault(BIFFRECID_SETUP, 34);
  const uint16_t setupWords[8] = {0, 100, 1, 1, 1, 0x06B6, 600, 600};
  // The eight words fill bytes 0 to 15, the two doubles bytes 16 to 31, and the last 2 of the 34
  // bytes stay zero.
  for (int i = 0; i < 8; ++i) PutLE16(setup->Data, 2 * i, setupWords[i]);
  PutLEDouble(setup->Data, 16, 0.5);
  PutLEDouble(setup->Data, 24, 0.5);
  AddDefaultWord(BIFFRECID_PROTECT, 0);
  AddDefaultWord(BIFFRECID_DEFCOLWIDTH, 8);
  AddDefault(BIFFRECID_DIMENSIONS, 14);
  AddDefault(BIFFRECID_PH_COLINFOS, 0);
  AddDefault(BIFFRECID_PH_CELLS, 0);
  PRecordData w2 = AddDefault(BIFFRECID_WINDOW2, 18);
  PutLE16(w2->Data, 0, 0x04B6);
  PutLE32(w2->Data, 6, 64);
  AddDefault(BIFFRECID_PH_VIEW, 0);
  AddDefault(BIFFRECID_EOF, 0);
}

// Returns the raw bits of the stored double in two halves, without converting it. The default
// 0.001 is 0x3F50624DD2F1A9FC, so low is 0xD2F1A9FC and high is 0x3F50624D. Both are 0 when the
// record is missing or shorter than 8 bytes.
void TRecordStorageSheet::GetDELTA(uint32_t& low, uint32_t& high) const {
  low = high = 0;
  PRecordData r = Known(BIFFRECID_DELTA);
  if (!r || r->Data.size() < 8) return;
  low = ReadLE32(r->Data, 0);
  high = ReadLE32(r->Data, 4);
}

}  // namespace lds
