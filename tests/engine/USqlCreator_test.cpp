// Statement builder: templates, parameter names and the literal of every kind of value.
#include "engine/outputs/USqlCreator.h"

#include <gtest/gtest.h>

#include "core/SysUtils.h"

namespace lds {
namespace {

// A builder over its own structure, prepared for a run of one record.
struct TCreatorRun {
  TTableStruct Table;
  TSqlCreator Creator;
  std::string Template;

  TCreatorRun(const std::string& dialect, const std::string& mode, const std::vector<std::string>& columns,
              const TSampleRows& sample = {}) {
    RegisterDialectClasses();
    Table.SetProviderName(dialect);
    Table.TableName = "t";
    Table.WriteMode = mode;
    Table.UpdateKey = "id";
    Table.SetColumnNames(TStringList(columns));
    Creator.SetTableStruct(&Table);
    if (!sample.empty()) Creator.ReadSourceSample(sample);
  }
  std::string Get() {
    Template = Creator.GetSql();
    return Template;
  }
  std::string Statement(const std::vector<std::string>& values) {
    if (Template.empty()) Get();
    Creator.ClearValues();
    for (size_t i = 0; i < values.size(); ++i) Creator.FillParam(static_cast<int>(i), values[i]);
    std::string out;
    Creator.AppendStatement(out);
    return out;
  }
};

TEST(TSqlCreator, ShowsTheTemplateWithParameterTokens) {
  TCreatorRun run("SQL Server", "Insert", {"id", "name"});
  EXPECT_EQ(run.Get(), "insert into [t] ([id],[name]) \r\n  values (:p_id_0,:p_name_0) ");
}

TEST(TSqlCreator, GivesClashingColumnsDifferentParameterNames) {
  TCreatorRun run("SQLite", "Insert", {"a b", "a-b", "a.b"});
  run.Get();
  const TStringList& names = run.Creator.ParamNames;
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names[0], "p_a_b_0");
  EXPECT_NE(names[1], names[0]);
  EXPECT_NE(names[2], names[0]);
  EXPECT_NE(names[2], names[1]);
}

TEST(TSqlCreator, FillsEachValueOnceWhateverItHolds) {
  // "a b" gets p_a_b_0, a prefix of the next column's p_a_b_0_1; values hold tokens and quotes.
  TCreatorRun run("SQLite", "Insert", {"a b", "a-b", "c"});
  EXPECT_EQ(run.Statement({":p_a_b_0_1", ":p_c_0'", ":p_a_b_0"}),
            "insert into [t] ([a b],[a-b],[c]) \r\n  values (':p_a_b_0_1',':p_c_0''',':p_a_b_0') ");
}

TEST(TSqlCreator, WritesTextValues) {
  TCreatorRun run("SQLite", "Insert", {"v"});
  const std::pair<const char*, const char*> cases[] = {
      {"NULL", "null"},           {" nUlL ", "null"},       {"", "''"},
      {"O'Neil", "'O''Neil'"},    {"a'&b", "'a&b'"},        {"two\r\nlines", "'two  lines'"},
      {"  kept  ", "'  kept  '"}, {"nullish", "'nullish'"},
  };
  for (const auto& [value, literal] : cases)
    EXPECT_EQ(run.Statement({value}), std::string("insert into [t] ([v]) \r\n  values (") + literal + ") ") << value;
}

TEST(TSqlCreator, WritesNumbersWithEveryDigit) {
  TCreatorRun run("SQLite", "Insert", {"n"});
  run.Creator.SourceNumericColumns.Add("n");
  const std::pair<const char*, const char*> cases[] = {
      {"NumberInt(42)", "42"},
      {"NumberLong(9223372036854775807)", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-", "null"},
      {"NaN", "null"},
      {"", "null"},
      {"1.50", "1.5"},
      {"+7", "7"},
  };
  for (const auto& [value, literal] : cases)
    EXPECT_EQ(run.Statement({value}), std::string("insert into [t] ([n]) \r\n  values (") + literal + ") ") << value;
  for (const char* bad : {"12abc", "1;drop table t", "inf"}) {
    try {
      run.Statement({bad});
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid floating point value"), std::string::npos) << e.what();
    }
  }
}

TEST(TSqlCreator, WritesNullDatesAndCurrentDatesInPlaceOfTheWholeExpression) {
  TSampleRows sample = {TStringList({"2020-01-02 03:04:05"})};
  TCreatorRun run("Oracle", "Insert", {"d"}, sample);
  const std::string head = "insert into \"t\" (\"d\") \r\n  values (";
  EXPECT_EQ(run.Get(), head + "to_date(:p_d_0,'YYYY-MM-DD HH24:MI:SS')) ");
  EXPECT_EQ(run.Statement({"1900-01-01"}), head + "null) ");
  EXPECT_EQ(run.Statement({" SysDate "}), head + "sysdate) ");
  EXPECT_EQ(run.Statement({"2021-02-03 04:05:06"}), head + "to_date('2021-02-03 04:05:06','YYYY-MM-DD HH24:MI:SS')) ");
  // A date text is escaped after its rewrite.
  EXPECT_EQ(run.Statement({"x'y"}), head + "to_date('x''y','YYYY-MM-DD HH24:MI:SS')) ");
}

TEST(TSqlCreator, WritesTheNullIfTextAsNull) {
  TCreatorRun run("SQLite", "Insert", {"v"});
  run.Table.NullIfs.Add("v=-none-");
  EXPECT_EQ(run.Statement({"-NONE-"}), "insert into [t] ([v]) \r\n  values (null) ");
  EXPECT_EQ(run.Statement({" -none-"}), "insert into [t] ([v]) \r\n  values (' -none-') ");
}

TEST(TSqlCreator, LeavesColumnsWithoutAValueNull) {
  TCreatorRun run("SQLite", "Insert", {"a", "b"});
  EXPECT_EQ(run.Statement({"x"}), "insert into [t] ([a],[b]) \r\n  values ('x',null) ");
}

TEST(TSqlCreator, RefusesAnUpdateWithoutItsKeyColumn) {
  TCreatorRun run("MySQL", "update", {"a", "b"});
  EXPECT_THROW(run.Get(), Exception);
}

}  // namespace
}  // namespace lds
