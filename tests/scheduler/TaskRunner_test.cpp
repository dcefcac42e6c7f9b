// The runner as cron starts it: a due task runs a real export headless, its exit status is
// recorded, the time limit stops a task, and two ticks at once run a task once.
#include "scheduler/TaskRunner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "MongoTestUtil.h"
#include "SchedulerTestSupport.h"
#include "TempHome.h"
#include "TestWait.h"
#include "core/UProcessMark.h"
#include "scheduler/TaskCron.h"
#include "scheduler/TaskSched.h"

using namespace lds;
using namespace lds::test;

namespace {

// The instant of a wall-clock time in the machine's zone, where schedules are read.
time_t MachineTime(int year, int month, int day, int hour, int minute) {
  return LocalTimeToInstant(year, month, day, hour, minute, TTaskZone::Machine());
}

class TTaskRunnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTestFolder();
    Home = Folder + "/home";
    std::filesystem::create_directories(Home);
    Stub = MakeCrontabStub(Folder);
    Platform.StoreFolder = Folder + "/tasks";
    Platform.CrontabProgram = Stub.Program;
    Platform.RunnerProgram = BinDir() + "/lodestrand-tasks";
    Scheduler = std::make_unique<TTaskScheduler>(Platform);
    Scheduler->SetActive(true);
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = Folder + "/" + name;
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // A saved task running `program` daily at 03:00, made due now as if its time had come.
  TTaskItem* DueTask(const std::string& name, const std::string& program, const std::string& limit = "PT72H") {
    TTaskItem* item = Scheduler->CreateNewItem(name);
    item->SetApplicationName(program);
    item->SetTimeProperties({limit});
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2024, 1, 1));
    t->SetStartTime(EncodeTime(3, 0, 0, 0));
    item->Deactivate(true);
    MakeDue(item->Id());
    return item;
  }
  void MakeDue(const std::string& id) {
    TTaskState state = Scheduler->Store().LoadState(id);
    state.NextRunTime = ::time(nullptr) - 1;
    Scheduler->Store().SaveState(id, state);
  }
  // The crontab the runner reads the variables of its tasks from: the stub's, never the user's.
  std::string CrontabEnv() const { return " LODESTRAND_TASKS_CRONTAB=" + ShellQuote(Stub.Program) + " "; }
  // "lodestrand-tasks tick" as cron starts it: no display, no terminal, a bare environment.
  int Tick() {
    std::string out;
    std::string cmd = "cd / && env -i HOME=" + ShellQuote(Home) + " PATH=/usr/bin:/bin" + CrontabEnv() +
                      ShellQuote(Platform.RunnerProgram) + " tick " + ShellQuote(Platform.StoreFolder) + " </dev/null";
    int rc = RunCommand(cmd, &out);
    EXPECT_EQ(out, "") << cmd;
    return rc;
  }
  TTaskState State(const std::string& id) { return Scheduler->Store().LoadState(id); }

  std::string Folder, Home;
  TCrontabStub Stub;
  TSchedulerPlatform Platform;
  std::unique_ptr<TTaskScheduler> Scheduler;
};

}  // namespace

TEST_F(TTaskRunnerTest, DueTaskRunsARealExportHeadless) {
  std::string data =
      MakeDataDir({{"shop/people",
                    "{\"_id\": 1, \"name\": \"Ann\", \"age\": 31}\n{\"_id\": 2, \"name\": \"Bob\", \"age\": 42}\n"}});
  auto server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", data, "--user", "shop:reader:s3cret"});
  std::string dir = Folder + "/it's a $HOME dir";
  std::filesystem::create_directories(dir);
  std::string session = dir + "/people.uld";
  WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                       "SourceCollection=people", "DestFile=" + dir + "/people.csv", "Encoding=UTF-8",
                       "DestDelimiter=,", "DestQuotedBy=None", "DestHeader=1"});
  TTestLogonOption logon;
  logon.Host = "127.0.0.1";
  logon.Port = server->Port();
  logon.Database = "shop";
  logon.Username = "reader";
  logon.Password = "s3cret";
  TLogonBatchOptions batch;
  batch.SourceLogonOption = &logon;
  batch.ProgramFile = BinDir() + "/lodestrand";
  batch.SessionFile = session;
  batch.LogFile = dir + "/people.log";
  batch.BatchFile = dir + "/people.sh";
  ASSERT_TRUE(batch.Validate()) << batch.ErrorText;
  batch.WriteBatchFile();

  TTaskItem* item = DueTask("People export", batch.BatchFile);
  std::string id = item->Id();
  time_t before = ::time(nullptr);
  EXPECT_EQ(Tick(), 0);
  TTaskState state = State(id);
  EXPECT_EQ(state.LastExitCode, 0) << ReadText(Scheduler->Store().OutputFile(id)) << ReadText(batch.LogFile);
  EXPECT_EQ(state.State, trsReady);
  EXPECT_GE(state.LastRunTime, before);
  EXPECT_GT(state.NextRunTime, ::time(nullptr)) << "the next 03:00";
  EXPECT_EQ(ReadText(dir + "/people.csv"), "age,name\r\n31,Ann\r\n42,Bob\r\n");
  EXPECT_NE(ReadText(batch.LogFile).find("Total Convert Records: 2"), std::string::npos) << ReadText(batch.LogFile);

  // Not due any more: a second tick leaves it alone.
  std::filesystem::remove(dir + "/people.csv");
  EXPECT_EQ(Tick(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/people.csv"));

  // The list shows what the runner recorded.
  Scheduler->Refresh();
  ASSERT_EQ(Scheduler->Count(), 1);
  EXPECT_EQ(Scheduler->Items(0).ExitCode(), 0);
  EXPECT_GT(Scheduler->Items(0).MostRecentRunTime(), 1.0);

  // A failing export is recorded with the program's own exit status.
  server.reset();
  server = std::make_unique<TTestServer>(std::vector<std::string>{"--data", data, "--user", "shop:reader:other"});
  MakeDue(id);
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(State(id).LastExitCode, 1);
}

// A task written by hand in the task-file format, without a state: the first tick that meets it
// sets it up from its triggers and starts it when its minute has come, as cron ticks it (clock and
// zone set); a task that never starts says why in its state and in the list.
TEST_F(TTaskRunnerTest, HandWrittenTaskStartsAtItsMinute) {
  const std::string store = Platform.StoreFolder;
  auto writeTask = [&](const std::string& id, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    WriteFileBytes(store + "/" + id + ".task", text);
  };
  auto handWritten = [&](const std::string& id, const std::string& program, const std::vector<std::string>& trigger) {
    std::vector<std::string> lines = {"[Task]", "Name=" + id, "ApplicationName=" + program, "Enabled=1"};
    lines.push_back("[Trigger]");
    lines.insert(lines.end(), trigger.begin(), trigger.end());
    writeTask(id, lines);
  };
  const std::vector<std::string> dailyAt1030 = {"Type=1",       "BeginYear=2030", "BeginMonth=6",  "BeginDay=1",
                                                "StartHour=10", "StartMinute=30", "DaysInterval=1"};
  // 2030-06-15 10:30:20 in the machine's zone, 20 seconds into the trigger's minute (a day later is
  // the same time there: no zone shifts in June).
  const time_t minute = MachineTime(2030, 6, 15, 10, 30) + 20;
  auto tickAt = [&](time_t now) {
    std::string out;
    std::string cmd = "cd / && env -i HOME=" + ShellQuote(Home) + " PATH=/usr/bin:/bin" + CrontabEnv() +
                      "LODESTRAND_TASKS_NOW=" + std::to_string(now) + " " + ShellQuote(Platform.RunnerProgram) +
                      " tick " + ShellQuote(store) + " </dev/null";
    EXPECT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_EQ(out, "") << cmd;
  };
  struct Case {
    std::string name;
    time_t now;
    bool runs;
    time_t next;  // the next run the state then holds
  } cases[] = {
      {"at its minute", minute, true, minute - 20 + 24 * 3600},
      {"at the end of its minute", minute + 39, true, minute - 20 + 24 * 3600},
      {"a minute before", minute - 60, false, minute - 20},
      {"a minute after", minute + 60, false, minute - 20 + 24 * 3600},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "hand" + std::to_string(++n), marker = Folder + "/" + id + "-ran";
    handWritten(id, Script(id, "touch " + ShellQuote(marker) + "\n"), dailyAt1030);
    tickAt(c.now);
    EXPECT_EQ(std::filesystem::exists(marker), c.runs);
    EXPECT_EQ(std::filesystem::exists(store + "/" + id + ".out"), c.runs);
    ASSERT_TRUE(Scheduler->Store().HasState(id));
    TTaskState state = State(id);
    EXPECT_EQ(state.NextRunTime, c.next);
    EXPECT_EQ(state.LastRunTime, c.runs ? c.now : 0);
    EXPECT_EQ(state.Skipped, "");
    std::filesystem::remove(store + "/" + id + ".task");
  }
  // Prepared a minute early, the task runs at its minute.
  handWritten("early", Script("early", "touch " + ShellQuote(Folder + "/early-ran") + "\n"), dailyAt1030);
  tickAt(minute - 60);
  EXPECT_FALSE(std::filesystem::exists(Folder + "/early-ran"));
  tickAt(minute);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/early-ran"));
  EXPECT_EQ(State("early").LastRunTime, minute);

  // Tasks that can never start say why, in the state and in the list's last result.
  handWritten("once", "/bin/true",
              {"Type=0", "BeginYear=2030", "BeginMonth=6", "BeginDay=14", "StartHour=9", "StartMinute=0"});
  writeTask("bare", {"[Task]", "Name=bare", "ApplicationName=/bin/true"});
  handWritten("idle", "/bin/true", {"Type=5"});
  tickAt(minute);
  EXPECT_EQ(State("once").Skipped, "Never started: no trigger of the task starts it after 2030-06-15 10:29");
  EXPECT_EQ(State("bare").Skipped, "Never started: the task has no trigger");
  EXPECT_EQ(State("idle").Skipped,
            "Never started: The trigger \"When computer is idle\" is not supported on this system.");
  Scheduler->Refresh();
  bool listed = false;
  for (int i = 0; i < Scheduler->Count(); ++i)
    if (Scheduler->Items(i).Id() == "bare") {
      listed = true;
      EXPECT_EQ(Scheduler->Items(i).Skipped(), "Never started: the task has no trigger");
    }
  EXPECT_TRUE(listed);

  // Edited by hand after its state was written, the task is set up again from its new triggers.
  std::vector<std::string> edited = {
      "[Task]", "Name=bare", "ApplicationName=" + Script("bare", "touch " + ShellQuote(Folder + "/bare-ran") + "\n"),
      "[Trigger]"};
  edited.insert(edited.end(), dailyAt1030.begin(), dailyAt1030.end());
  writeTask("bare", edited);
  std::filesystem::last_write_time(store + "/bare.task",
                                   std::filesystem::last_write_time(store + "/bare.state") + std::chrono::seconds(1));
  tickAt(minute + 24 * 3600);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/bare-ran"));
  EXPECT_EQ(State("bare").Skipped, "");
  EXPECT_EQ(State("bare").NextRunTime, minute - 20 + 2 * 24 * 3600);
}

TEST_F(TTaskRunnerTest, TimeLimitStopsTheTask) {
  std::string pidFile = Folder + "/sleeper.pid";
  // It would sleep far beyond the bound of a wait; its 3 s limit stops it long before.
  std::string program = Script("sleeper", "echo $$ > " + ShellQuote(pidFile) + "\nsleep 900\necho finished >> " +
                                              ShellQuote(Folder + "/done") + "\n");
  TTaskItem* item = DueTask("Too long", program, "PT3S");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Tick(), 0);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, kWaitBound.count());
  TTaskState state = State(item->Id());
  EXPECT_EQ(state.LastExitCode, 128 + SIGTERM);
  EXPECT_EQ(state.LastResult, "Stopped: the time limit was reached");
  EXPECT_FALSE(std::filesystem::exists(Folder + "/done"));
  // On a loaded machine the limit may strike before the script wrote its process id.
  int pid = std::atoi(ReadText(pidFile).c_str());
  if (pid > 0) {
    EXPECT_NE(::kill(pid, 0), 0) << "the task's process is gone";
  }
}

