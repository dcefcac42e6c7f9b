// Shell-query runner: splitting find texts, re-indenting, document arrays.
#include "mongo/UShellQuery.h"

#include <gtest/gtest.h>

#include "mongo/UJsonBson.h"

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
