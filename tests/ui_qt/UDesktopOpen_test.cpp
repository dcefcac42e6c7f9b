// Opening with the desktop's program from the windows, the help page, and file-dialog filters.
#include "core/ui/UDesktopOpen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "QtTestSupport.h"
#include "TestSupport.h"
#include "TestWait.h"
#include "WizardFixture.h"
#include "core/UFileUtils.h"
#include "core/ui/UDialogService.h"
#include "mongo/ui/UMongoLogonForm.h"
#include "scheduler/ui/ULogonBatchFileCreateDlg.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"
#include "ui/windows/UMainForm.h"

namespace lds {
namespace {

// PATH set to a folder for the life of the object.
class TPathOverride {
public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the environment changes.
  explicit TPathOverride(const std::string& value) {
    const char* old = std::getenv("PATH");
    Had = old != nullptr;
    if (old) Old = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  // An unset PATH is removed again rather than set to an empty string, which is a different state;
  // Had keeps the two apart.
  ~TPathOverride() {
    if (Had)
      ::setenv("PATH", Old.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

private:
  bool Had = false;
  std::string Old;
};

// A folder holding an xdg-open stand-in: one that records its argument, one that fails, or none.
class TOpener {
public:
  enum TKind { Missing, Recording, Failing };
  // PATH is replaced by this one folder, not extended, so a real xdg-open on the machine cannot be
  // found. With Missing the folder stays without a script.
  explicit TOpener(TKind kind) : Folder(lds::testing::NewTempFolder("opener")), Path(Folder) {
    // The script writes its first argument to arg.tmp and then renames it to arg, so a reader that
    // waits for arg never sees half of it. It calls mv by its full path because PATH holds nothing
    // but this folder.
    if (kind == Recording)
      WriteFileAtomic(Folder + "/xdg-open",
                      "#!/bin/sh\nprintf '%s' \"$1\" > \"" + Folder + "/arg.tmp\" && /bin/mv \"" + Folder +
                          "/arg.tmp\" \"" + Folder + "/arg\"\n",
                      0755);
    // The exit status 4 must agree with the text in kFailed.
    if (kind == Failing) WriteFileAtomic(Folder + "/xdg-open", "#!/bin/sh\nexit 4\n", 0755);
  }
  /// What the recording stand-in was given.
  std::string Argument() const {
    // The script runs as a separate process and may finish after the call that started it, so wait
    // for the renamed file before reading.
    test::WaitUntil([&] { return FileExists(Folder + "/arg"); });
    return test::ReadText(Folder + "/arg");
  }
  // Must stay declared before Path: members are initialised in declaration order, and Path is
  // built from this value.
  std::string Folder;
  TPathOverride Path;
};

const std::string kNotFound = "xdg-open was not found (the package xdg-utils installs it)";
const std::string kFailed = "xdg-open failed with exit status 4";

}  // namespace

// A pattern list already in the description is not shown twice, while other brackets stay: "Excel
// (old format)|*.xls" gives "Excel (old format) (*.xls)". Patterns are parted by spaces instead of
// semicolons, filters are joined by ";;", and "*.*" becomes "*".
TEST(QtFileFilter, EachPatternListShowsOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"Session files (*.uld;*.ulq;*.uls;*.ula)|*.uld;*.ulq;*.uls;*.ula", "Session files (*.uld *.ulq *.uls *.ula)"},
      {"Export From Collection Session(*.uld)|*.uld", "Export From Collection Session (*.uld)"},
      {"Log files (*.log)|*.log|All files|*.*", "Log files (*.log);;All files (*)"},
      {"Shell scripts|*.sh", "Shell scripts (*.sh)"},
      {"Excel (old format)|*.xls", "Excel (old format) (*.xls)"},
      {"", ""},
  };
  for (auto [filter, qt] : cases) EXPECT_EQ(QtFileFilter(filter), qt) << filter;
  // The session kinds' filters, as every session file dialog shows them.
  TLodestrandSessionObjectFactory factory;
  factory.Init();
  for (const char* kind :
       {"MongoCollectionToFile", "MongoQueryToFile", "MongoCollectionSetToFile", "MongoCollectionSetToFileSet"}) {
    TSessionFileSetting setting = factory.GetSessionFileSetting(kind);
    std::string shown = QtFileFilter(setting.Filter);
    // A single opening bracket means that the pattern list was not added a second time after the
    // description.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '('), 1) << shown;
    EXPECT_NE(shown.find("(*." + setting.Extension + ")"), std::string::npos) << shown;
  }
}

TEST(QtFileFilter, TheRealFileDialogShowsTheConvertedFilter) {
  test::TestApp();
  QStringList shown;
  // OpenFileName blocks in the dialog's own event loop, so the check is queued beforehand and runs
  // once that loop is turning. Rejecting the dialog lets the call return.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = dialog->nameFilters();
    dialog->reject();
  });
  TQtDialogService().OpenFileName(nullptr, "Session files (*.uld;*.ulq)|*.uld;*.ulq|Log files (*.log)|*.log", "");
  EXPECT_EQ(shown, QStringList({"Session files (*.uld *.ulq)", "Log files (*.log)"}));
}

