// The Excel format part of a destination file page: sheet name (with the sheets of an existing
// workbook), replace or append, records per sheet.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/ui/UFileExportController.h"
#include "xlsx/UDirectExcelObject.h"
#include "xlsx/UExcelExportOptions.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lds {

class TComboEdit;
class TRadioGroup;

class TExcelExportUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TExcelExportUIPackage"; }
  void Bind(QWidget* form) override;
  QCheckBox* chkNewFile = nullptr;
  QComboBox* cbbSheetName = nullptr;
  QPushButton* btnNewSheet = nullptr;
  TRadioGroup* rgSaveType = nullptr;  ///< optional
  QSpinBox* edtRecordsPerSheet = nullptr;
  TComboEdit* edtDataFile = nullptr;  ///< optional: the page's file name, read once it is complete
  QLabel* lblReadError = nullptr;     ///< optional: why an existing file could not be read
};

class TExcelExportView : public TDataConvertView {
public:
  explicit TExcelExportView(TExcelExportUIPackage& package);
  const char* ClassName() const override { return "TExcelExportView"; }
  /// The destination's name changed: the workbook it names is read at once, or, while the person
  /// types it, once the name is complete.
  void SetFileName(const std::string& name);
  std::string GetSheetName() const;
  void SetSheetName(const std::string& name);
  /// The name the page gives (the source's item): shown unless the person typed or picked one.
  void GiveSheetName(const std::string& name);
  /// "Replace Existing File" ticked for an existing file.
  bool GetReplaceExistFile() const;
  void SetReplaceExistFile(bool on);
  int32_t GetRecordLimit() const;
  void SetRecordLimit(int32_t limit);
  std::string GetSaveType() const;
  void SetSaveType(const std::string& text);
  bool Validate() override;
  void NewSheet();
  void CheckRecordLimit();

  TExcelExportUIPackage& Package;
  std::string FileName;
  /// Why the chosen existing workbook could not be read; empty when it could (or there is none).
  std::string ReadError;
  std::unique_ptr<TDirectExcelObject> ExcelObject;

private:
  void ResetRecordLimit();
  bool IsXlsxName() const;
  bool NameBeingTyped() const;
  /// Lists the sheets of the workbook FileName names, or says why it can not.
  void ReadWorkbook();
  /// The page is shown again: the box and the sheets follow the file as it is now.
  void FollowFile();
  void ShowReadError();
  bool Unread = false;      ///< FileName changed while it was typed and has not been read yet
  bool SheetTyped = false;  ///< the person typed, picked or added the sheet name
  std::string GivenSheet;   ///< the name the page gave, shown where the file lists no sheet
  /// When the file was written as last read (nothing: no file).
  std::optional<std::filesystem::file_time_type> ReadAt;
  std::unique_ptr<QObject> PageShown;  ///< runs FollowFile each time the page is shown
  /// The context of connections to controls that outlive the view (the focus leaves the name's field
  /// while the wizard's pages are taken down).
  QObject Alive;
};

class TExcelExportController : public TFileExportController {
public:
  const char* ClassName() const override { return "TExcelExportController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void DestFileChanged(const std::string& fileName) override;
  void SourceChanged(TSourceOptions* options) override;
  TExcelExportView* ExcelView() const { return static_cast<TExcelExportView*>(View.get()); }
  TExcelExportOptions* Options = nullptr;
};

}  // namespace lds
