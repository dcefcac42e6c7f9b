// Registers the temporary HOME for every test of every test executable.
#include "TempHome.h"

namespace {
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new lds::testing::TempHomeEnvironment);
}
