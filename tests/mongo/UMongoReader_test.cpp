// The MongoDB reader against the test server: record counts, columns, value texts, positioning.
#include "mongo/UMongoReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "MongoTestUtil.h"
#include "TempHome.h"
#include "engine/outputs/UTxtWriter.h"
#include "mongo/UMongoObjectFactory.h"

using namespace lds;

namespace {

std::string Numbered(int count) {
  std::string json;
  for (int i = 1; i <= count; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
  return json;
}

const char* kMixed =
    R"({"_id": {"$oid": "5f0000000000000000000001"}, "_ID": 7, "name": "Ann", "list": [1, 2], "docs": [{"a": 1}, {"b": "x"}], )"
    R"("when": {"$date": "1970-01-01T12:00:00Z"}, "flag": true, "ratio": 0.25, "big": {"$numberLong": "9007199254740993"}, )"
    R"("sub": {"k": "v"}, "gone": null})"
    "\n"
    R"({"_id": {"$oid": "5f0000000000000000000002"}, "name": "Bob", "later": 1})"
    "\n";

// Embedded documents whose fields come in different orders from record to record, and arrays that
// hold documents among other values.
const char* kEmbedded =
    R"({"_id": 1, "sub": {"a": 1, "b": {"x": 1, "y": 2}}, "mix": [{"a": 1}, 2, "s"], "deep": [[{"x": 1}], [3]]})"
    "\n"
    R"({"_id": 2, "sub": {"b": {"y": 3, "x": 4}, "a": 5}, "mix": [null, {"q": [1, {"r": true}]}], "deep": [[]]})"
    "\n"
    R"({"_id": 3, "sub": "text"})"
    "\n"
    R"({"_id": 4, "sub": {"c": 1, "a": 2}})"
    "\n";

// A first document that JSON text cannot carry: nested 40 levels, and the largest double.
std::string Deep(int levels) {
  std::string json = "1";
  for (int i = 0; i < levels; ++i) json = "{\"d\": " + json + "}";
  return R"({"_id": 1, "n": 1, "deep": )" + json + "}\n" + R"({"_id": 2, "n": 2, "deep": 3})" + "\n";
}
const char* kHuge = R"({"_id": 1, "big": 1.7976931348623157e308, "n": 1})"
                    "\n"
                    R"({"_id": 2, "big": -1.7976931348623157e308, "n": 2})"
                    "\n";

// 105 documents: "tag" a string of digits, "n" 32-bit then 64-bit, "x" a double, "d" a date, "m" a
// number in one document and a string in another; "s" only from document 3, "z" only in documents
// 102 and 104, after the sample of 100.
std::string Kinds() {
  std::string json;
  for (int i = 1; i <= 105; ++i) {
    json += "{\"_id\": " + std::to_string(i) + ", \"tag\": \"000" + std::to_string(i) +
            "\", \"n\": " + (i < 50 ? std::to_string(i) : "{\"$numberLong\": \"1000000000001\"}") +
            ", \"x\": 48.100010000000005, \"d\": {\"$date\": \"2020-01-02T00:00:00Z\"}, \"m\": " +
            (i == 2 ? "\"two\"" : "2") + ", \"b\": " + (i % 2 ? "true" : "null");
    if (i >= 3) json += ", \"s\": [0.1, 48.100010000000005]";
    if (i == 102 || i == 104) json += ", \"z\": 1";
    json += "}\n";
  }
  return json;
}

// Arrays of every kind of item, one a document, beside the text each must give.
const char* kArrays =
    R"({"_id": 1, "a": [true, false, null]})"
    "\n"
    R"({"_id": 2, "a": ["say \"hi\"", "back\\slash", "", "\u00fc\u20ac"]})"
    "\n"
    R"({"_id": 3, "a": [{"$date": "2020-01-02T03:04:05.006Z"}, 1.5, {"$numberLong": "9007199254740993"}]})"
    "\n"
    R"({"_id": 4, "a": [[1, "a"], [], [null, [true]]]})"
    "\n"
    R"({"_id": 5, "a": [1, 2]})"
    "\n"
    R"({"_id": 6, "a": {"$binary": {"base64": "AAEC/w==", "subType": "00"}}})"
    "\n";

