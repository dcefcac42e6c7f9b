// The workbook and sheet features of workbook.xml and the sheet parts copied between their element objects
// and the workbook model, both ways: protection, ranges, filters, sorting, conditional formats, validations,
// custom views and the lesser lists.
#pragma once

#include <string>

#include "workbook/XlManager.h"
#include "xlsx/xbParserXLSX.h"

namespace lds {

class TXLSReadXLSX;
class TXLSWriteXLSX;

void ReadWorkbookFeatures(TCT_Workbook& wb, TXlDataWorkbook& w);
void WriteWorkbookFeatures(TXLSWriteXLSX& writer, const TXlDataWorkbook& w, TCT_Workbook& wb);

void ReadSheetFeatures(TXLSReadXLSX& reader, TCT_Worksheet& ws, TXlDataWorksheet& sheet);
void WriteSheetFeatures(TXLSWriteXLSX& writer, const TXlDataWorksheet& sheet, TCT_Worksheet& ws);

/// A chartsheet's settings; what no record holds (its drawing reference...) goes to the sheet's kept XML.
void ReadChartsheetFeatures(TXLSReadXLSX& reader, TCT_Chartsheet& cs, TXlDataWorksheet& sheet);
void WriteChartsheetFeatures(TXLSWriteXLSX& writer, const TXlDataWorksheet& sheet, TCT_Chartsheet& cs);

/// Elements no class knows, kept in the model under their place among the known children.
template <typename E>
void XlKeepUnknown(E& e, TXlKeptXmls& kept) {
  for (int i = 0; i < e.Unknown.Count(); ++i)
    kept.push_back({XlUnknownSlotName(e.Unknown.SlotOf(i)), e.Unknown.GetItems(i).Xml()});
}

// Print settings, shared by sheets and custom sheet views.
void ReadMargins(TCT_PageMargins& e, TXlPageMargins& m);
void WriteMargins(const TXlPageMargins& m, TCT_PageMargins& e);
void ReadPrintOptions(TCT_PrintOptions& e, TXlPrintOptions& o);
void WritePrintOptions(const TXlPrintOptions& o, TCT_PrintOptions& e);
/// Every field but the printer settings (a part of its own); a paper size of 0 is not written.
void ReadPageSetup(TCT_PageSetup& e, TXlPageSetup& p);
void WritePageSetup(const TXlPageSetup& p, TCT_PageSetup& e);
void ReadHeaderFooter(TCT_HeaderFooter& e, TXlHeaderFooter& h);
void WriteHeaderFooter(const TXlHeaderFooter& h, TCT_HeaderFooter& e);

/// The 16-bit legacy password hash as its four hexadecimal digits, and back (0: none).
uint16_t XlPasswordFromHex(const std::string& text);
std::string XlPasswordToHex(uint16_t value);

}  // namespace lds
