// Destination file and folder pages: the combo edits bound by name, default names from the source,
// the checks of Next, the set controllers and the output viewer.
#include "ui/windows/UDestFilePages.h"

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QVBoxLayout>
#include <filesystem>
#include <unistd.h>

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"
#include "core/UFileUtils.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "engine/ui/UDestFileChecks.h"
#include "ui/shell/UConvertSessionObjectFactory.h"
#include "engine/ui/UTextExportPages.h"
#include "xlsx/ui/UExcelFolderContainController.h"

namespace lds {

namespace {

namespace fs = std::filesystem;

// The two keys are kept apart so that the list handed to a file edit does not mix with the one
// handed to a folder edit.
const char* const kFileListKey = "Software\\Korvell\\Lodestrand\\FileList";
const char* const kFileFolderListKey = "Software\\Korvell\\Lodestrand\\FileFolderList";
// An index below 0 means that nothing is chosen, and it reads as an empty string, so an unchosen
// encoding reaches the options as "".
std::string EncodingText(const QComboBox* box) {
  return box->currentIndex() < 0 ? "" : box->currentText().toStdString();
}

// findText gives -1 for a text the box does not hold, and setting -1 clears the choice. An unknown
// or empty encoding therefore shows as unchosen, which Validate refuses, instead of leaving the
// previous one selected.
void SelectEncoding(QComboBox* box, const std::string& encoding) {
  box->setCurrentIndex(box->findText(QString::fromStdString(encoding), Qt::MatchExactly));
}

}  // namespace

// ---- file part

void TDestFileUIPackage::Bind(QWidget* form) {
  // The file edit may be missing from a form, so FileEdit can be null and the view's methods test
  // it before use. The encoding box has no such test and has to be on the form.
  edtDataFile = FindOptionalControl<TFilenameComboEdit>(form, "edtDataFile");
  cbbEncoding = FindControl<QComboBox>(form, "cbbEncoding");
}

TDestFileView::TDestFileView(TDestFileUIPackage& package)
    : FileEdit(package.edtDataFile), EncodingBox(package.cbbEncoding) {
  // Qt emits activated only when the person picks an entry, not when code sets the index, so
  // SetEncoding does not set off this change.
  ConnectChange(EncodingBox, &QComboBox::activated, "OnChange");
  if (FileEdit) {
    ConnectChange(FileEdit, &TComboEdit::editChanged, "OnEditChange");
    // A name is recent once a run wrote it, not when a page only showed it.
    FileEdit->RememberWhenDone = false;
    FileEdit->SetRegKey(kFileListKey);
  }
}

std::string TDestFileView::GetFileName() const { return FileEdit ? FileEdit->FileName() : ""; }

void TDestFileView::SetFileName(const std::string& name) {
  if (FileEdit) FileEdit->SetFileName(name);
}

std::string TDestFileView::GetEncoding() const { return EncodingText(EncodingBox); }

void TDestFileView::SetEncoding(const std::string& encoding) { SelectEncoding(EncodingBox, encoding); }

// Keeps the folder now shown, or takes the documents folder when there is none, and builds a
// lower-case name with the default extension. With "/out/old.txt" shown and DefaultExt "csv", the
// name "Sales*2024/Q1" becomes "/out/sales_2024_q1.csv".
void TDestFileView::SetDefaultFileName(const std::string& name) {
  if (!FileEdit) return;
  QString n = QString::fromStdString(name);
  // Slashes and backslashes in an item name must not survive, or they would be read as folders
  // once the name is joined to the path. Double quotes are dropped, not replaced.
  for (QChar c : {QChar('*'), QChar('\\'), QChar('/'), QChar('|')}) n.replace(c, '_');
  n.remove('"');
  n = n.toLower();
  std::string current = FileEdit->FileName();
  auto slash = current.rfind('/');
  // The substring runs through the slash itself, so the folder can be joined to the name directly;
  // a bare file name gives an empty folder and takes the fallback below.
  std::string folder = slash == std::string::npos ? "" : current.substr(0, slash + 1);
  if (folder.empty()) folder = GetMyDocumentsFolder() + "/";
  FileEdit->SetFileName(folder + n.toStdString() + "." + FileEdit->DefaultExt);
}

// Sets the default extension and the browse filter for a type, then gives the shown name the new
// extension. "XLSX (Excel 2007)" is compared in lower case, finds "xlsx", and turns "report.txt"
// into "report.xlsx".
void TDestFileView::SetFileType(const std::string& fileType) {
  if (!FileEdit) return;
  struct TType {
    const char* Type;
    const char* Ext;
    const char* Filter;
  };
  static const TType kTypes[] = {
      {"txt", "txt", "Text file (*.txt)|*.txt"},
      {"csv", "csv", "CSV file (*.csv)|*.csv"},
      {"tsv", "tsv", "TSV file (*.tsv)|*.tsv"},
      {"sql", "sql", "Sql file (*.sql)|*.sql"},
      {"xls (excel)", "xls", "Excel file (*.xls)|*.xls"},
      {"xlsx (excel 2007)", "xlsx", "Excel 2007 file (*.xlsx)|*.xlsx"},
      {"html", "html", "Html file (*.html)|*.html"},
      {"xml", "xml", "Xml file (*.xml)|*.xml"},
      {"sql loader file", "ctl", "Control file (*.ctl)|*.ctl"},
  };
  std::string type = LowerCase(fileType);
  // A type that is not in the table serves as its own extension and has no filter; a match in the
  // loop below replaces both.
  FileEdit->DefaultExt = type;
  FileEdit->Filter.clear();
  for (const TType& t : kTypes)
    if (type == t.Type) {
      FileEdit->DefaultExt = t.Ext;
      FileEdit->Filter = t.Filter;
    }
  std::string name = FileEdit->FileName();
  auto dot = name.rfind('.');
  // The cut keeps the dot, so only the extension is appended. A name without a dot is left as it
  // is.
  if (dot != std::string::npos) FileEdit->SetFileName(name.substr(0, dot + 1) + FileEdit->DefaultExt);
  FileEdit->FillList();
}

// The checks run from the name to the encoding and stop at the first refusal, so the person sees
// one message at a time. A page without a file edit passes at once, without its encoding being
// looked at.
bool TDestFileView::Validate() {
  if (!FileEdit) return true;
  std::string name = Trim(FileEdit->FileName());
  // Shows the message over the page's window, moves the focus only to a control that is on screen,
  // and returns false so that a check can refuse in a single return statement.
  auto refuse = [this](const std::string& text, QWidget* focus) {
    DialogService().ShowMessage(FileEdit->window(), text);
    if (focus->isVisible()) focus->setFocus();
    return false;
  };
  if (name.empty()) return refuse("Type a data file name.", FileEdit);
  std::string prefix = "Can not create data file \"" + name + "\" : ";
  if (std::string e = CheckDestFileCreatable(name); !e.empty()) return refuse(prefix + e, FileEdit);
  if (GuardedFiles) {
    std::error_code ec;
    // Date macros are expanded first so that the comparison uses the name they produce. Both sides
    // are then made absolute and canonical, so "/out/../a.log" and "/a.log" count as the same
    // file. weakly_canonical also accepts a path whose last parts do not exist yet, as is usual
    // for a new output file.
    fs::path dest = fs::weakly_canonical(fs::absolute(ExpandDateMacros(name), ec), ec);
    for (const auto& [what, file] : GuardedFiles()) {
      // A guarded file without a name, such as that of a session that has none yet, cannot clash
      // and is passed over.
      if (Trim(file).empty()) continue;
      fs::path other = fs::weakly_canonical(fs::absolute(file, ec), ec);
      if (dest == other) return refuse(prefix + "it is the " + what, FileEdit);
    }
  }
  if (EncodingBox->currentIndex() < 0) return refuse(prefix + "choose its encoding", EncodingBox);
  return true;
}

// A null model detaches the controller: Options becomes null, and ViewToModel then does nothing. A
// model that is present is passed through a checked cast to the file options.
void TDestFileController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TDestFileOptions>(*model, "TDestFileOptions") : nullptr;
}

