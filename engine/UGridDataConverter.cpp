// Record-by-record converter over a conversion item.
#include "engine/UGridDataConverter.h"

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/WideText.h"
#include "engine/UEngineLog.h"

namespace lds {

namespace {

// Called inside a handler: our own exceptions go on with their type (a full disk stays an
// EInOutError); others become an Exception with their text.
[[noreturn]] void RethrowAsException(const std::exception& e) {
  if (dynamic_cast<const Exception*>(&e)) throw;
  throw Exception(e.what());
}

}  // namespace

void TGridDataConverter::Init() {
  DataReader = nullptr;
  DataWriter = nullptr;
  BadFileCreator = nullptr;
  LogGlobalDebug("TGridDataConverter.Init ConvertItem.Prepare");
  Item->Prepare();
  LogGlobalDebug("TGridDataConverter.Init DataReader");
  DataReader = Item->DataReader;
  LogGlobalDebug("TGridDataConverter.Init DataWriter");
  DataWriter = Item->DataWriter;
  LogGlobalDebug("TGridDataConverter.Init BadFileCreator");
  BadFileCreator = Item->BadFileCreator.get();
  ErrorsToAllow = Item->GetErrorsToAllow();
  Status->SourceDesc = DataReader->GetDesc();
  Status->DestDesc = DataWriter->GetDesc();
  LogGlobalDebug("TGridDataConverter.Init DataReader.Open");
  DataReader->Open();
  Item->CheckSkipRows();
  LogGlobalDebug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
  Item->DoAfterDataReaderOpen();
  LogGlobalDebug("TGridDataConverter.Init BadFileCreator.StartCreate");
  BadFileCreator->StartCreate();
  ColumnCount = DataReader->ColumnCount();
}

void TGridDataConverter::CalcTotalRows() {
  Status->TotalRows = DataReader->RecordCount();
  LogGlobalDebug("CalcTotalRows: " + std::to_string(Status->TotalRows));
}

void TGridDataConverter::StartConvert() {
  TIterativeConverter::StartConvert();
  try {
    if (!Item->IsManyToOne() || !Item->SharedWriterBegun) {
      LogGlobalDebug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
      DataWriter->BeforeWork();
      Item->SharedWriterBegun = Item->IsManyToOne();
    }
    LogGlobalDebug("TGridDataConverter.StartConvert DataReader.GotoIndex");
    DataReader->GotoIndex(1);
    LogGlobalDebug("TGridDataConverter.StartConvert Done");
  } catch (const std::exception& e) {
    ReportError(e);
    RethrowAsException(e);
  }
}

void TGridDataConverter::ConvertOneRecord() {
  DataWriter->BeginRecord();
  for (int i = 0; i < ColumnCount; ++i) {
    const std::string* value;
    try {
      value = &DataReader->FilteredValueRef(i, Value);
    } catch (const Exception& e) {
      LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
      ReadError(e);
      return;
    }
    try {
      DataWriter->SetValue(i, *value);
    } catch (const EFileWriteError&) {
      throw;  // the file misses text: the item ends here
    } catch (const Exception& e) {
      LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(i) + ")");
      SetValueError(i, *value, e);
      return;
    }
  }
  try {
    DataWriter->Write();
  } catch (const EFileWriteError&) {
    throw;  // a record that never reached the file is not a rejected row: the item ends here
  } catch (const Exception& e) {
    int errors = Status->ErrorCount;
    if (errors < 20)
      LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataWriter.Write " + DataReader->GetPositionText() + ": " +
                     e.what());
    else if (errors == 20)
      LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
    WriteError(e);
  }
}

void TGridDataConverter::ReadError(const std::exception& e) {
  Status->ErrorCount += 1;
  ReportRecordError("Read Data Error, at: " + DataReader->GetPositionText(), e);
}

void TGridDataConverter::SetValueError(int column, const std::string& value, const std::exception& e) {
  Status->ErrorCount += 1;
  std::string text = "Set Value Error, at " + DataReader->GetPositionText() + ", Col: " + std::to_string(column) +
                     " [" + DataReader->ColumnName(column) + "]" + ", Value: " + value;
  BadFileCreator->WriteRecord();
  ReportRecordError(text, e);
}

void TGridDataConverter::WriteError(const std::exception& e) {
  Status->ErrorCount += 1;
  std::string text = "Write Data Error, at: " + DataReader->GetPositionText() + "\r\n";
  for (int i = 0; i < ColumnCount; ++i) {
    std::string w = Trim(DataReader->ColumnValue(i));
    text += "Col: " + std::to_string(i) + "  Value: " + w + "  Length: " + std::to_string(Utf16Length(w)) + "\r\n";
  }
  BadFileCreator->WriteRecord();
  ReportRecordError(text, e);
}

void TGridDataConverter::EndConvert() {
  if (int signal = StopSignal()) {
    // A file cut short by a stop request is no export: the previous file stays where it was.
    std::string file = DataWriter->DestinationFileName();
    if (!Item->IsManyToOne()) DataWriter->DiscardWork();
    throw Exception("The run was stopped by " + SignalName(signal) + " after " + std::to_string(RecordsDone) +
                    " records" + (file.empty() ? "" : "; \"" + file + "\" was not written"));
  }
  if (!Item->IsManyToOne()) {
    try {
      LogGlobalDebug("TGridDataConverter.EndConvert DataWriter.AfterWork");
      DataWriter->AfterWork();
      LogGlobalDebug("TGridDataConverter.EndConvert Done");
      ReportWriterWarnings(*DataWriter);
    } catch (const std::exception& e) {
      // A destination that could not be finished is a failed item, never a success.
      ReportError(e);
      RethrowAsException(e);
    }
  } else {
    // The item's records reach the shared file before the item counts as converted.
    DataWriter->Flush();
  }
  if (BadFileCreator->Written) ReportError(Exception("Please see the Bad File: " + BadFileCreator->BadFileName + "."));
  TIterativeConverter::EndConvert();
}

void TGridDataConverter::FinishSharedWriter() {
  if (!Item || !Item->SharedWriterBegun) return;
  Item->SharedWriterBegun = false;
  Item->SharedWriterPrepared = false;
  if (int signal = StopSignal()) {
    std::string file = Item->DataWriter->DestinationFileName();
    Item->DataWriter->DiscardWork();
    throw Exception("The run was stopped by " + SignalName(signal) +
                    (file.empty() ? "" : "; \"" + file + "\" was not written"));
  }
  LogGlobalDebug("TGridDataConverter.EndConvert DataWriter.AfterWork");
  Item->DataWriter->AfterWork();
  LogGlobalDebug("TGridDataConverter.EndConvert Done");
  ReportWriterWarnings(*Item->DataWriter);
}

void TGridDataConverter::ReportWriterWarnings(TDataWriter& writer) {
  for (const std::string& warning : writer.TakeWarnings()) {
    LogGlobalInfo(warning);
    if (!Status) continue;
    Status->Message = warning;
    Status->FireMessage();
  }
}

void TGridDataConverter::Finalize() {
  // After a failure the records that reached the file stay there, in a form its reader opens; a
  // writer that has ended already does nothing here.
  if (DataWriter && Item && !Item->IsManyToOne()) {
    if (StopSignal())
      DataWriter->DiscardWork();
    else
      DataWriter->EndFailedWork();
  }
  if (BadFileCreator) BadFileCreator->Close();
  if (DataReader) DataReader->Close();
}

}  // namespace lds
