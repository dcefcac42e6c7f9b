// The collection names of the item map of a many-to-many run.
#pragma once

#include <string>

#include "engine/UItemMapOptions.h"

namespace lds {

class TMongoCollectionItemMapSourceColumnOptions : public TItemMapSourceColumnOptions {
public:
  const char* ClassName() const override { return "TMongoCollectionItemMapSourceColumnOptions"; }

  /// "Collections": the item names of the map's rows as comma text.
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  /// Rebuilds the map's rows from "Collections".
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
};

}  // namespace lds
