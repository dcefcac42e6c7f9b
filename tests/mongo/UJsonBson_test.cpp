// JSON <-> BSON conversion: every element kind both ways, shell forms, error texts and positions.
#include "mongo/UJsonBson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "MongoTestUtil.h"
#include "PythonJson.h"
#include "core/DateTime.h"
#include "core/WideText.h"
#include "engine/UDataReader.h"
#include "mongo/UJsonParser.h"

namespace lds {
namespace {

Variant S(const char* s) { return Variant::FromString(s); }

// The items are a flat run of name, value, name, value. The text "[" in a value's place opens a
// nested document under the name before it and "]" closes it, so "c", "[", "]" gives {"c":{}}. A
// "]" left out or a name without its value would shift everything after it.
std::shared_ptr<IBSONDocument> Doc(const std::vector<Variant>& items) { return BuildBsonDocument(items); }

// BSON stores its numbers low byte first. These two helpers copy the bytes as they lie in memory,
// so the expected bytes are right on a little-endian host only.
std::string Le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Le64(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// One BSON element: type byte, key, payload.
std::string Element(char type, const std::string& key, const std::string& payload) {
  // The zero that ends the key is added as a string of one character, because a "\0" literal
  // appended as a C string would add nothing. Payloads are passed as std::string for the same
  // reason: they may hold zero bytes of their own.
  return std::string(1, type) + key + std::string(1, '\0') + payload;
}
std::string DocumentBytes(const std::string& elements) {
  // The length field counts the whole document: its own 4 bytes, the elements and the closing
  // zero, hence the 5. An empty document is therefore 5 bytes long, 05 00 00 00 00.
  return Le32(static_cast<int32_t>(elements.size() + 5)) + elements + std::string(1, '\0');
}
// The length of a BSON string counts its closing zero but not the 4 length bytes. "x" becomes 02
// 00 00 00 78 00.
std::string StringPayload(const std::string& s) { return Le32(static_cast<int32_t>(s.size() + 1)) + s + '\0'; }

// Besides loading, this checks that the loader used up the whole buffer. A hand-built element with
// a wrong length thus shows up here, and not as a puzzling text difference later in the test.
std::shared_ptr<IBSONDocument> Loaded(const std::string& bytes) {
  auto doc = std::make_shared<TBSONDocument>();
  EXPECT_EQ(doc->LoadFromBuffer(bytes.data(), bytes.size()), bytes.size());
  return doc;
}

// Only the encoder's own exception is turned into text, so an exception of another type escapes
// and fails the test. When nothing is thrown the marker text comes back, which matches none of the
// expected messages.
std::string EncodeError(const std::shared_ptr<IBSONDocument>& doc) {
  try {
    BsonDocToJson(doc);
  } catch (const EJsonEncodeException& e) {
    return e.what();
  }
  return "<no error>";
}

// The text as a writer's sink takes it: `quote` doubled.
std::string SinkJson(const std::shared_ptr<IBSONDocument>& doc, char quote) {
  // The sink doubles the quote while the text is being written, which is a different route from
  // building the string first. Json compares the two routes for the documents it is given.
  TStringTextSink sink;
  sink.Quote = quote;
  sink.Doubles = true;
  // The last argument is the same document as its concrete class, or null when the document is of
  // some other class, since dynamic_cast on a pointer yields null and does not throw.
  AppendBsonDocJson(sink, *doc, dynamic_cast<const TBSONDocument*>(doc.get()));
  return sink.Text();
}

// The plain counterpart of the sink's doubling: it works on the finished text, character by
// character. With the quote '0', the text 10 becomes 100.
std::string Doubled(const std::string& text, char quote) {
  std::string out;
  for (char c : text) out.append(c == quote ? 2 : 1, c);
  return out;
}

// BsonDocToJson's text, checked against the sink's for the quotes a CSV or TXT file uses.
std::string Json(const std::shared_ptr<IBSONDocument>& doc) {
  std::string text = BsonDocToJson(doc);
  for (char quote : {'"', '\'', '0'}) EXPECT_EQ(SinkJson(doc, quote), Doubled(text, quote)) << text;
  return text;
}

TEST(BsonDocToJson, WritesDocumentsInInsertionOrder) {
  EXPECT_EQ(Json(NewBsonDocument()), "{}");
  // CreateArray takes the item type, the lower bound and the number of items. The lower bound does
  // not move the storage: ArrayItemsMut is indexed from 0 whatever the bound is, as the error test
  // with bound 5 shows.
  auto arr = Variant::CreateArray(varInteger, 0, 2);
  arr.ArrayItemsMut()[0] = Variant::FromInt(1);
  arr.ArrayItemsMut()[1] = Variant::FromInt(2);
  auto doc = Doc({S("a"), Variant::FromInt(1), S("b"), arr, S("c"), S("["), S("]")});
  EXPECT_EQ(Json(doc), R"({"a":1,"b":[1,2],"c":{}})");
  TStringTextSink sink;
  AppendValueJson(sink, arr);
  EXPECT_EQ(sink.Text(), "[1,2]");
  // Two levels are opened and closed before "w", so the case also shows that writing goes on in
  // the outer document, with its comma, after a nested one ends.
  auto nested =
      Doc({S("z"), S("["), S("y"), S("["), S("x"), Variant::Null(), S("]"), S("]"), S("w"), Variant::FromBool(false)});
  EXPECT_EQ(Json(nested), R"({"z":{"y":{"x":null}},"w":false})");
}

TEST(BsonDocToJson, WritesEveryVariantKind) {
  struct Case {
    Variant v;
    const char* json;
  };
  // The doubles pin where plain digits give way to an exponent: 15 digits before the point are
  // still plain and 16 are not, and 0.0001 is plain while 0.00001 is 1E-5. Currency holds
  // ten-thousandths, so 12345 reads 1.2345. JSON has no numbers for NaN and the infinities, so
  // they are written as quoted texts. A null interface is written as null.
  const Case cases[] = {
      {Variant::Null(), "null"},
      {Variant::FromTyped(varSmallint, -3), "-3"},
      {Variant::FromTyped(varShortInt, -4), "-4"},
      {Variant::FromTyped(varByte, 255), "255"},
      {Variant::FromTyped(varWord, 65535), "65535"},
      {Variant::FromTyped(varLongWord, 4294967295), "4294967295"},
      {Variant::FromInt64(5000000000), "5000000000"},
      {Variant::FromInt64(INT64_MIN), "-9223372036854775808"},
      {Variant::FromDouble(5.0), "5"},
      {Variant::FromDouble(1e20), "1E20"},
      {Variant::FromDouble(1.5e-7), "1.5E-7"},
      {Variant::FromDouble(0.0001), "0.0001"},
      {Variant::FromDouble(0.00001), "1E-5"},
      {Variant::FromDouble(987654321098765.0), "987654321098765"},
      {Variant::FromDouble(9876543210987654.0), "9.876543210987654E15"},
      {Variant::FromDouble(-1.25), "-1.25"},
      {Variant::FromSingle(0.5f), "0.5"},
      {Variant::FromCurrency(12345), "1.2345"},
      {Variant::FromDouble(std::nan("")), "\"NaN\""},
      {Variant::FromDouble(std::numeric_limits<double>::infinity()), "\"Infinity\""},
      {Variant::FromDouble(-std::numeric_limits<double>::infinity()), "\"-Infinity\""},
      {Variant::FromDate(EncodeDateTime(2018, 10, 16, 7, 5, 9, 42)), "\"2018-10-16T07:05:09.042\""},
      {Variant::FromDate(EncodeDate(5, 1, 2)), "\"0005-01-02T00:00:00.000\""},
      {Variant::FromBool(true), "true"},
      {Variant::FromInterface(nullptr), "null"},
      {S("tab\there \x01 \"q\" a/b \\ \xC3\xA9"), R"("tab\there \u0001 \"q\" a\/b \\ é")"},
  };
  for (const Case& c : cases) {
    auto doc = NewBsonDocument();
    doc->Set_Item("k", c.v);
    EXPECT_EQ(Json(doc), std::string("{\"k\":") + c.json + "}");
  }
  auto doc = NewBsonDocument();
  // Names pass through the same escaping as values, so a slash or a line break in a name must not
  // reach the output raw.
  doc->Set_Item("a/b\n", Variant::FromInt(1));
  EXPECT_EQ(Json(doc), R"({"a\/b\n":1})");
}

TEST(BsonDocToJson, WritesEveryLoadedBsonElement) {
  // The first three groups of the GUID are stored low byte first and the last eight bytes in
  // reading order. So 3D 2C 1B 0A reads 0A1B2C3D, 5F 4E reads 4E5F, 7B 6A reads 6A7B, and 8C 9D
  // onwards stays as it is.
  const std::string guid("\x3D\x2C\x1B\x0A\x5F\x4E\x7B\x6A\x8C\x9D\x0E\x1F\x2A\x3B\x4C\x5D", 16);
  const std::string oid("\x5b\xc5\x9d\x2e\x01\x02\x03\x04\x05\x06\x07\xff", 12);
  // A BSON array is a document whose names are the indexes "0", "1" and so on, so the same two
  // helpers build it. The JSON expected for it has only the values.
  std::string array = DocumentBytes(Element(0x10, "0", Le32(1)) + Element(0x02, "1", StringPayload("x")));
  std::string embedded = DocumentBytes(Element(0x08, "t", std::string(1, '\1')));
  double d = 1.5;
  // Payloads with zero bytes inside are given with an explicit length, or the literal would end at
  // its first zero. Binary data is a length, a subtype byte and the bytes. Subtype 2 repeats the
  // length inside: the outer 6 is 4 bytes of inner length plus 2 of data, and only the data,
  // [1,2], is shown. A regular expression is two zero-ended texts, the pattern and its flags.
  std::string elements =
      Element(0x01, "double", std::string(reinterpret_cast<const char*>(&d), 8)) +
      Element(0x02, "string", StringPayload("h\xC3\xA9")) + Element(0x03, "doc", embedded) +
      Element(0x04, "array", array) + Element(0x05, "bin0", Le32(3) + std::string("\0\0\x7f\xff", 4)) +
      Element(0x05, "bin2", Le32(6) + "\x02" + Le32(2) + "\x01\x02") + Element(0x05, "uuid", Le32(16) + "\x04" + guid) +
      Element(0x07, "_id", oid) + Element(0x08, "bool", std::string(1, '\0')) +
      Element(0x09, "date", Le64(1539673509042)) + Element(0x0A, "null", "") +
      Element(0x0B, "regex", std::string("ab+c\0i\0", 7)) + Element(0x0D, "code", StringPayload("f()")) +
      Element(0x0E, "symbol", StringPayload("sym")) + Element(0x10, "int32", Le32(-7)) + Element(0x11, "ts", Le64(5)) +
      Element(0x12, "int64", Le64(5000000000));
  auto doc = Loaded(DocumentBytes(elements));
  // Regular expressions and code are written as texts behind a marker: a name between the
  // characters U+FFF1 and U+FFF2. The literals are broken right after \xB1 and \xB2 where a "b" or
  // "f" follows, because a hex escape takes in every hex digit after it and would swallow that
  // letter.
  const std::string expected =
      "{\"double\":1.5,\"string\":\"h\xC3\xA9\",\"doc\":{\"t\":true},\"array\":[1,\"x\"],\"bin0\":[0,127,255],"
      "\"bin2\":[1,2],\"uuid\":\"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\","
      "\"_id\":\"ObjectID(\\\"5bc59d2e01020304050607ff\\\")\",\"bool\":false,\"date\":\"2018-10-16T07:05:09.042\","
      "\"null\":null,\"regex\":\"\xEF\xBF\xB1"
      "bsonRegEx\xEF\xBF\xB2\\/ab+c\\/i\","
      "\"code\":\"\xEF\xBF\xB1"
      "bsonJavaScriptCode\xEF\xBF\xB2"
      "f()\",\"symbol\":\"sym\",\"int32\":-7,\"ts\":5,"
      "\"int64\":5000000000}";
  EXPECT_EQ(Json(doc), expected);
  // The comparison above is exact to the byte. This one has Python parse the same text, so that a
  // mistake shared by the writer and the expected literal, such as an escape JSON does not allow,
  // is still caught.
  EXPECT_TRUE(PythonJsonEqual(BsonDocToJson(doc), expected));
}

// The result panes write each value as a query writes it, and the query reader takes the text back
// to the same value: the kind and every digit.
TEST(BsonDocToShellText, EveryLoadedElementIsWrittenAsAQueryWritesIt) {
  const std::string oid("\x5b\xc5\x9d\x2e\x01\x02\x03\x04\x05\x06\x07\xff", 12);
  std::string array = DocumentBytes(Element(0x10, "0", Le32(1)) + Element(0x02, "1", StringPayload("x")));
  double d = 2.0;
  // The values are picked for what a shorter form would lose: 2.0 is a double without a fraction,
  // 5 sits in an int64, and 9007199254740993 is 2^53 + 1, the first whole number that a double
  // cannot hold.
  std::string elements =
      Element(0x07, "_id", oid) + Element(0x01, "double", std::string(reinterpret_cast<const char*>(&d), 8)) +
      Element(0x02, "string", StringPayload("h\xC3\xA9 \"q\"\n")) +
      Element(0x03, "doc", DocumentBytes(Element(0x08, "t", std::string(1, '\1')))) + Element(0x04, "array", array) +
      Element(0x04, "none", DocumentBytes("")) + Element(0x05, "bin", Le32(3) + std::string("\0\0\x7f\xff", 4)) +
      Element(0x08, "bool", std::string(1, '\0')) + Element(0x09, "date", Le64(1539673509042)) +
      Element(0x0A, "null", "") + Element(0x0B, "regex", std::string("a/b+c\0i\0", 8)) +
      Element(0x0D, "code", StringPayload("f(\"x\")")) + Element(0x10, "int32", Le32(INT32_MIN)) +
      Element(0x12, "int64", Le64(5)) + Element(0x12, "big", Le64(9007199254740993));
  auto doc = Loaded(DocumentBytes(elements));
  // Only the kinds a bare number would not read back to get a wrapper: an ordinary int32 such as 1
  // stays bare, an int64 becomes NumberLong. The big one is also quoted, since a bare
  // 9007199254740993 read as a double would turn into ...992. The bytes 00 7F FF are AH// in
  // base64.
  const std::string expected =
      "{\r\n\t\"_id\": ObjectId(\"5bc59d2e01020304050607ff\"),\r\n\t\"double\": 2.0,\r\n"
      "\t\"string\": \"h\xC3\xA9 \\\"q\\\"\\n\",\r\n\t\"doc\": {\r\n\t\t\"t\": true\r\n\t},\r\n"
      "\t\"array\": [\r\n\t\t1,\"x\"],\r\n\t\"none\": [],\r\n\t\"bin\": BinData(0, \"AH//\"),\r\n"
      "\t\"bool\": false,\r\n\t\"date\": ISODate(\"2018-10-16T07:05:09.042Z\"),\r\n\t\"null\": null,\r\n"
      "\t\"regex\": /a\\/b+c/i,\r\n\t\"code\": Code(\"f(\\\"x\\\")\"),\r\n\t\"int32\": NumberInt(-2147483648),\r\n"
      "\t\"int64\": NumberLong(5),\r\n\t\"big\": NumberLong(\"9007199254740993\")\r\n}";
  EXPECT_EQ(BsonDocToShellText(doc), expected);
  // The text as a query: the same kinds and values, but for the escaped "/" of the pattern.
  auto read = JsonToBsonDoc(expected);
  std::string bytes;
  std::dynamic_pointer_cast<TBSONDocument>(read)->SaveToBytes(bytes);
  std::string again = elements;
  // The pattern comes back with its backslash, so the expected elements get the 9-byte form in
  // place of the 8-byte one. A regular expression has no length of its own to adjust, and
  // DocumentBytes works out the total again from the longer text.
  again.replace(again.find(std::string("a/b+c\0i\0", 8)), 8, std::string("a\\/b+c\0i\0", 9));
  // Comparing the saved bytes checks the kind, the order and every bit of each element at once;
  // hex keeps a failure readable.
  EXPECT_EQ(test::ToHex(bytes), test::ToHex(DocumentBytes(again)));
  // On one line, as a message names an _id.
  std::string one;
  AppendShellValue(one, BsonDocumentVariant(read));
  // rfind with position 0 can match at the very start only, so this is a test for a prefix. The
  // rest of the line is left unchecked.
  EXPECT_EQ(one.rfind("{\"_id\": ObjectId(\"5bc59d2e01020304050607ff\"), \"double\": 2.0, ", 0), 0u) << one;
}

TEST(BsonDocToShellText, ScalarsReadBackToTheirKindAndEveryDigit) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Variant Value;
    const char* Text;
  };
  // INT32_MIN needs NumberInt because the reader makes a bare -2147483648 an int64. -2^53 still
  // goes unquoted in NumberLong, while INT64_MIN is quoted. 9007199254740993.0 is already rounded
  // to ...992 by the C++ compiler, so that is the right text for it. The date of 2^53 milliseconds
  // lies some 285,000 years after 1970, past any four-digit year, and is written by its count of
  // milliseconds.
  const Case cases[] = {
      {Variant::FromInt(INT32_MIN), "NumberInt(-2147483648)"},
      {Variant::FromInt(7), "7"},
      {Variant::FromInt64(7), "NumberLong(7)"},
      {Variant::FromInt64(INT64_MIN), "NumberLong(\"-9223372036854775808\")"},
      {Variant::FromInt64(-9007199254740992), "NumberLong(-9007199254740992)"},
      {Variant::FromDouble(0.1), "0.1"},
      {Variant::FromDouble(-0.0), "-0.0"},
      {Variant::FromDouble(1e300), "1E300"},
      {Variant::FromDouble(9007199254740993.0), "9.007199254740992E15"},
      {Variant::FromDouble(123456.0), "123456.0"},
      {Variant::FromDouble(inf), "Infinity"},
      {Variant::FromDouble(-inf), "-Infinity"},
      {Variant::FromDate(UnixMsToDateTime(-1)), "ISODate(\"1969-12-31T23:59:59.999Z\")"},
      {Variant::FromDate(UnixMsToDateTime(int64_t(1) << 53)), "{\"$date\": NumberLong(\"9007199254740992\")}"},
      {Variant::FromString("tab\there \\ \x01"), "\"tab\\there \\\\ \\u0001\""},
      {Variant::FromString("ObjectID(\"5bc59d2e01020304050607ff\")"), "ObjectId(\"5bc59d2e01020304050607ff\")"},
      {Variant::FromBytes(std::string()), "BinData(0, \"\")"},
  };
  for (const Case& c : cases) {
    std::string text;
    AppendShellValue(text, c.Value);
    EXPECT_EQ(text, c.Text);
    // Each text is read back as a value, its kind compared, and then written once more. An equal
    // second text shows that no digit was lost, without a separate comparison for every kind.
    const Variant back = JsonToBsonDoc("{v: " + text + "}")->Get_Item("v");
    EXPECT_EQ(back.VarType(), c.Value.VarType()) << text;
    std::string shown;
    AppendShellValue(shown, back);
    EXPECT_EQ(shown, text);
    // -0.0 equals 0.0 in a comparison of values, so the sign is compared by itself.
    if (c.Value.VarType() == varDouble) {
      EXPECT_EQ(std::signbit(back.AsDoubleRaw()), std::signbit(c.Value.AsDoubleRaw())) << text;
    }
  }
  std::string nan;
  AppendShellValue(nan, Variant::FromDouble(std::nan("")));
  EXPECT_EQ(nan, "NaN");
  // NaN is kept out of the table and checked with isnan, because it is unequal even to itself.
  EXPECT_TRUE(std::isnan(JsonToBsonDoc("{v: NaN}")->Get_Item("v").AsDoubleRaw()));
}

TEST(BsonDocToJson, PythonReadsNaNAndInfinityAndOurStrictParserToo) {
  double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  std::string elements = Element(0x01, "n", std::string(reinterpret_cast<const char*>(&nan), 8)) +
                         Element(0x01, "i", std::string(reinterpret_cast<const char*>(&inf), 8));
  std::string json = BsonDocToJson(Loaded(DocumentBytes(elements)));
  EXPECT_EQ(json, R"({"n":"NaN","i":"Infinity"})");
  // The text is compared with itself: what counts here is that Python can read it at all.
  EXPECT_TRUE(PythonJsonEqual(json, json));
  // The second argument asks for strict parsing. It succeeds because the quoted NaN is an ordinary
  // JSON string, which is also why GetS returns it as text.
  auto v = TJsonValue::ParseText(json, true);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetS("n"), "NaN");
}

