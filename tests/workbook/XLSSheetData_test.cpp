/*
 * Exercises a workbook's sheet list and the reading and writing of cells through its sheets. Each
 * test builds a fresh TModel, in which Book holds the sheet objects and Manager holds the data
 * they work on: worksheets, styles, shared texts, defined names and views. Changes made through
 * Book must keep both sides in step, and refusals or cut texts show up as codes in the model's
 * error list. Cell calls take the column before the row, both counted from zero. Data put straight
 * into Manager becomes visible in Book after AfterRead.
 */
#include "workbook/XLSSheetData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/WideText.h"
#include "tests/support/WorkbookModelFixture.h"

namespace lds {
namespace {

using test::TModel;

/// Names the sheets of a workbook holding exactly these.
void MakeSheets(TModel& m, std::initializer_list<const char*> names) {
  for (const char* n : names) m.Book->Add()->SetName(n);
}

TEST(TXLSWorkbook, NewSheetsGetUniqueNames) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  EXPECT_EQ(s->GetName(), "Sheet1");
  m.Book->Delete(0, 1);
  EXPECT_EQ(m.Book->GetCount(), 0);
  EXPECT_EQ(m.Book->Add()->GetName(), "Sheet1");
  EXPECT_EQ(m.Book->Add()->GetName(), "Sheet2");
  // The search for a free number starts at the count including the new sheet, not at 1. Two sheets
  // exist here, so the third tries Sheet3, finds it taken and becomes Sheet4, although Sheet1 is
  // free again.
  m.Book->GetItems(0)->SetName("Sheet3");
  EXPECT_EQ(m.Book->Add()->GetName(), "Sheet4");  // Sheet3 is taken
}

TEST(TXLSWorkbook, InsertAndDelete) {
  TModel m;
  MakeSheets(m, {"A", "B"});
  m.Book->Insert(0, 1);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"Sheet3", "A", "B"}));
  m.Book->Insert(3, 1);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"Sheet3", "A", "B", "Sheet4"}));
  // Inserting at the front shifts the sheets behind it, so the stored Index and the link to the
  // data worksheet have to match the new position for each sheet.
  for (int i = 0; i < m.Book->GetCount(); ++i) {
    EXPECT_EQ(m.Book->GetItems(i)->Index, i);
    EXPECT_EQ(m.Book->GetItems(i)->Sheet, m.Manager->Worksheets->GetItems(i));
  }
  m.Book->Delete(0, 2);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"B", "Sheet4"}));
  EXPECT_TRUE(m.Book->FormulasCompiled);
}

// What is stored by sheet position follows its sheet: sheet-scoped names (the names of a deleted sheet go
// with it) and the views' first and active tab.
TEST(TXLSWorkbook, SheetPositionsFollowTheirSheets) {
  TModel m;
  MakeSheets(m, {"Keep", "Data", "Last"});
  TXlDefinedNames& names = *m.Manager->Workbook->DefinedNames;
  names.AddBuiltIn(bnPrintArea, 0)->SetContent("Keep!$A$1:$B$3");
  names.Add("rows", 1)->SetContent("Data!$A:$A");
  names.Add("tail", 2)->SetContent("Last!$A$1");
  names.Add("everywhere", -1)->SetContent("Keep!$A$1");
  TXlBookView& view = *m.Manager->Workbook->BookViews.GetItems(0);
  view.ActiveTab = 2;
  view.FirstSheet = 1;
  // A Replace of "Data": deleted, then inserted before the last sheet.
  m.Book->Delete(1, 1);
  // The entry of a deleted sheet's name is marked free and stays in the list, so the names after
  // it keep their list indexes.
  EXPECT_TRUE(names.GetItems(1)->FreeEntry);
  EXPECT_EQ(names.GetItems(2)->LocalSheetId, 1);
  EXPECT_EQ(view.FirstSheet, 1);  // the sheet now in its place
  // The active tab pointed at "Last" in position 2; with "Data" gone that sheet sits at 1, and the
  // tab follows it.
  EXPECT_EQ(view.ActiveTab, 1);
  m.Book->Insert(0, 1);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"Sheet3", "Keep", "Last"}));
  EXPECT_EQ(names.GetItems(0)->LocalSheetId, 1);
  EXPECT_EQ(names.GetItems(2)->LocalSheetId, 2);
  // -1 marks a name valid for the whole workbook, which no insert or delete may shift.
  EXPECT_EQ(names.GetItems(3)->LocalSheetId, -1);
  EXPECT_EQ(view.FirstSheet, 2);
  EXPECT_EQ(view.ActiveTab, 2);
  EXPECT_EQ(names.Find("tail", 2), 2);
  // Deleting the whole list leaves no sheet to follow, so the active tab falls back to 0.
  m.Book->Delete(0, 3);
  EXPECT_EQ(view.ActiveTab, 0);
  EXPECT_EQ(names.GetItems(3)->LocalSheetId, -1);
}

