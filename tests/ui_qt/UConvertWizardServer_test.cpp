// The wizard against a server that is slow to answer or goes away: the convert page shows at once and
// says what it waits for, Escape asks whether to stop the wait as it does a run, and a lost logon is
// said at every later step with the way to log on again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "DialogTestSupport.h"
#include "TempHome.h"
#include "WizardFixture.h"
#include "core/ui/UComboEdit.h"
#include "core/ui/USlotGuard.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace lds {
namespace {

// Types the file's name into the destination page's name box, as a person does.
void TypeFileName(QWidget* page, const std::string& name) {
  QLineEdit* edit = test::Child<TComboEdit>(page, "edtDataFile")->Edit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(name));
  emit edit->editingFinished();
  QApplication::processEvents();
}

class TConvertWizardSlowServerTest : public test::TWizardFolderFixture {
protected:
  /// The server answers every find of the run late: ten minutes, unless the test lets it answer.
  void ConnectSlow() {
    std::string json;
    for (int i = 1; i <= 300; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
    Connect(test::MakeDataDir({{"test/many", json}}), "test",
            {"--find-delay-ms", "600000", "--delay-while", Path("slow")});
  }
  void ServerSlow(bool slow) {
    if (slow)
      std::ofstream(Path("slow")) << "slow\n";
    else
      std::filesystem::remove(Path("slow"));
  }
  static std::string Text(QWidget* page, const char* name) {
    return test::Child<QLabel>(page, name)->text().toStdString();
  }
};

// What the person sees while the run's sample read waits for the server, taken at the moment the
// page first says it waits.
struct TSeenWhileWaiting {
  bool ConvertPageShown = false;
  bool SummaryPageHidden = false;
  bool StopEnabled = false;
  std::string Message;
};

TEST_F(TConvertWizardSlowServerTest, TheConvertPageShowsAtOnceAndEscapeStopsTheWait) {
  ConnectSlow();
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "Escape, then Yes: the wait ends and the file is not written"
                      : "Escape, then No: the run goes on once the server answers");
    std::filesystem::remove(Path("many.csv"));
    Dialogs->Records.clear();
    Dialogs->Answers = {stop ? TDialogAnswer::Yes : TDialogAnswer::No};
    // Set up on the pages (the collection's sample is read while the server is quick).
    auto w = NewWizard("MongoCollectionToFile");
    ChooseCollection(w->Pages.front().get(), "many");
    Click(w->Pages.front().get(), "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->DestPage);
    TypeFileName(w->DestPage, Path("many.csv"));
    Click(w->DestPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
    ServerSlow(true);
    TSeenWhileWaiting seen;
    bool escaped = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (escaped || !w->ConvertPage->isVisible()) return;
      std::string message = Text(w->ConvertPage, "lblMessage");
      if (message.find("waiting for") == std::string::npos) return;
      escaped = true;
      seen = {w->ConvertPage->isVisible(), !w->SummaryPage->isVisible(),
              test::Child<QPushButton>(w->ConvertPage, "btnStop")->isEnabled(), message};
      QTest::keyClick(w->ConvertPage, Qt::Key_Escape);
      // No: the server answers now, and the run goes on with its reply.
      if (!stop) ServerSlow(false);
    });
    watch.start();
    Click(w->SummaryPage, "btnNext");  // Run: returns when the run has ended
    watch.stop();
    ServerSlow(false);

