// The Excel format part: the sheet list read from an existing workbook, the record limits of the two
// formats and the checks of Next.
#include "xlsx/ui/UExcelExportController.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/SysUtils.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/UDialogService.h"
#include "core/ui/URadioGroup.h"
#include "core/ui/USlotGuard.h"

namespace lds {
namespace {

constexpr int32_t kXlsRows = 65536;
constexpr int32_t kXlsxRows = 1048576;

bool IsExistingFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// The reader's words suit a workbook it fails on; a file of another kind is named plainly.
std::string ReadErrorText(const std::string& name, const std::string& error) {
  char head[8] = {};
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const std::string_view got(head, n);
    if (got.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return error;           // .xlsx
    if (got == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return error;  // .xls
  } else {
    return error;  // unreadable: the reader said why
  }
  return "\"" + name + "\" is not an Excel workbook (.xls or .xlsx).";
}

// When the file was last written; nothing for a name of no file.
std::optional<std::filesystem::file_time_type> WrittenAt(const std::string& name) {
  std::error_code ec;
  auto at = std::filesystem::last_write_time(name, ec);
  if (ec || !IsExistingFile(name)) return std::nullopt;
  return at;
}

// Runs an action each time the page is shown.
class TPageShown : public QObject {
public:
  TPageShown(QWidget* page, std::function<void()> action) : Action(std::move(action)) {
    page->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) GuardSlot(Action);
    return false;
  }

private:
  std::function<void()> Action;
};

// The extension exactly as written (".XLSX" is no XLSX name here).
bool HasXlsxExtension(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  return ext == ".xlsx" || ext == ".xlsb";
}

}  // namespace

void TExcelExportUIPackage::Bind(QWidget* form) {
  chkNewFile = FindControl<QCheckBox>(form, "chkNewFile");
  cbbSheetName = FindControl<QComboBox>(form, "cbbSheetName");
  btnNewSheet = FindControl<QPushButton>(form, "btnNewSheet");
  edtRecordsPerSheet = FindControl<QSpinBox>(form, "edtRecordsPerSheet");
  rgSaveType = FindOptionalControl<TRadioGroup>(form, "rgSaveType");
  edtDataFile = FindOptionalControl<TComboEdit>(form, "edtDataFile");
  lblReadError = FindOptionalControl<QLabel>(form, "lblReadError");
}

TExcelExportView::TExcelExportView(TExcelExportUIPackage& package)
    : Package(package), ExcelObject(std::make_unique<TDirectExcelObject>()) {
  ConnectChange(Package.chkNewFile, &QCheckBox::clicked, "OnClick");
  ConnectChange(Package.cbbSheetName, &QComboBox::currentTextChanged, "OnChange");
  if (Package.rgSaveType) ConnectChange(Package.rgSaveType, &TRadioGroup::itemClicked, "OnClick");
  QObject::connect(Package.btnNewSheet, &QPushButton::clicked, Package.btnNewSheet,
                   [this] { GuardSlot([this] { NewSheet(); }); });
  // A sheet the person typed or picked is theirs: it no longer follows the file named.
  QObject::connect(Package.cbbSheetName, &QComboBox::activated, &Alive, [this] { SheetTyped = true; });
  if (QLineEdit* edit = Package.cbbSheetName->lineEdit())
    QObject::connect(edit, &QLineEdit::textEdited, &Alive, [this] { SheetTyped = true; });
  QObject::connect(Package.edtRecordsPerSheet, &QSpinBox::valueChanged, Package.edtRecordsPerSheet,
                   [this] { GuardSlot([this] { CheckRecordLimit(); }); });
  // A file that does not exist yet is written whole: the box shows it, greyed.
  Package.chkNewFile->setChecked(true);
  // A run made the file, or something else changed it, while the person was on other pages.
  PageShown = std::make_unique<TPageShown>(Package.chkNewFile->window(), [this] { FollowFile(); });
  if (Package.edtDataFile)
    QObject::connect(Package.edtDataFile, &TComboEdit::editDone, &Alive, [this] {
      GuardSlot([this] {
        if (Unread) ReadWorkbook();
      });
    });
}

bool TExcelExportView::IsXlsxName() const { return HasXlsxExtension(FileName); }

void TExcelExportView::ResetRecordLimit() { Package.edtRecordsPerSheet->setValue(IsXlsxName() ? kXlsxRows : kXlsRows); }

bool TExcelExportView::NameBeingTyped() const {
  return Package.edtDataFile && (Package.edtDataFile->Combo()->hasFocus() || Package.edtDataFile->Edit()->hasFocus());
}

void TExcelExportView::SetFileName(const std::string& name) {
  const bool renamed = name != FileName;
  FileName = name;
  ResetRecordLimit();
  const bool exists = IsExistingFile(name);
  // A person who names an existing workbook means that workbook: its other sheets are kept unless
  // replacing the whole file is ticked. A name of no file writes a whole new one. A tick was given
  // for one file: another name starts from the default of the file it names.
  if (renamed || exists != Package.chkNewFile->isEnabled()) Package.chkNewFile->setChecked(!exists);
  Package.chkNewFile->setEnabled(exists);
  // Each key gives a half-typed name (or one the field's completion offers): reading each would open
  // other files and speak up while the person types. The name is read once it is complete.
  if (NameBeingTyped()) {
    Unread = true;
    ReadError.clear();  // said of a name no longer there
    ShowReadError();
    return;
  }
  ReadWorkbook();
}

void TExcelExportView::FollowFile() {
  if (Unread || NameBeingTyped()) return;
  const bool exists = IsExistingFile(FileName);
  if (exists == Package.chkNewFile->isEnabled() && WrittenAt(FileName) == ReadAt) return;
  // The box shows the file as it is now (a workbook the last run made is written into next time);
  // the sheet the person chose stays chosen.
  const std::string sheet = GetSheetName();
  DisableEvents();
  if (exists != Package.chkNewFile->isEnabled()) Package.chkNewFile->setChecked(!exists);
  Package.chkNewFile->setEnabled(exists);
  ReadWorkbook();
  if (!sheet.empty()) {
    QComboBox* box = Package.cbbSheetName;
    int i = box->findText(QString::fromStdString(sheet), Qt::MatchFixedString);
    if (i >= 0)
      box->setCurrentIndex(i);
    else
      box->setEditText(QString::fromStdString(sheet));
  }
  RestoreEvents();
}

void TExcelExportView::ReadWorkbook() {
  Unread = false;
  // What the person typed stays whatever the file holds; only a name the page gave follows the file.
  const QString typed = SheetTyped ? Package.cbbSheetName->currentText() : QString();
  Package.cbbSheetName->clear();
  ReadError.clear();
  ReadAt = WrittenAt(FileName);
  if (!Trim(FileName).empty() && IsExistingFile(FileName)) {
    // Only read: the user's workbook stays as it is whatever it holds.
    try {
      ExcelObject->LoadFromFile(FileName);
      for (int i = 0; i < ExcelObject->SheetNames.Count(); ++i)
        Package.cbbSheetName->addItem(QString::fromStdString(ExcelObject->SheetNames[i]));
      if (Package.cbbSheetName->currentText().isEmpty()) SetSheetName("Data");
    } catch (const std::exception& e) {
      ReadError = ReadErrorText(FileName, e.what());
    }
  }
  if (!typed.isEmpty())
    Package.cbbSheetName->setEditText(typed);
  else if (Package.cbbSheetName->currentText().isEmpty() && !GivenSheet.empty())
    Package.cbbSheetName->setEditText(QString::fromStdString(GivenSheet));
  ShowReadError();
}

void TExcelExportView::GiveSheetName(const std::string& name) {
  GivenSheet = name;
  if (SheetTyped && !Package.cbbSheetName->currentText().isEmpty()) return;
  SetSheetName(name);
}

void TExcelExportView::ShowReadError() {
  if (!Package.lblReadError) return;
  Package.lblReadError->setText(QString::fromStdString(ReadError));
  Package.lblReadError->setVisible(!ReadError.empty());
}

std::string TExcelExportView::GetSheetName() const { return Package.cbbSheetName->currentText().toStdString(); }

void TExcelExportView::SetSheetName(const std::string& name) {
  QComboBox* box = Package.cbbSheetName;
  if (box->count() > 0) {
    int i = box->findText(QString::fromStdString(name), Qt::MatchFixedString);  // without regard to case
    box->setCurrentIndex(i >= 0 ? i : 0);
  } else {
    box->setEditText(QString::fromStdString(name));
  }
}

// Only the person's tick for an existing file: the greyed tick of a new one is no choice, and a
// session saved with it would replace the workbook, sheets added to it since and all, on every run.
bool TExcelExportView::GetReplaceExistFile() const {
  return Package.chkNewFile->isEnabled() && Package.chkNewFile->isChecked();
}
void TExcelExportView::SetReplaceExistFile(bool on) {
  if (Package.chkNewFile->isEnabled()) Package.chkNewFile->setChecked(on);
}
int32_t TExcelExportView::GetRecordLimit() const { return Package.edtRecordsPerSheet->value(); }

void TExcelExportView::SetRecordLimit(int32_t limit) {
  Package.edtRecordsPerSheet->setValue(limit);
  CheckRecordLimit();
}

std::string TExcelExportView::GetSaveType() const {
  return Package.rgSaveType ? Package.rgSaveType->SelectedText() : "Replace";
}

void TExcelExportView::SetSaveType(const std::string& text) {
  if (Package.rgSaveType) Package.rgSaveType->SelectText(text);
}

void TExcelExportView::NewSheet() {
  std::string name;
  if (!DialogService().InputBox(Package.btnNewSheet->window(), "New Sheet", "Sheet Name", name) || name.empty()) return;
  QComboBox* box = Package.cbbSheetName;
  box->addItem(QString::fromStdString(name));
  box->setCurrentIndex(box->count() - 1);
  SheetTyped = true;
}

void TExcelExportView::CheckRecordLimit() {
  QSpinBox* spin = Package.edtRecordsPerSheet;
  QWidget* window = spin->window();
  if (!IsXlsxName()) {
    if (spin->value() > kXlsRows) {
      DialogService().ShowMessage(window, "An .xls sheet holds at most 65536 records.");
      spin->setValue(kXlsRows);
    }
  } else if (spin->value() > kXlsxRows) {
    DialogService().ShowMessage(window, "An .xlsx sheet holds at most 1048576 records.");
    spin->setValue(kXlsxRows);
  }
}

bool TExcelExportView::Validate() {
  auto refuse = [](QWidget* control, const std::string& text) {
    DialogService().ShowMessage(control->window(), text);
    if (control->isVisible()) control->setFocus();
    return false;
  };
  if (Unread) ReadWorkbook();
  if (GetSheetName().empty()) return refuse(Package.cbbSheetName, "Choose or type a sheet name.");
  // Keeping sheets of a workbook that can not be read is impossible; replacing it is not.
  if (!ReadError.empty() && IsExistingFile(FileName) && !GetReplaceExistFile())
    return refuse(Package.chkNewFile, ReadError);
  return true;
}

void TExcelExportController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TExcelExportOptions>(*model, "TExcelExportOptions") : nullptr;
}

void TExcelExportController::CreateView() {
  auto* package = CastPackage<TExcelExportUIPackage>(UIPackage, "TExcelExportUIPackage");
  View = std::make_unique<TExcelExportView>(*package);
}

void TExcelExportController::ModelToView() {
  ModelToViewQuietly([this] {
    auto* v = ExcelView();
    v->SetFileName(Options->DestFile);
    v->SetReplaceExistFile(Options->ReplaceExistFile);
    v->GiveSheetName(Options->SheetName);
    v->SetRecordLimit(Options->RecordLimit);
    v->SetSaveType(Options->SaveType);
  });
}

void TExcelExportController::ViewToModel() {
  if (!View || !Options) return;
  auto* v = ExcelView();
  Options->ReplaceExistFile = v->GetReplaceExistFile();
  Options->SheetName = v->GetSheetName();
  Options->RecordLimit = v->GetRecordLimit();
  Options->SaveType = v->GetSaveType();
}

void TExcelExportController::DestFileChanged(const std::string& fileName) {
  if (View) ExcelView()->SetFileName(fileName);
}

void TExcelExportController::SourceChanged(TSourceOptions* options) {
  if (View && options) ExcelView()->GiveSheetName(options->ItemName);
}

}  // namespace lds
