// Saving a wizard's session: the question on close and the save with a batch file.
#include "ui/windows/USessionManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempHome.h"
#include "TestBatchDlg.h"
#include "WizardFixture.h"

namespace lds {
namespace {

namespace fs = std::filesystem;
using test::TTestBatchCreator;
using test::TTestBatchDlg;

class TSessionManager_test : public test::TWizardFixture {};

TEST_F(TSessionManager_test, SaveAndMakeBatchFileOpensTheBatchDialogForTheSavedFile) {
  std::string folder = lds::testing::NewTestFolder();
  auto w = NewWizard("MongoCollectionToFile");
  TTestBatchCreator creator;
  AppSessionManager().BatchFileCreator = &creator;
  std::vector<std::string> batch;
  SaveDialogAnswers(folder + "/export", "btnBatch");
  Modals.Then([&](QDialog& d) {
    auto& dialog = dynamic_cast<TTestBatchDlg&>(d);
    batch = {dialog.SessionFileEdit->FileName(), dialog.LogFileEdit->FileName(), dialog.BatchFileEdit->FileName()};
  });
  bool saved = AppSessionManager().SaveAs(*w->Session);
  AppSessionManager().BatchFileCreator = nullptr;
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::exists(folder + "/export.uld"));
  EXPECT_EQ(Modals.Shown, (std::vector<std::string>{"SessionSaveDlg", "TestBatchDlg"}));
  EXPECT_EQ(batch, (std::vector<std::string>{folder + "/export.uld", folder + "/export.log", folder + "/export.sh"}));
}

TEST_F(TSessionManager_test, CloseAsksOnlyForChangedSessionsAndCancelStillCloses) {
  {
    auto w = NewWizard("MongoCollectionSetToFile");
    EXPECT_TRUE(w->ViewConfiguration->CloseQuery());
    EXPECT_TRUE(Dialogs->Records.empty());  // no collection chosen: nothing asked
  }
  ConnectToSampleData("shop");
  auto w = NewWizard("MongoCollectionToFile");
  ChooseCollection(w->Pages[0].get(), "customers");
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  EXPECT_TRUE(w->ViewConfiguration->CloseQuery());  // the save dialog is cancelled
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text.rfind("Save changed session now?\n", 0), 0u);
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"SessionSaveDlg"});
}

}  // namespace
}  // namespace lds
