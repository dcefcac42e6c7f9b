// Field map grid, view and controller.
#include "engine/ui/UFieldMapController.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/UDateTextForm.h"
#include "core/SysUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"
#include "engine/UTableStruct.h"
#include "engine/ui/UWizardDlg.h"

namespace lds {

enum { kInclude = 0, kSource = 1, kDest = 2, kDateFormat = 3, kNullIf = 4, kNumeric = 5 };

const char* const kNoFieldsText =
    "There are no fields to choose: the chosen source holds no documents now. The export writes the fields of the "
    "documents it finds when it runs.";

/// The "Date Format" cells are edited in a combo box of the destination's formats (typing allowed).
class TDateFormatDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // A typed form stays as typed: no completion to a longer entry of the list that Tab or Return takes.
    box->setCompleter(nullptr);
    box->addItem(QString());
    box->addItems(Formats);
    // The list drops down as wide as its longest format, however narrow the column.
    int widest = 0;
    for (const QString& format : Formats)
      widest = std::max(widest, box->view()->fontMetrics().horizontalAdvance(format));
    box->view()->setMinimumWidth(widest + 2 * box->view()->frameWidth() +
                                 box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box) +
                                 4 * box->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, box));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }
  QStringList Formats;
};

// ---- the grid

namespace {

// The grid asks for the width that shows every column whole, but takes less where the wizard's one
// size on a small screen gives less: it then scrolls rather than widening the window under the person.
class TFieldMapGrid : public QTableWidget {
public:
  TFieldMapGrid(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {}
  QSize sizeHint() const override { return QTableWidget::sizeHint().expandedTo(QSize(WholeWidth, 0)); }
  QSize minimumSizeHint() const override { return QTableWidget::minimumSizeHint().expandedTo(QSize(0, LeastHeight)); }
  void Widen(int grow) {
    WholeWidth += grow;
    updateGeometry();
  }
  // Space on a row ticks or clears its Include, whichever cell is current: a name of one blank is
  // never what it means. (The IsNumeric cell keeps its own tick.)
  void keyPressEvent(QKeyEvent* event) override {
    const QModelIndex at = currentIndex();
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && state() != EditingState &&
        at.isValid() && at.column() != kInclude && at.column() != kNumeric) {
      if (QTableWidgetItem* include = item(at.row(), kInclude))
        include->setCheckState(include->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      event->accept();
      return;
    }
    QTableWidget::keyPressEvent(event);
  }
  int WholeWidth = 0;
  int LeastHeight = 0;

protected:
  // The last shown column takes the room the others leave, but never less than its caption or its
  // cells need: a window too narrow for every column scrolls sideways rather than cutting them.
  void updateGeometries() override {
    QTableWidget::updateGeometries();
    if (Filling) return;
    int last = columnCount() - 1;
    while (last >= 0 && isColumnHidden(last)) --last;
    if (last < 0) return;
    int others = 0;
    for (int c = 0; c < last; ++c)
      if (!isColumnHidden(c)) others += columnWidth(c);
    int width =
        std::max({horizontalHeader()->sectionSizeHint(last), sizeHintForColumn(last), viewport()->width() - others});
    if (width == columnWidth(last)) return;
    Filling = true;
    setColumnWidth(last, width);
    Filling = false;
  }

private:
  bool Filling = false;
};

}  // namespace

QTableWidget* NewFieldMapGrid(QWidget* parent, bool withNumeric) {
  QStringList headers = {"Include", "Source Column", "Destination Column", "Date Format", "NullIf"};
  if (withNumeric) headers << "IsNumeric";
  auto* grid = Named("grdFields", new TFieldMapGrid(static_cast<int>(headers.size()), parent));
  grid->setHorizontalHeaderLabels(headers);
  const char* names[] = {"clmInclude",    "clmSourceColumn", "clmDestColumn",
                         "clmDataFormat", "clmNullIf",       "clmIsNumeric"};
  for (int c = 0; c < headers.size(); ++c) grid->horizontalHeaderItem(c)->setData(Qt::UserRole, names[c]);
  const int widths[] = {55, 140, 140, 110, 60, 65};
  // No caption is cut, whatever the font.
  QHeaderView* header = grid->horizontalHeader();
  int total = 0;
  for (int c = 0; c < headers.size(); ++c) {
    grid->setColumnWidth(c, std::max(widths[c], header->sectionSizeHint(c)));
    total += grid->columnWidth(c);
  }
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  grid->verticalHeader()->setDefaultSectionSize(22);
  // The page opens wide enough for every column and tall enough for a fair number of fields; a larger
  // window gives the grid the room.
  constexpr int kRowsShown = 8;
  int frame = 2 * grid->frameWidth();
  QStyle* style = grid->style();
  int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
  // Row numbers up to three digits keep the room they are given.
  QHeaderView* numbers = grid->verticalHeader();
  numbers->setMinimumWidth(numbers->fontMetrics().horizontalAdvance(QStringLiteral("999")) +
                           4 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, numbers));
  grid->WholeWidth = numbers->minimumWidth() + total + scrollBar + frame;
  grid->LeastHeight =
      header->sizeHint().height() + kRowsShown * grid->verticalHeader()->defaultSectionSize() + scrollBar + frame;
  return grid;
}

