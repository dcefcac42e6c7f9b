// Record writer base, file writer and flat file writer.
#include "engine/UDataWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "core/UConvertUtils.h"
#include "core/UFileUtils.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

enum class TTextEncoding { Ansi, Utf8, Utf16BE, Utf16LE };

constexpr const char* kEncodingNames[] = {"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode", "Unicode Big Endian"};

// Names reach here checked; letter case is ignored all the same.
TTextEncoding EncodingOf(const std::string& name) {
  if (SameText(name, "ANSI")) return TTextEncoding::Ansi;
  if (SameText(name, "UTF-8") || SameText(name, "UTF-8 + BOM")) return TTextEncoding::Utf8;
  if (SameText(name, "Unicode Big Endian")) return TTextEncoding::Utf16BE;
  return TTextEncoding::Utf16LE;
}

}  // namespace

std::string CheckedEncodingName(const std::string& name) {
  if (name.empty()) return name;
  for (const char* known : kEncodingNames)
    if (SameText(name, known)) return known;
  std::string accepted;
  for (const char* known : kEncodingNames) accepted += std::string(accepted.empty() ? "" : ", ") + "\"" + known + "\"";
  throw EConvertError("Unknown encoding \"" + name + "\"; the encodings are " + accepted);
}

std::string EncodingPreamble(const std::string& encoding) {
  if (SameText(encoding, "UTF-8 + BOM")) return "\xEF\xBB\xBF";
  if (SameText(encoding, "Unicode")) return "\xFF\xFE";
  if (SameText(encoding, "Unicode Big Endian")) return "\xFE\xFF";
  return "";
}

std::string EncodeText(const std::string& encoding, std::string_view text) {
  switch (EncodingOf(encoding)) {
    case TTextEncoding::Ansi: return Utf8ToAnsi(text);
    case TTextEncoding::Utf8: return std::string(text);
    case TTextEncoding::Utf16BE: return Utf8ToUtf16BEBytes(text);
    case TTextEncoding::Utf16LE: break;
  }
  return Utf8ToUtf16LEBytes(text);
}

std::string TDataWriter::Describe() const {
  return std::string("DataWriter class ") + ClassName() + "\r\n Desc: " + GetDesc();
}

void TFileWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TableName = tableStruct.TableName;
  FieldNames.Assign(tableStruct.ColumnNames);
  FieldTypes.clear();
  for (const auto& [name, type] : tableStruct.FieldTypes)
    if (!name.empty()) FieldTypes[name] = type;
  TypesFromSource = !tableStruct.SourceTypes.empty();
}

void TFileWriter::SetFieldNames(const TStringList& names) { FieldNames.Assign(names); }

void TFileWriter::SetFileName(const std::string& name) {
  FileNameTemplate = name;
  // A relative name is taken from the working folder; the full path is what the log shows.
  FileName = ExpandFileName(ExpandDateMacros(name));
}

void TFileWriter::ForceFileDir() const {
  std::string dir = std::filesystem::path(FileName).parent_path().string();
  if (!dir.empty()) CreateDirChain(dir);
}

TFlatFileWriter::~TFlatFileWriter() {
  if (Stream) {
    try {
      FlushPending();
    } catch (...) {
      // Destruction after a failure: the error was already reported by AfterWork or the caller.
    }
    CloseStream();
  }
}

void TFlatFileWriter::OpenFile() {
  CloseStream();
  PendingSize = RecordEnd = 0;
  Pieces.clear();
  BytesWritten = RecordsWritten = 0;
  RecordsCounted = false;
  FailedWrite.clear();
  ForceFileDir();
  std::error_code ec;
  // A folder of the target's name is the user's data, never a file to move aside.
  if (std::filesystem::is_directory(FileName, ec))
    throw EInOutError("Cannot create file \"" + FileName + "\". It is a folder");
  if (std::filesystem::exists(FileName, ec)) {
    std::string bak = FileName + ".bak";
    std::filesystem::rename(FileName, bak, ec);
    if (ec)
      throw EInOutError("Can not move the existing file \"" + FileName + "\" to \"" + bak + "\": " + ec.message());
  }
  Stream = std::fopen(FileName.c_str(), "wb");
  if (!Stream) throw EInOutError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
  // Text is buffered here already; unbuffered, a failed write tells exactly what reached the file.
  std::setvbuf(Stream, nullptr, _IONBF, 0);
  std::string bom = EncodingPreamble(Encoding);
  if (!bom.empty() && std::fwrite(bom.data(), 1, bom.size(), Stream) != bom.size()) FailWrite(errno);
  BytesWritten = static_cast<long long>(bom.size());
}

