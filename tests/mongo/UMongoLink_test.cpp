// Tests of the wire protocol client against scripted replies and against lds-test-mongod.
#include "mongo/UMongoLink.h"
#include "mongo/UMongoAuth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <cstring>

#include "MongoTestUtil.h"
#include "TestWait.h"

namespace lds {
namespace {

using test::MakeReply;
using test::RequestIdOf;
using test::TFakeServer;
using test::TTestServer;

// Tests TMongoLink and its cursor class TMongoLinkQuery at the level of bytes and of behaviour.
// Scripted TFakeServer tests decide each reply themselves and compare the recorded requests or the
// error text; TTestServer tests read real data sets through cursors and commands. A cursor borrows
// the link, so it is declared after it and destroyed first, which is when a cursor still open on
// the server is killed. Where requests are counted, the link is closed before the server's record
// is read, so that a waiting kill is included.
std::string DocBytes(const IBSONDocumentPtr& doc) {
  TMemoryStream ms;
  SaveBsonDocument(*doc, ms);
  return ms.DataString();
}

// Items alternate between key and value, and the strings "[" and "]" enclose a nested document:
// age, [, $gt, 30, ] builds {age: {$gt: 30}}.
IBSONDocumentPtr Doc(const std::vector<Variant>& items) { return BuildBsonDocument(items); }
Variant S(const char* s) { return Variant::FromString(s); }
Variant I(int v) { return Variant::FromInt(v); }

// Copies the integer's bytes as they lie in memory, so the result is little-endian, as the
// protocol wants, on a little-endian host.
std::string Le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Le64(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// The header is four 32-bit fields: total length, request id, the id answered (0 in a request) and
// opcode. The length counts the header too: a kill of one cursor has a body of 4 + 4 + 8 = 16
// bytes and so a length of 32.
std::string ExpectedMessage(int32_t id, int32_t opcode, const std::string& body) {
  return Le32(static_cast<int32_t>(16 + body.size())) + Le32(id) + Le32(0) + Le32(opcode) + body;
}

using test::ErrorText;

// 250 documents {i: n, name: "item n"} in one collection, and a small one.
std::string DataDir() {
  // The lambda runs on the first call; later calls, from other tests as well, get the same
  // directory, so tests must not change it.
  static const std::string dir = [] {
    std::string items;
    for (int i = 0; i < 250; ++i)
      items += "{\"i\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) + "\"}\n";
    // The two collections use both input forms: items has one document per line, people is a
    // single JSON array.
    return test::MakeDataDir({{"sales/items", items},
                              {"sales/people",
                               "[{\"name\": \"Ann\", \"age\": 31, \"tags\": [\"a\", \"b\"]},"
                               " {\"name\": \"Bob\", \"age\": 45, \"city\": null},"
                               " {\"name\": \"Cy\", \"age\": 19, \"addr\": {\"zip\": \"123\"}}]"}});
  }();
  return dir;
}

TEST(TMongoLink, RequestLayoutsAndIds) {
  // Every byte differs, so a swapped or cut-off cursor id would show in the comparison.
  const int64_t cursor = 0x0102030405060708LL;
  const std::string d1 = DocBytes(Doc({S("x"), I(1)}));
  TFakeServer server([&](const std::string& req) -> std::string {
    int32_t opcode;
    // The opcode is the fourth header field, at offset 12 after length, id and answered id.
    std::memcpy(&opcode, req.data() + 12, 4);
    // An empty string sends nothing back; a kill has no reply in this protocol.
    if (opcode == OP_KILL_CURSORS) return {};
    if (opcode == OP_GET_MORE) return MakeReply(RequestIdOf(req), 0, 0, {d1});
    if (req.find("$cmd") != std::string::npos)
      return MakeReply(RequestIdOf(req), 0, 0, {DocBytes(Doc({S("ok"), I(1)}))});
    // Two documents and an open cursor here, then one document and cursor 0 from the get-more,
    // make three in all.
    return MakeReply(RequestIdOf(req), 0, cursor, {d1, d1});
  });
  {
    TMongoLink wire("db");
    wire.Open("127.0.0.1", server.Port());
    IBSONDocumentPtr reply;
    wire.Get("c", Doc({S("a"), I(1)}), reply);
    {
      TMongoLinkQuery q(wire);
      q.NumberToReturn = 2;
      q.Query("c", nullptr, 0, Doc({S("x"), I(1)}));
      auto doc = NewBsonDocument();
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.Next(doc));
      // NumberToSkip has counted the documents delivered: two from the first batch and one from
      // the get-more.
      EXPECT_EQ(q.NumberToSkip, 3);
      // The cursor id is 0 by now, so the end is known without another request; the fourth
      // recorded message is already the next query.
      EXPECT_FALSE(q.Next(doc));
      q.Query("c", nullptr, 0, nullptr);  // opens a cursor again; destruction kills it
    }
    // ids wrap from the largest to 1
    wire.SetNextRequestId(INT32_MAX);
    wire.Get("$cmd", Doc({S("ping"), I(1)}), reply);
    wire.Get("$cmd", Doc({S("ping"), I(1)}), reply);
    // Six awaited requests, one after another, needed one queue entry, so an answered request
    // gives its place back.
    EXPECT_EQ(wire.QueueCapacity(), 1u);
  }
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 7u);
  // The length is passed because the literal holds zero bytes. A BSON document without elements
  // takes 5 bytes: its own length and the end byte.
  const std::string empty("\x05\0\0\0\0", 5);
  // Flags, collection name, skip 0, return 1, then the filter. Get asks for one document, so no
  // cursor is left to close.
  EXPECT_EQ(reqs[0],
            ExpectedMessage(1, OP_QUERY,
                            Le32(0) + std::string("db.c\0", 5) + Le32(0) + Le32(1) + DocBytes(Doc({S("a"), I(1)}))));
  // A null filter goes out as an empty document, since the projection after it would otherwise be
  // taken for the filter.
  EXPECT_EQ(reqs[1], ExpectedMessage(2, OP_QUERY,
                                     Le32(0) + std::string("db.c\0", 5) + Le32(0) + Le32(2) + empty +
                                         DocBytes(Doc({S("x"), I(1)}))));
  EXPECT_EQ(reqs[2], ExpectedMessage(3, OP_GET_MORE, Le32(0) + std::string("db.c\0", 5) + Le32(2) + Le64(cursor)));
  // the second query continues after the three documents delivered
  EXPECT_EQ(reqs[3], ExpectedMessage(4, OP_QUERY, Le32(0) + std::string("db.c\0", 5) + Le32(3) + Le32(2) + empty));
  // A reserved zero, the number of cursors and then their ids; no collection name is sent.
  EXPECT_EQ(reqs[4], ExpectedMessage(5, OP_KILL_CURSORS, Le32(0) + Le32(1) + Le64(cursor)));
  EXPECT_EQ(RequestIdOf(reqs[5]), INT32_MAX);
  EXPECT_EQ(RequestIdOf(reqs[6]), 1);
}

TEST(TMongoLink, PingGoesToAdminAndRestoresTheDatabase) {
  TFakeServer server([](const std::string& req) {
    // ok is a double here and an integer in other tests; Ping must accept both number types.
    return MakeReply(RequestIdOf(req), 0, 0, {DocBytes(Doc({S("ok"), Variant::FromDouble(1.0)}))});
  });
  {
    TMongoLink wire("sales");
    wire.Open("localhost", server.Port());
    EXPECT_TRUE(wire.Ping());
    IBSONDocumentPtr reply;
    wire.Get("c", nullptr, reply);
  }
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The length 11 takes in the zero byte after the ten characters, so the whole name is matched
  // and not just its beginning.
  EXPECT_NE(reqs[0].find(std::string("admin.$cmd\0", 11)), std::string::npos);
  EXPECT_NE(reqs[1].find(std::string("sales.c\0", 8)), std::string::npos);
}

TEST(TMongoLink, ScriptedReplyErrors) {
  struct Case {
    const char* name;
    // Receives the id of the request, so that a case can answer it, or answer another one.
    std::function<std::string(int32_t)> reply;
    std::function<void(TMongoLink&)> action;
    const char* message;
  };
  const std::string okDoc = DocBytes(Doc({S("ok"), I(1)}));
  auto get = [](TMongoLink& w) {
    IBSONDocumentPtr r;
    w.Get("c", nullptr, r);
  };
  // The action ends after Query, which already waits for the first reply; errors in the reply's
  // flags therefore appear before any Next.
  auto query = [](TMongoLink& w) {
    TMongoLinkQuery q(w);
    q.Query("c", nullptr, 0, nullptr);
  };
  // MakeReply takes the answered id, the flags, the cursor id and the documents. Flag 1 means
  // cursor not found and flag 2 query failure, whose text stands in $err. In "unexpected response"
  // the link's first request has id 1, so id + 7 gives the 8 of the message.
  const std::vector<Case> cases = {
      {"get cursor not found", [](int32_t id) { return MakeReply(id, 1, 0, {}); }, get,
       "the server no longer knows the query's cursor"},
      {"get no documents", [](int32_t id) { return MakeReply(id, 0, 0, {}); }, get,
       "the server's reply holds no document"},
      {"get query failure",
       [](int32_t id) {
         return MakeReply(id, 2, 0, {DocBytes(Doc({S("$err"), S("bad thing")}))});
       },
       get, "the server refused the command: bad thing"},
      {"query cursor not found", [](int32_t id) { return MakeReply(id, 1, 0, {}); }, query,
       "the server no longer knows the query's cursor"},
      {"unexpected response", [&](int32_t id) { return MakeReply(id + 7, 0, 0, {okDoc}); }, get,
       "the server answered request 8, which was never sent"},
      {"unspecified command error",
       [](int32_t id) {
         // ok is 0 and there is no errmsg, so the text falls back to the command's name, which is
         // the first key of the command document.
         return MakeReply(id, 0, 0, {DocBytes(Doc({S("ok"), I(0)}))});
       },
       [](TMongoLink& w) {
         IBSONDocumentPtr r;
         w.RunWireCommand(Doc({S("listDatabases"), I(1)}), r);
       },
       "Unspecified error with \"listDatabases\""},
      {"command error",
       [](int32_t id) {
         return MakeReply(id, 0, 0, {DocBytes(Doc({S("ok"), I(0), S("errmsg"), S("x")}))});
       },
       [](TMongoLink& w) {
         IBSONDocumentPtr r;
         w.RunWireCommand(Doc({S("listDatabases"), I(1)}), r);
       },
       "Command \"listDatabases\" failed: x"},
      {"error text that is no text",
       [](int32_t id) {
         // An array in place of the errmsg string must not be forced into the message; the plain
         // text without the command's name is used.
         Variant arr = Variant::CreateArray(varInteger, 0, 0);
         arr.ArrayItemsMut().push_back(Variant::FromInt(1));
         auto d = NewBsonDocument();
         d->Set_Item("ok", Variant::FromInt(0));
         d->Set_Item("errmsg", arr);
         return MakeReply(id, 0, 0, {DocBytes(d)});
       },
       [](TMongoLink& w) {
         IBSONDocumentPtr r;
         w.RunWireCommand(Doc({S("count"), S("c")}), r);
       },
       "Command failed"},
      {"length below a reply header",
       [](int32_t id) {
         std::string m = MakeReply(id, 0, 0, {});
         // Overwrites the low byte of the length. A reply header takes 36 bytes, 16 common and 20
         // of its own, so 20 cannot be a whole reply.
         m[0] = 20;
         return m;
       },
       get, "the server sent a reply that is not valid"},
      {"document past the reply",
       [&](int32_t id) {
         std::string m = MakeReply(id, 0, 0, {okDoc});
         // Offset 32 is the low byte of the document count, after flags at 16, cursor id at 20 and
         // starting position at 28. It now promises two documents where one follows.
         m[32] = 2;
         return m;
       },
       [](TMongoLink& w) {
         TMongoLinkQuery q(w);
         q.Query("c", nullptr, 0, nullptr);
         auto d = NewBsonDocument();
         // Reads the document that is there; the call after it runs into the end of the stream.
         q.Next(d);
         q.Next(d);
       },
       "Unexpected end of stream at offset 00000000"},
  };
  for (const auto& c : cases) {
    // A server and a link for each case, so a broken connection does not reach the next one and
    // request ids start at 1 again.
    TFakeServer server([&](const std::string& req) { return c.reply(RequestIdOf(req)); });
    TMongoLink wire("db");
    wire.Open("127.0.0.1", server.Port());
    EXPECT_EQ(ErrorText([&] { c.action(wire); }), c.message) << c.name;
  }
}

// A cursor whose reply went astray is gone when that reply comes late: the reply is unexpected
// and is not written into the cursor's freed stream.
TEST(TMongoLink, LateReplyToAFreedCursor) {
  const std::string okDoc = DocBytes(Doc({S("ok"), I(1)}));
  TFakeServer server([&](const std::string& req) {
    const int32_t id = RequestIdOf(req);
    // Request 1 is answered under the id 99 and so stays open. When request 2 arrives, the late
    // reply to 1 is sent ahead of the proper one.
    if (id == 1) return MakeReply(99, 0, 0, {okDoc});
    return MakeReply(1, 0, 0, {okDoc}) + MakeReply(id, 0, 0, {okDoc});
  });
  TMongoLink wire("db");
  wire.Open("127.0.0.1", server.Port());
  {
    // The scope ends the cursor before its late reply arrives, which is the situation under test.
    TMongoLinkQuery q(wire);
    EXPECT_EQ(ErrorText([&] { q.Query("c", nullptr, 0, nullptr); }),
              "the server answered request 99, which was never sent");
  }
  IBSONDocumentPtr reply;
  // The late reply ends this Get with an error, even though the right answer follows it in the
  // same data.
  EXPECT_EQ(ErrorText([&] {
              wire.Get("$cmd", Doc({S("ping"), I(1)}), reply);
            }),
            "the server answered request 1, which was never sent");
}

// With read-ahead on, the get-more of the next batch leaves when a batch is started; its reply may
// arrive while another request of the wire is awaited, and a cursor killed before it arrives leaves
// it to be dropped, not taken for the answer to a later request.
TEST(TMongoLink, ReadAheadSharesTheWire) {
  const int64_t cursor = 77;
  // Atomic because the server's handler raises it while the test polls it.
  std::atomic<int> getMores{0};
  TFakeServer server([&](const std::string& req) -> std::string {
    int32_t opcode;
    std::memcpy(&opcode, req.data() + 12, 4);
    if (opcode == OP_KILL_CURSORS) return {};
    if (opcode == OP_GET_MORE) {
      // The first get-more brings i = 2 and 3 and keeps the cursor open; the second brings 4 and 5
      // and closes it with cursor id 0.
      const int n = ++getMores;
      return MakeReply(RequestIdOf(req), 0, n == 1 ? cursor : 0,
                       {DocBytes(Doc({S("i"), I(2 * n)})), DocBytes(Doc({S("i"), I(2 * n + 1)}))});
    }
    if (req.find("$cmd") != std::string::npos)
      return MakeReply(RequestIdOf(req), 0, 0, {DocBytes(Doc({S("ok"), I(1)}))});
    return MakeReply(RequestIdOf(req), 0, cursor, {DocBytes(Doc({S("i"), I(0)})), DocBytes(Doc({S("i"), I(1)}))});
  });
  TMongoLink wire("db");
  wire.Open("127.0.0.1", server.Port());
  IBSONDocumentPtr reply;
  auto doc = NewBsonDocument();
  {
    TMongoLinkQuery q(wire);
    q.NumberToReturn = 2;
    q.ReadAhead = true;
    q.Query("c", nullptr, 0, nullptr);
    ASSERT_TRUE(q.Next(doc));
    // the get-more is out before the batch's second document is taken
    test::WaitUntil([&] { return getMores != 0; });
    // Still one: reading ahead goes no further than the next batch, however long the reader waits.
    EXPECT_EQ(getMores, 1);
    wire.Get("$cmd", Doc({S("ping"), I(1)}), reply);  // the read-ahead reply comes first and is kept
    EXPECT_EQ(reply->Get_Item("ok"), I(1));
    // i = 1 is left from the first batch; 2 and 3 come from the reply kept during the ping.
    // Starting on that batch sends the second get-more.
    for (int i = 1; i < 4; ++i) {
      ASSERT_TRUE(q.Next(doc)) << i;
      EXPECT_EQ(doc->Get_Item("i"), I(i));
    }
    // the second get-more is in flight when the cursor goes
    test::WaitUntil([&] { return getMores >= 2; });
    EXPECT_EQ(getMores, 2);
  }
  // The reply with 4 and 5 may still lie ahead of the ping's answer; it has to be read and
  // dropped, or ok would be looked up in the wrong document.
  wire.Get("$cmd", Doc({S("ping"), I(1)}), reply);
  EXPECT_EQ(reply->Get_Item("ok"), I(1));
  // The link is still in scope, so it is disconnected by hand before the record is read.
  wire.Socket().Disconnect();
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 6u);
  int32_t opcodes[6];
  for (size_t i = 0; i < 6; ++i) std::memcpy(&opcodes[i], reqs[i].data() + 12, 4);
  // In order: query, get-more, ping, get-more, kill, ping. A command is an OP_QUERY too, and the
  // kill precedes the last ping because it left together with it.
  EXPECT_EQ(std::vector<int32_t>(opcodes, opcodes + 6),
            (std::vector<int32_t>{OP_QUERY, OP_GET_MORE, OP_QUERY, OP_GET_MORE, OP_KILL_CURSORS, OP_QUERY}));
}

