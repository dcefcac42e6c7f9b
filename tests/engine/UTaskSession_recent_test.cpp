// The recent sessions list is a convenience: a full disk, a store another process holds and a stop
// signal never keep a session from being loaded or run.
#include "engine/UTaskSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>

#include "EngineTestSupport.h"
#include "SmallDisk.h"
#include "core/UApp.h"
#include "core/URegistry.h"

using namespace lds;
using namespace lds::test;

namespace {

// The first entry of the session's recent list ("" when none).
std::string FirstRecent(const TTaskSession& session) {
  TRegistry reg;
  if (!reg.OpenKey(session.RecentFilesKey, false) || !reg.ValueExists("File0")) return "";
  return reg.ReadString("File0");
}

// Holds the store's lock as another process does while it writes.
class THeldStore {
public:
  explicit THeldStore(const std::string& store) : Fd(::open((store + ".lock").c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_GE(Fd, 0);
    EXPECT_EQ(::flock(Fd, LOCK_EX), 0);
  }
  ~THeldStore() { ::close(Fd); }
  int Fd;
};

}  // namespace

TEST(TTaskSession, TheRecentSessionsListNeverHoldsUpALoad) {
  TEngineFixture env;
  const std::string before = TRegistryStore::Default().FileName();
  const std::string store = env.Path("config/registry.dat");
  TRegistryStore::SetDefaultFile(store);
  MemoryTables()["people"] = PeopleTable(1);
  auto session = NewOneItemSession("people", env.Path("out.csv"));
  ASSERT_FALSE(session->RecentFilesKey.empty());
  session->AddRecentFile(env.Path("first.uld"));
  EXPECT_EQ(FirstRecent(*session), env.Path("first.uld"));
  {
    // Held by another process: the list is left as it was after a bounded wait.
    THeldStore held(store);
    EXPECT_NO_THROW(session->AddRecentFile(env.Path("held.uld")));
    // A stop signal ends the wait at once.
    InstallStopSignals();
    ClearStopSignal();
    ::raise(SIGTERM);
    EXPECT_NO_THROW(session->AddRecentFile(env.Path("stopped.uld")));
    ClearStopSignal();
  }
  EXPECT_EQ(FirstRecent(*session), env.Path("first.uld"));
  {
    // A full disk: the store cannot be written, and nothing raises.
    TSmallDisk disk(env.Path("disk"), 64 * 1024);
    TRegistryStore::SetDefaultFile(disk.Folder + "/registry.dat");
    session->AddRecentFile(env.Path("a.uld"));
    std::string fill(16 * 1024, 'x');
    for (int i = 0; i < 8; ++i) {
      try {
        WriteFile(disk.Folder + "/fill" + std::to_string(i), fill);
      } catch (const std::exception&) {
        break;
      }
    }
    EXPECT_NO_THROW(session->AddRecentFile(env.Path(std::string(4096, 'n') + ".uld")));
  }
  TRegistryStore::SetDefaultFile(store);
  session->AddRecentFile(env.Path("free.uld"));
  EXPECT_EQ(FirstRecent(*session), env.Path("free.uld"));
  TRegistryStore::SetDefaultFile(before);
}

// The list holds the sessions last used, the newest first, each once, ten at most; using the first
// again changes nothing.
TEST(TTaskSession, TheRecentSessionsListHoldsTheLastTenNewestFirst) {
  TEngineFixture env;
  const std::string before = TRegistryStore::Default().FileName();
  TRegistryStore::SetDefaultFile(env.Path("config/registry.dat"));
  MemoryTables()["people"] = PeopleTable(1);
  auto session = NewOneItemSession("people", env.Path("out.csv"));
  auto list = [&] {
    std::vector<std::string> names;
    TRegistry reg;
    if (!reg.OpenKey(session->RecentFilesKey, false)) return names;
    for (int i = 0; i < TTaskSession::MaxRecentFiles; ++i)
      if (reg.ValueExists("File" + std::to_string(i)))
        names.push_back(ExtractFileName(reg.ReadString("File" + std::to_string(i))));
    return names;
  };
  for (int i = 1; i <= 11; ++i) session->AddRecentFile(env.Path("s" + std::to_string(i) + ".uld"));
  session->AddRecentFile(env.Path("s5.uld"));
  session->AddRecentFile(env.Path("s5.uld"));
  EXPECT_EQ(list(), (std::vector<std::string>{"s5.uld", "s11.uld", "s10.uld", "s9.uld", "s8.uld", "s7.uld", "s6.uld",
                                              "s4.uld", "s3.uld", "s2.uld"}));
  TRegistryStore::SetDefaultFile(before);
}