void TDestFileController::CreateView() {
  auto* package = CastPackage<TDestFileUIPackage>(UIPackage, "TDestFileUIPackage");
  View = std::make_unique<TDestFileView>(*package);
  // Options that name no file yet take the name already in the edit, so the model and the page
  // start out equal. A name that is already in the options is not touched here.
  if (Options && Options->DestFile.empty()) Options->DestFile = FileView()->GetFileName();
}

void TDestFileController::ModelToView() {
  ModelToViewQuietly([this] {
    FileView()->SetFileName(Options->DestFile);
    FileView()->SetEncoding(Options->Encoding);
  });
}

void TDestFileController::ViewToModel() {
  if (!View || !Options) return;
  Options->DestFile = FileView()->GetFileName();
  Options->Encoding = FileView()->GetEncoding();
}

void TDestFileController::SetDefaultFileName(const std::string& name) {
  if (View) FileView()->SetDefaultFileName(name);
}

void TDestFileController::SetFileType(const std::string& fileType) {
  if (View) FileView()->SetFileType(fileType);
}

// Members are initialised in the order of their declaration. Export reads the parameter that
// DestType moves from, so Export has to be declared before DestType.
TFileDestUIPackage::TFileDestUIPackage(TConvertSessionObjectFactory& factory, std::string destType)
    : DestFile(std::make_unique<TDestFileUIPackage>()),
      Export(NewFileExportUIPackage(factory, destType)),
      DestType(std::move(destType)) {}

