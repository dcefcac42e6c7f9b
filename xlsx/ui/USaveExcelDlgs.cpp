// The Excel destination's forms on the common destination form.
#include "xlsx/ui/USaveExcelDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "core/ui/URadioGroup.h"

namespace lds {

TSaveExcelDlg::TSaveExcelDlg() {
  setObjectName("SaveExcelDlg");
  // Only what the run writes: a binary workbook (.xlsb) is refused by it.
  AddFileRow("xls", "Excel files (*.xls,*.xlsx)|*.xls;*.xlsx");
  // Why an existing file could not be read as a workbook, said in the page rather than in a message
  // that would take the keys of the person typing.
  auto* readError = new QLabel(Work);
  readError->setObjectName("lblReadError");
  readError->setWordWrap(true);
  readError->setTextFormat(Qt::PlainText);
  readError->setStyleSheet("color: red;");
  readError->hide();
  AddRow(nullptr, readError);
  auto* replace = MakeCheck(Work, "chkNewFile", "Replace Existing File", false);
  replace->setEnabled(false);
  AddRow(nullptr, replace);
  auto* sheet = AddCombo("cbbSheetName", {}, true);
  AddRow("Sheet Name:", sheet, MakeButton(Work, "btnNewSheet", "New Sheet"));
  AddRow("Records Per Sheet:", MakeRecordsSpin(Work));
  // Appending to a sheet is a session setting too, so the page offers it.
  auto* saveType = new TRadioGroup(Work, 2);
  saveType->setObjectName("rgSaveType");
  saveType->SetItems({"Replace", "Append"});
  saveType->SetItemIndex(0);
  AddRow("Save Type:", saveType);
  AddFieldMap("   Columns Map", false, false);
  AddEncodingRow(true);
}

TSaveExcelSetDlg::TSaveExcelSetDlg() {
  setObjectName("SaveExcelSetDlg");
  AddFolderRow();
  auto* types = new TRadioGroup(Work, 2);
  types->setObjectName("rgFileType");
  types->SetItems({"Xls (Excel)", "Xlsx (Excel 2007)"});
  types->SetItemIndex(0);
  AddRow("File Type:", types);
  AddRow("Records Per Sheet:", MakeRecordsSpin(Work));
  AddEncodingRow(true);
  AddFieldMap("Columns Map", true, true);
}

}  // namespace lds
