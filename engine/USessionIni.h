// Reading and writing the keys of session files (INI text): reads ignore letter case of
// sections and keys, writes replace a key in place and keep every other line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lds {

/// One INI file held in memory; `UpdateFile` writes it back atomically.
class TSessionIniFile {
public:
  /// Loads the file when it exists (UTF-8, ANSI or UTF-16 with a mark; CR LF or LF).
  explicit TSessionIniFile(std::string fileName);

  /// Value of the key: blanks trimmed, one pair of enclosing matching quotes removed, cut at
  /// 307200 UTF-16 units; `def` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  /// Decimal or "$"/"0x" hex integer; `def` for anything else.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  /// An integer, non-zero is true; `def` when the text is no integer.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  /// "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);
  /// Writes the lines to a temporary file beside the target and renames it over the target.
  void UpdateFile() const;

  const std::string& FileName() const { return FileName_; }

private:
  int FindSection(std::string_view section) const;  ///< line index of "[section]" or -1
  int FindKey(int sectionLine, std::string_view key) const;
  std::string FileName_;
  std::vector<std::string> Lines_;
};

/// Full path of a file name (relative names are taken from the working folder).
std::string ExpandFileName(const std::string& fileName);
/// Reads a whole file as bytes; raises EInOutError naming the file when it cannot be read.
std::string ReadFileBytes(const std::string& fileName);

}  // namespace lds
