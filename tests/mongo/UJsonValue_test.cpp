// Value model: member order, member table, arrays, conversions, path accessors, copies.
#include "mongo/UJsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/WideText.h"
#include "mongo/UJsonParser.h"

namespace lds {
namespace {

// The member hash written out again from its definition, independent of the model.
uint32_t ReferenceHash(const std::u16string& name) {
  // 64 bits leave room for the product: h stays below 2^32, so h * 129 plus the addends cannot
  // overflow before the modulo.
  uint64_t h = 0;
  for (char16_t c : name) h = (h * 129 + c + 0x9E370001ull) % 4294967296ull;
  return static_cast<uint32_t>(h);
}

// Higher hashes come first, compared as unsigned numbers, and equal hashes fall back to ascending
// UTF-16 units. The list is taken by value, so sorting leaves the caller's order alone.
std::vector<std::string> ExpectedOrder(std::vector<std::u16string> names) {
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    uint32_t ha = ReferenceHash(a), hb = ReferenceHash(b);
    if (ha != hb) return ha > hb;
    return a < b;
  });
  std::vector<std::string> out;
  for (auto& n : names) out.push_back(Utf16ToUtf8(n));
  return out;
}

std::vector<std::string> WalkNames(const PJsonValue& v) {
  std::vector<std::string> names;
  // A new iterator stands before the first entry, so Advance must succeed before CurrentEntry is
  // read.
  TJsonAvlIterator it = v->MemberTable()->NewIterator();
  while (it.Advance()) names.push_back(it.CurrentEntry()->Name);
  // Every walk also checks that a finished iterator has no current entry.
  EXPECT_EQ(it.CurrentEntry(), nullptr);
  return names;
}

TEST(TJsonValue, MemberOrderOfTheExamples) {
  EXPECT_EQ(WalkNames(ParseJson(R"({"a":1,"b":2,"c":3})")), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(WalkNames(ParseJson(R"({"_id":1,"name":2,"age":3})")), (std::vector<std::string>{"age", "_id", "name"}));
}

TEST(TJsonValue, MemberOrderFollowsTheHashOverUtf16Units) {
  // Non-ASCII names, a pair outside the basic plane and two names with one hash ("bz" and "a"+U+00FB).
  std::vector<std::u16string> names = {u"bz",   u"a\u00fb", u"\u00e9t\u00e9", u"\u65e5\u4ed8", u"\U0001F600x", u"",
                                       u"Name", u"name",    u"zz_top",        u"\u00c5sa",     u"_id",         u"x y"};
  // Both names give the same sum, since 98 * 129 + 122 and 97 * 129 + 251 are both 12764. Without
  // this tie the ordering of equal hashes would go untested.
  ASSERT_EQ(ReferenceHash(u"bz"), ReferenceHash(u"a\u00fb"));
  // The loop does not run for an empty name, so its hash is 0 and no other name can sort after it
  // by hash.
  EXPECT_EQ(ReferenceHash(u""), 0u);
  auto obj = TJsonValue::New(jvObject);
  for (auto& n : names) obj->MemberTable()->PutO(Utf16ToUtf8(n), TJsonValue::NewInteger(1));
  EXPECT_EQ(WalkNames(obj), ExpectedOrder(names));
  // Checking the hash apart from the walk tells a wrong hash from a wrong order.
  for (auto& n : names) EXPECT_EQ(TJsonAvlEntry::HashName(n), ReferenceHash(n));
}

TEST(TJsonValue, EqualHashesComeInOrdinalOrder) {
  // "bz" is put in first but walked last, so insertion order does not decide a tie.
  auto obj = ParseJson("{\"bz\":1,\"a\u00fb\":2}");
  EXPECT_EQ(WalkNames(obj), (std::vector<std::string>{"a\u00fb", "bz"}));
}

TEST(TJsonValue, PutOfAnExistingNameReplacesInPlace) {
  auto obj = ParseJson(R"({"a":1,"b":2,"c":3})");
  TJsonTableString* t = obj->MemberTable();
  t->PutO("b", TJsonValue::NewString("x"));
  // Replacing a value leaves the count and the member's place unchanged.
  EXPECT_EQ(t->Count(), 3);
  EXPECT_EQ(obj->ToJsonText(false, false), R"({"c":3,"b":"x","a":1})");
  // Delete hands back the removed value, and null when the name is no longer there.
  EXPECT_EQ(t->Delete("b")->ToText(), "x");
  EXPECT_EQ(t->Delete("b"), nullptr);
  EXPECT_EQ(t->Count(), 2);
}

TEST(TJsonValue, MissingMembers) {
  auto obj = ParseJson(R"({"a":1})");
  EXPECT_EQ(obj->GetO("zz"), nullptr);
  // GetN stands in a jvNull value for a missing member, so its result can be used directly where
  // GetO's null pointer cannot.
  auto n = obj->GetN("zz");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Kind(), jvNull);
  EXPECT_FALSE(obj->GetB("zz"));
  EXPECT_EQ(obj->GetI("zz"), 0);
  EXPECT_EQ(obj->GetS("zz"), "");
  // GetA and GetM do not convert: a member of another kind gives null, just like a missing one.
  EXPECT_EQ(obj->GetA("a"), nullptr);
  EXPECT_EQ(obj->GetM("a"), nullptr);
}

