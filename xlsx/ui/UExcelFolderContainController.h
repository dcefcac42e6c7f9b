// The Excel folder part of a many-collection export: data folder, file type and records per sheet.
#pragma once

#include <string>

#include "engine/ui/UFileExportController.h"
#include "xlsx/UExcelFolderContainOptions.h"

// Declares the package that holds the form's controls, the view that reads and checks them, and
// the controller that carries their values to and from the options. Bind fills the package's
// pointers, which are null until then, and must run before the view is built. The view keeps only
// a reference to the package, so the package has to outlive its use.
class QComboBox;
class QSpinBox;

namespace lds {

class TDirectoryComboEdit;
class TRadioGroup;

class TExcelFolderContainUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TExcelFolderContainUIPackage"; }
  void Bind(QWidget* form) override;
  TDirectoryComboEdit* edtDataFolder = nullptr;
  QComboBox* cbbEncoding = nullptr;
  TRadioGroup* rgFileType = nullptr;
  QSpinBox* edtRecordsPerSheet = nullptr;
};

class TExcelFolderContainView : public TDataConvertView {
public:
  explicit TExcelFolderContainView(TExcelFolderContainUIPackage& package);
  const char* ClassName() const override { return "TExcelFolderContainView"; }
  std::string GetDestFolder() const;
  void SetDestFolder(const std::string& folder);
  std::string GetFileType() const;
  void SetFileType(const std::string& text);
  int32_t GetRecordLimit() const;
  void SetRecordLimit(int32_t limit);
  void FileTypeChanged();
  void CheckRecordLimit();
  bool Validate() override;
  TExcelFolderContainUIPackage& Package;
};

class TExcelFolderContainController : public TDestSetContainController {
public:
  const char* ClassName() const override { return "TExcelFolderContainController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  // Null until CreateView has stored a view; the static cast relies on that view being a
  // TExcelFolderContainView.
  TExcelFolderContainView* FolderView() const { return static_cast<TExcelFolderContainView*>(View.get()); }
  // Points at the model itself, not a copy; SetModel with null clears it.
  TExcelFolderContainOptions* Options = nullptr;
};

/// Registers the Excel page parts and forms for creation by name.
void RegisterExcelUIClasses();

}  // namespace lds
