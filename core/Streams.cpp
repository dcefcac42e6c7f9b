// Byte streams: the abstract seekable stream, a memory stream and a file stream.
#include "core/Streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace lds {

// Moves bytes through seekable streams whose reads and writes advance one shared position. The
// base class builds Size, ReadBuffer and CopyFrom on the virtual Read, Write and Seek, so a stream
// that supplies those three has the rest. TMemoryStream keeps a string and pos_, while TFileStream
// leaves buffering and position to a C FILE. A failed file write leaves an error number in
// WriteError_ before raising, and a closed file refuses reads, writes and seeks. Size here goes to
// the end and back, so it moves the stream briefly.
int64_t TStream::Size() {
  int64_t pos = Position();
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  auto* p = static_cast<char*>(buffer);
  while (count > 0) {
    size_t n = Read(p, count);
    if (n == 0) throw EStreamError("Stream read error");
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  std::vector<char> buf(65536);
  int64_t total = 0;
  while (count < 0 || total < count) {
    size_t want = buf.size();
    // The last round asks only for what is left: a count of 100000 takes 65536 bytes, then 34464.
    // A negative count runs until Read gives 0.
    if (count >= 0 && static_cast<uint64_t>(count - total) < want) want = static_cast<size_t>(count - total);
    size_t n = source.Read(buf.data(), want);
    if (n == 0) {
      if (count >= 0) throw EStreamError("Stream read error");
      break;
    }
    Write(buf.data(), n);
    total += static_cast<int64_t>(n);
  }
  return total;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (pos_ >= data_.size()) return 0;
  size_t n = std::min(count, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  if (pos_ == data_.size()) {
    data_.append(static_cast<const char*>(buffer), count);
  } else {
    // A position past the end is legal until a write: with 3 bytes and pos_ at 5, writing 2 first
    // adds two zero bytes, then grows the data to 7.
    if (pos_ > data_.size()) data_.resize(pos_, '\0');
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
  }
  pos_ += count;
  return count;
}

const char* TMemoryStream::DirectView(size_t& available) {
  // The position does not move, and the pointer holds only until data_ next changes.
  available = pos_ < data_.size() ? data_.size() - pos_ : 0;
  return data_.data() + std::min(pos_, data_.size());
}

void TMemoryStream::SetSize(size_t size) {
  data_.resize(size);
  if (pos_ > size) pos_ = size;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(pos_)
                                                    : static_cast<int64_t>(data_.size());
  int64_t target = base + offset;
  if (target < 0) throw EStreamError("Stream seek error");
  pos_ = static_cast<size_t>(target);
  return target;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  const char* m = mode == TFileMode::fmOpenRead ? "rb" : mode == TFileMode::fmCreate ? "w+b" : "r+b";
  file_ = std::fopen(fileName.c_str(), m);
  if (!file_) throw EInOutError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TFileStream::TFileStream(int fd, const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  // The duplicate shares its file offset with fd, so the rewind below moves the caller's
  // descriptor too.
  const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (own >= 0 && ::lseek(own, 0, SEEK_SET) >= 0) file_ = ::fdopen(own, mode == TFileMode::fmOpenRead ? "rb" : "r+b");
  if (!file_) {
    // errno is read before close, which may overwrite it.
    const int err = fd < 0 ? EBADF : errno;
    if (own >= 0) ::close(own);
    throw EInOutError("Cannot open file \"" + fileName + "\". " + std::strerror(err));
  }
}

TFileStream::~TFileStream() {
  // A failed flush goes unreported here, so a writer that must know calls Close first.
  if (file_) std::fclose(file_);
}

void TFileStream::Close() {
  if (!file_) return;
  int rc = std::fclose(file_);
  // fclose gives up the FILE even when it fails; clearing file_ before the throw keeps the
  // destructor from closing it again.
  file_ = nullptr;
  if (rc != 0) {
    WriteError_ = errno ? errno : EIO;
    throw EInOutError("Cannot write file \"" + fileName_ + "\". " + std::strerror(WriteError_));
  }
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (!file_) throw EStreamError("Stream read error");
  size_t n = std::fread(buffer, 1, count, file_);
  if (n < count && std::ferror(file_)) throw EInOutError("Cannot read file \"" + fileName_ + "\"");
  return n;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  if (!file_ || std::fwrite(buffer, 1, count, file_) != count) FailWrite();
  return count;
}

void TFileStream::Flush() {
  if (!file_ || std::fflush(file_) != 0) FailWrite();
}

void TFileStream::FailWrite() {
  WriteError_ = file_ && errno ? errno : EIO;
  throw EInOutError("Cannot write file \"" + fileName_ + "\". " + std::strerror(WriteError_));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!file_) throw EStreamError("Stream seek error");
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  // Asking for the position skips fseeko and leaves the buffer alone. It therefore does not count
  // as the repositioning C requires between a write and a read on the same FILE; SetPosition or
  // Flush does.
  if (!(origin == TSeekOrigin::soCurrent && offset == 0) && fseeko(file_, offset, whence) != 0) {
    // A seek first writes out what the buffer holds: a full disk there is the write's failure, with its reason.
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO) FailWrite();
    throw EStreamError("Stream seek error");
  }
  return ftello(file_);
}

}  // namespace lds
