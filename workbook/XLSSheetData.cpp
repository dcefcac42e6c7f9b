/*
 * Puts a sheet interface and a sheet list on top of the document model. A worksheet object points
 * into a model sheet and its cell store; reads look a cell up and convert it by type, while writes
 * first go through PrepareStore, which picks the style and gives back what the old cell held. The
 * workbook keeps its own sheet objects, the model's sheets and, when there is one, the container's
 * sheets in step by index. Inserting, deleting and replacing sheets need compiled formulas and
 * compile them first if necessary. InitMembers clears the sheet list, so it has to run before
 * sheets are added.
 */
#include "workbook/XLSSheetData.h"

#include <cmath>

#include "core/DateTime.h"
#include "core/WideText.h"
#include "workbook/XLSMask.h"

namespace lds {

namespace {

/// Serial of 9999-12-31 plus one.
constexpr double XLS_LAST_DATE_SERIAL = 2958466.0;
constexpr int XLS_MAX_SHEETS = 65535;

// The 16-bit value in front of the row record bounds the row's columns, as PrepareStore also uses
// it; 0 means a record without cells.
bool RowHasCells(TXLSCellMMU& cells, int32_t row) {
  const uint8_t* rec = cells.FindRow(row);
  return rec && MMURead16(rec - XLS_MMU_ROW_RECORD_OFFSET) > 0;
}

/// Used area of the rows and columns that hold cells; rows with only a row record do not count.
TXLSCellArea CellsArea(TXLSCellMMU& cells) {
  TXLSCellArea a = cells.CalcDimensions();
  if (a == TXLSCellArea{0, 0, 0, 0} && !RowHasCells(cells, 0)) {
    // (0, 0, 0, 0) also stands for a store without cells; look whether any row holds one.
    int32_t last = cells.LastRow();
    int32_t r = 0;
    while (r <= last && !RowHasCells(cells, r)) ++r;
    // The default area has a negative Row2, which is what IsEmpty tests.
    if (r > last) return TXLSCellArea();
    a = cells.CalcDimensions();
  }
  while (a.Row1 < a.Row2 && !RowHasCells(cells, a.Row1)) ++a.Row1;
  while (a.Row2 > a.Row1 && !RowHasCells(cells, a.Row2)) --a.Row2;
  return a;
}

std::string BoolText(bool v) { return v ? XlBooleanTrueText : XlBooleanFalseText; }

}  // namespace

// ---- sheet

TXLSWorksheet::TXLSWorksheet(int index, TXlDataWorksheet* sheet, TXlManager* manager, TXLSWorkbook* workbook)
    : Manager(manager),
      Workbook(workbook),
      Sheet(sheet),
      SheetView(nullptr),
      Cells(sheet->Cells.get()),
      Cell(manager->StyleSheet.get(), sheet->Cells.get()),
      FormattedCell(manager->StyleSheet.get()),
      Range(manager->StyleSheet.get()),
      Rows(manager->StyleSheet.get(), sheet->Cells.get()),
      Columns(manager->StyleSheet.get(), &sheet->Columns),
      MergedCells(sheet->MergedCells.get()),
      Hyperlinks(sheet->Hyperlinks.get()),
      ConditionalFormats(sheet->ConditionalFormats.get()),
      DataValidations(sheet->DataValidations.get()),
      Autofilter(sheet->Autofilter.get()),
      Comments(&sheet->Comments),
      PrintSettings(sheet, workbook->Names),
      Protection(&sheet->SheetProtection) {
  Index = index;
  // A model sheet without views gets one that this object owns and that is not added to the model,
  // so the code below can use SheetView without a test.
  if (sheet->SheetViews.Count() > 0) {
    SheetView = sheet->SheetViews.GetItems(0);
  } else {
    ownView_ = std::make_unique<TXlSheetView>();
    SheetView = ownView_.get();
  }
  Pane.Model = &SheetView->Pane;
  // The callback holds this, so the object must stay at its address; the workbook keeps its sheets
  // behind unique_ptr.
  Columns.OnChange = [this](int32_t first, int32_t last) { Comments.ColumnsChanged(first, last); };
  Drawing = std::make_unique<TXLSDrawing>(sheet->Drawing.get(), workbook, index);
  if (sheet->PageSetup.PaperSize == 0) sheet->PageSetup.PaperSize = manager->DefaultPaperSize;
}

TXLSWorksheet::~TXLSWorksheet() = default;

TIndexObject* TXLSWorksheet::RequestObject(std::string_view className) {
  return className == "TXlDataWorksheet" ? Sheet : nullptr;
}

// Replaces seven forbidden characters by underscores, strips apostrophes from both ends and cuts
// to the allowed length in UTF-16 units: "'Q1/Q2'" becomes "Q1_Q2". A name of apostrophes alone
// comes back empty, which SetName refuses. Working byte by byte is fine, since no byte of a
// multi-byte UTF-8 character equals an ASCII one.
std::string TXLSWorksheet::ValidSheetName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']') c = '_';
  auto trimQuotes = [](std::string& t) {
    size_t b = t.find_first_not_of('\'');
    if (b == std::string::npos) return t.clear();
    t = t.substr(b, t.find_last_not_of('\'') - b + 1);
  };
  trimQuotes(s);
  s = Utf16Left(s, XLS_MAX_SHEET_NAME);
  trimQuotes(s);  // the cut may leave one at the end
  return s;
}

