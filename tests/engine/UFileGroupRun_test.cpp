// A run of many files puts them in place as a group: each item is done only once its file is in place.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "EngineTestSupport.h"
#include "KilledAtStep.h"
#include "core/UFileReplaceSteps.h"
#include "engine/USessionExecutor.h"

using namespace lds;
using namespace lds::test;

namespace {

// A session of the memory tables, each to its own delimited file "<name>.txt" in the fixture's folder.
std::unique_ptr<TConvertSession> FilePerItemSession(TEngineFixture& env, const std::vector<std::string>& items) {
  auto session = SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionSetToTxtSet"));
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*session->SourceSetOptions);
  auto& choice = dynamic_cast<TMemorySetChoiceOptions&>(*set.ChoiceOptions);
  for (const auto& i : items) choice.Items.Add(i);
  set.SourceOptions->SetSourceName(items.front());
  session->MiscOptions->ErrorsToAllow = 50;
  auto& map = dynamic_cast<TNToNItemMapOptions&>(*session->ItemMapOptions);
  map.SourceColumn->SetItemNames(choice.Items);
  auto& dest = dynamic_cast<TNItemDestSetOptions&>(*session->DestSetOptions);
  auto& folder = dynamic_cast<TFolderContainOptions&>(*dest.ContainOptions);
  folder.DestFolderOptions->DestFolder = env.Folder;
  folder.DestFolderOptions->Encoding = "UTF-8";
  auto& txt = dynamic_cast<TTxtExportOptions&>(*folder.ExportOptions);
  txt.Delimiter = ",";
  txt.QuotedBy = "None";
  txt.Header = true;
  return session;
}

// Notes, whenever an item is said to be done, what its file holds at that moment.
class TFileAtStatus : public TBatchOutputer {
public:
  explicit TFileAtStatus(std::string folder) : Folder(std::move(folder)) {}
  void BeginItem(const std::string& name) override { Item = name; }
  void SetStatus(const std::string& word) override {
    Said.push_back(Item + " " + word + ": " +
                   (FileExists(Folder + "/" + Item + ".txt") ? ReadFile(Folder + "/" + Item + ".txt") : "no file"));
  }
  void SetRecords(int) override {}
  void SetExtra(const std::string&) override {}
  void Clear() override {}
  void SetTotal(int) override {}
  void Finish(int) override {}
  void Message(const std::string&) override {}
  std::string Folder, Item;
  std::vector<std::string> Said;
};

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kTwo = "id,name\r\n1,n1\r\n2,n2\r\n";

}  // namespace

