// The error report against a local server: nothing leaves without "Send Report"; a sent report
// carries its fields in order with the window's JPEG, which a JPEG reader opens; the boxes, the
// headline, the solution hint, a failing server and a missing address.
#include "core/ui/UExceptionReportDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "DialogTestSupport.h"
#include "QtTestSupport.h"
#include "ReportServerFixture.h"
#include "core/ULog.h"

namespace lds {
namespace {

// The tests of this fixture work the modal report through Report, which leaves what the dialog and
// the answer window showed in the members below; Requests and Parts then give what reached the
// server.
class TExceptionReportDlg_test : public test::TReportServerTest {
protected:
  // The log is cleared and given one known line, "step one", so that a test can tell a log that
  // was kept from one that was emptied. The window is shown and made active because the report
  // takes its screenshot from the active window.
  void SetUp() override {
    TReportServerTest::SetUp();
    SetAddress("ReportURL");
    TDebugHelper::ClearLog();
    TLog::GetGlobalLogger()->Debug("step one");
    Window.setWindowTitle("Main");
    Window.resize(320, 200);
    Window.show();
    Window.activateWindow();
    QApplication::setActiveWindow(&Window);
    QApplication::processEvents();
  }
  /// Opens the report for the message; `act` works the dialog; an answer window is read and closed.
  void Report(const std::string& message, std::function<void(TExceptionReportDlg*)> act) {
    // Set before the report opens, since the handler must work the dialog while
    // ShowExceptionReportDialog is still running. The texts and the screenshot box are read before
    // `act`, so they show the dialog as it opened.
    test::OnNextModal([this, act](QWidget* w) {
      auto* dlg = static_cast<TExceptionReportDlg*>(w);
      Headline = dlg->lblMessage->text().toStdString();
      Hint = dlg->lblNotify->text().toStdString();
      ScreenshotTicked = dlg->chkScreenshot->isChecked();
      // This second wait is set before `act`, because a click on Send Report can open the answer
      // window before the click returns.
      AnswerWait = test::OnNextModal([this](QWidget* answer) {
        AnswerText = static_cast<TWebBrowserForm*>(answer)->WebBrowser->toPlainText().toStdString();
        AnswerMaximized = answer->windowState().testFlag(Qt::WindowMaximized);
        answer->close();
      });
      act(dlg);
    });
    ShowExceptionReportDialog(message);
    // AnswerWait is a QPointer, so data() is null once the timer is gone, and deleting null does
    // nothing. A timer still waiting would take the next modal window, such as the second report
    // of a test that calls Report twice, for an answer.
    delete AnswerWait.data();  // no answer window came
  }
  /// The parts of the one report the server received, by name.
  std::vector<test::TJson> Parts() {
    std::vector<test::TJson> requests = Requests();
    // A function that returns a value cannot use gtest's ASSERT macros, so a missing request fails
    // here and the empty list is returned below instead of reading requests[0].
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return {};
    EXPECT_EQ(requests[0].Str("path"), "/report_exception.php");
    const test::TJson* parts = requests[0].Find("parts");
    return parts ? parts->A : std::vector<test::TJson>{};
  }
  // Order and duplicates are kept, so comparing the result with a full list finds a missing, an
  // extra and a misplaced part alike.
  static std::vector<std::string> Names(const std::vector<test::TJson>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts) names.push_back(p.Str("name"));
    return names;
  }
  // The pointer leads into `parts`, so the vector must outlive it; null means that no part has the
  // name.
  static const test::TJson* Part(const std::vector<test::TJson>& parts, const std::string& name) {
    for (const auto& p : parts)
      if (p.Str("name") == name) return &p;
    return nullptr;
  }

  // Members are built in the order of their declaration, and a QWidget needs a QApplication, so
  // App stands before Window.
  QApplication& App = test::TestApp();
  test::TRecordingDialogs Dialogs;
  QWidget Window;
  std::string Headline, Hint, AnswerText;
  bool ScreenshotTicked = false, AnswerMaximized = false;
  QPointer<QTimer> AnswerWait;
};

TEST_F(TExceptionReportDlg_test, ClosingSendsNothing) {
  Report("Disk full", [](TExceptionReportDlg* dlg) { dlg->CancelBtn->click(); });
  EXPECT_EQ(Headline, "Disk full");
  EXPECT_TRUE(ScreenshotTicked);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(AnswerText, "") << "no answer window";
  EXPECT_NE(TDebugHelper::GetLogText().find("step one"), std::string::npos) << "the log stays";
}

TEST_F(TExceptionReportDlg_test, ReturnClosesAndSendsNothingWhereverTheFocusIs) {
  // The second pass puts the focus on Send Report, where Return could be expected to press that
  // button; it must close the dialog all the same.
  for (bool onSend : {false, true}) {
    SCOPED_TRACE(onSend ? "the focus on Send Report" : "the focus where the window opened it");
    bool closed = false;
    Report("Disk full", [&](TExceptionReportDlg* dlg) {
      if (onSend) dlg->OKBtn->setFocus();
      // With no focused child, the key goes to the dialog itself.
      QWidget* focus = dlg->focusWidget() ? dlg->focusWidget() : dlg;
      QTest::keyClick(focus, Qt::Key_Return);
      closed = !dlg->isVisible();
      // If Return did not close the dialog, Cancel does, so the test fails on `closed` below
      // instead of staying in the modal loop.
      if (!closed) dlg->CancelBtn->click();
    });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Requests().empty());
  }
}

