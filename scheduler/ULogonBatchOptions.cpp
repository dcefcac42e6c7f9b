// Batch file with logon settings.
#include "scheduler/ULogonBatchOptions.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"

namespace lds {

namespace {

// Turns a session with logon settings into a shell script that starts the program on it. Validate
// checks the logon options, then the inherited name rules, then the files themselves.
// WriteBatchFile builds the script text, stores the logon settings through SaveLogonOptions and
// writes the script after that; it does not repeat the file checks, so Validate has to come first.
// The option string getters work on the same logon objects and take the password out for a moment
// while the text is made.
const char* const kSessionExtensions[] = {".uld", ".ulq", ".uls", ".ula"};

bool HasLineBreakOrNul(const std::string& text) {
  // The length 3 is needed: without it the string would end at the NUL and that character would go
  // unnoticed.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool SameFile(const std::string& a, const std::string& b) {
  // Comparing expanded names also works for files that do not exist yet; equivalent then catches
  // two names for one existing file, such as a link. Its failure, for instance on a missing file,
  // counts as different.
  if (ExpandFileName(a) == ExpandFileName(b)) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool HasPassword(const TLogonOption* option) { return option && !option->Password.empty(); }

void RestrictToOwner(const std::string& fileName) {
  if (FileExists(fileName)) ::chmod(fileName.c_str(), 0600);
}

// The parameters text with the password left out before masking, so no part of it can show.
std::string OptionString(TLogonOption* option) {
  if (!option) return std::string();
  // The logon object is not owned here, so its password is put back both on the normal path and
  // when GetParamsText throws.
  std::string saved = option->Password;
  option->Password.clear();
  std::string text;
  try {
    text = option->GetParamsText();
  } catch (...) {
    option->Password = saved;
    throw;
  }
  option->Password = saved;
  // A logon without a password shows none: stars would say there is one.
  return saved.empty() ? text : TLogonBatchOptions::MaskPassword(text);
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  if (HasLineBreakOrNul(text))
    throw EConvertError("A line break or NUL character can not be written into a batch file");
  std::string quoted = "'";
  // The text it's becomes 'it'\''s': the quote closes, an escaped quote follows and a new quote
  // opens. Inside single quotes the shell gives no other character a special meaning.
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool TLogonBatchOptions::Validate() {
  for (TLogonOption* option : {SourceLogonOption, TargetLogonOption}) {
    if (option && !option->Validate()) {
      ErrorText = option->ErrorText;
      return false;
    }
  }
  if (!TBatchOptions::Validate()) return false;
  struct {
    const char* what;
    const std::string& name;
  } names[] = {{"Session file", SessionFile}, {"Log file", LogFile}, {"Batch file", BatchFile}};
  for (auto& n : names) {
    if (HasLineBreakOrNul(n.name)) {
      ErrorText = std::string(n.what) + " name must not contain line breaks or NUL characters.";
      return false;
    }
  }
  std::string session = ExpandFileName(SessionFile);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(session, ec)) {
    ErrorText = "Session file " + session + " does not exist.";
    return false;
  }
  std::string ext = ExtractFileExt(session);
  bool known = false;
  for (const char* e : kSessionExtensions) known = known || ext == e;
  if (!known) {
    ErrorText = "Session file " + session + " is not a session file (.uld, .ulq, .uls or .ula).";
    return false;
  }
  if (SameFile(LogFile, SessionFile)) {
    ErrorText = "Log file must not be the session file.";
    return false;
  }
  if (SameFile(BatchFile, SessionFile)) {
    ErrorText = "Batch file must not be the session file.";
    return false;
  }
  if (SameFile(BatchFile, LogFile)) {
    ErrorText = "Batch file must not be the log file.";
    return false;
  }
  return true;
}

void TLogonBatchOptions::SaveLogonOptions() {
  std::string session = ExpandFileName(SessionFile);
  // The logon settings write the session file readable by its owner only when they hold a password;
  // a backup an earlier save left may hold an older one.
  if (HasPassword(SourceLogonOption) || HasPassword(TargetLogonOption)) RestrictToOwner(session + ".bak");
  if (SourceLogonOption) SourceLogonOption->SaveToFile(session, "SourceDB");
  if (TargetLogonOption) TargetLogonOption->SaveToFile(session, "TargetDB");
}

// With FileKind "session" and the file /home/u/a b.uld the first argument is 'session=/home/u/a
// b.uld'; quoting key and path together keeps the blank inside one argument.
std::string TLogonBatchOptions::BatchFileText() const {
  // cron starts in $HOME, so every path is absolute; every value is one quoted shell word.
  return "#!/bin/sh\nexec " + ShellQuote(GetExeName()) + " " +
         ShellQuote(FileKind + "=" + ExpandFileName(SessionFile)) + " " +
         ShellQuote("logfile=" + ExpandFileName(LogFile)) + "\n";
}

void TLogonBatchOptions::WriteBatchFile() {
  std::string text = BatchFileText();  // refuses unsafe names before anything is written
  SaveLogonOptions();
  std::string batch = ExpandFileName(BatchFile);
  WriteFileAtomic(batch, text, 0700);
  // chmod is not subject to the umask, so the script ends up with exactly 0700.
  if (::chmod(batch.c_str(), 0700) != 0) throw EInOutError("Can not make \"" + batch + "\" executable");
  WarningText.clear();
  struct stat st {};
  std::string folder = ExtractFileDir(batch);
  // In a sticky folder such as /tmp others cannot rename or delete the user's file, so it gets no
  // warning. A failed stat gives none either.
  if (::stat(folder.empty() ? "/" : folder.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) &&
      !(st.st_mode & S_ISVTX))
    WarningText = "The folder " + folder + " is writable by other users, who could change the batch file.";
}

std::string TLogonBatchOptions::GetSourceDBType() const {
  return SourceLogonOption ? SourceLogonOption->GetKind() : "";
}
std::string TLogonBatchOptions::GetTargetDBType() const {
  return TargetLogonOption ? TargetLogonOption->GetKind() : "";
}
std::string TLogonBatchOptions::GetSourceOptionString() const { return OptionString(SourceLogonOption); }
std::string TLogonBatchOptions::GetTargetOptionString() const { return OptionString(TargetLogonOption); }

std::string TLogonBatchOptions::MaskPassword(const std::string& text) {
  const std::string marker = "password=\"";
  size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  // For password="x" db="b" the result is password="******" db="b". Without a closing quote
  // everything after the marker is dropped, so no part of the value shows.
  size_t close = text.find('"', at + marker.size());
  std::string after = close == std::string::npos ? std::string() : text.substr(close + 1);
  return text.substr(0, at) + marker + "******\"" + after;
}

}  // namespace lds
