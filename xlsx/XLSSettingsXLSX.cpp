// Workbook and sheet features between their element objects and the model.
#include "xlsx/XLSSettingsXLSX.h"

#include <cstdio>
#include <cstdlib>

#include "workbook/XlUtils.h"
#include "xlsx/XLSReadXLSX.h"
#include "xlsx/XLSWriteXLSX.h"

namespace lds {

namespace {

// Turns a reference string into a cell area. An empty string skips the parser and yields a default
// TXLSCellArea, so an absent reference ends up as the model's own initial area. CellAreaToAreaStr
// is the counterpart that the writers below use.
TXLSCellArea AreaOf(const std::string& text) {
  TXLSCellArea a;
  if (!text.empty()) AreaStrToCellArea(text, a);
  return a;
}

// Copies the four parts of a password hash into the model. They come as separate arguments because
// workbookProtection prefixes its field names, so no single element type fits. The three strings
// share one type: swapping hash and salt at a call would still compile, so keep the order
// algorithm, hash, salt.
void ReadHash(TXlPasswordHash& h, const std::string& algorithm, const std::string& hash, const std::string& salt,
              int32_t spin) {
  h.AlgorithmName = algorithm;
  h.HashValue = hash;
  h.SaltValue = salt;
  h.SpinCount = spin;
}

// Counterpart of ReadHash for element types whose fields are named exactly algorithmName,
// hashValue, saltValue and spinCount: file sharing, sheet protection, protected ranges and
// chartsheet protection. Workbook protection carries two prefixed sets of these fields and is
// therefore written field by field in WriteWorkbookFeatures.
template <typename E>
void WriteHash(const TXlPasswordHash& h, E& e) {
  e.algorithmName = h.AlgorithmName;
  e.hashValue = h.HashValue;
  e.saltValue = h.SaltValue;
  e.spinCount = h.SpinCount;
}

// ---- breaks, margins, print settings (shared by sheets and custom sheet views)

void ReadBreaks(TCT_PageBreak& e, TXlPageBreaks& breaks) {
  // Appends to the list without clearing it, so the target must start empty. The count attributes
  // of the element are not consulted; the number of brk children decides.
  for (int i = 0; i < e.brk.Count(); ++i) {
    TCT_Break& b = *e.brk.GetItems(i);
    TXlBreak& x = *breaks.Add();
    x.Id = b.id;
    x.Min = b.min;
    x.Max = b.max;
    x.Man = b.man;
    x.Pt = b.pt;
  }
}

// Adds one brk element per model break and derives both counters from the list, so they cannot
// drift from the children. Three breaks of which two have Man set give count 3 and
// manualBreakCount 2.
void WriteBreaks(const TXlPageBreaks& breaks, TCT_PageBreak& e) {
  int manual = 0;
  for (int i = 0; i < breaks.Count(); ++i) {
    const TXlBreak& x = *breaks.GetItems(i);
    TCT_Break& b = *e.brk.Add();
    b.id = x.Id;
    b.min = x.Min;
    b.max = x.Max;
    b.man = x.Man;
    b.pt = x.Pt;
    manual += x.Man ? 1 : 0;
  }
  e.count = breaks.Count();
  e.manualBreakCount = manual;
}

// ---- sort state and autofilter

void ReadSortState(TCT_SortState& e, TXlSortState& s) {
  s.Clear();
  s.ColumnSort = e.columnSort;
  s.CaseSensitive = e.caseSensitive;
  s.SortMethod = e.sortMethod;
  s.Ref = AreaOf(e.ref);
  for (int i = 0; i < e.sortCondition.Count(); ++i) {
    TCT_SortCondition& c = *e.sortCondition.GetItems(i);
    TXlSortCondition& x = *s.Conditions.Add();
    x.Descending = c.descending;
    x.SortBy = c.sortBy;
    x.Ref = AreaOf(c.ref);
    x.CustomList = c.customList;
    x.DxfId = c.dxfId;
    x.IconSet = c.iconSet;
    x.IconId = c.iconId;
  }
  // The extension list is carried as XML text and handed back through SetXml in WriteSortState, so
  // its content passes through without being mapped to model fields.
  s.ExtLst = e.extLst.Xml();
}

void WriteSortState(const TXlSortState& s, TCT_SortState& e) {
  // A sort state without conditions writes nothing at all: its Ref, flags and extension list are
  // left out too, and the element stays as the caller passed it.
  if (s.Conditions.Count() == 0) return;
  e.columnSort = s.ColumnSort;
  e.caseSensitive = s.CaseSensitive;
  e.sortMethod = s.SortMethod;
  e.ref = CellAreaToAreaStr(s.Ref);
  for (int i = 0; i < s.Conditions.Count(); ++i) {
    const TXlSortCondition& x = *s.Conditions.GetItems(i);
    TCT_SortCondition& c = *e.sortCondition.Add();
    c.descending = x.Descending;
    c.sortBy = x.SortBy;
    c.ref = CellAreaToAreaStr(x.Ref);
    c.customList = x.CustomList;
    c.dxfId = x.DxfId;
    c.iconSet = x.IconSet;
    c.iconId = x.IconId;
  }
  e.extLst.SetXml(s.ExtLst);
}

// Rebuilds the autofilter from its element: the range first, then one model column per
// filterColumn, then the nested sort state. Clear makes the call repeatable on the same object.
// The sheet and each custom sheet view use it with their own filter object.
void ReadAutoFilter(TCT_AutoFilter& e, TXLSAutofilter& f) {
  f.Clear();
  f.Ref = AreaOf(e.ref);
  for (int i = 0; i < e.filterColumn.Count(); ++i) {
    TCT_FilterColumn& c = *e.filterColumn.GetItems(i);
    TXlFilterColumn& x = *f.Columns.Add();
    // ColId is copied as it stands. In SpreadsheetML it is a zero-based offset from the first
    // column of the filter range, not a sheet column: for a filter on C1:F10, colId 1 means column
    // D.
    x.ColId = c.colId;
    x.HiddenButton = c.hiddenButton;
    x.ShowButton = c.showButton;
    // Either test is enough to set Present. The flag records that a value filter exists even when
    // it lists no values, which the empty Values and DateGroupItems lists could not show by
    // themselves.
    if (c.filters.Loaded() || c.filters.CheckAssigned()) {
      x.Filters.Present = true;
      x.Filters.Blank = c.filters.blank;
      x.Filters.CalendarType = c.filters.calendarType;
      for (int j = 0; j < c.filters.filter.Count(); ++j) x.Filters.Values.push_back(c.filters.filter.GetItems(j)->val);
      for (int j = 0; j < c.filters.dateGroupItem.Count(); ++j) {
        TCT_DateGroupItem& d = *c.filters.dateGroupItem.GetItems(j);
        // The braces fill TXlDateGroupItem by position, from year down to second and then the
        // grouping. Reordering the members of that struct would silently shift these values.
        x.Filters.DateGroupItems.push_back({d.year, d.month, d.day, d.hour, d.minute, d.second, d.dateTimeGrouping});
      }
    }
    // Present plays the same part as for the value filter: WriteAutoFilter looks at this flag and
    // not at the numbers to decide whether the column has a top10 filter.
    if (c.top10.Loaded() || c.top10.CheckAssigned()) {
      x.Top10.Present = true;
      x.Top10.Top = c.top10.top;
      x.Top10.Percent = c.top10.percent;
      x.Top10.Val = c.top10.val;
      x.Top10.FilterVal = c.top10.filterVal;
    }
    // Custom filters need no flag of their own, since an empty Items list already says there are
    // none. All conditions are taken over here; the limit of two is applied when writing.
    x.CustomFilters.And = c.customFilters.and_;
    for (int j = 0; j < c.customFilters.customFilter.Count(); ++j) {
      TCT_CustomFilter& cf = *c.customFilters.customFilter.GetItems(j);
      x.CustomFilters.Items.push_back({cf.operator_, cf.val});
    }
    // Copied without a presence test. The type itself tells whether a dynamic filter exists:
    // WriteAutoFilter skips the block when it is XbEnumUnset.
    x.DynamicFilter.Type = c.dynamicFilter.type;
    x.DynamicFilter.Val = c.dynamicFilter.val;
    x.DynamicFilter.MaxVal = c.dynamicFilter.maxVal;
    x.DynamicFilter.ValIso = c.dynamicFilter.valIso;
    x.DynamicFilter.MaxValIso = c.dynamicFilter.maxValIso;
    // Guarded so that without a colorFilter element DxfId keeps the value the model gave it. The
    // writer takes a DxfId of zero or more as a real colour filter, so an unguarded copy could
    // make one appear.
    if (c.colorFilter.Loaded() || c.colorFilter.CheckAssigned()) {
      x.ColorFilter.DxfId = c.colorFilter.dxfId;
      x.ColorFilter.CellColor = c.colorFilter.cellColor;
    }
    // Here the element's own defaults are copied even if there is no iconFilter. IconId then
    // decides on writing, where a negative value means no icon filter.
    x.IconFilter.IconSet = c.iconFilter.iconSet;
    x.IconFilter.IconId = c.iconFilter.iconId;
    x.ExtLst = c.extLst.Xml();
  }
  if (e.sortState.CheckAssigned()) ReadSortState(e.sortState, f.SortState);
  f.ExtLst = e.extLst.Xml();
}

// Mirrors ReadAutoFilter, with each kind of filter written under its own presence rule: a Present
// flag, a non-empty list, a set type or a non-negative index. The const model is left unchanged.
void WriteAutoFilter(const TXLSAutofilter& f, TCT_AutoFilter& e) {
  // A range without columns still counts as an autofilter, as when A1:D20 has filter buttons but
  // no criteria. The filter is skipped when it has neither columns nor an assigned range, and then
  // its sort state and extension list are skipped as well.
  if (f.Columns.Count() == 0 && !CellAreaAssigned(f.Ref)) return;
  e.ref = CellAreaToAreaStr(f.Ref);
  for (int i = 0; i < f.Columns.Count(); ++i) {
    const TXlFilterColumn& x = *f.Columns.GetItems(i);
    TCT_FilterColumn& c = *e.filterColumn.Add();
    c.colId = x.ColId;
    c.hiddenButton = x.HiddenButton;
    c.showButton = x.ShowButton;
    if (x.Filters.Present) {
      c.filters.blank = x.Filters.Blank;
      c.filters.calendarType = x.Filters.CalendarType;
      for (const std::string& v : x.Filters.Values) c.filters.filter.Add()->val = v;
      for (const TXlDateGroupItem& d : x.Filters.DateGroupItems) {
        TCT_DateGroupItem& g = *c.filters.dateGroupItem.Add();
        g.year = d.Year, g.month = d.Month, g.day = d.Day, g.hour = d.Hour, g.minute = d.Minute, g.second = d.Second;
        g.dateTimeGrouping = d.DateTimeGrouping;
      }
    }
    if (x.Top10.Present) {
      c.top10.top = x.Top10.Top;
      c.top10.percent = x.Top10.Percent;
      c.top10.val = x.Top10.Val;
      c.top10.filterVal = x.Top10.FilterVal;
    }
    // The first condition decides for the whole block: if its value is empty, no custom filter is
    // written for the column, whatever a second condition holds.
    if (!x.CustomFilters.Items.empty() && !x.CustomFilters.Items.front().Val.empty()) {
      c.customFilters.and_ = x.CustomFilters.And;
      // At most two conditions go out, because a customFilters element in SpreadsheetML holds one
      // or two. With three items in the model, the third is left in the model and not written.
      for (size_t j = 0; j < x.CustomFilters.Items.size() && j < 2; ++j) {
        TCT_CustomFilter& cf = *c.customFilters.customFilter.Add();
        cf.operator_ = x.CustomFilters.Items[j].Operator;
        cf.val = x.CustomFilters.Items[j].Val;
      }
    }
    // Tests the type and not the values, since Val and MaxVal can be zero in a genuine dynamic
    // filter.
    if (x.DynamicFilter.Type != XbEnumUnset) {
      c.dynamicFilter.type = x.DynamicFilter.Type;
      c.dynamicFilter.val = x.DynamicFilter.Val;
      c.dynamicFilter.maxVal = x.DynamicFilter.MaxVal;
      c.dynamicFilter.valIso = x.DynamicFilter.ValIso;
      c.dynamicFilter.maxValIso = x.DynamicFilter.MaxValIso;
    }
    // Zero is a valid index, naming the first differential format, so the test has to be >= 0 and
    // not a test for non-zero.
    if (x.ColorFilter.DxfId >= 0) {
      c.colorFilter.dxfId = x.ColorFilter.DxfId;
      c.colorFilter.cellColor = x.ColorFilter.CellColor;
    }
    if (x.IconFilter.IconId >= 0) {
      c.iconFilter.iconSet = x.IconFilter.IconSet;
      c.iconFilter.iconId = x.IconFilter.IconId;
    }
    c.extLst.SetXml(x.ExtLst);
  }
  // Called without a test here because WriteSortState itself returns early when there are no
  // conditions.
  WriteSortState(f.SortState, e.sortState);
  e.extLst.SetXml(f.ExtLst);
}

// ---- conditional formats

void ReadCfvo(TCT_Cfvo& e, TXlCfValueObject& v) {
  v.Type = e.type;
  v.Value = e.val;
  v.Gte = e.gte;
  v.ExtLst = e.extLst.Xml();
}

void WriteCfvo(const TXlCfValueObject& v, TCT_Cfvo& e) {
  // The model can hold a threshold with no type set, but the element gets a definite one:
  // XbEnumUnset is written as 0. Data bars filter out such thresholds before they call this.
  e.type = v.Type == XbEnumUnset ? 0 : v.Type;
  e.val = v.Value;
  e.gte = v.Gte;
  e.extLst.SetXml(v.ExtLst);
}

// Reads each conditionalFormatting block as one set of areas with its rules. The reader is passed
// in for its ReadColor, which colour scales and data bars need. Blocks are appended, so the list
// should be empty on entry.
void ReadConditionalFormats(TXLSReadXLSX& reader, TCT_Worksheet& ws, TXLSConditionalFormats& list) {
  for (int i = 0; i < ws.conditionalFormatting.Count(); ++i) {
    TCT_ConditionalFormatting& e = *ws.conditionalFormatting.GetItems(i);
    TXlConditionalFormatting& f = *list.Add();
    f.Pivot = e.pivot;
    // One block can cover several ranges. The element keeps them as a delimited list, and the area
    // list parses that text in one go; WriteConditionalFormats goes the opposite way with
    // GetAsText.
    f.Areas.SetAsText(e.sqref.GetDelimitedText());
    for (int j = 0; j < e.cfRule.Count(); ++j) {
      TCT_CfRule& r = *e.cfRule.GetItems(j);
      TXlCfRule& x = *f.Rules.Add();
      x.Kind = r.type;
      // Folds every negative index into -1 so that the model has one value for a rule without a
      // format. For example, -5 becomes -1, while 0 stays 0 because it refers to the first
      // differential format.
      x.DxfId = r.dxfId < 0 ? -1 : r.dxfId;
      x.Priority = r.priority;
      x.StopIfTrue = r.stopIfTrue;
      x.AboveAverage = r.aboveAverage;
      x.Percent = r.percent;
      x.Bottom = r.bottom;
      x.Operator = r.operator_;
      x.Text = r.text;
      x.TimePeriod = r.timePeriod;
      x.Rank = r.rank;
      x.StdDev = r.stdDev;
      x.EqualAverage = r.equalAverage;
      // The model has three formula slots, numbered 0 to 2, so reading stops after the third
      // formula. A rule with two formulas fills slots 0 and 1 and leaves slot 2 as it was.
      for (size_t k = 0; k < r.formula.size() && k < 3; ++k) x.SerFormulas(int(k), r.formula[k]);
      // Each emplace_back adds a slot and its reference is used up within the same call. Do not
      // hold such a reference across iterations, since the next addition may move the vector's
      // elements.
      for (int k = 0; k < r.colorScale.cfvo.Count(); ++k)
        ReadCfvo(*r.colorScale.cfvo.GetItems(k), x.ColorScale.Values.emplace_back());
      // Thresholds and colours live in two parallel lists, matched by position: the first colour
      // belongs to the first threshold. Both loops keep document order, which this pairing depends
      // on.
      for (int k = 0; k < r.colorScale.color.Count(); ++k)
        reader.ReadColor(*r.colorScale.color.GetItems(k), x.ColorScale.Colors.emplace_back());
      if (r.dataBar.Loaded() || r.dataBar.CheckAssigned()) {
        x.DataBar.MinLength = r.dataBar.minLength;
        x.DataBar.MaxLength = r.dataBar.maxLength;
        x.DataBar.ShowValue = r.dataBar.showValue;
        // Unlike the growing lists of colour scales and icon sets, a data bar has its two
        // thresholds in fixed slots, so the bound of 2 keeps the index inside them. A bar with one
        // cfvo leaves the second slot untouched.
        for (int k = 0; k < r.dataBar.cfvo.Count() && k < 2; ++k)
          ReadCfvo(*r.dataBar.cfvo.GetItems(k), x.DataBar.Values[size_t(k)]);
        // The colour is tested on its own, so a data bar without one leaves the model colour in
        // its initial state. The writer checks for exactly that state before it writes a colour.
        if (r.dataBar.color.CheckAssigned()) reader.ReadColor(r.dataBar.color, x.DataBar.Color);
      }
      if (r.iconSet.Loaded() || r.iconSet.CheckAssigned()) {
        x.IconSet.IconSet = r.iconSet.iconSet;
        x.IconSet.ShowValue = r.iconSet.showValue;
        x.IconSet.Percent = r.iconSet.percent;
        x.IconSet.Reverse = r.iconSet.reverse;
        for (int k = 0; k < r.iconSet.cfvo.Count(); ++k)
          ReadCfvo(*r.iconSet.cfvo.GetItems(k), x.IconSet.Values.emplace_back());
      }
      x.ExtLst = r.extLst.Xml();
    }
    f.ExtLst = e.extLst.Xml();
  }
}

// Writes the blocks in list order, which together with the copied priorities keeps the rules as
// they were read. The writer is needed for WriteColor.
void WriteConditionalFormats(TXLSWriteXLSX& writer, const TXLSConditionalFormats& list, TCT_Worksheet& ws) {
  for (int i = 0; i < list.Count(); ++i) {
    const TXlConditionalFormatting& f = *list.GetItems(i);
    TCT_ConditionalFormatting& e = *ws.conditionalFormatting.Add();
    e.pivot = f.Pivot;
    e.sqref.SetDelimitedText(f.Areas.GetAsText());
    for (int j = 0; j < f.Rules.Count(); ++j) {
      const TXlCfRule& x = *f.Rules.GetItems(j);
      TCT_CfRule& r = *e.cfRule.Add();
      r.type = x.Kind;
      r.dxfId = x.DxfId;
      r.priority = x.Priority;
      r.stopIfTrue = x.StopIfTrue;
      r.aboveAverage = x.AboveAverage;
      r.percent = x.Percent;
      r.bottom = x.Bottom;
      r.operator_ = x.Operator;
      r.text = x.Text;
      r.timePeriod = x.TimePeriod;
      r.rank = x.Rank;
      r.stdDev = x.StdDev;
      r.equalAverage = x.EqualAverage;
      // Empty slots are passed over, so the element gets as many formula children as there are
      // filled slots. A rule with a formula in slot 0 alone produces one child and not three.
      for (int k = 0; k < 3; ++k)
        if (!x.GetFormulas(k).empty()) r.formula.push_back(x.GetFormulas(k));
      // No test on Kind is needed here: for a rule without a colour scale both lists are empty and
      // the loops add nothing.
      for (const TXlCfValueObject& v : x.ColorScale.Values) WriteCfvo(v, *r.colorScale.cfvo.Add());
      for (const TXlColor& c : x.ColorScale.Colors) writer.WriteColor(c, *r.colorScale.color.Add());
      // Every rule object has a DataBar member, so the rule's kind and not the presence of data
      // decides whether it is written. The number must stay in step with the rule type enumeration
      // of the element.
      if (x.Kind == 3) {  // dataBar
        r.dataBar.minLength = x.DataBar.MinLength;
        r.dataBar.maxLength = x.DataBar.MaxLength;
        r.dataBar.showValue = x.DataBar.ShowValue;
        // Values is a fixed pair, so a slot may be unfilled. Such a slot is dropped here, because
        // WriteCfvo would turn its unset type into 0 and so invent a threshold.
        for (const TXlCfValueObject& v : x.DataBar.Values)
          if (v.Type != XbEnumUnset) WriteCfvo(v, *r.dataBar.cfvo.Add());
        // The mask takes off the top bit of ColorType before comparing, so a colour counts as
        // unassigned whatever that bit says. Comparing the raw byte would treat an unassigned
        // colour with the bit set as a real one.
        if ((x.DataBar.Color.ColorType & 0x7F) != xcUnassigned) writer.WriteColor(x.DataBar.Color, r.dataBar.color);
      }
      // The same rule as for data bars: the kind selects the block. Here the threshold list grows
      // with the icon set, so all its entries are written.
      if (x.Kind == 4) {  // iconSet
        r.iconSet.iconSet = x.IconSet.IconSet;
        r.iconSet.showValue = x.IconSet.ShowValue;
        r.iconSet.percent = x.IconSet.Percent;
        r.iconSet.reverse = x.IconSet.Reverse;
        for (const TXlCfValueObject& v : x.IconSet.Values) WriteCfvo(v, *r.iconSet.cfvo.Add());
      }
      r.extLst.SetXml(x.ExtLst);
    }
    e.extLst.SetXml(f.ExtLst);
  }
}

// ---- data validations

void ReadDataValidations(TCT_DataValidations& e, TXLSDataValidations& list) {
  // The prompt flag and window position belong to the collection and not to single validations, so
  // they are copied once, before the loop.
  list.DisablePrompts = e.disablePrompts;
  list.XWindow = e.xWindow;
  list.YWindow = e.yWindow;
  for (int i = 0; i < e.dataValidation.Count(); ++i) {
    TCT_DataValidation& d = *e.dataValidation.GetItems(i);
    TXlDataValidation& x = *list.Add();
    x.Type = d.type;
    x.ErrorStyle = d.errorStyle;
    x.ImeMode = d.imeMode;
    x.Operator = d.operator_;
    x.AllowBlank = d.allowBlank;
    x.ShowDropDown = d.showDropDown;
    x.ShowInputMessage = d.showInputMessage;
    x.ShowErrorMessage = d.showErrorMessage;
    x.ErrorTitle = d.errorTitle;
    x.Error = d.error;
    x.PromptTitle = d.promptTitle;
    x.Prompt = d.prompt;
    x.Areas.SetAsText(d.sqref.GetDelimitedText());
    x.Formula1 = d.formula1;
    x.Formula2 = d.formula2;
    // Hands the element and the Kept list to XlKeepUnknown. WriteDataValidations gives the same
    // list to WriteKeptXml, so the two calls form a pair and must be changed together.
    XlKeepUnknown(d, x.Kept);
  }
}

void WriteDataValidations(TXLSWriteXLSX& writer, const TXLSDataValidations& list, TCT_DataValidations& e) {
  // With no validations the element stays untouched; the collection's prompt flag and window
  // position are then not written either.
  if (list.Count() == 0) return;
  e.disablePrompts = list.DisablePrompts;
  e.xWindow = list.XWindow;
  e.yWindow = list.YWindow;
  e.count = list.Count();
  for (int i = 0; i < list.Count(); ++i) {
    const TXlDataValidation& x = *list.GetItems(i);
    TCT_DataValidation& d = *e.dataValidation.Add();
    d.type = x.Type;
    d.errorStyle = x.ErrorStyle;
    d.imeMode = x.ImeMode;
    d.operator_ = x.Operator;
    d.allowBlank = x.AllowBlank;
    d.showDropDown = x.ShowDropDown;
    d.showInputMessage = x.ShowInputMessage;
    d.showErrorMessage = x.ShowErrorMessage;
    d.errorTitle = x.ErrorTitle;
    d.error = x.Error;
    d.promptTitle = x.PromptTitle;
    d.prompt = x.Prompt;
    // The ranges of a validation travel as text, as they do for conditional formats, so a
    // validation that covers several separate ranges remains a single entry.
    d.sqref.SetDelimitedText(x.Areas.GetAsText());
    d.formula1 = x.Formula1;
    d.formula2 = x.Formula2;
    writer.WriteKeptXml(x.Kept, d);
  }
}

// ---- custom sheet views

void ReadCustomSheetViews(TXLSReadXLSX& reader, TCT_CustomSheetViews& e, TXlCustomSheetViews& list) {
  (void)reader;
  // Each custom view is a full set of view settings with its own breaks, margins, print setup and
  // autofilter. It therefore reuses the helpers that serve the sheet itself, pointed at the
  // members of the view.
  for (int i = 0; i < e.customSheetView.Count(); ++i) {
    TCT_CustomSheetView& c = *e.customSheetView.GetItems(i);
    TXlCustomSheetView& v = *list.Add();
    v.Guid = c.guid;
    v.Scale = c.scale;
    v.ColorId = c.colorId;
    v.ShowPageBreaks = c.showPageBreaks;
    v.ShowFormulas = c.showFormulas;
    v.ShowGridLines = c.showGridLines;
    v.ShowRowCol = c.showRowCol;
    v.OutlineSymbols = c.outlineSymbols;
    v.ZeroValues = c.zeroValues;
    v.FitToPage = c.fitToPage;
    v.PrintArea = c.printArea;
    v.Filter = c.filter;
    v.ShowAutoFilter = c.showAutoFilter;
    v.HiddenRows = c.hiddenRows;
    v.HiddenColumns = c.hiddenColumns;
    v.State = c.state;
    v.FilterUnique = c.filterUnique;
    v.View = c.view;
    v.ShowRuler = c.showRuler;
    v.TopLeftCell = AreaOf(c.topLeftCell);
    // A pane is recorded when the element reports assigned content. Present is what
    // WriteCustomSheetViews checks, so a view without a pane does not gain one from the default
    // split values.
    if (c.pane.CheckAssigned()) {
      v.Pane.Present = true;
      v.Pane.XSplit = c.pane.xSplit;
      v.Pane.YSplit = c.pane.ySplit;
      v.Pane.TopLeftCell = AreaOf(c.pane.topLeftCell);
      v.Pane.ActivePane = c.pane.activePane;
      v.Pane.State = c.pane.state;
    }
    // Without a selection element the model keeps its initial selection. Inside the block an empty
    // activeCell is skipped as well, so the reference parser is not run on an empty string and
    // ActiveCol and ActiveRow keep their values.
    if (c.selection.Loaded()) {
      v.Selection.Pane = c.selection.pane;
      if (!c.selection.activeCell.empty())
        RefStrToColRow(c.selection.activeCell, v.Selection.ActiveCol, v.Selection.ActiveRow);
      v.Selection.ActiveCellId = c.selection.activeCellId;
      v.Selection.SelectedAreas.SetAsText(c.selection.sqref.GetDelimitedText());
    }
    // Called without a test because an element with no brk children simply adds nothing. The
    // blocks that follow copy fields unconditionally, so they are guarded by Loaded to keep the
    // model's defaults when the element is absent.
    ReadBreaks(c.rowBreaks, v.RowBreaks);
    ReadBreaks(c.colBreaks, v.ColBreaks);
    if (c.pageMargins.Loaded()) ReadMargins(c.pageMargins, v.PageMargins);
    if (c.printOptions.Loaded()) ReadPrintOptions(c.printOptions, v.PrintOptions);
    if (c.pageSetup.Loaded()) ReadPageSetup(c.pageSetup, v.PageSetup);
    if (c.headerFooter.Loaded()) ReadHeaderFooter(c.headerFooter, v.HeaderFooter);
    if (c.autoFilter.Loaded()) ReadAutoFilter(c.autoFilter, v.AutoFilter);
    v.ExtLst = c.extLst.Xml();
  }
}

// Writes every view in full. Apart from pane, selected areas and breaks, the parts are written
// without a presence test, so a view that had no margins element passes on the model's margin
// values.
void WriteCustomSheetViews(const TXlCustomSheetViews& list, TCT_CustomSheetViews& e) {
  for (int i = 0; i < list.Count(); ++i) {
    const TXlCustomSheetView& v = *list.GetItems(i);
    TCT_CustomSheetView& c = *e.customSheetView.Add();
    c.guid = v.Guid;
    c.scale = v.Scale;
    c.colorId = v.ColorId;
    c.showPageBreaks = v.ShowPageBreaks;
    c.showFormulas = v.ShowFormulas;
    c.showGridLines = v.ShowGridLines;
    c.showRowCol = v.ShowRowCol;
    c.outlineSymbols = v.OutlineSymbols;
    c.zeroValues = v.ZeroValues;
    c.fitToPage = v.FitToPage;
    c.printArea = v.PrintArea;
    c.filter = v.Filter;
    c.showAutoFilter = v.ShowAutoFilter;
    c.hiddenRows = v.HiddenRows;
    c.hiddenColumns = v.HiddenColumns;
    c.state = v.State;
    c.filterUnique = v.FilterUnique;
    c.view = v.View;
    c.showRuler = v.ShowRuler;
    c.topLeftCell = CellAreaToAreaStr(v.TopLeftCell);
    if (v.Pane.Present) {
      c.pane.xSplit = v.Pane.XSplit;
      c.pane.ySplit = v.Pane.YSplit;
      c.pane.topLeftCell = CellAreaToAreaStr(v.Pane.TopLeftCell);
      c.pane.activePane = v.Pane.ActivePane;
      c.pane.state = v.Pane.State;
    }
    c.selection.pane = v.Selection.Pane;
    // Turns the column and row indices back into a reference string, the reverse of RefStrToColRow
    // in the reader. The cell is written for every view, while the list of selected areas below
    // goes out when it holds something.
    c.selection.activeCell = ColRowToRefStr(v.Selection.ActiveCol, v.Selection.ActiveRow);
    c.selection.activeCellId = v.Selection.ActiveCellId;
    if (v.Selection.SelectedAreas.Count() > 0)
      c.selection.sqref.SetDelimitedText(v.Selection.SelectedAreas.GetAsText());
    // Skipping empty lists leaves the break element untouched; WriteBreaks would otherwise assign
    // its two counters even with nothing to count.
    if (v.RowBreaks.Count() > 0) WriteBreaks(v.RowBreaks, c.rowBreaks);
    if (v.ColBreaks.Count() > 0) WriteBreaks(v.ColBreaks, c.colBreaks);
    WriteMargins(v.PageMargins, c.pageMargins);
    WritePrintOptions(v.PrintOptions, c.printOptions);
    WritePageSetup(v.PageSetup, c.pageSetup);
    WriteHeaderFooter(v.HeaderFooter, c.headerFooter);
    // Needs no guard, since WriteAutoFilter leaves the element alone when the filter has neither
    // columns nor an assigned range.
    WriteAutoFilter(v.AutoFilter, c.autoFilter);
    c.extLst.SetXml(v.ExtLst);
  }
}

}  // namespace

// ---- print settings

void ReadMargins(TCT_PageMargins& e, TXlPageMargins& m) {
  m.Left = e.left, m.Right = e.right, m.Top = e.top, m.Bottom = e.bottom, m.Header = e.header, m.Footer = e.footer;
}

void WriteMargins(const TXlPageMargins& m, TCT_PageMargins& e) {
  e.left = m.Left, e.right = m.Right, e.top = m.Top, e.bottom = m.Bottom, e.header = m.Header, e.footer = m.Footer;
}

void ReadPrintOptions(TCT_PrintOptions& e, TXlPrintOptions& o) {
  o.HorizontalCentered = e.horizontalCentered;
  o.VerticalCentered = e.verticalCentered;
  o.Headings = e.headings;
  o.GridLines = e.gridLines;
  o.GridLinesSet = e.gridLinesSet;
}

void WritePrintOptions(const TXlPrintOptions& o, TCT_PrintOptions& e) {
  e.horizontalCentered = o.HorizontalCentered;
  e.verticalCentered = o.VerticalCentered;
  e.headings = o.Headings;
  e.gridLines = o.GridLines;
  e.gridLinesSet = o.GridLinesSet;
}

// Copies the page setup field by field without a presence test, so the caller decides whether the
// element should be read at all. The custom view reader does this with Loaded.
void ReadPageSetup(TCT_PageSetup& e, TXlPageSetup& p) {
  p.PaperSize = uint8_t(e.paperSize);
  p.Scale = e.scale;
  p.FirstPageNumber = e.firstPageNumber;
  p.FitToWidth = e.fitToWidth;
  p.FitToHeight = e.fitToHeight;
  p.PageOrder = e.pageOrder;
  p.Orientation = e.orientation;
  p.UsePrinterDefaults = e.usePrinterDefaults;
  p.BlackAndWhite = e.blackAndWhite;
  p.Draft = e.draft;
  p.CellComments = e.cellComments;
  p.UseFirstPageNumber = e.useFirstPageNumber;
  p.Errors = e.errors;
  p.HorizontalDpi = e.horizontalDpi;
  p.VerticalDpi = e.verticalDpi;
  p.Copies = e.copies;
}

void WritePageSetup(const TXlPageSetup& p, TCT_PageSetup& e) {
  // A paper size of 0 in the model means none was set, so the element keeps the value it already
  // has. The other fields are assigned unconditionally.
  if (p.PaperSize != 0) e.paperSize = p.PaperSize;
  e.scale = p.Scale;
  e.firstPageNumber = p.FirstPageNumber;
  e.fitToWidth = p.FitToWidth;
  e.fitToHeight = p.FitToHeight;
  e.pageOrder = p.PageOrder;
  e.orientation = p.Orientation;
  e.usePrinterDefaults = p.UsePrinterDefaults;
  e.blackAndWhite = p.BlackAndWhite;
  e.draft = p.Draft;
  e.cellComments = p.CellComments;
  e.useFirstPageNumber = p.UseFirstPageNumber;
  e.errors = p.Errors;
  e.horizontalDpi = p.HorizontalDpi;
  e.verticalDpi = p.VerticalDpi;
  e.copies = p.Copies;
}

// The six header and footer texts are copied as raw strings, with their formatting codes such as
// &L or &P left unparsed. The flags tell which texts apply: the even and first ones matter when
// DifferentOddEven or DifferentFirst is set.
void ReadHeaderFooter(TCT_HeaderFooter& e, TXlHeaderFooter& h) {
  h.DifferentOddEven = e.differentOddEven;
  h.DifferentFirst = e.differentFirst;
  h.ScaleWithDoc = e.scaleWithDoc;
  h.AlignWithMargins = e.alignWithMargins;
  h.OddHeader = e.oddHeader;
  h.OddFooter = e.oddFooter;
  h.EvenHeader = e.evenHeader;
  h.EvenFooter = e.evenFooter;
  h.FirstHeader = e.firstHeader;
  h.FirstFooter = e.firstFooter;
}

void WriteHeaderFooter(const TXlHeaderFooter& h, TCT_HeaderFooter& e) {
  e.differentOddEven = h.DifferentOddEven;
  e.differentFirst = h.DifferentFirst;
  e.scaleWithDoc = h.ScaleWithDoc;
  e.alignWithMargins = h.AlignWithMargins;
  e.oddHeader = h.OddHeader;
  e.oddFooter = h.OddFooter;
  e.evenHeader = h.EvenHeader;
  e.evenFooter = h.EvenFooter;
  e.firstHeader = h.FirstHeader;
  e.firstFooter = h.FirstFooter;
}

namespace {

// Shared by worksheets and chartsheets, which both hold a webPublishItems list. The source
// reference goes through AreaOf, so an item that names an object and no range gets a default area.
void ReadWebPublishItem(TCT_WebPublishItem& e, TXlWebPublishItem& x) {
  x.Id = e.id;
  x.DivId = e.divId;
  x.SourceType = e.sourceType;
  x.SourceRef = AreaOf(e.sourceRef);
  x.SourceObject = e.sourceObject;
  x.DestinationFile = e.destinationFile;
  x.Title = e.title;
  x.AutoRepublish = e.autoRepublish;
}

void WriteWebPublishItem(const TXlWebPublishItem& x, TCT_WebPublishItem& e) {
  e.id = x.Id;
  e.divId = x.DivId;
  e.sourceType = x.SourceType;
  e.sourceRef = CellAreaToAreaStr(x.SourceRef);
  e.sourceObject = x.SourceObject;
  e.destinationFile = x.DestinationFile;
  e.title = x.Title;
  e.autoRepublish = x.AutoRepublish;
}

}  // namespace

// Parses the legacy 16-bit password hash, which is stored as hex text: "CC1A" gives 52250. Empty
// text, or text that does not start with a hex number, gives 0, and 0 is the value the model uses
// for no password.
uint16_t XlPasswordFromHex(const std::string& text) { return uint16_t(std::strtoul(text.c_str(), nullptr, 16)); }

// Reverse of XlPasswordFromHex. Zero returns an empty string, so a missing password does not
// become "0000". Other values are padded to four upper-case digits: 0xA1 gives "00A1". Four digits
// and the terminator fit well within the buffer.
std::string XlPasswordToHex(uint16_t value) {
  if (value == 0) return {};
  char t[8];
  std::snprintf(t, sizeof t, "%04X", unsigned(value));
  return t;
}

// ---- workbook

void ReadWorkbookFeatures(TCT_Workbook& wb, TXlDataWorkbook& w) {
  TXlFileSharing& fs = w.FileSharing;
  fs.ReadOnlyRecommended = wb.fileSharing.readOnlyRecommended;
  fs.UserName = wb.fileSharing.userName;
  fs.ReservationPassword = XlPasswordFromHex(wb.fileSharing.reservationPassword);
  ReadHash(fs.Hash, wb.fileSharing.algorithmName, wb.fileSharing.hashValue, wb.fileSharing.saltValue,
           wb.fileSharing.spinCount);
  TCT_WorkbookProtection& pe = wb.workbookProtection;
  TXlWorkbookProtection& p = w.WorkbookProtection;
  p.WorkbookPassword = XlPasswordFromHex(pe.workbookPassword);
  p.RevisionsPassword = XlPasswordFromHex(pe.revisionsPassword);
  p.LockStructure = pe.lockStructure;
  p.LockWindows = pe.lockWindows;
  p.LockRevision = pe.lockRevision;
  // Workbook protection has two independent hashes, one for revisions and one for the workbook
  // structure, told apart by field prefix. Each goes to its own model object, so take care not to
  // cross the two argument lists.
  ReadHash(p.RevisionsHash, pe.revisionsAlgorithmName, pe.revisionsHashValue, pe.revisionsSaltValue,
           pe.revisionsSpinCount);
  ReadHash(p.WorkbookHash, pe.workbookAlgorithmName, pe.workbookHashValue, pe.workbookSaltValue, pe.workbookSpinCount);
  // When the element is present, its groups replace those in the model, which is why Clear is
  // called inside the test. Without the element the groups already in the model stay.
  if (wb.functionGroups.Loaded() || wb.functionGroups.CheckAssigned()) {
    w.FunctionGroups.Clear();
    w.FunctionGroups.BuiltInGroupCount = wb.functionGroups.builtInGroupCount;
    for (int i = 0; i < wb.functionGroups.functionGroup.Count(); ++i)
      w.FunctionGroups.Add(wb.functionGroups.functionGroup.GetItems(i)->name);
  }
  // Keeps the relationship ids in document order. Formulas name an external workbook by its
  // position in this list, as in [1]Sheet1!A1, so reordering or dropping an entry would redirect
  // them.
  for (int i = 0; i < wb.externalReferences.externalReference.Count(); ++i)
    w.ExternalReferenceRIds.push_back(wb.externalReferences.externalReference.GetItems(i)->r_id);
  for (int i = 0; i < wb.customWorkbookViews.customWorkbookView.Count(); ++i) {
    TCT_CustomWorkbookView& e = *wb.customWorkbookViews.customWorkbookView.GetItems(i);
    TXlCustomWorkbookView& v = *w.CustomWorkbookViews.Add();
    v.Name = e.name;
    v.Guid = e.guid;
    v.AutoUpdate = e.autoUpdate;
    v.MergeInterval = e.mergeInterval;
    v.ChangesSavedWin = e.changesSavedWin;
    v.OnlySync = e.onlySync;
    v.PersonalView = e.personalView;
    v.IncludePrintSettings = e.includePrintSettings;
    v.IncludeHiddenRowCol = e.includeHiddenRowCol;
    v.Maximized = e.maximized;
    v.Minimized = e.minimized;
    v.ShowHorizontalScroll = e.showHorizontalScroll;
    v.ShowVerticalScroll = e.showVerticalScroll;
    v.ShowSheetTabs = e.showSheetTabs;
    v.XWindow = e.xWindow;
    v.YWindow = e.yWindow;
    v.WindowWidth = e.windowWidth;
    v.WindowHeight = e.windowHeight;
    v.TabRatio = e.tabRatio;
    v.ActiveSheetId = e.activeSheetId;
    v.ShowFormulaBar = e.showFormulaBar;
    v.ShowStatusbar = e.showStatusbar;
    v.ShowComments = e.showComments;
    v.ShowObjects = e.showObjects;
    v.ExtLst = e.extLst.Xml();
  }
  // Smart tag and web publishing settings are copied without a presence test, so an absent element
  // hands its own default values to the model.
  w.SmartTagPr.Embed = wb.smartTagPr.embed;
  w.SmartTagPr.Show = wb.smartTagPr.show;
  for (int i = 0; i < wb.smartTagTypes.smartTagType.Count(); ++i) {
    TCT_SmartTagType& e = *wb.smartTagTypes.smartTagType.GetItems(i);
    TXlSmartTagType& t = *w.SmartTagTypes.Add();
    t.NamespaceUri = e.namespaceUri;
    t.Name = e.name;
    t.Url = e.url;
  }
  TXlWebPublishing& wp = w.WebPublishing;
  wp.Css = wb.webPublishing.css;
  wp.Thicket = wb.webPublishing.thicket;
  wp.LongFileNames = wb.webPublishing.longFileNames;
  wp.Vml = wb.webPublishing.vml;
  wp.AllowPng = wb.webPublishing.allowPng;
  wp.TargetScreenSize = wb.webPublishing.targetScreenSize;
  wp.Dpi = wb.webPublishing.dpi;
  wp.CodePage = wb.webPublishing.codePage;
  wp.CharacterSet = wb.webPublishing.characterSet;
  for (int i = 0; i < wb.fileRecoveryPr.Count(); ++i) {
    TCT_FileRecoveryPr& e = *wb.fileRecoveryPr.GetItems(i);
    TXlFileRecoveryPr& r = *w.FileRecoveryPrs.Add();
    r.AutoRecover = e.autoRecover;
    r.CrashSave = e.crashSave;
    r.DataExtractLoad = e.dataExtractLoad;
    r.RepairLoad = e.repairLoad;
  }
  for (int i = 0; i < wb.webPublishObjects.webPublishObject.Count(); ++i) {
    TCT_WebPublishObject& e = *wb.webPublishObjects.webPublishObject.GetItems(i);
    TXlWebPublishObject& o = *w.WebPublishObjects.Add();
    o.Id = e.id;
    o.DivId = e.divId;
    o.SourceObject = e.sourceObject;
    o.DestinationFile = e.destinationFile;
    o.Title = e.title;
    o.AutoRepublish = e.autoRepublish;
  }
}

// Reverse of ReadWorkbookFeatures. Elements are filled and not cleared, so it should be given a
// workbook element whose lists are empty. It touches just the features handled here; other
// settings of the element are left alone.
void WriteWorkbookFeatures(TXLSWriteXLSX& writer, const TXlDataWorkbook& w, TCT_Workbook& wb) {
  // Ids are passed through KeptRId because relationship ids of the package that was read need not
  // hold in the one being written. The order of the list is preserved for the sake of
  // position-based references.
  for (const std::string& id : w.ExternalReferenceRIds)
    wb.externalReferences.externalReference.Add()->r_id = writer.KeptRId(id);
  const TXlFileSharing& fs = w.FileSharing;
  wb.fileSharing.readOnlyRecommended = fs.ReadOnlyRecommended;
  wb.fileSharing.userName = fs.UserName;
  wb.fileSharing.reservationPassword = XlPasswordToHex(fs.ReservationPassword);
  WriteHash(fs.Hash, wb.fileSharing);
  const TXlWorkbookProtection& p = w.WorkbookProtection;
  TCT_WorkbookProtection& pe = wb.workbookProtection;
  pe.workbookPassword = XlPasswordToHex(p.WorkbookPassword);
  pe.revisionsPassword = XlPasswordToHex(p.RevisionsPassword);
  pe.lockStructure = p.LockStructure;
  pe.lockWindows = p.LockWindows;
  pe.lockRevision = p.LockRevision;
  // Written out by hand because WriteHash expects unprefixed field names. Each of the two hashes
  // has four fields, matching the argument order of the ReadHash calls in the reader.
  pe.revisionsAlgorithmName = p.RevisionsHash.AlgorithmName;
  pe.revisionsHashValue = p.RevisionsHash.HashValue;
  pe.revisionsSaltValue = p.RevisionsHash.SaltValue;
  pe.revisionsSpinCount = p.RevisionsHash.SpinCount;
  pe.workbookAlgorithmName = p.WorkbookHash.AlgorithmName;
  pe.workbookHashValue = p.WorkbookHash.HashValue;
  pe.workbookSaltValue = p.WorkbookHash.SaltValue;
  pe.workbookSpinCount = p.WorkbookHash.SpinCount;
  wb.functionGroups.builtInGroupCount = w.FunctionGroups.BuiltInGroupCount;
  for (int i = 0; i < w.FunctionGroups.GetCount(); ++i)
    wb.functionGroups.functionGroup.Add()->name = w.FunctionGroups.GetItems(i);
  for (int i = 0; i < w.CustomWorkbookViews.Count(); ++i) {
    const TXlCustomWorkbookView& v = *w.CustomWorkbookViews.GetItems(i);
    TCT_CustomWorkbookView& e = *wb.customWorkbookViews.customWorkbookView.Add();
    e.name = v.Name;
    e.guid = v.Guid;
    e.autoUpdate = v.AutoUpdate;
    e.mergeInterval = v.MergeInterval;
    e.changesSavedWin = v.ChangesSavedWin;
    e.onlySync = v.OnlySync;
    e.personalView = v.PersonalView;
    e.includePrintSettings = v.IncludePrintSettings;
    e.includeHiddenRowCol = v.IncludeHiddenRowCol;
    e.maximized = v.Maximized;
    e.minimized = v.Minimized;
    e.showHorizontalScroll = v.ShowHorizontalScroll;
    e.showVerticalScroll = v.ShowVerticalScroll;
    e.showSheetTabs = v.ShowSheetTabs;
    e.xWindow = v.XWindow;
    e.yWindow = v.YWindow;
    e.windowWidth = v.WindowWidth;
    e.windowHeight = v.WindowHeight;
    e.tabRatio = v.TabRatio;
    e.activeSheetId = v.ActiveSheetId;
    e.showFormulaBar = v.ShowFormulaBar;
    e.showStatusbar = v.ShowStatusbar;
    e.showComments = v.ShowComments;
    e.showObjects = v.ShowObjects;
    e.extLst.SetXml(v.ExtLst);
  }
  wb.smartTagPr.embed = w.SmartTagPr.Embed;
  wb.smartTagPr.show = w.SmartTagPr.Show;
  for (int i = 0; i < w.SmartTagTypes.Count(); ++i) {
    const TXlSmartTagType& t = *w.SmartTagTypes.GetItems(i);
    TCT_SmartTagType& e = *wb.smartTagTypes.smartTagType.Add();
    e.namespaceUri = t.NamespaceUri;
    e.name = t.Name;
    e.url = t.Url;
  }
  const TXlWebPublishing& wp = w.WebPublishing;
  wb.webPublishing.css = wp.Css;
  wb.webPublishing.thicket = wp.Thicket;
  wb.webPublishing.longFileNames = wp.LongFileNames;
  wb.webPublishing.vml = wp.Vml;
  wb.webPublishing.allowPng = wp.AllowPng;
  wb.webPublishing.targetScreenSize = wp.TargetScreenSize;
  wb.webPublishing.dpi = wp.Dpi;
  wb.webPublishing.codePage = wp.CodePage;
  wb.webPublishing.characterSet = wp.CharacterSet;
  for (int i = 0; i < w.FileRecoveryPrs.Count(); ++i) {
    const TXlFileRecoveryPr& r = *w.FileRecoveryPrs.GetItems(i);
    TCT_FileRecoveryPr& e = *wb.fileRecoveryPr.Add();
    e.autoRecover = r.AutoRecover;
    e.crashSave = r.CrashSave;
    e.dataExtractLoad = r.DataExtractLoad;
    e.repairLoad = r.RepairLoad;
  }
  for (int i = 0; i < w.WebPublishObjects.Count(); ++i) {
    const TXlWebPublishObject& o = *w.WebPublishObjects.GetItems(i);
    TCT_WebPublishObject& e = *wb.webPublishObjects.webPublishObject.Add();
    e.id = o.Id;
    e.divId = o.DivId;
    e.sourceObject = o.SourceObject;
    e.destinationFile = o.DestinationFile;
    e.title = o.Title;
    e.autoRepublish = o.AutoRepublish;
  }
  // The count comes from the model list that the loop above has just written, so the attribute
  // agrees with the number of children. It is assigned for an empty list too, as 0.
  wb.webPublishObjects.count = w.WebPublishObjects.Count();
}

// ---- worksheet

void ReadSheetFeatures(TXLSReadXLSX& reader, TCT_Worksheet& ws, TXlDataWorksheet& sheet) {
  sheet.SheetCalcPr.FullCalcOnLoad = ws.sheetCalcPr.fullCalcOnLoad;
  TCT_SheetProtection& pe = ws.sheetProtection;
  TXlSheetProtection& p = sheet.SheetProtection;
  p.Password = XlPasswordFromHex(pe.password);
  ReadHash(p.Hash, pe.algorithmName, pe.hashValue, pe.saltValue, pe.spinCount);
  // The protection flags are copied as they stand. In SpreadsheetML flags such as formatCells or
  // sort are true when the action is locked, so a true value here forbids the action and does not
  // permit it.
  p.Sheet = pe.sheet;
  p.Objects = pe.objects;
  p.Scenarios = pe.scenarios;
  p.FormatCells = pe.formatCells;
  p.FormatColumns = pe.formatColumns;
  p.FormatRows = pe.formatRows;
  p.InsertColumns = pe.insertColumns;
  p.InsertRows = pe.insertRows;
  p.InsertHyperlinks = pe.insertHyperlinks;
  p.DeleteColumns = pe.deleteColumns;
  p.DeleteRows = pe.deleteRows;
  p.SelectLockedCells = pe.selectLockedCells;
  p.Sort = pe.sort;
  p.AutoFilter = pe.autoFilter;
  p.PivotTables = pe.pivotTables;
  p.SelectUnlockedCells = pe.selectUnlockedCells;
  for (int i = 0; i < ws.protectedRanges.protectedRange.Count(); ++i) {
    TCT_ProtectedRange& e = *ws.protectedRanges.protectedRange.GetItems(i);
    TXlProtectedRange& r = *sheet.ProtectedRanges.Add();
    r.Password = XlPasswordFromHex(e.password);
    r.Areas.SetAsText(e.sqref.GetDelimitedText());
    r.Name = e.name;
    r.SecurityDescriptor = e.securityDescriptor;
    ReadHash(r.Hash, e.algorithmName, e.hashValue, e.saltValue, e.spinCount);
    XlKeepUnknown(e, r.Kept);
  }
  // Current, Show and the result ranges belong to the scenario list as a whole and are read when
  // at least one scenario exists. WriteSheetFeatures applies the same condition.
  if (ws.scenarios.scenario.Count() > 0) {
    TXlScenarios& s = sheet.Scenarios;
    s.Current = ws.scenarios.current;
    s.Show = ws.scenarios.show;
    s.Sqref.SetAsText(ws.scenarios.sqref.GetDelimitedText());
    for (int i = 0; i < ws.scenarios.scenario.Count(); ++i) {
      TCT_Scenario& e = *ws.scenarios.scenario.GetItems(i);
      TXlScenario& x = *s.Add();
      x.Name = e.name;
      x.Locked = e.locked;
      x.Hidden = e.hidden;
      x.User = e.user;
      x.Comment = e.comment;
      for (int j = 0; j < e.inputCells.Count(); ++j) {
        TCT_InputCells& c = *e.inputCells.GetItems(j);
        // AddInputCell may return null for a reference, and then that input cell is dropped while
        // the rest of the scenario is still read. With three inputs of which one is refused, the
        // model holds two, and the count written later is 2.
        TXlInputCell* ic = x.AddInputCell(c.r);
        if (!ic) continue;
        ic->Deleted = c.deleted;
        ic->Undone = c.undone;
        ic->Value = c.val;
        ic->NumFmtId = c.numFmtId;
      }
    }
  }
  // The sheet's autofilter and its separate sort state are two different elements. ReadAutoFilter
  // fills the sort state nested in the filter, while the next line fills the one that belongs to
  // the sheet.
  if (ws.autoFilter.Loaded() || ws.autoFilter.CheckAssigned()) ReadAutoFilter(ws.autoFilter, *sheet.Autofilter);
  if (ws.sortState.Loaded() || ws.sortState.CheckAssigned()) ReadSortState(ws.sortState, sheet.SortState);
  if (ws.dataConsolidate.Loaded() || ws.dataConsolidate.CheckAssigned()) {
    TXlDataConsolidate& d = sheet.DataConsolidate;
    d.Function = ws.dataConsolidate.function_;
    d.LeftLabels = ws.dataConsolidate.leftLabels;
    d.TopLabels = ws.dataConsolidate.topLabels;
    d.Link = ws.dataConsolidate.link;
    // Each source of a consolidation may carry a range, a name, a sheet and a relationship id. All
    // four are kept as found, and an empty range becomes a default area through AreaOf.
    for (int i = 0; i < ws.dataConsolidate.dataRefs.dataRef.Count(); ++i) {
      TCT_DataRef& e = *ws.dataConsolidate.dataRefs.dataRef.GetItems(i);
      TXlDataRef& r = *d.DataRefs.Add();
      r.Ref = AreaOf(e.ref);
      r.Name = e.name;
      r.Sheet = e.sheet;
      r.RId = e.r_id;
    }
  }
  // From here on the helpers loop over child lists, so no presence test is needed: an absent
  // element has no children. ReadDataValidations is the exception in that it also copies the
  // collection's settings.
  ReadCustomSheetViews(reader, ws.customSheetViews, sheet.CustomSheetViews);
  ReadConditionalFormats(reader, ws, *sheet.ConditionalFormats);
  ReadDataValidations(ws.dataValidations, *sheet.DataValidations);
  ReadBreaks(ws.rowBreaks, sheet.RowBreaks);
  ReadBreaks(ws.colBreaks, sheet.ColBreaks);
  for (int i = 0; i < ws.customProperties.customPr.Count(); ++i) {
    TCT_CustomProperty& e = *ws.customProperties.customPr.GetItems(i);
    TXlCustomProperty& c = *sheet.CustomProperties.Add();
    c.Name = e.name;
    c.RId = e.r_id;
  }
  for (int i = 0; i < ws.cellWatches.cellWatch.Count(); ++i)
    sheet.CellRefs.Add(ws.cellWatches.cellWatch.GetItems(i)->r);
  sheet.IgnoredErrorsExtLst = ws.ignoredErrors.extLst.Xml();
  for (int i = 0; i < ws.ignoredErrors.ignoredError.Count(); ++i) {
    TCT_IgnoredError& e = *ws.ignoredErrors.ignoredError.GetItems(i);
    TXlIgnoredError& x = *sheet.IgnoredErrors.Add();
    x.Areas.SetAsText(e.sqref.GetDelimitedText());
    // The nine flags are stored by position, and WriteSheetFeatures reads them back as Flags[0] to
    // Flags[8]. Index 3 is formula, for example. Any change of this order must be made in both
    // places.
    x.Flags = {e.evalError,       e.twoDigitTextYear,   e.numberStoredAsText, e.formula,         e.formulaRange,
               e.unlockedFormula, e.emptyCellReference, e.listDataValidation, e.calculatedColumn};
  }
  for (int i = 0; i < ws.smartTags.cellSmartTags.Count(); ++i) {
    TCT_CellSmartTags& e = *ws.smartTags.cellSmartTags.GetItems(i);
    TXlCellSmartTags& x = *sheet.SmartTags.Add();
    // A smart tag entry belongs to one cell and nests three levels deep: the cell, its tags and
    // the key and value properties of each tag. Each level is appended in document order.
    x.Ref.SetAsText(e.r);
    for (int j = 0; j < e.cellSmartTag.Count(); ++j) {
      TCT_CellSmartTag& t = *e.cellSmartTag.GetItems(j);
      TXlCellSmartTag& y = *x.Tags.Add();
      y.Type = t.type;
      y.Deleted = t.deleted;
      y.XmlBased = t.xmlBased;
      for (int k = 0; k < t.cellSmartTagPr.Count(); ++k) {
        TCT_CellSmartTagPr& pr = *t.cellSmartTagPr.GetItems(k);
        TXlCellSmartTagPr& z = *y.Properties.Add();
        z.Key = pr.key;
        z.Value = pr.val;
      }
    }
  }
  for (int i = 0; i < ws.webPublishItems.webPublishItem.Count(); ++i)
    ReadWebPublishItem(*ws.webPublishItems.webPublishItem.GetItems(i), *sheet.WebPublishItems.Add());
  // The sheet keeps just the relationship ids of its drawings, picture and tables here, not their
  // content. An absent part leaves an empty string, which the writer passes through unmapped.
  sheet.PartRIds.Drawing = ws.drawing.r_id;
  sheet.PartRIds.LegacyDrawing = ws.legacyDrawing.r_id;
  sheet.PartRIds.LegacyDrawingHF = ws.legacyDrawingHF.r_id;
  sheet.PartRIds.Picture = ws.picture.r_id;
  for (int i = 0; i < ws.tableParts.tablePart.Count(); ++i)
    sheet.PartRIds.TableParts.push_back(ws.tableParts.tablePart.GetItems(i)->r_id);
  for (int i = 0; i < ws.oleObjects.oleObject.Count(); ++i) {
    TCT_OleObject& e = *ws.oleObjects.oleObject.GetItems(i);
    TXlOleObject& x = *sheet.OleObjects.Add();
    x.ProgId = e.progId;
    x.DvAspect = e.dvAspect;
    x.Link = e.link;
    x.OleUpdate = e.oleUpdate;
    x.AutoLoad = e.autoLoad;
    x.ShapeId = e.shapeId;
    x.RId = e.r_id;
    // Kept collects what XlKeepUnknown takes from the element, as for data validations and
    // protected ranges. The writer gives it back through WriteKeptXml after the known fields.
    XlKeepUnknown(e, x.Kept);
  }
  for (int i = 0; i < ws.controls.control.Count(); ++i) {
    TCT_Control& e = *ws.controls.control.GetItems(i);
    TXlControl& x = *sheet.Controls.Add();
    x.ShapeId = e.shapeId;
    x.RId = e.r_id;
    x.Name = e.name;
    XlKeepUnknown(e, x.Kept);
  }
}

// Reverse of ReadSheetFeatures, writing into a worksheet element whose lists should be empty.
// Autofilter, ConditionalFormats and DataValidations are tested for null here, so a sheet without
// them can be written.
void WriteSheetFeatures(TXLSWriteXLSX& writer, const TXlDataWorksheet& sheet, TCT_Worksheet& ws) {
  // Short form for mapping a stored relationship id through the writer. It captures the writer by
  // reference, which holds as long as the lambda is used within this function.
  auto mapRId = [&writer](const std::string& id) { return writer.KeptRId(id); };
  ws.sheetCalcPr.fullCalcOnLoad = sheet.SheetCalcPr.FullCalcOnLoad;
  const TXlSheetProtection& p = sheet.SheetProtection;
  TCT_SheetProtection& pe = ws.sheetProtection;
  pe.password = XlPasswordToHex(p.Password);
  WriteHash(p.Hash, pe);
  pe.sheet = p.Sheet;
  pe.objects = p.Objects;
  pe.scenarios = p.Scenarios;
  pe.formatCells = p.FormatCells;
  pe.formatColumns = p.FormatColumns;
  pe.formatRows = p.FormatRows;
  pe.insertColumns = p.InsertColumns;
  pe.insertRows = p.InsertRows;
  pe.insertHyperlinks = p.InsertHyperlinks;
  pe.deleteColumns = p.DeleteColumns;
  pe.deleteRows = p.DeleteRows;
  pe.selectLockedCells = p.SelectLockedCells;
  pe.sort = p.Sort;
  pe.autoFilter = p.AutoFilter;
  pe.pivotTables = p.PivotTables;
  pe.selectUnlockedCells = p.SelectUnlockedCells;
  for (int i = 0; i < sheet.ProtectedRanges.Count(); ++i) {
    const TXlProtectedRange& r = *sheet.ProtectedRanges.GetItems(i);
    TCT_ProtectedRange& e = *ws.protectedRanges.protectedRange.Add();
    e.password = XlPasswordToHex(r.Password);
    e.sqref.SetDelimitedText(r.Areas.GetAsText());
    e.name = r.Name;
    e.securityDescriptor = r.SecurityDescriptor;
    WriteHash(r.Hash, e);
    writer.WriteKeptXml(r.Kept, e);
  }
  if (sheet.Scenarios.Count() > 0) {
    const TXlScenarios& s = sheet.Scenarios;
    ws.scenarios.current = s.Current;
    ws.scenarios.show = s.Show;
    ws.scenarios.sqref.SetDelimitedText(s.Sqref.GetAsText());
    for (int i = 0; i < s.Count(); ++i) {
      const TXlScenario& x = *s.GetItems(i);
      TCT_Scenario& e = *ws.scenarios.scenario.Add();
      e.name = x.Name;
      e.locked = x.Locked;
      e.hidden = x.Hidden;
      // The number of input cells is taken from the model and not from what was read, so it
      // matches the inputCells children added below even if the reader dropped some.
      e.count = x.InputCells.Count();
      e.user = x.User;
      e.comment = x.Comment;
      for (int j = 0; j < x.InputCells.Count(); ++j) {
        const TXlInputCell& ic = *x.InputCells.GetItems(j);
        TCT_InputCells& c = *e.inputCells.Add();
        c.r = ColRowToRefStr(ic.Col, ic.Row);
        c.deleted = ic.Deleted;
        c.undone = ic.Undone;
        c.val = ic.Value;
        c.numFmtId = ic.NumFmtId;
      }
    }
  }
  if (sheet.Autofilter) WriteAutoFilter(*sheet.Autofilter, ws.autoFilter);
  // A sheet-level sort state is written apart from the autofilter's own, so each keeps its place.
  // With no conditions the call does nothing.
  WriteSortState(sheet.SortState, ws.sortState);
  const TXlDataConsolidate& d = sheet.DataConsolidate;
  // The consolidation settings depend on having sources: without any data reference the function,
  // labels and link flag are not written.
  if (d.DataRefs.Count() > 0) {
    ws.dataConsolidate.function_ = d.Function;
    ws.dataConsolidate.leftLabels = d.LeftLabels;
    ws.dataConsolidate.topLabels = d.TopLabels;
    ws.dataConsolidate.link = d.Link;
    ws.dataConsolidate.dataRefs.count = d.DataRefs.Count();
    for (int i = 0; i < d.DataRefs.Count(); ++i) {
      const TXlDataRef& r = *d.DataRefs.GetItems(i);
      TCT_DataRef& e = *ws.dataConsolidate.dataRefs.dataRef.Add();
      e.ref = CellAreaToAreaStr(r.Ref);
      e.name = r.Name;
      e.sheet = r.Sheet;
      // A source within the same workbook has no relationship, so an empty id is written as empty
      // and is not sent to the id mapping.
      e.r_id = r.RId.empty() ? r.RId : mapRId(r.RId);
    }
  }
  WriteCustomSheetViews(sheet.CustomSheetViews, ws.customSheetViews);
  if (sheet.ConditionalFormats) WriteConditionalFormats(writer, *sheet.ConditionalFormats, ws);
  if (sheet.DataValidations) WriteDataValidations(writer, *sheet.DataValidations, ws.dataValidations);
  // Writes breaks when there are any, as in the custom views, so that the counters of an unused
  // element are not assigned.
  if (sheet.RowBreaks.Count() > 0) WriteBreaks(sheet.RowBreaks, ws.rowBreaks);
  if (sheet.ColBreaks.Count() > 0) WriteBreaks(sheet.ColBreaks, ws.colBreaks);
  for (int i = 0; i < sheet.CustomProperties.Count(); ++i) {
    const TXlCustomProperty& c = *sheet.CustomProperties.GetItems(i);
    TCT_CustomProperty& e = *ws.customProperties.customPr.Add();
    e.name = c.Name;
    e.r_id = mapRId(c.RId);
  }
  // Watched cells of a read workbook are written back.
  for (int i = 0; i < sheet.CellRefs.Count(); ++i)
    ws.cellWatches.cellWatch.Add()->r = sheet.CellRefs.GetItems(i)->GetAsText();
  // The extension list belongs to the ignoredErrors element as a whole. Tying it to a non-empty
  // list prevents an element that would hold an extension but no ignoredError child.
  if (sheet.IgnoredErrors.Count() > 0) ws.ignoredErrors.extLst.SetXml(sheet.IgnoredErrorsExtLst);
  for (int i = 0; i < sheet.IgnoredErrors.Count(); ++i) {
    const TXlIgnoredError& x = *sheet.IgnoredErrors.GetItems(i);
    TCT_IgnoredError& e = *ws.ignoredErrors.ignoredError.Add();
    e.sqref.SetDelimitedText(x.Areas.GetAsText());
    // Unpacks the flags in the order in which ReadSheetFeatures packed them. The indices are the
    // sole link between a flag and its meaning, so compare both places before adding one.
    e.evalError = x.Flags[0];
    e.twoDigitTextYear = x.Flags[1];
    e.numberStoredAsText = x.Flags[2];
    e.formula = x.Flags[3];
    e.formulaRange = x.Flags[4];
    e.unlockedFormula = x.Flags[5];
    e.emptyCellReference = x.Flags[6];
    e.listDataValidation = x.Flags[7];
    e.calculatedColumn = x.Flags[8];
  }
  for (int i = 0; i < sheet.SmartTags.Count(); ++i) {
    const TXlCellSmartTags& x = *sheet.SmartTags.GetItems(i);
    TCT_CellSmartTags& e = *ws.smartTags.cellSmartTags.Add();
    e.r = x.Ref.GetAsText();
    for (int j = 0; j < x.Tags.Count(); ++j) {
      const TXlCellSmartTag& y = *x.Tags.GetItems(j);
      TCT_CellSmartTag& t = *e.cellSmartTag.Add();
      t.type = y.Type;
      t.deleted = y.Deleted;
      t.xmlBased = y.XmlBased;
      for (int k = 0; k < y.Properties.Count(); ++k) {
        TCT_CellSmartTagPr& pr = *t.cellSmartTagPr.Add();
        pr.key = y.Properties.GetItems(k)->Key;
        pr.val = y.Properties.GetItems(k)->Value;
      }
    }
  }
  for (int i = 0; i < sheet.WebPublishItems.Count(); ++i)
    WriteWebPublishItem(*sheet.WebPublishItems.GetItems(i), *ws.webPublishItems.webPublishItem.Add());
  ws.webPublishItems.count = sheet.WebPublishItems.Count();
  // Adds the empty test to mapRId: an empty id means the sheet has no such part and must stay
  // empty, so that no reference appears for a part that does not exist.
  auto mapped = [&mapRId](const std::string& id) { return id.empty() ? id : mapRId(id); };
  ws.drawing.r_id = mapped(sheet.PartRIds.Drawing);
  ws.legacyDrawing.r_id = mapped(sheet.PartRIds.LegacyDrawing);
  ws.legacyDrawingHF.r_id = mapped(sheet.PartRIds.LegacyDrawingHF);
  ws.picture.r_id = mapped(sheet.PartRIds.Picture);
  for (const std::string& id : sheet.PartRIds.TableParts) ws.tableParts.tablePart.Add()->r_id = mapped(id);
  // Counts the children just added, so the attribute is right even if the loop above is changed to
  // skip some ids.
  ws.tableParts.count = ws.tableParts.tablePart.Count();
  for (int i = 0; i < sheet.OleObjects.Count(); ++i) {
    const TXlOleObject& x = *sheet.OleObjects.GetItems(i);
    TCT_OleObject& e = *ws.oleObjects.oleObject.Add();
    e.progId = x.ProgId;
    e.dvAspect = x.DvAspect;
    e.link = x.Link;
    e.oleUpdate = x.OleUpdate;
    e.autoLoad = x.AutoLoad;
    e.shapeId = x.ShapeId;
    e.r_id = x.RId.empty() ? x.RId : mapRId(x.RId);
    // Kept XML is added after the mapped fields have been set, completing the pair with
    // XlKeepUnknown in the reader.
    writer.WriteKeptXml(x.Kept, e);
  }
  for (int i = 0; i < sheet.Controls.Count(); ++i) {
    const TXlControl& x = *sheet.Controls.GetItems(i);
    TCT_Control& e = *ws.controls.control.Add();
    e.shapeId = x.ShapeId;
    e.r_id = mapRId(x.RId);
    e.name = x.Name;
    writer.WriteKeptXml(x.Kept, e);
  }
}

// ---- chartsheet

void ReadChartsheetFeatures(TXLSReadXLSX& reader, TCT_Chartsheet& cs, TXlDataWorksheet& sheet) {
  if (cs.sheetPr.Loaded() || cs.sheetPr.CheckAssigned()) {
    sheet.SheetPr.Published = cs.sheetPr.published;
    sheet.SheetPr.CodeName = cs.sheetPr.codeName;
    // The tab colour is tested separately, so a sheetPr without one leaves TabColor unassigned.
    // WriteChartsheetFeatures relies on that to leave the colour out again.
    if (cs.sheetPr.tabColor.CheckAssigned()) reader.ReadColor(cs.sheetPr.tabColor, sheet.SheetPr.TabColor);
  }
  // Views already in the model are replaced when the chartsheet brings its own. Without any
  // sheetView the existing views stay, so clearing outside this test would leave such a sheet with
  // no view.
  if (cs.sheetViews.sheetView.Count() > 0) {
    sheet.SheetViews.Clear();
    for (int i = 0; i < cs.sheetViews.sheetView.Count(); ++i) {
      TCT_ChartsheetView& e = *cs.sheetViews.sheetView.GetItems(i);
      TXlSheetView& v = *sheet.SheetViews.Add();
      v.TabSelected = e.tabSelected;
      v.ZoomScale = e.zoomScale;
      v.WorkbookViewId = e.workbookViewId;
      v.ZoomToFit = e.zoomToFit;
    }
  }
  // The content flag is the chartsheet's sheet protection.
  TXlSheetProtection& p = sheet.SheetProtection;
  p.Password = XlPasswordFromHex(cs.sheetProtection.password);
  ReadHash(p.Hash, cs.sheetProtection.algorithmName, cs.sheetProtection.hashValue, cs.sheetProtection.saltValue,
           cs.sheetProtection.spinCount);
  p.Sheet = cs.sheetProtection.content;
  p.Objects = cs.sheetProtection.objects;
  // Margins and header texts go through the same helpers as in worksheets. The guard keeps the
  // model's defaults when the chartsheet assigns none.
  if (cs.pageMargins.CheckAssigned()) ReadMargins(cs.pageMargins, sheet.PageMargins);
  if (cs.headerFooter.CheckAssigned()) ReadHeaderFooter(cs.headerFooter, sheet.HeaderFooter);
  for (int i = 0; i < cs.webPublishItems.webPublishItem.Count(); ++i)
    ReadWebPublishItem(*cs.webPublishItems.webPublishItem.GetItems(i), *sheet.WebPublishItems.Add());
  // These children are not mapped to fields for a chartsheet; each one that has content is stored
  // as a pair of element name and XML text. The name has to match the element's spelling exactly,
  // because RawChild looks it up by that string.
  for (const char* name : {"customSheetViews", "pageSetup", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
                           "picture", "extLst"}) {
    TXbRawElement* raw = cs.RawChild(name);
    // Both tests are needed: RawChild can give null, and an element object that exists without
    // assigned content would add an empty entry.
    if (raw && raw->CheckAssigned()) sheet.KeptXml.push_back({name, raw->Xml()});
  }
  // Runs after the named children, so whatever it adds to KeptXml follows them in the list.
  XlKeepUnknown(cs, sheet.KeptXml);
}

// Writes the mapped chartsheet fields, reversing the field-by-field part of
// ReadChartsheetFeatures. View and publish item elements are appended, so the target should start
// with empty lists.
void WriteChartsheetFeatures(TXLSWriteXLSX& writer, const TXlDataWorksheet& sheet, TCT_Chartsheet& cs) {
  cs.sheetPr.published = sheet.SheetPr.Published;
  cs.sheetPr.codeName = sheet.SheetPr.CodeName;
  // The same masked test as for data bar colours: the top bit of ColorType is ignored, and an
  // unassigned tab colour is left out.
  if ((sheet.SheetPr.TabColor.ColorType & 0x7F) != xcUnassigned)
    writer.WriteColor(sheet.SheetPr.TabColor, cs.sheetPr.tabColor);
  for (int i = 0; i < sheet.SheetViews.Count(); ++i) {
    const TXlSheetView& v = *sheet.SheetViews.GetItems(i);
    TCT_ChartsheetView& e = *cs.sheetViews.sheetView.Add();
    e.tabSelected = v.TabSelected;
    e.zoomScale = v.ZoomScale;
    e.workbookViewId = v.WorkbookViewId;
    e.zoomToFit = v.ZoomToFit;
  }
  const TXlSheetProtection& p = sheet.SheetProtection;
  cs.sheetProtection.password = XlPasswordToHex(p.Password);
  WriteHash(p.Hash, cs.sheetProtection);
  // The model's Sheet flag goes back to content, matching the reader. Of the worksheet protection
  // flags just this one and Objects are written for a chartsheet.
  cs.sheetProtection.content = p.Sheet;
  cs.sheetProtection.objects = p.Objects;
  WriteMargins(sheet.PageMargins, cs.pageMargins);
  WriteHeaderFooter(sheet.HeaderFooter, cs.headerFooter);
  for (int i = 0; i < sheet.WebPublishItems.Count(); ++i)
    WriteWebPublishItem(*sheet.WebPublishItems.GetItems(i), *cs.webPublishItems.webPublishItem.Add());
  cs.webPublishItems.count = sheet.WebPublishItems.Count();
}

}  // namespace lds
