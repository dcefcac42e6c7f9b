// Sheets and cells of the Excel destination written into the workbook component.
#include "xlsx/UDirectExcelWriter.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include <unicode/uchar.h>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "engine/outputs/UDBHelper.h"
#include "package/xbPUtils.h"
#include "workbook/XlManager.h"
#include "workbook/XlUtils.h"

namespace lds {

namespace {

// A header cell's name as it compares when letter case is set aside: Unicode's simple case folding.
std::string CaseBlindName(std::string_view name) {
  return FoldEachCodePoint(name, [](char32_t cp) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
  });
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An escaped text holds "_xHHHH_" only where escaping made one.
bool HasHexEscape(std::string_view xml) {
  for (size_t at = xml.find("_x"); at != std::string_view::npos; at = xml.find("_x", at + 1))
    if (at + 7 <= xml.size() && xml[at + 6] == '_' && IsHexDigit(xml[at + 2]) && IsHexDigit(xml[at + 3]) &&
        IsHexDigit(xml[at + 4]) && IsHexDigit(xml[at + 5]))
      return true;
  return false;
}

}  // namespace

TDirectExcelWriter::TDirectExcelWriter() = default;
TDirectExcelWriter::~TDirectExcelWriter() = default;

void TDirectExcelWriter::OpenWorkbook() {
  Workbook = std::make_unique<TXLSWorkbookFile>(nullptr);
  ReplacedIndex = -1;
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
  FormXFs.assign(DateForms.size(), -1);
  RowZip.reset();
  RowFile.reset();
  // A workbook of our own holds nothing but the export's rows: they need not wait in the cells.
  Streaming = NewFile && Format == TExcelFileFormat::Xlsx;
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
  FinishRows();
  std::unique_ptr<TXLSWorkbookFile> book = std::move(Workbook);
  CurrentSheet = nullptr;
  book->WriteFile(FileName, BackUpTarget);
  ReportAddedParts();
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
  // The sheet goes when its successor comes (AddSheet), in its place: the workbook's order of sheets, and
  // what refers to them by position, stay as the person had them.
  RefreshSheetNames();
  ReplacedIndex = IndexOfSheetName(CurrentSheetName);
}

void TDirectExcelWriter::AddSheet() {
  SheetColumns.clear();
  RefreshSheetNames();
  const bool part = !ContinuedSheetName.empty() && !IsAppending();
  if (const int replaced = std::exchange(ReplacedIndex, -1); replaced >= 0) {
    TXLSWorksheet* sheet = Workbook->Replace(replaced);
    if (sheet->GetName() != CurrentSheetName) sheet->SetName(CurrentSheetName);
    CurrentSheetName = sheet->GetName();
    RefreshSheetNames();
    CurrentRow = 0;
    if (part) AddedParts.push_back({CurrentSheetName, true});
    return;
  }
  // A further part goes right after the part it continues, so the sheets come in the records' order.
  const int continued = ContinuedSheetName.empty() ? -1 : IndexOfSheetName(ContinuedSheetName);
  InsertSheet(continued >= 0 ? continued + 1 : SheetNames.empty() ? 0 : int(SheetNames.size()) - 1);
  if (part) AddedParts.push_back({CurrentSheetName, false});
}

void TDirectExcelWriter::ReportAddedParts() {
  if (AddedParts.empty()) return;
  auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  std::vector<std::string> added, replaced;
  for (const TAddedPart& part : AddedParts) (part.Replaced ? replaced : added).push_back(quoted(part.Name));
  auto sheets = [](const std::vector<std::string>& names) {
    std::string list = names.size() == 1 ? "the sheet " : "the sheets ";
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    return list;
  };
  std::string text =
      quoted(FileName) + ": the sheet " + quoted(BaseSheetName) + " took " + std::to_string(RecordLimit) + " rows, " +
      (RecordLimit >= ExcelSheetRows(Format) ? "the most a sheet holds" : "the most this export writes to a sheet") +
      "; the further records went to ";
  if (!added.empty()) text += sheets(added) + " added after it";
  if (!replaced.empty())
    text += (added.empty() ? "" : ", and to ") + sheets(replaced) + " in the place of the sheet of that name";
  Warnings.push_back(text);
}

void TDirectExcelWriter::InsertSheet(int index) {
  SheetColumns.clear();
  Workbook->Insert(index, 1);
  TXLSWorksheet* sheet = Workbook->GetItems(index);
  sheet->SetName(CurrentSheetName);
  // A name the sheet rules refused leaves the sheet its own: the rows go there.
  CurrentSheetName = sheet->GetName();
  RefreshSheetNames();
  CurrentRow = 0;
}

void TDirectExcelWriter::AppendToSheet() {
  SheetColumns.clear();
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
    const std::string what = model->IsChartSheet    ? std::string("a chart sheet, which holds no rows")
                             : model->IsDialogSheet ? std::string("a dialog sheet, which holds no rows")
                                                    : model->KeptWhole + ", which is kept as it was read";
    throw Exception("Can not append to the sheet \"" + CurrentSheetName + "\" of \"" + FileName + "\": it is " + what);
  }
  CurrentRow = sheet->GetLastRow() + 1;
  if (CurrentRow < 0) CurrentRow = 0;
  // A full sheet takes no rows: they start the next part, under a header of their own.
  if (CurrentRow > 0 && CurrentRow < RecordLimit) ReportSheetHeader(*sheet);
}

