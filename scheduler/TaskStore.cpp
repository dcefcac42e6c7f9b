// Task store files: "key=value" lines, values escaped so that no text can break a line.
#include "scheduler/TaskStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "scheduler/TaskSchedApi.h"

namespace lds {

namespace {

namespace fs = std::filesystem;

// Keeps each task as a group of small text files in one folder, named by the task's id and told
// apart by their extension. Saving runs every value through the escaping and puts the whole file
// together in memory before it is written; loading splits the bytes into sections of entries,
// undoes the escaping and fills the records by key. The .task file alone decides whether a task
// exists, while a missing state, run or seen file stands for a task without that history. Locks
// are taken per task and are left to the caller: no load or save here takes one itself.
std::string Escape(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c == 0x7f) {
      // Two hex digits, high half first: a newline (0x0a) becomes \x0a. Bytes from 0x80 up are
      // left as they are, so UTF-8 text stays readable in the file.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else
      out += static_cast<char>(c);
  }
  return out;
}

// Accepts just the two forms that Escape writes and raises on any other backslash, a single one at
// the end included, so a damaged value is not taken for a real one.
std::string Unescape(const std::string& text, const std::string& file) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The doubled backslash is tested before the hex form: two backslashes followed by x41 give
    // one backslash and the plain text x41, not the letter A.
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      // Three characters are skipped here and the fourth by the loop's own step, which covers the
      // whole \xNN.
      i += 3;
    } else {
      throw ESchedulerError("Task file " + file + " holds a bad escape: " + text);
    }
  }
  return out;
}

// Sections of "key=value" lines; a "[Trigger]" line (or the marker given) starts a new section.
struct TEntries {
  // Starts with one section, so section 0 can be read even for an empty file; it takes the entries
  // that stand before the first marker.
  std::vector<std::vector<std::pair<std::string, std::string>>> Sections{1};
  // The default stands in for a missing key only; a key stored with an empty value gives the empty
  // text. When a key occurs twice, the first one counts.
  std::string Get(size_t s, const std::string& key, const std::string& def = "") const {
    for (auto& kv : Sections[s])
      if (kv.first == key) return kv.second;
    return def;
  }
  // Unlike Get, this gives the default for an empty value as well as for a missing key.
  int64_t Int(size_t s, const std::string& key, int64_t def, const std::string& file) const {
    std::string v = Get(s, key);
    if (v.empty()) return def;
    try {
      size_t used = 0;
      int64_t n = std::stoll(v, &used);
      // Requires the whole value to be used: "12x" stops after 2 of 3 characters and raises below,
      // as do the texts and overflows that std::stoll itself refuses.
      if (used == v.size()) return n;
    } catch (const std::exception&) {
    }
    throw ESchedulerError("Task file " + file + ": " + key + " is not a number: " + v);
  }
};

TEntries ParseEntries(const std::string& bytes, const std::string& file, const std::string& marker = "[Trigger]") {
  TEntries e;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    // A last line without a newline still counts; pos then lands behind the end and stops the
    // loop.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line == marker) {
      e.Sections.emplace_back();
      continue;
    }
    // Other headers, such as [Task] and [State], open no section, so the lines after them land in
    // section 0. The marker has to be tested before this, or it would be skipped too.
    if (line[0] == '[') continue;
    // Splits at the first "=", so a value may contain more of them: Parameters=--mode=fast gives
    // the value --mode=fast. A key must therefore never contain one.
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw ESchedulerError("Task file " + file + " holds a line without \"=\": " + line);
    e.Sections.back().emplace_back(line.substr(0, eq), Unescape(line.substr(eq + 1), file));
  }
  return e;
}

// Only the value is escaped; the key goes out as given and has to be plain text without "=" or a
// line break, and must not begin with "[".
void Put(std::string& out, const char* key, const std::string& value) {
  out += std::string(key) + "=" + Escape(value) + "\n";
}
void Put(std::string& out, const char* key, int64_t value) { Put(out, key, std::to_string(value)); }

