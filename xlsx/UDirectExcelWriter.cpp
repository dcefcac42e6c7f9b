// Sheets and cells of the Excel destination written into the workbook component.
#include "xlsx/UDirectExcelWriter.h"

#include <charconv>
#include <cmath>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "workbook/XlManager.h"

namespace lds {

TDirectExcelWriter::TDirectExcelWriter() = default;
TDirectExcelWriter::~TDirectExcelWriter() = default;

void TDirectExcelWriter::OpenWorkbook() {
  Workbook = std::make_unique<TXLSWorkbookFile>(nullptr);
  Workbook->SetDirectRead(false);
  Workbook->SetDirectWrite(false);
  Workbook->SetFilename(FileName);
  // Warnings reach the run's report; errors still raise.
  TXLSErrorManager& errors = Workbook->Errors();
  errors.Filter = {xelMessage, xelHint, xelError, xelFatal, xelDebug};
  errors.OnError = [this](TXLSErrorManager*, TXLSErrorLevel, const std::string& text) {
    Warnings.push_back("\"" + FileName + "\": " + text);
  };
  DateXFs.fill(-1);
  // A read replaces the whole workbook: the empty XLS workbook is loaded only for a new file.
  if (NewFile)
    Workbook->SetVersion(Format == TExcelFileFormat::Xlsx ? xvExcel2007 : xvExcel97);
  else
    ReadExistingWorkbook();
  RefreshSheetNames();
}

void TDirectExcelWriter::ReadExistingWorkbook() {
  try {
    Workbook->Read();
  } catch (const std::exception& e) {
    // The reader's own message may not say which file it was reading.
    const std::string text = e.what();
    if (text.find(FileName) != std::string::npos) throw;
    throw Exception("Can not read the workbook \"" + FileName + "\": " + text);
  }
}

void TDirectExcelWriter::SaveWorkbook() {
  if (!Workbook) return;
  std::unique_ptr<TXLSWorkbookFile> book = std::move(Workbook);
  CurrentSheet = nullptr;
  book->Write();
}

void TDirectExcelWriter::RefreshSheetNames() {
  SheetNames.clear();
  for (int i = 0; i < Workbook->GetCount(); ++i) SheetNames.push_back(Workbook->GetItems(i)->GetName());
}

int TDirectExcelWriter::IndexOfSheetName(const std::string& name) const {
  for (size_t i = 0; i < SheetNames.size(); ++i)
    if (SameText(SheetNames[i], name)) return int(i);
  return -1;
}

void TDirectExcelWriter::ClearWorkbook() {
  for (int i = Workbook->GetCount() - 1; i >= 0; --i) Workbook->Delete(i, 1);
  SheetNames.clear();
}

void TDirectExcelWriter::DeleteSheet() {
  RefreshSheetNames();
  int i = IndexOfSheetName(CurrentSheetName);
  if (i < 0) return;
  Workbook->Delete(i, 1);
  RefreshSheetNames();
}

void TDirectExcelWriter::AddSheet() {
  RefreshSheetNames();
  InsertSheet(SheetNames.empty() ? 0 : int(SheetNames.size()) - 1);
}

void TDirectExcelWriter::InsertSheet(int index) {
  Workbook->Insert(index, 1);
  TXLSWorksheet* sheet = Workbook->GetItems(index);
  sheet->SetName(CurrentSheetName);
  // A name the sheet rules refused leaves the sheet its own: the rows go there.
  CurrentSheetName = sheet->GetName();
  RefreshSheetNames();
  CurrentRow = 0;
}

void TDirectExcelWriter::AppendToSheet() {
  TXLSWorksheet* sheet = Workbook->Find(CurrentSheetName);
  if (!ContinuedSheetName.empty()) ReportContinuedSheet(sheet != nullptr);
  if (!sheet) {
    // Appending to a sheet the workbook lacks starts it, header first; a further part goes right after the
    // part it continues.
    RefreshSheetNames();
    const int continued = ContinuedSheetName.empty() ? -1 : IndexOfSheetName(ContinuedSheetName);
    if (continued >= 0)
      InsertSheet(continued + 1);
    else
      AddSheet();
    return;
  }
  // Such a sheet is written back as it was read: rows appended to it would be lost.
  if (const TXlDataWorksheet* model = sheet->Sheet;
      model && (model->IsDialogSheet || model->IsChartSheet || !model->KeptWhole.empty())) {
    const std::string what = !model->KeptWhole.empty() ? model->KeptWhole + ", which is kept as it was read"
                             : model->IsDialogSheet    ? std::string("a dialog sheet, which holds no rows")
                                                       : std::string("a chart sheet, which holds no rows");
    throw Exception("Can not append to the sheet \"" + CurrentSheetName + "\" of \"" + FileName + "\": it is " + what);
  }
  CurrentRow = sheet->GetLastRow() + 1;
  if (CurrentRow < 0) CurrentRow = 0;
}

void TDirectExcelWriter::ReportContinuedSheet(bool exists) {
  const std::string why =
      RecordLimit >= ExcelSheetRows(Format)
          ? "its last row (" + std::to_string(ExcelSheetRows(Format)) + ") is used"
          : "it holds " + std::to_string(RecordLimit) + " rows, the most this export writes to a sheet";
  Warnings.push_back("\"" + FileName + "\": the sheet \"" + ContinuedSheetName + "\" is full, " + why +
                     ": the appended rows go on in " + (exists ? "the sheet \"" : "the new sheet \"") +
                     CurrentSheetName + "\"");
}

void TDirectExcelWriter::BeginSheet() {
  CurrentSheetIndex = IndexOfSheetName(CurrentSheetName);
  if (CurrentSheetIndex < 0) throw Exception("The workbook has no sheet \"" + CurrentSheetName + "\"");
  CurrentSheet = Workbook->GetItems(CurrentSheetIndex);
  if (CurrentRow == 0) WriteHeader();
}

void TDirectExcelWriter::WriteHeader() {
  for (int i = 0; i < FieldNames.Count(); ++i) CurrentSheet->SetAsString(i, 0, FieldNames[i]);
  CurrentRow = 1;
}

void TDirectExcelWriter::WriteCell(int column, const std::string& text) {
  const TExcelColumnKind kind = TypedCells ? ColumnKind(column) : TExcelColumnKind::Text;
  if (kind == TExcelColumnKind::Number) {
    double value;
    // Only numbers a number cell holds exactly as written.
    if (ReadExcelNumber(text, value)) {
      CurrentSheet->SetAsFloat(column, CurrentRow, value);
      return;
    }
    // An empty number is no cell; any other text that is no number is kept as it was.
    if (text.empty()) return;
  } else if (kind == TExcelColumnKind::Date) {
    if (text.empty()) return;  // an empty date is no cell, as an empty number
    TDateTime serial;
    TExcelDateKind dateKind;
    if (ReadDateCell(column, text, serial, dateKind)) {
      WriteDateCell(column, serial, dateKind);
      return;
    }
  }
  CurrentSheet->SetAsString(column, CurrentRow, text);
}

void TDirectExcelWriter::WriteTypedCell(int column, const TValue& value) {
  switch (value.Kind) {
    case TValueKind::Integer:
      // Whole numbers up to 2^53 are exact in a number cell; larger ones keep their digits as text.
      if (value.Integer >= -(int64_t(1) << 53) && value.Integer <= (int64_t(1) << 53)) {
        CurrentSheet->SetAsFloat(column, CurrentRow, double(value.Integer));
        return;
      }
      break;
    case TValueKind::Double:
      if (std::isfinite(value.Number)) {
        CurrentSheet->SetAsFloat(column, CurrentRow, value.Number);
        return;
      }
      break;
    case TValueKind::Date: {
      TDateTime serial;
      TExcelDateKind dateKind;
      if (ExcelDateSerial(value.Number, serial, dateKind)) {
        WriteDateCell(column, serial, dateKind);
        return;
      }
      break;
    }
    case TValueKind::Boolean: CurrentSheet->SetAsBoolean(column, CurrentRow, value.Boolean); return;
    default: break;
  }
  CurrentSheet->SetAsString(column, CurrentRow, *value.Text);
}

void TDirectExcelWriter::WriteDateCell(int column, TDateTime serial, TExcelDateKind kind) {
  TXlDataStyleSheet& styles = *Workbook->Manager->StyleSheet;
  int& xf = DateXFs[size_t(kind)];
  // Cells without a format show XF 15 of an XLS file, model XF 16: date cells look like them.
  if (xf < 0) xf = styles.FindOrAddNumFmtXF(ExcelDateNumFmt(kind), Workbook->GetVersion() == xvExcel97 ? 16 : 0);
  // The sheet stores a cell with the format a formatting command made current.
  TXLSCmdFormat& format = *Workbook->CmdFormat;
  format.Current = styles.XFs.GetItems(xf);
  try {
    CurrentSheet->SetAsFloat(column, CurrentRow, serial);
  } catch (...) {
    format.Reset();
    throw;
  }
  format.Reset();
}

}  // namespace lds
