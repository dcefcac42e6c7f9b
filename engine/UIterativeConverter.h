// The record loop with its limits (error limit, known total, stop) and the status it reports through.
#pragma once

#include "core/URttiUtil.h"
#include "engine/UItemEnding.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace lds {

class TConvertStatus;
using TConvertStatusEvent = std::function<void(TConvertStatus&)>;

/// Counts and texts of one item's conversion, and the five events the outputers watch.
class TConvertStatus : public TObject {
public:
  const char* ClassName() const override { return "TConvertStatus"; }

  void Start();
  void Finish();
  void FireError() {
    if (OnError) OnError(*this);
  }
  void FireMessage() {
    if (OnMessage) OnMessage(*this);
  }
  void FireProgress() {
    if (OnProgress) OnProgress(*this);
  }
  /// With no errors, a total that differs from the rows converted becomes that count.
  void FixTotal() {
    if (RowsConverted != TotalRows && ErrorCount == 0) TotalRows = RowsConverted;
  }
  double GetElapsed() const { return Clock() - StartTick; }

  TConvertStatusEvent OnStart, OnEnd, OnError, OnMessage, OnProgress;
  /// The item's number in the run (counted by Start): an end said later is known by it.
  unsigned Item = 0;
  int TotalRows = 0;
  int RowsConverted = 0;
  int ErrorCount = 0;
  double StartTick = 0, EndTick = 0;
  std::string Message;
  std::string ErrorText;
  /// Why the record of ErrorText failed: the error's own text, which ErrorText ends with.
  std::string ErrorReason;
  /// While OnError fires for the note that names the item's rejected-rows file (or says why its
  /// rows reached none).
  bool ErrorIsRejectedRowsNote = false;
  std::string SourceDesc, DestDesc;
  /// Milliseconds of a monotonic tick counter.
  std::function<double()> Clock = DefaultClock;
  static double DefaultClock();
};

class TIterativeConverter : public TObject {
public:
  TIterativeConverter() : Status(std::make_unique<TConvertStatus>()) {}
  const char* ClassName() const override { return "TIterativeConverter"; }

  virtual void StartConvert();
  virtual void EndConvert();
  virtual void Finalize() {}
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual void ConvertOneRecord() = 0;
  virtual bool IsTotalUnknown() const { return Status->TotalRows == -1; }
  virtual void CalcTotalRows() = 0;
  virtual int GetCurrentIndex() const = 0;
  /// Ends the item after a stop signal, saying which signal stopped it after how many records.
  [[noreturn]] virtual void RaiseStopped(int signal);

  /// Init, StartConvert, ConvertAll, EndConvert; Finalize in every case. A failure after a stop
  /// signal (a wait for the server cut short) ends the item as a stop between records does.
  bool Execute();
  void Stop() { Stopped = true; }
  bool IsStopped() const { return Stopped; }
  void ReportError(const std::exception& e) { ReportErrorAt(GetCurrentIndex(), e); }
  /// The error text names record `index` (counted from 1), not the current one.
  void ReportErrorAt(int index, const std::exception& e);
  void ReportRecordError(const std::string& text, const std::exception& e);

  bool Stopped = false;
  /// How the item's loop ended: set where it stops (the error limit, Stop, a signal), else read whole.
  TItemEnd End = TItemEnd::ReadWhole;
  int ErrorsToAllow = 0;
  std::unique_ptr<TConvertStatus> Status;
  int LoggedErrorCount = 0;
  int RecordsDone = 0;
  std::string Stage;

protected:
  void ConvertAll();
  bool ShouldStop();
  void DoAfterConvertOneRecord();
};

}  // namespace lds