THeaderPlacement PlaceUnderHeader(const std::vector<std::string>& columns, const std::vector<std::string>& header) {
  THeaderPlacement placed;
  placed.Cells.assign(columns.size(), -1);
  std::vector<bool> taken(header.size(), false);
  // The cells of each name, in the row's order; a name given twice fills its cells from the left.
  std::unordered_map<std::string_view, std::vector<int>> exact;
  std::unordered_map<std::string, std::vector<int>> folded;
  for (size_t col = header.size(); col-- > 0;) {
    if (header[col].empty()) continue;
    exact[header[col]].push_back(static_cast<int>(col));
    folded[CaseBlindName(header[col])].push_back(static_cast<int>(col));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    auto it = exact.find(columns[i]);
    if (it == exact.end() || it->second.empty()) continue;
    placed.Cells[i] = it->second.back();
    taken[static_cast<size_t>(placed.Cells[i])] = true;
    it->second.pop_back();
  }
  // Another letter case only where it is sure: the one cell of that name, free and wanted by one column.
  std::vector<int> wanted(columns.size(), -1);
  std::unordered_map<int, int> claims;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (placed.Cells[i] >= 0) continue;
    auto it = folded.find(CaseBlindName(columns[i]));
    if (it == folded.end() || it->second.size() != 1 || taken[static_cast<size_t>(it->second[0])]) continue;
    wanted[i] = it->second[0];
    ++claims[wanted[i]];
  }
  for (size_t i = 0; i < columns.size(); ++i)
    if (wanted[i] >= 0 && claims[wanted[i]] == 1) {
      placed.Cells[i] = wanted[i];
      taken[static_cast<size_t>(wanted[i])] = true;
    }
  for (size_t i = 0; i < columns.size(); ++i)
    if (placed.Cells[i] < 0) placed.Lacking.push_back(i);
  for (size_t col = 0; col < header.size(); ++col)
    if (!taken[col] && !header[col].empty()) placed.Unfilled.push_back(static_cast<int>(col));
  return placed;
}

