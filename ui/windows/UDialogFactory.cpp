// The main window's small windows.
#include "ui/windows/UDialogFactory.h"

#include "core/UNotifyUpdate.h"
#include "ui/windows/UAboutBoxDialog.h"
#include "ui/windows/UAppSettings.h"

namespace lds {

// Opens the main window's small windows, letting callbacks decide what appears: AboutWindow
// replaces the built-in about box, and the start window shows only if StartTaskWindow is set.
void TDialogFactory::ShowAbout(QWidget* parent) {
  if (AboutWindow) {
    AboutWindow(parent);
    return;
  }
  ShowProductAbout(parent);
}

void TDialogFactory::ShowStartTask(QWidget* parent) {
  if (StartTaskWindow) StartTaskWindow(parent);
}

void TDialogFactory::ShowStartTaskOnce(QWidget* parent) {
  if (!ShowLaunch || StartTaskShown) return;
  ShowStartTask(parent);
  StartTaskShown = true;
}

// The lds:: prefix picks the free function; the bare name would call this method again.
void TDialogFactory::CheckUpdate() { lds::CheckUpdate(); }

}  // namespace lds
