// Zip archive: written archives judged by python's zipfile and unzip, archives of other producers read.
#include "package/XLSZip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "PackageTestSupport.h"
#include "package/XLSZipBackend.h"

namespace lds {
namespace {

using test::Slurp;

using test::Python;
using test::RunCommand;
using test::TempPath;

// Builds n bytes of cell-like text from a linear congruential generator with a fixed seed, so each
// run gets the same bytes and a shorter text is a prefix of a longer one. The unsigned arithmetic
// wraps by definition. The final resize may cut a cell in the middle of a tag, so the text is not
// meant to be parsed as XML.
std::string PseudoText(size_t n) {
  std::string s;
  s.reserve(n);
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "<c r=\"A" + std::to_string(x % 100000) + "\"><v>" + std::to_string(x >> 8) + "</v></c>";
  }
  s.resize(n);
  return s;
}

// Length and CRC-32 of each entry, a line each, as python's zipfile reads them after testing the archive.
std::string LengthsAndCrcs(const std::string& path) {
  std::string got;
  // EXPECT is used here because an ASSERT returns without a value and cannot stand in a function
  // that returns a string. On failure the caller still gets whatever the command printed.
  EXPECT_EQ(RunCommand(Python() +
                           " -c \"import zipfile,sys,zlib; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None;"
                           " [print(len(d), zlib.crc32(d)) for d in (z.read(i) for i in z.namelist())]\" " +
                           path,
                       &got),
            0)
      << got;
  return got;
}

// Writes three entries: added whole, streamed, and empty.
std::string WriteSample(const std::string& big) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  TMemoryStream a{std::string("hello world")};
  zip.AddFile("xl/workbook.xml", a);
  TCompressionStream* z = zip.BeginWrite("xl/worksheets/sheet1.xml");
  // Feeds the stream 1000 bytes at a time, with a shorter last write: a text of 2500 bytes goes in
  // as 1000, 1000 and 500.
  for (size_t i = 0; i < big.size(); i += 1000) z->Write(big.data() + i, std::min<size_t>(1000, big.size() - i));
  zip.EndWrite(z);
  TMemoryStream empty;
  zip.AddFile("empty.bin", empty);
  // Close has to come before the bytes are taken, since it writes the central directory and the
  // end record behind the entries.
  zip.Close();
  return out.DataString();
}