    ASSERT_TRUE(escaped) << "the page never said that it waits; it says "
                         << (w->ConvertPage ? Text(w->ConvertPage, "lblMessage") : "");
    EXPECT_TRUE(seen.ConvertPageShown);
    EXPECT_TRUE(seen.SummaryPageHidden);
    EXPECT_TRUE(seen.StopEnabled);
    EXPECT_EQ(seen.Message, "Reading the sample of collection \"many\": waiting for a reply from 127.0.0.1:" +
                                std::to_string(Server->Port()) + " ...");
    // The first question is Escape's (closing the wizard after the run may ask to save the session).
    ASSERT_FALSE(Dialogs->Records.empty());
    EXPECT_EQ(Dialogs->Records[0].Kind, "Confirm");
    EXPECT_EQ(Dialogs->Records[0].Text, "A conversion is running. Stop it and close?");
    std::string memo = test::Child<QPlainTextEdit>(w->ConvertPage, "memOutput")->toPlainText().toStdString();
    if (stop) {
      EXPECT_NE(memo.find("The run was stopped while it waited for a reply from 127.0.0.1:"), std::string::npos)
          << memo;
      EXPECT_EQ(memo.find("Convert Failed"), std::string::npos) << memo;
      EXPECT_FALSE(std::filesystem::exists(Path("many.csv"))) << memo;
      EXPECT_TRUE(w->IsClosed()) << "Yes closes the wizard once the run has ended";
      // The connection stays usable: the late reply is dropped when it comes.
      ASSERT_TRUE(Source->GetConnection()->IsConnected());
    } else {
      EXPECT_EQ(memo.find("Stopped"), std::string::npos) << memo;
      int lines = 0;
      for (char c : test::ReadFileBytes(Path("many.csv"))) lines += c == '\n';
      EXPECT_EQ(lines, 301) << memo;
      EXPECT_EQ(w->CurrentPage(), w->ConvertPage);
      // The page no longer says it waits.
      EXPECT_EQ(Text(w->ConvertPage, "lblMessage").find("waiting for"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

class TConvertWizardLostLogonTest : public test::TWizardFolderFixture {
protected:
  /// The one message the step gave, or what it gave instead.
  std::string Said() {
    std::string all;
    for (const auto& r : Dialogs->Records) all += (all.empty() ? "" : "\n") + r.Kind + ": " + r.Text;
    Dialogs->Records.clear();
    return all;
  }
  /// The step said once, plainly (no brackets in brackets), that the connection is lost, why, and what to do.
  static void ExpectLost(const std::string& said, int port, const char* button) {
    const std::string lost = "Error: The connection to MongoDB server 127.0.0.1:" + std::to_string(port) + " is lost";
    EXPECT_EQ(said.rfind(lost, 0), 0u) << said;
    EXPECT_TRUE(said.find(lost + ": ") != std::string::npos || said.find(lost + ", and logging on again failed: ") == 0)
        << said;
    EXPECT_NE(said.find("ogging on again failed: "), std::string::npos) << said;
    const std::string advice = std::string(". Once the server answers, press ") + button +
                               " again to log on again, or choose Database > Logoff and then Database > Logon in the "
                               "main window.";
    EXPECT_EQ(said.size() >= advice.size() ? said.substr(said.size() - advice.size()) : said, advice) << said;
    EXPECT_EQ(said.find('('), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << "said more than once: " << said;
  }
  void StartServerAgain(const std::string& data, int port) {
    Server =
        std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", data, "--port", std::to_string(port)});
  }
  /// The collections the source page lists: the drop-down's entries or the grid's rows.
  static std::vector<std::string> Listed(QWidget* page) {
    std::vector<std::string> names;
    if (auto* box = page->findChild<QComboBox*>("cbbSourceCollection"))
      for (int i = 0; i < box->count(); ++i) names.push_back(box->itemText(i).toStdString());
    if (auto* grid = page->findChild<QTableWidget*>("grdCollectionList"))
      for (int row = 0; row < grid->rowCount(); ++row) names.push_back(grid->item(row, 1)->text().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The server goes away while the wizard is open: every later step says the connection is lost and
// how to log on again, and stays; once the server is back the step logs on again and goes on.
TEST_F(TConvertWizardLostLogonTest, EveryLaterStepSaysTheConnectionIsLostUntilTheServerIsBack) {
  std::string data =
      test::MakeDataDir({{"test/people", "{\"_id\": 1, \"name\": \"a\"}\n{\"_id\": 2, \"name\": \"b\"}\n"}});
  Connect(data, "test");
  const int port = Server->Port();
  auto w = NewWizard("MongoCollectionToFile");
  QWidget* source = w->Pages.front().get();
  ChooseCollection(source, "people");
  Click(source, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  TypeFileName(w->DestPage, Path("people.csv"));
  Server.reset();  // the server stops

  auto expectLost = [&](const char* button) { ExpectLost(Said(), port, button); };
  struct TStep {
    const char* what;
    std::function<QWidget*()> page;  ///< the page the step is taken on, and stays on
    const char* button;
  };
  const TStep steps[] = {
      {"Next on the target page", [&] { return static_cast<QWidget*>(w->DestPage); }, "Next"},
      {"Next on the target page again", [&] { return static_cast<QWidget*>(w->DestPage); }, "Next"},
      {"Next on the collection page", [&] { return source; }, "Next"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    QWidget* page = step.page();
    if (w->CurrentPage() != page) Click(w->CurrentPage(), "btnBack");
    ASSERT_EQ(w->CurrentPage(), page);
    Click(page, "btnNext");
    expectLost(step.button);
    EXPECT_EQ(w->CurrentPage(), page) << "the step was taken";
    EXPECT_TRUE(Modals.Shown.empty()) << "the error report opened: " << Modals.Shown.front();
  }

  // The server is back on its port: the next step logs on again and goes on; the run exports.
  Server =
      std::make_unique<test::TTestServer>(std::vector<std::string>{"--data", data, "--port", std::to_string(port)});
  Click(source, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage) << Said();
  Click(w->DestPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage) << Said();
  Click(w->SummaryPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage) << Said();
  std::string memo = test::Child<QPlainTextEdit>(w->ConvertPage, "memOutput")->toPlainText().toStdString();
  EXPECT_EQ(memo.find("Convert Failed"), std::string::npos) << memo;
  int lines = 0;
  for (char c : test::ReadFileBytes(Path("people.csv"))) lines += c == '\n';
  EXPECT_EQ(lines, 3) << memo;

  // Lost again in the middle: Run says it on the summary page and does not start.
  Click(w->ConvertPage, "btnBack");
  Server.reset();
  Said();
  Click(w->SummaryPage, "btnNext");
  expectLost("Run");
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
}

// The server stopped and started again while the main window was open: the connection the window
// kept was closed by the server, and the wizard logs on again for its list, which it shows whole.
TEST_F(TConvertWizardLostLogonTest, AServerRestartedUnderTheMainWindowListsItsCollectionsInTheWizard) {
  const std::string data = test::MakeDataDir({{"test/people", "{\"_id\": 1}\n"}, {"test/pets", "{\"_id\": 1}\n"}});
  for (const char* convertType : {"MongoCollectionToFile", "MongoCollectionSetToFile"}) {
    SCOPED_TRACE(convertType);
    Connect(data, "test");
    const int port = Server->Port();
    Server.reset();
    StartServerAgain(data, port);
    auto w = NewWizard(convertType);
    EXPECT_EQ(Said(), "");
    EXPECT_EQ(Listed(w->Pages.front().get()), (std::vector<std::string>{"people", "pets"}));
    w->Closing = true;
  }
}

// A server restarted under the source pages closed the connection they read through: every read
// logs on again and goes on, saying nothing; a server that does not answer is said, with what to do,
// and the next try once it answers logs on again. The error report never opens.
TEST_F(TConvertWizardLostLogonTest, EveryReadLogsOnAgainAfterTheServerRestarted) {
  std::vector<std::string> reported;
  SetSlotExceptionHandler([&reported](const std::string& message) { reported.push_back(message); });
  const std::string data = test::MakeDataDir(
      {{"test/c_people", "{\"_id\": 1, \"name\": \"a\"}\n{\"_id\": 2, \"name\": \"b\"}\n"},
       {"test/c_items", "{\"_id\": 1, \"qty\": 4}\n{\"_id\": 2, \"qty\": 5}\n{\"_id\": 3, \"qty\": 6}\n"}});
  struct TCase {
    const char* what;
    const char* convertType;  ///< the wizard of the page read on, or none: the query window
    const char* retry;        ///< what the message says to do once the server answers
  };
  const TCase cases[] = {
      {"a collection chosen on the collection page", "MongoCollectionToFile", "choose the collection again"},
      {"Run Query on the query page", "MongoQueryToFile", "press Run Query again"},
      {"F5 in the query window", nullptr, "run the query again"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(data, "test");
    const int port = Server->Port();
    std::unique_ptr<TConvertWizard> w;
    std::unique_ptr<TMongoQueryForm> window;
    QWidget* page = nullptr;
    if (c.convertType) {
      w = NewWizard(c.convertType);
      page = w->Pages.front().get();
    } else {
      window = std::make_unique<TMongoQueryForm>();
      window->SetObjectFactory(Source.get());
      window->resize(800, 600);
      window->show();
    }
    // Reads the collection the way the case names, and gives what the page shows of it.
    auto read = [&](const std::string& collection) -> std::string {
      if (!c.convertType) {
        window->edtQuery->setFocus();
        window->edtQuery->selectAll();
        QTest::keyClick(window->edtQuery, Qt::Key_Delete);
        QTest::keyClicks(window->edtQuery, QString::fromStdString("db." + collection + ".find()"));
        QTest::keyClick(window->edtQuery, Qt::Key_F5);
        EXPECT_TRUE(test::WaitFor([&] { return !window->IsFetching(); }));
        return window->StatusText().substr(0, window->StatusText().find(" records"));
      }
      if (page->findChild<QComboBox*>("cbbSourceCollection")) {
        ChooseCollection(page, collection);
      } else {
        auto* editor = test::Child<QPlainTextEdit>(page, "edtQuery");
        editor->setFocus();
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, QString::fromStdString("db." + collection + ".find()"));
        Click(page, "btnShowData");
      }
      return test::Child<QLabel>(page, "lblRows")->text().toStdString();
    };
    const std::string two = c.convertType ? "2 Records" : "First 2";
    const std::string three = c.convertType ? "3 Records" : "First 3";
    EXPECT_EQ(read("c_people"), two);
    EXPECT_EQ(Said(), "");

    Server.reset();
    StartServerAgain(data, port);
    EXPECT_EQ(read("c_items"), three);
    EXPECT_EQ(Said(), "");

    // The server does not answer: said once, with what to do; the page stays usable.
    Server.reset();
    const std::string shown = read("c_people");
    std::string said =
        c.convertType ? Said() : test::Child<QPlainTextEdit>(window.get(), "memJson")->toPlainText().toStdString();
    if (!c.convertType) said = "Error: " + said;
    const std::string lost = "Error: The connection to MongoDB server 127.0.0.1:" + std::to_string(port) + " is lost";
    EXPECT_EQ(said.rfind(lost, 0), 0u) << said;
    EXPECT_NE(said.find("ogging on again failed: "), std::string::npos) << said;
    const std::string advice = std::string(". Once the server answers, ") + c.retry + " to log on again.";
    EXPECT_EQ(said.size() >= advice.size() ? said.substr(said.size() - advice.size()) : said, advice) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << "said more than once: " << said;
    if (c.convertType) {
      EXPECT_EQ(shown, "");
    }

    StartServerAgain(data, port);
    EXPECT_EQ(read("c_people"), two);
    EXPECT_EQ(Said(), "");
    EXPECT_TRUE(Modals.Shown.empty()) << "a window opened: " << Modals.Shown.front();
    if (w) w->Closing = true;
  }
  SetSlotExceptionHandler(nullptr);
  EXPECT_TRUE(reported.empty()) << "the error report opened: " << ::testing::PrintToString(reported);
}

// The server does not answer when the wizard opens: the page says so and what to do; once the
// server answers, doing it (Next, or opening the list) logs on again and fills the list, and the
// person goes on.
TEST_F(TConvertWizardLostLogonTest, AListTheServerDidNotGiveIsReadAgainByNextOrByOpeningIt) {
  const std::string data = test::MakeDataDir({{"test/people", "{\"_id\": 1}\n"}, {"test/pets", "{\"_id\": 1}\n"}});
  struct TCase {
    const char* what;
    const char* convertType;
    bool openTheList;        ///< the list is opened, instead of Next pressed
    const char* retryNamed;  ///< what the first message says to do
    const char* saidThen;    ///< what doing it says once the server answers
  };
  const TCase cases[] = {
      {"Next on the collection page", "MongoCollectionToFile", false, "open the Collection list or press Next",
       "Message: Choose or type a collection name."},
      {"the Collection list opened", "MongoCollectionToFile", true, "open the Collection list or press Next", ""},
      {"Next on the collection list page", "MongoCollectionSetToFile", false, "press Next", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(data, "test");
    const int port = Server->Port();
    Server.reset();
    auto w = NewWizard(c.convertType);
    QWidget* page = w->Pages.front().get();
    std::string said = Said();
    const std::string begins =
        "Error: The collections of MongoDB server 127.0.0.1:" + std::to_string(port) + " could not be read: ";
    const std::string ends =
        std::string(". Once the server answers, ") + c.retryNamed + ": the program logs on again and lists them.";
    EXPECT_EQ(said.rfind(begins, 0), 0u) << said;
    EXPECT_GT(said.size(), begins.size() + ends.size()) << "the reason is said: " << said;
    EXPECT_EQ(said.size() >= ends.size() ? said.substr(said.size() - ends.size()) : said, ends) << said;
    EXPECT_EQ(said.find('('), std::string::npos) << said;
    EXPECT_TRUE(Listed(page).empty());

    // Still down: Next says the connection is lost, and the page stays.
    Click(page, "btnNext");
    ExpectLost(Said(), port, "Next");
    EXPECT_EQ(w->CurrentPage(), page);

    StartServerAgain(data, port);
    if (c.openTheList) {
      auto* box = test::Child<QComboBox>(page, "cbbSourceCollection");
      box->showPopup();
      box->hidePopup();
    } else {
      Click(page, "btnNext");
    }
    EXPECT_EQ(Said(), c.saidThen);
    EXPECT_EQ(w->CurrentPage(), page) << "the list is shown before the page is left";
    EXPECT_EQ(Listed(page), (std::vector<std::string>{"people", "pets"}));
    if (page->findChild<QComboBox*>("cbbSourceCollection")) ChooseCollection(page, "pets");
    Click(page, "btnNext");
    EXPECT_EQ(w->CurrentPage(), w->DestPage) << Said();
    EXPECT_EQ(Said(), "");
    w->Closing = true;
  }
}

}  // namespace
}  // namespace lds
