// The record loop bound to a conversion item: reader to writer, rejected records to the
// rejected-rows file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/UConvertItem.h"
#include "engine/UDataWriter.h"
#include "engine/UIterativeConverter.h"

namespace lds {

class TGridDataConverter : public TIterativeConverter {
public:
  const char* ClassName() const override { return "TGridDataConverter"; }

  void Init() override;
  void StartConvert() override;
  void EndConvert() override;
  void Finalize() override;
  bool HasNext() override { return DataReader->HasNext(); }
  void Next() override { DataReader->Next(); }
  void ConvertOneRecord() override;
  bool IsTotalUnknown() const override { return DataReader->IsRecordCountUnknown(); }
  void CalcTotalRows() override;
  int GetCurrentIndex() const override { return DataReader ? DataReader->GetCurrentIndex() : 0; }
  [[noreturn]] void RaiseStopped(int signal) override;

  /// How a many-to-one run's one file ends.
  enum class TSharedEnd {
    Whole,      ///< every collection in it ended or failed before its first record: put in place
    Partial,    ///< it holds part of a collection: in place only where no file of the name is
    Failed,     ///< a write into it failed: ended as a failed item's file, never raises
    Discarded,  ///< an item in it was refused for what it would do to its target: nothing is put in place
  };
  /// Many-to-one runs: finishes the shared writer once, after the last item (the executor calls it).
  void FinishSharedWriter(TSharedEnd end = TSharedEnd::Whole);
  /// The same, the file's fate given by the endings of the items in it (`writeFailed`: a write into
  /// it failed, so it ends as a failed item's file).
  void FinishSharedWriter(const std::vector<TItemEnding>& endings, bool writeFailed);

  TConvertItem* Item = nullptr;  ///< not owned
  int ColumnCount = 0;
  TDataReader* DataReader = nullptr;
  TDataWriter* DataWriter = nullptr;
  TBadFileCreator* BadFileCreator = nullptr;
  /// Set at the item's end when records were written but none of its fields reached the file (they
  /// are rows without a value): what to say of the item, which is then only partly done.
  std::string NoFieldNote;
  /// Set at the item's end when its writer changes rows a target holds and a chosen field none of its
  /// documents holds would set that column to null in every row: why the item was refused.
  std::string RefusalNote;

private:
  void ReadError(const std::exception& e);
  void SetValueError(int column, const std::string& value, const std::exception& e);
  void WriteError(const std::exception& e);
  /// The current record goes to the rejected-rows file.
  void RejectRecord();
  /// Names the item's rejected-rows file, or says why rows could not go there; once per item.
  void ReportRejectedRows();
  /// The writer's warnings go to the run's report as messages.
  void ReportWriterWarnings(TDataWriter& writer);
  /// The warnings go to the log and the run's report as messages.
  void ReportWarnings(const std::vector<std::string>& warnings);
  /// What the item left out or changed without failing: fields, characters.
  void ReportItemWarnings();
  void MapToSharedHeader();
  /// The first item begins the shared writer: its columns' source names make the header's.
  void NoteSharedHeaderSources();
  void PutValue(int writerColumn, int readerColumn);
  /// A date of a field whose form was chosen: given as its text in that form.
  void PutFormedDate(int writerColumn, int readerColumn, const TDateTextForm& form);
  /// The current value's text, made from the value when the reader left it to the writer.
  std::string CurrentText() const;
  void NoteLostCharacters(int readerColumn, const std::string& value);
  /// The writer could not keep all of the value just given: counted by what it lost.
  void NoteValueLoss(int readerColumn);
  /// "column "name", record n" of the current record.
  std::string ValuePlace(int readerColumn) const;
  std::string Value;           ///< reused for every value of every record
  TValue Current;              ///< the value being converted; its text is Value or the reader's
  bool TakesKinds = false;     ///< the writer takes typed values (SetTypedValue)
  int FirstRejectedIndex = 0;  ///< the index of the item's first rejected record, 0 before one
  bool FieldReached = false;   ///< a record has given a value of one of the item's fields
  /// Where the writer changes rows a target holds (HeldRowsMode): per writer column, whether a
  /// record has held its field; UnheldLeft counts those none has yet.
  std::vector<char> ColumnHeld;
  int UnheldLeft = 0;
  std::string HeldRowsMode;
  void NoteHeldColumns();
  /// The refusal of an item whose update would set a column no document holds to null ("" when none).
  std::string UnheldFieldsText() const;
  /// Whether the current record holds one of the fields its columns take.
  bool RecordHoldsAField() const;
  /// The set's item the choice of columns was made on, as the messages name it.
  std::string ChoiceMakerText() const;
  bool RejectedRowsReported = false;

  /// The writer's chosen date forms per field when the converter writes them; null when none is chosen.
  const std::vector<std::optional<TDateTextForm>>* DateForms = nullptr;
  std::string DateText;  ///< a date in its chosen form

  /// Under a shared header: per header column, the reader column of that name or -1.
  std::vector<int> HeaderColumns;
  struct TLeftOutField {
    int Column;
    long long Documents = 0;
  };
  std::vector<TLeftOutField> LeftOut;  ///< reader columns the shared header lacks
  /// A later item of a set: the source's fields that neither the choice of columns nor the first
  /// item holds (columns of Source), which the choice could not leave out on purpose.
  std::vector<TLeftOutField> Unchosen;
  const TDataReader* Source = nullptr;
  void NoteUnchosenFields();
  bool CheckEncoding = false;  ///< the file's encoding cannot hold every character
  std::string EncodingName;
  long long LossyValues = 0;
  std::string FirstLossyValue;  ///< where the first value that lost characters was
  struct TValueLosses {
    long long Count = 0;
    std::string First;  ///< where the first such value was
  };
  std::array<TValueLosses, VALUE_LOSS_KINDS> Losses;  ///< per TValueLoss bit, in bit order
  std::string ValueLossText(int kind, const TValueLosses& loss) const;
};

}  // namespace lds
