// The workbook component: picks the reader and writer of each format and keeps the user's file whole.
#include "xlsx/XLSWorkbookFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UFileUtils.h"
#include "xls/BIFF5.h"
#include "xls/XLSTemplate.h"
#include "xlsx/UExcelUtil.h"
#include "xlsx/XLSReadXLSX.h"
#include "xlsx/XLSWriteXLSX.h"

namespace lds {

namespace {

// Keeps one workbook in memory and moves it between files or streams and the model, through the
// XLS container or the XLSX reader and writer. A read empties the model and marks it incomplete in
// BeginRead, loads it, and clears the mark in AfterRead; both write methods refuse a model that
// still carries the mark. Whether an XLS container exists decides the version reported and the
// format written. A file write goes to a temporary file first, which takes the target's place
// after the whole workbook was written.
constexpr const char* kStoppedBefore = "The run was stopped by ";

[[noreturn]] void RaiseCanNotWrite(const std::string& fileName, const std::string& why) {
  throw EXLSError("Can not write file \"" + fileName + "\": " + why);
}

// Writes through a temporary file beside the target, renamed over it only when the write completed; the old
// file goes to the backup name at that moment.
void WriteThroughTempFile(const std::string& fileName, bool backUp, const std::function<void(TStream&)>& write) {
  TFileReplace replace(fileName);
  try {
    TFileStream out(replace.Fd(), fileName, TFileMode::fmCreate);
    try {
      write(out);
      // Close stands inside the inner try too, so an error it raises gets the same WriteError
      // check as one raised while writing.
      out.Close();
    } catch (const Exception&) {
      // The system's reason, without the temporary file's name.
      if (out.WriteError()) RaiseCanNotWrite(fileName, std::strerror(out.WriteError()));
      throw;
    }
    // A stop that came while the workbook was written takes effect before the file is replaced.
    if (int signal = StopSignal())
      throw EXLSError(kStoppedBefore + SignalName(signal) + "; \"" + fileName + "\" was not written");
    // Beside the file replaced: a link's target, never the link's folder.
    replace.Commit(backUp ? replace.FileName() + ".bak" : std::string());
  } catch (const Exception& e) {
    // Messages that already start with one of these texts pass unchanged. Wrapped again, they
    // would read "Can not write file ... : Can not write file ...". The 0 given to rfind limits
    // the match to the start of the message.
    if (e.Message().rfind("Can not write file", 0) == 0 ||
        e.Message().rfind("Can not move the existing file", 0) == 0 || e.Message().rfind(kStoppedBefore, 0) == 0)
      throw;
    RaiseCanNotWrite(fileName, e.Message());
  } catch (const std::exception& e) {
    RaiseCanNotWrite(fileName, e.what());
  }
}

// A file that starts as neither format (a text file named .xlsx) is no damaged workbook: it is none.
void CheckWorkbookSignature(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return;  // the read says why
  unsigned char head[4] = {0, 0, 0, 0};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  static const unsigned char kZip[4] = {'P', 'K', 3, 4};
  static const unsigned char kCompound[4] = {0xD0, 0xCF, 0x11, 0xE0};
  // A file shorter than four bytes, an empty one included, fails the length test and is refused
  // like a text file.
  if (n == 4 && (std::memcmp(head, kZip, 4) == 0 || std::memcmp(head, kCompound, 4) == 0)) return;
  throw EXLSError("The file \"" + fileName +
                  "\" is not a workbook: it starts as neither an .xlsx file (a zip package) nor an .xls file (a "
                  "compound file)");
}

}  // namespace

TXLSWorkbookFile::TXLSWorkbookFile(void*)
    : errors_(std::make_unique<TXLSErrorManager>()), classFactory_(std::make_unique<TXLSClassFactoryImpl>()) {
  // The manager gets plain pointers to the two objects made above. They are declared before
  // manager_ in the class and so are destroyed after it; keep that order.
  manager_ = std::make_unique<TXlManager>(classFactory_.get(), errors_.get());
  manager_->CreateData();
  Manager = manager_.get();
  InitMembers();
  ClearSheets(1);
}

TXLSWorkbookFile::~TXLSWorkbookFile() {
  // The sheet objects and the XLS container refer to the model: they go first.
  TXLSWorkbook::Clear();
}

TExcelVersion TXLSWorkbookFile::GetVersion() const { return XLSContainer ? xvExcel97 : xvExcel2007; }

TBIFF5* TXLSWorkbookFile::GetBIFF() const { return static_cast<TBIFF5*>(XLSContainer.get()); }

// Asking for the current version changes nothing. A change to XLS replaces the content by the
// template, with warning 6003 if there was more than one sheet or a sheet that is not empty; a
// change to XLSX drops the container without clearing the sheets here.
void TXLSWorkbookFile::SetVersion(TExcelVersion version) {
  if (version == GetVersion()) return;
  if (version == xvExcel97) {
    if (GetCount() > 1 || (GetCount() == 1 && !GetItems(0)->IsEmpty())) errors_->Warning("", 6003);
    LoadTemplate();
    return;
  }
  XLSContainer.reset();
  Manager->SetVersion(xvExcel2007);
}

// A template that fails to load leaves one empty XLSX sheet, with the incomplete mark cleared by
// ClearSheets, and the exception goes on to the caller.
void TXLSWorkbookFile::LoadTemplate() {
  BeginRead(xvExcel97);
  auto container = std::make_unique<TBIFF5>(Manager);
  try {
    LoadXLSTemplate(*container);
  } catch (...) {
    ClearSheets(1);
    throw;
  }
  SetXLSContainer(std::move(container));
  AfterRead();
}

void TXLSWorkbookFile::ClearSheets(int count) {
  TXLSWorkbook::Clear();
  Manager->Clear();
  Manager->SetVersion(xvExcel2007);
  readIncomplete_ = false;
  // Out of range counts are clamped: 300 gives 255 sheets and -1 gives none.
  count = std::clamp(count, 0, 255);
  for (int i = 0; i < count; ++i) Add();
}

void TXLSWorkbookFile::BeginRead(TExcelVersion version) {
  ClearSheets(0);
  Manager->SetVersion(version);
  Manager->BeforeRead();
  // Set after ClearSheets, which resets it. If the load then throws, the mark stays until the next
  // ClearSheets or completed read.
  readIncomplete_ = true;
}

void TXLSWorkbookFile::AfterRead() {
  TXLSWorkbook::AfterRead();
  Manager->AfterRead();
  readIncomplete_ = false;
}

void TXLSWorkbookFile::ReadFile(const std::string& fileName) {
  SetFilename(fileName);
  CheckWorkbookSignature(fileName);
  if (ExcelContentFormat(fileName) == TExcelFileFormat::Xls) {
    ReadXlsFile(fileName);
    return;
  }
  Manager->SetVersion(xvExcel2007);
  TFileStream in(fileName, TFileMode::fmOpenRead);
  ReadStream(in, true);
}

void TXLSWorkbookFile::ReadXlsFile(const std::string& fileName) {
  BeginRead(xvExcel97);
  auto container = std::make_unique<TBIFF5>(Manager);
  container->SetFilename(fileName);
  container->SaveVBA = KeepVBA;
  container->RawDrawings = KeepDrawings;
  container->OnPassword = OnPassword;
  container->LoadFromFile();
  // The container is handed over after the load succeeded; if the load throws, the local pointer
  // frees it.
  SetXLSContainer(std::move(container));
  AfterRead();
}

void TXLSWorkbookFile::ReadStream(TStream& stream, bool testSignature) {
  if (testSignature) {
    int64_t at = stream.Position();
    unsigned char head[4] = {0, 0, 0, 0};
    size_t n = stream.Read(head, sizeof head);
    // The signature bytes were only peeked at: the reader chosen below must start at the same
    // position.
    stream.SetPosition(at);
    if (n < 4 || head[0] != 'P' || head[1] != 'K' || head[2] != 3 || head[3] != 4) {
      ReadBiffStream(stream);
      return;
    }
  }
  BeginRead(xvExcel2007);
  TXLSReadXLSX reader(Manager);
  reader.Read(stream);
  AfterRead();
}

void TXLSWorkbookFile::ReadBiffStream(TStream& stream) {
  BeginRead(xvExcel97);
  auto container = std::make_unique<TBIFF5>(Manager);
  container->RawDrawings = KeepDrawings;
  container->OnPassword = OnPassword;
  container->LoadFromStream(&stream);
  SetXLSContainer(std::move(container));
  AfterRead();
}

void TXLSWorkbookFile::WriteFile(const std::string& fileName, bool backUp) {
  SetFilename(fileName);
  // Tested before the temporary file is made, so a refused write does not touch the target.
  if (readIncomplete_) throw EXLSError("The workbook was not read completely; \"" + fileName + "\" is not written");
  Manager->FileData->Package().WorkbookContentType =
      IsXlsm(fileName) ? TOPC_XLSX::MacroEnabledWorkbookContentType() : TOPC_XLSX::DefaultWorkbookContentType();
  if (XLSContainer) GetBIFF()->SetFilename(fileName);
  WriteThroughTempFile(fileName, backUp, [this](TStream& out) { WriteStream(out); });
}

void TXLSWorkbookFile::WriteStream(TStream& stream) {
  // Tested again because callers can reach this method without WriteFile.
  if (readIncomplete_) throw EXLSError("The workbook was not read completely; it is not written");
  BeforeWrite();
  if (XLSContainer) {
    GetBIFF()->SaveToStream(&stream);
    return;
  }
  Manager->BeforeWrite();
  TXLSWriteXLSX writer(Manager);
  writer.Write(stream);
}

bool TXLSWorkbookFile::AddBiffPicture(void*, int, int32_t, int32_t) { return false; }

}  // namespace lds
