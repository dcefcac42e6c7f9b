// The update check against a local server: newer, equal, older and garbage answers, the daily rule,
// the reminder switch, a check that never blocks the window, and no check without an address.
#include "core/ui/UNotifyUpdateDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QLabel>

#include "DialogTestSupport.h"
#include "QtTestSupport.h"
#include "ReportServerFixture.h"
#include "core/DateTime.h"
#include "core/ui/UHyperLink.h"

namespace lds {
namespace {

constexpr const char* kKey = "Software\\Korvell\\Lodestrand";

class TNotifyUpdateDlg_test : public test::TReportServerTest {
protected:
  void SetUp() override {
    TReportServerTest::SetUp();
    SetAddress("UpdateURL");
  }
  void TearDown() override {
    test::WaitFor([] { return TNotifyUpdateDlg::RunningChecks() == 0; });
    CloseNotice();
    TReportServerTest::TearDown();
  }
  /// The notice on screen, or null.
  static TNotifyUpdateDlg* Notice() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* n = qobject_cast<TNotifyUpdateDlg*>(w); n && n->isVisible()) return n;
    return nullptr;
  }
  static void CloseNotice() {
    if (TNotifyUpdateDlg* n = Notice()) n->close();
    QApplication::processEvents();
  }
  /// Runs a check to its end; the notice's caption and header, or "" when none shows.
  static std::string Run(bool manual) {
    if (manual)
      TNotifyUpdateDlg::CheckUpdate();
    else
      TNotifyUpdateDlg::NotifyUpdate();
    EXPECT_TRUE(test::WaitFor([] { return TNotifyUpdateDlg::RunningChecks() == 0; }));
    TNotifyUpdateDlg* n = Notice();
    return n ? n->windowTitle().toStdString() + ": " + n->lblHeader->text().toStdString() : std::string();
  }
  static std::string Today() { return FormatDateTime("yyyymmdd", Now()); }

  QApplication& App = test::TestApp();
  test::TRecordingDialogs Dialogs;
};

TEST_F(TNotifyUpdateDlg_test, ManualCheckAnnouncesOnlyANewerVersion) {
  // This build is version 1.0.
  const std::pair<const char*, const char*> answers[] = {
      {"1.1", "Check Update: Updates are available for Lodestrand, version 1.1"},
      {"2.0", "Check Update: Updates are available for Lodestrand, version 2.0"},
      {" 1.10\n", "Check Update: Updates are available for Lodestrand, version 1.10"},
      {"1.0", "Check Update: This is the latest version (1.0) of Lodestrand"},
      {"1.00", "Check Update: This is the latest version (1.0) of Lodestrand"},
      {"0.9", "Check Update: This is the latest version (1.0) of Lodestrand"},
      {"1,1", "Check Update: This is the latest version (1.0) of Lodestrand"},
      {"<html>busy</html>", "Check Update: This is the latest version (1.0) of Lodestrand"},
      {"", "Check Update: This is the latest version (1.0) of Lodestrand"},
  };
  for (auto [body, notice] : answers) {
    SCOPED_TRACE(body);
    Answer("version_body", body);
    EXPECT_EQ(Run(true), notice);
    CloseNotice();
  }
  // An answer with another status than 200 counts as no newer version.
  Answer("version_body", "9.9");
  Answer("version_status", "404");
  EXPECT_EQ(Run(true), "Check Update: This is the latest version (1.0) of Lodestrand");
  TNotifyUpdateDlg* n = Notice();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->lblNotify->text().toStdString(), "You can see update news on this page: ");
  EXPECT_EQ(n->lblLink->Link(), Server->Url("/update_news.php?product=Lodestrand"));
  EXPECT_EQ(ReadRegString(kKey, "CheckUpdateDate"), Today());

  std::vector<test::TJson> requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].Str("path"), "/versioncheck.php?product=Lodestrand&version=1.0.0.1&username=");
}

