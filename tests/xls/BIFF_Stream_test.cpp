// The BIFF record stream: CONTINUE pieces, kept streams of files saved by other programs, and the versions.
#include "xls/BIFF_Stream.h"

#include <gtest/gtest.h>

#include "XlsTestSupport.h"

namespace lds {
namespace {

// Builds small BIFF streams by hand, wraps them in compound files where needed, and checks what
// TXLSStream reads, writes and refuses. Most writing tests inspect the bytes in memory; those that
// make real files pass them to the Python script named here and compare its printed verdict with
// "ok\n". Rewrite joins both directions: one TExtraObjects is attached first to a reading stream
// and then to a writing one, which carries the other streams of the old file into the new.
const std::string kJudge = test::SourceDir() + "/tests/xls/ole_judge.py";

std::string Judge(const std::vector<std::string>& args) {
  std::vector<std::string> all{kJudge};
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  test::RunPython(all, out);
  return out;
}

// Low byte first. The uint8_t casts keep bytes from 0x80 up from being sign-extended; bytes 20 20
// give 0x2020, which is 8224. off + 1 must lie inside b.
uint16_t Word(const std::string& b, size_t off) { return uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8); }

// The record headers of a raw stream: (id, size) pairs.
std::vector<std::pair<uint16_t, uint16_t>> Headers(const std::string& b) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  // Each step skips the 4-byte header and the body length it names: a first body of 8,224 bytes
  // puts the next header at 8,228. A tail shorter than 4 bytes ends the walk.
  for (size_t pos = 0; pos + 4 <= b.size(); pos += 4 + Word(b, pos + 2))
    out.push_back({Word(b, pos), Word(b, pos + 2)});
  return out;
}

std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7);
  return s;
}

// A file holding the given streams in a compound file of our own.
std::string CompoundWith(const std::vector<std::pair<std::string, std::string>>& streams) {
  TCompoundFile f;
  for (const auto& [name, data] : streams) f.Root().CreateStream(name)->Data = data;
  // The name is built from the stream count and the first stream's name, as in cf2Book.xls, so
  // calls that agree in both write the same path. The list must not be empty.
  auto path = test::TempPath("cf" + std::to_string(streams.size()) + streams[0].first + ".xls").string();
  f.SaveToFile(path);
  return path;
}

std::string BOF8() {
  return test::FromHex(
      "09081000"
      "00060500af18cd07"
      "c980000006010000");
}

TEST(TXLSStream, OpensTheVersionOfItsStreams) {
  TXLSStream s;
  // The same BOF bytes give xvExcel50 under Book and xvExcel97 under Workbook: the stream name
  // decides, and Workbook wins when both exist.
  EXPECT_EQ(s.OpenRead(CompoundWith({{"Book", BOF8()}})), xvExcel50);
  EXPECT_EQ(s.OpenRead(CompoundWith({{"Book", BOF8()}, {"Workbook", BOF8()}})), xvExcel97);
  EXPECT_EQ(test::ErrorText([&] {
              s.OpenRead(CompoundWith({{"Other", BOF8()}}));
            }),
            "The file is not an Excel workbook");

  auto plain = test::TempPath("plain.xls").string();
  // Outside a compound file the first record id decides: 0x0209, 0x0009 and 0x0409 each give their
  // own version, while 0x0809 gives xvNone without an error.
  test::WriteFileBytes(plain, test::FromHex("0902060000001000"));
  EXPECT_EQ(s.OpenRead(plain), xvExcel30);
  test::WriteFileBytes(plain, test::FromHex("0900040002001000"));
  EXPECT_EQ(s.OpenRead(plain), xvExcel21);
  test::WriteFileBytes(plain, test::FromHex("0904060000001000"));
  EXPECT_EQ(s.OpenRead(plain), xvExcel40);
  test::WriteFileBytes(plain, BOF8());
  EXPECT_EQ(s.OpenRead(plain), xvNone);
}

