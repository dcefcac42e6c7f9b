// Session manager and saver.
#include "ui/windows/USessionManager.h"

#include <QLabel>
#include <filesystem>

#include "core/URegistry.h"
#include "core/ui/UDialogService.h"
#include "scheduler/ui/UBatchFileCreateDlg.h"
#include "core/ui/UFileNameEdit.h"
#include "ui/windows/USessionSaveDlg.h"

namespace lds {

namespace {
constexpr const char* kSessionFolderKey = "Software\\Korvell\\Lodestrand";
}  // namespace

std::string LastSessionFolder() {
  std::string folder = ReadRegString(kSessionFolderKey, "SessionFolder");
  std::error_code error;
  // The error_code overload reports a missing or unreachable path as false instead of throwing, so
  // a stale registry value just yields an empty string.
  return !folder.empty() && std::filesystem::is_directory(folder, error) ? folder : std::string();
}

void NoteSessionFolder(const std::string& fileName) {
  // Made absolute first, since a bare name such as "a.ses" has an empty parent path and its folder
  // would not be stored.
  std::string folder = std::filesystem::absolute(fileName).parent_path().string();
  if (!folder.empty()) WriteRegString(kSessionFolderKey, "SessionFolder", folder);
}

// The order matters: the question comes last, so a blank or unmodified session is never asked
// about.
bool TSessionSaver::NeedSave() { return !Session.IsBlank() && Session.IsModified() && AskSave(); }

bool TSessionSaver::AskSave() {
  return DialogService().Confirm(Over, "Save changed session now?\n" + Session.GetCaption(), false) ==
         TDialogAnswer::Yes;
}

void TSessionSaver::ShowSaveDialog() {
  TSessionSaveDlg dialog(Over);
  dialog.edtSessionFile->Filter = Session.Filter;
  dialog.edtSessionFile->DefaultExt = Session.Extension;
  dialog.edtSessionFile->SetFileName(Session.FileName);
  std::string caption = Session.GetCaption();
  // The label shows the caption on one line: "A\r\nB" becomes "A  B". Two characters replace two,
  // and the search goes on from the same position.
  for (size_t pos = 0; (pos = caption.find("\r\n", pos)) != std::string::npos;) caption.replace(pos, 2, "  ");
  dialog.lblSessionDesc->setText(QString::fromStdString("Save Session (" + caption + ")"));
  if (dialog.Execute()) {
    // When saving raises, the folder is not remembered and MakeBatch keeps its earlier value.
    Session.SaveToFile(dialog.edtSessionFile->FileName());
    NoteSessionFolder(dialog.edtSessionFile->FileName());
  }
  MakeBatch = dialog.MakeBatch;
}

bool TSessionManager::QuerySave(TTaskSession& session, QWidget* over) {
  return TSessionSaver(session, over).NeedSave();
}

bool TSessionManager::SaveAs(TTaskSession& session, QWidget* over) {
  TSessionSaver saver(session, over);
  saver.ShowSaveDialog();
  // The result depends on the file, not on the dialog's answer: after Cancel it is still true for
  // a session whose file already exists. The batch dialog needs MakeBatch as well, which Cancel
  // leaves false.
  bool exists = !session.FileName.empty() && std::filesystem::exists(session.FileName);
  if (exists && saver.MakeBatch && BatchFileCreator) BatchFileCreator->ShowDialogFor(session.FileName, over);
  return exists;
}

TSessionManager& AppSessionManager() {
  static TSessionManager manager;
  return manager;
}

}  // namespace lds
