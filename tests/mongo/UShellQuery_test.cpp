// Shell-query runner: splitting find texts, re-indenting, document arrays.
#include "mongo/UShellQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "MongoTestUtil.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"

namespace lds {
namespace {

// This reader is lenient: it does not throw but leaves the parts it cannot find empty.
// "db.users.Find({a: 1})" yields nothing because "find" is matched in lower case, and an unclosed
// "(" still yields the collection but no query. findOne is accepted here, while ReadShellFind
// below refuses it.
TEST(ParseShellFind, SplitsCollectionQueryAndProjection) {
  struct Case {
    const char* text;
    const char* collection;
    const char* query;
    const char* projection;
  };
  // The two arguments are split at a comma that lies outside all brackets and strings, and the
  // call ends at the ")" that matches its "(". In {s: "a\"),b"} the escaped quote does not end the
  // string, so the ")" and the comma after it are still text and the whole document is the query.
  const Case cases[] = {
      {"db.users.find()", "users", "", ""},
      {"  db.users.find( )  ", "users", "", ""},
      {"users.find({age: 3}, {name: 1}).limit(2)", "users", "{age: 3}", "{name: 1}"},
      {"db.users.find({a: 1}).sort({b: 1})", "users", "{a: 1}", ""},
      {"Db.users.find()", "Db.users", "", ""},
      {"db.users.Find({a: 1})", "", "", ""},
      {"db.users.findOne({a: 1})", "users", "{a: 1}", ""},
      // A comma inside an array of documents is no separator.
      {"db.c.find({$or: [{a: 1}, {b: 2}]}, {a: 1})", "c", "{$or: [{a: 1}, {b: 2}]}", "{a: 1}"},
      {"db.c.find({$or: [{a: 1}, {b: 2}]})", "c", "{$or: [{a: 1}, {b: 2}]}", ""},
      // Strings may hold brackets, commas, quotes and ")."
      {R"(db.c.find({s: "x). y, {z}"}, {s: 1}).limit(3))", "c", R"({s: "x). y, {z}"})", "{s: 1}"},
      {R"(db.c.find({s: "a\"),b"}))", "c", R"({s: "a\"),b"})", ""},
      {"db.c.find({a: new Date(2018, 10, 16)}, {a: 1})", "c", "{a: new Date(2018, 10, 16)}", "{a: 1}"},
      {"db.c.find({a: 1}", "c", "", ""},
      {"db.c.find({a: 1}).pretty()", "c", "{a: 1}", ""},
      {"db.my coll.find({})", "my coll", "{}", ""},
      // Blanks and line breaks around the dots are the shell's, never part of the name.
      {"db.people .find({idx: 1})", "people", "{idx: 1}", ""},
      {"db.people\t.find()", "people", "", ""},
      {"db\r\n  .people\n.find({})", "people", "{}", ""},
      {"db.people. find({})", "people", "{}", ""},
      // A name may hold a dot and "find": the call is the one with its "(".
      {"db.logs.findings.find({a: 1})", "logs.findings", "{a: 1}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TShellFind f = ParseShellFind(c.text);
    EXPECT_EQ(f.Collection, c.collection);
    EXPECT_EQ(f.QueryJson, c.query);
    EXPECT_EQ(f.SelectorJson, c.projection);
  }
}

TEST(PrettyJson, IndentsInMemberOrderEscapingOnlyQuotesAndControls) {
  // A line break in a value stays on the value's line.
  EXPECT_EQ(PrettyJson(R"({"a":{"x":true},"b":[1,2],"s":"t\/\u00e9\n"})"),
            "{\r\n\t\"s\": \"t/\xC3\xA9\\n\",\r\n\t\"b\": [\r\n\t\t1,2],\r\n\t\"a\": {\r\n\t\t\"x\": true\r\n\t}\r\n}");
  EXPECT_EQ(PrettyJson("{}"), "{}");
  EXPECT_EQ(PrettyJson("5"), "5");
  // What is no strict JSON as a whole is shown as it is.
  EXPECT_EQ(PrettyJson("abc"), "abc");
  // The text begins with a valid number, so the check has to cover the whole text and not stop at
  // the first value.
  EXPECT_EQ(PrettyJson("5 apples"), "5 apples");
  EXPECT_EQ(PrettyJson(""), "");
}

// Each item must hold a document: the array of integers ends in a cast error instead of being
// written as numbers. The names go in bare, as in {a: 1}, and come out quoted and without blanks.
// An array with no items gives "[]", not an empty text.
TEST(VariantArrayToJson, JoinsCompactDocuments) {
  auto arr = Variant::CreateArray(varUnknown, 0, 2);
  arr.ArrayItemsMut()[0] = BsonDocumentVariant(JsonToBsonDoc("{a: 1}"));
  arr.ArrayItemsMut()[1] = BsonDocumentVariant(JsonToBsonDoc("{b: 2}"));
  EXPECT_EQ(VariantArrayToJson(arr), R"([{"a":1},{"b":2}])");
  EXPECT_EQ(VariantArrayToJson(Variant::CreateArray(varVariant, 0, 0)), "[]");
  auto bad = Variant::CreateArray(varInteger, 0, 1);
  bad.ArrayItemsMut()[0] = Variant::FromInt(1);
  EXPECT_THROW(VariantArrayToJson(bad), EIntfCastError);
}

}  // namespace
}  // namespace lds

