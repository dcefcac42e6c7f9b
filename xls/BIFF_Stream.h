// BIFF record stream of an XLS workbook: the workbook stream inside a compound file, or a plain file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Streams.h"
#include "xls/BIFF_RecordIds.h"
#include "xls/CompoundFile.h"
#include "workbook/XLSUtils.h"
#include "workbook/XlUtils.h"

namespace lds {

/// The storages and streams of a read file other than its workbook stream, carried into the next write.
class TExtraObjects {
public:
  const char* ClassName() const { return "TExtraObjects"; }
  bool IsEmpty() const { return !storage_; }
  /// The kept compound file (nullptr when empty).
  const TCompoundFile* Storage() const { return storage_.get(); }
  void SetStorage(std::unique_ptr<TCompoundFile> storage) { storage_ = std::move(storage); }
  void Clear() { storage_.reset(); }

private:
  std::unique_ptr<TCompoundFile> storage_;
};

/// The most data bytes one BIFF8 record carries.
constexpr uint32_t MAXRECSZ_97 = 8224;

/// Reads and writes BIFF records of one workbook; records of a write reach the file only on Close.
class TXLSStream {
public:
  explicit TXLSStream(void* vbaHolder = nullptr);
  ~TXLSStream();
  TXLSStream(const TXLSStream&) = delete;
  TXLSStream& operator=(const TXLSStream&) = delete;
  const char* ClassName() const { return "TXLSStream"; }

  TStream* TargetStream = nullptr;        ///< receives the finished file on Close (nullptr: the named file)
  TStream* SourceStream = nullptr;        ///< holds the file to read (nullptr: the named file)
  TExtraObjects* ExtraObjects = nullptr;  ///< not owned
  bool SaveVBA = false;
  bool Encrypted = false;

  /// Opens a workbook for reading; returns its version (xvNone for a plain file without a BOF).
  TExcelVersion OpenRead(const std::string& fileName);
  /// Prepares an empty workbook stream for writing the given version.
  void OpenWrite(const std::string& fileName, TExcelVersion version);
  /// Writing into memory only, without a compound file (version 6).
  void OpenWriteMemory();
  /// Room for a workbook stream of about that many bytes, so that a long write does not copy it as it grows.
  void Reserve(size_t bytes) { data_.Reserve(bytes); }
  /// Ends reading or writing; a write is stored in the file or the target stream here.
  void Close();
  /// Drops an unfinished write: nothing reaches the target.
  void Abandon();

  TExcelVersion Version() const { return version_; }
  /// Size of the workbook stream when opened for reading.
  int64_t StreamSize() const { return streamSize_; }
  /// The bytes written so far (memory writing).
  const std::string& MemoryData() const { return data_.DataString(); }

  // Reading
  int ReadHeader(uint16_t& id, uint16_t& size);
  size_t Read(void* buffer, size_t count);
  size_t ReadUnencrypted(void* buffer, size_t count);
  uint16_t PeekRecordId();
  uint16_t PeekRecordSize();
  void BeginContinueRead();
  void EndContinueRead();
  void ResetContinuePos();
  int64_t Position();
  int64_t Seek(int64_t offset, TSeekOrigin origin);

  // Writing
  void WriteHeader(uint16_t id, uint16_t size);
  void WriteData(const void* buffer, size_t count);
  void WriteByte(uint8_t value);
  void WriteWord(uint16_t value);
  void WriteDWord(uint32_t value);
  void WriteWordRecord(uint16_t id, uint16_t value);
  void WriteRecordContinued(uint16_t id, const void* data, size_t count);
  void BeginSplit(int32_t size);
  void EndSplit();
  /// A string held as bytes (flag byte, then characters) with a 16-bit character count.
  void WriteByteString16(const std::string& bytes);
  /// The same with an 8-bit character count.
  void WriteByteString8(const std::string& bytes);
  void WriteWideString(const std::string& text, bool withCount);
  void WriteFourWords(const uint16_t (&words)[4]);
  void WriteDrawingHeader(uint16_t version, uint16_t instance, uint16_t type, uint32_t length);

private:
  enum class TMode { Closed, ReadMode, WriteCompound, WritePlain, WriteMemory };
  void WriteByteString(const std::string& bytes, bool wide16);
  size_t ReadPiece(void* buffer, size_t count);

  TMode mode_ = TMode::Closed;
  std::string fileName_;
  TMemoryStream data_;  // the workbook stream (or the whole plain file)
  void* vbaHolder_;
  TExcelVersion version_ = xvNone;
  int64_t streamSize_ = 0;
  uint32_t bytesWritten_ = 0;
  int64_t headerPos_ = -1;
  int32_t splitSize_ = -1;
  uint32_t pieceSize_ = 0;  // data size of the record being read (its real size)
  uint32_t piecePos_ = 0;
  bool continueActive_ = false;
};

/// The number an RK value (30-bit integer or high bits of a double, maybe divided by 100) stands for.
double RKToDouble(uint32_t rk);

/// Refuses an encrypted workbook by its FILEPASS data, as decryption is not built: error 1002 for an
/// encryption type other than RC4, else 1003 without a password and 1004 with one (it cannot be verified).
void RefuseFILEPASS(std::string_view data, bool havePassword, TXLSErrorManager& errors);

}  // namespace lds
