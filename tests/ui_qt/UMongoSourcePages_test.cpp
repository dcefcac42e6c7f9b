// The MongoDB source pages driven as a user drives them against the test server: choosing a
// collection shows a sample, the query page runs its text, the collection list chooses the items;
// a sample reads no more than it shows and the columns need; a server that goes away is said and the page stays.
#include "mongo/ui/UMongoSourcePages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "DialogTestSupport.h"
#include "TempHome.h"
#include "WizardFixture.h"
#include "core/ui/USlotGuard.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"
#include "mongo/UMongoReader.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace lds {
namespace {

// Drives the MongoDB source pages through their real widgets, found by object name, while a test
// server answers from documents the test has written. A test first builds its data and connects,
// then opens a wizard, then acts on the page and reads back labels, memos, grids and recorded
// messages. What the person chose is checked in the session's options, after SaveAll or Next has
// carried it there. The recorded messages are shared state: reading them empties them, so a later
// check sees just what came after. Stopping the server or comparing its count of sent documents
// shows when a page talks to it.
class TMongoSourcePages_test : public test::TWizardFixture {
protected:
  // The handler one test installs holds a reference to a vector local to that test. Clearing it
  // here also covers a test that an ASSERT ended early, so no later slot calls into a vector that
  // is gone.
  ~TMongoSourcePages_test() override { SetSlotExceptionHandler(nullptr); }
  // "few" holds 7 documents, "many" 1000 and "other" 3.
  void ConnectToTestData() {
    // The keys read database/collection; the wizard then connects to the database "test".
    DataDir = test::MakeDataDir({{"test/few", Docs(7)}, {"test/many", Docs(1000)}, {"test/other", Docs(3)}});
    Connect(DataDir, "test");
  }
  // Builds one document per line with _id and n running from 1 to count, so a query on n has a
  // known number of hits. Docs(2) ends with {"_id": 2, "n": 2, "s": "v2"}; a count of 0 gives an
  // empty text.
  static std::string Docs(int count) {
    std::string json;
    for (int i = 1; i <= count; ++i)
      json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + ", \"s\": \"v" + std::to_string(i) +
              "\"}\n";
    return json;
  }
  // Documents the test server has sent since it started.
  long long Served() {
    // Asks over the connection the pages themselves use, so that connection must be alive. The
    // number is a running total, which is why the tests compare two readings instead of one value.
    std::string reply = Source->GetConnection()->RunCommand("{\"serverStatus\": 1}");
    // Takes the count in either form the reply may have: "returned": 17 and "returned":
    // {"$numberLong": "17"} both give 17.
    auto m = QRegularExpression("\"returned\":\\s*(?:\\{\"\\$numberLong\":\\s*\")?(\\d+)")
                 .match(QString::fromStdString(reply));
    // Without a match the test is marked as failed but goes on, and the empty capture turns into
    // 0.
    EXPECT_TRUE(m.hasMatch()) << reply;
    return m.captured(1).toLongLong();
  }
  static int Documents(QPlainTextEdit* memo) {
    // With the multiline option ^ matches at the start of each line. A document opens with a brace
    // in the first column, while nested objects are indented and so are not counted.
    return static_cast<int>(memo->toPlainText().count(QRegularExpression("^\\{", QRegularExpression::MultilineOption)));
  }
  // Reads a label or a memo by name; the label is tried first, so the name must belong to one of
  // the two kinds.
  static std::string Text(QWidget* page, const char* name) {
    if (auto* label = test::Child<QLabel>(page, name)) return label->text().toStdString();
    return test::Child<QPlainTextEdit>(page, name)->toPlainText().toStdString();
  }
  std::vector<std::string> Messages() {
    // Hands over the messages recorded since the last call and forgets them. A call whose result
    // is dropped serves to discard what came before the step under test.
    std::vector<std::string> texts;
    for (const auto& r : Dialogs->Records) texts.push_back(r.Text);
    Dialogs->Records.clear();
    return texts;
  }
  // Replaces the query by key events rather than by setting the text, so the page gets the edits
  // as it does from a person. Delete empties the editor first, so nothing of the former query is
  // left whatever the new text is.
  static void TypeQuery(QWidget* page, const std::string& text) {
    auto* editor = test::Child<QPlainTextEdit>(page, "edtQuery");
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, QString::fromStdString(text));
  }
  // Column 0 holds the check box and column 1 the collection's name. The names come back in row
  // order, which matters where a test compares them with the saved choice.
  static std::vector<std::string> GridNames(QTableWidget* grid, int column, bool checkedOnly) {
    std::vector<std::string> names;
    for (int row = 0; row < grid->rowCount(); ++row)
      if (!checkedOnly || grid->item(row, 0)->checkState() == Qt::Checked)
        names.push_back(grid->item(row, column)->text().toStdString());
    return names;
  }

