// The classes created by name, registered in one place.
#include "ui/windows/UStartupClasses.h"

#include "engine/UTableStruct.h"
#include "engine/ui/UWizardDlg.h"
#include "mongo/ui/UMongoLogonForm.h"
#include "ui/windows/UMainForm.h"
#include "mongo/ui/UMongoQueryForm.h"
#include "mongo/ui/UMongoSourcePages.h"
#include "engine/ui/USaveFileDlgs.h"
#include "engine/ui/UTextExportPages.h"
#include "xlsx/ui/UExcelFolderContainController.h"

namespace lds {

// A class that a window or page package creates by name needs its registration call in this
// sequence, because the program's start-up, the window tests and the screenshot tool rely on this
// one function for all such names.
void RegisterStartupClasses() {
  RegisterMongoLogonFormClasses();
  RegisterDialectClasses();
  RegisterMainFormClasses();
  RegisterMongoQueryFormClasses();
  RegisterWizardPageClasses();
  RegisterMongoSourcePageClasses();
  RegisterTextExportPageClasses();
  RegisterExcelUIClasses();
  RegisterSaveFileDlgClasses();
}

}  // namespace lds
