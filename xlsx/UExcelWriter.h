// The record writer of workbooks: sheet naming, row counting, splitting into sheets and the choice between
// a new workbook, replacing a sheet and appending to one; the workbook itself is reached through nine
// operations that a subclass implements.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "engine/UDataWriter.h"
#include "xlsx/UExcelUtil.h"

namespace lds {

class TDateFormatParser;

/// How the texts of a column of a source without types reach the sheet.
enum class TExcelColumnKind : int8_t { Text = 0, Number = 1, Date = 2 };

/// The shape of a date value, which picks the number format its cell shows it with.
enum class TExcelDateKind : uint8_t { Date, DateTime, DateTimeMs, Time, TimeMs };
constexpr int EXCEL_DATE_KIND_COUNT = 5;
/// The number format of each date kind ("yyyy-mm-dd hh:mm:ss" ...).
const char* ExcelDateNumFmt(TExcelDateKind kind);

/// True when values of the date format (a name of the date detector) can become date cells without
/// losing anything: a four-digit year and a day, or a time alone; no time zone, nothing below milliseconds.
bool IsExcelDateFormat(const std::string& format);

/// Reads a number written the same way in every locale that a number cell holds exactly as written; false for
/// any other text, NaN and infinities, leading zeros ("01067" is a code, not 1067), whole numbers beyond 2^53 and
/// more than 15 significant digits (a double would change them).
bool ReadExcelNumber(const std::string& text, double& value);

/// The serial date of a date and the kind it is shown as; false outside the dates every spreadsheet
/// reader shows alike (from 1900-03-01 to 9999-12-31).
bool ExcelDateSerial(TDateTime value, TDateTime& serial, TExcelDateKind& kind);

/// The longest base of a sheet name: "_" and a two-digit part number still fit 31 characters.
constexpr size_t EXCEL_BASE_SHEET_NAME = 28;

class TExcelWriter : public TFileWriter {
public:
  const char* ClassName() const override { return "TExcelWriter"; }

  TExcelWriter();
  ~TExcelWriter() override;

  void BeforeWork() override;
  void AfterWork() override;
  void EndFailedWork() override;
  /// Saves the workbook only where no file of its name is; a previous file stays as it was.
  void EndPartialWork() override;
  void DiscardWork() override;
  TFilePlacement Placement() const override { return Placed; }
  /// Forgets the cells of a record that was not written.
  void BeginRecord() override { pendingCount_ = 0; }
  /// Keeps the value until Write; a numeric column is known here, so a field without a type fails here.
  void SetValue(int column, const std::string& text) override;
  /// A typed value becomes the cell of its own kind (number, date, Boolean, text), whatever kind the
  /// column's sample gave it; a null no cell. No field type is looked up: a renamed field, or one
  /// named "", is written like any other.
  void SetTypedValue(int column, const TValue& value) override;
  void SetNull(int column) override;
  bool TakesValueKinds() const override { return true; }
  /// A date cell of a field with a chosen form gets that form as its number format.
  bool TakesDateForms() const override { return true; }
  /// Writes the record's cells into the next row, starting a further sheet first when the last one is full.
  void Write() override;
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  bool NeedReadSourceSample() const override { return true; }
  /// The sample rows decide which columns hold dates and, without field types from the source, numbers.
  void ReadSourceSample(const TSampleRows& rows) override;
  void SetFieldNames(const TStringList& names) override;

  /// Base and current sheet name: the name under the sheet-name rule, cut to 28 characters.
  void SetSheetName(const std::string& name);
  void SetRecordLimit(int32_t limit) { RecordLimit = limit; }
  void SetSaveType(const std::string& saveType) { SaveType = saveType; }
  /// The target exists: when the workbook is saved, the old file is moved to its ".bak" name (replacing an
  /// older one). With `replaceExistFile` the export writes a new workbook, else it re-opens the target.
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
  /// Records handed to Write since BeforeWork, the one being written included.
  long long RecordsTaken = 0;
  /// While NextSheet starts a further part: the full sheet the rows continue from ("" otherwise).
  std::string ContinuedSheetName;
  /// A further part of a split sheet that this export made: its name, and whether it took the place of a
  /// sheet of that name.
  struct TAddedPart {
    std::string Name;
    bool Replaced = false;
  };
  /// The further parts made since BeforeWork (appended parts are said as they come).
  std::vector<TAddedPart> AddedParts;
  bool ReplaceExistFile = false;
  /// The old file is kept as ".bak" when the workbook takes its place.
  bool BackUpTarget = false;
  /// The format the workbook is written in, known from BeforeWork.
  TExcelFileFormat Format = TExcelFileFormat::Xls;
  /// Date columns by field name with the date format their values have; "" detects the format per value.
  std::map<std::string, std::string> DateFormats;

protected:
  virtual void AppendToSheet() {}
  virtual void DeleteSheet() {}
  virtual void AddSheet() {}
  virtual void ClearWorkbook() {}
  virtual void BeginSheet() {}
  virtual void WriteCell(int column, const std::string& text) { (void)column, (void)text; }
  /// A cell of a typed value (never Text, never Null).
  virtual void WriteTypedCell(int column, const TValue& value) { WriteCell(column, *value.Text); }
  virtual void EndRow() {}
  virtual void OpenWorkbook() {}
  virtual void SaveWorkbook() {}

  void NextSheet();
  /// The column's kind from its field type; raises when the field has no type.
  TExcelColumnKind ColumnKind(int column);
  /// The Excel serial date of a value of a date column and its kind; false when the value does not read as a
  /// date of its column's format or lies outside the dates every spreadsheet reader shows alike.
  bool ReadDateCell(int column, const std::string& text, TDateTime& serial, TExcelDateKind& kind);
  bool IsAppending() const { return !NewFile && !SameText(SaveType, "Replace"); }

private:
  struct TPendingCell {
    int Column = 0;
    TValue Value;  ///< Kind Text: a value of the text road; its Text points at Storage
    std::string Storage;
  };
  std::vector<TPendingCell> pending_;  ///< the record's cells; their texts keep their storage
  TPendingCell& NextPending(int column);
  size_t pendingCount_ = 0;
  std::vector<int8_t> columnKinds_;             ///< per column: -1 not looked up, else a TExcelColumnKind
  std::vector<std::string> columnDateFormats_;  ///< per date column: its format from DateFormats
  std::unique_ptr<TDateFormatParser> dateParser_;
  bool started_ = false;  ///< BeforeWork completed: only then is the workbook written
  TFilePlacement Placed;  ///< how the end of the work left the destination
};

}  // namespace lds
