// Wizard page forms, laid out with layouts so they follow the font and the screen scaling.
#include "engine/ui/UWizardDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/UConvertSession.h"
#include "engine/ui/UDataConvertController.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UFileNameEdit.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "core/ui/UWindowOpening.h"
#include "core/ui/UWindowWait.h"

namespace lds {
namespace {

// The comment of a step, drawn under its name inside the step's one entry.
constexpr int kStepCommentRole = Qt::UserRole + 1;

// A step is one entry: its name, and under it, smaller, its comment; the current step is highlighted whole.
class TStepDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Draws the entry in layers: the style paints the background and highlight first, then the name
  // and the comment go over it. Drawing the text earlier would hide it under the panel.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* view = opt.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, view);
    // The selected state comes from the row DrawSteps makes current, since the list itself takes
    // no mouse input or focus.
    bool current = opt.state & QStyle::State_Selected;
    QPalette::ColorRole role = current ? QPalette::HighlightedText : QPalette::Text;
    QRect text = opt.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The view reuses this painter for the next entries, so the pen and fonts set here have to be
    // undone by the restore at the end.
    painter->save();
    // Naming the Active group keeps the text colour the same when the window loses focus.
    painter->setPen(opt.palette.color(QPalette::Active, role));
    painter->setFont(NameFont(opt.font));
    QFontMetrics nameMetrics(painter->font());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                      nameMetrics.elidedText(opt.text, Qt::ElideRight, text.width()));
    QString comment = index.data(kStepCommentRole).toString();
    if (!comment.isEmpty()) {
      painter->setFont(CommentFont(opt.font));
      QFontMetrics commentMetrics(painter->font());
      // The left edge moves in by kIndent while the right edge stays, so the width for eliding
      // shrinks by the same amount. In an entry 130 wide, the name gets 122 and the comment 114.
      painter->drawText(text.adjusted(kIndent, nameMetrics.height(), 0, 0), Qt::AlignLeft | Qt::AlignTop,
                        commentMetrics.elidedText(comment, Qt::ElideRight, text.width() - kIndent));
    }
    painter->restore();
  }

  // Has to use the same fonts, margins and indent as paint, or the text would be cut off or leave
  // gaps. With a name 80 by 16 and a comment 100 by 13, the width is max(80, 108) + 8 = 116 and
  // the height is 16 + 13 + 8 = 37.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QFontMetrics nameMetrics(NameFont(option.font));
    int width = nameMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    int height = nameMetrics.height();
    QString comment = index.data(kStepCommentRole).toString();
    if (!comment.isEmpty()) {
      QFontMetrics commentMetrics(CommentFont(option.font));
      width = std::max(width, kIndent + commentMetrics.horizontalAdvance(comment));
      height += commentMetrics.height();
    }
    return {width + 2 * kMargin, height + 2 * kMargin};
  }

private:
  static constexpr int kMargin = 4, kIndent = 8;
  // Takes the font by value, so the caller's font stays as it was.
  static QFont NameFont(QFont font) {
    font.setBold(true);
    return font;
  }
  static QFont CommentFont(QFont font) {
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead. 10
    // points become 8.5; 13 pixels become 11 by integer division.
    if (font.pointSizeF() > 0)
      font.setPointSizeF(font.pointSizeF() * 0.85);
    else
      font.setPixelSize(font.pixelSize() * 85 / 100);
    return font;
  }
};

}  // namespace

