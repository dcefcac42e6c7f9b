// The shared string table of a workbook: each distinct text once, with reference counts.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook/XLSUtils.h"
#include "workbook/XlDataStyleSheet.h"

namespace lds {

/// Longest text a cell may hold, in UTF-16 units.
constexpr int32_t XLS_MAX_TEXT_LENGTH = 32767;

/// Entry kinds: bit 0 UTF-16, bit 2 extended phonetic data, bit 3 rich text.
enum : uint8_t {
  xsskPlain8 = 0,
  xsskPlain16 = 1,
  xsskPhonetic8 = 4,
  xsskPhonetic16 = 5,
  xsskRich8 = 8,
  xsskRich16 = 9,
  xsskRichExt8 = 12,
  xsskRichExt16 = 13
};

/// One shared string: a fixed-size record; its characters live in the table's text store, one byte each
/// for 8-bit kinds (Latin-1), two (UTF-16LE) otherwise. Font runs of rich entries sit in a side table.
struct TXlSSTEntry {
  static constexpr uint8_t kFreeKind = 0xFF;  ///< marks a freed slot
  uint32_t PosLow = 0;                        ///< position of the characters in the text store, low 32 bits
  int32_t RefCount = 0;
  uint16_t Length = 0;  ///< characters (UTF-16 units)
  uint8_t Kind = xsskPlain8;
  uint8_t PosHigh : 7 = 0;  ///< position bits 32..38
  uint8_t Hashed : 1 = 0;   ///< the entry is in the table's lookup
  bool IsRich() const { return Kind & 8; }
  bool IsFree() const { return Kind == kFreeKind; }
  bool IsWide() const { return Kind & 1; }
  uint64_t Pos() const { return uint64_t(PosHigh) << 32 | PosLow; }
  void SetPos(uint64_t pos) {
    PosLow = uint32_t(pos);
    PosHigh = uint8_t(pos >> 32) & 0x7F;
  }
  size_t ByteSize() const { return size_t(Length) << (Kind & 1); }
};
static_assert(sizeof(TXlSSTEntry) == 12);

/// Exact, case-sensitive map from the characters of plain entries to their indexes: open addressing over
/// 32-bit slots holding index + 1 and, in the bits the index does not need, a tag of the text's hash.
class TStringHash {
public:
  /// Index of the entry equal to the key, -1 when absent; `equal(index)` compares an entry with the key.
  template <typename Equal>
  int32_t Find(uint64_t hash, Equal equal) const {
    if (slots_.empty()) return -1;
    const uint32_t want = Tag(hash);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      uint32_t s = slots_[i];
      if (s == 0) return -1;
      if ((s & ~indexMask_) == want && equal(int32_t((s & indexMask_) - 1))) return int32_t((s & indexMask_) - 1);
    }
  }
  /// True when one more index would crowd the slots: the owner then resets them larger and inserts again.
  bool Full() const { return (used_ + 1) * 8 > slots_.size() * 5; }
  size_t SlotCount() const { return slots_.size(); }
  /// Empties the lookup and gives it `size` slots (a power of two).
  void Reset(size_t size);
  /// Adds an index known to be absent.
  void Insert(uint64_t hash, int32_t index) {
    Place(hash, index);
    ++used_;
  }
  /// Removes the index (found by its hash); the following slots of its run move back.
  template <typename HashOf>
  void Remove(uint64_t hash, int32_t index, HashOf hashOf) {
    if (slots_.empty()) return;
    size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      uint32_t s = slots_[i];
      if (s == 0) return;
      if (int32_t((s & indexMask_) - 1) == index) break;
    }
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      uint32_t s = slots_[j];
      if (s == 0) break;
      size_t home = hashOf(int32_t((s & indexMask_) - 1)) & mask_;
      // the entry at j may fill the hole at i unless its home lies cyclically in (i, j]
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = s;
        i = j;
      }
    }
    slots_[i] = 0;
    --used_;
  }
  void Clear();
  size_t MemoryUsed() const { return slots_.capacity() * sizeof(uint32_t); }

private:
  uint32_t Tag(uint64_t hash) const { return uint32_t(hash >> 32) & ~indexMask_; }
  void Place(uint64_t hash, int32_t index) {
    size_t i = hash & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = Tag(hash) | uint32_t(index + 1);
  }
  std::vector<uint32_t> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
  uint32_t indexMask_ = 0xFFFFFFFFu;
};