void TXLSWorksheet::SetName(const std::string& name) {
  std::string valid = ValidSheetName(name);
  TXLSErrorManager* errors = Manager->Errors;
  if (valid.empty()) {
    if (errors) errors->Warning(name, XLSERR_SHEET_NAME_EMPTY);
    return;
  }
  TXlDataWorksheets& sheets = *Manager->Worksheets;
  auto usedByOther = [&](const std::string& n) {
    for (int i = 0; i < sheets.Count(); ++i)
      if (sheets[i] != Sheet && SameSheetName(sheets[i]->Name, n)) return true;
    return false;
  };
  // The comparison uses the name cut to length, so a name that was merely too long still counts as
  // the one asked for, and a clash is refused and not numbered.
  if (valid == Utf16Left(name, XLS_MAX_SHEET_NAME)) {
    // The name as asked for: a name another sheet holds is refused; the sheet's own name is no clash.
    if (usedByOther(valid)) {
      if (errors) errors->Warning(valid, 3003);
      return;
    }
  } else if (usedByOther(valid)) {
    // The name rules made it equal to another sheet's: a number makes it unique.
    std::string base = valid;
    // The base gives up characters for the suffix, so the result keeps to the length limit. If
    // "A/B" is asked for and another sheet is "A_B", the name becomes "A_B_2".
    for (int n = 2;; ++n) {
      std::string suffix = "_" + std::to_string(n);
      std::string cut = Utf16Left(base, XLS_MAX_SHEET_NAME - suffix.size());
      valid = cut + suffix;
      if (!usedByOther(valid)) break;
    }
  }
  Sheet->Name = valid;
  if (Workbook->XLSContainer) Workbook->XLSContainer->SetSheetName(Index, valid);
}

// CellsArea recalculates the dimensions held by the store, so they are saved and put back; asking
// leaves them as they were.
bool TXLSWorksheet::IsEmpty() {
  TXLSCellArea kept = Cells->Dimensions();
  bool empty = CellsArea(*Cells).Row2 < 0;
  Cells->SetDimensions(kept);
  return empty;
}

void TXLSWorksheet::CalcDimensions() { Sheet->SetDimension(CellsArea(*Cells)); }

// Gives the bare value without the cell's number format. A missing cell and a blank one both give
// an empty string, and with ShowFormulas set the four formula types give their formula in place of
// the result.
std::string TXLSWorksheet::GetAsString(int32_t col, int32_t row) {
  TXLSCellCursor c;
  if (!Cells->FindCell(col, row, c)) return {};
  switch (TXLSCellMMU::GetCellType(c)) {
    case xctNone:
    case xctBlank: return {};
    case xctBoolean: return BoolText(Cells->GetBoolean(c));
    case xctError: return CellErrorToErrorStr(Cells->GetError(c));
    case xctString: return Cells->GetString(c);
    case xctFloat: return FloatToStrGeneral(Cells->GetFloat(c), 15);
    case xctFloatFormula:
      return Workbook->ShowFormulas ? GetAsFormula(col, row) : FloatToStrGeneral(Cells->GetFormulaFloat(c), 15);
    case xctStringFormula: return Workbook->ShowFormulas ? GetAsFormula(col, row) : Cells->GetFormulaString(c);
    case xctBooleanFormula:
      return Workbook->ShowFormulas ? GetAsFormula(col, row) : BoolText(Cells->GetFormulaBoolean(c));
    case xctErrorFormula:
      return Workbook->ShowFormulas ? GetAsFormula(col, row) : CellErrorToErrorStr(Cells->GetFormulaError(c));
  }
  return {};
}