TEST_F(TTaskRunnerTest, TwoTicksAtOnceRunATaskOnce) {
  std::string log = Folder + "/runs";
  std::string program =
      Script("slow", "echo start >> " + ShellQuote(log) + "\nsleep 2\necho end >> " + ShellQuote(log) + "\n");
  DueTask("Slow", program);
  std::thread other([&] { Tick(); });
  Tick();
  other.join();
  EXPECT_EQ(ReadText(log), "start\nend\n");
}

TEST_F(TTaskRunnerTest, DisabledAndDamagedTasksDoNotRun) {
  std::string marker = Folder + "/ran";
  // A damaged task file keeps only its own task from running.
  WriteFileBytes(Platform.StoreFolder + "/0123456789abcdef.task", "[Task]\nName=broken\nno equals sign here\n");
  std::string other = Folder + "/other-ran";
  DueTask("Other", Script("mark-other", "touch " + ShellQuote(other) + "\n"));
  TTaskItem* item = DueTask("Off", Script("mark", "touch " + ShellQuote(marker) + "\n"));
  item->SetEnabled(false);
  item->Deactivate(true);
  MakeDue(item->Id());
  EXPECT_EQ(Tick(), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(Scheduler->Store().LoadState(item->Id()).State, trsDisabled);
  // The list shows it with the reason beside the others.
  Scheduler->Refresh();
  ASSERT_EQ(Scheduler->Count(), 3);
  EXPECT_EQ(
      Scheduler->Items(0).LoadError(),
      "Task file " + Platform.StoreFolder + "/0123456789abcdef.task holds a line without \"=\": no equals sign here");
}

TEST_F(TTaskRunnerTest, BootAndLogonTriggers) {
  std::string bootFile = Folder + "/boot_id";
  WriteFileBytes(bootFile, "boot-1\n");
  time_t logon = 1000;
  TRunnerOptions options;
  options.BootIdFile = bootFile;
  options.LastLogon = [&] { return logon; };
  Platform.Runner = options;
  Scheduler = std::make_unique<TTaskScheduler>(Platform);
  Scheduler->SetActive(true);
  std::string log = Folder + "/events";
  for (auto [name, type] : {std::pair{"boot", ttAtStartup}, std::pair{"logon", ttAtLogon}}) {
    TTaskItem* item = Scheduler->CreateNewItem(name);
    item->SetApplicationName(Script(name, std::string("echo ") + name + " >> " + ShellQuote(log) + "\n"));
    item->Triggers().Add(type);
    item->Deactivate(true);
  }
  EXPECT_EQ(TickTasks(Scheduler->Store(), options), 0) << "saved during this boot and after the last logon";
  WriteFileBytes(bootFile, "boot-2\n");
  EXPECT_EQ(TickTasks(Scheduler->Store(), options), 1);
  EXPECT_EQ(ReadText(log), "boot\n");
  logon = 2000;
  EXPECT_EQ(TickTasks(Scheduler->Store(), options), 1);
  EXPECT_EQ(ReadText(log), "boot\nlogon\n");
  EXPECT_EQ(TickTasks(Scheduler->Store(), options), 0);
}

TEST_F(TTaskRunnerTest, RunNowAndParameters) {
  std::string out = Folder + "/args";
  std::string program = Script("print-args", "for a in \"$@\"; do echo \"[$a]\"; done > " + ShellQuote(out) +
                                                 ".tmp && mv " + ShellQuote(out) + ".tmp " + ShellQuote(out) + "\n");
  TTaskItem* item = Scheduler->CreateNewItem("Now");
  item->SetApplicationName(program);
  item->SetParameters("one 'two words' \"it's\" $HOME `id`");
  item->SetWorkingDirectory(Folder);
  EXPECT_EQ(ErrorText([&] { item->Run(); }), "Task \"Now\" is not activated.");
  item->Deactivate(true);
  item->Run();
  WaitUntil([&] { return std::filesystem::exists(out); });
  EXPECT_EQ(ReadText(out), "[one]\n[two words]\n[it's]\n[$HOME]\n[`id`]\n");
  EXPECT_EQ(SplitParameters("  a  \"\" b'c d'e "), (std::vector<std::string>{"a", "", "bc de"}));
}

// The settings a task carries here: restart after a failure, a missed start skipped, a stop without
// the kill, no start on demand, idle priority; the settings it can not carry are refused by name.
TEST_F(TTaskRunnerTest, CarriedSettings) {
  std::string log = Folder + "/runs";
  TTaskItem* failing = DueTask("Failing", Script("fail", "echo run >> " + ShellQuote(log) + "\nexit 3\n"));
  failing->SetTimeProperties({"PT72H", "PT5M", "2"});
  failing->Deactivate(true);
  TRunnerOptions at;
  at.Now = ::time(nullptr);
  // The restarts come within ten minutes; keep the daily 03:00 run out of that window.
  struct tm local {};
  localtime_r(&at.Now, &local);
  if (local.tm_hour == 2) at.Now += 2 * 3600;
  TTaskState first = State(failing->Id());
  first.NextRunTime = at.Now - 1;
  Scheduler->Store().SaveState(failing->Id(), first);
  time_t regular = 0;
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(TickTasks(Scheduler->Store(), at), 1) << "run " << run;
    TTaskState state = State(failing->Id());
    EXPECT_EQ(state.LastExitCode, 3);
    if (run < 3) {
      EXPECT_EQ(state.NextRunTime, at.Now - at.Now % 60 + 300) << "restart " << run << " five minutes after its start";
      EXPECT_EQ(state.Restarts, run);
    } else {
      regular = NextTaskRun(Scheduler->Store().LoadDefinition(failing->Id()), at.Now, TTaskZone::Machine()).At;
      EXPECT_EQ(state.NextRunTime, regular) << "two restarts, then the schedule again";
    }
    at.Now = state.NextRunTime;
  }
  EXPECT_EQ(ReadText(log), "run\nrun\nrun\n");

  // Not allowed to start late: a start missed by an hour is skipped, the next one stays.
  std::string late = Folder + "/late-ran";
  TTaskItem* strict = DueTask("Strict", Script("late", "touch " + ShellQuote(late) + "\n"));
  strict->SetVistaFlags(strict->GetVistaFlags() & ~(1u << tfvStartWhenAvailable));
  strict->Deactivate(true);
  TTaskState state = State(strict->Id());
  time_t due = state.NextRunTime;
  TRunnerOptions hourLate;
  hourLate.Now = due + 3600;
  TickTasks(Scheduler->Store(), hourLate);
  EXPECT_FALSE(std::filesystem::exists(late));
  EXPECT_EQ(State(strict->Id()).NextRunTime, due + 24 * 3600);
  EXPECT_EQ(State(strict->Id()).LastRunTime, 0);

  // Only while the user is logged on: a start without a session is skipped, the next one stays.
  std::string logged = Folder + "/logged-ran";
  TTaskItem* needy = DueTask("Needy", Script("needy", "touch " + ShellQuote(logged) + "\n"));
  needy->SetVistaFlags(needy->GetVistaFlags() | 1u << tfvNeedLogon);
  needy->Deactivate(true);
  time_t needyDue = State(needy->Id()).NextRunTime;
  bool loggedOn = false;
  TRunnerOptions session;
  session.UserLoggedOn = [&] { return loggedOn; };
  session.Now = needyDue;
  TickTasks(Scheduler->Store(), session);
  EXPECT_FALSE(std::filesystem::exists(logged));
  EXPECT_EQ(State(needy->Id()).NextRunTime, needyDue + 24 * 3600);
  loggedOn = true;
  session.Now = needyDue + 24 * 3600;
  TickTasks(Scheduler->Store(), session);
  EXPECT_TRUE(std::filesystem::exists(logged));

  // No start on demand; refused settings name themselves.
  strict->SetVistaFlags(strict->GetVistaFlags() & ~(1u << tfvAllowDemandStart));
  strict->Deactivate(true);
  EXPECT_EQ(ErrorText([&] { strict->Run(); }), "Task \"Strict\" may not be run on demand.");
  EXPECT_EQ(ErrorText([&] { strict->SetVistaFlags(1u << tfvRunOnlyIfIdle | 1u << tfvWakeToRun); }),
            "Task \"Strict\": these settings are not supported on this system: RunOnlyIfIdle, WakeToRun");
  EXPECT_EQ(ErrorText([&] {
              strict->SetTimeProperties({"PT1H", "", "0", "P30D"});
            }),
            "Task \"Strict\": deleting an expired task is not supported on this system.");
  EXPECT_EQ(ErrorText([&] { strict->SetPriority(tpHigh); }),
            "Tasks run at normal or idle priority on this system; a higher priority needs administrator rights.");

  // Idle priority: the program runs at nice 19.
  std::string nice = Folder + "/nice";
  TTaskItem* idle = DueTask("Idle", Script("nice", "cut -d' ' -f19 /proc/$$/stat > " + ShellQuote(nice) + "\n"));
  idle->SetPriority(tpIdle);
  idle->Deactivate(true);
  MakeDue(idle->Id());
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(ReadText(nice), "19\n");
}

