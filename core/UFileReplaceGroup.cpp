// Many files put in place as one group.
#include "core/UFileReplaceGroup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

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

// What the group holds and the threads that put it in place: the sync threads take the oldest group
// begun and not yet in place, sync its files' data, one at a time each, and the one that syncs the
// last file renames them all in order and syncs their folders; the timer begins the waiting files
// once the first has waited long enough. They live as long as the group, so a run of many groups
// starts its threads once.
class TFileReplaceGroup::TCommitter {
public:
  explicit TCommitter(int64_t waitMs) : WaitMs(waitMs) {
    if (WaitMs > 0) Timer = std::thread([this] { Time(); });
  }
  TCommitter(const TCommitter&) = delete;
  TCommitter& operator=(const TCommitter&) = delete;
  ~TCommitter() {
    {
      std::unique_lock<std::mutex> lock(Lock);
      Done.wait(lock, [this] { return AllPlaced(); });
      Quit = true;
    }
    Wake.notify_all();
    Tick.notify_all();
    if (Timer.joinable()) Timer.join();
    for (std::thread& t : Threads) t.join();
  }

  void Add(TMember member) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Waiting.empty()) FirstCame = std::chrono::steady_clock::now();
      Waiting.push_back(std::move(member));
    }
    Tick.notify_all();
  }

  size_t Count() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Waiting.size();
  }

  size_t Held() const {
    std::lock_guard<std::mutex> guard(Lock);
    size_t held = Waiting.size();
    for (const TBatch& b : Batches) held += b.Members.size();
    return held;
  }

  bool Holds(const std::string& fileName) const {
    std::lock_guard<std::mutex> guard(Lock);
    auto is = [&](const TMember& m) { return m.Replace && m.Replace->FileName() == fileName; };
    if (std::any_of(Waiting.begin(), Waiting.end(), is)) return true;
    for (const TBatch& b : Batches)
      if (std::any_of(b.Members.begin(), b.Members.end(), is)) return true;
    return false;
  }

  void Begin() {
    std::lock_guard<std::mutex> guard(Lock);
    BeginLocked();
  }

  /// The groups in place by now (all of them, waiting for those begun, with `wait`), taken in order.
  std::vector<TMember> TakePlaced(bool wait) {
    std::unique_lock<std::mutex> lock(Lock);
    if (wait) Done.wait(lock, [this] { return AllPlaced(); });
    std::vector<TMember> placed;
    while (!Batches.empty() && Batches.front().Placed) {
      for (TMember& m : Batches.front().Members) placed.push_back(std::move(m));
      Batches.pop_front();
    }
    return placed;
  }

  std::vector<TMember> TakeWaiting() {
    std::lock_guard<std::mutex> guard(Lock);
    return std::exchange(Waiting, {});
  }

private:
  struct TBatch {
    std::vector<TMember> Members;
    size_t Next = 0;  ///< the next member to sync
    size_t Synced = 0;
    bool Placed = false;
  };

  bool AllPlaced() const {
    return std::all_of(Batches.begin(), Batches.end(), [](const TBatch& b) { return b.Placed; });
  }

  void BeginLocked() {
    if (Waiting.empty()) return;
    Batches.push_back({std::exchange(Waiting, {}), 0, 0, false});
    while (Threads.size() < std::min(Batches.back().Members.size(), kSyncThreads))
      Threads.emplace_back([this] { Work(); });
    Wake.notify_all();
  }

  // The oldest group begun that is not in place; null when none. Deque elements stay where they are
  // while others are added behind them or taken from the front, so it is worked on without the lock.
  TBatch* Current() {
    for (TBatch& b : Batches)
      if (!b.Placed) return &b;
    return nullptr;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Wake.wait(lock, [this] {
        TBatch* b = Current();
        return Quit || (b && b->Next < b->Members.size());
      });
      if (Quit) return;
      TBatch& batch = *Current();
      const size_t i = batch.Next++;
      lock.unlock();
      SyncData(batch.Members[i]);
      lock.lock();
      if (++batch.Synced == batch.Members.size()) {
        lock.unlock();
        PutInPlace(batch.Members);
        lock.lock();
        batch.Placed = true;
        Done.notify_all();
        // The next group begun may wait for its turn.
        Wake.notify_all();
      }
    }
  }

  void Time() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Tick.wait(lock, [this] { return Quit || !Waiting.empty(); });
      if (Quit) return;
      const auto due = FirstCame + std::chrono::milliseconds(WaitMs);
      if (std::chrono::steady_clock::now() >= due)
        BeginLocked();
      else
        Tick.wait_until(lock, due);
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
      const int err = SyncFolder(folder);
      for (size_t i : placed) {
        if (err) members[i].Replace->NoteFolderSync(err);
        // What was not sure of a file in place: its folder's sync, or an older backup's spare name left.
        members[i].Note = members[i].Replace->FolderSyncFailed();
      }
    }
  }

  const int64_t WaitMs;
  mutable std::mutex Lock;
  std::condition_variable Wake, Done, Tick;
  std::vector<TMember> Waiting;
  std::chrono::steady_clock::time_point FirstCame;  ///< when the first waiting file came
  std::deque<TBatch> Batches;                       ///< begun, until heard
  bool Quit = false;
  std::vector<std::thread> Threads;
  std::thread Timer;
};

TFileReplaceGroup::TFileReplaceGroup(int64_t waitMs) : Committer(std::make_unique<TCommitter>(waitMs)) {}

TFileReplaceGroup::~TFileReplaceGroup() {
  Discard();
  Committer.reset();
}

void TFileReplaceGroup::Add(std::shared_ptr<TFileReplace> replace, std::string backupName, TPlaced placed) {
  Committer->Add({std::move(replace), std::move(backupName), std::move(placed), false, {}});
}

size_t TFileReplaceGroup::Count() const { return Committer->Count(); }

size_t TFileReplaceGroup::Held() const { return Committer->Held(); }

bool TFileReplaceGroup::Holds(const std::string& fileName) const { return Committer->Holds(fileName); }

void TFileReplaceGroup::Begin() { Committer->Begin(); }

void TFileReplaceGroup::Hear() {
  for (TMember& m : Committer->TakePlaced(false)) Tell(m.Placed, !m.Failed, m.Note);
}

void TFileReplaceGroup::Finish() {
  for (TMember& m : Committer->TakePlaced(true)) Tell(m.Placed, !m.Failed, m.Note);
}

void TFileReplaceGroup::Commit() {
  Begin();
  Finish();
}

void TFileReplaceGroup::Discard() noexcept {
  // Taken first, so that the timer begins none of them meanwhile.
  std::vector<TMember> members = Committer->TakeWaiting();
  Finish();
  for (TMember& m : members) {
    if (m.Replace) m.Replace->Discard();
    Tell(m.Placed, false, "\"" + (m.Replace ? m.Replace->FileName() : std::string()) + "\" was not put in place");
  }
}

}  // namespace lds
