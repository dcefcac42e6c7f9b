// MongoDB source pages: the forms, their packages, views and controllers.
#include "mongo/ui/UMongoSourcePages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <vector>

#include "core/ui/UDialogService.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "core/ui/UWindowWait.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UShellQuery.h"
#include "mongo/UMongoReader.h"
#include "mongo/ui/UMongoShellFetch.h"

namespace lds {
namespace {

// Two texts alike but for their line breaks (CR LF, CR or LF).
bool SameLines(const std::string& a, const std::string& b) {
  auto lines = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  return lines(a) == lines(b);
}

constexpr int kSampleCount = 10;
constexpr int kIncludeColumn = 0;
constexpr int kNameColumn = 1;

QCheckBox* AddHiddenMongoIDBox(QWidget* parent) {
  auto* box = NewCheck(parent, "chkIncludeMongoID", "Include MongoID(_id)");
  box->setVisible(false);
  return box;
}

// The preview's indented JSON with each element of a non-empty array on a line of its own and the
// closing bracket on its own line, as an object's members are: the indented form keeps an array's
// elements on one line that ends with the bracket. Quoted texts and /regular expressions/ are
// stepped over whole.
std::string ArrayElementsOnLines(const std::string& text) {
  const std::string lineBreak = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::vector<char> open;  // '{' or '[' of each enclosing container
  auto newLine = [&](size_t level) {
    out += lineBreak;
    out.append(level, '\t');
  };
  char closing = 0;  // the quote or slash that ends the literal being stepped over
  bool escaped = false;
  for (char c : text) {
    if (closing) {
      out += c;
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == closing)
        closing = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '/':
        closing = c;
        out += c;
        break;
      case '{':
      case '[':
        open.push_back(c);
        out += c;
        break;
      case '}':
        if (!open.empty()) open.pop_back();
        out += c;
        break;
      case ']':
        if (!open.empty()) open.pop_back();
        if (!out.empty() && out.back() != '[') newLine(open.size());
        out += c;
        break;
      case ',':
        out += c;
        if (!open.empty() && open.back() == '[') newLine(open.size());
        break;
      default: out += c;
    }
  }
  return out;
}

QPlainTextEdit* AddJsonMemo(QWidget* parent, const char* name) {
  auto* memo = Named(name, new QPlainTextEdit(parent));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);                             // both scroll bars
  memo->setTabStopDistance(memo->fontMetrics().horizontalAdvance(' ') * 4);  // the JSON is indented by tabs
  return memo;
}

TMongoConnection* SourceConnectionOrNull() {
  return SourceMongoObjectFactory ? SourceMongoObjectFactory->GetConnection() : nullptr;
}

std::string RowsCaption(int count) { return ShownCountText(count, count == kSampleCount, "Records"); }

QWidget* PageOf(QWidget* control) { return control ? control->window() : nullptr; }

// Runs the page's reads with the page alive while they wait: the label says what is awaited, and the
// page's Stop (or Escape) ends the wait with EWaitStopped. The label is given back as it was.
void WhilePageWaits(QLabel* say, QPushButton* stop, const std::string& activity, const std::function<void()>& read) {
  TWaitActivity doing(activity);
  QString before;
  TWindowWait wait(PageOf(say), stop, [&](const std::string& text) {
    if (!say) return;
    if (text.empty()) {
      say->setText(before);
      return;
    }
    before = say->text();
    say->setText(QString::fromStdString(text));
  });
  read();
}

// "Stopped while waiting for a reply from host:port."
std::string StoppedText(const EWaitStopped& e) { return TWindowWait::StoppedText(e.what()); }