TEST_F(TTaskRunnerTest, StopWithoutKillWhenHardTerminateIsOff) {
  std::string done = Folder + "/done", ready = Folder + "/ready";
  std::string program =
      Script("stubborn", "trap 'echo term >> " + ShellQuote(done) + "' TERM\ntouch " + ShellQuote(ready) +
                             "\nsleep 4 & wait\nsleep 1\necho end >> " + ShellQuote(done) + "\nexit 5\n");
  TTaskItem* item = DueTask("Stubborn", program, "PT1S");
  item->SetVistaFlags(item->GetVistaFlags() & ~(1u << tfvAllowHardTerminate));
  item->Deactivate(true);
  MakeDue(item->Id());
  // The limit counts from the script's sign that its trap is set: until then the runner's clock
  // stands still, however long a loaded machine takes to start the shell.
  TRunnerOptions options;
  options.Now = ::time(nullptr);
  options.Clock = [&] { return std::filesystem::exists(ready) ? ::time(nullptr) + 3600 : options.Now; };
  EXPECT_EQ(TickTasks(Scheduler->Store(), options), 1);
  EXPECT_EQ(ReadText(done), "term\nend\n") << "asked to stop, never killed";
  EXPECT_EQ(State(item->Id()).LastExitCode, 5);
  EXPECT_EQ(State(item->Id()).LastResult, "Stopped: the time limit was reached");
}