std::string ReadOrRaise(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes))
    throw ESchedulerError("Can not read task file " + path + ": " + std::strerror(errno));
  return bytes;
}

}  // namespace

TTaskLock::~TTaskLock() {
  // Closing the descriptor is what gives up the flock; the lock file itself stays in the folder.
  if (fd_ >= 0) ::close(fd_);
}

TTaskStore::TTaskStore(std::string folder) : folder_(std::move(folder)) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // The folder's presence decides, not the result of creating it, so a folder that was there
  // before is accepted and is also narrowed to its owner below.
  if (!fs::is_directory(folder_, ec)) throw ESchedulerError("Can not create the task folder " + folder_);
  ::chmod(folder_.c_str(), 0700);
}

std::string TTaskStore::DefaultFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative XDG_DATA_HOME is passed over in favour of HOME, as it would make the store depend
  // on the current folder.
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw ESchedulerError("Can not find the task folder: HOME is not set");
    base = std::string(home) + "/.local/share";
  }
  return base + "/lodestrand/tasks";
}

std::string TTaskStore::PathOf(const std::string& id, const char* ext) const { return folder_ + "/" + id + ext; }
std::string TTaskStore::OutputFile(const std::string& id) const { return PathOf(id, ".out"); }
std::string TTaskStore::RunsFile(const std::string& id) const { return PathOf(id, ".runs"); }

// Reads the kept runs, appends the new one and rewrites the whole file, so calls for the same id
// must not overlap: both would start from the same old list.
void TTaskStore::AddRun(const std::string& id, const TTaskRunRecord& run) {
  std::vector<TTaskRunRecord> runs;
  try {
    runs = LoadRuns(id);
  } catch (const Exception&) {
    // A damaged record must not keep the new run from being kept.
  }
  // After a failed load the list is still empty, so the rewritten file then holds the new run
  // alone.
  runs.push_back(run);
  // Drops from the front, where the oldest runs are, because new runs are added at the end.
  if (runs.size() > kKeptRuns) runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(kKeptRuns));
  std::string out;
  for (const TTaskRunRecord& r : runs) {
    std::string output = r.Output;
    if (output.size() > kRunOutputBytes) {
      // Keeps the end of a long output. The loop below moves the cut past UTF-8 continuation bytes
      // (10xxxxxx): a cut on the second byte of a three-byte character skips two bytes, so the
      // text starts with a whole character.
      size_t from = output.size() - kRunOutputBytes;
      while (from < output.size() && (static_cast<unsigned char>(output[from]) & 0xC0) == 0x80) ++from;
      output = output.substr(from);
    }
    out += "[Run]\n";
    Put(out, "At", r.At);
    Put(out, "EndedAt", r.EndedAt);
    Put(out, "ExitCode", r.ExitCode);
    Put(out, "Result", r.Result);
    Put(out, "Skipped", r.Skipped);
    Put(out, "Output", output);
  }
  WriteFileAtomic(RunsFile(id), out, 0600);
}

// Gives the runs in file order, oldest first. No file means no runs, but a file that is there and
// can not be read or parsed raises.
std::vector<TTaskRunRecord> TTaskStore::LoadRuns(const std::string& id) const {
  std::vector<TTaskRunRecord> runs;
  std::string path = RunsFile(id);
  if (!FileExists(path)) return runs;
  TEntries e = ParseEntries(ReadOrRaise(path), path, "[Run]");
  // Starts at 1 because section 0 is what stands before the first [Run] line, which AddRun leaves
  // empty.
  for (size_t s = 1; s < e.Sections.size(); ++s) {
    TTaskRunRecord r;
    r.At = static_cast<time_t>(e.Int(s, "At", 0, path));
    r.EndedAt = static_cast<time_t>(e.Int(s, "EndedAt", 0, path));
    r.ExitCode = static_cast<int>(e.Int(s, "ExitCode", 0, path));
    r.Result = e.Get(s, "Result");
    r.Skipped = e.Get(s, "Skipped");
    r.Output = e.Get(s, "Output");
    runs.push_back(r);
  }
  return runs;
}