// Reads at most ten documents of the text into the memo and the count into the label. A failure
// is said on the page, which stays usable: choosing again or pressing the button again retries.
// A wait the person stopped is said in the label and raised.
bool ShowShellSample(QWidget* page, const std::string& text, QPlainTextEdit* memo, QLabel* rows, const char* retry) {
  std::vector<std::string> lines;
  int count = 0;
  try {
    ReadFromSource(SourceConnection(), retry,
                   [&](TMongoLink& wire) { count = ReadShellSample(wire, text, kSampleCount, lines); });
  } catch (const EWaitStopped& e) {
    memo->clear();
    rows->setText(QString::fromStdString(StoppedText(e)));
    throw;
  } catch (const std::exception& e) {
    memo->clear();
    rows->clear();
    DialogService().ShowError(page, ReadFailureText(SourceConnectionOrNull(), e));
    return false;
  }
  QStringList texts;
  for (const auto& line : lines) texts << QString::fromStdString(ArrayElementsOnLines(line));
  memo->setPlainText(texts.join('\n'));
  memo->moveCursor(QTextCursor::Start);
  rows->setText(QString::fromStdString(RowsCaption(count)));
  return true;
}

// The collections of the current database; a failure is said, with what to do, and gives none.
// A server that was restarted closed the connection the window kept: the list logs on again once.
TStringList CurrentCollections(QWidget* page, const char* retry) {
  TStringList names;
  TMongoConnection* connection = SourceConnectionOrNull();
  if (!SourceMongoObjectFactory || !connection || !connection->Wire()) return names;
  auto read = [&] {
    SourceWire(*connection);
    if (auto list = SourceMongoObjectFactory->GetDictionary()->GetCollectionNames()) names.Assign(*list);
  };
  try {
    try {
      read();
    } catch (const std::exception&) {
      if (!connection->Wire() || connection->Wire()->LostReason().empty()) throw;
      read();
    }
  } catch (const EWaitStopped&) {
    throw;
  } catch (const std::exception& e) {
    if (!IsConnectionFailure(e)) {
      DialogService().ShowError(page, e.what());
      return names;
    }
    DialogService().ShowError(
        page, "The collections of MongoDB server " + connection->Host + ":" + std::to_string(connection->Port) +
                  " could not be read: " + ReasonWithoutServer(*connection, e) + ". Once the server answers, " + retry +
                  ": the program logs on again and lists them.");
  }
  return names;
}

// A Stop beside the page's rows label, shown only while a read waits.
QPushButton* AddStopReadButton(QWidget* parent) {
  auto* stop = NewButton(parent, "btnStopRead", "Stop");
  stop->setVisible(false);
  return stop;
}

}  // namespace

// ---- page forms

TOpenMongoCollectionDlg::TOpenMongoCollectionDlg() {
  setObjectName("OpenMongoCollectionDlg");
  auto* row = new QHBoxLayout;
  auto* label = NewLabel(this, "lblSourceCollection", "Collection");
  // A drop-down list: no free typing.
  auto* box = Named("cbbSourceCollection", new TDropDownComboBox(this));
  label->setBuddy(box);
  row->addWidget(label);
  row->addWidget(box, 1);
  WorkArea->addLayout(row);
  WorkArea->addWidget(AddHiddenMongoIDBox(this));
  auto* rows = new QHBoxLayout;
  rows->addWidget(NewLabel(this, "lblRows", ""), 1);
  rows->addWidget(AddStopReadButton(this));
  WorkArea->addLayout(rows);
  WorkArea->addWidget(AddJsonMemo(this, "memJson"), 1);
}

