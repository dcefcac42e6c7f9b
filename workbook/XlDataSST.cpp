#include "workbook/XlDataSST.h"

#include "core/WideText.h"

namespace lds {

TXlDataSST::TXlDataSST(TXlDataStyleSheet* styleSheet, TXLSErrorManager* errors)
    : styleSheet_(styleSheet), errors_(errors) {}

TXlDataSST::~TXlDataSST() { Clear(); }

std::unique_ptr<TXlSSTEntry> TXlDataSST::MakeEntry(std::string_view text, bool rich) {
  auto e = std::make_unique<TXlSSTEntry>();
  size_t units = Utf16Length(text);
  if (units > size_t(XLS_MAX_TEXT_LENGTH)) {
    // The character count is a 16-bit field and cells hold at most 32767 characters.
    if (errors_) errors_->Warning(Utf16Left(text, 20), XLSERR_TEXT_TOO_LONG);
    e->Text = Utf16Left(text, size_t(XLS_MAX_TEXT_LENGTH));
    units = Utf16Length(e->Text);
  } else {
    e->Text = std::string(text);
  }
  e->Length = uint16_t(units);
  bool wide = !IsByteString(e->Text);
  e->Kind = uint8_t((rich ? 8 : 0) | (wide ? 1 : 0));
  return e;
}

int32_t TXlDataSST::Append(std::unique_ptr<TXlSSTEntry> e) {
  entries_.push_back(std::move(e));
  return Count() - 1;
}

int32_t TXlDataSST::AddString(std::string_view text) {
  if (!hashValid_) RebuildHash();
  // A text of at most 32767 bytes has at most 32767 characters and is looked up as it is.
  if (text.size() <= size_t(XLS_MAX_TEXT_LENGTH)) {
    int32_t known = hash_.Find(text);
    if (known >= 0) return known;
  }
  auto e = MakeEntry(text, false);
  int32_t found = hash_.Find(e->Text);
  if (found >= 0) return found;
  int32_t slot;
  if (!free_.empty()) {
    slot = *free_.begin();
    free_.erase(free_.begin());
    entries_[size_t(slot)] = std::move(e);
  } else {
    slot = Append(std::move(e));
  }
  hash_.Add(entries_[size_t(slot)]->Text, slot);
  return slot;
}

TXlSSTEntry* TXlDataSST::CheckedEntry(int32_t index) const {
  if (index < 0 || index >= Count()) throw EXLSError("Index out of range");
  return entries_[size_t(index)].get();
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
    if (styleSheet_) styleSheet_->XFEditor->ReleaseFontRuns(e->Runs);
  } else if (hash_.Find(e->Text) == index) {
    hash_.Remove(e->Text);
  }
  entries_[size_t(index)].reset();
  if (index == Count() - 1) {
    entries_.pop_back();
    // Trailing free slots stay counted as free, as the slot count only drops by one.
  } else {
    free_.insert(index);
  }
}

int32_t TXlDataSST::AppendString(std::string_view text) { return Append(MakeEntry(text, false)); }

int32_t TXlDataSST::AppendRichString(std::string_view text, const std::vector<TXlFontRun>& runs) {
  auto e = MakeEntry(text, true);
  for (const auto& r : runs)
    if (r.Index >= 0 && r.Index < e->Length) e->Runs.push_back(r);
  return Append(std::move(e));
}

int32_t TXlDataSST::AppendBytes8(std::string_view bytes) {
  std::string s;
  s.reserve(bytes.size());
  for (unsigned char c : bytes) AppendUtf8(s, c);
  return Append(MakeEntry(s, false));
}

int32_t TXlDataSST::AppendChars16(std::u16string_view chars) { return Append(MakeEntry(Utf16ToUtf8(chars), false)); }

void TXlDataSST::RebuildHash() {
  hash_.Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    const TXlSSTEntry* e = entries_[size_t(i)].get();
    if (e && !e->IsRich() && hash_.Find(e->Text) < 0) hash_.Add(e->Text, i);
  }
  hashValid_ = true;
}

const TXlSSTEntry* TXlDataSST::GetItems(int32_t index) const { return CheckedEntry(index); }

std::string TXlDataSST::GetItemText(int32_t index) const {
  const TXlSSTEntry* e = CheckedEntry(index);
  return e ? e->Text : std::string();
}

std::u16string TXlDataSST::GetItemChars(const TXlSSTEntry& entry) {
  switch (entry.Kind) {
    case xsskPlain8:
    case xsskPlain16:
    case xsskPhonetic8:
    case xsskPhonetic16:
    case xsskRich8:
    case xsskRich16:
    case xsskRichExt8:
    case xsskRichExt16: return Utf8ToUtf16(entry.Text);
    default: throw EXLSError("SST: Unhandled string type.");
  }
}

const std::vector<TXlFontRun>* TXlDataSST::GetItemData(const TXlSSTEntry& entry) {
  return entry.IsRich() ? &entry.Runs : nullptr;
}

void TXlDataSST::Clear() {
  if (styleSheet_)
    for (auto& e : entries_)
      if (e && e->IsRich()) styleSheet_->XFEditor->ReleaseFontRuns(e->Runs);
  entries_.clear();
  entries_.shrink_to_fit();
  free_.clear();
  hash_.Clear();
  hashValid_ = false;
}

}  // namespace lds
