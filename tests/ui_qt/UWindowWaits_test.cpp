// Every exchange a window has with a slow server is a wait the window says, with a Stop: Next and Run
// (the check that the server answers), the information dialog and the run's own reads. Stop and
// Escape end it, the link stays usable, and no key pressed meanwhile acts once it is over. Also what
// the windows offer around them: the item's view, an opened query session saved as it ran, the words
// a stopped run says over a previous file, and the query window's keys.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TempHome.h"
#include "WizardFixture.h"
#include "core/ui/UComboEdit.h"
#include "mongo/ui/UMongoInfoDlg.h"
#include "mongo/ui/UMongoQueryForm.h"
#include "ui/windows/UConvertWizard.h"

namespace lds {
namespace {

class TWindowWaitsTest : public test::TWizardFolderFixture {
protected:
  /// Commands, finds' later batches and finds of collection "late" are answered after ten minutes
  /// while the file "slow" exists; "many" needs several batches.
  void ConnectSlow() {
    std::string many;
    for (int i = 1; i <= 3000; ++i) many += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
    Connect(test::MakeDataDir({{"test/many", many},
                               {"test/people",
                                "{\"_id\": 1, \"name\": \"Ann\", \"city\": \"Oslo\"}\n"
                                "{\"_id\": 2, \"name\": \"Bob\", \"city\": \"Rome\"}\n"
                                "{\"_id\": 3, \"name\": \"Cid\", \"city\": \"Oslo\"}\n"
                                "{\"_id\": 4, \"name\": \"Dan\", \"city\": \"Bern\"}\n"}}),
            "test",
            {"--command-delay-ms", "600000", "--get-more-delay-ms", "600000", "--batch-bytes", "8000", "--delay-while",
             Path("slow")});
  }
  void ServerSlow(bool slow) {
    if (slow)
      std::ofstream(Path("slow")) << "slow\n";
    else
      std::filesystem::remove(Path("slow"));
  }
  std::string Awaited() const { return "a reply from 127.0.0.1:" + std::to_string(Server->Port()); }
  /// Runs `act`; the first time `waiting` holds, `whileWaiting` runs (as the person looks and presses
  /// keys). Gives whether the wait was seen.
  static bool WhenWaiting(const std::function<bool()>& waiting, const std::function<void()>& whileWaiting,
                          const std::function<void()>& act) {
    bool seen = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (seen || !waiting()) return;
      seen = true;
      whileWaiting();
    });
    watch.start();
    act();
    watch.stop();
    return seen;
  }
  /// Keys the person pressed while the window waited, still in the queue: Return and Escape twice.
  static void QueueKeys(QWidget* to) {
    for (int i = 0; i < 2; ++i)
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
      }
  }
  static void TypeQuery(QWidget* page, const std::string& text) {
    auto* editor = test::Child<QPlainTextEdit>(page, "edtQuery");
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, QString::fromStdString(text));
  }
  static void TypeFileName(QWidget* page, const std::string& name) {
    QLineEdit* edit = test::Child<TComboEdit>(page, "edtDataFile")->Edit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(name));
    emit edit->editingFinished();
    QApplication::processEvents();
  }
  static std::string Memo(QWidget* page) {
    return test::Child<QPlainTextEdit>(page, "memOutput")->toPlainText().toStdString();
  }
};

