// Command-line run of a MongoDB session file.
#include "ui/shell/UMongoConvertCmdLineProcessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/UConvertUtils.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/UStringUtils.h"
#include "engine/UConvertSession.h"
#include "engine/UDestOptions.h"
#include "engine/UTableStruct.h"
#include "engine/outputs/UDBHelper.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"
#include "mongo/UMongoLogonOption.h"
#include "mongo/UMongoQuerySourceOptions.h"
#include "mongo/UShellQuery.h"
#include "ui/shell/UConvertSessionCmdHandler.h"
#include "ui/shell/UConvertSessionObjectFactory.h"
#include "ui/shell/USessionFileKeys.h"

namespace lds {

namespace {

// Why the session file cannot be read as one, in the words the run says; empty when it can. Only a
// regular file is opened (a named pipe would hold the run for ever), and it must open for reading.
std::string SessionFileProblem(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "session file: " + fileName + " does not exist.";
    return "session file: " + fileName + " cannot be read: " + std::strerror(errno) + ".";
  }
  if (S_ISDIR(st.st_mode)) return "session file: " + fileName + " is a folder, not a session file.";
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISFIFO(st.st_mode)                         ? "a named pipe"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "not a regular file";
    return "session file: " + fileName + " is " + kind + ", not a session file.";
  }
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "session file: " + fileName + " cannot be read: " + std::strerror(errno) + ".";
  ::close(fd);
  return {};
}

const char* const kLogonNames[] = {"Host", "Port", "Database", "Username", "Password"};
const char* const kSessionSection = "Export";

