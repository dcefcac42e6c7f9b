// Source options.
#include "engine/USourceOptions.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "core/UFileUtils.h"
#include "core/UApp.h"
#include "core/ULog.h"
#include "core/UMyIniFile.h"
#include "engine/UFileDownloader.h"

namespace lds {

void TSourceOptions::Init() {
  SelectedColumns.CaseSensitive = true;
  TableStruct = CreateTableStruct();
  CreateDataReader();
  ColumnAdapter = std::make_unique<TPartColumnDataReaderAdapter>();
}

void TSourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  std::string columns;
  for (int i = 0; i < SelectedColumns.Count(); ++i) {
    if (i) columns += "|";
    columns += std::to_string(StrToInt64(SelectedColumns[i]) + 1);
  }
  TIniFile ini(fileName);
  ini.WriteString(section, "Columns", columns);
  ini.WriteBool(section, "MapColumns", MapColumns);
}

void TSourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  std::string columns = Trim(ini.ReadString(section, "Columns", ""));
  if (!columns.empty()) {
    SelectedColumns.Clear();
    size_t pos = 0;
    for (;;) {
      size_t bar = columns.find('|', pos);
      std::string part = columns.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
      // In 64 bits: the lowest integer minus one is a column that does not exist, not an overflow.
      SelectedColumns.Add(std::to_string(static_cast<int64_t>(StrToInt(part)) - 1));
      if (bar == std::string::npos) break;
      pos = bar + 1;
    }
  }
  MapColumns = ini.ReadBool(section, "MapColumns", false);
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
         t.KeyValues.Empty() && SourceColumnNames.Items() == sampledColumns_;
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
  DataReader->OpenFirst(kSampleRows);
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
  if (SelectedColumns.Empty()) SelectAllColumns();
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

void TSourceOptions::CheckSelectedColumns() {
  for (const std::string& s : SelectedColumns) {
    auto v = TryStrToInt(s);
    if (!v || *v < 0 || *v > SourceColumnNames.Count() - 1) {
      SelectedColumns.Clear();
      return;
    }
  }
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
