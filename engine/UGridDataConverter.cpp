// Record-by-record converter over a conversion item.
#include "engine/UGridDataConverter.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UStringUtils.h"
#include "core/WideText.h"
#include "engine/UDataWriter.h"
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
  // An item that fails before its loop took no record into the file.
  Status->RowsConverted = 0;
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
  // Whatever ends the item, its notes name only this item's rejected rows.
  LogGlobalDebug("TGridDataConverter.Init BadFileCreator.StartCreate");
  BadFileCreator->StartCreate();
  RejectedRowsReported = false;
  ErrorsToAllow = Item->GetErrorsToAllow();
  Status->SourceDesc = DataReader->GetDesc();
  Status->DestDesc = DataWriter->GetDesc();
  LogGlobalDebug("TGridDataConverter.Init DataReader.Open");
  DataReader->Open();
  Item->CheckSkipRows();
  LogGlobalDebug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
  Item->DoAfterDataReaderOpen();
  FirstRejectedIndex = 0;
  FieldReached = false;
  NoFieldNote.clear();
  ColumnCount = DataReader->ColumnCount();
  HeaderColumns.clear();
  LeftOut.clear();
  if (Item->WritesUnderSharedHeader()) MapToSharedHeader();
  NoteUnchosenFields();
  RefusalNote.clear();
  HeldRowsMode = DataWriter->ChangesHeldRows();
  UnheldLeft = HeldRowsMode.empty() ? 0 : HeaderColumns.empty() ? ColumnCount : static_cast<int>(HeaderColumns.size());
  ColumnHeld.assign(static_cast<size_t>(UnheldLeft), 0);
  // A workbook holds every character: only a text file's encoding can lose some.
  const auto* file = dynamic_cast<const TFileWriter*>(DataWriter);
  EncodingName = file && DataWriter->IsEncodedText() ? file->Encoding : std::string();
  CheckEncoding = SameText(EncodingName, "ANSI");
  LossyValues = 0;
  FirstLossyValue.clear();
  TakesKinds = DataWriter->TakesValueKinds();
  DateForms = nullptr;
  if (file && DataWriter->WritesDateFormsAsText() &&
      std::any_of(file->DateForms.begin(), file->DateForms.end(), [](const auto& form) { return form.has_value(); }))
    DateForms = &file->DateForms;
  Current = TValue{};
  // A writer that makes the texts of numbers, dates and Booleans itself saves the reader making them.
  Current.WantsScalarText = !(TakesKinds && DataWriter->FormatsScalars());
  // A writer that takes a document's text as it is made saves making it first; an ANSI file's
  // lost characters are counted on the text itself.
  Current.TakesTextSource = TakesKinds && DataWriter->TakesTextSources() && !CheckEncoding;
  Losses = {};
  DataWriter->ValueLoss = 0;
}

void TGridDataConverter::MapToSharedHeader() {
  const TStringList& header = Item->SharedHeaderSources;
  HeaderColumns.assign(static_cast<size_t>(DataWriter->GetFieldCount()), -1);
  for (int c = 0; c < ColumnCount; ++c) {
    const std::string name = DataReader->ColumnName(c);
    int h = header.IndexOf(name);
    if (h >= static_cast<int>(HeaderColumns.size())) h = -1;
    if (h >= 0 && HeaderColumns[static_cast<size_t>(h)] < 0)
      HeaderColumns[static_cast<size_t>(h)] = c;
    else
      LeftOut.push_back({c});
  }
}

void TGridDataConverter::NoteUnchosenFields() {
  Unchosen.clear();
  TSourceOptions& source = *Item->SourceOptions;
  Source = source.DataReader.get();
  if (Item->Index == 0 || source.SetType == "SetType1To1" || source.ChosenFields.Empty() || !Source) return;
  std::unordered_set<std::string> known(source.ChosenFields.begin(), source.ChosenFields.end());
  known.insert(source.FirstItemFields.begin(), source.FirstItemFields.end());
  for (int c = 0; c < Source->ColumnCount(); ++c)
    if (!known.contains(Source->ColumnName(c))) Unchosen.push_back({c});
}

