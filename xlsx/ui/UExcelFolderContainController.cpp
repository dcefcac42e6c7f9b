// The Excel folder part: one workbook per collection in the folder, of the chosen file type.
#include "xlsx/ui/UExcelFolderContainController.h"

#include <QComboBox>
#include <QSpinBox>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/UDialogService.h"
#include "core/ui/URadioGroup.h"
#include "core/ui/USlotGuard.h"
#include "engine/ui/UDestFileChecks.h"
#include "xlsx/ui/UExcelExportController.h"
#include "xlsx/ui/USaveExcelDlgs.h"

namespace lds {
namespace {

// Ties the data folder, file type and records-per-sheet controls to TExcelFolderContainOptions.
// CreateView builds the view on the package's controls, ModelToView fills them from the options,
// and ViewToModel reads them back. Inside the view the file type drives the record count: choosing
// a type sets the count to that format's maximum, and a higher count entered later is cut back
// with a message. Validate looks at the folder alone.
constexpr int32_t kXlsRows = 65536;
constexpr int32_t kXlsxRows = 1048576;
// These texts serve both as the radio items and as the values GetFileType is compared with, so the
// captions can't change without affecting which stored FileType matches.
const char* const kXls = "Xls (Excel)";
const char* const kXlsx = "Xlsx (Excel 2007)";

}  // namespace

// The view's constructor uses these pointers at once, so binding has to come first.
void TExcelFolderContainUIPackage::Bind(QWidget* form) {
  edtDataFolder = FindControl<TDirectoryComboEdit>(form, "edtDataFolder");
  cbbEncoding = FindControl<QComboBox>(form, "cbbEncoding");
  rgFileType = FindControl<TRadioGroup>(form, "rgFileType");
  edtRecordsPerSheet = FindControl<QSpinBox>(form, "edtRecordsPerSheet");
}

TExcelFolderContainView::TExcelFolderContainView(TExcelFolderContainUIPackage& package) : Package(package) {
  Package.rgFileType->SetItems({kXls, kXlsx});
  // New items have none chosen; the page shows what Next writes unless a session says otherwise.
  Package.rgFileType->SetItemIndex(0);
  ConnectChange(Package.edtDataFolder, &TComboEdit::editChanged, "OnEditChange");
  ConnectChange(Package.cbbEncoding, &QComboBox::activated, "OnChange");
  QObject::connect(Package.rgFileType, &TRadioGroup::itemClicked, Package.rgFileType, [this] {
    GuardSlot([this] {
      // The count is adjusted before the change is reported, so a handler of DoChange reads the
      // new limit.
      FileTypeChanged();
      DoChange(Package.rgFileType);
    });
  });
  QObject::connect(Package.edtRecordsPerSheet, &QSpinBox::valueChanged, Package.edtRecordsPerSheet, [this] {
    GuardSlot([this] {
      CheckRecordLimit();
      DoChange(Package.edtRecordsPerSheet);
    });
  });
  RegisterEvent(Package.edtRecordsPerSheet, "OnChange");
  Package.edtDataFolder->SetRegKey("Software\\Korvell\\Lodestrand\\ExcelFolderList");
  std::string folder = GetMyDocumentsFolder() + "/export_tables";
  // With an error_code a failure doesn't throw out of the constructor. Only the last level,
  // export_tables, is created here.
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);  // may fail; Next says so
  SetDestFolder(folder);
}

std::string TExcelFolderContainView::GetDestFolder() const { return Package.edtDataFolder->Directory(); }
void TExcelFolderContainView::SetDestFolder(const std::string& folder) { Package.edtDataFolder->SetDirectory(folder); }
std::string TExcelFolderContainView::GetFileType() const { return Package.rgFileType->SelectedText(); }

// Through FileTypeChanged this overwrites the record count when the selected text is one of the
// two known types, so a stored limit has to be set after this call.
void TExcelFolderContainView::SetFileType(const std::string& text) {
  Package.rgFileType->SetItemIndex(0);
  Package.rgFileType->SelectText(text);
  FileTypeChanged();
}

