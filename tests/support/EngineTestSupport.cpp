// Test equipment of the engine tests.
#include "EngineTestSupport.h"

#include <cstring>
#include <filesystem>

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/outputs/UTxtExportOptions.h"
#include "core/URegistry.h"
#include "core/URttiUtil.h"
#include "engine/UItemMapOptions.h"
#include "engine/UDestSetOptions.h"

namespace lds::test {

// Equips engine tests with sources held in memory, writers that fail on demand and a factory that
// builds whole sessions from them. A test puts a table into this process-wide map, builds a
// session whose source bears the table's name, and runs it; the reader looks the name up when it
// opens. The fixture has to exist first, because it installs the factory globally, gives the test
// its own folder and captures the log. Its destructor empties the map and removes the factory
// again.
std::map<std::string, TMemoryTable>& MemoryTables() {
  static std::map<std::string, TMemoryTable> tables;
  return tables;
}

// Uses find, since operator[] would quietly add an empty table under a mistyped name. The
// reference holds as long as the entry stays in the map.
const TMemoryTable& TMemoryDataReader::NamedTable() const {
  auto it = MemoryTables().find(TableName);
  if (it == MemoryTables().end()) throw Exception("No memory table " + TableName);
  return it->second;
}

void TMemoryDataReader::Open() {
  // Noted before the lookup, so an open that fails on an unknown table is recorded too.
  Reads += 'O';
  SampledRows = 0;
  Current = nullptr;
  Current = &Table();
  Opened = true;
  // Rows count from 1, so index 1 is Rows[0]. It is set for an empty table as well; reading a
  // value then throws from at().
  CurrentIndex = 1;
}

std::string TMemoryDataReader::ColumnValue(int i) const {
  const auto& row = Table().Rows.at(static_cast<size_t>(CurrentIndex - 1));
  return row.at(static_cast<size_t>(i));
}

// Returns a reference into the table itself and leaves the buffer argument unused, so the row must
// not change while the caller holds the result.
const std::string& TMemoryDataReader::FilteredValueRef(int i, std::string&) const {
  const auto& row = Table().Rows.at(static_cast<size_t>(CurrentIndex - 1));
  const std::string& v = row.at(static_cast<size_t>(i));
  // Just the exact text "!read" fails; a longer value such as "!reader" is returned as usual.
  if (v.size() == 5 && v.compare("!read") == 0) throw Exception("cannot read value");
  return v;
}

void TMemorySourceOptions::ConfigDataReader() {
  // The cast is unchecked: DataReader must already hold a TMemoryDataReader.
  auto& r = static_cast<TMemoryDataReader&>(*DataReader);
  r.TableName = SourceName;
  // The fixture sets this variable to its own folder; without it the root of the temporary home is
  // used.
  const char* folder = std::getenv("LDS_TEST_BAD_FOLDER");
  r.BadFolder = folder ? folder : lds::testing::TempHomeEnvironment::Root();
}

void TMemorySourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  // Opened after the base class has saved, so the collection name joins the section just written.
  TIniFile ini(fileName);
  ini.WriteString(section, "Collection", SourceName);
}

void TMemorySourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TIniFile ini(fileName);
  std::string name = ini.ReadString(section, "Collection", "");
  // A file without the key leaves the present source name alone.
  if (!name.empty()) SetSourceName(name);
}

void TMemorySetChoiceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  std::string joined;
  // Items "a" and "b" become "a|b". The bar is not escaped, so names must not contain one.
  for (int i = 0; i < Items.Count(); ++i) joined += (i ? "|" : "") + Items[i];
  TIniFile ini(fileName);
  ini.WriteString(section, "Collections", joined);
}

void TMemorySetChoiceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  std::string joined = ini.ReadString(section, "Collections", "");
  Items.Clear();
  size_t pos = 0;
  // The condition only guards against empty text, which gives an empty list; the loop ends at the
  // break. For "a|b" the first pass adds "a" and moves pos to 2, the second finds no bar, adds "b"
  // and stops.
  while (!joined.empty()) {
    size_t bar = joined.find('|', pos);
    Items.Add(joined.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
}

bool TMemorySetChoiceOptions::IsEqual(const TDataConvertModel& other) const {
  return Items.Items() == CheckedCast<TMemorySetChoiceOptions>(other, "TMemorySetChoiceOptions").Items.Items();
}

void TFailingTxtWriter::SetValue(int column, const std::string& text) {
  // A prefix test: "!set1" is refused as well. It throws before the base class sees the value.
  if (text.rfind("!set", 0) == 0) throw Exception("refused value " + text);
  TTxtWriter::SetValue(column, text);
}

void TFailingTxtWriter::Write() {
  // Looks at the whole assembled line, so the marker works in any column, and the refused record
  // never reaches the base class.
  if (CurrentLine().find("!write") != std::string_view::npos) throw Exception("refused record");
  TTxtWriter::Write();
}

void TFailingTxtWriter::AfterWork() {
  // The base class finishes first, so the failure comes after the normal end of the work.
  TTxtWriter::AfterWork();
  if (FailAfterWork) throw EInOutError("disk full");
}

void TFailingTxtExportOptions::CreateWriter() {
  auto w = std::make_unique<TFailingTxtWriter>();
  // The raw pointer is taken before the move; Writer owns the object and TxtWriter only refers to
  // it.
  TxtWriter = w.get();
  Writer = std::move(w);
}

namespace {

struct TKind {
  const char* Extension;
  const char* Kind;
  TSessionFileSetting Setting;
};

// The extension in the first column has its dot because it is compared with what std::filesystem
// returns; the one inside the setting has none.
const TKind kKinds[] = {
    {".uld", "MemoryCollectionToTxt", {"CollectionSessions", "Session(*.uld)|*.uld", "uld", "Export"}},
    {".uls", "MemoryCollectionSetToTxt", {"AllSessions", "Session(*.uls)|*.uls", "uls", "Export"}},
    {".ulm", "MemoryCollectionSetToTxtSet", {"AllSessions", "Session(*.ulm)|*.ulm", "ulm", "Export"}},
};

// Calls Init once the object is fully built and passes ownership on, so a factory method can do
// both in one expression.
template <class T>
std::unique_ptr<T> Initialized(std::unique_ptr<T> obj) {
  obj->Init();
  return obj;
}

// Being noreturn, it lets callers use it as a guard and go on without an else.
[[noreturn]] void Unknown(const char* what, const std::string& type) {
  throw Exception(std::string("TTestSessionObjectFactory: no ") + what + " for " + type);
}

bool IsTxt(const std::string& type) { return type == "Txt" || type == "Csv" || type == "Tsv"; }

}  // namespace

// The comparison is exact, so ".uld" is a session file and ".ULD" is not.
bool TTestSessionObjectFactory::IsSessionFile(const std::string& fileName) const {
  return !GetSessionKind(std::filesystem::path(fileName).extension().string()).empty();
}

std::unique_ptr<TTaskSession> TTestSessionObjectFactory::NewSessionFromFile(const std::string& fileName) {
  const std::string kind = GetSessionKind(std::filesystem::path(fileName).extension().string());
  std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::CreateFromSessionFile(fileName);
  // A file that yields no convert options falls back on the kind its extension stands for.
  if (!options) options = TConvertTypeOptions::CreateFromConvertType(kind);
  std::unique_ptr<TConvertSession> session = NewSession(std::move(options));
  // Replaces the setting NewSession chose by convert type. A .uld file whose type is
  // MemoryCollectionToCsv has no row in kKinds under that type, but its extension still leads to
  // one. The setting is in place before the file is loaded.
  session->SetFileSetting(GetSessionFileSetting(kind));
  session->LoadFromFile(fileName);
  return session;
}

std::unique_ptr<TSessionExecutor> TTestSessionObjectFactory::NewSessionExecutor(const std::string&) {
  return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TOutputer> TTestSessionObjectFactory::NewOutputer(const std::string&, const std::string& logFile) {
  auto r = std::make_unique<TLogConvertOutputer>();
  r->LogFile = logFile;
  return r;
}

std::unique_ptr<TConvertSession> TTestSessionObjectFactory::NewSession(std::unique_ptr<TConvertTypeOptions> options) {
  // Copied first, because the options are moved away on the next line.
  std::string kind = options->ConvertType;
  auto session = std::make_unique<TConvertSession>(std::move(options));
  session->SetFileSetting(GetSessionFileSetting(kind));
  return session;
}

std::string TTestSessionObjectFactory::GetSessionKind(const std::string& extension) const {
  for (const TKind& k : kKinds)
    if (extension == k.Extension) return k.Kind;
  return "";
}

TSessionFileSetting TTestSessionObjectFactory::GetSessionFileSetting(const std::string& sessionKind) const {
  for (const TKind& k : kKinds)
    if (sessionKind == k.Kind) return k.Setting;
  // A convert type without a row, such as MemoryCollectionToCsv, gets an empty setting rather than
  // an error.
  return {};
}

std::unique_ptr<TSourceSetOptions> TTestSessionObjectFactory::NewSourceSetOptions(const TConvertTypeOptions& o) {
  if (!IsSetType(o.SourceType)) return Initialized(std::make_unique<T1ItemSourceSetOptions>(o.SourceType));
  // Reached only for a set as source: into a single Txt it is "SetTypeNTo1", into a Txt set
  // "SetTypeNToN".
  const char* setType = IsSetType(o.DestType) ? "SetTypeNToN" : "SetTypeNTo1";
  return Initialized(std::make_unique<TNItemSourceSetOptions>(GetSetItemType(o.SourceType), setType));
}

std::unique_ptr<TDestSetOptions> TTestSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions& o) {
  if (!IsSetType(o.DestType)) return Initialized(std::make_unique<T1ItemDestSetOptions>(o.DestType));
  return Initialized(std::make_unique<TNItemDestSetOptions>(GetSetItemType(o.DestType)));
}

std::unique_ptr<TItemMapOptions> TTestSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions& o) {
  // The source decides first: a single source maps one to one whatever the target is.
  if (!IsSetType(o.SourceType)) return Initialized(std::make_unique<T1To1ItemMapOptions>());
  if (!IsSetType(o.DestType)) return Initialized(std::make_unique<TNTo1ItemMapOptions>());
  return Initialized(std::make_unique<TNToNItemMapOptions>(o));
}