void TFileDestUIPackage::Bind(QWidget* form) {
  DestFile->Bind(form);
  Export->Bind(form);
}

// Here Export is made from the member DestType, because the parameter has already been moved from.
// DestType must therefore stay declared ahead of Export.
TFileDestController::TFileDestController(TConvertSessionObjectFactory& factory, std::string destType)
    : DestType(std::move(destType)),
      DestFile(std::make_unique<TDestFileController>()),
      Export(NewFileExportController(factory, DestType)) {
  // These are plain pointers to the parts that the unique_ptr members own, so they are valid as
  // long as this controller is.
  SubControllers = {DestFile.get(), Export.get()};
  DestFile->OnChange = [this](QObject*) {
    if (Options) Export->DestFileChanged(Options->DestFileOptions->DestFile);
  };
  // An export part whose options describe a file type makes the file name follow that type, and
  // the change ends here. With an empty description, or without a model, the change goes on to
  // ViewChanged.
  Export->OnChange = [this](QObject* sender) {
    std::string fileType = Options ? Options->ExportOptions->GetExtraDesc() : "";
    if (!fileType.empty()) {
      DestFile->SetFileType(fileType);
      return;
    }
    ViewChanged(sender);
  };
}

// Hands each half of the options to its own part. A null model passes null to both, so no part
// keeps a pointer into options that were taken away.
void TFileDestController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TFileDestOptions>(*model, "TFileDestOptions") : nullptr;
  DestFile->SetModel(Options ? Options->DestFileOptions.get() : nullptr);
  Export->SetModel(Options ? Options->ExportOptions.get() : nullptr);
}

void TFileDestController::InitUIForSubControllers() {
  auto* package = CastPackage<TFileDestUIPackage>(UIPackage, "TFileDestUIPackage");
  DestFile->SetUIPackage(package->DestFile.get());
  Export->SetUIPackage(package->Export.get());
  // This has to follow the packages, because SetDefaultFileName does nothing while the file part
  // has no view. "query" stands in until RefreshFromSource has a source to name the file after.
  GiveDefaultFileName("query");
}

void TFileDestController::GiveDefaultFileName(const std::string& name) {
  DestFile->SetDefaultFileName(name);
  // The name is read back from the edit, not taken from the argument, because the edit holds the
  // full form: "query" may have become "/home/docs/query.csv". RefreshFromSource compares against
  // this full form to tell a given name from a typed one.
  GivenFileName = DestFile->View ? DestFile->FileView()->GetFileName() : "";
}

// Renames the destination after the source if the name is still the page's own, then tells the
// export part about the file and the source. That second step runs even when the name was kept,
// because the columns or items may have changed.
void TFileDestController::RefreshFromSource() {
  if (!SourceOptions || !Options) return;
  // Only a name the page gave follows the source: the name the person typed, browsed to or loaded
  // stays as it is.
  const std::string shown = DestFile->View ? DestFile->FileView()->GetFileName() : "";
  if (Trim(shown).empty() || shown == GivenFileName) {
    // In a many-to-one conversion the file is named after ItemName, otherwise after SourceName.
    GiveDefaultFileName(Options->ManyToOne ? SourceOptions->ItemName : SourceOptions->SourceName);
    if (auto* file = dynamic_cast<TFileSourceOptions*>(SourceOptions)) {
      // When the options name the source's own data file as the destination, the default is made
      // again with a suffix: a source "orders" gives "orders_1".
      if (Options->DestFileOptions->DestFile == file->GetDataFile()) {
        std::string name = SourceOptions->SourceName;
        for (char& c : name)
          if (c == '*') c = '_';
        GiveDefaultFileName(name + "_1");
      }
    }
  }
  Export->DestFileChanged(Options->DestFileOptions->DestFile);
  Export->SourceChanged(SourceOptions);
}

