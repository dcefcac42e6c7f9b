// Start window: new export tasks, saved sessions with their recent files, and the start-up switch.
#include "ui/windows/UStartTaskDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/URegistry.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "ui/windows/UAppSettings.h"

namespace lds {

namespace {

constexpr int kMaxRecentFiles = 10;

QLabel* MakeHeading(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + 2);
  label->setFont(font);
  return label;
}

// A link-looking label that runs a command instead of opening an address.
QLabel* MakeCommandLink(QWidget* parent, const QString& name, const char* text) {
  // The href is only a placeholder: QLabel does not open links by itself unless told to, and emits
  // linkActivated instead, which the constructor connects to a command. The text is escaped, so
  // "&" or "<" in a caption shows literally.
  auto* label =
      new QLabel(QStringLiteral("<a href=\"run\">%1</a>").arg(QString::fromUtf8(text).toHtmlEscaped()), parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::RichText);
  // The keyboard flag is also what keyPressEvent looks for to tell these links from plain labels
  // such as the headings.
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

QToolButton* MakePicture(QWidget* parent, const QString& name, QStyle::StandardPixmap pixmap) {
  auto* button = Named(name, new QToolButton(parent));
  button->setAutoRaise(true);
  button->setIcon(parent->style()->standardIcon(pixmap));
  button->setIconSize(QSize(32, 32));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The recently-used list of one session kind: values "File0".."File9" of its registry key.
std::vector<std::string> ReadRecentFiles(const std::string& key) {
  std::vector<std::string> files;
  TRegistry reg;
  // A missing key is the normal case before any session of that kind was noted, and gives an empty
  // list.
  if (!reg.OpenKeyReadOnly(key)) return files;
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    std::string name = "File" + std::to_string(i);
    // A gap does not end the list: with only "File0" and "File2" present, both are returned in
    // that order. The type is tested before ReadString, so a value that is not a string is
    // skipped.
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdString) continue;
    std::string file = reg.ReadString(name);
    if (!file.empty()) files.push_back(file);
  }
  return files;
}

}  // namespace

TStartTaskDlg::TStartTaskDlg(TStartTaskCommands commands, QWidget* parent)
    : QDialog(parent), Commands(std::move(commands)) {
  setObjectName("StartTaskDlg");
  setWindowTitle("Start a task - Lodestrand");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  auto* layout = new QVBoxLayout(this);
  // One row describes a task kind for both grids. Stem forms the object names, as in "imgNewQuery"
  // and "lblOpenQuery", so changing it renames the widgets. The commands are pointers to members
  // of TStartTaskCommands, looked up in Commands only when the user clicks.
  struct TRow {
    const char* Stem;
    const char* NewCaption;
    const char* OpenCaption;
    QStyle::StandardPixmap Pixmap;
    std::function<void()> TStartTaskCommands::*NewCommand;
    std::function<void()> TStartTaskCommands::*OpenCommand;
  };
  // The order is tied to the menus array below, which is indexed by the same row number. Insert or
  // move a row in both, and in menuNames too.
  const TRow rows[] = {
      {"Collection", "Export From Collection", "Export From Collection", QStyle::SP_FileIcon,
       &TStartTaskCommands::ExportCollection, &TStartTaskCommands::OpenCollectionSession},
      {"Query", "Export From Query", "Export From Query", QStyle::SP_FileDialogContentsView,
       &TStartTaskCommands::ExportQuery, &TStartTaskCommands::OpenQuerySession},
      {"AllCollections", "Export All Collections", "Export All  Collections", QStyle::SP_DirIcon,
       &TStartTaskCommands::ExportAllCollections, &TStartTaskCommands::OpenAllCollectionsSession},
      {"SimilarCollections", "Export Similar Collections", "Export Similar Collections",
       QStyle::SP_FileDialogDetailedView, &TStartTaskCommands::ExportSimilarCollections,
       &TStartTaskCommands::OpenSimilarCollectionsSession},
  };

  layout->addWidget(MakeHeading(this, "New Export Task"));
  auto* newGrid = new QGridLayout;
  int r = 0;
  for (const TRow& row : rows) {
    QString stem = QString::fromUtf8(row.Stem);
    auto* picture = MakePicture(this, "imgNew" + stem, row.Pixmap);
    auto* link = MakeCommandLink(this, "lblNew" + stem, row.NewCaption);
    // Copied out of the row so that the lambdas hold it by value; the rows array is local and gone
    // by the time anything is clicked.
    auto command = row.NewCommand;
    connect(picture, &QToolButton::clicked, this, [this, command] { Run(Commands.*command); });
    connect(link, &QLabel::linkActivated, this, [this, command] { Run(Commands.*command); });
    newGrid->addWidget(picture, r, 0);
    newGrid->addWidget(link, r, 1);
    ++r;
  }
  newGrid->setColumnStretch(1, 1);
  layout->addLayout(newGrid);

  layout->addWidget(MakeHeading(this, "Open Saved Session"));
  pmTableSessions = new QMenu(this);
  pmQuerySessions = new QMenu(this);
  pmAllSessions = new QMenu(this);
  pmSimilarSessions = new QMenu(this);
  // Same order as rows: entry 1 is the query menu and goes with the "Query" row.
  QMenu* menus[] = {pmTableSessions, pmQuerySessions, pmAllSessions, pmSimilarSessions};
  const char* menuNames[] = {"pmTableSessions", "pmQuerySessions", "pmAllSessions", "pmSimilarSessions"};
  auto* openGrid = new QGridLayout;
  // Starts again at 0, as it now serves both as grid line and as index into menus and menuNames.
  r = 0;
  for (const TRow& row : rows) {
    QString stem = QString::fromUtf8(row.Stem);
    auto* picture = MakePicture(this, "imgOpen" + stem, QStyle::SP_DialogOpenButton);
    auto* link = MakeCommandLink(this, "lblOpen" + stem, row.OpenCaption);
    auto* split = new QToolButton(this);
    split->setObjectName("btnOpen" + stem);
    split->setText("...");
    // Splits the button: its main part emits clicked and runs the open command like the picture
    // and the link, while the arrow drops down the recent files.
    split->setPopupMode(QToolButton::MenuButtonPopup);
    menus[r]->setObjectName(menuNames[r]);
    split->setMenu(menus[r]);
    auto command = row.OpenCommand;
    connect(picture, &QToolButton::clicked, this, [this, command] { Run(Commands.*command); });
    connect(link, &QLabel::linkActivated, this, [this, command] { Run(Commands.*command); });
    connect(split, &QToolButton::clicked, this, [this, command] { Run(Commands.*command); });
    openGrid->addWidget(picture, r, 0);
    openGrid->addWidget(link, r, 1);
    openGrid->addWidget(split, r, 2);
    ++r;
  }
  openGrid->setColumnStretch(1, 1);
  layout->addLayout(openGrid);

  // The recently-used lists, in the order collection, query, all collections, similar collections.
  AddSessionList(pmTableSessions, "CollectionSessions");
  AddSessionList(pmQuerySessions, "QuerySessions");
  AddSessionList(pmAllSessions, "AllSessions");
  AddSessionList(pmSimilarSessions, "SimilarTablesSessions");

  auto* bottom = new QHBoxLayout;
  chkNotShow = NewCheck(this, "chkNotShow", "Do not show on start");
  // The box says the opposite of the setting, so the value is inverted here and again when saved:
  // checking it stores false.
  chkNotShow->setChecked(!ShowLaunch);
  // The clicked signal comes from the user's action only, not from setChecked, so presetting the
  // box does not write the setting.
  connect(chkNotShow, &QCheckBox::clicked, this,
          [this](bool checked) { GuardSlot([&] { SaveShowLaunch(!checked); }); });
  auto* close = NewButton(this, "btnClose", "Close");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(chkNotShow);
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
}

