// Points HOME and the XDG folders of the test process at a fresh temporary folder, so no test
// touches the real user's settings, and hands out scratch folders below it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace lds::testing {

class TempHomeEnvironment : public ::testing::Environment {
public:
  void SetUp() override;
  void TearDown() override;
  /// The temporary folder of this process, made on first use; removed when the process ends.
  static const std::string& Root();
};

/// A fresh empty folder below the temporary root.
std::string NewTempFolder(const std::string& name);

/// A fresh empty folder named after the running test (and `suffix`).
std::string NewTestFolder(const std::string& suffix = "");

}  // namespace lds::testing