// A cursor kill awaits no reply: it leaves with the next request, or when the link goes.
TEST(TMongoLink, AKillLeavesWithTheNextRequestOrWithTheLink) {
  const std::string d1 = DocBytes(Doc({S("x"), I(1)}));
  TFakeServer server([&](const std::string& req) -> std::string {
    int32_t opcode;
    std::memcpy(&opcode, req.data() + 12, 4);
    if (opcode == OP_KILL_CURSORS) return {};
    // Every query reply names cursor 5 as open, so both rounds of the loop leave a cursor to kill.
    return MakeReply(RequestIdOf(req), 0, 5, {d1});
  });
  {
    TMongoLink wire("db");
    wire.Open("127.0.0.1", server.Port());
    // The first round's kill goes out with the second query and the second round's when the link
    // is destroyed, which makes four requests: query, kill, query, kill.
    for (int i = 0; i < 2; ++i) {
      TMongoLinkQuery q(wire);
      q.NumberToReturn = 1;
      q.Query("c", nullptr, 0, nullptr);
    }
  }
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  // A kill uses up a request id like any other message, though no answer to it is awaited.
  EXPECT_EQ(reqs[1], ExpectedMessage(2, OP_KILL_CURSORS, Le32(0) + Le32(1) + Le64(5)));
  EXPECT_EQ(reqs[3], ExpectedMessage(4, OP_KILL_CURSORS, Le32(0) + Le32(1) + Le64(5)));
}

