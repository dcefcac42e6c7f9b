// The command-line run as a user or a scheduled task starts it: texts, their order, exit statuses.
#include "ui/shell/UMongoConvertCmdLineProcessor.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ShellTestSupport.h"
#include "SmallDisk.h"
#include "core/UEncrypt.h"
#include "TempHome.h"
#include "MongoTestUtil.h"

using namespace lds;
using namespace lds::test;

namespace {

// Two documents, one JSON object per line. The expected CSV texts follow from them: the _id is
// left out, and age comes before name although name stands first here. A change to these values
// also affects the expected record count of 2 in the log.
const char* kPeople = R"({"_id": 1, "name": "Ann", "age": 31})"
                      "\n"
                      R"({"_id": 2, "name": "Bob", "age": 42})"
                      "\n";

// Gives each test its own folder, data directory and server, so tests can overwrite sessions and
// results freely. The program is started through RunLodestrand and judged from outside, by exit
// status, log lines, stderr and the files it leaves.
class TMongoConvertCmdLineProcessorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder takes the name of the running test, which is available here because SetUp runs as
    // part of that test.
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Data = MakeDataDir({{"shop/people", kPeople}});
    // The data directory has to exist before the server starts on it. The password holds a
    // non-ASCII character written as its two UTF-8 bytes. The second escape ends at the following
    // letter t because that is no hex digit; a letter from a to f there would be read as part of
    // the escape.
    Server =
        std::make_unique<TTestServer>(std::vector<std::string>{"--data", Data, "--user", "shop:reader:s3cr\xC3\xA9t"});
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // A collection session on the collection into <collection>.csv, with the extra lines (a SourceDB
  // section).
  std::string WriteSession(const std::string& name, std::vector<std::string> extra = {},
                           const std::string& collection = "people") {
    // The collection name decides both the source and the destination file, so "prices" exports
    // into prices.csv in the test's folder.
    std::vector<std::string> lines = {"[Export]",
                                      "ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Csv",
                                      "SourceCollection=" + collection,
                                      "DestFile=" + Path(collection + ".csv"),
                                      "Encoding=UTF-8",
                                      "DestDelimiter=,",
                                      "DestQuotedBy=None",
                                      "DestHeader=1"};
    // The extra lines go last because an INI key belongs to the section header above it. Starting
    // them with "[SourceDB]" opens a new section after the export keys; lines without a header
    // would become further export keys.
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteLines(Path(name), lines);
    return Path(name);
  }
  // A complete logon that matches the user the server was started with. The port is passed in
  // because it is known only once the server runs.
  std::vector<std::string> ParamLogon(const std::string& port) const {
    return {"Host=127.0.0.1", "Port=" + port, "Database=shop", "Username=reader", "Password=s3cr\xC3\xA9t"};
  }
  int Run(std::vector<std::string> args) { return RunLodestrand(args, Folder); }
  // The line of the log that says why the item failed, the second after "Convert Failed"; where
  // there is none, the log's lines.
  static std::string FailureLogged(const std::string& log) {
    // The reason stands two lines after the heading. With 6 lines and "Convert Failed" at index 3,
    // the result is the line at index 5; at index 4 the distance to the end is 2, so there is no
    // such line and the whole log is returned. That text then shows up in the failed comparison
    // instead of an out-of-range read.
    const std::vector<std::string> lines = LogTexts(log);
    const auto failed = std::find(lines.begin(), lines.end(), "Convert Failed");
    if (failed == lines.end() || lines.end() - failed <= 2)
      return "no failure logged: " + ::testing::PrintToString(lines);
    return *(failed + 2);
  }

  // Members are destroyed in reverse order, so the server goes first, while the strings naming its
  // data still exist.
  std::string Folder, Data;
  std::unique_ptr<TTestServer> Server;
};

// Every file under the folder with its content, but the one named `except`.
std::map<std::string, std::string> FilesUnder(const std::string& folder, const std::string& except = "") {
  // Two such maps are equal when the same files exist with the same bytes, so comparing before and
  // after finds files that were created, deleted or changed. Empty folders are not noticed. The
  // exception is matched by file name alone and therefore applies in every subfolder.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != except)
      files[entry.path().string()] = ReadText(entry.path().string());
  return files;
}

const std::string kNoLogon = "[error]\tCan not logon Source DB, no cmd params, no ini values.";
// Several problems are joined by "; " in the argument and share one closing sentence with the list
// of known names, so a newly supported parameter changes this text in one place for these tests.
std::string kUnknown(const std::string& problems) {
  return "[error]\t" + problems +
         "; the names understood are session, logfile, Host, Port, Database, Username, Password (in any letter "
         "case); the run does not start";
}

}  // namespace

