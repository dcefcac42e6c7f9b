/*
 * Runs whole conversions from in-memory tables to text files and checks what a user gets from
 * them: the log lines, the per-item report and the bytes on disk. A test fills MemoryTables()
 * under the collection names its session will ask for, builds the session, then runs it through
 * RunSession or through an executor given its outputer and session by hand before Execute. The
 * tables, the failure switch of TFailingTxtWriter and the noted stop signal live outside the
 * session, so a test that sets the switch or raises the signal also puts it back.
 */
#include "engine/USessionExecutor.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "SmallDisk.h"
#include "core/UApp.h"

using namespace lds;
using namespace lds::test;

namespace {

// Records the per-item report.
class TRecordingBatchOutputer : public TBatchOutputer {
public:
  void BeginItem(const std::string& name) override { Calls.push_back("BeginItem " + name); }
  void SetStatus(const std::string& word) override { Calls.push_back("SetStatus " + word); }
  void SetRecords(int n) override { Calls.push_back("SetRecords " + std::to_string(n)); }
  void SetExtra(const std::string& name) override { Calls.push_back("SetExtra " + name); }
  void Clear() override { Calls.push_back("Clear"); }
  void SetTotal(int n) override { Calls.push_back("SetTotal " + std::to_string(n)); }
  void Finish(int n) override { Calls.push_back("Finish " + std::to_string(n)); }
  void Message(const std::string& text) override { Calls.push_back("Message " + text); }
  std::vector<std::string> Calls;
};

// Elapsed time of 5 seconds for every item.
void FiveSecondClock(TConvertSessionExecutor& ex) {
  // The counter sits behind a shared pointer because std::function copies its lambda, and the
  // copies must go on counting together. The first reading is 1000 and every later one 6000, so
  // the first span measured is 5000 ms, shown as 00:00:05.
  auto calls = std::make_shared<int>(0);
  ex.Converter->Status->Clock = [calls] { return (*calls)++ == 0 ? 1000.0 : 6000.0; };
}

// Builds a session over several collections. The convert type decides the shape: with a
// TNToNItemMapOptions each item gets its own file in the fixture's folder, otherwise all items
// share all.csv. The list must not be empty, since its first name becomes the source name.
std::unique_ptr<TConvertSession> ManyItemSession(TEngineFixture& env, const std::string& convertType,
                                                 std::vector<std::string> items) {
  auto session = SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType(convertType));
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*session->SourceSetOptions);
  auto& choice = dynamic_cast<TMemorySetChoiceOptions&>(*set.ChoiceOptions);
  for (const auto& i : items) choice.Items.Add(i);
  set.SourceOptions->SetSourceName(items.front());
  // Leaves room for rejected rows, so that the outcome of a test does not hang on the default
  // limit.
  session->MiscOptions->ErrorsToAllow = 50;
  if (auto* map = dynamic_cast<TNToNItemMapOptions*>(session->ItemMapOptions.get())) {
    // The map needs the item names before the run, as it pairs each source name with a destination
    // name.
    map->SourceColumn->SetItemNames(choice.Items);
    auto& dest = dynamic_cast<TNItemDestSetOptions&>(*session->DestSetOptions);
    auto& folder = dynamic_cast<TFolderContainOptions&>(*dest.ContainOptions);
    folder.DestFolderOptions->DestFolder = env.Folder;
    folder.DestFolderOptions->Encoding = "UTF-8";
    auto& txt = dynamic_cast<TTxtExportOptions&>(*folder.ExportOptions);
    txt.Delimiter = ",";
    txt.QuotedBy = "None";
    txt.Header = true;
    txt.QuotedNumber = true;
  } else {
    auto& dest = FileDest(*session);
    dest.DestFileOptions->DestFile = env.Path("all.csv");
    dest.DestFileOptions->Encoding = "UTF-8";
    TxtOptions(*session).Delimiter = ",";
    TxtOptions(*session).QuotedBy = "None";
    TxtOptions(*session).Header = true;
    TxtOptions(*session).QuotedNumber = true;
  }
  return session;
}

}  // namespace

