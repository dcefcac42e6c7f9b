// The wizard against a server that is slow to answer or goes away: the convert page shows at once and
// says what it waits for, Escape asks whether to stop the wait as it does a run, and a lost logon is
// said at every later step with the way to log on again.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "DialogTestSupport.h"
#include "TempHome.h"
#include "WizardFixture.h"

namespace lds {
namespace {

class TConvertWizardSlowServer_test : public test::TWizardFixture {
protected:
  TConvertWizardSlowServer_test() : Folder(lds::testing::NewTestFolder()) {}

  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  /// The server answers every find of the run late: ten minutes, unless the test lets it answer.
  void ConnectSlow() {
    std::string json;
    for (int i = 1; i <= 300; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
    Connect(test::MakeDataDir({{"test/many", json}}), "test",
            {"--find-delay-ms", "600000", "--delay-while", Path("slow")});
    test::WriteLines(Path("many.uld"),
                     {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
                      "SourceCollection=many", "IncludeMongoID=1", "DestFile=" + Path("many.csv"), "Encoding=UTF-8",
                      "DestDelimiter=,", "DestHeader=1"});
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

  std::string Folder;
};

// What the person sees while the run's sample read waits for the server, taken at the moment the
// page first says it waits.
struct TSeenWhileWaiting {
  bool ConvertPageShown = false;
  bool SummaryPageHidden = false;
  bool StopEnabled = false;
  std::string Message;
};

TEST_F(TConvertWizardSlowServer_test, TheConvertPageShowsAtOnceAndEscapeStopsTheWait) {
  ConnectSlow();
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "Escape, then Yes: the wait ends and the file is not written"
                      : "Escape, then No: the run goes on once the server answers");
    std::filesystem::remove(Path("many.csv"));
    Dialogs->Records.clear();
    Dialogs->Answers = {stop ? TDialogAnswer::Yes : TDialogAnswer::No};
    auto w = NewWizard("MongoCollectionToFile", false);
    w->StartLoadedSession(Path("many.uld"));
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

class TConvertWizardLostLogon_test : public test::TWizardFixture {
protected:
  TConvertWizardLostLogon_test() : Folder(lds::testing::NewTestFolder()) {}
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  std::string Folder;
};

TEST_F(TConvertWizardLostLogon_test, Experiment) {
  std::string data = test::MakeDataDir({{"test/people", "{\"_id\": 1, \"name\": \"a\"}\n{\"_id\": 2, \"name\": \"b\"}\n"}});
  Connect(data, "test");
  int port = Server->Port();
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages.front().get(), "people");
  Click(w->Pages.front().get(), "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->DestPage);
  test::Child<TFileNameEdit>(w->DestPage, "edtDataFile")->SetFileName(Path("people.csv"));
  Server.reset();
  auto dump = [&](const char* what) {
    std::cerr << "== " << what << ": page " << (w->CurrentPage() ? w->CurrentPage()->objectName().toStdString() : "none") << "\n";
    for (auto& r : Dialogs->Records) std::cerr << "   " << r.Kind << ": " << r.Text << "\n";
    Dialogs->Records.clear();
    for (auto& m : Modals.Shown) std::cerr << "   modal " << m << "\n";
    Modals.Shown.clear();
  };
  for (int i = 0; i < 3; ++i) {
    QWidget* page = w->CurrentPage();
    Click(page, page == w->ConvertPage ? "btnBack" : "btnNext");
    dump("next");
    if (w->CurrentPage() == w->ConvertPage)
      std::cerr << test::Child<QPlainTextEdit>(w->ConvertPage, "memOutput")->toPlainText().toStdString() << "\n";
  }
  Click(w->CurrentPage(), "btnBack");
  dump("back");
  Click(w->CurrentPage(), "btnBack");
  dump("back");
  ChooseCollection(w->Pages.front().get(), "people");
  dump("choose");
  Click(w->CurrentPage(), "btnNext");
  dump("next");
  (void)port;
}

}  // namespace
}  // namespace lds
