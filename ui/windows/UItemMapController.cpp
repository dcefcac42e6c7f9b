// Item map grid: the source item column (checked rows), the destination column layout and the
// controller that ties the columns to the session's item map.
#include "ui/windows/UItemMapController.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QTableWidget>
#include <cmath>
#include <filesystem>

#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "engine/ui/UWizardDlg.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace lds {

// Runs the item map grid, where each row is a source item and separate views fill the columns.
// TNToNItemMapController passes its model and UI package on to three column controllers, for
// source, destination and fields. The source view builds the rows and holds the check marks, which
// ViewToModel writes to the options; the file destination view puts output file names in the
// checked rows. The other columns need rows to write in, so a source change refills the rows
// first. The views share one QTableWidget, which they do not own.
TShowItemView ShowItemViewWindow = [](const std::string& collection, QWidget* over) {
  ShowCollectionView(collection, over);
};

namespace {

constexpr int kIncludeColumn = 0;
constexpr int kSourceColumn = 1;

// Space on a row presses the "..." button of its source item, as a click on it does.
class TSpacePressesRowButton : public QObject {
public:
  // The grid is the parent, so the filter is deleted with it and the Grid pointer stays valid for
  // the filter's life.
  explicit TSpacePressesRowButton(QTableWidget* grid) : QObject(grid), Grid(grid) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != Grid || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // False hands the key on to the grid, as for Space with a modifier or with no current row.
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || Grid->currentRow() < 0) return false;
    QWidget* cell = Grid->cellWidget(Grid->currentRow(), kSourceColumn);
    auto* button = cell ? cell->findChild<QToolButton*>("btnSourceItem") : nullptr;
    // click() does nothing on a disabled button, so the key is left to the grid in that case.
    if (!button || !button->isEnabled()) return false;
    button->click();
    // The key is used up, so the grid does not act on the same Space as well.
    return true;
  }

private:
  QTableWidget* Grid;
};

}  // namespace

// ---- source column view

TItemMapSourceColumnView::TItemMapSourceColumnView(TItemMapUIPackage& package)
    : Grid(package.grdTables), SelectAllButton(package.btnSelectAll), SelectNoneButton(package.btnSelectNone) {
  // These connections end with the buttons, not with this view, so the view must live as long as
  // the buttons can be clicked.
  QObject::connect(SelectAllButton, &QPushButton::clicked, SelectAllButton,
                   [this] { GuardSlot([this] { SetAllChecked(true); }); });
  QObject::connect(SelectNoneButton, &QPushButton::clicked, SelectNoneButton,
                   [this] { GuardSlot([this] { SetAllChecked(false); }); });
}

// Counts the check marks even where HideChoice has hidden them. On failure the focus goes to the
// grid once the message has been shown, so the user lands where the choice is made.
bool TItemMapSourceColumnView::Validate() {
  if (GetCheckedNames().Count() > 0) return true;
  DialogService().ShowMessage(Grid, "Select the items to export.");
  Grid->setFocus();
  return false;
}

std::string TItemMapSourceColumnView::GetSourceName(int row) const {
  auto* item = Grid->item(row, kSourceColumn);
  return item ? item->text().toStdString() : std::string();
}

void TItemMapSourceColumnView::FillRows(const TStringList& names) {
  // Going through zero rows deletes the old cells and buttons, and with them the old check marks
  // and click connections.
  Grid->setRowCount(0);
  Grid->setRowCount(names.Count());
  for (int row = 0; row < names.Count(); ++row) {
    QTableWidgetItem* name = SetIncludedNameRow(Grid, row, names[row]);
    // The cell's "..." button, drawn over the name's right end.
    auto* cell = new QWidget;
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    auto* button = Named("btnSourceItem", new QToolButton(cell));
    button->setText("...");
    button->setFocusPolicy(Qt::NoFocus);  // Space on the row presses it; Enter is the page's Next
    line->addWidget(button);
    Grid->setCellWidget(row, kSourceColumn, cell);
    // The item is captured and not the row number, which stays right if rows move. Item and button
    // sit in the same row and go together when the grid is refilled.
    QObject::connect(button, &QToolButton::clicked, Grid, [this, name] {
      GuardSlot([this, name] {
        // ShowItemView works on the current row, so the button's row must be made current before
        // the callback runs.
        Grid->setCurrentItem(name);
        if (OnSourceButton) OnSourceButton();
      });
    });
  }
}

// An empty grid takes the names as its rows. Otherwise the rows stay and only their marks change:
// with rows A, B and C, the names B and D check B, uncheck A and C, and D is passed over.
void TItemMapSourceColumnView::SetChecked(const TStringList& names) {
  if (Grid->rowCount() == 0) {
    FillRows(names);
    return;
  }
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (auto* include = Grid->item(row, kIncludeColumn))
      include->setCheckState(names.IndexOf(GetSourceName(row)) >= 0 ? Qt::Checked : Qt::Unchecked);
}

