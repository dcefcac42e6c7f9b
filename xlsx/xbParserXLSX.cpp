// The SpreadsheetML document and its document elements.
#include "xlsx/xbParserXLSX.h"

namespace lds {

namespace {

template <typename T>
T* AddRootElement(T__ROOT__& root, TXBDocBase* doc, const char* name) {
  return static_cast<T*>(root.AddDocumentElement(name, std::make_unique<T>(doc)));
}

}  // namespace

TXBDocXLSX::TXBDocXLSX() {
  T__ROOT__& r = Root();
  FStyleSheet = AddRootElement<TCT_Stylesheet>(r, this, "styleSheet");
  FSst = AddRootElement<TCT_Sst>(r, this, "sst");
  FWorkbook = AddRootElement<TCT_Workbook>(r, this, "workbook");
  FComments = AddRootElement<TCT_Comments>(r, this, "comments");
  FTable = AddRootElement<TCT_Table>(r, this, "table");
  FChartsheet = AddRootElement<TCT_Chartsheet>(r, this, "chartsheet");
  FDialogsheet = AddRootElement<TCT_Dialogsheet>(r, this, "dialogsheet");
  FWorksheet = AddRootElement<TCT_Worksheet>(r, this, "worksheet");
}

void TXBDocXLSX::LoadFromStream(TStream& stream) {
  TXBDocXLSXBase::LoadFromStream(stream);
  // A part whose main namespace carries a prefix is written back unprefixed: declare it as the default.
  TStringXbList& ns = Root().Namespaces;
  bool prefixed = false;
  std::string main = std::string("=\"") + XbSpreadsheetMLNamespace + "\"";
  for (int i = 0; i < ns.Count(); ++i) {
    const std::string& item = ns.GetItems(i);
    if (item.rfind("xmlns=", 0) == 0) return;
    if (item.rfind("xmlns:", 0) == 0 && item.size() > main.size() &&
        item.compare(item.size() - main.size(), main.size(), main) == 0)
      prefixed = true;
  }
  if (prefixed) ns.AddAttribute("xmlns", XbSpreadsheetMLNamespace);
}

// The document elements without content of their own have nothing to write.
int TCT_Comments::CheckAssigned() { return CheckAssignedGen(); }
int TCT_Table::CheckAssigned() { return CheckAssignedGen(); }
int TCT_Chartsheet::CheckAssigned() { return CheckAssignedGen(); }
int TCT_Dialogsheet::CheckAssigned() { return CheckAssignedGen(); }

TXbRawElement* RawChild(TCT_Worksheet& ws, std::string_view name) {
  if (name == "sheetCalcPr") return &ws.sheetCalcPr;
  if (name == "sheetProtection") return &ws.sheetProtection;
  if (name == "protectedRanges") return &ws.protectedRanges;
  if (name == "scenarios") return &ws.scenarios;
  if (name == "autoFilter") return &ws.autoFilter;
  if (name == "sortState") return &ws.sortState;
  if (name == "dataConsolidate") return &ws.dataConsolidate;
  if (name == "customSheetViews") return &ws.customSheetViews;
  if (name == "mergeCells") return &ws.mergeCells;
  if (name == "conditionalFormatting") return &ws.conditionalFormatting;
  if (name == "dataValidations") return &ws.dataValidations;
  if (name == "hyperlinks") return &ws.hyperlinks;
  if (name == "rowBreaks") return &ws.rowBreaks;
  if (name == "colBreaks") return &ws.colBreaks;
  if (name == "customProperties") return &ws.customProperties;
  if (name == "cellWatches") return &ws.cellWatches;
  if (name == "ignoredErrors") return &ws.ignoredErrors;
  if (name == "smartTags") return &ws.smartTags;
  if (name == "drawing") return &ws.drawing;
  if (name == "legacyDrawing") return &ws.legacyDrawing;
  if (name == "legacyDrawingHF") return &ws.legacyDrawingHF;
  if (name == "picture") return &ws.picture;
  if (name == "oleObjects") return &ws.oleObjects;
  if (name == "controls") return &ws.controls;
  if (name == "webPublishItems") return &ws.webPublishItems;
  if (name == "tableParts") return &ws.tableParts;
  if (name == "extLst") return &ws.extLst;
  return nullptr;
}

TXbRawElement* RawChild(TCT_Workbook& wb, std::string_view name) {
  if (name == "fileSharing") return &wb.fileSharing;
  if (name == "workbookProtection") return &wb.workbookProtection;
  if (name == "functionGroups") return &wb.functionGroups;
  if (name == "externalReferences") return &wb.externalReferences;
  if (name == "customWorkbookViews") return &wb.customWorkbookViews;
  if (name == "pivotCaches") return &wb.pivotCaches;
  if (name == "smartTagPr") return &wb.smartTagPr;
  if (name == "smartTagTypes") return &wb.smartTagTypes;
  if (name == "webPublishing") return &wb.webPublishing;
  if (name == "fileRecoveryPr") return &wb.fileRecoveryPr;
  if (name == "webPublishObjects") return &wb.webPublishObjects;
  if (name == "extLst") return &wb.extLst;
  return nullptr;
}

}  // namespace lds