// ---- against the test server ----

namespace lds {
namespace {

// One document per line. Ann and cy share the age 3, so a limit, a sort or a skip on that age
// shows in which names come back. The text "x). y" looks like the end of a call, and the NaN has
// no form in strict JSON.
const char kUsers[] = R"({"_id": 1, "name": "ann", "age": 3, "tags": ["a", "b"], "s": "x). y"})"
                      "\n"
                      R"({"_id": 2, "name": "bob", "age": 5, "in": {"z": 1.5}})"
                      "\n"
                      R"({"_id": 3, "name": "cy", "age": 3})"
                      "\n"
                      R"({"_id": 4, "name": "di", "age": 7, "nan": {"$numberDouble": "NaN"}})"
                      "\n";

// Dates on both sides of month ends, to tell the shell's months (from 0) from calendar months.
const char kOrders[] =
    R"({"_id": 1, "status": "shipped", "total": 120.5, "placed": {"$date": "2024-01-31T00:00:00Z"}, )"
    R"("customer": {"name": "Ann", "city": "Oslo"}, "items": [{"sku": "A", "qty": 2}]})"
    "\n"
    R"({"_id": 2, "status": "pending", "total": 15, "placed": {"$date": "2024-02-01T00:00:00Z"}, )"
    R"("customer": {"name": "Bo", "city": "Rome"}})"
    "\n"
    R"({"_id": 3, "status": "shipped", "total": 99.99, "placed": {"$date": "2010-06-02T00:00:00Z"}, )"
    R"("customer": {"name": "Cy", "city": "Oslo"}, "note": "gift"})"
    "\n"
    R"({"_id": 4, "status": "delivered", "total": 250, "placed": {"$date": "2010-05-02T12:00:00Z"}})"
    "\n"
    R"({"_id": 5, "status": "cancelled", "total": 0, "placed": {"$date": "2023-12-31T23:59:59.999Z"}, "note": null})"
    "\n"
    R"({"_id": 6, "status": "shipped", "total": -5, "placed": {"$date": "2024-12-31T00:00:00Z"}, )"
    R"("items": [{"sku": "B", "qty": 1}, {"sku": "A", "qty": 7}]})"
    "\n";

// Values of the kinds Extended JSON wraps: 64-bit integers beyond a double's exact range, dates on
// both sides of 1970 and of 2020, ObjectIds.
const char kKinds[] =
    R"({"_id": 1, "big": {"$numberLong": "9007199254741089"}, "d": {"$date": "2019-12-31T23:59:59.999Z"}, )"
    R"("oid": {"$oid": "5ca4bbcea2dd94ee58162a61"}, "n": 1, "x": 1.5})"
    "\n"
    R"({"_id": 2, "big": {"$numberLong": "9007199254741091"}, "d": {"$date": "2020-01-01T00:00:00.001Z"}, )"
    R"("oid": {"$oid": "5ca4bbcea2dd94ee58162a62"}, "n": 2, "x": 2.5})"
    "\n"
    R"({"_id": 3, "big": {"$numberLong": "9007199254741093"}, "d": {"$date": "2025-01-01T00:00:00Z"}, )"
    R"("oid": {"$oid": "5ca4bbcea2dd94ee58162a63"}, "n": 3, "x": -0.5})"
    "\n"
    R"({"_id": 4, "big": {"$numberLong": "-5"}, "d": {"$date": "1969-12-31T00:00:00Z"}, )"
    R"("oid": {"$oid": "5ca4bbcea2dd94ee58162a64"}, "n": 4, "x": 0})"
    "\n";

// Each test runs against a server of its own, started on a data folder written for it, and talks
// to it through one link to the "shop" database. Tests call Run and compare the lines it returns,
// or hand those lines to a Python script that asks the same server again.
class ShellServer : public ::testing::Test {
protected:
  void SetUp() override {
    // The keys are database and collection, so the link opened below on "shop" sees users, orders
    // and kinds. The folder has to be written before the server starts on it, and the server has
    // to be up before the link can ask for its port.
    dataDir_ = test::MakeDataDir({{"shop/users", kUsers}, {"shop/orders", kOrders}, {"shop/kinds", kKinds}});
    server_ = std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", dataDir_});
    wire_ = std::make_unique<TMongoLink>("shop");
    wire_->Open("127.0.0.1", server_->Port());
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the link is closed while its server still exists,
    // and the folder goes last, when the server no longer uses it.
    wire_.reset();
    server_.reset();
    std::filesystem::remove_all(dataDir_);
  }
  // Runs a text as a window would and copies the resulting lines into a vector that compares
  // easily. A cap above 0 takes the place of the text's own limit; with 0 that limit holds. The
  // number RunShellText returns is stored if count is given: it counts documents found, not lines.
  std::vector<std::string> Run(const std::string& text, int cap = 0, int* count = nullptr) {
    TStringList lines;
    int n = RunShellText(*wire_, text, lines, cap);
    if (count) *count = n;
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
    return out;
  }
  std::string dataDir_;
  std::unique_ptr<test::TTestServer> server_;
  std::unique_ptr<TMongoLink> wire_;
};

// The "name" member of each entry, read back as a query reads it.
std::vector<std::string> Names(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  // Parsing each entry again leaves the comparison independent of indentation and shows that the
  // displayed text can be read back as a document.
  for (auto& e : entries) names.push_back(JsonToBsonDoc(e)->Get_Item("name").ToString());
  return names;
}

TEST_F(ShellServer, FindRunsQueryProjectionAndLimit) {
  // Starts at a value no run returns, so a count that was left unset would show.
  int count = -1;
  auto all = Run("db.users.find()", 0, &count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"ann", "bob", "cy", "di"}));
  // Indented, members in the document's order, tabs and CR LF.
  EXPECT_EQ(all[2], "{\r\n\t\"_id\": 3,\r\n\t\"name\": \"cy\",\r\n\t\"age\": 3\r\n}");
  EXPECT_EQ(all[1],
            "{\r\n\t\"_id\": 2,\r\n\t\"name\": \"bob\",\r\n\t\"age\": 5,\r\n\t\"in\": {\r\n\t\t\"z\": 1.5\r\n\t}\r\n}");
  // NaN stays a double, written as a query writes it.
  EXPECT_NE(all[3].find("\"nan\": NaN"), std::string::npos) << all[3];
  EXPECT_TRUE(std::isnan(JsonToBsonDoc(all[3])->Get_Item("nan").AsDoubleRaw()));

  // Two users have the age 3, and the limit keeps the first. Its _id comes back though the
  // projection does not name it, as MongoDB includes _id unless it is excluded.
  auto some = Run("users.find({age: 3}, {name: 1}).limit(1)", 0, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(some, (std::vector<std::string>{"{\r\n\t\"_id\": 1,\r\n\t\"name\": \"ann\"\r\n}"}));
  // The cap replaces the limit in both directions: a cap of 10 lets both matches through despite
  // .limit(1), and in the next line a cap of 2 cuts what .limit(3) would allow.
  EXPECT_EQ(Names(Run("users.find({age: 3}, {name: 1}).limit(1)", 10)), (std::vector<std::string>{"ann", "cy"}));
  EXPECT_EQ(Names(Run("db.users.find({}).limit(3)", 2)), (std::vector<std::string>{"ann", "bob"}));
  // Sort and skip reach the server, in any order and letter case, with blanks and line breaks between.
  EXPECT_EQ(Names(Run("db.users.find({age: 3}).sort({name: -1})")), (std::vector<std::string>{"cy", "ann"}));
  // By age downwards and then by name the order is di (7), bob (5), ann (3), cy (3). Skipping one
  // drops di, and the limit of two leaves bob and ann.
  EXPECT_EQ(Names(Run("db.users.find().sort({age: -1, name: 1}).skip(1).limit(2)")),
            (std::vector<std::string>{"bob", "ann"}));
  // The skip is written before the sort, yet the server sorts first: ann, bob, cy, di, of which
  // three are skipped.
  EXPECT_EQ(Names(Run("db.users.find()\r\n  .SKIP( 3 ) .sort({name: 1});")), (std::vector<std::string>{"di"}));
  // A skip past the last of the four documents is an empty result, not an error.
  EXPECT_EQ(Names(Run("db.users.find({}, {name: 1}).skip(9)")), (std::vector<std::string>{}));
  EXPECT_EQ(Names(Run("db.users.find({$or: [{age: 5}, {age: 7}]}, {name: 1})")),
            (std::vector<std::string>{"bob", "di"}));
  // Here and in the next line a string holds what looks like the end of the call or a further
  // ".limit(". Neither may be taken for part of the query's syntax.
  EXPECT_EQ(Names(Run(R"(db.users.find({s: "x). y"}, {name: 1}))")), (std::vector<std::string>{"ann"}));
  EXPECT_EQ(Names(Run(R"(db.users.find({name: {$in: ["bob", ".limit(x"]}}))")), (std::vector<std::string>{"bob"}));
}

