/*
 * Exercises the file helpers of UFileUtils.h and the TFileReplace class on real files, comparing
 * names, bytes, modes and error texts. The replace tests write new content to a temporary file
 * beside a target, then commit, discard or interrupt the work and list what the folder holds
 * afterwards. Two global hooks interrupt it: FileReplaceStepSeam kills a forked child at a chosen
 * step, and FileReplaceFailSeam makes a chosen call report an errno value. The hooks and the
 * variables they read belong to the whole process, so whoever sets the failing hook has to put it
 * back to nullptr before later replaces run.
 */
#include "core/UFileUtils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "TempHome.h"
#include "TestSupport.h"
#include "TestWait.h"
#include "core/SysUtils.h"
#include "core/UFileReplaceSteps.h"
#include "core/WideText.h"

using namespace lds;

namespace {

// Sets an environment variable for the life of the object.
class TEnvOverride {
public:
  // The old value is copied into a string before the variable changes, because setenv and unsetenv
  // may invalidate the pointer getenv returned. A null value unsets the variable for the object's
  // life.
  TEnvOverride(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    had_ = old != nullptr;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Runs however the scope is left, so a failed ASSERT or an exception cannot carry the changed
  // variable into later tests.
  ~TEnvOverride() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

private:
  std::string name_, old_;
  // Tells a variable that was unset from one set to an empty string, since old_ is "" in both
  // cases; without it the destructor would define a variable that did not exist.
  bool had_ = false;
};

// Returns the raw bytes, with no line ends converted as ReadTextFile does. A failed read is
// recorded as a test failure but does not stop the caller, which goes on with whatever was read.
std::string Bytes(const std::string& file) {
  std::string b;
  EXPECT_TRUE(ReadFileBytes(file, b));
  return b;
}

}  // namespace

TEST(UFileUtils, FoldersFollowXdgVariables) {
  // HOME and both XDG variables must be set before this test runs, because a std::string cannot be
  // built from the null that getenv returns for an unset name.
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(GetAppDataFolder(), std::string(std::getenv("XDG_CONFIG_HOME")));
  EXPECT_EQ(GetMyDocumentsFolder(), std::string(std::getenv("XDG_DOCUMENTS_DIR")));
  EXPECT_TRUE(DirectoryExists(GetMyDocumentsFolder()));
  {
    TEnvOverride noConfig("XDG_CONFIG_HOME", nullptr);
    // A relative path in the variable counts as no value at all, so the answer falls back to the
    // folder below HOME.
    TEnvOverride noDocs("XDG_DOCUMENTS_DIR", "relative/ignored");
    EXPECT_EQ(GetAppDataFolder(), home + "/.config");
    EXPECT_EQ(GetMyDocumentsFolder(), home + "/Documents");
  }
  {
    // With neither variable there is no base folder: the plain query answers "", while the call
    // that has to create a folder throws instead of building "/Lodestrand/" at the root.
    TEnvOverride noConfig("XDG_CONFIG_HOME", nullptr);
    TEnvOverride noHome("HOME", nullptr);
    EXPECT_EQ(GetAppDataFolder(), "");
    EXPECT_THROW(GetAppDataSubFolder("Lodestrand"), Exception);
  }
  // The call creates the folder and returns it with a trailing slash, so a file name can be
  // appended directly, as the log file's path shows.
  std::string sub = GetAppDataSubFolder("Lodestrand");
  EXPECT_EQ(sub, GetAppDataFolder() + "/Lodestrand/");
  EXPECT_TRUE(DirectoryExists(sub));
  EXPECT_EQ(GetExceptionLogFile("Lodestrand"), sub + "exception.log");

  // A file in the way of the folder.
  WriteTextFile("", GetAppDataFolder() + "/Blocked");
  try {
    GetAppDataSubFolder("Blocked");
    // Reached only when no exception came; without it a call that wrongly succeeds would pass
    // unnoticed.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create \"" + GetAppDataFolder() + "/Blocked\"");
  }
}

TEST(UFileUtils, CreateDirChain) {
  std::string root = lds::testing::NewTempFolder("chain");
  // Blanks around the path are dropped, and the doubled and trailing slashes add no empty folder
  // names.
  CreateDirChain("  " + root + "/a//b/c/  ");
  EXPECT_TRUE(DirectoryExists(root + "/a/b/c"));
  // A regular file in the middle of the path makes creating anything below it impossible.
  WriteTextFile("", root + "/file");
  EXPECT_NO_THROW(CreateDirChain(root + "/file/x"));  // failures are ignored
  EXPECT_FALSE(DirectoryExists(root + "/file/x"));
}

TEST(UFileUtils, TextFiles) {
  std::string dir = lds::testing::NewTempFolder("text");
  std::string file = dir + "/t.txt";
  WriteTextFile("one\ntwo", file);
  // Writing ends the text with CR LF but leaves the inner LF alone; reading turns each line end
  // into CR LF, so "one\ntwo" comes back as "one\r\ntwo\r\n".
  EXPECT_EQ(Bytes(file), "one\ntwo\r\n");
  EXPECT_EQ(ReadTextFile(file), "one\r\ntwo\r\n");
  // The bytes FF FE mark UTF-16 little endian. The letter U+00E9 is stored as E9 00 and read back
  // as UTF-8 C3 A9, and the last line, written without an end, gains CR LF.
  WriteFileAtomic(dir + "/u16.txt", "\xFF\xFE" + Utf8ToUtf16LEBytes("a\r\n\xC3\xA9"));
  EXPECT_EQ(ReadTextFile(dir + "/u16.txt"), "a\r\n\xC3\xA9\r\n");
  EXPECT_THROW(ReadTextFile(dir + "/missing.txt"), EInOutError);

  EXPECT_EQ(CheckCanCreateFile(file), "");
  EXPECT_EQ(Bytes(file), "one\ntwo\r\n");  // checking never truncates an existing log
  // The check answers by really creating the file, so a name that did not exist before is there
  // afterwards. An empty answer means it worked; otherwise the text is the reason.
  EXPECT_EQ(CheckCanCreateFile(dir + "/new.log"), "");
  EXPECT_TRUE(std::filesystem::exists(dir + "/new.log"));
  EXPECT_NE(CheckCanCreateFile(dir + "/no/such/folder.txt"), "");
  EXPECT_NO_THROW(WriteTextFile("x", ""));
}

TEST(UFileUtils, AtomicWriteCopyMove) {
  std::string dir = lds::testing::NewTempFolder("atomic");
  std::string file = dir + "/data.bin";
  // The length is given because a plain literal would stop at the zero byte; all three bytes 61 00
  // 62 must survive.
  WriteFileAtomic(file, std::string("a\0b", 3));
  EXPECT_EQ(Bytes(file), std::string("a\0b", 3));
  ::chmod(file.c_str(), 0640);
  WriteFileAtomic(file, "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also carries the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // an existing file keeps its mode
  EXPECT_THROW(WriteFileAtomic(dir + "/missing/x.bin", "x"), EInOutError);

  std::string error;
  EXPECT_TRUE(CopyFile(file, file + ".bak", true, &error)) << error;
  // The third argument asks to fail when the target exists: the same call that worked a line
  // earlier is now refused, and with false it overwrites.
  EXPECT_FALSE(CopyFile(file, file + ".bak", true, &error));
  EXPECT_NE(error, "");
  WriteFileAtomic(file, "newer");
  EXPECT_TRUE(CopyFile(file, file + ".bak", false));
  EXPECT_EQ(Bytes(file + ".bak"), "newer");
  // Emptied so that the text of the failed copy cannot satisfy the check of the failed move.
  error.clear();
  EXPECT_FALSE(MoveFile(file, file + ".bak", &error));  // target exists
  EXPECT_NE(error, "");
  EXPECT_TRUE(DeleteFile(file + ".bak"));
  EXPECT_TRUE(MoveFile(file, file + ".bak"));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(Bytes(file + ".bak"), "newer");
  // The error pointer may be left out; failure is then told by the result alone.
  EXPECT_FALSE(MoveFile(dir + "/none", dir + "/none2"));
}

TEST(UFileUtils, SameFileByWhatTheNamesReach) {
  std::string dir = lds::testing::NewTempFolder("same-file");
  WriteFileAtomic(dir + "/a.txt", "a");
  WriteFileAtomic(dir + "/b.txt", "b");
  std::filesystem::create_directories(dir + "/real");
  std::filesystem::create_directory_symlink(dir + "/real", dir + "/link");
  std::filesystem::create_symlink(dir + "/a.txt", dir + "/to-a");
  // The link's target is never created, so following this name reaches nothing although the name
  // itself exists.
  std::filesystem::create_symlink(dir + "/gone.txt", dir + "/dangling");
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  // Both names are taken relative to the test folder. What counts is the place a name reaches, not
  // its spelling: "link/new.txt" and "real/new.txt" are the same although neither exists, because
  // the folders are one and the last parts agree. "real/new/.." and "real/other/.." both come back
  // to "real".
  struct Case {
    const char *name, *a, *b;
    bool same;
  } cases[] = {
      {"one file", "a.txt", "real/../a.txt", true},
      {"a link to it", "to-a", "a.txt", true},
      {"two files", "a.txt", "b.txt", false},
      {"a file and one yet to be made", "a.txt", "new.txt", false},
      {"one yet to be made and a file", "new.txt", "a.txt", false},
      {"yet to be made, one name", "new.txt", "real/../new.txt", true},
      {"yet to be made through a linked folder", "link/new.txt", "real/new.txt", true},
      {"two yet to be made", "new.txt", "other.txt", false},
      {"yet to be made, ending apart through a linked folder", "link/new.txt", "real/other.txt", false},
      {"a dangling link and the file it names", "dangling", "gone.txt", false},
      {"through folders yet to be made and back", "real/new/..", "real/other/..", true},
      {"below a file", "a.txt/x", "a.txt/x", true},
      {"a pipe", "pipe", "pipe", true},
      {"a pipe and a file", "pipe", "a.txt", false},
  };
  for (const Case& c : cases) {
    std::string a = dir + "/" + c.a, b = dir + "/" + c.b;
    // Asked both ways round, because one name may exist while the other does not and the answer
    // must not depend on which comes first.
    EXPECT_EQ(IsSameFile(a, b), c.same) << c.name;
    EXPECT_EQ(IsSameFile(b, a), c.same) << c.name;
  }
  // One name against several, as a destination is checked against the files a run must not write.
  TSameFileTest test(dir + "/link/../a.txt");
  // One object answers three questions, no, yes, no, so an earlier answer must not colour a later
  // one. Its own name goes through the linked folder and back up, and reaches a.txt.
  EXPECT_FALSE(test.SameAs(dir + "/b.txt"));
  EXPECT_TRUE(test.SameAs(dir + "/to-a"));
  EXPECT_FALSE(test.SameAs(dir + "/new.txt"));
}

TEST(UFileUtils, NamePieces) {
  // Only the last extension counts, so "my.txt.backup.txt" loses just its final ".txt". A dot in a
  // folder name is no extension, as "/a.d/file" shows. A bare name has the folder "", while a file
  // in the root has "/".
  struct Case {
    const char *path, *name, *noExt, *removed, *dir, *ext;
  } cases[] = {
      {"/a/b/my.txt.backup.txt", "my.txt.backup.txt", "my.txt.backup", "/a/b/my.txt.backup", "/a/b", ".txt"},
      {"/a.d/file", "file", "file", "/a.d/file", "/a.d", ""},
      {"name.uld", "name.uld", "name", "name", "", ".uld"},
      {"/lodestrand", "lodestrand", "lodestrand", "/lodestrand", "/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(GetFileNameNoExt(c.path), c.noExt) << c.path;
    EXPECT_EQ(RemoveFileExt(c.path), c.removed) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("/x/s.uld", ".bak"), "/x/s.bak");
  // Keeps the trailing slash that ExtractFileDir drops, so a file name can be appended to the
  // result.
  EXPECT_EQ(ExtractFilePath("/x/s.uld"), "/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
  EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
  // Ties the test to the name of its executable: renaming the test program breaks this line.
  EXPECT_EQ(ExtractFileName(GetExeName()), "core_tests");
}

TEST(UFileUtils, OpenWithDesktopStartsTheOpener) {
  std::string bin = lds::testing::NewTempFolder("fake-bin");
  std::string out = bin + "/opened.txt";
  // A stand-in opener that records its argument (written whole, then renamed into place).
  std::string script =
      "#!/bin/sh\nprintf '%s' \"$1\" > \"" + out + ".tmp\" && /bin/mv \"" + out + ".tmp\" \"" + out + "\"\n";
  WriteFileAtomic(bin + "/xdg-open", script, 0755);
  {
    TEnvOverride path("PATH", bin.c_str());
    // The blank in the address shows that it arrives as one argument and is not split by a shell.
    EXPECT_TRUE(OpenWithDesktop("https://example.org/a b"));
  }
  // The opener is not waited for; wait here until it has written its argument.
  test::WaitUntil([&] { return FileExists(out); });
  EXPECT_EQ(Bytes(out), "https://example.org/a b");
  // No opener, and one that fails: false, with the reason.
  std::string empty = lds::testing::NewTempFolder("empty-bin");
  std::string failing = lds::testing::NewTempFolder("failing-bin");
  WriteFileAtomic(failing + "/xdg-open", "#!/bin/sh\nexit 3\n", 0755);
  // Each folder serves as the whole PATH. The first has no opener in it; the second has one that
  // ends at once with status 3, which must be noticed and named although a working opener is not
  // waited for.
  const std::pair<std::string, std::string> cases[] = {
      {empty, "xdg-open was not found (the package xdg-utils installs it)"},
      {failing, "xdg-open failed with exit status 3"},
  };
  for (const auto& [folder, reason] : cases) {
    TEnvOverride path("PATH", folder.c_str());
    std::string error;
    EXPECT_FALSE(OpenWithDesktop("file.txt", &error)) << reason;
    EXPECT_EQ(error, reason);
  }
}

namespace {

// A directory iterator gives names in no fixed order, so they are sorted and the expected lists
// are written in sorted order. Hidden names are included, which is how forgotten temporary files
// show up.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mask 07777 keeps the set-id and sticky bits too, so an unexpected one fails a comparison.
// When stat fails the result is 0, which matches none of the modes expected here.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

}  // namespace

TEST(TFileReplace, TheTargetChangesOnlyOnCommitAndKeepsItsMode) {
  std::string dir = lds::testing::NewTempFolder("replace");
  std::string file = dir + "/data.csv";
  WriteFileAtomic(file, "old");
  ::chmod(file.c_str(), 0640);
  // The inode number taken here shows later whether the target was rewritten or replaced.
  struct stat before {};
  ::stat(file.c_str(), &before);
  {
    TFileReplace replace(file);
    // hidden, beside the target: ".<name>.tmp" and six characters
    const std::string temp = replace.TempFileName();
    EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(dir));
    EXPECT_EQ(std::filesystem::path(temp).filename().string().rfind(".data.csv.tmp", 0), 0u) << temp;
    // ".data.csv.tmp" has 13 characters, so the whole name has 19.
    EXPECT_EQ(std::filesystem::path(temp).filename().string().size(), std::string(".data.csv.tmp").size() + 6);
    // The temporary file has the target's mode before any content is written, so the new content
    // is at no moment open to more users than the old was.
    EXPECT_EQ(ModeOf(temp), 0640u);
    // The caller takes over the stream and closes it. fclose flushes "new" to the temporary file,
    // so it has to come before Commit.
    std::FILE* out = replace.ReleaseStream();
    std::fputs("new", out);
    std::fclose(out);
    EXPECT_EQ(Bytes(file), "old");
    replace.Commit();
    // An empty name means that no temporary file is left to this object.
    EXPECT_EQ(replace.TempFileName(), "");
  }
  EXPECT_EQ(Bytes(file), "new");
  EXPECT_EQ(ModeOf(file), 0640u);
  struct stat after {};
  ::stat(file.c_str(), &after);
  // The old and the new file exist side by side until the rename, so their inode numbers cannot be
  // equal by chance.
  EXPECT_NE(after.st_ino, before.st_ino) << "renamed into place, not written over";
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"data.csv"});

  // A new file gets the mode asked for, less the umask.
  mode_t mask = ::umask(027);
  WriteFileAtomic(dir + "/new.bin", "x");
  WriteFileAtomic(dir + "/own.bin", "x", 0600);
  ::umask(mask);
  // The umask belongs to the whole process and is put back before the checks. With 027 a mode of
  // 0666 comes out as 0640, while 0600 has no bits for it to take away.
  EXPECT_EQ(ModeOf(dir + "/new.bin"), 0640u);
  EXPECT_EQ(ModeOf(dir + "/own.bin"), 0600u);
}

TEST(TFileReplace, AnUnfinishedReplaceLeavesTheTargetAsItWas) {
  std::string dir = lds::testing::NewTempFolder("replace-unfinished");
  std::string file = dir + "/book.xlsx";
  WriteFileAtomic(file, "precious");
  {
    // Leaves the scope with half the content written and no Commit, so the destructor has to
    // remove the temporary file.
    TFileReplace replace(file);
    ASSERT_GE(replace.Fd(), 0);
    ASSERT_EQ(::write(replace.Fd(), "half", 4), 4);
  }
  {
    // After Discard there is nothing to put in place, so Commit must throw rather than report
    // success.
    TFileReplace replace(file);
    replace.Discard();
    EXPECT_THROW(replace.Commit(), EInOutError);
  }
  EXPECT_EQ(Bytes(file), "precious");
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"book.xlsx"});
}

