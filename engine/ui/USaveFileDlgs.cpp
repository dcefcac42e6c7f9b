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
#include <climits>

#include "core/ui/UComboEdit.h"
#include "core/ui/URadioGroup.h"
#include "engine/ui/UFieldMapController.h"

namespace lds {

const char* const kDestEncodings[4] = {"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode"};
namespace {

const std::vector<const char*> kDelimiters = {",", "|", "#", "TAB", "WHITESPACE"};
const std::vector<const char*> kQuotes = {"\"", "'", "None"};
const std::vector<const char*> kNodeTypes = {"Child Element", "Attribute"};
const std::vector<const char*> kJsonFormats = {"Array With Name", "Array Without Name", "MongoDB Export Format",
                                               "One By One"};
const std::vector<const char*> kDBTypes = {"Access", "DB2",        "DBF",        "MySQL",
                                           "Oracle", "PostgreSQL", "SQL Server", "SQLite"};
const std::vector<const char*> kModes = {"Insert", "Update", "Upsert"};

}  // namespace

QPushButton* TSaveDestDlg::MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}

QLineEdit* TSaveDestDlg::MakeEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QCheckBox* TSaveDestDlg::MakeCheck(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  c->setObjectName(name);
  c->setChecked(checked);
  return c;
}

QSpinBox* TSaveDestDlg::MakeRecordsSpin(QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setObjectName("edtRecordsPerSheet");
  s->setRange(INT_MIN, INT_MAX);  // the default 0..99 would cut the limits silently
  s->setValue(65536);
  return s;
}

TSaveDestDlg::TSaveDestDlg() {
  Options = new QGridLayout;
  Options->setColumnStretch(1, 1);
  WorkArea->addLayout(Options);
}

void TSaveDestDlg::AddRow(const char* caption, QWidget* control, QWidget* extra) {
  int row = Options->rowCount();
  if (caption) {
    auto* label = new QLabel(QString::fromUtf8(caption), Work);
    label->setBuddy(control);
    Options->addWidget(label, row, 0);
  }
  Options->addWidget(control, row, 1, 1, extra ? 1 : 2);
  if (extra) Options->addWidget(extra, row, 2);
}

TFilenameComboEdit* TSaveDestDlg::AddFileRow(const char* defaultExt, const char* filter) {
  auto* edit = new TFilenameComboEdit(Work);
  edit->setObjectName("edtDataFile");
  edit->DefaultExt = defaultExt;
  edit->Filter = filter;
  edit->SetDirectInput(true);
  AddRow("Filename:", edit);
  return edit;
}

void TSaveDestDlg::AddFolderRow() {
  auto* edit = new TDirectoryComboEdit(Work);
  edit->setObjectName("edtDataFolder");
  AddRow("Data Folder:", edit);
}

QComboBox* TSaveDestDlg::AddCombo(const char* name, const std::vector<const char*>& items, bool editable) {
  auto* box = new QComboBox(Work);
  box->setObjectName(name);
  box->setEditable(editable);
  if (editable) box->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  if (!editable) box->setCurrentIndex(-1);
  return box;
}

QComboBox* TSaveDestDlg::AddEncodingRow(bool hidden) {
  auto* box =
      AddCombo("cbbEncoding", {kDestEncodings[0], kDestEncodings[1], kDestEncodings[2], kDestEncodings[3]}, false);
  box->setCurrentIndex(0);
  int row = Options->rowCount();
  auto* label = new QLabel("Encoding:", Work);
  label->setObjectName("lblEncoding");
  label->setBuddy(box);
  Options->addWidget(label, row, 0);
  Options->addWidget(box, row, 1);
  label->setVisible(!hidden);
  box->setVisible(!hidden);
  return box;
}

QTableWidget* TSaveDestDlg::AddFieldMap(const char* caption, bool isNumeric, bool mapColumns) {
  auto* title = new QLabel(QString::fromUtf8(caption), Work);
  WorkArea->addWidget(title);
  // The same grid as every field map page: the view binds its columns by name.
  QTableWidget* grid = AddFieldMapControls(Work, WorkArea, isNumeric, mapColumns);
  grid->horizontalHeader()->setStretchLastSection(true);
  title->setBuddy(grid);
  // While a set page hides its grid, the rows above keep together at the top.
  WorkArea->addStretch(0);
  return grid;
}

void TSaveDestDlg::AddTextOptions() {
  auto* delimiter = AddCombo("cbbDelimiter", kDelimiters, true);
  delimiter->setCurrentText("|");
  AddRow("Delimiter:", delimiter, MakeButton(Work, "btnDelimiterCustom", "..."));
  auto* quote = AddCombo("cbbQuote", kQuotes, true);
  quote->setCurrentText("'");
  AddRow("Quoted By:", quote, MakeButton(Work, "btnQuoteCustom", "..."));
  AddRow(nullptr, MakeCheck(Work, "chkHeader", "Field Name In File Header", false));
  AddRow(nullptr, MakeCheck(Work, "chkReplaceCRLF", "Replace CRLF With Space", true));
  // Every setting a session keeps can be made on the page.
  AddRow(nullptr, MakeCheck(Work, "chkQuotedNumber", "Quote Numbers", true));
  AddRow(nullptr, MakeCheck(Work, "chkAppendTrailing", "Append Trailing Delimiter", false));
}

