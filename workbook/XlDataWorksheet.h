// The model of one worksheet: its cell store, column entries, views, page settings, protection and the
// sheet-level feature lists, each with the defaults of the worksheet part's schema; and the sheet list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workbook/XLSCellAreas.h"
#include "workbook/XLSCellMMU.h"
#include "workbook/XLSClassFactory.h"
#include "workbook/XlDataWorkbook.h"
#include "workbook/XlFileData.h"
#include "workbook/XlUtils.h"
#include "core/Streams.h"
#include "package/xbPSimpleDOM.h"

namespace lds {

struct TXlPane {
  void Clear() { *this = TXlPane(); }
  double XSplit = 0;
  double YSplit = 0;
  TXLSCellArea TopLeftCell;
  uint8_t ActivePane = 3;  ///< top left
  uint8_t State = 0;       ///< split
  bool Present = false;
};

struct TXlSelection {
  uint8_t Pane = 3;
  int32_t ActiveCol = 0;
  int32_t ActiveRow = 0;
  int32_t ActiveCellId = 0;
  TCellAreas SelectedAreas;
  TXlSelection() { SelectedAreas.AddCell(0, 0); }
};
using TXlSelections = TXlList<TXlSelection>;

struct TXlPivotArea {
  int32_t Field = 0;
  uint8_t Type = 1;  ///< normal
  bool DataOnly = true;
  bool LabelOnly = false;
  bool GrandRow = false;
  bool GrandCol = false;
  bool CacheIndex = false;
  bool Outline = true;
  TXLSCellArea Offset;
  bool CollapsedLevelsAreSubtotals = false;
  uint8_t Axis = 4;  ///< not set
  int32_t FieldPosition = 0;
  std::vector<std::vector<int32_t>> References;  ///< TXlPivotAreaReferences, empty
};

struct TXlPivotSelection {
  uint8_t Pane = 3;
  bool ShowHeader = false, Label = false, Data = false, Extendable = false;
  int32_t Count = 0;
  uint8_t Axis = 4;  ///< not set
  int32_t Dimension = 0, Start = 0, Min = 0, Max = 0, ActiveRow = 0, ActiveCol = 0, PreviousRow = 0, PreviousCol = 0,
          Click = 0;
  std::string RId;
  TXlPivotArea PivotArea;
};
using TXlPivotSelections = TXlList<TXlPivotSelection>;

struct TXlSheetView {
  bool WindowProtection = false;
  bool ShowFormulas = false;
  bool ShowGridLines = true;
  bool ShowRowColHeaders = true;
  bool ShowZeros = true;
  bool RightToLeft = false;
  bool TabSelected = false;
  bool ShowRuler = true;
  bool ShowOutlineSymbols = true;
  bool DefaultGridColor = true;
  bool ShowWhiteSpace = true;
  uint8_t View = 0;  ///< normal
  TXLSCellArea TopLeftCell;
  int32_t ColorId = 64;
  int32_t ZoomScale = 100;
  int32_t ZoomScaleNormal = 0;
  int32_t ZoomScaleSheetLayoutView = 0;
  int32_t ZoomScalePageLayoutView = 0;
  int32_t WorkbookViewId = 0;
  bool ZoomToFit = false;  ///< chartsheet views only
  TXlPane Pane;
  TXlSelections Selections;
  TXlPivotSelections PivotSelections;
  TXlKeptXmls Kept;  ///< pivot selections and extension list, kept as read
};
using TXlSheetViews = TXlList<TXlSheetView>;

struct TXlOutlinePr {
  bool ApplyStyles = false;
  bool SummaryBelow = true;
  bool SummaryRight = true;
  bool ShowOutlineSymbols = true;
};

struct TXlPageSetupPr {
  bool AutoPageBreaks = true;
  bool FitToPage = false;
};

struct TXlSheetPr {
  void Clear() { *this = TXlSheetPr(); }
  bool SyncHorizontal = false;
  bool SyncVertical = false;
  TXLSCellArea SyncRef;
  bool TransitionEvaluation = false;
  bool TransitionEntry = false;
  bool Published = true;
  std::string CodeName;
  bool FilterMode = false;
  bool EnableFormatConditionsCalculation = true;
  TXlColor TabColor{0, 0, xcUnassigned, 0, 0};
  TXlOutlinePr OutlinePr;
  TXlPageSetupPr PageSetupPr;
};

struct TXlSheetFormatPr {
  void Clear() { *this = TXlSheetFormatPr(); }
  int32_t BaseColWidth = 8;
  double DefaultColWidth = 0;
  double DefaultRowHeight = 0;
  bool CustomHeight = false;
  bool ZeroHeight = false;
  bool ThickTop = false;
  bool ThickBottom = false;
  int32_t OutlineLevelRow = 0;
  int32_t OutlineLevelCol = 0;
};

struct TXlSheetCalcPr {
  bool FullCalcOnLoad = false;
};

struct TXlSheetProtection {
  void Clear() { *this = TXlSheetProtection(); }
  uint16_t Password = 0;
  TXlPasswordHash Hash;
  bool Sheet = false;
  bool Objects = false;
  bool Scenarios = false;
  bool FormatCells = true;
  bool FormatColumns = true;
  bool FormatRows = true;
  bool InsertColumns = true;
  bool InsertRows = true;
  bool InsertHyperlinks = true;
  bool DeleteColumns = true;
  bool DeleteRows = true;
  bool SelectLockedCells = false;
  bool Sort = true;
  bool AutoFilter = true;
  bool PivotTables = true;
  bool SelectUnlockedCells = false;
};

struct TXlPrintOptions {
  bool HorizontalCentered = false;
  bool VerticalCentered = false;
  bool Headings = false;
  bool GridLines = false;
  bool GridLinesSet = true;
};

struct TXlPageMargins {
  double Left = 0.7;
  double Right = 0.7;
  double Top = 0.75;
  double Bottom = 0.75;
  double Header = 0.3;
  double Footer = 0.3;
};

struct TXlPageSetup {
  uint8_t PaperSize = 0;  ///< 0: the model owner's default paper size is put in by the sheet layer
  int32_t Scale = 100;
  int32_t FirstPageNumber = 1;
  int32_t FitToWidth = 1;
  int32_t FitToHeight = 1;
  uint8_t PageOrder = 0;    ///< down then over
  uint8_t Orientation = 0;  ///< default
  bool UsePrinterDefaults = true;
  bool BlackAndWhite = false;
  bool Draft = false;
  uint8_t CellComments = 0;  ///< none
  bool UseFirstPageNumber = false;
  uint8_t Errors = 0;  ///< displayed
  int32_t HorizontalDpi = 600;
  int32_t VerticalDpi = 600;
  int32_t Copies = 1;
  std::string PrinterSettings;  ///< bytes of a read printer-settings part, kept for writing back
};

struct TXlHeaderFooter {
  bool DifferentOddEven = false;
  bool DifferentFirst = false;
  bool ScaleWithDoc = true;
  bool AlignWithMargins = true;
  std::string OddHeader, OddFooter, EvenHeader, EvenFooter, FirstHeader, FirstFooter;
};

struct TXlBreak {
  int32_t Id = 0;
  int32_t Min = 0;
  int32_t Max = 0;
  bool Man = false;
  bool Pt = false;
};
using TXlPageBreaks = TXlList<TXlBreak>;

struct TXlPhoneticPr {
  int32_t FontId = 0;
  uint8_t Type = 1;       ///< full-width katakana
  uint8_t Alignment = 1;  ///< left
};

struct TXlDataRef {
  TXLSCellArea Ref;
  std::string Name, Sheet, RId;
};
using TXlDataRefs = TXlList<TXlDataRef>;

struct TXlDataConsolidate {
  uint8_t Function = 8;  ///< sum
  bool LeftLabels = false;
  bool TopLabels = false;
  bool Link = false;
  TXlDataRefs DataRefs;
};

struct TXlSortCondition {
  bool Descending = false;
  uint8_t SortBy = 0;  ///< value
  TXLSCellArea Ref;
  std::string CustomList;
  int32_t DxfId = -1;   ///< no differential format
  uint8_t IconSet = 0;  ///< 3Arrows
  int32_t IconId = -1;  ///< not set
};
using TXlSortConditions = TXlList<TXlSortCondition>;

struct TXlSortState {
  void Clear() {
    ColumnSort = CaseSensitive = false;
    SortMethod = 2;
    Ref = TXLSCellArea();
    Conditions.Clear();
    ExtLst.clear();
  }
  bool ColumnSort = false;
  bool CaseSensitive = false;
  uint8_t SortMethod = 2;  ///< none
  TXLSCellArea Ref;
  TXlSortConditions Conditions;
  std::string ExtLst;  ///< extension list, kept as read
};

struct TXlDateGroupItem {
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  uint8_t DateTimeGrouping = 0;  ///< year
};

struct TXlCustomFilter {
  uint8_t Operator = 0;  ///< equal
  std::string Val;
};

/// The filter of one column of an autofilter; each part is written when it is set.
struct TXlFilterColumn {
  int32_t ColId = 0;
  bool HiddenButton = false;
  bool ShowButton = true;
  struct {
    bool Present = false;
    bool Blank = false;
    uint8_t CalendarType = 0;  ///< none
    std::vector<std::string> Values;
    std::vector<TXlDateGroupItem> DateGroupItems;
  } Filters;
  struct {
    bool Present = false;
    bool Top = true, Percent = false;
    double Val = 0, FilterVal = 0;
  } Top10;
  struct {
    bool And = false;
    std::vector<TXlCustomFilter> Items;  ///< one or two
  } CustomFilters;
  struct {
    uint8_t Type = 255;  ///< not set
    double Val = 0, MaxVal = 0;
    std::string ValIso, MaxValIso;
  } DynamicFilter;
  struct {
    int32_t DxfId = -1;  ///< no differential format
    bool CellColor = true;
  } ColorFilter;
  struct {
    uint8_t IconSet = 0;  ///< 3Arrows
    int32_t IconId = -1;  ///< not set
  } IconFilter;
  std::string ExtLst;  ///< extension list, kept as read
};
using TXlFilterColumns = TXlList<TXlFilterColumn>;

/// A column entry: columns First..Last (0-based) with width, format (not owned), level and flags.
class TXlColumn {
public:
  void Assign(const TXlColumn& src) { *this = src; }
  int32_t First = 0;
  int32_t Last = 0;
  double Width = 0;
  TXlXF* Format = nullptr;
  int32_t OutlineLevel = 0;
  uint8_t Flags = 0;  ///< bit 0 hidden, 1 best fit, 2 custom width, 3 phonetic, 4 collapsed
};

/// Column entries, sorted by first column and never overlapping.
class TXlColumns : public TXlList<TXlColumn> {
public:
  TXlColumn* Add(TXlXF* format) {
    TXlColumn* c = TXlList<TXlColumn>::Add();
    c->Format = format;
    return c;
  }
  /// Inserts a cleared entry at a position.
  TXlColumn* InsertAt(int index, TXlXF* format) {
    items_.insert(items_.begin() + index, std::make_unique<TXlColumn>());
    items_[size_t(index)]->Format = format;
    return items_[size_t(index)].get();
  }
  /// Position of the entry covering the column, -1 when none (binary search).
  int FindCol(int32_t col) const;
  /// Keeps the entries sorted by first column.
  void Sort();
};

class TXlMergedCell : public TCellArea, public TXLSFactoryObject {
public:
  const char* ClassName() const override { return "TXlMergedCell"; }
  int32_t GetCol1() const override { return Area.Col1; }
  int32_t GetRow1() const override { return Area.Row1; }
  int32_t GetCol2() const override { return Area.Col2; }
  int32_t GetRow2() const override { return Area.Row2; }
  void SetCol1(int32_t v) override { Area.Col1 = v; }
  void SetRow1(int32_t v) override { Area.Row1 = v; }
  void SetCol2(int32_t v) override { Area.Col2 = v; }
  void SetRow2(int32_t v) override { Area.Row2 = v; }
  TXLSCellArea Area;
};

class TXLSMergedCells : public TSolidCellAreas, public TXLSFactoryObject {
public:
  explicit TXLSMergedCells(TXLSClassFactory* factory = nullptr) : factory_(factory) {}
  const char* ClassName() const override { return "TXLSMergedCells"; }
  std::unique_ptr<TCellArea> CreateArea() override { return std::make_unique<TXlMergedCell>(); }
  /// Appends an item from the class factory holding the area.
  TXlMergedCell* AddArea(const TXLSCellArea& area);

private:
  TXLSClassFactory* factory_;
};

class TXlHyperlink : public TCellArea, public TXLSFactoryObject {
public:
  const char* ClassName() const override { return "TXlHyperlink"; }
  virtual void Changed() {}
  int32_t GetCol1() const override { return Area.Col1; }
  int32_t GetRow1() const override { return Area.Row1; }
  int32_t GetCol2() const override { return Area.Col2; }
  int32_t GetRow2() const override { return Area.Row2; }
  void SetCol1(int32_t v) override { Area.Col1 = v; }
  void SetRow1(int32_t v) override { Area.Row1 = v; }
  void SetCol2(int32_t v) override { Area.Col2 = v; }
  void SetRow2(int32_t v) override { Area.Row2 = v; }
  const std::string& GetAddress() const { return address_; }
  void SetAddress(const std::string& v) {
    address_ = v;
    Changed();
  }
  uint8_t Kind = 0;
  std::string Display;
  std::string Location;
  TXLSCellArea Area;
  std::string Tooltip;

private:
  std::string address_;
};

class TXLSHyperlinks : public TCellAreas, public TXLSFactoryObject {
public:
  explicit TXLSHyperlinks(TXLSClassFactory* factory = nullptr) : factory_(factory) {}
  const char* ClassName() const override { return "TXLSHyperlinks"; }
  std::unique_ptr<TCellArea> CreateArea() override;

private:
  TXLSClassFactory* factory_;
};

struct TXlCfValueObject {
  uint8_t Type = 255;
  std::string Value;
  bool Gte = true;
  std::string ExtLst;  ///< extension list, kept as read
};

class TXlCfRule {
public:
  /// Formula 0..2; another index raises "Index out of range".
  const std::string& GetFormulas(int index) const;
  void SerFormulas(int index, const std::string& text);
  uint8_t Kind = 255;
  uint8_t Operator = 255;
  int32_t DxfId = -1;  ///< no differential format
  int32_t Priority = 0;
  bool StopIfTrue = false;
  bool AboveAverage = true;
  bool Percent = false;
  bool Bottom = false;
  std::string Text;
  uint8_t TimePeriod = 255;  ///< not set
  int32_t Rank = 0;
  int32_t StdDev = 0;
  bool EqualAverage = false;
  struct {
    std::vector<TXlCfValueObject> Values;
    std::vector<TXlColor> Colors;
  } ColorScale;
  struct {
    int32_t MinLength = 10;
    int32_t MaxLength = 90;
    bool ShowValue = true;
    TXlColor Color{0, 0, xcUnassigned, 0, 0};
    std::array<TXlCfValueObject, 2> Values;
  } DataBar;
  struct {
    uint8_t IconSet = 3;  ///< 3TrafficLights1
    bool ShowValue = true;
    bool Percent = true;
    bool Reverse = false;
    std::vector<TXlCfValueObject> Values;
  } IconSet;
  std::string ExtLst;  ///< extension list, kept as read

private:
  std::array<std::string, 3> formulas_;
  std::array<std::vector<uint8_t>, 3> compiled_;
};

struct TXlConditionalFormatting {
  bool Pivot = false;
  TCellAreas Areas;
  TXlList<TXlCfRule> Rules;
  std::string ExtLst;  ///< extension list, kept as read
};

class TXLSConditionalFormats : public TXlList<TXlConditionalFormatting>, public TXLSFactoryObject {
public:
  explicit TXLSConditionalFormats(TIndexObject* sheet = nullptr) : Sheet(sheet) {}
  const char* ClassName() const override { return "TXLSConditionalFormats"; }
  TIndexObject* Sheet;
};

struct TXlDataValidation {
  uint8_t Type = 0;        ///< none
  uint8_t ErrorStyle = 0;  ///< stop
  uint8_t ImeMode = 0;     ///< no control
  uint8_t Operator = 0;    ///< between
  bool AllowBlank = false;
  bool ShowDropDown = false;  ///< true hides the in-cell list
  bool ShowInputMessage = false;
  bool ShowErrorMessage = false;
  std::string ErrorTitle, Error, PromptTitle, Prompt;
  std::string Formula1, Formula2;
  TCellAreas Areas;
  TXlKeptXmls Kept;  ///< elements inside it that no record holds, kept as read
};

class TXLSDataValidations : public TXlList<TXlDataValidation>, public TXLSFactoryObject {
public:
  const char* ClassName() const override { return "TXLSDataValidations"; }
  void Clear() override {
    TXlList<TXlDataValidation>::Clear();
    DisablePrompts = false;
    XWindow = YWindow = 0;
  }
  bool DisablePrompts = false;
  int32_t XWindow = 0, YWindow = 0;
};

class TXLSAutofilter : public TXLSFactoryObject {
public:
  explicit TXLSAutofilter(TIndexObject* sheet = nullptr) : Sheet(sheet) {}
  const char* ClassName() const override { return "TXLSAutofilter"; }
  void Clear() {
    Ref = TXLSCellArea();
    Columns.Clear();
    SortState.Clear();
    ExtLst.clear();
  }
  TIndexObject* Sheet;
  TXLSCellArea Ref;
  TXlFilterColumns Columns;
  TXlSortState SortState;
  std::string ExtLst;  ///< extension list, kept as read
};

/// The drawing of a sheet (pictures, shapes, charts); empty on plain-data sheets.
class TXLSDrawingDoc : public TXLSFactoryObject {
public:
  const char* ClassName() const override { return "TXLSDrawingDoc"; }
  void Clear() { Dom.Clear(); }
  TXbSimpleDOM Dom;
};

struct TXlInputCell {
  int32_t Col = 0, Row = 0;
  bool Deleted = false, Undone = false;
  std::string Value;
  int32_t NumFmtId = 0;
};
struct TXlScenario {
  std::string Name, Comment, User;
  bool Locked = false, Hidden = false;
  TXlList<TXlInputCell> InputCells;
  /// Adds an input cell from an A1 reference; nil when it does not parse.
  TXlInputCell* AddInputCell(const std::string& ref);
};
class TXlScenarios : public TXlList<TXlScenario> {
public:
  void Clear() override {
    TXlList<TXlScenario>::Clear();
    Current = Show = -1;
    Sqref.Clear();
  }
  int32_t Current = -1;  ///< not set
  int32_t Show = -1;     ///< not set
  TCellAreas Sqref;
};

struct TXlProtectedRange {
  uint16_t Password = 0;
  TXlPasswordHash Hash;
  TCellAreas Areas;
  std::string Name, SecurityDescriptor;
  TXlKeptXmls Kept;  ///< elements inside it (security descriptors), kept as read
};
using TXlProtectedRanges = TXlList<TXlProtectedRange>;

struct TXlIgnoredError {
  TCellAreas Areas;
  std::array<bool, 9> Flags{};
};
using TXlIgnoredErrors = TXlList<TXlIgnoredError>;

struct TXlCellSmartTagPr {
  std::string Key, Value;
};
struct TXlCellSmartTag {
  int32_t Type = 0;
  bool Deleted = false, XmlBased = false;
  TXlList<TXlCellSmartTagPr> Properties;
};
struct TXlCellSmartTags {
  TCellRef Ref;
  TXlList<TXlCellSmartTag> Tags;
};
using TXlSmartTags = TXlList<TXlCellSmartTags>;

struct TXlOleObject {
  std::string ProgId;
  uint8_t DvAspect = 0;
  std::string Link;
  uint8_t OleUpdate = 0;
  bool AutoLoad = false;
  int32_t ShapeId = 0;
  std::string RId;
  TXlKeptXmls Kept;  ///< its inner elements (object properties), kept as read
};
using TXlOleObjects = TXlList<TXlOleObject>;

struct TXlControl {
  int32_t ShapeId = 0;
  std::string RId, Name;
  TXlKeptXmls Kept;  ///< its inner elements (control properties), kept as read
};
using TXlControls = TXlList<TXlControl>;

struct TXlWebPublishItem {
  int32_t Id = 0;
  std::string DivId;
  uint8_t SourceType = 0;
  TXLSCellArea SourceRef;
  std::string SourceObject, DestinationFile, Title;
  bool AutoRepublish = false;
};
using TXlWebPublishItems = TXlList<TXlWebPublishItem>;

struct TXlCustomProperty {
  std::string Name, RId;
};
using TXlCustomProperties = TXlList<TXlCustomProperty>;

struct TXlCustomSheetView {
  std::string Guid;
  int32_t Scale = 100;
  int32_t ColorId = 64;
  bool ShowPageBreaks = false, ShowFormulas = false, ShowGridLines = true, ShowRowCol = true, OutlineSymbols = true,
       ZeroValues = true, FitToPage = false, PrintArea = false, Filter = false, ShowAutoFilter = false,
       HiddenRows = false, HiddenColumns = false;
  uint8_t State = 0, View = 0;
  bool FilterUnique = false, ShowRuler = true;
  TXLSCellArea TopLeftCell;
  TXlPane Pane;
  TXlSelection Selection;
  TXlPageBreaks RowBreaks, ColBreaks;
  TXlPageMargins PageMargins;
  TXlPrintOptions PrintOptions;
  TXlPageSetup PageSetup;
  TXlHeaderFooter HeaderFooter;
  TXLSAutofilter AutoFilter;
  std::string ExtLst;  ///< extension list, kept as read
};
using TXlCustomSheetViews = TXlList<TXlCustomSheetView>;

/// Comments of a sheet, kept with their texts.
struct TXlComment {
  int32_t Col = 0, Row = 0;
  std::string Author, Text;
};
class TXlComments : public TXlList<TXlComment> {
public:
  explicit TXlComments(TXlDataStyleSheet* styleSheet) : StyleSheet(styleSheet) {}
  TXlDataStyleSheet* StyleSheet;
};

/// Table parts of a sheet, kept as read.
using TXlTables = TXlList<TXbSimpleDOM>;

class TXlDataWorksheet : public TIndexObject {
public:
  TXlDataWorksheet(TXLSClassFactory* factory, TXlDataStyleSheet* styleSheet, TXlDataSST* sst, int32_t index,
                   TXLSErrorManager* errors = nullptr);
  ~TXlDataWorksheet() override;
  const char* ClassName() const override { return "TXlDataWorksheet"; }

