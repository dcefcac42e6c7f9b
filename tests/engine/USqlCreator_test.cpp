// Statement builder: templates, parameter names and the literal of every kind of value.
#include "engine/outputs/USqlCreator.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "engine/UDataWriter.h"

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
  /// One typed value into column 0 of a one-column run; the statement's values part.
  std::string TypedLiteral(const TValue& value) {
    if (Template.empty()) Get();
    Creator.ClearValues();
    Creator.FillTypedParam(0, value);
    std::string out;
    Creator.AppendStatement(out);
    const size_t at = out.find("values (");
    return at == std::string::npos ? out : out.substr(at + 8, out.size() - at - 10);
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
  run.Creator.SetSourceFieldTypes({ftFloat});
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

// An update or upsert of the key column alone has nothing to set: "update t set where id=0" is no SQL.
TEST(TSqlCreator, RefusesAnUpdateOrUpsertOfTheKeyAlone) {
  for (const char* dialect : {"SQLite", "PostgreSQL", "MySQL", "Oracle", "SQL Server", "DB2", "Access", "DBF"}) {
    for (const char* mode : {"Update", "Upsert"}) {
      const std::string statement = LowerCase(mode);
      if (statement == "upsert" && (std::string(dialect) == "Access" || std::string(dialect) == "DBF")) continue;
      TCreatorRun run(dialect, mode, {"ID"});
      try {
        run.Get();
        ADD_FAILURE() << dialect << " " << mode << ": " << run.Template;
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The update key \"id\" is the only column: an " + statement +
                                             " sets at least one column beside its key")
            << dialect << " " << mode;
      }
      TCreatorRun more(dialect, mode, {"ID", "v"});
      EXPECT_NO_THROW(more.Get()) << dialect << " " << mode;
    }
  }
}

}  // namespace
// The update key is its column's own name: a key typed in another letter case names the one column of
// that name, and every dialect's update and upsert writes the column as it is named ("k", never "K":
// a database that tells the cases apart has no column "K"). A column of exactly the key's name wins
// over one that differs in letter case alone.
TEST(TSqlCreator, TheKeyIsWrittenAsItsColumnIsNamed) {
  const struct {
    const char* dialect;
    const char* mode;
    std::vector<std::string> columns;
    const char* key;
    const char* statement;
  } cases[] = {
      {"PostgreSQL",
       "Upsert",
       {"k", "v"},
       "K",
       "WITH upsert AS (UPDATE \"t\" SET \"v\"='x' WHERE \"k\"='1' RETURNING *)\r\n"
       "INSERT INTO \"t\" (\"k\",\"v\") SELECT '1','x' WHERE NOT EXISTS (SELECT * FROM upsert)"},
      {"PostgreSQL", "Update", {"k", "v"}, "K", "update \"t\" set \"v\"='x'\r\nwhere \"k\"='1' "},
      {"Oracle",
       "Upsert",
       {"k", "v"},
       "K",
       "MERGE INTO \"t\" USING dual ON (\"k\"='1')\r\nWHEN MATCHED THEN UPDATE SET \"v\"='x'\r\n"
       "WHEN NOT MATCHED THEN INSERT (\"k\",\"v\")\r\nVALUES ('1','x')"},
      {"Oracle", "Update", {"k", "v"}, "K", "update \"t\" set \"v\"='x'\r\nwhere \"k\"='1' "},
      {"DB2",
       "Upsert",
       {"k", "v"},
       "K",
       "MERGE INTO \"t\" AS tab\r\nUSING (VALUES\r\n\t('1','x')\r\n) AS merge (\"k\",\"v\")\r\n"
       "ON tab.\"k\" = merge.\"k\"\r\nWHEN MATCHED THEN\r\n\tUPDATE SET tab.\"k\"=merge.\"k\",tab.\"v\"=merge.\"v\"\r\n"
       "WHEN NOT MATCHED THEN\r\n\tINSERT (\"k\",\"v\")\r\n\tVALUES (merge.\"k\",merge.\"v\")"},
      {"DB2", "Update", {"k", "v"}, "K", "update \"t\" set \"v\"='x'\r\nwhere \"k\"='1' "},
      {"SQL Server",
       "Upsert",
       {"k", "v"},
       "K",
       "if not exists (select 1 from [t] where [k]='1')\r\n\tinsert into [t] ([k],[v]) values ('1','x')\r\n"
       "else\r\n\tupdate [t] set [k]='1',[v]='x' where [k]='1'"},
      {"SQLite",
       "Upsert",
       {"k", "v"},
       "K",
       "INSERT INTO [t] ([k],[v])\r\nVALUES ('1','x')\r\nON CONFLICT ([k]) DO UPDATE SET [v]=excluded.[v]"},
      {"MySQL",
       "Upsert",
       {"k", "v"},
       "K",
       "INSERT INTO `t` (`k`,`v`)\r\nVALUES ('1','x')\r\nON DUPLICATE KEY UPDATE `v`='x'"},
      {"MySQL", "Update", {"k", "v"}, "K", "update `t` set `v`='x'\r\nwhere `k`='1' "},
      // Of two columns in different letter cases, the one of exactly the key's name.
      {"PostgreSQL",
       "Upsert",
       {"k", "K"},
       "K",
       "WITH upsert AS (UPDATE \"t\" SET \"k\"='1' WHERE \"K\"='x' RETURNING *)\r\n"
       "INSERT INTO \"t\" (\"k\",\"K\") SELECT '1','x' WHERE NOT EXISTS (SELECT * FROM upsert)"},
      {"Oracle", "Update", {"k", "K"}, "k", "update \"t\" set \"K\"='x'\r\nwhere \"k\"='1' "},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.dialect) + " " + c.mode + " " + c.key;
    TCreatorRun run(c.dialect, c.mode, c.columns);
    run.Table.UpdateKey = c.key;
    EXPECT_EQ(run.Statement({"1", "x"}), c.statement) << where;
  }
  // Of several columns in other letter cases none is taken: the item fails, naming them.
  for (const char* mode : {"Update", "Upsert"}) {
    TCreatorRun run("PostgreSQL", mode, {"id", "ID", "v"});
    run.Table.UpdateKey = "Id";
    try {
      run.Get();
      ADD_FAILURE() << mode << ": " << run.Template;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "The update key \"Id\" names no column exactly, and several in other letter cases (\"id\", \"ID\"): "
                "write the key as its column is named")
          << mode;
    }
  }
}