TEST(TXLSStream, WritesLongRecordsAsContinuePieces) {
  // 20,000 bytes split into 8,224 + 8,224 + 3,552, and one byte over 8,224 already opens a
  // CONTINUE (0x3C). An empty body still gets its header.
  struct TCase {
    size_t Size;
    std::vector<std::pair<uint16_t, uint16_t>> Headers;
  } cases[] = {
      {8224, {{0xFC, 8224}}},
      {8225, {{0xFC, 8224}, {0x3C, 1}}},
      {20000, {{0xFC, 8224}, {0x3C, 8224}, {0x3C, 3552}}},
      {0, {{0xFC, 0}}},
  };
  for (const auto& c : cases) {
    TXLSStream s;
    s.OpenWriteMemory();
    std::string body = Bytes(c.Size, 3);
    s.WriteRecordContinued(0xFC, body.data(), body.size());
    EXPECT_EQ(Headers(s.MemoryData()), c.Headers) << c.Size;
  }
  // splitting: 20000 bytes in uneven writes
  TXLSStream s;
  s.OpenWriteMemory();
  s.BeginSplit(MAXRECSZ_97);
  // The total is not given here, so the header starts with size 0; the headers checked after
  // EndSplit carry the real sizes. With writes of 3,001 bytes, both piece limits, 8,224 and
  // 16,448, fall inside a write.
  s.WriteHeader(0xFC, 0);
  std::string body = Bytes(20000, 5);
  for (size_t off = 0; off < body.size(); off += 3001)
    s.WriteData(body.data() + off, std::min<size_t>(3001, body.size() - off));
  s.EndSplit();
  EXPECT_EQ(Headers(s.MemoryData()),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0xFC, 8224}, {0x3C, 8224}, {0x3C, 3552}}));
}

// A record whose first piece is shorter than 8,224 bytes continues right after its real end.
TEST(TXLSStream, ContinuationUsesEachRecordsRealSize) {
  std::string stream = BOF8();
  std::string a = Bytes(100, 1), b = Bytes(50, 2), c = Bytes(30, 3);
  auto rec = [](uint16_t id, const std::string& d) {
    std::string h(4, '\0');
    h[0] = char(id), h[1] = char(id >> 8), h[2] = char(d.size()), h[3] = char(d.size() >> 8);
    return h + d;
  };
  stream += rec(0xFC, a) + rec(0x3C, b) + rec(0x3C, c) + rec(0x0A, "");
  TXLSStream s;
  EXPECT_EQ(s.OpenRead(CompoundWith({{"Workbook", stream}})), xvExcel97);
  uint16_t id, size;
  ASSERT_EQ(s.ReadHeader(id, size), 4);
  s.Seek(size, TSeekOrigin::soCurrent);
  ASSERT_EQ(s.ReadHeader(id, size), 4);
  EXPECT_EQ(id, 0xFC);
  // Must follow the header of the 0xFC record. From here Read crosses into the CONTINUE bodies and
  // leaves out their headers: 170 bytes are 100 + 50 + 20, with 10 left in the last piece.
  s.BeginContinueRead();
  EXPECT_EQ(test::ErrorText([&] { s.BeginContinueRead(); }), "CONTINUE read active");
  std::string got(180, '\0');
  EXPECT_EQ(s.Read(got.data(), 170), 170u);
  got.resize(170);
  EXPECT_EQ(got, a + b + c.substr(0, 20));
  char rest[10];
  EXPECT_EQ(s.Read(rest, 10), 10u);
  // the next piece is EOF, not a continuation
  EXPECT_EQ(test::ErrorText([&] { s.Read(rest, 1); }), "CONTINUE record is missing");
  // The failed read must not use up the EOF header, since the next ReadHeader has to find 0x0A.
  s.EndContinueRead();
  ASSERT_EQ(s.ReadHeader(id, size), 4);
  EXPECT_EQ(id, 0x0A);
  EXPECT_EQ(s.ReadHeader(id, size), 0);
  EXPECT_EQ(s.PeekRecordId(), 0);
}

TEST(TXLSStream, StringWriters) {
  TXLSStream s;
  s.OpenWriteMemory();
  s.WriteWideString("", true);
  EXPECT_EQ(test::ToHex(s.MemoryData()), "0000");
  s.OpenWriteMemory();
  s.WriteWideString("Ab", true);
  // The byte-string writers take the flag byte as the first byte of their argument and leave it
  // out of the count: 00 78 79 counts 2 characters, while 01 71 00 counts one, because flag 01
  // means two bytes each.
  s.WriteByteString16(std::string("\x00xy", 3));
  s.WriteByteString8(std::string("\x01q\x00", 3));
  s.WriteByteString8("");
  EXPECT_EQ(test::ToHex(s.MemoryData()),
            "02000141006200"
            "0200007879"
            "01017100"
            "00");
  EXPECT_EQ(test::ErrorText([&] {
              TXLSStream w;
              w.OpenWrite("", xvExcel97);
            }),
            "Filename is missing");
}

