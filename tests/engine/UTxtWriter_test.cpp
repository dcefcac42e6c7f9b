/*
 * Runs the text writer through its cycle of file name, BeforeWork, BeginRecord, one SetValue per
 * field, Write and AfterWork, and compares the file's bytes with lines built independently.
 * Settings and field names are given before BeforeWork. Some tests let python's csv module read
 * the file instead, to show that another reader finds the same fields. The typed value test writes
 * no records: it compares the open lines of several writers and then discards their work.
 */
#include "engine/outputs/UTxtWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <optional>

#include "EngineTestSupport.h"
#include "core/DateTime.h"

using namespace lds;
using namespace lds::test;

namespace {

struct Rec {
  std::vector<std::string> values;
};

// Expects a writer whose encoding, fields and quoting are already set, and returns the file only
// after AfterWork, when the buffered lines are in it. With no rows the result is just the header,
// or nothing.
std::string WriteTxt(TTxtWriter& w, const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  w.SetFileName(path);
  w.BeforeWork();
  for (const auto& row : rows) {
    w.BeginRecord();
    for (size_t i = 0; i < row.size(); ++i) w.SetValue(static_cast<int>(i), row[i]);
    w.Write();
  }
  w.AfterWork();
  return ReadFile(path);
}

// The integer id and the string name make the two columns differ once SetQuotedNumber(false) is
// called: 1 is then written bare and the name stays quoted. Quoted numbers are the default here,
// so other tests can put any text into the id column and expect quotes.
TTxtWriter IdNameWriter() {
  TTxtWriter w;
  w.SetEncoding("UTF-8");
  TTableStruct ts;
  ts.ColumnNames.Add("id");
  ts.ColumnNames.Add("name");
  ts.FieldTypes["id"] = ftInteger;
  ts.FieldTypes["name"] = ftString;
  w.InitBySourceTableStruct(ts);
  w.SetDelimiterName(",");
  w.SetQuote("\"");
  return w;
}

}  // namespace

TEST(TTxtWriter, WorkedExample) {
  TEngineFixture env;
  std::vector<std::vector<std::string>> rows = {{"1", "say \"hi\""}, {"2", "x\r\ny"}};
  {
    TTxtWriter w = IdNameWriter();
    w.SetHeader(true);
    // Affects values only: the header still writes "id" in quotes while the value 1 goes without
    // them.
    w.SetQuotedNumber(false);
    EXPECT_EQ(WriteTxt(w, env.Path("a.csv"), rows), "\"id\",\"name\"\r\n1,\"say \"\"hi\"\"\"\r\n2,\"x y\"\r\n");
  }
  {
    TTxtWriter w = IdNameWriter();
    w.SetHeader(true);
    // Puts a delimiter after the last field too, in the header as well as in the records.
    w.SetTrailing(true);
    EXPECT_EQ(WriteTxt(w, env.Path("b.csv"), rows),
              "\"id\",\"name\",\r\n\"1\",\"say \"\"hi\"\"\",\r\n\"2\",\"x y\",\r\n");
  }
}