TEST(TConvertSessionExecutor, OneItemRunLinesAndFile) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(3);
  auto session = NewOneItemSession("people", env.Path("out.csv"));
  TxtOptions(*session).Header = true;
  TConvertSessionExecutor ex;
  FiveSecondClock(ex);
  std::vector<std::string> lines = RunSession(*session, &ex);
  std::vector<std::string> expected = {"Start Convert",
                                       "Memory: people",
                                       "To File: " + env.Path("out.csv"),
                                       "3 records    Elapsed: 00:00:05",
                                       "Total Convert Records: 3",
                                       "End Convert"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ReadFile(env.Path("out.csv")), "\"id\",\"name\"\r\n\"1\",\"n1\"\r\n\"2\",\"n2\"\r\n\"3\",\"n3\"\r\n");
  // The file for rejected rows appears only when a row is rejected.
  EXPECT_FALSE(FileExists(env.Path("people_bad.csv")));
}

TEST(TConvertSessionExecutor, LogOutputerWritesTimeStampedLinesToItsFile) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(1);
  auto session = NewOneItemSession("people", env.Path("out.csv"));
  TLogConvertOutputer out;
  out.LogFile = env.Path("run.log");
  TConvertSessionExecutor ex;
  ex.SetOutputer(&out);
  ex.SetSession(session.get());
  EXPECT_TRUE(ex.Execute());
  std::string log = ReadFile(env.Path("run.log"));
  // Keeps substr below from throwing on a log that is too short.
  ASSERT_GT(log.size(), 27u);
  EXPECT_EQ(log[0], '[');
  // The stamp is an opening bracket and 23 characters, so its closing bracket stands at index 24;
  // the 17 characters from there are the bracket, a blank, the 13 of the text and the line end.
  EXPECT_EQ(log.substr(24, 17), "] Start Convert\r\n");
  EXPECT_NE(log.find("] End Convert\r\n"), std::string::npos);
}

TEST(TConvertSessionExecutor, ErrorLineCountsAndPartlyStatus) {
  TEngineFixture env;
  TMemoryTable t = PeopleTable(4);
  // Three of the four rows carry a value the Bad writer refuses, which leaves one record written.
  // That mix of written and refused rows is what makes the item Partly and not Failed.
  t.Rows[1][1] = "!setx";
  t.Rows[2][1] = "!sety";
  t.Rows[3][1] = "!setz";
  MemoryTables()["people"] = t;
  auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
  TConvertSessionExecutor ex;
  FiveSecondClock(ex);
  TRecordingBatchOutputer batch;
  ex.SetBatchOutputer(&batch);
  std::vector<std::string> lines = RunSession(*session, &ex);
  ASSERT_GE(lines.size(), 4u);
  std::string bad = env.Path("people_bad.csv");
  EXPECT_EQ(lines[lines.size() - 3], "1 records    Elapsed: 00:00:05.  3 rows can not convert.");
  EXPECT_EQ(lines[lines.size() - 6], "On record index 2, Please see the Bad File: " + bad + ".");
  // The whole list is compared, so a call too many or out of order fails as well. The total is
  // known before the first item begins, the status comes before the record count, and the extra
  // text is the file's name without its folder.
  std::vector<std::string> calls = {"Clear",        "SetTotal 1",       "BeginItem people", "SetStatus Partly",
                                    "SetRecords 1", "SetExtra out.csv", "Finish 1"};
  EXPECT_EQ(batch.Calls, calls);
}

