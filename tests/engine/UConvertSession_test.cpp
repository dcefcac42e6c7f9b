/*
 * Takes convert sessions through load, change, save and run, with real files under the fixture's
 * folder and in-memory tables as the data source. A typical body writes a session file's text,
 * loads it through LoadSession, and compares the object, the saved file, its ".bak" or the recent
 * list in the registry with literal expectations. Loading has a side effect that two tests rely
 * on: it records the session's path in the registry. The kill test at the end forks, so its
 * counters sit at file scope and its step hook is set in the child process alone.
 */
#include "engine/UConvertSession.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "core/UFileReplaceSteps.h"
#include "core/UMyIniFile.h"
#include "core/URegistry.h"

using namespace lds;
using namespace lds::test;

namespace {

// Ownership passes from the factory's pointer to the returned one through release() and the cast.
// A session of another class would come back as null, so a caller that dereferences the result at
// once relies on its file describing a convert session.
std::unique_ptr<TConvertSession> LoadSession(const std::string& path) {
  std::unique_ptr<TTaskSession> s = SessionFactory().NewSessionFromFile(path);
  return std::unique_ptr<TConvertSession>(dynamic_cast<TConvertSession*>(s.release()));
}

// Registers the tables that the session texts name in their Collection and Collections keys. The
// argument of PeopleTable is the record count: "people" gives the three rows n1 to n3 that the CSV
// test expects.
struct SessionFiles : ::testing::Test {
  TEngineFixture env;
  SessionFiles() {
    MemoryTables()["people"] = PeopleTable(3);
    MemoryTables()["a"] = PeopleTable(1);
    MemoryTables()["b"] = PeopleTable(2);
  }
};

}  // namespace

using TConvertSessionFiles = SessionFiles;