TEST(TFileReplace, RefusesWhatIsNoWritableFile) {
  std::string dir = lds::testing::NewTempFolder("replace-refused");
  std::filesystem::create_directories(dir + "/folder/inner");
  // Renaming over a file needs write permission on its folder, not on the file, so mode 0444 alone
  // would not stop a replace; the refusal has to come from looking at the file first.
  WriteFileAtomic(dir + "/locked.txt", "keep me");
  ::chmod((dir + "/locked.txt").c_str(), 0444);
  struct Case {
    std::string target, error;
  } cases[] = {
      {dir + "/folder", "Can not write file \"" + dir + "/folder\": it is a folder"},
      {dir + "/locked.txt", "Can not write file \"" + dir + "/locked.txt\": the file is read-only"},
      {dir + "/missing/x.txt", "Can not write file \"" + dir + "/missing/x.txt\": " + std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    // The constructor alone must throw, so a caller learns of the refusal before producing any
    // content. WriteFileAtomic has to give the same text.
    EXPECT_EQ(test::ErrorText([&] { TFileReplace replace(c.target); }), c.error);
    EXPECT_EQ(test::ErrorText([&] { WriteFileAtomic(c.target, "new"); }), c.error);
  }
  EXPECT_EQ(Bytes(dir + "/locked.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder/inner"));
  // A refused replace leaves no temporary file, whatever the reason for the refusal.
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"folder", "locked.txt"}));
}

