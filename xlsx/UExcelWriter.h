// The record writer of workbooks: sheet naming, row counting, splitting into sheets and the choice between
// a new workbook, replacing a sheet and appending to one; the workbook itself is reached through nine
// operations that a subclass implements.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/UDataWriter.h"
#include "xlsx/UExcelUtil.h"

namespace lds {

/// The longest base of a sheet name: "_" and a two-digit part number still fit 31 characters.
constexpr size_t EXCEL_BASE_SHEET_NAME = 28;

class TExcelWriter : public TFileWriter {
public:
  const char* ClassName() const override { return "TExcelWriter"; }

  void BeforeWork() override;
  void AfterWork() override;
  /// Forgets the cells of a record that was not written.
  void BeginRecord() override { pendingCount_ = 0; }
  /// Keeps the value until Write; a numeric column is known here, so a field without a type fails here.
  void SetValue(int column, const std::string& text) override;
  /// Writes the record's cells into the next row, starting a further sheet first when the last one is full.
  void Write() override;
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  bool NeedReadSourceSample() const override { return true; }
  /// Without field types from the source, the sample rows decide which columns hold numbers.
  void ReadSourceSample(const TSampleRows& rows) override;
  void SetFieldNames(const TStringList& names) override;

  /// Base and current sheet name: the name under the sheet-name rule, cut to 28 characters.
  void SetSheetName(const std::string& name);
  void SetRecordLimit(int32_t limit) { RecordLimit = limit; }
  void SetSaveType(const std::string& saveType) { SaveType = saveType; }
  /// Copies an existing target to its ".bak" name before anything else happens; raises when the copy fails.
  /// With `replaceExistFile` the export then writes a new workbook, else it re-opens the target.
  void BackupFile(bool replaceExistFile);
  /// The name of part `number` of a split sheet ("Data_2"), always within 31 characters.
  static std::string SplitSheetName(const std::string& base, int number);

  std::string BaseSheetName;
  int32_t SheetNumber = 1;
  std::string CurrentSheetName;
  int32_t RecordLimit = 0;
  std::string SaveType;
  bool NewFile = false;
  bool NewSheetPending = false;
  bool TypedCells = false;
  int32_t CurrentRow = 0;
  bool ReplaceExistFile = false;
  /// The format the workbook is written in, known from BeforeWork.
  TExcelFileFormat Format = TExcelFileFormat::Xls;

protected:
  virtual void AppendToSheet() {}
  virtual void DeleteSheet() {}
  virtual void AddSheet() {}
  virtual void ClearWorkbook() {}
  virtual void BeginSheet() {}
  virtual void WriteCell(int column, const std::string& text) { (void)column, (void)text; }
  virtual void EndRow() {}
  virtual void OpenWorkbook() {}
  virtual void SaveWorkbook() {}

  void NextSheet();
  /// True when the column's field type is numeric; raises when the field has no type.
  bool IsNumericColumn(int column);
  bool IsAppending() const { return !NewFile && !SameText(SaveType, "Replace"); }

private:
  std::vector<std::pair<int, std::string>> pending_;  ///< the record's cells; their texts keep their storage
  size_t pendingCount_ = 0;
  std::vector<int8_t> columnKinds_;  ///< per column: -1 not looked up, 0 text, 1 numeric
  bool started_ = false;             ///< BeforeWork completed: only then is the workbook written
};

}  // namespace lds
