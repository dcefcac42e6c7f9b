// Mistakes of a hand-written session, run as real processes of the program against lds-test-mongod:
// what is refused before the logon (the destination untouched), what is warned about on stderr and
// in the log while the run goes on, and an Excel append under a header a person edited.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "MongoTestUtil.h"
#include "ShellTestSupport.h"
#include "TempHome.h"
#include "core/UFileUtils.h"

using namespace lds;
using namespace lds::test;

namespace {

// Stands at the destination before each run of the mistakes test, so one comparison tells the two
// outcomes apart: after a refusal the file must still equal it, and after a run that went on it
// must not.
const char kPrevious[] = "previous content\n";
// The same script is used at both ends of the append test: "make" builds the workbooks before the
// runs, and "rows" prints a workbook's cells as text after an append.
const std::string kAppendHeaders = std::string(LDS_TEST_DATA_DIR) + "/append_headers.py";

// Gives each test a temporary folder in which its sessions, logs, destinations and workbooks lie
// side by side. The tests tell their cases apart by file name alone, so case names must stay
// unique within a test.
class TSessionMistakesTest : public ::testing::Test {
protected:
  // The folder is named after the running test, which ties what is left in it to that test.
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // The log's path is derived from the session's path, and the tests read it back as session +
  // ".log", so the two must change together. The server's address, port and database are given
  // here as arguments, which lets the session files hold only the keys under test.
  std::vector<std::string> Args(const std::string& session, int port) const {
    return {"session=" + session, "logfile=" + session + ".log", "Host=127.0.0.1", "Port=" + std::to_string(port),
            "Database=shop"};
  }
  // Empty until SetUp has run, so Path must not be used before that, for example from a
  // constructor.
  std::string Folder;
};

// {_id, name, qty} for 1..3.
const char kDocs[] =
    "{\"_id\": 1, \"name\": \"n1\", \"qty\": 1}\n"
    "{\"_id\": 2, \"name\": \"n2\", \"qty\": 2}\n"
    "{\"_id\": 3, \"name\": \"n3\", \"qty\": 3}\n";

}  // namespace