// Each case has to end with status 1 before any data is exported. The expected log also shows how
// far the run got: cases that fail on the extension log the session path as an info line first,
// the others go straight to the error.
TEST_F(TMongoConvertCmdLineProcessorTest, RunsThatCannotStart) {
  std::string session = WriteSession("plain.uld");
  std::string port = std::to_string(Server->Port());
  std::string missing = Path("missing.uld");
  std::string wrongExt = Path("plain.txt");
  // The copies have the content of a session that is valid, so the extension alone is the cause of
  // the refusal. The copy ending in ".ULD" shows that the check on the command line depends on
  // letter case.
  std::filesystem::copy_file(session, wrongExt);
  // 70000 is beyond 65535, the highest TCP port. The section is otherwise complete, so the port is
  // what stops the run, both when the logon comes from the section and when parameters override
  // the other values.
  std::string wrongPort = WriteSession("port.uld", {"[SourceDB]", "Host=127.0.0.1", "Port=70000", "Database=shop"});
  std::string upperExt = Path("plain.ULD");
  std::filesystem::copy_file(session, upperExt);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> log;
  } cases[] = {
      {"no logon parameters, no SourceDB section", {"session=" + session}, {kNoLogon}},
      {"missing session file, no logon parameters",
       {"session=" + missing},
       {"[error]\tsession file: " + missing + " does not exist."}},
      {"missing session file", {"session=" + missing}, {"[error]\tsession file: " + missing + " does not exist."}},
      {"wrong extension",
       {"session=" + wrongExt},
       {"[info]\t" + wrongExt, "[error]\tinvalid session file: " + wrongExt}},
      {"extension in capitals",
       {"session=" + upperExt},
       {"[info]\t" + upperExt, "[error]\tinvalid session file: " + upperExt}},
      {"logon but no session", {}, {}},
      {"no port, the session's beyond 16 bits",
       {"session=" + wrongPort, "Database=shop", "Host=127.0.0.1"},
       {"[error]\tPort 70000 is no TCP port: a port is a number from 1 to 65535"}},
      // Names the run does not know stop it before it logs on, though the logon would work.
      {"misspelt Host", {"session=" + session, "Hots=db2"}, {kUnknown("unknown parameter \"Hots\"")}},
      {"unknown names and words",
       {"Bogus=1", "session=" + session, "--vs", "Pasword=s3cret"},
       {kUnknown("unknown parameter \"Bogus\"; unknown parameter \"--vs\"; unknown parameter \"Pasword\"")}},
      {"a logon name of the batch-file dialog's description",
       {"session=" + session, "mongo_database=x"},
       {kUnknown("unknown parameter \"mongo_database\"")}},
      {"a known name without a value", {"session"}, {kUnknown("parameter \"session\" has no \"=\" and value")}},
      {"a blank after the name", {"session =" + session}, {kUnknown("unknown parameter \"session \"")}},
      {"port beyond 16 bits",
       {"session=" + session, "Database=shop", "Host=127.0.0.1", "Port=99999"},
       {"[error]\tPort 99999 is no TCP port: a port is a number from 1 to 65535"}},
      {"port 0",
       {"session=" + session, "Database=shop", "Host=127.0.0.1", "Port=0"},
       {"[error]\tPort 0 is no TCP port: a port is a number from 1 to 65535"}},
      {"port not a number",
       {"session=" + session, "Database=shop", "Host=127.0.0.1", "Port=27017x"},
       {"[error]\tPort 27017x is no TCP port: a port is a number from 1 to 65535"}},
      {"port beyond 16 bits in the SourceDB section",
       {"session=" + wrongPort},
       {"[error]\tPort 70000 is no TCP port: a port is a number from 1 to 65535"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::string name = c.name;
    // The case names decide whether a working logon is added, so renaming a case can change what
    // it tests. The first four names are compared whole, which keeps "missing session file, no
    // logon parameters" without a logon. The last two checks match anywhere, as in "unknown names
    // and words". With a working logon added, the refusal cannot be blamed on the logon.
    bool paramLogon = name == "missing session file" || name == "wrong extension" || name == "extension in capitals" ||
                      name == "logon but no session" || name.find("unknown") != std::string::npos ||
                      name.find("misspelt") != std::string::npos;
    if (paramLogon)
      for (auto& p : ParamLogon(port)) args.push_back(p);
    std::string log = Path("run.log");
    // Without the removal, lines of the previous case could be taken for lines of this one.
    std::filesystem::remove(log);
    // The blanks around the path are deliberate input: the log is then read at the path without
    // them, so the value has to be trimmed.
    args.push_back("logfile= " + log + " ");
    std::string out, err;
    // A logon without a session also gives status 1, but with no log lines and nothing on stderr.
    EXPECT_EQ(RunLodestrand(args, Folder, &out, &err), 1) << c.name;
    EXPECT_EQ(LogTexts(log), c.log) << c.name;
    // What kept the run from starting is on stderr too.
    std::string expected;
    // Info lines stay out of stderr. The prefix "[error]" and its tab take 8 characters, so
    // "[error]\tPort 0 is no TCP port" becomes "lodestrand: Port 0 is no TCP port", followed by
    // the rest of the line.
    for (const std::string& line : c.log)
      if (line.rfind("[error]\t", 0) == 0) expected += "lodestrand: " + line.substr(8) + "\n";
    EXPECT_EQ(err, expected) << c.name;
  }
  // Checked once after the loop, since none of the cases may produce the export file.
  EXPECT_FALSE(std::filesystem::exists(Path("people.csv")));
}

// A name given twice with different values would be taken from its first: the run does not start,
// naming it (a password's values unsaid); the same value twice is one value.
TEST_F(TMongoConvertCmdLineProcessorTest, AParameterGivenTwiceWithDifferentValuesIsRefused) {
  // Both sessions are valid and write the same file, so the run is refused because the two values
  // differ and not because one of them is unusable.
  const std::string session = WriteSession("plain.uld");
  const std::string other = WriteSession("other.uld");
  const std::string log = Path("run.log");
  const std::string refused = ": the run would take the first; give it once; the run does not start";
  // Names are compared without regard to letter case and values after trimming, so the padded
  // "HOST=" of the first case equals the earlier "Host=" and the run goes ahead. The messages use
  // the spelling of the known name, "Host", even where the second one was typed as "host".
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after the logon and "session=", "logfile=" of `log`
    int status;
    std::string err;
  } cases[] = {
      {"the same value twice", {"HOST= 127.0.0.1 ", "logfile=" + log}, 0, ""},
      {"Host twice",
       {"host=db2"},
       1,
       "parameter \"Host\" is given twice with different values (\"127.0.0.1\" and \"db2\")" + refused},
      {"Password twice",
       {"Password=other"},
       1,
       "parameter \"Password\" is given twice with different values" + refused},
      {"session twice",
       {"Session=" + other},
       1,
       "parameter \"session\" is given twice with different values (\"" + session + "\" and \"" + other + "\")" +
           refused},
      {"logfile twice",
       {"logfile=" + Path("other.log")},
       1,
       "parameter \"logfile\" is given twice with different values (\"" + log + "\" and \"" + Path("other.log") +
           "\")" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The complete logon, session and log come first and the case's own arguments last. The order
    // matters, because the messages list the values in the order they were given.
    std::vector<std::string> args = ParamLogon(std::to_string(Server->Port()));
    args.insert(args.end(), {"session=" + session, "logfile=" + log});
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::filesystem::remove(log);
    // The export file of the first case, which succeeds, would otherwise still be there when the
    // refused cases check that none was written.
    std::filesystem::remove(Path("people.csv"));
    std::string err;
    EXPECT_EQ(RunLodestrand(args, Folder, nullptr, &err), c.status);
    EXPECT_EQ(err, c.err.empty() ? "" : "lodestrand: " + c.err + "\n");
    EXPECT_EQ(std::filesystem::exists(Path("people.csv")), c.status == 0);
    // A part of the real password is searched for, so a message that shows the password would be
    // noticed in every case, not just in the one that repeats it.
    EXPECT_EQ(err.find("s3cr"), std::string::npos);
    if (c.name == "logfile twice") {
      // Neither log is written: lines would go to the first alone.
      EXPECT_FALSE(std::filesystem::exists(log));
      EXPECT_FALSE(std::filesystem::exists(Path("other.log")));
    } else if (c.status != 0) {
      EXPECT_EQ(LogTexts(log), std::vector<std::string>{"[error]\t" + c.err});
    }
  }
}

// The first part of the message says where the logon came from, the command line or the session
// file. The remainder is the reason given by the server or the system, so it is not compared.
TEST_F(TMongoConvertCmdLineProcessorTest, LogonFailures) {
  std::string session = WriteSession("plain.uld");
  std::string port = std::to_string(Server->Port());
  // A port on which nothing listens, so the connection attempt itself fails, in contrast to the
  // rejected password on the live server.
  std::string down = std::to_string(UnusedPort());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string logPrefix;
  } cases[] = {
      {"wrong password",
       {"Host=127.0.0.1", "Port=" + port, "Database=shop", "Username=reader", "Password=wrong"},
       "[error]\tCan not log on to database shop with the logon given on the command line: "},
      {"server down",
       {"Host=127.0.0.1", "Port=" + down, "Database=shop"},
       "[error]\tCan not log on to database shop with the logon given on the command line: "},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("session=" + session);
    args.push_back("logfile=" + Path("run.log"));
    std::filesystem::remove(Path("run.log"));
    EXPECT_EQ(Run(args), 1) << c.name;
    auto log = LogTexts(Path("run.log"));
    // There is a single line: the info line with the session path, which heads the log of a
    // successful run, is not written when the logon fails. The assertion also protects the access
    // to the first element.
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].substr(0, c.logPrefix.size()), c.logPrefix) << c.name << ": " << log[0];
    // The rejected password is itself the word "wrong", so this search finds the password if it
    // was logged. A message text that happened to use that word would fail here too.
    EXPECT_EQ(log[0].find("wrong"), std::string::npos) << "the password is never logged";
  }
  // A SourceDB section pointing at a server that is down.
  std::string ini = WriteSession("down.uld", {"[SourceDB]", "Host=127.0.0.1", "Port=" + down, "Database=shop"});
  EXPECT_EQ(Run({"session=" + ini, "logfile=" + Path("ini.log")}), 1);
  auto log = LogTexts(Path("ini.log"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("[error]\tCan not log on to database shop with the logon of the session file: ", 0), 0u)
      << log[0];
  EXPECT_FALSE(std::filesystem::exists(Path("people.csv")));
}

