// Reads an XLSX package into a workbook model: styles, shared strings, workbook settings and every sheet,
// cells streamed from the sheet parts straight into the cell store.
#pragma once

#include <string>
#include <vector>

#include "workbook/XlManager.h"
#include "xlsx/xbParserXLSX.h"

namespace lds {

/// Bad content of a package (reference or index outside its range, unsupported formula cell).
class EXLSXReadError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EXLSXReadError"; }
};

class TXLSReadXLSX {
public:
  TXLSReadXLSX(TXlManager* manager, void* formulaHandler = nullptr);
  TXLSReadXLSX(const TXLSReadXLSX&) = delete;
  TXLSReadXLSX& operator=(const TXLSReadXLSX&) = delete;

  /// Reads the package; raises on failure.
  void Read(TStream& stream);

  // Style sheet mapping.
  void ReadColor(TCT_Color& e, TXlColor& color);
  void ReadFont(TCT_Font& e, TXlFont& font);
  void ReadRunFont(TCT_RPrElt& e, TXlFont& font);
  void ReadFill(TCT_Fill& e, TXlFill& fill);
  void ReadBorder(TCT_Border& e, TXlBorder& border);
  void ReadAlignment(TCT_CellAlignment& e, TXlCellAlignment& a);
  /// Text and font runs of a rich item; a run font missing from the fonts list is added to it.
  void ReadRichText(TCT_Rst& e, std::string& text, std::vector<TXlFontRun>& runs);

private:
  void ReadStyles();
  void ReadSharedStrings();
  void ReadWorkbook();
  void ReadSheets();
  void ReadPivotCaches(TCT_PivotCaches& caches);
  /// Pivot tables of the open sheet, each linked to the workbook's cache definition of its cache id.
  void ReadPivotTables(TXlDataWorksheet& sheet);
  void ReadWorksheet(TXlDataWorksheet& sheet);
  void ReadSheetSettings(TCT_Worksheet& ws, TXlDataWorksheet& sheet);
  void OnCol(TCT_Col& col);
  void OnRow(TCT_Row& row);
  void OnCell(TCT_Cell& cell);
  void OnDefinedName(TCT_DefinedName& name);
  /// The cell format index, or an error naming `who` ("Cell B2") and the sheet.
  int CheckStyle(int32_t s, const std::string& who) const;
  void CellPosition(TCT_Cell& cell, int32_t& col, int32_t& row);
  double DateToSerial(const std::string& text) const;

  TXlManager* FManager;
  void* FFormulaHandler;
  TXlDataWorksheet* FSheet = nullptr;
  int32_t FRow = -1;                 // row of the open row element
  int32_t FLastRow = -1;             // last row stored
  int32_t FLastCol = -1;             // last column of the open row
  const int32_t* FDocRow = nullptr;  // `r` of the row element being parsed
  struct TSharedFormula {
    int32_t Col = 0, Row = 0;
    TXLSCellArea Area;
    std::string Text;
    bool Set = false;
  };
  std::vector<TSharedFormula> FShared;  // masters of the current sheet's shared formulas, by si
};

}  // namespace lds
