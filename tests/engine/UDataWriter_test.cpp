#include "engine/UDataWriter.h"

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "ReadOnlyFolder.h"
#include "SmallDisk.h"
#include "engine/outputs/UTxtWriter.h"
#include "core/DateTime.h"
#include "core/UProcessMark.h"

using namespace lds;
using namespace lds::test;

namespace {

std::string WriteWith(const std::string& path, const std::string& encoding, const std::string& text) {
  TFlatFileWriter w;
  w.SetEncoding(encoding);
  w.SetFileName(path);
  w.OpenFile();
  w.WriteText(text);
  w.AfterWork();
  return ReadFile(path);
}

}  // namespace

TEST(TFlatFileWriter, FiveEncodingsByteForByte) {
  TEngineFixture env;
  struct Case {
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"ANSI", "ab\xE9?"},
      {"UTF-8", "ab\xC3\xA9\xE2\x82\xAC"},
      {"UTF-8 + BOM",
       "\xEF\xBB\xBF"
       "ab\xC3\xA9\xE2\x82\xAC"},
      {"Unicode", std::string("\xFF\xFE"
                              "a\0b\0\xE9\0\xAC\x20",
                              10)},
      {"Unicode Big Endian", std::string("\xFE\xFF\0a\0b\0\xE9\x20\xAC", 10)},
      {"", std::string("a\0b\0\xE9\0\xAC\x20", 8)},
      {"utf-8", "ab\xC3\xA9\xE2\x82\xAC"},
      {"unicode big endian", std::string("\xFE\xFF\0a\0b\0\xE9\x20\xAC", 10)},
  };
  for (const Case& c : cases) {
    // "é" and the euro sign; the euro sign is outside Windows-1252's Latin-1 half but inside
    // the code page (0x80), so "ANSI" gets a character it cannot hold instead: U+0100.
    std::string text = std::string(c.encoding) == "ANSI" ? "ab\xC3\xA9\xC4\x80" : "ab\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(WriteWith(env.Path("enc.txt"), c.encoding, text), c.bytes) << c.encoding;
  }
}

TEST(TFileWriter, EncodingNamesIgnoreLetterCaseAndUnknownOnesAreRefused) {
  TFlatFileWriter w;
  const std::pair<const char*, const char*> known[] = {
      {"utf-8", "UTF-8"}, {"Utf-8 + bom", "UTF-8 + BOM"}, {"ansi", "ANSI"}, {"UNICODE", "Unicode"}, {"", ""}};
  for (const auto& [given, spelled] : known) {
    w.SetEncoding(given);
    EXPECT_EQ(w.Encoding, spelled) << given;
  }
  for (const char* unknown : {"UTF8", "UTF-16", "Latin1", "Unicode LE"}) {
    try {
      w.SetEncoding(unknown);
      ADD_FAILURE() << unknown << " was taken";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown encoding \"") + unknown +
                                           "\"; the encodings are \"ANSI\", \"UTF-8\", \"UTF-8 + BOM\", "
                                           "\"Unicode\", \"Unicode Big Endian\"");
    }
  }
}

TEST(TFlatFileWriter, AFullDiskKeepsWholeRecordsAndSaysHowManyReachedTheFile) {
  TEngineFixture env;
  for (const char* encoding : {"UTF-8", "Unicode"}) {
    TSmallDisk disk(env.Path(std::string("disk-") + encoding), 256 * 1024);
    std::string path = disk.Folder + "/out.csv";
    TTxtWriter w;
    w.SetEncoding(encoding);
    w.SetFileName(path);
    w.SetDelimiter(",");
    w.SetHeader(true);
    w.SetFieldNames(TStringList({"id", "name"}));
    w.BeforeWork();
    std::string error;
    int handed = 0;
    try {
      for (; handed < 100000; ++handed) {
        w.BeginRecord();
        w.SetValue(0, std::to_string(handed + 1));
        w.SetValue(1, "name " + std::to_string(handed + 1));
        w.Write();
      }
      w.AfterWork();
    } catch (const EFileWriteError& e) {
      error = e.what();
    }
    ASSERT_FALSE(error.empty()) << encoding << ": the disk never filled";
    // Later calls fail the same way: the file misses text.
    EXPECT_THROW(w.AfterWork(), EFileWriteError);
    std::string prefix = "Can not write file \"" + path + "\": " + std::strerror(disk.Errno) + " (";
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    long long reached = std::stoll(error.substr(prefix.size()));
    EXPECT_EQ(error.substr(prefix.size() + std::to_string(reached).size()), " records reached the file)");
    EXPECT_GT(reached, 1000);
    EXPECT_LE(reached, handed + 1);  // the record whose Write failed may be whole in the file
    // The file holds the header and exactly that many whole records, nothing cut.
    std::string expected = "id,name\r\n";
    for (long long i = 1; i <= reached; ++i) expected += std::to_string(i) + ",name " + std::to_string(i) + "\r\n";
    std::string bytes = ReadFile(path);
    if (std::string(encoding) == "Unicode") expected = EncodingPreamble("Unicode") + EncodeText("Unicode", expected);
    EXPECT_EQ(bytes.size(), expected.size()) << encoding;
    EXPECT_TRUE(bytes == expected) << encoding;
  }
}

