// The open-URL page: the save-to name it derives, its input checks, and its place in the wizard.
#include "ui/windows/UOpenUrlDlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "TempHome.h"
#include "WizardFixture.h"
#include "core/UFileUtils.h"

namespace lds {
namespace {

// Exercises the open-URL page in two ways: built alone with its setters and checks called
// directly, and as the first page of a wizard whose source is a URL. The name cases show that the
// query part is dropped, only the last extension gives way to the type's own, and a URL without a
// file name falls back to "a". The check and download cases read the messages collected by the
// recording dialogs instead of showing them. The download case needs a local port on which nothing
// listens.
TEST(TOpenUrlDlg, SaveToNameFollowsTheUrl) {
  test::TestApp();
  struct TCase {
    std::string Url, Type, File;
  } cases[] = {
      {"http://example.com/data/export.csv?key=1", "Txt", "export.txt"},
      {"http://example.com/data/", "Txt", "a.txt"},
      {"http://example.com/book.xlsx", "Excel", "book.xls"},
      {"http://example.com/?q=1", "Json", "a.json"},
      {"export.tar.gz", "Csv", "export.tar.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    TOpenUrlDlg page;
    // The type goes in before the URL because the extension depends on it: "Excel" turns book.xlsx
    // into book.xls.
    page.DownloadType = c.Type;
    page.SetUrl(c.Url);
    EXPECT_EQ(page.GetDataFile(), GetAppDataSubFolder("Lodestrand") + c.File);
  }
}

TEST(TOpenUrlDlg, ChecksBeforeSavingAndOnNext) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  TOpenUrlDlg page;
  page.DownloadType = "Txt";
  EXPECT_FALSE(page.CheckDownloaded());
  page.SetUrl("http://127.0.0.1:9/never.txt");
  // A single blank counts as no file name, so this check ends in the "Save To" message.
  page.SetDataFile(" ");
  EXPECT_FALSE(page.CheckInput());
  std::string missing = lds::testing::NewTestFolder() + "/never.txt";
  page.SetDataFile(missing);
  EXPECT_FALSE(page.CheckDownloaded());  // nothing saved yet: no download is started
  std::vector<std::string> texts;
  for (auto& r : dialogs->Records) texts.push_back(r.Text);
  // One message per failed check, in call order: no URL, blank file name, missing file.
  EXPECT_EQ(texts, (std::vector<std::string>{"Please enter URL.", "Please enter \"Save To\" filename.",
                                             "File " + missing + " does not exist."}));
  EXPECT_TRUE(page.btnSaveFile->isEnabled());
  EXPECT_FALSE(page.btnStopSave->isEnabled());
}

TEST(TOpenUrlDlg, FailedDownloadRestoresTheButtonsAndAsksToTryAgain) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  TOpenUrlDlg page;
  page.DownloadType = "Txt";
  page.SetUrl("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/data.txt");
  std::string file = lds::testing::NewTestFolder() + "/data.txt";
  test::WriteFile(file, "partial");  // an earlier attempt left a file behind
  page.SetDataFile(file);
  EXPECT_THROW(page.SaveFile(), std::exception);
  EXPECT_TRUE(page.btnSaveFile->isEnabled());
  EXPECT_FALSE(page.btnStopSave->isEnabled());
  // The leftover file does exist, so this refusal shows that a file on disk alone does not count
  // as a finished download.
  EXPECT_FALSE(page.CheckDownloaded());
  // Stops here on an empty list, since back() below needs at least one record.
  ASSERT_FALSE(dialogs->Records.empty());
  EXPECT_EQ(dialogs->Records.back().Text, "Download not complete, please try again.");
}

class TOpenUrlWizard_test : public test::TWizardFixture {};

TEST_F(TOpenUrlWizard_test, UrlSourceStartsOnTheUrlPage) {
  Options = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToFile");
  Options->DestType = "Csv";
  Options->SourceStoreType = "Url";
  auto w = Windows.NewWizard(Options.get());
  // The cast to a reference throws std::bad_cast if the factory made another kind of wizard.
  auto& one = dynamic_cast<T1To1Wizard&>(*w);
  ASSERT_EQ(w->Pages.front().get(), one.UrlPage);
  EXPECT_EQ(one.UrlPage->DownloadType, "MongoCollection");
  EXPECT_EQ(w->StepCaptions.front(), (std::pair<std::string, std::string>{"Url", "Open Url"}));
  EXPECT_EQ(w->StepCaptions[1], (std::pair<std::string, std::string>{"Source", "Config Source"}));
  // isVisibleTo tells whether the button would show once its page does, so it can be asked before
  // Start.
  EXPECT_FALSE(test::Child<QPushButton>(one.UrlPage, "btnBack")->isVisibleTo(one.UrlPage));
  EXPECT_TRUE(test::Child<QPushButton>(one.SourcePage, "btnBack")->isVisibleTo(one.SourcePage));
  w->Start();
  Click(one.UrlPage, "btnNext");  // nothing downloaded: the page stays
  EXPECT_EQ(w->CurrentPage(), one.UrlPage);
  EXPECT_EQ(Dialogs->Records.front().Text, "Please enter URL.");
}

}  // namespace
}  // namespace lds
