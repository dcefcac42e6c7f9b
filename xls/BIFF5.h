// The XLS side of a workbook: its globals records, XLS-side sheets, STYLE records, kept storages and palette.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xls/BIFF_SheetData.h"
#include "xls/BIFF_Stream.h"
#include "workbook/XLSSheetData.h"
#include "workbook/XlUtils.h"

namespace lds {

class TXlManager;

/// Copies of STYLE record data as read.
class TStyles {
public:
  const char* ClassName() const { return "TStyles"; }
  /// Keeps a copy: 4 bytes for a built-in style, else 4 plus the name (Excel 5.0: 3 plus its 8-bit name);
  /// raises when the record is shorter.
  void Add(const void* data, size_t size, bool biff8 = true);
  int Count() const { return int(items_.size()); }
  const std::string& GetItems(int index) const { return items_.at(size_t(index)); }
  void Clear() { items_.clear(); }

private:
  std::vector<std::string> items_;
};

/// The XLS container of a workbook in XLS mode.
class TBIFF5 : public TXLSSheetContainer {
public:
  explicit TBIFF5(TXlManager* manager);
  ~TBIFF5() override;
  const char* ClassName() const override { return "TBIFF5"; }

  void Clear();
  void SetVersion(TExcelVersion version);
  TExcelVersion GetVersion() const { return version_; }
  void SetFilename(const std::string& name) { FileName = name; }
  void LoadFromFile();
  void LoadFromStream(TStream* stream);
  void SaveToFile();
  void SaveToStream(TStream* stream);
  TSheet* GetSheet(int index) const { return Sheets->GetSheet(index); }
  /// Index of the sheet with that name (case ignored) and the sheet count; -1 and 0 when none.
  int FindSheet(const std::string& name, int& count) const;
  void SetFileSharing(const std::string& data) { FileSharing = data; }
  bool GetAborted() const { return Aborted; }

  /// Keeps the XTI sheet indexes of EXTERNSHEET and the sheets of local NAMEs right after `delta` sheets
  /// were inserted (> 0) or deleted (< 0) at the index.
  void AdjustSheetIndexes(int index, int delta);

  // the sheet list keeps these sheets in step with the model's
  void AddSheet() override;
  void InsertSheet(int index) override;
  void DeleteSheet(int index) override;
  void ReplaceSheet(int index) override;
  void SetSheetName(int index, const std::string& name) override;
  void RegisterSheet(int) override {}  // no formula engine keeps sheet tables yet

  TXlManager* Manager;  ///< not owned
  std::string FileName;
  TExcelVersion VersionRead = xvNone;
  uint32_t MaxRecSize = MAXRECSZ_97;
  std::unique_ptr<TSheets> Sheets;
  std::function<void(TBIFF5* sender, int percent)> OnProgress;
  std::function<void(TBIFF5* sender)> OnAfterRead;
  std::function<bool(std::string& password)> OnPassword;
  std::unique_ptr<TStyles> Styles;
  std::unique_ptr<TRecordStorageGlobals> Globals;
  std::unique_ptr<TExtraObjects> ExtraObjects;
  /// The colours of this workbook: PALETTE records of one file never reach another.
  TXlPalette Palette;
  bool WriteDefaultStyles = true;
  bool SaveVBA = true;
  std::string WritePassword;
  int64_t RecordsToWrite = 0, RecordsWritten = 0;
  std::string FileSharing;
  bool Aborted = false;
  /// Drawing records (notes, pictures, charts) kept raw by a read (BIFF8 only) and written back in place.
  bool RawDrawings = false;

private:
  TExcelVersion version_ = xvExcel97;
};

}  // namespace lds
