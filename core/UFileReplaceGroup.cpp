// Many files put in place as one group.
#include "core/UFileReplaceGroup.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

namespace lds {

namespace {

// Syncs from several threads at once meet in one commit of the file system's journal; one after the
// other, each waits for a commit of its own.
constexpr size_t kSyncThreads = 16;

void Tell(const TFileReplaceGroup::TPlaced& placed, bool inPlace, const std::string& note) noexcept {
  if (!placed) return;
  try {
    placed(inPlace, note);
  } catch (...) {
    // a member's own bookkeeping never stops the others
  }
}

}  // namespace

TFileReplaceGroup::~TFileReplaceGroup() { Discard(); }

void TFileReplaceGroup::Add(std::shared_ptr<TFileReplace> replace, std::string backupName, TPlaced placed) {
  Members.push_back({std::move(replace), std::move(backupName), std::move(placed), false, {}});
}

bool TFileReplaceGroup::Holds(const std::string& fileName) const {
  const std::string target = ResolveFileLink(fileName);
  return std::any_of(Members.begin(), Members.end(),
                     [&](const TMember& m) { return m.Replace && m.Replace->FileName() == target; });
}

void TFileReplaceGroup::Commit() {
  std::vector<TMember> members = std::move(Members);
  Members.clear();
  // Every file's data on the disk before any name changes.
  std::atomic<size_t> next{0};
  auto sync = [&] {
    for (size_t i; (i = next++) < members.size();) {
      try {
        members[i].Replace->SyncData();
      } catch (const std::exception& e) {
        members[i].Failed = true;
        members[i].Note = e.what();
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (size_t t = 1; t < std::min(members.size(), kSyncThreads); ++t) threads.emplace_back(sync);
    sync();
  }
  // The renames in the order the files came, each folder synced once after its last.
  std::map<std::string, std::vector<size_t>> folders;
  for (size_t i = 0; i < members.size(); ++i) {
    TMember& m = members[i];
    if (m.Failed) continue;
    try {
      m.Replace->FolderSyncLeft = true;
      m.Replace->Commit(m.BackupName);
      folders[ExtractFileDir(m.Replace->FileName())].push_back(i);
    } catch (const std::exception& e) {
      m.Failed = true;
      m.Note = e.what();
    }
  }
  for (const auto& [folder, placed] : folders) {
    if (int err = SyncFolder(folder)) {
      for (size_t i : placed) {
        members[i].Replace->NoteFolderSync(err);
        members[i].Note = members[i].Replace->FolderSyncFailed();
      }
    }
  }
  for (TMember& m : members) Tell(m.Placed, !m.Failed, m.Note);
}

void TFileReplaceGroup::Discard() noexcept {
  std::vector<TMember> members = std::move(Members);
  Members.clear();
  for (TMember& m : members) {
    if (m.Replace) m.Replace->Discard();
    Tell(m.Placed, false, "\"" + (m.Replace ? m.Replace->FileName() : std::string()) + "\" was not put in place");
  }
}

}  // namespace lds
