// Option model base and the type-name routines.
#include "engine/UDataConvertModel.h"

namespace lds {

// Supplies the error CheckedCast raises and the tests on type names, which look for "Set" anywhere
// in the name with letter case counted: "TableSet" names many items of type "Table".
void RaiseInvalidCast(const char* from, const char* to) {
  throw Exception(std::string("Invalid class typecast: ") + from + " to " + to);
}

bool IsSetType(const std::string& typeName) { return typeName.find("Set") != std::string::npos; }

std::string GetSetItemType(const std::string& typeName) {
  size_t p = typeName.find("Set");
  return p == std::string::npos ? std::string() : typeName.substr(0, p);
}

std::string GetSetItemWord(const std::string& typeName) {
  if (typeName == "TableSet") return "tables";
  if (typeName == "MongoCollectionSet") return "collections";
  // Every other name, a single-item one included, counts as files.
  return "files";
}

}  // namespace lds