// Excel and Html results are opened by the desktop; the other types go to the text viewer, which
// throws when the file cannot be read. Without a model there is no file name, and nothing happens.
void TFileDestController::ViewOutput(QWidget* over) {
  if (!Options) return;
  std::string file = Options->GetDestFileName();
  if (DestType == "Excel" || DestType == "Html") {
    OpenWithDesktop(file);
    return;
  }
  TFileViewerForm::ShowFile(file, over);
}

// ---- folder part

void TDestFolderUIPackage::Bind(QWidget* form) {
  edtDataFolder = FindControl<TDirectoryComboEdit>(form, "edtDataFolder");
  cbbEncoding = FindControl<QComboBox>(form, "cbbEncoding");
}

TDestFolderView::TDestFolderView(TDestFolderUIPackage& package)
    : FolderEdit(package.edtDataFolder), EncodingBox(package.cbbEncoding) {
  // create_directory makes only the last level, so the documents folder itself must exist. A
  // folder that is already there is no error, and the error_code overload keeps a failure from
  // throwing while the page is being built.
  std::string folder = GetMyDocumentsFolder() + "/export_tables";
  std::error_code ec;
  fs::create_directory(folder, ec);  // may fail; Next says so
  // The folder is set before the change signal is connected, so this first value is not reported
  // as an edit.
  FolderEdit->SetDirectory(folder);
  ConnectChange(FolderEdit, &TComboEdit::editChanged, "OnEditChange");
  ConnectChange(EncodingBox, &QComboBox::activated, "OnChange");
  FolderEdit->SetRegKey(kFileFolderListKey);
}

std::string TDestFolderView::GetDirectory() const { return FolderEdit->Directory(); }

void TDestFolderView::SetDirectory(const std::string& folder) { FolderEdit->SetDirectory(folder); }

std::string TDestFolderView::GetEncoding() const { return EncodingText(EncodingBox); }

void TDestFolderView::SetEncoding(const std::string& encoding) { SelectEncoding(EncodingBox, encoding); }

// Refuses at the first failed check: an empty folder name, then a folder that cannot be created,
// then a missing encoding.
bool TDestFolderView::Validate() {
  std::string folder = Trim(GetDirectory());
  auto refuse = [this](const std::string& text, QWidget* focus) {
    DialogService().ShowMessage(FolderEdit->window(), text);
    if (focus->isVisible()) focus->setFocus();
    return false;
  };
  if (folder.empty()) return refuse("Choose a folder for the data files.", FolderEdit);
  if (std::string e = CheckDestFolderCreatable(folder); !e.empty())
    return refuse("Can not create data folder \"" + folder + "\" : " + e, FolderEdit);
  // isVisibleTo asks whether the box would show once its window does, so it tells a box that the
  // page has hidden from one whose window is merely not on screen yet. A hidden encoding box is
  // not demanded.
  if (EncodingBox->isVisibleTo(EncodingBox->window()) && EncodingBox->currentIndex() < 0)
    return refuse("Can not create data folder \"" + folder + "\" : choose the encoding of its files", EncodingBox);
  return true;
}

// As with the file part, a null model clears Options, and ViewToModel then leaves without writing.
void TDestFolderController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TDestFolderOptions>(*model, "TDestFolderOptions") : nullptr;
}

void TDestFolderController::CreateView() {
  auto* package = CastPackage<TDestFolderUIPackage>(UIPackage, "TDestFolderUIPackage");
  View = std::make_unique<TDestFolderView>(*package);
}

void TDestFolderController::ModelToView() {
  ModelToViewQuietly([this] {
    FolderView()->SetDirectory(Options->DestFolder);
    FolderView()->SetEncoding(Options->Encoding);
  });
}

void TDestFolderController::ViewToModel() {
  if (!View || !Options) return;
  Options->DestFolder = FolderView()->GetDirectory();
  Options->Encoding = FolderView()->GetEncoding();
}

TFolderContainUIPackage::TFolderContainUIPackage(TConvertSessionObjectFactory& factory, std::string destType)
    : Folder(std::make_unique<TDestFolderUIPackage>()),
      Export(NewFileExportUIPackage(factory, destType)),
      DestType(std::move(destType)) {}

