// Progress display, GUI outputers and execute controllers of the convert page.
#include "ui/windows/UExecuteController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

#include "core/SysUtils.h"
#include "core/UApp.h"
#include "core/UConvertUtils.h"
#include "core/ui/UWindowWait.h"
#include "engine/UConvertSession.h"
#include "ui/shell/UConvertSessionObjectFactory.h"

namespace lds {
namespace {

// Shows a conversion run on the page while the run holds the main thread.
// TConvertSessionExecuteController owns the executor and the outputer it reports to; start,
// progress and end calls go through the outputer to a TGUIProgressMonitor, which draws a bar and
// labels. For runs of several items a batch outputer counts items on a second bar or writes into
// the rows of a grid. CreateView binds the controls, so it comes before Run, and SetSession comes
// before CreateView if the batch bar is to name its items by source type. Controls are borrowed,
// and null ones are skipped.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Both counts come in as doubles, so done * 100 cannot overflow an int. For 1 of 3 the result is
// "33 %". The caller must rule out a total of zero, as Progress and Done do by asking for Total >
// 0.
std::string PercentText(double done, double total) {
  return std::to_string(static_cast<long long>(RoundHalfAway(done * 100 / total))) + " %";
}

// repaint draws the label at once instead of waiting for the event loop, which gets no turn while
// the run is busy with records.
void SetLabel(QLabel* label, const std::string& text, bool hint) {
  if (!label) return;
  label->setText(Q(text));
  if (hint) label->setToolTip(Q(text));
  label->repaint();
}

// Between two records of a run the windows paint, and the convert page takes its keys and clicks
// (Stop, and Escape with the question it asks); the other windows take none meanwhile, so that
// nothing else asks the server in the middle of the run. A wait for the server is the window wait's.
class TRunInput : public QObject {
public:
  explicit TRunInput(QWidget* page) : Page(page) {}
  bool eventFilter(QObject* target, QEvent* event) override {
    if (!IsInputEvent(event->type())) return false;
    QWidget* top = TopWindowOf(target);
    // True swallows the event. An open modal dialog or popup keeps its input beside the page, so a
    // question asked there can be answered; a target with no top window gets none.
    return !(top &&
             (top == Page || top == QApplication::activeModalWidget() || top == QApplication::activePopupWidget()));
  }

private:
  QWidget* Page;
};

}  // namespace

// Sets the unit back to "records", so a caller that wants another word must set UnitWord
// afterwards, as TProgressBatchOutputer::Setup does.
void TGUIProgressMonitor::Setup(QProgressBar* bar, QLabel* message, QLabel* percent, QLabel* notify) {
  Bar = bar;
  MessageLabel = message;
  PercentLabel = percent;
  NotifyLabel = notify;
  if (NotifyLabel) NotifyLabel->setStyleSheet("color: blue;");
  UnitWord = "records";
  Reset();
}

void TGUIProgressMonitor::SetMax(int n) {
  // -1 stands for an unknown total. A maximum of 0 with Qt's default minimum of 0 makes a busy
  // bar, until SetBarPosition gives it a range.
  TotalUnknown = n == -1;
  if (Bar) Bar->setMaximum(TotalUnknown ? 0 : n);
  Total = n;
}

void TGUIProgressMonitor::SetBarPosition(int done) {
  if (!Bar) return;
  // With no known total the maximum stays one ahead of the count: 40 records give 40 of 41, so the
  // bar does not fill before Done.
  if (TotalUnknown) Bar->setMaximum(done + 1);
  // QProgressBar ignores a value outside its range, so a count above the maximum is held at the
  // maximum.
  Bar->setValue(std::clamp(done, 0, std::max(0, Bar->maximum())));
  Bar->repaint();
}

// Draws only when done is a multiple of Step: with a step of 3, records 3 and 6 redraw while 4 and
// 5 return at once. Zero passes with any step, which gives OnStart its first display.
void TGUIProgressMonitor::Progress(int done) {
  // A step of zero would make the modulo below divide by zero.
  if (Step == 0) Step = 1;
  if (done % Step != 0) return;
  SetBarPosition(done);
  std::string totalText;
  if (Total <= 0) {
    totalText = "> " + std::to_string(done);
  } else {
    SetLabel(PercentLabel, PercentText(done, Total), false);
    totalText = std::to_string(Total);
  }
  double elapsed = Clock() - StartTime;
  // An unknown total has no remaining time; the estimate would be negative.
  std::string remaining = "--:--:--";
  if (Total > 0) remaining = MillisecondsToTimeText(std::max(0.0, EstimateRemainingTime(done, Total, elapsed)));
  Message(std::to_string(done) + " " + UnitWord + " / " + totalText + " " + UnitWord +
          "    Elapsed: " + MillisecondsToTimeText(elapsed) + "    Remaining: " + remaining);
}

// Does not look at Step, so a final count that Progress would skip still shows: a run of 257
// records has a step of 3, and 257 is no multiple of 3.
void TGUIProgressMonitor::Done(int done) {
  SetBarPosition(done);
  // SetBarPosition has just left the maximum at done + 1; lowering it to done fills the bar.
  if (TotalUnknown && Bar) Bar->setMaximum(done);
  if (Total > 0) SetLabel(PercentLabel, PercentText(done, Total), false);
}

// Clears what is shown but leaves Total, Step and StartTime as they were.
void TGUIProgressMonitor::Reset() {
  if (Bar) {
    Bar->setValue(0);
    Bar->repaint();
  }
  SetLabel(MessageLabel, "", false);
  SetLabel(PercentLabel, "", false);
  SetLabel(NotifyLabel, "", false);
}

void TGUIProgressMonitor::Notify(const std::string& text) { SetLabel(NotifyLabel, text, true); }

void TGUIProgressMonitor::Message(const std::string& text) { SetLabel(MessageLabel, text, true); }

// Builds on the label's current text, so the order of calls matters: a later Progress replaces the
// whole line, appended parts included.
void TGUIProgressMonitor::AppendMessage(const std::string& text) {
  Message((MessageLabel ? MessageLabel->text().toStdString() : std::string()) + "    " + text);
}

// Middle totals get at most about a hundred redraws: 250 records give ceil(2.5) = 3, so some 83
// redraws. Below 100, and for the -1 of an unknown total, each record redraws. Above 10000 the
// step stays at 100, so 50000 records redraw 500 times.
int StepFor(int total) {
  if (total < 100) return 1;
  if (total > 10000) return 100;
  return static_cast<int>(std::ceil(total / 100.0));
}

void TProgressConvertOutputer::Setup(QProgressBar* bar, QLabel* message, QPlainTextEdit* memo, QLabel* percent,
                                     QLabel* notify) {
  Monitor->Setup(bar, message, percent, notify);
  OutputMemo = memo;
}

void TProgressConvertOutputer::Reset() {
  if (OutputMemo) OutputMemo->clear();
  Monitor->Reset();
}

void TProgressConvertOutputer::Output(const std::string& text) {
  if (OutputMemo) OutputMemo->appendPlainText(Q(text));
  TConvertOutputer::Output(text);
}

void TProgressConvertOutputer::OnError(TConvertStatus& status) { Output(status.ErrorText); }

void TProgressConvertOutputer::OnMessage(TConvertStatus& status) { Output(status.Message); }

void TProgressConvertOutputer::OnStart(TConvertStatus& status) {
  // The start time and the total must be set before Progress(0), which reads both for the first
  // message line.
  Monitor->StartTime = Monitor->Clock();
  Monitor->SetMax(status.TotalRows);
  Monitor->SetStep(StepFor(status.TotalRows));
  Monitor->Progress(0);
}

void TProgressConvertOutputer::OnProgress(TConvertStatus& status) {
  Monitor->Progress(status.RowsConverted);
  // Events are let in after the redraw, so a click on Stop can be handled inside this call while
  // Execute is still running.
  if (ProcessEvents) ProcessEvents();
}

void TProgressConvertOutputer::OnEnd(TConvertStatus& status) {
  // The total is taken again, so Done works with the TotalRows of the end and not with the one
  // given to OnStart.
  Monitor->SetMax(status.TotalRows);
  Monitor->Done(status.RowsConverted);
  std::string line = std::to_string(status.RowsConverted) + " records" +
                     ",    Elapsed: " + MillisecondsToTimeText(status.GetElapsed());
  if (!status.SourceDesc.empty() && !status.DestDesc.empty())
    line += ".    " + status.SourceDesc + ",    " + status.DestDesc;
  line += ".    ";
  if (status.ErrorCount > 0) line += std::to_string(status.ErrorCount) + " rows can not convert.";
  Monitor->Message(line);
  Output(line);
  // Stays empty for a run with neither an error nor a message; Notify is then not called and the
  // label keeps its text.
  std::string notice;
  if (!status.ErrorText.empty()) notice = "Error, please see log.    ";
  notice += status.Message;
  if (!notice.empty()) Monitor->Notify(notice);
}

void TProgressBatchOutputer::Setup(QProgressBar* bar, QLabel* message, const std::string& itemWord, QLabel* percent,
                                   QLabel* notify) {
  Monitor->Setup(bar, message, percent, notify);
  Monitor->UnitWord = itemWord;
  Monitor->SetStep(1);
}

// Starts the clock for the whole batch, since the elapsed and remaining times on the batch bar
// count from StartTime. Total and the step are kept.
void TProgressBatchOutputer::Clear() {
  Monitor->Reset();
  Monitor->StartTime = Monitor->Clock();
  ItemName.clear();
  Extra.clear();
  DoneCount = Records = FailedCount = 0;
}

void TProgressBatchOutputer::SetTotal(int n) {
  Monitor->SetMax(n);
  Total = n;
}

// Emptying Extra makes Update do nothing until SetExtra brings text for this item.
void TProgressBatchOutputer::BeginItem(const std::string& name) {
  ItemName = name;
  Extra.clear();
  Records = 0;
}

// Any word but "Failed" adds to DoneCount, "Partly" included. Each call counts one item, so it
// must come once per item.
void TProgressBatchOutputer::SetStatus(const std::string& word) {
  if (word != "Failed")
    ++DoneCount;
  else
    ++FailedCount;
  Update();
}

void TProgressBatchOutputer::SetRecords(int n) {
  Records = n;
  Update();
}

void TProgressBatchOutputer::SetExtra(const std::string& text) {
  Extra = text;
  Update();
}

void TProgressBatchOutputer::Update() {
  if (!ItemName.empty() && !Extra.empty()) Monitor->Progress(DoneCount);
}

void TProgressBatchOutputer::Finish(int totalRows) {
  // Every item was gone through, failed ones too: the bar ends full and the failures are counted.
  if (FailedCount > 0) {
    // Progress rewrites the message line, so it has to run before the AppendMessage calls. With 8
    // items done and 2 failed, the bar moves to 10 and the last part begins "2 of 10".
    Monitor->Progress(DoneCount + FailedCount);
    Monitor->Done(DoneCount + FailedCount);
  }
  Monitor->AppendMessage("Total Records: " + std::to_string(totalRows));
  if (FailedCount > 0)
    Monitor->AppendMessage(std::to_string(FailedCount) + " of " + std::to_string(DoneCount + FailedCount) + " " +
                           Monitor->UnitWord + " failed.");
}

void TProgressBatchOutputer::Message(const std::string& text) { Monitor->Notify(text); }

void TGridBatchOutputer::BindGrid(QTableWidget* grid) { Grid = grid; }

// Exact names are looked for first, over all rows: with "orders" in row 0 and "Orders" in row 1,
// the item "Orders" takes row 1. Only when no row matches exactly is case ignored. SetCell then
// writes to the row found until the next item begins.
void TGridBatchOutputer::BeginItem(const std::string& name) {
  CurrentItem = name;
  if (!Grid) return;
  auto cell = [&](int row) {
    auto* item = Grid->item(row, SourceColumn);
    return item ? item->text() : QString();
  };
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (cell(row) == Q(name)) {
      CurrentRow = row;
      return;
    }
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (cell(row).compare(Q(name), Qt::CaseInsensitive) == 0) {
      CurrentRow = row;
      return;
    }
}

void TGridBatchOutputer::SetCell(int column, const std::string& text) {
  if (!Grid || column < 0 || CurrentRow >= Grid->rowCount()) return;
  auto* item = Grid->item(CurrentRow, column);
  if (!item) {
    // A cell that was never filled has no item. setItem hands the new one to the grid, which
    // deletes it.
    item = new QTableWidgetItem;
    Grid->setItem(CurrentRow, column, item);
  }
  item->setText(Q(text));
  if (column == StatusColumn) {
    // Any word other than these three turns olive.
    const char* colour = text == "Failed" ? "red" : text == "Partly" ? "purple" : text == "Success" ? "green" : "olive";
    item->setForeground(QColor(colour));
  }
}

void TGridBatchOutputer::SetStatus(const std::string& word) { SetCell(StatusColumn, word); }

void TGridBatchOutputer::SetRecords(int n) { SetCell(RecordsColumn, std::to_string(n)); }

void TGridBatchOutputer::SetExtra(const std::string& text) {
  // A negative ExtraColumn means the grid has no column for this text.
  if (ExtraColumn >= 0) SetCell(ExtraColumn, text);
}

// Blanks the status and records cells only; text in the extra column stays. Cells without an item
// are passed over.
void TGridBatchOutputer::Clear() {
  if (!Grid) return;
  for (int row = 0; row < Grid->rowCount(); ++row)
    for (int column : {StatusColumn, RecordsColumn})
      if (auto* item = Grid->item(row, column)) item->setText(QString());
}

TConvertSessionExecuteController::TConvertSessionExecuteController()
    : Executor(std::make_unique<TConvertSessionExecutor>()), Outputer(std::make_unique<TProgressConvertOutputer>()) {
  // The executor borrows the outputer, which this controller owns, so replacing Outputer means
  // calling SetOutputer again.
  Executor->SetOutputer(Outputer.get());
  Outputer->ProcessEvents = [] {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  };
}

void TConvertSessionExecuteController::CreateView() {
  auto* package = CastPackage<TConvertExecuteUIPackage>(UIPackage, "TConvertExecuteUIPackage");
  auto& out = package->Output;
  Outputer->Setup(out.pbConvert, out.lblMessage, out.memOutput, out.lblPercent, out.lblNotify);
}

void TConvertSessionExecuteController::SetSession(TConvertSession* session) {
  Session = session;
  Executor->SetSession(session);
}

bool TConvertSessionExecuteController::Run() {
  // Read from the session at each run and ahead of the first Output, so a changed log file option
  // applies from the opening line on.
  Outputer->LogFile = Session ? Session->MiscOptions->LogFile : std::string();
  Outputer->Reset();
  Outputer->Output("Converting...");
  QLabel* label = Outputer->Monitor->MessageLabel;
  // Without a GUI application or a message label there is no page to show the run on, so it goes
  // straight to the executor.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !label) return Executor->Execute();
  QWidget* page = label->window();
  TRunInput input(page);
  QCoreApplication::instance()->installEventFilter(&input);
  // The page shows before the run asks the server anything.
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&input);
  // A wait for the server says so in the message line and takes the page's Stop; Escape and Close ask
  // the page's own question, whose Yes stops the run.
  QString before;
  // The callback uses before and label by reference; before is declared ahead of wait so that it
  // outlives it.
  TWindowWait wait(page, page->findChild<QWidget*>("btnStop"), [&](const std::string& text) {
    if (text.empty()) {
      Outputer->Monitor->Message(before.toStdString());
      return;
    }
    // An empty text marks the end of the wait, so the progress line saved here comes back then.
    before = label->text();
    Outputer->Monitor->Message(text);
  });
  // The flag is read each time the wait asks, so a stop that comes after this line counts too.
  wait.AlsoStoppedBy([this] { return Executor->Stopped; });
  wait.WindowGuardsItsClose();
  return Executor->Execute();
}

