// The empty workbook every new XLS file starts from.
#pragma once

namespace lds {

class TBIFF5;

/// Clears the container's model, reads the built-in empty workbook into it and marks every XF read as a
/// default of the style sheet.
void LoadXLSTemplate(TBIFF5& container);

}  // namespace lds
