// Source options.
#include "engine/USourceOptions.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_map>

#include "core/UFileUtils.h"
#include "core/UApp.h"
#include "core/ULog.h"
#include "core/UMyIniFile.h"
#include "engine/UFileDownloader.h"

namespace lds {

namespace {

// Each name's first place in the list, names compared exactly (field names differ by case alone).
std::unordered_map<std::string, int> ExactPlaces(const TStringList& names) {
  std::unordered_map<std::string, int> places;
  places.reserve(static_cast<size_t>(names.Count()));
  for (int i = 0; i < names.Count(); ++i) places.emplace(names[i], i);
  return places;
}

}  // namespace

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string TSourceOptions::SessionText() const {
  return SessionFile.empty() ? std::string("The session") : "The session file \"" + SessionFile + "\"";
}

void TSourceOptions::Init() {
  SelectedColumns.CaseSensitive = true;
  ChosenFields.CaseSensitive = true;
  FirstItemFields.CaseSensitive = true;
  TableStruct = CreateTableStruct();
  CreateDataReader();
  ColumnAdapter = std::make_unique<TPartColumnDataReaderAdapter>();
}

std::vector<int64_t> TSourceOptions::SelectedNumbers() const {
  std::vector<int64_t> numbers;
  numbers.reserve(static_cast<size_t>(SelectedColumns.Count()));
  for (const std::string& s : SelectedColumns) numbers.push_back(TryStrToInt64(s).value_or(-1));
  return numbers;
}

void TSourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "Columns", ColumnsValueText(SelectedNumbers()));
  ini.WriteBool(section, "MapColumns", MapColumns);
}

void TSourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  // The one reader of "Columns", as the check before the logon reads it.
  const std::vector<int64_t> numbers = ParseColumnsValue(ini.ReadString(section, "Columns", ""));
  if (!numbers.empty()) {
    SelectedColumns.Clear();
    ChosenFields.Clear();
    for (int64_t n : numbers) SelectedColumns.Add(std::to_string(n));
  }
  MapColumns = ini.ReadBool(section, "MapColumns", false);
  SessionFile = fileName;
  AllSelected.clear();
}

bool TSourceOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TSourceOptions>(other, "TSourceOptions");
  return SelectedColumns.Items() == o.SelectedColumns.Items() && MapColumns == o.MapColumns;
}

std::string TSourceOptions::Describe() const { return TDataConvertModel::Describe() + "\r\nSource:" + GetSourceDesc(); }

bool TSourceOptions::SampleStillHeld() {
  if (!sampledReader_ || sampledReader_ != DataReader.get()) return false;
  ConfigDataReaderForSample();
  const TTableStruct& t = *TableStruct;
  // nothing since has touched what the read made
  return DataReader->HoldsSample(kSampleRows) && t.SourceTypes == sampledTypes_ && t.ColumnNames.Empty() &&
         t.FieldTypes.empty() && t.Schema.empty() && t.TableName.empty() && t.UpdateKey.empty() &&
         t.WriteMode == "Replace" && t.DateFormats.Empty() && t.NullIfs.Empty() && t.NumericColumns.Empty() &&
         t.KeyValues.Empty() && SourceColumnNames.Items() == sampledColumns_ && WantedStillHeld();
}

bool TSourceOptions::WantedStillHeld() {
  if (ChosenFields.Items() == sampledWanted_) return true;
  // Columns added for fields no longer chosen, or a chosen field the sample lacks: read again.
  if (sampledAdded_) return false;
  const auto places = ExactPlaces(SourceColumnNames);
  for (const std::string& field : ChosenFields)
    if (!places.contains(field)) return false;
  sampledWanted_ = ChosenFields.Items();
  DataReader->WantColumns(sampledWanted_);
  return true;
}

void TSourceOptions::ReadSample() {
  // An item's sample is read when the item is chosen and again when it is prepared: the second read
  // would find the same reply, columns and rows.
  if (SampleStillHeld()) return;
  // A load that only learns which keys the options read touches no source.
  if (TIniKeyRecorder::Active()) return;
  sampledReader_ = nullptr;
  SourceColumnNames.Clear();
  SampleRows.clear();
  TableStruct->Clear();
  ConfigDataReaderForSample();
  // A chosen field the sample lacks is a column all the same.
  sampledWanted_ = ChosenFields.Items();
  DataReader->WantColumns(sampledWanted_);
  DataReader->OpenFirst(kSampleRows);
  sampledAdded_ = DataReader->AddedColumnCount() > 0;
  int c = DataReader->RecordCount();
  int n = DataReader->ColumnCount();
  for (int i = 0; i < n; ++i) {
    SourceColumnNames.Add(DataReader->ColumnName(i));
    // A source that types its values decides each column's kind.
    if (TFieldType type = DataReader->ColumnFieldType(i); type != ftUnknown)
      TableStruct->SourceTypes[DataReader->ColumnName(i)] = type;
  }
  int rows = std::min(c, kSampleRows);
  for (int r = 0; r < rows; ++r) {
    if (r > 0) DataReader->Next();
    TStringList row;
    for (int i = 0; i < n; ++i) row.Add(DataReader->ColumnValue(i));
    SampleRows.push_back(std::move(row));
  }
  DataReader->Close();
  if (DataReader->HoldsSample(kSampleRows)) {
    sampledReader_ = DataReader.get();
    sampledTypes_ = TableStruct->SourceTypes;
    sampledColumns_ = SourceColumnNames.Items();
  }
}

