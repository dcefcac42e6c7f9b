// Connection and database dictionary against the test server: authentication choices, failures,
// commands and the database and collection lists.
#include "mongo/UMongoConnection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "MongoTestUtil.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"

namespace lds {
namespace {

// Runs TMongoConnection and TMongoDictionary against a server started by each test, so that a test
// can choose the server's faults. Start comes first, since it creates the server whose port Fill
// copies into the connection; the test then opens the connection and checks what it reports. The
// data directory and the server belong to the fixture and go in TearDown.
class ConnectionServer : public ::testing::Test {
protected:
  void Start(std::vector<std::string> extra = {}) {
    dataDir_ = test::MakeDataDir({{"zoo/animals", R"({"_id": 1})"},
                                  {"zoo/keepers", R"({"_id": 1})"},
                                  {"zoo/birds", R"({"_id": 1})"},
                                  {"admin/system", R"({"_id": 1})"},
                                  {"bank/accounts", R"({"_id": 1})"}});
    std::vector<std::string> args = {"--data", dataDir_, "--user", "zoo:keeper:secret", "--user", "admin:root:toor"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<test::TTestServer>(args);
  }
  // The server stops before its directory is removed; the check covers a test that ended without
  // calling Start.
  void TearDown() override {
    server_.reset();
    if (!dataDir_.empty()) std::filesystem::remove_all(dataDir_);
  }
  void Fill(TMongoConnection& c, const std::string& db, const std::string& user, const std::string& password) {
    c.Host = "127.0.0.1";
    c.Port = server_->Port();
    c.Database = db;
    c.UserName = user;
    c.Password = password;
  }
  std::string dataDir_;
  std::unique_ptr<test::TTestServer> server_;
};

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST_F(ConnectionServer, MongodbCrIsUsedWhenTheServerAcceptsIt) {
  // SCRAM answers are broken on this server, so only a CR logon can succeed.
  Start({"--fault", "scram-signature"});
  TMongoConnection c;
  Fill(c, "zoo", "keeper", "secret");
  c.Open();
  // Ids begin at 1, so 3 means that exactly two messages went out.
  EXPECT_EQ(c.Wire()->NextRequestId(), 3);  // getnonce and authenticate only, no SASL conversation
  EXPECT_TRUE(c.IsConnected());
  auto info = TJsonValue::ParseText(c.GetBuildInfo(), true);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetS("version"), "3.4.24");
  c.Close();
  EXPECT_EQ(c.Wire(), nullptr);
  EXPECT_FALSE(c.IsConnected());
}

TEST_F(ConnectionServer, ScramSha1FollowsACrFailure) {
  Start({"--fault", "no-mongodb-cr"});
  TMongoConnection c;
  Fill(c, "zoo", "keeper", "secret");
  c.Open();
  EXPECT_TRUE(c.IsConnected());
  TMongoDictionary dict;
  dict.SetConnection(&c);
  // The names come back in this order although keepers is given to MakeDataDir before birds.
  EXPECT_EQ(Items(*dict.GetCollectionNames()), (std::vector<std::string>{"animals", "birds", "keepers"}));
  EXPECT_EQ(dict.GetCurrentDatabase(), "zoo");
}

TEST_F(ConnectionServer, EmptyPasswordSendsNoAuthentication) {
  Start();
  TMongoConnection c;
  Fill(c, "zoo", "keeper", "");
  c.Open();                                 // an attempted logon with an empty password would fail here
  EXPECT_EQ(c.Wire()->NextRequestId(), 1);  // nothing was sent
  EXPECT_TRUE(c.IsConnected());
  // Being connected does not mean being authorised: a missing logon shows when the server refuses
  // a command.
  EXPECT_THROW(c.RunCommand("{ listCollections: 1 }"), EMongoCommandError);
  c.Close();
}

TEST_F(ConnectionServer, WrongPasswordLeavesNoWire) {
  Start();
  TMongoConnection c;
  Fill(c, "zoo", "keeper", "wrong");
  try {
    c.Open();
    // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
    FAIL() << "logon succeeded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "failed to authenticate as \"keeper\"");
    EXPECT_STREQ(e.ClassName(), "EMongoAuthenticationFailed");  // raised again as it came
  }
  // A refused logon drops the wire, unlike a failed connect, which keeps one.
  EXPECT_EQ(c.Wire(), nullptr);
  EXPECT_FALSE(c.IsConnected());
  EXPECT_THROW(c.RunCommand("{ping: 1}"), EMongoNotConnected);
}

TEST_F(ConnectionServer, ConnectFailureKeepsTheUnconnectedWire) {
  Start();
  TMongoConnection c;
  Fill(c, "zoo", "keeper", "secret");
  // Set after Fill, which would overwrite it; Start is still needed because Fill reads the
  // server's port.
  c.Port = 1;
  EXPECT_ANY_THROW(c.Open());
  // A wire may exist without a connection, so IsConnected tells the state and a null check does
  // not.
  EXPECT_NE(c.Wire(), nullptr);
  EXPECT_FALSE(c.IsConnected());
}

TEST_F(ConnectionServer, ListsInTheServersOrder) {
  Start();
  TMongoConnection c;
  Fill(c, "admin", "root", "toor");
  c.Open();
  TMongoDictionary dict;
  dict.SetConnection(&c);
  EXPECT_EQ(Items(*dict.GetDatabaseNames()), (std::vector<std::string>{"admin", "bank", "zoo"}));
  EXPECT_EQ(Items(*dict.GetCollectionNames()), (std::vector<std::string>{"system"}));
  // A command failure of the server propagates.
  EXPECT_THROW(c.RunCommand("{ noSuchCommand: 1 }"), EMongoCommandError);
  // Text that is not JSON raises another type than a command the server refuses. Neither spoils
  // the connection, as the ping below shows.
  EXPECT_THROW(c.RunCommand("{ bad json"), EJsonDecodeException);
  std::string reply = c.RunCommand("{\"ping\": 1}");
  EXPECT_EQ(reply, R"({"ok":1})");
  c.Close();
}

}  // namespace
}  // namespace lds
