// How each item of a run ended: decided once where the item ends, it decides what becomes of the
// item's file, and every count, word and the run's exit status follow from the list of endings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lds {

/// How an item ended.
enum class TItemEnd : uint8_t {
  ReadWhole,      ///< every record read; rows the writer refused within the limit are in the rejected-rows file
  ErrorLimit,     ///< stopped when its rejected rows passed the error limit
  Stopped,        ///< the person stopped the run (Stop)
  Signal,         ///< a stop signal (SIGINT, SIGTERM, SIGHUP) stopped the run
  ReadFailed,     ///< the item could not be prepared or its source could not be read
  WriteFailed,    ///< its file could not take the records
  NothingChosen,  ///< records were read, but none of its documents held any field its columns take
  NoneWritten,    ///< read whole, but the writer refused every record it read (within the error limit)
  /// Its records change rows a target holds (an SQL Update or Upsert), and a chosen field none of its
  /// documents holds would set that column to null in every row: refused, nothing written
  UnheldField,
  FileRefused,  ///< its file was refused: another run holds it, or it could not be put in place
};

/// What becomes of a file when the work on it ends.
enum class TFileFate : uint8_t {
  Replace,       ///< put in place; a previous file becomes its ".bak"
  KeepPrevious,  ///< a previous file and its ".bak" stay as they were; where none, what reached the file is put in
                 ///< place
  Discard,       ///< nothing is put in place: the destination stays as it was before the run
};

/// The one rule of a file's fate: only an item read whole that wrote a record replaces a previous file;
/// an item refused for a field no document holds puts nothing in place.
TFileFate FileFate(TItemEnd end);
/// How an item whose loop ended with `loopEnd` ended, from what it wrote: read whole with every record
/// refused (`written` 0, `refused` more) is no export of it.
TItemEnd EndOfWrites(TItemEnd loopEnd, long long written, long long refused);

/// What stands where an item's file goes once the file has ended.
enum class TFilePlace : uint8_t {
  Pending,       ///< the file has not ended yet (a set's file, before its last item)
  Whole,         ///< the file put in place with every record of the item
  PartInPlace,   ///< no file was there: the file put in place holds the records that reached it
  KeptPrevious,  ///< the previous file and its ".bak" stayed as they were: the item's records were not kept
  NoFile,        ///< no file was there and none was put there
};

/// The record of one item's end.
struct TItemEnding {
  int Index = 0;     ///< the item's number in the session, from 0
  std::string Name;  ///< as the summary names it
  TItemEnd End = TItemEnd::ReadWhole;
  long long Records = 0;    ///< records the item took into its file
  long long Rejected = 0;   ///< rows the writer refused (in the rejected-rows file)
  bool SharedFile = false;  ///< its file is one for several items, ended after the last of them
  TFilePlace Place = TFilePlace::Pending;

  /// The item's records stand where its file goes. A set's item counts so until its file ends otherwise.
  bool InPlace() const {
    return Place == TFilePlace::Pending || Place == TFilePlace::Whole || Place == TFilePlace::PartInPlace;
  }
};

/// The fate of a file that several items wrote: replaced only when every one was read whole.
TFileFate FileFate(const std::vector<TItemEnding>& endings);

/// The item is done: read whole, nothing refused, its file in place.
bool Succeeded(const TItemEnding& ending);
/// The word of the per-item report: "Success", "Failed" (a read, a write or the file failed) or
/// "Partly" (read whole with refused rows or not put in place, or stopped part-way).
std::string StatusWord(const TItemEnding& ending);
/// What the item's end is called in the run's messages ("stopped at the error limit"...).
std::string EndText(TItemEnd end);

/// The counts and lists of the run's summary.
struct TRunSummary {
  int Total = 0;      ///< items of the session
  int Converted = 0;  ///< items begun
  int Succeeded = 0;
  long long Records = 0;                  ///< records that stand in files put in place
  std::vector<std::string> Failed;        ///< none of their records was written
  std::vector<std::string> FailedPartly;  ///< not done, though some of their records were written
};

/// From the endings of a run of `itemCount` items: one entry per ending, so an item listed twice
/// counts twice.
TRunSummary Summarize(const std::vector<TItemEnding>& endings, int itemCount);
/// The summary lines of a run of several items, after "Total Convert Records" and "End Convert"
/// (`word`: the plural item word; `failedFile`: the file that failed, "" for none).
std::vector<std::string> SummaryLines(const TRunSummary& summary, const std::string& word,
                                      const std::string& failedFile = {});
/// The run did all it had to: every item begun and each succeeded (the exit status 0).
bool RunSucceeded(const std::vector<TItemEnding>& endings, int itemCount);

}  // namespace lds