  // Kept after the start so that a test can start a second server on the same documents.
  std::string DataDir;
};

TEST_F(TMongoSourcePages_test, CollectionPageShowsASampleOfTheChosenCollectionAndReadsNoMore) {
  ConnectToTestData();
  auto w = NewWizard("MongoCollectionToFile");
  QWidget* page = w->Pages[0].get();
  auto* box = test::Child<QComboBox>(page, "cbbSourceCollection");
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  // Sorted because the test asks which collections are offered, not in what order.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"few", "many", "other"}));
  EXPECT_EQ(box->currentIndex(), -1);
  // isVisibleTo asks whether the box would show if the page did, so the answer does not depend on
  // the page being on screen.
  EXPECT_FALSE(test::Child<QWidget>(page, "chkIncludeMongoID")->isVisibleTo(page));

  // Taken after the wizard has opened, so that what opening it read does not count against the
  // choice.
  long long before = Served();
  ChooseCollection(page, "many");
  EXPECT_EQ(Text(page, "lblRows"), "First 10 Records");
  EXPECT_EQ(Documents(test::Child<QPlainTextEdit>(page, "memJson")), 10);
  // The page's ten documents and the source's column sample, which a run reads too so that the
  // field map offers the run's columns: never the 1000.
  EXPECT_LE(Served() - before, 10 + MongoColumnSampleSize);

  ChooseCollection(page, "few");
  // 7 documents are fewer than the ten the page shows, so the label gives the full count without
  // "First".
  EXPECT_EQ(Text(page, "lblRows"), "7 Records");
  EXPECT_EQ(Documents(test::Child<QPlainTextEdit>(page, "memJson")), 7);
  EXPECT_TRUE(Dialogs->Records.empty());
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  w->ViewConfiguration->SaveAll();
  // The cast to a reference throws when the session holds another kind of source, so a wrong type
  // fails the test here.
  auto& source = dynamic_cast<TMongoCollectionSourceOptions&>(*w->Session->SourceSetOptions->SourceOptions);
  EXPECT_EQ(source.Collection, "few");
  EXPECT_FALSE(source.IncludeMongoID);
}

TEST_F(TMongoSourcePages_test, CollectionPageSaysWhatIsMissing) {
  ConnectToTestData();
  {
    auto w = NewWizard("MongoCollectionToFile");
    Click(w->Pages[0].get(), "btnNext");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Choose or type a collection name."});
    EXPECT_EQ(w->CurrentPage(), w->Pages[0].get());
  }
  std::string folder = lds::testing::NewTestFolder();
  // The session names a collection the server does not hold. IncludeMongoID=1 differs from the
  // false a new session ends up with, so a checked box further down can only come from this text.
  test::WriteLines(folder + "/gone.uld",
                   {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                    "SourceCollection=gone", "IncludeMongoID=1", "DestFile=" + folder + "/gone.csv"});
  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(folder + "/gone.uld");
  EXPECT_EQ(Messages(), std::vector<std::string>{"The source collection \"gone\" does not exist."});
  QWidget* page = w->Pages[0].get();
  EXPECT_EQ(test::Child<QComboBox>(page, "cbbSourceCollection")->currentIndex(), -1);
  // Loading shows no sample; the hidden check box keeps the session's value.
  EXPECT_EQ(Text(page, "memJson"), "");
  EXPECT_TRUE(test::Child<QCheckBox>(page, "chkIncludeMongoID")->isChecked());
}

