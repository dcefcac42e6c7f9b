// Files and folders, atomic writes, copy and move, path pieces and the desktop opener.
#include "core/UFileUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/StringList.h"
#include "core/UFileReplaceSteps.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace fs = std::filesystem;

namespace lds {

namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvValue("HOME");
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgFolder(const char* variable, const char* homeRelative) {
  std::string folder = EnvValue(variable);
  if (folder.empty() || folder[0] != '/') {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = home + "/" + homeRelative;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec) ? folder : std::string();
}

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& fileName, int err) {
  throw EInOutError(what + " \"" + fileName + "\": " + ErrnoText(err));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// ---- folders ----

std::string GetAppDataFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string GetMyDocumentsFolder() { return XdgFolder("XDG_DOCUMENTS_DIR", "Documents"); }

std::string GetAppDataSubFolder(const std::string& folderName) {
  std::string base = GetAppDataFolder();
  std::string folder = base + "/" + folderName;
  std::error_code ec;
  if (base.empty() || (!fs::is_directory(folder, ec) && (!fs::create_directory(folder, ec) || ec)))
    throw Exception("Cannot create \"" + folder + "\"");
  return folder + "/";
}

std::string GetExceptionLogFile(const std::string& folderName) {
  return GetAppDataSubFolder(folderName) + "exception.log";
}

void CreateDirChain(const std::string& folderPath) {
  std::string path = Trim(folderPath);
  if (path.empty()) return;
  std::error_code exists;
  if (fs::is_directory(path, exists)) return;  // the usual case: one status call, not one per level
  // Piece by piece from the first level down; empty pieces (doubled or trailing "/") are skipped.
  std::string prefix = path[0] == '/' ? "/" : "";
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string piece = path.substr(pos, next - pos);
    pos = next + 1;
    if (piece.empty()) continue;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += piece;
    std::error_code ec;
    if (!fs::is_directory(prefix, ec)) fs::create_directory(prefix, ec);
  }
}

// ---- text files ----

void WriteTextFile(std::string_view text, const std::string& fileName) {
  if (fileName.empty()) return;
  FILE* f = std::fopen(fileName.c_str(), "wb");
  if (!f) RaiseFileError("Can not create file", fileName, errno);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fwrite("\r\n", 1, 2, f) == 2;
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) RaiseFileError("Can not write file", fileName, err);
}

std::string ReadTextFile(const std::string& fileName) {
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes)) RaiseFileError("Can not read file", fileName, errno);
  TStringList lines;
  lines.SetText(DecodeTextBytes(bytes));
  return lines.Text();
}

std::string CheckCanCreateFile(const std::string& fileName) {
  // Opened for append and left unwritten, so an existing log keeps its lines.
  int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return "Cannot create file \"" + fileName + "\". " + std::strerror(errno);
  ::close(fd);
  return {};
}

TFileStamp GetFileStamp(const std::string& fileName) {
  TFileStamp stamp;
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return stamp;
  stamp.Exists = true;
  stamp.Inode = st.st_ino;
  stamp.Size = static_cast<uint64_t>(st.st_size);
  stamp.MTimeSec = st.st_mtim.tv_sec;
  stamp.MTimeNsec = st.st_mtim.tv_nsec;
  return stamp;
}

bool ReadFileBytes(const std::string& fileName, std::string& bytes) {
  bytes.clear();
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// ---- replacing a file ----

void (*FileReplaceStepSeam)(TFileReplaceStep) = nullptr;
int (*FileReplaceFailSeam)(TFileReplaceCall) = nullptr;

namespace {

void Step(TFileReplaceStep step) {
  if (FileReplaceStepSeam) FileReplaceStepSeam(step);
}

// The error a test makes the call fail with; 0 to make it.
int Failed(TFileReplaceCall call) {
  int err = FileReplaceFailSeam ? FileReplaceFailSeam(call) : 0;
  if (err != 0) errno = err;
  return err;
}

constexpr char kTempInfix[] = ".tmp";
constexpr size_t kTempSuffixLength = 6;

std::string TempPrefixOf(const std::string& fileName) {
  std::string dir = ExtractFileDir(fileName);
  return (dir.empty() ? std::string(".") : dir) + "/." + ExtractFileName(fileName) + kTempInfix;
}

// Fresh names beside the target, each taken with O_EXCL (or a link that refuses an existing name).
class TTempNames {
public:
  explicit TTempNames(const void* salt) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    static const pid_t kPid = ::getpid();  // only a seed: a name is taken exclusively
    Seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(kPid) << 32) ^ reinterpret_cast<uintptr_t>(salt);
  }
  std::string Next(const std::string& prefix) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = prefix;
    for (size_t i = 0; i < kTempSuffixLength; ++i) {
      Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
      name += kLetters[(Seed >> 33) % (sizeof kLetters - 1)];
    }
    return name;
  }

