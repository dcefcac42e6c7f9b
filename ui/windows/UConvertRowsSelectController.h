// Rows-select and misc parts of the summary page: all or part of the records, rows to skip, errors to
// allow and the run's log file.
#pragma once

#include "engine/UConvertRowsSelectOptions.h"
#include "engine/ui/UConvertUIPackage.h"

namespace lds {

class TConvertRowsSelectView : public TDataConvertView {
public:
  explicit TConvertRowsSelectView(TConvertRowsSelectUIPackage& package);
  const char* ClassName() const override { return "TConvertRowsSelectView"; }
  /// "All" selected; the row count and the skip rows hidden.
  void Init();
  /// The row count and the skip rows show exactly for "Part".
  void ModeChanged();
  void ShowPartControls(bool show);

  QComboBox* ModeBox;
  QSpinBox* RowCountEdit;
  QSpinBox* SkipRowsEdit;
  QLabel* SkipRowsLabel;
};

class TConvertRowsSelectController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TConvertRowsSelectController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  TConvertRowsSelectOptions* Options = nullptr;
  TConvertRowsSelectView* RowsView = nullptr;  ///< View, typed
};

/// Works on its two controls directly (no view), so it validates nothing.
class TConvertMiscController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TConvertMiscController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  /// A log file name that can not be written is refused with a message and emptied.
  void LogFileChanged();
  QSpinBox* ErrorsEdit = nullptr;
  TFileNameEdit* LogFileEdit = nullptr;
  TConvertMiscOptions* Options = nullptr;
};

/// The preset log file: the program's application-data folder, today as yyyymmdd, ".log".
std::string DefaultRunLogFile();

}  // namespace lds
