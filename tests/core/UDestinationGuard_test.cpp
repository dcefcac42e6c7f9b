#include "core/UDestinationGuard.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "TestSupport.h"
#include "core/UFileReplaceSteps.h"
#include "core/UFileUtils.h"

using namespace lds;

namespace {

std::string Bytes(const std::string& file) {
  std::string b;
  EXPECT_TRUE(ReadFileBytes(file, b)) << file;
  return b;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process id no process has now: a child that has ended.
pid_t EndedPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::string MarkText(pid_t pid, const std::string& machine, const std::string& host) {
  TProcessMark mark = TProcessMark::Current();
  mark.Pid = pid;
  mark.StartTicks = pid == ::getpid() ? mark.StartTicks : 12345;
  mark.MachineId = machine;
  mark.Host = host;
  return mark.Text() + "\n";
}

// Runs `work` in a child process of the user nobody; its exit status, or -1 when it could not be made.
int AsNobody(const std::function<int()>& work) {
  struct passwd* pw = ::getpwnam("nobody");
  if (!pw) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(100);
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A name planted where a run makes its lock: nothing it leads to is read, written or emptied, and the
// refusal names it; the planted name stays for its owner to look at.
TEST(TDestinationGuard, ANamePlantedAtTheLockIsRefusedAndWhatItNamesStays) {
  const std::string dir = lds::testing::NewTempFolder("guard-planted");
  const std::string file = dir + "/a.csv", lock = dir + "/.a.csv.lock", precious = dir + "/precious.txt";
  const std::string untouched = ", which no run makes; this run does not write \"" + file +
                                "\" and touches nothing it leads to. Remove it (rm \"" + lock + "\") and run again";
  const std::string notOurs = "The lock file \"" + lock + "\" of \"" + file + "\" is ";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string refusal;
  } cases[] = {
      {"a symbolic link to a file", [&] { std::filesystem::create_symlink(precious, lock); },
       notOurs + "a symbolic link" + untouched},
      {"a symbolic link to nothing", [&] { std::filesystem::create_symlink(dir + "/nothing", lock); },
       notOurs + "a symbolic link" + untouched},
      {"a hard link to a file", [&] { std::filesystem::create_hard_link(precious, lock); },
       notOurs + "another name of a file (it has 2 names)" + untouched},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, notOurs + "not a regular file" + untouched},
      {"a folder", [&] { std::filesystem::create_directory(lock); }, notOurs + "not a regular file" + untouched},
      {"a person's own file", [&] { WriteFileAtomic(lock, "my notes\n"); },
       "The lock file \"" + lock + "\" of \"" + file +
           "\" is a file that names no run, which no run of this program writes; this run does not write \"" + file +
           "\" and leaves that file as it is. Move it elsewhere and run again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    WriteFileAtomic(precious, std::string(3893, 'p'));
    c.plant();
    TDestinationGuard guard;
    EXPECT_EQ(test::ErrorText([&] { guard.Take(file, file); }), c.refusal);
    EXPECT_FALSE(guard.Held());
    EXPECT_EQ(Bytes(precious), std::string(3893, 'p'));
    EXPECT_FALSE(std::filesystem::exists(dir + "/nothing"));
    EXPECT_TRUE(std::filesystem::symlink_status(lock).type() != std::filesystem::file_type::not_found);
    if (std::string(c.name) == "a person's own file") {
      EXPECT_EQ(Bytes(lock), "my notes\n");
    }
  }
  // The folder's cleaning, by a run of another file there, leaves that file as it is too.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteFileAtomic(lock, "my notes\n");
  WriteFileAtomic(dir + "/.a.csv.tmpAb12Cd", "mine too");
  TDestinationGuard other;
  other.Take(dir + "/b.csv", dir + "/b.csv");
  other.LetGo();
  EXPECT_EQ(Bytes(lock), "my notes\n");
  EXPECT_EQ(Bytes(dir + "/.a.csv.tmpAb12Cd"), "mine too");
}

// The one reader of a lock's holder: nobody, a run that is gone, or one that may still write.
TEST(TDestinationGuard, TheHolderOfALockIsNoneGoneOrLive) {
  const std::string dir = lds::testing::NewTempFolder("guard-holder");
  const TProcessMark me = TProcessMark::Current();
  const pid_t ended = EndedPid();
  struct Case {
    const char* name;
    std::string lock;
    bool flockTaken;
    TLockHolderKind kind;
  } cases[] = {
      {"empty: its run let go", "", true, TLockHolderKind::None},
      {"content that names no process: a file of someone's", "not a process\n", true, TLockHolderKind::NotALock},
      {"a run that ended", MarkText(ended, me.MachineId, me.Host), true, TLockHolderKind::Gone},
      {"a run of this process that let go", me.Text() + "\n", true, TLockHolderKind::Gone},
      {"a run of this process that holds it", me.Text() + "\n", false, TLockHolderKind::Live},
      {"the live process 1", TProcessMark::Of(1).Text() + "\n", true, TLockHolderKind::Live},
      {"another machine, by its id", MarkText(ended, "another-machine-id", me.Host), true, TLockHolderKind::Live},
      {"another machine of the same name (two called localhost)", MarkText(ended, "another-machine-id", "localhost"),
       true, TLockHolderKind::Live},
      {"this machine under another name (a container renamed at its start)",
       MarkText(ended, me.MachineId, "renamed-container"), true, TLockHolderKind::Gone},
      {"another machine by its name, of an older version without the id", MarkText(ended, "", "elsewhere"), true,
       TLockHolderKind::Live},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lock = dir + "/.x.lock";
    WriteFileAtomic(lock, c.lock);
    int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TLockHolder holder = ReadLockHolder(fd, c.flockTaken);
    ::close(fd);
    EXPECT_EQ(static_cast<int>(holder.Kind), static_cast<int>(c.kind)) << c.lock;
  }
}

// Another run cleaning the folder holds a gone run's lock for a moment: a run starting on that file
// waits for it and takes the lock, and is never refused in the name of the gone process.
TEST(TDestinationGuard, ARunCleaningTheFolderNeverRefusesARunStartingOnTheFile) {
  const std::string dir = lds::testing::NewTempFolder("guard-cleaning");
  const std::string file = dir + "/out.csv", lock = dir + "/.out.csv.lock";
  WriteFileAtomic(lock, MarkText(EndedPid(), ThisMachineId(), "here"));
  WriteFileAtomic(dir + "/.out.csv.tmpAb12Cd", "a gone run's records");
  int cleaner = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(cleaner, 0);
  ASSERT_EQ(::flock(cleaner, LOCK_EX | LOCK_NB), 0);
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(cleaner);
  });
  TDestinationGuard guard;
  EXPECT_EQ(test::ErrorText([&] { guard.Take(file, file); }), "(no exception)");
  letGo.join();
  EXPECT_TRUE(guard.Held());
  EXPECT_EQ(Bytes(lock), TProcessMark::Current().Text() + "\n");
  EXPECT_EQ(Names(dir), std::vector<std::string>{".out.csv.lock"}) << "the gone run's leftovers stayed";
  guard.LetGo();
  EXPECT_EQ(Names(dir), std::vector<std::string>{});
}

