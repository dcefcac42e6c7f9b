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
    const size_t k = static_cast<size_t>(unknown - c.want.begin());
    const std::string column =
        k < columns.size() ? "the column \"" + columns[k].Name + "\"" : "column " + std::to_string(k + 1);
    EXPECT_NE(refusal.find("The session file \"s.uld\" cannot run its chosen columns as saved: the field of " + column),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("). Open the session, choose that column's field on the destination page and "
                           "save the session, or write its field in \"Fields\""),
              std::string::npos)
        << refusal;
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
