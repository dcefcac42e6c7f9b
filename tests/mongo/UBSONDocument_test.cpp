// Tests of the BSON document and its codec, including the public BSON test vectors.
#include "mongo/UBSONDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "MongoTestUtil.h"

namespace lds {
namespace {

using test::FromHex;
using test::ToHex;

// Save is reached through the concrete class, so the document passed in must be a TBSONDocument.
std::string SaveHex(const std::shared_ptr<IBSONDocument>& doc) {
  TMemoryStream ms;
  std::dynamic_pointer_cast<TBSONDocument>(doc)->Save(ms, true);
  return ToHex(ms.DataString());
}

// Loads into an existing document, which lets a test reload the same object. The stream is moved
// back to its start because writing leaves the position at the end.
void LoadHex(TBSONDocument& doc, std::string_view hex) {
  TMemoryStream ms;
  const std::string bytes = FromHex(hex);
  ms.Write(bytes.data(), bytes.size());
  ms.Seek(0, TSeekOrigin::soBeginning);
  doc.Load(ms);
}

// Loads into a new document, for tests where keys of an earlier load must not play a part.
std::shared_ptr<TBSONDocument> Loaded(std::string_view hex) {
  auto doc = std::make_shared<TBSONDocument>();
  LoadHex(*doc, hex);
  return doc;
}

// Gives the keys in the order of ToVarArray, which is what the order checks compare.
std::vector<std::string> Keys(IBSONDocument& doc) {
  std::vector<std::string> keys;
  for (auto& [k, v] : doc.ToVarArray()) keys.push_back(k);
  return keys;
}

// Gives the raw bytes, for comparing with or reloading a whole document.
std::string Bytes(const std::shared_ptr<IBSONDocument>& doc) {
  TMemoryStream ms;
  std::dynamic_pointer_cast<TBSONDocument>(doc)->Save(ms, false);
  return ms.DataString();
}

// Loads three times into one object. A key keeps the place it got when it first appeared, even
// while a later load doesn't contain it; such a key reads as null and is left out of ToVarArray.
TEST(TBSONDocument, ReloadKeepsFirstInsertionOrderAndHidesStaleKeys) {
  TBSONDocument doc;
  LoadHex(doc, SaveHex(BuildBsonDocument(
                   {Variant::FromString("a"), Variant::FromInt(1), Variant::FromString("b"), Variant::FromInt(2)})));
  LoadHex(doc, SaveHex(BuildBsonDocument(
                   {Variant::FromString("b"), Variant::FromInt(3), Variant::FromString("c"), Variant::FromInt(4)})));
  EXPECT_TRUE(doc.Get_Item("a").IsNull());
  auto items = doc.ToVarArray();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first, "b");
  EXPECT_EQ(items[0].second, Variant::FromInt(3));
  EXPECT_EQ(items[1].first, "c");
  EXPECT_EQ(items[1].second, Variant::FromInt(4));
  // The bytes hold c before a, yet a comes first below, because its place dates from the first
  // load. The key b is now the hidden one.
  LoadHex(doc, SaveHex(BuildBsonDocument(
                   {Variant::FromString("c"), Variant::FromInt(5), Variant::FromString("a"), Variant::FromInt(6)})));
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"a", "c"}));
  // The results follow IsDirty of COM's IPersistStream: 1 (S_FALSE) means unchanged since the
  // load, 0 (S_OK) means changed.
  EXPECT_EQ(doc.IsDirty(), 1);
  doc.Set_Item("z", Variant::FromInt(1));
  EXPECT_EQ(doc.IsDirty(), 0);
}

// The texts "[" and "]" in the builder's list open and close an embedded document, so the first
// one is {d: {x: 1}}. Neither Clear nor the second load may replace the object held for d; its old
// key x must be hidden like a stale key at the top level.
TEST(TBSONDocument, EmbeddedDocumentsAreReusedAcrossLoads) {
  auto outer = BuildBsonDocument({Variant::FromString("d"), Variant::FromString("["), Variant::FromString("x"),
                                  Variant::FromInt(1), Variant::FromString("]")});
  TBSONDocument doc;
  LoadHex(doc, SaveHex(outer));
  auto first = AsBsonDocument(doc.Get_Item("d"));
  doc.Clear();
  LoadHex(doc, SaveHex(BuildBsonDocument({Variant::FromString("d"), Variant::FromString("["), Variant::FromString("y"),
                                          Variant::FromInt(2), Variant::FromString("]")})));
  auto second = AsBsonDocument(doc.Get_Item("d"));
  EXPECT_EQ(first, second);
  EXPECT_TRUE(second->Get_Item("x").IsNull());
  EXPECT_EQ(second->Get_Item("y"), Variant::FromInt(2));
}