TEST(TTxtWriter, QuotingAndLineBreakRules) {
  TEngineFixture env;
  struct Case {
    const char* quote;
    bool replace;
    std::string value;
    // The expected line without its closing CR LF, which the comparison below adds.
    std::string line;
  } cases[] = {
      // Each line break, CR LF, LF or CR, becomes one blank.
      {"\"", true, "a\rb\nc", "\"a b c\""},
      {"\"", true, "line1\nline2\r\nline3", "\"line1 line2 line3\""},
      {"\"", true, "\r\r\n\n\r", "\"    \""},
      {"", true, "a\r\nb", "a b"},
      {"", false, "a\r\nb", "a\r\nb"},
      // Whatever quote is chosen is doubled inside values, so a value never ends its field early.
      {"'", true, "it's \"x\"", "'it''s \"x\"'"},
      {"'", true, "O'Brien'--", "'O''Brien''--'"},
      {"|", true, "a|b", "|a||b|"},
      {"none", true, "v none", "nonev nonenonenone"},
      {"none", true, "no", "nonenonone"},
      {"\"", false, "q\"\n", "\"q\"\"\n\""},
      // Several in values longer than a word: the runs between them are copied whole.
      {"\"", true, "abcdefgh\"ij\r\nklmnopqrstu\"\"v\rw\nx", "\"abcdefgh\"\"ij klmnopqrstu\"\"\"\"v w x\""},
      {"none", true, "0123456789none012345nonnone", "none0123456789nonenone012345nonnonenonenone"},
      {"'", false, "line one\r\nit's a longer value\nend'", "'line one\r\nit''s a longer value\nend'''"},
  };
  // With the quote "none", the value "v none" becomes none, then "v ", then the inner none twice,
  // then the closing none. The value "no" is only the beginning of that quote and is not doubled.
  // In "\r\r\n\n\r" the breaks are CR, CR LF, LF and CR, which gives four blanks.
  for (const Case& c : cases) {
    TTxtWriter w;
    w.SetEncoding("UTF-8");
    TStringList names;
    names.Add("v");
    w.SetFieldNames(names);
    w.SetDelimiter(",");
    w.SetQuote(c.quote);
    w.SetReplaceCRLF(c.replace);
    EXPECT_EQ(WriteTxt(w, env.Path("q.txt"), {{c.value}}), c.line + "\r\n") << c.quote << " " << c.value;
  }
}

TEST(TTxtWriter, QuoteOrLineBreakAtEveryPlaceOfShortAndLongValues) {
  // Values are scanned a word at a time: every length up to past the word loops, every place.
  TEngineFixture env;
  std::vector<std::vector<std::string>> rows;
  std::string expected;
  // Each length gives one plain row and three rows per position, so 41 plain and 3 * 820 special
  // ones, 2501 in all. Length 0 covers the empty value, which is still written as a pair of
  // quotes.
  for (size_t len = 0; len <= 40; ++len) {
    std::string plain;
    for (size_t i = 0; i < len; ++i) plain.push_back(static_cast<char>('a' + i % 26));
    rows.push_back({plain, "7"});
    expected += "\"" + plain + "\",\"7\"\r\n";
    for (size_t pos = 0; pos < len; ++pos) {
      for (char special : {'"', '\r', '\n'}) {
        std::string v = plain;
        // For length 3 and position 1 the plain value is abc; a quote there gives a"c, expected as
        // a""c, and a line break gives "a c".
        v[pos] = special;
        std::string quoted = plain.substr(0, pos);
        if (special == '"') quoted += "\"\"";
        if (special != '"') quoted += " ";
        quoted += plain.substr(pos + 1);
        // The value goes into both columns, so it is also written right after another field and
        // not just at the start of a line.
        rows.push_back({v, v});
        expected += "\"" + quoted + "\",\"" + quoted + "\"\r\n";
      }
    }
  }
  TTxtWriter w = IdNameWriter();
  EXPECT_EQ(WriteTxt(w, env.Path("s.txt"), rows), expected);
}

TEST(TTxtWriter, ARecordRefusedHalfWayIsLeftOutAcrossBufferFlushes) {
  // Far more than one buffer of lines; some records are refused after their first value was
  // taken, some when written.
  TEngineFixture env;
  // This writer throws from SetValue for the value "!set" and from Write for a record that holds
  // "!write", which gives the two moments at which a record can be refused.
  TFailingTxtWriter w;
  w.SetEncoding("UTF-8");
  TStringList names;
  names.Add("id");
  names.Add("name");
  w.SetFieldNames(names);
  w.SetDelimiter(",");
  w.SetQuote("\"");
  w.SetFileName(env.Path("big.txt"));
  w.BeforeWork();
  std::string expected;
  // Records ending in 500 or 999 are refused, 120 of the 60000, and the other 59880 lines come to
  // more than a megabyte.
  for (int r = 0; r < 60000; ++r) {
    std::string id = std::to_string(r);
    w.BeginRecord();
    w.SetValue(0, id);
    if (r % 1000 == 999) {
      // The id was already taken when this throws, and nothing is called to drop it: the next
      // BeginRecord has to remove the half line, or it would run into the following record.
      EXPECT_THROW(w.SetValue(1, "!set"), Exception);
      continue;
    }
    w.SetValue(1, r % 1000 == 500 ? "!write" : "n\"" + id);
    if (r % 1000 == 500) {
      // Here the whole line is complete when it is refused, so it must be taken back even if
      // earlier lines have already gone to the file.
      EXPECT_THROW(w.Write(), Exception);
      continue;
    }
    w.Write();
    expected += "\"" + id + "\",\"n\"\"" + id + "\"\r\n";
  }
  // A record still open at the end never reaches the file.
  w.BeginRecord();
  w.SetValue(0, "open");
  w.AfterWork();
  EXPECT_EQ(ReadFile(env.Path("big.txt")), expected);
}

