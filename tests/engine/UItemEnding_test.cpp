// How items end and what that does to their files: the fate of a file by its items' endings, the
// run's counts and words from a list of endings, and runs over memory tables that end by the error
// limit or Stop over a previous file and its backup, or none.
#include "engine/UItemEnding.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "EngineTestSupport.h"
#include "engine/USessionExecutor.h"

using namespace lds;
using namespace lds::test;

namespace {

// Builds an ending by hand. The two counts stand on either side of the place: records that were
// written come before it, rejected ones after it. Left out, the last two arguments mean no
// rejected record and a file of the item's own.
TItemEnding Ending(const std::string& name, TItemEnd end, long long records, TFilePlace place, long long rejected = 0,
                   bool shared = false) {
  TItemEnding e;
  e.Name = name;
  e.End = end;
  e.Records = records;
  e.Place = place;
  e.Rejected = rejected;
  e.SharedFile = shared;
  return e;
}

}  // namespace

TEST(TItemEnding, OnlyAnItemReadWholeReplacesAPreviousFile) {
  // Only ReadWhole replaces. Signal and UnheldField discard, and the other ends listed keep the
  // previous file. The loop below walks just these entries, so a new kind of end is tested only
  // once it is added here.
  const std::map<TItemEnd, TFileFate> fates = {
      {TItemEnd::ReadWhole, TFileFate::Replace},          {TItemEnd::ErrorLimit, TFileFate::KeepPrevious},
      {TItemEnd::Stopped, TFileFate::KeepPrevious},       {TItemEnd::Signal, TFileFate::Discard},
      {TItemEnd::ReadFailed, TFileFate::KeepPrevious},    {TItemEnd::WriteFailed, TFileFate::KeepPrevious},
      {TItemEnd::NothingChosen, TFileFate::KeepPrevious}, {TItemEnd::FileRefused, TFileFate::KeepPrevious},
      {TItemEnd::NoneWritten, TFileFate::KeepPrevious},   {TItemEnd::UnheldField, TFileFate::Discard},
  };
  for (const auto& [end, fate] : fates) EXPECT_EQ(FileFate(end), fate) << static_cast<int>(end);
  // Read whole with every record refused wrote nothing: no export of the item. An empty collection
  // read whole is one.
  const struct {
    // The end the read loop came to, before the written and refused counts are looked at. Only
    // ReadWhole with nothing written and at least one refusal changes, to NoneWritten; an error
    // limit with 0 written and 51 refused stays ErrorLimit.
    TItemEnd loop;
    long long written, refused;
    TItemEnd end;
  } writes[] = {
      {TItemEnd::ReadWhole, 0, 3, TItemEnd::NoneWritten}, {TItemEnd::ReadWhole, 0, 0, TItemEnd::ReadWhole},
      {TItemEnd::ReadWhole, 1, 3, TItemEnd::ReadWhole},   {TItemEnd::ErrorLimit, 0, 51, TItemEnd::ErrorLimit},
      {TItemEnd::Stopped, 0, 2, TItemEnd::Stopped},
  };
  for (const auto& w : writes)
    EXPECT_EQ(EndOfWrites(w.loop, w.written, w.refused), w.end) << w.written << " written, " << w.refused;
  // A set's file: the worst of its items.
  auto of = [](std::vector<TItemEnd> ends) {
    // Everything except the end is the same in each of these endings, so the differences between
    // the results below come from the ends alone.
    std::vector<TItemEnding> endings;
    for (TItemEnd end : ends) endings.push_back(Ending("c", end, 1, TFilePlace::Pending, 0, true));
    return FileFate(endings);
  };
  // With no items there is no ending to hold the file back, so the fate is Replace.
  EXPECT_EQ(of({}), TFileFate::Replace);
  EXPECT_EQ(of({TItemEnd::ReadWhole, TItemEnd::ReadWhole}), TFileFate::Replace);
  // The fates rank from Replace through KeepPrevious to Discard, and the position in the list does
  // not matter: one ErrorLimit between two whole items is enough to keep the previous file, and a
  // Signal next to an ErrorLimit discards.
  EXPECT_EQ(of({TItemEnd::ReadWhole, TItemEnd::ErrorLimit, TItemEnd::ReadWhole}), TFileFate::KeepPrevious);
  EXPECT_EQ(of({TItemEnd::NothingChosen, TItemEnd::ReadWhole}), TFileFate::KeepPrevious);
  EXPECT_EQ(of({TItemEnd::ErrorLimit, TItemEnd::Signal}), TFileFate::Discard);
  EXPECT_EQ(of({TItemEnd::ReadWhole, TItemEnd::NoneWritten}), TFileFate::KeepPrevious);
  EXPECT_EQ(of({TItemEnd::ErrorLimit, TItemEnd::UnheldField, TItemEnd::ReadWhole}), TFileFate::Discard);
}