// Four bytes of length, which count themselves, and the zero terminator.
TEST(TBSONDocument, EmptyDocumentIsFiveBytes) {
  EXPECT_EQ(SaveHex(NewBsonDocument()), "0500000000");
  auto doc = Loaded("0500000000");
  EXPECT_TRUE(doc->ToVarArray().empty());
}

// The loader gives an array a narrower element type when its items are all integers, all texts or
// all documents. Mixed, empty, null and int64 arrays stay arrays of variants.
TEST(TBSONDocument, ArrayElementTypes) {
  struct Case {
    const char* name;
    std::vector<Variant> items;
    uint16_t expected;
  };
  auto sub = [] { return BsonDocumentVariant(NewBsonDocument()); };
  std::vector<Case> cases = {
      {"mixed", {Variant::FromInt(1), Variant::FromString("x")}, varVariant},
      {"integers", {Variant::FromInt(1), Variant::FromInt(2)}, varInteger},
      {"empty", {}, varVariant},
      {"documents", {sub(), sub()}, varUnknown},
      {"nulls", {Variant::Null(), Variant::Null()}, varVariant},
      {"int64", {Variant::FromInt64(1), Variant::FromInt64(2)}, varVariant},
      {"texts", {Variant::FromString("a"), Variant::FromString("b")}, varOleStr},
  };
  for (const auto& c : cases) {
    // The source is an array of variants in each case, so the element type checked below comes
    // from the loader and not from the value saved.
    Variant arr = Variant::CreateArray(varVariant, 0, 0);
    arr.ArrayItemsMut() = c.items;
    auto doc = NewBsonDocument();
    doc->Set_Item("a", arr);
    auto loaded = Loaded(SaveHex(doc));
    const Variant v = loaded->Get_Item("a");
    EXPECT_EQ(v.VarType(), varArray | c.expected) << c.name;
    EXPECT_EQ(v.ArrayItems().size(), c.items.size()) << c.name;
  }
  auto docs = Variant::CreateArray(varVariant, 0, 0);
  docs.ArrayItemsMut() = {sub(), sub()};
  auto d = NewBsonDocument();
  d->Set_Item("a", docs);
  // The literal pins the numeric type that callers see: varArray 0x2000 combined with varUnknown
  // 0x000D.
  EXPECT_EQ(Loaded(SaveHex(d))->Get_Item("a").VarType(), 0x200D);
}

// Pins the exact bytes for each kind of value. In the null case 08000000 is the length, 0A the
// type, 6B00 the key k and the last 00 the terminator.
TEST(TBSONDocument, SaveValueForms) {
  struct Case {
    const char* name;
    Variant value;
    const char* hex;  // the whole document {k: value}
  };
  Variant nulls = Variant::CreateArray(varVariant, 0, 1);
  nulls.ArrayItemsMut()[0] = Variant::Null();
  // The marker in front tells the codec that this text is a regular expression and not a plain
  // string. Pattern and options are saved as two zero-terminated texts.
  const std::string re = std::string(BsonRegExMarker) + "/ab+c/i";
  // The pattern itself contains a slash, so the last slash must be the one that separates the
  // options: the pattern is a/b and the options are i.
  const std::string reSlash = std::string(BsonRegExMarker) + "/a/b/i";
  // Code is saved like a string: the length 2 in the expected bytes counts the x and its
  // terminator.
  const std::string code = std::string(BsonJavaScriptCodeMarker) + "x";
  // Several rows change form. Day 25569 is 1970-01-01, so 25569.5 is half a day, 43200000 ms or
  // 0x02932E00, stored low byte first. Currency counts ten-thousandths, so 15000 is saved as the
  // double 1.5. The longword 4000000000 exceeds int32 and becomes an int64 (type 12). The first
  // three groups of the GUID are stored with their bytes reversed.
  std::vector<Case> cases = {
      {"null is written as null", Variant::Null(), "080000000A6B0000"},
      {"array of null", nulls, "10000000046B00080000000A30000000"},
      {"guid", Variant::FromString("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}"),
       "1D000000056B0010000000043D2C1B0A5F4E7B6A8C9D0E1F2A3B4C5D00"},
      {"object id with upper-case digits", Variant::FromString("ObjectID(\"56E1FC72E0C917E9C4714161\")"),
       "14000000076B0056E1FC72E0C917E9C471416100"},
      {"regular expression", Variant::FromString(re), "0F0000000B6B0061622B6300690000"},
      {"regular expression with slash", Variant::FromString(reSlash), "0E0000000B6B00612F6200690000"},
      {"code", Variant::FromString(code), "0E0000000D6B0002000000780000"},
      {"date 25569.5", Variant::FromDate(25569.5), "10000000096B00002E93020000000000"},
      {"currency", Variant::FromCurrency(15000), "10000000016B00000000000000F83F00"},
      {"longword", Variant::FromTyped(varLongWord, 4000000000LL), "10000000126B0000286BEE0000000000"},
      {"boolean", Variant::FromBool(true), "09000000086B000100"},
      {"byte array",
       [] {
         // An array of bytes is saved as binary data of subtype 00 and not as a BSON array: length
         // 1, subtype 00, then FF.
         Variant b = Variant::CreateArray(varByte, 0, 0);
         b.ArrayItemsMut() = {Variant::FromTyped(varByte, 255)};
         return b;
       }(),
       "0E000000056B000100000000FF00"},
  };
  for (const auto& c : cases) {
    auto doc = NewBsonDocument();
    doc->Set_Item("k", c.value);
    EXPECT_EQ(SaveHex(doc), c.hex) << c.name;
  }
}

