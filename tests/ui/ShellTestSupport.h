// Test equipment of the command-line tests: runs the program and reads its logs.
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"

namespace lds::test {

/// Runs build/bin/lodestrand with the arguments in the folder, without a display; the exit status.
int RunLodestrand(const std::vector<std::string>& args, const std::string& folder);
/// The texts of the log lines, without their time stamps ("[error]\t" and the like kept).
std::vector<std::string> LogTexts(const std::string& path);

}  // namespace lds::test
