// The file settings of a session kind.
#pragma once

#include <string>

namespace lds {

struct TSessionFileSetting {
  std::string RegSubKey;  ///< registry subkey of the kind's recently-used list
  std::string Filter;     ///< open and save dialog filter
  std::string Extension;  ///< without its "."
  std::string Category;   ///< the INI section of the kind's session files
};

}  // namespace lds
