// The query window: MongoDB shell-syntax text run against the logged-on server, the result as
// indented JSON filled in pieces (so a large find neither freezes the window nor grows without
// bound), ".mq" query files, as a tab of the main window or as a modal window.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/URttiUtil.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QTimer;
class QToolBar;

namespace lds {

class TMongoObjectFactory;
class TMongoShellFetch;
class TWindowWait;

/// What the main window and the item map need of a query window.
class IMongoQueryForm : public TObject {
public:
  /// The window itself; its owner frees it.
  virtual QWidget* Widget() = 0;
  virtual void SetObjectFactory(TMongoObjectFactory* factory) = 0;
  virtual void SetQueryText(const std::string& text) = 0;
  /// Runs the editor's text.
  virtual void RunQuery() = 0;
  /// Shows the window modally over `over` with the text already run; returns when it is closed.
  virtual void ShowModalQuery(const std::string& text, QWidget* over = nullptr) = 0;
  /// Shows a collection's first documents modally over `over`, as a view: no query can be typed, and
  /// its title and text say that an export does not use it.
  virtual void ShowModalView(const std::string& collection, QWidget* over = nullptr) = 0;
};

inline constexpr const char* MongoQueryFormClassName = "UMongoQueryForm.TMongoQueryForm";

class TMongoQueryForm : public QWidget, public IMongoQueryForm {
  Q_OBJECT
public:
  TMongoQueryForm();
  ~TMongoQueryForm() override;
  const char* ClassName() const override { return "TMongoQueryForm"; }
  QWidget* Widget() override { return this; }
  void SetObjectFactory(TMongoObjectFactory* factory) override { ObjectFactory = factory; }
  void SetQueryText(const std::string& text) override;
  std::string GetQueryText() const;
  /// actRunQueryExecute: starts the run; the result fills in on the window's idle time.
  void RunQuery() override;
  void ShowModalQuery(const std::string& text, QWidget* over = nullptr) override;
  void ShowModalView(const std::string& collection, QWidget* over = nullptr) override;
  /// Ends an unfinished fill ("Stop Fetch"); what arrived stays.
  void StopFetch();
  bool IsFetching() const;
  std::string StatusText() const;

  /// The result text the window holds at most; a find with more stops there, said in the status.
  static constexpr size_t MaxResultBytes = 4 * 1024 * 1024;
  /// Documents the server sends per batch, and the longest piece of work between two events.
  static constexpr int FetchBatchSize = 200;
  static constexpr int PieceMilliseconds = 10;
  static constexpr size_t PieceDocuments = 200;

  TMongoObjectFactory* ObjectFactory = nullptr;  ///< not owned
  double Elapsed = 0;                            ///< the last run's duration in milliseconds
  QToolBar* tbQuery;
  QAction *tbLoad, *tbSave, *actClear, *actRun, *tbStop, *btnWrap;
  QPlainTextEdit* edtQuery;
  QPlainTextEdit* memJson;
  QStatusBar* sbStatus;
  QLabel* lblNote;  ///< the collection view's words

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void ShowModal(const std::string& text, QWidget* over, const std::string& title);
  void FetchPiece();
  /// Runs a read that may wait for the server, the window alive meanwhile.
  void WhileWaiting(const std::function<void()>& read);
  /// Ends the run: the count and time in the status, with the reason when it stopped early.
  void EndFetch(const std::string& note);
  void ShowFailure(const std::exception& e);
  void LoadQueryFile();
  void SaveQueryFile();

  std::unique_ptr<TMongoShellFetch> Fetch;
  QTimer* FetchTimer;
  QElapsedTimer Clock;
  size_t ResultBytes = 0;
  TWindowWait* Wait = nullptr;  ///< the wait under way
  std::string StoppedWait;      ///< what the stopped wait awaited
};

/// Registers TMongoQueryForm under MongoQueryFormClassName unless a query window is registered.
void RegisterMongoQueryFormClasses();
/// A new query window of the registered class; the caller hands its Widget() to an owner.
IMongoQueryForm* NewMongoQueryForm();
/// The modal query window on the source connection with the text already run, over `over`.
void ShowModalQueryWindow(const std::string& queryText, QWidget* over = nullptr);
/// The modal view of a collection's first documents on the source connection, over `over`.
void ShowCollectionView(const std::string& collection, QWidget* over = nullptr);

}  // namespace lds