TEST(TXLSWorkbook, InsertAndDeleteCheckIndexAndCount) {
  TModel m;
  MakeSheets(m, {"A", "B", "C"});
  // Nothing happens for a negative index or a count below 1.
  m.Book->Insert(-1, 1);
  m.Book->Insert(0, 0);
  m.Book->Delete(-1, 1);
  // Index 3 is just past the last sheet, so there is nothing to delete and no error. Delete(1, 3)
  // further down starts on an existing sheet but runs past the end, and throws.
  m.Book->Delete(3, 1);
  m.Book->Delete(0, 0);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"A", "B", "C"}));
  // Beyond the list: refused before anything changes.
  EXPECT_THROW(m.Book->Insert(4, 1), EXLSError);
  // A count this large must be turned down by the check itself, before the first sheet is made.
  EXPECT_THROW(m.Book->Insert(0, 1 << 30), EXLSError);
  EXPECT_THROW(m.Book->Delete(1, 3), EXLSError);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(m.Manager->Worksheets->Count(), 3);
  m.Book->Delete(1, 2);
  EXPECT_EQ(m.Names(), (std::vector<std::string>{"A"}));
  EXPECT_THROW(m.Book->GetItems(1), Exception);
}

TEST(TXLSWorkbook, FindIgnoresTheCaseOfAToZOnly) {
  TModel m;
  MakeSheets(m, {"Data", "\xc3\x84pfel"});
  EXPECT_EQ(m.Book->Find("DATA"), m.Book->GetItems(0));
  // The capital umlaut has the same bytes in both names and "pfel" is folded. The next lookup uses
  // the small umlaut, whose bytes differ, so it finds nothing.
  EXPECT_EQ(m.Book->Find("\xc3\x84PFEL"), m.Book->GetItems(1));
  EXPECT_EQ(m.Book->Find("\xc3\xa4pfel"), nullptr);
  EXPECT_EQ(m.Book->Find("Dat"), nullptr);
  // A read can bring a sheet without a name.
  m.Book->GetItems(0)->Sheet->Name = "";
  EXPECT_EQ(m.Book->Find(""), m.Book->GetItems(0));
}

TEST(TXLSWorkbook, UniqueNameGivesUpAfter1001Candidates) {
  TModel m;
  for (int i = 0; i < 1001; ++i) m.Book->Add();
  // Runs from the last sheet to the first because item 0 is to become Sheet1001, a name that item
  // 1000 holds until it has been renamed to Sheet2001. Going upwards, that first rename would
  // clash. Afterwards Sheet1001 to Sheet2001 are taken, which are the 1001 candidates tried when
  // 1001 sheets exist.
  for (int i = 1000; i >= 0; --i) m.Book->GetItems(i)->SetName("Sheet" + std::to_string(1001 + i));
  try {
    m.Book->GetUniqueSheetName();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not create unique worksheet name");
  }
}

