// Existing workbook reader over the workbook component.
#include "xlsx/UDirectExcelObject.h"

namespace lds {

TDirectExcelObject::TDirectExcelObject() : Workbook(std::make_unique<TXLSWorkbookFile>(nullptr)) {}
TDirectExcelObject::~TDirectExcelObject() = default;

void TDirectExcelObject::Open() {
  Workbook->SetFilename(FileName);
  try {
    Workbook->Read();
  } catch (const std::exception& e) {
    // Whatever standard exception the read raised leaves here as a plain Exception: its type is
    // lost and only its text survives.
    throw Exception("Can not read file \"" + FileName + "\" as Excel file: " + e.what());
  }
}

void TDirectExcelObject::LoadSheetNames() {
  // Names are appended in workbook order, so a name's position equals its sheet index only if the
  // list was empty before.
  for (int i = 0; i < Workbook->GetCount(); ++i) SheetNames.Add(Workbook->GetItems(i)->GetName());
}

// The last row is a zero-based index: 9 gives 10, blank rows above it included.
int32_t TDirectExcelObject::GetSheetRowCount(int index) { return Workbook->GetItems(index)->GetLastRow() + 1; }

std::unique_ptr<TStringList> TDirectExcelObject::GetSheetHeader(int index) {
  auto header = std::make_unique<TStringList>();
  TXLSWorksheet& sheet = *Workbook->GetItems(index);
  // Blank cells are added too, keeping entry c at column c.
  for (int32_t c = 0; c <= sheet.GetLastCol(); ++c) header->Add(sheet.GetAsString(c, 0));
  return header;
}

Variant TDirectExcelObject::GetCellValue(int32_t row, int32_t column) {
  // Callers count from 1 and give the row first: row 1, column 3 reads (2, 0).
  return ActiveSheet().GetAsVariant(column - 1, row - 1);
}

std::string TDirectExcelObject::GetCellString(int32_t row, int32_t column) {
  return ActiveSheet().GetAsString(column - 1, row - 1);
}

std::string TDirectExcelObject::GetCellFmtString(int32_t row, int32_t column) {
  return ActiveSheet().GetAsFmtString(column - 1, row - 1);
}

}  // namespace lds
