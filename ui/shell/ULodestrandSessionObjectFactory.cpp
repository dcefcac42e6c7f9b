// Product factory registrations.
#include "ui/shell/ULodestrandSessionObjectFactory.h"

#include "engine/outputs/UHtmlExportOptions.h"
#include "engine/outputs/UJsonExportOptions.h"
#include "engine/outputs/USqlExportOptions.h"
#include "engine/outputs/UTxtExportOptions.h"
#include "engine/outputs/UXmlExportOptions.h"
#include "mongo/UMongoCollectionItemMapSourceColumnOptions.h"
#include "mongo/UMongoCollectionSourceOptions.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"
#include "mongo/UMongoQuerySourceOptions.h"
#include "xlsx/UExcelExportOptions.h"
#include "xlsx/UExcelFolderContainOptions.h"

namespace lds {

namespace {

// Fills the framework factory's tables from constant arrays and picks the wizard page for an item
// type and dialog kind. During Init the Register methods copy in the session kinds, their file
// settings and the class names by role, and the option classes become creatable under the
// qualified names later built from those entries. Pages take a separate path: NewDlg finds the
// class name in kDlgClasses or through the framework fallback, creates the page and applies the
// settings of its row.
struct TSessionKindEntry {
  const char* Extension;
  const char* Kind;
  TSessionFileSetting Setting;
};

// One row feeds both tables: ".ulq" leads to "MongoQueryToFile" in SessionKinds, and that kind
// leads to its setting in SessionFileSettings, so the two cannot drift apart.
const TSessionKindEntry kSessionKinds[] = {
    {".uld",
     "MongoCollectionToFile",
     {"CollectionSessions", "Export From Collection Session(*.uld)|*.uld", "uld", "Export"}},
    {".ulq", "MongoQueryToFile", {"QuerySessions", "Export From Query Session(*.ulq)|*.ulq", "ulq", "Export"}},
    {".uls",
     "MongoCollectionSetToFile",
     {"SimilarTablesSessions", "Export Similar Collections Session(*.uls)|*.uls", "uls", "Export"}},
    {".ula",
     "MongoCollectionSetToFileSet",
     {"AllSessions", "Batch Export Collections Session(*.ula)|*.ula", "ula", "Export"}},
};

struct TTypeClassEntry {
  const char* ItemType;
  const char* Role;
  const char* ClassName;
};

// MongoQuery has no SourceSetChoice rows, so asking for its set choice options raises the "Result
// Empty" error of GetTypeClass.
const TTypeClassEntry kSourceClasses[] = {
    {"MongoCollection", "SourceUIPackage", "MongoCollectionSourceUIPackage"},
    {"MongoCollection", "SourceOptions", "MongoCollectionSourceOptions"},
    {"MongoCollection", "SourceController", "MongoCollectionSourceController"},
    {"MongoQuery", "SourceUIPackage", "MongoQuerySourceUIPackage"},
    {"MongoQuery", "SourceOptions", "MongoQuerySourceOptions"},
    {"MongoQuery", "SourceController", "MongoQuerySourceController"},
    {"MongoCollection", "SourceSetChoiceUIPackage", "MongoCollectionsChoiceUIPackage"},
    {"MongoCollection", "SourceSetChoiceOptions", "MongoCollectionsChoiceOptions"},
    {"MongoCollection", "SourceSetChoiceController", "MongoCollectionsChoiceController"},
};

// Csv and Tsv need no entry: GetTypeClass looks them up as Txt, and KnownTypeName adds them to the
// accepted destination names itself.
const char* const kDestTypes[] = {"Txt", "Excel", "Xml", "Json", "Html", "Sql"};

struct TDlgEntry {
  const char* Kind;
  const char* ItemType;
  const char* ClassName;
  const char* FileType;  ///< told to text pages
  bool HideBack;
};

// Set pages carry "Set" in their item type, so the two keys must agree: "DestSet" goes with
// "CsvSet", not with "Csv". The three text formats share one page class and are told apart by
// FileType.
const TDlgEntry kDlgClasses[] = {
    {"Source", "MongoCollection", "OpenMongoCollectionDlg", nullptr, false},
    {"Source", "MongoQuery", "OpenMongoQueryDlg", nullptr, false},
    {"SourceSet", "MongoCollectionSet", "SourceMongoCollectionListDlg", nullptr, true},
    {"Dest", "Txt", "SaveTxtDlg", "Txt", false},
    {"Dest", "Csv", "SaveTxtDlg", "Csv", false},
    {"Dest", "Tsv", "SaveTxtDlg", "Tsv", false},
    {"Dest", "Excel", "SaveExcelDlg", nullptr, false},
    {"Dest", "Xml", "SaveXmlDlg", nullptr, false},
    {"Dest", "Json", "SaveJsonDlg", nullptr, false},
    {"Dest", "Html", "SaveHtmlDlg", nullptr, false},
    {"Dest", "Sql", "SaveSqlDlg", nullptr, false},
    {"DestSet", "TxtSet", "SaveTxtSetDlg", "Txt", false},
    {"DestSet", "CsvSet", "SaveTxtSetDlg", "Csv", false},
    {"DestSet", "TsvSet", "SaveTxtSetDlg", "Tsv", false},
    {"DestSet", "ExcelSet", "SaveExcelSetDlg", nullptr, false},
    {"DestSet", "XmlSet", "SaveXmlSetDlg", nullptr, false},
    {"DestSet", "JsonSet", "SaveJsonSetDlg", nullptr, false},
    {"DestSet", "HtmlSet", "SaveFileSetDlg", nullptr, false},
    {"DestSet", "SqlSet", "SaveSqlSetDlg", nullptr, false},
};

// Null means that the table has no such pair. A found row lives in a constant array, so the
// pointer stays valid.
const TDlgEntry* FindDlg(const std::string& itemType, const std::string& dlgKind) {
  for (const TDlgEntry& e : kDlgClasses)
    if (dlgKind == e.Kind && itemType == e.ItemType) return &e;
  return nullptr;
}

// The framework's own pages, for the kinds the product has no page of its own for.
std::string FrameworkDlgClassName(const std::string& itemType, const std::string& dlgKind) {
  if (dlgKind == "Summary") return itemType == "Table" ? "PreviewSummaryDlg" : "SimpleSummaryDlg";
  // Any "Set" in the name counts as many items: "MongoCollectionSet" gives "OutputAllDlg",
  // "MongoQuery" gives "OutputDlg".
  if (dlgKind == "Convert") return itemType.find("Set") != std::string::npos ? "OutputAllDlg" : "OutputDlg";
  throw Exception("Error ItemType/DlgType: " + itemType + "/" + dlgKind);
}

}  // namespace

// Each name has to equal what GetQualifiedClassName makes of the class-table entry, or creation by
// name cannot find the class. TFileDestOptions and TFolderContainOptions need no entry, since the
// factory constructs them directly.
void RegisterLodestrandClasses() {
  TRttiUtil::RegisterClassType<TMongoCollectionSourceOptions>(
      "UMongoCollectionSourceOptions.TMongoCollectionSourceOptions");
  TRttiUtil::RegisterClassType<TMongoQuerySourceOptions>("UMongoQuerySourceOptions.TMongoQuerySourceOptions");
  TRttiUtil::RegisterClassType<TMongoCollectionsChoiceOptions>(
      "UMongoCollectionsChoiceOptions.TMongoCollectionsChoiceOptions");
  TRttiUtil::RegisterClassType<TTxtExportOptions>("UTxtExportOptions.TTxtExportOptions");
  TRttiUtil::RegisterClassType<TXmlExportOptions>("UXmlExportOptions.TXmlExportOptions");
  TRttiUtil::RegisterClassType<TJsonExportOptions>("UJsonExportOptions.TJsonExportOptions");
  TRttiUtil::RegisterClassType<THtmlExportOptions>("UHtmlExportOptions.THtmlExportOptions");
  TRttiUtil::RegisterClassType<TSqlExportOptions>("USqlExportOptions.TSqlExportOptions");
  TRttiUtil::RegisterClassType<TExcelExportOptions>("UExcelExportOptions.TExcelExportOptions");
  TRttiUtil::RegisterClassType<TExcelFolderContainOptions>("UExcelFolderContainOptions.TExcelFolderContainOptions");
}

void TLodestrandSessionObjectFactory::RegisterSessionKinds() {
  for (const auto& e : kSessionKinds) SessionKinds.Add(std::string(e.Extension) + "=" + e.Kind);
}

void TLodestrandSessionObjectFactory::RegisterSessionFileSettings() {
  for (const auto& e : kSessionKinds) SessionFileSettings[e.Kind] = e.Setting;
}

void TLodestrandSessionObjectFactory::RegisterTypeClasses() {
  RegisterLodestrandClasses();
  for (const auto& e : kSourceClasses) RegisterSourceTypeClass(e.ItemType, e.Role, e.ClassName);
  std::string t;
  for (const char* type : kDestTypes) {
    RegisterDestTypeClass(type, "DestUIPackage", "FileDestUIPackage");
    // NewDestOptions tests for this exact name to build TFileDestOptions with its item type; a
    // different string here would send it to creation by name.
    RegisterDestTypeClass(type, "DestOptions", "FileDestOptions");
    RegisterDestTypeClass(type, "DestController", "FileDestController");
  }
  for (const char* type : kDestTypes) {
    t = type;
    RegisterDestTypeClass(t, "FileExportUIPackage", t + "ExportUIPackage");
    // The type name forms the class name: "Json" gives "JsonExportOptions". A type added to
    // kDestTypes therefore needs a class registered to match.
    RegisterDestTypeClass(t, "FileExportOptions", t + "ExportOptions");
    RegisterDestTypeClass(t, "FileExportController", t + "ExportController");
  }
  for (const char* type : kDestTypes) {
    t = type;
    // Excel alone has folder classes of its own; the other types get "FolderContainOptions", which
    // NewDestSetContainOptions builds directly.
    std::string folder = t == "Excel" ? "ExcelFolderContain" : "FolderContain";
    RegisterDestTypeClass(t, "DestSetContainUIPackage", folder + "UIPackage");
    RegisterDestTypeClass(t, "DestSetContainOptions", folder + "Options");
    RegisterDestTypeClass(t, "DestSetContainController", folder + "Controller");
  }
}

std::unique_ptr<TItemMapSourceColumnOptions> TLodestrandSessionObjectFactory::NewItemMapSourceColumnOptions(
    const std::string&) {
  // Collection and query sources use the same column options, so the source type is ignored.
  return std::make_unique<TMongoCollectionItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions> TLodestrandSessionObjectFactory::NewItemMapDestColumnOptions(
    const std::string&) {
  return std::make_unique<TFileItemMapDestColumnOptions>();
}

std::string TLodestrandSessionObjectFactory::GetDlgClassName(const std::string& itemType, const std::string& dlgKind) {
  // The product's table comes first; the fallback runs only for a pair it lacks, and throws if it
  // does not know the kind either.
  if (const TDlgEntry* e = FindDlg(itemType, dlgKind)) return e->ClassName;
  return FrameworkDlgClassName(itemType, dlgKind);
}

std::vector<std::pair<std::string, std::string>> TLodestrandSessionObjectFactory::PageKinds() {
  std::vector<std::pair<std::string, std::string>> kinds;
  // The 19 table rows and the three pairs added below make 22, and GetDlgClassName has a class
  // name for each.
  for (const TDlgEntry& e : kDlgClasses) kinds.emplace_back(e.ItemType, e.Kind);
  // The framework's pages: the file formats' summary, the convert pages of one and of many items.
  kinds.emplace_back("Csv", "Summary");
  kinds.emplace_back("MongoCollection", "Convert");
  kinds.emplace_back("MongoCollectionSet", "Convert");
  return kinds;
}

std::unique_ptr<TObject> TLodestrandSessionObjectFactory::NewDlg(const std::string& itemType,
                                                                 const std::string& dlgKind) {
  // For "Tsv" and "Dest" this creates "USaveTxtDlg.TSaveTxtDlg", which is then told "Tsv" below.
  std::unique_ptr<TObject> page = TRttiUtil::CreateObject(GetQualifiedClassName(GetDlgClassName(itemType, dlgKind)));
  if (const TDlgEntry* e = FindDlg(itemType, dlgKind)) {
    // A page that does not implement IWizardPageSetup gives null here and is returned as created.
    if (auto* setup = dynamic_cast<IWizardPageSetup*>(page.get())) {
      if (e->HideBack) setup->HideBackButton();
      if (e->FileType) setup->SetFileType(e->FileType);
    }
  }
  return page;
}

}  // namespace lds
