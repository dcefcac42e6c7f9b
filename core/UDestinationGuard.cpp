// Destination locks: taking, keeping for a run's next file, letting go, and cleaning what gone runs left.
#include "core/UDestinationGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "core/UFileUtils.h"

namespace lds {

namespace {

namespace fs = std::filesystem;

// Why a run does not take a destination's lock; the one place the refusals are worded.
enum class TRefusal {
  HeldByFlock,  // a run holds the lock's flock
  LiveByMark,   // no flock, but the mark names a run that may still write (another machine's)
  SymbolicLink,
  NotRegular,
  SeveralNames,  // a hard link to some file
  Unreadable,    // another user's lock this user cannot open
  NotRemovable,  // a gone run's lock of another user that this user may not remove
  NotALock,      // a regular file whose content is no holder's mark: someone's own file
};

std::string ProcessText(const TLockHolder& holder) {
  if (!holder.Mark) return {};
  return "process " + std::to_string(holder.Mark->Pid) +
         (holder.Mark->OfAnotherHost() && !holder.Mark->Host.empty() ? " on " + holder.Mark->Host : "");
}

[[noreturn]] void Refuse(TRefusal why, const std::string& file, const std::string& lock, const TLockHolder& holder = {},
                         const std::string& detail = {}) {
  const std::string rm = "(rm \"" + lock + "\")";
  const std::string process = ProcessText(holder);
  const std::string notOurs = "The lock file \"" + lock + "\" of \"" + file + "\" is ";
  const std::string untouched = ", which no run makes; this run does not write \"" + file +
                                "\" and touches nothing it leads to. Remove it " + rm + " and run again";
  switch (why) {
    case TRefusal::HeldByFlock:
      throw EFileLocked("The file \"" + file + "\" is being written by another run" +
                        (process.empty() ? "" : " (" + process + ")") + "; this run does not write it");
    case TRefusal::LiveByMark:
      throw EFileLocked("The file \"" + file + "\" is being written by another run (" + process +
                        "), as its lock file \"" + lock +
                        "\" says; this run does not write it. When that run is surely gone, remove the lock file " +
                        rm + " and run again");
    case TRefusal::SymbolicLink: throw EFileLocked(notOurs + "a symbolic link" + untouched);
    case TRefusal::NotALock:
      throw EFileLocked("The lock file \"" + lock + "\" of \"" + file +
                        "\" is a file that names no run, which no run of this program writes; this run does not "
                        "write \"" +
                        file + "\" and leaves that file as it is. Move it elsewhere and run again");
    case TRefusal::NotRegular: throw EFileLocked(notOurs + "not a regular file" + untouched);
    case TRefusal::SeveralNames: throw EFileLocked(notOurs + "another name of a file (" + detail + ")" + untouched);
    case TRefusal::Unreadable:
      throw EFileLocked("The lock file \"" + lock + "\" of \"" + file + "\" belongs to \"" + detail +
                        "\", and this user (\"" + UserNameOf(::geteuid()) +
                        "\") may not read it, so whether its run is gone cannot be told; this run does not write \"" +
                        file + "\". When that run is surely gone, \"" + detail +
                        "\" or an administrator can remove the lock file " + rm);
    case TRefusal::NotRemovable:
      throw EFileLocked("The lock file \"" + lock + "\" of \"" + file + "\" was left by a run that is gone" +
                        (process.empty() ? "" : " (" + process + ")") + ", but it belongs to \"" + detail +
                        "\" and this user (\"" + UserNameOf(::geteuid()) +
                        "\") may not remove it from its folder; this run does not write \"" + file + "\". \"" + detail +
                        "\" or an administrator can remove the lock file " + rm);
  }
  throw EFileLocked("The file \"" + file + "\" is locked");
}

// A lock file open at `fd` is a file of ours to use: a regular file of one name. Refuses otherwise.
void CheckLockFile(int fd, const std::string& file, const std::string& lock) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    Refuse(TRefusal::NotRegular, file, lock);
  }
  if (st.st_nlink > 1) {
    ::close(fd);
    Refuse(TRefusal::SeveralNames, file, lock, {}, "it has " + std::to_string(st.st_nlink) + " names");
  }
}

