// The Excel destination writer over the workbook component.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package/XLSZip.h"
#include "xlsx/UExcelWriter.h"
#include "xlsx/XLSWorkbookFile.h"

namespace lds {

/// Where an export's columns go under the header row of a sheet appended to: each under the header
/// cell of its name, or, where no cell has its name, under the one cell whose name differs from it
/// in letter case alone (one no other column takes).
struct THeaderPlacement {
  std::vector<int> Cells;       ///< per column its cell's index in the row; -1 for none
  std::vector<size_t> Lacking;  ///< the columns without a cell
  std::vector<int> Unfilled;    ///< the named cells no column fills
};
THeaderPlacement PlaceUnderHeader(const std::vector<std::string>& columns, const std::vector<std::string>& header);

class TDirectExcelWriter : public TExcelWriter {
public:
  TDirectExcelWriter();
  ~TDirectExcelWriter() override;
  const char* ClassName() const override { return "TDirectExcelWriter"; }

  /// The workbook between OpenWorkbook and SaveWorkbook, else nil.
  TXLSWorkbookFile* GetWorkbook() const { return Workbook.get(); }
  /// The workbook's warnings of the read and the write (left-out drawings, skipped records).
  std::vector<std::string> TakeWarnings() override { return std::exchange(Warnings, {}); }

protected:
  void AppendToSheet() override;
  void DeleteSheet() override;
  void AddSheet() override;
  void ClearWorkbook() override;
  void BeginSheet() override;
  void WriteCell(int column, const std::string& text) override;
  void WriteTypedCell(int column, const TValue& value) override;
  void EndRow() override;
  void OpenWorkbook() override;
  void SaveWorkbook() override;

private:
  void RefreshSheetNames();
  /// A new sheet of the current name at the index; the current row 0.
  void InsertSheet(int index);
  /// Says in the warnings which sheet the appended rows go on in, and why.
  /// Rows appended under a sheet's header go under the header cells of their columns' names
  /// (PlaceUnderHeader): refuses when a column has no cell, says which header cells stay empty.
  void ReportSheetHeader(TXLSWorksheet& sheet);
  /// The sheet column an export column is written to; -1 for a column the sheet's header lacks.
  int SheetColumn(int column) const;
  void ReportContinuedSheet(bool exists);
  /// Names in the warnings the further parts of the split sheet that this export made.
  void ReportAddedParts();
  void ReadExistingWorkbook();
  void WriteHeader();
  int IndexOfSheetName(const std::string& name) const;
  /// A number cell holding the serial date, shown with its kind's date format.
  void WriteDateCell(int column, TDateTime serial, TExcelDateKind kind);
  void PutNumber(int column, double value, int style = 0);
  void PutBoolean(int column, bool value);
  void PutText(int column, std::string_view text);
  /// Rows written straight into the sheet's compressed data: the cell's start, with its style.
  void OpenCell(int column, int style, const char* type);
  void StartRows();
  /// A write of the rows failed: raises EFileWriteError naming the workbook and the system's reason.
  [[noreturn]] void RowsNotWritten(const Exception& e);
  /// Hands the rows written so far to their sheet.
  void FinishRows();

  std::unique_ptr<TXLSWorkbookFile> Workbook;
  std::vector<std::string> SheetNames;
  int CurrentSheetIndex = -1;
  int ReplacedIndex = -1;                 ///< the sheet DeleteSheet found, replaced in its place by the next AddSheet
  TXLSWorksheet* CurrentSheet = nullptr;  ///< the sheet at CurrentSheetIndex
  std::array<int, EXCEL_DATE_KIND_COUNT> DateXFs{};  ///< the workbook's XF of each date kind, -1 until needed
  std::vector<int> FormXFs;  ///< per field with a chosen date form: the XF of its number format, -1 until needed
  std::vector<std::string> Warnings;
  /// Per export column its column in the sheet appended to; empty where they are the same.
  std::vector<int> SheetColumns;

  /// A new .xlsx workbook: its sheets' rows are compressed as they come instead of being held as cells.
  bool Streaming = false;
  std::unique_ptr<TFileStream> RowFile;  ///< a nameless file the compressed rows of the current sheet go to
  std::unique_ptr<TCompressionStream> RowZip;
  std::string RowXml;     ///< the current row's cells
  std::string RowNumber;  ///< the current row's number as its cells name it
  std::vector<std::string> ColumnLetters;
  TXLSCellArea RowArea;
  std::string Cut;
};

}  // namespace lds