// Next and Run check that the server answers before they go on. On a server slow to answer, the page
// says so with a Stop; Stop and Escape end the wait and the page stays, saying it stopped; Cancel and
// Next are not taken meanwhile; keys pressed during the wait do nothing once it is over, whether it was
// stopped or answered; the link stays usable and the next Next goes on.
TEST_F(TWindowWaitsTest, NextAndRunSayTheirWaitForTheServerAndStopOrEscapeEndIt) {
  ConnectSlow();
  enum class TEnd { Stop, Escape, Answer };
  struct TCase {
    const char* what;
    const char* convertType;
    /// Brings the wizard to the page whose Next is pressed (the server quick meanwhile).
    std::function<QWidget*(TConvertWizard&)> reach;
    TEnd end;
    /// Where one Next leads.
    std::function<QWidget*(TConvertWizard&)> next;
  };
  auto collectionPage = [](TConvertWizard& w) {
    QWidget* page = w.Pages.front().get();
    ChooseCollection(page, "people");
    return page;
  };
  auto queryPage = [](TConvertWizard& w) {
    QWidget* page = w.Pages.front().get();
    TypeQuery(page, "db.people.find({city: \"Oslo\"})");
    Click(page, "btnShowData");
    return page;
  };
  auto toDest = [](TConvertWizard& w) -> QWidget* { return w.DestPage; };
  const std::string file = Path("people.csv");
  auto summaryPage = [&](TConvertWizard& w) -> QWidget* {
    ChooseCollection(w.Pages.front().get(), "people");
    Click(w.Pages.front().get(), "btnNext");
    TypeFileName(w.DestPage, file);
    Click(w.DestPage, "btnNext");
    return w.SummaryPage;
  };
  const TCase cases[] = {
      {"Next on the collection page, Stop", "MongoCollectionToFile", collectionPage, TEnd::Stop, toDest},
      {"Next on the collection page, answered", "MongoCollectionToFile", collectionPage, TEnd::Answer, toDest},
      {"Next on the query page, Escape", "MongoQueryToFile", queryPage, TEnd::Escape, toDest},
      {"Next on the query page, answered", "MongoQueryToFile", queryPage, TEnd::Answer, toDest},
      {"Run on the summary page, Escape", "MongoCollectionToFile", summaryPage, TEnd::Escape,
       [](TConvertWizard& w) -> QWidget* { return w.ConvertPage; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    auto w = NewWizard(c.convertType);
    QWidget* page = c.reach(*w);
    ASSERT_EQ(w->CurrentPage(), page);
    Dialogs->Records.clear();
    auto* said = test::Child<QLabel>(page, "lblWait");
    auto* stop = test::Child<QPushButton>(page, "btnStopWait");
    EXPECT_FALSE(stop->isVisibleTo(page)) << "a Stop with nothing to stop";
    ServerSlow(true);
    std::string saidWhileWaiting;
    bool stopShown = false;
    bool seen = WhenWaiting([&] { return said->isVisibleTo(page) && said->text().contains("waiting for"); },
                            [&] {
                              saidWhileWaiting = said->text().toStdString();
                              stopShown = stop->isVisibleTo(page);
                              // Cancel and Next are not taken meanwhile; keys wait in the queue.
                              QTest::mouseClick(test::Child<QPushButton>(page, "btnCancel"), Qt::LeftButton);
                              QTest::mouseClick(test::Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
                              QueueKeys(page);
                              switch (c.end) {
                                case TEnd::Stop: QTest::mouseClick(stop, Qt::LeftButton); break;
                                case TEnd::Escape: QTest::keyClick(page, Qt::Key_Escape); break;
                                case TEnd::Answer: ServerSlow(false); break;
                              }
                            },
                            [&] { Click(page, "btnNext"); });
    ServerSlow(false);
    // What is still queued is delivered now: none of it may act.
    QApplication::processEvents();
    ASSERT_TRUE(seen) << "the page never said that it waits: " << said->text().toStdString();
    EXPECT_EQ(saidWhileWaiting, "Checking that the server answers: waiting for " + Awaited() + " ...");
    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(stop->isVisibleTo(page));
    EXPECT_FALSE(w->IsClosed()) << "a key or Cancel pressed during the wait closed the wizard";
    if (c.end == TEnd::Answer) {
      EXPECT_EQ(w->CurrentPage(), c.next(*w)) << "one Next, one step";
      EXPECT_FALSE(said->isVisibleTo(page)) << said->text().toStdString();
      EXPECT_TRUE(Dialogs->Records.empty()) << Dialogs->Records.front().Text;
    } else {
      EXPECT_EQ(w->CurrentPage(), page);
      EXPECT_EQ(said->text().toStdString(), "Stopped while waiting for " + Awaited() + ".");
      EXPECT_TRUE(Dialogs->Records.empty()) << Dialogs->Records.front().Text;
      EXPECT_FALSE(std::filesystem::exists(file)) << "the run started";
      // The link is usable: Next (Run) goes on at once.
      Click(page, "btnNext");
      EXPECT_EQ(w->CurrentPage(), c.next(*w));
      EXPECT_FALSE(said->isVisibleTo(page)) << "the stopped wait is still said: " << said->text().toStdString();
    }
    if (c.next(*w) == w->ConvertPage && c.end != TEnd::Answer) {
      const std::string memo = Memo(w->ConvertPage);
      EXPECT_EQ(memo.find("Convert Failed"), std::string::npos) << memo;
      EXPECT_TRUE(std::filesystem::exists(file)) << memo;
    }
    w->Closing = true;
  }
}

// The information dialog asks the server once it is on the screen: the wait is said under the system
// lines with a Stop; Escape and Stop end it, the dialog stays open and says it stopped. A server that
// cannot be reached is said in lines that fit the box.
TEST_F(TWindowWaitsTest, TheInformationDialogSaysItsWaitAndStopOrEscapeEndIt) {
  ConnectSlow();
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Stop");
    TMongoInfoDlg dialog;
    ServerSlow(true);
    std::string whileWaiting;
    bool stopShown = false, onScreen = false;
    bool seen = WhenWaiting([&] { return dialog.memInfo->toPlainText().contains("waiting for"); },
                            [&] {
                              whileWaiting = dialog.memInfo->toPlainText().toStdString();
                              stopShown = dialog.btnStop->isVisibleTo(&dialog);
                              onScreen = dialog.isVisible();
                              QueueKeys(&dialog);
                              QTest::mouseClick(test::Child<QPushButton>(&dialog, "btnClose"), Qt::LeftButton);
                              if (escape)
                                QTest::keyClick(dialog.memInfo, Qt::Key_Escape);
                              else
                                QTest::mouseClick(dialog.btnStop, Qt::LeftButton);
                            },
                            [&] {
                              dialog.show();
                              ASSERT_TRUE(test::WaitFor([&] { return !dialog.Reading; }));
                            });
    ServerSlow(false);
    QApplication::processEvents();
    ASSERT_TRUE(seen) << dialog.memInfo->toPlainText().toStdString();
    EXPECT_TRUE(onScreen);
    EXPECT_TRUE(stopShown);
    EXPECT_NE(whileWaiting.find("Reading the server's build information: waiting for " + Awaited() + " ..."),
              std::string::npos)
        << whileWaiting;
    const std::string text = dialog.memInfo->toPlainText().toStdString();
    EXPECT_NE(text.find("Source DB: Stopped while waiting for " + Awaited() + ".\n"), std::string::npos) << text;
    EXPECT_TRUE(dialog.isVisible()) << "a key or Close pressed during the wait closed the dialog";
    EXPECT_FALSE(dialog.btnStop->isVisibleTo(&dialog));
  }
  // The link is usable; then the server goes away: the message wraps within the box.
  {
    TMongoInfoDlg dialog;
    dialog.show();
    ASSERT_TRUE(test::WaitFor([&] { return !dialog.Reading; }));
    EXPECT_NE(dialog.memInfo->toPlainText().toStdString().find("Source DB Version: 3."), std::string::npos);
    EXPECT_EQ(dialog.memInfo->lineWrapMode(), QPlainTextEdit::NoWrap) << "the build information keeps its lines";
  }
  Server.reset();
  TMongoInfoDlg dialog;
  dialog.resize(520, 380);
  dialog.show();
  ASSERT_TRUE(test::WaitFor([&] { return !dialog.Reading; }));
  const std::string text = dialog.memInfo->toPlainText().toStdString();
  EXPECT_NE(text.find("Source DB: The connection to MongoDB server"), std::string::npos) << text;
  EXPECT_EQ(dialog.memInfo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// A run stopped while it waits for the server, over a file and its ".bak" of a run before: both stay
// as they were, and the Output says so, with the records that were not kept.
TEST_F(TWindowWaitsTest, AStopInTheMiddleOfARunSaysThePreviousFileAndItsBakWereKept) {
  ConnectSlow();
  const std::string file = Path("many.csv");
  test::WriteFileBytes(file, "previous\n");
  test::WriteFileBytes(file + ".bak", "older\n");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages.front().get(), "many");
  Click(w->Pages.front().get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  TypeFileName(w->DestPage, file);
  Click(w->DestPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
  auto* message = test::Child<QLabel>(w->ConvertPage, "lblMessage");
  bool slowed = false;
  QTimer slowOnceRunning;
  slowOnceRunning.setInterval(5);
  // The server turns slow once the run writes records: its next batch is awaited.
  QObject::connect(&slowOnceRunning, &QTimer::timeout, [&] {
    if (!slowed && w->ConvertPage->isVisible() && message->text().contains(" records / ")) {
      slowed = true;
      ServerSlow(true);
    }
  });
  slowOnceRunning.start();
  std::string saidWhileWaiting;
  bool stopEnabled = false;
  bool seen = WhenWaiting([&] { return message->text().contains("waiting for"); },
                          [&] {
                            saidWhileWaiting = message->text().toStdString();
                            auto* stop = test::Child<QPushButton>(w->ConvertPage, "btnStop");
                            stopEnabled = stop->isEnabled();
                            QTest::mouseClick(stop, Qt::LeftButton);
                          },
                          [&] { Click(w->SummaryPage, "btnNext"); });
  slowOnceRunning.stop();
  ServerSlow(false);
  const std::string memo = Memo(w->ConvertPage);
  ASSERT_TRUE(seen) << "the run never waited: " << memo;
  EXPECT_EQ(saidWhileWaiting, "Reading collection \"many\": waiting for " + Awaited() + " ...");
  EXPECT_TRUE(stopEnabled);
  EXPECT_EQ(test::ReadFileBytes(file), "previous\n");
  EXPECT_EQ(test::ReadFileBytes(file + ".bak"), "older\n");
  EXPECT_NE(memo.find("The run was stopped while it waited for " + Awaited()), std::string::npos) << memo;
  EXPECT_NE(memo.find("The item was stopped; the previous file \"" + file +
                      "\" was left as it was, and its \".bak\" too: the "),
            std::string::npos)
      << memo;
  EXPECT_NE(memo.find(" written before it stopped were not kept, as only an item read whole replaces a file"),
            std::string::npos)
      << memo;
  EXPECT_FALSE(test::Child<QPushButton>(w->ConvertPage, "btnStop")->isEnabled());
  w->Closing = true;
}

// The "..." of a collection on the Map page of Export All Collections opens a view of its first
// documents: its title and words say the export does not use it, and it has no query to type or run.
TEST_F(TWindowWaitsTest, TheItemButtonOpensAViewTheExportDoesNotUse) {
  ConnectSlow();
  auto w = NewWizard("MongoCollectionSetToFileSet");
  auto* map = dynamic_cast<TNToNWizard&>(*w).ItemMapPage;
  Click(w->Pages.front().get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  Click(w->DestPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), map);
  auto* grid = test::Child<QTableWidget>(map, "grdTables");
  int row = -1;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 1)->text() == "people") row = r;
  ASSERT_GE(row, 0);
  grid->setCurrentCell(row, 1);
  struct TSeen {
    std::string title, note, status, shown;
    bool editorShown = true, runShown = true, ranAgain = false;
  } seen;
  Modals.Then([&](QDialog& dialog) {
    auto* form = dialog.findChild<TMongoQueryForm*>();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return !form->IsFetching(); }));
    seen.title = dialog.windowTitle().toStdString();
    seen.note = form->lblNote->isVisibleTo(form) ? form->lblNote->text().toStdString() : "";
    seen.status = form->StatusText();
    seen.shown = form->memJson->toPlainText().toStdString();
    seen.editorShown = form->edtQuery->isVisibleTo(form);
    seen.runShown = form->tbQuery->widgetForAction(form->actRun)->isVisibleTo(form);
    // F5 in the documents runs nothing.
    form->memJson->setFocus();
    QTest::keyClick(form->memJson, Qt::Key_F5);
    seen.ranAgain = form->IsFetching() || form->memJson->toPlainText().isEmpty();
    dialog.reject();
  });
  test::Child<QToolButton>(grid->cellWidget(row, 1), "btnSourceItem")->click();
  ASSERT_EQ(Modals.Shown, std::vector<std::string>{"MongoQueryDlg"});
  EXPECT_EQ(seen.title, "First documents of \"people\" - a view, not used by the export");
  EXPECT_EQ(seen.note,
            "The first 20 documents of collection \"people\", to look at. The export does not use this view: it "
            "writes every document of the collection.");
  EXPECT_EQ(seen.status.rfind("First 4 records in ", 0), 0u) << seen.status;
  EXPECT_NE(seen.shown.find("\"Dan\""), std::string::npos) << seen.shown;
  EXPECT_FALSE(seen.editorShown) << "a query could be typed in the view";
  EXPECT_FALSE(seen.runShown);
  EXPECT_FALSE(seen.ranAgain);
  w->Closing = true;
}

