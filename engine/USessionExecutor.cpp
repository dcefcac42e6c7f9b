// Session executor.
#include "engine/USessionExecutor.h"

#include <fstream>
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

}  // namespace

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

void TConvertSessionExecutor::Convert() {
  std::string word = GetSetItemWord(ConvertSession->ConvertTypeOptions->SourceType);
  TotalRows = 0;
  // failed: every item that failed or was stopped; partly: those of them whose records were written.
  TStringList failed, succeeded, partly;
  failed.Duplicates = succeeded.Duplicates = partly.Duplicates = TStringList::TDuplicates::dupAccept;
  // "setA" and "SetA" are two collections
  failed.CaseSensitive = succeeded.CaseSensitive = partly.CaseSensitive = true;
  Out("Start Convert");
  ConvertSession->Item->ResetSharedWriter();
  ConvertSession->Item->FilesNotToWrite = {{ConvertSession->FileName, "the session file"},
                                           {Outputer->LogFile, "the log file of the run"},
                                           {ConvertSession->MiscOptions->LogFile, "the log file of the session"}};
  int begun = 0;
  // A stop signal cut an item short: its file was not written. One that came after an item had put
  // its file in place cut nothing short.
  bool cutShort = false;
  std::string lastName;
  // Several collections into one file: those that failed after some of their records reached it,
  // whether a write into it failed (no further collection is then begun), and the records it took.
  TStringList partWay;
  partWay.Duplicates = TStringList::TDuplicates::dupAccept;
  partWay.CaseSensitive = true;
  bool sharedWriteFailed = false;
  long long sharedRows = 0;
  bool manyToOne = false;
  // A file of several collections replaces a previous one only when every collection was read whole
  // (an empty one is whole): one that failed or was cut short at any point leaves the file lacking it.
  TStringList notWhole;
  notWhole.CaseSensitive = true;
  // The shared file itself was refused (another run writes it): no collection is to blame.
  std::string refusedFile;
  // Each finished file's lock becomes the next file's; the last one goes with the run.
  std::optional<TDestinationLockRun> locks(std::in_place);
  for (int i = 0; i < ItemCount && !Stopped && !StopSignal() && !sharedWriteFailed && refusedFile.empty(); ++i) {
    ++begun;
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
    try {
      ConvertSession->ConfigOne(i);
    } catch (const EWaitStopped& e) {
      cutShort = true;
      notWhole.Add(itemName());
      ReportItemStopped(e, itemName(), failed);
      continue;
    } catch (const std::exception& e) {
      cutShort = cutShort || StopSignal() != 0;
      notWhole.Add(itemName());
      ReportItemFailure(e, "ConvertSession.ConfigOne(" + std::to_string(i) + ")", "The item could not be prepared:");
      failed.Add(itemName());
      continue;
    }
    std::string name = itemName();
    lastName = name;
    manyToOne = ConvertSession->Item->IsManyToOne();
    if (ConvertSession->NeedConvertOne()) {
      Converter->Status->RowsConverted = 0;  // an item that fails before it starts wrote nothing
      try {
        Converter->Execute();
      } catch (const EWaitStopped& e) {
        cutShort = true;
        notWhole.Add(name);
        // A file of its own is left as a failure leaves it; a shared file keeps what went into it.
        if (ConvertSession->Item->IsManyToOne() && Converter->Status->RowsConverted > 0) partly.Add(name);
        ReportItemStopped(e, name, failed);
        continue;
      } catch (const std::exception& e) {
        cutShort = cutShort || StopSignal() != 0;
        if (manyToOne && dynamic_cast<const EFileLocked*>(&e) && !ConvertSession->Item->SharedWriterBegun) {
          // Said once, for the file: no collection of the set is read into a file another run holds.
          Outputer->Output("Convert Failed");
          Outputer->OutputError(e.what());
          ReportBatchItem("Failed");
          LogGlobalWarn(std::string("In GridDataConverter.Execute, ") + e.what());
          refusedFile = ConvertSession->Item->DataWriter ? ConvertSession->Item->DataWriter->DestinationFileName()
                                                         : std::string();
          if (refusedFile.empty()) refusedFile = name;
          ConvertSession->Item->SharedWriterAwaitsColumns = false;  // nor is an empty file's frame tried again
          --begun;
          continue;
        }
        notWhole.Add(name);
        std::string reason = Converter->Stage.empty() ? e.what() : Converter->Stage;
        LogGlobalDebug(Format("MaybeExceptReason: %s , DataIndex: %d. ", reason.c_str(), Converter->RecordsDone));
        ReportItemFailure(e, "GridDataConverter.Execute", "The item failed while its records were converted:");
        failed.Add(name);
        if (manyToOne) {
          // The file is one for all: what it holds is said once, when it ends.
          const int rows = Converter->Status->RowsConverted;
          sharedRows += rows;
          if (rows > 0) partly.Add(name);
          if (dynamic_cast<const EFileWriteError*>(&e))
            sharedWriteFailed = true;
          else if (rows > 0)
            partWay.Add(name);
          continue;
        }
        long long inFile = ReportRecordsInFile();
        TotalRows += static_cast<int>(inFile > 0 ? inFile : 0);
        if (inFile > 0 || (inFile < 0 && Converter->Status->RowsConverted > 0)) partly.Add(name);
        continue;
      }
    }
    try {
      ConvertSession->AfterConvertOne(i);
    } catch (const std::exception& e) {
      LogGlobalDebug("ConvertSession.AfterConvertOne(" + std::to_string(i) + "): " + e.what());
    }
    TotalRows += Converter->Status->RowsConverted;
    if (manyToOne) sharedRows += Converter->Status->RowsConverted;
    std::string status;
    // Rows in which none of the item's fields reached the file do not export it.
    if (!Converter->NoFieldNote.empty()) Outputer->OutputError(Converter->NoFieldNote);
    // Stopped, or by the error limit: the collection was not read whole.
    if (Converter->IsStopped() ||
        (Converter->ErrorsToAllow > 0 && Converter->Status->ErrorCount > Converter->ErrorsToAllow))
      notWhole.Add(name);
    if (Converter->IsStopped() || Converter->Status->ErrorCount > 0 || !Converter->NoFieldNote.empty()) {
      status = "Partly";
      if (Converter->Status->RowsConverted > 0) partly.Add(name);
      failed.Add(name);
    } else {
      status = "Success";
      succeeded.Add(name);
    }
    ReportBatchItem(status);
  }
  // A many-to-one writer is finished once, whatever happened to the items after it was begun. A
  // file that holds part of a collection never takes a previous file's place.
  using TSharedEnd = TGridDataConverter::TSharedEnd;
  const bool setIncomplete = notWhole.Count() > 0 || begun < ItemCount;
  const TSharedEnd sharedEnd = sharedWriteFailed ? TSharedEnd::Failed
                               : setIncomplete   ? TSharedEnd::Partial
                                                 : TSharedEnd::Whole;
  bool finishFailed = false;
  try {
    Converter->FinishSharedWriter(sharedEnd);
  } catch (const std::exception& e) {
    cutShort = cutShort || StopSignal() != 0;
    finishFailed = true;
    // The file failed, not the collections read into it.
    ReportItemFailure(e, "DataWriter.AfterWork", "The file could not be finished:");
  }
  const TDataWriter* shared = manyToOne ? ConvertSession->Item->DataWriter : nullptr;
  if (manyToOne && (sharedEnd != TSharedEnd::Whole || finishFailed)) {
    long long inFile = ReportSharedFile(partWay, notWhole, sharedWriteFailed, ItemCount - begun, sharedRows);
    if (inFile >= 0) TotalRows = static_cast<int>(inFile);
  }
  // A set's file that did not take its place holds no record of the run, and no collection
  // succeeded into it.
  const bool sharedNotPlaced =
      manyToOne && (finishFailed || (shared && (shared->FailedEnd() == TFailedEnd::KeptPrevious ||
                                                shared->FailedEnd() == TFailedEnd::NoFile)));
  std::string failedFile = refusedFile;
  if (sharedNotPlaced) {
    TotalRows = 0;
    succeeded.Clear();
    if (failedFile.empty() && finishFailed && shared && !StopSignal()) failedFile = shared->DestinationFileName();
  }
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
  if (ItemCount > 1) {
    int k = failed.Count();
    // An item of which nothing was written failed; one whose records were written in part failed partly.
    TStringList none, part;
    for (const std::string& f : failed) (partly.Contains(f) ? part : none).Add(f);
    Out("Total " + CountOf(ItemCount, word));
    Out("Converted " + CountOf(begun, word));
    Out("Succeeded " + CountOf(sharedNotPlaced ? 0 : begun - k, word));
    if (none.Count() > 0) Out("Failed " + CountOf(none.Count(), word));
    if (part.Count() > 0 || (none.Count() == 0 && failedFile.empty()))
      Out("Failed (partly) " + CountOf(part.Count(), word));
    if (none.Count() > 0) {
      Out("Failed " + word + ":");
      for (const std::string& f : none) Out(f);
    }
    if (part.Count() > 0) {
      Out("Failed (partly) " + word + ":");
      for (const std::string& f : part) Out(f);
    }
    if (!failedFile.empty()) {
      Out("Failed file:");
      Out(failedFile);
    }
  }
  if (BatchOutputer) BatchOutputer->Finish(TotalRows);
  ConvertSession->SourceSetOptions->SetConvertedItems(succeeded);
}