TEST(TTxtWriter, DelimiterNames) {
  struct Case {
    const char* name;
    const char* delimiter;
  } cases[] = {{"TAB", "\t"}, {"WHITESPACE", " "}, {"tab", "tab"}, {"|", "|"}};
  // The names are matched by exact case: TAB becomes a tab character, but "tab" stays a delimiter
  // of three letters. Text that is no known name is used as it stands.
  for (const Case& c : cases) {
    TTxtWriter w;
    w.SetDelimiterName(c.name);
    EXPECT_EQ(w.Delimiter, c.delimiter);
  }
}

TEST(TTxtWriter, HeaderWithoutFieldsIsNoLineAndNamesAreQuotedLikeValues) {
  TEngineFixture env;
  TTxtWriter w;
  w.SetEncoding("UTF-8");
  w.SetHeader(true);
  // an empty line would be read as a record of one empty field
  EXPECT_EQ(WriteTxt(w, env.Path("h.txt"), {}), "");
  TTxtWriter n;
  n.SetEncoding("UTF-8");
  n.SetHeader(true);
  n.SetDelimiter(",");
  n.SetQuote("\"");
  TStringList names;
  names.Add("a \"b\"");
  // The line break becomes a blank in the header just as in a value, so the header stays on one
  // line.
  names.Add("c\r\nd");
  n.SetFieldNames(names);
  EXPECT_EQ(WriteTxt(n, env.Path("h2.txt"), {}), "\"a \"\"b\"\"\",\"c d\"\r\n");
}

TEST(TTxtWriter, UnquotedNumbersNeedANumericFieldType) {
  TEngineFixture env;
  TTxtWriter w = IdNameWriter();
  w.SetQuotedNumber(false);
  // Removes the string type that IdNameWriter gave the name field. The structure passed next types
  // only id, so name reaches the writer without a type.
  w.FieldTypes.erase("name");
  w.InitBySourceTableStruct([] {
    TTableStruct ts;
    ts.ColumnNames.Add("id");
    ts.ColumnNames.Add("name");
    ts.FieldTypes["id"] = ftFloat;
    return ts;
  }());
  w.SetFileName(env.Path("n.txt"));
  w.BeforeWork();
  w.BeginRecord();
  // A float field counts as a number too, so 1.5 is written without quotes.
  w.SetValue(0, "1.5");
  w.SetValue(1, "x");  // no type known: written as text, never refused
  w.Write();
  w.AfterWork();
  EXPECT_EQ(ReadFile(env.Path("n.txt")), "1.5,\"x\"\r\n");
}

