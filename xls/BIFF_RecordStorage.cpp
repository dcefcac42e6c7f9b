// Record lists of the workbook globals and sheets, and the default templates they are laid out from.
#include "xls/BIFF_RecordStorage.h"

#include <cstring>

#include "core/WideText.h"

namespace lds {

namespace {

void PutWord(std::string& d, size_t off, uint16_t v) {
  d[off] = char(v & 0xFF);
  d[off + 1] = char(v >> 8);
}
void PutDWord(std::string& d, size_t off, uint32_t v) {
  PutWord(d, off, uint16_t(v));
  PutWord(d, off + 2, uint16_t(v >> 16));
}
void PutDouble(std::string& d, size_t off, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutDWord(d, off, uint32_t(bits));
  PutDWord(d, off + 4, uint32_t(bits >> 32));
}

// The template id under which a record of that id is kept: every BOF (low byte 9) is 0x809.
uint16_t TemplateKey(uint16_t id) { return (id & 0xFF) == 0x09 ? 0x0809 : id; }

std::string SizeMismatchText(uint16_t id) { return "Size missmatch on default record " + IntToHex(id, 4); }
std::string DefaultMissingText(uint16_t id) { return "Excpected default record " + IntToHex(id, 4) + " not found."; }

}  // namespace

// ---- TBaseRecordStorage ----

void TBaseRecordStorage::Clear() { items_.clear(); }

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

PRecordData TBaseRecordStorage::AddData(uint16_t id, std::string_view data) {
  return Add(RecordHeader(id, uint16_t(data.size())), data.data());
}

int TBaseRecordStorage::IndexOf(uint16_t id) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] && items_[i]->RecId == id) return int(i);
  return -1;
}

std::unique_ptr<TRecordData> TBaseRecordStorage::SetItems(int index, std::unique_ptr<TRecordData> block) {
  std::swap(items_.at(size_t(index)), block);
  return block;
}

void TBaseRecordStorage::WriteRecord(int index, TXLSStream& stream) {
  const TRecordData* r = GetItems(index);
  if (!r) return;
  uint8_t h[4] = {uint8_t(r->RecId), uint8_t(r->RecId >> 8), uint8_t(r->Length()), uint8_t(r->Length() >> 8)};
  stream.WriteData(h, 4);
  stream.WriteData(r->Data.data(), r->Data.size());
}

void TBaseRecordStorage::WriteRecords(TXLSStream& stream) {
  for (int i = 0; i < Count(); ++i) WriteRecord(i, stream);
}

int64_t TBaseRecordStorage::TotalSize() const {
  int64_t total = 0;
  for (const auto& r : items_)
    if (r) total += int64_t(r->Data.size()) + 4;
  return total;
}

void TBaseRecordStorage::ReplaceData(int index, uint16_t size, const void* data) {
  TRecordData* r = items_.at(size_t(index)).get();
  if (!r) return;
  if (data)
    r->Data.assign(static_cast<const char*>(data), size);
  else
    r->Data.assign(size, '\0');
}

void TBaseRecordStorage::CopyTo(TBaseRecordStorage& other) const {
  for (const auto& r : items_)
    if (r) other.AddData(r->RecId, r->Data);
}

// ---- TRecordStorageDefault ----

TRecordStorageDefault::TRecordStorageDefault() : defaults_(std::make_unique<TBaseRecordStorage>()) {}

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
  PutWord(r->Data, 0, value);
  return r;
}

void TRecordStorageDefault::UseDefaults() {
  TRecordStorage::Clear();
  known_.clear();
  for (int i = 0; i < defaults_->Count(); ++i)
    if (PRecordData d = defaults_->GetItems(i)) SetKnownRecord(TemplateKey(d->RecId), AddData(d->RecId, d->Data));
}

void TRecordStorageDefault::PlaceKnownRecord(uint16_t key, uint32_t header, const void* data) {
  uint16_t id = uint16_t(header & 0xFFFF);
  uint16_t size = uint16_t(header >> 16);
  if (auto it = known_.find(key); it != known_.end()) {
    if (it->second->Length() != size) throw EXLSError(SizeMismatchText(key));
    if (data) it->second->Data.assign(static_cast<const char*>(data), size);
    return;
  }
  int found = -1;
  for (int i = 0; i < defaults_->Count() && found < 0; ++i)
    if (PRecordData d = defaults_->GetItems(i); d && TemplateKey(d->RecId) == key) found = i;
  if (found < 0) throw EXLSError(DefaultMissingText(key));
  for (int i = 0; i <= found; ++i) {
    PRecordData d = defaults_->GetItems(i);
    if (!d) continue;
    PRecordData placed = i == found ? Add(RecordHeader(id, size), data) : AddData(d->RecId, d->Data);
    SetKnownRecord(TemplateKey(d->RecId), placed);
    defaults_->SetItems(i, nullptr);
  }
}

