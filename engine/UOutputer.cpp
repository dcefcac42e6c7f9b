// Outputers.
#include "engine/UOutputer.h"

#include <cerrno>
#include <cstring>

#include "core/UConvertUtils.h"
#include "core/ULog.h"

namespace lds {

// Appends report lines to a log file and routes a converter's status events to the outputer's
// handlers. Each call still tries the append, but LogFailure keeps only the first refusal, so it
// marks where the gap began.
void TOutputer::Output(const std::string& text) {
  if (LogFile.empty() || AppendLogLine(LogFile, text) || !LogFailure.empty()) return;
  // Copied at once, as the string building below may change errno; 0 is reported as EIO.
  const int error = errno;
  LogFailure = "The log file \"" + LogFile + "\" takes no further line (" + std::strerror(error ? error : EIO) +
               "); the lines from \"" + text.substr(0, text.find_first_of("\r\n")) + "\" on are missing from it";
}

void TConvertOutputer::Init() {
  // The handlers capture this, so Status must be set before Init and must not fire them after this
  // object is gone.
  Status->OnError = [this](TConvertStatus& s) { OnError(s); };
  Status->OnMessage = [this](TConvertStatus& s) { OnMessage(s); };
  Status->OnStart = [this](TConvertStatus& s) { OnStart(s); };
  Status->OnEnd = [this](TConvertStatus& s) { OnEnd(s); };
  Status->OnProgress = [this](TConvertStatus& s) { OnProgress(s); };
}

void TLogConvertOutputer::OnEnd(TConvertStatus& status) {
  std::string text =
      std::to_string(status.RowsConverted) + " records" + "    Elapsed: " + MillisecondsToTimeText(status.GetElapsed());
  if (status.ErrorCount > 0) text += ".  " + std::to_string(status.ErrorCount) + " rows can not convert.";
  // The descriptions are written as a pair or not at all.
  if (!status.SourceDesc.empty() && !status.DestDesc.empty()) {
    Output(status.SourceDesc);
    Output(status.DestDesc);
  }
  Output(text);
}

}  // namespace lds
