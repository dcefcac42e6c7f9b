// Sinks of the text lines a run reports; convert outputers also watch the converter's status.
#pragma once

#include <string>

#include "engine/UIterativeConverter.h"

namespace lds {

class TOutputer {
public:
  virtual ~TOutputer() = default;
  virtual const char* ClassName() const { return "TOutputer"; }

  virtual void Init() = 0;
  virtual void Reset() {}
  /// Appends the text to LogFile as one time-stamped line when a log file is set.
  virtual void Output(const std::string& text);

  std::string LogFile;
};

class TConvertOutputer : public TOutputer {
public:
  const char* ClassName() const override { return "TConvertOutputer"; }

  /// Points the five events of Status at this object.
  void Init() override;
  virtual void OnError(TConvertStatus& status) = 0;
  virtual void OnMessage(TConvertStatus& status) = 0;
  virtual void OnStart(TConvertStatus& status) = 0;
  virtual void OnEnd(TConvertStatus& status) = 0;
  virtual void OnProgress(TConvertStatus& status) = 0;

  TConvertStatus* Status = nullptr;  ///< not owned
};

/// Writes a run's report into its log file (command-line runs).
class TLogConvertOutputer : public TConvertOutputer {
public:
  const char* ClassName() const override { return "TLogConvertOutputer"; }

  void OnError(TConvertStatus& status) override { Output(status.ErrorText); }
  void OnMessage(TConvertStatus& status) override { Output(status.Message); }
  void OnStart(TConvertStatus&) override {}
  void OnEnd(TConvertStatus& status) override;
  void OnProgress(TConvertStatus&) override {}
};

/// The per-item report of many-item runs.
class TBatchOutputer {
public:
  virtual ~TBatchOutputer() = default;
  virtual const char* ClassName() const { return "TBatchOutputer"; }

  virtual void BeginItem(const std::string& sourceItemName) = 0;
  virtual void SetStatus(const std::string& statusWord) = 0;
  virtual void SetRecords(int rowsConverted) = 0;
  virtual void SetExtra(const std::string& destItemName) = 0;
  virtual void Clear() = 0;
  virtual void SetTotal(int itemCount) = 0;
  virtual void Finish(int totalRows) = 0;
  virtual void Message(const std::string& text) = 0;
};

/// "%.2d:%.2d:%.2d" of hours, minutes and seconds (seconds rounded, halves to even).
std::string MillisecondsToTimeText(double ms);
/// Appends "[yyyy-mm-dd hh:mm:ss:zzz] text" and CR LF to the file; never raises.
void AppendOutputLine(const std::string& fileName, const std::string& text);

}  // namespace lds