namespace {

// Widens a column, and the width the grid asks for with it, to show a cell's text whole: the width the cell's
// delegate asks for the text on one line (its layout takes a pixel or so beyond the font's advance) and the
// grid line the cell gives up. A pixel short and the text wraps and is cut.
void FitColumnToCell(QTableWidget* grid, const QModelIndex& index) {
  if (grid->isColumnHidden(index.column())) return;
  QStyleOptionViewItem option;
  option.initFrom(grid);
  option.font = grid->font();
  option.widget = grid;
  int gridLine = grid->showGrid() ? 1 : 0;
  int grow =
      grid->itemDelegateForIndex(index)->sizeHint(option, index).width() + gridLine - grid->columnWidth(index.column());
  if (grow <= 0) return;
  grid->setColumnWidth(index.column(), grid->columnWidth(index.column()) + grow);
  if (auto* whole = dynamic_cast<TFieldMapGrid*>(grid)) whole->Widen(grow);
}

}  // namespace

QTableWidget* AddFieldMapControls(QWidget* page, QBoxLayout* layout, bool withNumeric, bool withMapColumns) {
  if (withMapColumns) {
    auto* box = NewCheck(page, "cbMapColumns", "Map Columns For Similar Files");
    layout->addWidget(box);
  }
  // Said above the grid while the session keeps a column whose field must be chosen.
  auto* unknown = NewLabel(page, "lblUnknownColumns", "");
  unknown->setWordWrap(true);
  unknown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  unknown->setStyleSheet("color: red;");
  unknown->hide();
  layout->addWidget(unknown);
  QTableWidget* grid = NewFieldMapGrid(page, withNumeric);
  layout->addWidget(grid, 1);
  // Said under the empty grid when the source gave no field to choose.
  auto* noFields = NewLabel(page, "lblNoFields", kNoFieldsText);
  noFields->setWordWrap(true);
  noFields->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  noFields->hide();
  layout->addWidget(noFields);
  layout->addLayout(NewSelectButtonsRow(page));
  return grid;
}

void HideNullIfColumn(QTableWidget* grid) {
  if (grid->isColumnHidden(kNullIf)) return;
  const int width = grid->columnWidth(kNullIf);
  grid->setColumnHidden(kNullIf, true);
  grid->setColumnWidth(kDest, grid->columnWidth(kDest) + width);
}

void TFieldMapUIPackage::Bind(QWidget* form) {
  cbMapColumns = FindOptionalControl<QCheckBox>(form, "cbMapColumns");
  grdFields = FindControl<QTableWidget>(form, "grdFields");
  btnSelectAll = FindControl<QPushButton>(form, "btnSelectAll");
  btnSelectNone = FindControl<QPushButton>(form, "btnSelectNone");
  lblNoFields = FindOptionalControl<QLabel>(form, "lblNoFields");
  lblUnknownColumns = FindOptionalControl<QLabel>(form, "lblUnknownColumns");
}