// A server that takes the connection and then says nothing: the wait ends with an error naming
// the host and what was awaited, and the link is no longer connected.
TEST(TMongoLink, SilentServerTimesOut) {
  TFakeServer server([](const std::string&) { return std::string(); });
  TMongoLink wire("db");
  // The defaults, 30 seconds to connect and 10 minutes for a reply, are checked before the test
  // lowers the second one.
  EXPECT_EQ(wire.ConnectTimeoutMs, 30 * 1000);
  EXPECT_EQ(wire.ReplyTimeoutMs, 10 * 60 * 1000);
  // The message gives this in seconds, so 200 ms appears as 0.2 s.
  wire.ReplyTimeoutMs = 200;
  wire.Open("127.0.0.1", server.Port());
  const std::string peer = "127.0.0.1:" + std::to_string(server.Port());
  IBSONDocumentPtr reply;
  EXPECT_EQ(ErrorText([&] {
              wire.Get("$cmd", Doc({S("ping"), I(1)}), reply);
            }),
            "Timed out after 0.2 s waiting for a reply from " + peer);
  // Giving up the connection means that an answer arriving after the timeout cannot be taken for
  // the reply to a later request.
  EXPECT_FALSE(wire.Socket().Connected());
  // a later request names the server it can no longer reach
  EXPECT_EQ(ErrorText([&] { wire.Get("$cmd", Doc({S("ping"), I(1)}), reply); }), "not connected to the server " + peer);
}