TEST(TXLSZipArchive, WrittenArchiveIsReadByPythonAndUnzip) {
  std::string big = PseudoText(3 << 20);
  std::string bytes = WriteSample(big);
  auto path = TempPath("sample.zip");
  test::WriteFileBytes(path, bytes);
  std::string out;
  ASSERT_EQ(
      RunCommand(Python() +
                     " -c \"import zipfile,sys,hashlib; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None;"
                     " print([i.filename for i in z.infolist()]); print(z.read('xl/workbook.xml').decode());"
                     " print(len(z.read('xl/worksheets/sheet1.xml')))\" " +
                     path.string(),
                 &out),
      0)
      << out;
  EXPECT_EQ(out, "['xl/workbook.xml', 'xl/worksheets/sheet1.xml', 'empty.bin']\nhello world\n" +
                     std::to_string(big.size()) + "\n");
  if (test::HaveTool("unzip")) {
    EXPECT_EQ(RunCommand("unzip -tq " + path.string(), &out), 0) << out;
  }

  // The end record: three entries, directory right after the last entry's data.
  ASSERT_GE(bytes.size(), 22u);
  // Without an archive comment the end record is exactly 22 bytes long, so it starts 22 bytes
  // before the end of the archive.
  const char* e = bytes.data() + bytes.size() - 22;
  // Reads a little-endian 16-bit number. The casts to unsigned char stop a byte of 0x80 or more
  // from being sign-extended and setting the high bits.
  auto get16 = [](const char* p) {
    return static_cast<unsigned>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
  };
  // The shift binds tighter than the bitwise or, so the second pair of bytes forms the upper half:
  // 50 4B 05 06 gives 0x4B50 and 0x0605, together 0x06054B50.
  auto get32 = [&](const char* p) { return get16(p) | get16(p + 2) << 16; };
  EXPECT_EQ(get32(e), 0x06054B50u);
  // The entry count stands twice in the record, at offset 8 for this disk and at offset 10 for the
  // whole archive. In a single-file archive the two must agree.
  EXPECT_EQ(get16(e + 8), 3u);
  EXPECT_EQ(get16(e + 10), 3u);
  uint32_t cdOffset = get32(e + 16);
  EXPECT_EQ(std::string(bytes.data() + cdOffset, 4), std::string("PK\x01\x02", 4));

  TMemoryStream in{bytes};
  TXLSZipArchive zip;
  zip.OpenRead(in);
  ASSERT_EQ(zip.Count(), 3);
  // An empty stream passed to AddFile is stored, not deflated, so it takes no data bytes at all.
  // That is why its data offset can equal the start of the directory below.
  EXPECT_EQ(zip.GetItems(2).CentralHeader.Method, 0);
  EXPECT_EQ(zip.GetItems(2).CentralHeader.CompressedSize, 0u);
  EXPECT_EQ(zip.GetItems(2).CentralHeader.Crc32, 0u);
  // The last entry's data ends where the directory starts.
  EXPECT_EQ(zip.GetItems(2).LocalHeader.DataOffset, cdOffset);
  // Lookup ignores case, in line with the duplicate check made when writing.
  EXPECT_EQ(zip.IndexOf("XL/WORKBOOK.XML"), 0);
  auto s = zip.GetItems(1).OpenStream();
  EXPECT_EQ(Slurp(*s), big);
}

TEST(TXLSZipArchive, EmptyStreamedEntryIsDeflatedToTwoBytes) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  // BeginWrite cannot know that no data will follow, so the entry is deflated (method 8) and still
  // needs a final block, which takes two bytes. AddFile with an empty stream stores the entry
  // instead.
  zip.EndWrite(zip.BeginWrite("a.xml"));
  zip.Close();
  TMemoryStream in{out.DataString()};
  // The archive object that wrote the entry is reused for reading once Close has ended the
  // writing.
  zip.OpenRead(in);
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.GetItems(0).CentralHeader.Method, 8);
  EXPECT_EQ(zip.GetItems(0).CentralHeader.CompressedSize, 2u);
  EXPECT_EQ(Slurp(zip.GetItems(0)), "");
}

TEST(TXLSZipArchive, NamesAreNormalisedAndCheckedWhenWriting) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  TMemoryStream a{std::string("x")};
  // The drive prefix is dropped and backslashes become slashes before the name is checked and
  // kept.
  zip.AddFile("C:\\dir\\a.xml", a);
  EXPECT_EQ(zip.GetItems(0).Name(), "dir/a.xml");
  // Rewinds the source so that the next call does not depend on where the previous AddFile left
  // it.
  a.SetPosition(0);
  zip.AddFile("xl/workbook.xml", a);
  a.SetPosition(0);
  try {
    // Names that differ only in case count as the same file. The message quotes the name as it was
    // passed in, not the one already in the archive.
    zip.AddFile("XL/WORKBOOK.XML", a);
    FAIL();
  } catch (const EXLSZipError& e) {
    EXPECT_STREQ(e.what(), "Duplicate file \"XL/WORKBOOK.XML\" in Zip");
  }
  // The second name enters one folder and climbs two, so it ends above the root although it does
  // not start with "..". A leading slash is refused, while the drive prefix above was merely
  // stripped.
  for (const char* bad : {"../evil.xml", "a/../../evil.xml", "/abs.xml", ""}) {
    a.SetPosition(0);
    EXPECT_THROW(zip.AddFile(bad, a), EXLSZipError) << bad;
  }
  // Only one streamed entry may be open at a time, and AddFile is refused meanwhile as well. The
  // refused calls leave the open entry intact: it can still be ended and the archive closed.
  auto* z = zip.BeginWrite("b.xml");
  EXPECT_THROW(zip.BeginWrite("c.xml"), EXLSZipError);
  EXPECT_THROW(zip.AddFile("d.xml", a), EXLSZipError);
  zip.EndWrite(z);
  zip.Close();
}

