// Session save dialog: layout and the file-name check.
#include "ui/windows/USessionSaveDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UModalForm.h"

namespace lds {

TSessionSaveDlg::TSessionSaveDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("SessionSaveDlg");
  setWindowTitle("Save Session");
  // As tall as its rows: no empty band between the file and the buttons.
  resize(463, 0);
  auto* grid = new QGridLayout(this);
  lblSessionDesc = NewLabel(this, "lblSessionDesc");
  lblSessionDesc->setWordWrap(true);
  grid->addWidget(lblSessionDesc, 0, 0, 1, 2);
  edtSessionFile = Named("edtSessionFile", new TFileNameEdit(this));
  lblSessionFile = AddLabelledRow(grid, 1, "Session File", edtSessionFile, "lblSessionFile");
  grid->setColumnStretch(1, 1);
  btnSave = NewButton(this, "btnSave", "OK");
  btnSave->setDefault(true);
  btnCancel = NewButton(this, "btnCancel", "Cancel");
  btnBatch = NewButton(this, "btnBatch", "Save && Make Batch File");
  grid->addLayout(NewButtonRow({btnSave, btnCancel, btnBatch}), 2, 0, 1, 2);

  connect(btnSave, &QPushButton::clicked, this, [this] {
    GuardSlot([this] {
      if (!CheckFileName()) return;
      Accepted = true;
      accept();
    });
  });
  connect(btnBatch, &QPushButton::clicked, this, [this] {
    GuardSlot([this] {
      if (!CheckFileName()) return;
      Accepted = true;
      MakeBatch = true;
      accept();
    });
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Accepted = false;
    reject();
  });
}

bool TSessionSaveDlg::Execute() {
  Accepted = false;
  MakeBatch = false;
  ExecModal(*this);
  return Accepted;
}

void TSessionSaveDlg::showEvent(QShowEvent* event) {
  // A wrapped caption tells its height only for a width: at the dialog's width it may take two lines,
  // and the dialog is made tall enough for them.
  const int height = layout()->totalHeightForWidth(width());
  if (height > 0) {
    setMinimumHeight(height);
    if (height > this->height()) resize(width(), height);
  }
  QDialog::showEvent(event);
}

bool TSessionSaveDlg::CheckFileName() {
  auto refuse = [this](const std::string& text) {
    DialogService().ShowMessage(this, text);
    edtSessionFile->setFocus();
    return false;
  };
  std::string name = Trim(edtSessionFile->FileName());
  if (name.empty()) return refuse("Choose or type a session file name.");
  if (name.find('/') == std::string::npos) {
    for (char& c : name)
      if (c == ' ') c = '_';
    std::string folder = GetMyDocumentsFolder() + "/Lodestrand";
    CreateDirChain(folder);
    name = folder + "/" + name;
  }
  if (std::filesystem::path(name).extension().empty() && !edtSessionFile->DefaultExt.empty())
    name += "." + edtSessionFile->DefaultExt;
  edtSessionFile->SetFileName(name);
  if (std::filesystem::exists(name)) return true;
  std::string error = CheckCanCreateFile(name);
  if (error.empty()) {
    // The test left an empty file behind; the session is not saved yet.
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec) && std::filesystem::file_size(name, ec) == 0)
      std::filesystem::remove(name, ec);
    return true;
  }
  return refuse("Can not create Session file \"" + name + "\": " + error + ", please select another file.");
}

}  // namespace lds
