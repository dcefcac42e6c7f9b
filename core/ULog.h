// Named loggers with file and memory appenders, and the process-wide debug and error memory logs.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/StringList.h"

namespace lds {

/// Message and appender levels; any value above 4 is printed with the debug prefix.
enum TLogLevel : uint8_t {
  llDebug = 0,
  llInfo = 1,
  llWarn = 2,
  llError = 3,
  llFatal = 4,
};

/// One finished line goes to Append; the level prefix is already in it.
class TLogAppender {
public:
  TLogAppender() = default;
  /// Takes the appender off every logger first, so no message reaches a destroyed appender.
  virtual ~TLogAppender();
  TLogAppender(const TLogAppender&) = delete;
  TLogAppender& operator=(const TLogAppender&) = delete;

  uint8_t Level = llDebug;
  virtual void Append(const std::string& line) = 0;

  void SetDebugLevel() { Level = llDebug; }
  void SetInfoLevel() { Level = llInfo; }
  void SetErrorLevel() { Level = llError; }
};

/// Appends time-stamped lines to a file; without a file name every line is dropped.
class TFileLogAppender : public TLogAppender {
public:
  explicit TFileLogAppender(std::string fileName) : FileName(std::move(fileName)) {}
  std::string FileName;
  void Append(const std::string& line) override;
};

/// Keeps time-stamped lines in memory; over MaxLength UTF-16 units (0 = no cap) the text becomes
/// "......" followed by its newest MaxLength - 6 units. MaxLength is set before the first line.
class TMemoryLogAppender : public TLogAppender {
public:
  TMemoryLogAppender() = default;
  int MaxLength = 0;
  void Append(const std::string& line) override;
  /// Entries joined, each followed by CR LF.
  std::string GetText() const;
  TStringList Lines() const;
  void Clear();

protected:
  /// Time stamp of an entry made at the time given (local time).
  virtual std::string StampOf(const timespec& time) const;

private:
  // A line is only noted with its time when it comes; its text is made when the log is read. Lines
  // that the cap would cut away in any case are let go unmade once the newer ones fill the cap twice.
  struct TNoted {
    timespec Time;
    std::string Line;
  };
  void TakeNoted() const;
  void LetGoCutLines();
  void AppendStamped(std::string entry) const;
  // The cap is applied when the text is read, or once the text holds twice the cap: cutting the
  // text after each line, as the rule says, gives the same text at a cost per line.
  void TrimToMaxLength() const;
  void PushEntry(std::string entry, bool atFront) const;
  std::string PopEntry(bool atFront) const;
  /// The newest entry split at its line breaks, as a cut splits it.
  void SplitLastEntry() const;
  struct TEntry {
    std::string Text;
    size_t Units;  // UTF-16 units
    bool Breaks;   // holds line breaks of its own
  };
  mutable std::deque<TNoted> noted_;
  mutable size_t notedBytes_ = 0;
  mutable std::deque<TEntry> entries_;
  mutable size_t totalUnits_ = 0;  // of the entries joined, each followed by CR LF
  mutable size_t entriesWithBreaks_ = 0;
  mutable size_t newEntries_ = 0;  // appended since the last cut; only these may hold line breaks
  mutable bool capped_ = false;    // the text has been cut: each line is then followed by a cut
};

/// Passes a message to each attached appender whose level lets it through. Does not own them.
class TLogger {
public:
  explicit TLogger(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  /// Appends to the list (an appender already attached is not attached twice).
  void AddAppender(TLogAppender* appender);
  /// Takes the appender off this logger.
  void RemoveAppender(TLogAppender* appender);
  std::vector<TLogAppender*> Appenders() const;

  /// Never throws: a line that an appender cannot write is dropped.
  void Log(uint8_t level, std::string_view text);
  void Debug(std::string_view text) { Log(llDebug, text); }
  void Info(std::string_view text) { Log(llInfo, text); }
  void Error(std::string_view text) { Log(llError, text); }

  /// Level prefix ("[debug]\t" ... "[fatal]\t") followed by the text.
  static std::string FormatLine(uint8_t level, std::string_view text);

private:
  std::string name_;
  std::vector<TLogAppender*> appenders_;
};

/// Registry of named loggers (names compare ignoring case); owns the loggers.
class TLog {
public:
  static TLogger* GetLogger(std::string_view name);
  static TLogger* GetGlobalLogger() { return GetLogger("Global"); }
  /// Takes the appender off every logger.
  static void DetachAppender(TLogAppender* appender);
};

/// Appends "[yyyy-mm-dd hh:mm:ss:zzz] " + text + CR LF to the file (kept open between lines, opened again
/// when the name no longer leads to it).
/// An empty file name does nothing. Returns false, and drops the line, when it cannot be written.
bool AppendLogLine(const std::string& fileName, std::string_view text);
/// Current local time as "yyyy-mm-dd hh:mm:ss:zzz".
std::string LogTimeStamp();
/// The local time given, as "yyyy-mm-dd hh:mm:ss:zzz".
std::string LogTimeStampOf(const timespec& time);

/// The debug memory log: level debug, cap 524288 units, attached to "Global" at start.
class TDebugHelper {
public:
  static constexpr int MaxLogLength = 0x80000;
  static std::string GetLogText();
  static void ClearLog();
  static TMemoryLogAppender* DebugLog();
};

/// The error memory log of a window run: level error, cap 1024 units, attached to "Global".
class TExceptionStat {
public:
  static constexpr int MaxLogLength = 1024;
  static void StartErrorLog();
  static void StopErrorLog();
  /// The error memory log exists and its text is not empty.
  static bool HasErrors();
  static void Clear();
  /// When HasErrors: opens the error report with the message, then clears the log.
  static void ReportIfAny(const std::string& message);
};

}  // namespace lds