// Why an existing lock name could not be opened: a link or no regular file is refused; else nothing.
void RefuseWhatIsNoLockFile(int err, const std::string& file, const std::string& lock) {
  if (err == ELOOP) Refuse(TRefusal::SymbolicLink, file, lock);
  struct stat st {};
  if (::lstat(lock.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) Refuse(TRefusal::SymbolicLink, file, lock);
  if (!S_ISREG(st.st_mode)) Refuse(TRefusal::NotRegular, file, lock);
}

// The descriptor still names the lock file (not removed or replaced since it was opened).
bool StillNamed(int fd, const std::string& name) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// False when the name stays (a folder that takes no removal); the lock is then empty, which tells
// the next run that its holder let go.
bool RemoveLock(int fd, const std::string& name) noexcept {
  // Emptied first: freeing a removed file that still holds unwritten data waits for the
  // file system's journal, milliseconds per file on a busy disk.
  (void)!::ftruncate(fd, 0);
  bool removed = ::unlink(name.c_str()) == 0 || errno == ENOENT;
  ::close(fd);
  return removed;
}

// The lock a run keeps between its destinations (TDestinationLockRun).
struct TKeptLock {
  int Runs = 0;
  int Fd = -1;
  std::string Name;
  /// More of them, kept when a group of files lets its locks go at once, each under a name of its
  /// own, so the next group's files need no new lock files either.
  std::vector<std::pair<int, std::string>> More;
  size_t Named = 0;
  /// The folders the run has cleaned of what gone runs left: once each is enough, as a run of many
  /// files into a folder of many would otherwise read the whole folder for every file.
  std::set<std::string> Cleaned;
};
thread_local TKeptLock keptLock;
// The locks this thread holds that wait under a name (kept for the run, or handed over with a file
// that waits to go into place): the folder's cleaning passes them by without opening them.
thread_local std::set<std::string> ownLocks;

constexpr std::string_view kRunLockPrefix = ".lodestrand-run-";

std::string RunLockName(const std::string& lockName, size_t more = 0) {
  fs::path dir = fs::path(lockName).parent_path();
  return (dir / (std::string(kRunLockPrefix) + std::to_string(ThisProcessId()) + "-" + std::to_string(ThisThreadId()) +
                 (more ? "-" + std::to_string(more) : std::string()) + ".lock"))
      .string();
}

// Opens and locks a lock file of the folder whose run is gone; -1 when a run may hold it, it went
// meanwhile, or it is no lock file of ours. Its holder is read before its flock is asked for, so a
// live run's lock is never held by the cleaner, not even for a moment.
int TakeGoneLock(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  const auto kind = [fd] { return ReadLockHolder(fd, false).Kind; };
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      (kind() != TLockHolderKind::Gone && kind() != TLockHolderKind::None)) {
    ::close(fd);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path.string())) {
    const TLockHolderKind held = ReadLockHolder(fd, true).Kind;
    if (held == TLockHolderKind::Gone || held == TLockHolderKind::None) return fd;
  }
  ::close(fd);
  return -1;
}

// What runs that are gone left in the folder: a killed run's waiting lock, and the temporary files
// beside the lock of a file that no live run writes (a run killed while it wrote, or one that could
// not remove them from a folder made read-only), with that lock. Temporary files without a lock of
// their name stay: they are no writer's of ours that could be asked.
void RemoveLeftoversInFolder(const std::string& lockName) noexcept {
  fs::path dir = fs::path(lockName).parent_path();
  const std::string own = fs::path(lockName).filename().string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == own || !name.starts_with(".") || !name.ends_with(".lock") || name.size() <= 6) continue;
    if (ownLocks.count((dir / name).string())) continue;
    const bool runLock = name.starts_with(kRunLockPrefix);
    const std::string file = (dir / name.substr(1, name.size() - 6)).string();
    try {
      if (!runLock && TFileReplace::Leftovers(file).empty()) continue;
    } catch (...) {
      continue;
    }
    int fd = TakeGoneLock(entry.path());
    if (fd < 0) continue;
    // The lock is held only while the names are read and it goes: a run starting on that file
    // meanwhile waits for a moment, not for the removals, and makes none of those names.
    std::vector<std::string> left;
    try {
      if (!runLock) left = TFileReplace::Leftovers(file);
    } catch (...) {
    }
    RemoveLock(fd, entry.path().string());
    for (const std::string& gone : left) {
      if (LeftoverRemovalSeam) LeftoverRemovalSeam(gone);
      ::unlink(gone.c_str());
    }
  }
}

