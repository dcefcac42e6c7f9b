// The save dialog's name check, the save with and without a batch file, and the batch-file dialog
// bases: derived names, the file kind, and a failed check that keeps the dialog and its entries.
#include "ui/windows/USessionSaveDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "QtTestSupport.h"
#include "TempHome.h"
#include "core/UFileUtils.h"
#include "core/ui/UFileNameEdit.h"
#include "core/SysUtils.h"
#include "scheduler/UBatchOptions.h"
#include "scheduler/ui/UBatchFileCreateDlg.h"
#include "ui/windows/USessionManager.h"
#include "WizardFixture.h"

namespace lds {
namespace {

namespace fs = std::filesystem;

TEST(TSessionSaveDlg, FileNameCheck) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  std::string folder = lds::testing::NewTestFolder();
  std::string documents = GetMyDocumentsFolder() + "/Lodestrand/";
  fs::create_directories(folder + "/taken.uld");
  test::WriteFile(folder + "/old.uld", "[Export]\n");
  struct TCase {
    std::string Entered;
    bool Passes;
    std::string Written;  ///< the name the edit holds afterwards
    std::string Message;
  } cases[] = {
      {"  ", false, "  ", "Please choose/enter Sessoin file."},
      {"my export", true, documents + "my_export.uld", ""},
      {"plain.txt", true, documents + "plain.txt", ""},
      {folder + "/a b", true, folder + "/a b.uld", ""},
      {folder + "/old.uld", true, folder + "/old.uld", ""},
      {folder + "/missing/x.uld", false, folder + "/missing/x.uld", "Can not create Session file \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entered);
    dialogs->Records.clear();
    TSessionSaveDlg dialog;
    dialog.edtSessionFile->DefaultExt = "uld";
    dialog.edtSessionFile->SetFileName(c.Entered);
    EXPECT_EQ(dialog.CheckFileName(), c.Passes);
    EXPECT_EQ(dialog.edtSessionFile->FileName(), c.Written);
    if (c.Message.empty()) {
      EXPECT_TRUE(dialogs->Records.empty());
      // The check leaves nothing behind for a file that did not exist.
      if (c.Entered != folder + "/old.uld") {
        EXPECT_FALSE(fs::exists(c.Written));
      }
    } else {
      ASSERT_EQ(dialogs->Records.size(), 1u);
      EXPECT_EQ(dialogs->Records[0].Text.rfind(c.Message, 0), 0u) << dialogs->Records[0].Text;
    }
  }
  EXPECT_TRUE(fs::is_directory(documents));
}

// A batch-file dialog as a scheduler form builds it: its own controls and options.
class TRecordingBatchOptions : public TBatchOptions {
public:
  void WriteBatchFile() override { Written.push_back(SessionFile + "|" + LogFile + "|" + BatchFile + "|" + FileKind); }
  std::vector<std::string> Written;
};

class TTestBatchDlg : public TBatchFileCreateDlg {
public:
  TTestBatchDlg() {
    setObjectName("TestBatchDlg");
    SessionFileLabel = new QLabel("Session File", this);
    SessionFileEdit = new TFileNameEdit(this);
    LogFileEdit = new TFileNameEdit(this);
    BatchFileEdit = new TFileNameEdit(this);
    Options = &Batch;
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    connect(ok, &QPushButton::clicked, this, [this] {
      if (!ApplyAndWrite()) return;
      Accepted = true;
      accept();
    });
  }
  bool Execute() override {
    ExecModal(*this);
    return Accepted;
  }
  TRecordingBatchOptions Batch;
};

class TTestBatchCreator : public TBatchFileCreator {
public:
  std::unique_ptr<TBatchFileCreateDlg> NewDialog() override {
    auto dialog = std::make_unique<TTestBatchDlg>();
    dialog->SetFileKind(FileKind);
    return dialog;
  }
};

TEST(TBatchFileCreateDlg, DerivedNamesReplaceOnlyTheLastExtension) {
  struct TCase {
    std::string Session, Log, Batch;
  } cases[] = {
      {"/s/a.uld", "/s/a.log", "/s/a.sh"},
      {"/s/a", "/s/a.log", "/s/a.sh"},
      {"/s.uld/a", "/s.uld/a.log", "/s.uld/a.sh"},
      {"/s.uld/a.uld", "/s.uld/a.log", "/s.uld/a.sh"},
      {"/s/my.export.ulq", "/s/my.export.log", "/s/my.export.sh"},
      {"a.uld", "a.log", "a.sh"},
  };
  test::TestApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Session);
    TTestBatchDlg dialog;
    dialog.SetSessionFile(c.Session);
    EXPECT_EQ(dialog.SessionFileEdit->FileName(), c.Session);
    EXPECT_EQ(dialog.LogFileEdit->FileName(), c.Log);
    EXPECT_EQ(dialog.BatchFileEdit->FileName(), c.Batch);
  }
}