TEST(TTxtWriter, PythonCsvReadsBackQuotesDelimitersAndLineBreaks) {
  TEngineFixture env;
  std::vector<std::vector<std::string>> rows = {
      {"1", "plain"},
      {"2", "comma, inside"},
      {"3", "quote \" inside \"\""},
      {"4", ""},
      {"5", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"6", "semi;colon|bar\ttab"},
  };
  TTxtWriter w = IdNameWriter();
  w.SetHeader(true);
  // The file begins with a byte order mark, which the script's utf-8-sig decoding takes off;
  // otherwise it would become part of the first header name.
  w.SetEncoding("UTF-8 + BOM");
  std::string path = env.Path("py.csv");
  WriteTxt(w, path, rows);
  std::string script = env.Path("read.py");
  // Fields are joined by the byte 1E and records end with 1D. Neither occurs in the rows, so
  // commas, quotes and tabs inside values cannot be mistaken for separators.
  WriteFile(script,
            "import csv,sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
            "  for row in csv.reader(f):\n"
            "    sys.stdout.write('\\x1e'.join(row) + '\\x1d')\n");
  std::string cmd = "/usr/bin/python3 " + script + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for python and returns its status, so a script that fails is reported here and
  // not as a difference in the text.
  ASSERT_EQ(pclose(p), 0);
  // A hex escape takes in every hex digit after it. The letter n ends \x1e here, but a name
  // beginning with a to f would need the string split.
  std::string expected = std::string("id\x1ename\x1d");
  for (const auto& r : rows) expected += r[0] + "\x1e" + r[1] + "\x1d";
  EXPECT_EQ(out, expected);
}

TEST(TTxtWriter, PythonCsvReadsLineBreaksKeptInsideQuotedValues) {
  TEngineFixture env;
  TTxtWriter w = IdNameWriter();
  // Keeps CR LF and LF inside the quotes as they are. The script opens the file with newline='' so
  // that python does not translate them before the csv module sees them.
  w.SetReplaceCRLF(false);
  std::string path = env.Path("br.csv");
  WriteTxt(w, path, {{"1", "two\r\nlines"}, {"2", "lf\nonly"}});
  std::string cmd =
      "/usr/bin/python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=''))); "
      "sys.stdout.write(repr(rows))\" " +
      path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  // One fread is enough, since it reads on until the buffer is full or the output ends, and the
  // printed list is far shorter than 4096 bytes.
  size_t n = fread(buf, 1, sizeof buf, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "[['1', 'two\\r\\nlines'], ['2', 'lf\\nonly']]");
}

// Quotes, line breaks and false flags (bytes that only look special to the word scan) several to a
// word, at every place of values across word ends: each quote doubled, each break one blank.
TEST(TTxtWriter, ManyQuotesAndLineBreaksInOneWord) {
  TEngineFixture env;
  // The byte # (23) differs from the quote (22) in the lowest bit alone, and 0C from CR (0D)
  // likewise. A word test that subtracts and masks can flag such a neighbour wrongly after a real
  // match.
  const std::string bits[] = {"\"", "\"\"", "\r\n", "\n", "\r", "a", "bc", "!", "#", "\xC3\xA9", "\x01", "\x0c"};
  std::vector<std::vector<std::string>> rows;
  std::string expected;
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  unsigned seed = 7;
  for (int r = 0; r < 400; ++r) {
    std::string v, quoted;
    // Values are made of 0 to 22 pieces, so empty and short ones come up again in each round of 23
    // rows.
    const int parts = r % 23;
    for (int k = 0; k < parts; ++k) {
      seed = seed * 1103515245 + 12345;
      // The upper bits are used because the low bits of such a generator repeat after a few steps.
      // The multiplication may overflow, which is well defined for unsigned.
      const std::string& bit = bits[(seed >> 16) % std::size(bits)];
      v += bit;
    }
    // The expected text is worked out from the finished value and not piece by piece, since a CR
    // piece followed by an LF piece forms one CR LF and so one blank.
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '"')
        quoted += "\"\"";
      else if (v[i] == '\r' || v[i] == '\n') {
        quoted += ' ';
        if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      } else {
        quoted += v[i];
      }
    }
    // The leading x shifts the same content by one byte, so its quotes and breaks fall at other
    // places within a word.
    rows.push_back({v, "x" + v});
    expected += "\"" + quoted + "\",\"x" + quoted + "\"\r\n";
  }
  TTxtWriter w = IdNameWriter();
  EXPECT_EQ(WriteTxt(w, env.Path("m.txt"), rows), expected);
}