// An opened query session, run as it was opened, is saved as it ran: Save Session asks for no run
// on the query page; Back to the query page and Next go on with the query that ran, and an edited
// text is to be run first.
TEST_F(TWindowWaitsTest, AnOpenedQuerySessionRunIsSavedAsItRan) {
  ConnectSlow();
  const std::string query = "db.people.find({city: \"Oslo\"})";
  test::WriteLines(Path("q.ulq"), {"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Csv",
                                   "Query=" + query, "DestFile=" + Path("q.csv"), "Encoding=UTF-8", "DestDelimiter=,",
                                   "DestQuotedBy=\"", "DestHeader=1"});
  auto w = NewWizard("MongoQueryToFile", false);
  w->StartLoadedSession(Path("q.ulq"));
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
  Click(w->SummaryPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
  std::string csv;
  ASSERT_EQ(test::RunPython({"-c",
                             "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
                             "print(len(rows) - 1, sorted(r[rows[0].index('name')] for r in rows[1:]))\n",
                             Path("q.csv")},
                            csv),
            0)
      << csv;
  EXPECT_EQ(csv, "2 ['Ann', 'Cid']\n");
  SaveDialogAnswers(Path("saved.ulq"));
  Click(w->ConvertPage, "btnSaveConfig");
  EXPECT_TRUE(Dialogs->Records.empty()) << Dialogs->Records.front().Text;
  ASSERT_TRUE(std::filesystem::exists(Path("saved.ulq")));
  const std::string saved = test::ReadFileBytes(Path("saved.ulq"));
  EXPECT_NE(saved.find("\nQuery=" + query + "\r\n"), std::string::npos) << saved;

  // Back to the query page: Next goes on with the session's query; an edited one is run first.
  QWidget* page = w->Pages.front().get();
  Click(w->ConvertPage, "btnBack");
  Click(w->SummaryPage, "btnBack");
  Click(w->DestPage, "btnBack");
  ASSERT_EQ(w->CurrentPage(), page);
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  EXPECT_TRUE(Dialogs->Records.empty()) << Dialogs->Records.front().Text;
  Click(w->DestPage, "btnBack");
  TypeQuery(page, "db.people.find({city: \"Rome\"})");
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), page);
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Run the query first.");
  Click(page, "btnShowData");
  EXPECT_EQ(test::Child<QLabel>(page, "lblRows")->text().toStdString(), "1 Records");
  Click(page, "btnNext");
  EXPECT_EQ(w->CurrentPage(), w->DestPage);
  w->Closing = true;
}

