// The replaceable modal runner.
#include "core/ui/UModalForm.h"

#include <QDialog>
#include <utility>

namespace lds {
namespace {

// Keeps one process-wide runner, empty until SetModalRunner fills it; ExecModal calls it in place
// of dialog.exec() while it is set.
TModalRunner& Replacement() {
  static TModalRunner runner;
  return runner;
}

}  // namespace

int ExecModal(QDialog& dialog) {
  if (Replacement()) return Replacement()(dialog);
  return dialog.exec();
}

TModalRunner SetModalRunner(TModalRunner runner) {
  auto old = std::move(Replacement());
  Replacement() = std::move(runner);
  return old;
}

}  // namespace lds