long long TConvertSessionExecutor::ReportRecordsInFile() {
  const TDataWriter* writer = ConvertSession->Item->DataWriter;
  long long records = writer ? writer->RecordsInFile() : -1;
  std::string file = writer ? writer->DestinationFileName() : "";
  if (records < 0 || file.empty() || StopSignal()) return -1;
  Outputer->OutputError(FileLeftText(*writer, "The item failed", records, {}));
  return writer->FailedEnd() == TFailedEnd::KeptPrevious || writer->FailedEnd() == TFailedEnd::NoFile ? 0 : records;
}

long long TConvertSessionExecutor::ReportSharedFile(const TStringList& partWay, const TStringList& failed,
                                                    bool writeFailed, int notBegun, long long records) {
  const TDataWriter* writer = ConvertSession->Item->DataWriter;
  if (!writer || writer->FailedEnd() == TFailedEnd::None || writer->DestinationFileName().empty() || StopSignal())
    return -1;
  // A text file counts what reached it; a workbook holds every record it took.
  if (writer->RecordsInFile() >= 0) records = writer->RecordsInFile();
  const std::string word = GetSetItemWord(ConvertSession->ConvertTypeOptions->SourceType);
  auto quoted = [](const TStringList& list) {
    std::string names;
    for (const std::string& name : list) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return names;
  };
  auto what = [&](int count) { return count == 1 ? CountOf(1, word).substr(2) : word; };
  TStringList lacking;  // failed before any of their records reached the file
  lacking.CaseSensitive = true;
  for (const std::string& name : failed)
    if (!partWay.Contains(name)) lacking.Add(name);
  std::string text;
  if ((partWay.Count() > 0 || lacking.Count() > 0) && !writeFailed) {
    std::string lead;
    if (partWay.Count() > 0) lead = "The " + what(partWay.Count()) + " " + quoted(partWay) + " failed part-way";
    if (lacking.Count() > 0)
      lead += (lead.empty() ? "The " : " and the ") + what(lacking.Count()) + " " + quoted(lacking) + " failed";
    text = FileLeftText(*writer, lead, records, quoted(partWay), quoted(lacking));
  } else {
    text = FileLeftText(*writer, "The item failed", records, {});
    // The set stopped at the write that failed: the file could take no more.
    if (writeFailed && notBegun > 0) text += "; no further " + CountOf(1, word).substr(2) + " was begun";
  }
  Outputer->OutputError(text);
  return writer->FailedEnd() == TFailedEnd::NewFile ? records : 0;
}

