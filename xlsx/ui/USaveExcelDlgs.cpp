// The Excel destination's forms on the common destination form.
#include "xlsx/ui/USaveExcelDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <climits>

#include "core/ui/UFormBuilder.h"
#include "core/ui/URadioGroup.h"

namespace lds {
namespace {

// Any count a session holds shows as it is; the run itself judges it.
QSpinBox* NewRecordsPerSheetSpin(QWidget* parent) {
  auto* spin = NewSpin(parent, "edtRecordsPerSheet", INT_MIN, INT_MAX);
  spin->setValue(65536);
  return spin;
}

}  // namespace

TSaveExcelDlg::TSaveExcelDlg() {
  setObjectName("SaveExcelDlg");
  // Only what the run writes: a binary workbook (.xlsb) is refused by it.
  AddFileRow("xls", "Excel files (*.xls,*.xlsx)|*.xls;*.xlsx");
  // Why an existing file could not be read as a workbook, said in the page rather than in a message
  // that would take the keys of the person typing.
  auto* readError = NewLabel(Work, "lblReadError");
  readError->setWordWrap(true);
  // A long file name in it wraps to the page rather than widening the wizard.
  readError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  readError->setTextFormat(Qt::PlainText);
  readError->setStyleSheet("color: red;");
  readError->hide();
  AddRow(nullptr, readError);
  auto* replace = NewCheck(Work, "chkNewFile", "Replace Existing File");
  replace->setEnabled(false);
  AddRow(nullptr, replace);
  AddRow("Sheet Name:", NewCombo(Work, "cbbSheetName", {}, true), NewButton(Work, "btnNewSheet", "New Sheet"));
  AddRow("Records Per Sheet:", NewRecordsPerSheetSpin(Work));
  // Appending to a sheet is a session setting too, so the page offers it.
  auto* saveType = Named("rgSaveType", new TRadioGroup(Work, 2));
  saveType->SetItems({"Replace", "Append"});
  saveType->SetItemIndex(0);
  AddRow("Save Type:", saveType);
  AddFieldMap("Columns Map", false, false);
  AddEncodingRow(true);
}

TSaveExcelSetDlg::TSaveExcelSetDlg() {
  setObjectName("SaveExcelSetDlg");
  AddFolderRow();
  auto* types = Named("rgFileType", new TRadioGroup(Work, 2));
  types->SetItems({"Xls (Excel)", "Xlsx (Excel 2007)"});
  types->SetItemIndex(0);
  AddRow("File Type:", types);
  AddRow("Records Per Sheet:", NewRecordsPerSheetSpin(Work));
  AddEncodingRow(true);
  AddFieldMap("Columns Map", true, true);
}

}  // namespace lds