// Missing and blank cells come back as a byte of 0, not as an empty variant, and errors as their
// text. ShowFormulas has no effect here, and numbers are not cut to 15 digits.
Variant TXLSWorksheet::GetAsVariant(int32_t col, int32_t row) {
  TXLSCellCursor c;
  if (!Cells->FindCell(col, row, c)) return Variant::FromTyped(varByte, 0);
  switch (TXLSCellMMU::GetCellType(c)) {
    case xctBoolean: return Variant::FromBool(Cells->GetBoolean(c));
    case xctBooleanFormula: return Variant::FromBool(Cells->GetFormulaBoolean(c));
    case xctError: return Variant::FromString(CellErrorToErrorStr(Cells->GetError(c)));
    case xctErrorFormula: return Variant::FromString(CellErrorToErrorStr(Cells->GetFormulaError(c)));
    case xctString: return Variant::FromString(Cells->GetString(c));
    case xctStringFormula: return Variant::FromString(Cells->GetFormulaString(c));
    case xctFloat: return Variant::FromDouble(Cells->GetFloat(c));
    case xctFloatFormula: return Variant::FromDouble(Cells->GetFormulaFloat(c));
    default: return Variant::FromTyped(varByte, 0);
  }
}

// Goes from the cell's style index to its number format and falls back to 15 significant digits
// wherever that chain breaks: an index past the list, a missing format or one without text.
std::string TXLSWorksheet::FormattedNumber(const TXLSCellCursor& c, double value) {
  uint16_t style = Cells->GetStyle(c);
  TXlXF* xf = style < Manager->StyleSheet->XFs.Count() ? Manager->StyleSheet->XFs.GetItems(style) : nullptr;
  TXlNumberFormat* nf = xf ? xf->GetNumFmt() : nullptr;
  if (!nf) return FloatToStrGeneral(value, 15);
  const TFormatSettings& fs = FormatSettings();
  int id = nf->Index;
  // These ids follow the date and time settings and do not use a mask: 14 is shown as a short
  // date, 20 as a time and 22 as both.
  if (id == 14 || id == 20 || id == 22) {
    // Serials without a calendar date are shown as the plain number.
    if (!(value >= 0 && value < XLS_LAST_DATE_SERIAL)) return FloatToStrGeneral(value, 15);
    if (id == 14) return FormatDateTime(fs.ShortDateFormat, value);
    if (id == 20) return FormatDateTime(fs.LongTimeFormat, value);
    return DateTimeToStr(value);
  }
  if (!nf->HasValue()) return FloatToStrGeneral(value, 15);
  TExcelMask mask;
  mask.SetMask(nf->GetValue());
  return mask.Format(value);
}

std::string TXLSWorksheet::GetAsFmtString(int32_t col, int32_t row) {
  TXLSCellCursor c;
  if (!Cells->FindCell(col, row, c)) return {};
  TXLSCellType kind = TXLSCellMMU::GetCellType(c);
  // Relies on the order of the cell types: the formula types come from xctFloatFormula upwards.
  // GetAsFormula and CompileFormulas make the same test.
  if (Workbook->ShowFormulas && kind >= xctFloatFormula) return GetAsFormula(col, row);
  switch (kind) {
    case xctBoolean: return BoolText(Cells->GetBoolean(c));
    case xctBooleanFormula: return BoolText(Cells->GetFormulaBoolean(c));
    case xctError: return CellErrorToErrorStr(Cells->GetError(c));
    case xctErrorFormula: return CellErrorToErrorStr(Cells->GetFormulaError(c));
    case xctString: return Cells->GetString(c);
    case xctStringFormula: return Cells->GetFormulaString(c);
    case xctFloat: return FormattedNumber(c, Cells->GetFloat(c));
    case xctFloatFormula: return FormattedNumber(c, Cells->GetFormulaFloat(c));
    default: return {};
  }
}

