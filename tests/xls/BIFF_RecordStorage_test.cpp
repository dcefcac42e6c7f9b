// Record lists: known records take their template places, pulling in the defaults before them.
#include "xls/BIFF_RecordStorage.h"

#include <gtest/gtest.h>

#include "XlsTestSupport.h"

namespace lds {
namespace {

std::vector<std::pair<uint16_t, uint16_t>> Layout(const TBaseRecordStorage& s) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (int i = 0; i < s.Count(); ++i)
    if (PRecordData r = s.GetItems(i)) out.push_back({r->RecId, r->Length()});
  return out;
}

std::string Word(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

TEST(TRecordStorageGlobals, KnownRecordsPullInTheDefaultsBeforeThem) {
  TRecordStorageGlobals g;
  std::string bof(16, '\x01');
  g.AddDefaultRecord(RecordHeader(0x0809, 16), bof.data());
  g.AddData(0x013D, Word(1));  // a raw TABID the reader keeps as it is
  std::string fng = Word(14);
  g.AddDefaultRecord(RecordHeader(0x009C, 2), fng.data());
  EXPECT_EQ(Layout(g),
            (std::vector<std::pair<uint16_t, uint16_t>>{
                {0x0809, 16}, {0x013D, 2}, {0x005C, 112}, {0x0042, 2}, {0x0161, 2}, {0x013D, 0}, {0x009C, 2}}));
  EXPECT_EQ(g.GetBOF()->Data, bof);
  // the EOF pulls every remaining default; nothing is left behind
  g.AddDefaultRecord(RecordHeader(0x000A, 0), nullptr);
  EXPECT_EQ(g.Count(), 2 + 24);
  for (int i = 0; i < g.Defaults().Count(); ++i) EXPECT_EQ(g.Defaults().GetItems(i), nullptr);
  // records of unknown ids and placeholders of the other list are ignored
  g.AddDefaultRecord(RecordHeader(0x1234, 0), nullptr);
  g.AddPlaceholder(0x8101);
  EXPECT_EQ(g.Count(), 26);
}

TEST(TRecordStorageGlobals, DefaultTemplate) {
  TRecordStorageGlobals g;
  g.UseDefaults();
  EXPECT_EQ(Layout(g),
            (std::vector<std::pair<uint16_t, uint16_t>>{
                {0x0809, 16}, {0x005C, 112}, {0x0042, 2}, {0x0161, 2},  {0x013D, 0}, {0x009C, 2}, {0x0019, 2},
                {0x0012, 2},  {0x0013, 2},   {0x01AF, 2}, {0x003D, 18}, {0x0040, 2}, {0x008D, 2}, {0x0022, 2},
                {0x000E, 2},  {0x01B7, 2},   {0x00DA, 2}, {0x8001, 0},  {0x8002, 0}, {0x008C, 4}, {0x01C1, 8},
                {0x8003, 0},  {0x8004, 0},   {0x8005, 0}, {0x000A, 0}}));
  EXPECT_EQ(test::ToHex(g.GetBOF()->Data), "00060500AF18CD07C980000006010000");
  EXPECT_EQ(test::ToHex(g.GetWINDOW1()->Data), "640064001027581B38000000000001005802");
  EXPECT_EQ(test::ToHex(g.GetCOUNTRY()->Data), "01002E00");
  EXPECT_EQ(test::ToHex(g.GetRECALCID()->Data), "C1010000FFFFFF00");
  std::string wa = g.Defaults().GetItems(1)->Data;
  EXPECT_EQ(test::ToHex(wa.substr(0, 4)), "00000120");
  EXPECT_EQ(wa.substr(107), std::string("5246\0", 5));
  g.SetWriteAccessName("Ann");
  EXPECT_EQ(test::ToHex(g.GetItems(1)->Data.substr(0, 10)), "03000141006E006E0020");
  g.SetWriteAccessName(std::string(60, 'x'));
  EXPECT_EQ(g.GetItems(1)->Data.size(), 112u);
  EXPECT_EQ(uint8_t(g.GetItems(1)->Data[0]), 54);
}

TEST(TRecordStorageSheet, KnownRecordsAndTheirMessages) {
  TRecordStorageSheet s;
  // a BIFF5 BOF of 8 bytes replaces the default under id 0x809
  std::string bof5(8, '\x02');
  s.AddDefaultRecord(RecordHeader(0x0409, 8), bof5.data());
  EXPECT_EQ(Layout(s), (std::vector<std::pair<uint16_t, uint16_t>>{{0x0809, 8}}));
  // a sheet without PROTECT still gets the default one in its place
  std::string w2(18, '\0');
  w2[0] = char(0xB6);
  s.AddDefaultRecord(RecordHeader(0x023E, 18), w2.data());
  auto layout = Layout(s);
  ASSERT_EQ(layout.size(), 25u);
  EXPECT_EQ(layout[19], (std::pair<uint16_t, uint16_t>{0x0012, 2}));
  EXPECT_EQ(layout[24], (std::pair<uint16_t, uint16_t>{0x023E, 18}));
  // a second WINDOW2 of equal size overwrites the first; another size is refused
  w2[0] = char(0xB7);
  s.AddDefaultRecord(RecordHeader(0x023E, 18), w2.data());
  EXPECT_EQ(uint8_t(s.GetWINDOW2()->Data[0]), 0xB7);
  EXPECT_EQ(s.Count(), 25);
  EXPECT_EQ(test::ErrorText([&] { s.AddDefaultRecord(RecordHeader(0x023E, 10), w2.data()); }),
            "Size missmatch on default record 023E");
  s.AddPlaceholder(0x8106);
  EXPECT_EQ(s.Count(), 26);
  TRecordStorageSheet t;
  t.AddDefaultRecord(RecordHeader(0x000A, 0), nullptr);
  EXPECT_EQ(t.Count(), 27);
  EXPECT_EQ(t.GetDEFCOLWIDTH(), 8);
  t.SetDEFCOLWIDTH(12);
  EXPECT_EQ(t.GetDEFCOLWIDTH(), 12);
  EXPECT_EQ(t.GetWSBOOL(), 0x04C1);
  uint32_t lo, hi;
  t.GetDELTA(lo, hi);
  EXPECT_EQ(lo, 0xD2F1A9FCu);
  EXPECT_EQ(hi, 0x3F50624Du);
  EXPECT_EQ(test::ToHex(t.GetSETUP()->Data),
            "00006400010001000100B6065802580200000000"
            "0000E03F000000000000E03F0000");
  EXPECT_EQ(test::ToHex(t.GetWINDOW2()->Data),
            "B6040000000040000000000000000000"
            "0000");
}

TEST(TRecordStorageSheet, DefaultMissing) {
  TRecordStorageSheet s;
  // a list emptied by Clear has no template left to place a known record in
  s.Clear();
  EXPECT_EQ(test::ErrorText([&] { s.AddDefaultRecord(RecordHeader(0x0055, 2), Word(9).data()); }),
            "Excpected default record 0055 not found.");
}

TEST(TBaseRecordStorage, ListOperations) {
  TBaseRecordStorage a;
  a.AddData(0x0001, "ab");
  a.Add(RecordHeader(0x0002, 3), nullptr);
  EXPECT_EQ(a.IndexOf(0x0002), 1);
  EXPECT_EQ(a.IndexOf(0x0003), -1);
  EXPECT_EQ(a.TotalSize(), 6 + 7);
  a.ReplaceData(0, 1, "z");
  EXPECT_EQ(a.GetItems(0)->Data, "z");
  TBaseRecordStorage b;
  a.CopyTo(b);
  EXPECT_EQ(Layout(b), Layout(a));
  TXLSStream s;
  s.OpenWriteMemory();
  b.WriteRecords(s);
  EXPECT_EQ(test::ToHex(s.MemoryData()), "010001007A02000300000000");
}

}  // namespace
}  // namespace lds