// ---- view

TFieldMapView::TFieldMapView(TFieldMapUIPackage& package)
    : MapColumnsBox(package.cbMapColumns),
      Grid(package.grdFields),
      SelectAllButton(package.btnSelectAll),
      SelectNoneButton(package.btnSelectNone),
      NoFieldsLabel(package.lblNoFields),
      UnknownColumnsLabel(package.lblUnknownColumns),
      DateFormats(new TDateFormatDelegate(package.grdFields)) {
  // A row marked unknown unticked or ticked again: the words above the grid follow.
  QObject::connect(Grid, &QTableWidget::itemChanged, Grid, [this](QTableWidgetItem* item) {
    if (item && item->column() == kInclude && UnknownRows.contains(item->row())) ShowUnknown();
  });
  Grid->setItemDelegateForColumn(kDateFormat, DateFormats);
  // A date format, detected or chosen, shows whole.
  QObject::connect(Grid->model(), &QAbstractItemModel::dataChanged, Grid,
                   [grid = Grid](const QModelIndex& from, const QModelIndex& to) {
                     if (from.column() > kDateFormat || to.column() < kDateFormat) return;
                     // An empty cell fits any width: only a text is measured.
                     for (int row = from.row(); row <= to.row(); ++row)
                       if (QTableWidgetItem* item = grid->item(row, kDateFormat); item && !item->text().isEmpty())
                         FitColumnToCell(grid, grid->model()->index(row, kDateFormat));
                   });
  QObject::connect(SelectAllButton, &QPushButton::clicked, SelectAllButton, [this] {
    GuardSlot([this] {
      SelectAll();
      DoChange(SelectAllButton);
    });
  });
  QObject::connect(SelectNoneButton, &QPushButton::clicked, SelectNoneButton, [this] {
    GuardSlot([this] {
      SelectNone();
      DoChange(SelectNoneButton);
    });
  });
  if (MapColumnsBox) {
    QObject::connect(MapColumnsBox, &QCheckBox::toggled, MapColumnsBox,
                     [this](bool on) { GuardSlot([this, on] { ShowGrid(on); }); });
    ShowGrid(MapColumnsBox->isChecked());
  }
}

bool TFieldMapView::Validate() {
  if (MapColumnsBox && !MapColumnsBox->isChecked()) return true;
  std::vector<int> rows = GetIncludedRows();
  QWidget* page = Grid->window();
  auto refuse = [&](int row, const std::string& text) {
    DialogService().ShowMessage(page, text);
    Grid->setFocus();
    if (row >= 0) Grid->selectRow(row);
    return false;
  };
  // A saved column whose field cannot be known is said first, with its true reason: the name and
  // uniqueness checks below would only speak of the row standing in for it.
  if (std::string refusal = UnknownRowsRefusal(); !refusal.empty()) {
    for (int row : rows)
      if (UnknownRows.contains(row)) return refuse(row, refusal);
  }
  // No field to choose (the page says why): the export takes the fields its documents have.
  if (RowCount() == 0) return true;
  if (rows.empty()) return refuse(-1, "Select the fields to export.");
  if (!AllowEmptyDestNames)
    for (int row : rows)
      if (Trim(GetDestName(row)).empty())
        return refuse(row, "Give the field \"" + GetSourceName(row) + "\" a destination column.");
  for (size_t a = 0; a < rows.size(); ++a)
    for (size_t b = a + 1; b < rows.size(); ++b)
      if (GetDestName(rows[a]) == GetDestName(rows[b]))
        return refuse(rows[b], "The field \"" + GetSourceName(rows[b]) +
                                   "\" has the same destination column as the field \"" + GetSourceName(rows[a]) +
                                   "\"; change one of them.");
  return true;
}

