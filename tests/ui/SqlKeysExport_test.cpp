// Update and upsert scripts exported from the command line against lds-test-mongod: a record whose
// key is null or missing cannot be addressed by it and goes to the rejected-rows file, PostgreSQL
// loads each script twice without a duplicate (tests/ui/data/sql_keys.py); a session without a key,
// or whose only column is its key, is refused before the logon.
#include <gtest/gtest.h>

#include <filesystem>

#include "MongoTestUtil.h"
#include "RunFixture.h"
#include "core/StringList.h"

using namespace lds;
using namespace lds::test;

namespace {

const std::string kJudge = std::string(LDS_TEST_DATA_DIR) + "/sql_keys.py";

class TSqlKeysExportTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    std::filesystem::create_directories(Path("data/keys"));
    WriteLines(Path("data/keys/only_codes.json"), {R"({"_id": 1, "code": 1})", R"({"_id": 2, "code": 2})"});
    ServeDataSet({kJudge, "data"});
  }

  // Runs a .uld of the collection with the SQL lines given (its log beside it); the exit status,
  // stderr in Err.
  int Export(const std::string& name, const std::string& collection, const std::vector<std::string>& sql) {
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Sql",
                                      "SourceCollection=" + collection,
                                      "Encoding=UTF-8",
                                      "DestFile=" + Path(name + ".sql"),
                                      "DestTable=t"};
    lines.insert(lines.end(), sql.begin(), sql.end());
    return RunSession(Session(name + ".uld", lines), "keys");
  }
};

}  // namespace

// _id 2 holds its key as null and _id 3 lacks it: in every dialect and both modes neither is written
// (no "=null" that matches no row, no upsert that inserts it on every run, no "is null" that would
// update every row whose key is null); both go to the rejected-rows file, which the run names, the
// log says why, and the run ends partly done. The other three records are written. PostgreSQL loads
// its scripts twice into a table without a key constraint: the rows are updated once, none doubled.
TEST_F(TSqlKeysExportTest, ARecordWhoseKeyIsNullOrMissingIsRejected) {
  const struct {
    const char* Dialect;
    const char* Mode;
  } cases[] = {
      {"PostgreSQL", "Update"}, {"PostgreSQL", "Upsert"}, {"SQL Server", "Update"}, {"SQL Server", "Upsert"},
      {"Oracle", "Update"},     {"Oracle", "Upsert"},     {"DB2", "Update"},        {"DB2", "Upsert"},
      {"MySQL", "Update"},      {"MySQL", "Upsert"},      {"SQLite", "Update"},     {"SQLite", "Upsert"},
      {"Access", "Update"},     {"DBF", "Update"},
  };
  const std::string reason =
      "The update key \"code\" of the record is null or missing, so no row can be found by it: the record is not "
      "written";
  std::vector<std::string> judged;
  int n = 0;
  for (const auto& c : cases) {
    const std::string where = std::string(c.Dialect) + " " + c.Mode;
    const std::string name = "keys" + std::to_string(++n);
    EXPECT_EQ(Export(name, "codes",
                     {"DestDBType=" + std::string(c.Dialect), "DestMode=" + std::string(c.Mode), "DestUpdateKey=code"}),
              1)
        << where << ": " << Err;
    const std::string script = ReadText(Path(name + ".sql"));
    size_t statements = 0;
    for (size_t at = script.find(";\r\n"); at != std::string::npos; at = script.find(";\r\n", at + 1)) ++statements;
    EXPECT_EQ(statements, 3u) << where << ":\n" << script;
    for (const char* lost : {"null key", "missing key", "=null", "= null", "is null"})
      EXPECT_EQ(script.find(lost), std::string::npos) << where << " holds " << lost << ":\n" << script;
    EXPECT_NE(Err.find("3 records written, 2 rows could not be converted"), std::string::npos) << where << ": " << Err;
    // stderr says why, as the log does, after the record's place.
    const size_t said = Err.find("could not be converted; the first: Write Data Error, at: ");
    EXPECT_NE(said, std::string::npos) << where << ": " << Err;
    EXPECT_EQ(Err.find("Row 2 (" + reason + ")\n", said), Err.find('\n', said) - reason.size() - 8)
        << where << ": " << Err;
    const std::vector<std::string> bad = BadFilesNamed(Err);
    ASSERT_EQ(bad.size(), 1u) << where << ": " << Err;
    EXPECT_EQ(RejectedRecords(bad[0]), "null,null key;missing key,null") << where;
    std::filesystem::remove(bad[0]);
    const std::string log = ReadText(Path(name + ".uld.log"));
    EXPECT_NE(log.find(reason), std::string::npos) << where << ": " << log;
    if (std::string(c.Dialect) == "PostgreSQL") judged.push_back(Path(name + ".sql") + "|" + c.Mode);
  }
  std::vector<std::string> args = {kJudge, "judge", "postgres"};
  args.insert(args.end(), judged.begin(), judged.end());
  std::string out;
  EXPECT_EQ(RunPython(args, out), 0) << out;
}