TEST(TMongoLink, LocalErrors) {
  TMongoLink wire("db");
  IBSONDocumentPtr reply;
  // Open was not called, so there is no host to name; after a lost connection the same text ends
  // with the server's address.
  EXPECT_EQ(ErrorText([&] { wire.Get("c", nullptr, reply); }), "not connected to the server");
  // An id that was not posted fails at once instead of waiting for the reply timeout.
  EXPECT_EQ(ErrorText([&] { wire.ReadMsg(5); }), "a reply was awaited for a request that was never sent");
  TMongoLinkQuery q(wire);
  EXPECT_EQ(ErrorText([&] { q.Next(nullptr); }), "no document to read the reply into");
  // Ping reports a missing connection as false, where Get raises.
  EXPECT_FALSE(wire.Ping());
}

// One server for the suite. Each test opens its own link, so a changed database name or an open
// cursor stays within that test.
class TMongoLinkServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<TTestServer>(std::vector<std::string>{"--data", DataDir()});
  }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<TTestServer> server_;
};
std::unique_ptr<TTestServer> TMongoLinkServer::server_;

TEST_F(TMongoLinkServer, CursorReadsEveryBatchInNaturalOrder) {
  TMongoLink wire("sales");
  wire.Open("127.0.0.1", server_->Port());
  TMongoLinkQuery q(wire);
  // 250 documents arrive as 111, 111 and 28, so the last batch is a short one.
  q.NumberToReturn = 111;
  q.Query("items", nullptr, 0, nullptr);
  // A cursor id other than 0 means that the server holds more; it turns 0 once the last batch has
  // come.
  EXPECT_NE(q.CursorId(), 0);
  auto doc = NewBsonDocument();
  int n = 0;
  while (q.Next(doc)) {
    ASSERT_EQ(doc->Get_Item("i"), Variant::FromInt(n));
    ++n;
  }
  EXPECT_EQ(n, 250);
  EXPECT_EQ(q.CursorId(), 0);
  EXPECT_EQ(wire.CountDocuments("items"), 250);
}

