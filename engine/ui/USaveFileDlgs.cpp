// The destination forms, laid out with layouts; object names are those the page parts bind.
#include "engine/ui/USaveFileDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "core/ui/UComboEdit.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/URadioGroup.h"
#include "engine/ui/UFieldMapController.h"

namespace lds {

// Builds the pages on which a destination is set up. Each constructor names its form and then
// calls the Add helpers, whose order gives the order on screen. AddRow and AddEncodingRow fill the
// next row of the Options grid, while AddFieldMap appends to WorkArea below that grid, so a row
// added after the field map still shows above it. On the text forms SetFileType then replaces
// presets, and it has to run before the text view is built, because that view reads the delimiter
// box once to learn what kind of page it serves.
const char* const kDestEncodings[5] = {"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode", "Unicode Big Endian"};
namespace {

// TAB and WHITESPACE are stored as these words, not as characters. The text view compares with
// "TAB" to recognise a TSV page, so the spelling must stay the same in both places.
const std::vector<const char*> kDelimiters = {",", "|", "#", "TAB", "WHITESPACE"};
const std::vector<const char*> kQuotes = {"\"", "'", "None"};
const std::vector<const char*> kNodeTypes = {"Child Element", "Attribute"};
// "Array With Name" is compared letter for letter by TJsonExportView::FormatChanged, which shows
// the array name edit for that entry.
const std::vector<const char*> kJsonFormats = {"Array With Name", "Array Without Name", "MongoDB Export Format",
                                               "One By One"};
// The SQL view compares the lower-case forms of Access and DBF to take Upsert off the mode list,
// so renaming either entry here would bring Upsert back for it.
const std::vector<const char*> kDBTypes = {"Access", "DB2",        "DBF",        "MySQL",
                                           "Oracle", "PostgreSQL", "SQL Server", "SQLite"};
// TSqlExportView looks for "Update" and "Upsert" by exact text. It removes Upsert and adds it
// again at the end of the list, which is its place here.
const std::vector<const char*> kModes = {"Insert", "Update", "Upsert"};

// Why these pages have no Date Format column.
constexpr const char* kJsonDates = "No Date Format column: JSON writes a date in its one form, ISO text in UTC.";
constexpr const char* kSqlDates =
    "No Date Format column: SQL writes a date as the dialect's literal, which its database reads.";

// Values that hold the delimiter (a subdocument's JSON does) are read back right only when quoted
// the way every CSV and TSV reader expects.
void SetDoubleQuote(QWidget* form) { form->findChild<QComboBox*>("cbbQuote")->setCurrentText("\""); }

}  // namespace

TSaveDestDlg::TSaveDestDlg() {
  Options = new QGridLayout;
  // The middle column takes the spare width, so the captions on its left and the "..." buttons on
  // its right keep their own size.
  Options->setColumnStretch(1, 1);
  // Added before anything a derived constructor puts into WorkArea, which keeps the options above
  // the field map.
  WorkArea->addLayout(Options);
}

void TSaveDestDlg::AddRow(const char* caption, QWidget* control, QWidget* extra) {
  // Read once before anything is added: the first addWidget on the new row raises rowCount, and
  // the control would then land one row below its caption.
  int row = Options->rowCount();
  // Without a caption the first column stays empty, which lines check boxes up with the controls
  // above them.
  if (caption) Options->addWidget(NewLabel(Work, nullptr, caption, control), row, 0);
  // With no extra widget the control spans columns 1 and 2; with one, it keeps to column 1 and the
  // extra takes column 2.
  Options->addWidget(control, row, 1, 1, extra ? 1 : 2);
  if (extra) Options->addWidget(extra, row, 2);
}

// The extension and filter are starting values. The edit is found again by its object name when
// SetFileType replaces them.
TFilenameComboEdit* TSaveDestDlg::AddFileRow(const char* defaultExt, const char* filter) {
  auto* edit = Named("edtDataFile", new TFilenameComboEdit(Work));
  edit->DefaultExt = defaultExt;
  edit->Filter = filter;
  edit->SetDirectInput(true);
  AddRow("Filename:", edit);
  return edit;
}

void TSaveDestDlg::AddFolderRow() { AddRow("Data Folder:", Named("edtDataFolder", new TDirectoryComboEdit(Work))); }

QComboBox* TSaveDestDlg::AddEncodingRow(bool hidden) {
  auto* box =
      NewCombo(Work, "cbbEncoding", std::vector<const char*>(std::begin(kDestEncodings), std::end(kDestEncodings)));
  int row = Options->rowCount();
  // Text outside Western European letters survives only in a Unicode encoding; ANSI stays a choice.
  // (A workbook has no encoding: its hidden box stays as a loaded session shows it.)
  if (!hidden) box->setCurrentText("UTF-8");
  // AddRow gives its label no object name and keeps no pointer to it. This label needs both,
  // because it is shown or hidden together with its box.
  auto* label = NewLabel(Work, "lblEncoding", "Encoding:", box);
  Options->addWidget(label, row, 0);
  // As wide as the rows above it, over the column of their buttons too.
  Options->addWidget(box, row, 1, 1, 2);
  label->setVisible(!hidden);
  box->setVisible(!hidden);
  return box;
}

QTableWidget* TSaveDestDlg::AddFieldMap(const char* caption, bool isNumeric, bool mapColumns, const char* note,
                                        bool nullIf) {
  auto* title = NewLabel(Work, nullptr, caption);
  WorkArea->addWidget(title);
  // The same grid as every field map page: the view binds its columns by name.
  QTableWidget* grid = AddFieldMapControls(Work, WorkArea, isNumeric, mapColumns);
  if (!nullIf) HideNullIfColumn(grid);
  // The title has to be created first to stand above the grid, so the two can be tied together no
  // earlier than here.
  title->setBuddy(grid);
  if (note) WorkArea->addWidget(NewLabel(Work, "lblDateFormats", note, grid));
  // While a set page hides its grid, the rows above keep together at the top.
  WorkArea->addStretch(0);
  return grid;
}

void TSaveDestDlg::AddTextOptions() {
  auto* delimiter = NewCombo(Work, "cbbDelimiter", kDelimiters, true);
  // These two presets are those of a TXT page. The text view takes "|" as the sign of one, and
  // SetFileType replaces both for Csv and Tsv.
  delimiter->setCurrentText("|");
  AddRow("Delimiter:", delimiter, NewButton(Work, "btnDelimiterCustom", "..."));
  auto* quote = NewCombo(Work, "cbbQuote", kQuotes, true);
  quote->setCurrentText("'");
  AddRow("Quoted By:", quote, NewButton(Work, "btnQuoteCustom", "..."));
  AddRow(nullptr, NewCheck(Work, "chkHeader", "Field Name In File Header"));
  AddRow(nullptr, NewCheck(Work, "chkReplaceCRLF", "Replace CRLF With Space", true));
  // Every setting a session keeps can be made on the page.
  AddRow(nullptr, NewCheck(Work, "chkQuotedNumber", "Quote Numbers", true));
  AddRow(nullptr, NewCheck(Work, "chkAppendTrailing", "Append Trailing Delimiter"));
}

// ---- one output file

TSaveTxtDlg::TSaveTxtDlg() {
  setObjectName("SaveTxtDlg");
  AddFileRow("txt", "Text file (*.txt)|*.txt");
  AddTextOptions();
  AddFieldMap("Columns Map", false, false);
  AddEncodingRow();
}

// The type is matched by exact case, and an unknown one changes nothing. "Csv" sets a comma, a
// double quote and the csv extension; "Txt" sets just the extension and filter and leaves
// delimiter and quote as they are.
void TSaveTxtDlg::SetFileType(const std::string& fileType) {
  auto* edit = findChild<TFilenameComboEdit*>("edtDataFile");
  auto* delimiter = findChild<QComboBox*>("cbbDelimiter");
  if (fileType == "Txt") {
    edit->DefaultExt = "txt";
    edit->Filter = "Text file (*.txt)|*.txt";
  } else if (fileType == "Csv") {
    delimiter->setCurrentText(",");
    SetDoubleQuote(this);
    edit->DefaultExt = "csv";
    edit->Filter = "CSV file (*.csv)|*.csv";
  } else if (fileType == "Tsv") {
    delimiter->setCurrentText("TAB");
    SetDoubleQuote(this);
    edit->DefaultExt = "tsv";
    edit->Filter = "TSV file (*.tsv)|*.tsv";
  }
}

TSaveXmlDlg::TSaveXmlDlg() {
  setObjectName("SaveXmlDlg");
  AddFileRow("xml", "XML files (*.xml)|*.xml");
  AddRow("Root Name:", NewEdit(Work, "edtRootName"));
  AddRow("Record Name:", NewEdit(Work, "edtRecordName"));
  AddRow("Node Type:", NewCombo(Work, "cbbFieldNodeType", kNodeTypes));
  AddFieldMap("Columns Map", false, false);
  AddEncodingRow();
}

TSaveJsonDlg::TSaveJsonDlg() {
  setObjectName("SaveJsonDlg");
  AddFileRow("json", "Json files (*.json)|*.json");
  AddFieldMap("Columns Map", true, false, kJsonDates);
  AddEncodingRow();
  // The array name shares the row of its format. It stays enabled here, which lets the JSON view
  // show it whenever "Array With Name" is picked.
  AddRow("JSON Format:", NewCombo(Work, "cbbJsonFormat", kJsonFormats), NewEdit(Work, "edtArrayName"));
}

TSaveHtmlDlg::TSaveHtmlDlg() {
  setObjectName("SaveHtmlDlg");
  AddFileRow("html", "Html file (*.html)|*.html");
  AddFieldMap("Columns Map", false, false);
  AddEncodingRow();
}

TSaveSqlDlg::TSaveSqlDlg() {
  setObjectName("SaveSqlDlg");
  AddFileRow("sql", "SQL files (*.sql)|*.sql");
  auto* dbType = NewCombo(Work, "cbbDBType", kDBTypes);
  // Index -1 reads as an empty type in the SQL view, whose Validate then refuses to go on.
  dbType->setCurrentIndex(-1);  // no dialect until one is chosen
  AddRow("DB Type:", dbType);
  AddRow("Table Name:", NewEdit(Work, "edtTable"));
  AddRow("Schema:", NewEdit(Work, "edtSchema"));
  AddRow("Convert Mode: ", NewCombo(Work, "cbbMode", kModes));
  auto* keyLabel = NewLabel(Work, "lblUpdateKey", "Update Key:");
  // The typed key and the key list share one cell. The SQL view shows one at a time, and the equal
  // stretch gives the visible one the full width.
  auto* keyRow = new QHBoxLayout;
  auto* keyEdit = NewEdit(Work, "edtUpdateKey");
  auto* keyList = NewCombo(Work, "cbbUpdateKey");
  keyList->hide();
  keyRow->addWidget(keyEdit, 1);
  keyRow->addWidget(keyList, 1);
  int row = Options->rowCount();
  Options->addWidget(keyLabel, row, 0);
  Options->addLayout(keyRow, row, 1, 1, 2);
  AddFieldMap("Columns Map", true, false, kSqlDates, true);
  AddEncodingRow();
}

// ---- a folder of output files

TSaveTxtSetDlg::TSaveTxtSetDlg() {
  setObjectName("SaveTxtSetDlg");
  AddFolderRow();
  AddTextOptions();
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true);
}

