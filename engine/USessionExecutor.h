// Runs a whole session: each item through the converter, status words, totals and summary lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/URttiUtil.h"
#include "engine/UConvertSession.h"
#include "engine/UGridDataConverter.h"
#include "engine/UItemEnding.h"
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
  /// How each item of the last run ended, in the order they ended: every count, word and the exit
  /// status of the run follow from them.
  std::vector<TItemEnding> Endings;
  /// The last run did all it had to (the exit status 0).
  bool RunSucceeded() const { return lds::RunSucceeded(Endings, ItemCount); }

private:
  void Out(const std::string& text);
  /// A note the person sees where a run's messages go (stderr for a command-line run), no failure.
  void Message(const std::string& text);
  /// Says in plain words (what) where the item failed; the debug log gets the code's name of the step (where).
  void ReportItemFailure(const std::exception& e, const std::string& where, const std::string& what,
                         const std::string& word = "Failed");
  /// The one place where how an item's file took its place (its writer's report, or its group's)
  /// becomes the item's ending and words: in place, the converter's end line (`end`, held until then)
  /// and a folder that could not be synced are said; refused its place, the item fails, its previous
  /// file and ".bak" as they were, and its records are not kept. True when the file is in place.
  bool SayPlacement(TItemEnding& ending, const TFilePlacement& placement, TConvertStatus* end);
  /// How a failed end of the item's exception is called.
  TItemEnd EndOfFailure(const std::exception& e) const;
  /// After an item of a file of its own ended otherwise than read whole: says, after `lead`, how
  /// many records its file holds, or that a previous file was kept in its place.
  void ReportFileLeft(const TItemEnding& ending, const std::string& lead);
  /// After a many-to-one file ended otherwise than whole: says once what it holds, or that a previous
  /// file was kept in its place, naming the items not read whole (`writeFailed`: a write into it
  /// failed, `notBegun` items were then left).
  void ReportSharedFile(int notBegun, bool writeFailed);
  /// What a failed end left, after `lead`: the previous file kept, no file, or the file with its records
  /// (`end`: how the item ended; `partWay`: the quoted names of items that failed part-way in a shared
  /// file, `lacking` those that failed before any of their records reached it; "" for none).
  static std::string FileLeftText(const TDataWriter& writer, TItemEnd end, const std::string& lead, long long records,
                                  const std::string& partWay, const std::string& lacking = {});
  /// The person stopped the run while the item waited for its server: said, and the item is "Partly".
  void ReportItemStopped(const EWaitStopped& e);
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
