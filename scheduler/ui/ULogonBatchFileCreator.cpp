// Batch-file creator with the logon settings.
#include "scheduler/ui/ULogonBatchFileCreator.h"

#include "scheduler/ui/ULogonBatchFileCreateDlg.h"

namespace lds {

// Hands the dialog the two option pointers without giving up or taking ownership, so both objects
// must outlive it; the file kind is set before return.
std::unique_ptr<TBatchFileCreateDlg> TLogonBatchFileCreator::NewDialog() {
  auto dialog = std::make_unique<TLogonBatchFileCreateDlg>();
  dialog->BatchOptions.SourceLogonOption = SourceLogonOption;
  dialog->BatchOptions.TargetLogonOption = TargetLogonOption;
  dialog->SetFileKind(FileKind);
  return dialog;
}

}  // namespace lds