// Builds the frame shared by the pages: steps on the left, WorkArea for the page's own controls,
// buttons below. With withNext false the button row holds only a stretch, and the derived page
// adds its own buttons.
TWizardDlg::TWizardDlg(bool withNext) {
  setObjectName("WizardDlg");
  setWindowTitle("Wizard Dlg");
  resize(624, 442);
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  StepImage = Named("wimg1", new QListWidget(this));
  StepImage->setFixedWidth(137);
  StepImage->setFocusPolicy(Qt::NoFocus);
  // The list shows where the wizard is; neither a click nor the mouse passing over moves it.
  StepImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  StepImage->setItemDelegate(new TStepDelegate(StepImage));
  body->addWidget(StepImage);
  Work = Named("pnlWork", new QWidget(this));
  WorkArea = new QVBoxLayout(Work);
  body->addWidget(Work, 1);
  outer->addLayout(body, 1);
  ButtonPanel = Named("pnlButtons", new QWidget(this));
  auto* buttons = new QHBoxLayout(ButtonPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  // The wait label and its stop button are added before the stretch, so they sit left of the
  // navigation buttons. A page without Next has neither.
  if (withNext) {
    WaitLabel = NewLabel(ButtonPanel, "lblWait", "");
    WaitLabel->setWordWrap(true);
    // Ignoring the label's width hint lets a long message wrap instead of widening the window.
    WaitLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    WaitLabel->hide();
    StopWaitButton = NewButton(ButtonPanel, "btnStopWait", "&Stop");
    StopWaitButton->hide();
    buttons->addWidget(WaitLabel, 1);
    buttons->addWidget(StopWaitButton);
  }
  // Pushes the buttons added later through AddButton to the right edge.
  buttons->addStretch(1);
  outer->addWidget(ButtonPanel);
  if (withNext) {
    auto* back = AddButton("btnBack", "&Back");
    auto* next = AddButton("btnNext", "&Next");
    auto* cancel = AddButton("btnCancel", "Cancel");
    // Outside a QDialog the default mark only changes how the button looks; Return is handled in
    // keyPressEvent.
    next->setDefault(true);
    connect(back, &QPushButton::clicked, this, [this] { GuardSlot([this] { DoBack(); }); });
    connect(next, &QPushButton::clicked, this, [this] { GuardSlot([this] { DoNext(); }); });
    // Goes through close(), so Cancel, Escape and the window's own close button all end in
    // closeEvent. The callback there has its own guard.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
  }
}

// Appends to the row, so the order of calls is the order from left to right, and also the tab
// order of the buttons.
QPushButton* TWizardDlg::AddButton(const char* name, const char* caption) {
  auto* b = NewButton(ButtonPanel, name, caption);
  ButtonPanel->layout()->addWidget(b);
  return b;
}

// Rebuilds the whole list on each call. An index outside the steps, such as -1, leaves no step
// highlighted and the window title unchanged. With the step "Source" and the wizard title
// "Export", the title becomes "Source - Export".
void TWizardDlg::DrawSteps(const std::vector<std::pair<std::string, std::string>>& steps, int index,
                           const std::string& wizardTitle) {
  StepImage->clear();
  for (const auto& [name, comment] : steps) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), StepImage);
    // A comment that only repeats the name would read as a second step.
    if (comment != name) item->setData(kStepCommentRole, QString::fromStdString(comment));
    item->setToolTip(QString::fromStdString(comment));
  }
  if (index >= 0 && index < static_cast<int>(steps.size())) {
    StepImage->setCurrentRow(index);
    std::string title = steps[index].first;
    if (!wizardTitle.empty()) title += " - " + wizardTitle;
    setWindowTitle(QString::fromStdString(title));
  }
}

void TWizardDlg::HideBackButton() { FindControl<QPushButton>(this, "btnBack")->hide(); }

void TWizardDlg::DoBack() {
  if (OnBack) OnBack(this);
}

// The handler runs inside WhileWaiting so that a slow step can be stopped. The result is not
// needed here, because a stop is already reported on the label.
void TWizardDlg::DoNext() {
  if (OnNext) WhileWaiting([this] { OnNext(this); });
}

// Returns false only when the exchange ended in EWaitStopped. Any other exception passes through
// to the caller, which for Next is the slot guard.
bool TWizardDlg::WhileWaiting(const std::function<void()>& exchange) {
  auto say = [this](const std::string& text) {
    // Pages built without Next have no label, so their messages are dropped.
    if (!WaitLabel) return;
    WaitLabel->setText(QString::fromStdString(text));
    WaitLabel->setVisible(!text.empty());
  };
  // Clears the message left by an earlier attempt.
  say("");
  try {
    // Lives only inside the try block. On a stop it is destroyed before the handler below runs, so
    // nothing it does on the way out can replace the stopped text.
    TWindowWait wait(this, StopWaitButton, say);
    exchange();
  } catch (const EWaitStopped& e) {
    say(TWindowWait::StoppedText(e.what()));
    return false;
  }
  return true;
}

namespace {

// The controls a layout holds, depth first in layout order.
void CollectFocusable(QLayout* layout, std::vector<QWidget*>& out) {
  // Items that are neither widget nor layout, such as stretches, fall through both tests and are
  // skipped.
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* w = item->widget()) {
      // A widget that takes Tab itself counts as one stop and its inner layout is not searched;
      // one that does not, such as a plain panel, is searched for controls inside it.
      if (w->focusPolicy() & Qt::TabFocus) {
        out.push_back(w);
      } else if (w->layout()) {
        CollectFocusable(w->layout(), out);
      }
    } else if (QLayout* inner = item->layout()) {
      CollectFocusable(inner, out);
    }
  }
}

}  // namespace

