// Named loggers, the file and memory appenders, and the process-wide debug and error memory logs.
#include "core/ULog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/SysUtils.h"
#include "core/UExceptionReport.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Never destroyed, so appenders that outlive the registry can still lock it.
std::recursive_mutex& LogLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

struct LogState;
std::atomic<LogState*> g_state{nullptr};

struct LogState {
  std::vector<std::unique_ptr<TLogger>> Loggers;  // order of creation
  std::unique_ptr<TMemoryLogAppender> DebugLog;
  std::unique_ptr<TMemoryLogAppender> ErrorLog;

  LogState() {
    g_state = this;
    DebugLog = std::make_unique<TMemoryLogAppender>();
    DebugLog->SetDebugLevel();
    DebugLog->MaxLength = TDebugHelper::MaxLogLength;
    Find("Global")->AddAppender(DebugLog.get());
  }

  ~LogState() {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    ErrorLog.reset();
    DebugLog.reset();
    g_state = nullptr;
    Loggers.clear();
  }

  TLogger* Find(std::string_view name) {
    for (auto& logger : Loggers)
      if (SameText(logger->Name(), name)) return logger.get();
    Loggers.push_back(std::make_unique<TLogger>(std::string(name)));
    return Loggers.back().get();
  }
};

LogState& State() {
  static LogState state;
  return state;
}

bool HasLineBreak(std::string_view s) {
  return std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size());
}

}  // namespace

// ---- appenders ----

TLogAppender::~TLogAppender() { TLog::DetachAppender(this); }

void TFileLogAppender::Append(const std::string& line) {
  if (!FileName.empty()) AppendLogLine(FileName, line);
}

void TMemoryLogAppender::Append(const std::string& line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  noted_.push_back({now, line});
  notedBytes_ += line.size() + 32;
  if (MaxLength > 0 && notedBytes_ > 8 * static_cast<size_t>(MaxLength) + 4096) LetGoCutLines();
}

void TMemoryLogAppender::LetGoCutLines() {
  // Once the newest lines alone hold more than twice the cap, the text read later lies within them,
  // whatever came before (a line's breaks only add units): the older lines are let go, and the log
  // is made again from the newer ones as a log already cut.
  const size_t enough = 2 * static_cast<size_t>(MaxLength) + 64;
  const size_t stamp = StampOf(timespec{}).size() + 1;
  size_t units = 0, keep = 0;
  for (auto it = noted_.rbegin(); it != noted_.rend() && units < enough; ++it, ++keep)
    units += stamp + Utf16Length(it->Line) + 2;
  if (units < enough) return;
  noted_.erase(noted_.begin(), noted_.end() - static_cast<std::ptrdiff_t>(keep));
  notedBytes_ = 0;
  for (const TNoted& n : noted_) notedBytes_ += n.Line.size() + 32;
  entries_.clear();
  totalUnits_ = 0;
  entriesWithBreaks_ = 0;
  newEntries_ = 0;
  capped_ = true;
}

void TMemoryLogAppender::TakeNoted() const {
  while (!noted_.empty()) {
    TNoted& n = noted_.front();
    std::string entry = StampOf(n.Time);
    entry += '\t';
    entry += n.Line;
    noted_.pop_front();
    AppendStamped(std::move(entry));
  }
  notedBytes_ = 0;
}

void TMemoryLogAppender::AppendStamped(std::string entry) const {
  // Once the text has been cut it is cut after every line. The cut waits until the text is read
  // (or holds twice the cap): that gives the same text as long as each line's breaks are split
  // where a cut of its own would have split them, so the entry before the new one is split now,
  // and a line in which the cut may fall is cut at once.
  if (capped_ && !entries_.empty() && entries_.back().Breaks) SplitLastEntry();
  PushEntry(std::move(entry), false);
  ++newEntries_;
  if (MaxLength <= 0) return;
  const size_t cap = static_cast<size_t>(MaxLength);
  if (!capped_ ? totalUnits_ > cap : entries_.back().Units + 8 > cap || totalUnits_ > 2 * cap) TrimToMaxLength();
}

std::string TMemoryLogAppender::StampOf(const timespec& time) const { return LogTimeStampOf(time); }

void TMemoryLogAppender::PushEntry(std::string entry, bool atFront) const {
  const size_t units = Utf16Length(entry);
  const bool breaks = HasLineBreak(entry);
  if (breaks) ++entriesWithBreaks_;
  totalUnits_ += units + 2;
  if (atFront)
    entries_.push_front({std::move(entry), units, breaks});
  else
    entries_.push_back({std::move(entry), units, breaks});
}

