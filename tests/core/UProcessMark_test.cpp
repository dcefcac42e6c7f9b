// A process mark tells a process from a later one of the same id: by its start, its boot and its
// machine; a bare id of an older record by when the process that has it started.
#include "core/UProcessMark.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <thread>

using namespace lds;

namespace {

// Starts a child that lives long enough for the test, or returns -1. The caller has to kill it and
// wait for it.
pid_t SpawnSleep() {
  // Arrays rather than literals, because argv takes pointers to non-const char.
  char sleep[] = "sleep", seconds[] = "600";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = -1;
  return ::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

timespec HoursAgo(int hours) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= hours * 3600;
  return now;
}

}  // namespace

TEST(TProcessMark, TextAndParseKeepEveryPartAndReadABareId) {
  TProcessMark current = TProcessMark::Current();
  EXPECT_EQ(current.Pid, ::getpid());
  EXPECT_NE(current.StartTicks, 0u);
  EXPECT_FALSE(current.BootId.empty());
  std::optional<TProcessMark> back = TProcessMark::Parse(current.Text() + "\n");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Text(), current.Text());
  EXPECT_FALSE(back->OfAnotherHost());

  // A part with an unknown name, like later=part, is skipped and missing from Text(). A known part
  // with a bad value, or a word without "=", makes the whole text no mark. The id has to be
  // positive, without a sign and in range for pid_t, which 99999999999 is not.
  struct Case {
    const char* text;
    std::optional<std::string> read;  // Text() of what was read; nothing: not a mark
  } cases[] = {
      {"4242\n", "4242"},
      {"  4242  ", "4242"},
      {"4242 start=77 boot=b-1 host=h", "4242 start=77 boot=b-1 host=h"},
      {"4242 boot=b-1 later=part", "4242 boot=b-1"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"not a process", std::nullopt},
      {"-5", std::nullopt},
      {"0", std::nullopt},
      {"+12", std::nullopt},
      {"99999999999", std::nullopt},
      {"4242 start=x", std::nullopt},
      {"4242 stray", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<TProcessMark> mark = TProcessMark::Parse(c.text);
    EXPECT_EQ(mark.has_value(), c.read.has_value()) << c.text;
    if (mark && c.read) {
      EXPECT_EQ(mark->Text(), *c.read) << c.text;
    }
  }
}

TEST(TProcessMark, ALaterProcessOfTheSameIdIsToldApart) {
  pid_t live = SpawnSleep();
  ASSERT_GT(live, 0);
  const TProcessMark running = TProcessMark::Of(live);
  ASSERT_NE(running.StartTicks, 0u);
  pid_t zombie = SpawnSleep();
  ASSERT_GT(zombie, 0);
  // Taken while the process still runs, so the mark holds its real start.
  const TProcessMark zombieMark = TProcessMark::Of(zombie);
  ::kill(zombie, SIGKILL);
  // Not waited for yet: a zombie has ended all the same.
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped, so its id stays taken by a zombie
  // while the table is checked.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  // A start of 0 with empty boot and host stands for the bare id of an older record.
  auto with = [&](pid_t pid, uint64_t start, const std::string& boot, const std::string& host) {
    TProcessMark m;
    m.Pid = pid;
    m.StartTicks = start;
    m.BootId = boot;
    m.Host = host;
    return m;
  };
  const std::string boot = running.BootId, host = running.Host;
  // For a full mark the start and boot decide, and the time of writing is not needed. A mark of
  // another machine cannot be checked from here, so it counts as not ended although its start
  // differs. A bare id has just the time: written an hour ago, before the live process began, it
  // has to mean an earlier process.
  struct Case {
    const char* name;
    TProcessMark mark;
    timespec writtenAt;
    bool ended;
  } cases[] = {
      {"this process", TProcessMark::Current(), HoursAgo(0), false},
      {"a live process", running, HoursAgo(0), false},
      {"a later process of the id", with(live, running.StartTicks + 1, boot, host), HoursAgo(0), true},
      {"an ended process not yet waited for", zombieMark, HoursAgo(0), true},
      {"a process of an earlier boot", with(live, running.StartTicks, "an-earlier-boot", host), HoursAgo(0), true},
      {"a process of another machine", with(live, 1, "its-boot", "elsewhere"), HoursAgo(0), false},
      {"a bare id of a live process written after it started", with(live, 0, "", ""), HoursAgo(0), false},
      {"a bare id written before its process started", with(live, 0, "", ""), HoursAgo(1), true},
      {"a bare id of an ended process", with(zombie, 0, "", ""), HoursAgo(0), true},
  };
  // Has to run before the waitpid below, which removes the zombie and frees its id.
  for (const Case& c : cases) EXPECT_EQ(ProcessEnded(c.mark, c.writtenAt), c.ended) << c.name;
  ::waitpid(zombie, nullptr, 0);
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  EXPECT_TRUE(ProcessEnded(running, HoursAgo(0))) << "once it has ended";
  EXPECT_FALSE(ProcessStartTicks(live).has_value());
}

// A child of a fork is another process: what it writes names it, not the parent whose ids it was
// born knowing, whichever thread forked.
TEST(TProcessMark, AChildOfAForkNamesItself) {
  // These calls make the parent learn its own ids before it forks, so a child that reused
  // remembered values would be caught.
  const TProcessMark parent = TProcessMark::Current();
  ASSERT_EQ(ThisProcessId(), ::getpid());
  ASSERT_EQ(ThisThreadId(), ::gettid());
  // Gives 0 if the child names itself correctly, 1 if not, and -1 if the fork or the wait failed.
  auto child = [&] {
    pid_t pid = ::fork();
    if (pid == 0) {
      const TProcessMark mark = TProcessMark::Current();
      // The child compares with fresh system calls and reports by exit status, since a failed
      // EXPECT there would change just its own copy of the test state. It leaves through _exit, so
      // it does not run the parent's exit handlers.
      const bool itself = ThisProcessId() == ::getpid() && ThisThreadId() == ::gettid() && mark.Pid == ::getpid() &&
                          mark.StartTicks == TProcessMark::Of(::getpid()).StartTicks && mark.Pid != parent.Pid;
      ::_exit(itself ? 0 : 1);
    }
    int status = -1;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(child(), 0) << "forked by the main thread";
  int fromThread = -1;
  // The thread asks for its id first, so that a remembered thread id exists when it forks; in the
  // child this thread is the main one, with a new id.
  std::thread([&] {
    (void)ThisThreadId();
    fromThread = child();
  }).join();
  EXPECT_EQ(fromThread, 0) << "forked by another thread";
  EXPECT_EQ(ThisProcessId(), ::getpid());
  EXPECT_EQ(TProcessMark::Current().Text(), parent.Text());
}
