// The database tree against the test server: shape and order, popup entries, drop and refresh.
#include "mongo/ui/UMongoObjectView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include "DialogTestSupport.h"
#include "MainWindowTestSupport.h"
#include "mongo/UJsonParser.h"

namespace lds {
namespace {

// Each test gets a fresh fixture: a test server with three one-document collections in database
// "lab", a connection opened through Factory, and the view attached to a tree and a popup menu.
// Tests act through the view's actions and methods, then compare the tree with the names read
// through the same connection, so a stale tree shows as a difference. Dialogs go to a recorder: a
// test queues its answers before the trigger and reads the recorded texts afterwards.
class TMongoObjectView_test : public ::testing::Test {
protected:
  TMongoObjectView_test()
      : Ready(test::TestApp()),
        Server({"--data", test::MakeDataDir({{"lab/alpha", "{\"a\": 1}\n"},
                                             {"lab/we\"ird\\name", "{\"a\": 2}\n"},
                                             {"lab/zeta", "{\"a\": 3}\n"}})}) {
    test::TestApp();
    // Added before Attach, so the order test can show that this entry ends up behind the view's
    // own three.
    Popup.addAction("Export From Collection");
    Factory.GetConnection()->Host = "127.0.0.1";
    Factory.GetConnection()->Port = Server.Port();
    Factory.GetConnection()->Database = "lab";
    Factory.GetConnection()->Open();
    View.Attach(&Factory);
  }

  // The names are left unsorted, so comparing them with TreeCollections checks the order as well
  // as the content.
  std::vector<std::string> ServerCollections() {
    std::vector<std::string> names;
    auto list = Factory.GetDictionary()->GetCollectionNames();
    for (int i = 0; i < list->Count(); ++i) names.push_back((*list)[i]);
    return names;
  }
  // Needs a filled tree: after View.Clear() topLevelItem(0) is null.
  QTreeWidgetItem* CollectionsNode() { return Tree.topLevelItem(0)->child(0); }
  std::vector<std::string> TreeCollections() {
    std::vector<std::string> names;
    for (int i = 0; i < CollectionsNode()->childCount(); ++i)
      names.push_back(CollectionsNode()->child(i)->text(0).toStdString());
    return names;
  }
  void Select(QTreeWidgetItem* item) {
    Tree.setCurrentItem(item);
    item->setSelected(true);
  }
  // Null when the name is not in the tree. Look the node up again after a refresh or drop instead
  // of keeping the pointer, because the tree owns its items.
  QTreeWidgetItem* Node(const std::string& name) {
    for (int i = 0; i < CollectionsNode()->childCount(); ++i)
      if (CollectionsNode()->child(i)->text(0).toStdString() == name) return CollectionsNode()->child(i);
    return nullptr;
  }

