// The scheduler's task list, task items and triggers over the task store and the crontab stub.
#include "scheduler/TaskSched.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "SchedulerTestSupport.h"
#include "TempHome.h"
#include "scheduler/TaskCron.h"

using namespace lds;
using namespace lds::test;

namespace {

// Masks off the file type and keeps the permission bits with setuid, setgid and sticky. A path
// that can not be read gives 0xFFFF, which is above the largest masked value (07777 is 0xFFF), so
// a missing file fails the comparison instead of passing as some mode.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Asks the password database by real user id, so USER or LOGNAME in the environment do not change
// the expected texts.
std::string Me() { return ::getpwuid(::getuid())->pw_name; }

// Runs a real TTaskScheduler against a task store in a test folder and a stub crontab program
// whose content is the file Stub.Store. Tests act through the scheduler, then compare that file
// and the store folder byte for byte, so both sides of a save or delete are seen.
class TTaskSchedulerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTestFolder();
    Stub = MakeCrontabStub(Folder);
    // The crontab starts with lines that are not ours, so a save or delete that touches them shows
    // up in the comparisons.
    WriteFileBytes(Stub.Store, ForeignCrontab());
    Platform.StoreFolder = Folder + "/tasks";
    Platform.CrontabProgram = Stub.Program;
    Platform.RunnerProgram = BinDir() + "/lodestrand-tasks";
    // Platform must be filled in by now. A test that changes it later builds a scheduler of its
    // own or replaces this one.
    Scheduler = std::make_unique<TTaskScheduler>(Platform);
    Scheduler->SetActive(true);
  }
  // A saved daily task running `program`.
  TTaskItem* SaveDaily(const std::string& name, const std::string& program = "/bin/true") {
    TTaskItem* item = Scheduler->CreateNewItem(name);
    item->SetApplicationName(program);
    TTrigger* t = item->Triggers().Add(ttDaily);
    // The date is long past, so the trigger is already in force and its next 02:00 is at most a
    // day away.
    t->SetBeginDate(EncodeDate(2024, 1, 1));
    t->SetStartTime(EncodeTime(2, 0, 0, 0));
    // This is the step that saves. Until it succeeds the task has no file in the store folder and
    // the crontab has no line for it.
    item->Deactivate(true);
    return item;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(Platform.StoreFolder))
      names.push_back(e.path().filename().string());
    // A directory is read in no fixed order. Sorted, the two files of one task come as ".state"
    // before ".task", which lets tests use fixed indexes.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Folder;
  TCrontabStub Stub;
  TSchedulerPlatform Platform;
  std::unique_ptr<TTaskScheduler> Scheduler;
};

}  // namespace

