// Command-line parameters and the run's log file.
#include "ui/shell/UCmdLineProcessor.h"

#include "core/UApp.h"
#include "mongo/UMongoLogonOption.h"

namespace lds {

TCmdLineProcessor::~TCmdLineProcessor() {
  if (Logger && LogAppender) Logger->RemoveAppender(LogAppender.get());
}

bool TCmdLineProcessor::Execute() {
  if (!ParseParams()) return false;
  try {
    return Process();
  } catch (const std::exception& e) {
    Logger->Error(e.what());
    return false;
  }
}

bool TCmdLineProcessor::ParseParams() {
  if (ParamCount() == 0) return false;
  for (int i = 1; i <= ParamCount(); ++i) Params.Add(ParamStr(i));
  LogFile = GetParam("logfile");
  LogAppender = std::make_unique<TFileLogAppender>(LogFile);
  LogAppender->SetInfoLevel();
  Logger = TLog::GetLogger("cmdline");
  Logger->AddAppender(LogAppender.get());
  return true;
}

std::string TCmdLineProcessor::GetParam(const std::string& name) const { return ParamValue(Params, name); }

}  // namespace lds