// lodestrand-tasks stopped or killed while it runs an export: the export ends with it, what the
// export wrote goes (the previous file stays), the task's record says how the run ended, and the
// next start of the task runs, not refused by a lock of the run before.
TEST_F(TTaskRunnerTest, ARunEndsWithItsRunnerAndTheRecordSaysHow) {
  std::string docs;
  for (int i = 1; i <= 8000; ++i)
    docs += "{\"_id\": " + std::to_string(i) + ", \"name\": \"person " + std::to_string(i) + "\"}\n";
  std::string data = MakeDataDir({{"shop/people", docs}});
  TTestServer server({"--data", data, "--batch-bytes", "2000", "--get-more-delay-ms", "10"});
  std::string dir = Folder + "/export";
  std::filesystem::create_directories(dir);
  std::string session = dir + "/people.uld", out = dir + "/people.csv";
  WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                       "SourceCollection=people", "DestFile=" + out, "Encoding=UTF-8", "DestDelimiter=,",
                       "DestQuotedBy=None", "DestHeader=1"});
  TTestLogonOption logon;
  logon.Host = "127.0.0.1";
  logon.Port = server.Port();
  logon.Database = "shop";
  TLogonBatchOptions batch;
  batch.SourceLogonOption = &logon;
  batch.ProgramFile = BinDir() + "/lodestrand";
  batch.SessionFile = session;
  batch.LogFile = dir + "/people.log";
  batch.BatchFile = Folder + "/people.sh";
  ASSERT_TRUE(batch.Validate()) << batch.ErrorText;
  batch.WriteBatchFile();
  TTaskItem* item = Scheduler->CreateNewItem("People");
  item->SetApplicationName(batch.BatchFile);
  item->Deactivate(true);
  const std::string id = item->Id();
  WriteFileBytes(out, "previous");

  auto startRunner = [&](const char* command = "run") {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) ::dup2(null, fd);
      std::string home = "HOME=" + Home;
      std::string crontab = "LODESTRAND_TASKS_CRONTAB=" + Stub.Program;
      char* env[] = {home.data(), const_cast<char*>("PATH=/usr/bin:/bin"), crontab.data(), nullptr};
      if (std::string(command) == "run")
        ::execle(Platform.RunnerProgram.c_str(), Platform.RunnerProgram.c_str(), command, Platform.StoreFolder.c_str(),
                 id.c_str(), static_cast<char*>(nullptr), env);
      else
        ::execle(Platform.RunnerProgram.c_str(), Platform.RunnerProgram.c_str(), command, Platform.StoreFolder.c_str(),
                 static_cast<char*>(nullptr), env);
      ::_exit(127);
    }
    return pid;
  };
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    return names;
  };
  // The export has begun its file, and the runner has recorded its process; the server then stops
  // answering, so the export is under way whenever the runner is stopped.
  auto exporting = [&](const std::string& before) {
    std::optional<TProcessMark> mark;
    bool begun = WaitUntil([&] {
      mark = TProcessMark::Parse(State(id).RunProcess);
      for (const std::string& name : hidden())
        if (name.starts_with(".people.csv.tmp") && mark && mark->Text() != before) return true;
      return false;
    });
    ::kill(server.Pid(), SIGSTOP);
    EXPECT_TRUE(begun) << "the export did not begin its file";
    return mark.value_or(TProcessMark{});
  };
  auto waitRunner = [](pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  auto ended = [](const TProcessMark& mark) { return WaitUntil([&] { return ProcessEnded(mark, timespec{}); }); };
  const std::string lostRecord =
      "Ended with its runner, which ended while the task ran (killed, or the computer stopped); ";

  // SIGTERM: the runner passes it on and waits for the export to end, then records it.
  pid_t runner = startRunner();
  TProcessMark first = exporting("");
  ::kill(runner, SIGTERM);
  int status = waitRunner(runner);
  ::kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the export's own status";
  EXPECT_TRUE(ProcessEnded(first, timespec{})) << "the export outlived its runner";
  TTaskState state = State(id);
  EXPECT_EQ(state.State, trsReady);
  EXPECT_EQ(state.LastExitCode, 1);
  EXPECT_EQ(state.LastResult, "Stopped: the runner was stopped by SIGTERM");
  EXPECT_EQ(state.RunProcess, "");
  EXPECT_EQ(ReadText(out), "previous");
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  EXPECT_NE(ReadText(Scheduler->Store().OutputFile(id)).find("The run was stopped by SIGTERM"), std::string::npos);

  // SIGKILL: the export gets SIGTERM as its runner ends and stops; the next tick records the run.
  runner = startRunner();
  TProcessMark second = exporting(first.Text());
  ::kill(runner, SIGKILL);
  waitRunner(runner);
  EXPECT_TRUE(ended(second)) << "the export outlived its runner";
  ::kill(server.Pid(), SIGCONT);
  EXPECT_EQ(ReadText(out), "previous");
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  EXPECT_EQ(State(id).State, trsRunning) << "nothing recorded the run's end yet";
  EXPECT_EQ(Tick(), 0);
  state = State(id);
  EXPECT_EQ(state.State, trsReady);
  EXPECT_EQ(state.LastExitCode, -1);
  EXPECT_EQ(state.LastResult, lostRecord + "its exit code is not known");
  EXPECT_EQ(state.RunProcess, "");

  // SIGKILL, and the next start at once, while the export may still be ending: it starts all the same.
  runner = startRunner();
  TProcessMark third = exporting(second.Text());
  ::kill(runner, SIGKILL);
  waitRunner(runner);
  ::kill(server.Pid(), SIGCONT);
  runner = startRunner();
  TProcessMark fourth = exporting(third.Text());
  EXPECT_TRUE(ProcessEnded(third, timespec{})) << "two exports of the task at once";
  ::kill(runner, SIGTERM);
  status = waitRunner(runner);
  ::kill(server.Pid(), SIGCONT);
  EXPECT_TRUE(ProcessEnded(fourth, timespec{}));
  EXPECT_EQ(State(id).LastResult, "Stopped: the runner was stopped by SIGTERM");
  EXPECT_EQ(ReadText(out), "previous");

  // The tick cron started, killed outright: the task's runner of its own gets SIGTERM, passes it on
  // and records the run.
  MakeDue(id);
  runner = startRunner("tick");
  TProcessMark fifth = exporting(fourth.Text());
  ::kill(runner, SIGKILL);
  waitRunner(runner);
  ::kill(server.Pid(), SIGCONT);
  EXPECT_TRUE(ended(fifth)) << "the export outlived its runner";
  EXPECT_TRUE(WaitUntil([&] { return State(id).State != trsRunning; }));
  state = State(id);
  EXPECT_EQ(state.LastExitCode, 1);
  EXPECT_EQ(state.LastResult, "Stopped: the runner was stopped by SIGTERM");
  EXPECT_EQ(ReadText(out), "previous");

  // Left alone, the next start exports every record.
  std::string runOut;
  EXPECT_EQ(RunCommand("env -i HOME=" + ShellQuote(Home) + " PATH=/usr/bin:/bin" + CrontabEnv() +
                           ShellQuote(Platform.RunnerProgram) + " run " + ShellQuote(Platform.StoreFolder) + " " + id +
                           " </dev/null",
                       &runOut),
            0)
      << runOut << ReadText(Scheduler->Store().OutputFile(id));
  state = State(id);
  EXPECT_EQ(state.LastExitCode, 0);
  EXPECT_EQ(state.LastResult, "");
  EXPECT_EQ(ReadText(out + ".bak"), "previous");
  EXPECT_NE(ReadText(out).find("\r\nperson 8000\r\n"), std::string::npos) << "every record";
  EXPECT_EQ(hidden(), std::vector<std::string>{});
}