// A typed value writes what its text writes in a column of the value's own kind: scalars are written
// from the value without a text (as the converter hands them from a typed source), and every quoting
// rule, delimiter and lost value flag comes out as for the text the source's value has; only a text
// without a kind (Text) is quoted as its column says.
TEST(TTxtWriter, TypedValuesWriteWhatTheirTextsWrite) {
  TEngineFixture env;
  auto integer = [](int64_t v) {
    TValue t;
    t.Kind = TValueKind::Integer;
    t.Integer = v;
    return t;
  };
  auto number = [](TValueKind kind, double v) {
    TValue t;
    t.Kind = kind;
    t.Number = v;
    return t;
  };
  auto boolean = [](bool v) {
    TValue t;
    t.Kind = TValueKind::Boolean;
    t.Boolean = v;
    return t;
  };
  // The values point into this array and into sources below and do not own what they point to, so
  // both must live until the last writer has used them.
  const std::string texts[] = {"plain", "a,b \"q\" -.;", "line\r\nbreak", "", "00.5"};
  auto text = [&](TValueKind kind, size_t i) {
    TValue t;
    t.Kind = kind;
    t.Text = &texts[i];
    return t;
  };
  // a document's or an array's text, handed over as a source that writes it a byte and a piece at a time
  struct PieceSource final : TTextSource {
    std::string Text;
    void WriteText(TTextSink& sink) const override {
      for (size_t i = 0; i < Text.size(); i += 4) {
        sink.Put(Text[i]);
        // Up to three bytes follow the single one. The two min calls keep the range inside the
        // text: with 5 bytes the second round puts byte 4 and appends nothing.
        sink.Append(Text.data() + std::min(i + 1, Text.size()),
                    std::min<size_t>(3, Text.size() - std::min(i + 1, Text.size())));
      }
    }
  };
  PieceSource sources[4];
  sources[0].Text = R"({"a":"x,y","b":'q',"c":"00.5"})";
  sources[1].Text = R"([1,""",'',"E-;::"])";
  sources[2].Text = "[]";
  // 120 pieces of 11 bytes make 1320 bytes, with a single quote in each piece to be doubled when
  // that is the quote.
  for (int i = 0; i < 120; ++i) sources[3].Text += R"({"k":"v'"},)";  // outgrows the first room
  auto source = [&](TValueKind kind, size_t i) {
    TValue t;
    t.Kind = kind;
    t.Source = &sources[i];
    return t;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    TValue value;
    std::string text;  // what the source's text of the value is
  } values[] = {
      {integer(0), "0"},
      {integer(-42), "-42"},
      {integer(INT64_MAX), "9223372036854775807"},
      {integer(INT64_MIN), "-9223372036854775808"},
      {number(TValueKind::Double, 0.25), "0.25"},
      {number(TValueKind::Double, -0.0), "-0.0"},
      {number(TValueKind::Double, 48.100010000000005), "48.100010000000005"},
      {number(TValueKind::Double, 1.7976931348623157e308), "1.7976931348623157E308"},
      {number(TValueKind::Double, 5e-324), "5E-324"},
      {number(TValueKind::Double, 100.000001), "100.000001"},
      {number(TValueKind::Double, 1e15), "1E15"},
      {number(TValueKind::Double, std::nan("")), "NAN"},
      {number(TValueKind::Double, -inf), "-INF"},
      {number(TValueKind::Date, UnixMsToDateTime(0)), "1970-01-01T00:00:00.000"},
      {number(TValueKind::Date, UnixMsToDateTime(-62135596800000)), "0001-01-01T00:00:00.000"},
      {number(TValueKind::Date, UnixMsToDateTime(253402300799999)), "9999-12-31T23:59:59.999"},
      {number(TValueKind::Date, UnixMsToDateTime(951782400500)), "2000-02-29T00:00:00.500"},
      {number(TValueKind::Date, UnixMsToDateTime(253402300800000)), "10000-01-01T00:00:00.000"},
      {boolean(true), "true"},
      {boolean(false), "false"},
      {text(TValueKind::String, 0), texts[0]},
      {text(TValueKind::String, 1), texts[1]},
      {text(TValueKind::String, 2), texts[2]},
      {text(TValueKind::Text, 3), texts[3]},
      {text(TValueKind::Document, 4), texts[4]},
      {source(TValueKind::Document, 0), sources[0].Text},
      {source(TValueKind::Array, 1), sources[1].Text},
      {source(TValueKind::Array, 2), sources[2].Text},
      {source(TValueKind::Document, 3), sources[3].Text},
  };
  const struct {
    // These settings collide with the texts of numbers and dates: "-" is in negative numbers and
    // dates, "E" in 1E15, "00" in times. With "." as the quote, 0.25 is written as .0..25. because
    // the inner point is doubled.
    const char* delimiter;
    const char* quote;
    bool quotedNumber;
    bool replace;
  } settings[] = {
      {",", "\"", true, true}, {"-", "", true, true},     {";", ".", true, false},
      {",", "", false, false}, {"::", "00", false, true}, {"E", "'", false, true},
  };
  for (const auto& s : settings) {
    // Column 0 is a number column (unquoted when numbers go without quotes), column 1 a text column;
    // the plain writers' columns are both of one kind.
    auto make = [&](std::optional<TFieldType> both = std::nullopt) {
      TTxtWriter w = IdNameWriter();
      // Overrides both column types at once; without an argument id stays a number column and name
      // a text column.
      if (both) w.FieldTypes["id"] = w.FieldTypes["name"] = *both;
      w.SetDelimiter(s.delimiter);
      w.SetQuote(s.quote);
      w.SetQuotedNumber(s.quotedNumber);
      w.SetReplaceCRLF(s.replace);
      return w;
    };
    // Only the first writer gets typed values. The other three get the texts through SetValue and
    // serve as the measure: one with the same mixed columns, one with number columns only and one
    // with text columns only.
    TTxtWriter typed = make(), plain = make(), plainNumbers = make(ftLargeint), plainTexts = make(ftString);
    TTxtWriter* writers[] = {&typed, &plain, &plainNumbers, &plainTexts};
    for (size_t i = 0; i < std::size(writers); ++i) {
      writers[i]->SetFileName(env.Path("typed" + std::to_string(i) + ".txt"));
      writers[i]->BeforeWork();
    }
    for (const auto& v : values)
      for (int column : {0, 1}) {
        const std::string where = std::string(s.delimiter) + " " + s.quote + " " + v.text;
        TValue value = v.value;
        // A scalar must carry no text, or the writer could simply copy it and the comparison would
        // prove nothing.
        if (value.IsScalar()) {
          ASSERT_EQ(value.Text, nullptr);
        }
        const bool number = value.Kind == TValueKind::Integer || value.Kind == TValueKind::Double;
        // A typed value follows its own kind and not its column. So -42 in the text column 1 is
        // compared with a number column and goes bare when numbers are unquoted, while a date or
        // boolean in column 0 is compared with a text column. A Text value has no such kind and is
        // compared in the same mixed columns.
        TTxtWriter& like = !value.IsTyped() ? plain : number ? plainNumbers : plainTexts;
        typed.BeginRecord();
        like.BeginRecord();
        typed.SetTypedValue(column, value);
        like.SetValue(column, v.text);
        // The lines are compared while still open. BeginRecord starts a new line in both writers
        // for the next value, so Write is never needed.
        EXPECT_EQ(typed.CurrentLine(), like.CurrentLine()) << where;
        EXPECT_EQ(typed.ValueLoss, like.ValueLoss) << where;
        // Cleared after each value, so that a loss counted for one is not carried into the
        // comparison of the next.
        typed.ValueLoss = like.ValueLoss = 0;
      }
    TValue null;
    null.Kind = TValueKind::Null;
    typed.BeginRecord();
    plain.BeginRecord();
    typed.SetTypedValue(1, null);
    // A null in a text column must give the same line as the text "null".
    plain.SetValue(1, "null");
    EXPECT_EQ(typed.CurrentLine(), plain.CurrentLine());
    // The writers were started by BeforeWork but hold no finished record, so their work is dropped
    // instead of completed with AfterWork.
    for (TTxtWriter* w : writers) w->DiscardWork();
  }
}

