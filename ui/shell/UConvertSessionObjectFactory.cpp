// Framework session object factory.
#include "ui/shell/UConvertSessionObjectFactory.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/SysUtils.h"
#include "core/URttiUtil.h"

namespace lds {

namespace {

// Turns a session file or a pair of type names into the objects that run the session.
// NewSessionFromFile takes the type names from the file, corrects their letter case against the
// registered tables, picks the file setting by extension and only then loads the options. ClassOf
// chooses the set and map options by which sides are sets, while the parts of one item type are
// looked up by role in the class tables and mostly created by qualified name. Those lookups depend
// on Init having filled the tables through the derived class's registrations.
enum class TConvertClass { OneToOne, ManyToOne, ManyToMany, None };

// Sorts the options by which side is a set. A single source with a set destination has no class
// and gives None, which the callers turn into an error: "MongoCollectionSet" to "Csv" is
// ManyToOne, "MongoCollection" to "CsvSet" is None.
TConvertClass ClassOf(const TConvertTypeOptions& o) {
  bool s = IsSetType(o.SourceType), d = IsSetType(o.DestType);
  if (!s && !d) return TConvertClass::OneToOne;
  if (s && !d) return TConvertClass::ManyToOne;
  if (s && d) return TConvertClass::ManyToMany;
  return TConvertClass::None;
}

// Marked noreturn so that the methods ending in this call after their switch need no return value.
[[noreturn]] void RaiseConvertTypeError(const char* operation, const TConvertTypeOptions& o) {
  throw Exception(std::string("TConvertSessionObjectFactory.") + operation +
                  " Error ConvertTypeOptions: " + o.GetTypeText());
}

template <class T>
std::unique_ptr<T> Initialized(std::unique_ptr<T> obj) {
  // Runs only once the constructor has finished; the pointer must not be null, and ownership
  // passes on to the caller.
  obj->Init();
  return obj;
}

// The registered spelling of a type name given in any letter case ("csvset" -> "CsvSet"); a name
// that is none of the registered ones fails in the session's own words.
std::string KnownTypeName(const std::map<std::string, TStringList>& table, const std::string& given, const char* key) {
  if (given.empty()) return given;
  // "Csv" and "Tsv" also name the delimited-text writer; no source goes by them.
  std::vector<std::string> known;
  if (std::string(key) == "DestType") known = {"Csv", "Tsv"};
  // An item type is listed under several roles, so a name is added once only; otherwise the error
  // text would repeat it.
  for (const auto& [role, names] : table)
    for (int i = 0; i < names.Count(); ++i)
      if (std::find(known.begin(), known.end(), names.Names(i)) == known.end()) known.push_back(names.Names(i));
  std::string base = given;
  std::string set;
  // The tables hold item types without "Set", so the suffix is cut off in any letter case and put
  // back as "Set": "tsvSET" is looked up as "tsv" and returns "TsvSet". The length test keeps a
  // bare "Set" from becoming an empty base.
  if (base.size() > 3 && SameText(base.substr(base.size() - 3), "Set")) {
    base.erase(base.size() - 3);
    set = "Set";
  }
  for (const std::string& name : known)
    if (SameText(name, base)) return name + set;
  std::sort(known.begin(), known.end());
  std::string list;
  for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
  throw Exception("The session's " + std::string(key) + " \"" + given + "\" is not known: it is one of " + list +
                  ", with \"Set\" appended for a .ula session (letter case does not matter)");
}

// The registered spelling of a ConvertType given in any letter case; another name would read the
// session's keys from no section at all.
std::string KnownConvertType(const std::map<std::string, TSessionFileSetting>& kinds, const std::string& given) {
  if (given.empty()) return given;
  std::string list;
  for (const auto& [kind, setting] : kinds) {
    // Returns the map's own key, because GetSessionFileSetting later finds the setting by exact
    // name: "mongoquerytofile" becomes "MongoQueryToFile".
    if (SameText(kind, given)) return kind;
    list += (list.empty() ? "" : ", ") + kind;
  }
  throw Exception("The session's ConvertType \"" + given + "\" is not known: it is one of " + list +
                  " (letter case does not matter)");
}

// Keeps one line per name: registering a name again overwrites its line in place, so the last
// registration wins.
void AddOrReplaceLine(TStringList& list, const std::string& name, const std::string& value) {
  int i = list.IndexOfName(name);
  if (i >= 0)
    list[i] = name + "=" + value;
  else
    list.Add(name + "=" + value);
}

}  // namespace

// Has to run on the finished object: the registrations are virtual, and a virtual call made during
// construction does not reach the derived class. Clearing comes first because a registration may
// append, and a repeated Init would then double the session kinds.
void TConvertSessionObjectFactory::Init() {
  SessionKinds.Clear();
  RegisterSessionKinds();
  SessionFileSettings.clear();
  RegisterSessionFileSettings();
  RegisterFormClasses();
  SourceTypeClasses.clear();
  DestTypeClasses.clear();
  RegisterTypeClasses();
}

bool TConvertSessionObjectFactory::IsSessionFile(const std::string& fileName) const {
  // The extension keeps its dot, as the names in SessionKinds do: "a.uld" gives ".uld". The
  // comparison below is exact, so letter case counts.
  std::string ext = std::filesystem::path(fileName).extension().string();
  for (int i = 0; i < SessionKinds.Count(); ++i)
    if (SessionKinds.Names(i) == ext) return true;
  return false;
}

std::unique_ptr<TTaskSession> TConvertSessionObjectFactory::NewSessionFromFile(const std::string& fileName) {
  // The session gets its file setting here, before LoadFromFile, because the setting decides which
  // section the options are read from.
  std::unique_ptr<TConvertSession> session = NewSessionOfFile(fileName);
  session->LoadFromFile(fileName);
  return session;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSessionOfFile(const std::string& fileName) {
  // The types come from the file itself where it yields them; on a null result they follow from
  // the session kind of the extension.
  std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::CreateFromSessionFile(fileName);
  if (!options)
    options = TConvertTypeOptions::CreateFromConvertType(
        GetSessionKind(std::filesystem::path(fileName).extension().string()));
  // Later lookups compare names exactly, so letter case is corrected here; an unknown name throws
  // before any session is created.
  options->ConvertType = KnownConvertType(SessionFileSettings, options->ConvertType);
  options->SourceType = KnownTypeName(SourceTypeClasses, options->SourceType, "SourceType");
  // The SelectFile names are placeholders that the table does not hold, so KnownTypeName would
  // throw on them.
  if (!SameText(options->DestType, "SelectFile") && !SameText(options->DestType, "SelectFileSet"))
    options->DestType = KnownTypeName(DestTypeClasses, options->DestType, "DestType");
  // The placeholder gives way to the type ReadUnloadDestType returns for this file; the set form
  // has "Set" put back, so "Xml" becomes "XmlSet".
  if (options->DestType == "SelectFile")
    options->DestType = TConvertTypeOptions::ReadUnloadDestType(fileName);
  else if (options->DestType == "SelectFileSet")
    options->DestType = TConvertTypeOptions::ReadUnloadDestType(fileName) + "Set";
  // The file settings (its section) are those of its extension's kind, whatever "ConvertType" says
  // (the key check warns of one that names another kind); a file of another extension takes its
  // "ConvertType".
  std::string kind = GetSessionKind(std::filesystem::path(fileName).extension().string());
  // Has to be read before options is moved into NewSession, which leaves the pointer null.
  if (kind.empty()) kind = options->ConvertType;
  std::unique_ptr<TConvertSession> session = NewSession(std::move(options));
  // NewSession has already applied the setting of ConvertType; this call replaces it. A ".ulq"
  // file whose ConvertType is "MongoCollectionToFile" still ends up with the setting of
  // "MongoQueryToFile".
  session->SetFileSetting(GetSessionFileSetting(kind));
  return session;
}

std::unique_ptr<TSessionExecutor> TConvertSessionObjectFactory::NewSessionExecutor(const std::string&) {
  return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TOutputer> TConvertSessionObjectFactory::NewOutputer(const std::string&, const std::string& logFile) {
  auto r = std::make_unique<TLogConvertOutputer>();
  r->LogFile = logFile;
  return r;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSession(
    std::unique_ptr<TConvertTypeOptions> options) {
  // Copied out before the move below, after which options is null.
  std::string kind = options->ConvertType;
  auto session = std::make_unique<TConvertSession>(std::move(options));
  session->SetFileSetting(GetSessionFileSetting(kind));
  return session;
}

std::string TConvertSessionObjectFactory::GetSessionKind(const std::string& extension) const {
  return SessionKinds.Values(extension);
}

TSessionFileSetting TConvertSessionObjectFactory::GetSessionFileSetting(const std::string& sessionKind) const {
  auto it = SessionFileSettings.find(sessionKind);
  // An unknown kind gives a default-built setting and raises no error.
  return it == SessionFileSettings.end() ? TSessionFileSetting{} : it->second;
}

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(const TConvertTypeOptions& o) {
  switch (ClassOf(o)) {
    case TConvertClass::OneToOne: return Initialized(std::make_unique<T1ItemSourceSetOptions>(o.SourceType));
    case TConvertClass::ManyToOne:
      return Initialized(std::make_unique<TNItemSourceSetOptions>(GetSetItemType(o.SourceType), "SetTypeNTo1"));
    case TConvertClass::ManyToMany:
      return Initialized(std::make_unique<TNItemSourceSetOptions>(GetSetItemType(o.SourceType), "SetTypeNToN"));
    case TConvertClass::None: break;
  }
  RaiseConvertTypeError("NewSourceSetOptions", o);
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions& o) {
  switch (ClassOf(o)) {
    case TConvertClass::OneToOne:
    case TConvertClass::ManyToOne: return Initialized(std::make_unique<T1ItemDestSetOptions>(o.DestType));
    case TConvertClass::ManyToMany:
      return Initialized(std::make_unique<TNItemDestSetOptions>(GetSetItemType(o.DestType)));
    case TConvertClass::None: break;
  }
  RaiseConvertTypeError("NewDestSetOptions", o);
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions& o) {
  switch (ClassOf(o)) {
    case TConvertClass::OneToOne: return Initialized(std::make_unique<T1To1ItemMapOptions>());
    case TConvertClass::ManyToOne: return Initialized(std::make_unique<TNTo1ItemMapOptions>());
    case TConvertClass::ManyToMany: return Initialized(std::make_unique<TNToNItemMapOptions>(o));
    case TConvertClass::None: break;
  }
  RaiseConvertTypeError("NewItemMapOptions", o);
}

std::unique_ptr<TSourceOptions> TConvertSessionObjectFactory::NewSourceOptions(const std::string& itemType) {
  // For "MongoQuery" the table gives "MongoQuerySourceOptions", which is created as
  // "UMongoQuerySourceOptions.TMongoQuerySourceOptions"; the class must be registered with
  // TRttiUtil under exactly that name.
  std::string name = GetSourceTypeClass(itemType, "SourceOptions");
  return TRttiUtil::CreateObjectAs<TSourceOptions>(GetQualifiedClassName(name));
}

std::unique_ptr<TSourceSetChoiceOptions> TConvertSessionObjectFactory::NewSourceSetChoiceOptions(
    const std::string& itemType) {
  std::string name = GetSourceTypeClass(itemType, "SourceSetChoiceOptions");
  return TRttiUtil::CreateObjectAs<TSourceSetChoiceOptions>(GetQualifiedClassName(name));
}

std::unique_ptr<TDestOptions> TConvertSessionObjectFactory::NewDestOptions(const std::string& itemType) {
  std::string name = GetDestTypeClass(itemType, "DestOptions");
  // Built directly because this class takes the item type, which creation by name does not pass.
  // It gets the original itemType, so "Csv" stays "Csv" although the lookup went through "Txt".
  if (name == "FileDestOptions") return Initialized(std::make_unique<TFileDestOptions>(itemType));
  return TRttiUtil::CreateObjectAs<TDestOptions>(GetQualifiedClassName(name));
}

std::unique_ptr<TFileExportOptions> TConvertSessionObjectFactory::NewFileExportOptions(const std::string& itemType) {
  std::string name = GetDestTypeClass(itemType, "FileExportOptions");
  return TRttiUtil::CreateObjectAs<TFileExportOptions>(GetQualifiedClassName(name));
}

std::unique_ptr<TDestSetContainOptions> TConvertSessionObjectFactory::NewDestSetContainOptions(
    const std::string& itemType) {
  std::string name = GetDestTypeClass(itemType, "DestSetContainOptions");
  // This class also has to be told its item type, so it is built directly; a class registered
  // under another name is created by name below.
  if (name == "FolderContainOptions") return Initialized(std::make_unique<TFolderContainOptions>(itemType));
  return TRttiUtil::CreateObjectAs<TDestSetContainOptions>(GetQualifiedClassName(name));
}

std::string TConvertSessionObjectFactory::GetTypeClass(const std::map<std::string, TStringList>& table,
                                                       const char* side, const char* kind, const std::string& itemType,
                                                       const std::string& role) const {
  auto it = table.find(role);
  if (it == table.end())
    throw Exception(std::string("TConvertSessionObjectFactory.Get") + side + "TypeClass TryGetValue False Error " +
                    kind + "/ClassType: " + itemType + "/" + role);
  // Csv and Tsv borrow the Txt line, so a class registered under either of those names would not
  // be found here.
  std::string key = itemType == "Csv" || itemType == "Tsv" ? "Txt" : itemType;
  std::string name = it->second.Values(key);
  if (name.empty())
    throw Exception(std::string("TConvertSessionObjectFactory.Get") + side + "TypeClass Result Empty Error " + kind +
                    "/ClassType: " + itemType + "/" + role);
  return name;
}

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& itemType,
                                                             const std::string& role) const {
  return GetTypeClass(SourceTypeClasses, "Source", "SourceType", itemType, role);
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& itemType, const std::string& role) const {
  return GetTypeClass(DestTypeClasses, "Dest", "DestType", itemType, role);
}

void TConvertSessionObjectFactory::RegisterSourceTypeClass(const std::string& itemType, const std::string& role,
                                                           const std::string& className) {
  AddOrReplaceLine(SourceTypeClasses[role], itemType, className);
}

void TConvertSessionObjectFactory::RegisterDestTypeClass(const std::string& itemType, const std::string& role,
                                                         const std::string& className) {
  AddOrReplaceLine(DestTypeClasses[role], itemType, className);
}

bool TConvertSessionObjectFactory::IsFileType(const std::string& itemType) {
  static const char* const kFileTypes[] = {"Txt", "Csv", "Tsv", "Ini", "Excel", "Xml", "Json", "Rdf"};
  for (const char* t : kFileTypes)
    if (itemType == t) return true;
  return false;
}

}  // namespace lds