void TDirectExcelWriter::ReportSheetHeader(TXLSWorksheet& sheet) {
  auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  // A message names at most this many columns or cells of a wide sheet.
  constexpr size_t kNamed = 30;
  auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < kNamed; ++i) text += (i ? ", " : "") + items[i];
    if (items.size() > kNamed) text += " and " + std::to_string(items.size() - kNamed) + " more";
    return text;
  };
  const int32_t columns = sheet.GetLastCol() + 1;
  std::vector<std::string> header;
  for (int32_t col = 0; col < columns; ++col) header.push_back(sheet.GetAsString(col, 0));
  std::vector<std::string> names;
  for (int i = 0; i < FieldNames.Count(); ++i) names.push_back(FieldNames[i]);
  const THeaderPlacement placed = PlaceUnderHeader(names, header);
  auto cell = [&](int col) {
    return quoted(header[static_cast<size_t>(col)]) + " (column " + ColToColStr(static_cast<int32_t>(col)) + ")";
  };
  if (!placed.Lacking.empty()) {
    // Rows without a column's values would go on under the sheet's header as if they were whole: a
    // column renamed or removed by a person, or a sheet of another table, stops the item here, before
    // the workbook is written.
    std::vector<std::string> lacking, cells;
    for (size_t i : placed.Lacking) lacking.push_back(quoted(names[i]));
    for (int32_t col = 0; col < columns; ++col)
      if (!header[static_cast<size_t>(col)].empty()) cells.push_back(cell(col));
    const bool one = lacking.size() == 1;
    throw Exception("Can not append to the sheet " + quoted(CurrentSheetName) + " of " + quoted(FileName) +
                    ": its header row has no cell named as the " + (one ? "column " : "columns ") + list(lacking) +
                    " (the row's cells: " + (cells.empty() ? std::string("none") : list(cells)) +
                    "): " + (one ? "its" : "their") +
                    " values would be lost. Name a header cell after each column, append to another sheet, or "
                    "replace it");
  }
  SheetColumns = placed.Cells;
  bool same = true;
  for (size_t i = 0; i < SheetColumns.size(); ++i) same = same && SheetColumns[i] == static_cast<int>(i);
  if (same) SheetColumns.clear();
  if (placed.Unfilled.empty()) return;
  std::vector<std::string> unfilled;
  for (int col : placed.Unfilled) unfilled.push_back(cell(col));
  Warnings.push_back(quoted(FileName) + ": the sheet " + quoted(CurrentSheetName) +
                     " has header cells no column of the export fills: " + list(unfilled) +
                     "; the appended rows leave them empty");
}

int TDirectExcelWriter::SheetColumn(int column) const {
  if (SheetColumns.empty()) return column;
  return column >= 0 && static_cast<size_t>(column) < SheetColumns.size() ? SheetColumns[static_cast<size_t>(column)]
                                                                          : -1;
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
  FinishRows();
  CurrentSheet = Workbook->GetItems(CurrentSheetIndex);
  if (Streaming) StartRows();
  if (CurrentRow == 0) WriteHeader();
}

void TDirectExcelWriter::WriteHeader() {
  for (int i = 0; i < FieldNames.Count(); ++i) PutText(i, FieldNames[i]);
  EndRow();
  CurrentRow = 1;
}

void TDirectExcelWriter::StartRows() {
  // A file of no name beside the workbook: nothing is left behind, whatever ends the run, and no
  // name is opened that a link could be planted at.
  const std::string written = ResolveFileLink(FileName);
  int fd = CreateSpoolFile(written);
  if (fd < 0) throw EInOutError("Can not write file \"" + FileName + "\": " + std::strerror(errno));
  try {
    RowFile = std::make_unique<TFileStream>(fd, FileName, TFileMode::fmOpenReadWrite);
  } catch (const Exception& e) {
    ::close(fd);
    throw EInOutError("Can not write file \"" + FileName + "\": " + e.Message());
  }
  ::close(fd);
  RowZip = std::make_unique<TCompressionStream>(*RowFile);
  RowArea = TXLSCellArea{};
  RowXml.clear();
}

