// Format parts of the text destinations: binding, presets from the registry, the checks of Next and
// the SQL page's modes and update keys.
#include "engine/ui/UTextExportPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/SysUtils.h"
#include "core/URegistry.h"
#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"

namespace lds {
namespace {

// Moves the settings of each text format between its page and its options, and remembers the text
// page's last delimiter and quote in the registry under this key. For each format a package binds
// controls by object name, a view turns them into plain values and checks them, and a controller
// copies between view and options. The package must be bound before CreateView, since the view's
// constructor already uses the controls. SetModel supplies Options, ModelToView loads the page,
// and ViewToModel writes back, doing nothing until view and options both exist. SourceChanged
// carries defaults over from a newly chosen source.
const char* const kUserKey = "Software\\Korvell\\Lodestrand";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Selects the entry equal to the text; false (selection unchanged) when there is none.
bool SelectEntry(QComboBox* box, const std::string& text) {
  // The match is case-sensitive: "insert" does not find "Insert".
  int i = box->findText(Q(text), Qt::MatchExactly);
  if (i < 0) return false;
  // Selecting by code does not emit activated, so handlers connected to that signal do not run. A
  // setter that depends on them has to call them itself, as SetMode calls ModeChanged.
  box->setCurrentIndex(i);
  return true;
}

// Empty means that nothing is chosen, which the Validate methods test for.
std::string Selected(const QComboBox* box) { return box->currentIndex() < 0 ? "" : box->currentText().toStdString(); }

// Returns false in every case, so a check can report and fail in one statement. A hidden control
// gets no focus, and without a control the message has no parent window.
bool Refuse(QWidget* control, const std::string& text) {
  DialogService().ShowMessage(control ? control->window() : nullptr, text);
  if (control && control->isVisible()) control->setFocus();
  return false;
}

// An empty result leaves the page's own preset in place.
std::string ReadUserValue(const char* name) {
  try {
    return ReadRegString(kUserKey, name);
  } catch (const std::exception&) {
    return {};  // a value of another type offers no preset
  }
}

template <class View, class Package>
View* MakeView(TDataConvertController& c, const char* packageClass) {
  auto* package = CastPackage<Package>(c.UIPackage, packageClass);
  // The new view is complete before the assignment destroys the old one. A text view that is
  // replaced therefore writes its registry values after its successor has read them.
  c.View = std::make_unique<View>(*package);
  // The controller owns the view; the returned pointer is borrowed and ends with it.
  return static_cast<View*>(c.View.get());
}

}  // namespace

// ---- delimited text

void TTxtExportUIPackage::Bind(QWidget* form) {
  cbbDelimiter = FindControl<QComboBox>(form, "cbbDelimiter");
  cbbQuote = FindControl<QComboBox>(form, "cbbQuote");
  // A form may lack the optional controls. Their pointers are then null and each use below tests
  // for that.
  chkQuotedNumber = FindOptionalControl<QCheckBox>(form, "chkQuotedNumber");
  chkHeader = FindControl<QCheckBox>(form, "chkHeader");
  chkAppendTrailing = FindOptionalControl<QCheckBox>(form, "chkAppendTrailing");
  chkReplaceCRLF = FindControl<QCheckBox>(form, "chkReplaceCRLF");
  btnDelimiterCustom = FindControl<QPushButton>(form, "btnDelimiterCustom");
  btnQuoteCustom = FindControl<QPushButton>(form, "btnQuoteCustom");
  btnBlobFieldSetting = FindOptionalControl<QPushButton>(form, "btnBlobFieldSetting");
}

TTxtExportView::TTxtExportView(TTxtExportUIPackage& package) : Package(package) {
  if (auto* blob = Package.btnBlobFieldSetting)
    QObject::connect(blob, &QPushButton::clicked, blob, [this, blob] { GuardSlot([&] { DoChange(blob); }); });
  QObject::connect(Package.btnDelimiterCustom, &QPushButton::clicked, Package.btnDelimiterCustom,
                   [this] { GuardSlot([this] { CustomDelimiter(); }); });
  QObject::connect(Package.btnQuoteCustom, &QPushButton::clicked, Package.btnQuoteCustom,
                   [this] { GuardSlot([this] { CustomQuote(); }); });
  // The kind must be settled before the registry is read, because it picks the value names, and it
  // must come from the form's preset, which a saved value may replace. A CSV page with a saved ";"
  // starts with ",", becomes "csv", reads CsvDelimiter and then shows ";". A delimiter that is
  // none of the three leaves FileKind at its initial value.
  std::string delimiter = GetDelimiter();
  if (delimiter == "|") {
    FileKind = "txt";
  } else if (delimiter == ",") {
    FileKind = "csv";
  } else if (delimiter == "TAB") {
    FileKind = "tsv";
  }
  // Saved choices replace the form's presets, and a later ModelToView replaces both with the
  // values of the options.
  if (std::string saved = ReadUserValue(DelimiterValueName()); !saved.empty()) SetDelimiter(saved);
  if (std::string saved = ReadUserValue(QuoteValueName()); !saved.empty()) SetQuote(saved);
}

// The constructor reads and the destructor writes under this name, so FileKind must stay the same
// in between, or one kind's delimiter would be stored as another's.
const char* TTxtExportView::DelimiterValueName() const {
  // As the quote: a CSV page's comma is no choice for a TXT page.
  if (FileKind == "csv") return "CsvDelimiter";
  if (FileKind == "tsv") return "TsvDelimiter";
  // Serves TXT pages and those whose kind was not recognised.
  return "Delimiter";
}

const char* TTxtExportView::QuoteValueName() const {
  // Each kind of page remembers its own quote: a CSV file's readers need another than a TXT file's.
  if (FileKind == "csv") return "CsvQuotedBy";
  if (FileKind == "tsv") return "TsvQuotedBy";
  return "QuotedBy";
}

// The last choices are read from the combo boxes here, so the form's controls must still exist
// when the view is destroyed.
TTxtExportView::~TTxtExportView() {
  try {
    // An empty box is not written, so the choice remembered earlier survives. If this write
    // throws, the quote below is not written either.
    if (std::string d = GetDelimiter(); !d.empty()) WriteRegString(kUserKey, DelimiterValueName(), d);
    if (std::string q = GetQuote(); !q.empty()) WriteRegString(kUserKey, QuoteValueName(), q);
  } catch (const std::exception&) {
    // Remembering the last choice is a convenience; closing the wizard must not fail on it.
  }
}

// Gives the text of the box as it stands, so a tab comes back as the word "TAB".
std::string TTxtExportView::GetDelimiter() const { return Package.cbbDelimiter->currentText().toStdString(); }
void TTxtExportView::SetDelimiter(const std::string& text) { Package.cbbDelimiter->setCurrentText(Q(text)); }
std::string TTxtExportView::GetQuote() const { return Package.cbbQuote->currentText().toStdString(); }
void TTxtExportView::SetQuote(const std::string& text) { Package.cbbQuote->setCurrentText(Q(text)); }
bool TTxtExportView::GetHeader() const { return Package.chkHeader->isChecked(); }
void TTxtExportView::SetHeader(bool on) { Package.chkHeader->setChecked(on); }
bool TTxtExportView::GetReplaceCRLF() const { return Package.chkReplaceCRLF->isChecked(); }
void TTxtExportView::SetReplaceCRLF(bool on) { Package.chkReplaceCRLF->setChecked(on); }
// Without the check box numbers count as quoted, and ViewToModel writes that into the options.
bool TTxtExportView::GetQuotedNumber() const {
  return Package.chkQuotedNumber ? Package.chkQuotedNumber->isChecked() : true;
}
void TTxtExportView::SetQuotedNumber(bool on) {
  if (Package.chkQuotedNumber) Package.chkQuotedNumber->setChecked(on);
}
// Without the check box there is no trailing delimiter, the opposite default to that of quoted
// numbers.
bool TTxtExportView::GetTrailing() const {
  return Package.chkAppendTrailing ? Package.chkAppendTrailing->isChecked() : false;
}
void TTxtExportView::SetTrailing(bool on) {
  if (Package.chkAppendTrailing) Package.chkAppendTrailing->setChecked(on);
}

namespace {
void AskCustomEntry(QComboBox* box, const char* caption, const char* prompt) {
  std::string text;
  // Cancelling leaves the list and the selection as they were.
  if (!DialogService().InputBox(box->window(), caption, prompt, text)) return;
  QString t = Q(text);
  // Text already in the list is selected, not added again: entering ";" twice gives one entry.
  if (box->findText(t, Qt::MatchExactly) < 0) box->addItem(t);
  // Looked up anew, so the index is right both for an entry found and for one just appended.
  box->setCurrentIndex(box->findText(t, Qt::MatchExactly));
}
}  // namespace

void TTxtExportView::CustomDelimiter() { AskCustomEntry(Package.cbbDelimiter, "Custom Delimiter", "Delimiter"); }
void TTxtExportView::CustomQuote() { AskCustomEntry(Package.cbbQuote, "Custom Quote", "Quote"); }

void TTxtExportController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  // The cast checks that the model is of the text options class. A null model clears the pointer,
  // after which ViewToModel does nothing.
  Options = model ? &CheckedCast<TTxtExportOptions>(*model, "TTxtExportOptions") : nullptr;
}