// A query text and the start of the message that refuses it.
struct TRefusal {
  const char* text;
  const char* what;
};

// Runs one refused text and checks two things: the message begins with the fixed words and c.what,
// and it quotes the query in full. Comparing just the beginning lets a row give a shortened
// message. ADD_FAILURE records the missing error without throwing, so the catch below does not see
// it.
void ExpectNotUnderstood(const TRefusal& c, const std::function<void()>& run) {
  try {
    run();
    ADD_FAILURE() << c.text << ": no error";
  } catch (const Exception& e) {
    std::string expected = std::string("The query is not understood: ") + c.what;
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << c.text;
    EXPECT_NE(std::string(e.what()).find(std::string("Query: ") + c.text), std::string::npos) << e.what();
  }
}

// Positions count from 1 and in characters, not bytes. In the first row "db.orders.find(" takes 15
// characters, the document 19 and the ")" one, so "garbage" begins at 36. In the row with two
// accented letters the "x" is the 15th character, though it is the 17th byte.
TEST(ReadShellFind, RefusesAnyTextThatIsNotExactlyUnderstoodNamingThePosition) {
  const TRefusal cases[] = {
      {"db.orders.find({status: \"shipped\"})garbage", "at position 36, \"garbage\" follows the find call"},
      {"db.orders.find({status: \"shipped\"}", "at position 15, the \"(\" of find is never closed"},
      {"db.orders.find({name: \"x\"}})", "at position 27, a \"}\" too many in find(...): it closes no \"{\""},
      {"db.orders.find({a: [1]]})", "at position 23, a \"]\" too many in find(...): it closes no \"[\""},
      {"db.orders.find({a: 1}).sort({b: 1}})", "at position 35, a \"}\" too many in sort(...): it closes no \"{\""},
      {"db.orders.find({a: 1}).limit(5", "at position 29, the \"(\" of limit is never closed"},
      {"db.orders.find().limit(x)", "at position 24, limit takes a count of documents (digits), not \"x\""},
      {"db.orders.find().skip(-2)", "at position 23, skip takes a count of documents (digits), not \"-2\""},
      {"db.orders.find().pretty()", "at position 18, \"pretty\" is not understood after find"},
      {"db.orders.find().count()", "\"count()\" is no find call"},
      {"db.orders.find().limit(1).limit(2)", "at position 27, .limit(...) comes twice"},
      {"db.orders.find({}, {a: 1}, {b: 1})", "at position 26, find takes a query and a projection, nothing more"},
      {"db.orders.findOne({a: 1})", "at position 11, \"findOne\" is no find call"},
      {"db.orders.find(); x", "at position 19, \"x\" follows the query's \";\""},
      {"db.\xC3\xA9t\xC3\xA9.find() x", "at position 15, \"x\" follows the find call"},
      {"db.orders.find().sort()", "at position 23, sort takes a document such as {name: 1}"},
      {"db.orders.find().limit( 010 )",
       "at position 24, limit takes a count without a leading 0 (the shell reads 010 as octal)"},
      {"db.orders.find().limit(2147483648)",
       "at position 24, limit takes a count of at most 2147483647, not 2147483648"},
      {"db.orders.find().skip(99999999999999999999)",
       "at position 23, skip takes a count of at most 2147483647, not 99999999999999999999"},
  };
  for (const TRefusal& c : cases) ExpectNotUnderstood(c, [&] { ReadShellFind(c.text); });
  // A window lets the server evaluate a text that is no find; a find text is read strictly.
  EXPECT_NO_THROW(CheckShellText("db.orders.count()"));
  EXPECT_NO_THROW(CheckShellText("db.orders.find({a: 1}).sort({b: -1})"));
  // The leniency ends where the text is a find: "pretty" after it is refused here, although
  // "db.orders.count()" above was let through for the server to evaluate.
  ExpectNotUnderstood({"db.orders.find().pretty()", "at position 18, \"pretty\" is not understood after find"},
                      [] { CheckShellText("db.orders.find().pretty()"); });
  // The calls after find may come in any order and letter case, with blanks, line breaks and one
  // closing ";" around them. The documents are kept as their exact source text, and the counts are
  // turned into numbers.
  TShellFind f = ReadShellFind(" db.c.find({a: 1}, {b: 1}) .Limit(7)\r\n.sort({b: -1}).skip(2) ; ");
  EXPECT_EQ(f.Collection, "c");
  EXPECT_EQ(f.QueryJson, "{a: 1}");
  EXPECT_EQ(f.SelectorJson, "{b: 1}");
  EXPECT_EQ(f.SortJson, "{b: -1}");
  EXPECT_EQ(f.Skip, 2);
  EXPECT_EQ(f.Limit, 7);
  // Any count the wire carries.
  EXPECT_EQ(ReadShellFind("db.c.find().limit(1000000000)").Limit, 1000000000);
  // The largest count accepted, the top of a signed 32-bit integer; one more is refused in the
  // table above.
  EXPECT_EQ(ReadShellFind("db.c.find().skip(2147483647)").Skip, 2147483647);
}

