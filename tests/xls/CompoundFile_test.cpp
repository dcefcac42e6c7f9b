// Compound files: olefile judges what we write; damaged files fail with errors that say what is wrong.
#include "xls/CompoundFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "XlsFuzzEntries.h"
#include "XlsTestSupport.h"

namespace lds {
namespace {

// Steps a linear congruential generator and keeps the top byte of each state, with 32-bit unsigned
// arithmetic that wraps. The same n and seed give the same bytes on each call, so expected data
// can be rebuilt instead of stored. Callers pass a different seed per stream, so that mixed-up
// streams show as a mismatch.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = char(x >> 24);
  }
  return s;
}

struct TStreamSpec {
  std::string Path;  // parts joined by "/"
  std::string Data;
};

TCompoundFile MakeFile(const std::vector<TStreamSpec>& streams) {
  TCompoundFile f;
  for (const auto& s : streams) {
    // The walk starts again at the root for each stream, since every Path is absolute.
    TCompoundEntry* dir = &f.Root();
    std::string path = s.Path;
    // Each part before a slash becomes a storage and the rest names the stream:
    // "_VBA_PROJECT_CUR/VBA/dir" makes two nested storages, then the stream "dir". Two specs may
    // share a leading part, so this relies on CreateStorage giving back the storage that already
    // has that name.
    for (size_t slash; (slash = path.find('/')) != std::string::npos; path = path.substr(slash + 1))
      dir = dir->CreateStorage(path.substr(0, slash));
    dir->CreateStream(path)->Data = s.Data;
  }
  return f;
}

// olefile reads the file and finds exactly these streams with these bytes.
void ExpectOlefileSees(const std::string& file, const std::vector<TStreamSpec>& streams) {
  // One line per stream: its path, a tab, and the name of a side file with the expected bytes. The
  // bytes go into side files because binary data could contain tabs and line ends. Stream paths
  // must therefore contain neither.
  std::string manifest;
  for (size_t i = 0; i < streams.size(); ++i) {
    auto data = test::TempPath("stream" + std::to_string(i) + ".bin");
    test::WriteFileBytes(data, streams[i].Data);
    manifest += streams[i].Path + "\t" + data.string() + "\n";
  }
  auto m = test::TempPath("manifest.txt");
  test::WriteFileBytes(m, manifest);
  std::string out;
  // The script's output is attached to the failure, so a mismatch shows what the script printed
  // and not just an exit code.
  EXPECT_EQ(test::RunPython({test::SourceDir() + "/tests/xls/ole_judge.py", "expect", file, m.string()}, out), 0)
      << out;
  EXPECT_EQ(out, "ok\n");
}

// Equal child counts, plus finding every child of a in b, rule out extra entries on either side.
// The CLSID, type and data of the two starting nodes are not compared, only those of their
// descendants, so callers check the root's CLSID themselves.
void ExpectSameTree(const TCompoundEntry& a, const TCompoundEntry& b) {
  ASSERT_EQ(a.Children.size(), b.Children.size()) << a.Name;
  for (const auto& c : a.Children) {
    // Children are matched by name, not by position, so the order in which the reader lists them
    // doesn't matter.
    TCompoundEntry* d = b.Find(c->Name);
    // In a void helper a failed ASSERT leaves only this call. The callers up the recursion go on
    // with their remaining children.
    ASSERT_NE(d, nullptr) << c->Name;
    EXPECT_EQ(c->Type, d->Type) << c->Name;
    EXPECT_EQ(c->CLSID, d->CLSID) << c->Name;
    EXPECT_EQ(c->Data, d->Data) << c->Name;
    ExpectSameTree(*c, *d);
  }
}

