#include "engine/UBadFileCreator.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

namespace {

TMemoryTable Rejecting() {
  TMemoryTable t;
  t.Columns = {"id", "text"};
  t.Rows = {{"1", "ok"}, {"2", "!set say \"hi\", \r\nbye"}, {"3", "ok"}};
  return t;
}

}  // namespace

TEST(TBadFileCreator, CreatedAtTheFirstRejectedRecordWithRawValues) {
  TEngineFixture env;
  MemoryTables()["orders"] = Rejecting();
  auto session = NewOneItemSession("orders", env.Path("out.csv"), "Bad");
  RunSession(*session);
  EXPECT_EQ(ReadFile(env.Path("orders_bad.csv")), "\"2\",\"!set say \"\"hi\"\",  bye\"\r\n");
  EXPECT_EQ(ReadFile(env.Path("out.csv")), "\"1\",\"ok\"\r\n\"3\",\"ok\"\r\n");
}

TEST(TBadFileCreator, SourceNamesWithDateMarkersAreKeptAsTheyAre) {
  TEngineFixture env;
  for (const char* name : {"log#dd#", "#yyyy#"}) {
    MemoryTables()[name] = Rejecting();
    auto session = NewOneItemSession(name, env.Path("out.csv"), "Bad");
    std::vector<std::string> lines = RunSession(*session);
    std::string bad = env.Path(std::string(name) + "_bad.csv");
    EXPECT_EQ(ReadFile(bad), "\"2\",\"!set say \"\"hi\"\",  bye\"\r\n") << name;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "On record index 2, Please see the Bad File: " + bad + "."),
              lines.end())
        << name;
    // No file of another name was taken for it.
    std::filesystem::remove(bad);
    for (const auto& e : std::filesystem::directory_iterator(env.Folder)) {
      std::string f = e.path().filename().string();
      EXPECT_TRUE(f == "out.csv" || f == "out.csv.bak") << f;
    }
  }
}

// The file of an earlier run stays as it was: a run that rejects nothing leaves it, and each run that
// rejects writes a file of its own beside it (the first free numbered name), which its note names.
TEST(TBadFileCreator, AnEarlierRunsFileStaysAndEachRunThatRejectsGetsItsOwn) {
  TEngineFixture env;
  MemoryTables()["orders"] = PeopleTable(2);
  WriteFile(env.Path("orders_bad.csv"), "earlier run");
  auto session = NewOneItemSession("orders", env.Path("out.csv"), "Bad");
  RunSession(*session);
  EXPECT_EQ(ReadFile(env.Path("orders_bad.csv")), "earlier run");
  EXPECT_FALSE(FileExists(env.Path("orders_bad_2.csv")));

  MemoryTables()["orders"] = Rejecting();
  for (const char* name : {"orders_bad_2.csv", "orders_bad_3.csv"}) {
    std::vector<std::string> lines = RunSession(*session);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "On record index 2, Please see the Bad File: " + env.Path(name) + "."),
        lines.end())
        << name;
    EXPECT_EQ(ReadFile(env.Path(name)), "\"2\",\"!set say \"\"hi\"\",  bye\"\r\n") << name;
  }
  EXPECT_EQ(ReadFile(env.Path("orders_bad.csv")), "earlier run");
  EXPECT_FALSE(FileExists(env.Path("orders_bad_2.csv.bak")));
}

TEST(TBadFileCreator, OneFilePerItemEachOnlyWhenItRejected) {
  TEngineFixture env;
  MemoryTables()["a"] = Rejecting();
  MemoryTables()["b"] = PeopleTable(1);
  MemoryTables()["c"] = Rejecting();
  auto session = SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionSetToBad"));
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*session->SourceSetOptions);
  auto& choice = dynamic_cast<TMemorySetChoiceOptions&>(*set.ChoiceOptions);
  for (const char* n : {"a", "b", "c"}) choice.Items.Add(n);
  FileDest(*session).DestFileOptions->DestFile = env.Path("all.csv");
  TxtOptions(*session).QuotedNumber = true;
  session->MiscOptions->ErrorsToAllow = 50;
  RunSession(*session);
  EXPECT_TRUE(FileExists(env.Path("a_bad.csv")));
  EXPECT_FALSE(FileExists(env.Path("b_bad.csv")));
  EXPECT_TRUE(FileExists(env.Path("c_bad.csv")));
}

TEST(TBadFileCreator, FallsBackToTheDocumentsFolderAndWritesAHeaderForReadersWithOne) {
  TEngineFixture env;
  MemoryTables()["orders"] = Rejecting();
  TMemoryDataReader reader;
  reader.TableName = "orders";
  reader.BadFolder = env.Path("plain");
  reader.FHasHeader = true;
  WriteFile(env.Path("plain"), "a file where the folder should be");
  reader.Open();
  reader.GotoIndex(2);
  TBadFileCreator bad;
  bad.SetReader(&reader);
  bad.StartCreate();
  bad.WriteRecord();
  bad.Close();
  std::string fallback = env.Path("Documents/Lodestrand/orders_bad.csv");
  EXPECT_EQ(bad.BadFileName, fallback);
  // Without a destination's encoding: UTF-8 with a byte-order mark.
  EXPECT_EQ(ReadFile(fallback), "\xEF\xBB\xBF\"id\",\"text\"\r\n\"2\",\"!set say \"\"hi\"\",  bye\"\r\n");
}
