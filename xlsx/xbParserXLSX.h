// The SpreadsheetML document: the root's eight document elements and the events that stream the
// column ranges of a worksheet. The element classes themselves are generated from SpreadsheetML.elements.
#pragma once

#include <functional>
#include <string_view>

#include "package/xbParserXLSXBase.h"
#include "xlsx/xbParserXLSXElements.h"

namespace lds {

/// Parses SpreadsheetML parts into element objects and writes them back.
class TXBDocXLSX : public TXBDocXLSXBase {
public:
  TXBDocXLSX();
  const char* ClassName() const override { return "TXBDocXLSX"; }
  /// Parses one part into the root's elements (nothing is cleared first).
  void LoadFromStream(TStream& stream);

  TCT_Stylesheet& StyleSheet() { return *FStyleSheet; }
  TCT_Sst& Sst() { return *FSst; }
  TCT_Workbook& Workbook() { return *FWorkbook; }
  TCT_Comments& Comments() { return *FComments; }
  TCT_Table& Table() { return *FTable; }
  TCT_Chartsheet& Chartsheet() { return *FChartsheet; }
  TCT_Dialogsheet& Dialogsheet() { return *FDialogsheet; }
  TCT_Worksheet& Worksheet() { return *FWorksheet; }

  /// Called as each column range of a worksheet closes.
  std::function<void(TCT_Col& Col)> OnReadCol;
  /// Called until it leaves More false; each call fills one column range to write.
  std::function<void(TCT_Col& Col, bool& More)> OnWriteCol;

private:
  TCT_Stylesheet* FStyleSheet;
  TCT_Sst* FSst;
  TCT_Workbook* FWorkbook;
  TCT_Comments* FComments;
  TCT_Table* FTable;
  TCT_Chartsheet* FChartsheet;
  TCT_Dialogsheet* FDialogsheet;
  TCT_Worksheet* FWorksheet;
};

/// The child of a worksheet or workbook element that is kept as XML, by element name; nullptr for a name
/// that is modelled or unknown.
TXbRawElement* RawChild(TCT_Worksheet& ws, std::string_view name);
TXbRawElement* RawChild(TCT_Workbook& wb, std::string_view name);

}  // namespace lds