// The rejected-rows file is written in the session's encoding; ANSI, which cannot hold every
// character of a refused record, gives UTF-8 with a byte-order mark. Its first bytes, and python's
// csv reading it in that encoding.
TEST_F(TSqlKeysExportTest, TheRejectedRowsFileIsInTheSessionsEncoding) {
  const struct {
    const char* Encoding;
    std::string Start;  ///< the file's first bytes
    const char* Codec;  ///< python's name of it
  } cases[] = {
      {"UTF-8", "\"", "utf-8"},
      {"UTF-8 + BOM", "\xEF\xBB\xBF\"", "utf-8"},
      {"ANSI", "\xEF\xBB\xBF\"", "utf-8"},
      {"Unicode", std::string("\xFF\xFE\"\0", 4), "utf-16-le"},
      {"Unicode Big Endian", std::string("\xFE\xFF\0\"", 4), "utf-16-be"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "encoded" + std::to_string(++n);
    std::vector<std::string> lines = {"ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Sql",
                                      "SourceCollection=codes",
                                      "Encoding=" + std::string(c.Encoding),
                                      "DestFile=" + Path(name + ".sql"),
                                      "DestTable=t",
                                      "DestDBType=PostgreSQL",
                                      "DestMode=Update",
                                      "DestUpdateKey=code"};
    EXPECT_EQ(RunSession(Session(name + ".uld", lines), "keys"), 1) << c.Encoding << ": " << Err;
    const std::vector<std::string> bad = BadFilesNamed(Err);
    ASSERT_EQ(bad.size(), 1u) << c.Encoding << ": " << Err;
    const std::string bytes = ReadText(bad[0]);
    EXPECT_EQ(bytes.substr(0, c.Start.size()), c.Start) << c.Encoding;
    std::string out;
    EXPECT_EQ(RunPython({"-c",
                         "import csv,sys; t=open(sys.argv[1],'rb').read().decode(sys.argv[2]).lstrip('\\ufeff'); "
                         "print(';'.join(','.join(sorted(r)) for r in csv.reader(t.splitlines())))",
                         bad[0], c.Codec},
                        out),
              0)
        << out;
    EXPECT_EQ(out, "null,null key;missing key,null\n") << c.Encoding;
    std::filesystem::remove(bad[0]);
  }
}

// The key is its column's name in the file. "DestUpdateKey=CODE" names the column "code", and every
// statement writes it as the column is named, so PostgreSQL (to which "CODE" is another column) loads
// each script twice, stopping at the first error, without a duplicate. A field renamed in "Fields" is
// keyed by its new name: "k" renamed "code" by "code" (or "CODE"), while "k" names no column and the
// item fails unwritten.
TEST_F(TSqlKeysExportTest, TheKeyNamesItsColumnByItsNameInTheFile) {
  // The renamed collection's columns in the file's order, from the statement of a plain insert.
  ASSERT_EQ(Export("order", "renamed", {"DestDBType=PostgreSQL", "DestMode=Insert"}), 0) << Err;
  const std::string insert = ReadText(Path("order.sql"));
  const size_t open = insert.find(" (\""), close = insert.find(')', open);
  ASSERT_NE(close, std::string::npos) << insert;
  std::string fields;
  TStringList names;
  names.SetCommaText(insert.substr(open + 2, close - open - 2));  // the quotes taken off
  ASSERT_EQ(names.Count(), 2) << insert;
  for (const std::string& name : names) {
    fields += (fields.empty() ? "Fields=" : "|") + std::string(name == "k" ? "code" : name) + "#" + name + "##";
  }
  const struct {
    const char* Name;
    const char* Collection;
    const char* Mode;
    const char* Key;
    bool Renamed;
  } cases[] = {
      {"upper_update", "codes", "Update", "CODE", false},    {"upper_upsert", "codes", "Upsert", "CODE", false},
      {"mixed_upsert", "codes", "Upsert", "Code", false},    {"renamed_update", "renamed", "Update", "code", true},
      {"renamed_upsert", "renamed", "Upsert", "CODE", true}, {"source_name", "renamed", "Upsert", "k", true},
  };
  std::vector<std::string> judged;
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"DestDBType=PostgreSQL", "DestMode=" + std::string(c.Mode),
                                      "DestUpdateKey=" + std::string(c.Key)};
    if (c.Renamed) lines.push_back(fields);
    EXPECT_EQ(Export(c.Name, c.Collection, lines), 1) << c.Name << ": " << Err;
    const std::string script = Path(std::string(c.Name) + ".sql");
    if (std::string(c.Key) == "k") {
      EXPECT_NE(Err.find("lodestrand: Update key column not found among the columns: \"k\""), std::string::npos)
          << c.Name << ": " << Err;
      EXPECT_FALSE(std::filesystem::exists(script)) << c.Name;
      continue;
    }
    const std::string text = ReadText(script);
    EXPECT_NE(text.find("\"code\"=1"), std::string::npos) << c.Name << ":\n" << text;
    for (const char* other : {"\"CODE\"", "\"Code\"", "\"k\""})
      EXPECT_EQ(text.find(other), std::string::npos) << c.Name << " writes " << other << ":\n" << text;
    judged.push_back(script + "|" + c.Mode);
    for (const std::string& bad : BadFilesNamed(Err)) std::filesystem::remove(bad);
  }
  std::vector<std::string> args = {kJudge, "judge", "postgres"};
  args.insert(args.end(), judged.begin(), judged.end());
  std::string out;
  EXPECT_EQ(RunPython(args, out), 0) << out;
}