// Values with a special text form must come back in that form. Object ids return with lower-case
// digits, whatever case was set.
TEST(TBSONDocument, LoadedTextForms) {
  auto guid = NewBsonDocument();
  guid->Set_Item("g", Variant::FromString("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}"));
  EXPECT_EQ(Loaded(SaveHex(guid))->Get_Item("g").ToString(), "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
  auto oid = NewBsonDocument();
  oid->Set_Item("o", Variant::FromString("ObjectID(\"56E1FC72E0C917E9C4714161\")"));
  EXPECT_EQ(Loaded(SaveHex(oid))->Get_Item("o").ToString(), "ObjectID(\"56e1fc72e0c917e9c4714161\")");
  // a date before 1970 and one before 1899-12-30
  for (int64_t ms : {int64_t(-86400000) * 3 - 1, int64_t(-2240611200000) - 3600000 * 6, int64_t(1)}) {
    auto d = NewBsonDocument();
    d->Set_Item("t", Variant::FromInt64(0));
    std::string bytes = FromHex(
        "10000000097400"
        "0000000000000000"
        "00");
    // The payload starts at offset 7, after 4 bytes of length, the type byte and the key t with
    // its zero.
    std::memcpy(bytes.data() + 7, &ms, 8);
    auto loaded = Loaded(ToHex(bytes));
    EXPECT_EQ(DateTimeToUnixMs(loaded->Get_Item("t").ToDateTime()), ms);
    // Beyond the conversion to a day number and back, saving must restore the very same
    // milliseconds.
    EXPECT_EQ(Bytes(loaded), bytes);
  }
  // Symbols load as plain strings and timestamps as int64, so the value no longer tells the
  // original type. That is why ExpectationFor asks symbol.json and timestamp.json just to load.
  EXPECT_EQ(Loaded("130000000E73000700000073796D626F6C0000")->Get_Item("s"), Variant::FromString("symbol"));
  // The eight bytes are one little-endian number: the low half is 2 and the high half 1, which
  // gives 0x100000002.
  EXPECT_EQ(Loaded("10000000117400020000000100000000")->Get_Item("t"), Variant::FromInt64(0x100000002LL));
}

// Values the codec cannot write must raise an error with a fixed text. An unsupported type is
// shown as four hex digits together with the key, so the field can be found.
TEST(TBSONDocument, SaveErrors) {
  struct Case {
    const char* name;
    Variant value;
    const char* message;
  };
  Variant byRef = Variant::FromTyped(varByRef | varInteger, 1);
  std::vector<Case> cases = {
      {"empty", Variant(), "Unsupported variant type 0000 \"k\""},
      {"error", Variant::FromError(1), "Unsupported variant type 000A \"k\""},
      {"by reference", byRef, "VarByRef: not implemented"},
      {"foreign interface", Variant::FromInterface(std::make_shared<IInterface>()),
       "No supported interface found on object \"k\""},
  };
  for (const auto& c : cases) {
    auto doc = NewBsonDocument();
    doc->Set_Item("k", c.value);
    try {
      SaveHex(doc);
      // Records a failure without throwing, so the handler below does not swallow it.
      ADD_FAILURE() << c.name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
  }
  EXPECT_THROW(TBSONDocument().GetSizeMax(), EInvalidOperation);
}

// Each row breaks one rule of the format and pins the message and the offset. Faults inside a
// top-level element report where that element starts, which is 4 for the first one, right after
// the length. Wrong lengths and array indexes report the position the reader had reached.
TEST(TBSONDocument, DecodeErrors) {
  struct Case {
    const char* name;
    const char* hex;
    const char* message;
    int64_t offset;
  };
  // In the first row the length says 13, but the int32 element ends at 4 + 1 + 2 + 4 = 11, hence
  // offset 0B. In the array rows the inner document starts at 7 and its first element at 11, and 7
  // bytes later the reader is at 18, hence 12 in hex.
  const Case cases[] = {
      {"last element ends early", "0D000000106100010000000000", "Less BSON data than declared at offset 0000000B",
       0x0B},
      {"declared length short", "0B0000001061000100000000", "More BSON data than declared at offset 0000000B", 0x0B},
      {"stream ends", "0C000000106100010000", "Unexpected end of stream at offset 00000004", 4},
      {"array index skips", "1B0000000461001300000010300001000000103200020000000000",
       "Unexpected BSON array index key: \"2\"<>\"1\" at offset 00000012", 0x12},
      {"array longer than declared", "140000000461000B0000001030000A0000000000",
       "More BSON array data than declared at offset 00000012", 0x12},
      {"array shorter than declared", "140000000461000D0000001030000A0000000000",
       "Less BSON array data than declared at offset 00000012", 0x12},
      {"string not terminated", "1000000002610004000000616263FF00",
       "BSON string incorrectly terminated at offset 00000004", 4},
      {"string length zero", "0C0000000261000000000000", "Invalid BSON string length 0 at offset 00000004", 4},
      {"string invalid UTF-8", "0E00000002610002000000E90000", "Invalid UTF-8 in BSON string at offset 00000004", 4},
      {"unknown binary subtype", "0F0000000578000200000007FFFF00", "Unknown BSON binary type 07 at offset 00000004", 4},
      {"UUID length", "0F0000000578000200000004FFFF00", "Unexpected UUID length (2) at offset 00000004", 4},
      {"negative binary length", "0D000000057800FFFFFFFF0000", "Invalid BSON binary length -1 at offset 00000004", 4},
      {"old binary inner length", "13000000057800060000000203000000FFFF00",
       "Invalid BSON old binary length at offset 00000004", 4},
      {"undefined", "0800000006610000", "Unknown BSON element type 06 at offset 00000004", 4},
      {"decimal128", "180000001364000000000000000000000000000000403000",
       "Unknown BSON element type 13 at offset 00000004", 4},
      {"min key", "08000000FF610000", "Unknown BSON element type FF at offset 00000004", 4},
      {"boolean 2", "090000000862000200", "Invalid BSON Boolean value 02 at offset 00000004", 4},
      {"no room for a terminator", "0400000000", "More BSON data than declared at offset 00000004", 4},
      // keys are scanned eight bytes at a time: bad UTF-8 in the first word, after it, in a long
      // key, and a sequence cut by the terminator
      {"key invalid UTF-8", "0C00000010E9000100000000", "Invalid UTF-8 in BSON text at offset 00000004", 4},
      {"key invalid UTF-8 after 8 bytes", "14000000106162636465666768E9000100000000",
       "Invalid UTF-8 in BSON text at offset 00000004", 4},
      {"long key invalid UTF-8",
       "52000000106161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161616161"
       "616161616161616161616161616161616161616161E9000100000000",
       "Invalid UTF-8 in BSON text at offset 00000004", 4},
      {"key cut in a sequence", "130000001061626364656667C3000100000000",
       "Invalid UTF-8 in BSON text at offset 00000004", 4},
      {"key without terminator", "0A00000010616263646566", "More BSON data than declared at offset 00000004", 4},
  };
  for (const auto& c : cases) {
    TBSONDocument doc;
    try {
      LoadHex(doc, c.hex);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EBSONException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
      // The offset is checked as a field of its own as well, since callers can read it without
      // taking the message apart.
      EXPECT_EQ(e.Offset, c.offset) << c.name;
    }
  }
  // element kinds that are not implemented
  for (const char* hex :
       {"0F0000000578000200000001FFFF00", "1D000000057800100000000573FFD26444B34C6990E8E7D1DFC035D400",
        "1A0000000F61001200000004000000610000000500000000000000"}) {
    // Binary subtypes 01 and 05 and code with scope (type 0F) are recognised but not supported, so
    // they raise EInvalidOperation instead of an EBSONException with an offset.
    TBSONDocument doc;
    try {
      LoadHex(doc, hex);
      ADD_FAILURE() << hex;
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), "Not Implemented");
    }
  }
}

