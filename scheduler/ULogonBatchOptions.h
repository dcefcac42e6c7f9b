// The batch file of a saved session: stores the logon settings into the session file, then writes a
// shell script that runs the program on the session with a log file.
#pragma once

#include <string>

#include "engine/ULogonOption.h"
#include "scheduler/UBatchOptions.h"

namespace lds {

class TLogonBatchOptions : public TBatchOptions {
public:
  const char* ClassName() const override { return "TLogonBatchOptions"; }

  /// The logon settings first (source, target), then the names: not empty, no line breaks or NUL,
  /// an existing session file with a session extension, log and batch file different from it.
  bool Validate() override;
  /// SaveLogonOptions, then the script (mode 0700, written atomically). Raises on a name that
  /// cannot be written safely and on file errors. Sets WarningText when the script's folder is
  /// writable by other users.
  void WriteBatchFile() override;
  /// "SourceDB" and "TargetDB" sections of the session file; a file holding a password (and its
  /// ".bak") is made readable by its owner only.
  void SaveLogonOptions();

  std::string GetSourceDBType() const;
  std::string GetTargetDBType() const;
  /// The settings as parameters with the password shown as six asterisks.
  std::string GetSourceOptionString() const;
  std::string GetTargetOptionString() const;
  /// The quoted value after the first `password="` becomes "******".
  static std::string MaskPassword(const std::string& text);

  /// The script's text for the current names (absolute paths, every value quoted for the shell).
  std::string BatchFileText() const;

  TLogonOption* SourceLogonOption = nullptr;  ///< not owned
  TLogonOption* TargetLogonOption = nullptr;  ///< not owned
  std::string WarningText;
};

/// The text in single quotes for a POSIX shell ("'" written as '\''); raises on NUL and line breaks.
std::string ShellQuote(const std::string& text);

}  // namespace lds