TEST(TXLSZipArchive, NonAsciiNamesAreUtf8WithFlag) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  TMemoryStream a{std::string("x")};
  zip.AddFile("xl/m\xC3\xA4rz.xml", a);
  zip.Close();
  auto path = TempPath("utf8name.zip");
  test::WriteFileBytes(path, out.DataString());
  std::string got;
  // The name is printed as hex of its UTF-8 bytes, which keeps the console encoding of the python
  // process out of the comparison. Flag 0x800 marks a UTF-8 name and prints as 2048; the two bytes
  // of the umlaut show up as c3a4.
  ASSERT_EQ(RunCommand(Python() +
                           " -c \"import zipfile,sys; i=zipfile.ZipFile(sys.argv[1]).infolist()[0];"
                           " print(i.filename.encode('utf-8').hex(), i.flag_bits & 0x800)\" " +
                           path.string(),
                       &got),
            0)
      << got;
  EXPECT_EQ(got, "786c2f6dc3a4727a2e786d6c 2048\n");
}

// Large entries are deflated in pieces, on other threads, each primed with the bytes before it:
// entries ending on either side of a piece's end, written in small writes and in one, are read
// back whole by python's zipfile (checking each CRC) and by our reader.
TEST(TXLSZipArchive, EntriesInPiecesOfEverySizeAreReadBackWhole) {
  const size_t piece = TCompressionStream::ChunkSize;
  // One byte, one short of a piece, exactly one, one over, exactly two, and two and a half with a
  // remainder. An off-by-one at a piece's end would lose or repeat bytes in at least one of them.
  const size_t sizes[] = {1, piece - 1, piece, piece + 1, 2 * piece, 5 * piece / 2 + 7};
  const std::string text = PseudoText(5 * piece / 2 + 7);
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  std::string expected;
  for (size_t n : sizes) {
    const std::string name = "part" + std::to_string(n) + ".xml";
    TCompressionStream* z = zip.BeginWrite(name);
    // The parity of the size picks the way of writing: odd sizes go in with a single call, even
    // ones in steps of 777 bytes.
    if (n % 2)
      z->Write(text.data(), n);
    else
      for (size_t i = 0; i < n; i += 777) z->Write(text.data() + i, std::min<size_t>(777, n - i));
    zip.EndWrite(z);
    // The same bytes go through AddFile too, so both ways of adding are covered. Both must give
    // the same length and CRC, which is why the expected line is appended twice.
    TMemoryStream whole{text.substr(0, n)};
    zip.AddFile("whole" + std::to_string(n) + ".xml", whole);
    // Has the form python prints for an entry: the length, a space, the CRC in decimal and a line
    // feed. The entries must be listed in the order in which they were added.
    const std::string line =
        std::to_string(n) + " " +
        std::to_string(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n))) + "\n";
    expected += line + line;
  }
  zip.Close();
  auto path = TempPath("pieces.zip");
  test::WriteFileBytes(path, out.DataString());
  EXPECT_EQ(LengthsAndCrcs(path.string()), expected);
  TMemoryStream in{out.DataString()};
  TXLSZipArchiveIntfXLS reader;
  reader.OpenRead(in);
  for (size_t n : sizes) {
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing both long texts;
    // the size is printed instead.
    EXPECT_TRUE(Slurp(*reader.OpenFile("part" + std::to_string(n) + ".xml")) == text.substr(0, n)) << n;
    EXPECT_TRUE(Slurp(*reader.OpenFile("whole" + std::to_string(n) + ".xml")) == text.substr(0, n)) << n;
  }
}

