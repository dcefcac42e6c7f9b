// The sheet list of a workbook and the cell interface of one sheet, through which the rest of the
// program builds, fills and queries workbooks; with the thin wrappers of a sheet's selection, page
// breaks, print settings, pane and protection.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Variant.h"
#include "workbook/XLSCellAreas.h"
#include "workbook/XLSColumn.h"
#include "workbook/XLSFormattedObj.h"
#include "workbook/XLSRow.h"
#include "workbook/XlManager.h"

namespace lds {

class TXLSWorkbook;
class TXLSWorksheet;

/// Longest sheet name, in UTF-16 units.
constexpr int XLS_MAX_SHEET_NAME = 31;

/// The XLS side of a workbook as the sheet list sees it; the XLS container implements it, and the sheet
/// list keeps its sheets in step with the model's.
class TXLSSheetContainer {
public:
  virtual ~TXLSSheetContainer() = default;
  virtual const char* ClassName() const { return "TXLSSheetContainer"; }
  virtual void AddSheet() = 0;
  virtual void InsertSheet(int index) = 0;
  virtual void DeleteSheet(int index) = 0;
  /// A new empty sheet of the same name takes the place of the sheet at the index; nothing that refers to
  /// sheets by position changes.
  virtual void ReplaceSheet(int index) = 0;
  virtual void SetSheetName(int index, const std::string& name) = 0;
  /// The container's formula handler learns of a new sheet.
  virtual void RegisterSheet(int index) = 0;
};

/// Compiles and decodes formulas and shifts sheet references. Without one, formula texts stay as they
/// were read and sheet references in them are not shifted.
class TXLSFormulaHandler {
public:
  virtual ~TXLSFormulaHandler() = default;
  virtual const char* ClassName() const { return "TXLSFormulaHandler"; }
  /// Tokens of a formula text of a sheet's cell.
  virtual std::vector<uint8_t> Compile(int sheetIndex, int32_t col, int32_t row, const std::string& text) = 0;
  /// A1 text of compiled tokens.
  virtual std::string Decode(int sheetIndex, int32_t col, int32_t row, std::span<const uint8_t> tokens) = 0;
  virtual void AdjustSheetRefs(int index, int delta) = 0;
};

/// Formatting commands; the current format stays nil on the plain-data roads.
class TXLSCmdFormat {
public:
  virtual ~TXLSCmdFormat() = default;
  virtual const char* ClassName() const { return "TXLSCmdFormat"; }
  void Reset() { Current = nullptr; }
  TXlXF* Current = nullptr;  ///< not owned
};

class TXLSClipboard {
public:
  virtual ~TXLSClipboard() = default;
  virtual const char* ClassName() const { return "TXLSClipboard"; }
};

/// Calculation and workbook properties of the model, and three option flags.
class TXLSOptionsDialog {
public:
  TXLSOptionsDialog(TXlCalcPr* calcPr, TXlWorkbookPr* workbookPr) : CalcPr(calcPr), WorkbookPr(workbookPr) {}
  virtual ~TXLSOptionsDialog() = default;
  virtual const char* ClassName() const { return "TXLSOptionsDialog"; }
  void Clear() { Flag1 = Flag2 = Flag3 = false; }
  TXlCalcPr* CalcPr;
  TXlWorkbookPr* WorkbookPr;
  bool Flag1 = false, Flag2 = false, Flag3 = false;
};

/// The model's book views.
class TXLSWorkbookData {
public:
  explicit TXLSWorkbookData(TXlBookViews* bookViews) : BookViews(bookViews) {}
  virtual ~TXLSWorkbookData() = default;
  virtual const char* ClassName() const { return "TXLSWorkbookData"; }
  TXlBookViews* BookViews;
};

class TXLSSelectedArea : public TCellAreaImpl {
public:
  const char* ClassName() const override { return "TXLSSelectedArea"; }
};

/// Selected areas of a sheet and its active cell; one area at A1 to start with.
class TXLSSelectedAreas : public TCellAreas {
public:
  TXLSSelectedAreas() { AddCell(0, 0); }
  const char* ClassName() const override { return "TXLSSelectedAreas"; }
  std::unique_ptr<TCellArea> CreateArea() override { return std::make_unique<TXLSSelectedArea>(); }
  int32_t ActiveCol = 0;
  int32_t ActiveRow = 0;
};

/// One page break of the model.
class TXLSPagebreak {
public:
  explicit TXLSPagebreak(TXlBreak* brk) : Break(brk) {}
  virtual ~TXLSPagebreak() = default;
  virtual const char* ClassName() const { return "TXLSPagebreak"; }
  void SetPosition(int32_t v) { Break->Id = v; }
  void SetFirst(int32_t v) { Break->Min = v; }
  void SetLast(int32_t v) { Break->Max = v; }
  int32_t GetPosition() const { return Break->Id; }
  TXlBreak* Break;
};
class TXLSHorizPagebreak : public TXLSPagebreak {
public:
  using TXLSPagebreak::TXLSPagebreak;
  const char* ClassName() const override { return "TXLSHorizPagebreak"; }
};
class TXLSVertPagebreak : public TXLSPagebreak {
public:
  using TXLSPagebreak::TXLSPagebreak;
  const char* ClassName() const override { return "TXLSVertPagebreak"; }
};

/// One wrapper per break of the model's list, in order; a break added here is a manual one, the breaks already
/// in the list (those of a read file) keep their kind.
template <class T>
class TXLSPagebreaks {
public:
  explicit TXLSPagebreaks(TXlPageBreaks* breaks) : Breaks(breaks) {
    for (int i = 0; i < breaks->Count(); ++i) items_.push_back(std::make_unique<T>(breaks->GetItems(i)));
  }
  T* Add() {
    TXlBreak* brk = Breaks->Add();
    brk->Man = true;
    items_.push_back(std::make_unique<T>(brk));
    return items_.back().get();
  }
  int Count() const { return int(items_.size()); }
  T* GetItems(int index) const { return items_.at(size_t(index)).get(); }
  TXlPageBreaks* Breaks;

private:
  std::vector<std::unique_ptr<T>> items_;
};
using TXLSHorizPagebreaks = TXLSPagebreaks<TXLSHorizPagebreak>;
using TXLSVertPagebreaks = TXLSPagebreaks<TXLSVertPagebreak>;

class TXLSHeaderFooter {
public:
  explicit TXLSHeaderFooter(TXlHeaderFooter* model) : Model(model) {}
  TXlHeaderFooter* Model;
};

class TXLSPrintSettings {
public:
  TXLSPrintSettings(TXlDataWorksheet* sheet, TXlDefinedNames* names)
      : Sheet(sheet),
        Names(names),
        HeaderFooter(&sheet->HeaderFooter),
        VertPagebreaks(&sheet->ColBreaks),
        HorizPagebreaks(&sheet->RowBreaks) {}
  virtual ~TXLSPrintSettings() = default;
  virtual const char* ClassName() const { return "TXLSPrintSettings"; }
  uint8_t GetPaperSize() const { return Sheet->PageSetup.PaperSize; }
  void SetPaperSize(uint8_t v) { Sheet->PageSetup.PaperSize = v; }
  TXlDataWorksheet* Sheet;
  TXlDefinedNames* Names;
  TXLSHeaderFooter HeaderFooter;
  TXLSVertPagebreaks VertPagebreaks;
  TXLSHorizPagebreaks HorizPagebreaks;
};

class TXLSPane {
public:
  explicit TXLSPane(TXlPane* model = nullptr) : Model(model) {}
  TXlPane* Model;
};

class TXLSSheetProtection {
public:
  explicit TXLSSheetProtection(TXlSheetProtection* model) : Model(model) {}
  TXlSheetProtection* Model;
};

/// Comments of a sheet; changed column ranges have no effect on them.
class TXLSComments {
public:
  explicit TXLSComments(TXlComments* model) : Model(model) {}
  void ColumnsChanged(int32_t first, int32_t last) { (void)first, (void)last; }
  TXlComments* Model;
};

/// Drawing objects of a sheet, built from the drawing document that was read; none on plain-data sheets.
class TXLSDrawing {
public:
  TXLSDrawing(TXLSDrawingDoc* doc, TXLSWorkbook* workbook, int sheetIndex)
      : Doc(doc), Workbook(workbook), SheetIndex(sheetIndex) {}
  void BuildFromDocument() {}
  TXLSDrawingDoc* Doc;
  TXLSWorkbook* Workbook;
  int SheetIndex;
};

class TXLSWorksheet : public TIndexObject {
public:
  TXLSWorksheet(int index, TXlDataWorksheet* sheet, TXlManager* manager, TXLSWorkbook* workbook);
  ~TXLSWorksheet() override;
  const char* ClassName() const override { return "TXLSWorksheet"; }
  TIndexObject* RequestObject(std::string_view className) override;

