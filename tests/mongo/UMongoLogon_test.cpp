// MongoDB logon settings and the logon from a session file section or from parameters.
#include "mongo/UMongoLogon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MongoTestUtil.h"
#include "core/UMyIniFile.h"
#include "core/URegistry.h"

using namespace lds;

namespace {

using TMongoLogonTest = test::TFolderTest;

}  // namespace

TEST_F(TMongoLogonTest, SettingsFromParameters) {
  TMongoLogonOption o;
  // Names match in any case, the first of two equal names wins (db1, not other), the blanks around
  // 27018 do no harm, and "x" without an equals sign sets nothing.
  o.SetFromParams(TStringList({"host=db1", "PORT= 27018 ", "Database=sales", "x", "Host=other"}));
  EXPECT_EQ(o.Host, "db1");
  EXPECT_EQ(o.Port, 27018);
  EXPECT_EQ(o.Database, "sales");
  EXPECT_EQ(o.Username, "");
  EXPECT_EQ(o.Password, "");
  // "Host=h" lacks a Port, and that fails like "abc" does: the 27018 already held in o from the
  // first call is not kept as a fallback.
  for (const char* port : {"Host=h", "Port=abc"}) {
    try {
      o.SetFromParams(TStringList({port}));
      FAIL() << port;
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos) << e.what();
    }
  }
}

TEST_F(TMongoLogonTest, SettingsTextsAndValidation) {
  TMongoLogonOption o;
  EXPECT_FALSE(o.Validate());
  EXPECT_EQ(o.ErrorText, "Please enter Host (hostname or ip).");
  // Validate refuses an empty Host, but two blanks pass because the text is not trimmed first.
  o.Host = "  ";
  EXPECT_TRUE(o.Validate());
  o.Username = "u";
  o.Password = "p";
  o.Host = "h";
  o.Database = "d";
  o.Port = 27017;
  EXPECT_EQ(o.GetParamsText(),
            " mongo_username=\"u\" mongo_password=\"p\" mongo_host=\"h\" mongo_database=\"d\" mongo_port=\"27017\"");
  EXPECT_EQ(o.GetKind(), "Mongo");
  TMongoConnection c;
  o.AssignToConnection(c);
  EXPECT_EQ(TMongoLogonOption::GetItemKey(c), "u@h:27017:d");
  c.UserName.clear();
  // The "@" stays when there is no user name, so the key keeps its shape of
  // user@host:port:database.
  EXPECT_EQ(TMongoLogonOption::GetItemKey(c), "@h:27017:d");
}

TEST_F(TMongoLogonTest, SessionSectionAndRegistry) {
  // The section exists but holds no keys, so each value read below is a default.
  std::ofstream(Session, std::ios::binary) << "[SourceDB]\r\n";
  TMongoLogonOption defaults;
  defaults.LoadFromFile(Session, "SourceDB");
  EXPECT_EQ(defaults.Host, "localhost");
  EXPECT_EQ(defaults.Port, 27017);
  EXPECT_EQ(defaults.Database, "test");
  EXPECT_EQ(defaults.Username, "");

  TMongoLogonOption o;
  o.Host = "h";
  o.Port = 1234;
  o.Database = "d";
  o.Username = "u";
  // Characters of two and three bytes in UTF-8, so that the file and registry round trips cover
  // more than ASCII.
  o.Password = "p\xC3\xA4ss \xE2\x82\xAC";
  o.SaveToFile(Session, "TargetDB");
  TIniFile ini(Session);
  EXPECT_EQ(ini.ReadString("TargetDB", "DBType", ""), "Mongo");
  EXPECT_EQ(ini.ReadString("TargetDB", "Port", ""), "1234");
  TMongoLogonOption back;
  back.LoadFromFile(Session, "TargetDB");
  EXPECT_EQ(back.Password, o.Password);
  EXPECT_EQ(back.Username, "u");

  o.SavePassword = true;
  o.SaveToRegistry("u@h:1234:d");
  TMongoLogonOption reg;
  reg.LoadFromRegistry("u@h:1234:d");
  EXPECT_EQ(reg.Host, "h");
  EXPECT_EQ(reg.Port, 1234);
  EXPECT_EQ(reg.Password, o.Password);
  // A saved logon without "Port" cannot be read.
  EXPECT_THROW(reg.LoadFromRegistry("new"), Exception);
}

TEST_F(TMongoLogonTest, LogonFromSectionAndParameters) {
  test::TTestServer server({"--data", test::MakeDataDir({{"sales/x", "{\"a\": 1}\n"}}), "--user", "sales:u:pw"});
  std::string port = std::to_string(server.Port());
  TMongoLogon logon;
  // No Username is given, and the logon succeeds although the server was started with a user.
  EXPECT_TRUE(logon.LogonFromParams(TStringList({"Host=127.0.0.1", "Port=" + port, "Database=sales"})));
  EXPECT_TRUE(logon.IsConnected());
  logon.Logoff();
  EXPECT_FALSE(logon.IsConnected());

  // Opening the stream empties the old file, and the temporary is closed at the end of the
  // statement, so the whole section is on disk before LogonFromIni reads it.
  std::ofstream(Session, std::ios::binary)
      << "[SourceDB]\r\nHost=127.0.0.1\r\nPort=" << port << "\r\nDatabase=sales\r\nUsername=u\r\nPassword=pw\r\n";
  EXPECT_TRUE(logon.LogonFromIni(Session, "SourceDB"));
  try {
    logon.LogonFromParams(
        TStringList({"Host=127.0.0.1", "Port=" + port, "Database=sales", "Username=u", "Password=bad"}));
    FAIL();
  } catch (const Exception& e) {
    // rfind with position 0 can match only at the start, so 0 means the message begins with this
    // text; the cause that follows is left open.
    EXPECT_EQ(
        std::string(e.what()).rfind("Can not log on to database sales with the logon given on the command line: ", 0),
        0u)
        << e.what();
  }
  // The logon must fail on port 1, where no test server was started; the message then names
  // database "none" and the session file instead of the command line.
  std::ofstream(Session, std::ios::binary) << "[SourceDB]\r\nHost=127.0.0.1\r\nPort=1\r\nDatabase=none\r\n";
  try {
    logon.LogonFromIni(Session, "SourceDB");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can not log on to database none with the logon of the session file: ", 0),
              0u)
        << e.what();
  }
  // The dialog belongs to the window layer; without it a dialog logon cannot start.
  try {
    logon.LogonByDialog();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not find class type: UMongoLogonForm.TMongoLogonForm");
  }
}