// Byte builders of the tests below: an element and a document around elements.
std::string Element(uint8_t type, const std::string& key, const std::string& payload) {
  // The zero after the key is added by count, because an ordinary C string literal would end
  // before it.
  return std::string(1, static_cast<char>(type)) + key + std::string(1, '\0') + payload;
}

std::string Document(const std::string& elements) {
  // The 5 are the length field itself and the terminator. One int32 element with a one-letter key
  // has 7 bytes, so its document has length 12.
  uint32_t n = static_cast<uint32_t>(elements.size() + 5);
  std::string bytes(reinterpret_cast<const char*>(&n), 4);
  return bytes + elements + std::string(1, '\0');
}

// A reader of the failure must learn which field is at fault. The path joins the keys with dots,
// and array items appear by index, as in a.0.c.
TEST(TBSONDocument, AFieldThatCannotBeReadIsNamedWithItsPathAndType) {
  // The explicit count 4 keeps the zero bytes; without it the string would stop after 07.
  const std::string int32 = std::string("\x07\0\0\0", 4), decimal(16, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    const char* field;
    int type;
    const char* typeName;
  } cases[] = {
      {"top level", Document(Element(0x10, "_id", int32) + Element(0x13, "price", decimal)), "price", 0x13,
       "Decimal128"},
      {"embedded document", Document(Element(0x03, "a", Document(Element(0xFF, "b", "")))), "a.b", 0xFF, "MinKey"},
      {"inside an array",
       Document(Element(0x04, "a", Document(Element(0x10, "0", int32) + Element(0x13, "1", decimal)))), "a.1", 0x13,
       "Decimal128"},
      {"document in an array",
       Document(Element(0x04, "a", Document(Element(0x03, "0", Document(Element(0x06, "c", "")))))), "a.0.c", 0x06,
       "Undefined"},
      {"code with scope", Document(Element(0x0F, "s", std::string("\x0E\0\0\0\x01\0\0\0\0\x05\0\0\0\0", 14))), "s",
       0x0F, "JavaScript code with scope"},
  };
  // The table mixes types that DecodeErrors reports as unknown (13, FF and 06) with one it reports
  // as not implemented (0F). Both kinds of failure must carry the place.
  for (const Case& c : cases) {
    TBSONDocument doc;
    try {
      doc.LoadFromBuffer(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << c.name << " loaded";
    } catch (const TBSONFailurePlace& place) {
      EXPECT_EQ(place.Field, c.field) << c.name;
      // The type is compared as a number from 0 to 255, so MinKey must arrive as 255 and not as a
      // negative char.
      EXPECT_EQ(place.ElementType, c.type) << c.name;
      EXPECT_STREQ(BsonTypeName(place.ElementType), c.typeName) << c.name;
    }
  }
  // The fields read before the one at fault are there, the _id among them.
  TBSONDocument doc;
  std::string bytes = cases[0].bytes;
  // The bytes are those of the first case, caught above as TBSONFailurePlace. Here they must match
  // EBSONException as well, so code that doesn't care for the place can catch that alone.
  EXPECT_THROW(doc.LoadFromBuffer(bytes.data(), bytes.size()), EBSONException);
  // A failed load leaves the fields read so far in the document, which lets an error report name
  // the record by its _id.
  EXPECT_EQ(doc.Get_Item("_id").AsInt64Raw(), 7);
}

// A thousand levels must end in an exception of the codec and not exhaust the call stack of a
// recursive reader.
TEST(TBSONDocument, DeepNestingIsRefused) {
  std::string bytes = "\x05\0\0\0\0";
  // The count is needed to get all five bytes of the empty document, since four of them are zero.
  bytes.assign("\x05\0\0\0\0", 5);
  for (int i = 0; i < 1000; ++i) {
    std::string outer;
    // Each level adds 8 bytes: length 4, type 1, the key a with its zero 2, terminator 1. The
    // sizes run 5, 13, 21 and so on.
    const int32_t len = static_cast<int32_t>(bytes.size() + 8);
    outer.append(reinterpret_cast<const char*>(&len), 4);
    outer += '\x03';
    outer += "a";
    outer += '\0';
    outer += bytes;
    outer += '\0';
    bytes = outer;
  }
  TBSONDocument doc;
  EXPECT_THROW(LoadHex(doc, ToHex(bytes)), EBSONException);
}

// Documents inside arrays count every array above them, so alternating arrays and documents
// cannot nest deeper than documents alone.
TEST(TBSONDocument, DeepNestingThroughArraysIsRefused) {
  // Puts one value into a new document or array body. The first four bytes are held free and
  // filled in last, when the size is known.
  auto wrap = [](uint8_t type, const char* key, const std::string& value) {
    std::string out(4, '\0');
    out += static_cast<char>(type);
    out += key;
    out += '\0';
    out += value;
    out += '\0';
    const int32_t len = static_cast<int32_t>(out.size());
    std::memcpy(out.data(), &len, 4);
    return out;
  };
  std::string bytes("\x05\0\0\0\0", 5);
  for (int level = 0; level < 30; ++level) {  // 30 documents and 300 arrays
    // Array bodies have the layout of documents with the indexes as keys. The key must be "0"
    // here, or the load would fail on the index before it reached the depth limit.
    std::string arr = wrap(0x03, "0", bytes);
    for (int i = 0; i < 9; ++i) arr = wrap(0x04, "0", arr);
    // One turn adds ten arrays, this first body and the nine around it, and then one document. A
    // limit that counted just the documents would see 30 levels and let the input through.
    bytes = wrap(0x04, "a", arr);
  }
  TBSONDocument doc;
  try {
    LoadHex(doc, ToHex(bytes));
    ADD_FAILURE() << "loaded";
  } catch (const EBSONException& e) {
    // Compares the start of the message, because its end depends on where the reader stopped.
    // Another EBSONException would mean the input failed for a different reason.
    EXPECT_TRUE(e.Message().starts_with("BSON documents nested too deeply")) << e.Message();
  }
}

// Keys and string values of every length up to 80 bytes, plain and with a two-byte character at
// each place, read back as written; a stray byte at each place of a value is refused: the
// terminator and the UTF-8 checks of the word-wise scans.
TEST(TBSONDocument, TextsOfEveryLengthAndPlace) {
  // Eighty bytes are ten words of eight, so the terminator falls on each position within a word
  // many times. Length 0 also tests the empty key and the empty value.
  for (size_t len = 0; len <= 80; ++len) {
    std::vector<std::string> texts = {std::string(len, 'k')};
    // A step of 3 shares no factor with the word size 8, so the two-byte character starts at 0, 3,
    // 6, 1, 4, 7, 2 and 5 within a word. From 23 bytes on, a text has room for all eight.
    for (size_t at = 0; at + 2 <= len; at += 3)
      texts.push_back(std::string(at, 'k') + "\xC3\xA9" + std::string(len - at - 2, 'k'));
    for (const std::string& text : texts) {
      auto doc = std::make_shared<TBSONDocument>();
      doc->Set_Item(text, Variant::FromString(text));
      // A second element shows that the scan stopped exactly at the terminator: one byte too far
      // or too short and z would not be read. The other key consists of k and é, so the two cannot
      // be equal.
      doc->Set_Item("z", Variant::FromInt(1));
      TBSONDocument loaded;
      LoadHex(loaded, SaveHex(doc));
      EXPECT_EQ(Keys(loaded), (std::vector<std::string>{text, "z"})) << len;
      EXPECT_EQ(loaded.Get_Item(text), Variant::FromString(text)) << len;
    }
    for (size_t at = 0; at < len; ++at) {
      std::string bad(len, 'v');
      // E9 opens a three-byte sequence in UTF-8, but here a v or the terminator follows, so it is
      // invalid at each place.
      bad[at] = '\xE9';
      // The length of a BSON string counts its terminator, hence len + 1.
      const uint32_t size = static_cast<uint32_t>(len + 1);
      const std::string bytes = Document(
          Element(0x02, "s", std::string(reinterpret_cast<const char*>(&size), 4) + bad + std::string(1, '\0')));
      TBSONDocument loaded;
      try {
        LoadHex(loaded, ToHex(bytes));
        ADD_FAILURE() << len << " " << at << " loaded";
      } catch (const EBSONException& e) {
        // The offset stays 4 wherever the bad byte stands, because it names the start of the
        // element.
        EXPECT_EQ(e.Message(), "Invalid UTF-8 in BSON string at offset 00000004") << len << " " << at;
      }
    }
  }
}

// Keys arrive in falling order, k5000 down to k1, so a lookup that relied on keys arriving sorted
// would fail. Insertion order must still survive saving and loading.
TEST(TBSONDocument, ManyKeysInReverseOrder) {
  TBSONDocument doc;
  const int n = 5000;
  for (int i = n; i > 0; --i) doc.Set_Item("k" + std::to_string(i), Variant::FromInt(i));
  TBSONDocument loaded;
  // Bytes takes a shared pointer, so it gets one to a copy of the document on the stack.
  LoadHex(loaded, ToHex(Bytes(std::make_shared<TBSONDocument>(doc))));
  // Looks up a sample, one key in seven; the checks after it cover the count and both ends of the
  // order.
  for (int i = 1; i <= n; i += 7) EXPECT_EQ(loaded.Get_Item("k" + std::to_string(i)), Variant::FromInt(i)) << i;
  const auto items = loaded.ToVarArray();
  ASSERT_EQ(items.size(), static_cast<size_t>(n));
  EXPECT_EQ(items.front().first, "k5000");
  EXPECT_EQ(items.back().first, "k1");
  EXPECT_TRUE(loaded.Get_Item("k0").IsNull());
}

// The builder takes a flat list of alternating keys and values. "[" in the place of a value opens
// an embedded document and "]" in the place of a key closes it, so five of the nine items here
// form filter: {age: 3}.
TEST(TBSONDocument, BuildBsonDocument) {
  auto doc =
      BuildBsonDocument({Variant::FromString("find"), Variant::FromString("users"), Variant::FromString("filter"),
                         Variant::FromString("["), Variant::FromString("age"), Variant::FromInt(3),
                         Variant::FromString("]"), Variant::FromString("limit"), Variant::FromInt(1)});
  EXPECT_EQ(Keys(*doc), (std::vector<std::string>{"find", "filter", "limit"}));
  EXPECT_EQ(AsBsonDocument(doc->Get_Item("filter"))->Get_Item("age"), Variant::FromInt(3));
  try {
    // The "[" stands at index 2, where a key is due, so there is no name for the embedded
    // document.
    BuildBsonDocument({Variant::FromString("a"), Variant::FromInt(1), Variant::FromString("[")});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "BSON builder: embedded document needs key at index 2");
  }
  try {
    // An odd item left at the end is a key without a value.
    BuildBsonDocument({Variant::FromString("a")});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "BSON builder: last key is missing value");
  }
  EXPECT_THROW(AsBsonDocument(Variant::FromInt(1)), EIntfCastError);
}