// An update or upsert without its key, or whose "Fields" list only the key (in any letter case), is
// refused before the logon, naming the key and the session file: exit 1, nothing written. Without a
// field list the columns are the source's, known after the logon: a collection of the key alone
// fails its item there, naming the key, and writes nothing either. A key that is no column keeps its
// own refusal.
TEST_F(TSqlKeysExportTest, AnUpdateWithoutAKeyOrOfTheKeyAloneIsRefused) {
  const struct {
    const char* Name;
    const char* Collection;
    std::vector<std::string> Lines;
    std::string Said;  ///< on stderr and in the log, after "The session file "<file>" has "
  } cases[] = {
      {"no_key_update",
       "codes",
       {"DestDBType=PostgreSQL", "DestMode=Update"},
       "no \"DestUpdateKey\" (with \"DestMode=Update\" it names the column whose value finds each row); the run "
       "does not start"},
      {"empty_key_upsert",
       "codes",
       {"DestDBType=SQLite", "DestMode=upsert", "DestUpdateKey="},
       "no \"DestUpdateKey\" (with \"DestMode=upsert\" it names the column whose value finds each row); the run "
       "does not start"},
      {"key_alone_update",
       "codes",
       {"DestDBType=MySQL", "DestMode=Update", "DestUpdateKey=code", "Fields=code###"},
       "\"DestUpdateKey=code\": with \"DestMode=Update\" the key is the only column that \"Fields\" lists, and an "
       "update sets at least one column beside its key; the run does not start"},
      {"key_alone_upsert",
       "codes",
       {"DestDBType=PostgreSQL", "DestMode=Upsert", "DestUpdateKey=CODE", "Fields=code###"},
       "\"DestUpdateKey=CODE\": with \"DestMode=Upsert\" the key is the only column that \"Fields\" lists, and an "
       "upsert sets at least one column beside its key; the run does not start"},
      {"source_key_alone", "only_codes", {"DestDBType=PostgreSQL", "DestMode=Upsert", "DestUpdateKey=code"}, ""},
      {"not_a_column", "codes", {"DestDBType=PostgreSQL", "DestMode=Update", "DestUpdateKey=nope"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Export(c.Name, c.Collection, c.Lines), 1) << c.Name << ": " << Err;
    EXPECT_FALSE(std::filesystem::exists(Path(std::string(c.Name) + ".sql"))) << c.Name;
    const std::string log = ReadText(Path(std::string(c.Name) + ".uld.log"));
    std::string said = c.Said.empty() ? std::string()
                                      : "The session file \"" + Path(std::string(c.Name) + ".uld") + "\" has " + c.Said;
    if (std::string(c.Name) == "source_key_alone")
      said = "The update key \"code\" is the only column: an upsert sets at least one column beside its key";
    if (std::string(c.Name) == "not_a_column") said = "Update key column not found among the columns: \"nope\"";
    EXPECT_NE(Err.find("lodestrand: " + said), std::string::npos) << c.Name << ": " << Err;
    EXPECT_NE(log.find(said), std::string::npos) << c.Name << ": " << log;
  }
}