// A batch that ends exactly at the last document leaves the cursor open, as a real server's scan
// does; the get-more after it brings no documents and closes the cursor.
TEST_F(TMongoLinkServer, BatchEndingAtTheLastDocumentNeedsOneMoreGetMore) {
  TMongoLink wire("sales");
  wire.Open("127.0.0.1", server_->Port());
  // With 125 the second batch ends on the last document, with 250 the first does, and 0 leaves the
  // size to the server.
  for (int32_t batch : {125, 250, 0}) {
    SCOPED_TRACE(batch);
    TMongoLinkQuery q(wire);
    q.NumberToReturn = batch;
    q.Query("items", nullptr, 0, nullptr);
    auto doc = NewBsonDocument();
    int n = 0;
    while (q.Next(doc)) ++n;
    EXPECT_EQ(n, 250);
    EXPECT_EQ(q.CursorId(), 0);
    // Asking again after the end must keep returning false.
    EXPECT_FALSE(q.Next(doc));
  }
  // a first batch of exactly every document still names a cursor
  TMongoLinkQuery q(wire);
  q.NumberToReturn = 250;
  q.Query("items", nullptr, 0, nullptr);
  EXPECT_NE(q.CursorId(), 0);
}

// A command is one document: a real server refuses any other batch size on "$cmd".
TEST_F(TMongoLinkServer, CommandsNeedABatchOfOne) {
  TMongoLink wire("sales");
  wire.Open("127.0.0.1", server_->Port());
  TMongoLinkQuery q(wire);
  // NumberToReturn was left unset and goes out as 0, as the message shows.
  EXPECT_EQ(ErrorText([&] {
              q.Query("$cmd", Doc({S("ping"), I(1)}), 0, nullptr);
            }),
            "the server refused the query: bad numberToReturn (0) for $cmd type ns - can only be 1 or -1");
  EXPECT_EQ(q.CursorId(), 0);
  // A refused query leaves the link connected and in step with the server.
  EXPECT_TRUE(wire.Ping());
}