// ---- the public BSON test vectors ----

enum class TExpect { RoundTrip, LoadsOnly, Rejected };

// Decides by file name what the codec must do with a valid vector. RoundTrip wants the same bytes
// back, LoadsOnly wants no error, and Rejected wants an error that says the type is unsupported.
TExpect ExpectationFor(const std::string& file, const std::string& bson) {
  if (file == "undefined.json" || file == "dbpointer.json" || file == "code_w_scope.json" ||
      file.starts_with("decimal128") || file == "maxkey.json" || file == "minkey.json" ||
      file.starts_with("multi-type"))
    return TExpect::Rejected;
  if (file == "symbol.json" || file == "timestamp.json") return TExpect::LoadsOnly;
  // Binary vectors share one file but differ by subtype, so the bytes decide. Index 4 is the type
  // of the first element.
  if (file == "binary.json" && bson[4] == 0x05) {
    // The subtype follows the length 4, the type 1, a one-letter key with its zero 2 and the
    // binary length 4, which makes index 11.
    const unsigned char subtype = static_cast<unsigned char>(bson[11]);
    if (subtype == 0 || subtype == 4) return TExpect::RoundTrip;
    if (subtype == 2 || subtype == 3 || subtype == 6) return TExpect::LoadsOnly;
    return TExpect::Rejected;
  }
  return TExpect::RoundTrip;
}

