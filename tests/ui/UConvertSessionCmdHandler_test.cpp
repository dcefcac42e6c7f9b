// Sessions of every kind run from the command line against lds-test-mongod; python's csv module
// reads each output and compares it with the data files as the MongoDB reader renders documents.
#include "ui/shell/UConvertSessionCmdHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ShellTestSupport.h"
#include "TempHome.h"
#include "MongoTestUtil.h"

using namespace lds;
using namespace lds::test;

namespace {

// The constants below are built from this one during static initialisation. Within one source file
// that runs from top to bottom, so kSource has to stay above kSampleData and, further down,
// kJudge.
const std::string kSource = lds::test::SourceDir();
const std::string kSampleData = kSource + "/tools/sample-data";
const std::string kCheck = std::string(LDS_TEST_DATA_DIR) + "/check_export.py";

// 250 documents {_id, n, s}: more than two batches of 111.
std::string ManyDocuments() {
  // Every document has n equal to _id and to its position, so a filter on n can be checked as a
  // row window. 250 documents come to 111 + 111 + 28, which leaves a short third batch.
  std::string json;
  for (int i = 1; i <= 250; ++i)
    json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + ", \"s\": \"row " + std::to_string(i) +
            "\"}\n";
  return json;
}

// Later documents lack fields of the first or have extra ones.
const char* kRagged = R"({"_id": 1, "a": "x", "b": 1.5, "c": {"$date": "1970-01-01T12:00:00Z"}})"
                      "\n"
                      R"({"_id": 2, "a": "y", "d": "extra"})"
                      "\n"
                      R"({"_id": 3, "c": {"$date": "2024-02-29T23:59:59.999Z"}, "b": -2, "a": "z, \"quoted\""})"
                      "\n";

// Gives each test a temporary folder for sessions, logs and outputs, and a data directory for the
// server to serve. The tests start their own TTestServer, because they differ in the data and
// options they need. The usual path is CsvSession or a literal key list, then RunSession, then a
// python script that judges the file written.
class TConvertSessionCmdHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is named after the running test, so this has to happen while a test is current.
    // SetUp meets that condition, a static initialiser would not.
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A key has the form database/collection: "test/many" is served as collection many of database
    // test, and DataFile finds it again as Data/test/many.json.
    Data = MakeDataDir({{"test/many", ManyDocuments()}, {"test/ragged", kRagged}});
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // The checker reads the very file the server serves, so the expected rows come from the source
  // data and are not repeated in the tests.
  std::string DataFile(const std::string& dbColl) const { return Data + "/" + dbColl + ".json"; }

  // Runs the session (lines of its [Export] section) with a parameter logon; the exit status.
  int RunSession(const std::string& name, const std::vector<std::string>& lines, const std::string& database,
                 int port) {
    // The section header has to come before the keys. Callers pass only key lines, so a caller
    // that adds its own "[Export]" would write it twice.
    std::vector<std::string> all = {"[Export]"};
    all.insert(all.end(), lines.begin(), lines.end());
    WriteLines(Path(name), all);
    // Host, port and database go on the command line because the port is known only once the
    // server runs. The log is named after the whole session name, so all.ula logs to all.ula.log,
    // and tests that read a log rely on that. Folder is passed too, and relative DestFile and
    // DestFolder values are looked for beneath it.
    return RunLodestrand({"session=" + Path(name), "logfile=" + Path(name + ".log"), "Host=127.0.0.1",
                          "Port=" + std::to_string(port), "Database=" + database},
                         Folder);
  }
  // python's verdict on an output file.
  void ExpectExport(const std::string& output, std::vector<std::string> checkArgs) {
    // The script and the output file go in front of the options. checkArgs is a copy, so the case
    // tables of the callers stay as they are.
    checkArgs.insert(checkArgs.begin(), {kCheck, Path(output)});
    std::string out;
    // A mismatch is recorded without ending the test, so the remaining outputs of a table are
    // still judged. What python printed is shown with the failure.
    EXPECT_EQ(RunPython(checkArgs, out), 0) << output << ":\n" << out;
  }

  std::string Folder, Data;
};

// Builds the key lines shared by the CSV sessions: UTF-8, comma, double quotes and a header row.
// The "[Export]" line is left out because RunSession adds it.
std::vector<std::string> CsvSession(const std::string& convertType, const std::string& sourceType,
                                    const std::string& destType, std::vector<std::string> lines) {
  std::vector<std::string> all = {"ConvertType=" + convertType,
                                  "SourceType=" + sourceType,
                                  "DestType=" + destType,
                                  "Encoding=UTF-8",
                                  "DestDelimiter=,",
                                  "DestQuotedBy=\"",
                                  "DestHeader=1"};
  // The caller's lines come last and are not checked against the shared ones, so a key given in
  // both places would stand in the session twice.
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

}  // namespace

