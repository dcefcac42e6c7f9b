// Record writer base, file writer and flat file writer.
#include "engine/UDataWriter.h"
#include "engine/UFileLocked.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/UApp.h"
#include "core/UConvertUtils.h"
#include "core/UFileReplaceGroup.h"
#include "core/UFileUtils.h"
#include "core/UProcessMark.h"
#include "core/UStringUtils.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

enum class TTextEncoding { Ansi, Utf8, Utf16BE, Utf16LE };

constexpr const char* kEncodingNames[] = {"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode", "Unicode Big Endian"};

// Names reach here checked; letter case is ignored all the same.
TTextEncoding EncodingOf(const std::string& name) {
  if (SameText(name, "ANSI")) return TTextEncoding::Ansi;
  if (SameText(name, "UTF-8") || SameText(name, "UTF-8 + BOM")) return TTextEncoding::Utf8;
  if (SameText(name, "Unicode Big Endian")) return TTextEncoding::Utf16BE;
  return TTextEncoding::Utf16LE;
}

// Whether the run that last held a lock file is done with the file it guards, so that the temporary
// files of that name are leftovers: asked while holding the lock, which that run holds no more. A run
// empties its lock before it removes it, so an empty one is the lock of a run that let go and could not
// remove it (a folder made read-only); a mark names a process that has ended, or another process that
// got its id later. Content that names no process is no run's.
bool LockHolderGone(int lockFd) {
  char text[512] = {};
  ssize_t n = ::pread(lockFd, text, sizeof text - 1, 0);
  if (n < 0) return false;
  if (n == 0) return true;
  std::optional<TProcessMark> holder = TProcessMark::Parse(std::string_view(text, static_cast<size_t>(n)));
  if (!holder) return true;
  struct stat st {};
  if (::fstat(lockFd, &st) != 0) return false;
  return ProcessEnded(*holder, st.st_mtim);
}

// The run a lock that no flock holds still belongs to: one of another machine, whose flocks may not
// reach here, or a process of this machine alive and started as recorded. This process's own mark
// is no other run's: its runs hold their locks' flocks.
std::optional<TProcessMark> LiveHolder(int lockFd) {
  char text[512] = {};
  ssize_t n = ::pread(lockFd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  std::optional<TProcessMark> holder = TProcessMark::Parse(std::string_view(text, static_cast<size_t>(n)));
  if (!holder) return std::nullopt;
  if (!holder->OfAnotherHost() && holder->Pid == ::getpid()) return std::nullopt;
  struct stat st {};
  if (::fstat(lockFd, &st) != 0 || ProcessEnded(*holder, st.st_mtim)) return std::nullopt;
  return holder;
}

// Who holds a lock, for the message that refuses a second run: "(process 4242)".
std::string HolderText(const char* text, ssize_t n) {
  if (n <= 0) return {};
  std::optional<TProcessMark> holder = TProcessMark::Parse(std::string_view(text, static_cast<size_t>(n)));
  if (!holder) return " (process " + Trim(std::string(text, static_cast<size_t>(n))) + ")";
  return " (process " + std::to_string(holder->Pid) + (holder->OfAnotherHost() ? " on " + holder->Host : "") + ")";
}

// The lock a run keeps between its destinations (TDestinationLockRun).
struct TKeptLock {
  int Runs = 0;
  int Fd = -1;
  std::string Name;
  /// More of them, kept when a group of files lets its locks go at once (TFileGroupRun), each
  /// under a name of its own, so the next group's files need no new lock files either.
  std::vector<std::pair<int, std::string>> More;
  size_t Named = 0;
};
thread_local TKeptLock keptLock;
// The locks of this thread's files that wait in a group to go into place: held, so no leftovers of theirs.
thread_local std::set<std::string> groupLocks;

// False when the name stays (a folder that takes no removal); the lock is then empty, which tells
// the next run that its holder let go.
bool RemoveLock(int fd, const std::string& name) noexcept {
  // Emptied first: freeing a removed file that still holds unwritten data waits for the
  // file system's journal, milliseconds per file on a busy disk.
  (void)!::ftruncate(fd, 0);
  bool removed = ::unlink(name.c_str()) == 0 || errno == ENOENT;
  ::close(fd);
  return removed;
}

// Between two destinations a run's lock waits under a name of its own, so that the finished file is
// free for other runs at once; one that no run holds and whose run is gone goes.
constexpr std::string_view kRunLockPrefix = ".lodestrand-run-";

std::string RunLockName(const std::string& lockName, size_t more = 0) {
  std::filesystem::path dir = std::filesystem::path(lockName).parent_path();
  return (dir / (std::string(kRunLockPrefix) + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) +
                 (more ? "-" + std::to_string(more) : std::string()) + ".lock"))
      .string();
}