// Each case assembles a session from its table entry, puts a previous file at the destination,
// runs the program, and then checks the exit status, stderr, the log and the destination in turn.
// A new mistake is added as a table entry; the loop below needs a change only when a session has
// to be assembled in a new way.
TEST_F(TSessionMistakesTest, MistakesAreRefusedBeforeTheLogonOrWarnedAbout) {
  TTestServer server({"--data", MakeDataDir({{"shop/docs", kDocs}})});
  // The delimiter and the header are left out on purpose, so that a case can show what their
  // absence does. The quote is what makes a delimiter visible in the file: two neighbouring text
  // values meet as "," when there is one and as "" when there is none.
  const std::vector<std::string> head = {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                         "SourceCollection=docs", "Encoding=UTF-8", "DestQuotedBy=\""};
  // Longer than the 307200 characters that the expected message names as the most a session value
  // holds. The key it is used under is also unknown to the program, so that one case expects two
  // messages.
  const std::string longComment = std::string(400000, 'c');
  // A std::string rather than a literal, so that the table can join a dialect's name to it with a
  // plus sign.
  const std::string sql = "DestDBType=";
  // 250 levels each: the document and 249 arrays, and 250 documents one inside the next.
  const std::string deep = "db.docs.find({a: " + std::string(249, '[') + std::string(249, ']') + "})";
  // The expected position counts from 1. Here db.docs.find( takes 13 characters and each level 4,
  // so the 197th opening brace, the first beyond the limit of 196, stands at 13 + 196 * 4 + 1 =
  // 798. In the array query above, 17 characters come before the first bracket and the document is
  // itself a level, so the 196th bracket is level 197, at 17 + 196 = 213.
  std::string deepObjects = "db.docs.find(";
  for (int i = 0; i < 250; ++i) deepObjects += "{a: ";
  deepObjects += "1" + std::string(250, '}') + ")";
  // 21 characters before the run of letters, 400000 letters and 3 after them make 400024. The case
  // that uses this takes the number from size(), so the length can change as long as it stays
  // above 307200.
  const std::string longQuery = "db.docs.find({name: \"" + std::string(400000, 'a') + "\"})";
  // The table fills these fields by position, so their order is part of every entry. A case that
  // needs a late field must spell out those before it: the Sql and Excel cases write false, false
  // and {} only to reach destType.
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // after the [Export] line and `head`; "DestFile=" is added
    // The expected exit status, which also picks the checks on the destination: any value but 0
    // means that the previous file must be untouched.
    int status;
    std::vector<std::string> said;         // on stderr and in the log; "@" stands for "The session file "..." has "
    std::string fileHas, fileLacks;        // in the written file; a refused run leaves the previous one
    // Together with noExport this changes only the extension of the session file, which is how
    // keys of a collection session come to stand in a .ulq.
    bool query = false;                    // a .ulq of `lines` alone
    // Such a case gets no header, no common keys and no "DestFile=" from the loop. If it is to
    // write a file, its own lines must name the path the loop will read, which is Path(name +
    // ".csv").
    bool noExport = false;                 // the [Export] header is `lines`' own
    std::vector<std::string> before = {};  // lines before the first section
    // Used only when the loop writes the common keys, so it has no effect together with query or
    // noExport. The destination is named ".csv" whatever stands here; the SQLite case writes its
    // statements into such a file.
    std::string destType = "Csv";
  } cases[] = {
      {"clean", {"DestDelimiter=,", "DestHeader=1"}, 0, {}, "\",\"", ""},
      {"misspelt key",
       {"DestDelimitr=;", "DestHeader=1"},
       0,
       {"@\"DestDelimitr=;\" in [Export], a key the program does not know: it is ignored (the nearest known key is "
        "\"DestDelimiter\")"},
       "\"\"",
       "\",\""},
      {"export key under SourceDB",
       {"DestHeader=1", "[SourceDB]", "Host=127.0.0.1", "DestDelimiter=,"},
       0,
       {"@\"DestDelimiter=,\" in [SourceDB], where it is not read: it is a key of [Export]; it is ignored"},
       "\"\"",
       "\",\""},
      {"key before the first section",
       {"DestHeader=1"},
       0,
       {"@\"DestDelimiter=,\" before the first section, where it is not read: it is a key of [Export]; it is "
        "ignored"},
       "\"\"",
       "\",\"",
       false,
       false,
       {"DestDelimiter=,"}},
      {"second Export section",
       {"DestDelimiter=,", "[SourceDB]", "Host=127.0.0.1", "[Export]", "DestHeader=1"},
       0,
       {"@\"DestHeader=1\" in a second [Export] section, which is not read (only the first is): it is ignored"},
       "",
       "\"name\""},
      {"a key in both Export sections",
       {"DestDelimiter=,", "DestHeader=1", "[SourceDB]", "Host=127.0.0.1", "[Export]", "DestDelimiter=;"},
       0,
       {"@\"DestDelimiter=;\" in a second [Export] section, which is not read (only the first is): it is ignored"},
       "\",\"",
       "\";\""},
      {"a key of the session under SourceDB",
       {"[export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
        "DestType=Csv", "DestDelimiter=,", "DestFile=" + Path("a key of the session under SourceDB.csv"), "[SourceDB]",
        "Host=127.0.0.1", "FileType=csv"},
       0,
       {"@\"FileType=csv\" in [SourceDB], where it is not read: it is a key of [export]; it is ignored"},
       "1,n1",
       "",
       false,
       true},
      // The kind keys and the extension say what the session is: where they disagree, nothing runs.
      {"ConvertType of query sessions",
       {"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoCollection", "SourceCollection=docs",
        "DestType=Csv", "DestDelimiter=,", "DestHeader=1", "DestFile=" + Path("ConvertType of query sessions.csv")},
       1,
       {"@\"ConvertType=MongoQueryToFile\", which contradicts its extension .uld: a .uld session has "
        "\"ConvertType=MongoCollectionToFile\" and \"SourceType=MongoCollection\"; write those, or give the file the "
        "extension of the kind its keys describe; the run does not start"},
       "",
       "",
       false,
       true},
      {"ConvertType of one file per collection",
       {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollection", "SourceCollection=docs",
        "DestType=Csv", "DestDelimiter=,", "DestHeader=1",
        "DestFile=" + Path("ConvertType of one file per collection.csv")},
       1,
       {"@\"ConvertType=MongoCollectionSetToFileSet\", which contradicts its extension .uld"},
       "",
       "",
       false,
       true},
      {"query keys in a collection session",
       {"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "Query=db.docs.find({qty: 1})",
        "DestType=Csv", "DestDelimiter=,", "DestHeader=1",
        "DestFile=" + Path("query keys in a collection session.csv")},
       1,
       {"@\"ConvertType=MongoQueryToFile\" and \"SourceType=MongoQuery\", which contradict its extension .uld: a .uld "
        "session has \"ConvertType=MongoCollectionToFile\" and \"SourceType=MongoCollection\"; write those, or give "
        "the file the extension of the kind its keys describe; the run does not start"},
       "",
       "",
       false,
       true},
      {"collection keys in a query session",
       {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
        "DestType=Csv", "DestDelimiter=,", "DestHeader=1",
        "DestFile=" + Path("collection keys in a query session.csv")},
       1,
       {"@\"ConvertType=MongoCollectionToFile\" and \"SourceType=MongoCollection\", which contradict its extension "
        ".ulq: a .ulq session has \"ConvertType=MongoQueryToFile\" and \"SourceType=MongoQuery\"; write those, or "
        "give the file the extension of the kind its keys describe; the run does not start"},
       "",
       "",
       true,
       true},
      {"SourceType of query sessions",
       {"[Export]", "SourceType=MongoQuery", "SourceCollection=docs", "Query=db.docs.find({qty: 1})", "DestType=Csv",
        "DestDelimiter=,", "DestFile=" + Path("SourceType of query sessions.csv")},
       1,
       {"@\"SourceType=MongoQuery\", which contradicts its extension .uld"},
       "",
       "",
       false,
       true},
      {"a key of query sessions",
       {"DestDelimiter=,", "DestHeader=1", "Query=db.docs.find({qty: 1})"},
       0,
       {"@\"Query=db.docs.find({qty: 1})\" in [Export], which a .uld session does not read (it is a key of .ulq "
        "sessions): it is ignored"},
       "\"n3\"",
       ""},
      {"a key of another destination",
       {"DestDelimiter=,", "RootName=people"},
       0,
       {"@\"RootName=people\" in [Export], which a session with \"DestType=Csv\" does not read (it is a key of "
        "sessions with \"DestType\" Xml): it is ignored"},
       "\"n1\"",
       "people"},
      {"a key of another kind, twice",
       {"DestDelimiter=,", "Collections=docs", "Collections=other"},
       0,
       {"@\"Collections=docs\" in [Export], which a .uld session does not read (it is a key of .uls and .ula "
        "sessions): it is ignored"},
       "\"n1\"",
       ""},
      {"Csv without a delimiter",
       {"DestHeader=1"},
       0,
       {"@\"DestType=Csv\" in [Export] and no \"DestDelimiter\": the values of each record run together with nothing "
        "between them (give \"DestDelimiter=,\")"},
       "\"qty\"\"name\"",
       ""},
      {"a long value under an unknown key",
       {"DestDelimiter=,", "Comment=" + longComment},
       1,
       {"@a \"Comment\" of 400000 characters in [Export]: a session value holds at most 307200 characters, and the "
        "rest "
        "would be cut off; the run does not start",
        "@\"Comment=" + longComment.substr(0, 60) +
            "... (400000 characters)\" in [Export], a key the program does not know: it is ignored"},
       "",
       ""},
      {"Upsert in Access",
       {sql + "Access", "DestTable=t", "DestMode=Upsert", "DestUpdateKey=name"},
       1,
       {"@\"DestMode=Upsert\": the SQL dialect \"Access\" (DestDBType) has no upsert statement: write \"Insert\", "
        "\"Update\" or \"Replace\"; the run does not start"},
       "",
       "",
       false,
       false,
       {},
       "Sql"},
      {"Upsert in DBF",
       {sql + "dbf", "DestTable=t", "DestMode=upsert", "DestUpdateKey=name"},
       1,
       {"@\"DestMode=upsert\": the SQL dialect \"dbf\" (DestDBType) has no upsert statement"},
       "",
       "",
       false,
       false,
       {},
       "Sql"},
      {"Upsert in SQLite",
       {sql + "SQLite", "DestTable=t", "DestMode=Upsert", "DestUpdateKey=name"},
       0,
       {},
       "ON CONFLICT ([name]) DO UPDATE SET",
       "",
       false,
       false,
       {},
       "Sql"},
      {"ReplaceExistFile maybe",
       {"ReplaceExistFile=maybe"},
       1,
       {"@\"ReplaceExistFile=maybe\" in [Export]: \"ReplaceExistFile\" takes 1 or -1 (yes), 0 (no), true or false; the "
        "run does not start"},
       "",
       "",
       false,
       false,
       {},
       "Excel"},
      {"RecordLimit 1",
       {"RecordLimit=1"},
       1,
       {"@\"RecordLimit=1\": a sheet holds its header row and at least one record, so \"RecordLimit\" is at least 2 (0 "
        "gives the most the workbook's format holds); the run does not start"},
       "",
       "",
       false,
       false,
       {},
       "Excel"},
      {"same key twice, same value", {"DestDelimiter=,", "DestHeader=1", "DestDelimiter=,"}, 0, {}, "\",\"", ""},
      {"same key twice, different values",
       {"DestDelimiter=,", "DestHeader=1", "DestDelimiter=;"},
       1,
       {"@\"DestDelimiter\" twice in [Export], with different values: \",\" and \";\"; give it once; the run does not "
        "start"},
       "",
       ""},
      {"ErrorsToAllow no number",
       {"DestDelimiter=,", "ErrorsToAllow=lots"},
       1,
       {"@\"ErrorsToAllow=lots\": \"ErrorsToAllow\" takes a whole number of 0 or more; the run does not start"},
       "",
       ""},
      {"ErrorsToAllow below 0",
       {"DestDelimiter=,", "ErrorsToAllow=-3"},
       1,
       {"@\"ErrorsToAllow=-3\": \"ErrorsToAllow\" takes a whole number of 0 or more; the run does not start"},
       "",
       ""},
      {"LoadRows no number with all rows",
       {"DestDelimiter=,", "LoadRowsType=All", "LoadRows=ten"},
       1,
       {"@\"LoadRows=ten\": \"LoadRows\" takes a whole number of 0 or more; the run does not start"},
       "",
       ""},
      {"IncludeMongoID yes",
       {"DestDelimiter=,", "DestHeader=1", "IncludeMongoID=yes"},
       0,
       {"@\"IncludeMongoID=yes\" in [Export]: the key takes 1 or 0, and \"yes\" is read as 0, its default"},
       "\"name\"",
       "_id"},
      {"DestHeader true",
       {"DestDelimiter=,", "DestHeader=true"},
       0,
       {"@\"DestHeader=true\" in [Export]: the key takes 1 or 0, and \"true\" is read as 0, its default"},
       "\"n1\"",
       "\"name\""},
      {"no Export section",
       {"[Exprt]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "SourceCollection=docs",
        "DestType=Csv"},
       1,
       {"@\"SourceType=MongoCollection\" in [Exprt], where it is not read: it is a key of [Export]; it is ignored",
        "@no [Export] section, which holds the session (its sections: [Exprt]); the run does not start"},
       "",
       "",
       false,
       true},
      {"query longer than a session value holds",
       {"Query=" + longQuery},
       1,
       {"@a \"Query\" of " + std::to_string(longQuery.size()) +
        " characters in [Export]: a session value holds at most 307200 characters, and the rest would be cut off; "
        "the run does not start"},
       "",
       "",
       true},
      {"query nested too deeply",
       {"Query=" + deep},
       1,
       {"The query is not understood: at position 213, JSON nested too deeply (250 levels of objects and arrays, the "
        "document counted; a query document the server reads holds at most 196, or 195 with a sort)"},
       "",
       "",
       true},
      {"query of documents nested too deeply",
       {"Query=" + deepObjects},
       1,
       {"The query is not understood: at position 798, JSON nested too deeply (250 levels of objects and arrays, the "
        "document counted; a query document the server reads holds at most 196, or 195 with a sort)"},
       "",
       "",
       true},
      {"long query not understood",
       {"Query=db.docs.find({name: \"" + std::string(300000, 'a') + "\"} x)"},
       1,
       {"The query is not understood: at position 300025, \"x\" follows the end of the document. A query reads "
        "db.<collection>.find(<query>, <projection>), optionally followed by .sort(<order>), .skip(<count>) and "
        ".limit(<count>). Query: db.docs.find({name: \"" +
        std::string(279, 'a') + "... (300026 characters)"},
       "",
       "",
       true},
      {"query with a brace too many",
       {"Query=db.docs.find({name: \"x\"}})"},
       1,
       {"The query is not understood: at position 25, a \"}\" too many in find(...): it closes no \"{\""},
       "",
       "",
       true},
      {"query with a comment",
       {"Query=db.docs.find({} /* c */)"},
       1,
       {"The query is not understood: at position 17, a comment (\"/* c */\"): a query holds no comments"},
       "",
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that bring their own [Export] section repeat this path by hand, so renaming such a
    // case means changing its "DestFile=" line as well.
    const std::string out = Path(c.name + ".csv");
    // The extension is part of what is tested, since the program holds the session's kind keys
    // against it.
    const std::string session = Path(c.name + (c.query ? ".ulq" : ".uld"));
    std::vector<std::string> lines = c.before;
    if (!c.noExport) lines.push_back("[Export]");
    // The common keys name a collection as the source, which would contradict a .ulq, so a query
    // session gets its own three keys instead.
    if (c.query && !c.noExport) {
      lines.insert(lines.end(), {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Csv"});
    } else if (!c.noExport) {
      // A quote is a key of delimited text only.
      for (const std::string& line : head)
        if (c.destType == "Csv" || !line.starts_with("DestQuotedBy=")) lines.push_back(line);
      lines.push_back("DestType=" + c.destType);
    }
    // The common keys and the destination come before the case's own lines because those lines may
    // open another section. With "[SourceDB]" already written, a "DestFile=" added after it would
    // no longer belong to [Export].
    if (!c.noExport) lines.push_back("DestFile=" + out);
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    WriteLines(session, lines);
    WriteFile(out, kPrevious);

    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), c.status) << err;
    const std::string log = ReadText(session + ".log");
    // Taken by value, because the "@" shorthand is expanded in place while the table stays const.
    for (std::string text : c.said) {
      // For example, @"RecordLimit=1" becomes: The session file "<path>" has "RecordLimit=1". A
      // text without the "@", such as the query errors, is looked for as it stands.
      if (text[0] == '@') text = "The session file \"" + session + "\" has " + text.substr(1);
      // Only stderr carries the program's name in front; the log is searched for the bare text
      // below.
      EXPECT_NE(err.find("lodestrand: " + text), std::string::npos) << err.substr(0, 5000);
      // The first and the last occurrence are the same only if the text stands there once. A
      // missing text would pass this line too, and the check before it catches that.
      EXPECT_EQ(err.find(text), err.rfind(text)) << "said once: " << err.substr(0, 5000);
      EXPECT_NE(log.find(text), std::string::npos) << log.substr(0, 5000);
    }
    // A long value is quoted by its start only.
    EXPECT_LT(err.size(), 5000u);
    // The bounds are far below the lengths of the values tested. In the case of the
    // 300026-character query, the message may quote 300 characters: the 21 that open the query and
    // 279 of its letters, followed by the full length in brackets.
    EXPECT_LT(log.size(), 10000u);
    // An empty list is a claim of its own: the session is right, so nothing at all may be said on
    // stderr and no warning may be logged. The key given twice with the same value is such a case.
    if (c.said.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(log.find("[warn]"), std::string::npos) << log;
    }
    const std::string written = ReadText(out);
    if (c.status != 0) {
      // Refused before the logon: the previous file stays, and no backup of it is made.
      EXPECT_EQ(written, kPrevious);
      // A backup would show that the program had begun to replace the file before it refused the
      // session.
      EXPECT_FALSE(FileExists(out + ".bak"));
    } else {
      // Checked even for cases that expect no particular text, so a run that ends with status 0
      // without writing anything still fails.
      EXPECT_NE(written, kPrevious);
      if (!c.fileHas.empty()) {
        EXPECT_NE(written.find(c.fileHas), std::string::npos) << written;
      }
      // The absent text shows that a key was really ignored and not just warned about. With
      // "DestDelimitr=;" the quoted values meet as "" and the sequence "," is nowhere in the file.
      if (!c.fileLacks.empty()) {
        EXPECT_EQ(written.find(c.fileLacks), std::string::npos) << written;
      }
    }
  }
}