// Documents that hold a name twice, as a server may send them: a column, a document-valued one, an
// _id that is no column, and a name three times.
const char* kDoubled = R"({"_id": 1, "a": 1, "a": 2, "b": 3})"
                       "\n"
                       R"({"_id": 2, "a": 5, "a": 6, "b": 4})"
                       "\n"
                       R"({"_id": "x", "_id": "y", "b": 7, "sub": {"k": 1}, "sub": {"k": 2}, "a": 8, "a": 9, "a": 10})"
                       "\n"
                       R"({"_id": 4, "b": 1, "b": 2})"
                       "\n"
                       R"({"_id": 5, "a": 11, "b": 12})"
                       "\n";

class TMongoReaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Data = new std::string(test::MakeDataDir({{"db/empty", ""},
                                              {"db/forty", Numbered(40)},
                                              {"db/exact", Numbered(111)},
                                              {"db/many", Numbered(250)},
                                              {"db/mixed", kMixed},
                                              {"db/embedded", kEmbedded},
                                              {"db/deep", Deep(40)},
                                              {"db/huge", kHuge},
                                              {"db/kinds", Kinds()},
                                              {"db/arrays", kArrays},
                                              {"db/doubled", kDoubled},
                                              {"db/quo\"te", Numbered(3)},
                                              {"db/ lead", Numbered(4)},
                                              {"db/db.x", Numbered(5)},
                                              {"db/logs.find(", Numbered(6)}}));
  }
  void SetUp() override {
    Server = std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", *Data});
    Connection.Host = "127.0.0.1";
    Connection.Port = Server->Port();
    Connection.Database = "db";
    Connection.Open();
    Factory.SetConnection(&Connection);
  }
  std::unique_ptr<TMongoReader> Reader(const std::string& kind, const std::string& query, bool includeId = false) {
    auto r = Factory.NewReader();
    r->Kind = kind;
    r->QueryText = query;
    r->IncludeMongoID = includeId;
    return r;
  }
  // Reads to the end, taking each record as the converter does; the number of records seen.
  static int ReadAll(TMongoReader& r) {
    int n = 0;
    for (; r.HasNext(); r.Next()) {
      r.RecordTaken();
      ++n;
    }
    return n;
  }

  static std::string* Data;
  std::unique_ptr<test::TTestServer> Server;
  TMongoConnection Connection;
  TMongoConvertObjectFactory Factory;
};
std::string* TMongoReaderTest::Data = nullptr;

}  // namespace

TEST_F(TMongoReaderTest, RecordCountsAndReadingToTheEnd) {
  struct Case {
    const char* kind;
    const char* query;
    int recordCount;
    int records;  // what reading until HasNext is false delivers
  } cases[] = {
      {"Table", "empty.find()", 0, 0},
      {"Table", "many.find()", 250, 250},
      {"Query", "db.forty.find({})", 40, 40},
      {"Query", "db.forty.find({}).limit(10)", 10, 40},
      {"Query", "db.forty.find({}).LIMIT(100)", 40, 40},
      {"Query", "db.many.find()", -1, 250},
      {"Query", "db.many.find().limit(150)", 150, 250},
      {"Query", "exact.find()", 111, 111},
      // ".limit(" inside the filter or projection is no limit call.
      {"Query", "db.forty.find({n: {$ne: \"x.limit(5)\"}})", 40, 40},
      {"Query", "db.forty.find({n: {$nin: [\"a.limit(b)\"]}}, {\"c.limit(2)\": 0}).limit(10)", 10, 40},
  };
  for (const auto& c : cases) {
    auto r = Reader(c.kind, c.query);
    r->Open();
    // A full first batch whose cursor the server keeps open says nothing about the size.
    if (std::string(c.query) == "exact.find()" && r->Cursor->CursorId() != 0)
      EXPECT_EQ(r->RecordCount(), -1) << c.query;
    else
      EXPECT_EQ(r->RecordCount(), c.recordCount) << c.query;
    EXPECT_EQ(r->IsRecordCountUnknown(), r->RecordCount() == -1);
    EXPECT_EQ(r->CurrentIndex, 1);
    if (c.recordCount != 0) {
      EXPECT_EQ(ReadAll(*r), c.records) << c.query;
    }
    r->Close();
    EXPECT_EQ(r->Cursor, nullptr);
  }
}