// Opens and locks a lock file of the folder that no run holds; -1 when one does, or it went meanwhile.
int TakeIdleLock(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat held {
  }, named{};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
      held.st_ino == named.st_ino && held.st_dev == named.st_dev)
    return fd;
  ::close(fd);
  return -1;
}

// What runs that are gone left in the folder: a killed run's waiting lock, and the temporary files
// beside the lock of a file that no live run writes (a run killed while it wrote, or one that could
// not remove them from a folder made read-only), with that lock. Temporary files without a lock of
// their name stay: they are no writer's of ours that could be asked.
void RemoveLeftoversInFolder(const std::string& lockName) noexcept {
  std::filesystem::path dir = std::filesystem::path(lockName).parent_path();
  const std::string own = std::filesystem::path(lockName).filename().string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == own || !name.starts_with(".") || !name.ends_with(".lock") || name.size() <= 6) continue;
    if (groupLocks.count(entry.path().string())) continue;
    const bool runLock = name.starts_with(kRunLockPrefix);
    const std::string file = (dir / name.substr(1, name.size() - 6)).string();
    try {
      if (!runLock && TFileReplace::Leftovers(file).empty()) continue;
    } catch (...) {
      continue;
    }
    int fd = TakeIdleLock(entry.path());
    if (fd < 0) continue;
    if (!LockHolderGone(fd)) {
      ::close(fd);
      continue;
    }
    if (!runLock) TFileReplace::RemoveLeftovers(file);
    RemoveLock(fd, entry.path().string());
  }
}

void RemoveKeptLock() noexcept {
  if (keptLock.Fd >= 0) RemoveLock(keptLock.Fd, keptLock.Name);
  keptLock.Fd = -1;
  keptLock.Name.clear();
  for (auto& [fd, name] : keptLock.More) RemoveLock(fd, name);
  keptLock.More.clear();
}

}  // namespace

TDestinationLockRun::TDestinationLockRun() { ++keptLock.Runs; }

TDestinationLockRun::~TDestinationLockRun() {
  if (--keptLock.Runs == 0) RemoveKeptLock();
}

std::string CheckedEncodingName(const std::string& name) {
  if (name.empty()) return name;
  for (const char* known : kEncodingNames)
    if (SameText(name, known)) return known;
  std::string accepted;
  for (const char* known : kEncodingNames) accepted += std::string(accepted.empty() ? "" : ", ") + "\"" + known + "\"";
  throw EConvertError("Unknown encoding \"" + name + "\"; the encodings are " + accepted);
}

std::string EncodingPreamble(const std::string& encoding) {
  if (SameText(encoding, "UTF-8 + BOM")) return "\xEF\xBB\xBF";
  if (SameText(encoding, "Unicode")) return "\xFF\xFE";
  if (SameText(encoding, "Unicode Big Endian")) return "\xFE\xFF";
  return "";
}

std::string EncodeText(const std::string& encoding, std::string_view text) {
  switch (EncodingOf(encoding)) {
    case TTextEncoding::Ansi: return Utf8ToAnsi(text);
    case TTextEncoding::Utf8: return std::string(text);
    case TTextEncoding::Utf16BE: return Utf8ToUtf16BEBytes(text);
    case TTextEncoding::Utf16LE: break;
  }
  return Utf8ToUtf16LEBytes(text);
}

std::string TDataWriter::Describe() const {
  return std::string("DataWriter class ") + ClassName() + "\r\n Desc: " + GetDesc();
}

void TFileWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TableName = tableStruct.TableName;
  FieldNames.Assign(tableStruct.ColumnNames);
  DateForms.clear();
  FieldTypes.clear();
  for (const auto& [name, type] : tableStruct.FieldTypes)
    if (!name.empty()) FieldTypes[name] = type;
}

void TFileWriter::SetFieldNames(const TStringList& names) {
  // The field map's names for the same columns: each type stays with its column.
  if (!FieldTypes.empty() && names.Count() == FieldNames.Count() && names.Items() != FieldNames.Items()) {
    std::map<std::string, TFieldType> renamed;
    for (int i = 0; i < names.Count(); ++i)
      if (auto it = FieldTypes.find(FieldNames[i]); it != FieldTypes.end()) renamed[names[i]] = it->second;
    FieldTypes = std::move(renamed);
  }
  FieldNames.Assign(names);
}

