// Dialect helpers: quoting, escaping and statements of the eight dialects.
#include <gtest/gtest.h>

#include "core/SysUtils.h"
#include "engine/UTableStruct.h"
#include "engine/outputs/UDBHelper.h"

namespace lds {
namespace {

// Registers the dialect classes on each call, so a test also works when it is run alone. Since the
// tests call this many times, registration has to bear being repeated.
std::unique_ptr<TDBHelper> Helper(const std::string& dialect) {
  RegisterDialectClasses();
  return TDBObjectFactory::CreateDBHelper(dialect);
}

TEST(TDBHelper, IsCreatedByTheDialectNameOfTheFormatPage) {
  const std::pair<const char*, const char*> cases[] = {{"Access", "TAccessDBHelper"},
                                                       {"DB2", "TDB2DBHelper"},
                                                       {"DBF", "TDBFDBHelper"},
                                                       {"MySQL", "TMysqlDBHelper"},
                                                       {"Oracle", "TOracleDBHelper"},
                                                       {"PostgreSQL", "TPostgresDBHelper"},
                                                       {"SQL Server", "TMsSqlDBHelper"},
                                                       {"SQLite", "TSqliteDBHelper"},
                                                       // Letter case is the user's.
                                                       {"oracle", "TOracleDBHelper"},
                                                       {"db2", "TDB2DBHelper"},
                                                       {"ACCESS", "TAccessDBHelper"}};
  // Names the class actually built for each dialect name, so a helper registered under the wrong
  // name shows up here.
  for (const auto& [name, cls] : cases) EXPECT_STREQ(Helper(name)->ClassName(), cls) << name;
  // An empty dialect and an unknown one have different messages: the first says that none was
  // given, the second quotes the name. Both list the accepted names, so adding a dialect means
  // changing both texts.
  try {
    Helper("");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "The session names no SQL dialect (DestDBType): it is one of Access, DB2, DBF, MySQL, Oracle, "
                 "PostgreSQL, SQL Server, SQLite");
  }
  try {
    Helper("Paradox");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "The SQL dialect \"Paradox\" is not known (DestDBType): it is one of Access, DB2, DBF, MySQL, Oracle, "
                 "PostgreSQL, SQL Server, SQLite");
  }
}

// Where no engine runs here, names are made as each dialect's documentation says: SQL Server's
// sysname of 128 UTF-16 units, Access's 64 characters without a leading blank, control character,
// ".", "!", "`" or brackets, dBASE's 10 characters, Oracle's and DB2's 128 bytes (and no double
// quote in Oracle's); every dialect refuses U+0000. Case folding is Unicode's where the dialect
// ignores letter case, and exact where its quoted names keep it.
TEST(TDBHelper, FitsNamesToEachDialectsLimitsAndComparesThemAsItsEngine) {
  // Both strings sit exactly at a limit. Each of the 64 letters in e64 takes two bytes in UTF-8,
  // so Access keeping them whole shows that its limit counts characters and not bytes.
  const std::string u128(128, 'u'), e64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\u00e9";
    return s;
  }();
  const struct {
    const char* dialect;
    // The suffix has to survive the cut, so the name gives way to it: for DBF's 10 characters
    // "customer_name" with "_2" is cut to "customer" and becomes "customer_2". Refused characters
    // turn into "_" one for one, while Access's leading blanks are dropped. Names with a zero byte
    // are built with an explicit length, as a plain literal would end there.
    std::string name, suffix, fitted;
  } fits[] = {
      {"SQL Server", u128 + "v", "", u128},
      {"SQL Server", std::string(127, 'u') + "\U0001F600", "", std::string(127, 'u')},  // a pair is two units
      {"SQL Server", u128, "_2", std::string(126, 'u') + "_2"},
      {"SQL Server", "a\tb ", "", "a\tb "},
      {"Access", "  a.b!c`d[e]f\x01", "", "a_b_c_d_e_f_"},
      {"Access", e64 + "x", "", e64},
      {"DBF", "customer_name", "", "customer_n"},
      {"DBF", "customer_name", "_2", "customer_2"},
      {"Oracle", "say \"hi\"", "", "say _hi_"},
      {"Oracle", u128 + "\u00e9", "", u128},
      {"Oracle", std::string(127, 'u') + "\u00e9", "", std::string(127, 'u')},  // never half a letter
      {"DB2", u128 + "v", "", u128},
      {"DB2", std::string("a\0b", 3), "", "a_b"},
      {"SQLite", std::string("a\0b ", 4), "", "a_b "},
      {"SQLite", std::string(300, 's'), "", std::string(300, 's')},
      {"MySQL", "   ", "", "_"},
  };
  // A name within its limit comes back unchanged, as SQLite's 300 letters do. A name of blanks
  // alone becomes "_" in MySQL, so the result is not blank.
  for (const auto& f : fits) EXPECT_EQ(Helper(f.dialect)->FitName(f.name, f.suffix), f.fitted) << f.dialect;
  const struct {
    const char* dialect;
    const char *a, *b;
    // Whether the engine would take both names for one column. SQLite folds ASCII letters only:
    // "Name" equals "nAME", but the two forms of A umlaut differ. SQL Server and MySQL disagree on
    // U+10A0 and U+2D00, so one folding table cannot serve both.
    bool same;
  } keys[] = {
      {"SQL Server", "Stra\u00dfe", "STRA\u00dfE", true},
      {"SQL Server", "\u0531", "\u0561", true},
      {"SQL Server", "\u10a0", "\u2d00", true},
      {"SQL Server", "e", "\u00e9", false},
      {"Access", "\u00c4", "\u00e4", true},
      {"DBF", "NAME", "name", true},
      {"Oracle", "Name", "name", false},
      {"DB2", "\u00c4", "\u00e4", false},
      {"SQLite", "\u00c4", "\u00e4", false},
      {"SQLite", "Name", "nAME", true},
      {"MySQL", "\u10a0", "\u2d00", false},
      {"MySQL", "\u0130", "i", true},
  };
  for (const auto& k : keys) {
    const auto h = Helper(k.dialect);
    // Compares the keys with each other and not with a literal; their text is free to change as
    // long as equal names give equal keys.
    EXPECT_EQ(h->ColumnNameKey(k.a) == h->ColumnNameKey(k.b), k.same) << k.dialect << " " << k.a << " " << k.b;
  }
}