// A collection is read by its whole name, whatever it holds: no shell text is made of it, so
// quotes, brackets, blanks, "db." and ".find(" are the name's.
TEST_F(TMongoReaderTest, ACollectionIsReadByItsWholeName) {
  const std::pair<std::string, int> cases[] = {{"quo\"te", 3}, {" lead", 4}, {"db.x", 5}, {"logs.find(", 6}};
  for (const auto& [name, count] : cases) {
    auto r = Reader("Table", name + ".find()");
    EXPECT_EQ(r->GetCollectionName(), name);
    r->Open();
    EXPECT_EQ(r->RecordCount(), count) << name;
    EXPECT_EQ(ReadAll(*r), count) << name;
    r->Close();
  }
  // A collection that is not there is named whole.
  auto missing = Reader("Table", " gone.find()");
  try {
    missing->Open();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Collection \" gone\" does not exist"), std::string::npos) << e.what();
  }
}

TEST_F(TMongoReaderTest, ShortFirstBatchOfAnOpenCursorIsNoCount) {
  // Replies cut at 300 bytes: the first batch is short although more documents follow.
  Server = std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", *Data, "--batch-bytes", "300"});
  Connection.Port = Server->Port();
  Connection.Open();
  auto r = Reader("Query", "forty.find()");
  r->Open();
  EXPECT_LT(r->Cursor->BatchCount(), 40);
  EXPECT_EQ(r->RecordCount(), -1);
  EXPECT_EQ(ReadAll(*r), 40);
}

// Each value comes with its BSON kind, the value itself and the same text as ColumnValue; through
// the column decorator too. A string "null" is a string, a lacking field a null. Asked without
// the texts of scalars, the reader leaves them out, and the text made of the value is the same.
TEST_F(TMongoReaderTest, TypedValuesCarryTheirKinds) {
  auto r = Reader("Table", "mixed.find()");
  r->Open();
  TStringList order;
  for (int i = r->ColumnCount() - 1; i >= 0; --i) order.Add(std::to_string(i));
  TPartColumnDataReader reversed(r.get(), &order);
  auto typed = [&](const std::string& name) {
    TValue value, bare;
    bare.WantsScalarText = false;
    std::string scratch, bareScratch;
    for (int i = 0; i < reversed.ColumnCount(); ++i)
      if (reversed.ColumnName(i) == name) {
        reversed.TypedValue(i, value, scratch);
        EXPECT_EQ(*value.Text, reversed.ColumnValue(i)) << name;
        reversed.TypedValue(i, bare, bareScratch);
        EXPECT_EQ(bare.Kind, value.Kind) << name;
        if (bare.IsScalar()) {
          EXPECT_EQ(bare.Text, nullptr) << name;
          char text[ScalarTextBufferSize];
          EXPECT_EQ(std::string(text, FormatScalarText(text, bare)), *value.Text) << name;
        } else {
          EXPECT_EQ(*bare.Text, *value.Text) << name;
        }
        return value;
      }
    ADD_FAILURE() << "no column " << name;
    return value;
  };
  EXPECT_EQ(typed("name").Kind, TValueKind::String);
  EXPECT_EQ(typed("list").Kind, TValueKind::Array);
  EXPECT_EQ(typed("docs").Kind, TValueKind::Array);
  EXPECT_EQ(typed("sub").Kind, TValueKind::Document);
  EXPECT_EQ(typed("gone").Kind, TValueKind::Null);
  const TValue when = typed("when");
  EXPECT_EQ(when.Kind, TValueKind::Date);
  EXPECT_DOUBLE_EQ(when.Number, 25569.5);  // 1970-01-01 12:00
  const TValue flag = typed("flag");
  EXPECT_EQ(flag.Kind, TValueKind::Boolean);
  EXPECT_TRUE(flag.Boolean);
  const TValue ratio = typed("ratio");
  EXPECT_EQ(ratio.Kind, TValueKind::Double);
  EXPECT_EQ(ratio.Number, 0.25);
  const TValue big = typed("big");
  EXPECT_EQ(big.Kind, TValueKind::Integer);
  EXPECT_EQ(big.Integer, 9007199254740993LL);
  r->Next();
  EXPECT_EQ(typed("list").Kind, TValueKind::Null);  // a field the document lacks
}