void TSourceOptions::PrepareConvert() {
  BeforePrepare();
  Refresh();
  CheckSelectedColumns();
  if (SelectedColumns.Empty()) {
    SelectAllColumns();
    AllSelected = SelectedColumns.Items();
  }
  InitTableStruct();
  ConfigDataReader();
}

bool TSourceOptions::SelectionIsAllInOrder() const {
  if (SelectedColumns.Count() != SourceColumnNames.Count()) return false;
  for (int i = 0; i < SelectedColumns.Count(); ++i)
    if (SelectedColumns[i] != std::to_string(i)) return false;
  return true;
}

TDataReader* TSourceOptions::GetDataReader() {
  if (SelectionIsAllInOrder()) return DataReader.get();
  return ColumnAdapter->CreateReader(DataReader.get(), &SelectedColumns);
}

void TSourceOptions::InitTableStruct() {
  TableStruct->SetColumnNames(GetSelectedColumnNames());
  // The writers take each column's kind from a typed source's own types.
  TableStruct->FieldTypes.clear();
  for (const std::string& name : TableStruct->ColumnNames)
    if (auto typed = TableStruct->SourceTypes.find(name); typed != TableStruct->SourceTypes.end())
      TableStruct->FieldTypes[name] = typed->second;
}

void TSourceOptions::TakeChoice(const TColumnChoice& columns) {
  choiceRefusal_.clear();
  ChoiceRefusedOn.clear();
  ChosenFields.Clear();
  FirstItemFields.Clear();
  FirstItemName.clear();
  FirstItemFound = false;
  ChoiceTaken = true;
  // MapColumns is the load's reading of the keys, "Fields" weighed, or the window's box: the person's word.
  const TChoiceKeys keys = ReadChoiceKeys(SetType, MapColumns, false);
  // Every column a run before took for want of a choice is no choice of this one.
  if (!AllSelected.empty() && SelectedColumns.Items() == AllSelected) SelectedColumns.Clear();
  AllSelected.clear();
  TakenChoice = keys.Chosen ? columns : TColumnChoice();
  TakenNumbers = keys.NumbersRead ? SelectedNumbers() : std::vector<int64_t>();
  if (std::string problem = ChoiceKeysProblem(TakenChoice, TakenNumbers); !problem.empty())
    choiceRefusal_ = SessionText() + " " + problem;
}

TChoiceReading TSourceOptions::ReadSessionChoice(const TColumnChoice& columns) const {
  return ReadChoice(columns, SelectedNumbers(), SourceColumnNames);
}

std::string TSourceOptions::SessionChoiceRefusal(const TColumnChoice& columns, const TChoiceReading& reading) const {
  return ChoiceRefusal(columns, SelectedNumbers(), reading, SourceColumnNames, SessionText(), GetSourceDesc());
}

void TSourceOptions::RefuseChoice(const std::string& refusal) {
  // The refusal is the session's, not an item's: said whole once, and each later item of the run
  // refused in a word.
  if (choiceRefusal_.empty() || ChoiceRefusedOn.empty()) {
    choiceRefusal_ = refusal;
    ChoiceRefusedOn = GetSourceDesc();
    throw Exception(refusal);
  }
  if (GetSourceDesc() == ChoiceRefusedOn) throw Exception(choiceRefusal_);
  throw Exception(Quoted(GetSourceDesc()) +
                  " is not exported either: the session's chosen columns cannot be run, as "
                  "said for " +
                  Quoted(ChoiceRefusedOn));
}

