// Byte streams of the workbook layers: the abstract stream, a memory stream and a file stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/SysUtils.h"

namespace lds {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

/// A failed stream read, write or seek.
class EStreamError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EStreamError"; }
};

/// Seekable byte stream (the platform stream base class of the workbook layers).
class TStream {
public:
  virtual ~TStream() = default;
  virtual const char* ClassName() const { return "TStream"; }
  /// Reads up to count bytes; returns how many arrived (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  /// Writes all count bytes or raises.
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  /// Reads exactly count bytes or raises "Stream read error".
  void ReadBuffer(void* buffer, size_t count);
  void WriteString(std::string_view s) { Write(s.data(), s.size()); }
  /// Copies count bytes (all the rest when count is negative) from source; returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count = -1);
};

/// Stream over an owned byte string.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}
  const char* ClassName() const override { return "TMemoryStream"; }
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  const std::string& DataString() const { return data_; }
  std::string& Data() { return data_; }
  void Clear() { data_.clear(); pos_ = 0; }

private:
  std::string data_;
  size_t pos_ = 0;
};

enum class TFileMode { fmOpenRead, fmCreate, fmOpenReadWrite };

/// Stream over a file; the file is closed with the object.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const char* ClassName() const override { return "TFileStream"; }
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  /// Flushes and closes; raises when the data could not be written.
  void Close();

private:
  std::string fileName_;
  std::FILE* file_ = nullptr;
};

}  // namespace lds