private:
  uint64_t Seed;
};

// A name no other file beside the target has: created with O_EXCL, so the kernel applies the umask
// (and a folder's default ACL) as it does for any new file.
int CreateTempFile(const std::string& prefix, mode_t mode, std::string& name, int access = O_WRONLY) {
  TTempNames names(&name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = names.Next(prefix);
    int fd = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A second name of the file `from` beside it, under a temporary name: 0, or the errno of the failure.
int LinkToTempName(const std::string& from, const std::string& prefix, std::string& name, TFileReplaceCall call) {
  TTempNames names(&name);
  if (int err = Failed(call)) {
    name.clear();
    return err;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = names.Next(prefix);
    if (::link(from.c_str(), name.c_str()) == 0) return 0;
    if (errno != EEXIST) {
      int err = errno;
      name.clear();
      return err;
    }
  }
  name.clear();
  return EEXIST;
}

// Where the file system takes no hard link: a synced copy of `from` under a temporary name.
int CopyToTempName(const std::string& from, const std::string& prefix, std::string& name, TFileReplaceCall call) {
  if (int err = Failed(call)) {
    name.clear();
    return err;
  }
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  struct stat st {};
  int out = ::fstat(in, &st) == 0 ? CreateTempFile(prefix, st.st_mode & 07777, name) : -1;
  int err = out < 0 ? errno : 0;
  char buf[65536];
  while (err == 0) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (!WriteAll(out, std::string_view(buf, static_cast<size_t>(n)))) err = errno;
  }
  if (err == 0 && ::fsync(out) != 0) err = errno;
  ::close(in);
  if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
  if (err != 0 && out >= 0) ::unlink(name.c_str());
  if (err != 0) name.clear();
  return err;
}

// A second name of `from` beside it: a hard link, or a synced copy where the file system takes none.
int SecondName(const std::string& from, const std::string& prefix, std::string& name, TFileReplaceCall link,
               TFileReplaceCall copy, bool* copied = nullptr) {
  int err = LinkToTempName(from, prefix, name, link);
  if (copied) *copied = false;
  if (err != 0 && err != EEXIST && err != ENOENT) {
    err = CopyToTempName(from, prefix, name, copy);
    if (copied) *copied = err == 0;
  }
  return err;
}

// A name this run made beside the target still leads to what it made there: another user of the
// folder may have put something else (a link to any file) at it meanwhile, which is never renamed
// into place. `made` is the file given the name (a second name of it, or for a copy any file of
// this user's of one name).
bool StillMade(const std::string& name, const struct stat& made, bool copy) {
  struct stat now {};
  if (::lstat(name.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
  if (copy) return now.st_nlink == 1 && now.st_uid == ::geteuid();
  return now.st_ino == made.st_ino && now.st_dev == made.st_dev;
}

// The names a replace could not remove (a spare name of an older backup), by the file replaced:
// the guard of that file keeps its lock, emptied, so the next run in the folder removes them.
std::mutex leftBesideLock;
std::set<std::string> leftBeside;

}  // namespace

int SyncFolderOf(const std::string& fileName) { return SyncFolder(ExtractFileDir(fileName)); }

namespace {

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// Why the user cannot write a file whose mode lets someone write it.
std::string NoWriteReason(const struct stat& st, int err) {
  if (err == EROFS) return "the file system is read-only";
  if (err != EACCES && err != EPERM) return ErrnoText(err);
  const std::string me = UserNameOf(::geteuid());
  if (st.st_uid != ::geteuid())
    return "the file belongs to \"" + UserNameOf(st.st_uid) + "\", and this user (\"" + me + "\") may not write it";
  return "this user (\"" + me + "\") may not write it";
}

}  // namespace

int SyncFolder(const std::string& folder) {
  if (int err = Failed(TFileReplaceCall::SyncFolder)) return err;
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return err;
}

std::string UserNameOf(unsigned uid) {
  struct passwd pw {
  }, *found = nullptr;
  char buf[4096];
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

namespace {

// ResolveFileLink, telling what its last look saw of the name it gives: whether a file has it, its
// status then in `st` (links followed, as stat gives it), so that a caller need not look again.
bool ResolveAndLook(const std::string& fileName, std::string& path, struct stat& st) {
  path = fileName;
  // As many links as the system follows itself; a longer chain or a loop fails when the file is opened.
  for (int hop = 0; hop < 40; ++hop) {
    // A name that cannot be looked at without following its last part cannot be with it either.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0) break;
    to.resize(static_cast<size_t>(n));
    path = to[0] == '/' ? to : ExtractFilePath(path) + to;
  }
  // Still a link: what it leads to, if anything, is what counts.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveFileLink(const std::string& fileName) {
  std::string path;
  struct stat st {};
  ResolveAndLook(fileName, path, st);
  return path;
}

TFileReplace::TFileReplace(std::string fileName, unsigned newFileMode) {
  struct stat st {};
  const bool exists = ResolveAndLook(fileName, Target, st);
  TargetExisted = exists;
  if (exists && S_ISDIR(st.st_mode)) throw EInOutError("Can not write file \"" + Target + "\": it is a folder");
  // A rename would replace a read-only file: it stays as it is, as a write into it would. The mode
  // bits count even for a user whom the system would let write.
  if (exists && (st.st_mode & 0222) == 0)
    throw EInOutError("Can not write file \"" + Target + "\": the file is read-only");
  if (exists && ::faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0)
    throw EInOutError("Can not write file \"" + Target + "\": " + NoWriteReason(st, errno));
  // Read and written through this one descriptor (a workbook's writer reads back what it wrote): the
  // name is never opened again, so nothing put at it meanwhile is written through.
  TempFd = CreateTempFile(TempPrefixOf(Target), static_cast<mode_t>(newFileMode & 07777), TempName, O_RDWR);
  if (TempFd < 0) {
    int err = errno;
    TempName.clear();
    RaiseFileError("Can not write file", Target, err);
  }
  struct stat made {};
  (void)::fstat(TempFd, &made);
  TempDevice = made.st_dev;
  TempInode = made.st_ino;
  // A private file (a mode that gives the group and others nothing) is private whatever the old
  // file allowed; the temporary file was private from its creation.
  const mode_t keep = (newFileMode & 077) == 0 ? 07700 : 07777;
  if (exists && ::fchmod(TempFd, st.st_mode & keep) != 0) {
    int err = errno;
    Discard();
    RaiseFileError("Can not write file", Target, err);
  }
}

TFileReplace::~TFileReplace() { Discard(); }

std::FILE* TFileReplace::ReleaseStream() {
  // The stream gets a descriptor of its own; this one stays for the sync.
  const int fd = TempFd >= 0 ? ::fcntl(TempFd, F_DUPFD_CLOEXEC, 0) : -1;
  std::FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!stream) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    Discard();
    RaiseFileError("Can not write file", Target, err);
  }
  return stream;
}

bool TFileReplace::TempIsOurs() const {
  struct stat made {};
  made.st_dev = static_cast<dev_t>(TempDevice);
  made.st_ino = static_cast<ino_t>(TempInode);
  return StillMade(TempName, made, false);
}

void TFileReplace::CheckTempStillOurs() {
  if (TempIsOurs()) return;
  const std::string temp = TempName;
  // What stands at the name is not this run's: its name goes (a link is removed, never followed),
  // and the file made with its descriptor.
  Discard();
  throw EInOutError("Can not write file \"" + Target + "\": its temporary file \"" + temp +
                    "\" was replaced by another program while it was written; the file was not written");
}

void TFileReplace::CloseTemp() {
  if (DataSynced && !TempName.empty()) return;
  if (TempName.empty() || TempFd < 0) throw EInOutError("Can not write file \"" + Target + "\": nothing was written");
  // A file written through a stream handed over is synced through this descriptor: a sync takes
  // whatever any descriptor of the file wrote.
  {
    bool ok = Failed(TFileReplaceCall::SyncFile) == 0 && ::fsync(TempFd) == 0;
    int err = errno;
    if (::close(TempFd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    TempFd = -1;
    if (!ok) {
      Discard();
      RaiseFileError("Can not write file", Target, err);
    }
  }
  DataSynced = true;
}

namespace {

thread_local TFileReplaceWatch* replaceWatch = nullptr;

// Tells the thread's watch how the commit it lives in ended.
class TWatchedCommit {
public:
  explicit TWatchedCommit(const TFileReplace& replace) : Replace(replace) {}
  ~TWatchedCommit() {
    if (!replaceWatch) return;
    if (std::uncaught_exceptions() > Uncaught)
      replaceWatch->PlaceFailed = true;
    else if (!Replace.FolderSyncFailed().empty())
      replaceWatch->FolderSyncFailed = Replace.FolderSyncFailed();
  }
  TWatchedCommit(const TWatchedCommit&) = delete;
  TWatchedCommit& operator=(const TWatchedCommit&) = delete;

private:
  const TFileReplace& Replace;
  const int Uncaught = std::uncaught_exceptions();
};

}  // namespace

TFileReplaceWatch::TFileReplaceWatch() : Outer(replaceWatch) { replaceWatch = this; }

TFileReplaceWatch::~TFileReplaceWatch() { replaceWatch = Outer; }

void TFileReplace::Commit(const std::string& backupName) {
  TWatchedCommit watched(*this);
  CloseTemp();
  Step(TFileReplaceStep::Synced);
  CheckTempStillOurs();
  // A target that did not exist needs no backup: the rename says when one came meanwhile, and
  // the backup is then made as for any existing target.
  if (!backupName.empty() && !TargetExisted &&
      ::renameat2(AT_FDCWD, TempName.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) {
    TempName.clear();
    Step(TFileReplaceStep::Placed);
    if (!FolderSyncLeft) NoteFolderSync(SyncFolderOf(Target));
    return;
  }
  // The destination's name holds the previous file until the new one takes it, and the backup's
  // name the older backup until the previous file takes it: the previous file gets a second name
  // first, which is renamed over the backup.
  std::string olderBackup;  // the older backup's second name, to put back when the new file fails
  struct stat olderMade {};
  bool olderCopied = false;
  bool backupMade = false;  // a backup where there was none, to remove when the new file fails
  struct stat placed {};    // the file put at the backup's name
  struct stat st {};
  if (!backupName.empty() && ::lstat(Target.c_str(), &st) == 0) {
    const std::string prefix = TempPrefixOf(Target);
    std::string previous, replacedMeanwhile;
    bool previousCopied = false;
    int err = SecondName(Target, prefix, previous, TFileReplaceCall::LinkPrevious, TFileReplaceCall::CopyPrevious,
                         &previousCopied);
    // A target gone since it was looked at has nothing to keep: the new file takes a free name.
    const bool gone = err == ENOENT;
    if (gone) err = 0;
    if (err == 0 && !gone) {
      Step(TFileReplaceStep::PreviousLinked);
      struct stat older {};
      const bool hadBackup = ::lstat(backupName.c_str(), &older) == 0;
      if (hadBackup && SameInode(older, st)) {
        // The backup is the previous file already (a run killed between the two renames): a rename
        // between two names of one file would change nothing and leave the second name behind.
        ::unlink(previous.c_str());
        previous.clear();
      } else {
        if (hadBackup && S_ISREG(older.st_mode)) {
          err = SecondName(backupName, prefix, olderBackup, TFileReplaceCall::LinkOlderBackup,
                           TFileReplaceCall::CopyOlderBackup, &olderCopied);
          if (err == ENOENT) err = 0;  // removed meanwhile: nothing to keep
          olderMade = older;
        }
        if (err == 0 && ::lstat(previous.c_str(), &placed) != 0) err = errno;
        // Only the previous file goes to the backup's name, never what another program put at its
        // second name meanwhile.
        if (err == 0 && !StillMade(previous, st, previousCopied)) {
          err = EEXIST;
          replacedMeanwhile = previous;
        }
        if (err == 0 &&
            (Failed(TFileReplaceCall::RenameBackup) != 0 || ::rename(previous.c_str(), backupName.c_str()) != 0))
          err = errno;
        if (err == 0) previous.clear();
        backupMade = err == 0 && olderBackup.empty() && !hadBackup;
      }
    }
    if (err != 0) {
      if (!previous.empty()) ::unlink(previous.c_str());
      if (!olderBackup.empty()) ::unlink(olderBackup.c_str());
      Discard();
      throw EInOutError("Can not move the existing file \"" + Target + "\" to \"" + backupName + "\": " +
                        (replacedMeanwhile.empty() ? ErrnoText(err)
                                                   : "its second name \"" + replacedMeanwhile +
                                                         "\" was replaced by another program meanwhile") +
                        "; the file was not written");
    }
    if (!gone) Step(TFileReplaceStep::BackupPlaced);
  }
  // Looked at again just before the rename: the backup's steps took a moment.
  bool replaced = false;
  if (Failed(TFileReplaceCall::RenameTarget) != 0 || (replaced = !TempIsOurs()) ||
      ::rename(TempName.c_str(), Target.c_str()) != 0) {
    int err = errno;
    std::string kept;
    if (!olderBackup.empty()) {
      // the older backup back in its place
      if (!StillMade(olderBackup, olderMade, olderCopied) || ::rename(olderBackup.c_str(), backupName.c_str()) != 0)
        kept = olderBackup;
    } else if (backupMade) {
      // The backup made is a second name of the previous file, where there was none: it goes.
      struct stat now {};
      if (::lstat(backupName.c_str(), &now) == 0 && SameInode(now, placed)) ::unlink(backupName.c_str());
    }
    const std::string temp = TempName;
    Discard();
    throw EInOutError(
        "Can not write file \"" + Target + "\": " +
        (replaced ? "its temporary file \"" + temp +
                        "\" was replaced by another program while it was written; the file was not written"
                  : ErrnoText(err)) +
        (kept.empty()
             ? std::string()
             : "; the older backup \"" + backupName + "\" could not be put back and is kept as \"" + kept + "\""));
  }
  TempName.clear();
  Step(TFileReplaceStep::Placed);
  if (!olderBackup.empty() && (Failed(TFileReplaceCall::RemoveSpare) != 0 || ::unlink(olderBackup.c_str()) != 0) &&
      errno != ENOENT) {
    // Said with the file in place; its guard keeps the lock's name so the next run there removes it.
    SpareLeft = "the older backup's spare name \"" + olderBackup + "\" could not be removed (" + ErrnoText(errno) +
                "): it stays beside \"" + Target + "\" until the next run in that folder removes it";
    NoteLeftBeside(Target);
  }
  if (!FolderSyncLeft) NoteFolderSync(SyncFolderOf(Target));
  if (FolderSyncFailure.empty()) FolderSyncFailure = SpareLeft;
}

void TFileReplace::NoteFolderSync(int err) {
  if (err == 0) {
    FolderSyncFailure = SpareLeft;
    return;
  }
  FolderSyncFailure = "\"" + Target + "\" was put in place, but its folder could not be synced (" + ErrnoText(err) +
                      "): a power cut may still take the new file away" + (SpareLeft.empty() ? "" : "; " + SpareLeft);
}

void NoteLeftBeside(const std::string& fileName) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(leftBesideLock);
    leftBeside.insert(fileName);
  } catch (...) {
  }
}

bool TakeLeftBeside(const std::string& fileName) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(leftBesideLock);
    return leftBeside.erase(fileName) > 0;
  } catch (...) {
    return false;
  }
}

bool TFileReplace::CommitNew() {
  TWatchedCommit watched(*this);
  CloseTemp();
  Step(TFileReplaceStep::Synced);
  CheckTempStillOurs();
  int rc = ::renameat2(AT_FDCWD, TempName.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the exclusive rename: a look first, then the plain rename.
    struct stat st {};
    if (::lstat(Target.c_str(), &st) == 0)
      errno = EEXIST;
    else
      rc = ::rename(TempName.c_str(), Target.c_str());
  }
  if (rc != 0) {
    int err = errno;
    Discard();
    if (err == EEXIST) return false;
    RaiseFileError("Can not write file", Target, err);
  }
  TempName.clear();
  Step(TFileReplaceStep::Placed);
  if (!FolderSyncLeft) NoteFolderSync(SyncFolderOf(Target));
  return true;
}

void TFileReplace::Discard() noexcept {
  if (!TempName.empty() && ::unlink(TempName.c_str()) != 0 && errno != ENOENT) {
    // A folder that takes no removal (made read-only meanwhile) keeps the name; the bytes go at least,
    // only from the file this replace made.
    int fd = TempFd >= 0 ? TempFd : ::open(TempName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == TempInode && st.st_dev == TempDevice)
      (void)!::ftruncate(fd, 0);
    if (fd >= 0 && fd != TempFd) ::close(fd);
  }
  if (TempFd >= 0) ::close(TempFd);
  TempFd = -1;
  TempName.clear();
}

std::vector<std::string> TFileReplace::Leftovers(const std::string& fileName) {
  std::vector<std::string> found;
  const std::string prefix = "." + ExtractFileName(fileName) + kTempInfix;
  std::string dir = ExtractFileDir(fileName);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? std::string(".") : dir, ec)) {
    const std::string name = entry.path().filename().string();
    // exactly the names CreateTempFile makes
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code kind;
    if (entry.is_regular_file(kind) && !entry.is_symlink(kind)) found.push_back(entry.path().string());
  }
  return found;
}