void TTxtExportController::CreateView() { MakeView<TTxtExportView, TTxtExportUIPackage>(*this, "TTxtExportUIPackage"); }

// Replaces whatever the view took from the registry when it was built.
void TTxtExportController::ModelToView() {
  ModelToViewQuietly([this] {
    auto* v = TxtView();
    v->SetDelimiter(Options->Delimiter);
    v->SetQuote(Options->QuotedBy);
    v->SetHeader(Options->Header);
    v->SetReplaceCRLF(Options->ReplaceCRLF);
    v->SetQuotedNumber(Options->QuotedNumber);
    v->SetTrailing(Options->Trailing);
  });
}

void TTxtExportController::ViewToModel() {
  if (!View || !Options) return;
  auto* v = TxtView();
  Options->Delimiter = v->GetDelimiter();
  Options->QuotedBy = v->GetQuote();
  Options->Header = v->GetHeader();
  Options->ReplaceCRLF = v->GetReplaceCRLF();
  Options->QuotedNumber = v->GetQuotedNumber();
  Options->Trailing = v->GetTrailing();
  // The file type follows the kind found when the view was built, not the present delimiter.
  // Choosing "," on a TXT page still stores "txt".
  Options->FileType = v->FileKind;
}

// Presets the header box from the source and leaves the other settings alone. The options receive
// the value with the next ViewToModel.
void TTxtExportController::SourceChanged(TSourceOptions* options) {
  if (!options || !View) return;
  ModelToViewQuietly([&] { TxtView()->SetHeader(options->HasHeader()); });
}