// Checks which option classes a load builds for one item, many to one and many to many, and which
// section supplies the values when a file has two. With both [Convert] and [Export] present the
// values come from [Export]: the delimiter is "#", not ";".
TEST_F(TConvertSessionFiles, TableOfSessionFiles) {
  struct Case {
    const char* name;
    const char* ext;
    std::string text;
    const char* sourceSet;
    const char* destSet;
    const char* itemMap;
    // Expected count straight after the load. "a|b|people" gives 3 in the many-to-one case, while
    // the many-to-many case expects 0 although its file lists "a|b".
    int items;
    // Expected even where the file has no ConvertType key: the last case has only SourceType and
    // DestType, and the one before it has no type keys at all.
    const char* convertType;
    // The text as the file spells it: "TAB" stays that word at this stage, and a missing key gives
    // an empty string.
    const char* delimiter;
  } cases[] = {
      {"one item", "uld",
       "[Export]\nConvertType=MemoryCollectionToTxt\nSourceType=MemoryCollection\nDestType=Txt\nCollection=people\n"
       "DestFile=out.csv\nEncoding=UTF-8\nDestDelimiter=,\n",
       "T1ItemSourceSetOptions", "T1ItemDestSetOptions", "T1To1ItemMapOptions", 1, "MemoryCollectionToTxt", ","},
      {"many to one", "uls",
       "[Export]\nConvertType=MemoryCollectionSetToTxt\nSourceType=MemoryCollectionSet\nDestType=Txt\n"
       "Collections=a|b|people\nDestFile=all.csv\nDestDelimiter=|\n",
       "TNItemSourceSetOptions", "T1ItemDestSetOptions", "TNTo1ItemMapOptions", 3, "MemoryCollectionSetToTxt", "|"},
      {"many to many", "ulm",
       "[Export]\nConvertType=MemoryCollectionSetToTxtSet\nSourceType=MemoryCollectionSet\nDestType=TxtSet\n"
       "Collections=a|b\nDestFolder=/tmp/x\nDestDelimiter=TAB\n",
       "TNItemSourceSetOptions", "TNItemDestSetOptions", "TNToNItemMapOptions", 0, "MemoryCollectionSetToTxtSet",
       "TAB"},
      {"missing type keys", "uld", "[Export]\nCollection=people\nDestFile=out.csv\n", "T1ItemSourceSetOptions",
       "T1ItemDestSetOptions", "T1To1ItemMapOptions", 1, "MemoryCollectionToTxt", ""},
      {"convert and export sections", "uld",
       "[Convert]\nSourceType=Other\nDestType=Other\nDestDelimiter=;\n[Export]\nSourceType=MemoryCollection\n"
       "DestType=Txt\nCollection=people\nDestDelimiter=#\n",
       "T1ItemSourceSetOptions", "T1ItemDestSetOptions", "T1To1ItemMapOptions", 1, "MemoryCollectionToTxt", "#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with the same extension share one path, so each must write its text before loading or
    // it would read the previous case's session.
    std::string path = env.Path(std::string("s.") + c.ext);
    WriteFile(path, c.text);
    auto session = LoadSession(path);
    EXPECT_STREQ(session->SourceSetOptions->ClassName(), c.sourceSet);
    EXPECT_STREQ(session->DestSetOptions->ClassName(), c.destSet);
    EXPECT_STREQ(session->ItemMapOptions->ClassName(), c.itemMap);
    EXPECT_EQ(session->GetItemCount(), c.items);
    EXPECT_EQ(session->ConvertTypeOptions->ConvertType, c.convertType);
    EXPECT_EQ(session->Category, "Export");
    EXPECT_EQ(session->FileName, path);
    const TTxtExportOptions* txt;
    // The text options sit deeper for a many-to-many session: the folder options hold them as
    // ExportOptions. The pointer cast picks the branch by giving null for a single destination,
    // while the reference casts throw if the nesting is not as expected.
    if (auto* n = dynamic_cast<TNItemDestSetOptions*>(session->DestSetOptions.get()))
      txt = &dynamic_cast<TTxtExportOptions&>(*dynamic_cast<TFolderContainOptions&>(*n->ContainOptions).ExportOptions);
    else
      txt = &TxtOptions(*session);
    EXPECT_EQ(txt->Delimiter, c.delimiter);
  }
}

// Fields entries are joined by "|" and each has four parts, so three "#". "id###" passes with
// three empty parts; "name##x" has only two "#" and is the entry the message must quote.
TEST_F(TConvertSessionFiles, BadFieldsValueStopsTheLoad) {
  std::string path = env.Path("bad.uld");
  WriteFile(path, "[Export]\nSourceType=MemoryCollection\nDestType=Txt\nCollection=people\nFields=id###|name##x\n");
  try {
    // The error has to come from the load itself; if it came only when the session runs, FAIL()
    // would be reached.
    LoadSession(path);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "The session's Fields value is not understood: \"name##x\" is not a field's four parts joined by \"#\"");
  }
}

TEST_F(TConvertSessionFiles, SaveKeepsUnrelatedKeysAndMakesABackup) {
  std::string path = env.Path("keep.uld");
  // Kept as one string with CRLF line ends because the backup is compared with it byte for byte.
  // "Custom" and [SourceDB] stand for content the convert options do not own.
  std::string original =
      "[SourceDB]\r\nHost=db.example\r\n[Export]\r\nSourceType=MemoryCollection\r\nDestType=Txt\r\nCollection="
      "people\r\n"
      "Custom=keep me\r\nDestDelimiter=,\r\n";
  WriteFile(path, original);
  auto session = LoadSession(path);
  // Checked before the change as well, so that the true result after it can only come from the new
  // delimiter.
  EXPECT_FALSE(session->IsModified());
  TxtOptions(*session).Delimiter = "|";
  EXPECT_TRUE(session->IsModified());
  session->SaveToFile(path);
  EXPECT_EQ(ReadFile(path + ".bak"), original);
  TMyIniFile ini(path);
  EXPECT_EQ(ini.ReadString("SourceDB", "Host", ""), "db.example");
  EXPECT_EQ(ini.ReadString("Export", "Custom", ""), "keep me");
  EXPECT_EQ(ini.ReadString("Export", "DestDelimiter", ""), "|");
  // The original file has no such key: the load filled in 50 and the save wrote it out.
  EXPECT_EQ(ini.ReadString("Export", "ErrorsToAllow", ""), "50");
  EXPECT_FALSE(session->IsModified());
  auto again = LoadSession(path);
  EXPECT_TRUE(again->IsEqual(*session));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Korvell\\Lodestrand\\CollectionSessions", false));
  EXPECT_EQ(reg.ReadString("File0"), path);
  // The path was loaded twice and saved once by now, yet it takes a single entry in the recent
  // list.
  EXPECT_FALSE(reg.ValueExists("File1"));
}