// A closing quote inside a name is doubled, so the name cannot end early: in the Access case "a];
// drop" becomes "[a]]; drop" and the whole text remains one name. SQLite uses brackets until the
// name itself has a "]", then changes to double quotes. DBF leaves a plain name bare and quotes
// one with a blank or a leading digit.
TEST(TDBHelper, QuotesEveryNameWithItsClosingQuoteDoubled) {
  const struct {
    const char* Dialect;
    const char* Name;
    const char* Quoted;
  } cases[] = {
      {"SQL Server", "id", "[id]"},
      {"SQL Server", "a]b", "[a]]b]"},
      {"SQL Server", "[x]", "[[x]]]"},  // an opening quote is no sign of a quoted name
      {"Access", "a]; drop table t; --", "[a]]; drop table t; --]"},
      {"MySQL", "a`b", "`a``b`"},
      {"PostgreSQL", "a\"b", "\"a\"\"b\""},
      {"Oracle", "\"x", "\"\"\"x\""},
      {"DB2", "Mixed Case", "\"Mixed Case\""},
      {"SQLite", "a b", "[a b]"},
      {"SQLite", "a]b\"", "\"a]b\"\"\""},
      {"DBF", "plain_1", "plain_1"},
      {"DBF", "two words", "\"two words\""},
      {"DBF", "1st", "\"1st\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Helper(c.Dialect)->QuoteName(c.Name), c.Quoted) << c.Dialect;
}

// The input is a, backslash, quote, b. MySQL puts a backslash before both special characters; the
// other seven double the quote and leave the backslash alone, since doubling it there would change
// the stored text.
TEST(TDBHelper, EscapesTextForItsDialect) {
  EXPECT_EQ(Helper("MySQL")->EscapeString("a\\'b"), "a\\\\\\'b");
  for (const char* d : {"Access", "DB2", "DBF", "Oracle", "PostgreSQL", "SQL Server", "SQLite"})
    EXPECT_EQ(Helper(d)->EscapeString("a\\'b"), "a\\''b") << d;
}

// Both parts are trimmed before quoting. A schema of blanks counts as none, and its dot goes with
// it.
TEST(TDBHelper, LeavesABlankSchemaOut) {
  auto h = Helper("PostgreSQL");
  EXPECT_EQ(h->GetFullTableName("   ", " t "), "\"t\"");
  EXPECT_EQ(h->GetFullTableName(" s ", "t"), "\"s\".\"t\"");
}

TEST(TDBHelper, WritesTheUpsertOfEachDialect) {
  // The two lists run in parallel: the token at an index is the value of the column at the same
  // index. The key is given by column name, and its token is found through that position.
  TStringList tokens({":p_id_0", ":p_name_0"}), columns({"id", "name"});
  // This dialect's update branch also sets the key column to its own value; the other statements
  // below leave the key out of the update list.
  EXPECT_EQ(Helper("SQL Server")->GetUpsertSql("", "items", tokens, columns, "id"),
            "if not exists (select 1 from [items] where [id]=:p_id_0)\r\n"
            "\tinsert into [items] ([id],[name]) values (:p_id_0,:p_name_0)\r\n"
            "else\r\n"
            "\tupdate [items] set [id]=:p_id_0,[name]=:p_name_0 where [id]=:p_id_0");
  // Reverses both lists together so that the pairs still match, which puts the key last. A
  // separator written after each column before the key is skipped would then leave a stray comma.
  TStringList reversedTokens({":p_name_0", ":p_id_0"}), reversed({"name", "id"});
  // SQLite updates the row of the key in place, every column but the key from the row it would insert.
  EXPECT_EQ(Helper("SQLite")->GetUpsertSql("", "items", tokens, columns, "id"),
            "INSERT INTO [items] ([id],[name])\r\nVALUES (:p_id_0,:p_name_0)\r\n"
            "ON CONFLICT ([id]) DO UPDATE SET [name]=excluded.[name]");
  // A key in another letter case names the one column of that name, as the column is named.
  EXPECT_EQ(Helper("SQLite")->GetUpsertSql("", "items", reversedTokens, reversed, "ID"),
            "INSERT INTO [items] ([name],[id])\r\nVALUES (:p_name_0,:p_id_0)\r\n"
            "ON CONFLICT ([id]) DO UPDATE SET [name]=excluded.[name]");
  // "code" matches no column in any letter case, so no statement can be built.
  EXPECT_THROW(Helper("SQLite")->GetUpsertSql("", "items", tokens, columns, "code"), Exception);
  // The key as the last column: no trailing ",".
  EXPECT_EQ(
      Helper("MySQL")->GetUpsertSql("", "items", reversedTokens, reversed, "id"),
      "INSERT INTO `items` (`name`,`id`)\r\nVALUES (:p_name_0,:p_id_0)\r\nON DUPLICATE KEY UPDATE `name`=:p_name_0");
  EXPECT_EQ(Helper("Oracle")->GetUpsertSql("", "items", reversedTokens, reversed, "id"),
            "MERGE INTO \"items\" USING dual ON (\"id\"=:p_id_0)\r\nWHEN MATCHED THEN UPDATE SET \"name\"=:p_name_0\r\n"
            "WHEN NOT MATCHED THEN INSERT (\"name\",\"id\")\r\nVALUES (:p_name_0,:p_id_0)");
  // The update runs first and returns the rows it changed; the insert selects its values only if
  // there were none. The key "ID" is written as "id", the column's own spelling.
  EXPECT_EQ(Helper("PostgreSQL")->GetUpsertSql("", "items", tokens, columns, "ID"),
            "WITH upsert AS (UPDATE \"items\" SET \"name\"=:p_name_0 WHERE \"id\"=:p_id_0 RETURNING *)\r\n"
            "INSERT INTO \"items\" (\"id\",\"name\") SELECT :p_id_0,:p_name_0 WHERE NOT EXISTS (SELECT * FROM upsert)");
  // Columns that differ from the key in letter case alone: the one of exactly its name, else none.
  TStringList twinTokens({":p_id_0", ":p_ID_1", ":p_name_0"}), twins({"id", "ID", "name"});
  // "ID" matches the second column exactly, so its token :p_ID_1 goes into the condition. The
  // column "id" is then ordinary and appears in the update list.
  EXPECT_EQ(Helper("Oracle")->GetUpsertSql("", "items", twinTokens, twins, "ID"),
            "MERGE INTO \"items\" USING dual ON (\"ID\"=:p_ID_1)\r\nWHEN MATCHED THEN UPDATE SET "
            "\"id\"=:p_id_0,\"name\"=:p_name_0\r\nWHEN NOT MATCHED THEN INSERT (\"id\",\"ID\",\"name\")\r\n"
            "VALUES (:p_id_0,:p_ID_1,:p_name_0)");
  try {
    // "Id" matches neither twin exactly and both when letter case is ignored. Picking one could
    // update the wrong rows, so the call has to fail and list the candidates.
    Helper("DB2")->GetUpsertSql("", "items", twinTokens, twins, "Id");
    ADD_FAILURE() << "a key of two columns in other letter cases was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "The update key \"Id\" names no column exactly, and several in other letter cases (\"id\", \"ID\"): "
              "write the key as its column is named");
  }
  // These two dialects refuse an upsert even with a key that names a column.
  for (const char* d : {"Access", "DBF"})
    EXPECT_THROW(Helper(d)->GetUpsertSql("", "t", tokens, columns, "id"), Exception);
}

// The two answers go together: a dialect that needs a function names one, and one that does not
// returns an empty string.
TEST(TDBHelper, AnswersTheDateQuestionsOfEachDialect) {
  const struct {
    const char* Dialect;
    bool Need;
    const char* Function;
  } cases[] = {{"Access", false, ""},       {"DB2", true, "TIMESTAMP_FORMAT"},
               {"DBF", false, ""},          {"MySQL", true, "str_to_date"},
               {"Oracle", true, "to_date"}, {"PostgreSQL", true, "to_timestamp"},
               {"SQL Server", false, ""},   {"SQLite", false, ""}};
  for (const auto& c : cases) {
    auto h = Helper(c.Dialect);
    EXPECT_EQ(h->NeedStringToDateFunction(), c.Need) << c.Dialect;
    EXPECT_EQ(h->GetStringToDateFunction(ftDateTime), c.Function) << c.Dialect;
  }
  auto oracle = Helper("Oracle");
  EXPECT_EQ(oracle->GetCurrentDateText(), "sysdate");
  // Oracle's function depends on the field type: to_date for a date and time, a timestamp function
  // with or without the zone, and none for a string.
  EXPECT_EQ(oracle->GetStringToDateFunction(ftTimeStamp), "to_timestamp");
  EXPECT_EQ(oracle->GetStringToDateFunction(ftTimeStampOffset), "to_timestamp_tz");
  EXPECT_EQ(oracle->GetStringToDateFunction(ftString), "");
}

}  // namespace
}  // namespace lds