TValue Typed(TValueKind kind, const std::string& text) {
  static std::string held[8];
  static int next = 0;
  std::string& storage = held[next++ % 8];
  storage = text;
  TValue v;
  v.Kind = kind;
  v.Text = &storage;
  return v;
}

// A typed string reaches every dialect byte for byte: the null word, "'&" and the date words are
// rules for texts of sources without types. Only a null is NULL.
TEST(TSqlCreator, TypedStringsAreNeverReadAsSqlWords) {
  for (const char* dialect : {"SQLite", "PostgreSQL", "MySQL", "Oracle", "SQL Server", "DB2", "Access", "DBF"}) {
    TCreatorRun run(dialect, "Insert", {"s"});
    const bool backslash = std::string(dialect) == "MySQL";
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, "null")), "'null'") << dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, " NULL ")), "' NULL '") << dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, "Tom'&Jerry")), backslash ? "'Tom\\'&Jerry'" : "'Tom''&Jerry'")
        << dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::Null, "null")), "null") << dialect;
    // The text road keeps its rules.
    EXPECT_EQ(run.Statement({"null"}).find("'null'"), std::string::npos) << dialect;
  }
}

// Booleans are the dialect's literal; line breaks are written the dialect's way, or as one blank
// each (CR LF is one) where it has none, and the value is flagged. SQL Server reads a text beyond
// ASCII right only as N'...'. Numbers and Booleans keep their kind in a column the source types as
// text (its sample held texts).
TEST(TSqlCreator, BooleansAndLineBreaksInEachDialect) {
  const struct {
    const char* Dialect;
    const char* True;
    const char* Breaks;  // the literal of "a\r\nb\nc"
    bool Lost;
    const char* Wide;  // the literal of "李\n伟"
  } cases[] = {
      {"SQLite", "1", "'a'||char(13)||char(10)||'b'||char(10)||'c'", false, "'李'||char(10)||'伟'"},
      {"PostgreSQL", "TRUE", "'a'||chr(13)||chr(10)||'b'||chr(10)||'c'", false, "'李'||chr(10)||'伟'"},
      {"MySQL", "1", "'a\\r\\nb\\nc'", false, "'李\\n伟'"},
      {"Oracle", "1", "'a'||chr(13)||chr(10)||'b'||chr(10)||'c'", false, "'李'||chr(10)||'伟'"},
      {"DB2", "1", "'a'||chr(13)||chr(10)||'b'||chr(10)||'c'", false, "'李'||chr(10)||'伟'"},
      {"SQL Server", "1", "'a'+char(13)+char(10)+'b'+char(10)+'c'", false, "N'李'+char(10)+N'伟'"},
      {"Access", "1", "'a b c'", true, "'李 伟'"},
      {"DBF", "1", "'a b c'", true, "'李 伟'"},
  };
  for (const auto& c : cases) {
    TCreatorRun run(c.Dialect, "Insert", {"b"});
    run.Creator.SetSourceFieldTypes({ftString});
    TValue yes = Typed(TValueKind::Boolean, "true");
    yes.Boolean = true;
    EXPECT_EQ(run.TypedLiteral(yes), c.True) << c.Dialect;
    TValue no = Typed(TValueKind::Boolean, "false");
    EXPECT_EQ(run.TypedLiteral(no), std::string(c.True) == "TRUE" ? "FALSE" : "0") << c.Dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, "a\r\nb\nc")), c.Breaks) << c.Dialect;
    EXPECT_EQ((run.Creator.ValueLoss & vlLineBreaks) != 0, c.Lost) << c.Dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::Double, "-0.0")), "-0.0") << c.Dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::Integer, "9007199254740993")), "9007199254740993") << c.Dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, "李\n伟")), c.Wide) << c.Dialect;
    const bool wide = std::string(c.Dialect) == "SQL Server";
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, "Zoë")), wide ? "N'Zoë'" : "'Zoë'") << c.Dialect;
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, "plain")), "'plain'") << c.Dialect;
    EXPECT_EQ(run.Statement({"Zoë"}).find(wide ? "N'Zoë'" : "'Zoë'") != std::string::npos, true) << c.Dialect;
  }
}

