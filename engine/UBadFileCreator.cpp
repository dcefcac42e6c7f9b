// Rejected-rows file.
#include "engine/UBadFileCreator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "engine/UEngineLog.h"

namespace lds {

namespace {

// Makes the folder and in it a new empty file of the name, or, when that name is taken, of the first
// free name "<stem>_2<ext>", "<stem>_3<ext>"...: the file of an earlier run, or of an item before, is
// never replaced. Gives the file made, or empty with `why` saying why none could be.
std::filesystem::path ReserveNewFile(const std::filesystem::path& folder, const std::string& file, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    why = "the folder \"" + folder.string() + "\" cannot be made" + (ec ? ": " + ec.message() : std::string());
    return {};
  }
  const std::filesystem::path name(file);
  const std::string stem = name.stem().string(), ext = name.extension().string();
  constexpr int kMostNumbers = 100000;
  for (int n = 1; n <= kMostNumbers; ++n) {
    const std::filesystem::path path = folder / (n == 1 ? file : stem + "_" + std::to_string(n) + ext);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      why = "no file can be made in the folder \"" + folder.string() + "\": " + std::strerror(errno);
      return {};
    }
  }
  why = "the folder \"" + folder.string() + "\" holds " + std::to_string(kMostNumbers) + " files named like \"" + file +
        "\" already";
  return {};
}

}  // namespace

TBadFileCreator::TBadFileCreator() : Writer(std::make_unique<TTxtWriter>()) { Writer->SetEncoding("UTF-8 + BOM"); }

void TBadFileCreator::SetReader(TDataReader* reader) {
  Reader = reader;
  BadFileName = WantedName = reader->GetBadFileName();
  Failure.clear();
  Writer->SetDelimiter(",");
  Writer->SetQuoteChar('"');
  Writer->SetHeader(reader->HasHeader());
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
  Reserved.clear();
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
    std::string why;
    const std::filesystem::path path = ReserveNewFile(folder, file, why);
    if (path.empty()) {
      last = why;
      continue;
    }
    last.clear();
    try {
      BadFileName = Reserved = path.string();
      Writer->SetFileName(BadFileName);
      // The name comes from the source: "#dd#" in a collection name is no date marker here.
      Writer->FileName = BadFileName;
      // The file it takes the place of is the empty one made for it just now.
      Writer->BacksUpTarget = false;
      Writer->BeforeWork();
      Opened = true;
      ++Place;
      return;
    } catch (const std::exception& e) {
      Reasons += (Reasons.empty() ? "" : "; ") + std::string(e.what());
      LogGlobalDebug(std::string("Create bad file error: ") + e.what());
      Writer->DiscardWork();
      RemoveReserved();
    }
  }
  // Each file that was made and could not hold the rows is said, then why the last place made none.
  if (Reasons.empty() && last.empty()) last = "no folder is known for them";
  Failure = Reasons.empty() ? last : last.empty() ? Reasons : Reasons + "; " + last;
  Rows.clear();
  Written = false;
}

void TBadFileCreator::RemoveReserved() {
  std::error_code ec;
  if (!Reserved.empty()) std::filesystem::remove(Reserved, ec);
  Reserved.clear();
}

void TBadFileCreator::WriteRow(const std::vector<std::string>& row) {
  Writer->BeginRecord();
  for (size_t i = 0; i < row.size(); ++i) Writer->SetValue(static_cast<int>(i), row[i]);
  Writer->Write();
}

bool TBadFileCreator::MoveOn(std::string why) {
  for (;;) {
    LogGlobalDebug("Write bad file error: " + why);
    // The file that failed holds part of the rows at most: it goes, with the writer's own files.
    Writer->DiscardWork();
    Opened = false;
    RemoveReserved();
    Reasons += (Reasons.empty() ? "" : "; ") + why;
    Open();
    if (!Opened) return false;
    try {
      for (const auto& row : Rows) WriteRow(row);
      return true;
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
}

void TBadFileCreator::WriteRecord() {
  if (!Opened && !Failure.empty()) return;  // no place holds the rows; Failure says why
  std::vector<std::string> row;
  row.reserve(static_cast<size_t>(std::max(ColumnCount, 0)));
  for (int i = 0; i < ColumnCount; ++i) row.push_back(Reader->ColumnValue(i));
  Rows.push_back(std::move(row));
  try {
    if (!Opened) {
      Open();
      if (!Opened) return;
      for (const auto& kept : Rows) WriteRow(kept);
    } else {
      WriteRow(Rows.back());
    }
    Written = true;
  } catch (const std::exception& e) {
    Written = MoveOn(e.what());
  }
}

void TBadFileCreator::Close() {
  while (Opened) {
    try {
      Writer->AfterWork();
      Opened = false;
    } catch (const std::exception& e) {
      LogGlobalDebug(std::string("Close bad file error: ") + e.what());
      Written = MoveOn(e.what());
    }
  }
  // Only the file this item made goes, when it holds no row; every other file stays.
  if (!Written) RemoveReserved();
  Reserved.clear();
  Rows.clear();
}

}  // namespace lds
