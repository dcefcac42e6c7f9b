// The convert page's side of a run: the progress display, the outputers the executor reports to
// and the execute controllers that own the executor.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/UOutputer.h"
#include "engine/UProgressMonitor.h"
#include "engine/USessionExecutor.h"
#include "engine/ui/UConvertUIPackage.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;

namespace lds {

/// A progress display on a bar and three labels.
class TGUIProgressMonitor : public TProgressMonitor {
public:
  const char* ClassName() const override { return "TGUIProgressMonitor"; }
  void Setup(QProgressBar* bar, QLabel* message, QLabel* percent, QLabel* notify);
  void SetMax(int n) override;
  void Progress(int n) override;
  void Done(int n) override;
  void Reset() override;
  void Notify(const std::string& text) override;
  void Message(const std::string& text) override;
  void AppendMessage(const std::string& text);
  void SetBarPosition(int done);
  /// Milliseconds of the tick counter; tests give a fake one.
  std::function<double()> Clock = TConvertStatus::DefaultClock;

  QProgressBar* Bar = nullptr;
  QLabel* MessageLabel = nullptr;
  QLabel* NotifyLabel = nullptr;
  QLabel* PercentLabel = nullptr;
  int Total = -1;
  bool TotalUnknown = false;
};

/// Records between progress updates for a run of total records.
int StepFor(int total);

class TProgressConvertOutputer : public TConvertOutputer {
public:
  TProgressConvertOutputer() : Monitor(std::make_unique<TGUIProgressMonitor>()) {}
  const char* ClassName() const override { return "TProgressConvertOutputer"; }
  void Setup(QProgressBar* bar, QLabel* message, QPlainTextEdit* memo, QLabel* percent, QLabel* notify);
  void Reset() override;
  void Output(const std::string& text) override;
  void OnError(TConvertStatus& status) override;
  /// What an item left out without failing (fields, characters, value losses) is a line of the output
  /// and of the log file, as in a command-line run's log.
  void OnMessage(TConvertStatus& status) override;
  void OnStart(TConvertStatus& status) override;
  void OnEnd(TConvertStatus& status) override;
  void OnProgress(TConvertStatus& status) override;

  std::unique_ptr<TGUIProgressMonitor> Monitor;
  QPlainTextEdit* OutputMemo = nullptr;  ///< not owned
  /// Lets window events through between records, so Stop works while the run holds the main thread.
  std::function<void()> ProcessEvents;
};

class TProgressBatchOutputer : public TBatchOutputer {
public:
  TProgressBatchOutputer() : Monitor(std::make_unique<TGUIProgressMonitor>()) {}
  const char* ClassName() const override { return "TProgressBatchOutputer"; }
  void Setup(QProgressBar* bar, QLabel* message, const std::string& itemWord, QLabel* percent, QLabel* notify);
  void BeginItem(const std::string& name) override;
  void SetStatus(const std::string& word) override;
  void SetRecords(int n) override;
  void SetExtra(const std::string& text) override;
  void Clear() override;
  void SetTotal(int n) override;
  void Finish(int totalRows) override;
  void Message(const std::string& text) override;

  std::string ItemName, Extra;
  int DoneCount = 0, Records = 0, Total = 0;
  /// Items that failed; counted for the end of the run.
  int FailedCount = 0;
  std::unique_ptr<TGUIProgressMonitor> Monitor;

private:
  void Update();
};

class TGridBatchOutputer : public TBatchOutputer {
public:
  const char* ClassName() const override { return "TGridBatchOutputer"; }
  void BindGrid(QTableWidget* grid);
  void BeginItem(const std::string& name) override;
  void SetStatus(const std::string& word) override;
  void SetRecords(int n) override;
  void SetExtra(const std::string& text) override;
  void Clear() override;
  void SetTotal(int) override {}
  void Finish(int) override {}
  void Message(const std::string&) override {}

  std::string CurrentItem;
  int CurrentRow = 0;
  int SourceColumn = 1, StatusColumn = 4, RecordsColumn = 5, ExtraColumn = 2;
  QTableWidget* Grid = nullptr;  ///< not owned

private:
  void SetCell(int column, const std::string& text);
};

class TConvertSession;

class TConvertSessionExecuteController : public TDataConvertController {
public:
  TConvertSessionExecuteController();
  const char* ClassName() const override { return "TConvertSessionExecuteController"; }
  /// Binds the outputer to the page's controls (the part has no view).
  void CreateView() override;
  virtual bool Run();
  void SetSession(TConvertSession* session);
  void Stop();

  TConvertSession* Session = nullptr;  ///< not owned
  std::unique_ptr<TConvertSessionExecutor> Executor;
  std::unique_ptr<TProgressConvertOutputer> Outputer;
};

class TNItemConvertSessionExecuteController : public TConvertSessionExecuteController {
public:
  const char* ClassName() const override { return "TNItemConvertSessionExecuteController"; }
  void CreateView() override;
  TNItemConvertExecuteUIPackage* Package = nullptr;
  std::unique_ptr<TBatchOutputer> BatchOutputer;
};

}  // namespace lds