// Loads a whole buffer as one document; bytes left after it are an error of the buffer.
void LoadWhole(TBSONDocument& doc, const std::string& bytes) {
  TMemoryStream ms;
  ms.Write(bytes.data(), bytes.size());
  ms.Seek(0, TSeekOrigin::soBeginning);
  doc.Load(ms);
  // Load stops at the end of the document, so bytes after it go unnoticed there. Turning them into
  // an EBSONException lets the vectors with trailing bytes count as refused.
  if (ms.Position() != static_cast<int64_t>(bytes.size()))
    throw EBSONException("Bytes after the BSON document", ms.Position());
}

// Runs two lists of each file: "valid" documents against ExpectationFor and "decodeErrors", which
// must all be refused. A file without one of the lists skips that part, since Find then gives
// null.
TEST(TBSONDocument, PublicTestVectors) {
  const std::string dir = std::string(LDS_TEST_DATA_DIR) + "/bson-corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    const std::string file = entry.path().filename();
    const test::TJson root = test::ParseJson(test::ReadFileBytes(entry.path()));
    if (const test::TJson* valid = root.Find("valid")) {
      for (const auto& c : valid->A) {
        const std::string bytes = FromHex(c.Str("canonical_bson"));
        const std::string what = file + ": " + c.Str("description");
        auto doc = std::make_shared<TBSONDocument>();
        const TExpect expect = ExpectationFor(file, bytes);
        if (expect == TExpect::Rejected) {
          try {
            LoadWhole(*doc, bytes);
            ADD_FAILURE() << what << " loaded a type the codec does not support";
          } catch (const EBSONException& e) {
            // The common start covers both unknown element types and unknown binary subtypes.
            // Another message would mean that a valid vector was taken for a damaged one.
            EXPECT_TRUE(e.Message().starts_with("Unknown BSON")) << what << ": " << e.what();
          } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), "Not Implemented") << what;
          }
          // A refused vector has no complete document to save, so the round trip below is skipped.
          continue;
        }
        // Ends the whole test at the first valid vector that fails to load, since comparing a
        // partly read document would say nothing.
        ASSERT_NO_THROW(LoadWhole(*doc, bytes)) << what;
        if (expect == TExpect::RoundTrip) {
          // Compared as hex so that a failure prints readable text.
          EXPECT_EQ(ToHex(Bytes(doc)), ToHex(bytes)) << what;
        }
      }
    }
    if (const test::TJson* errors = root.Find("decodeErrors")) {
      for (const auto& c : errors->A) {
        TBSONDocument doc;
        const std::string what = file + ": " + c.Str("description");
        try {
          // Either of the codec's two exceptions counts as a refusal. A different one leaves the
          // handlers and fails the test.
          LoadWhole(doc, FromHex(c.Str("bson")));
          ADD_FAILURE() << what << " was accepted";
        } catch (const EBSONException&) {
        } catch (const EInvalidOperation&) {
        }
      }
    }
  }
  // A missing or nearly empty folder of vectors would otherwise pass without testing much.
  EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Inputs that once broke the codec under the fuzzer: only the codec's exceptions may come out.
