// Conversion item.
#include "engine/UConvertItem.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/UFileUtils.h"
#include "engine/UEngineLog.h"

namespace lds {

TConvertItem::TConvertItem() : BadFileCreator(std::make_unique<TBadFileCreator>()) {}

void TConvertItem::Prepare() {
  // A failure before the writer is known must not be reported against the previous item's file.
  if (!IsManyToOne() || !SharedWriterPrepared) DataWriter = nullptr;
  // A run's first item reads the session's choice of columns; later items of a set keep its fields.
  if (Index == 0) SourceOptions->TakeChoice(DestOptions->GetColumns());
  LogGlobalDebug("SourceOptions.PrepareConvert");
  SourceOptions->PrepareConvert();
  // An empty collection offers no fields to choose among: the first one with documents does.
  if (Index == 0 || !SourceOptions->FirstItemFound) {
    SourceOptions->FirstItemFields.Assign(SourceOptions->SourceColumnNames);
    SourceOptions->FirstItemName = Index == 0 ? std::string() : SourceOptions->ItemName;
    SourceOptions->FirstItemFound = !SourceOptions->SampleRows.empty();
  }
  LogGlobalDebug("SourceOptions.DataReader");
  DataReader = SourceOptions->GetDataReader();
  if (!IsManyToOne() || !SharedWriterPrepared) {
    LogGlobalDebug("DestOptions.PrepareConvert");
    DestOptions->PrepareConvert();
    LogGlobalDebug("DestOptions.DataWriter");
    DataWriter = DestOptions->DataWriter;
    SharedWriterPrepared = IsManyToOne();
    CheckDestFile();
  }
  LogGlobalDebug("ConfigDataReaderWithConvertRowsSelectOptions");
  ConfigDataReaderWithConvertRowsSelectOptions();
  // The header of a shared file is written: its columns and their kinds stay those of the first item.
  if (DataWriter->NeedInitBySourceTableStruct() && !WritesUnderSharedHeader()) {
    LogGlobalDebug("FDataWriter.InitBySourceTableStruct");
    DataWriter->InitBySourceTableStruct(*SourceOptions->TableStruct);
    // The field map's destination names, one per selected column, name the columns of the file;
    // without this a renamed field was saved in the session but the file kept the source's name.
    auto* file = dynamic_cast<TFileWriter*>(DataWriter);
    if (file && DestOptions->GetItemCount() > 0 && DestOptions->GetItemCount() == file->GetFieldNames().Count()) {
      file->SetFieldNames(DestOptions->ItemNames);
      if (file->TakesDateForms()) file->DateForms = ChosenDateForms();
    }
  }
  if (DataWriter->NeedReadSourceSample() && !WritesUnderSharedHeader()) {
    LogGlobalDebug("FDataWriter.ReadSourceSample");
    DataWriter->ReadSourceSample(SourceOptions->SelectedSampleRows());
  }
  LogDescriptions();
}

namespace {

/// The form every date is written in without a choice.
constexpr std::string_view kIsoDateForm = "yyyy-mm-ddThh24:mi:ss.fff";

}  // namespace

std::vector<std::optional<TDateTextForm>> TConvertItem::ChosenDateForms() const {
  std::vector<std::optional<TDateTextForm>> forms(static_cast<size_t>(DestOptions->GetItemCount()));
  const bool selection = SourceOptions->SelectedColumnCount() > 0;
  for (int k = 0; k < DestOptions->GetItemCount(); ++k) {
    const std::string format = DestOptions->GetItemDateFormat(k);
    if (TDateTextForm::NamesNoForm(format)) continue;
    const std::string name = DestOptions->GetItemName(k);
    if (std::string refusal = DateFormRefusal(name, format); !refusal.empty()) throw Exception(refusal);
    // Sessions saved before the form was written hold what the field map found in the sample: that
    // is no choice, and their files stay as they were.
    if (SameText(format, kIsoDateForm)) continue;
    const int column = !selection                                 ? k
                       : k < SourceOptions->SelectedColumnCount() ? StrToIntDef(SourceOptions->SelectedColumns[k], -1)
                                                                  : -1;
    TDateFormatMatcher* matcher = DestOptions->DateFormatMatcher;
    if (matcher && column >= 0 && SameText(format, matcher->GetColumnFormat(name, column, SourceOptions->SampleRows)))
      continue;
    std::string why;
    forms[static_cast<size_t>(k)] = TDateTextForm::Read(format, why);
  }
  return forms;
}

void TConvertItem::CheckDestFile() const {
  const auto* file = dynamic_cast<const TFileWriter*>(DataWriter);
  if (!file || file->FileName.empty()) return;
  const TSameFileTest destination(file->FileName);
  for (const auto& [path, what] : FilesNotToWrite)
    if (!path.empty() && destination.SameAs(path))
      throw Exception("The destination file \"" + file->FileName + "\" is " + what + "; it is not written");
}

void TConvertItem::ConfigDataReaderWithConvertRowsSelectOptions() {
  RowWindow.reset();
  if (LowerCase(RowsSelectOptions->LoadRowsType) != "part") return;
  // A session file may hold any integer: a negative skip skips nothing, and the first row is
  // computed without overflow.
  int skip = std::clamp(RowsSelectOptions->SkipRows, 0, std::numeric_limits<int>::max() - 1);
  RowWindow = std::make_unique<TPartRowDataReader>(DataReader, skip + 1, RowsSelectOptions->LoadRows);
  DataReader = RowWindow.get();
}

void TConvertItem::CheckSkipRows() const {
  if (!RowWindow) return;
  int s = RowsSelectOptions->SkipRows;
  int t = RowWindow->Inner->RecordCount();
  if (t > 0 && t < static_cast<int64_t>(s) + 1)
    throw Exception("Error: Skip rows (" + std::to_string(s) + ") >= Total rows (" + std::to_string(t) + ")");
}

void TConvertItem::DoAfterDataReaderOpen() {
  BadFileCreator->SetReader(DataReader);
  const auto* file = dynamic_cast<const TFileWriter*>(DataWriter);
  BadFileCreator->SetDestinationEncoding(file && file->IsEncodedText() ? file->Encoding : std::string());
  const std::string destination = DataWriter ? DataWriter->DestinationFileName() : std::string();
  BadFileCreator->FallbackFolder = ExtractFileDir(destination);
  CheckColumnCount();
}

void TConvertItem::CheckColumnCount() const {
  if (WritesUnderSharedHeader()) return;  // rows go under the header by column name
  int r = DataReader->ColumnCount();
  int w = DataWriter->GetFieldCount();
  if (w < r)
    throw Exception(
        Format("ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: %d, "
               "SourceOptions.OriginColumnCount: %d. ",
               r, w, SourceOptions->SelectedColumnCount(), SourceOptions->OriginColumnCount()));
}

void TConvertItem::LogDescriptions() const {
  LogGlobalDebug(SourceOptions->Describe());
  LogGlobalDebug(DestOptions->Describe());
  LogGlobalDebug(DataReader->Describe());
  LogGlobalDebug(DataWriter->Describe());
}

}  // namespace lds