// A hand-written list of collections is split at commas only, blanks around a name dropped; the
// windows' form (a name with a blank in quotes) reads as before; an empty entry is named as such.
TEST_F(TSessionMistakesTest, CollectionListsSplitAtCommasOnly) {
  // The names are chosen for the ways a list could be split wrongly: one holds a blank and one a
  // dot. The documents are the same in each, so only the file names and the number of rows tell
  // the collections apart.
  TTestServer server(
      {"--data", MakeDataDir({{"shop/with blank", kDocs}, {"shop/case", kDocs}, {"shop/dot.ted", kDocs}})});
  // Filled by position like the table of the first test. A refused case may leave Files out,
  // unless it also needs CollectionsKey, which comes after it and so takes an empty {} in between.
  struct TCase {
    std::string Name, Kind, Items;
    int Status;
    std::string Said;                     // after "The session file "<file>" has ", when refused
    std::vector<std::string> Files = {};  // a .ula's files; a .uls's one file holds each collection's rows
    std::string CollectionsKey = "";      // a .ula's "Collections", when not Items
  } cases[] = {
      {"blank", "ula", "with blank", 0, "", {"with blank.csv"}},
      {"blanks around", "ula", " with blank ,  case,dot.ted ", 0, "", {"case.csv", "dot.ted.csv", "with blank.csv"}},
      {"as the window writes", "ula", "\"with blank\",case", 0, "", {"case.csv", "with blank.csv"}},
      {"one file", "uls", "with blank, dot.ted", 0, "", {}},
      {"empty entry", "ula", "case,,dot.ted", 1,
       "\"SelectedItems=case,,dot.ted\", whose entry 2 is empty: it names collections separated by \",\", each once; "
       "the run does not start"},
      {"empty entry in Collections",
       "ula",
       "case,dot.ted",
       1,
       "\"Collections=case,dot.ted,\", whose entry 3 is empty",
       {},
       "case,dot.ted,"},
      {"empty entry, one file", "uls", " , case", 1, "\"SelectedItems=, case\", whose entry 1 is empty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string session = Path(c.Name + "." + c.Kind);
    // A .ula writes into a folder and a .uls into a single file, so the same variable names a
    // folder in one kind and a file in the other.
    const std::string target = Path(c.Name + (c.Kind == "ula" ? "" : ".csv"));
    std::vector<std::string> lines = {"[Export]",        "SelectedItems=" + c.Items, "Encoding=UTF-8",
                                      "DestDelimiter=,", "DestQuotedBy=\"",          "DestHeader=1"};
    if (c.Kind == "ula") {
      // The folder is there before the run, so that after a refusal it can be checked to be still
      // empty. The session and its log lie beside it and not in it, and so do not count.
      std::filesystem::create_directories(target);
      // The two lists are normally the same. The case with its own "Collections" keeps
      // "SelectedItems" correct, so the message has to come from the other key: in "case,dot.ted,"
      // the last comma opens an entry 3 that is empty.
      lines.insert(lines.end(), {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                 "DestType=CsvSet", "FileType=csv", "DestFolder=" + target,
                                 "Collections=" + (c.CollectionsKey.empty() ? c.Items : c.CollectionsKey)});
    } else {
      lines.insert(lines.end(), {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                                 "DestType=Csv", "DestFile=" + target});
    }
    WriteLines(session, lines);
    std::string err;
    EXPECT_EQ(RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err), c.Status) << err;
    if (c.Status != 0) {
      // The message quotes the value without its leading blank: the case's " , case" is expected
      // as "SelectedItems=, case", and its entry 1 is what stands before the comma.
      EXPECT_NE(err.find("The session file \"" + session + "\" has " + c.Said), std::string::npos) << err;
      EXPECT_NE(ReadText(session + ".log").find("The session file \"" + session + "\" has " + c.Said),
                std::string::npos);
      // Fails only when something that is not a folder stands at the target. For a .uls that means
      // that no output file may exist, while the folder made above for a .ula is allowed.
      EXPECT_FALSE(FileExists(target) && !DirectoryExists(target));
      if (DirectoryExists(target)) {
        EXPECT_TRUE(std::filesystem::is_empty(target));
      }
      continue;
    }
    EXPECT_EQ(err, "");
    if (c.Kind == "uls") {
      // Both collections' rows under the one header.
      const std::string text = ReadText(target);
      // One header line and three records from each of the two collections make 1 + 3 + 3 = 7 line
      // ends. A second header would make it 8.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
      continue;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(target)) files.push_back(entry.path().filename());
    // The order in which a directory is listed is not specified, so the names are sorted, and the
    // expected lists in the table must be written in sorted order. Comparing whole lists also
    // catches a file too many, such as one from a name split at its blank.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.Files);
  }
}