TEST(TConvertSessionExecutor, SummaryOfManyItemsWithAConfigFailure) {
  TEngineFixture env;
  MemoryTables()["a"] = PeopleTable(2);
  MemoryTables()["c"] = PeopleTable(3);
  auto session = ManyItemSession(env, "MemoryCollectionSetToTxt", {"a", "missing", "c"});
  TRecordingBatchOutputer batch;
  TConvertSessionExecutor ex;
  ex.SetBatchOutputer(&batch);
  std::vector<std::string> lines = RunSession(*session, &ex);
  std::vector<std::string> tail(lines.end() - 8, lines.end());
  // The item that could not be prepared still counts as converted, so 3 is 2 succeeded plus 1
  // failed, while the record total is 2 + 0 + 3 = 5.
  std::vector<std::string> expected = {"Total Convert Records: 5",
                                       "End Convert",
                                       "Total 3 files",
                                       "Converted 3 files",
                                       "Succeeded 2 files",
                                       "Failed 1 file",  // nothing of it was written
                                       "Failed files:",
                                       "missing"};
  EXPECT_EQ(tail, expected);
  // The person reads what went wrong in plain words, with no names from the program's code.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The item could not be prepared:"), lines.end());
  for (const std::string& line : lines)
    for (const char* internal : {"ConvertSession", "ConfigOne", "Exception"})
      EXPECT_EQ(line.find(internal), std::string::npos) << line;
  // Many to one: one header, the records of both good items, the writer finished once.
  EXPECT_EQ(ReadFile(env.Path("all.csv")), "id,name\r\n1,n1\r\n2,n2\r\n1,n1\r\n2,n2\r\n3,n3\r\n");
  // One status for each item, three in all: a failed item must not also be reported as a success.
  EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetStatus Failed"), 1);
  EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetStatus Success"), 2);
  // Each item's reads, the failed one's too, lie between the brackets that let a reader go on
  // with the reply of the item's first sample read.
  const std::string& reads =
      dynamic_cast<TMemoryDataReader&>(*session->SourceSetOptions->SourceOptions->DataReader).Reads;
  // Drops whatever was read before the first item's bracket, so that the counts below concern the
  // items alone.
  const std::string items = reads.substr(reads.find('['));
  EXPECT_EQ(items.substr(0, 5), "[ooO]") << reads;
  EXPECT_EQ(items.substr(items.size() - 5), "[ooO]") << reads;
  // Three items give three pairs, the missing one included: a failure during preparation must
  // still close its bracket, or the reader would carry the kept reply into the next item.
  EXPECT_EQ(std::count(items.begin(), items.end(), '['), 3) << reads;
  EXPECT_EQ(std::count(items.begin(), items.end(), ']'), 3) << reads;
  EXPECT_EQ(items.back(), ']') << reads;
}

TEST(TConvertSessionExecutor, ManyToOneFirstAndLastItemFailing) {
  TEngineFixture env;
  MemoryTables()["b"] = PeopleTable(1);
  MemoryTables()["c"] = PeopleTable(2);
  {
    // With the first item missing, the header has to come from the first item that can be read. A
    // header tied to item 0 would be lost here.
    auto session = ManyItemSession(env, "MemoryCollectionSetToTxt", {"missing", "b", "c"});
    RunSession(*session);
    EXPECT_EQ(ReadFile(env.Path("all.csv")), "id,name\r\n1,n1\r\n1,n1\r\n2,n2\r\n");
  }
  {
    // With the last item missing, the shared file must still be finished, holding the records of
    // the two items before it.
    auto session = ManyItemSession(env, "MemoryCollectionSetToTxt", {"b", "c", "missing"});
    RunSession(*session);
    EXPECT_EQ(ReadFile(env.Path("all.csv")), "id,name\r\n1,n1\r\n1,n1\r\n2,n2\r\n");
  }
}

TEST(TConvertSessionExecutor, StopEndsTheItemAsPartlyAndNoFurtherItemStarts) {
  TEngineFixture env;
  for (const char* n : {"a", "b", "c", "d", "e"}) MemoryTables()[n] = PeopleTable(3);
  auto session = ManyItemSession(env, "MemoryCollectionSetToTxt", {"a", "b", "c", "d", "e"});
  TConvertSessionExecutor ex;
  // Stops during the second record of the second item, as a Stop button would.
  struct StopOutputer : TLinesOutputer {
    std::function<void()> Hook;
    // Called for each record converted. The hook must be set before the run, since calling an
    // empty std::function throws.
    void OnProgress(TConvertStatus&) override { Hook(); }
  } out;
  int progress = 0;
  out.Hook = [&] {
    // Item a takes the first three calls, so the fifth is the second record of b.
    if (++progress == 5) ex.Stop();
  };
  ex.SetOutputer(&out);
  ex.SetSession(session.get());
  // A stopped run still returns true; the stop shows in the lines and not in the result.
  EXPECT_TRUE(ex.Execute());
  std::vector<std::string> tail(out.Lines.end() - 5, out.Lines.end());
  // Items c, d and e were never begun and are left out of the counts, so only 2 files are
  // converted: a whole, b partly.
  std::vector<std::string> expected = {"Converted 2 files", "Succeeded 1 file", "Failed (partly) 1 file",
                                       "Failed (partly) files:", "b"};
  EXPECT_EQ(tail, expected);
  EXPECT_NE(std::find(out.Lines.begin(), out.Lines.end(), "Stopped"), out.Lines.end());
  // The record during which the stop came is kept: three records of a and two of b.
  EXPECT_EQ(ReadFile(env.Path("all.csv")), "id,name\r\n1,n1\r\n2,n2\r\n3,n3\r\n1,n1\r\n2,n2\r\n");
  // A new run starts unstopped.
  progress = 100;
  // Without this, the last line could be one of the first run's. The counter now lies past 5, so
  // the hook does not stop again, and zero partly failed files shows that Execute cleared the
  // earlier stop.
  out.Lines.clear();
  ex.Execute();
  EXPECT_EQ(out.Lines.back(), "Failed (partly) 0 files");
}

