// Saving a wizard's session: the question on close and the save with a batch file.
#include "ui/windows/USessionManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "DestPageTestSupport.h"
#include "TempHome.h"
#include "TestBatchDlg.h"
#include "WizardFixture.h"

namespace lds {
namespace {

namespace fs = std::filesystem;
using test::TTestBatchCreator;
using test::TTestBatchDlg;

// Tests how a wizard's session is saved and when closing the wizard asks about it. The fixtures
// stand in for the user: answers for message boxes and modal dialogs are queued first, then the
// save or close call runs and consumes them, and the recorded questions and dialog names are
// compared. The session manager is reached through one global accessor, so whatever a test plugs
// into it must be taken out again. The first fixture calls the manager and the view directly,
// while the second goes through the wizard's pages and buttons.
class TSessionManager_test : public test::TWizardFixture {};

TEST_F(TSessionManager_test, SaveAndMakeBatchFileOpensTheBatchDialogForTheSavedFile) {
  std::string folder = lds::testing::NewTestFolder();
  auto w = NewWizard("MongoCollectionToFile");
  TTestBatchCreator creator;
  AppSessionManager().BatchFileCreator = &creator;
  std::vector<std::string> batch;
  SaveDialogAnswers(folder + "/export", "btnBatch");
  // This handler serves the second modal, which opens after the save dialog. The edits are copied
  // out here because the dialog is only at hand while it is being shown, and the cast to a
  // reference throws if another kind of dialog appears.
  Modals.Then([&](QDialog& d) {
    auto& dialog = dynamic_cast<TTestBatchDlg&>(d);
    batch = {dialog.SessionFileEdit->FileName(), dialog.LogFileEdit->FileName(), dialog.BatchFileEdit->FileName()};
  });
  bool saved = AppSessionManager().SaveAs(*w->Session);
  // The creator is a local variable and the manager is global, so the pointer is taken back before
  // the test ends; otherwise it would point to a destroyed object.
  AppSessionManager().BatchFileCreator = nullptr;
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::exists(folder + "/export.uld"));
  EXPECT_EQ(LastSessionFolder(), folder) << "Open Session opens where it was saved";
  EXPECT_EQ(Modals.Shown, (std::vector<std::string>{"SessionSaveDlg", "TestBatchDlg"}));
  // All three names come from the one typed name: folder/export gains .uld for the session, .log
  // for the log and .sh for the batch file.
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
  // Yes leads to the save dialog, as the list of shown modals confirms below. Cancelling that
  // dialog does not veto the close, so the result is still true.
  EXPECT_TRUE(w->ViewConfiguration->CloseQuery());  // the save dialog is cancelled
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text.rfind("Save changed session now?\n", 0), 0u);
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"SessionSaveDlg"});
}

class TSessionManagerPagesTest : public test::TDestPageFixture {};

// A session saved from the convert page and closed right after asks nothing: nothing changed since
// the save. A change made after the save is asked about.
TEST_F(TSessionManagerPagesTest, CloseAfterTheSaveAsksOnlyWhenSomethingChangedSince) {
  struct TCase {
    const char* ConvertType;
    const char* DestType;
    const char* Edit;  ///< the destination page's file or folder
    const char* Name;
    const char* Extension;  ///< of the kind's session files
  };
  const TCase cases[] = {
      {"MongoCollectionToFile", "Csv", "edtDataFile", "one.csv", ".uld"},
      {"MongoCollectionToFile", "Excel", "edtDataFile", "one.xlsx", ".uld"},
      {"MongoCollectionSetToFile", "Json", "edtDataFile", "many.json", ".uls"},
      {"MongoCollectionSetToFileSet", "CsvSet", "edtDataFolder", "csvs", ".ula"},
      {"MongoCollectionSetToFileSet", "ExcelSet", "edtDataFolder", "books", ".ula"},
  };
  for (const TCase& c : cases) {
    for (bool changeAfter : {false, true}) {
      SCOPED_TRACE(std::string(c.ConvertType) + " " + c.DestType + (changeAfter ? " changed" : ""));
      // Records and answers live in the fixture and are shared by all rounds, so leftovers of one
      // round would count in the next.
      Dialogs->Records.clear();
      Dialogs->Answers.clear();
      auto w = NewDestWizard(c.ConvertType, c.DestType);
      ChooseSource(*w, {"customers", "orders"});
      TypeInto(w->DestPage, c.Edit, Path(c.Name));
      RunFromPages(*w);
      // The changed round saves under its own name: one.csv gives one.csv.uld when unchanged and
      // one.csv-b.uld when changed.
      SaveFromConvertPage(*w, Path(std::string(c.Name) + (changeAfter ? "-b" : "") + c.Extension));
      if (changeAfter) test::Child<QSpinBox>(w->SummaryPage, "edtErrorsToAllow")->setValue(9);
      // Queued in both rounds; in the unchanged round no question should take it, and the clearing
      // at the top of the loop removes it.
      Dialogs->Answers.push_back(TDialogAnswer::No);
      Click(w->ConvertPage, "btnClose");
      EXPECT_TRUE(w->IsClosed());
      bool asked = false;
      // Other messages may be recorded too, so the question is searched for by how its text begins
      // instead of counting records.
      for (const auto& r : Dialogs->Records) asked = asked || r.Text.rfind("Save changed session now?\n", 0) == 0;
      EXPECT_EQ(asked, changeAfter) << Messages();
    }
  }
}

}  // namespace
}  // namespace lds
