// Shell-query runner: splitting find texts, re-indenting, document arrays.
#include "mongo/UShellQuery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "MongoTestUtil.h"
#include "mongo/UJsonBson.h"
#include "mongo/UJsonParser.h"

namespace lds {
namespace {

TEST(ParseShellFind, SplitsCollectionQueryAndProjection) {
  struct Case {
    const char* text;
    const char* collection;
    const char* query;
    const char* projection;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TShellFind f = ParseShellFind(c.text);
    EXPECT_EQ(f.Collection, c.collection);
    EXPECT_EQ(f.QueryJson, c.query);
    EXPECT_EQ(f.SelectorJson, c.projection);
  }
}

TEST(PrettyJson, IndentsInMemberOrderWithoutEscaping) {
  EXPECT_EQ(PrettyJson(R"({"a":{"x":true},"b":[1,2],"s":"t\/\u00e9\n"})"),
            "{\r\n\t\"s\": \"t/\xC3\xA9\n\",\r\n\t\"b\": [\r\n\t\t1,2],\r\n\t\"a\": {\r\n\t\t\"x\": true\r\n\t}\r\n}");
  EXPECT_EQ(PrettyJson("{}"), "{}");
  EXPECT_EQ(PrettyJson("5"), "5");
  // What is no strict JSON as a whole is shown as it is.
  EXPECT_EQ(PrettyJson("abc"), "abc");
  EXPECT_EQ(PrettyJson("5 apples"), "5 apples");
  EXPECT_EQ(PrettyJson(""), "");
}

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

const char kUsers[] = R"({"_id": 1, "name": "ann", "age": 3, "tags": ["a", "b"], "s": "x). y"})"
                      "\n"
                      R"({"_id": 2, "name": "bob", "age": 5, "in": {"z": 1.5}})"
                      "\n"
                      R"({"_id": 3, "name": "cy", "age": 3})"
                      "\n"
                      R"({"_id": 4, "name": "di", "age": 7, "nan": {"$numberDouble": "NaN"}})"
                      "\n";

class ShellServer : public ::testing::Test {
protected:
  void SetUp() override {
    dataDir_ = test::MakeDataDir({{"shop/users", kUsers}});
    server_ = std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", dataDir_});
    wire_ = std::make_unique<TMongoLink>("shop");
    wire_->Open("127.0.0.1", server_->Port());
  }
  void TearDown() override {
    wire_.reset();
    server_.reset();
    std::filesystem::remove_all(dataDir_);
  }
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

// The "name" member of each indented entry, read back with python-independent means: our parser.
std::vector<std::string> Names(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(TJsonValue::ParseText(e, true)->GetS("name"));
  return names;
}

TEST_F(ShellServer, FindRunsQueryProjectionAndLimit) {
  int count = -1;
  auto all = Run("db.users.find()", 0, &count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"ann", "bob", "cy", "di"}));
  // Indented, members in member order (age, _id, name, ...), tabs and CR LF.
  EXPECT_EQ(all[2], "{\r\n\t\"age\": 3,\r\n\t\"_id\": 3,\r\n\t\"name\": \"cy\"\r\n}");
  EXPECT_EQ(all[1],
            "{\r\n\t\"age\": 5,\r\n\t\"_id\": 2,\r\n\t\"in\": {\r\n\t\t\"z\": 1.5\r\n\t},\r\n\t\"name\": \"bob\"\r\n}");
  // NaN comes back as a text that the strict parser reads, so the document is still shown indented.
  EXPECT_NE(all[3].find("\"nan\": \"NaN\""), std::string::npos);