TEST_F(TTaskSchedulerTest, CreateListChangeDelete) {
  // Checked before any task is saved: the set-up alone makes the folder, open to its owner only.
  EXPECT_EQ(ModeOf(Platform.StoreFolder), 0700u);
  TTaskItem* item = SaveDaily("Nightly export");
  EXPECT_EQ(item->Name(), "Nightly export");
  EXPECT_EQ(item->AccountName(), Me());
  // Files are named by id, never by the task's name.
  auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  // An id of 16 characters plus the 6 of ".state" makes 22.
  EXPECT_EQ(files[0].size(), 16u + 6u) << files[0];
  EXPECT_EQ(files[0].substr(16), ".state");
  EXPECT_EQ(files[1].substr(16), ".task");
  EXPECT_EQ(ModeOf(Platform.StoreFolder + "/" + files[1]), 0600u);
  std::string line = TCrontab::RunnerLine(Platform.RunnerProgram, Platform.StoreFolder);
  // The whole file is compared: the foreign lines stay as they were and our block, a begin mark,
  // one runner line and an end mark, follows them.
  EXPECT_EQ(ReadFileBytes(Stub.Store),
            ForeignCrontab() + TCrontab::BlockBegin + "\n" + line + "\n" + TCrontab::BlockEnd + "\n");

  // A fresh scheduler lists it with its schedule and next run.
  TTaskScheduler other(Platform);
  other.SetActive(true);
  other.Refresh();
  ASSERT_EQ(other.Count(), 1);
  TTaskItem& listed = other.Items(0);
  EXPECT_EQ(listed.Name(), "Nightly export");
  EXPECT_EQ(listed.ApplicationName(), "/bin/true");
  EXPECT_EQ(listed.TriggerString(), "At 02:00:00 every day");
  EXPECT_GT(listed.NextRunTime(), Now());
  // Times count in days, so this allows the full day to the next 02:00 plus 0.01 day, about 14
  // minutes, of slack.
  EXPECT_LT(listed.NextRunTime(), Now() + 1.01);
  EXPECT_EQ(listed.MostRecentRunTime(), 0);
  EXPECT_EQ(listed.Status(), ts2Ready);

  // Change: a second trigger and a comment; the crontab does not change.
  listed.Activate();
  listed.SetComment("two runs a day");
  TTrigger* noon = listed.Triggers().Add(ttDaily);
  noon->SetBeginDate(EncodeDate(2024, 1, 1));
  noon->SetStartTime(EncodeTime(12, 0, 0, 0));
  // Read after the edits and just before the save. The runner line is built from the runner
  // program and the store folder alone, so a new schedule gives no reason to change it.
  std::string crontabBefore = ReadFileBytes(Stub.Store);
  listed.Deactivate(true);
  EXPECT_EQ(ReadFileBytes(Stub.Store), crontabBefore);
  // The change was saved through the other scheduler, so this one has to read the store again
  // before its own entry shows it.
  Scheduler->Refresh();
  ASSERT_EQ(Scheduler->Count(), 1);
  EXPECT_EQ(Scheduler->Items(0).Comment(), "two runs a day");
  // With more than one trigger the single text is only a summary; GetTriggerStrings gives the
  // numbered list, each line ended by CR LF.
  EXPECT_EQ(Scheduler->Items(0).TriggerString(), "Multiple schedule times");
  TStringList strings;
  Scheduler->Items(0).Triggers().GetTriggerStrings(strings);
  EXPECT_EQ(strings.Text(), "1. At 02:00:00 every day\r\n2. At 12:00:00 every day\r\n");

  // Delete: the files go, and with the last task our crontab block.
  Scheduler->DeleteTask("Nightly export");
  EXPECT_EQ(Scheduler->Count(), 0);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(ReadFileBytes(Stub.Store), ForeignCrontab());
  // Deleting a task that is gone is an error, not a silent success.
  EXPECT_EQ(ErrorText([&] { Scheduler->DeleteTask("Nightly export"); }), "Task \"Nightly export\" does not exist.");
}

// Making the only task and deleting it gives the crontab back byte for byte, whatever its line ends.
TEST_F(TTaskSchedulerTest, CrontabKeepsEveryByteAfterATaskIsMadeAndDeleted) {
  struct TCase {
    const char* what;
    // Tells a crontab that does not exist from one that is empty; both have to read as empty again
    // at the end.
    bool exists;
    std::string before;
  };
  const TCase cases[] = {
      {"no crontab", false, ""},
      {"an empty crontab", true, ""},
      {"a final line feed", true, "0 5 * * * backup\n"},
      {"no final line feed", true, "0 5 * * * backup"},
      {"one line feed alone", true, "\n"},
      {"CR LF lines", true, "# mine\r\n0 5 * * * backup\r\n"},
      {"CR LF lines without the last line feed", true, "# mine\r\n0 5 * * * backup\r"},
      {"CR LF lines, the last without its line break", true, "# mine\r\n0 5 * * * backup"},
      {"foreign lines without the last line feed", true, ForeignCrontab() + "@hourly echo last"},
  };
  const std::string line = TCrontab::RunnerLine(Platform.RunnerProgram, Platform.StoreFolder);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the case before left, so that a case with no crontab really starts without the
    // file.
    std::filesystem::remove(Stub.Store);
    if (c.exists) WriteFileBytes(Stub.Store, c.before);
    SaveDaily("Only task");
    std::string with = ReadFileBytes(Stub.Store);
    // While the task exists every line of the crontab ends in a line feed, as cron needs.
    EXPECT_EQ(with.back(), '\n');
    // The line feeds on both sides show that the runner line stands as a line of its own and was
    // not joined to the end of a foreign line.
    EXPECT_NE(with.find("\n" + line + "\n"), std::string::npos) << with;
    // A search from position 0 backwards can match only at the start, so this tests that the old
    // text is an unchanged prefix.
    EXPECT_EQ(with.rfind(c.before, 0), 0u) << with;
    Scheduler->DeleteTask("Only task");
    // For "0 5 * * * backup" a line feed has to be put in before the block, and the delete has to
    // take that one out again along with the block.
    EXPECT_EQ(ReadFileBytes(Stub.Store), c.before);
  }
  // A line the user wrote after our block since keeps the line feed that ends the line before it.
  WriteFileBytes(Stub.Store, "0 5 * * * backup");
  SaveDaily("Only task");
  WriteFileBytes(Stub.Store, ReadFileBytes(Stub.Store) + "30 1 * * * later\n");
  Scheduler->DeleteTask("Only task");
  // Were the added line feed removed here too, the two jobs would run together as "backup30 1 * *
  // * later" and the second would be lost.
  EXPECT_EQ(ReadFileBytes(Stub.Store), "0 5 * * * backup\n30 1 * * * later\n");
}