// A key compared with null matches no row: such a record is refused, whether its key is a BSON null
// or missing (a typed null), or a text the rules of untyped sources read as null. A key that holds a
// value, an empty text too, is written; an insert takes a null key as any other null.
TEST(TSqlCreator, AnUpdateOrUpsertRefusesARecordWhoseKeyIsNull) {
  const std::string refusal =
      "The update key \"id\" of the record is null or missing, so no row can be found by it: the record is not "
      "written";
  for (const char* dialect : {"SQLite", "PostgreSQL", "MySQL", "Oracle", "SQL Server", "DB2", "Access", "DBF"}) {
    for (const char* mode : {"Update", "Upsert", "Insert", ""}) {
      const bool keyed = std::string(mode) == "Update" || std::string(mode) == "Upsert";
      if (std::string(mode) == "Upsert" && (std::string(dialect) == "Access" || std::string(dialect) == "DBF"))
        continue;
      TCreatorRun run(dialect, mode, {"v", "id"});
      run.Get();
      const TValue seven = Typed(TValueKind::Integer, "7");
      const struct {
        TValue Key;
        bool Null;
      } keys[] = {
          {Typed(TValueKind::Null, "null"), true},    {Typed(TValueKind::Text, " NULL "), true},
          {Typed(TValueKind::Integer, "0"), false},   {Typed(TValueKind::String, ""), false},
          {Typed(TValueKind::String, "null"), false},
      };
      for (const auto& k : keys) {
        run.Creator.ClearValues();
        run.Creator.FillTypedParam(0, seven);
        run.Creator.FillTypedParam(1, k.Key);
        const std::string where = std::string(dialect) + " " + mode + " " + *k.Key.Text;
        try {
          run.Creator.CheckKeyValue();
          EXPECT_FALSE(keyed && k.Null) << where << " was written";
        } catch (const Exception& e) {
          EXPECT_TRUE(keyed && k.Null) << where << ": " << e.what();
          EXPECT_EQ(std::string(e.what()), refusal) << where;
        }
      }
      // A key not among the columns (a MySQL upsert names none) leaves every record as it is.
      if (std::string(mode) == "Upsert" && std::string(dialect) == "MySQL") {
        TCreatorRun keyless(dialect, mode, {"v", "w"});
        keyless.Get();
        keyless.Creator.ClearValues();
        EXPECT_NO_THROW(keyless.Creator.CheckKeyValue()) << dialect;
      }
    }
  }
}

