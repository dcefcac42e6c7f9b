// Excel destination writer: rows, sheets and the workbook's road from opening to saving.
#include "xlsx/UExcelWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UConvertUtils.h"
#include "core/UDateFormatParser.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"
#include "engine/UTableStruct.h"
#include "workbook/XLSSheetData.h"

namespace lds {

namespace {

// Spreadsheet readers disagree about the days before 1900-03-01 (the 1900 leap-year convention): such
// dates stay text, as do dates after 9999-12-31.
constexpr TDateTime kFirstExcelDate = 61.0;           // 1900-03-01
constexpr TDateTime kAfterLastExcelDate = 2958466.0;  // 10000-01-01

// A zone offset would be lost in a serial date.
bool IsDateFieldType(TFieldType type) { return IsDateTimeFieldType(type) && type != ftTimeStampOffset; }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

namespace {

// Digits that a number cell would change ("01067", a 19-digit id) keep their column as text.
bool AllExactNumbers(const TSampleRows& rows, int column) {
  double value;
  for (const TStringList& row : rows)
    if (!row[column].empty() && !ReadExcelNumber(row[column], value)) return false;
  return true;
}

}  // namespace

const char* ExcelDateNumFmt(TExcelDateKind kind) {
  switch (kind) {
    case TExcelDateKind::Date: return "yyyy-mm-dd";
    case TExcelDateKind::DateTime: return "yyyy-mm-dd hh:mm:ss";
    case TExcelDateKind::DateTimeMs: return "yyyy-mm-dd hh:mm:ss.000";
    case TExcelDateKind::Time: return "hh:mm:ss";
    case TExcelDateKind::TimeMs: return "hh:mm:ss.000";
  }
  return "yyyy-mm-dd hh:mm:ss";
}

bool IsExcelDateFormat(const std::string& format) {
  // A zone offset, digits below the millisecond and an ISODate wrapper would be lost in a serial date.
  if (Contains(format, "TZR") || Contains(format, "GMT") || Contains(format, "ffff") || Contains(format, "ISODate"))
    return false;
  const bool day = Contains(format, "dd"), time = Contains(format, "hh") && Contains(format, "mi");
  // A two-digit year names no century for sure; without a day the text names a month, not a date.
  if (Contains(format, "yyyy")) return day;
  return !Contains(format, "yy") && !day && time;
}

bool ReadExcelNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
  const char* p = first + (*first == '-' || *first == '+');
  if (p + 1 < last && p[0] == '0' && p[1] >= '0' && p[1] <= '9') return false;
  const char* mantissaEnd = std::find_if(p, last, [](char c) { return c == 'e' || c == 'E'; });
  const bool whole = mantissaEnd == last && std::find(p, last, '.') == last;
  int significant = 0;
  bool leading = true;
  for (const char* c = p; c < mantissaEnd; ++c) {
    if (*c == '.') continue;
    if (leading && *c == '0') continue;
    leading = false;
    ++significant;
  }
  if (significant <= 15) return true;
  // Whole numbers up to 2^53 are exact in a double.
  int64_t n = 0;
  auto [intEnd, intEc] = std::from_chars(first, last, n);
  return whole && intEc == std::errc() && intEnd == last && n >= -(int64_t(1) << 53) && n <= (int64_t(1) << 53);
}

TExcelWriter::TExcelWriter() = default;
TExcelWriter::~TExcelWriter() = default;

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
  // The old file goes to ".bak" only when the new workbook takes its place: a run that fails or is
  // stopped leaves the file and its last backup as they were.
  BackUpTarget = true;
}

void TExcelWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFileWriter::InitBySourceTableStruct(tableStruct);
  DateFormats.clear();
  columnKinds_.clear();
}

void TExcelWriter::ReadSourceSample(const TSampleRows& rows) {
  if (rows.empty() || rows[0].Count() < FieldNames.Count()) return;
  const TSampleRows& withoutNulls = rows;
  TTableStruct sample;
  sample.SetColumnNames(FieldNames);
  sample.ReadSourceSampleForToFile(withoutNulls);
  // A source without types: numbers and dates should still reach the sheet as such.
  const bool typed = !FieldTypes.empty();
  for (int i = 0; i < FieldNames.Count(); ++i) {
    const std::string& name = FieldNames[i];
    const int d = sample.DateFormats.IndexOfName(name);
    std::string format = d >= 0 ? sample.DateFormats.ValueFromIndex(d) : std::string();
    // Digits alone that read as yyyymmdd are numbers when every sample value is a number.
    const bool numbers = (sample.NumericColumns.IndexOf(name) >= 0 ||
                          (d >= 0 && TDBConvertObjectFactory::IsNumericColumn(withoutNulls, i))) &&
                         AllExactNumbers(withoutNulls, i);
    const bool date = !numbers && IsExcelDateFormat(format);
    if (typed) {
      auto it = FieldTypes.find(name);
      if (date && it != FieldTypes.end() && IsDateFieldType(it->second)) DateFormats[name] = format;
      continue;
    }
    FieldTypes[name] = date ? ftDateTime : numbers ? ftFloat : ftString;
    if (date) DateFormats[name] = format;
  }
  columnKinds_.clear();
}

