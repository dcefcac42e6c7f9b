// Scenario: 1,000 files of 5 KB (a collection of 100 documents as CSV) put in place in a fresh folder
// beside the benchmark, each after a previous file of its name (so each makes its ".bak"): one by one
// (TFileReplace::Commit: the file synced, the renames, the folder synced, for each), as groups of 128
// (TFileReplaceGroup: the files' data synced together, the renames, one folder sync per group), the
// groups going into place while the next files are written (Begin), and the floor: the same files
// written and renamed with no sync at all. Reports the time per 1,000 files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/UFileReplaceGroup.h"
#include "core/UFileUtils.h"

namespace {

using namespace lds;

constexpr int kFiles = 1000;
constexpr int kGroup = 128;

std::string Folder() {
  static const std::string kFolder = [] {
    std::string f = std::filesystem::current_path().string() + "/replace-group-bench";
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    return f;
  }();
  return kFolder;
}

const std::string& Text() {
  static const std::string kText = [] {
    std::string t = "n,name,price,ok\r\n";
    for (int i = 1; i <= 100; ++i) t += std::to_string(i) + ",item " + std::to_string(i) + " of 1,12.5,true\r\n";
    while (t.size() < 5000) t += t.substr(0, 64);
    return t;
  }();
  return kText;
}

std::shared_ptr<TFileReplace> Written(int i) {
  auto replace = std::make_shared<TFileReplace>(Folder() + "/c" + std::to_string(i) + ".csv");
  if (::write(replace->Fd(), Text().data(), Text().size()) != static_cast<ssize_t>(Text().size())) std::abort();
  return replace;
}

void PlaceOneByOne(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kFiles; ++i) {
      auto replace = Written(i);
      replace->Commit(replace->FileName() + ".bak");
    }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(PlaceOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// Groups of 128 put in place one after the other (argument 0), or, as a run does, each going into
// place on the group's threads while the next files are written (argument 1).
void PlaceInGroups(benchmark::State& state) {
  const bool whileWriting = state.range(0) != 0;
  for (auto _ : state) {
    TFileReplaceGroup group;
    for (int i = 0; i < kFiles; ++i) {
      auto replace = Written(i);
      const std::string backup = replace->FileName() + ".bak";
      group.Add(std::move(replace), backup);
      if (group.Count() == kGroup) whileWriting ? group.Begin() : group.Commit();
    }
    group.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(PlaceInGroups)->ArgName("whileWriting")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlaceWithoutSyncs(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = Folder() + "/c" + std::to_string(i) + ".csv",
                        temp = Folder() + "/.tmp" + std::to_string(i);
      std::FILE* f = std::fopen(temp.c_str(), "wb");
      std::fwrite(Text().data(), 1, Text().size(), f);
      std::fclose(f);
      (void)::link(file.c_str(), (temp + "b").c_str());
      (void)std::rename((temp + "b").c_str(), (file + ".bak").c_str());
      (void)std::rename(temp.c_str(), file.c_str());
    }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(PlaceWithoutSyncs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