TEST(TXLSWorksheet, RenameRules) {
  const std::string long40(40, 'x');
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  // Lengths count UTF-16 units, with 31 as the limit. Thirty letters plus the emoji make 32, and a
  // cut at 31 would halve the pair, so 30 remain; with 29 letters the sum is exactly 31 and the
  // name is kept. For thirty letters followed by 'b, the cut at 31 leaves the apostrophe last, and
  // it is then removed too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Data", "Data"},
      {long40, std::string(31, 'x')},
      {"a:b\\c/d?e*f[g]h", "a_b_c_d_e_f_g_h"},
      {"'quoted'", "quoted"},
      {"''x'y''", "x'y"},
      {std::string(30, 'a') + emoji, std::string(30, 'a')},  // the pair is not split
      {std::string(29, 'a') + emoji, std::string(29, 'a') + emoji},
      {std::string(30, 'a') + "'b", std::string(30, 'a')},  // no apostrophe left at the end after the cut
  };
  for (const auto& [asked, got] : cases) {
    TModel m;
    TXLSWorksheet* s = m.Book->Add();
    s->SetName(asked);
    EXPECT_EQ(s->GetName(), got) << asked;
    // Adjusting a name is silent; warnings are kept for names that are refused.
    EXPECT_TRUE(m.Codes().empty()) << asked;
    EXPECT_LE(Utf16Length(s->GetName()), 31u);
  }
}

TEST(TXLSWorksheet, RenameRefusals) {
  TModel m;
  MakeSheets(m, {"Data", "Other"});
  TXLSWorksheet* other = m.Book->GetItems(1);
  other->SetName("data");
  // The clash ignores case, and a refused rename leaves the former name in place.
  EXPECT_EQ(other->GetName(), "Other");
  EXPECT_EQ(m.Codes(), std::vector<int>{3003});
  EXPECT_EQ(m.Errors.List()[0].first, "W3003: There is already a sheet with name \"data\"");
  // Its own name, in the same or other letters, is no clash: no warning, the letters asked for.
  m.Errors.ClearList();
  m.Book->GetItems(0)->SetName("Data");
  m.Book->GetItems(0)->SetName("DATA");
  EXPECT_EQ(m.Book->GetItems(0)->GetName(), "DATA");
  EXPECT_TRUE(m.Codes().empty());
  // Apostrophes at the ends are stripped before the test for emptiness, so a name made of nothing
  // else counts as empty.
  for (const char* empty : {"", "'", "'''"}) {
    other->SetName(empty);
    EXPECT_EQ(other->GetName(), "Other");
  }
  EXPECT_EQ(m.Codes(), (std::vector<int>{XLSERR_SHEET_NAME_EMPTY, XLSERR_SHEET_NAME_EMPTY, XLSERR_SHEET_NAME_EMPTY}));
}

TEST(TXLSWorksheet, NamesMadeEqualByTheRulesAreNumbered) {
  TModel m;
  MakeSheets(m, {"a_b", "x"});
  TXLSWorksheet* s = m.Book->GetItems(1);
  // The name asked for is not taken itself; it clashes only after "/" became "_". Such a clash is
  // resolved with a number, unlike a direct request for a name in use, which is refused.
  s->SetName("a/b");
  EXPECT_EQ(s->GetName(), "a_b_2");
  TXLSWorksheet* t = m.Book->Add();
  t->SetName("a?b");
  EXPECT_EQ(t->GetName(), "a_b_3");
  // Renaming a sheet to a form of its own name keeps it.
  s->SetName("a:b");
  // "a_b" belongs to the first sheet, so the search goes on to "a_b_2". That is this sheet's own
  // name, which does not count as taken.
  EXPECT_EQ(s->GetName(), "a_b_2");
  TXLSWorksheet* u = m.Book->Add();
  u->SetName(std::string(30, 'q') + "*");
  TXLSWorksheet* v = m.Book->Add();
  v->SetName(std::string(30, 'q') + "?");
  // Both names turn into thirty letters and an underscore, which already fills 31 units. The base
  // is cut to 29 to make room for "_2".
  EXPECT_EQ(v->GetName(), std::string(29, 'q') + "_2");
  EXPECT_TRUE(m.Codes().empty());
}