void TConvertSessionExecuteController::Stop() {
  // When this comes from an event let in between records, Execute is still on the stack; Run
  // returns only after the executor has ended.
  Executor->Stop();
  if (QCoreApplication::instance()) QCoreApplication::setApplicationName("LodestrandConvert Stop");
}

void TNItemConvertSessionExecuteController::CreateView() {
  Package = CastPackage<TNItemConvertExecuteUIPackage>(UIPackage, "TNItemConvertExecuteUIPackage");
  if (Package->UsesGrid) {
    auto grid = std::make_unique<TGridBatchOutputer>();
    // The column numbers are copied here, so the config must be filled before CreateView. Without
    // a config the outputer's own defaults stay.
    if (auto* config = Package->GridOutput.ColumnConfig) {
      grid->SourceColumn = config->SourceColumn;
      grid->StatusColumn = config->StatusColumn;
      grid->RecordsColumn = config->RecordsColumn;
      grid->ExtraColumn = config->ExtraColumn;
    }
    grid->BindGrid(Package->GridOutput.grdTables);
    BatchOutputer = std::move(grid);
  } else {
    auto progress = std::make_unique<TProgressBatchOutputer>();
    auto& p = Package->ProgressOutput;
    // Without a session there is no source type to name the items by, so the general word is used.
    std::string word = Session ? TConvertSessionObjectFactory::GetItemWord(Session->ConvertTypeOptions->SourceType)
                               : std::string("items");
    progress->Setup(p.pbBatch, p.lblBatchMessage, word, p.lblBatchPercent, p.lblBatchNotify);
    BatchOutputer = std::move(progress);
  }
  // The executor borrows the batch outputer, so it gets the pointer once BatchOutputer owns the
  // object. The base call then binds the outputer for records to its own controls.
  Executor->SetBatchOutputer(BatchOutputer.get());
  TConvertSessionExecuteController::CreateView();
}

}  // namespace lds