std::string TConvertSessionExecutor::FileLeftText(const TDataWriter& writer, const std::string& lead, long long records,
                                                  const std::string& partWay, const std::string& lacking) {
  const std::string file = writer.DestinationFileName();
  const std::string count = CountText(records, "record", "records");
  const std::string were = records == 1 ? " was" : " were";
  // Every record had reached the file when it could not take its place, or the file holds part of a
  // collection and others after it: the records are not all "before the failure".
  const bool whole = writer.PlacingFailed() || !partWay.empty() || !lacking.empty();
  switch (writer.FailedEnd()) {
    case TFailedEnd::KeptPrevious:
      return lead + "; the previous file \"" + file + "\" was left as it was, and its \".bak\" too: the " + count +
             (whole ? " written" : " written before the failure") + were + " not kept" +
             (writer.PlacingFailed() ? ""
              : !lacking.empty()     ? ", as a file lacking a whole collection never replaces a file"
              : partWay.empty()      ? ", as a failed item never replaces a file"
                                     : ", as a file holding part of a collection never replaces a file");
    case TFailedEnd::NoFile:
      return lead + "; no file \"" + file + "\" was made: the " + count + " written" + were + " not kept";
    default:
      if (!partWay.empty() || !lacking.empty())
        return lead + "; the file \"" + file + "\" holds " + count +
               (partWay.empty() ? "" : ", of " + partWay + " only those written before the failure") +
               (lacking.empty() ? "" : ", none of " + lacking);
      return lead + "; the file \"" + file + "\" holds the " + count + " written before the failure";
  }
}

void TConvertSessionExecutor::ReportItemFailure(const std::exception& e, const std::string& where,
                                                const std::string& what) {
  Outputer->Output("Convert Failed");
  Outputer->Output(what);
  Outputer->OutputError(e.what());
  if (Trim(e.what()) == "I/O error 32")
    Outputer->Output("Please close data file if it is opened in other application.");
  ReportBatchItem("Failed");
  LogGlobalWarn("In " + where + ", " + e.what());
}

void TConvertSessionExecutor::ReportItemStopped(const EWaitStopped& e, const std::string& name, TStringList& failed) {
  // Stopped before its file was begun, or with the file left as a failure leaves it.
  Out(e.what());
  failed.Add(name);
  ReportBatchItem("Partly");
}

void TConvertSessionExecutor::ReportBatchItem(const std::string& word) {
  if (!BatchOutputer) return;
  BatchOutputer->BeginItem(ConvertSession->GetSourceItemName());
  BatchOutputer->SetStatus(word);
  if (word != "Failed") BatchOutputer->SetRecords(Converter->Status->RowsConverted);
  BatchOutputer->SetExtra(ConvertSession->GetDestItemName());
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