// Names come in row order, the order in which ShowFiles deals out files to the checked rows.
TStringList TItemMapSourceColumnView::GetCheckedNames() const {
  TStringList names;
  for (int row = 0; row < Grid->rowCount(); ++row) {
    auto* include = Grid->item(row, kIncludeColumn);
    if (include && include->checkState() == Qt::Checked) names.Add(GetSourceName(row));
  }
  return names;
}

void TItemMapSourceColumnView::SetAllChecked(bool checked) {
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (auto* include = Grid->item(row, kIncludeColumn)) include->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Hides the column without touching its marks; GetCheckedNames goes on reading them.
void TItemMapSourceColumnView::HideChoice() {
  Grid->setColumnHidden(kIncludeColumn, true);
  SelectAllButton->hide();
  SelectNoneButton->hide();
}

void TMongoCollectionItemMapSourceColumnView::Init() {
  OnSourceButton = [this] { ShowItemView(); };
  QObject::connect(Grid, &QTableWidget::cellDoubleClicked, Grid, [this](int, int column) {
    if (column == kSourceColumn) GuardSlot([this] { ShowItemView(); });
  });
  // Enter is Next, as on every page (the grid passes it on); the row's button is pressed with Space.
  Grid->installEventFilter(new TSpacePressesRowButton(Grid));
  HideChoice();
}

void TMongoCollectionItemMapSourceColumnView::ShowItemView() {
  int row = Grid->currentRow();
  // With no current row there is no item to show, and an empty ShowItemViewWindow turns the window
  // off.
  if (row < 0 || !ShowItemViewWindow) return;
  ShowItemViewWindow(GetSourceName(row), Grid->window());
}

// ---- source column controller

void TItemMapSourceColumnController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  // Both option pointers point into the model and are not owned. A null model clears both, and the
  // methods below then return early.
  ItemMapOptions = model ? &CheckedCast<TNToNItemMapOptions>(*model, "TNToNItemMapOptions") : nullptr;
  SourceColumnOptions = ItemMapOptions ? ItemMapOptions->SourceColumn.get() : nullptr;
}

void TItemMapSourceColumnController::FillFromSourceSet() {
  if (!SourceView || !SourceColumnOptions) return;
  // A source set of another kind, or none at all, leaves the grid without rows.
  auto* set = dynamic_cast<TNItemSourceSetOptions*>(SourceColumnOptions->SourceSet);
  SourceView->FillRows(set ? set->GetChoiceItems() : TStringList());
}

void TItemMapSourceColumnController::ModelToView() {
  if (!SourceView || !SourceColumnOptions) return;
  ModelToViewQuietly([this] {
    BeforeLoad();
    SourceView->SetChecked(SourceColumnOptions->GetItemNames());
  });
}

// Replaces the stored names with the checked ones, so a stored name that has no row in the grid is
// dropped here.
void TItemMapSourceColumnController::ViewToModel() {
  if (!SourceView || !SourceColumnOptions) return;
  SourceColumnOptions->SetItemNames(SourceView->GetCheckedNames());
}

void TMongoCollectionItemMapSourceColumnController::CreateView() {
  auto* package = CastPackage<TItemMapUIPackage>(UIPackage, "TItemMapUIPackage");
  auto view = std::make_unique<TMongoCollectionItemMapSourceColumnView>(*package);
  view->Init();
  // The plain pointer is taken before the move empties view. View owns the object; SourceView only
  // reaches it by its own type.
  SourceView = view.get();
  View = std::move(view);
}

// ---- destination column

void TItemMapDestColumnView::HideDestColumn() {
  // The width is read before hiding, since Qt reports 0 for a hidden column. Each of the two other
  // columns gets half, rounded: a width of 151 gives 76 to each.
  int half = static_cast<int>(std::lround(Grid->columnWidth(DestItemColumn) / 2.0));
  Grid->setColumnHidden(DestItemColumn, true);
  Grid->setColumnWidth(SourceItemColumn, Grid->columnWidth(SourceItemColumn) + half);
  Grid->setColumnWidth(FieldsColumn, Grid->columnWidth(FieldsColumn) + half);
}

void TItemMapDestColumnView::HideFieldsColumn() {
  // The same split as in HideDestColumn, but the halves go to the source item and result columns.
  int half = static_cast<int>(std::lround(Grid->columnWidth(FieldsColumn) / 2.0));
  Grid->setColumnHidden(FieldsColumn, true);
  Grid->setColumnWidth(SourceItemColumn, Grid->columnWidth(SourceItemColumn) + half);
  Grid->setColumnWidth(ResultColumn, Grid->columnWidth(ResultColumn) + half);
}

void TItemMapDestColumnController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  ItemMapOptions = model ? &CheckedCast<TNToNItemMapOptions>(*model, "TNToNItemMapOptions") : nullptr;
}

void TFileItemMapDestColumnView::Init() {
  if (auto* header = Grid->horizontalHeaderItem(DestItemColumn)) header->setText("Destination File");
}