// A run that cleans what a gone run left of another file in the folder holds that file's lock only
// while it reads the names: a run starting on the file meanwhile takes it, however slow the
// removals are. A flock held longer by a process the lock's mark does not name is refused naming
// that process, never the gone one.
TEST(TDestinationGuard, ACleanerHoldsAGoneRunsLockOnlyForAMomentAndARefusalNamesTheRealHolder) {
  const std::string dir = lds::testing::NewTempFolder("guard-slow-cleaner");
  const std::string file = dir + "/out.csv", lock = dir + "/.out.csv.lock";
  const pid_t gone = EndedPid();
  WriteFileAtomic(lock, MarkText(gone, ThisMachineId(), "here"));
  for (const char* left : {"/.out.csv.tmpAb12Cd", "/.out.csv.tmpEf34Gh"}) WriteFileAtomic(dir + left, "left");
  static std::atomic<int> removing{0};
  removing = 0;
  LeftoverRemovalSeam = [](const std::string&) {
    ++removing;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  };
  std::thread cleaner([&] {
    TDestinationGuard guard;
    guard.Take(dir + "/other.csv", dir + "/other.csv");
  });
  while (removing == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  TDestinationGuard guard;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(test::ErrorText([&] { guard.Take(file, file); }), "(no exception)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(guard.Held());
  cleaner.join();
  LeftoverRemovalSeam = nullptr;
  EXPECT_EQ(Names(dir), std::vector<std::string>{".out.csv.lock"});
  guard.LetGo();

  // Another process holds the flock of a lock whose mark names a gone run, for longer than a run waits.
  WriteFileAtomic(lock, MarkText(gone, ThisMachineId(), "here"));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::sleep(4);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(test::ErrorText([&] { guard.Take(file, file); }),
            "The file \"" + file + "\" is being written by another run (process " + std::to_string(holder) +
                "); this run does not write it");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A replace that could not remove the older backup's spare name says so (TFileReplace); the file's
// lock then stays, emptied, and the next run on the file removes the spare name with it.
TEST(TDestinationGuard, ASpareNameLeftByAReplaceIsRemovedByTheNextRun) {
  const std::string dir = lds::testing::NewTempFolder("guard-spare");
  const std::string file = dir + "/out.csv";
  WriteFileAtomic(file, "previous");
  WriteFileAtomic(file + ".bak", "older");
  {
    TDestinationGuard guard;
    guard.Take(file, file);
    TFileReplace replace(file);
    ASSERT_EQ(::write(replace.Fd(), "new", 3), 3);
    FileReplaceFailSeam = [](TFileReplaceCall call) { return call == TFileReplaceCall::RemoveSpare ? EIO : 0; };
    replace.Commit(file + ".bak");
    FileReplaceFailSeam = nullptr;
    EXPECT_NE(replace.FolderSyncFailed().find("the older backup's spare name"), std::string::npos);
    guard.LetGo();
  }
  std::vector<std::string> names = Names(dir);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], ".out.csv.lock");
  EXPECT_EQ(Bytes(dir + "/.out.csv.lock"), "");
  EXPECT_TRUE(names[1].starts_with(".out.csv.tmp"));
  EXPECT_EQ(Bytes(dir + "/" + names[1]), "older");
  TDestinationGuard next;
  next.Take(file, file);
  next.LetGo();
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"out.csv", "out.csv.bak"}));
  EXPECT_EQ(Bytes(file), "new");
  EXPECT_EQ(Bytes(file + ".bak"), "previous");
}