// A port number that does not fit the 16 bits of a TCP port would reach another port; a text that
// is no number would reach the default one.
void CheckPort(const std::string& text) {
  std::optional<int64_t> port = TryStrToInt64(text);
  if (!port || *port < 1 || *port > 65535)
    throw Exception("Port " + text + " is no TCP port: a port is a number from 1 to 65535");
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Keys with a few words for values: any other word would silently choose one of them.
struct TChoiceKey {
  const char* Key;
  const char* DestType;  ///< the destinations that read the key ("" all)
  bool AnyCase;
  std::vector<const char*> Values;
};

const TChoiceKey kChoiceKeys[] = {
    {"LoadRowsType", "", true, {"All", "Part"}},
    {"JsonFormat", "Json", false, {"Array With Name", "Array Without Name", "One By One", "MongoDB Export Format"}},
    {"FieldNodeType", "Xml", false, {"Child Element", "Attribute"}},
    {"DestMode", "Sql", true, {"Replace", "Insert", "Update", "Upsert"}},
};

// Reads the keys of a session file that decide what it runs, and says what it cannot run as written.
class TSessionKeyCheck {
public:
  explicit TSessionKeyCheck(const std::string& fileName) : FileName(fileName), Ini(ExpandFileName(fileName)) {}

  std::string Problem(TSessionObjectFactory& factory) const {
    if (std::string problem = KindKeysProblem(); !problem.empty()) return problem;
    const std::string sourceType = Value("SourceType");
    const std::string destType = Value("DestType");
    if (sourceType.empty())
      return Missing("SourceType", "the kind of source: MongoCollection, MongoQuery or MongoCollectionSet");
    if (destType.empty()) return Missing("DestType", "the kind of file: Csv, Tsv, Txt, Excel, Xml, Json, Html or Sql");
    if (SameText(sourceType, "MongoCollection") && Value("SourceCollection").empty())
      return Missing("SourceCollection", "the collection the session exports");
    if (SameText(sourceType, "MongoQuery") && Value("Query").empty())
      return Missing("Query", "the find query the session runs");
    if (IsSetType(destType)) {
      if (DestFolder().empty()) return "The session names no destination folder (\"DestFolder\" is empty)";
    } else if (DestFile().empty()) {
      return Missing("DestFile", "the file the session writes");
    }
    for (const TChoiceKey& choice : kChoiceKeys) {
      std::string problem = ChoiceProblem(choice, destType);
      if (!problem.empty()) return problem;
    }
    // A script of one file names one table: without it every statement names a table of no name.
    if (SameText(destType, "Sql") && Value("DestTable").empty())
      return Missing("DestTable", "the table the script's statements name");
    if (std::string problem = UpsertProblem(destType); !problem.empty()) return problem;
    if (std::string problem = UpdateKeyProblem(destType); !problem.empty()) return problem;
    if (std::string problem = CollectionListProblem(); !problem.empty()) return problem;
    if (std::string problem = ColumnChoiceProblem(factory); !problem.empty()) return problem;
    return RowsProblem();
  }

  /// The query read as the reader reads it, without a wire: its own message when it is not understood.
  std::string QueryProblem() const {
    if (!SameText(Value("SourceType"), "MongoQuery")) return {};
    try {
      CheckShellFind(QueryFromIniText(Ini.ReadString(kSessionSection, "Query", "")));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  /// The session's kinds (ConvertType, SourceType, DestType), a one-file-per-item run's file options
  /// and a one-file run's destination (its Fields' date forms among them), read as the run reads
  /// them, without a wire: the message the run would give.
  std::string KindProblem(TSessionObjectFactory& factory) const {
    auto* convert = dynamic_cast<TConvertSessionObjectFactory*>(&factory);
    if (!convert) return {};
    try {
      std::unique_ptr<TConvertSession> session = convert->NewSessionOfFile(FileName);
      if (!session->LoadRunItemKeys(FileName)) session->LoadDestKeys(FileName);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  /// The file is one the session writes (resolved as the writers resolve them); the files of a
  /// one-file-per-item run are named and numbered by the session's own options, as the run names them.
  bool Writes(TSessionObjectFactory& factory, const std::string& file) const {
    if (!IsSetType(Value("DestType"))) {
      const std::string dest = DestFile();
      return !dest.empty() && IsSameFile(ExpandFileName(ExpandDateMacros(dest)), file);
    }
    const TSameFileTest target(file);
    for (const std::string& path : FolderRunFiles(factory))
      if (target.SameAs(ExpandFileName(ExpandDateMacros(path)))) return true;
    return false;
  }

private:
  std::string Value(const char* key) const { return Trim(Ini.ReadString(kSessionSection, key, "")); }
  static bool IsSetType(const std::string& destType) {
    return destType.size() > 3 && SameText(destType.substr(destType.size() - 3), "Set");
  }
  std::string Extension() const { return LowerCase(std::filesystem::path(FileName).extension().string()); }
  // The extension says what the session is; kind keys of another kind would run something else
  // than the file says, or a part of it.
  std::string KindKeysProblem() const {
    struct TKind {
      const char* Extension;
      const char* ConvertType;
      const char* SourceType;
    };
    static const TKind kKinds[] = {{".uld", "MongoCollectionToFile", "MongoCollection"},
                                   {".ulq", "MongoQueryToFile", "MongoQuery"},
                                   {".uls", "MongoCollectionSetToFile", "MongoCollectionSet"},
                                   {".ula", "MongoCollectionSetToFileSet", "MongoCollectionSet"}};
    const std::string extension = Extension();
    const TKind* own = nullptr;
    for (const TKind& kind : kKinds)
      if (extension == kind.Extension) own = &kind;
    if (!own) return {};
    std::vector<std::string> wrong;
    for (const char* key : {"ConvertType", "SourceType"}) {
      const bool convert = key == std::string("ConvertType");
      const std::string value = Value(key);
      // A name of no kind at all is said by its own check, with the names known.
      const bool known = std::any_of(std::begin(kKinds), std::end(kKinds), [&](const TKind& kind) {
        return SameText(value, convert ? kind.ConvertType : kind.SourceType);
      });
      if (known && !SameText(value, convert ? own->ConvertType : own->SourceType))
        wrong.push_back(Quoted(std::string(key) + "=" + value));
    }
    if (wrong.empty()) return {};
    return "The session file " + Quoted(FileName) + " has " + wrong[0] + (wrong.size() > 1 ? " and " + wrong[1] : "") +
           ", which contradict" + (wrong.size() > 1 ? "" : "s") + " its extension " + extension + ": a " + extension +
           " session has " + Quoted(std::string("ConvertType=") + own->ConvertType) + " and " +
           Quoted(std::string("SourceType=") + own->SourceType) +
           "; write those, or give the file the extension of the kind its keys describe";
  }
  // Every list of collections is read before the logon: an empty entry would be a collection without a name.
  std::string CollectionListProblem() const {
    for (const char* key : {"SelectedItems", "Collections"}) {
      try {
        ReadCollectionList(Ini.ReadListString(kSessionSection, key, ""), key);
      } catch (const std::exception& e) {
        std::string what = e.what();
        if (what.starts_with("The session has ")) what.erase(0, 16);
        return "The session file " + Quoted(FileName) + " has " + what;
      }
    }
    return {};
  }
  // The keys of a choice of columns, read as the run reads them: what no data can make runnable
  // (a path into a document, numbers without their fields, lists of different lengths) is refused here.
  std::string ColumnChoiceProblem(TSessionObjectFactory& factory) const {
    // "Columns" is read by the session's load whatever the kind: a number it cannot read stops that load.
    std::vector<int64_t> written;
    try {
      written = ParseColumnsValue(Value("Columns"));
    } catch (const std::exception& e) {
      std::string what = e.what();
      if (what.starts_with("The session has ")) what.erase(0, 16);
      return "The session file " + Quoted(FileName) + " has " + what;
    }
    TColumnChoice columns;
    try {
      columns = ParseFieldsValue(Ini.ReadString(kSessionSection, "Fields", ""));
    } catch (const std::exception&) {
      return {};  // not four parts: the run's load says so
    }
    // The keys the run takes, by the kind of set the run's own session of the file is.
    std::string setType;
    try {
      auto* convert = dynamic_cast<TConvertSessionObjectFactory*>(&factory);
      if (!convert) return {};
      setType = convert->NewSessionOfFile(FileName)->SourceSetOptions->SourceOptions->SetType;
    } catch (const std::exception&) {
      return {};  // a session of no known kind: the run's load says so
    }
    const TChoiceKeys keys = ReadChoiceKeys(Ini, kSessionSection, setType);
    const std::vector<int64_t> numbers = keys.NumbersRead ? written : std::vector<int64_t>();
    const std::string problem = ChoiceKeysProblem(keys.Chosen ? columns : TColumnChoice(), numbers);
    return problem.empty() ? problem : "The session file " + Quoted(FileName) + " " + problem;
  }
  // Older sessions name the target "DataFile" or "DataFolder".
  std::string DestFile() const {
    std::string v = Value("DestFile");
    return v.empty() ? Value("DataFile") : v;
  }
  std::string DestFolder() const {
    std::string v = Value("DestFolder");
    return v.empty() ? Value("DataFolder") : v;
  }
  std::string Missing(const char* key, const std::string& what) const {
    return "The session file " + Quoted(FileName) + " has no " + Quoted(key) + " (" + what + ")";
  }
  std::string BadValue(const char* key, const std::string& value, const std::string& what) const {
    return "The session file " + Quoted(FileName) + " has " + Quoted(std::string(key) + "=" + value) + ": " + what;
  }
  std::string ChoiceProblem(const TChoiceKey& choice, const std::string& destType) const {
    const std::string value = Value(choice.Key);
    if (value.empty() || !StartsText(choice.DestType, destType)) return {};
    std::string list;
    for (size_t i = 0; i < choice.Values.size(); ++i) {
      const char* known = choice.Values[i];
      if (choice.AnyCase ? SameText(value, known) : value == known) return {};
      list += std::string(i == 0 ? "" : i + 1 == choice.Values.size() ? " or " : ", ") + Quoted(known);
    }
    return BadValue(choice.Key, value, std::string("it is ") + list + (choice.AnyCase ? " (in any letter case)" : ""));
  }
  // The dialect itself says whether it has an upsert statement; without one the item would fail
  // only after the logon.
  std::string UpsertProblem(const std::string& destType) const {
    const std::string mode = Value("DestMode"), dialect = Value("DestDBType");
    if (!StartsText("Sql", destType) || !SameText(mode, "Upsert")) return {};
    std::unique_ptr<TDBHelper> helper;
    try {
      helper = TDBObjectFactory::CreateDBHelper(dialect);
    } catch (const std::exception&) {
      return {};  // an unknown dialect is said by the run's own check
    }
    TStringList columns;
    columns.Add("key");
    try {
      helper->GetUpsertSql("", "table", columns, columns, "key");
    } catch (const std::exception&) {
      return BadValue("DestMode", mode,
                      "the SQL dialect " + Quoted(dialect) +
                          " (DestDBType) has no upsert statement: write \"Insert\", \"Update\" or \"Replace\"");
    }
    return {};
  }
  // An update or upsert finds each record's row by its key: without a key, or with nothing beside it
  // to set, no statement can be written, and the run would say so only after the logon. A key that
  // is not among the columns is said by the run, which knows the columns.
  std::string UpdateKeyProblem(const std::string& destType) const {
    const std::string mode = Value("DestMode");
    if (!StartsText("Sql", destType) || !(SameText(mode, "Update") || SameText(mode, "Upsert"))) return {};
    const std::string key = Value("DestUpdateKey");
    const std::string withMode = "with " + Quoted("DestMode=" + mode);
    if (key.empty()) return Missing("DestUpdateKey", withMode + " it names the column whose value finds each row");
    const std::vector<std::string> columns = FieldsValueNames(Ini.ReadString(kSessionSection, "Fields", ""));
    if (!columns.empty() &&
        std::all_of(columns.begin(), columns.end(), [&](const std::string& column) { return SameText(column, key); }))
      return BadValue("DestUpdateKey", key,
                      withMode + " the key is the only column that \"Fields\" lists, and an " + LowerCase(mode) +
                          " sets at least one column beside its key");
    return {};
  }
  // "Part" exports LoadRows records after SkipRows; a count that is no number would export none.
  std::string RowsProblem() const {
    if (!SameText(Value("LoadRowsType"), "Part")) return {};
    const char* count = "with \"LoadRowsType=Part\" it is the number of records to export, a whole number of 0 or more";
    if (Value("LoadRows").empty()) return Missing("LoadRows", count);
    for (const char* key : {"LoadRows", "SkipRows"}) {
      const std::string value = Value(key);
      if (value.empty()) continue;
      std::optional<int64_t> n = TryStrToInt64(value);
      if (!n || *n < 0 || *n > INT32_MAX)
        return BadValue(key, value,
                        key == std::string("LoadRows")
                            ? count
                            : "with \"LoadRowsType=Part\" it is the number of records to skip, a whole number of 0 or "
                              "more");
    }
    return {};
  }

  std::vector<std::string> FolderRunFiles(TSessionObjectFactory& factory) const {
    auto* convert = dynamic_cast<TConvertSessionObjectFactory*>(&factory);
    if (!convert) return {};
    try {
      return convert->NewSessionOfFile(FileName)->LoadRunItemFiles(FileName);
    } catch (const std::exception&) {
      return {};  // a session that does not load writes nothing; its run says why
    }
  }

  std::string FileName;
  mutable TMyIniFile Ini;
};

}  // namespace

bool TMongoConvertCmdLineProcessor::Process() {
  SessionFile = GetParam("session");
  if (!SessionFile.empty()) {
    // Without its file the session has no logon either: the missing file is what the user must hear of.
    if (std::string problem = SessionFileProblem(SessionFile); !problem.empty()) {
      Logger->Error(problem);
      return false;
    }
    // What the session file alone shows to be wrong is said before the logon, and nothing is written.
    if (SessionObjectFactory && SessionObjectFactory->IsSessionFile(SessionFile)) {
      const TSessionKeyCheck check(SessionFile);
      std::string problem = TSessionFileKeys::SectionProblem(SessionFile, kSessionSection);
      TSessionFileKeys::TFindings keys;
      if (auto* convert = dynamic_cast<TConvertSessionObjectFactory*>(SessionObjectFactory))
        keys = TSessionFileKeys(*convert, SessionFile).Check(SessionFile, kSessionSection);
      // What the run takes instead of what was written is said first: it may explain a refusal.
      for (const std::string& warning : keys.Warnings) {
        Logger->Log(llWarn, warning);
        PrintToStderr(warning);
      }
      if (problem.empty()) problem = check.Problem(*SessionObjectFactory);
      if (problem.empty()) problem = keys.Refusal;
      if (!problem.empty()) {
        Logger->Error(problem + "; the run does not start");
        return false;
      }
      problem = check.QueryProblem();
      if (problem.empty()) problem = check.KindProblem(*SessionObjectFactory);
      if (!problem.empty()) {
        Logger->Error(problem);
        return false;
      }
    }
  }
  bool logon = Logon();
  if (logon && !SessionFile.empty()) RunSessionFile();
  return logon;
}

std::vector<std::string> TMongoConvertCmdLineProcessor::ParamNames() const {
  return {"session", "logfile", "Host", "Port", "Database", "Username", "Password"};
}

std::string TMongoConvertCmdLineProcessor::LogFileConflict() const {
  const std::string session = GetParam("session");
  if (session.empty() || !SessionFileProblem(session).empty()) return {};
  // Lines appended to the session or to a file the run writes would spoil it before any check of the items.
  if (IsSameFile(LogFile, session))
    return "the log file " + Quoted(LogFile) + " is the session file; it is not written";
  if (SessionObjectFactory && SessionObjectFactory->IsSessionFile(session) &&
      TSessionKeyCheck(session).Writes(*SessionObjectFactory, ExpandFileName(LogFile)))
    return "the log file " + Quoted(LogFile) + " is a file the session " + Quoted(session) +
           " writes; it is not written";
  return {};
}

bool TMongoConvertCmdLineProcessor::LogonSide(TMongoObjectFactory& factory, bool withParams, const char* section,
                                              const char* side) {
  const bool inSession = SessionHasSection(section);
  if (!withParams && !inSession) {
    Logger->Error(std::string("Can not logon ") + side + " DB, no cmd params, no ini values.");
    return false;
  }
  // The session's section (its defaults where it has no value), then what the command line gives.
  TMongoLogonOption values;
  std::string port = "27017";
  values.Host = "localhost";
  values.Database = "test";
  if (inSession) {
    values.LoadFromFile(SessionFile, section);
    port = Trim(TMyIniFile(ExpandFileName(SessionFile)).ReadString(section, "Port", ""));
    if (port.empty()) port = "27017";
  }
  TStringList logon;
  for (const char* name : kLogonNames) {
    std::string given = GetParam(name);
    std::string value = !given.empty()               ? given
                        : SameText(name, "Host")     ? values.Host
                        : SameText(name, "Port")     ? port
                        : SameText(name, "Database") ? values.Database
                        : SameText(name, "Username") ? values.Username
                                                     : values.Password;
    if (SameText(name, "Port")) port = value;
    logon.Add(std::string(name) + "=" + value);
  }
  CheckPort(port);
  // Without either of the two the logon goes unauthenticated and fails later as "not authorized".
  const std::string user = ParamValue(logon, "Username"), password = ParamValue(logon, "Password");
  const std::string where = inSession
                                ? std::string(" on the command line or in the session's [") + section + "] section"
                                : std::string(" on the command line");
  if (std::string missing = MissingCredentialText(user, password); !missing.empty())
    throw Exception(missing + ": give \"" + (password.empty() ? "Password" : "Username") + "=\"" + where);
  if (!withParams) return factory.GetLogon()->LogonFromIni(SessionFile, section);
  return factory.GetLogon()->LogonFromParams(logon);
}

bool TMongoConvertCmdLineProcessor::Logon() {
  if (!SourceObjectFactory && !TargetObjectFactory) return true;
  bool result = false;
  bool sourceDone = false;
  try {
    bool withParams = HasLogonParams();
    if (SourceObjectFactory) {
      result = LogonSide(*SourceObjectFactory, withParams, "SourceDB", "Source");
      if (!result) return false;
      sourceDone = true;
    }
    if (!TargetObjectFactory || TargetObjectFactory == SourceObjectFactory) return result;
    return LogonSide(*TargetObjectFactory, withParams, "TargetDB", "Target");
  } catch (const std::exception& e) {
    Logger->Error(e.what());
    return sourceDone && result;
  }
}

bool TMongoConvertCmdLineProcessor::HasLogonParams() const {
  for (const char* name : kLogonNames)
    if (!GetParam(name).empty()) return true;
  return false;
}

bool TMongoConvertCmdLineProcessor::SessionHasSection(const std::string& name) const {
  if (SessionFile.empty()) return false;
  TIniFile ini(SessionFile);
  TStringList sections;
  ini.ReadSections(sections);
  for (const std::string& s : sections)
    if (SameText(s, name)) return true;
  return false;
}

void TMongoConvertCmdLineProcessor::RunSessionFile() {
  if (std::string problem = SessionFileProblem(SessionFile); !problem.empty()) {
    Logger->Error(problem);
    return;
  }
  Logger->Info(SessionFile);
  if (!SessionObjectFactory || !SessionObjectFactory->IsSessionFile(SessionFile)) {
    Logger->Error("invalid session file: " + SessionFile);
    return;
  }
  TConvertSessionCmdHandler handler(SessionObjectFactory);
  RunSucceeded = handler.Run(SessionFile, LogFile);
  // The log's full path: a run started by cron has the home folder as its working folder.
  if (!RunSucceeded)
    PrintToStderr("the session \"" + SessionFile + "\" did not succeed in full" +
                  (LogFile.empty() ? std::string(" (no logfile= was given)")
                                   : "; see the log file \"" + ExpandFileName(LogFile) + "\""));
}

}  // namespace lds