std::string TMemoryLogAppender::PopEntry(bool atFront) const {
  TEntry& e = atFront ? entries_.front() : entries_.back();
  std::string entry = std::move(e.Text);
  totalUnits_ -= e.Units + 2;
  if (e.Breaks) --entriesWithBreaks_;
  if (atFront)
    entries_.pop_front();
  else
    entries_.pop_back();
  return entry;
}

void TMemoryLogAppender::SplitLastEntry() const {
  TStringList lines;
  lines.SetText(PopEntry(false) + "\r\n");
  for (const auto& line : lines) PushEntry(line, false);
}

void TMemoryLogAppender::TrimToMaxLength() const {
  // A text just cut may hold one unit more than the cap (a CR LF cut in two): only a line
  // appended since calls for another cut.
  if (MaxLength <= 0 || newEntries_ == 0 || totalUnits_ <= static_cast<size_t>(MaxLength)) return;
  capped_ = true;
  const size_t keep = MaxLength > 6 ? static_cast<size_t>(MaxLength) - 6 : 0;
  // Whole entries that fall before the cut go first; the cut then lies in the first entry.
  size_t excess = totalUnits_ - keep;
  while (!entries_.empty() && entries_.front().Units + 2 <= excess) {
    excess -= entries_.front().Units + 2;
    PopEntry(true);
  }
  // "......" and the rest of the first entry, split at its line breaks.
  std::string text = "......";
  if (!entries_.empty()) {
    const size_t units = entries_.front().Units;
    text += Utf16Right(PopEntry(true) + "\r\n", units + 2 - excess);
  }
  TStringList lines;
  lines.SetText(text);
  for (int i = lines.Count() - 1; i >= 0; --i) PushEntry(lines[i], true);
  // Entries holding line breaks of their own become several. Only entries added since the last cut
  // can hold any, so the work stays with them and not with the whole log.
  if (entriesWithBreaks_ > 0) {
    std::vector<std::string> added;
    for (size_t n = std::min(newEntries_, entries_.size()); n > 0; --n) added.push_back(PopEntry(false));
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
      if (!HasLineBreak(*it)) {
        PushEntry(std::move(*it), false);
        continue;
      }
      lines.SetText(*it + "\r\n");
      for (const auto& line : lines) PushEntry(line, false);
    }
  }
  newEntries_ = 0;
}

std::string TMemoryLogAppender::GetText() const {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  TakeNoted();
  TrimToMaxLength();
  std::string text;
  for (const auto& e : entries_) {
    text += e.Text;
    text += "\r\n";
  }
  return text;
}

TStringList TMemoryLogAppender::Lines() const {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  TakeNoted();
  TrimToMaxLength();
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const auto& e : entries_) lines.push_back(e.Text);
  return TStringList(std::move(lines));
}

void TMemoryLogAppender::Clear() {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  noted_.clear();
  notedBytes_ = 0;
  entries_.clear();
  totalUnits_ = 0;
  entriesWithBreaks_ = 0;
  newEntries_ = 0;
  capped_ = false;
}

// ---- loggers ----

void TLogger::AddAppender(TLogAppender* appender) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (appender && std::find(appenders_.begin(), appenders_.end(), appender) == appenders_.end())
    appenders_.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender* appender) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  appenders_.erase(std::remove(appenders_.begin(), appenders_.end(), appender), appenders_.end());
}

std::vector<TLogAppender*> TLogger::Appenders() const {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return appenders_;
}

void TLogger::Log(uint8_t level, std::string_view text) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  // Appenders attached while the message is handed out do not receive it.
  const size_t count = appenders_.size();
  for (size_t i = 0; i < count && i < appenders_.size(); ++i) {
    TLogAppender* appender = appenders_[i];
    if (level < appender->Level) continue;
    try {
      appender->Append(FormatLine(level, text));
    } catch (...) {
      // Logging never fails its caller.
    }
  }
}

std::string TLogger::FormatLine(uint8_t level, std::string_view text) {
  const char* prefix;
  switch (level) {
    case llInfo: prefix = "[info]\t"; break;
    case llWarn: prefix = "[warn]\t"; break;
    case llError: prefix = "[error]\t"; break;
    case llFatal: prefix = "[fatal]\t"; break;
    default: prefix = "[debug]\t"; break;
  }
  std::string line = prefix;
  line += text;
  return line;
}

