// Source options: the selected columns of one source item, a sample of its first records, its
// reader and the table structure built from the selection.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/StringList.h"
#include "engine/UColumnChoice.h"
#include "engine/UDataConvertModel.h"
#include "engine/UDataReader.h"
#include "engine/UTableStruct.h"

namespace lds {

class TSourceOptions : public TDataConvertModel {
public:
  /// Second phase of creation: table structure, reader and column adapter (virtual calls).
  void Init() override;
  const char* ClassName() const override { return "TSourceOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  /// IsEqual without the item the options were last configured for (a set's run leaves its last).
  virtual bool IsEqualBesidesItem(const TSourceOptions& other) const { return TSourceOptions::IsEqual(other); }
  void Refresh() override { ReadSample(); }
  std::string Describe() const override;

  virtual std::unique_ptr<TTableStruct> CreateTableStruct() { return std::make_unique<TTableStruct>(); }
  /// The reader itself, or a column decorator when the selection is not every column in source order.
  virtual TDataReader* GetDataReader();
  virtual void CreateDataReader() = 0;
  virtual void ConfigDataReader() = 0;
  virtual void ConfigDataReaderForSample() { ConfigDataReader(); }
  virtual void InitTableStruct();
  virtual void CheckSelectedColumns();
  virtual bool HasHeader() const { return true; }
  virtual void BeforePrepare() {}
  virtual void InitTableStructWithTypes() { InitTableStruct(); }
  virtual std::string GetSourceDesc() const = 0;
  virtual std::string GetItemName() const = 0;
  virtual void SetSourceName(const std::string& name) = 0;
  virtual void SetParam(const std::string& name, const std::string& value) = 0;
  virtual std::string GetParam(const std::string& name) const = 0;

  /// Sample read: column names and up to 10 rows.
  void ReadSample();
  void PrepareConvert();
  TStringList GetSelectedColumnNames() const;
  void SelectAllColumns();
  int SelectedColumnCount() const { return SelectedColumns.Count(); }
  /// The selected columns' numbers (0-based), -1 for one that is no number.
  std::vector<int64_t> SelectedNumbers() const;
  int OriginColumnCount() const { return SourceColumnNames.Count(); }
  bool IsColumnSelected(int i) const { return IndexOfSelectedColumn(i) >= 0; }
  int IndexOfSelectedColumn(int i) const { return SelectedColumns.IndexOf(std::to_string(i)); }
  void ClearSelectedColumns() { SelectedColumns.Clear(); }
  void AddSelectedColumn(int i) { SelectedColumns.Add(std::to_string(i)); }
  /// Another source is chosen: a choice of columns made of the fields of the one before is not its.
  void ForgetChoice() {
    SelectedColumns.Clear();
    ChosenFields.Clear();
    ChoiceDropped = true;
  }
  /// Whether ForgetChoice was called since the last ask: the destination's fields go with it.
  bool TakeChoiceDropped() { return std::exchange(ChoiceDropped, false); }
  /// Before each item of a set: a selection that is no choice (columns not chosen, or every column
  /// an item before took for want of one) leaves the item all of its own columns.
  void ClearSelectionUnlessMapped() {
    if (MapColumns && (AllSelected.empty() || SelectedColumns.Items() != AllSelected)) return;
    SelectedColumns.Clear();
    ChosenFields.Clear();
  }
  /// Before a run's first item: the session's chosen columns (one record each) beside the selected
  /// numbers the session keeps. Keys that cannot be run are refused by the item.
  void TakeChoice(const TColumnChoice& columns);
  /// The one reading of a saved choice, for the run and the window alike: each column's field in the
  /// current sample, "" where it cannot be known (ReadChoice over the selected numbers).
  TChoiceReading ReadSessionChoice(const TColumnChoice& columns) const;
  /// The refusal of a reading with a column not known, naming the session and the mend.
  std::string SessionChoiceRefusal(const TColumnChoice& columns, const TChoiceReading& reading) const;
  /// The sample rows cut to the selected columns, in their order.
  TSampleRows SelectedSampleRows() const;

  std::string SetType = "SetType1To1";
  std::string SourceName, ItemName;
  bool MapColumns = false;
  TStringList SelectedColumns;
  /// Per selected column, the source field it shows: the choice by name, which each item's columns
  /// are found by. Empty when there is no choice or its fields are not known yet.
  TStringList ChosenFields;
  /// The fields of a set's first item that has documents, among which the choice was made: a later
  /// item's field that is neither chosen nor among them was not left out on purpose.
  TStringList FirstItemFields;
  /// That item's name; empty when it is the set's first item.
  std::string FirstItemName;
  /// Whether an item with documents has given FirstItemFields.
  bool FirstItemFound = false;
  /// The session file the options were loaded from, which a refused choice names.
  std::string SessionFile;
  /// How messages name the session: by its file when it was loaded from one.
  std::string SessionText() const;
  TStringList SourceColumnNames;
  TSampleRows SampleRows;
  std::unique_ptr<TDataReader> DataReader;
  std::unique_ptr<TTableStruct> TableStruct;
  std::unique_ptr<TPartColumnDataReaderAdapter> ColumnAdapter;

private:
  static constexpr int kSampleRows = 10;
  bool SelectionIsAllInOrder() const;
  bool SampleStillHeld();
  /// The chosen fields the last sample read looked for still serve: none added is now missed.
  bool WantedStillHeld();
  // The reader whose sample the last read made, while it keeps it; what that read made.
  const TDataReader* sampledReader_ = nullptr;
  std::map<std::string, TFieldType> sampledTypes_;
  std::vector<std::string> sampledColumns_;
  std::vector<std::string> sampledWanted_;  ///< the chosen fields the last sample read looked for
  bool sampledAdded_ = false;               ///< that read added columns for some of them
  // What TakeChoice was given: the records, the numbers the session kept beside them, and the
  // refusal of a choice whose fields cannot be known (later items are refused the same).
  TColumnChoice TakenChoice;
  std::vector<int64_t> TakenNumbers;
  bool ChoiceTaken = false;
  bool ChoiceDropped = false;
  std::vector<std::string> AllSelected;  ///< the selection PrepareConvert made of every column
  std::string choiceRefusal_;
  std::string ChoiceRefusedOn;  ///< the item the refusal was said for
  /// Raises the refusal of the session's choice: whole for the item it was first said for, in a word
  /// for a later item of the run.
  [[noreturn]] void RefuseChoice(const std::string& refusal);
};

/// Base of file sources: a data file, optionally downloaded from a URL first.
class TFileSourceOptions : public TSourceOptions {
public:
  const char* ClassName() const override { return "TFileSourceOptions"; }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  std::string GetSourceDesc() const override { return SourceUrl.empty() ? DataFile : SourceUrl; }
  std::string GetItemName() const override;
  void SetSourceName(const std::string& name) override { SetDataFile(name); }
  void SetParam(const std::string& name, const std::string& value) override;
  std::string GetParam(const std::string& name) const override;
  virtual std::string GetDataFile() const { return DataFile; }
  virtual void SetDataFile(const std::string& file);
  /// Unattended runs fetch the source URL into the data file first.
  void BeforePrepare() override;
  /// Downloads SourceUrl into DataFile; raises "Download exception: " and the failure.
  void DownloadSourceUrl();

  std::string DataFile;
  std::string SourceUrl;
};

}  // namespace lds