TEST_F(TTaskRunnerTest, TheRunnersCommandLineSaysWhatItDoesAndWhyItFails) {
  TTaskItem* item = DueTask("Known", "/bin/true");
  ASSERT_FALSE(item->Id().empty());
  std::string runner = ShellQuote(Platform.RunnerProgram);
  std::string store = Platform.StoreFolder;
  std::string missing = Folder + "/no-such-folder";
  std::string env = "env -i HOME=" + ShellQuote(Home) + " PATH=/usr/bin:/bin" + CrontabEnv() +
                    "XDG_DATA_HOME=" + ShellQuote(Folder + "/xdg") + " ";
  std::string defaultFolder = Folder + "/xdg/lodestrand/tasks";
  struct Case {
    std::string name, args;
    int status;
    std::string out;  // what stdout starts with
    std::string err;  // what stderr starts with
  } cases[] = {
      {"help", "--help", 0, "Usage: lodestrand-tasks tick [TASK-FOLDER]\n", ""},
      {"-h", "-h", 0, "Usage: lodestrand-tasks tick [TASK-FOLDER]\n", ""},
      {"no command", "", 2, "", "lodestrand-tasks: no command given\n\nUsage: lodestrand-tasks tick"},
      {"unknown command", "tock", 2, "", "lodestrand-tasks: unknown command \"tock\"\n\nUsage:"},
      {"run without an id", "run " + ShellQuote(store), 2, "",
       "lodestrand-tasks: run takes a task folder and a task id\n"},
      {"run of an unknown task", "run " + ShellQuote(store) + " nosuch", 1, "",
       "lodestrand-tasks: there is no task \"nosuch\" in the task folder \"" + store + "\" (its tasks: " + item->Id() +
           ")\n"},
      {"run in a missing folder", "run " + ShellQuote(missing) + " x", 1, "",
       "lodestrand-tasks: the task folder \"" + missing + "\" does not exist\n"},
      {"tick of a missing folder", "tick " + ShellQuote(missing), 1, "",
       "lodestrand-tasks: the task folder \"" + missing + "\" does not exist\n"},
      {"tick of the default folder before any task", "tick", 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string out, err;
    // Each stream on its own: RunCommand joins stderr to stdout outside the parentheses.
    EXPECT_EQ(RunCommand("(" + env + runner + " " + c.args + " 2>/dev/null)", &out), c.status) << c.name;
    EXPECT_EQ(RunCommand("(" + env + runner + " " + c.args + " 2>&1 >/dev/null)", &err), c.status) << c.name;
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.name << "\n" << out;
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.name << "\n" << err;
    if (c.out.empty()) {
      EXPECT_EQ(out, "") << c.name;
    }
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(defaultFolder));
  // The help names the default folder and the crontab line that runs tick.
  std::string help;
  RunCommand(env + runner + " --help", &help);
  EXPECT_NE(help.find("A task folder holds one file per task"), std::string::npos) << help;
  EXPECT_NE(help.find("  " + defaultFolder + "\n"), std::string::npos) << help;
  EXPECT_NE(help.find(TCrontab::RunnerLine(Platform.RunnerProgram, defaultFolder)), std::string::npos) << help;
}

// A task sees the environment cron gives it, whoever starts its runner: cron's few variables and the
// ones the user's crontab sets, none of the caller's (display, language, zone, search path, home: the
// account's, from the password database or the crontab's HOME= line).
TEST_F(TTaskRunnerTest, ATaskSeesCronsEnvironmentWhoeverStartsIt) {
  const std::string seen = Folder + "/seen-env";
  // The names and values the task's shell was given, less those a shell sets itself.
  TTaskItem* item = DueTask(
      "Env", Script("env", "env | grep -v -e '^PWD=' -e '^OLDPWD=' -e '^SHLVL=' -e '^_=' | sort > " + ShellQuote(seen) +
                               ".tmp && mv " + ShellQuote(seen) + ".tmp " + ShellQuote(seen) + "\n"));
  const std::string id = item->Id();
  const std::string user = TaskUserName();
  const std::string accountHome = ::getpwuid(::getuid())->pw_dir;
  ASSERT_NE(accountHome, Home);
  const std::string caller = "env -i HOME=" + ShellQuote(Home) +
                             " PATH=/usr/local/bin:/usr/bin:/bin DISPLAY=:63 LANG=de_DE.UTF-8 TZ=Asia/Tokyo "
                             "MYVAR=1 LODESTRAND_TASKS_CRONTAB=" +
                             ShellQuote(Stub.Program) + " " + ShellQuote(Platform.RunnerProgram);
  auto cronOnly = [&](const std::vector<std::string>& more, const std::string& home = std::string()) {
    std::vector<std::string> lines = {"HOME=" + (home.empty() ? accountHome : home), "LOGNAME=" + user,
                                      "PATH=/usr/bin:/bin", "SHELL=/bin/sh"};
    lines.insert(lines.end(), more.begin(), more.end());
    // What this machine's session set-up adds for every cron job (read as its own test reads it).
    std::map<std::string, std::string> system;  // the later file wins
    for (const std::string& file : TRunnerOptions().SystemEnvironmentFiles)
      for (auto& [name, value] : ReadEnvironmentFile(file)) system[name] = value;
    for (auto& [name, value] : system)
      if (std::none_of(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(name + "="); }))
        lines.push_back(name + "=" + value);
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  };
  struct Case {
    std::string name, crontab;  // the user's crontab; empty: none
    std::string expected;
  } cases[] = {
      {"no crontab", "", cronOnly({})},
      {"a crontab with variables",
       "# mine\nMAILTO=\"\"\nTZ=Asia/Tokyo\n MYCRON = 'a b'\nPATH=/opt/bin:/usr/bin:/bin\nLOGNAME=other\n"
       "30 1 * * * /usr/bin/backup X=1\n@reboot echo Y=2\n",
       cronOnly({"MAILTO=", "TZ=Asia/Tokyo", "MYCRON=a b"})},
      {"a crontab that sets HOME", "HOME=" + Home + "\n", cronOnly({}, Home)},
  };
  for (Case& c : cases) {
    if (c.name == "a crontab with variables") {
      // The crontab's PATH takes cron's place.
      std::string e = c.expected;
      e.replace(e.find("PATH=/usr/bin:/bin"), std::string("PATH=/usr/bin:/bin").size(), "PATH=/opt/bin:/usr/bin:/bin");
      c.expected = e;
    }
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Stub.Store);
    if (!c.crontab.empty()) WriteFileBytes(Stub.Store, c.crontab);
    struct Road {
      std::string name;
      std::function<void()> start;
    } roads[] = {
        {"cron's tick", [&] { EXPECT_EQ(Tick(), 0); }},
        {"a tick from a shell",
         [&] {
           std::string out;
           EXPECT_EQ(
               RunCommand("cd / && " + caller + " tick " + ShellQuote(Platform.StoreFolder) + " </dev/null", &out), 0)
               << out;
         }},
        {"run from a shell",
         [&] {
           std::string out;
           EXPECT_EQ(RunCommand(caller + " run " + ShellQuote(Platform.StoreFolder) + " " + id + " </dev/null", &out),
                     0)
               << out;
         }},
        {"Run in the window",
         [&] {
           std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
           ::setenv("HOME", Home.c_str(), 1);
           ::setenv("MYVAR", "1", 1);
           item->Run();
           ::unsetenv("MYVAR");
           ::setenv("HOME", home.c_str(), 1);
           // The run is over when its runner lets go of the task.
           EXPECT_TRUE(
               WaitUntil([&] { return std::filesystem::exists(seen) && Scheduler->Store().TryLock(id) != nullptr; }));
         }},
    };
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      std::filesystem::remove(seen);
      MakeDue(id);
      road.start();
      EXPECT_EQ(ReadText(seen), c.expected);
    }
  }
}

// Each run's outcome is kept beside the task: a failure stays known after the next run succeeds, until
// the person has seen it in the list.
TEST_F(TTaskRunnerTest, AFailureIsKeptAfterTheNextSuccess) {
  const std::string down = Folder + "/down";
  TTaskItem* item = Scheduler->CreateNewItem("Every minute");
  item->SetApplicationName(
      Script("export", "if [ -e " + ShellQuote(down) + " ]; then echo 'server down' >&2; exit 1; fi\necho written\n"));
  TTrigger* t = item->Triggers().Add(ttDaily);
  t->SetBeginDate(EncodeDate(2030, 6, 15));
  t->SetStartTime(EncodeTime(12, 34, 0, 0));
  t->SetInterval(1);
  t->SetDuration(10);
  item->Deactivate(true);
  const std::string id = item->Id();
  const time_t at1234 = MachineTime(2030, 6, 15, 12, 34);
  WriteFileBytes(down, "");
  TRunnerOptions o;
  for (int minute = 0; minute < 3; ++minute) {
    if (minute == 2) std::filesystem::remove(down);
    o.Now = at1234 + 60 * minute + 1;
    EXPECT_EQ(TickTasks(Scheduler->Store(), o), 1) << minute;
  }
  EXPECT_EQ(State(id).LastExitCode, 0);
  EXPECT_EQ(ReadText(Scheduler->Store().OutputFile(id)), "written\n");
  std::vector<TTaskRunRecord> runs = Scheduler->Store().LoadRuns(id);
  ASSERT_EQ(runs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].At, at1234 + 60 * i + 1);
    EXPECT_GE(runs[i].EndedAt, runs[i].At);
    EXPECT_EQ(runs[i].ExitCode, i < 2 ? 1 : 0);
    EXPECT_EQ(runs[i].Output, i < 2 ? "server down\n" : "written\n");
  }
  // The list knows the two failures until the person has seen them.
  Scheduler->Refresh();
  TTaskItem& listed = Scheduler->Items(0);
  ASSERT_EQ(listed.FailedRunsNotSeen().size(), 2u);
  EXPECT_EQ(listed.FailedRunsNotSeen()[1].At, at1234 + 61);
  listed.MarkRunsSeen();
  Scheduler->Refresh();
  EXPECT_TRUE(Scheduler->Items(0).FailedRunsNotSeen().empty());
  // A later failure is new again.
  WriteFileBytes(down, "");
  o.Now = at1234 + 3 * 60 + 1;
  EXPECT_EQ(TickTasks(Scheduler->Store(), o), 1);
  Scheduler->Refresh();
  EXPECT_EQ(Scheduler->Items(0).FailedRunsNotSeen().size(), 1u);

  // The record keeps the newest runs and the end of each run's output.
  for (size_t i = 0; i < TTaskStore::kKeptRuns + 5; ++i) {
    TTaskRunRecord run;
    run.At = static_cast<time_t>(i + 1);
    run.ExitCode = static_cast<int>(i % 2);
    run.Output = std::string(TTaskStore::kRunOutputBytes + 10, 'x') + "end\n";
    Scheduler->Store().AddRun(id, run);
  }
  runs = Scheduler->Store().LoadRuns(id);
  ASSERT_EQ(runs.size(), TTaskStore::kKeptRuns);
  EXPECT_EQ(runs.back().At, static_cast<time_t>(TTaskStore::kKeptRuns + 5));
  EXPECT_EQ(runs.back().Output.size(), TTaskStore::kRunOutputBytes);
  EXPECT_TRUE(runs.back().Output.ends_with("xend\n"));
}

