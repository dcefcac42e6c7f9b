// The empty workbook every new XLS file starts from.
#pragma once

#include <string>
#include <string_view>

namespace lds {

class TBIFF5;

/// The records of the built-in workbook stream (without the zero padding of the stored stream).
std::string_view XLSTemplateWorkbookStream();
/// The SummaryInformation property set of the built-in workbook (without padding).
std::string_view XLSTemplateSummaryStream();
/// The DocumentSummaryInformation property set of the built-in workbook (without padding).
std::string_view XLSTemplateDocSummaryStream();
/// The built-in empty workbook as a compound file.
std::string XLSTemplateFile();

/// Clears the container's model, reads the built-in empty workbook into it and marks every XF read as a
/// default of the style sheet.
void LoadXLSTemplate(TBIFF5& container);

}  // namespace lds