namespace {

// The file's records as python's csv module reads them.
std::vector<std::vector<std::string>> CsvRows(TEngineFixture& env, const std::string& path) {
  const std::string script = env.Path("rows.py");
  WriteFile(script,
            "import csv,sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
            "  for row in csv.reader(f):\n"
            "    sys.stdout.write('\\x1e'.join(row) + '\\x1d')\n");
  const std::string cmd = "/usr/bin/python3 " + script + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  // Trouble with python is returned as a row holding the message. A gtest ASSERT cannot be used in
  // a function that returns a value, and this way the caller's comparison fails and shows the
  // reason.
  if (!p) return {{"python3 could not be started"}};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return {{"python3's csv failed: " + out}};
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  // Each record ends with 1D, so the search stops after the last one without adding an empty row.
  for (size_t end; (end = out.find('\x1d', at)) != std::string::npos; at = end + 1) {
    std::vector<std::string> row;
    const std::string line = out.substr(at, end - at);
    size_t from = 0;
    for (size_t sep; (sep = line.find('\x1e', from)) != std::string::npos; from = sep + 1)
      row.push_back(line.substr(from, sep - from));
    // The last field has no separator after it. A record without any separator becomes one field,
    // which may be empty.
    row.push_back(line.substr(from));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// A header name the file holds otherwise (a line break as a blank) or that breaks the header line
// (no quotes) is said, as a reader of the file finds the header.
TEST(TTxtWriter, HeaderNamesTheFileChangesOrThatBreakItsLineAreSaid) {
  TEngineFixture env;
  const std::string renamed =
      "Fields renamed in \"" + env.Path("h.csv") + "\", whose header writes each line break in a name as a blank: ";
  // The end of the message for several names; the case with a single name spells out its singular
  // wording itself.
  const std::string broken = " the delimiter or a line break and are written without quotes in the header of \"" +
                             env.Path("h.csv") + "\", so a reader of the file finds more fields in its header";
  struct Case {
    std::string quote;
    bool replaceCRLF;
    std::vector<std::string> names;
    // The rows python finds in the file, which is more than one when an unquoted name keeps its
    // line break: x,y then a, LF, b then z reads as two records.
    std::vector<std::vector<std::string>> read;
    std::vector<std::string> said;
  } cases[] = {
      {"\"",
       true,
       {"a\nb", "a b", "c\r\nd"},
       {{"a b_2", "a b", "c d"}},
       {renamed + "\"a\nb\" as \"a b_2\", \"c\r\nd\" as \"c d\""}},
      {"\"", false, {"a\nb", "a b", "c\r\nd"}, {{"a\nb", "a b", "c\r\nd"}}, {}},
      {"",
       true,
       {"x,y", "a\nb", "z"},
       {{"x", "y", "a b", "z"}},
       {renamed + "\"a\nb\" as \"a b\"",
        "The field name \"x,y\" holds the delimiter or a line break and is written without quotes in the header of \"" +
            env.Path("h.csv") + "\", so a reader of the file finds more fields in its header"}},
      {"",
       false,
       {"x,y", "a\nb", "z"},
       {{"x", "y", "a"}, {"b", "z"}},
       {"The field names \"x,y\", \"a\nb\" hold" + broken}},
  };
  // In the first case "a\nb" would become "a b", which another field already has, so the renamed
  // one gets _2 and the real "a b" keeps its name. In the third case that break is already a
  // blank, so only "x,y" is said to break the header. Quoted names with their breaks kept are read
  // back unchanged and give no warning.
  for (const Case& c : cases) {
    SCOPED_TRACE("quote [" + c.quote + "], line breaks replaced: " + (c.replaceCRLF ? "yes" : "no"));
    TTxtWriter w;
    w.SetEncoding("UTF-8");
    w.SetHeader(true);
    w.SetDelimiter(",");
    w.SetQuote(c.quote);
    w.SetReplaceCRLF(c.replaceCRLF);
    TStringList names;
    for (const std::string& name : c.names) names.Add(name);
    w.SetFieldNames(names);
    // No rows are needed, since the header and its warnings come from a run without records too.
    WriteTxt(w, env.Path("h.csv"), {});
    EXPECT_EQ(CsvRows(env, env.Path("h.csv")), c.read);
    EXPECT_EQ(w.TakeWarnings(), c.said);
  }
}