// The export's JSON of a document keeps each double a double: an integral one gains its point, in a
// document, an array and nested ones, into a string and into a writer's sink alike; one written with
// an exponent reads as a double already. The windows' text keeps the shortest form.
TEST(BsonDocToJson, TheExportKeepsTheDoubleKindOfIntegralDoubles) {
  // The items are variants so that doubles and an integer can sit side by side; only the doubles
  // may gain a point. The -0.0 has to keep its sign as well, giving -0.0 and not 0.0.
  auto arr = Variant::CreateArray(varVariant, 0, 3);
  arr.ArrayItemsMut()[0] = Variant::FromDouble(2.0);
  arr.ArrayItemsMut()[1] = Variant::FromInt(3);
  arr.ArrayItemsMut()[2] = Variant::FromDouble(-0.0);
  auto doc = Doc({S("f"),   Variant::FromDouble(2.0),
                  S("i"),   Variant::FromInt(3),
                  S("l"),   Variant::FromInt64(5000000000),
                  S("big"), Variant::FromDouble(987654321098765.0),
                  S("e"),   Variant::FromDouble(1e300),
                  S("h"),   Variant::FromDouble(0.5),
                  S("n"),   Variant::FromDouble(std::nan("")),
                  S("a"),   arr,
                  S("d"),   S("["),
                  S("z"),   Variant::FromDouble(0.0),
                  S("]")});
  const std::string kept = R"({"f":2.0,"i":3,"l":5000000000,"big":987654321098765.0,"e":1E300,"h":0.5,"n":"NaN",)"
                           R"("a":[2.0,3,-0.0],"d":{"z":0.0}})";
  std::string text;
  // The last argument turns on the keeping of doubles. The string, the sink and the two
  // AppendValueJson calls below are each checked, since every one of them takes the flag
  // separately and could drop it.
  AppendBsonDocJson(text, *doc, dynamic_cast<const TBSONDocument*>(doc.get()), true);
  EXPECT_EQ(text, kept);
  TStringTextSink sink;
  AppendBsonDocJson(sink, *doc, dynamic_cast<const TBSONDocument*>(doc.get()), true);
  EXPECT_EQ(sink.Text(), kept);
  std::string items;
  AppendValueJson(items, arr, true);
  EXPECT_EQ(items, "[2.0,3,-0.0]");
  TStringTextSink itemSink;
  AppendValueJson(itemSink, arr, true);
  EXPECT_EQ(itemSink.Text(), "[2.0,3,-0.0]");
  // python's json reads each kind back: the doubles as floats, the integers as ints
  std::string out;
  ASSERT_EQ(test::RunPython({"-c",
                             "import json,sys; d=json.loads(sys.argv[1]); "
                             "print(type(d['f']).__name__, type(d['i']).__name__, type(d['big']).__name__, "
                             "type(d['a'][0]).__name__, type(d['a'][1]).__name__, type(d['d']['z']).__name__)",
                             kept},
                            out),
            0)
      << out;
  EXPECT_EQ(out, "float int float float int float\n");
  // Without the flag the same document starts {"f":2, which is the 7 characters compared here.
  EXPECT_EQ(BsonDocToJson(doc).substr(0, 7), R"({"f":2,)");
}

