// JSON parser and writer: strict and lenient rules, limits, malformed text, compact and indented
// writing, escaping; python's json module judges the escaped output.
#include "mongo/UJsonParser.h"

#include <gtest/gtest.h>

#include <cfloat>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "PythonJson.h"

namespace lds {
namespace {

// The marker cannot be mistaken for a real result, because the writer puts text in quotes; a table
// case can therefore expect a failed parse by comparing strings.
std::string Compact(const PJsonValue& v) { return v ? v->ToJsonText(false, false) : "<none>"; }

// The form of the number picks the kind: 2.5 fits the four decimals of a currency, 3.141593 has
// six and becomes a double, and 1E3 is a double because of its exponent, although its value is
// whole.
TEST(TJsonValue, ParsesNumbersByTheirForm) {
  auto v = ParseJson(R"({"a":1,"b":2.5,"c":3.141593,"d":1E3,"e":"x"})");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetO("a")->Kind(), jvInteger);
  EXPECT_EQ(v->GetO("b")->Kind(), jvCurrency);
  EXPECT_EQ(v->GetO("c")->Kind(), jvDouble);
  EXPECT_EQ(v->GetO("d")->Kind(), jvDouble);
  EXPECT_EQ(v->GetO("e")->Kind(), jvString);
  // Members come out by descending name hash, not in text order. For one-letter names the hash
  // rises with the letter, so e comes first and a last.
  EXPECT_EQ(Compact(v), R"({"e":"x","d":1000,"c":3.141593,"b":2.5,"a":1})");
}

// The 15-digit text of the largest double lies just past the double range: it reads as the
// nearest double instead of failing the whole text, and writes back as the same text.
TEST(TJsonValue, NumbersJustPastTheDoubleRange) {
  auto v = ParseJson(R"({"max":1.79769313486232E308,"min":-1.79769313486232E308,"tiny":1E-400})");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetD("max"), DBL_MAX);
  EXPECT_EQ(v->GetD("min"), -DBL_MAX);
  EXPECT_EQ(v->GetD("tiny"), 0.0);
  // The value too small for a double has become zero and is written as a plain 0.
  EXPECT_EQ(Compact(v), R"({"min":-1.7976931348623157E308,"max":1.7976931348623157E308,"tiny":0})");
}

TEST(TJsonValue, ParseCases) {
  struct Case {
    const char* text;
    bool strict;
    const char* compact;  // "<none>" when the parse fails
  };
  // Lenient mode turns bare words into strings where strict mode fails, yet both take comments,
  // single quotes, a trailing comma and \x escapes. In "{a b :x y , c:[p q , r]}" the bare key
  // keeps its trailing blank ("a b ") while the bare value loses it ("x y"). Of two equal names
  // the later value wins. Twenty nines do not fit 64 bits, so that number becomes the double 1E20.
  const Case cases[] = {
      {"", false, R"("")"},
      {"", true, "<none>"},
      {"   ", false, R"("")"},
      {"{a:1}", false, R"({"a":1})"},
      {"{a:1}", true, "<none>"},
      {"abc", false, R"("abc")"},
      {"abc", true, "<none>"},
      {"True", false, R"("True")"},
      {"True", true, "<none>"},
      {"[true ]", true, "[true]"},
      {"[truex]", false, R"(["truex"])"},
      {"[truex]", true, "<none>"},
      {"[true1]", false, "<none>"},
      {"[null,false]", true, "[null,false]"},
      {R"(["x\u0041"])", true, R"(["xA"])"},
      {R"(["x\/y"])", true, R"(["x/y"])"},
      {R"(["\x41\q"])", true, R"(["Aq"])"},
      {R"(["\u00zz"])", true, "<none>"},
      {R"(["\x4"])", true, "<none>"},
      {R"(['single'])", true, R"(["single"])"},
      {R"({'k':1})", true, R"({"k":1})"},
      {R"({"a":1,})", true, R"({"a":1})"},
      {"[1,2,]", true, "[1,2]"},
      {"{}", true, "{}"},
      {"[]", true, "[]"},
      {"[1 2]", true, "<none>"},
      {R"({"a" 1})", true, "<none>"},
      {R"({"a":1 "b":2})", true, "<none>"},
      {"{:1}", false, "<none>"},
      {"{[:1}", false, "<none>"},
      {R"({"a":1)", true, "<none>"},
      {"[1", true, "<none>"},
      {"[", false, "<none>"},
      {R"(["abc)", true, "<none>"},
      {R"(["abc\)", true, "<none>"},
      {"/* note */ [1, // one\n 2] // end", true, "[1,2]"},
      {"/ [1]", true, "<none>"},
      {"/* open [1]", true, "<none>"},
      {"[1] x", true, "<none>"},
      {"{a b :x y , c:[p q , r]}", false, R"({"c":["p q","r"],"a b ":"x y"})"},
      {"{a:x\t}", false, "{\"a\":\"x\t\"}"},
      {"{a:x\r\n}", false, R"({"a":"x"})"},
      {"[a\\,b]", false, R"(["a,b"])"},
      {"{\"a\":1,\"a\":2}", true, R"({"a":2})"},
      {"-12", true, "-12"},
      {"1.5", true, "1.5"},
      {"1.12345", true, "1.12345"},
      {"-0.0001", true, "-0.0001"},
      {"1e", true, "<none>"},
      {"1.2.3", true, "<none>"},
      {"-", true, "<none>"},
      {"99999999999999999999", true, "1E20"},
      {"{\xE6\x97\xA5:1}", true, "{\"\xE6\x97\xA5\":1}"},  // unquoted key starting at or above 256
  };
  for (const Case& c : cases) {
    // All cases share one check, so the trace is what tells which text and mode failed.
    SCOPED_TRACE(std::string(c.text) + (c.strict ? " strict" : " lenient"));
    EXPECT_EQ(Compact(TJsonValue::ParseText(c.text, c.strict)), c.compact);
  }
  // The length 8 carries the zero byte and "junk" into the string; the parser takes the zero byte
  // as the end of the text.
  EXPECT_EQ(Compact(TJsonValue::ParseText(std::string("[1]\0junk", 8), true)), "[1]");
  // The third argument allows text after the value; without it "[1] x" in the table above fails.
  EXPECT_EQ(Compact(TJsonValue::ParseText("[1] junk", true, true)), "[1]");
  // The word null parses to a value of kind jvNull, which callers must tell apart from the null
  // pointer of a failed parse.
  EXPECT_EQ(TJsonValue::ParseText("null", true)->Kind(), jvNull);
}

