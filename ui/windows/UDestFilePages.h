// The destination side of a file export: the file part (file name and encoding) and the folder part
// (folder and encoding) with their format part, the destination set controllers above them, the
// checks Next runs before a run could fail on them, and the viewer of an output file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>

#include "engine/UConvertSession.h"
#include "engine/UDestOptions.h"
#include "engine/ui/UFileExportController.h"
#include "engine/ui/UBaseControllers.h"

class QComboBox;

namespace lds {

class TConvertSessionObjectFactory;
class TDirectoryComboEdit;
class TFilenameComboEdit;

class TDestFileUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TDestFileUIPackage"; }
  void Bind(QWidget* form) override;
  TFilenameComboEdit* edtDataFile = nullptr;  ///< optional
  QComboBox* cbbEncoding = nullptr;
};

class TDestFileView : public TDataConvertView {
public:
  explicit TDestFileView(TDestFileUIPackage& package);
  const char* ClassName() const override { return "TDestFileView"; }
  std::string GetFileName() const;
  void SetFileName(const std::string& name);
  std::string GetEncoding() const;
  void SetEncoding(const std::string& encoding);
  void SetDefaultFileName(const std::string& name);
  void SetFileType(const std::string& fileType);
  bool Validate() override;

  TFilenameComboEdit* FileEdit = nullptr;
  QComboBox* EncodingBox = nullptr;
  /// Files the run reads or appends to, which the destination must not overwrite (session, log).
  std::function<std::vector<std::pair<std::string, std::string>>()> GuardedFiles;
};

class TDestFileController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TDestFileController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void SetDefaultFileName(const std::string& name);
  void SetFileType(const std::string& fileType);
  TDestFileView* FileView() const { return static_cast<TDestFileView*>(View.get()); }
  TDestFileOptions* Options = nullptr;
};

class TFileDestUIPackage : public TPartUIPackage {
public:
  TFileDestUIPackage(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "TFileDestUIPackage"; }
  void Bind(QWidget* form) override;
  std::unique_ptr<TDestFileUIPackage> DestFile;
  std::unique_ptr<TPartUIPackage> Export;
  std::string DestType;
};

class TFileDestController : public TDestController {
public:
  TFileDestController(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "TFileDestController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override {}
  void InitUIForSubControllers() override;
  void RefreshFromSource() override;
  void ViewOutput(QWidget* over) override;

  std::string DestType;
  TFileDestOptions* Options = nullptr;
  std::unique_ptr<TDestFileController> DestFile;
  std::unique_ptr<TFileExportController> Export;

private:
  /// Gives the page a default name made from the source's name, and notes it.
  void GiveDefaultFileName(const std::string& name);
  /// The default name the page gave last: a name other than it was typed, browsed to or loaded.
  std::string GivenFileName;
};

class TDestFolderUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TDestFolderUIPackage"; }
  void Bind(QWidget* form) override;
  TDirectoryComboEdit* edtDataFolder = nullptr;
  QComboBox* cbbEncoding = nullptr;
};

class TDestFolderView : public TDataConvertView {
public:
  explicit TDestFolderView(TDestFolderUIPackage& package);
  const char* ClassName() const override { return "TDestFolderView"; }
  std::string GetDirectory() const;
  void SetDirectory(const std::string& folder);
  std::string GetEncoding() const;
  void SetEncoding(const std::string& encoding);
  bool Validate() override;
  TDirectoryComboEdit* FolderEdit = nullptr;
  QComboBox* EncodingBox = nullptr;
};

class TDestFolderController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TDestFolderController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  TDestFolderView* FolderView() const { return static_cast<TDestFolderView*>(View.get()); }
  TDestFolderOptions* Options = nullptr;
};

class TFolderContainUIPackage : public TPartUIPackage {
public:
  TFolderContainUIPackage(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "TFolderContainUIPackage"; }
  void Bind(QWidget* form) override;
  std::unique_ptr<TDestFolderUIPackage> Folder;
  std::unique_ptr<TPartUIPackage> Export;
  std::string DestType;
};

class TFolderContainController : public TDestSetContainController {
public:
  TFolderContainController(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "TFolderContainController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override {}
  void InitUIForSubControllers() override;
  void SourceChanged(TSourceOptions* options) override;

  std::string DestType;
  TFolderContainOptions* Options = nullptr;
  std::unique_ptr<TDestFolderController> Folder;
  std::unique_ptr<TFileExportController> Export;
};

class T1ItemDestSetController : public TDestSetController {
public:
  T1ItemDestSetController(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "T1ItemDestSetController"; }
  void SetModel(TDataConvertModel* model) override;
  void InitUIForSubControllers() override;
  void SetSourceSetOptions(TSourceSetOptions* options) override;
  void RefreshFromSource() override;
  void ViewOutput(QWidget* over) override;
  std::unique_ptr<TDestController> Dest;
};

class TNItemDestSetUIPackage : public TPartUIPackage {
public:
  TNItemDestSetUIPackage(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "TNItemDestSetUIPackage"; }
  void Bind(QWidget* form) override;
  std::unique_ptr<TPartUIPackage> Contain;
  std::string DestType;
};

class TNItemDestSetController : public TDestSetController {
public:
  TNItemDestSetController(TConvertSessionObjectFactory& factory, std::string destType);
  const char* ClassName() const override { return "TNItemDestSetController"; }
  void SetModel(TDataConvertModel* model) override;
  void InitUIForSubControllers() override;
  void RefreshFromSource() override;
  void ViewOutput(QWidget* over) override;
  TNItemDestSetOptions* Options = nullptr;
  std::unique_ptr<TDestSetContainController> Contain;
  std::unique_ptr<TDestController> Dest;  ///< views the last item's file; no page of its own
};

/// Shows a text output file read-only-in-spirit: edits made there are not saved.
class TFileViewerForm : public QDialog {
  Q_OBJECT
public:
  explicit TFileViewerForm(QWidget* parent = nullptr);
  /// Shows the file modally over `over` (through the modal runner, so tests can look at it).
  static void ShowFile(const std::string& fileName, QWidget* over = nullptr);
  /// The highlighter chosen by the file's extension: "XML", "JavaScript", "SQL", "INI", "Batch" or "".
  static std::string HighlighterFor(const std::string& fileName);
};

/// The parts of a destination type's pages, by the class names the session object factory holds
/// for its roles ("DestUIPackage", "DestController", "FileExportUIPackage", "FileExportController",
/// "DestSetContainUIPackage", "DestSetContainController").
std::unique_ptr<TPartUIPackage> NewDestUIPackage(TConvertSessionObjectFactory& factory, const std::string& destType);
std::unique_ptr<TDestController> NewDestController(TConvertSessionObjectFactory& factory, const std::string& destType);
std::unique_ptr<TPartUIPackage> NewFileExportUIPackage(TConvertSessionObjectFactory& factory,
                                                       const std::string& destType);
std::unique_ptr<TFileExportController> NewFileExportController(TConvertSessionObjectFactory& factory,
                                                               const std::string& destType);
std::unique_ptr<TPartUIPackage> NewDestSetContainUIPackage(TConvertSessionObjectFactory& factory,
                                                           const std::string& destType);
std::unique_ptr<TDestSetContainController> NewDestSetContainController(TConvertSessionObjectFactory& factory,
                                                                       const std::string& destType);

}  // namespace lds
