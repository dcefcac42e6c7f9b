// Excel destination writer: rows, sheets and the workbook's road from opening to saving.
#include "xlsx/UExcelWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/UConvertUtils.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"
#include "workbook/XLSSheetData.h"

namespace lds {

void TExcelWriter::SetSheetName(const std::string& name) {
  std::string valid = TXLSWorksheet::ValidSheetName(name);
  // A sheet needs a name: a session without one writes the page's default.
  if (valid.empty()) valid = "Data";
  BaseSheetName = Utf16Left(valid, EXCEL_BASE_SHEET_NAME);
  CurrentSheetName = BaseSheetName;
  SheetNumber = 1;
}

std::string TExcelWriter::SplitSheetName(const std::string& base, int number) {
  std::string suffix = "_" + std::to_string(number);
  return Utf16Left(base, size_t(XLS_MAX_SHEET_NAME) - suffix.size()) + suffix;
}

void TExcelWriter::BackupFile(bool replaceExistFile) {
  ReplaceExistFile = replaceExistFile;
  if (!FileExists(FileName)) return;
  std::string bak = FileName + ".bak";
  std::string bytes;
  if (!ReadFileBytes(FileName, bytes))
    throw EInOutError("Can not make the backup copy \"" + bak + "\": can not read \"" + FileName +
                      "\": " + std::strerror(errno));
  try {
    // The old backup is replaced only once the new one is complete.
    WriteFileAtomic(bak, bytes);
  } catch (const Exception& e) {
    throw EInOutError("Can not make the backup copy \"" + bak + "\" of \"" + FileName + "\": " + e.Message());
  }
}

void TExcelWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFileWriter::InitBySourceTableStruct(tableStruct);
  columnKinds_.clear();
}

void TExcelWriter::ReadSourceSample(const TSampleRows& rows) {
  // MongoDB sources hand over no field types; numbers should still reach the sheet as numbers.
  if (!FieldTypes.empty() || rows.empty() || rows[0].Count() < FieldNames.Count()) return;
  TTableStruct sample;
  sample.SetColumnNames(FieldNames);
  sample.ReadSourceSampleForToFile(rows);
  for (int i = 0; i < FieldNames.Count(); ++i)
    FieldTypes[FieldNames[i]] = sample.NumericColumns.IndexOf(FieldNames[i]) >= 0 ? ftFloat : ftString;
  columnKinds_.clear();
}

void TExcelWriter::SetFieldNames(const TStringList& names) {
  TFileWriter::SetFieldNames(names);
  columnKinds_.clear();
}

bool TExcelWriter::IsNumericColumn(int column) {
  if (column < 0) throw Exception("Field index " + std::to_string(column) + " is out of range");
  if (size_t(column) < columnKinds_.size() && columnKinds_[size_t(column)] >= 0) return columnKinds_[size_t(column)];
  if (column >= FieldNames.Count())
    throw Exception("Field index " + std::to_string(column) + " is out of range: the destination has " +
                    std::to_string(FieldNames.Count()) + " fields");
  auto it = FieldTypes.find(FieldNames[column]);
  if (it == FieldTypes.end()) throw Exception("Field \"" + FieldNames[column] + "\" has no field type");
  if (columnKinds_.size() <= size_t(column)) columnKinds_.resize(size_t(column) + 1, -1);
  columnKinds_[size_t(column)] = IsNumericFieldType(it->second) ? 1 : 0;
  return columnKinds_[size_t(column)];
}

void TExcelWriter::BeforeWork() {
  started_ = false;
  ForceFileDir();
  NewSheetPending = true;
  NewFile = !FileExists(FileName) || ReplaceExistFile;
  // A new workbook takes the name's format; an existing one keeps the format of its content.
  Format = NewFile ? ExcelFileFormat(FileName) : ExcelContentFormat(FileName);
  if (Format == TExcelFileFormat::Xls && FieldNames.Count() > XLS_MAX_FIELDS)
    throw Exception("Field count is more then Xls file max column count 255, please try Xlsx (Excel 2007) format.");
  const int32_t maxRows = ExcelSheetRows(Format);
  if (RecordLimit <= 0) RecordLimit = maxRows;
  // A sheet holds its header and at least one record, and never more rows than the format has.
  RecordLimit = std::clamp(RecordLimit, int32_t(2), maxRows);
  TypedCells = !FieldTypes.empty();
  columnKinds_.clear();
  pendingCount_ = 0;
  if (CurrentSheetName.empty()) SetSheetName("");
  OpenWorkbook();
  if (NewFile) {
    ClearWorkbook();
    AddSheet();
  } else if (SameText(SaveType, "Replace")) {
    DeleteSheet();
    AddSheet();
  } else {
    AppendToSheet();
  }
  NewSheetPending = false;
  BeginSheet();
  // An appended sheet that is already full continues in the next part.
  if (CurrentRow >= RecordLimit) NewSheetPending = true;
  started_ = true;
}

void TExcelWriter::SetValue(int column, const std::string& text) {
  if (TypedCells) IsNumericColumn(column);
  if (pending_.size() <= pendingCount_) pending_.emplace_back();
  auto& cell = pending_[pendingCount_++];
  cell.first = column;
  cell.second.assign(text);
}

void TExcelWriter::Write() {
  if (NewSheetPending) {
    NextSheet();
    NewSheetPending = false;
  }
  for (size_t i = 0; i < pendingCount_; ++i) WriteCell(pending_[i].first, pending_[i].second);
  pendingCount_ = 0;
  EndRow();
  ++CurrentRow;
  if (CurrentRow >= RecordLimit) NewSheetPending = true;
}

void TExcelWriter::NextSheet() {
  do {
    ++SheetNumber;
    CurrentSheetName = SplitSheetName(BaseSheetName, SheetNumber);
    if (IsAppending()) {
      // Appending never drops a part an earlier run wrote: it continues after its rows.
      AppendToSheet();
    } else {
      DeleteSheet();
      AddSheet();
    }
    BeginSheet();
  } while (CurrentRow >= RecordLimit);
}

void TExcelWriter::AfterWork() {
  // A workbook whose start failed is never written over the user's file.
  if (!started_) return;
  started_ = false;
  SaveWorkbook();
}

}  // namespace lds