TEST(TFlatFileWriter, TextOfManyBuffersIsEncodedWhole) {
  // Buffers are encoded one at a time: no character may be cut at a buffer's end.
  TEngineFixture env;
  std::string path = env.Path("long.txt");
  TFlatFileWriter w;
  w.SetEncoding("Unicode Big Endian");
  w.SetFileName(path);
  w.OpenFile();
  std::string line = "x\xC3\xA9\xE2\x82\xAC\r\n";  // x, e acute, euro sign
  for (int i = 0; i < 100000; ++i) w.WriteText(line);
  w.AfterWork();
  std::string unit("\0x\0\xE9\x20\xAC\0\r\0\n", 10);
  std::string expected = "\xFE\xFF";
  for (int i = 0; i < 100000; ++i) expected += unit;
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(TFlatFileWriter, ShortOutputTruncatesAnEarlierLongerFileAndKeepsItAsBak) {
  TEngineFixture env;
  std::string path = env.Path("out.txt");
  WriteFile(path, "old content that is long");
  WriteFile(path + ".bak", "older");
  EXPECT_EQ(WriteWith(path, "ANSI", "x"), "x");
  EXPECT_EQ(ReadFile(path + ".bak"), "old content that is long");
  // Nothing written leaves an empty file, no placeholder line break.
  EXPECT_EQ(WriteWith(path, "ANSI", ""), "");
}

TEST(TFlatFileWriter, FailedMoveToBakFailsAndLeavesTheOldFileUntouched) {
  TEngineFixture env;
  std::string path = env.Path("keep.txt");
  WriteFile(path, "precious");
  std::filesystem::create_directories(path + ".bak/inside");
  TFlatFileWriter w;
  w.SetEncoding("UTF-8");
  w.SetFileName(path);
  w.OpenFile();
  w.WriteText("new");
  try {
    w.AfterWork();
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Can not move the existing file \"" + path + "\""), std::string::npos);
  }
  // What the run says: the previous file stayed, every record had reached the new one.
  EXPECT_TRUE(w.KeptPreviousFile());
  EXPECT_TRUE(w.PlacingFailed());
  EXPECT_EQ(ReadFile(path), "precious");
  // Neither the temporary file nor the lock is left behind.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(env.Path("")))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep.txt", "keep.txt.bak"}));
}