// Covers collection to file, query to file, several collections to one file and several
// collections to one file each. The query's filter on shipped and delivered is mirrored by the
// checker's --where argument, which picks the same documents from orders.json.
TEST_F(TConvertSessionCmdHandlerTest, FourSessionKindsOnTheSampleData) {
  TTestServer server({"--data", kSampleData});
  const std::string shop = kSampleData + "/shop/", archive = kSampleData + "/archive/";
  struct Case {
    std::string session;
    std::vector<std::string> lines;
    std::string database;
    // The set-to-file session has one output checked against two --data files, since both
    // collections end up in visits.csv. The set-to-file-set session has one entry for each
    // collection.
    std::vector<std::pair<std::string, std::vector<std::string>>> outputs;  // file, checker arguments
  } cases[] = {
      {"customers.uld",
       CsvSession("MongoCollectionToFile", "MongoCollection", "Csv",
                  {"SourceCollection=customers", "IncludeMongoID=1", "DestFile=customers.csv"}),
       "shop",
       {{"customers.csv", {"--data", shop + "customers.json", "--include-id"}}}},
      {"orders.ulq",
       CsvSession("MongoQueryToFile", "MongoQuery", "Csv",
                  {"Query=db.orders.find({status: {$in: [\"shipped\", \"delivered\"]}}){<br>}", "DestFile=orders.csv"}),
       "shop",
       {{"orders.csv", {"--data", shop + "orders.json", "--where", "status=shipped,delivered"}}}},
      {"visits.uls",
       CsvSession("MongoCollectionSetToFile", "MongoCollectionSet", "Csv",
                  {"SelectedItems=visits_2023,visits_2024", "DestFile=visits.csv"}),
       "archive",
       {{"visits.csv", {"--data", archive + "visits_2023.json", "--data", archive + "visits_2024.json"}}}},
      {"all.ula",
       CsvSession(
           "MongoCollectionSetToFileSet", "MongoCollectionSet", "CsvSet",
           {"SelectedItems=customers,orders,products", "Collections=customers,orders,products", "DestFolder=all"}),
       "shop",
       {{"all/customers.csv", {"--data", shop + "customers.json"}},
        {"all/orders.csv", {"--data", shop + "orders.json"}},
        {"all/products.csv", {"--data", shop + "products.json"}}}},
  };
  for (auto& c : cases) {
    // The server must stay alive until the last session has run, which is why it is a local of the
    // test and not of the loop.
    EXPECT_EQ(RunSession(c.session, c.lines, c.database, server.Port()), 0) << c.session;
    for (auto& [file, args] : c.outputs) ExpectExport(file, args);
  }
  // The many-item runs end with their summary.
  auto log = LogTexts(Path("all.ula.log"));
  // Stops the test when the log is too short, because log.end() - 4 below would otherwise point
  // before the first entry.
  ASSERT_GE(log.size(), 4u);
  // Only the last four entries are compared, so earlier progress messages may change freely while
  // the summary's wording and order may not.
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"Total 3 collections", "Converted 3 collections", "Succeeded 3 collections",
                                      "Failed (partly) 0 collections"}));
}

// Runs the session files of tools/sample-sessions unchanged, so an edit to one of them or to the
// sample data can fail here. Only the connection is supplied from outside.
TEST_F(TConvertSessionCmdHandlerTest, TheSampleSessionsAsShipped) {
  TTestServer server({"--data", kSampleData});
  const std::string shop = kSampleData + "/shop/", archive = kSampleData + "/archive/";
  // The arguments restate what each session file asks for. The shipped-orders output, for
  // instance, is read with a tab as delimiter, no quote character and just four fields. Of the
  // all-collections run only orders.csv is checked.
  struct Case {
    std::string session, database, output;
    std::vector<std::string> args;
  } cases[] = {
      {"customers.uld", "shop", "customers.csv", {"--data", shop + "customers.json", "--include-id"}},
      {"shipped-orders.ulq",
       "shop",
       "shipped-orders.tsv",
       {"--data", shop + "orders.json", "--where", "status=shipped,delivered", "--fields",
        "customer,placed,status,total", "--delimiter", "\t", "--quote", ""}},
      {"visits.uls",
       "archive",
       "visits.csv",
       {"--data", archive + "visits_2023.json", "--data", archive + "visits_2024.json"}},
      {"all-collections.ula", "shop", "all-collections/orders.csv", {"--data", shop + "orders.json"}},
  };
  for (auto& c : cases) {
    // The session is read from the source tree while its output is expected under Folder, so the
    // sample files must name their destinations by relative paths.
    std::string session = kSource + "/tools/sample-sessions/" + c.session;
    EXPECT_EQ(RunLodestrand({"session=" + session, "Host=127.0.0.1", "Port=" + std::to_string(server.Port()),
                             "Database=" + c.database},
                            Folder),
              0)
        << c.session;
    ExpectExport(c.output, c.args);
  }
}