TEST(OpenWithDesktopOrTell, AMissingOrFailingOpenerIsToldWithTheFullPath) {
  test::TestApp();
  std::string folder = lds::testing::NewTempFolder("tell");
  std::string cwd = std::filesystem::current_path().string();
  // The relative targets below are resolved against the current folder, so it is moved to a known
  // one and put back at the end.
  std::filesystem::current_path(folder);
  // Shown is the text the user should see: a relative name becomes a full path,
  // "/tmp/x/../run.log" is shortened to "/tmp/run.log", and a web address keeps its form, space
  // included.
  const struct {
    TOpener::TKind Kind;
    std::string Target, Shown, Reason;
  } cases[] = {
      {TOpener::Missing, "out put.csv", folder + "/out put.csv", kNotFound},
      {TOpener::Failing, "/tmp/x/../run.log", "/tmp/run.log", kFailed},
      {TOpener::Failing, "https://example.org/a b", "https://example.org/a b", kFailed},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so PATH is restored before the next opener takes it over.
    TOpener opener(c.Kind);
    test::TRecordingDialogs dialogs;
    EXPECT_FALSE(OpenWithDesktopOrTell(nullptr, c.Target)) << c.Target;
    ASSERT_EQ(dialogs->Records.size(), 1u) << c.Target;
    EXPECT_EQ(dialogs->Records[0].Kind, "Error");
    EXPECT_EQ(dialogs->Records[0].Text,
              "Could not open this with the desktop's program: " + c.Reason + ".\nOpen it by hand:\n\n" + c.Shown);
  }
  {
    TOpener opener(TOpener::Recording);
    test::TRecordingDialogs dialogs;
    EXPECT_TRUE(OpenWithDesktopOrTell(nullptr, "out.csv"));
    // The program receives the full path too, not the relative name that was passed in.
    EXPECT_EQ(opener.Argument(), folder + "/out.csv");
    EXPECT_TRUE(dialogs->Records.empty());
  }
  std::filesystem::current_path(cwd);
}

TEST(OpenWithDesktopOrTell, TheMessageShowsThePathAsTextToSelect) {
  test::TestApp();
  TOpener opener(TOpener::Missing);
  QString text;
  Qt::TextInteractionFlags flags;
  // Queued before the call because the message box is modal; accepting it ends the box's loop, and
  // the copied text and flags are examined afterwards.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    flags = box->textInteractionFlags();
    box->accept();
  });
  EXPECT_FALSE(OpenWithDesktopOrTell(nullptr, "/srv/exports/a.csv"));
  EXPECT_TRUE(text.endsWith("\n\n/srv/exports/a.csv")) << text.toStdString();
  // Both flags matter: the user can select the path with the mouse or with the keyboard to copy
  // it.
  EXPECT_TRUE(flags & Qt::TextSelectableByMouse);
  EXPECT_TRUE(flags & Qt::TextSelectableByKeyboard);
}

TEST(OpenWithDesktopOrTell, TheNewBatchFileThatCannotBeOpenedIsNamed) {
  test::TestApp();
  TOpener opener(TOpener::Failing);
  test::TRecordingDialogs dialogs;
  TLogonBatchFileCreateDlg dialog;
  dialog.OpenBatchFile("/srv/batch/run export.sh");
  ASSERT_EQ(dialogs->Records.size(), 1u);
  // The expected text is built with CannotOpenText, so this test checks the path and the reason,
  // while the exact wording is pinned in the test of the missing and failing opener.
  EXPECT_EQ(dialogs->Records[0].Text, CannotOpenText("/srv/batch/run export.sh", kFailed));
}