// Each well-formed query against pymongo's find with the same filter, projection, sort, skip and
// limit on the same server; the shell's new Date is built in python with the shell's month rule.
TEST_F(ShellServer, FindsGiveWhatPymongoFindsWithTheSameQuery) {
  struct Case {
    const char* shell;
    const char* filter;  // Extended JSON; {"$shellDate": [y, m, ...]} is the shell's new Date(y, m, ...)
    // An empty text here stands for no projection, and an empty sort for no sort. A skip or limit
    // of 0 likewise means that the query sets none.
    const char* projection;
    const char* sort;
    int skip, limit;
  };
  // The shell's months start at 0. In the first row new Date(2010, 5, 2) is 2 June 2010, the very
  // date of order 3, so $lt leaves order 4, placed on 2 May at noon. Read as a calendar month it
  // would be midnight on 2 May, and no order would match. The row with 998 milliseconds must still
  // find order 5, placed at .999 of that second.
  const Case cases[] = {
      {"db.orders.find({placed: {$lt: new Date(2010, 5, 2)}})", R"({"placed": {"$lt": {"$shellDate": [2010, 5, 2]}}})",
       "", "", 0, 0},
      {"db.orders.find({placed: new Date(2024, 0, 31)})", R"({"placed": {"$shellDate": [2024, 0, 31]}})", "", "", 0, 0},
      {"db.orders.find({placed: new Date(2024, 1)}, {status: 1})", R"({"placed": {"$shellDate": [2024, 1]}})",
       R"({"status": 1})", "", 0, 0},
      {"db.orders.find({placed: {$gte: new Date(2024, 0, 31), $lt: new Date(2024, 11, 31)}}).sort({placed: -1})",
       R"({"placed": {"$gte": {"$shellDate": [2024, 0, 31]}, "$lt": {"$shellDate": [2024, 11, 31]}}})", "",
       R"({"placed": -1})", 0, 0},
      {"db.orders.find({placed: {$gt: new Date(2023, 11, 31, 23, 59, 59, 998)}}, {placed: 1}).sort({placed: 1})",
       R"({"placed": {"$gt": {"$shellDate": [2023, 11, 31, 23, 59, 59, 998]}}})", R"({"placed": 1})",
       R"({"placed": 1})", 0, 0},
      {"db.orders.find({placed: {$lte: new Date(2010, 4, 2, 12)}})",
       R"({"placed": {"$lte": {"$shellDate": [2010, 4, 2, 12]}}})", "", "", 0, 0},
      {"db.orders.find({placed: {$gte: ISODate(\"2024-01-01T00:00:00Z\")}}, {placed: 1}).sort({_id: -1})",
       R"({"placed": {"$gte": {"$date": "2024-01-01T00:00:00Z"}}})", R"({"placed": 1})", R"({"_id": -1})", 0, 0},
      {"db.orders.find({status: \"shipped\"}, {customer: 1, total: 1}).sort({total: -1}).skip(1).limit(1)",
       R"({"status": "shipped"})", R"({"customer": 1, "total": 1})", R"({"total": -1})", 1, 1},
      {"db.orders.find({$or: [{total: {$gt: 100}}, {status: \"cancelled\"}]}, {_id: 1}).sort({_id: -1})",
       R"({"$or": [{"total": {"$gt": 100}}, {"status": "cancelled"}]})", R"({"_id": 1})", R"({"_id": -1})", 0, 0},
      {"db.orders.find({\"customer.city\": \"Oslo\"}, {\"customer.name\": 1})", R"({"customer.city": "Oslo"})",
       R"({"customer.name": 1})", "", 0, 0},
      {"db.orders.find({customer.city: \"Rome\"})", R"({"customer.city": "Rome"})", "", "", 0, 0},
      {"db.orders.find({total: {$in: [15, -5, 0,],},}, {total: 1, _id: 0,}).sort({total: 1,})",
       R"({"total": {"$in": [15, -5, 0]}})", R"({"total": 1, "_id": 0})", R"({"total": 1})", 0, 0},
      {"db.orders.find({note: null}).sort({_id: 1}).skip(1).limit(2)", R"({"note": null})", "", R"({"_id": 1})", 1, 2},
      {"db.orders.find({total: {$gte: -5.0, $lt: 1e2}, items: {$elemMatch: {sku: \"A\", qty: {$gt: 1}}}})",
       R"({"total": {"$gte": -5.0, "$lt": 100}, "items": {"$elemMatch": {"sku": "A", "qty": {"$gt": 1}}}})", "", "", 0,
       0},
      {"db.orders.find({}, {items: 0, customer: 0}).sort({status: 1, total: -1}).skip(2)", "{}",
       R"({"items": 0, "customer": 0})", R"({"status": 1, "total": -1})", 2, 0},
      // Blanks and line breaks between the parts: the same collection.
      {"db.orders .find({status: \"shipped\"})", R"({"status": "shipped"})", "", "", 0, 0},
      {"db.orders\t.find({_id: 1})", R"({"_id": 1})", "", "", 0, 0},
      {"db\n.orders\r\n.find({total: {$gt: 100}})\n.sort({_id: 1})", R"({"total": {"$gt": 100}})", "", R"({"_id": 1})",
       0, 0},
      // The shell's integer forms, quoted or bare.
      {"db.orders.find({total: NumberLong(\"15\")})", R"({"total": {"$numberLong": "15"}})", "", "", 0, 0},
      {"db.orders.find({total: {$in: [NumberLong(-5), NumberInt( \"0\" ), NumberInt(250)]}}).sort({_id: 1})",
       R"({"total": {"$in": [-5, 0, 250]}})", "", R"({"_id": 1})", 0, 0},
  };
  // The cases are gathered into one JSON array and judged in a single Python run. Every text goes
  // through JsonString, since queries and results hold quotes, tabs and line breaks that would
  // break the file if pasted in as they are.
  std::string json = "[";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    std::string ours;
    for (const std::string& entry : Run(c.shell)) ours += entry + "\n";
    // The text is longer than "[" from the second case on, which is when a comma is needed.
    if (json.size() > 1) json += ",";
    json += "{\"shell\": " + test::JsonString(c.shell) +
            ", \"collection\": \"orders\", \"filter\": " + test::JsonString(c.filter) +
            ", \"projection\": " + test::JsonString(c.projection) + ", \"sort\": " + test::JsonString(c.sort) +
            ", \"skip\": " + std::to_string(c.skip) + ", \"limit\": " + std::to_string(c.limit) +
            ", \"ours\": " + test::JsonString(ours) + "}";
  }
  // Written into the data folder, so TearDown removes it with the rest.
  std::string file = dataDir_ + "/cases.json";
  test::WriteLines(file, {json + "]"});
  std::string out;
  // An exit code of 0 means that the script agreed on every case. Otherwise its output is printed,
  // as the trace lines above cover just our own runs.
  EXPECT_EQ(
      test::RunPython(
          {test::SourceDir() + "/tests/support/query_judge.py", std::to_string(server_->Port()), "shop", file}, out),
      0)
      << out;
}