TEST_F(TConvertSessionCmdHandlerTest, QueriesAndRowWindows) {
  // Small replies: the first batch of a query is short while the server's cursor is still open.
  for (const char* batchBytes : {"0", "300"}) {
    // Each pass has a server of its own with another batch limit, but both passes write to the
    // same Folder. The second therefore meets the files of the first, which are moved aside as
    // ExistingDestinationBecomesBackup shows.
    TTestServer server({"--data", Data, "--batch-bytes", batchBytes});
    const std::string many = DataFile("test/many");
    // The checker's --skip and --count restate each window by position. The filter n > 5 with
    // limit 7 gives n 6 to 12, hence skip 5 and count 7. Skip 100 and load 120 gives rows 101 to
    // 220. The query window skips 200 of 250 rows, so only 50 remain although 120 are asked for: a
    // window past the end is cut short and is no error.
    struct Case {
      std::string name;
      std::vector<std::string> lines;
      std::vector<std::string> args;
    } cases[] = {
        {"all.ulq", {"Query=db.many.find()", "DestFile=all.csv"}, {"--data", many}},
        {"filtered.ulq",
         {"Query=db.many.find({n: {$gt: 5}}, {s: 1}).limit(7)", "DestFile=filtered.csv"},
         {"--data", many, "--skip", "5", "--count", "7", "--fields", "s"}},
        {"window.uld",
         {"SourceCollection=many", "LoadRowsType=Part", "SkipRows=100", "LoadRows=120", "DestFile=window.csv"},
         {"--data", many, "--skip", "100", "--count", "120"}},
        {"window.ulq",
         {"Query=many.find({})", "LoadRowsType=Part", "SkipRows=200", "LoadRows=120", "DestFile=qwindow.csv"},
         {"--data", many, "--skip", "200", "--count", "120"}},
        {"ragged.uld", {"SourceCollection=ragged", "DestFile=ragged.csv"}, {"--data", DataFile("test/ragged")}},
    };
    for (auto& c : cases) {
      // The extension decides the ConvertType and SourceType written below, so a new case must end
      // in .ulq exactly when it holds a Query line.
      bool query = c.name.ends_with(".ulq");
      auto lines = CsvSession(query ? "MongoQueryToFile" : "MongoCollectionToFile",
                              query ? "MongoQuery" : "MongoCollection", "Csv", c.lines);
      EXPECT_EQ(RunSession(c.name, lines, "test", server.Port()), 0) << c.name << " " << batchBytes;
      // Takes the file name from the last line of the case, so DestFile has to stay last in every
      // entry. In "DestFile=window.csv" the first '=' is at index 8 and the text from index 9 is
      // window.csv.
      std::string output = c.lines.back().substr(c.lines.back().find('=') + 1);
      ExpectExport(output, c.args);
    }
  }
}

TEST_F(TConvertSessionCmdHandlerTest, ExistingDestinationBecomesBackup) {
  TTestServer server({"--data", Data});
  // Stands in for the result of an earlier export at the very path the session is about to write.
  WriteLines(Path("ragged.csv"), {"old content"});
  auto lines =
      CsvSession("MongoCollectionToFile", "MongoCollection", "Csv", {"SourceCollection=ragged", "DestFile=ragged.csv"});
  EXPECT_EQ(RunSession("ragged.uld", lines, "test", server.Port()), 0);
  // The backup's name is the full file name plus .bak, and its content is unchanged, including the
  // CRLF that WriteLines put after the line.
  EXPECT_EQ(ReadText(Path("ragged.csv.bak")), "old content\r\n");
  // The new file must hold the export alone, with nothing left of the old content.
  ExpectExport("ragged.csv", {"--data", DataFile("test/ragged")});
}