// ---- XML

void TXmlExportUIPackage::Bind(QWidget* form) {
  cbbFieldNodeType = FindControl<QComboBox>(form, "cbbFieldNodeType");
  edtRootName = FindOptionalControl<QLineEdit>(form, "edtRootName");
  edtRecordName = FindOptionalControl<QLineEdit>(form, "edtRecordName");
}

TXmlExportView::TXmlExportView(TXmlExportUIPackage& package) : Package(package) {
  // activated is emitted for a user's choice alone, while textChanged of the edits below is also
  // emitted when code sets their text.
  ConnectChange(Package.cbbFieldNodeType, &QComboBox::activated, "OnChange");
  if (Package.edtRootName) ConnectChange(Package.edtRootName, &QLineEdit::textChanged, "OnChange");
  if (Package.edtRecordName) ConnectChange(Package.edtRecordName, &QLineEdit::textChanged, "OnChange");
}

std::string TXmlExportView::GetNodeType() const { return Selected(Package.cbbFieldNodeType); }

// A text that matches no entry keeps the old selection and tells the user. The case counts here
// too: "attribute" is not "Attribute".
void TXmlExportView::SetNodeType(const std::string& text) {
  if (!SelectEntry(Package.cbbFieldNodeType, text))
    DialogService().ShowMessage(Package.cbbFieldNodeType->window(), "Can not set Node Type to \"" + text + "\".");
}

