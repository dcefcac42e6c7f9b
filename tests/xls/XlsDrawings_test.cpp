// Notes, pictures and charts (chart sheets among them) of an .xls read with raw drawings: carried through a write,
// taken along when their sheet goes, left out with a warning where the written file could not hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "TestSupport.h"
#include "XlsFuzzEntries.h"
#include "XlsTestSupport.h"
#include "tests/support/WorkbookModelFixture.h"
#include "xls/BIFF_Reader.h"
#include "xls/BIFF_SheetData.h"

namespace lds {
namespace {

using test::Drawings;

// A model whose XLS container keeps drawing records, or drops them like a plain read.
struct TRawModel {
  explicit TRawModel(bool raw = true) {
    auto c = std::make_unique<TBIFF5>(M.Manager.get());
    X = c.get();
    X->RawDrawings = raw;
    M.Book->SetXLSContainer(std::move(c));
  }
  void Load(const std::function<void()>& read) {
    M.Manager->BeforeRead();
    read();
    M.Manager->AfterRead();
    M.Book->AfterRead();
  }
  void ReadFile(const std::string& path) {
    Load([&] {
      X->SetFilename(path);
      X->LoadFromFile();
    });
  }
  void ReadBytes(const std::string& bytes) {
    Load([&] {
      TMemoryStream in{bytes};
      X->LoadFromStream(&in);
    });
  }
  void Save(const std::string& path) {
    X->SetFilename(path);
    X->SaveToFile();
  }
  std::vector<std::string> Warnings(int code) const {
    std::vector<std::string> out;
    for (const auto& [text, c] : M.Errors.List())
      if (c == code) out.push_back(text);
    return out;
  }
  test::TModel M;
  TBIFF5* X;
};

std::vector<uint16_t> IdsOf(const TBaseRecordStorage& list) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < list.Count(); ++i)
    if (PRecordData r = list.GetItems(i)) ids.push_back(r->RecId);
  return ids;
}
bool Has(const std::vector<uint16_t>& ids, uint16_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The peers' workbook: A with two notes, Data with one, B with a picture, a chart, a validation and a
// conditional format; made once, as LibreOffice takes a while.
class TXlsDrawingsPeerFile : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Book = test::TempPath("drawings_in.xls").string();
    ASSERT_EQ(Drawings({"make", Book}), "ok\n");
    Records = Drawings({"records", Book});
  }
  static inline std::string Book, Records;
};

TEST_F(TXlsDrawingsPeerFile, WrittenBackWithEveryDrawingRecordInPlace) {
  ASSERT_EQ(Records,
            "groups 1\n"
            "sheet A: MSODRAWING 4 OBJ 2 TXO 2 NOTE 2 chart 0 DV 0 CONDFMT 0\n"
            "sheet Data: MSODRAWING 2 OBJ 1 TXO 1 NOTE 1 chart 0 DV 0 CONDFMT 0\n"
            "sheet B: MSODRAWING 2 OBJ 2 TXO 0 NOTE 0 chart 1 DV 1 CONDFMT 1\n"
            "references B\n");
  TRawModel m;
  m.ReadFile(Book);
  EXPECT_TRUE(m.Warnings(XLSERR_DRAWINGS_LEFT_OUT).empty());
  const std::string copy = test::TempPath("drawings_copy.xls").string();
  m.Save(copy);
  EXPECT_EQ(Drawings({"records", copy}), Records);
  EXPECT_EQ(Drawings({"same", Book, copy}), "ok\n");
  std::string out;
  EXPECT_EQ(test::RunPython({test::SourceDir() + "/tests/xls/xls_judge.py", "same", Book, copy}, out), 0) << out;
  // without the option nothing of the drawings is read, and the file written is a plain one
  TRawModel plain(false);
  plain.ReadFile(Book);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Has(IdsOf(*plain.X->GetSheet(i)->Records), 0x00EC)) << i;
  EXPECT_FALSE(Has(IdsOf(*plain.X->Globals), 0x00EB));
}