// A task file that can not be read (written by hand with a word where a number goes) is listed under
// its id with the reason, so the other tasks still show; it is never saved over and can be deleted.
TEST_F(TTaskSchedulerTest, ADamagedTaskFileIsListedAndKept) {
  SaveDaily("Nightly export");
  // Enabled holds a number in a task file, so "yes" is what makes it unreadable; the other fields
  // are well formed.
  std::string damaged = "[Task]\nName=By hand\nApplicationName=/bin/true\nEnabled=yes\n";
  WriteFileBytes(Platform.StoreFolder + "/byhand.task", damaged);
  Scheduler->Refresh();
  ASSERT_EQ(Scheduler->Count(), 2);
  // The damaged entry comes first although a plain byte comparison would put "N" (78) ahead of "b"
  // (98).
  TTaskItem& bad = Scheduler->Items(0);
  // The name written in the file, "By hand", is not used once reading fails; name and id are both
  // the file name without its extension, which is also what DeleteTask takes below.
  EXPECT_EQ(bad.Name(), "byhand");
  EXPECT_EQ(bad.Id(), "byhand");
  EXPECT_EQ(bad.Status(), ts2Disabled);
  std::string why = "Task file " + Platform.StoreFolder + "/byhand.task: Enabled is not a number: yes";
  EXPECT_EQ(bad.LoadError(), why);
  // The reason takes the place of the schedule text, and the same wording ends the errors for
  // saving and running.
  EXPECT_EQ(bad.TriggerString(), why);
  EXPECT_EQ(Scheduler->Items(1).Name(), "Nightly export");
  bad.Activate();
  EXPECT_EQ(ErrorText([&] { bad.Deactivate(true); }), "Task \"byhand\" is not saved, its file can not be read: " + why);
  // The refused save must leave the bytes as they were, so the user can still mend the file by
  // hand.
  EXPECT_EQ(ReadFileBytes(Platform.StoreFolder + "/byhand.task"), damaged);
  EXPECT_EQ(ErrorText([&] { bad.Run(); }), "Task \"byhand\" can not run, its file can not be read: " + why);
  Scheduler->DeleteTask("byhand");
  EXPECT_FALSE(std::filesystem::exists(Platform.StoreFolder + "/byhand.task"));
  EXPECT_EQ(Scheduler->Count(), 1);
}