  const std::string& GetName() const { return Sheet->Name; }
  /// Renames the sheet, below.
  void SetName(const std::string& name);
  /// Last row / column of the used area as last set (a reader or CalcDimensions); -1 when never set.
  int32_t GetLastRow() const { return Sheet->GetDimension().Row2; }
  int32_t GetLastCol() const { return Sheet->GetDimension().Col2; }
  bool IsEmpty();
  /// The used area recomputed from the cells that really exist.
  void CalcDimensions();

  std::string GetAsString(int32_t col, int32_t row);
  Variant GetAsVariant(int32_t col, int32_t row);
  std::string GetAsFmtString(int32_t col, int32_t row);
  std::string GetAsFormula(int32_t col, int32_t row);
  /// Stores a text cell; text over 32,767 UTF-16 units is cut with a warning.
  void SetAsString(int32_t col, int32_t row, std::string_view text);
  /// The text a text cell at (col, row) holds: over 32,767 UTF-16 units it is cut into `cut`, with a warning.
  std::string_view FitText(int32_t col, int32_t row, std::string_view text, std::string& cut);
  /// Stores a number cell; NaN and infinities become the #NUM! error.
  void SetAsFloat(int32_t col, int32_t row, double value);
  /// Stores a Boolean cell.
  void SetAsBoolean(int32_t col, int32_t row, bool value);
  uint16_t GetDefaultStyle(int32_t col, int32_t row);
  TXLSDrawing* GetDrawing() { return Drawing.get(); }
  void CompileFormulas();

