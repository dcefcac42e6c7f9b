// Binding of the framework's own page parts.
#include "engine/ui/UConvertUIPackage.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "core/ui/UFileNameEdit.h"

namespace lds {

// Looks up each page part's controls by name in the form and keeps plain pointers to them.
// FindControl raises when a control is missing or has another type, so a failing Bind stops there
// and leaves the later pointers as they were. The package of a whole conversion takes its parts
// from a factory when it is built and binds them to one form afterwards, so the control pointers
// are of use only after Bind.
void TConvertRowsSelectUIPackage::Bind(QWidget* form) {
  cbbConvertRows = FindControl<QComboBox>(form, "cbbConvertRows");
  edtConvertRows = FindControl<QSpinBox>(form, "edtConvertRows");
  edtSkipRows = FindControl<QSpinBox>(form, "edtSkipRows");
  lblSkipRows = FindControl<QLabel>(form, "lblSkipRows");
}

void TConvertMiscUIPackage::Bind(QWidget* form) {
  edtErrorsToAllow = FindControl<QSpinBox>(form, "edtErrorsToAllow");
  edtLogFile = FindControl<TFileNameEdit>(form, "edtLogFile");
}

void TOutputUIPackage::Bind(QWidget* form) {
  pbConvert = FindControl<QProgressBar>(form, "pbConvert");
  lblMessage = FindControl<QLabel>(form, "lblMessage");
  lblNotify = FindControl<QLabel>(form, "lblNotify");
  lblPercent = FindControl<QLabel>(form, "lblPercent");
  memOutput = FindControl<QPlainTextEdit>(form, "memOutput");
}

void TConvertExecuteUIPackage::Bind(QWidget* form) {
  Output.Bind(form);
  btnView = FindControl<QPushButton>(form, "btnView");
  // A caption asked for before the button was bound exists only as this flag, so it is put on the
  // button here.
  if (ViewCaptionLast) btnView->setText("&View Last");
}

void TConvertExecuteUIPackage::SetViewCaptionLast() {
  ViewCaptionLast = true;
  if (btnView) btnView->setText("&View Last");
}

void TGridBatchOutputUIPackage::Bind(QWidget* form) { grdTables = FindControl<QTableWidget>(form, "grdTables"); }

void TProgressBatchOutputUIPackage::Bind(QWidget* form) {
  pbBatch = FindControl<QProgressBar>(form, "pbBatch");
  lblBatchMessage = FindControl<QLabel>(form, "lblBatchMessage");
  lblBatchNotify = FindControl<QLabel>(form, "lblBatchNotify");
  lblBatchPercent = FindControl<QLabel>(form, "lblBatchPercent");
}

void TNItemConvertExecuteUIPackage::Bind(QWidget* form) {
  TConvertExecuteUIPackage::Bind(form);
  // The form itself picks the kind of batch output. A QTableWidget named grdTables selects the
  // grid; without one, the four batch progress controls become required and a missing one raises.
  if (FindOptionalControl<QTableWidget>(form, "grdTables")) {
    GridOutput.Bind(form);
    UsesGrid = true;
  } else {
    ProgressOutput.Bind(form);
    UsesGrid = false;
  }
}

void TItemMapUIPackage::Bind(QWidget* form) {
  grdTables = FindControl<QTableWidget>(form, "grdTables");
  btnSelectAll = FindControl<QPushButton>(form, "btnSelectAll");
  btnSelectNone = FindControl<QPushButton>(form, "btnSelectNone");
}

TConvertUIPackage::TConvertUIPackage(TConvertUIPartFactory& factory, TConvertTypeOptions* options)
    : ConvertTypeOptions(options) {
  // The options pointer is dereferenced for each factory call, so it must not be null, although it
  // is stored as a pointer.
  SourceArea = factory.NewSourceAreaUIPackage(*options);
  DestArea = factory.NewDestAreaUIPackage(*options);
  ItemMap = factory.NewItemMapUIPackage(*options);
  FieldMap = factory.NewFieldMapUIPackage(*options);
  Preview = factory.NewPreviewUIPackage(*options);
  RowsSelect = std::make_unique<TConvertRowsSelectUIPackage>();
  Execute = factory.NewExecuteUIPackage(*options);
  Misc = std::make_unique<TConvertMiscUIPackage>();
}

void TConvertUIPackage::Bind(QWidget* form) {
  // The casts give the list one element type, because RowsSelect, Execute and Misc are held by
  // their derived types. There is no null test, so the factory must deliver an object even for a
  // part the conversion lacks.
  for (TPartUIPackage* p : {SourceArea.get(), DestArea.get(), ItemMap.get(), FieldMap.get(), Preview.get(),
                            static_cast<TPartUIPackage*>(RowsSelect.get()), static_cast<TPartUIPackage*>(Execute.get()),
                            static_cast<TPartUIPackage*>(Misc.get())})
    p->Bind(form);
}

TBatchConvertUIPackage::TBatchConvertUIPackage(TConvertUIPartFactory& factory, TConvertTypeOptions* options)
    : TConvertUIPackage(factory, options) {
  // The grid output borrows the column numbers held inside the item map part. If either part is of
  // another class, ColumnConfig stays null.
  if (auto* exec = dynamic_cast<TNItemConvertExecuteUIPackage*>(Execute.get()))
    if (auto* map = dynamic_cast<TItemMapUIPackage*>(ItemMap.get())) exec->GridOutput.ColumnConfig = &map->ColumnConfig;
}

}  // namespace lds
