// The engine's view of a destination: the record writer, the file writer (field names, types,
// encoding, file name markers) and the flat file writer (backup, byte order mark, buffered text).
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/StringList.h"
#include "core/URttiUtil.h"
#include "engine/UTableStruct.h"

namespace lds {

/// Receives records column by column between BeforeWork and AfterWork.
class TDataWriter : public TObject {
public:
  const char* ClassName() const override { return "TDataWriter"; }

  virtual const TStringList& GetFieldNames() const = 0;
  virtual void BeforeWork() {}
  virtual void AfterWork() {}
  virtual void BeginRecord() {}
  virtual void SetValue(int /*column*/, const std::string& /*text*/) {}
  virtual void Write() {}
  virtual std::string GetDesc() const { return ""; }
  virtual bool NeedInitBySourceTableStruct() const { return true; }
  virtual void InitBySourceTableStruct(const TTableStruct& /*tableStruct*/) {}
  virtual bool NeedReadSourceSample() const { return false; }
  virtual void ReadSourceSample(const TSampleRows& /*rows*/) {}

  std::string Describe() const;
  int GetFieldCount() const { return GetFieldNames().Count(); }
};

/// What every file destination shares.
class TFileWriter : public TDataWriter {
public:
  const char* ClassName() const override { return "TFileWriter"; }

  const TStringList& GetFieldNames() const override { return FieldNames; }
  std::string GetDesc() const override { return "To File: " + FileName; }
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;

  virtual void SetFieldNames(const TStringList& names);
  void SetEncoding(const std::string& name) { Encoding = name; }
  /// Keeps the template and replaces its date markers with the time of this call.
  void SetFileName(const std::string& name);
  /// Creates the missing folders of FileName; failures show when the file is opened.
  void ForceFileDir() const;

  std::string TableName;
  std::map<std::string, TFieldType> FieldTypes;
  std::string Encoding;
  std::string FileNameTemplate;
  std::string FileName;
  TStringList FieldNames;
};

/// A text file in one of the five encodings, written through a buffer.
class TFlatFileWriter : public TFileWriter {
public:
  ~TFlatFileWriter() override;
  const char* ClassName() const override { return "TFlatFileWriter"; }

  /// Moves an existing target to ".bak", creates (truncates) the file, writes the byte order mark.
  void OpenFile();
  /// Appends UTF-8 text; it reaches the file in the chosen encoding.
  void WriteText(std::string_view text) {
    Pending.append(text);
    if (Pending.size() >= kFlushSize) FlushPending();
  }
  /// Writes what is buffered and closes the file; raises when either fails.
  void AfterWork() override;
  bool IsOpen() const { return Stream != nullptr; }

protected:
  static constexpr size_t kFlushSize = 1 << 18;
  void FlushPending();
  void CloseStream() noexcept;

  std::FILE* Stream = nullptr;
  std::string Pending;  ///< UTF-8 text not yet written
  /// Set by a failed write: the file now misses text, so every later flush and AfterWork fail too.
  std::string FailedWrite;
  std::string Encoded;  ///< scratch for the converted bytes
};

/// The byte order mark of an encoding name ("" for none).
std::string EncodingPreamble(const std::string& encoding);
/// The bytes of UTF-8 text in an encoding: "ANSI" Windows-1252, "UTF-8..." as is,
/// "Unicode Big Endian" UTF-16BE, anything else UTF-16LE.
std::string EncodeText(const std::string& encoding, std::string_view text);

}  // namespace lds