void TFieldMapView::SetDateFormats(const TStringList& formats) {
  if (formats.Count() == 0) {
    if (Grid->isColumnHidden(kDateFormat)) return;
    int half = static_cast<int>(std::lround(Grid->columnWidth(kDateFormat) / 2.0));
    Grid->setColumnHidden(kDateFormat, true);
    Grid->setColumnWidth(kSource, Grid->columnWidth(kSource) + half);
    Grid->setColumnWidth(kDest, Grid->columnWidth(kDest) + half);
    return;
  }
  DateFormats->Formats.clear();
  for (const auto& f : formats) DateFormats->Formats << QString::fromStdString(f);
}

bool TFieldMapView::IsIncluded(int row) const { return CellChecked(row, kInclude); }
void TFieldMapView::SetIncluded(int row, bool value) { SetCellChecked(row, kInclude, value); }
void TFieldMapView::SetSourceName(int row, const std::string& name) { SetCellText(row, kSource, name); }
std::string TFieldMapView::GetSourceName(int row) const { return CellText(row, kSource); }
std::string TFieldMapView::GetDateFormat(int row) const { return CellText(row, kDateFormat); }
void TFieldMapView::SetDateFormat(int row, const std::string& format) { SetCellText(row, kDateFormat, format); }
std::string TFieldMapView::GetNullIf(int row) const { return CellText(row, kNullIf); }
void TFieldMapView::SetNullIf(int row, const std::string& text) { SetCellText(row, kNullIf, text); }
int TFieldMapView::RowCount() const { return Grid->rowCount(); }

void TFieldMapView::SetRowCount(int count) {
  std::erase_if(UnknownRows, [count](const auto& marked) { return marked.first >= count; });
  int old = Grid->rowCount();
  Grid->setRowCount(count);
  for (int row = old; row < count; ++row) {
    for (int column = 0; column < Grid->columnCount(); ++column) {
      auto* item = new QTableWidgetItem;
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (column == kInclude || column == kNumeric) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(Qt::Unchecked);
      } else if (column != kSource) {
        flags |= Qt::ItemIsEditable;
      }
      item->setFlags(flags);
      Grid->setItem(row, column, item);
    }
  }
  ShowUnknown();
}

bool TFieldMapView::IsMapColumns() const { return MapColumnsBox ? MapColumnsBox->isChecked() : true; }

void TFieldMapView::SetMapColumns(bool value) {
  if (MapColumnsBox) MapColumnsBox->setChecked(value);
}

void TFieldMapView::SelectAll() {
  for (int row = 0; row < RowCount(); ++row) SetIncluded(row, true);
}

void TFieldMapView::SelectNone() {
  for (int row = 0; row < RowCount(); ++row) SetIncluded(row, false);
}

std::vector<int> TFieldMapView::GetIncludedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < RowCount(); ++row)
    if (IsIncluded(row)) rows.push_back(row);
  return rows;
}

