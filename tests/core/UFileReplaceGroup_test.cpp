#include "core/UFileReplaceGroup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "KilledAtStep.h"
#include "TempHome.h"
#include "core/UFileReplaceSteps.h"

using namespace lds;

namespace {

std::string Held(const std::string& file) {
  std::string bytes;
  return ReadFileBytes(file, bytes) ? bytes : "";
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the user had beside each file of the group: a previous file and an older backup, a previous
// file alone, nothing yet.
struct TFileBefore {
  const char* name;
  const char* previous;  // nullptr: no file yet
  const char* olderBackup;
};
const TFileBefore kBefore[] = {
    {"a.csv", "previous a", "older a"},
    {"b.csv", "previous b", nullptr},
    {"c.csv", nullptr, nullptr},
};

void SetUpFolder(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const TFileBefore& f : kBefore) {
    if (f.previous) WriteFileAtomic(dir + "/" + f.name, f.previous);
    if (f.olderBackup) WriteFileAtomic(dir + "/" + f.name + ".bak", f.olderBackup);
  }
}

// Writes "new <name>" for each file and adds them to the group in order, each with its backup.
void AddAll(TFileReplaceGroup& group, const std::string& dir, std::vector<std::string>* told = nullptr) {
  for (const TFileBefore& f : kBefore) {
    auto replace = std::make_shared<TFileReplace>(dir + "/" + f.name);
    const std::string text = std::string("new ") + f.name;
    if (::write(replace->Fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(2);
    group.Add(replace, dir + "/" + f.name + ".bak",
              [told, name = std::string(f.name)](bool placed, const std::string& note) {
                if (told)
                  told->push_back(name + (placed ? " placed" : " not placed") + (note.empty() ? "" : ": " + note));
              });
  }
}

// The group of the three files committed in a child process killed at the `nth` (from 1) time `step` comes.
void GroupKilledAt(const std::string& dir, TFileReplaceStep step, int nth) {
  lds::test::RunKilledAtStep(step, nth, [&] {
    TFileReplaceGroup group;
    AddAll(group, dir);
    group.Commit();
  });
}

}  // namespace

// A group killed at each moment a name changes, in each of its files: the files before the one killed
// are in place with their backups, the ones after it untouched, and the one killed holds what a single
// replace killed there holds; nothing but temporary files is left beside them, which the next run's
// removal of leftovers takes.
TEST(TFileReplaceGroup, AKillAtAnyStepLeavesEachNameAWholeFile) {
  using TStep = TFileReplaceStep;
  const std::string dir = lds::testing::NewTempFolder("group-steps");
  // The steps of each file in order; a new file without a backup to make has no link steps.
  struct TEvent {
    size_t file;
    TStep step;
    int nth;  // the how-manieth time this step comes in the group
  };
  std::vector<TEvent> events;
  int counts[4] = {};
  for (size_t i = 0; i < std::size(kBefore); ++i) {
    std::vector<TStep> steps = {TStep::Synced};
    if (kBefore[i].previous) steps.insert(steps.end(), {TStep::PreviousLinked, TStep::BackupPlaced});
    steps.push_back(TStep::Placed);
    for (TStep s : steps) events.push_back({i, s, ++counts[static_cast<int>(s)]});
  }
  const char* kSteps[] = {"synced", "previous linked", "backup placed", "placed"};
  for (const TEvent& e : events) {
    SCOPED_TRACE(std::string("killed when ") + kBefore[e.file].name + " was " + kSteps[static_cast<int>(e.step)]);
    SetUpFolder(dir);
    ASSERT_NO_FATAL_FAILURE(GroupKilledAt(dir, e.step, e.nth));
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(kBefore); ++i) {
      const TFileBefore& f = kBefore[i];
      const std::string file = dir + "/" + f.name;
      const std::string previous = f.previous ? f.previous : "", older = f.olderBackup ? f.olderBackup : "";
      // The one killed is in place only from its rename on, and its backup from its own rename on.
      const bool placed = i < e.file || (i == e.file && e.step == TStep::Placed);
      const bool backedUp =
          f.previous && (i < e.file || (i == e.file && (e.step == TStep::BackupPlaced || e.step == TStep::Placed)));
      const std::string wantFile = placed ? std::string("new ") + f.name : previous;
      const std::string wantBackup = backedUp ? previous : older;
      TFileReplace::RemoveLeftovers(file);
      EXPECT_EQ(Held(file), wantFile) << f.name;
      EXPECT_EQ(Held(file + ".bak"), wantBackup) << f.name << ".bak";
      if (!wantFile.empty()) names.push_back(f.name);
      if (!wantBackup.empty()) names.push_back(std::string(f.name) + ".bak");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Entries(dir), names);
  }
}

// Committed: every file in place with its backup, each told so; a file that cannot take its place
// (its backup's name is a folder) is told why and keeps its previous file, and the others go on.
// Discarded: every target as it was, nothing left beside it.
TEST(TFileReplaceGroup, CommitPutsEachFileInPlaceAndDiscardLeavesThemAsTheyWere) {
  const std::string dir = lds::testing::NewTempFolder("group-commit");
  SetUpFolder(dir);
  std::filesystem::remove(dir + "/a.csv.bak");
  std::filesystem::create_directory(dir + "/a.csv.bak");
  std::vector<std::string> told;
  {
    TFileReplaceGroup group;
    AddAll(group, dir, &told);
    EXPECT_EQ(group.Count(), 3u);
    EXPECT_TRUE(group.Holds(dir + "/b.csv"));
    EXPECT_FALSE(group.Holds(dir + "/d.csv"));
    group.Commit();
    EXPECT_EQ(group.Count(), 0u);
  }
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].substr(0, told[0].find(':')), "a.csv not placed");
  EXPECT_NE(told[0].find("Can not move the existing file \"" + dir + "/a.csv\""), std::string::npos) << told[0];
  EXPECT_EQ(told[1], "b.csv placed");
  EXPECT_EQ(told[2], "c.csv placed");
  EXPECT_EQ(Held(dir + "/a.csv"), "previous a");
  EXPECT_EQ(Held(dir + "/b.csv"), "new b.csv");
  EXPECT_EQ(Held(dir + "/b.csv.bak"), "previous b");
  EXPECT_EQ(Held(dir + "/c.csv"), "new c.csv");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.csv", "a.csv.bak", "b.csv", "b.csv.bak", "c.csv"}));

  SetUpFolder(dir);
  told.clear();
  {
    TFileReplaceGroup group;
    AddAll(group, dir, &told);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"a.csv not placed: \"" + dir + "/a.csv\" was not put in place",
                                            "b.csv not placed: \"" + dir + "/b.csv\" was not put in place",
                                            "c.csv not placed: \"" + dir + "/c.csv\" was not put in place"}));
  EXPECT_EQ(Held(dir + "/a.csv"), "previous a");
  EXPECT_EQ(Held(dir + "/a.csv.bak"), "older a");
  EXPECT_EQ(Held(dir + "/b.csv"), "previous b");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.csv", "a.csv.bak", "b.csv"}));

  // Begun: the files go into place while the caller goes on; they are told only when it asks
  // (Finish), on its own thread. A group that ends then finishes what was begun and discards the
  // file added after it.
  SetUpFolder(dir);
  told.clear();
  {
    TFileReplaceGroup group;
    AddAll(group, dir, &told);
    group.Begin();
    EXPECT_EQ(group.Count(), 0u);
    EXPECT_TRUE(group.Holds(dir + "/b.csv")) << "going into place";
    EXPECT_TRUE(told.empty());
    auto later = std::make_shared<TFileReplace>(dir + "/d.csv");
    group.Add(later, dir + "/d.csv.bak", [&told](bool placed, const std::string&) {
      told.push_back(placed ? "d.csv placed" : "d.csv not placed");
    });
    EXPECT_TRUE(group.Holds(dir + "/d.csv"));
  }
  EXPECT_EQ(told, (std::vector<std::string>{"a.csv placed", "b.csv placed", "c.csv placed", "d.csv not placed"}));
  EXPECT_EQ(Held(dir + "/a.csv.bak"), "previous a");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.csv", "a.csv.bak", "b.csv", "b.csv.bak", "c.csv"}));
}