TEST(TXLSWorksheet, TextNumberAndVariantAccess) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  s->SetAsFloat(0, 0, 0.1 + 0.2);
  s->SetAsFloat(1, 0, 1e20);
  s->SetAsString(2, 0, "text");
  s->Cells->StoreBoolean(3, 0, true, 0);
  s->Cells->StoreError(4, 0, errDiv0, 0);
  s->Cells->StoreBlank(5, 0, 0);
  const std::vector<std::pair<int, const char*>> texts = {{0, "0.3"},     {1, "1E20"}, {2, "text"}, {3, "TRUE"},
                                                          {4, "#DIV/0!"}, {5, ""},     {6, ""}};
  for (auto [col, want] : texts) {
    EXPECT_EQ(s->GetAsString(col, 0), want) << col;
    EXPECT_EQ(s->GetAsFmtString(col, 0), want) << col;
  }
  // The text above is rounded to 15 digits and reads 0.3, but the variant keeps the full double.
  EXPECT_EQ(s->GetAsVariant(0, 0), Variant::FromDouble(0.1 + 0.2));
  EXPECT_EQ(s->GetAsVariant(2, 0), Variant::FromString("text"));
  EXPECT_EQ(s->GetAsVariant(3, 0), Variant::FromBool(true));
  EXPECT_EQ(s->GetAsVariant(4, 0), Variant::FromString("#DIV/0!"));
  // Column 5 holds a blank cell and column 6 was never written; both give the same byte value 0.
  for (int col : {5, 6}) {
    Variant v = s->GetAsVariant(col, 0);
    EXPECT_EQ(v.VarType(), varByte);
    EXPECT_EQ(v.ToInt64(), 0);
  }
}

TEST(TXLSWorksheet, NumbersAFileCannotHoldBecomeNumErrors) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  // A text is stored first so that the overwrite has something to release, which the reference
  // count after the loop depends on.
  for (int col = 0; col < 3; ++col) {
    s->SetAsString(col, 0, "was text");
    s->SetAsFloat(col, 0, values[col]);
    TXLSCellCursor c;
    ASSERT_TRUE(s->Cells->FindCell(col, 0, c));
    EXPECT_EQ(TXLSCellMMU::GetCellType(c), xctError);
    EXPECT_EQ(s->GetAsString(col, 0), "#NUM!");
    EXPECT_EQ(s->GetAsVariant(col, 0), Variant::FromString("#NUM!"));
  }
  // The replaced text was released by all three cells.
  EXPECT_EQ(m.Manager->SST->GetItems(m.Manager->SST->AddString("was text"))->RefCount, 0);
}

TEST(TXLSWorksheet, LongTextIsCutWithAWarning) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  s->SetName("My Data");
  s->SetAsString(0, 0, std::string(32767, 'a'));
  EXPECT_TRUE(m.Codes().empty());
  s->SetAsString(1, 2, std::string(40000, 'b'));
  EXPECT_EQ(s->GetAsString(1, 2), std::string(32767, 'b'));
  ASSERT_EQ(m.Codes(), std::vector<int>{XLSERR_TEXT_TOO_LONG});
  // Column 1, row 2 counted from zero is B3 in the message, and the sheet name is quoted because
  // it contains a space.
  EXPECT_NE(m.Errors.List()[0].first.find("'My Data'!B3"), std::string::npos);
  // A character of two UTF-16 units at the limit is left out whole.
  std::string emoji = "\xf0\x9f\x98\x80";
  // 32766 letters and a pair make 32768 units, one above the limit, so the cut falls before the
  // pair.
  s->SetAsString(2, 0, std::string(32766, 'c') + emoji + "d");
  EXPECT_EQ(s->GetAsString(2, 0), std::string(32766, 'c'));
  // UTF-8 longer than the limit in bytes but not in UTF-16 units is kept.
  std::string accents;
  // 20000 characters take 40000 bytes but only 20000 units, so nothing is cut and no third warning
  // appears.
  for (int i = 0; i < 20000; ++i) accents += "\xc3\xa9";
  s->SetAsString(3, 0, accents);
  EXPECT_EQ(s->GetAsString(3, 0), accents);
  EXPECT_EQ(m.Codes().size(), 2u);
}

TEST(TXLSWorksheet, RewrittenCellsReleaseWhatTheyHeld) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  s->SetAsString(0, 0, "first");
  s->SetAsString(0, 0, "second");
  s->SetAsFloat(0, 1, 5);
  s->SetAsString(0, 1, "second");
  TXlDataSST& sst = *m.Manager->SST;
  // AddString serves as the lookup here: it gives the entry of a known text and does not count a
  // use itself, otherwise the zero checks below could not hold.
  auto users = [&](const char* text) { return sst.GetItems(sst.AddString(text))->RefCount; };
  EXPECT_EQ(users("second"), 2);
  EXPECT_EQ(users("first"), 0);
  s->SetAsFloat(0, 0, 1);
  s->SetAsFloat(0, 1, 2);
  EXPECT_EQ(users("second"), 0);
  EXPECT_EQ(m.Manager->StyleSheet->XFs.GetItems(0)->Usage, 2 + 2);  // two cells and their row records
}

