// Kept for tests that include the temporary HOME by its old path.
#pragma once

#include "tests/support/TempHome.h"
