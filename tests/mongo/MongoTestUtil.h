// Kept for tests that include the test server launcher by its old path.
#pragma once

#include "tests/support/MongoTestUtil.h"
