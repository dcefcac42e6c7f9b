// Rows-select and misc controllers: copy between the summary page and their options.
#include "ui/windows/UConvertRowsSelectController.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include "core/DateTime.h"
#include "core/UFileUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFileNameEdit.h"

namespace lds {

// Carries the rows-select and misc values between the summary page's controls and their option
// objects. Each controller gets its options in SetModel and its controls in CreateView, and both
// copy directions do nothing until the two calls have been made. The rows controller works through
// a view that shows or hides the part controls and passes edits on to DoChange. The misc
// controller holds its controls itself and tests a chosen log file as soon as the name changes.
TConvertRowsSelectView::TConvertRowsSelectView(TConvertRowsSelectUIPackage& package)
    : ModeBox(package.cbbConvertRows),
      RowCountEdit(package.edtConvertRows),
      SkipRowsEdit(package.edtSkipRows),
      SkipRowsLabel(package.lblSkipRows) {
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so Init and
  // ModelToView have to call ShowPartControls themselves.
  QObject::connect(ModeBox, &QComboBox::activated, ModeBox, [this](int) { GuardSlot([this] { ModeChanged(); }); });
  QObject::connect(RowCountEdit, &QSpinBox::valueChanged, RowCountEdit,
                   [this](int) { GuardSlot([this] { DoChange(RowCountEdit); }); });
  QObject::connect(SkipRowsEdit, &QSpinBox::valueChanged, SkipRowsEdit,
                   [this](int) { GuardSlot([this] { DoChange(SkipRowsEdit); }); });
  RegisterEvent(ModeBox, "OnChange");
  RegisterEvent(RowCountEdit, "OnChange");
  Init();
}

void TConvertRowsSelectView::Init() {
  DisableEvents();
  ModeBox->setCurrentIndex(0);
  ShowPartControls(false);
  RestoreEvents();
}

void TConvertRowsSelectView::ShowPartControls(bool show) {
  RowCountEdit->setVisible(show);
  SkipRowsEdit->setVisible(show);
  SkipRowsLabel->setVisible(show);
}

void TConvertRowsSelectView::ModeChanged() {
  // Index 0 is "All"; a later entry brings the part controls into sight before the change is
  // reported.
  ShowPartControls(ModeBox->currentIndex() > 0);
  DoChange(ModeBox);
}

void TConvertRowsSelectController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  // A null model clears Options too, which turns both copy methods into no-ops instead of leaving
  // them a stale pointer.
  Options = model ? &CheckedCast<TConvertRowsSelectOptions>(*model, "TConvertRowsSelectOptions") : nullptr;
}

void TConvertRowsSelectController::CreateView() {
  auto* package = CastPackage<TConvertRowsSelectUIPackage>(UIPackage, "TConvertRowsSelectUIPackage");
  auto view = std::make_unique<TConvertRowsSelectView>(*package);
  // The typed pointer is taken before the move, as view is null afterwards; View owns the object
  // and RowsView merely points to it.
  RowsView = view.get();
  View = std::move(view);
}

void TConvertRowsSelectController::ModelToView() {
  if (!Options || !RowsView) return;
  ModelToViewQuietly([this] {
    // MatchFixedString ignores letter case, so a stored "part" still finds "Part". For a text that
    // is not in the list the index is -1, and the mode and visibility stay as they were.
    int index = RowsView->ModeBox->findText(QString::fromStdString(Options->LoadRowsType), Qt::MatchFixedString);
    if (index >= 0) {
      RowsView->ModeBox->setCurrentIndex(index);
      // A loaded "All" hides what an earlier "Part" showed.
      RowsView->ShowPartControls(index > 0);
    }
    RowsView->RowCountEdit->setValue(Options->LoadRows);
    RowsView->SkipRowsEdit->setValue(Options->SkipRows);
  });
}

void TConvertRowsSelectController::ViewToModel() {
  if (!Options || !RowsView) return;
  std::string type = RowsView->ModeBox->currentText().toStdString();
  Options->LoadRowsType = type;
  // The count applies to a partial run only: with 500 in the box, "Part" stores 500 while "All"
  // stores 0.
  Options->LoadRows = type != "All" ? RowsView->RowCountEdit->value() : 0;
  Options->SkipRows = RowsView->SkipRowsEdit->value();
}

std::string DefaultRunLogFile() {
  // The file name is appended without a separator, so the folder text has to end with one. Calls
  // on the same day give the same name.
  return GetAppDataSubFolder("Lodestrand") + FormatDateTime("yyyymmdd", Now()) + ".log";
}

void TConvertMiscController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TConvertMiscOptions>(*model, "TConvertMiscOptions") : nullptr;
}

void TConvertMiscController::CreateView() {
  auto* package = CastPackage<TConvertMiscUIPackage>(UIPackage, "TConvertMiscUIPackage");
  ErrorsEdit = package->edtErrorsToAllow;
  LogFileEdit = package->edtLogFile;
  LogFileEdit->SetTypingAllowed(false);
  QObject::connect(LogFileEdit, &TFileNameEdit::fileNameChanged, LogFileEdit,
                   [this] { GuardSlot([this] { LogFileChanged(); }); });
  LogFileEdit->SetFileName(DefaultRunLogFile());
}

void TConvertMiscController::ModelToView() {
  // Testing ErrorsEdit covers LogFileEdit as well, since CreateView sets the two together.
  if (!Options || !ErrorsEdit) return;
  ErrorsEdit->setValue(Options->ErrorsToAllow);
  LogFileEdit->SetFileName(Options->LogFile);
}

void TConvertMiscController::ViewToModel() {
  if (!Options || !ErrorsEdit) return;
  Options->ErrorsToAllow = ErrorsEdit->value();
  Options->LogFile = LogFileEdit->FileName();
}

void TConvertMiscController::LogFileChanged() {
  std::string name = LogFileEdit->FileName();
  // An empty name is accepted without a test, so emptying the field below cannot lead to a second
  // message.
  if (name.empty()) return;
  std::string error = CheckCanCreateFile(name);
  if (error.empty()) return;
  DialogService().ShowMessage(LogFileEdit,
                              "Can not create log file \"" + name + "\": " + error + ", please select another file.");
  LogFileEdit->SetFileName("");
}

}  // namespace lds