TEST(TConvertSessionExecutor, ManyToManyWritesOneFilePerItem) {
  TEngineFixture env;
  MemoryTables()["orders/2024"] = PeopleTable(2);
  MemoryTables()["b"] = PeopleTable(1);
  auto session = ManyItemSession(env, "MemoryCollectionSetToTxtSet", {"orders/2024", "b"});
  auto& map = dynamic_cast<TNToNItemMapOptions&>(*session->ItemMapOptions);
  // Index 2 is refused below even though this row, with false as its first field, was pushed after
  // the session was built.
  map.Rows.push_back({false, "b", ""});
  std::vector<std::string> lines = RunSession(*session);
  // The slash would name a subfolder, so the file gets an underscore in its place. The map's
  // DestName, checked below, keeps the slash: the change is made for the file name only.
  EXPECT_EQ(ReadFile(env.Path("orders_2024.txt")), "id,name\r\n1,n1\r\n2,n2\r\n");
  EXPECT_EQ(ReadFile(env.Path("b.txt")), "id,name\r\n1,n1\r\n");
  EXPECT_EQ(lines.back(), "Failed (partly) 0 files");
  EXPECT_EQ(map.Rows[0].DestName, "orders/2024");
  EXPECT_THROW(map.GetOriginIndex(2), Exception);
  // The throw itself is proved by the line above. This block checks the text only and would pass
  // silently if nothing were thrown.
  try {
    map.GetOriginIndex(2);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TNToNItemMapOptions.GetOriginIndex(2)");
  }
}

TEST(TConvertSessionExecutor, WriterFailingAtTheEndFailsTheItem) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(2);
  auto session = NewOneItemSession("people", env.Path("out.csv"), "Bad");
  // The switch is static and outlives this session, so it is turned off right after the run; left
  // on, it would fail later tests that use the Bad writer.
  TFailingTxtWriter::FailAfterWork = true;
  TRecordingBatchOutputer batch;
  TConvertSessionExecutor ex;
  ex.SetBatchOutputer(&batch);
  std::vector<std::string> lines = RunSession(*session, &ex);
  TFailingTxtWriter::FailAfterWork = false;
  // Both records were written without error, yet the item has to be Failed and never Success,
  // because the file was not finished.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Convert Failed"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "disk full"), lines.end());
  EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetStatus Failed"), 1);
  EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetStatus Success"), 0);
}

TEST(TConvertSessionExecutor, TargetThatCannotBeOpenedFailsTheItem) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(1);
  // A file in the place of the target's folder: the writer cannot be opened.
  WriteFile(env.Path("plain"), "");
  auto session = NewOneItemSession("people", env.Path("plain/out.csv"));
  std::vector<std::string> lines = RunSession(*session);
  // The wording tells the phase: an item whose source is missing could not be prepared, while a
  // target that will not open fails during conversion.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The item failed while its records were converted:"), lines.end())
      << ::testing::PrintToString(lines);
}

TEST(TConvertSessionExecutor, WindowRunsDumpTheSessionIntoTheRecentFile) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(1);
  auto session = NewOneItemSession("people", env.Path("out.csv"));
  session->SetFileSetting(env.Factory->GetSessionFileSetting("MemoryCollectionToTxt"));
  // Makes the engine believe it runs inside a window program, which is the condition for the dump.
  // The object has to exist before the run and outlast it, because AppInstance points at it.
  struct TWindowApp : TApp {
    TWindowApp() {
      IsGui = true;
      AppInstance = this;
    }
    void RunGui() override {}
  } app;
  RunSession(*session);
  std::string recent = ReadFile(env.Path("config/Lodestrand/recent.uld"));
  EXPECT_NE(recent.find("[Export]"), std::string::npos);
  EXPECT_NE(recent.find("Collection=people"), std::string::npos);
}