void TFileReplace::RemoveLeftovers(const std::string& fileName) noexcept {
  try {
    for (const std::string& name : Leftovers(fileName)) ::unlink(name.c_str());
  } catch (...) {
    // nothing of a folder that cannot be read is removed
  }
}

int CreateNamelessFile(const std::string& fileName, unsigned mode, std::string* tempName) {
  std::string dir = ExtractFileDir(fileName);
  if (dir.empty()) dir = ".";
  if (tempName) tempName->clear();
  int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without nameless files: a temporary file's name, which a kill may leave behind
  // where the next run's cleaning knows it.
  std::string name;
  fd = CreateTempFile(TempPrefixOf(fileName), static_cast<mode_t>(mode & 07777), name, O_RDWR);
  if (fd < 0) return -1;
  if (tempName)
    *tempName = name;
  else
    ::unlink(name.c_str());
  return fd;
}

int CreateSpoolFile(const std::string& fileName) { return CreateNamelessFile(fileName, 0600, nullptr); }

int NameFile(int fd, const std::string& tempName, const std::string& name) {
  // Named through the descriptor, a temporary name too: whatever another program put at that name
  // meanwhile is never what gets the new one.
  int rc =
      ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  if (rc != 0 && errno == ENOENT && !tempName.empty()) {
    // No /proc: the temporary name, while it still names this file.
    struct stat made {};
    if (::fstat(fd, &made) != 0) return errno;
    if (!StillMade(tempName, made, false)) return EEXIST;
    rc = ::link(tempName.c_str(), name.c_str());
  }
  if (rc != 0) return errno;
  if (!tempName.empty()) ::unlink(tempName.c_str());
  return 0;
}