// A gone run's lock of another user in a shared folder: read through a descriptor for reading and
// replaced where the folder lets this user remove it (a group folder); in a sticky folder it is
// refused naming its owner and how to remove it, as is a lock this user cannot read.
TEST(TDestinationGuard, AnotherUsersGoneLockIsReplacedWhereTheFolderAllowsElseRefusedNamingItsOwner) {
  if (::geteuid() != 0) FAIL() << "needs root, to be an ordinary user (nobody) and another one";
  struct passwd* pw = ::getpwnam("nobody");
  ASSERT_NE(pw, nullptr) << "no user nobody";
  ::chmod(lds::testing::TempHomeEnvironment::Root().c_str(), 0711);
  const std::string base = lds::testing::NewTempFolder("guard-users");
  ::chmod(base.c_str(), 0755);
  const std::string gone = MarkText(EndedPid(), ThisMachineId(), "here");
  struct Case {
    const char* name;
    unsigned folderMode;
    bool nobodysGroup;  // the folder's group is nobody's
    unsigned lockMode;
    bool taken;
    std::string refusal;  // with FOLDER for the folder
  } cases[] = {
      {"a group folder", 02775, true, 0644, true, "(no exception)"},
      {"a sticky folder", 01777, false, 0644, false,
       "The lock file \"FOLDER/.out.csv.lock\" of \"FOLDER/out.csv\" was left by a run that is gone (process PID), "
       "but it belongs to \"root\" and this user (\"nobody\") may not remove it from its folder; this run does not "
       "write \"FOLDER/out.csv\". \"root\" or an administrator can remove the lock file (rm \"FOLDER/.out.csv.lock\")"},
      {"a sticky folder, a lock nobody else may read", 01777, false, 0600, false,
       "The lock file \"FOLDER/.out.csv.lock\" of \"FOLDER/out.csv\" belongs to \"root\", and this user (\"nobody\") "
       "may not read it, so whether its run is gone cannot be told; this run does not write \"FOLDER/out.csv\". When "
       "that run is surely gone, \"root\" or an administrator can remove the lock file (rm \"FOLDER/.out.csv.lock\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = base + "/" + std::to_string(&c - cases);
    std::filesystem::create_directories(dir);
    if (c.nobodysGroup) {
      ASSERT_EQ(::chown(dir.c_str(), 0, pw->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    const std::string lock = dir + "/.out.csv.lock", file = dir + "/out.csv";
    WriteFileAtomic(lock, gone);
    ASSERT_EQ(::chmod(lock.c_str(), c.lockMode), 0);
    std::string refusal = c.refusal;
    for (size_t at; (at = refusal.find("FOLDER")) != std::string::npos;) refusal.replace(at, 6, dir);
    if (size_t at = refusal.find("PID"); at != std::string::npos)
      refusal.replace(at, 3, std::to_string(TProcessMark::Parse(gone)->Pid));
    const int said = AsNobody([&] {
      TDestinationGuard guard;
      const std::string error = test::ErrorText([&] { guard.Take(file, file); });
      if (error != refusal) {
        std::fprintf(stderr, "said: %s\n", error.c_str());
        return 1;
      }
      if (guard.Held() != c.taken) return 2;
      // The lock put in its place is this user's, and readable by every user of the folder.
      struct stat st {};
      if (c.taken && (::lstat(lock.c_str(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0644))
        return 3;
      return 0;
    });
    EXPECT_EQ(said, 0) << refusal;
    if (c.taken) {
      EXPECT_EQ(Names(dir), std::vector<std::string>{}) << "the lock was not let go";
    } else {
      struct stat st {};
      ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(Bytes(lock), gone);
    }
  }
}
