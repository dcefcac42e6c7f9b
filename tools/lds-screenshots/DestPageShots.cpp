// The destination step of every export: each of the fourteen forms filled as a user fills it, and the
// Excel page listing the sheets of an existing workbook.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>

#include "Shots.h"
#include "core/UFileUtils.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/URadioGroup.h"
#include "ui/windows/UConvertWizard.h"
#include "xlsx/UDirectExcelWriter.h"

namespace lds {

namespace {

// Saves a picture of the wizard's destination page for each entry of a table. ShootDestPages first
// writes a sample workbook, then for each entry builds a wizard, passes the source's name and
// fields on to the destination, runs the entry's fill function and saves the page. Fill functions
// reach widgets by object name: Choose and Type skip a name that isn't found, while entries that
// call Find directly need the widget to exist.
template <class T>
T* Find(QWidget* page, const char* name) {
  return page->findChild<T*>(QString::fromUtf8(name));
}

// findText gives -1 for a text the box doesn't hold, and setting that index empties the selection,
// so a renamed item shows up as a blank box in the picture.
void Choose(QWidget* page, const char* name, const char* text) {
  if (auto* box = Find<QComboBox>(page, name)) box->setCurrentIndex(box->findText(QString::fromUtf8(text)));
}

void Type(QWidget* page, const char* name, const std::string& text) {
  if (auto* edit = Find<QLineEdit>(page, name)) edit->setText(QString::fromStdString(text));
}

// A workbook with two sheets for the Excel page to list.
void WriteSampleWorkbook(const std::string& file) {
  // Each sheet gets a writer of its own, which runs through to AfterWork before the next one opens
  // the same file.
  for (const char* sheet : {"Orders", "Summary"}) {
    TDirectExcelWriter writer;
    writer.SetFileName(file);
    TStringList names;
    names.Add("id");
    names.Add("total");
    writer.SetFieldNames(names);
    writer.SetSheetName(sheet);
    writer.SetSaveType("Replace");
    writer.BeforeWork();
    writer.BeginRecord();
    // Positions follow the order of SetFieldNames: 0 is id, 1 is total.
    writer.SetValue(0, "1");
    writer.SetValue(1, "24.90");
    writer.Write();
    writer.AfterWork();
  }
}

struct TDestShot {
  const char* ConvertType;
  const char* DestType;
  // A plain function pointer, so the lambdas in the table can't capture anything; the documents
  // folder is handed in instead.
  void (*Fill)(QWidget* page, const std::string& docs);
  const char* Suffix = nullptr;  ///< for a second shot of one page
};

const TDestShot kDestShots[] = {
    {"MongoCollectionToFile", "Txt", [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "UTF-8"); }},
    {"MongoCollectionToFile", "Csv", [](QWidget* p, const std::string&) { Choose(p, "cbbQuote", "\""); }},
    {"MongoCollectionToFile", "Tsv", [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "Unicode"); }},
    {"MongoCollectionToFile", "Excel",
     [](QWidget* p, const std::string& docs) {
       // The file comes first because the sheet box is filled from it; only then can "Summary" be
       // found.
       Find<TFilenameComboEdit>(p, "edtDataFile")->SetFileName(docs + "/sales.xlsx");
       Choose(p, "cbbSheetName", "Summary");
     }},
    {"MongoCollectionToFile", "Excel",
     [](QWidget* p, const std::string& docs) {
       // A name that is no workbook: the page says so under it.
       WriteTextFile("name,city\r\nAda,London\r\n", docs + "/people.csv");
       Find<TFilenameComboEdit>(p, "edtDataFile")->SetFileName(docs + "/people.csv");
     },
     "NotAWorkbook"},
    {"MongoCollectionToFile", "Xml",
     [](QWidget* p, const std::string&) { Choose(p, "cbbFieldNodeType", "Attribute"); }},
    {"MongoCollectionToFile", "Json", [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "UTF-8"); }},
    {"MongoCollectionToFile", "Html", [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "UTF-8"); }},
    {"MongoCollectionToFile", "Sql",
     [](QWidget* p, const std::string&) {
       Choose(p, "cbbDBType", "PostgreSQL");
       Type(p, "edtSchema", "public");
     }},
    {"MongoCollectionSetToFileSet", "TxtSet",
     [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "UTF-8"); }},
    {"MongoCollectionSetToFileSet", "ExcelSet",
     [](QWidget* p, const std::string&) {
       auto* types = Find<TRadioGroup>(p, "rgFileType");
       types->SetItemIndex(1);
       // A QSpinBox clamps to its range, so the number shows in full only if the maximum in force
       // after the file type was chosen allows it.
       Find<QSpinBox>(p, "edtRecordsPerSheet")->setValue(1048576);
     }},
    {"MongoCollectionSetToFileSet", "XmlSet",
     [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "UTF-8"); }},
    {"MongoCollectionSetToFileSet", "JsonSet",
     [](QWidget* p, const std::string&) { Choose(p, "cbbJsonFormat", "MongoDB Export Format"); }},
    {"MongoCollectionSetToFileSet", "HtmlSet",
     [](QWidget* p, const std::string&) { Choose(p, "cbbEncoding", "UTF-8"); }},
    {"MongoCollectionSetToFileSet", "SqlSet", [](QWidget* p, const std::string&) { Choose(p, "cbbDBType", "MySQL"); }},
};

}  // namespace

bool ShootDestPages(TConvertSessionObjectFactory& factory, const QString& folder) {
  TConvertSessionWindowFactory windows(factory);
  std::string docs = GetMyDocumentsFolder();
  // Must precede the loop, since the first Excel entry opens this file.
  WriteSampleWorkbook(docs + "/sales.xlsx");
  bool ok = true;
  for (const TDestShot& shot : kDestShots) {
    // Declared before the wizard, which gets only a raw pointer to it, so the options last for the
    // whole pass.
    auto options = TConvertTypeOptions::CreateFromConvertType(shot.ConvertType);
    options->DestType = shot.DestType;
    auto wizard = windows.NewWizard(options.get());
    // What choosing the collection "orders" on the source page tells the destination: its file name, and
    // the field map filled from its sample, with the date format found for its dates.
    if (auto* source = wizard->Session->SourceSetOptions->SourceOptions.get()) {
      // The order matters: the name tells Refresh what to load, and the destination and field map
      // then take over what was loaded.
      source->SetSourceName("orders");
      source->Refresh();
      wizard->ViewConfiguration->DestSetController->RefreshFromSource();
      wizard->ViewConfiguration->FieldMapController->SourceChanged();
    }
    // Runs after the source's values have been passed on, so that they can't overwrite what the
    // entry fills in.
    shot.Fill(wizard->DestPage, docs);
    QString name = QString("Dest-%1-%2").arg(shot.DestType).arg(wizard->DestPage->ClassName());
    // Keeps the second Excel picture from taking the name of the first, as both share type and
    // page class.
    if (shot.Suffix) name += QString("-") + shot.Suffix;
    // Without short-circuiting, a failed shot makes the result false but the remaining pages are
    // still tried.
    ok &= SaveShot(wizard->DestPage, folder, name);
    wizard->Closing = true;
  }
  return ok;
}

}  // namespace lds