// The summary, the per-item words and the exit status from hand-made lists of endings.
TEST(TItemEnding, EveryCountAndWordFollowsFromTheEndings) {
  struct Case {
    const char* name;
    std::vector<TItemEnding> endings;
    // How many items the run was given, which can be more than the endings when some were never
    // begun. "Total" comes from this number and "Converted" from the length of the list: 3 items
    // with 2 endings give "Total 3" and "Converted 2".
    int itemCount;
    // Path of a set's file that could not be finished, or empty. When it is given and no
    // collection is to blame, the summary names the file and leaves out the "Failed (partly)"
    // line, which otherwise appears even with a count of 0.
    std::string failedFile;
    // The summary in its exact order. The "Failed" line appears only when an item failed outright,
    // and the names follow the counts in the order of the endings.
    std::vector<std::string> lines;
    // One word per ending. "Success" takes more than ReadWhole: item c of the third case was read
    // whole but had one record rejected, and items whose file was kept or never made are "Partly"
    // too. "Failed" is the read failure without any record.
    std::vector<std::string> words;
    // Counts just the records in files that were put in place. The third case gives 218 + 0 + 2 =
    // 220, while the set whose previous file was kept gives 0 although 1000 records were written
    // for each item.
    long long records;
    bool succeeded;
  } cases[] = {
      {"every item whole",
       {Ending("a", TItemEnd::ReadWhole, 3, TFilePlace::Whole), Ending("b", TItemEnd::ReadWhole, 0, TFilePlace::Whole)},
       2,
       "",
       {"Total 2 collections", "Converted 2 collections", "Succeeded 2 collections", "Failed (partly) 0 collections"},
       {"Success", "Success"},
       3,
       true},
      {"a collection listed twice counts twice",
       {Ending("a", TItemEnd::ReadWhole, 3, TFilePlace::Whole),
        Ending("a", TItemEnd::ErrorLimit, 5, TFilePlace::KeptPrevious, 51)},
       2,
       "",
       {"Total 2 collections", "Converted 2 collections", "Succeeded 1 collection", "Failed (partly) 1 collection",
        "Failed (partly) collections:", "a"},
       {"Success", "Partly"},
       3,
       false},
      {"the error limit in a new file, a read failure before any record",
       {Ending("a", TItemEnd::ErrorLimit, 218, TFilePlace::PartInPlace, 51),
        Ending("b", TItemEnd::ReadFailed, 0, TFilePlace::NoFile),
        Ending("c", TItemEnd::ReadWhole, 2, TFilePlace::Whole, 1)},
       3,
       "",
       {"Total 3 collections", "Converted 3 collections", "Succeeded 0 collections", "Failed 1 collection",
        "Failed (partly) 2 collections", "Failed collections:", "b", "Failed (partly) collections:", "a", "c"},
       {"Partly", "Failed", "Partly"},
       220,
       false},
      {"a set's file kept as it was: nothing of it counts, only the item not read whole is blamed",
       {Ending("a", TItemEnd::ReadWhole, 1000, TFilePlace::KeptPrevious, 0, true),
        Ending("b", TItemEnd::ErrorLimit, 1000, TFilePlace::KeptPrevious, 51, true)},
       3,
       "",
       {"Total 3 collections", "Converted 2 collections", "Succeeded 0 collections", "Failed (partly) 1 collection",
        "Failed (partly) collections:", "b"},
       {"Partly", "Partly"},
       0,
       false},
      {"a set's file that failed to end is named, not its collections",
       {Ending("a", TItemEnd::ReadWhole, 10, TFilePlace::NoFile, 0, true),
        Ending("b", TItemEnd::ReadWhole, 10, TFilePlace::NoFile, 0, true)},
       2,
       "/data/all.csv",
       {"Total 2 collections", "Converted 2 collections", "Succeeded 0 collections", "Failed file:", "/data/all.csv"},
       {"Partly", "Partly"},
       0,
       false},
      {"stopped: an item left unbegun fails the run",
       {Ending("a", TItemEnd::ReadWhole, 4, TFilePlace::Whole),
        Ending("b", TItemEnd::Stopped, 2, TFilePlace::PartInPlace)},
       3,
       "",
       {"Total 3 collections", "Converted 2 collections", "Succeeded 1 collection", "Failed (partly) 1 collection",
        "Failed (partly) collections:", "b"},
       {"Success", "Partly"},
       6,
       false},
      {"nothing chosen held: a file of nulls",
       {Ending("a", TItemEnd::NothingChosen, 7, TFilePlace::KeptPrevious)},
       1,
       "",
       {"Total 1 collection", "Converted 1 collection", "Succeeded 0 collections", "Failed (partly) 1 collection",
        "Failed (partly) collections:", "a"},
       {"Partly"},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRunSummary summary = Summarize(c.endings, c.itemCount);
    // The noun is passed in the plural, and the summary itself makes the singular for a count of
    // one, as in "Total 1 collection".
    EXPECT_EQ(SummaryLines(summary, "collections", c.failedFile), c.lines);
    EXPECT_EQ(summary.Records, c.records);
    std::vector<std::string> words;
    for (const TItemEnding& e : c.endings) words.push_back(StatusWord(e));
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(RunSucceeded(c.endings, c.itemCount), c.succeeded);
  }
}

namespace {

// A memory table the refusing writer takes: `good` records, then `refused` whose name it refuses.
TMemoryTable RefusedAfter(int good, int refused) {
  // RefusedAfter(3, 10) gives 13 rows: rows 0 to 2 keep their names and pass, rows 3 to 12 get
  // "!set3" to "!set12". The good rows come first, so what reaches the file before the limit is
  // known exactly.
  TMemoryTable t = PeopleTable(good + refused);
  for (int i = good; i < good + refused; ++i) t.Rows[static_cast<size_t>(i)][1] = "!set" + std::to_string(i);
  return t;
}

// Calls the hook on every record's progress, as the window's Stop button is clicked between records.
struct THookOutputer : TLinesOutputer {
  std::function<void()> Hook;
  void OnProgress(TConvertStatus&) override {
    // Calling an empty std::function throws, so the hook is tested first and may be left unset.
    if (Hook) Hook();
  }
};

}  // namespace

// Each ending of an item over a previous file and its backup, or none; a file of its own and a set's
// file. Only an item read whole puts its file in the previous one's place; otherwise the previous file
// and its backup stay byte for byte, and where there was none the records that reached the file are
// put in place and said.
TEST(TItemEnding, OnlyAnItemReadWholeReplacesThePreviousFileOnEveryRoad) {
  enum TWay { Whole, ErrorLimit, Stop };
  // Indexed by TWay, so the texts must stay in the order of the enum.
  const char* kWays[] = {"read whole", "the error limit", "Stop"};
  // Two kinds of file, three ways to end and a previous file or none make twelve runs, each with
  // its own fixture, session and executor.
  for (bool shared : {false, true})
    for (TWay way : {Whole, ErrorLimit, Stop})
      for (bool previous : {true, false}) {
        SCOPED_TRACE(std::string(shared ? "a set's file, " : "a file of its own, ") + kWays[way] +
                     (previous ? ", over a previous file" : ", no previous file"));
        TEngineFixture env;
        MemoryTables()["a"] = PeopleTable(2);
        // The item b carries the ending under test, while a, with its two records, is always read
        // whole. In the runs with a file of its own, a is not converted at all.
        MemoryTables()["b"] = way == ErrorLimit ? RefusedAfter(3, 10) : PeopleTable(6);
        const std::string out = env.Path(shared ? "all.csv" : "out.csv");
        const std::string before = "the previous file\n", backup = "the last good backup\n";
        // The file and its backup get different texts, so the checks can tell a backup left alone
        // from one overwritten with the previous file.
        if (previous) {
          WriteFile(out, before);
          WriteFile(out + ".bak", backup);
        }
        std::unique_ptr<TConvertSession> session;
        if (shared) {
          session = SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionSetToBad"));
          // The casts are to references, so a session of another type throws std::bad_cast here
          // instead of going on with a null pointer.
          auto& set = dynamic_cast<TNItemSourceSetOptions&>(*session->SourceSetOptions);
          auto& choice = dynamic_cast<TMemorySetChoiceOptions&>(*set.ChoiceOptions);
          // The order matters: the checks below take the first ending for a and the last one for
          // b.
          choice.Items.Add("a");
          choice.Items.Add("b");
          set.SourceOptions->SetSourceName("a");
          FileDest(*session).DestFileOptions->DestFile = out;
          FileDest(*session).DestFileOptions->Encoding = "UTF-8";
          TxtOptions(*session).Delimiter = ",";
          TxtOptions(*session).QuotedBy = "None";
        } else {
          session = NewOneItemSession("b", out, "Bad");
          TxtOptions(*session).QuotedBy = "None";
        }
        TxtOptions(*session).Header = true;
        // The ten refused records of b are well over this limit, and its three good ones come
        // before the first refusal, so exactly three are written.
        session->MiscOptions->ErrorsToAllow = 2;
        TConvertSessionExecutor ex;
        THookOutputer lines;
        // Counts the progress calls of b only, since the test of the name comes before the
        // increment. In a set, the two records of a therefore do not bring the Stop forward, and b
        // ends with two records written.
        int records = 0;
        lines.Hook = [&] {
          // Stop after the second record of the item b, as a person clicks it.
          if (way == Stop && ex.Converter->Item->SourceOptions->GetSourceDesc() == "b" && ++records == 2) ex.Stop();
        };
        ex.SetOutputer(&lines);
        ex.SetSession(session.get());
        // Execute returns true for the error limit and for Stop as well. Whether the run succeeded
        // is asked of RunSucceeded afterwards.
        ASSERT_TRUE(ex.Execute());
        const std::string a = shared ? "1,n1\r\n2,n2\r\n" : "";
        // PrintToString puts each line in quotes and escapes the quotes inside it, which is why
        // the texts searched for below contain backslashes before their quotes. The const
        // reference keeps the temporary string alive to the end of the iteration.
        const std::string& said = ::testing::PrintToString(lines.Lines);
        ASSERT_FALSE(ex.Endings.empty());
        const TItemEnding& b = ex.Endings.back();
        EXPECT_EQ(b.End, way == Whole        ? TItemEnd::ReadWhole
                         : way == ErrorLimit ? TItemEnd::ErrorLimit
                                             : TItemEnd::Stopped);
        if (way == Whole) {
          // A set's file has one header for all its items, and the rows of a stand before those of
          // b.
          EXPECT_EQ(ReadFile(out), "id,name\r\n" + a + "1,n1\r\n2,n2\r\n3,n3\r\n4,n4\r\n5,n5\r\n6,n6\r\n");
          if (previous) {
            // The previous file has become the backup, so the older backup text is gone.
            EXPECT_EQ(ReadFile(out + ".bak"), before);
          }
          EXPECT_TRUE(ex.RunSucceeded());
          // The checks from here on are for the two endings that leave b incomplete.
          continue;
        }
        EXPECT_FALSE(ex.RunSucceeded());
        const std::string part = way == ErrorLimit ? "1,n1\r\n2,n2\r\n3,n3\r\n" : "1,n1\r\n2,n2\r\n";
        // The records that reached the new file, counting the two of a in a set: 2 + 3 = 5 at the
        // error limit and 2 + 2 = 4 after Stop.
        const long long count = (shared ? 2 : 0) + (way == ErrorLimit ? 3 : 2);
        if (previous) {
          EXPECT_EQ(ReadFile(out), before);
          EXPECT_EQ(ReadFile(out + ".bak"), backup);
          EXPECT_EQ(b.Place, TFilePlace::KeptPrevious);
          // The total is 0 although records were written, because the file they went to did not
          // take the previous one's place. The message checked next still tells how many there
          // were.
          EXPECT_NE(std::find(lines.Lines.begin(), lines.Lines.end(), "Total Convert Records: 0"), lines.Lines.end())
              << said;
          EXPECT_NE(
              said.find("the previous file \\\"" + out + "\\\" was left as it was, and its \\\".bak\\\" too: the " +
                        std::to_string(count) + " records"),
              std::string::npos)
              << said;
        } else {
          // With nothing to protect, the incomplete file is put in place, and its records count in
          // the total.
          EXPECT_EQ(ReadFile(out), "id,name\r\n" + a + part);
          EXPECT_FALSE(FileExists(out + ".bak"));
          EXPECT_EQ(b.Place, TFilePlace::PartInPlace);
          EXPECT_NE(
              std::find(lines.Lines.begin(), lines.Lines.end(), "Total Convert Records: " + std::to_string(count)),
              lines.Lines.end())
              << said;
          EXPECT_NE(said.find("the file \\\"" + out + "\\\" holds"), std::string::npos) << said;
        }
        // The set's first collection is counted as whole and never blamed; the stopped one is.
        if (shared) {
          EXPECT_EQ(ex.Endings.front().End, TItemEnd::ReadWhole);
          // Matches a line that is just the name b, as in the summary's list of failed
          // collections. A quoted b inside a longer line would print with backslashes and not
          // match.
          EXPECT_NE(said.find("\"b\""), std::string::npos) << said;
        }
      }
}