// Deflate made ahead (a sheet's rows) joined into an entry between what is written before and after it,
// for joined parts of every piece size and heads that end inside a piece: python's zipfile checks the CRC.
TEST(TXLSZipArchive, DeflateMadeAheadIsJoinedIntoAnEntry) {
  const size_t piece = TCompressionStream::ChunkSize;
  // Size 0 covers joining a deflate stream that carries no text; the last size spans more than
  // three pieces.
  const size_t sizes[] = {0, 1, piece, 3 * piece + 5};
  // The head is piece + 93 bytes long, so it ends 93 bytes into its second piece. Both texts come
  // from the same generator, and cutting off the first 7 bytes shifts the head against the rows,
  // so parts that were swapped would change the CRC.
  const std::string text = PseudoText(3 * piece + 5), head = PseudoText(piece + 100).substr(7),
                    tail = "</sheetData></worksheet>";
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  std::string expected;
  for (size_t n : sizes) {
    TMemoryStream ahead;
    // This compression stream belongs to no archive; its output goes into a plain memory stream.
    TCompressionStream rows(ahead);
    for (size_t i = 0; i < n; i += 1000) rows.Write(text.data() + i, std::min<size_t>(1000, n - i));
    // Flush comes before the size, the CRC and the total are read, since they must describe all n
    // bytes and the complete output.
    rows.Flush();
    EXPECT_EQ(rows.TotalIn(), n);
    TCompressionStream* z = zip.BeginWrite("part" + std::to_string(n) + ".xml");
    z->Write(head.data(), head.size());
    // Writing left the stream at its end, so it is rewound before the deflated bytes are read from
    // it.
    ahead.SetPosition(0);
    // The deflated bytes alone do not tell the CRC or the plain length without being inflated. The
    // caller hands both over so that the entry's own CRC and size can cover head, rows and tail.
    z->WriteDeflated(ahead, uint64_t(ahead.Size()), rows.Crc32(), rows.TotalIn());
    z->Write(tail.data(), tail.size());
    zip.EndWrite(z);
    // The CRC is taken over the plain text of all three parts joined, as a reader sees the entry
    // after inflating it.
    const std::string whole = head + text.substr(0, n) + tail;
    expected +=
        std::to_string(whole.size()) + " " +
        std::to_string(crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size()))) + "\n";
  }
  zip.Close();
  auto path = TempPath("joined.zip");
  test::WriteFileBytes(path, out.DataString());
  EXPECT_EQ(LengthsAndCrcs(path.string()), expected);
  TMemoryStream in{out.DataString()};
  TXLSZipArchiveIntfXLS reader;
  reader.OpenRead(in);
  for (size_t n : sizes)
    EXPECT_TRUE(Slurp(*reader.OpenFile("part" + std::to_string(n) + ".xml")) == head + text.substr(0, n) + tail) << n;
}

