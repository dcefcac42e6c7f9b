// The workbook object the program creates: one whole workbook in memory with its file name and format,
// read from and written to XLS or XLSX files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Streams.h"
#include "workbook/XLSClassFactory.h"
#include "workbook/XLSSheetData.h"
#include "workbook/XLSUtils.h"
#include "workbook/XlManager.h"

namespace lds {

class TBIFF5;

class TXLSWorkbookFile : public TXLSWorkbook {
public:
  /// A workbook with one empty sheet in XLSX mode; the owner is not used.
  explicit TXLSWorkbookFile(void* owner = nullptr);
  ~TXLSWorkbookFile() override;
  TXLSWorkbookFile(const TXLSWorkbookFile&) = delete;
  TXLSWorkbookFile& operator=(const TXLSWorkbookFile&) = delete;
  const char* ClassName() const override { return "TXLSWorkbookFile"; }

  std::string GetComponentVersion() const { return "5.20.46"; }
  /// xvExcel97 in XLS mode (the XLS container exists), else xvExcel2007.
  TExcelVersion GetVersion() const;
  /// xvExcel97 starts over from the built-in empty XLS workbook; any other version selects XLSX.
  void SetVersion(TExcelVersion version);
  const std::string& GetFilename() const { return Manager->FileName; }
  void SetFilename(const std::string& name) { Manager->FileName = name; }
  bool GetDirectRead() const { return Manager->DirectRead; }
  void SetDirectRead(bool v) { Manager->DirectRead = v; }
  bool GetDirectWrite() const { return Manager->DirectWrite; }
  void SetDirectWrite(bool v) { Manager->DirectWrite = v; }
  TXLSErrorManager& Errors() { return *errors_; }
  /// The XLS container in XLS mode, else nil.
  TBIFF5* GetBIFF() const;

  /// Reads Filename.
  void Read() { ReadFile(GetFilename()); }
  /// Replaces the whole workbook by the file's: its content decides the reader.
  void ReadFile(const std::string& fileName);
  /// Reads a package, or an XLS workbook stream when `testSignature` is set and the stream is no zip.
  void ReadStream(TStream& stream, bool testSignature);
  void ReadBiffStream(TStream& stream);
  /// Writes Filename.
  void Write() { WriteFile(GetFilename()); }
  /// Writes the workbook in its mode's format through a temporary file in the target folder that is renamed
  /// over the target only when complete; a read-only target is refused. With `backUp` an existing target is
  /// moved to its name with ".bak" appended only then, so a write that fails leaves both as they were.
  void WriteFile(const std::string& fileName, bool backUp = false);
  void WriteStream(TStream& stream);
  /// An empty workbook in XLSX mode with `count` (0..255) empty sheets.
  void ClearSheets(int count);
  /// Pictures are not placed by this program: false.
  bool AddBiffPicture(void* picture, int sheetIndex, int32_t offsetX, int32_t offsetY);

  bool KeepVBA = false;
  /// An .xls read keeps its notes, pictures and charts as records, so that writing it back keeps them.
  bool KeepDrawings = true;
  std::function<bool(std::string& password)> OnPassword;

private:
  void AfterRead();
  void ReadXlsFile(const std::string& fileName);
  /// Clears the workbook for a read in the given version.
  void BeginRead(TExcelVersion version);
  void LoadTemplate();

  std::unique_ptr<TXLSErrorManager> errors_;
  std::unique_ptr<TXLSClassFactoryImpl> classFactory_;
  std::unique_ptr<TXlManager> manager_;
  /// Set while a read has not completed: such a model is never written.
  bool readIncomplete_ = false;
};

}  // namespace lds
