// Tests of both authentication mechanisms, their building blocks and the SCRAM example vectors.
#include "mongo/UMongoAuth.h"

#include <gtest/gtest.h>

#include "MongoTestUtil.h"

namespace lds {
namespace {

using test::TTestServer;

using test::ErrorText;

// Checks the hash, Base64 and SCRAM helpers against fixed values, then logs on over a TMongoLink
// to a TTestServer and last to a scripted server that computes its own side of the SCRAM exchange.
// QueryItems shows whether a logon is in force by running a query on the same link before and
// after it. The data directory is made on the first call here and its path is reused after that.
std::string Data() {
  static const std::string dir = test::MakeDataDir({{"sales/items", "{\"a\": 1}\n{\"a\": 2}\n"}});
  return dir;
}

// Counts the items of sales through a fresh query; raises when not authorised.
std::string QueryItems(TMongoLink& wire) {
  // ErrorText catches the exception, so callers compare texts: "(no exception)" means the query
  // was allowed.
  return ErrorText([&] {
    TMongoLinkQuery q(wire);
    q.Query("items", nullptr, 0, nullptr);
  });
}

TEST(TMongoAuth, BuildingBlocks) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(HexLower(Sha1Digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HexLower(HmacSha1("key", "The quick brown fox jumps over the lazy dog")),
            "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
  // RFC 6070 vector 2
  EXPECT_EQ(HexLower(Pbkdf2HmacSha1("password", "salt", 2, 20)), "ea600e44311f192490414fa62d3027f05da0c066");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Decode("Zm9vYg=="), "foob");
  // Without the closing "=" the input decodes to an empty string, not to "fo" and not to an
  // exception.
  EXPECT_EQ(Base64Decode("Zm8"), "");
  EXPECT_EQ(MakeClientNonce().size(), 24u);
  EXPECT_NE(MakeClientNonce(), MakeClientNonce());
  // the MONGODB-CR key for user u, password p and nonce n
  EXPECT_EQ(Md5Hex("n"
                   "u" +
                   MongoPasswordDigest("u", "p")),
            Md5Hex("nu" + Md5Hex("u:mongo:p")));
}

TEST(TMongoAuth, ServerFirstParsing) {
  const std::string cn = "fyko+d2lbbFgONRv9qkxdawL";
  struct Case {
    std::string message;
    std::string nonce, salt;
    uint32_t iterations;
  };
  // Order does not matter and the extra x= is passed over. Bad pieces raise nothing: "i=x1" leaves
  // the count 0, and "zz" hides the well-formed s=salt after it, while the nonce read before
  // stays.
  const Case cases[] = {
      {"r=" + cn + "xyz,s=QSXCR+Q6sek8bf92,i=4096", cn + "xyz", "QSXCR+Q6sek8bf92", 4096},
      {"r=" + cn + "xyz,s=QSXCR+Q6sek8bf92,i=4096,x=ext", cn + "xyz", "QSXCR+Q6sek8bf92", 4096},
      {"i=4096,s=QSXCR+Q6sek8bf92,r=" + cn + "xyz", cn + "xyz", "QSXCR+Q6sek8bf92", 4096},
      {"r=abc,i=x1", "abc", "", 0},
      {"r=abc,zz,s=salt", "abc", "", 0},
  };
  for (const auto& c : cases) {
    const auto r = ParseScramServerFirst(c.message);
    EXPECT_EQ(r.Nonce, c.nonce) << c.message;
    EXPECT_EQ(r.Salt, c.salt) << c.message;
    EXPECT_EQ(r.Iterations, c.iterations) << c.message;
  }
}

TEST(TMongoAuth, ScramSha1ExampleVector) {
  const std::string clientFirstBare = "n=user,r=fyko+d2lbbFgONRv9qkxdawL";
  const std::string serverFirst =
      "r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000";
  const std::string withoutProof = "c=biws,r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE";
  const auto attrs = ParseScramServerFirst(serverFirst);
  // The key material is the Mongo password digest, not the plain password, and the salt goes in as
  // raw bytes. The signed text joins the three messages with commas exactly as sent, so
  // serverFirst is used whole, not rebuilt from attrs.
  const auto proof = ComputeScramSha1Proof(MongoPasswordDigest("user", "pencil"), Base64Decode(attrs.Salt),
                                           attrs.Iterations, clientFirstBare + "," + serverFirst + "," + withoutProof);
  EXPECT_EQ(Base64Encode(proof.ClientProof), "MC2T8BvbmWRckDw8oWl5IVghwCY=");
  EXPECT_EQ(Base64Encode(proof.ServerSignature), "UMWeI25JD1yNYZRMpZ4VHvhZ9e0=");
}

// One server serves the whole suite. The second user's name holds a comma and an equals sign,
// which SCRAM uses to separate its attributes, and the password holds a non-ASCII letter.
class TMongoAuthServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<TTestServer>(
        std::vector<std::string>{"--data", Data(), "--user", "sales:bob:secret", "--user", "sales:a,b=c:pässword"});
  }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<TTestServer> server_;
};
std::unique_ptr<TTestServer> TMongoAuthServer::server_;

