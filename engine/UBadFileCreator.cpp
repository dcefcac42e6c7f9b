// Rejected-rows file.
#include "engine/UBadFileCreator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "engine/UEngineLog.h"

namespace lds {

namespace {

// The folder, made when missing; false with `why` when it cannot be.
bool MakeFolder(const std::filesystem::path& folder, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (std::filesystem::is_directory(folder, ec)) return true;
  why = "the folder \"" + folder.string() + "\" cannot be made" + (ec ? ": " + ec.message() : std::string());
  return false;
}

// Appends what the file `from` holds to `to`: 0, or the error number.
int CopyHeld(int from, int to) {
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(from, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    at += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

constexpr int kMostNumbers = 100000;

}  // namespace

TBadFileCreator::TBadFileCreator() : Writer(std::make_unique<TTxtWriter>()) { Writer->SetEncoding("UTF-8 + BOM"); }

TBadFileCreator::~TBadFileCreator() {
  Writer->DiscardWork();
  if (Fd >= 0) ::close(Fd);
  if (!TempName.empty()) ::unlink(TempName.c_str());
  if (Carried >= 0) ::close(Carried);
}

void TBadFileCreator::SetReader(TDataReader* reader) {
  Reader = reader;
  BadFileName = WantedName = reader->GetBadFileName();
  Failure.clear();
  Writer->SetDelimiter(",");
  Writer->SetQuoteChar('"');
  Header = reader->HasHeader();
  Writer->SetHeader(Header);
  ColumnCount = reader->ColumnCount();
  TStringList names;
  for (int i = 0; i < ColumnCount; ++i) names.Add(reader->ColumnName(i));
  Writer->SetFieldNames(names);
}

void TBadFileCreator::SetDestinationEncoding(const std::string& encoding) {
  Writer->SetEncoding(encoding.empty() || SameText(encoding, "ANSI") ? "UTF-8 + BOM" : encoding);
}

void TBadFileCreator::Open() {
  Opened = false;
  // The reader's name, then the Documents folder's "Lodestrand", then the destination's folder: a
  // Documents folder that cannot be made (a file of that name, a home without rights) or that has
  // no room must not send the rows to the top of the file system, nor lose them unsaid.
  const std::filesystem::path wanted(WantedName);
  const std::string file = wanted.filename().string();
  std::string last;  // why the last place tried could make no file
  // Each place is looked for only when the one before it failed: asking for the Documents folder makes it.
  for (; Place < 3; ++Place) {
    std::filesystem::path folder;
    if (Place == 0 && wanted.has_parent_path()) folder = wanted.parent_path();
    if (Place == 1) {
      const std::string documents = GetMyDocumentsFolder();
      if (!documents.empty()) folder = std::filesystem::path(documents) / "Lodestrand";
    }
    if (Place == 2 && !FallbackFolder.empty()) folder = FallbackFolder;
    if (folder.empty() || std::find(Tried.begin(), Tried.end(), folder) != Tried.end()) continue;
    Tried.push_back(folder);
    if (!MakeFolder(folder, last)) continue;
    const std::string path = (folder / file).string();
    Fd = CreateNamelessFile(path, 0666, &TempName);
    if (Fd < 0) {
      last = "no file can be made in the folder \"" + folder.string() + "\": " + std::strerror(errno);
      continue;
    }
    last.clear();
    Folder = folder;
    Published = false;
    BadFileName = path;
    // The name comes from the source: "#dd#" in a collection name is no date marker here.
    Writer->FileName = BadFileName;
    try {
      // What the file given up held comes first, under the file's one header.
      const bool holds = Carried >= 0 && ::lseek(Carried, 0, SEEK_END) > 0;
      if (holds)
        if (int err = CopyHeld(Carried, Fd))
          throw EInOutError("Can not write file \"" + path + "\": " + std::strerror(err));
      Writer->SetHeader(Header && !holds);
      Writer->GivenFd = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
      if (Writer->GivenFd < 0) throw EInOutError("Can not write file \"" + path + "\": " + std::strerror(errno));
      Writer->BeforeWork();
      Opened = true;
      ++Place;
      if (holds) FlushRows();
      if (Carried >= 0) ::close(Carried);
      Carried = -1;
      return;
    } catch (const std::exception& e) {
      Reasons += (Reasons.empty() ? "" : "; ") + std::string(e.what());
      LogGlobalDebug(std::string("Create bad file error: ") + e.what());
      if (Writer->GivenFd >= 0) ::close(Writer->GivenFd);
      Writer->GivenFd = -1;
      Writer->DiscardWork();
      Opened = false;
      const int carried = Carried;
      Carried = -1;
      GiveUpFile();  // the file of this place goes; what the place before held stays carried
      if (Carried >= 0) ::close(Carried);
      Carried = carried;
    }
  }
  // Each file that was made and could not hold the rows is said, then why the last place made none.
  if (Reasons.empty() && last.empty()) last = "no folder is known for them";
  Failure = Reasons.empty() ? last : last.empty() ? Reasons : Reasons + "; " + last;
  if (Carried >= 0) ::close(Carried);
  Carried = -1;
  Written = false;
}

void TBadFileCreator::GiveUpFile() {
  if (Fd < 0) return;
  struct stat held {
  }, named{};
  if (Published && ::fstat(Fd, &held) == 0 && ::lstat(BadFileName.c_str(), &named) == 0 &&
      held.st_ino == named.st_ino && held.st_dev == named.st_dev)
    ::unlink(BadFileName.c_str());
  if (!TempName.empty()) ::unlink(TempName.c_str());
  TempName.clear();
  Published = false;
  if (Carried >= 0) ::close(Carried);
  Carried = Fd;
  Fd = -1;
}

void TBadFileCreator::Publish() {
  const std::filesystem::path name(WantedName);
  const std::string file = name.filename().string(), stem = name.stem().string(), ext = name.extension().string();
  for (int n = 1; n <= kMostNumbers; ++n) {
    const std::string path = (Folder / (n == 1 ? file : stem + "_" + std::to_string(n) + ext)).string();
    const int err = NameFile(Fd, TempName, path);
    if (err == EEXIST) continue;
    if (err != 0)
      throw EInOutError("no file can be made in the folder \"" + Folder.string() + "\": " + std::strerror(err));
    TempName.clear();
    Published = true;
    BadFileName = path;
    Writer->FileName = path;
    return;
  }
  throw EInOutError("the folder \"" + Folder.string() + "\" holds " + std::to_string(kMostNumbers) +
                    " files named like \"" + file + "\" already");
}

void TBadFileCreator::WriteRow(const std::vector<std::string>& row) {
  Writer->BeginRecord();
  for (size_t i = 0; i < row.size(); ++i) Writer->SetValue(static_cast<int>(i), row[i]);
  Writer->Write();
}

void TBadFileCreator::FlushRows() {
  Writer->Flush();
  if (!Published) Publish();
}

bool TBadFileCreator::MoveOn(std::string why) {
  LogGlobalDebug("Write bad file error: " + why);
  // The file that failed holds whole rows only: they go on at the next place, and its name goes.
  Writer->DiscardWork();
  Opened = false;
  GiveUpFile();
  Reasons += (Reasons.empty() ? "" : "; ") + why;
  Open();
  return Opened;
}

void TBadFileCreator::WriteRecord() {
  if (!Opened && !Failure.empty()) return;  // no place holds the rows; Failure says why
  // Only the row at hand is held: the rows before it are in the file.
  std::vector<std::string> row;
  row.reserve(static_cast<size_t>(std::max(ColumnCount, 0)));
  for (int i = 0; i < ColumnCount; ++i) row.push_back(Reader->ColumnValue(i));
  if (!Opened) Open();
  while (Opened) {
    const long long before = Writer->RecordsInFile();
    try {
      WriteRow(row);
      FlushRows();
      Written = true;
      return;
    } catch (const std::exception& e) {
      // A failure that came once the row was whole in the file (its name, a write that went through
      // when tried again): the row goes on with what the file held, and is not written twice.
      const bool inFile = Writer->RecordsInFile() > before;
      if (!MoveOn(e.what())) break;
      if (inFile) {
        Written = true;
        return;
      }
    }
  }
  Written = false;
}

void TBadFileCreator::Close() {
  while (Opened) {
    try {
      Writer->AfterWork();
      Opened = false;
      // The rows are on the disk, and so is the file's name.
      if (Published && ::fsync(Fd) != 0)
        throw EInOutError("Can not write file \"" + BadFileName + "\": " + std::strerror(errno));
      if (Published) (void)SyncFolderOf(BadFileName);
    } catch (const std::exception& e) {
      LogGlobalDebug(std::string("Close bad file error: ") + e.what());
      Opened = true;
      Written = MoveOn(e.what());
    }
  }
  // A file that took no row never had a name; one that holds rows keeps them.
  if (Fd >= 0 && !Published) GiveUpFile();
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  if (Carried >= 0) ::close(Carried);
  Carried = -1;
  Written = Written && Published;
}

}  // namespace lds
