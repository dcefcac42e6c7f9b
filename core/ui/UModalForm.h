// Shows a dialog modally through one replaceable runner, so tests can fill a dialog and press its
// buttons without blocking.
#pragma once

#include <functional>

class QDialog;

namespace lds {

/// Shows the dialog modally and gives its result code.
using TModalRunner = std::function<int(QDialog& dialog)>;

/// Runs the dialog with the runner in use (QDialog::exec unless replaced).
int ExecModal(QDialog& dialog);
/// Replaces the runner; an empty one restores exec. Returns the previous replacement.
TModalRunner SetModalRunner(TModalRunner runner);

}  // namespace lds
