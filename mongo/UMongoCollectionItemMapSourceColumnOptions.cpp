// Item map source column of MongoDB collections.
#include "mongo/UMongoCollectionItemMapSourceColumnOptions.h"

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"

namespace lds {

// Saving writes the map's item names as one comma text under "Collections"; loading splits that
// text with ReadCollectionList, so an entry left empty without quotes raises an error before
// SetItemNames is called at all.
void TMongoCollectionItemMapSourceColumnOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  ini.WriteString(section, "Collections", GetItemNames().CommaText());
}

void TMongoCollectionItemMapSourceColumnOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  SetItemNames(ReadCollectionList(ini.ReadListString(section, "Collections", ""), "Collections"));
}

}  // namespace lds
