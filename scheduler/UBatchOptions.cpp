// Batch-file request base.
#include "scheduler/UBatchOptions.h"

#include "core/UFileUtils.h"

namespace lds {

// Checks a batch request's three file names in turn, stopping at the first empty one with its
// message in ErrorText, and picks ProgramFile or else the running program.
bool TBatchOptions::Validate() {
  if (SessionFile.empty()) {
    ErrorText = "Please enter session file name.";
    return false;
  }
  if (LogFile.empty()) {
    ErrorText = "Please enter log file name.";
    return false;
  }
  if (BatchFile.empty()) {
    ErrorText = "Please enter batch file name.";
    return false;
  }
  return true;
}

std::string TBatchOptions::GetExeName() const { return ProgramFile.empty() ? lds::GetExeName() : ProgramFile; }

}  // namespace lds
