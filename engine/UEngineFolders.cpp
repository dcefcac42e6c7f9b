// User folders.
#include "engine/UEngineFolders.h"

#include <cstdlib>
#include <filesystem>

namespace lds {

namespace {
// Works out the user's folders from environment variables, where an empty value counts as unset,
// and creates subfolders on request.
std::string HomeFolder() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/tmp";
}
}  // namespace

std::string EngineDocumentsFolder() {
  const char* d = std::getenv("XDG_DOCUMENTS_DIR");
  if (d && *d) return d;
  return HomeFolder() + "/Documents";
}

std::string EngineAppDataFolder() {
  const char* d = std::getenv("XDG_CONFIG_HOME");
  if (d && *d) return d;
  return HomeFolder() + "/.config";
}

std::string EngineSubFolder(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  std::error_code ec;
  // With an error code a file system failure does not throw, and the path is returned even so.
  std::filesystem::create_directories(path, ec);
  return path;
}

}  // namespace lds
