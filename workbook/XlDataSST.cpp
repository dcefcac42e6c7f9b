/*
 * Stores a workbook's texts with reference counts, keeping the characters apart from the
 * fixed-size entries. AddString turns a UTF-8 text into its stored form, hashes it and returns the
 * matching entry, or stores a new one in the lowest free slot. The append methods take a new slot
 * at the end and leave the lookup alone, so their entries are found only after RebuildHash.
 * Release frees an entry at count zero but leaves its characters behind until CompactText moves
 * the live ones together, which is why views of stored characters do not last across adds.
 */
#include "workbook/XlDataSST.h"

#include <algorithm>
#include <cstring>

#include "core/WideText.h"

namespace lds {

namespace {

// The multiplication spreads changes upwards and the shift folds the high half back down, because
// the lookup takes the slot from the low bits and the tag from the high ones.
uint64_t MixWord(uint64_t h) {
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

// Hash of stored characters, eight bytes at a time; the kind seeds it.
uint64_t HashText(std::string_view bytes, uint8_t kind) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  // The byte count goes into the seed, so a text and the same text with a zero byte added start
  // differently although the tail is padded with zeros.
  uint64_t h = MixWord(uint64_t(kind) << 56 ^ n ^ 0x27D4EB2F165667C5ull);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = MixWord(h ^ w);
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = MixWord(h ^ w ^ 0xFF51AFD7ED558CCDull);
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

void PutUnit16(std::string& out, uint32_t u) {
  out += char(u & 0xFF);
  out += char(u >> 8);
}

// Latin-1 bytes or UTF-16LE bytes to UTF-8; a lone surrogate becomes U+FFFD.
void StoredToUtf8(std::string_view bytes, bool wide, std::string& out) {
  if (wide)
    AppendUtf16LEBytesAsUtf8(out, bytes);
  else
    AppendLatin1AsUtf8(out, bytes);
}

}  // namespace

void TStringHash::Clear() {
  std::vector<uint32_t>().swap(slots_);
  mask_ = 0;
  used_ = 0;
  indexMask_ = 0xFFFFFFFFu;
}

void TStringHash::Reset(size_t size) {
  if (size > (size_t(1) << 32)) throw EXLSError("Too many shared strings");
  Clear();  // the old slots go before the new ones come: the owner inserts again from its entries
  slots_.assign(size, 0);
  mask_ = size - 1;
  // the index takes as many bits as the slot count needs; the rest of the 32 bits hold a tag of the hash
  int bits = 0;
  while ((size_t(1) << bits) < size) ++bits;
  indexMask_ = bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1;
}

TXlDataSST::TXlDataSST(TXlDataStyleSheet* styleSheet, TXLSErrorManager* errors)
    : styleSheet_(styleSheet), errors_(errors) {}

// Font runs are released through the style sheet, so a style sheet that was passed in must outlive
// this table.
TXlDataSST::~TXlDataSST() { Clear(); }

// ---- adding

std::string_view TXlDataSST::StoredForm(std::string_view text) {
  keyKind_ = xsskPlain8;
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  // Plain ASCII needs no conversion: the caller's own text is returned as the view and key_ stays
  // unused.
  if (ascii == text.size() && text.size() <= size_t(XLS_MAX_TEXT_LENGTH)) {
    keyUnits_ = uint16_t(text.size());
    return text;
  }
  // Measure first: the kind depends on every character, and the cut must not split a surrogate pair.
  const size_t prefix = std::min(ascii, size_t(XLS_MAX_TEXT_LENGTH));
  size_t units = prefix, end = prefix, pos = prefix;
  char32_t widest = 0;
  while (pos < text.size()) {
    char32_t cp = NextCodePoint(text, pos);
    size_t need = cp >= 0x10000 ? 2 : 1;
    // With 32766 units taken, a character that needs a surrogate pair would make 32768, so the
    // text ends before it at 32766 units.
    if (units + need > size_t(XLS_MAX_TEXT_LENGTH)) break;
    units += need;
    end = pos;
    widest = std::max(widest, cp);
  }
  if (end < text.size() && errors_) errors_->Warning(Utf16Left(text, 20), XLSERR_TEXT_TOO_LONG);
  keyUnits_ = uint16_t(units);
  key_.clear();
  // Up to U+00FF a character fits one byte, so U+00E9 is kept as E9; a single wider character
  // makes the whole text UTF-16. This fixed choice lets Equals compare kind and bytes.
  if (widest < 0x100) {
    key_.reserve(units);
    for (pos = 0; pos < end;) key_ += char(NextCodePoint(text, pos));
    return key_;
  }
  keyKind_ = xsskPlain16;
  AppendUtf8AsUtf16LEBytes(key_, text.substr(0, end));
  return key_;
}

uint64_t TXlDataSST::HashOf(int32_t index) const {
  const TXlSSTEntry& e = *Entry(index);
  return HashText(GetItemBytes(e), e.Kind);
}

bool TXlDataSST::Equals(int32_t index, std::string_view bytes, uint16_t units, uint8_t kind) const {
  const TXlSSTEntry& e = *Entry(index);
  return e.Length == units && e.Kind == kind && GetItemBytes(e) == bytes;
}

int32_t TXlDataSST::Store(int32_t slot, std::string_view bytes, uint16_t units, uint8_t kind) {
  if (slot == count_) {
    if (count_ == INT32_MAX) throw EXLSError("Too many shared strings");
    // A block is added when the count fills all existing ones; older blocks stay where they are,
    // so pointers to entries remain valid.
    if (size_t(count_) == blocks_.size() * kBlockSize) blocks_.push_back(std::make_unique<TXlSSTEntry[]>(kBlockSize));
    ++count_;
  }
  TXlSSTEntry& e = *Entry(slot);
  e = TXlSSTEntry();
  e.Length = units;
  e.Kind = kind;
  if (!bytes.empty()) {
    // The longest text takes 65534 bytes, so a new chunk of 1048576 bytes has room for it; the
    // rest of the old chunk stays unused. An empty table has chunkUsed_ at kChunkSize, so its
    // first text opens a chunk.
    if (bytes.size() > kChunkSize - chunkUsed_) {
      // Positions have 39 bits, 20 of them for the offset, which leaves 19 bits or 524288 chunks.
      if (chunks_.size() >= (size_t(1) << (39 - kChunkShift))) throw EXLSError("Too many shared strings");
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
      chunkUsed_ = 0;
    }
    std::memcpy(chunks_.back().get() + chunkUsed_, bytes.data(), bytes.size());
    e.SetPos(uint64_t(chunks_.size() - 1) << kChunkShift | chunkUsed_);
    chunkUsed_ += bytes.size();
  }
  liveBytes_ += bytes.size();
  return slot;
}

int32_t TXlDataSST::AppendStored(std::string_view bytes, uint16_t units, uint8_t kind) {
  // Compaction waits until more than 8 MiB is dead and the dead bytes outnumber the live ones, so
  // its cost is spread over many releases. It runs before the new text is copied, so the bytes
  // passed in must not be a view from GetItemBytes.
  if (deadBytes_ > 8 * kChunkSize && deadBytes_ > liveBytes_) CompactText();
  return Store(count_, bytes, units, kind);
}

// A new text starts with reference count 0, so the caller has to follow with AddRef; Release on a
// count of 0 throws.
int32_t TXlDataSST::AddString(std::string_view text) {
  if (!hashValid_) RebuildHash();
  std::string_view bytes = StoredForm(text);
  const uint16_t units = keyUnits_;
  const uint8_t kind = keyKind_;
  const uint64_t h = HashText(bytes, kind);
  int32_t found = hash_.Find(h, [&](int32_t i) { return Equals(i, bytes, units, kind); });
  if (found >= 0) return found;
  if (deadBytes_ > 8 * kChunkSize && deadBytes_ > liveBytes_) CompactText();
  int32_t slot = count_;
  if (!free_.empty()) {
    slot = *free_.begin();
    free_.erase(free_.begin());
  }
  Store(slot, bytes, units, kind);
  AddToHash(h, slot);
  return slot;
}

void TXlDataSST::AddToHash(uint64_t hash, int32_t index) {
  if (hash_.Full()) {
    // Inserting again in entry order reads the entries and their texts front to back.
    hash_.Reset(std::max<size_t>(1024, hash_.SlotCount() * 2));
    for (int32_t i = 0; i < count_; ++i)
      if (const TXlSSTEntry& e = *Entry(i); e.Hashed && !e.IsFree()) hash_.Insert(HashOf(i), i);
  }
  // The loop above skipped this index, as its Hashed flag is set only below; otherwise it would
  // stand in the lookup twice.
  hash_.Insert(hash, index);
  Entry(index)->Hashed = 1;
}

TXlSSTEntry* TXlDataSST::CheckedEntry(int32_t index) const {
  if (index < 0 || index >= count_) throw EXLSError("Index out of range");
  TXlSSTEntry* e = Entry(index);
  return e->IsFree() ? nullptr : e;
}

void TXlDataSST::AddRef(int32_t index) {
  TXlSSTEntry* e = CheckedEntry(index);
  if (!e) throw EXLSError("SST String is Nil");
  if (e->RefCount == INT32_MAX) throw EXLSError("SST reference count overflow");
  ++e->RefCount;
}

void TXlDataSST::Release(int32_t index) {
  TXlSSTEntry* e = CheckedEntry(index);
  if (!e) return;
  if (e->RefCount <= 0) throw EXLSError("SST reference count below zero");
  if (--e->RefCount > 0) return;
  if (e->IsRich()) {
    auto it = runs_.find(index);
    if (it != runs_.end()) {
      if (styleSheet_) styleSheet_->XFEditor->ReleaseFontRuns(it->second);
      // The runs must go with the entry: the slot may be reused by a rich string without runs,
      // which would otherwise show the old ones.
      runs_.erase(it);
    }
  } else if (e->Hashed) {
    // HashOf reads the kind and the characters, so the removal has to come before the entry is
    // marked free.
    hash_.Remove(HashOf(index), index, [this](int32_t i) { return HashOf(i); });
  }
  e->Hashed = 0;
  // ByteSize must be read while Kind is intact: the free mark 0xFF has bit 0 set, so 10 one-byte
  // characters would count as 20.
  liveBytes_ -= e->ByteSize();
  deadBytes_ += e->ByteSize();
  e->Kind = TXlSSTEntry::kFreeKind;
  if (index == count_ - 1) {
    // Trailing free slots stay counted as free, as the slot count only drops by one.
    --count_;
  } else {
    free_.insert(index);
  }
}

int32_t TXlDataSST::AppendString(std::string_view text) {
  std::string_view bytes = StoredForm(text);
  return AppendStored(bytes, keyUnits_, keyKind_);
}

// A rich string gets an entry of its own even when its text is stored already, since bit 3 of the
// kind keeps it out of the lookup.
int32_t TXlDataSST::AppendRichString(std::string_view text, const std::vector<TXlFontRun>& runs) {
  std::string_view bytes = StoredForm(text);
  const uint16_t units = keyUnits_;
  int32_t index = AppendStored(bytes, units, uint8_t(keyKind_ | 8));
  std::vector<TXlFontRun> kept, dropped;
  // Run positions are tested against the stored length, after any cut: in a text of 3 units a run
  // at 2 is kept and one at 3 is dropped.
  for (const auto& r : runs) (r.Index >= 0 && r.Index < units ? kept : dropped).push_back(r);
  // The caller counted every run's font; a run past the text is not kept, so its count goes back.
  if (styleSheet_) styleSheet_->XFEditor->ReleaseFontRuns(dropped);
  if (!kept.empty()) runs_[index] = std::move(kept);
  return index;
}

int32_t TXlDataSST::AppendBytes8(std::string_view bytes) {
  if (bytes.size() > size_t(XLS_MAX_TEXT_LENGTH)) {
    if (errors_) {
      std::string start;
      StoredToUtf8(bytes.substr(0, 20), false, start);
      errors_->Warning(start, XLSERR_TEXT_TOO_LONG);
    }
    bytes = bytes.substr(0, size_t(XLS_MAX_TEXT_LENGTH));
  }
  return AppendStored(bytes, uint16_t(bytes.size()), xsskPlain8);
}

int32_t TXlDataSST::AppendChars16(std::u16string_view chars) {
  if (chars.size() > size_t(XLS_MAX_TEXT_LENGTH)) {
    if (errors_) errors_->Warning(Utf16ToUtf8(chars.substr(0, 20)), XLSERR_TEXT_TOO_LONG);
    size_t cut = size_t(XLS_MAX_TEXT_LENGTH);
    if (chars[cut - 1] >= 0xD800 && chars[cut - 1] <= 0xDBFF) --cut;  // keep a surrogate pair whole
    chars = chars.substr(0, cut);
  }
  const bool narrow = std::all_of(chars.begin(), chars.end(), [](char16_t c) { return c < 0x100; });
  key_.clear();
  for (char16_t c : chars) {
    if (narrow)
      key_ += char(c);
    else
      PutUnit16(key_, c);
  }
  return AppendStored(key_, uint16_t(chars.size()), narrow ? xsskPlain8 : xsskPlain16);
}

void TXlDataSST::RebuildHash() {
  size_t plain = 0;
  for (int32_t i = 0; i < count_; ++i) {
    TXlSSTEntry& e = *Entry(i);
    // The flags of all entries are cleared before the first insertion, because AddToHash inserts
    // again by flag when it grows.
    e.Hashed = 0;
    if (!e.IsFree() && !e.IsRich()) ++plain;
  }
  size_t size = 1024;
  while (plain * 8 > size * 5) size *= 2;
  hash_.Reset(size);
  for (int32_t i = 0; i < count_; ++i) {
    const TXlSSTEntry& e = *Entry(i);
    if (e.IsFree() || e.IsRich()) continue;
    std::string_view bytes = GetItemBytes(e);
    uint64_t h = HashText(bytes, e.Kind);
    // a file may hold a text twice: the first entry is the one found
    if (hash_.Find(h, [&](int32_t j) { return Equals(j, bytes, e.Length, e.Kind); }) < 0) AddToHash(h, i);
  }
  hashValid_ = true;
}

// Moves the characters of live entries together when freed entries left more behind than is in use.
void TXlDataSST::CompactText() {
  std::vector<int32_t> order;
  order.reserve(size_t(count_) - free_.size());
  for (int32_t i = 0; i < count_; ++i) {
    const TXlSSTEntry& e = *Entry(i);
    if (!e.IsFree() && e.Length > 0) order.push_back(i);
  }
  // Reused slots hold newer texts, so slot order is not text order and the entries have to be
  // sorted by position.
  std::sort(order.begin(), order.end(), [this](int32_t a, int32_t b) { return Entry(a)->Pos() < Entry(b)->Pos(); });
  // Texts only move towards the start, so each one is read before anything overwrites it.
  size_t chunk = 0, used = 0;
  for (int32_t i : order) {
    TXlSSTEntry& e = *Entry(i);
    size_t size = e.ByteSize();
    if (size > kChunkSize - used) ++chunk, used = 0;
    uint64_t from = e.Pos();
    // Source and target may overlap when a text moves by less than its own size, hence memmove.
    std::memmove(chunks_[chunk].get() + used, chunks_[size_t(from >> kChunkShift)].get() + (from & (kChunkSize - 1)),
                 size);
    e.SetPos(uint64_t(chunk) << kChunkShift | used);
    used += size;
  }
  chunks_.resize(order.empty() ? 0 : chunk + 1);
  chunkUsed_ = order.empty() ? kChunkSize : used;
  deadBytes_ = 0;
}

// ---- reading

const TXlSSTEntry* TXlDataSST::GetItems(int32_t index) const { return CheckedEntry(index); }

std::string TXlDataSST::GetItemText(int32_t index) const {
  std::string out;
  GetItemText(index, out);
  return out;
}

void TXlDataSST::GetItemText(int32_t index, std::string& out) const {
  out.clear();
  if (const TXlSSTEntry* e = CheckedEntry(index)) StoredToUtf8(GetItemBytes(*e), e->IsWide(), out);
}

std::string_view TXlDataSST::GetItemBytes(const TXlSSTEntry& entry) const {
  if (entry.Length == 0 || entry.IsFree()) return {};
  uint64_t pos = entry.Pos();
  return {chunks_[size_t(pos >> kChunkShift)].get() + (pos & (kChunkSize - 1)), entry.ByteSize()};
}

// A freed entry has kind 0xFF and ends in the throw, while GetItemBytes returns an empty view for
// it.
std::u16string TXlDataSST::GetItemChars(const TXlSSTEntry& entry) const {
  switch (entry.Kind) {
    case xsskPlain8:
    case xsskPhonetic8:
    case xsskRich8:
    case xsskRichExt8: {
      std::string_view b = GetItemBytes(entry);
      std::u16string chars(b.size(), u'\0');
      for (size_t i = 0; i < b.size(); ++i) chars[i] = char16_t(uint8_t(b[i]));  // Latin-1, never sign-extended
      return chars;
    }
    case xsskPlain16:
    case xsskPhonetic16:
    case xsskRich16:
    case xsskRichExt16: {
      std::string_view b = GetItemBytes(entry);
      std::u16string out(b.size() / 2, u'\0');
      // The casts keep bytes above 7F from turning negative before they are joined: bytes E9 04
      // become 0x04E9.
      for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(uint8_t(b[2 * i]) | uint8_t(b[2 * i + 1]) << 8);
      return out;
    }
    default: throw EXLSError("SST: Unhandled string type.");
  }
}

const std::vector<TXlFontRun>* TXlDataSST::GetItemData(int32_t index) const {
  const TXlSSTEntry* e = CheckedEntry(index);
  if (!e || !e->IsRich()) return nullptr;
  auto it = runs_.find(index);
  return it == runs_.end() ? nullptr : &it->second;
}

int TXlDataSST::GetRunCount(int32_t index) const {
  const std::vector<TXlFontRun>* runs = GetItemData(index);
  return runs ? int(runs->size()) : 0;
}

size_t TXlDataSST::MemoryUsed() const {
  return blocks_.size() * kBlockSize * sizeof(TXlSSTEntry) + chunks_.size() * kChunkSize + hash_.MemoryUsed();
}

void TXlDataSST::Clear() {
  if (styleSheet_)
    for (auto& [index, runs] : runs_) styleSheet_->XFEditor->ReleaseFontRuns(runs);
  runs_.clear();
  blocks_.clear();
  blocks_.shrink_to_fit();
  chunks_.clear();
  chunks_.shrink_to_fit();
  chunkUsed_ = kChunkSize;
  liveBytes_ = deadBytes_ = 0;
  count_ = 0;
  free_.clear();
  hash_.Clear();
  // The next AddString then calls RebuildHash, which gives the emptied lookup its slots again.
  hashValid_ = false;
  std::string().swap(key_);
}

}  // namespace lds
