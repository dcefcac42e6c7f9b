// Command-line run of a MongoDB session file.
#include "ui/shell/UMongoConvertCmdLineProcessor.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/UStringUtils.h"
#include "ui/shell/UConvertSessionCmdHandler.h"

namespace lds {

bool TMongoConvertCmdLineProcessor::Process() {
  SessionFile = GetParam("session");
  // Without its file the session has no logon either: the missing file is what the user must hear of.
  if (!SessionFile.empty() && !FileExists(SessionFile)) {
    Logger->Error("session file: " + SessionFile + " not exists.");
    return false;
  }
  bool logon = Logon();
  if (logon && !SessionFile.empty()) RunSessionFile();
  return logon;
}

std::vector<std::string> TMongoConvertCmdLineProcessor::ParamNames() const {
  return {"session", "logfile", "Host", "Port", "Database", "Username", "Password"};
}

namespace {

// A port number that does not fit the 16 bits of a TCP port would reach another port.
void CheckPort(int64_t port, const std::string& text) {
  if (port < 1 || port > 65535) throw Exception("Port " + text + " is no TCP port: a port is a number from 1 to 65535");
}

}  // namespace

bool TMongoConvertCmdLineProcessor::LogonSide(TMongoObjectFactory& factory, bool withParams, const char* section,
                                              const char* side) {
  if (withParams) {
    std::string port = GetParam("Port");
    CheckPort(StrToInt(port), port);
    return factory.GetLogon()->LogonFromParams(Params);
  }
  if (SessionHasSection(section)) {
    TMyIniFile ini(ExpandFileName(SessionFile));
    std::string port = ini.ReadString(section, "Port", "27017");
    if (auto number = TryStrToInt64(port)) CheckPort(*number, port);
    return factory.GetLogon()->LogonFromIni(SessionFile, section);
  }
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
  if (!RunSucceeded)
    PrintToStderr(
        "the session \"" + SessionFile + "\" did not succeed in full" +
        (LogFile.empty() ? std::string(" (no logfile= was given)") : "; see the log file \"" + LogFile + "\""));
}

}  // namespace lds