// Extended JSON wrappers, canonical and relaxed, wherever a value stands: each is the value it stands
// for, as pymongo (which reads the same forms) finds it.
TEST_F(ShellServer, ExtendedJsonWrappersAreTheValuesTheyStandFor) {
  struct Case {
    const char* shell;
    const char* filter;  // as pymongo reads it
    int limit;
  };
  // The rows lean on exact borders. 01:00 at +01:00 is midnight UTC on 1 January 2020, the same
  // instant as 1577836800000 milliseconds, and the stored dates lie one millisecond on either side
  // of it. Just above 2^53 a double holds even integers alone, so comparing with 9007199254741090
  // finds ...091 and ...093 dependably if the 64-bit value is kept. The date of 0 milliseconds is
  // 1970, which leaves the document of 1969.
  const Case cases[] = {
      {R"(db.kinds.find({d: {$gte: {"$date": "2025-01-01T00:00:00Z"}}}, {d: 1}))",
       R"({"d": {"$gte": {"$date": "2025-01-01T00:00:00Z"}}})", 0},
      {R"(db.kinds.find({d: {$gt: {"$date": "2020-01-01T01:00:00.000+01:00"}}}))",
       R"({"d": {"$gt": {"$date": "2020-01-01T00:00:00Z"}}})", 0},
      {R"(db.kinds.find({d: {$gt: {"$date": 1577836800000}}}))", R"({"d": {"$gt": {"$date": 1577836800000}}})", 0},
      {R"(db.kinds.find({d: {$lt: {$date: {$numberLong: "0"}}}}))", R"({"d": {"$lt": {"$date": 0}}})", 0},
      {R"(db.kinds.find({d: {"$date": "2020-01-01T00:00:00.001Z"}}))",
       R"({"d": {"$date": "2020-01-01T00:00:00.001Z"}})", 0},
      {R"(db.kinds.find({big: {$gt: {"$numberLong": "9007199254741090"}}}))",
       R"({"big": {"$gt": {"$numberLong": "9007199254741090"}}})", 0},
      {R"(db.kinds.find({big: {"$numberLong": "-5"}}))", R"({"big": {"$numberLong": "-5"}})", 0},
      {R"(db.kinds.find({oid: {$in: [{"$oid": "5ca4bbcea2dd94ee58162a61"}, {"$oid": "5CA4BBCEA2DD94EE58162A63"}]}}))",
       R"({"oid": {"$in": [{"$oid": "5ca4bbcea2dd94ee58162a61"}, {"$oid": "5ca4bbcea2dd94ee58162a63"}]}})", 0},
      {R"(db.kinds.find({oid: {$eq: {"$oid": "5ca4bbcea2dd94ee58162a62"}}}))",
       R"({"oid": {"$eq": {"$oid": "5ca4bbcea2dd94ee58162a62"}}})", 0},
      {R"(db.kinds.find({$or: [{n: {"$numberInt": "2"}}, {x: {$lt: {"$numberDouble": "-0.25"}}}]}))",
       R"({"$or": [{"n": 2}, {"x": {"$lt": -0.25}}]})", 0},
      {R"(db.kinds.find({x: {$lt: {"$numberDouble": "Infinity"}}}).limit(2147483647))",
       R"({"x": {"$lt": {"$numberDouble": "Infinity"}}})", 2147483647},
  };
  std::string json = "[";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    std::string ours;
    for (const std::string& entry : Run(c.shell)) ours += entry + "\n";
    if (json.size() > 1) json += ",";
    // The projection is not a column of the table: it is taken to be {"d": 1} wherever the shell
    // text contains "{d: 1}", and none otherwise. Sort and skip are fixed at none, so a new row
    // that uses either, or another projection, needs a field for it first.
    json += "{\"shell\": " + test::JsonString(c.shell) +
            ", \"collection\": \"kinds\", \"filter\": " + test::JsonString(c.filter) + ", \"projection\": " +
            test::JsonString(std::string(c.shell).find("{d: 1}") != std::string::npos ? R"({"d": 1})" : "") +
            ", \"sort\": \"\", \"skip\": 0, \"limit\": " + std::to_string(c.limit) +
            ", \"ours\": " + test::JsonString(ours) + "}";
  }
  std::string file = dataDir_ + "/wrappers.json";
  test::WriteLines(file, {json + "]"});
  std::string out;
  EXPECT_EQ(
      test::RunPython(
          {test::SourceDir() + "/tests/support/query_judge.py", std::to_string(server_->Port()), "shop", file}, out),
      0)
      << out;
}

