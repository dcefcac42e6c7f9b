// Test equipment of the engine tests.
#include "EngineTestSupport.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "engine/outputs/UTxtExportOptions.h"
#include "core/URegistry.h"
#include "core/URttiUtil.h"

namespace lds::test {

// The tables live in one static map shared by all tests of the process. A test puts its table here
// under a name, readers find it by that name, and the fixture's destructor empties the map.
std::map<std::string, TMemoryTable>& MemoryTables() {
  static std::map<std::string, TMemoryTable> tables;
  return tables;
}

const TMemoryTable& TMemoryDataReader::NamedTable() const {
  // Uses find because operator[] would quietly add an empty table under a mistyped name.
  auto it = MemoryTables().find(TableName);
  if (it == MemoryTables().end()) throw Exception("No memory table " + TableName);
  return it->second;
}

void TMemoryDataReader::Open() {
  // Current is reset before Table() is called, so the pointer of an earlier open is no longer in
  // the field while the table is looked up. TableName must be set by then, which ConfigDataReader
  // does.
  Current = nullptr;
  Current = &Table();
  Opened = true;
  // Records are counted from 1, and the value getters subtract 1 to reach the row: index 1 reads
  // Rows[0].
  CurrentIndex = 1;
}

std::string TMemoryDataReader::ColumnValue(int i) const {
  // An index of 0 turns into a huge number in the cast, so at() throws for it just as it does
  // beyond the last row.
  const auto& row = Table().Rows.at(static_cast<size_t>(CurrentIndex - 1));
  return row.at(static_cast<size_t>(i));
}

// Returns a reference into the table itself and leaves the buffer argument unused, so the table
// must not change while the value is in use. A cell that is exactly "!read" makes the read fail,
// which lets a test place a bad value at a chosen row and column. ColumnValue returns the same
// cell without failing.
const std::string& TMemoryDataReader::FilteredValueRef(int i, std::string&) const {
  const auto& row = Table().Rows.at(static_cast<size_t>(CurrentIndex - 1));
  const std::string& v = row.at(static_cast<size_t>(i));
  if (v.size() == 5 && v.compare("!read") == 0) throw Exception("cannot read value");
  return v;
}

void TMemorySourceOptions::ConfigDataReader() {
  // The cast is not checked at run time, so DataReader must already hold a TMemoryDataReader.
  auto& r = static_cast<TMemoryDataReader&>(*DataReader);
  r.TableName = SourceName;
  r.BadFolder = std::filesystem::temp_directory_path().string();
  // The fixture sets this variable to its own folder. The system's temporary folder is used when
  // the variable is absent.
  if (const char* f = std::getenv("LDS_TEST_BAD_FOLDER")) r.BadFolder = f;
}

void TMemorySourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, "Collection", SourceName);
}

void TMemorySourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TIniFile ini(fileName);
  // A file without a collection name leaves the present source name alone instead of clearing it.
  std::string name = ini.ReadString(section, "Collection", "");
  if (!name.empty()) SetSourceName(name);
}

void TMemorySetChoiceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  std::string joined;
  // Names are joined by "|" without escaping, so a name must not contain that character if it is
  // to survive a reload.
  for (int i = 0; i < Items.Count(); ++i) joined += (i ? "|" : "") + Items[i];
  TIniFile ini(fileName);
  ini.WriteString(section, "Collections", joined);
}

void TMemorySetChoiceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  std::string joined = ini.ReadString(section, "Collections", "");
  Items.Clear();
  size_t pos = 0;
  // Testing joined before the loop keeps an empty value from becoming one empty name. For "a|b"
  // the first round finds the bar at 1, adds "a" and moves to 2, and the second finds no bar, adds
  // "b" and stops.
  while (!joined.empty()) {
    size_t bar = joined.find('|', pos);
    Items.Add(joined.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
}

bool TMemorySetChoiceOptions::IsEqual(const TDataConvertModel& other) const {
  // The order of the names counts: the same names in another order are not equal.
  return Items.Items() == CheckedCast<TMemorySetChoiceOptions>(other, "TMemorySetChoiceOptions").Items.Items();
}

void TFailingTxtWriter::SetValue(int column, const std::string& text) {
  // A value that begins with "!set" is refused before the base writer sees it, so the failure
  // belongs to one column of the record.
  if (text.rfind("!set", 0) == 0) throw Exception("refused value " + text);
  TTxtWriter::SetValue(column, text);
}

void TFailingTxtWriter::Write() {
  // Tests the assembled line, so "!write" in any column refuses the whole record, and it does so
  // before the base class writes it.
  if (CurrentLine().find("!write") != std::string_view::npos) throw Exception("refused record");
  TTxtWriter::Write();
}

void TFailingTxtWriter::AfterWork() {
  // The base class finishes its work first, so the simulated error arrives after the normal end of
  // the output.
  TTxtWriter::AfterWork();
  if (FailAfterWork) throw EInOutError("disk full");
}

void TFailingTxtExportOptions::CreateWriter() {
  auto w = std::make_unique<TFailingTxtWriter>();
  // TxtWriter is a plain pointer to the object that Writer owns. It has to be taken before the
  // move, which leaves w empty.
  TxtWriter = w.get();
  Writer = std::move(w);
}

// Each entry maps a file extension to a session kind. RegisterSessionFileSettings uses the same
// kind names as keys, so a new kind needs an entry in both.
void TTestSessionObjectFactory::RegisterSessionKinds() {
  SessionKinds.Add(".uld=MemoryCollectionToTxt");
  SessionKinds.Add(".uls=MemoryCollectionSetToTxt");
  SessionKinds.Add(".ulm=MemoryCollectionSetToTxtSet");
}

void TTestSessionObjectFactory::RegisterSessionFileSettings() {
  SessionFileSettings["MemoryCollectionToTxt"] = {"CollectionSessions", "Session(*.uld)|*.uld", "uld", "Export"};
  SessionFileSettings["MemoryCollectionSetToTxt"] = {"AllSessions", "Session(*.uls)|*.uls", "uls", "Export"};
  SessionFileSettings["MemoryCollectionSetToTxtSet"] = {"AllSessions", "Session(*.ulm)|*.ulm", "ulm", "Export"};
}

// Classes are registered under their full names first, then tied by short name to a source or
// destination type and a role. "Bad" matches "Txt" except for its export options, where it names
// the failing variant, so a test chooses the failing writer through the destination type.
void TTestSessionObjectFactory::RegisterTypeClasses() {
  TRttiUtil::RegisterClassType<TMemorySourceOptions>("UMemorySourceOptions.TMemorySourceOptions");
  TRttiUtil::RegisterClassType<TMemorySetChoiceOptions>("UMemorySetChoiceOptions.TMemorySetChoiceOptions");
  TRttiUtil::RegisterClassType<TTxtExportOptions>("UTxtExportOptions.TTxtExportOptions");
  TRttiUtil::RegisterClassType<TFailingTxtExportOptions>("UFailingTxtExportOptions.TFailingTxtExportOptions");
  RegisterDestTypeClass("Bad", "DestOptions", "FileDestOptions");
  RegisterDestTypeClass("Bad", "FileExportOptions", "FailingTxtExportOptions");
  RegisterDestTypeClass("Bad", "DestSetContainOptions", "FolderContainOptions");
  RegisterSourceTypeClass("MemoryCollection", "SourceOptions", "MemorySourceOptions");
  RegisterSourceTypeClass("MemoryCollection", "SourceSetChoiceOptions", "MemorySetChoiceOptions");
  RegisterDestTypeClass("Txt", "DestOptions", "FileDestOptions");
  RegisterDestTypeClass("Txt", "FileExportOptions", "TxtExportOptions");
  RegisterDestTypeClass("Txt", "DestSetContainOptions", "FolderContainOptions");
}

std::unique_ptr<TItemMapSourceColumnOptions> TTestSessionObjectFactory::NewItemMapSourceColumnOptions(
    const std::string&) {
  return std::make_unique<TItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions> TTestSessionObjectFactory::NewItemMapDestColumnOptions(const std::string&) {
  return std::make_unique<TFileItemMapDestColumnOptions>();
}

TEngineFixture::TEngineFixture() : Factory(std::make_unique<TTestSessionObjectFactory>()) {
  // The factory is initialised before it is published through the global pointer. The fixture
  // keeps ownership, and the pointer does not.
  Factory->Init();
  GlobalSessionObjectFactory = Factory.get();
  static std::atomic<int> counter{0};
  // Process id and counter together keep parallel test processes and successive fixtures apart. A
  // folder left by an earlier process with the same id is removed before use.
  Folder = (std::filesystem::temp_directory_path() /
            (std::string("lds_engine_") + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
               .string();
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  ::setenv("LDS_TEST_BAD_FOLDER", Folder.c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (Folder + "/Documents").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
  TLog::GetGlobalLogger()->AddAppender(&Capture);
  TRegistryStore::SetDefaultFile(Folder + "/registry.dat");
}

TEngineFixture::~TEngineFixture() {
  // Capture is a member of this fixture, so the logger must let go of it before it is destroyed.
  // The global factory pointer is cleared for the same reason, as Factory goes away with the
  // fixture.
  TLog::DetachAppender(&Capture);
  GlobalSessionObjectFactory = nullptr;
  MemoryTables().clear();
  std::error_code ec;
  // The overload with an error code does not throw on a file system error, which matters in a
  // destructor.
  std::filesystem::remove_all(Folder, ec);
}

void TEngineFixture::TCapture::Append(const std::string& line) {
  // The position in this array becomes the log level, so the order must follow the values of
  // TLogLevel.
  static const char* const kPrefixes[] = {"[debug]\t", "[info]\t", "[warn]\t", "[error]\t", "[fatal]\t"};
  for (int l = 0; l < 5; ++l) {
    size_t n = std::strlen(kPrefixes[l]);
    if (line.compare(0, n, kPrefixes[l]) == 0) {
      // Because line is a std::string, append(line, n) copies from position n to the end:
      // "[warn]\tslow" is stored as "Global|slow". A line without a known prefix is kept whole at
      // debug level.
      Lines.emplace_back(static_cast<TLogLevel>(l), std::string("Global|").append(line, n));
      return;
    }
  }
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
  // The destination type becomes part of the convert type name: "Txt" gives
  // "MemoryCollectionToTxt". The casts below throw std::bad_cast if that type does not lead to a
  // file destination with text options.
  auto session = SessionFactory().NewSession(TConvertTypeOptions::CreateFromConvertType("MemoryCollectionTo" + destType));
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
  return dynamic_cast<TFileDestOptions&>(*session.DestSetOptions->DestOptions);
}

TTxtExportOptions& TxtOptions(TConvertSession& session) {
  return dynamic_cast<TTxtExportOptions&>(*FileDest(session).ExportOptions);
}

std::vector<std::string> RunSession(TConvertSession& session, TConvertSessionExecutor* executor) {
  TConvertSessionExecutor local;
  // Passing an executor lets the caller prepare it and examine it after the run. Otherwise a fresh
  // one is used and dropped.
  TConvertSessionExecutor& ex = executor ? *executor : local;
  TLinesOutputer out;
  ex.SetOutputer(&out);
  ex.SetSession(&session);
  ex.Execute();
  // The output lines are copied out before the local outputer goes away. If Execute throws, they
  // are lost with it.
  return out.Lines;
}

TMemoryTable PeopleTable(int records) {
  TMemoryTable t;
  t.Columns = {"id", "name"};
  // PeopleTable(2) holds the rows "1", "n1" and "2", "n2". With 0 records only the column names
  // remain.
  for (int i = 1; i <= records; ++i) t.Rows.push_back({std::to_string(i), std::string("n").append(std::to_string(i))});
  return t;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends and marks as they are in the file. A file that cannot be opened
  // reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Replaces existing content. The folder must already exist, since the stream does not create it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}


}  // namespace lds::test
