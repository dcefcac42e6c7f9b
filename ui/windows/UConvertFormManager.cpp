// The form manager of conversion programs.
#include "ui/windows/UConvertFormManager.h"

#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTimer>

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
  // The newest lines are the ones looked for: shown at the end once the window has its size.
  form.memLog->moveCursor(QTextCursor::End);
  QTimer::singleShot(0, &form, [&form] {
    form.memLog->moveCursor(QTextCursor::End);
    form.memLog->ensureCursorVisible();
  });
  ExecModal(form);
}

}  // namespace lds
