// Command-line run of a MongoDB session file.
#include "ui/shell/UMongoConvertCmdLineProcessor.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/UStringUtils.h"
#include "ui/shell/UConvertSessionCmdHandler.h"

namespace lds {

bool TMongoConvertCmdLineProcessor::Process() {
  SessionFile = GetParam("session");
  bool logon = Logon();
  if (logon && !SessionFile.empty()) RunSessionFile();
  return logon;
}

bool TMongoConvertCmdLineProcessor::LogonSide(TMongoObjectFactory& factory, bool withParams, const char* section,
                                              const char* side) {
  if (withParams) return factory.GetLogon()->LogonFromParams(Params);
  if (SessionHasSection(section)) return factory.GetLogon()->LogonFromIni(SessionFile, section);
  Logger->Error(std::string("Can not logon ") + side + " DB, no cmd params, no ini values.");
  return false;
}

bool TMongoConvertCmdLineProcessor::Logon() {
  if (!SourceObjectFactory && !TargetObjectFactory) return true;
  bool result = false;
  bool sourceDone = false;
  try {
    bool withParams = HasLogonParams();
    if (SourceObjectFactory) {
      result = LogonSide(*SourceObjectFactory, withParams, "SourceDB", "Source");
      if (!result) return false;
      sourceDone = true;
    }
    if (!TargetObjectFactory || TargetObjectFactory == SourceObjectFactory) return result;
    return LogonSide(*TargetObjectFactory, withParams, "TargetDB", "Target");
  } catch (const std::exception& e) {
    Logger->Error(e.what());
    return sourceDone && result;
  }
}

bool TMongoConvertCmdLineProcessor::HasLogonParams() const {
  for (const std::string& param : Params) {
    std::string name = LowerCase(GetTextBefore(param, "="));
    if (name.find("database") != std::string::npos || name.find("server") != std::string::npos) return true;
  }
  return false;
}

bool TMongoConvertCmdLineProcessor::SessionHasSection(const std::string& name) const {
  if (SessionFile.empty()) return false;
  TIniFile ini(SessionFile);
  TStringList sections;
  ini.ReadSections(sections);
  for (const std::string& s : sections)
    if (SameText(s, name)) return true;
  return false;
}

void TMongoConvertCmdLineProcessor::RunSessionFile() {
  if (!FileExists(SessionFile)) {
    Logger->Error("session file: " + SessionFile + " not exists.");
    return;
  }
  Logger->Info(SessionFile);
  if (!SessionObjectFactory || !SessionObjectFactory->IsSessionFile(SessionFile)) {
    Logger->Error("invalid session file: " + SessionFile);
    return;
  }
  TConvertSessionCmdHandler handler(SessionObjectFactory);
  RunSucceeded = handler.Run(SessionFile, LogFile);
}

}  // namespace lds