// A document the reader does not understand is refused with its place in the whole query text
// (counted in characters), before anything reaches the server.
TEST_F(ShellServer, DocumentsNotUnderstoodAreRefusedWithTheirPositionInTheQuery) {
  // The place found inside a document is added to where that document starts in the query. In the
  // first row 15 characters come before the document and the "}" is its 10th, which gives 25. An
  // accented letter counts once, so the second row says 31, not 32. new Date(2010, 5, 31) means
  // June, which has 30 days; it is refused, where JavaScript itself would roll over to 1 July.
  const TRefusal cases[] = {
      {"db.orders.find({status: })", "at position 25, JSON value expected at \"}\""},
      {"db.orders.find({\"caf\xC3\xA9\": 1, n: })", "at position 31, JSON value expected at \"}\""},
      {"db.orders.find(  {a: 1}  ,  {b: 1, b: 0}  )", "at position 36, JSON name \"b\" given twice"},
      {"db.orders.find({a: 1}, {b: 1}).sort( {c: 1, d: 2} )", "at position 48, sort takes 1 (ascending) or -1"},
      {"db.orders.find().sort({c: {$meta: \"textScore\"}})", "at position 27, sort takes 1 (ascending) or -1"},
      {"db.orders.find({a: 1} , )", "at position 25, a projection document such as {name: 1} follows the \",\""},
      {"db.orders.find( , {a: 1})", "at position 17, a query document such as {} comes before the \",\""},
      {"db.orders.find({a: [1, 2)", "at position 15, the \"(\" of find is never closed"},
      {"db.orders.find({a: [1, 2}})", "at position 25, JSON element not delimited by comma at \"}}\""},
      {"db.orders.find({a: 1} {b: 1})", "at position 23, \"{b: 1}\" follows the end of the document"},
      {"db.orders.find({} /* c */)", "at position 19, a comment (\"/* c */\"): a query holds no comments"},
      {"db.orders.find({a: 1 // c\n})", "at position 22, a comment (\"// c\"): a query holds no comments"},
      {"db.orders.find({placed: new Date(2010, 5, 31)})", "at position 43, JSON Date day must be from 1 to 30"},
      // Extended JSON wrappers of kinds a query cannot send, or not holding what they stand for.
      {"db.orders.find({total: {$gt: {\"$numberDecimal\": \"1.5\"}}})",
       "at position 30, JSON \"$numberDecimal\" stands for a value of a kind a query cannot send (it reads \"$oid\", "
       "\"$date\", \"$numberLong\", \"$numberInt\" and \"$numberDouble\")"},
      {"db.orders.find({b: {\"$binary\": {\"base64\": \"AA==\", \"subType\": \"00\"}}})",
       "at position 20, JSON \"$binary\" stands for a value of a kind a query cannot send"},
      {"db.orders.find({_id: {$in: [1, {$oid: \"5ca4bbcea2dd94ee58162a6\"}]}})",
       "at position 32, JSON \"$oid\" takes a text of 24 hex digits"},
      {"db.orders.find({placed: {\"$date\": \"2024-13-01T00:00:00Z\"}})",
       "at position 25, JSON \"$date\" takes a date text"},
      {"db.orders.find({placed: {\"$date\": true}})", "at position 25, JSON \"$date\" takes a date text"},
      {"db.orders.find({placed: {\"$date\": 1, x: 2}})",
       "at position 25, JSON \"$date\" stands for a value and is the only member of its document"},
      {"db.orders.find({total: {\"$numberLong\": 15}})", "at position 24, JSON \"$numberLong\" takes the digits"},
      {"db.orders.find({total: {\"$numberInt\": \"2147483648\"}})",
       "at position 24, JSON \"$numberInt\" takes the digits"},
      {"db.orders.find({total: {\"$numberDouble\": \"ten\"}})",
       "at position 24, JSON \"$numberDouble\" takes a number"},
      {"db.orders.find({_id: ObjectId(5ca4bbcea2dd94ee58162a6a)})",
       "at position 22, JSON ObjectId takes 24 hex digits in double quotes"},
      // Values that cannot be sent as written are refused, never changed.
      {"db.orders.find({total: 1e-400})",
       "at position 24, JSON number 1e-400 is too small for a double (it would be sent as 0)"},
      {"db.orders.find({total: 1e400})", "at position 24, JSON number out of range"},
      {"db.orders.find({s: \"a\\ud83d\"})",
       "at position 20, JSON \\ud83d is half of a character (a surrogate without its pair): no text holds it alone"},
      {"db.orders.find({s: \"\\ude00\\ud83d\"})", "at position 20, JSON \\ude00 is half of a character"},
      {"db.orders.find({total: NumberInt(\"2147483648\")})",
       "at position 34, JSON NumberInt takes the digits of a 32-bit integer, bare or in double quotes, as "
       "NumberInt(\"42\"), not 2147483648"},
      {"db.orders.find({total: NumberLong(\"1.5\")})", "at position 35, JSON NumberLong takes the digits of a 64-bit"},
      {"db.orders.find({total: NumberLong(99999999999999999999)})",
       "at position 35, JSON NumberLong takes the digits of a 64-bit integer, bare or in double quotes, as "
       "NumberLong(\"42\"), not 99999999999999999999"},
  };
  // Shared by all rows, which is harmless because each of them must end in an exception and the
  // lines are not looked at.
  TStringList lines;
  for (const TRefusal& c : cases) ExpectNotUnderstood(c, [&] { RunShellText(*wire_, c.text, lines); });
  // Read without a wire, as a run reads it before its logon: the same message.
  for (const TRefusal& c : cases) ExpectNotUnderstood(c, [&] { CheckShellFind(c.text); });
}