// The sample shows each element of an array on a line of its own, and the closing bracket on a line
// of its own as an object's closing brace is; empty arrays and brackets inside texts stay as they are.
TEST_F(TMongoSourcePages_test, SampleShowsAnArraysElementsEachOnItsOwnLine) {
  // One document holds the hard cases together: a bracket inside a text, an empty array, and an
  // array whose elements are an array and an object.
  Connect(test::MakeDataDir({{"test/tagged",
                              "{\"_id\": 1, \"tags\": [\"a\", \"b]\"], \"none\": [], "
                              "\"pairs\": [[1, 2], {\"x\": 3}]}\n"}}),
          "test");
  auto w = NewWizard("MongoCollectionToFile");
  QWidget* page = w->Pages[0].get();
  ChooseCollection(page, "tagged");
  QStringList lines = test::Child<QPlainTextEdit>(page, "memJson")->toPlainText().split('\n');
  // Carriage returns are dropped so that the comparisons hold with either kind of line end.
  for (QString& line : lines) line.remove('\r');
  // Compares whole lines, tabs included, so each check also fixes the depth: one tab for a field,
  // two for an array's element, three for what lies inside that element.
  auto has = [&](const QString& line) { return lines.contains(line); };
  EXPECT_TRUE(has("\t\"tags\": [")) << lines.join('|').toStdString();
  EXPECT_TRUE(has("\t\t\"a\","));
  EXPECT_TRUE(has("\t\t\"b]\""));
  // Either form passes, so the check does not depend on whether another field follows.
  EXPECT_TRUE(has("\t\"none\": [],") || has("\t\"none\": []"));
  EXPECT_TRUE(has("\t\t[")) << lines.join('|').toStdString();
  EXPECT_TRUE(has("\t\t\t1,"));
  EXPECT_TRUE(has("\t\t\t2"));
  EXPECT_TRUE(has("\t\t],"));
  EXPECT_TRUE(has("\t\t{"));
  EXPECT_TRUE(has("\t\t\t\"x\": 3"));
  EXPECT_TRUE(has("\t\t}"));
  // Every closing bracket of a non-empty array starts its line.
  for (const QString& line : lines) {
    QString bare = line.trimmed();
    // Leaves out the empty array and the text "b]", whose brackets do not close a block. Of the
    // rest, "]," passes while a line such as "2]" fails.
    if (bare.contains(']') && !bare.contains("[]") && !bare.contains("b]")) {
      EXPECT_TRUE(bare == "]" || bare == "],") << line.toStdString();
    }
  }
}

