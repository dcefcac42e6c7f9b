// The user folders the engine writes into.
#pragma once

#include <string>

namespace lds {

/// $XDG_DOCUMENTS_DIR, else ~/Documents.
std::string EngineDocumentsFolder();
/// $XDG_CONFIG_HOME, else ~/.config.
std::string EngineAppDataFolder();
/// Creates `folder/name` when missing and returns it.
std::string EngineSubFolder(const std::string& folder, const std::string& name);

}  // namespace lds