void TDirectExcelWriter::RowsNotWritten(const Exception& e) {
  const std::string why = RowFile && RowFile->WriteError() ? std::strerror(RowFile->WriteError()) : e.Message();
  // The sheet misses rows now: the item ends at this record, and no workbook is written.
  const std::string at = RecordsTaken > 0 ? " (at record " + std::to_string(RecordsTaken) + ")" : std::string();
  throw EFileWriteError("Can not write file \"" + FileName + "\": " + why + at + "; the workbook was not written");
}

void TDirectExcelWriter::FinishRows() {
  if (!RowZip) return;
  try {
    RowZip->Flush();
    RowFile->Flush();
  } catch (const Exception& e) {
    RowsNotWritten(e);
  }
  auto rows = std::make_unique<TXlDataWorksheet::TWrittenRows>();
  rows->InSize = RowZip->TotalIn();
  rows->Crc = RowZip->Crc32();
  rows->Size = uint64_t(RowFile->Size());
  rows->Dimension = RowArea;
  RowZip.reset();
  rows->Deflated = std::move(RowFile);
  CurrentSheet->Sheet->WrittenRows = std::move(rows);
}

void TDirectExcelWriter::EndRow() {
  if (!Streaming || RowXml.empty()) return;
  const std::string head = "<row r=\"" + RowNumber + "\">";
  RowXml.append("</row>");
  try {
    RowZip->Write(head.data(), head.size());
    RowZip->Write(RowXml.data(), RowXml.size());
  } catch (const Exception& e) {
    RowsNotWritten(e);
  }
  RowXml.clear();
  if (RowArea.Row1 < 0) RowArea.Row1 = CurrentRow;
  RowArea.Row2 = CurrentRow;
}

void TDirectExcelWriter::OpenCell(int column, int style, const char* type) {
  if (RowArea.Col1 < 0 || column < RowArea.Col1) RowArea.Col1 = column;
  if (column > RowArea.Col2) RowArea.Col2 = column;
  if (RowXml.empty()) RowNumber = std::to_string(CurrentRow + 1);
  while (ColumnLetters.size() <= size_t(column)) {
    const std::string ref = ColRowToRefStr(int32_t(ColumnLetters.size()), 0);
    ColumnLetters.push_back(ref.substr(0, ref.size() - 1));
  }
  RowXml.append("<c r=\"").append(ColumnLetters[size_t(column)]).append(RowNumber).push_back('"');
  if (style != 0) RowXml.append(" s=\"").append(std::to_string(style)).push_back('"');
  if (type) RowXml.append(" t=\"").append(type).push_back('"');
  RowXml.push_back('>');
}

void TDirectExcelWriter::PutNumber(int column, double value, int style) {
  if (!Streaming) {
    if (SheetColumn(column) >= 0) CurrentSheet->SetAsFloat(SheetColumn(column), CurrentRow, value);
    return;
  }
  // Callers hand finite numbers only.
  OpenCell(column, style, nullptr);
  RowXml.append("<v>").append(XmlFloatToStr(value)).append("</v></c>");
}

void TDirectExcelWriter::PutBoolean(int column, bool value) {
  if (!Streaming) {
    if (SheetColumn(column) >= 0) CurrentSheet->SetAsBoolean(SheetColumn(column), CurrentRow, value);
    return;
  }
  OpenCell(column, 0, "b");
  RowXml.append(value ? "<v>1</v></c>" : "<v>0</v></c>");
}

