// Update notice and checks.
#include "core/ui/UNotifyUpdateDlg.h"

namespace lds {

void InstallUpdateCheck() {}

}  // namespace lds