TOpenMongoQueryDlg::TOpenMongoQueryDlg() {
  setObjectName("OpenMongoQueryDlg");
  auto* top = new QHBoxLayout;
  auto* label = NewLabel(this, "lblQuery", "Query");
  top->addWidget(label);
  top->addStretch(1);
  top->addWidget(AddHiddenMongoIDBox(this));
  WorkArea->addLayout(top);
  auto* editor = Named("edtQuery", new QPlainTextEdit(this));
  editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  editor->setTabChangesFocus(true);
  label->setBuddy(editor);
  WorkArea->addWidget(editor, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(NewButton(this, "btnShowData", "&Run Query"));
  row->addWidget(NewLabel(this, "lblRows", ""), 1);
  row->addWidget(AddStopReadButton(this));
  WorkArea->addLayout(row);
  WorkArea->addWidget(AddJsonMemo(this, "memData"), 2);
}

TSourceMongoCollectionListDlg::TSourceMongoCollectionListDlg() {
  setObjectName("SourceMongoCollectionListDlg");
  auto* grid = Named("grdCollectionList", new QTableWidget(0, 2, this));
  grid->setHorizontalHeaderLabels({"Include", "Collection"});
  grid->setShowGrid(true);
  grid->setSortingEnabled(true);
  grid->setColumnWidth(kIncludeColumn, 60);
  grid->setColumnWidth(kNameColumn, 240);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->horizontalHeader()->setStretchLastSection(true);
  WorkArea->addWidget(grid, 1);
  QHBoxLayout* row = NewSelectButtonsRow(this);
  row->addWidget(AddHiddenMongoIDBox(this));
  WorkArea->addLayout(row);
}

// ---- UI packages

void TMongoCollectionSourceUIPackage::Bind(QWidget* form) {
  lblSourceCollection = FindControl<QLabel>(form, "lblSourceCollection");
  lblRows = FindControl<QLabel>(form, "lblRows");
  cbbSourceCollection = FindControl<QComboBox>(form, "cbbSourceCollection");
  chkIncludeMongoID = FindControl<QCheckBox>(form, "chkIncludeMongoID");
  memJson = FindControl<QPlainTextEdit>(form, "memJson");
  btnStopRead = FindOptionalControl<QPushButton>(form, "btnStopRead");
}

void TMongoQuerySourceUIPackage::Bind(QWidget* form) {
  edtQuery = FindControl<QPlainTextEdit>(form, "edtQuery");
  lblRows = FindControl<QLabel>(form, "lblRows");
  chkIncludeMongoID = FindControl<QCheckBox>(form, "chkIncludeMongoID");
  btnShowData = FindControl<QPushButton>(form, "btnShowData");
  memData = FindControl<QPlainTextEdit>(form, "memData");
  btnStopRead = FindOptionalControl<QPushButton>(form, "btnStopRead");
}

void TSourceItemsUIPackage::Bind(QWidget* form) {
  Grid = FindOptionalControl<QTableWidget>(form, "grdTableList");
  if (!Grid) Grid = FindOptionalControl<QTableWidget>(form, "grdCollectionList");
  btnSelectAll = FindControl<QPushButton>(form, "btnSelectAll");
  btnSelectNone = FindControl<QPushButton>(form, "btnSelectNone");
}

// ---- collection view

TMongoCollectionSourceView::TMongoCollectionSourceView(TMongoCollectionSourceUIPackage& package)
    : CollectionLabel(package.lblSourceCollection),
      CollectionBox(package.cbbSourceCollection),
      IncludeMongoIDBox(package.chkIncludeMongoID),
      RowsLabel(package.lblRows),
      JsonMemo(package.memJson),
      StopButton(package.btnStopRead) {
  // Only a choice of the user's shows a sample; filling the list from code does not. Keys stepping
  // through the list (typed letters, arrows) read the collection the person stops at, not each passed.
  Settle = Named("tmrSettle", new QTimer(CollectionBox));
  Settle->setSingleShot(true);
  Settle->setInterval(QApplication::keyboardInputInterval());
  QObject::connect(Settle, &QTimer::timeout, CollectionBox,
                   [this] { GuardSlot([this] { CollectionChanged(CollectionBox); }); });
  QObject::connect(CollectionBox, &QComboBox::currentIndexChanged, CollectionBox, [this](int) {
    GuardSlot([this] {
      auto* box = dynamic_cast<TDropDownComboBox*>(CollectionBox);
      if (box && box->Stepping()) {
        // What the page showed is another collection's.
        JsonMemo->clear();
        RowsLabel->clear();
        Settle->start();
        return;
      }
      Settle->stop();
      CollectionChanged(CollectionBox);
    });
  });
  RegisterEvent(CollectionBox, "OnChange");
  // An empty list (the server did not answer when the page opened) is read again when it is opened.
  if (auto* box = dynamic_cast<TDropDownComboBox*>(CollectionBox))
    box->OnDropDown = [this] {
      if (CollectionBox->count() == 0) FillCollections();
    };
  FillCollections();
}

bool TMongoCollectionSourceView::Validate() {
  // The list the page could not read when it opened is read now (the wizard has logged on again).
  if (CollectionBox->count() == 0) FillCollections();
  // The collection the keys stopped at is read before the page is left.
  if (Settle->isActive()) {
    Settle->stop();
    CollectionChanged(CollectionBox);
  }
  if (GetCollection().empty()) {
    DialogService().ShowMessage(PageOf(CollectionBox), "Choose or type a collection name.");
    CollectionBox->setFocus();
    return false;
  }
  if (Unreadable.empty() && !Unread) return true;
  // Read again, saying the problem again: the data may have been mended since.
  CollectionChanged(CollectionBox);
  if (Unreadable.empty() && !Unread) return true;
  CollectionBox->setFocus();
  return false;
}

void TMongoCollectionSourceView::FillCollections() {
  TStringList names;
  try {
    WhilePageWaits(RowsLabel, StopButton, "reading the list of collections", [&] {
      names = CurrentCollections(PageOf(CollectionBox), "open the Collection list or press Next");
    });
  } catch (const EWaitStopped& e) {
    RowsLabel->setText(QString::fromStdString(StoppedText(e)));  // the list is read again when it is opened
  }
  QSignalBlocker quiet(CollectionBox);
  CollectionBox->clear();
  for (const auto& name : names) CollectionBox->addItem(QString::fromStdString(name));
  CollectionBox->setCurrentIndex(-1);
}

void TMongoCollectionSourceView::CollectionChanged(QObject* sender) {
  Unreadable.clear();
  Unread = false;
  const std::string collection = GetCollection();
  try {
    WhilePageWaits(RowsLabel, StopButton, "reading the sample of collection \"" + collection + "\"", [&] {
      bool shown = ShowSample();
      try {
        if (TMongoConnection* connection = SourceConnectionOrNull())
          ReadFromSource(*connection, "choose the collection again", [&](TMongoLink&) { DoChange(sender); });
        else
          DoChange(sender);
      } catch (const EUnreadableDocument& e) {
        // The data's fault, not the program's: said on the page, once (the sample's read may have said it).
        Unreadable = e.what();
        if (shown) DialogService().ShowError(PageOf(CollectionBox), Unreadable);
      } catch (const ESourceConnectionLost& e) {
        // Said once too; the page stays usable and choosing again logs on again.
        if (shown) DialogService().ShowError(PageOf(CollectionBox), e.what());
      }
    });
  } catch (const EWaitStopped& e) {
    // The later pages are not made from a read that was stopped: Next reads the collection again.
    Unread = true;
    JsonMemo->clear();
    RowsLabel->setText(QString::fromStdString(StoppedText(e)));
  }
}

bool TMongoCollectionSourceView::ShowSample() {
  if (GetCollection().empty()) return true;
  return ShowShellSample(PageOf(CollectionBox), CollectionFindText(GetCollection(), kSampleCount), JsonMemo, RowsLabel,
                         "choose the collection again");
}

std::string TMongoCollectionSourceView::GetCollection() const { return CollectionBox->currentText().toStdString(); }

void TMongoCollectionSourceView::SetCollection(const std::string& name) {
  int index = CollectionBox->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  QSignalBlocker quiet(CollectionBox);
  CollectionBox->setCurrentIndex(index);
  if (index < 0)
    DialogService().ShowMessage(PageOf(CollectionBox), "The source collection \"" + name + "\" does not exist.");
}

bool TMongoCollectionSourceView::GetIncludeMongoID() const { return IncludeMongoIDBox->isChecked(); }
void TMongoCollectionSourceView::SetIncludeMongoID(bool value) { IncludeMongoIDBox->setChecked(value); }

// ---- query view

TMongoQuerySourceView::TMongoQuerySourceView(TMongoQuerySourceUIPackage& package)
    : QueryEdit(package.edtQuery),
      ShowDataButton(package.btnShowData),
      RowsLabel(package.lblRows),
      DataMemo(package.memData),
      StopButton(package.btnStopRead) {
  QObject::connect(ShowDataButton, &QPushButton::clicked, ShowDataButton,
                   [this] { GuardSlot([this] { RunQuery(ShowDataButton); }); });
}

bool TMongoQuerySourceView::Validate() {
  // An opened session's query that ran as it was opened, not edited since, is the session's as it ran:
  // saved, or gone on with, without a run here.
  if (SessionQuery && SessionQueryRan && SameLines(GetQuery(), *SessionQuery)) return QueryUnderstood();
  if (DataMemo->toPlainText().isEmpty()) {
    DialogService().ShowMessage(PageOf(QueryEdit), "Run the query first.");
    ShowDataButton->setFocus();
    return false;
  }
  // The text may have changed since it ran: what is not understood is not saved (a text that is no find
  // is, as the server answered it; the run says it runs only finds).
  if (!QueryUnderstood()) return false;
  // The later pages follow the query shown: a text edited since its run is run now, and the page stays
  // when that run fails or is stopped.
  if (RanQuery && SameLines(GetQuery(), *RanQuery)) return true;
  RunQuery(ShowDataButton);
  return RanQuery && SameLines(GetQuery(), *RanQuery);
}

bool TMongoQuerySourceView::QueryUnderstood() {
  try {
    CheckShellText(GetQuery());
  } catch (const std::exception& e) {
    DialogService().ShowError(PageOf(QueryEdit), e.what());
    QueryEdit->setFocus();
    return false;
  }
  return true;
}

void TMongoQuerySourceView::RunQuery(QObject* sender) {
  if (Trim(GetQuery()).empty()) {
    DialogService().ShowMessage(PageOf(QueryEdit), "Type a query.");
    QueryEdit->setFocus();
    return;
  }
  // Said before the server is asked, so a connection gone does not hide it.
  if (!QueryUnderstood()) {
    DataMemo->clear();
    RowsLabel->clear();
    RanQuery.reset();
    return;
  }
  const std::string query = GetQuery();
  // Until this run has made the later pages, they are not the query's (nor the opened session's).
  RanQuery.reset();
  SessionQuery.reset();
  try {
    WhilePageWaits(RowsLabel, StopButton, "running the query", [&] {
      if (!ShowShellSample(PageOf(QueryEdit), query, DataMemo, RowsLabel, "press Run Query again")) return;
      RanQuery = query;
      DoChange(sender);
    });
  } catch (const EWaitStopped& e) {
    DataMemo->clear();
    RowsLabel->setText(QString::fromStdString(StoppedText(e)));
  }
}

std::string TMongoQuerySourceView::GetQuery() const { return QueryEdit->toPlainText().toStdString(); }
void TMongoQuerySourceView::SetQuery(const std::string& text) { QueryEdit->setPlainText(QString::fromStdString(text)); }

// ---- item list view

TSourceItemsView::TSourceItemsView(TSourceItemsUIPackage& package)
    : Grid(package.Grid), SelectAllButton(package.btnSelectAll), SelectNoneButton(package.btnSelectNone) {
  if (!Grid) throw Exception("Can not find 'grdCollectionList'");
  QObject::connect(SelectAllButton, &QPushButton::clicked, SelectAllButton,
                   [this] { GuardSlot([this] { SelectAll(); }); });
  QObject::connect(SelectNoneButton, &QPushButton::clicked, SelectNoneButton,
                   [this] { GuardSlot([this] { SelectNone(); }); });
}

bool TSourceItemsView::Validate() {
  // The list the page could not read when it opened is read now (the wizard has logged on again), and
  // shown before the page is left.
  if (Grid->rowCount() == 0 && OnEmpty) {
    OnEmpty();
    if (Grid->rowCount() > 0) {
      Grid->setFocus();
      return false;
    }
  }
  if (GetCheckedItems().Count() > 0) return true;
  DialogService().ShowMessage(PageOf(Grid), "Select the items to export.");
  Grid->setFocus();
  return false;
}

void TSourceItemsView::FillItems(const TStringList& names) {
  bool sorting = Grid->isSortingEnabled();
  Grid->setSortingEnabled(false);  // rows stay in list order while they are added
  Grid->setRowCount(0);
  Grid->setRowCount(names.Count());
  for (int row = 0; row < names.Count(); ++row) SetIncludedNameRow(Grid, row, names[row]);
  Grid->setSortingEnabled(sorting);
}

void TSourceItemsView::CheckItems(const TStringList& names) {
  for (int row = 0; row < Grid->rowCount(); ++row) {
    auto* include = Grid->item(row, kIncludeColumn);
    auto* name = Grid->item(row, kNameColumn);
    if (!include || !name) continue;
    bool chosen = names.IndexOf(name->text().toStdString()) >= 0;
    include->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  }
}

TStringList TSourceItemsView::GetCheckedItems() const {
  TStringList names;
  names.CaseSensitive = true;
  for (int row = 0; row < Grid->rowCount(); ++row) {
    auto* include = Grid->item(row, kIncludeColumn);
    auto* name = Grid->item(row, kNameColumn);
    if (include && name && include->checkState() == Qt::Checked) names.Add(name->text().toStdString());
  }
  return names;
}

void TSourceItemsView::SelectAll() {
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (auto* include = Grid->item(row, kIncludeColumn)) include->setCheckState(Qt::Checked);
}

void TSourceItemsView::SelectNone() {
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (auto* include = Grid->item(row, kIncludeColumn)) include->setCheckState(Qt::Unchecked);
}

// ---- controllers

void TMongoCollectionSourceController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TMongoCollectionSourceOptions>(*model, "TMongoCollectionSourceOptions") : nullptr;
}

