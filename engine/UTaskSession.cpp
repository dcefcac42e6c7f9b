// Session file handling.
#include "engine/UTaskSession.h"

#include <filesystem>

namespace lds {

void TTaskSession::SaveToFile(const std::string& fileName) {
  FileName = fileName;
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec))
    std::filesystem::copy_file(fileName, fileName + ".bak", std::filesystem::copy_options::overwrite_existing, ec);
}

void TTaskSession::SetFileSetting(const TSessionFileSetting& setting) {
  RecentFilesKey = "Software\\Korvell\\Lodestrand\\" + setting.RegSubKey;
  Filter = setting.Filter;
  Extension = setting.Extension;
  Category = setting.Category;
}

bool TTaskSession::IsModified() const {
  if (FileName.empty()) return true;
  std::unique_ptr<TTaskSession> fresh = CreateNew();
  fresh->LoadFromFile(FileName);
  return !fresh->IsEqual(*this);
}

}  // namespace lds
