// Test equipment of the main window tests: a logon dialog that answers without showing, and the
// application object with its source factory logged on to a running test server.
#pragma once

#include <memory>
#include <string>

#include "MongoTestUtil.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "core/URttiUtil.h"
#include "mongo/UMongoLogon.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/ui/UMongoLogonForm.h"
#include "ui/shell/ULodestrand.h"
#include "ui/windows/UMainForm.h"

namespace lds::test {

/// Stands in for the logon dialog: connects to the settings of Answer, or is cancelled.
class TAnsweringLogonForm : public IMongoLogonForm {
public:
  struct TAnswer {
    bool Cancel = true;
    std::string Host = "127.0.0.1";
    int Port = 0;
    std::string Database;
    int Shown = 0;
  };
  static TAnswer& Answer() {
    static TAnswer answer;
    return answer;
  }
  static void Register() { TRttiUtil::RegisterClassType<TAnsweringLogonForm>(MongoLogonFormClassName); }

  const char* ClassName() const override { return "TAnsweringLogonForm"; }
  void SetOption(TMongoLogonOption*) override {}
  void SetConnection(TMongoConnection* connection) override { Connection = connection; }
  void SetMode() override {}
  void ShowModal() override {
    ++Answer().Shown;
    if (Answer().Cancel) return;
    Connection->Host = Answer().Host;
    Connection->Port = Answer().Port;
    Connection->Database = Answer().Database;
    Connection->Open();
  }
  TMongoConnection* Connection = nullptr;
};

/// The test server on the sample data and the application object; the logon dialog answers with
/// the server and `database` unless a test cancels it.
class TAppOnServer {
public:
  explicit TAppOnServer(const std::string& dataDir = SourceDir() + "/tools/sample-data",
                        const std::string& database = "shop")
      : Server({"--data", dataDir}) {
    TestApp();
    RegisterMainFormClasses();
    TAnsweringLogonForm::Register();
    TAnsweringLogonForm::Answer() = {};
    TAnsweringLogonForm::Answer().Cancel = false;
    TAnsweringLogonForm::Answer().Port = Server.Port();
    TAnsweringLogonForm::Answer().Database = database;
    TConvertApp::Create(std::make_unique<TLodestrand>());
  }
  ~TAppOnServer() {
    TConvertApp::FreeInstance();
    // The real dialog again, for the tests that follow.
    TRttiUtil::RegisterClassType<TMongoLogonForm>(MongoLogonFormClassName);
  }
  TAppOnServer(const TAppOnServer&) = delete;
  TAppOnServer& operator=(const TAppOnServer&) = delete;

  TTestServer Server;
};

}  // namespace lds::test