TEST_F(TTaskSchedulerTest, NamesAndDuplicates) {
  struct {
    std::string name, error;
  } bad[] = {
      {"", "A task name must not be empty."},
      {"a/b", "A task name must not contain \"/\"."},
      {"tab\there", "A task name must not contain control characters."},
      {"line\nbreak", "A task name must not contain control characters."},
      {std::string(256, 'x'), "A task name must not be longer than 255 characters."},
  };
  // Names are checked when the item is created, before there is anything to save.
  for (auto& c : bad) EXPECT_EQ(ErrorText([&] { Scheduler->CreateNewItem(c.name); }), c.error) << c.name;
  // 255 characters is the longest name accepted, one fewer than the refused case above.
  EXPECT_NO_THROW(Scheduler->CreateNewItem(std::string(255, 'x')));
  // Dots, quotes and shell characters are allowed since a name never becomes a file name. The
  // bytes of the accented letters lie above 0x7F and must not be taken for control characters.
  EXPECT_NO_THROW(Scheduler->CreateNewItem(".. etc 'x' $(id) \xC3\xA9t\xC3\xA9 ~*?"));

  // "x.job" and "x" are two tasks.
  SaveDaily("x.job");
  SaveDaily("x");
  Scheduler->Refresh();
  // Only the two saved tasks are listed; the long and the odd name above were created but never
  // saved.
  ASSERT_EQ(Scheduler->Count(), 2);
  EXPECT_EQ(Scheduler->Items(0).Name(), "x");
  EXPECT_EQ(Scheduler->Items(1).Name(), "x.job");
  EXPECT_EQ(ErrorText([&] { Scheduler->CreateNewItem("x"); }), "Task with the name \"x\" already exists.");
  // Duplicate decides what a name already in use does: so far it raised an error, now the existing
  // entry is returned.
  Scheduler->Duplicate = tdActivateFirst;
  EXPECT_EQ(Scheduler->CreateNewItem("x"), &Scheduler->Items(0));

  // Activating a listed task returns its entry; no second entry.
  TTaskItem* first = Scheduler->ActivateTask("x");
  EXPECT_EQ(first, &Scheduler->Items(0));
  EXPECT_EQ(Scheduler->Count(), 2);
  EXPECT_EQ(Scheduler->ActivateTask("X"), nullptr) << "the lookup heeds case";
  EXPECT_EQ(Scheduler->ActivateTask("missing"), nullptr);
  // A stored task not yet listed is found and inserted at its place.
  Scheduler->Clear();
  EXPECT_EQ(Scheduler->ActivateTask("x.job")->Name(), "x.job");
  EXPECT_EQ(Scheduler->Count(), 1);

  EXPECT_EQ(ErrorText([&] { Scheduler->Items(-1); }), "Task index out of bounds (-1)");
  EXPECT_EQ(ErrorText([&] { Scheduler->Items(1); }), "Task index out of bounds (1)");
  // A failed lookup still sets the index, to the place where the name would be inserted: "y" sorts
  // after the one listed task, "x.job", so 1. Starting from -1 shows that it was written.
  int index = -1;
  EXPECT_FALSE(Scheduler->FindTask("y", index));
  EXPECT_EQ(index, 1);
}

TEST_F(TTaskSchedulerTest, TriggersThisSystemCannotRunAreRefused) {
  TTaskItem* item = Scheduler->CreateNewItem("t");
  TTriggers& triggers = item->Triggers();
  struct {
    TTriggerType type;
    const char* error;
  } refused[] = {
      {ttOnIdle, "The trigger \"When computer is idle\" is not supported on this system."},
      {ttOnConnect, "The trigger \"At connect to user session\" is not supported on this system."},
      {ttOnDisconnect, "The trigger \"At disconnect from user session\" is not supported on this system."},
      {ttOnLock, "The trigger \"At session lock\" is not supported on this system."},
      {ttOnUnlock, "The trigger \"At session unlock\" is not supported on this system."},
  };
  // The refusal comes from Add itself, so no half-made trigger stays behind and the count below is
  // still 0.
  for (auto& c : refused) EXPECT_EQ(ErrorText([&] { triggers.Add(c.type); }), c.error);
  // An unknown type raises no error but gives null, so a caller has to check the result.
  EXPECT_EQ(triggers.Add(ttUnknown), nullptr);
  EXPECT_EQ(triggers.Count(), 0);
  EXPECT_EQ(ErrorText([&] { triggers.Items(0); }), "Trigger index out of bounds (0)");

  // Another user's logon, another account, a password, a relative program: refused, nothing saved.
  item->SetApplicationName("/bin/true");
  TTrigger* logon = triggers.Add(ttAtLogon);
  logon->SetUserName("someone-else");
  // SetUserName takes the foreign name; the check waits until the save. The empty folder
  // afterwards shows that it comes before any file is written.
  EXPECT_EQ(ErrorText([&] { item->Deactivate(true); }),
            "Logon triggers of other users (someone-else) are not supported on this system.");
  EXPECT_TRUE(Files().empty());
  std::string accounts = "Tasks run under your own account only (" + Me() +
                         "); other accounts and passwords are not supported on this system.";
  // Accounts are checked at once, not at the save. A password is refused whatever the account,
  // even with your own name or an empty one.
  EXPECT_EQ(ErrorText([&] { item->SetAccountInformation("someone-else", ""); }), accounts);
  EXPECT_EQ(ErrorText([&] { item->SetAccountInformation(Me(), "secret"); }), accounts);
  EXPECT_EQ(ErrorText([&] { item->SetAccountInformation("", "secret"); }), accounts);
  EXPECT_NO_THROW(item->SetAccountInformation(Me(), ""));
  for (TTaskInstancesPolicy policy : {tipParallel, tipQueue, tipStopExisting})
    EXPECT_EQ(ErrorText([&] { item->SetTaskInstancesPolicy(policy); }),
              "A task runs once at a time on this system: a start while it runs is skipped; other instance policies "
              "are not supported.");
  item->SetTaskInstancesPolicy(tipIgnoreNew);
  EXPECT_EQ(item->GetTaskInstancesPolicy(), tipIgnoreNew);
  // The logon user is put right first, so that the next save can fail for its program path alone.
  logon->SetUserName(Me());
  item->SetApplicationName("run.sh");
  EXPECT_EQ(ErrorText([&] { item->Deactivate(true); }),
            "The program of a task must be given with its full path: run.sh");
  // A program that is not there is refused when the task is saved, not heard at its first run.
  item->SetApplicationName("/nowhere/run.sh");
  EXPECT_EQ(ErrorText([&] { item->Deactivate(true); }),
            "The program /nowhere/run.sh does not exist: No such file or directory");
  item->SetApplicationName("/bin/true");
  // The same item saves after three refused attempts, so a refusal leaves it usable.
  item->Deactivate(true);
  EXPECT_EQ(item->TriggerString(), "At logon");
  // A logon has no time that could be worked out ahead, so the next run is 0.
  EXPECT_EQ(item->NextRunTime(), 0);
}