// A value the reader cannot read (a MinKey) in a document of the sample is the data's fault: the
// source page says where it is (collection, document, field, type), as a run does, and the error
// report, which is for faults of the program, stays shut. Next says it again and stays; another
// collection goes on.
TEST_F(TMongoSourcePages_test, AnUnreadableCollectionIsSaidOnItsPageNotInTheErrorReport) {
  std::vector<std::string> reported;
  // Collects whatever escapes a slot, which would otherwise go to the error report; the last line
  // of the test expects nothing here.
  SetSlotExceptionHandler([&reported](const std::string& message) { reported.push_back(message); });
  const std::string good = "{\"_id\": 1, \"n\": 1}\n{\"_id\": 2, \"n\": 2}\n";
  // The unreadable value sits in the first document of one collection and behind two good ones in
  // the other, so the messages must name document 1 and document 3. A reader that reported a fixed
  // position would pass one case at most.
  DataDir = test::MakeDataDir({{"test/first", "{\"_id\": 1, \"low\": {\"$minKey\": 1}}\n" + good},
                               {"test/third", good + "{\"_id\": 3, \"low\": {\"$minKey\": 1}}\n"},
                               {"test/few", Docs(7)}});
  Connect(DataDir, "test");
  struct TCase {
    const char* collection;
    std::string said;
  };
  const TCase cases[] = {
      {"first",
       "Collection \"first\", document 1 (_id 1): field \"low\" holds a MinKey value (BSON type 255), "
       "which cannot be read"},
      {"third",
       "Collection \"third\", document 3 (_id 3): field \"low\" holds a MinKey value (BSON type 255), "
       "which cannot be read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.collection);
    {
      SCOPED_TRACE("Export From Collection");
      auto w = NewWizard("MongoCollectionToFile");
      QWidget* page = w->Pages[0].get();
      ChooseCollection(page, c.collection);
      // The message comes with the choice itself, before Next is pressed, and no record count is
      // shown for a sample that failed.
      EXPECT_EQ(Messages(), std::vector<std::string>{c.said});
      EXPECT_EQ(Text(page, "lblRows"), "");
      Click(page, "btnNext");
      EXPECT_EQ(Messages(), std::vector<std::string>{c.said});
      EXPECT_EQ(w->CurrentPage(), page);
      // A readable collection must clear the failed state: its sample appears and Next goes on
      // without a further message.
      ChooseCollection(page, "few");
      EXPECT_EQ(Text(page, "lblRows"), "7 Records");
      Click(page, "btnNext");
      EXPECT_EQ(w->CurrentPage(), w->DestPage);
      EXPECT_TRUE(Messages().empty());
    }
    {
      SCOPED_TRACE("Export Similar Collections");
      auto w = NewWizard("MongoCollectionSetToFile");
      QWidget* page = w->Pages[0].get();
      auto* grid = test::Child<QTableWidget>(page, "grdCollectionList");
      // Sets the check box of the row with this name and leaves the other rows alone; a name that
      // is not listed changes nothing.
      auto check = [grid](const std::string& name, bool on) {
        for (int row = 0; row < grid->rowCount(); ++row)
          if (grid->item(row, 1)->text().toStdString() == name)
            grid->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      };
      // A new list starts with its collections checked, so they are cleared first; otherwise the
      // choice would hold more than the one under test.
      Click(page, "btnSelectNone");
      check(c.collection, true);
      Click(page, "btnNext");
      // Exactly one message is expected for checking the row and pressing Next together.
      EXPECT_EQ(Messages(), std::vector<std::string>{c.said});
      EXPECT_EQ(w->CurrentPage(), page);
      // The unreadable collection must be taken out, not just joined by a good one, before Next
      // can go on.
      check(c.collection, false);
      check("few", true);
      Click(page, "btnNext");
      EXPECT_EQ(w->CurrentPage(), w->DestPage);
      EXPECT_TRUE(Messages().empty());
    }
  }
  EXPECT_TRUE(reported.empty()) << "the error report opened: " << ::testing::PrintToString(reported);
}

// Keys stepping through the collection list (typed letters, arrows) read the collection the person
// stops at (a pause, or Next), not each one passed: "minkey", whose document cannot be read, lies
// between "few" and "mixed", and passing it says nothing.
TEST_F(TMongoSourcePages_test, KeysThroughTheListReadOnlyTheCollectionThePersonStopsAt) {
  // "minkey" and "mixed" share their first two letters: typing "m" and "mi" stops at "minkey" on
  // the way, and the "x" moves on to "mixed".
  DataDir = test::MakeDataDir(
      {{"test/few", Docs(7)}, {"test/minkey", "{\"_id\": 1, \"low\": {\"$minKey\": 1}}\n"}, {"test/mixed", Docs(3)}});
  Connect(DataDir, "test");
  struct TCase {
    const char* what;
    std::function<void(QComboBox*)> keys;
    bool pause;  ///< the person stops typing; else Next is pressed at once
  };
  // Returns a function that types the text later. It keeps just the pointer, which is enough
  // because the callers pass string literals, and those live as long as the program.
  auto type = [](const char* text) { return [text](QComboBox* box) { QTest::keyClicks(box, text); }; };
  // Choosing "few" first gives the arrows a known start: the first Down reaches "minkey", the
  // second "mixed".
  auto down = [](QComboBox* box) {
    ChooseCollection(box->window(), "few");
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
  };
  const TCase cases[] = {
      {"\"mix\" typed, then a pause", type("mix"), true},
      {"\"mix\" typed, then Next at once", type("mix"), false},
      {"Down twice from \"few\", then a pause", down, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = NewWizard("MongoCollectionToFile");
    QWidget* page = w->Pages[0].get();
    auto* box = test::Child<QComboBox>(page, "cbbSourceCollection");
    box->setFocus();
    // Qt joins letters typed within this interval into one search. Waiting a little longer keeps
    // the "mix" of one case from being added to the "mix" of the case before.
    QTest::qWait(QApplication::keyboardInputInterval() + 20);  // a new search
    // Discards what was recorded so far, so that the check below sees just what the keys caused.
    Messages();
    c.keys(box);
    ASSERT_EQ(box->currentText().toStdString(), "mixed");
    if (c.pause) {
      // Checked straight after the last key, before events have had time to run. In the arrow case
      // "few" had already been read, so the empty label also shows that moving on cleared its
      // count.
      EXPECT_EQ(Text(page, "lblRows"), "") << "read before the person stopped";
      ASSERT_TRUE(test::WaitFor([&] { return Text(page, "lblRows") == "3 Records"; }));
    } else {
      // Next must not wait for the pause: it reads the pending collection itself, so the count is
      // there as soon as the click returns.
      Click(page, "btnNext");
      ASSERT_EQ(w->CurrentPage(), w->DestPage);
      EXPECT_EQ(Text(page, "lblRows"), "3 Records");
    }
    EXPECT_EQ(Documents(test::Child<QPlainTextEdit>(page, "memJson")), 3);
    // Passing "minkey" would have left its message here if it had been read.
    EXPECT_EQ(Messages(), std::vector<std::string>{}) << "a collection passed on the way was read";
    w->ViewConfiguration->SaveAll();
    EXPECT_EQ(dynamic_cast<TMongoCollectionSourceOptions&>(*w->Session->SourceSetOptions->SourceOptions).Collection,
              "mixed");
    w->Closing = true;
  }
}

TEST_F(TMongoSourcePages_test, QueryPageRunsTheTypedTextForTenDocumentsAtMost) {
  ConnectToTestData();
  auto w = NewWizard("MongoQueryToFile");
  QWidget* page = w->Pages[0].get();
  // A new page refuses Next until a query has run; asking for data with an empty editor is refused
  // separately and puts the cursor into the editor.
  Click(page, "btnNext");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Run the query first."});
  Click(page, "btnShowData");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Type a query."});
  EXPECT_EQ(page->focusWidget(), test::Child<QWidget>(page, "edtQuery"));

  // n runs from 1, so n below 6 hits the documents 1 to 5. The projection keeps s and drops n,
  // which the search for "n" in the memo relies on.
  TypeQuery(page, "db.many.find({n: {$lt: 6}}, {s: 1})");
  Click(page, "btnShowData");
  EXPECT_EQ(Text(page, "lblRows"), "5 Records");
  EXPECT_EQ(Documents(test::Child<QPlainTextEdit>(page, "memData")), 5);
  EXPECT_EQ(Text(page, "memData").find("\"n\""), std::string::npos);  // the projection ran

  long long before = Served();
  TypeQuery(page, "db.many.find()");
  // The query hits 1000 documents, yet the page may fetch no more than the ten it shows and the
  // column sample.
  Click(page, "btnShowData");
  EXPECT_EQ(Text(page, "lblRows"), "First 10 Records");
  EXPECT_LE(Served() - before, 10 + MongoColumnSampleSize);

  // A text that is no find shows the server's answer; Next is then allowed.
  TypeQuery(page, "db.many.count()");
  Click(page, "btnShowData");
  // The answer is shown as it stands and there are no documents to count, hence 0 records; the run
  // still counts as done for Next.
  EXPECT_EQ(Text(page, "memData"), "1000");
  EXPECT_EQ(Text(page, "lblRows"), "0 Records");
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  w->ViewConfiguration->SaveAll();
  EXPECT_EQ(dynamic_cast<TMongoQuerySourceOptions&>(*w->Session->SourceSetOptions->SourceOptions).Query,
            "db.many.count()");
  EXPECT_TRUE(Messages().empty());

  // A query the server refuses is said; the page stays.
  Click(w->DestPage, "btnBack");
  TypeQuery(page, "db.many.find({n: {$regex: 1}})");
  Click(page, "btnShowData");
  // Checks that one message came, not its wording.
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Text(page, "memData"), "");
  EXPECT_EQ(w->CurrentPage(), page);
}

TEST_F(TMongoSourcePages_test, QueryPageSaysAQueryItDoesNotUnderstandBeforeAskingTheServer) {
  ConnectToTestData();
  auto w = NewWizard("MongoQueryToFile");
  QWidget* page = w->Pages[0].get();
  // Positions count from 1: "db.many.find(" takes 13 characters, the brace, n, colon and space
  // fill 14 to 17, and the closing brace where a value should stand is number 18.
  const std::string bad = "db.many.find({n: })";
  const std::string said =
      "The query is not understood: at position 18, JSON value expected at \"}\". A query reads "
      "db.<collection>.find(<query>, <projection>), optionally followed by .sort(<order>), .skip(<count>) and "
      ".limit(<count>). Query: " +
      bad;
  // A text changed after it ran is read again at Next: the session keeps no query its run would refuse.
  TypeQuery(page, "db.many.find({n: 1})");
  Click(page, "btnShowData");
  EXPECT_EQ(Text(page, "lblRows"), "1 Records");
  TypeQuery(page, bad);
  // The earlier run does not vouch for the new text, so Next must read it again, refuse it and
  // lead back to the editor.
  Click(page, "btnNext");
  EXPECT_EQ(Messages(), std::vector<std::string>{said});
  EXPECT_EQ(w->CurrentPage(), page);
  EXPECT_EQ(page->focusWidget(), test::Child<QWidget>(page, "edtQuery"));
  // The server gone: the query is what is said, and the sample of the text before it goes.
  Server.reset();
  // The same message with no server running shows that the text is checked before the server is
  // asked.
  Click(page, "btnShowData");
  EXPECT_EQ(Messages(), std::vector<std::string>{said});
  EXPECT_EQ(Text(page, "memData"), "");
  EXPECT_EQ(Text(page, "lblRows"), "");
  // A query that can be read does get as far as the server, so now the lost connection is what is
  // said.
  TypeQuery(page, "db.many.find({n: 1})");
  Click(page, "btnShowData");
  std::vector<std::string> server = Messages();
  ASSERT_EQ(server.size(), 1u);
  // rfind with position 0 tests how the text starts; the port and the reason after it are left
  // open.
  EXPECT_EQ(server[0].rfind("The connection to MongoDB server 127.0.0.1:", 0), 0u) << server[0];
}

TEST_F(TMongoSourcePages_test, LoadedQueryMustBeRunBeforeNext) {
  ConnectToTestData();
  std::string folder = lds::testing::NewTestFolder();
  // A session keeps a value on one line, so {<br>} stands for the line break inside the query and
  // becomes a real one in the editor.
  test::WriteLines(folder + "/q.ulq",
                   {"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Csv",
                    "Query=db.few.find(){<br>}.limit(2)", "DestFile=" + folder + "/q.csv"});
  auto w = NewWizard("MongoQueryToFile", false);
  w->StartLoadedSession(folder + "/q.ulq");
  QWidget* page = w->Pages[0].get();
  EXPECT_EQ(Text(page, "edtQuery"), "db.few.find()\n.limit(2)");
  // Loading puts the query into the editor but does not run it, which is why Next asks for a run
  // below.
  EXPECT_EQ(Text(page, "memData"), "");
  // The loaded session leaves the wizard on its summary page, so two steps back lead to the source
  // page.
  Click(w->SummaryPage, "btnBack");
  Click(w->DestPage, "btnBack");
  ASSERT_EQ(w->CurrentPage(), page);
  Click(page, "btnNext");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Run the query first."});
  Click(page, "btnShowData");
  EXPECT_EQ(Text(page, "lblRows"), "2 Records");
}

TEST_F(TMongoSourcePages_test, CollectionListChoosesTheCheckedCollections) {
  ConnectToTestData();
  auto w = NewWizard("MongoCollectionSetToFile");
  QWidget* page = w->Pages[0].get();
  EXPECT_FALSE(test::Child<QWidget>(page, "btnBack")->isVisibleTo(page));
  auto* grid = test::Child<QTableWidget>(page, "grdCollectionList");
  // Asks for the checked rows alone, so finding the three names also proves that a new list starts
  // fully checked.
  std::vector<std::string> all = GridNames(grid, 1, true);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"few", "many", "other"}));

  Click(page, "btnSelectNone");
  Click(page, "btnNext");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Select the items to export."});
  Click(page, "btnSelectAll");
  // Space on a row's check box takes it out.
  int many = -1;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, 1)->text() == "many") many = row;
  grid->setFocus();
  grid->setCurrentCell(many, 0);
  // The key goes to the grid's viewport with the row's check box cell current, so the box changes
  // as it does under a person's hand.
  QTest::keyClick(grid->viewport(), Qt::Key_Space);
  EXPECT_EQ(grid->item(many, 0)->checkState(), Qt::Unchecked);
  // Read from the grid before Next, so the saved choice is compared with what was on screen, order
  // included.
  std::vector<std::string> chosen = GridNames(grid, 1, true);
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*w->Session->SourceSetOptions);
  EXPECT_EQ(set.GetChoiceItems().Items(), chosen);
  // The source options now stand for the first chosen collection.
  EXPECT_EQ(set.SourceOptions->GetItemName(), chosen.front());
  // More than zero columns shows that the collection's fields were read when the page was left.
  EXPECT_GT(set.SourceOptions->OriginColumnCount(), 0);
}