TEST(TXLSWorksheet, CellsTakeTheColumnOrRowFormat) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  TXlDataStyleSheet& ss = *m.Manager->StyleSheet;
  auto addXF = [&] { return ss.XFs.AddXF(std::make_unique<TXlXF>()); };
  int rowXF = addXF(), colXF = addXF();
  TXLSRow& r = s->Rows.GetItems(4);
  r.Format = ss.XFs.GetItems(rowXF);
  r.ApplyFormat();
  TXLSColumn& c = s->Columns.GetItems(2);
  c.Format = ss.XFs.GetItems(colXF);
  c.ApplyFormat();
  EXPECT_EQ(s->GetDefaultStyle(0, 0), 0);
  EXPECT_EQ(s->GetDefaultStyle(0, 4), rowXF);
  EXPECT_EQ(s->GetDefaultStyle(2, 4), colXF);  // the column wins
  EXPECT_EQ(s->GetDefaultStyle(2, 0), colXF);
  // Both writes create their cell, and a new cell picks up its style at that moment: the row's in
  // column 0, the column's in column 2.
  s->SetAsFloat(0, 4, 1);
  s->SetAsString(2, 0, "x");
  TXLSCellCursor cur;
  s->Cells->FindCell(0, 4, cur);
  EXPECT_EQ(s->Cells->GetStyle(cur), rowXF);
  s->Cells->FindCell(2, 0, cur);
  EXPECT_EQ(s->Cells->GetStyle(cur), colXF);
  // A formatting command's current format goes before both.
  m.Book->CmdFormat->Current = ss.XFs.GetItems(rowXF);
  // The cell already exists with the column's style, so this write has to replace the style along
  // with the value.
  s->SetAsFloat(2, 0, 3);
  s->Cells->FindCell(2, 0, cur);
  EXPECT_EQ(s->Cells->GetStyle(cur), rowXF);
}

TEST(TXLSWorksheet, FormattedText) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  TXlDataStyleSheet& ss = *m.Manager->StyleSheet;
  auto styleWith = [&](int numFmtId, const std::string& text) {
    auto xf = std::make_unique<TXlXF>();
    // With an empty text nothing is registered, and the format already known under that id is
    // used; otherwise the text is stored under the id first.
    if (!text.empty()) ss.NumFmts.SetNumFmt(text, numFmtId);
    xf->SetNumFmt(ss.NumFmts.GetItems(numFmtId));
    return uint16_t(ss.XFs.AddXF(std::move(xf)));
  };
  // In 45000.75 the whole part is the day 2023-03-15 and 0.75 * 24 gives 18:00. For id 22 a value
  // without a fraction shows the date alone. Under "[h]" the days count as hours, so 1.5 gives 36.
  const std::vector<std::tuple<int, std::string, double, std::string>> cases = {
      {14, "", 45000.75, "2023-03-15"},  // the program's short date, not the format text
      {20, "", 45000.75, "18:00:00"},
      {22, "", 45000.75, "2023-03-15 18:00:00"},
      {22, "", 45000, "2023-03-15"},
      {14, "", -5, "-5"},  // no calendar date: the plain number
      {2, "", 3.14159, "3.14"},
      {10, "", 0.125, "12.50%"},
      {170, "#,##0.00 \"kg\"", 1234.5, "1,234.50 kg"},
      {171, "[h]:mm:ss", 1.5, "36:00:00"},
      {0, "", 1.5, "1.5"},
  };
  int col = 0;
  for (const auto& [id, text, value, want] : cases) {
    s->Cells->StoreFloat(col, 0, value, styleWith(id, text));
    EXPECT_EQ(s->GetAsFmtString(col, 0), want) << id << " " << text;
    // The plain text ignores the cell's number format, whichever style was stored.
    EXPECT_EQ(s->GetAsString(col, 0), FloatToStrGeneral(value, 15));
    ++col;
  }
}