TEST(BsonDocToJson, ErrorsNameThePath) {
  // An interface object that is not a document, for the case where the writer has an object but
  // nothing it can write.
  struct NotADocument : IInterface {};
  // Three items are made and only two are filled. The third stays empty, type 0000, and is the one
  // the error has to name, as #2, counted from the lower bound 0.
  auto tags = Variant::CreateArray(varVariant, 0, 3);
  tags.ArrayItemsMut()[0] = Variant::FromInt(1);
  tags.ArrayItemsMut()[1] = Variant::FromInt(2);
  auto doc = Doc({S("a"), Variant::FromInt(1), S("tags"), tags});
  EXPECT_EQ(EncodeError(doc), "Unsupported variant type 0000 \"tags\" #2");

  // With lower bound 5 the first item is named #5 and not #0: the path gives the array's own
  // index. Names come from the outermost inwards, "x" before "y", and 000A is the type code of an
  // error variant.
  auto low = Variant::CreateArray(varVariant, 5, 1);
  low.ArrayItemsMut()[0] = Variant::FromError(1);
  auto inner = Doc({S("x"), S("["), S("y"), low, S("]")});
  EXPECT_EQ(EncodeError(inner), "Unsupported variant type 000A \"x\" \"y\" #5");

  auto other = NewBsonDocument();
  other->Set_Item("obj", Variant::FromInterface(std::make_shared<NotADocument>()));
  EXPECT_EQ(EncodeError(other), "No supported interface found on object \"obj\"");

  auto byRef = NewBsonDocument();
  // A by-reference flag is refused with a message of its own, whatever type it is combined with
  // here; the path is added to it just as for the other errors.
  byRef->Set_Item("r", Variant::FromTyped(varByRef | varInteger, 1));
  EXPECT_EQ(EncodeError(byRef), "VarByRef: not implemented \"r\"");
}

