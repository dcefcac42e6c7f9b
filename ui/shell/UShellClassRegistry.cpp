// Class registry of the session object factory.
#include "ui/shell/UShellClassRegistry.h"

#include "engine/UEngineLog.h"

namespace lds {

// Holds the one table that registering and creating share. As a function-local static it is built
// at first use, so registration from static initialisers works too.
std::map<std::string, TShellClassRegistry::Entry>& TShellClassRegistry::Table() {
  static std::map<std::string, Entry> table;
  return table;
}

void TShellClassRegistry::RaiseClassNotFound(const std::string& qualifiedName) {
  std::string message = "Can not find class type: " + qualifiedName;
  LogGlobalError(message);
  throw Exception(message);
}

}  // namespace lds
