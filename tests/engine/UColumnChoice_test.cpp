// The chosen columns' one reader of "Fields", its keys' checks, and the one rule that finds each
// column's field in today's data, for the session forms a user may have against the data changes
// that happen to it.
#include "engine/UColumnChoice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "engine/UDestOptions.h"

using namespace lds;
using namespace lds::test;

namespace {

TStringList Fields(std::vector<std::string> names) { return TStringList(std::move(names)); }

}  // namespace

// Blanks typed around a part are not part of it; escapes are undone; a short entry is refused.
TEST(TColumnChoice, FieldsValueIsReadIntoOneRecordPerColumn) {
  const TColumnChoice read = ParseFieldsValue(" Customer # name ## | born#born# dd/mm/yyyy #NULL|a%7Cb#a%23b##");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], (TChosenColumn{"name", "Customer", "", "", false}));
  EXPECT_EQ(read[1], (TChosenColumn{"born", "born", "dd/mm/yyyy", "NULL", false}));
  EXPECT_EQ(read[2], (TChosenColumn{"a#b", "a|b", "", "", false}));
  EXPECT_EQ(ParseFieldsValue(FieldsValueText(read)), read);
  EXPECT_TRUE(ParseFieldsValue("").empty());
  EXPECT_THROW(ParseFieldsValue("a#b#c"), Exception);
}

// Every name the saver writes is read back as it was, whatever it holds; a name the reader gives back
// unchanged is written as it is, so older readers and people see it plainly.
TEST(TColumnChoice, EveryNameIsReadBackAsSaved) {
  struct TCase {
    std::string name, written;  // written: "" when the name is written as it is
  } cases[] = {
      {"plain", ""},
      {"a b", ""},
      {"50%", ""},
      {"%41", ""},
      {"a%20b", ""},
      {" lead", "%20lead"},
      {"trail ", "trail%20"},
      {"  both  ", "%20%20both%20%20"},
      {"\ttab", "%09tab"},
      {" ", "%20"},
      {"a|b", "a%7Cb"},
      {"a#b", "a%23b"},
      {"a%b|", "a%25b%7C"},
      {"a%7Cb", "a%257Cb"},
      {"a%7cb", "a%257cb"},
      {"x%23", "x%2523"},
      {"%20lead", "%2520lead"},
      {"trail%20", "trail%2520"},
      {"% ", "%25%20"},
      {"line\nbreak\r", "line%0Abreak%0D"},
  };
  TColumnChoice all;
  for (const TCase& c : cases) {
    SCOPED_TRACE("[" + c.name + "]");
    const std::string written = c.written.empty() ? c.name : c.written;
    EXPECT_EQ(EscapeFieldsPart(c.name), written);
    EXPECT_EQ(UnescapeFieldsPart(written), c.name);
    all.push_back({c.name, c.name, "", c.name, false});
  }
  // The whole value, as the session file keeps it, blanks typed around the entries included.
  EXPECT_EQ(ParseFieldsValue(FieldsValueText(all)), all);
  EXPECT_EQ(ParseFieldsValue(" " + FieldsValueText(all) + " "), all);
}

