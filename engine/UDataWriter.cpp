// Record writer base, file writer and flat file writer.
#include "engine/UDataWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/UConvertUtils.h"
#include "core/UFileUtils.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

enum class TTextEncoding { Ansi, Utf8, Utf16BE, Utf16LE };

TTextEncoding EncodingOf(const std::string& name) {
  if (name == "ANSI") return TTextEncoding::Ansi;
  if (name.find("UTF-8") != std::string::npos) return TTextEncoding::Utf8;
  if (name == "Unicode Big Endian") return TTextEncoding::Utf16BE;
  return TTextEncoding::Utf16LE;
}

}  // namespace

std::string EncodingPreamble(const std::string& encoding) {
  if (encoding == "UTF-8 + BOM") return "\xEF\xBB\xBF";
  if (encoding == "Unicode") return "\xFF\xFE";
  if (encoding == "Unicode Big Endian") return "\xFE\xFF";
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
}

void TFileWriter::SetFieldNames(const TStringList& names) { FieldNames.Assign(names); }

void TFileWriter::SetFileName(const std::string& name) {
  FileNameTemplate = name;
  FileName = ExpandDateMacros(name);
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
  std::string bom = EncodingPreamble(Encoding);
  if (!bom.empty() && std::fwrite(bom.data(), 1, bom.size(), Stream) != bom.size())
    throw EInOutError("Can not write file \"" + FileName + "\": " + std::strerror(errno));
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
  if (PendingSize >= kFlushSize) FlushPending();
}

void TFlatFileWriter::FlushPending() {
  if (!FailedWrite.empty()) {
    PendingSize = RecordEnd = 0;
    throw EInOutError(FailedWrite);
  }
  if (PendingSize == 0) return;
  if (!Stream) throw EInOutError("File \"" + FileName + "\" is not open");
  std::string_view text(Pending.data(), PendingSize);
  std::string encoded;
  if (EncodingOf(Encoding) != TTextEncoding::Utf8) {
    encoded = EncodeText(Encoding, text);
    text = encoded;
  }
  size_t n = std::fwrite(text.data(), 1, text.size(), Stream);
  // An open record moves to the front of the buffer.
  size_t open = RecordEnd - PendingSize;
  if (open) std::memmove(Pending.data(), Pending.data() + PendingSize, open);
  PendingSize = 0;
  RecordEnd = open;
  if (n != text.size()) {
    FailedWrite = "Can not write file \"" + FileName + "\": " + std::strerror(errno);
    throw EInOutError(FailedWrite);
  }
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
