// Command-line parameters and the run's log file.
#include "ui/shell/UCmdLineProcessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "mongo/UMongoLogonOption.h"

namespace lds {

namespace {

class TStderrLogAppender : public TLogAppender {
public:
  void Append(const std::string& line) override {
    // The level prefix ("[error]\t") is the log's; stderr gets the text.
    size_t tab = line.find('\t');
    PrintToStderr(tab == std::string::npos ? line : line.substr(tab + 1));
  }
};

}  // namespace

void PrintToStderr(const std::string& text) {
  std::string line = "lodestrand: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string CmdLineUsageText() {
  return "Usage: lodestrand session=FILE [logfile=FILE] [Host=HOST Port=PORT Database=NAME "
         "[Username=USER Password=PASSWORD]]\n"
         "       lodestrand --help\n"
         "\n"
         "Runs every item of a session file (.uld one collection, .ulq one query, .uls several collections\n"
         "into one file, .ula one file per collection) and writes the files it names.\n"
         "\n"
         "  session=FILE   the session file to run\n"
         "  logfile=FILE   the log of the run: each item with its source, its file, its record count and\n"
         "                 every failure. It must be writable, or the run does not start. Without it\n"
         "                 nothing is logged; a run that cannot start says why on stderr all the same.\n"
         "  Host Port Database Username Password\n"
         "                 the MongoDB logon. What is not given comes from the session file's [SourceDB]\n"
         "                 section, else from the defaults localhost, 27017 and test; without any of them\n"
         "                 the [SourceDB] section is the logon.\n"
         "\n"
         "Names ignore letter case; any other name stops the run before it logs on, and so do a name given\n"
         "twice with different values and a session key that is missing or not understood. Quote values\n"
         "with blanks: logfile=\"my run.log\". Relative file names are taken from the current folder.\n"
         "\n"
         "Exit status: 0 every item succeeded; 1 an item failed or was partly done, or the run could not\n"
         "start (no session, no logon, bad parameter, log file not writable); 2 no parameters and no\n"
         "window to show.\n";
}

std::string LogFileProblem(const std::string& fileName) {
  struct stat before {};
  bool existed = ::stat(fileName.c_str(), &before) == 0;
  int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  std::string problem;
  struct stat st {};
  // A full file system still opens the file; room for a line is asked for without changing it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, 4096) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO))
    problem = std::strerror(errno);
  ::close(fd);
  if (!problem.empty() && !existed) ::unlink(fileName.c_str());
  return problem;
}

TCmdLineProcessor::~TCmdLineProcessor() {
  if (Logger && LogAppender) Logger->RemoveAppender(LogAppender.get());
  if (Logger && StderrAppender) Logger->RemoveAppender(StderrAppender.get());
}

bool TCmdLineProcessor::Execute() {
  if (!ParseParams()) return false;
  // A misspelt name would otherwise be ignored, and a misspelt Host export from another server.
  std::string problem = ParamNamesProblem();
  if (!problem.empty()) {
    Logger->Error(problem);
    return false;
  }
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
  // Two log files given: lines would go to the first only, so neither is written.
  if (std::string twice = ParamGivenTwice("logfile"); !twice.empty()) {
    PrintToStderr(twice + "; the run does not start");
    return false;
  }
  // A log line appended to the session or to a file the run writes would spoil that file at once.
  std::string conflict = LogFile.empty() ? "" : LogFileConflict();
  if (!conflict.empty()) {
    PrintToStderr(conflict + "; the run does not start");
    return false;
  }
  // The log is all an unattended run leaves behind: without it the run does not start.
  std::string problem = LogFile.empty() ? "" : LogFileProblem(LogFile);
  if (!problem.empty()) {
    PrintToStderr("cannot write the log file \"" + LogFile + "\": " + problem + "; the run does not start");
    return false;
  }
  LogAppender = std::make_unique<TFileLogAppender>(LogFile);
  LogAppender->SetInfoLevel();
  Logger = TLog::GetLogger("cmdline");
  Logger->AddAppender(LogAppender.get());
  StderrAppender = std::make_unique<TStderrLogAppender>();
  StderrAppender->SetErrorLevel();
  Logger->AddAppender(StderrAppender.get());
  return true;
}

std::string TCmdLineProcessor::ParamGivenTwice(const std::string& name) const {
  std::string first, firstName;
  bool found = false;
  for (const std::string& param : Params) {
    size_t eq = param.find('=');
    if (eq == std::string::npos || !SameText(param.substr(0, eq), name)) continue;
    std::string value = Trim(param.substr(eq + 1));
    if (!found) {
      first = std::move(value);
      firstName = param.substr(0, eq);
      found = true;
    } else if (value != first) {
      // A password is never shown.
      std::string values = SameText(name, "Password") ? std::string() : " (\"" + first + "\" and \"" + value + "\")";
      return "parameter \"" + firstName + "\" is given twice with different values" + values +
             ": the run would take the first; give it once";
    }
  }
  return {};
}

std::string TCmdLineProcessor::ParamNamesProblem() const {
  std::vector<std::string> names = ParamNames();
  // The same name twice with different values: the run would take the first without a word.
  std::vector<std::string> seen;
  for (const std::string& param : Params) {
    size_t eq = param.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = param.substr(0, eq);
    bool met = false;
    for (const std::string& s : seen) met = met || SameText(s, name);
    if (met) continue;
    seen.push_back(name);
    if (std::string twice = ParamGivenTwice(name); !twice.empty()) return twice + "; the run does not start";
  }
  if (names.empty()) return {};
  auto known = [&](const std::string& name) {
    for (const std::string& n : names)
      if (SameText(n, name)) return true;
    return false;
  };
  std::vector<std::string> problems;
  for (const std::string& param : Params) {
    if (Trim(param).empty()) continue;  // an empty variable in a script, not a parameter
    size_t eq = param.find('=');
    // Only the name is quoted: a misspelt "Password" must not show its value.
    std::string name = param.substr(0, eq);
    if (!known(name))
      problems.push_back("unknown parameter \"" + name + "\"");
    else if (eq == std::string::npos)
      problems.push_back("parameter \"" + name + "\" has no \"=\" and value");
  }
  if (problems.empty()) return {};
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return text + "; the names understood are " + list + " (in any letter case); the run does not start";
}

std::string TCmdLineProcessor::GetParam(const std::string& name) const { return ParamValue(Params, name); }

}  // namespace lds
