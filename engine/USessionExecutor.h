// Runs a whole session: each item through the converter, status words, totals and summary lines.
#pragma once

#include <memory>
#include <string>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/URttiUtil.h"
#include "engine/UConvertSession.h"
#include "engine/UGridDataConverter.h"
#include "engine/UOutputer.h"

namespace lds {

class TSessionExecutor : public TObject {
public:
  const char* ClassName() const override { return "TSessionExecutor"; }

  virtual void SetSession(TTaskSession* session) { Session = session; }
  virtual bool Execute() = 0;
  virtual void Stop() = 0;
  void SetOutputer(TOutputer* outputer) { Outputer = outputer; }
  void SetCmdLineRun(bool v) { CmdLineRun = v; }

  TTaskSession* Session = nullptr;  ///< not owned
  TOutputer* Outputer = nullptr;    ///< not owned
  bool CmdLineRun = false;
};

class TConvertSessionExecutor : public TSessionExecutor {
public:
  TConvertSessionExecutor() : Converter(std::make_unique<TGridDataConverter>()) {}
  const char* ClassName() const override { return "TConvertSessionExecutor"; }

  void SetSession(TTaskSession* session) override;
  bool Execute() override;
  void Stop() override;
  virtual void Convert();
  void SetBatchOutputer(TBatchOutputer* outputer) { BatchOutputer = outputer; }

  bool Stopped = false;
  int ItemCount = 0;
  int TotalRows = 0;
  TConvertSession* ConvertSession = nullptr;
  std::unique_ptr<TGridDataConverter> Converter;
  TConvertOutputer* ConvertOutputer = nullptr;
  TBatchOutputer* BatchOutputer = nullptr;

private:
  void Out(const std::string& text);
  /// A note the person sees where a run's messages go (stderr for a command-line run), no failure.
  void Message(const std::string& text);
  /// Says in plain words (what) where the item failed; the debug log gets the code's name of the step (where).
  void ReportItemFailure(const std::exception& e, const std::string& where, const std::string& what);
  /// Says how many records the failed item's file holds, or that a previous file was kept in its
  /// place; that count (0 when the previous file was kept), -1 when unknown or shared.
  long long ReportRecordsInFile();
  /// After a many-to-one file ended otherwise than whole: says once what it holds, or that a previous
  /// file was kept in its place (`partWay`: the items that failed with records in it, `failed`: every
  /// item that failed; `writeFailed`: a
  /// write into it failed, `notBegun` items were then left). The records in the file (0 when none
  /// were kept), -1 when nothing is said.
  long long ReportSharedFile(const TStringList& partWay, const TStringList& failed, bool writeFailed, int notBegun,
                             long long records);
  /// What a failed end left, after `lead`: the previous file kept, no file, or the file with its records
  /// (`partWay`: the quoted names of items that failed part-way in a shared file, `lacking` those that
  /// failed before any of their records reached it; "" for none).
  static std::string FileLeftText(const TDataWriter& writer, const std::string& lead, long long records,
                                  const std::string& partWay, const std::string& lacking = {});
  /// The person stopped the run while the item waited for its server: said, and the item is "Partly".
  void ReportItemStopped(const EWaitStopped& e, const std::string& name, TStringList& failed);
  /// An item's line of the batch outputer, taken while the item is the session's current one.
  struct TBatchLine {
    std::string Source, Word;
    int Rows = 0;
    std::string Dest;
  };
  TBatchLine BatchLine(const std::string& word) const;
  void ReportBatchItem(const std::string& word);
  void ReportBatchLine(const TBatchLine& line);
  void DumpRecentSession();
};

}  // namespace lds
