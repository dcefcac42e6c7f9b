// Registry store: a tree of keys with typed values in one text file, replaced atomically.
#include "core/URegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/UApp.h"
#include "core/UFileUtils.h"

namespace lds {

namespace {

// Serves registry reads and changes from a key tree in memory that mirrors the store file. A
// TRegistry handle turns a name into a full path and passes it to a TRegistryStore, whose lock_
// guards the tree and its stamp. Reads compare the file's stamp with the remembered one and parse
// the file again if it differs. Changes all go through Mutate, which takes the lock shared between
// processes, refreshes, applies the change and writes the whole tree back. Load and Serialize are
// the two halves of one text format and must be changed together.
constexpr std::string_view StoreHeader = "LDSREG 1";

// The maps are indexed by this form, so "Software" and "SOFTWARE" reach the same entry, while the
// spelling shown to callers is kept in the Name fields.
std::string NameKey(std::string_view name) { return LowerCase(name); }

// Empty pieces are dropped, so "\A\\B\" gives A and B, and an empty path gives an empty list,
// which stands for the root.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('\\', pos);
    if (next == std::string_view::npos) next = path.size();
    if (next > pos) pieces.emplace_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return pieces;
}

// Quoted text with backslash escapes, so names and values may hold any character.
void AppendQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  // The bytes must be unsigned: as signed chars, those of UTF-8 sequences would be negative, pass
  // the test for less than 0x20 and be escaped as control characters.
  for (unsigned char c : s) {
    switch (c) {
      // Line ends have to be escaped because Load cuts the file at each raw newline before it
      // looks at quotes.
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          // One hex digit for each half of the byte: 0x1F gives 1 and 15, written as \x1f.
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Reads a quoted text at pos (which is left after it); false when malformed.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character of the line has nothing to escape, so the text is
    // malformed.
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Here pos is on the x, so the x and its two digits need three remaining characters.
        if (line.size() - pos < 3) return false;
        // Accepts just the lower-case digits that AppendQuoted writes; \x1F is refused.
        auto digit = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1; };
        int hi = digit(line[pos + 1]), lo = digit(line[pos + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        // Moves to the second digit; the loop's own step then goes past it.
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// The most a change waits on this thread for another process's hold on the store; -1 for no limit.
thread_local int t_waitLimitMs = -1;

// Serialises writers of all processes on the store.
class TFileLock {
public:
  // A store without a file needs no lock. The lock is taken on a separate ".lock" file because the
  // store file is replaced on each write, and a lock on it would stay with the replaced file.
  explicit TFileLock(const std::string& fileName) {
    if (fileName.empty()) return;
    fd_ = Open(fileName + ".lock");
    if (fd_ < 0) return;
    if (t_waitLimitMs < 0) {
      // Without a limit the call blocks until the lock is free; a signal that interrupts it is no
      // failure, so it is repeated.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      return;
    }
    // A bounded wait, which a stop signal ends at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(t_waitLimitMs);
    // Tries at once and then about every 10 ms. With a limit of 25 the tries fall near 0, 10, 20
    // and 30 ms, and the last one throws; with a limit of 0 there is still one try.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || StopSignal() || std::chrono::steady_clock::now() >= until) {
        ::close(fd_);
        // The destructor does not run for a constructor that throws, so the descriptor is given up
        // here, before the exception leaves.
        fd_ = -1;
        throw ERegistryException("The store \"" + fileName + "\" is held by another process");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Closing the descriptor releases the lock. The lock file stays on disk: if it were removed, one
  // process could hold a lock on the removed file while another locks a new one.
  ~TFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

private:
  // The lock file as it is, or made where none is: never through a link (whose target would be
  // made or locked) nor any file that is not a regular one. -1 where no lock can be had (a
  // read-only folder), which a store that cannot be written needs none of.
  static int Open(const std::string& name) {
    // Goes round again only when another process made the file between the two opens; after 100
    // such rounds the result is the same as where no lock can be had.
    for (int attempt = 0; attempt < 100; ++attempt) {
      // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would
      // hold the lock beyond this object's life. O_NONBLOCK keeps the open from waiting on a
      // special file.
      int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes the call fail if anything has appeared under the name, rather than open it
        // unchecked.
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue;  // made meanwhile, or a link planted: looked at again
      }
      struct stat st {};
      // ELOOP is how an open with O_NOFOLLOW reports a link; errno is still that of the failed
      // open, so no other system call may come in between.
      if (fd < 0 && errno == ELOOP)
        throw ERegistryException("The store's lock file \"" + name +
                                 "\" is a symbolic link, which this program never makes; nothing it leads to is "
                                 "touched. Remove it (rm \"" +
                                 name + "\") and run again");
      if (fd < 0) return -1;
      // Tests the opened descriptor and not the name, so the file checked is the very one that
      // gets locked.
      if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ERegistryException("The store's lock file \"" + name +
                                 "\" is not a regular file, which this program never makes. Remove it and run again");
      }
      return fd;
    }
    return -1;
  }

  int fd_ = -1;
};

// Guards the creation and replacement of g_default; work inside a store is guarded by that store's
// own lock_.
std::mutex g_defaultLock;
std::unique_ptr<TRegistryStore> g_default;

}  // namespace

// A node owns its subkeys, so erasing it from its parent's map frees the whole subtree. Pointers
// to nodes hold only while lock_ is held, since a refresh may replace the tree.
struct TRegistryStore::TKey {
  std::string Name;
  std::map<std::string, TValue> Values;               // by lower-case name
  std::map<std::string, std::unique_ptr<TKey>> Keys;  // by lower-case name
};

// The root exists from the start, so FindKey has a node to begin with; the file is first read when
// a method needs it.
TRegistryStore::TRegistryStore(std::string fileName)
    : fileName_(std::move(fileName)), root_(std::make_unique<TKey>()) {}

// Defined here because the header only declares TKey, and destroying root_ needs the complete
// type.
TRegistryStore::~TRegistryStore() = default;

// Made on first use. Without an application-data folder the file name is empty and the store lives
// in memory only.
TRegistryStore& TRegistryStore::Default() {
  std::lock_guard<std::mutex> guard(g_defaultLock);
  if (!g_default) {
    std::string folder = GetAppDataFolder();
    g_default = std::make_unique<TRegistryStore>(folder.empty() ? std::string() : folder + "/Lodestrand/registry.dat");
  }
  return *g_default;
}

// Destroys the former default store, so no TRegistry made on it and no reference from Default()
// may be used afterwards.
void TRegistryStore::SetDefaultFile(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(g_defaultLock);
  g_default = std::make_unique<TRegistryStore>(fileName);
}

// ---- reading ----

TRegistryStore::TKey* TRegistryStore::FindKey(const std::vector<std::string>& path, bool create) {
  // Callers hold lock_ and have refreshed. An empty path returns the root itself.
  TKey* key = root_.get();
  for (const auto& piece : path) {
    auto it = key->Keys.find(NameKey(piece));
    if (it == key->Keys.end()) {
      // Without create the walk ends at the first missing piece; with it, each missing level is
      // added, and existing keys keep the spelling they were first given.
      if (!create) return nullptr;
      auto child = std::make_unique<TKey>();
      child->Name = piece;
      it = key->Keys.emplace(NameKey(piece), std::move(child)).first;
    }
    key = it->second.get();
  }
  return key;
}

bool TRegistryStore::KeyExists(std::string_view path) {
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  return FindKey(SplitKeyPath(path), false) != nullptr;
}

// Hands out a copy, which stays valid after lock_ is released. A missing key and a missing value
// give the same empty result.
std::optional<TRegistryStore::TValue> TRegistryStore::GetValue(std::string_view path, std::string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  TKey* key = FindKey(SplitKeyPath(path), false);
  if (!key) return std::nullopt;
  auto it = key->Values.find(NameKey(name));
  if (it == key->Values.end()) return std::nullopt;
  return it->second;
}

// The order is that of the lower-case map index, while the names returned have their stored
// spelling. A missing key gives an empty list, just as a key without subkeys does.
std::vector<std::string> TRegistryStore::KeyNames(std::string_view path) {
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  std::vector<std::string> names;
  if (TKey* key = FindKey(SplitKeyPath(path), false))
    for (const auto& [lower, child] : key->Keys) names.push_back(child->Name);
  return names;
}

std::vector<std::string> TRegistryStore::ValueNames(std::string_view path) {
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  std::vector<std::string> names;
  if (TKey* key = FindKey(SplitKeyPath(path), false))
    for (const auto& [lower, value] : key->Values) names.push_back(value.Name);
  return names;
}

// ---- writing ----

template <class F>
auto TRegistryStore::Mutate(F&& change) {
  // Held for the whole change and not recursive, so the function passed in may use FindKey but no
  // public method such as KeyExists. The deduced return type also requires this definition to
  // stand before the methods that call it.
  std::lock_guard<std::mutex> guard(lock_);
  // The lock file lies in the same folder, so the folder has to exist before the lock is taken.
  if (!fileName_.empty()) CreateDirChain(ExtractFileDir(fileName_));
  TFileLock fileLock(fileName_);
  // Must come after the file lock: the change then applies to what other processes wrote last, and
  // writing the whole tree back does not undo their work.
  RefreshLocked();
  auto result = change();
  // A false result means that nothing changed, and the file is left alone.
  if (result && !fileName_.empty()) {
    WriteFileAtomic(fileName_, Serialize(), 0600);
    // With the new stamp remembered, the next call does not parse the file just written.
    stamp_ = GetFileStamp(fileName_);  // still under the file lock: the file is our own write
  }
  return result;
}

bool TRegistryStore::CreateKey(std::string_view path) {
  auto parts = SplitKeyPath(path);
  if (parts.empty()) return true;
  // The change yields true only if the key was missing and has now been made, so an existing key
  // causes no write. KeyExists then turns "already there" into success; it takes lock_ itself and
  // so has to run after Mutate has returned.
  return Mutate([&] { return FindKey(parts, false) == nullptr && FindKey(parts, true) != nullptr; }) || KeyExists(path);
}

// The root cannot be deleted. For "A\B\C" the parent is A\B, and erasing "c" from it removes C
// with everything below.
bool TRegistryStore::DeleteKey(std::string_view path) {
  auto parts = SplitKeyPath(path);
  if (parts.empty()) return false;
  return Mutate([&] {
    std::vector<std::string> parentPath(parts.begin(), parts.end() - 1);
    TKey* parent = FindKey(parentPath, false);
    return parent != nullptr && parent->Keys.erase(NameKey(parts.back())) > 0;
  });
}

void TRegistryStore::SetValue(std::string_view path, const TValue& value) {
  auto parts = SplitKeyPath(path);
  Mutate([&] {
    TKey* key = FindKey(parts, true);
    // Replaces the whole entry, so type and spelling of the name follow the latest write. The file
    // is written even if the value is the same as before.
    key->Values[NameKey(value.Name)] = value;
    return true;
  });
}

// The key remains even when its last value goes.
bool TRegistryStore::DeleteValue(std::string_view path, std::string_view name) {
  auto parts = SplitKeyPath(path);
  return Mutate([&] {
    TKey* key = FindKey(parts, false);
    return key != nullptr && key->Values.erase(NameKey(name)) > 0;
  });
}

// ---- file ----

void TRegistryStore::RefreshLocked() {
  // The tree of a memory-only store is its sole copy and must not be rebuilt.
  if (fileName_.empty()) return;
  TFileStamp now = GetFileStamp(fileName_);
  // A missing file does not count as up to date; it goes on to the reset below, which empties the
  // tree.
  if (now == stamp_ && now.Exists) return;
  // The stamp is taken before the file is read: if the file is replaced in between, the next call
  // sees another stamp and loads again.
  stamp_ = now;
  if (!now.Exists) {
    root_ = std::make_unique<TKey>();
    return;
  }
  Load();
}

// Parses into a new tree that replaces root_ only after the last line, so a damaged file leaves
// the old tree whole. Each failure also resets stamp_, which makes the next call read the file
// again and not take the old tree as current.
void TRegistryStore::Load() {
  std::string bytes;
  if (!ReadFileBytes(fileName_, bytes)) {
    stamp_ = TFileStamp{};
    throw ERegistryException("Can not read the registry store \"" + fileName_ + "\"");
  }
  auto root = std::make_unique<TKey>();
  TKey* key = root.get();
  size_t lineNo = 0, pos = 0;
  // Throws each time, so the lines after a check may rely on it, as the use of *number below does.
  auto fail = [&](const char* what) {
    stamp_ = TFileStamp{};
    throw ERegistryException("The registry store \"" + fileName_ + "\" is damaged at line " + IntToStr(lineNo) + ": " +
                             what);
  };
  while (pos < bytes.size()) {
    size_t eol = bytes.find('\n', pos);
    if (eol == std::string::npos) eol = bytes.size();
    std::string_view line(bytes.data() + pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    if (lineNo == 1) {
      if (line != StoreHeader) fail("unknown header");
      continue;
    }
    if (line.empty()) continue;
    // The shortest line that goes on to the parser is a kind letter, a space and one more
    // character.
    if (line.size() < 3 || line[1] != ' ') fail("bad line");
    size_t at = 2;
    std::string name;
    if (!ReadQuoted(line, at, name)) fail("bad quoted text");
    // Selects the key that the following value lines belong to. Values before the first K line go
    // to the root.
    if (line[0] == 'K') {
      if (at != line.size()) fail("text after the key path");
      key = root.get();
      // Levels missing on the way are made, so a key's line does not depend on a line for its
      // parent.
      for (const auto& piece : SplitKeyPath(name)) {
        auto& child = key->Keys[NameKey(piece)];
        if (!child) {
          child = std::make_unique<TKey>();
          child->Name = piece;
        }
        key = child.get();
      }
      continue;
    }
    if (at >= line.size() || line[at] != ' ') fail("missing value");
    ++at;
    TValue value;
    value.Name = name;
    if (line[0] == 'S') {
      value.Type = TRegDataType::rdString;
      if (!ReadQuoted(line, at, value.Text) || at != line.size()) fail("bad string value");
    } else if (line[0] == 'I') {
      value.Type = TRegDataType::rdInteger;
      auto number = TryStrToInt64(line.substr(at));
      if (!number) fail("bad integer value");
      value.Integer = *number;
    } else {
      fail("unknown entry kind");
    }
    // If a name occurs twice in one key, the later line wins.
    key->Values[NameKey(name)] = std::move(value);
  }
  // An empty file is reported as damage and not taken for an empty registry; as Mutate refreshes
  // before it writes, the exception also stops a change from overwriting it.
  if (lineNo == 0) fail("empty file");
  root_ = std::move(root);
}

// Walks the tree depth first. A key A with the integer Port = 5 becomes the line K "A" followed by
// the line I "Port" 5.
std::string TRegistryStore::Serialize() const {
  std::string out(StoreHeader);
  out += '\n';
  struct Walker {
    std::string& Out;
    void Walk(const TKey& key, const std::string& path) {
      if (!path.empty()) {
        Out += "K ";
        AppendQuoted(Out, path);
        Out += '\n';
      }
      // Values must come before subkeys, since a subkey's K line changes the key that Load assigns
      // values to.
      for (const auto& [lower, value] : key.Values) {
        Out += value.Type == TRegDataType::rdInteger ? "I " : "S ";
        AppendQuoted(Out, value.Name);
        Out += ' ';
        if (value.Type == TRegDataType::rdInteger)
          Out += IntToStr(value.Integer);
        else
          AppendQuoted(Out, value.Text);
        Out += '\n';
      }
      // Each K line has the full path; B under A is written as K "A\\B", its backslash doubled by
      // the quoting.
      for (const auto& [lower, child] : key.Keys) Walk(*child, path.empty() ? child->Name : path + "\\" + child->Name);
    }
  } walker{out};
  walker.Walk(*root_, "");
  return out;
}

// ---- TRegistry ----

TRegistry::TRegistry(TRegistryStore* store) : store_(store ? store : &TRegistryStore::Default()) {}

// With "A" open, "B" gives "A\B", "\B" gives "B" and an empty key gives "A". With no key open,
// paths count from the root.
std::string TRegistry::FullPath(std::string_view key) const {
  if (!key.empty() && key[0] == '\\') return std::string(key.substr(1));
  if (!current_ || current_->empty()) return std::string(key);
  return key.empty() ? *current_ : *current_ + "\\" + std::string(key);
}

// The reference points into current_, so it holds until a key is opened or closed.
const std::string& TRegistry::RequireKey() const {
  if (!current_) throw ERegistryException("No registry key is open");
  return *current_;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  std::string path = FullPath(key);
  bool ok = canCreate ? store_->CreateKey(path) : store_->KeyExists(path);
  // On failure the key opened before stays open. path_ is kept apart from current_ so that
  // CurrentPath still answers after CloseKey.
  if (ok) {
    current_ = path;
    path_ = path;
  }
  return ok;
}

bool TRegistry::KeyExists(std::string_view key) { return store_->KeyExists(FullPath(key)); }

// An empty name deletes the open key itself. The handle stays on that path, and a later write
// makes the key again.
bool TRegistry::DeleteKey(std::string_view key) { return store_->DeleteKey(FullPath(key)); }

// With no key open the answer is false, where the other value methods throw.
bool TRegistry::ValueExists(std::string_view name) { return current_ && store_->GetValue(*current_, name).has_value(); }

bool TRegistry::DeleteValue(std::string_view name) { return store_->DeleteValue(RequireKey(), name); }

TRegDataType TRegistry::GetDataType(std::string_view name) {
  auto value = store_->GetValue(RequireKey(), name);
  return value ? value->Type : TRegDataType::rdUnknown;
}

void TRegistry::GetKeyNames(TStringList& names) {
  // Cleared before RequireKey can throw, so the list is empty after a failure too.
  names.Clear();
  for (auto& n : store_->KeyNames(RequireKey())) names.Add(std::move(n));
}

void TRegistry::GetValueNames(TStringList& names) {
  names.Clear();
  for (auto& n : store_->ValueNames(RequireKey())) names.Add(std::move(n));
}

std::string TRegistry::ReadString(std::string_view name) {
  auto value = store_->GetValue(RequireKey(), name);
  if (!value) return {};
  if (value->Type != TRegDataType::rdString)
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return value->Text;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  TRegistryStore::TValue v;
  v.Name = std::string(name);
  v.Type = TRegDataType::rdString;
  v.Text = std::string(value);
  store_->SetValue(RequireKey(), v);
}

int32_t TRegistry::ReadInteger(std::string_view name) {
  auto value = store_->GetValue(RequireKey(), name);
  if (!value || value->Type != TRegDataType::rdInteger)
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return static_cast<int32_t>(value->Integer);
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  TRegistryStore::TValue v;
  v.Name = std::string(name);
  v.Type = TRegDataType::rdInteger;
  v.Integer = value;
  store_->SetValue(RequireKey(), v);
}

// ---- free routines ----

void WriteRegString(std::string_view keyPath, std::string_view valueName, std::string_view text) {
  TRegistry reg;
  if (reg.OpenKey(keyPath, true)) reg.WriteString(valueName, text);
}

std::string ReadRegString(std::string_view keyPath, std::string_view valueName) {
  TRegistry reg;
  // A store that cannot be read or written counts as a key that cannot be opened.
  try {
    // Opens with creation, so even a read may add the key and write the store.
    if (!reg.OpenKey(keyPath, true)) return {};
    if (!reg.ValueExists(valueName)) {
      reg.WriteString(valueName, "");
      return {};
    }
  } catch (const Exception&) {
    return {};
  }
  // Stands outside the try block so that the exception for a value of the wrong type reaches the
  // caller.
  return reg.ReadString(valueName);
}

std::string GetRegistryValue(std::string_view keyPath, std::string_view valueName) {
  return ReadRegString(keyPath, valueName);
}

// A negative limit becomes 0, because a negative t_waitLimitMs means no limit. The former limit is
// kept for the destructor, so limits can be nested but must end in reverse order, on the thread
// that set them.
TRegistryWaitLimit::TRegistryWaitLimit(int ms) : Previous(t_waitLimitMs) { t_waitLimitMs = ms < 0 ? 0 : ms; }

TRegistryWaitLimit::~TRegistryWaitLimit() { t_waitLimitMs = Previous; }

}  // namespace lds
