// The tab strip of the main window's child windows.
#include "ui/windows/UMDIPager.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QTabBar>

#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"
#include "ui/windows/UTabRenameDlg.h"

namespace lds {

// Keeps a tab strip and the child windows of an MDI area in step through a number held both as the
// child's Tag and as its tab's data, since tab indexes shift when a tab goes. AddForm makes the
// pair, and selecting a tab activates its child. Closing runs the other way: the pager asks the
// child to close, and once that is accepted this handler calls OnClosed, which leads to FormClosed
// and the removal of the tab. A child that refuses to close therefore keeps its tab.
void TChildWindow::closeEvent(QCloseEvent* event) {
  QMdiSubWindow::closeEvent(event);
  if (event->isAccepted() && OnClosed) {
    auto closed = std::move(OnClosed);
    closed(this);
  }
}

// Waits in a loop of its own after show, which does not block. The finished signal comes for
// accept and reject alike, so either ends the wait.
void ShowModal(QDialog& dialog) {
  // A local loop, as the wizard pages run theirs.
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog.show();
  loop.exec();
}

std::string ChildWindowErrorText(const std::string& reason) {
  return "The window could not be created: " + reason +
         "\nPlease mail this message to support@lodestrand.invalid so that we can fix it.";
}

TMDIPager::TMDIPager(QMdiArea* form, QTabBar* pageControl)
    : Form(form), PageControl(pageControl), PopupMenu(new QMenu(pageControl)) {
  QObject::connect(PageControl, &QTabBar::currentChanged, PageControl,
                   [this] { GuardSlot([this] { ActivatePageForm(); }); });
  PageControl->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(PageControl, &QWidget::customContextMenuRequested, PageControl, [this](const QPoint& pos) {
    GuardSlot([&] {
      // Sets PopupTabIndex before the menu shows; Close and Rename read it later, when they are
      // triggered.
      TabContextPopup(pos);
      PopupMenu->popup(PageControl->mapToGlobal(pos));
    });
  });
  CloseItem = PopupMenu->addAction("Close");
  CloseItem->setObjectName("CloseItem");
  RenameItem = PopupMenu->addAction("Rename");
  RenameItem->setObjectName("RenameItem");
  QObject::connect(CloseItem, &QAction::triggered, PageControl, [this] { GuardSlot([this] { CloseTabForm(); }); });
  QObject::connect(RenameItem, &QAction::triggered, PageControl, [this] { GuardSlot([this] { RenameTab(); }); });
  RenameDlg = std::make_unique<TTabRenameDlg>(PageControl->window());
}

// Reads the window list of Form, so the MDI area must still exist when the pager goes.
TMDIPager::~TMDIPager() {
  // Children that outlive the pager must not call back into it.
  for (QMdiSubWindow* w : Form->subWindowList())
    if (auto* child = qobject_cast<TChildWindow*>(w)) child->OnClosed = nullptr;
}

QWidget* TMDIPager::AddForm(const std::function<QWidget*()>& makeForm, const std::string& caption) {
  QWidget* form = nullptr;
  try {
    form = makeForm();
    auto* child = new TChildWindow(Form);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWidget(form);
    // The program's icon, not the toolkit's, in the child's title bar.
    child->setWindowIcon(Form->window()->windowIcon());
    // Tags start at 1. Adding the first tab can signal currentChanged before its data is set; that
    // data then reads as 0, which matches no child.
    child->Tag = NextTag++;
    child->setWindowTitle(QString::fromStdString(caption));
    form->setWindowTitle(child->windowTitle());
    child->OnClosed = [this](TChildWindow* closed) { FormClosed(closed); };
    Form->addSubWindow(child);
    child->showMaximized();
    int tab = PageControl->addTab(child->windowTitle());
    PageControl->setTabData(tab, child->Tag);
    PageControl->setCurrentIndex(tab);
    PageControl->setVisible(true);
  } catch (const std::exception& e) {
    DialogService().ShowError(Form->window(), ChildWindowErrorText(e.what()));
    return nullptr;
  }
  return form;
}

int TMDIPager::TabOfTag(int tag) const {
  for (int i = 0; i < PageControl->count(); ++i)
    if (PageControl->tabData(i).toInt() == tag) return i;
  return -1;
}

TChildWindow* TMDIPager::ChildOfTab(int index) const {
  if (index < 0 || index >= PageControl->count()) return nullptr;
  int tag = PageControl->tabData(index).toInt();
  for (QMdiSubWindow* w : Form->subWindowList())
    if (auto* child = qobject_cast<TChildWindow*>(w); child && child->Tag == tag) return child;
  return nullptr;
}

void TMDIPager::FormClosed(TChildWindow* child) {
  int tab = TabOfTag(child->Tag);
  if (tab >= 0) {
    {
      // Removing a tab moves the selection by itself; the rule below decides it instead.
      QSignalBlocker block(PageControl);
      PageControl->removeTab(tab);
    }
    if (PageControl->count() > 0) {
      // Picks the left neighbour, or the last tab when the first one went: of tabs 0 to 3, closing
      // 2 selects 1, and closing 0 selects 2, the last of the three left.
      PageControl->setCurrentIndex(tab == 0 ? PageControl->count() - 1 : tab - 1);
      // Called directly because setCurrentIndex gives no signal when that index is already the
      // current one.
      ActivatePageForm();
    }
  }
  if (PageControl->count() == 0) PageControl->setVisible(false);
}

void TMDIPager::ActivatePageForm() {
  if (TChildWindow* child = ChildOfTab(PageControl->currentIndex())) Form->setActiveSubWindow(child);
}

void TMDIPager::ActivateForm(int index) {
  PageControl->setCurrentIndex(index);
  ActivatePageForm();
}

int TMDIPager::GetTabCount() const { return PageControl->count(); }

void TMDIPager::CloseAll() {
  // Runs backwards because a closed child takes its tab along, which shifts only the indexes
  // already visited.
  for (int i = PageControl->count() - 1; i >= 0; --i)
    if (TChildWindow* child = ChildOfTab(i)) child->close();
}

void TMDIPager::TabContextPopup(const QPoint& position) {
  // This is -1 beside the tabs; RenameTab and CloseTabForm then do nothing.
  PopupTabIndex = PageControl->tabAt(position);
  if (PopupTabIndex >= 0) PageControl->setCurrentIndex(PopupTabIndex);
  ActivatePageForm();
}

void TMDIPager::RenameTab() {
  if (PopupTabIndex < 0 || PopupTabIndex >= PageControl->count()) return;
  QString current = PageControl->tabText(PopupTabIndex);
  RenameDlg->lblCurrentName->setText(current);
  RenameDlg->edtNewName->setText(current);
  // The dialog object is reused, so an earlier acceptance must not count again.
  RenameDlg->Accepted = false;
  ShowModal(*RenameDlg);
  QString name = RenameDlg->edtNewName->text();
  // The trimmed copy serves the test alone: a name of blanks is refused, while an accepted name
  // keeps its outer blanks.
  if (!RenameDlg->Accepted || name.trimmed().isEmpty()) return;
  PageControl->setTabText(PopupTabIndex, name);
  if (TChildWindow* child = ChildOfTab(PopupTabIndex)) {
    child->setWindowTitle(name);
    if (child->widget()) child->widget()->setWindowTitle(name);
  }
}

void TMDIPager::CloseTabForm() {
  if (TChildWindow* child = ChildOfTab(PopupTabIndex)) child->close();
}

}  // namespace lds
