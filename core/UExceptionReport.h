// Entry point of the error report; the window layer installs the dialog, until then it does nothing.
#pragma once

#include <functional>
#include <string>

namespace lds {

using TExceptionReportHandler = std::function<void(const std::string& message)>;

/// Opens the error report with the message (nothing happens while no handler is installed).
void ShowExceptionReport(const std::string& message);
/// Installs the routine that shows the report; an empty function restores the no-op.
void SetExceptionReportHandler(TExceptionReportHandler handler);

}  // namespace lds