// On a form without the edit the name lives in the view's own field, so a loaded value still comes
// back unchanged through ViewToModel. The record name works the same way.
std::string TXmlExportView::GetRootName() const {
  return Package.edtRootName ? Package.edtRootName->text().toStdString() : RootName;
}
void TXmlExportView::SetRootName(const std::string& text) {
  if (Package.edtRootName)
    Package.edtRootName->setText(Q(text));
  else
    RootName = text;
}
std::string TXmlExportView::GetRecordName() const {
  return Package.edtRecordName ? Package.edtRecordName->text().toStdString() : RecordName;
}
void TXmlExportView::SetRecordName(const std::string& text) {
  if (Package.edtRecordName)
    Package.edtRecordName->setText(Q(text));
  else
    RecordName = text;
}

// Names are checked only where the form has an edit for them. One made of spaces is refused, but
// trimming serves the test alone: the options get the text as typed.
bool TXmlExportView::Validate() {
  if (GetNodeType().empty()) return Refuse(Package.cbbFieldNodeType, "Choose a node type.");
  if (Package.edtRootName && Trim(GetRootName()).empty()) return Refuse(Package.edtRootName, "Type a root name.");
  if (Package.edtRecordName && Trim(GetRecordName()).empty())
    return Refuse(Package.edtRecordName, "Type a record name.");
  return true;
}

void TXmlExportController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TXmlExportOptions>(*model, "TXmlExportOptions") : nullptr;
}

void TXmlExportController::CreateView() { MakeView<TXmlExportView, TXmlExportUIPackage>(*this, "TXmlExportUIPackage"); }

void TXmlExportController::ModelToView() {
  ModelToViewQuietly([this] {
    XmlView()->SetNodeType(Options->FieldNodeType);
    XmlView()->SetRootName(Options->RootName);
    XmlView()->SetRecordName(Options->RecordName);
  });
}

void TXmlExportController::ViewToModel() {
  if (!View || !Options) return;
  Options->FieldNodeType = XmlView()->GetNodeType();
  Options->RootName = XmlView()->GetRootName();
  Options->RecordName = XmlView()->GetRecordName();
}

void TXmlExportController::SourceChanged(TSourceOptions* options) {
  if (!options || !Options || !View) return;
  // The item name goes to the options first, and the view is then filled from their root and
  // record names, so that page and options agree. The node type stays as chosen.
  Options->SetItemName(options->ItemName);
  ModelToViewQuietly([this] {
    XmlView()->SetRootName(Options->RootName);
    XmlView()->SetRecordName(Options->RecordName);
  });
}

// ---- JSON

void TJsonExportUIPackage::Bind(QWidget* form) {
  cbbJsonFormat = FindControl<QComboBox>(form, "cbbJsonFormat");
  edtArrayName = FindControl<QLineEdit>(form, "edtArrayName");
}

TJsonExportView::TJsonExportView(TJsonExportUIPackage& package) : Package(package) {
  QObject::connect(Package.cbbJsonFormat, &QComboBox::activated, Package.cbbJsonFormat, [this] {
    GuardSlot([this] {
      // The array name edit is shown or hidden before the change is announced, so listeners find
      // the page in its new state.
      FormatChanged();
      DoChange(Package.cbbJsonFormat);
    });
  });
  // The connection above is made by hand to run FormatChanged first, so the event has to be
  // registered separately.
  RegisterEvent(Package.cbbJsonFormat, "OnChange");
  ConnectChange(Package.edtArrayName, &QLineEdit::textChanged, "OnChange");
}

std::string TJsonExportView::GetFormat() const { return Selected(Package.cbbJsonFormat); }
// An unknown format leaves the selection as it was, without the message that an unknown node type
// brings.
void TJsonExportView::SetFormat(const std::string& text) { SelectEntry(Package.cbbJsonFormat, text); }
std::string TJsonExportView::GetArrayName() const { return Package.edtArrayName->text().toStdString(); }
void TJsonExportView::SetArrayName(const std::string& text) { Package.edtArrayName->setText(Q(text)); }

void TJsonExportView::FormatChanged() {
  // The enabled state is the form's own switch: the folder form disables the edit, and it then
  // stays hidden for every format. On the file form "Array With Name" shows it and "One By One"
  // hides it.
  Package.edtArrayName->setVisible(Package.edtArrayName->isEnabled() && GetFormat() == "Array With Name");
}