int32_t TExcelFolderContainView::GetRecordLimit() const { return Package.edtRecordsPerSheet->value(); }

void TExcelFolderContainView::SetRecordLimit(int32_t limit) {
  Package.edtRecordsPerSheet->setValue(limit);
  // The spin box emits valueChanged only when its number differs, so this call also covers a limit
  // equal to the one shown.
  CheckRecordLimit();
}

void TExcelFolderContainView::FileTypeChanged() {
  std::string type = GetFileType();
  if (type == kXls) Package.edtRecordsPerSheet->setValue(kXlsRows);
  if (type == kXlsx) Package.edtRecordsPerSheet->setValue(kXlsxRows);
}

// Every type text other than kXlsx gets the lower .xls limit. With 70000 entered, Xls cuts it to
// 65536 while Xlsx leaves it alone. The corrected setValue fires valueChanged and enters this
// method again, but the value is then at the limit and nothing more happens. There is no lower
// bound here.
void TExcelFolderContainView::CheckRecordLimit() {
  QSpinBox* spin = Package.edtRecordsPerSheet;
  if (GetFileType() != kXlsx) {
    if (spin->value() > kXlsRows) {
      DialogService().ShowMessage(spin->window(), "An .xls sheet holds at most 65536 records.");
      spin->setValue(kXlsRows);
    }
  } else if (spin->value() > kXlsxRows) {
    DialogService().ShowMessage(spin->window(), "An .xlsx sheet holds at most 1048576 records.");
    spin->setValue(kXlsxRows);
  }
}

bool TExcelFolderContainView::Validate() {
  std::string folder = GetDestFolder();
  auto refuse = [this](const std::string& text) {
    DialogService().ShowMessage(Package.edtDataFolder->window(), text);
    if (Package.edtDataFolder->isVisible()) Package.edtDataFolder->setFocus();
    return false;
  };
  if (Trim(folder).empty()) return refuse("Choose a folder for the data files.");
  // A folder that is missing is made by the run, as on the command line.
  std::error_code ec;
  // A lookup that fails with an error counts as not existing instead of throwing, so such a path
  // goes on to the creatable check below.
  if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec))
    return refuse("\"" + folder + "\" is a file, not a folder.");
  if (std::string e = CheckDestFolderCreatable(folder); !e.empty())
    return refuse("Can not create data folder \"" + folder + "\" : " + e);
  return true;
}

void TExcelFolderContainController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TExcelFolderContainOptions>(*model, "TExcelFolderContainOptions") : nullptr;
}

void TExcelFolderContainController::CreateView() {
  auto* package = CastPackage<TExcelFolderContainUIPackage>(UIPackage, "TExcelFolderContainUIPackage");
  View = std::make_unique<TExcelFolderContainView>(*package);
  // Copies the view's default folder into the options, so a following ModelToView doesn't replace
  // it with an older value.
  if (Options) Options->DestFolder = FolderView()->GetDestFolder();
}

void TExcelFolderContainController::ModelToView() {
  ModelToViewQuietly([this] {
    auto* v = FolderView();
    v->SetDestFolder(Options->DestFolder);
    // The type goes before the limit: for Xlsx with a stored limit of 1000, this sets 1048576 and
    // the next line puts 1000 back.
    v->SetFileType(Options->FileType);
    v->SetRecordLimit(Options->RecordLimit);
  });
}

void TExcelFolderContainController::ViewToModel() {
  if (!View || !Options) return;
  auto* v = FolderView();
  Options->DestFolder = v->GetDestFolder();
  Options->FileType = v->GetFileType();
  Options->RecordLimit = v->GetRecordLimit();
}

void RegisterExcelUIClasses() {
  TRttiUtil::RegisterClassType<TExcelExportUIPackage>();
  TRttiUtil::RegisterClassType<TExcelExportController>();
  TRttiUtil::RegisterClassType<TExcelFolderContainUIPackage>();
  TRttiUtil::RegisterClassType<TExcelFolderContainController>();
  TRttiUtil::RegisterClassType<TSaveExcelDlg>();
  TRttiUtil::RegisterClassType<TSaveExcelSetDlg>();
}

}  // namespace lds
