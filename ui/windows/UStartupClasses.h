// The one list of the classes the windows create by name.
#pragma once

namespace lds {

/// Calls every Register...Classes() of the window run: the logon dialog, the SQL dialects, the main
/// window and its query window, and the wizard pages with their packages and controllers. The program's
/// start-up calls it once; so do the window tests and the screenshot tool.
void RegisterStartupClasses();

}  // namespace lds