// A missing or damaged mark gives 0, as if no run had been seen, where the other loaders raise on
// damage.
time_t TTaskStore::LoadSeen(const std::string& id) const {
  std::string path = PathOf(id, ".seen"), bytes;
  if (!ReadFileBytes(path, bytes)) return 0;
  try {
    return static_cast<time_t>(std::stoll(bytes));
  } catch (const std::exception&) {
    return 0;
  }
}

void TTaskStore::SaveSeen(const std::string& id, time_t lastRun) {
  WriteFileAtomic(PathOf(id, ".seen"), std::to_string(lastRun) + "\n", 0600);
}

std::vector<std::string> TTaskStore::Ids() const {
  std::vector<std::string> ids;
  std::error_code ec;
  // With the error code, a folder that can not be opened gives an empty list instead of an
  // exception. The order is the directory's own, so callers that need one must sort.
  for (auto& entry : fs::directory_iterator(folder_, ec))
    if (entry.path().extension() == ".task") ids.push_back(entry.path().stem().string());
  return ids;
}

std::string TTaskStore::NewId() const {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  for (;;) {
    std::string id;
    // Each step keeps 4 random bits as one hex digit, 64 bits in all. The id is not reserved: it
    // counts as taken once its .task file has been saved.
    for (int i = 0; i < 16; ++i) id += hex[rd() & 15];
    if (!Exists(id)) return id;
  }
}

bool TTaskStore::Exists(const std::string& id) const { return FileExists(PathOf(id, ".task")); }

// Missing keys get the defaults given here, so a new key needs a default that suits files written
// without it. A value that should be a number and is not raises.
TTaskDefinition TTaskStore::LoadDefinition(const std::string& id) const {
  std::string path = PathOf(id, ".task");
  TEntries e = ParseEntries(ReadOrRaise(path), path);
  TTaskDefinition d;
  d.Name = e.Get(0, "Name");
  d.ApplicationName = e.Get(0, "ApplicationName");
  d.Parameters = e.Get(0, "Parameters");
  d.WorkingDirectory = e.Get(0, "WorkingDirectory");
  d.Comment = e.Get(0, "Comment");
  d.Creator = e.Get(0, "Creator");
  d.AccountName = e.Get(0, "AccountName");
  d.Enabled = e.Int(0, "Enabled", 1, path) != 0;
  // PT72H applies only when the key is missing; a limit saved as empty stays empty.
  d.ExecutionTimeLimit = e.Get(0, "ExecutionTimeLimit", "PT72H");
  d.MultipleInstances = static_cast<int>(e.Int(0, "MultipleInstances", 2, path));
  d.Priority = static_cast<int>(e.Int(0, "Priority", 1, path));
  d.RestartInterval = e.Get(0, "RestartInterval");
  d.RestartCount = static_cast<int>(e.Int(0, "RestartCount", 0, path));
  d.AllowDemandStart = e.Int(0, "AllowDemandStart", 1, path) != 0;
  d.AllowHardTerminate = e.Int(0, "AllowHardTerminate", 1, path) != 0;
  d.StartWhenAvailable = e.Int(0, "StartWhenAvailable", 1, path) != 0;
  d.NeedLogon = e.Int(0, "NeedLogon", 0, path) != 0;
  for (size_t s = 1; s < e.Sections.size(); ++s) {
    TTaskTriggerRecord t;
    auto I = [&](const char* key) { return e.Int(s, key, 0, path); };
    int64_t type = I("Type");
    // A number outside the known kinds becomes ttUnknown instead of an invalid enum value. This
    // relies on ttUnknown being the last kind: one added after it would load as unknown.
    t.TriggerType = type >= 0 && type <= ttUnknown ? static_cast<TTriggerType>(type) : ttUnknown;
    t.BeginYear = static_cast<int>(I("BeginYear"));
    t.BeginMonth = static_cast<int>(I("BeginMonth"));
    t.BeginDay = static_cast<int>(I("BeginDay"));
    t.EndYear = static_cast<int>(I("EndYear"));
    t.EndMonth = static_cast<int>(I("EndMonth"));
    t.EndDay = static_cast<int>(I("EndDay"));
    t.StartHour = static_cast<int>(I("StartHour"));
    t.StartMinute = static_cast<int>(I("StartMinute"));
    t.MinutesDuration = static_cast<uint32_t>(I("MinutesDuration"));
    t.MinutesInterval = static_cast<uint32_t>(I("MinutesInterval"));
    t.HasEndDate = I("HasEndDate") != 0;
    t.KillAtDurationEnd = I("KillAtDurationEnd") != 0;
    t.Disabled = I("Disabled") != 0;
    t.DaysInterval = static_cast<uint16_t>(I("DaysInterval"));
    t.WeeksInterval = static_cast<uint16_t>(I("WeeksInterval"));
    t.DaysOfTheWeek = static_cast<uint16_t>(I("DaysOfTheWeek"));
    t.Days = static_cast<uint32_t>(I("Days"));
    t.Months = static_cast<uint16_t>(I("Months"));
    t.WhichWeek = static_cast<uint16_t>(I("WhichWeek"));
    t.VistaWeeks = static_cast<uint8_t>(I("VistaWeeks"));
    t.UserName = e.Get(s, "UserName");
    d.Triggers.push_back(t);
  }
  return d;
}