void WriteFileAtomic(const std::string& fileName, std::string_view bytes, unsigned newFileMode) {
  TFileReplace replace(fileName, newFileMode);
  if (!WriteAll(replace.Fd(), bytes)) {
    int err = errno;
    replace.Discard();
    RaiseFileError("Can not write file", fileName, err);
  }
  replace.Commit();
  if (!replace.FolderSyncFailed().empty()) throw EInOutError(replace.FolderSyncFailed());
}

// ---- copy, move, delete ----

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists, std::string* error) {
  std::error_code ec;
  auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
  if (failIfExists && fs::exists(to, ec)) {
    if (error) *error = "Can not copy \"" + from + "\" to \"" + to + "\": the target exists";
    return false;
  }
  if (!fs::copy_file(from, to, options, ec) || ec) {
    if (error) *error = "Can not copy \"" + from + "\" to \"" + to + "\": " + ec.message();
    return false;
  }
  return true;
}

bool MoveFile(const std::string& from, const std::string& to, std::string* error) {
  std::error_code ec;
  if (fs::exists(to, ec)) {
    if (error) *error = "Can not move \"" + from + "\" to \"" + to + "\": the target exists";
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EXDEV && CopyFile(from, to, true, error)) {
    if (::unlink(from.c_str()) == 0) return true;
    int err = errno;
    ::unlink(to.c_str());
    if (error) *error = "Can not move \"" + from + "\" to \"" + to + "\": " + ErrnoText(err);
    return false;
  }
  if (error && error->empty()) *error = "Can not move \"" + from + "\" to \"" + to + "\": " + ErrnoText(errno);
  return false;
}

