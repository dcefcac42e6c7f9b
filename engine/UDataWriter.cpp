// Record writer base, file writer and flat file writer.
#include "engine/UDataWriter.h"
#include "engine/UFileLocked.h"

#include <algorithm>
#include <cstdint>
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
#include <sys/resource.h>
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

}  // namespace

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
  // Beside the file written, so two runs through different links to one file meet at one lock.
  const std::string written = ResolveFileLink(FileName);
  // This run's own file of that name, finished and waiting with its lock, goes into place first.
  TFileGroupRun::PlaceWaiting(written);
  Guard.Take(written, FileName, [this] { ForceFileDir(); });
}

TFailedEnd LeftAt(const std::string& fileName) {
  struct stat st {};
  return ::lstat(ResolveFileLink(fileName).c_str(), &st) == 0 ? TFailedEnd::KeptPrevious : TFailedEnd::NoFile;
}

namespace {

// The files waiting to go into place together on this thread (TFileGroupRun).
thread_local TFileGroupRun* fileGroup = nullptr;

// Files wait no longer than this before the group's thread begins them.
constexpr int64_t kGroupWaitMs = 1000;
// A group holds no more files than this: past it, one sync for more files saves little.
constexpr size_t kMostGroupFiles = 128;
// Descriptors left to the rest of the run: the server's connection, the logs, a reader's spool, a
// workbook's parts, the rejected-rows file.
constexpr uint64_t kOtherFiles = 32;

uint64_t OpenFilesLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

size_t TFileGroupRun::GroupFilesFor(uint64_t limit) {
  // A file that waits holds its data and its lock open, one going into place its lock until it is
  // heard of, and as many locks wait for the next files: five descriptors a file of a group, while
  // one group goes into place beside the next.
  if (limit <= kOtherFiles + 5) return 1;
  return static_cast<size_t>(std::min<uint64_t>((limit - kOtherFiles) / 5, kMostGroupFiles));
}

TFileGroupRun::TFileGroupRun()
    : Group(std::make_unique<TFileReplaceGroup>(kGroupWaitMs)),
      Outer(fileGroup),
      Files(GroupFilesFor(OpenFilesLimit())) {
  fileGroup = this;
}

TFileGroupRun::~TFileGroupRun() {
  fileGroup = Outer;
  Group->Discard();
}

bool TFileGroupRun::ItemEnded(size_t firstFile, TItemDone done) {
  if (Count <= firstFile) return false;
  Items.push_back({Count, {}, std::move(done)});
  ItemsEnd = Count;
  TellDone();
  return true;
}

void TFileGroupRun::FileEnded(size_t index, TFilePlacement placement) {
  Ended.emplace_back(index, std::move(placement));
}

void TFileGroupRun::TellDone() {
  // Files are told in the order they came: each goes to the first item that holds its number; one of
  // an item still at work waits for its item.
  std::vector<std::pair<size_t, TFilePlacement>> later;
  for (auto& [index, placement] : Ended) {
    Told = std::max(Told, index + 1);
    if (index >= ItemsEnd) {
      later.emplace_back(index, std::move(placement));
      continue;
    }
    for (TItem& item : Items)
      if (index < item.FilesEnd) {
        // The first file that could not take its place is the item's; else the last one with a note.
        if (!item.Placement.Refused &&
            (placement.Refused || !placement.FolderNote.empty() || item.Placement.File.empty()))
          item.Placement = std::move(placement);
        break;
      }
  }
  Ended = std::move(later);
  size_t done = 0;
  while (done < Items.size() && Items[done].FilesEnd <= Told) ++done;
  std::vector<TItem> finished(std::make_move_iterator(Items.begin()),
                              std::make_move_iterator(Items.begin() + static_cast<std::ptrdiff_t>(done)));
  Items.erase(Items.begin(), Items.begin() + static_cast<std::ptrdiff_t>(done));
  for (TItem& item : finished)
    if (item.Done) item.Done(item.Placement);
}

void TFileGroupRun::Hear() {
  Group->Hear();
  if (Group->Count() >= Files) {
    // The files held open stay within the limit: the group before is in place first.
    if (Group->Held() >= 2 * Files) Group->Finish();
    Group->Begin();
  }
  TellDone();
}

void TFileGroupRun::PlaceAll() {
  Group->Commit();
  TellDone();
}

size_t TFileGroupRun::KeptLocks() { return fileGroup ? fileGroup->Files : 1; }

bool TFileGroupRun::Defer(std::shared_ptr<TFileReplace> replace, std::string backupName, std::function<void()> letGo) {
  TFileGroupRun* run = fileGroup;
  if (!run) return false;
  const size_t index = run->Count++;
  std::string file = replace->FileName();
  run->Group->Add(std::move(replace), std::move(backupName),
                  [run, index, file = std::move(file), letGo = std::move(letGo)](bool placed, const std::string& note) {
                    TFilePlacement placement;
                    placement.File = file;
                    if (placed) {
                      placement.FolderNote = note;
                    } else {
                      placement.Refused = true;
                      placement.Why = note;
                      placement.Left = LeftAt(file);  // while the lock still keeps other runs away
                    }
                    letGo();
                    run->FileEnded(index, std::move(placement));
                  });
  return true;
}

void TFileGroupRun::PlaceWaiting(const std::string& fileName) {
  if (fileGroup && fileGroup->Group->Holds(fileName)) fileGroup->Group->Commit();
}

bool TFileWriter::DeferToGroup(std::shared_ptr<TFileReplace> replace, std::string backupName) {
  if (!fileGroup) return false;
  std::shared_ptr<TDestinationGuard> lock = Guard.HandOver();
  return TFileGroupRun::Defer(std::move(replace), std::move(backupName),
                              [lock] { lock->LetGo(true, TFileGroupRun::KeptLocks()); });
}

void TFileWriter::UnlockDestination(bool keepForRun) noexcept { Guard.LetGo(keepForRun); }

void TFileWriter::UnlockAndRethrow() {
  // What a folder that takes no removal (made read-only during the run) keeps of this run is said
  // with the failure: while the lock is held, the temporary files of the name are this run's.
  std::vector<std::string> kept;
  if (Guard.Held()) {
    try {
      kept = TFileReplace::Leftovers(ResolveFileLink(FileName));
    } catch (...) {
    }
  }
  Guard.ForgetLockLeft();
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
  if (!Guard.LockLeft().empty()) add("the empty lock file", Guard.LockLeft());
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

namespace {

// The text buffer a finished writer leaves to the next one on its thread: a run of many small files
// does not take fresh memory (and fault its pages in) for each.
thread_local std::string spareText;

}  // namespace

TFlatFileWriter::~TFlatFileWriter() {
  DiscardWork();
  if (Pending.capacity() > spareText.capacity() && Pending.capacity() <= 2 * kFlushSize) spareText = std::move(Pending);
}

void TFlatFileWriter::OpenFile() {
  DiscardWork();
  PendingSize = RecordEnd = 0;
  Pieces.clear();
  BytesWritten = RecordsWritten = 0;
  RecordsCounted = false;
  FooterWritten = false;
  Opened = false;
  Placed = {};
  FailedWrite.clear();
  Warnings.clear();
  if (GivenFd >= 0) {
    const int fd = std::exchange(GivenFd, -1);
    const off_t held = ::lseek(fd, 0, SEEK_END);
    if (held < 0) {
      const int err = errno;
      ::close(fd);
      throw EInOutError("Can not write file \"" + FileName + "\": " + std::strerror(err));
    }
    Out = fd;
    OwnsOut = true;
    Opened = true;
    BytesWritten = held;
    if (held > 0) return;
    std::string bom = EncodingPreamble(Encoding);
    if (!bom.empty() && WriteOut(bom) != bom.size()) FailWrite(errno);
    BytesWritten = static_cast<long long>(bom.size());
    return;
  }
  LockDestination();
  // The records go to a file beside the target; the target changes only when the work ends. A folder
  // or a read-only file of the target's name is the user's, never a file to move aside.
  try {
    Replace = std::make_shared<TFileReplace>(FileName);
  } catch (...) {
    Replace.reset();
    UnlockDestination();
    throw;
  }
  // Text is buffered here already, and goes straight to the descriptor: a failed write tells exactly
  // what reached the file, and the replace syncs the descriptor written, with no second one opened.
  Out = Replace->Fd();
  OwnsOut = false;
  Opened = true;
  std::string bom = EncodingPreamble(Encoding);
  if (!bom.empty() && WriteOut(bom) != bom.size()) FailWrite(errno);
  BytesWritten = static_cast<long long>(bom.size());
}

void TFlatFileWriter::NoteRenamed(const std::string& what, const std::string& reason,
                                  const std::vector<std::pair<std::string, std::string>>& renamed) {
  if (renamed.empty()) return;
  // Each name is said: a reader of the file finds the field only under its new name.
  std::string text = what + " renamed in \"" + FileName + "\"" + reason + ": ";
  for (size_t i = 0; i < renamed.size(); ++i)
    text += (i ? ", \"" : "\"") + renamed[i].first + "\" as \"" + renamed[i].second + "\"";
  for (const std::string& said : Warnings)
    if (said == text) return;
  Warnings.push_back(std::move(text));
}

void TFlatFileWriter::NoteRenamedFields(const std::vector<TRename>& renamed) {
  for (const auto& [reason, names] : RenamesByReason(renamed)) NoteRenamedFields(reason, names);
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
  if (Pending.capacity() < want && spareText.capacity() >= want) {
    spareText.assign(Pending);
    Pending.swap(spareText);
    spareText.clear();
  }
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
  if (Out < 0) throw EInOutError("File \"" + FileName + "\" is not open");
  std::string_view finished(Pending.data(), PendingSize);
  std::string encoded;
  std::string_view bytes = finished;
  if (EncodingOf(Encoding) != TTextEncoding::Utf8) {
    encoded = EncodeText(Encoding, finished);
    bytes = encoded;
  }
  errno = 0;
  size_t n = WriteOut(bytes);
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
  if (::ftruncate(Out, BytesWritten) != 0 || ::lseek(Out, BytesWritten, SEEK_SET) < 0) return;
  size_t start = 0;
  for (const TPiece& piece : Pieces) {
    std::string_view text = finished.substr(start, piece.End - start);
    std::string bytes = EncodeText(Encoding, text);
    if (WriteOut(bytes) != bytes.size()) break;
    BytesWritten += static_cast<long long>(bytes.size());
    RecordsWritten += piece.IsRecord ? 1 : 0;
    start = piece.End;
  }
  if (::ftruncate(Out, BytesWritten) == 0) ::lseek(Out, BytesWritten, SEEK_SET);
}

void TFlatFileWriter::FailWrite(int error) {
  FailedWrite = "Can not write file \"" + FileName + "\": " + std::strerror(error ? error : EIO);
  if (RecordsCounted) FailedWrite += " (" + CountText(RecordsWritten, "record", "records") + " reached the file)";
  PendingSize = RecordEnd = 0;
  Pieces.clear();
  throw EFileWriteError(FailedWrite);
}

int (*TextWriteFailSeam)(std::string_view bytes) = nullptr;

size_t TFlatFileWriter::WriteOut(std::string_view bytes) {
  size_t done = 0;
  if (TextWriteFailSeam)
    if (int err = TextWriteFailSeam(bytes)) {
      errno = err;
      return 0;
    }
  while (done < bytes.size()) {
    const ssize_t n = ::write(Out, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void TFlatFileWriter::CloseOutput() noexcept {
  if (Out >= 0 && OwnsOut) ::close(Out);
  Out = -1;
  OwnsOut = false;
}

void TFlatFileWriter::FinishOutput() {
  try {
    if (!FooterWritten) {
      FooterWritten = true;
      DropRecord();
      if (FailedWrite.empty()) WriteFooter();
    }
    FlushPending();
  } catch (...) {
    CloseOutput();
    throw;
  }
  // The replace's descriptor is closed once synced, when the file goes into place.
  const int fd = std::exchange(Out, -1);
  if (std::exchange(OwnsOut, false) && ::close(fd) != 0)
    throw EInOutError("Can not close file \"" + FileName + "\": " + std::strerror(errno));
}

void TFlatFileWriter::PutInPlace(bool failed) {
  if (!Replace) return;
  std::shared_ptr<TFileReplace> replace = std::move(Replace);
  Placed.File = replace->FileName();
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
      Placed.Left = replace->CommitNew() ? TFailedEnd::NewFile : TFailedEnd::KeptPrevious;
    } else {
      // The backup goes beside the file replaced, which a link's target is. In a run that puts its
      // files in place as a group, the file waits there, holding its lock until it is in place.
      if (DeferToGroup(replace, replace->FileName() + ".bak")) return;
      replace->Commit(replace->FileName() + ".bak");
    }
    Placed.FolderNote = replace->FolderSyncFailed();
  } catch (const std::exception& e) {
    // The records were not kept; a file that was there stays as it was, with its backup.
    Placed.Left = LeftAt(replace->FileName());
    Placed.Refused = !failed;
    Placed.Why = e.what();
    throw;
  }
}

void TFlatFileWriter::AfterWork() { EndWork(EndingFailed); }

void TFlatFileWriter::EndWork(bool failed) {
  if (Out < 0) return;
  // Whole records reach a new destination even when the file could not take all of them: a
  // failed write keeps the records before it, as a failed item does.
  try {
    FinishOutput();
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
  CloseOutput();
  if (Replace && BacksUpTarget) {
    // Said as a failed end is: what stands where the destination is, which nothing replaced.
    Placed.File = Replace->FileName();
    Placed.Left = LeftAt(Replace->FileName());
  }
  Replace.reset();
  UnlockDestination();
}

}  // namespace lds
