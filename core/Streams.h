// Byte streams: the abstract seekable stream, a memory stream and a file stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/SysUtils.h"
#include "core/Variant.h"

namespace lds {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

/// A failed stream read, write or seek.
class EStreamError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EStreamError"; }
};

/// A seekable byte stream; may be held in a Variant as an interface.
class TStream : public IInterface {
public:
  virtual const char* ClassName() const { return "TStream"; }
  /// Reads at most `count` bytes; gives the count delivered (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  /// Writes `count` bytes; gives the count taken (streams that cannot take all raise).
  virtual size_t Write(const void* buffer, size_t count) = 0;
  /// Gives the new position; a position before the start raises.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  /// The bytes from the current position to the end when the stream holds them in memory, else
  /// nullptr; lets decoders parse in place.
  virtual const char* DirectView(size_t& available) {
    available = 0;
    return nullptr;
  }
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  /// Reads exactly count bytes or raises "Stream read error".
  void ReadBuffer(void* buffer, size_t count);
  void WriteString(std::string_view s) { Write(s.data(), s.size()); }
  /// Copies count bytes (all the rest when count is negative) from source; gives the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count = -1);
};

/// A stream over an owned, growing byte buffer; Clear keeps the capacity for reuse.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}
  const char* ClassName() const override { return "TMemoryStream"; }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  const char* DirectView(size_t& available) override;

  /// Empties the stream (capacity stays) and moves to position 0.
  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  /// Resizes the content; the position stays unless it is past the new end.
  void SetSize(size_t size);
  void Reserve(size_t size) { data_.reserve(size); }
  char* Memory() { return data_.data(); }
  const std::string& DataString() const { return data_; }
  std::string& Data() { return data_; }
  std::string_view View() const { return data_; }

private:
  std::string data_;
  size_t pos_ = 0;
};

enum class TFileMode { fmOpenRead, fmCreate, fmOpenReadWrite };

/// A stream over a file; the file is closed with the object.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& fileName, TFileMode mode);
  /// A stream over a descriptor of its own of the file open at `fd` (which stays the caller's), from
  /// its start, never truncated: a file made beside a destination is written through the descriptor
  /// that made it, its name never opened again. `fileName` names it in messages.
  TFileStream(int fd, const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const char* ClassName() const override { return "TFileStream"; }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  /// Flushes and closes; raises when the data could not be written.
  void Close();
  /// Hands what is buffered to the system; raises when it could not be written.
  void Flush();
  /// The system's error number of the last write that failed; 0 before one.
  int WriteError() const { return WriteError_; }

private:
  [[noreturn]] void FailWrite();
  std::string fileName_;
  std::FILE* file_ = nullptr;
  int WriteError_ = 0;
};

}  // namespace lds
