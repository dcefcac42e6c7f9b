// The zip back end through which the package layer does all its zip work.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "package/XLSZip.h"

namespace lds {

/// Read stream over one entry; its size is the entry's uncompressed size.
class TXLSOwnerStream : public TStream {
public:
  explicit TXLSOwnerStream(const TXLSZipFile& file) : inner_(file.OpenStream()) {}
  const char* ClassName() const override { return "TXLSOwnerStream"; }
  size_t Read(void* buffer, size_t count) override { return inner_->Read(buffer, count); }
  size_t Write(const void*, size_t) override { throw EXLSZipError("Not implemented, write"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }
  int64_t Size() override { return inner_->Size(); }

private:
  std::unique_ptr<TStream> inner_;
};

/// Abstract zip back end of the package layer.
class TXLSZipArchiveIntf {
public:
  virtual ~TXLSZipArchiveIntf() = default;
  virtual const char* ClassName() const { return "TXLSZipArchiveIntf"; }
  virtual int Count() = 0;
  virtual void OpenRead(TStream& stream) = 0;
  virtual int IndexOf(std::string_view name) = 0;
  /// "Can not find file %s in ZIP" when absent.
  virtual std::unique_ptr<TStream> OpenFile(std::string_view name) = 0;
  virtual TStream* BeginWriteFile(std::string_view fullName) = 0;
  virtual TStream* BeginWriteFile(std::string_view folder, std::string_view name) = 0;
  virtual void EndWriteFile(TStream* stream) = 0;
  virtual void WriteFile(std::string_view fullName, TStream& stream) = 0;
  virtual void WriteFile(std::string_view folder, std::string_view name, TStream& stream) = 0;
  virtual void OpenWrite(TStream& stream) = 0;
  virtual void Close() = 0;
  /// Uncompressed size of an entry, -1 when absent.
  virtual int64_t FileSize(std::string_view name) = 0;
};

/// The back end over TXLSZipArchive.
class TXLSZipArchiveIntfXLS : public TXLSZipArchiveIntf {
public:
  const char* ClassName() const override { return "TXLSZipArchiveIntfXLS"; }
  int Count() override { return archive_.Count(); }
  void OpenRead(TStream& stream) override { archive_.OpenRead(stream); }
  int IndexOf(std::string_view name) override { return archive_.IndexOf(name); }
  std::unique_ptr<TStream> OpenFile(std::string_view name) override;
  TStream* BeginWriteFile(std::string_view fullName) override;
  TStream* BeginWriteFile(std::string_view folder, std::string_view name) override;
  void EndWriteFile(TStream* stream) override;
  void WriteFile(std::string_view fullName, TStream& stream) override;
  void WriteFile(std::string_view folder, std::string_view name, TStream& stream) override;
  void OpenWrite(TStream& stream) override { archive_.OpenWrite(stream); }
  void Close() override { archive_.Close(); }
  int64_t FileSize(std::string_view name) override;
  TXLSZipArchive& Archive() { return archive_; }

  /// Folder and name joined with one "/" (one trailing "/" of the folder, one leading of the name dropped).
  static std::string JoinName(std::string_view folder, std::string_view name);
  static void SplitName(std::string_view fullName, std::string& folder, std::string& name);

private:
  TXLSZipArchive archive_;
};

}  // namespace lds