// Every item said to be done has its file in place at that moment, its previous file as its ".bak";
// a file that cannot take its place (its ".bak" name is the user's folder) fails its item alone,
// leaving the previous file and the folder as they were; a Stop puts the finished items' files in
// place before the run ends.
TEST(TFileGroupRun, AnItemIsDoneOnlyOnceItsFileIsInPlace) {
  struct Case {
    const char* what;
    bool backupIsAFolder;  // b.txt.bak is a folder of the user's
    int stopAtProgress;    // the Stop button at that record's progress (0: none)
    std::vector<std::string> said, summary;
  } cases[] = {
      {"every file in place",
       false,
       0,
       {"a Success: " + kTwo, "b Success: " + kTwo, "c Success: " + kTwo},
       {"Total Convert Records: 6", "End Convert", "Total 3 files", "Converted 3 files", "Succeeded 3 files",
        "Failed (partly) 0 files"}},
      {"the second file's backup cannot be made",
       true,
       0,
       {"a Success: " + kTwo, "b Failed: previous b", "c Success: " + kTwo},
       {"Total Convert Records: 4", "End Convert", "Total 3 files", "Converted 3 files", "Succeeded 2 files",
        "Failed 1 file", "Failed files:", "b"}},
      {"stopped in the third item",
       false,
       5,
       {"a Success: " + kTwo, "b Success: " + kTwo, "c Partly: " + std::string("id,name\r\n1,n1\r\n")},
       {"Total Convert Records: 5", "End Convert", "Total 3 files", "Converted 3 files", "Succeeded 2 files",
        "Failed (partly) 1 file", "Failed (partly) files:", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEngineFixture env;
    for (const char* n : {"a", "b", "c"}) MemoryTables()[n] = PeopleTable(2);
    WriteFile(env.Path("a.txt"), "previous a");
    WriteFile(env.Path("b.txt"), "previous b");
    if (c.backupIsAFolder) {
      std::filesystem::create_directories(env.Path("b.txt.bak"));
      WriteFile(env.Path("b.txt.bak/inside"), "the user's own");
    }
    auto session = FilePerItemSession(env, {"a", "b", "c"});
    TConvertSessionExecutor ex;
    TFileAtStatus batch(env.Folder);
    struct TStopOutputer : TLinesOutputer {
      std::function<void()> Hook;
      void OnProgress(TConvertStatus&) override { Hook(); }
    } out;
    int progress = 0;
    out.Hook = [&] {
      if (++progress == c.stopAtProgress) ex.Stop();
    };
    ex.SetBatchOutputer(&batch);
    ex.SetOutputer(&out);
    ex.SetSession(session.get());
    ASSERT_TRUE(ex.Execute());
    EXPECT_EQ(batch.Said, c.said);
    ASSERT_GE(out.Lines.size(), c.summary.size());
    EXPECT_EQ(
        std::vector<std::string>(out.Lines.end() - static_cast<std::ptrdiff_t>(c.summary.size()), out.Lines.end()),
        c.summary);
    EXPECT_EQ(ReadFile(env.Path("a.txt")), kTwo);
    EXPECT_EQ(ReadFile(env.Path("a.txt.bak")), "previous a");
    std::vector<std::string> entries = {"a.txt", "a.txt.bak", "b.txt", "b.txt.bak"};
    if (c.backupIsAFolder) {
      EXPECT_EQ(ReadFile(env.Path("b.txt")), "previous b");
      EXPECT_EQ(ReadFile(env.Path("b.txt.bak/inside")), "the user's own");
      const std::string said = "The item failed; the previous file \"" + env.Path("b.txt") +
                               "\" was left as it was, and its \".bak\" too: the 2 records written were not kept";
      EXPECT_NE(std::find(out.Lines.begin(), out.Lines.end(), said), out.Lines.end())
          << ::testing::PrintToString(out.Lines);
    } else {
      EXPECT_EQ(ReadFile(env.Path("b.txt")), kTwo);
      EXPECT_EQ(ReadFile(env.Path("b.txt.bak")), "previous b");
    }
    entries.push_back("c.txt");
    std::vector<std::string> made = Entries(env.Folder);
    std::erase(made, "Documents");  // the fixture's home folder
    EXPECT_EQ(made, entries);
  }
}

// A run of more files than one group holds: each group goes into place while the next files are
// written. Every item is said in its order with its file in place at that moment, a collection
// listed again included (its second file "<name>_2.txt").
TEST(TFileGroupRun, GroupsGoingIntoPlaceWhileTheRunGoesOnSayEachItemInOrder) {
  TEngineFixture env;
  std::vector<std::string> items;
  for (int i = 0; i < 300; ++i) items.push_back("t" + std::to_string(i));
  // Listed again: t5's first file is in the group begun at the 128th file, t130's in the next group.
  items.insert(items.begin() + 140, "t130");
  items.insert(items.begin() + 130, "t5");
  for (const std::string& n : items) MemoryTables()[n] = PeopleTable(2);
  WriteFile(env.Path("t7.txt"), "previous t7");
  auto session = FilePerItemSession(env, items);
  TConvertSessionExecutor ex;
  TFileAtStatus batch(env.Folder);
  TLinesOutputer out;
  ex.SetBatchOutputer(&batch);
  ex.SetOutputer(&out);
  ex.SetSession(session.get());
  ASSERT_TRUE(ex.Execute());
  std::vector<std::string> expected;
  for (const std::string& n : items) expected.push_back(n + " Success: " + kTwo);
  EXPECT_EQ(batch.Said, expected);
  EXPECT_EQ(out.Lines.back(), "Failed (partly) 0 files");
  EXPECT_EQ(ReadFile(env.Path("t7.txt.bak")), "previous t7");
  EXPECT_EQ(ReadFile(env.Path("t5_2.txt")), kTwo);
  EXPECT_EQ(ReadFile(env.Path("t130_2.txt")), kTwo);
  std::vector<std::string> made = Entries(env.Folder);
  std::erase(made, "Documents");
  EXPECT_EQ(made.size(), 303u) << "302 files and a backup, nothing else: " << ::testing::PrintToString(made);
}

// A run of three files killed at each moment a name changes as its group goes into place: each
// destination holds its previous file or the complete new one, each ".bak" the older one or the
// previous file; the next run puts every file in place and leaves nothing else beside them.
TEST(TFileGroupRun, ARunKilledAtAnyStepOfItsGroupLeavesEachFileWhole) {
  using TStep = TFileReplaceStep;
  // a: a previous file and an older backup; b: a previous file; c: none yet.
  const std::map<std::string, std::pair<std::string, std::string>> before = {
      {"a", {"previous a", "older a"}}, {"b", {"previous b", ""}}, {"c", {"", ""}}};
  struct TKill {
    TStep step;
    int nth;
  };
  const TKill kills[] = {{TStep::Synced, 1}, {TStep::PreviousLinked, 1}, {TStep::BackupPlaced, 1}, {TStep::Placed, 1},
                         {TStep::Synced, 2}, {TStep::PreviousLinked, 2}, {TStep::BackupPlaced, 2}, {TStep::Placed, 2},
                         {TStep::Synced, 3}, {TStep::Placed, 3}};
  for (const TKill& kill : kills) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(kill.step)) + ", time " + std::to_string(kill.nth));
    TEngineFixture env;
    for (const char* n : {"a", "b", "c"}) MemoryTables()[n] = PeopleTable(2);
    for (const auto& [name, files] : before) {
      if (!files.first.empty()) WriteFile(env.Path(name + ".txt"), files.first);
      if (!files.second.empty()) WriteFile(env.Path(name + ".txt.bak"), files.second);
    }
    auto session = FilePerItemSession(env, {"a", "b", "c"});
    ASSERT_NO_FATAL_FAILURE(RunKilledAtStep(kill.step, kill.nth, [&] { RunSession(*session); }));
    for (const auto& [name, files] : before) {
      const std::string file = env.Path(name + ".txt");
      const std::string now = FileExists(file) ? ReadFile(file) : "";
      EXPECT_TRUE(now == files.first || now == kTwo) << name << ": " << now;
      const std::string backup = FileExists(file + ".bak") ? ReadFile(file + ".bak") : "";
      if (now == kTwo)
        EXPECT_EQ(backup, files.first.empty() ? files.second : files.first) << name;
      else
        EXPECT_TRUE(backup == files.second || backup == files.first) << name << ".bak: " << backup;
    }
    std::vector<std::string> lines = RunSession(*session);
    EXPECT_EQ(lines.back(), "Failed (partly) 0 files") << ::testing::PrintToString(lines);
    for (const auto& [name, files] : before) EXPECT_EQ(ReadFile(env.Path(name + ".txt")), kTwo) << name;
    // No temporary file or lock of the killed run is left.
    for (const std::string& entry : Entries(env.Folder)) EXPECT_FALSE(entry.starts_with(".")) << entry;
  }
}