TEST_F(TTaskSchedulerTest, ScheduleTexts) {
  TTaskItem* item = Scheduler->CreateNewItem("texts");
  EXPECT_EQ(item->TriggerString(), "Task not scheduled");
  // A program not yet set reads as the word "Empty", not as an empty string.
  EXPECT_EQ(item->ApplicationName(), "Empty");
  TStringList strings;
  item->Triggers().GetTriggerStrings(strings);
  EXPECT_EQ(strings.Text(), "<Task not scheduled>\r\n");
  auto add = [&](TTriggerType type) {
    TTrigger* t = item->Triggers().Add(type);
    t->SetBeginDate(EncodeDate(2024, 3, 4));
    // The 59 seconds are there on purpose: each text with a time shows 07:05:00.
    t->SetStartTime(EncodeTime(7, 5, 59, 0));
    return t;
  };
  // Every trigger is added to the one item before the loop reads any text, so the pointers kept
  // here must stay valid while the item's list grows.
  struct {
    TTrigger* trigger;
    const char* text;
  } cases[] = {
      {add(ttOnce), "At 07:05:00 on 2024-03-04"},
      {[&] {
         auto t = add(ttDaily);
         t->Details().DaysInterval = 2;
         return t;
       }(),
       "At 07:05:00 every 2 days"},
      {[&] {
         auto t = add(ttWeekly);
         // One bit for each weekday, Sunday being bit 0: 2 is Monday and 32 is Friday.
         t->Details().DaysOfTheWeek = 2 | 32;
         return t;
       }(),
       "At 07:05:00 every Monday, Friday of every week, starting 2024-03-04"},
      {[&] {
         auto t = add(ttWeekly);
         t->Details().DaysOfTheWeek = 1;
         t->Details().WeeksInterval = 3;
         return t;
       }(),
       "At 07:05:00 every Sunday of every 3 weeks, starting 2024-03-04"},
      {[&] {
         auto t = add(ttMonthlyDate);
         // Bit n - 1 stands for day n, so 1u << 14 is day 15.
         t->Details().Days = 1 | (1u << 14);
         // Months are counted the same way: 1 is month 1 and 64, bit 6, is month 7.
         t->Details().Months = 1 | 64;
         return t;
       }(),
       "At 07:05:00 on day 1, 15 of month 1, 7, starting 2024-03-04"},
      {[&] {
         auto t = add(ttMonthlyDow);
         // Weeks of the month are flags too, so one trigger can name several.
         t->SetVistaMonthlyDOWWeeks(tvmdowSecond | tvmdowLast);
         t->Details().DaysOfTheWeek = 1;
         // 4095 has the low 12 bits set, one for each month.
         t->Details().Months = 4095;
         return t;
       }(),
       "Runs at 07:05:00 on the Second, Last Sunday of month 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, starting "
       "2024-03-04"},
      {[&] {
         auto t = add(ttDaily);
         // Interval and duration are both in minutes; a repetition needs the two together.
         t->SetInterval(5);
         t->SetDuration(60);
         return t;
       }(),
       "At 07:05:00 every day, every 5 minutes for 60 minutes"},
      {[&] {
         auto t = add(ttOnce);
         t->SetInterval(5);  // no duration: no repetition
         return t;
       }(),
       "At 07:05:00 on 2024-03-04"},
      {add(ttAtStartup), "On system startup"},
      {add(ttAtLogon), "At logon"},
  };
  for (auto& c : cases) EXPECT_EQ(c.trigger->AsString(), c.text);
  // The list is built from top to bottom, so item 0 is the ttOnce trigger. This shows that the
  // stored time itself has lost its seconds, not only its text.
  EXPECT_EQ(item->Triggers().Items(0).GetStartTime(), EncodeTime(7, 5, 0, 0)) << "seconds are dropped";
}