// A run that outlasts its trigger's repetition: the starts met meanwhile are passed over, and the next
// start is the trigger's next one after the run, never one outside its window.
TEST_F(TTaskRunnerTest, ARunOutlastingItsRepetitionStartsOnlyAtItsTriggers) {
  struct Case {
    std::string name;
    int startMinute, interval, duration;  // the trigger: daily from 12:<startMinute>, repeated
    int endsAfter;                        // seconds the run lasts from its start at :01
    int nextDay, nextMinute;              // the next start: day of June, minute past 12
    std::string skipped;
  } cases[] = {
      {"starts at 12:34 and 12:35, a run of 150 s", 34, 1, 2, 150, 16, 34,
       "Skipped the start of 2030-06-15 12:35: the task was still running"},
      {"every minute for five, a run of five minutes", 26, 1, 5, 300, 16, 26,
       "Skipped 4 starts, from 2030-06-15 12:27 to 2030-06-15 12:30: the task was still running"},
      {"two starts passed over", 34, 1, 10, 130, 15, 37,
       "Skipped 2 starts, from 2030-06-15 12:35 to 2030-06-15 12:36: the task was still running"},
      {"a short run", 34, 1, 10, 2, 15, 35, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTaskItem* item = Scheduler->CreateNewItem(c.name);
    item->SetApplicationName("/bin/true");
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2030, 6, 15));
    t->SetStartTime(EncodeTime(12, c.startMinute, 0, 0));
    t->SetInterval(c.interval);
    t->SetDuration(c.duration);
    item->Deactivate(true);
    const std::string id = item->Id();
    const time_t start = MachineTime(2030, 6, 15, 12, c.startMinute) + 1;
    TRunnerOptions o;
    o.Now = start;
    o.Clock = [&] { return start + c.endsAfter; };  // the run's end
    EXPECT_EQ(RunTaskNow(Scheduler->Store(), id, o), 0);
    TTaskState state = State(id);
    EXPECT_EQ(state.NextRunTime, MachineTime(2030, 6, c.nextDay, 12, c.nextMinute));
    EXPECT_EQ(state.Skipped, c.skipped);
    EXPECT_EQ(Scheduler->Store().LoadRuns(id).back().Skipped, c.skipped);
    // The ticks after the run do not start it before then.
    TRunnerOptions tick;
    tick.Now = start + c.endsAfter + 60 - (start + c.endsAfter) % 60 + 1;
    if (tick.Now < state.NextRunTime) {
      EXPECT_EQ(TickTasks(Scheduler->Store(), tick), 0);
      EXPECT_EQ(State(id).LastRunTime, start);
    }
    Scheduler->DeleteTask(c.name);
  }

  // While a run goes on past its next start, the list shows the next start still ahead.
  TTaskItem* item = Scheduler->CreateNewItem("Running");
  item->SetApplicationName("/bin/true");
  TTrigger* t = item->Triggers().Add(ttDaily);
  t->SetBeginDate(EncodeDate(2030, 6, 15));
  t->SetStartTime(EncodeTime(12, 34, 0, 0));
  t->SetInterval(1);
  t->SetDuration(10);
  item->Deactivate(true);
  TTaskState running = State(item->Id());
  running.State = trsRunning;
  running.LastRunTime = MachineTime(2030, 6, 15, 12, 34) + 1;
  running.NextRunTime = MachineTime(2030, 6, 15, 12, 35);
  Scheduler->Store().SaveState(item->Id(), running);
  TSchedulerPlatform at = Platform;
  at.Runner.Now = MachineTime(2030, 6, 15, 12, 36) + 30;
  TTaskScheduler window(at);
  window.SetActive(true);
  window.Refresh();
  ASSERT_EQ(window.Count(), 1);
  EXPECT_EQ(window.Items(0).NextRunTime(), TaskLocalTime(MachineTime(2030, 6, 15, 12, 37), TTaskZone::Machine()));
}

// A schedule is read in the machine's zone, whatever TZ the runner or the window was given (a
// crontab's TZ for the user's own jobs reaches our line too).
TEST_F(TTaskRunnerTest, TheScheduleIsReadInTheMachinesZone) {
  const time_t at1246 = MachineTime(2030, 6, 15, 12, 46);
  // A zone away from the machine's.
  std::string other = "Asia/Tokyo";
  if (WallClockOf(at1246, TTaskZone::Machine()).Offset == 9 * 3600) other = "America/New_York";
  ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + other)) << "the time zone data (tzdata) is missing";
  const std::string marker = Folder + "/ran";
  WriteFileBytes(Platform.StoreFolder + "/daily.task",
                 "[Task]\nName=daily\nApplicationName=" + Script("daily", "echo run >> " + ShellQuote(marker) + "\n") +
                     "\n[Trigger]\nType=1\nBeginYear=2030\nBeginMonth=6\nBeginDay=1\nStartHour=12\nStartMinute=46\n"
                     "DaysInterval=1\n");
  auto tickAt = [&](time_t now) {
    std::string out;
    EXPECT_EQ(RunCommand("cd / && env -i HOME=" + ShellQuote(Home) + " PATH=/usr/bin:/bin TZ=" + other + CrontabEnv() +
                             "LODESTRAND_TASKS_NOW=" + std::to_string(now) + " " + ShellQuote(Platform.RunnerProgram) +
                             " tick " + ShellQuote(Platform.StoreFolder) + " </dev/null",
                         &out),
              0)
        << out;
  };
  tickAt(at1246 + 1);
  EXPECT_EQ(ReadText(marker), "run\n");
  EXPECT_EQ(State("daily").NextRunTime, MachineTime(2030, 6, 16, 12, 46));
  tickAt(MachineTime(2030, 6, 16, 12, 46) + 1);
  EXPECT_EQ(ReadText(marker), "run\nrun\n");
  EXPECT_EQ(State("daily").NextRunTime, MachineTime(2030, 6, 17, 12, 46));

  // The window sets up and shows a task in the same zone.
  const char* had = std::getenv("TZ");
  std::string saved = had ? had : "";
  ::setenv("TZ", other.c_str(), 1);
  ::tzset();
  TTaskItem* item = Scheduler->CreateNewItem("From the window");
  item->SetApplicationName("/bin/true");
  TTrigger* t = item->Triggers().Add(ttDaily);
  t->SetBeginDate(EncodeDate(2030, 6, 15));
  t->SetStartTime(EncodeTime(12, 46, 0, 0));
  item->Deactivate(true);
  TDateTime shown = item->NextRunTime();
  std::string zoneAfter = std::getenv("TZ") ? std::getenv("TZ") : "";
  if (had)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(zoneAfter, other) << "the caller's zone is given back";
  EXPECT_EQ(State(item->Id()).NextRunTime, at1246);
  EXPECT_NEAR(shown, EncodeDate(2030, 6, 15) + EncodeTime(12, 46, 0, 0), 1e-6);
}

// A failed run restarts an interval after its own start, at that minute's tick; a run outlasting the
// interval restarts at the first tick after it ended.
TEST_F(TTaskRunnerTest, AFailedRunRestartsAnIntervalAfterItsStart) {
  struct Case {
    std::string name;
    int startMinute, lasts;  // the run starts at 12:<startMinute>:01 and lasts that many seconds
    std::string interval;
    int retryMinute;  // the restart's tick: 12:<retryMinute>:01
  } cases[] = {
      {"a run of two seconds", 34, 2, "PT1M", 35},         {"a run of one second", 29, 1, "PT1M", 30},
      {"a run of 59 seconds", 29, 59, "PT1M", 30},         {"a run longer than the interval", 34, 150, "PT1M", 37},
      {"an interval of five minutes", 10, 20, "PT5M", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = Folder + "/runs-" + std::to_string(c.startMinute) + "-" + std::to_string(c.lasts);
    TTaskItem* item = Scheduler->CreateNewItem(c.name);
    item->SetApplicationName(Script("fail", "echo run >> \"$1\"\nexit 3\n"));
    item->SetParameters(ShellQuote(log));
    item->SetTimeProperties({"PT72H", c.interval, "1"});
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2030, 6, 15));
    t->SetStartTime(EncodeTime(12, c.startMinute, 0, 0));
    item->Deactivate(true);
    const std::string id = item->Id();
    const time_t start = MachineTime(2030, 6, 15, 12, c.startMinute) + 1;
    TRunnerOptions o;
    o.Now = start;
    o.Clock = [&] { return start + c.lasts; };
    EXPECT_EQ(TickTasks(Scheduler->Store(), o), 1);
    const time_t retryTick = MachineTime(2030, 6, 15, 12, c.retryMinute) + 1;
    EXPECT_EQ(State(id).RetryAt, retryTick - 1);
    // Not a minute sooner, and at its minute.
    TRunnerOptions early;
    early.Now = retryTick - 60;
    EXPECT_EQ(TickTasks(Scheduler->Store(), early), 0);
    TRunnerOptions due;
    due.Now = retryTick;
    due.Clock = [&] { return retryTick + 1; };
    EXPECT_EQ(TickTasks(Scheduler->Store(), due), 1);
    EXPECT_EQ(ReadText(log), "run\nrun\n");
    EXPECT_EQ(State(id).LastRunTime, retryTick);
    Scheduler->DeleteTask(c.name);
  }
}