// The format is the one thing required; an empty array name passes.
bool TJsonExportView::Validate() {
  if (GetFormat().empty()) return Refuse(Package.cbbJsonFormat, "Choose a JSON format.");
  return true;
}

void TJsonExportController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TJsonExportOptions>(*model, "TJsonExportOptions") : nullptr;
}

void TJsonExportController::CreateView() {
  MakeView<TJsonExportView, TJsonExportUIPackage>(*this, "TJsonExportUIPackage");
}

void TJsonExportController::ModelToView() {
  ModelToViewQuietly([this] {
    JsonView()->SetFormat(Options->JsonFormat);
    JsonView()->SetArrayName(Options->ArrayName);
  });
}

void TJsonExportController::ViewToModel() {
  if (!View || !Options) return;
  Options->JsonFormat = JsonView()->GetFormat();
  Options->ArrayName = JsonView()->GetArrayName();
}

// Touches the view alone, so the options hold the old array name until the next ViewToModel.
void TJsonExportController::SourceChanged(TSourceOptions* options) {
  if (options && View) JsonView()->SetArrayName(options->ItemName);
}

// ---- SQL

void TSqlExportUIPackage::Bind(QWidget* form) {
  // The type box is the one control bound without the optional lookup. On a form that lacks the
  // others, the view keeps table name, mode and update key in its own fields.
  cbbDBType = FindControl<QComboBox>(form, "cbbDBType");
  edtTable = FindOptionalControl<QLineEdit>(form, "edtTable");
  edtSchema = FindOptionalControl<QLineEdit>(form, "edtSchema");
  cbbMode = FindOptionalControl<QComboBox>(form, "cbbMode");
  lblUpdateKey = FindOptionalControl<QLabel>(form, "lblUpdateKey");
  edtUpdateKey = FindOptionalControl<QLineEdit>(form, "edtUpdateKey");
  cbbUpdateKey = FindOptionalControl<QComboBox>(form, "cbbUpdateKey");
  // The grid belongs to the field map; this part reads destination names and ticks from it.
  grdFields = FindOptionalControl<QTableWidget>(form, "grdFields");
}

TSqlExportView::TSqlExportView(TSqlExportUIPackage& package) : Package(package) {
  QObject::connect(Package.cbbDBType, &QComboBox::activated, Package.cbbDBType,
                   [this] { GuardSlot([this] { DBTypeChanged(); }); });
  // Without a mode box the mode is plain text held by the view, starting as "insert".
  if (Package.cbbMode)
    QObject::connect(Package.cbbMode, &QComboBox::activated, Package.cbbMode,
                     [this] { GuardSlot([this] { ModeChanged(); }); });
  else
    Mode = "insert";
  // The key controls start hidden and appear when ModeChanged meets a mode that needs a key.
  for (QWidget* w : {static_cast<QWidget*>(Package.lblUpdateKey), static_cast<QWidget*>(Package.edtUpdateKey),
                     static_cast<QWidget*>(Package.cbbUpdateKey)})
    if (w) w->hide();
  // Read once, so the property must be set on the grid before the view is built. When it is true
  // the key is picked from a list of the destination columns; when it is false or missing the key
  // is typed.
  UseKeyList = Package.grdFields && Package.grdFields->property("DestColumnReadOnly").toBool();
}

std::string TSqlExportView::GetDBType() const { return Selected(Package.cbbDBType); }

void TSqlExportView::SetDBType(const std::string& text) {
  SelectEntry(Package.cbbDBType, text);
  // Called directly, because selecting a type by code does not run DBTypeChanged.
  AdjustModes();
}

std::string TSqlExportView::GetTableName() const {
  return Package.edtTable ? Package.edtTable->text().toStdString() : TableName;
}

void TSqlExportView::SetTableName(const std::string& text) {
  if (!Package.edtTable) {
    TableName = text;
    return;
  }
  Package.edtTable->setText(Q(text));
  // FillKeyList fills an empty list only, so the keys of the former table have to go before those
  // of the new one can be listed.
  if (UseKeyList && Package.cbbUpdateKey) Package.cbbUpdateKey->clear();
  // A new table starts again as Insert. A caller that wants another mode must set it after the
  // table name.
  SetMode("Insert");
}

