// Zip archives over a seekable stream: raw deflate at level 1 when writing, stored and deflated
// entries when reading, with every offset, length and checksum checked.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Streams.h"

namespace lds {

/// A zip archive that is malformed, unsafe or past the format's limits.
class EXLSZipError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EXLSZipError"; }
};

struct TXLSZipLocalHeader {
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = 8;
  uint32_t DosTime = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  std::string Name;  ///< as stored (UTF-8)
  std::string Extra;
  uint64_t DataOffset = 0;  ///< where the entry's data starts in the archive stream
};

struct TXLSZipCentralHeader {
  uint16_t VersionMadeBy = 20;
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = 8;
  uint32_t DosTime = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0x20;
  uint32_t LocalHeaderOffset = 0;
  std::string Name;
  std::string Extra;
  std::string Comment;
};

struct TXLSZipEndRecord {
  uint16_t DiskNumber = 0;
  uint16_t CentralDirDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t EntriesTotal = 0;
  uint32_t CentralDirSize = 0;
  uint32_t CentralDirOffset = 0;
  uint16_t CommentLength = 0;
};

class TXLSZipArchive;
class TXLSZipFile;

/// Raw deflate (level 1) of the bytes written into it, straight into the archive stream, with CRC-32.
class TCompressionStream : public TStream {
public:
  explicit TCompressionStream(TStream& target);
  ~TCompressionStream() override;
  const char* ClassName() const override { return "TCompressionStream"; }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  /// Compresses what is pending and ends the deflate stream.
  void Finish();
  /// Compresses what is pending without ending the stream: what was written so far is complete
  /// raw deflate that a further stream can take over with WriteDeflated.
  void Flush();
  /// Joins `size` bytes of raw deflate read from `source` (ended by a sync flush, referring to nothing
  /// before them) whose input was `inSize` bytes with CRC-32 `crc`; what follows refers to nothing before.
  void WriteDeflated(TStream& source, uint64_t size, uint32_t crc, uint64_t inSize);
  uint32_t Crc32() const { return crc_; }
  uint64_t TotalIn() const { return totalIn_; }

  /// Input is deflated in pieces of this size, each primed with the 32 KiB before it, so that
  /// pieces of a large entry can be compressed on other cores while the next one is written.
  static constexpr size_t ChunkSize = 256 * 1024;

  /// One piece deflated: its bytes, and the CRC-32 and size of its input.
  struct TChunk {
    std::string Bytes;
    uint32_t Crc = 0;
    size_t InSize = 0;
  };

private:
  void Submit(bool last);
  void Drain();
  void Emit(TChunk chunk);
  TStream& target_;
  std::string in_;
  std::string window_;  ///< the last 32 KiB of input handed on, the next piece's dictionary
  std::deque<std::future<TChunk>> pending_;
  size_t inFlight_ = 0;  ///< pieces compressed at once on other threads; 0: all on this one
  uint32_t crc_ = 0;
  uint64_t totalIn_ = 0;
  bool finished_ = false;
};

/// Reads the uncompressed data of one entry; checks size and CRC-32 at its end.
class TXLSZipEntryStream : public TStream {
public:
  explicit TXLSZipEntryStream(const TXLSZipFile& file);
  ~TXLSZipEntryStream() override;
  const char* ClassName() const override { return "TXLSZipEntryStream"; }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

private:
  void Restart();
  [[noreturn]] void Corrupt(const std::string& what) const;
  struct TZState;
  const TXLSZipFile& file_;
  std::unique_ptr<TZState> z_;
  std::string in_;
  size_t inPos_ = 0;
  uint64_t inOffset_ = 0;  // compressed bytes taken so far
  uint64_t outPos_ = 0;
  uint32_t crc_ = 0;
  bool streamEnd_ = false;
};

/// One entry of an archive; reading it returns the uncompressed data.
class TXLSZipFile : public TStream {
public:
  TXLSZipFile(TXLSZipArchive& archive) : archive_(archive) {}
  ~TXLSZipFile() override;
  const char* ClassName() const override { return "TXLSZipFile"; }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return CentralHeader.UncompressedSize; }
  void ExtractToStream(TStream& stream);
  std::unique_ptr<TStream> OpenStream() const;
  const std::string& Name() const { return CentralHeader.Name; }
  TXLSZipArchive& Archive() const { return archive_; }

  TXLSZipCentralHeader CentralHeader;
  TXLSZipLocalHeader LocalHeader;

private:
  TXLSZipArchive& archive_;
  std::unique_ptr<TXLSZipEntryStream> reader_;
};

/// A zip archive opened for reading or writing over a stream it does not own.
class TXLSZipArchive {
public:
  enum class TMode { Closed, Reading, Writing };
  static constexpr uint32_t MaxEntries = 65535;

  TXLSZipArchive() = default;
  virtual ~TXLSZipArchive();
  TXLSZipArchive(const TXLSZipArchive&) = delete;
  TXLSZipArchive& operator=(const TXLSZipArchive&) = delete;
  virtual const char* ClassName() const { return "TXLSZipArchive"; }

  void OpenWrite(TStream& stream);
  /// Writes the whole rest of source as one entry.
  void AddFile(std::string_view name, TStream& source);
  /// Starts a streamed entry; write its bytes into the returned stream and hand it to EndWrite.
  TCompressionStream* BeginWrite(std::string_view name);
  void EndWrite(TCompressionStream* stream);
  void Close();
  void OpenRead(TStream& stream);
  int IndexOf(std::string_view name) const;
  int Count() const { return static_cast<int>(files_.size()); }
  TXLSZipFile& GetItems(int index) const { return *files_.at(static_cast<size_t>(index)); }
  TMode Mode() const { return mode_; }
  TStream& Stream() const { return *stream_; }
  uint64_t StreamSize() const { return streamSize_; }
  const TXLSZipEndRecord& EndRecord() const { return end_; }

  /// Zip form of a name to add: "/" separators, no drive or share prefix; refuses unsafe names.
  static std::string NormalizeName(std::string_view name);
  /// Whether a stored name is safe: not empty, no "..", no leading "/" or drive letter.
  static bool IsSafeName(std::string_view name);

private:
  TXLSZipFile& NewEntry(std::string_view name, uint16_t method);
  void WriteLocalHeader(const TXLSZipFile& f);
  void CheckLimits(uint64_t value, const std::string& name) const;
  void ReadDirectory(uint64_t endPos);
  void RebuildDirectory();
  void ReadLocalHeader(TXLSZipFile& f);
  void AddIndex(const std::string& name, int index);

  TStream* stream_ = nullptr;
  TMode mode_ = TMode::Closed;
  TXLSZipEndRecord end_;
  uint64_t nextOffset_ = 0;
  uint64_t streamSize_ = 0;
  std::vector<std::unique_ptr<TXLSZipFile>> files_;
  std::unordered_map<std::string, int> index_;  // lower-case name -> first entry
  std::unique_ptr<TCompressionStream> active_;
  TXLSZipFile* activeFile_ = nullptr;
  uint64_t activeDataStart_ = 0;
};

}  // namespace lds