TLogger* TLog::GetLogger(std::string_view name) {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return state.Find(name);
}

void TLog::DetachAppender(TLogAppender* appender) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  LogState* state = g_state.load();
  if (!state) return;
  for (auto& logger : state->Loggers) logger->RemoveAppender(appender);
}

// ---- log files ----

std::string LogTimeStamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return LogTimeStampOf(ts);
}

std::string LogTimeStampOf(const timespec& ts) {
  const char sep = FormatSettings().TimeSeparator;
  // A run logs many lines a second: the text up to the seconds is made once a second.
  thread_local time_t lastSecond = -1;
  thread_local char lastSep = 0;
  thread_local char text[32];  // "yyyy-mm-dd hh:nn:ss" and the separator, then the milliseconds
  thread_local int length = 0;
  if (ts.tv_sec != lastSecond || sep != lastSep) {
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%c%02d%c%02d%c", local.tm_year + 1900,
                           local.tm_mon + 1, local.tm_mday, local.tm_hour, sep, local.tm_min, sep, local.tm_sec, sep);
    if (length < 0 || length > static_cast<int>(sizeof text) - 4) length = 0;
    lastSecond = length ? ts.tv_sec : -1;
    lastSep = sep;
  }
  const int ms = static_cast<int>(ts.tv_nsec / 1000000);
  std::string stamp(text, static_cast<size_t>(length));
  stamp += static_cast<char>('0' + ms / 100);
  stamp += static_cast<char>('0' + ms / 10 % 10);
  stamp += static_cast<char>('0' + ms % 10);
  return stamp;
}

namespace {

// The log file a run writes to, kept open between lines. Before each line the name is looked at
// again: a log moved or removed during a run is made again, as when it was opened for each line.
struct TOpenLogFile {
  std::mutex Lock;
  std::string Name;
  int Fd = -1;
  dev_t Device = 0;
  ino_t Inode = 0;
};

TOpenLogFile& OpenLogFile() {
  static auto* file = new TOpenLogFile;  // never destroyed: lines may be logged at exit
  return *file;
}

}  // namespace

bool AppendLogLine(const std::string& fileName, std::string_view text) {
  if (fileName.empty()) return true;
  std::string line = "[" + LogTimeStamp() + "] ";
  line += text;
  line += "\r\n";
  TOpenLogFile& file = OpenLogFile();
  std::lock_guard<std::mutex> guard(file.Lock);
  struct stat named {};
  const bool same = file.Fd >= 0 && file.Name == fileName && ::stat(fileName.c_str(), &named) == 0 &&
                    named.st_dev == file.Device && named.st_ino == file.Inode;
  if (!same) {
    if (file.Fd >= 0) ::close(file.Fd);
    file.Fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    struct stat opened {};
    if (file.Fd >= 0 && ::fstat(file.Fd, &opened) != 0) {
      ::close(file.Fd);
      file.Fd = -1;
    }
    if (file.Fd < 0) {
      file.Name.clear();
      return false;
    }
    file.Name = fileName;
    file.Device = opened.st_dev;
    file.Inode = opened.st_ino;
  }
  // Written in one call without a stream's buffer.
  bool ok = true;
  for (size_t done = 0; ok && done < line.size();) {
    const ssize_t n = ::write(file.Fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  return ok;
}

// ---- process-wide memory logs ----

TMemoryLogAppender* TDebugHelper::DebugLog() { return State().DebugLog.get(); }

std::string TDebugHelper::GetLogText() {
  auto* log = DebugLog();
  return log ? log->GetText() : std::string();
}

void TDebugHelper::ClearLog() {
  if (auto* log = DebugLog()) log->Clear();
}

void TExceptionStat::StartErrorLog() {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (state.ErrorLog) return;
  state.ErrorLog = std::make_unique<TMemoryLogAppender>();
  state.ErrorLog->SetErrorLevel();
  state.ErrorLog->MaxLength = MaxLogLength;
  state.Find("Global")->AddAppender(state.ErrorLog.get());
}

void TExceptionStat::StopErrorLog() {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  state.ErrorLog.reset();
}

bool TExceptionStat::HasErrors() {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return state.ErrorLog && !state.ErrorLog->GetText().empty();
}

void TExceptionStat::Clear() {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (state.ErrorLog) state.ErrorLog->Clear();
}

void TExceptionStat::ReportIfAny(const std::string& message) {
  if (!HasErrors()) return;
  ShowExceptionReport(message);
  Clear();
}

}  // namespace lds