void TGridDataConverter::CalcTotalRows() {
  Status->TotalRows = DataReader->RecordCount();
  LogGlobalDebug("CalcTotalRows: " + std::to_string(Status->TotalRows));
}

void TGridDataConverter::StartConvert() {
  TIterativeConverter::StartConvert();
  try {
    if (!Item->IsManyToOne()) {
      LogGlobalDebug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
      DataWriter->BeforeWork();
    } else if (!Item->SharedWriterBegun && ColumnCount == 0) {
      // A collection without documents gives no column: the header waits for one that has them.
      Item->SharedWriterAwaitsColumns = true;
    } else if (!Item->SharedWriterBegun) {
      LogGlobalDebug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
      DataWriter->BeforeWork();
      Item->SharedWriterBegun = true;
      Item->SharedHeaderMaker = Item->Index == 0 ? std::string() : Item->SourceOptions->ItemName;
      NoteSharedHeaderSources();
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
  DataReader->RecordTaken();
  DataWriter->BeginRecord();
  const bool mapped = !HeaderColumns.empty();
  const int columns = mapped ? static_cast<int>(HeaderColumns.size()) : ColumnCount;
  for (int w = 0; w < columns; ++w) {
    const int i = mapped ? HeaderColumns[static_cast<size_t>(w)] : w;
    if (i >= 0) {
      try {
        DataReader->TypedValue(i, Current, Value);
      } catch (const Exception& e) {
        LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
        ReadError(e);
        return;
      }
    }
    try {
      PutValue(w, i);
    } catch (const EFileWriteError&) {
      throw;  // the file misses text: the item ends here
    } catch (const Exception& e) {
      if (i >= 0 && Current.Source && !Current.IsNull()) {
        // the value's text is made while the writer takes it: a failure there is the reader's
        LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
        ReadError(e);
        return;
      }
      LogGlobalDebug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(w) + ")");
      DataWriter->ValueLoss = 0;  // a rejected record's values are in the rejected-rows file
      SetValueError(std::max(i, 0), i >= 0 ? CurrentText() : std::string(), e);
      return;
    }
  }
  // Asked until one record answers: a set's item whose fields no column takes writes empty rows.
  if (!FieldReached) FieldReached = RecordHoldsAField();
  if (UnheldLeft > 0) NoteHeldColumns();
  for (TLeftOutField& field : LeftOut)
    if (DataReader->HoldsValue(field.Column)) ++field.Documents;
  for (TLeftOutField& field : Unchosen)
    if (Source->HoldsValue(field.Column)) ++field.Documents;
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

bool TGridDataConverter::RecordHoldsAField() const {
  if (!HeaderColumns.empty())
    return std::any_of(HeaderColumns.begin(), HeaderColumns.end(),
                       [this](int i) { return i >= 0 && DataReader->HoldsValue(i); });
  for (int i = 0; i < ColumnCount; ++i)
    if (DataReader->HoldsValue(i)) return true;
  return false;
}

void TGridDataConverter::NoteHeldColumns() {
  const bool mapped = !HeaderColumns.empty();
  for (size_t w = 0; w < ColumnHeld.size(); ++w) {
    if (ColumnHeld[w]) continue;
    const int i = mapped ? HeaderColumns[w] : static_cast<int>(w);
    if (i >= 0 && DataReader->HoldsValue(i)) {
      ColumnHeld[w] = 1;
      --UnheldLeft;
    }
  }
}

std::string TGridDataConverter::UnheldFieldsText() const {
  // Only records read can say what no document holds; an item of none writes no statement.
  if (UnheldLeft <= 0 || RecordsDone == 0) return {};
  const TStringList& columns = DataWriter->GetFieldNames();
  const bool mapped = !HeaderColumns.empty();
  std::string fields, names;
  int count = 0;
  for (size_t w = 0; w < ColumnHeld.size(); ++w) {
    // A key no document holds refuses each record: that item writes no record, and ends so.
    if (ColumnHeld[w] || static_cast<int>(w) == DataWriter->RowKeyColumn()) continue;
    const int c = static_cast<int>(w), i = mapped ? HeaderColumns[w] : c;
    const std::string field = i >= 0                                  ? DataReader->ColumnName(i)
                              : c < Item->SharedHeaderSources.Count() ? Item->SharedHeaderSources[c]
                                                                      : columns[c];
    fields += (fields.empty() ? "\"" : ", \"") + field + "\"";
    names += (names.empty() ? "\"" : ", \"") + (c < columns.Count() ? columns[c] : field) + "\"";
    ++count;
  }
  if (count == 0) return {};
  const std::string& item = Item->SourceOptions->ItemName;
  const bool one = count == 1;
  return (item.empty() ? DataReader->GetDesc() : "\"" + item + "\"") + ": no document holds the chosen field" +
         (one ? " " : "s ") + fields + " (the column" + (one ? " " : "s ") + names + "), so each " + HeldRowsMode +
         " would set " + (one ? "that column" : "those columns") +
         " to null in every row it finds: the item is refused and its file not written";
}

std::string TGridDataConverter::ChoiceMakerText() const {
  const std::string& maker = Item->SourceOptions->FirstItemName;
  return maker.empty() ? std::string("the first item") : "\"" + maker + "\"";
}

void TGridDataConverter::PutValue(int writerColumn, int readerColumn) {
  // A header column this source lacks is a missing field; the source's null is the format's null.
  if (readerColumn < 0 || Current.IsNull()) {
    DataWriter->SetNull(writerColumn);
    return;
  }
  if (DateForms && Current.Kind == TValueKind::Date && static_cast<size_t>(writerColumn) < DateForms->size()) {
    if (const auto& form = (*DateForms)[static_cast<size_t>(writerColumn)])
      return PutFormedDate(writerColumn, readerColumn, *form);
  }
  // A scalar without its text is plain ASCII, which every encoding holds.
  if (CheckEncoding && Current.Text) NoteLostCharacters(readerColumn, *Current.Text);
  if (TakesKinds)
    DataWriter->SetTypedValue(writerColumn, Current);
  else
    DataWriter->SetValue(writerColumn, *Current.Text);
  if (DataWriter->ValueLoss) NoteValueLoss(readerColumn);
}

void TGridDataConverter::PutFormedDate(int writerColumn, int readerColumn, const TDateTextForm& form) {
  DateText.clear();
  form.Write(Current.Number, DateText);
  // The form's own words may hold characters the encoding lacks.
  if (CheckEncoding) NoteLostCharacters(readerColumn, DateText);
  if (TakesKinds) {
    TValue date = Current;
    date.Text = &DateText;
    date.Source = nullptr;
    DataWriter->SetTypedValue(writerColumn, date);
  } else {
    DataWriter->SetValue(writerColumn, DateText);
  }
  if (DataWriter->ValueLoss) NoteValueLoss(readerColumn);
}

std::string TGridDataConverter::CurrentText() const {
  if (Current.Text) return *Current.Text;
  if (Current.Source) {
    TStringTextSink text;
    Current.Source->WriteText(text);
    return text.Text();
  }
  char text[ScalarTextBufferSize];
  return std::string(text, FormatScalarText(text, Current));
}

void TGridDataConverter::NoteLostCharacters(int readerColumn, const std::string& value) {
  // Checked without converting: the writer converts the whole buffer once.
  if (IsPlainAscii<>(value.data(), value.size()) || AnsiHoldsAll(value)) return;
  if (LossyValues++ == 0) FirstLossyValue = ValuePlace(readerColumn);
}

std::string TGridDataConverter::ValuePlace(int readerColumn) const {
  return "column \"" + DataReader->ColumnName(readerColumn) + "\", record " +
         std::to_string(DataReader->GetCurrentIndex());
}

void TGridDataConverter::NoteValueLoss(int readerColumn) {
  const uint8_t loss = std::exchange(DataWriter->ValueLoss, uint8_t(0));
  if (loss & vlOtherKind) {
    std::string place = "record " + std::to_string(DataReader->GetCurrentIndex());
    if (Item->IsManyToOne()) place += " of \"" + Item->SourceOptions->ItemName + "\"";
    DataWriter->NoteOtherKindAt(place);
  }
  for (int k = 0; k < VALUE_LOSS_KINDS; ++k) {
    if (!(loss & (1 << k))) continue;
    TValueLosses& l = Losses[static_cast<size_t>(k)];
    if (l.Count++ == 0) l.First = ValuePlace(readerColumn);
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
  RejectRecord();
  ReportRecordError(text, e);
}

void TGridDataConverter::WriteError(const std::exception& e) {
  Status->ErrorCount += 1;
  std::string text = "Write Data Error, at: " + DataReader->GetPositionText() + "\r\n";
  for (int i = 0; i < ColumnCount; ++i) {
    std::string w = Trim(DataReader->ColumnValue(i));
    text += "Col: " + std::to_string(i) + "  Value: " + w + "  Length: " + std::to_string(Utf16Length(w)) + "\r\n";
  }
  RejectRecord();
  ReportRecordError(text, e);
}

void TGridDataConverter::RejectRecord() {
  if (FirstRejectedIndex == 0) FirstRejectedIndex = DataReader->GetCurrentIndex();
  BadFileCreator->WriteRecord();
}

void TGridDataConverter::EndConvert() {
  if (int signal = StopSignal()) {
    End = TItemEnd::Signal;
    // A file cut short by a stop request is no export: the previous file stays where it was.
    if (!Item->IsManyToOne()) DataWriter->DiscardWork();
    RaiseStopped(signal);
  }
  ReportItemWarnings();
  // An update that would set a column no document holds to null in every row is never written.
  if (End == TItemEnd::ReadWhole) RefusalNote = UnheldFieldsText();
  if (!RefusalNote.empty()) End = TItemEnd::UnheldField;
  // Rows without a value of any field the columns take are no export of the item, nor is a file
  // whose every record was refused.
  if (End == TItemEnd::ReadWhole && !NoFieldNote.empty()) End = TItemEnd::NothingChosen;
  End = EndOfWrites(End, Status->RowsConverted, Status->ErrorCount);
  if (!Item->IsManyToOne()) {
    try {
      switch (FileFate(End)) {
        case TFileFate::Replace:
          LogGlobalDebug("TGridDataConverter.EndConvert DataWriter.AfterWork");
          DataWriter->AfterWork();
          break;
        case TFileFate::KeepPrevious:
          LogGlobalDebug("TGridDataConverter.EndConvert DataWriter.EndPartialWork");
          DataWriter->EndPartialWork();
          break;
        case TFileFate::Discard: DataWriter->DiscardWork(); break;
      }
      LogGlobalDebug("TGridDataConverter.EndConvert Done");
      ReportWriterWarnings(*DataWriter);
    } catch (const std::exception& e) {
      // A destination that could not be finished is a failed item, never a success. It failed
      // after the last record taken (the loop has passed it), not at a record of its own; a stop
      // that came meanwhile is said as such.
      // A file refused its place is said by the executor, as every writer's is.
      if (!StopSignal() && !DataWriter->PlacingFailed())
        ReportErrorAt(RecordsDone > 0 ? GetCurrentIndex() - 1 : GetCurrentIndex(), e);
      RethrowAsException(e);
    }
  } else if (Item->SharedWriterBegun) {
    // The item's records reach the shared file before the item counts as converted.
    DataWriter->Flush();
  }
  ReportRejectedRows();
  TIterativeConverter::EndConvert();
}

void TGridDataConverter::ReportRejectedRows() {
  if (!BadFileCreator || RejectedRowsReported) return;
  RejectedRowsReported = true;
  // A file is named only once it holds every row: closed first, it may yet fail and move.
  BadFileCreator->Close();
  // The note points at the file's first record: the loop has passed the last one by now.
  Status->ErrorIsRejectedRowsNote = true;
  if (BadFileCreator->Written)
    ReportErrorAt(FirstRejectedIndex, Exception("Please see the Bad File: " + BadFileCreator->BadFileName + "."));
  if (!BadFileCreator->Failure.empty())
    ReportErrorAt(FirstRejectedIndex, Exception(kRejectedRowsNotWritten + BadFileCreator->Failure));
  Status->ErrorIsRejectedRowsNote = false;
}

void TGridDataConverter::RaiseStopped(int signal) {
  std::string file = DataWriter ? DataWriter->DestinationFileName() : "";
  throw Exception("The run was stopped by " + SignalName(signal) + " after " +
                  CountText(RecordsDone, "record", "records") +
                  (file.empty() ? "" : "; \"" + file + "\" was not written"));
}

void TGridDataConverter::NoteSharedHeaderSources() {
  // The first item's values go to the header's columns by place: each column's source is the
  // field at its place, and a column past the source's (a field list of the session) its own name.
  TStringList& sources = Item->SharedHeaderSources;
  sources.Clear();
  sources.CaseSensitive = true;  // field names differ by letter case alone
  const TStringList& header = DataWriter->GetFieldNames();
  for (int w = 0; w < header.Count(); ++w) sources.Add(w < ColumnCount ? DataReader->ColumnName(w) : header[w]);
}

void TGridDataConverter::FinishSharedWriter(const std::vector<TItemEnding>& endings, bool writeFailed) {
  const TFileFate fate = FileFate(endings);
  FinishSharedWriter(writeFailed                  ? TSharedEnd::Failed
                     : fate == TFileFate::Replace ? TSharedEnd::Whole
                     : fate == TFileFate::Discard ? TSharedEnd::Discarded
                                                  : TSharedEnd::Partial);
}

void TGridDataConverter::FinishSharedWriter(TSharedEnd end) {
  if (!Item) return;
  // Only items without documents ran: the file is what an empty collection gives.
  const bool emptyFrame = !Item->SharedWriterBegun && Item->SharedWriterAwaitsColumns && Item->SharedWriterPrepared &&
                          Item->DataWriter && !StopSignal();
  Item->SharedWriterAwaitsColumns = false;
  if (emptyFrame) {
    LogGlobalDebug("TGridDataConverter.FinishSharedWriter DataWriter.BeforeWork");
    Item->DataWriter->BeforeWork();
    Item->SharedWriterBegun = true;
  }
  if (!Item->SharedWriterBegun) return;
  Item->SharedWriterBegun = false;
  Item->SharedWriterPrepared = false;
  if (int signal = StopSignal()) {
    std::string file = Item->DataWriter->DestinationFileName();
    Item->DataWriter->DiscardWork();
    throw Exception("The run was stopped by " + SignalName(signal) +
                    (file.empty() ? "" : "; \"" + file + "\" was not written"));
  }
  if (end == TSharedEnd::Discarded) {
    LogGlobalDebug("TGridDataConverter.FinishSharedWriter DataWriter.DiscardWork");
    Item->DataWriter->DiscardWork();
    return;
  }
  if (end == TSharedEnd::Failed) {
    LogGlobalDebug("TGridDataConverter.FinishSharedWriter DataWriter.EndFailedWork");
    Item->DataWriter->EndFailedWork();
    return;
  }
  if (end == TSharedEnd::Partial) {
    LogGlobalDebug("TGridDataConverter.FinishSharedWriter DataWriter.EndPartialWork");
    Item->DataWriter->EndPartialWork();
  } else {
    LogGlobalDebug("TGridDataConverter.EndConvert DataWriter.AfterWork");
    Item->DataWriter->AfterWork();
  }
  LogGlobalDebug("TGridDataConverter.EndConvert Done");
  ReportWriterWarnings(*Item->DataWriter);
}

void TGridDataConverter::ReportWriterWarnings(TDataWriter& writer) { ReportWarnings(writer.TakeWarnings()); }

void TGridDataConverter::ReportWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    LogGlobalInfo(warning);
    if (!Status) continue;
    Status->Message = warning;
    Status->FireMessage();
  }
}

void TGridDataConverter::ReportItemWarnings() {
  std::vector<std::string> warnings = DataReader->TakeWarnings();
  std::string list;
  for (const TLeftOutField& field : LeftOut)
    if (field.Documents > 0)
      list += (list.empty() ? "\"" : ", \"") + DataReader->ColumnName(field.Column) + "\" (" +
              std::to_string(field.Documents) + (field.Documents == 1 ? " document)" : " documents)");
  // Fields a set's choice of columns does not hold: under a shared file's header they are fields the
  // header lacks.
  std::string unchosen;
  for (const TLeftOutField& field : Unchosen)
    if (field.Documents > 0) {
      std::string& to = Item->IsManyToOne() ? list : unchosen;
      to += (to.empty() ? "\"" : ", \"") + Source->ColumnName(field.Column) + "\" (" + std::to_string(field.Documents) +
            (field.Documents == 1 ? " document)" : " documents)");
    }
  Unchosen.clear();
  if (!list.empty())
    warnings.push_back(
        "\"" + Item->SourceOptions->ItemName + "\": fields that the file's header (made by " +
        (Item->SharedHeaderMaker.empty() ? std::string("the first item") : "\"" + Item->SharedHeaderMaker + "\"") +
        ") lacks are not exported: " + list);
  if (!unchosen.empty())
    warnings.push_back("\"" + Item->SourceOptions->ItemName + "\": fields that the chosen columns (chosen on " +
                       ChoiceMakerText() + ") do not hold are not exported: " + unchosen);
  // Rows without a value are no export of the item: it is only partly done.
  if (!FieldReached && Status->RowsConverted > 0 && !Item->SourceOptions->ItemName.empty()) {
    const std::string columns = Item->WritesUnderSharedHeader()
                                    ? "the file's header (made by " +
                                          (Item->SharedHeaderMaker.empty() ? std::string("the first item")
                                                                           : "\"" + Item->SharedHeaderMaker + "\"") +
                                          ") holds"
                                : !Item->SourceOptions->ChosenFields.Empty()
                                    ? "the chosen columns (chosen on " + ChoiceMakerText() + ") hold"
                                    : std::string("the columns hold");
    NoFieldNote = "\"" + Item->SourceOptions->ItemName + "\": none of its fields reached the file: " + columns +
                  " none of them, so its " + CountText(Status->RowsConverted, "record", "records") +
                  (Status->RowsConverted == 1 ? " was" : " were") + " written without a value";
  }
  if (LossyValues > 0)
    warnings.push_back("The encoding \"" + EncodingName + "\" cannot hold every character of " +
                       std::to_string(LossyValues) + (LossyValues == 1 ? " value" : " values") +
                       ", whose missing characters were written as \"?\"; the first: " + FirstLossyValue);
  LossyValues = 0;
  for (int k = 0; k < VALUE_LOSS_KINDS; ++k) {
    const TValueLosses& l = Losses[static_cast<size_t>(k)];
    if (l.Count > 0) warnings.push_back(ValueLossText(k, l));
  }
  Losses = {};
  ReportWarnings(warnings);
}

std::string TGridDataConverter::ValueLossText(int kind, const TValueLosses& loss) const {
  const bool one = loss.Count == 1;
  const std::string values = CountText(loss.Count, "value", "values");
  const std::string first = "; the first: " + loss.First;
  switch (1 << kind) {
    case vlMilliseconds:
      return values + (one ? " lost its" : " lost their") +
             " milliseconds: the destination's dates keep whole seconds" + first;
    case vlLineBreaks:
      return values + " had each line break written as one blank: the destination has no way to write one" + first;
    case vlControlCharacters: return values + " lost control characters that the format cannot hold" + first;
    default:
      return values +
             (one ? " holds the delimiter or a line break and is written without quotes, so a reader of the "
                    "file finds more fields in its record"
                  : " hold the delimiter or a line break and are written without quotes, so a reader of the "
                    "file finds more fields in their records") +
             first;
  }
}

void TGridDataConverter::Finalize() {
  // After a failure the records that reached a new file stay there, in a form its reader opens (a
  // previous file stays as it was); a writer that has ended already does nothing here.
  if (DataWriter && Item && !Item->IsManyToOne()) {
    if (StopSignal())
      DataWriter->DiscardWork();
    else
      DataWriter->EndFailedWork();
  }
  if (BadFileCreator) BadFileCreator->Close();
  // An item that failed or was stopped names the rows it rejected before, as one that ends does.
  ReportRejectedRows();
  if (DataReader) DataReader->Close();
}

}  // namespace lds