// What stands in the way of the tasks' starts: no cron daemon, a crontab line whose runner is gone.
TEST_F(TTaskSchedulerTest, CronWarningSaysWhyNoTaskWouldStart) {
  bool cron = false;
  // Holds the flag by reference, so the test can start and stop the daemon between calls by
  // setting cron.
  Platform.CronRunning = [&] { return cron; };
  // Built anew because the one from the set-up was made before CronRunning was filled in.
  Scheduler = std::make_unique<TTaskScheduler>(Platform);
  Scheduler->SetActive(true);
  const std::string noDaemon =
      "No cron daemon is running on this computer: no task starts at its time until one runs (Run starts a task at "
      "once).";
  EXPECT_EQ(Scheduler->CronWarning(), noDaemon);
  cron = true;
  // The crontab has no line of ours at this point, but with no task stored nothing is missing.
  EXPECT_EQ(Scheduler->CronWarning(), "") << "no task yet";
  SaveDaily("Backup");
  EXPECT_EQ(Scheduler->CronWarning(), "");
  cron = false;
  // The daemon is asked about again on each call, and its absence is reported even when the
  // crontab line is in order.
  EXPECT_EQ(Scheduler->CronWarning(), noDaemon);
  cron = true;
  // The runner the crontab names was moved away.
  std::string moved = Folder + "/old build/lodestrand-tasks";
  WriteFileBytes(Stub.Store, TCrontab::WithBlock(ForeignCrontab(), TCrontab::RunnerLine(moved, Platform.StoreFolder)));
  EXPECT_EQ(TCrontab::BlockRunner(ReadFileBytes(Stub.Store), Platform.StoreFolder), moved);
  EXPECT_EQ(Scheduler->CronWarning(), "Your crontab starts the tasks with " + moved +
                                          ", which is not there (moved or removed): no task starts at its time until "
                                          "a task is saved (which writes the line anew).");
  // Now a task is stored and the block is gone, the case that was silent while there was no task.
  WriteFileBytes(Stub.Store, ForeignCrontab());
  const std::string notTicked = "Your crontab has no line that starts the tasks of this task folder (" +
                                Platform.StoreFolder +
                                "): none of them starts at its time until a task is saved (which writes the line).";
  EXPECT_EQ(Scheduler->CronWarning(), notTicked);
  // A line for another task folder ticks none of this one's tasks.
  WriteFileBytes(Stub.Store, TCrontab::WithBlock(ForeignCrontab(),
                                                 TCrontab::RunnerLine(Platform.RunnerProgram, Folder + "/other")));
  // The runner exists and a block is there, so this passes only if the folder named in the line is
  // compared as well.
  EXPECT_EQ(Scheduler->CronWarning(), notTicked);
  // Saving a task writes the line of the runner that is there.
  SaveDaily("Another");
  EXPECT_EQ(Scheduler->CronWarning(), "");
}