TEST_F(TConvertSessionCmdHandlerTest, ItemFailuresEndWithStatusOne) {
  TTestServer server({"--data", Data});
  // The second item's file cannot be written (a folder holds its place and that of its backup).
  std::filesystem::create_directories(Path("out/empty.csv"));
  // The inner folder keep makes the backup's place a non-empty directory. A POSIX rename cannot
  // replace such a directory, so out/empty.csv cannot be moved out of the way either.
  std::filesystem::create_directories(Path("out/empty.csv.bak/keep"));
  // The failing item sits between two good ones, so the run has to carry on after a failure for
  // ragged to be exported at all.
  auto lines = CsvSession("MongoCollectionSetToFileSet", "MongoCollectionSet", "CsvSet",
                          {"SelectedItems=many,empty,ragged", "Collections=many,empty,ragged", "DestFolder=out"});
  // One failed item is enough for exit status 1, even though the other two succeed.
  EXPECT_EQ(RunSession("failed.ula", lines, "test", server.Port()), 1);
  auto log = LogTexts(Path("failed.ula.log"));
  ASSERT_GE(log.size(), 6u);
  // "Converted" counts the items attempted, including the failed one: 3 = 2 succeeded + 1 failed.
  // A count of one takes the singular "collection", and the names of the failed items follow the
  // counts.
  EXPECT_EQ(std::vector<std::string>(log.end() - 6, log.end()),
            (std::vector<std::string>{"Total 3 collections", "Converted 3 collections", "Succeeded 2 collections",
                                      "Failed 1 collection", "Failed collections:", "empty"}));
  ExpectExport("out/ragged.csv", {"--data", DataFile("test/ragged")});

  // Unquoted numbers without field types (a MongoDB source gives none): every value is written as
  // text and the item succeeds.
  auto unquoted = CsvSession("MongoCollectionToFile", "MongoCollection", "Csv",
                             {"SourceCollection=ragged", "DestQuotedNumber=0", "DestFile=unquoted.csv"});
  EXPECT_EQ(RunSession("unquoted.uld", unquoted, "test", server.Port()), 0);
  // The checker gets the same arguments as for a quoted export of this collection, since it
  // compares the values read and not the quoting.
  ExpectExport("unquoted.csv", {"--data", DataFile("test/ragged")});

  // A session whose query is not understood runs nothing: it is refused before the logon.
  auto broken =
      CsvSession("MongoQueryToFile", "MongoQuery", "Csv", {"Query=db.many.find({n: [1, 2}})", "DestFile=b.csv"});
  // The item failures above also give status 1, so the status alone does not tell the two apart.
  // The log and the absent output file below do.
  EXPECT_EQ(RunSession("broken.ulq", broken, "test", server.Port()), 1);
  log = LogTexts(Path("broken.ulq.log"));
  // A single entry shows that nothing was logged about a logon or a conversion. The assertion also
  // guards log[0].
  ASSERT_EQ(log.size(), 1u);
  // rfind with start position 0 is a prefix test, so more text may follow the message. Position 23
  // counts from one: in db.many.find({n: [1, 2}}) the 23rd character is the first closing brace,
  // which comes while the array is still open.
  EXPECT_EQ(
      log[0].rfind("[error]\tThe query is not understood: at position 23, JSON element not delimited by comma", 0), 0u)
      << log[0];
  EXPECT_FALSE(std::filesystem::exists(Path("b.csv")));
}

namespace {

// The judge for XML, JSON and HTML. Unlike check_export.py it takes the format as its first
// argument, before the output file.
const std::string kJudge = kSource + "/tests/engine/data/judge_outputs.py";

// Field names and values that break naive XML, JSON and HTML.
const char* kHostile =
    R"({"_id": 1, "plain": "say \"hi\"", "with blank": "<b>&amp;</b>", "1digit": "x]]>y", "a&b": "line1\r\nline2", )"
    R"("<tag>": "ctl\u0001\u001f end", "gr\u00f6\u00dfe": "caf\u00e9 \u4e2d", "quote\"d": "{\"a\": 1}", "": "back\\slash"})"
    "\n"
    R"({"_id": 2, "plain": "", "with blank": "]]>", "1digit": "tab\there", "a&b": "'single'", "<tag>": "[1,2", )"
    R"("gr\u00f6\u00dfe": "\ud83d\ude00", "quote\"d": "{not json", "": "null"})"
    "\n";

}  // namespace