  QApplication& Ready;  // before the first widget
  test::TTestServer Server;
  TMongoObjectFactory Factory;
  QTreeWidget Tree;
  QMenu Popup;
  // Declared after Tree and Popup, whose addresses it takes, so it is destroyed before them.
  TMongoObjectView View{&Tree, &Popup};
  test::TRecordingDialogs Dialogs;
};

TEST_F(TMongoObjectView_test, ShowsTheDatabaseAndItsCollectionsInServerOrder) {
  ASSERT_EQ(Tree.topLevelItemCount(), 1);
  EXPECT_EQ(Tree.topLevelItem(0)->text(0), "lab");
  ASSERT_EQ(Tree.topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(CollectionsNode()->text(0), "Collections");
  EXPECT_EQ(TreeCollections(), ServerCollections());
  // Two empty lists would also be equal, so the count proves that something was listed.
  EXPECT_EQ(TreeCollections().size(), 3u);
  EXPECT_TRUE(Tree.topLevelItem(0)->isExpanded());
  EXPECT_TRUE(CollectionsNode()->isExpanded());
  // The view's three entries come first, the window's own entries after them.
  QStringList captions;
  for (QAction* a : Popup.actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Refresh", "Drop Collection", "View Collection", "Export From Collection"}));
  EXPECT_EQ(View.RefreshItem->toolTip(), "Refresh Object Tree");
}

TEST_F(TMongoObjectView_test, SelectionDecidesTheCollectionAndTheEntries) {
  int viewed = 0;
  View.OnViewCollection = [&] { ++viewed; };
  for (QTreeWidgetItem* node : {Tree.topLevelItem(0), CollectionsNode()}) {
    Select(node);
    EXPECT_EQ(View.GetSelectedCollection(), "");
    EXPECT_FALSE(View.DropItem->isEnabled());
    EXPECT_FALSE(View.ViewItem->isEnabled());
    // Called directly because trigger() does nothing on a disabled action. Two nodes give the two
    // records checked below.
    View.DropCollection();
  }
  ASSERT_EQ(Dialogs->Records.size(), 2u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Please select a collection.");
  Select(Node("zeta"));
  EXPECT_EQ(View.GetSelectedCollection(), "zeta");
  EXPECT_TRUE(View.DropItem->isEnabled());
  EXPECT_TRUE(View.ViewItem->isEnabled());
  View.ViewItem->trigger();
  EXPECT_EQ(viewed, 1);
}

TEST_F(TMongoObjectView_test, DropAsksThenDropsEvenANameWithQuoteAndBackslash) {
  Select(Node("we\"ird\\name"));
  Dialogs->Answers = {TDialogAnswer::No};
  View.DropItem->trigger();
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Confirm");
  EXPECT_EQ(Dialogs->Records[0].Text, "Drop collection we\"ird\\name?");
  EXPECT_EQ(ServerCollections().size(), 3u);

  Dialogs->Answers = {TDialogAnswer::Yes};
  View.DropItem->trigger();
  // Records add up over the test: one question answered No and one answered Yes make 2, and an
  // error box would make 3.
  ASSERT_EQ(Dialogs->Records.size(), 2u);  // the confirmation only: the drop succeeded
  EXPECT_EQ(ServerCollections(), std::vector<std::string>({"alpha", "zeta"}));
  EXPECT_EQ(TreeCollections(), ServerCollections());
}

TEST_F(TMongoObjectView_test, ReturnOrEscapeAtTheDropQuestionKeepsTheCollection) {
  // The recorder is handed back here and kept until the end of the test, when it is installed
  // again.
  auto recording = SetDialogService(nullptr);  // the real question box
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    Select(Node("alpha"));
    // Set up before the trigger, which does not return until the modal box closes. The default
    // button's caption is read afterwards.
    auto shownDefault = test::KeyOnNextModal(key);
    View.DropItem->trigger();
    EXPECT_EQ(shownDefault->toStdString(), "&No") << key;
    EXPECT_EQ(ServerCollections().size(), 3u) << key;
    EXPECT_EQ(TreeCollections(), ServerCollections()) << key;
  }
  SetDialogService(std::move(recording));
}

TEST_F(TMongoObjectView_test, ARefusedDropShowsTheServersReason) {
  Select(Node("alpha"));
  // This bypasses the view, so the tree still shows "alpha" and the selection stays valid for the
  // drop that must fail.
  Factory.GetConnection()->RunCommand(DropCollectionCommand("alpha"));  // someone else was faster
  Dialogs->Answers = {TDialogAnswer::Yes};
  View.DropItem->trigger();
  ASSERT_EQ(Dialogs->Records.size(), 2u);
  EXPECT_EQ(Dialogs->Records[1].Kind, "Error");
  EXPECT_EQ(Dialogs->Records[1].Text, "Command \"drop\" failed: ns not found");
  // The failed drop refreshes the tree too: "alpha" is gone without a call to Refresh.
  EXPECT_EQ(TreeCollections(), std::vector<std::string>({"we\"ird\\name", "zeta"}));
}

TEST_F(TMongoObjectView_test, ADatabaseWithoutCollectionsKeepsAnEmptyCollectionsNode) {
  // The loop runs over a returned copy of the names, so dropping collections does not disturb it.
  for (const std::string& name : ServerCollections()) Factory.GetConnection()->RunCommand(DropCollectionCommand(name));
  View.RefreshItem->trigger();
  ASSERT_EQ(Tree.topLevelItemCount(), 1);
  EXPECT_EQ(CollectionsNode()->text(0), "Collections");
  EXPECT_EQ(CollectionsNode()->childCount(), 0);
}

TEST_F(TMongoObjectView_test, ClearAndAttachAgain) {
  View.Clear();
  EXPECT_EQ(Tree.topLevelItemCount(), 0);
  for (QAction* a : {View.RefreshItem, View.DropItem, View.ViewItem}) EXPECT_FALSE(a->isEnabled());
  View.Attach(&Factory);
  // The view's three entries plus the one from the fixture; a second set would make 7.
  EXPECT_EQ(Popup.actions().size(), 4);  // the entries are made once
  EXPECT_TRUE(View.RefreshItem->isEnabled());
  EXPECT_EQ(TreeCollections().size(), 3u);
  EXPECT_FALSE(View.DropItem->isEnabled());
  View.DropCollection();
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Please select a collection.");
}

TEST(TMongoObjectView, DropCommandCarriesAnyNameAsAJsonString) {
  // Each name must survive being written as JSON and parsed again. An unescaped quote in quo"te
  // would end the string early.
  for (const std::string name : {"plain", "quo\"te", "back\\slash", "new\nline", "tab\there", "ümlaut {x}"}) {
    PJsonValue command = ParseJson(DropCollectionCommand(name));
    ASSERT_TRUE(command) << name;
    EXPECT_EQ(command->GetS("drop"), name);
  }
}

}  // namespace
}  // namespace lds
