// A batch-file request: the session, log and batch file names, and the checks every batch file needs.
#pragma once

#include <string>

namespace lds {

class TBatchOptions {
public:
  TBatchOptions() = default;
  virtual ~TBatchOptions() = default;
  virtual const char* ClassName() const { return "TBatchOptions"; }

  /// The three names must not be empty (session, log, batch in this order); false with ErrorText.
  virtual bool Validate();
  /// Writes the batch file; callers validate first.
  virtual void WriteBatchFile() = 0;
  /// The full path of the program the batch file starts (ProgramFile when set).
  std::string GetExeName() const;

  std::string FileKind = "session";
  std::string SessionFile;
  std::string LogFile;
  std::string BatchFile;
  std::string ErrorText;
  /// Program to start instead of the running one (empty: the running program).
  std::string ProgramFile;
};

}  // namespace lds
