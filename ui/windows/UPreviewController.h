// Previews: the grid preview of sample rows under the destination field names, and the source page
// wrapper that adds a grid of its source's sample rows. No destination of this program uses them
// (each file destination has the null preview); they serve table destinations and sources that
// register "ShowDataSourceUIPackage" / "ShowDataSourceController".
#pragma once

#include <memory>
#include <string>

#include "engine/ui/UBaseControllers.h"
#include "engine/ui/UConvertUIPackage.h"

class QTableWidget;

namespace lds {

class TGridPreviewUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TGridPreviewUIPackage"; }
  void Bind(QWidget* form) override;
  QTableWidget* grdPreview = nullptr;
};

class TGridPreviewController : public TPreviewController {
public:
  const char* ClassName() const override { return "TGridPreviewController"; }
  void CreateView() override;
  void ModelToView() override;
  void SelectColumn(int column) override;
  /// The new sample, and the destination names over it again.
  void SourceChanged() override {
    ShowData();
    ShowHeader();
  }
  void FieldMapChanged() override { ShowHeader(); }

  /// The sample rows, one grid row each, under a header row.
  void ShowData();
  /// The destination field names over their source columns; unselected columns hidden.
  void ShowHeader();
  void HideUnselectedColumns();
  /// Widens the column to the text (font size per character), up to 200 pixels.
  void FitColumn(int column, const std::string& text);

  QTableWidget* Grid = nullptr;
};

/// Fills a grid with the source's column names and sample rows.
class TSourceDataGridMapper : public TObject {
public:
  const char* ClassName() const override { return "TSourceDataGridMapper"; }
  void Fill();
  QTableWidget* Grid = nullptr;             ///< not owned
  TSourceOptions* SourceOptions = nullptr;  ///< not owned
};

class TShowDataSourceUIPackage : public TSourceUIPackage {
public:
  /// originType: the source type followed by "_Origin", the wrapped page's registration.
  TShowDataSourceUIPackage(std::unique_ptr<TSourceUIPackage> origin, std::string originType);
  const char* ClassName() const override { return "TShowDataSourceUIPackage"; }
  void Bind(QWidget* form) override;
  std::unique_ptr<TSourceUIPackage> Origin;
  QTableWidget* grdData = nullptr;  ///< optional
  std::string OriginType;
};

class TShowDataSourceController : public TSourceController {
public:
  TShowDataSourceController(std::unique_ptr<TSourceController> origin, std::string originType);
  const char* ClassName() const override { return "TShowDataSourceController"; }
  void SetModel(TDataConvertModel* model) override;
  void InitUIForSubControllers() override;
  void SetDataFile(const std::string& fileName) override;
  void OriginChanged(QObject* sender);

  std::unique_ptr<TSourceController> Origin;
  std::string OriginType;
  TSourceDataGridMapper Mapper;
};

}  // namespace lds