// Archives written by python: deflated, stored, and streamed with data descriptors.
TEST(TXLSZipArchive, ReadsArchivesOfPythonZipfile) {
  auto path = TempPath("py.zip");
  // The wrapper says it cannot seek, so zipfile cannot go back and fill in the local headers. It
  // puts sizes and CRC into a data descriptor behind each entry's data instead.
  const char* script =
      "import zipfile,sys,io\n"
      "class NoSeek(io.RawIOBase):\n"
      "  def __init__(s,f): s.f=f\n"
      "  def writable(s): return True\n"
      "  def seekable(s): return False\n"
      "  def write(s,b): return s.f.write(b)\n"
      "f=open(sys.argv[1],'wb')\n"
      "z=zipfile.ZipFile(NoSeek(f),'w',zipfile.ZIP_DEFLATED)\n"
      "z.writestr('deflated.xml', 'abc'*50000)\n"
      "z.writestr(zipfile.ZipInfo('stored.txt'), 'plain', compress_type=zipfile.ZIP_STORED)\n"
      "with z.open('streamed.xml','w') as w: w.write(b'<x>'*1000)\n"
      "z.close(); f.close()\n"
      "print(all(i.flag_bits & 8 for i in zipfile.ZipFile(sys.argv[1]).infolist()))\n";
  test::WriteFileBytes(TempPath("mk.py"), script);
  std::string out;
  ASSERT_EQ(RunCommand(Python() + " " + TempPath("mk.py").string() + " " + path.string(), &out), 0) << out;
  EXPECT_EQ(out, "True\n");  // every entry really has a data descriptor
  TFileStream in(path.string(), TFileMode::fmOpenRead);
  TXLSZipArchiveIntfXLS zip;
  zip.OpenRead(in);
  ASSERT_EQ(zip.Count(), 3);
  std::string abc;
  for (int i = 0; i < 50000; ++i) abc += "abc";
  EXPECT_EQ(Slurp(*zip.OpenFile("deflated.xml")), abc);
  EXPECT_EQ(Slurp(*zip.OpenFile("stored.txt")), "plain");
  std::string x;
  for (int i = 0; i < 1000; ++i) x += "<x>";
  EXPECT_EQ(Slurp(*zip.OpenFile("streamed.xml")), x);
  try {
    // A missing name throws an error that quotes it; no null stream is returned.
    zip.OpenFile("missing.xml");
    FAIL();
  } catch (const EXLSZipError& e) {
    EXPECT_STREQ(e.what(), "Can not find file missing.xml in ZIP");
  }
}

// Some programs name entries with backslashes for folders: they read as "/"; ".." is refused either way.
TEST(TXLSZipArchive, BackslashesInEntryNamesAreFolders) {
  auto path = TempPath("backslash.zip");
  const char* script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr(zipfile.ZipInfo(sys.argv[2]), 'wb')\n"
      "z.close()\n";
  test::WriteFileBytes(TempPath("mk.py"), script);
  // The single quotes keep the shell from treating the backslash as an escape, so python receives
  // the name with one real backslash.
  ASSERT_EQ(RunCommand(Python() + " " + TempPath("mk.py").string() + " " + path.string() + " 'xl\\workbook.xml'"), 0);
  TFileStream in(path.string(), TFileMode::fmOpenRead);
  TXLSZipArchiveIntfXLS zip;
  zip.OpenRead(in);
  EXPECT_EQ(Slurp(*zip.OpenFile("xl/workbook.xml")), "wb");
  // The name enters one folder and climbs two, so it would land outside the root. The archive
  // replaces the previous one at the same path and is read through a new stream. The refusal comes
  // from OpenRead, before any entry is asked for.
  ASSERT_EQ(RunCommand(Python() + " " + TempPath("mk.py").string() + " " + path.string() + " 'xl\\..\\..\\evil'"), 0);
  TFileStream evil(path.string(), TFileMode::fmOpenRead);
  TXLSZipArchiveIntfXLS refused;
  EXPECT_THROW(refused.OpenRead(evil), EXLSZipError);
}

TEST(TXLSZipArchive, ReadsStreamedArchivesOfZip) {
  if (!test::HaveTool("zip")) GTEST_SKIP() << "zip not installed";
  auto dir = TempPath("zipfd");
  // Does not fail when the folder is left from an earlier run. The command below deletes the old
  // archive first, because zip would otherwise update it.
  std::filesystem::create_directories(dir);
  test::WriteFileBytes(dir / "a.txt", std::string(20000, 'q'));
  std::string out;
  // Input from a pipe makes zip stream the entry with a data descriptor.
  ASSERT_EQ(RunCommand("cd " + dir.string() + " && rm -f fd.zip && cat a.txt | zip -q -fd fd.zip - ", &out), 0) << out;
  TFileStream in((dir / "fd.zip").string(), TFileMode::fmOpenRead);
  TXLSZipArchive zip;
  zip.OpenRead(in);
  ASSERT_EQ(zip.Count(), 1);
  // Confirms that zip really used a data descriptor; without it the test would pass without
  // covering that case.
  EXPECT_TRUE(zip.GetItems(0).CentralHeader.Flags & 8);
  EXPECT_EQ(Slurp(zip.GetItems(0)), std::string(20000, 'q'));
}

