// Byte streams that stand in for COM streams: an abstract stream and an in-memory one.
#include "mongo/UMemoryStream.h"

#include <cstring>

namespace lds {

// Keeps a stream's bytes in one growing string together with a single position that reading,
// writing and seeking share. Seeking may leave the position past the end; reads there give 0, and
// the next non-empty write first fills the gap with zero bytes. The view handed out for parsing in
// place doesn't move the position, and its pointer holds only until the buffer next changes.
size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (pos_ >= data_.size()) return 0;
  const size_t n = std::min(count, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  if (pos_ > data_.size()) data_.resize(pos_);
  if (pos_ == data_.size()) {
    data_.append(static_cast<const char*>(buffer), count);
  } else {
    // With 10 bytes held, position 8 and 5 bytes to write, the buffer grows to 13 and bytes 8 to
    // 12 are then overwritten.
    if (count > data_.size() - pos_) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
  }
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = static_cast<int64_t>(pos_);
  if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(data_.size());
  const int64_t p = base + offset;
  pos_ = p < 0 ? 0 : static_cast<size_t>(p);
  return static_cast<int64_t>(pos_);
}

const char* TMemoryStream::DirectView(size_t& available) {
  available = pos_ < data_.size() ? data_.size() - pos_ : 0;
  return data_.data() + std::min(pos_, data_.size());
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::SetSize(size_t size) {
  data_.resize(size);
  if (pos_ > size) pos_ = size;
}

}  // namespace lds