// A folder form has no file name edit, so there is no extension or filter to change. "Txt" keeps
// the presets of AddTextOptions.
void TSaveTxtSetDlg::SetFileType(const std::string& fileType) {
  auto* delimiter = findChild<QComboBox*>("cbbDelimiter");
  if (fileType == "Csv") {
    delimiter->setCurrentText(",");
    SetDoubleQuote(this);
  }
  if (fileType == "Tsv") {
    delimiter->setCurrentText("TAB");
    SetDoubleQuote(this);
  }
}

// There are no root and record name edits here. The XML view then keeps both names in its own
// fields.
TSaveXmlSetDlg::TSaveXmlSetDlg() {
  setObjectName("SaveXmlSetDlg");
  AddFolderRow();
  AddRow("Node Type:", NewCombo(Work, "cbbFieldNodeType", kNodeTypes));
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true);
}

TSaveJsonSetDlg::TSaveJsonSetDlg() {
  setObjectName("SaveJsonSetDlg");
  AddFolderRow();
  AddEncodingRow();
  auto* format = NewCombo(Work, "cbbJsonFormat", kJsonFormats);
  auto* arrayName = NewEdit(Work, "edtArrayName");
  // The JSON view shows this edit only while it is enabled, so disabling it keeps it out of sight
  // even for "Array With Name". The control must still exist, because the JSON package binds it
  // without the optional lookup.
  arrayName->setEnabled(false);
  AddRow("JSON Format:", format, arrayName);
  // FormatChanged runs when the user picks a format, so the edit has to be hidden here for the
  // time before that.
  arrayName->hide();
  AddFieldMap("Columns Map", true, true, kJsonDates);
}

