// XLS-side sheets: each sheet's raw record list with its options, pane and selection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xls/BIFF_RecordStorage.h"
#include "workbook/XLSCellAreas.h"

namespace lds {

class TBIFF5;
class TSheets;

/// Sheet options, views of WINDOW2 bits.
enum TSheetOption : uint8_t {
  soShowFormulas,
  soGridlines,
  soRowColHeadings,
  soFrozenPanes,
  soShowZeros,
  soProtected,
  soR1C1Mode,
  soIteration
};
/// Workspace options, views of WSBOOL bits.
enum TWorkspaceOption : uint8_t {
  woShowAutoBreaks,
  woApplyStyles,
  woRowSumsBelow,
  woColSumsRight,
  woFitToPage,
  woOutlineSymbols
};
/// Sets of options: bit (1 << option).
using TSheetOptions = uint32_t;
using TWorkspaceOptions = uint32_t;
constexpr uint32_t OptionBit(uint8_t option) { return 1u << option; }

/// Pane of an XLS-side sheet with its SELECTION records.
class TPane {
public:
  const char* ClassName() const { return "TPane"; }
  void Clear();
  uint8_t PaneType = 0;
  uint16_t SplitColX = 0, SplitRowY = 0;
  uint8_t ActivePane = 3;
  TBaseRecordStorage Selections;
};

/// Selected areas of a sheet and its active cell; created with one area at A1.
class TSelectedAreas : public TCellAreas {
public:
  TSelectedAreas();
  const char* ClassName() const override { return "TSelectedAreas"; }
  void Reset();
  int32_t ActiveCol = 0, ActiveRow = 0;
};

/// A named item of the sheet collection.
class TBasicSheet {
public:
  explicit TBasicSheet(TSheets* owner);
  virtual ~TBasicSheet() = default;
  virtual const char* ClassName() const { return "TBasicSheet"; }
  const std::string& GetName() const { return name_; }
  /// Raises when another sheet has that name (letter case ignored).
  void SetName(const std::string& name);
  int Index() const;

protected:
  TSheets* owner_;
  std::string name_;
};

/// One XLS-side sheet.
class TSheet : public TBasicSheet {
public:
  explicit TSheet(TSheets* owner);
  const char* ClassName() const override { return "TSheet"; }
  virtual void Assign(const TBasicSheet& source);
  void Clear();

  TSheetOptions GetOptions() const;
  void SetOptions(TSheetOptions options);
  TWorkspaceOptions GetWorkspaceOptions() const;
  void SetWorkspaceOptions(TWorkspaceOptions options);
  uint16_t GetDefaultColWidth() const { return Records->GetDEFCOLWIDTH(); }
  void SetDefaultColWidth(uint16_t width) { Records->SetDEFCOLWIDTH(width); }
  uint16_t GetZoom() const { return WINDOW2Word(12); }
  void SetZoom(uint16_t zoom) { SetWINDOW2Word(12, zoom); }
  uint16_t GetZoomPreview() const { return WINDOW2Word(10); }
  void SetZoomPreview(uint16_t zoom) { SetWINDOW2Word(10, zoom); }
  /// Copies the used area from the DIMENSIONS record (after a read).
  void CopyDimensions();

  std::unique_ptr<TRecordStorageSheet> Records;
  std::unique_ptr<TBaseRecordStorage> AreaRecords;  ///< cell-area records kept raw
  bool Filled = false;
  uint8_t Kind = 0;    ///< 0 worksheet, 1 module sheet, 2 Excel 4 macro sheet, 3 chart sheet
  uint8_t Hidden = 0;  ///< 0 visible, 1 hidden, 2 very hidden
  int BoundsheetIndex = -1;
  uint16_t TabColor = 64;
  uint16_t ProtectionOptions = 0x7FFF;
  uint32_t FirstRow = 0, LastRow = 0;
  uint16_t FirstCol = 0, LastCol = 0;
  TPane Pane;
  TSelectedAreas SelectedAreas;
  /// TABLE records of what-if tables by the cell of their first formula, written again right after it.
  std::map<uint32_t, std::string> DataTables;
  static uint32_t CellKey(int32_t col, int32_t row) { return uint32_t(row) << 8 | uint32_t(col & 0xFF); }

private:
  uint16_t WINDOW2Word(size_t offset) const;
  void SetWINDOW2Word(size_t offset, uint16_t value);
};

/// The sheets of an XLS workbook, in workbook order.
class TSheets {
public:
  explicit TSheets(TBIFF5* owner) : owner_(owner) {}
  const char* ClassName() const { return "TSheets"; }
  int Count() const { return int(items_.size()); }
  TSheet* GetSheet(int index) const { return items_.at(size_t(index)).get(); }
  TBIFF5* GetOwner() const { return owner_; }
  TSheet* Add(uint8_t kind = 0);
  TSheet* Insert(int index);
  void Delete(int index, bool keepOne);
  /// An empty sheet of the same name in place of the sheet at the index; no sheet index moves.
  TSheet* Replace(int index);
  void ClearAll();
  void Reset();
  /// Index of the sheet with that name (letter case ignored), -1 when none.
  int FindByName(const std::string& name) const;
  int IndexOf(const TBasicSheet* sheet) const;

private:
  std::string UniqueName(int number) const;
  TBIFF5* owner_;
  std::vector<std::unique_ptr<TSheet>> items_;
};

}  // namespace lds
