// Replays every kept fuzz finding and seed of the repository through the fuzz targets' shared
// entries: a crash, a sanitizer report or an exception other than our own fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "MongoFuzzEntries.h"
#include "TestSupport.h"
#include "XlsFuzzEntries.h"

namespace lds {
namespace {

struct TTarget {
  const char* Name;    ///< the fuzz target without "_fuzz"
  const char* Folder;  ///< its inputs, below the source root
  void (*Entry)(const uint8_t*, size_t);
};

const TTarget kTargets[] = {
    {"bson_document", "tests/mongo/data/fuzz/bson_document", fuzz::ReadBsonDocument},
    {"wire_reply", "tests/mongo/data/fuzz/wire_reply", fuzz::ReadWireReply},
    {"json_text", "tests/mongo/data/fuzz/json_text", fuzz::ReadJsonText},
    {"xml", "tests/package/data/fuzz/xml", fuzz::ReadXml},
    {"zip", "tests/package/data/fuzz/zip", fuzz::ReadZip},
    {"cfb", "tests/xls/data/fuzz/cfb", fuzz::ReadCompoundFile},
    {"biff", "tests/xls/data/fuzz/biff", fuzz::ReadBIFFStream},
};

void PrintTo(const TTarget& target, std::ostream* os) { *os << target.Name; }

class TFuzzReplay : public ::testing::TestWithParam<TTarget> {};

TEST_P(TFuzzReplay, EveryKeptInput) {
  const TTarget& target = GetParam();
  const std::string folder = test::SourceDir() + "/" + target.Folder;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no folder of inputs " << folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = test::ReadFileBytes(entry.path());
    EXPECT_NO_THROW(target.Entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ++files;
  }
  EXPECT_GT(files, 0) << "no seeds or findings in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, TFuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TTarget>& info) { return std::string(info.param.Name); });

// A folder of kept inputs that no target reads would never be replayed.
TEST(TFuzzReplay, EveryFolderOfInputsHasATarget) {
  std::set<std::string> known;
  for (const TTarget& t : kTargets) known.insert(t.Folder);
  const std::filesystem::path tests = std::filesystem::path(test::SourceDir()) / "tests";
  for (const auto& folder : std::filesystem::directory_iterator(tests)) {
    const std::filesystem::path fuzz = folder.path() / "data" / "fuzz";
    if (!std::filesystem::is_directory(fuzz)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz)) {
      const std::string rel = std::filesystem::relative(entry.path(), test::SourceDir()).string();
      EXPECT_TRUE(entry.is_directory() && known.count(rel)) << rel << " is not the folder of a fuzz target";
    }
  }
}

}  // namespace
}  // namespace lds
