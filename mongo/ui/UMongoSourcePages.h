// The MongoDB source pages of the export wizards: one collection, one query, and the collection
// list of many-collection exports, each a page form, a UI package, a view and a controller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/StringList.h"
#include "mongo/UMongoCollectionSourceOptions.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"
#include "mongo/UMongoQuerySourceOptions.h"
#include "engine/ui/UBaseControllers.h"
#include "engine/ui/UConvertUIPackage.h"
#include "engine/ui/UWizardDlg.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace lds {

// ---- page forms

class TOpenMongoCollectionDlg : public TWizardDlg {
  Q_OBJECT
public:
  TOpenMongoCollectionDlg();
  const char* ClassName() const override { return "TOpenMongoCollectionDlg"; }
};

class TOpenMongoQueryDlg : public TWizardDlg {
  Q_OBJECT
public:
  TOpenMongoQueryDlg();
  const char* ClassName() const override { return "TOpenMongoQueryDlg"; }
};

class TSourceMongoCollectionListDlg : public TWizardDlg {
  Q_OBJECT
public:
  TSourceMongoCollectionListDlg();
  const char* ClassName() const override { return "TSourceMongoCollectionListDlg"; }
};

// ---- UI packages

class TMongoCollectionSourceUIPackage : public TSourceUIPackage {
public:
  const char* ClassName() const override { return "TMongoCollectionSourceUIPackage"; }
  void Bind(QWidget* form) override;
  QLabel* lblSourceCollection = nullptr;
  QLabel* lblRows = nullptr;
  QComboBox* cbbSourceCollection = nullptr;
  QCheckBox* chkIncludeMongoID = nullptr;
  QPlainTextEdit* memJson = nullptr;
  QPushButton* btnStopRead = nullptr;  ///< shown while a read waits for the server; optional
};

class TMongoQuerySourceUIPackage : public TSourceUIPackage {
public:
  const char* ClassName() const override { return "TMongoQuerySourceUIPackage"; }
  void Bind(QWidget* form) override;
  QPlainTextEdit* edtQuery = nullptr;
  QLabel* lblRows = nullptr;
  QCheckBox* chkIncludeMongoID = nullptr;
  QPushButton* btnShowData = nullptr;
  QPlainTextEdit* memData = nullptr;
  QPushButton* btnStopRead = nullptr;  ///< shown while a read waits for the server; optional
};

class TSourceItemsUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TSourceItemsUIPackage"; }
  /// "grdTableList" when the form has one, else "grdCollectionList".
  void Bind(QWidget* form) override;
  QTableWidget* Grid = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnSelectNone = nullptr;
};

class TMongoCollectionsChoiceUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TMongoCollectionsChoiceUIPackage"; }
  void Bind(QWidget* form) override { Items.Bind(form); }
  TSourceItemsUIPackage Items;
};

// ---- views

class TMongoCollectionSourceView : public TDataConvertView {
public:
  /// Keeps the controls and fills the collection list from the current database.
  explicit TMongoCollectionSourceView(TMongoCollectionSourceUIPackage& package);
  const char* ClassName() const override { return "TMongoCollectionSourceView"; }
  bool Validate() override;

  void FillCollections();
  /// Shows the chosen collection's sample and hands the choice on; a collection that cannot be read is
  /// said on the page, and Next says it again until it can be read.
  void CollectionChanged(QObject* sender);
  /// The first ten documents of the chosen collection into the memo; false when the read failed (said).
  bool ShowSample();
  std::string GetCollection() const;
  /// Selects the entry of that name; a name the database lacks is said and leaves none selected.
  void SetCollection(const std::string& name);
  bool GetIncludeMongoID() const;
  void SetIncludeMongoID(bool value);

  QLabel* CollectionLabel;
  QComboBox* CollectionBox;
  QCheckBox* IncludeMongoIDBox;
  QLabel* RowsLabel;
  QPlainTextEdit* JsonMemo;
  QPushButton* StopButton;
  /// Why the chosen collection cannot be read; empty when it can.
  std::string Unreadable;
  /// The person stopped the read of the chosen collection: Next reads it again.
  bool Unread = false;
  /// Runs out when keys have stopped stepping through the list: the collection they stopped at is read.
  QTimer* Settle = nullptr;
};

class TMongoQuerySourceView : public TDataConvertView {
public:
  explicit TMongoQuerySourceView(TMongoQuerySourceUIPackage& package);
  const char* ClassName() const override { return "TMongoQuerySourceView"; }
  bool Validate() override;

  /// Runs the editor's text for at most ten documents ("Run Query").
  void RunQuery(QObject* sender);
  /// The editor's find text is read as a run reads it; what is not understood is said, and false.
  bool QueryUnderstood();
  std::string GetQuery() const;
  void SetQuery(const std::string& text);

  QPlainTextEdit* QueryEdit;
  QPushButton* ShowDataButton;
  QLabel* RowsLabel;
  QPlainTextEdit* DataMemo;
  QPushButton* StopButton;
  /// The text whose run the later pages were made from; none before a run.
  std::optional<std::string> RanQuery;
  /// The query an opened session brought, until a run here replaces it; whether the session ran with it.
  std::optional<std::string> SessionQuery;
  bool SessionQueryRan = false;
};

class TSourceItemsView : public TDataConvertView {
public:
  explicit TSourceItemsView(TSourceItemsUIPackage& package);
  const char* ClassName() const override { return "TSourceItemsView"; }
  bool Validate() override;

  /// One checked row per name.
  void FillItems(const TStringList& names);
  /// Checks exactly the rows whose name is in the list.
  void CheckItems(const TStringList& names);
  TStringList GetCheckedItems() const;
  void SelectAll();
  void SelectNone();

  QTableWidget* Grid;
  QPushButton* SelectAllButton;
  QPushButton* SelectNoneButton;
  /// Reads the list again when Next finds it empty.
  std::function<void()> OnEmpty;
};

// ---- controllers

class TMongoCollectionSourceController : public TSourceController {
public:
  const char* ClassName() const override { return "TMongoCollectionSourceController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void SetDataFile(const std::string&) override {}

  TMongoCollectionSourceOptions* Options = nullptr;
  TMongoCollectionSourceView* SourceView = nullptr;  ///< View, typed
};

class TMongoQuerySourceController : public TSourceController {
public:
  const char* ClassName() const override { return "TMongoQuerySourceController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void NoteSessionRan() override;
  void ViewToModel() override;
  void SetDataFile(const std::string&) override {}

  TMongoQuerySourceOptions* Options = nullptr;
  TMongoQuerySourceView* QueryView = nullptr;  ///< View, typed
};

class TSourceItemsController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TSourceItemsController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void FillItems(const TStringList& names);

  TSourceItemsOptions* Options = nullptr;
  TSourceItemsView* ItemsView = nullptr;  ///< View, typed
};

class TMongoCollectionsChoiceController : public TDataConvertController {
public:
  TMongoCollectionsChoiceController();
  const char* ClassName() const override { return "TMongoCollectionsChoiceController"; }
  void SetModel(TDataConvertModel* model) override;
  void InitUIForSubControllers() override;
  /// The current database's collections, all checked.
  void FillCollections();

  TMongoCollectionsChoiceOptions* Options = nullptr;
  std::unique_ptr<TSourceItemsController> Items;
};

/// Makes the pages, packages and controllers creatable by their qualified names.
void RegisterMongoSourcePageClasses();

}  // namespace lds
