#include "Shots.h"

namespace lds {

bool ShootDialogs(const QString&) { return true; }

}  // namespace lds