TEST_F(TConvertSessionCmdHandlerTest, XmlJsonAndHtmlSessions) {
  // The escapes in kHostile stand in raw strings, so the JSON parser decodes them and not the C++
  // compiler. Among the values are "]]>", which would end a CDATA section, control characters that
  // XML 1.0 does not allow, an empty field name, and a character beyond U+FFFF that takes a
  // surrogate pair in UTF-16.
  std::string hostile = MakeDataDir({{"test/hostile", kHostile}});
  TTestServer server({"--data", kSampleData});
  // Runs beside the sample server for the whole test. The sessions on database test go to this
  // one, the shop and archive sessions to the other.
  TTestServer hostileServer({"--data", hostile});
  const std::string shop = kSampleData + "/shop/", archive = kSampleData + "/archive/";
  const std::string hostileData = hostile + "/test/hostile.json";
  struct Case {
    std::string session;
    std::vector<std::string> lines;
    std::string database;
    // The first argument is the format and must be there, because the loop below takes it out by
    // index. The options after it repeat the session's encoding, node type or layout where the
    // case states one.
    std::vector<std::pair<std::string, std::vector<std::string>>> outputs;  // file, judge arguments
  } cases[] = {
      {"hostile-xml.uld",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Xml", "SourceCollection=hostile",
        "IncludeMongoID=1", "DestFile=hostile.xml", "Encoding=Unicode", "FieldNodeType=Child Element"},
       "test",
       {{"hostile.xml", {"xml", "--encoding", "Unicode", "--data", hostileData, "--include-id"}}}},
      {"hostile-attr.uld",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Xml", "SourceCollection=hostile",
        "DestFile=hostile-attr.xml", "Encoding=ANSI", "FieldNodeType=Attribute"},
       "test",
       {{"hostile-attr.xml", {"xml", "--encoding", "ANSI", "--node-type", "Attribute", "--data", hostileData}}}},
      {"hostile-json.ulq",
       {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Json", "Query=db.hostile.find({})",
        "DestFile=hostile.json", "Encoding=UTF-8 + BOM", "JsonFormat=MongoDB Export Format"},
       "test",
       {{"hostile.json",
         {"json", "--encoding", "UTF-8 + BOM", "--layout", "MongoDB Export Format", "--data", hostileData}}}},
      {"hostile-html.uld",
       {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Html", "SourceCollection=hostile",
        "IncludeMongoID=1", "DestFile=hostile.html", "Encoding=Unicode Big Endian"},
       "test",
       {{"hostile.html", {"html", "--encoding", "Unicode Big Endian", "--data", hostileData, "--include-id"}}}},
      {"visits-html.uls",
       {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Html",
        "SelectedItems=visits_2023,visits_2024", "DestFile=visits.html", "Encoding=UTF-8"},
       "archive",
       {{"visits.html", {"html", "--data", archive + "visits_2023.json", "--data", archive + "visits_2024.json"}}}},
      {"visits-json.uls",
       {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Json",
        "SelectedItems=visits_2023,visits_2024", "DestFile=visits.json", "Encoding=Unicode",
        "JsonFormat=Array Without Name"},
       "archive",
       {{"visits.json",
         {"json", "--encoding", "Unicode", "--layout", "Array Without Name", "--data", archive + "visits_2023.json",
          "--data", archive + "visits_2024.json"}}}},
      {"all-xml.ula",
       {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=XmlSet",
        "SelectedItems=customers,products", "Collections=customers,products", "DestFolder=all-xml", "Encoding=UTF-8",
        "FieldNodeType=Attribute"},
       "shop",
       {{"all-xml/customers.xml", {"xml", "--node-type", "Attribute", "--data", shop + "customers.json"}},
        {"all-xml/products.xml", {"xml", "--node-type", "Attribute", "--data", shop + "products.json"}}}},
      {"all-json.ula",
       {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=JsonSet",
        "SelectedItems=orders,products", "Collections=orders,products", "DestFolder=all-json", "Encoding=UTF-8",
        "JsonFormat=Array With Name"},
       "shop",
       {{"all-json/orders.json",
         {"json", "--layout", "Array With Name", "--array-name", "orders", "--data", shop + "orders.json"}},
        {"all-json/products.json",
         {"json", "--layout", "Array With Name", "--array-name", "products", "--data", shop + "products.json"}}}},
      {"all-html.ula",
       {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=HtmlSet",
        "SelectedItems=customers,orders", "Collections=customers,orders", "DestFolder=all-html", "Encoding=ANSI"},
       "shop",
       {{"all-html/customers.html", {"html", "--encoding", "ANSI", "--data", shop + "customers.json"}},
        {"all-html/orders.html", {"html", "--encoding", "ANSI", "--data", shop + "orders.json"}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.session);
    // Works on a copy so that the line added next does not end up in the table.
    std::vector<std::string> lines = c.lines;
    lines.push_back("ErrorsToAllow=0");
    // The database name alone picks the server, so a new case on database test is always sent to
    // the hostile data.
    int port = c.database == "test" ? hostileServer.Port() : server.Port();
    // The streamed part of a gtest assertion is evaluated only on failure, so the log is read just
    // when it is needed to explain a wrong status.
    EXPECT_EQ(RunSession(c.session, lines, c.database, port), 0) << ReadText(Path(c.session + ".log"));
    for (auto& [file, args] : c.outputs) {
      // Puts the output path between the format and the options. For visits.html the call becomes
      // judge_outputs.py html Folder/visits.html --data and so on, and begin() + 1 keeps the
      // format from being passed twice.
      std::vector<std::string> judge = {kJudge, args[0], Path(file)};
      judge.insert(judge.end(), args.begin() + 1, args.end());
      std::string out;
      EXPECT_EQ(RunPython(judge, out), 0) << file << ":\n" << out;
    }
  }
}