// Deals out the files in order to the included rows. With A and C checked, B unchecked and the
// files out/a.csv and out/c.csv, A shows a.csv, B stays blank and C shows c.csv.
void TFileItemMapDestColumnView::ShowFiles(const std::vector<std::string>& files) {
  size_t k = 0;
  for (int row = 0; row < Grid->rowCount(); ++row) {
    auto* include = Grid->item(row, 0);
    // A row without an include cell counts as included.
    const bool included = !include || include->checkState() == Qt::Checked;
    // k moves on only when a row takes a file, so an unchecked row uses none up.
    std::string file = included && k < files.size() ? std::filesystem::path(files[k++]).filename().string() : "";
    auto* cell = new QTableWidgetItem(QString::fromStdString(file));
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // named by the run, not typed
    cell->setToolTip(included && k > 0 && k <= files.size() ? QString::fromStdString(files[k - 1]) : QString());
    // The grid takes the new cell and deletes the one it replaces.
    Grid->setItem(row, DestItemColumn, cell);
  }
}

void TFileItemMapDestColumnController::ShowFiles() {
  auto* view = dynamic_cast<TFileItemMapDestColumnView*>(DestView);
  if (!view || !ItemMapOptions) return;
  // The item names come from the options and not from the grid, so the check marks must have been
  // written to the model first. With no fitting destination set the list stays empty and the
  // column goes blank.
  auto* set = dynamic_cast<TNItemDestSetOptions*>(ItemMapOptions->DestSet);
  std::vector<std::string> files;
  if (set && set->ContainOptions) files = set->ContainOptions->RunItemFiles(ItemMapOptions->RunItemNames());
  view->ShowFiles(files);
}

void TFileItemMapDestColumnController::CreateView() {
  auto* package = CastPackage<TItemMapUIPackage>(UIPackage, "TItemMapUIPackage");
  auto view = std::make_unique<TFileItemMapDestColumnView>(package->grdTables);
  view->Init();
  DestView = view.get();
  View = std::move(view);
  // When both are hidden the order shapes the widths. With a destination column of 100 and a
  // fields column of 80, the first call adds 50 to source and fields, and the second splits the
  // fields' 130, so source gains 115 and result 65.
  if (HideDestColumn) DestView->HideDestColumn();
  if (HideFieldsColumn) DestView->HideFieldsColumn();
}

// ---- the item map controller

TNToNItemMapController::TNToNItemMapController(const TConvertTypeOptions& options,
                                               std::unique_ptr<TItemMapSourceColumnController> source,
                                               std::unique_ptr<TItemMapDestColumnController> dest,
                                               std::unique_ptr<TItemMapFiledsConfigColumnController> fieldsConfig)
    : ConvertTypeOptions(options),
      SourceColumnController(std::move(source)),
      DestColumnController(std::move(dest)),
      FieldsConfigColumnController(std::move(fieldsConfig)) {
  // All three controllers must be given, since each is used here without a null check.
  // SubControllers holds plain pointers to them, and the order here is the order in which they get
  // the model and the package.
  for (TDataConvertController* sub : std::initializer_list<TDataConvertController*>{
           SourceColumnController.get(), DestColumnController.get(), FieldsConfigColumnController.get()}) {
    SubControllers.push_back(sub);
    sub->OnChange = [this](QObject* sender) { ViewChanged(sender); };
  }
}

void TNToNItemMapController::SetModel(TDataConvertModel* model) {
  TItemMapController::SetModel(model);
  ItemMapOptions = model ? &CheckedCast<TNToNItemMapOptions>(*model, "TNToNItemMapOptions") : nullptr;
  for (auto* sub : SubControllers) sub->SetModel(model);
}

void TNToNItemMapController::InitUIForSubControllers() {
  Package = CastPackage<TItemMapUIPackage>(UIPackage, "TItemMapUIPackage");
  for (auto* sub : SubControllers) sub->SetUIPackage(Package);
  // Tells a grid display of the run which columns to write. Extra text goes to the destination
  // column, the one ShowFiles fills with file names.
  Package->ColumnConfig.SourceColumn = TItemMapDestColumnView::SourceItemColumn;
  Package->ColumnConfig.StatusColumn = TItemMapDestColumnView::ResultColumn;
  Package->ColumnConfig.RecordsColumn = TItemMapDestColumnView::RowsColumn;
  Package->ColumnConfig.ExtraColumn = TItemMapDestColumnView::DestItemColumn;
}

void TNToNItemMapController::SourceChanged() {
  // Refilling drops each row with what the other columns had put in it, so it comes first and the
  // other two controllers follow on the new rows.
  SourceColumnController->FillFromSourceSet();
  DestColumnController->SourceChanged();
  FieldsConfigColumnController->Refresh();
}

void TNToNItemMapController::DestChanged() {
  DestColumnController->DestChanged();
  FieldsConfigColumnController->Refresh();
}

void TNToNItemMapController::AfterConvert() { DestColumnController->AfterConvert(); }

void TNToNItemMapController::ShowDestFiles() {
  // The file names are worked out from the model, so the current check marks are written there
  // first. A destination column that is not for files shows nothing here.
  SourceColumnController->ViewToModel();
  if (auto* files = dynamic_cast<TFileItemMapDestColumnController*>(DestColumnController.get())) files->ShowFiles();
}

}  // namespace lds
