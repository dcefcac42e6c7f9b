// The fixture of the tests that run the program as a process on sessions written into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "TempHome.h"

namespace lds::test {

inline const std::string kCountRecords = std::string(LDS_TEST_DATA_DIR) + "/count_records.py";

/// "first,...,last".
inline std::string Ids(int first, int last) {
  std::string ids;
  for (int i = first; i <= last; ++i) ids += (ids.empty() ? "" : ",") + std::to_string(i);
  return ids;
}

class TRunFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  /// Writes an [Export] section of `lines` into the folder; gives its path.
  std::string Session(const std::string& name, const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"[Export]"};
    all.insert(all.end(), lines.begin(), lines.end());
    WriteLines(Path(name), all);
    return Path(name);
  }
  std::vector<std::string> Args(const std::string& session, int port, const std::string& database = "shop") {
    return {"session=" + session, "logfile=" + session + ".log", "Host=127.0.0.1", "Port=" + std::to_string(port),
            "Database=" + database};
  }
  /// The _ids of the records the format's reader finds in the file, or its complaint.
  std::string ReadIds(const std::string& kind, const std::string& file, const std::string& table = "") {
    std::string out;
    std::vector<std::string> args = {kCountRecords, kind, file};
    if (!table.empty()) args.push_back(table);
    if (RunPython(args, out) != 0) return "reader failed: " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  /// The names in the folder, sorted.
  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Folder;
};

}  // namespace lds::test