TEST(JsonEscape, EscapesControlCharactersQuotesAndSlashes) {
  EXPECT_EQ(JsonEscape(S("a\"b/c\\d\b\f\n\r\t\x1f\xC3\xA9")), "a\\\"b\\/c\\\\d\\b\\f\\n\\r\\t\\u001F\xC3\xA9");
  // A value that is not a text is turned into its text first.
  EXPECT_EQ(JsonEscape(Variant::FromInt(12)), "12");
  // Texts are scanned a word at a time: each escaped byte at every place of short and long texts,
  // beside bytes that go as they are (0x7F, 0x80 and above, the ones around each escaped one).
  const std::pair<char, std::string> escaped[] = {{'"', "\\\""}, {'\\', "\\\\"},      {'/', "\\/"},
                                                  {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001F"}};
  // Lengths 1 to 24 cover texts shorter than an 8-byte word, whole words, and words with a
  // remainder, so both a word loop and its tail are reached at each offset.
  for (size_t len = 1; len <= 24; ++len) {
    std::string plain;
    // The filler has 17 bytes and repeats. It holds the neighbours of the escaped ones: 0x21 next
    // to the quote 0x22, 0x2E and 0x30 around the slash 0x2F, 0x5B and 0x5D around the backslash
    // 0x5C. A length may cut the two bytes of é apart, for example at 6, so the escaping must pass
    // single bytes on without checking the UTF-8.
    for (size_t i = 0; i < len; ++i) plain += "a!.0\x7F\xC3\xA9[]{}`\x21\x2E\x30\x5B\x5D"[i % 17];
    EXPECT_EQ(JsonEscape(Variant::FromString(plain)), plain);
    for (size_t pos = 0; pos < len; ++pos)
      for (const auto& [c, text] : escaped) {
        std::string v = plain;
        v[pos] = c;
        EXPECT_EQ(JsonEscape(Variant::FromString(v)), plain.substr(0, pos) + text + plain.substr(pos + 1))
            << len << " " << pos << " " << int(c);
      }
  }
}

// ---- decoding ----

const char kDateTakes[] =
    "JSON Date takes numbers: year, month (0 to 11, 0 is January), then optionally day, hours, minutes, seconds "
    "and milliseconds";

// The base class is caught, so the whole message is returned, with position and context, whichever
// exception derived from it was thrown.
std::string DecodeError(const std::string& text) {
  try {
    JsonToBsonDoc(text);
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(JsonToBsonDoc, ReadsShellDocuments) {
  struct Case {
    const char* text;
    const char* json;  // BsonDocToJson of the result
  };
  // Offsets are taken off to reach UTC: 10:11:12+02:00 is 08:11:12, 01:11:12-0530 is 06:41:12, and
  // 23:30 at -01 falls on the next day. One trailing comma is accepted in objects and arrays. The
  // raw strings with an x delimiter need it because their text contains )" itself, which would end
  // a plain raw string.
  const Case cases[] = {
      {"{}", "{}"},
      {" \r\n{ } \n", "{}"},
      {"{a:1}", R"({"a":1})"},
      {R"({"a b":"x\"y","c\\d":"\u00e9\/\t"})", R"({"a b":"x\"y","c\\d":"é\/\t"})"},
      {"{a:[1,2,]}", R"({"a":[1,2]})"},
      {"{a:[]}", R"({"a":[]})"},
      {"{a:1,}", R"({"a":1})"},
      {"{a:[{b:1,},],}", R"({"a":[{"b":1}]})"},
      {"{a:-1.5e3,b:-0.5,c:.25,d:1E-5,e:5.,f:0,g:-0,h:0.5e+2}",
       R"({"a":-1500,"b":-0.5,"c":0.25,"d":1E-5,"e":5,"f":0,"g":0,"h":50})"},
      {"{a:[[1,[2]],{b:[]}],c:{}}", R"({"a":[[1,[2]],{"b":[]}],"c":{}})"},
      {"{a: true, b:false ,c :null}", R"({"a":true,"b":false,"c":null})"},
      // unquoted names of letters, digits, "_", "$" and "." (a path), and the empty name in quotes
      {"{a.b: 1, $or: 2, _x1: 3, 7: 4, \"\": 5, \"x y\": 6, caf\xC3\xA9: 7}",
       "{\"a.b\":1,\"$or\":2,\"_x1\":3,\"7\":4,\"\":5,\"x y\":6,\"caf\xC3\xA9\":7}"},
      {R"x({_id: "ObjectID(\"5bc59d2e01020304050607ff\")"})x", R"x({"_id":"ObjectID(\"5bc59d2e01020304050607ff\")"})x"},
      // the shell's months count from 0; missing parts are the first day and midnight, in UTC
      {"{a: new Date(2018, 10, 16)}", R"({"a":"2018-11-16T00:00:00.000"})"},
      {"{a: new Date(2024, 0, 31)}", R"({"a":"2024-01-31T00:00:00.000"})"},
      {"{a: new Date(2010, 5, 2)}", R"({"a":"2010-06-02T00:00:00.000"})"},
      {"{a: new Date(2024, 1)}", R"({"a":"2024-02-01T00:00:00.000"})"},
      {"{a: new Date(2024, 1, 29, 6)}", R"({"a":"2024-02-29T06:00:00.000"})"},
      {"{a: new Date(2024, 11, 31, 23, 59)}", R"({"a":"2024-12-31T23:59:00.000"})"},
      {"{a: new Date(2024, 11, 31, 23, 59, 58)}", R"({"a":"2024-12-31T23:59:58.000"})"},
      {"{a:new  Date ( 2024 ,11,\r\n31 , 23 , 59 , 58 , 999 ) }", R"({"a":"2024-12-31T23:59:58.999"})"},
      {"{a: new ISODate(\"2014-05-06\")}", R"({"a":"2014-05-06T00:00:00.000"})"},
      {"{a: ISODate(\"2014-05-06\")}", R"({"a":"2014-05-06T00:00:00.000"})"},
      {"{a: ISODate (\"2014-05-06T10:11:12.123Z\")}", R"({"a":"2014-05-06T10:11:12.123"})"},
      {"{a: ISODate(\"2014-05-06T10:11:12+02:00\")}", R"({"a":"2014-05-06T08:11:12.000"})"},
      {"{a: ISODate(\"2014-05-06T01:11:12.9870000-0530\")}", R"({"a":"2014-05-06T06:41:12.987"})"},
      {"{a: ISODate(\"2014-05-06T23:30:00Z\")}", R"({"a":"2014-05-06T23:30:00.000"})"},
      {"{a: ISODate(\"2014-05-06T23:30:00.5-01\")}", R"({"a":"2014-05-07T00:30:00.500"})"},
      // an escaped backslash just before the closing quote ends the text, in values and in keys
      {R"({path:"C:\\temp\\"})", R"({"path":"C:\\temp\\"})"},
      {R"({"k\\":1})", R"({"k\\":1})"},
      {R"({a:"\\",b:"\\\"\\"})", R"({"a":"\\","b":"\\\"\\"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BsonDocToJson(JsonToBsonDoc(c.text)), c.json);
  }
}

TEST(JsonToBsonDoc, ValueKinds) {
  auto doc = JsonToBsonDoc(
      "{i:2147483647, j:2147483648, k:-2147483648, l:-2147483647, d:1.0, big:99999999999999999999,"
      " s:[\"x\",\"y\"], n:[1,2], m:[1,\"x\"], docs:[{b:1},{b:2}], nul:[null], mix:[1,5000000000], e:[], dt:new "
      "Date(2001,2,3)}");
  EXPECT_EQ(doc->Get_Item("i").VarType(), varInteger);
  EXPECT_EQ(doc->Get_Item("j").VarType(), varInt64);
  // -2147483648 would fit 32 bits but is read as an int64; -2147483647 is the lowest bare number
  // that stays an int32. The shell writer's NumberInt for INT32_MIN rests on this, so changing one
  // side means changing the other.
  EXPECT_EQ(doc->Get_Item("k").VarType(), varInt64);
  EXPECT_EQ(doc->Get_Item("k").AsInt64Raw(), INT32_MIN);
  EXPECT_EQ(doc->Get_Item("l").VarType(), varInteger);
  EXPECT_EQ(doc->Get_Item("d").VarType(), varDouble);
  // Twenty nines do not fit 64 bits, so the number falls back to a double and does not wrap round.
  EXPECT_EQ(doc->Get_Item("big").VarType(), varDouble);
  // An array whose items are all texts, or all int32, gets that item type. Mixed items, a null, an
  // int32 beside an int64, or no items at all give an array of variants.
  EXPECT_EQ(doc->Get_Item("s").VarType(), varArray | varOleStr);
  EXPECT_EQ(doc->Get_Item("n").VarType(), varArray | varInteger);
  EXPECT_EQ(doc->Get_Item("m").VarType(), varArray | varVariant);
  // 0x200D is varArray (0x2000) with the interface type 0x000D: an array of nothing but documents.
  EXPECT_EQ(doc->Get_Item("docs").VarType(), 0x200D);
  EXPECT_EQ(doc->Get_Item("nul").VarType(), varArray | varVariant);
  EXPECT_TRUE(doc->Get_Item("nul").ArrayItems()[0].IsNull());
  EXPECT_EQ(doc->Get_Item("mix").VarType(), varArray | varVariant);
  EXPECT_EQ(doc->Get_Item("e").VarType(), varArray | varVariant);
  EXPECT_EQ(doc->Get_Item("e").ArrayItems().size(), 0u);
  EXPECT_EQ(doc->Get_Item("dt").VarType(), varDate);
  // The shell's month 2 is March, while EncodeDate counts months from 1, hence the two threes.
  EXPECT_EQ(doc->Get_Item("dt").AsDoubleRaw(), EncodeDate(2001, 3, 3));
}

TEST(JsonToBsonDoc, RoundTripsThroughBsonBytes) {
  // The quoted ObjectId text becomes a real ObjectId, ISODate a UTC date-time, and both come back.
  const char* text =
      R"x({_id:"ObjectID(\"5BC59D2E01020304050607FF\")", when:ISODate("2018-10-16T09:05:09.042+02:00"),)x"
      R"x( n:1.5, s:"x", list:[{a:1},{a:2}], flag:true, none:null, big:5000000000})x";
  auto doc = JsonToBsonDoc(text);
  std::string bytes;
  std::dynamic_pointer_cast<TBSONDocument>(doc)->SaveToBytes(bytes);
  // The type byte 07 before the name shows that a real ObjectId was saved; a text would have 02
  // there. The length is given so that the name's closing zero is part of the search.
  EXPECT_NE(bytes.find(std::string("\x07_id\0", 5)), std::string::npos);
  // 09:05:09.042 at +02:00 is 07:05:09.042 UTC, the 1539673509042 milliseconds looked for here.
  EXPECT_NE(bytes.find(std::string("\x09when\0", 6) + Le64(1539673509042)), std::string::npos);
  auto back = Loaded(bytes);
  // The id was typed in upper case and comes back in lower case, because it was stored as 12 bytes
  // and not as text.
  EXPECT_EQ(BsonDocToJson(back),
            R"x({"_id":"ObjectID(\"5bc59d2e01020304050607ff\")","when":"2018-10-16T07:05:09.042","n":1.5,"s":"x",)x"
            R"x("list":[{"a":1},{"a":2}],"flag":true,"none":null,"big":5000000000})x");
}

TEST(JsonToBsonDoc, MarkedTextsBecomeTheirBsonKinds) {
  // GUID, regular-expression and code texts that BsonDocToJson writes come back as their own kinds.
  auto doc = NewBsonDocument();
  doc->Set_Item("g", S("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}"));
  doc->Set_Item("r", S("\xEF\xBF\xB1"
                       "bsonRegEx\xEF\xBF\xB2/ab+c/i"));
  doc->Set_Item("c", S("\xEF\xBF\xB1"
                       "bsonJavaScriptCode\xEF\xBF\xB2"
                       "f()"));
  // BSON has no 16-bit number, so the word is saved as an int32, type 10; as JSON both read 7.
  doc->Set_Item("t", Variant::FromTyped(varWord, 7));
  std::string json = BsonDocToJson(doc);
  std::string bytes;
  std::dynamic_pointer_cast<TBSONDocument>(JsonToBsonDoc(json))->SaveToBytes(bytes);
  // The bytes looked for are the length 16, subtype 4 and 3D, the low byte of the group 0A1B2C3D,
  // which is stored low byte first.
  EXPECT_NE(bytes.find(std::string("\x05g\0", 3) + Le32(16) + "\x04\x3D"), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\x0Br\0ab+c\0i\0", 10)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\x0D"
                                   "c\0",
                                   3) +
                       StringPayload("f()")),
            std::string::npos);
  EXPECT_NE(bytes.find(std::string("\x10t\0", 3) + Le32(7)), std::string::npos);
  // Loading the bytes and writing them again gives the very text that was decoded, so the markers
  // and the GUID form are stable over any number of trips.
  EXPECT_EQ(BsonDocToJson(Loaded(bytes)), json);
}

TEST(JsonToBsonDoc, MergesIntoAnExistingDocument) {
  auto doc = Doc({S("z"), Variant::FromInt(1), S("sub"), S("["), S("p"), Variant::FromInt(1), S("]")});
  size_t end = 0;
  // Unlike JsonToBsonDoc, this stops after the closing brace, leaves the rest of the text to the
  // caller and adds to the document it is given. Two spaces and 21 characters of object are read,
  // so end is 24, the one-based place just after the brace.
  DecodeJsonInto("  {y:2, z:3, sub:{q:4}} trailing", doc, end);
  EXPECT_EQ(end, 24u);
  // "z" gets its new value but keeps its place, "sub" is merged name by name and not replaced, and
  // "y" goes to the end. A name already in the document may thus be given again; only a name
  // repeated within one text is refused.
  EXPECT_EQ(BsonDocToJson(doc), R"({"z":3,"sub":{"p":1,"q":4},"y":2})");
}

TEST(JsonToBsonDoc, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A message ends with the one-based position and the text around it: up to 8 characters before,
  // the character itself between >>> and <<<, and up to 8 after. In {a:1 b:2} the b is character
  // 6. A bad escape is reported at the character after the closing quote: in {a:"x\q"} that is the
  // brace, #9.
  const Case cases[] = {
      {"", "JSON doesn't define an object, \"{\" expected.\r\n(#1)\" >>>  <<< \""},
      {"[1]", "JSON doesn't define an object, \"{\" expected.\r\n(#1)\" >>> [ <<< 1]\""},
      {"{a:1 b:2}", "JSON element not delimited by comma\r\n(#6)\"{a:1  >>> b <<< :2}\""},
      {"{abcdefghij:1 b:2}", "JSON element not delimited by comma\r\n(#15)\"...fghij:1  >>> b <<< :2}\""},
      {"{a 1}", "JSON key, value not separated by colon\r\n(#4)\"{a  >>> 1 <<< }\""},
      {"{a:'x'}", "JSON single-quoted text is not understood (use double quotes)\r\n(#4)\"{a: >>> ' <<< x'}\""},
      {"{a:ObjectId(\"5bc59d2e01020304050607f\")}",
       "JSON ObjectId takes 24 hex digits in double quotes, as ObjectId(\"5ca4bbcea2dd94ee58162a6a\")\r\n(#4)\"{a: "
       ">>> O <<< bjectId(\""},
      {"{a:", "JSON Unrecognized value type\r\n(#4)\"{a: >>>  <<< \""},
      {"{a:ISOdate(\"2014-05-06\")}", "JSON ISODate misspelled\r\n(#4)\"{a: >>> I <<< SOdate(\"\""},
      {"{a:ISODate(\"2014-05-06\"}", "JSON ISODate misspelled\r\n(#24)\"...4-05-06\" >>> } <<< \""},
      {"{a:nul}", "JSON null misspelled\r\n(#4)\"{a: >>> n <<< ul}\""},
      {"{a:nix}", "JSON Unrecognized value type\r\n(#4)\"{a: >>> n <<< ix}\""},
      {"{a:new Data(1,2,3)}", "JSON Date misspelled\r\n(#8)\"{a:new  >>> D <<< ata(1,2,\""},
      {"{a:tru}", "JSON true misspelled\r\n(#4)\"{a: >>> t <<< ru}\""},
      {"{a:fals}", "JSON false misspelled\r\n(#4)\"{a: >>> f <<< als}\""},
      // from position 9 on the context is cut to the 8 characters before, after "..."
      {R"({a:"x\q"} )", "JSON Unknown escape sequence\r\n(#9)\"...{a:\"x\\q\" >>> } <<<  \""},
      {R"({a:"\u00g0"})", "JSON Invalid espace sequence\r\n(#12)\"...\"\\u00g0\" >>> } <<< \""},
      {R"({"\x":1})", "JSON Unknown escape sequence\r\n(#6)\"{\"\\x\" >>> : <<< 1}\""},
      {R"({"\x":{}})", "JSON Unknown escape sequence\r\n(#6)\"{\"\\x\" >>> : <<< {}}\""},
      // Levels count the brackets open, the document's own "{" too.
      {std::string(201, '[').insert(0, "{a:"),
       "JSON nested too deeply (202 levels of objects and arrays, the document counted; a document holds at most "
       "201)\r\n(#204)\"...[[[[[[[[ >>> [ <<< \""},
      // The depth named is the deepest the text goes, past where the reading stopped.
      {"{a:" + std::string(249, '[') + std::string(249, ']') + ", b: \"[[\"}",
       "JSON nested too deeply (250 levels of objects and arrays, the document counted; a document holds at most "
       "201)\r\n(#204)\"...[[[[[[[[ >>> [ <<< [[[[[[[[\""},
      {"{a:[1", "JSON with 2 objects or arrays not closed"},
      {"{a:{b:{", "JSON with 3 objects or arrays not closed"},
      {"{a:\"open", "JSON text not closed\r\n(#4)\"{a: >>> \" <<< open\""},
      {"{a:1} x", "JSON with unexpected data past end #7"},
      {"{a:1}}", "JSON with unexpected data past end #6"},
      {"{a:1e}", "JSON number misspelled\r\n(#6)\"{a:1e >>> } <<< \""},
      {"{a:new Date(2018, x, 1)}", std::string(kDateTakes) + "\r\n(#19)\"...e(2018,  >>> x <<< , 1)}\""},
      {"{a:ISODate(\"2014-13-06\")}",
       "'ISODate(\"2014-13-06\")' is not a valid date\r\n(#12)\"...ISODate( >>> \" <<< 2014-13-\""},
      {"{a:ISODate(\"2014-05-06T10:11:12+99:00\")}",
       "'ISODate(\"2014-05-06T10:11:12+99:00\")' is not a valid date\r\n(#12)\"...ISODate( >>> \" <<< 2014-05-\""},
      {"{a:ISODate(\"May 6\")}",
       "'ISODate(\"May 6\")' is not a valid date\r\n(#12)\"...ISODate( >>> \" <<< May 6\")}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeError(c.text), c.message);
  }
  // 201 documents one inside the next are read, as 200 arrays in a document are.
  std::string nested;
  for (int i = 0; i < 201; ++i) nested += "{a:";
  // This is the last depth accepted; the two deep cases in the table above are just past it, with
  // 202 and 250 levels.
  EXPECT_NO_THROW(JsonToBsonDoc(nested + "1" + std::string(201, '}')));
  // A failed decode keeps what was stored before the failure.
  auto doc = NewBsonDocument();
  size_t end = 0;
  EXPECT_THROW(DecodeJsonInto("{a:1,b:2 c:3}", doc, end), EJsonDecodeException);
  // The missing comma is noticed at "c", when b:2 is already complete and stored. A caller who
  // wants all or nothing has to decode into a fresh document.
  EXPECT_EQ(BsonDocToJson(doc), R"({"a":1,"b":2})");
}

// What the shell would read otherwise, or not at all, is refused at the place it stops being
// understood, never read as something else (an empty value, a name of its own, 0).
TEST(JsonToBsonDoc, RefusesWhatTheShellReadsOtherwiseNamingThePosition) {
  struct Case {
    const char* text;
    size_t position;
    const char* reason;
  };
  // Some errors point at the start of the value, as for truex at 5, others at the character where
  // reading stopped, as for 1e} at 7. The limit for the day follows the month and the leap year:
  // 29 for February 2024, 28 for 2023. A single number is refused because JavaScript takes it as
  // milliseconds, and a year below 100 because JavaScript adds 1900 to it.
  const Case cases[] = {
      {"{status: }", 10, "JSON value expected"},
      {"{: \"x\"}", 2, "JSON name expected"},
      {"{total: {$gt: }}", 15, "JSON value expected"},
      {"{total: -}", 10, "JSON number misspelled"},
      {"{a: [1,,2]}", 8, "JSON value expected"},
      {"{a: [,]}", 6, "JSON value expected"},
      {"{a: [1}", 7, "JSON element not delimited by comma"},
      {"{a: {b: 1]}", 10, "JSON element not delimited by comma"},
      {"{,}", 2, "JSON name expected"},
      {"{.a: 1}", 2, "JSON name expected"},
      {"{a: 1,,}", 7, "JSON name expected"},
      {"{'a': 1}", 2, "JSON single-quoted text is not understood (use double quotes)"},
      {"{a: 'x'}", 5, "JSON single-quoted text is not understood (use double quotes)"},
      {"{first-name: 1}", 7, "JSON key, value not separated by colon"},
      {"{a: 1, b: 2, a: 3}", 14, "JSON name \"a\" given twice (the shell keeps only the last)"},
      {"{total: {$gt: 5}, total: {$lt: 9}}", 19, "JSON name \"total\" given twice (the shell keeps only the last)"},
      {"{a: 010}", 5, "JSON number with a leading 0 (the shell reads it as octal)"},
      {"{a: -007.5}", 5, "JSON number with a leading 0 (the shell reads it as octal)"},
      {"{a: 1e}", 7, "JSON number misspelled"},
      {"{a: -.}", 5, "JSON number misspelled"},
      {"{a: 1e999}", 5, "JSON number out of range"},
      {"{a: t r u e}", 5, "JSON Unrecognized value type"},
      {"{a: truex}", 5, "JSON true misspelled"},
      {"{a: undefined}", 5, "JSON Unrecognized value type"},
      {"{a: Date(2024, 0, 1)}", 5, "JSON Unrecognized value type"},
      {"{a: /ab}", 5, "JSON regular expression not closed by \"/\" on its line"},
      {"{a: /ab/g}", 9, "JSON regular expression flags are of i, m, x, s, l and u"},
      {"{a: ObjectId(\"5bc59d2e01020304050607fg\")}", 5,
       "JSON ObjectId takes 24 hex digits in double quotes, as ObjectId(\"5ca4bbcea2dd94ee58162a6a\")"},
      {"{a: BinData(4, \"AH//\")}", 5, "JSON BinData takes subtype 0 and the bytes in base64, as BinData(0, \"AAEC\")"},
      {"{a: BinData(0, \"AH/\")}", 5, "JSON BinData takes subtype 0 and the bytes in base64, as BinData(0, \"AAEC\")"},
      {"{a: -Infinit}", 5, "JSON number misspelled"},
      {"{a: \"open}", 5, "JSON text not closed"},
      {"{a: 1", 6, "JSON with 1 objects or arrays not closed"},
      {"{a: 1} x", 8, "JSON with unexpected data past end #8"},
      {"{a: I S O D a t e(\"2014-05-06\")}", 5, "JSON Unrecognized value type"},
      {"{a: ISODate()}", 13, "JSON ISODate misspelled"},
      {"{a: ISODate(\"2014-13-06\")}", 13, "'ISODate(\"2014-13-06\")' is not a valid date"},
      // new Date: as many numbers as the shell takes, each within its range; nothing rolls over
      {"{a: newDate(2024, 0, 1)}", 5, "JSON Date misspelled"},
      {"{a: new Data(2024, 0, 1)}", 9, "JSON Date misspelled"},
      {"{a: new Date(2024, 12, 1)}", 20, "JSON Date month must be from 0 to 11 (0 is January)"},
      {"{a: new Date(2024, 1, 30)}", 23, "JSON Date day must be from 1 to 29"},
      {"{a: new Date(2023, 1, 29)}", 23, "JSON Date day must be from 1 to 28"},
      {"{a: new Date(2024, 0, 0)}", 23, "JSON Date day must be from 1 to 31"},
      {"{a: new Date(24, 0, 1)}", 14, "JSON Date year must be from 100 to 9999"},
      {"{a: new Date(2024, 0, 1, 24)}", 26, "JSON Date hours must be from 0 to 23"},
      {"{a: new Date(2024, 0, 1, 0, 60)}", 29, "JSON Date minutes must be from 0 to 59"},
      {"{a: new Date(2024, 0, 1, 0, 0, 0, 1000)}", 35, "JSON Date milliseconds must be from 0 to 999"},
      {"{a: new Date(2024, -1, 1)}", 20, kDateTakes},
      {"{a: new Date(2024, 0, 1,)}", 25, kDateTakes},
      {"{a: new Date(2024, 0, 1, 0, 0, 0, 0, 0)}", 38, kDateTakes},
      {"{a: new Date(2024)}", 18, kDateTakes},
      {"{a: new Date()}", 14, kDateTakes},
      {"{a: new Date(\"2024-01-31\")}", 14, kDateTakes},
      {"{a: new Date(2024.5, 0)}", 18, kDateTakes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      JsonToBsonDoc(c.text);
      // Without this line a text that is wrongly accepted would throw nothing, check nothing and
      // pass.
      ADD_FAILURE() << "no error";
    } catch (const EJsonDecodeException& e) {
      // Reason is the message without position and context, so the table can state the place as a
      // number of its own.
      EXPECT_EQ(e.Reason, c.reason);
      EXPECT_EQ(e.Position, c.position);
    }
  }
}

// A date holds milliseconds: a date text finer than that would be cut and match other documents, so it
// is refused at the first digit past the milliseconds; zeros there say nothing finer and are read.
TEST(JsonToBsonDoc, QueryDatesFinerThanAMillisecondAreRefusedWhereTheyStand) {
  struct Case {
    std::string text;
    std::string date;     // the date read, or the date text the refusal names
    size_t position = 0;  // where it is refused; 0 when read
  };
  // In the ISODate rows the fraction starts at character 34, so 123 fills 34 to 36 and the refusal
  // falls on 37. For .1230001 that is also 37, the first digit past the milliseconds, although
  // that digit is a zero and the 1 comes later. .9999 is refused too, not rounded up to the next
  // second.
  const Case cases[] = {
      {R"({a: ISODate("2010-06-02T12:30:15.123Z")})", "2010-06-02T12:30:15.123"},
      {R"({a: ISODate("2010-06-02T12:30:15.1Z")})", "2010-06-02T12:30:15.100"},
      {R"({a: ISODate("2010-06-02T12:30:15.12Z")})", "2010-06-02T12:30:15.120"},
      {R"({a: ISODate("2010-06-02T12:30:15.123000Z")})", "2010-06-02T12:30:15.123"},
      {R"({a: ISODate("2010-06-02T12:30:15.000000+02:00")})", "2010-06-02T10:30:15.000"},
      {R"({a: ISODate("2010-06-02T12:30:15")})", "2010-06-02T12:30:15.000"},
      {R"({a: {"$date": "2010-06-02T12:30:15.123Z"}})", "2010-06-02T12:30:15.123"},
      {R"({a: {"$date": "2010-06-02T12:30:15.1Z"}})", "2010-06-02T12:30:15.100"},
      {R"({a: {"$date": "2010-06-02T12:30:15.12Z"}})", "2010-06-02T12:30:15.120"},
      {R"({a: {"$date": "2010-06-02T12:30:15.123000Z"}})", "2010-06-02T12:30:15.123"},
      {R"({a: ISODate("2010-06-02T12:30:15.123456Z")})", "2010-06-02T12:30:15.123456Z", 37},
      {R"({a: ISODate("2010-06-02T12:30:15.1230001Z")})", "2010-06-02T12:30:15.1230001Z", 37},
      {R"({a: [1, ISODate("2010-06-02T12:30:15.9999Z")]})", "2010-06-02T12:30:15.9999Z", 41},
      {R"({a: {"$date": "2010-06-02T12:30:15.1235Z"}})", "2010-06-02T12:30:15.1235Z", 39},
      {R"({a: {$gte: {"$date": "2010-06-02T12:30:15.123456+02:00"}}})", "2010-06-02T12:30:15.123456+02:00", 46},
      // escapes move the text's characters: the wrapper is where it is refused
      {R"({a: {"$date": "2010-06-02T12:30:15.1235\u005a"}})", "2010-06-02T12:30:15.1235Z", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Positions count from 1, so 0 is free to mean that the text is accepted.
    if (c.position == 0) {
      EXPECT_EQ(BsonDocToJson(JsonToBsonDoc(c.text)), R"({"a":")" + c.date + "\"}");
      continue;
    }
    try {
      JsonToBsonDoc(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EJsonDecodeException& e) {
      EXPECT_EQ(e.Reason, "JSON date \"" + c.date +
                              "\" is finer than a millisecond: a date holds milliseconds, 3 digits after the seconds' "
                              "point");
      EXPECT_EQ(e.Position, c.position);
    }
  }
}

TEST(JsonToBsonDoc, NestingUpToWhatBsonCanSave) {
  // 200 arrays and the document around them make 201 levels, the most the reader takes. Saving is
  // tried as well: the two limits have to agree, or a query could be read and then fail when it is
  // sent as BSON.
  const std::string deepest = "{a:" + std::string(200, '[') + std::string(200, ']') + "}";
  TMemoryStream ms;
  EXPECT_NO_THROW(std::dynamic_pointer_cast<TBSONDocument>(JsonToBsonDoc(deepest))->Save(ms, false));
  // Input this deep has to end in the decoder's exception and not in an exhausted stack. Only the
  // type is checked, not which of the rules refuses it first.
  EXPECT_THROW(JsonToBsonDoc("{a:" + std::string(100000, '{') + "}"), EJsonDecodeException);
}

TEST(JsonToBsonDoc, MalformedTextFailsCleanly) {
  // The text packs nested arrays, escapes, both date forms, a trailing comma, a dotted name and an
  // empty name into one document, so that damage at each position hits a different part of the
  // reader.
  const std::string good =
      R"({a:[1,-2.5e3,{b:"x\u0041\n"}],"c":ISODate("2014-05-06T10:11:12Z"),d:new Date(2001,2,3),e:[true,false,null],)"
      R"(f:new Date(2024,0,31,23,59,58,999),g:[1,],h.i:-.5e+3,"":{}})";
  ASSERT_NO_THROW(JsonToBsonDoc(good));
  // The noise is mostly the characters the syntax is made of, plus a zero byte, which could be
  // taken for the end of the text, and 0xFF, which never occurs in valid UTF-8.
  const char noise[] = {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', 'x', '\xff', ' ', '-', '.', '0', 'e', '\''};
  // Every refusal names a place in the text.
  auto refusedAtAPlace = [](const std::string& text) {
    try {
      BsonDocToJson(JsonToBsonDoc(text));
    } catch (const EJsonDecodeException& e) {
      EXPECT_GE(e.Position, 1u) << text;
      // Positions count UTF-16 units, not bytes, so the text is converted before its length is
      // taken. The extra 1 is the place just past the end, where a text that breaks off is
      // refused.
      EXPECT_LE(e.Position, Utf8ToUtf16(text).size() + 1) << text;
    }
  };
  for (size_t i = 0; i < good.size(); ++i) {
    // Cuts the text off before each character, starting with the empty text at i = 0; the complete
    // text is the one already read above.
    refusedAtAPlace(good.substr(0, i));
    for (char c : noise) {
      std::string t = good;
      t[i] = c;
      refusedAtAPlace(t);
    }
  }
}

}  // namespace
}  // namespace lds