std::string TFieldMapView::CellText(int row, int column) const {
  auto* item = Grid->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

void TFieldMapView::SetCellText(int row, int column, const std::string& text) {
  if (auto* item = Grid->item(row, column)) item->setText(QString::fromStdString(text));
}

bool TFieldMapView::CellChecked(int row, int column) const {
  auto* item = Grid->item(row, column);
  return item && item->checkState() == Qt::Checked;
}

void TFieldMapView::SetCellChecked(int row, int column, bool value) {
  if (auto* item = Grid->item(row, column)) item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

void TFieldMapView::MarkUnknown(int row, const std::string& column, const std::string& why) {
  UnknownRows[row] = {column, why};
  if (auto* item = Grid->item(row, kSource)) {
    item->setForeground(Qt::red);
    item->setToolTip(QString::fromStdString("The field of " + column + " cannot be known: " + why +
                                            ". Tick the field it is taken from, give it this name, and untick this "
                                            "row."));
  }
  ShowUnknown();
}

std::string TFieldMapView::UnknownRowsRefusal() const {
  if (!IsMapColumns()) return {};
  std::vector<const TUnknownRow*> ticked;
  for (const auto& [row, marked] : UnknownRows)
    if (IsIncluded(row)) ticked.push_back(&marked);
  if (ticked.empty()) return {};
  if (ticked.size() == 1)
    return "The field of " + ticked[0]->Column + " cannot be known: " + ticked[0]->Why +
           ". Tick the field it is taken from, give it the column's name, and untick the row marked \"not known\".";
  std::string list;
  for (const TUnknownRow* marked : ticked)
    list += (list.empty() ? "" : "; ") + marked->Column + " (" + marked->Why + ")";
  return "The fields of " + std::to_string(ticked.size()) + " columns the session keeps cannot be known: " + list +
         ". Tick the field each is taken from, give it the column's name, and untick the rows marked \"not known\".";
}

void TFieldMapView::ShowUnknown() {
  if (!UnknownColumnsLabel) return;
  size_t ticked = 0;
  for (const auto& marked : UnknownRows)
    if (IsIncluded(marked.first)) ++ticked;
  UnknownColumnsLabel->setVisible(ticked > 0 && IsMapColumns() && Grid->isVisibleTo(Grid->parentWidget()));
  if (ticked == 0) return;
  UnknownColumnsLabel->setText(QString::fromStdString(
      ticked == 1 ? "The session keeps a column whose field cannot be known (the row marked \"not known\"): tick the "
                    "field it is taken from, give it the column's name, and untick that row."
                  : "The session keeps " + std::to_string(ticked) +
                        " columns whose fields cannot be known (the rows marked \"not known\"): tick the field each "
                        "is taken from, give it the column's name, and untick those rows."));
}

void TFieldMapView::ShowNoFields() {
  if (NoFieldsLabel) NoFieldsLabel->setVisible(IsMapColumns() && RowCount() == 0);
}

void TFieldMapView::ShowGrid(bool visible) {
  Grid->setVisible(visible);
  SelectAllButton->setVisible(visible);
  SelectNoneButton->setVisible(visible);
  ShowNoFields();
  ShowUnknown();
  // The caption naming the grid goes and comes with it.
  if (QWidget* page = Grid->parentWidget())
    for (auto* label : page->findChildren<QLabel*>())
      if (label->buddy() == Grid) label->setVisible(visible);
}

std::string TFileColumnMapView::GetDestName(int row) const { return CellText(row, kDest); }
void TFileColumnMapView::SetDestName(int row, const std::string& name) { SetCellText(row, kDest, name); }

bool TFileColumnMapView::IsNumeric(int row) const {
  return Grid->columnCount() > kNumeric && CellChecked(row, kNumeric);
}

void TFileColumnMapView::SetNumeric(int row, bool value) {
  if (Grid->columnCount() > kNumeric) SetCellChecked(row, kNumeric, value);
}

// ---- controller

void TFileColumnMapController::CreateView() {
  auto* package = CastPackage<TFieldMapUIPackage>(UIPackage, "TFieldMapUIPackage");
  if (!package->grdFields) return;  // bound to a stand-in page
  auto view = std::make_unique<TFileColumnMapView>(*package);
  MapView = view.get();
  View = std::move(view);
  // Every column of an output file needs a name, and a name of its own.
  MapView->AllowEmptyDestNames = false;
  FillDateFormats();
}

void TFileColumnMapController::ModelToView() {
  if (!MapView || !SourceOptions) return;
  ModelToViewQuietly([this] {
    MapView->SetMapColumns(SourceOptions->MapColumns);
    if (!MapView->IsMapColumns()) return;
    // The saved choice read by the run's own rule: each column by its field's name wherever the
    // sample puts it; a column whose field cannot be known is a row of its own, marked, which Run and
    // Save refuse until the person chooses its field.
    const TColumnChoice saved = DestOptions ? DestOptions->GetColumns() : TColumnChoice();
    const bool choice = !saved.empty() || SourceOptions->SelectedColumnCount() > 0;
    const TChoiceReading reading = choice ? SourceOptions->ReadSessionChoice(saved) : TChoiceReading();
    TStringList chosen;
    chosen.CaseSensitive = true;
    for (const std::string& field : reading.Fields)
      if (!field.empty()) chosen.Add(field);
    // A chosen field the sample lacks is a row all the same.
    if (!chosen.Empty()) {
      std::unordered_set<std::string> sampled(SourceOptions->SourceColumnNames.begin(),
                                              SourceOptions->SourceColumnNames.end());
      if (std::any_of(chosen.begin(), chosen.end(), [&](const std::string& f) { return !sampled.contains(f); })) {
        SourceOptions->ChosenFields.Assign(chosen);
        SourceOptions->Refresh();
      }
    }
    std::unordered_map<std::string, int> places;  // field -> its column's record
    for (int k = static_cast<int>(reading.Fields.size()) - 1; k >= 0; --k)
      if (!reading.Fields[static_cast<size_t>(k)].empty()) places[reading.Fields[static_cast<size_t>(k)]] = k;
    FillRows(ChoiceOrder(chosen));
    const int sampled = MapView->RowCount();
    for (int row = 0; row < sampled; ++row) {
      if (!choice) continue;  // no choice: every field under its own name
      auto at = places.find(SourceOptions->SourceColumnNames[ColumnOfRow(row)]);
      if (at == places.end()) {
        MapView->SetIncluded(row, false);
        MapView->SetDestName(row, "");
        continue;
      }
      if (at->second < static_cast<int>(saved.size())) ShowRecord(row, saved[static_cast<size_t>(at->second)]);
    }
    // The columns whose field cannot be known, after the fields.
    UnknownColumns.clear();
    const std::vector<int64_t> numbers = SourceOptions->SelectedNumbers();
    for (size_t k = 0; k < reading.Fields.size(); ++k)
      if (reading.Fields[k].empty()) UnknownColumns.push_back(static_cast<int>(k));
    if (UnknownColumns.empty()) return;
    MapView->SetRowCount(sampled + static_cast<int>(UnknownColumns.size()));
    for (size_t u = 0; u < UnknownColumns.size(); ++u) {
      const int row = sampled + static_cast<int>(u);
      const size_t k = static_cast<size_t>(UnknownColumns[u]);
      MapView->SetIncluded(row, true);
      const std::string number = k < numbers.size() ? " (column " + std::to_string(numbers[k] + 1) + ")" : "";
      MapView->SetSourceName(row, "not known" + number);
      if (k < saved.size()) ShowRecord(row, saved[k]);
      MapView->MarkUnknown(
          row, ChoiceColumnText(saved, numbers, k),
          UnknownColumnReason(saved, numbers, k, SourceOptions->SourceColumnNames, SourceOptions->GetSourceDesc()));
    }
    MapView->ShowNoFields();
  });
}

void TFileColumnMapController::ShowRecord(int row, const TChosenColumn& column) {
  MapView->SetIncluded(row, true);
  MapView->SetDestName(row, column.Name);
  MapView->SetDateFormat(row, column.DateFormat);
  MapView->SetNullIf(row, column.NullIf);
  MapView->SetNumeric(row, column.IsNumeric);
}

bool TFileColumnMapController::HasUnknownColumns() const {
  if (!MapView || !MapView->IsMapColumns()) return false;
  for (int row : MapView->GetIncludedRows())
    if (UnknownOfRow(row) >= 0) return true;
  return false;
}

int TFileColumnMapController::UnknownOfRow(int row) const {
  const int u = row - SourceOptions->SourceColumnNames.Count();
  return u >= 0 && static_cast<size_t>(u) < UnknownColumns.size() ? UnknownColumns[static_cast<size_t>(u)] : -1;
}

void TFileColumnMapController::ViewToModel() {
  if (!MapView || !SourceOptions) return;
  SourceOptions->MapColumns = MapView->IsMapColumns();
  if (!SourceOptions->MapColumns) return;
  // A source without documents shows no field: a choice made of its fields before stays as it is.
  if (MapView->RowCount() == 0) return;
  const std::vector<int64_t> numbers = SourceOptions->SelectedNumbers();
  const TColumnChoice saved = DestOptions ? DestOptions->GetColumns() : TColumnChoice();
  std::vector<std::string> selection, fields;
  TColumnChoice columns;
  bool unknown = false;
  for (int row : MapView->GetIncludedRows()) {
    TChosenColumn c;
    // Each column keeps the field it was chosen from, whatever the data's order is later. The row
    // says it: after a run the source options hold the sample of the run's last item, not the map's.
    const int k = UnknownOfRow(row);
    if (k >= 0) {
      // Still not known: kept as the session has it, its number beside it.
      unknown = true;
      if (static_cast<size_t>(k) < saved.size()) c.Field = saved[static_cast<size_t>(k)].Field;
      selection.push_back(
          std::to_string(static_cast<size_t>(k) < numbers.size() ? numbers[static_cast<size_t>(k)] : -1));
    } else {
      c.Field = MapView->GetSourceName(row);
      selection.push_back(std::to_string(ColumnOfRow(row)));
    }
    fields.push_back(c.Field);
    c.Name = MapView->GetDestName(row);
    c.DateFormat = MapView->GetDateFormat(row);
    c.NullIf = MapView->GetNullIf(row);
    c.IsNumeric = MapView->IsNumeric(row);
    columns.push_back(std::move(c));
  }
  SourceOptions->SelectedColumns.Assign(TStringList(selection));
  // A choice with a column not known has no fields to find its columns by: the run reads it again.
  SourceOptions->ChosenFields.Assign(unknown ? TStringList() : TStringList(fields));
  if (!DestOptions) return;
  TDateFormatMatcher* matcher = DestOptions->DateFormatMatcher;
  for (TChosenColumn& c : columns)
    if (c.Name.empty() || !matcher || !matcher->IsDateColumn(c.Name)) c.DateFormat.clear();
  DestOptions->SetColumns(std::move(columns));
}

bool TFileColumnMapController::ValidateSelf() {
  // A date form typed into the grid that names no date is refused here, not by the run.
  TDateFormatMatcher* matcher = DestOptions ? DestOptions->DateFormatMatcher : nullptr;
  if (MapView && matcher && matcher->IsEnabled() && MapView->IsMapColumns()) {
    for (int row : MapView->GetIncludedRows()) {
      const std::string refusal = DateFormRefusal(MapView->GetDestName(row), MapView->GetDateFormat(row));
      if (refusal.empty()) continue;
      DialogService().ShowMessage(MapView->Grid->window(), refusal + ".");
      MapView->Grid->setFocus();
      MapView->Grid->setCurrentCell(row, kDateFormat);
      return false;
    }
  }
  auto* source = dynamic_cast<TFileSourceOptions*>(SourceOptions);
  auto* dest = dynamic_cast<TFileDestOptions*>(DestOptions);
  if (!source || !dest || dest->GetDestFileName() != source->GetDataFile()) return true;
  DialogService().ShowMessage(MapView ? MapView->Grid->window() : nullptr,
                              "Destination file can not same as source file.");
  return false;
}

void TFileColumnMapController::SourceChanged() {
  if (!MapView) return;
  // Another source: a choice made of the fields of the one before is not its own.
  if (SourceOptions && SourceOptions->TakeChoiceDropped() && DestOptions) DestOptions->ClearItems();
  // The same source read again (Run Query, the same collection chosen) keeps the choice as it is.
  if (SourceOptions && DestOptions && (DestOptions->GetItemCount() > 0 || SourceOptions->SelectedColumnCount() > 0)) {
    ModelToView();
    return;
  }
  UnknownColumns.clear();
  ModelToViewQuietly([this] { FillRowsFromSource(); });
}

void TFileColumnMapController::DestChanged() {
  if (!MapView || !DestOptions || !DestOptions->DateFormatMatcher || !DestOptions->DateFormatMatcher->IsEnabled())
    return;
  // A sheet or file named on the page changes no column's date: the forms chosen or typed in the grid
  // stay, as the names, NullIfs and ticks do. Only the list offered follows the destination.
  FillDateFormats();
}

std::string TFileColumnMapController::DetectDateFormat(const std::string& name, int index) {
  if (!DestOptions || !DestOptions->DateFormatMatcher || !SourceOptions) return "";
  std::string format = DestOptions->DateFormatMatcher->GetColumnFormat(name, index, SourceOptions->SampleRows);
  return format == "yyyymm" || format == "yymmdd" ? std::string() : format;
}

void TFileColumnMapController::FillRowsFromSource() { FillRows({}); }

void TFileColumnMapController::FillRows(const std::vector<int>& columns) {
  if (!MapView || !SourceOptions) return;
  const TStringList& names = SourceOptions->SourceColumnNames;
  RowColumns = columns.size() == static_cast<size_t>(names.Count()) ? columns : std::vector<int>();
  MapView->Grid->setUpdatesEnabled(false);
  MapView->SetRowCount(0);
  MapView->SetRowCount(names.Count());
  for (int row = 0; row < names.Count(); ++row) {
    const int column = ColumnOfRow(row);
    MapView->SetIncluded(row, true);
    MapView->SetSourceName(row, names[column]);
    MapView->SetDestName(
        row, SourceOptions->HasHeader() ? SanitizeName(names[column]) : "Column_" + std::to_string(column + 1));
    MapView->SetNullIf(row, "NULL");
    ApplyDateFormat(names[column], row);
    ApplyNumeric(names[column], row);
  }
  MapView->Grid->setUpdatesEnabled(true);
  MapView->ShowNoFields();
}

int TFileColumnMapController::ColumnOfRow(int row) const {
  return row >= 0 && static_cast<size_t>(row) < RowColumns.size() ? RowColumns[static_cast<size_t>(row)] : row;
}

std::vector<int> TFileColumnMapController::ChoiceOrder(const TStringList& chosen) const {
  // The chosen fields take the rows the sample gives the chosen ones, in the order they were chosen: a
  // chosen field the sample lacks (its column comes last) keeps its place among them, and the saved
  // order of the columns stays. The fields not chosen keep their rows.
  const TStringList& names = SourceOptions->SourceColumnNames;
  std::unordered_map<std::string, int> places;
  for (int i = 0; i < names.Count(); ++i) places.emplace(names[i], i);
  std::unordered_set<std::string> seen;
  std::vector<int> inOrder;
  for (const std::string& field : chosen) {
    auto at = places.find(field);
    if (at == places.end() || !seen.insert(field).second) return {};
    inOrder.push_back(at->second);
  }
  std::vector<int> columns(static_cast<size_t>(names.Count()));
  size_t next = 0;
  for (int i = 0; i < names.Count(); ++i)
    columns[static_cast<size_t>(i)] = seen.contains(names[i]) ? inOrder[next++] : i;
  return columns;
}

void TFileColumnMapController::FillDateFormats() {
  if (!MapView || !DestOptions) return;
  TDateFormatMatcher* matcher = DestOptions->DateFormatMatcher;
  MapView->SetDateFormats(matcher && matcher->IsEnabled() ? matcher->GetFormatNames() : TStringList());
}

void TFileColumnMapController::ApplyDateFormat(const std::string& name, int row) {
  MapView->SetDateFormat(row, DetectDateFormat(name, ColumnOfRow(row)));
}

void TFileColumnMapController::ApplyNumeric(const std::string&, int row) {
  MapView->SetNumeric(
      row, SourceOptions && TDBConvertObjectFactory::IsNumericColumn(SourceOptions->SampleRows, ColumnOfRow(row)));
}

std::string TFileColumnMapController::SanitizeName(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '.' || c == ':' || c == '\\') c = '_';
  return out;
}

}  // namespace lds