bool DeleteFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b) { return TSameFileTest(a).SameAs(b); }

namespace {

// 1 exists, 0 not found, -1 could not be looked at.
int LookAt(const std::string& name, struct stat& st) {
  if (::stat(name.c_str(), &st) == 0) return 1;
  return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

// Neither a file, a folder nor a link: two such are not compared by their numbers.
bool IsOtherKind(unsigned type) { return !S_ISREG(type) && !S_ISDIR(type) && !S_ISLNK(type); }

}  // namespace

TSameFileTest::TSameFileTest(std::string name) : Name(std::move(name)) {
  struct stat st {};
  State = LookAt(Name, st);
  if (State == 1) {
    Device = st.st_dev;
    Inode = st.st_ino;
    Type = st.st_mode & S_IFMT;
  }
}

bool TSameFileTest::SameAs(const std::string& other) const {
  // Resolving keeps the last part of a name that does not exist: another name that ends differently
  // is another file, whether a file has it or not (one that exists is never one that does not), so
  // it need not be looked at.
  if (State == 0) {
    const std::filesystem::path mine = std::filesystem::path(Name).filename(),
                                theirs = std::filesystem::path(other).filename();
    auto plain = [](const std::filesystem::path& part) { return !part.empty() && part != "." && part != ".."; };
    if (plain(mine) && plain(theirs) && mine != theirs) return false;
  }
  struct stat st {};
  const int state = LookAt(other, st);
  const unsigned type = st.st_mode & S_IFMT;
  if (State == 1 && state == 1 && !(IsOtherKind(Type) && IsOtherKind(type)))
    return Type == type && Device == st.st_dev && Inode == st.st_ino;
  // a file that exists is never one that does not: only two names of files yet to be made (or
  // names that could not be looked at) need their paths resolved
  if (State + state == 1 && State >= 0 && state >= 0) return false;
  std::error_code ea, eb;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(Name), ea) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(other), eb);
}