// Deleting sheets (and putting a new one in the place of one) leaves a group that counts the drawings left.
TEST_F(TXlsDrawingsPeerFile, DeletedSheetsTakeTheirDrawingsAlong) {
  struct TCase {
    std::vector<std::string> gone;
    std::string records;
  };
  const std::string a = "sheet A: MSODRAWING 4 OBJ 2 TXO 2 NOTE 2 chart 0 DV 0 CONDFMT 0\n";
  const std::string b = "sheet B: MSODRAWING 2 OBJ 2 TXO 0 NOTE 0 chart 1 DV 1 CONDFMT 1\n", refs = "references B\n";
  auto fresh = [](const std::string& name) {
    return "sheet " + name + ": MSODRAWING 0 OBJ 0 TXO 0 NOTE 0 chart 0 DV 0 CONDFMT 0\n";
  };
  const std::vector<TCase> cases = {
      {{"Data"}, "groups 1\n" + a + fresh("Data") + b + refs},
      {{"A"},
       "groups 1\n" + fresh("A") + "sheet Data: MSODRAWING 2 OBJ 1 TXO 1 NOTE 1 chart 0 DV 0 CONDFMT 0\n" + b + refs},
      {{"A", "Data"}, "groups 1\n" + fresh("A") + fresh("Data") + b + refs},
      // the chart's reference to the B that went is one to a deleted sheet
      {{"B"},
       "groups 1\n" + a + "sheet Data: MSODRAWING 2 OBJ 1 TXO 1 NOTE 1 chart 0 DV 0 CONDFMT 0\n" + fresh("B") +
           "references #REF\n"},
      {{"A", "Data", "B"}, "groups 0\n" + fresh("A") + fresh("Data") + fresh("B") + "references #REF\n"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    TRawModel m;
    m.ReadFile(Book);
    for (const std::string& name : c.gone) {
      int count = 0, index = m.X->FindSheet(name, count);
      ASSERT_GE(index, 0) << name;
      m.M.Book->Delete(index, 1);
      m.M.Book->Insert(index, 1);
      m.M.Book->GetItems(index)->SetName(name);
      m.M.Book->GetItems(index)->SetAsString(0, 0, "new");
    }
    const std::string copy = test::TempPath("drawings_gone" + std::to_string(n++) + ".xls").string();
    m.Save(copy);
    EXPECT_EQ(Drawings({"records", copy}), c.records) << c.gone.front();
    std::vector<std::string> same = {"same", Book, copy};
    same.insert(same.end(), c.gone.begin(), c.gone.end());
    EXPECT_EQ(Drawings(same), "ok\n");
  }
}

// Sheets put in before others (as a split does) move the places kept references name: B's chart stays on B.
TEST_F(TXlsDrawingsPeerFile, SheetsPutInBeforeKeepTheChartOnItsData) {
  TRawModel m;
  m.ReadFile(Book);
  m.M.Book->Insert(0, 1);
  m.M.Book->GetItems(0)->SetName("First");
  m.M.Book->Insert(3, 1);
  m.M.Book->GetItems(3)->SetName("Data_2");
  for (int i : {0, 3}) m.M.Book->GetItems(i)->SetAsString(0, 0, "new");
  const std::string copy = test::TempPath("drawings_moved.xls").string();
  m.Save(copy);
  std::string records = Drawings({"records", copy});
  EXPECT_EQ(records.substr(records.find("references")), "references B\n");
  EXPECT_EQ(Drawings({"same", Book, copy}), "ok\n");
  std::string peers = Drawings({"peers", copy});
  EXPECT_NE(peers.find("drawing B pictures 1 charts 1 B!$A$1:$A$4 B!$B$1:$B$4\n"), std::string::npos) << peers;
}

// The peers' workbook with flipped bytes, read keeping its drawings and written back: our own errors only.
TEST_F(TXlsDrawingsPeerFile, ByteFlippedDrawingsFailCleanly) {
  TCompoundFile f;
  f.LoadFromBytes(test::ReadFileBytes(Book));
  const std::string stream = f.Root().Find("Workbook")->Data;
  uint32_t x = 11;
  auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
  for (int n = 0; n < 300; ++n) {
    std::string b = stream;
    for (int k = 1 + int(next() % 4); k > 0; --k) {
      size_t where = next() % b.size();
      b[where] = char(b[where] ^ (1 << (next() % 8)));
    }
    TCompoundFile g;
    g.Root().CreateStream("Workbook")->Data = b;
    const std::string file = g.SaveToBytes();
    fuzz::ReadBIFFStream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  }
}

// ---- hand-made workbooks

using namespace test::biff;

// An MSODRAWING that opens a drawing of `shapes` shapes with id `dg`.
std::string DrawingRecord(uint16_t dg, uint32_t shapes) {
  std::string fdg = W(uint16_t(dg << 4)) + W(0xF008) + DW(8) + DW(shapes) + DW(dg * 1024 + shapes);
  return Rec(0x00EC, W(0x000F) + W(0xF002) + DW(uint32_t(fdg.size())) + fdg);
}

// That drawing, an OBJ of a note (object id 1) and its NOTE.
std::string NoteDrawing(uint16_t dg, uint32_t shapes) {
  std::string drawing = DrawingRecord(dg, shapes);
  std::string obj = Rec(0x005D, W(0x15) + W(18) + W(0x19) + W(1) + W(0x4011) + std::string(12, '\0') + DW(0));
  std::string note = Rec(0x001C, W(0) + W(0) + W(2) + W(1) + W(3) + "\0Bob" + '\0');
  return drawing + obj + note;
}

TEST(TXLSReadII, DrawingsThatCanNotBeCarriedAreLeftOutWithAWarning) {
  struct TCase {
    const char* what;
    std::string file;
    std::vector<std::string> warnings;  ///< with raw drawings; none without
  };
  const std::string chart = Bof(0x0600, 0x20) + Rec(0x1001, W(1)) + kEof;
  const std::string cell = Rec(0x0203, W(0) + W(0) + W(15) + std::string(8, '\0'));
  const std::vector<TCase> cases = {
      {"an Excel 5.0 sheet's note",
       Compound(Globals(0x0500, {{"Old", 0}}) + Bof(0x0500, 0x10) + Rec(0x005D, std::string(36, '\0')) +
                    Rec(0x001C, W(0) + W(0) + W(1) + "x") + kEof,
                "Book"),
       {"W3021: Notes, pictures or charts that can not be written to an XLS file were left out \"sheet Old of an Excel "
        "5.0 "
        "file\""}},
      {"an Excel 5.0 chart sheet",
       Compound(Globals(0x0500, {{"One", 0}, {"Chart", 2}}) + Bof(0x0500, 0x10) + cell + kEof + Bof(0x0500, 0x20) +
                    Rec(0x1001, W(1)) + kEof,
                "Book"),
       {"W3021: Notes, pictures or charts that can not be written to an XLS file were left out \"chart sheet Chart\""}},
      {"an embedded chart, kept",
       Compound(Globals(0x0600, {{"One", 0}}) + Bof(0x0600, 0x10) + cell + chart + kEof),
       {}},
  };
  for (const TCase& c : cases) {
    for (bool raw : {true, false}) {
      TRawModel m(raw);
      m.ReadBytes(c.file);
      EXPECT_EQ(m.Warnings(XLSERR_DRAWINGS_LEFT_OUT), raw ? c.warnings : std::vector<std::string>{}) << c.what;
      // an embedded chart is kept raw, BOF to EOF, only with the option
      std::vector<uint16_t> ids = IdsOf(*m.X->GetSheet(0)->Records);
      EXPECT_EQ(Has(ids, 0x1001), raw && c.warnings.empty()) << c.what;
      EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0809), raw && c.warnings.empty() ? 2 : 1) << c.what;
    }
  }
  // a chart whose EOF never comes is a damaged file when it would be kept
  TRawModel m;
  EXPECT_NE(test::ErrorText([&] {
              m.ReadBytes(
                  Compound(Globals(0x0600, {{"One", 0}}) + Bof(0x0600, 0x10) + Bof(0x0600, 0x20) + Rec(0x1001, W(1))));
            }).find("the stream ends inside a chart"),
            std::string::npos);
}