// Sizes on both sides of the mini stream cutoff, an empty stream, a storage, names that sort by length.
TEST(TCompoundFile, OlefileReadsWhatWeWrite) {
  // 4095 bytes stay in the mini stream, while 4096 reach the cutoff and use regular sectors. 64
  // bytes fill one mini sector exactly and 65 need a second. The literal "\x05" is split before
  // "Document" because D is a hex digit and would be read as part of the escape.
  std::vector<TStreamSpec> streams = {
      {"Workbook", Pattern(10000, 1)},
      {"\x05SummaryInformation", Pattern(4095, 2)},
      {"\x05"
       "DocumentSummaryInformation",
       Pattern(4096, 3)},
      {"Empty", ""},
      {"a", Pattern(1, 4)},
      {"B", Pattern(64, 5)},
      {"ccc", Pattern(65, 6)},
      {"_VBA_PROJECT_CUR/VBA/dir", Pattern(700, 7)},
      {"_VBA_PROJECT_CUR/PROJECT", Pattern(5000, 8)},
      {"Größe", Pattern(513, 9)},
  };
  // Sizes run from 0 to 39 * 97 = 3783, all below the cutoff. The names mix two and three
  // characters, so "s9" must sort before "s10", which plain alphabetical order would reverse.
  for (int i = 0; i < 40; ++i) streams.push_back({"s" + std::to_string(i), Pattern(size_t(i) * 97, 100 + i)});
  TCompoundFile f = MakeFile(streams);
  // The first three CLSID fields are stored little-endian, so the bytes 10 08 02 00 print as
  // 00020810. The last eight bytes print in stored order.
  f.Root().CLSID = {0x10, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  auto path = test::TempPath("written.cfb").string();
  f.SaveToFile(path);
  ExpectOlefileSees(path, streams);
  std::string out;
  test::RunPython({test::SourceDir() + "/tests/xls/ole_judge.py", "clsid", path}, out);
  EXPECT_EQ(out, "00020810-0000-0000-C000-000000000046\n");

  TCompoundFile back;
  back.LoadFromFile(path);
  ExpectSameTree(f.Root(), back.Root());
  EXPECT_EQ(back.Root().CLSID, f.Root().CLSID);
}

// A workbook stream of 20 MB needs more FAT sectors than the header lists, so the DIFAT holds the rest.
TEST(TCompoundFile, LargeStreamUsesDIFAT) {
  // 20 MB is 40960 sectors of 512 bytes. A FAT sector maps 128 of them, so the stream alone needs
  // 320 FAT sectors, against the 109 that the header can list.
  std::vector<TStreamSpec> streams = {{"Workbook", Pattern(20u << 20, 11)},
                                      {"\x05SummaryInformation", Pattern(300, 12)}};
  TCompoundFile f = MakeFile(streams);
  std::string bytes = f.SaveToBytes();
  // Offset 72 of the header holds the number of DIFAT sectors. Without this check the test could
  // pass without ever reaching the DIFAT code.
  uint32_t difatSectors;
  std::memcpy(&difatSectors, bytes.data() + 72, 4);
  EXPECT_GT(difatSectors, 0u);
  auto path = test::TempPath("large.cfb").string();
  test::WriteFileBytes(path, bytes);
  ExpectOlefileSees(path, streams);
  TCompoundFile back;
  back.LoadFromBytes(bytes);
  ExpectSameTree(f.Root(), back.Root());
}

TEST(TCompoundFile, NamesCompareByLengthThenUpperCase) {
  // Length decides first, so "Z" comes before "aa" although it is later in the alphabet. Letters
  // count only between names of equal length, and then without regard to case.
  EXPECT_LT(CompareCompoundNames(u"Z", u"aa"), 0);
  EXPECT_EQ(CompareCompoundNames(u"book", u"BOOK"), 0);
  EXPECT_LT(CompareCompoundNames(u"Abc", u"abd"), 0);
  TCompoundFile f;
  f.Root().CreateStream("Workbook")->Data = "x";
  EXPECT_NE(f.Root().Find("WORKBOOK"), nullptr);
  // Creating a stream whose name differs only in case must not add a second child, because the two
  // names compare as equal.
  f.Root().CreateStream("WORKBOOK")->Data = "y";
  ASSERT_EQ(f.Root().Children.size(), 1u);
  EXPECT_EQ(f.Root().Find("workbook")->Data, "y");
}

TEST(TCompoundFile, RefusesNamesItCannotStore) {
  TCompoundFile f;
  // 32 characters is one over the limit: the name field holds 64 bytes, which is 31 UTF-16 units
  // and a terminating zero. CreateStream accepts the name, and the error comes only when saving.
  f.Root().CreateStream(std::string(32, 'x'));
  EXPECT_EQ(test::ErrorText([&] { f.SaveToBytes(); }),
            "Compound file entry name \"" + std::string(32, 'x') + "\" must have 1 to 31 characters");
}

// A failed write leaves the old file as it was.
TEST(TCompoundFile, FailedWriteKeepsTheOldFile) {
  auto path = test::TempPath("keep.cfb").string();
  test::WriteFileBytes(path, "old");
  TCompoundFile f;
  // The empty name is what makes the save fail.
  f.Root().CreateStream("")->Data = "x";
  EXPECT_THROW(f.SaveToFile(path), ECompoundFileError);
  EXPECT_EQ(test::ReadFileBytes(path), "old");
  // A temporary file left behind by the failed save would show up beside the target.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    EXPECT_EQ(e.path().filename().string().find("keep.cfb.tmp"), std::string::npos) << e.path();
}

// A small valid file whose parts the damage table below overwrites.
std::string SampleFile() {
  // Workbook needs 254 sectors (254 * 512 = 130048). The other two streams take 2 and 4 mini
  // sectors, which gives the 6 named in the damage table. Changing a size here changes the numbers
  // in the expected messages.
  TCompoundFile f =
      MakeFile({{"Workbook", Pattern(130000, 21)}, {"small", Pattern(100, 22)}, {"St/inner", Pattern(200, 23)}});
  return f.SaveToBytes();
}

// memcpy allows any offset, aligned or not. There is no bounds check, so off + 4 must lie within
// b.
uint32_t U32At(const std::string& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
void SetU32(std::string& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
void SetU16(std::string& b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

// Offset of directory entry i (the sample's directory is one sector).
size_t DirEntry(const std::string& b, int i) { return 512 + size_t(U32At(b, 48)) * 512 + size_t(i) * 128; }
// Header offset 76 holds the number of the first FAT sector, and sector n starts at 512 + n * 512.
// Only that one FAT sector is addressed, so the argument must be below 128.
size_t FatEntry(const std::string& b, uint32_t sector) { return 512 + size_t(U32At(b, 76)) * 512 + sector * 4; }

TEST(TCompoundFile, DamagedFilesFailClearly) {
  const std::string good = SampleFile();
  {
    TCompoundFile f;
    // The undamaged sample has to load, or the cases below could fail for reasons unrelated to
    // their damage.
    ASSERT_NO_THROW(f.LoadFromBytes(good));
  }
  // the entry order of the sample: root, then the children in the order they were created
  struct TCase {
    const char* Name;
    std::function<void(std::string&)> Damage;
    std::string Message;
  };
  const std::string p = "Compound file is damaged: ";
  // The 261 sectors are 254 for Workbook, 1 for the mini stream, 1 for the mini FAT, 2 for the
  // directory and 3 for the FAT, whose 3 * 128 slots are the 384 entries. Values are picked to get
  // past earlier checks: 131000 bytes is less than the file holds, so the chain length is what
  // stops it, while 100000000 already fails at the directory entry.
  std::vector<TCase> cases = {
      {"short header", [](std::string& b) { b.resize(300); },
       p + "the file has 300 bytes, less than the 512-byte header"},
      {"bad signature", [](std::string& b) { b[0] = 'X'; }, p + "the header signature is missing"},
      {"byte order", [](std::string& b) { SetU16(b, 28, 0xFEFF); }, p + "the byte order mark is FEFF, expected FFFE"},
      {"sector shift", [](std::string& b) { SetU16(b, 30, 30); },
       p + "version 3 with sector shift 30 (expected version 3 with 9 or version 4 with 12)"},
      {"mini shift", [](std::string& b) { SetU16(b, 32, 7); }, p + "mini sector shift is 7, expected 6"},
      {"cutoff", [](std::string& b) { SetU32(b, 56, 100); }, p + "mini stream cutoff is 100, expected 4096"},
      {"FAT count", [](std::string& b) { SetU32(b, 44, 1000000); },
       p + "the header names 1000000 FAT sectors, but the file holds only 261 sectors"},
      {"FAT sector outside", [](std::string& b) { SetU32(b, 76, 500); },
       p + "the FAT refers to sector 500, outside the file (261 sectors)"},
      {"FAT sector free", [](std::string& b) { SetU32(b, 44, 4); },
       p + "the FAT refers to sector FFFFFFFF, outside the file (261 sectors)"},
      {"DIFAT ends early", [](std::string& b) { SetU32(b, 44, 110); },
       p + "the DIFAT ends after 109 of 110 FAT sectors"},
      {"DIFAT loop",
       [](std::string& b) {
         // 250 is below the 261 sectors, so the count check passes, but it is above 109, so the
         // reader must follow the DIFAT chain.
         SetU32(b, 44, 250);
         SetU32(b, 72, 3);
         SetU32(b, 68, 5);
         std::string s(512, '\xFF');
         // The last four bytes of a DIFAT sector name the next one. Sector 5 names itself here.
         SetU32(s, 508, 5);
         b.replace(512 + 5 * 512, 512, s);
       },
       p + "the DIFAT chain loops back to sector 5"},
      {"directory outside", [](std::string& b) { SetU32(b, 48, 7700); },
       p + "the directory chain refers to sector 7700, which the FAT does not cover (384 entries)"},
      {"directory chain loop",
       [](std::string& b) {
         uint32_t d = U32At(b, 48);
         SetU32(b, FatEntry(b, d), d);
       },
       p + "the directory chain loops back to sector 3"},
      {"stream chain into the directory",
       [](std::string& b) {
         uint32_t start = U32At(b, DirEntry(b, 1) + 116);
         // The first link of Workbook now leads to the directory's first sector. The reader can
         // notice this only by remembering which sectors earlier chains have taken.
         SetU32(b, FatEntry(b, start), U32At(b, 48));
       },
       p + "stream \"Workbook\" runs into sector 3, which belongs to another chain"},
      {"oversize stream", [](std::string& b) { SetU32(b, DirEntry(b, 1) + 120, 131000); },
       p + "stream \"Workbook\" claims 131000 bytes, but its chain holds only 130048"},
      {"stream larger than the file", [](std::string& b) { SetU32(b, DirEntry(b, 1) + 120, 100000000); },
       p + "directory entry 1 claims 100000000 bytes, more than the file holds"},
      {"mini sector outside", [](std::string& b) { SetU32(b, DirEntry(b, 2) + 116, 1000); },
       p + "stream \"small\" refers to mini sector 1000, outside the mini stream (6 mini sectors)"},
      {"directory cycle", [](std::string& b) { SetU32(b, DirEntry(b, 3) + 76, 0); },
       p + "directory entry 0 is reached twice (a cycle in the directory)"},
      {"sibling link outside", [](std::string& b) { SetU32(b, DirEntry(b, 2) + 68, 4000); },
       p + "a directory link names entry 4000, but the directory has 8"},
      {"name length", [](std::string& b) { SetU16(b, DirEntry(b, 1) + 64, 70); },
       p + "directory entry 1 has a name length of 70 bytes"},
      {"entry type", [](std::string& b) { b[DirEntry(b, 1) + 66] = 9; },
       p + "directory entry 1 has the unknown type 9"},
      {"two entries of one name",
       [](std::string& b) {
         size_t e = DirEntry(b, 2);
         const char name[] = "W\0o\0r\0k\0b\0o\0o\0k\0\0\0";
         // Eight UTF-16 letters and the terminating zero make 18 bytes. The length field counts
         // the terminator, so it must be set to 18 as well.
         std::memcpy(b.data() + e, name, 18);
         SetU16(b, e + 64, 18);
       },
       p + "storage \"Root Entry\" holds two entries named \"Workbook\""},
      {"no name", [](std::string& b) { SetU16(b, DirEntry(b, 2) + 64, 0); }, p + "directory entry 2 has no name"},
      {"root type", [](std::string& b) { b[DirEntry(b, 0) + 66] = 1; },
       p + "the first directory entry is not the root storage"},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so no damage carries over to the next.
    std::string b = good;
    c.Damage(b);
    TCompoundFile f;
    EXPECT_EQ(test::ErrorText([&] { f.LoadFromBytes(b); }), c.Message) << c.Name;
  }
}

// 1,000 files with flipped bytes read cleanly or fail with our own error (run under the sanitizers).
TEST(TCompoundFile, ByteFlippedFilesFailCleanly) {
  const std::string good = SampleFile();
  uint32_t x = 2024;
  // The shift drops the low bits, which repeat with short periods in this kind of generator; the
  // lowest would simply alternate. The fixed seed makes a failing round repeatable.
  auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
  for (int n = 0; n < 1000; ++n) {
    std::string b = good;
    int flips = 1 + int(next() % 8);
    for (int k = 0; k < flips; ++k) {
      // mostly the header and directory, where a flip changes structure
      size_t where = next() % 3 == 0 ? next() % b.size() : next() % std::min<size_t>(b.size(), 2048);
      // Flips one bit. About two draws in three land in the first 2048 bytes. The same bit may be
      // hit twice and return to its old value.
      b[where] = char(b[where] ^ (1 << (next() % 8)));
    }
    // There is nothing to assert: an exception that escapes either call fails the test.
    fuzz::ReadCompoundFile(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    fuzz::ReadBIFFStream(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  }
}

// Kept damaged workbooks (data/fuzz/cfb) fail with our own errors only.
TEST(TCompoundFile, ReplaysKeptBadInputs) {
  for (const auto& e : std::filesystem::directory_iterator(LDS_TEST_DATA_DIR "/fuzz/cfb")) {
    if (e.path().extension() != ".xls") continue;
    std::string bytes = test::ReadFileBytes(e.path());
    fuzz::ReadCompoundFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    fuzz::ReadBIFFStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  auto openError = [](const std::string& file) {
    TCompoundFile f;
    return test::ErrorText([&] { f.LoadFromFile(LDS_TEST_DATA_DIR "/fuzz/cfb/" + file); });
  };
  const std::string p = "Compound file is damaged: ";
  // Sector 10 is checked against the sectors left in the cut file, so the message gives the
  // shortened count of 2.
  EXPECT_EQ(openError("truncated_inside_fat.xls"),
            p + "the directory chain refers to sector 10, outside the file (2 sectors)");
  EXPECT_EQ(openError("directory_cycle.xls"), p + "directory entry 0 is reached twice (a cycle in the directory)");
  EXPECT_EQ(openError("fat_chain_loop.xls"), p + "the directory chain loops back to sector 10");
  EXPECT_EQ(openError("bad_sector_shift.xls"),
            p + "version 3 with sector shift 16 (expected version 3 with 9 or version 4 with 12)");
}

}  // namespace
}  // namespace lds