// A session built in code counts as modified before anything is changed, since no file holds it
// yet, but it is not blank. The description ends with a blank after the file name, which the exact
// comparison includes.
TEST_F(TConvertSessionFiles, NewSessionIsModifiedBlankAndDescribed) {
  auto session = NewOneItemSession("people", "/data/out.csv");
  EXPECT_TRUE(session->IsModified());
  EXPECT_FALSE(session->IsBlank());
  EXPECT_EQ(session->GetDesc(), "From : people\r\nTo : File: /data/out.csv ");
  EXPECT_EQ(session->GetCaption(), session->GetDesc());
  // With an empty Category the options are written under [Convert]; the loaded sessions in the
  // first test carry "Export" instead.
  session->Category = "";
  session->SaveOptions(env.Path("c.ini"));
  EXPECT_NE(ReadFile(env.Path("c.ini")).find("[Convert]"), std::string::npos);
}

// Separates three sources of the limit: a missing key loads as 50, an explicit 0 stays 0, and
// options built without a load start at 0. The 50 therefore belongs to loading, and moving it into
// the constructor would break the last check.
TEST_F(TConvertSessionFiles, ErrorLimitDefaultsToFiftyWhenTheKeyIsMissing) {
  std::string path = env.Path("e.uld");
  WriteFile(path, "[Export]\nSourceType=MemoryCollection\nDestType=Txt\nCollection=people\n");
  EXPECT_EQ(LoadSession(path)->MiscOptions->ErrorsToAllow, 50);
  WriteFile(path,
            "[Export]\nSourceType=MemoryCollection\nDestType=Txt\nCollection=people\nErrorsToAllow=0\nLoadRows=x\n");
  auto session = LoadSession(path);
  EXPECT_EQ(session->MiscOptions->ErrorsToAllow, 0);
  // "LoadRows=x" is not a number and reads as 0 without stopping the load, unlike a malformed
  // Fields value.
  EXPECT_EQ(session->RowsSelectOptions->LoadRows, 0);
  EXPECT_EQ(TConvertMiscOptions().ErrorsToAllow, 0);
}

