// Test equipment of the scheduler tests: the crontab stub, and logon settings without a MongoDB client.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "CrontabStub.h"
#include "TestSupport.h"
#include "core/UMyIniFile.h"
#include "engine/ULogonOption.h"
#include "scheduler/ULogonBatchOptions.h"

namespace lds::test {

/// Logon settings of a MongoDB-like server as the command-line run reads them from "SourceDB", so the
/// scheduler's tests need no MongoDB client.
class TTestLogonOption : public TLogonOption {
public:
  std::string GetRegistryKey() const override { return "Software\\Korvell\\TestList"; }
  bool Validate() override {
    if (!Host.empty()) return true;
    ErrorText = "Please enter Host (hostname or ip).";
    return false;
  }
  void SaveToFile(const std::string& fileName, const std::string& section) override {
    TLogonOption::SaveToFile(fileName, section);
    TIniFile ini(fileName);
    ini.WriteString(section, "DBType", "Mongo");
    ini.WriteString(section, "Host", Host);
    ini.WriteInteger(section, "Port", Port);
    ini.WriteString(section, "Database", Database);
    ini.WriteString(section, "Username", Username);
  }
  std::string GetKind() const override { return "Mongo"; }
  void SetFromParams(const TStringList&) override {}
  std::string GetParamsText() const override {
    return " mongo_username=\"" + Username + "\" mongo_password=\"" + Password + "\" mongo_host=\"" + Host +
           "\" mongo_database=\"" + Database + "\" mongo_port=\"" + std::to_string(Port) + "\"";
  }
  std::string Host, Database, Username;
  int Port = 27017;
};

}  // namespace lds::test
