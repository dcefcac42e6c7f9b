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