TEST_F(TMongoReaderTest, ColumnsAndValueTexts) {
  auto r = Reader("Table", "mixed.find()");
  r->Open();
  std::vector<std::string> columns;
  for (int i = 0; i < r->ColumnCount(); ++i) columns.push_back(r->ColumnName(i));
  // Member order of the JSON value model for the first document's fields; "_id" and "_ID" left out;
  // "later", only in document 2 of the sample, comes last.
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns.back(), "later");
  std::vector<std::string> sorted = columns;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted,
            (std::vector<std::string>{"big", "docs", "flag", "gone", "later", "list", "name", "ratio", "sub", "when"}));
  auto value = [&](const std::string& name) {
    for (int i = 0; i < r->ColumnCount(); ++i)
      if (r->ColumnName(i) == name) return r->ColumnValue(i);
    return std::string("no column ") + name;
  };
  EXPECT_EQ(value("name"), "Ann");
  EXPECT_EQ(value("list"), "[1,2]");
  EXPECT_EQ(value("docs"), "[{\"a\":1},{\"b\":\"x\"}]");
  EXPECT_EQ(value("when"), "1970-01-01T12:00:00.000");
  EXPECT_EQ(value("flag"), "true");
  EXPECT_EQ(value("ratio"), "0.25");
  EXPECT_EQ(value("big"), "9007199254740993");
  EXPECT_EQ(value("sub"), "{\"k\":\"v\"}");
  EXPECT_EQ(value("gone"), "null");
  r->Next();
  EXPECT_EQ(value("name"), "Bob");
  EXPECT_EQ(value("list"), "null");  // a field the document lacks
  r->Next();
  EXPECT_FALSE(r->HasNext());

  auto withId = Reader("Table", "mixed.find()", true);
  withId->Open();
  int ids = 0;
  for (int i = 0; i < withId->ColumnCount(); ++i)
    if (withId->ColumnName(i) == "_id" || withId->ColumnName(i) == "_ID") ++ids;
  EXPECT_EQ(ids, 2);
}

TEST_F(TMongoReaderTest, GotoIndexRestartsBackwards) {
  auto r = Reader("Table", "forty.find()");
  r->Open();
  r->GotoIndex(8);
  EXPECT_EQ(r->CurrentIndex, 8);
  EXPECT_EQ(r->ColumnValue(0), "8");
  r->GotoIndex(5);
  EXPECT_EQ(r->CurrentIndex, 5);
  EXPECT_EQ(r->ColumnValue(0), "5");
  r->GotoIndex(0);  // below 1: nothing
  EXPECT_EQ(r->CurrentIndex, 5);
}