TEST_F(TExceptionReportDlg_test, SendPostsTheFieldsInOrderWithTheWindowsJpeg) {
  // The body has leading blanks and a paragraph tag; the answer window's plain text, checked at
  // the end, is "Known problem" alone.
  Answer("report_body", "  <p>Known problem</p>");
  Report("Disk full", [](TExceptionReportDlg* dlg) { dlg->OKBtn->click(); });
  std::vector<test::TJson> parts = Parts();
  // "Disk full" has no known solution, so there is no "keyword" part between "msg" and
  // "screenshot".
  EXPECT_EQ(Names(parts), (std::vector<std::string>{"app_name", "os_version", "app_version", "access_version",
                                                    "excel_version", "info", "msg", "screenshot", "log"}));
  for (const auto& p : parts) {
    if (p.Str("name") == "screenshot") continue;
    EXPECT_EQ(p.Str("charset"), "utf-8") << p.Str("name");
    EXPECT_EQ(p.Str("encoding"), "8bit") << p.Str("name");
  }
  EXPECT_EQ(Part(parts, "app_name")->Str("text"), "Lodestrand");
  EXPECT_EQ(Part(parts, "msg")->Str("text"), "Disk full");
  // The first 35 characters are 11 for "Exception: ", 9 for the message, 4 for the two line ends
  // and 11 for "System Info"; what follows depends on the machine.
  EXPECT_EQ(Part(parts, "info")->Str("text").substr(0, 35), "Exception: Disk full\r\n\r\nSystem Info");
  EXPECT_NE(Part(parts, "log")->Str("text").find("step one"), std::string::npos);
  EXPECT_EQ(TDebugHelper::GetLogText(), "") << "a sent log is emptied";

  const test::TJson* shot = Part(parts, "screenshot");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->Str("filename"), "screenshot.jpg");
  EXPECT_EQ(shot->Str("content_type"), "mime/jpeg");
  // The picture's bytes stand as hex text in the request's JSON and are turned back before the
  // image is read.
  std::string jpeg = test::FromHex(shot->Str("hex"));
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPG"));
  // frameGeometry counts the window's frame, so the picture is of the whole window and not just of
  // its 320 by 200 content.
  EXPECT_EQ(picture.size(), Window.frameGeometry().size());

  EXPECT_EQ(AnswerText, "Known problem");
  EXPECT_FALSE(AnswerMaximized);
}

TEST_F(TExceptionReportDlg_test, UntickedBoxesLeaveOutPictureAndLog) {
  Report("Disk full", [](TExceptionReportDlg* dlg) {
    dlg->chkScreenshot->click();
    dlg->chkLog->click();
    // Checked while the dialog is still open: after it closes, isVisible would be false whatever
    // the boxes did.
    EXPECT_FALSE(dlg->imgScreenshot->isVisible());
    EXPECT_FALSE(dlg->memLog->isVisible());
    dlg->OKBtn->click();
  });
  EXPECT_EQ(Names(Parts()), (std::vector<std::string>{"app_name", "os_version", "app_version", "access_version",
                                                      "excel_version", "info", "msg"}));
  // The log was not sent, so it is not emptied either.
  EXPECT_NE(TDebugHelper::GetLogText().find("step one"), std::string::npos);
}

TEST_F(TExceptionReportDlg_test, NoActiveWindowMeansNoScreenshot) {
  // Hiding the window and clearing the active one, with the events processed, leaves the report
  // nothing to picture when it opens.
  Window.hide();
  QApplication::setActiveWindow(nullptr);
  QApplication::processEvents();
  Report("Disk full", [](TExceptionReportDlg* dlg) { dlg->OKBtn->click(); });
  EXPECT_FALSE(ScreenshotTicked);
  EXPECT_EQ(Part(Parts(), "screenshot"), nullptr);
}

