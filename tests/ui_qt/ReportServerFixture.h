// The maker's web server of the error report and update check tests (data/report_server.py) with a
// fresh state folder and registry, and what it received.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/URegistry.h"

namespace lds::test {

class TReportServerTest : public TFolderTest {
protected:
  void SetUp() override {
    TFolderTest::SetUp();
    Server = std::make_unique<TScriptServer>(std::string(LDS_TEST_DATA_DIR) + "/report_server.py",
                                             std::vector<std::string>{Folder});
  }
  void TearDown() override { Server.reset(); }
  /// Sets what the server answers: "version_body", "version_status", "report_body", "report_status", "delay".
  void Answer(const std::string& setting, const std::string& value) { WriteFileBytes(Folder + "/" + setting, value); }
  /// Every request so far, one parsed JSON object each.
  std::vector<TJson> Requests() const {
    std::vector<TJson> out;
    std::ifstream in(Folder + "/requests.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(ParseJson(line));
    return out;
  }
  void SetAddress(const char* valueName) {
    WriteRegString("Software\\Korvell\\Lodestrand", valueName, Server->Url(""));
  }

  std::unique_ptr<TScriptServer> Server;
};

}  // namespace lds::test
