// The batch script of a saved session: checks, quoting against the shell, modes, logon sections.
#include "scheduler/ULogonBatchOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestSupport.h"
#include "SchedulerTestSupport.h"
#include "core/UMyIniFile.h"

using namespace lds;
using namespace lds::test;

namespace {

// Exercises the batch script writer against real files in a fresh folder. The fixture fills one
// logon and hands its address to the options; each test then sets file names and calls Validate,
// BatchFileText or WriteBatchFile. Results are judged from outside: error and warning texts, file
// bytes, permission bits, the saved session, and the script run by a shell. Writing also saves the
// logon into the session file, so several tests look at that file as well as at the script.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives 0xFFFF, which is above the largest masked value 07777, so a file that is
  // not there can never compare equal to an expected mode.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

class TLogonBatchOptionsTest : public TFolderTest {
protected:
  void SetUp() override {
    TFolderTest::SetUp();
    Logon.Host = "db.example";
    Logon.Port = 27017;
    Logon.Database = "shop";
    Logon.Username = "reader";
    // Holds both kinds of quotes and a blank, so that quoting, masking and encryption are all
    // tried on awkward text.
    Logon.Password = "pa\"ss w'rd";
    // Options keeps a pointer, so a test that changes Logon later changes what Options sees
    // without setting it again.
    Options.SourceLogonOption = &Logon;
  }
  // A session file with one [Export] section.
  std::string MakeSession(const std::string& path) {
    // Creates the parent folders too, so a test may name a session several levels down.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // There is no [SourceDB] section at the start; if one is found later, WriteBatchFile put it
    // there.
    WriteLines(path, {"[Export]", "SourceCollection=people"});
    ::chmod(path.c_str(), 0644);
    return path;
  }
  TTestLogonOption Logon;
  TLogonBatchOptions Options;
};

}  // namespace

// Pins the order of the checks as well as their wording: rows with several empty names expect just
// the first message, in the order host, session, log, batch.
TEST_F(TLogonBatchOptionsTest, ValidateNamesTheFirstProblem) {
  std::string session = MakeSession(Folder + "/s.uld");
  std::string text = MakeSession(Folder + "/s.txt");
  std::string upper = MakeSession(Folder + "/S.ULD");
  // In the rows below, the NUL name is built with an explicit length of 6, as a plain literal
  // would end after "a". The rows with "/./" and "/x/../" spell the session path differently, so a
  // plain text comparison would miss them; the test never creates x.
  struct Case {
    const char* name;
    std::string host, session, log, batch, error;
  } cases[] = {
      {"no host", "", "", "", "", "Please enter Host (hostname or ip)."},
      {"all empty", "h", "", "", "", "Please enter session file name."},
      {"no log", "h", session, "", "b.sh", "Please enter log file name."},
      {"no batch", "h", session, "a.log", "", "Please enter batch file name."},
      {"line break", "h", session + "\n", "a.log", "b.sh",
       "Session file name must not contain line breaks or NUL characters."},
      {"NUL", "h", session, std::string("a\0.log", 6), "b.sh",
       "Log file name must not contain line breaks or NUL characters."},
      {"carriage return", "h", session, "a.log", "b\r.sh",
       "Batch file name must not contain line breaks or NUL characters."},
      {"missing", "h", Folder + "/none.uld", "a.log", "b.sh", "Session file " + Folder + "/none.uld does not exist."},
      {"folder", "h", Folder, "a.log", "b.sh", "Session file " + Folder + " does not exist."},
      {"unknown extension", "h", text, "a.log", "b.sh",
       "Session file " + text + " is not a session file (.uld, .ulq, .uls or .ula)."},
      {"extension in capitals", "h", upper, "a.log", "b.sh",
       "Session file " + upper + " is not a session file (.uld, .ulq, .uls or .ula)."},
      {"log is session", "h", session, Folder + "/./s.uld", "b.sh", "Log file must not be the session file."},
      {"batch is session", "h", session, "a.log", Folder + "/x/../s.uld", "Batch file must not be the session file."},
      {"batch is log", "h", session, Folder + "/a.log", Folder + "/a.log", "Batch file must not be the log file."},
  };
  for (auto& c : cases) {
    Logon.Host = c.host;
    Options.SessionFile = c.session;
    Options.LogFile = c.log;
    Options.BatchFile = c.batch;
    // Cleared for each row so that a message left by the row before can not satisfy the check.
    Options.ErrorText.clear();
    EXPECT_FALSE(Options.Validate()) << c.name;
    EXPECT_EQ(Options.ErrorText, c.error) << c.name;
  }
  // The same session with three distinct file names passes, which shows that the rows above failed
  // for their own reason alone.
  Logon.Host = "h";
  Options.SessionFile = session;
  Options.LogFile = Folder + "/s.log";
  Options.BatchFile = Folder + "/s.sh";
  EXPECT_TRUE(Options.Validate()) << Options.ErrorText;
  EXPECT_FALSE(std::filesystem::exists(Folder + "/s.sh")) << "validation writes nothing";
}

