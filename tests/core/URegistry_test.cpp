/*
 * Checks a registry kept in a file, mostly through TRegistry objects that open keys on a
 * TRegistryStore. Tests prove that data reached the disk by opening a second store on the same
 * file. Others let stores, threads and killed processes compete for one file, where no finished
 * write may be lost and no half-written state may be read. The last two put a damaged store or a
 * foreign lock file in place and expect an error that names the problem, with the files left
 * alone.
 */
#include "core/URegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "TempHome.h"
#include "core/UFileUtils.h"

using namespace lds;

namespace {

std::string StoreFile(const std::string& name) { return lds::testing::NewTempFolder("reg-" + name) + "/registry.dat"; }

const char* kKey = "Software\\Korvell\\Lodestrand";

}  // namespace

TEST(TRegistry, ValuesSurviveARestart) {
  std::string file = StoreFile("restart");
  // Holds what a line-based file with quoted text has to escape: breaks, quotes, a backslash, a
  // tab, a control character and non-ASCII bytes.
  const std::string tricky = "line1\r\nline2 \"quoted\" back\\slash \t tab \x01 Gr\xC3\xBC\xC3\x9F\x65";
  {
    TRegistryStore store(file);
    TRegistry reg(&store);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("NotShowLaunch", "-1");
    reg.WriteString("Tricky", tricky);
    reg.WriteInteger("Port", 27017);
    reg.WriteBool("Flag", true);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\MongoList\\bob@host:27017:db", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\MongoList\\alice@host:27017:db", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\MongoList\\Zed", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\Empty", true));
  }
  // The first store is gone by now, so what is read below comes from the file.
  TRegistryStore store(file);
  TRegistry reg(&store);
  ASSERT_TRUE(reg.OpenKey("software\\KORVELL\\lodestrand", false));
  EXPECT_EQ(reg.ReadString("notshowlaunch"), "-1");
  EXPECT_EQ(reg.ReadString("Tricky"), tricky);
  EXPECT_EQ(reg.ReadInteger("PORT"), 27017);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.GetDataType("Port"), TRegDataType::rdInteger);
  // Written as a try block because the message is compared too. Types are not converted: an
  // integer is not read as a string, nor the string "-1" as an integer.
  try {
    reg.ReadString("Port");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'Port'");
  }
  EXPECT_THROW(reg.ReadInteger("NotShowLaunch"), ERegistryException);
  EXPECT_TRUE(reg.KeyExists("\\Software\\Korvell\\Empty"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\MongoList", false));
  TStringList names;
  reg.GetKeyNames(names);
  // Sorted without regard to case: by bytes "Zed" would come first, and by creation "bob".
  EXPECT_EQ(names.CommaText(), "alice@host:27017:db,bob@host:27017:db,Zed");
  EXPECT_FALSE(reg.OpenKey("\\Software\\Nope", false));

  EXPECT_TRUE(reg.DeleteKey("\\Software\\Korvell\\MongoList\\Zed"));
  // MongoList is the open key here, and kKey has no leading backslash, so the second attempt names
  // it from the root in case the first looks below MongoList.
  ASSERT_TRUE(reg.OpenKey(kKey, false) || reg.OpenKey(std::string("\\") + kKey, false));
  EXPECT_TRUE(reg.DeleteValue("Flag"));
  // Opened while the first store is still alive, so deletions have to be in the file already.
  TRegistryStore again(file);
  EXPECT_FALSE(again.KeyExists("Software\\Korvell\\MongoList\\Zed"));
  EXPECT_FALSE(again.GetValue(kKey, "Flag").has_value());
}

TEST(TRegistry, ReadRegStringCreatesMissingValues) {
  // Registry objects made without a store use this file, as do the free functions. The setting is
  // static and lasts beyond this test.
  TRegistryStore::SetDefaultFile(StoreFile("default"));
  EXPECT_EQ(ReadRegString(kKey, "CheckUpdateDate"), "");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  EXPECT_TRUE(reg.ValueExists("CheckUpdateDate"));
  WriteRegString(kKey, "CheckUpdateDate", "20240307");
  EXPECT_EQ(GetRegistryValue(kKey, "checkupdatedate"), "20240307");
  // A value of another type is an error for ReadRegString, not a missing value to create.
  reg.WriteInteger("Number", 1);
  EXPECT_THROW(ReadRegString(kKey, "Number"), ERegistryException);
}

TEST(TRegistry, StoresSharingAFileLoseNoWrites) {
  std::string file = StoreFile("shared");
  TRegistryStore a(file), b(file);
  TRegistry ra(&a), rb(&b);
  ASSERT_TRUE(ra.OpenKey(kKey, true));
  ASSERT_TRUE(rb.OpenKey(kKey, true));
  // The writes alternate, so each store saves after the other has changed the file. A store that
  // saved from its own older copy would drop a value: rb would lose A, or ra would lose B.
  ra.WriteString("A", "1");
  rb.WriteString("B", "2");
  ra.WriteString("C", "3");
  EXPECT_EQ(rb.ReadString("A"), "1");
  EXPECT_EQ(ra.ReadString("B"), "2");
  EXPECT_EQ(rb.ReadString("C"), "3");
}

TEST(TRegistry, ThreadsWriteSafely) {
  TRegistryStore store(StoreFile("threads"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      // Each thread has its own TRegistry, as the open key belongs to that object; the store is
      // what they share.
      TRegistry reg(&store);
      reg.OpenKey("Software\\T" + std::to_string(t), true);
      for (int i = 0; i < 25; ++i) reg.WriteInteger("V" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  // Counts from the file, not from memory: a write lost between threads would leave a key with
  // fewer than 25 values.
  TRegistryStore reloaded(store.FileName());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reloaded.ValueNames("Software\\T" + std::to_string(t)).size(), 25u);
}

TEST(TRegistry, KilledWriterNeverCorruptsTheStore) {
  std::string file = StoreFile("crash");
  const std::string big(200000, 'x');  // long writes make a kill mid-write likely
  // The pause before the kill grows from 20 ms to 97 ms in steps of 7 ms. The file is kept between
  // attempts, so later kills hit writes that replace an existing store.
  for (int attempt = 0; attempt < 12; ++attempt) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed, so it never gets back into the test code.
    if (child == 0) {
      TRegistryStore store(file);
      for (int i = 0;; ++i) {
        TRegistryStore::TValue v;
        v.Name = "Counter";
        v.Type = TRegDataType::rdString;
        v.Text = std::to_string(i) + big;
        store.SetValue(kKey, v);
      }
    }
    ::usleep(static_cast<useconds_t>(20000 + attempt * 7000));  // several writes in, at varying points
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    TRegistryStore store(file);
    std::optional<TRegistryStore::TValue> value;
    ASSERT_NO_THROW(value = store.GetValue(kKey, "Counter")) << "attempt " << attempt;
    // No value is allowed, as the kill may come before the first write is done. If there is one,
    // its last 200000 characters have to be intact; the counter before them varies in length.
    if (value) {
      EXPECT_EQ(value->Text.substr(value->Text.size() - big.size()), big);
    }
  }
  // Temporary files left behind are writes the kill interrupted; the store never saw them.
  int interrupted = 0;
  // Adds 1 for each name that starts with the prefix. The number depends on timing, so it is
  // recorded and not checked.
  for (const auto& entry : std::filesystem::directory_iterator(ExtractFileDir(file)))
    interrupted += entry.path().filename().string().rfind(".registry.dat.tmp", 0) == 0;
  RecordProperty("interrupted_writes", interrupted);
}

TEST(TRegistry, DamagedStoreIsReportedNotOverwritten) {
  std::string file = StoreFile("damaged");
  WriteFileAtomic(file, "LDSREG 1\nS \"unterminated\n");
  // Opening a damaged store does not throw; the first use does.
  TRegistryStore store(file);
  try {
    store.KeyExists(kKey);
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("is damaged at line 2"), std::string::npos) << e.what();
  }
  TRegistry reg(&store);
  EXPECT_THROW(reg.OpenKey(kKey, true), ERegistryException);
  TRegistryStore::SetDefaultFile(file);
  EXPECT_EQ(ReadRegString(kKey, "NotNotifyUpdate"), "");  // unreadable store: as if the key were missing
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  // Even ReadRegString, which otherwise creates missing values, has left the bytes unchanged.
  EXPECT_EQ(bytes, "LDSREG 1\nS \"unterminated\n");
}

// A link or any file that is no regular one at the store's lock name is refused naming it: nothing
// it leads to is made, locked or written, and the store is not written either.
TEST(TRegistry, ALinkOrOtherFileAtTheLockIsRefusedAndNothingItLeadsToIsMade) {
  struct Case {
    const char* name;
    // Puts the obstacle at the lock's path before the store is first used.
    std::function<void(const std::string& lock, const std::string& target)> plant;
    const char* why;
  } cases[] = {
      {"a link to nothing",
       [](const std::string& lock, const std::string& target) { std::filesystem::create_symlink(target, lock); },
       "is a symbolic link"},
      {"a link to a file",
       [](const std::string& lock, const std::string& target) {
         WriteFileAtomic(target, "theirs");
         std::filesystem::create_symlink(target, lock);
       },
       "is a symbolic link"},
      {"a pipe", [](const std::string& lock, const std::string&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = StoreFile(std::string("lock-") + std::to_string(&c - cases));
    const std::string lock = file + ".lock", target = ExtractFileDir(file) + "/elsewhere";
    c.plant(lock, target);
    // True just for the link to a file; in the other cases the target must still be absent
    // afterwards.
    const bool targetWas = std::filesystem::exists(target);
    TRegistryStore store(file);
    TRegistry reg(&store);
    std::string error;
    // Covers both calls, so the refusal may come when the key is created or when the value is
    // written.
    try {
      reg.OpenKey(kKey, true);
      reg.WriteString("Value", "x");
    } catch (const ERegistryException& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("The store's lock file \"" + lock + "\" " + c.why), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::exists(target), targetWas);
    if (targetWas) {
      // ReadTextFile ends the last line with CRLF, although "theirs" was written without one.
      EXPECT_EQ(ReadTextFile(target), "theirs\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}