// The limit is 32 levels, and the innermost value counts as one. 31 brackets around a number make
// 32 and pass, 32 around a number make 33 and fail, and 32 with nothing inside pass again.
TEST(TJsonValue, NestingLimit) {
  auto nested = [](int n) {
    return std::string(static_cast<size_t>(n), '[') + "1" + std::string(static_cast<size_t>(n), ']');
  };
  EXPECT_NE(TJsonValue::ParseText(nested(31), true), nullptr);
  EXPECT_EQ(TJsonValue::ParseText(nested(32), true), nullptr);
  EXPECT_NE(TJsonValue::ParseText(std::string(32, '[') + std::string(32, ']'), true), nullptr);
  // Objects count towards the limit just as arrays do: 32 of them around a number are one level
  // too many.
  std::string objects;
  for (int i = 0; i < 32; ++i) objects += "{\"k\":";
  objects += "1" + std::string(32, '}');
  EXPECT_EQ(TJsonValue::ParseText(objects, true), nullptr);
  // The limit has to act while the parser descends; one nested call for each of 100000 brackets
  // could exhaust the stack.
  EXPECT_EQ(ParseJson(std::string(100000, '[')), nullptr);
}

TEST(TJsonValue, MalformedTextFailsCleanly) {
  // Every prefix of a valid text, and every one-byte corruption of it, gives a value or null.
  const std::string good = R"({"a":[1,2.5,-3e2,{"b":'x\u0041\n'}],/*c*/"d":null,e:tru,f:[true, false]})";
  // The base text must itself be accepted, or the damaged copies would prove little. Its bare
  // e:tru also shows that ParseJson applies the lenient rules.
  ASSERT_NE(ParseJson(good), nullptr);
  for (size_t n = 0; n < good.size(); ++n) {
    (void)TJsonValue::ParseText(good.substr(0, n), true);
    (void)TJsonValue::ParseText(good.substr(0, n), false);
  }
  // The set holds the characters that steer the parser, a zero byte, and 0xFF, which never occurs
  // in valid UTF-8.
  const char noise[] = {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', '/', '*', 'x', '\xff'};
  for (size_t i = 0; i < good.size(); ++i)
    for (char c : noise) {
      // A fresh copy each time keeps the damage to a single byte.
      std::string t = good;
      t[i] = c;
      // Whatever still parses is also written, indented and escaped, so the writer meets the odd
      // strings and names that the damage produced.
      if (auto v = ParseJson(t)) (void)v->ToJsonText(true, true);
    }
}

TEST(TJsonValue, WritesCompactAndIndented) {
  auto v = ParseJson(R"({"a":{"x":true},"b":[1,2]})");
  EXPECT_EQ(v->ToJsonText(false, false), R"({"b":[1,2],"a":{"x":true}})");
  // Indented objects put each member and the closing brace on a line of their own. Arrays break
  // only after the opening bracket; their elements follow a bare comma and the closing bracket
  // stays on the last line.
  EXPECT_EQ(v->ToJsonText(true, false), "{\r\n\t\"b\": [\r\n\t\t1,2],\r\n\t\"a\": {\r\n\t\t\"x\": true\r\n\t}\r\n}");
  auto list = ParseJson(R"([{"a":1},{"a":2}])");
  EXPECT_EQ(list->ToJsonText(true, false), "[\r\n\t{\r\n\t\t\"a\": 1\r\n\t},{\r\n\t\t\"a\": 2\r\n\t}]");
  for (bool indent : {false, true}) {
    EXPECT_EQ(ParseJson("{}")->ToJsonText(indent, false), "{}");
    EXPECT_EQ(ParseJson("[]")->ToJsonText(indent, false), "[]");
  }
  EXPECT_EQ(v->CalcSize(true, false), v->ToJsonText(true, false).size());
  // The size counts two quotes and one unit for a letter that takes two bytes in UTF-8. The
  // equality with size() above therefore depends on the text being plain ASCII.
  EXPECT_EQ(TJsonValue::NewString("\xC3\xA9")->CalcSize(false, false), 3u);
}

TEST(TJsonValue, WritesNumbers) {
  struct Case {
    PJsonValue v;
    const char* text;
  };
  // NewCurrency takes ten-thousandths, so 15000 is 1.5 and trailing zeros are dropped. Doubles
  // change to exponent form below 0.0001 and for large values such as 1e20, while integers keep
  // all their digits. JSON has no number for NaN or the infinities, so they are written as
  // strings.
  const Case cases[] = {
      {TJsonValue::NewDouble(5.0), "5"},
      {TJsonValue::NewDouble(1e20), "1E20"},
      {TJsonValue::NewDouble(1.5e-7), "1.5E-7"},
      {TJsonValue::NewDouble(0.0001), "0.0001"},
      {TJsonValue::NewDouble(0.00001), "1E-5"},
      {TJsonValue::NewDouble(9876543210987654.0), "9.876543210987654E15"},
      {TJsonValue::NewDouble(-0.0), "-0.0"},  // the sign stays, and "-0" would read back as the integer 0
      {TJsonValue::NewDouble(std::nan("")), "\"NaN\""},
      {TJsonValue::NewDouble(std::numeric_limits<double>::infinity()), "\"Infinity\""},
      {TJsonValue::NewDouble(-std::numeric_limits<double>::infinity()), "\"-Infinity\""},
      {TJsonValue::NewCurrency(15000), "1.5"},
      {TJsonValue::NewCurrency(1000000), "100"},
      {TJsonValue::NewCurrency(1), "0.0001"},
      {TJsonValue::NewCurrency(-22500), "-2.25"},
      {TJsonValue::NewCurrency(INT64_MIN), "-922337203685477.5808"},
      {TJsonValue::NewInteger(INT64_MIN), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v->ToJsonText(false, true), c.text);
}

TEST(TJsonValue, Escaping) {
  // The explicit length and the separately added zero byte matter: a plain literal would end at
  // the first zero byte.
  auto s =
      TJsonValue::NewString(std::string("a\"\\/\b\f\n\r\t\x01", 10) + std::string(1, '\0') + "\xC3\xA9\xE6\x97\xA5");
  EXPECT_EQ(s->ToJsonText(false, true), R"("a\"\\\/\b\f\n\r\t\u0001\u0000\u00e9\u65e5")");
  // Without the escape switch only the quote, the backslash and the zero byte are escaped; the
  // slash, the other control characters and UTF-8 text go out raw.
  EXPECT_EQ(s->ToJsonText(false, false), std::string("\"a\\\"\\\\/\b\f\n\r\t\x01\\u0000\xC3\xA9\xE6\x97\xA5\""));
  // Member names follow the same escaping rules as string values, in both modes.
  auto obj = TJsonValue::New(jvObject);
  obj->MemberTable()->PutO("k\"/\xC3\xA9", TJsonValue::NewInteger(1));
  EXPECT_EQ(obj->ToJsonText(false, true), R"({"k\"\/\u00e9":1})");
  EXPECT_EQ(obj->ToJsonText(false, false), "{\"k\\\"/\xC3\xA9\":1}");
}

TEST(TJsonValue, PythonReadsTheEscapedOutput) {
  const char* texts[] = {
      R"({"a":1,"b":2.5,"c":3.141593,"d":1E3,"e":"x","f":-0.0001,"g":1.5e-7,"h":99999999999999999999})",
      "{\"t\":\"tab\\there \\u0001 \\u00ff \\u0100 \\ud83d\\ude00 \\\"q\\\" \\\\ \\/ \xE6\x97\xA5\",\"\xC3\xA9\":[]}",
      R"([{"a":{"b":{"c":[null,true,false,{}]}}},[],"",0,-9223372036854775808])",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    auto v = ParseJson(t);
    ASSERT_NE(v, nullptr);
    // The input text serves as the reference. Python compares dicts without regard to order, so
    // the writer's hash order does not matter here.
    for (bool indent : {false, true}) EXPECT_TRUE(PythonJsonEqual(v->ToJsonText(indent, true), t));
  }
  auto special = TJsonValue::New(jvArray);
  special->ArrayItems()->Add(TJsonValue::NewDouble(std::nan("")));
  special->ArrayItems()->Add(TJsonValue::NewDouble(-std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(PythonJsonEqual(special->ToJsonText(false, true), R"(["NaN","-Infinity"])"));
  // Reading the output back gives strings, not the original doubles: NaN and the infinities do not
  // survive a round trip as numbers.
  EXPECT_EQ(Compact(TJsonValue::ParseText(special->ToJsonText(false, true), true)), R"(["NaN","-Infinity"])");
}

}  // namespace
}  // namespace lds
