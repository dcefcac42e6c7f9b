// Grid preview and the sample grid of a wrapped source page.
#include "ui/windows/UPreviewController.h"

#include <QTableWidget>

#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"

namespace lds {
namespace {

// Fills two kinds of table from a source's sample rows: a preview headed by the destination's item
// names, and a source page's grid headed by the source's own column names. Both keep row 0 for
// headers and column 0 for row numbers, so source column i sits in grid column i + 1. The preview
// controller takes its grid in CreateView, then writes the data, the header and the hidden columns
// in that order. The source page's controller wraps another one, hands it the model and its
// controls, and refills the grid when the wrapped one reports a change.
constexpr int kMaxFitWidth = 200;

// A rough width: font size times the number of UTF-16 units, so "Name" at size 9 gives 36.
// pointSize() is -1 for a font set in pixels, hence the fallback.
int TextWidth(const QTableWidget* grid, const std::string& text) {
  int fontSize = grid->font().pointSize() > 0 ? grid->font().pointSize() : grid->font().pixelSize();
  return fontSize * static_cast<int>(QString::fromStdString(text).size());
}

// The cell must lie inside the current row and column counts. A missing item is made without the
// editable flag and then belongs to the table.
void SetCell(QTableWidget* grid, int row, int column, const std::string& text) {
  auto* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, column, item);
  }
  item->setText(QString::fromStdString(text));
}

std::string Cell(const QTableWidget* grid, int row, int column) {
  auto* item = grid->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

// A column no wider than the cap grows to the text; a wider one is brought back to the cap.
void FitGridColumn(QTableWidget* grid, int column, const std::string& text) {
  if (column >= grid->columnCount()) return;
  int width = grid->columnWidth(column);
  // The cap is compared with the width before the call: 64 with a text of 300 gives 300, and the
  // next call for that column gives 200.
  if (width <= kMaxFitWidth)
    grid->setColumnWidth(column, std::max(width, TextWidth(grid, text)));
  else
    grid->setColumnWidth(column, kMaxFitWidth);
}

}  // namespace

// ---- grid preview

void TGridPreviewUIPackage::Bind(QWidget* form) { grdPreview = FindControl<QTableWidget>(form, "grdPreview"); }

void TGridPreviewController::CreateView() {
  auto* package = dynamic_cast<TGridPreviewUIPackage*>(UIPackage);
  if (!package) throw Exception("Invalid class typecast");
  Grid = package->grdPreview;
}

// The data first: resetting the grid for the data drops the header cells of all but the first
// column, so a header written before it would be lost.
void TGridPreviewController::ModelToView() {
  ShowData();
  ShowHeader();
}

void TGridPreviewController::ShowData() {
  if (!Grid) return;
  Grid->setColumnCount(2);
  Grid->setRowCount(2);
  // Column 1 survives the reset with its old width, perhaps 0 from hiding, so it is set back
  // explicitly.
  Grid->setColumnWidth(1, 64);
  if (!SourceOptions || SourceOptions->OriginColumnCount() == 0) return;
  int columns = SourceOptions->OriginColumnCount();
  Grid->setColumnCount(columns + 1);
  // After the shrink to two columns, only column 1 can still hold a header here; the old value
  // below it is cleared in case no sample rows follow.
  for (int c = 1; c < Grid->columnCount(); ++c) {
    std::string header = Cell(Grid, 0, c);
    if (header.empty()) continue;
    FitColumn(c, header);
    SetCell(Grid, 1, c, "");
  }
  int r = 0;
  for (const TStringList& row : SourceOptions->SampleRows) {
    ++r;
    Grid->setRowCount(r + 1);
    Grid->setColumnWidth(0, 20);
    SetCell(Grid, r, 0, std::to_string(r));
    for (int c = 1; c <= columns; ++c) {
      // A short row is padded: with three columns and two values, the third cell gets empty text.
      std::string text = c - 1 < row.Count() ? row[c - 1] : std::string();
      SetCell(Grid, r, c, text);
      FitColumn(c, text);
    }
  }
}

void TGridPreviewController::ShowHeader() {
  if (!Grid || !SourceOptions || !DestOptions) return;
  int fields = DestOptions->GetItemCount();
  int columns = SourceOptions->OriginColumnCount();
  // Equal counts pair fields and columns by position, without looking at the selection.
  if (fields == columns) {
    for (int i = 0; i < fields && i + 1 < Grid->columnCount(); ++i) {
      SetCell(Grid, 0, i + 1, DestOptions->GetItemName(i));
      FitColumn(i + 1, DestOptions->GetItemName(i));
    }
  } else if (fields > 0 && columns > 0) {
    for (int i = 0; i < columns && i + 1 < Grid->columnCount(); ++i) {
      // Cleared first, so a column that is unselected or has no matching field keeps no old name.
      SetCell(Grid, 0, i + 1, "");
      if (!SourceOptions->IsColumnSelected(i)) continue;
      // With three columns, 0 and 2 selected, and two fields, column 2 has index 1, so the second
      // field's name goes to grid column 3.
      int at = SourceOptions->IndexOfSelectedColumn(i);
      if (at < fields) {
        SetCell(Grid, 0, i + 1, DestOptions->GetItemName(at));
        FitColumn(i + 1, DestOptions->GetItemName(at));
      }
    }
  }
  // Must come last, because FitColumn would widen a column of width 0 again.
  HideUnselectedColumns();
}

