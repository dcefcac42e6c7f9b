// UI packages of the framework's own page parts and of a whole conversion.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/UDataConvertController.h"

// Holds the control pointers of a conversion page, grouped into one package per page part. A
// package starts with null pointers, and Bind fills them from a form that keeps ownership of the
// widgets. TConvertUIPackage gets its parts from a TConvertUIPartFactory, owns them and passes one
// form to each. The batch variant also links the grid output to the item map's column numbers, so
// both work from the same layout.
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace lds {

class TFileNameEdit;
class TConvertTypeOptions;

class TConvertRowsSelectUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TConvertRowsSelectUIPackage"; }
  void Bind(QWidget* form) override;
  QComboBox* cbbConvertRows = nullptr;
  QSpinBox* edtConvertRows = nullptr;
  QSpinBox* edtSkipRows = nullptr;
  QLabel* lblSkipRows = nullptr;
};

class TConvertMiscUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TConvertMiscUIPackage"; }
  void Bind(QWidget* form) override;
  QSpinBox* edtErrorsToAllow = nullptr;
  TFileNameEdit* edtLogFile = nullptr;
};

class TOutputUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TOutputUIPackage"; }
  void Bind(QWidget* form) override;
  QProgressBar* pbConvert = nullptr;
  QLabel* lblMessage = nullptr;
  QLabel* lblNotify = nullptr;
  QLabel* lblPercent = nullptr;
  QPlainTextEdit* memOutput = nullptr;
};

// Binds the output controls through the nested Output package and then its own view button, all
// from the same form.
class TConvertExecuteUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TConvertExecuteUIPackage"; }
  void Bind(QWidget* form) override;
  // Works before or after Bind: the flag is set in both cases, and the button text changes at once
  // only if the button is already bound.
  void SetViewCaptionLast();
  TOutputUIPackage Output;
  QPushButton* btnView = nullptr;
  // Bind reads this flag but does not clear it, so binding to another form sets the caption again.
  bool ViewCaptionLast = false;
};

/// Grid column indexes of the item map grid.
class TItemMapColumnConfig : public TObject {
public:
  const char* ClassName() const override { return "TItemMapColumnConfig"; }
  // The declaration order is not the column order: source is 1, extra 2, status 4 and records 5. A
  // change to the grid's columns must be matched here.
  int SourceColumn = 1, StatusColumn = 4, RecordsColumn = 5, ExtraColumn = 2;
};

class TGridBatchOutputUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TGridBatchOutputUIPackage"; }
  void Bind(QWidget* form) override;
  QTableWidget* grdTables = nullptr;
  // Null until TBatchConvertUIPackage points it at the item map's ColumnConfig, so a reader must
  // allow for null in other uses.
  TItemMapColumnConfig* ColumnConfig = nullptr;  ///< not owned
};

class TProgressBatchOutputUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TProgressBatchOutputUIPackage"; }
  void Bind(QWidget* form) override;
  QProgressBar* pbBatch = nullptr;
  QLabel* lblBatchMessage = nullptr;
  QLabel* lblBatchNotify = nullptr;
  QLabel* lblBatchPercent = nullptr;
};

// Adds batch output to the single conversion's controls. Bind runs the base binding first, then
// binds either GridOutput or ProgressOutput, depending on what the form contains.
class TNItemConvertExecuteUIPackage : public TConvertExecuteUIPackage {
public:
  const char* ClassName() const override { return "TNItemConvertExecuteUIPackage"; }
  void Bind(QWidget* form) override;
  TGridBatchOutputUIPackage GridOutput;
  TProgressBatchOutputUIPackage ProgressOutput;
  // Meaningful only after Bind. It tells which of the two outputs has controls; test it before
  // using their pointers, since the other one is not bound.
  bool UsesGrid = false;
};

// Looks up the same name, grdTables, as TGridBatchOutputUIPackage does, so when both are bound to
// one form they can share a single grid widget.
class TItemMapUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TItemMapUIPackage"; }
  void Bind(QWidget* form) override;
  QTableWidget* grdTables = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnSelectNone = nullptr;
  TItemMapColumnConfig ColumnConfig;
};

// Bind is emptied so that a form without the grid and its buttons does not raise. The control
// pointers therefore stay null, yet the object still passes a cast to TItemMapUIPackage.
class TNullItemMapUIPackage : public TItemMapUIPackage {
public:
  const char* ClassName() const override { return "TNullItemMapUIPackage"; }
  void Bind(QWidget*) override {}
};

class TSourceUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TSourceUIPackage"; }
  std::string SetType = "SetType1To1";
};

/// The part packages of a conversion's kind: all a conversion's UI package asks of the window factory.
class TConvertUIPartFactory {
public:
  virtual ~TConvertUIPartFactory() = default;
  // The caller takes ownership of each returned part and calls Bind on it without a null test. A
  // bare TPartUIPackage, whose Bind does nothing, can serve for a part that is absent.
  virtual std::unique_ptr<TPartUIPackage> NewSourceAreaUIPackage(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TPartUIPackage> NewDestAreaUIPackage(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TPartUIPackage> NewItemMapUIPackage(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TPartUIPackage> NewFieldMapUIPackage(const TConvertTypeOptions& options) = 0;
  virtual std::unique_ptr<TPartUIPackage> NewPreviewUIPackage(const TConvertTypeOptions& options) = 0;
  // Returns a narrower type than the other parts, so the view button and output are reachable
  // without a cast. Batch grid output needs a TNItemConvertExecuteUIPackage here.
  virtual std::unique_ptr<TConvertExecuteUIPackage> NewExecuteUIPackage(const TConvertTypeOptions& options) = 0;
};

/// The UI package of a whole conversion; owns its eight parts.
class TConvertUIPackage : public TUIPackage {
public:
  TConvertUIPackage(TConvertUIPartFactory& factory, TConvertTypeOptions* options);
  const char* ClassName() const override { return "TConvertUIPackage"; }
  /// Binds every part to one form.
  void Bind(QWidget* form) override;

  // ItemMap is declared before Execute and so destroyed after it, which keeps the column numbers
  // borrowed by the batch grid output alive as long as their user.
  std::unique_ptr<TPartUIPackage> SourceArea, DestArea, ItemMap, FieldMap, Preview;
  std::unique_ptr<TConvertRowsSelectUIPackage> RowsSelect;
  std::unique_ptr<TConvertMiscUIPackage> Misc;
  std::unique_ptr<TConvertExecuteUIPackage> Execute;
  TConvertTypeOptions* ConvertTypeOptions = nullptr;  ///< not owned
};

class TBatchConvertUIPackage : public TConvertUIPackage {
public:
  // The link between grid output and item map is made here once; replacing either part later would
  // require making it again.
  TBatchConvertUIPackage(TConvertUIPartFactory& factory, TConvertTypeOptions* options);
  const char* ClassName() const override { return "TBatchConvertUIPackage"; }
};

}  // namespace lds