// The BOUNDSHEET entries (name, kind byte) of a written workbook stream and the substream each one points at.
std::vector<std::tuple<std::string, int, std::string>> SheetsOf(const std::string& path) {
  TCompoundFile f;
  f.LoadFromFile(path);
  const std::string& s = f.Root().Find("Workbook")->Data;
  auto u16 = [&](size_t at) { return size_t(uint8_t(s.at(at))) | size_t(uint8_t(s.at(at + 1))) << 8; };
  std::vector<std::tuple<std::string, int, std::string>> out;
  for (size_t at = 0; at + 4 <= s.size() && u16(at) != 0x000A; at += 4 + u16(at + 2)) {
    if (u16(at) != 0x0085) continue;
    const size_t offset = u16(at + 4) | u16(at + 6) << 16, count = uint8_t(s.at(at + 10));
    std::string name;
    for (size_t k = 0; k < count; ++k) name += s.at(at + 12 + 2 * k);  // 16-bit characters, ASCII here
    size_t end = offset;
    for (int depth = 0; end + 4 <= s.size();) {
      const size_t id = u16(end);
      depth += id == 0x0809 ? 1 : id == 0x000A ? -1 : 0;
      end += 4 + u16(end + 2);
      if (depth == 0) break;
    }
    out.emplace_back(name, uint8_t(s.at(at + 9)), s.substr(offset, end - offset));
  }
  return out;
}