TEST_F(TMongoSourcePages_test, LoadedListChecksOnlyTheCollectionsThatStillExist) {
  ConnectToTestData();
  std::string folder = lds::testing::NewTestFolder();
  // "gone" is not on the server: it must be missing from the checked rows and also from the choice
  // saved afterwards.
  test::WriteLines(folder + "/s.uls",
                   {"[Export]", "ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Csv",
                    "SelectedItems=other,gone", "DestFile=" + folder + "/s.csv"});
  auto w = NewWizard("MongoCollectionSetToFile", false);
  w->StartLoadedSession(folder + "/s.uls");
  auto* grid = test::Child<QTableWidget>(w->Pages[0].get(), "grdCollectionList");
  EXPECT_EQ(GridNames(grid, 1, true), std::vector<std::string>{"other"});
  w->ViewConfiguration->SaveAll();
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*w->Session->SourceSetOptions);
  EXPECT_EQ(set.GetChoiceItems().Items(), std::vector<std::string>{"other"});
}

TEST_F(TMongoSourcePages_test, LoadedListKeepsTheSessionsOrderAndAddsNewChoicesAfterIt) {
  // The order is the run's: the first collection's columns make a shared file's header, as on the
  // command line.
  ConnectToTestData();
  std::string folder = lds::testing::NewTestFolder();
  test::WriteLines(folder + "/s.uls",
                   {"[Export]", "ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Csv",
                    "SelectedItems=other,few", "DestFile=" + folder + "/s.csv"});
  auto w = NewWizard("MongoCollectionSetToFile", false);
  w->StartLoadedSession(folder + "/s.uls");
  // Taken once and read after several SaveAll calls, so the test relies on the session keeping the
  // same options object.
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(*w->Session->SourceSetOptions);
  w->ViewConfiguration->SaveAll();
  // Saving without a change must keep "other" before "few" as the session has them.
  EXPECT_EQ(set.GetChoiceItems().Items(), (std::vector<std::string>{"other", "few"}));
  auto* grid = test::Child<QTableWidget>(w->Pages[0].get(), "grdCollectionList");
  // Selecting all adds just "many", which goes to the end; the two already chosen keep their
  // places.
  Click(w->Pages[0].get(), "btnSelectAll");
  w->ViewConfiguration->SaveAll();
  EXPECT_EQ(set.GetChoiceItems().Items(), (std::vector<std::string>{"other", "few", "many"}));
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, 1)->text() == "other") grid->item(row, 0)->setCheckState(Qt::Unchecked);
  w->ViewConfiguration->SaveAll();
  // Taking out "other" closes the gap without sorting the rest anew.
  EXPECT_EQ(set.GetChoiceItems().Items(), (std::vector<std::string>{"few", "many"}));
}