void TWizardDlg::FixTabOrder() {
  // The frame's buttons exist before a page adds its controls: put them back at the end.
  std::vector<QWidget*> chain;
  // Page controls go in before the buttons, so Tab leaves the page's last control for the first
  // button.
  CollectFocusable(WorkArea, chain);
  CollectFocusable(ButtonPanel->layout(), chain);
  // Links neighbours pairwise: A, B, C gives A to B, then B to C. With fewer than two controls
  // there is nothing to link.
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  // The ring still starts at the buttons made first: the page opens on its own first control.
  if (!chain.empty()) SetFirstControl(this, chain.front());
  // The order is fixed once, so controls added to the page after its first showing are not placed
  // in it.
  TabOrderFixed = true;
}

void TWizardDlg::keyPressEvent(QKeyEvent* event) {
  // A page is no dialog: Return presses its default button and Escape its Cancel, as a dialog's would.
  const char* button = nullptr;
  // Enter on the number pad carries the keypad modifier, so it is let in as well. Combinations
  // with Ctrl, Shift or Alt go on to the base class.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) button = "btnNext";
    if (event->key() == Qt::Key_Escape) button = "btnCancel";
  }
  // The lookup gives null on a page without that button. A missing, hidden or disabled button
  // leaves the key to the base class, so the keyboard cannot trigger what the mouse could not.
  auto* target = button ? ButtonPanel->findChild<QPushButton*>(button) : nullptr;
  if (target && target->isVisible() && target->isEnabled()) {
    target->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TWizardDlg::showEvent(QShowEvent* event) {
  // Done at the first show and not in the constructor, because derived constructors add their
  // controls after this class's constructor has finished.
  if (!TabOrderFixed) FixTabOrder();
  QWidget::showEvent(event);
}

// By this point the close is settled: the event is accepted before OnClose runs, so the callback
// is a notification and has no say. Pages that may refuse have to do so before calling this.
void TWizardDlg::closeEvent(QCloseEvent* event) {
  event->accept();
  GuardSlot([this] {
    if (OnClose) OnClose(this);
  });
}

TSummaryDlg::TSummaryDlg() {
  setObjectName("SummaryDlg");
  WorkArea->addWidget(NewLabel(this, "lblSummary", "Summary"));
  auto* memo = Named("memSummary", new QPlainTextEdit(this));
  memo->setReadOnly(true);
  // Tab moves on to the next control instead of staying in the memo.
  memo->setTabChangesFocus(true);
  WorkArea->addWidget(memo, 1);
  auto* grid = new QGridLayout;
  grid->addWidget(NewLabel(this, "lbl2", "Convert Rows "), 0, 0);
  grid->addWidget(NewCombo(this, "cbbConvertRows", {"All", "Part"}), 0, 1);
  auto* convertRows = NewSpin(this, "edtConvertRows");
  convertRows->hide();
  grid->addWidget(convertRows, 0, 2);
  grid->addWidget(NewLabel(this, "lblSkipRows", "Skip Rows"), 0, 3);
  grid->addWidget(NewSpin(this, "edtSkipRows"), 0, 4);
  grid->addWidget(NewLabel(this, "lblErrorsToAllow", "Errors to allow"), 1, 0);
  grid->addWidget(NewSpin(this, "edtErrorsToAllow"), 1, 1);
  grid->addWidget(NewLabel(this, "Label1", "Log File"), 2, 0);
  auto* log = Named("edtLogFile", new TFileNameEdit(this));
  log->Filter = "Log files (*.log)|*.log";
  log->DefaultExt = "log";
  // Spans columns 1 to 4, giving a long path the width of all the cells right of the label.
  grid->addWidget(log, 2, 1, 1, 4);
  WorkArea->addLayout(grid);
  // Next on this page starts the export, which writes the destination.
  if (auto* next = ButtonPanel->findChild<QPushButton*>("btnNext")) next->setText("&Run");
}

void TSummaryDlg::ShowSession(TConvertSession& session) {
  std::string text = session.GetDesc();
  // The note follows after a blank line, and is left out altogether when empty.
  if (std::string note = session.GetExistingFileNote(); !note.empty()) text += "\r\n\r\n" + note;
  FindControl<QPlainTextEdit>(this, "memSummary")->setPlainText(QString::fromStdString(text));
}

TPreviewSummaryDlg::TPreviewSummaryDlg() {
  WorkArea->addWidget(NewLabel(this, "Label2", "Preview"));
  WorkArea->addWidget(Named("grdPreview", new QTableWidget(this)), 1);
}

// Registers four page classes; TConvertDlg and TItemMapDlg are not among them.
void RegisterWizardPageClasses() {
  TRttiUtil::RegisterClassType<TSimpleSummaryDlg>();
  TRttiUtil::RegisterClassType<TPreviewSummaryDlg>();
  TRttiUtil::RegisterClassType<TOutputDlg>();
  TRttiUtil::RegisterClassType<TOutputAllDlg>();
}

namespace {

// A label whose text comes with the run (a long file name among it): it wraps to the page's width
// rather than widening the wizard under the person's hand.
QLabel* RunLabel(QLabel* label) {
  label->setWordWrap(true);
  // Word wrap alone still asks for some width; with Ignored the layout takes no account of the
  // text's width at all.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

// Built without the Back, Next and Cancel set, so this page adds its own row of buttons and has no
// wait label.
TConvertDlg::TConvertDlg() : TWizardDlg(false) {
  setObjectName("ConvertDlg");
  auto* notify = RunLabel(NewLabel(this, "lblNotify", ""));
  WorkArea->addWidget(notify);
  auto* bar = Named("pbConvert", new QProgressBar(this));
  bar->setTextVisible(false);
  auto* row = new QHBoxLayout;
  row->addWidget(bar, 1);
  row->addWidget(NewLabel(this, "lblPercent", ""));
  WorkArea->addLayout(row);
  auto* message = RunLabel(NewLabel(this, "lblMessage", ""));
  WorkArea->addWidget(message);
  // An empty slot between the message and the output memo, where TOutputAllDlg places its batch
  // progress.
  ProgressArea = new QVBoxLayout;
  WorkArea->addLayout(ProgressArea);
  WorkArea->addWidget(NewLabel(this, "lbl1", "Output"));
  auto* memo = Named("memOutput", new QPlainTextEdit(this));
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  WorkArea->addWidget(memo, 1);

  auto* back = AddButton("btnBack", "&Back");
  auto* stop = AddButton("btnStop", "&Stop");
  auto* closeButton = AddButton("btnClose", "&Close");
  auto* save = AddButton("btnSaveConfig", "S&ave Session");
  auto* view = AddButton("btnView", "&View");
  // Before a run there is nothing to stop or view. BeginConvert and EndConvert switch the buttons
  // from then on.
  stop->setEnabled(false);
  view->setEnabled(false);
  closeButton->setToolTip("Close wizard and see import results");
  connect(back, &QPushButton::clicked, this, [this] { GuardSlot([this] { DoBack(); }); });
  connect(stop, &QPushButton::clicked, this, [this] { GuardSlot([this] { Stop(); }); });
  connect(closeButton, &QPushButton::clicked, this, [this] { GuardSlot([this] { CloseClicked(); }); });
  connect(save, &QPushButton::clicked, this, [this] {
    GuardSlot([this] {
      if (OnSaveSession) OnSaveSession();
    });
  });
  connect(view, &QPushButton::clicked, this, [this] {
    GuardSlot([this] {
      if (OnView) OnView();
    });
  });
}

// Must be paired with EndConvert: while Running is true, closeEvent refuses to close the window.
void TConvertDlg::BeginConvert() {
  Running = true;
  for (const char* name : {"btnBack", "btnClose", "btnSaveConfig", "btnView"})
    FindControl<QPushButton>(this, name)->setEnabled(false);
  FindControl<QPushButton>(this, "btnStop")->setEnabled(true);
}

void TConvertDlg::EndConvert() {
  // Cleared before the close() below, since closeEvent would otherwise refuse it and ask about a
  // running conversion.
  Running = false;
  for (const char* name : {"btnBack", "btnClose", "btnSaveConfig", "btnView"})
    FindControl<QPushButton>(this, name)->setEnabled(true);
  FindControl<QPushButton>(this, "btnStop")->setEnabled(false);
  if (CloseAfterRun) {
    // Reset before closing because OnCloseQuery can still refuse; a flag left set would close the
    // window after the next run.
    CloseAfterRun = false;
    close();
  }
}

// Only asks for the stop. Running stays true until EndConvert, so the window still counts as busy
// when this returns.
void TConvertDlg::Stop() {
  if (OnStop) OnStop();
  // The run's executor may have said it already.
  auto* memo = FindControl<QPlainTextEdit>(this, "memOutput");
  // Compares the last line alone, so pressing Stop twice in a row writes the word once, while an
  // earlier run's line higher up does not suppress it.
  if (memo->document()->lastBlock().text() != "Stopped") memo->appendPlainText("Stopped");
  // Close becomes usable while the run unwinds; pressing it then sets CloseAfterRun.
  FindControl<QPushButton>(this, "btnClose")->setEnabled(true);
}

void TConvertDlg::CloseClicked() {
  if (Running) {
    // The run still holds the stack: stop it and close once it has unwound.
    Stop();
    CloseAfterRun = true;
    return;
  }
  // Without a query handler the answer is yes. With one it starts as no, and the handler has to
  // set it to true for the page to close.
  bool canClose = !OnCloseQuery;
  if (OnCloseQuery) OnCloseQuery(canClose);
  if (canClose) {
    // The close() that follows reaches closeEvent, which would put the same question a second time
    // if the handler were still set.
    OnCloseQuery = nullptr;  // already asked
    close();
  }
}

// The base class maps Escape to btnCancel, which this page lacks, so Escape is handled here and
// takes the same checks as the window's close button.
void TConvertDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  TWizardDlg::keyPressEvent(event);
}

void TConvertDlg::closeEvent(QCloseEvent* event) {
  if (Running) {
    // The close is refused whatever the answer, because the run is still on the stack. Yes
    // requests the stop and leaves the closing to EndConvert.
    event->ignore();
    if (DialogService().Confirm(this, "A conversion is running. Stop it and close?", false) == TDialogAnswer::Yes) {
      Stop();
      CloseAfterRun = true;
    }
    return;
  }
  // A window that is not visible closes without asking.
  if (isVisible() && OnCloseQuery) {
    // Starts as no, so a handler that fails or returns without answering keeps the window open.
    bool canClose = false;
    GuardSlot([&] { OnCloseQuery(canClose); });
    if (!canClose) {
      event->ignore();
      return;
    }
  }
  TWizardDlg::closeEvent(event);
}

// The base constructor has already built ProgressArea, so these controls land between the single
// item's progress and the output memo.
TOutputAllDlg::TOutputAllDlg() {
  setObjectName("OutputAllDlg");
  auto* bar = Named("pbBatch", new QProgressBar(this));
  bar->setTextVisible(false);
  auto* row = new QHBoxLayout;
  row->addWidget(bar, 1);
  row->addWidget(NewLabel(this, "lblBatchPercent", ""));
  ProgressArea->addWidget(RunLabel(NewLabel(this, "lblBatchNotify", "")));
  ProgressArea->addLayout(row);
  ProgressArea->addWidget(RunLabel(NewLabel(this, "lblBatchMessage", "")));
}

// Opens with no rows. The Result and Rows columns exist from the start but stay hidden, so their
// indexes 4 and 5 hold whether or not they are shown.
TItemMapDlg::TItemMapDlg() {
  setObjectName("ItemMapDlg");
  auto* grid = Named("grdTables", new QTableWidget(0, 6, this));
  grid->setHorizontalHeaderLabels({"Include", "Source Item", "Destination Item", "Fields", "Result", "Rows"});
  grid->setColumnWidth(0, 45);
  grid->setColumnHidden(4, true);
  grid->setColumnHidden(5, true);
  grid->horizontalHeader()->setStretchLastSection(true);
  WorkArea->addWidget(grid, 1);
  WorkArea->addLayout(NewSelectButtonsRow(this));
}

// The row must already exist, since setItem does not add rows. The grid takes ownership of both
// items; the returned name item lets the caller attach more to it and stays valid only while it is
// in the grid.
QTableWidgetItem* SetIncludedNameRow(QTableWidget* grid, int row, const std::string& name) {
  auto* include = new QTableWidgetItem;
  // No editable flag: the box can be ticked but no text typed into the cell. New rows start
  // included.
  include->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  include->setCheckState(Qt::Checked);
  grid->setItem(row, 0, include);
  auto* item = new QTableWidgetItem(QString::fromStdString(name));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // no typing, no pasting
  grid->setItem(row, 1, item);
  return item;
}

// The returned layout has no parent yet, so the caller must add it to a layout, as TItemMapDlg
// does, for it to be owned and shown.
QHBoxLayout* NewSelectButtonsRow(QWidget* page) {
  auto* row = new QHBoxLayout;
  row->addWidget(NewButton(page, "btnSelectAll", "Select All"));
  row->addWidget(NewButton(page, "btnSelectNone", "Select None"));
  row->addStretch(1);
  return row;
}

}  // namespace lds