class TXlDataSST {
public:
  explicit TXlDataSST(TXlDataStyleSheet* styleSheet, TXLSErrorManager* errors = nullptr);
  virtual ~TXlDataSST();
  virtual const char* ClassName() const { return "TXlDataSST"; }

  /// Finds or adds a plain text; the reference count is not changed.
  int32_t AddString(std::string_view text);
  /// Reference count + 1; "Index out of range" / "SST String is Nil".
  void AddRef(int32_t index);
  /// Reference count - 1, the entry is removed at 0; a nil slot is ignored.
  void Release(int32_t index);
  int32_t AppendString(std::string_view text);
  /// The caller has counted each run's font as used (TXlXFEditor::UseFontRuns); the string releases them.
  int32_t AppendRichString(std::string_view text, const std::vector<TXlFontRun>& runs);
  /// Latin-1 bytes, one per character.
  int32_t AppendBytes8(std::string_view bytes);
  int32_t AppendChars16(std::u16string_view chars);
  void RebuildHash();

  /// The entry of a slot (nil for a freed one); "Index out of range". Entries stay in place while they live.
  const TXlSSTEntry* GetItems(int32_t index) const;
  /// The text of a slot as UTF-8 ("" for a freed one); "Index out of range".
  std::string GetItemText(int32_t index) const;
  /// The same into a buffer the caller reuses.
  void GetItemText(int32_t index, std::string& out) const;
  /// The stored characters of an entry: Latin-1 bytes for 8-bit kinds, UTF-16LE bytes otherwise.
  /// Valid until the next add or append, which may move texts together.
  std::string_view GetItemBytes(const TXlSSTEntry& entry) const;
  /// The UTF-16 characters of an entry; "SST: Unhandled string type." for an unknown kind.
  std::u16string GetItemChars(const TXlSSTEntry& entry) const;
  /// The font runs of a rich entry, nil for plain ones and rich ones without runs.
  const std::vector<TXlFontRun>* GetItemData(int32_t index) const;
  int GetRunCount(int32_t index) const;

  void Clear();
  int32_t Count() const { return count_; }
  int32_t FreeSlots() const { return int32_t(free_.size()); }
  /// Bytes held for the entries, their characters and the lookup.
  size_t MemoryUsed() const;

private:
  TXlSSTEntry* Entry(int32_t index) const {
    return &blocks_[size_t(index) >> kBlockShift][size_t(index) & (kBlockSize - 1)];
  }
  TXlSSTEntry* CheckedEntry(int32_t index) const;
  /// Makes `key_` the stored form of a UTF-8 text (cut to the longest cell text); sets keyKind_, keyUnits_.
  std::string_view StoredForm(std::string_view text);
  uint64_t HashOf(int32_t index) const;
  /// Puts an entry into the lookup, growing it first when it is crowded.
  void AddToHash(uint64_t hash, int32_t index);
  bool Equals(int32_t index, std::string_view bytes, uint16_t units, uint8_t kind) const;
  /// Puts the characters into the text store and the entry at the slot (count when appending).
  int32_t Store(int32_t slot, std::string_view bytes, uint16_t units, uint8_t kind);
  int32_t AppendStored(std::string_view bytes, uint16_t units, uint8_t kind);
  void CompactText();

  static constexpr int kBlockShift = 16;
  static constexpr size_t kBlockSize = size_t(1) << kBlockShift;
  static constexpr int kChunkShift = 20;
  static constexpr size_t kChunkSize = size_t(1) << kChunkShift;

  TXlDataStyleSheet* styleSheet_;
  TXLSErrorManager* errors_;
  TStringHash hash_;
  bool hashValid_ = false;
  int32_t count_ = 0;
  std::vector<std::unique_ptr<TXlSSTEntry[]>> blocks_;         ///< entries, kBlockSize per block
  std::vector<std::unique_ptr<char[]>> chunks_;                ///< characters; a text never spans two chunks
  size_t chunkUsed_ = kChunkSize;                              ///< bytes used in the last chunk
  size_t liveBytes_ = 0;                                       ///< characters of live entries
  size_t deadBytes_ = 0;                                       ///< characters of freed entries, until compaction
  std::unordered_map<int32_t, std::vector<TXlFontRun>> runs_;  ///< font runs of rich entries by slot
  std::set<int32_t> free_;                                     ///< nil slots below Count()
  std::string key_;                                            ///< scratch: stored form of a looked-up text
  uint8_t keyKind_ = xsskPlain8;
  uint16_t keyUnits_ = 0;
};

}  // namespace lds
