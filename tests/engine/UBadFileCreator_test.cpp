#include "engine/UBadFileCreator.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <cstring>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "SmallDisk.h"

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

namespace {

// Fills a disk: a file that takes every byte it has left.
void Fill(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().filename() != "filler") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A file that cannot hold its rows (a full disk, at its first row or after many) is removed and the
// rows, every one, go to the next place: the destination's folder; where none holds them, nothing is
// named and the failure says why for each file tried. No empty file is left anywhere.
TEST(TBadFileCreator, AFileThatCannotHoldItsRowsGoesAndTheRowsGoToTheNextPlace) {
  struct Case {
    const char* name;
    size_t documentsRoom;  // the Documents folder's disk: 0 full from the start
    bool destinationFull;  // the destination's folder on a full disk too
    int rows;
  } cases[] = {
      {"the Documents folder full, a few rows", 0, false, 20},
      {"the Documents folder fills after many rows", 64 * 1024, false, 4000},
      {"the destination's folder full too", 0, true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEngineFixture env;
    TSmallDisk documents(env.Path("Documents"), c.documentsRoom ? c.documentsRoom : 64 * 1024);
    ASSERT_TRUE(documents.Mounted) << "a full disk is a tmpfs, which the tests mount as root";
    if (!c.documentsRoom) Fill(documents.Folder);
    std::filesystem::create_directories(env.Path("out"));
    std::optional<TSmallDisk> out;
    if (c.destinationFull) {
      out.emplace(env.Path("out"), 64 * 1024);
      ASSERT_TRUE(out->Mounted);
      Fill(out->Folder);
    }
    TMemoryTable table;
    table.Columns = {"id", "text"};
    for (int i = 1; i <= c.rows; ++i)
      table.Rows.push_back({std::to_string(i), "a refused record " + std::to_string(i)});
    MemoryTables()["orders"] = table;
    TMemoryDataReader reader;
    reader.TableName = "orders";
    reader.BadFolder = env.Path("none");  // a file: no folder can be made there
    WriteFile(env.Path("none"), "a file where the folder should be");
    reader.Open();
    TBadFileCreator bad;
    bad.SetReader(&reader);
    bad.FallbackFolder = env.Path("out");
    bad.StartCreate();
    for (int i = 1; i <= c.rows; ++i) {
      reader.GotoIndex(i);
      bad.WriteRecord();
    }
    bad.Close();
    EXPECT_EQ(FilesIn(documents.Folder), std::vector<std::string>{}) << "a file the rows were not in stayed";
    if (c.destinationFull) {
      EXPECT_FALSE(bad.Written);
      const std::string lost = std::strerror(ENOSPC);
      EXPECT_EQ(bad.Failure, "Can not write file \"" + documents.Folder + "/Lodestrand/orders_bad.csv\": " + lost +
                                 "; Can not write file \"" + env.Path("out/orders_bad.csv") + "\": " + lost);
      EXPECT_EQ(FilesIn(env.Path("out")), std::vector<std::string>{});
      continue;
    }
    ASSERT_TRUE(bad.Written) << bad.Failure;
    EXPECT_EQ(bad.Failure, "");
    EXPECT_EQ(bad.BadFileName, env.Path("out/orders_bad.csv"));
    std::string expected = "\xEF\xBB\xBF";
    for (const auto& row : table.Rows) expected += "\"" + row[0] + "\",\"" + row[1] + "\"\r\n";
    EXPECT_TRUE(ReadFile(bad.BadFileName) == expected) << "the file does not hold every row";
    EXPECT_EQ(FilesIn(env.Path("out")), std::vector<std::string>{"orders_bad.csv"});
  }
}

namespace {

// Writes rows 1 to `rows` of "orders" as rejected rows into `folder` and ends the item.
TBadFileCreator& RejectRows(TBadFileCreator& bad, TMemoryDataReader& reader, const std::string& folder, int rows,
                            bool close = true) {
  TMemoryTable table;
  table.Columns = {"id", "text"};
  for (int i = 1; i <= std::max(rows, 1); ++i)
    table.Rows.push_back({std::to_string(i), "refused " + std::to_string(i)});
  MemoryTables()["orders"] = table;
  reader.TableName = "orders";
  reader.BadFolder = folder;
  reader.Open();
  bad.SetReader(&reader);
  bad.StartCreate();
  for (int i = 1; i <= rows; ++i) {
    reader.GotoIndex(i);
    bad.WriteRecord();
  }
  if (close) bad.Close();
  return bad;
}

std::string RowsText(int from, int to) {
  std::string text = "\xEF\xBB\xBF";
  for (int i = from; i <= to; ++i) text += "\"" + std::to_string(i) + "\",\"refused " + std::to_string(i) + "\"\r\n";
  return text;
}

}  // namespace

// A run killed while it writes its rejected rows leaves them under their name, as many as were
// written, and never an empty named file; the next run keeps them and writes its own beside them.
TEST(TBadFileCreator, ARunKilledWhileItWritesLeavesItsRowsNamedAndTheNextRunKeepsThem) {
  for (const int rows : {0, 1, 3000}) {
    SCOPED_TRACE(std::to_string(rows) + " rows written before the kill");
    TEngineFixture env;
    const std::string folder = env.Path("bad");
    pid_t pid = ::fork();
    if (pid == 0) {
      TBadFileCreator bad;
      TMemoryDataReader reader;
      RejectRows(bad, reader, folder, rows, false);
      ::kill(::getpid(), SIGKILL);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::filesystem::create_directories(folder);
    EXPECT_EQ(FilesIn(folder), rows ? std::vector<std::string>{"orders_bad.csv"} : std::vector<std::string>{});
    if (rows) {
      EXPECT_TRUE(ReadFile(folder + "/orders_bad.csv") == RowsText(1, rows)) << "the rows written are not whole";
    }
    TBadFileCreator next;
    TMemoryDataReader reader;
    RejectRows(next, reader, folder, 2);
    ASSERT_TRUE(next.Written) << next.Failure;
    EXPECT_EQ(next.BadFileName, folder + (rows ? "/orders_bad_2.csv" : "/orders_bad.csv"));
    EXPECT_EQ(ReadFile(next.BadFileName), RowsText(1, 2));
    if (rows) {
      EXPECT_TRUE(ReadFile(folder + "/orders_bad.csv") == RowsText(1, rows));
    }
  }
}

// A link planted at the rejected-rows file's name is never followed: the file it names stays byte for
// byte, and the rows take the next free name.
TEST(TBadFileCreator, ALinkPlantedAtItsNameIsNotFollowed) {
  TEngineFixture env;
  const std::string folder = env.Path("bad"), precious = env.Path("precious.txt");
  std::filesystem::create_directories(folder);
  WriteFile(precious, std::string(3893, 'p'));
  std::filesystem::create_symlink(precious, folder + "/orders_bad.csv");
  std::filesystem::create_symlink(env.Path("nothing"), folder + "/orders_bad_2.csv");
  TBadFileCreator bad;
  TMemoryDataReader reader;
  RejectRows(bad, reader, folder, 2);
  ASSERT_TRUE(bad.Written) << bad.Failure;
  EXPECT_EQ(bad.BadFileName, folder + "/orders_bad_3.csv");
  EXPECT_EQ(ReadFile(bad.BadFileName), RowsText(1, 2));
  EXPECT_EQ(ReadFile(precious), std::string(3893, 'p'));
  EXPECT_FALSE(std::filesystem::exists(env.Path("nothing")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/orders_bad.csv"));
}

// A write into the Documents folder's file that fails once, though what it wrote reached the file
// when tried again (a passing error): the rows go on in the destination's folder, each row once.
TEST(TBadFileCreator, ARowWhoseFileFailedOnceAfterItReachedItIsWrittenOnce) {
  TEngineFixture env;
  TMemoryTable table;
  table.Columns = {"id", "text"};
  for (int i = 1; i <= 3; ++i) table.Rows.push_back({std::to_string(i), "refused " + std::to_string(i)});
  MemoryTables()["orders"] = table;
  TMemoryDataReader reader;
  reader.TableName = "orders";
  reader.BadFolder = env.Path("none");  // a file: no folder can be made there
  WriteFile(env.Path("none"), "a file where the folder should be");
  reader.Open();
  std::filesystem::create_directories(env.Path("out"));
  static bool failed;
  failed = false;
  TextWriteFailSeam = [](std::string_view bytes) {
    return bytes.find("refused 1") != std::string_view::npos && !std::exchange(failed, true) ? EIO : 0;
  };
  TBadFileCreator bad;
  bad.SetReader(&reader);
  bad.FallbackFolder = env.Path("out");
  bad.StartCreate();
  for (int i = 1; i <= 3; ++i) {
    reader.GotoIndex(i);
    bad.WriteRecord();
  }
  bad.Close();
  TextWriteFailSeam = nullptr;
  EXPECT_TRUE(failed);
  ASSERT_TRUE(bad.Written) << bad.Failure;
  EXPECT_EQ(bad.BadFileName, env.Path("out/orders_bad.csv"));
  EXPECT_TRUE(ReadFile(bad.BadFileName) == RowsText(1, 3)) << ReadFile(bad.BadFileName);
  EXPECT_EQ(FilesIn(env.Path("Documents")), std::vector<std::string>{}) << "a file the rows were not in stayed";
}