TEST_F(TConvertSessionCmdHandlerTest, TheXmlJsonAndHtmlSampleSessionsAsShipped) {
  TTestServer server({"--data", kSampleData});
  const std::string shop = kSampleData + "/shop/";
  // There is no database member because all three sessions read from shop. The output names are
  // fixed by the shipped session files and have to follow them.
  struct Case {
    std::string session, output;
    std::vector<std::string> args;
  } cases[] = {
      {"products.xml.uld", "products.xml", {"xml", "--data", shop + "products.json", "--include-id"}},
      {"orders.json.ulq", "orders.json", {"json", "--layout", "MongoDB Export Format", "--data", shop + "orders.json"}},
      {"customers.html.uld", "customers.html", {"html", "--data", shop + "customers.json", "--include-id"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.session);
    std::string session = kSource + "/tools/sample-sessions/" + c.session;
    // Passes a log file on the command line so that a failing run of a shipped session can show
    // its log below.
    EXPECT_EQ(RunLodestrand({"session=" + session, "logfile=" + Path(c.session + ".log"), "Host=127.0.0.1",
                             "Port=" + std::to_string(server.Port()), "Database=shop"},
                            Folder),
              0)
        << ReadText(Path(c.session + ".log"));
    std::vector<std::string> judge = {kJudge, c.args[0], Path(c.output)};
    judge.insert(judge.end(), c.args.begin() + 1, c.args.end());
    std::string out;
    EXPECT_EQ(RunPython(judge, out), 0) << c.output << ":\n" << out;
  }
}

namespace {

// Dates with a null in the middle of the sample, and with a missing field at its end.
const char* kDated = R"({"_id": 1, "shipped": {"$date": "2021-11-17T15:43:06.751Z"}})"
                     "\n"
                     R"({"_id": 2, "shipped": null})"
                     "\n"
                     R"({"_id": 3, "shipped": {"$date": "0001-01-01T00:00:00Z"}})"
                     "\n";
// Holds the same values as kDated with document 2 moved to the end and its field left out instead
// of null, so the last document seen says nothing about the field.
const char* kDatedMissingLast = R"({"_id": 1, "shipped": {"$date": "2021-11-17T15:43:06.751Z"}})"
                                "\n"
                                R"({"_id": 3, "shipped": {"$date": "0001-01-01T00:00:00Z"}})"
                                "\n"
                                R"({"_id": 2})"
                                "\n";

}  // namespace

// The same collection goes through all four session kinds, and the results must be equal byte for
// byte. A date form that depended on the route or on where the empty value stands would show up
// here.
TEST_F(TConvertSessionCmdHandlerTest, JsonDatesHaveOneFormInEverySessionKind) {
  TTestServer server({"--data", MakeDataDir({{"test/dated", kDated}, {"test/dated_last", kDatedMissingLast}})});
  for (const std::string collection : {"dated", "dated_last"}) {
    SCOPED_TRACE(collection);
    // These keys are shared because a difference in encoding, layout or _id would change the bytes
    // and hide what is being compared.
    const std::vector<std::string> common = {"IncludeMongoID=0", "Encoding=UTF-8", "JsonFormat=Array With Name",
                                             "ErrorsToAllow=0"};
    // Each kind writes to a file of its own, so no comparison can read another kind's output. The
    // .ula kind sets no ArrayName and still has to match the others, which means its array is
    // named after the collection.
    const struct {
      std::string Session, File;
      std::vector<std::string> Lines;
    } kinds[] = {
        {collection + ".uld",
         collection + ".json",
         {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Json",
          "SourceCollection=" + collection, "ArrayName=" + collection, "DestFile=" + collection + ".json"}},
        {collection + ".ulq",
         collection + "_q.json",
         {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Json",
          "Query=db." + collection + ".find({})", "ArrayName=" + collection, "DestFile=" + collection + "_q.json"}},
        {collection + ".uls",
         collection + "_s.json",
         {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Json",
          "SelectedItems=" + collection, "ArrayName=" + collection, "DestFile=" + collection + "_s.json"}},
        {collection + ".ula",
         collection + "_a/" + collection + ".json",
         {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=JsonSet",
          "SelectedItems=" + collection, "Collections=" + collection, "DestFolder=" + collection + "_a"}},
    };
    // The same bytes from every kind, each date in the one form.
    std::string first;
    for (const auto& kind : kinds) {
      std::vector<std::string> lines = kind.Lines;
      lines.insert(lines.end(), common.begin(), common.end());
      // Ends the test at the first failed run, since there would be no valid file to compare.
      ASSERT_EQ(RunSession(kind.Session, lines, "test", server.Port()), 0) << ReadText(Path(kind.Session + ".log"));
      const std::string json = ReadText(Path(kind.File));
      // The first kind provides the reference and is trivially equal to it. The real comparisons
      // are those of the following kinds.
      if (first.empty()) first = json;
      EXPECT_EQ(json, first) << kind.Session;
      // The closing quote straight after .751 is part of the search, so a trailing Z or offset
      // would not match. The next check shows that whole seconds still get three digits, as .000.
      EXPECT_NE(json.find("\"shipped\":\"2021-11-17T15:43:06.751\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"shipped\":\"0001-01-01T00:00:00.000\""), std::string::npos) << json;
      // Holds for both collections, so a missing field is written as null just like a field that
      // is null.
      EXPECT_NE(json.find("\"shipped\":null"), std::string::npos) << json;
    }
  }
}

TEST_F(TConvertSessionCmdHandlerTest, XmlSaysWhichFieldsItRenamed) {
  TTestServer server({"--data", MakeDataDir({{"test/odd", R"({"_id": 1, "": "e", "a b": "s", "1st": "d", "ok": "k"})"
                                                          "\n"}})});
  WriteLines(Path("odd.uld"),
             {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Xml",
              "SourceCollection=odd", "DestFile=odd.xml", "Encoding=UTF-8", "FieldNodeType=Child Element"});
  std::string err;
  // RunSession is not used here because it gives no access to stderr, which has to carry the
  // notice as well as the log.
  ASSERT_EQ(RunLodestrand({"session=" + Path("odd.uld"), "logfile=" + Path("odd.log"), "Host=127.0.0.1",
                           "Port=" + std::to_string(server.Port()), "Database=test"},
                          Folder, nullptr, &err),
            0)
      << ReadText(Path("odd.log"));
  const std::string xml = ReadText(Path("odd.xml"));
  // The three rules of renaming: an empty name becomes "_", a blank is replaced by "_", and a
  // leading digit is kept behind an added "_". A valid name stays as it is.
  for (const char* element : {"<_>e</_>", "<a_b>s</a_b>", "<_1st>d</_1st>", "<ok>k</ok>"})
    EXPECT_NE(xml.find(element), std::string::npos) << element << " in\n" << xml;
  std::string lint;
  // With --noout xmllint prints only its complaints, so the captured text explains a failure. The
  // tool has to be installed where the tests run.
  EXPECT_EQ(RunCommand("xmllint --noout '" + Path("odd.xml") + "'", &lint), 0) << lint;
  // Once, in the log and on stderr; the field that keeps its name is not named.
  for (const std::string& said : {ReadText(Path("odd.log")), err}) {
    const size_t at = said.find("Fields renamed in \"" + Path("odd.xml") +
                                "\", since an XML name holds only letters, digits, \"_\", \"-\" and \".\" and "
                                "begins with a letter or \"_\": ");
    // Has to end the test, because substr below throws when its start is npos.
    ASSERT_NE(at, std::string::npos) << said;
    // The first match of the full message is also the last place where "Fields renamed" occurs, so
    // the notice appears exactly once.
    EXPECT_EQ(at, said.rfind("Fields renamed")) << said;
    // Cuts the notice out of the text. If no line feed follows, the length is larger than the rest
    // and substr stops at the end of the string.
    const std::string line = said.substr(at, said.find('\n', at) - at);
    // The pairs are looked up one by one, so their order within the notice is left open.
    for (const char* pair : {"\"\" as \"_\"", "\"a b\" as \"a_b\"", "\"1st\" as \"_1st\""})
      EXPECT_NE(line.find(pair), std::string::npos) << pair << " in " << line;
    // The quotes belong to the search, so the letters ok inside a path or another word do not
    // count.
    EXPECT_EQ(line.find("\"ok\""), std::string::npos) << line;
  }
}

// Root and record names that are no XML names are renamed as field names are and said so, once, in
// the log and on stderr; xmllint and python's xml read the file under the new names.
TEST_F(TConvertSessionCmdHandlerTest, XmlSaysWhichRootAndRecordNamesItRenamed) {
  // The collection has a single valid field besides _id, so any notice about renaming must concern
  // the root or record name.
  TTestServer server({"--data", MakeDataDir({{"test/1st", R"({"_id": 1, "a": "x"})"
                                                          "\n"}})});
  struct TCase {
    const char* name;
    std::vector<std::string> keys;
    // The tags expected in the file, after any renaming.
    std::string root, record;
    std::vector<std::pair<std::string, std::string>> renamed;  ///< what was renamed, and how it is said
  };
  // In the ANSI case the three escaped bytes are one UTF-8 character and so give one "_", not
  // three. The notice still quotes the original name. The last case expects no notice at all.
  const std::vector<TCase> cases = {
      {"blank and digit",
       {"RootName=my root", "RecordName=1st", "Encoding=UTF-8"},
       "my_root",
       "_1st",
       {{"Root name", "\"my root\" as \"my_root\""}, {"Record name", "\"1st\" as \"_1st\""}}},
      {"ampersand, attributes",
       {"RootName=a&b", "RecordName=Row", "Encoding=UTF-8", "FieldNodeType=Attribute"},
       "a_b",
       "Row",
       {{"Root name", "\"a&b\" as \"a_b\""}}},
      {"letters the encoding lacks",
       {"RootName=\xE5\x90\x8D", "RecordName=Row", "Encoding=ANSI"},
       "_",
       "Row",
       {{"Root name", "\"\xE5\x90\x8D\" as \"_\""}}},
      {"valid names", {"RootName=Rows", "RecordName=Row", "Encoding=UTF-8"}, "Rows", "Row", {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case names contain blanks and commas, so files are numbered instead: names1, names2 and
    // so on. This also keeps the cases from overwriting each other in the shared Folder.
    const std::string stem = "names" + std::to_string(++n);
    std::vector<std::string> lines = {"[Export]",
                                      "ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Xml",
                                      "SourceCollection=1st",
                                      "DestFile=" + stem + ".xml"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    WriteLines(Path(stem + ".uld"), lines);
    std::string err;
    ASSERT_EQ(RunLodestrand({"session=" + Path(stem + ".uld"), "logfile=" + Path(stem + ".log"), "Host=127.0.0.1",
                             "Port=" + std::to_string(server.Port()), "Database=test"},
                            Folder, nullptr, &err),
              0)
        << ReadText(Path(stem + ".log"));
    const std::string file = Path(stem + ".xml");
    std::string lint;
    EXPECT_EQ(RunCommand("xmllint --noout '" + file + "'", &lint), 0) << lint;
    std::string read;
    // Prints the root's tag followed by the tags of its direct children. The code stands in single
    // quotes for the shell and therefore uses none itself, and 2>&1 brings a traceback into the
    // text shown on failure.
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1])"
                         ".getroot(); print(r.tag, *[e.tag for e in r])' '" +
                             file + "' 2>&1",
                         &read),
              0)
        << read;
    // One document gives one record, so the first case reads "my_root _1st". The line feed comes
    // from python's print.
    EXPECT_EQ(read, c.root + " " + c.record + "\n");
    for (const std::string& said : {ReadText(Path(stem + ".log")), err}) {
      size_t count = 0;
      for (size_t at = said.find(" renamed in \""); at != std::string::npos; at = said.find(" renamed in \"", at + 1))
        ++count;
      // Counts every notice of this form, including one about fields, since that has the same
      // words. An extra, repeated or missing notice fails here, and valid names must give zero.
      EXPECT_EQ(count, c.renamed.size()) << said;
      for (const auto& [what, pair] : c.renamed) {
        const std::string line = what + " renamed in \"" + file + "\" to a valid XML name: " + pair;
        const size_t at = said.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << said;
        // The line must end directly after the pair, with CR or LF. Extra text would put the line
        // end further on, and a missing line end gives npos, so both fail.
        EXPECT_TRUE(said.find_first_of("\r\n", at) == at + line.size()) << "the whole line:\n" << said;
      }
    }
  }
}