void TRecordStorageDefault::AddDefaultRecord(uint32_t header, const void* data) {
  uint16_t id = uint16_t(header & 0xFFFF);
  if ((id & 0xFF) == 0x09) {
    PlaceKnownRecord(0x0809, RecordHeader(BOFId(id), uint16_t(header >> 16)), data);
  } else if (IsKnownId(id)) {
    PlaceKnownRecord(id, header, data);
  }
}

void TRecordStorageDefault::AddPlaceholder(uint16_t id) {
  if (IsPlaceholderId(id)) PlaceKnownRecord(id, RecordHeader(id, 0), nullptr);
}

PRecordData TRecordStorageDefault::Known(uint16_t key) const {
  if (auto it = known_.find(key); it != known_.end()) return it->second;
  for (int i = 0; i < defaults_->Count(); ++i)
    if (PRecordData d = defaults_->GetItems(i); d && TemplateKey(d->RecId) == key) return d;
  return nullptr;
}

uint16_t TRecordStorageDefault::WordOf(uint16_t key, size_t offset, uint16_t def) const {
  PRecordData r = Known(key);
  if (!r || r->Data.size() < offset + 2) return def;
  return uint16_t(uint8_t(r->Data[offset]) | uint8_t(r->Data[offset + 1]) << 8);
}

void TRecordStorageDefault::SetWordOf(uint16_t key, size_t offset, uint16_t value) {
  PRecordData r = Known(key);
  if (r && r->Data.size() >= offset + 2) PutWord(r->Data, offset, value);
}

// ---- globals ----

bool TRecordStorageGlobals::IsKnownId(uint16_t id) const {
  switch (id) {
    case 0x0809:
    case 0x005C:
    case 0x0042:
    case 0x0161:
    case 0x013D:
    case 0x009C:
    case 0x0019:
    case 0x0012:
    case 0x0013:
    case 0x01AF:
    case 0x003D:
    case 0x0040:
    case 0x008D:
    case 0x0022:
    case 0x000E:
    case 0x01B7:
    case 0x00DA:
    case 0x008C:
    case 0x01C1:
    case 0x000A: return true;
    default: return IsPlaceholderId(id);
  }
}

namespace {

// WRITEACCESS: spaces, the character count, flag 1 (UTF-16), the name, and "5246" at the end.
std::string WriteAccessData(const std::string& name) {
  std::string d(112, ' ');
  std::memcpy(d.data() + 107, "5246\0", 5);
  std::u16string units = Utf8ToUtf16(name);
  if (units.size() > 54) units.resize(54);
  PutWord(d, 0, uint16_t(units.size()));
  d[2] = 1;
  for (size_t i = 0; i < units.size(); ++i) PutWord(d, 3 + 2 * i, units[i]);
  return d;
}

std::string BOFData(uint16_t type) {
  std::string d(16, '\0');
  PutWord(d, 0, 0x0600);
  PutWord(d, 2, type);
  PutWord(d, 4, 6319);
  PutWord(d, 6, 1997);
  PutDWord(d, 8, 0x80C9);
  PutDWord(d, 12, 0x106);
  return d;
}

void Fill(PRecordData r, const std::string& data) { r->Data = data; }

}  // namespace

