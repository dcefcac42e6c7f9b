// TConvertSessionCmdHandler: runs every item of one session file through the session executor,
// reporting into the run's log file.
#pragma once

#include <string>

#include "engine/UConvertTypeOptions.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

class TConvertSessionCmdHandler {
public:
  explicit TConvertSessionCmdHandler(TSessionObjectFactory* factory) : SessionObjectFactory(factory) {}
  virtual ~TConvertSessionCmdHandler() = default;
  virtual const char* ClassName() const { return "TConvertSessionCmdHandler"; }

  /// Loads the session, runs it with a log outputer on the log file; true when the run went
  /// through and every item succeeded.
  bool Run(const std::string& sessionFile, const std::string& logFile);

  TSessionObjectFactory* SessionObjectFactory;  ///< not owned
};

/// The convert type of the session being run or edited; none outside a run.
extern TConvertTypeOptions* CurrentConvertTypeOptions;

}  // namespace lds
