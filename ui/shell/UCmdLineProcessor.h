// TCmdLineProcessor: reads the name=value parameters of a command-line run and sets up its log file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/StringList.h"
#include "core/ULog.h"
#include "engine/USessionObjectFactory.h"

namespace lds {

class TCmdLineProcessor {
public:
  TCmdLineProcessor() = default;
  /// Takes the log appender off the "cmdline" logger before it goes.
  virtual ~TCmdLineProcessor();
  TCmdLineProcessor(const TCmdLineProcessor&) = delete;
  TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;
  virtual const char* ClassName() const { return "TCmdLineProcessor"; }

  /// False without parameters, after a failed logon or after an exception (logged on Logger).
  bool Execute();
  /// Takes the process's parameters and attaches the log file; false without parameters.
  bool ParseParams();
  virtual bool Process() { return false; }
  /// The parameter names the run understands (letter case ignored); empty: any name passes.
  virtual std::vector<std::string> ParamNames() const { return {}; }
  /// Why the log file must not be written (it is a file the run reads or writes); "" when it may.
  virtual std::string LogFileConflict() const { return {}; }
  /// Why the parameters cannot be taken (a name given twice with different values, an unknown name, a
  /// known name without "="); "" when they can.
  std::string ParamNamesProblem() const;
  /// Why a parameter given more than once cannot be taken (its values differ); "" when it can.
  std::string ParamGivenTwice(const std::string& name) const;

  void SetSessionObjectFactory(TSessionObjectFactory* factory) { SessionObjectFactory = factory; }
  /// The trimmed value of the first parameter of that name (letter case ignored); "" when none.
  std::string GetParam(const std::string& name) const;

  TStringList Params;
  std::string LogFile;
  TSessionObjectFactory* SessionObjectFactory = nullptr;  ///< not owned
  TLogger* Logger = nullptr;                              ///< not owned
  std::unique_ptr<TFileLogAppender> LogAppender;
  /// Error lines also go to stderr: a run that cannot start says why where its caller looks.
  std::unique_ptr<TLogAppender> StderrAppender;
};

/// The short usage text of `lodestrand --help`: parameters, the log, the exit status.
std::string CmdLineUsageText();
/// Why lines cannot be appended to the log file (missing folder, read-only or full file system,
/// a folder of that name); empty when they can. A file it had to create for the test is removed.
std::string LogFileProblem(const std::string& fileName);
/// Writes "lodestrand: " and the text as one line to stderr.
void PrintToStderr(const std::string& text);

}  // namespace lds