TEST(TBSONDocument, FuzzFindingsReplay) {
  const std::filesystem::path dir = std::filesystem::path(LDS_TEST_DATA_DIR) / "fuzz" / "bson_document";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string bytes = test::ReadFileBytes(entry.path());
    TBSONDocument doc;
    try {
      doc.LoadFromBuffer(bytes.data(), bytes.size());
      std::string out;
      // Input that loads is saved again, so the writer also meets the odd values that the reader
      // lets through. The output is not compared.
      doc.SaveToBytes(out);
    } catch (const EBSONException&) {
    } catch (const EInvalidOperation&) {
    }
  }
}

// Dates are checked in both directions: milliseconds that are too far from 1970 on loading, and a
// day number that is too large on saving.
TEST(TBSONDocument, DatesOutOfRange) {
  std::string bytes = test::FromHex("10000000097400000000000000008000");  // the smallest int64
  TBSONDocument doc;
  EXPECT_THROW(doc.LoadFromBuffer(bytes.data(), bytes.size()), EBSONException);
  auto d = NewBsonDocument();
  // 1e300 days don't fit into int64 milliseconds. Converting such a double to an integer is
  // undefined in C++, so the codec has to refuse it first.
  d->Set_Item("t", Variant::FromDate(1e300));
  std::string out;
  EXPECT_THROW(std::dynamic_pointer_cast<TBSONDocument>(d)->SaveToBytes(out), EBSONException);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// A stream that takes or gives fewer bytes than asked.
class TShortStream : public TMemoryStream {
public:
  // Reports that nothing was taken, which the writer must treat as a failure and not as progress.
  size_t Write(const void*, size_t) override { return 0; }
  // Up to two bytes reach the buffer and the position moves, yet the result is 0. The codec
  // therefore has to go by the returned count and not by what is in the buffer.
  size_t Read(void* buffer, size_t count) override { return TMemoryStream::Read(buffer, count > 2 ? 2 : count) * 0; }
};

// An object that can save itself but is no BSON document. GetSizeMax agrees with the 3 bytes that
// Save writes.
class TOtherPersist : public IPersistStream {
public:
  std::string GetClassID() override { return "{}"; }
  int IsDirty() override { return 1; }
  void Load(TStream&) override {}
  void Save(TStream& s, bool) override { s.Write("abc", 3); }
  uint64_t GetSizeMax() override { return 3; }
};

// Streams and persistable objects become binary data of subtype 00 with their content as payload:
// 0102 for s and 616263 for p. The null interface under e is left out, key included, so the length
// is 4 + 10 + 11 + 1 = 26, or 1A.
TEST(TBSONDocument, StreamAndPersistValues) {
  auto stream = std::make_shared<TMemoryStream>();
  // Leaves the position at the end of the stream, yet the expected bytes hold both bytes, so the
  // codec must save the content from the start.
  stream->Write("\x01\x02", 2);
  auto doc = NewBsonDocument();
  doc->Set_Item("s", Variant::FromInterface(stream));
  doc->Set_Item("p", Variant::FromInterface(std::make_shared<TOtherPersist>()));
  doc->Set_Item("e", Variant::FromInterface(nullptr));
  EXPECT_EQ(SaveHex(doc), "1A00000005730002000000000102057000030000000061626300");
  TShortStream shortStream;
  try {
    std::dynamic_pointer_cast<TBSONDocument>(doc)->Save(shortStream, false);
    ADD_FAILURE();
  } catch (const EBSONException& e) {
    EXPECT_EQ(e.Message(), "Failed to write data to stream");
  }
  auto broken = std::make_shared<TShortStream>();
  // The qualified call goes past the override, which would store nothing, so that the stream has
  // two bytes to fail on when it is read.
  broken->TMemoryStream::Write("\x01\x02", 2);
  auto d2 = NewBsonDocument();
  d2->Set_Item("s", Variant::FromInterface(broken));
  try {
    SaveHex(d2);
    ADD_FAILURE();
  } catch (const EBSONException& e) {
    EXPECT_EQ(e.Message(), "Failed to read from IStream");
  }
  try {
    TBSONDocument().GetSizeMax();
  } catch (const EInvalidOperation& e) {
    // Checks the exact text, whose small i differs from the "Not Implemented" of the loader. That
    // the call throws at all is checked in SaveErrors.
    EXPECT_EQ(e.Message(), "Not implemented");
  }
  try {
    AsBsonDocument(Variant::FromString("x"));
  } catch (const EIntfCastError& e) {
    EXPECT_EQ(e.Message(), "Interface not supported");
  }
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// A document that contains itself has no deepest level, so saving must stop with an exception
// instead of recursing without end. Clear keeps embedded documents for reuse, so the reference to
// itself has to be overwritten at the end, or the shared pointers would keep the document alive.
TEST(TBSONDocument, DocumentHoldingItselfIsRefused) {
  auto doc = std::make_shared<TBSONDocument>();
  doc->Set_Item("self", BsonDocumentVariant(doc));
  std::string out;
  EXPECT_THROW(doc->SaveToBytes(out), EBSONException);
  doc->Clear();                            // returns
  doc->Set_Item("self", Variant::Null());  // breaks the cycle
}

}  // namespace
}  // namespace lds