TEST(TFlatFileWriter, TheDestinationChangesOnlyWhenTheWorkEnds) {
  TEngineFixture env;
  std::string path = env.Path("out.txt");
  // A failed end puts the file in place only where there was none: a previous file and its backup stay.
  struct Case {
    const char* name;
    void (*end)(TFlatFileWriter&);
    bool previous;
    std::string file, bak;
    bool kept;  ///< the writer says the previous file was kept in place of its records
  } cases[] = {
      {"finished", [](TFlatFileWriter& w) { w.AfterWork(); }, true, "new", "previous", false},
      {"failed", [](TFlatFileWriter& w) { w.EndFailedWork(); }, true, "previous", "old backup", true},
      {"failed, no previous file", [](TFlatFileWriter& w) { w.EndFailedWork(); }, false, "new", "", false},
      {"discarded", [](TFlatFileWriter& w) { w.DiscardWork(); }, true, "previous", "old backup", true},
      {"destroyed unfinished", [](TFlatFileWriter&) {}, true, "previous", "old backup", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    if (c.previous) {
      WriteFile(path, "previous");
      WriteFile(path + ".bak", "old backup");
    }
    {
      TFlatFileWriter w;
      w.SetEncoding("UTF-8");
      w.SetFileName(path);
      w.OpenFile();
      w.WriteText("new");
      w.Flush();
      EXPECT_EQ(FileExists(path) ? ReadFile(path) : "", c.previous ? "previous" : "") << c.name;
      EXPECT_EQ(ReadFile(w.TempFileName()), "new") << c.name;
      EXPECT_EQ(std::filesystem::path(w.TempFileName()).parent_path(), std::filesystem::path(path).parent_path());
      c.end(w);
      EXPECT_EQ(w.KeptPreviousFile(), c.kept) << c.name;
    }
    EXPECT_EQ(ReadFile(path), c.file) << c.name;
    EXPECT_EQ(FileExists(path + ".bak") ? ReadFile(path + ".bak") : "", c.bak) << c.name;
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(env.Path(""))) ++entries;
    EXPECT_EQ(entries, c.bak.empty() ? 1 : 2) << c.name << ": a temporary or lock file was left";
  }
}

TEST(TFlatFileWriter, ASecondWriterOfTheSameFileIsRefusedAndTheFirstGoesOn) {
  TEngineFixture env;
  std::string path = env.Path("shared.txt");
  WriteFile(path, "previous");
  TFlatFileWriter first, second;
  for (TFlatFileWriter* w : {&first, &second}) {
    w->SetEncoding("UTF-8");
    w->SetFileName(path);
  }
  first.OpenFile();
  first.WriteText("first");
  try {
    second.OpenFile();
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "The file \"" + path + "\" is being written by another run (process " +
                                         std::to_string(::getpid()) + "); this run does not write it");
  }
  EXPECT_FALSE(second.IsOpen());
  second.DiscardWork();
  first.AfterWork();
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(ReadFile(path + ".bak"), "previous");
  // Once the first has ended the file is free again.
  second.OpenFile();
  second.WriteText("second");
  second.AfterWork();
  EXPECT_EQ(ReadFile(path), "second");
}