void TMongoCollectionSourceController::CreateView() {
  auto* package = CastPackage<TMongoCollectionSourceUIPackage>(UIPackage, "TMongoCollectionSourceUIPackage");
  auto view = std::make_unique<TMongoCollectionSourceView>(*package);
  SourceView = view.get();
  View = std::move(view);
}

void TMongoCollectionSourceController::ModelToView() {
  if (!SourceView || !Options) return;
  ModelToViewQuietly([this] {
    SourceView->SetCollection(Options->Collection);
    SourceView->SetIncludeMongoID(Options->IncludeMongoID);
  });
}

void TMongoCollectionSourceController::ViewToModel() {
  if (!SourceView || !Options) return;
  const std::string collection = SourceView->GetCollection();
  // Another collection: the columns chosen of the one before are not its own.
  if (collection != Options->Collection) Options->ForgetChoice();
  Options->SetCollection(collection);
  Options->IncludeMongoID = SourceView->GetIncludeMongoID();
}

void TMongoQuerySourceController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TMongoQuerySourceOptions>(*model, "TMongoQuerySourceOptions") : nullptr;
}

void TMongoQuerySourceController::CreateView() {
  auto* package = CastPackage<TMongoQuerySourceUIPackage>(UIPackage, "TMongoQuerySourceUIPackage");
  auto view = std::make_unique<TMongoQuerySourceView>(*package);
  QueryView = view.get();
  View = std::move(view);
}

