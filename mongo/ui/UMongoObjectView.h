// The database tree of the main window: the logged-on database, its collections, and the popup
// entries to refresh the list, drop a collection and view a collection.
#pragma once

#include <functional>
#include <string>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace lds {

class TMongoObjectFactory;
class TMongoDictionary;

class TMongoObjectView {
public:
  /// The tree and its popup menu belong to the main window.
  TMongoObjectView(QTreeWidget* tree, QMenu* popupMenu);

  /// Shows the factory's database and its collections.
  void Attach(TMongoObjectFactory* factory);
  /// Empties the tree and disables the popup entries.
  void Clear();
  /// The selected collection name; empty when no collection node is selected.
  std::string GetSelectedCollection() const;
  /// Reloads the collection list.
  void Refresh();
  /// Asks, then drops the selected collection on the server.
  void DropCollection();

  std::function<void()> OnViewCollection;
  QTreeWidget* Tree;  ///< not owned
  QMenu* PopupMenu;   ///< not owned
  TMongoObjectFactory* ObjectFactory = nullptr;
  TMongoDictionary* Dictionary = nullptr;
  QAction* RefreshItem = nullptr;
  QAction* DropItem = nullptr;
  QAction* ViewItem = nullptr;

private:
  void CreatePopupItems();
  void LoadCollections();
  void SelectionChanged();
  void View();
};

/// The "drop" command for a collection, with the name as a JSON string.
std::string DropCollectionCommand(const std::string& collection);

}  // namespace lds
