// Batch-file dialog base: file kind, preset names, the checked write step; and the creator base.
#include "scheduler/ui/UBatchFileCreateDlg.h"

#include <QLabel>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/ui/UDialogService.h"
#include "scheduler/UBatchOptions.h"
#include "core/ui/UFileNameEdit.h"

namespace lds {

std::string ReplaceFileExt(const std::string& fileName, const std::string& ext) {
  // Only the last element's extension counts: a folder named like an extension stays as it is.
  size_t slash = fileName.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot <= start) return fileName + ext;
  return fileName.substr(0, dot) + ext;
}

void TBatchFileCreateDlg::SetFileKind(const std::string& kind) {
  if (LowerCase(kind) != "task") return;
  if (SessionFileLabel) SessionFileLabel->setText("Task File");
  if (Options) Options->FileKind = "task";
}

void TBatchFileCreateDlg::SetSessionFile(const std::string& fileName) {
  SessionFileEdit->SetFileName(fileName);
  DeriveFileNames();
}

void TBatchFileCreateDlg::DeriveFileNames() {
  std::string session = SessionFileEdit->FileName();
  if (session.empty()) return;
  LogFileEdit->SetFileName(ReplaceFileExt(session, ".log"));
  BatchFileEdit->SetFileName(ReplaceFileExt(session, ".sh"));
}

bool TBatchFileCreateDlg::ApplyAndWrite() {
  Options->SessionFile = Trim(SessionFileEdit->FileName());
  Options->LogFile = Trim(LogFileEdit->FileName());
  Options->BatchFile = Trim(BatchFileEdit->FileName());
  if (!Options->Validate()) {
    DialogService().ShowMessage(this, Options->ErrorText);
    return false;
  }
  try {
    Options->WriteBatchFile();
  } catch (const std::exception& e) {
    // A name that can not be written keeps the dialog open to choose another.
    DialogService().ShowError(this, e.what());
    return false;
  }
  return true;
}

namespace {
// A dialog made without a window is put over the one it is asked from.
void PutOver(QDialog& dialog, QWidget* over) {
  if (over && !dialog.parentWidget()) dialog.setParent(over->window(), dialog.windowFlags());
}
}  // namespace

void TBatchFileCreator::ShowDialog(QWidget* over) {
  auto dialog = NewDialog();
  PutOver(*dialog, over);
  dialog->Execute();
}

void TBatchFileCreator::ShowDialogFor(const std::string& sessionFile, QWidget* over) {
  auto dialog = NewDialog();
  PutOver(*dialog, over);
  dialog->SetSessionFile(sessionFile);
  dialog->Execute();
}

}  // namespace lds