std::unique_ptr<TSourceOptions> TTestSessionObjectFactory::NewSourceOptions(const std::string& itemType) {
  if (itemType != "MemoryCollection") Unknown("source options", itemType);
  return Initialized(std::make_unique<TMemorySourceOptions>());
}

std::unique_ptr<TSourceSetChoiceOptions> TTestSessionObjectFactory::NewSourceSetChoiceOptions(
    const std::string& itemType) {
  if (itemType != "MemoryCollection") Unknown("source choice options", itemType);
  return Initialized(std::make_unique<TMemorySetChoiceOptions>());
}

std::unique_ptr<TDestOptions> TTestSessionObjectFactory::NewDestOptions(const std::string& itemType) {
  // "Bad" is accepted as a target here and gets its failing writer through NewFileExportOptions,
  // so a test picks the failures by type name alone.
  if (!IsTxt(itemType) && itemType != "Bad") Unknown("destination options", itemType);
  return Initialized(std::make_unique<TFileDestOptions>(itemType));
}

std::unique_ptr<TFileExportOptions> TTestSessionObjectFactory::NewFileExportOptions(const std::string& itemType) {
  if (itemType == "Bad") return Initialized(std::make_unique<TFailingTxtExportOptions>());
  if (!IsTxt(itemType)) Unknown("format options", itemType);
  return Initialized(std::make_unique<TTxtExportOptions>());
}

std::unique_ptr<TDestSetContainOptions> TTestSessionObjectFactory::NewDestSetContainOptions(
    const std::string& itemType) {
  if (!IsTxt(itemType) && itemType != "Bad") Unknown("folder options", itemType);
  return Initialized(std::make_unique<TFolderContainOptions>(itemType));
}