// The shared file failed at its end, not the items read whole into it: none succeeded, none is blamed.
TEST(TConvertSessionExecutor, ManyToOneWriterFailingAtTheEndFailsTheFileNotAnItem) {
  TEngineFixture env;
  MemoryTables()["a"] = PeopleTable(1);
  MemoryTables()["b"] = PeopleTable(1);
  auto session = SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionSetToBad"));
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*session->SourceSetOptions);
  auto& choice = dynamic_cast<TMemorySetChoiceOptions&>(*set.ChoiceOptions);
  choice.Items.Add("a");
  choice.Items.Add("b");
  FileDest(*session).DestFileOptions->DestFile = env.Path("all.csv");
  TxtOptions(*session).QuotedNumber = true;
  TFailingTxtWriter::FailAfterWork = true;
  std::vector<std::string> lines = RunSession(*session);
  TFailingTxtWriter::FailAfterWork = false;
  std::vector<std::string> tail(lines.end() - 4, lines.end());
  // Both items ran, so 2 are converted, but none succeeded. The name listed as failed is the path
  // of the shared file and not an item.
  std::vector<std::string> expected = {"Converted 2 files", "Succeeded 0 files", "Failed file:", env.Path("all.csv")};
  EXPECT_EQ(tail, expected);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The file could not be finished:"), lines.end());
}

TEST(TConvertSessionExecutor, AFullDiskEndsTheItemAtOnceWithTheRecordsInTheFile) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(100000);
  // The 100000 records need about 1.78 million bytes and the disk has 262144, so the write must
  // fail partway, after roughly 15,800 records at most.
  TSmallDisk disk(env.Path("disk"), 256 * 1024);
  std::string path = disk.Folder + "/out.csv";
  auto session = NewOneItemSession("people", path);
  TRecordingBatchOutputer batch;
  TConvertSessionExecutor ex;
  ex.SetBatchOutputer(&batch);
  std::vector<std::string> lines = RunSession(*session, &ex);
  auto failed = std::find(lines.begin(), lines.end(), "Convert Failed");
  ASSERT_NE(failed, lines.end()) << ::testing::PrintToString(lines);
  // The message stands two lines after the failure line, and this check keeps the access below
  // inside the list.
  ASSERT_LT(failed + 2, lines.end());
  std::string message = *(failed + 2);
  std::string prefix = "Can not write file \"" + path + "\": " + std::strerror(disk.Errno) + " (";
  ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
  // Parsing stops at the first character that is not a digit, so this takes just the record count
  // that follows the opening parenthesis.
  long long reached = std::stoll(message.substr(prefix.size()));
  // Every record the message counts is in the file, whole; nothing else is.
  std::string expected;
  for (long long i = 1; i <= reached; ++i)
    expected += "\"" + std::to_string(i) + "\",\"n" + std::to_string(i) + "\"\r\n";
  // Compared as a truth value, so a mismatch does not print a quarter of a megabyte.
  EXPECT_TRUE(ReadFile(path) == expected);
  // With a count of 0 the expected text would be empty and match an empty file, so a floor is
  // needed for the comparison to mean anything.
  EXPECT_GT(reached, 1000);
  // No record becomes a rejected row.
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can match only at the start of the line. A full disk is
    // no fault of a record, so it must not pass through the handling of rejected rows.
    EXPECT_EQ(line.rfind("Write Data Error", 0), std::string::npos) << line;
    EXPECT_EQ(line.find("Bad File"), std::string::npos) << line;
  }
  EXPECT_FALSE(FileExists(env.Path("people_bad.csv")));
  // The log says how many records the file holds, and which file.
  std::string held = "The item failed; the file \"" + path + "\" holds the " + std::to_string(reached) +
                     " records written before the failure";
  EXPECT_NE(std::find(lines.begin(), lines.end(), held), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total Convert Records: " + std::to_string(reached)), lines.end());
  EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetStatus Failed"), 1);
}

