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

TXbRawElement* RawChild(TCT_Worksheet& ws, std::string_view name) { return ws.RawChild(name); }

TXbRawElement* RawChild(TCT_Workbook& wb, std::string_view name) { return wb.RawChild(name); }

}  // namespace lds
