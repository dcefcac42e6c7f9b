// Files and folders: the user's application-data and Documents folders, text files, atomic writes,
// copy and move, path pieces, and opening a file or address with the desktop's program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace lds {

/// $XDG_CONFIG_HOME, else ~/.config; created when missing; no trailing "/"; empty when unknown.
std::string GetAppDataFolder();
/// $XDG_DOCUMENTS_DIR, else ~/Documents; created when missing; empty when unknown.
std::string GetMyDocumentsFolder();
/// Application-data folder + "/" + name + "/", the last level created when missing; raises
/// "Cannot create \"<folder>\"" when it can neither be found nor created.
std::string GetAppDataSubFolder(const std::string& folderName);
/// GetAppDataSubFolder(folderName) + "exception.log".
std::string GetExceptionLogFile(const std::string& folderName);
/// Creates each missing folder along the path, ignoring failures; keeps the leading "/".
void CreateDirChain(const std::string& folderPath);

/// Creates or overwrites the file with the text and CR LF; nothing for an empty name.
/// Raises EInOutError naming the file when it cannot be written.
void WriteTextFile(std::string_view text, const std::string& fileName);
/// The file's text (a byte order mark decides UTF-8 or UTF-16, else UTF-8 or Windows-1252),
/// lines joined each followed by CR LF. Raises EInOutError when it cannot be read.
std::string ReadTextFile(const std::string& fileName);
/// Empty when the file can be created or opened for writing (its content untouched), else the failure's message.
std::string CheckCanCreateFile(const std::string& fileName);

/// What tells whether a file changed on disk since it was read (an atomic replace changes the inode).
struct TFileStamp {
  bool Exists = false;
  uint64_t Inode = 0, Size = 0;
  int64_t MTimeSec = 0, MTimeNsec = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp GetFileStamp(const std::string& fileName);

/// The file a name leads to: a symbolic link (or a chain of them) followed to the name it points at,
/// a relative link taken from the link's folder; any other name as it is. What a run writes through a
/// link lands in the file the link leads to, and the link stays.
std::string ResolveFileLink(const std::string& fileName);

/// The user's login name, or the number when the system knows no name for it.
std::string UserNameOf(unsigned uid);

/// Reads the whole file; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& fileName, std::string& bytes);
/// The one way a file is replaced: written to a hidden file beside it (".<name>.tmpXXXXXX"), synced, and
/// renamed over it only when complete, the folder synced after, so a failure, a crash or a power cut
/// leaves the old file as it was. The temporary file
/// gets the existing file's mode, or `newFileMode` less the umask for a new one (a private `newFileMode`,
/// one that gives the group and others nothing, takes their bits from an existing file's mode too, so
/// the file is never readable by others, not even for a moment); a folder or a file of the name this
/// user may not write is refused before anything is written. A symbolic link is written through: the file it
/// leads to (ResolveFileLink) is the one replaced, in its own folder, and `FileName()` names it. Errors
/// are EInOutError "Can not write file \"<name>\": <why>"; a temporary file not put in place is removed
/// with the object.
class TFileReplace {
public:
  /// Checks the target and creates the temporary file, open for writing.
  explicit TFileReplace(std::string fileName, unsigned newFileMode = 0666);
  ~TFileReplace();
  TFileReplace(const TFileReplace&) = delete;
  TFileReplace& operator=(const TFileReplace&) = delete;

  /// The file replaced: the name given, or the file a link of that name leads to.
  const std::string& FileName() const { return Target; }
  /// The file being written; empty once it was put in place or discarded.
  const std::string& TempFileName() const { return TempName; }
  /// The temporary file's descriptor, until handed over; -1 after.
  int Fd() const { return TempFd; }
  /// A stream over a descriptor of its own of the temporary file: the caller writes through it and
  /// closes it before Commit, which syncs through Fd().
  std::FILE* ReleaseStream();
  /// The first step of Commit alone: the temporary file's data synced (a descriptor still held is
  /// closed); Commit after it does not sync it again. Raises as Commit does, the temporary file removed.
  void SyncData() { CloseTemp(); }
  /// Puts the temporary file in place, synced first (a descriptor still held is closed). With
  /// `backupName`, an existing target becomes the backup, replacing an older one: the target gets a
  /// second name (a hard link, or a synced copy where the file system takes none) that is renamed
  /// over the backup, then the new file is renamed over the target. At every instant the target's
  /// name holds the old file or the new one, and the backup's the older backup or the old file; when
  /// a step fails, both stay as they were (no backup appears where there was none, and an older one
  /// is put back). A target gone since it was looked at is replaced without a backup.
  void Commit(const std::string& backupName = {});
  /// Puts the temporary file in place only where no file of the name is: false, the temporary file
  /// removed, when one is there (or came meanwhile). Other failures raise as in Commit.
  bool CommitNew();
  /// After Commit or CommitNew: empty when the folder was synced and nothing was left beside the file,
  /// else the sentence that says the file is in place but may not be kept through a power cut, or
  /// that the older backup's spare name stays beside it (NoteLeftBeside).
  const std::string& FolderSyncFailed() const { return FolderSyncFailure; }
  /// Removes the temporary file; the target stays as it was. Where the folder takes no removal (made
  /// read-only meanwhile), the file is emptied instead.
  void Discard() noexcept;