  TXLSCellArea GetDimension() const { return Cells->Dimensions(); }
  void SetDimension(const TXLSCellArea& area) { Cells->SetDimensions(area); }
  /// The name, quoted with inner apostrophes doubled when it holds anything but ASCII letters and digits.
  std::string GetQuotedName() const;
  TXlSheetView* AddSheetView() { return SheetViews.Add(); }

  TXLSClassFactory* ClassFactory;
  TXlDataSST* SST;
  TXlDataStyleSheet* StyleSheet;
  std::unique_ptr<TXLSCellMMU> Cells;
  TXlColumns Columns;
  TXlComments Comments;
  std::unique_ptr<TXLSHyperlinks> Hyperlinks;
  std::unique_ptr<TXLSMergedCells> MergedCells;
  std::unique_ptr<TXLSAutofilter> Autofilter;
  TXlCustomSheetViews CustomSheetViews;
  TXlSheetViews SheetViews;
  TXLSPivotTables PivotTables;
  TXlSheetPr SheetPr;
  TXlSheetFormatPr SheetFormatPr;
  TXlSheetCalcPr SheetCalcPr;
  TXlSheetProtection SheetProtection;
  TXlProtectedRanges ProtectedRanges;
  TXlScenarios Scenarios;
  TXlSortState SortState;
  TXlDataConsolidate DataConsolidate;
  TXlPhoneticPr PhoneticPr;
  std::unique_ptr<TXLSConditionalFormats> ConditionalFormats;
  std::unique_ptr<TXLSDataValidations> DataValidations;
  TXlPrintOptions PrintOptions;
  TXlPageMargins PageMargins;
  TXlPageSetup PageSetup;
  TXlHeaderFooter HeaderFooter;
  TXlPageBreaks RowBreaks;
  TXlPageBreaks ColBreaks;
  TXlCustomProperties CustomProperties;
  TCellRefs CellRefs;
  TXlIgnoredErrors IgnoredErrors;
  std::string IgnoredErrorsExtLst;  ///< the extension list beside the ignored errors, kept as read
  TXlSmartTags SmartTags;
  TXlOleObjects OleObjects;
  TXlControls Controls;
  TXlWebPublishItems WebPublishItems;
  TXlTables Tables;
  std::unique_ptr<TXLSDrawingDoc> Drawing;
  TXbSimpleDOM LegacyDrawing;
  std::string Name;
  int32_t SheetId = 0;
  uint8_t State = 0;  ///< 0 visible, 1 hidden, 2 very hidden
  std::string RId;
  bool IsChartSheet = false;
  bool IsDialogSheet = false;
  /// A dialog sheet's part as read: written back untouched, with the parts it relates to.
  std::string DialogSheetPart;
  /// An .xls sheet of a kind that holds no cells of ours, what it is ("an Excel 4 macro sheet", "a dialog
  /// sheet"): its records are written back byte for byte and nothing is written into it. Empty for others.
  std::string KeptWhole;
  /// Relationship ids of the sheet's parts as read (drawing, comment shapes, header and footer shapes,
  /// background picture, tables); the parts themselves stay with the sheet.
  struct {
    std::string Drawing, LegacyDrawing, LegacyDrawingHF, Picture;
    std::vector<std::string> TableParts;
  } PartRIds;
  /// Children of the sheet part kept as XML (features without a model record), by element name.
  TXlKeptXmls KeptXml;
  /// The rows of a sheet written before the workbook (the new sheets of an export), which are not in Cells:
  /// the content of its sheetData as raw deflate that ends in a sync flush and refers to nothing before it.
  struct TWrittenRows {
    std::unique_ptr<TStream> Deflated;
    uint64_t Size = 0;    ///< compressed bytes
    uint64_t InSize = 0;  ///< XML bytes
    uint32_t Crc = 0;     ///< CRC-32 of the XML
    TXLSCellArea Dimension;
  };
  std::unique_ptr<TWrittenRows> WrittenRows;
};

class TXlDataWorksheets {
public:
  TXlDataWorksheets(TXLSClassFactory* factory, TXlDataStyleSheet* styleSheet, TXlDataSST* sst,
                    TXLSErrorManager* errors = nullptr);
  virtual ~TXlDataWorksheets() = default;
  virtual const char* ClassName() const { return "TXlDataWorksheets"; }

  /// Appends a worksheet; a negative id gives the number of worksheets including the new one.
  TXlDataWorksheet* Add(int32_t sheetId);
  TXlDataWorksheet* Insert(int index);
  void Delete(int index);
  /// First worksheet whose name equals the text without regard to letter case; -1 when none.
  int Find(const std::string& name) const;
  /// Removes every worksheet, then clears the shared strings and the style sheet.
  void Clear();
  int Count() const { return list_.Count(); }
  TXlDataWorksheet* GetItems(int index) const { return static_cast<TXlDataWorksheet*>(list_.Get(index)); }
  TXlDataWorksheet* operator[](int index) const { return GetItems(index); }

private:
  std::unique_ptr<TXlDataWorksheet> Make(int32_t index);
  TXLSClassFactory* factory_;
  TXlDataStyleSheet* styleSheet_;
  TXlDataSST* sst_;
  TXLSErrorManager* errors_;
  TIndexObjectList list_;
};

/// Sheet names compare without regard to the case of letters.
bool SameSheetName(std::string_view a, std::string_view b);

}  // namespace lds