void TFileWriter::SetFileName(const std::string& name) {
  FileNameTemplate = name;
  // A relative name is taken from the working folder; the full path is what the log shows.
  FileName = ExpandFileName(ExpandDateMacros(name));
}

void TFileWriter::ForceFileDir() const {
  std::string dir = std::filesystem::path(ResolveFileLink(FileName)).parent_path().string();
  if (!dir.empty()) CreateDirChain(dir);
}

TFileWriter::~TFileWriter() { UnlockDestination(); }

void TFileWriter::LockDestination() {
  UnlockDestination();
  // Beside the file written, so two runs through different links to one file meet at one lock.
  const std::string written = ResolveFileLink(FileName);
  // This run's own file of that name, finished and waiting with its lock, goes into place first.
  TFileGroupRun::PlaceWaiting(written);
  std::filesystem::path target(written);
  std::string name = (target.parent_path() / ("." + target.filename().string() + ".lock")).string();
  if (keptLock.Fd < 0 && !keptLock.More.empty()) {
    std::tie(keptLock.Fd, keptLock.Name) = std::move(keptLock.More.back());
    keptLock.More.pop_back();
  }
  if (keptLock.Fd >= 0) {
    // The run's lock, waiting under its own name, becomes this one, unless a lock of this name exists:
    // the rename takes the name only when it is free, so it never takes another run's lock away.
    int fd = keptLock.Fd;
    std::string kept = std::move(keptLock.Name);
    keptLock.Fd = -1;
    keptLock.Name.clear();
    if (::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      LockFd = fd;
      LockName = name;
      return;
    }
    RemoveLock(fd, kept);
  }
  bool madeFolder = false;
  // The lock file is removed by its holder; a file taken away between open and lock is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A lock this run makes had no holder before it: no run's files wait for it.
    bool created = false;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // made by another run meanwhile
    }
    if (fd < 0 && errno == ENOENT && !madeFolder) {
      // The folder is made when missing; one that exists costs nothing here.
      madeFolder = true;
      ForceFileDir();
      --attempt;
      continue;
    }
    if (fd < 0) throw EInOutError("Cannot create the lock file \"" + name + "\". " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      char pid[512] = {};
      ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
      ::close(fd);
      if (error != EWOULDBLOCK) throw EInOutError("Cannot lock the file \"" + name + "\". " + std::strerror(error));
      throw EFileLocked("The file \"" + FileName + "\" is being written by another run" + HolderText(pid, n) +
                        "; this run does not write it");
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      // No flock is held, but the lock may still be a run's: one on another machine, whose flocks a
      // shared folder need not carry, or a live process of this one. Only a run that is gone lets go.
      if (!created) {
        if (std::optional<TProcessMark> holder = LiveHolder(fd)) {
          ::close(fd);
          throw EInOutError("The file \"" + FileName + "\" is being written by another run (process " +
                            std::to_string(holder->Pid) + (holder->OfAnotherHost() ? " on " + holder->Host : "") +
                            "), as its lock file \"" + name + "\" says; this run does not write it. When that run " +
                            "is surely gone, remove the lock file (rm \"" + name + "\") and run again");
        }
      }
      // A run killed while it wrote (SIGKILL, a power cut) leaves its hidden temporary files beside
      // the destination, and one in a folder made read-only meanwhile its emptied lock too; once that
      // run is gone, they go. The lock names its process with the process's start, so a process that
      // got the id later is told apart; a live holder's files are never touched.
      if (!created && LockHolderGone(fd)) TFileReplace::RemoveLeftovers(written);
      RemoveLeftoversInFolder(name);
      std::string mark = TProcessMark::Current().Text() + "\n";
      if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, mark.data(), mark.size(), 0);
      LockFd = fd;
      LockName = name;
      return;
    }
    ::close(fd);
  }
  throw EInOutError("Cannot lock the file \"" + name + "\": it keeps being replaced");
}