TEST_F(TMongoSourcePages_test, ServerGoingAwayIsSaidAndThePageStaysUsable) {
  ConnectToTestData();
  // Read while the server still exists: the message names this port, and the second server must
  // listen on it to be found again.
  int port = Server->Port();
  auto w = NewWizard("MongoCollectionToFile");
  QWidget* page = w->Pages[0].get();
  Server.reset();
  ChooseCollection(page, "many");
  std::vector<std::string> said = Messages();
  ASSERT_EQ(said.size(), 1u);
  const std::string lost = "The connection to MongoDB server 127.0.0.1:" + std::to_string(port) + " is lost";
  // The message is checked in three parts, start, middle and end, because the reason for the
  // failed logon in between may vary.
  EXPECT_EQ(said[0].rfind(lost, 0), 0u) << said[0];
  // The first letter is left out so that the phrase is found with a capital or a small one.
  EXPECT_NE(said[0].find("ogging on again failed: "), std::string::npos) << said[0];  // the failure follows
  const std::string advice = ". Once the server answers, choose the collection again to log on again.";
  // Compares the end of the message. The min keeps the start at 0 when the message is shorter than
  // the advice; the unsigned difference would otherwise wrap and substr would throw.
  EXPECT_EQ(said[0].substr(said[0].size() - std::min(said[0].size(), advice.size())), advice) << said[0];
  EXPECT_EQ(w->CurrentPage(), page);
  EXPECT_EQ(Text(page, "lblRows"), "");

  // The server is back: choosing again reads the sample.
  Server =
      std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", DataDir, "--port", std::to_string(port)});
  // No new wizard is opened: choosing a collection is enough to log on again over the same
  // address.
  ChooseCollection(page, "few");
  EXPECT_EQ(Text(page, "lblRows"), "7 Records");
  EXPECT_TRUE(Messages().empty());
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  Click(w->DestPage, "btnBack");
  EXPECT_EQ(w->CurrentPage(), page);
  Click(page, "btnCancel");
  EXPECT_TRUE(w->IsClosed());
}

