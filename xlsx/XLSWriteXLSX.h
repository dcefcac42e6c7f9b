// Writes a workbook model as an XLSX package: parts in a fixed order, sheets and shared strings streamed
// straight into their zip entries one row, cell and item at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workbook/XlManager.h"
#include "xlsx/xbParserXLSX.h"

namespace lds {

class TXLSWriteXLSX;

/// The rows, cells and columns producer of one worksheet part.
class TXLSWriteSheetData {
public:
  TXLSWriteSheetData(TXLSWriteXLSX* writer, TCT_SheetData* sheetData, TXlDataWorksheet* sheet);
  void Prepare();
  void NextRow(TCT_Row& row, bool& more);
  void NextCell(TCT_Cell& cell, bool& more);
  void NextColumn(TCT_Col& col, bool& more);
  void NextEventRow(TCT_Row& row, bool& more);
  void NextEventCell(TCT_Cell& cell, bool& more);

private:
  void WriteFormula(TCT_Cell& cell);
  TXLSWriteXLSX* FWriter;
  TXlManager* FManager;
  TXlDataWorksheet* FSheet;
  TCT_SheetData* FSheetData;
  int FColumnCounter = 0;
  std::string FRef;
};

class TXLSWriteXLSX {
public:
  TXLSWriteXLSX(TXlManager* manager, void* formulaHandler = nullptr);
  ~TXLSWriteXLSX();
  TXLSWriteXLSX(const TXLSWriteXLSX&) = delete;
  TXLSWriteXLSX& operator=(const TXLSWriteXLSX&) = delete;

  /// Writes the whole package onto the stream; raises on failure.
  void Write(TStream& stream);
  TXlManager* Manager() const { return FManager; }

  // Style sheet mapping.
  void WriteColor(const TXlColor& color, TCT_Color& e);
  void WriteFont(const TXlFont& font, TCT_Font& e);
  void WriteRunFont(const TXlFont& font, TCT_RPrElt& e);
  void WriteFill(const TXlFill& fill, TCT_Fill& e);
  void WriteBorder(const TXlBorder& border, TCT_Border& e);
  void WriteAlignment(const TXlCellAlignment& a, TCT_CellAlignment& e);
  void WriteRichText(int32_t index, const TXlSSTEntry& entry, TCT_Rst& e);

  /// The id a kept part read under `id` is written under (the id itself when none).
  std::string KeptRId(const std::string& id) const;
  /// Kept children and unknown elements of a part back into its element, their relationship ids renewed.
  template <typename E>
  void WriteKeptXml(const TXlKeptXmls& kept, E& e);

private:
  void WriteDocPropsApp();
  void WriteStyles();
  void WriteNumFmts(TCT_Stylesheet& s);
  int NumFmtId(const TXlNumberFormat* f) const;
  void WriteFonts(TCT_Stylesheet& s);
  void WriteFills(TCT_Stylesheet& s);
  void WriteBorders(TCT_Stylesheet& s);
  void WriteXfs(TXlXFs& xfs, TCT_XfXbList& list);
  void WriteCellStyles(TCT_Stylesheet& s);
  void WriteDxfs(TCT_Stylesheet& s);
  void WriteTableStyles(TCT_Stylesheet& s);
  void WriteColors(TCT_Stylesheet& s);
  void WriteWorksheet(int index);
  /// The part of a sheet whose rows were written before, around those rows.
  void WriteWithRows(TXlDataWorksheet::TWrittenRows& rows, TStream& entry);
  void WriteChartsheet(int index);
  void WriteDialogsheet(int index);
  void WriteHyperlinks(TXlDataWorksheet& sheet, TCT_Worksheet& ws);
  void WriteSheetSettings(TXlDataWorksheet& sheet, TCT_Worksheet& ws);
  void WriteSharedStrings();
  void NextSharedString(TCT_Rst& item, bool& more);
  void WritePivotCaches(TCT_PivotCaches& caches);
  void WritePivotTables(TXlDataWorksheet& sheet);
  void WriteWorkbook();
  void WriteWorkbookSettings(TCT_Workbook& wb);
  void NextDefinedName(TCT_DefinedName& name, bool& more);

  TXlManager* FManager;
  void* FFormulaHandler;
  TXlDataWorksheet* FSheet = nullptr;
  TOPCItem* FSheetItem = nullptr;
  int FItemLimit = 0;
  int FItemCounter = 0;
  std::unique_ptr<TXBDocXLSX> FDoc;
  std::vector<int> FNumFmtIds;    // written id per number-format position
  TXlFileData::TRIdMap FKeptIds;  // read and written ids of the kept parts of the current sheet or workbook
};

/// Writes the model to the file through a temporary file in the same folder, renamed over the target only
/// when the write completed; a failed write leaves the previous file untouched.
void WriteXLSXFile(TXlManager& manager, const std::string& fileName);

}  // namespace lds