void TExcelWriter::SetFieldNames(const TStringList& names) {
  TFileWriter::SetFieldNames(names);
  columnKinds_.clear();
}

TExcelColumnKind TExcelWriter::ColumnKind(int column) {
  if (column < 0) throw Exception("Field index " + std::to_string(column) + " is out of range");
  if (size_t(column) < columnKinds_.size() && columnKinds_[size_t(column)] >= 0)
    return TExcelColumnKind(columnKinds_[size_t(column)]);
  if (column >= FieldNames.Count())
    throw Exception("Field index " + std::to_string(column) + " is out of range: the destination has " +
                    std::to_string(FieldNames.Count()) + " fields");
  const std::string& name = FieldNames[column];
  auto it = FieldTypes.find(name);
  if (it == FieldTypes.end()) throw Exception("Field \"" + name + "\" has no field type");
  TExcelColumnKind kind = TExcelColumnKind::Text;
  if (IsNumericFieldType(it->second)) {
    kind = TExcelColumnKind::Number;
  } else if (IsDateFieldType(it->second)) {
    kind = TExcelColumnKind::Date;
    if (columnDateFormats_.size() <= size_t(column)) columnDateFormats_.resize(size_t(column) + 1);
    auto f = DateFormats.find(name);
    columnDateFormats_[size_t(column)] = f == DateFormats.end() ? std::string() : f->second;
  }
  if (columnKinds_.size() <= size_t(column)) columnKinds_.resize(size_t(column) + 1, -1);
  columnKinds_[size_t(column)] = int8_t(kind);
  return kind;
}

bool TExcelWriter::ReadDateCell(int column, const std::string& text, TDateTime& serial, TExcelDateKind& kind) {
  if (text.empty() || size_t(column) >= columnDateFormats_.size()) return false;
  if (!dateParser_) {
    dateParser_ = std::make_unique<TDateFormatParser>();
    dateParser_->Init();
  }
  const std::string& columnFormat = columnDateFormats_[size_t(column)];
  std::string detected;
  if (columnFormat.empty()) {
    // A typed date field without a sample format names the format of each value.
    detected = dateParser_->DetectValueFormat(text);
    if (!IsExcelDateFormat(detected)) return false;
  }
  const std::string& format = columnFormat.empty() ? detected : columnFormat;
  std::optional<TDateTime> value;
  try {
    value = dateParser_->StrToDateTimeByFormat(text, format);
  } catch (const Exception&) {
    return false;  // a part outside the calendar or the clock: the text stays as it is
  }
  if (!value) return false;
  int64_t day = 0, ms = 0;
  if (!Contains(format, "yyyy")) {
    // A time alone is the fraction of a day.
    SplitDateTime(*value, day, ms);
    serial = double(ms) / MSecsPerDay;
    kind = ms % 1000 ? TExcelDateKind::TimeMs : TExcelDateKind::Time;
    return true;
  }
  return ExcelDateSerial(*value, serial, kind);
}

bool ExcelDateSerial(TDateTime value, TDateTime& serial, TExcelDateKind& kind) {
  if (!(value >= kFirstExcelDate && value < kAfterLastExcelDate)) return false;
  int64_t day = 0, ms = 0;
  SplitDateTime(value, day, ms);
  serial = value;
  kind = ms == 0 ? TExcelDateKind::Date : ms % 1000 ? TExcelDateKind::DateTimeMs : TExcelDateKind::DateTime;
  return true;
}

