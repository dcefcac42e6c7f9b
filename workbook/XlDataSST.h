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

/// One shared string.
struct TXlSSTEntry {
  int32_t RefCount = 0;
  uint16_t Length = 0;  ///< characters (UTF-16 units)
  uint8_t Kind = xsskPlain8;
  std::string Text;  ///< UTF-8, unescaped
  std::vector<TXlFontRun> Runs;
  bool IsRich() const { return Kind & 8; }
};

/// Exact, case-sensitive map from plain text to entry index. The keys are the entries' own texts, which stay
/// in place while the entry is in the map: a text is stored once.
class TStringHash {
public:
  void Add(const std::string& key, int32_t value) { map_[std::string_view(key)] = value; }
  /// The index of the text, -1 when absent.
  int32_t Find(std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? -1 : it->second;
  }
  void Remove(const std::string& key) { map_.erase(std::string_view(key)); }
  void Clear() { map_.clear(); }

private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string_view, int32_t, THash, std::equal_to<>> map_;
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
  int32_t AppendRichString(std::string_view text, const std::vector<TXlFontRun>& runs);
  /// Latin-1 bytes, one per character.
  int32_t AppendBytes8(std::string_view bytes);
  int32_t AppendChars16(std::u16string_view chars);
  void RebuildHash();

  /// The entry of a slot (nil for a freed one); "Index out of range".
  const TXlSSTEntry* GetItems(int32_t index) const;
  std::string GetItemText(int32_t index) const;
  /// The UTF-16 characters of an entry; "SST: Unhandled string type." for an unknown kind.
  static std::u16string GetItemChars(const TXlSSTEntry& entry);
  /// The font runs of a rich entry, nil for plain ones.
  static const std::vector<TXlFontRun>* GetItemData(const TXlSSTEntry& entry);
  static int GetRunCount(const TXlSSTEntry& entry) { return entry.IsRich() ? int(entry.Runs.size()) : 0; }

  void Clear();
  int32_t Count() const { return int32_t(entries_.size()); }
  int32_t FreeSlots() const { return int32_t(free_.size()); }

private:
  std::unique_ptr<TXlSSTEntry> MakeEntry(std::string_view text, bool rich);
  int32_t Append(std::unique_ptr<TXlSSTEntry> e);
  TXlSSTEntry* CheckedEntry(int32_t index) const;

  TXlDataStyleSheet* styleSheet_;
  TXLSErrorManager* errors_;
  TStringHash hash_;
  bool hashValid_ = false;
  std::vector<std::unique_ptr<TXlSSTEntry>> entries_;
  std::set<int32_t> free_;  ///< nil slots below Count()
};

}  // namespace lds