std::unique_ptr<TItemMapSourceColumnOptions> TTestSessionObjectFactory::NewItemMapSourceColumnOptions(
    const std::string&) {
  // Column options are returned without a call to Init, unlike the options above.
  return std::make_unique<TItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions> TTestSessionObjectFactory::NewItemMapDestColumnOptions(const std::string&) {
  return std::make_unique<TFileItemMapDestColumnOptions>();
}

TEngineFixture::TEngineFixture() : Factory(std::make_unique<TTestSessionObjectFactory>()) {
  // The global is a plain pointer; Factory keeps the ownership for the life of the fixture.
  GlobalSessionObjectFactory = Factory.get();
  // Counts fixtures within the process, giving the folders "engine-1", "engine-2" and so on.
  static int counter = 0;
  Folder = lds::testing::NewTempFolder("engine-" + std::to_string(++counter));
  ::setenv("LDS_TEST_BAD_FOLDER", Folder.c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (Folder + "/Documents").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
  TLog::GetGlobalLogger()->AddAppender(&Capture);
  TRegistryStore::SetDefaultFile(Folder + "/registry.dat");
}

TEngineFixture::~TEngineFixture() {
  // The logger and the global factory pointer refer to members of this object, so both are
  // released here, before the members are destroyed.
  TLog::DetachAppender(&Capture);
  GlobalSessionObjectFactory = nullptr;
  MemoryTables().clear();
  // With an error code, remove_all reports a failure without throwing, which would end the program
  // from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(Folder, ec);
}

void TEngineFixture::TCapture::Append(const std::string& line) {
  static const char* const kPrefixes[] = {"[debug]\t", "[info]\t", "[warn]\t", "[error]\t", "[fatal]\t"};
  // The position of the prefix is cast to the log level, so the array must keep the order of
  // TLogLevel. "[warn]\tfull" matches at 2 and is stored as "Global|full".
  for (int l = 0; l < 5; ++l) {
    size_t n = std::strlen(kPrefixes[l]);
    if (line.compare(0, n, kPrefixes[l]) == 0) {
      Lines.emplace_back(static_cast<TLogLevel>(l), std::string("Global|").append(line, n));
      return;
    }
  }
  // A line without a known prefix is kept whole and counts as debug.
  Lines.emplace_back(llDebug, "Global|" + line);
}

std::vector<std::string> TEngineFixture::Logged(TLogLevel level) const {
  std::vector<std::string> r;
  for (const auto& [l, t] : Lines)
    if (l == level) r.push_back(t);
  return r;
}

std::unique_ptr<TConvertSession> NewOneItemSession(const std::string& table, const std::string& destFile,
                                                   const std::string& destType) {
  // The type name is put together from its parts, so destType must be one the factory knows: Txt,
  // Csv, Tsv or Bad.
  auto session =
      SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionTo" + destType));
  session->SourceSetOptions->SourceOptions->SetSourceName(table);
  TFileDestOptions& dest = FileDest(*session);
  dest.DestFileOptions->DestFile = destFile;
  dest.DestFileOptions->Encoding = "UTF-8";
  TTxtExportOptions& txt = TxtOptions(*session);
  txt.Delimiter = ",";
  txt.QuotedBy = "\"";
  txt.QuotedNumber = true;
  txt.ReplaceCRLF = true;
  session->MiscOptions->ErrorsToAllow = 50;
  return session;
}

TFileDestOptions& FileDest(TConvertSession& session) {
  // A cast on a reference throws std::bad_cast for another type instead of giving null.
  // DestOptions must be set.
  return dynamic_cast<TFileDestOptions&>(*session.DestSetOptions->DestOptions);
}

TTxtExportOptions& TxtOptions(TConvertSession& session) {
  return dynamic_cast<TTxtExportOptions&>(*FileDest(session).ExportOptions);
}

std::vector<std::string> RunSession(TConvertSession& session, TConvertSessionExecutor* executor) {
  TConvertSessionExecutor local;
  // A caller passes its own executor to look at it after the run; otherwise a local one serves for
  // this call.
  TConvertSessionExecutor& ex = executor ? *executor : local;
  TLinesOutputer out;
  ex.SetOutputer(&out);
  ex.SetSession(&session);
  ex.Execute();
  return out.Lines;
}

// PeopleTable(2) holds the rows "1", "n1" and "2", "n2"; with 0 records the columns remain and
// there are no rows.
TMemoryTable PeopleTable(int records) {
  TMemoryTable t;
  t.Columns = {"id", "name"};
  for (int i = 1; i <= records; ++i) t.Rows.push_back({std::to_string(i), std::string("n").append(std::to_string(i))});
  return t;
}

}  // namespace lds::test
