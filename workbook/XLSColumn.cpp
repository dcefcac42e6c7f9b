/*
 * Reads and sets cell formats for columns, where one entry can cover a range of them. GetItems
 * moves a single shared accessor, so a reference from an earlier call moves too. ApplyFormat gives
 * the accessor's format to its column alone, splitting a wider entry.
 */
#include "workbook/XLSColumn.h"

namespace lds {

namespace {
constexpr double XLS_DEFAULT_COLUMN_WIDTH = 9.140625;
}

TXLSColumn& TXLSColumns::GetItems(int32_t col) {
  col_.Col = col;
  int i = Columns->FindCol(col);
  col_.Entry = i >= 0 ? Columns->GetItems(i) : nullptr;
  col_.Format = col_.Entry && col_.Entry->Format ? col_.Entry->Format : StyleSheet->XFs.GetDefaultXF();
  col_.OnChange = OnChange;
  return col_;
}

uint16_t TXLSColumns::ColumnStyle(int32_t col) const {
  if (Columns->Count() == 0) return 0;
  int i = Columns->FindCol(col);
  if (i < 0) return 0;
  TXlXF* xf = Columns->GetItems(i)->Format;
  return xf ? uint16_t(xf->Index) : 0;
}

void TXLSColumn::ApplyFormat() {
  TXlXF* xf = Format ? Format : StyleSheet->XFs.GetDefaultXF();
  TXlXFEditor& ed = *StyleSheet->XFEditor;
  // Without an entry ColumnStyle already answers 0, so format 0 needs none.
  if (!Entry && xf->Index == 0) return;
  if (Entry && Entry->Format == xf) return;
  // An entry 2..6 with Col 4 becomes 2..3, 4 and 5..6, and each split-off part adds a use of the
  // old format.
  if (Entry) {
    TXlXF* old = Entry->Format;
    int i = Columns->FindCol(Col);
    if (Entry->First < Col) {
      // The columns left of this one keep the old format in an entry of their own.
      TXlColumn* left = Columns->InsertAt(i, old);
      left->Assign(*Entry);
      left->Last = Col - 1;
      if (old) ed.UseXF(old);
      ++i;
    }
    if (Entry->Last > Col) {
      TXlColumn* right = Columns->InsertAt(i + 1, old);
      right->Assign(*Entry);
      right->First = Col + 1;
      if (old) ed.UseXF(old);
    }
    Entry = Columns->GetItems(i);
    // The middle piece gives up the use that the whole entry held.
    if (old) ed.ReleaseXF(old);
    Entry->First = Entry->Last = Col;
    Entry->Format = xf;
  } else {
    int at = 0;
    while (at < Columns->Count() && Columns->GetItems(at)->First < Col) ++at;
    Entry = Columns->InsertAt(at, xf);
    Entry->First = Entry->Last = Col;
    Entry->Width = XLS_DEFAULT_COLUMN_WIDTH;
    Entry->Flags = 0;
  }
  ed.UseXF(xf);
  if (OnChange) OnChange(Entry->First, Entry->Last);
}

}  // namespace lds