void TFolderContainUIPackage::Bind(QWidget* form) {
  Folder->Bind(form);
  Export->Bind(form);
}

// The folder and the export part are made for the same destination type, and Export reads the
// member DestType, which must be declared before it.
TFolderContainController::TFolderContainController(TConvertSessionObjectFactory& factory, std::string destType)
    : DestType(std::move(destType)),
      Folder(std::make_unique<TDestFolderController>()),
      Export(NewFileExportController(factory, DestType)) {
  SubControllers = {Folder.get(), Export.get()};
}

void TFolderContainController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TFolderContainOptions>(*model, "TFolderContainOptions") : nullptr;
  Folder->SetModel(Options ? Options->DestFolderOptions.get() : nullptr);
  Export->SetModel(Options ? Options->ExportOptions.get() : nullptr);
}

void TFolderContainController::InitUIForSubControllers() {
  auto* package = CastPackage<TFolderContainUIPackage>(UIPackage, "TFolderContainUIPackage");
  Folder->SetUIPackage(package->Folder.get());
  Export->SetUIPackage(package->Export.get());
}

// Only the export part hears of a new source; the chosen folder does not depend on it and stays.
void TFolderContainController::SourceChanged(TSourceOptions* options) { Export->SourceChanged(options); }

// ---- destination sets

T1ItemDestSetController::T1ItemDestSetController(TConvertSessionObjectFactory& factory, std::string destType)
    : TDestSetController(destType), Dest(NewDestController(factory, destType)) {
  SubControllers = {Dest.get()};
  // A change in the destination part is passed upward as a change of the whole set.
  Dest->OnChange = [this](QObject* sender) { ViewChanged(sender); };
}

// The base goes first because DestSetOptions, read on the next line, is expected to be set by it.
void T1ItemDestSetController::SetModel(TDataConvertModel* model) {
  TDestSetController::SetModel(model);
  Dest->SetModel(DestSetOptions ? DestSetOptions->DestOptions.get() : nullptr);
}

void T1ItemDestSetController::InitUIForSubControllers() {
  // With a single item the set has no controls of its own, so the destination part receives the
  // very same package.
  Dest->SetUIPackage(UIPackage);
  auto* file = dynamic_cast<TFileDestController*>(Dest.get());
  if (!file || !file->DestFile->View) return;
  // The callback is run by Validate, so it reads the session file and log file as they are at that
  // moment, not as they were when the page was made. Capturing this is sound because the view
  // belongs to a part that this controller owns. Destinations that are not files leave above.
  file->DestFile->FileView()->GuardedFiles = [this] {
    std::vector<std::pair<std::string, std::string>> files;
    if (!Session) return files;
    files.emplace_back("session file", Session->FileName);
    if (Session->MiscOptions) files.emplace_back("log file", Session->MiscOptions->LogFile);
    return files;
  };
}

// Passes the source options down so that the destination can name its file after them; a null set
// clears them there too.
void T1ItemDestSetController::SetSourceSetOptions(TSourceSetOptions* options) {
  TDestSetController::SetSourceSetOptions(options);
  Dest->SetSourceOptions(options ? options->SourceOptions.get() : nullptr);
}

void T1ItemDestSetController::RefreshFromSource() { Dest->RefreshFromSource(); }

void T1ItemDestSetController::ViewOutput(QWidget* over) { Dest->ViewOutput(over); }

TNItemDestSetUIPackage::TNItemDestSetUIPackage(TConvertSessionObjectFactory& factory, std::string destType)
    : Contain(NewDestSetContainUIPackage(factory, destType)), DestType(std::move(destType)) {}

void TNItemDestSetUIPackage::Bind(QWidget* form) { Contain->Bind(form); }

// Dest is left out of SubControllers on purpose of the layout: the page shows only the container,
// and Dest gets a model but no UI package from here. It serves ViewOutput.
TNItemDestSetController::TNItemDestSetController(TConvertSessionObjectFactory& factory, std::string destType)
    : TDestSetController(destType),
      Contain(NewDestSetContainController(factory, destType)),
      Dest(NewDestController(factory, destType)) {
  SubControllers = {Contain.get()};
  Contain->OnChange = [this](QObject* sender) { ViewChanged(sender); };
}