// The help page ships in the build tree and the installation, holds every section a Help button
// names, and opens at the button's section in the user's browser.
class THelpTest : public test::TWizardFixture {
protected:
  // Collects the value of each id attribute: id="logon" yields logon. The word boundary keeps the
  // tail of a longer word, as in grid="x", from matching. The default-constructed iterator marks
  // the end of the matches.
  static std::set<std::string> Ids(const std::string& html) {
    std::set<std::string> ids;
    std::regex id(R"re(\bid="([^"]+)")re");
    for (std::sregex_iterator it(html.begin(), html.end(), id), end; it != end; ++it) ids.insert((*it)[1]);
    return ids;
  }
  // Every Help button of the window, with the section it opens.
  static std::vector<std::string> HelpButtonTopics(QWidget* window) {
    std::vector<std::string> topics;
    // A button without a helpTopic property gives an empty string here, which the caller reports
    // as a button without its section.
    for (auto* button : window->findChildren<QPushButton*>("btnHelp"))
      topics.push_back(button->property("helpTopic").toString().toStdString());
    return topics;
  }
};

TEST_F(THelpTest, TheHelpPageIsBuiltAndInstalledWithEverySectionAButtonOpens) {
  std::string help = HelpFileName();
  // The expected path is normalised before comparing, so "bin/../share" becomes "share" beside
  // bin; HelpFileName must return that same normal form.
  EXPECT_EQ(
      help,
      std::filesystem::path(test::BinDir() + "/../share/lodestrand/help/lodestrand.html").lexically_normal().string())
      << "beside the programs' bin folder";
  std::string html = test::ReadText(help);
  ASSERT_FALSE(html.empty()) << help << " is missing from the build";
  std::set<std::string> ids = Ids(html);
  // Checks the program's own list of topics against the page; the buttons are checked separately
  // below, since a button could carry a topic that is not in that list.
  for (const std::string& topic : HelpTopics()) EXPECT_TRUE(ids.count(topic)) << "no section \"" << topic << "\"";

  // Every Help button of the dialogs and of every wizard's pages opens a section the page holds.
  std::vector<std::string> topics;
  TMongoLogonForm logon;
  for (auto& t : HelpButtonTopics(&logon)) topics.push_back(t);
  EXPECT_EQ(topics, std::vector<std::string>{"logon"});
  TLogonBatchFileCreateDlg batch;
  for (auto& t : HelpButtonTopics(&batch)) topics.push_back(t);
  for (const char* type :
       {"MongoCollectionToFile", "MongoQueryToFile", "MongoCollectionSetToFile", "MongoCollectionSetToFileSet"}) {
    auto wizard = NewWizard(type, false);
    // Pages are searched one by one, so Help buttons on pages that are not showing are covered as
    // well.
    for (auto& page : wizard->Pages)
      for (auto& t : HelpButtonTopics(page.get())) topics.push_back(t);
    wizard->Closing = true;
  }
  for (const std::string& topic : topics) {
    EXPECT_FALSE(topic.empty()) << "a Help button without its section";
    EXPECT_TRUE(ids.count(topic)) << "a Help button opens \"" << topic << "\", which the page does not hold";
  }

  // The installation puts it where the installed program looks for it.
  std::string prefix = lds::testing::NewTempFolder("install");
  std::string out;
  // Runs a real install into a temporary prefix; the command's output is captured so that a
  // failure shows it.
  ASSERT_EQ(
      test::RunCommand(
          std::string(LDS_CMAKE_COMMAND) + " --install '" + test::BinDir() + "/..' --prefix '" + prefix + "'", &out),
      0)
      << out;
  EXPECT_TRUE(FileExists(prefix + "/bin/lodestrand"));
  // Comparing with the page read from the build tree proves that the installed copy is there and
  // has the same content.
  EXPECT_EQ(test::ReadText(prefix + "/share/lodestrand/help/lodestrand.html"), html);
}

TEST_F(THelpTest, HelpButtonsOpenTheirSectionInTheBrowserOrSayWhyNot) {
  std::string url = "file://" + HelpFileName();
  {
    TOpener opener(TOpener::Recording);
    test::TRecordingDialogs dialogs;
    TMongoLogonForm logon;
    test::Child<QPushButton>(&logon, "btnHelp")->click();
    // The button's topic is added to the page's address as a fragment, so the browser goes to that
    // section.
    EXPECT_EQ(opener.Argument(), url + "#logon");
    EXPECT_TRUE(dialogs->Records.empty());
  }
  {
    TOpener opener(TOpener::Missing);
    test::TRecordingDialogs dialogs;
    TMongoLogonForm logon;
    test::Child<QPushButton>(&logon, "btnHelp")->click();
    ASSERT_EQ(dialogs->Records.size(), 1u);
    EXPECT_EQ(dialogs->Records[0].Text, CannotOpenText(HelpFileName(), kNotFound));
  }
  {
    // Help > Content opens the page at its top.
    TOpener opener(TOpener::Recording);
    test::TRecordingDialogs dialogs;
    TMainForm form;
    form.findChild<QAction*>("miHelpContent")->trigger();
    // The address carries no fragment, unlike that of a Help button.
    EXPECT_EQ(opener.Argument(), url);
  }
}

}  // namespace lds
