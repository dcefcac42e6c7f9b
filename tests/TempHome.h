// Points HOME and the XDG folders of the test process at a fresh temporary folder, so no test
// touches the real user's settings. Include once per test executable and register the environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lds::testing {

class TempHomeEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lds-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Root() = tmpl;
    ::setenv("HOME", (tmpl + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmpl + "/home/.config").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (tmpl + "/home/Documents").c_str(), 1);
    std::filesystem::create_directories(tmpl + "/home");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(Root(), ec);
  }
  /// The temporary folder of this test process.
  static std::string& Root() {
    static std::string root;
    return root;
  }
};

/// A fresh empty folder below the temporary root.
inline std::string NewTempFolder(const std::string& name) {
  std::string folder = TempHomeEnvironment::Root() + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace lds::testing
