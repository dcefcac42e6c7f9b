// The item map page of many-to-many conversions: one grid row per chosen source item, with a
// controller per kind of grid column.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/StringList.h"
#include "engine/UItemMapOptions.h"
#include "engine/ui/UBaseControllers.h"
#include "engine/ui/UConvertUIPackage.h"

namespace lds {

class TItemMapSourceColumnView : public TDataConvertView {
public:
  /// Keeps the grid and the buttons; Select All / Select None check or uncheck every row quietly.
  explicit TItemMapSourceColumnView(TItemMapUIPackage& package);
  const char* ClassName() const override { return "TItemMapSourceColumnView"; }
  /// No checked row: "please select items".
  bool Validate() override;
  /// Second phase of construction.
  virtual void Init() = 0;

  std::string GetSourceName(int row) const;
  /// One checked row per name.
  void FillRows(const TStringList& names);
  /// Checks exactly the rows named; an empty grid is filled with the names.
  void SetChecked(const TStringList& names);
  TStringList GetCheckedNames() const;
  void SetAllChecked(bool checked);
  /// Hides the include column and the select buttons.
  void HideChoice();

  QTableWidget* Grid;
  QPushButton* SelectAllButton;
  QPushButton* SelectNoneButton;
  /// The source item's "..." button of the selected row.
  std::function<void()> OnSourceButton;
};

class TMongoCollectionItemMapSourceColumnView : public TItemMapSourceColumnView {
public:
  using TItemMapSourceColumnView::TItemMapSourceColumnView;
  const char* ClassName() const override { return "TMongoCollectionItemMapSourceColumnView"; }
  /// The source item's button (a click, Space on its row or a double click on its cell) opens the view
  /// of its first documents; HideChoice.
  void Init() override;
  /// The view of the selected row's collection: its first documents, not used by the export.
  void ShowItemView();
};

/// Opens the view of a collection's first documents over the window `over`; set by the window that
/// offers it.
using TShowItemView = std::function<void(const std::string& collection, QWidget* over)>;
extern TShowItemView ShowItemViewWindow;

class TItemMapSourceColumnController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TItemMapSourceColumnController"; }
  void SetModel(TDataConvertModel* model) override;
  virtual void BeforeLoad() {}
  /// The grid from the chosen items of the session's source set.
  void FillFromSourceSet();
  void ModelToView() override;
  void ViewToModel() override;

  TNToNItemMapOptions* ItemMapOptions = nullptr;
  TItemMapSourceColumnOptions* SourceColumnOptions = nullptr;
  TItemMapSourceColumnView* SourceView = nullptr;  ///< View, typed
};

class TMongoCollectionItemMapSourceColumnController : public TItemMapSourceColumnController {
public:
  const char* ClassName() const override { return "TMongoCollectionItemMapSourceColumnController"; }
  void CreateView() override;
};

class TItemMapDestColumnView : public TDataConvertView {
public:
  explicit TItemMapDestColumnView(QTableWidget* grid) : Grid(grid) {}
  const char* ClassName() const override { return "TItemMapDestColumnView"; }
  virtual void Init() = 0;
  /// Hides the column, its width shared out to the two given neighbours.
  void HideDestColumn();
  void HideFieldsColumn();

  static constexpr int SourceItemColumn = 1, ResultColumn = 4, RowsColumn = 5, DestItemColumn = 2, FieldsColumn = 3;
  QTableWidget* Grid;
};

class TFileItemMapDestColumnView : public TItemMapDestColumnView {
public:
  using TItemMapDestColumnView::TItemMapDestColumnView;
  const char* ClassName() const override { return "TFileItemMapDestColumnView"; }
  void Init() override;
  /// The files of the included rows, in row order; the other rows show none.
  void ShowFiles(const std::vector<std::string>& files);
};

class TItemMapDestColumnController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TItemMapDestColumnController"; }
  void SetModel(TDataConvertModel* model) override;
  virtual void SourceChanged() = 0;
  virtual void DestChanged() = 0;
  virtual void AfterConvert() = 0;

  bool HideDestColumn = false;
  bool HideFieldsColumn = false;
  TNToNItemMapOptions* ItemMapOptions = nullptr;
  TItemMapDestColumnView* DestView = nullptr;  ///< View, typed
};

class TFileItemMapDestColumnController : public TItemMapDestColumnController {
public:
  const char* ClassName() const override { return "TFileItemMapDestColumnController"; }
  void CreateView() override;
  /// Shows the file each item of the model's rows is written to, as a run that starts now names them.
  void ShowFiles();
  void SourceChanged() override {}
  void DestChanged() override {}
  void AfterConvert() override {}
};

class TItemMapFiledsConfigColumnController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TItemMapFiledsConfigColumnController"; }
  virtual void Refresh() = 0;
};

class TNullItemMapFiledsConfigColumnController : public TItemMapFiledsConfigColumnController {
public:
  const char* ClassName() const override { return "TNullItemMapFiledsConfigColumnController"; }
  void Refresh() override {}
};

class TNToNItemMapController : public TItemMapController {
public:
  TNToNItemMapController(const TConvertTypeOptions& options, std::unique_ptr<TItemMapSourceColumnController> source,
                         std::unique_ptr<TItemMapDestColumnController> dest,
                         std::unique_ptr<TItemMapFiledsConfigColumnController> fieldsConfig);
  const char* ClassName() const override { return "TNToNItemMapController"; }
  void SetModel(TDataConvertModel* model) override;
  void InitUIForSubControllers() override;
  void SourceChanged() override;
  void DestChanged() override;
  void AfterConvert() override;
  /// The page is about to show: the rows as listed and the file each is written to.
  void ShowDestFiles();

  const TConvertTypeOptions& ConvertTypeOptions;
  TItemMapUIPackage* Package = nullptr;
  TNToNItemMapOptions* ItemMapOptions = nullptr;
  std::unique_ptr<TItemMapSourceColumnController> SourceColumnController;
  std::unique_ptr<TItemMapDestColumnController> DestColumnController;
  std::unique_ptr<TItemMapFiledsConfigColumnController> FieldsConfigColumnController;
};

}  // namespace lds
