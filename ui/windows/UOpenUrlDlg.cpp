// Open-URL page: the form, the derived save-to name and the download.
#include "ui/windows/UOpenUrlDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/UStringUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "engine/UFileDownloader.h"
#include "ui/windows/UExecuteController.h"

namespace lds {

// Builds a page that downloads a URL into a local file and checks that the download is complete
// before the wizard moves on. Editing the URL rewrites the save-to name, Save File checks both
// fields and starts the download, and Stop acts on the same Downloader. Progress goes from
// Downloader to Monitor and on to the bar, which CheckDownloaded later reads to tell whether the
// download is complete. Set DownloadType before the URL, since the save-to name takes its
// extension from it at that moment.
TOpenUrlDlg::TOpenUrlDlg() {
  setObjectName("OpenUrlDlg");
  auto* grid = new QGridLayout;
  edtUrl = NewEdit(this, "edtUrl");
  AddLabelledRow(grid, 0, "Url:", edtUrl);
  edtSaveToFileName = Named("edtSaveToFileName", new TFileNameEdit(this));
  AddLabelledRow(grid, 1, "Save To: ", edtSaveToFileName);
  WorkArea->addLayout(grid);
  auto* row = new QHBoxLayout;
  btnSaveFile = NewButton(this, "btnSaveFile", "Save File");
  pgSaveFile = Named("pgSaveFile", new QProgressBar(this));
  pgSaveFile->setTextVisible(false);
  btnStopSave = NewButton(this, "btnStopSave", "Stop");
  btnStopSave->setToolTip("Stop Save");
  btnStopSave->setEnabled(false);
  row->addWidget(btnSaveFile);
  row->addWidget(pgSaveFile, 1);
  row->addWidget(btnStopSave);
  WorkArea->addLayout(row);
  QLabel* labels[3];
  const char* names[3] = {"lblPercent", "lblMessage", "lblNotify"};
  for (int i = 0; i < 3; ++i) {
    labels[i] = NewLabel(this, names[i]);
    labels[i]->setWordWrap(true);
    WorkArea->addWidget(labels[i]);
  }
  WorkArea->addStretch(1);

  Monitor = std::make_unique<TGUIProgressMonitor>();
  // The labels go in as lblMessage, lblPercent, lblNotify, which is not the order of the array.
  Monitor->Setup(pgSaveFile, labels[1], labels[0], labels[2]);
  Monitor->UnitWord = "bytes";
  Downloader = std::make_unique<TFileDownloader>();
  // Downloader gets a bare pointer, so code that replaces Monitor has to call this again.
  Downloader->SetMonitor(Monitor.get());

  // textChanged also fires when SetUrl changes the text, so a URL set from code derives the
  // save-to name just as typing does.
  connect(edtUrl, &QLineEdit::textChanged, this, [this] { GuardSlot([this] { UrlChanged(); }); });
  connect(btnSaveFile, &QPushButton::clicked, this, [this] {
    GuardSlot([this] {
      if (CheckInput()) SaveFile();
    });
  });
  connect(btnStopSave, &QPushButton::clicked, this, [this] { GuardSlot([this] { Downloader->Stop(); }); });
}

// Defined here because unique_ptr needs the full types to delete its objects, and the header only
// forward-declares them.
TOpenUrlDlg::~TOpenUrlDlg() = default;

// Overwrites the save-to name, even one typed by hand. With DownloadType "Csv", a URL ending in
// /data/list.txt?x=1 gives list.txt, then list, then list.csv in the application-data folder.
void TOpenUrlDlg::UrlChanged() {
  std::string url = GetUrl();
  size_t slash = url.rfind('/');
  std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
  if (name.find('?') != std::string::npos) name = GetTextBefore(name, "?");
  // A URL that ends in a slash leaves no name here, and the path still needs one.
  if (name.empty()) name = "a";
  name = GetFileNameNoExt(name);
  std::string ext = DownloadType == "Excel" ? "xls" : LowerCase(DownloadType);
  SetDataFile(GetAppDataSubFolder("Lodestrand") + name + "." + ext);
}

bool TOpenUrlDlg::CheckInput() {
  if (Trim(GetUrl()).empty()) {
    DialogService().ShowMessage(this, "Please enter URL.");
    edtUrl->setFocus();
    return false;
  }
  if (Trim(GetDataFile()).empty()) {
    DialogService().ShowMessage(this, "Please enter \"Save To\" filename.");
    edtSaveToFileName->setFocus();
    return false;
  }
  return true;
}

void TOpenUrlDlg::SaveFile() {
  btnSaveFile->setEnabled(false);
  btnStopSave->setEnabled(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Both ways out must run this: Qt stacks override cursors, and one left on the stack would keep
  // the wait cursor over the whole application.
  auto restore = [this] {
    btnSaveFile->setEnabled(true);
    btnStopSave->setEnabled(false);
    QApplication::restoreOverrideCursor();
  };
  try {
    Downloader->Download(GetUrl(), GetDataFile());
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

bool TOpenUrlDlg::CheckDownloaded() {
  if (!CheckInput()) return false;
  if (!std::filesystem::exists(GetDataFile())) {
    DialogService().ShowMessage(this, "File " + GetDataFile() + " does not exist.");
    edtSaveToFileName->setFocus();
    return false;
  }
  // An existing file may be partial or from an earlier run, so a bar below its maximum leads to
  // one new download.
  if (pgSaveFile->value() < pgSaveFile->maximum()) {
    try {
      SaveFile();
    } catch (const std::exception& e) {
      // The progress display already says what failed; the message below asks to try again.
      TLog::GetGlobalLogger()->Error(std::string("Download, ") + e.what());
    }
  }
  // The bar is read again because SaveFile returning, or its exception being caught above, does
  // not show that the download was completed.
  if (pgSaveFile->value() >= pgSaveFile->maximum()) return true;
  DialogService().ShowMessage(this, "Download not complete, please try again.");
  edtSaveToFileName->setFocus();
  return false;
}

std::string TOpenUrlDlg::GetUrl() const { return edtUrl->text().toStdString(); }
void TOpenUrlDlg::SetUrl(const std::string& url) { edtUrl->setText(QString::fromStdString(url)); }
std::string TOpenUrlDlg::GetDataFile() const { return edtSaveToFileName->FileName(); }
void TOpenUrlDlg::SetDataFile(const std::string& fileName) { edtSaveToFileName->SetFileName(fileName); }

}  // namespace lds