void TSourceOptions::CheckSelectedColumns() {
  if (!choiceRefusal_.empty()) RefuseChoice(choiceRefusal_);
  const bool choice = ChoiceTaken && (!TakenChoice.empty() || !TakenNumbers.empty());
  if (ChosenFields.Empty() && choice) {
    // An item without documents shows no field: the choice is read on the first one that has some.
    if (SourceColumnNames.Empty()) {
      SelectedColumns.Clear();
      return;
    }
    const TChoiceReading reading = ReadChoice(TakenChoice, TakenNumbers, SourceColumnNames);
    if (!reading.Known())
      RefuseChoice(
          ChoiceRefusal(TakenChoice, TakenNumbers, reading, SourceColumnNames, SessionText(), GetSourceDesc()));
    for (const std::string& field : reading.Fields) ChosenFields.Add(field);
    // A chosen field the sample lacks is a column all the same: the sample is read again for it.
    const auto sampled = ExactPlaces(SourceColumnNames);
    if (std::any_of(ChosenFields.begin(), ChosenFields.end(),
                    [&](const std::string& f) { return !sampled.contains(f); }))
      Refresh();
  }
  if (ChosenFields.Empty()) {
    if (SourceColumnNames.Empty()) {
      SelectedColumns.Clear();
      return;
    }
    // Numbers without the fields of a choice: one past the last column says the data is not what
    // they were chosen on, and no column's field can be known.
    const std::vector<int64_t> numbers = SelectedNumbers();
    TChoiceReading reading;
    for (size_t k = 0; k < numbers.size(); ++k) {
      const bool held = numbers[k] >= 0 && numbers[k] < SourceColumnNames.Count();
      reading.Fields.push_back(held ? SourceColumnNames[static_cast<int>(numbers[k])] : std::string());
      if (!held) reading.Unknown.push_back(k);
    }
    if (!reading.Known())
      throw Exception(ChoiceRefusal({}, numbers, reading, SourceColumnNames, SessionText(), GetSourceDesc()));
    return;
  }
  SelectedColumns.Clear();
  if (SourceColumnNames.Empty()) return;
  // Each chosen field wherever this sample puts it.
  const auto places = ExactPlaces(SourceColumnNames);
  for (const std::string& field : ChosenFields) {
    auto at = places.find(field);
    if (at == places.end())
      throw Exception("The chosen field \"" + field + "\" is no column of \"" + GetSourceDesc() + "\"");
    SelectedColumns.Add(std::to_string(at->second));
  }
}

TSampleRows TSourceOptions::SelectedSampleRows() const {
  if (SelectionIsAllInOrder()) return SampleRows;
  TSampleRows rows;
  rows.reserve(SampleRows.size());
  for (const TStringList& row : SampleRows) {
    TStringList cut;
    for (const std::string& s : SelectedColumns) {
      const int c = StrToIntDef(s, -1);
      cut.Add(c >= 0 && c < row.Count() ? row[c] : std::string());
    }
    rows.push_back(std::move(cut));
  }
  return rows;
}

TStringList TSourceOptions::GetSelectedColumnNames() const {
  TStringList r;
  for (const std::string& s : SelectedColumns) r.Add(SourceColumnNames[StrToInt(s)]);
  return r;
}

void TSourceOptions::SelectAllColumns() {
  SelectedColumns.Clear();
  for (int i = 0; i < SourceColumnNames.Count(); ++i) SelectedColumns.Add(std::to_string(i));
}

void TFileSourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, "SourceFile", DataFile);
  ini.WriteString(section, "SourceUrl", SourceUrl);
}

void TFileSourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TMyIniFile ini(ExpandFileName(fileName));
  std::string file = ini.ReadString(section, "SourceFile", "");
  if (file.empty()) file = ini.ReadString(section, "DataFile", "");
  SetDataFile(file);
  SourceUrl = ini.ReadString(section, "SourceUrl", "");
}

bool TFileSourceOptions::IsEqual(const TDataConvertModel& other) const {
  const auto& o = CheckedCast<TFileSourceOptions>(other, "TFileSourceOptions");
  if (SetType != "SetType1To1") return TSourceOptions::IsEqual(other);
  if (!SourceUrl.empty()) return SourceUrl == o.SourceUrl && TSourceOptions::IsEqual(other);
  return GetDataFile() == o.GetDataFile() && TSourceOptions::IsEqual(other);
}

std::string TFileSourceOptions::GetItemName() const { return std::filesystem::path(DataFile).filename().string(); }

void TFileSourceOptions::SetParam(const std::string& name, const std::string& value) {
  if (SameText(name, "url")) SourceUrl = value;
}

std::string TFileSourceOptions::GetParam(const std::string& name) const {
  if (SameText(name, "url")) return SourceUrl;
  if (SameText(name, "datafile")) return DataFile;
  return "";
}

void TFileSourceOptions::BeforePrepare() {
  if (!TApp::IsGuiRun() && !SourceUrl.empty()) DownloadSourceUrl();
}

void TFileSourceOptions::DownloadSourceUrl() {
  TLogger* log = TLog::GetLogger("cmdline");
  log->Info("Start download");
  log->Info("From " + SourceUrl);
  log->Info("To " + DataFile);
  TMockProgressMonitor monitor;
  TFileDownloader downloader;
  downloader.SetMonitor(&monitor);
  try {
    downloader.Download(SourceUrl, DataFile);
  } catch (const std::exception& e) {
    log->Info("End download");
    throw Exception(std::string("Download exception: ") + e.what());
  }
  log->Info("End download");
}

void TFileSourceOptions::SetDataFile(const std::string& file) {
  DataFile = file;
  SourceName = ItemName = std::filesystem::path(file).stem().string();
}

}  // namespace lds