TEST(TFlatFileWriter, WithinARunTheLockMovesFromFileToFileAndNeverTakesAnotherRunsLock) {
  TEngineFixture env;
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(env.Path("")))
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto write = [](TFlatFileWriter& w, const std::string& path, const std::string& text) {
    w.SetEncoding("UTF-8");
    w.SetFileName(path);
    w.OpenFile();
    w.WriteText(text);
    w.AfterWork();
  };
  std::string b = env.Path("b.txt");
  const std::string runLock =
      ".lodestrand-run-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + ".lock";
  {
    TDestinationLockRun run;
    TFlatFileWriter w;
    write(w, env.Path("a.txt"), "a");
    // Kept, naming this process, under the run's own name until the next file takes it.
    EXPECT_EQ(hidden(), std::vector<std::string>{runLock});
    EXPECT_EQ(ReadFile(env.Path(runLock)), TProcessMark::Current().Text() + "\n");
    // The finished file is free for another run at once (another thread keeps no lock of this run).
    std::thread([&] {
      TFlatFileWriter another;
      write(another, env.Path("a.txt"), "a by another run");
    }).join();
    EXPECT_EQ(ReadFile(env.Path("a.txt")), "a by another run");
    write(w, b, "b");
    EXPECT_EQ(hidden(), std::vector<std::string>{runLock});
    // In a folder yet to be made, and by another writer of the run.
    TFlatFileWriter other;
    write(other, env.Path("sub/c.txt"), "c");
    EXPECT_EQ(hidden(), std::vector<std::string>{runLock});
    EXPECT_TRUE(FileExists(env.Path("sub/" + runLock)));
    EXPECT_EQ(ReadFile(env.Path("sub/c.txt")), "c");

    // Another run holding b's lock keeps it: this run is refused and its file stays as it was.
    {
      TDestinationLockRun inner;  // nested runs share the one kept lock
    }
    EXPECT_EQ(hidden(), std::vector<std::string>{runLock});
    int held = ::open(env.Path(".b.txt.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::write(held, "1\n", 2), 2);
    EXPECT_THROW(write(w, b, "b again"), EInOutError);
    EXPECT_EQ(ReadFile(b), "b");
    EXPECT_EQ(ReadFile(env.Path(".b.txt.lock")), "1\n");
    EXPECT_EQ(hidden(), std::vector<std::string>{".b.txt.lock"}) << "the kept lock was removed";
    ::close(held);
    std::filesystem::remove(env.Path(".b.txt.lock"));
    // A killed run's waiting lock goes with the next fresh lock in its folder; a live run's stays,
    // held or not.
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    WriteFile(env.Path(".lodestrand-run-1-1.lock"), std::to_string(ended) + "\n");
    WriteFile(env.Path(".lodestrand-run-3-3.lock"), "1\n");
    int live = ::open(env.Path(".lodestrand-run-2-2.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    write(w, b, "b again");
    EXPECT_EQ(ReadFile(b), "b again");
    EXPECT_EQ(ReadFile(b + ".bak"), "b");
    std::vector<std::string> left{".lodestrand-run-2-2.lock", ".lodestrand-run-3-3.lock", runLock};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(hidden(), left);
    ::close(live);
    std::filesystem::remove(env.Path(".lodestrand-run-2-2.lock"));
    std::filesystem::remove(env.Path(".lodestrand-run-3-3.lock"));
  }
  // The run's end removes the lock it kept; without a run nothing is kept.
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  TFlatFileWriter w;
  write(w, env.Path("a.txt"), "a2");
  EXPECT_EQ(hidden(), std::vector<std::string>{});
}

namespace {

// A process that lives until the object goes, unrelated to any run: what a killed run's id may
// belong to later.
class TLiveProcess {
public:
  TLiveProcess() {
    char sleep[] = "sleep", seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    if (::posix_spawn(&Pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) Pid = -1;
  }
  ~TLiveProcess() { End(); }
  void End() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
  pid_t Pid = -1;
};

std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteThrough(TFlatFileWriter& w, const std::string& path, const std::string& text) {
  w.SetEncoding("UTF-8");
  w.SetFileName(path);
  w.OpenFile();
  w.WriteText(text);
  w.AfterWork();
}

}  // namespace

// A run that is gone leaves its temporary file beside its lock: the next run in the folder, to the
// same file or another, removes both once it knows that run is gone, whatever the lock holds; the
// files of a run that may still live stay.
TEST(TFlatFileWriter, TheNextRunInTheFolderRemovesWhatRunsThatAreGoneLeft) {
  TEngineFixture env;
  TLiveProcess live;
  ASSERT_GT(live.Pid, 0);
  const TProcessMark liveMark = TProcessMark::Of(live.Pid);
  ASSERT_NE(liveMark.StartTicks, 0u);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  auto mark = [&](pid_t pid, uint64_t start, std::string boot, std::string host) {
    TProcessMark m;
    m.Pid = pid;
    m.StartTicks = start;
    m.BootId = std::move(boot);
    m.Host = std::move(host);
    return m.Text() + "\n";
  };
  const std::string boot = liveMark.BootId, host = liveMark.Host;
  struct Case {
    const char* name;
    std::string lock;
    int writtenHoursAgo;
    bool gone;
    std::string holder;  // a run's that is not gone, as the refusal names it
  } cases[] = {
      {"an empty lock: its run let go and could not remove it", "", 0, true, ""},
      {"a killed run's lock", mark(ended, 12345, boot, host), 0, true, ""},
      {"a killed run's lock whose id a live process got later", mark(live.Pid, liveMark.StartTicks + 1, boot, host), 0,
       true, ""},
      {"a lock of an earlier boot", mark(live.Pid, liveMark.StartTicks, "an-earlier-boot", host), 0, true, ""},
      {"an old lock (a bare id) whose id a live process got after it was written", std::to_string(live.Pid) + "\n", 1,
       true, ""},
      {"an old lock (a bare id) of a killed run", std::to_string(ended) + "\n", 0, true, ""},
      {"the lock of a live run", mark(live.Pid, liveMark.StartTicks, boot, host), 0, false,
       "process " + std::to_string(live.Pid)},
      {"an old lock (a bare id) of a live run", std::to_string(live.Pid) + "\n", 0, false,
       "process " + std::to_string(live.Pid)},
      {"an old lock (a bare id) of a process that started before it", "1\n", 0, false, "process 1"},
      {"a lock of a run on another machine", mark(live.Pid + 1, 1, "its-boot", "elsewhere"), 0, false,
       "process " + std::to_string(live.Pid + 1) + " on elsewhere"},
      {"a lock of another machine naming an id no process here has", mark(999999, 5, "its-boot", "othermachine"), 0,
       false, "process 999999 on othermachine"},
  };
  const std::string tempName = ".out.csv.tmpAb12Cd";
  // The next run: to the same file, to another file, or a run of many files (each waiting with its
  // lock to go into place with the others, so every one of them makes its lock afresh).
  enum TNext { SameFile, OtherFile, ManyFiles };
  for (const Case& c : cases) {
    for (const TNext next : {SameFile, OtherFile, ManyFiles}) {
      const bool sameFile = next == SameFile;
      const std::string name = std::string(c.name) + (sameFile            ? ", the next run to the same file"
                                                      : next == OtherFile ? ", the next run to another file"
                                                                          : ", the next run of many files");
      std::string dir = env.Path(std::to_string(&c - cases) + (sameFile            ? "same"
                                                               : next == OtherFile ? "other"
                                                                                   : "many"));
      std::filesystem::create_directories(dir);
      WriteFile(dir + "/out.csv", "previous");
      WriteFile(dir + "/" + tempName, "the records of a run");
      WriteFile(dir + "/.out.csv.lock", c.lock);
      if (c.writtenHoursAgo) {
        auto at = std::filesystem::file_time_type::clock::now() - std::chrono::hours(c.writtenHoursAgo);
        std::filesystem::last_write_time(dir + "/.out.csv.lock", at);
      }
      TFlatFileWriter w;
      const std::string target = dir + (sameFile ? "/out.csv" : "/other.csv");
      // A run that is not gone holds its file, flock or none (a shared folder may carry none between
      // machines): the next run to that file is refused, naming the lock and whose it is.
      if (sameFile && !c.gone) {
        const std::string lock = dir + "/.out.csv.lock";
        try {
          WriteThrough(w, target, "new");
          ADD_FAILURE() << name << ": the lock was taken";
        } catch (const EInOutError& e) {
          EXPECT_EQ(std::string(e.what()), "The file \"" + target + "\" is being written by another run (" + c.holder +
                                               "), as its lock file \"" + lock +
                                               "\" says; this run does not write it. When that run is surely gone, "
                                               "remove the lock file (rm \"" +
                                               lock + "\") and run again")
              << name;
        }
      } else if (next == ManyFiles) {
        TDestinationLockRun run;
        TFileGroupRun group;
        for (const char* file : {"/m1.csv", "/m2.csv", "/m3.csv"}) {
          TFlatFileWriter each;
          WriteThrough(each, dir + file, file);
        }
        WriteThrough(w, target, "new");
        bool told = false;
        group.ItemEnded(0, [&](const TFilePlacement& placement) {
          told = true;
          EXPECT_FALSE(placement.Refused) << name << ": " << placement.File << " " << placement.Why;
        });
        group.PlaceAll();
        EXPECT_TRUE(told) << name;
      } else {
        WriteThrough(w, target, "new");
      }
      std::vector<std::string> left;
      if (!c.gone) left = {".out.csv.lock", tempName};
      std::sort(left.begin(), left.end());
      EXPECT_EQ(HiddenNames(dir), left) << name;
      if (!c.gone) {
        EXPECT_EQ(ReadFile(dir + "/" + tempName), "the records of a run") << name;
        EXPECT_EQ(ReadFile(dir + "/.out.csv.lock"), c.lock) << name;
      }
      if (sameFile && !c.gone) {
        EXPECT_EQ(ReadFile(target), "previous") << name;
        EXPECT_FALSE(FileExists(target + ".bak")) << name;
        continue;
      }
      EXPECT_EQ(ReadFile(target), "new") << name;
      EXPECT_EQ(ReadFile(dir + "/out.csv" + (sameFile ? ".bak" : "")), "previous") << name;
    }
  }
  // The lock a run writes names its process with its start, boot and machine; a second run is
  // refused naming the process.
  TFlatFileWriter first, second;
  for (TFlatFileWriter* w : {&first, &second}) {
    w->SetEncoding("UTF-8");
    w->SetFileName(env.Path("held.csv"));
  }
  first.OpenFile();
  std::optional<TProcessMark> written = TProcessMark::Parse(ReadFile(env.Path(".held.csv.lock")));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->Text(), TProcessMark::Current().Text());
  try {
    second.OpenFile();
    ADD_FAILURE() << "a second run wrote a held file";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "The file \"" + env.Path("held.csv") +
                                         "\" is being written by another run (process " + std::to_string(::getpid()) +
                                         "); this run does not write it");
  }
  first.DiscardWork();
}

// A folder made read-only while the file is written: the previous file and its ".bak" stay as they
// were, the finished temporary file is emptied as it cannot be removed, and the failure names what
// stays; the next run in the folder removes it.
TEST(TFlatFileWriter, AFolderMadeReadOnlyDuringTheRunSaysWhatItKeptAndTheNextRunRemovesIt) {
  TEngineFixture env;
  std::string dir = env.Path("ro");
  std::filesystem::create_directories(dir);
  WriteFile(dir + "/out.csv", "previous");
  WriteFile(dir + "/out.csv.bak", "older");
  TFlatFileWriter w;
  w.SetEncoding("UTF-8");
  w.SetFileName(dir + "/out.csv");
  w.OpenFile();
  w.WriteText(std::string(100000, 'x'));
  const std::string temp = std::filesystem::path(w.TempFileName()).filename().string();
  {
    TReadOnlyFolder readOnly(dir);
    ASSERT_EQ(readOnly.Error, "");
    try {
      w.AfterWork();
      ADD_FAILURE() << "the file was put in place in a read-only folder";
    } catch (const EInOutError& e) {
      const std::string said = e.what();
      const std::string note = "; its folder took no removal, so the emptied temporary file \"" + temp +
                               "\" and the empty lock file \".out.csv.lock\" stay beside it until the next run in "
                               "that folder removes them";
      EXPECT_TRUE(said.starts_with("Can not move the existing file \"" + dir + "/out.csv\"")) << said;
      EXPECT_TRUE(said.ends_with(note)) << said;
    }
    EXPECT_EQ(ReadFile(dir + "/out.csv"), "previous");
    EXPECT_EQ(ReadFile(dir + "/out.csv.bak"), "older");
    EXPECT_EQ(HiddenNames(dir), (std::vector<std::string>{".out.csv.lock", temp}));
    EXPECT_EQ(std::filesystem::file_size(dir + "/" + temp), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/.out.csv.lock"), 0u);
  }
  TFlatFileWriter next;
  WriteThrough(next, dir + "/other.csv", "other");
  EXPECT_EQ(HiddenNames(dir), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir + "/out.csv"), "previous");
}

TEST(TFlatFileWriter, AFolderOfTheTargetsNameIsNeitherMovedNorReplaced) {
  TEngineFixture env;
  std::filesystem::create_directories(env.Path("out.csv/inner"));
  TFlatFileWriter w;
  w.SetFileName(env.Path("out.csv"));
  EXPECT_THROW(w.OpenFile(), EInOutError);
  EXPECT_TRUE(std::filesystem::is_directory(env.Path("out.csv/inner")));
  EXPECT_FALSE(FileExists(env.Path("out.csv.bak")));
}

TEST(TFlatFileWriter, AReadOnlyTargetIsRefusedBeforeAnythingIsWritten) {
  TEngineFixture env;
  std::string path = env.Path("locked.csv");
  WriteFile(path, "the user's");
  ::chmod(path.c_str(), 0444);
  TFlatFileWriter w;
  w.SetEncoding("UTF-8");
  w.SetFileName(path);
  try {
    w.OpenFile();
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Can not write file \"" + path + "\": the file is read-only");
  }
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(ReadFile(path), "the user's");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(env.Path("")))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"locked.csv"}) << "no .bak, temporary or lock file";
}