std::string TSqlExportView::GetMode() const { return Package.cbbMode ? Selected(Package.cbbMode) : Mode; }

void TSqlExportView::SetMode(const std::string& text) {
  if (!Package.cbbMode) {
    Mode = text;
    return;
  }
  SelectEntry(Package.cbbMode, text);
  // Brings the key controls into line with a mode that was set by code.
  ModeChanged();
}

// The key has three possible homes: the view's field when the form has no key label, the list when
// UseKeyList is set, and the edit otherwise. SetUpdateKey chooses in the same way.
std::string TSqlExportView::GetUpdateKey() const {
  if (!Package.lblUpdateKey) return UpdateKey;
  if (UseKeyList) return Package.cbbUpdateKey ? Package.cbbUpdateKey->currentText().toStdString() : "";
  return Package.edtUpdateKey ? Package.edtUpdateKey->text().toStdString() : "";
}

void TSqlExportView::SetUpdateKey(const std::string& text) {
  if (!Package.lblUpdateKey) {
    UpdateKey = text;
  } else if (UseKeyList) {
    // Selects a key that is already listed and ignores any other. ModeChanged fills the list, so
    // the mode has to be set first.
    if (Package.cbbUpdateKey) SelectEntry(Package.cbbUpdateKey, text);
  } else if (Package.edtUpdateKey) {
    Package.edtUpdateKey->setText(Q(text));
  }
}

bool TSqlExportView::HasSchema() const { return Package.edtSchema != nullptr; }

std::string TSqlExportView::GetSchema() const { return HasSchema() ? Package.edtSchema->text().toStdString() : ""; }

void TSqlExportView::SetSchema(const std::string& text) {
  if (HasSchema()) Package.edtSchema->setText(Q(text));
}

void TSqlExportView::DBTypeChanged() {
  AdjustModes();
  DoChange(Package.cbbDBType);
}

// For Access and DBF the list is reduced to Insert and Update. Any other type, and also no type at
// all, gets Upsert back at the end, but not a second time when it is still there.
void TSqlExportView::AdjustModes() {
  QComboBox* modes = Package.cbbMode;
  if (!modes) return;
  std::string type = LowerCase(GetDBType());
  int upsert = modes->findText("Upsert", Qt::MatchExactly);
  if (type == "access" || type == "dbf") {
    if (upsert >= 0) modes->removeItem(upsert);
    for (QWidget* w : {static_cast<QWidget*>(Package.lblUpdateKey), static_cast<QWidget*>(Package.edtUpdateKey),
                       static_cast<QWidget*>(Package.cbbUpdateKey)})
      if (w) w->hide();
  } else if (upsert < 0) {
    modes->addItem("Upsert");
  }
}

// Shows the key controls that fit the mode. "Update" shows the label with either the list or the
// edit, depending on UseKeyList; "Insert" hides all three.
void TSqlExportView::ModeChanged() {
  std::string mode = LowerCase(GetMode());
  bool keyed = mode == "update" || mode == "upsert";
  if (Package.lblUpdateKey) Package.lblUpdateKey->setVisible(keyed);
  if (keyed && UseKeyList) {
    FillKeyList();
    if (Package.cbbUpdateKey) Package.cbbUpdateKey->show();
    if (Package.edtUpdateKey) Package.edtUpdateKey->hide();
  } else {
    if (Package.cbbUpdateKey) Package.cbbUpdateKey->hide();
    if (Package.edtUpdateKey) Package.edtUpdateKey->setVisible(keyed);
  }
}

void TSqlExportView::FillKeyList() {
  QComboBox* keys = Package.cbbUpdateKey;
  QTableWidget* grid = Package.grdFields;
  // A list that already has entries is kept, so switching between Update and Upsert does not lose
  // the chosen key.
  if (!keys || !grid || keys->count() > 0) return;
  // Column 2 holds the destination names. Rows that are not ticked are listed as well, and a row
  // without a cell there is skipped.
  for (int r = 0; r < grid->rowCount(); ++r)
    if (auto* item = grid->item(r, 2)) keys->addItem(item->text());
}