TEST(TConvertSessionExecutor, ItemsWhoseFileNamesCollideGetNumberedFiles) {
  TEngineFixture env;
  // Three of these names become x_y once the backslash and the control character are replaced, and
  // the single dot becomes an underscore. The tables differ in length, so the row counts below
  // tell which item went into which file: numbers are given in item order, 1, 2 and 3 rows.
  MemoryTables()["x\\y"] = PeopleTable(1);
  MemoryTables()["x_y"] = PeopleTable(2);
  MemoryTables()["x\x01y"] = PeopleTable(3);
  MemoryTables()["."] = PeopleTable(1);
  auto session = ManyItemSession(env, "MemoryCollectionSetToTxtSet", {"x\\y", "x_y", "x\x01y", "."});
  std::vector<std::string> lines = RunSession(*session);
  EXPECT_EQ(lines.back(), "Failed (partly) 0 files") << ::testing::PrintToString(lines);
  EXPECT_EQ(ReadFile(env.Path("x_y.txt")), "id,name\r\n1,n1\r\n");
  EXPECT_EQ(ReadFile(env.Path("x_y_2.txt")), "id,name\r\n1,n1\r\n2,n2\r\n");
  EXPECT_EQ(ReadFile(env.Path("x_y_3.txt")), "id,name\r\n1,n1\r\n2,n2\r\n3,n3\r\n");
  EXPECT_EQ(ReadFile(env.Path("_.txt")), "id,name\r\n1,n1\r\n");
  // A backup here would mean that one item had overwritten the file of another within the same
  // run.
  EXPECT_FALSE(FileExists(env.Path("x_y.txt.bak")));
  // A second run gives every item the same file again.
  lines = RunSession(*session);
  EXPECT_EQ(ReadFile(env.Path("x_y_2.txt")), "id,name\r\n1,n1\r\n2,n2\r\n");
  // The second run moved the first run's file aside and wrote the same name again. Numbering that
  // avoided files already on disk would have gone on to x_y_4.
  EXPECT_EQ(ReadFile(env.Path("x_y_2.txt.bak")), "id,name\r\n1,n1\r\n2,n2\r\n");
  EXPECT_FALSE(FileExists(env.Path("x_y_4.txt")));
}

TEST(TConvertSessionExecutor, TheSessionFileAndTheLogFileAreNeverADestination) {
  TEngineFixture env;
  MemoryTables()["people"] = PeopleTable(2);
  const std::string session = env.Path("s.uld"), log = env.Path("run.log");
  struct Case {
    std::string dest;
    std::string what;
  } cases[] = {
      {session, "the session file"},
      {log, "the log file of the run"},
      // The same file by another way of writing its name.
      {env.Folder + "/./sub/../s.uld", "the session file"},
      // The same file through a symbolic link, of another name or to its folder.
      {env.Path("to-session.txt"), "the session file"},
      {env.Path("to-log.txt"), "the log file of the run"},
      {env.Path("linked/s.uld"), "the session file"},
  };
  // The links may be made before their targets exist; the session and log files are written at the
  // start of each case.
  std::filesystem::create_symlink(session, env.Path("to-session.txt"));
  std::filesystem::create_symlink(log, env.Path("to-log.txt"));
  std::filesystem::create_directory_symlink(env.Folder, env.Path("linked"));
  for (const Case& c : cases) {
    // Both files are written afresh, so damage done in one case cannot show up in the next.
    WriteFile(session, "[Export]\r\n");
    WriteFile(log, "");
    // The path through sub and back resolves only if that folder exists.
    std::filesystem::create_directories(env.Path("sub"));
    auto s = NewOneItemSession("people", c.dest);
    // The run learns its own session file from here and its log file from the outputer; the
    // destination is compared with both.
    s->FileName = session;
    TLinesOutputer out;
    out.LogFile = log;
    TConvertSessionExecutor ex;
    ex.SetOutputer(&out);
    ex.SetSession(s.get());
    ex.Execute();
    std::string message =
        "The destination file \"" + ExpandFileName(c.dest) + "\" is " + c.what + "; it is not written";
    EXPECT_NE(std::find(out.Lines.begin(), out.Lines.end(), message), out.Lines.end())
        << ::testing::PrintToString(out.Lines);
    EXPECT_EQ(ReadFile(session), "[Export]\r\n");
    // No backup may exist either: the refusal has to come before the step that moves an existing
    // destination aside.
    EXPECT_FALSE(FileExists(session + ".bak"));
    EXPECT_FALSE(FileExists(log + ".bak"));
    // Writing through a temporary file and a rename would replace the link with a plain file, even
    // while its target stayed unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(env.Path("to-session.txt")));
  }
}