namespace {

// How long the opener is watched for a failure: a desktop's opener hands the file on at once, while a
// plain one may run the viewer itself and is then taken to have started it.
constexpr int kOpenerWatchMs = 3000;
// Exit codes of the watching child for what the opener could not tell with its own status.
constexpr int kOpenerNotStarted = 127;
constexpr int kOpenerKilled = 126;

}  // namespace

bool OpenWithDesktop(const std::string& target, std::string* error) {
  // The opener runs in a grandchild, so it is never left as a zombie; the child watches it for a
  // moment and reports its failure. Everything that allocates is prepared before the fork: another
  // thread may hold the allocator's lock at that moment.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    if (error) *error = "can not prepare xdg-open";
    return false;
  }
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    pid_t opener = 0;
    if (::posix_spawnp(&opener, "xdg-open", &actions, nullptr, argv, environ) != 0) ::_exit(kOpenerNotStarted);
    const struct timespec tick = {0, 20 * 1000 * 1000};
    for (int waited = 0; waited < kOpenerWatchMs; waited += 20) {
      int status = 0;
      if (::waitpid(opener, &status, WNOHANG) == opener) {
        if (WIFSIGNALED(status)) ::_exit(kOpenerKilled);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
      }
      ::nanosleep(&tick, nullptr);
    }
    ::_exit(0);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) {
    if (error) *error = "can not start xdg-open: " + ErrnoText(errno);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : kOpenerKilled;
  if (code == 0) return true;
  if (error) {
    if (code == kOpenerNotStarted)
      *error = "xdg-open was not found (the package xdg-utils installs it)";
    else if (code == kOpenerKilled)
      *error = "xdg-open was stopped by a signal";
    else
      *error = "xdg-open failed with exit status " + std::to_string(code);
  }
  return false;
}

// ---- names ----

std::string GetExeName() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  return RemoveFileExt(path) + std::string(ext);
}

std::string RemoveFileExt(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

std::string GetFileNameNoExt(std::string_view path) { return RemoveFileExt(ExtractFileName(path)); }

std::string ExpandFileName(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(std::string(path)), ec);
  if (ec) return std::string(path);
  return p.lexically_normal().string();
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace lds