TEST(TFlatFileWriter, TheWrittenFileKeepsTheModeOfTheOneItReplaces) {
  TEngineFixture env;
  std::string path = env.Path("shared.csv");
  WriteFile(path, "old");
  ::chmod(path.c_str(), 0664);
  EXPECT_EQ(WriteWith(path, "UTF-8", "new"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST(TFlatFileWriter, CreatesMissingFoldersAndReportsAFileThatCannotBeCreated) {
  TEngineFixture env;
  std::string path = env.Path("x/y/z/out.csv");
  EXPECT_EQ(WriteWith(path, "UTF-8", "1"), "1");
  TFlatFileWriter w;
  WriteFile(env.Path("plain"), "");
  w.SetFileName(env.Path("plain/sub/out.csv"));
  EXPECT_THROW(w.OpenFile(), EInOutError);
}

// A writer whose disk refuses the writes in between two calls, as a full disk that frees up again.
class TFlakyDiskWriter : public TFlatFileWriter {
public:
  void RefuseWrites() {
    Good = Out;
    Out = ::open(TempFileName().c_str(), O_RDONLY | O_CLOEXEC);
  }
  void AcceptWrites() {
    ::close(Out);
    Out = Good;
  }
  int Good = -1;
};

TEST(TFlatFileWriter, AFailedWriteFailsEveryLaterFlushAndTheClose) {
  TEngineFixture env;
  for (const char* encoding : {"UTF-8", "Unicode"}) {
    TFlakyDiskWriter w;
    w.SetEncoding(encoding);
    w.SetFileName(env.Path("flaky.txt"));
    w.OpenFile();
    w.RefuseWrites();
    EXPECT_THROW(w.WriteText(std::string(300000, 'a')), EInOutError) << encoding;
    w.AcceptWrites();
    // The text of the failed write is gone from the file, so the writer never ends as if it were whole.
    EXPECT_THROW(w.WriteText(std::string(300000, 'b')), EInOutError) << encoding;
    EXPECT_THROW(w.AfterWork(), EInOutError) << encoding;
    EXPECT_FALSE(w.IsOpen());
    // A new file starts clean.
    w.OpenFile();
    w.WriteText("c");
    EXPECT_NO_THROW(w.AfterWork());
  }
}

TEST(TFileWriter, FileNameMarkers) {
  TFileWriter w;
  w.SetFileName("/t/plain#name.csv");
  EXPECT_EQ(w.FileName, "/t/plain#name.csv");
  TDateTimeParts before = DecodeDateTime(Now());
  w.SetFileName("/t/#yyyy##MM##dd#_#HH#.csv");
  TDateTimeParts after = DecodeDateTime(Now());
  EXPECT_EQ(w.FileNameTemplate, "/t/#yyyy##MM##dd#_#HH#.csv");
  ASSERT_EQ(w.FileName.size(), std::string("/t/20261212_10.csv").size());
  std::string date = w.FileName.substr(3, 8);
  std::string expectedBefore = Format("%04d%02d%02d", before.Year, before.Month, before.Day);
  std::string expectedAfter = Format("%04d%02d%02d", after.Year, after.Month, after.Day);
  EXPECT_TRUE(date == expectedBefore || date == expectedAfter) << w.FileName;
  EXPECT_EQ(w.GetDesc(), "To File: " + w.FileName);
  EXPECT_EQ(w.Describe(), "DataWriter class TFileWriter\r\n Desc: To File: " + w.FileName);
}

TEST(TFileWriter, InitBySourceTableStructCopiesNamesAndTypes) {
  TTableStruct ts;
  ts.TableName = "orders";
  ts.ColumnNames.Add("id");
  ts.ColumnNames.Add("name");
  ts.FieldTypes["id"] = ftInteger;
  ts.FieldTypes[""] = ftFloat;
  TFileWriter w;
  w.FieldTypes["old"] = ftString;
  w.InitBySourceTableStruct(ts);
  EXPECT_EQ(w.TableName, "orders");
  EXPECT_EQ(w.GetFieldCount(), 2);
  EXPECT_EQ(w.FieldTypes.size(), 1u);
  EXPECT_EQ(w.FieldTypes.at("id"), ftInteger);
}

TEST(TFlatFileWriter, PlainAsciiTest) {
  struct Case {
    std::string Text;
    bool Plain;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"0123456789abcdef", true},
      {"abcdefghi\"", false},
      {"\"abc", false},
      {"a\\b", false},
      {"tab\there", false},
      {"12345678\x7f", true},
      {"caf\xC3\xA9", false},
      {"abcdefgh\x1f", false},
      {" ~!#$%()*+,-./:;=?@[]^_`{|}", true},
  };
  for (const Case& c : cases) EXPECT_EQ((IsPlainAscii<'"', '\\'>(c.Text.data(), c.Text.size())), c.Plain) << c.Text;
}
