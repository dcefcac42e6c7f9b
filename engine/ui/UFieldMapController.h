// The field map part of a destination page: the columns grid (include, source column, destination
// column, date format, NullIf and on some pages IsNumeric), written back as the source options'
// selected columns ("Columns", "MapColumns") and the destination fields ("Fields").
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QBoxLayout>

#include "core/StringList.h"
#include "engine/UColumnChoice.h"
#include "engine/ui/UBaseControllers.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace lds {

class TDateFormatDelegate;

/// The grid "grdFields" with its five columns, or six with "IsNumeric".
QTableWidget* NewFieldMapGrid(QWidget* parent, bool withNumeric);
/// Adds the field map controls of a destination page to its layout: for many-file pages the check
/// box "cbMapColumns" first, then the grid and the "btnSelectAll" / "btnSelectNone" row.
QTableWidget* AddFieldMapControls(QWidget* page, QBoxLayout* layout, bool withNumeric, bool withMapColumns);

/// Pages whose format reads no NullIf do not offer the column; its width goes to the destination names.
void HideNullIfColumn(QTableWidget* grid);

class TFieldMapUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TFieldMapUIPackage"; }
  /// A stand-in page (no destination page of the type yet) has no grid: nothing is bound.
  void Bind(QWidget* form) override;
  QCheckBox* cbMapColumns = nullptr;  ///< optional
  QTableWidget* grdFields = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnSelectNone = nullptr;
  QLabel* lblNoFields = nullptr;        ///< optional
  QLabel* lblUnknownColumns = nullptr;  ///< optional
};

class TFieldMapView : public TDataConvertView {
public:
  explicit TFieldMapView(TFieldMapUIPackage& package);
  const char* ClassName() const override { return "TFieldMapView"; }
  bool Validate() override;
  virtual std::string GetDestName(int row) const = 0;
  virtual void SetDestName(int row, const std::string& name) = 0;
  virtual bool IsNumeric(int /*row*/) const { return false; }
  virtual void SetNumeric(int /*row*/, bool /*value*/) {}

  /// No formats: the "Date Format" column is hidden and its width shared by the two before it.
  void SetDateFormats(const TStringList& formats);
  bool IsIncluded(int row) const;
  void SetIncluded(int row, bool value);
  void SetSourceName(int row, const std::string& name);
  std::string GetSourceName(int row) const;
  std::string GetDateFormat(int row) const;
  void SetDateFormat(int row, const std::string& format);
  std::string GetNullIf(int row) const;
  void SetNullIf(int row, const std::string& text);
  int RowCount() const;
  /// Rows with empty cells; rows beyond the count go.
  void SetRowCount(int count);
  bool IsMapColumns() const;
  void SetMapColumns(bool value);
  void SelectAll();
  void SelectNone();
  std::vector<int> GetIncludedRows() const;
  /// Says under the grid that there is no field to choose, when the source gave none.
  void ShowNoFields();
  /// Marks a row whose saved column's field cannot be known (its source cell): the column as words
  /// name it and why, said in its tip, above the grid and by Validate while the row is ticked.
  void MarkUnknown(int row, const std::string& column, const std::string& why);
  /// The refusal of the ticked rows marked unknown, every one once with why; "" when none is ticked.
  std::string UnknownRowsRefusal() const;

  bool AllowEmptyDestNames = false;
  QCheckBox* MapColumnsBox;
  QTableWidget* Grid;
  QPushButton* SelectAllButton;
  QPushButton* SelectNoneButton;
  QLabel* NoFieldsLabel;
  QLabel* UnknownColumnsLabel;

protected:
  /// Says above the grid, while a row marked unknown is ticked, that its field must be chosen.
  void ShowUnknown();
  struct TUnknownRow {
    std::string Column, Why;
  };
  std::map<int, TUnknownRow> UnknownRows;
  std::string CellText(int row, int column) const;
  void SetCellText(int row, int column, const std::string& text);
  bool CellChecked(int row, int column) const;
  void SetCellChecked(int row, int column, bool value);
  void ShowGrid(bool visible);
  TDateFormatDelegate* DateFormats;
};

class TFileColumnMapView : public TFieldMapView {
public:
  using TFieldMapView::TFieldMapView;
  const char* ClassName() const override { return "TFileColumnMapView"; }
  std::string GetDestName(int row) const override;
  void SetDestName(int row, const std::string& name) override;
  /// The sixth column when the grid has one.
  bool IsNumeric(int row) const override;
  void SetNumeric(int row, bool value) override;
};

/// The field map controller of every file destination.
class TFileColumnMapController : public TFieldMapController {
public:
  const char* ClassName() const override { return "TFileColumnMapController"; }
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  bool ValidateSelf() override;
  void SourceChanged() override;
  void DestChanged() override;

  /// The date format the destination finds in the sample of the source column; "yyyymm" and
  /// "yymmdd" give none (they read plain numbers as dates).
  std::string DetectDateFormat(const std::string& name, int index);
  /// One included row per source column, named after it; earlier edits are lost.
  void FillRowsFromSource();
  /// FillRowsFromSource with row i showing source column columns[i] (empty: the sample's order).
  void FillRows(const std::vector<int>& columns);
  /// The source column a row shows.
  int ColumnOfRow(int row) const;
  /// A row marked "not known" is ticked: Next and Save are refused until its field is chosen.
  bool HasUnknownColumns() const;
  /// The saved column a row marked "not known" shows; -1 for a row of a field.
  int UnknownOfRow(int row) const;
  /// A saved column's name, date form, NullIf and flag in a row.
  void ShowRecord(int row, const TChosenColumn& column);
  /// The rows of a saved choice: its fields in their saved order (empty when that is the sample's).
  std::vector<int> ChoiceOrder(const TStringList& chosen) const;
  void FillDateFormats();
  void ApplyDateFormat(const std::string& name, int row);
  void ApplyNumeric(const std::string& name, int row);
  /// Every ".", ":" and "\" becomes "_".
  static std::string SanitizeName(const std::string& text);

  TFieldMapView* MapView = nullptr;  ///< View, typed
  /// The source column of each row when the rows are not in the sample's order.
  std::vector<int> RowColumns;
  /// The saved columns whose field cannot be known, one row each after the fields' rows.
  std::vector<int> UnknownColumns;
};

}  // namespace lds