TEST_F(TMongoLinkServer, EarlyDestructionKillsTheCursor) {
  TMongoLink wire("sales");
  wire.Open("127.0.0.1", server_->Port());
  int64_t id;
  {
    TMongoLinkQuery q(wire);
    q.NumberToReturn = 10;
    q.Query("items", nullptr, 0, nullptr);
    auto doc = NewBsonDocument();
    ASSERT_TRUE(q.Next(doc));
    // Kept outside the scope, because the id is needed after the cursor object is gone.
    id = q.CursorId();
    ASSERT_NE(id, 0);
  }
  // a get-more on the killed cursor is answered with CursorNotFound
  TMemoryStream reply;
  int32_t req;
  {
    // Builds a get-more by hand, since the query object that owned the cursor no longer exists.
    // Posting it also sends the waiting kill first, so the server has dropped the cursor before it
    // reads this message.
    wire.BeginMessage(OP_GET_MORE, 0, "items");
    wire.WriteInt32(10);
    wire.WriteInt64(id);
    // The link writes the answer into this stream, so the stream has to live until ReadMsg
    // returns.
    req = wire.PostRequest(&reply);
  }
  wire.ReadMsg(req);
  int32_t flags;
  // The stream holds the message from its header on, so the flags stand at offset 16; bit 0 is
  // CursorNotFound.
  std::memcpy(&flags, reply.DataString().data() + 16, 4);
  EXPECT_EQ(flags & 1, 1);
}

