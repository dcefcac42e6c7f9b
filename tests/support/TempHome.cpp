// The temporary root of a test process and the folders below it.
#include "TempHome.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace lds::testing {

namespace {

// Holds the one temporary folder of the process as a static object: the first call of Root() makes
// it and the destructor removes it at exit. The test environment and the folder helpers all build
// their paths on Root().
struct TRoot {
  std::string Path;
  TRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lds-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's, so it needs a writable buffer and tmpl is the
    // folder's path afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder from " + tmpl);
    Path = tmpl;
  }
  ~TRoot() {
    // With an error_code a failed removal is ignored; an exception leaving a destructor would
    // terminate the process.
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

}  // namespace

const std::string& TempHomeEnvironment::Root() {
  static TRoot root;
  return root.Path;
}

void TempHomeEnvironment::SetUp() {
  const std::string& root = Root();
  ::setenv("HOME", (root + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (root + "/home/Documents").c_str(), 1);
  std::filesystem::create_directories(root + "/home");
}

void TempHomeEnvironment::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(Root() + "/home", ec);
}

std::string NewTempFolder(const std::string& name) {
  std::string folder = TempHomeEnvironment::Root() + "/" + name;
  // Asking for the same name again empties the earlier folder.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string NewTestFolder(const std::string& suffix) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
  // Parameterized tests have slashes in their names: "Kinds/TSome.Runs/uld" becomes the single
  // folder "Kinds_TSome.Runs_uld".
  for (char& c : name)
    if (c == '/') c = '_';
  return NewTempFolder(name + suffix);
}

}  // namespace lds::testing
