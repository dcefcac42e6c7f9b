// The failure of a run that finds its destination locked by another run: the core guard's.
#pragma once

#include "core/UDestinationGuard.h"