TEST_F(TMongoConvertCmdLineProcessorTest, LogonFromParametersAndFromSourceDB) {
  std::string port = std::to_string(Server->Port());
  // The lines after the session path, in their exact order. The elapsed time of 00:00:00 relies on
  // two records being exported within a second.
  const std::vector<std::string> expectedLog = {"Start Convert",
                                                "From Mongo Collection: people",
                                                "To File: " + Path("people.csv"),
                                                "2 records    Elapsed: 00:00:00",
                                                "Total Convert Records: 2",
                                                "End Convert"};
  // Rows end in CR LF and the header comes first, as DestHeader=1 in the session asks for.
  const std::string csv = "age,name\r\n31,Ann\r\n42,Bob\r\n";

  // Parameters in any letter case, values with blanks around them.
  std::string session = WriteSession("params.uld");
  std::vector<std::string> args = {
      "SESSION=" + session, "LogFile=" + Path("params.log"), "host= 127.0.0.1 ", "PORT=" + port, "database=shop",
      "username=reader",    "password=s3cr\xC3\xA9t"};
  EXPECT_EQ(Run(args), 0);
  auto log = LogTexts(Path("params.log"));
  // Stops the test on an empty log, where reading the first line and starting a range at the
  // second would be undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "[info]\t" + session);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), expectedLog);
  EXPECT_EQ(ReadText(Path("people.csv")), csv);
  EXPECT_EQ(ReadText(Path("params.log")).find("s3cr"), std::string::npos) << "the password is never logged";

  // The SourceDB section a batch file's session holds: encrypted password (beyond Latin-1).
  std::filesystem::remove(Path("people.csv"));
  // The logon comes from the session alone. PasswordEncrypted=1 marks the value as the output of
  // EncryptText, and the run has to succeed even though SavePassword is 0.
  std::string ini = WriteSession(
      "ini.uld", {"[SourceDB]", "SavePassword=0", "PasswordEncrypted=1", "Password=" + EncryptText("s3cr\xC3\xA9t"),
                  "DBType=Mongo", "Host=127.0.0.1", "Port=" + port, "Database=shop", "Username=reader"});
  EXPECT_EQ(Run({"session=" + ini, "logfile=" + Path("ini.log")}), 0);
  log = LogTexts(Path("ini.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "[info]\t" + ini);
  EXPECT_EQ(ReadText(Path("people.csv")), csv);

  // Without a log file nothing is written anywhere, and the run still exports.
  std::filesystem::remove(Path("people.csv"));
  // Collects the paths below the whole temporary root, not just the test's folder, so a log or
  // temporary file left in the home folder is found as well.
  auto files = [&] {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(lds::testing::TempHomeEnvironment::Root()))
      names.insert(entry.path().string());
    return names;
  };
  // Taken after the old export file was removed. The new people.csv is then added as the one path
  // that may appear, and the two sets must be equal.
  auto before = files();
  EXPECT_EQ(Run({"session=" + ini}), 0);
  EXPECT_EQ(ReadText(Path("people.csv")), csv);
  before.insert(Path("people.csv"));
  EXPECT_EQ(files(), before);
}

// The log has to be opened and proved writable before anything else happens. Each case makes that
// fail with a different system error, and the message must carry exactly that error's text.
TEST_F(TMongoConvertCmdLineProcessorTest, ALogThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  std::string session = WriteSession("plain.uld");
  std::string port = std::to_string(Server->Port());
  // A read-only file system: a read-only tmpfs as root, else a folder without write permission.
  std::string readOnly = Path("ro");
  std::filesystem::create_directories(readOnly);
  // Mounting needs privileges. When it fails, the folder loses its write permission instead, and
  // the expected error changes from EROFS to EACCES to match.
  bool roMounted = ::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  if (!roMounted) ::chmod(readOnly.c_str(), 0555);
  // A full file system: a tmpfs filled up, else a file size limit below the room a line asks for.
  TSmallDisk full(Path("full"), 1024);
  // Each 4096-byte block is flushed at once so that a full disk shows up in the stream's state,
  // which makes the next write return false and ends the loop. The limit of 64 blocks, 256 KiB,
  // stops the loop if the disk does not fill up.
  if (full.Mounted) {
    std::ofstream filler(full.Folder + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }
  // A folder at the place of the log gives EISDIR, although the path exists and can be reached.
  std::filesystem::create_directories(Path("a-folder"));
  struct Case {
    std::string log;
    int error;
  } cases[] = {
      {Path("missing/run.log"), ENOENT},
      {Path("a-folder"), EISDIR},
      {readOnly + "/run.log", roMounted ? EROFS : EACCES},
      {full.Folder + "/run.log", full.Errno},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunLodestrand({"session=" + session, "logfile=" + c.log, "Host=127.0.0.1", "Port=" + port,
                             "Database=shop", "Username=reader", "Password=s3cr\xC3\xA9t"},
                            Folder, &out, &err),
              1)
        << c.log;
    EXPECT_EQ(err, "lodestrand: cannot write the log file \"" + c.log + "\": " + std::strerror(c.error) +
                       "; the run does not start\n");
    EXPECT_FALSE(std::filesystem::exists(Path("people.csv"))) << c.log;
    // Tests for a regular file and not for mere existence, because one of the paths is the folder
    // made above and is still there afterwards.
    EXPECT_FALSE(std::filesystem::is_regular_file(c.log)) << c.log;
  }
  // The mount has to be undone or it would stay inside the test's folder. The lazy form detaches
  // it even if something still holds it open.
  if (roMounted) ::umount2(readOnly.c_str(), MNT_DETACH);
}

TEST_F(TMongoConvertCmdLineProcessorTest, SomethingOnThePortThatIsNoServerFailsTheLogonWithItsReason) {
  std::string session = WriteSession("plain.uld");
  // A reply header declaring far more bytes than come.
  std::string lying("\x40\x42\x0F\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00", 16);
  // A server that closes is said to have closed the connection, and where: before a reply or in it.
  const std::string closed = "the server closed the connection";
  // The binary replies are built with an explicit length because they contain zero bytes, which
  // would end an ordinary C string early. Where the reason is left empty, the test asks for some
  // reason but does not fix its wording.
  struct Case {
    const char* name;
    std::string reply;
    std::string reason;  // "" any
  } cases[] = {
      {"a web server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", ""},
      {"a reply that ends midway", std::string("\x30\x00\x00\x00\x07\x00", 6), closed + " in the middle of a reply"},
      {"a lying length", lying, closed + " in the middle of a reply"},
      {"nothing at all", "", closed},
  };
  for (const Case& c : cases) {
    // A new fake server for each case, so each reply meets a fresh connection and the port in the
    // expected message belongs to this case.
    TNotAServer fake(c.reply);
    std::string log = Path("run.log");
    std::filesystem::remove(log);
    std::string out, err;
    EXPECT_EQ(RunLodestrand({"session=" + session, "logfile=" + log, "Host=127.0.0.1",
                             "Port=" + std::to_string(fake.Port()), "Database=shop"},
                            Folder, &out, &err),
              1)
        << c.name;
    auto lines = LogTexts(log);
    const std::string prefix = "[error]\tCan not log on to database shop with the logon given on the command line: ";
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << c.name << ": " << lines[0];
    // The line must be longer than its fixed part, so a logon failure without a reason fails even
    // where the wording is left open.
    EXPECT_GT(lines[0].size(), prefix.size()) << c.name << ": the reason is missing";
    EXPECT_EQ(err, "lodestrand: " + lines[0].substr(8) + "\n") << c.name;
    if (!c.reason.empty()) {
      EXPECT_EQ(lines[0], prefix + c.reason + " (127.0.0.1:" + std::to_string(fake.Port()) + ")") << c.name;
    }
  }
}

// The disk is far too small for 100000 rows, so the write fails partway. The count given in the
// error, the rows in the file and the total in the log must then agree, which means that rows
// still in a buffer when the disk filled up must not be counted.
TEST_F(TMongoConvertCmdLineProcessorTest, AFullDiskFailsTheItemWithTheFileTheReasonAndTheRecordsInIt) {
  std::string docs;
  for (int i = 1; i <= 100000; ++i)
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"name " + std::to_string(i) + "\"}\n";
  std::string data = MakeDataDir({{"shop/big", docs}});
  // A second server for the large collection, started without a user, so the command line needs no
  // user name or password.
  TTestServer big({"--data", data});
  TSmallDisk disk(Path("disk"), 256 * 1024);
  // The export goes to the small disk while the session and the log stay in the test's folder, so
  // the failure can still be logged.
  std::string csv = disk.Folder + "/big.csv";
  WriteLines(Path("big.uld"), {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                               "DestType=Csv", "SourceCollection=big", "DestFile=" + csv, "Encoding=UTF-8",
                               "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1", "ErrorsToAllow=50"});
  std::string log = Path("big.log");
  std::string out, err;
  EXPECT_EQ(RunLodestrand({"session=" + Path("big.uld"), "logfile=" + log, "Host=127.0.0.1",
                           "Port=" + std::to_string(big.Port()), "Database=shop"},
                          Folder, &out, &err),
            1);
  const std::vector<std::string> lines = LogTexts(log);
  const std::string failure = FailureLogged(log);
  const std::string prefix = "Can not write file \"" + csv + "\": " + std::strerror(disk.Errno) + " (";
  ASSERT_EQ(failure.substr(0, prefix.size()), prefix) << failure;
  // The prefix ends at the opening bracket, so the text begins with the record count and stoll
  // stops at the first character that is no digit. More than 1000 records shows that the failure
  // came during the export and not when the file was opened.
  long long reached = std::stoll(failure.substr(prefix.size()));
  EXPECT_GT(reached, 1000);
  // The header and exactly that many whole rows, as python's csv module reads them.
  std::string count;
  ASSERT_EQ(
      RunPython(
          {"-c",
           "import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')));"
           "assert rows[0]==['name'] and all(len(r)==1 and r[0].startswith('name ') for r in rows[1:]), 'a cut row';"
           "print(len(rows)-1)",
           csv},
          count),
      0)
      << count;
  // The Python reader has counted the rows below the header after checking that each has one
  // complete field, so a row cut off by the full disk would already have failed there.
  EXPECT_EQ(std::stoll(count), reached);
  // The session allows 50 errors, but a full disk is not an error of single records. The item has
  // to stop with one failure instead of logging a write error for record after record.
  for (const std::string& line : lines) EXPECT_EQ(line.find("Write Data Error"), std::string::npos) << line;
  // The log and stderr say why, which file and how many records it holds.
  std::string held = "The item failed; the file \"" + csv + "\" holds the " + std::to_string(reached) +
                     " records written before the failure";
  EXPECT_NE(std::find(lines.begin(), lines.end(), held), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total Convert Records: " + std::to_string(reached)), lines.end());
  // No record was rejected, so there must be no file of rejected rows in the home folder either.
  EXPECT_FALSE(
      std::filesystem::exists(lds::testing::TempHomeEnvironment::Root() + "/home/Documents/Lodestrand/big_bad.csv"));
  EXPECT_NE(err.find("lodestrand: " + prefix), std::string::npos) << err;
  EXPECT_NE(err.find("lodestrand: " + held + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("did not succeed in full"), std::string::npos) << err;
}

// A full disk in the middle of a new workbook ends the item at the write that failed, naming the file, the
// system's reason and the record; no workbook is left. A script whose rows were rejected before the disk filled
// names its rejected-rows file too, though the item then fails.
TEST_F(TMongoConvertCmdLineProcessorTest, AFullDiskEndsTheItemAtTheFailedWriteAndNamesTheRejectedRows) {
  // Used for the number of documents and for the later check that the export stopped well before
  // the end.
  const int total = 100000;
  std::string docs;
  for (int i = 1; i <= total; ++i) {
    // MySQL has no literal for the NaN of record 3: that record goes to the rejected-rows file.
    const std::string v = i == 3 ? "{\"$numberDouble\": \"NaN\"}" : std::to_string(i) + ".5";
    // The multiplication scatters the names: i = 13 gives 102947, and modulo 100003 that is 2944.
    // Since 100003 is a prime above the largest i, no two names are equal. The largest product,
    // 791900000, still fits a 32-bit int.
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"name " + std::to_string(i * 7919 % 100003) +
            "\", \"v\": " + v + "}\n";
  }
  TTestServer big({"--data", MakeDataDir({{"shop/big", docs}})});
  TSmallDisk disk(Path("disk"), 256 * 1024);
  const std::string reason = std::strerror(disk.Errno);
  // The workbook reports the record at which it stopped and may leave no file. The script is the
  // case with a rejected record, because the NaN has no literal there, so it must also name the
  // file of rejected rows.
  struct Case {
    std::string file;
    std::vector<std::string> keys;
    std::string failure;  // what stderr and the log say, up to the record
    bool rejects;
  } cases[] = {
      {disk.Folder + "/big.xlsx",
       {"DestType=Excel", "SheetName=Data"},
       "Can not write file \"" + disk.Folder + "/big.xlsx\": " + reason + " (at record ",
       false},
      {disk.Folder + "/big.sql",
       {"DestType=Sql", "DestDBType=MySQL", "DestTable=t", "Encoding=UTF-8"},
       "Can not write file \"" + disk.Folder + "/big.sql\": " + reason + " (",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> lines = {"[Export]",
                                      "ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "SourceCollection=big",
                                      "DestFile=" + c.file,
                                      "ErrorsToAllow=50"};
    // The keys of the case follow the common ones and still belong to the export section, as no
    // other header comes between them.
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    WriteLines(Path("big.uld"), lines);
    const std::string log = Path("big.log");
    std::filesystem::remove(log);
    std::string out, err;
    EXPECT_EQ(RunLodestrand({"session=" + Path("big.uld"), "logfile=" + log, "Host=127.0.0.1",
                             "Port=" + std::to_string(big.Port()), "Database=shop"},
                            Folder, &out, &err),
              1);
    const size_t at = err.find("lodestrand: " + c.failure);
    ASSERT_NE(at, std::string::npos) << err;
    // The item ended at the failed write, far before the last record.
    const long long record = std::stoll(err.substr(at + 12 + c.failure.size()));
    EXPECT_GT(record, 0);
    // With 100000 records the reported one has to be below 99000. A failure noticed only when the
    // file is finished at the end would give a later record and fail here.
    EXPECT_LT(record, total - 1000);
    auto texts = LogTexts(log);
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [&](const std::string& line) { return line.rfind(c.failure, 0) == 0; }),
              texts.end())
        << ::testing::PrintToString(texts);
    for (const std::string& line : texts) EXPECT_EQ(line.find("Write Data Error"), std::string::npos) << line;
    const std::string note = "On record index 3, Please see the Bad File: ";
    const size_t named = err.find("lodestrand: " + note);
    if (c.rejects) {
      // The rejected-rows file is named in stderr and the log, and holds the record.
      ASSERT_NE(named, std::string::npos) << err;
      const size_t from = named + 12 + note.size();
      // The path runs from the end of the note to the first full stop that is followed by a line
      // break, so full stops inside the path, such as the one before the extension, do not cut it
      // short.
      const std::string file = err.substr(from, err.find(".\n", from) - from);
      EXPECT_NE(std::find(texts.begin(), texts.end(), note + file + "."), texts.end())
          << ::testing::PrintToString(texts);
      EXPECT_NE(ReadText(file).find("NAN"), std::string::npos) << file;
    } else {
      EXPECT_EQ(named, std::string::npos) << err;
      EXPECT_FALSE(std::filesystem::exists(c.file));
    }
    // Names beginning with a dot would be temporary files left behind on the disk. Everything else
    // is deleted as well, because both cases share the disk and the second needs the space the
    // first one used.
    for (const auto& entry : std::filesystem::directory_iterator(disk.Folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      std::filesystem::remove(entry.path());
    }
  }
}

// Covers sessions that can be read but would write to the wrong place, export nothing or be
// understood in a wrong way. The server and the logon work, so each refusal comes from the
// session.
TEST_F(TMongoConvertCmdLineProcessorTest, DangerousOrUnclearSessionsAreRefused) {
  std::string port = std::to_string(Server->Port());
  std::string log = Path("run.log");
  std::vector<std::string> logon = ParamLogon(port);
  // Deletes the log before each run, so the searches below see the lines of the latest run alone.
  auto run = [&](const std::string& session) {
    std::filesystem::remove(log);
    std::vector<std::string> args = logon;
    args.push_back("session=" + session);
    args.push_back("logfile=" + log);
    return Run(args);
  };
  auto logged = [&](const std::string& text) {
    auto lines = LogTexts(log);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  const std::vector<std::string> csvKeys = {"Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=None", "DestHeader=1"};
  // Adds the header and those default keys the session does not set itself. Lines are compared by
  // the first 9 characters, which is exactly "Encoding=", so "Encoding=Latin1" suppresses the
  // UTF-8 default. For the other defaults 9 characters are still enough to tell them from
  // "DestFile=" and "DestType=".
  auto write = [&](const std::string& name, std::vector<std::string> lines) {
    lines.insert(lines.begin(), "[Export]");
    for (const auto& k : csvKeys)
      if (std::find_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(k.substr(0, 9), 0) == 0; }) == lines.end())
        lines.push_back(k);
    WriteLines(Path(name), lines);
    return Path(name);
  };

  // Many collections with no destination folder: never into the file-system root.
  bool rootHadFile = std::filesystem::exists("/people.csv");
  std::string ula = write("nofolder.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                           "DestType=CsvSet", "Collections=people", "FileType=csv"});
  EXPECT_EQ(run(ula), 1);
  EXPECT_TRUE(
      logged("[error]\tThe session names no destination folder (\"DestFolder\" is empty); the run does not start"))
      << ::testing::PrintToString(LogTexts(log));
  // The check is skipped if the file was there before the run, since its presence would then prove
  // nothing about this run.
  if (!rootHadFile) {
    EXPECT_FALSE(std::filesystem::exists("/people.csv"));
  }
  // A session that names nothing to export is no success.
  std::string empty = write("noitems.ula", {"ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                            "DestType=CsvSet", "SelectedItems=people", "DestFolder=out"});
  // The session does have SelectedItems, but this does not count as a list of collections: the
  // message asks for the key "Collections".
  EXPECT_EQ(run(empty), 1);
  EXPECT_TRUE(
      logged("[error]\tThe session names nothing to export: no collection, no query (a .ula session lists "
             "its collections under \"Collections\")"))
      << ::testing::PrintToString(LogTexts(log));

  // The destination is the session file itself.
  std::string self = Path("self.uld");
  write("self.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                     "SourceCollection=people", "DestFile=" + self});
  // Read after the session was written and before the run, so any change made by the run shows in
  // the comparison.
  std::string before = ReadText(self);
  EXPECT_EQ(run(self), 1);
  EXPECT_TRUE(logged("The destination file \"" + self + "\" is the session file; it is not written"));
  EXPECT_EQ(ReadText(self), before);

  // Encoding names in any letter case; an unknown one says which are known.
  std::string lower =
      write("lower.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                          "SourceCollection=people", "DestFile=lower.csv", "Encoding=utf-8"});
  // Success shows that "utf-8" is taken for "UTF-8". The relative DestFile is found in the test's
  // folder because the program is started with that as its working folder.
  EXPECT_EQ(run(lower), 0);
  EXPECT_EQ(ReadText(Path("lower.csv")), "age,name\r\n31,Ann\r\n42,Bob\r\n");
  // A relative destination is taken from the working folder, and the log shows the full path.
  EXPECT_TRUE(logged("To File: " + Path("lower.csv"))) << ::testing::PrintToString(LogTexts(log));
  std::string latin =
      write("latin.uld", {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                          "SourceCollection=people", "DestFile=latin.csv", "Encoding=Latin1"});
  EXPECT_EQ(run(latin), 1);
  EXPECT_TRUE(
      logged("[error]\tUnknown encoding \"Latin1\"; the encodings are \"ANSI\", \"UTF-8\", \"UTF-8 + BOM\", "
             "\"Unicode\", \"Unicode Big Endian\""))
      << ::testing::PrintToString(LogTexts(log));
  EXPECT_FALSE(std::filesystem::exists(Path("latin.csv")));

  // A query text that is no find query fails the item and names what was not understood.
  struct Query {
    std::string text;
    std::string what;
  } queries[] = {
      {"db.people.aggregate([{$match: {age: 31}}])", "\"aggregate(...)\" is no find call"},
      {"db.people.count()", "\"count()\" is no find call"},
      {"db[\"people\"].find()", "\"db[\"people\"]\" is no collection name"},
  };
  // The queries are valid shell input but not find calls, or they name the collection in a form
  // that is not supported. The message must quote the part that was not understood, and no CSV may
  // be left.
  for (const Query& q : queries) {
    std::string ulq = write("q.ulq", {"ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Csv",
                                      "Query=" + q.text, "DestFile=q.csv"});
    EXPECT_EQ(run(ulq), 1) << q.text;
    std::string text = ReadText(log);
    EXPECT_NE(text.find("The query is not understood: " + q.what), std::string::npos) << q.text << "\n" << text;
    EXPECT_FALSE(std::filesystem::exists(Path("q.csv"))) << q.text;
  }
}

TEST_F(TMongoConvertCmdLineProcessorTest, ADocumentOfATypeThatCannotBeReadIsNamed) {
  // The sample read stops at the 12th document, which fails when its turn comes in the conversion.
  std::string docs;
  for (int i = 1; i <= 11; ++i) docs += "{\"_id\": " + std::to_string(i) + ", \"price\": " + std::to_string(i) + "}\n";
  docs += "{\"_id\": {\"$oid\": \"5ca4bbc7a2dd94ee58162382\"}, \"price\": {\"$numberDecimal\": \"1.5\"}}\n";
  // The default collection has no such value, so this test brings its own data and server.
  std::string data = MakeDataDir({{"shop/prices", docs}});
  TTestServer prices({"--data", data});
  std::string log = Path("prices.log");
  EXPECT_EQ(Run({"session=" + WriteSession("prices.uld", {}, "prices"), "logfile=" + log, "Host=127.0.0.1",
                 "Port=" + std::to_string(prices.Port()), "Database=shop"}),
            1);
  // The _id as a query writes it, the field and its type in words; nothing of the reader's inner workings.
  EXPECT_EQ(FailureLogged(log),
            "Collection \"prices\", document 12 (_id ObjectId(\"5ca4bbc7a2dd94ee58162382\")): field \"price\" holds a "
            "Decimal128 value (BSON type 19), which cannot be read");
  // The documents before it are in the file.
  std::string csv = "price\r\n";
  // The eleven records before the unreadable one stay in the file, and nothing of the twelfth is
  // written. Document numbers in the messages count from 1.
  for (int i = 1; i <= 11; ++i) csv += std::to_string(i) + "\r\n";
  EXPECT_EQ(ReadText(Path("prices.csv")), csv);
}

TEST_F(TMongoConvertCmdLineProcessorTest, AServerThatClosesDuringAReadAheadFailsTheItemAtTheDocumentNotRead) {
  // Batches of 111: the reply to the third get-more (documents 334 on) is cut by a close, while
  // documents 223 to 333 are converted.
  std::string docs;
  for (int i = 1; i <= 500; ++i) docs += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
  // The first reply brings documents 1 to 111, the first get-more 112 to 222 and the second 223 to
  // 333. The third would start at 334, so this is the first document that is missing when the
  // server closes during that reply.
  TTestServer cut({"--data", MakeDataDir({{"shop/numbers", docs}}), "--close-in-get-more", "3"});
  std::string log = Path("numbers.log");
  EXPECT_EQ(Run({"session=" + WriteSession("numbers.uld", {}, "numbers"), "logfile=" + log, "Host=127.0.0.1",
                 "Port=" + std::to_string(cut.Port()), "Database=shop"}),
            1);
  EXPECT_EQ(FailureLogged(log),
            "Collection \"numbers\", document 334: the server closed the connection in the middle "
            "of a reply (127.0.0.1:" +
                std::to_string(cut.Port()) + ")");
  std::string csv = "n\r\n";
  // All 333 documents that arrived must be in the file. The failure of the read-ahead may not
  // discard the batch that was being converted at that moment.
  for (int i = 1; i <= 333; ++i) csv += std::to_string(i) + "\r\n";
  EXPECT_EQ(ReadText(Path("numbers.csv")), csv);
}

// Each case breaks one thing in a session or command line that is otherwise usable. The complete
// stderr text is compared, and the folder must be exactly as before, so a refusal that comes after
// a file was created or emptied fails as well.
TEST_F(TMongoConvertCmdLineProcessorTest, KeysAndParametersNotUnderstoodExactlyAreRefusedBeforeAnythingIsWritten) {
  const std::string port = std::to_string(Server->Port());
  // The logon of the key cases goes nowhere: what the session alone shows is said before the logon.
  const std::vector<std::string> noServer = {"Host=127.0.0.1", "Port=" + std::to_string(UnusedPort()), "Database=shop"};
  const std::string csv = Path("people.csv");
  // The complete session from which the cases are derived by leaving out and adding lines. It has
  // no rows limit and no SourceDB section; cases that need them add them.
  const std::vector<std::string> uld = {"ConvertType=MongoCollectionToFile",
                                        "SourceType=MongoCollection",
                                        "DestType=Csv",
                                        "SourceCollection=people",
                                        "DestFile=" + csv,
                                        "Encoding=UTF-8",
                                        "DestDelimiter=,",
                                        "DestHeader=1"};
  // The .uld above without the keys named, with the lines added.
  auto session = [&](const std::string& name, std::vector<std::string> drop, std::vector<std::string> add) {
    // A key is the text before the first "=", so dropping "DestType" removes "DestType=Csv" and
    // leaves "DestFile" alone. A case that replaces a value has to drop the old line and add the
    // new one, otherwise the key would be there twice.
    std::vector<std::string> lines = {"[Export]"};
    for (const std::string& line : uld)
      if (std::find(drop.begin(), drop.end(), line.substr(0, line.find('='))) == drop.end()) lines.push_back(line);
    lines.insert(lines.end(), add.begin(), add.end());
    WriteLines(Path(name), lines);
    return Path(name);
  };
  const std::string sourceDB = "[SourceDB]";
  std::filesystem::create_directories(Path("out"));
  // A folder whose name has the right extension, so the name passes and the refusal has to come
  // from what the path really is.
  std::filesystem::create_directories(Path("a-folder.uld"));
  WriteLines(Path("set.ula"), {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                               "DestType=CsvSet", "SelectedItems=people", "Collections=people",
                               "DestFolder=" + Path("out"), "Encoding=UTF-8", "DestDelimiter=,"});
  // The log is later pointed at this file. Its known content shows whether the refusal came before
  // the log was opened for writing.
  WriteFile(Path("out/people.csv"), "previous out/people.csv");
  WriteLines(Path("books.ula"), {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                 "DestType=ExcelSet", "SelectedItems=people", "Collections=people",
                                 "DestFolder=" + Path("out"), "FileType=Xlsx (Excel 2007)"});
  WriteFile(Path("out/people.xlsx"), "previous out/people.xlsx");
  WriteLines(Path("typo.ula"), {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                                "DestType=ExcelSet", "SelectedItems=people", "Collections=people",
                                "DestFolder=" + Path("out"), "FileType=xlsx"});
  // A query is read as the reader reads it, from the session file, before the logon.
  const std::string query = "db.people.find({age: {$gt: }}).sort({age: -1})";
  // The fault is the missing value after "$gt:". Counting from 1, the first closing brace is
  // character 28 of the query, which is the position the expected message names.
  WriteLines(Path("q.ulq"), {"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Csv",
                             "DestDelimiter=,", "Query=" + query, "DestFile=" + csv});
  // The frame shared by the refusals that are about a key: the file, what is wrong with it, and
  // that the run does not start.
  auto refusal = [](const std::string& file, const std::string& what) {
    return "The session file \"" + file + "\" " + what + "; the run does not start";
  };
  const std::string count =
      "with \"LoadRowsType=Part\" it is the number of records to export, a whole number of 0 or more";
  struct Case {
    std::string name, session;
    std::vector<std::string> args;
    std::string error;  // the whole of stderr but its prefix "lodestrand: "
    bool logged;        // the error is in the log too (when the log is neither of the user's files)
  } cases[] = {
      {"Part without LoadRows", session("a.uld", {}, {"LoadRowsType=Part"}), noServer,
       refusal(Path("a.uld"), "has no \"LoadRows\" (" + count + ")"), true},
      {"Part with a negative LoadRows", session("b.uld", {}, {"LoadRowsType=Part", "LoadRows=-5"}), noServer,
       refusal(Path("b.uld"), "has \"LoadRows=-5\": " + count), true},
      {"Part with LoadRows no number", session("c.uld", {}, {"LoadRowsType=part", "LoadRows=ten"}), noServer,
       refusal(Path("c.uld"), "has \"LoadRows=ten\": " + count), true},
      {"Part with SkipRows no number", session("d.uld", {}, {"LoadRowsType=Part", "LoadRows=1", "SkipRows=1st"}),
       noServer,
       refusal(Path("d.uld"),
               "has \"SkipRows=1st\": with \"LoadRowsType=Part\" it is the number of records to skip, a whole number "
               "of 0 or more"),
       true},
      {"LoadRowsType misspelt", session("e.uld", {}, {"LoadRowsType=Prat", "LoadRows=1"}), noServer,
       refusal(Path("e.uld"), "has \"LoadRowsType=Prat\": it is \"All\" or \"Part\" (in any letter case)"), true},
      {"JsonFormat misspelt",
       session("e2.uld", {"DestType", "DestDelimiter", "DestHeader"}, {"DestType=Json", "JsonFormat=One by one"}),
       noServer,
       refusal(Path("e2.uld"),
               "has \"JsonFormat=One by one\": it is \"Array With Name\", \"Array Without Name\", "
               "\"One By One\" or \"MongoDB Export Format\""),
       true},
      {"DestMode unknown",
       session("e3.uld", {"DestType", "DestDelimiter", "DestHeader"},
               {"DestType=Sql", "DestDBType=SQLite", "DestMode=Merge"}),
       noServer,
       refusal(Path("e3.uld"),
               "has \"DestMode=Merge\": it is \"Replace\", \"Insert\", \"Update\" or \"Upsert\" (in "
               "any letter case)"),
       true},
      {"no SourceType", session("f.uld", {"SourceType"}, {}), noServer,
       refusal(Path("f.uld"),
               "has no \"SourceType\" (the kind of source: MongoCollection, MongoQuery or MongoCollectionSet)"),
       true},
      {"a .uld without SourceCollection", session("g.uld", {"SourceCollection"}, {}), noServer,
       refusal(Path("g.uld"), "has no \"SourceCollection\" (the collection the session exports)"), true},
      {"no DestFile", session("h.uld", {"DestFile"}, {}), noServer,
       refusal(Path("h.uld"), "has no \"DestFile\" (the file the session writes)"), true},
      {"a port in the session that is no number",
       session("i.uld", {}, {sourceDB, "Host=127.0.0.1", "Port=abc", "Database=shop"}),
       {},
       "Port abc is no TCP port: a port is a number from 1 to 65535",
       true},
      {"a folder as session", Path("a-folder.uld"), noServer,
       "session file: " + Path("a-folder.uld") + " is a folder, not a session file.", true},
      {"the log is the destination",
       session("j.uld", {}, {}),
       {"logfile=" + csv},
       "the log file \"" + csv + "\" is a file the session \"" + Path("j.uld") +
           "\" writes; it is not written; the run does not start",
       false},
      {"the log is the session file",
       session("k.uld", {}, {}),
       {"logfile=" + Path("k.uld")},
       "the log file \"" + Path("k.uld") + "\" is the session file; it is not written; the run does not start",
       false},
      {"the log is a file of the folder a .ula writes",
       Path("set.ula"),
       {"logfile=" + Path("out/people.csv")},
       "the log file \"" + Path("out/people.csv") + "\" is a file the session \"" + Path("set.ula") +
           "\" writes; it is not written; the run does not start",
       false},
      {"the log is a workbook of the folder an Excel .ula writes",
       Path("books.ula"),
       {"logfile=" + Path("out/people.xlsx")},
       "the log file \"" + Path("out/people.xlsx") + "\" is a file the session \"" + Path("books.ula") +
           "\" writes; it is not written; the run does not start",
       false},
      {"a query not understood", Path("q.ulq"), noServer,
       "The query is not understood: at position 28, JSON value expected at \"}}\". A query reads "
       "db.<collection>.find(<query>, <projection>), optionally followed by .sort(<order>), .skip(<count>) and "
       ".limit(<count>). Query: " +
           query,
       true},
      {"a ConvertType not known", session("n.uld", {"ConvertType"}, {"ConvertType=MongoCollectionToFiles"}), noServer,
       "The session's ConvertType \"MongoCollectionToFiles\" is not known: it is one of MongoCollectionSetToFile, "
       "MongoCollectionSetToFileSet, MongoCollectionToFile, MongoQueryToFile (letter case does not matter)",
       true},
      {"an Excel .ula with a FileType not known", Path("typo.ula"), noServer,
       "The session file \"" + Path("typo.ula") +
           "\" has \"FileType=xlsx\": it is \"Xls (Excel)\" or \"Xlsx (Excel "
           "2007)\" (in any letter case)",
       true},
      {"a user without a password",
       session("l.uld", {}, {sourceDB, "Host=127.0.0.1", "Port=" + port}),
       {"Database=shop", "Username=reader"},
       "The logon names the user \"reader\" but no password: give \"Password=\" on the command line or in the "
       "session's [SourceDB] section",
       true},
      {"a password without a user",
       session("m.uld", {}, {}),
       {"Host=127.0.0.1", "Port=" + port, "Database=shop", "Password=s3cr\xC3\xA9t"},
       "The logon has a password but no user name: give \"Username=\" on the command line",
       true},
  };
  // An older export in place of the destination. A run that opened or replaced it before refusing
  // would change the snapshot.
  WriteFile(csv, "previous people.csv");
  // The run.log is left out because the cases that log their error are expected to create it. Logs
  // with other names are included in the comparison.
  auto snapshot = [&] { return FilesUnder(Folder, "run.log"); };
  for (const Case& c : cases) {
    const std::string log = Path("run.log");
    std::filesystem::remove(log);
    // Taken anew for each case, after the sessions of all the cases were written while the table
    // was built.
    const auto before = snapshot();
    std::vector<std::string> args = c.args;
    args.push_back("session=" + c.session);
    // In the other cases the log file is itself the problem. They bring their own "logfile=", and
    // a second one with a different value would be refused for that reason instead.
    if (c.logged) args.push_back("logfile=" + log);
    std::string out, err;
    EXPECT_EQ(RunLodestrand(args, Folder, &out, &err), 1) << c.name;
    EXPECT_EQ(err, "lodestrand: " + c.error + "\n") << c.name;
    if (c.logged) {
      EXPECT_EQ(LogTexts(log), std::vector<std::string>{"[error]\t" + c.error}) << c.name;
    }
    // Every file as it was, nothing new beside them (no log, no backup, no temporary or lock file).
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

// The names of the numbered files come from the whole list of collections. Comparing the log with
// the plain name of each collection would not find a_b_2.csv, so the refusal shows that the
// numbering is taken into account.
TEST_F(TMongoConvertCmdLineProcessorTest, ALogOnAFileTheRunNumbersIsRefusedBeforeAnythingIsWritten) {
  // "a\b" and "a_b" both make the file name "a_b": the second collection's file is a_b_2.csv.
  TTestServer twins({"--data", MakeDataDir({{"shop/a\\b", kPeople}, {"shop/a_b", kPeople}})});
  std::filesystem::create_directories(Path("out"));
  const std::string session = Path("twins.ula");
  WriteLines(session, {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet",
                       "DestType=CsvSet", "SelectedItems=a\\b,a_b", "Collections=a\\b,a_b", "DestFolder=" + Path("out"),
                       "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
  // An empty log name stands for a run without a log file, which is how the set of written files
  // is found out first.
  auto run = [&](const std::string& log, std::string* err) {
    std::vector<std::string> args = {"session=" + session, "Host=127.0.0.1", "Port=" + std::to_string(twins.Port()),
                                     "Database=shop"};
    if (!log.empty()) args.push_back("logfile=" + log);
    return RunLodestrand(args, Folder, nullptr, err);
  };
  std::string err;
  ASSERT_EQ(run("", &err), 0) << err;
  // Proves which names this session really writes, so the refusal and the accepted name below rest
  // on the observed result.
  const auto written = FilesUnder(Path("out"));
  EXPECT_EQ(written, (std::map<std::string, std::string>{{Path("out/a_b.csv"), "age,name\r\n31,Ann\r\n42,Bob\r\n"},
                                                         {Path("out/a_b_2.csv"), "age,name\r\n31,Ann\r\n42,Bob\r\n"}}));
  // A log on the numbered file would spoil it: refused, every file as it was and nothing new.
  const auto before = FilesUnder(Folder);
  EXPECT_EQ(run(Path("out/a_b_2.csv"), &err), 1);
  EXPECT_EQ(err, "lodestrand: the log file \"" + Path("out/a_b_2.csv") + "\" is a file the session \"" + session +
                     "\" writes; it is not written; the run does not start\n");
  // The content of both exports is compared too, so a log line added to the numbered file would be
  // noticed.
  EXPECT_EQ(FilesUnder(Folder), before);
  // A name the run does not write is a log like any other.
  EXPECT_EQ(run(Path("out/a_b_3.csv"), &err), 0) << err;
  EXPECT_NE(ReadText(Path("out/a_b_3.csv")).find("Succeeded 2 collections"), std::string::npos);
}

// Each value of the logon is settled by itself: the command line comes first, then the session's
// section, then the default. Each case leaves a different part to the later sources.
TEST_F(TMongoConvertCmdLineProcessorTest, LogonParametersTakeTheRestFromTheSessionOrTheDefaults) {
  const std::string port = std::to_string(Server->Port());
  const std::string csv = "age,name\r\n31,Ann\r\n42,Bob\r\n";
  // The session of the third case names a port where nothing listens, so the run can succeed only
  // if the port of the command line wins. It also combines that port with the encrypted password
  // of the section.
  struct Case {
    const char* name;
    std::vector<std::string> sourceDB;
    std::vector<std::string> args;
  } cases[] = {
      {"user and password on the command line, the server in the session",
       {"Host=127.0.0.1", "Port=" + port, "Database=shop"},
       {"Username=reader", "Password=s3cr\xC3\xA9t"}},
      {"the password on the command line, the rest in the session",
       {"Host=127.0.0.1", "Port=" + port, "Database=shop", "Username=reader"},
       {"Password=s3cr\xC3\xA9t"}},
      {"the port on the command line over the session's",
       {"Host=127.0.0.1", "Port=" + std::to_string(UnusedPort()), "Database=shop", "Username=reader",
        "PasswordEncrypted=1", "Password=" + EncryptText("s3cr\xC3\xA9t")},
       {"Port=" + port}},
      {"no section: the default host",
       {},
       {"Port=" + port, "Database=shop", "Username=reader", "Password=s3cr\xC3\xA9t"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra;
    // Without values no section is written at all, so the last case tests a missing section and
    // not an empty one.
    if (!c.sourceDB.empty()) extra.push_back("[SourceDB]");
    extra.insert(extra.end(), c.sourceDB.begin(), c.sourceDB.end());
    std::string session = WriteSession("logon.uld", extra);
    // Removes the export of the previous case, whose content would be the same and would hide a
    // run that wrote nothing.
    std::filesystem::remove(Path("people.csv"));
    std::vector<std::string> args = c.args;
    args.push_back("session=" + session);
    args.push_back("logfile=" + Path("logon.log"));
    std::string out, err;
    EXPECT_EQ(RunLodestrand(args, Folder, &out, &err), 0) << c.name << ": " << err;
    EXPECT_EQ(ReadText(Path("people.csv")), csv) << c.name;
  }
}