// A query nested deeper than the server reads (196 levels, the document counted; 195 under a sort's
// wrapper) is refused before it is sent, naming the limit; the deepest it reads runs.
TEST_F(ShellServer, AQueryDeeperThanTheServerReadsIsRefusedBeforeItIsSent) {
  // Builds a query with the given number of arrays inside one document, so its depth is that
  // number plus one: 196 brackets make 197 levels. "db.orders.find({a: " takes 19 characters,
  // which puts the 196th "[" at position 215, the place the message names.
  auto nested = [](int brackets, const char* after) {
    return "db.orders.find({a: " + std::string(static_cast<size_t>(brackets), '[') +
           std::string(static_cast<size_t>(brackets), ']') + "})" + after;
  };
  // The rows stand in pairs around the limit. Without a sort 197 levels are refused and 196 run;
  // with a sort, whose wrapper costs a level, 196 are refused and 195 run.
  const struct {
    std::string text;
    std::string what;  // "" where it runs
  } cases[] = {
      {nested(196, ""),
       "The query is not understood: at position 215, JSON nested too deeply (197 levels of objects and arrays, the "
       "document counted; a query document the server reads holds at most 196, or 195 with a sort)"},
      {nested(195, ".sort({a: 1})"),
       "The query is not understood: at position 214, JSON nested too deeply (196 levels of objects and arrays"},
      {nested(195, ""), ""},
      {nested(194, ".sort({a: 1})"), ""},
  };
  for (const auto& c : cases) {
    // The text is hundreds of characters long, so its length is shown instead; the four lengths
    // differ and still tell the rows apart.
    SCOPED_TRACE(c.text.size());
    if (c.what.empty()) {
      // No order has a member "a", so a query that runs finds nothing. The empty result shows that
      // the server read the nested document without an error.
      EXPECT_EQ(Run(c.text), std::vector<std::string>{});
      continue;
    }
    // Road 0 goes through the link as a window does, road 1 is the check that needs no link. Both
    // must refuse with the same message.
    for (int road = 0; road < 2; ++road) {
      try {
        if (road == 0)
          Run(c.text);
        else
          CheckShellFind(c.text);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        // Compared by its beginning, since the second row gives just the first part of the
        // message.
        EXPECT_EQ(std::string(e.what()).substr(0, c.what.size()), c.what);
      }
    }
  }
}