TEST(TFileReplace, CommitWithABackupMovesTheOldFileThereFirst) {
  std::string dir = lds::testing::NewTempFolder("replace-backup");
  std::string file = dir + "/out.txt";
  struct Case {
    const char* name;
    bool exists;
    const char* olderBackup;  // nullptr: none; "/": a folder of the backup's name
    std::string error, file, backup;
    const char* meanwhile = nullptr;  // a file of the target's name made while the new one is written
  } cases[] = {
      {"no file yet", false, nullptr, "", "new", ""},
      {"a file made meanwhile", false, nullptr, "", "new", "the user's", "the user's"},
      {"a file", true, nullptr, "", "new", "previous"},
      {"a file and an older backup", true, "older", "", "new", "previous"},
      {"a folder of the backup's name", true, "/",
       "Can not move the existing file \"" + file + "\" to \"" + file + ".bak\": " + std::strerror(EISDIR) +
           "; the file was not written",
       "previous", ""},
  };
  for (const Case& c : cases) {
    // remove_all is needed because the backup's name may hold a folder with something in it, which
    // a plain remove cannot take away.
    std::filesystem::remove_all(file + ".bak");
    std::filesystem::remove(file);
    if (c.exists) WriteFileAtomic(file, "previous");
    if (c.olderBackup && std::string(c.olderBackup) == "/")
      std::filesystem::create_directories(file + ".bak/inside");
    else if (c.olderBackup)
      WriteFileAtomic(file + ".bak", c.olderBackup);
    EXPECT_EQ(test::ErrorText([&] {
                TFileReplace replace(file);
                ASSERT_EQ(::write(replace.Fd(), "new", 3), 3);
                // The target did not exist when the replace began, yet the file made now must end
                // up in the backup. Commit therefore has to look at the target again instead of
                // trusting what the constructor saw.
                if (c.meanwhile) WriteFileAtomic(file, c.meanwhile);
                replace.Commit(file + ".bak");
                // Makes success show as an empty text, so one comparison covers all cases. If the
                // ASSERT above fails it leaves only the lambda, and ErrorText then gives "(no
                // exception)", which matches no case.
                throw EInOutError("");
              }),
              c.error)
        << c.name;
    // A name that holds no regular file reads as "", so the folder in the backup's place is
    // expected as "" too.
    EXPECT_EQ(FileExists(file) ? Bytes(file) : "", c.file) << c.name;
    EXPECT_EQ(FileExists(file + ".bak") ? Bytes(file + ".bak") : "", c.backup) << c.name;
    for (const std::string& name : FolderEntries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << c.name;
  }
}

TEST(TFileReplace, RemoveLeftoversTakesOnlyTheTemporaryFilesOfThatName) {
  std::string dir = lds::testing::NewTempFolder("replace-leftovers");
  const std::vector<std::string> leftovers = {".out.csv.tmpAb12Cd", ".out.csv.tmpzzzzzz"};
  // Each name misses the pattern in one way: no ".tmp", five or seven characters after it instead
  // of six, another target's name, or no leading dot. The target itself is among them.
  const std::vector<std::string> others = {
      "out.csv",          ".out.csv.lock", ".out.csv.tmpAb12C", ".out.csv.tmpAb12Cde", ".other.csv.tmpAb12Cd",
      "out.csv.tmpAb12Cd"};
  for (const auto& name : leftovers) WriteFileAtomic(dir + "/" + name, "x");
  for (const auto& name : others) WriteFileAtomic(dir + "/" + name, "x");
  // "Folder" and "Linked" have six letters, so these two names fit the pattern exactly. Only their
  // being a folder and a link keeps them from removal.
  std::filesystem::create_directories(dir + "/.out.csv.tmpFolder");
  std::filesystem::create_symlink(dir + "/out.csv", dir + "/.out.csv.tmpLinked");
  TFileReplace::RemoveLeftovers(dir + "/out.csv");
  std::vector<std::string> kept = others;
  kept.push_back(".out.csv.tmpFolder");
  kept.push_back(".out.csv.tmpLinked");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(FolderEntries(dir), kept);
  EXPECT_EQ(Bytes(dir + "/out.csv"), "x");
}

namespace {

TFileReplaceStep stopAt;

// A replace of `file` by "new" with its backup, in a child process killed at `stopAt`.
void ReplaceKilledAt(const std::string& file, TFileReplaceStep step) {
  // Set before the fork so that the child starts with a copy of the value.
  stopAt = step;
  pid_t pid = ::fork();
  if (pid == 0) {
    // Installed in the child only, so the parent's replaces are untouched. SIGKILL lets no
    // destructor or handler run, so nothing gets tidied up on the way out.
    FileReplaceStepSeam = [](TFileReplaceStep s) {
      if (s == stopAt) ::kill(::getpid(), SIGKILL);
    };
    TFileReplace replace(file);
    // _exit ends the child without flushing the stream buffers or running the exit handlers it
    // copied from the test program. The codes 2 and 3 tell a failed write from a step that was
    // never reached.
    if (::write(replace.Fd(), "new", 3) != 3) ::_exit(2);
    replace.Commit(file + ".bak");
    ::_exit(3);  // the step never came
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit status " << status;
}

// Runs `work` in a child process of the user nobody; its exit status, or -1 when it could not be made.
int AsNobody(const std::function<int()>& work) {
  struct passwd* pw = ::getpwnam("nobody");
  if (!pw) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because once the user is no longer root the group cannot be changed.
    // Status 100 stands for a switch that failed.
    if (::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(100);
    ::_exit(work());
  }
  int status = 0;
  // A child ended by a signal also gives -1, so callers that expect 0 accept only a child that
  // finished its work.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A replace killed at each moment a name changes: the target's name holds the previous file or the new
// one, the backup's the older backup or the previous file, never nothing; what the killed run left
// beside them is only temporary files, which the next run's removal of leftovers takes.
TEST(TFileReplace, AKillAtAnyStepLeavesEachNameAWholeFile) {
  using TStep = TFileReplaceStep;
  std::string dir = lds::testing::NewTempFolder("replace-steps");
  std::string file = dir + "/out.csv";
  // The backup's name changes first and the target's second: after BackupPlaced both names hold
  // the previous file, and after Placed the target holds the new one. Without a previous file
  // there is nothing to link or back up, so only Synced and Placed are tried, and an older backup
  // stays untouched.
  struct Case {
    TStep step;
    const char* previous;  // nullptr: no file yet
    const char* olderBackup;
    std::string file, backup;  // after the kill; "" for none
  } cases[] = {
      {TStep::Synced, "previous", "older", "previous", "older"},
      {TStep::PreviousLinked, "previous", "older", "previous", "older"},
      {TStep::BackupPlaced, "previous", "older", "previous", "previous"},
      {TStep::Placed, "previous", "older", "new", "previous"},
      {TStep::Synced, "previous", nullptr, "previous", ""},
      {TStep::PreviousLinked, "previous", nullptr, "previous", ""},
      {TStep::BackupPlaced, "previous", nullptr, "previous", "previous"},
      {TStep::Placed, "previous", nullptr, "new", "previous"},
      {TStep::Synced, nullptr, "older", "", "older"},
      {TStep::Placed, nullptr, "older", "new", "older"},
  };
  // Indexed by the value of the step, so the order of these texts must follow the order of the
  // enumeration.
  const char* kSteps[] = {"synced", "previous linked", "backup placed", "placed"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("killed when ") + kSteps[static_cast<int>(c.step)] + (c.previous ? "" : ", no file") +
                 (c.olderBackup ? ", an older backup" : ""));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (c.previous) WriteFileAtomic(file, c.previous);
    if (c.olderBackup) WriteFileAtomic(file + ".bak", c.olderBackup);
    // An ASSERT inside the helper returns only from the helper; this wrapper stops the test as
    // well, before it judges a folder in which no kill took place.
    ASSERT_NO_FATAL_FAILURE(ReplaceKilledAt(file, c.step));
    EXPECT_EQ(FileExists(file) ? Bytes(file) : "", c.file);
    EXPECT_EQ(FileExists(file + ".bak") ? Bytes(file + ".bak") : "", c.backup);
    TFileReplace::RemoveLeftovers(file);
    std::vector<std::string> names;
    if (!c.file.empty()) names.push_back("out.csv");
    if (!c.backup.empty()) names.push_back("out.csv.bak");
    EXPECT_EQ(FolderEntries(dir), names);
    // Checked again after the cleaning, which must take the leftovers without touching either real
    // name.
    EXPECT_EQ(FileExists(file) ? Bytes(file) : "", c.file);
    EXPECT_EQ(FileExists(file + ".bak") ? Bytes(file + ".bak") : "", c.backup);
  }
}

// An ordinary user: a file another user owns is said to be one this user may not write, and an older
// backup that cannot be replaced (another user's in a sticky folder) keeps the file and the backup as
// they were.
TEST(TFileReplace, AFileOrBackupOfAnotherUserStaysAsItWas) {
  // Only root can give a file to another user and turn a child process into one.
  if (::geteuid() != 0) FAIL() << "needs root, to be an ordinary user (nobody) and another one";
  struct passwd* pw = ::getpwnam("nobody");
  ASSERT_NE(pw, nullptr) << "no user nobody";
  // The two modes set next let the other user in: 0711 allows passing through the parent folder
  // without listing it, and 01777 allows creating files here while the sticky bit forbids renaming
  // over or removing those of others.
  std::string dir = lds::testing::NewTempFolder("replace-users");
  ::chmod(lds::testing::TempHomeEnvironment::Root().c_str(), 0711);
  ::chmod(dir.c_str(), 01777);
  const std::string theirs = dir + "/theirs.csv", mine = dir + "/mine.csv";
  WriteFileAtomic(theirs, "root's");
  ::chmod(theirs.c_str(), 0644);
  WriteFileAtomic(mine, "previous");
  // The target now belongs to nobody while its backup stays root's, so the replace can begin but
  // cannot put anything over the backup.
  ASSERT_EQ(::chown(mine.c_str(), pw->pw_uid, pw->pw_gid), 0);
  WriteFileAtomic(mine + ".bak", "root's backup");
  const std::string refused = "Can not write file \"" + theirs + "\": the file belongs to \"root\", and this user (\"" +
                              pw->pw_name + "\") may not write it";
  // A check made in the child would record its failure in the child's memory only, so the texts
  // are compared there and the answer comes back as the exit status.
  EXPECT_EQ(AsNobody([&] { return test::ErrorText([&] { TFileReplace replace(theirs); }) == refused ? 0 : 1; }), 0)
      << refused;
  const std::string notMoved = "Can not move the existing file \"" + mine + "\" to \"" + mine +
                               ".bak\": " + std::strerror(EPERM) + "; the file was not written";
  EXPECT_EQ(AsNobody([&] {
              return test::ErrorText([&] {
                       TFileReplace replace(mine);
                       // A short write returns early without an exception, so the text differs
                       // from the expected one and the child reports 1.
                       if (::write(replace.Fd(), "new", 3) != 3) return;
                       replace.Commit(mine + ".bak");
                     }) == notMoved
                         ? 0
                         : 1;
            }),
            0)
      << notMoved;
  EXPECT_EQ(Bytes(theirs), "root's");
  EXPECT_EQ(Bytes(mine), "previous");
  EXPECT_EQ(Bytes(mine + ".bak"), "root's backup");
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"mine.csv", "mine.csv.bak", "theirs.csv"}));
}