TEST_F(TMongoAuthServer, BothMechanismsWithRightAndWrongPasswords) {
  using TAuth = void (*)(TMongoLink&, const std::string&, const std::string&);
  const std::pair<const char*, TAuth> mechanisms[] = {{"MONGODB-CR", AuthenticateCr},
                                                      {"SCRAM-SHA-1", AuthenticateScramSha1}};
  for (const auto& [name, auth] : mechanisms) {
    for (const char* user : {"bob", "a,b=c"}) {
      const std::string password = std::string(user) == "bob" ? "secret" : "pässword";
      // A new link each round starts unauthorised; the refusal below proves that the server
      // demands a logon, without which the later success would show nothing.
      TMongoLink wire("sales");
      wire.Open("127.0.0.1", server_->Port());
      EXPECT_NE(QueryItems(wire), "(no exception)") << name;
      // The wrong attempt comes first on the same link, so the right one also shows that a failure
      // leaves the link usable. The text quotes the name unescaped.
      EXPECT_EQ(ErrorText([&] { auth(wire, user, password + "x"); }),
                std::string("failed to authenticate as \"") + user + "\"")
          << name;
      EXPECT_EQ(ErrorText([&] { auth(wire, user, password); }), "(no exception)") << name << " " << user;
      EXPECT_EQ(QueryItems(wire), "(no exception)") << name;
      Logout(wire);
      EXPECT_TRUE(QueryItems(wire).starts_with("the server refused the query: not authorized on sales")) << name;
    }
  }
}

TEST(TMongoAuth, FallbackAndServerFaults) {
  {
    TTestServer server({"--data", Data(), "--user", "sales:bob:secret", "--fault", "no-mongodb-cr"});
    TMongoLink wire("sales");
    wire.Open("127.0.0.1", server.Port());
    EXPECT_EQ(ErrorText([&] { AuthenticateCr(wire, "bob", "secret"); }), "failed to authenticate as \"bob\"");
    EXPECT_EQ(ErrorText([&] { AuthenticateScramSha1(wire, "bob", "secret"); }), "(no exception)");
    EXPECT_EQ(QueryItems(wire), "(no exception)");
  }
  for (const char* fault : {"scram-nonce", "scram-signature"}) {
    // The password is right here; the client must reject the server's answer, and reports it with
    // the same text as a wrong password.
    TTestServer server({"--data", Data(), "--user", "sales:bob:secret", "--fault", fault});
    TMongoLink wire("sales");
    wire.Open("127.0.0.1", server.Port());
    EXPECT_EQ(ErrorText([&] { AuthenticateScramSha1(wire, "bob", "secret"); }), "failed to authenticate as \"bob\"")
        << fault;
  }
}

TEST(TMongoAuth, ScramFinishesWhenTheSecondReplyIsDone) {
  // a server that ends the conversation on its second reply gets no third command
  std::string clientFirstBare, serverFirst;
  const std::string salt = "0123456789abcdef";
  int commands = 0;
  test::TFakeServer server([&](const std::string& req) {
    ++commands;
    auto cmd = NewBsonDocument();
    TMemoryStream ms;
    // The document follows 16 header bytes, 4 of flags, the name with its zero byte and 8 for the
    // skip and return counts: 20 + 7 + 1 + 8 = 36.
    const size_t docAt = 20 + std::string("db.$cmd").size() + 1 + 8;
    ms.Write(req.data() + docAt, req.size() - docAt);
    ms.Seek(0, TSeekOrigin::soBeginning);
    LoadBsonDocument(*cmd, ms);
    std::string payload;
    for (const auto& b : cmd->Get_Item("payload").ArrayItems()) payload += static_cast<char>(b.AsInt64Raw());
    auto reply = NewBsonDocument();
    reply->Set_Item("conversationId", Variant::FromInt(1));
    std::string answer;
    if (commands == 1) {
      clientFirstBare = payload.substr(3);
      // The server's nonce must begin with the client's: in "n=bob,r=abc" the search gives 5, plus
      // 3 is 8, so "abc" is taken and "abcsrv" goes out.
      const std::string nonce = clientFirstBare.substr(clientFirstBare.find(",r=") + 3) + "srv";
      serverFirst = "r=" + nonce + ",s=" + Base64Encode(salt) + ",i=100";
      answer = serverFirst;
      reply->Set_Item("done", Variant::FromBool(false));
    } else {
      // The client's proof is cut off, not checked; the signature covers the text before it.
      const std::string withoutProof = payload.substr(0, payload.find(",p="));
      // The raw salt and the count 100 must match what serverFirst announced, or the client would
      // refuse the signature.
      const auto proof = ComputeScramSha1Proof(MongoPasswordDigest("bob", "pw"), salt, 100,
                                               clientFirstBare + "," + serverFirst + "," + withoutProof);
      answer = "v=" + Base64Encode(proof.ServerSignature);
      reply->Set_Item("done", Variant::FromBool(true));
    }
    Variant bytes = Variant::CreateArray(varByte, 0, 0);
    for (unsigned char c : answer) bytes.ArrayItemsMut().push_back(Variant::FromTyped(varByte, c));
    reply->Set_Item("payload", bytes);
    reply->Set_Item("ok", Variant::FromInt(1));
    TMemoryStream out;
    SaveBsonDocument(*reply, out);
    return test::MakeReply(test::RequestIdOf(req), 0, 0, {out.DataString()});
  });
  {
    TMongoLink wire("db");
    wire.Open("127.0.0.1", server.Port());
    EXPECT_EQ(ErrorText([&] { AuthenticateScramSha1(wire, "bob", "pw"); }), "(no exception)");
  }
  // A third command would be answered by the else branch too, so it is this count that would
  // reveal it.
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace lds