TEST_F(ShellServer, OtherTextIsEvaluated) {
  int count = -1;
  EXPECT_EQ(Run("db.users.count()", 0, &count), (std::vector<std::string>{"4"}));
  // One line came back but the count is 0, because the text was evaluated and found no documents.
  // A caller cannot use the count as the number of lines.
  EXPECT_EQ(count, 0);
  // A find that ends in count() is not a find call to the reader, so the server evaluates it,
  // unlike the find followed by pretty() that CheckShellText refuses.
  EXPECT_EQ(Run("db.users.find().count()", 0, &count), (std::vector<std::string>{"4"}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Run("12.5"), (std::vector<std::string>{"12.5"}));
  // The server's error reply is shown whole.
  auto error = Run("foo()");
  // These two assertions end the test early, since the lines after them index the list and follow
  // the pointer.
  ASSERT_EQ(error.size(), 1u);
  auto reply = TJsonValue::ParseText(error[0], true);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->GetI("ok"), 0);
  // Searching backwards from position 0 can match there alone, so this tests how the message
  // begins and leaves its end open.
  EXPECT_EQ(reply->GetS("errmsg").rfind("ReferenceError: foo is not defined", 0), 0u);
  // Parsing the shown text and indenting it again must give the same text, which proves that the
  // reply went through PrettyJson whole.
  EXPECT_EQ(error[0], PrettyJson(reply->ToText()));
}

TEST_F(ShellServer, ServerAndJsonErrorsPropagate) {
  TStringList lines;
  // An old line is put in to show that a run empties the list even when it then fails; otherwise a
  // window would show earlier results beside the new error.
  lines.Add("old");
  // The text is well formed, so our reader lets it pass and the unknown operator is refused by the
  // server, which has an exception class of its own.
  EXPECT_THROW(RunShellText(*wire_, "db.users.find({age: {$bogus: 1}})", lines), EMongoQueryError);
  EXPECT_EQ(lines.Count(), 0);
  try {
    // This one fails in our own reader. "db.users.find(" takes 14 characters and "{a: " four more,
    // so the single quote stands at 19.
    RunShellText(*wire_, "db.users.find({a: 'x'})", lines);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("The query is not understood: at position 19, JSON single-quoted text", 0),
              0u)
        << e.what();
  }
}

}  // namespace
}  // namespace lds