// Throws for a missing cell or one without a formula, so the other getters check the type first.
// Compiled formulas are decoded from their tokens, which needs a FormulaHandler; uncompiled ones
// are returned from their stored text.
std::string TXLSWorksheet::GetAsFormula(int32_t col, int32_t row) {
  TXLSCellCursor c;
  if (!Cells->FindCell(col, row, c) || TXLSCellMMU::GetCellType(c) < xctFloatFormula)
    throw EXLSError("Cell is missing/is of wrong type");
  if (Cells->IsFormulaCompiled(c)) {
    if (!Workbook->FormulaHandler) throw EXLSError("Formula is compiled");
    std::span<const uint8_t> ptgs = Cells->GetFormulaPtgs(c);
    std::vector<uint8_t> copy(ptgs.begin(), ptgs.end());
    return Workbook->FormulaHandler->Decode(Index, col, row, copy);
  }
  std::string text = Cells->GetFormulaText(c);
  // "[n]" at the start names external link n by its number; the reader wants its file name.
  size_t close = text.find(']');
  if (!text.empty() && text[0] == '[' && close != std::string::npos && close >= 2) {
    // "[2]Sheet1!A1" has close = 2 and n = 2, so it takes FileNames[1], and the rest is kept from
    // the closing bracket on. A number with no matching link leaves the text unchanged, as does a
    // bracket that holds a name.
    std::optional<int32_t> n = TryStrToInt(text.substr(1, close - 1));
    const TXlDataXLinks& links = *Manager->XLinks;
    if (n && *n > 0 && *n <= links.Count()) text = "[" + links.FileNames[size_t(*n - 1)] + text.substr(close);
  }
  return text;
}

uint16_t TXLSWorksheet::GetDefaultStyle(int32_t col, int32_t row) {
  uint16_t style = Columns.ColumnStyle(col);
  if (style != 0) return style;
  return RowStyle(*Cells, row);
}

// Has to run before the cell is stored, because it releases the string and the style of the cell
// about to be overwritten. The style comes from the current command format, else from the column,
// else from the row, else it is 0.
uint16_t TXLSWorksheet::PrepareStore(int32_t col, int32_t row) {
  // One look at the row record gives the row's format and whether the cell can exist already.
  const uint8_t* rec = Cells->FindRow(row);
  uint16_t style;
  if (Workbook->CmdFormat && Workbook->CmdFormat->Current)
    style = uint16_t(Workbook->CmdFormat->Current->Index);
  else if ((style = Columns.ColumnStyle(col)) == 0 && rec)
    style = MMURead16(rec + 1);
  // A column at or past the row's bound has no cell yet, so filling a row from left to right skips
  // the lookup.
  if (rec && col < int32_t(MMURead16(rec - XLS_MMU_ROW_RECORD_OFFSET))) ReleaseExisting(col, row);
  return style;
}

void TXLSWorksheet::ReleaseExisting(int32_t col, int32_t row) {
  TXLSCellCursor c;
  if (!Cells->FindCell(col, row, c)) return;
  if (TXLSCellMMU::GetCellType(c) == xctString) Manager->SST->Release(Cells->GetSSTIndex(c));
  Manager->StyleSheet->XFEditor->ReleaseXFIndex(Cells->GetStyle(c));
}

// Returns either the text itself or a view of cut, so cut must outlive the result. A text that is
// too long is shortened with a warning, not refused.
std::string_view TXLSWorksheet::FitText(int32_t col, int32_t row, std::string_view text, std::string& cut) {
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so a short byte length settles it
  // without counting.
  if (text.size() <= size_t(XLS_MAX_TEXT_LENGTH) || Utf16Length(text) <= size_t(XLS_MAX_TEXT_LENGTH)) return text;
  if (Manager->Errors)
    Manager->Errors->Warning(Sheet->GetQuotedName() + "!" + ColRowToRefStr(col, row), XLSERR_TEXT_TOO_LONG);
  cut = Utf16Left(text, XLS_MAX_TEXT_LENGTH);
  return cut;
}

void TXLSWorksheet::SetAsString(int32_t col, int32_t row, std::string_view text) {
  std::string cut;
  text = FitText(col, row, text, cut);
  Cells->StoreString(col, row, text, PrepareStore(col, row));
}

void TXLSWorksheet::SetAsFloat(int32_t col, int32_t row, double value) {
  uint16_t style = PrepareStore(col, row);
  // No file format can hold NaN or an infinity as a number; a spreadsheet shows them as #NUM!.
  if (!std::isfinite(value))
    Cells->StoreError(col, row, errNum, style);
  else
    Cells->StoreFloat(col, row, value, style);
}

void TXLSWorksheet::SetAsBoolean(int32_t col, int32_t row, bool value) {
  uint16_t style = PrepareStore(col, row);
  Cells->StoreBoolean(col, row, value, style);
}