TEST_F(TMongoLinkServer, FiltersProjectionsAndCommandErrors) {
  TMongoLink wire("sales");
  wire.Open("localhost", server_->Port());
  // Joins the names found, each followed by ";", so one comparison covers which documents matched
  // and in what order.
  auto names = [&](const IBSONDocumentPtr& filter, const IBSONDocumentPtr& projection = nullptr) {
    TMongoLinkQuery q(wire);
    q.Query("people", filter, 0, projection);
    std::string out;
    auto doc = NewBsonDocument();
    while (q.Next(doc)) out += doc->Get_Item("name").ToString() + ";";
    return out;
  };
  EXPECT_EQ(names(Doc({S("age"), S("["), S("$gt"), I(30), S("]")})), "Ann;Bob;");
  // A single value matches an array field that contains it.
  EXPECT_EQ(names(Doc({S("tags"), S("b")})), "Ann;");
  // A null filter matches a field that is null, as Bob's city is, and also a field that is
  // missing, as with Ann and Cy.
  EXPECT_EQ(names(Doc({S("city"), Variant::Null()})), "Ann;Bob;Cy;");
  EXPECT_EQ(names(Doc({S("addr.zip"), S("123")})), "Cy;");
  // a null saved into the query stays a null: {x: null} is not {}
  EXPECT_EQ(names(Doc({S("name"), Variant::Null()})), "");
  TMongoLinkQuery q(wire);
  // _id is returned unless it is excluded, so it is set to 0 to leave age as the one field.
  q.Query("people", Doc({S("name"), S("Ann")}), 0, Doc({S("age"), I(1), S("_id"), I(0)}));
  auto doc = NewBsonDocument();
  ASSERT_TRUE(q.Next(doc));
  ASSERT_EQ(doc->ToVarArray().size(), 1u);
  EXPECT_EQ(doc->ToVarArray()[0].first, "age");
  EXPECT_EQ(ErrorText([&] {
              names(Doc({S("age"), S("["), S("$foo"), I(1), S("]")}));
            }),
            "the server refused the query: unknown operator: $foo");
  IBSONDocumentPtr reply;
  EXPECT_EQ(ErrorText([&] {
              wire.RunWireCommand(Doc({S("listDatabases"), I(1)}), reply);
            }),
            "Command \"listDatabases\" failed: listDatabases may only be run against the admin database.");
  wire.RunWireCommand(Doc({S("$eval"), S("db.items.find().count()")}), reply);
  // Numbers from the server's JavaScript come back as doubles, even whole ones.
  EXPECT_EQ(reply->Get_Item("retval"), Variant::FromDouble(250));
  wire.RunWireCommand(Doc({S("eval"), S("42")}), reply);
  EXPECT_EQ(reply->Get_Item("retval"), Variant::FromDouble(42));
  EXPECT_TRUE(ErrorText([&] {
                wire.RunWireCommand(Doc({S("eval"), S("foo()")}), reply);
              }).starts_with("Command \"eval\" failed: ReferenceError: foo is not defined"));
  wire.RunWireCommand(Doc({S("listCollections"), I(1)}), reply);
  auto cursor = AsBsonDocument(reply->Get_Item("cursor"));
  // An array of documents is typed by its elements, which are held as interfaces, hence
  // varUnknown.
  EXPECT_EQ(cursor->Get_Item("firstBatch").VarType(), varArray | varUnknown);
  EXPECT_EQ(cursor->Get_Item("firstBatch").ArrayItems().size(), 2u);
  // listDatabases failed above on sales; the link itself stays the same and later commands go to
  // admin.
  wire.SetDatabaseName("admin");
  wire.RunWireCommand(Doc({S("listDatabases"), I(1)}), reply);
  EXPECT_EQ(AsBsonDocument(reply->Get_Item("databases").ArrayItems()[0])->Get_Item("name"), S("sales"));
  wire.RunWireCommand(Doc({S("buildInfo"), I(1)}), reply);
  EXPECT_TRUE(reply->Get_Item("version").ToString().starts_with("3."));
}

TEST_F(TMongoLinkServer, ManyConnectionsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      TMongoLink wire("sales");
      wire.Open("127.0.0.1", server_->Port());
      TMongoLinkQuery q(wire);
      // Each thread has its own link and reads five full batches of 50, so the server handles
      // get-mores from 16 connections mixed together.
      q.NumberToReturn = 50;
      q.Query("items", nullptr, 0, nullptr);
      auto doc = NewBsonDocument();
      int n = 0;
      while (q.Next(doc)) ++n;
      if (n == 250) ++good;
    });
  // Joining comes first, because the threads still write to good.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 16);
}

TEST(TMongoLink, LogoutFailure) {
  TFakeServer server([](const std::string& req) {
    // ok 0 is a well-formed answer, so Logout has to look at its content and not just at its
    // arrival.
    return MakeReply(RequestIdOf(req), 0, 0, {DocBytes(Doc({S("ok"), I(0)}))});
  });
  TMongoLink wire("db");
  wire.Open("127.0.0.1", server.Port());
  EXPECT_EQ(ErrorText([&] { Logout(wire); }), "the server refused the logout");
}