namespace {

// Lets a destination's lock go, or keeps it for the run's next destination (`keepForRun`); false when
// its name stays (a folder that takes no removal).
bool LetGoOfLock(int fd, const std::string& name, bool keepForRun, size_t keepUpTo = 1) noexcept {
  if (!keepForRun || keptLock.Runs == 0) return RemoveLock(fd, name);
  const bool first = keptLock.Fd < 0;
  if (!first && keptLock.More.size() + 1 >= keepUpTo) return RemoveLock(fd, name);
  std::string waiting = RunLockName(name, first ? 0 : ++keptLock.Named);
  if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, waiting.c_str(), RENAME_NOREPLACE) != 0)
    return RemoveLock(fd, name);
  if (first) {
    keptLock.Fd = fd;
    keptLock.Name = std::move(waiting);
  } else {
    keptLock.More.emplace_back(fd, std::move(waiting));
  }
  return true;
}

// The files waiting to go into place together on this thread (TFileGroupRun).
thread_local TFileGroupRun* fileGroup = nullptr;

// Files wait no longer than this, and no more of them than this (each holds its lock open).
constexpr size_t kGroupFiles = 128;
constexpr int64_t kGroupWaitMs = 1000;

int64_t MonotonicMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

TFileGroupRun::TFileGroupRun() : Group(std::make_unique<TFileReplaceGroup>()), Outer(fileGroup) { fileGroup = this; }

TFileGroupRun::~TFileGroupRun() {
  fileGroup = Outer;
  Group->Discard();
}

bool TFileGroupRun::Due() const {
  return Group->Count() >= kGroupFiles || (Group->Count() > 0 && MonotonicMs() - FirstCame >= kGroupWaitMs);
}

void TFileGroupRun::Place() { Group->Commit(); }

bool TFileGroupRun::Defer(std::shared_ptr<TFileReplace> replace, std::string backupName, std::function<void()> letGo) {
  TFileGroupRun* run = fileGroup;
  if (!run) return false;
  if (run->Group->Count() == 0) run->FirstCame = MonotonicMs();
  const size_t index = run->Count++;
  std::string file = replace->FileName();
  run->Group->Add(std::move(replace), std::move(backupName),
                  [run, index, file = std::move(file), letGo = std::move(letGo)](bool placed, const std::string& note) {
                    letGo();
                    run->Placed.push_back({index, file, placed, note});
                  });
  return true;
}

void TFileGroupRun::PlaceWaiting(const std::string& fileName) {
  if (fileGroup && fileGroup->Group->Holds(fileName)) fileGroup->Place();
}

bool TFileWriter::DeferToGroup(std::shared_ptr<TFileReplace> replace, std::string backupName) {
  if (!TFileGroupRun::Defer(std::move(replace), std::move(backupName), [fd = LockFd, name = LockName] {
        groupLocks.erase(name);
        if (fd >= 0) LetGoOfLock(fd, name, true, kGroupFiles);
      }))
    return false;
  groupLocks.insert(LockName);
  LockFd = -1;
  LockName.clear();
  return true;
}

void TFileWriter::UnlockDestination(bool keepForRun) noexcept {
  if (LockFd < 0) return;
  if (!LetGoOfLock(LockFd, LockName, keepForRun)) LockLeft = LockName;
  LockFd = -1;
  LockName.clear();
}

void TFileWriter::UnlockAndRethrow() {
  // What a folder that takes no removal (made read-only during the run) keeps of this run is said
  // with the failure: while the lock is held, the temporary files of the name are this run's.
  std::vector<std::string> kept;
  if (LockFd >= 0) {
    try {
      kept = TFileReplace::Leftovers(ResolveFileLink(FileName));
    } catch (...) {
    }
  }
  LockLeft.clear();
  UnlockDestination();
  std::string left;
  int count = 0;
  auto add = [&](const std::string& what, const std::string& path) {
    left += (left.empty() ? "" : " and ") + what + " \"" + std::filesystem::path(path).filename().string() + "\"";
    ++count;
  };
  for (const std::string& temp : kept) {
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0)
      add(st.st_size == 0 ? "the emptied temporary file" : "the temporary file", temp);
  }
  if (!LockLeft.empty()) add("the empty lock file", LockLeft);
  if (left.empty()) throw;
  const std::string note = "; its folder took no removal, so " + left + (count > 1 ? " stay" : " stays") +
                           " beside it until the next run in that folder removes " + (count > 1 ? "them" : "it");
  try {
    throw;
  } catch (const EFileWriteError& e) {
    throw EFileWriteError(e.what() + note);
  } catch (const EInOutError& e) {
    throw EInOutError(e.what() + note);
  } catch (const Exception& e) {
    throw Exception(e.what() + note);
  }
}

TFlatFileWriter::~TFlatFileWriter() { DiscardWork(); }

