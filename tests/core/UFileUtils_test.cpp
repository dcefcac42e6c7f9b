#include "core/UFileUtils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "TempHome.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

using namespace lds;

namespace {

// Sets an environment variable for the life of the object.
class TEnvOverride {
public:
  TEnvOverride(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    had_ = old != nullptr;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TEnvOverride() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

private:
  std::string name_, old_;
  bool had_ = false;
};

std::string Bytes(const std::string& file) {
  std::string b;
  EXPECT_TRUE(ReadFileBytes(file, b));
  return b;
}

}  // namespace

TEST(UFileUtils, FoldersFollowXdgVariables) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(GetAppDataFolder(), std::string(std::getenv("XDG_CONFIG_HOME")));
  EXPECT_EQ(GetMyDocumentsFolder(), std::string(std::getenv("XDG_DOCUMENTS_DIR")));
  EXPECT_TRUE(DirectoryExists(GetMyDocumentsFolder()));
  {
    TEnvOverride noConfig("XDG_CONFIG_HOME", nullptr);
    TEnvOverride noDocs("XDG_DOCUMENTS_DIR", "relative/ignored");
    EXPECT_EQ(GetAppDataFolder(), home + "/.config");
    EXPECT_EQ(GetMyDocumentsFolder(), home + "/Documents");
  }
  {
    TEnvOverride noConfig("XDG_CONFIG_HOME", nullptr);
    TEnvOverride noHome("HOME", nullptr);
    EXPECT_EQ(GetAppDataFolder(), "");
    EXPECT_THROW(GetAppDataSubFolder("Lodestrand"), Exception);
  }
  std::string sub = GetAppDataSubFolder("Lodestrand");
  EXPECT_EQ(sub, GetAppDataFolder() + "/Lodestrand/");
  EXPECT_TRUE(DirectoryExists(sub));
  EXPECT_EQ(GetExceptionLogFile("Lodestrand"), sub + "exception.log");

  // A file in the way of the folder.
  WriteTextFile("", GetAppDataFolder() + "/Blocked");
  try {
    GetAppDataSubFolder("Blocked");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create \"" + GetAppDataFolder() + "/Blocked\"");
  }
}

TEST(UFileUtils, CreateDirChain) {
  std::string root = lds::testing::NewTempFolder("chain");
  CreateDirChain("  " + root + "/a//b/c/  ");
  EXPECT_TRUE(DirectoryExists(root + "/a/b/c"));
  WriteTextFile("", root + "/file");
  EXPECT_NO_THROW(CreateDirChain(root + "/file/x"));  // failures are ignored
  EXPECT_FALSE(DirectoryExists(root + "/file/x"));
}

TEST(UFileUtils, TextFiles) {
  std::string dir = lds::testing::NewTempFolder("text");
  std::string file = dir + "/t.txt";
  WriteTextFile("one\ntwo", file);
  EXPECT_EQ(Bytes(file), "one\ntwo\r\n");
  EXPECT_EQ(ReadTextFile(file), "one\r\ntwo\r\n");
  WriteFileAtomic(dir + "/u16.txt", "\xFF\xFE" + Utf8ToUtf16LEBytes("a\r\n\xC3\xA9"));
  EXPECT_EQ(ReadTextFile(dir + "/u16.txt"), "a\r\n\xC3\xA9\r\n");
  EXPECT_THROW(ReadTextFile(dir + "/missing.txt"), EInOutError);

  EXPECT_EQ(CheckCanCreateFile(file), "");
  EXPECT_EQ(Bytes(file), "one\ntwo\r\n");  // checking never truncates an existing log
  EXPECT_EQ(CheckCanCreateFile(dir + "/new.log"), "");
  EXPECT_TRUE(std::filesystem::exists(dir + "/new.log"));
  EXPECT_NE(CheckCanCreateFile(dir + "/no/such/folder.txt"), "");
  EXPECT_NO_THROW(WriteTextFile("x", ""));
}

TEST(UFileUtils, AtomicWriteCopyMove) {
  std::string dir = lds::testing::NewTempFolder("atomic");
  std::string file = dir + "/data.bin";
  WriteFileAtomic(file, std::string("a\0b", 3));
  EXPECT_EQ(Bytes(file), std::string("a\0b", 3));
  ::chmod(file.c_str(), 0640);
  WriteFileAtomic(file, "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // an existing file keeps its mode
  EXPECT_THROW(WriteFileAtomic(dir + "/missing/x.bin", "x"), EInOutError);

  std::string error;
  EXPECT_TRUE(CopyFile(file, file + ".bak", true, &error)) << error;
  EXPECT_FALSE(CopyFile(file, file + ".bak", true, &error));
  EXPECT_NE(error, "");
  WriteFileAtomic(file, "newer");
  EXPECT_TRUE(CopyFile(file, file + ".bak", false));
  EXPECT_EQ(Bytes(file + ".bak"), "newer");
  error.clear();
  EXPECT_FALSE(MoveFile(file, file + ".bak", &error));  // target exists
  EXPECT_NE(error, "");
  EXPECT_TRUE(DeleteFile(file + ".bak"));
  EXPECT_TRUE(MoveFile(file, file + ".bak"));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(Bytes(file + ".bak"), "newer");
  EXPECT_FALSE(MoveFile(dir + "/none", dir + "/none2"));
}

TEST(UFileUtils, NamePieces) {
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
  EXPECT_EQ(ExtractFilePath("/x/s.uld"), "/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
  EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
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
    EXPECT_TRUE(OpenWithDesktop("https://example.org/a b"));
  }
  // The opener is not waited for; wait here until it has written its argument.
  for (int i = 0; i < 500 && !FileExists(out); ++i) ::usleep(10000);
  EXPECT_EQ(Bytes(out), "https://example.org/a b");
  // No opener, and one that fails: false, with the reason.
  std::string empty = lds::testing::NewTempFolder("empty-bin");
  std::string failing = lds::testing::NewTempFolder("failing-bin");
  WriteFileAtomic(failing + "/xdg-open", "#!/bin/sh\nexit 3\n", 0755);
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