// Killed while a group goes into place and the run writes the next files beside it: every name
// holds a whole file or none, and the next run puts them all in place and leaves nothing else.
TEST(TFileGroupRun, ARunKilledWhileAGroupGoesIntoPlaceBesideTheNextFilesLeavesEachWhole) {
  TEngineFixture env;
  std::vector<std::string> items;
  for (int i = 0; i < 200; ++i) items.push_back("t" + std::to_string(i));
  for (const std::string& n : items) MemoryTables()[n] = PeopleTable(2);
  for (int i = 0; i < 200; i += 3) WriteFile(env.Path(items[static_cast<size_t>(i)] + ".txt"), "previous");
  auto session = FilePerItemSession(env, items);
  // At the 100th rename: within the first group, begun at the 128th file.
  ASSERT_NO_FATAL_FAILURE(RunKilledAtStep(TFileReplaceStep::Placed, 100, [&] { RunSession(*session); }));
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string file = env.Path(items[i] + ".txt");
    const std::string now = FileExists(file) ? ReadFile(file) : "";
    if (i % 3 == 0)
      EXPECT_TRUE(now == "previous" || now == kTwo) << items[i] << ": " << now;
    else
      EXPECT_TRUE(now.empty() || now == kTwo) << items[i] << ": " << now;
  }
  std::vector<std::string> lines = RunSession(*session);
  EXPECT_EQ(lines.back(), "Failed (partly) 0 files") << ::testing::PrintToString(lines);
  for (const std::string& n : items) EXPECT_EQ(ReadFile(env.Path(n + ".txt")), kTwo) << n;
  for (const std::string& entry : Entries(env.Folder)) EXPECT_FALSE(entry.starts_with(".")) << entry;
}