namespace {

// A stop signal that comes once the first item's file is in place: with one item, when the item is
// said (its records written); with more, while the next item is read, its start held until the
// group's own thread has put the first file in place (a finished file is in place within a second,
// whatever the next item does).
class TStopAfterFirstItem : public TLinesOutputer {
public:
  explicit TStopAfterFirstItem(std::string firstFile) : FirstFile(std::move(firstFile)) {}
  void OnStart(TConvertStatus& status) override {
    TLinesOutputer::OnStart(status);
    if (++Started < 2) return;
    // The wait ends when the first file no longer holds its old text, or after 30 seconds, so a
    // file that never arrives fails the checks instead of hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(FirstFile) == "previous" && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Whichever callback gets here first raises the signal, and the flag makes the other do
    // nothing. The handler has run by the time raise returns, so the stop is already noted when
    // the item goes on.
    if (!std::exchange(Raised, true)) ::raise(SIGTERM);
  }
  void OnEnd(TConvertStatus& status) override {
    TLinesOutputer::OnEnd(status);
    if (!std::exchange(Raised, true)) ::raise(SIGTERM);
  }
  std::string FirstFile;
  int Started = 0;
  bool Raised = false;
};

}  // namespace

// A stop that comes after an item's file is in place cut nothing short of it: the item is done, the
// run says so, and nothing says its file was left as it was.
TEST(TConvertSessionExecutor, AStopAfterAFileIsInPlaceIsNotReportedAsAFileLeftAsItWas) {
  // Has to come before any run: without a handler, SIGTERM would end the test process itself.
  InstallStopSignals();
  struct Case {
    std::vector<std::string> items;
    std::string said;
  } cases[] = {
      {{"a"}, "SIGTERM came after every item had ended, each file in place; it stopped nothing"},
      {{"a", "b"},
       "The run was stopped by SIGTERM; 2 of 2 files begun, and the file of the item it stopped in was left as it "
       "was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items.size());
    TEngineFixture env;
    MemoryTables()["a"] = PeopleTable(2);
    MemoryTables()["b"] = PeopleTable(1);
    // This text serves twice: the outputer waits for it to disappear from a.txt, and the backup
    // must hold it afterwards.
    WriteFile(env.Path("a.txt"), "previous");
    auto session = ManyItemSession(env, "MemoryCollectionSetToTxtSet", c.items);
    TRecordingBatchOutputer batch;
    TStopAfterFirstItem out(env.Path("a.txt"));
    TConvertSessionExecutor ex;
    ex.SetBatchOutputer(&batch);
    ex.SetOutputer(&out);
    ex.SetSession(session.get());
    // Cleared before the run so that a stop noted earlier, such as the previous case's, does not
    // end it at once, and again after it so that later tests do not start out stopped.
    ClearStopSignal();
    ex.Execute();
    const std::vector<std::string>& lines = out.Lines;
    ClearStopSignal();
    EXPECT_EQ(ReadFile(env.Path("a.txt")), "id,name\r\n1,n1\r\n2,n2\r\n");
    EXPECT_EQ(ReadFile(env.Path("a.txt.bak")), "previous");
    // In the second case b was begun but stopped before its file was put in place; in the first it
    // was never an item.
    EXPECT_FALSE(FileExists(env.Path("b.txt")));
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.said), lines.end()) << ::testing::PrintToString(lines);
    // The summary of the second case does say that a file was left as it was, but without a name.
    // Only a line that names a.txt must not say so, because that file was replaced.
    for (const std::string& line : lines)
      if (line.find("a.txt") != std::string::npos) {
        EXPECT_EQ(line.find("left as it was"), std::string::npos) << line;
      }
    EXPECT_NE(std::find(batch.Calls.begin(), batch.Calls.end(), "SetStatus Success"), batch.Calls.end());
  }
}