TEST_F(TConvertSessionFiles, LogFileMayNotBeTheSourceDataFile) {
  // A file source whose data file is the run's log file.
  struct TFileSource : TFileSourceOptions {
    // A memory reader stands in for a file reader, so the test needs no real file at the data
    // path.
    void CreateDataReader() override { DataReader = std::make_unique<TMemoryDataReader>(); }
    void ConfigDataReader() override {}
  };
  auto session = NewOneItemSession("people", env.Path("o.csv"));
  auto file = std::make_unique<TFileSource>();
  file->Init();
  file->SetDataFile("/data/in.txt");
  EXPECT_EQ(file->ItemName, "in");
  // The session owns the source from here on and the local pointer is empty, which is why ItemName
  // is checked beforehand.
  session->SourceSetOptions->SourceOptions = std::move(file);
  session->MiscOptions->LogFile = "/data/in.txt";
  try {
    // The clash is found while item 0 is being configured, before any run could open the log over
    // the source data.
    session->ConfigOne(0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Log File can not set to Source Data File.");
  }
}

TEST_F(TConvertSessionFiles, OneItemCsvExportFromASessionFile) {
  std::string out = env.Path("people.csv");
  std::string path = env.Path("run.uld");
  // Columns and Fields both put name ahead of id, and the output follows that order. DestHeader=-1
  // turns the header line on, and the "+ BOM" encoding accounts for the three bytes at the start
  // of the expected file.
  WriteFile(path,
            "[Export]\r\nConvertType=MemoryCollectionToTxt\r\nSourceType=MemoryCollection\r\nDestType=Txt\r\n"
            "Collection=people\r\nColumns=2|1\r\nMapColumns=1\r\nFields=name#name##|id#id##\r\nDestFile=" +
                out +
                "\r\nEncoding=UTF-8 + BOM\r\nDestDelimiter=;\r\nDestQuotedBy=\"\r\nDestQuotedNumber=0\r\n"
                "DestHeader=-1\r\nErrorsToAllow=5\r\n");
  auto session = LoadSession(path);
  // Unquoted numbers need field types; this source gives none, so its values are written as text.
  EXPECT_FALSE(TxtOptions(*session).QuotedNumber);
  std::vector<std::string> lines = RunSession(*session);
  EXPECT_EQ(ReadFile(out), "\xEF\xBB\xBF\"name\";\"id\"\r\n\"n1\";\"1\"\r\n\"n2\";\"2\"\r\n\"n3\";\"3\"\r\n");
  EXPECT_EQ(lines.back(), "End Convert");
}

// A command-line run names its session relative to where it started; the window's recent list opens
// it from anywhere, so it keeps the full path.
TEST_F(TConvertSessionFiles, RecentListKeepsTheFullPathOfARelativeName) {
  std::filesystem::create_directories(env.Path("sessions"));
  std::string path = env.Path("sessions/a.uld");
  WriteFile(path, "[Export]\r\nSourceType=MemoryCollection\r\nDestType=Txt\r\nCollection=people\r\n");
  // The current folder belongs to the whole process. It is put back right after the load and
  // before the first ASSERT, so a failure cannot leave later tests running in another folder.
  const auto started = std::filesystem::current_path();
  std::filesystem::current_path(env.Path(""));
  auto session = LoadSession("sessions/a.uld");
  std::filesystem::current_path(started);
  ASSERT_NE(session, nullptr);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Korvell\\Lodestrand\\CollectionSessions", false));
  // canonical() resolves links in the temporary folder's path, to match a path built from the
  // current folder.
  EXPECT_EQ(reg.ReadString("File0"), std::filesystem::canonical(path).string());
}

// A session that holds the logon of a batch run keeps the password: saving it leaves the file and its
// backup readable by the owner only, even where an older program left them readable by all.
TEST_F(TConvertSessionFiles, SavingASessionHoldingAPasswordKeepsItAndItsBackupPrivate) {
  // Gives the permission bits, or 0xFFFF when stat fails. The mask 07777 can never yield that
  // value, so a missing file fails the comparison instead of passing as some mode.
  auto modeOf = [](const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
  };
  struct TCase {
    const char* Name;
    std::string Logon;  ///< the session's logon section
    unsigned Mode;      ///< of the file and its backup after the save
  };
  // Only a Password with a value tightens the mode. Both files start at 0644; the empty
  // "Password=" leaves them there, while "00ff" brings the file and its backup to 0600.
  const TCase cases[] = {
      {"password", "[SourceDB]\r\nHost=db.example\r\nPassword=00ff\r\n", 0600},
      {"no password", "[SourceDB]\r\nHost=db.example\r\nPassword=\r\n", 0644},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string path = env.Path(std::string(c.Name) + ".uld");
    std::string original = c.Logon + "[Export]\r\nSourceType=MemoryCollection\r\nDestType=Txt\r\nCollection=people\r\n";
    WriteFile(path, original);
    // A backup already readable by others must be replaced in content and also in mode, not merely
    // overwritten with its old permissions.
    WriteFile(path + ".bak", "older");
    ::chmod(path.c_str(), 0644);
    ::chmod((path + ".bak").c_str(), 0644);
    auto session = LoadSession(path);
    TxtOptions(*session).Delimiter = "|";
    session->SaveToFile(path);
    EXPECT_EQ(ReadFile(path + ".bak"), original);
    EXPECT_EQ(modeOf(path + ".bak"), c.Mode);
    EXPECT_EQ(modeOf(path), c.Mode);
    // The logon section must come through the save character for character, password included.
    EXPECT_NE(ReadFile(path).find(c.Logon), std::string::npos);
  }
}

TEST_F(TConvertSessionFiles, FailedBackupStopsTheSaveAndKeepsTheOldFile) {
  std::string path = env.Path("keep.uld");
  std::string original = "[Export]\r\nSourceType=MemoryCollection\r\nDestType=Txt\r\nCollection=people\r\n";
  WriteFile(path, original);
  auto session = LoadSession(path);
  // A folder that is not empty cannot be replaced by renaming a file onto it, so the backup step
  // fails. The session file must then still hold its original text, as the new text may go in only
  // after the backup succeeded.
  std::filesystem::create_directories(path + ".bak/inside");
  TxtOptions(*session).Delimiter = "|";
  EXPECT_THROW(session->SaveToFile(path), EInOutError);
  EXPECT_EQ(ReadFile(path), original);
}

namespace {

int killAtStep = 0;  // the step of the save, counted from 1, at which the process is killed
// Counted in the child, which works on its own copy after the fork; the parent's value stays 0.
int stepsSeen = 0;

}  // namespace

// A save is one text put in place once: killed at any moment, the session file is the previous one
// whole or the new one whole, never half old and half new, and its backup the older one or the previous.
TEST_F(TConvertSessionFiles, ASaveKilledAtAnyMomentLeavesTheOldSessionOrTheNewWhole) {
  const std::string path = env.Path("killed.uld");
  const std::string original =
      "[SourceDB]\r\nHost=db.example\r\n[Export]\r\nSourceType=MemoryCollection\r\nDestType=Txt\r\nCollection="
      "people\r\nCustom=keep me\r\nDestDelimiter=,\r\n";
  // Used by the parent and the child alike, so a completed save in the child produces the same
  // bytes as the reference text in "saved".
  auto saveChanged = [&] {
    auto session = LoadSession(path);
    TxtOptions(*session).Delimiter = "|";
    session->SaveToFile(path);
  };
  WriteFile(path, original);
  WriteFile(path + ".bak", "older");
  // One undisturbed save supplies the new text to compare with. Were it equal to the original, the
  // later checks could not tell old from new, hence the ASSERT.
  saveChanged();
  const std::string saved = ReadFile(path);
  ASSERT_NE(saved, original);
  // Kills one step later each round until the child outlives its save. If a save had 5 steps,
  // rounds 1 to 5 would end in a kill and round 6 would exit normally and end the loop.
  for (killAtStep = 1;; ++killAtStep) {
    SCOPED_TRACE("killed at step " + std::to_string(killAtStep));
    // A kill between the two renames leaves the file and its backup one file: both start afresh.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    WriteFile(path, original);
    WriteFile(path + ".bak", "older");
    pid_t pid = ::fork();
    if (pid == 0) {
      stepsSeen = 0;
      // Set after the fork, so the parent's own saves are never interrupted. The lambda captures
      // nothing, which is why both counters are at file scope.
      FileReplaceStepSeam = [](TFileReplaceStep) {
        // SIGKILL cannot be caught: no destructor or cleanup runs, just as when a process is ended
        // from outside.
        if (++stepsSeen == killAtStep) ::kill(::getpid(), SIGKILL);
      };
      // The _exit that follows skips destructors in the child; the fixture's folder is still
      // needed by the parent.
      saveChanged();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string now = ReadFile(path), backup = ReadFile(path + ".bak");
    EXPECT_TRUE(now == original || now == saved) << now;
    EXPECT_TRUE(backup == "older" || backup == original) << backup;
    // Comes after the checks so that the save that ran to its end is checked too. The limit below
    // only stops a loop whose child never exits by itself.
    if (WIFEXITED(status)) break;  // the save ended before that step
    ASSERT_LT(killAtStep, 200) << "the save never ends";
  }
}
