// Numbered messages of the workbook layers and small shared routines and containers.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/SysUtils.h"

namespace lds {

/// A numbered error of the workbook layers ("E" + code + ": " + message).
class EXLSError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EXLSError"; }
};

enum TXLSErrorLevel : uint8_t { xelMessage, xelHint, xelWarning, xelError, xelFatal, xelDebug };

/// A set of error levels, bit n = level n.
class TXLSErrorLevels {
public:
  TXLSErrorLevels() = default;
  TXLSErrorLevels(std::initializer_list<TXLSErrorLevel> levels) {
    for (auto l : levels) Include(l);
  }
  bool Contains(TXLSErrorLevel l) const { return (bits_ >> l) & 1u; }
  void Include(TXLSErrorLevel l) { bits_ |= uint8_t(1u << l); }
  void Exclude(TXLSErrorLevel l) { bits_ &= uint8_t(~(1u << l)); }

private:
  uint8_t bits_ = 0;
};

class TXLSErrorManager;
using TXLSErrorEvent = std::function<void(TXLSErrorManager* sender, TXLSErrorLevel level, const std::string& text)>;

// Codes the model adds for its own limits.
constexpr int XLSERR_TEXT_TOO_LONG = 3010;
constexpr int XLSERR_NUMFMT_ID_RANGE = 3011;
constexpr int XLSERR_FORMULA_RESULT_TOO_LONG = 3012;
constexpr int XLSERR_SHEET_NAME_EMPTY = 3013;
constexpr int XLSERR_RECORD_SKIPPED = 3014;
constexpr int XLSERR_CELLS_BEYOND_XLS_LIMITS = 3020;
constexpr int XLSERR_DRAWINGS_LEFT_OUT = 3021;

/// Collects, counts and reports the numbered errors and warnings of one workbook.
class TXLSErrorManager {
public:
  TXLSErrorManager() = default;
  virtual ~TXLSErrorManager() = default;
  virtual const char* ClassName() const { return "TXLSErrorManager"; }

  TXLSErrorEvent OnError;
  TXLSErrorLevels Filter{xelDebug};
  bool SaveToList = false;
  bool SuppressErrors = false;
  bool SkipXMLReadWarnings = true;

  /// Records error `code`; raises EXLSError unless OnError handles it or SaveToList is set.
  void Error(std::string_view argument, int code);
  /// Records warning `code`; never raises.
  void Warning(std::string_view argument, int code);
  /// "<code>: <message with the argument>".
  static std::string ErrorCodeText(std::string_view argument, int code);

  /// Messages kept while SaveToList is set, with their codes.
  const std::vector<std::pair<std::string, int>>& List() const { return list_; }
  void ClearList() { list_.clear(); }

  int32_t LastError() const { return lastError_; }
  int32_t HintCount() const { return hints_ + warnings_ + errors_ + fatals_; }
  int32_t WarningCount() const { return warnings_ + errors_ + fatals_; }
  int32_t ErrorCount() const { return errors_ + fatals_; }
  int32_t FatalCount() const { return fatals_; }

private:
  std::vector<std::pair<std::string, int>> list_;
  int32_t lastError_ = 0;
  int32_t hints_ = 0;
  int32_t warnings_ = 0;
  int32_t errors_ = 0;
  int32_t fatals_ = 0;
};

/// 1-based position of the first occurrence of `c`, -1 when absent.
int CPos(char c, std::string_view text);
/// 1-based position of the last occurrence of `c`, -1 when absent.
int RCPos(char c, std::string_view text);
/// head := text before the first `c`, text := the rest after it; without `c` head := text, text := "".
void SplitAtChar(char c, std::string& text, std::string& head);
/// CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF) without the final inversion.
uint32_t CalcCRC32(const void* bytes, int64_t length);
double EmuToCm(int64_t value);
int64_t CmToEmu(double value);
/// True when every character (code point) of the UTF-8 text is below 256.
bool IsByteString(std::string_view text);
int32_t ClampInt(int32_t value, int32_t min, int32_t max);
std::string IndentText(int level);
/// True when the next 4 bytes are a zip local-file header signature; the position is kept.
bool IsZipStream(std::istream& stream);

/// Integers in a list.
class TIntegerList {
public:
  int Add(int32_t value) {
    items_.push_back(value);
    return static_cast<int>(items_.size()) - 1;
  }
  int32_t GetItems(int index) const;
  /// Returns the last value and deletes it; raises on an empty list.
  int32_t Pop();
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

private:
  std::vector<int32_t> items_;
};

/// An object that knows its position in its owning list.
class TIndexObject {
public:
  virtual ~TIndexObject() = default;
  virtual const char* ClassName() const { return "TIndexObject"; }
  virtual TIndexObject* RequestObject(std::string_view className) {
    (void)className;
    return nullptr;
  }
  int32_t Index = -1;
};

/// Owning list that keeps every item's Index equal to its position; slots may hold nil.
class TIndexObjectList {
public:
  virtual ~TIndexObjectList() = default;
  virtual const char* ClassName() const { return "TIndexObjectList"; }

  int Count() const { return static_cast<int>(items_.size()); }
  /// The item at `index` (nil for an empty slot); raises "List index out of bounds (n)".
  TIndexObject* Get(int index) const;
  int Add(std::unique_ptr<TIndexObject> item);
  void Insert(int index, std::unique_ptr<TIndexObject> item);
  /// Frees the item at `index`; later items move down.
  void Delete(int index);
  /// Takes the item out without freeing it; nil when not in the list.
  std::unique_ptr<TIndexObject> Extract(TIndexObject* item);
  /// Frees the item and leaves nil in its slot.
  void ClearSlotAt(int index);
  int IndexOf(const TIndexObject* item) const;
  void UpdateIndexes(int from = 0);
  virtual void Clear() { items_.clear(); }

protected:
  std::vector<std::unique_ptr<TIndexObject>> items_;
};

/// A read-only stream over a buffer it does not own.
class TPointerMemoryStream : public std::istream {
public:
  TPointerMemoryStream() : std::istream(&buf_) {}
  TPointerMemoryStream(const void* buffer, size_t size) : std::istream(&buf_) { SetMemory(buffer, size); }
  void SetMemory(const void* buffer, size_t size);
  const uint8_t* Memory() const { return data_; }
  size_t Size() const { return size_; }

private:
  class TBuf : public std::streambuf {
  public:
    void Set(char* b, size_t n) { setg(b, b, b + n); }

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  };
  TBuf buf_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace lds