// ---- one output file

TSaveTxtDlg::TSaveTxtDlg() {
  setObjectName("SaveTxtDlg");
  AddFileRow("txt", "Text file (*.txt)|*.txt");
  AddTextOptions();
  AddFieldMap("Columns Map", false, false);
  AddEncodingRow();
}

void TSaveTxtDlg::SetFileType(const std::string& fileType) {
  auto* edit = findChild<TFilenameComboEdit*>("edtDataFile");
  auto* delimiter = findChild<QComboBox*>("cbbDelimiter");
  if (fileType == "Txt") {
    edit->DefaultExt = "txt";
    edit->Filter = "Text file (*.txt)|*.txt";
  } else if (fileType == "Csv") {
    delimiter->setCurrentText(",");
    edit->DefaultExt = "csv";
    edit->Filter = "CSV file (*.csv)|*.csv";
  } else if (fileType == "Tsv") {
    delimiter->setCurrentText("TAB");
    edit->DefaultExt = "tsv";
    edit->Filter = "TSV file (*.tsv)|*.tsv";
  }
}

TSaveXmlDlg::TSaveXmlDlg() {
  setObjectName("SaveXmlDlg");
  AddFileRow("xml", "XML files (*.xml)|*.xml");
  AddRow("Root Name:", MakeEdit(Work, "edtRootName"));
  AddRow("Record Name:", MakeEdit(Work, "edtRecordName"));
  auto* node = AddCombo("cbbFieldNodeType", kNodeTypes, false);
  node->setCurrentIndex(0);
  AddRow("Node Type:", node);
  AddFieldMap("Columns Map", false, false);
  AddEncodingRow();
}

TSaveJsonDlg::TSaveJsonDlg() {
  setObjectName("SaveJsonDlg");
  AddFileRow("json", "Json files (*.json)|*.json");
  AddFieldMap("Columns Map", true, false);
  AddEncodingRow();
  auto* format = AddCombo("cbbJsonFormat", kJsonFormats, false);
  format->setCurrentIndex(0);
  AddRow("JSON Format:", format, MakeEdit(Work, "edtArrayName"));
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
  AddRow("DB Type:", AddCombo("cbbDBType", kDBTypes, false));
  AddRow("Table Name:", MakeEdit(Work, "edtTable"));
  AddRow("Schema:", MakeEdit(Work, "edtSchema"));
  auto* mode = AddCombo("cbbMode", kModes, false);
  mode->setCurrentIndex(0);
  AddRow("Convert Mode: ", mode);
  auto* keyLabel = new QLabel("Update Key:", Work);
  keyLabel->setObjectName("lblUpdateKey");
  auto* keyRow = new QHBoxLayout;
  auto* keyEdit = MakeEdit(Work, "edtUpdateKey");
  auto* keyList = AddCombo("cbbUpdateKey", {}, false);
  keyList->hide();
  keyRow->addWidget(keyEdit, 1);
  keyRow->addWidget(keyList, 1);
  int row = Options->rowCount();
  Options->addWidget(keyLabel, row, 0);
  Options->addLayout(keyRow, row, 1, 1, 2);
  AddFieldMap("Columns Map", true, false);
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

void TSaveTxtSetDlg::SetFileType(const std::string& fileType) {
  auto* delimiter = findChild<QComboBox*>("cbbDelimiter");
  if (fileType == "Csv") delimiter->setCurrentText(",");
  if (fileType == "Tsv") delimiter->setCurrentText("TAB");
}

TSaveXmlSetDlg::TSaveXmlSetDlg() {
  setObjectName("SaveXmlSetDlg");
  AddFolderRow();
  auto* node = AddCombo("cbbFieldNodeType", kNodeTypes, false);
  node->setCurrentIndex(0);
  AddRow("Node Type:", node);
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true);
}

TSaveJsonSetDlg::TSaveJsonSetDlg() {
  setObjectName("SaveJsonSetDlg");
  AddFolderRow();
  AddEncodingRow();
  auto* format = AddCombo("cbbJsonFormat", kJsonFormats, false);
  format->setCurrentIndex(0);
  auto* arrayName = MakeEdit(Work, "edtArrayName");
  arrayName->setEnabled(false);
  AddRow("JSON Format:", format, arrayName);
  arrayName->hide();
  AddFieldMap("Columns Map", true, true);
}

TSaveFileSetDlg::TSaveFileSetDlg() {
  setObjectName("SaveFileSetDlg");
  AddFolderRow();
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true);
}

TSaveSqlSetDlg::TSaveSqlSetDlg() {
  setObjectName("SaveSqlSetDlg");
  AddFolderRow();
  AddRow("DB Type:", AddCombo("cbbDBType", kDBTypes, false));
  AddRow("Schema:", MakeEdit(Work, "edtSchema"));
  AddEncodingRow();
  AddFieldMap("Columns Map", true, true);
}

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