// RemoveLeftoversInFolder, once in a run (TDestinationLockRun) for each folder; without one, each time.
void CleanFolderOnce(const std::string& lockName) noexcept {
  if (keptLock.Runs > 0) {
    try {
      if (!keptLock.Cleaned.insert(fs::path(lockName).parent_path().string()).second) return;
    } catch (...) {
      // no room to note it: cleaned again the next time
    }
  }
  RemoveLeftoversInFolder(lockName);
}

// A lock this run could not take is another run's (or a name no run makes): once that run is gone,
// what it left may lie in the folder, cleaned as it was. The run's next lock made afresh there
// cleans it again.
class TCleanAgainWhenRefused {
public:
  explicit TCleanAgainWhenRefused(const std::string& lockName) : LockName(lockName) {}
  ~TCleanAgainWhenRefused() {
    if (std::uncaught_exceptions() <= Failing) return;
    try {
      keptLock.Cleaned.erase(fs::path(LockName).parent_path().string());
    } catch (...) {
    }
  }
  TCleanAgainWhenRefused(const TCleanAgainWhenRefused&) = delete;
  TCleanAgainWhenRefused& operator=(const TCleanAgainWhenRefused&) = delete;

private:
  const std::string& LockName;
  const int Failing = std::uncaught_exceptions();
};

void RemoveKeptLock() noexcept {
  if (keptLock.Fd >= 0) {
    ownLocks.erase(keptLock.Name);
    RemoveLock(keptLock.Fd, keptLock.Name);
  }
  keptLock.Fd = -1;
  keptLock.Name.clear();
  for (auto& [fd, name] : keptLock.More) {
    ownLocks.erase(name);
    RemoveLock(fd, name);
  }
  keptLock.More.clear();
}

void Pause(long nanoseconds) {
  struct timespec pause = {0, nanoseconds};
  ::nanosleep(&pause, nullptr);
}

// How long a starting run waits for a flock whose holder names no live run: another run's cleaner
// looking at the lock, or a run that has just made it and not yet written its mark.
constexpr int kGoneHolderWaits = 400;
constexpr long kGoneHolderPauseNs = 5 * 1000 * 1000;

// The process that holds the flock of the file open at `fd` (the system's table of locks), when
// its mark names another: a run cleaning what a gone run left, or one that has not written its mark yet.
std::optional<TProcessMark> FlockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return std::nullopt;
  char line[256];
  std::optional<TProcessMark> holder;
  while (!holder && std::fgets(line, sizeof line, locks)) {
    char kind[16] = {}, mode[16] = {}, access[16] = {};
    long long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*[^:]: %15s %15s %15s %lld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &inode) ==
            7 &&
        std::strcmp(kind, "FLOCK") == 0 && pid > 0 && inode == st.st_ino && major == ::major(st.st_dev) &&
        minor == ::minor(st.st_dev))
      holder = TProcessMark::Of(static_cast<pid_t>(pid));
  }
  std::fclose(locks);
  return holder;
}

}  // namespace

void (*LeftoverRemovalSeam)(const std::string&) = nullptr;

