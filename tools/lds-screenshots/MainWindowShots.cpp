#include "Shots.h"

namespace lds {

bool ShootMainWindow(const QString&) { return true; }

}  // namespace lds