void TMongoQuerySourceController::ModelToView() {
  if (!QueryView || !Options) return;
  QueryView->SetQuery(Options->Query);
  QueryView->SessionQuery.reset();
  QueryView->SessionQueryRan = false;
  if (!Trim(Options->Query).empty()) QueryView->SessionQuery = Options->Query;
}

void TMongoQuerySourceController::NoteSessionRan() {
  // The run took the query the page shows: an opened session's query, unless edited, ran as it is.
  if (QueryView && QueryView->SessionQuery && SameLines(QueryView->GetQuery(), *QueryView->SessionQuery))
    QueryView->SessionQueryRan = true;
}

void TMongoQuerySourceController::ViewToModel() {
  if (!QueryView || !Options) return;
  const std::string query = QueryView->GetQuery();
  // Another query: the columns chosen of the documents of the one before are not its own. (The edit
  // gives its line breaks as LF.)
  if (!SameLines(query, Options->Query)) Options->ForgetChoice();
  Options->SetQuery(query);
}

void TSourceItemsController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TSourceItemsOptions>(*model, "TSourceItemsOptions") : nullptr;
}

void TSourceItemsController::CreateView() {
  auto* package = CastPackage<TSourceItemsUIPackage>(UIPackage, "TSourceItemsUIPackage");
  auto view = std::make_unique<TSourceItemsView>(*package);
  ItemsView = view.get();
  View = std::move(view);
}