// A chart sheet of a BIFF8 file is a sheet of the workbook, kept whole: written back byte for byte in its place,
// BOUNDSHEET kind 2, also when a sheet before it goes and another comes.
TEST(TXLSReadII, AChartSheetIsKeptWholeInItsPlace) {
  const std::string chart = Bof(0x0600, 0x20) + Rec(0x1001, W(1)) + Rec(0x1026, W(5)) + kEof;
  auto sheet = [](uint16_t col) {
    return Bof(0x0600, 0x10) + Rec(0x0203, W(0) + W(col) + W(15) + std::string(8, '\0')) + kEof;
  };
  TRawModel m;
  m.ReadBytes(Compound(Globals(0x0600, {{"One", 0}, {"Chart", 2}, {"Two", 0}}) + sheet(0) + chart + sheet(1)));
  EXPECT_TRUE(m.M.Errors.List().empty());
  ASSERT_EQ(m.X->Sheets->Count(), 3);
  EXPECT_EQ(m.X->GetSheet(1)->Kind, 3);
  const TXlDataWorksheet& ws = *(*m.M.Manager->Worksheets)[1];
  EXPECT_EQ(ws.Name, "Chart");
  EXPECT_TRUE(ws.IsChartSheet);
  EXPECT_EQ(ws.KeptWhole, "a chart sheet");
  const std::string path = test::TempPath("chartsheet.xls").string();
  m.Save(path);
  using TEntries = std::vector<std::tuple<std::string, int, std::string>>;
  TEntries sheets = SheetsOf(path);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[1], (TEntries::value_type{"Chart", 2, chart}));
  EXPECT_EQ(std::get<1>(sheets[2]), 0);
  m.M.Book->Delete(0, 1);
  m.M.Book->Insert(1, 1);
  m.Save(path);
  sheets = SheetsOf(path);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0], (TEntries::value_type{"Chart", 2, chart}));
  EXPECT_EQ(std::get<0>(sheets[2]), "Two");
}

// A drawing group of drawings 1 and 2, one shape each.
const std::string kGroupOfTwo = Rec(0x00EB, W(0x000F) + W(0xF000) + DW(40) + W(0) + W(0xF006) + DW(32) + DW(2050) +
                                                DW(3) + DW(2) + DW(2) + DW(1) + DW(1) + DW(2) + DW(1));

// The drawing of a chart sheet kept whole stays counted in the drawing group when another sheet's drawing goes.
TEST(TXLSWriteII, AChartSheetsDrawingStaysInTheGroup) {
  const std::string chart = Bof(0x0600, 0x20) + Rec(0x1001, W(1)) + DrawingRecord(2, 1) + kEof;
  TRawModel m;
  m.ReadBytes(Compound(Globals(0x0600, {{"One", 0}, {"Chart", 2}}, kGroupOfTwo) + Bof(0x0600, 0x10) +
                       NoteDrawing(1, 1) + kEof + chart));
  m.M.Book->Delete(0, 1);  // sheet One and its drawing go
  const std::string path = test::TempPath("chartdrawing.xls").string();
  m.Save(path);
  EXPECT_TRUE(m.M.Errors.List().empty());
  EXPECT_EQ(Drawings({"records", path}),
            "groups 1\nsheet Chart: MSODRAWING 1 OBJ 0 TXO 0 NOTE 0 chart 0 DV 0 CONDFMT 0\n");
  const auto sheets = SheetsOf(path);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(std::get<2>(sheets[0]), chart);
}

TEST(TXLSWriteII, SheetDrawingsWithoutTheirGroupAreLeftOutWithAWarning) {
  const std::string group = kGroupOfTwo;
  struct TCase {
    const char* what;
    std::string globals;
    std::vector<std::string> warnings;
    const char* records;  ///< what the record walk finds in the written file
  };
  const std::vector<TCase> cases = {
      {"no group",
       "",
       {"W3021: Notes, pictures or charts that can not be written to an XLS file were left out \"Two: the "
        "workbook has no drawing group for its drawing\""},
       "groups 0\nsheet Two: MSODRAWING 0 OBJ 0 TXO 0 NOTE 0 chart 0 DV 0 CONDFMT 0\n"},
      {"with the group", group, {}, "groups 1\nsheet Two: MSODRAWING 1 OBJ 1 TXO 0 NOTE 1 chart 0 DV 0 CONDFMT 0\n"},
  };
  for (const TCase& c : cases) {
    TRawModel m;
    m.ReadBytes(Compound(Globals(0x0600, {{"One", 0}, {"Two", 0}}, c.globals) + Bof(0x0600, 0x10) + NoteDrawing(1, 1) +
                         kEof + Bof(0x0600, 0x10) + NoteDrawing(2, 1) + kEof));
    m.M.Book->Delete(0, 1);  // sheet One and its drawing go
    const std::string path = test::TempPath("nogroup.xls").string();
    m.Save(path);
    EXPECT_EQ(m.Warnings(XLSERR_DRAWINGS_LEFT_OUT), c.warnings) << c.what;
    EXPECT_EQ(Drawings({"records", path}), c.records) << c.what;
  }
}

}  // namespace
}  // namespace lds