TEST(TJsonValue, PathAccessors) {
  auto obj = TJsonValue::New(jvObject);
  // A dot in the name steps into a nested object, and the missing "a" is created on the way; the
  // next put reuses it.
  obj->PutI("a.b", 5);
  obj->PutS("a.c", "text");
  obj->PutD("d", 2.5);
  // PutC takes ten-thousandths, so 12345 is written as 1.2345.
  obj->PutC("e", 12345);
  obj->PutB("f", true);
  obj->PutN("g", nullptr);
  EXPECT_EQ(obj->ToJsonText(false, false), R"({"g":null,"f":true,"e":1.2345,"d":2.5,"a":{"c":"text","b":5}})");
  EXPECT_EQ(obj->GetI("a.b"), 5);
  EXPECT_EQ(obj->GetS("a.c"), "text");
  EXPECT_EQ(obj->GetC("e"), 12345);
  obj->PutO("list", ParseJson("[10,20,30]"));
  EXPECT_EQ(obj->GetI("list[1]"), 20);
  EXPECT_EQ(obj->GetO("list[3]"), nullptr);
  // Empty brackets append, so 40 lands at index 3, which was out of range just before.
  obj->PutI("list[]", 40);
  EXPECT_EQ(obj->GetA("list")->Length(), 4);
  // Removing index 0 shifts the rest down, and GetS then gives the array's JSON text.
  EXPECT_EQ(obj->Delete("list[0]")->AsInteger(), 10);
  EXPECT_EQ(obj->GetS("list"), "[20,30,40]");
  EXPECT_EQ(obj->Delete("a.b")->AsInteger(), 5);
  EXPECT_EQ(obj->GetO("a.b"), nullptr);
  // ForceO creates what the path lacks: an object for "h" and a value of the requested kind for
  // "i".
  EXPECT_EQ(obj->ForceO("h.i", jvArray)->Kind(), jvArray);
  EXPECT_EQ(obj->GetO("h")->Kind(), jvObject);
  EXPECT_EQ(obj->GetO("a b"), nullptr);  // a blank ends a member name
  auto m = obj->GetO("f");
  obj->PutM("m", [](const PJsonValue&, const PJsonValue& p) { return p; });
  ASSERT_NE(obj->GetM("m"), nullptr);
  // The lambda returns its second argument, so getting the same pointer back shows that the
  // parameter was passed through without a copy.
  EXPECT_EQ((*obj->GetM("m"))(obj, m), m);
}

TEST(TJsonArray, GrowsWithNullSlots) {
  TJsonArray a;
  EXPECT_EQ(a.GetO(0), nullptr);
  EXPECT_EQ(a.GetO(-1), nullptr);
  // Writing to index 40 of an empty array makes its length 41, with slots 0 to 39 empty.
  a.PutO(40, TJsonValue::NewInteger(7));
  EXPECT_EQ(a.Length(), 41);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a.GetO(i), nullptr);
  EXPECT_EQ(a.GetO(40)->AsInteger(), 7);
  EXPECT_EQ(a.GetO(41), nullptr);
  EXPECT_EQ(a.Add(TJsonValue::NewInteger(8)), 41);
  EXPECT_EQ(a.Delete(99), nullptr);
  // Pack drops the empty slots and keeps the order, so the 42 slots shrink to the values 7 and 8.
  a.Pack(false);
  EXPECT_EQ(a.Length(), 2);
  EXPECT_EQ(a.Delete(0)->AsInteger(), 7);
  EXPECT_EQ(a.GetO(0)->AsInteger(), 8);
}

