/*
 * Runs the life of one workbook model: CreateData builds the parts, Clear empties them, and
 * AfterRead and BeforeWrite prepare them around a file operation. Some parts hold plain pointers
 * to others, so the order of creation and destruction matters. CreateData must run before Clear,
 * AfterRead, BeforeWrite or FindTable, which use the parts without a null test. Progress and cell
 * calls turn state kept in the manager into callbacks, and a handler that is not set is skipped.
 * Direct reads and writes share the single EventCell, whose position lasts from call to call.
 */
#include "workbook/XlManager.h"

#include <chrono>
#include <langinfo.h>
#include <locale.h>

#include "package/xbPUtils.h"

namespace lds {

// ---- event cell

void TXLSEventCell::Reset() {
  // One column before the area, because DoWriteCell steps the column before it raises the event.
  Col = Area.Col1 - 1;
  Row = Area.Row1;
  LastWrittenCol = LastWrittenRow = -1;
  Clear();
}

void TXLSEventCell::Clear() {
  // Position and old values stay; only the kind tells which value field counts.
  Kind = xctNone;
  FormulaText.clear();
  IsFormula = false;
  Style = 0;
}

void TXLSEventCell::SetAsBoolean(bool v) {
  BoolValue = v;
  // The formula flag is read here, so SetFormula must come before the value setter; a later
  // SetFormula leaves the kind a plain one.
  Kind = IsFormula ? xctBooleanFormula : xctBoolean;
}

void TXLSEventCell::SetAsError(TXlCellError v) {
  ErrorValue = v;
  Kind = IsFormula ? xctErrorFormula : xctError;
}

void TXLSEventCell::SetAsFloat(double v) {
  NumberValue = v;
  Kind = IsFormula ? xctFloatFormula : xctFloat;
}

void TXLSEventCell::SetAsString(const std::string& v) {
  StringValue = v;
  Kind = IsFormula ? xctStringFormula : xctString;
}

void TXLSEventCell::SetFormula(const std::string& text) {
  FormulaText = text;
  IsFormula = true;
}

bool TXLSEventCell::SetCellRef(const std::string& ref) {
  int32_t c, r;
  if (!RefStrToColRow(ref, c, r)) return false;
  Col = c, Row = r;
  return true;
}

// ---- document properties

TDateTime TXlDocProps::GetCreated() const {
  TXbDOMNode* n = core_->Root().Find("cp:coreProperties/dcterms:created");
  // 0 stands for no date, and BeforeWrite relies on it to stamp a new one.
  return n ? XmlStrToDateTime(n->Text) : 0.0;
}

void TXlDocProps::SetNode(const char* path, TDateTime value) {
  // Only an existing node is changed; a missing one is not created, so the date is then dropped.
  if (TXbDOMNode* n = core_->Root().Find(path)) n->Text = XmlDateTimeToStr(value);
}

void TXlDocProps::SetCreated(TDateTime value) { SetNode("cp:coreProperties/dcterms:created", value); }
void TXlDocProps::SetModified(TDateTime value) { SetNode("cp:coreProperties/dcterms:modified", value); }

// ---- model owner

TXlManager::TXlManager(TXLSClassFactory* classFactory, TXLSErrorManager* errors)
    : Errors(errors), ClassFactory(classFactory) {
  GetDefaultPaperSize();
  const TFormatSettings& fs = FormatSettings();
  // A decimal comma rules out the comma as column separator, so the backslash takes its place.
  ArrayColSeparator = fs.DecimalSeparator == ',' ? '\\' : ',';
  ListSeparator = fs.ListSeparator;
}

TXlManager::~TXlManager() {
  // Worksheets were given plain pointers to SST and StyleSheet, and SST one to StyleSheet, so
  // users go before what they use.
  XLinks.reset();
  Worksheets.reset();
  Workbook.reset();
  SST.reset();
  StyleSheet.reset();
  FileData.reset();
  Graphics.reset();
  DocProps.reset();
}

void TXlManager::CreateData() {
  FileData = std::make_unique<TXlFileData>();
  FileData->OnWarning = [this](const std::string& w) {
    // Errors is looked up when the warning arrives, not when the callback is set.
    if (Errors) Errors->Warning(w, 2001);
  };
  StyleSheet = std::make_unique<TXlDataStyleSheet>(Errors);
  SST = std::make_unique<TXlDataSST>(StyleSheet.get(), Errors);
  Workbook = std::make_unique<TXlDataWorkbook>(ClassFactory);
  Worksheets = std::make_unique<TXlDataWorksheets>(ClassFactory, StyleSheet.get(), SST.get(), Errors);
  XLinks = std::make_unique<TXlDataXLinks>();
  Graphics = std::make_unique<TXlGraphicManager>(Errors);
  // Points into FileData, so FileData must exist by now and must not be replaced while DocProps is
  // in use.
  DocProps = std::make_unique<TXlDocProps>(&FileData->CoreProperties());
}

void TXlManager::Clear() {
  XLinks->Clear();
  Worksheets->Clear();
  Workbook->Clear();
  SST->Clear();
  StyleSheet->Clear();
  FileData->Clear();
  Graphics->Clear();
  InternalNames = nullptr;
}

void TXlManager::AfterRead() {
  Reading = false;
  StyleSheet->UpdateIndexColors();
  SST->RebuildHash();
  // Called last, so the handler finds Reading off and the index colours and string hash already
  // updated.
  if (OnAfterRead) OnAfterRead(*this);
}

void TXlManager::BeforeWrite() {
  StyleSheet->BeforeWrite();
  Graphics->PrepareWrite();
  if (DocProps->Update) {
    TDateTime now = NowUTC();
    TDateTime created = DocProps->GetCreated();
    int y = 0, m = 0, d = 0;
    if (created != 0) DecodeDate(created, y, m, d);
    // A creation date in 2000 or earlier counts as unset: 1999 is replaced by now, while 2001 is
    // kept.
    if (created == 0 || y <= 2000) DocProps->SetCreated(now);
    DocProps->SetModified(now);
  }
}

void TXlManager::SetVersion(TExcelVersion version) {
  // The shared strings hold plain text for both formats (the XML layer escapes), so only the version is kept.
  Version = version;
}

void TXlManager::BeginProgress(TXLSProgressType type, int32_t maximum) {
  ProgressType = type;
  ProgressMax = maximum;
  if (OnProgress) OnProgress(type, xpsBegin, 0);
}

void TXlManager::WorkProgress(int32_t position) {
  // A maximum of 0 sends no work events, which also avoids the division; position 50 of 200
  // reports 0.25.
  if (OnProgress && ProgressMax > 0) OnProgress(ProgressType, xpsWork, double(position) / ProgressMax);
}

void TXlManager::EndProgress() {
  if (OnProgress) OnProgress(ProgressType, xpsEnd, 1.0);
}

void TXlManager::DoReadCell() {
  if (OnReadCell) OnReadCell(EventCell);
}

void TXlManager::DoWriteCell(bool rowStart) {
  if (!OnWriteCell) return;
  TXLSEventCell& c = EventCell;
  // Worked out anew on each call, since the end of the previous row switched it off.
  c.InArea = c.Row <= c.Area.Row2;
  if (!c.MoreCells()) return;
  if (c.Col < c.Area.Col2) {
    if (c.Row < 0) c.Row = c.Area.Row1;
    // Only readies the cell for the row; the first column comes with the next call.
    if (rowStart) return;
    ++c.Col;
    OnWriteCell(c);
  } else {
    // The row is used up: no event is raised, and InArea off tells the caller so. With columns 0
    // to 2, three calls raise events and the fourth moves to column -1 of the next row.
    c.Col = c.Area.Col1 - 1;
    ++c.Row;
    c.InArea = false;
  }
}

bool TXlManager::CheckDirectWritePos() {
  TXLSEventCell& c = EventCell;
  bool ok = c.Col > c.LastWrittenCol || c.Row > c.LastWrittenRow;
  c.InArea = ok;
  if (ok) c.LastWrittenCol = c.Col, c.LastWrittenRow = c.Row;
  return ok;
}

int TXlManager::FindTable(const std::string& name, TXlTables*& tables, int& sheetIndex) const {
  for (int s = 0; s < Worksheets->Count(); ++s) {
    TXlTables& list = Worksheets->GetItems(s)->Tables;
    for (int t = 0; t < list.Count(); ++t) {
      TXbDOMNode* table = list[t]->Root().Find("table");
      // Entries without a table root are passed over, and the search stops at the first match in
      // sheet order.
      if (table && SameText(table->Attributes.GetValue("name"), name)) {
        tables = &list;
        sheetIndex = s;
        return t;
      }
    }
  }
  tables = nullptr;
  sheetIndex = -1;
  return -1;
}

uint8_t TXlManager::PaperSizeFromMillimetres(int height, int width) {
  // Sizes must match exactly and upright: 420 by 297 gives 8, but 297 by 420 falls through to 9.
  if (height == 279 && width == 216) return 1;  // Letter
  if (height == 356 && width == 216) return 5;  // Legal
  if (height == 420 && width == 297) return 8;  // A3
  return 9;                                     // A4
}

void TXlManager::GetDefaultPaperSize() {
  // Only the paper category of the user's locale is read; the process locale is never changed.
  locale_t loc = newlocale(LC_PAPER_MASK, "", locale_t(nullptr));
  if (!loc) loc = newlocale(LC_PAPER_MASK, "C", locale_t(nullptr));
  // With no locale at all, DefaultPaperSize keeps its earlier value.
  if (!loc) return;
  // For these items glibc returns the number itself in the pointer, so it is cast and must not be
  // read as a string; the narrowing keeps just the low 32 bits.
  auto h = unsigned(uintptr_t(nl_langinfo_l(_NL_PAPER_HEIGHT, loc)));
  auto w = unsigned(uintptr_t(nl_langinfo_l(_NL_PAPER_WIDTH, loc)));
  freelocale(loc);
  DefaultPaperSize = PaperSizeFromMillimetres(int(h), int(w));
}

TDateTime NowUTC() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return UnixMsToDateTime(ms.count());
}

}  // namespace lds