// The query window's buttons each have an underlined letter of their own and take the focus from the
// keys; a run the server refuses leaves Stop disabled.
TEST_F(TWindowWaitsTest, TheQueryWindowsButtonsHaveKeysAndAFailedRunLeavesNoStop) {
  ConnectSlow();
  TMongoQueryForm form;
  form.SetObjectFactory(Source.get());
  form.resize(600, 400);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  std::string letters;
  for (QAction* tool : {form.tbLoad, form.tbSave, form.actClear, form.actRun, form.tbStop, form.btnWrap}) {
    auto* button = qobject_cast<QToolButton*>(form.tbQuery->widgetForAction(tool));
    ASSERT_NE(button, nullptr);
    const QString text = button->text();
    const qsizetype at = text.indexOf('&');
    ASSERT_GE(at, 0) << "no underlined letter: " << text.toStdString();
    const char letter = static_cast<char>(text.at(at + 1).toLower().toLatin1());
    EXPECT_EQ(letters.find(letter), std::string::npos) << "a second " << letter << ": " << text.toStdString();
    letters += letter;
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << text.toStdString();
  }
  // Alt and the letter press the button: Clear empties the editor.
  form.SetQueryText("db.people.find()");
  form.edtQuery->setFocus();
  QTest::keyClick(form.edtQuery, Qt::Key_C, Qt::AltModifier);
  // (The button is pressed as a click it shows, a moment later.)
  EXPECT_TRUE(test::WaitFor([&] { return form.GetQueryText().empty(); })) << form.GetQueryText();

  form.SetQueryText("db.people.find({city: {$regex: 1}})");
  form.RunQuery();
  ASSERT_TRUE(test::WaitFor([&] { return !form.IsFetching(); }));
  EXPECT_FALSE(form.memJson->toPlainText().isEmpty());
  EXPECT_FALSE(form.tbStop->isEnabled()) << "Stop after a failed run: " << form.memJson->toPlainText().toStdString();
}

}  // namespace
}  // namespace lds