// Values written before, by the saver of the day or by hand, read as they were: only a part's end
// coded as a blank, and a line break's code, read otherwise.
TEST(TColumnChoice, OlderFieldsValuesReadAsBefore) {
  struct TCase {
    std::string written, name;
  } cases[] = {
      {"a%7Cb", "a|b"},   {"a%7cb", "a|b"},   {"a%23b", "a#b"},     {"a%25b", "a%b"},   {"50%", "50%"},
      {"%", "%"},         {"a%2", "a%2"},     {"a%20b", "a%20b"},   {"a%41b", "a%41b"}, {"%zz", "%zz"},
      {"a%2520", "a%20"}, {" name ", "name"}, {"%20lead", " lead"}, {"x%0Ay", "x\ny"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(ParseFieldsValue(c.written + "#" + c.written + "##").at(0).Field, c.name);
  }
}

// One reader of "Columns", for the check before the logon and the load alike.
TEST(TColumnChoice, ColumnsValueHasOneReader) {
  EXPECT_EQ(ParseColumnsValue("1 |2"), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(ParseColumnsValue(" 3| 1 "), (std::vector<int64_t>{2, 0}));
  EXPECT_EQ(ParseColumnsValue("0|-4"), (std::vector<int64_t>{-1, -5}));
  EXPECT_TRUE(ParseColumnsValue("").empty());
  EXPECT_EQ(ColumnsValueText({0, 4, -1}), "1|5|0");
  EXPECT_EQ(ParseColumnsValue(ColumnsValueText({0, 4, -1})), (std::vector<int64_t>{0, 4, -1}));
  for (const char* bad : {"1|x", "1||2", "1.5", "2|"}) {
    SCOPED_TRACE(bad);
    try {
      ParseColumnsValue(bad);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("The session has \"Columns=" + std::string(bad) + "\", in which"),
                std::string::npos)
          << e.what();
    }
  }
}

// What no data can make runnable is said before the logon.
TEST(TColumnChoice, KeysThatCannotRunAreRefusedBeforeAnyData) {
  struct TCase {
    std::string fields, columns, said;  // said: "" when the keys can run
  } cases[] = {
      {"City#addr.city##", "", "a path into a document"},
      {"", "2|3", "has \"Columns\" without \"Fields\""},
      {"name###|code###", "2", "has 1 number in \"Columns\" and 2 entries in \"Fields\""},
      {"name###", "2|3", "has 2 numbers in \"Columns\" and 1 entry in \"Fields\""},
      {"name###|code###", "2|3", ""},
      {"name#name##", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fields + " / " + c.columns);
    const std::string problem = ChoiceKeysProblem(ParseFieldsValue(c.fields), ParseColumnsValue(c.columns));
    if (c.said.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
  }
}

// The session forms against the data changes: each column is its own field, or cannot be known;
// never another field at its number.
TEST(TColumnChoice, EachColumnIsItsFieldOrNotKnown) {
  // The data the choice was made on: _id, name, code, city, born; "city" renamed "Town" in the older form.
  const TStringList orig = Fields({"_id", "name", "code", "city", "born"});
  const TStringList added = Fields({"_id", "name", "mail", "code", "city", "born"});
  const TStringList removed = Fields({"_id", "name", "city", "born"});
  const TStringList renamed = Fields({"_id", "name", "code", "town", "born"});
  const std::string today = "name#name##|code#code##|Town#city##|born#born#dd/mm/yyyy#";
  const std::string older = "name###|code###|Town###|born##dd/mm/yyyy#";
  const std::string unrenamed = "name###|code###|city###|born##dd/mm/yyyy#";
  struct TCase {
    std::string name, fields, columns;
    TStringList data;
    std::vector<std::string> want;  // "" where the column cannot be known
  } cases[] = {
      {"today's form, unchanged", today, "2|3|4|5", orig, {"name", "code", "city", "born"}},
      {"today's form, field added", today, "2|3|4|5", added, {"name", "code", "city", "born"}},
      {"today's form, field removed", today, "2|3|4|5", removed, {"name", "code", "city", "born"}},
      {"today's form, field renamed", today, "2|3|4|5", renamed, {"name", "code", "city", "born"}},
      {"older form, unchanged", older, "2|3|4|5", orig, {"name", "code", "", "born"}},
      {"older form, field added", older, "2|3|4|5", added, {"name", "", "", ""}},
      {"older form, field removed", older, "2|3|4|5", removed, {"name", "", "", ""}},
      {"older unrenamed, unchanged", unrenamed, "2|3|4|5", orig, {"name", "code", "city", "born"}},
      {"older unrenamed, field added", unrenamed, "2|3|4|5", added, {"name", "", "", ""}},
      // A name that is another field than its number's.
      {"older, name of another field", "name###|code###", "2|4", orig, {"name", ""}},
      {"older, number past the last", "name###|extra###", "2|9", orig, {"name", ""}},
      // Numbers alone (an older .ula).
      {"numbers alone", "", "2|3", orig, {"", ""}},
      // Fields alone: names that are fields are those fields, wherever they are.
      {"older form without numbers", "name###|born###", "", added, {"name", "born"}},
      {"older form without numbers, renamed", "name###|Town###", "", orig, {"name", ""}},
      {"hand-written, its fields", "Customer#name##|When#born##", "", removed, {"name", "born"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TColumnChoice columns = ParseFieldsValue(c.fields);
    const std::vector<int64_t> numbers = ParseColumnsValue(c.columns);
    const TChoiceReading reading = ReadChoice(columns, numbers, c.data);
    EXPECT_EQ(reading.Fields, c.want);
    const auto unknown = std::find(c.want.begin(), c.want.end(), std::string());
    EXPECT_EQ(reading.Known(), unknown == c.want.end());
    if (reading.Known()) continue;
    const std::string refusal =
        ChoiceRefusal(columns, numbers, reading, c.data, "The session file \"s.uld\"", "people");
    EXPECT_TRUE(refusal.starts_with("The session file \"s.uld\" cannot run its chosen columns as saved: the field"))
        << refusal;
    // Every column not known is named once; a known one is not.
    for (size_t k = 0; k < c.want.size(); ++k) {
      const std::string column = k < columns.size() ? "the column \"" + columns[k].Name + "\""
                                                    : "column " + c.columns.substr(2 * k, 1) + " of \"Columns\"";
      const size_t at = refusal.find(column + (reading.Unknown.size() == 1 ? " cannot be known (" : " ("));
      EXPECT_EQ(at != std::string::npos, c.want[k].empty()) << column << ": " << refusal;
      if (at != std::string::npos) {
        EXPECT_EQ(refusal.find(column, at + 1), std::string::npos) << refusal;
      }
    }
    EXPECT_NE(refusal.find(". To mend it, write Fields="), std::string::npos) << refusal;
    EXPECT_TRUE(refusal.ends_with("on the destination page and save the session.")) << refusal;
  }
}

// The refusal of an older session whose columns moved: every column it cannot know, once, with its
// saved values, and the shortest mend, which where no column was renamed is "Fields" alone.
TEST(TColumnChoice, TheRefusalListsEveryColumnAndTheShortestMend) {
  const TStringList now = Fields({"_id", "mail", "name", "code", "city", "born", "zip"});
  const std::vector<int64_t> numbers = ParseColumnsValue("2|3|4|5|6");
  struct TCase {
    std::string name, fields, mend;
  } cases[] = {
      {"none renamed", "name###NULL|code###|city###x|born##dd/mm/yyyy#|zip###",
       "Fields=name#name##NULL|code#code##|city#city##x|born#born#dd/mm/yyyy#|zip#zip## in the session file (each "
       "column is given the field of its name, which is its field unless it was renamed)"},
      {"one renamed", "name###NULL|code###|Town###x|born##dd/mm/yyyy#|zip###",
       "Fields=name#name##NULL|code#code##|Town#<field>##x|born#born#dd/mm/yyyy#|zip#zip## in the session file "
       "(each \"<field>\" the field that column is taken from;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TColumnChoice columns = ParseFieldsValue(c.fields);
    const TChoiceReading reading = ReadChoice(columns, numbers, now);
    ASSERT_EQ(reading.Unknown.size(), 5u);
    const std::string refusal = ChoiceRefusal(columns, numbers, reading, now, "The session file \"s.uld\"", "people");
    EXPECT_NE(refusal.find("the fields of 5 of its 5 columns cannot be known: the column \"name\" (its number, 2, "
                           "holds the field \"mail\" in the data of \"people\" now); the column \"" +
                           columns[1].Name + "\" (its number, 3, holds the field \"name\""),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find(c.mend), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("<date format>"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("<NullIf>"), std::string::npos) << refusal;
    // The mend, written, runs: each column its own field, its values as saved.
    if (c.name != "none renamed") continue;
    const std::string line = refusal.substr(refusal.find("Fields=") + 7);
    const TColumnChoice mended = ParseFieldsValue(line.substr(0, line.find(' ')));
    const TChoiceReading again = ReadChoice(mended, numbers, now);
    EXPECT_TRUE(again.Known());
    EXPECT_EQ(again.Fields, (std::vector<std::string>{"name", "code", "city", "born", "zip"}));
    EXPECT_EQ(mended[2].NullIf, "x");
    EXPECT_EQ(mended[3].DateFormat, "dd/mm/yyyy");
  }
}

// Date forms, NullIfs and numeric flags belong to their column's record, never to a name: two names
// alike but for case, and a name holding "=", keep their own.
TEST(TColumnChoice, FormsNullIfsAndFlagsStayWithTheirColumn) {
  TEngineFixture env;
  auto dest = SessionFactory().NewDestOptions("Csv");
  dest->SetColumns(ParseFieldsValue("_id#_id##|Date#Date#dd/mm/yyyy#|date#date##x|a=b#a=b#yyyy#"));
  dest->LoadItem({"n", "", "", true, "n"});
  ASSERT_EQ(dest->GetItemCount(), 5);
  EXPECT_EQ(dest->GetItemDateFormat(1), "dd/mm/yyyy");
  EXPECT_EQ(dest->GetItemDateFormat(2), "");
  EXPECT_EQ(dest->GetItemNullIf(2), "x");
  EXPECT_EQ(dest->GetItemNullIf(1), "");
  EXPECT_EQ(dest->GetItemDateFormat(3), "yyyy");
  EXPECT_EQ(dest->GetItemName(3), "a=b");
  EXPECT_FALSE(dest->IsItemNumeric(2));
  EXPECT_TRUE(dest->IsItemNumeric(4));
  // The writer's table structure holds the same records, one per column.
  auto& file = dynamic_cast<TFileDestOptions&>(*dest);
  file.DestFileOptions->DestFile = env.Path("out.csv");
  file.PrepareWriter();
  EXPECT_EQ(file.ExportOptions->TableStruct.Chosen, dest->GetColumns());
  EXPECT_EQ(file.ExportOptions->TableStruct.ColumnNames.Items(),
            (std::vector<std::string>{"_id", "Date", "date", "a=b", "n"}));
}
