// Sinks of the text lines a run reports; convert outputers also watch the converter's status.
#pragma once

#include <string>

#include "core/URttiUtil.h"
#include "engine/UIterativeConverter.h"

namespace lds {

class TOutputer : public TObject {
public:
  const char* ClassName() const override { return "TOutputer"; }

  void Init() override = 0;
  virtual void Reset() {}
  /// Appends the text to LogFile as one time-stamped line when a log file is set.
  virtual void Output(const std::string& text);
  /// A line that says why an item failed or the run stopped; a command-line run shows it on
  /// stderr as well.
  virtual void OutputError(const std::string& text) { Output(text); }

  std::string LogFile;
  /// Why the log file took no further line, from the first line it refused ("" while it takes them).
  std::string LogFailure;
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
class TBatchOutputer : public TObject {
public:
  const char* ClassName() const override { return "TBatchOutputer"; }

  virtual void BeginItem(const std::string& sourceItemName) = 0;
  virtual void SetStatus(const std::string& statusWord) = 0;
  virtual void SetRecords(int rowsConverted) = 0;
  virtual void SetExtra(const std::string& destItemName) = 0;
  virtual void Clear() = 0;
  virtual void SetTotal(int itemCount) = 0;
  virtual void Finish(int totalRows) = 0;
  virtual void Message(const std::string& text) = 0;
};

}  // namespace lds