// Hiding is a width of 0, so the column stays in the grid and the i + 1 mapping still holds.
void TGridPreviewController::HideUnselectedColumns() {
  if (!Grid || !SourceOptions) return;
  for (int i = 0; i < SourceOptions->OriginColumnCount(); ++i)
    if (!SourceOptions->IsColumnSelected(i) && i + 1 < Grid->columnCount()) Grid->setColumnWidth(i + 1, 0);
}

void TGridPreviewController::FitColumn(int column, const std::string& text) {
  if (Grid) FitGridColumn(Grid, column, text);
}

void TGridPreviewController::SelectColumn(int column) {
  if (!Grid || Grid->columnCount() < column || column >= Grid->columnCount()) return;
  Grid->setRangeSelected(QTableWidgetSelectionRange(0, column, Grid->rowCount() - 1, column), true);
  int total = 0;
  for (int c = 0; c < Grid->columnCount(); ++c) total += Grid->columnWidth(c);
  // Scrolls only when the columns together are wider than the visible area.
  if (total > Grid->viewport()->width()) Grid->scrollToItem(Grid->item(0, column), QAbstractItemView::PositionAtTop);
}

// ---- sample grid of a source page

void TSourceDataGridMapper::Fill() {
  if (!Grid || !SourceOptions) return;
  int n = SourceOptions->OriginColumnCount();
  int m = static_cast<int>(SourceOptions->SampleRows.size());
  Grid->clear();
  // An empty source still shows a 2 by 2 grid, with room for the header row and the number column.
  Grid->setColumnCount(n == 0 ? 2 : n + 1);
  Grid->setRowCount(m == 0 ? 2 : m + 1);
  for (int i = 1; i <= n; ++i) {
    const std::string& name = SourceOptions->SourceColumnNames[i - 1];
    SetCell(Grid, 0, i, name);
    // Sets the width outright, so a column can become narrower than for an earlier source; the
    // sample values below may widen it.
    if (!name.empty()) Grid->setColumnWidth(i, TextWidth(Grid, name));
  }
  int r = 0;
  for (const TStringList& row : SourceOptions->SampleRows) {
    ++r;
    SetCell(Grid, r, 0, std::to_string(r));
    for (int c = 1; c <= n; ++c) {
      std::string text = c - 1 < row.Count() ? row[c - 1] : std::string();
      SetCell(Grid, r, c, text);
      FitGridColumn(Grid, c, text);
    }
  }
}

TShowDataSourceUIPackage::TShowDataSourceUIPackage(std::unique_ptr<TSourceUIPackage> origin, std::string originType)
    : Origin(std::move(origin)), OriginType(std::move(originType)) {}

void TShowDataSourceUIPackage::Bind(QWidget* form) {
  Origin->Bind(form);
  grdData = FindOptionalControl<QTableWidget>(form, "grdData");
}

TShowDataSourceController::TShowDataSourceController(std::unique_ptr<TSourceController> origin, std::string originType)
    : Origin(std::move(origin)), OriginType(std::move(originType)) {
  // Takes the wrapped controller's OnChange; another handler put there would stop the grid from
  // following the source.
  Origin->OnChange = [this](QObject* sender) { OriginChanged(sender); };
  SubControllers.push_back(Origin.get());
}

void TShowDataSourceController::SetModel(TDataConvertModel* model) {
  TSourceController::SetModel(model);
  Origin->SetModel(model);
  // A null model clears the mapper's source too, and Fill then returns without touching the grid.
  Mapper.SourceOptions = model ? &CheckedCast<TSourceOptions>(*model, "TSourceOptions") : nullptr;
}

void TShowDataSourceController::InitUIForSubControllers() {
  auto* package = CastPackage<TShowDataSourceUIPackage>(UIPackage, "TShowDataSourceUIPackage");
  Origin->SetUIPackage(package->Origin.get());
  // The grid is optional; without it the wrapped page works alone and OriginChanged skips the
  // fill.
  if (package->grdData) Mapper.Grid = package->grdData;
}

void TShowDataSourceController::SetDataFile(const std::string& fileName) { Origin->SetDataFile(fileName); }

void TShowDataSourceController::OriginChanged(QObject* sender) {
  // The grid is refilled before the change is passed on, with the original sender.
  if (Mapper.Grid) Mapper.Fill();
  ViewChanged(sender);
}

}  // namespace lds
