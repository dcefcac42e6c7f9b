// The owner of one workbook's whole model: creates, clears and brackets its parts around every read and
// write, carries the workbook-wide settings, fires progress and cell events and holds the core document
// dates. Also the cell object of direct (streaming) reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workbook/XLSClassFactory.h"
#include "workbook/XLSUtils.h"
#include "workbook/XlDataSST.h"
#include "workbook/XlDataStyleSheet.h"
#include "workbook/XlDataWorkbook.h"
#include "workbook/XlDataWorksheet.h"
#include "workbook/XlFileData.h"
#include "workbook/XlUtils.h"

namespace lds {

enum TXLSProgressType : uint8_t {
  xptReadFile,
  xptWriteFile,
  xptCompileFormulas,
  xptCalculateFormulas,
  xptExport,
  xptSortCells
};
enum TXLSProgressState : uint8_t { xpsBegin, xpsWork, xpsEnd };
using TXLSProgressEvent = std::function<void(TXLSProgressType type, TXLSProgressState state, double fraction)>;

/// The one cell of a direct read or write.
class TXLSEventCell {
public:
  TXLSEventCell() = default;
  virtual ~TXLSEventCell() = default;
  virtual const char* ClassName() const { return "TXLSEventCell"; }

  void Reset();
  void Clear();
  bool MoreCells() const { return InArea && !Stop; }
  TXLSCellType GetCellType() const { return Kind; }
  bool GetAsBoolean() const { return BoolValue; }
  TXlCellError GetAsError() const { return ErrorValue; }
  double GetAsFloat() const { return NumberValue; }
  const std::string& GetAsString() const { return StringValue; }
  const std::string& GetFormula() const { return FormulaText; }
  void SetAsBoolean(bool v);
  void SetAsError(TXlCellError v);
  void SetAsFloat(double v);
  void SetAsString(const std::string& v);
  void SetFormula(const std::string& text);
  /// Column and row from an A1 reference; false (nothing changed) when it is not one.
  bool SetCellRef(const std::string& ref);
  void SetCol(int32_t col) { Col = col; }
  void SetRow(int32_t row) { Row = row; }

  int32_t LastWrittenCol = -1;
  int32_t LastWrittenRow = -1;
  bool InArea = false;
  bool Stop = false;
  int32_t Col = 0;
  int32_t Row = 0;
  TXLSCellArea Area{0, 65535, 0, 255};
  TXLSCellType Kind = xctNone;
  bool IsFormula = false;
  bool BoolValue = false;
  TXlCellError ErrorValue = errUnknown;
  double NumberValue = 0;
  std::string StringValue;
  std::string FormulaText;
  int32_t Style = 0;
};

using TCellReadWriteEvent = std::function<void(TXLSEventCell& cell)>;

/// Links to other workbooks (the file name of each); empty on plain-data workbooks.
class TXlDataXLinks {
public:
  void Clear() { FileNames.clear(); }
  int Count() const { return int(FileNames.size()); }
  std::vector<std::string> FileNames;
};

/// Pictures, drawings and charts of the workbook; empty on plain-data workbooks.
class TXlGraphicManager {
public:
  explicit TXlGraphicManager(TXLSErrorManager* errors) : Errors(errors) {}
  void Clear() { ImageCount = 0; }
  void PrepareWrite() {}
  TXLSErrorManager* Errors;
  int ImageCount = 0;
};

/// Created and modified dates of the core properties.
class TXlDocProps {
public:
  explicit TXlDocProps(TXbSimpleDOM* core) : core_(core) {}
  /// 0 when the node is absent or its text is not a W3CDTF date.
  TDateTime GetCreated() const;
  void SetCreated(TDateTime value);
  void SetModified(TDateTime value);
  bool Update = true;

private:
  void SetNode(const char* path, TDateTime value);
  TXbSimpleDOM* core_;
};

class TXlManager {
public:
  TXlManager(TXLSClassFactory* classFactory, TXLSErrorManager* errors);
  virtual ~TXlManager();
  TXlManager(const TXlManager&) = delete;
  TXlManager& operator=(const TXlManager&) = delete;
  virtual const char* ClassName() const { return "TXlManager"; }

  void CreateData();
  void Clear();
  void BeforeRead() { Reading = true; }
  void AfterRead();
  /// XLSX writes only: compacts the styles and stamps the document dates.
  void BeforeWrite();
  void SetVersion(TExcelVersion version);
  void BeginProgress(TXLSProgressType type, int32_t maximum);
  void WorkProgress(int32_t position);
  void EndProgress();
  void DoReadCell();
  void DoWriteCell(bool rowStart);
  bool CheckDirectWritePos();
  /// The first table of any sheet whose name equals the text without regard to letter case: its index in
  /// the sheet's table list, that list and the sheet's index; -1 when none.
  int FindTable(const std::string& name, TXlTables*& tables, int& sheetIndex) const;
  /// Reads the paper size of the user's locale into DefaultPaperSize.
  void GetDefaultPaperSize();
  /// Paper size code of a sheet of the given height and width in millimetres.
  static uint8_t PaperSizeFromMillimetres(int height, int width);

  TXLSErrorManager* Errors;  ///< not owned
  TExcelVersion Version = xvExcel2007;
  std::string FileName;
  std::unique_ptr<TXlFileData> FileData;
  std::unique_ptr<TXlDataStyleSheet> StyleSheet;
  std::unique_ptr<TXlDataSST> SST;
  std::unique_ptr<TXlDataWorkbook> Workbook;
  std::unique_ptr<TXlDataWorksheets> Worksheets;
  std::unique_ptr<TXlDataXLinks> XLinks;
  std::unique_ptr<TXlGraphicManager> Graphics;
  TXlDefinedNames* InternalNames = nullptr;  ///< not owned
  TXlDefinedNames* ExternalNames = nullptr;  ///< not owned
  bool Reading = false;
  char ArrayColSeparator = ',';
  char ListSeparator = ',';
  TXLSEventCell EventCell;
  TCellReadWriteEvent OnReadCell;
  TCellReadWriteEvent OnWriteCell;
  bool DirectRead = false;
  bool DirectWrite = false;
  uint8_t DefaultPaperSize = 0;
  TXLSClassFactory* ClassFactory;  ///< not owned
  TXLSProgressEvent OnProgress;
  TXLSProgressType ProgressType = xptReadFile;
  int32_t ProgressMax = 0;
  std::function<void(TXlManager&)> OnAfterRead;
  std::string DefaultSeriesName = "Series";
  std::unique_ptr<TXlDocProps> DocProps;
};

/// Current time in UTC as a date-time.
TDateTime NowUTC();

}  // namespace lds