TEST_F(TNotifyUpdateDlg_test, AutomaticCheckRunsOnceADayUnlessTurnedOff) {
  Answer("version_body", "1.1");
  // First run ever: checks at once, remembers the day.
  EXPECT_EQ(Run(false), "Upgrade Notify: Updates are available for Lodestrand, version 1.1");
  EXPECT_EQ(ReadRegString(kKey, "NotNotifyUpdate"), "False");
  EXPECT_EQ(ReadRegString(kKey, "CheckUpdateDate"), Today());
  EXPECT_EQ(Requests().size(), 1u);
  CloseNotice();
  // The same day: no check.
  EXPECT_EQ(Run(false), "");
  EXPECT_EQ(Requests().size(), 1u);
  // Yesterday's date: due again.
  WriteRegString(kKey, "CheckUpdateDate", FormatDateTime("yyyymmdd", Now() - 1));
  EXPECT_NE(Run(false), "");
  EXPECT_EQ(Requests().size(), 2u);
  CloseNotice();
  // Equal versions show nothing in the automatic check.
  Answer("version_body", "1.0");
  WriteRegString(kKey, "CheckUpdateDate", "20000101");
  EXPECT_EQ(Run(false), "");
  EXPECT_EQ(ReadRegString(kKey, "CheckUpdateDate"), Today());
  // A stored date that is no date ends the check quietly.
  size_t before = Requests().size();
  WriteRegString(kKey, "CheckUpdateDate", "2020-1-1");
  EXPECT_EQ(Run(false), "");
  EXPECT_EQ(Requests().size(), before);
}

TEST_F(TNotifyUpdateDlg_test, DoNotRemindMeAgainIsKeptAndStopsTheAutomaticCheck) {
  Answer("version_body", "1.1");
  ASSERT_NE(Run(true), "");
  TNotifyUpdateDlg* n = Notice();
  n->chkNotShow->click();
  EXPECT_EQ(ReadRegString(kKey, "NotNotifyUpdate"), "-1");
  n->chkNotShow->click();
  EXPECT_EQ(ReadRegString(kKey, "NotNotifyUpdate"), "0");
  n->chkNotShow->click();
  CloseNotice();
  size_t before = Requests().size();
  WriteRegString(kKey, "CheckUpdateDate", "20000101");
  EXPECT_EQ(Run(false), "");
  EXPECT_EQ(Requests().size(), before);
  // The manual check does not ask the switch.
  EXPECT_NE(Run(true), "");
}

TEST_F(TNotifyUpdateDlg_test, TheCheckNeverWaitsForTheServer) {
  Answer("version_body", "1.1");
  Answer("delay", "2");
  TNotifyUpdateDlg::CheckUpdate();
  // Back before the server could answer: the request is still running on its own thread.
  EXPECT_EQ(TNotifyUpdateDlg::RunningChecks(), 1);
  EXPECT_EQ(Notice(), nullptr);
  ASSERT_TRUE(test::WaitFor([] { return TNotifyUpdateDlg::RunningChecks() == 0; }));
  ASSERT_NE(Notice(), nullptr);
}

TEST_F(TNotifyUpdateDlg_test, NoAddressMeansNoCheck) {
  WriteRegString(kKey, "UpdateURL", "");
  EXPECT_EQ(Run(false), "");
  EXPECT_EQ(ReadRegString(kKey, "NotNotifyUpdate"), "");
  EXPECT_EQ(Run(true), "");
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_NE(Dialogs->Records[0].Text.find("No update address is set"), std::string::npos);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(TNotifyUpdateDlg_test, AnUnreachableServerMeansNoNewerVersion) {
  WriteRegString(kKey, "UpdateURL", "http://127.0.0.1:" + std::to_string(test::UnusedPort()));
  EXPECT_EQ(Run(true), "Check Update: This is the latest version (1.0) of Lodestrand");
  CloseNotice();
  EXPECT_EQ(Run(false), "");
}

// The window run starts its automatic check before it makes the application object.
class TNotifyUpdateDlgBeforeApp_test : public test::TReportServerTest {};

TEST_F(TNotifyUpdateDlgBeforeApp_test, TheNoticeWaitsForTheApplicationObject) {
  SetAddress("UpdateURL");
  Answer("version_body", "1.1");
  TNotifyUpdateDlg::NotifyUpdate();
  // Give the worker time to get its answer, so that it waits for the application object.
  test::WaitUntil([&] { return Requests().size() == 1; }, std::chrono::milliseconds(50));
  ASSERT_EQ(Requests().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  test::TestApp();
  ASSERT_TRUE(test::WaitFor([] { return TNotifyUpdateDlg::RunningChecks() == 0; }));
  TNotifyUpdateDlg* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* n = qobject_cast<TNotifyUpdateDlg*>(w); n && n->isVisible()) notice = n;
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->lblHeader->text().toStdString(), "Updates are available for Lodestrand, version 1.1");
  notice->close();
  QApplication::processEvents();
}

}  // namespace
}  // namespace lds
