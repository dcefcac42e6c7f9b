// Many files put in place as one group.
#include "core/UFileReplaceGroup.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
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

// The threads that put a begun group in place: they sync the files' data, one at a time each, and
// the one that syncs the last file renames them all in order and syncs their folders. They live as
// long as the group, so a run of many groups starts its threads once.
class TFileReplaceGroup::TCommitter {
public:
  TCommitter() = default;
  TCommitter(const TCommitter&) = delete;
  TCommitter& operator=(const TCommitter&) = delete;
  ~TCommitter() {
    Wait();
    {
      std::lock_guard<std::mutex> guard(Lock);
      Quit = true;
    }
    Wake.notify_all();
    for (std::thread& t : Threads) t.join();
  }

  /// `members` stay untouched by the caller until Wait returns.
  void Start(std::vector<TMember>& members) {
    if (members.empty()) return;
    {
      std::lock_guard<std::mutex> guard(Lock);
      Job = &members;
      Next = 0;
      Synced = 0;
      while (Threads.size() < std::min(members.size(), kSyncThreads)) Threads.emplace_back([this] { Work(); });
    }
    Wake.notify_all();
  }

  bool Busy() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Job != nullptr;
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(Lock);
    Done.wait(lock, [this] { return Job == nullptr; });
  }

private:
  void Work() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Wake.wait(lock, [this] { return Quit || (Job && Next < Job->size()); });
      if (Quit) return;
      std::vector<TMember>& members = *Job;
      const size_t i = Next++;
      lock.unlock();
      SyncData(members[i]);
      lock.lock();
      if (++Synced == members.size()) {
        lock.unlock();
        PutInPlace(members);
        lock.lock();
        Job = nullptr;
        Done.notify_all();
      }
    }
  }

  // Every file's data on the disk before any name changes.
  static void SyncData(TMember& m) noexcept {
    try {
      m.Replace->SyncData();
    } catch (const std::exception& e) {
      m.Failed = true;
      m.Note = e.what();
    } catch (...) {
      m.Failed = true;
      m.Note = "\"" + m.Replace->FileName() + "\" could not be synced";
    }
  }

  // The renames in the order the files came, each folder synced once after its last.
  static void PutInPlace(std::vector<TMember>& members) noexcept {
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
      } catch (...) {
        m.Failed = true;
        m.Note = "\"" + m.Replace->FileName() + "\" could not be put in place";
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
  }

  mutable std::mutex Lock;
  std::condition_variable Wake, Done;
  std::vector<TMember>* Job = nullptr;  ///< the group going into place; null when none
  size_t Next = 0;                      ///< the next member to sync
  size_t Synced = 0;
  bool Quit = false;
  std::vector<std::thread> Threads;
};

TFileReplaceGroup::TFileReplaceGroup() = default;

TFileReplaceGroup::~TFileReplaceGroup() { Discard(); }

void TFileReplaceGroup::Add(std::shared_ptr<TFileReplace> replace, std::string backupName, TPlaced placed) {
  Members.push_back({std::move(replace), std::move(backupName), std::move(placed), false, {}});
}

bool TFileReplaceGroup::Holds(const std::string& fileName) const {
  return std::find(GoingTargets.begin(), GoingTargets.end(), fileName) != GoingTargets.end() ||
         std::any_of(Members.begin(), Members.end(),
                     [&](const TMember& m) { return m.Replace && m.Replace->FileName() == fileName; });
}

void TFileReplaceGroup::Begin() {
  Finish();
  if (Members.empty()) return;
  Going = std::move(Members);
  Members.clear();
  for (const TMember& m : Going)
    if (m.Replace) GoingTargets.push_back(m.Replace->FileName());
  if (!Committer) Committer = std::make_unique<TCommitter>();
  Committer->Start(Going);
}

bool TFileReplaceGroup::Settled() const { return !Committer || !Committer->Busy(); }

void TFileReplaceGroup::Finish() {
  if (Committer) Committer->Wait();
  std::vector<TMember> done = std::move(Going);
  Going.clear();
  GoingTargets.clear();
  for (TMember& m : done) Tell(m.Placed, !m.Failed, m.Note);
}

void TFileReplaceGroup::Commit() {
  Begin();
  Finish();
}

void TFileReplaceGroup::Discard() noexcept {
  Finish();
  std::vector<TMember> members = std::move(Members);
  Members.clear();
  for (TMember& m : members) {
    if (m.Replace) m.Replace->Discard();
    Tell(m.Placed, false, "\"" + (m.Replace ? m.Replace->FileName() : std::string()) + "\" was not put in place");
  }
}

}  // namespace lds