TLockHolder ReadLockHolder(int fd, bool flockTaken) {
  TLockHolder holder;
  char text[512] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  struct stat st {};
  if (n < 0 || ::fstat(fd, &st) != 0) {
    holder.Kind = TLockHolderKind::Live;  // what cannot be read may be a run's
    return holder;
  }
  // A run empties its lock before it removes it, so an empty one is of a run that let go and could
  // not remove it (a folder made read-only); content that names no process is no run's.
  holder.Mark = TProcessMark::Parse(std::string_view(text, static_cast<size_t>(n)));
  if (!holder.Mark) {
    if (n > 0) holder.Kind = TLockHolderKind::NotALock;
    return holder;
  }
  // A run of this process that holds the lock holds its flock too.
  const bool ofThisProcess = !holder.Mark->OfAnotherHost() && holder.Mark->Pid == ThisProcessId();
  if (ofThisProcess)
    holder.Kind = flockTaken ? TLockHolderKind::Gone : TLockHolderKind::Live;
  else
    holder.Kind = ProcessEnded(*holder.Mark, st.st_mtim) ? TLockHolderKind::Gone : TLockHolderKind::Live;
  return holder;
}

void TDestinationGuard::Take(const std::string& writtenFile, const std::string& shownName,
                             const std::function<void()>& makeFolder) {
  LetGo();
  Left.clear();
  fs::path target(writtenFile);
  const std::string name = (target.parent_path() / ("." + target.filename().string() + ".lock")).string();
  if (keptLock.Fd < 0 && !keptLock.More.empty()) {
    std::tie(keptLock.Fd, keptLock.Name) = std::move(keptLock.More.back());
    keptLock.More.pop_back();
  }
  if (keptLock.Fd >= 0) {
    // The run's lock, waiting under its own name, becomes this one, unless a lock of this name exists:
    // the rename takes the name only when it is free, so it never takes another run's lock away.
    int fd = keptLock.Fd;
    std::string kept = std::move(keptLock.Name);
    keptLock.Fd = -1;
    keptLock.Name.clear();
    ownLocks.erase(kept);
    if (::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      Fd = fd;
      Name = name;
      return;
    }
    RemoveLock(fd, kept);
  }
  const TCleanAgainWhenRefused cleanAgain(name);
  bool madeFolder = false, replacedGone = false;
  int waits = 0;
  // The lock file is removed by its holder; a file taken away between open and lock is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A lock this run makes had no holder before it: no run's files wait for it.
    bool created = false, readOnly = false;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // made by another run meanwhile (or a link planted)
      if (fd < 0 && errno == ENOENT && !madeFolder && makeFolder) {
        // The folder is made when missing; one that exists costs nothing here.
        madeFolder = true;
        makeFolder();
        --attempt;
        continue;
      }
    } else if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      // Another user's lock: its mark is readable, and its flock can be had through a reading descriptor.
      const int err = errno;
      RefuseWhatIsNoLockFile(err, shownName, name);
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;
      if (fd < 0) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0) Refuse(TRefusal::Unreadable, shownName, name, {}, UserNameOf(st.st_uid));
        errno = err;
      }
      readOnly = fd >= 0;
    }
    if (fd < 0) {
      const int err = errno;
      RefuseWhatIsNoLockFile(err, shownName, name);
      throw EInOutError("Cannot create the lock file \"" + name + "\". " + std::strerror(err));
    }
    CheckLockFile(fd, shownName, name);
    if (created) (void)::fchmod(fd, 0644);  // its mark is readable by every user who shares the folder
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      TLockHolder holder = ReadLockHolder(fd, false);
      ::close(fd);
      if (err != EWOULDBLOCK) throw EInOutError("Cannot lock the file \"" + name + "\". " + std::strerror(err));
      if (holder.Kind == TLockHolderKind::Live) Refuse(TRefusal::HeldByFlock, shownName, name, holder);
      if (++waits > kGoneHolderWaits) {
        // The mark names no run that holds it: the words name the process that does.
        TLockHolder real;
        if (int again = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); again >= 0) {
          real.Mark = FlockHolder(again);
          ::close(again);
        }
        Refuse(TRefusal::HeldByFlock, shownName, name, real);
      }
      // Held for a moment by no run that writes: another run's cleaner, or a run about to write its mark.
      Pause(kGoneHolderPauseNs);
      --attempt;
      continue;
    }
    if (!StillNamed(fd, name)) {
      ::close(fd);
      continue;
    }
    // No flock is held, but the lock may still be a run's: one on another machine, whose flocks a
    // shared folder need not carry, or a live process of this one. Only a run that is gone lets go.
    TLockHolder holder;
    if (!created) holder = ReadLockHolder(fd, true);
    if (holder.Kind == TLockHolderKind::Live) {
      ::close(fd);
      Refuse(TRefusal::LiveByMark, shownName, name, holder);
    }
    if (holder.Kind == TLockHolderKind::NotALock) {
      ::close(fd);
      Refuse(TRefusal::NotALock, shownName, name);
    }
    if (readOnly) {
      // A gone run's lock this user cannot write: replaced by a new one where the folder allows.
      struct stat st {};
      (void)::fstat(fd, &st);
      if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        ::close(fd);
        Refuse(TRefusal::NotRemovable, shownName, name, holder, UserNameOf(st.st_uid));
      }
      ::close(fd);
      replacedGone = true;
      continue;
    }
    // A run killed while it wrote (SIGKILL, a power cut) leaves its hidden temporary files beside
    // the destination, and one in a folder made read-only meanwhile its emptied lock too; once that
    // run is gone, they go. The lock names its process with the process's start, so a process that
    // got the id later is told apart; a live holder's files are never touched.
    // The mark first: a run starting on the file meanwhile is told this run holds it.
    std::string mark = TProcessMark::Current().Text() + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, mark.data(), mark.size(), 0);
    Fd = fd;
    Name = name;
    if (!created || replacedGone) TFileReplace::RemoveLeftovers(writtenFile);
    CleanFolderOnce(name);
    return;
  }
  throw EInOutError("Cannot lock the file \"" + name + "\": it keeps being replaced");
}

