// Record loop and status.
#include "engine/UIterativeConverter.h"

#include <chrono>

#include "core/UApp.h"
#include "core/UStringUtils.h"
#include "engine/UEngineLog.h"

namespace lds {

// A steady clock is not moved by changes of the system time, so differences of two ticks are good
// for elapsed time; one tick alone is no time of day.
double TConvertStatus::DefaultClock() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TConvertStatus::Start() {
  ++Item;
  RowsConverted = 0;
  ErrorCount = 0;
  Message.clear();
  ErrorText.clear();
  StartTick = Clock();
  if (OnStart) OnStart(*this);
}

void TConvertStatus::Finish() {
  EndTick = Clock();
  if (OnEnd) OnEnd(*this);
}

void TIterativeConverter::StartConvert() {
  Stopped = false;
  End = TItemEnd::ReadWhole;
  LoggedErrorCount = 0;
  // Comes before Start, so that OnStart already sees this item's total; Start leaves TotalRows
  // alone.
  CalcTotalRows();
  Status->Start();
}

void TIterativeConverter::EndConvert() {
  // After Stop or a signal the total stays as it was, for the rows converted are only part of it.
  // Otherwise an unknown total of -1 becomes, say, 120 after 120 rows without errors.
  if (!Stopped) Status->FixTotal();
  Status->Finish();
}

bool TIterativeConverter::Execute() {
  // Set here too, since Init can throw before StartConvert resets it.
  End = TItemEnd::ReadWhole;
  try {
    Init();
    StartConvert();
    ConvertAll();
    EndConvert();
  } catch (...) {
    Finalize();
    // RaiseStopped does not return: its exception takes the place of the one caught.
    if (int signal = StopSignal()) RaiseStopped(signal);
    throw;
  }
  Finalize();
  return true;
}

void TIterativeConverter::RaiseStopped(int signal) {
  throw Exception("The run was stopped by " + SignalName(signal) + " after " +
                  CountText(RecordsDone, "record", "records"));
}

void TIterativeConverter::ReportErrorAt(int index, const std::exception& e) {
  Status->ErrorText = "On record index " + std::to_string(index) + ", " + e.what();
  Status->ErrorReason = e.what();
  Status->FireError();
  LogGlobalWarn(e.what());
}

void TIterativeConverter::ReportRecordError(const std::string& text, const std::exception& e) {
  Status->ErrorText = text + "\r\n" + e.what();
  Status->ErrorReason = e.what();
  Status->FireError();
  // The count starts at 0 for each item, so the first five errors reach the log; later ones still
  // fire OnError.
  if (LoggedErrorCount <= 4) {
    LogGlobalWarn(e.what());
    ++LoggedErrorCount;
  }
}

void TIterativeConverter::ConvertAll() {
  RecordsDone = 0;
  // Stage names the step an exception left the loop from; it is set only then, never per record.
  Stage = "HasNext";
  auto step = [this](const char* stage, auto&& work) {
    try {
      work();
    } catch (...) {
      Stage = stage;
      throw;
    }
  };
  // HasNext is asked first, so a stop during the last record leaves End at ReadWhole.
  while (HasNext() && !ShouldStop()) {
    step("ConvertOneRecord", [this] { ConvertOneRecord(); });
    step("DoAfterConvertOneRecord", [this] { DoAfterConvertOneRecord(); });
    step("Next", [this] { Next(); });
    ++RecordsDone;
  }
}

bool TIterativeConverter::ShouldStop() {
  if (StopSignal()) Stopped = true;
  if (Stopped) {
    End = StopSignal() ? TItemEnd::Signal : TItemEnd::Stopped;
    return true;
  }
  // A limit of 10 lets ten errors pass and stops at the eleventh; 0 means no limit.
  if (ErrorsToAllow > 0 && Status->ErrorCount > ErrorsToAllow) {
    End = TItemEnd::ErrorLimit;
    Status->Message = "Maximum error count (" + std::to_string(ErrorsToAllow) + ") exceeded. ";
    LogGlobalInfo(Status->Message);
    Status->FireMessage();
    return true;
  }
  // Passing a known total ends the loop without touching End, so the item still counts as read
  // whole.
  return !IsTotalUnknown() && GetCurrentIndex() > Status->TotalRows;
}

void TIterativeConverter::DoAfterConvertOneRecord() {
  // At index 10 with 3 errors this gives 7; more errors than the index give 0.
  int rows = GetCurrentIndex() - Status->ErrorCount;
  Status->RowsConverted = rows < 0 ? 0 : rows;
  Status->FireProgress();
}

}  // namespace lds
