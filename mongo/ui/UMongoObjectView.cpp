// The database tree of the main window.
#include "mongo/ui/UMongoObjectView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>

#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"
#include "mongo/UJsonParser.h"
#include "mongo/UMongoLink.h"
#include "mongo/UMongoObjectFactory.h"

namespace lds {
namespace {

// Shows the database as a three-level tree: its name, a "Collections" node, and one node per
// collection. Attach has to come before the other actions: it stores the factory and its
// dictionary, makes the popup entries and builds the two upper levels, then Refresh fills the
// third from the server. Viewing and dropping work on the selected node, which
// GetSelectedCollection recognises by its depth.
constexpr const char* kCollectionsNode = "Collections";
constexpr const char* kSelectCollection = "Please select a collection.";

QIcon NodeIcon(QStyle::StandardPixmap pixmap) { return QApplication::style()->standardIcon(pixmap); }

QAction* NewPopupItem(QMenu* menu, QAction* before, const char* name, const char* caption, const char* hint) {
  auto* action = new QAction(QString::fromUtf8(caption), menu);
  action->setObjectName(QString::fromUtf8(name));
  action->setToolTip(QString::fromUtf8(hint));
  action->setStatusTip(action->toolTip());
  menu->insertAction(before, action);
  return action;
}

}  // namespace

// The name is escaped, so a quote in it cannot end the JSON string early; orders gives
// {drop:"orders"}.
std::string DropCollectionCommand(const std::string& collection) {
  std::string command = "{drop:\"";
  AppendJsonEscaped(command, collection, true);
  command += "\"}";
  return command;
}

TMongoObjectView::TMongoObjectView(QTreeWidget* tree, QMenu* popupMenu) : Tree(tree), PopupMenu(popupMenu) {}

void TMongoObjectView::Attach(TMongoObjectFactory* factory) {
  ObjectFactory = factory;
  Dictionary = factory->GetDictionary();
  // Attach may run again with another factory; entries and connections are made once, or one
  // double click would call View several times.
  if (!RefreshItem) {
    CreatePopupItems();
    QObject::connect(Tree, &QTreeWidget::itemSelectionChanged, Tree,
                     [this] { GuardSlot([this] { SelectionChanged(); }); });
    QObject::connect(Tree, &QTreeWidget::itemDoubleClicked, Tree, [this] { GuardSlot([this] { View(); }); });
  }
  RefreshItem->setEnabled(true);
  Tree->clear();
  auto* root = new QTreeWidgetItem(Tree, {QString::fromStdString(Dictionary->GetCurrentDatabase())});
  root->setIcon(0, NodeIcon(QStyle::SP_DriveNetIcon));
  auto* collections = new QTreeWidgetItem(root, {QString::fromUtf8(kCollectionsNode)});
  collections->setIcon(0, NodeIcon(QStyle::SP_DirIcon));
  collections->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  Refresh();
}

void TMongoObjectView::CreatePopupItems() {
  // All three go in before the same old front entry, so they keep the order Refresh, Drop, View;
  // in an empty menu each is appended.
  QAction* first = PopupMenu->actions().isEmpty() ? nullptr : PopupMenu->actions().front();
  RefreshItem = NewPopupItem(PopupMenu, first, "RefreshItem", "Refresh", "Refresh Object Tree");
  DropItem = NewPopupItem(PopupMenu, first, "DropItem", "Drop Collection", "Drop Collection");
  ViewItem = NewPopupItem(PopupMenu, first, "ViewItem", "View Collection", "View Collection");
  QObject::connect(RefreshItem, &QAction::triggered, Tree, [this] { GuardSlot([this] { Refresh(); }); });
  QObject::connect(DropItem, &QAction::triggered, Tree, [this] { GuardSlot([this] { DropCollection(); }); });
  QObject::connect(ViewItem, &QAction::triggered, Tree, [this] { GuardSlot([this] { View(); }); });
}

void TMongoObjectView::Clear() {
  Tree->clear();
  // The entries are null until the first Attach.
  for (QAction* item : {RefreshItem, DropItem, ViewItem})
    if (item) item->setEnabled(false);
}

// Only a node with exactly two ancestors is a collection: "Collections" has one, the database
// none, and both give an empty name. The current item can be unselected, so that is asked too.
std::string TMongoObjectView::GetSelectedCollection() const {
  QTreeWidgetItem* item = Tree->currentItem();
  if (!item || !item->isSelected() || !item->parent() || !item->parent()->parent()) return {};
  if (item->parent()->parent()->parent()) return {};
  return item->text(0).toStdString();
}

void TMongoObjectView::Refresh() {
  Tree->setCursor(Qt::WaitCursor);
  try {
    LoadCollections();
  } catch (...) {
    Tree->unsetCursor();
    throw;
  }
  Tree->unsetCursor();
  Tree->scrollToTop();
}

void TMongoObjectView::LoadCollections() {
  QTreeWidgetItem* collections = nullptr;
  // The root is skipped, so a database itself named "Collections" is not taken for the node; after
  // Clear there is no root and the server is not asked.
  if (Tree->topLevelItemCount() > 0) {
    // The first descendant of the root, in tree order, named "Collections".
    for (QTreeWidgetItemIterator it(Tree->topLevelItem(0)); *it && !collections; ++it)
      if (*it != Tree->topLevelItem(0) && (*it)->text(0) == kCollectionsNode) collections = *it;
  }
  if (!collections) return;
  // Ask first, so a failed listing keeps the tree as it was.
  std::unique_ptr<TStringList> names = Dictionary->GetCollectionNames();
  // takeChildren hands the old nodes over to the caller, so they are deleted here.
  qDeleteAll(collections->takeChildren());
  for (int i = 0; i < names->Count(); ++i) {
    auto* node = new QTreeWidgetItem(collections, {QString::fromStdString((*names)[i])});
    node->setIcon(0, NodeIcon(QStyle::SP_FileIcon));
  }
  Tree->expandAll();
}

void TMongoObjectView::SelectionChanged() {
  bool selected = !GetSelectedCollection().empty();
  if (DropItem) DropItem->setEnabled(selected);
  if (ViewItem) ViewItem->setEnabled(selected);
}

// A double click on the database or "Collections" node comes here too, so the handler has to
// expect an empty GetSelectedCollection.
void TMongoObjectView::View() {
  if (OnViewCollection) OnViewCollection();
}

void TMongoObjectView::DropCollection() {
  std::string name = GetSelectedCollection();
  if (name.empty()) {
    DialogService().ShowMessage(Tree->window(), kSelectCollection);
    return;
  }
  if (DialogService().Confirm(Tree->window(), "Drop collection " + name + "?", false) != TDialogAnswer::Yes) return;
  // Only a command error is shown here and followed by the reload; other exceptions leave before
  // Refresh, with the tree unchanged.
  try {
    ObjectFactory->GetConnection()->RunCommand(DropCollectionCommand(name));
  } catch (const EMongoCommandError& e) {
    // A refused drop says why; the list is reloaded either way, as the server now has it.
    DialogService().ShowError(Tree->window(), e.what());
  }
  Refresh();
}

}  // namespace lds