TEST(TMongoLink, FaultSwitches) {
  struct Case {
    const char* fault;
    const char* message;  // nullptr: the round trip works
    bool namesServer;     // the message ends with " (host:port)"
    bool disconnects;     // a later request is refused, naming the server and this failure
  };
  // A reply cut short or with an impossible length ends the connection, since the next message
  // could not be found in the data. A wrong id does not: 1001 is the request's id 1 plus 1000.
  const Case cases[] = {
      {"split-writes", nullptr, false, false},
      {"close-mid-reply", "the server closed the connection in the middle of a reply", true, true},
      {"wrong-response-to", "the server answered request 1001, which was never sent", false, false},
      {"lying-length", "the server sent a reply that is not valid", false, true},
  };
  for (const auto& c : cases) {
    TTestServer server({"--data", DataDir(), "--fault", c.fault});
    TMongoLink wire("sales");
    wire.Open("127.0.0.1", server.Port());
    IBSONDocumentPtr reply;
    const std::string text = ErrorText([&] { wire.RunWireCommand(Doc({S("count"), S("items")}), reply); });
    if (c.message) {
      const std::string where = c.namesServer ? " (127.0.0.1:" + std::to_string(server.Port()) + ")" : "";
      EXPECT_EQ(text, c.message + where) << c.fault;
      // The second request fails without reaching the server and repeats the first failure as its
      // reason, this time without the address after it.
      if (c.disconnects) {
        EXPECT_EQ(ErrorText([&] {
                    wire.RunWireCommand(Doc({S("count"), S("items")}), reply);
                  }),
                  "not connected to the server 127.0.0.1:" + std::to_string(server.Port()) +
                      " (the connection ended earlier: " + c.message + ")")
            << c.fault;
      }
    } else {
      EXPECT_EQ(text, "(no exception)") << c.fault;
      EXPECT_EQ(reply->Get_Item("n"), Variant::FromInt(250));
    }
  }
  // batches capped by bytes: still every document, in order
  TTestServer server({"--data", DataDir(), "--batch-bytes", "200"});
  TMongoLink wire("sales");
  wire.Open("127.0.0.1", server.Port());
  TMongoLinkQuery q(wire);
  q.Query("items", nullptr, 0, nullptr);
  auto doc = NewBsonDocument();
  int n = 0;
  while (q.Next(doc)) EXPECT_EQ(doc->Get_Item("i"), Variant::FromInt(n++));
  EXPECT_EQ(n, 250);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// The sample database the demo run exports: every document of every collection reads back.
TEST(TMongoLink, SampleDataReadsBack) {
  const std::string dir = test::SourceDir() + "/tools/sample-data";
  test::TTestServer server({"--data", dir});
  TMongoLink wire("shop");
  wire.Open("127.0.0.1", server.Port());
  IBSONDocumentPtr reply;
  wire.RunWireCommand(BuildBsonDocument({Variant::FromString("listCollections"), Variant::FromInt(1)}), reply);
  // Held as a copy, so the array does not depend on the temporary documents it was read from.
  const auto batch = AsBsonDocument(reply->Get_Item("cursor"))->Get_Item("firstBatch").ArrayItems();
  ASSERT_EQ(batch.size(), 3u);
  for (const auto& info : batch) {
    const std::string name = AsBsonDocument(info)->Get_Item("name").ToString();
    TMongoLinkQuery q(wire);
    q.Query(name, nullptr, 0, nullptr);
    auto doc = NewBsonDocument();
    int n = 0;
    while (q.Next(doc)) ++n;
    // Compares two separate paths, the documents read by the cursor and the number the count
    // command gives.
    EXPECT_EQ(n, wire.CountDocuments(name)) << name;
    // Without this, an empty collection would pass the comparison above as 0 equal to 0.
    EXPECT_GT(n, 0) << name;
  }
  TMongoLinkQuery q(wire);
  q.Query("customers", BuildBsonDocument({Variant::FromString("visits"), Variant::FromInt(42)}), 0, nullptr);
  auto ana = NewBsonDocument();
  ASSERT_TRUE(q.Next(ana));
  EXPECT_EQ(ana->Get_Item("name").ToString(), "Ana Müller");
  EXPECT_EQ(ana->Get_Item("_id").ToString(), "ObjectID(\"5f1a2b3c4d5e6f7081920a01\")");
  int y, m, d;
  DecodeDate(ana->Get_Item("born").ToDateTime(), y, m, d);
  // Folds the date into one number, so a single check covers its three parts: 1958, 4 and 12 give
  // 19580412.
  EXPECT_EQ(y * 10000 + m * 100 + d, 19580412);
  EXPECT_EQ(AsBsonDocument(ana->Get_Item("address"))->Get_Item("street").ToString(), "Königstraße 12");
  // An array of strings is typed as varOleStr, in contrast to the varUnknown of an array of
  // documents.
  EXPECT_EQ(ana->Get_Item("phones").VarType(), varArray | varOleStr);
}

}  // namespace
}  // namespace lds
