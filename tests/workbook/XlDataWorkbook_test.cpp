/*
 * Checks the defaults of the workbook model, their return after Clear, and the handling of defined
 * names. A name is either a built-in, known by its kind, or a plain text, and it belongs to one
 * sheet or, with sheet id -1, to the whole workbook. Lookups go through an index that has to
 * follow changes to the list, and entries marked free are reused before the list grows.
 */
#include "workbook/XlDataWorkbook.h"

#include <gtest/gtest.h>

namespace lds {
namespace {

TEST(TXlDataWorkbook, NewWorkbookHasTheSchemaDefaults) {
  TXLSClassFactoryImpl factory;
  TXlDataWorkbook wb(&factory);
  EXPECT_EQ(wb.FileVersion.GetAppName(), "xl");
  EXPECT_EQ(wb.FileVersion.GetLastEdited(), "4");
  EXPECT_EQ(wb.FileVersion.GetLowestEdited(), "4");
  EXPECT_EQ(wb.FileVersion.GetRupBuild(), "5246");
  EXPECT_EQ(wb.WorkbookPr.DefaultThemeVersion, 124226);
  ASSERT_EQ(wb.BookViews.Count(), 1);
  EXPECT_EQ(wb.BookViews[0]->TabRatio, 600);
  EXPECT_TRUE(wb.BookViews[0]->ShowSheetTabs);
  EXPECT_EQ(wb.CalcPr.CalcId, 125725);
  EXPECT_EQ(wb.CalcPr.CalcMode, 1);
  EXPECT_DOUBLE_EQ(wb.CalcPr.IterateDelta, 0.001);
  EXPECT_EQ(wb.WebPublishing.TargetScreenSize, 3);
  EXPECT_EQ(wb.WebPublishing.Dpi, 96);
  EXPECT_EQ(wb.FunctionGroups.BuiltInGroupCount, 16);
  EXPECT_FALSE(wb.WorkbookPr.Date1904);
}

TEST(TXlDataWorkbook, ClearPutsEverythingBackIncludingTheDateSystem) {
  TXLSClassFactoryImpl factory;
  TXlDataWorkbook wb(&factory);
  // As a read of a 1904-dated workbook that hides its objects leaves them.
  wb.WorkbookPr.Date1904 = true;
  wb.WorkbookPr.ShowObjects = 2;
  wb.WorkbookPr.CodeName = "ThisWorkbook";
  wb.FileVersion.SetAppName("other");
  wb.BookViews.Add();
  wb.Sheets.Add()->Name = "Data";
  wb.DefinedNames->Add("Range1", -1);
  wb.CalcPr.CalcMode = 0;
  wb.WriteAccessUserName = "someone";
  wb.Connections.LoadFromString("<connections/>");
  // Clear restores defaults, not zeros: one of the two book views remains and the calculation mode
  // returns to 1, while sheets and names go entirely.
  wb.Clear();
  // A reused model must not write 1904 serials into the next workbook.
  EXPECT_FALSE(wb.WorkbookPr.Date1904);
  EXPECT_EQ(wb.WorkbookPr.ShowObjects, 0);
  EXPECT_EQ(wb.WorkbookPr.CodeName, "");
  EXPECT_EQ(wb.FileVersion.GetAppName(), "xl");
  EXPECT_EQ(wb.BookViews.Count(), 1);
  EXPECT_EQ(wb.Sheets.Count(), 0);
  EXPECT_EQ(wb.DefinedNames->Count(), 0);
  EXPECT_EQ(wb.CalcPr.CalcMode, 1);
  EXPECT_EQ(wb.WriteAccessUserName, "");
  EXPECT_TRUE(wb.Connections.IsEmpty());
}

TEST(TXlDataWorkbook, FileVersionTextsAreNeverEmptied) {
  TXlFileVersion v;
  // An empty text reads back as the default, so these fields always have something to write.
  v.SetAppName("");
  v.SetRupBuild("");
  EXPECT_EQ(v.GetAppName(), "xl");
  EXPECT_EQ(v.GetRupBuild(), "5246");
  v.SetRupBuild("9303");
  EXPECT_EQ(v.GetRupBuild(), "9303");
}

TEST(TXlDefinedName, BuiltInNamesAreKnownByTheirKind) {
  // Rows hold the text given to SetName, the expected kind and the name left afterwards. A
  // recognised built-in lives on only as its kind, so its name reads back empty.
  const std::vector<std::tuple<const char*, uint8_t, const char*>> cases = {
      {"_xlnm.Print_Area", bnPrintArea, ""},
      {"_xlnm.Print_Titles", bnPrintTitles, ""},
      {"_xlnm._FilterDatabase", bnFilterDatabase, ""},
      {"_xlnm.Consolidate_Area", bnConsolidateArea, ""},
      {"_xlnm.Sheet_Title", bnSheetTitle, ""},
      {"Data_Range", bnNone, "Data_Range"},
      {"_xlnm.print_area", bnNone, ""},  // not a known built-in: the kind stays, the name still goes
  };
  for (const auto& [text, kind, name] : cases) {
    // A new object per row matters for the last one, where SetName leaves the kind as it was.
    TXlDefinedName n;
    n.SetName(text);
    EXPECT_EQ(n.BuiltIn, kind) << text;
    EXPECT_EQ(n.GetName(), name) << text;
  }
}

TEST(TXlDefinedNames, FindLocalAndWorkbookWideNames) {
  TXLSClassFactoryImpl factory;
  TXlDefinedNames names(&factory);
  names.Add("Local", 2)->SetContent("Sheet3!$A$1");
  names.Add("Global", -1);
  // A local name is found, in any case, only through its own sheet id: neither sheet 1 nor the
  // workbook scope sees it.
  EXPECT_EQ(names.Find("local", 2), 0);
  EXPECT_EQ(names.Find("LOCAL", 1), -1);
  EXPECT_EQ(names.Find("Local", -1), -1);
  // Sheet 5 has no such name of its own, so Find falls back to the workbook-wide entry at 1.
  // FindLocal does not fall back.
  EXPECT_EQ(names.Find("global", 5), 1);
  EXPECT_EQ(names.Find("Global", -1), 1);
  EXPECT_EQ(names.FindLocal("Global", 5), -1);
  // The index follows names added later.
  names.Add("Later", -1);
  EXPECT_EQ(names.Find("later", -1), 2);
  TXlDefinedName* pa = names.AddBuiltIn(bnPrintArea, 0);
  EXPECT_EQ(pa->BuiltIn, bnPrintArea);
  EXPECT_EQ(pa->LocalSheetId, 0);
  EXPECT_EQ(pa->GetName(), "");
}

TEST(TXlDefinedNames, FreeEntriesAreTakenFirst) {
  TXlDefinedNames names(nullptr);
  TXlDefinedName* a = names.Add("A", -1);
  names.Add("B", -1);
  a->FreeEntry = true;
  // Setting the flag directly on the entry bypasses the list, so the index must be invalidated by
  // hand.
  names.InvalidateIndex();
  EXPECT_EQ(names.Find("A", -1), -1);
  TXlDefinedName* c = names.Add("C", 1);
  // "C" takes over the slot of "A": the count stays 2, the free mark is cleared and the sheet id
  // is overwritten. Old pointers to the entry now show the new name.
  EXPECT_EQ(c, a);
  EXPECT_EQ(names.Count(), 2);
  EXPECT_FALSE(c->FreeEntry);
  EXPECT_EQ(c->LocalSheetId, 1);
  EXPECT_THROW(names.GetItems(2), Exception);
}

}  // namespace
}  // namespace lds