TEST(TJsonValue, Conversions) {
  struct Case {
    PJsonValue v;
    bool b;
    int64_t i;
    double d;
    int64_t c;
  };
  auto obj = TJsonValue::New(jvObject);
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. Currency is in
  // ten-thousandths, so 1.23456 becomes 12346, and 1e300 stops at INT64_MAX. The text "1.5"
  // converts to a double but gives 0 as an integer. A string is true unless empty; objects and
  // arrays are true even when empty.
  const Case cases[] = {
      {TJsonValue::New(jvNull), false, 0, 0, 0},
      {TJsonValue::NewBoolean(true), true, 1, 1, 10000},
      {TJsonValue::NewDouble(2.5), true, 2, 2.5, 25000},
      {TJsonValue::NewDouble(3.5), true, 4, 3.5, 35000},
      {TJsonValue::NewDouble(-2.5), true, -2, -2.5, -25000},
      {TJsonValue::NewDouble(1.23456), true, 1, 1.23456, 12346},
      {TJsonValue::NewDouble(1e300), true, INT64_MAX, 1e300, INT64_MAX},
      {TJsonValue::NewCurrency(25000), true, 2, 2.5, 25000},
      {TJsonValue::NewCurrency(35000), true, 4, 3.5, 35000},
      {TJsonValue::NewCurrency(-15000), true, -2, -1.5, -15000},
      {TJsonValue::NewInteger(7), true, 7, 7, 70000},
      {TJsonValue::NewString("12"), true, 12, 12, 120000},
      {TJsonValue::NewString("1.5"), true, 0, 1.5, 15000},
      {TJsonValue::NewString("abc"), true, 0, 0, 0},
      {TJsonValue::NewString(""), false, 0, 0, 0},
      {obj, true, 0, 0, 0},
      {TJsonValue::New(jvArray), true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v->ToJsonText(false, false));
    EXPECT_EQ(c.v->AsBoolean(), c.b);
    EXPECT_EQ(c.v->AsInteger(), c.i);
    EXPECT_EQ(c.v->AsDouble(), c.d);
    EXPECT_EQ(c.v->AsCurrency(), c.c);
  }
}

TEST(TJsonValue, ToText) {
  EXPECT_EQ(TJsonValue::NewString("x y")->ToText(), "x y");
  EXPECT_EQ(TJsonValue::New(jvNull)->ToText(), "");
  EXPECT_EQ(TJsonValue::NewInteger(5)->ToText(), "5");
  // A string inside a container keeps its quotes and escapes, unlike one converted by itself. The
  // input already lists b before a, the order of the hashes, so it comes back unchanged.
  EXPECT_EQ(ParseJson(R"({"b":"q\"","a":[1,{"z":null}]})")->ToText(), R"({"b":"q\"","a":[1,{"z":null}]})");
}

TEST(TJsonValue, ClearPackAndClone) {
  auto v = ParseJson(R"({"a":{"x":1},"b":[1,2],"c":"s"})");
  auto copy = v->Clone();
  // This reference keeps the inner object alive after its parent lets go, so the effect of the
  // recursive clear can be seen.
  auto inner = v->GetO("a");
  v->Clear(true);
  EXPECT_EQ(v->MemberTable()->Count(), 0);
  EXPECT_EQ(inner->MemberTable()->Count(), 0);  // cleared first with the recursive switch
  // The copy still has its nested members, so Clone copied the inner values instead of sharing
  // them.
  EXPECT_EQ(copy->ToJsonText(false, false), R"({"c":"s","b":[1,2],"a":{"x":1}})");

  auto obj = TJsonValue::New(jvObject);
  obj->MemberTable()->PutO("gone", nullptr);
  obj->PutO("kept", ParseJson("[1]"));
  // Index 3 leaves slots 1 and 2 empty; the recursive Pack closes that gap as well as dropping the
  // member without a value.
  obj->GetA("kept")->PutO(3, TJsonValue::NewInteger(4));
  obj->Pack(true);
  EXPECT_EQ(obj->MemberTable()->Count(), 1);
  EXPECT_EQ(obj->ToJsonText(false, false), R"({"kept":[1,4]})");
}

TEST(TJsonValue, RingsAreCutWhenWrittenAndBrokenByClear) {
  auto obj = TJsonValue::New(jvObject);
  obj->PutI("n", 1);
  obj->PutO("self", obj);
  auto arr = TJsonValue::New(jvArray);
  arr->ArrayItems()->Add(arr);
  arr->ArrayItems()->Add(TJsonValue::NewInteger(2));
  // The writer leaves out a member or element that leads back to a value being written, whereas
  // Clone below keeps the name and puts null there.
  EXPECT_EQ(obj->ToJsonText(false, false), R"({"n":1})");
  EXPECT_EQ(arr->ToJsonText(false, false), "[2]");
  EXPECT_EQ(obj->Clone()->ToJsonText(false, false), R"({"n":1,"self":null})");
  // Each container holds a reference to itself, and Clear has to drop it while coping with meeting
  // the same value again.
  obj->Clear(true);
  arr->Clear(true);
  EXPECT_EQ(obj->ToJsonText(false, false), "{}");
}

}  // namespace
}  // namespace lds
