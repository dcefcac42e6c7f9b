// The form manager of conversion programs.
#include "ui/windows/UConvertFormManager.h"

#include <QMdiArea>
#include <QPlainTextEdit>

#include "core/ULog.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UModalForm.h"
#include "ui/windows/ULogViewerForm.h"

namespace lds {

void TConvertFormManager::ShowTaskList() {
  if (!TaskListWindow) {
    DialogService().ShowMessage(Form->window(), "The scheduled task list is not available in this build.");
    return;
  }
  TaskListWindow(Form->window());
}

void TConvertFormManager::ShowLog() {
  TLogViewerForm form(Form->window());
  form.memLog->setPlainText(QString::fromStdString(TDebugHelper::GetLogText()));
  ExecModal(form);
}

}  // namespace lds