// An integral double keeps its point in every dialect, so that no database reads it as an integer; a
// double written with an exponent reads as one already; an integer stays as it is.
TEST(TSqlCreator, IntegralDoublesKeepTheirPoint) {
  const struct {
    TValueKind Kind;
    const char* Text;
    const char* Literal;
  } cases[] = {
      {TValueKind::Double, "2", "2.0"},
      {TValueKind::Double, "-3", "-3.0"},
      {TValueKind::Double, "0", "0.0"},
      {TValueKind::Double, "123456789012345", "123456789012345.0"},
      {TValueKind::Double, "1E15", "1E15"},
      {TValueKind::Double, "1E300", "1E300"},
      {TValueKind::Double, "1.5", "1.5"},
      {TValueKind::Integer, "3", "3"},
      {TValueKind::Integer, "-9223372036854775808", "-9223372036854775808"},
  };
  for (const char* dialect : {"SQLite", "PostgreSQL", "MySQL", "Oracle", "SQL Server", "DB2", "Access", "DBF"}) {
    TCreatorRun run(dialect, "Insert", {"v"});
    for (const auto& c : cases)
      EXPECT_EQ(run.TypedLiteral(Typed(c.Kind, c.Text)), c.Literal) << dialect << " " << c.Text;
  }
}

// Oracle keeps the milliseconds of a date in a timestamp; Access and DBF keep today's text and flag
// the value.
TEST(TSqlCreator, MillisecondsOfTypedDates) {
  const TSampleRows sample = {TStringList(std::vector<std::string>{"2024-05-06T07:08:09.123"})};
  TValue date = Typed(TValueKind::Date, "2024-05-06T07:08:09.123");
  ASSERT_TRUE(TryEncodeDateTime(2024, 5, 6, 7, 8, 9, 123, date.Number));
  {
    TCreatorRun run("Oracle", "Insert", {"d"}, sample);
    EXPECT_EQ(run.TypedLiteral(date), "to_timestamp('2024-05-06T07:08:09.123','YYYY-MM-DD\"T\"HH24:MI:SS.FF3')");
    EXPECT_EQ(run.Creator.ValueLoss, 0);
  }
  for (const char* dialect : {"Access", "DBF"}) {
    TCreatorRun run(dialect, "Insert", {"d"}, sample);
    run.TypedLiteral(date);
    EXPECT_EQ(run.Creator.ValueLoss, vlMilliseconds) << dialect;
    TValue whole = date;
    ASSERT_TRUE(TryEncodeDateTime(2024, 5, 6, 7, 8, 9, 0, whole.Number));
    run.TypedLiteral(whole);
    EXPECT_EQ(run.Creator.ValueLoss, 0) << dialect;
  }
}

}  // namespace lds