// Stops at the first failed check, so the user sees one message at a time. The key is examined
// last, and only for Update and Upsert.
bool TSqlExportView::Validate() {
  if (GetDBType().empty()) return Refuse(Package.cbbDBType, "Choose a DB type.");
  if (Package.edtTable && Trim(GetTableName()).empty()) return Refuse(Package.edtTable, "Type a table name.");
  // A form without a mode box has no update key to check.
  if (!Package.cbbMode) return true;
  std::string mode = GetMode();
  if (mode != "Update" && mode != "Upsert") return true;
  if (UseKeyList) {
    // A key from the list needs no comparison with the grid, since the list was filled from it.
    if (GetUpdateKey().empty()) return Refuse(Package.cbbUpdateKey, "Choose an update key.");
    return true;
  }
  std::string key = GetUpdateKey();
  if (key.empty()) return Refuse(Package.edtUpdateKey, "Type an update key.");
  // Until the field map fills the grid there are no columns to compare with; the run checks the key.
  QTableWidget* grid = Package.grdFields;
  if (!grid || grid->rowCount() == 0) return true;
  for (int r = 0; r < grid->rowCount(); ++r) {
    auto* include = grid->item(r, 0);
    auto* dest = grid->item(r, 2);
    // Only a ticked row counts, and the names must agree exactly: the key "Id" passes with a
    // ticked row named "Id", but not with "ID" or with that row unticked.
    if (include && dest && include->checkState() == Qt::Checked && dest->text().toStdString() == key) return true;
  }
  return Refuse(Package.edtUpdateKey, "The update key must be one of the selected destination columns.");
}

void TSqlExportController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TSqlExportOptions>(*model, "TSqlExportOptions") : nullptr;
}

void TSqlExportController::CreateView() { MakeView<TSqlExportView, TSqlExportUIPackage>(*this, "TSqlExportUIPackage"); }

void TSqlExportController::ModelToView() {
  ModelToViewQuietly([this] {
    auto* v = SqlView();
    // The order matters. The type decides whether Upsert is in the list, the table name sets the
    // mode back to Insert and may clear the key list, and the mode fills that list again. A saved
    // Upsert with its key is therefore restored only when type, table, mode and key are set in
    // this sequence.
    v->SetDBType(Options->DestDBType);
    v->SetTableName(Options->DestTable);
    v->SetSchema(Options->DestSchema);
    v->SetMode(Options->DestMode);
    v->SetUpdateKey(Options->DestUpdateKey);
  });
}

void TSqlExportController::ViewToModel() {
  if (!View || !Options) return;
  auto* v = SqlView();
  Options->SetDBType(v->GetDBType());
  Options->DestTable = v->GetTableName();
  // GetSchema gives an empty text when the form has no schema edit, so without this test a loaded
  // schema would be wiped out.
  if (v->HasSchema()) Options->DestSchema = v->GetSchema();
  Options->DestMode = v->GetMode();
  Options->DestUpdateKey = v->GetUpdateKey();
}

void TSqlExportController::SourceChanged(TSourceOptions* options) {
  if (!options || !View) return;
  // The source's item name becomes the table name, and where the page has a mode box this also
  // puts the mode back to Insert.
  SqlView()->SetTableName(options->ItemName);
  // Stored at once, without waiting for ViewToModel as the text and JSON pages do.
  if (Options) Options->DestTable = options->ItemName;
}

// Registers packages and controllers, which are created by class name. The views are left out
// because each CreateView makes its own.
void RegisterTextExportPageClasses() {
  TRttiUtil::RegisterClassType<TTxtExportUIPackage>();
  TRttiUtil::RegisterClassType<TTxtExportController>();
  TRttiUtil::RegisterClassType<TXmlExportUIPackage>();
  TRttiUtil::RegisterClassType<TXmlExportController>();
  TRttiUtil::RegisterClassType<TJsonExportUIPackage>();
  TRttiUtil::RegisterClassType<TJsonExportController>();
  TRttiUtil::RegisterClassType<THtmlExportUIPackage>();
  TRttiUtil::RegisterClassType<THtmlExportController>();
  TRttiUtil::RegisterClassType<TSqlExportUIPackage>();
  TRttiUtil::RegisterClassType<TSqlExportController>();
}

}  // namespace lds
