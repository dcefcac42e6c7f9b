// TMongoConvertCmdLineProcessor: logs on to MongoDB from the parameters or the session file and
// runs the session file given by "session".
#pragma once

#include <string>

#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/UCmdLineProcessor.h"

namespace lds {

class TMongoConvertCmdLineProcessor : public TCmdLineProcessor {
public:
  const char* ClassName() const override { return "TMongoConvertCmdLineProcessor"; }

  /// Checks the session file's keys, logs on and, when that worked and "session" is given, runs the
  /// session; gives the logon's result.
  bool Process() override;
  /// session, logfile and the five logon names.
  std::vector<std::string> ParamNames() const override;
  /// The log file is the session file or a file the session writes.
  std::string LogFileConflict() const override;
  bool Logon();
  /// Any of the five logon parameters is given; the others then come from the session's section
  /// or the defaults (localhost, 27017, test).
  bool HasLogonParams() const;
  /// The session file has a section of that name (letter case ignored).
  bool SessionHasSection(const std::string& name) const;
  void RunSessionFile();

  void SetSourceObjectFactory(TMongoObjectFactory* factory) { SourceObjectFactory = factory; }
  void SetTargetObjectFactory(TMongoObjectFactory* factory) { TargetObjectFactory = factory; }

  std::string SessionFile;
  TMongoObjectFactory* SourceObjectFactory = nullptr;  ///< not owned
  TMongoObjectFactory* TargetObjectFactory = nullptr;  ///< not owned
  /// A session ran and every one of its items succeeded (the exit status).
  bool RunSucceeded = false;

private:
  bool LogonSide(TMongoObjectFactory& factory, bool withParams, const char* section, const char* side);
};

}  // namespace lds