  auto some = Run("users.find({age: 3}, {name: 1}).limit(1)", 0, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(some, (std::vector<std::string>{"{\r\n\t\"_id\": 1,\r\n\t\"name\": \"ann\"\r\n}"}));
  EXPECT_EQ(Names(Run("users.find({age: 3}, {name: 1}).limit(1)", 10)), (std::vector<std::string>{"ann", "cy"}));
  EXPECT_EQ(Names(Run("db.users.find({}).limit(3)", 2)), (std::vector<std::string>{"ann", "bob"}));
  // Sort and skip reach the server, in any order and letter case, with blanks and line breaks between.
  EXPECT_EQ(Names(Run("db.users.find({age: 3}).sort({name: -1})")), (std::vector<std::string>{"cy", "ann"}));
  EXPECT_EQ(Names(Run("db.users.find().sort({age: -1, name: 1}).skip(1).limit(2)")),
            (std::vector<std::string>{"bob", "ann"}));
  EXPECT_EQ(Names(Run("db.users.find()\r\n  .SKIP( 3 ) .sort({name: 1});")), (std::vector<std::string>{"di"}));
  EXPECT_EQ(Names(Run("db.users.find({}, {name: 1}).skip(9)")), (std::vector<std::string>{}));
  EXPECT_EQ(Names(Run("db.users.find({$or: [{age: 5}, {age: 7}]}, {name: 1})")),
            (std::vector<std::string>{"bob", "di"}));
  EXPECT_EQ(Names(Run(R"(db.users.find({s: "x). y"}, {name: 1}))")), (std::vector<std::string>{"ann"}));
  EXPECT_EQ(Names(Run(R"(db.users.find({name: {$in: ["bob", ".limit(x"]}}))")), (std::vector<std::string>{"bob"}));
}

TEST(ReadShellFind, RefusesAnyTextThatIsNotExactlyUnderstoodNamingThePosition) {
  struct Case {
    const char* text;
    const char* what;
  } cases[] = {
      {"db.orders.find({status: \"shipped\"})garbage", "at position 36, \"garbage\" follows the find call"},
      {"db.orders.find({status: \"shipped\"}", "at position 15, the \"(\" of find is never closed"},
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
  };
  for (const Case& c : cases) {
    try {
      ReadShellFind(c.text);
      ADD_FAILURE() << c.text << ": no error";
    } catch (const Exception& e) {
      std::string expected = std::string("The query is not understood: ") + c.what;
      EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << c.text;
      EXPECT_NE(std::string(e.what()).find(std::string("Query: ") + c.text), std::string::npos) << e.what();
    }
  }
  TShellFind f = ReadShellFind(" db.c.find({a: 1}, {b: 1}) .Limit(7)\r\n.sort({b: -1}).skip(2) ; ");
  EXPECT_EQ(f.Collection, "c");
  EXPECT_EQ(f.QueryJson, "{a: 1}");
  EXPECT_EQ(f.SelectorJson, "{b: 1}");
  EXPECT_EQ(f.SortJson, "{b: -1}");
  EXPECT_EQ(f.Skip, 2);
  EXPECT_EQ(f.Limit, 7);
}

TEST_F(ShellServer, OtherTextIsEvaluated) {
  int count = -1;
  EXPECT_EQ(Run("db.users.count()", 0, &count), (std::vector<std::string>{"4"}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Run("db.users.find().count()", 0, &count), (std::vector<std::string>{"4"}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Run("12.5"), (std::vector<std::string>{"12.5"}));
  // The server's error reply is shown whole.
  auto error = Run("foo()");
  ASSERT_EQ(error.size(), 1u);
  auto reply = TJsonValue::ParseText(error[0], true);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->GetI("ok"), 0);
  EXPECT_EQ(reply->GetS("errmsg").rfind("ReferenceError: foo is not defined", 0), 0u);
  EXPECT_EQ(error[0], reply->ToJsonText(true, false));
}

TEST_F(ShellServer, ServerAndJsonErrorsPropagate) {
  TStringList lines;
  lines.Add("old");
  EXPECT_THROW(RunShellText(*wire_, "db.users.find({age: {$bogus: 1}})", lines), EMongoQueryError);
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_THROW(RunShellText(*wire_, "db.users.find({a: 'x'})", lines), EJsonDecodeException);
}

}  // namespace
}  // namespace lds