void TXLSWorksheet::CompileFormulas() {
  TXLSFormulaHandler* handler = Workbook->FormulaHandler;
  if (!handler) return;
  // The cells are listed first and changed afterwards, so that the store is not altered under its
  // own iterator.
  std::vector<std::pair<int32_t, int32_t>> pending;
  Cells->BeginIterate(0);
  while (Cells->IterateNextCell()) {
    const TXLSCellCursor& c = Cells->IterCursor();
    if (TXLSCellMMU::GetCellType(c) >= xctFloatFormula && !Cells->IsFormulaCompiled(c))
      pending.emplace_back(c.Col, c.Row);
  }
  for (auto [col, row] : pending) {
    TXLSCellCursor c;
    if (!Cells->FindCell(col, row, c)) continue;
    std::vector<uint8_t> tokens = handler->Compile(Index, col, row, Cells->GetFormulaText(c));
    if (!tokens.empty()) Cells->SetFormulaPtgs(col, row, tokens.data(), int32_t(tokens.size()), c);
  }
}

// ---- sheet list

TXLSWorkbook::~TXLSWorkbook() = default;

bool TXLSWorkbook::InsertPicture(void* picture, int sheetIndex, int32_t offsetX, int32_t offsetY) {
  (void)picture, (void)sheetIndex, (void)offsetX, (void)offsetY;
  return false;
}

void TXLSWorkbook::InitMembers() {
  sheets_.Clear();
  SheetPrefix = "Sheet";
  ShowFormulas = false;
  Names = Manager->Workbook->DefinedNames.get();
  Options = std::make_unique<TXLSOptionsDialog>(&Manager->Workbook->CalcPr, &Manager->Workbook->WorkbookPr);
  WorkbookData = std::make_unique<TXLSWorkbookData>(&Manager->Workbook->BookViews);
  CmdFormat = std::make_unique<TXLSCmdFormat>();
  Clipboard = std::make_unique<TXLSClipboard>();
}

TXLSWorksheet* TXLSWorkbook::Add() {
  TXlDataWorksheets& model = *Manager->Worksheets;
  TXlDataWorksheet* ws = model.Add(model.Count() + 1);
  // The model already counts the new sheet, so the first one in an empty workbook has base 1 and
  // is named "Sheet1".
  ws->Name = GetUniqueSheetName();
  auto sheet = std::make_unique<TXLSWorksheet>(sheets_.Count(), ws, Manager, this);
  TXLSWorksheet* raw = sheet.get();
  sheets_.Add(std::move(sheet));
  if (XLSContainer) {
    XLSContainer->AddSheet();
    XLSContainer->RegisterSheet(sheets_.Count() - 1);
  }
  return raw;
}

// index may equal the sheet count, which appends. Negative positions and counts below 1 are
// ignored, while a position or count that is too large throws before anything has changed.
void TXLSWorkbook::Insert(int index, int count) {
  if (index < 0 || count < 1) return;
  int n = GetCount();
  if (index > n) throw EXLSError(Format("Can not insert a sheet at %d: the workbook has %d sheets", index, n));
  if (count > XLS_MAX_SHEETS - n)
    throw EXLSError(Format("Can not insert %d sheets: a workbook holds at most %d", count, XLS_MAX_SHEETS));
  // The formulas are compiled while the sheets still stand where the formula texts expect them;
  // AdjustSheetRefs then shifts the references.
  if (!FormulasCompiled) CompileFormulas();
  AdjustSheetRefs(index, count);
  TXlDataWorksheets& model = *Manager->Worksheets;
  for (int i = 0; i < count; ++i) {
    TXlDataWorksheet* ws = model.Insert(index + i);
    ws->Name = GetUniqueSheetName();
    sheets_.Insert(index + i, std::make_unique<TXLSWorksheet>(index + i, ws, Manager, this));
    if (XLSContainer) XLSContainer->InsertSheet(index + i);
  }
  // Comes after the loop, because MoveSheetPositions passes on the new sheet count.
  MoveSheetPositions(index, count);
}