// Reads every record of a file and writes them back into a new file over the kept streams.
std::string Rewrite(const std::string& from, const std::string& name) {
  // Declared before both streams because each is given a pointer to it.
  TExtraObjects extra;
  std::string records;
  {
    TXLSStream in;
    in.ExtraObjects = &extra;
    EXPECT_EQ(in.OpenRead(from), xvExcel97);
    uint16_t id, size;
    std::string body;
    while (in.ReadHeader(id, size) == 4) {
      body.resize(size);
      EXPECT_EQ(in.Read(body.data(), size), size);
      std::string h(4, '\0');
      h[0] = char(id), h[1] = char(id >> 8), h[2] = char(size), h[3] = char(size >> 8);
      records += h + body;
    }
    in.Close();
  }
  auto out = test::TempPath(name).string();
  TXLSStream w;
  w.ExtraObjects = &extra;
  w.OpenWrite(out, xvExcel97);
  // CONTINUE records were read as plain records, headers included, so the bytes go back as they
  // are, without splitting.
  w.WriteData(records.data(), records.size());
  w.Close();
  return out;
}

// Files saved by LibreOffice and by xlwt keep every other stream, and their CLSIDs, byte for byte.
TEST(TXLSStream, RewriteKeepsOtherStreams) {
  for (const char* fixture : {"libreoffice.xls", "xlwt.xls"}) {
    std::string from = std::string(LDS_TEST_DATA_DIR "/xls/") + fixture;
    std::string out = Rewrite(from, std::string("rewritten-") + fixture);
    EXPECT_EQ(Judge({"kept", from, out}), "ok\n") << fixture;
    EXPECT_EQ(Judge({"records", out}), "ok\n") << fixture;
    std::string cells;
    test::RunCommand(test::Python() +
                         " -c 'import xlrd,sys; b=xlrd.open_workbook(sys.argv[1]); s=b.sheet_by_index(0); "
                         "print(s.cell_value(3,0), s.cell_value(3,1))' " +
                         out,
                     &cells);
    EXPECT_EQ(cells, "row 3 4.5\n") << fixture;
  }
}

// A workbook stream of more than 20 MB of records: olefile reads it whole; no record is too long.
TEST(TXLSStream, LargeWorkbookStream) {
  std::string body = Bytes(50000, 9);
  auto writeRecords = [&](TXLSStream& s) {
    s.WriteData(BOF8().data(), BOF8().size());
    for (int i = 0; i < 430; ++i) {
      body[0] = char(i);
      s.WriteRecordContinued(0xFC, body.data(), body.size());
    }
    s.WriteHeader(0x0A, 0);
  };
  TXLSStream mem;
  mem.OpenWriteMemory();
  writeRecords(mem);
  // 430 bodies of 50,000 bytes, each cut into 7 pieces with 4-byte headers, make about 21.5
  // million bytes, above the 20,971,520 asked for.
  ASSERT_GE(mem.MemoryData().size(), 20u << 20);
  test::WriteFileBytes(test::TempPath("large-wb.bin"), mem.MemoryData());
  test::WriteFileBytes(test::TempPath("large-manifest.txt"),
                       "Workbook\t" + test::TempPath("large-wb.bin").string() + "\n");

  auto path = test::TempPath("large.xls").string();
  TXLSStream w;
  w.OpenWrite(path, xvExcel97);
  writeRecords(w);
  w.Close();
  EXPECT_EQ(Judge({"expect", path, test::TempPath("large-manifest.txt").string()}), "ok\n");
  EXPECT_EQ(Judge({"records", path}), "ok\n");
}

// A write that never reaches Close leaves the old file as it was.
TEST(TXLSStream, AbandonedWriteKeepsTheOldFile) {
  auto path = test::TempPath("old.xls").string();
  test::WriteFileBytes(path, "old content");
  {
    TXLSStream w;
    w.OpenWrite(path, xvExcel97);
    w.WriteData(BOF8().data(), BOF8().size());
  }
  EXPECT_EQ(test::ReadFileBytes(path), "old content");
}

TEST(TXLSStream, EncryptedWorkbooksAreRefused) {
  TXLSErrorManager errors;
  std::string rc4 = test::FromHex("01000100") + std::string(48, '\x11');
  EXPECT_EQ(test::ErrorText([&] { RefuseFILEPASS(rc4, false, errors); }).substr(0, 40),
            "E1003: File is encrypted, password missi");
  // The flag changes only the message for the same bytes: false reports a missing password, true a
  // wrong one.
  EXPECT_EQ(test::ErrorText([&] { RefuseFILEPASS(rc4, true, errors); }),
            "E1004: File is encrypted, password is wrong.");
  EXPECT_EQ(test::ErrorText([&] { RefuseFILEPASS(test::FromHex("0000"), false, errors); }),
            "E1002: Unknown type of encryption");
  EXPECT_EQ(test::ErrorText([&] { RefuseFILEPASS("", false, errors); }), "E1002: Unknown type of encryption");
}

}  // namespace
}  // namespace lds
