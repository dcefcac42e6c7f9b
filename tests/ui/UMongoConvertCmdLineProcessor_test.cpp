// The command-line run as a user or a scheduled task starts it: texts, their order, exit statuses.
#include "ui/shell/UMongoConvertCmdLineProcessor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ShellTestSupport.h"
#include "core/UEncrypt.h"
#include "TempHome.h"
#include "MongoTestUtil.h"

using namespace lds;
using namespace lds::test;

namespace {

const char* kPeople =
    R"({"_id": 1, "name": "Ann", "age": 31})"
    "\n"
    R"({"_id": 2, "name": "Bob", "age": 42})"
    "\n";

class TMongoConvertCmdLineProcessorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Data = MakeDataDir({{"shop/people", kPeople}});
    Server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", Data, "--user", "shop:reader:s3cr\xC3\xA9t"});
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  // A collection session on "people" into people.csv, with the extra lines (a SourceDB section).
  std::string WriteSession(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {"[Export]",          "ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection", "DestType=Csv",
                                      "SourceCollection=people",   "DestFile=" + Path("people.csv"),
                                      "Encoding=UTF-8",            "DestDelimiter=,",
                                      "DestQuotedBy=None",         "DestHeader=1"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteLines(Path(name), lines);
    return Path(name);
  }
  std::vector<std::string> ParamLogon(const std::string& port) const {
    return {"Host=127.0.0.1", "Port=" + port, "Database=shop", "Username=reader", "Password=s3cr\xC3\xA9t"};
  }
  int Run(std::vector<std::string> args) { return RunLodestrand(args, Folder); }

  std::string Folder, Data;
  std::unique_ptr<TTestServer> Server;
};

const std::string kNoLogon = "[error]\tCan not logon Source DB, no cmd params, no ini values.";

}  // namespace

TEST_F(TMongoConvertCmdLineProcessorTest, RunsThatCannotStart) {
  std::string session = WriteSession("plain.uld");
  std::string port = std::to_string(Server->Port());
  std::string missing = Path("missing.uld");
  std::string wrongExt = Path("plain.txt");
  std::filesystem::copy_file(session, wrongExt);
  std::string upperExt = Path("plain.ULD");
  std::filesystem::copy_file(session, upperExt);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> log;
  } cases[] = {
      {"no logon parameters, no SourceDB section", {"session=" + session}, {kNoLogon}},
      {"missing session file, no logon parameters", {"session=" + missing}, {kNoLogon}},
      {"missing session file", {"session=" + missing}, {"[error]\tsession file: " + missing + " not exists."}},
      {"wrong extension", {"session=" + wrongExt}, {"[info]\t" + wrongExt, "[error]\tinvalid session file: " + wrongExt}},
      {"extension in capitals", {"session=" + upperExt}, {"[info]\t" + upperExt, "[error]\tinvalid session file: " + upperExt}},
      {"logon but no session", {}, {}},
      {"no port", {"session=" + session, "Database=shop", "Host=127.0.0.1"},
       {"[error]\t'' is not a valid integer value"}},
      {"a name with database in it makes a parameter logon", {"session=" + session, "mongo_database=x"},
       {"[error]\t'' is not a valid integer value"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::string name = c.name;
    bool paramLogon = name == "missing session file" || name == "wrong extension" ||
                      name == "extension in capitals" || name == "logon but no session";
    if (paramLogon)
      for (auto& p : ParamLogon(port)) args.push_back(p);
    std::string log = Path("run.log");
    std::filesystem::remove(log);
    args.push_back("logfile= " + log + " ");
    EXPECT_EQ(Run(args), 1) << c.name;
    EXPECT_EQ(LogTexts(log), c.log) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("people.csv")));
}

TEST_F(TMongoConvertCmdLineProcessorTest, LogonFailures) {
  std::string session = WriteSession("plain.uld");
  std::string port = std::to_string(Server->Port());
  std::string down = std::to_string(UnusedPort());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string logPrefix;
  } cases[] = {
      {"wrong password", {"Host=127.0.0.1", "Port=" + port, "Database=shop", "Username=reader", "Password=wrong"},
       "[error]\tCan not via cmd login database shop. "},
      {"server down", {"Host=127.0.0.1", "Port=" + down, "Database=shop"}, "[error]\tCan not via cmd login database shop. "},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("session=" + session);
    args.push_back("logfile=" + Path("run.log"));
    std::filesystem::remove(Path("run.log"));
    EXPECT_EQ(Run(args), 1) << c.name;
    auto log = LogTexts(Path("run.log"));
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].substr(0, c.logPrefix.size()), c.logPrefix) << c.name << ": " << log[0];
    EXPECT_EQ(log[0].find("wrong"), std::string::npos) << "the password is never logged";
  }
  // A SourceDB section pointing at a server that is down.
  std::string ini = WriteSession("down.uld", {"[SourceDB]", "Host=127.0.0.1", "Port=" + down, "Database=shop"});
  EXPECT_EQ(Run({"session=" + ini, "logfile=" + Path("ini.log")}), 1);
  auto log = LogTexts(Path("ini.log"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("[error]\tCan not via ini login database shop. ", 0), 0u) << log[0];
  EXPECT_FALSE(std::filesystem::exists(Path("people.csv")));
}

TEST_F(TMongoConvertCmdLineProcessorTest, LogonFromParametersAndFromSourceDB) {
  std::string port = std::to_string(Server->Port());
  const std::vector<std::string> expectedLog = {
      "Start Convert", "Form Mongo Collection: people", "To File: " + Path("people.csv"),
      "2 records    Elapsed: 00:00:00", "Total Convert Records: 2", "End Convert"};
  const std::string csv = "age,name\r\n31,Ann\r\n42,Bob\r\n";

  // Parameters in any letter case, values with blanks around them.
  std::string session = WriteSession("params.uld");
  std::vector<std::string> args = {"SESSION=" + session, "LogFile=" + Path("params.log"), "host= 127.0.0.1 ",
                                   "PORT=" + port,        "database=shop",                   "username=reader",
                                   "password=s3cr\xC3\xA9t", "just-a-word"};
  EXPECT_EQ(Run(args), 0);
  auto log = LogTexts(Path("params.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "[info]\t" + session);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), expectedLog);
  EXPECT_EQ(ReadText(Path("people.csv")), csv);
  EXPECT_EQ(ReadText(Path("params.log")).find("s3cr"), std::string::npos) << "the password is never logged";

  // The SourceDB section a batch file's session holds: encrypted password (beyond Latin-1).
  std::filesystem::remove(Path("people.csv"));
  std::string ini = WriteSession("ini.uld", {"[SourceDB]", "SavePassword=0", "PasswordEncrypted=1",
                                             "Password=" + EncryptText("s3cr\xC3\xA9t"), "DBType=Mongo",
                                             "Host=127.0.0.1", "Port=" + port, "Database=shop",
                                             "Username=reader"});
  EXPECT_EQ(Run({"session=" + ini, "logfile=" + Path("ini.log")}), 0);
  log = LogTexts(Path("ini.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "[info]\t" + ini);
  EXPECT_EQ(ReadText(Path("people.csv")), csv);

  // Without a log file nothing is written anywhere, and the run still exports.
  std::filesystem::remove(Path("people.csv"));
  auto files = [&] {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(lds::testing::TempHomeEnvironment::Root()))
      names.insert(entry.path().string());
    return names;
  };
  auto before = files();
  EXPECT_EQ(Run({"session=" + ini}), 0);
  EXPECT_EQ(ReadText(Path("people.csv")), csv);
  before.insert(Path("people.csv"));
  EXPECT_EQ(files(), before);
}
