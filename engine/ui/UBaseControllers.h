// The abstract controllers of the roles in a conversion, and the placeholders that stand in for the
// page controllers that are not built yet.
#pragma once

#include <string>

#include "engine/UDestOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/USourceOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/ui/UFileExportController.h"
#include "engine/ui/UDataConvertController.h"

namespace lds {

class TConvertSession;

class TSourceController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TSourceController"; }
  virtual void SetSetType(const std::string& setType) { SetType = setType; }
  virtual void SetDataFile(const std::string& fileName) = 0;
  std::string SetType = "SetType1To1";
};

class TSourceSetController : public TDataConvertController {
public:
  explicit TSourceSetController(std::string sourceType) : SourceType(std::move(sourceType)) {}
  const char* ClassName() const override { return "TSourceSetController"; }
  void SetModel(TDataConvertModel* model) override {
    TDataConvertController::SetModel(model);
    SourceSetOptions = model ? &CheckedCast<TSourceSetOptions>(*model, "TSourceSetOptions") : nullptr;
  }
  void SetDataFile(const std::string& fileName) {
    if (SourceController) SourceController->SetDataFile(fileName);
  }
  std::string SourceType;
  TSourceSetOptions* SourceSetOptions = nullptr;
  TSourceController* SourceController = nullptr;
};

class TDestController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TDestController"; }
  void SetSourceOptions(TSourceOptions* options) { SourceOptions = options; }
  virtual void RefreshFromSource() {}
  /// Shows the output file over the window `over`.
  virtual void ViewOutput(QWidget* over) = 0;
  TSourceOptions* SourceOptions = nullptr;
};

class TDestSetController : public TDataConvertController {
public:
  explicit TDestSetController(std::string destType) : DestType(std::move(destType)) {}
  const char* ClassName() const override { return "TDestSetController"; }
  void SetModel(TDataConvertModel* model) override {
    TDataConvertController::SetModel(model);
    DestSetOptions = model ? &CheckedCast<TDestSetOptions>(*model, "TDestSetOptions") : nullptr;
  }
  virtual void SetSourceSetOptions(TSourceSetOptions* options) { SourceSetOptions = options; }
  virtual void RefreshFromSource() = 0;
  /// Shows the output file over the window `over`.
  virtual void ViewOutput(QWidget* over) = 0;
  /// The session being edited: its own file and log file are no place for the output.
  virtual void SetSession(TConvertSession* session) { Session = session; }
  std::string DestType;
  TConvertSession* Session = nullptr;  ///< not owned
  TSourceSetOptions* SourceSetOptions = nullptr;
  TDestSetOptions* DestSetOptions = nullptr;
};

class TPreviewController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TPreviewController"; }
  void SetDestOptions(TDestOptions* options) { DestOptions = options; }
  void SetSourceOptions(TSourceOptions* options) { SourceOptions = options; }
  virtual void SelectColumn(int column) = 0;
  virtual void SourceChanged() = 0;
  virtual void FieldMapChanged() = 0;
  TDestOptions* DestOptions = nullptr;
  TSourceOptions* SourceOptions = nullptr;
};

/// The item map role as the view configuration calls it.
class TItemMapController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TItemMapController"; }
  virtual void SourceChanged() {}
  virtual void DestChanged() {}
  virtual void AfterConvert() {}
};

/// One-to-one and many-to-one conversions have no item map.
class TNullItemMapController : public TItemMapController {
public:
  const char* ClassName() const override { return "TNullItemMapController"; }
};

/// The field map role as the view configuration calls it.
class TFieldMapController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TFieldMapController"; }
  void SetSourceOptions(TSourceOptions* options) { SourceOptions = options; }
  void SetDestOptions(TDestOptions* options) { DestOptions = options; }
  virtual void SourceChanged() {}
  virtual void DestChanged() {}
  TSourceOptions* SourceOptions = nullptr;
  TDestOptions* DestOptions = nullptr;
};

class TNullFieldMapController : public TFieldMapController {
public:
  const char* ClassName() const override { return "TNullFieldMapController"; }
};

class TNullPreviewController : public TPreviewController {
public:
  const char* ClassName() const override { return "TNullPreviewController"; }
  void SelectColumn(int) override {}
  void SourceChanged() override {}
  void FieldMapChanged() override {}
};

/// Stands in for a destination page that is not built yet: keeps the session's model as loaded.
class TEmptyDestSetController : public TDestSetController {
public:
  using TDestSetController::TDestSetController;
  const char* ClassName() const override { return "TEmptyDestSetController"; }
  void RefreshFromSource() override {}
  void ViewOutput(QWidget*) override {}
};

}  // namespace lds