TEST_F(TMongoReaderTest, SampleReadAndDescriptions) {
  auto r = Reader("Query", "db.many.find({})");
  r->OpenFirst(10);
  EXPECT_EQ(r->RecordCount(), 10);
  EXPECT_EQ(r->GetDesc(), "From Mongo Query: db.many.find({})");
  EXPECT_EQ(r->GetCollectionName(), "db.many");
  r->Close();
  EXPECT_EQ(Reader("Table", "users.find()")->GetDesc(), "From Mongo Collection: users");

  std::string docs = lds::testing::NewTestFolder("-docs");
  ::setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  EXPECT_EQ(Reader("Query", "db.users.find({})")->GetBadFileName(), docs + "/Lodestrand/db.users_bad.csv");
  EXPECT_TRUE(std::filesystem::is_directory(docs + "/Lodestrand"));
  // A collection name never leads out of the folder.
  EXPECT_EQ(Reader("Table", "../x.find()")->GetBadFileName(), docs + "/Lodestrand/.._x_bad.csv");
  std::filesystem::remove_all(docs);
}

TEST_F(TMongoReaderTest, NeedsAnOpenConnection) {
  TMongoReader r;
  r.Kind = "Table";
  r.QueryText = "x.find()";
  try {
    r.Open();
    FAIL();
  } catch (const EMongoNotConnected& e) {
    EXPECT_STREQ(e.what(), "Collection \"x\": not connected to the server");
  }
}

TEST_F(TMongoReaderTest, EmbeddedDocumentsAsEachRecordHasThem) {
  auto r = Reader("Table", "embedded.find()");
  auto value = [&](const std::string& name) {
    for (int i = 0; i < r->ColumnCount(); ++i)
      if (r->ColumnName(i) == name) return r->ColumnValue(i);
    return std::string("no column ") + name;
  };
  const std::vector<std::vector<std::string>> expected = {
      {R"({"a":1,"b":{"x":1,"y":2}})", R"([{"a":1},2,"s"])", R"([[{"x":1}],[3]])"},
      {R"({"b":{"y":3,"x":4},"a":5})", R"([null,{"q":[1,{"r":true}]}])", "[[]]"},
      {"text", "null", "null"},
      {R"({"c":1,"a":2})", "null", "null"},
  };
  // The sample read first, as a conversion does: what it loaded must not shape the export.
  r->OpenFirst(10);
  for (; r->HasNext(); r->Next()) value("sub");
  r->Close();
  r->Open();
  for (const auto& row : expected) {
    ASSERT_TRUE(r->HasNext());
    EXPECT_EQ(value("sub"), row[0]);
    EXPECT_EQ(value("mix"), row[1]);
    EXPECT_EQ(value("deep"), row[2]);
    r->Next();
  }
  EXPECT_FALSE(r->HasNext());
  // A row window starting at the fourth record passes the others without reading them.
  r->GotoIndex(1);
  r->GotoIndex(4);
  EXPECT_EQ(value("sub"), expected[3][0]);
  r->GotoIndex(2);
  EXPECT_EQ(value("sub"), expected[1][0]);
}

// An array is its JSON, so that a reader of the file gets each item back with its kind: a quote
// inside a string is escaped, a Boolean, a null and a date are JSON's own.
TEST_F(TMongoReaderTest, ArraysAreTheirJson) {
  const char* expected[] = {
      R"([true,false,null])",
      "[\"say \\\"hi\\\"\",\"back\\\\slash\",\"\",\"\u00fc\u20ac\"]",
      R"(["2020-01-02T03:04:05.006",1.5,9007199254740993])",
      R"([[1,"a"],[],[null,[true]]])",
      "[1,2]",
      "[0,1,2,255]",
  };
  auto r = Reader("Table", "arrays.find()");
  r->Open();
  ASSERT_EQ(r->ColumnCount(), 1);
  for (const char* text : expected) {
    ASSERT_TRUE(r->HasNext());
    TValue value;
    std::string scratch;
    r->TypedValue(0, value, scratch);
    EXPECT_EQ(value.Kind, TValueKind::Array) << text;
    EXPECT_EQ(*value.Text, text);
    EXPECT_EQ(r->ColumnValue(0), text);
    r->Next();
  }
  EXPECT_FALSE(r->HasNext());
}