void TExcelWriter::BeforeWork() {
  started_ = false;
  Placed = {};
  ForceFileDir();
  LockDestination();
  NewSheetPending = true;
  NewFile = !FileExists(FileName) || ReplaceExistFile;
  // A new workbook takes the name's format; an existing one keeps the format of its content.
  Format = NewFile ? ExcelFileFormat(FileName) : ExcelContentFormat(FileName);
  if (Format == TExcelFileFormat::Xls && FieldNames.Count() > XLS_MAX_FIELDS)
    throw Exception("Field count is more than Xls file max column count 255, please try Xlsx (Excel 2007) format.");
  // Readers drop the cells past the last column, or call the file damaged.
  if (Format == TExcelFileFormat::Xlsx && FieldNames.Count() > XLSX_MAX_FIELDS)
    throw Exception("Field count (" + std::to_string(FieldNames.Count()) +
                    ") is more than Xlsx file max column count " + std::to_string(XLSX_MAX_FIELDS) + ".");
  const int32_t maxRows = ExcelSheetRows(Format);
  if (RecordLimit <= 0) RecordLimit = maxRows;
  // A sheet holds its header and at least one record, and never more rows than the format has.
  RecordLimit = std::clamp(RecordLimit, int32_t(2), maxRows);
  TypedCells = !FieldTypes.empty();
  columnKinds_.clear();
  columnDateFormats_.clear();
  pendingCount_ = 0;
  RecordsTaken = 0;
  AddedParts.clear();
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

TExcelWriter::TPendingCell& TExcelWriter::NextPending(int column) {
  if (pending_.size() <= pendingCount_) pending_.emplace_back();
  TPendingCell& cell = pending_[pendingCount_++];
  cell.Column = column;
  return cell;
}

void TExcelWriter::SetValue(int column, const std::string& text) {
  if (TypedCells) ColumnKind(column);
  TPendingCell& cell = NextPending(column);
  cell.Value.Kind = TValueKind::Text;
  cell.Storage.assign(text);
}

void TExcelWriter::SetTypedValue(int column, const TValue& value) {
  if (value.Kind == TValueKind::Text) return SetValue(column, *value.Text);
  if (column < 0 || column >= FieldNames.Count())
    throw Exception("Field index " + std::to_string(column) + " is out of range: the destination has " +
                    std::to_string(FieldNames.Count()) + " fields");
  // Each value by its own kind: the column's kind, taken from the sample, may be another.
  TPendingCell& cell = NextPending(column);
  cell.Value = value;
  cell.Storage.assign(*value.Text);
}

void TExcelWriter::SetNull(int column) {
  TPendingCell& cell = NextPending(column);
  cell.Value.Kind = TValueKind::Null;
  cell.Storage.clear();
}

void TExcelWriter::Write() {
  ++RecordsTaken;
  if (NewSheetPending) {
    NextSheet();
    NewSheetPending = false;
  }
  for (size_t i = 0; i < pendingCount_; ++i) {
    TPendingCell& cell = pending_[i];
    cell.Value.Text = &cell.Storage;
    if (cell.Value.Kind == TValueKind::Text)
      WriteCell(cell.Column, cell.Storage);
    else if (!cell.Value.IsNull())
      WriteTypedCell(cell.Column, cell.Value);
  }
  pendingCount_ = 0;
  EndRow();
  ++CurrentRow;
  if (CurrentRow >= RecordLimit) NewSheetPending = true;
}

void TExcelWriter::NextSheet() {
  do {
    ++SheetNumber;
    const std::string full = CurrentSheetName;
    CurrentSheetName = SplitSheetName(BaseSheetName, SheetNumber);
    ContinuedSheetName = full;
    if (IsAppending()) {
      // Appending never drops a part an earlier run wrote: it continues after its rows.
      AppendToSheet();
    } else {
      // A reader taking the sheets in order meets the records in order: each part follows the one before.
      DeleteSheet();
      AddSheet();
    }
    ContinuedSheetName.clear();
    BeginSheet();
  } while (CurrentRow >= RecordLimit);
}

void TExcelWriter::AfterWork() {
  // A workbook whose start failed is never written over the user's file.
  if (!started_) {
    UnlockDestination();
    return;
  }
  started_ = false;
  Placed.File = FileName;
  // The save puts the workbook in place itself: the watch tells whether it failed at that step.
  TFileReplaceWatch watch;
  try {
    SaveWorkbook();
  } catch (const std::exception& e) {
    Placed.Left = LeftAt(FileName);
    Placed.Refused = watch.PlaceFailed && !StopSignal();
    Placed.Why = e.what();
    UnlockAndRethrow();
  } catch (...) {
    Placed.Left = LeftAt(FileName);
    UnlockAndRethrow();
  }
  Placed.FolderNote = watch.FolderSyncFailed;
  UnlockDestination();
}

void TExcelWriter::EndFailedWork() {
  // A failed item leaves the workbook as it was: nothing is saved.
  if (started_) {
    Placed.File = FileName;
    Placed.Left = LeftAt(FileName);
  }
  started_ = false;
  UnlockDestination();
}

void TExcelWriter::EndPartialWork() {
  if (!started_ || FileExists(FileName)) return EndFailedWork();
  AfterWork();
  Placed.Left = TFailedEnd::NewFile;
}

void TExcelWriter::DiscardWork() { EndFailedWork(); }

}  // namespace lds