TEST(TXLSWorksheet, Formulas) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  m.Manager->XLinks->FileNames = {"prices.xlsx"};
  auto store = [&](int col, const std::string& text, double value) {
    // The helper belongs to the cell store, and StoreFormula writes whatever it holds. It is
    // cleared first so that nothing of the previous formula stays in it.
    TXLSFormulaHelper& f = s->Cells->Formula();
    f.Clear();
    f.Col = col, f.Row = 0;
    f.CachedKind = xctFloatFormula;
    f.SetFormula(text);
    f.SetFloatResult(value);
    s->Cells->StoreFormula();
  };
  store(0, "SUM(B1:B3)", 6);
  store(1, "[1]Sheet1!A1", 2);
  store(2, "[2]Sheet1!A1", 3);
  store(3, "[x]Sheet1!A1", 4);
  EXPECT_EQ(s->GetAsString(0, 0), "6");
  EXPECT_EQ(s->GetAsVariant(0, 0), Variant::FromDouble(6));
  EXPECT_EQ(s->GetAsFormula(0, 0), "SUM(B1:B3)");
  // Link numbers count from 1, so [1] is replaced by the first file name. [2] has no entry and [x]
  // is no number, and both stay as written.
  EXPECT_EQ(s->GetAsFormula(1, 0), "[prices.xlsx]Sheet1!A1");
  EXPECT_EQ(s->GetAsFormula(2, 0), "[2]Sheet1!A1");  // no such link
  EXPECT_EQ(s->GetAsFormula(3, 0), "[x]Sheet1!A1");
  // The switch changes what the text getters return: the formula in place of its result 6.
  m.Book->ShowFormulas = true;
  EXPECT_EQ(s->GetAsString(0, 0), "SUM(B1:B3)");
  EXPECT_EQ(s->GetAsFmtString(0, 0), "SUM(B1:B3)");
  s->SetAsFloat(9, 9, 1);
  // Cell (9, 9) holds a number and (8, 8) does not exist; both end in the same error.
  for (auto [col, row] : {std::pair{9, 9}, {8, 8}}) {
    try {
      s->GetAsFormula(col, row);
      FAIL() << "no exception";
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), "Cell is missing/is of wrong type");
    }
  }
}

TEST(TXLSWorksheet, UsedAreaComesFromTheCellsThatExist) {
  TModel m;
  TXLSWorksheet* s = m.Book->Add();
  EXPECT_EQ(s->GetLastRow(), -1);
  EXPECT_EQ(s->GetLastCol(), -1);
  EXPECT_TRUE(s->IsEmpty());
  s->CalcDimensions();
  EXPECT_EQ(s->GetLastRow(), -1);  // an empty sheet has no used area, not A1
  s->SetAsString(0, 0, "A1");
  EXPECT_FALSE(s->IsEmpty());
  s->CalcDimensions();
  EXPECT_EQ(s->Sheet->GetDimension(), (TXLSCellArea{0, 0, 0, 0}));
  s->SetAsFloat(3, 299, 1);
  s->Cells->SetRowStyle(700, 0);  // a formatted row without cells
  s->CalcDimensions();
  // The area lists first and last row, then first and last column. Row 700 has a style but no
  // cells and does not extend it, so the last row stays 299.
  EXPECT_EQ(s->Sheet->GetDimension(), (TXLSCellArea{0, 299, 0, 3}));
}

TEST(TXLSWorkbook, AfterReadRebuildsSheetsAndRecomputesUsedAreas) {
  TModel m;
  // As a reader leaves the model: a sheet whose dimension record claims one row though it holds 500,
  // and a sheet with a dimension but no cells.
  TXlDataWorksheet* a = m.Manager->Worksheets->Add(-1);
  a->Name = "Data";
  for (int r = 0; r < 500; ++r) a->Cells->StoreFloat(1, r, r, 0);
  a->SetDimension({0, 0, 0, 0});
  TXlDataWorksheet* b = m.Manager->Worksheets->Add(-1);
  b->Name = "Empty";
  b->SetDimension({0, 9, 0, 9});
  // The worksheets were added to Manager directly, so Book has no sheets for them until this call
  // creates them. It also works out the used areas from the cells and discards the stored ones:
  // 500 rows give a last row of 499, and the sheet without cells gives -1.
  m.Book->AfterRead();
  ASSERT_EQ(m.Book->GetCount(), 2);
  EXPECT_EQ(m.Book->Find("data")->GetLastRow(), 499);
  EXPECT_EQ(m.Book->Find("data")->GetLastCol(), 1);
  EXPECT_EQ(m.Book->Find("empty")->GetLastRow(), -1);
  EXPECT_FALSE(m.Book->FormulasCompiled);
}

