// Error report dialog.
#include "core/ui/UExceptionReportDlg.h"

namespace lds {

void InstallExceptionReport() {}

}  // namespace lds