void TRecordStorageGlobals::SetDefaultData() {
  Clear();
  Fill(AddDefault(0x0809, 16), BOFData(0x0005));
  Fill(AddDefault(0x005C, 112), WriteAccessData(""));
  AddDefaultWord(0x0042, 1200);
  AddDefaultWord(0x0161, 0);
  AddDefault(0x013D, 0);
  AddDefaultWord(0x009C, 14);
  AddDefaultWord(0x0019, 0);
  AddDefaultWord(0x0012, 0);
  AddDefaultWord(0x0013, 0);
  AddDefaultWord(0x01AF, 0);
  PRecordData w1 = AddDefault(0x003D, 18);
  const uint16_t window1[9] = {100, 100, 10000, 7000, 0x38, 0, 0, 1, 600};
  for (int i = 0; i < 9; ++i) PutWord(w1->Data, 2 * i, window1[i]);
  AddDefaultWord(0x0040, 0);
  AddDefaultWord(0x008D, 0);
  AddDefaultWord(0x0022, 0);
  AddDefaultWord(0x000E, 1);
  AddDefaultWord(0x01B7, 0);
  AddDefaultWord(0x00DA, 0);
  AddDefault(0x8001, 0);
  AddDefault(0x8002, 0);
  PRecordData country = AddDefault(0x008C, 4);
  PutWord(country->Data, 0, 1);
  PutWord(country->Data, 2, 46);
  PRecordData recalc = AddDefault(0x01C1, 8);
  PutWord(recalc->Data, 0, 0x01C1);
  PutDWord(recalc->Data, 4, 0xFFFFFF);
  AddDefault(0x8003, 0);
  AddDefault(0x8004, 0);
  AddDefault(0x8005, 0);
  AddDefault(0x000A, 0);
}

void TRecordStorageGlobals::SetWriteAccessName(const std::string& name) {
  if (PRecordData r = Known(0x005C)) r->Data = WriteAccessData(name);
}

// ---- sheet ----

bool TRecordStorageSheet::IsKnownId(uint16_t id) const {
  switch (id) {
    case 0x0809:
    case 0x000D:
    case 0x000C:
    case 0x000F:
    case 0x0011:
    case 0x0010:
    case 0x005F:
    case 0x002B:
    case 0x002A:
    case 0x0082:
    case 0x0080:
    case 0x0225:
    case 0x0081:
    case 0x0083:
    case 0x0084:
    case 0x00A1:
    case 0x0012:
    case 0x0055:
    case 0x0200:
    case 0x023E:
    case 0x000A: return true;
    default: return IsPlaceholderId(id);
  }
}

void TRecordStorageSheet::SetDefaultData() {
  Clear();
  Fill(AddDefault(0x0809, 16), BOFData(0x0010));
  AddDefaultWord(0x000D, 1);
  AddDefaultWord(0x000C, 100);
  AddDefaultWord(0x000F, 1);
  AddDefaultWord(0x0011, 0);
  PutDouble(AddDefault(0x0010, 8)->Data, 0, 0.001);
  AddDefaultWord(0x005F, 1);
  AddDefaultWord(0x002B, 0);
  AddDefaultWord(0x002A, 0);
  AddDefaultWord(0x0082, 1);
  AddDefault(0x0080, 8);
  PRecordData rowHeight = AddDefault(0x0225, 4);
  PutWord(rowHeight->Data, 2, 255);
  AddDefaultWord(0x0081, 0x04C1);
  AddDefault(0x8101, 0);
  AddDefault(0x8102, 0);
  AddDefault(0x8103, 0);
  AddDefaultWord(0x0083, 0);
  AddDefaultWord(0x0084, 0);
  PRecordData setup = AddDefault(0x00A1, 34);
  const uint16_t setupWords[8] = {0, 100, 1, 1, 1, 0x06B6, 600, 600};
  for (int i = 0; i < 8; ++i) PutWord(setup->Data, 2 * i, setupWords[i]);
  PutDouble(setup->Data, 16, 0.5);
  PutDouble(setup->Data, 24, 0.5);
  AddDefaultWord(0x0012, 0);
  AddDefaultWord(0x0055, 8);
  AddDefault(0x0200, 14);
  AddDefault(0x8104, 0);
  AddDefault(0x8105, 0);
  PRecordData w2 = AddDefault(0x023E, 18);
  PutWord(w2->Data, 0, 0x04B6);
  PutDWord(w2->Data, 6, 64);
  AddDefault(0x8106, 0);
  AddDefault(0x000A, 0);
}

void TRecordStorageSheet::GetDELTA(uint32_t& low, uint32_t& high) const {
  low = high = 0;
  PRecordData r = Known(0x0010);
  if (!r || r->Data.size() < 8) return;
  auto dw = [&](size_t off) {
    return uint32_t(uint8_t(r->Data[off])) | uint32_t(uint8_t(r->Data[off + 1])) << 8 |
           uint32_t(uint8_t(r->Data[off + 2])) << 16 | uint32_t(uint8_t(r->Data[off + 3])) << 24;
  };
  low = dw(0);
  high = dw(4);
}

}  // namespace lds