// Appending to a sheet a person edited, in workbooks openpyxl, xlwt and LibreOffice wrote: each column goes
// under the header cell of its name (or of its name in another letter case, where one cell alone has it),
// wherever the cell stands, and a cell no column fills stays empty and is said. A column without a cell
// (renamed, deleted, a sheet of another table that names one column by chance) refuses the item before
// the workbook is written: the book and its backup stay byte for byte, and the message names the columns
// and the row's cells.
TEST_F(TSessionMistakesTest, ExcelAppendGoesUnderTheHeaderCellsOfItsColumnsOrIsRefused) {
  // Without the tool the test fails here instead of being skipped, so a machine that lacks it can
  // not pass unnoticed.
  ASSERT_TRUE(HaveTool("soffice")) << "soffice is missing (tools/setup.sh installs libreoffice-calc)";
  const std::string people = R"({"_id": 1, "name": "Ada", "city": "Oslo", "n": 1})"
                             "\n"
                             R"({"_id": 2, "name": "Nils", "city": "Bergen", "n": 2})"
                             "\n";
  TTestServer server({"--data", MakeDataDir({{"shop/people", people}})});
  // Each column's values as the script prints them, text in quotes and numbers bare, indexed by
  // record. There is no "_id" here or in any header, because the sessions below do not ask for it
  // and it is left out by default.
  const std::map<std::string, std::vector<std::string>> values = {
      {"name", {"\"Ada\"", "\"Nils\""}}, {"city", {"\"Oslo\"", "\"Bergen\""}}, {"n", {"1", "2"}}};
  struct Case {
    std::string name;
    std::vector<std::string> header;  // the sheet's first row
    // Runs parallel to header, one entry per cell, and stays empty for a refused case, which never
    // gets as far as the rows. An entry that is not empty must be a key of values, since at()
    // throws for any other.
    std::vector<std::string> under;   // per header cell the column whose values it takes ("" none)
    std::string refused = {};         // the columns without a cell and the row's cells, when refused
    // Left empty when every header cell is filled, and then the run must say nothing on stderr.
    std::string unfilled = {};        // the cells no column fills, as said
  };
  // The last case is refused although two cells could take "city": neither "City" nor "CITY"
  // matches exactly, and with two cells differing only in letter case there is no single one to
  // choose. In "recased" each name has just one such cell, so the append goes on.
  const Case cases[] = {
      {"same", {"name", "city", "n"}, {"name", "city", "n"}},
      {"moved", {"n", "city", "name"}, {"n", "city", "name"}},
      {"recased", {"Name", "CITY", "n"}, {"name", "city", "n"}},
      {"added", {"name", "note", "city", "n"}, {"name", "", "city", "n"}, "", "\"note\" (column B)"},
      {"renamed",
       {"name", "Town", "n"},
       {},
       "the column \"city\" (the row's cells: \"name\" (column A), \"Town\" (column B), \"n\" (column C)): its "
       "values"},
      {"deleted",
       {"name", "n"},
       {},
       "the column \"city\" (the row's cells: \"name\" (column A), \"n\" (column B)): its values"},
      {"another-table",
       {"a", "n", "b"},
       {},
       "the columns \"name\", \"city\" (the row's cells: \"a\" (column A), \"n\" (column B), \"b\" (column C)): "
       "their values"},
      {"two-cases",
       {"name", "City", "CITY", "n"},
       {},
       "the column \"city\" (the row's cells: \"name\" (column A), \"City\" (column B), \"CITY\" (column C), \"n\" "
       "(column D)): its values"},
  };
  // One call makes the workbooks of all cases. Each case is passed as its name and its cells, for
  // example added=name,note,city,n. The commas separate the cells, so a header cell in the table
  // can not hold one.
  std::vector<std::string> make = {kAppendHeaders, "make", Path("made")};
  for (const Case& c : cases) {
    std::string cells;
    for (const std::string& cell : c.header) cells += (cells.empty() ? "" : ",") + cell;
    make.push_back(c.name + "=" + cells);
  }
  std::string out;
  ASSERT_EQ(RunPython(make, out), 0) << out;
  for (const Case& c : cases) {
    // Each entry ends a file name, so it carries the maker and the workbook's format together:
    // "moved" becomes "moved.xlwt.xls". With 8 cases and 4 makers the program runs 32 times.
    for (const char* maker : {"openpyxl.xlsx", "xlwt.xls", "libreoffice.xlsx", "libreoffice.xls"}) {
      const std::string book = Path(c.name + "." + maker);
      SCOPED_TRACE(book);
      // The run works on a copy, so the workbook as it was made stays in "made" for comparison
      // when a case fails.
      std::filesystem::copy_file(Path("made/" + c.name + "." + maker), book);
      // Put there so that a refusal can be shown to leave an existing backup alone. Its text reads
      // back with "\r\n" at the end, which is how WriteLines ends a line.
      WriteLines(book + ".bak", {"an earlier backup"});
      // Kept from before the run, to be compared in full after a refusal. A workbook saved again
      // with the same cells could still differ in its bytes.
      const std::string bytes = ReadText(book);
      const std::string session = Path(c.name + "." + maker + ".uld");
      WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                           "SourceCollection=people", "DestType=Excel", "DestFile=" + book, "SheetName=Data",
                           "SaveType=Append"});
      std::string err;
      const int status = RunLodestrand(Args(session, server.Port()), Folder, nullptr, &err);
      if (!c.refused.empty()) {
        EXPECT_EQ(status, 1) << err;
        // The refused text sits in the middle of the sentence and ends in "its values" or "their
        // values", so that "would be lost" follows on from it for one column or for several.
        const std::string said = "Can not append to the sheet \"Data\" of \"" + book +
                                 "\": its header row has no cell named as " + c.refused +
                                 " would be lost. Name a header cell after each column, append to another sheet, "
                                 "or replace it";
        EXPECT_NE(err.find("lodestrand: " + said + "\n"), std::string::npos) << err;
        EXPECT_NE(ReadText(session + ".log").find(said), std::string::npos);
        EXPECT_EQ(ReadText(book), bytes);
        EXPECT_EQ(ReadText(book + ".bak"), "an earlier backup\r\n");
        continue;
      }
      EXPECT_EQ(status, 0) << err;
      // The whole of stderr is compared, not searched, so any further message fails the case, and
      // so does a note about unfilled cells when there are none.
      EXPECT_EQ(err, c.unfilled.empty() ? std::string()
                                        : "lodestrand: \"" + book +
                                              "\": the sheet \"Data\" has header cells no "
                                              "column of the export fills: " +
                                              c.unfilled + "; the appended rows leave them empty\n");
      // The earlier rows as they were, each record's values under the cells of their columns.
      std::string rows = "[[", was = "[";
      // The expected text is built in the form the script prints, a list of rows. For "added" it
      // begins [["name", "note", "city", "n"], ["was name", "was note", "was city", "was n"],
      // where the second row is the data the workbook held before the append.
      for (size_t i = 0; i < c.header.size(); ++i) {
        rows += std::string(i ? ", " : "") + "\"" + c.header[i] + "\"";
        was += std::string(i ? ", " : "") + "\"was " + c.header[i] + "\"";
      }
      rows += "], " + was + "]";
      // The two appended rows follow in the order of the documents. For "added" the first is
      // ["Ada", null, "Oslo", 1], the null being the cell under "note", which no column fills.
      for (size_t record = 0; record < 2; ++record) {
        rows += ", [";
        for (size_t i = 0; i < c.under.size(); ++i)
          rows += std::string(i ? ", " : "") + (c.under[i].empty() ? "null" : values.at(c.under[i])[record]);
        rows += "]";
      }
      // Stops the test if the script fails, because out would then not hold the workbook's rows
      // and the comparison after it would mean nothing.
      ASSERT_EQ(RunPython({kAppendHeaders, "rows", book}, out), 0) << out;
      EXPECT_EQ(out, rows + "]\n");
    }
  }
}