TEST_F(TExceptionReportDlg_test, HeadlineAndEngineHintFollowTheMessage) {
  // The message serves two rules at once: its beginning, "Access violation", gives the headline,
  // and ".accdb" gives the engine hint with its keyword.
  Report("Access violation while opening /data/sales.accdb", [](TExceptionReportDlg* dlg) { dlg->OKBtn->click(); });
  EXPECT_EQ(Headline, "Memory Error");
  EXPECT_EQ(Hint,
            "If you can not open Office 2007 and above file (*.accdb, *.xlsx), please download and install Microsoft "
            "Access Database Engine.");
  std::vector<test::TJson> parts = Parts();
  EXPECT_EQ(Part(parts, "msg")->Str("text"), "Access violation while opening /data/sales.accdb");
  ASSERT_NE(Part(parts, "keyword"), nullptr);
  EXPECT_EQ(Part(parts, "keyword")->Str("text"), "office_engine");
  // Counted from 0, the keyword comes right after "msg", which has index 6.
  EXPECT_EQ(Names(parts)[7], "keyword");
  EXPECT_EQ(AnswerText, "Thank you");
  EXPECT_TRUE(AnswerMaximized) << "an answer about a known problem opens maximized";

  // This dialog is never shown; SetMessage followed by PrepareReport is enough to set the
  // headline. The last case has "Access violation" further on in the text and keeps its message as
  // the headline, so that rule looks at the beginning only.
  TExceptionReportDlg dlg;
  const std::pair<const char*, const char*> headlines[] = {{"Assertion failure (x.cpp)", "Assertion failure"},
                                                           {"UniDAC: no table", "Database Error"},
                                                           {"in Access violation", "in Access violation"}};
  for (auto [message, headline] : headlines) {
    dlg.SetMessage(message);
    dlg.PrepareReport();
    EXPECT_EQ(dlg.lblMessage->text().toStdString(), headline);
  }
}

TEST_F(TExceptionReportDlg_test, AFailedPostSaysWhyAndOpensNoAnswer) {
  // The server answers with status 500; the one error shown must name that status, and no answer
  // window opens.
  Answer("report_status", "500");
  Report("Disk full", [](TExceptionReportDlg* dlg) { dlg->OKBtn->click(); });
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Kind, "Error");
  EXPECT_NE(Dialogs->Records[0].Text.find("500"), std::string::npos) << Dialogs->Records[0].Text;
  EXPECT_EQ(AnswerText, "");
}

TEST_F(TExceptionReportDlg_test, WithoutAReportAddressNothingLeaves) {
  // Replaces the address that SetUp stored, so the report has nowhere to go. It is then refused
  // with a message, and the log keeps its line.
  WriteRegString("Software\\Korvell\\Lodestrand", "ReportURL", "");
  Report("Disk full", [](TExceptionReportDlg* dlg) { dlg->OKBtn->click(); });
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_NE(Dialogs->Records[0].Text.find("no report address is set"), std::string::npos);
  EXPECT_TRUE(Requests().empty());
  EXPECT_NE(TDebugHelper::GetLogText().find("step one"), std::string::npos);
}

TEST(TOfficeVersionSolution, FindsTheEngineHintOnlyWhereItHelps) {
  struct TCase {
    const char* Text;
    const char* Arch;
    const char* Version;
    bool Found;
  };
  // With a text that names an .accdb file, x64 gets the hint even at version 16. x86 gets it when
  // the version is empty, has no number or is below 12, so 11 gets it and 12 does not; arm never
  // does here. The last three texts get no hint, though their architecture is x64.
  const TCase cases[] = {
      {"Can not open x.accdb", "x64", "v16.0.1 build 2", true},
      {"Can not open x.accdb", "x86", "", true},
      {"Can not open x.accdb", "x86", "v11.0.0 build 1", true},
      {"Can not open x.accdb", "x86", "v12.0.0 build 1", false},
      {"Can not open x.accdb", "x86", "no number", true},
      {"Can not open x.accdb", "arm", "", false},
      {"Can not open x.mdb", "x64", "", false},
      {"Cannot create ODBC alias", "x64", "", false},
      {"Disk full", "x64", "", false},
  };
  for (const TCase& c : cases) {
    // A new object for each case, so a keyword found earlier cannot pass for this one's.
    TOfficeVersionSolution s;
    s.AccessArch = c.Arch;
    s.AccessVersion = c.Version;
    EXPECT_EQ(s.FindSolution(c.Text), c.Found) << c.Text << " " << c.Arch << " " << c.Version;
    EXPECT_EQ(s.Keyword, c.Found ? "office_engine" : "");
  }
}

}  // namespace
}  // namespace lds