TEST_F(TLogonBatchOptionsTest, ScriptRunsTheProgramWithExactlyItsArguments) {
  // A hostile session path: quotes, blanks, variables and command substitutions must all stay text.
  std::string dir = Folder + "/a b/it's $HOME `touch marker1` $(touch marker2)";
  std::string session = MakeSession(dir + "/it's $HOME `id`.uld");
  std::string record = Folder + "/argv.bin";
  std::string stub = Folder + "/bin dir/stub 'prog'";
  std::filesystem::create_directories(Folder + "/bin dir");
  // The stub appends to "runs", so a second start would add a line, and writes each argument
  // followed by a NUL, so an argument split at a blank would show up as two.
  WriteFileBytes(stub, "#!/bin/sh\necho run >> " + ShellQuote(Folder + "/runs") +
                           "\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + ShellQuote(record) + "\n");
  ::chmod(stub.c_str(), 0755);
  Options.ProgramFile = stub;
  Options.SessionFile = session;
  Options.LogFile = ChangeFileExt(session, ".log");
  Options.BatchFile = dir + "/run it.sh";
  ASSERT_TRUE(Options.Validate()) << Options.ErrorText;
  Options.WriteBatchFile();

  std::string script = ReadFileBytes(Options.BatchFile);
  // With a start position of 0, rfind matches at the very beginning or not at all.
  EXPECT_EQ(script.rfind("#!/bin/sh\nexec ", 0), 0u) << script;
  EXPECT_EQ(script.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_EQ(script.back(), '\n');
  EXPECT_EQ(ModeOf(Options.BatchFile), 0700u);
  // "sh -n" parses the script without running it, so a quoting error shows up before the real
  // start.
  std::string out;
  EXPECT_EQ(RunCommand("sh -n " + ShellQuote(Options.BatchFile), &out), 0) << out;

  // Started as cron would: from another folder, by its own path.
  EXPECT_EQ(RunCommand("cd " + ShellQuote(Folder) + " && " + ShellQuote(Options.BatchFile), &out), 0) << out;
  // The NULs are added as one-character strings because a literal would stop at them. The session
  // argument must come first, then the log file.
  std::string expected =
      "session=" + session + std::string(1, '\0') + "logfile=" + ChangeFileExt(session, ".log") + std::string(1, '\0');
  EXPECT_EQ(ReadFileBytes(record), expected);
  EXPECT_EQ(ReadText(Folder + "/runs"), "run\n") << "the program ran once";
  // A substitution that ran would leave its marker in the working folder, which is Folder after
  // the cd; the script's own folder is checked too.
  for (const char* marker : {"marker1", "marker2"}) {
    EXPECT_FALSE(std::filesystem::exists(Folder + "/" + marker)) << marker;
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + marker)) << marker;
  }
}

TEST_F(TLogonBatchOptionsTest, PathsAreAbsoluteAndUnsafeNamesAreRefused) {
  MakeSession(Folder + "/rel.uld");
  // Relative names are resolved against the working folder of the process, so it has to be set
  // before the text is built.
  std::filesystem::current_path(Folder);
  Options.ProgramFile = "/usr/bin/lodestrand";
  Options.SessionFile = "rel.uld";
  Options.LogFile = "rel.log";
  Options.BatchFile = "rel.sh";
  EXPECT_EQ(Options.BatchFileText(), "#!/bin/sh\nexec '/usr/bin/lodestrand' 'session=" + Folder +
                                         "/rel.uld' 'logfile=" + Folder + "/rel.log'\n");
  // FileKind is the word before "=" in the first argument, "session" until it is changed.
  Options.FileKind = "task";
  EXPECT_NE(Options.BatchFileText().find("'task=" + Folder + "/rel.uld'"), std::string::npos);

  // Writing without validation still refuses a line break, before anything is written.
  Options.LogFile = "rel\n.log";
  EXPECT_EQ(ErrorText([&] { Options.WriteBatchFile(); }),
            "A line break or NUL character can not be written into a batch file");
  EXPECT_FALSE(std::filesystem::exists(Folder + "/rel.sh"));
  // Without a [SourceDB] section the logon was not saved either, so the refusal came before both
  // files were touched.
  EXPECT_EQ(ReadText(Folder + "/rel.uld").find("SourceDB"), std::string::npos);
}