namespace {

TFileReplaceCall failAt;
int failWith = EIO;
std::string goneAtSync;  // removed meanwhile
bool linksRefused = false;

// Refused links are looked at first, so with linksRefused set a link call gives EPERM, as on a
// file system without hard links, even when it is also the call chosen to fail. A result of 0 lets
// the call go ahead.
int FailOneCall(TFileReplaceCall call) {
  if (linksRefused && (call == TFileReplaceCall::LinkPrevious || call == TFileReplaceCall::LinkOlderBackup))
    return EPERM;
  return call == failAt ? failWith : 0;
}

// Sets the failing seam for the life of the object.
struct TFailingCalls {
  TFailingCalls(TFileReplaceCall call, bool refuseLinks) {
    failAt = call;
    linksRefused = refuseLinks;
    FileReplaceFailSeam = FailOneCall;
  }
  // Takes the hook out even when a test leaves early, so a later replace in the same process does
  // not fail by a setting left behind.
  ~TFailingCalls() {
    FileReplaceFailSeam = nullptr;
    linksRefused = false;
  }
};

}  // namespace

// Each call of a replace failed in turn, with and without an older backup, on a file system that
// takes hard links and on one that takes none: the target and its backup stay as they were (no
// backup appears where there was none, an older one is never lost) and nothing is left beside them.
// A folder sync that fails leaves the new file in place and is said.
TEST(TFileReplace, EachFailingCallLeavesTheFileAndItsBackupAsTheyWere) {
  using TCall = TFileReplaceCall;
  const std::string dir = lds::testing::NewTempFolder("replace-failing");
  const std::string file = dir + "/out.csv";
  // Indexed by the value of the call, so these texts must stay in the enumeration's order.
  const char* kCalls[] = {"sync file",     "link previous", "copy previous", "link older backup", "copy older backup",
                          "rename backup", "rename target", "sync folder",   "remove spare"};
  // Two kinds of file system, with and without an older backup, and nine calls make 36 rounds,
  // each starting from a freshly made folder.
  for (const bool refuseLinks : {false, true}) {
    for (const char* older : {static_cast<const char*>(nullptr), "older"}) {
      for (TCall call :
           {TCall::SyncFile, TCall::LinkPrevious, TCall::CopyPrevious, TCall::LinkOlderBackup, TCall::CopyOlderBackup,
            TCall::RenameBackup, TCall::RenameTarget, TCall::SyncFolder, TCall::RemoveSpare}) {
        SCOPED_TRACE(std::string(kCalls[static_cast<int>(call)]) + " fails" + (older ? ", an older backup" : "") +
                     (refuseLinks ? ", no hard links" : ""));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        WriteFileAtomic(file, "previous");
        if (older) WriteFileAtomic(file + ".bak", older);
        std::string error, unsynced;
        {
          // Lives only in this inner block, so the hook is out again before the checks below.
          TFailingCalls failing(call, refuseLinks);
          error = test::ErrorText([&] {
            TFileReplace replace(file);
            ASSERT_EQ(::write(replace.Fd(), "new", 3), 3);
            replace.Commit(file + ".bak");
            // Read after Commit but while the object still lives. It carries trouble that came too
            // late to undo the replace and was therefore not thrown.
            unsynced = replace.FolderSyncFailed();
          });
        }
        // A link that fails is made up for by a copy; a call the road does not take (a copy where a
        // link was made, an older backup's name where there is none) changes nothing.
        const bool taken = call == TCall::SyncFile || call == TCall::RenameBackup || call == TCall::RenameTarget ||
                           call == TCall::SyncFolder || (call == TCall::CopyPrevious && refuseLinks) ||
                           (older && call == TCall::CopyOlderBackup && refuseLinks);
        // These rounds end with the new file in place. For example, when LinkPrevious fails the
        // copy steps in, and when CopyPrevious is chosen while links work it is never called.
        // SyncFolder counts here although it is reached, because the rename has already happened
        // by then.
        if (!taken || call == TCall::SyncFolder) {
          EXPECT_EQ(error, "(no exception)");
          EXPECT_EQ(Bytes(file), "new");
          EXPECT_EQ(Bytes(file + ".bak"), "previous");
          // The older backup's spare name that stays is said, and left for the next run's cleaning.
          const bool spareLeft = call == TCall::RemoveSpare && older;
          // The last six characters of the name differ from run to run, so the spare is found by
          // its beginning.
          std::string spare;
          for (const std::string& name : FolderEntries(dir))
            if (name.starts_with(".out.csv.tmp")) spare = dir + "/" + name;
          EXPECT_EQ(spare.empty(), !spareLeft);
          EXPECT_EQ(TakeLeftBeside(file), spareLeft);
          EXPECT_EQ(unsynced, call == TCall::SyncFolder
                                  ? "\"" + file +
                                        "\" was put in place, but its folder could not be "
                                        "synced (" +
                                        std::strerror(EIO) + "): a power cut may still take the new file away"
                              : spareLeft ? "the older backup's spare name \"" + spare + "\" could not be removed (" +
                                                std::strerror(EIO) + "): it stays beside \"" + file +
                                                "\" until the next run in that folder removes it"
                                          : "");
          if (spareLeft) {
            // The spare still holds the older backup whole. It is removed by hand so that the
            // folder listing at the end of the round is the same as in the other rounds.
            EXPECT_EQ(Bytes(spare), older);
            std::filesystem::remove(spare);
          }
        } else {
          EXPECT_NE(error, "(no exception)");
          // The reason given must be the EIO of the call that stopped the replace. When links are
          // refused as well, their EPERM must not appear in its place, since the copy could have
          // made up for that.
          EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
          EXPECT_EQ(Bytes(file), "previous");
          EXPECT_EQ(FileExists(file + ".bak") ? Bytes(file + ".bak") : "(none)", older ? older : "(none)");
        }
        std::vector<std::string> names{"out.csv", "out.csv.bak"};
        // A replace that stopped without an older backup must not have created one, so only the
        // target is expected.
        if (taken && call != TCall::SyncFolder && !older) names.pop_back();
        EXPECT_EQ(FolderEntries(dir), names);
      }
    }
  }
  // WriteFileAtomic says a folder sync that failed.
  TFailingCalls failing(TCall::SyncFolder, false);
  // The exception comes after the rename: the file already holds "again", so a caller must not
  // read this error as an unchanged file.
  EXPECT_EQ(test::ErrorText([&] { WriteFileAtomic(file, "again"); }),
            "\"" + file + "\" was put in place, but its folder could not be synced (" + std::strerror(EIO) +
                "): a power cut may still take the new file away");
  EXPECT_EQ(Bytes(file), "again");
}

