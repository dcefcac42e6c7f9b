/*
 * Loading the template raises EXLSError on every call, leaving the container unread and unchanged.
 */
#include "workbook/XLSTemplate.h"

#include "workbook/BIFF5.h"
#include "workbook/XLSUtils.h"

namespace lds {

void LoadXLSTemplate(TBIFF5&) { throw EXLSError("The built-in XLS template is not available"); }

}  // namespace lds