// The keys must match those in LoadDefinition letter for letter; a field handled in only one of
// the two is lost on the next save and load.
void TTaskStore::SaveDefinition(const std::string& id, const TTaskDefinition& d) {
  std::string out = "[Task]\n";
  Put(out, "Name", d.Name);
  Put(out, "ApplicationName", d.ApplicationName);
  Put(out, "Parameters", d.Parameters);
  Put(out, "WorkingDirectory", d.WorkingDirectory);
  Put(out, "Comment", d.Comment);
  Put(out, "Creator", d.Creator);
  Put(out, "AccountName", d.AccountName);
  Put(out, "Enabled", d.Enabled ? 1 : 0);
  Put(out, "ExecutionTimeLimit", d.ExecutionTimeLimit);
  Put(out, "MultipleInstances", d.MultipleInstances);
  Put(out, "Priority", d.Priority);
  Put(out, "RestartInterval", d.RestartInterval);
  Put(out, "RestartCount", d.RestartCount);
  Put(out, "AllowDemandStart", d.AllowDemandStart ? 1 : 0);
  Put(out, "AllowHardTerminate", d.AllowHardTerminate ? 1 : 0);
  Put(out, "StartWhenAvailable", d.StartWhenAvailable ? 1 : 0);
  Put(out, "NeedLogon", d.NeedLogon ? 1 : 0);
  for (auto& t : d.Triggers) {
    // The marker opens a section per trigger, so the first trigger is read back from section 1 and
    // their order is kept.
    out += "[Trigger]\n";
    Put(out, "Type", t.TriggerType);
    Put(out, "BeginYear", t.BeginYear);
    Put(out, "BeginMonth", t.BeginMonth);
    Put(out, "BeginDay", t.BeginDay);
    Put(out, "EndYear", t.EndYear);
    Put(out, "EndMonth", t.EndMonth);
    Put(out, "EndDay", t.EndDay);
    Put(out, "StartHour", t.StartHour);
    Put(out, "StartMinute", t.StartMinute);
    Put(out, "MinutesDuration", t.MinutesDuration);
    Put(out, "MinutesInterval", t.MinutesInterval);
    Put(out, "HasEndDate", t.HasEndDate);
    Put(out, "KillAtDurationEnd", t.KillAtDurationEnd);
    Put(out, "Disabled", t.Disabled);
    Put(out, "DaysInterval", t.DaysInterval);
    Put(out, "WeeksInterval", t.WeeksInterval);
    Put(out, "DaysOfTheWeek", t.DaysOfTheWeek);
    Put(out, "Days", t.Days);
    Put(out, "Months", t.Months);
    Put(out, "WhichWeek", t.WhichWeek);
    Put(out, "VistaWeeks", t.VistaWeeks);
    Put(out, "UserName", t.UserName);
  }
  WriteFileAtomic(PathOf(id, ".task"), out, 0600);
}

