// Little-endian integers in byte buffers: the one checked reader and writer of every binary format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/SysUtils.h"

namespace lds {

/// A read or write that falls outside its byte range; the message names the range, the offset and the length.
class EByteRangeError : public Exception {
public:
  EByteRangeError(const std::string& message, size_t offset) : Exception(message), Offset(offset) {}
  const char* ClassName() const override { return "EByteRangeError"; }
  size_t Offset;
};

/// Whether `length` bytes at `offset` lie inside `size` bytes; never computes offset + length, which can wrap.
constexpr bool FitsIn(size_t size, size_t offset, size_t length) { return offset <= size && length <= size - offset; }

// Loads and stores of a range the caller has checked (FitsIn, TByteReader::Need).
inline uint16_t LoadLE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint16_t(b[0] | b[1] << 8);
}
inline uint32_t LoadLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint64_t LoadLE64(const void* p) {
  return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(static_cast<const uint8_t*>(p) + 4)) << 32;
}
inline double LoadLEDouble(const void* p) {
  uint64_t bits = LoadLE64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline void StoreLE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v), b[1] = uint8_t(v >> 8);
}
inline void StoreLE32(void* p, uint32_t v) {
  StoreLE16(p, uint16_t(v));
  StoreLE16(static_cast<uint8_t*>(p) + 2, uint16_t(v >> 16));
}
inline void StoreLE64(void* p, uint64_t v) {
  StoreLE32(p, uint32_t(v));
  StoreLE32(static_cast<uint8_t*>(p) + 4, uint32_t(v >> 32));
}
inline void StoreLEDouble(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  StoreLE64(p, bits);
}

/// Appends little-endian values to a byte string.
inline void AppendLE16(std::string& s, uint16_t v) {
  char b[2];
  StoreLE16(b, v);
  s.append(b, 2);
}
inline void AppendLE32(std::string& s, uint32_t v) {
  char b[4];
  StoreLE32(b, v);
  s.append(b, 4);
}
inline void AppendLE64(std::string& s, uint64_t v) {
  char b[8];
  StoreLE64(b, v);
  s.append(b, 8);
}

/// Checked little-endian reads at offsets of a byte range it does not own. A read outside the range calls
/// the failure handler, which must throw (by default EByteRangeError naming the range, offset and length).
class TByteReader {
public:
  using TFail = void (*)(const TByteReader& reader, size_t offset, size_t length);

  TByteReader(std::string_view bytes, const char* what = "data", TFail fail = nullptr)
      : p_(bytes.data()), size_(bytes.size()), what_(what), fail_(fail) {}
  TByteReader(const void* data, size_t size, const char* what = "data", TFail fail = nullptr)
      : TByteReader(std::string_view(static_cast<const char*>(data), size), what, fail) {}

  size_t Size() const { return size_; }
  const char* What() const { return what_; }
  const char* Data() const { return p_; }
  bool Has(size_t offset, size_t length) const { return FitsIn(size_, offset, length); }
  void Need(size_t offset, size_t length) const {
    if (!Has(offset, length)) Fail(offset, length);
  }

  uint8_t U8(size_t off) const { return Need(off, 1), uint8_t(p_[off]); }
  uint16_t U16(size_t off) const { return Need(off, 2), LoadLE16(p_ + off); }
  uint32_t U32(size_t off) const { return Need(off, 4), LoadLE32(p_ + off); }
  uint64_t U64(size_t off) const { return Need(off, 8), LoadLE64(p_ + off); }
  int32_t I32(size_t off) const { return int32_t(U32(off)); }
  int64_t I64(size_t off) const { return int64_t(U64(off)); }
  double F64(size_t off) const { return Need(off, 8), LoadLEDouble(p_ + off); }
  std::string_view Bytes(size_t off, size_t count) const { return Need(off, count), std::string_view(p_ + off, count); }

private:
  [[noreturn]] void Fail(size_t offset, size_t length) const {
    if (fail_) fail_(*this, offset, length);
    throw EByteRangeError(
        Format("%s of %zu bytes ends before byte %zu (%zu bytes wanted)", what_, size_, offset, length), offset);
  }

  const char* p_;
  size_t size_;
  const char* what_;
  TFail fail_;
};

/// Checked little-endian reads at an offset of a byte string.
inline uint16_t ReadLE16(std::string_view s, size_t off) { return TByteReader(s).U16(off); }
inline uint32_t ReadLE32(std::string_view s, size_t off) { return TByteReader(s).U32(off); }
inline uint64_t ReadLE64(std::string_view s, size_t off) { return TByteReader(s).U64(off); }
inline double ReadLEDouble(std::string_view s, size_t off) { return TByteReader(s).F64(off); }

/// Checked little-endian writes at offsets of a byte string that already holds the range written.
inline void PutLE16(std::string& s, size_t off, uint16_t v) {
  if (!FitsIn(s.size(), off, 2)) TByteReader(s, "buffer").Need(off, 2);
  StoreLE16(s.data() + off, v);
}
inline void PutLE32(std::string& s, size_t off, uint32_t v) {
  if (!FitsIn(s.size(), off, 4)) TByteReader(s, "buffer").Need(off, 4);
  StoreLE32(s.data() + off, v);
}
inline void PutLE64(std::string& s, size_t off, uint64_t v) {
  if (!FitsIn(s.size(), off, 8)) TByteReader(s, "buffer").Need(off, 8);
  StoreLE64(s.data() + off, v);
}
inline void PutLEDouble(std::string& s, size_t off, double v) {
  if (!FitsIn(s.size(), off, 8)) TByteReader(s, "buffer").Need(off, 8);
  StoreLEDouble(s.data() + off, v);
}

}  // namespace lds