// Another user of a shared folder puts a link (or a file of theirs) at a name the replace made beside
// the target while it writes: nothing is written through that name, the new file never takes the
// target's name by it, and the failure says so; the file a link leads to, the target and its backup
// stay as they were. A stream handed over writes through the replace's own descriptor too.
TEST(TFileReplace, ANamePutAtItsTemporaryFileMeanwhileIsNeverPlacedNorWrittenThrough) {
  const std::string dir = lds::testing::NewTempFolder("replace-planted");
  const std::string file = dir + "/out.csv", victim = dir + "/victim.txt";
  struct Case {
    const char* name;
    bool viaStream;
    // Runs after the temporary file was opened and before anything is written to it.
    std::function<void(const std::string&)> plant;  // given the temporary file's name
  } cases[] = {
      {"a link to another file", false,
       [&](const std::string& temp) {
         // A link cannot be created at a name already in use, so it is made beside it and renamed
         // over the temporary file, which takes the name in one step.
         std::filesystem::create_symlink(victim, temp + "x");
         std::filesystem::rename(temp + "x", temp);
       }},
      {"a link, through a stream", true,
       [&](const std::string& temp) {
         std::filesystem::create_symlink(victim, temp + "x");
         std::filesystem::rename(temp + "x", temp);
       }},
      {"a file of another's", false,
       [&](const std::string& temp) {
         WriteFileAtomic(temp + "x", "theirs");
         std::filesystem::rename(temp + "x", temp);
       }},
  };
  for (const Case& c : cases) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backup ? ", with a backup" : ""));
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      WriteFileAtomic(victim, "victim");
      WriteFileAtomic(file, "previous");
      const std::string error = test::ErrorText([&] {
        TFileReplace replace(file);
        const std::string temp = replace.TempFileName();
        c.plant(temp);
        if (c.viaStream) {
          // Asked for after the name was taken over: a stream opened by name would follow the link
          // and write into victim.txt, which the comparison below would show.
          std::FILE* out = replace.ReleaseStream();
          std::fputs("new", out);
          std::fclose(out);
        } else {
          // The descriptor still refers to the file first opened, which has lost its name, so
          // these bytes reach neither the planted file nor the link's target.
          ASSERT_EQ(::write(replace.Fd(), "new", 3), 3);
        }
        if (backup)
          replace.Commit(file + ".bak");
        else
          replace.Commit();
      });
      // The message is checked in two parts because the six varying characters of the temporary
      // name stand between them.
      EXPECT_NE(error.find("Can not write file \"" + file + "\": its temporary file \"" + dir + "/.out.csv.tmp"),
                std::string::npos)
          << error;
      EXPECT_NE(error.find("was replaced by another program while it was written; the file was not written"),
                std::string::npos)
          << error;
      EXPECT_EQ(Bytes(victim), "victim");
      // symlink_status does not follow links, so a link renamed into the target's place would be
      // seen as one. Reading the bytes alone would not tell.
      EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::regular);
      EXPECT_EQ(Bytes(file), "previous");
      // The planted name is gone from the folder as well.
      EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"out.csv", "victim.txt"}));
    }
  }
}