void TFlatFileWriter::OpenFile() {
  DiscardWork();
  PendingSize = RecordEnd = 0;
  Pieces.clear();
  BytesWritten = RecordsWritten = 0;
  RecordsCounted = false;
  FooterWritten = false;
  Opened = false;
  Ended = TFailedEnd::None;
  PlaceFailed = false;
  FailedWrite.clear();
  Warnings.clear();
  LockDestination();
  // The records go to a file beside the target; the target changes only when the work ends. A folder
  // or a read-only file of the target's name is the user's, never a file to move aside.
  try {
    Replace = std::make_shared<TFileReplace>(FileName);
    Stream = Replace->ReleaseStream();
  } catch (...) {
    Replace.reset();
    UnlockDestination();
    throw;
  }
  // Text is buffered here already; unbuffered, a failed write tells exactly what reached the file.
  std::setvbuf(Stream, nullptr, _IONBF, 0);
  Opened = true;
  std::string bom = EncodingPreamble(Encoding);
  if (!bom.empty() && std::fwrite(bom.data(), 1, bom.size(), Stream) != bom.size()) FailWrite(errno);
  BytesWritten = static_cast<long long>(bom.size());
}

void TFlatFileWriter::NoteRenamed(const std::string& what, const std::string& reason,
                                  const std::vector<std::pair<std::string, std::string>>& renamed) {
  if (renamed.empty()) return;
  constexpr size_t kShown = 10;
  std::string text = what + " renamed in \"" + FileName + "\"" + reason + ": ";
  for (size_t i = 0; i < renamed.size() && i < kShown; ++i)
    text += (i ? ", \"" : "\"") + renamed[i].first + "\" as \"" + renamed[i].second + "\"";
  if (renamed.size() > kShown) text += " and " + std::to_string(renamed.size() - kShown) + " more";
  for (const std::string& said : Warnings)
    if (said == text) return;
  Warnings.push_back(std::move(text));
}

long long TFlatFileWriter::RecordsInFile() const {
  if (!Opened) return -1;
  // After a failed write the buffered text never reaches the file.
  if (!FailedWrite.empty()) return RecordsWritten;
  long long buffered = 0;
  for (const TPiece& piece : Pieces) buffered += piece.IsRecord ? 1 : 0;
  return RecordsWritten + buffered;
}

void TFlatFileWriter::GrowPending(size_t n) {
  // Grows geometrically from a small start, so a small file does not clear room for the flush
  // size; only the new room is cleared, once.
  size_t want = std::max({RecordEnd + n, Pending.size() * 2, size_t{16384}});
  Pending.resize(want);
}

void TFlatFileWriter::WriteText(std::string_view text) {
  size_t n = text.size();
  size_t open = RecordEnd - PendingSize;
  RecordRoom(n);
  char* at = Pending.data() + PendingSize;
  if (open) std::memmove(at + n, at, open);
  if (n) std::memcpy(at, text.data(), n);
  PendingSize += n;
  RecordEnd += n;
  MarkPieceEnd(false);
  if (PendingSize >= kFlushSize) FlushPending();
}

void TFlatFileWriter::Flush() { FlushPending(); }

void TFlatFileWriter::FlushPending() {
  if (!FailedWrite.empty()) {
    PendingSize = RecordEnd = 0;
    Pieces.clear();
    throw EFileWriteError(FailedWrite);
  }
  if (PendingSize == 0) return;
  if (!Stream) throw EInOutError("File \"" + FileName + "\" is not open");
  std::string_view finished(Pending.data(), PendingSize);
  std::string encoded;
  std::string_view bytes = finished;
  if (EncodingOf(Encoding) != TTextEncoding::Utf8) {
    encoded = EncodeText(Encoding, finished);
    bytes = encoded;
  }
  errno = 0;
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), Stream);
  if (n != bytes.size()) {
    int error = errno;
    KeepWholePieces(finished);
    FailWrite(error);
  }
  BytesWritten += static_cast<long long>(n);
  for (const TPiece& piece : Pieces) RecordsWritten += piece.IsRecord ? 1 : 0;
  Pieces.clear();
  // An open record moves to the front of the buffer.
  size_t open = RecordEnd - PendingSize;
  if (open) std::memmove(Pending.data(), Pending.data() + PendingSize, open);
  PendingSize = 0;
  RecordEnd = open;
}