// Appends one action per recent file under the given subkey. The list is read once, at this call,
// so files noted later do not appear in a menu already filled. With no files the menu stays empty.
void TStartTaskDlg::AddSessionList(QMenu* menu, const char* subKey) {
  for (const std::string& file : ReadRecentFiles(std::string("Software\\Korvell\\Lodestrand\\") + subKey)) {
    // "&" would become an accelerator and vanish from the path.
    QString path = QString::fromStdString(file);
    QAction* action = menu->addAction(QString(path).replace("&", "&&"));
    // Keeps the path as it is, since the action's text has its ampersands doubled: "R&D" is stored
    // there as "R&&D".
    action->setData(path);
    // The path is captured by value because the loop variable ends with each pass. OpenSessionFile
    // may be unset; the window then closes and nothing opens.
    connect(action, &QAction::triggered, this, [this, file] {
      Run([this, file] {
        if (Commands.OpenSessionFile) Commands.OpenSessionFile(file);
      });
    });
  }
}

void TStartTaskDlg::keyPressEvent(QKeyEvent* event) {
  // Qt reports the main key as Key_Return and the one on the numeric keypad as Key_Enter. The
  // latter carries KeypadModifier, which is masked out below; with Shift, Ctrl or Alt the key goes
  // on to QDialog.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  QWidget* focused = focusWidget();
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && focused) {
    // Without this the dialog's default button (Close) would take the key.
    if (auto* button = qobject_cast<QToolButton*>(focused)) {
      // Does the same as a mouse click, so the connected command runs through Run.
      button->click();
      return;
    }
    if (auto* link = qobject_cast<QLabel*>(focused);
        link && link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard) {
      // Emitted on the label's behalf to reach the same connection as a click. The handlers ignore
      // the argument, so "run" only mirrors the href.
      emit link->linkActivated("run");
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

// Every command of this window passes through here. accept() ends the modal state but does not
// destroy the dialog, so Commands and the referenced function stay valid while the command runs.
// An empty command just closes the window.
void TStartTaskDlg::Run(const std::function<void()>& command) {
  // Closed first: while this modal window stays up, the wizard the command opens takes no key or click.
  accept();
  GuardSlot([&] {
    if (command) command();
  });
}

}  // namespace lds