TTaskState TTaskStore::LoadState(const std::string& id) const {
  std::string path = PathOf(id, ".state");
  TTaskState s;
  // A task that has no state file yet gets a default TTaskState, not an error; HasState tells the
  // two cases apart.
  if (!FileExists(path)) return s;
  TEntries e = ParseEntries(ReadOrRaise(path), path);
  s.State = static_cast<int>(e.Int(0, "State", trsReady, path));
  s.LastRunTime = static_cast<time_t>(e.Int(0, "LastRunTime", 0, path));
  s.NextRunTime = static_cast<time_t>(e.Int(0, "NextRunTime", 0, path));
  s.NextRunZone = e.Get(0, "NextRunZone");
  s.LastExitCode = static_cast<int>(e.Int(0, "LastExitCode", 0, path));
  s.LastResult = e.Get(0, "LastResult");
  s.BootId = e.Get(0, "BootId");
  s.LogonSeen = static_cast<time_t>(e.Int(0, "LogonSeen", 0, path));
  s.RetryAt = static_cast<time_t>(e.Int(0, "RetryAt", 0, path));
  s.Restarts = static_cast<int>(e.Int(0, "Restarts", 0, path));
  s.Skipped = e.Get(0, "Skipped");
  s.RunProcess = e.Get(0, "RunProcess");
  return s;
}

bool TTaskStore::HasState(const std::string& id) const { return FileExists(PathOf(id, ".state")); }

// Compares the files' modification times, so any SaveState after an edit ends the "edited"
// condition. Equal times, or a time that can not be read, give false.
bool TTaskStore::EditedSinceState(const std::string& id) const {
  std::error_code ec, stateEc;
  const auto task = fs::last_write_time(PathOf(id, ".task"), ec);
  const auto state = fs::last_write_time(PathOf(id, ".state"), stateEc);
  return !ec && !stateEc && task > state;
}

// Writes the keys that LoadState reads; the two have to change together.
void TTaskStore::SaveState(const std::string& id, const TTaskState& s) {
  std::string out = "[State]\n";
  Put(out, "State", s.State);
  Put(out, "LastRunTime", s.LastRunTime);
  Put(out, "NextRunTime", s.NextRunTime);
  Put(out, "NextRunZone", s.NextRunZone);
  Put(out, "LastExitCode", s.LastExitCode);
  Put(out, "LastResult", s.LastResult);
  Put(out, "BootId", s.BootId);
  Put(out, "LogonSeen", s.LogonSeen);
  Put(out, "RetryAt", s.RetryAt);
  Put(out, "Restarts", s.Restarts);
  Put(out, "Skipped", s.Skipped);
  Put(out, "RunProcess", s.RunProcess);
  WriteFileAtomic(PathOf(id, ".state"), out, 0600);
}

void TTaskStore::Delete(const std::string& id) {
  std::string def = PathOf(id, ".task");
  // The definition goes first: if that fails, the exception leaves the other files untouched and
  // the task stays whole. A file already gone is no error, so deleting twice works.
  if (::unlink(def.c_str()) != 0 && errno != ENOENT)
    throw ESchedulerError("Can not delete task file " + def + ": " + std::strerror(errno));
  // Results are ignored, since a task that never ran may have none of these files.
  for (const char* ext : {".state", ".out", ".runs", ".seen", ".lock"}) ::unlink(PathOf(id, ext).c_str());
}

// Returns null when the lock is not obtained and raises only when the lock file can not be opened.
// The lock lasts as long as the returned object, so the caller has to keep it for the whole piece
// of work.
std::unique_ptr<TTaskLock> TTaskStore::TryLock(const std::string& id) {
  std::string path = PathOf(id, ".lock");
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold the
  // lock after its owner had closed it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw ESchedulerError("Can not open task lock " + path + ": " + std::strerror(errno));
  // LOCK_NB gives up at once instead of waiting. Each call opens the file anew, so a second try
  // within the same process is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TTaskLock>(fd);
}

}  // namespace lds