  /// The temporary files of `fileName` beside it (of this writer or of any other), full names.
  static std::vector<std::string> Leftovers(const std::string& fileName);
  /// Removes the temporary files a killed writer of `fileName` left beside it; only for a caller
  /// that knows no live writer of that name remains (it holds the name's lock).
  static void RemoveLeftovers(const std::string& fileName) noexcept;

private:
  /// Syncs and closes a descriptor still held; raises (the temporary file removed) when that fails.
  void CloseTemp();
  /// Raises, the temporary file discarded, when its name no longer leads to the file made: only
  /// that file is ever renamed into place.
  void CheckTempStillOurs();
  bool TempIsOurs() const;
  void NoteFolderSync(int err);

  friend class TFileReplaceGroup;

  std::string Target;
  std::string FolderSyncFailure;
  std::string TempName;
  std::string SpareLeft;  ///< the sentence of a spare name that could not be removed
  int TempFd = -1;
  uint64_t TempDevice = 0, TempInode = 0;  ///< the temporary file made
  bool TargetExisted = false;              ///< when the temporary file was made
  bool DataSynced = false;                 ///< the temporary file's data reached the disk
  bool FolderSyncLeft = false;             ///< a group syncs the folder once for all its files
};

/// While one lives on a thread, it hears how the files TFileReplace puts in place on that thread end:
/// a writer whose file a part of its own puts in place (a workbook's save) learns whether the failure
/// it meets is the file's failure to take its place, and what was not sure of a file in place.
class TFileReplaceWatch {
public:
  TFileReplaceWatch();
  ~TFileReplaceWatch();
  TFileReplaceWatch(const TFileReplaceWatch&) = delete;
  TFileReplaceWatch& operator=(const TFileReplaceWatch&) = delete;

  bool PlaceFailed = false;      ///< a Commit or CommitNew raised: the file did not take its place
  std::string FolderSyncFailed;  ///< a file was put in place, but its folder could not be synced: the sentence

private:
  TFileReplaceWatch* Outer;
};

/// A replace of `fileName` (links followed) left a name beside it that its run could not remove;
/// TakeLeftBeside tells it once, to the guard of that file, which then keeps its lock file for the next
/// run's cleaning.
void NoteLeftBeside(const std::string& fileName) noexcept;
bool TakeLeftBeside(const std::string& fileName) noexcept;

/// Syncs a folder's entries (renames in it are then kept through a power cut): 0, or the errno of the
/// failure; a file system that cannot sync a folder (EINVAL) has nothing more to do and gives 0.
int SyncFolder(const std::string& folder);

/// A file of no name in the folder of `fileName`, open for reading and writing, `mode` less the umask
/// (O_TMPFILE): a kill leaves nothing behind, and no name that a link could be planted at is opened.
/// Where the file system makes none, a new temporary file's name of `fileName` (O_EXCL, O_NOFOLLOW):
/// put into `tempName` for NameFile, or removed at once without it. -1 with errno on failure.
int CreateNamelessFile(const std::string& fileName, unsigned mode, std::string* tempName);
/// CreateNamelessFile of a private file, for data a run reads back itself (a spool).
int CreateSpoolFile(const std::string& fileName);
/// Gives the file of CreateNamelessFile the name `name`, only where no file has it: 0, or the error
/// number (EEXIST when the name is taken).
int NameFile(int fd, const std::string& tempName, const std::string& name);

/// Syncs the entries of the folder of `fileName`, so that a name made or changed there is kept through a
/// power cut: 0, or the error number (a file system that cannot sync a folder has nothing to do: 0).
int SyncFolderOf(const std::string& fileName);

/// Writes the bytes through a TFileReplace, synced before the rename. Raises EInOutError naming the
/// file, also when the file is in place but its folder could not be synced.
void WriteFileAtomic(const std::string& fileName, std::string_view bytes, unsigned newFileMode = 0666);

/// Copies a file; with failIfExists an existing target is an error. On failure returns false
/// and puts the reason into *error when given.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists, std::string* error = nullptr);
/// Moves (renames) a file; an existing target is an error. Works across file systems.
bool MoveFile(const std::string& from, const std::string& to, std::string* error = nullptr);
/// Removes a file; false when it did not exist or could not be removed.
bool DeleteFile(const std::string& fileName);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& folder);
/// The two names reach one file: the same file when either exists (links followed), else the same
/// path once made absolute and resolved.
bool IsSameFile(const std::string& a, const std::string& b);
/// IsSameFile of one name against several others: that name is looked at once.
class TSameFileTest {
public:
  explicit TSameFileTest(std::string name);
  bool SameAs(const std::string& other) const;

private:
  std::string Name;
  int State = 0;  ///< 1 exists, 0 not found, -1 could not be looked at
  uint64_t Device = 0, Inode = 0;
  unsigned Type = 0;
};

/// Hands a file, folder or web address to the desktop's default program (xdg-open), watching it for
/// a few seconds at most. False, with the reason in `error`, when xdg-open is missing or failed.
bool OpenWithDesktop(const std::string& target, std::string* error = nullptr);

/// Full path of the running program.
std::string GetExeName();
/// File name without folder and extension.
std::string GetFileNameNoExt(std::string_view path);
/// The name without its last extension (the last "." of the file-name part and what follows).
std::string RemoveFileExt(std::string_view fileName);
/// Path pieces with "/" as separator: "dir/name.ext" -> "name.ext", "dir/", "dir", ".ext".
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileExt(std::string_view path);
/// Replaces the extension (ext includes its "."; empty removes it).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
/// Absolute form of the path against the current folder, with "." and ".." resolved.
std::string ExpandFileName(std::string_view path);
std::string IncludeTrailingPathDelimiter(std::string_view path);

}  // namespace lds