TEST_F(TMongoReaderTest, ValueFailureKeepsItsMessage) {
  struct TNoDocument : IInterface {};
  TMongoReader r;
  r.ColumnNames.Add("odd");
  r.CurrentDoc->Set_Item("odd", Variant::FromInterface(std::make_shared<TNoDocument>()));
  std::string message;
  try {
    AsBsonDocument(r.CurrentDoc->Get_Item("odd"));
  } catch (const std::exception& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty());
  try {
    r.ColumnValue(0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_THROW(r.ColumnValue(0), EIntfCastError);  // raised again as it was
}

// Every document MongoDB can hold gives its columns, so no export writes rows without values.
TEST_F(TMongoReaderTest, ColumnsOfDocumentsJsonTextCannotCarry) {
  struct Case {
    const char* query;
    std::vector<std::vector<std::string>> rows;  // "n" and the other column, record by record
  } cases[] = {
      {"deep.find()", {{"1", ""}, {"2", "3"}}},
      {"huge.find()", {{"1", "1.7976931348623157E308"}, {"2", "-1.7976931348623157E308"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = Reader("Table", c.query);
    r->Open();
    ASSERT_EQ(r->ColumnCount(), 2);
    const int n = r->ColumnName(0) == "n" ? 0 : 1;
    for (const auto& row : c.rows) {
      ASSERT_TRUE(r->HasNext());
      EXPECT_EQ(r->ColumnValue(n), row[0]);
      if (!row[1].empty()) {
        EXPECT_EQ(r->ColumnValue(1 - n), row[1]);
      }
      r->Next();
    }
    EXPECT_FALSE(r->HasNext());
  }
}

// Each column takes the kind of its sample's BSON values; a field of a later sample document is a
// column, one first met after the sample is counted and reported once the reader has passed it.
TEST_F(TMongoReaderTest, ColumnKindsAndFieldsOfLaterDocuments) {
  auto r = Reader("Table", "kinds.find()");
  r->Open();
  std::map<std::string, TFieldType> kinds;
  for (int i = 0; i < r->ColumnCount(); ++i) kinds[r->ColumnName(i)] = r->ColumnFieldType(i);
  EXPECT_EQ(kinds, (std::map<std::string, TFieldType>{{"tag", ftString},
                                                      {"n", ftLargeint},
                                                      {"x", ftFloat},
                                                      {"d", ftDateTime},
                                                      {"m", ftString},
                                                      {"b", ftBoolean},
                                                      {"s", ftArray}}));
  int s = -1, b = -1;
  for (int i = 0; i < r->ColumnCount(); ++i) {
    if (r->ColumnName(i) == "s") s = i;
    if (r->ColumnName(i) == "b") b = i;
  }
  auto kindOf = [&](int column) {
    TValue value;
    std::string text;
    r->TypedValue(column, value, text);
    return value.Kind;
  };
  EXPECT_FALSE(r->HoldsValue(s));  // document 1 has no "s"
  EXPECT_EQ(kindOf(s), TValueKind::Null);
  EXPECT_NE(kindOf(b), TValueKind::Null);
  r->Next();
  EXPECT_TRUE(r->HoldsValue(b));
  EXPECT_EQ(kindOf(b), TValueKind::Null);  // a BSON null
  r->Next();
  EXPECT_EQ(r->ColumnValue(s), "[0.1,48.100010000000005]");
  EXPECT_EQ(ReadAll(*r), 103);
  EXPECT_EQ(r->TakeWarnings(),
            (std::vector<std::string>{"Collection \"kinds\": fields first met after the first 100 documents, which "
                                      "make the columns, are not exported: \"z\" (2 documents)"}));
  EXPECT_TRUE(r->TakeWarnings().empty());
}

// A name a document holds more than once gives its last value, and is said once per field with the
// first document that holds it so; reading again from the start says it once more, not twice.
TEST_F(TMongoReaderTest, AFieldADocumentHoldsTwiceIsSaidOncePerField) {
  auto r = Reader("Table", "doubled.find()");
  r->Open();
  ASSERT_EQ(r->ColumnCount(), 3);
  std::map<std::string, int> at;
  for (int i = 0; i < r->ColumnCount(); ++i) at[r->ColumnName(i)] = i;
  const std::vector<std::vector<std::string>> rows = {
      {"2", "3", "null"}, {"6", "4", "null"}, {"10", "7", "{\"k\":2}"}, {"null", "2", "null"}, {"11", "12", "null"}};
  const std::vector<std::string> said = {
      "Collection \"doubled\", document 1 (_id 1): the field \"a\" comes more than once; only its last value is "
      "written (as in 2 more documents)",
      "Collection \"doubled\", document 3 (_id \"y\"): the field \"sub\" comes more than once; only its last value "
      "is written",
      "Collection \"doubled\", document 4 (_id 4): the field \"b\" comes more than once; only its last value is "
      "written"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    r->GotoIndex(1);
    for (const auto& row : rows) {
      ASSERT_TRUE(r->HasNext());
      r->RecordTaken();
      r->RecordTaken();  // taken again: still one document
      EXPECT_EQ(r->ColumnValue(at["a"]), row[0]);
      EXPECT_EQ(r->ColumnValue(at["b"]), row[1]);
      EXPECT_EQ(r->ColumnValue(at["sub"]), row[2]);
      r->Next();
    }
    EXPECT_FALSE(r->HasNext());
    EXPECT_EQ(r->TakeWarnings(), said);
  }
}

// 200,000 documents of mixed fields through the CSV writer, with the next batch asked for while one
// is converted and without: the two files are the same bytes, and every document is in them.
TEST_F(TMongoReaderTest, ReadAheadChangesNoByteOfTheExport) {
  constexpr int kCount = 200000;
  std::string docs;
  char line[400];
  for (int i = 1; i <= kCount; ++i) {
    std::snprintf(
        line, sizeof line,
        R"({"_id": %d, "name": "c\"%d", "amount": %d.25, "vip": %s, "when": {"$date": "2023-01-%02dT10:00:00Z"}, )"
        R"("tags": ["a", %d], "sub": {"z": "%05d"}%s})"
        "\n",
        i, i, i % 1000, i % 2 ? "true" : "false", i % 28 + 1, i, i % 100000, i % 7 ? "" : R"(, "late": null)");
    docs += line;
  }
  test::TTestServer big({"--data", test::MakeDataDir({{"db/big", docs}})});
  Connection.Port = big.Port();
  Connection.Open();
  const std::string folder = lds::testing::NewTempFolder("read-ahead");
  std::string files[2];
  for (int ahead = 0; ahead < 2; ++ahead) {
    auto r = Reader("Table", "big.find()", true);
    r->ReadAhead = ahead == 1;
    r->Open();
    EXPECT_EQ(r->Cursor->ReadAhead, ahead == 1);
    const std::string path = folder + "/out" + std::to_string(ahead) + ".csv";
    TTxtWriter w;
    w.SetEncoding("UTF-8");
    w.SetFileName(path);
    w.SetDelimiter(",");
    w.SetQuoteChar('"');
    w.SetHeader(true);
    w.SetFieldNames(r->ColumnNames);
    w.BeforeWork();
    int records = 0;
    for (; r->HasNext(); r->Next(), ++records) {
      w.BeginRecord();
      for (int i = 0; i < r->ColumnCount(); ++i) w.SetValue(i, r->ColumnValue(i));
      w.Write();
    }
    w.AfterWork();
    r->Close();
    EXPECT_EQ(records, kCount) << ahead;
    files[ahead] = test::ReadFileBytes(path);
  }
  EXPECT_EQ(files[0].size(), files[1].size());
  EXPECT_TRUE(files[0] == files[1]);
  const std::string last = files[1].substr(files[1].rfind('\n', files[1].size() - 3) + 1);
  EXPECT_NE(last.find("\"c\"\"200000\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"[\"\"a\"\",200000]\""), std::string::npos) << last;
}

// A run's item: the sample reads and the conversion's open go on with the one reply the first
// sample read asked for, and give what reading afresh gives. Outside an item every open asks.
TEST_F(TMongoReaderTest, AnItemsReadsShareOneReplyAndGiveWhatReadingAfreshGives) {
  auto served = [this] {
    const std::string reply = Connection.RunCommand("{\"serverStatus\": 1}");
    const size_t at = reply.find("\"returned\"");
    EXPECT_NE(at, std::string::npos) << reply;
    return std::atoll(reply.c_str() + reply.find_first_of("0123456789", at));
  };
  const long long statusCost = -served() + served();  // the documents a serverStatus reply counts
  // Columns, kinds, every record's texts and the warnings of an opened reader.
  auto everything = [](TMongoReader& r) {
    std::string text = std::to_string(r.RecordCount()) + "\n";
    for (int i = 0; i < r.ColumnCount(); ++i)
      text += r.ColumnName(i) + ":" + std::to_string(static_cast<int>(r.ColumnFieldType(i))) + " ";
    for (; r.HasNext(); r.Next()) {
      text += "\n" + std::to_string(r.GetCurrentIndex());
      for (int i = 0; i < r.ColumnCount(); ++i) text += "|" + r.ColumnValue(i);
    }
    for (const std::string& w : r.TakeWarnings()) text += "\n" + w;
    return text;
  };
  auto sampleRead = [](TMongoReader& r) {
    r.OpenFirst(10);
    std::string rows;
    for (int k = 0; k < std::min(r.RecordCount(), 10); ++k) {
      if (k) r.Next();
      for (int i = 0; i < r.ColumnCount(); ++i) rows += r.ColumnValue(i) + "|";
    }
    r.Close();
    EXPECT_EQ(r.Cursor, nullptr);
    return rows;
  };
  for (auto [query, documents] : {std::pair{"forty.find()", 40}, {"many.find()", 250}, {"kinds.find()", 105}}) {
    auto afresh = Reader("Table", query);
    const std::string rows = sampleRead(*afresh);
    afresh->Open();
    const std::string expected = everything(*afresh);
    afresh->Close();

    auto r = Reader("Table", query);
    long long before = served();
    r->BeginItemReads();
    EXPECT_EQ(sampleRead(*r), rows) << query;
    // the same sample again: a second read may be left out
    EXPECT_TRUE(r->HoldsSample(10)) << query;
    EXPECT_FALSE(r->HoldsSample(5)) << query;
    EXPECT_EQ(sampleRead(*r), rows) << query;
    EXPECT_TRUE(r->HoldsSample(10)) << query;
    r->Open();
    EXPECT_FALSE(r->HoldsSample(10)) << query;
    EXPECT_EQ(everything(*r), expected) << query;
    r->Close();
    r->EndItemReads();
    // Each document was sent once: the item asked one query.
    EXPECT_EQ(served() - before - statusCost, documents) << query;

    before = served();
    sampleRead(*r);
    EXPECT_EQ(served() - before - statusCost, std::min(documents, MongoColumnSampleSize)) << query;
  }

  // Another question in the same item is asked afresh, and the kept cursor is given up.
  auto r = Reader("Table", "forty.find()");
  r->BeginItemReads();
  sampleRead(*r);
  r->QueryText = "many.find()";
  EXPECT_FALSE(r->HoldsSample(10));
  r->Open();
  EXPECT_EQ(r->RecordCount(), 250);
  EXPECT_EQ(ReadAll(*r), 250);
  r->Close();
  r->IncludeMongoID = true;
  sampleRead(*r);
  EXPECT_TRUE(r->HoldsSample(10));
  r->IncludeMongoID = false;
  EXPECT_FALSE(r->HoldsSample(10));
  r->Open();
  EXPECT_EQ(r->ColumnCount(), 1);
  EXPECT_EQ(ReadAll(*r), 250);
  r->EndItemReads();
}