void TDestinationGuard::LetGo(bool keepForRun, size_t keepUpTo) noexcept {
  if (Fd < 0) return;
  ownLocks.erase(Name);
  if (LeftBeside()) {
    // A name its replace could not remove stays beside the file: the lock stays too, emptied, and
    // the next run in the folder removes both.
    (void)!::ftruncate(Fd, 0);
    ::close(Fd);
    Fd = -1;
    Name.clear();
    return;
  }
  const bool first = keptLock.Fd < 0;
  std::string waiting;
  if (keepForRun && keptLock.Runs > 0 && (first || keptLock.More.size() + 1 < keepUpTo) &&
      ::renameat2(AT_FDCWD, Name.c_str(), AT_FDCWD, (waiting = RunLockName(Name, first ? 0 : ++keptLock.Named)).c_str(),
                  RENAME_NOREPLACE) == 0) {
    ownLocks.insert(waiting);
    if (first) {
      keptLock.Fd = Fd;
      keptLock.Name = std::move(waiting);
    } else {
      keptLock.More.emplace_back(Fd, std::move(waiting));
    }
  } else if (!RemoveLock(Fd, Name)) {
    Left = Name;
  }
  Fd = -1;
  Name.clear();
}

bool TDestinationGuard::LeftBeside() const noexcept {
  try {
    const fs::path lock(Name);
    const std::string name = lock.filename().string();
    if (!name.starts_with(".") || !name.ends_with(".lock") || name.size() <= 6) return false;
    return TakeLeftBeside((lock.parent_path() / name.substr(1, name.size() - 6)).string());
  } catch (...) {
    return false;
  }
}

std::unique_ptr<TDestinationGuard> TDestinationGuard::HandOver() {
  auto other = std::make_unique<TDestinationGuard>();
  other->Fd = Fd;
  other->Name = std::move(Name);
  if (other->Fd >= 0) ownLocks.insert(other->Name);
  Fd = -1;
  Name.clear();
  return other;
}

TDestinationLockRun::TDestinationLockRun() { ++keptLock.Runs; }

TDestinationLockRun::~TDestinationLockRun() {
  if (--keptLock.Runs > 0) return;
  RemoveKeptLock();
  keptLock.Cleaned.clear();
}

}  // namespace lds
