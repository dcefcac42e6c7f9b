// Session file handling.
#include "engine/UTaskSession.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/URegistry.h"
#include "engine/UEngineLog.h"

namespace lds {
namespace {

// The logon of a batch run keeps its password in the session file, in any section.
bool HoldsPassword(const std::string& fileName) {
  try {
    TMyIniFile ini(fileName);
    TStringList sections;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i)
      if (!ini.ReadString(sections[i], "Password", "").empty()) return true;
  } catch (const std::exception&) {
    // unreadable as INI: no password can be found in it
  }
  return false;
}

}  // namespace

void TTaskSession::SaveToFile(const std::string& fileName) {
  // The session is written as one text in place of the file, the previous file becoming its ".bak":
  // a failure or a kill mid-save leaves the previous file whole. A file holding a password, and its
  // backup, are readable by the owner only.
  const bool secret = FileExists(fileName) && HoldsPassword(fileName);
  {
    TIniFileSave save(fileName);
    SaveOptions(fileName);
    save.Commit(fileName + ".bak", secret);
  }
  FileName = fileName;
  AddRecentFile(fileName);
}

void TTaskSession::LoadFromFile(const std::string& fileName) {
  FileName = fileName;
  AddRecentFile(fileName);
}

void TTaskSession::AddRecentFile(const std::string& fileName) const {
  if (RecentFilesKey.empty()) return;
  // The list is a convenience: a full disk, a store another process holds or a stop never keeps a
  // session from being loaded, saved or run.
  try {
    TRegistryWaitLimit wait(kRecentFilesWaitMs);
    PutRecentFile(fileName);
  } catch (const std::exception& e) {
    LogGlobalInfo("The recent sessions list was not updated: " + std::string(e.what()));
  }
}

void TTaskSession::PutRecentFile(const std::string& fileName) const {
  TRegistry reg;
  if (!reg.OpenKey(RecentFilesKey, true)) return;
  // A name relative to where a command-line run started opens from nowhere else.
  const std::string full = ExpandFileName(fileName);
  std::vector<std::string> files{full}, held;
  for (int i = 0; i < MaxRecentFiles; ++i) {
    std::string name = "File" + std::to_string(i);
    if (!reg.ValueExists(name)) continue;
    std::string f = reg.ReadString(name);
    held.push_back(f);
    if (!f.empty() && f != full) files.push_back(f);
  }
  // A session run again while it is the first of the list changes nothing: the store is not rewritten.
  if (files.size() > static_cast<size_t>(MaxRecentFiles)) files.resize(static_cast<size_t>(MaxRecentFiles));
  if (held == files) return;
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