TEST_F(TMongoSourcePages_test, ItemMapButtonOpensTheViewOfTheCollection) {
  ConnectToTestData();
  auto w = NewWizard("MongoCollectionSetToFileSet");
  Click(w->Pages[0].get(), "btnNext");
  Click(w->DestPage, "btnNext");
  // The item map page belongs to the wizard for many items to many files, so the test needs that
  // type to reach it.
  auto& many = dynamic_cast<TNToNWizard&>(*w);
  ASSERT_EQ(w->CurrentPage(), many.ItemMapPage);
  auto* grid = test::Child<QTableWidget>(many.ItemMapPage, "grdTables");
  int row = -1;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 1)->text() == "few") row = r;
  // Stops here when "few" is not listed, since the row is used as an index below.
  ASSERT_GE(row, 0);
  // Filled inside the dialog's handler and checked after it has closed; -1 tells a handler that
  // never got to the count from an empty sample.
  std::string query, status;
  int documents = -1;
  // Must be set before the click: the dialog is modal, so the click does not return until it has
  // been dealt with.
  Modals.Then([&](QDialog& dialog) {
    auto* form = dialog.findChild<TMongoQueryForm*>();
    // ASSERT leaves just this handler, not the test; the untouched values then fail the checks at
    // the end.
    ASSERT_NE(form, nullptr);
    // The form fetches in the background, so its texts are final only once it has stopped.
    EXPECT_TRUE(test::WaitFor([&] { return !form->IsFetching(); }));
    query = form->GetQueryText();
    status = form->StatusText();
    documents = Documents(form->memJson);
  });
  // The button sits inside the widget laid over the name cell, so it is looked up there and not
  // among the grid's items.
  auto* button = grid->cellWidget(row, 1)->findChild<QToolButton*>("btnSourceItem");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"MongoQueryDlg"});
  // The view asks for at most 20 documents; "few" has 7, so all of them arrive.
  EXPECT_EQ(query, "db.few.find().limit(20)");
  EXPECT_EQ(documents, 7);
  EXPECT_EQ(status.rfind("First 7 records in ", 0), 0u) << status;
}

}  // namespace
}  // namespace lds
