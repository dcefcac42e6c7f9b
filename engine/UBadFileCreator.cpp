// Rejected-rows file.
#include "engine/UBadFileCreator.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "engine/UEngineLog.h"

namespace lds {

namespace {

// Whether a file can be created in the folder, found with a probe file of its own so that an
// earlier run's rejected-rows file stays untouched.
bool CanCreateFileIn(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::filesystem::path probe = folder / (".lds-probe-" + std::to_string(::getpid()));
  {
    std::ofstream f(probe, std::ios::binary | std::ios::trunc);
    if (!f) return false;
  }
  std::filesystem::remove(probe, ec);
  return true;
}

}  // namespace

TBadFileCreator::TBadFileCreator() : Writer(std::make_unique<TTxtWriter>()) { Writer->SetEncoding("UTF-8 + BOM"); }

void TBadFileCreator::SetReader(TDataReader* reader) {
  Reader = reader;
  BadFileName = reader->GetBadFileName();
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
  try {
    std::filesystem::path path(BadFileName);
    if (!CanCreateFileIn(path.parent_path())) {
      std::string folder = GetMyDocumentsFolder() + "/Lodestrand";
      CreateDirChain(folder);
      BadFileName = folder + "/" + path.filename().string();
    }
    Writer->SetFileName(BadFileName);
    // The name comes from the source: "#dd#" in a collection name is no date marker here.
    Writer->FileName = BadFileName;
    Writer->BeforeWork();
    Opened = true;
  } catch (const std::exception& e) {
    LogGlobalDebug(std::string("Create bad file error: ") + e.what());
  }
}

void TBadFileCreator::WriteRecord() {
  if (!Opened) Open();
  try {
    if (!Opened) throw EInOutError("The rejected-rows file \"" + BadFileName + "\" is not open");
    Writer->BeginRecord();
    for (int i = 0; i < ColumnCount; ++i) Writer->SetValue(i, Reader->ColumnValue(i));
    Writer->Write();
    Written = true;
  } catch (const std::exception& e) {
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
  if (!Written && !BadFileName.empty()) {
    std::error_code ec;
    std::filesystem::remove(BadFileName, ec);
  }
}

}  // namespace lds
