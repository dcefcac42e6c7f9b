// Session executor.
#include "engine/USessionExecutor.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

#include "core/UFileUtils.h"
#include "core/UApp.h"
#include "core/UStringUtils.h"
#include "core/ULog.h"
#include "engine/UEngineLog.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/UDataWriter.h"
#include "engine/UFileLocked.h"

namespace lds {

namespace {

// "1 collection", "3 collections": the word of the item kind, in the singular for one.
std::string CountOf(long long count, std::string pluralWord) {
  if (count == 1 && pluralWord.size() > 1 && pluralWord.back() == 's') pluralWord.pop_back();
  return std::to_string(count) + " " + pluralWord;
}

// Holds the converter's end line of each item (the outputers' OnEnd: "N records") for the executor to
// say: an item is said to be written only once its file is in place.
class THeldEnd {
public:
  explicit THeldEnd(TConvertStatus& status);
  ~THeldEnd();
  THeldEnd(const THeldEnd&) = delete;
  THeldEnd& operator=(const THeldEnd&) = delete;
  /// The end of the item that ran last, with its counts and time; null when it fired none.
  std::shared_ptr<TConvertStatus> Take() { return std::move(Held); }

private:
  TConvertStatus& Status;
  TConvertStatusEvent Say;
  std::shared_ptr<TConvertStatus> Held;
};

}  // namespace

THeldEnd::THeldEnd(TConvertStatus& status) : Status(status), Say(status.OnEnd) {
  Status.OnEnd = [this](TConvertStatus& s) {
    Held = std::make_shared<TConvertStatus>(s);
    Held->OnStart = Held->OnEnd = Held->OnError = Held->OnMessage = Held->OnProgress = nullptr;
    // The time it took is the item's, not the wait for its file's place.
    Held->Clock = [at = s.EndTick] { return at; };
  };
}

THeldEnd::~THeldEnd() { Status.OnEnd = Say; }

void TConvertSessionExecutor::SetSession(TTaskSession* session) {
  TSessionExecutor::SetSession(session);
  ConvertSession = &CheckedCast<TConvertSession>(*session, "TConvertSession");
  Converter->Item = ConvertSession->Item.get();
}

void TConvertSessionExecutor::Out(const std::string& text) {
  Outputer->Output(text);
  LogGlobalDebug(text);
}

void TConvertSessionExecutor::Message(const std::string& text) {
  TConvertStatus& status = *Converter->Status;
  status.Message = text;
  status.FireMessage();
  LogGlobalInfo(text);
}

bool TConvertSessionExecutor::Execute() {
  // The error report after the run is about the run: lines logged before it are not its faults.
  TExceptionStat::Clear();
  DumpRecentSession();
  bool result = false;
  try {
    ItemCount = ConvertSession->GetItemCount();
    if (BatchOutputer) {
      BatchOutputer->Clear();
      BatchOutputer->SetTotal(ItemCount);
    }
    if (!Outputer) throw Exception("No outputer is set");
    ConvertOutputer = &CheckedCast<TConvertOutputer>(*Outputer, "TConvertOutputer");
    ConvertOutputer->Status = Converter->Status.get();
    ConvertOutputer->Init();
    Convert();
    result = true;
  } catch (const std::exception& e) {
    if (Outputer) Outputer->Output(e.what());
    LogGlobalError(std::string("In TConvertSessionExecutor.Execute, ") + e.what());
  }
  TExceptionStat::ReportIfAny("Convert Has Exception.");
  return result;
}

void TConvertSessionExecutor::Stop() {
  Stopped = true;
  Converter->Stop();
  if (Outputer) Outputer->Output("Stopped");
}

namespace {

// What stands where the item's file goes, from what the writer's end left there.
TFilePlace PlaceLeft(const TDataWriter* writer) {
  switch (writer ? writer->FailedEnd() : TFailedEnd::None) {
    case TFailedEnd::NewFile: return TFilePlace::PartInPlace;
    case TFailedEnd::KeptPrevious: return TFilePlace::KeptPrevious;
    default: return TFilePlace::NoFile;
  }
}

}  // namespace

bool TConvertSessionExecutor::SayPlacement(TItemEnding& ending, const TFilePlacement& placement, TConvertStatus* end) {
  if (!placement.Refused) {
    if (ending.Place == TFilePlace::Pending && !ending.SharedFile) ending.Place = TFilePlace::Whole;
    if (end && ConvertOutputer) ConvertOutputer->OnEnd(*end);
    if (!placement.FolderNote.empty()) Outputer->OutputError(placement.FolderNote);
    return true;
  }
  // Read whole, but its file could not take its place: the previous file and its backup stay.
  ending.End = TItemEnd::FileRefused;
  const bool kept = placement.Left == TFailedEnd::KeptPrevious;
  ending.Place = kept ? TFilePlace::KeptPrevious : TFilePlace::NoFile;
  Outputer->Output("Convert Failed");
  Outputer->Output("The item's file could not be put in place:");
  Outputer->OutputError(placement.Why);
  const std::string records =
      CountText(ending.Records, "record", "records") + " written" + (ending.Records == 1 ? " was" : " were");
  Outputer->OutputError(kept ? "The item failed; the previous file \"" + placement.File +
                                   "\" was left as it was, and its \".bak\" too: the " + records + " not kept"
                             : "The item failed; no file \"" + placement.File + "\" was made: the " + records +
                                   " not kept");
  LogGlobalWarn("In DataWriter.AfterWork, " + placement.Why);
  ending.Records = 0;  // the file holds none of them: they were not kept
  return false;
}

TItemEnd TConvertSessionExecutor::EndOfFailure(const std::exception& e) const {
  if (StopSignal()) return TItemEnd::Signal;
  if (dynamic_cast<const EWaitStopped*>(&e)) return TItemEnd::Stopped;
  // The loop had stopped already (the error limit, Stop): its file then failed to end.
  if (Converter->End != TItemEnd::ReadWhole) return Converter->End;
  if (dynamic_cast<const EFileLocked*>(&e)) return TItemEnd::FileRefused;
  if (dynamic_cast<const EFileWriteError*>(&e)) return TItemEnd::WriteFailed;
  const TDataWriter* writer = Converter->DataWriter;
  if (writer && writer->PlacingFailed()) return TItemEnd::FileRefused;
  return TItemEnd::ReadFailed;
}

void TConvertSessionExecutor::Convert() {
  std::string word = GetSetItemWord(ConvertSession->ConvertTypeOptions->SourceType);
  TotalRows = 0;
  Endings.clear();
  Out("Start Convert");
  ConvertSession->Item->ResetSharedWriter();
  ConvertSession->Item->FilesNotToWrite = {{ConvertSession->FileName, "the session file"},
                                           {Outputer->LogFile, "the log file of the run"},
                                           {ConvertSession->MiscOptions->LogFile, "the log file of the session"}};
  int begun = 0;
  // A stop signal cut an item short: its file was not written. One that came after an item had put
  // its file in place cut nothing short.
  bool cutShort = false;
  // Several collections into one file: whether a write into it failed (no further collection is then begun).
  bool sharedWriteFailed = false;
  bool manyToOne = false;
  // The shared file itself was refused (another run writes it): no collection is to blame.
  std::string refusedFile;
  // Each finished file's lock becomes the next file's; the last one goes with the run.
  std::optional<TDestinationLockRun> locks(std::in_place);
  // Finished text files wait to go into place as a group (within a second of their item's end); an
  // item whose file waits is done, and said, once its file is in place.
  std::optional<TFileGroupRun> group(std::in_place);
  // The converter's end line of an item ("N records") says its records are written: held until then.
  THeldEnd heldEnd(*Converter->Status);
  // Items are said in their order: files still waiting go into place before an item said at once.
  auto placeWaitingFirst = [&] { group->PlaceAll(); };
  for (int i = 0; i < ItemCount && !Stopped && !StopSignal() && !sharedWriteFailed && refusedFile.empty(); ++i) {
    // Items whose files went into place while the item before ran are said before this one begins.
    group->Hear();
    if (Stopped || StopSignal()) break;
    ++begun;
    heldEnd.Take();  // an end line is the item's own
    // The item's sample reads and its conversion go on with the reply its first sample read got.
    TDataReader* reader = ConvertSession->SourceSetOptions->SourceOptions->DataReader.get();
    struct TItemReads {
      TDataReader* Reader;
      ~TItemReads() {
        if (Reader) Reader->EndItemReads();
      }
    } itemReads{reader};
    if (reader) reader->BeginItemReads();
    auto itemName = [&] {
      std::string name = ConvertSession->SourceSetOptions->SourceOptions->GetSourceDesc();
      return name.empty() ? "Item on index: " + std::to_string(i) : name;
    };
    ConvertSession->Item->Index = i;
    TItemEnding ending;
    ending.Index = i;
    // Nothing of an item that ends before its file began stands anywhere.
    ending.Place = TFilePlace::NoFile;
    try {
      ConvertSession->ConfigOne(i);
    } catch (const EWaitStopped& e) {
      cutShort = true;
      ending.Name = itemName();
      ending.End = EndOfFailure(e);
      placeWaitingFirst();
      Endings.push_back(ending);
      ReportItemStopped(e);
      continue;
    } catch (const std::exception& e) {
      cutShort = cutShort || StopSignal() != 0;
      ending.Name = itemName();
      ending.End = StopSignal() ? TItemEnd::Signal : TItemEnd::ReadFailed;
      placeWaitingFirst();
      Endings.push_back(ending);
      ReportItemFailure(e, "ConvertSession.ConfigOne(" + std::to_string(i) + ")",
                        "The item could not be prepared:", StatusWord(ending));
      continue;
    }
    ending.Name = itemName();
    manyToOne = ConvertSession->Item->IsManyToOne();
    ending.SharedFile = manyToOne;
    const size_t filesBefore = group->Came();
    if (ConvertSession->NeedConvertOne()) {
      Converter->Status->RowsConverted = 0;  // an item that fails before it starts wrote nothing
      try {
        Converter->Execute();
      } catch (const EWaitStopped& e) {
        cutShort = true;
        ending.End = EndOfFailure(e);
        // A file of its own is left as a failure leaves it; a shared file keeps what went into it.
        ending.Records = Converter->Status->RowsConverted;
        ending.Rejected = Converter->Status->ErrorCount;
        ending.Place = manyToOne ? TFilePlace::Pending : PlaceLeft(Converter->DataWriter);
        placeWaitingFirst();
        Endings.push_back(ending);
        ReportItemStopped(e);
        // What the stop left where the file goes (a previous file and its ".bak" kept), as any end says it.
        if (!manyToOne) ReportFileLeft(ending, "The item " + EndText(ending.End));
        continue;
      } catch (const std::exception& e) {
        cutShort = cutShort || StopSignal() != 0;
        if (manyToOne && dynamic_cast<const EFileLocked*>(&e) && !ConvertSession->Item->SharedWriterBegun) {
          // Said once, for the file: no collection of the set is read into a file another run holds.
          placeWaitingFirst();
          Outputer->Output("Convert Failed");
          Outputer->OutputError(e.what());
          ReportBatchItem("Failed");
          LogGlobalWarn(std::string("In GridDataConverter.Execute, ") + e.what());
          refusedFile = ConvertSession->Item->DataWriter ? ConvertSession->Item->DataWriter->DestinationFileName()
                                                         : std::string();
          if (refusedFile.empty()) refusedFile = ending.Name;
          ConvertSession->Item->SharedWriterAwaitsColumns = false;  // nor is an empty file's frame tried again
          --begun;
          continue;
        }
        ending.End = EndOfFailure(e);
        ending.Records = Converter->Status->RowsConverted;
        ending.Rejected = Converter->Status->ErrorCount;
        // The item's own writer: none when it failed before its writer was taken.
        const TDataWriter* writer = Converter->DataWriter;
        if (!manyToOne && ending.End == TItemEnd::FileRefused && writer && writer->PlacingFailed()) {
          // Read whole, but its file could not take its place: said as every writer's is.
          placeWaitingFirst();
          TFilePlacement placement = writer->Placement();
          placement.Why = e.what();
          Endings.push_back(ending);
          SayPlacement(Endings.back(), placement, nullptr);
          ReportBatchItem(StatusWord(Endings.back()));
          continue;
        }
        if (manyToOne) {
          // The file is one for all: what it holds is said once, when it ends.
          ending.Place = TFilePlace::Pending;
          if (ending.End == TItemEnd::WriteFailed) sharedWriteFailed = true;
        } else {
          if (writer && writer->RecordsInFile() >= 0) ending.Records = writer->RecordsInFile();
          ending.Place = PlaceLeft(writer);
        }
        placeWaitingFirst();
        Endings.push_back(ending);
        std::string reason = Converter->Stage.empty() ? e.what() : Converter->Stage;
        LogGlobalDebug(Format("MaybeExceptReason: %s , DataIndex: %d. ", reason.c_str(), Converter->RecordsDone));
        ReportItemFailure(e, "GridDataConverter.Execute",
                          "The item failed while its records were converted:", StatusWord(ending));
        if (!manyToOne) ReportFileLeft(ending, "The item failed");
        continue;
      }
      ending.End = Converter->End;
      ending.Records = Converter->Status->RowsConverted;
      ending.Rejected = Converter->Status->ErrorCount;
    }
    try {
      ConvertSession->AfterConvertOne(i);
    } catch (const std::exception& e) {
      LogGlobalDebug("ConvertSession.AfterConvertOne(" + std::to_string(i) + "): " + e.what());
    }
    // Rows in which none of the item's fields reached the file do not export it.
    if (!Converter->NoFieldNote.empty()) Outputer->OutputError(Converter->NoFieldNote);
    if (!Converter->RefusalNote.empty()) Outputer->OutputError(Converter->RefusalNote);
    if (manyToOne) {
      ending.Place = TFilePlace::Pending;
    } else if (ending.End == TItemEnd::ReadWhole) {
      ending.Place = TFilePlace::Whole;
    } else {
      const TDataWriter* writer = Converter->DataWriter;
      if (writer && writer->RecordsInFile() >= 0) ending.Records = writer->RecordsInFile();
      ending.Place = PlaceLeft(writer);
    }
    std::shared_ptr<TConvertStatus> end = heldEnd.Take();
    Endings.push_back(ending);
    if (!manyToOne) {
      // Its file waits for its group: the item is done, and said, once the group is in place.
      const size_t at = Endings.size() - 1;
      Endings[at].Place = TFilePlace::Pending;
      TBatchLine line = BatchLine({});
      if (group->ItemEnded(filesBefore, [this, at, end, line](const TFilePlacement& placement) mutable {
            SayPlacement(Endings[at], placement, end.get());
            line.Word = StatusWord(Endings[at]);
            ReportBatchLine(line);
          })) {
        group->Hear();
        continue;
      }
      Endings[at].Place = ending.Place;
    }
    placeWaitingFirst();
    const TDataWriter* writer = Converter->DataWriter;
    SayPlacement(Endings.back(), manyToOne || !writer ? TFilePlacement{} : writer->Placement(), end.get());
    if (!manyToOne && ending.End != TItemEnd::ReadWhole)
      ReportFileLeft(Endings.back(), "The item " + EndText(ending.End));
    ReportBatchItem(StatusWord(Endings.back()));
  }
  // A stop ends no item whose file waits: the finished items' files go into place first.
  placeWaitingFirst();
  group.reset();
  // A many-to-one writer is finished once, whatever happened to the items after it was begun. A
  // file that holds part of a collection never takes a previous file's place.
  // In a run into one file every item is one of its items, those that failed before the file was
  // taken too: the file lacks them.
  if (manyToOne)
    for (TItemEnding& e : Endings) e.SharedFile = true;
  std::vector<TItemEnding> sharedEndings;
  for (const TItemEnding& e : Endings)
    if (e.SharedFile) sharedEndings.push_back(e);
  // Items left out by a stop make the file lack them as well.
  if (manyToOne && begun < ItemCount) {
    TItemEnding notBegun;
    notBegun.End = TItemEnd::Stopped;
    sharedEndings.push_back(notBegun);
  }
  bool finishFailed = false;
  try {
    Converter->FinishSharedWriter(sharedEndings, sharedWriteFailed);
  } catch (const std::exception& e) {
    cutShort = cutShort || StopSignal() != 0;
    finishFailed = true;
    // The file failed, not the collections read into it.
    ReportItemFailure(e, "DataWriter.AfterWork", "The file could not be finished:");
  }
  if (manyToOne && !finishFailed && ConvertSession->Item->DataWriter) {
    const std::string& note = ConvertSession->Item->DataWriter->Placement().FolderNote;
    if (!note.empty()) Outputer->OutputError(note);
  }
  const TDataWriter* shared = manyToOne ? ConvertSession->Item->DataWriter : nullptr;
  std::string failedFile = refusedFile;
  if (manyToOne) {
    const bool whole = FileFate(sharedEndings) == TFileFate::Replace && !sharedWriteFailed;
    // A text file counts what reached it; the records of the item whose write failed never all did.
    long long inFile = shared ? shared->RecordsInFile() : -1;
    long long sum = 0;
    for (const TItemEnding& e : Endings)
      if (e.SharedFile) sum += e.Records;
    for (TItemEnding& e : Endings) {
      if (!e.SharedFile) continue;
      e.Place = finishFailed ? (shared && shared->FailedEnd() == TFailedEnd::KeptPrevious ? TFilePlace::KeptPrevious
                                                                                          : TFilePlace::NoFile)
                : whole      ? TFilePlace::Whole
                             : PlaceLeft(shared);
      if (e.End == TItemEnd::WriteFailed && inFile >= 0 && sum > inFile)
        e.Records = std::max(0LL, e.Records - (sum - inFile));
    }
    if (!whole || finishFailed) ReportSharedFile(ItemCount - begun, sharedWriteFailed);
    if (finishFailed && failedFile.empty() && shared && !StopSignal()) failedFile = shared->DestinationFileName();
  }
  const TRunSummary summary = Summarize(Endings, ItemCount);
  TotalRows = static_cast<int>(summary.Records);
  locks.reset();
  Stopped = false;
  if (int signal = StopSignal()) {
    if (cutShort)
      Outputer->OutputError("The run was stopped by " + SignalName(signal) + "; " + std::to_string(begun) + " of " +
                            CountOf(ItemCount, word) +
                            " begun, and the file of the item it stopped in was left as it was");
    else if (begun == 0)
      Outputer->OutputError("The run was stopped by " + SignalName(signal) + " before any " +
                            CountOf(1, word).substr(2) + " was begun; nothing was written");
    else if (begun < ItemCount)
      Outputer->OutputError("The run was stopped by " + SignalName(signal) + "; " + std::to_string(begun) + " of " +
                            CountOf(ItemCount, word) + " begun, each ended before the stop came, and no further " +
                            CountOf(1, word).substr(2) + " was begun");
    else
      // Every item had ended, its file in place, when the signal came: the run did all it had to.
      Message(SignalName(signal) + " came after every item had ended, each file in place; it stopped nothing");
  }
  Out("Total Convert Records: " + std::to_string(TotalRows));
  Out("End Convert");
  if (ItemCount > 1)
    for (const std::string& line : SummaryLines(summary, word, failedFile)) Out(line);
  if (BatchOutputer) BatchOutputer->Finish(TotalRows);
  TStringList succeeded;
  succeeded.Duplicates = TStringList::TDuplicates::dupAccept;
  succeeded.CaseSensitive = true;  // "setA" and "SetA" are two collections
  for (const TItemEnding& e : Endings)
    if (Succeeded(e)) succeeded.Add(e.Name);
  ConvertSession->SourceSetOptions->SetConvertedItems(succeeded);
}

void TConvertSessionExecutor::ReportFileLeft(const TItemEnding& ending, const std::string& lead) {
  const TDataWriter* writer = Converter->DataWriter;
  // A writer that does not tell what its end left (or one that never began) says nothing here.
  if (!writer || writer->DestinationFileName().empty() || StopSignal()) return;
  if (writer->RecordsInFile() < 0 && writer->FailedEnd() == TFailedEnd::None) return;
  Outputer->OutputError(FileLeftText(*writer, ending.End, lead, ending.Records, {}));
}

void TConvertSessionExecutor::ReportSharedFile(int notBegun, bool writeFailed) {
  const TDataWriter* writer = ConvertSession->Item->DataWriter;
  if (!writer || writer->FailedEnd() == TFailedEnd::None || writer->DestinationFileName().empty() || StopSignal())
    return;
  long long records = 0;
  TStringList partWay, lacking;  // not read whole: with records in the file, and without
  partWay.CaseSensitive = lacking.CaseSensitive = true;
  partWay.Duplicates = lacking.Duplicates = TStringList::TDuplicates::dupAccept;
  for (const TItemEnding& e : Endings) {
    if (!e.SharedFile) continue;
    records += e.Records;
    if (e.End == TItemEnd::ReadWhole) continue;
    (e.Records > 0 ? partWay : lacking).Add(e.Name);
  }
  // A text file counts what reached it; a workbook holds every record it took.
  if (writer->RecordsInFile() >= 0) records = writer->RecordsInFile();
  const std::string word = GetSetItemWord(ConvertSession->ConvertTypeOptions->SourceType);
  auto quoted = [](const TStringList& list) {
    std::string names;
    for (const std::string& name : list) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return names;
  };
  auto what = [&](int count) { return count == 1 ? CountOf(1, word).substr(2) : word; };
  std::string text;
  if ((partWay.Count() > 0 || lacking.Count() > 0) && !writeFailed) {
    std::string lead;
    if (partWay.Count() > 0) lead = "The " + what(partWay.Count()) + " " + quoted(partWay) + " failed part-way";
    if (lacking.Count() > 0)
      lead += (lead.empty() ? "The " : " and the ") + what(lacking.Count()) + " " + quoted(lacking) + " failed";
    text = FileLeftText(*writer, TItemEnd::ReadFailed, lead, records, quoted(partWay), quoted(lacking));
  } else {
    text = FileLeftText(*writer, TItemEnd::ReadFailed, "The item failed", records, {});
    // The set stopped at the write that failed: the file could take no more.
    if (writeFailed && notBegun > 0) text += "; no further " + CountOf(1, word).substr(2) + " was begun";
  }
  Outputer->OutputError(text);
}

std::string TConvertSessionExecutor::FileLeftText(const TDataWriter& writer, TItemEnd end, const std::string& lead,
                                                  long long records, const std::string& partWay,
                                                  const std::string& lacking) {
  const std::string file = writer.DestinationFileName();
  const std::string count = CountText(records, "record", "records");
  const std::string were = records == 1 ? " was" : " were";
  // An item that stopped, or read every record and still is no export, did not fail.
  const bool stopped = end == TItemEnd::ErrorLimit || end == TItemEnd::Stopped;
  const bool notFailed = stopped || end == TItemEnd::NothingChosen;
  const std::string before = stopped ? " written before it stopped" : " written before the failure";
  // Every record had reached the file when it could not take its place, or the file holds part of a
  // collection and others after it: the records are not all "before the failure".
  const bool whole = writer.PlacingFailed() || !partWay.empty() || !lacking.empty() || end == TItemEnd::NothingChosen ||
                     end == TItemEnd::UnheldField || end == TItemEnd::NoneWritten;
  // An item that wrote no record has none to speak of.
  if (end == TItemEnd::NoneWritten && writer.FailedEnd() == TFailedEnd::KeptPrevious)
    return lead + "; the previous file \"" + file +
           "\" was left as it was, and its \".bak\" too, as an item that wrote no record never replaces a file";
  switch (writer.FailedEnd()) {
    case TFailedEnd::KeptPrevious:
      return lead + "; the previous file \"" + file + "\" was left as it was, and its \".bak\" too: the " + count +
             (whole ? " written" : before) + were + " not kept" +
             (writer.PlacingFailed()         ? ""
              : end == TItemEnd::UnheldField ? ", as a refused item never replaces a file"
              : notFailed                    ? ", as only an item read whole replaces a file"
              : !lacking.empty()             ? ", as a file lacking a whole collection never replaces a file"
              : partWay.empty()              ? ", as a failed item never replaces a file"
                                             : ", as a file holding part of a collection never replaces a file");
    case TFailedEnd::NoFile:
      return lead + "; no file \"" + file + "\" was made: the " + count + " written" + were + " not kept";
    default:
      if (!partWay.empty() || !lacking.empty())
        return lead + "; the file \"" + file + "\" holds " + count +
               (partWay.empty() ? "" : ", of " + partWay + " only those written before the failure") +
               (lacking.empty() ? "" : ", none of " + lacking);
      return lead + "; the file \"" + file + "\" holds the " + count + (whole ? " written" : before);
  }
}

void TConvertSessionExecutor::ReportItemFailure(const std::exception& e, const std::string& where,
                                                const std::string& what, const std::string& word) {
  Outputer->Output("Convert Failed");
  Outputer->Output(what);
  Outputer->OutputError(e.what());
  if (Trim(e.what()) == "I/O error 32")
    Outputer->Output("Please close data file if it is opened in other application.");
  ReportBatchItem(word);
  LogGlobalWarn("In " + where + ", " + e.what());
}

void TConvertSessionExecutor::ReportItemStopped(const EWaitStopped& e) {
  // Stopped before its file was begun, or with the file left as a failure leaves it.
  Out(e.what());
  ReportBatchItem(StatusWord(Endings.back()));
}

TConvertSessionExecutor::TBatchLine TConvertSessionExecutor::BatchLine(const std::string& word) const {
  if (!BatchOutputer) return {};
  return {ConvertSession->GetSourceItemName(), word, Converter->Status->RowsConverted,
          ConvertSession->GetDestItemName()};
}

void TConvertSessionExecutor::ReportBatchItem(const std::string& word) { ReportBatchLine(BatchLine(word)); }

void TConvertSessionExecutor::ReportBatchLine(const TBatchLine& line) {
  if (!BatchOutputer) return;
  BatchOutputer->BeginItem(line.Source);
  BatchOutputer->SetStatus(line.Word);
  if (line.Word != "Failed") BatchOutputer->SetRecords(line.Rows);
  BatchOutputer->SetExtra(line.Dest);
}

void TConvertSessionExecutor::DumpRecentSession() {
  if (!TApp::IsGuiRun()) return;
  std::string path;
  try {
    path = GetAppDataSubFolder("Lodestrand") + "recent." + ConvertSession->Extension;
  } catch (const std::exception& e) {
    LogGlobalDebug(std::string("Cannot create template session file: ") + e.what());
    return;
  }
  std::string error = CheckCanCreateFile(path);
  if (!error.empty()) {
    LogGlobalDebug("Cannot create template session file \"" + path + "\": " + error);
    return;
  }
  try {
    // One text, put in place once.
    TIniFileSave save(path);
    ConvertSession->SaveOptions(path);
    save.Commit();
    LogGlobalDebug(ReadTextFile(path));
  } catch (const std::exception& e) {
    LogGlobalDebug(std::string("Cannot dump session file: ") + e.what());
  }
}

}  // namespace lds