TEST(TBatchFileCreateDlg, FileKindTaskChangesLabelAndKind) {
  test::TestApp();
  for (const char* kind : {"task", "TASK", "", "session", "other"}) {
    SCOPED_TRACE(kind);
    TTestBatchDlg dialog;
    dialog.SetFileKind(kind);
    bool task = LowerCase(kind) == "task";
    EXPECT_EQ(dialog.SessionFileLabel->text().toStdString(), task ? "Task File" : "Session File");
    EXPECT_EQ(dialog.Batch.FileKind, task ? "task" : "session");
  }
}

TEST(TBatchFileCreateDlg, FailedCheckKeepsTheDialogAndTheEntries) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  test::TModalScript modals;
  TTestBatchCreator creator;
  std::vector<std::string> written;
  modals.Then([&](QDialog& d) {
    auto& dialog = dynamic_cast<TTestBatchDlg&>(d);
    dialog.LogFileEdit->SetFileName("");
    test::Child<QPushButton>(&dialog, "btnOK")->click();
    // Refused: still open, nothing written, the other entries untouched.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.SessionFileEdit->FileName(), "/s/a.uld");
    EXPECT_EQ(dialog.BatchFileEdit->FileName(), "/s/a.sh");
    EXPECT_TRUE(dialog.Batch.Written.empty());
    dialog.LogFileEdit->SetFileName("/s/other.log");
    test::Child<QPushButton>(&dialog, "btnOK")->click();
    written = dialog.Batch.Written;
  });
  creator.ShowDialogFor("/s/a.uld");
  ASSERT_EQ(dialogs->Records.size(), 1u);
  EXPECT_EQ(dialogs->Records[0].Text, "Please enter log file name.");
  EXPECT_EQ(written, std::vector<std::string>{"/s/a.uld|/s/other.log|/s/a.sh|session"});
}

TEST(TBatchFileCreateDlg, EmptyNamesReportTheSessionFileOnly) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  test::TModalScript modals;
  modals.Then([](QDialog& d) { test::Child<QPushButton>(&d, "btnOK")->click(); });
  TTestBatchCreator creator;
  creator.ShowDialog();
  ASSERT_EQ(dialogs->Records.size(), 1u);
  EXPECT_EQ(dialogs->Records[0].Text, "Please enter sessoin file name.");
}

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
  auto w = NewWizard("MongoCollectionToFile");
  w->Session->SourceSetOptions->SourceOptions->SetSourceName("customers");
  Dialogs->Answers.push_back(TDialogAnswer::Yes);
  EXPECT_TRUE(w->ViewConfiguration->CloseQuery());  // the save dialog is cancelled
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text.rfind("Save changed session now?\n", 0), 0u);
  EXPECT_EQ(Modals.Shown, std::vector<std::string>{"SessionSaveDlg"});
}

}  // namespace
}  // namespace lds