void TNItemDestSetController::SetModel(TDataConvertModel* model) {
  TDestSetController::SetModel(model);
  Options = model ? &CheckedCast<TNItemDestSetOptions>(*model, "TNItemDestSetOptions") : nullptr;
  Contain->SetModel(Options ? Options->ContainOptions.get() : nullptr);
  // Dest needs the model although it has no controls, because ViewOutput reads the destination
  // from its options.
  Dest->SetModel(Options ? Options->DestOptions.get() : nullptr);
}

void TNItemDestSetController::InitUIForSubControllers() {
  auto* package = CastPackage<TNItemDestSetUIPackage>(UIPackage, "TNItemDestSetUIPackage");
  Contain->SetUIPackage(package->Contain.get());
}

// Works on the container, not on Dest, and passes null when there is no source set, so
// SourceChanged has to accept null.
void TNItemDestSetController::RefreshFromSource() {
  Contain->SourceChanged(SourceSetOptions ? SourceSetOptions->SourceOptions.get() : nullptr);
}

void TNItemDestSetController::ViewOutput(QWidget* over) { Dest->ViewOutput(over); }

// ---- output viewer

namespace {

// Colours the viewer's text by the file's language: a few rules of pattern and colour.
class TViewerHighlighter : public QSyntaxHighlighter {
public:
  // Rules are applied in the order they are added, and a later one repaints what an earlier one
  // coloured. That is why texts and comments come last: a number inside a JSON string takes the
  // string's colour, and a tag inside an XML comment the comment's.
  TViewerHighlighter(QTextDocument* document, const std::string& language) : QSyntaxHighlighter(document) {
    auto add = [this](const char* pattern, const QColor& colour, bool caseless = false) {
      QRegularExpression re(QString::fromUtf8(pattern));
      if (caseless) re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
      QTextCharFormat format;
      format.setForeground(colour);
      Rules.push_back({re, format});
    };
    const QColor name(Qt::darkBlue), text(Qt::darkRed), word(Qt::darkMagenta), note(Qt::darkGreen);
    if (language == "XML") {
      add(R"(</?[\w:.-]+|/?>)", name);
      // The lookahead demands an equals sign but leaves it out of the match, so in id="5" only id
      // is coloured.
      add(R"([\w:.-]+(?==))", word);
      add(R"("[^"]*"|'[^']*')", text);
      add(R"(<!--.*?-->)", note);
    } else if (language == "JavaScript") {
      add(R"(-?\b\d+(\.\d+)?([eE][+-]?\d+)?\b)", word);
      add(R"(\b(true|false|null)\b)", name);
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      add(R"("(?:[^"\\]|\\.)*")", text);
    } else if (language == "SQL") {
      add(R"(\b(insert|into|values|update|set|where|delete|from|select|merge|using|when|matched|then|on|)"
          R"(conflict|do|replace|duplicate|key|and|or|not|null)\b)",
          name, true);
      // A doubled quote counts as part of the text, so 'it''s' is coloured as one piece.
      add(R"('(?:[^']|'')*')", text);
    } else if (language == "INI") {
      add(R"(^\s*\[.*\])", name);
      add(R"(^[^=;\[]+(?==))", word);
      add(R"(^\s*;.*)", note);
    } else if (language == "Batch") {
      add(R"(\b(echo|set|if|else|goto|call|exit|for|in|do|start|cd)\b)", name, true);
      add(R"("[^"]*")", text);
      add(R"(^\s*(rem|::).*)", note, true);
    }
  }

protected:
  // Qt calls this with one line of text at a time, and no state is carried to the next, so a
  // pattern matches only within a line.
  void highlightBlock(const QString& block) override {
    for (const auto& [re, format] : Rules)
      for (auto it = re.globalMatch(block); it.hasNext();) {
        auto m = it.next();
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), format);
      }
  }

private:
  std::vector<std::pair<QRegularExpression, QTextCharFormat>> Rules;
};

}  // namespace

TFileViewerForm::TFileViewerForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FileViewerForm");
  setWindowTitle("File");
  resize(624, 442);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // ShowFile finds the editor by this object name, so the two have to be changed together.
  auto* editor = Named("edtFile", new QPlainTextEdit(this));
  QFont font("Courier New", 10);
  // The hint lets Qt choose another fixed-width font when Courier New is not installed, which
  // keeps columns aligned.
  font.setStyleHint(QFont::Monospace);
  editor->setFont(font);
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(editor);
}

// Chooses by the extension without regard to case, so "A.XML" and "a.xml" agree. An empty result
// means plain text, and ShowFile then attaches no highlighter.
std::string TFileViewerForm::HighlighterFor(const std::string& fileName) {
  std::string ext = LowerCase(fs::path(fileName).extension().string());
  if (ext == ".xml") return "XML";
  if (ext == ".json") return "JavaScript";
  if (ext == ".sql") return "SQL";
  if (ext == ".ini") return "INI";
  if (ext == ".bat") return "Batch";
  return "";
}

void TFileViewerForm::ShowFile(const std::string& fileName, QWidget* over) {
  std::string bytes;
  // The file is read before the window is made, so a file that cannot be read raises the exception
  // without an empty viewer appearing.
  if (!ReadFileBytes(fileName, bytes)) throw Exception("Can not open file \"" + fileName + "\"");
  TFileViewerForm form(over ? over->window() : nullptr);
  form.setWindowTitle(QString::fromStdString(fileName));
  auto* editor = form.findChild<QPlainTextEdit*>("edtFile");
  std::string language = HighlighterFor(fileName);
  editor->setProperty("highlighter", QString::fromStdString(language));
  if (!language.empty()) new TViewerHighlighter(editor->document(), language);  // owned by the document
  // The length is given explicitly, so the text does not end at a zero byte in the file.
  editor->setPlainText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // The form lives on the stack, so it must be run modally: it is destroyed, with its editor and
  // document, as soon as this method returns.
  ExecModal(form);
}

// ---- creation by name

namespace {

// The factory maps a destination type and a role to a class name, and the creators below differ
// mainly in the role they ask for.
std::string DestClass(TConvertSessionObjectFactory& factory, const std::string& destType, const char* role) {
  return factory.GetDestTypeClass(destType, role);
}

// Makes an object from its registered name alone. No arguments can be passed, so classes that need
// the factory and the destination type are built directly by the callers.
template <class T>
std::unique_ptr<T> CreateByName(const std::string& name) {
  return TRttiUtil::CreateObjectAs<T>(TConvertSessionObjectFactory::GetQualifiedClassName(name));
}

}  // namespace

// TFileDestUIPackage creates its export package while it is constructed and so needs the factory
// and the type. The package and the controller of one type must match, because the controller
// casts the package to the class it expects.
std::unique_ptr<TPartUIPackage> NewDestUIPackage(TConvertSessionObjectFactory& factory, const std::string& destType) {
  std::string name = DestClass(factory, destType, "DestUIPackage");
  if (name == "FileDestUIPackage") return std::make_unique<TFileDestUIPackage>(factory, destType);
  return CreateByName<TPartUIPackage>(name);
}

std::unique_ptr<TDestController> NewDestController(TConvertSessionObjectFactory& factory, const std::string& destType) {
  std::string name = DestClass(factory, destType, "DestController");
  if (name == "FileDestController") return std::make_unique<TFileDestController>(factory, destType);
  return CreateByName<TDestController>(name);
}

std::unique_ptr<TPartUIPackage> NewFileExportUIPackage(TConvertSessionObjectFactory& factory,
                                                       const std::string& destType) {
  return CreateByName<TPartUIPackage>(DestClass(factory, destType, "FileExportUIPackage"));
}

// Called from the constructors of both the file and the folder controller, so one kind of export
// part serves a single file and a folder of files alike.
std::unique_ptr<TFileExportController> NewFileExportController(TConvertSessionObjectFactory& factory,
                                                               const std::string& destType) {
  return CreateByName<TFileExportController>(DestClass(factory, destType, "FileExportController"));
}

std::unique_ptr<TPartUIPackage> NewDestSetContainUIPackage(TConvertSessionObjectFactory& factory,
                                                           const std::string& destType) {
  std::string name = DestClass(factory, destType, "DestSetContainUIPackage");
  if (name == "FolderContainUIPackage") return std::make_unique<TFolderContainUIPackage>(factory, destType);
  return CreateByName<TPartUIPackage>(name);
}

// The folder container is the one built directly, for the same reason as the file destination;
// other containers come from their registered names.
std::unique_ptr<TDestSetContainController> NewDestSetContainController(TConvertSessionObjectFactory& factory,
                                                                       const std::string& destType) {
  std::string name = DestClass(factory, destType, "DestSetContainController");
  if (name == "FolderContainController") return std::make_unique<TFolderContainController>(factory, destType);
  return CreateByName<TDestSetContainController>(name);
}

}  // namespace lds