namespace lds {
namespace {

// What each dialect writes for a UTC date, U+0000 inside a text, a negative zero, NaN and the
// infinities: PostgreSQL a date literal with its zone (to_timestamp would read the session's local
// time) and typed literals of its doubles; U+0000 joined as a character where the texts hold it, left
// out and flagged where they cannot; NaN refused like the infinities where there is no literal.
TEST(TSqlCreator, DatesNulsAndSpecialDoublesInEachDialect) {
  const struct {
    const char* Dialect;
    const char* Date;  // 2021-03-28T02:30:00.250
    const char* Nul;   // the literal of "\0a\r\n\0b\0"
    bool NulLost;
    const char* NegativeZero;
    const char* NaN;  // "" where the record is refused, as with the infinities
    const char* Infinity;
  } cases[] = {
      {"SQLite", "'2021-03-28 02:30:00.250'", "''||char(0)||'a'||char(13)||char(10)||char(0)||'b'||char(0)||''", false,
       "-0.0", "", ""},
      {"PostgreSQL", "'2021-03-28 02:30:00.250+00'", "'a'||chr(13)||chr(10)||'b'", true, "'-0'::float8",
       "'NaN'::float8", "'Infinity'::float8"},
      {"MySQL", "str_to_date('2021-03-28T02:30:00.250','%Y-%m-%dT%H:%i:%s.%f')", "'\\0a\\r\\n\\0b\\0'", false, "-0.0",
       "", ""},
      {"Oracle", "to_timestamp('2021-03-28T02:30:00.250','YYYY-MM-DD\"T\"HH24:MI:SS.FF3')",
       "''||chr(0)||'a'||chr(13)||chr(10)||chr(0)||'b'||chr(0)||''", false, "-0.0", "", ""},
      {"DB2", "TIMESTAMP_FORMAT('2021-03-28 02:30:00.250','YYYY-MM-DD HH24:MI:SS.FF3')",
       "''||chr(0)||'a'||chr(13)||chr(10)||chr(0)||'b'||chr(0)||''", false, "-0.0", "", ""},
      {"SQL Server", "'2021-03-28T02:30:00.250'", "''+char(0)+'a'+char(13)+char(10)+char(0)+'b'+char(0)+''", false,
       "-0.0", "", ""},
      {"Access", "'2021-03-28 02:30:00'", "'a b'", true, "-0.0", "", ""},
      {"DBF", "'2021-03-28 02:30:00'", "'a b'", true, "-0.0", "", ""},
  };
  const TSampleRows sample = {TStringList(std::vector<std::string>{"2021-03-28T02:30:00.250"})};
  const TSampleRows nulls = {TStringList(std::vector<std::string>{"null"})};
  const TSampleRows texts = {TStringList(std::vector<std::string>{"n/a"})};
  for (const auto& c : cases) {
    TCreatorRun dates(c.Dialect, "Insert", {"d"}, sample);
    TValue date = Typed(TValueKind::Date, "2021-03-28T02:30:00.250");
    ASSERT_TRUE(TryEncodeDateTime(2021, 3, 28, 2, 30, 0, 250, date.Number));
    EXPECT_EQ(dates.TypedLiteral(date), c.Date) << c.Dialect;
    // A text in a date column stands for the whole date expression.
    EXPECT_EQ(dates.TypedLiteral(Typed(TValueKind::String, "n/a")), "'n/a'") << c.Dialect;
    EXPECT_EQ(dates.TypedLiteral(Typed(TValueKind::Integer, "42")), "42") << c.Dialect;
    // A date is the dialect's date whatever the sample held: nulls only, or texts.
    for (const TSampleRows* before : {&nulls, &texts}) {
      TCreatorRun later(c.Dialect, "Insert", {"d"}, *before);
      EXPECT_EQ(later.TypedLiteral(date), c.Date) << c.Dialect << " after " << (*before)[0][0];
    }

    TCreatorRun run(c.Dialect, "Insert", {"v"});
    EXPECT_EQ(run.TypedLiteral(Typed(TValueKind::String, std::string("\0a\r\n\0b\0", 7))), c.Nul) << c.Dialect;
    EXPECT_EQ((run.Creator.ValueLoss & vlControlCharacters) != 0, c.NulLost) << c.Dialect;
    TValue zero = Typed(TValueKind::Double, "-0.0");
    zero.Number = -0.0;
    EXPECT_EQ(run.TypedLiteral(zero), c.NegativeZero) << c.Dialect;
    const struct {
      double Value;
      const char* Text;
      std::string Literal;
    } specials[] = {
        {std::numeric_limits<double>::quiet_NaN(), "NAN", c.NaN},
        {std::numeric_limits<double>::infinity(), "INF", c.Infinity},
        {-std::numeric_limits<double>::infinity(), "-INF", *c.Infinity ? "'-" + std::string(c.Infinity + 1) : ""}};
    for (const auto& s : specials) {
      TValue v = Typed(TValueKind::Double, s.Text);
      v.Number = s.Value;
      if (!s.Literal.empty()) {
        EXPECT_EQ(run.TypedLiteral(v), s.Literal) << c.Dialect << " " << s.Text;
        continue;
      }
      try {
        run.TypedLiteral(v);
        ADD_FAILURE() << c.Dialect << " " << s.Text << " was written";
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + std::string(s.Text) + "' is not a valid floating point value")
            << c.Dialect;
      }
    }
  }
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// Dates at and beyond the years each dialect's dates hold (BSON dates reach far past both ends):
// PostgreSQL writes every date its timestamps hold (4714-11-24 BC to 294276), a year 0 or before as
// its BC year; SQLite's texts keep every date, a blank before the time; the others refuse the
// record of a date their dates cannot hold, naming the column and the date (Access begins with 100).
TEST(TSqlCreator, DatesAtAndBeyondTheYearsOfEachDialect) {
  const char* const dialects[] = {"SQLite", "PostgreSQL", "MySQL", "Oracle", "SQL Server", "DB2", "Access", "DBF"};
  const char* const spans[] = {"",
                               "4714-11-24 BC to 294276-12-31",
                               "0001-01-01 to 9999-12-31",
                               "0001-01-01 to 9999-12-31",
                               "0001-01-01 to 9999-12-31",
                               "0001-01-01 to 9999-12-31",
                               "0100-01-01 to 9999-12-31",
                               "0001-01-01 to 9999-12-31"};
  constexpr const char* R = nullptr;  // refused
  constexpr const char* W = "";       // written as the dialect writes its other dates
  const struct {
    int64_t Ms;
    const char* Text;
    const char* Literals[8];  // in the order of `dialects`
  } cases[] = {
      {-210866803200001, "-4713-11-23T23:59:59.999", {"'-4713-11-23 23:59:59.999'", R, R, R, R, R, R, R}},
      {-210866803200000,
       "-4713-11-24T00:00:00.000",
       {"'-4713-11-24 00:00:00.000'", "'4714-11-24 00:00:00.000+00 BC'", R, R, R, R, R, R}},
      {-63517780800000,
       "-043-03-15T12:00:00.000",
       {"'-043-03-15 12:00:00.000'", "'0044-03-15 12:00:00.000+00 BC'", R, R, R, R, R, R}},
      {-62135596800001,
       "0000-12-31T23:59:59.999",
       {"'0000-12-31 23:59:59.999'", "'0001-12-31 23:59:59.999+00 BC'", R, R, R, R, R, R}},
      {-62135596800000,
       "0001-01-01T00:00:00.000",
       {"'0001-01-01 00:00:00.000'", "'0001-01-01 00:00:00.000+00'", W, W, W, W, R, W}},
      {-59011459200001,
       "0099-12-31T23:59:59.999",
       {"'0099-12-31 23:59:59.999'", "'0099-12-31 23:59:59.999+00'", W, W, W, W, R, W}},
      {-59011459200000,
       "0100-01-01T00:00:00.000",
       {"'0100-01-01 00:00:00.000'", "'0100-01-01 00:00:00.000+00'", W, W, W, W, W, W}},
      {253402300799999,
       "9999-12-31T23:59:59.999",
       {"'9999-12-31 23:59:59.999'", "'9999-12-31 23:59:59.999+00'", W, W, W, W, W, W}},
      {253402300800000,
       "10000-01-01T00:00:00.000",
       {"'10000-01-01 00:00:00.000'", "'10000-01-01 00:00:00.000+00'", R, R, R, R, R, R}},
      {9224317929600000,
       "294276-12-31T00:00:00.000",
       {"'294276-12-31 00:00:00.000'", "'294276-12-31 00:00:00.000+00'", R, R, R, R, R, R}},
      {9224318016000000, "294277-01-01T00:00:00.000", {"'294277-01-01 00:00:00.000'", R, R, R, R, R, R, R}},
  };
  const TSampleRows sample = {TStringList(std::vector<std::string>{"2021-03-28T02:30:00.250"})};
  const TSampleRows nulls = {TStringList(std::vector<std::string>{"null"})};
  for (size_t d = 0; d < std::size(dialects); ++d) {
    // In a date column, and in a column whose sample held nulls only.
    for (const TSampleRows* before : {&sample, &nulls}) {
      TCreatorRun run(dialects[d], "Insert", {"d"}, *before);
      for (const auto& c : cases) {
        TValue date = Typed(TValueKind::Date, "");
        date.Number = UnixMsToDateTime(c.Ms);
        std::string text;
        AppendIsoDateText(text, date.Number);
        ASSERT_EQ(text, c.Text);
        date.Text = &text;
        const std::string where = std::string(dialects[d]) + " " + c.Text + " after " + (*before)[0][0];
        const char* want = c.Literals[d];
        try {
          const std::string literal = run.TypedLiteral(date);
          ASSERT_NE(want, nullptr) << where << " was written: " << literal;
          if (*want)
            EXPECT_EQ(literal, want) << where;
          else
            EXPECT_NE(literal.find(std::string(c.Text, 10)), std::string::npos) << where << ": " << literal;
        } catch (const Exception& e) {
          ASSERT_EQ(want, nullptr) << where << ": " << e.what();
          EXPECT_EQ(std::string(e.what()), std::string("The date ") + c.Text +
                                               " of the column \"d\" is outside the dates " + dialects[d] + " holds (" +
                                               spans[d] + "): the record is not written")
              << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lds