void TDirectExcelWriter::PutText(int column, std::string_view text) {
  if (!Streaming) {
    if (SheetColumn(column) >= 0) CurrentSheet->SetAsString(SheetColumn(column), CurrentRow, text);
    return;
  }
  // Inline: a shared-string table would grow with every distinct text of the export.
  text = CurrentSheet->FitText(column, CurrentRow, text, Cut);
  const size_t cell = RowXml.size();
  OpenCell(column, 0, "inlineStr");
  if (text.empty()) {
    RowXml.append("<is><t/></is></c>");
    return;
  }
  auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
  RowXml.append(blank(text.front()) || blank(text.back()) ? "<is><t xml:space=\"preserve\">" : "<is><t>");
  const size_t from = RowXml.size();
  XmlEscapeTextTo(text, RowXml, true);
  if (HasHexEscape(std::string_view(RowXml).substr(from))) {
    // Readers undo "_xHHHH_" in shared strings only: a text that needs one (a control character, a
    // literal "_x0041_") is shared, as few texts are.
    RowXml.resize(cell);
    const int32_t index = Workbook->Manager->SST->AddString(text);
    Workbook->Manager->SST->AddRef(index);
    OpenCell(column, 0, "s");
    RowXml.append("<v>").append(std::to_string(index)).append("</v></c>");
    return;
  }
  RowXml.append("</t></is></c>");
}

void TDirectExcelWriter::WriteCell(int column, const std::string& text) {
  const TExcelColumnKind kind = TypedCells ? ColumnKind(column) : TExcelColumnKind::Text;
  if (kind == TExcelColumnKind::Number) {
    double value;
    // Only numbers a number cell holds exactly as written.
    if (ReadExcelNumber(text, value)) {
      PutNumber(column, value);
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
  PutText(column, text);
}

void TDirectExcelWriter::WriteTypedCell(int column, const TValue& value) {
  switch (value.Kind) {
    case TValueKind::Integer:
      // Whole numbers up to 2^53 are exact in a number cell; larger ones keep their digits as text.
      if (value.Integer >= -(int64_t(1) << 53) && value.Integer <= (int64_t(1) << 53)) {
        PutNumber(column, double(value.Integer));
        return;
      }
      break;
    case TValueKind::Double:
      if (std::isfinite(value.Number)) {
        PutNumber(column, value.Number);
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
      // A date no sheet can hold is text: in the chosen form when there is one.
      if (size_t(column) < DateForms.size() && DateForms[size_t(column)]) {
        std::string text;
        DateForms[size_t(column)]->Write(value.Number, text);
        PutText(column, text);
        return;
      }
      break;
    }
    case TValueKind::Boolean: PutBoolean(column, value.Boolean); return;
    default: break;
  }
  PutText(column, *value.Text);
}

void TDirectExcelWriter::WriteDateCell(int column, TDateTime serial, TExcelDateKind kind) {
  TXlDataStyleSheet& styles = *Workbook->Manager->StyleSheet;
  // A column whose date form was chosen shows its dates in it, whatever their kind: the forms of
  // whole days and of the time of day hold only that part of the serial.
  const bool chosen = size_t(column) < DateForms.size() && DateForms[size_t(column)];
  if (chosen) serial = DateForms[size_t(column)]->SheetValue(serial);
  if (chosen && FormXFs.size() <= size_t(column)) FormXFs.resize(size_t(column) + 1, -1);
  int& xf = chosen ? FormXFs[size_t(column)] : DateXFs[size_t(kind)];
  // Cells without a format show XF 15 of an XLS file, model XF 16: date cells look like them.
  if (xf < 0) {
    xf = styles.FindOrAddNumFmtXF(chosen ? DateForms[size_t(column)]->ExcelNumberFormat() : ExcelDateNumFmt(kind),
                                  Workbook->GetVersion() == xvExcel97 ? 16 : 0);
    // The cells of written rows do not count as users of the XF: one use keeps it in the workbook.
    if (Streaming) styles.XFEditor->UseXF(styles.XFs.GetItems(xf));
  }
  if (Streaming) return PutNumber(column, serial, styles.XFs.GetItems(xf)->Index);
  // The sheet stores a cell with the format a formatting command made current.
  TXLSCmdFormat& format = *Workbook->CmdFormat;
  format.Current = styles.XFs.GetItems(xf);
  try {
    if (SheetColumn(column) >= 0) CurrentSheet->SetAsFloat(SheetColumn(column), CurrentRow, serial);
  } catch (...) {
    format.Reset();
    throw;
  }
  format.Reset();
}

}  // namespace lds