// A task's export that fails names its log file with the full path: a relative one is in the home
// folder, where the task runs (here the crontab's HOME, as cron gives it).
TEST_F(TTaskRunnerTest, AFailedExportNamesItsLogFileWhole) {
  WriteFileBytes(Stub.Store, "HOME=" + Home + "\n");
  TTestServer server({"--data", MakeDataDir({{"shop/people", "{\"_id\": 1, \"name\": \"Ann\"}\n"}})});
  // The destination's folder is a file: the item fails once it has logged on.
  WriteFileBytes(Folder + "/blocker", "");
  std::string session = Folder + "/people.uld";
  WriteLines(session, {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                       "SourceCollection=people", "DestFile=" + Folder + "/blocker/people.csv", "Encoding=UTF-8",
                       "DestDelimiter=,", "DestQuotedBy=None", "DestHeader=1"});
  TTaskItem* item = DueTask("Denied", BinDir() + "/lodestrand");
  item->SetParameters(ShellQuote("session=" + session) +
                      " logfile=denied.log Host=127.0.0.1 Port=" + std::to_string(server.Port()) + " Database=shop");
  item->Deactivate(true);
  MakeDue(item->Id());
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(State(item->Id()).LastExitCode, 1);
  std::string out = ReadText(Scheduler->Store().OutputFile(item->Id()));
  EXPECT_NE(out.find("; see the log file \"" + Home + "/denied.log\""), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(Home + "/denied.log"));
}

// The machine's zone changes between two ticks (the tests name the zone each tick reads, on the
// runner's own clock): a next run read in the other zone is read anew, so a daily task runs at its
// time in the new zone, a repetition runs its whole window there, and a start missed before the
// change is still recorded as skipped.
TEST_F(TTaskRunnerTest, AZoneChangeBetweenTwoTicksIsFollowed) {
  const std::string before = "Europe/Berlin", after = "America/New_York";
  auto at = [](const std::string& zone, int day, int hour, int minute) {
    return LocalTimeToInstant(2030, 6, day, hour, minute, TTaskZone::Named(zone));
  };
  TSchedulerPlatform berlin = Platform;
  berlin.Runner.Zone = before;
  berlin.Runner.Now = at(before, 15, 12, 0);
  TTaskScheduler window(berlin);
  window.SetActive(true);
  const std::string runs = Folder + "/runs";
  struct TTick {
    std::string zone;
    time_t now;
    bool runs;
  };
  struct TCase {
    std::string name;
    int hour, minute, interval, duration;  // daily from 2030-06-01, repeated when interval > 0
    bool startWhenAvailable;
    std::vector<TTick> ticks;
    time_t next;  // the next run after the last tick
    std::string nextZone, skipped;
  } cases[] = {
      {"daily at 18:25",
       18,
       25,
       0,
       0,
       true,
       {{after, at(before, 15, 18, 25) + 1, false}, {after, at(after, 15, 18, 25) + 1, true}},
       at(after, 16, 18, 25),
       after,
       ""},
      {"every 10 minutes for an hour from 18:00",
       18,
       0,
       10,
       60,
       true,
       {{before, at(before, 15, 18, 0) + 1, true},
        {before, at(before, 15, 18, 10) + 1, true},
        {after, at(before, 15, 18, 20) + 1, false},
        {after, at(after, 15, 18, 0) + 1, true},
        {after, at(after, 15, 18, 10) + 1, true},
        {after, at(after, 15, 18, 20) + 1, true},
        {after, at(after, 15, 18, 30) + 1, true},
        {after, at(after, 15, 18, 40) + 1, true},
        {after, at(after, 15, 18, 50) + 1, true}},
       at(after, 16, 18, 0),
       after,
       ""},
      {"a start missed before the change, that may not start late",
       18,
       25,
       0,
       0,
       false,
       {{after, at(before, 15, 20, 0) + 1, false}},
       at(after, 15, 18, 25),
       after,
       "Skipped the start of 2030-06-15 18:25: it was missed by more than a minute, and the task may not start "
       "late"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(runs);
    TTaskItem* item = window.CreateNewItem(c.name);
    item->SetApplicationName(Script("zone-run", "echo run >> " + ShellQuote(runs) + "\n"));
    if (!c.startWhenAvailable) item->SetVistaFlags(item->GetVistaFlags() & ~(1u << tfvStartWhenAvailable));
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2030, 6, 1));
    t->SetStartTime(EncodeTime(c.hour, c.minute, 0, 0));
    t->SetInterval(static_cast<uint32_t>(c.interval));
    t->SetDuration(static_cast<uint32_t>(c.duration));
    item->Deactivate(true);
    const std::string id = item->Id();
    EXPECT_EQ(State(id).NextRunZone, before);
    std::string expected;
    for (const TTick& tick : c.ticks) {
      TRunnerOptions o;
      o.Zone = tick.zone;
      o.Now = tick.now;
      o.Clock = [&] { return tick.now + 2; };
      TickTasks(Scheduler->Store(), o);
      if (tick.runs) expected += "run\n";
      EXPECT_EQ(ReadText(runs), expected) << WallClockText(tick.now, TTaskZone::Named(tick.zone));
      EXPECT_EQ(State(id).NextRunZone, tick.zone);
    }
    EXPECT_EQ(ReadText(runs), expected);
    const TTaskState state = State(id);
    EXPECT_EQ(state.NextRunTime, c.next) << WallClockText(state.NextRunTime, TTaskZone::Named(c.nextZone));
    EXPECT_EQ(state.NextRunZone, c.nextZone);
    EXPECT_EQ(state.Skipped, c.skipped);
    // The window shows the next run in the zone of the moment, as the next tick takes it.
    TSchedulerPlatform newYork = berlin;
    newYork.Runner.Zone = after;
    TTaskScheduler shown(newYork);
    shown.SetActive(true);
    TTaskItem* listed = shown.ActivateTask(c.name);
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->NextRunTime(), TaskLocalTime(c.next, TTaskZone::Named(after)), 1e-6);
    window.DeleteTask(c.name);
  }

  // Saved in one zone, looked at in another before any tick: shown as the next tick will take it.
  TTaskItem* item = window.CreateNewItem("Seen before a tick");
  item->SetApplicationName("/bin/true");
  TTrigger* t = item->Triggers().Add(ttDaily);
  t->SetBeginDate(EncodeDate(2030, 6, 1));
  t->SetStartTime(EncodeTime(17, 21, 0, 0));
  item->Deactivate(true);
  EXPECT_EQ(State(item->Id()).NextRunTime, at(before, 15, 17, 21));
  TSchedulerPlatform newYork = berlin;
  newYork.Runner.Zone = after;
  TTaskScheduler shown(newYork);
  shown.SetActive(true);
  EXPECT_NEAR(shown.ActivateTask("Seen before a tick")->NextRunTime(),
              EncodeDate(2030, 6, 15) + EncodeTime(17, 21, 0, 0), 1e-6);
}

// A run stopped at the end of its repetition, as its trigger asks, did what it was meant to: no
// failure, no restart; a run stopped by its time limit stays a failure.
TEST_F(TTaskRunnerTest, AStopAtTheRepetitionsEndIsNoFailure) {
  const std::string ready = Folder + "/ready";
  struct TCase {
    std::string name;
    bool killAtDurationEnd;
    std::string limit;
    int exitCode;
    std::string result;
  } cases[] = {
      {"stopped at the repetition's end", true, "PT72H", 0,
       "Stopped at the end of its repetition, as its trigger asks"},
      {"stopped by the time limit", false, "PT1M", 128 + SIGTERM, "Stopped: the time limit was reached"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ready);
    TTaskItem* item = Scheduler->CreateNewItem(c.name);
    item->SetApplicationName(Script("long", "touch " + ShellQuote(ready) + "\nexec sleep 60\n"));
    item->SetTimeProperties({c.limit, "PT1M", "3"});
    TTrigger* t = item->Triggers().Add(ttDaily);
    t->SetBeginDate(EncodeDate(2030, 6, 15));
    t->SetStartTime(EncodeTime(12, 30, 0, 0));
    t->SetInterval(5);
    t->SetDuration(10);
    t->SetKillAtDurationEnd(c.killAtDurationEnd);
    item->Deactivate(true);
    const std::string id = item->Id();
    TRunnerOptions o;
    o.Now = MachineTime(2030, 6, 15, 12, 35) + 1;
    // The clock jumps past the repetition's end (12:40) and the limit once the program runs.
    o.Clock = [&] { return std::filesystem::exists(ready) ? o.Now + 3600 : o.Now; };
    o.KillGraceSeconds = 1;
    TTaskState due = State(id);
    due.NextRunTime = MachineTime(2030, 6, 15, 12, 35);
    Scheduler->Store().SaveState(id, due);
    EXPECT_EQ(TickTasks(Scheduler->Store(), o), 1);
    const TTaskState state = State(id);
    EXPECT_EQ(state.LastExitCode, c.exitCode);
    EXPECT_EQ(state.LastResult, c.result);
    EXPECT_EQ(state.RetryAt != 0, c.exitCode != 0) << "a failed run restarts, a stop as asked does not";
    Scheduler->Refresh();
    TTaskItem* listed = Scheduler->ActivateTask(c.name);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->FailedRunsNotSeen().size(), c.exitCode != 0 ? 1u : 0u);
    Scheduler->DeleteTask(c.name);
  }
}

