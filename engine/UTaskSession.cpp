// Session file handling.
#include "engine/UTaskSession.h"

#include <filesystem>
#include <vector>

#include "core/UFileUtils.h"
#include "core/URegistry.h"

namespace lds {

void TTaskSession::SaveToFile(const std::string& fileName) {
  // Without its backup the old file is not touched: the save fails before writing.
  std::string error;
  if (FileExists(fileName) && !CopyFile(fileName, fileName + ".bak", false, &error))
    throw EInOutError("Can not copy the session file \"" + fileName + "\" to \"" + fileName + ".bak\": " + error);
  FileName = fileName;
  AddRecentFile(fileName);
}

void TTaskSession::LoadFromFile(const std::string& fileName) {
  FileName = fileName;
  AddRecentFile(fileName);
}

void TTaskSession::AddRecentFile(const std::string& fileName) const {
  if (RecentFilesKey.empty()) return;
  TRegistry reg;
  if (!reg.OpenKey(RecentFilesKey, true)) return;
  std::vector<std::string> files{fileName};
  for (int i = 0; i < MaxRecentFiles; ++i) {
    std::string name = "File" + std::to_string(i);
    if (!reg.ValueExists(name)) continue;
    std::string f = reg.ReadString(name);
    if (!f.empty() && f != fileName) files.push_back(f);
  }
  for (int i = 0; i < MaxRecentFiles; ++i) {
    std::string name = "File" + std::to_string(i);
    if (static_cast<size_t>(i) < files.size())
      reg.WriteString(name, files[static_cast<size_t>(i)]);
    else if (reg.ValueExists(name))
      reg.DeleteValue(name);
  }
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