TEST(TXLSZipArchive, EndRecordBehindComments) {
  std::string bytes = WriteSample("payload");
  // A 300-byte comment: the record is still found.
  std::string withComment = bytes;
  // The last two bytes of the record hold the comment length, low byte first: 300 is 0x012C, so
  // 0x2C is written and then 0x01.
  withComment[withComment.size() - 2] = static_cast<char>(300 & 0xFF);
  withComment[withComment.size() - 1] = static_cast<char>(300 >> 8);
  withComment += std::string(300, 'c');
  TMemoryStream in1{withComment};
  TXLSZipArchive zip;
  zip.OpenRead(in1);
  EXPECT_EQ(zip.Count(), 3);
  EXPECT_EQ(zip.EndRecord().CommentLength, 300);
  // 70,000 trailing bytes hide the record: the directory is rebuilt from the local headers.
  TMemoryStream in2{bytes + std::string(70000, 'c')};
  zip.OpenRead(in2);
  ASSERT_EQ(zip.Count(), 3);
  EXPECT_EQ(zip.GetItems(0).Name(), "xl/workbook.xml");
  EXPECT_EQ(Slurp(zip.GetItems(1)), "payload");
  // Not a zip at all: an empty archive.
  TMemoryStream in3{std::string("just some text, no archive here at all")};
  zip.OpenRead(in3);
  EXPECT_EQ(zip.Count(), 0);
}