void TFlatFileWriter::GrowPending(size_t n) {
  // Grows geometrically; only the new room is cleared, once.
  size_t want = std::max({RecordEnd + n, Pending.size() * 2, kFlushSize + (kFlushSize >> 2)});
  Pending.resize(want);
}

void TFlatFileWriter::WriteText(std::string_view text) {
  size_t n = text.size();
  size_t open = RecordEnd - PendingSize;
  RecordRoom(n);
  char* at = Pending.data() + PendingSize;
  if (open) std::memmove(at + n, at, open);
  if (n) std::memcpy(at, text.data(), n);
  PendingSize += n;
  RecordEnd += n;
  MarkPieceEnd(false);
  if (PendingSize >= kFlushSize) FlushPending();
}

void TFlatFileWriter::Flush() { FlushPending(); }

void TFlatFileWriter::FlushPending() {
  if (!FailedWrite.empty()) {
    PendingSize = RecordEnd = 0;
    Pieces.clear();
    throw EFileWriteError(FailedWrite);
  }
  if (PendingSize == 0) return;
  if (!Stream) throw EInOutError("File \"" + FileName + "\" is not open");
  std::string_view finished(Pending.data(), PendingSize);
  std::string encoded;
  std::string_view bytes = finished;
  if (EncodingOf(Encoding) != TTextEncoding::Utf8) {
    encoded = EncodeText(Encoding, finished);
    bytes = encoded;
  }
  errno = 0;
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), Stream);
  if (n != bytes.size()) {
    int error = errno;
    KeepWholePieces(finished);
    FailWrite(error);
  }
  BytesWritten += static_cast<long long>(n);
  for (const TPiece& piece : Pieces) RecordsWritten += piece.IsRecord ? 1 : 0;
  Pieces.clear();
  // An open record moves to the front of the buffer.
  size_t open = RecordEnd - PendingSize;
  if (open) std::memmove(Pending.data(), Pending.data() + PendingSize, open);
  PendingSize = 0;
  RecordEnd = open;
}

void TFlatFileWriter::KeepWholePieces(std::string_view finished) {
  // What reached the file of the failed text goes, then the pieces go again one at a time until
  // one does not fit: the file ends after a whole record, never inside one.
  std::clearerr(Stream);
  int fd = fileno(Stream);
  if (::ftruncate(fd, BytesWritten) != 0 || std::fseek(Stream, BytesWritten, SEEK_SET) != 0) return;
  size_t start = 0;
  for (const TPiece& piece : Pieces) {
    std::string_view text = finished.substr(start, piece.End - start);
    std::string bytes = EncodeText(Encoding, text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), Stream) != bytes.size()) break;
    BytesWritten += static_cast<long long>(bytes.size());
    RecordsWritten += piece.IsRecord ? 1 : 0;
    start = piece.End;
  }
  std::clearerr(Stream);
  if (::ftruncate(fd, BytesWritten) == 0) std::fseek(Stream, BytesWritten, SEEK_SET);
}

void TFlatFileWriter::FailWrite(int error) {
  FailedWrite = "Can not write file \"" + FileName + "\": " + std::strerror(error ? error : EIO);
  if (RecordsCounted) FailedWrite += " (" + std::to_string(RecordsWritten) + " records reached the file)";
  PendingSize = RecordEnd = 0;
  Pieces.clear();
  throw EFileWriteError(FailedWrite);
}

void TFlatFileWriter::CloseStream() noexcept {
  if (Stream) std::fclose(Stream);
  Stream = nullptr;
}

void TFlatFileWriter::AfterWork() {
  if (!Stream) return;
  try {
    FlushPending();
  } catch (...) {
    CloseStream();
    throw;
  }
  std::FILE* f = Stream;
  Stream = nullptr;
  if (std::fclose(f) != 0) throw EInOutError("Can not close file \"" + FileName + "\": " + std::strerror(errno));
}

}  // namespace lds