// Run whose runner is gone (moved away, or no program) says that the task could not be started,
// and why, instead of nothing.
TEST_F(TTaskRunnerTest, RunSaysWhenTheRunnerCanNotBeStarted) {
  const std::string notRunnable = Folder + "/not-runnable";
  WriteFileBytes(notRunnable, "#!/bin/sh\n");
  struct TCase {
    std::string runner, why;
  } cases[] = {
      {Folder + "/moved away/lodestrand-tasks", "No such file or directory"},
      {notRunnable, "Permission denied"},
  };
  TTaskItem* saved = Scheduler->CreateNewItem("Run me");
  saved->SetApplicationName("/bin/true");
  saved->Deactivate(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.runner);
    // Saved while the runner was there, run after it went.
    TSchedulerPlatform gone = Platform;
    gone.RunnerProgram = c.runner;
    TTaskScheduler window(gone);
    window.SetActive(true);
    TTaskItem* item = window.ActivateTask("Run me");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ErrorText([&] { item->Run(); }), "Task \"Run me\" could not be started: " + c.runner + ": " + c.why);
    // A task is not saved where no runner can start it.
    item->SetComment("changed");
    EXPECT_EQ(ErrorText([&] { item->Deactivate(true); }),
              "The task runner " + c.runner + " can not be started (" + c.why +
                  "): it was moved or removed, and no task can run until it is back (reinstalling Lodestrand puts "
                  "it back).");
  }
}

// The runner's tick under cron in a mount namespace of its own whose /etc holds the zone however an
// installer or a person left it: the task runs at its time in the zone whose rules /etc/localtime
// holds, and gets what cron's session set-up gives every job (/etc/environment, /etc/default/locale).
// Each tick's /etc is an overlay of the real one, so nothing of the machine is touched.
TEST_F(TTaskRunnerTest, ATickRunsInTheZoneEtcLocaltimeHoldsAndWithTheSystemsEnvironment) {
  const std::string zoneinfo = "/usr/share/zoneinfo";
  ASSERT_TRUE(std::filesystem::exists(zoneinfo + "/Asia/Tokyo")) << "the time zone data (tzdata) is missing";
  std::string probe;
  ASSERT_EQ(RunCommand("unshare -m true", &probe), 0)
      << "these ticks need a mount namespace of their own (root and unshare -m): " << probe;
  const auto tokyo = [](int day, int hour, int minute) {
    return LocalTimeToInstant(2030, 6, day, hour, minute, TTaskZone::Named("Asia/Tokyo"));
  };
  const std::string seen = Folder + "/seen";
  const std::string env = Folder + "/env";
  WriteFileBytes(Platform.StoreFolder + "/tokyo.task",
                 "[Task]\nName=tokyo\nApplicationName=" +
                     Script("tokyo", "echo run >> " + ShellQuote(seen) + "\nenv | sort > " + ShellQuote(env) + "\n") +
                     "\n[Trigger]\nType=1\nBeginYear=2030\nBeginMonth=6\nBeginDay=1\nStartHour=11\nStartMinute=56\n"
                     "DaysInterval=1\n");
  const std::string systemFiles =
      "printf '# set for every session\\n\\nexport LDS_FROM_ENVIRONMENT=\"yes, it is\"\\n  LDS_QUOTED=\\047a b\\047\\n"
      "not a line\\nPATH=/should/not/win\\nLANG=de_DE.UTF-8\\n' > /etc/environment && mkdir -p /etc/default && "
      "printf 'LANG=C.UTF-8\\n' > /etc/default/locale";
  const std::string linkToTokyo = "ln -sfn " + zoneinfo + "/Asia/Tokyo /etc/localtime && rm -f /etc/timezone";
  struct TCase {
    std::string name, zone;  // how /etc holds the zone at the second tick
  } cases[] = {
      {"a copy of the zone's file, no /etc/timezone",
       "rm -f /etc/localtime /etc/timezone && cp " + zoneinfo + "/Asia/Tokyo /etc/localtime"},
      {"a copy with /etc/timezone left naming UTC",
       "rm -f /etc/localtime && cp " + zoneinfo + "/Asia/Tokyo /etc/localtime && echo Etc/UTC > /etc/timezone"},
      {"the zone's file bound over a link to New York",
       "ln -sfn " + zoneinfo +
           "/America/New_York /etc/localtime && echo America/New_York > /etc/timezone && "
           "mount --bind " +
           zoneinfo + "/Asia/Tokyo /etc/localtime"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(seen);
    std::filesystem::remove(Platform.StoreFolder + "/tokyo.state");
    // One tick under cron, in a namespace whose /etc is set up by `zone`.
    auto tickAt = [&](time_t now, const std::string& zone) {
      const std::string layer = Folder + "/etc-layer-" + std::to_string(++n);
      std::filesystem::create_directories(layer);
      const std::string script =
          "set -e; mount --make-rprivate /; mount -t tmpfs tmpfs " + ShellQuote(layer) + "; mkdir " +
          ShellQuote(layer + "/up") + " " + ShellQuote(layer + "/work") +
          "; mount -t overlay overlay -o lowerdir=/etc,upperdir=" + layer + "/up,workdir=" + layer + "/work /etc; " +
          systemFiles + "; " + zone + "; cd / && env -i HOME=" + ShellQuote(Home) + " PATH=/usr/bin:/bin" +
          CrontabEnv() + "LODESTRAND_TASKS_NOW=" + std::to_string(now) + " " + ShellQuote(Platform.RunnerProgram) +
          " tick " + ShellQuote(Platform.StoreFolder) + " </dev/null";
      std::string out;
      EXPECT_EQ(RunCommand("unshare -m sh -c " + ShellQuote(script) + " 2>&1", &out), 0) << out;
      EXPECT_EQ(out, "");
    };
    // A minute before, under a link to Tokyo, the task waits for 11:56 there.
    tickAt(tokyo(15, 11, 55) + 20, linkToTokyo);
    EXPECT_FALSE(std::filesystem::exists(seen));
    EXPECT_EQ(State("tokyo").NextRunTime, tokyo(15, 11, 56));
    EXPECT_EQ(State("tokyo").NextRunZone, "Asia/Tokyo");
    // The zone now held another way: still Tokyo's 11:56 (02:56 UTC), and tomorrow's next.
    tickAt(tokyo(15, 11, 56) + 20, c.zone);
    EXPECT_EQ(ReadText(seen), "run\n");
    EXPECT_EQ(State("tokyo").NextRunZone, "Asia/Tokyo");
    EXPECT_EQ(State("tokyo").NextRunTime, tokyo(16, 11, 56))
        << WallClockText(State("tokyo").NextRunTime, TTaskZone::Named("Asia/Tokyo"));
    // What cron's session set-up adds, as it reads the files; cron's own PATH stays.
    const std::string vars = ReadText(env);
    for (const char* line :
         {"LANG=C.UTF-8\n", "LDS_FROM_ENVIRONMENT=yes, it is\n", "LDS_QUOTED=a b\n", "PATH=/usr/bin:/bin\n"})
      EXPECT_NE(vars.find(line), std::string::npos) << line << " in\n" << vars;
    EXPECT_EQ(vars.find("not a line"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("de_DE"), std::string::npos) << "/etc/default/locale is read after /etc/environment\n" << vars;
  }
}