void TSourceItemsController::ModelToView() {
  if (!ItemsView || !Options) return;
  ModelToViewQuietly([this] { ItemsView->CheckItems(Options->Items); });
}

void TSourceItemsController::ViewToModel() {
  if (!ItemsView || !Options) return;
  // The list shows the collections sorted, but a session's order is the run's order (the first
  // collection's columns make a shared file's header): keep it, and add new choices after it.
  TStringList checked = ItemsView->GetCheckedItems();
  checked.CaseSensitive = true;
  TStringList ordered;
  ordered.CaseSensitive = true;
  for (int i = 0; i < Options->Items.Count(); ++i)
    if (checked.IndexOf(Options->Items[i]) >= 0) ordered.Add(Options->Items[i]);
  for (int i = 0; i < checked.Count(); ++i)
    if (ordered.IndexOf(checked[i]) < 0) ordered.Add(checked[i]);
  Options->SetItems(ordered);
}

void TSourceItemsController::FillItems(const TStringList& names) {
  if (ItemsView) ItemsView->FillItems(names);
}

TMongoCollectionsChoiceController::TMongoCollectionsChoiceController()
    : Items(std::make_unique<TSourceItemsController>()) {
  SubControllers.push_back(Items.get());
  Items->OnChange = [this](QObject* sender) { ViewChanged(sender); };
}

