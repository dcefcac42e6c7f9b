// Registers the temporary HOME for every test of this executable.
#include "TempHome.h"

namespace {
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new lds::testing::TempHomeEnvironment);
}
