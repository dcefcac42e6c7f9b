// Item map source column of MongoDB collections.
#include "mongo/UMongoCollectionItemMapSourceColumnOptions.h"

#include "engine/USessionIni.h"

namespace lds {

void TMongoCollectionItemMapSourceColumnOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSessionIniFile ini(fileName);
  ini.WriteString(section, "Collections", GetItemNames().CommaText());
  ini.UpdateFile();
}

void TMongoCollectionItemMapSourceColumnOptions::LoadFromFile(const std::string& fileName,
                                                              const std::string& section) {
  TSessionIniFile ini(ExpandFileName(fileName));
  TStringList names;
  names.SetCommaText(ini.ReadString(section, "Collections", ""));
  SetItemNames(names);
}

}  // namespace lds
