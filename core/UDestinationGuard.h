// Guards a destination against a second run: the lock file beside it, who holds that lock, and what
// runs that are gone left beside it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/SysUtils.h"
#include "core/UProcessMark.h"

namespace lds {

/// The destination is being written by another run, or its lock is one no run of ours made or can
/// judge: this run does not write it (TDestinationGuard::Take).
class EFileLocked : public EInOutError {
public:
  using EInOutError::EInOutError;
  const char* ClassName() const override { return "EFileLocked"; }
};

/// Who holds a lock file.
enum class TLockHolderKind {
  None,      ///< nobody: empty (its run let go and could not remove it)
  NotALock,  ///< content that names no process: a file of someone's, no lock of ours
  Gone,      ///< a run whose process has ended (or whose id another process got later)
  Live,      ///< a run that may still write: alive on this machine, of another machine, or not to be read
};

struct TLockHolder {
  TLockHolderKind Kind = TLockHolderKind::None;
  std::optional<TProcessMark> Mark;  ///< the process the lock names, when it names one
};

/// The one reader of a lock's holder, from the lock file open at `fd`. With `flockTaken` this
/// process holds the lock's flock, so a mark of this process is of a run of it that let go.
TLockHolder ReadLockHolder(int fd, bool flockTaken);

/// Called before the folder's cleaning removes each name a gone run left (tests only).
extern void (*LeftoverRemovalSeam)(const std::string& name);

/// The lock of one destination (".<name>.lock" beside the file written), held from Take to LetGo.
/// Every name it makes is created with O_EXCL and every existing one opened with O_NOFOLLOW: a link,
/// a file of several names, one that is no regular file or one whose content is no holder's mark (a
/// person's own file) is refused naming it, and nothing it leads to is read, written or emptied.
class TDestinationGuard {
public:
  TDestinationGuard() = default;
  ~TDestinationGuard() { LetGo(); }
  /// A copy (of a writer) holds nothing: the lock stays with the guard that took it.
  TDestinationGuard(const TDestinationGuard&) {}
  TDestinationGuard& operator=(const TDestinationGuard&) { return *this; }

  /// Takes the lock of `writtenFile` (the file the run writes, links followed); `shownName` names the
  /// destination in messages; `makeFolder` runs once when the lock's folder is missing. Raises
  /// EFileLocked when a run that is not gone holds it or the lock is no run's of ours, EInOutError when
  /// it cannot be made. Once taken, removes what runs that are gone left beside it and in its folder
  /// (the folder once in a TDestinationLockRun, and again after a lock there was refused).
  void Take(const std::string& writtenFile, const std::string& shownName, const std::function<void()>& makeFolder = {});
  /// Removes the lock (emptied first); with `keepForRun`, within a TDestinationLockRun it waits for the
  /// run's next destination instead (up to `keepUpTo` such locks wait at once, for a group of files
  /// that let go together). Where the folder takes no removal it stays, empty (LockLeft).
  void LetGo(bool keepForRun = false, size_t keepUpTo = 1) noexcept;
  /// The held lock, moved to a guard of its own (a finished file waiting to go into place keeps it);
  /// this guard then holds nothing.
  std::unique_ptr<TDestinationGuard> HandOver();
  bool Held() const { return Fd >= 0; }
  /// The lock file the last LetGo could not remove; empty otherwise.
  const std::string& LockLeft() const { return Left; }
  void ForgetLockLeft() { Left.clear(); }

private:
  /// A replace of the file left a name beside it (TakeLeftBeside).
  bool LeftBeside() const noexcept;

  int Fd = -1;
  std::string Name;
  std::string Left;
};

/// While one lives on this thread (a run of items), the lock of a finished destination is not
/// removed but renamed to a name of the run's own (`.lodestrand-run-<pid>-<thread>.lock`), so the
/// finished file is free at once: the next destination's lock is that file renamed again, which
/// needs no new file, no removal and no new process id in it. A rename never replaces another run's
/// lock; when it cannot be made, the kept lock is removed and the next one taken afresh. The kept
/// lock is removed with the object (the run's end) and on this thread nothing else holds it meanwhile.
class TDestinationLockRun {
public:
  TDestinationLockRun();
  ~TDestinationLockRun();
  TDestinationLockRun(const TDestinationLockRun&) = delete;
  TDestinationLockRun& operator=(const TDestinationLockRun&) = delete;
};

}  // namespace lds