TEST(TXLSWorkbook, CompileFormulasReportsProgressPerSheet) {
  TModel m;
  MakeSheets(m, {"A", "B"});
  std::vector<double> work;
  m.Manager->OnProgress = [&](TXLSProgressType t, TXLSProgressState st, double v) {
    EXPECT_EQ(t, xptCompileFormulas);
    if (st == xpsWork) work.push_back(v);
  };
  m.Book->CompileFormulas();
  // The value is the finished share of the sheets: 1/2 after the first and 2/2 after the second.
  EXPECT_EQ(work, (std::vector<double>{0.5, 1.0}));
  EXPECT_TRUE(m.Book->FormulasCompiled);
}

TEST(TXLSWorksheet, NewSheetsTakeTheDefaultPaperSize) {
  TModel m;
  m.Manager->DefaultPaperSize = 1;
  TXLSWorksheet* s = m.Book->Add();
  EXPECT_EQ(s->PrintSettings.GetPaperSize(), 1);
  m.Manager->DefaultPaperSize = 9;
  s->Sheet->PageSetup.PaperSize = 5;
  // Clear empties Book's list but leaves the data worksheet in Manager, so AfterRead can build a
  // sheet on it again. The new default of 9 must not replace the stored 5.
  m.Book->Clear();
  m.Book->AfterRead();
  EXPECT_EQ(m.Book->GetItems(0)->PrintSettings.GetPaperSize(), 5);  // a read sheet keeps its own
}

/// Records what the XLS side is told.
class TRecordingContainer : public TXLSSheetContainer {
public:
  // The log lives in the test because Book takes ownership of the recorder and drops it in Clear;
  // the entries must remain readable without it.
  explicit TRecordingContainer(std::vector<std::string>* log) : log_(log) {}
  void AddSheet() override { log_->push_back("add"); }
  void InsertSheet(int index) override { log_->push_back("insert " + std::to_string(index)); }
  void DeleteSheet(int index) override { log_->push_back("delete " + std::to_string(index)); }
  void ReplaceSheet(int index) override { log_->push_back("replace " + std::to_string(index)); }
  void SetSheetName(int index, const std::string& name) override {
    log_->push_back("name " + std::to_string(index) + " " + name);
  }
  void RegisterSheet(int index) override { log_->push_back("register " + std::to_string(index)); }

private:
  std::vector<std::string>* log_;
};

TEST(TXLSWorkbook, TheXLSSideFollowsTheSheetList) {
  TModel m;
  std::vector<std::string> log;
  m.Book->SetXLSContainer(std::make_unique<TRecordingContainer>(&log));
  m.Book->Add()->SetName("A");
  // Two sheets inserted at once are passed on one at a time, as "insert 0" and "insert 1", and
  // their automatic names are not reported.
  m.Book->Insert(0, 2);
  m.Book->GetItems(1)->SetName("data");
  m.Book->GetItems(1)->SetName("A");  // refused: not passed on
  m.Book->Delete(0, 1);
  // A sheet replaced keeps its place and name; no sheet moves on the XLS side either.
  m.Book->GetItems(0)->SetAsString(0, 0, "old");
  // Replace hands back an empty sheet under the old name and logs a single "replace 0", with no
  // delete, insert or rename beside it.
  EXPECT_EQ(m.Book->Replace(0)->GetName(), "data");
  EXPECT_TRUE(m.Book->GetItems(0)->IsEmpty());
  EXPECT_EQ(m.Book->GetItems(1)->GetName(), "A");
  EXPECT_EQ(log, (std::vector<std::string>{"add", "register 0", "name 0 A", "insert 0", "insert 1", "name 1 data",
                                           "delete 0", "replace 0"}));
  m.Book->Clear();
  EXPECT_EQ(m.Book->XLSContainer, nullptr);
  EXPECT_EQ(m.Book->GetCount(), 0);
}

}  // namespace
}  // namespace lds
