// The query window.
#include "mongo/ui/UMongoQueryForm.h"

#include <QAction>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/UFileUtils.h"
#include "core/ULog.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UModalForm.h"
#include "core/ui/USlotGuard.h"
#include "core/ui/UWindowWait.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UShellQuery.h"
#include "mongo/ui/UMongoShellFetch.h"

namespace lds {
namespace {

// Runs shell text on the connection of ObjectFactory and shows the answer as text, in a window
// that can stand alone or be lent to a modal dialog. RunQuery starts the fetch: a command's reply
// is shown at once, while a find is read piece by piece in FetchPiece, called by a timer until
// EndFetch or ShowFailure stops it. The active timer is itself the "fetching" state. Reads go
// through WhileWaiting, which keeps the window answering, so StopFetch can arrive either during a
// read or between two pieces. The factory has to be set before a run, else the run ends with "not
// logged on".
const char* const kQueryFileFilter = "Mongo Query File (*.mq)|*.mq";

// A tool with its underlined letter ("&Load": Alt+L) and a focus the keys reach and the eye sees.
QAction* AddTool(QToolBar* bar, const char* name, const char* caption, const char* hint) {
  QAction* action = bar->addAction(QString::fromUtf8(caption));
  action->setObjectName(name);
  // The button's text keeps the '&' only when it is given as the icon text.
  action->setIconText(QString::fromUtf8(caption));
  action->setToolTip(QString::fromUtf8(hint));
  if (QWidget* button = bar->widgetForAction(action)) button->setFocusPolicy(Qt::StrongFocus);
  return action;
}

// Documents the collection view shows.
constexpr int kViewDocuments = 20;

// Undoes what WriteQueryFile adds and evens out files from other editors: a UTF-8 byte order mark
// goes, CR LF becomes LF, and one final newline is dropped. "a\r\nb\n" is read as "a\nb", and a
// saved text comes back as it was typed; a CR without LF stays.
std::string ReadQueryFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Exception("Can not open " + fileName + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  if (s.starts_with("\xEF\xBB\xBF")) s.erase(0, 3);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

// Replaced whole or not at all: a full disk leaves the previous query file as it was.
void WriteQueryFile(const std::string& fileName, const std::string& text) { WriteFileAtomic(fileName, text + "\n"); }

}  // namespace

TMongoQueryForm::TMongoQueryForm() : Fetch(std::make_unique<TMongoShellFetch>()), FetchTimer(new QTimer(this)) {
  setObjectName("TMongoQueryForm");
  setWindowTitle("Query");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Shown in the collection view only: what the window is, and that the export does not use it.
  lblNote = NewLabel(this, "lblNote", "");
  lblNote->setWordWrap(true);
  lblNote->setContentsMargins(6, 6, 6, 0);
  lblNote->hide();
  outer->addWidget(lblNote);
  auto* body = new QHBoxLayout;
  tbQuery = Named("tbQuery", new QToolBar(this));
  tbQuery->setOrientation(Qt::Vertical);
  tbLoad = AddTool(tbQuery, "tbLoad", "&Load", "Open Sql File");
  tbSave = AddTool(tbQuery, "tbSave", "&Save", "Save Sql");
  actClear = AddTool(tbQuery, "actClear", "&Clear", "Clear Text");
  actRun = AddTool(tbQuery, "actRun", "&Run", "Execute");
  actRun->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  // The shortcut works while the focus is in the widget that holds the action or in its children.
  // The toolbar does not contain the two edits, so the action is added to the form as well; two
  // query windows in one main window do not compete for F5.
  actRun->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(actRun);
  tbStop = AddTool(tbQuery, "tbStop", "S&top", "Stop Fetch");
  tbStop->setEnabled(false);
  btnWrap = AddTool(tbQuery, "btnWrap", "&Wrap", "Word Wrap");
  btnWrap->setCheckable(true);
  body->addWidget(tbQuery);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  edtQuery = Named("edtQuery", new QPlainTextEdit(splitter));
  QFont fixed("Courier New");
  fixed.setStyleHint(QFont::TypeWriter);
  edtQuery->setFont(fixed);
  edtQuery->setLineWrapMode(QPlainTextEdit::NoWrap);
  edtQuery->installEventFilter(this);
  memJson = Named("memJson", new QPlainTextEdit(splitter));
  memJson->setReadOnly(true);
  memJson->setLineWrapMode(QPlainTextEdit::NoWrap);
  memJson->setTabStopDistance(memJson->fontMetrics().horizontalAdvance(' ') * 4);  // the JSON is indented by tabs
  memJson->installEventFilter(this);
  splitter->addWidget(edtQuery);
  splitter->addWidget(memJson);
  splitter->setSizes({150, 400});
  // When the window grows, the extra height goes to the result at index 1.
  splitter->setStretchFactor(1, 1);
  body->addWidget(splitter, 1);
  outer->addLayout(body, 1);
  sbStatus = Named("sbStatus", new QStatusBar(this));
  sbStatus->setSizeGripEnabled(false);
  outer->addWidget(sbStatus);

  connect(actRun, &QAction::triggered, this, [this] { GuardSlot([this] { RunQuery(); }); });
  connect(actClear, &QAction::triggered, this, [this] { edtQuery->clear(); });
  connect(tbLoad, &QAction::triggered, this, [this] { GuardSlot([this] { LoadQueryFile(); }); });
  connect(tbSave, &QAction::triggered, this, [this] { GuardSlot([this] { SaveQueryFile(); }); });
  connect(tbStop, &QAction::triggered, this, [this] { GuardSlot([this] { StopFetch(); }); });
  connect(btnWrap, &QAction::toggled, this,
          [this](bool on) { edtQuery->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); });
  // With interval 0 the timer fires whenever the event loop has no other events left, so each
  // piece has to be short for the window to answer.
  FetchTimer->setInterval(0);
  connect(FetchTimer, &QTimer::timeout, this, [this] { GuardSlot([this] { FetchPiece(); }); });
}

// Defined here because the header only declares TMongoShellFetch, and unique_ptr needs the whole
// type to delete it.
TMongoQueryForm::~TMongoQueryForm() = default;

void TMongoQueryForm::SetQueryText(const std::string& text) { edtQuery->setPlainText(QString::fromStdString(text)); }
std::string TMongoQueryForm::GetQueryText() const { return edtQuery->toPlainText().toStdString(); }
bool TMongoQueryForm::IsFetching() const { return FetchTimer->isActive(); }
std::string TMongoQueryForm::StatusText() const { return sbStatus->currentMessage().toStdString(); }

void TMongoQueryForm::RunQuery() {
  // Start would end the older fetch by itself, but the text check below can throw before Start is
  // reached; a timer left running would then go on adding the old query's documents.
  if (IsFetching()) {
    FetchTimer->stop();
    Fetch->Stop();
  }
  Elapsed = 0;
  Clock.start();
  sbStatus->clearMessage();
  std::string text = GetQueryText();
  TLog::GetGlobalLogger()->Debug(text);
  memJson->clear();
  memJson->setLineWrapMode(QPlainTextEdit::NoWrap);  // documents keep their lines; a message wraps
  ResultBytes = 0;
  try {
    CheckShellText(text);  // a query not understood is said as such, whatever the connection's state
    TMongoConnection* connection = ObjectFactory ? ObjectFactory->GetConnection() : nullptr;
    if (!connection) throw EMongoNotConnected("not logged on");
    WhileWaiting([&] {
      // ReadFromSource may call this a second time after logging on again; Start resets its own
      // state first, so the second call begins from the first document.
      ReadFromSource(*connection, "run the query again",
                     [&](TMongoLink& wire) { Fetch->Start(wire, text, FetchBatchSize); });
    });
  } catch (const EWaitStopped&) {
    Fetch->Stop();
    Elapsed = static_cast<double>(Clock.elapsed());
    memJson->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // WhileWaiting filled StoppedWait before it let the exception through; the wait itself is gone
    // by now.
    memJson->setPlainText(QString::fromStdString("The query was stopped while it waited for " + StoppedWait + "."));
    sbStatus->showMessage("Stopped. ");
    return;
  } catch (const std::exception& e) {
    ShowFailure(e);
    return;
  }
  if (!Fetch->IsFind) {
    // A command's reply is its result: shown as it came, never as "Empty".
    Elapsed = static_cast<double>(Clock.elapsed());
    memJson->setPlainText(QString::fromStdString(Fetch->Reply));
    sbStatus->showMessage(QString("Executed in %1 seconds. ").arg(QLocale().toString(Elapsed / 1000.0, 'f', 3)));
    return;
  }
  // WhileWaiting has just disabled Stop, as the timer was not active yet, so it is enabled again
  // for the fill.
  tbStop->setEnabled(true);
  FetchTimer->start();
}

// Reads in steps of 20 documents until 10 ms or 200 documents are used up, then shows them as one
// block. The last step can bring documents and still return false, so they are shown before `more`
// is looked at: 45 documents come as 20, 20 and 5, and only then does EndFetch run. The time is
// checked between steps, so a single step may take longer.
void TMongoQueryForm::FetchPiece() {
  QElapsedTimer piece;
  piece.start();
  std::vector<std::string> docs;
  bool more = true;
  try {
    // Documents until the slice of time is used, so the window answers between two pieces.
    WhileWaiting([&] {
      while (more && piece.elapsed() < PieceMilliseconds && docs.size() < PieceDocuments) more = Fetch->Fetch(20, docs);
    });
  } catch (const EWaitStopped&) {
    // What arrived stays; the server's cursor is killed.
    Fetch->Stop();
    more = false;
    // EndFetch below puts this in the status. StopShellFetches sets the same field when the
    // connection is opened again.
    Fetch->StopReason = "Stopped. ";
  } catch (const std::exception& e) {
    // The timer goes first, or the next tick would call this again; the message then replaces the
    // documents shown so far.
    FetchTimer->stop();
    tbStop->setEnabled(false);
    ShowFailure(e);
    return;
  }
  if (!docs.empty()) {
    QString text;
    for (const auto& doc : docs) {
      if (!text.isEmpty()) text += '\n';
      text += QString::fromStdString(doc);
      // One more byte for the line break between documents.
      ResultBytes += doc.size() + 1;
    }
    // Only the first piece moves the cursor to the start; later ones leave it where the reader has
    // put it.
    bool first = memJson->document()->isEmpty();
    memJson->appendPlainText(text);
    if (first) memJson->moveCursor(QTextCursor::Start);
    sbStatus->showMessage(QString("Fetching... %1 records").arg(Fetch->Count));
  }
  if (!more) {
    EndFetch(Fetch->StopReason);
  } else if (ResultBytes >= MaxResultBytes) {
    // Checked after a whole piece, so the text can pass the limit by that piece. A find that ended
    // in the same piece took the branch above and is not reported as cut.
    Fetch->Stop();
    EndFetch("Stopped at the result limit of " + std::to_string(MaxResultBytes / (1024 * 1024)) +
             " MiB; narrow the query or add .limit(). ");
  }
}

void TMongoQueryForm::WhileWaiting(const std::function<void()>& read) {
  // The reply may be long in coming: the window says what it waits for, and Stop or Escape end the wait.
  static const std::string running = "running the query";  // the activity keeps the text, not a copy
  TWaitActivity activity(running);
  TWindowWait wait(window(), tbQuery->widgetForAction(tbStop), [this](const std::string& text) {
    if (text.empty())
      sbStatus->clearMessage();
    else
      sbStatus->showMessage(QString::fromStdString(text));
  });
  Wait = &wait;
  struct TForget {
    // Refers to the form's member. Locals are destroyed in reverse order, so the member is null
    // before `wait` is gone, and StopFetch cannot reach a dead object.
    TWindowWait*& Wait;
    ~TForget() { Wait = nullptr; }
  } forget{Wait};
  tbStop->setEnabled(true);
  // However the read ends (a failure too), Stop is left for a fill still under way only.
  struct TStopBack {
    TMongoQueryForm* Form;
    // After the wait in RunQuery the timer is not running and Stop is disabled; after one in
    // FetchPiece it still runs and Stop stays enabled.
    ~TStopBack() { Form->tbStop->setEnabled(Form->IsFetching()); }
  } stopBack{this};
  try {
    read();
  } catch (const EWaitStopped&) {
    // Copied while `wait` still exists, for the message in RunQuery.
    StoppedWait = wait.Awaited();
    throw;
  }
}

// During a read this only asks the wait to stop: the read then ends with EWaitStopped, and
// RunQuery or FetchPiece cleans up. Ending the fetch here would destroy the cursor while it is
// being read. With nothing under way the call does nothing, which ShowModal relies on.
void TMongoQueryForm::StopFetch() {
  if (Wait) {
    Wait->Stop();
    return;
  }
  if (!IsFetching()) return;
  Fetch->Stop();
  EndFetch("Stopped. ");
}

void TMongoQueryForm::EndFetch(const std::string& note) {
  FetchTimer->stop();
  tbStop->setEnabled(false);
  Elapsed = static_cast<double>(Clock.elapsed());
  // Count outlives Fetch->Stop, so a stopped fill reports what arrived. Up to 20 documents read as
  // "First 12 records", more as "45 records".
  int count = Fetch->Count;
  if (count == 0) memJson->setPlainText("Empty");
  memJson->moveCursor(QTextCursor::Start);
  std::string status = ShownCountText(count, count <= kViewDocuments, "records") + " in " +
                       QLocale().toString(Elapsed / 1000.0, 'f', 3).toStdString() + " seconds. " + note;
  sbStatus->showMessage(QString::fromStdString(status));
}

void TMongoQueryForm::ShowFailure(const std::exception& e) {
  std::string message = e.what();
  if (message.find("Unknown BSON element") != std::string::npos)
    message = "Executed";
  else
    message = ReadFailureText(ObjectFactory ? ObjectFactory->GetConnection() : nullptr, e);
  // A message is read whole, what to do at its end too.
  memJson->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memJson->setPlainText(QString::fromStdString(message));
  // Otherwise "Fetching... 40 records" would stay below the failure.
  sbStatus->clearMessage();
}

void TMongoQueryForm::ShowModalQuery(const std::string& text, QWidget* over) { ShowModal(text, over, "Query"); }

void TMongoQueryForm::ShowModalView(const std::string& collection, QWidget* over) {
  // A view: there is no query to type, so nothing here can look like a filter of the export.
  for (QAction* tool : {tbLoad, tbSave, actClear, actRun, btnWrap}) tool->setVisible(false);
  // eventFilter asks this flag, so F5 and F8 in the result box do nothing in a view. ShowModal
  // calls RunQuery directly and is not affected.
  actRun->setEnabled(false);
  edtQuery->hide();
  lblNote->setText(QString::fromStdString("The first " + std::to_string(kViewDocuments) +
                                          " documents of collection \"" + collection +
                                          "\", to look at. The export does not use this view: it writes every "
                                          "document of the collection."));
  lblNote->show();
  ShowModal(CollectionFindText(collection, kViewDocuments), over,
            "First documents of \"" + collection + "\" - a view, not used by the export");
}

void TMongoQueryForm::ShowModal(const std::string& text, QWidget* over, const std::string& title) {
  QDialog dialog(over ? over->window() : nullptr);
  dialog.setObjectName("MongoQueryDlg");
  dialog.setWindowTitle(QString::fromStdString(title));
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  // Makes the dialog the form's parent for as long as it is open.
  layout->addWidget(this);
  dialog.resize(800, 560);
  SetQueryText(text);
  // Runs before the dialog is executed, so the first reply or failure is already in place; the
  // remaining pieces arrive in the dialog's own event loop.
  RunQuery();
  ExecModal(dialog);
  // Closing the dialog ends an unfinished fill, so neither the timer nor the server's cursor
  // outlives it.
  StopFetch();
  layout->removeWidget(this);
  // The dialog is a local and deletes its children when it goes; the form has to leave it first,
  // because the caller deletes the form.
  setParent(nullptr);
}

// Takes F5 and F8 before either edit sees them. Only the key is compared, so Ctrl+F5, which is not
// among the action's shortcuts, runs the query as well.
bool TMongoQueryForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && actRun->isEnabled()) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_F5 || key == Qt::Key_F8) {
      GuardSlot([this] { RunQuery(); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMongoQueryForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  edtQuery->setFocus();
}

void TMongoQueryForm::LoadQueryFile() {
  std::string fileName = DialogService().OpenFileName(this, kQueryFileFilter, "");
  if (fileName.empty()) return;
  try {
    // The file is read completely before the editor is touched, so a failed read keeps the old
    // text. The query is loaded, not run.
    SetQueryText(ReadQueryFile(fileName));
  } catch (const std::exception& e) {
    DialogService().ShowError(this, e.what());
  }
}

void TMongoQueryForm::SaveQueryFile() {
  if (edtQuery->toPlainText().isEmpty()) return;
  std::string fileName = DialogService().SaveFileName(this, kQueryFileFilter, "");
  if (fileName.empty()) return;
  // "report" becomes "report.mq", while "report.txt" keeps its own ending.
  if (std::filesystem::path(fileName).extension().empty()) fileName += ".mq";
  try {
    WriteQueryFile(fileName, GetQueryText());
  } catch (const std::exception& e) {
    DialogService().ShowError(this, e.what());
    return;
  }
  DialogService().ShowMessage(this, "Mongo Query File \"" + fileName + "\" Saved");
}

void RegisterMongoQueryFormClasses() { TRttiUtil::RegisterClassType<TMongoQueryForm>(MongoQueryFormClassName); }

IMongoQueryForm* NewMongoQueryForm() {
  return TRttiUtil::CreateObjectAs<IMongoQueryForm>(MongoQueryFormClassName).release();
}

void ShowModalQueryWindow(const std::string& queryText, QWidget* over) {
  std::unique_ptr<IMongoQueryForm> form(NewMongoQueryForm());
  form->SetObjectFactory(SourceMongoObjectFactory);
  form->ShowModalQuery(queryText, over);
  // The unique_ptr frees the form if the modal run throws. On the normal way it gives the form up
  // first, so the window is deleted once, as a QWidget.
  delete form.release()->Widget();
}

void ShowCollectionView(const std::string& collection, QWidget* over) {
  std::unique_ptr<IMongoQueryForm> form(NewMongoQueryForm());
  // With a null factory the window still opens and shows "not logged on" as its result.
  form->SetObjectFactory(SourceMongoObjectFactory);
  form->ShowModalView(collection, over);
  delete form.release()->Widget();
}

}  // namespace lds
