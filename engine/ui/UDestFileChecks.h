// What Next checks before a run could fail on its destination: nothing is created by asking.
#pragma once

#include <string>

namespace lds {

/// Why a run could not create the file (date markers expanded): empty when it can.
std::string CheckDestFileCreatable(const std::string& fileName);
/// Why a run could not write into the folder (created when missing): empty when it can.
std::string CheckDestFolderCreatable(const std::string& folder);

}  // namespace lds