void TMongoCollectionsChoiceController::SetModel(TDataConvertModel* model) {
  TDataConvertController::SetModel(model);
  Options = model ? &CheckedCast<TMongoCollectionsChoiceOptions>(*model, "TMongoCollectionsChoiceOptions") : nullptr;
  Items->SetModel(Options ? Options->ItemsOptions.get() : nullptr);
}

void TMongoCollectionsChoiceController::InitUIForSubControllers() {
  auto* package = CastPackage<TMongoCollectionsChoiceUIPackage>(UIPackage, "TMongoCollectionsChoiceUIPackage");
  Items->SetUIPackage(&package->Items);
  if (Items->ItemsView) Items->ItemsView->OnEmpty = [this] { FillCollections(); };
  FillCollections();
}

void TMongoCollectionsChoiceController::FillCollections() {
  if (!UIPackage || !Items->ItemsView) return;
  Items->FillItems(CurrentCollections(PageOf(Items->ItemsView->Grid), "press Next"));
  // A list read again keeps a loaded session's choice.
  if (Options && Options->ItemsOptions && Options->ItemsOptions->Items.Count() > 0) Items->ModelToView();
}

// ---- registration

void RegisterMongoSourcePageClasses() {
  TRttiUtil::RegisterClassType<TMongoCollectionSourceUIPackage>();
  TRttiUtil::RegisterClassType<TMongoCollectionSourceController>();
  TRttiUtil::RegisterClassType<TMongoQuerySourceUIPackage>();
  TRttiUtil::RegisterClassType<TMongoQuerySourceController>();
  TRttiUtil::RegisterClassType<TMongoCollectionsChoiceUIPackage>();
  TRttiUtil::RegisterClassType<TMongoCollectionsChoiceController>();
  TRttiUtil::RegisterClassType<TOpenMongoCollectionDlg>();
  TRttiUtil::RegisterClassType<TOpenMongoQueryDlg>();
  TRttiUtil::RegisterClassType<TSourceMongoCollectionListDlg>();
}

}  // namespace lds
