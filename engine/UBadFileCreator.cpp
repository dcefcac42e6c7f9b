// Rejected-rows file.
#include "engine/UBadFileCreator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "engine/UEngineLog.h"

namespace lds {

namespace {

// Empty when a file can be created in the folder, else why not; found with a probe file of its own
// so that an earlier run's rejected-rows file stays untouched.
std::string CannotCreateFileIn(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec))
    return "the folder \"" + folder.string() + "\" cannot be made" + (ec ? ": " + ec.message() : std::string());
  std::filesystem::path probe = folder / (".lds-probe-" + std::to_string(::getpid()));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "no file can be made in the folder \"" + folder.string() + "\": " + std::strerror(errno);
  ::close(fd);
  std::filesystem::remove(probe, ec);
  return {};
}

}  // namespace

TBadFileCreator::TBadFileCreator() : Writer(std::make_unique<TTxtWriter>()) { Writer->SetEncoding("UTF-8 + BOM"); }

void TBadFileCreator::SetReader(TDataReader* reader) {
  Reader = reader;
  BadFileName = reader->GetBadFileName();
  Failure.clear();
  Writer->SetDelimiter(",");
  Writer->SetQuoteChar('"');
  Writer->SetHeader(reader->HasHeader());
  ColumnCount = reader->ColumnCount();
  TStringList names;
  for (int i = 0; i < ColumnCount; ++i) names.Add(reader->ColumnName(i));
  Writer->SetFieldNames(names);
}

void TBadFileCreator::Open() {
  Written = false;
  // The reader's name, then the Documents folder's "Lodestrand", then the destination's folder: a
  // Documents folder that cannot be made (a file of that name, a home without rights) must not send
  // the rows to the top of the file system, nor lose them unsaid.
  const std::filesystem::path wanted(BadFileName);
  const std::string file = wanted.filename().string();
  Failure = "no folder is known for them";
  std::filesystem::path tried;
  // Each place is looked for only when the one before it failed: asking for the Documents folder makes it.
  for (int place = 0; place < 3; ++place) {
    std::filesystem::path path;
    if (place == 0 && wanted.has_parent_path()) path = wanted;
    if (place == 1) {
      const std::string documents = GetMyDocumentsFolder();
      if (!documents.empty()) path = std::filesystem::path(documents) / "Lodestrand" / file;
    }
    if (place == 2 && !FallbackFolder.empty()) path = std::filesystem::path(FallbackFolder) / file;
    if (path.empty() || path == tried) continue;
    tried = path;
    if (std::string why = CannotCreateFileIn(path.parent_path()); !why.empty()) {
      Failure = why;
      continue;
    }
    try {
      BadFileName = path.string();
      Writer->SetFileName(BadFileName);
      // The name comes from the source: "#dd#" in a collection name is no date marker here.
      Writer->FileName = BadFileName;
      Writer->BeforeWork();
      Opened = true;
      Failure.clear();
      return;
    } catch (const std::exception& e) {
      Failure = e.what();
      LogGlobalDebug(std::string("Create bad file error: ") + e.what());
    }
  }
}

void TBadFileCreator::WriteRecord() {
  if (!Opened && Failure.empty()) Open();
  try {
    if (!Opened) return;  // Failure says why
    Writer->BeginRecord();
    for (int i = 0; i < ColumnCount; ++i) Writer->SetValue(i, Reader->ColumnValue(i));
    Writer->Write();
    Written = true;
  } catch (const std::exception& e) {
    if (Failure.empty()) Failure = e.what();
    LogGlobalDebug(std::string("Write bad file error: ") + e.what());
  }
}

void TBadFileCreator::Close() {
  if (Opened) {
    Opened = false;
    try {
      Writer->AfterWork();
    } catch (const std::exception& e) {
      LogGlobalDebug(std::string("Close bad file error: ") + e.what());
    }
  }
  // An earlier run's file of the name goes; a folder of that name is no file of ours.
  std::error_code ec;
  if (!Written && !BadFileName.empty() && !std::filesystem::is_directory(BadFileName, ec))
    std::filesystem::remove(BadFileName, ec);
}

}  // namespace lds