TEST_F(TTaskSchedulerTest, DefaultStoreFolder) {
  std::string data = Folder + "/data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // XDG_DATA_HOME wins when it is set; without it the folder falls back to .local/share under
  // HOME.
  EXPECT_EQ(TTaskStore::DefaultFolder(), data + "/lodestrand/tasks");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TTaskStore::DefaultFolder(), std::string(std::getenv("HOME")) + "/.local/share/lodestrand/tasks");
  // Constructing the store is enough to make the folder, with mode 0700.
  TTaskStore store(data + "/lodestrand/tasks");
  EXPECT_EQ(ModeOf(data + "/lodestrand/tasks"), 0700u);
}

// Windows of two task folders (another XDG_DATA_HOME) each keep a line of their own: saving in one
// never stops the tasks of the other, and each line goes with its own folder's last task.
TEST_F(TTaskSchedulerTest, TwoTaskFoldersAreTickedAndDeletedInTurn) {
  TSchedulerPlatform second = Platform;
  // Both schedulers share one crontab and one runner; the store folder is the only thing that
  // tells their lines apart.
  second.StoreFolder = Folder + "/second/tasks";
  TTaskScheduler other(second);
  other.SetActive(true);
  const std::string firstLine = TCrontab::RunnerLine(Platform.RunnerProgram, Platform.StoreFolder);
  const std::string secondLine = TCrontab::RunnerLine(second.RunnerProgram, second.StoreFolder);
  // The lines of all folders stand inside a single pair of marks.
  const std::string head = std::string(TCrontab::BlockBegin) + "\n", tail = std::string(TCrontab::BlockEnd) + "\n";
  auto saveIn = [](TTaskScheduler& scheduler, const std::string& name) {
    TTaskItem* item = scheduler.CreateNewItem(name);
    item->SetApplicationName("/bin/true");
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2024, 1, 1));
    t->SetStartTime(EncodeTime(2, 0, 0, 0));
    item->Deactivate(true);
  };
  // The steps build on each other: each expected crontab follows from what the steps before it
  // left, so their order can not be changed alone.
  struct TStep {
    const char* what;
    std::function<void()> act;
    std::string crontab;
  } steps[] = {
      {"a task in the first folder", [&] { saveIn(*Scheduler, "First"); },
       ForeignCrontab() + head + firstLine + "\n" + tail},
      {"a task in the second folder", [&] { saveIn(other, "Second"); },
       ForeignCrontab() + head + firstLine + "\n" + secondLine + "\n" + tail},
      {"saved again in the first", [&] { saveIn(*Scheduler, "First again"); },
       ForeignCrontab() + head + firstLine + "\n" + secondLine + "\n" + tail},
      {"the first folder's last task deleted",
       [&] {
         Scheduler->DeleteTask("First");
         // Only this second delete empties the first folder, so only now may its line go, while
         // the other folder's line stays. When the first folder gets a task again, its line is
         // added at the end of the block.
         Scheduler->DeleteTask("First again");
       },
       ForeignCrontab() + head + secondLine + "\n" + tail},
      {"a task in the first folder again", [&] { saveIn(*Scheduler, "First"); },
       ForeignCrontab() + head + secondLine + "\n" + firstLine + "\n" + tail},
      {"the second folder's last task deleted", [&] { other.DeleteTask("Second"); },
       ForeignCrontab() + head + firstLine + "\n" + tail},
      {"the first folder's last task deleted", [&] { Scheduler->DeleteTask("First"); }, ForeignCrontab()},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const std::string crontab = ReadFileBytes(Stub.Store);
    EXPECT_EQ(crontab, step.crontab);
    // Each folder that holds tasks is ticked, and its list says nothing stands in the way.
    for (TTaskScheduler* scheduler : {Scheduler.get(), &other}) {
      const std::string folder = scheduler->Store().Folder();
      const bool holdsTasks = !scheduler->Store().Ids().empty();
      // BlockRunner gives an empty string for a folder without a line, which is right exactly when
      // that folder holds no task.
      EXPECT_EQ(TCrontab::BlockRunner(crontab, folder), holdsTasks ? Platform.RunnerProgram : "") << folder;
    }
  }
}
