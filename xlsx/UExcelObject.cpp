// Sheet names, row counts and headers of an existing workbook.
#include "xlsx/UExcelObject.h"

namespace lds {

// Gathers a workbook's sheet names, row counts and headers through calls a subclass implements,
// dropping the previous file's results first.
void TExcelObject::LoadFromFile(const std::string& fileName) {
  RowCounts.clear();
  HeaderRows.clear();
  SheetNames.Clear();
  TotalRows = 0;
  FileName = fileName;
  Open();
  Analyze();
}

void TExcelObject::Analyze() {
  LoadSheetNames();
  SheetNamesLoaded();
  for (int i = 0; i < SheetNames.Count(); ++i) RowCounts[SheetNames[i]] = GetSheetRowCount(i);
  for (int i = 0; i < SheetNames.Count(); ++i) HeaderRows[SheetNames[i]] = GetSheetHeader(i);
  // Runs backwards because a deletion shifts later indexes, and after the reads above, which need
  // the original ones. The maps keep the entries of deleted sheets.
  for (int i = SheetNames.Count() - 1; i >= 0; --i)
    if (IsEmptySheet(i)) SheetNames.Delete(i);
  TotalRows = 0;
  for (int i = 0; i < SheetNames.Count(); ++i) TotalRows += RowCounts[SheetNames[i]];
}

bool TExcelObject::IsEmptySheet(int index) {
  auto it = RowCounts.find(SheetNames[index]);
  return it == RowCounts.end() || it->second == 0;
}

}  // namespace lds