// Each broken archive fails with a clear error, either when opened or when its entry is read.
TEST(TXLSZipArchive, BrokenArchivesFailClearly) {
  std::string good = WriteSample(PseudoText(200000));
  // The intact archive is read first to learn where its parts lie, so the damage below hits exact
  // fields without fixed offsets.
  TMemoryStream probe{good};
  TXLSZipArchive z0;
  z0.OpenRead(probe);
  const uint32_t cd = z0.EndRecord().CentralDirOffset;
  const uint64_t data1 = z0.GetItems(1).LocalHeader.DataOffset;
  const uint32_t local1 = z0.GetItems(1).CentralHeader.LocalHeaderOffset;
  // Overwrites four bytes in little-endian order: 300000 is 0x000493E0 and is written as E0 93 04
  // 00.
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // A central header has 46 fixed bytes followed by the name. The first name has 15 characters, so
  // the second header starts at cd + 61.
  size_t cd1 = cd + 46 + std::string("xl/workbook.xml").size();  // second central header
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* expected;
  } cases[] = {
      {"bad CRC", [&](std::string& s) { s[data1 + 100] ^= 0x55; }, "is corrupt"},
      {"lying uncompressed size", [&](std::string& s) { put32(s, cd1 + 24, 300000); }, "is corrupt"},
      {"lying compressed size", [&](std::string& s) { put32(s, cd1 + 20, 0x7FFFFFF0); }, "lies outside the archive"},
      {"local header outside", [&](std::string& s) { put32(s, cd1 + 42, 0x7FFFFFF0); }, "lies outside the archive"},
      {"wrong local signature", [&](std::string& s) { s[local1] = 'X'; }, "Unknown zip file"},
      {"unsafe name", [&](std::string& s) { s.replace(cd + 46, 3, "../"); }, "Unsafe file name"},
      {"directory cut short",
       [&](std::string& s) {
         // Raises both entry counts from 3 to 9 by changing their low bytes. The directory still
         // holds three headers, so reading a fourth must fail.
         s[s.size() - 22 + 8] = 9;
         s[s.size() - 22 + 10] = 9;
       },
       "not a valid ZIP"},
      {"truncated", [&](std::string& s) { s.resize(s.size() / 2); }, ""},
  };
  for (const auto& c : cases) {
    std::string bad = good;
    c.damage(bad);
    TMemoryStream in{bad};
    TXLSZipArchive zip;
    try {
      zip.OpenRead(in);
      // A wrong CRC or uncompressed size shows only once the data is inflated, so each entry is
      // read in full after opening.
      for (int i = 0; i < zip.Count(); ++i) Slurp(zip.GetItems(i));
      if (std::string(c.name) == "truncated") continue;  // rebuilt from what is left, or failed
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EXLSZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(TXLSZipArchiveIntfXLS, JoinsFolderAndName) {
  // The slashes at the joint are reduced to one, whichever side they come from.
  EXPECT_EQ(TXLSZipArchiveIntfXLS::JoinName("xl/", "/workbook.xml"), "xl/workbook.xml");
  EXPECT_EQ(TXLSZipArchiveIntfXLS::JoinName("", "a.xml"), "a.xml");
  std::string f, n;
  // A slash at the very start does not separate a folder: the folder comes out empty and the name
  // keeps its slash.
  TXLSZipArchiveIntfXLS::SplitName("/a.xml", f, n);
  EXPECT_EQ(f, "");
  EXPECT_EQ(n, "/a.xml");
  TMemoryStream other;
  TXLSZipArchiveIntfXLS zip;
  try {
    // The type of the stream is checked first, so the error names it although this archive was
    // never opened.
    zip.EndWriteFile(&other);
    FAIL();
  } catch (const EXLSZipError& e) {
    EXPECT_STREQ(e.what(), "Stream is not TCompressionStream");
  }
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// A source that claims more bytes than a zip without ZIP64 can hold.
struct THugeSource : TStream {
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void*, size_t count) override { return count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  // 5 GiB is 5,368,709,120 bytes, above the 4,294,967,295 that a 32-bit size field can hold. The
  // ll suffix makes the shift 64 bits wide. Read delivers nothing, so AddFile can refuse the
  // source only by this size.
  int64_t Size() override { return 5ll << 30; }
};

TEST(TXLSZipArchive, FormatLimitsFailClearly) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  THugeSource huge;
  try {
    zip.AddFile("big.bin", huge);
    FAIL();
  } catch (const EXLSZipError& e) {
    EXPECT_STREQ(e.what(), "ZIP archive would pass the 4 GiB limit at entry \"big.bin\" (ZIP64 is not supported)");
  }
  TMemoryStream empty;
  // Starts at the current count, so the archive ends up with exactly MaxEntries entries, each
  // under its own name.
  for (uint32_t i = zip.Count(); i < TXLSZipArchive::MaxEntries; ++i) zip.AddFile("f" + std::to_string(i), empty);
  try {
    zip.AddFile("one.more", empty);
    FAIL();
  } catch (const EXLSZipError& e) {
    EXPECT_STREQ(e.what(), "ZIP archive would pass the limit of 65535 entries");
  }
  // Neither refusal spoils the archive: it still closes and reads back with 65535 entries.
  zip.Close();
  TMemoryStream in{out.DataString()};
  zip.OpenRead(in);
  EXPECT_EQ(zip.Count(), 65535);
  TMemoryStream x;
  zip.GetItems(7).ExtractToStream(x);
  EXPECT_EQ(x.Size(), 0);
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

TEST(TXLSZipArchive, ClosingWithAnUnfinishedEntryFailsAndLeavesNoDirectory) {
  TMemoryStream out;
  TXLSZipArchive zip;
  zip.OpenWrite(out);
  // The entry is left open on purpose; nothing calls EndWrite for it.
  zip.BeginWrite("a.xml")->WriteString("<a>");
  EXPECT_THROW(zip.Close(), EXLSZipError);
  // The signature of the end record must not occur in the output, so a reader cannot take the
  // unfinished archive for a complete one.
  EXPECT_EQ(out.DataString().find(std::string("PK\x05\x06", 4)), std::string::npos);
  zip.OpenWrite(out);  // usable again
  zip.Close();
}

}  // namespace
}  // namespace lds