TSaveFileSetDlg::TSaveFileSetDlg() {
  setObjectName("SaveFileSetDlg");
  AddFolderRow();
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true);
}

// Table name, mode and update key have no controls on this form. The SQL view holds those values
// itself and starts in insert mode.
TSaveSqlSetDlg::TSaveSqlSetDlg() {
  setObjectName("SaveSqlSetDlg");
  AddFolderRow();
  auto* dbType = NewCombo(Work, "cbbDBType", kDBTypes);
  dbType->setCurrentIndex(-1);  // no dialect until one is chosen
  AddRow("DB Type:", dbType);
  AddRow("Schema:", NewEdit(Work, "edtSchema"));
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true, kSqlDates, true);
}

// A new form has to be added here too, or it cannot be created by its class name.
void RegisterSaveFileDlgClasses() {
  TRttiUtil::RegisterClassType<TSaveTxtDlg>();
  TRttiUtil::RegisterClassType<TSaveXmlDlg>();
  TRttiUtil::RegisterClassType<TSaveJsonDlg>();
  TRttiUtil::RegisterClassType<TSaveHtmlDlg>();
  TRttiUtil::RegisterClassType<TSaveSqlDlg>();
  TRttiUtil::RegisterClassType<TSaveTxtSetDlg>();
  TRttiUtil::RegisterClassType<TSaveXmlSetDlg>();
  TRttiUtil::RegisterClassType<TSaveJsonSetDlg>();
  TRttiUtil::RegisterClassType<TSaveFileSetDlg>();
  TRttiUtil::RegisterClassType<TSaveSqlSetDlg>();
}

}  // namespace lds