  /// The name a sheet takes: ":\/?*[]" become "_", edge apostrophes go, cut to 31 UTF-16 units.
  static std::string ValidSheetName(std::string_view name);

  TXlManager* Manager;
  int Tag = 0;
  TXLSWorkbook* Workbook;
  TXlDataWorksheet* Sheet;
  TXlSheetView* SheetView;
  TXLSCellMMU* Cells;
  TXLSCell Cell;
  TXLSFormattedCell FormattedCell;
  TXLSRange Range;
  TXLSRows Rows;
  TXLSColumns Columns;
  TXLSMergedCells* MergedCells;
  TXLSHyperlinks* Hyperlinks;
  TXLSConditionalFormats* ConditionalFormats;
  TXLSDataValidations* DataValidations;
  TXLSAutofilter* Autofilter;
  TXLSComments Comments;
  TXLSSelectedAreas SelectedAreas;
  TCellAreas CellAreas;
  std::unique_ptr<TXLSDrawing> Drawing;
  TXLSPrintSettings PrintSettings;
  TXLSPane Pane;
  TXLSSheetProtection Protection;

private:
  /// Style of a cell about to be stored; releases what an existing cell holds.
  uint16_t PrepareStore(int32_t col, int32_t row);
  /// Frees what an existing cell holds (shared string, style use) before it is stored anew.
  void ReleaseExisting(int32_t col, int32_t row);
  std::string FormattedNumber(const TXLSCellCursor& c, double value);
  std::unique_ptr<TXlSheetView> ownView_;
};

class TXLSWorkbook {
public:
  explicit TXLSWorkbook(TXlManager* manager = nullptr) : Manager(manager) {}
  virtual ~TXLSWorkbook();
  virtual const char* ClassName() const { return "TXLSWorkbook"; }
  /// Pictures of XLS workbooks; the component overrides it.
  virtual bool InsertPicture(void* picture, int sheetIndex, int32_t offsetX, int32_t offsetY);

  /// Creates the members; Manager must be set.
  void InitMembers();
  int GetCount() const { return sheets_.Count(); }
  /// "List index out of bounds (n)" outside 0..count-1.
  TXLSWorksheet* GetItems(int index) const { return static_cast<TXLSWorksheet*>(sheets_.Get(index)); }
  TXLSWorksheet* operator[](int index) const { return GetItems(index); }
  TXLSWorksheet* Add();
  void Insert(int index, int count);
  void Delete(int index, int count);
  /// An empty sheet of the same name, id and tab selection in place of the sheet at the index; the sheets'
  /// positions stay, so names, views and references to them by position stay as they were.
  TXLSWorksheet* Replace(int index);
  /// First sheet whose name equals the text without regard to the case of A to Z; nil when none.
  TXLSWorksheet* Find(const std::string& name) const;
  std::string GetUniqueSheetName() const;
  void Clear();
  void AfterRead();
  void CalcDimensions();
  void BeforeWrite();
  void CompileFormulas();
  void AdjustSheetRefs(int index, int delta);
  /// What the model stores by sheet position (sheet-scoped names, the views' tabs) follows its sheets after
  /// `delta` sheets were inserted at `index` (deleted when negative).
  void MoveSheetPositions(int index, int delta);

  /// Puts the XLS container in place (XLS mode) or removes it (nil).
  void SetXLSContainer(std::unique_ptr<TXLSSheetContainer> container) { XLSContainer = std::move(container); }

  TXlManager* Manager;
  int Tag = 0;
  std::string SheetPrefix = "Sheet";
  TXLSFormulaHandler* FormulaHandler = nullptr;  ///< owned by the component
  std::unique_ptr<TXLSCmdFormat> CmdFormat;
  TXlDefinedNames* Names = nullptr;
  std::unique_ptr<TXLSOptionsDialog> Options;
  std::unique_ptr<TXLSWorkbookData> WorkbookData;
  std::unique_ptr<TXLSSheetContainer> XLSContainer;
  std::unique_ptr<TXLSClipboard> Clipboard;
  bool ShowFormulas = false;
  bool FormulasCompiled = false;

private:
  TIndexObjectList sheets_;
};

}  // namespace lds