// What a killed replace may leave: the target and its backup one file (killed between the two renames).
// The next replace leaves no second name of it; and a target removed while the new file is written is
// replaced without a backup.
TEST(TFileReplace, ABackupThatIsTheTargetAndATargetThatWentLeaveNoSecondName) {
  const std::string dir = lds::testing::NewTempFolder("replace-same-file");
  const std::string file = dir + "/out.csv";
  WriteFileAtomic(file, "previous");
  std::filesystem::create_hard_link(file, file + ".bak");
  // Renaming one name of a file over another name of the same file does nothing and keeps both, so
  // a spare link to the old file could stay behind in the first run. That run ends with target
  // "new" and backup "previous"; the second moves "new" into the backup.
  for (int run = 0; run < 2; ++run) {
    TFileReplace replace(file);
    ASSERT_EQ(::write(replace.Fd(), "new", 3), 3);
    replace.Commit(file + ".bak");
  }
  EXPECT_EQ(Bytes(file), "new");
  EXPECT_EQ(Bytes(file + ".bak"), "new");
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"out.csv", "out.csv.bak"}));

  std::filesystem::remove(file + ".bak");
  // Removed after it was looked at, just before its second name is made.
  goneAtSync = file;
  // Returns 0 throughout, so no call is made to fail; the hook serves only as the moment at which
  // the target disappears.
  FileReplaceFailSeam = [](TFileReplaceCall call) {
    if (call == TFileReplaceCall::LinkPrevious) std::filesystem::remove(goneAtSync);
    return 0;
  };
  std::string error = test::ErrorText([&] {
    TFileReplace replace(file);
    ASSERT_EQ(::write(replace.Fd(), "newer", 5), 5);
    replace.Commit(file + ".bak");
  });
  // Put back by hand because TFailingCalls is not used here. ErrorText has turned any EInOutError
  // into text by then, so such a failure does not skip this line.
  FileReplaceFailSeam = nullptr;
  EXPECT_EQ(error, "(no exception)");
  EXPECT_EQ(Bytes(file), "newer");
  // With the previous file gone there was nothing to back up, so the commit succeeds and no ".bak"
  // appears.
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"out.csv"});
}