TEST_F(TLogonBatchOptionsTest, SessionWithPasswordIsOwnerOnly) {
  std::string session = MakeSession(Folder + "/s.uld");
  // The backup may hold an older password, so it has to be tightened along with the session
  // itself.
  WriteLines(session + ".bak", {"[SourceDB]", "Password=00ff"});
  ::chmod((session + ".bak").c_str(), 0644);
  Options.ProgramFile = "/usr/bin/lodestrand";
  Options.SessionFile = session;
  Options.LogFile = Folder + "/s.log";
  Options.BatchFile = Folder + "/s.sh";
  // Starts longer and with mode 0644: a write without truncation would leave a tail, and one that
  // kept the old mode would fail the 0700 check.
  WriteFileBytes(Options.BatchFile,
                 "old content that is longer than the new script will be, to see it replaced whole\n");
  ::chmod(Options.BatchFile.c_str(), 0644);
  ASSERT_TRUE(Options.Validate());
  Options.WriteBatchFile();

  EXPECT_EQ(ModeOf(session), 0600u);
  EXPECT_EQ(ModeOf(session + ".bak"), 0600u);
  EXPECT_EQ(ModeOf(Options.BatchFile), 0700u);
  EXPECT_EQ(ReadFileBytes(Options.BatchFile), Options.BatchFileText());
  std::string ini = ReadText(session);
  EXPECT_NE(ini.find("[Export]"), std::string::npos) << "other sections stay";
  EXPECT_EQ(ini.find("pa\"ss"), std::string::npos) << "the password is stored encrypted";
  TMyIniFile file(session);
  TStringList keys;
  file.ReadSection("SourceDB", keys);
  // The comparison covers the order of the keys too, so a key added or moved when the logon is
  // saved has to be changed here.
  EXPECT_EQ(keys.CommaText(), "SavePassword,PasswordEncrypted,Password,DBType,Host,Port,Database,Username");
  EXPECT_EQ(file.ReadString("SourceDB", "Host", ""), "db.example");
  EXPECT_FALSE(file.SectionExists("TargetDB"));
  // Looks for just the first two letters of the password, so the paths in the script must not
  // contain them.
  EXPECT_EQ(ReadFileBytes(Options.BatchFile).find("pa"), std::string::npos) << "no password in the script";
  for (auto& entry : std::filesystem::directory_iterator(Folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "no temporary file left: " << entry.path();
  EXPECT_TRUE(Options.WarningText.empty()) << Options.WarningText;

  // Without a password nothing is tightened.
  std::string plain = MakeSession(Folder + "/p.uld");
  // Options still points at this logon, so the next write sees an empty password and leaves the
  // session at 0644.
  Logon.Password.clear();
  Options.SessionFile = plain;
  Options.WriteBatchFile();
  EXPECT_EQ(ModeOf(plain), 0644u);
}

TEST_F(TLogonBatchOptionsTest, FolderWritableByOthersWarns) {
  std::string shared = Folder + "/shared";
  // The umask may remove bits from a new folder, so the mode is set separately afterwards.
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  Options.ProgramFile = "/usr/bin/lodestrand";
  Options.SessionFile = MakeSession(Folder + "/s.uld");
  Options.LogFile = Folder + "/s.log";
  Options.BatchFile = shared + "/s.sh";
  Options.WriteBatchFile();
  // The warning does not stop the write: the script still exists with mode 0700.
  EXPECT_EQ(Options.WarningText,
            "The folder " + shared + " is writable by other users, who could change the batch file.");
  EXPECT_EQ(ModeOf(Options.BatchFile), 0700u);

  // A missing folder is a file error naming the file.
  Options.BatchFile = Folder + "/missing/s.sh";
  EXPECT_NE(ErrorText([&] { Options.WriteBatchFile(); }).find(Folder + "/missing/s.sh"), std::string::npos);
}

TEST_F(TLogonBatchOptionsTest, MaskedOptionsShowNothingOfThePassword) {
  EXPECT_EQ(Options.GetSourceDBType(), "Mongo");
  // No target logon is set, so both target getters give empty text.
  EXPECT_EQ(Options.GetTargetDBType(), "");
  EXPECT_EQ(Options.GetSourceOptionString(),
            " mongo_username=\"reader\" mongo_password=\"******\" mongo_host=\"db.example\" mongo_database=\"shop\" "
            "mongo_port=\"27017\"");
  EXPECT_EQ(Logon.Password, "pa\"ss w'rd") << "the live settings keep their password";
  EXPECT_EQ(Options.GetTargetOptionString(), "");
  // One letter and a long phrase give the same six stars, so the length of the password does not
  // show.
  for (const char* password : {"x", "a much longer password of many words"}) {
    Logon.Password = password;
    EXPECT_NE(Options.GetSourceOptionString().find("mongo_password=\"******\" "), std::string::npos) << password;
  }
  // A logon without a password shows none: stars would say there is one.
  Logon.Password = "";
  EXPECT_NE(Options.GetSourceOptionString().find("mongo_password=\"\" "), std::string::npos);
  EXPECT_EQ(TLogonBatchOptions::MaskPassword(" a=\"1\" password=\"secret\" b=\"2\""),
            " a=\"1\" password=\"******\" b=\"2\"");
  // Text without a password entry comes back unchanged.
  EXPECT_EQ(TLogonBatchOptions::MaskPassword("no marker"), "no marker");
}