void TFlatFileWriter::KeepWholePieces(std::string_view finished) {
  // What reached the file of the failed text goes, then the pieces go again one at a time until
  // one does not fit: the file ends after a whole record, never inside one.
  std::clearerr(Stream);
  int fd = fileno(Stream);
  if (::ftruncate(fd, BytesWritten) != 0 || std::fseek(Stream, BytesWritten, SEEK_SET) != 0) return;
  size_t start = 0;
  for (const TPiece& piece : Pieces) {
    std::string_view text = finished.substr(start, piece.End - start);
    std::string bytes = EncodeText(Encoding, text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), Stream) != bytes.size()) break;
    BytesWritten += static_cast<long long>(bytes.size());
    RecordsWritten += piece.IsRecord ? 1 : 0;
    start = piece.End;
  }
  std::clearerr(Stream);
  if (::ftruncate(fd, BytesWritten) == 0) std::fseek(Stream, BytesWritten, SEEK_SET);
}

void TFlatFileWriter::FailWrite(int error) {
  FailedWrite = "Can not write file \"" + FileName + "\": " + std::strerror(error ? error : EIO);
  if (RecordsCounted) FailedWrite += " (" + CountText(RecordsWritten, "record", "records") + " reached the file)";
  PendingSize = RecordEnd = 0;
  Pieces.clear();
  throw EFileWriteError(FailedWrite);
}

void TFlatFileWriter::CloseStream() noexcept {
  if (Stream) std::fclose(Stream);
  Stream = nullptr;
}

void TFlatFileWriter::FinishStream() {
  try {
    if (!FooterWritten) {
      FooterWritten = true;
      DropRecord();
      if (FailedWrite.empty()) WriteFooter();
    }
    FlushPending();
  } catch (...) {
    CloseStream();
    throw;
  }
  std::FILE* f = Stream;
  Stream = nullptr;
  if (std::fclose(f) != 0) throw EInOutError("Can not close file \"" + FileName + "\": " + std::strerror(errno));
}

void TFlatFileWriter::PutInPlace(bool failed) {
  if (!Replace) return;
  std::shared_ptr<TFileReplace> replace = std::move(Replace);
  // The rejected-rows file takes the place of the empty file made for it, whatever happened.
  if (!BacksUpTarget) {
    replace->Commit();
    return;
  }
  // A stop that came while the file was finished takes effect before the file is put in place.
  if (int signal = StopSignal()) {
    replace->Discard();
    if (failed) return;
    throw Exception("The run was stopped by " + SignalName(signal) + "; \"" + FileName + "\" was not written");
  }
  try {
    // A failed item never replaces the user's previous file: that file and its backup stay whole.
    if (failed) {
      Ended = replace->CommitNew() ? TFailedEnd::NewFile : TFailedEnd::KeptPrevious;
      return;
    }
    // The backup goes beside the file replaced, which a link's target is. In a run that puts its
    // files in place as a group, the file waits there, holding its lock until it is in place.
    if (DeferToGroup(replace, replace->FileName() + ".bak")) return;
    replace->Commit(replace->FileName() + ".bak");
  } catch (...) {
    // The records were not kept; a file that was there stays as it was, with its backup.
    struct stat st {};
    Ended = ::lstat(replace->FileName().c_str(), &st) == 0 ? TFailedEnd::KeptPrevious : TFailedEnd::NoFile;
    PlaceFailed = !failed;
    throw;
  }
}

void TFlatFileWriter::AfterWork() { EndWork(EndingFailed); }

void TFlatFileWriter::EndWork(bool failed) {
  if (!Stream) return;
  // Whole records reach a new destination even when the file could not take all of them: a
  // failed write keeps the records before it, as a failed item does.
  try {
    FinishStream();
  } catch (...) {
    try {
      PutInPlace(true);
    } catch (...) {
    }
    UnlockAndRethrow();
  }
  try {
    PutInPlace(failed);
  } catch (...) {
    UnlockAndRethrow();
  }
  UnlockDestination(true);
}

void TFlatFileWriter::EndFailedWork() {
  // Through AfterWork, so a format's own ending (its warnings) runs as well.
  EndingFailed = true;
  try {
    AfterWork();
  } catch (...) {
    // The item has failed already; its reason is what the user needs to see.
  }
  EndingFailed = false;
}

void TFlatFileWriter::EndPartialWork() {
  EndingFailed = true;
  try {
    AfterWork();
  } catch (...) {
    EndingFailed = false;
    throw;
  }
  EndingFailed = false;
}

void TFlatFileWriter::DiscardWork() {
  CloseStream();
  Replace.reset();
  UnlockDestination();
}

}  // namespace lds
