// INI files: TIniFile reads and writes (each write replaces the file atomically and keeps every
// other line); TMyIniFile reads values up to 307200 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/StringList.h"
#include "core/SysUtils.h"
#include "core/UFileUtils.h"

namespace lds {

/// A value, key or section name that cannot be written into an INI file.
class EIniFileException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EIniFileException"; }
};

/// One "key=value" line of an INI file.
struct TIniEntry {
  std::string Section;    ///< "" for a line before the first section
  int SectionNumber = 0;  ///< of its section's header among all headers, from 1 (0 before the first)
  std::string Key;
  std::string Value;  ///< as a read gives it (blanks and one pair of enclosing quotes removed), not cut
  int Line = 0;       ///< from 1
};

/// How an option class reads or writes a key.
enum class TIniValueKind { Text, Integer, Boolean };

/// While one lives, the INI reads and writes of its thread touch no file: each notes its section,
/// key, kind and default here, a read gives its default and a write writes nothing. So the keys an
/// option class reads and saves are learnt from its own code.
class TIniKeyRecorder {
public:
  struct TKey {
    std::string Section, Key;
    TIniValueKind Kind = TIniValueKind::Text;
    std::string Default;  ///< the default a read gave; empty for a write
    bool Read = false;
  };
  TIniKeyRecorder();
  ~TIniKeyRecorder();
  TIniKeyRecorder(const TIniKeyRecorder&) = delete;
  TIniKeyRecorder& operator=(const TIniKeyRecorder&) = delete;

  /// The recorder of this thread; null when none lives.
  static TIniKeyRecorder* Active();
  void Note(std::string_view section, std::string_view ident, TIniValueKind kind, std::string_view def, bool read);
  std::vector<TKey> Keys;  ///< in the order noted, a key once for each read or write

private:
  TIniKeyRecorder* Outer;
};

/// While one lives on this thread, the writes of every TIniFile of its file go into one text held
/// here, and reads of that file see it; Commit then replaces the file once (TFileReplace), so a kill
/// or a failure leaves the previous file whole, never half old and half new. Without Commit the file
/// stays as it was.
class TIniFileSave {
public:
  explicit TIniFileSave(std::string fileName);
  ~TIniFileSave();
  TIniFileSave(const TIniFileSave&) = delete;
  TIniFileSave& operator=(const TIniFileSave&) = delete;

  /// Writes the text gathered (the file's own when nothing was written) in place of the file; with
  /// `backupName`, the previous file becomes that backup. `secret`: the file and its backup are
  /// readable by their owner only. Raises EInOutError naming the file.
  void Commit(const std::string& backupName = {}, bool secret = false);
  /// This thread's save of the file; null when none lives.
  static TIniFileSave* Of(const std::string& fileName);

  std::string FileName;
  std::string Bytes;     ///< the text as written so far
  bool Written = false;  ///< a write came: Bytes holds the text
  bool Private = false;  ///< a write asked for a file readable by its owner only

private:
  TIniFileSave* Outer;
};

/// The plain INI file class. Reading: section and key names ignore letter case, the first match
/// wins, blanks around a value and one pair of enclosing matching quotes are removed, values are
/// cut at MaxValueLength characters; CR LF, LF, UTF-8, Windows-1252 and UTF-16 files with a byte
/// order mark are read. Writing: an existing key is replaced in place, a new key goes to the end of
/// its section, a new section to the end of the file; the file keeps its encoding and line ends.
class TIniFile {
public:
  explicit TIniFile(std::string fileName);
  virtual ~TIniFile() = default;

  const std::string& FileName() const { return fileName_; }

  /// The value, or the default when the section or key is missing.
  virtual std::string ReadString(std::string_view section, std::string_view ident, std::string_view def);
  /// The value of a list whose entries may be in quotes: blanks around it go, its quotes stay (a
  /// list of one quoted entry is no value in quotes). A value the writer put in quotes, because it
  /// began and ended with one quote, is unwrapped.
  std::string ReadListString(std::string_view section, std::string_view ident, std::string_view def);
  /// Decimal, "0x" or "$" hexadecimal; the default for anything else.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def);
  /// An integer, non-zero is true; "True" and other texts give the default.
  bool ReadBool(std::string_view section, std::string_view ident, bool def);
  /// "." as decimal separator; the default for an empty or invalid text.
  double ReadFloat(std::string_view section, std::string_view ident, double def);
  /// Key names of the section, in file order.
  void ReadSection(std::string_view section, TStringList& keys);
  /// Section names, in file order.
  void ReadSections(TStringList& sections);
  /// "key=value" entries of the section.
  void ReadSectionValues(std::string_view section, TStringList& values);
  /// Every "key=value" line, in file order, also those a read never reaches (before the first section,
  /// a key given twice, a section given twice).
  std::vector<TIniEntry> ReadEntries();
  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view ident);

  /// Raises EIniFileException for names or values that would break the file's lines, and
  /// EInOutError when the file cannot be written.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);  ///< "1" / "0"
  void WriteFloat(std::string_view section, std::string_view ident, double value);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  /// Writes from now on leave the file readable by its owner only (it holds a secret).
  void SetPrivate() { Private = true; }

protected:
  /// Longest value returned by ReadString, in UTF-16 units.
  virtual size_t MaxValueLength() const { return 2047; }
  std::string ReadValue(std::string_view section, std::string_view ident, std::string_view def);

private:
  enum class TEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };
  struct TDocument {
    std::vector<std::string> Lines;
    std::string LineBreak = "\r\n";
    TEncoding Encoding = TEncoding::Utf8;
  };

  void Refresh();  // re-reads the file when it changed on disk
  TDocument LoadDocument(TFileStamp& stamp) const;
  static TDocument ParseDocument(const std::string& bytes);
  void SaveDocument(const TDocument& doc);
  // Line range of the first section of that name: [header, end); false when absent.
  static bool FindSection(const TDocument& doc, std::string_view section, size_t& header, size_t& end);
  static bool FindKey(const TDocument& doc, size_t begin, size_t end, std::string_view ident, size_t& line);

  std::string fileName_;
  TDocument doc_;
  TFileStamp stamp_;
  bool Private = false;
};

/// TIniFile whose reads return values of up to 307200 characters; every typed read goes through it.
class TMyIniFile : public TIniFile {
public:
  static constexpr size_t MaxLength = 307200;
  using TIniFile::TIniFile;

protected:
  size_t MaxValueLength() const override { return MaxLength; }
};

}  // namespace lds