void TXLSWorkbook::Delete(int index, int count) {
  TXlDataWorksheets& model = *Manager->Worksheets;
  if (index < 0 || index >= model.Count() || count < 1) return;
  if (count > model.Count() - index)
    throw EXLSError(
        Format("Can not delete sheets %d to %d: the workbook has %d sheets", index, index + count - 1, model.Count()));
  if (!FormulasCompiled) CompileFormulas();
  // index does not advance, since the next sheet moves down into its place. The sheet object goes
  // before the model sheet it points into.
  for (int i = 0; i < count; ++i) {
    sheets_.Delete(index);
    model.Delete(index);
    if (XLSContainer) XLSContainer->DeleteSheet(index);
  }
  AdjustSheetRefs(index, -count);
  MoveSheetPositions(index, -count);
}

// Puts a new sheet in place of the old one under the same name, id and tab selection. The position
// does not change, so no references are shifted.
TXLSWorksheet* TXLSWorkbook::Replace(int index) {
  TXlDataWorksheets& model = *Manager->Worksheets;
  if (index < 0 || index >= model.Count())
    throw EXLSError(Format("Can not replace sheet %d: the workbook has %d sheets", index, model.Count()));
  if (!FormulasCompiled) CompileFormulas();
  const TXlDataWorksheet& old = *model[index];
  const std::string name = old.Name;
  const int32_t sheetId = old.SheetId;
  const bool selected = old.SheetViews.Count() > 0 && old.SheetViews[0]->TabSelected;
  sheets_.Delete(index);
  model.Delete(index);
  TXlDataWorksheet* ws = model.Insert(index);
  ws->Name = name;
  ws->SheetId = sheetId;
  // The active sheet stays selected: its tab is the one the workbook opens on.
  if (ws->SheetViews.Count() > 0) ws->SheetViews[0]->TabSelected = selected;
  sheets_.Insert(index, std::make_unique<TXLSWorksheet>(index, ws, Manager, this));
  if (XLSContainer) XLSContainer->ReplaceSheet(index);
  return GetItems(index);
}

TXLSWorksheet* TXLSWorkbook::Find(const std::string& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetName(), name)) return GetItems(i);
  return nullptr;
}

std::string TXLSWorkbook::GetUniqueSheetName() const {
  int base = Manager->Worksheets->Count();
  for (int i = 0; i <= 1000; ++i) {
    std::string candidate = SheetPrefix + std::to_string(i + base);
    // Both lists are searched: during Add and Insert the model holds a sheet that has no sheet
    // object yet.
    if (!Find(candidate) && Manager->Worksheets->Find(candidate) < 0) return candidate;
  }
  throw Exception("Can not create unique worksheet name");
}

void TXLSWorkbook::Clear() {
  sheets_.Clear();
  if (Options) Options->Clear();
  FormulasCompiled = false;
  XLSContainer.reset();
  if (CmdFormat) CmdFormat->Reset();
}

void TXLSWorkbook::AfterRead() {
  FormulasCompiled = false;
  sheets_.Clear();
  TXlDataWorksheets& model = *Manager->Worksheets;
  for (int i = 0; i < model.Count(); ++i) sheets_.Add(std::make_unique<TXLSWorksheet>(i, model[i], Manager, this));
  // A second pass, so that every sheet object exists before the first drawing is built.
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->GetDrawing()->BuildFromDocument();
  Names = Manager->Workbook->DefinedNames.get();
  // A file's dimension record may be missing or wrong; appends go after the cells that really exist.
  CalcDimensions();
}

void TXLSWorkbook::CalcDimensions() {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->CalcDimensions();
}

void TXLSWorkbook::BeforeWrite() { CalcDimensions(); }

void TXLSWorkbook::CompileFormulas() {
  Manager->BeginProgress(xptCompileFormulas, GetCount());
  CalcDimensions();
  for (int i = 0; i < GetCount(); ++i) {
    Manager->WorkProgress(i + 1);
    GetItems(i)->CompileFormulas();
  }
  Manager->EndProgress();
  // Insert, Delete and Replace skip the compilation from now on; Clear and AfterRead reset the
  // flag.
  FormulasCompiled = true;
}

// Call it with the sheet list already changed, since it passes the current count on; delta is
// negative for deleted sheets.
void TXLSWorkbook::MoveSheetPositions(int index, int delta) {
  if (!Manager || !Manager->Workbook) return;
  Manager->Workbook->DefinedNames->MoveSheets(index, delta);
  Manager->Workbook->BookViews.MoveSheets(index, delta, GetCount());
}

// Without a formula handler the references stay as they are.
void TXLSWorkbook::AdjustSheetRefs(int index, int delta) {
  if (FormulaHandler) FormulaHandler->AdjustSheetRefs(index, delta);
}

}  // namespace lds
