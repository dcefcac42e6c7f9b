// Byte streams that stand in for COM streams: an abstract stream and an in-memory one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Variant.h"

namespace lds {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

/// A byte stream with read, write and the three kinds of seek; may be held in a Variant.
class TStream : public IInterface {
public:
  /// Reads at most `count` bytes; gives the count delivered (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  /// Writes `count` bytes; gives the count taken.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  /// Gives the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  /// The bytes from the current position to the end when the stream holds them in memory, else
  /// nullptr; lets decoders parse in place.
  virtual const char* DirectView(size_t& available) {
    available = 0;
    return nullptr;
  }
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
};

/// A stream over a growing byte buffer; the buffer is kept when cleared so it can be reused.
class TMemoryStream : public TStream {
public:
  explicit TMemoryStream(size_t reserve = 0) { data_.reserve(reserve); }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const char* DirectView(size_t& available) override;

  /// Empties the stream (capacity stays) and moves to position 0.
  void Clear();
  /// Resizes the content; the position stays unless it is past the new end.
  void SetSize(size_t size);
  size_t Size() const { return data_.size(); }
  char* Memory() { return data_.data(); }
  const std::string& Bytes() const { return data_; }
  std::string_view View() const { return data_; }

private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace lds
